/*
 * Builds a bare clickable and draggable surface, a drop-down list with its options, and a rounded
 * pill button. The first two send their events through ButtonStates::handle, while the pill fills
 * in the state styles it has as a ButtonBase. The drop-down wraps RmlUi's select element: a choice
 * arrives as a Text event carrying the option's value, and Update events keep the caret and the
 * shown value in step with the element. The lists options and option_elements are built in the
 * same order, so selected_index addresses both.
 */
#include <kravelui/elements/ui_clickable.h>

#include <cstdio>

namespace kravelui {

using theme::color;

namespace {

constexpr uint32_t click_focus_hover_enable =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable);

} // namespace

// ---- Clickable --------------------------------------------------------------------------------

Clickable::Clickable(ResourceId id, Element* parent, bool draggable)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Hover) | event_bit(EventType::Enable) |
                  event_bit(EventType::MouseButton) | (draggable ? event_bit(EventType::Drag) : 0u),
              "div", false) {
    set_cursor(Cursor::Pointer);
    // Goes with the Drag bit in the event mask above: the mask asks for the events, this property
    // makes the element draggable.
    if (draggable) set_drag(Drag::Drag);
}

Clickable::~Clickable() = default;

void Clickable::add_clicked_callback(std::function<void(float, float)> callback) { clicked_callbacks.push_back(std::move(callback)); }
void Clickable::add_pressed_callback(std::function<void(float, float)> callback) { pressed_callbacks.push_back(std::move(callback)); }
void Clickable::add_dragged_callback(std::function<void(float, float, DragPhase)> callback) {
    dragged_callbacks.push_back(std::move(callback));
}

void Clickable::process_event(const Event& e) {
    // True only for a click, so the variant is sure to hold an EventClick inside. For hover and
    // enable events the same call keeps the state flags and the cursor current.
    if (ButtonStates::handle(*this, e)) {
        const auto& c = std::get<EventClick>(e.variant);
        for (auto& callback : clicked_callbacks) callback(c.x, c.y);
    }
    switch (e.type) {
    case EventType::MouseButton: {
        const auto& m = std::get<EventMouseButton>(e.variant);
        // The event carries the button and its direction, and only the left one going down counts.
        // Pressed callbacks thus run as soon as the button goes down, while clicked callbacks wait
        // for the Click event.
        if (is_enabled() && m.button == MouseButton::Left && m.pressed)
            for (auto& callback : pressed_callbacks) callback(m.x, m.y);
        break;
    }
    case EventType::Drag:
        if (is_enabled()) {
            const auto& d = std::get<EventDrag>(e.variant);
            // Phases are passed on unfiltered, so a listener has to look at the phase itself to
            // know where in the drag it is.
            for (auto& callback : dragged_callbacks) callback(d.x, d.y, d.phase);
        }
        break;
    default: break;
    }
}

// ---- Option -----------------------------------------------------------------------------------

Option::Option(ResourceId id, Element* parent, const SelectOption& option_)
    : Element(id, parent, click_focus_hover_enable, "option", false), option(option_) {
    // The value, not the visible text, is what Select later compares with the chosen text, so the
    // label may read differently from the value.
    set_input_text(option.value);
    set_position(Position::Relative);
    Label* label = get_current_context().create_element<Label>(this, std::string_view(option.text), theme::Typography(6));
    label->set_padding_left(8.0f, Unit::Dp);
    // The left border has its full width from the start and is merely transparent, so colouring it
    // for hover or selection does not move the text.
    set_border_left_width(4.0f, Unit::Dp);
    set_border_left_color(color::Transparent);
    set_color(color::TextDim);
    set_padding(12.0f, Unit::Dp);
    set_height_auto();
    set_width_auto();
    set_overflow(Overflow::Hidden);
    set_min_width(128.0f, Unit::Dp);
    set_typography(theme::Typography(6));
    set_background_color(color::Transparent);
    set_cursor(Cursor::Pointer);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_color(color::TextActive);
        s->set_background_color(color::Elevated);
        s->set_border_left_color(color::Elevated);
    }
    disabled_style.set_color(color::TextDim, 128);
    disabled_style.set_background_color(color::Transparent);
    disabled_style.set_border_left_color(color::Transparent);
    disabled_style.set_cursor(Cursor::None);
    // Sets no background, so a selected option can still take the one from hover or focus.
    active_style.set_border_left_color(color::PrimaryL);
    active_style.set_color(color::PrimaryL);
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&active_style, "active");
}

