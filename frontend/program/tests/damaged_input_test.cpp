// The shipped program fed damaged files of every kind it reads: settings, controls, the mod list,
// a mod's manifest and the ROM path. A run that cannot start the game must end by itself with
// status 0 or 1; one that boots it is closed as a window close does once the game-mode step
// copies its first segment, and must end cleanly. Each run says which file it found damaged; no
// run may end by a signal or an uncaught exception, and the valid files beside the damaged one
// keep their content.
#include <gtest/gtest.h>

#include "kravel_test/audio.h"
#include "kravel_test/rom_builder.h"
#include "process_harness.h"

#include <sys/stat.h>

#include <array>
#include <functional>
#include <map>

#include "program_fixture.h"

using namespace program_test;

namespace {

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// The document as jq prints it with sorted keys: the same for the same values ("" when jq cannot
// read it).
// What jq prints for the arguments `args` (its errors dropped).
std::string jq_output(const std::string& args) {
    const std::string cmd = "jq " + args + " 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

std::string jq_sorted(const fs::path& file) { return jq_output("-S -c . '" + file.string() + "'"); }

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Valid files of every kind, each with values of its own; a case damages one of them.
const std::vector<std::pair<std::string, std::string>> valid_files = {
    {"general.json", R"j({"background_input_mode": "Off", "debug_mode": false, "joystick_deadzone": 12,
                        "rumble_strength": 40})j"},
    {"sound.json", R"j({"main_volume": 37})j"},
    {"graphics.json", R"j({"api_option": "Auto", "ar_option": "Expand", "developer_mode": false, "ds_option": 0,
                         "hpfb_option": "Off", "hr_option": "Clamp16x9", "msaa_option": "MSAA2X",
                         "res_option": "Auto", "rr_manual_value": 90, "rr_option": "Manual",
                         "wm_option": "Windowed"})j"},
    {"controls.json", R"j({"version": 3, "profiles": [{"key": "keyboard_sp", "name": "Keyboard (SP)",
                          "device": "Keyboard", "custom": false, "mappings": {"A": [{"input_type": 1,
                          "input_id": 11}, {"input_type": 0, "input_id": 0}]}}], "controllers": []})j"},
    {"mods.json", R"j({"enabled_mods": ["good.mod"], "latest_game_mode": "", "mod_order": ["good.mod"]})j"},
    {"mods/good/mod.json", R"j({"game_id": "universal", "id": "good.mod", "display_name": "Good", "version": "1.0.0",
                               "authors": ["A"], "minimum_kravel_version": "0.1.0"})j"},
};

struct Case {
    const char* name;
    // Prepares the damage in the program's folder (`dir`; the data folder is dir / "userdata").
    std::function<void(const fs::path& dir)> damage;
    // The text (a file's name) that the output must hold; empty: nothing needs to be said.
    std::string named;
    // The files of valid_files that the case damages (their content is not compared).
    std::vector<std::string> damaged = {};
    // The ROM argument, relative to the program's folder (none: base.z64 next to the program).
    std::string rom_argument = {};
    // What else must hold afterwards (the valid parts of a damaged file, say).
    std::function<void(const fs::path& dir, const std::string& out)> check = nullptr;
};

fs::path user(const fs::path& dir) { return dir / "userdata"; }

// Replaces a file by what `make` puts at its path.
std::function<void(const fs::path&)> replace(const std::string& file, std::function<void(const fs::path&)> make) {
    return [file, make](const fs::path& dir) {
        const fs::path p = user(dir) / file;
        fs::remove(p);
        fs::create_directories(p.parent_path());
        make(p);
    };
}
std::function<void(const fs::path&)> replace_text(const std::string& file, const std::string& text) {
    return replace(file, [text](const fs::path& p) { write_text(p, text); });
}
void folder(const fs::path& p) { fs::create_directories(p / "inside"); }
void fifo(const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }
void device(const fs::path& p) { fs::create_symlink("/dev/zero", p); }
void oversized(const fs::path& p, size_t bytes) {
    write_text(p, "{" + std::string(bytes, ' ') + "}");
}

