/*
 * Checks the overlay registry: which host function answers for a game address as sections are
 * registered, loaded, moved and unloaded, and what happens on a miss. The registry is global
 * state, so the fixture resets it around each test, registers a small table of three sections and
 * then initializes it. Tests load sections by ROM range or overlay id and look functions up by
 * address; calling a found function leaves a number that tells which one it was. Further tests
 * cover patches, name registries and the RAM dump written to the current directory. Fatal paths
 * run in a child process, so their effects on memory do not reach the parent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "kravel/address_space.h"
#include "kravel/fnv1a.h"
#include "kravel/overlays.h"
#include "test_rdram.h"
#include "kravel_test/hooks.h"

namespace fs = std::filesystem;
using namespace kravel::overlays;

namespace {

// Distinct host functions; each leaves its own mark in v0.
template <int N>
void mark(uint8_t*, kravel_context* ctx) {
    ctx->r2 = N;
}

// Runs f on a fresh context and returns the number it left in r2. The null first argument is fine
// only because mark ignores it; a function that touches memory can't be tested this way.
int call_mark(kravel_func f) {
    kravel_context ctx;
    kravel::init_context(ctx);
    f(nullptr, &ctx);
    return int(ctx.r2);
}

// A game-like table: the main section from ROM, an overlay linked in KSEG0 and a
// KUSEG-linked overlay; registered out of ROM order so that init_overlays sorts it.
struct Tables {
    FunctionEntry main_funcs[3] = {{mark<1>, 0x0, 0x40}, {mark<2>, 0x40, 0}, {mark<3>, 0x100, 0x20}};
    FunctionEntry ovl_funcs[2] = {{mark<10>, 0x0, 0x10}, {mark<11>, 0x10, 0x10}};
    FunctionEntry kuseg_funcs[1] = {{mark<20>, 0x0, 0x10}};
    RelocEntry ovl_relocs[1] = {{0x4, 0x0, 0, 4}};
    // The entries point at arrays in the same object, so a copied Tables would still refer to the
    // original's arrays. The last number of each row equals the row's position after sorting by
    // ROM address: 1, 0, 2.
    CodeSectionEntry sections[3] = {
        {0x200000, 0x80300000, 0x20, ovl_funcs, 2, ovl_relocs, 1, 1},
        {0x1000, 0x80000400, 0x7BC34, main_funcs, 3, nullptr, 0, 0},
        {0x300000, 0x00100000, 0x10, kuseg_funcs, 1, nullptr, 0, 2},
    };
    int32_t overlay_table[2] = {-1, 2};  // after sorting, position 2 is the KUSEG overlay
};

// Gives each test a freshly initialized registry over its own tables. The registered pointers lead
// into t, which outlives TearDown, so the registry is reset before the tables go away.
class Overlays : public testing::Test {
protected:
    void SetUp() override {
        // Clears whatever an earlier test in the same process left registered. Registration must
        // come before init_overlays, which sorts the registered table.
        reset_for_tests();
        install_function_lookup();
        register_overlays({t.sections, 3, 3}, {t.overlay_table, 2});
        init_overlays();
    }
    void TearDown() override {
        reset_for_tests();
    }
    Tables t;
};

TEST(Fnv1a, MatchesReferenceVectors) {
    EXPECT_EQ(kravel::fnv1a(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(kravel::fnv1a("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(kravel::fnv1a("foobar"), 0x85944171f73967e8ull);
    // An integer key hashes its bytes as they lie in memory (little-endian here).
    const unsigned char bytes[4] = {0x00, 0x04, 0x00, 0x80};
    EXPECT_EQ(kravel::fnv1a_value(uint32_t(0x80000400)), kravel::fnv1a(bytes, 4));
    kravel::Fnv1aHash h;
    // Equal text must hash alike whichever string type carries it, or a lookup by view would miss
    // a key stored as a string.
    EXPECT_EQ(h(std::string("foobar")), h(std::string_view("foobar")));
}

TEST_F(Overlays, InitSortsTableAndRecordsLinkAddresses) {
    // Sorting happens in place, in the array the caller registered: the 0x1000 entry was written
    // second and is now first. Section indices in the other tests mean these sorted positions.
    EXPECT_EQ(t.sections[0].rom_addr, 0x1000u);
    EXPECT_EQ(t.sections[1].rom_addr, 0x200000u);
    const SectionMap& map = get_base_section_map();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(0x1000), 0);
    EXPECT_EQ(map.at(0x200000), 1);
    ASSERT_EQ(get_section_addresses_count(), 3u);
    // Addresses are signed 32-bit, so KSEG0 ones are negative; the casts keep both sides of the
    // comparison the same type.
    EXPECT_EQ(get_section_addresses()[0], int32_t(0x80000400));
    EXPECT_EQ(get_section_addresses()[1], int32_t(0x80300000));
    EXPECT_EQ(get_section_addresses()[2], 0x00100000);
    EXPECT_EQ(get_section_relocs(1).size(), 1u);
    EXPECT_TRUE(get_section_relocs(0).empty());
    EXPECT_TRUE(get_section_relocs(3).empty());
}

TEST_F(Overlays, BootBlockLoadsTheGameSectionOnly) {
    // The block covers ROM 0x1000 up to 0x101000, which holds the whole main section but ends well
    // before 0x200000.
    load_overlays(0x1000, int32_t(0x80000400), 0x100000);
    EXPECT_EQ(call_mark(get_function(0x80000400)), 1);
    EXPECT_EQ(call_mark(get_function(0x80000440)), 2);  // shim entry (ROM size 0)
    EXPECT_EQ(call_mark(get_function(0x80000500)), 3);
    // The overlay at ROM 0x200000 lies outside the block.
    EXPECT_EQ(find_loaded_function(0x80300000), nullptr);
}

TEST_F(Overlays, PartialBlockAndForeignKusegAddressDoNotLoad) {
    // Holds only the first 0x10 of the overlay's 0x20 bytes.
    load_overlays(0x200000, int32_t(0x80300000), 0x10);
    EXPECT_EQ(find_loaded_function(0x80300000), nullptr);
    // A KUSEG-linked section is loaded only at its link address.
    load_overlays(0x300000, int32_t(0x80200000), 0x10);
    EXPECT_EQ(find_loaded_function(0x80200000), nullptr);
    load_overlays(0x300000, 0x00100000, 0x10);
    EXPECT_EQ(call_mark(get_function(0x00100000)), 20);
}

TEST_F(Overlays, KseG0OverlayLoadsAtCopyDestinationAndUnloads) {
    // The overlay is linked at 0x80300000 but copied to 0x80400000, so its function at offset 0x10
    // answers at 0x80400010. The section's recorded address follows the copy and returns to the
    // link address on unload.
    load_overlays(0x200000, int32_t(0x80400000), 0x20);
    EXPECT_EQ(call_mark(get_function(0x80400010)), 11);
    EXPECT_EQ(get_section_addresses()[1], int32_t(0x80400000));

    // A range that ends where the section begins leaves it loaded.
    unload_overlays(int32_t(0x803F0000), 0x10000);
    EXPECT_EQ(call_mark(get_function(0x80400000)), 10);

    unload_overlays(int32_t(0x80400000), 0x20);
    EXPECT_EQ(find_loaded_function(0x80400000), nullptr);
    EXPECT_EQ(find_loaded_function(0x80400010), nullptr);
    EXPECT_EQ(get_section_addresses()[1], int32_t(0x80300000));
}

TEST_F(Overlays, PartialUnloadEndsTheProcess) {
    load_overlays(0x200000, int32_t(0x80400000), 0x20);
    // The range starts 0x10 bytes into the loaded section, so it would remove only the second
    // half. This ends the process with both ranges in the message.
    EXPECT_EXIT(unload_overlays(int32_t(0x80400010), 0x100), testing::ExitedWithCode(1),
                "Cannot partially unload section\n  rom: 0x00200000 size: 0x00000020 loaded_addr: 0x80400000\n"
                "  unloaded_ram: 0x80400010 unloaded_size : 0x00000100");
}

TEST_F(Overlays, OverlayById) {
    // The id goes through overlay_table: id 1 gives sorted position 2, while id 0 gives -1 and
    // loads nothing.
    load_overlay_by_id(1, 0x00100000);
    EXPECT_EQ(call_mark(get_function(0x00100000)), 20);
    unload_overlay_by_id(1);
    EXPECT_EQ(find_loaded_function(0x00100000), nullptr);
    EXPECT_EQ(get_section_addresses()[2], 0x00100000);
    unload_overlay_by_id(1);  // not loaded: nothing happens
    load_overlay_by_id(0, 0x80000000);  // id without a section
    EXPECT_EQ(find_loaded_function(0x80000000), nullptr);
}

TEST_F(Overlays, AddedFunctionReplacesLookup) {
    load_overlays(0x1000, int32_t(0x80000400), 0x100000);
    // The first address already has a loaded function, which is replaced; the second belongs to no
    // section and still becomes callable.
    add_loaded_function(int32_t(0x80000400), mark<99>);
    add_loaded_function(int32_t(0x81000000), mark<98>);
    EXPECT_EQ(call_mark(get_function(0x80000400)), 99);
    EXPECT_EQ(call_mark(get_function(0x81000000)), 98);
}

TEST_F(Overlays, SectionFunctionQueries) {
    FunctionEntry entry{};
    EXPECT_TRUE(find_section_function(0, 0x40, entry));
    EXPECT_EQ(entry.func, &mark<2>);
    EXPECT_EQ(entry.rom_size, 0u);
    // Offsets must match a function's start exactly: 0x44 lies past the start at 0x40 and before
    // the next at 0x100, and is not rounded down.
    EXPECT_FALSE(find_section_function(0, 0x44, entry));   // inside a function, not its start
    EXPECT_FALSE(find_section_function(1, 0x20, entry));   // not below the section's size
    EXPECT_FALSE(find_section_function(3, 0, entry));

    EXPECT_EQ(get_section_function(1, 0x10), &mark<11>);
    EXPECT_EQ(get_section_function(1, 0x20), nullptr);
    EXPECT_EQ(get_section_function(5, 0), nullptr);
    // The offset comes from the section's link address: 0x80000500 - 0x80000400 = 0x100, the third
    // function. The ROM address must be the exact start of a section, so 0x1004 finds nothing.
    EXPECT_EQ(get_section_function_by_vram(0x1000, 0x80000500), &mark<3>);
    EXPECT_EQ(get_section_function_by_vram(0x1004, 0x80000500), nullptr);
    EXPECT_EQ(get_section_ram_addr(1), 0x80300000u);
    // By N64 address at the sections' own RAM addresses, nothing loaded.
    EXPECT_EQ(find_registered_function(0x80000500), &mark<3>);
    EXPECT_EQ(find_registered_function(0x80300010), &mark<11>);
    EXPECT_EQ(find_registered_function(0x80000504), nullptr);
    EXPECT_EQ(find_registered_function(0x80000000), nullptr);   // below every section

    EXPECT_EQ(get_section_function(manual_patch_section_index, 0x8F000010), nullptr);
    // The list ends at the entry with a null function. Of the two symbols, only the one at
    // 0x8F000010 can be found through the manual patch index; 0x80000400, the main section's own
    // start, can't.
    const ManualPatchSymbol syms[] = {{0x8F000010, mark<50>}, {0x80000400, mark<51>}, {0, nullptr}};
    register_manual_patch_symbols(syms);
    EXPECT_EQ(get_section_function(manual_patch_section_index, 0x8F000010), &mark<50>);
    EXPECT_EQ(get_section_function(manual_patch_section_index, 0x80000400), nullptr);
}

TEST_F(Overlays, DuplicateManualPatchSymbolIsFatal) {
    const ManualPatchSymbol syms[] = {{0x8F000010, mark<50>}, {0x8F000010, mark<51>}, {0, nullptr}};
    // The exit check matches only the child's stderr, so stdout is redirected there to catch text
    // printed to either stream. The redirect happens inside the child and leaves the parent's
    // output alone.
    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO);
        register_manual_patch_symbols(syms);
    }, testing::ExitedWithCode(1),
        "Duplicate manual patch symbol address: 8F000010\n"
        "Duplicate manual patch symbol address \\(syms.ld\\)!\n"
        "Exiting with exit status '1'. Function kravel::overlays::register_manual_patch_symbols, "
        "at file zeduraviv/src/overlays:325");
}

TEST_F(Overlays, PatchesOverrideAndBytesFollowTheByteRule) {
    FunctionEntry patch_funcs[2] = {{mark<70>, 0x0, 0x10}, {mark<71>, 0x100, 0x10}};
    CodeSectionEntry patches[1] = {{0x1000, 0x80000400, 0x200, patch_funcs, 2, nullptr, 0, 0}};
    // Five bytes make one full word and a single trailing byte, so the copy is checked at a length
    // that is not a multiple of four.
    const char data[5] = {1, 2, 3, 4, 5};
    register_patches(data, sizeof(data), patches, 1);
    // Initializing again after registering the patches makes their functions callable without any
    // load call: 0x80000400 + 0x100 = 0x80000500 gives the second patch function.
    init_overlays();
    EXPECT_EQ(call_mark(get_function(0x80000500)), 71);
    EXPECT_EQ(get_patch_section_map().at(0x1000), 0);
    EXPECT_EQ(get_patch_section_ram_addr(0), int32_t(0x80000400));
    EXPECT_EQ(get_patch_section_rom_addr(1), -1);
    EXPECT_EQ(get_patch_section_function(0, 1)->func, &mark<71>);
    EXPECT_EQ(get_patch_section_function(0, 2), nullptr);
    EXPECT_EQ(get_patch_data().size(), 5u);

    uint8_t* rdram = test_rdram::buffer();
    load_patch_data(rdram, int32_t(0x80701000));
    EXPECT_EQ(kravel::mem_w(rdram, 0x80701000), 0x01020304u);
    EXPECT_EQ(kravel::mem_b(rdram, 0x80701004), 5);

    // Host functions shared by a game section and a patch section.
    t.main_funcs[0].func = mark<71>;
    FunctionPointerMap shared = build_function_pointer_map();
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared.at(mark<71>).function_index, 1u);
}

TEST_F(Overlays, ExportAndEventRegistriesKeepTheFirstEntry) {
    register_base_export("kravel_free_config_string", mark<1>);
    register_base_export("kravel_free_config_string", mark<2>);
    EXPECT_EQ(find_base_export("kravel_free_config_string"), &mark<1>);
    EXPECT_EQ(find_base_export("kravel_alloc"), nullptr);

    // The plus turns the lambda into a plain function pointer, which can be registered and later
    // compared.
    auto ctx_export = +[](uint8_t*, kravel_context*, size_t) {};
    register_mod_context_export("kravel_get_config_u32", ctx_export);
    EXPECT_EQ(find_mod_context_export("kravel_get_config_u32"), ctx_export);
    EXPECT_EQ(find_mod_context_export("kravel_free_config_string"), nullptr);

    EXPECT_EQ(get_base_event_index("race_start"), -1);
    // A repeated name keeps its first index but still uses up a position: finish gets index 3
    // although only three distinct events are counted. An index can therefore equal the count.
    const char* events[] = {"race_start", "lap", "race_start", "finish", nullptr};
    register_base_events(events);
    EXPECT_EQ(get_base_event_index("race_start"), 0);
    EXPECT_EQ(get_base_event_index("finish"), 3);
    EXPECT_EQ(num_base_events(), 3u);
}

// The RAM-code dump: which misses write a file, and what it covers.
struct DumpCase {
    uint32_t vram;
    const char* name;  // null: nothing written
    // The start is included and the end is not, so the file's length is end - start.
    uint32_t start, end;
};

// Runs each test in an empty directory of its own, since the dump is written to the current
// directory, and fills RDRAM so that each word holds its own address.
class RamCodeDumpBase : public Overlays {
protected:
    void SetUp() override {
        Overlays::SetUp();
        // Parameterized test names contain a slash, which would turn the directory name into a
        // nested path. The process id keeps parallel runs apart.
        std::string test_name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : test_name) {
            if (ch == '/') ch = '_';
        }
        dir = fs::temp_directory_path() / ("kravel_ramdump_" + std::to_string(getpid()) + "_" + test_name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        old_cwd = fs::current_path();
        fs::current_path(dir);
        rdram = test_rdram::buffer();
        for (uint32_t a = 0x80000000; a < 0x80800000; a += 4) {
            kravel::mem_w(rdram, a) = a;
        }
    }
    void TearDown() override {
        // Leave the directory before deleting it, or later tests would run with a current
        // directory that no longer exists.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
        Overlays::TearDown();
    }
    std::vector<fs::path> files() const {
        return {fs::directory_iterator(dir), fs::directory_iterator()};
    }
    fs::path dir, old_cwd;
    uint8_t* rdram = nullptr;
};

// Only this class carries the parameter, so the plain tests further down can use the base fixture
// without one.
class RamCodeDump : public RamCodeDumpBase, public testing::WithParamInterface<DumpCase> {};

TEST_P(RamCodeDump, CoversRdramAroundTheAddress) {
    const DumpCase& c = GetParam();
    testing::internal::CaptureStderr();
    std::string written = dump_ram_code(rdram, c.vram);
    // The capture has to end before the early return below, or stderr would stay redirected for
    // later tests.
    std::string err = testing::internal::GetCapturedStderr();
    if (c.name == nullptr) {
        EXPECT_EQ(written, "");
        EXPECT_TRUE(files().empty());
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_EQ(written, c.name);
    ASSERT_EQ(files().size(), 1u);
    std::ifstream in(dir / c.name, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), c.end - c.start);
    // Each word in the console's byte order; the word at A holds A.
    for (size_t i : {size_t(0), bytes.size() / 2, bytes.size() - 4}) {
        uint32_t expect = c.start + uint32_t(i);
        uint32_t got = (uint32_t(bytes[i]) << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3];
        EXPECT_EQ(got, expect) << "at byte " << i;
    }
    char line[160];
    std::snprintf(line, sizeof(line),
                  "[ZORVA] code at 0x%08X exists only in RAM: saved %s (run FIND OVERLAYS, then rebuild)\n",
                  c.vram, c.name);
    EXPECT_EQ(err, line);
}

// The dump reaches 0x20000 bytes to each side of the address, cut off at 0x80000000 and
// 0x80800000: for 0x807F0000 it runs from 0x807D0000 to 0x80800000. The main section ends at
// 0x80000400 + 0x7BC34 = 0x8007C034, so that address is dumped and the one just before it is not.
// Nothing is loaded in these cases, so being registered is enough to rule an address out.
INSTANTIATE_TEST_SUITE_P(Cases, RamCodeDump, testing::Values(
    DumpCase{0x80100000, "zorva_ram_code_800E0000_80100000.bin", 0x800E0000, 0x80120000},
    DumpCase{0x807F0000, "zorva_ram_code_807D0000_807F0000.bin", 0x807D0000, 0x80800000},
    DumpCase{0x807E0000, "zorva_ram_code_807C0000_807E0000.bin", 0x807C0000, 0x80800000},
    DumpCase{0x80000000, "zorva_ram_code_80000000_80000000.bin", 0x80000000, 0x80020000},
    DumpCase{0x800000F0, "zorva_ram_code_80000000_800000F0.bin", 0x80000000, 0x800200F0},
    DumpCase{0x8007C034, "zorva_ram_code_8005C034_8007C034.bin", 0x8005C034, 0x8009C034},
    // Inside the game's ROM section, outside RDRAM: nothing.
    DumpCase{0x80000400, nullptr, 0, 0},
    DumpCase{0x8007C033, nullptr, 0, 0},
    DumpCase{0x90000000, nullptr, 0, 0},
    DumpCase{0x80800000, nullptr, 0, 0},
    DumpCase{0x00100000, nullptr, 0, 0}));

TEST_F(RamCodeDumpBase, NothingWithoutRdram) {
    EXPECT_EQ(dump_ram_code(nullptr, 0x80100000), "");
    EXPECT_TRUE(files().empty());
}

TEST_F(RamCodeDumpBase, MissDumpsThenReportsAndExits) {
    load_overlays(0x1000, int32_t(0x80000400), 0x100000);
    // The miss dumps the address space's RDRAM (reserved in the child only).
    EXPECT_EXIT((kravel::allocate_rdram(kravel::rdram_reserve_size, 0x800000), get_function(0x80100000)),
                testing::ExitedWithCode(1),
                "saved zorva_ram_code_800E0000_80100000.bin .*\nFailed to find function at 0x80100000\n");
    // The child wrote the file, but it inherited the current directory, so the parent finds it
    // here.
    EXPECT_TRUE(fs::exists(dir / "zorva_ram_code_800E0000_80100000.bin"));
    // Inside the game section (mid-function): no dump, same fatal message.
    EXPECT_EXIT(get_function(0x80000404), testing::ExitedWithCode(1), "^Failed to find function at 0x80000404\n$");
    EXPECT_EQ(files().size(), 1u);
}

} // namespace
