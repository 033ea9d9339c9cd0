// The program with a mods folder as a user has it: a zip mod with a ROM patch and code that
// replaces a game function is loaded at game start; a mod whose dependency is missing stops
// the start with the message that names it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "N64Kravel/mod_symbols.h"
#include "kravel_test/process.h"
#include "process_harness.h"

using namespace program_test;

namespace {

std::vector<uint8_t> number(uint64_t n) {
    std::vector<uint8_t> out;
    for (;;) {
        const uint8_t x = n & 0x7F;
        n >>= 7;
        if (n == 0) {
            out.push_back(0x80 | x);
            return out;
        }
        out.push_back(x);
        n--;
    }
}

// A patch that writes "PTCH" at ROM offset 0x101000 of the synthetic ROM.
std::vector<uint8_t> rom_patch(size_t rom_size) {
    std::vector<uint8_t> p = {'B', 'P', 'S', '1'};
    auto add = [&](const std::vector<uint8_t>& b) { p.insert(p.end(), b.begin(), b.end()); };
    add(number(rom_size));
    add(number(rom_size));
    add(number(0));
    add(number((0x101000 - 1) << 2));          // SourceRead
    add(number(((4 - 1) << 2) | 1));           // TargetRead
    add({'P', 'T', 'C', 'H'});
    add(number((rom_size - 0x101004 - 1) << 2));  // SourceRead of the rest
    add(std::vector<uint8_t>(12, 0));
    return p;
}

// A code mod of one 0x10-byte section whose function replaces func_80000600 (offset 0x200 of
// the game section at ROM 0x1000): v0 = a0 + 1000.
void write_mod(const fs::path& mods, const std::string& extra, size_t rom_size) {
    kravel_test::TempFolder staging("kravel_program_mod");
    const fs::path dir = staging.path();
    std::ofstream(dir / "mod.json") << R"({"game_id": "universal", "id": "racer", "display_name": "Racer Mod",
        "version": "1.0.0", "authors": ["t"], "minimum_kravel_version": "0.0.1")" << extra << "}";
    const std::vector<uint8_t> code = {0x03, 0xE0, 0x00, 0x08, 0x24, 0x82, 0x03, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0};
    N64Kravel::CodeContext context;
    auto& section = context.sections.emplace_back();
    section.ram_addr = 0x80000000u;
    section.size = 0x10;
    section.relocatable = true;
    context.section_functions.resize(1);
    auto& f = context.functions.emplace_back();
    f.vram = 0x80000000u;
    f.name = "racer_replacement";
    f.words.resize(2);
    context.section_functions[0].push_back(0);
    context.replacements.push_back({0, 0x1000, 0x80000600u, 0});
    write_bytes(dir / "mod_syms.bin", N64Kravel::write_mod_symbols_v1(context));
    write_bytes(dir / "mod_binary.bin", code);
    write_bytes(dir / "patch.bps", rom_patch(rom_size));
    fs::create_directories(mods);
    const auto zipped = kravel_test::run_process(
        {"sh", "-c", "cd '" + dir.string() + "' && zip -q '" + (mods / "racer.kvx").string() +
                         "' mod.json mod_syms.bin mod_binary.bin patch.bps"});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
}

class ProgramWithMods : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    }
    std::map<std::string, std::string> env() { return {{"SDL_VIDEODRIVER", "x11"}, {"SYNTHETIC_MODE", "mods"}}; }
};

TEST_F(ProgramWithMods, AZipModWithAPatchAndCodeIsLoadedAtGameStart) {
    Install install(OSTREVAN_SYNTHETIC);
    const std::vector<uint8_t> rom = synthetic_rom();
    write_bytes(install.dir / "base.z64", rom);
    write_mod(install.dir / "userdata" / "mods", "", rom.size());
    Process run = launch(install, {}, env());
    ASSERT_TRUE(run.wait_for_text("[TEST] entry done", 30s)) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("Loading mod racer\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Initializing kravel heap at offset 0x01000410 with size 0x1EFFFBF0\n"), std::string::npos) << out;
    // The mod's function ran in place of the game's (which doubles a0), and the patched ROM is
    // what the cartridge window shows.
    EXPECT_NE(out.find("[TEST] mods func_80000600(5)=1005 rom=50544348\n"), std::string::npos) << out;
}

TEST_F(ProgramWithMods, AMissingDependencyIsReportedAndTheGameDoesNotStart) {
    Install install(OSTREVAN_SYNTHETIC);
    const std::vector<uint8_t> rom = synthetic_rom();
    write_bytes(install.dir / "base.z64", rom);
    write_mod(install.dir / "userdata" / "mods", R"(, "dependencies": ["absent_mod"])", rom.size());
    Process run = launch(install, {}, env());
    ASSERT_TRUE(run.wait_for_text("Error loading mods:", 30s)) << run.output();
    ASSERT_TRUE(run.wait_for_text("Racer Mod: Missing dependency (absent_mod)\n", 5s)) << run.output();
    EXPECT_NE(run.output().find("Error loading mods:\n\nRacer Mod: Missing dependency (absent_mod)\n"),
              std::string::npos)
        << run.output();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(run.output().find("[TEST] entry on"), std::string::npos) << run.output();
}

} // namespace
