/*
 * Builds a numeric slider from a label, a pressable track and a handle, and keeps all three in
 * step with one stored value. Pointer presses, drags and left/right navigation reach
 * set_value_internal with notification on. set_value and set_input_value take the same path with
 * it off, so code that sets the value does not call its own listeners. That path snaps the value
 * to the step, stops if nothing changed, then moves the handle and rewrites the label before the
 * callbacks run.
 */
#include <kravelui/elements/ui_slider.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kravelui {

using theme::color;

namespace {

// Casting a double outside the int range is undefined behaviour in C++, so both limits are tested
// before the cast. 49.9 gives 49, -0.5 gives 0, 3e9 gives 2147483647 and NaN gives 0.
int saturate_to_int(double v) {
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    if (t <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (t >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(t);
}

} // namespace

// Only Decimal uses precision. The other types drop the fraction toward zero, so 99.9 as Percent
// reads 99%. snprintf cuts the text to 31 characters plus the terminator, which bounds very large
// decimals.
std::string format_slider_value(SliderType type, double value, int precision) {
    char buffer[32];
    switch (type) {
    case SliderType::Decimal: std::snprintf(buffer, sizeof buffer, "%.*f", precision, value); break;
    case SliderType::Percent: std::snprintf(buffer, sizeof buffer, "%d%%", saturate_to_int(value)); break;
    default: std::snprintf(buffer, sizeof buffer, "%d", saturate_to_int(value)); break;
    }
    return buffer;
}

Slider::Slider(ResourceId id, Element* parent, SliderType type_)
    : Element(id, parent,
              event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update) | event_bit(EventType::Navigate),
              "div", false),
      type(type_) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120.0f, Unit::Dp);
    enable_focus();
    // Left and right must not move the focus elsewhere, because process_event uses those two
    // directions to step the value.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    ContextId context = get_current_context();
    value_label = context.create_element<Label>(this, std::string_view("0"), LabelStyle::Normal);
    value_label->set_margin_right(20.0f, Unit::Dp);
    value_label->set_min_width(60.0f, Unit::Dp);
    value_label->set_max_width(60.0f, Unit::Dp);

    auto pointer = [this](float x, float) {
        set_value_from_pointer(x);
        focus();
    };
    auto dragged = [this](float x, float, DragPhase) {
        set_value_from_pointer(x);
        focus();
    };
    track_area = context.create_element<Clickable>(this, true);
    track_area->set_flex(1.0f, 0.0f);
    track_area->set_flex_basis_auto();
    track_area->add_pressed_callback(pointer);
    track_area->add_dragged_callback(dragged);

    track = context.create_element<Clickable>(track_area, true);
    track->set_width(100.0f, Unit::Percent);
    track->set_height(2.0f, Unit::Dp);
    track->set_margin_top(8.0f, Unit::Dp);
    track->set_background_color(color::WhiteA20);
    track->add_pressed_callback(pointer);
    track->add_dragged_callback(dragged);

    handle = context.create_element<Clickable>(track, true);
    handle->set_position(Position::Relative);
    handle->set_width(16.0f, Unit::Dp);
    handle->set_height(16.0f, Unit::Dp);
    // The handle is 16 high on a track of 2, and (2 - 16) / 2 = -7 centres it vertically. The side
    // margins of -8 are half its width, so the left percentage places the centre of the handle and
    // not its edge.
    handle->set_margin_top(-7.0f, Unit::Dp);
    handle->set_margin_right(-8.0f, Unit::Dp);
    handle->set_margin_left(-8.0f, Unit::Dp);
    handle->set_background_color(color::TextDim);
    handle->set_border_radius(theme::border_radius_sm, Unit::Dp);
    handle->add_pressed_callback([this](float, float) { focus(); });
    handle->add_dragged_callback(dragged);
    handle->set_cursor(Cursor::Pointer);

    // The label and the handle must exist by this point, since the two update methods dereference
    // them.
    value = snap(50.0);
    update_handle_position();
    update_label();
}

Slider::~Slider() = default;

