// Loading and linking the enabled mods on a fake game: host functions declared like generated
// code in a registered section, the MIPS code of the hooked one in a synthetic ROM, and folder
// mods whose code is assembled, written as a symbol file and translated at load time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>

#include "N64Kravel/mod_symbols.h"
#include "kravel/heap.h"
#include "kravel/mods/hooks.h"
#include "kravel/mods/mod_api.h"
#include "kravel/mods/mods.h"
#include "kravel/overlays.h"
#include "kravel/rom_contents.h"
#include "kravel_test/hooks.h"
#include "kravel_test/mips_asm.h"
#include "kravel_test/process.h"
#include "kravel_test/rdram.h"
#include "kravel_test/temp_folder.h"

// The fake game's functions: each owns well over the 16 bytes an entry patch needs.
#define FAKE_GAME_FUNC(name) extern "C" KRAVEL_NOIPA __attribute__((used, aligned(16))) void name(uint8_t*, kravel_context* ctx)
FAKE_GAME_FUNC(game_replaced) {
    ctx->r2 = ctx->r4 * 3 + 7;
    ctx->r3 = ctx->r5 ^ 0x123456789ull;
    ctx->r6 = ctx->r7 + 99;
}
FAKE_GAME_FUNC(game_hooked) {
    ctx->r2 = ctx->r4 + 5;  // what its MIPS code in the ROM does too
    ctx->r3 = ctx->r5 ^ 0x987654321ull;
    ctx->r6 = ctx->r7 + 98;
}
FAKE_GAME_FUNC(game_other) {
    ctx->r2 = ctx->r4 * 5 + 1;
    ctx->r3 = ctx->r5 ^ 0x55555555555ull;
    ctx->r6 = ctx->r7 + 97;
}

namespace {

using namespace kravel::mods;
namespace fs = std::filesystem;

constexpr uint32_t game_rom = 0x1000, game_ram = 0x80000400;
constexpr uint32_t replaced_vram = game_ram + 0x20, hooked_vram = game_ram + 0x40, other_vram = game_ram + 0x60;

std::vector<std::pair<uint64_t, uint64_t>> log_entries;
void test_log(uint8_t*, kravel_context* ctx) { log_entries.emplace_back(ctx->r4, ctx->r5); }

// A mod's code: assembled, with a relocation for every label "call_<import>_<n>" (the jal
// after it calls that import) and "raise_<event>" (the jal raises that event of the mod).
struct ModCode {
    std::string source;
    std::vector<std::pair<std::string, std::string>> imports;  // dependency, name
    std::vector<std::string> events;
    std::vector<std::tuple<std::string, std::string, std::string>> callbacks;  // function, dependency, event
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> hooks;           // function, vram, flags
    std::vector<std::pair<std::string, uint32_t>> replacements;               // function, vram
    std::vector<std::string> exports;
};

size_t dependency(N64Kravel::CodeContext& c, const std::string& name) {
    c.add_dependency(name);
    return c.dependency_index_by_name.at(name);
}

// The symbol file and code image of the mod.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> build(const ModCode& code) {
    const kravel_test::Assembled a = kravel_test::assemble_mips(code.source);
    EXPECT_TRUE(a.ok) << a.errors;
    N64Kravel::CodeContext c;
    auto& section = c.sections.emplace_back();
    section.ram_addr = 0x80000000u;
    section.size = uint32_t(a.bytes.size());
    section.relocatable = true;
    c.section_functions.resize(1);
    std::vector<std::pair<uint32_t, std::string>> starts;
    for (const auto& [name, offset] : a.symbols) {
        if (name.rfind("fn_", 0) == 0) starts.emplace_back(offset, name);
    }
    std::sort(starts.begin(), starts.end());
    std::map<std::string, size_t> function_index;
    const std::vector<uint32_t> words = a.image_words();
    for (size_t i = 0; i < starts.size(); i++) {
        const uint32_t end = i + 1 < starts.size() ? starts[i + 1].first : uint32_t(a.bytes.size());
        auto& f = c.functions.emplace_back();
        f.name = starts[i].second;
        f.vram = 0x80000000u + starts[i].first;
        f.rom = starts[i].first;
        f.words.assign(words.begin() + starts[i].first / 4, words.begin() + end / 4);
        c.functions_by_vram[f.vram].push_back(i);
        c.section_functions[0].push_back(i);
        function_index[f.name] = i;
    }
    for (const auto& [dep, name] : code.imports) c.add_import(name, dependency(c, dep));
    for (const std::string& e : code.events) c.add_event(e);
    for (const auto& [label, offset] : a.symbols) {
        N64Kravel::Reloc r;
        r.address = 0x80000000u + offset;
        r.type = N64Kravel::RelocType::R_MIPS_26;
        r.reference_symbol = true;
        if (label.rfind("call_", 0) == 0) {
            const std::string name = label.substr(5, label.rfind('_') - 5);
            r.target_section = N64Kravel::import_section_index;
            for (size_t i = 0; i < code.imports.size(); i++) {
                if (code.imports[i].second == name) r.symbol_index = uint32_t(i);
            }
        } else if (label.rfind("raise_", 0) == 0) {
            r.target_section = N64Kravel::event_section_index;
            r.symbol_index = 0;
        } else {
            continue;
        }
        section.relocs.push_back(r);
    }
    std::sort(section.relocs.begin(), section.relocs.end(), [](auto& x, auto& y) { return x.address < y.address; });
    for (const auto& [function, dep, event] : code.callbacks) {
        size_t index = 0;
        c.add_dependency_event(event, dependency(c, dep), index);
        c.add_callback(index, function_index.at(function));
    }
    for (const auto& [function, vram, flags] : code.hooks) {
        c.hooks.push_back({uint32_t(function_index.at(function)), game_rom, vram, flags});
    }
    for (const auto& [function, vram] : code.replacements) {
        c.replacements.push_back({uint32_t(function_index.at(function)), game_rom, vram, 0});
    }
    for (const std::string& e : code.exports) c.exported_functions.push_back(function_index.at(e));
    return {N64Kravel::write_mod_symbols_v1(c), a.bytes};
}

