/*
 * Builds one player's card and keeps it in step with the input library, either as a small compact
 * box or as a full card with a profile select and an edit button. The constructor creates the
 * element tree once; after that refresh() polls the assignment state and restyles the device box.
 * It first runs update_device_icon(), whose icon state decides whether the icon spins. A profile
 * choice or an edit press leaves the card through callbacks, while the pill calls the input
 * library directly.
 */
#include <kravelui/menus/ui_player_card.h>

#include <kravelinput/controllers.h>
#include <kravelinput/players.h>
#include <kravelinput/profiles.h>

#include <osemu/time.h>

#include <cmath>

namespace kravelui {

using theme::color;
using kravelinput::InputDevice;

// The player index is zero-based and only the visible text adds one, so index 0 reads "Player 1"
// on a full card and "P1" on a compact one.
PlayerCard::PlayerCard(ResourceId id, Element* parent, int player, bool compact_)
    : Element(id, parent, event_bit(EventType::Focus), "div", false), player_index(player), compact(compact_) {
    const float size = compact ? 128.0f : 256.0f;
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_width(size, Unit::Dp);
    set_height_auto();
    set_gap(8.0f, Unit::Dp);

    ContextId ui = get_current_context();
    if (!compact) {
        set_as_navigation_container(NavigationType::VerticalGrid);
        set_padding_top(64.0f, Unit::Dp);
        set_padding_bottom(64.0f, Unit::Dp);
        ui.create_element<Label>(this, std::string_view("Player " + std::to_string(player_index + 1)), LabelStyle::Normal);
    }

    // The box is positioned relative so that the compact tag and the multiplayer pill, both
    // absolute, are placed against its corners and take no part in its centred column.
    device_box = ui.create_element(this, 0, "div", false);
    device_box->set_display(Display::Flex);
    device_box->set_position(Position::Relative);
    device_box->set_flex_direction(FlexDirection::Column);
    device_box->set_align_items(AlignItems::Center);
    device_box->set_justify_content(JustifyContent::Center);
    device_box->set_width(size, Unit::Dp);
    device_box->set_height(size, Unit::Dp);
    device_box->set_border_color(color::BorderSoft);
    device_box->set_border_width(theme::border_width, Unit::Dp);
    device_box->set_border_radius(theme::border_radius_sm, Unit::Dp);
    device_box->set_background_color(color::Transparent);

    if (compact) {
        const std::string tag_text = std::string("P").append(std::to_string(player_index + 1));
        Label* tag = ui.create_element<Label>(device_box, std::string_view(tag_text), LabelStyle::Small);
        tag->set_position(Position::Absolute);
        tag->set_top(8.0f, Unit::Dp);
        tag->set_left(8.0f, Unit::Dp);
        tag->set_color(color::TextDim);
    }

    // The icon takes half the box, 64 dp on a compact card and 128 dp on a full one, and stays
    // hidden until update_device_icon() has picked a state.
    device_icon = ui.create_element<Svg>(device_box, std::string_view("icons/RecordBorder.svg"));
    device_icon->set_width(size / 2.0f, Unit::Dp);
    device_icon->set_height(size / 2.0f, Unit::Dp);
    device_icon->set_color(color::TextDim);
    device_icon->set_display(Display::None);
    // A compact card ends here without a profile select or edit button, so code shared by both
    // forms must check for them. Its icon first appears with the first refresh().
    if (compact) return;

    update_device_icon();
    Label* profile_label = ui.create_element<Label>(this, std::string_view("Profile"), LabelStyle::Normal);
    profile_label->set_margin_top(8.0f, Unit::Dp);

    const InputDevice raw = kravelinput::get_player_device(uint32_t(player_index), false);
    // Whatever is not a controller counts as a keyboard here, so a player with no controller is
    // offered keyboard profiles.
    const InputDevice device = raw == InputDevice::Controller ? InputDevice::Controller : InputDevice::Keyboard;
    std::vector<SelectOption> options;
    // The option's value is the profile index as text, which the change callback turns back with
    // std::stoi. Only integers may be stored there, since std::stoi throws on text that does not
    // start with a number.
    auto add = [&options](int profile) {
        options.emplace_back(kravelinput::get_input_profile_name(profile), std::to_string(profile), 2);
    };
    const int own = device == InputDevice::Controller
                        ? kravelinput::get_controller_profile(kravelinput::get_player_slot(player_index, false).controller)
                        : kravelinput::get_or_create_keyboard_mp_profile(player_index);
    // A negative index means the player has no profile of their own, so the list then starts with
    // the single-player profile.
    if (own >= 0) add(own);
    add(device == InputDevice::Controller ? kravelinput::get_sp_controller_profile() : kravelinput::get_sp_keyboard_profile());
    for (int p : kravelinput::get_input_profiles_for_device(device)) add(p);
    const std::string value = std::to_string(kravelinput::get_player_input_profile(player_index, device));

    const bool assigned = kravelinput::is_player_assigned(uint32_t(player_index), false);
    profile_select = ui.create_element<Select>(this, std::move(options), value);
    profile_select->add_change_callback([this](SelectOption& option, int) {
        const int profile = std::stoi(option.value);
        // The callback member is read when the choice is made, not when the card is built, so an
        // owner can set it after construction.
        if (profile_changed_callback) profile_changed_callback(player_index, profile);
    });
    profile_select->set_width(100.0f, Unit::Percent);
    profile_select->set_enabled(assigned);

    edit_profile_button = ui.create_element<Button>(this, std::string("Edit Profile"), ButtonStyle::Secondary, 48);
    edit_profile_button->add_pressed_callback([this] {
        if (edit_profile_callback) edit_profile_callback(player_index);
    });
    // The card's width, padding and border included (a size-48 button has 12 dp less one border
    // width of them a side): a width of 100% would add them outside the card.
    edit_profile_button->set_width(size - 2.0f * (12.0f - theme::border_width), Unit::Dp);
    edit_profile_button->set_enabled(assigned);
}

PlayerCard::~PlayerCard() = default;

// Picks the icon state and its image from the current assignment. A compact card reads the
// temporary assignment while one is in progress, whereas a full card keeps to the settled one.
// With no device, the full card hides its icon and the compact card shows a placeholder, a spinner
// if this player is next in line.
void PlayerCard::update_device_icon() {
    const bool temporary = compact && kravelinput::is_player_assignment_active();
    if (kravelinput::is_player_assigned(uint32_t(player_index), temporary)) {
        if (kravelinput::get_player_device(uint32_t(player_index), temporary) == InputDevice::Controller) {
            icon_state = Controller;
            device_icon->set_src("icons/Cont.svg");
        } else {
            icon_state = Keyboard;
            device_icon->set_src("icons/Keyboard.svg");
        }
        device_icon->set_display(Display::Block);
    } else if (!compact) {
        icon_state = None;
        device_icon->set_display(Display::None);
    } else {
        const bool next = kravelinput::is_player_awaiting_assignment(player_index);
        icon_state = next ? NextInLine : FreeSlot;
        device_icon->set_display(Display::Block);
        device_icon->set_src(next ? "icons/RecordSpinner.svg" : "icons/RecordBorder.svg");
    }
}

void PlayerCard::refresh() {
    update_device_icon();
    if (icon_state == NextInLine) {
        const int64_t ms = osemu::time_since_start() / 1000000;
        // The angle comes from the clock and not from a counter, so the speed does not depend on
        // how often refresh() runs. It is half a turn a second: 500 ms gives 90 and 2000 ms gives
        // 360. The product is formed in double and narrowed last, to keep precision at long run
        // times.
        device_icon->set_rotation(float(double(ms) * 0.001 * 360.0 * 0.5));
    } else {
        // Without this reset the next image would stay tilted at the spinner's last angle.
        device_icon->set_rotation(0.0f);
    }

    const bool next = kravelinput::is_player_awaiting_assignment(player_index);
    if (next) {
        if (kravelinput::is_keyboard_player_assigned()) show_multiplayer_pill();
        // Scrolls only on the refresh where the wait begins. Doing so on each one would pull the
        // view back whenever the user scrolled away.
        if (!was_awaiting) scroll_into_view(true);
    } else if (multiplayer_pill) {
        device_box->remove_child(multiplayer_pill->get_resource_id(), true);
        // Clearing the pointer after the removal lets show_multiplayer_pill() create a new pill
        // the next time this player waits.
        multiplayer_pill = nullptr;
    }
    was_awaiting = next;

    const bool temporary = compact && kravelinput::is_player_assignment_active();
    if (kravelinput::is_player_assigned(uint32_t(player_index), temporary)) {
        device_box->set_background_color(color::PrimaryA20);
        // Nanoseconds become whole milliseconds and then seconds. For the first quarter second g
        // falls from 1 to 0, fading a small pop: at 125 ms t is 0.125 and g is 0.5, giving a scale
        // of 1.075 and an alpha of 227. It settles at scale 1 and alpha 200.
        const float t = float(kravelinput::get_time_since_player_assigned(uint32_t(player_index)) / 1000000) / 1000.0f;
        if (t > 0.0f && t < 0.25f) {
            const float g = 1.0f - 4.0f * t;
            device_icon->set_scale_2D(1.0f + 0.15f * g, 1.0f + 0.15f * g);
            device_icon->set_color(color::Text, int(55.0f * g) + 200);
        } else {
            device_icon->set_scale_2D(1.0f, 1.0f);
            device_icon->set_color(color::Text, 200);
        }
    } else if (next) {
        device_icon->set_scale_2D(1.1f, 1.1f);
        device_box->set_background_color(color::PrimaryL, 51);
        device_icon->set_color(color::PrimaryL);
    } else {
        device_icon->set_scale_2D(1.0f, 1.0f);
        device_box->set_background_color(color::Transparent);
        device_icon->set_color(color::TextDim);
    }
}

void PlayerCard::show_multiplayer_pill() {
    // refresh() calls this repeatedly while the player waits, so an existing pill must be kept or
    // copies would pile up in the box.
    if (multiplayer_pill) return;
    multiplayer_pill = get_current_context().create_element<PillButton>(
        device_box, std::string(), std::string("icons/PlusKeyboard.svg"), ButtonStyle::Tertiary, 32);
    multiplayer_pill->add_pressed_callback([] { kravelinput::add_keyboard_player(); });
    multiplayer_pill->set_position(Position::Absolute);
    multiplayer_pill->set_right(4.0f, Unit::Dp);
    multiplayer_pill->set_bottom(4.0f, Unit::Dp);
    multiplayer_pill->debug_name = "AddMultiplayerPill";
}

void PlayerCard::process_event(const Event& event) {
    if (event.type == EventType::Update) {
        if (focus_edit_pending) {
            focus_edit_pending = false;
            if (edit_profile_button) {
                // Set before focus() so that the flag is already up when the resulting Focus event
                // is handled.
                focus_from_code = true;
                edit_profile_button->focus();
            }
        }
    } else if (event.type == EventType::Focus) {
        if (!compact && std::get<EventFocus>(event.variant).active) {
            // The flag is taken and cleared in one go, so it covers a single focus gain. The next
            // one, made by the user, again passes true to scroll_into_view().
            const bool from_code = focus_from_code;
            focus_from_code = false;
            scroll_into_view(!from_code);
        }
    }
}

} // namespace kravelui
