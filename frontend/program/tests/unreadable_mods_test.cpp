// The shipped program on the whole game's synthetic ROM with its menus, with enabled mods whose
// files are there but cannot be read: a folder mod whose "mod.json" is a FIFO, one whose
// "patch.bps" is a FIFO, and a ".kvx" whose "mod.json" unpacks to 20 MiB. None blocks the start,
// each is named with its reason in the start's message (the one the message box shows), and the
// user's choices in "mods.json" stay as they were.
#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "kravel_test/process.h"
#include "platform/sanitizers.h"
#include "process_harness.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"

using namespace program_test;

namespace unreadable_mods {

constexpr int scale = KRAVEL_ASAN ? 3 : 1;

const std::vector<std::uint8_t>& rom() {
    static const std::vector<std::uint8_t> image = kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image;
    return image;
}

std::string json_of(const fs::path& file, const std::string& filter) {
    const auto r = kravel_test::run_process({"jq", "-c", filter, file.string()});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The "--text" of each dialog program (zenity) the program started: what its message boxes show.
std::vector<std::string> dialog_texts(pid_t group) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat_file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(stat_file, stat)) continue;
        const auto close = stat.rfind(')');
        char state = 0;
        int parent = 0, pgrp = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3 ||
            pgrp != group || state == 'Z' || stat.find("(zenity)") == std::string::npos) {
            continue;
        }
        const std::string line = kravel_test::read_file((entry.path() / "cmdline").string());
        std::vector<std::string> args;
        for (size_t at = 0; at < line.size();) {
            const size_t end = line.find('\0', at);
            args.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end + 1;
        }
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "--text") texts.push_back(args[i + 1]);
        }
    }
    return texts;
}

// On the desktop.
class UnreadableMods : public ProgramWithWindow {};

TEST_F(UnreadableMods, EachIsNamedWithItsReasonAtStartAndKeepsItsPlaceInModsJson) {
    const bool zenity = std::system("command -v zenity >/dev/null") == 0;
    ProgramRun program = whole_game_program(rom());
    const fs::path data = program.dir() / "userdata", mods = data / "mods";
    fs::create_directories(mods / "fifo_manifest");
    ASSERT_EQ(mkfifo((mods / "fifo_manifest" / "mod.json").c_str(), 0600), 0);
    fs::create_directories(mods / "fifo_patch");
    std::ofstream(mods / "fifo_patch" / "mod.json") << R"({"game_id": "universal", "id": "fifo_patch",
        "display_name": "FIFO Patch", "version": "1.0.0", "authors": ["t"], "minimum_kravel_version": "0.0.1"})";
    ASSERT_EQ(mkfifo((mods / "fifo_patch" / "patch.bps").c_str(), 0600), 0);
    // 20 MiB of spaces after the manifest's object, deflated to a few kilobytes.
    const auto zipped = kravel_test::run_process(
        {"python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.writestr('mod.json', '{\"game_id\": \"universal\", \"id\": \"huge\"}' + ' ' * (20 << 20))\n",
         (mods / "huge.kvx").string()});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    const std::string choices =
        R"({"enabled_mods": ["unknown_id", "fifo_patch", "huge"], "latest_game_mode": "", "mod_order": ["huge", "unknown_id", "fifo_patch"]})";
    std::ofstream(data / "mods.json") << choices;

    Process& run = program.start();
    const std::string expected =
        "Error loading mods:\n\n"
        "FIFO Patch: Invalid ROM patch (patch.bps: it is a FIFO, not a file)\n"
        "\n"
        "Error opening mods:\n\n"
        "fifo_manifest: Error reading mod file(s) (mod.json: it is a FIFO, not a file)\n"
        "huge.kvx: Error reading mod file(s) (mod.json: the entry is larger than 8388608 bytes)\n";
    ASSERT_TRUE(run.wait_for_text(expected, 60s * scale)) << run.output();
    std::vector<std::string> shown;
    for (const auto end = std::chrono::steady_clock::now() + 10s * scale; zenity && shown.empty() && std::chrono::steady_clock::now() < end;) {
        shown = dialog_texts(run.group);
        std::this_thread::sleep_for(50ms);
    }
    // Room for the mod list's save, which comes a second after the last change.
    std::this_thread::sleep_for(2s);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.wait(5s * scale), 0) << run.output();
    const std::string out = run.output();
    if (zenity) {
        EXPECT_EQ(shown, std::vector<std::string>{expected}) << out;
    }
    EXPECT_EQ(out.find(expected), out.rfind(expected)) << "reported more than once\n" << out;
    // The start was stopped by the mod that was opened but cannot be loaded: the game did not run.
    EXPECT_EQ(out.find(first_segment_copy), std::string::npos) << out;
    // The choices stand as the user left them: no mod dropped from the enabled list or the order.
    EXPECT_EQ(json_of(data / "mods.json", ".enabled_mods | sort"), R"(["fifo_patch","huge","unknown_id"])") << out;
    EXPECT_EQ(json_of(data / "mods.json", ".mod_order"), R"(["huge","unknown_id","fifo_patch"])") << out;
}

} // namespace unreadable_mods