void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string manifest(const std::string& id, const std::string& extra = "", const std::string& version = "1.0.0") {
    return R"({"game_id": "universal", "id": ")" + id + R"(", "display_name": "Mod )" + id + R"(", "version": ")" +
           version + R"(", "authors": ["t"], "minimum_kravel_version": "0.0.1")" + extra + "}";
}

// A callback that logs (a0, mark) through the test's export and then clobbers a0 and v0.
std::string logging_callback(const std::string& name, int mark) {
    return name + ":\n addiu $29,$29,-24\n sw $31,16($29)\n addiu $5,$0," + std::to_string(mark) + "\ncall_test_log_" +
           std::to_string(mark) + ":\n jal 0\n nop\n addiu $4,$0,999\n addiu $2,$0,999\n lw $31,16($29)\n jr $31\n addiu $29,$29,24\n";
}

class ModLoading : public testing::Test {
protected:
    void SetUp() override {
        kravel::set_project_version(kravel::Version(1, 0, 0));
        kravel::overlays::reset_for_tests();
        kravel::overlays::register_overlays({sections, 1, 1}, {overlay_table, 1});
        kravel::overlays::init_overlays();
        kravel::overlays::install_function_lookup();
        kravel::overlays::register_base_export("test_log", test_log);
        kravel::overlays::register_base_export("kravel_alloc", kravel_alloc);
        kravel::register_mod_api_exports();
        register_hook_exports();
        // The hooked function's MIPS code: addiu $2,$4,5; jr $31; nop.
        std::vector<uint8_t> rom(0x2000, 0);
        const uint32_t words[3] = {0x24820005, 0x03E00008, 0x00000000};
        for (int i = 0; i < 3; i++) {
            for (int b = 0; b < 4; b++) rom[game_rom + 0x40 + 4 * i + b] = uint8_t(words[i] >> (24 - 8 * b));
        }
        kravel::set_rom_contents(std::move(rom));
        std::lock_guard lock(mod_lock());
        ModRegistry& r = get_mod_registry();
        r.add_supported_game("universal");
        r.set_mod_config_folder(folder.path() / "mod_config");
        fs::create_directories(folder.path() / "mod_config");
        fs::create_directories(mods());
        log_entries.clear();
    }
    void TearDown() override {
        {
            std::lock_guard lock(mod_lock());
            get_mod_registry().undo_mod_loading();
        }
        clear_mods();
        kravel::overlays::reset_for_tests();
    }
    fs::path mods() const { return folder.path() / "mods"; }

