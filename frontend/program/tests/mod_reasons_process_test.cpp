// The program with a mods folder holding mods that fail for a reason the user can only learn from
// the message box: a code mod whose "mod_syms.bin" is damaged (the symbol parser's own words), a
// mod folder the program may not read, and a mod whose "mod.json" is a link to nothing. The start
// stops at the damaged mod, and the one message box names each mod with its reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kravel_test/process.h"
#include "process_harness.h"
#include "message_box.h"
#include "program_fixture.h"

using namespace program_test;

namespace mod_reasons {

// A symbol file's 52-byte header ("ZORVAYMS", version 1, nine record counts of 0) whose string
// data size is 2^32 - 1.
std::vector<uint8_t> damaged_symbols() {
    std::vector<uint8_t> out = {'Z', 'O', 'R', 'V', 'A', 'Y', 'M', 'S', 1, 0, 0, 0};
    out.resize(48, 0);
    out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    return out;
}

// Root reads a folder of mode 000 all the same. In a user namespace of its own that maps no user
// (`unshare -U`), the program keeps its user but none of root's privileges over files, so the
// folder's mode holds for it as for anyone else. Empty when the program runs as someone else
// already; nullopt when root's program cannot be started that way here.
std::optional<std::vector<std::string>> without_root_privileges() {
    if (geteuid() != 0) return std::vector<std::string>{};
    if (kravel_test::run_process({"unshare", "-U", "true"}).status != 0) return std::nullopt;
    return std::vector<std::string>{"unshare", "-U"};
}

// On the desktop.
class ModReasons : public ProgramWithWindow {};

TEST_F(ModReasons, EachModIsNamedWithItsReasonInTheMessageBox) {
    const std::optional<std::vector<std::string>> wrapper = without_root_privileges();
    if (!wrapper) GTEST_SKIP() << "no user namespace for root's program here";
    ProgramRun program = synthetic_program("mods");
    const fs::path mods = program.dir() / "userdata" / "mods";

    fs::create_directories(mods / "racer");
    std::ofstream(mods / "racer" / "mod.json") << R"({"game_id": "universal", "id": "racer", "display_name": "Racer Mod",
        "version": "1.0.0", "authors": ["t"], "minimum_kravel_version": "0.0.1"})";
    write_bytes(mods / "racer" / "mod_syms.bin", damaged_symbols());
    write_bytes(mods / "racer" / "mod_binary.bin", std::vector<uint8_t>(16, 0));
    fs::create_directories(mods / "dangling");
    fs::create_symlink("missing.json", mods / "dangling" / "mod.json");
    fs::create_directories(mods / "locked");
    std::ofstream(mods / "locked" / "mod.json") << R"({"game_id": "universal", "id": "locked"})";
    ASSERT_EQ(chmod((mods / "locked").c_str(), 0), 0);

    Process& run = program.start({}, {}, *wrapper);
    const std::string lead = "Error loading mods:\n\n";
    const std::string expected =
        lead +
        "Racer Mod: Failed to load mod code (Failed to parse mod symbol file:mod_syms.bin is damaged: String data size "
        "of 4294967295 is not a multiple of 4)\n"
        "\n"
        "Error opening mods:\n\n"
        "dangling: Error reading mod file(s) (mod.json: it is a link to \"missing.json\", which does not exist)\n"
        "locked: Error reading mod file(s) (mod.json: the mod's folder cannot be read: Permission denied)\n";
    const bool reported = run.wait_for_text(expected, 60s);
    const std::optional<MessageBox> box = reported ? wait_for_message_box(run.pid, 20s) : std::nullopt;
    const std::string shown = box ? message_box_text(*box, run.pid, run.output(), lead) : std::string();
    kill(run.pid, SIGTERM);
    const int status = run.wait(20s);
    chmod((mods / "locked").c_str(), 0755);
    const std::string out = run.output();
    ASSERT_TRUE(reported) << out;
    ASSERT_TRUE(box) << out;
    EXPECT_TRUE(shows_text(*box, run.pid, shown, expected)) << out;
    EXPECT_EQ(out.find("[TEST] entry on"), std::string::npos) << "the game started\n" << out;
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status << "\n" << out;
}

} // namespace mod_reasons
