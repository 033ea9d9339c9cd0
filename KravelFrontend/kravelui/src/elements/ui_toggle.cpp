/*
 * Implements a two-state switch whose knob slides between the ends of its track, and a variant
 * with an icon at each end. State changes go through set_checked_internal, which stores the state,
 * places the knob or starts its animation, calls the listeners and then switches the checked
 * style. Update events move the knob by elapsed time and queue one another until it arrives.
 * Colours are written by apply_colors into style tables that are registered once on the track, the
 * inner border and the knob, so hover, focus, disabled and checked only need a style name switched
 * on all three.
 */
#include <kravelui/elements/ui_toggle.h>

#include <osemu/time.h>

#include <algorithm>
#include <cmath>

namespace kravelui {

using theme::color;

namespace {

struct ToggleSize {
    float track_width, track_height, knob_size, knob_margin;
};
constexpr ToggleSize small_size{64, 36, 24, 6};
constexpr ToggleSize large_size{144, 72, 56, 8};

const ToggleColors off_colors{color::BW50, color::WhiteA5, color::TextDim, color::TextDim};
const ToggleColors on_colors{color::Primary, color::PrimaryA30, color::Primary, color::PrimaryD};
const ToggleColors icon_off_colors{color::Secondary, color::SecondaryA30, color::Secondary, color::SecondaryD};

// These values index the style arrays, so their order must match the size of 7 used there. The
// last three apply only while checked is also on, which lets a checked toggle have its own hover,
// focus and disabled look.
enum StateIndex { Hover, Focus, Disabled, Checked, CheckedHover, CheckedFocus, CheckedDisabled };

// The elements are given the addresses of the array entries, so the array must stay where it is
// for as long as the element uses the styles. Toggle meets this by passing its own member arrays.
void register_states(Element* e, std::array<Style, 7>& s) {
    e->add_style(&s[Hover], "hover");
    e->add_style(&s[Focus], "focus");
    e->add_style(&s[Disabled], "disabled");
    e->add_style(&s[Checked], "checked");
    e->add_style(&s[CheckedHover], {"checked", "hover"});
    e->add_style(&s[CheckedFocus], {"checked", "focus"});
    e->add_style(&s[CheckedDisabled], {"checked", "disabled"});
}

std::array<Style, 7> make_states() {
    return {Style{ResourceId{}}, Style{ResourceId{}}, Style{ResourceId{}}, Style{ResourceId{}},
            Style{ResourceId{}}, Style{ResourceId{}}, Style{ResourceId{}}};
}

} // namespace

Toggle::Toggle(ResourceId id, Element* parent, bool large_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable),
              "button", false),
      track_styles(make_states()), inner_border_styles(make_states()), knob_styles(make_states()), large(large_ ? 1 : 0) {
    const ToggleSize& sz = large ? large_size : small_size;
    const float bw = theme::border_width;
    enable_focus();
    set_position(Position::Relative);
    set_width(sz.track_width, Unit::Dp);
    set_height(sz.track_height, Unit::Dp);
    set_border_radius(sz.track_height / 2.0f, Unit::Dp);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_background_color(color::Transparent);
    register_states(this, track_styles);

    ContextId context = get_current_context();
    focus_border = context.create_element<FocusBorder>(this, false);
    // The focus ring lies outside the track and the inner border inside it, so their radii are
    // half of a larger and a smaller height. This keeps the rounded ends parallel to the track's
    // own radius.
    focus_border->set_border_radius((sz.track_height + 8.0f * bw) / 2.0f, Unit::Dp);
    inner_border = context.create_element<PseudoBorder>(this, true, 0.0f, 0.0f);
    inner_border->set_border_radius((sz.track_height - 2.0f * bw) / 2.0f, Unit::Dp);
    register_states(inner_border, inner_border_styles);
    knob = context.create_element(this, 0, "div", false);
    knob->set_position(Position::Absolute);
    knob->set_top(50.0f, Unit::Percent);
    knob->set_translate_2D(0.0f, -50.0f, Unit::Percent);
    knob->set_width(sz.knob_size, Unit::Dp);
    knob->set_height(sz.knob_size, Unit::Dp);
    knob->set_border_radius(sz.knob_size / 2.0f, Unit::Dp);
    register_states(knob, knob_styles);

    // Calls made in this constructor resolve to Toggle's own colour getters even when an
    // IconToggle is being built, since the derived part does not exist yet.
    apply_colors(false);
    apply_colors(true);
    // The forced call gets past the equality test, so the knob receives its first position
    // although the state does not change. No listener is told.
    Toggle::set_checked_internal(false, false, true, false);
}

