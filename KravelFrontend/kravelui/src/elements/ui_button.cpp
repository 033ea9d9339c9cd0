#include <kravelui/elements/ui_button.h>

namespace kravelui {

using theme::color;

namespace {
int theme_alpha(color c) { return theme::get_theme_color(c)->alpha; }
} // namespace

ButtonAlphas get_button_alphas(color c, bool flat) {
    if (c == color::Elevated) {
        return {flat ? 0 : theme_alpha(color::ElevatedBorder), flat ? 0 : theme_alpha(color::ElevatedSoft),
                flat ? theme_alpha(color::Elevated) : theme_alpha(color::ElevatedBorderHard), theme_alpha(color::Elevated)};
    }
    return {flat ? 0 : 204, flat ? 0 : 13, flat ? 77 : 255, 77};
}

void size_outside_border(Element* e) {
    e->set_property(Rml::PropertyId::BoxSizing, Rml::Property(int(Rml::Style::BoxSizing::ContentBox), Rml::Property::KEYWORD));
}

bool button_style_color(ButtonStyle style, color& c, bool& flat) {
    static constexpr color colors[] = {color::Primary, color::Secondary, color::Elevated, color::Success,
                                       color::Warning, color::Danger, color::Elevated};
    if (uint32_t(style) > 6) return false;
    c = colors[uint32_t(style)];
    flat = style == ButtonStyle::Basic;
    return true;
}

// ---- Button -----------------------------------------------------------------------------------

Button::Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style_, int size_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable),
              "button", false),
      style(style_), size(size_) {
    const float bw = theme::border_width;
    size_outside_border(this);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    const float side = (size == 32 || size == 48 ? 12.0f : 24.0f) - 2.0f * bw;
    set_padding_left(side, Unit::Dp);
    set_padding_right(side, Unit::Dp);
    set_width_auto();
    const float inner = float(size) - 2.0f * bw;
    set_height(inner, Unit::Dp);
    set_min_height(inner, Unit::Dp);
    set_max_height(inner, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(theme::border_radius_md, Unit::Dp);

    ContextId context = get_current_context();
    FocusBorder* outline = context.create_element<FocusBorder>(this, true);
    outline->set_border_radius(4.0f * bw + theme::border_radius_md, Unit::Dp);
    const LabelStyle label_style = size == 48 ? LabelStyle::Normal : size == 32 ? LabelStyle::Small : LabelStyle::Large;
    label = context.create_element<Label>(this, std::string_view(text), label_style);

    set_cursor(Cursor::Pointer);
    set_color(color::Text);
    set_tab_index_auto();
    hover_style.set_color(color::Text);
    focus_style.set_color(color::Text);
    disabled_style.set_color(color::TextDim, 128);
    hover_disabled_style.set_color(color::Text, 128);
    set_style(style);
}

Button::~Button() = default;

void Button::apply_theme_color(color c, bool flat) {
    const ButtonAlphas a = get_button_alphas(c, flat);
    set_border_color(c, a.rest_border);
    set_background_color(c, a.rest_background);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_border_color(c, a.hover_border);
        s->set_background_color(c, a.hover_background);
    }
    disabled_style.set_border_color(c, a.rest_border / 4);
    disabled_style.set_background_color(c, a.rest_background / 4);
    hover_disabled_style.set_border_color(c, a.hover_border / 4);
    hover_disabled_style.set_background_color(c, a.hover_background / 4);
    if (!styles_registered) {
        styles_registered = true;
        add_style(&hover_style, "hover");
        add_style(&focus_style, "focus");
        add_style(&disabled_style, "disabled");
        add_style(&hover_disabled_style, {"hover", "disabled"});
    }
    apply_styles();
}

void Button::set_style(ButtonStyle s) {
    style = s;
    color c;
    bool flat;
    if (button_style_color(s, c, flat)) apply_theme_color(c, flat);
}

void Button::add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }

void Button::set_text(std::string_view text) { label->set_text(text); }

void Button::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        if (is_enabled())
            for (auto& callback : pressed_callbacks) callback();
        break;
    case EventType::Focus: set_style_enabled("focus", std::get<EventFocus>(e.variant).active); break;
    case EventType::Hover: set_style_enabled("hover", std::get<EventHover>(e.variant).active && is_enabled()); break;
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(e.variant).active;
        set_style_enabled("disabled", !active);
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        set_focusable(active);
        break;
    }
    default: break;
    }
}

// ---- IconButton -------------------------------------------------------------------------------

IconButton::IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style_, int size_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable),
              "button", false),
      style(style_), size(size_) {
    const float bw = theme::border_width;
    size_outside_border(this);
    enable_focus();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_position(Position::Relative);
    const float inner = float(size) - 2.0f * bw;
    set_width(inner, Unit::Dp);
    set_min_width(inner, Unit::Dp);
    set_max_width(inner, Unit::Dp);
    set_height(inner, Unit::Dp);
    set_min_height(inner, Unit::Dp);
    set_max_height(inner, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(inner / 2.0f, Unit::Dp);
    set_border_color(color::Transparent);

    ContextId context = get_current_context();
    FocusBorder* outline = context.create_element<FocusBorder>(this, true);
    outline->set_border_radius(4.0f * bw + float(size), Unit::Dp);
    icon = context.create_element<Svg>(this, std::string_view(svg_src));
    const float icon_width = size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 24.0f : 32.0f;
    icon->set_width(icon_width, Unit::Dp);
    icon->set_color(color::TextDim);

    set_cursor(Cursor::Pointer);
    set_color(color::TextDim);
    set_opacity(1.0f);
    set_tab_index_auto();
    hover_style.set_color(color::Text);
    focus_style.set_color(color::Text);
    disabled_style.set_color(color::TextDim);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_color(color::TextDim);
    set_style(style);
}

IconButton::~IconButton() = default;

void IconButton::apply_theme_color(color c, bool flat) {
    const ButtonAlphas a = get_button_alphas(c, flat);
    set_border_color(c, a.rest_border);
    set_background_color(c, a.rest_background);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_border_color(c, a.hover_border);
        s->set_background_color(c, a.hover_background);
    }
    if (!styles_registered) {
        styles_registered = true;
        add_style(&hover_style, "hover");
        add_style(&focus_style, "focus");
        add_style(&disabled_style, "disabled");
        add_style(&hover_disabled_style, {"hover", "disabled"});
    }
    apply_styles();
}

void IconButton::set_style(ButtonStyle s) {
    style = s;
    color c;
    bool flat;
    if (button_style_color(s, c, flat)) apply_theme_color(c, flat);
}

void IconButton::add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }

void IconButton::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        if (is_enabled())
            for (auto& callback : pressed_callbacks) callback();
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(e.variant).active;
        set_style_enabled("focus", active);
        icon->set_color(active ? color::Text : color::TextDim);
        break;
    }
    case EventType::Hover: {
        const bool on = std::get<EventHover>(e.variant).active && is_enabled();
        set_style_enabled("hover", on);
        icon->set_color(on ? color::Text : color::TextDim);
        break;
    }
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(e.variant).active;
        set_style_enabled("disabled", !active);
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        set_focusable(active);
        icon->set_color(color::TextDim);
        break;
    }
    default: break;
    }
}

} // namespace kravelui