    void add_mod(const std::string& id, const std::string& extra, const ModCode* code = nullptr,
                 const std::string& version = "1.0.0") {
        const fs::path dir = mods() / id;
        fs::create_directories(dir);
        write(dir / "mod.json", manifest(id, extra, version));
        if (code) {
            auto [symbols, binary] = build(*code);
            ASSERT_FALSE(symbols.empty());
            write(dir / "mod_syms.bin", symbols);
            write(dir / "mod_binary.bin", binary);
        }
    }

    // Scans, enables every mod and loads them for `game`.
    std::vector<ModLoadFailure> load(kravel::GameEntry game = {}, const std::string& mode = "",
                                     std::uint32_t* used = nullptr) {
        if (game.mod_game_id.empty()) game.mod_game_id = "universal";
        std::lock_guard lock(mod_lock());
        ModRegistry& r = get_mod_registry();
        for (const ModOpenFailure& f : r.scan_mods_directory(mods())) {
            ADD_FAILURE() << f.mod_path << ": " << describe_mod_open_error(f.error) << " " << f.error_param;
        }
        r.apply_mods_json();
        for (const ModEntry& m : r.opened_mods) r.enable_mod(m.manifest.mod_id, true, false);
        std::uint32_t bytes = 0;
        auto failures = r.load_enabled_mods(game, mode, rdram, 0x81000000u, bytes);
        if (used) *used = bytes;
        return failures;
    }

    static uint64_t call(kravel_func f, uint8_t* rdram, uint64_t a0 = 0) {
        kravel_context ctx;
        kravel::init_context(ctx);
        ctx.r4 = a0;
        ctx.r29 = kravel::sext32(0x80700000u);
        f(rdram, &ctx);
        return ctx.r2;
    }

    kravel::overlays::FunctionEntry functions[3] = {
        {game_replaced, 0x20, 0x10}, {game_hooked, 0x40, 12}, {game_other, 0x60, 0x10}};
    kravel::overlays::CodeSectionEntry sections[1] = {{game_rom, game_ram, 0x100, functions, 3, nullptr, 0, 0}};
    int32_t overlay_table[1] = {0};
    kravel_test::TempFolder folder{"kravel_mod_loading"};
    kravel_test::Rdram rdram{0x20000000};
};

const char* const mod_a_source = R"(
fn_a_replace:
    addiu $29,$29,-24
    sw $31,16($29)
    addiu $4,$0,16
call_kravel_alloc_0:
    jal 0
    nop
    lui $8,0x8010
    sw $2,0x100($8)
    lui $4,0x8010
call_kravel_get_config_u32_0:
    jal 0
    nop
    lui $8,0x8010
    sw $2,0x104($8)
call_fn_b_func_0:
    jal 0
    nop
    lui $8,0x8010
    sw $2,0x108($8)
    addiu $4,$0,33
raise_a_event:
    jal 0
    nop
    addiu $2,$0,1000
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
fn_a_return:
    addiu $29,$29,-24
    sw $31,16($29)
call_kravelhook_get_return_s32_0:
    jal 0
    nop
    or $4,$2,$0
    addiu $5,$0,12
call_test_log_r:
    jal 0
    nop
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
)";

