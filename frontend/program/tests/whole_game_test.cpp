// The shipped program on the whole game's synthetic ROM (kravel_test/game_data) from a fresh data
// folder, driven as a user drives it (key presses through XTest, which the default keyboard
// profile gives controller 1) and observed in its RDRAM, mapped read-only from the program's
// memfd "rdram": the game's states are reached in order, each within its deadline, from the
// start-up screens through the title menu and game mode 4 into a race of course 0, driven to the
// finish by an autopilot, the race times with a new record and the name entry, the save mode and
// the title menu again (and in the drawing run on into races of courses 3 and 5). Past a
// deadline the program is sent SIGABRT (its abort report in its output, the RDRAM kept as
// whole_game/rdram.bin) and the awaited state is named with its words.
#include <gtest/gtest.h>

#include "kravel_test/audio.h"
#include "kravel_test/course_fixture.h"
#include "kravel_test/game_data/whole_game.h"
#include "kravel_test/rom_builder.h"
#include "kravel_test/spectrum.h"
#include "kravel_test_paths.h"
#include "platform/sanitizers.h"
#include "process_harness.h"
#include "whole_game_view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

#include "x11_windows.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "program_fixture.h"

using namespace program_test;

namespace whole_game {

const std::string window_title = "BRANDOVIL - Ostrevan";

// A pixel of the game's 320 x 240 image and its colour 0xRRGGBB (-1: any colour but black).
struct Probe {
    int x, y;
    std::int32_t rgb;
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
    bool drive = false;   // the autopilot drives vehicle 0 until reached
    // With screenshots: what the state draws, N64 pixels (after the presenter's 4:3 fit) and their
    // colours (within 1/255 a channel; -1 any colour but black). The screenshot waits until the
    // window shows them all (a cold shader cache has held a screen black for seconds), and the
    // screenshot is checked for them.
    std::vector<Probe> shows = {};
    // A screen that lasts about a second or less: grabbed as soon as the window shows `shows`,
    // without waiting for `settled`.
    bool brief = false;
    // With screenshots, but not of this state: the window is only read back for `shows`.
    bool shot = true;
    // Instead of `press`, the key each press takes, chosen from the game's state then.
    std::function<KeySym(const RdramView&)> press_for = nullptr;
};

std::string hex(const char* name, std::uint32_t v) {
    char s[64];
    std::snprintf(s, sizeof s, "%s=0x%X ", name, v);
    return s;
}

// Words of the game's path.
constexpr std::uint32_t game_mode = 0x8013FF80, requested_mode = 0x8013FF84;
constexpr std::uint32_t phase = 0x8008EA7C, notice = 0x8008EA84, title_image = 0x8008EA78;
constexpr std::uint32_t music_song = 0x80109BC8;   // beside eeprom_loaded and eeprom_status (whole_game_view.h)
constexpr std::uint32_t title_list_shown = 0x8008EAA0, title_cursor = 0x8019E080;
constexpr std::uint32_t mode4_sub_state = 0x8008F290, mode4_module = 0x8008F294;
constexpr std::uint32_t race_state = 0x8013FF88, lap_counter = 0x8013FC98, race_result = 0x8013FF3C;
constexpr std::uint32_t fade_alpha = 0x8019EDDF;   // byte 3 of `fade_colour`
constexpr std::uint32_t race_fade_in = 0x8019E034;   // s8: the race's fade-in frames left, -1 when done
constexpr std::uint32_t retrace_count = 0x801A8AE4, frame_driver_calls = 0x8008B848;
constexpr std::uint32_t course_index = 0x8013FF9B;
constexpr std::uint32_t course_detail_shown = 0x8019E7E2;   // the entry selection's detail view
constexpr std::uint32_t frontend_page = 0x8019E0F8, frontend_choice = 0x8019E1F0, new_record_flags = 0x8019E350,
                        name_entry_done = 0x8019E353, entered_name_length = 0x8008EDD4;
// Vehicle 0: its course node, position and forward axis.
constexpr std::uint32_t vehicle_0 = 0x8013FFB0, vehicle_node = vehicle_0 + 0x42, vehicle_position = vehicle_0 + 152,
                        vehicle_forward = vehicle_0 + 344, vehicle_speed = vehicle_0 + 0x7C;

float f32_at(const RdramView& r, std::uint32_t a) { return std::bit_cast<float>(r.w(a)); }

// The race's autopilot: A held, and the stick full left or right (keys A and D) while vehicle 0's
// forward axis points more than a few degrees away from the centre of the node after its own on
// the ring of the course raced, centred otherwise.
class Autopilot {
public:
    explicit Autopilot(std::function<void(KeySym, bool)> key) : key_(std::move(key)) {}
    void step(const RdramView& r) {
        const auto& ring = kravel_test::game_data::courses[r.b(course_index) % 6].ring;
        const std::uint32_t next = (r.h(vehicle_node) + 1u) % ring.count;
        const kravel_test::course::RingCell c = kravel_test::course::ring_cell(ring, next);
        const double tx = ring.ring_cell * (c.x + 0.5) - f32_at(r, vehicle_position),
                     tz = ring.ring_cell * (c.z + 0.5) - f32_at(r, vehicle_position + 8);
        const double fx = f32_at(r, vehicle_forward), fz = f32_at(r, vehicle_forward + 8);
        // The angle from the forward axis to the target, about +y.
        const double turn = std::atan2(fz * tx - fx * tz, fx * tx + fz * tz);
        hold(XK_space, true);
        // A positive angle has the target on the left (-x when heading -z); the stick's right turns
        // the vehicle to the right.
        hold(XK_a, turn > steer_band);
        hold(XK_d, turn < -steer_band);
    }
    void release() {
        hold(XK_space, false);
        hold(XK_d, false);
        hold(XK_a, false);
    }

private:
    static constexpr double steer_band = 0.07;   // radians, about 4 degrees
    void hold(KeySym k, bool down) {
        bool& held = k == XK_space ? a_ : k == XK_d ? right_ : left_;
        if (held != down) key_(k, down);
        held = down;
    }
    std::function<void(KeySym, bool)> key_;
    bool a_ = false, left_ = false, right_ = false;
};

// The path's words with their names and widths (bytes): read raw each sample, shown on a change.
struct PathWord {
    const char* name;
    std::uint32_t address;
    int width;
};
constexpr PathWord path_words[] = {
    {"game_mode", game_mode, 4},          {"requested", requested_mode, 4},  {"phase", phase, 1},
    {"notice", notice, 1},                {"title_image", title_image, 4},   {"eeprom_loaded", eeprom_loaded, 1},
    {"eeprom_status", eeprom_status, 1},  {"song", music_song, 1},           {"list_shown", title_list_shown, 1},
    {"cursor", title_cursor, 1},          {"mode4_sub_state", mode4_sub_state, 4}, {"module", mode4_module, 4},
    {"race_state", race_state, 4},        {"lap", lap_counter, 1},           {"result", race_result, 4},
    {"course", course_index, 1},
};
using PathValues = std::array<std::uint32_t, std::size(path_words)>;

PathValues path_values(const RdramView& r) {
    PathValues v{};
    for (std::size_t k = 0; k < v.size(); k++) {
        const PathWord& p = path_words[k];
        v[k] = p.width == 4 ? r.w(p.address) : r.b(p.address);
    }
    return v;
}

std::string shown(const PathValues& v) {
    std::string s;
    for (std::size_t k = 0; k < v.size(); k++) s += hex(path_words[k].name, v[k]);
    return s;
}

std::string mode_words(const RdramView& r) { return shown(path_values(r)); }

// With what the game read of pad 1 (held buttons, stick x) and vehicle 0's control step and
// throttle: a vehicle that stays put shows whether the autopilot's keys reached the game.
std::string race_words(const RdramView& r) {
    return mode_words(r) + hex("node", r.h(vehicle_node)) + "position=" + std::to_string(f32_at(r, vehicle_position)) + "," +
           std::to_string(f32_at(r, vehicle_position + 4)) + "," + std::to_string(f32_at(r, vehicle_position + 8)) +
           " forward=" + std::to_string(f32_at(r, vehicle_forward)) + "," + std::to_string(f32_at(r, vehicle_forward + 8)) + " " +
           hex("pad_held", r.h(0x8010CAB2)) + "pad_x=" + std::to_string(std::int8_t(r.b(0x8010CAB0))) + " " +
           hex("control_step", r.b(vehicle_0 + 2)) + hex("throttle", r.b(vehicle_0 + 87));
}

std::string front_end_words(const RdramView& r) {
    return mode_words(r) + hex("page", r.w(frontend_page)) + hex("choice", r.b(frontend_choice)) +
           hex("new_record_flags", r.b(new_record_flags)) + hex("name_length", r.b(entered_name_length)) +
           hex("name_entry_done", r.b(name_entry_done));
}

// One record entry of the save: time, car, name (three bytes).
struct SaveEntry {
    std::uint32_t time;
    std::uint8_t car;
    std::string name;
};
constexpr std::size_t save_table_0_laps = 24;   // table 0's list A (the lap table): five 8-byte entries

// Deadlines are `deadline_scale` times as long in a sanitizer build.
constexpr int deadline_scale = KRAVEL_ASAN ? 3 : 1;

// What a run of the path left: the watchdog's report when a state was not reached within its
// deadline (the program aborted; "" when every state was), and the program's output.
struct PathRun {
    std::string failure, output;
    // With screenshots: each screenshot's file name with a pixel that its state draws.
    std::vector<std::pair<std::string, Probe>> probes = {};
    // From the race on: the player's two lap times (microseconds) and the entered name, as the
    // game stored them.
    std::uint32_t laps[2] = {0, 0};
    std::string name = "";
    // With screenshots: the states not shot whose window showed what they draw.
    std::vector<std::string> read_back = {};
};

// The run of `program` on `rom`, its screenshots (with `screenshots`; the state's number and name
// as the file's name, listed in the output), the RDRAM and the changes kept in `folder` of the
// build's folder. When every state is reached, how the program ends is checked; with `last`, the
// run ends after the state of that name by SIGKILL, unchecked (a frame that the renderer takes
// seconds over holds up a SIGTERM's shutdown past the 2 s quit watchdog). With `rates_and_audio`
// (a plain build) a 10 s window of the race is checked for its rates and its disk audio, and the
// whole race's audio for course 0's music lap by lap and the engine's pitch against the speed; with
// `save_and_restart` the save file and a second run on the folder. With `more_courses`, the path
// goes on from the title menu's option 1 into a race of each of those courses in turn (the course
// selection's stick moves right from course 0, or left to course 5), driven to its finish, each
// but the last followed by its race times, its name entry and the title menu again; with
// screenshots their states are not shot, but each race's road is read back from the window.
PathRun follow_the_path(const char* program, const std::vector<std::uint8_t>& rom, const std::string& folder,
                        bool screenshots, const std::string& last = "", bool rates_and_audio = false,
                        bool save_and_restart = true, const std::vector<std::uint32_t>& more_courses = {}) {
    Display* d = display();
    if (d == nullptr) return {"no X display", ""};
    ProgramRun game(program, window_env(), rom);
    const Install& install = game.install;
    if (screenshots) game.native_resolution();
    const fs::path shots = fs::current_path() / folder;
    fs::remove_all(shots);
    fs::create_directories(shots);
    Process& run = game.start({}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (install.dir / "audio.raw").string()}});
    RdramView rdram;
    bool mapped = false;
    const auto start = std::chrono::steady_clock::now();
    while (!(mapped = rdram.open(run.pid)) && std::chrono::steady_clock::now() - start < 30s) {
        std::this_thread::sleep_for(20ms);
    }
    if (!mapped) return {"no memfd \"rdram\" in the program's descriptors", run.output()};

    // The title menu: its background of eight bands (magenta from line 8 on, black above it, six
    // bands below the middle), then the list over it: the panel (white), the frame (green), the
    // label of the option under the cursor, option 0's (red), and the two arrows at rest (blue).
    const std::vector<Probe> title_menu_background = {{160, 2, 0x000000},   {160, 100, 0xFF00FF}, {280, 129, 0xFF0000},
                                                      {280, 148, 0x00FF00}, {280, 167, 0x0000FF}, {280, 186, 0xFFFF00},
                                                      {280, 205, 0x00FFFF}, {280, 223, 0xFFFFFF}};
    std::vector<Probe> title_menu_list = title_menu_background;
    for (const Probe& p : std::initializer_list<Probe>{
             {200, 180, 0xFFFFFF}, {40, 205, 0x00FF00}, {170, 195, 0x00FF00}, {130, 203, 0xFF0000}, {60, 200, 0xFF0000},
             {106, 184, 0x0000FF}, {106, 216, 0x0000FF}}) {
        title_menu_list.push_back(p);
    }
    // Course 0's road, RGB.
    constexpr std::int32_t road = std::int32_t(kravel_test::game_data::road_rgba >> 8);
    const std::vector<Probe> race_view = {{160, 150, road}, {173, 16, 0xFFFFFF}, {181, 16, 0xFFFFFF}};
    // The race times: a lit pixel of the first glyph (the minutes' 0) of each lap row, and of each
    // letter entered (the text is drawn filtered, its pixels of several levels).
    const std::vector<Probe> times = {{182, 125, -1}, {182, 139, -1}};
    const auto with_letters = [&](int n) {
        std::vector<Probe> p = times;
        for (int k = 0; k < n; k++) p.push_back({196 + 20 * k, 75, -1});
        return p;
    };
    // Seen once (each state after the one before).
    std::vector<State> states = {
        // Its screenshot and the next are of the sprite lines after it (31 frames), grabbed once
        // the window shows the first line's texels.
        {"pak check", [](const RdramView& r) { return r.b(phase) == 3; }, mode_words, 30s, 0, nullptr, false, {{57, 101, -1}}, true},
        {"pak check passed", [](const RdramView& r) { return r.b(phase) == 2; }, mode_words, 10s, 0, nullptr, false, {{57, 101, -1}},
         true},
        // The counter's 1 is written and stepped to 2 within one frame: counting is 1 to 83.
        {"notice counting", [](const RdramView& r) { return r.b(notice) >= 1 && r.b(notice) <= 83; }, mode_words, 10s},
        {"notice done", [](const RdramView& r) { return r.b(notice) == 84; }, mode_words, 10s},
        {"EEPROM loaded", [](const RdramView& r) { return r.b(eeprom_loaded) == 1 && r.b(eeprom_status) == 0; }, mode_words, 10s},
        {"title image 0 with song 0x14",
         [](const RdramView& r) { return r.w(game_mode) == 0 && r.b(phase) == 0 && r.w(title_image) == 0 && r.b(music_song) == 0x14; },
         mode_words, 10s, 0, [](const RdramView& r) { return r.b(fade_alpha) == 0 || r.w(title_image) != 0; }, false,
         {{72, 88, 0xFF0000}}},
        {"mode 3", [](const RdramView& r) { return r.w(game_mode) == 3; }, mode_words, 10s, XK_Return,
         [](const RdramView& r) { return r.b(fade_alpha) == 0; }, false, title_menu_background},
        {"mode 3 list, cursor 0", [](const RdramView& r) { return r.b(title_list_shown) == 1 && r.b(title_cursor) == 0; },
         mode_words, 10s, XK_Return, [](const RdramView& r) { return r.b(fade_alpha) == 0; }, false, title_menu_list},
        // Mode 4's first screen, faded in: the pictures of its first flow and the entry selection's.
        {"mode 4", [](const RdramView& r) { return r.w(game_mode) == 4; }, mode_words, 10s, XK_space,
         [](const RdramView& r) { return r.b(fade_alpha) == 0; }, false,
         {{50, 25, 0x00FFFF}, {120, 55, 0xFFFFFF}, {230, 25, 0xFF0000}, {230, 40, 0x00FF00}, {70, 150, 0x0000FF},
          {240, 150, 0x00FF00}, {100, 207, 0xFFFFFF}, {250, 210, 0xFFFF00}}},
        // The departing scene closes with a fade after about 20 frames: grabbed once the window
        // shows its pictures unfaded (the content under them dimmed).
        {"mode 4 sub-state 0, module 4", [](const RdramView& r) { return r.w(mode4_sub_state) == 0 && r.w(mode4_module) == 4; },
         mode_words, 20s, XK_space, nullptr, false,
         {{200, 20, 0xFF0000}, {40, 25, 0x00FFFF}, {120, 22, 0xFF00FF}, {120, 27, 0xFFFF00}, {100, 207, 0xFFFFFF},
          {250, 212, 0xFFFF00}, {270, 190, 0x0000FF}},
         true},
        {"requested mode 5", [](const RdramView& r) { return r.w(requested_mode) == 5; }, mode_words, 10s},
        // Grabbed once the race is set up (state 1) and faded in, as the next two.
        {"mode 5", [](const RdramView& r) { return r.w(game_mode) == 5; }, mode_words, 10s, 0,
         [](const RdramView& r) { return r.w(race_state) >= 1 && std::int8_t(r.b(race_fade_in)) < 0; }, false,
         {{160, 150, road}}},
        // The race fades in over its first 30 frames (its counter runs down to -1); its first
        // screens are grabbed twelve frames after the fade (after the course's load, which a
        // loaded host draws late): state 1 lasts about 0.6 s, so its screen may be the start of
        // state 2's countdown, which lasts about 9 s.
        {"race state 1", [](const RdramView& r) { return r.w(game_mode) == 5 && r.w(race_state) == 1; }, mode_words, 10s,
         0, [](const RdramView& r) { return std::int8_t(r.b(race_fade_in)) < 0; }, false, {{160, 150, road}}},
        {"race state 2", [](const RdramView& r) { return r.w(race_state) == 2; }, mode_words, 10s, 0,
         [](const RdramView& r) { return std::int8_t(r.b(race_fade_in)) < 0; }, false, {{160, 150, road}}},
        // From the race's start on the chase camera looks down over vehicle 0 at the road under it,
        // and once the HUD is on the race timer shows at (170, 16) (its minutes' 0 and the mark
        // after them, white).
        {"race state 3", [](const RdramView& r) { return r.w(race_state) == 3; }, mode_words, 10s, 0, nullptr, true, race_view},
        // Two laps of about 10 s each: the counter is 1 from the first crossing of the line (the
        // start lies before it), 3 at the finish. Under load a second lap has taken over 25 s (the
        // vehicle still under way at node 9 of 16 when that time ran out): 40 s a lap.
        {"lap 1", [](const RdramView& r) { return r.b(lap_counter) == 1; }, race_words, 10s, 0, nullptr, true, race_view},
        {"lap 2", [](const RdramView& r) { return r.b(lap_counter) == 2; }, race_words, 40s, 0, nullptr, true, race_view},
        // At the finish the camera may already have left the chase view (vehicle 0 then fills the
        // timer's place): the road alone.
        {"lap 3: the finish", [](const RdramView& r) { return r.b(lap_counter) == 3; }, race_words, 40s, 0, nullptr, true,
         {{160, 150, road}}},
        {"race state 5, result 1", [](const RdramView& r) { return r.w(race_state) == 5 && r.w(race_result) == 1; },
         race_words, 10s, 0, nullptr, false, {{160, 150, road}}},
        // The race times: page 0 with a new lap record, the name entry (three letters by A, then A
        // stores the name), page 1's second choice (stick down), which leaves through the save mode
        // to the title menu.
        {"mode 6 page 0", [](const RdramView& r) { return r.w(game_mode) == 6 && r.w(frontend_page) == 0; }, front_end_words, 20s,
         0, [](const RdramView& r) { return r.b(fade_alpha) == 0; }, false, times},
        {"new_record_flags 1", [](const RdramView& r) { return r.b(new_record_flags) == 1; }, front_end_words, 10s, 0,
         [](const RdramView& r) { return r.b(fade_alpha) == 0; }, false, times},
        {"letter 1 entered", [](const RdramView& r) { return r.b(entered_name_length) == 1; }, front_end_words, 10s, XK_space,
         nullptr, false, with_letters(1)},
        {"letter 2 entered", [](const RdramView& r) { return r.b(entered_name_length) == 2; }, front_end_words, 10s, XK_space,
         nullptr, false, with_letters(2)},
        {"letter 3 entered", [](const RdramView& r) { return r.b(entered_name_length) == 3; }, front_end_words, 10s, XK_space,
         nullptr, false, with_letters(3)},
        {"name_entry_done", [](const RdramView& r) { return r.b(name_entry_done) == 1; }, front_end_words, 10s, XK_space,
         nullptr, false, with_letters(3)},
        {"page 1", [](const RdramView& r) { return r.w(game_mode) == 6 && r.w(frontend_page) == 1; }, front_end_words, 10s, XK_space},
        {"page 1, choice 1", [](const RdramView& r) { return r.b(frontend_choice) == 1; }, front_end_words, 10s, XK_s},
        {"mode 9", [](const RdramView& r) { return r.w(game_mode) == 9; }, front_end_words, 10s, XK_space},
        {"mode 3 again", [](const RdramView& r) { return r.w(game_mode) == 3; }, front_end_words, 20s},
    };
    // Past the name entry nothing is shot.
    for (std::size_t k = 0; k < states.size(); k++) states[k].shot = states[k].shot && k < 25;
    for (std::size_t k = 0; k < more_courses.size(); k++) {
        const std::uint32_t c = more_courses[k];
        const std::string course = "course " + std::to_string(c) + ": ";
        const std::int32_t road_c = std::int32_t(kravel_test::game_data::courses[c].road_rgba >> 8);
        const std::vector<Probe> race_c = {{160, 150, road_c}, {173, 16, 0xFFFFFF}, {181, 16, 0xFFFFFF}};
        const auto in_course = [c](const RdramView& r) { return r.w(game_mode) == 5 && r.b(course_index) == c; };
        // The title menu's list (Return shows it), its option 1 (the stick down), which leads
        // into game mode 4's sub-state 1 (a race of game type 2): past its first screen (module
        // 0) the course selection (module 1), where the stick moves the course.
        std::vector<State> more = {
            {course + "mode 3 list", [](const RdramView& r) { return r.w(game_mode) == 3 && r.b(title_list_shown) == 1; },
             mode_words, 20s, XK_Return},
            {course + "mode 3 list, cursor 1", [](const RdramView& r) { return r.b(title_cursor) == 1; }, mode_words, 10s, XK_s},
            {course + "mode 4 sub-state 1", [](const RdramView& r) { return r.w(game_mode) == 4 && r.w(mode4_sub_state) == 1; },
             mode_words, 10s, XK_space},
            {course + "course selection", [](const RdramView& r) { return r.w(mode4_module) == 1; }, mode_words, 20s, XK_space},
            // The stick moves the course; a press of A that the game took only here (the last of
            // those that left the screen before) has opened the course's detail view, which locks
            // the stick: B closes it.
            {course + "selected", [c](const RdramView& r) { return r.b(course_index) == c; }, mode_words, 10s, 0, nullptr,
             false, {}, false, true,
             [c](const RdramView& r) { return r.b(course_detail_shown) != 0 ? KeySym(XK_Shift_L) : KeySym(c == 5 ? XK_a : XK_d); }},
            {course + "module 4", [](const RdramView& r) { return r.w(mode4_module) == 4; }, mode_words, 20s, XK_space},
            {course + "race state 3", [in_course](const RdramView& r) { return in_course(r) && r.w(race_state) == 3; },
             mode_words, 30s, 0, nullptr, true, race_c},
            {course + "lap 1", [in_course](const RdramView& r) { return in_course(r) && r.b(lap_counter) == 1; }, race_words,
             10s, 0, nullptr, true, race_c},
            {course + "lap 2", [](const RdramView& r) { return r.b(lap_counter) == 2; }, race_words, 40s, 0, nullptr, true, race_c},
            {course + "lap 3: the finish", [](const RdramView& r) { return r.b(lap_counter) == 3; }, race_words, 40s, 0, nullptr,
             true, {{160, 150, road_c}}},
            {course + "race state 5, result 1",
             [in_course](const RdramView& r) { return in_course(r) && r.w(race_state) == 5 && r.w(race_result) == 1; },
             race_words, 10s, 0, nullptr, false, {{160, 150, road_c}}},
        };
        if (k + 1 < more_courses.size()) {
            // The race times with their new record, the name entry and the title menu again.
            const std::vector<State> back = {
                {course + "mode 6 page 0", [](const RdramView& r) { return r.w(game_mode) == 6 && r.w(frontend_page) == 0; },
                 front_end_words, 20s},
                {course + "new_record_flags 1", [](const RdramView& r) { return r.b(new_record_flags) == 1; }, front_end_words,
                 10s},
                {course + "name_entry_done", [](const RdramView& r) { return r.b(name_entry_done) == 1; }, front_end_words, 20s,
                 XK_space},
                {course + "page 1", [](const RdramView& r) { return r.w(game_mode) == 6 && r.w(frontend_page) == 1; },
                 front_end_words, 10s, XK_space},
                {course + "page 1, choice 1", [](const RdramView& r) { return r.b(frontend_choice) == 1; }, front_end_words, 10s,
                 XK_s},
                {course + "mode 9", [](const RdramView& r) { return r.w(game_mode) == 9; }, front_end_words, 10s, XK_space},
                {course + "mode 3 again", [](const RdramView& r) { return r.w(game_mode) == 3; }, front_end_words, 20s},
            };
            more.insert(more.end(), back.begin(), back.end());
        }
        for (State& m : more) m.shot = false;
        states.insert(states.end(), more.begin(), more.end());
    }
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
    // Whether the window's pixel of N64 pixel (x, y), after the 4:3 fit, is `rgb` within 1/255
    // (with -1, any colour but black).
    const auto window_shows = [&](int x, int y, std::int32_t rgb) {
        if (!w) w = find_window(d, DefaultRootWindow(d), window_title, run.pid);
        XWindowAttributes a{};
        if (!w || !XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return false;
        double fw = a.width, fh = a.height;
        if (a.width * 3 > a.height * 4) fw = fh * 4 / 3; else fh = fw * 3 / 4;
        const int px = int((a.width - fw) / 2 + (x + 0.5) * fw / 320), py = int((a.height - fh) / 2 + (y + 0.5) * fh / 240);
        XImage* image = XGetImage(d, w, px, py, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const unsigned long v = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const int got[3] = {int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)};
        if (rgb < 0) return got[0] > 1 || got[1] > 1 || got[2] > 1;
        const int want[3] = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
        for (int c = 0; c < 3; c++)
            if (std::abs(got[c] - want[c]) > 1) return false;
        return true;
    };
    std::vector<std::pair<std::string, Probe>> probes;
    std::vector<std::string> read_back;
    const auto screenshot = [&](std::size_t n, const std::string& name) {
        if (!w) w = find_window(d, DefaultRootWindow(d), window_title, run.pid);
        std::string file = name;
        for (char& c : file) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02zu-", n);
        for (const Probe& p : states[n].shows) probes.emplace_back(prefix + file + ".png", p);
        const std::string command = "timeout 3 import -window " + std::to_string(w) + " '" + (shots / (prefix + file + ".png")).string() +
                                    "' 2>/dev/null";
        if (w) (void)std::system(command.c_str());
    };
    // A watcher samples the RDRAM every half millisecond and moves on through the states in
    // order; screenshots and key presses, which take longer, follow it.
    std::atomic<std::size_t> progress{0};
    std::atomic<bool> stop{false};
    // Each change of the path's words (in the race with vehicle 0's node), with the time from the
    // start, for the failure report.
    std::vector<std::string> trace;
    std::thread watcher([&] {
        // Compared raw: formatting every sample cost the test a large part of a core.
        std::optional<std::pair<PathValues, std::uint32_t>> last;
        while (!stop) {
            const PathValues values = path_values(rdram);
            const std::uint32_t node = values[0] == 5 ? rdram.h(vehicle_node) : ~0u;
            if (!last || last->first != values || last->second != node) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                trace.push_back(std::to_string(ms.count()) + " ms: " + shown(values) +
                                (node != ~0u ? hex("node", node) : ""));
                last.emplace(values, node);
            }
            const std::size_t k = progress;
            if (k < states.size() && states[k].reached(rdram)) {
                progress = k + 1;
                continue;
            }
            std::this_thread::sleep_for(500us);
        }
    });
    // The rates of a 10 s window of the race (race state 3, from 1 s after it began): vertical
    // retraces (`retrace_count`), frame-driver calls and the calls that built a frame (the next
    // framebuffer's index moved on with the call). A snapshot a second while the race lasts; the
    // window is the ten seconds of the most retraces (the VI skips a retrace that finds the host
    // still running the last task, so a transient load beside the test lowers a window's count).
    struct Rates {
        bool measured = false, racing = true;
        std::uint32_t retraces = 0, calls = 0, built = 0;
        std::uintmax_t audio_begin = 0, audio_end = 0;   // the disk audio file's size at the window's ends
    } rates;
    const fs::path audio_file = install.dir / "audio.raw";
    const auto audio_size = [&] {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(audio_file, ec);
        return ec ? std::uintmax_t(0) : size;
    };
    constexpr std::uint32_t next_framebuffer = 0x8008B85C;
    struct Snapshot {
        std::uint32_t retraces, calls, built;
        std::uintmax_t audio;
        bool racing;   // race state 3 throughout the second before it
    };
    std::vector<Snapshot> snapshots;
    std::thread rate_sampler([&] {
        while (!stop && !(rdram.w(game_mode) == 5 && rdram.w(race_state) == 3)) std::this_thread::sleep_for(1ms);
        auto next = std::chrono::steady_clock::now() + 1s;
        while (!stop && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(1ms);
        if (stop) return;
        whole_game::BuiltFrames frames{rdram.w(frame_driver_calls), rdram.w(next_framebuffer)};
        bool racing = true;
        snapshots.push_back({rdram.w(retrace_count), frames.calls, frames.built, audio_size(), true});
        next += 1s;
        while (!stop && snapshots.size() <= 40) {
            const std::uint32_t c = rdram.w(frame_driver_calls), index = rdram.w(next_framebuffer);
            frames.sample(c, index);
            if (rdram.w(race_state) != 3) racing = false;
            if (std::chrono::steady_clock::now() >= next) {
                next += 1s;
                snapshots.push_back({rdram.w(retrace_count), frames.calls, frames.built, audio_size(), racing});
                racing = true;
                if (rdram.w(race_state) != 3) break;
            }
            std::this_thread::sleep_for(250us);
        }
        if (stop) return;
        for (std::size_t k = 0; k + 10 < snapshots.size(); k++) {
            bool all_racing = true;
            for (std::size_t j = k + 1; j <= k + 10; j++) all_racing = all_racing && snapshots[j].racing;
            const std::uint32_t retraces = snapshots[k + 10].retraces - snapshots[k].retraces;
            if (!all_racing || (rates.measured && retraces <= rates.retraces)) continue;
            rates = {true, true, retraces, snapshots[k + 10].calls - snapshots[k].calls,
                     snapshots[k + 10].built - snapshots[k].built, snapshots[k].audio, snapshots[k + 10].audio};
        }
        if (!rates.measured) rates.racing = false;
    });
    // The race as the disk audio file's length marks it: every 20 ms of game mode 5, the file's
    // size, vehicle 0's speed and the lap counter.
    struct RaceSample {
        std::uintmax_t audio;
        float speed;
        std::uint8_t lap;
        std::uint32_t state;
    };
    std::vector<RaceSample> race_trace;
    std::thread race_sampler([&] {
        if (!rates_and_audio) return;
        while (!stop && rdram.w(game_mode) != 5) std::this_thread::sleep_for(2ms);
        while (!stop && rdram.w(game_mode) == 5) {
            race_trace.push_back({audio_size(), f32_at(rdram, vehicle_speed), rdram.b(lap_counter), rdram.w(race_state)});
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto reached_names = [&] {
        std::string all;
        for (std::size_t k = 0; k < progress; k++) all += " \"" + states[k].name + "\"";
        return all;
    };
    Autopilot autopilot(key);
    constexpr std::uint32_t player_race_times = 0x8016C2B0, entered_name = 0x8008EDD8;
    bool first_kept = false;
    std::uint32_t first_laps[2] = {0, 0};
    std::string first_name;
    for (std::size_t n = 0; n < states.size(); n++) {
        const State& s = states[n];
        // The drawing variant's frames wait for lavapipe's compiles: its deadlines are three times
        // as long again.
        const auto deadline = std::chrono::steady_clock::now() + deadline_scale * (screenshots ? 3 : 1) * s.deadline;
        KeySym held = 0;
        auto pressed_at = std::chrono::steady_clock::now();
        while (progress <= n && std::chrono::steady_clock::now() < deadline) {
            if (s.drive) autopilot.step(rdram);
            if (s.press || s.press_for) {
                const auto now = std::chrono::steady_clock::now();
                if (!held) {
                    held = s.press_for ? s.press_for(rdram) : s.press;
                    key(held, true);
                    pressed_at = now;
                } else if (now - pressed_at > 200ms) {
                    // A front-end mode sees a press only in a frame it draws, and a frame that the
                    // renderer holds up lets the press's first reads pass undrawn: pressed again.
                    key(held, false);
                    held = 0;
                    std::this_thread::sleep_for(100ms);
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        if (held) {
            key(held, false);
            std::this_thread::sleep_for(100ms);   // a frame or more released before the next press
        }
        if (!(n + 1 < states.size() && states[n + 1].drive)) autopilot.release();
        if (progress <= n) {
            stop = true;
            watcher.join();
            rate_sampler.join();
            race_sampler.join();
            rdram.dump(shots / "rdram.bin");
            {
                std::ofstream file(shots / "changes.txt");
                for (const std::string& line : trace) file << line << "\n";
            }
            // Whether the game still ran: its frame-driver calls and retraces over one second.
            const std::uint32_t calls_before = rdram.w(frame_driver_calls), retraces_before = rdram.w(retrace_count);
            std::this_thread::sleep_for(1s);
            const std::string running = "in the last second " + std::to_string(rdram.w(frame_driver_calls) - calls_before) +
                                        " frame-driver calls and " + std::to_string(rdram.w(retrace_count) - retraces_before) +
                                        " retraces\n";
            kill(run.pid, SIGABRT);
            run.wait(20s);
            std::string report = "awaited state " + std::to_string(n) + " \"" + s.name + "\": " + s.words(rdram) +
                                 "\n" + running + "reached:" + reached_names() + "\nthe last changes (all in " + folder +
                                 "/changes.txt):\n";
            for (std::size_t k = trace.size() > 40 ? trace.size() - 40 : 0; k < trace.size(); k++) report += trace[k] + "\n";
            // The program's output, its start and its end (where a stopped program says why).
            const std::string out = run.output();
            const std::string shown = out.size() <= 8000 ? out : out.substr(0, 4000) + "\n...\n" + out.substr(out.size() - 4000);
            return {report + shown, out};
        }
        std::printf("state %zu \"%s\" at %lld ms\n", n, s.name.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()));
        // A checked screen is grabbed once the window shows what the state draws (a minute at most:
        // with a cold shader cache lavapipe compiles its pipelines first); an unchecked one twelve
        // frame-driver calls after it settled, or half a second on.
        const auto shows_all = [&] {
            return std::all_of(s.shows.begin(), s.shows.end(), [&](const Probe& p) { return window_shows(p.x, p.y, p.rgb); });
        };
        const auto await_shown = [&] {
            for (const auto until = std::chrono::steady_clock::now() + deadline_scale * 60s;
                 !shows_all() && std::chrono::steady_clock::now() < until;) {
                if (n + 1 < states.size() && states[n + 1].drive) autopilot.step(rdram);
                std::this_thread::sleep_for(5ms);
            }
        };
        if (screenshots && !s.shot) {
            if (!s.shows.empty()) {
                await_shown();
                if (shows_all()) read_back.push_back(s.name);
            }
        } else if (screenshots && s.brief) {
            await_shown();
            screenshot(n, s.name);
        } else if (screenshots) {
            for (const auto until = std::chrono::steady_clock::now() + 3s;
                 s.settled && !s.settled(rdram) && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(5ms);
            }
            if (s.shows.empty()) {
                const std::uint32_t calls = rdram.w(frame_driver_calls);
                for (const auto until = std::chrono::steady_clock::now() + 10s;
                     s.settled && rdram.w(frame_driver_calls) - calls < 12 && std::chrono::steady_clock::now() < until;) {
                    std::this_thread::sleep_for(5ms);
                }
                std::this_thread::sleep_for(s.settled ? 200ms : 500ms);
            } else {
                await_shown();
            }
            screenshot(n, s.name);
        }
        // Course 0's lap times and name, kept before another race's replace them.
        if (s.name == "name_entry_done") {
            first_kept = true;
            first_laps[0] = rdram.w(player_race_times + 8);
            first_laps[1] = rdram.w(player_race_times + 12);
            for (std::uint32_t i = 0; i < 3 && rdram.b(entered_name + i) != 0; i++) first_name += char(rdram.b(entered_name + i));
        }
        if (s.name == last) break;
    }
    stop = true;
    watcher.join();
    rate_sampler.join();
    race_sampler.join();
    std::vector<fs::path> listed;
    for (const auto& shot : fs::directory_iterator(shots)) listed.push_back(shot.path());
    std::sort(listed.begin(), listed.end());
    for (const fs::path& shot : listed) std::printf("screenshot %s\n", shot.c_str());
    if (!last.empty()) {
        PathRun ran{"", "", probes, {first_laps[0], first_laps[1]}, first_name, read_back};
        if (!first_kept) {
            ran.laps[0] = rdram.w(player_race_times + 8);
            ran.laps[1] = rdram.w(player_race_times + 12);
            for (std::uint32_t i = 0; i < 3 && rdram.b(entered_name + i) != 0; i++) ran.name += char(rdram.b(entered_name + i));
        }
        kill(run.pid, SIGKILL);
        run.wait(20s);
        ran.output = run.output();
        EXPECT_EQ(ran.output.find("Failed to find function"), std::string::npos) << ran.output;
        return ran;
    }
    std::printf("race rates over the busiest 10 s of %zu: %u retraces, %u frame-driver calls, %u building a frame\n",
                snapshots.size() > 0 ? snapshots.size() - 1 : 0, rates.retraces, rates.calls, rates.built);
    if (rates_and_audio) {
        EXPECT_TRUE(rates.measured && rates.racing) << "no 10 s window in race state 3";
        EXPECT_NEAR(double(rates.retraces), 600.0, 12.0);
        EXPECT_NEAR(double(rates.calls), 300.0, 6.0);
        EXPECT_LE(rates.calls - rates.built, 3u) << rates.built << " of " << rates.calls << " calls built a frame";

        // The disk audio of the window (16-bit stereo at the rate the program opened): every
        // second above -40 dBFS, and the race's music, course 0's sequence 14 (one long note of
        // its instrument's sine), a peak of the spectrum.
        const std::string out = run.output();
        const std::size_t opened = out.rfind(" Hz -> opened");
        if (opened == std::string::npos) {
            ADD_FAILURE() << "no audio device opened";
            return {"", out};
        }
        const std::size_t from = out.rfind("[ZORVA] audio ", opened);
        const unsigned audio_rate = unsigned(std::stoul(out.substr(from + 14, opened - from - 14)));
        const std::vector<std::uint8_t> audio = read_bytes(audio_file);
        const std::size_t begin = std::size_t(rates.audio_begin) / 4 * 4, end = std::min(std::size_t(rates.audio_end), audio.size()) / 4 * 4;
        if (end - begin < std::size_t(9) * audio_rate * 4) {
            ADD_FAILURE() << "the window's audio: " << (end - begin) << " bytes";
            return {"", out};
        }
        std::vector<double> left;
        for (std::size_t i = begin; i < end; i += 4) left.push_back(double(std::int16_t(audio[i] | audio[i + 1] << 8)));
        double quietest = 0.0;
        for (std::size_t second = 0; (second + 1) * audio_rate <= left.size(); second++) {
            double sum = 0;
            for (std::size_t i = second * audio_rate; i < (second + 1) * audio_rate; i++) sum += left[i] * left[i];
            const double dbfs = 10.0 * std::log10(sum / audio_rate / (32768.0 * 32768.0) + 1e-30);
            EXPECT_GT(dbfs, -40.0) << "second " << second << " of the window";
            quietest = second == 0 ? dbfs : std::min(quietest, dbfs);
        }
        constexpr std::size_t n = 8192;
        const std::vector<double> m =
            kravel_test::spectrum::magnitudes(std::vector<double>(left.begin(), left.begin() + std::ptrdiff_t(n)));
        namespace sound = kravel_test::audio::game_sound;
        const double bin = sound::frequency(sound::sequence_cycles(14), audio_rate) * n / audio_rate;
        std::vector<double> sorted = m;
        std::sort(sorted.begin(), sorted.end());
        double near = 0;
        for (std::size_t b = std::size_t(bin) - 3; b <= std::size_t(bin) + 3; b++) near = std::max(near, m[b]);
        std::printf("race audio at %u Hz: quietest second %.1f dBFS; sequence 14's pitch %.0f times the median bin\n", audio_rate,
                    quietest, near / sorted[sorted.size() / 2]);
        EXPECT_GT(near, 20.0 * sorted[sorted.size() / 2]) << "sequence 14's pitch (bin " << bin << ") in the race's audio";

        // Over the whole race (its file positions from the race's trace, the left channel): the
        // peak frequency of a band of the spectrum of the n samples before a position, refined
        // between its neighbouring bins.
        std::vector<double> all;
        for (std::size_t i = 0; i + 3 < audio.size(); i += 4) all.push_back(double(std::int16_t(audio[i] | audio[i + 1] << 8)));
        const auto peak = [&](std::size_t end, std::size_t samples, double low, double high) {
            if (end < samples || end > all.size()) return 0.0;
            const std::vector<double> m = kravel_test::spectrum::magnitudes(
                std::vector<double>(all.begin() + std::ptrdiff_t(end - samples), all.begin() + std::ptrdiff_t(end)));
            const double hz = double(audio_rate) / double(samples);
            std::size_t k = std::size_t(low / hz);
            for (std::size_t b = k; b <= std::size_t(high / hz) && b + 1 < m.size(); b++) k = m[b] > m[k] ? b : k;
            const double d = m[k - 1] - 2 * m[k] + m[k + 1];
            return hz * (double(k) + (d != 0 ? 0.5 * (m[k - 1] - m[k + 1]) / d : 0.0));
        };
        // Course 0's music: sequence 14 (152 cycles a 2048-sample loop, 1637 Hz at 22050 Hz) through
        // the first lap, the final-lap sequence 12 (146 cycles, 1572 Hz) on the last: the band's
        // peak two seconds into each lap (the music changes within half a second of the line).
        const auto into_lap = [&](std::uint8_t lap) -> std::size_t {
            for (const RaceSample& r : race_trace) {
                if (r.lap == lap && r.state == 3) return std::size_t(r.audio / 4) + 2 * audio_rate;
            }
            return 0;
        };
        const double first_lap = peak(into_lap(1), 8192, 1500.0, 1700.0), last_lap = peak(into_lap(2), 8192, 1500.0, 1700.0);
        std::printf("race music: %.1f Hz in the first lap, %.1f Hz in the last\n", first_lap, last_lap);
        EXPECT_NEAR(first_lap, 1637.0, 2.0) << "sequence 14 in the first lap";
        EXPECT_NEAR(last_lap, 1572.0, 2.0) << "sequence 12 in the last lap";
        // The engine (effect 4, 24 cycles a loop: 258 Hz at pitch 1, its pitch rising with the
        // speed) follows vehicle 0's speed: the band's peak over 2048 samples, every 40 ms of race
        // state 3, against the speed sampled then, correlated at the best delay of the device's
        // buffering (0 to 8192 samples, about 0.37 s, after the file's length then).
        double best = -1.0;
        std::size_t best_delay = 0;
        for (std::size_t delay = 0; delay <= 8192; delay += 1024) {
            std::vector<double> speeds, tones;
            for (std::size_t k = 0; k < race_trace.size(); k += 2) {
                const RaceSample& r = race_trace[k];
                const double tone = r.state == 3 ? peak(std::size_t(r.audio / 4) + delay, 2048, 240.0, 500.0) : 0.0;
                if (tone == 0.0) continue;
                speeds.push_back(r.speed);
                tones.push_back(tone);
            }
            const double count = double(speeds.size());
            if (count < 100) continue;
            double ms = 0, mt = 0;
            for (std::size_t i = 0; i < speeds.size(); i++) ms += speeds[i] / count, mt += tones[i] / count;
            double sst = 0, sss = 0, stt = 0;
            for (std::size_t i = 0; i < speeds.size(); i++) {
                sst += (speeds[i] - ms) * (tones[i] - mt);
                sss += (speeds[i] - ms) * (speeds[i] - ms);
                stt += (tones[i] - mt) * (tones[i] - mt);
            }
            const double r = sss > 0 && stt > 0 ? sst / std::sqrt(sss * stt) : 0.0;
            if (r > best) best = r, best_delay = delay;
        }
        std::printf("engine tone against vehicle 0's speed: correlation %.3f at a delay of %zu samples\n", best, best_delay);
        EXPECT_GT(best, 0.5) << "the engine's pitch against vehicle 0's speed";
    }

    // What the race and the name entry left: the player's two lap times, the car, the name and
    // race 0's lap table in RDRAM (what the save holds).
    constexpr std::uint32_t record_tables = 0x8008B4B0;
    const std::uint32_t laps[2] = {rdram.w(player_race_times + 8), rdram.w(player_race_times + 12)};
    const std::uint8_t car = rdram.b(0x8013FF95);
    std::string name;
    for (std::uint32_t i = 0; i < 3; i++) name += char(rdram.b(entered_name + i));
    std::vector<std::uint8_t> lap_table;
    for (std::uint32_t i = 0; i < 48; i++) lap_table.push_back(rdram.b(record_tables + i));

    // The path's end: the program closed as a window close does (SIGTERM), cleanly.
    kill(run.pid, SIGTERM);
    const int status = run.wait(20s);
    const std::string out = run.output();
    EXPECT_TRUE(closed_cleanly(status, out)) << "status " << status << "\n" << out;
    EXPECT_EQ(out.find("Failed to find function"), std::string::npos) << out;
    if (!save_and_restart) return {"", out};

    // Two laps of the ring, each between 5 s and 30 s; the name of three A presses on the
    // alphabet's first letter.
    for (std::uint32_t lap : laps) {
        EXPECT_GT(lap, 5000000u);
        EXPECT_LT(lap, 30000000u);
    }
    EXPECT_EQ(name, "000");
    // The save file's first 512 bytes: the default save of the ROM's data with race 0's lap table
    // (table 0's list A) holding the two laps, inserted in order as the record set-up does (before
    // the first entry not faster), with the car and the entered name; every other list, race 0's
    // race table (list B) too, as the defaults have it (game type 4 records laps only).
    const fs::path save = install.dir / "userdata" / "saves" / "universal.n64.project.bin";
    const std::vector<std::uint8_t> file = read_bytes(save);
    if (file.size() < 512u) {
        ADD_FAILURE() << "a save file of " << file.size() << " bytes";
        return {"", out};
    }
    const std::vector<std::uint8_t> defaults = expected_save(rom, install.dir, "");
    if (defaults.size() != 512u) {
        ADD_FAILURE() << "eeprom_image.py built " << defaults.size() << " bytes";
        return {"", out};
    }
    std::vector<SaveEntry> list;
    for (std::size_t k = 0; k < 5; k++) {
        const std::uint8_t* e = &defaults[save_table_0_laps + 8 * k];
        list.push_back({std::uint32_t(e[0]) << 24 | std::uint32_t(e[1]) << 16 | std::uint32_t(e[2]) << 8 | e[3], e[4],
                        std::string(reinterpret_cast<const char*>(e + 5), 3)});
    }
    for (std::uint32_t lap : laps) {
        const auto at = std::find_if(list.begin(), list.end(), [&](const SaveEntry& e) { return e.time >= lap; });
        if (at == list.end()) {
            ADD_FAILURE() << "a lap of " << lap << " us beats no default record";
            return {"", out};
        }
        list.insert(at, SaveEntry{lap, car, name});
        list.pop_back();
    }
    std::string overrides;
    for (std::size_t k = 0; k < 5; k++) {
        std::string n = list[k].name;
        n.erase(std::find(n.begin(), n.end(), '\0'), n.end());
        overrides += " entry 0 A " + std::to_string(k) + " " + std::to_string(list[k].time) + " " + std::to_string(list[k].car) +
                     " '" + n + "'";
    }
    const std::vector<std::uint8_t> expected = expected_save(rom, install.dir, overrides);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 512), expected)
        << "laps " << laps[0] << ", " << laps[1] << "; overrides" << overrides;

    // A second run on the folder loads the save (status 0), has the same lap table in RDRAM and
    // leaves the file as it was.
    Process again = game.another();
    RdramView second;
    const auto begin = std::chrono::steady_clock::now();
    bool loaded = false, opened = false;
    while (std::chrono::steady_clock::now() - begin < 30s) {
        if (!opened) opened = second.open(again.pid);
        if (opened && second.b(eeprom_loaded) == 1) {
            loaded = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (!loaded) {
        ADD_FAILURE() << "the second run loaded no save\n" << again.output();
        kill(again.pid, SIGKILL);
        again.wait(20s);
        return {"", out};
    }
    EXPECT_EQ(second.b(eeprom_status), 0);
    std::vector<std::uint8_t> reloaded;
    for (std::uint32_t i = 0; i < 48; i++) reloaded.push_back(second.b(record_tables + i));
    EXPECT_EQ(reloaded, lap_table);
    kill(again.pid, SIGTERM);
    const int second_status = again.wait(20s);
    EXPECT_TRUE(closed_cleanly(second_status, again.output())) << "status " << second_status << "\n" << again.output();
    EXPECT_EQ(read_bytes(save), file);
    return {"", out};
}


// The runs on the desktop.
class WholeGame : public ProgramWithWindow {};

TEST_F(WholeGame, TheShippedProgramFollowsThePathOnTheSyntheticRom) {
    const PathRun path = follow_the_path(OSTREVAN_SHIPPED, kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image,
                                         "whole_game_shipped", false, "", !KRAVEL_ASAN);
    EXPECT_EQ(path.failure, "");
    // Its renderer knows the game's microcode alone (by its segments' hashes), not the ROM's.
    EXPECT_NE(path.output.find("Unable to find a matching GBI"), std::string::npos) << path.output;
}

// Every byte that no writer wrote is 0xA5: the game reads none of them on the way.
TEST_F(WholeGame, TheSamePathWithTheUnwrittenBytesA5) {
    EXPECT_EQ(follow_the_path(OSTREVAN_SHIPPED, kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR, 0xA5).image,
                              "whole_game_a5", false, "", false, false)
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
// the output) through game mode 4 and the race to the end of the name entry, each grabbed once
// the window shows what its state draws and checked for it: the pak check's two (the sprite lines
// in the ROM's striped texels) and the first title image's rectangle as check_rom.py decodes it,
// each with 8 colours or more; the title menu's background's bands, and then its list (panel,
// frame, arrows and option 0's label); mode 4's pictures, faded in, and unfaded on its departing
// scene; the race from mode 5's start (the vehicles' triangles, shaded from grey to white) with
// course 0's road under vehicle 0, and the race timer from race state 3 to the last lap; and the
// race times, from page 0 to the end of the name entry, read back glyph by glyph in the fonts of
// the ROM: the lap times the game counted, the race number and the letters entered; then, from the
// title menu's option 1 (a race of game type 2, whose flow has the course selection), the stick
// moves to course 3 (the game's default) and a race of its ring runs to the finish, then the same
// for course 5 (the stick left from course 0), each road read back from the window in its
// course's colour. (The notice's
// screens are black but for its letters, each drawn on one frame; the screenshot of the requested
// race catches a fade, black in some runs.) Under the sanitizers, where lavapipe's frames are
// slower still, the run ends at the title menu's list.
TEST_F(WholeGame, TheProgramWithTheTestMicrocodeDrawsEachState) {
    const auto game = kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR);
    const PathRun path = follow_the_path(OSTREVAN_WITH_TEST_MICROCODE, game.image, "whole_game", true,
                                         KRAVEL_ASAN ? "mode 3 list, cursor 0" : "course 5: race state 5, result 1", false, true,
                                         KRAVEL_ASAN ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{3, 5});
    ASSERT_EQ(path.failure, "");
    // Courses 3 and 5 after course 0, from the title menu again: each race's road, in its own
    // colour, under vehicle 0 from the start to the finish.
    std::vector<std::string> read_back;
    for (const char* course : {"course 3: ", "course 5: "}) {
        for (const char* state : {"race state 3", "lap 1", "lap 2", "lap 3: the finish", "race state 5, result 1"}) {
            read_back.push_back(std::string(course) + state);
        }
    }
    if (KRAVEL_ASAN) read_back.clear();
    EXPECT_EQ(path.read_back, read_back);
    EXPECT_EQ(path.output.find("Unable to find a matching GBI"), std::string::npos) << path.output;
    EXPECT_EQ(path.output.find("never ended"), std::string::npos) << path.output;
    const fs::path shots = fs::current_path() / "whole_game";
    write_bytes(shots / "whole_game.z64", game.image);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shots)) {
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {
        "00-pak-check.png", "01-pak-check-passed.png", "02-notice-counting.png", "03-notice-done.png",
        "04-EEPROM-loaded.png", "05-title-image-0-with-song-0x14.png", "06-mode-3.png", "07-mode-3-list--cursor-0.png"};
    const std::vector<std::string> past_the_list = {
        "08-mode-4.png", "09-mode-4-sub-state-0--module-4.png", "10-requested-mode-5.png", "11-mode-5.png",
        "12-race-state-1.png", "13-race-state-2.png", "14-race-state-3.png", "15-lap-1.png", "16-lap-2.png",
        "17-lap-3--the-finish.png", "18-race-state-5--result-1.png", "19-mode-6-page-0.png", "20-new-record-flags-1.png",
        "21-letter-1-entered.png", "22-letter-2-entered.png", "23-letter-3-entered.png", "24-name-entry-done.png"};
    if (!KRAVEL_ASAN) expected.insert(expected.end(), past_the_list.begin(), past_the_list.end());
    ASSERT_EQ(names, expected);
    std::vector<std::string> with_colours = {expected[0], expected[1], expected[5], expected[6], expected[7]};
    if (!KRAVEL_ASAN) {
        // Mode 4's first screen, faded in, its departing scene, and the race from mode 5's start on.
        with_colours.push_back(expected[8]);
        with_colours.push_back(expected[9]);
        with_colours.insert(with_colours.end(), expected.begin() + 11, expected.begin() + 19);
    }
    std::string command = std::string(KRAVEL_CHECK_PYTHON) + " " + KRAVEL_TOOLS_DIR + "/check_screens.py '" +
                          (shots / "whole_game.z64").string() + "'";
    for (const std::string& name : with_colours) command += " '" + (shots / name).string() + "'";
    command += " --title '" + (shots / expected[5]).string() + "'";
    // What each state draws, where and in which colours (the pixels its screenshot waited for).
    for (const auto& [name, p] : path.probes) {
        char at[32];
        if (p.rgb < 0) std::snprintf(at, sizeof at, " %d %d -", p.x, p.y);
        else std::snprintf(at, sizeof at, " %d %d %06X", p.x, p.y, unsigned(p.rgb));
        command += " --pixel '" + (shots / name).string() + "'" + at;
    }
    // The texts read back glyph by glyph from the window in the fonts of the ROM (at the printer's
    // texture steps that explain them). The race times in the times' font (0x8008C6A0): the two
    // lap times the game counted (rows 1 and 2; the format of its data,
    // minutes'seconds"milliseconds), and from the new record on the race number (course 0 is race
    // 1); and in the name entry's font (0x8008C0EC) the letters entered, 20 pixels apart.
    if (!KRAVEL_ASAN) {
        char lap_text[2][32];
        for (int k = 0; k < 2; k++) {
            const std::uint32_t t = path.laps[k];
            std::snprintf(lap_text[k], sizeof lap_text[k], "%u'%02u\"%03u", t / 60000000, t % 60000000 / 1000000, t % 1000000 / 1000);
        }
        EXPECT_EQ(path.name, "000");
        const auto quote = [](const std::string& what) {
            std::string quoted = "'";
            for (char c : what) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return quoted + "'";
        };
        const auto text = [&](const std::string& shot, const char* font, int x, int y, const std::string& what) {
            command += " --text '" + (shots / shot).string() + "' " + font + " " + std::to_string(x) + " " +
                       std::to_string(y) + " " + quote(what);
        };
        // The race timer from the race's start to its last lap (at (170, 16) in the times' font,
        // 0x8008C8CC names it): eight glyphs, a time.
        for (std::size_t k = 14; k <= 16; k++) {
            command += " --read '" + (shots / expected[k]).string() + "' 8008C8CC 170 16 8 " + quote("\\d'\\d\\d\"\\d\\d\\d");
        }
        for (std::size_t k = 19; k <= 24; k++) {
            text(expected[k], "8008C6A0", 178, 125, lap_text[0]);
            text(expected[k], "8008C6A0", 178, 139, lap_text[1]);
            if (k >= 20) text(expected[k], "8008C6A0", 123, 85, "1");
            for (std::size_t letter = 0; letter < std::min<std::size_t>(k >= 21 ? k - 20 : 0, 3); letter++) {
                text(expected[k], "8008C0EC", 192 + 20 * int(letter), 75, path.name.substr(letter, 1));
            }
        }
    }
    const auto [out, status] = command_output(command);
    std::printf("%s", out.c_str());
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(expected[5] + ": title image 0, "), std::string::npos) << out;
}

// With the f64 at 0x80097700 at 0.0 game mode 4's departing models stop short of 200.0, where
// the scene would close; the game code closes it once they no longer move, and the path goes on
// into the race (the rest of the path is the shipped run's).
TEST_F(WholeGame, AMoveOffLimitOfZeroStillLeadsIntoTheRace) {
    EXPECT_EQ(follow_the_path(OSTREVAN_SHIPPED,
                              kravel_test::game_data::whole_game_rom_with_move_off_limit(KRAVEL_EXPECTED_CRC_PAIR, 0.0).image,
                              "whole_game_no_move_off", false, "race state 1")
                  .failure,
              "");
}

// A sequence bank of 20 songs has no song 0x14, so the start-up screens' music request is not
// taken: past the state's deadline the watchdog aborts the program (its abort report in the
// output, the RDRAM kept) and names the awaited state, its words, the game's frames in its last
// second and the states reached.
TEST_F(WholeGame, TheWatchdogNamesTheStateTheGameStallsBefore) {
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
    // The game still ran when the watchdog stopped it: its frames went on.
    const std::string last_second = "\nin the last second ";
    const std::size_t at = path.failure.find(last_second);
    ASSERT_NE(at, std::string::npos) << path.failure;
    EXPECT_GT(std::stoul(path.failure.substr(at + last_second.size())), 0u) << path.failure;
    EXPECT_NE(path.output.find("[ZORVA] abort() was called"), std::string::npos) << path.output;
    EXPECT_EQ(fs::file_size(fs::current_path() / "whole_game_no_song" / "rdram.bin"), rdram_size);
}

// The shipped program holds nothing of the test kit; its variant adds the microcode's rows alone.
TEST_F(WholeGame, TheShippedProgramHoldsNoKitSymbol) {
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
