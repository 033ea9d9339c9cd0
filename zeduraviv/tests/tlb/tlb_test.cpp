/*
 * Exercises COP0 register access, the TLB instructions and the way mapped pages appear in emulated
 * memory. All tests share one RDRAM reservation and process-wide register and TLB state, so the
 * Tlb fixture empties the entries before each of its tests. Entries are made by the map shim or by
 * loading registers and issuing a TLB instruction, and checked through translation, read-back or
 * plain loads at the mapped address. The last tests touch unmapped addresses and let the fault
 * path fill them from a registered module or pass them to a fake OS.
 */
#include "kravel/address_space.h"
#include "kravel/kravel.h"
#include "kravel/tlb.h"
#include "kravel_test/memory_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kravel::mem_w;

std::uint8_t* rdram() {
    // Made on the first call and then kept for the whole program, so mappings and RDRAM contents
    // carry over from one test to the next.
    static std::uint8_t* base = kravel::allocate_rdram(kravel::rdram_reserve_size, kravel::rdram_backed_size);
    return base;
}

// Cuts the 64-bit register value to 32 bits. The context is null, so Status, which lives in the
// context, cannot be read through this helper.
std::uint32_t rd(std::uint32_t reg) { return std::uint32_t(cop0_register_read(rdram(), nullptr, reg)); }
void wr(std::uint32_t reg, std::uint32_t v) { cop0_register_write(rdram(), nullptr, reg, v); }

// Clears the whole TLB and the registers the tests use.
class Tlb : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(rdram(), nullptr);
        // Wired must be 0 first: tlb_unmap_all leaves the entries below Wired alone.
        wr(6, 0);
        kravel_context ctx{};
        testing::internal::CaptureStderr();
        tlb_unmap_all(rdram(), &ctx);
        testing::internal::GetCapturedStderr();
    }

    // tlb_map in its shim form; the stack arguments live in RDRAM at sp + 0x10.
    void map(std::uint32_t index, std::uint32_t page_mask, std::uint32_t vaddr, std::int32_t even, std::int32_t odd,
             std::int32_t asid) {
        kravel_context ctx{};
        ctx.r4 = index;
        ctx.r5 = page_mask;
        ctx.r6 = vaddr;
        // The sign extension keeps -1, which marks a page as invalid, as -1 in the 64-bit
        // register.
        ctx.r7 = kravel::sext32(std::uint32_t(even));
        ctx.r29 = kravel::sext32(0x807FF000);
        // The first four arguments travel in registers, with 16 bytes of stack reserved for them,
        // so the fifth is at sp + 0x10 and the sixth at sp + 0x14.
        mem_w(rdram(), 0x807FF010) = std::uint32_t(odd);
        mem_w(rdram(), 0x807FF014) = std::uint32_t(asid);
        tlb_map(rdram(), &ctx);
    }
    void unmap(std::uint32_t index) {
        kravel_context ctx{};
        ctx.r4 = index;
        tlb_unmap(rdram(), &ctx);
    }
    // Writes an entry through the registers.
    void write(std::uint32_t kind, std::uint32_t index, std::uint32_t mask, std::uint32_t hi, std::uint32_t lo0,
               std::uint32_t lo1) {
        wr(0, index);
        wr(5, mask);
        wr(10, hi);
        wr(2, lo0);
        wr(3, lo1);
        // The registers have to be loaded before this, because the instruction takes its operands
        // from them. TLB_WRITE_RANDOM picks the entry from Random and ignores `index`.
        tlb_instruction(kind);
    }
};

TEST(Cop0, RegisterTable) {
    ASSERT_NE(rdram(), nullptr);
    EXPECT_EQ(rd(16), 0x6E463u);                  // Config before any write
    wr(16, 7);
    EXPECT_EQ(rd(16), 7u);
    EXPECT_EQ(rd(15), 0xB22u);                    // PRId, whatever is written
    wr(15, 1);
    EXPECT_EQ(rd(15), 0xB22u);
    wr(0, 0xFFFFFFFF);
    // Index keeps bit 31, the mark of a failed probe, and the six low bits.
    EXPECT_EQ(rd(0), 0x8000003Fu);
    wr(5, 0xFFFFFFFF);
    EXPECT_EQ(rd(5), 0x01FFE000u);
    wr(8, 0x80001234);                            // BadVAddr: stored as written
    // Read without the helper to see all 64 bits: a value with bit 31 set comes back
    // sign-extended.
    EXPECT_EQ(cop0_register_read(rdram(), nullptr, 8), 0xFFFFFFFF80001234ull);
    EXPECT_EQ(cop0_register_read(rdram(), nullptr, 32 + 8), 0xFFFFFFFF80001234ull);   // number AND 31
}

