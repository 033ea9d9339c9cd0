// Bindings, default mappings, the profile table and binding text.
#include "support/input_test.h"

#include <stdexcept>

namespace kravelinput::test {
namespace {

using G = GameInput;

// Adds nothing to the shared fixture. The suite name becomes part of the temp_dir() path, and each
// test begins with the library state reset.
class Bindings : public InputTest {};

// The low 32 bits hold the type and the high 32 bits the id. Space is scancode 44 (0x2C) and the
// keyboard type is 1, which gives 0x0000002C00000001. An empty field packs to 0.
TEST_F(Bindings, SixtyFourBitFormKeepsTypeLowAndIdHigh) {
    EXPECT_EQ(InputField{}.to_u64(), 0u);
    EXPECT_EQ(key_binding(SDL_SCANCODE_SPACE).to_u64(), 0x0000002C00000001ull);
    // Axis ids are one-based and carry the direction in their sign, because a plain 0 could not be
    // negated. Axis 0 becomes -1 or 1, and axis 3 becomes -4 or 4.
    EXPECT_EQ(axis_binding(0, false), (InputField{InputType::ControllerAxis, -1}));
    EXPECT_EQ(axis_binding(0, true), (InputField{InputType::ControllerAxis, 1}));
    // 0xFFFFFFFC is -4 in 32-bit two's complement, so the id must be read back as signed. Packing
    // it again must give an equal field, or a saved negative axis direction would change on
    // reload.
    const InputField neg = InputField::from_u64((uint64_t(0xFFFFFFFCu) << 32) | 4);
    EXPECT_EQ(neg.input_type, InputType::ControllerAxis);
    EXPECT_EQ(neg.input_id, -4);
    EXPECT_EQ(InputField::from_u64(neg.to_u64()), neg);
}

// Literal numbers are compared here on purpose of format: -4 is axis 3 (right stick Y) pushed up,
// 8 is the right stick click, and 5 is axis 4 (left trigger) in the positive direction.
TEST_F(Bindings, DefaultMappingsMatchTheBuiltInTables) {
    const auto& c_up = get_default_mapping(InputDevice::Controller, G::C_UP);
    ASSERT_EQ(c_up.size(), 2u);
    EXPECT_EQ(c_up[0], (InputField{InputType::ControllerAxis, -4}));
    EXPECT_EQ(c_up[1], (InputField{InputType::ControllerButton, 8}));
    const auto& k_up = get_default_mapping(InputDevice::Keyboard, G::C_UP);
    ASSERT_EQ(k_up.size(), 1u);
    EXPECT_EQ(k_up[0], key_binding(SDL_SCANCODE_UP));
    EXPECT_EQ(get_default_mapping(InputDevice::Keyboard, G::A)[0].to_u64(), 0x0000002C00000001ull);
    EXPECT_EQ(get_default_mapping(InputDevice::Controller, G::Z)[0], (InputField{InputType::ControllerAxis, 5}));
    EXPECT_EQ(get_default_mapping(InputDevice::Controller, G::APPLY_MENU).size(), 2u);
    // A device without a table and an input past the last one (23) both read as an empty list.
    // They do not throw, unlike the binding accessors of a profile.
    EXPECT_TRUE(get_default_mapping(InputDevice::None, G::A).empty());
    EXPECT_TRUE(get_default_mapping(InputDevice::Keyboard, G(24)).empty());
    // Every input has at least one default on both devices.
    for (uint32_t i = 0; i < game_input_count; ++i) {
        EXPECT_FALSE(get_default_mapping(InputDevice::Keyboard, G(i)).empty()) << i;
        EXPECT_FALSE(get_default_mapping(InputDevice::Controller, G(i)).empty()) << i;
    }
}

// Defaults can be replaced only until the first lookup. reset_input_state() lifts the lock and
// restores the built-in tables, which is why the second half can start over within the same test.
TEST_F(Bindings, DefaultsLockOnFirstLookup) {
    set_default_controller_mapping(G::A, {button_binding(1)});
    const auto& a = get_default_mapping(InputDevice::Controller, G::A);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], button_binding(1));
    // A lookup of another device locks the tables too.
    reset_input_state();
    (void)get_default_mapping(InputDevice::None, G::A);
    // A try block is used instead of EXPECT_THROW because the message text is compared too. FAIL()
    // catches the case where the setter returns normally.
    try {
        set_default_keyboard_mapping(G::A, {key_binding(4)});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot set default mapping after it has been used.");
    }
    // The rejected write must leave the table as it was, so the key is still Space and not
    // scancode 4.
    EXPECT_EQ(get_default_mapping(InputDevice::Keyboard, G::A)[0], key_binding(SDL_SCANCODE_SPACE));
}