Toggle::~Toggle() = default;

const ToggleColors& Toggle::get_unchecked_colors() { return off_colors; }
const ToggleColors& Toggle::get_checked_colors() { return on_colors; }

// Unchecked resting colours go into the elements' own base styles, and checked ones into the
// registered Checked entry. One body can then fill both halves of the tables. Only hover and focus
// set a track background here, so the resting track keeps the transparent one from the
// constructor.
void Toggle::apply_colors(bool on) {
    const ToggleColors& c = on ? get_checked_colors() : get_unchecked_colors();
    Style& track_rest = on ? track_styles[Checked] : static_cast<Style&>(*this);
    Style& inner_rest = on ? inner_border_styles[Checked] : static_cast<Style&>(*inner_border);
    Style& knob_rest = on ? knob_styles[Checked] : static_cast<Style&>(*knob);
    const int hover = on ? CheckedHover : Hover, focus = on ? CheckedFocus : Focus, disabled = on ? CheckedDisabled : Disabled;

    track_rest.set_border_color(c.border);
    for (int s : {hover, focus}) {
        track_styles[s].set_border_color(c.border);
        track_styles[s].set_background_color(c.highlight);
    }
    track_styles[disabled].set_border_color(c.border, 128);

    inner_rest.set_border_color(c.border);
    inner_border_styles[hover].set_border_color(c.border);
    inner_border_styles[focus].set_border_color(c.border);
    inner_border_styles[disabled].set_border_color(c.border, 128);

    knob_rest.set_background_color(c.knob);
    knob_styles[disabled].set_background_color(c.knob_disabled, 128);

    // The three elements are restyled at the end, after all entries are filled, so that new
    // colours also show on a toggle already on screen.
    apply_styles();
    inner_border->apply_styles();
    knob->apply_styles();
}

// Offset of the knob's left edge in dp. Unchecked it is the margin, 6 or 8; checked it is 64 - 24
// - 6 = 34 for the small size and 144 - 56 - 8 = 80 for the large one.
float Toggle::get_knob_target_left() const {
    const ToggleSize& sz = large ? large_size : small_size;
    return checked ? sz.track_width - sz.knob_size - sz.knob_margin : sz.knob_margin;
}

void Toggle::set_parts_style_enabled(std::string_view name, bool enable) {
    set_style_enabled(name, enable);
    inner_border->set_style_enabled(name, enable);
    knob->set_style_enabled(name, enable);
}

void Toggle::set_checked_internal(bool now_checked, bool animate, bool force, bool notify) {
    if (!force && now_checked == checked) return;
    checked = now_checked;
    if (animate) {
        // Stamping the time here makes the first animation step count from this change. Without it
        // the step would include all the time since the previous animation and the knob would
        // jump.
        last_update_time = uint64_t(osemu::time_since_start());
        queue_update();
    } else {
        // Setting knob_left straight to the target also ends an animation in progress: an update
        // still queued finds no distance left and queues no other.
        knob_left = get_knob_target_left();
    }
    knob->set_left(knob_left, Unit::Dp);
    if (notify)
        for (auto& callback : checked_callbacks) callback(checked);
    // The style is set from the field after the listeners have run, so if one of them changes the
    // state again the final state is shown.
    set_parts_style_enabled("checked", checked);
}

void Toggle::set_checked(bool now_checked) { set_checked_internal(now_checked, false, false, false); }

void Toggle::add_checked_callback(std::function<void(bool)> callback) { checked_callbacks.push_back(std::move(callback)); }