TEST(Cop0, StatusGoesThroughTheContext) {
    kravel_context ctx{};
    kravel::init_context(ctx);
    cop0_register_write(rdram(), &ctx, 12, 0x84000000);
    EXPECT_EQ(ctx.cop0_status, 0x84000000u);
    // 0x84000000 includes bit 26, the FR bit, and writing Status has to carry it over to fr_mode.
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(cop0_register_read(rdram(), &ctx, 12), 0xFFFFFFFF84000000ull);
}

TEST(Cop0, RandomCountsDownToWired) {
    std::vector<std::uint32_t> expected;
    // Each read of Random steps it down by one; after the Wired value it starts again at 31.
    for (int i = 30; i >= 0; --i) expected.push_back(std::uint32_t(i));
    expected.push_back(31);
    expected.push_back(30);
    wr(6, 0);
    // Bring the state to 31 first (it is 31 at start, and after Wired).
    while (rd(1) != 0) {}
    rd(1);   // 31
    std::vector<std::uint32_t> got;
    for (std::size_t i = 0; i < expected.size(); ++i) got.push_back(rd(1));
    EXPECT_EQ(got, expected);

    wr(6, 5);
    while (rd(1) != 31) {}
    got.clear();
    // 28 reads cover one full round with Wired at 5: the 26 values from 30 to 5, then 31 and 30.
    for (int i = 0; i < 28; ++i) got.push_back(rd(1));
    expected.clear();
    for (int i = 30; i >= 5; --i) expected.push_back(std::uint32_t(i));
    expected.push_back(31);
    expected.push_back(30);
    EXPECT_EQ(got, expected);
    wr(6, 0);
}

TEST(Cop0, CountReadsWhatWasWrittenAndRunsOn) {
    wr(9, 1000);
    std::uint32_t c = rd(9);
    EXPECT_GE(c, 1000u);
    EXPECT_LT(c, 1000u + 46875u * 50);   // well under 50 ms later
    wr(9, 0xFFFFFFF0);                   // wraps like the console's register
    // Unsigned subtraction gives the ticks that have passed even across the wrap: a reading of
    // 0x10 would give 0x20.
    EXPECT_LT(rd(9) - 0xFFFFFFF0u, 46875u * 50);
}

TEST(Cop0, CountArithmeticDoesNotOverflowAfterDays) {
    struct Case {
        std::int64_t ns;
        std::uint32_t count;
    };
    // Reference values: floor(ns * 46875 / 10^6) mod 2^32, computed with exact integers.
    const Case cases[] = {
        {0, 0},
        {1000000, 46875},
        {198000000000000LL, 0xF59BFC80},      // 55 hours: past the signed 64-bit product limit
        {720000000000000LL, 0x08C2DC00},      // 200 hours: past the unsigned limit
        {36000000000000000LL, 0xB60EF800},    // 10000 hours
        {INT64_MAX, 0xFFFFFFFF},
    };
    // One millisecond is 46875 counts. 198000000000000 * 46875 is about 9.28e18, above the signed
    // limit of about 9.22e18, so the product cannot be formed in one 64-bit step.
    for (const auto& c : cases) EXPECT_EQ(kravel::cop0_count_at(c.ns), c.count) << c.ns;
}

TEST_F(Tlb, EmptyTlbTranslatesNothing) {
    // An address without a mapping comes back unchanged, so only the checked form can tell a miss
    // from an identity mapping.
    EXPECT_EQ(tlb_translate(0x80001234), 0x80001234u);
    EXPECT_EQ(tlb_translate(0x00400010), 0x00400010u);
    std::uint32_t p = 7;
    EXPECT_FALSE(tlb_translate_checked(0x00400010, &p));
}