TEST_F(ModLoading, ModsReplaceHookImportAndHandleEventsInModOrder) {
    ModCode a;
    a.source = std::string(mod_a_source) + logging_callback("fn_a_entry", 11) + logging_callback("fn_a_event", 13);
    a.imports = {{"*", "kravel_alloc"}, {"*", "kravel_get_config_u32"}, {"modb", "fn_b_func"}, {"*", "test_log"},
                 {"*", "kravelhook_get_return_s32"}};
    a.events = {"a_event"};
    a.callbacks = {{"fn_a_event", ".", "a_event"}};
    a.hooks = {{"fn_a_entry", hooked_vram, 0}, {"fn_a_return", hooked_vram, 1}};
    a.replacements = {{"fn_a_replace", replaced_vram}};
    add_mod("moda", R"(, "dependencies": ["modb:1.0.0"], "config_schema": {"options": [{"id": "speed", "name": "S",
        "type": "Number", "min": -10, "max": 10, "step": 0.25, "precision": 2, "percent": false, "default": 2.75}]})", &a);
    ModCode b;
    b.source = "fn_b_func:\n jr $31\n addiu $2,$0,77\n" + logging_callback("fn_b_entry", 21) +
               logging_callback("fn_b_return", 22) + logging_callback("fn_b_event", 23);
    b.imports = {{"*", "test_log"}};
    b.callbacks = {{"fn_b_event", "moda", "a_event"}};
    b.hooks = {{"fn_b_entry", hooked_vram, 0}, {"fn_b_return", hooked_vram, 1}};
    b.exports = {"fn_b_func"};
    add_mod("modb", R"(, "optional_dependencies": ["moda"])", &b);
    const auto original = save_function_entry(reinterpret_cast<void*>(game_replaced));
    const auto original_hooked = save_function_entry(reinterpret_cast<void*>(game_hooked));

    std::uint32_t used = 0;
    const auto failures = load({}, "", &used);
    for (const ModLoadFailure& f : failures) ADD_FAILURE() << f.mod_id << ": " << f.error_param;
    ASSERT_TRUE(failures.empty());
    kravel::init_heap(rdram, 0x81000000u + used);
    const char speed[] = "speed";
    for (uint32_t i = 0; i < sizeof(speed); i++) kravel::mem_b(rdram, 0x80100000u + i) = uint8_t(speed[i]);

    // The replaced function runs mod A's code: the heap, a mod-context export through its stub,
    // mod B's export, and A's event handled by A, then B, each from A's registers.
    kravel_func volatile replaced = game_replaced;
    EXPECT_EQ(call(replaced, rdram), 1000u);
    const uint32_t block = rdram.w(0x80100100);
    EXPECT_GE(block, 0x81000000u + used);
    EXPECT_LT(block, 0xA0000000u);
    EXPECT_EQ(rdram.w(0x80100104), 2u);   // 2.75 as an integer
    EXPECT_EQ(rdram.w(0x80100108), 77u);
    EXPECT_EQ(log_entries, (std::vector<std::pair<uint64_t, uint64_t>>{{33, 13}, {33, 23}}));

    // The hooked function, translated again: entry hooks A, B, the body, return hooks B, A;
    // a callback's a0 and v0 do not reach the next one or the function.
    log_entries.clear();
    kravel_func volatile hooked = game_hooked;
    EXPECT_EQ(call(hooked, rdram, 7), 12u);
    EXPECT_EQ(log_entries, (std::vector<std::pair<uint64_t, uint64_t>>{{7, 11}, {7, 21}, {7, 22}, {12, 12}}));
    // Calls by address reach the mods' functions too.
    EXPECT_EQ(call(get_function(0x81000000u), rdram), 1000u);

    // Undoing the load puts every patched entry back.
    {
        std::lock_guard lock(mod_lock());
        get_mod_registry().undo_mod_loading();
    }
    EXPECT_EQ(save_function_entry(reinterpret_cast<void*>(game_replaced)), original);
    EXPECT_EQ(save_function_entry(reinterpret_cast<void*>(game_hooked)), original_hooked);
    EXPECT_EQ(call(replaced, rdram, 2), 13u);
    EXPECT_EQ(call(hooked, rdram, 2), 7u);
}

