// Shared test fixture: SDL with dummy drivers, recording neighbours and virtual controllers.
#pragma once

#include "kravelinput/kravelinput.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kravelinput::test {

// Answers from public fields, so a test can change a setting between two calls and the next query
// returns the new value.
class FakeConfig : public ConfigServices {
public:
    int fullscreen_toggles = 0;
    bool mouse_option = true;
    double mouse_sensitivity = 100.0;
    double gyro_sensitivity = 100.0;
    double deadzone = 5.0;
    bool rumble_option = true;
    double rumble_strength = 100.0;

    void toggle_fullscreen() override { ++fullscreen_toggles; }
    bool has_mouse_sensitivity_option() override { return mouse_option; }
    double get_mouse_sensitivity() override { return mouse_sensitivity; }
    double get_gyro_sensitivity() override { return gyro_sensitivity; }
    double get_joystick_deadzone() override { return deadzone; }
    bool has_rumble_strength_option() override { return rumble_option; }
    double get_rumble_strength() override { return rumble_strength; }
};

// Keeps forwarded events in order of arrival and lets a test choose the UI state that the library
// sees.
class FakeUi : public UiServices {
public:
    std::vector<SDL_Event> queued;
    bool capturing = false;
    bool mouse_active = false;
    int mouse_mode_activations = 0;

    // Stores a copy of the event structure. Pointers inside an event, such as the file name of a
    // drop event, are copied as pointers and not as text.
    void queue_event(const SDL_Event& event) override { queued.push_back(event); }
    bool is_context_capturing_input() override { return capturing; }
    bool is_mouse_active() override { return mouse_active; }
    void activate_mouse_mode() override { ++mouse_mode_activations; }

    // Reduces the record to event types, so a test can compare a whole sequence in one assertion.
    std::vector<uint32_t> queued_types() const {
        std::vector<uint32_t> t;
        for (const SDL_Event& e : queued) {
            t.push_back(e.type);
        }
        return t;
    }
};

class FakeMenus : public MenuServices {
public:
    int quit_prompts = 0;
    // One inner list per call, which keeps two separate drops distinct from one drop of several
    // files.
    std::vector<std::vector<std::filesystem::path>> drops;
    int mod_menu_refreshes = 0;
    int assign_modal_closes = 0;
    int controls_page_updates = 0;

    void open_quit_game_prompt() override { ++quit_prompts; }
    void drop_files(const std::vector<std::filesystem::path>& files) override { drops.push_back(files); }
    void refresh_mod_menu_for_running_game() override { ++mod_menu_refreshes; }
    void close_assign_players_modal() override { ++assign_modal_closes; }
    void queue_controls_page_update() override { ++controls_page_updates; }
};

// Stands in for the running game. quit() only counts, so the test process carries on and can check
// the number of requests.
class FakeRuntime : public RuntimeServices {
public:
    bool started = false;
    int quits = 0;
    // Moves only when a test sets it. It is atomic, so another thread may read the time while the
    // test changes it, and it starts at 1000 so that a stamp differs from a zeroed field.
    std::atomic<uint64_t> now{1000};

    bool is_game_started() override { return started; }
    void quit() override { ++quits; }
    uint64_t time_since_start() override { return now.load(); }
};

// A virtual SDL game controller: 6 axes, 21 buttons, recording rumble requests.
class VirtualPad {
public:
    struct Rumble {
        Uint16 low, high;
    };

    VirtualPad(Uint16 vendor, Uint16 product, const char* name = "Virtual Pad");
    ~VirtualPad();
    // SDL holds a pointer to this object for the rumble callback, so a copy would not be the
    // registered device. Deleting the copy operations also leaves the class without moves.
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // The index from the time of attachment. It can go stale once other devices are added or
    // removed, whereas the instance id stays with the device.
    int device_index() const { return device_index_; }
    // The joystick of the device (opened by the test for setting its state).
    SDL_Joystick* joystick() const { return joystick_; }
    SDL_JoystickID instance_id() const { return SDL_JoystickInstanceID(joystick_); }
    void set_button(SDL_GameControllerButton button, bool down);
    void set_axis(SDL_GameControllerAxis axis, Sint16 value);
    void detach();

    // Returns a copy made under the lock, so the caller can inspect it while further requests
    // arrive.
    std::vector<Rumble> rumbles() const;
    void fail_rumble(bool fail) { fail_rumble_ = fail; }

private:
    // Static because SDL expects a plain C function pointer; `self` carries the object. Returning
    // -1 tells SDL that the request failed.
    static int SDLCALL on_rumble(void* self, Uint16 low, Uint16 high);

    int device_index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    // Guards rumbles_, and is mutable because the const reader has to lock it. The failure flag is
    // atomic instead and is read without the lock.
    mutable std::mutex mutex_;
    std::vector<Rumble> rumbles_;
    std::atomic<bool> fail_rumble_{false};
};

// Sets a key of SDL's keyboard state array (what SDL_GetKeyboardState reports).
void set_key(SDL_Scancode scancode, bool down);
// Also clears the modifier state, so no Shift or Ctrl carries over to the next test.
void release_all_keys();

// Each test starts from a fresh input state with recording neighbours installed.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A folder of its own for this test.
    std::filesystem::path temp_dir();
    // Pumps SDL and hands every pending event to the input library.
    void pump_events();
    // Drains SDL's queue without handling it.
    void drain_events();

    // The library receives pointers to these four objects in SetUp, so a test may adjust them at
    // any point and check their counters afterwards.
    FakeConfig config_;
    FakeUi ui_;
    FakeMenus menus_;
    FakeRuntime runtime_;
    // Empty until temp_dir() is first called. TearDown deletes the folder only when this is set,
    // so tests without files never touch the disk here.
    std::filesystem::path temp_;
};

// These three builders only fill in a structure and do not queue it. The test hands the event to
// the library or to SDL itself.
SDL_Event key_event(SDL_Scancode scancode, Uint16 mod = 0, bool repeat = false);
// `which` is the instance id of the joystick, as in SDL's own button and axis events, and not the
// device index.
SDL_Event button_event(SDL_JoystickID which, SDL_GameControllerButton button, bool down = true);
SDL_Event axis_event(SDL_JoystickID which, SDL_GameControllerAxis axis, Sint16 value);

} // namespace kravelinput::test
