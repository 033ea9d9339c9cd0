// The shipped program on the whole game's synthetic ROM (kravel_test/game_data) from a fresh data
// folder, driven as a user drives it (key presses through XTest, which the default keyboard
// profile gives controller 1) and observed in its RDRAM, mapped read-only from the program's
// memfd "rdram": the game's states are reached in order, each within its deadline, from the
// start-up screens through the title menu and game mode 4 into the race. Past a
// deadline the program is sent SIGABRT (its abort report in its output, the RDRAM kept as
// whole_game/rdram.bin) and the awaited state is named with its words.
#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "platform/sanitizers.h"
#include "process_harness.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "x11_windows.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace program_test;

namespace whole_game {

const std::string window_title = "BRANDOVIL - Ostrevan";
constexpr std::size_t rdram_size = 0x800000;

// The program's RDRAM as the console's byte rules read it (words in host order, halfwords at
// address XOR 2, bytes at address XOR 3), mapped read-only from the memfd named "rdram" in the
// process's descriptor table.
class RdramView {
public:
    bool open(pid_t pid) {
        const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fds, ec)) {
            const fs::path target = fs::read_symlink(entry.path(), ec);
            if (ec || target.string().rfind("/memfd:rdram", 0) != 0) continue;
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            void* p = mmap(nullptr, rdram_size, PROT_READ, MAP_SHARED, fd, 0);
            ::close(fd);
            if (p == MAP_FAILED) continue;
            base_ = static_cast<const std::uint8_t*>(p);
            return true;
        }
        return false;
    }
    ~RdramView() {
        if (base_) munmap(const_cast<std::uint8_t*>(base_), rdram_size);
    }
    std::uint32_t w(std::uint32_t a) const { return *reinterpret_cast<const volatile std::uint32_t*>(at(a)); }
    std::uint16_t h(std::uint32_t a) const { return *reinterpret_cast<const volatile std::uint16_t*>(at(a ^ 2)); }
    std::uint8_t b(std::uint32_t a) const { return *reinterpret_cast<const volatile std::uint8_t*>(at(a ^ 3)); }
    void dump(const fs::path& path) const {
        std::vector<std::uint8_t> copy(base_, base_ + rdram_size);
        write_bytes(path, copy);
    }

private:
    const std::uint8_t* at(std::uint32_t a) const { return base_ + (a - 0x80000000u); }
    const std::uint8_t* base_ = nullptr;
};

// A state of the path: reached when `reached` holds; `words` names what it looks at.
struct State {
    std::string name;
    std::function<bool(const RdramView&)> reached;
    std::function<std::string(const RdramView&)> words;
    std::chrono::milliseconds deadline;
    KeySym press = 0;   // a key held (up to 200 ms a press, then released and pressed again) until reached
    // With screenshots: the screenshot waits until this holds (3 s at most), e.g. for a fade.
    std::function<bool(const RdramView&)> settled = nullptr;
};

std::string hex(const char* name, std::uint32_t v) {
    char s[64];
    std::snprintf(s, sizeof s, "%s=0x%X ", name, v);
    return s;
}

// Words of the game's path.
constexpr std::uint32_t game_mode = 0x8013FF80, requested_mode = 0x8013FF84;
constexpr std::uint32_t phase = 0x8008EA7C, notice = 0x8008EA84, title_image = 0x8008EA78;
constexpr std::uint32_t eeprom_loaded = 0x80092D40, eeprom_status = 0x80092D50, music_song = 0x80109BC8;
constexpr std::uint32_t title_list_shown = 0x8008EAA0, title_cursor = 0x8019E080;
constexpr std::uint32_t mode4_sub_state = 0x8008F290, mode4_module = 0x8008F294;
constexpr std::uint32_t race_state = 0x8013FF88, lap_counter = 0x8013FC98, race_result = 0x8013FF3C;
constexpr std::uint32_t fade_alpha = 0x8019EDDF;   // byte 3 of `fade_colour`

