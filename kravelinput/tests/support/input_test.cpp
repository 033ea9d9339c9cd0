/*
 * Runs the tests on real SDL without a display, sound or hardware. A global environment starts SDL
 * once per process, VirtualPad attaches a software controller, and the fixture installs the fakes
 * around each test. Input is simulated either by changing SDL's own key or joystick state, or by
 * building an event that the test passes on itself. SDL's keyboard array and event queue outlive a
 * single test, so both SetUp and TearDown clear them.
 */
#include "support/input_test.h"

#include <cstdlib>

#include <unistd.h>

namespace kravelinput::test {

namespace {

class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The driver variables must be set before SDL_Init, which reads them when it picks its
        // drivers. The last argument overwrites values from the user's shell.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL drops joystick input while the program has no focused window, and these tests have
        // none.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const g_sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

} // namespace

VirtualPad::VirtualPad(Uint16 vendor, Uint16 product, const char* name) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = vendor;
    desc.product_id = product;
    // One bit for each button: 21 buttons give 0x1FFFFF. The axis mask is built the same way, and
    // 6 axes give 0x3F.
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = name;
    // SDL hands this pointer back to on_rumble, so the object must stay at the same address until
    // the device is detached.
    desc.userdata = this;
    desc.Rumble = &VirtualPad::on_rumble;
    device_index_ = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(device_index_, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(device_index_);
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
}

VirtualPad::~VirtualPad() { detach(); }

// May be called more than once: the null handle makes later calls, including the destructor's,
// return at once.
void VirtualPad::detach() {
    if (!joystick_) {
        return;
    }
    // Read before the handle is closed. Device indices shift when other devices come and go, so
    // the device is found again by its instance id.
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
}

void VirtualPad::set_button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    // The setter only stores the value in the virtual device. The update carries it into SDL's
    // joystick state and raises the events.
    SDL_JoystickUpdate();
}

void VirtualPad::set_axis(SDL_GameControllerAxis axis, Sint16 value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, value);
    SDL_JoystickUpdate();
}

std::vector<VirtualPad::Rumble> VirtualPad::rumbles() const {
    std::lock_guard lock(mutex_);
    return rumbles_;
}

int SDLCALL VirtualPad::on_rumble(void* self, Uint16 low, Uint16 high) {
    auto* pad = static_cast<VirtualPad*>(self);
    // A simulated failure returns before recording, so rumbles() lists only requests that
    // succeeded.
    if (pad->fail_rumble_) {
        return -1;
    }
    std::lock_guard lock(pad->mutex_);
    pad->rumbles_.push_back({low, high});
    return 0;
}

// Writes straight into SDL's internal array, past the const of the returned pointer. No key event
// is queued, so only code that polls the keyboard sees the change.
void set_key(SDL_Scancode scancode, bool down) {
    int count = 0;
    auto* keys = const_cast<Uint8*>(SDL_GetKeyboardState(&count));
    ASSERT_LT(int(scancode), count);
    keys[scancode] = down ? 1 : 0;
}

void release_all_keys() {
    int count = 0;
    auto* keys = const_cast<Uint8*>(SDL_GetKeyboardState(&count));
    std::fill(keys, keys + count, Uint8(0));
    // SDL keeps modifiers apart from the key array, so clearing the keys would leave Shift or Ctrl
    // active.
    SDL_SetModState(KMOD_NONE);
}

void InputTest::SetUp() {
    reset_input_state();
    set_config_services(&config_);
    set_ui_services(&ui_);
    set_menu_services(&menus_);
    set_runtime_services(&runtime_);
    release_all_keys();
    drain_events();
}

void InputTest::TearDown() {
    reset_input_state();
    // The services are members of this fixture and die with it, so the library must let go of the
    // pointers here.
    set_config_services(nullptr);
    set_ui_services(nullptr);
    set_menu_services(nullptr);
    set_runtime_services(nullptr);
    release_all_keys();
    drain_events();
    if (!temp_.empty()) {
        std::error_code ec;
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        std::filesystem::remove_all(temp_, ec);
    }
}

std::filesystem::path InputTest::temp_dir() {
    if (temp_.empty()) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite, test and process id together keep parallel runs apart. Leftovers from an earlier
        // process with the same id are removed before the folder is created.
        temp_ = std::filesystem::temp_directory_path() /
                ("kravelinput_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(getpid()));
        std::filesystem::remove_all(temp_);
        std::filesystem::create_directories(temp_);
    }
    return temp_;
}

void InputTest::pump_events() { poll_sdl_events(); }

void InputTest::drain_events() {
    // Pumping first moves waiting device events into the queue, so that the flush discards those
    // too.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

SDL_Event key_event(SDL_Scancode scancode, Uint16 mod, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event button_event(SDL_JoystickID which, SDL_GameControllerButton button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = which;
    e.cbutton.button = Uint8(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event axis_event(SDL_JoystickID which, SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = value;
    return e;
}

} // namespace kravelinput::test
