/*
 * Supplies the look and event handling that buttons share, and builds the text button and the
 * icon-only button on top of it. A style becomes a colour and a flat flag, these become four alpha
 * values, and set_colors writes them into the element and its hover and focus styles before apply
 * registers and applies them. From then on, handle maps events to named styles, cursor and
 * focusability. The constructors create their children first and call set_style last, since that
 * is the step that registers the state styles.
 */
#include <kravelui/elements/ui_button.h>

namespace kravelui {

using theme::color;

namespace {
int theme_alpha(color c) { return theme::get_theme_color(c)->alpha; }
} // namespace

// The order is rest border, rest background, hover border, hover background. A flat button has
// zero for both rest values, so its box appears only on hover or focus. Elevated takes its alphas
// from the theme; other colours get 204, 13, 255, 77, or 0, 0, 77, 77 when flat.
ButtonAlphas get_button_alphas(color c, bool flat) {
    if (c == color::Elevated) {
        return {flat ? 0 : theme_alpha(color::ElevatedBorder), flat ? 0 : theme_alpha(color::ElevatedSoft),
                flat ? theme_alpha(color::Elevated) : theme_alpha(color::ElevatedBorderHard), theme_alpha(color::Elevated)};
    }
    return {flat ? 0 : 204, flat ? 0 : 13, flat ? 77 : 255, 77};
}

// For buttons whose content stays dim until hovered or focused. Disabled halves the opacity of the
// whole element, so border and background fade along with the text and need no disabled colours of
// their own. This only fills the styles in; apply must follow to register them.
void ButtonStates::set_dim_text(Element& e) {
    e.set_cursor(Cursor::Pointer);
    e.set_color(color::TextDim);
    e.set_opacity(1.0f);
    e.set_tab_index_auto();
    hover.set_color(color::Text);
    focus.set_color(color::Text);
    disabled.set_color(color::TextDim);
    disabled.set_cursor(Cursor::None);
    disabled.set_opacity(0.5f);
    hover_disabled.set_color(color::TextDim);
}

// One colour is used throughout and only its alpha changes. Hover and focus get equal values, so
// pointer and keyboard highlight the button alike.
void ButtonStates::set_colors(Element& e, color c, const ButtonAlphas& a) {
    e.set_border_color(c, a.rest_border);
    e.set_background_color(c, a.rest_background);
    for (Style* s : {&hover, &focus}) {
        s->set_border_color(c, a.hover_border);
        s->set_background_color(c, a.hover_background);
    }
}

void ButtonStates::apply(Element& e) {
    // set_style can run many times in a button's life, but the four styles are added by address
    // just once. Later calls only need apply_styles to bring the edited values to the element.
    if (!registered) {
        registered = true;
        e.add_style(&hover, "hover");
        e.add_style(&focus, "focus");
        e.add_style(&disabled, "disabled");
        e.add_style(&hover_disabled, {"hover", "disabled"});
    }
    e.apply_styles();
}

// Returns true only for a click on an enabled element and leaves it to the caller what a press
// does. The optional highlight callback lets an owner recolour a child, such as an icon, that has
// a colour of its own.
bool ButtonStates::handle(Element& e, const Event& event, const std::function<void(bool)>& highlight) {
    switch (event.type) {
    case EventType::Click: return e.is_enabled();
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        e.set_style_enabled("focus", active);
        if (highlight) highlight(active);
        break;
    }
    case EventType::Hover: {
        // Hover cannot switch on while the element is disabled, but leaving still switches it off.
        const bool on = std::get<EventHover>(event.variant).active && e.is_enabled();
        e.set_style_enabled("hover", on);
        if (highlight) highlight(on);
        break;
    }
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(event.variant).active;
        // The style is the opposite of the event's flag. Hover is not cleared here, so an element
        // disabled under the pointer carries both flags at once, the case the combined hover and
        // disabled style covers.
        e.set_style_enabled("disabled", !active);
        e.set_cursor(active ? Cursor::Pointer : Cursor::None);
        e.set_focusable(active);
        if (highlight) highlight(false);
        break;
    }
    default: break;
    }
    return false;
}

void ButtonStates::process(Element& e, const Event& event, const std::list<std::function<void()>>& pressed,
                           const std::function<void(bool)>& highlight) {
    if (handle(e, event, highlight))
        for (auto& callback : pressed) callback();
}

