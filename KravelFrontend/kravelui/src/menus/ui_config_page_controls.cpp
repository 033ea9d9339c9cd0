/*
 * Shows the controls settings: in multiplayer a grid of player cards that leads to one player's
 * mappings, in single player the mappings at once. State changes that need another view set flags
 * and call update(), which only raises a counter; process_event() compares it with the last
 * rendered count and then redraws header, body and footer. Binding changes take a shorter way
 * through refresh_bindings(), which rewrites the existing rows. The fields profile, player and
 * show_mappings tie the parts together and must be set before a render reads them.
 */
#include <kravelui/menus/ui_config_page_controls.h>

#include <kravelui/elements/ui_modal.h>
#include <kravelui/menus/config_modal.h>
#include <kravelui/menus/ui_assign_players.h>

#include <kravelinput/devices.h>
#include <kravelinput/names.h>
#include <kravelinput/players.h>
#include <kravelinput/profiles.h>

#include <stdexcept>

namespace kravelui {

using kravelinput::GameInput;
using kravelinput::InputDevice;

// The page that queue_controls_page_update() reaches, or null when there is none. The constructor
// stores the page and the destructor withdraws it.
std::atomic<ConfigPageControls*> active_controls_page{nullptr};

namespace {

// The settings modal's prompt footer, rebuilt in its own context.
void refresh_settings_prompts() {
    // A std::runtime_error from the lookup is taken to mean that there is no modal to refresh, and
    // the call ends before any context has been touched.
    TabbedModal* modal = nullptr;
    try {
        modal = config::get_config_modal();
    } catch (const std::runtime_error&) {
        return;
    }
    // The modal lives in a different context from the caller's, so the current one is closed for
    // the refresh and reopened afterwards. A default ContextId marks the case where none was open.
    ContextId previous = try_close_current_context();
    modal->context.open();
    modal->refresh_prompts();
    modal->context.close();
    if (previous.slot_id != ContextId{}.slot_id) previous.open();
}

void (*prompts_refresh)() = refresh_settings_prompts;

} // namespace

void ConfigPageControls::set_prompts_refresh(void (*refresh)()) {
    // Null restores the default, so the pointer can be called without a check.
    prompts_refresh = refresh ? refresh : refresh_settings_prompts;
}

// The mode and the player count are read once here, and later renders use the stored values.
// Single player counts as one player and starts on the mappings; multiplayer starts on the cards.
ConfigPageControls::ConfigPageControls(ResourceId id, Element* parent) : ConfigPage(id, parent, 0) {
    active_controls_page.store(this);
    multiplayer = !kravelinput::is_single_player_mode();
    player_count = multiplayer ? kravelinput::get_player_count() : 1;
    show_mappings = !multiplayer;
    set_as_navigation_container(NavigationType::VerticalList);
    debug_name = "ConfigPageControls";
    render_header();
    render_body();
    render_footer();
}

ConfigPageControls::~ConfigPageControls() {
    // A failed compare_exchange_strong writes the current value into its first argument, hence the
    // local copy. The pointer is cleared only if it still names this page, so a newer page that
    // has registered itself stays reachable.
    ConfigPageControls* self = this;
    active_controls_page.compare_exchange_strong(self, nullptr);
}

// Touches no elements, so it can be called from a button's own callback. Several calls between two
// Updates lead to one render: a counter that went from 3 to 5 is simply different from 3.
void ConfigPageControls::update() { update_count.fetch_add(1, std::memory_order_relaxed); }

void ConfigPageControls::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    // The end of a scan is found by polling, whatever its outcome. refresh_bindings() then shows
    // the stored bindings and also takes the buttons out of their recording state. The prompts are
    // refreshed only if the scan was for a menu input.
    if (awaiting_binding && !kravelinput::is_binding_scan_active()) {
        awaiting_binding = false;
        refresh_bindings();
        if (binding_menu_input) prompts_refresh();
    }
    const int32_t count = update_count.load(std::memory_order_relaxed);
    if (count != rendered_update_count) {
        // Stores the count that was loaded, not a fresh one, so an update() arriving during the
        // render triggers another.
        rendered_update_count = count;
        render();
    }
    queue_update();
}