// Indices follow the order of creation. The two single-player profiles take 0 and 1, and profiles
// added later are found through the index that add_input_profile returns.
TEST_F(Bindings, ProfileTableAddFindAndDeviceLists) {
    init_default_profiles();
    EXPECT_EQ(find_input_profile("keyboard_sp"), 0);
    EXPECT_EQ(find_input_profile("controller_sp"), 1);
    EXPECT_EQ(get_player_input_profile(0, InputDevice::Keyboard), 0);
    EXPECT_EQ(get_player_input_profile(0, InputDevice::Controller), 1);
    EXPECT_EQ(get_player_input_profile(5, InputDevice::Controller), 0);
    EXPECT_EQ(get_player_input_profile(0, InputDevice::None), -1);

    const int k = add_input_profile("mine", "Mine", InputDevice::Keyboard, true);
    const int c = add_input_profile("pad", "Pad", InputDevice::Controller, true);
    add_input_profile("plain", "Plain", InputDevice::Keyboard, false);
    add_input_profile("nodev", "No device", InputDevice::None, true);
    // Bound before the repeated add, so the checks below can tell whether that call disturbed the
    // bindings as well as the name, device and custom flag.
    set_input_binding(k, G::A, 0, key_binding(7));
    // An existing key returns its index and leaves the profile alone.
    EXPECT_EQ(add_input_profile("mine", "Other", InputDevice::Controller, false), k);
    const InputProfile p = get_input_profile(k);
    EXPECT_EQ(p.name, "Mine");
    EXPECT_EQ(p.device, InputDevice::Keyboard);
    EXPECT_TRUE(p.custom);
    EXPECT_EQ(p.bindings[size_t(G::A)][0], key_binding(7));

    // Only custom profiles of the requested device are listed. The built-in keyboard_sp and the
    // non-custom "plain" are keyboard profiles too, yet neither appears.
    EXPECT_EQ(get_input_profiles_for_device(InputDevice::Keyboard), std::vector<int>{k});
    EXPECT_EQ(get_input_profiles_for_device(InputDevice::Controller), std::vector<int>{c});
    // Asking for None gives an empty list even though "nodev" is custom and has exactly that
    // device.
    EXPECT_TRUE(get_input_profiles_for_device(InputDevice::None).empty());
    // Keys are matched with case, so "MINE" does not find "mine" and the result is -1.
    EXPECT_EQ(find_input_profile("MINE"), -1);
}

// Each input has two slots, 0 and 1. A bad profile or slot is ignored quietly, while a bad input
// number throws, so callers have to range-check only the input.
TEST_F(Bindings, BindingSlotsAndInputBounds) {
    init_default_profiles();
    const int kb = get_sp_keyboard_profile();
    set_input_binding(kb, G::B, 1, key_binding(9));
    EXPECT_EQ(get_input_binding(kb, G::B, 1), key_binding(9));
    set_input_binding(kb, G::B, 2, key_binding(10));
    EXPECT_TRUE(get_input_binding(kb, G::B, 2).empty());
    // The write to slot 2 must not spill into its neighbour, so slot 1 still holds key 9.
    EXPECT_EQ(get_input_binding(kb, G::B, 1), key_binding(9));
    // Unknown profiles read empty and ignore writes.
    set_input_binding(99, G::B, 0, key_binding(9));
    EXPECT_TRUE(get_input_binding(99, G::B, 0).empty());
    try {
        get_input_binding(kb, G(24), 0);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid array<T, N> subscript");
    }
    // Writing, clearing and resetting check the input number just as reading does. 24 is the first
    // invalid value, and 30 shows that the check is a range and not a single case.
    EXPECT_THROW(set_input_binding(kb, G(24), 0, {}), std::out_of_range);
    EXPECT_THROW(clear_input_bindings(kb, G(30)), std::out_of_range);
    EXPECT_THROW(reset_input_binding_to_default(kb, InputDevice::Keyboard, G(24)), std::out_of_range);
    clear_input_bindings(kb, G::B);
    EXPECT_TRUE(get_input_binding(kb, G::B, 1).empty());
}

