#include "kravel/heap.h"

#include "platform/vm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

// A zeroed, 16-byte aligned arena of `size` bytes (plus slack to misalign on purpose).
struct Arena {
    explicit Arena(size_t size) : storage(size + 64, 0) {
        uintptr_t p = reinterpret_cast<uintptr_t>(storage.data());
        base = reinterpret_cast<uint8_t*>((p + 15) & ~uintptr_t(15));
    }
    std::vector<uint8_t> storage;
    uint8_t* base;
};

uint32_t offset_in(const Arena& a, const void* p) {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - a.base);
}

uint32_t word_at(const Arena& a, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, a.base + offset, 4);
    return v;
}

TEST(GameHeap, CreationRules) {
    Arena a(512);
    EXPECT_EQ(game_heap_create(nullptr, 512), nullptr);
    EXPECT_EQ(game_heap_create(a.base + 8, 400), nullptr);   // not 16-byte aligned
    EXPECT_EQ(game_heap_create(a.base, 191), nullptr);
    GameHeap* h = game_heap_create(a.base, 500);
    ASSERT_EQ(static_cast<void*>(h), a.base);
    const GameHeapDiagnostics d = game_heap_get_diagnostics(h);
    EXPECT_EQ(d.capacity, 320u);  // (500 - 160) rounded down to 32
    EXPECT_EQ(d.allocated, 0u);
    EXPECT_TRUE(game_heap_check_invariants(h));
    // Layout of the instance in the arena: mask at 128, capacity at 136, the first
    // fragment at 160 filed in bin floor(log2(320 / 32)) = 3.
    EXPECT_EQ(word_at(a, 128), 1u << 3);
    EXPECT_EQ(word_at(a, 3 * 4), 160u);
    EXPECT_EQ(word_at(a, 136), 320u);
    EXPECT_EQ(word_at(a, 160 + 8), 320u);
}

TEST(GameHeap, SmallestHeapAndExhaustion) {
    Arena a(192);
    GameHeap* h = game_heap_create(a.base, 192);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(game_heap_get_diagnostics(h).capacity, 32u);

    EXPECT_EQ(game_heap_allocate(h, 0), nullptr);
    EXPECT_EQ(game_heap_get_diagnostics(h).oom_count, 0u);

    void* block = game_heap_allocate(h, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(offset_in(a, block), 176u);
    EXPECT_EQ(game_heap_allocate(h, 16), nullptr);
    EXPECT_EQ(game_heap_allocate(h, 0xFFFFFFFFu), nullptr);  // far beyond capacity, no overflow
    GameHeapDiagnostics d = game_heap_get_diagnostics(h);
    EXPECT_EQ(d.oom_count, 2u);
    EXPECT_EQ(d.allocated, 32u);
    EXPECT_EQ(d.peak_request_size, 0xFFFFFFFFu);
    EXPECT_TRUE(game_heap_check_invariants(h));

    game_heap_free(h, block);
    game_heap_free(h, nullptr);
    EXPECT_EQ(game_heap_get_diagnostics(h).allocated, 0u);
    EXPECT_NE(game_heap_allocate(h, 16), nullptr);
}

TEST(GameHeap, SizesRoundToPowersOfTwo) {
    Arena a(160 + 4096);
    GameHeap* h = game_heap_create(a.base, 160 + 4096);
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 32}, {16, 32}, {17, 64}, {48, 64}, {49, 128}, {1000, 1024}};
    uint32_t expected = 0;
    for (auto [amount, fragment] : cases) {
        void* p = game_heap_allocate(h, amount);
        ASSERT_NE(p, nullptr) << amount;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        expected += fragment;
        EXPECT_EQ(game_heap_get_diagnostics(h).allocated, expected) << amount;
    }
    EXPECT_EQ(game_heap_get_diagnostics(h).peak_allocated, expected);
    EXPECT_EQ(game_heap_get_diagnostics(h).peak_request_size, 1000u);
    EXPECT_TRUE(game_heap_check_invariants(h));
}

TEST(GameHeap, FreeCoalescesNeighbours) {
    Arena a(160 + 1024);
    GameHeap* h = game_heap_create(a.base, 160 + 1024);
    void* x = game_heap_allocate(h, 16);   // 32
    void* y = game_heap_allocate(h, 40);   // 64
    void* z = game_heap_allocate(h, 100);  // 128
    ASSERT_TRUE(x && y && z);
    EXPECT_EQ(offset_in(a, x), 176u);
    EXPECT_EQ(offset_in(a, y), 208u);
    EXPECT_EQ(offset_in(a, z), 272u);

    game_heap_free(h, y);
    game_heap_free(h, x);  // merges forward with y
    EXPECT_EQ(word_at(a, 160 + 8), 96u);
    EXPECT_TRUE(game_heap_check_invariants(h));
    game_heap_free(h, z);  // merges backward with x+y and forward with the rest
    EXPECT_EQ(word_at(a, 160 + 8), 1024u);
    EXPECT_EQ(word_at(a, 160 + 0), 0u);  // no successor
    EXPECT_TRUE(game_heap_check_invariants(h));
    // The whole capacity is one fragment again.
    EXPECT_EQ(offset_in(a, game_heap_allocate(h, 1024 - 16)), 176u);
}

