/*
 * Implements a row of text options, one of which is normally marked as the value. A click runs the
 * option's callback into Radio::set_index_internal(), which moves the mark, stores the index and,
 * for a choice that notifies, calls the listeners. Setting the value from code takes the same path
 * without notifying. Each option carries its position as its index, so the list has to keep its
 * order. Navigation set on the row is passed on to the options at its edges.
 */
#include <kravelui/elements/ui_radio.h>

#include <kravelui/elements/ui_button.h>

#include <cmath>
#include <limits>

namespace kravelui {

using theme::color;

RadioOption::RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t index_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable) | event_bit(EventType::Update) | event_bit(EventType::MouseButton),
              "label", true),
      index(index_) {
    const float bw = theme::border_width;
    enable_focus();
    set_text(text);
    set_cursor(Cursor::Pointer);
    set_typography(theme::Typography(5));
    // The border is present from the start with alpha 0, so the checked and focus styles change
    // its colour and not the layout.
    set_border_color(color::Text, 0);
    set_border_bottom_width(bw, Unit::Dp);
    set_color(color::TextInactive);
    set_padding_top(8.0f, Unit::Dp);
    // The border takes its width out of the padding: at a width of 2, 6 dp of padding and 2 dp of
    // border make the same 8 dp as above the text.
    set_padding_bottom(8.0f - bw, Unit::Dp);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();
    set_opacity(1.0f);

    hover_style.set_color(color::WhiteA80);
    checked_style.set_color(color::White);
    checked_style.set_border_color(color::Text);
    focus_style.set_border_color(color::SecondaryA80);
    disabled_style.set_color(color::TextInactive);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
}

RadioOption::~RadioOption() = default;

void RadioOption::set_clicked_callback(std::function<void(uint32_t)> callback) { clicked_callback.swap(callback); }
void RadioOption::set_focus_callback(std::function<void(bool)> callback) { focus_callback.swap(callback); }

void RadioOption::set_checked(bool checked) {
    set_style_enabled("checked", checked);
    set_as_primary_focus(checked);
}

void RadioOption::process_event(const Event& e) {
    // Called without a test, so a callback must be in place before the first click.
    // Radio::add_option() sets it right after creating the option.
    if (ButtonStates::handle(*this, e)) clicked_callback(index);
    switch (e.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(e.variant).active;
        // Starts the pulse, which the Update case keeps going for as long as the focus style is
        // on.
        if (active) queue_update();
        if (focus_callback) focus_callback(active);
        break;
    }
    case EventType::Update:
        if (is_style_enabled("focus")) {
            focus_style.set_color(get_pulse_color(750));
            apply_styles();
            queue_update();
        }
        break;
    default: break;
    }
}

// ---- Radio ------------------------------------------------------------------------------------

Radio::Radio(ResourceId id, Element* parent)
    : Container(id, parent, FlexDirection::Row, JustifyContent::FlexStart,
                event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update)) {
    set_gap(24.0f, Unit::Dp);
    set_align_items(AlignItems::FlexStart);
    set_as_navigation_container(NavigationType::HorizontalList);
}

Radio::~Radio() = default;

void Radio::add_option(std::string_view text) {
    RadioOption* option = get_current_context().create_element<RadioOption>(this, text, uint32_t(options.size()));
    // The option passes back the index it was created with, which is its place in options. Focus
    // moves first, so a click on the option that is already checked still focuses it.
    option->set_clicked_callback([this](uint32_t i) {
        options[i]->focus();
        set_index_internal(i, false, true);
    });
    option->set_focus_callback([this](bool active) {
        if (focus_callback) focus_callback(active);
    });
    options.push_back(option);
    // The first option is checked directly, without calling the listeners, so a filled row starts
    // with the value 0.
    if (options.size() == 1) {
        option->set_checked(true);
        index = 0;
    } else {
        RadioOption* previous = options[options.size() - 2];
        // Links neighbours in both directions. The outer sides of the first and last option are
        // left for pass_nav().
        previous->set_nav(NavDirection::Right, option);
        option->set_nav(NavDirection::Left, previous);
    }
}

