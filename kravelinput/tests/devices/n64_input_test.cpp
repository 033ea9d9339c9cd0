// The N64 controller state from profiles and devices, the deadzone, and rumble.
#include "devices/default_profiles.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace kravelinput::test {
namespace {

using G = GameInput;

class N64Input : public DefaultProfilesTest {
protected:
    SDL_GameController* open(VirtualPad& pad) {
        SDL_GameController* c = SDL_GameControllerOpen(pad.device_index());
        EXPECT_NE(c, nullptr);
        add_controller(c);
        return c;
    }
    N64ControllerState read(uint32_t player) {
        poll_devices();
        return get_n64_controller_state(player);
    }
};

TEST_F(N64Input, SinglePlayerMergesKeyboardAndEveryController) {
    set_single_player_mode(true);
    VirtualPad p1(0x045E, 0x02E0, "Pad 1"), p2(0x054C, 0x0CE6, "Pad 2");
    open(p1);
    open(p2);
    p1.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    p2.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -8192);
    p2.set_button(SDL_CONTROLLER_BUTTON_START, true);
    N64ControllerState s = read(0);
    EXPECT_FLOAT_EQ(s.x, -1.0f);   // the larger push wins
    EXPECT_EQ(s.buttons, 0x1000);

    p1.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    s = read(0);
    EXPECT_NEAR(s.x, (-0.25f + 0.05f) / 0.95f, 1e-6);   // deadzone 5 rescales

    // Keyboard and controller push the same way: clamped to -1.
    p2.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    set_key(SDL_SCANCODE_A, true);
    set_key(SDL_SCANCODE_SPACE, true);
    p1.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);   // R
    p1.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);         // stick up
    s = read(0);
    EXPECT_FLOAT_EQ(s.x, -1.0f);
    EXPECT_FLOAT_EQ(s.y, 1.0f);
    EXPECT_EQ(s.buttons, 0x1000 | 0x8000 | 0x0010);

    // A withheld game (a menu captures input) reads nothing.
    ui_.capturing = true;
    s = read(0);
    EXPECT_EQ(s.buttons, 0);
    EXPECT_EQ(s.x, 0.0f);
}

TEST_F(N64Input, KeysFollowTheKeyRules) {
    set_key(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(read(0).buttons, 0x1000);
    SDL_SetModState(KMOD_LALT);   // Alt+Return is the fullscreen key, never game input
    EXPECT_EQ(read(0).buttons, 0);
    SDL_SetModState(KMOD_NONE);
    // Keyboard stick inputs have no deadzone; opposite keys cancel.
    set_key(SDL_SCANCODE_D, true);
    EXPECT_FLOAT_EQ(read(0).x, 1.0f);
    set_key(SDL_SCANCODE_A, true);
    EXPECT_FLOAT_EQ(read(0).x, 0.0f);
    // Bindings out of range read nothing.
    EXPECT_FALSE(get_input_digital(0, key_binding(-1)));
    EXPECT_FALSE(get_input_digital(0, key_binding(100000)));
    EXPECT_FALSE(get_input_digital(0, InputField{InputType(2), SDL_SCANCODE_RETURN}));
}

TEST_F(N64Input, WhatTheUserBindsIsWhatPlays) {
    VirtualPad pad(0x045E, 0x02E0);
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = pad.device_index();
    ::testing::internal::CaptureStdout();
    handle_sdl_event(added);
    ::testing::internal::GetCapturedStdout();
    SDL_GameController* c = get_controller_from_instance_id(pad.instance_id());
    start_player_assignment();
    SDL_Event e = button_event(pad.instance_id(), SDL_CONTROLLER_BUTTON_A);
    handle_sdl_event(e);
    confirm_player_assignment();
    handle_sdl_event(e);   // closes the assignment
    const int profile = get_controller_profile(c);
    ASSERT_EQ(get_player_input_profile(0, InputDevice::Controller), profile);

    // Bind A to the Y button through a scan on that player's pad.
    start_binding_scan(0, G::A, 0, InputDevice::Controller);
    SDL_Event y = button_event(pad.instance_id(), SDL_CONTROLLER_BUTTON_Y);
    handle_sdl_event(y);
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(profile, G::A, 0), button_binding(SDL_CONTROLLER_BUTTON_Y));

    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(read(0).buttons, 0);
    pad.set_button(SDL_CONTROLLER_BUTTON_A, false);
    pad.set_button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_EQ(read(0).buttons, 0x8000 | 0x0002);   // A, and C-left keeps its second default (Y)
    // Player 2 has no controller: nothing, even with controllers connected.
    EXPECT_EQ(read(2).buttons, 0);
    EXPECT_EQ(get_controller_axis(2, 1, true), 0.0f);
}