std::string mode_words(const RdramView& r) {
    return hex("game_mode", r.w(game_mode)) + hex("requested", r.w(requested_mode)) + hex("phase", r.b(phase)) +
           hex("notice", r.b(notice)) + hex("title_image", r.w(title_image)) + hex("eeprom_loaded", r.b(eeprom_loaded)) +
           hex("eeprom_status", r.b(eeprom_status)) + hex("song", r.b(music_song)) +
           hex("list_shown", r.b(title_list_shown)) + hex("cursor", r.b(title_cursor)) +
           hex("mode4_sub_state", r.w(mode4_sub_state)) + hex("module", r.w(mode4_module)) +
           hex("race_state", r.w(race_state)) + hex("lap", r.w(lap_counter));
}

// Deadlines are `deadline_scale` times as long in a sanitizer build.
constexpr int deadline_scale = KRAVEL_ASAN ? 3 : 1;

// What a run of the path left: the watchdog's report when a state was not reached within its
// deadline (the program aborted; "" when every state was), and the program's output.
struct PathRun {
    std::string failure, output;
};

// The run of `program` on `rom`, its screenshots (with `screenshots`; the state's number and name
// as the file's name, listed in the output), the RDRAM and the changes kept in `folder` of the
// build's folder. When every state is reached, how the program ends is checked; with `last`, the
// run ends after the state of that name by SIGKILL, unchecked (a frame that the renderer takes
// seconds over holds up a SIGTERM's shutdown past the 2 s quit watchdog).
PathRun follow_the_path(const char* program, const std::vector<std::uint8_t>& rom, const std::string& folder,
                        bool screenshots, const std::string& last = "") {
    Display* d = display();
    if (d == nullptr) return {"no X display", ""};
    Install install(program);
    write_bytes(install.dir / "base.z64", rom);
    const fs::path shots = fs::current_path() / folder;
    fs::remove_all(shots);
    fs::create_directories(shots);
    Process run = launch(install, {}, {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "disk"},
                                       {"SDL_DISKAUDIOFILE", (install.dir / "audio.raw").string()}});
    RdramView rdram;
    bool mapped = false;
    const auto start = std::chrono::steady_clock::now();
    while (!(mapped = rdram.open(run.pid)) && std::chrono::steady_clock::now() - start < 30s) {
        std::this_thread::sleep_for(20ms);
    }
    if (!mapped) return {"no memfd \"rdram\" in the program's descriptors", run.output()};

    // Seen once (each state after the one before).
    const std::vector<State> states = {
        {"pak check", [](const RdramView& r) { return r.b(phase) == 3; }, mode_words, 30s},
        {"pak check passed", [](const RdramView& r) { return r.b(phase) == 2; }, mode_words, 10s},
        // The counter's 1 is written and stepped to 2 within one frame: counting is 1 to 83.
        {"notice counting", [](const RdramView& r) { return r.b(notice) >= 1 && r.b(notice) <= 83; }, mode_words, 10s},
        {"notice done", [](const RdramView& r) { return r.b(notice) == 84; }, mode_words, 10s},
        {"EEPROM loaded", [](const RdramView& r) { return r.b(eeprom_loaded) == 1 && r.b(eeprom_status) == 0; }, mode_words, 10s},
        {"title image 0 with song 0x14",
         [](const RdramView& r) { return r.w(game_mode) == 0 && r.b(phase) == 0 && r.w(title_image) == 0 && r.b(music_song) == 0x14; },
         mode_words, 10s, 0, [](const RdramView& r) { return r.b(fade_alpha) == 0 || r.w(title_image) != 0; }},
        {"mode 3", [](const RdramView& r) { return r.w(game_mode) == 3; }, mode_words, 10s, XK_Return},
        {"mode 3 list, cursor 0", [](const RdramView& r) { return r.b(title_list_shown) == 1 && r.b(title_cursor) == 0; },
         mode_words, 10s, XK_Return, [](const RdramView& r) { return r.b(fade_alpha) == 0; }},
        {"mode 4", [](const RdramView& r) { return r.w(game_mode) == 4; }, mode_words, 10s, XK_space},
        {"mode 4 sub-state 0, module 4", [](const RdramView& r) { return r.w(mode4_sub_state) == 0 && r.w(mode4_module) == 4; },
         mode_words, 20s, XK_space},
        {"requested mode 5", [](const RdramView& r) { return r.w(requested_mode) == 5; }, mode_words, 10s},
        {"mode 5", [](const RdramView& r) { return r.w(game_mode) == 5; }, mode_words, 10s},
        {"race state 1", [](const RdramView& r) { return r.w(game_mode) == 5 && r.w(race_state) == 1; }, mode_words, 10s},
    };
    Window w = 0;
    const auto key = [&](KeySym k, bool down) {
        if (!w) w = find_window(d, DefaultRootWindow(d), window_title, run.pid);
        if (w) {
            XRaiseWindow(d, w);
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
        }
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), down, CurrentTime);
        XFlush(d);
    };
    const auto screenshot = [&](std::size_t n, const std::string& name) {
        if (!w) w = find_window(d, DefaultRootWindow(d), window_title, run.pid);
        std::string file = name;
        for (char& c : file) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02zu-", n);
        const std::string command = "timeout 3 import -window " + std::to_string(w) + " '" + (shots / (prefix + file + ".png")).string() +
                                    "' 2>/dev/null";
        if (w) (void)std::system(command.c_str());
    };
    // A watcher samples the RDRAM every half millisecond and moves on through the states in
    // order; screenshots and key presses, which take longer, follow it.
    std::atomic<std::size_t> progress{0};
    std::atomic<bool> stop{false};
    // Each change of the path's words, with the time from the start, for the failure report.
    std::vector<std::string> trace;
    std::thread watcher([&] {
        std::string last;
        while (!stop) {
            const std::string now = mode_words(rdram);
            if (now != last) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                trace.push_back(std::to_string(ms.count()) + " ms: " + now);
                last = now;
            }
            const std::size_t k = progress;
            if (k < states.size() && states[k].reached(rdram)) {
                progress = k + 1;
                continue;
            }
            std::this_thread::sleep_for(500us);
        }
    });
    const auto reached_names = [&] {
        std::string all;
        for (std::size_t k = 0; k < progress; k++) all += " \"" + states[k].name + "\"";
        return all;
    };
    for (std::size_t n = 0; n < states.size(); n++) {
        const State& s = states[n];
        const auto deadline = std::chrono::steady_clock::now() + deadline_scale * s.deadline;
        bool held = false;
        auto pressed_at = std::chrono::steady_clock::now();
        while (progress <= n && std::chrono::steady_clock::now() < deadline) {
            if (s.press) {
                const auto now = std::chrono::steady_clock::now();
                if (!held) {
                    key(s.press, true);
                    held = true;
                    pressed_at = now;
                } else if (now - pressed_at > 200ms) {
                    // A front-end mode sees a press only in a frame it draws, and a frame that the
                    // renderer holds up lets the press's first reads pass undrawn: pressed again.
                    key(s.press, false);
                    held = false;
                    std::this_thread::sleep_for(100ms);
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        if (held) key(s.press, false);
        if (progress <= n) {
            stop = true;
            watcher.join();
            rdram.dump(shots / "rdram.bin");
            {
                std::ofstream file(shots / "changes.txt");
                for (const std::string& line : trace) file << line << "\n";
            }
            kill(run.pid, SIGABRT);
            run.wait(20s);
            std::string report = "awaited state " + std::to_string(n) + " \"" + s.name + "\": " + s.words(rdram) +
                                 "\nreached:" + reached_names() + "\nthe last changes (all in " + folder + "/changes.txt):\n";
            for (std::size_t k = trace.size() > 40 ? trace.size() - 40 : 0; k < trace.size(); k++) report += trace[k] + "\n";
            const std::string out = run.output();
            return {report + out.substr(0, 8000), out};
        }
        if (screenshots) {
            for (const auto until = std::chrono::steady_clock::now() + 3s;
                 s.settled && !s.settled(rdram) && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(5ms);
            }
            // The window shows a frame some frames after the game built it.
            std::this_thread::sleep_for(500ms);
            screenshot(n, s.name);
        }
        if (s.name == last) break;
    }
    stop = true;
    watcher.join();
    std::vector<fs::path> listed;
    for (const auto& shot : fs::directory_iterator(shots)) listed.push_back(shot.path());
    std::sort(listed.begin(), listed.end());
    for (const fs::path& shot : listed) std::printf("screenshot %s\n", shot.c_str());
    if (!last.empty()) {
        kill(run.pid, SIGKILL);
        run.wait(20s);
        const std::string out = run.output();
        EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
        return {"", out};
    }
    // In race state 1 the race reads its course's tables, and the ROM holds only course 3's (the
    // kit's fixture): the program ends with the CPU-exception report of a read at N64 address 2.
    // Move this end on deliberately when the ROM holds the course the entry selects.
    const int status = run.wait(20s);
    const std::string out = run.output();
    // The report, then the fault's own signal; AddressSanitizer owns the fault signals in a
    // sanitizer build and ends the program with status 1.
    EXPECT_EQ(status, KRAVEL_ASAN ? 1 : 128 + SIGSEGV) << out;
    EXPECT_NE(out.find("[ZORVA] CPU exception 0xC0000005 (read from address "), std::string::npos) << out;
    EXPECT_NE(out.find(") = N64 address 0x00000002\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    return {"", out};
}

TEST(WholeGame, TheShippedProgramFollowsThePathOnTheSyntheticRom) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    const PathRun path = follow_the_path(OSTREVAN_SHIPPED, kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image,
                                         "whole_game_shipped", false);
    EXPECT_EQ(path.failure, "");
    // Its renderer knows the game's microcode alone (by its segments' hashes), not the ROM's.
    EXPECT_NE(path.output.find("Unable to find a matching GBI"), std::string::npos) << path.output;
}

// Every byte that no writer wrote is 0xA5: the game reads none of them on the way.
TEST(WholeGame, TheSamePathWithTheUnwrittenBytesA5) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    EXPECT_EQ(follow_the_path(OSTREVAN_SHIPPED, kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR, 0xA5).image,
                              "whole_game_a5", false)
                  .failure,
              "");
}

// A command's output and exit status (-1 when it could not run).
std::pair<std::string, int> command_output(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The test build's variant of the shipped program, which knows the synthetic microcode's rows,
// draws the path on its own renderer: a screenshot per state (whole_game/NN-state.png, listed in
// the output) up to the title menu's list, where the run ends (game mode 4's frames take lavapipe
// seconds each here, too slow for the entry choice's press, which a front-end mode sees in a drawn
// frame alone); the first title image's rectangle as
// check_rom.py decodes it, with its 8 colours or more, and the title menu's background in its
// colour, faded in. (The start-up screens before the title images are black: the ROM holds no
// texels for the sprite lines, and the notice's letters show on single frames.)
TEST(WholeGame, TheProgramWithTheTestMicrocodeDrawsEachState) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    const auto game = kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR);
    const PathRun path = follow_the_path(OSTREVAN_WITH_TEST_MICROCODE, game.image, "whole_game", true, "mode 3 list, cursor 0");
    ASSERT_EQ(path.failure, "");
    EXPECT_EQ(path.output.find("Unable to find a matching GBI"), std::string::npos) << path.output;
    const fs::path shots = fs::current_path() / "whole_game";
    write_bytes(shots / "whole_game.z64", game.image);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shots)) {
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {
        "00-pak-check.png", "01-pak-check-passed.png", "02-notice-counting.png", "03-notice-done.png",
        "04-EEPROM-loaded.png", "05-title-image-0-with-song-0x14.png", "06-mode-3.png", "07-mode-3-list--cursor-0.png"};
    ASSERT_EQ(names, expected);
    const auto check = [&](const std::vector<std::string>& with_colours) {
        std::string command = std::string(KRAVEL_CHECK_PYTHON) + " " + KRAVEL_TOOLS_DIR + "/check_screens.py '" +
                              (shots / "whole_game.z64").string() + "'";
        for (const std::string& name : with_colours) command += " '" + (shots / name).string() + "'";
        command += " --title '" + (shots / expected[5]).string() + "'";
        // The title menu's magenta background from line 8 on, black above it.
        for (const char* at : {" 160 100 FF00FF", " 160 2 000000"}) command += " --pixel '" + (shots / expected[7]).string() + "'" + at;
        return command_output(command);
    };
    const auto [out, status] = check({expected[5]});
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(expected[5] + ": title image 0, "), std::string::npos) << out;
}

