// The right side of the mod menu: the selected mod's thumbnail, name, version, authors and
// description, its enable switch with a status text, and "Configure"; and the scrolling box
// that the panel's body and the mod list use.
#pragma once

#include <kravelui/elements/ui_button.h>
#include <kravelui/elements/ui_toggle.h>

#include <kravel/mods/registry.h>

#include <functional>
#include <string>

namespace kravelui {

// Shows one mod at a time and reports what the user does with it through two callbacks. The owner
// fills the panel with set_mod_details(), passing the mod's data together with the state of its
// switch and button. Enabling and configuring go back out through the stored functions, so the
// owner decides what they mean.
enum class ScrollDirection : uint32_t { Horizontal = 0, Vertical = 1 };

// Takes its direction at construction and declares no member or setter for it, so it can't be
// queried or changed through this class.
class ScrollContainer : public Element {
public:
    ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction);
    std::string_view get_type_name() override { return "ScrollContainer"; }
};

// "Authors:" followed by the names, " " before the first and ", " before the others.
std::string format_mod_authors(const std::vector<std::string>& authors);

class ModDetailsPanel : public Element {
public:
    ModDetailsPanel(ResourceId id, Element* parent);
    ~ModDetailsPanel() override;
    std::string_view get_type_name() override { return "ModDetailsPanel"; }

    void set_mod_details(const kravel::mods::ModDetails& details, const std::string& thumbnail, bool enabled,
                         bool toggle_enabled, bool locked, bool configurable, int block_reason);
    // Holds one function: a second call replaces the first, and passing an empty function clears
    // it.
    void set_mod_toggled_callback(std::function<void(bool)> callback) { mod_toggled_callback = std::move(callback); }
    void set_mod_configure_pressed_callback(std::function<void()> callback) { mod_configure_callback = std::move(callback); }
    void disable_toggle();
    void mod_toggled(bool on);
    void configure_pressed();

    // Refers to the panel's own record, so its contents can change with the next
    // set_mod_details(); copy what must last longer.
    const kravel::mods::ModDetails& get_details() const { return details; }
    Image* get_thumbnail_image() const { return thumbnail_image; }
    Label* get_title_label() const { return title_label; }
    Label* get_version_label() const { return version_label; }
    Label* get_authors_label() const { return authors_label; }
    Label* get_description_label() const { return description_label; }
    ScrollContainer* get_body_container() const { return body_container; }
    Toggle* get_enable_toggle() const { return enable_toggle; }
    Label* get_enable_label() const { return enable_label; }
    Button* get_configure_button() const { return configure_button; }

private:
    kravel::mods::ModDetails details;
    Element* thumbnail_container = nullptr;
    Image* thumbnail_image = nullptr;
    Element* header_container = nullptr;
    Element* header_details_container = nullptr;
    Label* title_label = nullptr;
    Label* version_label = nullptr;
    ScrollContainer* body_container = nullptr;
    Label* description_label = nullptr;
    Label* authors_label = nullptr;
    Element* buttons_container = nullptr;
    Element* enable_container = nullptr;
    Toggle* enable_toggle = nullptr;
    Label* enable_label = nullptr;
    Button* configure_button = nullptr;
    // Both callbacks are empty until set, and calling an empty std::function throws
    // std::bad_function_call, so test them before use.
    std::function<void(bool)> mod_toggled_callback;
    std::function<void()> mod_configure_callback;
};

} // namespace kravelui