TEST_F(N64Input, AxisReadsOnlyItsOwnDirection) {
    set_single_player_mode(true);
    VirtualPad pad(0x045E, 0x02E0);
    open(pad);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    poll_devices();
    EXPECT_NEAR(get_controller_axis(0, 1, true), 1.0f, 1e-4);
    EXPECT_EQ(get_controller_axis(0, -1, true), 0.0f);
    EXPECT_EQ(get_controller_axis(0, 0, true), 0.0f);
    EXPECT_EQ(get_controller_axis(0, 7, true), 0.0f);
    EXPECT_FALSE(get_controller_button(0, 21));
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    set_right_stick_suppressed(true);
    EXPECT_EQ(get_controller_axis(0, 3, true), 0.0f);
    float x, y;
    get_right_stick(0, x, y);   // the right stick itself ignores suppression
    EXPECT_NEAR(x, 1.0f, 1e-4);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(N64Input, Deadzone) {
    struct Case {
        double deadzone;
        float in, out;
    };
    const Case cases[] = {
        {5, 0.05f, 0.0f}, {5, 0.525f, 0.5f}, {5, 1.0f, 1.0f}, {5, -1.0f, -1.0f}, {5, -0.525f, -0.5f},
        {0, 0.3f, 0.3f},  {100, 1.0f, 0.0f}, {100, -0.99f, 0.0f},
    };
    for (const Case& c : cases) {
        config_.deadzone = c.deadzone;
        float x = 9, y = 9;
        apply_stick_deadzone(c.in, -c.in, x, y);
        EXPECT_NEAR(x, c.out, 1e-6) << c.deadzone << " " << c.in;
        EXPECT_NEAR(y, -c.out, 1e-6) << c.deadzone << " " << c.in;
    }
}

TEST_F(N64Input, RumbleRisesDecaysAndStopsWithUpdates) {
    set_single_player_mode(true);
    VirtualPad pad(0x045E, 0x02E0);
    open(pad);
    poll_devices();
    const auto motor = [](float level) {
        return Uint16(65535.0 * double((3.0f - 2.0f * level) * level * level));
    };

    set_n64_rumble(0, true);
    std::vector<float> levels;
    for (int i = 0; i < 6; ++i) {
        update_rumble();
        levels.push_back(get_player_rumble_level(0));
    }
    EXPECT_NEAR(levels[0], 0.17f, 1e-6);
    EXPECT_NEAR(levels[1], 0.34f, 1e-6);
    EXPECT_NEAR(levels[2], 0.51f, 1e-6);
    EXPECT_EQ(levels[5], 1.0f);   // full after 6 updates
    set_n64_rumble(0, false);
    update_rumble();
    EXPECT_NEAR(get_player_rumble_level(0), 0.91f, 1e-6);
    int updates = 1;
    while (get_player_rumble_level(0) > 0.0f && updates < 100) {
        update_rumble();
        ++updates;
    }
    EXPECT_EQ(updates, 27);   // from 1 to 0 in 27 updates

    const auto sent = pad.rumbles();
    ASSERT_EQ(sent.size(), 6u + 27u);
    EXPECT_EQ(sent[0].low, 0);
    EXPECT_EQ(sent[0].high, motor(levels[0]));
    EXPECT_EQ(sent[2].high, motor(levels[2]));
    EXPECT_EQ(sent[5].high, 65535);
    EXPECT_EQ(sent.back().high, 0);

    // Rumble on, then no more updates: the motor stops by itself.
    set_n64_rumble(0, true);
    update_rumble();
    ASSERT_GT(pad.rumbles().back().high, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(rumble_duration_ms * 4);
    while (std::chrono::steady_clock::now() < deadline && pad.rumbles().back().high != 0) {
        SDL_JoystickUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(pad.rumbles().back().high, 0);
    EXPECT_EQ(pad.rumbles().back().low, 0);
}

// SDL passes a rumble request to the device only when the motor values change.
TEST_F(N64Input, RumbleStrengthAndRefusal) {
    set_single_player_mode(true);
    VirtualPad pad(0x045E, 0x02E0);
    open(pad);
    poll_devices();
    config_.rumble_strength = 0;
    set_n64_rumble(0, true);
    update_rumble();
    update_rumble();
    EXPECT_TRUE(pad.rumbles().empty());   // the motor value stays 0

    config_.rumble_strength = 50;
    pad.fail_rumble(true);
    update_rumble();   // refused: never asked again
    pad.fail_rumble(false);
    update_rumble();
    update_rumble();
    EXPECT_TRUE(pad.rumbles().empty());
    // Registered anew, it is asked again.
    remove_controller(pad.instance_id());
    open(pad);
    poll_devices();
    update_rumble();
    ASSERT_EQ(pad.rumbles().size(), 1u);
    EXPECT_GT(pad.rumbles()[0].high, 0);
    EXPECT_LE(pad.rumbles()[0].high, 32767);   // half strength

    // No rumble option: nothing is sent; out-of-range players are ignored.
    config_.rumble_option = false;
    update_rumble();
    set_n64_rumble(500, true);
    EXPECT_EQ(pad.rumbles().size(), 1u);
}

TEST_F(N64Input, MultiplayerRumbleGoesToTheSlotController) {
    VirtualPad x(0x045E, 0x02E0, "X"), y(0x054C, 0x0CE6, "Y");
    open(x);
    open(y);
    start_player_assignment();
    SDL_Event ey = button_event(y.instance_id(), SDL_CONTROLLER_BUTTON_A);
    handle_sdl_event(ey);
    SDL_Event ex = button_event(x.instance_id(), SDL_CONTROLLER_BUTTON_A);
    handle_sdl_event(ex);
    confirm_player_assignment();
    set_n64_rumble(1, true);
    update_rumble();
    ASSERT_EQ(x.rumbles().size(), 1u);
    EXPECT_GT(x.rumbles()[0].high, 0);   // player 1 is X
    EXPECT_TRUE(y.rumbles().empty());
}

} // namespace
} // namespace kravelinput::test

namespace kravelinput::test {
namespace {

TEST_F(N64Input, OsEmulationCallbacksServeThePorts) {
    const osemu::input_callbacks_t cb = n64_input_callbacks();
    ASSERT_TRUE(cb.poll_input && cb.get_n64_input && cb.set_rumble && cb.get_connected_device_info);
    VirtualPad pad(0x045E, 0x02E0);
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = pad.device_index();
    ::testing::internal::CaptureStdout();
    handle_sdl_event(added);
    ::testing::internal::GetCapturedStdout();
    start_player_assignment();
    add_keyboard_player();
    SDL_Event e = button_event(pad.instance_id(), SDL_CONTROLLER_BUTTON_A);
    handle_sdl_event(e);
    confirm_player_assignment();
    ASSERT_EQ(get_player_device(1, false), InputDevice::Controller);

    // Port 0 is a keyboard player whose multiplayer profile starts empty: Space plays
    // only once the player binds it.
    pad.set_button(SDL_CONTROLLER_BUTTON_START, true);
    set_key(SDL_SCANCODE_SPACE, true);
    cb.poll_input();
    uint16_t buttons = 1;
    float x = 9, y = 9;
    EXPECT_TRUE(cb.get_n64_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(x, 0.0f);
    start_binding_scan(0, G::A, 0, InputDevice::Keyboard);
    SDL_Event space = key_event(SDL_SCANCODE_SPACE);
    handle_sdl_event(space);
    EXPECT_TRUE(cb.get_n64_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0x8000);
    // Port 1 is the pad with its own profile; port 2 is empty.
    EXPECT_TRUE(cb.get_n64_input(1, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0x1000);
    EXPECT_FALSE(cb.get_n64_input(2, &buttons, &x, &y));
    EXPECT_EQ(cb.get_connected_device_info(0).connected_device, 1u);
    EXPECT_EQ(cb.get_connected_device_info(1).connected_device, 1u);
    EXPECT_EQ(cb.get_connected_device_info(2).connected_device, 0u);
    EXPECT_EQ(cb.get_connected_device_info(1).connected_pak, 0u);

    cb.set_rumble(1, true);
    cb.poll_input();
    ASSERT_FALSE(pad.rumbles().empty());
    EXPECT_GT(pad.rumbles().back().high, 0);
}

} // namespace
} // namespace kravelinput::test
