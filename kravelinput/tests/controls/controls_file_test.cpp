// "controls.json": round trip, the earlier format, damaged files and saving changes.
#include "support/input_test.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <sstream>

namespace kravelinput::test {
namespace {

using G = GameInput;
namespace fs = std::filesystem;

// Checks the bindings file from both ends: a test saves the module's state or writes hand-made
// text, loads it, and compares profiles, bindings and standard error with what it expects. The
// module's state is global, so reset_input_state must run between a save and the load that is to
// prove something, or the old bindings would still be there. Saved files are also read with the
// external jq program, so a mistake shared by writer and reader still shows. Tests that change a
// binding call flush_input_config before they look at the file.
std::string run(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        return "<popen failed>";
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// Filter and path each stand in single quotes, so neither may hold a single quote itself. With -c
// a result is one line without spaces, and jq keeps the order in which the file lists an object's
// names, so the expected strings depend on that order. A complaint from jq lands in the result and
// shows in the failed comparison.
std::string jq(const fs::path& file, const std::string& filter) {
    return run("jq -c '" + filter + "' '" + file.string() + "' 2>&1");
}

// The stream is a temporary that closes at the end of the statement, so the text is fully written
// before a load opens the file.
void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The keyboard profile's default bindings as they appear in the file.
const InputField kDefaultKeyA = key_binding(SDL_SCANCODE_SPACE);

class ControlsFile : public InputTest {
protected:
    fs::path file() { return temp_dir() / "controls.json"; }

    // Loads `text` from a fresh state and returns what was said on standard error.
    std::string load_text(const std::string& text, bool* result = nullptr) {
        write_text(file(), text);
        // The reset leaves the files alone, so a backup in the directory still counts for the
        // load. It comes before the capture, so the returned text is what load_input_config alone
        // said.
        reset_input_state();
        ::testing::internal::CaptureStderr();
        const bool r = load_input_config(file());
        if (result) {
            *result = r;
        }
        // This call also ends the capture. GoogleTest permits one capture of a stream at a time,
        // so the next load_text depends on it.
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(ControlsFile, RoundTripIsLossless) {
    init_default_profiles();
    const int kb = get_sp_keyboard_profile();
    const int ctl = get_sp_controller_profile();
    reset_profile_to_defaults(kb, InputDevice::Keyboard);
    reset_profile_to_defaults(ctl, InputDevice::Controller);
    set_input_binding(kb, G::A, 1, key_binding(SDL_SCANCODE_Z));
    // Axis bindings store the axis number plus one, with the direction as the sign: axis 3 in the
    // negative direction becomes -4, which the jq check below expects. Without the added one, axis
    // 0 could not carry a direction.
    set_input_binding(ctl, G::B, 0, axis_binding(3, false));
    set_input_binding(ctl, G::L, 1, InputField{InputType(2), 77});   // unknown types survive as numbers
    const int custom = add_input_profile("my_keys", "My Keys", InputDevice::Keyboard, true);
    reset_profile_to_defaults(custom, InputDevice::Keyboard);
    // The device None is written as "Controller" and comes back as that. The comparison loop
    // therefore leaves the device out, and this profile's device is checked on its own.
    add_input_profile("nodev", "No Device", InputDevice::None, false);
    ControllerGUID pad{compute_controller_key(0x054C, 0x0CE6, 0x8111, 0x1234), "ab:cd:ef", 0x054C, 0x0CE6, 0x8111,
                       0x1234};
    set_controller_profile(pad, get_or_create_controller_profile(pad));
    const fs::path a = temp_dir() / "a.json";
    const fs::path b = temp_dir() / "b.json";
    ASSERT_TRUE(save_input_config(a));

    std::vector<InputProfile> before;
    for (int i = 0; i < get_input_profile_count(); ++i) {
        before.push_back(get_input_profile(i));
    }
    reset_input_state();
    ASSERT_TRUE(load_input_config(a));
    ASSERT_TRUE(save_input_config(b));
    // The first comparison sorts the names and so looks at the content alone; the second also
    // demands the same order and spacing. If just the second fails, the data survived and the
    // layout changed.
    EXPECT_EQ(run("jq -S . '" + a.string() + "'"), run("jq -S . '" + b.string() + "'"));
    EXPECT_EQ(read_text(a), read_text(b));

    ASSERT_EQ(get_input_profile_count(), int(before.size()));
    for (size_t i = 0; i < before.size(); ++i) {
        const InputProfile p = get_input_profile(int(i));
        EXPECT_EQ(p.key, before[i].key);
        EXPECT_EQ(p.name, before[i].name);
        EXPECT_EQ(p.custom, before[i].custom);
        EXPECT_EQ(p.bindings, before[i].bindings) << p.key;
    }
    EXPECT_EQ(get_input_profile_device(find_input_profile("nodev")), InputDevice::Controller);
    ASSERT_EQ(get_controller_entry_count(), 1);
    EXPECT_EQ(get_controller_entry(0).guid, pad);
    EXPECT_EQ(get_controller_entry_profile(0), find_input_profile(make_controller_profile_key(pad)));

    // The written layout, read by jq.
    EXPECT_EQ(jq(a, ".version"), "3");
    EXPECT_EQ(jq(a, "[.profiles[].key]"),
              "[\"keyboard_sp\",\"controller_sp\",\"my_keys\",\"nodev\",\"" + make_controller_profile_key(pad) + "\"]");
    EXPECT_EQ(jq(a, ".profiles[0].mappings.A"),
              "[{\"input_id\":44,\"input_type\":1},{\"input_id\":29,\"input_type\":1}]");
    EXPECT_EQ(jq(a, ".profiles[1].mappings.B[0]"), "{\"input_id\":-4,\"input_type\":4}");
    EXPECT_EQ(jq(a, ".profiles[3].device"), "\"Controller\"");
    EXPECT_EQ(jq(a, ".profiles[0].mappings | length"), "24");
    // The numbers are those of the pad above in decimal: 0x1234 is 4660, 0x0CE6 is 3302, 0x054C is
    // 1356 and 0x8111 is 33041. The computed key is not written.
    EXPECT_EQ(jq(a, ".controllers[0]"),
              "{\"guid\":{\"crc16\":4660,\"product\":3302,\"serial\":\"ab:cd:ef\",\"vendor\":1356,\"version\":33041},"
              "\"profile\":\"" + make_controller_profile_key(pad) + "\"}");
    EXPECT_NE(read_text(a).find("\n    \"profiles\""), std::string::npos);   // indentation 4
}

TEST_F(ControlsFile, EarlierFormatIsRead) {
    bool result = false;
    // This layout has no version and no profile list; the mappings stand directly under
    // "keyboard". Nothing is given for the controller, whose profile must then have its defaults.
    const std::string err =
        load_text(R"({"keyboard": {"A": [{"input_type": 1, "input_id": 4}], "B": "x"}})", &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(err, "");
    const int kb = get_sp_keyboard_profile();
    const int ctl = get_sp_controller_profile();
    EXPECT_EQ(get_input_binding(kb, G::A, 0), key_binding(4));
    EXPECT_EQ(get_input_binding(kb, G::B, 0), key_binding(SDL_SCANCODE_LSHIFT));   // not an array: defaults
    EXPECT_EQ(get_input_binding(kb, G::START, 0), key_binding(SDL_SCANCODE_RETURN));
    EXPECT_EQ(get_input_binding(ctl, G::C_UP, 1), button_binding(SDL_CONTROLLER_BUTTON_RIGHTSTICK));
    EXPECT_EQ(get_input_profile_count(), 2);
}

TEST_F(ControlsFile, ProfileEntriesFollowTheReadingRules) {
    const std::string text = R"({
      "version": 3,
      "profiles": [
        {"key": "keyboard_sp", "name": "Renamed", "device": "Controller", "custom": true,
         "mappings": {"A": [{"input_type": 1, "input_id": 5}],
                      "B": [{"input_type": 1, "input_id": 6}, {"input_type": 1, "input_id": 7},
                            {"input_type": 1, "input_id": 8}],
                      "Z": [{"input_type": 1, "input_id": true}],
                      "L": [{"input_type": 1.9, "input_id": 9.7}]}},
        {"key": "odd_device", "name": "Odd", "device": "Gamepad", "mappings": 5},
        {"key": "num_device", "name": "Num", "device": 7},
        {"key": "no_device", "name": "None"},
        {"key": "", "name": "Empty key", "device": "Keyboard"},
        {"key": "empty_name", "name": "", "device": "Keyboard"}
      ],
      "controllers": [
        {"guid": {"serial": "s", "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": "missing"},
        {"guid": {"serial": "s", "vendor": 1, "product": 2, "version": 3, "crc16": 4}, "profile": "odd_device"}
      ]
    })";
    bool result = false;
    EXPECT_EQ(load_text(text, &result), "");
    EXPECT_TRUE(result);
    const int kb = get_sp_keyboard_profile();
    EXPECT_EQ(kb, 0);
    // The entry asks for another name and device, but for this single-player profile the bindings
    // are taken from the file while name, device and index stay as they were.
    EXPECT_EQ(get_input_profile_name(kb), "Keyboard (SP)");
    EXPECT_EQ(get_input_profile_device(kb), InputDevice::Keyboard);
    EXPECT_EQ(get_input_binding(kb, G::A, 0), key_binding(5));
    EXPECT_TRUE(get_input_binding(kb, G::A, 1).empty());   // one element: slot 1 keeps its value
    EXPECT_EQ(get_input_binding(kb, G::B, 1), key_binding(7));
    // Numbers are cut, not rounded, and true counts as 1: type 1.9 becomes 1 and id 9.7 becomes 9
    // in the check of L, where rounding would give type 2 and id 10.
    EXPECT_EQ(get_input_binding(kb, G::Z, 0), key_binding(1));
    EXPECT_EQ(get_input_binding(kb, G::L, 0), key_binding(9));
    EXPECT_EQ(get_input_binding(kb, G::START, 0), key_binding(SDL_SCANCODE_RETURN));   // missing: defaults

    const int odd = find_input_profile("odd_device");
    ASSERT_GE(odd, 0);
    // An unknown device name and a number in its place both give a controller profile, while an
    // entry with no device at all is skipped, like one whose key or name is empty.
    EXPECT_EQ(get_input_profile_device(odd), InputDevice::Controller);
    EXPECT_EQ(get_input_binding(odd, G::A, 0), button_binding(SDL_CONTROLLER_BUTTON_A));   // not an object
    EXPECT_EQ(get_input_profile_device(find_input_profile("num_device")), InputDevice::Controller);
    EXPECT_EQ(find_input_profile("no_device"), -1);
    EXPECT_EQ(find_input_profile(""), -1);
    EXPECT_EQ(find_input_profile("empty_name"), -1);

    ASSERT_EQ(get_controller_entry_count(), 1);
    EXPECT_EQ(get_controller_entry_profile(0), odd);
    EXPECT_EQ(get_controller_entry(0).guid.key, compute_controller_key(1, 2, 3, 4));
    // The file held the controller profile only: player 0 still has the defaults on its pad.
    EXPECT_EQ(get_input_binding(get_sp_controller_profile(), G::A, 0), button_binding(SDL_CONTROLLER_BUTTON_A));
}

TEST_F(ControlsFile, WrongTypesLoadDefaultsForWhatIsBadAndKeepTheFile) {
    // A null text means that the row's text is built in mapped at the same index, because it is
    // put together from the shared pieces head, good_b and tail.
    struct Case {
        const char* name;
        const char* text;
        // After loading: the keyboard binding of A and of B in the single-player profile.
        InputField a, b;
        const char* message;   // part of what standard error says
    };
    const InputField kDefaultKeyB = key_binding(SDL_SCANCODE_LSHIFT);
    // Each text made with this has a valid B beside the tested defect, so key 11 on B proves that
    // a bad value elsewhere in the profile does not cost the other bindings.
    const std::string good_b = R"("B": [{"input_type": 1, "input_id": 11}, {"input_type": 0, "input_id": 0}])";
    const std::string head = R"({"version": 3, "profiles": [{"key": "keyboard_sp", "name": "K", "device": "Keyboard", )";
    const std::string tail = R"(}], "controllers": []})";
    const std::vector<Case> cases = {
        {"type is a string", nullptr, kDefaultKeyA, key_binding(11), "binding of A"},
        {"id out of range", nullptr, kDefaultKeyA, key_binding(11), "binding of A"},
        {"binding not an object", nullptr, kDefaultKeyA, key_binding(11), "binding of A"},
        {"custom not a boolean", nullptr, key_binding(12), key_binding(11), "\"custom\""},
        {"id beyond a double", nullptr, kDefaultKeyA, key_binding(11), "binding of A"},
        {"key not a string", R"({"version": 3, "profiles": [{"key": 5, "name": "K", "device": "Keyboard"}],
                                 "controllers": []})", kDefaultKeyA, kDefaultKeyB, "\"key\""},
        {"profiles not an array", R"({"version": 3, "profiles": {}, "controllers": []})", kDefaultKeyA, kDefaultKeyB,
         "\"profiles\""},
        {"controllers missing", R"({"version": 3, "profiles": []})", kDefaultKeyA, kDefaultKeyB, "\"controllers\""},
        {"root not an object", R"([1, 2, 3])", kDefaultKeyA, kDefaultKeyB, "not hold an object"},
        {"identity lacks a number",
         R"({"version": 3, "profiles": [], "controllers": [{"guid": {"serial": "s", "vendor": 1}, "profile": "keyboard_sp"}]})",
         kDefaultKeyA, kDefaultKeyB, "identity"},
        // The version is named, the rest of the file is read.
        {"version beyond a double",
         R"({"version": 1e999, "profiles": [{"key": "keyboard_sp", "name": "K", "device": "Keyboard", "mappings":
             {"A": [{"input_type": 1, "input_id": 12}], "B": [{"input_type": 1, "input_id": 11}]}}], "controllers": []})",
         key_binding(12), key_binding(11), "\"version\" (a number out of range) is not a version from 1 to 3"},
        {"version a string", R"({"version": "3", "profiles": [], "controllers": []})", kDefaultKeyA, kDefaultKeyB,
         "\"version\" \"3\" is not a version from 1 to 3"},
    };
    // These belong to the first five rows of cases, in the same order. The id 1e30 is a valid
    // double that no 64-bit integer holds, whereas 1e400 exceeds even a double, whose limit is
    // near 1.8e308. The wrong "custom" leaves the mappings in force, so that row expects key 12 on
    // A and not the default.
    const std::string mapped[] = {
        head + R"("mappings": {"A": [{"input_type": "1", "input_id": 4}], )" + good_b + "}" + tail,
        head + R"("mappings": {"A": [{"input_type": 1, "input_id": 1e30}], )" + good_b + "}" + tail,
        head + R"("mappings": {"A": [7], )" + good_b + "}" + tail,
        head + R"("custom": "yes", "mappings": {"A": [{"input_type": 1, "input_id": 12}], )" + good_b + "}" + tail,
        head + R"("mappings": {"A": [{"input_type": 1, "input_id": 1e400}], )" + good_b + "}" + tail,
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Rows with a null text must stay within the first five, since mapped has no element
        // beyond index 4.
        const std::string text = c.text ? std::string(c.text) : mapped[i];
        std::string err;
        ASSERT_NO_THROW(err = load_text(text)) << c.name;
        const int kb = get_sp_keyboard_profile();
        EXPECT_EQ(get_input_binding(kb, G::A, 0), c.a) << c.name;
        EXPECT_EQ(get_input_binding(kb, G::B, 0), c.b) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find("[ZORVA] controls.json: "), std::string::npos) << c.name;
        const fs::path bad = temp_dir() / "controls.json.bad";
        EXPECT_EQ(read_text(bad), text) << c.name;
        // Removing the copy keeps a later row from passing on what an earlier one left behind.
        fs::remove(bad);
    }
}

