// The functions exported to mods: configuration values, strings in the heap, version,
// dependency state; frees of addresses that are no heap blocks; strings read at the end of
// the memory mods share.
#include <gtest/gtest.h>

#include <fstream>

#include "kravel/heap.h"
#include "kravel/mods/mod_api.h"
#include "kravel/mods/mods.h"
#include "kravel_test/rdram.h"
#include "kravel_test/temp_folder.h"

namespace {

using namespace kravel::mods;
namespace fs = std::filesystem;

constexpr uint32_t id_address = 0x80100000u;

// Each test starts with one mod on disk, opened as index 0, and a fresh heap in emulated memory.
// Tests call the exports as a mod would: arguments go into r4 to r6, results come back in r2 or
// f0.
class ModApi : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder.path() / "mods" / "m");
        fs::create_directories(folder.path() / "mod_config");
        // The folders must exist first, since ofstream creates none. The stream is a temporary, so
        // the manifest is flushed and closed at the end of this statement, before the scan reads
        // it.
        std::ofstream(folder.path() / "mods" / "m" / "mod.json") << R"({"game_id": "universal", "id": "m",
            "display_name": "M", "version": "1.2.3", "authors": ["t"], "minimum_kravel_version": "0.0.1",
            "dependencies": ["dep"], "config_schema": {"options": [
              {"id": "n", "name": "N", "type": "Number", "min": -10, "max": 10, "step": 0.25, "precision": 2,
               "percent": false, "default": 2.75},
              {"id": "e", "name": "E", "type": "Enum", "options": ["a", "b", "c", "d"], "default": "d"},
              {"id": "s", "name": "S", "type": "String", "default": "abc"},
              {"id": "b", "name": "B", "type": "Bool", "default": true}]}})";
        std::lock_guard lock(mod_lock());
        ModRegistry& r = get_mod_registry();
        r.set_mod_config_folder(folder.path() / "mod_config");
        EXPECT_TRUE(r.scan_mods_directory(folder.path() / "mods").empty());
        // Fatal on purpose: the tests pass mod index 0, which needs an opened mod.
        ASSERT_EQ(r.opened_mods.size(), 1u);
        // The start is rounded up to 16 bytes, so the heap instance lies at 0x81000010, the
        // address the tests cast to GameHeap.
        kravel::init_heap(rdram, 0x81000004u);
    }
    // The registry outlives the fixture; without clearing it, the next SetUp would not start from
    // an empty one.
    void TearDown() override { clear_mods(); }

    // Calls a mod-context export with the option id at a0.
    kravel_context with_id(void (*f)(uint8_t*, kravel_context*, size_t), const std::string& id) {
        // The loop runs one step past the last letter to write the terminating zero.
        for (size_t i = 0; i <= id.size(); i++) kravel::mem_b(rdram, id_address + uint32_t(i)) = i < id.size() ? uint8_t(id[i]) : 0;
        kravel_context ctx;
        kravel::init_context(ctx);
        // Registers are 64 bits wide and hold addresses sign-extended: 0x80100000 becomes
        // 0xFFFFFFFF80100000.
        ctx.r4 = kravel::sext32(id_address);
        f(rdram, &ctx, 0);
        return ctx;
    }

    kravel_test::TempFolder folder{"kravel_mod_api"};
    // 0x20000000 bytes cover 0x80000000 up to, but not including, 0xA0000000.
    kravel_test::Rdram rdram{0x20000000};
};