TEST_F(ModLoading, AConflictingReplacementFailsAndEveryEntryIsRestored) {
    ModCode a;
    a.source = "fn_a:\n jr $31\n addiu $2,$0,1\nfn_a2:\n jr $31\n addiu $2,$0,2\n";
    a.replacements = {{"fn_a", replaced_vram}, {"fn_a2", other_vram}};
    add_mod("moda", "", &a);
    ModCode b;
    b.source = "fn_b:\n jr $31\n addiu $2,$0,3\n" + logging_callback("fn_b_hook", 1);
    b.imports = {{"*", "test_log"}};
    b.hooks = {{"fn_b_hook", hooked_vram, 0}};
    b.replacements = {{"fn_b", replaced_vram}};
    add_mod("modb", "", &b);
    std::vector<FunctionEntryBytes> before;
    for (kravel_func f : {game_replaced, game_hooked, game_other}) before.push_back(save_function_entry(reinterpret_cast<void*>(f)));

    const auto failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mod_id, "modb");
    EXPECT_EQ(failures[0].error, ModLoadError::ModCodeLoadFailed);
    EXPECT_EQ(failures[0].error_param, describe_code_mod_load_error(CodeModLoadError::ConflictsWithOtherMod) + ":moda");
    std::vector<FunctionEntryBytes> after;
    for (kravel_func f : {game_replaced, game_hooked, game_other}) after.push_back(save_function_entry(reinterpret_cast<void*>(f)));
    EXPECT_EQ(after, before);
    std::lock_guard lock(mod_lock());
    EXPECT_EQ(get_mod_registry().loaded_game_index, -1);
}

TEST_F(ModLoading, ACallIntoAnOptionalDependencyThatIsNotLoadedEndsTheProgram) {
    ModCode a;
    a.source = "fn_a:\n addiu $29,$29,-24\n sw $31,16($29)\ncall_missing_fn_0:\n jal 0\n nop\n lw $31,16($29)\n jr $31\n addiu $29,$29,24\n";
    a.imports = {{"absent", "missing_fn"}};
    a.exports = {"fn_a"};
    add_mod("moda", R"(, "optional_dependencies": ["absent"])", &a);
    ASSERT_TRUE(load().empty());
    EXPECT_EXIT(call(get_function(0x81000000u), rdram), testing::ExitedWithCode(1),
                "Fatal error in mod \"Mod moda\": Called function \"missing_fn\" in unmet optional dependency \"absent\"\\.");
}

TEST_F(ModLoading, SectionsArePlacedOnSixteenBytesWithAGapAndBoundsAreChecked) {
    // One word past the code, so sections of 0x10 and 0x11 bytes can be carved from the image.
    struct Case {
        uint32_t size;
        uint32_t expected;
    };
    for (const Case c : {Case{0x10, 0x410}, Case{0x11, 0x420}}) {
        SCOPED_TRACE(c.size);
        clear_mods();
        fs::remove_all(mods());
        fs::create_directories(mods() / "m");
        write(mods() / "m" / "mod.json", manifest("m"));
        N64Kravel::CodeContext context;
        auto& section = context.sections.emplace_back();
        section.ram_addr = 0x80000000u;
        section.size = c.size;
        section.relocatable = true;
        context.section_functions.resize(1);
        auto& f = context.functions.emplace_back();
        f.vram = 0x80000000u;
        f.name = "f";
        f.words = {0x0800E003u, 0};  // jr $31; nop as the image holds them
        context.section_functions[0].push_back(0);
        write(mods() / "m" / "mod_syms.bin", N64Kravel::write_mod_symbols_v1(context));
        std::vector<uint8_t> image(0x14, 0);
        image[0] = 0x03; image[1] = 0xE0; image[2] = 0x00; image[3] = 0x08;
        write(mods() / "m" / "mod_binary.bin", image);
        std::uint32_t used = 0;
        ASSERT_TRUE(load({}, "", &used).empty());
        EXPECT_EQ(used, c.expected);
        std::lock_guard lock(mod_lock());
        get_mod_registry().undo_mod_loading();
    }
}