// Freeing the fragment before the last one when the last has no successor: the
// merged fragment's successor link must not be written into the heap's header.
TEST(GameHeap, MergeBeforeLastFragmentLeavesHeaderAlone) {
    Arena a(160 + 128);
    GameHeap* h = game_heap_create(a.base, 160 + 128);
    void* p1 = game_heap_allocate(h, 16);  // 32 at 160
    void* p2 = game_heap_allocate(h, 16);  // 32 at 192
    void* p3 = game_heap_allocate(h, 48);  // 64 at 224, the last fragment
    ASSERT_TRUE(p1 && p2 && p3);
    EXPECT_EQ(word_at(a, 224 + 0), 0u);

    game_heap_free(h, p1);
    game_heap_free(h, p3);
    game_heap_free(h, p2);  // both neighbours free, the right one is last
    EXPECT_EQ(word_at(a, 4), 0u);  // bin 1 head: empty again
    EXPECT_TRUE(game_heap_check_invariants(h));
    EXPECT_NE(game_heap_allocate(h, 112), nullptr);

    // Only the left neighbour free, and the freed fragment is the last.
    Arena b(160 + 64);
    GameHeap* g = game_heap_create(b.base, 160 + 64);
    void* q1 = game_heap_allocate(g, 16);
    void* q2 = game_heap_allocate(g, 16);
    game_heap_free(g, q1);
    game_heap_free(g, q2);
    EXPECT_EQ(word_at(b, 4), 160u);  // the merged 64-byte fragment heads bin 1
    EXPECT_EQ(word_at(b, 128), 1u << 1);
    EXPECT_TRUE(game_heap_check_invariants(g));
}

// Random traffic against a model: blocks never overlap, keep their contents, stay
// inside the arena; the invariants hold throughout and everything coalesces at the end.
TEST(GameHeap, RandomTrafficKeepsBlocksDisjointAndCoalesces) {
    constexpr uint32_t size = 160 + 64 * 1024;
    Arena a(size);
    GameHeap* h = game_heap_create(a.base, size);
    std::mt19937 rng(1234);
    struct Live {
        uint32_t amount;
        uint8_t fill;
    };
    std::map<uint8_t*, Live> live;
    uint32_t ooms = 0;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            const uint32_t amount = 1 + rng() % (rng() % 8 == 0 ? 8000 : 200);
            auto* p = static_cast<uint8_t*>(game_heap_allocate(h, amount));
            if (!p) {
                ++ooms;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            ASSERT_GE(p, a.base + 176);
            ASSERT_LE(p + amount, a.base + size);
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + amount, next->first);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second.amount, p);
            }
            const uint8_t fill = static_cast<uint8_t>(rng());
            std::memset(p, fill, amount);
            live[p] = {amount, fill};
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            for (uint32_t i = 0; i < it->second.amount; ++i) ASSERT_EQ(it->first[i], it->second.fill);
            game_heap_free(h, it->first);
            live.erase(it);
        }
        ASSERT_TRUE(game_heap_check_invariants(h)) << step;
    }
    EXPECT_GT(ooms, 0u);
    EXPECT_EQ(game_heap_get_diagnostics(h).oom_count, ooms);
    for (auto& [p, l] : live) game_heap_free(h, p);
    EXPECT_EQ(game_heap_get_diagnostics(h).allocated, 0u);
    EXPECT_NE(game_heap_allocate(h, 64 * 1024 - 16), nullptr);
}

TEST(GameHeap, InvariantCheckCatchesDamage) {
    Arena a(160 + 256);
    GameHeap* h = game_heap_create(a.base, 160 + 256);
    EXPECT_TRUE(game_heap_check_invariants(h));
    uint32_t mask;
    std::memcpy(&mask, a.base + 128, 4);
    const uint32_t damaged = mask ^ 1u;  // a mask bit without a bin
    std::memcpy(a.base + 128, &damaged, 4);
    EXPECT_FALSE(game_heap_check_invariants(h));
    std::memcpy(a.base + 128, &mask, 4);
    const uint32_t odd_allocated = 16;
    std::memcpy(a.base + 140, &odd_allocated, 4);
    EXPECT_FALSE(game_heap_check_invariants(h));
}

// The runtime's heap in the 512 MB KSEG0 view and the functions exported to mods.
TEST(KravelHeap, ExportsTranslateAddresses) {
    constexpr size_t view = 0x20000000;
    void* rdram_mem = platform::reserve(view);
    ASSERT_NE(rdram_mem, nullptr);
    ASSERT_TRUE(platform::map_private(rdram_mem, view, platform::Protection::read_write));
    auto* rdram = static_cast<uint8_t*>(rdram_mem);

    EXPECT_EQ(kravel::heap_allocate(rdram, 16), nullptr) << "no heap before init";

    ::testing::internal::CaptureStdout();
    kravel::init_heap(rdram, 0x81000009);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Initializing kravel heap at offset 0x01000010 with size 0x1EFFFFF0\n");
    EXPECT_EQ(game_heap_get_diagnostics(reinterpret_cast<GameHeap*>(rdram + 0x01000010)).capacity,
              (0x1EFFFFF0u - 160) & ~31u);

    kravel_context ctx{};
    ctx.r4 = 100;
    kravel_alloc(rdram, &ctx);
    const uint32_t addr = static_cast<uint32_t>(ctx.r2);
    EXPECT_EQ(ctx.r2, kravel::sext32(0x81000010u + 160 + 16));
    kravel::mem_w(rdram, addr) = 0xDEADBEEF;

    ctx.r4 = 0x40000000;  // more than the heap holds
    kravel_alloc(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);

    ctx.r4 = kravel::sext32(addr);
    kravel_free(rdram, &ctx);
    ctx.r4 = 0;
    kravel_free(rdram, &ctx);  // ignored
    const GameHeapDiagnostics d = game_heap_get_diagnostics(reinterpret_cast<GameHeap*>(rdram + 0x01000010));
    EXPECT_EQ(d.allocated, 0u);
    EXPECT_EQ(d.oom_count, 1u);
    platform::release(rdram_mem, view);
}

} // namespace