// A reset replaces the whole profile: slots with a default receive it, and slots without one
// become empty.
TEST_F(Bindings, ResetToDefaults) {
    init_default_profiles();
    const int kb = get_sp_keyboard_profile();
    const int ctl = get_sp_controller_profile();
    // Fills a slot that has no keyboard default. If the reset only copied defaults over the old
    // bindings, this key would survive and the loop below would fail for input A.
    set_input_binding(kb, G::A, 1, key_binding(5));
    reset_profile_to_defaults(kb, InputDevice::Keyboard);
    EXPECT_EQ(get_input_binding(kb, G::START, 0), key_binding(SDL_SCANCODE_RETURN));
    // Return serves both START and ACCEPT_MENU. One key may be bound to several inputs.
    EXPECT_EQ(get_input_binding(kb, G::ACCEPT_MENU, 0), key_binding(SDL_SCANCODE_RETURN));
    for (uint32_t i = 0; i < game_input_count; ++i) {
        EXPECT_TRUE(get_input_binding(kb, G(i), 1).empty()) << i;
    }
    reset_profile_to_defaults(ctl, InputDevice::Controller);
    // C_RIGHT has two controller defaults, so its second slot is filled, while A has one and its
    // second slot stays empty.
    EXPECT_EQ(get_input_binding(ctl, G::C_RIGHT, 1), button_binding(SDL_CONTROLLER_BUTTON_B));
    EXPECT_TRUE(get_input_binding(ctl, G::A, 1).empty());

    // A committed player's multiplayer keyboard profile has no defaults.
    start_player_assignment();
    // Each call takes the next free player, so these two become players 0 and 1. Their multiplayer
    // profiles are looked up only after the confirmation.
    add_keyboard_player();
    add_keyboard_player();
    confirm_player_assignment();
    const int mp1 = find_keyboard_mp_profile(1);
    ASSERT_GE(mp1, 0);
    // Player indices in keys are zero-based but displayed names count from one, so index 1 reads
    // "Player 2".
    EXPECT_EQ(get_input_profile_name(mp1), "Keyboard (Player 2)");
    // Gives the reset something to remove. Without this binding, the comparison with an empty
    // table would pass even if the reset did nothing.
    set_input_binding(mp1, G::A, 0, key_binding(4));
    reset_profile_to_defaults(mp1, InputDevice::Keyboard);
    EXPECT_EQ(get_input_profile(mp1).bindings, ProfileBindings{});
    EXPECT_EQ(make_keyboard_mp_profile_key(0), "keyboard_mp_player_0");
    EXPECT_EQ(make_keyboard_mp_profile_name(0), "Keyboard (Player 1)");
}