TEST_F(Tlb, MapTranslatesValidPagesOnly) {
    map(0, 0, 0x00400000, 0x00100000, -1, -1);
    // The offset within the page, 0x10, is carried over to the physical page.
    EXPECT_EQ(tlb_translate(0x00400010), 0x00100010u);
    EXPECT_EQ(tlb_translate(0x00401010), 0x00401010u);   // odd page invalid
    EXPECT_EQ(tlb_translate(0x00402010), 0x00402010u);   // past the pair

    // 16 KB pages: the odd page starts 16 KB in.
    map(1, 0x6000, 0x00800000, 0x00200000, 0x00300000, 3);
    EXPECT_EQ(tlb_translate(0x00803FFC), 0x00203FFCu);
    EXPECT_EQ(tlb_translate(0x00804000), 0x00300000u);
    EXPECT_EQ(tlb_translate(0x00807FFF), 0x00303FFFu);
    unmap(1);
    EXPECT_EQ(tlb_translate(0x00804000), 0x00804000u);
    // Removing entry 1 leaves entry 0 in place.
    EXPECT_EQ(tlb_translate(0x00400010), 0x00100010u);
}

TEST_F(Tlb, WriteAndReadBackMasksTheFields) {
    testing::internal::CaptureStderr();
    // Page mask bits outside 0x01FFE000 and EntryHi bits 8..12 and under the mask are dropped;
    // the global bit is kept only when both halves have it.
    write(TLB_WRITE_INDEXED, 7, 0xFE006FFF, 0x00A0DFAB, 0x00004007, 0x00008006);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ZORVA] TLB  7: 0x00A08000 -> 0x00100000 / 0x00200000 (16 KB pages)\n");
    wr(0, 7);
    // PageMask and EntryHi are cleared so that the values below can have come only from the entry
    // read back.
    wr(5, 0);
    wr(10, 0);
    tlb_instruction(TLB_READ);
    EXPECT_EQ(rd(5), 0x00006000u);
    // 0x00A0DFAB loses bits 8 to 12 and becomes 0x00A0C0AB; the mask 0x6000 then clears bit 14,
    // which leaves 0x00A080AB.
    EXPECT_EQ(rd(10), 0x00A080ABu);
    // Bit 0 was set in this half only, so it is dropped: 0x4007 becomes 0x4006.
    EXPECT_EQ(rd(2), 0x00004006u);
    EXPECT_EQ(rd(3), 0x00008006u);
}

TEST_F(Tlb, ProbeMatchesVpnAndAsidOrGlobal) {
    testing::internal::CaptureStderr();
    write(TLB_WRITE_INDEXED, 3, 0, 0x00400005, 0x00004002, 0x00008002);   // asid 5
    write(TLB_WRITE_INDEXED, 4, 0, 0x00600009, 0x00004003, 0x00008003);   // global
    write(TLB_WRITE_INDEXED, 5, 0x1E000, 0x00A00001, 0x00004002, 0);     // 64 KB pages, asid 1
    testing::internal::GetCapturedStderr();
    struct Case {
        std::uint32_t hi, index;
    };
    // The low 8 bits of each value are the ASID, and an index of 0x80000000 means no match. Entry
    // 5 has two 64 KB pages and covers 0x00A00000 to 0x00A1FFFF, so 0x00A1F001 matches and
    // 0x00A20001 is just past it.
    const Case cases[] = {
        {0x00400005, 3},          {0x00401005, 3},   // either half of the pair
        {0x00400006, 0x80000000}, {0x00402005, 0x80000000},
        {0x006010FF, 4},                             // global: any asid
        {0x00A1F001, 5},          {0x00A20001, 0x80000000},
    };
    for (const auto& c : cases) {
        wr(10, c.hi);
        tlb_instruction(TLB_PROBE);
        EXPECT_EQ(rd(0), c.index) << std::hex << c.hi;
    }
}