TEST_F(ControlsFile, DamagedFileFallsBackToItsBackupOrToDefaults) {
    // A good file, changed once so that the safe replacement keeps the first as the backup.
    ASSERT_FALSE(load_input_config(file()));
    set_input_binding(get_sp_keyboard_profile(), G::A, 0, key_binding(SDL_SCANCODE_X));
    flush_input_config();
    // The second flush replaces the file, and the backup is then the state one save earlier: X on
    // A, but B still at its default.
    set_input_binding(get_sp_keyboard_profile(), G::B, 0, key_binding(SDL_SCANCODE_Y));
    flush_input_config();
    ASSERT_TRUE(fs::exists(temp_dir() / "controls.json.bak"));

    const std::string damaged = read_text(file()).substr(0, 300);   // cut short
    // Only controls.json is overwritten, so the load finds the intact backup. X on A shows that
    // its content was taken, as the default would be Space.
    std::string err = load_text(damaged);
    EXPECT_NE(err.find("read its backup"), std::string::npos) << err;
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 0), key_binding(SDL_SCANCODE_X));
    EXPECT_EQ(read_text(temp_dir() / "controls.json.bad"), damaged);

    write_text(temp_dir() / "controls.json.bak", "{ nope");
    err = load_text("also not json");
    EXPECT_NE(err.find("using the default bindings"), std::string::npos) << err;
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 0), kDefaultKeyA);
    EXPECT_EQ(get_input_binding(get_sp_controller_profile(), G::A, 0), button_binding(0));

    // Missing file and backup: defaults, nothing said, nothing kept.
    fs::remove(temp_dir() / "controls.json.bak");
    fs::remove(temp_dir() / "controls.json.bad");
    fs::remove(file());
    reset_input_state();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_input_config(file()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(temp_dir() / "controls.json.bad"));
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::START, 0), key_binding(SDL_SCANCODE_RETURN));

    // Text after the first value is not examined.
    EXPECT_EQ(load_text(R"({"keyboard": {"A": [{"input_type": 1, "input_id": 9}]}} trailing)"), "");
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 0), key_binding(9));
}