// With the f64 at 0x80097700 at 0.0 game mode 4's departing models stop short of 200.0, where
// the scene would close; the game code closes it once they no longer move, and the path goes on
// into the race.
TEST(WholeGame, AMoveOffLimitOfZeroStillLeadsIntoTheRace) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    EXPECT_EQ(follow_the_path(OSTREVAN_SHIPPED,
                              kravel_test::game_data::whole_game_rom_with_move_off_limit(KRAVEL_EXPECTED_CRC_PAIR, 0.0).image,
                              "whole_game_no_move_off", false)
                  .failure,
              "");
}

// A sequence bank of 20 songs has no song 0x14, so the start-up screens' music request is not
// taken: past the state's deadline the watchdog aborts the program (its abort report in the
// output, the RDRAM kept) and names the awaited state, its words and the states reached.
TEST(WholeGame, TheWatchdogNamesTheStateTheGameStallsBefore) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    const PathRun path = follow_the_path(
        OSTREVAN_SHIPPED, kravel_test::game_data::whole_game_rom_with_song_count(KRAVEL_EXPECTED_CRC_PAIR, 0x14).image,
        "whole_game_no_song", false);
    const std::string awaited = "awaited state 5 \"title image 0 with song 0x14\": ";
    ASSERT_EQ(path.failure.rfind(awaited, 0), 0u) << path.failure;
    const std::string words = path.failure.substr(awaited.size(), path.failure.find('\n') - awaited.size());
    // By then the title images have moved on without their music.
    EXPECT_NE(words.find(" notice=0x54 "), std::string::npos) << words;
    EXPECT_NE(words.find(" eeprom_loaded=0x1 eeprom_status=0x0 song=0x0 "), std::string::npos) << words;
    EXPECT_NE(path.failure.find("\nreached: \"pak check\" \"pak check passed\" \"notice counting\" \"notice done\" "
                                "\"EEPROM loaded\"\nthe last changes"),
              std::string::npos)
        << path.failure;
    EXPECT_NE(path.output.find("[ZORVA] abort() was called"), std::string::npos) << path.output;
    EXPECT_EQ(fs::file_size(fs::current_path() / "whole_game_no_song" / "rdram.bin"), rdram_size);
}

