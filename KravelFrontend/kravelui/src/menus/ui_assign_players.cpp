/*
 * Shows the window in which players claim their places, in a UI context of its own, and drives it
 * by polling kravelinput. create_assign_players_context has to run first: it makes the context and
 * the modal, whose constructor stores itself in modal_instance, and until then the open and close
 * functions do nothing. Opening rebuilds the cards, sets the buttons and queues an Update; each
 * Update handled while the modal is open refreshes cards, buttons and focus and queues the next.
 * The buttons and the Back action only call into kravelinput or move focus, so they do not close
 * the modal themselves.
 */
#include <kravelui/menus/ui_assign_players.h>

#include <kravelui/core/ui_state.h>

#include <kravelinput/players.h>

namespace kravelui {

using theme::color;

namespace {
// Handle of the context that holds the modal. It must be the open context whenever the modal's
// elements are created or changed from outside an event, which is why open() and close() switch to
// it and back.
ContextId assign_context;
// Not an owner: the constructor sets it and the destructor clears it. Null means that no modal
// exists, and the free functions below test for that.
AssignPlayersModal* modal_instance = nullptr;
} // namespace

// Needs an open context, since the child elements are made through get_current_context(). Only
// MenuAction is subscribed to here; Update events are requested one at a time with queue_update().
AssignPlayersModal::AssignPlayersModal(ResourceId id, Document* parent)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false) {
    modal_instance = this;
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(color::Transparent);
    // The later call wins over the Flex set above, so the modal starts hidden until open() gives
    // it a display value.
    set_display(Display::None);
    set_as_navigation_container(NavigationType::Spatial);
    debug_name = "AssignPlayersModal";

    ContextId ui = get_current_context();
    Element* backdrop = ui.create_element(this, 0, "div", false);
    // The page behind is covered, as under the other modals, not just tinted.
    backdrop->set_background_color(color::ModalOverlay);
    // Absolute with a zero inset stretches the backdrop over the whole modal. It is created before
    // the centring layer, so the window is painted on top of it.
    backdrop->set_position(Position::Absolute);
    backdrop->set_inset(0.0f);

    Element* centring = ui.create_element(this, 0, "div", false);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0.0f);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    Element* window = ui.create_element(centring, 0, "div", false);
    window->set_display(Display::Flex);
    window->set_position(Position::Relative);
    window->set_flex_grow(1.0f);
    window->set_flex_shrink(1.0f);
    window->set_flex_basis(100.0f, Unit::Percent);
    window->set_flex_direction(FlexDirection::Column);
    window->set_width(100.0f, Unit::Percent);
    window->set_gap(20.0f, Unit::Dp);
    // The window takes the full width up to 700dp, and the auto margins centre it once that limit
    // is reached.
    window->set_max_width(700.0f, Unit::Dp);
    window->set_height_auto();
    window->set_margin_auto();
    window->set_border_width(theme::border_width, Unit::Dp);
    window->set_border_radius(theme::border_radius_lg, Unit::Dp);
    window->set_border_color(color::Border);
    window->set_background_color(color::ModalOverlay);

    // An invisible button of zero size with no pressed callback. It holds the focus while players
    // are still joining, so an accept press in that time lands on something that does nothing.
    focus_sink = ui.create_element(window, 0, "button", false);
    focus_sink->set_position(Position::Absolute);
    focus_sink->set_width(0.0f);
    focus_sink->set_height(0.0f);
    focus_sink->set_opacity(0.0f);
    focus_sink->enable_focus();

    Element* header = ui.create_element(window, 0, "div", false);
    header->set_display(Display::Block);
    header->set_width(100.0f, Unit::Percent);
    header->set_height_auto();
    header->set_padding_top(16.0f, Unit::Dp);
    header->set_padding_left(20.0f, Unit::Dp);
    header->set_padding_right(20.0f, Unit::Dp);
    ui.create_element<Label>(header, std::string_view("Assign Players"), LabelStyle::Large);

    card_container = ui.create_element(window, 0, "div", false);
    card_container->set_width(100.0f, Unit::Percent);
    card_container->set_padding_left(20.0f, Unit::Dp);
    card_container->set_padding_right(20.0f, Unit::Dp);
    card_container->set_padding_top(0.0f, Unit::Dp);
    card_container->set_padding_bottom(0.0f, Unit::Dp);

    Element* footer = ui.create_element(window, 0, "div", false);
    footer->set_display(Display::Flex);
    footer->set_position(Position::Relative);
    footer->set_flex_direction(FlexDirection::Row);
    footer->set_as_navigation_container(NavigationType::HorizontalList);
    footer->set_align_items(AlignItems::Center);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_width(100.0f, Unit::Percent);
    footer->set_height_auto();
    footer->set_padding_top(0.0f, Unit::Dp);
    footer->set_padding_bottom(20.0f, Unit::Dp);
    footer->set_padding_left(20.0f, Unit::Dp);
    footer->set_padding_right(20.0f, Unit::Dp);

    Element* left = ui.create_element<Container>(footer, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    left->set_align_items(AlignItems::Center);
    left->set_width_auto();
    left->set_height_auto();
    left->set_flex_basis_auto();
    left->set_gap(12.0f, Unit::Dp);
    keep_button = ui.create_element<Button>(left, std::string("Keep players"), ButtonStyle::Tertiary, 72);
    keep_button->debug_name = "KeepPlayersButton";
    keep_button->add_pressed_callback([] { kravelinput::keep_player_assignment(); });
    // All three buttons start disabled. refresh_buttons() enables Keep when the present assignment
    // is complete, and process_event() enables Confirm and Retry once enough players have joined.
    keep_button->set_enabled(false);

    Element* right = ui.create_element<Container>(footer, FlexDirection::Row, JustifyContent::FlexEnd, 0u);
    retry_button = ui.create_element<Button>(right, std::string("Retry"), ButtonStyle::Warning, 72);
    retry_button->debug_name = "RetryPlayerAssignmentButton";
    retry_button->set_enabled(false);
    retry_button->add_pressed_callback([this] {
        // The sink may have been disabled by set_focus_sink_active(false), so it is enabled before
        // it is focused. Focus moves first because refresh_buttons() below disables Retry, the
        // button just pressed.
        focus_sink->set_enabled(true);
        focus_sink->set_focusable(true);
        focus_sink->focus();
        kravelinput::start_player_assignment();
        refresh_buttons();
    });
    confirm_button = ui.create_element<Button>(right, std::string("Confirm"), ButtonStyle::Primary, 72);
    confirm_button->debug_name = "ConfirmPlayerAssignmentButton";
    confirm_button->set_enabled(false);
    confirm_button->add_pressed_callback([] { kravelinput::confirm_player_assignment(); });
    right->set_align_items(AlignItems::Center);
    right->set_width_auto();
    right->set_height_auto();
    right->set_flex_basis_auto();
    right->set_gap(12.0f, Unit::Dp);
}