// Whatever stands in the file's place is named on standard error and gives the defaults.
TEST_F(ControlsFile, UnreadableFileIsReportedAndGivesDefaults) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* message;
    };
    // The FIFO has no writer, so simply opening it for reading would block; the loader has to look
    // at the kind of file first. Reading /proc/self/mem from the start hits address 0, which is
    // not mapped, and Linux answers with an I/O error although the open succeeds. The nested
    // brackets are valid JSON, but a parser that recurses without a limit could run out of stack
    // on them.
    const Case cases[] = {
        {"directory", [&] { fs::create_directory(file()); }, "the file is a directory, not a file"},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, "the file is a FIFO, not a file"},
        {"i/o error", [&] { fs::create_symlink("/proc/self/mem", file()); }, "cannot be read (Input/output error)"},
        {"100,000 levels deep",
         [&] { write_text(file(), std::string(100000, '[') + std::string(100000, ']')); }, "nested more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file());
        c.make();
        reset_input_state();
        ::testing::internal::CaptureStderr();
        // Starting from true makes the check below fail as well if the call throws before it
        // assigns.
        bool loaded = true;
        EXPECT_NO_THROW(loaded = load_input_config(file()));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded);
        EXPECT_NE(err.find("[ZORVA] controls.json: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 0), kDefaultKeyA);
        fs::remove_all(file());
        fs::remove(temp_dir() / "controls.json.bad");
    }
}

