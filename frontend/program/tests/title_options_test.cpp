// Every option of the title menu, each to the screen it opens and back: the shipped program and
// the test build that draws the game (scripts/demo's program), each beside the menus' assets, on
// the whole game's synthetic ROM, driven by keys (XTest: Return is START, space A, left Shift B,
// s and d the stick down and right) and read in their RDRAM. Options 0 to 2 open game mode 4's
// entry selection (sub-states 0 to 2, module 0), which B backs out of; option 3 (the two-pad
// flow) is greyed with one controller and its confirm is ignored; option 4 opens the sub-screen
// menu (sub-state 4), option 5 the records view (sub-state 5), both left by B. The records view
// lists the save's records (the defaults of a fresh save, or a save's own) and slides to the next
// record; in the drawing build its banner shows and its times and names are read back from the
// window glyph by glyph in the ROM's font. The program then ends cleanly.
#include <gtest/gtest.h>

#include "kravel_test/game_data/whole_game.h"
#include "platform/sanitizers.h"
#include "process_harness.h"
#include "program_paths.h"
#include "whole_game_view.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "x11_windows.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "program_fixture.h"

using namespace program_test;

namespace title_options {

using whole_game::RdramView;

// Words of the game read here.
constexpr std::uint32_t game_mode = 0x8013FF80, requested_mode = 0x8013FF84;
constexpr std::uint32_t title_list_shown = 0x8008EAA0, title_cursor = 0x8019E080, title_input_on = 0x8008EABC,
                        title_fade_in_done = 0x8008EAB8;
constexpr std::uint32_t sub_state = 0x8008F290, module = 0x8008F294;
constexpr std::uint32_t fade_alpha = 0x8019EDDF;   // byte 3 of the screens' fade colour
constexpr std::uint32_t subscreen = 0x8008F240, menu_fade_in_done = 0x8008F258, menu_input_active = 0x8008F25C;
constexpr std::uint32_t records_input_active = 0x8008F160, records_banner = 0x8019E920, records_cursor = 0x8019E95C,
                        records_slide = 0x8019E97A, records_row0 = 0x8019E97B, records_row1 = 0x8019E97C;
constexpr std::uint32_t record_tables = 0x8008B4B0, frame_driver_calls = 0x8008B848;

const std::string window_title = "BRANDOVIL - Ostrevan";

std::string words(const RdramView& r) {
    char s[320];
    std::snprintf(s, sizeof s,
                  "game_mode=%u requested=%u list_shown=%u cursor=%u input_on=%u sub_state=%u module=%u fade_alpha=%u "
                  "subscreen=%u menu_input=%u records_input=%u records_cursor=%u row0=%u row1=%u slide=%d",
                  r.w(game_mode), r.w(requested_mode), r.b(title_list_shown), r.b(title_cursor), r.b(title_input_on),
                  r.w(sub_state), r.w(module), r.b(fade_alpha), r.w(subscreen), r.b(menu_input_active),
                  r.b(records_input_active), r.w(records_cursor), r.b(records_row0), r.b(records_row1),
                  int(std::int8_t(r.b(records_slide))));
    return s;
}

// The program's output, its start and its end (where a stopped program says why).
std::string shown(const std::string& out) {
    return out.size() <= 8000 ? out : out.substr(0, 4000) + "\n...\n" + out.substr(out.size() - 4000);
}

// The name of entry i of half h of record r in RDRAM (three characters at most).
std::string record_name(const RdramView& r, std::uint32_t record, std::uint32_t half, std::uint32_t i) {
    std::string name;
    for (std::uint32_t k = 0; k < 3; k++) {
        const std::uint8_t c = r.b(record_tables + 96 * record + 0x30 * half + 0x19 + 4 * i + k);
        if (c == 0) break;
        name += char(c);
    }
    return name;
}

// A run of `program` installed with the menus' assets, from a fresh data folder, with `save` (the EEPROM's first 512 bytes) as its
// save file when not empty; `drawing`: the test build, whose window is read back too.
void take_every_option(const char* program, bool drawing, const std::vector<std::uint8_t>& save, const std::string& first_name,
                       const std::vector<std::uint8_t>& image = whole_game::rom()) {
    Display* d = display();
    ASSERT_NE(d, nullptr);
    ProgramRun game = whole_game_program(image, program);
    const Install& install = game.install;
    if (drawing) game.native_resolution();
    if (!save.empty()) {
        std::vector<std::uint8_t> file = save;
        file.resize(whole_game::save_size, 0);
        fs::create_directories(whole_game::save_of(install).parent_path());
        write_bytes(whole_game::save_of(install), file);
    }
    Process& run = game.start();
    RdramView rdram;
    bool mapped = false;
    for (const auto end = std::chrono::steady_clock::now() + 30s; !(mapped = rdram.open(run.pid)) && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(mapped) << run.output();
    // Lavapipe's frames of the drawing build are slower, the sanitizers' slower still.
    const int scale = (KRAVEL_ASAN ? 3 : 1) * (drawing ? 3 : 1);

    Window w = 0;
    const auto window = [&] {
        if (!w) w = find_window(d, DefaultRootWindow(d), window_title, run.pid);
        return w;
    };
    const auto key = [&](KeySym k, bool down) {
        if (window()) {
            XRaiseWindow(d, w);
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
        }
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), down, CurrentTime);
        XFlush(d);
    };
    // Until `reached`, within `limit` (scaled): `k` held (up to 200 ms a press, then released
    // for 100 ms and pressed again: a screen sees a press only in a frame it draws); 0 no key.
    const auto until = [&](KeySym k, const std::function<bool()>& reached, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + scale * limit;
        bool held = false;
        auto pressed_at = std::chrono::steady_clock::now();
        bool ok = false;
        while (!(ok = reached()) && std::chrono::steady_clock::now() < end) {
            if (k && !held) {
                key(k, true);
                held = true;
                pressed_at = std::chrono::steady_clock::now();
            } else if (held && std::chrono::steady_clock::now() - pressed_at > 200ms) {
                key(k, false);
                held = false;
                std::this_thread::sleep_for(100ms);
            }
            std::this_thread::sleep_for(1ms);
        }
        if (held) {
            key(k, false);
            std::this_thread::sleep_for(100ms);
        }
        return ok;
    };
    // The window's pixel of N64 pixel (x, y) after the presenter's 4:3 fit, 0xRRGGBB (-1 unread).
    const auto pixel = [&](int x, int y) -> std::int32_t {
        XWindowAttributes a{};
        if (!window() || !XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return -1;
        double fw = a.width, fh = a.height;
        if (a.width * 3 > a.height * 4) fw = fh * 4 / 3; else fh = fw * 3 / 4;
        const int px = int((a.width - fw) / 2 + (x + 0.5) * fw / 320), py = int((a.height - fh) / 2 + (y + 0.5) * fh / 240);
        XImage* image = XGetImage(d, w, px, py, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return -1;
        const std::int32_t v = std::int32_t(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return v;
    };
    const auto near = [](std::int32_t got, std::int32_t want, int by) {
        if (got < 0) return false;
        for (int shift : {16, 8, 0}) {
            if (std::abs(((got >> shift) & 0xFF) - ((want >> shift) & 0xFF)) > by) return false;
        }
        return true;
    };
    // The pixels of N64 rectangle [x0, x1) x [y0, y1) that show white text (grey from a third of
    // white up: the printer's glyphs are filtered).
    const auto white = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                const std::int32_t p = pixel(x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                n += p >= 0 && r > 0x55 && std::abs(r - g) < 0x30 && std::abs(r - b) < 0x30;
            }
        }
        return n;
    };
    const auto faded_in = [&] { return rdram.b(fade_alpha) == 0; };
    // A screenshot of the window (`name`.png in the install), its texts at N64 pixels (x, y) read
    // back by check_screens.py in the font at 0x8008C31C.
    struct Text {
        int x, y;
        std::string text;
    };
    const auto read_back = [&](const std::string& name, const std::vector<Text>& texts) {
        const fs::path shot = install.dir / (name + ".png");
        const std::string grab = "timeout 5 import -window " + std::to_string(window()) + " '" + shot.string() + "' 2>&1";
        ASSERT_EQ(std::system(grab.c_str()), 0) << grab;
        std::string command = std::string(KRAVEL_CHECK_PYTHON) + " " KRAVEL_TOOLS_DIR "/check_screens.py '" +
                              (install.dir / "base.z64").string() + "' '" + shot.string() + "' --colours 1";
        for (const Text& t : texts) {
            std::string quoted;
            for (char c : t.text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            command += " --text '" + shot.string() + "' 8008C31C " + std::to_string(t.x) + " " + std::to_string(t.y) + " '" +
                       quoted + "'";
        }
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        const int status = pclose(pipe);
        std::printf("%s", out.c_str());
        EXPECT_EQ(status, 0) << command << "\n" << out;
    };

    ASSERT_TRUE(until(XK_Return, [&] { return rdram.w(game_mode) == 3; }, 60s)) << words(rdram) << "\n" << shown(run.output());
    ASSERT_TRUE(until(XK_Return, [&] { return rdram.b(title_list_shown) == 1 && rdram.b(title_cursor) == 0; }, 20s))
        << words(rdram);
    for (std::uint32_t option = 0; option < 6; option++) {
        SCOPED_TRACE("option " + std::to_string(option));
        ASSERT_TRUE(until(XK_s, [&] { return rdram.b(title_cursor) == option; }, 10s)) << words(rdram);
        if (option == 3) {
            // One controller: the label is greyed (the label of option 3, cyan, under a primitive
            // colour of 0x7F7F7F) and A, pressed for two seconds, leaves the menu as it is.
            ASSERT_FALSE(until(XK_space, [&] { return rdram.b(title_input_on) == 0 || rdram.w(game_mode) != 3; }, 2s))
                << words(rdram);
            EXPECT_EQ(rdram.w(requested_mode), 3u) << words(rdram);
            if (drawing) {
                std::int32_t label = -1;
                until(0, [&] { return near(label = pixel(60, 200), 0x007F7F, 10); }, 10s);
                EXPECT_TRUE(near(label, 0x007F7F, 10)) << std::hex << label;
            }
            continue;
        }
        // A confirms (the menu's input goes off for its fade-out), then game mode 4 opens the
        // option's screen and fades it in.
        ASSERT_TRUE(until(XK_space, [&] { return rdram.b(title_input_on) == 0 || rdram.w(game_mode) == 4; }, 10s))
            << words(rdram);
        const auto opened = [&] {
            if (rdram.w(game_mode) != 4 || rdram.w(sub_state) != option || !faded_in()) return false;
            if (option < 3) return rdram.w(module) == 0;
            if (option == 4) return rdram.w(subscreen) == 0 && rdram.b(menu_fade_in_done) == 1 && rdram.b(menu_input_active) == 1;
            return rdram.b(records_input_active) == 1 && rdram.h(records_banner) == 144;
        };
        ASSERT_TRUE(until(0, opened, 20s)) << words(rdram) << "\n" << shown(run.output());
        if (option == 5) {
            // The records view lists record 0's first half: the save's records, the first name
            // `first_name`; the stick right slides to record 1, whose list it then shows at rest.
            EXPECT_EQ(record_name(rdram, 0, 0, 0), first_name);
            EXPECT_EQ(rdram.b(records_row0), 0);
            EXPECT_EQ(rdram.b(records_row1), 0);
            if (drawing) {
                // The banner (yellow, at (92, 37) to (236, 55)) and the first entry's name at
                // x 236, y 122 and its time at x 133 (8 x 8 glyphs, white on black; nothing beside).
                std::int32_t banner = -1;
                until(0, [&] { return near(banner = pixel(160, 45), 0xFFFF00, 2); }, 20s);
                EXPECT_TRUE(near(banner, 0xFFFF00, 2)) << std::hex << banner;
                EXPECT_GT(white(236, 122, 260, 130), 10) << "the first name's glyphs";
                EXPECT_GT(white(133, 122, 197, 130), 20) << "the first time's glyphs";
                EXPECT_EQ(white(262, 122, 284, 130) + white(110, 122, 130, 130), 0) << "beside them";
                // Read back glyph by glyph in the ROM's font of the list (0x8008C31C): the first
                // two entries' times and names (the second the defaults' KAI, 1'05"000).
                read_back("records-0", {{133, 122, "1'01\"234"}, {236, 122, first_name}, {133, 134, "1'05\"000"},
                                        {236, 134, "KAI"}});
            }
            ASSERT_TRUE(until(XK_d, [&] { return rdram.b(records_row0) == 1; }, 10s)) << words(rdram);
            ASSERT_TRUE(until(0, [&] { return rdram.b(records_slide) == 0; }, 10s)) << words(rdram);
            const std::uint32_t calls = rdram.w(frame_driver_calls);
            std::this_thread::sleep_for(1s);
            EXPECT_GT(rdram.w(frame_driver_calls) - calls, 10u) << "the view drawn on";
            EXPECT_EQ(rdram.w(sub_state), 5u);
            EXPECT_EQ(record_name(rdram, 1, 0, 0), "ZED");
            if (drawing) read_back("records-1", {{133, 122, "1'01\"000"}, {236, 122, "ZED"}});
        }
        // B leaves: game mode 3 is requested, and the title menu comes back with the cursor kept.
        ASSERT_TRUE(until(XK_Shift_L, [&] { return rdram.w(requested_mode) == 3 || rdram.w(game_mode) == 3; }, 10s))
            << words(rdram);
        ASSERT_TRUE(until(0, [&] { return rdram.w(game_mode) == 3 && rdram.b(title_fade_in_done) == 1 && faded_in(); }, 20s))
            << words(rdram);
        EXPECT_EQ(rdram.b(title_list_shown), 1);
        EXPECT_EQ(rdram.b(title_cursor), option);
        std::printf("option %u: its screen and back\n", option);
    }
    const std::string out = run.output();
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << shown(out);
    EXPECT_EQ(out.find("CPU exception"), std::string::npos) << shown(out);
    kill(run.pid, SIGTERM);
    const int status = run.wait(20s);
    EXPECT_TRUE(closed_cleanly(status, run.output())) << "status " << status << "\n" << shown(run.output());
}

// On the desktop.
class TitleOptions : public ProgramWithWindow {};

// The shipped program from a fresh data folder: the save it writes holds the defaults' records
// (the first of record 0 named ZED).
TEST_F(TitleOptions, EachOptionOfTheShippedProgramLeadsToItsScreenAndBack) {
    take_every_option(OSTREVAN_SHIPPED, false, {}, "ZED");
}

// The same on the image whose unwritten bytes are 0xA5: the screens read none of them.
TEST_F(TitleOptions, EachOptionLeadsToItsScreenAndBackWithTheUnwrittenBytesA5) {
    if (KRAVEL_ASAN) GTEST_SKIP() << "the plain build's run: the sanitizers' run of the screens is the one above";
    take_every_option(OSTREVAN_SHIPPED, false, {}, "ZED", kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR, 0xA5).image);
}

// The test build that draws the game, with a save whose record 0 begins with a record of its own
// (ABC, 1'01"234): the records view draws its banner and that name.
TEST_F(TitleOptions, EachOptionOfTheDrawingBuildLeadsToItsScreenAndBack) {
    if (KRAVEL_ASAN) GTEST_SKIP() << "lavapipe's frames under the sanitizers: the drawing runs stop at the title menu there";
    const fs::path folder = fs::current_path() / ("title-options-save-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<std::uint8_t> save = whole_game::expected_save(whole_game::rom(), folder, "entry 0 A 0 61234567 3 ABC");
    fs::remove_all(folder);
    ASSERT_EQ(save.size(), 512u);
    take_every_option(OSTREVAN_WITH_TEST_MICROCODE, true, save, "ABC");
}

} // namespace title_options
