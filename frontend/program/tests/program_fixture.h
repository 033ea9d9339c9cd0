// The process tests' harness: each way of running the program a factory (the shipped program,
// the build with the test microcode, the doubles build, the synthetic program, the whole game's
// run, a race), each making the install folder, writing the ROM and settings there, launching the
// program, finding its window and reading its reports; the fixture of the tests that need the X
// display. Include it after the other headers (it brings in X11's).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gfx_list.h"
#include "kravel_test/rom_builder.h"
#include "program_paths.h"
#include "process_harness.h"
#include "race_run.h"
#include "menu_driver.h"

namespace program_test {

inline size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

inline bool window_exists(const std::string& window_title, pid_t pid) {
    Display* d = display();
    if (!d) return false;
    XSync(d, False);
    return find_window(d, DefaultRootWindow(d), window_title, pid) != 0;
}

inline bool wait_for_window(const std::string& window_title, std::chrono::milliseconds limit, pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (window_exists(window_title, pid)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Waits up to `limit` (polling every 20 ms) until `text` stands `n` times in the program's output;
// returns how many times it stands there then.
inline size_t wait_for_count(const Process& run, const std::string& text, size_t n, std::chrono::milliseconds limit) {
    const auto count = [&] {
        const std::string out = run.output();
        size_t found = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) found++;
        return found;
    };
    for (const auto end = std::chrono::steady_clock::now() + limit; count() < n && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    return count();
}

// The line of `out` that starts with `prefix` (without its newline), or empty.
inline std::string line_of(const std::string& out, const std::string& prefix) {
    const size_t at = out.find(prefix);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// The line that starts with `prefix` once the program has written it whole (through its newline:
// a line can arrive in pieces), or empty when that takes longer than `limit`.
inline std::string wait_for_line(const Process& run, const std::string& prefix, std::chrono::milliseconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit;;) {
        const std::string out = run.output();
        const size_t at = out.find(prefix);
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) return line_of(out, prefix);
        if (std::chrono::steady_clock::now() >= end) return {};
        std::this_thread::sleep_for(5ms);
    }
}

// The lines of `out` that start with `prefix`, without it.
inline std::vector<std::string> lines_of(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

// The ids of the menu buttons in a "[TEST] menu buttons frame=... MenuButton-N=x,y,w,h" report.
inline std::vector<std::string> menu_button_ids(const std::string& line) {
    std::vector<std::string> ids;
    std::stringstream ss(line.substr(line.find("frame=")));
    for (std::string item; ss >> item;)
        if (item.rfind("MenuButton-", 0) == 0) ids.push_back(item.substr(0, item.find('=')));
    return ids;
}

// The boot's ROM with the test kit's fixture course, and with `pad_mapping` player 1's mapping
// (the stick y as it stands; A, B and Z for buttons 1 to 3).
inline kravel_test::RomBuilder fixture_course_rom(const kravel_test::course::CourseFixture& fixture, bool pad_mapping) {
    kravel_test::RomBuilder rom(KRAVEL_EXPECTED_CRC_PAIR, 0x190000);
    rom.with_boot_data();
    fixture.write(rom);
    if (pad_mapping) {
        rom.byte(0x8008F620, 1);
        rom.half(0x8008F622, 0x8000);
        rom.half(0x8008F624, 0x4000);
        rom.half(0x8008F626, 0x2000);
    }
    return rom;
}

// Waits up to `limit` until `done()` holds, then closes the program's window and expects a clean
// end (its message with the output's first 4000 bytes). Returns the output.
template <typename Done>
std::string close_when_done(Process& run, Done done, std::chrono::milliseconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; !done() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(close_window(title, run.pid));
    const int status = run.wait(10s);
    std::string out = run.output();
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status << "\n" << out.substr(0, 4000);
    return out;
}

// Waits up to `limit` for the program's end, a clean one (see closed_cleanly).
inline testing::AssertionResult ends_cleanly(Process& run, std::chrono::milliseconds limit) {
    const int status = run.wait(limit);
    if (closed_cleanly(status, run.output())) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << status;
}

// Asks the program's window to close (as a window manager does) and waits up to `limit` for a
// clean end (see closed_cleanly).
inline testing::AssertionResult closes_cleanly(Process& run, std::chrono::milliseconds limit) {
    if (!close_window(title, run.pid)) return testing::AssertionFailure() << "no window to close\n" << run.output();
    const int status = run.wait(limit);
    if (closed_cleanly(status, run.output())) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << status << "\n" << run.output();
}

// One run of a build of the program in a folder of its own: the install, what the program reads
// there, its environment, its process and its window.
class ProgramRun {
public:
    ProgramRun(const char* program, std::map<std::string, std::string> environment, const std::vector<uint8_t>& image = {})
        : install(program), env(std::move(environment)) {
        if (!image.empty()) rom(image);
    }
    ProgramRun(ProgramRun&&) = default;

    const fs::path& dir() const { return install.dir; }
    // The ROM the program finds first (base.z64 beside it).
    ProgramRun& rom(const std::vector<uint8_t>& image) {
        write_bytes(dir() / "base.z64", image);
        return *this;
    }
    // The same from the test kit's ROM writer, with the game's sound data in it.
    ProgramRun& game_rom(const kravel_test::RomBuilder& builder) {
        write_with_game_sound(builder, dir() / "base.z64");
        return *this;
    }
    // The ROM of the boot's data (with the game's sound data).
    ProgramRun& boot_rom() {
        kravel_test::RomBuilder builder(KRAVEL_EXPECTED_CRC_PAIR);
        builder.with_boot_data();
        return game_rom(builder);
    }
    // The menus' documents, style sheets and fonts beside the program, as installed.
    ProgramRun& assets() {
        install_assets(install);
        return *this;
    }
    // The renderer's files under the install folder, with the validation layer on.
    ProgramRun& renderer_folder() {
        env = with_renderer_folder(env, install);
        return *this;
    }
    // A file below the install folder (its folders made first).
    ProgramRun& file(const fs::path& relative, const std::string& text) {
        fs::create_directories((dir() / relative).parent_path());
        std::ofstream(dir() / relative, std::ios::binary) << text;
        return *this;
    }
    // Started in `relative` below the install folder (made first), not in the program's own.
    ProgramRun& start_in(const fs::path& relative) {
        install.working_folder = dir() / relative;
        fs::create_directories(install.working_folder);
        return *this;
    }
    ProgramRun& set(const std::string& name, const std::string& value) {
        env[name] = value;
        return *this;
    }
    // The program without a window (SDL's dummy video driver).
    ProgramRun& without_window() { return set("SDL_VIDEODRIVER", "dummy"); }
    // The renderer at the game's own resolution (see render_at_native_resolution).
    ProgramRun& native_resolution() {
        render_at_native_resolution(install);
        return *this;
    }
    // Starts the program with `args`, `more` over its environment, and under `wrapper` when one
    // is given (a command on the PATH and its arguments: the process is then the wrapper's).
    Process& start(std::vector<std::string> args = {}, const std::map<std::string, std::string>& more = {},
                   std::vector<std::string> wrapper = {}) {
        run = another(std::move(args), more, std::move(wrapper));
        return run;
    }
    // One more program in this install, beside `run`, started as start() starts it.
    Process another(std::vector<std::string> args = {}, const std::map<std::string, std::string>& more = {},
                    std::vector<std::string> wrapper = {}) const {
        std::map<std::string, std::string> e = env;
        for (const auto& [k, v] : more) e[k] = v;
        return launch(install, std::move(args), e, std::move(wrapper));
    }
    // The program's window once it is mapped, driven through XTest (null when none came in time).
    WindowDriver* window(std::chrono::milliseconds limit = 20s) {
        if (!driver && wait_for_window(title, limit, run.pid)) driver = std::make_unique<WindowDriver>(run);
        return driver.get();
    }
    // Starts the program, waits up to `limit` for `text` in its output, then closes its window
    // and expects a clean end within 10 s.
    testing::AssertionResult runs_until(const std::string& text, std::chrono::milliseconds limit) {
        start();
        if (!run.wait_for_text(text, limit)) return testing::AssertionFailure() << "no \"" << text << "\"\n" << run.output();
        return closes_cleanly();
    }
    // Started, the synthetic gfx mode's first graphics task done and the window up.
    testing::AssertionResult shows_its_first_frame() {
        if (!run.wait_for_text("[TEST] gfx dp message=44\n", 90s)) return testing::AssertionFailure() << "no first frame\n" << run.output();
        if (!window(10s)) return testing::AssertionFailure() << "no window\n" << run.output();
        return testing::AssertionSuccess();
    }
    // Closes the window and waits for a clean end (the keyboard focus back where it was first).
    testing::AssertionResult closes_cleanly(std::chrono::milliseconds limit = 10s) {
        driver.reset();
        return program_test::closes_cleanly(run, limit);
    }

    Install install;
    std::map<std::string, std::string> env;
    Process run;

private:
    std::unique_ptr<WindowDriver> driver;
};

// The ways of running the program.
inline std::map<std::string, std::string> window_env(const std::string& mode = "") {
    std::map<std::string, std::string> e{{"SDL_VIDEODRIVER", "x11"}};
    if (!mode.empty()) e["SYNTHETIC_MODE"] = mode;
    return e;
}
// The program as shipped (the game's code, its renderer, its menus when `assets/` is beside it).
inline ProgramRun shipped_program() { return ProgramRun(OSTREVAN_SHIPPED, window_env()); }
// The shipped program linked without the game's table.
inline ProgramRun program_without_game_code() { return ProgramRun(OSTREVAN_WITHOUT_GAME_CODE, window_env()); }
// The shipped program built with the test kit's stand-in microcode.
inline ProgramRun test_microcode_program() { return ProgramRun(OSTREVAN_WITH_TEST_MICROCODE, window_env()); }
// The game's code with doubles of its untranslated neighbours (the test build's options).
inline ProgramRun doubles_program(const std::string& mode = "doubles") { return ProgramRun(OSTREVAN_DOUBLES, window_env(mode)); }
// The test build's menus without the automatic start: the doubles build with its assets on the
// synthetic ROM, the renderer's files in the install folder and the menu reporter on
// (DOUBLES_MENUS=3).
inline ProgramRun menus_program() {
    ProgramRun program = doubles_program();
    program.assets().rom(synthetic_rom()).renderer_folder().set("DOUBLES_MENUS", "3");
    return program;
}
// `program` (the shipped one by default) as installed, with its menus' assets, on `image`: the
// whole game's runs.
inline ProgramRun whole_game_program(const std::vector<uint8_t>& image, const char* program = OSTREVAN_SHIPPED) {
    ProgramRun run(program, window_env(), image);
    run.assets();
    return run;
}
// The test build in a race of game type `type` (race_options) on the ROM that race_rom writes
// (the fixture course as `variant` makes it, with `computer` the computer vehicles, then `more`).
inline ProgramRun race_program(int type, bool computer, const std::function<void(kravel_test::RomBuilder&)>& more = {},
                               const kravel_test::course::Variant& variant = kravel_test::course::course_three) {
    ProgramRun program = doubles_program();
    race_rom(program.install, computer, more, variant);
    program.env = race_options(program.env, type);
    return program;
}
// The synthetic program: the runtime and renderer under a made-up game of the test build's `mode`,
// on the synthetic ROM.
inline ProgramRun synthetic_program(const std::string& mode) {
    return ProgramRun(OSTREVAN_SYNTHETIC, window_env(mode), synthetic_rom());
}

// The synthetic program's gfx mode drawing `list` again at every retrace (so that the inspector
// or a document over it is drawn anew), the renderer's files in the install folder.
inline ProgramRun gfx_program(const GfxList& list) {
    ProgramRun program(OSTREVAN_SYNTHETIC, window_env("gfx"), synthetic_rom());
    write_bytes(program.dir() / "gfx_list.bin", list.bytes);
    program.renderer_folder().set("SYNTHETIC_GFX_REPEAT", "1");
    return program;
}

// The program's file dialogs answered by a stand-in "zenity" in `folder`/bin: the nth call
// answers `answers[n - 1]`, and each call's arguments are logged, a line each, in
// `folder`/zenity.log. Returns the environment that puts it on the program's PATH.
inline std::map<std::string, std::string> stand_in_dialogs(const fs::path& folder, const std::vector<fs::path>& answers) {
    const fs::path bin = folder / "bin", lines = folder / "answers.txt";
    fs::create_directories(bin);
    std::ofstream(bin / "zenity") << "#!/bin/sh\necho \"$*\" >> \"$ZENITY_LOG\"\nn=$(wc -l < \"$ZENITY_LOG\")\n"
                                    "sed -n \"${n}p\" \"$ZENITY_ANSWERS\"\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    std::ofstream out(lines);
    for (const fs::path& answer : answers) out << answer.string() << "\n";
    const char* path = std::getenv("PATH");
    return {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"ZENITY_LOG", (folder / "zenity.log").string()},
            {"ZENITY_ANSWERS", lines.string()}};
}
// The same for a program run; returns the log.
inline fs::path answer_dialogs(ProgramRun& program, const std::vector<fs::path>& answers) {
    for (const auto& [k, v] : stand_in_dialogs(program.dir(), answers)) program.set(k, v);
    return program.dir() / "zenity.log";
}

// The inspector's ImGui settings file: "Game Settings" out of the way of the image, and "Game
// editor" at `editor` ("Pos=x,y\nSize=w,h"; out of the way too by default).
inline std::string inspector_windows_ini(const std::string& editor = "Pos=5000,5000\nSize=300,200") {
    return "[Window][Game Settings   (F1 closes)]\nPos=5000,5000\nSize=300,200\nCollapsed=0\n\n"
           "[Window][Game editor]\n" + editor + "\nCollapsed=0\n\n";
}

// Grabs the program's window into `shot` until `test()` holds (`limit` at most).
template <typename Test>
bool grab_until(pid_t pid, Screenshot& shot, Test&& test, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (grab_window(title, pid, shot) && test()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Process tests that need the tests' X display: skipped without one. A suite of them derives its
// fixture from this one; a fixture's own set-up goes in set_up(), which runs once the display is
// there.
class ProgramWithWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
        ASSERT_NE(display(), nullptr) << "no connection to " << std::getenv("DISPLAY");
        set_up();
    }
    virtual void set_up() {}
    std::map<std::string, std::string> env(const std::string& mode) { return window_env(mode); }
};

} // namespace program_test
