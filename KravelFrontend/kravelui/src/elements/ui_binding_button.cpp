/*
 * Draws one input binding as a glyph, or as a question mark icon when the binding is unknown, and
 * covers it with a pulsing dot while recording is on. A click on the enabled button first runs the
 * pressed callbacks and then flips the recording state; no input is read here, and
 * set_binding_text only changes what is drawn. The animation lives on Update events that queue the
 * next one themselves while the button records or has its focus style, so set_recording and the
 * Focus event are what start it again after a pause.
 */
#include <kravelui/elements/ui_binding_button.h>

#include <kravelui/elements/ui_button.h>

#include <osemu/time.h>

#include <cmath>

namespace kravelui {

using theme::color;

BindingButton::BindingButton(ResourceId id, Element* parent, const std::string& text)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable),
              "button", false),
      binding_text(text) {
    const float bw = theme::border_width;
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1.0f);
    set_flex_shrink(1.0f);
    set_flex_basis(100.0f, Unit::Percent);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(100.0f, Unit::Percent);
    set_height(56.0f - 2.0f * bw, Unit::Dp);
    set_padding(8.0f, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(theme::border_radius_sm, Unit::Dp);
    set_border_color(color::Transparent);
    set_background_color(color::Transparent);

    set_border_color(color::ElevatedSoft);
    set_background_color(color::ElevatedSoft);
    set_color(color::TextDim);
    set_cursor(Cursor::Pointer);

    focus_style.set_border_color(color::ElevatedBorderHard);
    focus_style.set_background_color(color::Elevated);
    focus_style.set_color(color::TextActive);
    hover_style.set_border_color(color::ElevatedBorder);
    hover_style.set_background_color(color::Elevated);
    hover_style.set_color(color::Text);
    disabled_style.set_color(color::TextDim);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // The styles are members handed over by address, which lets the Update step edit focus_style
    // later and have apply_styles show the change.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, {"hover", "disabled"});

    ContextId context = get_current_context();
    glyph_label = context.create_element(this, 0, "div", true);
    // The child's top left corner is put at the middle of the button and then moved back by half
    // the child's own size, which centres it whatever its width. Being absolute, glyph and icon
    // share one spot and neither shifts the other.
    glyph_label->set_position(Position::Absolute);
    glyph_label->set_top(50.0f, Unit::Percent);
    glyph_label->set_left(50.0f, Unit::Percent);
    glyph_label->set_translate_2D(-50.0f, -50.0f, Unit::Percent);
    glyph_label->set_font_family("promptfont");
    glyph_label->set_font_size(theme::key_cap_size, Unit::Dp);
    glyph_label->set_font_style(FontStyle::Normal);
    glyph_label->set_font_weight(400);
    glyph_label->set_line_height(theme::key_cap_size, Unit::Dp);
    glyph_label->set_opacity(1.0f);

    question_icon = context.create_element<Svg>(this, std::string_view("icons/Question.svg"));
    question_icon->set_position(Position::Absolute);
    question_icon->set_width(32.0f, Unit::Dp);
    question_icon->set_height(32.0f, Unit::Dp);
    question_icon->set_top(50.0f, Unit::Percent);
    question_icon->set_left(50.0f, Unit::Percent);
    question_icon->set_translate_2D(-50.0f, -50.0f, Unit::Percent);

    // Writes to both glyph_label and question_icon, so it cannot run before the two exist.
    set_binding_text(binding_text);

    recording_overlay = context.create_element(this, 0, "div", false);
    recording_dot = context.create_element(recording_overlay, 0, "div", false);
    recording_ring = context.create_element(recording_overlay, 0, "div", false);
    recording_ring_icon = context.create_element<Svg>(recording_ring, std::string_view("icons/RecordBorder.svg"));
    recording_overlay->set_display(Display::Flex);
    recording_overlay->set_position(Position::Absolute);
    recording_overlay->set_inset(0.0f, Unit::Dp);
    recording_overlay->set_align_items(AlignItems::Center);
    recording_overlay->set_justify_content(JustifyContent::Center);
    recording_overlay->set_opacity(0.0f);
    // A radius of 12 on a 24 dp box makes a circle. The ring is 36 dp wide, which leaves 6 dp on
    // each side of the unscaled dot, and it keeps its size because only the dot is scaled.
    recording_dot->set_width(24.0f, Unit::Dp);
    recording_dot->set_height(24.0f, Unit::Dp);
    recording_dot->set_border_radius(12.0f, Unit::Dp);
    recording_dot->set_background_color(color::Danger);
    recording_ring->set_position(Position::Absolute);
    recording_ring->set_top(50.0f, Unit::Percent);
    recording_ring->set_left(50.0f, Unit::Percent);
    recording_ring->set_width(36.0f, Unit::Dp);
    recording_ring->set_height(36.0f, Unit::Dp);
    recording_ring->set_translate_2D(-50.0f, -50.0f, Unit::Percent);
    recording_ring_icon->set_width(36.0f, Unit::Dp);
    recording_ring_icon->set_height(36.0f, Unit::Dp);
    recording_ring_icon->set_image_color(color::Danger);
}

