// The keyboard held by an overlay above the game (the renderer's inspector): the game reads none
// of its keys meanwhile, and a key it held back counts again only from its next press.
#include "devices/default_profiles.h"

namespace kravelinput::test {
namespace {

class KeyboardCapture : public DefaultProfilesTest {
protected:
    void SetUp() override {
        DefaultProfilesTest::SetUp();
        set_single_player_mode(true);
    }
    N64ControllerState read() {
        poll_devices();
        return get_n64_controller_state(0);
    }
    // A key pressed as SDL reports it: its state, then its event.
    void press(SDL_Scancode sc, bool repeat = false) {
        set_key(sc, true);
        SDL_Event e = key_event(sc, 0, repeat);
        handle_sdl_event(e);
    }
};

TEST_F(KeyboardCapture, KeysPressedOrHeldWhileCapturedCountOnlyFromTheirNextPress) {
    // W held before the capture begins (the stick up), D tapped just before it.
    press(SDL_SCANCODE_W);
    press(SDL_SCANCODE_D);
    set_key(SDL_SCANCODE_D, false);
    set_keyboard_captured(true);
    EXPECT_TRUE(is_keyboard_captured());
    // Typed while captured: Return (START), Space (A), S; state and events both withheld.
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_SPACE);
    press(SDL_SCANCODE_S);
    press(SDL_SCANCODE_SPACE, true);
    N64ControllerState s = read();
    EXPECT_EQ(s.buttons, 0);
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_EQ(read().buttons, 0);

    // Let go with Return, Space, S and W still held, and a repeat of Space: none counts.
    set_keyboard_captured(false);
    EXPECT_FALSE(is_keyboard_captured());
    press(SDL_SCANCODE_SPACE, true);
    s = read();
    EXPECT_EQ(s.buttons, 0);
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.0f);

    // Return and W released and pressed again: those two count, the others stay held back.
    set_key(SDL_SCANCODE_RETURN, false);
    set_key(SDL_SCANCODE_W, false);
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_W);
    s = read();
    EXPECT_EQ(s.buttons, 0x1000);
    EXPECT_EQ(s.y, 1.0f);
    EXPECT_EQ(s.x, 0.0f);
    // A key first pressed after the capture counts at once, tapped or held.
    press(SDL_SCANCODE_A);
    set_key(SDL_SCANCODE_A, false);
    EXPECT_EQ(read().x, -1.0f);
    EXPECT_EQ(read().x, 0.0f);

    // A key-down during a capture releases nothing (the overlay took it).
    set_keyboard_captured(true);
    set_key(SDL_SCANCODE_RETURN, false);
    press(SDL_SCANCODE_RETURN);
    set_keyboard_captured(false);
    EXPECT_EQ(read().buttons, 0);
}

TEST_F(KeyboardCapture, ControllersReadOnWhileTheKeyboardIsCaptured) {
    VirtualPad pad(0x045E, 0x02E0, "Pad");
    SDL_GameController* c = SDL_GameControllerOpen(pad.device_index());
    ASSERT_NE(c, nullptr);
    add_controller(c);
    set_keyboard_captured(true);
    pad.set_button(SDL_CONTROLLER_BUTTON_START, true);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    press(SDL_SCANCODE_SPACE);
    const N64ControllerState s = read();
    EXPECT_EQ(s.buttons, 0x1000);
    EXPECT_FLOAT_EQ(s.x, -1.0f);
}

} // namespace
} // namespace kravelinput::test
