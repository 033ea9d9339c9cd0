// The memory, string and 64-bit routines: the 64-bit operations against the same C compiled for
// the console's processor (libgcc's helpers) under qemu-mips, the routines' own rules where
// they differ, the breaks of a zero divisor, and the memory routines byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kravel/tlb.h"
#include "sdk/sdk.h"
#include "sdk_reference_program.h"
#include "support/sdk_data.h"

namespace sdk_test {
namespace {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::hi;
using kravel_test::join;
using kravel_test::lo;
using kravel_test::Words;

// Tests call the translated routines on simulated RDRAM and check registers and memory afterwards.
// The 64-bit test gathers host results beside matching requests, sends the batch to the MIPS
// reference program once and compares by index; the other tests use values worked out by hand or
// by host code such as memmove. The two helpers below load doubleword or double arguments and
// return the v0:v1 pair. Strays builds on this fixture with a fake function at a continuation
// address, which records the context it receives. A break or a failed lookup exits the process, so
// those cases run as death tests.
class Libc : public Sdk {
protected:
    // With two doublewords, a fills a0:a1 and b fills a2:a3, high word first.
    std::uint64_t pair_call(kravel_func f, std::uint64_t a, std::uint64_t b) {
        caller.call(f, Args().dw(a).dw(b));
        return caller.v0v1();
    }
    // The context must be set up before f12 is written, which is why this uses setup() and
    // invoke() rather than a single call().
    std::uint64_t double_call(kravel_func f, double d) {
        caller.setup().f12.d = d;
        caller.invoke(f);
        return caller.v0v1();
    }
};

TEST_F(Libc, SixtyFourBitRoutinesMatchTheHardware) {
    std::mt19937_64 rng(23);
    struct Pending {
        const char* name;
        std::uint64_t host;
        std::size_t word;   // of the answer: 0, or 2 for a second result
    };
    // pending[i] and requests[i] belong together: the answers come back in request order, so
    // nothing may be pushed to one vector without the other.
    std::vector<Pending> pending;
    std::vector<Words> requests;
    // The host result is an argument, so the routine has already run when this stores it. Later
    // calls can overwrite registers and RDRAM without changing it.
    const auto expect = [&](const char* name, std::uint64_t host, Words request, std::size_t word = 0) {
        pending.push_back({name, host, word});
        requests.push_back(std::move(request));
    };
    // The index picks the magnitude and rng() the value. Since the caller passes i and i + 1, the
    // two operands come from different classes: i = 0 pairs a full 64-bit a with a 32-bit b, i = 1
    // a 32-bit a with a signed byte, i = 2 a signed byte with a full 64-bit b.
    const auto operands = [&](int i) {
        // Mixed magnitudes: full 64-bit, 32-bit and small values, both signs.
        const std::uint64_t r = rng();
        return i % 3 == 0 ? r : i % 3 == 1 ? r >> 32 : std::uint64_t(std::int64_t(std::int8_t(r)));
    };
    for (int i = 0; i < 60; i++) {
        // Setting the low bit keeps the divisor from being zero, which would reach a break and end
        // the test program.
        const std::uint64_t a = operands(i), b = operands(i + 1) | 1;
        expect("__ull_rem", pair_call(__ull_rem, a, b), {op::ull_rem, hi(a), lo(a), hi(b), lo(b)});
        // The request is ull_rem here too, because __ll_rem takes an unsigned remainder despite
        // the signed form of its name.
        expect("__ll_rem", pair_call(__ll_rem, a, b), {op::ull_rem, hi(a), lo(a), hi(b), lo(b)});
        // The most negative value by -1 reaches the overflow break of __ll_mod, so it is left to
        // the death test.
        if (!(a == 0x8000000000000000ull && b == ~0ull)) {
            expect("__ll_mod", pair_call(__ll_mod, a, b), {op::ll_mod, hi(a), lo(a), hi(b), lo(b)});
        }
        // Shifts stay within 0 to 63; a count of 64 is checked by hand in the next test.
        const std::uint32_t shift = std::uint32_t(rng() % 64);
        expect("__ll_rshift", pair_call(__ll_rshift, a, shift), {op::ll_rshift, hi(a), lo(a), shift});

        const std::int16_t divisor = std::int16_t(rng() | 1);
        // Two result pointers take a0 and a1, the numerator a2:a3, and the divisor the fifth slot
        // at sp+0x10. The divisor goes in zero-extended; the routine reads the low halfword as
        // signed.
        caller.call(__ull_divremi, Args().w(0x80100000).w(0x80100008).dw(a).w(std::uint32_t(std::uint16_t(divisor))));
        const Words request = {op::ull_divremi, hi(a), lo(a), std::uint32_t(std::uint16_t(divisor))};
        // One request yields both results: words 0 and 1 hold the quotient, words 2 and 3 the
        // remainder. It is queued twice so that each pending entry keeps its own index.
        expect("__ull_divremi quotient", rdram.dw(0x80100000), request);
        expect("__ull_divremi remainder", rdram.dw(0x80100008), request, 2);

        // The fraction lies between 0 and just over 1, and the exponent is at most 61, so d stays
        // near or below 2^61. That fits both signed and unsigned 64-bit results; out-of-range
        // input has its own checks below.
        const double d = std::ldexp(double(std::int64_t(rng() >> 1)) / 9.2e18, int(rng() % 62));
        const double signed_d = (rng() & 1) ? -d : d;
        // The signed value goes to __d_to_ll alone. The unsigned conversions get the non-negative
        // d, since they turn values such as -2.0 into all ones.
        expect("__d_to_ll", double_call(__d_to_ll, signed_d), {op::d_to_ll, hi(bits(signed_d)), lo(bits(signed_d))});
        expect("__d_to_ull", double_call(__d_to_ull, d), {op::d_to_ull, hi(bits(d)), lo(bits(d))});
        const float f = float(d);
        caller.setup().f12.fl = f;
        caller.invoke(__f_to_ull);
        expect("__f_to_ull", caller.v0v1(), {op::f_to_ull, bits(f)});
        caller.call(__ll_to_d, Args().dw(a));
        expect("__ll_to_d", bits(caller.f0_d()), {op::ll_to_d, hi(a), lo(a)});
    }
    // The whole batch goes through a single run of the reference program, after the host calls are
    // done.
    const std::vector<Words> answers = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM).run(requests);
    for (std::size_t i = 0; i < pending.size(); i++) {
        const std::size_t w = pending[i].word;
        EXPECT_EQ(pending[i].host, join(answers[i][w], answers[i][w + 1])) << pending[i].name << " request " << i;
    }
}

TEST_F(Libc, SixtyFourBitRulesWhereTheRoutinesDifferFromTheHardware) {
    EXPECT_EQ(pair_call(__ll_rem, ~0ull, 10), 5u) << "an unsigned remainder";
    // The result takes the sign of the divisor: -7 by 2 truncates to remainder -1, and adding 2
    // gives 1. Likewise 7 by -2 gives 1, then -1. An exact division such as -8 by 2 stays 0.
    EXPECT_EQ(std::int64_t(pair_call(__ll_mod, std::uint64_t(-7), 2)), 1);
    EXPECT_EQ(std::int64_t(pair_call(__ll_mod, 7, std::uint64_t(-2))), -1);
    EXPECT_EQ(std::int64_t(pair_call(__ll_mod, std::uint64_t(-8), 2)), 0);
    EXPECT_EQ(pair_call(__ll_rshift, 0x8000000000000001ull, 64), 0x8000000000000001ull) << "64 shifts by 0";
    // The shift is arithmetic: the sign bit is copied down through the 63 vacated places, leaving
    // all ones.
    EXPECT_EQ(pair_call(__ll_rshift, 0x8000000000000000ull, 63), ~0ull);

    // Input with no unsigned result, including NaN, gives all ones, while -0.5 truncates to 0 and
    // is valid. The signed conversion answers the most negative value instead.
    EXPECT_EQ(double_call(__d_to_ull, -2.0), ~0ull);
    EXPECT_EQ(double_call(__d_to_ull, -0.5), 0u);
    EXPECT_EQ(double_call(__d_to_ull, NAN), ~0ull);
    EXPECT_EQ(double_call(__d_to_ull, 1e300), ~0ull);
    EXPECT_EQ(double_call(__d_to_ll, NAN), 0x8000000000000000ull);
    EXPECT_EQ(double_call(__d_to_ll, 1e19), 0x8000000000000000ull);
    EXPECT_EQ(double_call(__d_to_ll, -9.5), std::uint64_t(-9));

    // The conversions truncate whatever the rounding mode, and leave the mode as it was.
    std::fesetround(FE_UPWARD);
    // Rounding upward would give 3 here and 8 for 7.9 below, so a conversion that followed the
    // current mode would show.
    EXPECT_EQ(double_call(__d_to_ull, 2.7), 2u);
    caller.setup().f12.fl = 7.9f;
    caller.invoke(__f_to_ull);
    EXPECT_EQ(caller.v0v1(), 7u);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    // The rounding mode outlives the test, so it must be put back for the tests that run later in
    // the same process. The checks above are EXPECTs, which do not return early and skip this.
    std::fesetround(FE_TONEAREST);

    // A divisor of -1 in the halfword divides by 2^64 - 1.
    caller.call(__ull_divremi, Args().w(0x80100000).w(0x80100008).dw(~0ull).w(0xFFFF));
    // 0xFFFF sign-extends to 2^64 - 1, which goes into the equal numerator once with nothing left.
    EXPECT_EQ(rdram.dw(0x80100000), 1u);
    EXPECT_EQ(rdram.dw(0x80100008), 0u);
    caller.call(__ull_divremi, Args().w(0x80100000).w(0x80100008).dw(100).w(0x12340007));
    // 0x12340007 is read as 7, and 100 = 14 * 7 + 2.
    EXPECT_EQ(rdram.dw(0x80100000), 14u) << "only the low halfword of the fifth slot";
    EXPECT_EQ(rdram.dw(0x80100008), 2u);

    // The operands pass through the caller's home slots as doublewords.
    pair_call(__ull_rem, 0x1122334455667788ull, 0x99AABBCCDDEEFF01ull);
    EXPECT_EQ(rdram.dw(caller.sp()), 0x1122334455667788ull);
    EXPECT_EQ(rdram.dw(caller.sp() + 8), 0x99AABBCCDDEEFF01ull);
    caller.call(__ll_to_d, Args().dw(std::uint64_t(-3)));
    EXPECT_EQ(caller.f0_d(), -3.0);
}

// Breaks print to standard output; the death statement routes it to standard error.
TEST_F(Libc, ZeroDivisorsReachTheirBreaks) {
    // The divisor 0x10000 for __ull_divremi counts as zero because its low halfword is zero. The
    // overflow rows divide the most negative value by -1, whose quotient does not fit. Zero and
    // overflow have different break addresses, so the message also proves which check fired.
    const struct {
        const char* name;
        kravel_func f;
        Args args;
        const char* message;
    } cases[] = {
        {"__ull_rem", __ull_rem, Args().dw(5).dw(0), "Encountered break at original vram 0x8006C590"},
        {"__ll_rem", __ll_rem, Args().dw(5).dw(0), "Encountered break at original vram 0x8006C634"},
        {"__ull_divremi", __ull_divremi, Args().w(0x80100000).w(0x80100008).dw(5).w(0x10000),
         "Encountered break at original vram 0x8006C6FC"},
        {"__ll_mod", __ll_mod, Args().dw(5).dw(0), "Encountered break at original vram 0x8006C764"},
        {"__ll_mod overflow", __ll_mod, Args().dw(0x8000000000000000ull).dw(~0ull),
         "Encountered break at original vram 0x8006C780"},
        {"ldiv", n64::ldiv, Args().w(0x80100000).w(5).w(0), "Encountered break at original vram 0x8007BD84"},
        {"ldiv overflow", n64::ldiv, Args().w(0x80100000).w(0x80000000).w(0xFFFFFFFF),
         "Encountered break at original vram 0x8007BD9C"},
    };
    for (const auto& c : cases) {
        // The statement runs in a child process, so the exit and the redirected output do not
        // touch the test program itself.
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                caller.call(c.f, c.args);
            },
            testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

// Truncating divides, then the library's round-down fix-up: a negative quotient with a positive
// remainder moves one step up (7 by -2 gives -2 remainder 3, as on the console).
TEST_F(Libc, DivisionsTruncateThenApplyTheLibraryFixUp) {
    // The fix-up needs both a negative quotient and a positive remainder. 21 by -10 truncates to
    // -2 remainder 1 and becomes -1 remainder 11; 1 by -10 has quotient 0 and 20 by -10 has
    // remainder 0, so both stay as they are.
    const struct {
        std::int32_t num, den, quot, rem;
    } cases[] = {{7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -2, 3}, {-7, -2, 3, -1}, {INT32_MIN, 1, INT32_MIN, 0},
                 {1, -10, 0, 1}, {21, -10, -1, 11}, {20, -10, -2, 0}};
    for (const auto& c : cases) {
        // The result address comes back in v0; the quotient is stored there and the remainder 4
        // bytes on.
        EXPECT_EQ(std::uint32_t(caller.call(n64::ldiv, Args().w(0x80100000).w(std::uint32_t(c.num)).w(std::uint32_t(c.den)))),
                  0x80100000u);
        EXPECT_EQ(std::int32_t(rdram.w(0x80100000)), c.quot) << c.num << "/" << c.den;
        EXPECT_EQ(std::int32_t(rdram.w(0x80100004)), c.rem) << c.num << "/" << c.den;

        // lldiv: a0 result, a2:a3 numerator (a1 skipped), sp+0x10 denominator.
        const std::int64_t num = std::int64_t(c.num) * 3000000000ll, den = c.den;
        caller.call(n64::lldiv, Args().w(0x80100010).dw(std::uint64_t(num)).dw(std::uint64_t(den)));
        std::int64_t quot = num / den, rem = num % den;
        if (quot < 0 && rem > 0) {
            quot += 1;
            rem -= den;
        }
        EXPECT_EQ(std::int64_t(rdram.dw(0x80100010)), quot);
        EXPECT_EQ(std::int64_t(rdram.dw(0x80100018)), rem);
    }
    // A zero denominator follows the runtime's 64-bit divide (quotient -1, no break); the
    // fix-up then moves that quotient to 0.
    caller.call(n64::lldiv, Args().w(0x80100010).dw(41).dw(0));
    // The divide leaves quotient -1 and remainder 41, which meets the fix-up's condition: the
    // quotient becomes 0, and subtracting the zero denominator leaves 41.
    EXPECT_EQ(std::int64_t(rdram.dw(0x80100010)), 0);
    EXPECT_EQ(std::int64_t(rdram.dw(0x80100018)), 41);
}

TEST_F(Libc, BzeroClearsExactlyTheBytesAsked) {
    // Offsets shift the start away from word alignment, and lengths vary where the end falls. A
    // zero or negative length must clear nothing.
    const struct {
        std::uint32_t offset;
        std::int32_t n;
    } cases[] = {{1, 11}, {2, 11}, {3, 11}, {1, 12}, {0, 12}, {3, 35}, {2, 100}, {0, 64}, {1, 0}, {1, -5}, {3, 1}};
    constexpr std::uint32_t area = 0x80100000;
    for (const auto& c : cases) {
        // The area is refilled for each case with a nonzero pattern, so both a missed byte and a
        // write outside the range are visible.
        rdram.fill(area, 256, 0xA5);
        caller.call(n64::bzero, Args().w(area + 16 + c.offset).w(std::uint32_t(c.n)));
        const std::vector<std::uint8_t> got = rdram.bytes(area, 256);
        for (std::uint32_t i = 0; i < 256; i++) {
            // For offset 1 and length 11, bytes 17 to 27 must be zero while 16 and 28 keep 0xA5.
            const bool cleared = c.n > 0 && i >= 16 + c.offset && i < 16 + c.offset + std::uint32_t(c.n);
            ASSERT_EQ(got[i], cleared ? 0 : 0xA5) << "offset " << c.offset << " length " << c.n << " byte " << i;
        }
    }
}

TEST_F(Libc, BcopyEqualsMemmove) {
    const struct {
        std::uint32_t src, dst, n;
    } cases[] = {
        {0, 100, 64}, {0, 101, 64}, {3, 103, 77},   // apart, same and different alignment
        {0, 8, 64},   {0, 4, 33},   {1, 5, 70},     // destination above inside the source: backward
        {8, 0, 64},   {5, 1, 70},   {2, 1, 40},     // below: forward
        {2, 3, 40},   {0, 32, 48},  {16, 17, 3},
        {0, 0, 64},   {4, 40, 0},   {7, 6, 1},
    };
    constexpr std::uint32_t area = 0x80100000;
    std::vector<std::uint8_t> host(256);
    for (const auto& c : cases) {
        // Multiplying by the odd number 7 modulo 256 gives 256 distinct bytes, so a byte copied
        // from the wrong place cannot match by chance.
        for (std::uint32_t i = 0; i < 256; i++) host[i] = std::uint8_t(i * 7 + 3);
        rdram.put(area, host);
        // bcopy takes the source first, the reverse of memmove, and returns the destination, even
        // for a length of 0.
        EXPECT_EQ(std::uint32_t(caller.call(n64::bcopy, Args().w(area + c.src).w(area + c.dst).w(c.n))), area + c.dst);
        std::memmove(host.data() + c.dst, host.data() + c.src, c.n);
        // Comparing the whole area also catches writes before or after the destination.
        EXPECT_EQ(rdram.bytes(area, 256), host) << c.src << " -> " << c.dst << " (" << c.n << ")";
    }
}

TEST_F(Libc, CopiesAndStrings) {
    constexpr std::uint32_t area = 0x80100000;
    rdram.put_string(area, "abcdef");
    // memcpy copies ascending byte by byte: an overlap upwards repeats the first bytes.
    EXPECT_EQ(std::uint32_t(caller.call(n64::memcpy, Args().w(area + 2).w(area).w(4))), area + 2);
    // The third byte copied is the 'a' just written at offset 2. A copy that allowed for the
    // overlap would give "ababcd".
    EXPECT_EQ(rdram.string(area), "ababab");

    rdram.put_string(area, "hello, world");
    EXPECT_EQ(caller.call(n64::strlen, Args().w(area)), 12);
    EXPECT_EQ(caller.call(n64::strlen, Args().w(area + 12)), 0);
    EXPECT_EQ(std::uint32_t(caller.call(n64::strchr, Args().w(area).w('o'))), area + 4);
    EXPECT_EQ(std::uint32_t(caller.call(n64::strchr, Args().w(area).w(0x100 | 'w'))), area + 7) << "low 8 bits";
    EXPECT_EQ(caller.call(n64::strchr, Args().w(area).w('z')), 0);
    // The terminator counts as part of the string, so searching for 0 finds it at offset 12
    // instead of failing.
    EXPECT_EQ(std::uint32_t(caller.call(n64::strchr, Args().w(area).w(0))), area + 12);
    EXPECT_EQ(std::uint32_t(caller.call(n64::strchr, Args().w(area + 12).w(0))), area + 12) << "empty string, NUL";
    EXPECT_EQ(caller.call(n64::strchr, Args().w(area + 12).w('h')), 0);

    for (kravel_func f : {func_8006CD00, func_8006CD1C}) {
        caller.call(f, Args().w(1).w(2).w(3).w(4));
        // These entries store their four arguments in the caller's home slots; comparing bytes
        // also checks the big-endian order.
        EXPECT_EQ(rdram.bytes(caller.sp(), 16), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}));
    }
}