void ConfigPageControls::render() {
    render_header();
    render_body();
    render_footer();
}

// Header elements are created when first needed and then hidden or shown, unlike the body and
// footer, whose contents are rebuilt on a render. Single player has no header.
void ConfigPageControls::render_header() {
    if (!multiplayer) {
        hide_header();
        return;
    }
    ConfigHeaderFooter* h = show_header();
    h->set_as_navigation_container(NavigationType::HorizontalList);
    ContextId ui = get_current_context();
    if (show_mappings) {
        const std::string text = "Editing: " + kravelinput::get_input_profile_name(profile);
        if (header_label) {
            if (text != header_text) header_label->set_text(text);
        } else {
            header_label = ui.create_element<Label>(h->left, std::string_view(text), LabelStyle::Large);
        }
        header_text = text;
        header_label->show();
        if (!go_back_button) {
            go_back_button = ui.create_element<Button>(h->right, std::string("Go back"), ButtonStyle::Tertiary, 72);
            go_back_button->add_pressed_callback([this] {
                // Only flags change here. The redraw waits for a later Update, so the view is not
                // rebuilt while the press is still being handled; focus_player_card then brings
                // the focus back to the card of the player just edited.
                show_mappings = false;
                focus_player_card = true;
                update();
            });
            go_back_button->set_as_primary_focus(true);
        }
        go_back_button->show();
        if (assign_players_button) assign_players_button->hide();
    } else {
        if (header_label) header_label->hide();
        if (!assign_players_button) {
            assign_players_button = ui.create_element<Button>(h->right, std::string("Assign players"), ButtonStyle::Primary, 72);
            assign_players_button->debug_name = "AssignPlayersButton";
            assign_players_button->add_pressed_callback([] {
                // With every player assigned, no new assignment is started, and the modal opens
                // offering Keep players and Reassign instead of waiting for players to join.
                if (!kravelinput::are_all_players_assigned()) kravelinput::start_player_assignment();
                open_assign_players_modal();
            });
            assign_players_button->set_as_primary_focus(true);
        }
        if (go_back_button) go_back_button->hide();
        assign_players_button->show();
    }
}

// The right column with the description belongs to the mappings view only, so it is hidden while
// the cards are shown.
void ConfigPageControls::render_body() {
    if (multiplayer && !show_mappings) {
        body->right->set_display(Display::None);
        render_body_players();
        return;
    }
    body->right->set_display(Display::Flex);
    body->set_as_navigation_container(NavigationType::HorizontalList);
    render_control_mappings();
    body->right->clear_children();
    // Clearing the column removes the earlier paragraph, so the pointer is replaced in the same
    // step; show_input_description() writes through it.
    description = get_current_context().create_element(body->right, 0, "p", true);
    description->set_text("");
}