BindingButton::~BindingButton() = default;

// Exactly one of glyph and icon is displayed afterwards. The comparison is exact, so "unknown" in
// lower case would be drawn as glyph text.
void BindingButton::set_binding_text(const std::string& text) {
    binding_text = text;
    if (text == "UNKNOWN") {
        glyph_label->set_text("");
        glyph_label->set_display(Display::None);
        question_icon->set_display(Display::Block);
    } else {
        glyph_label->set_text(text);
        glyph_label->set_display(Display::Block);
        question_icon->set_display(Display::None);
    }
}

// Works with opacity and leaves display alone, so the choice set_binding_text made between glyph
// and icon survives, and a text set during recording shows once recording ends. Turning it off
// needs no update, since the next one finds recording false and drops the dot's animation.
void BindingButton::set_recording(bool on) {
    recording = on;
    glyph_label->set_opacity(on ? 0.0f : 1.0f);
    question_icon->set_opacity(on ? 0.0f : 1.0f);
    recording_overlay->set_opacity(on ? 1.0f : 0.0f);
    if (on) queue_update();
}

void BindingButton::add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }

// A sine wave with a period of 1500 ms around 0.85, swinging 0.075 either way. An ms of 0 gives
// 0.85, 375 gives 0.925 and 1125 gives 0.775, so the dot stays a little below its full size.
float BindingButton::dot_scale(uint64_t ms) {
    return float(std::sin(2.0 * 3.14159 * double(ms) / 1500.0) * 0.15 * 0.5 - 0.15 + 1.0);
}

void BindingButton::process_event(const Event& e) {
    // A slot scrolled out of its list's view starts nothing: the user cannot see it record.
    if (ButtonStates::handle(*this, e) && is_shown_in_clipping_ancestors()) {
        // The flag is read again after the callbacks, so a callback that calls set_recording
        // itself has its change flipped by the next line.
        for (auto& callback : pressed_callbacks) callback();
        set_recording(!recording);
    }
    switch (e.type) {
    case EventType::Focus:
        // Only gaining the focus starts the pulse. Once it is lost, the next Update finds the
        // focus style off and lets the chain end unless recording keeps it going.
        if (std::get<EventFocus>(e.variant).active) queue_update();
        break;
    case EventType::Update: {
        bool again = false;
        if (recording) {
            again = true;
            // The division brings the clock down to milliseconds, the unit dot_scale expects.
            // Taking the phase from the clock and not from a count of updates keeps the speed the
            // same at any frame rate.
            const float s = dot_scale(uint64_t(osemu::time_since_start() / 1000000));
            recording_dot->set_scale_2D(s, s);
        }
        if (is_style_enabled("focus")) {
            const Color pulse = get_pulse_color(750);
            focus_style.set_color(pulse);
            focus_style.set_border_color(pulse);
            apply_styles();
            again = true;
        }
        // One request serves both animations, so a focused button that is recording still queues a
        // single Update per pass.
        if (again) queue_update();
        break;
    }
    default: break;
    }
}

} // namespace kravelui
