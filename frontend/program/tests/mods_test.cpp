// The program with a mods folder as a user has it: a zip mod with a ROM patch and code that
// replaces a game function is loaded at game start; a mod that cannot be loaded stops the start
// with a message box that names the mod and the reason, and the program then waits for the user.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

#include "kravel_test/bps.h"
#include "kravel_test/process.h"
#include "process_harness.h"
#include "message_box.h"
#include "program_fixture.h"

using namespace program_test;

namespace {

using kravel_test::bps_number;

// A patch for a ROM of `rom_size` bytes that writes "PTCH" at ROM offset 0x101000.
std::vector<uint8_t> rom_patch(size_t rom_size) {
    std::vector<uint8_t> p = {'B', 'P', 'S', '1'};
    auto add = [&](const std::vector<uint8_t>& b) { p.insert(p.end(), b.begin(), b.end()); };
    add(bps_number(rom_size));
    add(bps_number(rom_size));
    add(bps_number(0));
    add(bps_number((0x101000 - 1) << 2));          // SourceRead
    add(bps_number(((4 - 1) << 2) | 1));           // TargetRead
    add({'P', 'T', 'C', 'H'});
    add(bps_number((rom_size - 0x101004 - 1) << 2));  // SourceRead of the rest
    add(std::vector<uint8_t>(12, 0));
    return p;
}

// "mod_syms.bin" as its format lays it out: a 52-byte header ("ZORVAYMS", version 1, nine record
// counts, the string data size), then per section its 28-byte record, its function records
// (offset, size) and its relocation records (offset, type, target, target section), then the
// replacement records (function index, section ROM address, function address, flags). No
// strings, dependencies, imports, exports, callbacks, events or hooks.
struct SymbolSection {
    uint32_t rom = 0, ram = 0x80000000u, size = 0x10, bss = 0;
    std::vector<std::array<uint32_t, 2>> functions;
    std::vector<std::array<uint32_t, 4>> relocs;
};
struct SymbolFile {
    std::vector<SymbolSection> sections;
    std::vector<std::array<uint32_t, 4>> replacements;
};

std::vector<uint8_t> symbol_file_bytes(const SymbolFile& file) {
    std::vector<uint8_t> out = {'Z', 'O', 'R', 'V', 'A', 'Y', 'M', 'S'};
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    word(1);
    word(uint32_t(file.sections.size()));
    for (int list = 0; list < 3; ++list) word(0);  // dependencies, imports, dependency events
    word(uint32_t(file.replacements.size()));
    for (int list = 0; list < 4; ++list) word(0);  // exports, callbacks, events, hooks
    word(0);                                       // string data size
    for (const SymbolSection& s : file.sections) {
        for (uint32_t v : {0u, s.rom, s.ram, s.size, s.bss, uint32_t(s.functions.size()), uint32_t(s.relocs.size())}) {
            word(v);
        }
        for (const auto& f : s.functions) {
            for (uint32_t v : f) word(v);
        }
        for (const auto& r : s.relocs) {
            for (uint32_t v : r) word(v);
        }
    }
    for (const auto& r : file.replacements) {
        for (uint32_t v : r) word(v);
    }
    return out;
}

constexpr uint32_t local_section_0 = 0x80000000u;  // a relocation's target: this mod's section 0

// What one mod file holds. The default is the working mod: one 0x10-byte section whose
// function replaces func_80000600 (offset 0x200 of the game section at ROM 0x1000) with
// v0 = a0 + 1000 (jr ra; addiu v0, a0, 1000), and a patch for the synthetic ROM.
struct ModFiles {
    std::string manifest_extra;
    std::vector<uint8_t> code = {0x03, 0xE0, 0x00, 0x08, 0x24, 0x82, 0x03, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0};
    SymbolFile symbols{{{0, 0x80000000u, 0x10, 0, {{0, 8}}, {}}}, {{0, 0x1000, 0x80000600u, 0}}};
    std::optional<std::vector<uint8_t>> patch;
    // When set, the zip's records of `declared_entry` declare this uncompressed size.
    uint32_t binary_declared_size = 0;
    std::string declared_entry = "mod_binary.bin";
};

// Writes the files into a staging folder and zips them as mods/racer.kvx with python's zipfile
// (deflated), rewriting the declared size of "mod_binary.bin" in its local and central records
// when asked.
void write_mod(const fs::path& mods, const ModFiles& m) {
    kravel_test::TempFolder staging("kravel_program_mod");
    const fs::path dir = staging.path();
    std::ofstream(dir / "mod.json") << R"({"game_id": "universal", "id": "racer", "display_name": "Racer Mod",
        "version": "1.0.0", "authors": ["t"], "minimum_kravel_version": "0.0.1")" << m.manifest_extra << "}";
    write_bytes(dir / "mod_syms.bin", symbol_file_bytes(m.symbols));
    write_bytes(dir / "mod_binary.bin", m.code);
    std::vector<std::string> names = {"mod.json", "mod_syms.bin", "mod_binary.bin"};
    if (m.patch) {
        write_bytes(dir / "patch.bps", *m.patch);
        names.push_back("patch.bps");
    }
    fs::create_directories(mods);
    const std::string script = R"(
