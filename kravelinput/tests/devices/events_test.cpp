// The event pump: binding scans, routing to the UI, fullscreen, quit, drops, mouse and sensors.
#include "devices/default_profiles.h"

namespace kravelinput::test {
namespace {

using G = GameInput;

// Sends hand-made SDL events to the input module and checks the bindings it stores and the calls
// it makes. Most tests pass one event at a time with send; those about batches and the pump itself
// fill SDL's queue and call pump_events. The fakes ui_, config_, runtime_ and menus_ record what
// reaches them, and some are also switches: setting ui_.capturing or runtime_.started changes how
// the next event is treated. Their records pile up within a test, so counts include earlier steps
// unless cleared. Mouse and gyro deltas become readable only after poll_devices.
class Events : public DefaultProfilesTest {
protected:
    // The event is copied, so a change the handler makes to it is lost to the caller. The result
    // is true when the program is to quit.
    bool send(SDL_Event e) { return handle_sdl_event(e); }
    int kb() { return get_sp_keyboard_profile(); }
    int ctl() { return get_sp_controller_profile(); }
};

TEST_F(Events, KeyboardScanBindsAKeyAndEscapeCancels) {
    start_binding_scan(0, G::A, 1, InputDevice::Keyboard);
    EXPECT_TRUE(is_input_capture_active());
    send(key_event(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_TRUE(has_binding_scan_ended());
    EXPECT_TRUE(get_input_binding(kb(), G::A, 1).empty());

    start_binding_scan(0, G::A, 1, InputDevice::Keyboard);
    send(key_event(SDL_SCANCODE_W));
    EXPECT_FALSE(is_binding_scan_active());
    // The packed form has the id in the upper 32 bits and the type in the lower: W is scancode 26,
    // so the value is 26 * 2^32 + 1.
    EXPECT_EQ(get_input_binding(kb(), G::A, 1).to_u64(), (uint64_t(SDL_SCANCODE_W) << 32) | 1);
    EXPECT_EQ(get_input_binding(kb(), G::A, 0), key_binding(SDL_SCANCODE_SPACE));
    EXPECT_TRUE(ui_.queued.empty());

    // Keys do not end a controller scan, except Escape.
    start_binding_scan(0, G::A, 0, InputDevice::Controller);
    send(key_event(SDL_SCANCODE_Q));
    EXPECT_TRUE(is_binding_scan_active());
    send(key_event(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(is_binding_scan_active());
}

// A scan that waits for a controller none has plugged in ends at a press of a mouse button, as at
// Escape; the press reaches no menu, and the next one does.
TEST_F(Events, AMouseButtonPressEndsAScanAndIsNotPassedOn) {
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    for (const InputDevice device : {InputDevice::Controller, InputDevice::Keyboard}) {
        ui_.queued.clear();
        const int profile = device == InputDevice::Keyboard ? kb() : ctl();
        const InputField before = get_input_binding(profile, G::B, 0);
        start_binding_scan(0, G::B, 0, device);
        send(press);
        EXPECT_FALSE(is_binding_scan_active());
        EXPECT_EQ(get_input_binding(profile, G::B, 0), before);
        EXPECT_TRUE(ui_.queued.empty());
        // A scan's end keeps presses from the UI for the rest of the batch. Calls to send alone
        // close no batch, so without this the second press would be withheld too.
        end_sdl_event_batch();
        send(press);
        ASSERT_EQ(ui_.queued.size(), 1u);
        EXPECT_EQ(ui_.queued[0].type, uint32_t(SDL_MOUSEBUTTONDOWN));
    }
}

TEST_F(Events, ControllerScanBindsButtonsAndAxes) {
    set_single_player_mode(true);   // any controller answers
    const SDL_JoystickID pad = 7;

    start_binding_scan(0, G::ACCEPT_MENU, 0, InputDevice::Controller);
    // Neither event may bind: D-pad up is not accepted for this input, and the axis is refused
    // although -30000 is far past half way.
    send(button_event(pad, SDL_CONTROLLER_BUTTON_DPAD_UP));
    send(axis_event(pad, SDL_CONTROLLER_AXIS_LEFTX, -30000));   // menu inputs take no axis
    EXPECT_TRUE(is_binding_scan_active());
    send(button_event(pad, SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(get_input_binding(ctl(), G::ACCEPT_MENU, 0), button_binding(0));

    struct Case {
        SDL_GameControllerAxis axis;
        Sint16 value;
        InputField expected;
    };
    // Stored ids are SDL's axis number plus one, signed by direction: the left trigger is axis 4
    // and becomes 5, the right stick's vertical axis is 3 and becomes -4. The value -32768 is the
    // extreme case, as its positive counterpart does not fit in 16 bits. The rows all expect
    // different ids, so a binding left from the row before cannot pass.
    const Case cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -20000, {InputType::ControllerAxis, -1}},
        {SDL_CONTROLLER_AXIS_LEFTX, 20000, {InputType::ControllerAxis, 1}},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000, {InputType::ControllerAxis, 5}},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000, {InputType::ControllerAxis, 6}},
        {SDL_CONTROLLER_AXIS_RIGHTY, -32768, {InputType::ControllerAxis, -4}},
    };
    for (const Case& c : cases) {
        ui_.queued.clear();
        start_binding_scan(0, G::X_AXIS_NEG, 1, InputDevice::Controller);
        send(axis_event(pad, c.axis, 16000));   // below half way: nothing
        EXPECT_TRUE(is_binding_scan_active());
        send(axis_event(pad, c.axis, c.value));
        EXPECT_FALSE(is_binding_scan_active());
        EXPECT_EQ(get_input_binding(ctl(), G::X_AXIS_NEG, 1), c.expected) << int(c.axis) << " " << c.value;
        // The UI hears of the axis through a user event.
        ASSERT_EQ(ui_.queued.size(), 1u);
        // A single event in the list shows that the sample of 16000 sent none. Its code is SDL's
        // axis number from zero, not the stored id: 0 for LEFTX, where the binding holds -1 or 1.
        EXPECT_EQ(ui_.queued[0].type, uint32_t(SDL_USEREVENT));
        EXPECT_EQ(ui_.queued[0].user.code, int(c.axis));
    }
}

TEST_F(Events, MenuToggleButtonCancelsButOnlyAsAButton) {
    set_single_player_mode(true);
    const SDL_JoystickID pad = 3;
    // TOGGLE_MENU: Back button in slot 0, and an axis whose id equals button 1 in slot 1.
    set_input_binding(ctl(), G::TOGGLE_MENU, 1, InputField{InputType::ControllerAxis, 1});
    start_binding_scan(0, G::L, 0, InputDevice::Controller);
    send(button_event(pad, SDL_CONTROLLER_BUTTON_BACK));
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(ctl(), G::L, 0), button_binding(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));

    start_binding_scan(0, G::L, 0, InputDevice::Controller);
    send(button_event(pad, SDL_CONTROLLER_BUTTON_B));   // button 1: binds, does not cancel
    EXPECT_EQ(get_input_binding(ctl(), G::L, 0), button_binding(1));
}

TEST_F(Events, MultiplayerScanTakesOnlyThePlayersController) {
    VirtualPad x(0x045E, 0x02E0, "X"), y(0x054C, 0x0CE6, "Y");
    add_controller(SDL_GameControllerOpen(x.device_index()));
    add_controller(SDL_GameControllerOpen(y.device_index()));
    // The order of the presses decides the players: X becomes player 0 and Y player 1, which is
    // why the scan for player 1 below turns X away.
    start_player_assignment();
    send(button_event(x.instance_id(), SDL_CONTROLLER_BUTTON_A));
    send(button_event(y.instance_id(), SDL_CONTROLLER_BUTTON_A));
    confirm_player_assignment();
    send(key_event(SDL_SCANCODE_G));   // closes the modal
    const int p1 = get_player_input_profile(1, InputDevice::Controller);

    start_binding_scan(1, G::Z, 0, InputDevice::Controller);
    EXPECT_FALSE(binding_scan_accepts_controller(x.instance_id()));
    EXPECT_TRUE(binding_scan_accepts_controller(y.instance_id()));
    send(button_event(x.instance_id(), SDL_CONTROLLER_BUTTON_Y));
    EXPECT_TRUE(is_binding_scan_active());
    send(button_event(y.instance_id(), SDL_CONTROLLER_BUTTON_Y));
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(p1, G::Z, 0), button_binding(SDL_CONTROLLER_BUTTON_Y));
}

TEST_F(Events, NothingButButtonReleasesReachTheUiInTheBatchThatEndsAScan) {
    set_single_player_mode(true);
    start_binding_scan(0, G::A, 0, InputDevice::Controller);
    SDL_Event down = button_event(4, SDL_CONTROLLER_BUTTON_X);
    SDL_Event key = key_event(SDL_SCANCODE_K);
    SDL_Event up = button_event(4, SDL_CONTROLLER_BUTTON_X, false);
    // SDL copies pushed events, so these locals can be pushed again later. All three are queued
    // before the pump so that they form one batch: the press binds and ends the scan, the key is
    // withheld and the release goes through.
    SDL_PushEvent(&down);
    SDL_PushEvent(&key);
    SDL_PushEvent(&up);
    pump_events();
    EXPECT_EQ(get_input_binding(ctl(), G::A, 0), button_binding(SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(ui_.queued_types(), std::vector<uint32_t>{SDL_CONTROLLERBUTTONUP});
    // The next batch is forwarded again.
    SDL_PushEvent(&key);
    pump_events();
    EXPECT_EQ(ui_.queued_types(), (std::vector<uint32_t>{SDL_CONTROLLERBUTTONUP, SDL_KEYDOWN}));
}

TEST_F(Events, KeyRepeatsFullscreenAndForwarding) {
    send(key_event(SDL_SCANCODE_K));
    send(key_event(SDL_SCANCODE_K, 0, true));   // repeat, no menu open: dropped
    EXPECT_EQ(ui_.queued.size(), 1u);
    ui_.capturing = true;
    send(key_event(SDL_SCANCODE_K, 0, true));   // with a menu open the repeat reaches the UI
    EXPECT_EQ(ui_.queued.size(), 2u);
    ui_.capturing = false;

    send(key_event(SDL_SCANCODE_RETURN, KMOD_RALT));
    EXPECT_EQ(config_.fullscreen_toggles, 1);
    EXPECT_EQ(ui_.queued.size(), 2u);   // Alt+Return reaches nothing else
    send(key_event(SDL_SCANCODE_F11));
    EXPECT_EQ(config_.fullscreen_toggles, 2);
    EXPECT_EQ(ui_.queued.size(), 3u);   // F11 is forwarded

    // While players are being assigned the UI hears nothing.
    start_player_assignment();
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    send(wheel);
    EXPECT_EQ(ui_.queued.size(), 3u);
}

TEST_F(Events, QuitBeforeAndAfterTheGameStarted) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_TRUE(send(quit));
    EXPECT_EQ(runtime_.quits, 1);

    runtime_.started = true;
    // With the game running a quit is a question first: the result is false, a prompt opens and
    // the count of quits stays at 1.
    EXPECT_FALSE(send(quit));
    EXPECT_EQ(menus_.quit_prompts, 1);
    EXPECT_EQ(ui_.mouse_mode_activations, 1);
    EXPECT_EQ(runtime_.quits, 1);

    // The pump stops at a quit and handles nothing after it.
    runtime_.started = false;
    SDL_Event key = key_event(SDL_SCANCODE_K);
    SDL_PushEvent(&quit);
    SDL_PushEvent(&key);
    pump_events();
    EXPECT_TRUE(is_quit_requested());
    EXPECT_TRUE(ui_.queued.empty());
}

TEST_F(Events, PumpRefreshesTheModMenuOnceTheGameRuns) {
    pump_events();
    EXPECT_EQ(menus_.mod_menu_refreshes, 0);
    runtime_.started = true;
    pump_events();
    // The pump before the start must not use up the single refresh, and the second one here must
    // not add another.
    pump_events();
    EXPECT_EQ(menus_.mod_menu_refreshes, 1);
}

TEST_F(Events, DroppedFilesArriveAsOneList) {
    SDL_Event begin{};
    begin.type = SDL_DROPBEGIN;
    send(begin);
    for (const char* name : {"a.kvx", "b.dlz", "c.dll"}) {
        SDL_Event drop{};
        drop.type = SDL_DROPFILE;
        // The handler takes over the string, and SDL's drop strings are released with SDL_free, so
        // it has to come from SDL's allocator and not be a literal.
        drop.drop.file = SDL_strdup(name);
        send(drop);
    }
    SDL_Event done{};
    done.type = SDL_DROPCOMPLETE;
    send(done);
    ASSERT_EQ(menus_.drops.size(), 1u);
    EXPECT_EQ(menus_.drops[0], (std::vector<std::filesystem::path>{"a.kvx", "b.dlz", "c.dll"}));

    // Dropped text is no file: its string is released (the leak checker of the sanitizer build
    // sees it otherwise) and nothing reaches the installer.
    SDL_Event text{};
    text.type = SDL_DROPTEXT;
    text.drop.file = SDL_strdup("some text");
    // Called directly because send would pass a copy, and the cleared pointer could not be seen in
    // text.
    handle_sdl_event(text);
    EXPECT_EQ(text.drop.file, nullptr);
    EXPECT_EQ(menus_.drops.size(), 1u);
}

TEST_F(Events, MouseAndGyroDeltasArePerPoll) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 3;
    motion.motion.yrel = -2;
    send(motion);
    send(motion);
    // The sensitivity is a percentage: two motions of 3 and -2 add up to 6 and -4, and 50 halves
    // them to 3 and -2. Until the poll the delta reads as 0, and a further poll without motion
    // brings it back to 0.
    config_.mouse_sensitivity = 50;
    float x, y;
    get_mouse_delta(x, y);
    EXPECT_EQ(x, 0.0f);
    poll_devices();
    get_mouse_delta(x, y);
    EXPECT_FLOAT_EQ(x, 3.0f);
    EXPECT_FLOAT_EQ(y, -2.0f);
    poll_devices();
    get_mouse_delta(x, y);
    EXPECT_EQ(x, 0.0f);
    ui_.capturing = true;   // a menu holds the mouse: no aim
    send(motion);
    poll_devices();
    get_mouse_delta(x, y);
    EXPECT_EQ(x, 0.0f);
    ui_.capturing = false;

    set_single_player_mode(true);
    VirtualPad pad(0x045E, 0x02E0);
    add_controller(SDL_GameControllerOpen(pad.device_index()));
    add_gyro_delta(pad.instance_id(), 1.0f, 2.0f);
    add_gyro_delta(pad.instance_id(), 0.5f, 0.5f);
    add_gyro_delta(12345, 9.0f, 9.0f);   // no such controller: dropped
    // The two samples sum to 1.5 and 2.5, doubled by 200 to 3 and 5; the dropped 9.0 would show at
    // once.
    config_.gyro_sensitivity = 200;
    poll_devices();
    get_gyro_delta(0, x, y);
    EXPECT_FLOAT_EQ(x, 3.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);
    poll_devices();
    get_gyro_delta(0, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

// SDL gives acceleration in metres per second squared and turning rates in radians per second; the
// time between samples comes from the timestamp in milliseconds.
SDL_Event sensor_event(SDL_JoystickID which, SDL_SensorType type, Uint32 ms, float a, float b, float c) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERSENSORUPDATE;
    e.csensor.which = which;
    e.csensor.sensor = type;
    e.csensor.timestamp = ms;
    e.csensor.data[0] = a;
    e.csensor.data[1] = b;
    e.csensor.data[2] = c;
    return e;
}

TEST_F(Events, SensorSamplesFeedTheFusion) {
    VirtualPad pad(0x045E, 0x02E0);
    add_controller(SDL_GameControllerOpen(pad.device_index()));
    const SDL_JoystickID id = pad.instance_id();

    send(sensor_event(id, SDL_SENSOR_ACCEL, 100, 0.0f, -9.80665f, 0.0f));
    EXPECT_NEAR(get_controller_state(id).latest_accel.y, -1.0f, 1e-6);

    // The first gyro sample comes long after start-up: it only starts the clock.
    send(sensor_event(id, SDL_SENSOR_GYRO, 60000, 0.1f, 0.0f, 0.0f));
    // Measured from 0, this sample would span 60 seconds and turn the orientation by 0.1 * 60 = 6
    // radians. The state is held as a copy, so it is fetched again after the next send.
    ControllerState s = get_controller_state(id);
    EXPECT_EQ(s.last_gyro_timestamp, 60000u);
    EXPECT_EQ(s.fusion.auto_calibration.window_time, 0.0f);
    EXPECT_EQ(s.fusion.motion.orientation.w, 1.0f);

    send(sensor_event(id, SDL_SENSOR_GYRO, 60010, 0.1f, 0.0f, 0.0f));
    s = get_controller_state(id);
    EXPECT_NEAR(s.fusion.auto_calibration.window_time, 0.010f, 1e-6);
    EXPECT_NEAR(s.fusion.gyro.x, 0.1f * 57.29578f, 1e-3);   // degrees per second, no bias yet
    EXPECT_LT(s.fusion.motion.orientation.w, 1.0f);
    // A long gap counts as the longest step.
    send(sensor_event(id, SDL_SENSOR_GYRO, 90000, 0.1f, 0.0f, 0.0f));
    EXPECT_NEAR(get_controller_state(id).fusion.auto_calibration.window_time, 0.010f + max_gyro_step, 1e-6);

    // The aim delta: x from the calibrated x rate.
    poll_devices();
    float gx = 0, gy = 0;
    set_single_player_mode(true);
    get_gyro_delta(0, gx, gy);
    // The expected value is about 11.46, twice the rate of 5.73 degrees per second. It is not
    // multiplied by time, so the long gap does not enlarge it.
    EXPECT_NEAR(gx, 2 * 0.1f * 57.29578f, 1e-3);
}

} // namespace
} // namespace kravelinput::test