// Steps are counted from zero, not from min_value. With a step of 5, 52.4 / 5 = 10.48 rounds to 10
// and gives 50, while 52.5 gives 55. A step of 0 turns snapping off and avoids the division.
double Slider::snap(double v) const {
    if (step_value == 0.0) return v;
    // Halves away from zero; a quotient outside the 32-bit range (or NaN) is left unsnapped.
    const double q = std::round(v / step_value);
    // The test is a negated range check because comparisons with NaN are false: asking whether q
    // lies outside the range would let NaN through to the cast.
    if (!(q >= double(std::numeric_limits<int32_t>::min()) && q <= double(std::numeric_limits<int32_t>::max()))) return v;
    return double(int32_t(q)) * step_value;
}

// The comparison comes after snapping, so a drag inside one step stays quiet: with a step of 5,
// moving from 50 to 51 snaps back to 50 and returns. force skips that test.
void Slider::set_value_internal(double v, bool force, bool notify) {
    v = snap(v);
    if (!force && v == value) return;
    value = v;
    update_handle_position();
    update_label();
    if (notify)
        for (auto callback : value_changed_callbacks) callback(v);
}

void Slider::set_value(double v) { set_value_internal(v, false, false); }

void Slider::update_handle_position() {
    double percent = 0.0;
    // An empty range has no position: the handle rests at the left end.
    if (max_value != min_value) {
        // In a range of 0 to 200 a value of 50 gives 25 percent. A value outside the range keeps
        // its number and only the handle is pinned to an end. std::max returns its first argument
        // when the comparison fails, so a NaN ratio becomes 0.
        const double ratio = (value - min_value) / (max_value - min_value);
        percent = ratio > 1.0 ? 100.0 : std::max(0.0, ratio) * 100.0;
    }
    handle_percent = float(percent);
    handle->set_left(handle_percent, Unit::Percent);
}

void Slider::update_label() { value_label->set_text(format_slider_value(type, value, precision)); }

void Slider::add_value_changed_callback(std::function<void(double)> callback) {
    value_changed_callbacks.push_back(std::move(callback));
}
void Slider::set_focus_callback(std::function<void(bool)> callback) { focus_callback.swap(callback); }

ElementValue Slider::get_input_value() { return value; }

// An empty variant leaves the value alone. The monostate branch in the visitor is there because
// std::visit must compile for every alternative; the early return means it does not run.
void Slider::set_input_value(const ElementValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return;
    set_value(std::visit([](auto x) -> double {
        if constexpr (std::is_same_v<decltype(x), std::monostate>) return 0.0;
        else return double(x);
    }, v));
}

// With the area's left edge at 100 and a width of 200, x = 150 gives a fraction of 0.25. A drag
// past either end is clamped to that end, and a zero width counts as the left end instead of
// dividing by zero.
void Slider::set_value_from_pointer(float x) {
    const float width = track_area->get_client_width();
    double fraction = width > 0.0f ? double(x - track_area->get_absolute_left()) / double(width) : 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    set_value_internal(min_value + (max_value - min_value) * fraction, false, true);
}

// The target is limited to the range first. At 100 of 100 a step of 5 aims for 105, is cut to 100
// and equals the current value, so no callback runs.
void Slider::do_step(bool increase) {
    const double target = increase ? value + step_value : value - step_value;
    const double t = target > max_value ? max_value : target < min_value ? min_value : target;
    if (t != value) set_value_internal(t, false, true);
}

void Slider::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(e.variant).active;
        handle->set_style_enabled("focus", active);
        if (active) queue_update();
        if (focus_callback) focus_callback(active);
        break;
    }
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(e.variant).active;
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        set_focusable(active);
        handle->set_background_color(active ? color::TextDim : color::BW25);
        break;
    }
    // While the handle has the focus style, every update queues the next one and so keeps the
    // pulse running. Once focus is gone, the update still pending restores the resting colour and
    // queues nothing.
    case EventType::Update:
        if (!is_enabled()) {
            handle->set_background_color(color::BW25);
        } else if (handle->is_style_enabled("focus")) {
            handle->set_background_color(get_pulse_color(750));
            queue_update();
        } else {
            handle->set_background_color(color::TextDim);
        }
        break;
    case EventType::Navigate: {
        const NavDirection d = std::get<EventNavigate>(e.variant).direction;
        if (d == NavDirection::Right) do_step(true);
        else if (d == NavDirection::Left) do_step(false);
        break;
    }
    default: break;
    }
}

} // namespace kravelui