import struct, sys, zipfile
out, folder, size, declared = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[5:]:
        z.write(folder + "/" + name, name)
if size:
    data = bytearray(open(out, "rb").read())
    info = zipfile.ZipFile(out).getinfo(declared)
    struct.pack_into("<I", data, info.header_offset + 22, size)
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + length] == declared.encode():
            struct.pack_into("<I", data, at + 24, size)
        at = data.find(b"PK\x01\x02", at + 4)
    open(out, "wb").write(data)
)";
    std::vector<std::string> argv = {"python3", "-c", script, (mods / "racer.kvx").string(), dir.string(),
                                     std::to_string(m.binary_declared_size), m.declared_entry};
    argv.insert(argv.end(), names.begin(), names.end());
    const auto zipped = kravel_test::run_process(argv);
    ASSERT_EQ(zipped.status, 0) << zipped.err;
}

// A native library built from C source, in the mods folder.
void build_library(const fs::path& path, const std::string& source) {
    kravel_test::TempFolder staging("kravel_program_lib");
    std::ofstream(staging.path() / "lib.c") << source;
    const auto built = kravel_test::run_process(
        {"cc", "-shared", "-fPIC", "-o", path.string(), (staging.path() / "lib.c").string()});
    ASSERT_EQ(built.status, 0) << built.err;
}

// What a window manager sends when the user closes a window.
void close_window(Window w) { send_window_close(display(), w); }

// The synthetic program's mods mode, on the desktop.
class ProgramWithMods : public ProgramWithWindow {};

TEST_F(ProgramWithMods, AZipModWithAPatchAndCodeIsLoadedAtGameStart) {
    ProgramRun program = synthetic_program("mods");
    const std::vector<uint8_t> rom = synthetic_rom();
    ModFiles mod;
    mod.patch = rom_patch(rom.size());
    write_mod(program.dir() / "userdata" / "mods", mod);
    Process& run = program.start();
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 30s)) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("Loading mod racer\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Initializing kravel heap at offset 0x01000410 with size 0x1EFFFBF0\n"), std::string::npos) << out;
    // The mod's function ran in place of the game's (which doubles a0), and the patched ROM is
    // what the cartridge window shows.
    EXPECT_NE(out.find("[TEST] mods func_80000600(5)=1005 rom=50544348\n"), std::string::npos) << out;
}