std::string value_of(const fs::path& file, const std::string& filter) {
    std::string out = jq_output("-c '" + filter + "' '" + file.string() + "'");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A file refused for its size is moved aside whole as "<name>.bad" and never becomes "<name>.bak".
std::function<void(const fs::path&, const std::string&)> set_aside(const std::string& file, size_t bytes) {
    return [file, bytes](const fs::path& dir, const std::string& out) {
        const fs::path p = user(dir) / file, bad = fs::path(p.string() + ".bad"), bak = fs::path(p.string() + ".bak");
        std::error_code ec;
        EXPECT_EQ(fs::file_size(bad, ec), bytes + 2) << file << "\n" << out;
        EXPECT_TRUE(!fs::exists(bak) || fs::file_size(bak, ec) < (1u << 20)) << file << "\n" << out;
    };
}

std::vector<Case> cases(const std::vector<uint8_t>& rom) {
    const std::string deep = nested(100000);
    const std::string invalid_utf8 = "\xff\xfe";
    std::vector<Case> c = {
        // Settings.
        {"settings: a folder", replace("general.json", folder), "general.json", {"general.json"}},
        {"settings: a FIFO", replace("graphics.json", fifo), "graphics.json", {"graphics.json"}},
        {"settings: a device", replace("sound.json", device), "sound.json", {"sound.json"}},
        {"settings: deep nesting", replace_text("general.json", deep), "general.json", {"general.json"}},
        {"settings: a number beyond a double",
         replace_text("general.json", R"j({"joystick_deadzone": 1e400, "rumble_strength": 40})j"), "general.json",
         {"general.json"},
         {},
         [](const fs::path& dir, const std::string&) {
             EXPECT_EQ(value_of(user(dir) / "general.json", ".rumble_strength"), "40");
         }},
        {"settings: invalid UTF-8",
         replace_text("sound.json", "{\"main_volume\": 37, \"x\": \"" + invalid_utf8 + "\"}"), "sound.json",
         {"sound.json"}},
        {"settings: truncated", replace_text("sound.json", R"j({"main_volume": 3)j"), "sound.json", {"sound.json"}},
        {"settings: oversized", replace("graphics.json", [](const fs::path& p) { oversized(p, 9u << 20); }),
         "graphics.json", {"graphics.json"}, {}, set_aside("graphics.json", 9u << 20)},
        // Input profiles.
        {"controls: a folder", replace("controls.json", folder), "controls.json", {"controls.json"}},
        {"controls: a FIFO", replace("controls.json", fifo), "controls.json", {"controls.json"}},
        {"controls: a device", replace("controls.json", device), "controls.json", {"controls.json"}},
        {"controls: deep nesting", replace_text("controls.json", deep), "controls.json", {"controls.json"}},
        {"controls: a number beyond a double",
         replace_text("controls.json", R"j({"version": 3, "profiles": [{"key": "keyboard_sp", "name": "K",
             "device": "Keyboard", "mappings": {"A": [{"input_type": 1, "input_id": 1e400}]}}], "controllers": []})j"),
         "controls.json", {"controls.json"}},
        {"controls: invalid UTF-8",
         replace_text("controls.json", "{\"version\": 3, \"profiles\": [{\"key\": \"keyboard_sp\", \"name\": \"" +
                                           invalid_utf8 + "\", \"device\": \"Keyboard\"}], \"controllers\": []}"),
         "controls.json", {"controls.json"}},
        {"controls: truncated", replace_text("controls.json", R"j({"version": 3, "profiles": [)j"), "controls.json",
         {"controls.json"}},
        {"controls: oversized", replace("controls.json", [](const fs::path& p) { oversized(p, 17u << 20); }),
         "controls.json", {"controls.json"}, {}, set_aside("controls.json", 17u << 20)},
        // The mod list.
        {"mods.json: a folder", replace("mods.json", folder), "mods.json", {"mods.json"}},
        {"mods.json: a FIFO", replace("mods.json", fifo), "mods.json", {"mods.json"}},
        {"mods.json: deep nesting", replace_text("mods.json", deep), "mods.json", {"mods.json"}},
        {"mods.json: a number beyond a double", replace_text("mods.json", R"j({"enabled_mods": [1e400]})j"),
         "mods.json", {"mods.json"}},
        {"mods.json: invalid UTF-8", replace_text("mods.json", "{\"enabled_mods\": [\"" + invalid_utf8 + "\"]}"),
         "mods.json", {"mods.json"}},
        {"mods.json: truncated", replace_text("mods.json", R"j({"enabled_mods": [)j"), "mods.json", {"mods.json"}},
        {"mods.json: oversized", replace("mods.json", [](const fs::path& p) { oversized(p, 5u << 20); }),
         "mods.json", {"mods.json"}, {}, set_aside("mods.json", 5u << 20)},
        // A mod's manifest, beside the good mod.
        {"mod.json: a folder", replace("mods/bad/mod.json", folder), "mods/bad"},
        {"mod.json: a FIFO", replace("mods/bad/mod.json", fifo), "mods/bad"},
        {"mod.json: a device", replace("mods/bad/mod.json", device), "mods/bad"},
        {"mod.json: deep nesting", replace_text("mods/bad/mod.json", deep), "mods/bad"},
        {"mod.json: a number beyond a double",
         replace_text("mods/bad/mod.json", R"j({"game_id": "universal", "id": "bad.mod", "display_name": "Bad",
             "version": "1.0.0", "authors": ["A"], "minimum_kravel_version": 1e400})j"),
         "mods/bad"},
        {"mod.json: invalid UTF-8",
         replace_text("mods/bad/mod.json", "{\"game_id\": \"universal\", \"id\": \"bad" + invalid_utf8 + "\"}"),
         "mods/bad"},
        {"mod.json: truncated", replace_text("mods/bad/mod.json", R"j({"game_id": "univ)j"), "mods/bad"},
        {"mod.json: oversized", replace("mods/bad/mod.json", [](const fs::path& p) { oversized(p, 9u << 20); }),
         "mods/bad"},
        // The ROM path.
        {"ROM: a folder", [](const fs::path& dir) { fs::create_directories(dir / "rom.z64"); },
         "That file is not an N64 ROM", {}, "rom.z64"},
        {"ROM: a FIFO", [](const fs::path& dir) { fifo(dir / "rom.z64"); }, "That file is not an N64 ROM", {},
         "rom.z64"},
        {"ROM: a device", [](const fs::path& dir) { device(dir / "rom.z64"); }, "That file is not an N64 ROM", {},
         "rom.z64"},
        {"ROM: nested deeper than a path may be", [](const fs::path&) {}, "could not read", {},
         [] {
             std::string p;
             for (int i = 0; i < 30; ++i) p += std::string(200, 'd') + "/";
             return p + "base.z64";
         }()},
        {"ROM: truncated inside the boot code",
         [rom](const fs::path& dir) {
             write_bytes(dir / "cut.z64", std::vector<uint8_t>(rom.begin(), rom.begin() + 0x80000));
         },
         "That ROM is cut off or damaged", {}, "cut.z64"},
        {"ROM: oversized",
         [rom](const fs::path& dir) {
             write_bytes(dir / "big.z64", rom);
             fs::resize_file(dir / "big.z64", 300u << 20);
         },
         "That file is not an N64 ROM", {}, "big.z64"},
        // A good image under a name that is not UTF-8 boots like any other.
        {"ROM: a name that is not UTF-8", [rom](const fs::path& dir) { write_bytes(dir / "\xff\xfe.z64", rom); }, "",
         {}, "\xff\xfe.z64",
         [rom](const fs::path& dir, const std::string& out) {
             EXPECT_NE(out.find("[ZORVA] dma rom=0x001000 ram=0x80000400 size=0x100000"), std::string::npos) << out;
             EXPECT_EQ(read_bytes(user(dir) / "universal.n64.project.z64"), rom);
         }},
    };
    return c;
}