TEST_F(Libc, InterruptMaskAndAccessors) {
    constexpr std::uint32_t mask = 0x80094830;
    rdram.w(mask) = 0x00FF0401;
    caller.call(__osGlobalIntMaskClear, Args().w(0xFFFFFFFF));
    EXPECT_EQ(rdram.w(mask), 0x401u) << "0x401 cannot be cleared";
    rdram.w(mask) = 0x00FF0400;
    caller.call(__osGlobalIntMaskClear, Args().w(0xFFFFFFFF));
    // Bit 0 was off before the call and stays off: clearing preserves the bits of 0x401 but does
    // not turn them on.
    EXPECT_EQ(rdram.w(mask), 0x400u);
    caller.call(__osGlobalIntMaskSet, Args().w(0x30001));
    // Setting is a plain OR: 0x400 with 0x30001 gives 0x30401.
    EXPECT_EQ(rdram.w(mask), 0x30401u);

    rdram.w(0x80094C50) = 0x80300000;
    EXPECT_EQ(std::uint32_t(caller.call(__osViGetCurrent)), 0x80300000u);

    // The RSP status register on an address space that maps it.
    rdram.map(0xA4040000, 0x1000);
    caller.call(__osSpSetStatus, Args().w(0x00000125));
    EXPECT_EQ(rdram.w(0xA4040010), 0x125u);
    // The top bit is set so that the full 32-bit value has to come back, negative as a signed
    // word.
    rdram.w(0xA4040010) = 0x80000001;
    EXPECT_EQ(caller.call(__osSpReadStatus), std::int32_t(0x80000001));
}

