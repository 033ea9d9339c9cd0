// Names and descriptions of the game inputs and the text of a binding.
#include "state.h"

#include "kravelinput/names.h"

#include <array>
#include <mutex>
#include <set>
#include <unordered_map>

namespace kravelinput {

namespace {

// The position is the numeric value of the input, so the order must match that of the display
// names and descriptions. TOGGLE_MENU is at index 18 in all three tables. find_input_by_enum_name
// searches these strings, so renaming one changes what it accepts.
const std::array<std::string, game_input_count> g_enum_names = {
    "Y_AXIS_POS", "Y_AXIS_NEG", "X_AXIS_NEG", "X_AXIS_POS", "A", "B", "Z", "L", "R", "START",
    "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT",
    "TOGGLE_MENU", "ACCEPT_MENU", "BACK_MENU", "APPLY_MENU", "TAB_LEFT_MENU", "TAB_RIGHT_MENU",
};

std::array<std::string, game_input_count> builtin_display_names() {
    return {"Up", "Down", "Left", "Right", "A", "B", "Z", "L", "R", "Start",
            "C Up", "C Down", "C Left", "C Right", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right",
            "Toggle Menu", "Accept (Menu)", "Back (Menu)", "Apply (Menu)", "Tab Left (Menu)", "Tab Right (Menu)"};
}

// Only the menu inputs, 18 to 23, have a text; the others keep an empty description.
std::array<std::string, game_input_count> builtin_descriptions() {
    std::array<std::string, game_input_count> d{};
    d[18] = "Open or close this configuration menu from in game.";
    d[19] = "In the kravel interface, performs the action for the currently highlighted item. Like pressing a button, "
            "or toggling a switch.";
    d[20] = "In the kravel interface, returns to the header or backs out to a previous menu.";
    d[21] = "In the kravel interface, if changes are made to a configuration that requires applying your settings, "
            "this will apply the current changes.";
    d[22] = "In the kravel interface, switches the active tab to the one on the left of the current tab.";
    d[23] = "In the kravel interface, switches the active tab to the one on the right of the current tab.";
    return d;
}

// The mutex guards the texts and the hidden set, which can change at run time. The enum names lie
// outside because they are constant.
struct Names {
    std::mutex mutex;
    std::array<std::string, game_input_count> display = builtin_display_names();
    std::array<std::string, game_input_count> descriptions = builtin_descriptions();
    std::set<uint32_t> hidden;
};

Names& names() {
    static Names n;
    return n;
}

// UTF-8 form of one code point.
std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits. U+23F4 splits into 0x2, 0x0F and 0x34 and becomes E2
        // 8F B4.
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// The map is built once on the first call, and the language makes other threads wait for that. It
// is only read afterwards, so no lock is needed.
const std::unordered_map<int32_t, std::string>& key_glyphs() {
    static const std::unordered_map<int32_t, std::string> glyphs = [] {
        std::unordered_map<int32_t, std::string> m;
        m[80] = utf8(U'\u23F4');
        m[82] = utf8(U'\u23F6');
        m[79] = utf8(U'\u23F5');
        m[81] = utf8(U'\u23F7');
        for (int i = 0; i < 26; ++i) {
            // The offsets run in step: i = 2 gives key 6 the letter C at U+FF23.
            m[4 + i] = utf8(char32_t(0xFF21 + i));   // fullwidth A..Z
        }
        for (int i = 0; i < 9; ++i) {
            m[30 + i] = utf8(char32_t(0xFF11 + i));  // fullwidth 1..9
        }
        // Zero stands apart because its key follows the one for 9, whereas its character comes
        // before the one for 1.
        m[39] = utf8(U'\uFF10');
        for (int i = 0; i < 12; ++i) {
            m[58 + i] = utf8(char32_t(0x2460 + i));  // F1..F12
            // These keys get plain text instead of a single glyph: i = 0 gives F13 and i = 11
            // gives F24.
            m[104 + i] = std::string("F").append(std::to_string(13 + i));
        }
        const std::pair<int32_t, char32_t> others[] = {
            {41, 0x242F}, {70, 0x2430}, {71, 0x2431}, {72, 0x2432}, {73, 0x2434}, {74, 0x2435},
            {75, 0x2436}, {76, 0x2437}, {77, 0x2438}, {78, 0x2439}, {44, 0x243A}, {42, 0x242D},
            {43, 0x242B}, {40, 0x242E}, {57, 0x242C}, {83, 0x2433},
        };
        for (auto [sc, cp] : others) {
            m[sc] = utf8(cp);
        }
        // Both keys share one glyph, so a leading letter tells them apart.
        m[225] = std::string("L").append(utf8(U'\u2429'));
        m[229] = std::string("R").append(utf8(U'\u2429'));
        return m;
    }();
    return glyphs;
}

// Indexed by button id. The length is repeated as the bound in InputField::to_string, so the two
// must change together.
constexpr char32_t button_glyphs[21] = {
    0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB, 0x21BA, 0x21BB, 0x2198, 0x2199,
    0x219F, 0x21A1, 0x219E, 0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7,
};
// One table for each direction, both in the same axis order, so an axis has the same index in
// each.
constexpr char32_t axis_positive_glyphs[6] = {0x21C0, 0x21C2, 0x21C1, 0x21C3, 0x2196, 0x2197};
constexpr char32_t axis_negative_glyphs[6] = {0x21BC, 0x21BE, 0x21BD, 0x21BF, 0x21DC, 0x21DD};

const char* const unknown_text = "UNKNOWN";

} // namespace

// An unset binding gives an empty string, while a binding without a known glyph gives UNKNOWN, so
// callers can tell the two apart.
std::string InputField::to_string() const {
    switch (input_type) {
    case InputType::None: return {};
    case InputType::Keyboard: {
        const auto& glyphs = key_glyphs();
        auto it = glyphs.find(input_id);
        return it == glyphs.end() ? unknown_text : it->second;
    }
    case InputType::ControllerButton:
        if (input_id >= 0 && input_id < 21) {
            return utf8(button_glyphs[input_id]);
        }
        return unknown_text;
    case InputType::ControllerAxis:
        // Axis ids start at 1 and the sign carries the direction, since 0 could not have one. Id 1
        // is index 0 of the positive table, id -3 is index 2 of the negative one, and id 0 ends up
        // as UNKNOWN.
        if (input_id >= 1 && input_id <= 6) {
            return utf8(axis_positive_glyphs[input_id - 1]);
        }
        if (input_id <= -1 && input_id >= -6) {
            return utf8(axis_negative_glyphs[-input_id - 1]);
        }
        return unknown_text;
    default: return unknown_text;
    }
}

// No lock is taken because the table never changes, which also allows returning a reference.
const std::string& get_input_enum_name(uint32_t input) {
    check_game_input(input);
    return g_enum_names[input];
}

// The match is exact, including case. An unknown name gives -1, so check the result before using
// it as an index.
int find_input_by_enum_name(const std::string& name) {
    for (uint32_t i = 0; i < game_input_count; ++i) {
        if (g_enum_names[i] == name) {
            return int(i);
        }
    }
    return -1;
}

// Returns a copy made under the lock; a reference could be read while set_input_name is changing
// the string.
std::string get_input_name(uint32_t input) {
    check_game_input(input);
    std::lock_guard lock(names().mutex);
    return names().display[input];
}

void set_input_name(uint32_t input, const std::string& name) {
    check_game_input(input);
    std::lock_guard lock(names().mutex);
    names().display[input] = name;
}

std::string get_input_description(uint32_t input) {
    check_game_input(input);
    std::lock_guard lock(names().mutex);
    return names().descriptions[input];
}

void set_input_description(uint32_t input, const std::string& description) {
    check_game_input(input);
    std::lock_guard lock(names().mutex);
    names().descriptions[input] = description;
}

// Unlike the text functions, this takes any number; one that was never hidden gives false.
bool is_input_hidden(uint32_t input) {
    std::lock_guard lock(names().mutex);
    return names().hidden.count(input) != 0;
}

void set_input_hidden(uint32_t input, bool hidden) {
    std::lock_guard lock(names().mutex);
    if (hidden) {
        names().hidden.insert(input);
    } else {
        names().hidden.erase(input);
    }
}

// One unsigned comparison excludes exactly 18 and 19, the inputs that open the menu and accept in
// it. 18 gives 0 and 19 gives 1, so both are false; 20 gives 2 and is true. 17 wraps round to a
// huge number and is true as well.
bool is_input_clearable(int32_t input) { return uint32_t(input) - 18u > 1u; }

// The same wrap-around makes this a range test for 18 to 23: 23 gives 5 and passes, 24 gives 6 and
// fails, and 17 wraps to a huge number and fails.
bool is_menu_input(uint32_t input) { return input - 18u < 6u; }

namespace detail {
// Restores all three parts under one lock, so no reader sees a mixture of old and new.
void reset_names() {
    std::lock_guard lock(names().mutex);
    names().display = builtin_display_names();
    names().descriptions = builtin_descriptions();
    names().hidden.clear();
}
} // namespace detail

} // namespace kravelinput
