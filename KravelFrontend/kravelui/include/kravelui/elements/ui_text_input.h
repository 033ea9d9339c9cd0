// A one-line text field that keeps its own copy of the text.
#pragma once

#include <kravelui/elements/create_element.h>

#include <functional>
#include <string>
#include <vector>

namespace kravelui {

class TextInput : public Element {
public:
    TextInput(ResourceId id, Element* parent, bool text_visible);
    ~TextInput() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TextInput"; }
    // Shows the text as typed (an attribute value, not markup); runs no callback.
    void set_text(std::string_view text) override;
    const std::string& get_text() const { return text; }
    void add_text_changed_callback(std::function<void(const std::string&)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

private:
    std::string text;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks;
    std::function<void(bool)> focus_callback;
    Style focus_style{ResourceId{}};
};

} // namespace kravelui
