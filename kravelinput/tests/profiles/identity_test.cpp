// Controller identity, controller profiles and player slots.
#include "support/input_test.h"

#include <cstdio>
#include <fstream>

namespace kravelinput::test {
namespace {

class Identity : public InputTest {};

// Hashes a file with the xxhsum command and returns the 16 hex digits that follow "= " in its
// output. The result is empty when the command cannot be run or prints no such text, which the
// caller detects by the length.
std::string xxhsum_h3(const std::filesystem::path& file) {
    const std::string cmd = "xxhsum -H3 '" + file.string() + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        return {};
    }
    char buf[512] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    std::string out(buf, n);
    const auto eq = out.find("= ");
    return eq == std::string::npos ? std::string() : out.substr(eq + 2, 16);
}

// Checks the key against an independent tool, so a change to the field order, word size or hash
// shows up here. Such a change would give every known controller a new key.
TEST_F(Identity, KeyIsXxh3OfTheFourNumbersAsLittleEndianWords) {
    const uint32_t vendor = 0x045E, product = 0x02E0, version = 0x0110, crc16 = 0xBEEF;
    // Each number takes four bytes with the lowest first: 0x045E becomes 5E 04 00 00.
    const unsigned char bytes[16] = {0x5E, 0x04, 0, 0, 0xE0, 0x02, 0, 0, 0x10, 0x01, 0, 0, 0xEF, 0xBE, 0, 0};
    const auto file = temp_dir() / "guid.bin";
    // The stream is a temporary and closes at the end of this statement, so the data is on file
    // before the command reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    const std::string expected = xxhsum_h3(file);
    ASSERT_EQ(expected.size(), 16u) << "xxhsum missing";
    // Sixteen digits and the terminator. The zero padding matters, because a key with leading
    // zeros would otherwise be shorter than the tool's output.
    char got[17];
    std::snprintf(got, sizeof got, "%016llx",
                  static_cast<unsigned long long>(compute_controller_key(vendor, product, version, crc16)));
    EXPECT_EQ(got, expected);
}

TEST_F(Identity, VirtualPadIdentityAndProfileKey) {
    VirtualPad pad(0x045E, 0x02E0, "Identity Pad");
    SDL_GameController* c = SDL_GameControllerOpen(pad.device_index());
    ASSERT_NE(c, nullptr) << SDL_GetError();
    Uint16 v, p, ver, crc;
    // Version and CRC come from SDL and not from the test, so they are read back and used to build
    // the expected key. Vendor 0x045E is 1118 and product 0x02E0 is 736.
    SDL_GetJoystickGUIDInfo(SDL_JoystickGetDeviceGUID(pad.device_index()), &v, &p, &ver, &crc);
    const ControllerGUID id = get_controller_guid(c);
    EXPECT_EQ(id.vendor, 1118u);
    EXPECT_EQ(id.product, 736u);
    EXPECT_EQ(id.key, compute_controller_key(1118, 736, ver, crc));
    // No serial: "SERIAL_" is followed directly by "_VID_".
    EXPECT_EQ(make_controller_profile_key(id),
              "SERIAL__VID_1118_PID_736_VERSION_" + std::to_string(ver) + "_CRC16_" + std::to_string(crc));
    SDL_GameControllerClose(c);

    // A null controller gives key 0 and no profile, so -1 is the answer to expect rather than a
    // crash.
    EXPECT_EQ(get_controller_guid(nullptr).key, 0u);
    EXPECT_EQ(get_controller_profile(nullptr), -1);
}

// Two levels of identity are in play: the hash key leaves out the serial, while the profile key
// includes it.
TEST_F(Identity, ControllerProfilesAndEntries) {
    init_default_profiles();
    ControllerGUID a{compute_controller_key(1, 2, 3, 4), "AAA", 1, 2, 3, 4};
    ControllerGUID b = a;
    b.serial = "BBB";
    const int pa = get_or_create_controller_profile(a);
    EXPECT_EQ(get_input_profile_name(pa), "Controller");
    EXPECT_EQ(get_input_profile_device(pa), InputDevice::Controller);
    EXPECT_FALSE(is_input_profile_custom(pa));
    // A new controller profile starts with the default bindings, here the second one of C_UP.
    EXPECT_EQ(get_input_binding(pa, GameInput::C_UP, 1), button_binding(SDL_CONTROLLER_BUTTON_RIGHTSTICK));
    EXPECT_EQ(get_or_create_controller_profile(a), pa);
    // Same model, other serial: another profile key, but one shared entry.
    const int pb = get_or_create_controller_profile(b);
    EXPECT_NE(pa, pb);
    EXPECT_EQ(set_controller_profile(a, pa), 0);
    // The hash keys are equal, so this call finds entry 0 and only replaces its profile, moving it
    // from pa to pb.
    EXPECT_EQ(set_controller_profile(b, pb), 0);
    EXPECT_EQ(get_controller_entry_count(), 1);
    EXPECT_EQ(get_controller_entry_profile(0), pb);
    EXPECT_EQ(get_controller_entry(0).guid.serial, "AAA");   // the stored identity stays
    EXPECT_EQ(find_controller_entry(b), 0);
}

// Parked controllers have no entry while single-player mode is on. Leaving the mode empties the
// parked list and gives each one an entry with a profile.
TEST_F(Identity, ParkedControllersGetProfilesWhenSinglePlayerEnds) {
    init_default_profiles();
    ControllerGUID a{compute_controller_key(7, 8, 9, 10), "", 7, 8, 9, 10};
    ControllerGUID b{compute_controller_key(11, 12, 13, 14), "x", 11, 12, 13, 14};
    // b's profile exists already; its bindings must survive.
    const int existing = get_or_create_controller_profile(b);
    set_input_binding(existing, GameInput::A, 0, button_binding(5));
    set_single_player_mode(true);
    park_controller(a);
    park_controller(b);
    // Parking the same controller twice keeps one record, hence a count of 2 after three calls.
    park_controller(a);
    EXPECT_EQ(get_parked_controller_count(), 2);
    EXPECT_EQ(get_controller_entry_count(), 0);
    set_single_player_mode(false);
    EXPECT_EQ(get_parked_controller_count(), 0);
    EXPECT_EQ(get_controller_entry_count(), 2);
    // The parked controller must pick up the profile found by its key. A fresh one would have lost
    // button 5 on A.
    EXPECT_EQ(get_controller_entry_profile(find_controller_entry(b)), existing);
    EXPECT_EQ(get_input_binding(existing, GameInput::A, 0), button_binding(5));
}

class Players : public InputTest {};

TEST_F(Players, FreshStateAndQueries) {
    EXPECT_EQ(get_player_count(), 4u);
    EXPECT_FALSE(are_all_players_assigned());
    // Goes past the 128 slots of the table, so reading outside it must also report no device.
    for (uint32_t p = 0; p < 130; ++p) {
        EXPECT_EQ(get_player_device(p, false), InputDevice::None);
    }
    set_single_player_mode(true);
    EXPECT_EQ(get_player_count(), 1u);
    set_single_player_mode(false);

    // The clock is a plain variable of the fake runtime. Assigning at 5000 and reading at 8000
    // gives exactly 3000, with no waiting.
    runtime_.now = 5000;
    start_player_assignment();
    EXPECT_TRUE(is_waiting_for_players());
    EXPECT_TRUE(is_player_awaiting_assignment(0));
    add_keyboard_player();
    EXPECT_FALSE(is_waiting_for_players());
    EXPECT_TRUE(has_enough_players_assigned());
    EXPECT_TRUE(is_keyboard_player_assigned());
    runtime_.now = 8000;
    EXPECT_EQ(get_time_since_player_assigned(0), 3000u);
    EXPECT_EQ(get_time_since_player_assigned(1), 0u);
    EXPECT_EQ(get_player_device(0, true), InputDevice::Keyboard);
    EXPECT_TRUE(is_player_assigned(0, true));
    // Nothing has been confirmed yet, so the player exists in the pending assignment (true) but
    // not in the committed one (false).
    EXPECT_FALSE(is_player_assigned(0, false));
    PlayerSlot s = get_player_slot(0, true);
    stamp_player_slot(s);
    EXPECT_EQ(s.assigned_time, 8000u);
    EXPECT_EQ(get_player_slot(500, true).keyboard, false);

    // Together with the player added above, this makes 201 attempts, and those beyond the last
    // slot must be dropped without harm to the table.
    for (int i = 0; i < 200; ++i) {
        add_keyboard_player();
    }
    // The table holds 128 players and no more.
    EXPECT_TRUE(is_player_assigned(127, true));
    EXPECT_FALSE(is_player_assigned(128, true));
    EXPECT_TRUE(is_player_awaiting_assignment(128));
}

} // namespace
} // namespace kravelinput::test