// Each broken mod stops the start: the message box holds "Error loading mods:", an empty line
// and the mod's line with its reason; once the user closes it the game stays unstarted and the
// program waits for the next start, until the user closes its window.
TEST_F(ProgramWithMods, AModThatCannotBeLoadedIsShownInAMessageBoxAndTheGameWaits) {
    const std::vector<uint8_t> rom = synthetic_rom();
    const std::string rom_size = std::to_string(rom.size());
    struct Case {
        const char* name;
        std::function<void(ModFiles&, const fs::path& mods)> make;
        std::string line;      // the mod's line of the message
        std::string printed;   // also on the console, when not empty
    };
    const std::vector<Case> cases = {
        {"missing dependency",
         [](ModFiles& m, const fs::path&) { m.manifest_extra = R"(, "dependencies": ["absent_mod"])"; },
         "Racer Mod: Missing dependency (absent_mod)", ""},
        {"patch for a ROM of another size",
         [&](ModFiles& m, const fs::path&) { m.patch = rom_patch(rom.size() + 1); },
         "Racer Mod: Invalid ROM patch (patch.bps: it is made for a ROM of " + std::to_string(rom.size() + 1) +
             " bytes, this ROM has " + rom_size + ")",
         ""},
        {"patch action beyond the ROM",
         [&](ModFiles& m, const fs::path&) {
             std::vector<uint8_t> p = {'B', 'P', 'S', '1'};
             for (const auto& n :
                  {bps_number(rom.size()), bps_number(rom.size()), bps_number(0), bps_number(rom.size() << 2)}) {
                 p.insert(p.end(), n.begin(), n.end());
             }
             p.insert(p.end(), 12, 0);
             m.patch = p;
         },
         "Racer Mod: Invalid ROM patch (patch.bps: action 0 (SourceRead) at patch offset 11 leaves its bounds)", ""},
        {"32-bit relocation outside its section",
         [](ModFiles& m, const fs::path&) { m.symbols.sections[0].relocs = {{0x20, 2, 0, local_section_0}}; },
         "Racer Mod: Failed to load mod code (Failed to parse mod symbol file:relocation 0 of section 0 at "
         "0x80000020 lies outside the section's 0x10 bytes from 0x80000000)",
         ""},
        {"section larger than its code file",
         [](ModFiles& m, const fs::path&) { m.symbols.sections[0].size = 0x40; },
         "Racer Mod: Failed to load mod code (Failed to parse mod symbol file:section 0 takes 0x40 bytes from "
         "offset 0x0 of mod_binary.bin, which has 0x10)",
         ""},
        {"zip entry declaring 4 GB",
         [](ModFiles& m, const fs::path&) { m.binary_declared_size = 0xFFFFFFFEu; },
         "Racer Mod: Failed to load mod code (Mod has a symbol file but no binary file:mod_binary.bin cannot be "
         "read: the entry is larger than 536870912 bytes)",
         ""},
        {"patch's zip entry declaring 4 GB",
         [&](ModFiles& m, const fs::path&) {
             m.patch = rom_patch(rom.size());
             m.binary_declared_size = 0xFFFFFFFEu;
             m.declared_entry = "patch.bps";
         },
         "Racer Mod: Invalid ROM patch (patch.bps: the entry is larger than 536870912 bytes)", ""},
        // jal 0x80000100 (relocated against this mod's section 0, offset 0x100: past its end);
        // nop; jr ra; nop.
        {"jal relocated outside the mod",
         [](ModFiles& m, const fs::path&) {
             m.code = {0x0C, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0x03, 0xE0, 0x00, 0x08, 0, 0, 0, 0};
             m.symbols.sections[0].functions = {{0, 0x10}};
             m.symbols.sections[0].relocs = {{0, 4, 0x100, local_section_0}};
         },
         "Racer Mod: Failed to load mod code (Failed to voziroile mod:func_80000000: No function found for jal "
         "target: 0x80000100)",
         "Error in voziroiling func_80000000, clearing output file\n"},
        {"missing native library",
         [](ModFiles& m, const fs::path&) { m.manifest_extra = R"(, "native_libraries": {"libaudit": ["audit_log"]})"; },
         "Racer Mod: Failed to load mod code (Failed to load mod library:libaudit.so)", ""},
        {"native library without the listed export",
         [](ModFiles& m, const fs::path& mods) {
             m.manifest_extra = R"(, "native_libraries": {"libaudit": ["audit_log"]})";
             fs::create_directories(mods);
             build_library(mods / "libaudit.so", "int kravel_api_version = 1;\nint audit_other(void) { return 0; }\n");
         },
         "Racer Mod: Failed to load mod code (Failed to find native export:libaudit:audit_log)",
         "Native library libaudit.so of mod racer\n"},
    };
    const std::string lead = "Error loading mods:\n\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun program = synthetic_program("mods");
        const fs::path mods = program.dir() / "userdata" / "mods";
        ModFiles mod;
        c.make(mod, mods);
        write_mod(mods, mod);
        Process& run = program.start();
        ASSERT_TRUE(run.wait_for_text(lead, 30s)) << run.output();
        const std::optional<MessageBox> box = wait_for_message_box(run.pid, 20s);
        ASSERT_TRUE(box) << run.output();
        const std::string expected = lead + c.line + "\n";
        EXPECT_EQ(message_box_text(*box, run.pid, run.output(), lead), expected) << run.output();
        EXPECT_NE(run.output().find(expected), std::string::npos) << run.output();
        if (!c.printed.empty()) {
            EXPECT_NE(run.output().find(c.printed), std::string::npos) << run.output();
        }
        EXPECT_EQ(run.output().find("Skipping non-mod libaudit.so"), std::string::npos) << run.output();

        close_window(box->window);
        for (int i = 0; i < 200 && find_message_box(run.pid); ++i) std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(find_message_box(run.pid)) << "the box did not close";
        // Back to waiting for a start: the game did not start, the load was not retried, and a
        // quit ends the waiting Game Start Thread at once. (Right after start-up on a loaded
        // machine the renderer's teardown may outlast the 2 s quit watchdog: status 4, naming
        // the event threads.)
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(run.output().find("[TEST] entry on"), std::string::npos) << run.output();
        EXPECT_EQ(count_of(run.output(), lead), 1u) << run.output();
        Display* d = display();
        const Window main_window = find_window(d, DefaultRootWindow(d), "BRANDOVIL - Ostrevan", run.pid);
        ASSERT_NE(main_window, 0u) << run.output();
        close_window(main_window);
        const int status = run.wait(10s);
        const std::string out = run.output();
        EXPECT_EQ(out.find("it was waiting for the Game Start Thread"), std::string::npos) << out;
        EXPECT_TRUE(status == 0 || (status == 4 && out.find("it was waiting for the event threads") != std::string::npos))
            << "status " << status << "\n" << out;
    }
}

} // namespace
