// Hot-plug, the controller registry and player assignment with virtual controllers.
#include "support/input_test.h"

#include <thread>

namespace kravelinput::test {
namespace {

using G = GameInput;

// Feeds virtual pads and hand-built SDL events to the input module, then checks the controller
// registry, the player slots and the menu calls through the public queries. A pad that is attached
// or detached reaches the module when events are pumped, while presses go straight to
// handle_sdl_event and leave the polled device state alone. Presses during an assignment fill
// pending slots, and confirming commits them. The last argument of the slot queries picks between
// the two: true for pending, false for committed.
class Devices : public InputTest {
protected:
    // Attaches a pad and lets the event pump open it.
    std::unique_ptr<VirtualPad> connect(Uint16 vendor, Uint16 product, const char* name = "Virtual Pad") {
        auto pad = std::make_unique<VirtualPad>(vendor, product, name);
        ::testing::internal::CaptureStdout();
        pump_events();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // An added event carries the device index and a removed event the instance id, so the two
        // log lines print different numbers for the same pad.
        EXPECT_NE(out.find("Controller added: " + std::to_string(pad->device_index())), std::string::npos) << out;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns the pad.
        EXPECT_NE(get_controller_from_instance_id(pad->instance_id()), nullptr);
        return pad;
    }
    void press(VirtualPad& pad, SDL_GameControllerButton button) {
        SDL_Event e = button_event(pad.instance_id(), button);
        handle_sdl_event(e);
    }
    void press_key(SDL_Scancode sc) {
        SDL_Event e = key_event(sc);
        handle_sdl_event(e);
    }
};

TEST_F(Devices, HotPlugOpensRegistersAndCloses) {
    ASSERT_FALSE(load_input_config(temp_dir() / "controls.json"));
    auto pad = connect(0x045E, 0x02E0);
    const SDL_JoystickID id = pad->instance_id();
    EXPECT_TRUE(SDL_IsGameController(pad->device_index()));
    SDL_GameController* c = get_controller_from_instance_id(id);
    // The GUID is kept by value because c must not be used once the removal below has closed the
    // controller.
    const ControllerGUID guid = get_controller_guid(c);
    // First seen outside single-player mode: its own profile with the controller defaults.
    const int profile = find_input_profile(make_controller_profile_key(guid));
    ASSERT_GE(profile, 0);
    EXPECT_EQ(get_controller_profile(c), profile);
    EXPECT_EQ(get_input_binding(profile, G::A, 0), button_binding(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(get_controller_entry_count(), 1);

    // Removal closes the controller (SDL no longer knows it as open) and drops the record.
    SDL_Event removed{};
    // Only the event is made up; the virtual device stays attached, which is why its device index
    // can be used again for the added event further down.
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = id;
    ::testing::internal::CaptureStdout();
    handle_sdl_event(removed);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Controller removed: " + std::to_string(id) + "\n");
    EXPECT_EQ(get_controller_from_instance_id(id), nullptr);
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr);

    // Connected again (a restart: the file is read back): the entry is found, nothing new is made.
    flush_input_config();
    // The flush has to come before this reset: the single entry expected after the load can then
    // only have come from the file.
    reset_input_state();
    load_input_config(temp_dir() / "controls.json");
    EXPECT_EQ(get_controller_entry_count(), 1);
    // Counted before the controller returns, so that a duplicate profile made for it would show.
    const int profiles = get_input_profile_count();
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = pad->device_index();
    ::testing::internal::CaptureStdout();
    handle_sdl_event(added);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_input_profile_count(), profiles);
    // The profile index is looked up again by key instead of reusing the old number, as the
    // profiles were reloaded in between. The instance id still holds because the device was never
    // detached.
    EXPECT_EQ(get_controller_profile(get_controller_from_instance_id(id)), find_input_profile(make_controller_profile_key(guid)));

    pad->detach();
    ::testing::internal::CaptureStdout();
    pump_events();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_controller_from_instance_id(id), nullptr);
}

TEST_F(Devices, SinglePlayerParksNewControllers) {
    init_default_profiles();
    // The mode must be set before the pad connects: the new controller is then parked, and the
    // registry gains its entry when the mode is switched off.
    set_single_player_mode(true);
    auto pad = connect(0x054C, 0x09CC);
    EXPECT_EQ(get_controller_entry_count(), 0);
    EXPECT_EQ(get_parked_controller_count(), 1);
    set_single_player_mode(false);
    EXPECT_EQ(get_controller_entry_count(), 1);
    EXPECT_GE(get_controller_profile(get_controller_from_instance_id(pad->instance_id())), 0);
}

TEST_F(Devices, PlayerAssignmentFillsAndCommitsSlots) {
    init_default_profiles();
    auto x = connect(0x045E, 0x02E0, "Pad X");
    auto y = connect(0x054C, 0x0CE6, "Pad Y");
    SDL_GameController* cx = get_controller_from_instance_id(x->instance_id());
    SDL_GameController* cy = get_controller_from_instance_id(y->instance_id());
    set_required_player_count(2);

    start_player_assignment();
    EXPECT_TRUE(is_input_capture_active());
    runtime_.now = 100;
    press(*x, SDL_CONTROLLER_BUTTON_A);
    press_key(SDL_SCANCODE_UP);   // arrows add nothing
    press_key(SDL_SCANCODE_G);
    // X holds slot 0 and the keyboard slot 1, which meets the required count of 2. Y can still
    // join after that, as slot 2.
    EXPECT_FALSE(is_waiting_for_players());
    press(*y, SDL_CONTROLLER_BUTTON_B);
    runtime_.now = 900;
    press(*x, SDL_CONTROLLER_BUTTON_X);   // renews X's time only
    press_key(SDL_SCANCODE_H);            // no second keyboard player
    EXPECT_EQ(get_player_slot(0, true).controller, cx);
    // X joined at 100 and pressed again at 900: its slot keeps its place and takes the later time.
    EXPECT_EQ(get_player_slot(0, true).assigned_time, 900u);
    EXPECT_EQ(get_player_device(1, true), InputDevice::Keyboard);
    EXPECT_EQ(get_player_slot(2, true).controller, cy);
    EXPECT_TRUE(is_player_awaiting_assignment(3));
    EXPECT_FALSE(is_player_assigned(3, true));
    // Three slots are pending, yet the committed count stays 0 until the confirmation.
    EXPECT_EQ(get_assigned_player_count(), 0u);

    confirm_player_assignment();
    EXPECT_EQ(get_assigned_player_count(), 3u);
    EXPECT_TRUE(are_all_players_assigned());
    EXPECT_EQ(get_player_input_profile(0, InputDevice::Controller), get_controller_profile(cx));
    EXPECT_EQ(get_player_input_profile(2, InputDevice::Controller), get_controller_profile(cy));
    EXPECT_EQ(get_player_input_profile(1, InputDevice::Keyboard), find_input_profile("keyboard_mp_player_1"));
    // Each player reads its own device only; players beyond the committed ones read nothing.
    EXPECT_EQ(get_player_input_profile(0, InputDevice::Keyboard), -1);
    EXPECT_EQ(get_player_input_profile(1, InputDevice::Controller), -1);
    EXPECT_EQ(get_player_input_profile(3, InputDevice::Keyboard), -1);
    EXPECT_EQ(get_player_input_profile(3, InputDevice::Controller), -1);
    // The next event closes the modal and rebuilds the controls page.
    press_key(SDL_SCANCODE_G);
    EXPECT_EQ(menus_.assign_modal_closes, 1);
    EXPECT_EQ(menus_.controls_page_updates, 1);
    EXPECT_EQ(get_assigned_player_count(), 3u);

    // Escape ends a new assignment without committing; keep closes the modal without committing.
    start_player_assignment();
    press(*y, SDL_CONTROLLER_BUTTON_A);
    press_key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(is_player_assignment_active());
    // Y had pressed first in the abandoned assignment, so a wrongful commit would put cy here.
    EXPECT_EQ(get_player_slot(0, false).controller, cx);
    start_player_assignment();
    press(*y, SDL_CONTROLLER_BUTTON_A);
    keep_player_assignment();
    press_key(SDL_SCANCODE_G);
    // One close was counted before the Escape, so the Escape and the keep together may add just
    // one.
    EXPECT_EQ(menus_.assign_modal_closes, 2);
    EXPECT_EQ(get_player_slot(0, false).controller, cx);
}

TEST_F(Devices, ReconnectedControllerWorksAgainForItsPlayer) {
    init_default_profiles();
    auto x = connect(0x045E, 0x02E0, "Pad X");
    auto y = connect(0x054C, 0x0CE6, "Pad Y");
    start_player_assignment();
    press(*x, SDL_CONTROLLER_BUTTON_A);
    press(*y, SDL_CONTROLLER_BUTTON_A);
    confirm_player_assignment();
    const int y_profile = get_player_input_profile(1, InputDevice::Controller);

    y->detach();
    ::testing::internal::CaptureStdout();
    pump_events();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_player_slot(1, false).controller, nullptr);   // no dangling pointer
    EXPECT_EQ(get_player_device(1, false), InputDevice::None);
    // Starts at a nonzero value so that a call that leaves the output unwritten fails the check.
    uint16_t buttons = 1;
    float sx, sy;
    get_n64_input(1, buttons, sx, sy);
    EXPECT_EQ(buttons, 0);