// The stray entries: four that do nothing, two that continue at ra, one past the section's end.
class Strays : public Libc {
protected:
    Strays() {
        caller.expect_saved_registers(false);   // they hand values on in s-registers by design
        table.fake(continuation, [this](std::uint8_t*, kravel_context* ctx) {
            continued++;
            seen = *ctx;
        });
    }
    static constexpr std::uint32_t continuation = 0x80400000;
    int continued = 0;
    kravel_context seen{};
};

TEST_F(Strays, EmptyEntriesChangeNothing) {
    for (kravel_func f : {func_8007B2D8, func_8007BE00, func_8007BE08, func_8007BF18}) {
        kravel_context& ctx = caller.setup(Args().w(1).w(2));
        // The copy is taken after setup, so a difference can come only from the entry itself. The
        // comparison spans the whole context, not just the registers passed.
        const kravel_context before = ctx;
        caller.invoke(f);
        EXPECT_EQ(std::memcmp(&before, &caller.ctx(), sizeof before), 0);
    }
}

TEST_F(Strays, LoadsThroughS8AndContinuesAtRa) {
    // The entry reads a word at s8 and signed halfwords at +4 and +6. 0xFFFE therefore arrives as
    // -2, and t4 gets the top ten bits of the word, 0x300, by an unsigned shift.
    rdram.w(0x80300000) = 0xC0000123;
    rdram.h(0x80300004) = 0xFFFE;
    rdram.h(0x80300006) = 0x0005;
    kravel_context& ctx = caller.setup();
    ctx.r30 = kravel::sext32(0x80300000);
    ctx.r31 = kravel::sext32(continuation);
    caller.invoke(func_8007BF34);
    // Without an arrival, seen would still be zeroed and the checks below would mean nothing, so
    // the test stops here.
    ASSERT_EQ(continued, 1);
    EXPECT_EQ(seen.r19, kravel::sext32(0xC0000123));    // s3
    EXPECT_EQ(seen.r18, kravel::sext32(0xFFFFFFFE));    // s2
    EXPECT_EQ(seen.r20, 5u);                            // s4
    EXPECT_EQ(seen.r12, 0xC0000123u >> 22);             // t4
    EXPECT_EQ(seen.r21, kravel::sext32(continuation));  // s5 = ra
}