void ConfigPageControls::render_body_players() {
    body->set_as_navigation_container(NavigationType::HorizontalList);
    body->set_max_height(100.0f, Unit::Percent);
    Element* left = body->left;
    left->clear_children();
    player_cards.clear();
    // The rows and wrappers were children of the column just cleared. Emptying these lists keeps
    // refresh_bindings() from walking over removed elements.
    input_rows.clear();
    input_row_wrappers.clear();
    left->set_display(Display::Block);
    left->set_padding_top(0.0f, Unit::Dp);
    left->set_padding_bottom(0.0f, Unit::Dp);
    left->set_padding_right(64.0f, Unit::Dp);
    left->set_padding_left(64.0f, Unit::Dp);
    left->set_as_navigation_container(NavigationType::VerticalGrid);
    left->set_position(Position::Relative);
    left->set_height_auto();
    left->set_max_height(100.0f, Unit::Percent);
    left->set_overflow_y(Overflow::Auto);

    ContextId ui = get_current_context();
    const uint64_t n = player_count;
    Element* row = nullptr;
    // r is the first player of each row and p runs over its four places. With 6 players the second
    // row holds players 4 and 5 and two 256dp spacers, which keep its cards under the first row's
    // columns. With 3 players the loop stops early and the single row is centred.
    for (uint64_t r = 0; r < n; r += 4) {
        row = ui.create_element(left, 0, "div", false);
        row->set_as_navigation_container(NavigationType::HorizontalGrid);
        row->set_display(Display::Flex);
        row->set_flex_direction(FlexDirection::Row);
        row->set_justify_content(JustifyContent::Center);
        row->set_align_items(AlignItems::Center);
        row->set_width(100.0f, Unit::Percent);
        row->set_height_auto();
        row->set_gap(64.0f, Unit::Dp);
        // Lets the next row start 64dp higher. The last row has nothing to follow it, so its
        // margin is set back to zero after the loop, where row is null if there were no players.
        row->set_margin_bottom(-64.0f, Unit::Dp);
        for (uint64_t p = r; p < r + 4; ++p) {
            if (p < n) {
                PlayerCard* card = ui.create_element<PlayerCard>(row, int(p), false);
                card->profile_changed_callback = [this](int pl, int pr) { assign_player_profile(pl, pr); };
                card->edit_profile_callback = [this](int pl) { edit_player_profile(pl); };
                if (p == 0) card->set_as_primary_focus(true);
                player_cards.push_back(card);
            } else if (n <= 4) {
                break;
            } else {
                Element* spacer = ui.create_element(row, 0, "div", false);
                spacer->set_width(256.0f, Unit::Dp);
            }
        }
    }
    if (row) row->set_margin_bottom(0.0f, Unit::Dp);
    // A one-time request from the Go back button. The card was only just created, so it is told to
    // take the focus on its own next update. The range check covers a player index that has no
    // card.
    if (focus_player_card) {
        focus_player_card = false;
        if (player >= 0 && size_t(player) < player_cards.size()) {
            player_cards[size_t(player)]->focus_edit_pending = true;
            player_cards[size_t(player)]->queue_update();
        }
    }
}

// The order matters: the input groups must be filled before rows are made from them, and the rows
// must exist before refresh_bindings() can fill in their bindings.
void ConfigPageControls::render_control_mappings() {
    Element* left = body->left;
    left->clear_children();
    player_cards.clear();
    left->set_display(Display::Block);
    left->set_padding(0.0f, Unit::Dp);
    left->set_as_navigation_container(NavigationType::VerticalList);
    left->set_position(Position::Relative);
    left->set_height(100.0f, Unit::Percent);
    left->set_max_height(100.0f, Unit::Percent);
    left->set_overflow_y(Overflow::Auto);

    ContextId ui = get_current_context();
    Element* scroll = ui.create_element(left, 0, "div", false);
    scroll->set_display(Display::Block);
    scroll->set_width(100.0f, Unit::Percent);
    scroll->set_max_height(100.0f, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);
    scroll->set_as_navigation_container(NavigationType::VerticalGrid);
    scroll->set_padding_left(8.0f, Unit::Dp);
    scroll->set_padding_right(8.0f, Unit::Dp);
    scroll->debug_name = "Mappings Scroll Container";

    input_rows.clear();
    build_input_groups();
    pick_single_player_profile();
    input_row_wrappers.clear();
    for (GameInputGroup* group : {&game_inputs, &menu_inputs}) {
        // An empty group gets no wrapper, and so no heading without rows below it.
        if (group->inputs.empty()) continue;
        GameInputRowsWrapper* wrapper = ui.create_element<GameInputRowsWrapper>(scroll, group->title, group == &menu_inputs);
        input_row_wrappers.push_back(wrapper);
        for (const GameInputContext& c : group->inputs) {
            // Copied so that the focus callback holds the value itself and not a reference into
            // group->inputs, which the next build_input_groups() call clears.
            const GameInput input = c.input;
            GameInputRow* row = ui.create_element<GameInputRow>(
                wrapper, c, [this, input] { show_input_description(input); },
                [this](GameInput i, int slot) { start_binding(i, slot); },
                [this](GameInput i, bool reset) { clear_binding(i, reset); });
            input_rows.push_back(row);
            row->set_as_navigation_container(NavigationType::HorizontalGrid);
        }
    }
    refresh_bindings();
    // The request stays pending if there are no rows yet, and is dropped once a row has taken the
    // focus.
    if (focus_first_binding && !input_rows.empty()) {
        input_rows.front()->focus_first_binding();
        focus_first_binding = false;
    }
}