Option::~Option() = default;

// Flag and style change together. Select writes the two by hand in its own loops and has to keep
// them paired as well.
void Option::set_selected(bool on) {
    selected = on;
    set_style_enabled("active", on);
}

void Option::process_event(const Event& e) {
    // The active flag is not looked at, so the line is printed on entering and on leaving alike.
    // The flush makes it appear at once even when stdout is buffered.
    if (e.type == EventType::Hover) {
        std::printf("Option hovered: %s\n", option.text.c_str());
        std::fflush(stdout);
    }
    // A click needs no action here, because the choice reaches the Select as a Text event.
    ButtonStates::handle(*this, e);
}

// ---- Select -----------------------------------------------------------------------------------

Select::Select(ResourceId id, Element* parent, std::vector<SelectOption> options_, std::string value_)
    : Element(id, parent, click_focus_hover_enable | event_bit(EventType::Text), "select", false),
      value(std::move(value_)), options(std::move(options_)) {
    const float bw = theme::border_width;
    ContextId context = get_current_context();
    // The select was created directly under parent, so the wrapper is made there too and the
    // select is moved into it. Outline and caret can then be siblings of the select; as its
    // children they would be lost when rebuild_options clears them.
    wrapper = context.create_element(parent, 0, "div", false);
    set_parent(wrapper);
    wrapper->set_display(Display::Block);
    wrapper->set_height(48.0f, Unit::Dp);
    wrapper->set_width(100.0f, Unit::Percent);
    wrapper->set_position(Position::Relative);

    FocusBorder* outline = context.create_element<FocusBorder>(wrapper, true);
    outline->set_border_radius(4.0f * bw + theme::border_radius_md, Unit::Dp);

    set_display(Display::Block);
    set_text_align(TextAlign::Left);
    set_position(Position::Relative);
    set_padding_left(16.0f, Unit::Dp);
    set_padding_right(16.0f, Unit::Dp);
    set_height(48.0f, Unit::Dp);
    set_width(100.0f, Unit::Percent);
    set_min_width(192.0f, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(theme::border_radius_md, Unit::Dp);
    set_border_color(color::ElevatedBorder);
    set_typography(theme::Typography(7));
    set_focusable(true);
    // A tab stop as well: without one neither Tab nor the arrows' list navigation reach it.
    set_tab_index_auto();
    set_color(color::Text);
    set_background_color(color::Transparent);
    set_cursor(Cursor::Pointer);
    for (NavDirection d : {NavDirection::Up, NavDirection::Right, NavDirection::Down, NavDirection::Left}) set_nav_auto(d);

    hover_style.set_color(color::TextActive);
    hover_style.set_background_color(color::Elevated);
    hover_style.set_border_color(color::ElevatedBorder);
    focus_style.set_color(color::TextActive);
    focus_style.set_background_color(color::Elevated);
    focus_style.set_border_color(color::ElevatedBorderHard);
    // A quarter of the theme's alpha, the same share Button keeps for its disabled colours. Both
    // disabled styles get equal values, so a disabled list looks the same with the pointer over
    // it.
    const int quarter = theme::get_theme_color(color::ElevatedBorder)->alpha / 4;
    for (Style* s : {&disabled_style, &hover_disabled_style}) {
        s->set_color(color::TextDim, 128);
        s->set_background_color(color::Transparent);
        s->set_border_color(color::ElevatedBorder, quarter);
        s->set_cursor(Cursor::None);
    }

    // selectbox, selectvalue and selectarrow are parts RmlUi itself makes inside a select: the
    // drop-down panel, the current value and the arrow. They are fetched by name and styled in
    // place, and the arrow is hidden because the caret below replaces it.
    Element box = get_select_child("selectbox");
    box.set_margin_top(4.0f, Unit::Dp);
    box.set_width_auto();
    box.set_padding_top(8.0f, Unit::Dp);
    box.set_padding_bottom(8.0f, Unit::Dp);
    box.set_background_color(color::Background3);
    box.set_border_width(bw, Unit::Dp);
    box.set_border_radius(theme::border_radius_sm, Unit::Dp);
    box.set_border_color(color::BorderSoft);
    Element shown = get_select_child("selectvalue");
    shown.set_display(Display::Block);
    // Taken out of the flow so that it can be centred vertically; the 16 dp on the left repeats
    // the select's own padding.
    shown.set_position(Position::Absolute);
    shown.set_top(50.0f, Unit::Percent);
    shown.set_left(16.0f, Unit::Dp);
    shown.set_width_auto();
    shown.set_height_auto();
    shown.set_translate_2D(0.0f, -50.0f, Unit::Percent);
    Element arrow = get_select_child("selectarrow");
    arrow.set_display(Display::None);

    rebuild_options();

    caret = context.create_element<Svg>(wrapper, std::string_view("icons/Caret.svg"));
    caret->set_display(Display::Block);
    caret->set_position(Position::Absolute);
    caret->set_top(50.0f, Unit::Percent);
    caret->set_right(16.0f, Unit::Dp);
    caret->set_translate_2D(0.0f, -50.0f, Unit::Percent);
    caret->set_width(24.0f, Unit::Dp);
    caret->set_height(24.0f, Unit::Dp);
    caret->set_color(color::TextDim);
    // The caret lies on top of the select as a sibling, so without this it would catch clicks
    // meant for the list.
    caret->set_pointer_events(PointerEvents::None);

    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, {"hover", "disabled"});
    wrapper->add_style(&wrapper_focus_style, "focus");
}