// The caller's words at sp+0x18, sp+0x40 and sp+0x44, as slots of its argument area.
Args counter_words(std::uint32_t w18, std::uint32_t w40, std::uint32_t w44) {
    Args args;
    for (std::uint32_t slot = 0; slot < 18; slot++) args.w(slot == 6 ? w18 : slot == 16 ? w40 : slot == 17 ? w44 : 0);
    return args;
}

TEST_F(Strays, CounterSequenceOnCop0) {
    // s7 - 3296 <= 0: s4 = s3 + s2 and on to ra.
    const std::uint32_t sp = caller.sp();
    // s2 becomes 1000 - 3296 = -2296, which takes the short path. s4 is then 100 - 2296 = -2196,
    // and s7 is reloaded from the word at sp+0x44.
    kravel_context& first = caller.setup(counter_words(100, 0, 5000));
    first.r23 = 1000;
    first.r31 = kravel::sext32(continuation);
    caller.invoke(func_8007BF70);
    ASSERT_EQ(continued, 1);
    EXPECT_EQ(std::int32_t(seen.r18), 1000 - 3296);
    EXPECT_EQ(std::int32_t(seen.r20), 100 + 1000 - 3296);
    EXPECT_EQ(seen.r23, 5000u);
    EXPECT_EQ(seen.r21, kravel::sext32(continuation));

    // s7 - 3296 > 0 and W44 - (W18 + s2) >= 0: s4 = Compare, then the EntryHi wait ends at once
    // (W18 - EntryHi >= 0), the new W18 goes to Count.
    cop0_register_write(rdram, nullptr, 10, 10000);
    cop0_register_write(rdram, nullptr, 11, 0x123);
    kravel_context& second = caller.setup(counter_words(20000, 0, 50000));
    second.r23 = 4296;   // s2 = 1000
    second.r31 = kravel::sext32(continuation);
    caller.invoke(func_8007BF70);
    ASSERT_EQ(continued, 2);
    // 20000 plus s2 = 1000 gives 21000, written back to the caller's slot and also left in s7.
    EXPECT_EQ(rdram.w(sp + 0x18), 21000u);
    EXPECT_EQ(seen.r23, 21000u);
    EXPECT_EQ(seen.r18, 999u);
    EXPECT_EQ(seen.r20, 3296u);
    EXPECT_EQ(seen.r17, 1u);
}

TEST_F(Strays, PastTheEndOfTheSectionNoFunctionIsFound) {
    // The entry runs on to the address 8 bytes after its own, where no function is registered; the
    // failed lookup exits with code 1.
    EXPECT_EXIT(caller.call(func_8007C02C), testing::ExitedWithCode(1), "Failed to find function at 0x8007C034");
}

} // namespace
} // namespace sdk_test