// Sorts the inputs that are not hidden into the game and menu groups. The last field of each entry
// is clearable: it is false for TOGGLE_MENU and ACCEPT_MENU, whose rows therefore offer a reset to
// the default where others offer a clear.
void ConfigPageControls::build_input_groups() {
    game_inputs.inputs.clear();
    menu_inputs.inputs.clear();
    for (uint32_t i = 0; i < kravelinput::game_input_count; ++i) {
        if (kravelinput::is_input_hidden(i)) continue;
        const GameInput input = GameInput(i);
        GameInputContext c{kravelinput::get_input_name(i), kravelinput::get_input_description(i), input,
                           input != GameInput::TOGGLE_MENU && input != GameInput::ACCEPT_MENU};
        (kravelinput::is_menu_input(i) ? menu_inputs : game_inputs).inputs.push_back(std::move(c));
    }
}

// Single player keeps one profile for the keyboard and one for the controller, so the device
// toggle decides which is edited. In multiplayer the profile was chosen by edit_player_profile()
// and is left alone.
void ConfigPageControls::pick_single_player_profile() {
    if (multiplayer) return;
    profile = editing_keyboard ? kravelinput::get_sp_keyboard_profile() : kravelinput::get_sp_controller_profile();
}

// Updates the existing rows without rebuilding them. The profile is picked again first because the
// device toggle may have changed it; the multiplayer card view has no rows and returns early.
void ConfigPageControls::refresh_bindings() {
    if (!multiplayer) {
        player = 0;
        pick_single_player_profile();
    } else if (!show_mappings) {
        return;
    }
    // Margins are cleared first because the first and last visible groups can change below. For a
    // keyboard the menu group is hidden, so the game group gets 8dp both above and below; for a
    // controller the game group gets the top margin and the menu group the bottom one.
    for (GameInputRowsWrapper* w : input_row_wrappers) {
        w->set_margin_top(0.0f, Unit::Dp);
        w->set_margin_bottom(0.0f, Unit::Dp);
    }
    const bool keyboard = get_current_device() == InputDevice::Keyboard;
    for (GameInputRowsWrapper* w : input_row_wrappers)
        if (w->is_menu_group) {
            if (keyboard) w->hide();
            else w->show();
        }
    GameInputRowsWrapper* first = nullptr;
    GameInputRowsWrapper* last = nullptr;
    for (GameInputRowsWrapper* w : input_row_wrappers) {
        if (w->get_display() == Display::None) continue;
        if (!first) first = w;
        last = w;
    }
    if (first) first->set_margin_top(8.0f, Unit::Dp);
    if (last) last->set_margin_bottom(8.0f, Unit::Dp);
    for (GameInputRow* row : input_rows) {
        const GameInput input = row->get_input();
        // The two entries are binding slots 0 and 1, in the order of the row's two buttons.
        row->update_bindings({kravelinput::get_input_binding(profile, input, 0), kravelinput::get_input_binding(profile, input, 1)});
    }
}

void ConfigPageControls::render_footer() {
    if (multiplayer && !show_mappings) {
        hide_footer();
        return;
    }
    ConfigHeaderFooter* f = show_footer();
    f->set_as_navigation_container(NavigationType::HorizontalList);
    f->left->clear_children();
    // The old toggle went with the cleared children. The pointer stays null in multiplayer, where
    // the device comes from the player and there is nothing to switch.
    device_toggle = nullptr;
    ContextId ui = get_current_context();
    if (!multiplayer) {
        device_toggle = ui.create_element<IconToggle>(f->left, std::string_view("icons/Cont.svg"),
                                                      std::string_view("icons/Keyboard.svg"), true);
        // Set before the callback is added, so filling in the initial state cannot run it. The
        // callback itself refreshes the rows only, which leaves the toggle in place while it is
        // being handled.
        device_toggle->set_checked(editing_keyboard);
        device_toggle->add_checked_callback([this](bool keyboard) {
            editing_keyboard = keyboard;
            refresh_bindings();
        });
    }
    f->right->clear_children();
    reset_button = ui.create_element<Button>(f->right, std::string("Reset to defaults"), ButtonStyle::Warning, 72);
    reset_button->add_pressed_callback([this] {
        // Resets the profile for the device being edited and not for the other. The rows are not
        // told of the change, so they are read again.
        kravelinput::reset_profile_to_defaults(profile, get_current_device());
        refresh_bindings();
    });
}

