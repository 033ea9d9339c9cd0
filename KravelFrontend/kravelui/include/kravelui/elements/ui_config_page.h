// The common frame of the menus' pages: a header or footer bar with a left and a right group, a
// two-pane body, and a page stacking header, body and footer.
#pragma once

#include <kravelui/elements/create_element.h>

namespace kravelui {

class ConfigHeaderFooter : public Element {
public:
    ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header);
    std::string_view get_type_name() override { return "ConfigHeaderFooter"; }

    Container* left = nullptr;
    Container* right = nullptr;
};

class ConfigBody : public Element {
public:
    ConfigBody(ResourceId id, Element* parent);
    std::string_view get_type_name() override { return "ConfigBody"; }

    Element* left = nullptr;
    Element* right = nullptr;
};

class ConfigPage : public Element {
public:
    ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled);
    std::string_view get_type_name() override { return "ConfigPage"; }

    ConfigHeaderFooter* show_header();
    void hide_header();
    // Squares the page's bottom corners (the footer's own rounded ones close the page).
    ConfigHeaderFooter* show_footer();
    void hide_footer();

    ConfigHeaderFooter* header = nullptr;
    ConfigBody* body = nullptr;
    ConfigHeaderFooter* footer = nullptr;
};

} // namespace kravelui