AssignPlayersModal::~AssignPlayersModal() {
    // The comparison keeps the pointer intact if another modal has registered itself since.
    if (modal_instance == this) modal_instance = nullptr;
}

// Lays the cards out in rows of four. The old cards leave with clear_children(), so player_cards
// is emptied along with them and keeps no pointers to removed elements. With 6 players, rows start
// at i = 0 and i = 4, and the second row gets two fillers.
void AssignPlayersModal::rebuild_player_cards() {
    card_container->clear_children();
    player_cards.clear();
    const uint64_t n = kravelinput::get_player_count();
    const float bw = theme::border_width;
    // 13 players are the first to need a fourth row (i = 12 starts it), and from there the list
    // scrolls inside 528dp between two border lines. Both branches set the same properties because
    // the container is reused: a drop from 13 players to 12 has to undo the borders and padding.
    if (n >= 13) {
        card_container->set_overflow_y(Overflow::Auto);
        card_container->set_max_height(528.0f, Unit::Dp);
        card_container->set_padding_top(20.0f, Unit::Dp);
        card_container->set_padding_bottom(20.0f, Unit::Dp);
        card_container->set_border_top_width(bw, Unit::Dp);
        card_container->set_border_bottom_width(bw, Unit::Dp);
        card_container->set_border_color(color::Border);
    } else {
        card_container->set_max_height(1080.0f, Unit::Dp);
        card_container->set_overflow_y(Overflow::Auto);
        card_container->set_padding_top(0.0f, Unit::Dp);
        card_container->set_padding_bottom(0.0f, Unit::Dp);
        card_container->set_border_top_width(0.0f, Unit::Dp);
        card_container->set_border_bottom_width(0.0f, Unit::Dp);
        card_container->set_border_color(color::Transparent);
    }
    ContextId ui = get_current_context();
    Element* row = nullptr;
    for (uint64_t i = 0; i < n; ++i) {
        // True for i = 0, so row is set before the first card is created in it.
        if (i % 4 == 0) {
            row = ui.create_element(card_container, 0, "div", false);
            row->set_display(Display::Flex);
            row->set_flex_direction(FlexDirection::Row);
            row->set_justify_content(JustifyContent::SpaceBetween);
            row->set_align_items(AlignItems::Center);
            row->set_width(100.0f, Unit::Percent);
            row->set_gap(12.0f, Unit::Dp);
            row->set_as_navigation_container(NavigationType::HorizontalList);
            row->debug_name = "PlayerCardRowWrapper" + std::to_string(i / 4);
        }
        PlayerCard* card = ui.create_element<PlayerCard>(row, int(i), true);
        if (n >= 13) {
            // The negative margin takes back the 20dp that the top padding adds, so the card's box
            // grows upwards while its content stays in place.
            card->set_margin_top(-20.0f, Unit::Dp);
            card->set_padding_top(20.0f, Unit::Dp);
            card->set_padding_bottom(20.0f, Unit::Dp);
        } else if (i + 4 < n) {
            // Only cards with another card below them get the gap: with 6 players these are 0 and
            // 1. Writing the test as i + 4 < n avoids n - 4, which would wrap around for fewer
            // than four players.
            card->set_padding_bottom(20.0f, Unit::Dp);
        }
        player_cards.push_back(card);
    }
    // SpaceBetween would push the cards of a short last row apart, so 128dp fillers take the empty
    // places and keep the columns aligned. A single row of up to four players gets none.
    if (n > 4 && n % 4 != 0) {
        for (uint64_t k = 0; k < 4 - n % 4; ++k) {
            Element* filler = ui.create_element(row, 0, "div", false);
            filler->set_width(128.0f, Unit::Dp);
        }
    }
}

