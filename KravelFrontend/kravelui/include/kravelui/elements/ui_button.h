// Text buttons and round icon buttons, coloured from one theme colour by a ButtonStyle.
#pragma once

#include <kravelui/elements/ui_label.h>

#include <functional>
#include <list>

namespace kravelui {

enum class ButtonStyle : uint32_t { Primary = 0, Secondary = 1, Tertiary = 2, Success = 3, Warning = 4, Danger = 5, Basic = 6 };

// The state-style alphas of the button family for a theme colour (flat: no border or
// background at rest). Elevated follows the theme's own Elevated alphas.
struct ButtonAlphas {
    int rest_border, rest_background, hover_border, hover_background;
};
ButtonAlphas get_button_alphas(theme::color c, bool flat);

// The state styles of the button family, registered on their element with its first colours.
struct ButtonStates {
    Style hover{ResourceId{}};
    Style focus{ResourceId{}};
    Style disabled{ResourceId{}};
    Style hover_disabled{ResourceId{}};
    bool registered = false;

    // Dim text that brightens on hover and focus, at half opacity and without the pointer when
    // disabled; the element gets the pointer and a place in the Tab order.
    void set_dim_text(Element& e);
    // The element's rest colours and the hover and focus colours of c at the alphas.
    void set_colors(Element& e, theme::color c, const ButtonAlphas& a);
    // Registers the styles on the first call; applies them.
    void apply(Element& e);
    // The states of every clickable element: focus and hover (while enabled) switch their
    // style names, enable switches "disabled", the pointer and whether the element takes the
    // focus. `highlight` (may be empty) hears whether the element is highlighted now. True for a
    // click that the element takes (it is enabled): a disabled element is never pressed.
    static bool handle(Element& e, const Event& event, const std::function<void(bool)>& highlight = {});
    // The events of a button: `handle`, and a click taken runs `pressed`.
    static void process(Element& e, const Event& event, const std::list<std::function<void()>>& pressed,
                        const std::function<void(bool)>& highlight = {});
};

// The box of a round button: centred flex content, as tall as `size` with its border of the
// theme's width, fully round, its border transparent at rest; focusable. Returns the height
// inside the border.
float set_round_button_box(Element& e, int size);

// What Button, IconButton and PillButton share: an element taking clicks, focus, hover and
// enable, its style and size, its state styles and the callbacks a click runs.
class ButtonBase : public Element {
public:
    ButtonBase(ResourceId id, Element* parent, ButtonStyle style, int size);
    void add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }
    ButtonStyle get_style() const { return style; }

protected:
    // The events of a button (see ButtonStates::process).
    void process_button_event(const Event& event, const std::function<void(bool)>& highlight = {}) {
        ButtonStates::process(*this, event, pressed_callbacks, highlight);
    }

    ButtonStyle style;
    int32_t size;
    ButtonStates states;
    std::list<std::function<void()>> pressed_callbacks;
};

class Button : public ButtonBase {
public:
    Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style, int size);
    ~Button() override;
    void set_style(ButtonStyle style);
    void set_text(std::string_view text) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Button"; }

    Label* get_label() const { return label; }

protected:
    void apply_theme_color(theme::color c, bool flat);

    Label* label = nullptr;
};

class IconButton : public ButtonBase {
public:
    IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style, int size);
    ~IconButton() override;
    void set_style(ButtonStyle style);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "IconButton"; }

    Svg* get_icon() const { return icon; }

protected:
    void apply_theme_color(theme::color c, bool flat);

    Svg* icon = nullptr;
};

// Sizes the element's content box, so that a height of size - 2 x border width and the border
// make the given size.
void size_outside_border(Element* e);

// The theme colour and flat flag of a style for the Button and IconButton; false above Basic.
bool button_style_color(ButtonStyle style, theme::color& c, bool& flat);

} // namespace kravelui