TEST(DamagedInput, EveryRunEndsCleanlyNamesTheFileAndKeepsWhatIsValid) {
    const std::vector<uint8_t> rom = [] {
        kravel_test::RomBuilder builder(KRAVEL_EXPECTED_CRC_PAIR);
        builder.with_boot_data();
        std::vector<uint8_t> bytes = builder.image();
        kravel_test::audio::game_sound::place(bytes);   // the boot starts the game's sound engine
        return bytes;
    }();
    std::vector<uint8_t> save(0x20000);
    for (size_t i = 0; i < save.size(); ++i) save[i] = uint8_t(i * 29 + 3);
    const std::vector<Case> table = cases(rom);
    // The valid files as jq reads them, for files that the program rewrote.
    std::map<std::string, std::string> valid_sorted;
    for (const auto& [file, text] : valid_files) {
        const fs::path p = fs::current_path() / ("damaged-valid-" + std::to_string(getpid()) + ".json");
        write_text(p, text);
        valid_sorted[file] = jq_sorted(p);
        fs::remove(p);
        ASSERT_FALSE(valid_sorted[file].empty()) << "jq cannot read " << file;
    }

    struct Run {
        const Case* c;
        ProgramRun program;
    };
    // A dozen programs at a time (most of a run is the wait before the game starts).
    constexpr size_t at_once = 13;
    for (size_t first = 0; first < table.size(); first += at_once) {
        std::vector<Run> runs;
        for (size_t i = first; i < std::min(first + at_once, table.size()); ++i) {
            Run r{&table[i], shipped_program()};
            r.program.rom(rom).without_window();
            const fs::path dir = r.program.dir();
            fs::create_directories(user(dir) / "mods" / "good");
            fs::create_directories(user(dir) / "saves");
            for (const auto& [file, text] : valid_files) write_text(user(dir) / file, text);
            write_bytes(user(dir) / "saves" / "universal.n64.project.bin", save);
            r.c->damage(dir);
            std::vector<std::string> args;
            if (!r.c->rom_argument.empty()) {
                const fs::path p = dir / r.c->rom_argument;
                args.push_back(p.string());
            }
            r.program.start(args);
            runs.push_back(std::move(r));
        }
        for (Run& r : runs) {
            SCOPED_TRACE(r.c->name);
            bool closed = false;
            const int status = end_when(
                r.program.run, [](const std::string& out) { return out.find(first_segment_copy) != std::string::npos; },
                60s, &closed);
            const std::string out = r.program.run.output();
            EXPECT_TRUE(closed ? closed_cleanly(status, out) : status == 0 || status == 1)
                << "status " << status << "\n" << out;
            EXPECT_EQ(out.find("uncaught exception"), std::string::npos) << out;
            EXPECT_EQ(out.find("CPU exception"), std::string::npos) << out;
            if (!r.c->named.empty()) {
                EXPECT_NE(out.find(r.c->named), std::string::npos) << "nothing names " << r.c->named << "\n" << out;
            }
            // The valid files keep their values, and the game's save is untouched.
            for (const auto& [file, text] : valid_files) {
                if (std::find(r.c->damaged.begin(), r.c->damaged.end(), file) != r.c->damaged.end()) continue;
                const fs::path actual = user(r.program.dir()) / file;
                const std::vector<uint8_t> bytes = read_bytes(actual);
                if (std::string(bytes.begin(), bytes.end()) != text) {
                    EXPECT_EQ(jq_sorted(actual), valid_sorted[file]) << file << "\n" << out;
                }
            }
            EXPECT_EQ(read_bytes(user(r.program.dir()) / "saves" / "universal.n64.project.bin"), save);
            if (r.c->rom_argument.empty()) {
                // The good mod is opened whatever happened beside it.
                EXPECT_EQ(out.find("Error opening mod " + (user(r.program.dir()) / "mods" / "good").string()),
                          std::string::npos)
                    << out;
            }
            if (r.c->check) r.c->check(r.program.dir(), out);
        }
    }
}

} // namespace