// The shipped program holds nothing of the test kit; its variant adds the microcode's rows alone.
TEST(WholeGame, TheShippedProgramHoldsNoKitSymbol) {
    const auto symbols = [](const char* program) {
        auto [out, status] = command_output(std::string("nm -C --defined-only '") + program + "'");
        EXPECT_EQ(status, 0) << out.substr(0, 2000);
        std::vector<std::string> names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.size() > 19) names.push_back(line.substr(19));   // after the address and the type
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    };
    const std::vector<std::string> shipped = symbols(OSTREVAN_SHIPPED), variant = symbols(OSTREVAN_WITH_TEST_MICROCODE);
    ASSERT_GT(shipped.size(), 10000u);
    std::string kit;
    for (const std::string& name : shipped) {
        if (name.find("kravel_test") != std::string::npos || name.find("doubles") != std::string::npos) kit += name + "\n";
    }
    EXPECT_EQ(kit, "");
    std::vector<std::string> added;
    std::set_difference(variant.begin(), variant.end(), shipped.begin(), shipped.end(), std::back_inserter(added));
    // The registration file's own: its two rows and its helpers, the instances of library
    // templates it uses and what the compiler (and the sanitizers' instrumentation) adds.
    std::string listed;
    for (const std::string& name : added) {
        bool own = false;
        for (const char* prefix : {"(anonymous namespace)::", "DLR::MicrocodeRowRegistration::", "std::", "GCC_except_table",
                                   "_GLOBAL__sub_I_"}) {
            own = own || name.rfind(prefix, 0) == 0;
        }
        if (!own && !(KRAVEL_ASAN && name.find("asan") != std::string::npos)) listed += name + "\n";
    }
    EXPECT_EQ(listed, "");
    for (const char* row : {"(anonymous namespace)::text_row", "(anonymous namespace)::data_row"}) {
        EXPECT_TRUE(std::binary_search(added.begin(), added.end(), std::string(row))) << row;
    }
}

} // namespace whole_game