TEST_F(ModApi, ConfigurationValuesConvertAsTheirTypesSay) {
    EXPECT_EQ(with_id(kravel_get_config_u32, "n").r2, 2u);
    set_mod_config_value_by_index(0, "n", -2.75);
    // Conversion truncates toward zero, so -2.75 gives -2, then sign-extends to the full register.
    // Rounding down would end in FD.
    EXPECT_EQ(with_id(kravel_get_config_u32, "n").r2, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(with_id(kravel_get_config_double, "n").f0.d, -2.75);
    // An enum reads as the position of its option: "d" is the fourth, so 3.
    EXPECT_EQ(with_id(kravel_get_config_u32, "e").r2, 3u);
    EXPECT_EQ(with_id(kravel_get_config_double, "e").f0.d, 3.0);
    EXPECT_EQ(with_id(kravel_get_config_u32, "b").r2, 1u);
    // Type mismatches and unknown ids yield zero rather than an error.
    EXPECT_EQ(with_id(kravel_get_config_u32, "s").r2, 0u);
    EXPECT_EQ(with_id(kravel_get_config_double, "nothing").f0.d, 0.0);
    EXPECT_EQ(with_id(kravel_get_config_string, "e").r2, 0u);

    // A string option: a 16-byte heap block with the letters and a zero.
    const uint32_t text = uint32_t(with_id(kravel_get_config_string, "s").r2);
    ASSERT_NE(text, 0u);
    EXPECT_EQ(kravel::read_rdram_string(rdram, text), "abc");
    EXPECT_EQ(kravel::mem_b(rdram, text + 3), 0);
    // The first block is still held, so the second has to come after it.
    const uint32_t next = uint32_t(with_id(kravel_get_config_string, "s").r2);
    EXPECT_EQ(next - text, 32u);  // 16 bytes asked, one 32-byte fragment of the heap each
    kravel_context free_ctx;
    kravel::init_context(free_ctx);
    free_ctx.r4 = kravel::sext32(text);
    kravel_free_config_string(rdram, &free_ctx);
    free_ctx.r4 = 0;
    kravel_free_config_string(rdram, &free_ctx);  // 0 changes nothing
    EXPECT_TRUE(game_heap_check_invariants(reinterpret_cast<GameHeap*>(kravel::mem_ptr(rdram, 0x81000010u))));
}

TEST_F(ModApi, VersionAndDependencyState) {
    kravel_context ctx;
    kravel::init_context(ctx);
    ctx.r4 = kravel::sext32(0x80100100u);
    ctx.r5 = kravel::sext32(0x80100104u);
    ctx.r6 = kravel::sext32(0x80100108u);
    // A marker value: the version goes out only through the three pointers, and r2 must survive
    // the call.
    ctx.r2 = 0x77;
    kravel_get_mod_version(rdram, &ctx, 0);
    EXPECT_EQ(rdram.w(0x80100100u), 1u);
    EXPECT_EQ(rdram.w(0x80100104u), 2u);
    EXPECT_EQ(rdram.w(0x80100108u), 3u);
    EXPECT_EQ(ctx.r2, 0x77u);
    EXPECT_EQ(with_id(kravel_is_dependency_met, "undeclared").r2, 1u);
    EXPECT_EQ(with_id(kravel_is_dependency_met, "dep").r2, 2u);  // declared, not loaded
}

TEST_F(ModApi, FreesOfAddressesThatAreNoHeapBlocksAreIgnored) {
    auto* heap = reinterpret_cast<GameHeap*>(kravel::mem_ptr(rdram, 0x81000010u));
    kravel_context ctx;
    kravel::init_context(ctx);
    // 64 bytes leave room for a fake 16-byte header at offset 16, which makes block + 32 look like
    // the start of an allocation.
    ctx.r4 = 64;
    kravel_alloc(rdram, &ctx);
    const uint32_t block = uint32_t(ctx.r2);
    ASSERT_NE(block, 0u);
    // A forged header in a block the mod owns, links pointing far outside the arena; an address
    // below the heap; the instance itself; a block freed twice.
    rdram.w(block + 16) = 0;           // next
    rdram.w(block + 20) = 0x7FFFFFF0;  // prev
    rdram.w(block + 24) = 64;          // size
    rdram.w(block + 28) = 1;           // used
    // Taken while the real block is allocated, so a wrongly accepted free would show up as a
    // changed count.
    const GameHeapDiagnostics before = game_heap_get_diagnostics(heap);
    for (uint32_t address : {block + 32, 0x80001000u, 0x81000010u, 0x9FFFFFF0u}) {
        SCOPED_TRACE(address);
        ctx.r4 = kravel::sext32(address);
        kravel_free(rdram, &ctx);
        EXPECT_TRUE(game_heap_check_invariants(heap));
        EXPECT_EQ(game_heap_get_diagnostics(heap).allocated, before.allocated);
    }
    // The genuine block must still be freeable after the rejected calls; it is the only
    // allocation, so the count drops to 0.
    ctx.r4 = kravel::sext32(block);
    kravel_free(rdram, &ctx);
    EXPECT_EQ(game_heap_get_diagnostics(heap).allocated, 0u);
    kravel_free(rdram, &ctx);  // twice
    EXPECT_EQ(game_heap_get_diagnostics(heap).allocated, 0u);
    EXPECT_TRUE(game_heap_check_invariants(heap));
}

TEST_F(ModApi, StringsAreReadOnlyInsideTheSharedMemory) {
    // Fills the last eight bytes with no terminator, so the read can end only at the memory's
    // limit.
    for (uint32_t a = 0x9FFFFFF8u; a < 0xA0000000u; a++) kravel::mem_b(rdram, a) = 'x';
    EXPECT_EQ(kravel::read_rdram_string(rdram, 0x9FFFFFF8u), std::string(8, 'x'));
    EXPECT_EQ(kravel::read_rdram_string(rdram, 0xA0000000u), "");
    // One byte below the start: the result is empty even though the next address is valid.
    EXPECT_EQ(kravel::read_rdram_string(rdram, 0x7FFFFFFFu), "");
}

} // namespace
