// The vocabulary of the input library: game inputs, bindings, devices and profiles.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kravelinput {

// The game inputs; the value indexes a profile's bindings.
enum class GameInput : uint32_t {
    Y_AXIS_POS = 0,
    Y_AXIS_NEG = 1,
    X_AXIS_NEG = 2,
    X_AXIS_POS = 3,
    A = 4,
    B = 5,
    Z = 6,
    L = 7,
    R = 8,
    START = 9,
    C_UP = 10,
    C_DOWN = 11,
    C_LEFT = 12,
    C_RIGHT = 13,
    DPAD_UP = 14,
    DPAD_DOWN = 15,
    DPAD_LEFT = 16,
    DPAD_RIGHT = 17,
    TOGGLE_MENU = 18,
    ACCEPT_MENU = 19,
    BACK_MENU = 20,
    APPLY_MENU = 21,
    TAB_LEFT_MENU = 22,
    TAB_RIGHT_MENU = 23,
    COUNT = 24, // also "no input"
};

inline constexpr uint32_t game_input_count = 24;
inline constexpr uint32_t bindings_per_input = 2;

// Throws std::out_of_range("invalid array<T, N> subscript") for 24 and above.
void check_game_input(uint32_t input);

// N64 controller button mask of a button input (4..17); 0 for every other input.
uint16_t n64_button_mask(GameInput input);

enum class InputType : uint32_t {
    None = 0,
    Keyboard = 1,             // id: SDL scancode
    ControllerButton = 3,     // id: SDL game-controller button
    ControllerAxis = 4,       // id: +(axis + 1) positive direction, -(axis + 1) negative
};

// One binding, 8 bytes. As a 64-bit value the type is the low word, the id the high word.
struct InputField {
    InputType input_type = InputType::None;
    int32_t input_id = 0;

    constexpr uint64_t to_u64() const {
        return uint64_t(uint32_t(input_type)) | (uint64_t(uint32_t(input_id)) << 32);
    }
    static constexpr InputField from_u64(uint64_t v) {
        return InputField{InputType(uint32_t(v)), int32_t(uint32_t(v >> 32))};
    }
    constexpr bool empty() const { return to_u64() == 0; }
    // The binding as shown to the user, in prompt-font glyphs ("" when unbound).
    std::string to_string() const;

    friend constexpr bool operator==(const InputField&, const InputField&) = default;
};
static_assert(sizeof(InputField) == 8);

constexpr InputField key_binding(int32_t scancode) { return {InputType::Keyboard, scancode}; }
constexpr InputField button_binding(int32_t button) { return {InputType::ControllerButton, button}; }
// axis: SDL axis number; positive selects the direction.
constexpr InputField axis_binding(int32_t axis, bool positive) {
    return {InputType::ControllerAxis, positive ? axis + 1 : -(axis + 1)};
}

enum class InputDevice : uint32_t {
    Controller = 0,
    Keyboard = 1,
    None = 2,
};

using ProfileBindings = std::array<std::array<InputField, bindings_per_input>, game_input_count>;

struct InputProfile {
    std::string key;            // unique, case-sensitive
    std::string name;           // shown to the user
    InputDevice device = InputDevice::None;
    ProfileBindings bindings{}; // [GameInput][slot]
    bool custom = false;
};

} // namespace kravelinput