// Letters and digits map to full-width characters by offset: W is scancode 26, 22 after A (4), so
// U+FF21 plus 22 is U+FF37. Scancodes place 0 after 9, so 39 must give U+FF10 while 30 gives
// U+FF11.
TEST_F(Bindings, BindingText) {
    struct Case {
        InputField binding;
        const char* text;
    };
    // The rows also probe both ends of each range. Buttons run from 0 to 20 and axes from 1 to 6
    // in either direction; axis 0 has no direction and is unknown. Only a field with no type at
    // all gives empty text.
    const Case cases[] = {
        {{InputType::Keyboard, 26}, "\uFF37"},             // W
        {{InputType::Keyboard, 4}, "\uFF21"},              // A
        {{InputType::Keyboard, 39}, "\uFF10"},             // 0
        {{InputType::Keyboard, 30}, "\uFF11"},             // 1
        {{InputType::Keyboard, 58}, "\u2460"},             // F1
        {{InputType::Keyboard, 69}, "\u246B"},             // F12
        {{InputType::Keyboard, 106}, "F15"},
        {{InputType::Keyboard, 80}, "\u23F4"},             // Left
        {{InputType::Keyboard, 41}, "\u242F"},             // Escape
        {{InputType::Keyboard, 225}, "L\u2429"},
        {{InputType::Keyboard, 229}, "R\u2429"},
        {{InputType::Keyboard, 224}, "UNKNOWN"},           // Left Control
        {{InputType::Keyboard, 54}, "UNKNOWN"},            // punctuation
        {{InputType::ControllerButton, 0}, "\u21A7"},
        {{InputType::ControllerButton, 20}, "\u21E7"},
        {{InputType::ControllerButton, 21}, "UNKNOWN"},
        {{InputType::ControllerButton, -1}, "UNKNOWN"},
        {{InputType::ControllerAxis, -2}, "\u21BE"},
        {{InputType::ControllerAxis, 2}, "\u21C2"},
        {{InputType::ControllerAxis, 6}, "\u2197"},
        {{InputType::ControllerAxis, -6}, "\u21DD"},
        {{InputType::ControllerAxis, 0}, "UNKNOWN"},
        {{InputType::ControllerAxis, 7}, "UNKNOWN"},
        {{InputType(2), 1}, "UNKNOWN"},
        {{InputType(5), 1}, "UNKNOWN"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // Prints type and id on failure, since the symbols alone hardly tell which row went wrong.
        EXPECT_EQ(c.binding.to_string(), c.text) << uint32_t(c.binding.input_type) << "/" << c.binding.input_id;
    }
}

// Inputs 0 to 17 belong to the game and 18 to 23 to the menus. Names throw past the end, while the
// two predicates accept any number.
TEST_F(Bindings, InputNamesAndClasses) {
    EXPECT_EQ(get_input_enum_name(9), "START");
    EXPECT_EQ(get_input_name(9), "Start");
    EXPECT_EQ(get_input_name(17), "D-Pad Right");
    EXPECT_THROW(get_input_name(24), std::out_of_range);
    EXPECT_THROW(get_input_enum_name(24), std::out_of_range);
    for (uint32_t i = 0; i < 18; ++i) {
        EXPECT_TRUE(get_input_description(i).empty()) << i;
    }
    EXPECT_EQ(get_input_description(18), "Open or close this configuration menu from in game.");
    // Runs from one below to two above the valid inputs. At -1 the cast gives 4294967295, which
    // must not count as a menu input, yet clearable is true there because only 18 and 19 are
    // excluded.
    for (int32_t i = -1; i < 26; ++i) {
        EXPECT_EQ(is_input_clearable(i), i != 18 && i != 19) << i;
        EXPECT_EQ(is_menu_input(uint32_t(i)), i >= 18 && i <= 23) << i;
    }
    set_input_hidden(3, true);
    EXPECT_TRUE(is_input_hidden(3));
    set_input_hidden(3, false);
    EXPECT_FALSE(is_input_hidden(3));
}

// Each button owns one bit of the 16-bit word, so masks can be combined with OR. Stick directions
// and menu inputs give 0 and therefore add nothing to the word.
TEST_F(Bindings, ButtonMasks) {
    const std::pair<G, uint16_t> masks[] = {
        {G::A, 0x8000}, {G::B, 0x4000}, {G::Z, 0x2000}, {G::L, 0x0020}, {G::R, 0x0010}, {G::START, 0x1000},
        {G::C_UP, 0x0008}, {G::C_DOWN, 0x0004}, {G::C_LEFT, 0x0002}, {G::C_RIGHT, 0x0001},
        {G::DPAD_UP, 0x0800}, {G::DPAD_DOWN, 0x0400}, {G::DPAD_LEFT, 0x0200}, {G::DPAD_RIGHT, 0x0100},
        {G::Y_AXIS_POS, 0}, {G::TOGGLE_MENU, 0},
    };
    for (auto [input, mask] : masks) {
        EXPECT_EQ(n64_button_mask(input), mask) << uint32_t(input);
    }
}

} // namespace
} // namespace kravelinput::test