TEST_F(ControlsFile, ChangedBindingsSurviveARestart) {
    ASSERT_FALSE(load_input_config(file()));
    EXPECT_FALSE(fs::exists(file()));   // loading alone writes nothing
    const int kb = get_sp_keyboard_profile();
    start_binding_scan(0, G::R, 1, InputDevice::Keyboard);
    finish_binding_scan(key_binding(SDL_SCANCODE_T));
    flush_input_config();
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(jq(file(), ".profiles[0].mappings.R[1]"), "{\"input_id\":23,\"input_type\":1}");
    // The cleared input is written as two empty slots, not left out: at loading an absent name
    // gets its default, and Z would come back bound.
    clear_input_bindings(kb, G::Z);
    flush_input_config();
    EXPECT_EQ(jq(file(), ".profiles[0].mappings.Z"),
              "[{\"input_id\":0,\"input_type\":0},{\"input_id\":0,\"input_type\":0}]");

    reset_input_state();   // restart
    load_input_config(file());
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::R, 1), key_binding(SDL_SCANCODE_T));
    EXPECT_TRUE(get_input_binding(get_sp_keyboard_profile(), G::Z, 0).empty());
    EXPECT_FALSE(fs::exists(temp_dir() / "controls.json.temp"));
}

TEST_F(ControlsFile, SaveFailsWithoutTouchingTheFile) {
    ASSERT_FALSE(load_input_config(file()));
    // Loading creates no file, so one is saved here to have bytes that the failing save could
    // damage.
    ASSERT_TRUE(save_input_config());
    const std::string before = read_text(file());
    const fs::path missing_dir = temp_dir() / "no_such_dir" / "controls.json";
    EXPECT_FALSE(save_input_config(missing_dir));
    EXPECT_EQ(read_text(file()), before);
}

} // namespace
} // namespace kravelinput::test