TEST_F(ModLoading, ChoosingCheckingAndRefusingMods) {
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, std::string, std::string>> mods;  // id, manifest extra, version
        std::string game_id;
        std::string mode;
        std::vector<std::tuple<std::string, ModLoadError, std::string>> failures;
    };
    const std::vector<Case> cases = {
        {"unsupported game", {{"m", "", "1.0.0"}}, "another.game", "", {{"another.game", ModLoadError::InvalidGame, ""}}},
        {"custom game mode not started", {{"m", R"(, "custom_gamemode": true, "dependencies": ["x"])", "1.0.0"}}, "", "", {}},
        {"custom game mode started", {{"m", R"(, "custom_gamemode": true, "dependencies": ["x"])", "1.0.0"}}, "", "m",
         {{"m", ModLoadError::MissingDependency, "x"}}},
        {"newer minor accepted", {{"a", R"(, "dependencies": ["b:1.2.0"])", "1.0.0"}, {"b", "", "1.10.0"}}, "", "", {}},
        {"older patch refused", {{"a", R"(, "dependencies": ["b:1.2.0"])", "1.0.0"}, {"b", "", "1.1.9"}}, "", "",
         {{"a", ModLoadError::WrongDependencyVersion, "requires mod \"b\" 1.2.0, got 1.1.9"}}},
        {"missing optional dependency", {{"a", R"(, "optional_dependencies": ["gone"])", "1.0.0"}}, "", "", {}},
        {"missing dependencies all reported",
         {{"a", R"(, "dependencies": ["gone"])", "1.0.0"}, {"b", R"(, "dependencies": ["x", "y"])", "1.0.0"}}, "", "",
         {{"a", ModLoadError::MissingDependency, "gone"}, {"b", ModLoadError::MissingDependency, "x"},
          {"b", ModLoadError::MissingDependency, "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_mods();
        fs::remove_all(mods());
        fs::create_directories(mods());
        for (const auto& [id, extra, version] : c.mods) add_mod(id, extra, nullptr, version);
        kravel::GameEntry game;
        game.mod_game_id = c.game_id;
        const auto failures = load(game, c.mode);
        std::vector<std::tuple<std::string, ModLoadError, std::string>> got;
        for (const ModLoadFailure& f : failures) got.emplace_back(f.mod_id, f.error, f.error_param);
        EXPECT_EQ(got, c.failures);
        std::lock_guard lock(mod_lock());
        get_mod_registry().undo_mod_loading();
    }
}

TEST_F(ModLoading, PatchesHooksAndOfflineLibrariesByTheRules) {
    // Two patch mods: the second conflicts, nothing is patched.
    add_mod("pa", "");
    add_mod("pb", "");
    const std::vector<uint8_t> patch = {'B', 'P', 'S', '1', 0x80 | 0x00, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    write(mods() / "pa" / "patch.bps", patch);
    write(mods() / "pb" / "patch.bps", patch);
    const kravel::RomView rom_before = kravel::get_rom();
    auto failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].mod_id, "pb");
    EXPECT_EQ(failures[0].error, ModLoadError::RomPatchConflict);
    EXPECT_EQ(failures[0].error_param, "conflicts with Mod pa");
    EXPECT_EQ(kravel::get_rom().data, rom_before.data);
    // One patch made for another ROM size.
    clear_mods();
    fs::remove_all(mods() / "pb");
    failures = load();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].error, ModLoadError::InvalidRomPatch);
    EXPECT_EQ(failures[0].error_param,
              "patch.bps: it is made for a ROM of 0 bytes, this ROM has " + std::to_string(rom_before.size));
    // A patch that stands there but cannot be read is named with the reason, without a wait.
    const std::pair<std::function<void(const fs::path&)>, std::string> unreadable[] = {
        {[](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "patch.bps: it is a FIFO, not a file"},
        {[](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "patch.bps: it is a link that leads outside the mod's folder"},
    };
    for (const auto& [make, reason] : unreadable) {
        SCOPED_TRACE(reason);
        clear_mods();
        fs::remove(mods() / "pa" / "patch.bps");
        make(mods() / "pa" / "patch.bps");
        failures = load();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].error, ModLoadError::InvalidRomPatch);
        EXPECT_EQ(failures[0].error_param, reason);
        EXPECT_EQ(kravel::get_rom().data, rom_before.data);
    }

    // Hooks while the game gives no image to read hooked functions from.
    clear_mods();
    fs::remove_all(mods());
    ModCode hooking;
    hooking.source = logging_callback("fn_h", 1);
    hooking.imports = {{"*", "test_log"}};
    hooking.hooks = {{"fn_h", hooked_vram, 0}};
    add_mod("h", "", &hooking);
    kravel::GameEntry no_image;
    no_image.has_rom_transform = true;
    failures = load(no_image);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].error_param, describe_code_mod_load_error(CodeModLoadError::HooksUnavailable));

    // A mod file named *.offline.kvx runs the library beside it; another case is translated.
    for (const char* name : {"x.offline.kvx", "x.OFFLINE.kvx"}) {
        SCOPED_TRACE(name);
        clear_mods();
        fs::remove_all(mods());
        fs::create_directories(mods());
        ModCode plain;
        plain.source = "fn_p:\n jr $31\n addiu $2,$0,4\n";
        auto [symbols, binary] = build(plain);
        kravel_test::TempFolder staging("kravel_offline_mod");
        write(staging.path() / "mod.json", manifest("x"));
        write(staging.path() / "mod_syms.bin", symbols);
        write(staging.path() / "mod_binary.bin", binary);
        const auto zipped = kravel_test::run_process({"sh", "-c", "cd '" + staging.path().string() + "' && zip -q '" +
                                                                      (mods() / name).string() + "' mod.json mod_syms.bin mod_binary.bin"});
        ASSERT_EQ(zipped.status, 0) << zipped.err;
        failures = load();
        if (std::string(name) == "x.offline.kvx") {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].error_param, describe_code_mod_load_error(CodeModLoadError::OfflineLibraryLoadFailed) +
                                                   ":" + (mods() / "x.offline.so").string());
        } else {
            EXPECT_TRUE(failures.empty());
        }
        std::lock_guard lock(mod_lock());
        get_mod_registry().undo_mod_loading();
    }
}

