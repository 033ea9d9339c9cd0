/*
 * Provides the pieces of the mod list: the visible row, the focusable and draggable button around
 * it, and the spacers between rows that open up to show where a dragged mod will land. The button
 * turns input events into callbacks carrying its index and passes the look on to its view. The
 * focus pulse and the spacer growth both animate by handling an Update event, changing a style and
 * queueing the next update until there is nothing left to do.
 */
#include <kravelui/menus/ui_mod_entries.h>

#include <osemu/time.h>

#include <algorithm>
#include <cmath>

namespace kravelui {

using theme::color;

ModEntryView::ModEntryView(ResourceId id, Element* parent)
    : Element(id, parent, event_bit(EventType::Update), "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100.0f, Unit::Percent);
    set_height_auto();
    set_padding(4.0f, Unit::Dp);
    set_border_left_width(2.0f, Unit::Dp);
    set_border_color(color::WhiteA5);
    set_background_color(color::WhiteA5);
    set_cursor(Cursor::Pointer);
    set_color(color::Text);

    ContextId ui = get_current_context();
    thumbnail_image = ui.create_element<Image>(this, std::string_view(""));
    thumbnail_image->set_width(120.0f, Unit::Dp);
    thumbnail_image->set_height(120.0f, Unit::Dp);
    // The minimum size stops the flex row from squeezing the picture when the text beside it is
    // wide.
    thumbnail_image->set_min_width(120.0f, Unit::Dp);
    thumbnail_image->set_min_height(120.0f, Unit::Dp);
    thumbnail_image->set_background_color(color::BGOverlay);

    body_container = ui.create_element(this, 0, "div", false);
    body_container->set_width_auto();
    body_container->set_margin_left(16.0f, Unit::Dp);
    body_container->set_padding_top(8.0f, Unit::Dp);
    body_container->set_padding_bottom(8.0f, Unit::Dp);
    // Clips a long description so that the text does not make the row much taller than its
    // picture.
    body_container->set_max_height(120.0f, Unit::Dp);
    body_container->set_overflow_y(Overflow::Hidden);

    name_label = ui.create_element<Label>(body_container, LabelStyle::Large);
    description_label = ui.create_element<Label>(body_container, LabelStyle::Normal);
    description_label->set_margin_top(4.0f, Unit::Dp);
    description_label->set_color(color::TextDim);

    checked_style.set_border_color(color::BorderSolid);
    checked_style.set_color(color::White);
    checked_style.set_background_color(color::WhiteA20);
    hover_style.set_border_color(color::BorderHard);
    checked_hover_style.set_border_color(color::Text);
    focus_style.set_border_color(color::SecondaryA80);
    // The styles are registered by address, so they have to remain members; process_event later
    // changes focus_style in place and reapplies it.
    add_style(&checked_style, "checked");
    add_style(&hover_style, "hover");
    add_style(&checked_hover_style, {"checked", "hover"});
    add_style(&focus_style, "focus");
}

ModEntryView::~ModEntryView() = default;

void ModEntryView::process_event(const Event& event) {
    // Ends the pulse: once the focus style is off, no further update is queued. While it is on,
    // each update recolours the row and asks for the next one.
    if (event.type != EventType::Update || !is_style_enabled("focus")) return;
    focus_style.set_color(get_pulse_color(750));
    apply_styles();
    queue_update();
}

void ModEntryView::set_mod_details(const kravel::mods::ModDetails& details) {
    name_label->set_text(details.display_name);
    description_label->set_text(details.short_description);
}

void ModEntryView::set_mod_thumbnail(const std::string& source) { thumbnail_image->set_src(source); }
void ModEntryView::set_mod_enabled(bool enabled) { set_opacity(enabled ? 1.0f : 0.5f); }
void ModEntryView::set_selected(bool selected) { set_style_enabled("checked", selected); }
void ModEntryView::set_focus(bool focus) { set_style_enabled("focus", focus); }

ModEntryButton::ModEntryButton(ResourceId id, Element* parent, uint32_t index)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Drag),
              "div", false),
      mod_index(index) {
    set_drag(Drag::Drag);
    enable_focus();
    view = get_current_context().create_element<ModEntryView>(this);
}

ModEntryButton::~ModEntryButton() = default;

void ModEntryButton::set_selected_callback(std::function<void(uint32_t)> callback) { selected_callback = std::move(callback); }
void ModEntryButton::set_drag_callback(std::function<void(uint32_t, EventDrag)> callback) { drag_callback = std::move(callback); }

void ModEntryButton::set_selected(bool selected) {
    view->set_selected(selected);
    // Makes the selected row the one that gets focus when navigation enters the list.
    set_as_primary_focus(selected);
}

void ModEntryButton::set_focus(bool focus) {
    view->set_focus(focus);
    // Starts the pulse in the view when focus arrives. When focus leaves, this update finds the
    // style off and the pulse stops.
    view->queue_update();
    if (focus) scroll_into_view_with_margin();
}

void ModEntryButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus:
        // Selection follows focus, so moving through the list with keys or a controller also
        // changes the details panel.
        if (selected_callback) selected_callback(mod_index);
        set_focus(std::get<EventFocus>(event.variant).active);
        break;
    case EventType::Hover:
        view->set_style_enabled("hover", std::get<EventHover>(event.variant).active);
        break;
    case EventType::Drag:
        if (drag_callback) drag_callback(mod_index, std::get<EventDrag>(event.variant));
        break;
    default:
        break;
    }
}

ModEntrySpacer::ModEntrySpacer(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    // The border is there from the start, only transparent, so highlighting the spacer later
    // changes colours without moving the rows.
    set_border_width(theme::border_width, Unit::Dp);
    set_border_color(color::Transparent);
}

ModEntrySpacer::~ModEntrySpacer() = default;

void ModEntrySpacer::set_target_height(float h, bool animate) {
    target_height = h;
    if (!animate) {
        height = h;
        set_height(height, Unit::Dp);
        return;
    }
    // Restarts the clock, otherwise the first step would cover all the time since the last
    // animation and jump straight to the target.
    last_update_time = uint64_t(osemu::time_since_start());
    settle();
}

void ModEntrySpacer::settle() {
    // Snaps to the exact target once within 0.01 and stops queueing updates; otherwise asks for
    // one more step.
    if (std::fabs(target_height - height) < 0.01f) {
        height = target_height;
        set_height(height, Unit::Dp);
    } else {
        queue_update();
    }
}

void ModEntrySpacer::set_highlighted(bool on) {
    highlighted = on;
    if (on) {
        set_border_color(color::PrimaryL);
        set_background_color(color::PrimaryL, 63);
    } else {
        set_border_color(color::Transparent);
        set_background_color(color::Transparent);
    }
}

void ModEntrySpacer::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    const uint64_t now = uint64_t(osemu::time_since_start());
    // The clock counts nanoseconds, so 16,000,000 of them give 0.016 seconds. The comparison keeps
    // the unsigned subtraction from wrapping if the clock has not moved forward.
    const double dt = now > last_update_time ? double(now - last_update_time) / 1e9 : 0.0;
    last_update_time = now;
    const float step = float(speed * dt);
    // Limits the step so it cannot pass the target. With target 0 and step 10, height 128 becomes
    // 118, while height 4 moves by -4 and lands on 0.
    if (height > target_height) height += std::max(target_height - height, -step);
    else height += std::min(target_height - height, step);
    set_height(height, Unit::Dp);
    settle();
}

} // namespace kravelui