// Switches between the layout for a running assignment (Retry and Confirm) and the one for a
// settled assignment (Keep and Reassign). The state shown is remembered in buttons_show_active,
// which lets process_event() notice when the assignment ends.
void AssignPlayersModal::refresh_buttons() {
    buttons_show_active = kravelinput::is_player_assignment_active();
    if (buttons_show_active) {
        keep_button->set_display(Display::None);
        keep_button->set_enabled(false);
        // Only disabled for now: process_event() enables it again as soon as enough players have
        // joined.
        retry_button->set_enabled(false);
        retry_button->set_text("Retry");
        confirm_button->set_display(Display::Flex);
    } else {
        keep_button->set_display(Display::Flex);
        retry_button->set_enabled(true);
        retry_button->set_text("Reassign");
        const bool keep = kravelinput::are_all_players_assigned();
        // Keep is offered only if every player has an assignment; otherwise the focus goes to
        // Reassign. Focus is moved before Confirm is hidden, since Confirm may be holding it.
        keep_button->set_enabled(keep);
        if (keep) keep_button->focus();
        else retry_button->focus();
        confirm_button->set_display(Display::None);
    }
}

// Called on each Update, so both directions can be repeated without harm to the state. Activating
// takes the focus back each time, even if it has moved to another element in between.
void AssignPlayersModal::set_focus_sink_active(bool active) {
    if (active) {
        if (!focus_sink->is_enabled()) {
            focus_sink->set_enabled(true);
            focus_sink->set_focusable(true);
        }
        focus_sink->focus();
    } else if (focus_sink->is_enabled() && get_current_context().get_focused_element() != focus_sink) {
        // Reached only after the focus has gone elsewhere. While the sink still has it, the call
        // changes nothing and a later Update tries again, so the focused element is not disabled.
        focus_sink->set_enabled(false);
        focus_sink->set_focusable(false);
    }
}