TEST_F(ModLoading, SectionsAndRelocationsOutsideTheirBoundsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(N64Kravel::CodeContext&)> change;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"bytes beyond the code image", [](N64Kravel::CodeContext& c) { c.sections[0].size = 0x100; },
         "section 0 takes 0x100 bytes from offset 0x0 of mod_binary.bin, which has 0x10"},
        {"fixed outside the shared memory",
         [](N64Kravel::CodeContext& c) {
             c.sections[0].fixed_address = true;
             c.sections[0].globally_loaded = true;
             c.sections[0].ram_addr = 0x9FFFFFF8u;
             c.functions[0].vram = 0x9FFFFFF8u;
         },
         "section 0 of 0x10 bytes at 0x9FFFFFF8 lies outside the memory mods share (0x80000000 to 0xA0000000)"},
        {"placed beyond the shared memory", [](N64Kravel::CodeContext& c) { c.sections[0].bss_size = 0x20000000u; },
         "section 0 of 0x20000010 bytes at 0x81000000 lies outside the memory mods share (0x80000000 to 0xA0000000)"},
        {"word relocation outside its section",
         [](N64Kravel::CodeContext& c) {
             c.sections[0].relocs.push_back({0x80000010u, 0, 0, 0, N64Kravel::RelocType::R_MIPS_32, false});
         },
         "relocation 0 of section 0 at 0x80000010 lies outside the section's 0x10 bytes from 0x80000000"},
        {"word relocation off a word",
         [](N64Kravel::CodeContext& c) {
             c.sections[0].relocs.push_back({0x80000006u, 0, 0, 0, N64Kravel::RelocType::R_MIPS_32, false});
         },
         "relocation 0 of section 0 at 0x80000006 does not patch a whole word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_mods();
        fs::remove_all(mods());
        fs::create_directories(mods() / "m");
        write(mods() / "m" / "mod.json", manifest("m"));
        N64Kravel::CodeContext context;
        auto& section = context.sections.emplace_back();
        section.ram_addr = 0x80000000u;
        section.size = 0x10;
        section.relocatable = true;
        context.section_functions.resize(1);
        auto& f = context.functions.emplace_back();
        f.vram = 0x80000000u;
        f.name = "f";
        f.words = {0x0800E003u, 0};
        context.section_functions[0].push_back(0);
        c.change(context);
        write(mods() / "m" / "mod_syms.bin", N64Kravel::write_mod_symbols_v1(context));
        write(mods() / "m" / "mod_binary.bin", std::vector<uint8_t>(0x10, 0));
        const auto failures = load();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].error, ModLoadError::ModCodeLoadFailed);
        EXPECT_EQ(failures[0].error_param,
                  describe_code_mod_load_error(CodeModLoadError::SymbolFileParseFailed) + ":" + c.reason);
        std::lock_guard lock(mod_lock());
        get_mod_registry().undo_mod_loading();
    }
}

} // namespace