    auto y2 = connect(0x054C, 0x0CE6, "Pad Y");
    // The slot takes the new controller without another assignment, although SDL gives a newly
    // attached device a new instance id.
    EXPECT_EQ(get_player_slot(1, false).controller, get_controller_from_instance_id(y2->instance_id()));
    EXPECT_EQ(get_player_slot(0, false).controller, get_controller_from_instance_id(x->instance_id()));
    EXPECT_EQ(get_player_input_profile(1, InputDevice::Controller), y_profile);
    // Game input is read from polled state, so the button is set on the device and polled; an
    // event alone would not do.
    y2->set_button(SDL_CONTROLLER_BUTTON_A, true);
    poll_devices();
    get_n64_input(1, buttons, sx, sy);
    EXPECT_EQ(buttons, 0x8000);
    get_n64_input(0, buttons, sx, sy);
    EXPECT_EQ(buttons, 0);
}

// Readers on other threads while the event thread removes and adds controllers.
TEST_F(Devices, ConcurrentReadersSurviveHotPlug) {
    init_default_profiles();
    reset_profile_to_defaults(get_sp_controller_profile(), InputDevice::Controller);
    auto x = connect(0x045E, 0x02E0, "Pad X");
    start_player_assignment();
    press(*x, SDL_CONTROLLER_BUTTON_A);
    confirm_player_assignment();
    // Both numbers are read before the threads start and stay valid, since the loop closes and
    // reopens the controller without detaching the device.
    const int device_index = x->device_index();
    const SDL_JoystickID id = x->instance_id();

    std::atomic<bool> stop{false};
    std::thread game([&] {
        while (!stop) {
            poll_input();
            N64ControllerState s = get_n64_controller_state(0);
            (void)s;
            set_n64_rumble(0, true);
            float gx, gy;
            get_gyro_delta(0, gx, gy);
        }
    });
    std::thread ui([&] {
        int i = 0;
        while (!stop) {
            // The button runs through 0 to 19, so successive writes differ while the other thread
            // reads input.
            set_input_binding(get_sp_controller_profile(), G::A, 1, button_binding(i++ % 20));
            (void)get_input_profile(get_sp_controller_profile());
            (void)get_player_device(0, false);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Each round removes before it adds and so ends with the controller registered, which the
        // final check relies on.
        remove_controller(id);
        add_controller(SDL_GameControllerOpen(device_index));
    }
    // Must be set before the joins, as both threads loop until they see it.
    stop = true;
    game.join();
    ui.join();
    // Compared with a fresh lookup because reopening may give a different pointer; the slot must
    // follow it.
    EXPECT_EQ(get_player_slot(0, false).controller, get_controller_from_instance_id(id));
}

} // namespace
} // namespace kravelinput::test