void AssignPlayersModal::process_event(const Event& event) {
    // Ends the chain of updates after close(): returning here skips the queue_update() call that
    // would ask for the next one.
    if (!is_open) return;
    if (event.type == EventType::Update) {
        const uint64_t count = kravelinput::get_player_count();
        // There is one card per player index, so a new count needs a new set of cards. With the
        // count unchanged the cards are kept and only refreshed.
        if (player_cards.empty() || player_cards.size() != count) rebuild_player_cards();
        for (PlayerCard* card : player_cards) card->refresh();
        // An assignment that ended without a close (Escape stops it) leaves the committed
        // players: the buttons offer what applies to them, and Confirm goes away with the
        // players it would have committed.
        if (buttons_show_active && !kravelinput::is_player_assignment_active()) refresh_buttons();
        if (kravelinput::is_player_assignment_active()) {
            // Read afresh each time, so if the number of joined players falls below what is
            // needed, Confirm and Retry are disabled again and the sink takes the focus back.
            const bool complete = kravelinput::has_enough_players_assigned();
            set_focus_sink_active(!complete);
            confirm_button->set_enabled(complete);
            retry_button->set_enabled(complete);
        } else {
            set_focus_sink_active(false);
        }
        queue_update();
    } else if (event.type == EventType::MenuAction) {
        if (kravelinput::is_waiting_for_players()) return;
        if (std::get<EventMenuAction>(event.variant).action != MenuAction::Back) return;
        // Back takes two presses: the first moves the focus to Keep players, and the next, with
        // the focus already there, does what pressing that button does.
        if (get_current_context().get_focused_element() != keep_button) keep_button->focus();
        else kravelinput::keep_player_assignment();
    }
}

// Works from inside another context's event: that context is closed, this one is opened for the
// changes, and the earlier one is reopened at the end. A slot_id of 0xFFFFFFFF is taken to mean
// that none was open.
void AssignPlayersModal::open() {
    ContextId previous = try_close_current_context();
    if (!is_context_shown(assign_context)) show_context(assign_context);
    assign_context.open();
    // Has to be set by the time the queued Update arrives, because process_event() drops events
    // while it is false.
    is_open = true;
    set_display(Display::Block);
    rebuild_player_cards();
    refresh_buttons();
    queue_update();
    assign_context.close();
    if (previous.slot_id != 0xFFFFFFFFu) previous.open();
}

// If the context is not shown, this only clears is_open. Otherwise the modal is hidden within its
// own context, and the caller's context is restored before this one is hidden.
void AssignPlayersModal::close() {
    if (is_context_shown(assign_context)) {
        ContextId previous = try_close_current_context();
        assign_context.open();
        set_display(Display::None);
        assign_context.close();
        if (previous.slot_id != 0xFFFFFFFFu) previous.open();
        hide_context(assign_context);
    }
    is_open = false;
}

void create_assign_players_context() {
    assign_context = create_context();
    assign_context.open();
    // The returned pointer can be dropped because the constructor has already stored it in
    // modal_instance.
    assign_context.create_element<AssignPlayersModal>(&assign_context.get_root_element());
    assign_context.close();
}

ContextId get_assign_players_context() { return assign_context; }
AssignPlayersModal* get_assign_players_modal() { return modal_instance; }

void open_assign_players_modal() {
    if (modal_instance) modal_instance->open();
}

void close_assign_players_modal() {
    if (modal_instance) modal_instance->close();
}

} // namespace kravelui
