// Joysticks that SDL cannot map: the generic mapping makes them game controllers that drive the
// game through the default bindings, like every other controller.
#include "devices/default_profiles.h"

#include <thread>

namespace kravelinput::test {
namespace {

// A virtual joystick of no known kind (SDL has no mapping for it).
class VirtualJoystick {
public:
    VirtualJoystick(int axes, int buttons, int hats) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.vendor_id = 0x1234;
        desc.product_id = Uint16(0x100 + axes * 16 + buttons);
        desc.name = "Arcade, Stick";
        index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
    }
    ~VirtualJoystick() {
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        SDL_JoystickClose(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
    }
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down); SDL_JoystickUpdate(); }
    void axis(int a, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick, a, v); SDL_JoystickUpdate(); }
    void hat(Uint8 v) { SDL_JoystickSetVirtualHat(joystick, 0, v); SDL_JoystickUpdate(); }

    int index = -1;
    SDL_Joystick* joystick = nullptr;
};

class GenericJoystick : public DefaultProfilesTest {
protected:
    void SetUp() override {
        DefaultProfilesTest::SetUp();
        set_single_player_mode(true);
    }
    void open(VirtualJoystick& j) {
        ASSERT_FALSE(SDL_IsGameController(j.index));
        ASSERT_TRUE(add_generic_mapping(j.index)) << SDL_GetError();
        ::testing::internal::CaptureStdout();
        ASSERT_NE(open_controller(j.index), nullptr);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(open_controller(j.index), nullptr);   // once only
    }
    N64ControllerState read() {
        poll_devices();
        return get_n64_controller_state(0);
    }
};

TEST_F(GenericJoystick, ButtonsHatAndAxesOfAFourAxisJoystick) {
    VirtualJoystick j(4, 10, 1);
    open(j);
    const std::pair<int, uint16_t> buttons[] = {
        {0, 0x8000}, {1, 0x4000}, {2, 0}, {3, 0x0008}, {4, 0x0020},   // A, B, -, C-up, L
        {5, 0x0010}, {6, 0x2000}, {7, 0}, {8, 0x1000}, {9, 0},        // R, Z, -, START, -
    };
    for (const auto& [b, mask] : buttons) {
        SCOPED_TRACE(b);
        j.button(b, true);
        EXPECT_EQ(read().buttons, mask);
        j.button(b, false);
    }
    const std::pair<Uint8, uint16_t> hats[] = {
        {SDL_HAT_UP, 0x0800}, {SDL_HAT_DOWN, 0x0400}, {SDL_HAT_LEFT, 0x0200}, {SDL_HAT_RIGHT, 0x0100}};
    for (const auto& [h, mask] : hats) {
        j.hat(h);
        EXPECT_EQ(read().buttons, mask) << int(h);
    }
    j.hat(SDL_HAT_CENTERED);
    j.axis(0, -32768);   // stick left
    j.axis(1, -32768);   // and up
    N64ControllerState s = read();
    EXPECT_FLOAT_EQ(s.x, -1.0f);
    EXPECT_FLOAT_EQ(s.y, 1.0f);
    EXPECT_EQ(s.buttons, 0);
    j.axis(2, 32767);    // C-right
    j.axis(3, -32768);   // C-up
    EXPECT_EQ(read().buttons, 0x0001 | 0x0008);
}

TEST_F(GenericJoystick, CButtonsOfAFiveAxisJoystickComeFromAxes3And4) {
    VirtualJoystick j(5, 4, 0);
    open(j);
    j.axis(2, 32767);
    EXPECT_EQ(read().buttons, 0);
    j.axis(3, -32768);   // C-left
    j.axis(4, 32767);    // C-down
    EXPECT_EQ(read().buttons, 0x0002 | 0x0004);
}

TEST(GenericMapping, OnlyTheDevicesOwnInputsAreMapped) {
    const std::string three = make_generic_mapping("03000000341200001301000000000000", "Pad, with comma", 2, 3, 0);
    EXPECT_EQ(three, "03000000341200001301000000000000,Pad  with comma,a:b0,x:b1,leftx:a0,lefty:a1,"
                     "platform:Linux,");
    // Enough buttons for all; a hat; the C buttons from axes 2 and 3.
    const std::string full = make_generic_mapping("g", "", 4, 12, 1);
    for (const char* part : {",lefttrigger:b6,", ",start:b8,", ",dpleft:h0.8,", ",rightx:a2,", ",righty:a3,",
                             ",Generic joystick,"}) {
        EXPECT_NE(full.find(part), std::string::npos) << part;
    }
    for (const char* part : {":b2,", ":b7,", ":b9,", ":b10,"}) {
        EXPECT_EQ(full.find(part), std::string::npos) << part;
    }
}

TEST_F(GenericJoystick, AKeyTappedBetweenTwoReadsIsSeenByTheNextReadAlone) {
    // Key-downs that SDL's key array no longer shows (released before the read), the read coming
    // late (a frame the game took long over): the next read sees each held, the one after does not.
    SDL_Event down = key_event(SDL_SCANCODE_SPACE);
    handle_sdl_event(down);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(read().buttons, 0x8000);
    EXPECT_EQ(read().buttons, 0);
    // Two taps of two buttons between reads: both in the next read.
    SDL_Event start = key_event(SDL_SCANCODE_RETURN), z = key_event(SDL_SCANCODE_Q);
    handle_sdl_event(start);
    handle_sdl_event(z);
    EXPECT_EQ(read().buttons, 0x1000 | 0x2000);
    EXPECT_EQ(read().buttons, 0);
    // A key the menus took is none of the game's once they let go.
    ui_.capturing = true;
    SDL_Event taken = key_event(SDL_SCANCODE_SPACE);
    handle_sdl_event(taken);
    ui_.capturing = false;
    EXPECT_EQ(read().buttons, 0);
    // A repeat is no new press.
    SDL_Event repeat = key_event(SDL_SCANCODE_SPACE, 0, true);
    handle_sdl_event(repeat);
    EXPECT_EQ(read().buttons, 0);
    // Return with Alt held is the full-screen key, never a game input, tapped or not.
    SDL_Event alt_return = key_event(SDL_SCANCODE_RETURN, KMOD_LALT);
    handle_sdl_event(alt_return);
    SDL_SetModState(KMOD_LALT);
    EXPECT_EQ(read().buttons, 0);
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(read().buttons, 0);
}

} // namespace
} // namespace kravelinput::test