TEST_F(Tlb, WriteRandomAndUnmapAllRespectWired) {
    testing::internal::CaptureStderr();
    wr(6, 4);
    // Every entry gets its own 8 KB pair, so the address read back later tells which entry
    // survived.
    for (std::uint32_t i = 0; i < 32; ++i) write(TLB_WRITE_INDEXED, i, 0, 0x01000000 + i * 0x2000, 0x2, 0x2);
    while (rd(1) != 31) {}   // the next Random value is 30
    write(TLB_WRITE_RANDOM, 0, 0, 0x02000000, 0x00004002, 0);   // goes to entry 30
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(tlb_translate(0x02000010), 0x00100010u);
    wr(0, 30);
    tlb_instruction(TLB_READ);
    EXPECT_EQ(rd(10), 0x02000000u);

    kravel_context ctx{};
    tlb_unmap_all(rdram(), &ctx);
    for (std::uint32_t i = 0; i < 32; ++i) {
        wr(0, i);
        tlb_instruction(TLB_READ);
        // Wired is 4, so entries 0 to 3 keep their pairs. The others get a KSEG0 address, which is
        // not translated through the TLB, and so can never match a mapped access.
        if (i < 4) {
            EXPECT_EQ(rd(10), 0x01000000 + i * 0x2000) << i;
        } else {
            EXPECT_EQ(rd(10), 0x80000000u) << i;
            EXPECT_EQ(rd(2) | rd(3) | rd(5), 0u) << i;
        }
    }
    // The four wired entries outlived tlb_unmap_all, so they are removed one by one.
    wr(6, 0);
    for (std::uint32_t i = 0; i < 4; ++i) unmap(i);
}

TEST_F(Tlb, LargePagesAreViewsOfRdram) {
    std::uint8_t* base = rdram();
    map(2, 0x1E000, 0x00020000, 0x00100000, 0x00300000, -1);   // 64 KB pages
    mem_w(base, 0x80100010) = 0xA1B2C3D4;
    // Both addresses show the same memory, so a store through one is seen at once through the
    // other.
    EXPECT_EQ(mem_w(base, 0x00020010), 0xA1B2C3D4u);
    mem_w(base, 0x0003FFFC) = 0x01020304;                       // odd page
    // The pair starts at 0x00020000 and its odd page at 0x00030000; offset 0xFFFC there is
    // 0x0030FFFC in RDRAM.
    EXPECT_EQ(mem_w(base, 0x8030FFFC), 0x01020304u);
    unmap(2);
    EXPECT_FALSE(memtest::readable(kravel::mem_ptr(base, 0x00020010)));
    EXPECT_EQ(mem_w(base, 0x80100010), 0xA1B2C3D4u);
}

TEST_F(Tlb, SmallPagesAreCopiesWrittenBackOnUnmap) {
    std::uint8_t* base = rdram();
    mem_w(base, 0x80200100) = 0x55667788;
    map(3, 0, 0x00400000, 0x00200000, -1, -1);
    // The page was filled from RDRAM when it was mapped, so the earlier store is visible in the
    // copy.
    EXPECT_EQ(mem_w(base, 0x00400100), 0x55667788u);
    mem_w(base, 0x00400104) = 0x99AABBCC;
    EXPECT_EQ(mem_w(base, 0x80200104), 0u);             // a copy: not in RDRAM yet
    EXPECT_FALSE(memtest::readable(kravel::mem_ptr(base, 0x00401000)));   // odd page invalid
    // Unmapping is what carries the changes back. Until then, code that reads the RDRAM address
    // sees the old data.
    unmap(3);
    EXPECT_EQ(mem_w(base, 0x80200104), 0x99AABBCCu);    // written back
    EXPECT_FALSE(memtest::readable(kravel::mem_ptr(base, 0x00400100)));
}