// Returns the content height so that callers can match the width to it: IconButton fixes the width
// to get a circle, PillButton takes it as a minimum. A size of 48 gives 48 minus two border widths
// of content, and 48 again with the borders added. Half the height as radius rounds the ends
// fully.
float set_round_button_box(Element& e, int size) {
    const float bw = theme::border_width;
    size_outside_border(&e);
    e.enable_focus();
    e.set_display(Display::Flex);
    e.set_align_items(AlignItems::Center);
    e.set_justify_content(JustifyContent::Center);
    const float inner = float(size) - 2.0f * bw;
    e.set_height(inner, Unit::Dp);
    e.set_min_height(inner, Unit::Dp);
    e.set_max_height(inner, Unit::Dp);
    e.set_border_width(bw, Unit::Dp);
    e.set_border_radius(inner / 2.0f, Unit::Dp);
    e.set_border_color(color::Transparent);
    return inner;
}

// With ContentBox, width and height cover the content alone, and padding and border are added
// outside. The sums that take two border widths off a button's size depend on this.
void size_outside_border(Element* e) {
    e->set_property(Rml::PropertyId::BoxSizing, Rml::Property(int(Rml::Style::BoxSizing::ContentBox), Rml::Property::KEYWORD));
}

bool button_style_color(ButtonStyle style, color& c, bool& flat) {
    static constexpr color colors[] = {color::Primary, color::Secondary, color::Elevated, color::Success,
                                       color::Warning, color::Danger, color::Elevated};
    // The cast turns a negative value into a huge one, so a single comparison keeps the index
    // within the seven entries. On false neither c nor flat has been written, so callers that
    // leave them unset must test the result before using them.
    if (uint32_t(style) > 6) return false;
    c = colors[uint32_t(style)];
    flat = style == ButtonStyle::Basic;
    return true;
}

// ---- Button -----------------------------------------------------------------------------------

ButtonBase::ButtonBase(ResourceId id, Element* parent, ButtonStyle style_, int size_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable),
              "button", false),
      style(style_), size(size_) {}

Button::Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style_, int size_)
    : ButtonBase(id, parent, style_, size_) {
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
    states.hover.set_color(color::Text);
    states.focus.set_color(color::Text);
    states.disabled.set_color(color::TextDim, 128);
    states.hover_disabled.set_color(color::Text, 128);
    set_style(style);
}

Button::~Button() = default;

// A disabled button keeps its colour at a quarter of each alpha, with the remainder dropped: 204,
// 13, 255 and 77 become 51, 3, 63 and 19. The values must be in place before apply passes the
// styles on.
void Button::apply_theme_color(color c, bool flat) {
    const ButtonAlphas a = get_button_alphas(c, flat);
    states.set_colors(*this, c, a);
    states.disabled.set_border_color(c, a.rest_border / 4);
    states.disabled.set_background_color(c, a.rest_background / 4);
    states.hover_disabled.set_border_color(c, a.hover_border / 4);
    states.hover_disabled.set_background_color(c, a.hover_background / 4);
    states.apply(*this);
}

// A value outside the known styles is stored, but the colours stay as they were.
void Button::set_style(ButtonStyle s) {
    style = s;
    color c;
    bool flat;
    if (button_style_color(s, c, flat)) apply_theme_color(c, flat);
}

void Button::set_text(std::string_view text) { label->set_text(text); }

void Button::process_event(const Event& e) { process_button_event(e); }

// ---- IconButton -------------------------------------------------------------------------------

IconButton::IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style_, int size_)
    : ButtonBase(id, parent, style_, size_) {
    const float bw = theme::border_width;
    const float inner = set_round_button_box(*this, size);
    set_position(Position::Relative);
    set_width(inner, Unit::Dp);
    set_min_width(inner, Unit::Dp);
    set_max_width(inner, Unit::Dp);

    ContextId context = get_current_context();
    FocusBorder* outline = context.create_element<FocusBorder>(this, true);
    outline->set_border_radius(4.0f * bw + float(size), Unit::Dp);
    icon = context.create_element<Svg>(this, std::string_view(svg_src));
    // The icon is kept smaller than the button: a size of 20 with its 16 dp icon leaves 2 dp on
    // either side, border included.
    const float icon_width = size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 24.0f : 32.0f;
    icon->set_width(icon_width, Unit::Dp);
    icon->set_color(color::TextDim);

    states.set_dim_text(*this);
    set_style(style);
}

IconButton::~IconButton() = default;

void IconButton::apply_theme_color(color c, bool flat) {
    const ButtonAlphas a = get_button_alphas(c, flat);
    states.set_colors(*this, c, a);
    states.apply(*this);
}

void IconButton::set_style(ButtonStyle s) {
    style = s;
    color c;
    bool flat;
    if (button_style_color(s, c, flat)) apply_theme_color(c, flat);
}

void IconButton::process_event(const Event& e) {
    // The icon was given its own colour in the constructor, so the text colour in the hover and
    // focus styles does not reach it and it has to be switched here.
    process_button_event(e, [this](bool on) { icon->set_color(on ? color::Text : color::TextDim); });
}

} // namespace kravelui