void Toggle::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        if (is_enabled()) set_checked_internal(!checked, true, false, true);
        break;
    case EventType::Focus: set_parts_style_enabled("focus", std::get<EventFocus>(e.variant).active); break;
    // A disabled toggle does not take the hover style, but the end of a hover always removes it,
    // even if the toggle was disabled in between.
    case EventType::Hover: set_parts_style_enabled("hover", std::get<EventHover>(e.variant).active && is_enabled()); break;
    case EventType::Enable: {
        const bool active = std::get<EventEnable>(e.variant).active;
        set_parts_style_enabled("disabled", !active);
        set_cursor(active ? Cursor::Pointer : Cursor::None);
        set_focusable(active);
        break;
    }
    case EventType::Update: {
        const uint64_t now = uint64_t(osemu::time_since_start());
        // The difference is taken unsigned and read as signed, so a clock reading earlier than the
        // last one gives a negative time, which is then raised to 0. Nanoseconds divided by 1e9
        // give seconds, making knob_speed a speed in dp per second.
        float dt = float(int64_t(now - last_update_time)) / 1e9f;
        if (dt < 0.0f) dt = 0.0f;
        last_update_time = now;
        const float target = get_knob_target_left();
        // Both arguments are negative when moving left, so max picks the shorter move; min does
        // the same to the right. The knob can therefore not overshoot, however long the step took.
        if (knob_left > target) knob_left += std::max(target - knob_left, -knob_speed * dt);
        else knob_left += std::min(target - knob_left, knob_speed * dt);
        if (std::fabs(target - knob_left) < 0.0001f) {
            knob_left = target;
            knob->set_left(target, Unit::Dp);
        } else {
            knob->set_left(knob_left, Unit::Dp);
            queue_update();
        }
        break;
    }
    default: break;
    }
}

// ---- IconToggle -------------------------------------------------------------------------------

IconToggle::IconToggle(ResourceId id, Element* parent, std::string_view unchecked_src, std::string_view checked_src, bool large_)
    : Toggle(id, parent, large_) {
    // The base constructor filled the unchecked styles with Toggle's colours. Running this again
    // now picks up the icon variant's own set; the checked colours are not overridden and need no
    // second pass.
    apply_colors(false);
    const ToggleSize& sz = large ? large_size : small_size;
    ContextId context = get_current_context();
    unchecked_icon = context.create_element<Svg>(this, unchecked_src);
    checked_icon = context.create_element<Svg>(this, checked_src);
    for (Svg* icon : {unchecked_icon, checked_icon}) {
        icon->set_position(Position::Absolute);
        // A small toggle gets an icon of 24 - 12 = 12 dp placed 12 dp from its edge, so its centre
        // is at 18. The knob at rest spans 6 to 30 and has the same centre, so the icon sits in
        // the middle of it.
        icon->set_width(sz.knob_size - 2.0f * sz.knob_margin, Unit::Dp);
        icon->set_height(sz.knob_size - 2.0f * sz.knob_margin, Unit::Dp);
        icon->set_top(50.0f, Unit::Percent);
        icon->set_translate_2D(0.0f, -50.0f, Unit::Percent);
        icon->set_image_color(color::White);
        // The icons lie over the button, so they ignore the pointer and leave presses and hover to
        // the toggle.
        icon->set_pointer_events(PointerEvents::None);
    }
    unchecked_icon->set_left(2.0f * sz.knob_margin, Unit::Dp);
    checked_icon->set_right(2.0f * sz.knob_margin, Unit::Dp);
}

IconToggle::~IconToggle() = default;

const ToggleColors& IconToggle::get_unchecked_colors() { return icon_off_colors; }

// The old state is read before the base call because that call overwrites it. The icon of the
// current side is drawn at full opacity and the other at half.
void IconToggle::set_checked_internal(bool now_checked, bool animate, bool force, bool notify) {
    const bool was = checked;
    Toggle::set_checked_internal(now_checked, animate, force, notify);
    if ((force || was != checked) && unchecked_icon && checked_icon) {
        unchecked_icon->set_opacity(checked ? 0.5f : 1.0f);
        checked_icon->set_opacity(checked ? 1.0f : 0.5f);
    }
}

} // namespace kravelui