Select::~Select() = default;

void Select::add_change_callback(std::function<void(SelectOption&, int)> callback) { change_callbacks.push_back(std::move(callback)); }

// The pointer list is emptied together with the children, so no pointer to a removed option stays
// behind, and is then refilled in the order of options.
void Select::rebuild_options() {
    clear_children();
    option_elements.clear();
    ContextId context = get_current_context();
    for (size_t i = 0; i < options.size(); ++i) {
        Option* o = context.create_element<Option>(this, options[i]);
        option_elements.push_back(o);
        // An empty value selects nothing. The loop does not stop at a match: with option values a,
        // b, a and a value of a, options 0 and 2 are both marked and selected_index ends at 2. The
        // select gets its value only after the matching option has been added.
        if (!value.empty() && value == options[i].value) {
            set_select_value(value);
            selected_index = int32_t(i);
            o->selected = true;
            o->set_style_enabled("active", true);
        }
    }
}

void Select::process_event(const Event& e) {
    ButtonStates::handle(*this, e);
    switch (e.type) {
    // The outline is a child of the wrapper, not of the select, so the focus flag is mirrored
    // there; handle has already set the select's own.
    case EventType::Focus: wrapper->set_style_enabled("focus", std::get<EventFocus>(e.variant).active); break;
    case EventType::Text: {
        const std::string& chosen = std::get<EventText>(e.variant).text;
        // No pass at all without options.
        const size_t n = std::min(options.size(), option_elements.size());
        int32_t match = -1;
        for (size_t i = 0; i < n; ++i) {
            // Every option is rewritten, which clears the old mark and sets the new one in a
            // single pass. With repeated values the last match wins. A text that matches none
            // clears the marks, keeps selected_index and runs no callback.
            const bool on = options[i].value == chosen;
            option_elements[i]->selected = on;
            option_elements[i]->set_style_enabled("active", on);
            if (on) match = int32_t(i);
        }
        if (match >= 0) {
            selected_index = match;
            // The index is stored first, so a callback already finds the new choice. The reference
            // points into the options vector and is good only until that vector changes.
            for (auto& callback : change_callbacks) callback(options[size_t(selected_index)], selected_index);
        }
        break;
    }
    case EventType::Update: {
        Element shown_part = get_select_child("selectvalue");
        Rml::Element* shown = shown_part.get_rml_element();
        // RmlUi sets the checked pseudo-class on this part while the panel is open. Comparing it
        // with the last known state turns the caret only when the panel opens or closes.
        const bool now_open = shown_part.is_pseudo_class_set("checked");
        if (now_open != open) {
            open = now_open;
            caret->set_rotation(open ? 180.0f : 0.0f);
        }
        // The shown value copies the chosen option's markup, whose label text arrives a pass
        // after the option was made.
        if (selected_index >= 0 && size_t(selected_index) < option_elements.size()) {
            const std::string markup = option_elements[size_t(selected_index)]->get_rml_element()->GetInnerRML();
            // Setting the markup recreates the elements inside, so it is done only when the two
            // differ and not on every pass.
            if (shown->GetInnerRML() != markup) shown->SetInnerRML(markup);
        }
        // Queued without a condition: opening, closing and late label text are found by looking,
        // so the polling has to go on.
        queue_update();
        break;
    }
    default: break;
    }
}