// force skips the test for an unchanged index. An index past the end is stored but marks nothing:
// with three options and index 1, setting 7 clears option 1 and leaves none checked.
void Radio::set_index_internal(uint32_t i, bool force, bool notify) {
    if (!force && i == index) return;
    // A disabled label is shown when it holds the value, but never chosen.
    if (notify && i < options.size() && !options[i]->is_enabled()) return;
    if (index < options.size()) options[index]->set_checked(false);
    if (i < options.size()) options[i]->set_checked(true);
    index = i;
    if (notify)
        for (auto& callback : index_changed_callbacks) callback(i);
}

void Radio::set_index(uint32_t i) { set_index_internal(i, false, false); }
void Radio::select_index(uint32_t i) { set_index_internal(i, false, true); }

void Radio::add_index_changed_callback(std::function<void(uint32_t)> callback) {
    index_changed_callbacks.push_back(std::move(callback));
}
void Radio::set_focus_callback(std::function<void(bool)> callback) { focus_callback.swap(callback); }

ElementValue Radio::get_input_value() { return index; }

// Accepts an integer, a float or a double; an empty value leaves the selection as it is. It goes
// through set_index(), so listeners are not called.
void Radio::set_input_value(const ElementValue& value) {
    uint32_t i;
    if (const uint32_t* u = std::get_if<uint32_t>(&value)) {
        i = *u;
    } else if (std::holds_alternative<std::monostate>(value)) {
        return;
    } else {
        const double d = std::holds_alternative<float>(value) ? double(std::get<float>(value)) : std::get<double>(value);
        // Negative, NaN and too large values mark no label.
        const double t = std::trunc(d);
        // Truncation comes before the range test, so 2.9 selects 2, and -0.5 becomes negative
        // zero, which passes as 0. The test has to precede the cast, because converting a double
        // outside the range of uint32_t is undefined.
        i = t >= 0.0 && t <= double(std::numeric_limits<uint32_t>::max()) ? uint32_t(t) : 0xFFFFFFFFu;
    }
    set_index(i);
}

// Hands a navigation setting to the options it concerns: up and down to each of them, left to the
// first and right to the last. The sides in between stay linked to their neighbours. It reaches
// just the options present at the time, and a later add_option() points the old last option's
// right side at the new one.
template <typename F>
void Radio::pass_nav(NavDirection direction, F&& call) {
    if (options.empty()) return;
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Down:
        for (RadioOption* o : options) call(o);
        break;
    case NavDirection::Right: call(options.back()); break;
    case NavDirection::Left: call(options.front()); break;
    }
}

void Radio::set_nav_auto(NavDirection d) {
    // The row takes the setting too, then its options; the four methods here share this pattern.
    Element::set_nav_auto(d);
    pass_nav(d, [&](RadioOption* o) { o->set_nav_auto(d); });
}
void Radio::set_nav_none(NavDirection d) {
    Element::set_nav_none(d);
    pass_nav(d, [&](RadioOption* o) { o->set_nav_none(d); });
}
void Radio::set_nav(NavDirection d, Element* target) {
    Element::set_nav(d, target);
    pass_nav(d, [&](RadioOption* o) { o->set_nav(d, target); });
}
void Radio::set_nav_manual(NavDirection d, const std::string& target) {
    Element::set_nav_manual(d, target);
    pass_nav(d, [&](RadioOption* o) { o->set_nav_manual(d, target); });
}

void Radio::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Focus:
        if (!options.empty() && focus_callback) focus_callback(std::get<EventFocus>(e.variant).active);
        break;
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(e.variant).active;
        // The options follow the row's state, which also overwrites a state set on a single option
        // before.
        for (RadioOption* o : options) o->set_enabled(active);
        break;
    }
    default: break;
    }
}

} // namespace kravelui