// In multiplayer this asks for the player's device at each call, and the answer can be None. In
// single player it follows the toggle.
InputDevice ConfigPageControls::get_current_device() const {
    if (multiplayer) return kravelinput::get_player_device(uint32_t(player), false);
    return editing_keyboard ? InputDevice::Keyboard : InputDevice::Controller;
}

void ConfigPageControls::assign_player_profile(int p, int new_profile) {
    const InputDevice device = kravelinput::get_player_device(uint32_t(p), false);
    // A profile is stored per player and device, so without a device there is nothing to store it
    // under and the choice is dropped.
    if (device != InputDevice::None) kravelinput::set_player_input_profile(p, new_profile, device);
}

// Leaves the view as it is unless the player has both a device and a profile for it. After those
// checks the flags are set for the next render, which also puts the focus on the first binding.
void ConfigPageControls::edit_player_profile(int p) {
    player = p;
    const InputDevice device = kravelinput::get_player_device(uint32_t(p), false);
    if (device == InputDevice::None) return;
    const int chosen = kravelinput::get_player_input_profile(p, device);
    // A player without a profile for its device has no mappings to show.
    if (chosen < 0) return;
    profile = chosen;
    show_mappings = true;
    focus_first_binding = true;
    update();
}

// An input found in neither group empties the text, so the description of the input before it does
// not linger.
void ConfigPageControls::show_input_description(GameInput input) {
    if (!description) return;
    const GameInputContext* c = find_input_context(input);
    description->set_text(c ? c->description : std::string());
}

// Only starts the scan; process_event() picks up its end. Whether this is a menu input is noted
// now because the input is no longer known at that point.
void ConfigPageControls::start_binding(GameInput input, int slot) {
    kravelinput::start_binding_scan(player, input, slot, get_current_device());
    awaiting_binding = true;
    binding_menu_input = kravelinput::is_menu_input(uint32_t(input));
}

void ConfigPageControls::clear_binding(GameInput input, bool reset) {
    // reset is true for rows that are not clearable. It restores the default of this one input for
    // the current device and leaves the profile's other inputs as they are.
    if (reset) kravelinput::reset_input_binding_to_default(profile, get_current_device(), input);
    else kravelinput::clear_input_bindings(profile, input);
    refresh_bindings();
}

// The pointer leads into the group vectors, so it holds only until the next build_input_groups().
// Hidden inputs were never added and give null.
GameInputContext* ConfigPageControls::find_input_context(GameInput input) {
    for (GameInputGroup* g : {&game_inputs, &menu_inputs})
        for (GameInputContext& c : g->inputs)
            if (c.input == input) return &c;
    return nullptr;
}

// Game inputs come first, then menu inputs, in the order of their ids. The pointers are bound by
// the same lifetime as those of find_input_context().
std::vector<GameInputContext*> ConfigPageControls::collect_input_contexts() {
    std::vector<GameInputContext*> out;
    for (GameInputGroup* g : {&game_inputs, &menu_inputs})
        for (GameInputContext& c : g->inputs) out.push_back(&c);
    return out;
}

void queue_controls_page_update() {
    // Loaded once, so the test and the call use the same pointer. Without a page the request is
    // dropped, which loses nothing because a new page renders itself when constructed.
    if (ConfigPageControls* page = active_controls_page.load()) page->update();
}

} // namespace kravelui
