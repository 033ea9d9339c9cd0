/*
 * Builds one line of the mappings list, with the input's name, two binding buttons and an icon
 * button, and the wrapper that groups such lines under a heading. The row changes no bindings
 * itself: presses go out through the callbacks given to the constructor, and the results come back
 * through update_bindings(). Focus and hover events set the row's highlight and tell the owner
 * which input to describe.
 */
#include <kravelui/menus/ui_game_input_row.h>

namespace kravelui {

using theme::color;

// An invisible box that reaches past its parent by the margin on all four sides, so scrolling it
// into view also reveals some space around the row. A margin of 10 around a 64dp row would give a
// height of 84dp. It takes no pointer events, so the buttons beneath stay clickable.
ScrollBuffer::ScrollBuffer(ResourceId id, Element* parent, float margin) : Element(id, parent, 0, "div", false) {
    set_position(Position::Absolute);
    set_top(-margin, Unit::Dp);
    set_right(-margin, Unit::Dp);
    set_bottom(-margin, Unit::Dp);
    set_left(-margin, Unit::Dp);
    set_pointer_events(PointerEvents::None);
}

// The context is only read during construction. on_focus is kept as a member, while on_bind and
// on_clear live on as copies inside the button callbacks.
GameInputRow::GameInputRow(ResourceId id, Element* parent, const GameInputContext& context,
                           std::function<void()> on_focus_, std::function<void(kravelinput::GameInput, int)> on_bind,
                           std::function<void(kravelinput::GameInput, bool)> on_clear)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Hover), "div", false),
      input(context.input), on_focus(std::move(on_focus_)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100.0f, Unit::Percent);
    set_height(64.0f, Unit::Dp);
    set_padding_top(4.0f, Unit::Dp);
    set_padding_right(16.0f, Unit::Dp);
    set_padding_bottom(4.0f, Unit::Dp);
    set_padding_left(20.0f, Unit::Dp);
    set_border_radius(theme::border_radius_sm, Unit::Dp);
    set_background_color(color::Transparent);
    active_style.set_background_color(color::ElevatedSoft);
    add_style(&active_style, "cont_opt_active");
    debug_name = "GameInputRow (" + context.name + ")";

    ContextId ui = get_current_context();
    Label* label = ui.create_element<Label>(this, std::string_view(context.name), theme::Typography(4));
    label->set_flex_grow(2.0f);
    label->set_flex_shrink(1.0f);
    // Far more than the row can hold, on purpose for the ratio: both parts shrink in proportion to
    // their bases of 300% and 400%, so 700dp of free space would split into about 300 for the name
    // and 400 for the slots.
    label->set_flex_basis(300.0f, Unit::Percent);
    label->set_height_auto();

    Element* slots = ui.create_element(this, 0, "div", false);
    slots->set_display(Display::Flex);
    slots->set_position(Position::Relative);
    slots->set_flex_grow(2.0f);
    slots->set_flex_shrink(1.0f);
    slots->set_flex_basis(400.0f, Unit::Percent);
    slots->set_flex_direction(FlexDirection::Row);
    slots->set_align_items(AlignItems::Center);
    slots->set_justify_content(JustifyContent::SpaceBetween);
    slots->set_width(100.0f, Unit::Percent);
    slots->set_height(56.0f, Unit::Dp);
    slots->set_padding_right(12.0f, Unit::Dp);
    slots->set_padding_left(4.0f, Unit::Dp);
    slots->set_gap(4.0f, Unit::Dp);

    const kravelinput::GameInput row_input = input;
    for (int slot = 0; slot < 2; ++slot) {
        BindingButton* b = ui.create_element<BindingButton>(slots, std::string());
        b->add_pressed_callback([on_bind, row_input, slot] {
            // Calling an empty std::function throws, so a row made without a callback just ignores
            // the press.
            if (on_bind) on_bind(row_input, slot);
        });
        b->debug_name = "BindingButton (" + context.name + " Binding " + std::to_string(slot) + ")";
        binding_buttons.push_back(b);
    }
    binding_buttons[0]->set_as_primary_focus(true);

    // An input that must not be cleared gets the reset icon, and the same flag is handed to
    // on_clear so that the owner knows which of the two was asked for.
    const bool reset = !context.clearable;
    icon_button = ui.create_element<IconButton>(this, std::string(reset ? "icons/Reset.svg" : "icons/Trash.svg"),
                                                reset ? ButtonStyle::Warning : ButtonStyle::Danger, 56);
    icon_button->add_pressed_callback([on_clear, row_input, reset] {
        if (on_clear) on_clear(row_input, reset);
    });

    // One entry per binding button. update_bindings() checks its index against the buttons only,
    // so the two lists must have the same length.
    shown_bindings.assign(2, kravelinput::InputField{});
    scroll_buffer = ui.create_element<ScrollBuffer>(this, focus_scroll_margin_dp);
    // The slots and the icon take the focus, the row shows it.
    listen_for_descendant_focus();
}

GameInputRow::~GameInputRow() = default;

void GameInputRow::process_event(const Event& event) {
    // Also arrives for focus on the buttons inside the row. Losing the focus removes the highlight
    // but calls nothing, so the last description stays visible.
    if (event.type == EventType::Focus) {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("cont_opt_active", active);
        if (active && on_focus) on_focus();
        // Focus that a press on the row gave stays where the pointer is: scrolling under a
        // held button would move the row away before the button is let go.
        if (!rml_element->IsPseudoClassSet("active")) scroll_buffer->scroll_into_view(false);
    } else if (event.type == EventType::Hover) {
        const bool active = std::get<EventHover>(event.variant).active;
        set_style_enabled("cont_opt_active", active);
        if (active && on_focus) on_focus();
    }
}

// Leftover entries on either side are ignored. Recording is switched off even where the binding is
// unchanged, since a scan can end with the same binding or none; the text is rewritten only on a
// difference.
void GameInputRow::update_bindings(const std::vector<kravelinput::InputField>& bindings) {
    for (size_t i = 0; i < bindings.size() && i < binding_buttons.size(); ++i) {
        binding_buttons[i]->set_recording(false);
        if (!(bindings[i] == shown_bindings[i])) {
            binding_buttons[i]->set_binding_text(bindings[i].to_string());
            shown_bindings[i] = bindings[i];
        }
    }
}

void GameInputRow::focus_first_binding() {
    if (!binding_buttons.empty()) binding_buttons[0]->focus();
}

// An empty title gives a group without a heading. is_menu_group is what refresh_bindings() looks
// at to hide the group while a keyboard is edited.
GameInputRowsWrapper::GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& title, bool menu_group)
    : Element(id, parent, 0, "div", false), is_menu_group(menu_group) {
    set_display(Display::Block);
    if (!title.empty()) {
        Label* heading = get_current_context().create_element<Label>(this, std::string_view(title), theme::Typography(5));
        heading->set_margin_top(24.0f, Unit::Dp);
        heading->set_margin_left(20.0f, Unit::Dp);
        heading->set_margin_bottom(8.0f, Unit::Dp);
        heading->set_color(color::PrimaryL);
    }
}

} // namespace kravelui