// ---- PillButton -------------------------------------------------------------------------------

PillButton::PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& svg_src, ButtonStyle style_, int size_)
    : ButtonBase(id, parent, style_, size_) {
    const float bw = theme::border_width;
    const float inner = set_round_button_box(*this, size);
    // Only a minimum, equal to the height: the pill is never narrower than it is high, and longer
    // content stretches it.
    set_min_width(inner, Unit::Dp);
    set_width_auto();
    const float side = size == 32 ? 6.0f : size == 20 ? 2.0f : 16.0f;
    set_padding_left(side, Unit::Dp);
    set_padding_right(side, Unit::Dp);

    ContextId context = get_current_context();
    FocusBorder* outline = context.create_element<FocusBorder>(this, true);
    outline->set_border_radius(inner / 2.0f + 4.0f * bw, Unit::Dp);
    // Icon and label are both optional, and the 8 dp gap between them is added only when there are
    // two things to separate.
    if (!svg_src.empty()) {
        icon = context.create_element<Svg>(this, std::string_view(svg_src));
        // These match IconButton's measures except at size 32, where the icon is 12 dp high here
        // against 24 dp wide there.
        const float icon_height = size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 12.0f : 32.0f;
        icon->set_height(icon_height, Unit::Dp);
        icon->set_image_color(color::TextDim);
    }
    if (!text.empty()) {
        label = context.create_element<Label>(this, std::string_view(text), LabelStyle::Large);
        if (icon) label->set_margin_left(8.0f, Unit::Dp);
    }

    states.set_dim_text(*this);
    set_style(style);
}

PillButton::~PillButton() = default;

void PillButton::apply_theme_color(color c, bool flat) {
    states.set_colors(*this, c, get_button_alphas(c, flat));
    states.apply(*this);
}

void PillButton::set_style(ButtonStyle s) {
    // A table of its own, with Text where button_style_color has Elevated. get_button_alphas
    // therefore uses its fixed alphas and not the theme's: a Basic pill has 0 and 0 at rest, 77
    // and 77 when highlighted.
    static constexpr color colors[] = {color::Primary, color::Secondary, color::Text, color::Success,
                                       color::Warning, color::Danger, color::Text};
    style = s;
    if (uint32_t(s) <= 6) apply_theme_color(colors[uint32_t(s)], s == ButtonStyle::Basic);
}

void PillButton::process_event(const Event& e) {
    process_button_event(e, [this](bool on) {
        // There is no icon when the constructor got no source, so the pointer is tested on each
        // highlight.
        if (icon) icon->set_image_color(on ? color::Text : color::TextDim);
    });
}

} // namespace kravelui