TEST_F(Tlb, MissIsServedFromARegisteredModule) {
    std::uint8_t* base = rdram();
    std::vector<std::uint8_t> image(0x1800);
    // Mixing in the high byte makes the second page differ from the first, so a page filled from
    // the wrong offset is noticed.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::uint8_t(i ^ (i >> 8));
    image[0] = 0xDE; image[1] = 0xAD; image[2] = 0xBE; image[3] = 0xEF;
    // The module spans 0x3000 bytes but only 0x1800 come from data: the rest reads zero.
    tlb_register_module(0x00600000, 0x3000, image.data(), std::uint32_t(image.size()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(mem_w(base, 0x00600000), 0xDEADBEEFu);
    EXPECT_EQ(kravel::mem_b(base, 0x006017FF), image[0x17FF]);
    // The data ends in the middle of this page, at 0x1800, and the rest of the page must be zero.
    EXPECT_EQ(mem_w(base, 0x00601800), 0u);
    EXPECT_EQ(mem_w(base, 0x00602FFC), 0u);
    // Four loads give three lines: 0x006017FF and 0x00601800 lie in the same page, which is filled
    // only on the first touch.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ZORVA] paging: module page 0x00600000 filled from the ROM\n"
              "[ZORVA] paging: module page 0x00601000 filled from the ROM\n"
              "[ZORVA] paging: module page 0x00602000 filled from the ROM\n");
    mem_w(base, 0x00600004) = 5;   // module pages are writable copies
    EXPECT_EQ(mem_w(base, 0x00600004), 5u);
    EXPECT_FALSE(memtest::readable(kravel::mem_ptr(base, 0x00603000)));   // outside the module
}

// Stands in for the OS emulation: the game's fault handler maps the page, then resumes.
struct FakeOs {
    static inline int stops = 0;
    static inline bool post_result = true;
    static bool is_game_thread() { return true; }
    static std::uint32_t current_thread() { return 0x80300000; }
    static bool post_fault_event() { return post_result; }
    // Does at once what the game's handler would do while the thread is stopped. The missing page
    // must be mapped when this returns, because the load is then tried again.
    static void stop_current_thread(std::uint8_t* rdram) {
        ++stops;
        kravel_context ctx{};
        ctx.r4 = 9;
        ctx.r5 = 0x1E000;
        ctx.r6 = 0x00700000;
        // The 64 KB even page at 0x00700000 goes to 0x00500000, so the missed address 0x00700020
        // reads the word the test put at 0x80500020.
        ctx.r7 = 0x00500000;
        ctx.r29 = kravel::sext32(0x807FF000);
        mem_w(rdram, 0x807FF010) = 0xFFFFFFFF;
        mem_w(rdram, 0x807FF014) = 0xFFFFFFFF;
        tlb_map(rdram, &ctx);
    }
};

TEST_F(Tlb, MissIsHandedToTheGameFaultHandler) {
    std::uint8_t* base = rdram();
    kravel::TlbFaultServices services;
    services.is_game_thread = FakeOs::is_game_thread;
    services.current_thread = FakeOs::current_thread;
    services.post_fault_event = FakeOs::post_fault_event;
    services.stop_current_thread = FakeOs::stop_current_thread;
    kravel::tlb_set_fault_services(services);
    // Names the RDRAM word in which the miss handling leaves the address of the faulting thread.
    tlb_set_fault_thread_variable(0x80310000);
    mem_w(base, 0x80300014) = 6;                    // thread id
    kravel::mem_h(base, 0x80300010) = 1;            // state: runnable
    mem_w(base, 0x80500020) = 0x0BADF00D;

    testing::internal::CaptureStderr();
    std::uint32_t v = mem_w(base, 0x00700020);      // a load: cause 8
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v, 0x0BADF00Du);
    EXPECT_EQ(FakeOs::stops, 1);
    // The thread structure receives the cause at offset 0x120 and the missed address at 0x124,
    // where the game's handler looks for them.
    EXPECT_EQ(mem_w(base, 0x80300120), 8u);
    EXPECT_EQ(mem_w(base, 0x80300124), 0x00700020u);
    EXPECT_EQ(mem_w(base, 0x80310000), 0x80300000u);
    // The state set to 1 above must be cleared, as the thread is stopped and no longer runnable.
    EXPECT_EQ(kravel::mem_h(base, 0x80300010), 0);
    EXPECT_NE(err.find("[ZORVA] TLB miss at 0x00700020 (load, thread 6): handed to the game's fault handler\n"),
              std::string::npos)
        << err;

    // The entry, the thread variable and the services are process-wide, so they are reset here to
    // keep later misses away from the fake OS.
    unmap(9);
    tlb_set_fault_thread_variable(0);
    kravel::tlb_set_fault_services({});
}

} // namespace
