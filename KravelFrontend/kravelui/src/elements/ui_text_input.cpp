/*
 * Wraps an input element and mirrors its text, with Text events storing the new text and calling
 * the listeners, while set_text changes the mirror and the value attribute without calling them.
 */
#include <kravelui/elements/ui_text_input.h>

namespace kravelui {

using theme::color;

TextInput::TextInput(ResourceId id, Element* parent, bool text_visible)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Text), "input", false) {
    const float bw = theme::border_width;
    if (!text_visible) set_attribute("type", "password");
    set_min_width(60.0f, Unit::Dp);
    set_border_color(color::TextA50);
    set_border_width(bw, Unit::Dp);
    // Taking the border width off the padding keeps the text 8 dp from the outer edge whatever the
    // theme's border width is.
    set_padding(8.0f - bw, Unit::Dp);
    set_border_radius(theme::border_radius_sm, Unit::Dp);
    set_focusable(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();
    focus_style.set_border_color(color::Primary);
    add_style(&focus_style, "focus");
}

TextInput::~TextInput() = default;

void TextInput::set_text(std::string_view new_text) {
    // The temporary string is built before the assignment, so a view into text itself is still
    // read correctly.
    text = std::string(new_text);
    set_attribute("value", text);
}

void TextInput::add_text_changed_callback(std::function<void(const std::string&)> callback) {
    text_changed_callbacks.push_back(std::move(callback));
}
void TextInput::set_focus_callback(std::function<void(bool)> callback) { focus_callback.swap(callback); }

void TextInput::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(e.variant).active;
        // The callback runs before the focus style is switched, so it still sees the previous
        // style state.
        if (focus_callback) focus_callback(active);
        set_style_enabled("focus", active);
        break;
    }
    case EventType::Text:
        text = std::get<EventText>(e.variant).text;
        for (auto& callback : text_changed_callbacks) callback(text);
        break;
    default: break;
    }
}

} // namespace kravelui
