/*
 * Checks the runtime helpers that translated code relies on: FR switching, float-to-integer
 * conversion, division edge cases, byte order in RDRAM, and the paths that end the process.
 * Operands of conversions and divisions pass through volatile variables so that the work happens
 * at run time, not in the compiler. The rounding mode, the syscall counter and the installed
 * function lookup outlive a single test, so tests that change the mode put it back. Fatal paths
 * run in death-test child processes.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cmath>
#include <limits>
#include <unistd.h>
#include <vector>

#include "kravel/function_lookup.h"
#include "kravel/kravel.h"

namespace {

kravel_context fresh_context() {
    kravel_context ctx;
    kravel::init_context(ctx);
    return ctx;
}

uint8_t* ctx_byte(kravel_context& ctx, size_t offset) {
    return reinterpret_cast<uint8_t*>(&ctx) + offset;
}

TEST(Cop0Status, NewContextHasOddRegistersInHighWordsOfEvenSlots) {
    kravel_context ctx = fresh_context();
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), ctx_byte(ctx, 260));
    ctx.f2.d = 1.5;
    // f3 is the high half of the double in f2.
    EXPECT_EQ(kravel::fpr_odd(&ctx, 3), uint32_t(ctx.f2.u64 >> 32));
}

// 0x24000001 contains the FR bit 0x04000000 and 0x20000001 does not. Four bytes further on, f_odd
// reaches the low word of the odd registers' own slots, so a write to register 5 shows in ctx.f5.
TEST(Cop0Status, FrSwitchesOddRegisterViewAndBack) {
    kravel_context ctx = fresh_context();
    cop0_status_write(&ctx, 0x24000001);  // FR set
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), ctx_byte(ctx, 264));
    kravel::fpr_odd(&ctx, 5) = 0x12345678;
    EXPECT_EQ(ctx.f5.u32l, 0x12345678u);
    EXPECT_EQ(ctx.cop0_status, 0x24000001u);

    cop0_status_write(&ctx, 0x20000001);  // FR cleared again
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), ctx_byte(ctx, 260));
    EXPECT_EQ(ctx.cop0_status, 0x20000001u);
}

TEST(Cop0Status, UnchangedFrOnlyStoresTheValue) {
    kravel_context ctx = fresh_context();
    // A stale pointer and mode byte must survive a write that leaves FR as it is.
    uint32_t marker = 0;
    ctx.f_odd = &marker;
    ctx.fr_mode = 7;
    cop0_status_write(&ctx, 0x80000001);
    EXPECT_EQ(ctx.f_odd, &marker);
    EXPECT_EQ(ctx.fr_mode, 7);
    EXPECT_EQ(ctx.cop0_status, 0x80000001u);
    EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF80000001ull);
    // The mask leaves 0x7BFFFFFF, with FR still clear. Bit 31 is clear too, so the upper half
    // reads as zeros, unlike 0x80000001 above.
    cop0_status_write(&ctx, 0x7FFFFFFF & ~0x04000000u);
    EXPECT_EQ(cop0_status_read(&ctx), 0x7BFFFFFFull);
}

// The counter belongs to the process, so the four lines appear only if no earlier test called the
// handler. Null arguments will do, since the handler uses only the address.
TEST(Syscall, ReportedFourTimesThenSilent) {
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 6; i++) {
        kravel_syscall_handler(nullptr, nullptr, 0x80001000 + 4 * i);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[ZORVA] syscall at 0x80001000 ignored\n"
              "[ZORVA] syscall at 0x80001004 ignored\n"
              "[ZORVA] syscall at 0x80001008 ignored\n"
              "[ZORVA] syscall at 0x8000100C ignored\n");
}

enum class Conv { cvt, trunc, round, ceil, floor };

// One input with the results of both widths, since a value such as 3.0e9 is invalid as 32-bit but
// converts as 64-bit.
struct ConvCase {
    Conv conv;
    uint32_t fcsr;  // rounding mode in effect
    double value;
    int32_t w;
    int64_t l;
};

class FloatToInt : public testing::TestWithParam<ConvCase> {
protected:
    void TearDown() override { std::fesetround(FE_TONEAREST); }
};

// FCSR values 0 to 3 stand for nearest, toward zero, up and down. The mode is set before the
// conversion, so cvt can follow it and the fixed-direction forms can be seen to ignore it.
TEST_P(FloatToInt, GivesConsoleResult) {
    const ConvCase& c = GetParam();
    kravel::fcsr_write(c.fcsr);
    volatile double v = c.value;
    int32_t w = 0;
    int64_t l = 0;
    switch (c.conv) {
    case Conv::cvt: w = kravel::cvt_w(v); l = kravel::cvt_l(v); break;
    case Conv::trunc: w = kravel::trunc_w(v); l = kravel::trunc_l(v); break;
    case Conv::round: w = kravel::round_w(v); l = kravel::round_l(v); break;
    case Conv::ceil: w = kravel::ceil_w(v); l = kravel::ceil_l(v); break;
    case Conv::floor: w = kravel::floor_w(v); l = kravel::floor_l(v); break;
    }
    EXPECT_EQ(w, c.w) << "value " << c.value;
    EXPECT_EQ(l, c.l) << "value " << c.value;
}

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();
// The result for an invalid input equals the smallest integer, so it cannot be told from a true
// -2147483648; the table writes INT32_MIN where the value is genuine.
constexpr int32_t W_BAD = INT32_MIN;
constexpr int64_t L_BAD = INT64_MIN;

// The range check follows rounding: cvt takes 2147483647.6 to 2147483648, one too many for 32
// bits, while trunc takes 2147483647.9 to 2147483647, which fits. 9223372036854774784 is the
// largest double below 2^63. Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
INSTANTIATE_TEST_SUITE_P(Cases, FloatToInt, testing::Values(
    // Invalid values: NaN, out of range, infinities.
    ConvCase{Conv::cvt, 0, 3.0e9, W_BAD, 3000000000},
    ConvCase{Conv::cvt, 0, -3.0e9, W_BAD, -3000000000},
    ConvCase{Conv::cvt, 0, nan_value, W_BAD, L_BAD},
    ConvCase{Conv::trunc, 0, nan_value, W_BAD, L_BAD},
    ConvCase{Conv::cvt, 0, 1.0e19, W_BAD, L_BAD},
    ConvCase{Conv::floor, 0, -1.0e19, W_BAD, L_BAD},
    ConvCase{Conv::cvt, 0, inf_value, W_BAD, L_BAD},
    ConvCase{Conv::cvt, 0, -inf_value, W_BAD, L_BAD},
    // Range limits, judged after rounding.
    ConvCase{Conv::trunc, 0, 2147483647.9, 2147483647, 2147483647},
    ConvCase{Conv::cvt, 0, 2147483647.6, W_BAD, 2147483648},
    ConvCase{Conv::cvt, 0, -2147483648.0, INT32_MIN, -2147483648},
    ConvCase{Conv::trunc, 0, -2147483648.9, INT32_MIN, -2147483648},
    ConvCase{Conv::floor, 0, -2147483648.5, W_BAD, -2147483649},
    ConvCase{Conv::trunc, 0, 9223372036854775808.0, W_BAD, L_BAD},
    ConvCase{Conv::trunc, 0, -9223372036854775808.0, W_BAD, INT64_MIN},
    ConvCase{Conv::trunc, 0, 9223372036854774784.0, W_BAD, 9223372036854774784},
    // cvt follows the FCSR rounding mode.
    ConvCase{Conv::cvt, 0, 2.5, 2, 2},
    ConvCase{Conv::cvt, 0, 3.5, 4, 4},
    ConvCase{Conv::cvt, 0, -2.5, -2, -2},
    ConvCase{Conv::cvt, 1, 1.75, 1, 1},
    ConvCase{Conv::cvt, 1, -1.75, -1, -1},
    ConvCase{Conv::cvt, 2, 1.25, 2, 2},
    ConvCase{Conv::cvt, 2, -1.25, -1, -1},
    ConvCase{Conv::cvt, 3, 1.25, 1, 1},
    ConvCase{Conv::cvt, 3, -1.25, -2, -2},
    // Fixed-direction forms ignore the FCSR.
    ConvCase{Conv::trunc, 2, -1.75, -1, -1},
    ConvCase{Conv::round, 1, 2.5, 2, 2},
    ConvCase{Conv::round, 3, 3.5, 4, 4},
    ConvCase{Conv::round, 2, -0.5, 0, 0},
    ConvCase{Conv::round, 0, -1.5, -2, -2},
    ConvCase{Conv::round, 0, 1.49999999, 1, 1},
    ConvCase{Conv::ceil, 3, 1.01, 2, 2},
    ConvCase{Conv::ceil, 0, -1.99, -1, -1},
    ConvCase{Conv::floor, 2, 1.99, 1, 1},
    ConvCase{Conv::floor, 0, -0.01, -1, -1}));

TEST(FloatToInt, SinglePrecisionArgumentsConvertExactly) {
    volatile float big = 3.0e9f;
    volatile float nan = std::numeric_limits<float>::quiet_NaN();
    volatile float f = 16777215.0f;
    EXPECT_EQ(kravel::cvt_w(big), INT32_MIN);
    EXPECT_EQ(kravel::trunc_w(nan), INT32_MIN);
    EXPECT_EQ(kravel::trunc_w(f), 16777215);
}

TEST(Fcsr, ReadReturnsTheRoundingModeOfTheHostThread) {
    for (uint32_t mode : {1u, 2u, 3u, 0u}) {
        kravel::fcsr_write(0x01000F80u | mode);  // other bits have no effect
        EXPECT_EQ(kravel::fcsr_read(), mode);
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    kravel::fcsr_write(1);
    // 1/3 has no exact binary form, so rounding toward zero and rounding upward must give two
    // different floats.
    volatile float a = 1.0f, b = 3.0f;
    float toward_zero = a / b;
    kravel::fcsr_write(2);
    float upward = a / b;
    kravel::fcsr_write(0);
    EXPECT_LT(toward_zero, upward);  // the mode reaches ordinary arithmetic
}

template <typename T>
struct DivCase {
    T n, d, quot, rem;
};

// A zero divisor gives -1 for a dividend of zero or more and 1 for a negative one, with the
// dividend as remainder. INT32_MIN / -1 wraps to INT32_MIN, remainder 0. C++ leaves both cases
// undefined, so div32 has to treat them apart from ordinary division.
TEST(Division, Signed32) {
    const DivCase<int32_t> cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {5, 0, -1, 5},
        {0, 0, -1, 0},
        {-5, 0, 1, -5},
        {INT32_MIN, -1, INT32_MIN, 0},
        {INT32_MIN, 1, INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        volatile int32_t n = c.n, d = c.d;
        auto r = kravel::div32(n, d);
        EXPECT_EQ(r.quot, c.quot) << c.n << " / " << c.d;
        EXPECT_EQ(r.rem, c.rem) << c.n << " % " << c.d;
    }
}

// Here a zero divisor gives all ones. The bit patterns that overflow as signed values are an
// ordinary division: 0x80000000 is less than 0xFFFFFFFF, so the quotient is 0 and the dividend
// remains.
TEST(Division, Unsigned32) {
    const DivCase<uint32_t> cases[] = {
        {7, 2, 3, 1},
        {0xFFFFFFF9u, 2, 0x7FFFFFFCu, 1},
        {5, 0, 0xFFFFFFFFu, 5},
        {0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u},
    };
    for (const auto& c : cases) {
        volatile uint32_t n = c.n, d = c.d;
        auto r = kravel::divu32(n, d);
        EXPECT_EQ(r.quot, c.quot) << c.n << " / " << c.d;
        EXPECT_EQ(r.rem, c.rem) << c.n << " % " << c.d;
    }
}

// 0x123456789A / 0x10 has a quotient wider than 32 bits, which would expose a helper that narrows
// its operands.
TEST(Division, Signed64) {
    const DivCase<int64_t> cases[] = {
        {-7, 2, -3, -1},
        {INT64_C(0x123456789A), 0x10, INT64_C(0x123456789), 0xA},
        {9, 0, -1, 9},
        {-9, 0, 1, -9},
        {INT64_MIN, -1, INT64_MIN, 0},
    };
    for (const auto& c : cases) {
        volatile int64_t n = c.n, d = c.d;
        auto r = kravel::div64(n, d);
        EXPECT_EQ(r.quot, c.quot) << c.n << " / " << c.d;
        EXPECT_EQ(r.rem, c.rem) << c.n << " % " << c.d;
    }
}

TEST(Division, Unsigned64) {
    const DivCase<uint64_t> cases[] = {
        {0xFFFFFFFFFFFFFFF9ull, 2, 0x7FFFFFFFFFFFFFFCull, 1},
        {9, 0, ~0ull, 9},
        {0x8000000000000000ull, ~0ull, 0, 0x8000000000000000ull},
    };
    for (const auto& c : cases) {
        volatile uint64_t n = c.n, d = c.d;
        auto r = kravel::divu64(n, d);
        EXPECT_EQ(r.quot, c.quot) << c.n << " / " << c.d;
        EXPECT_EQ(r.rem, c.rem) << c.n << " % " << c.d;
    }
}

TEST(MemoryView, SubWordAccessesUseTheConsoleByteOrder) {
    // Elements of word size give the buffer the alignment that word accesses need, and they start
    // at zero, so the bytes around a store are known.
    std::vector<uint32_t> words(0x110000 / 4);
    uint8_t* rdram = reinterpret_cast<uint8_t*>(words.data());
    // RDRAM keeps each console word in host order, so a byte address is XORed with 3: offset
    // 0x109BC8 becomes 0x109BCB. A halfword address is XORed with 2 and becomes 0x109BCA.
    kravel::mem_b(rdram, 0x80109BC8) = 0xAB;
    EXPECT_EQ(rdram[0x109BCB], 0xAB);
    EXPECT_EQ(kravel::mem_w(rdram, 0x80109BC8), 0xAB000000u);  // the most significant byte
    kravel::mem_h(rdram, 0x80109BC8) = 0x1234;
    EXPECT_EQ(*reinterpret_cast<uint16_t*>(rdram + 0x109BCA), 0x1234);
    // A doubleword is two words with the high one at the lower address, so a plain 64-bit store on
    // a little-endian host would swap the halves.
    kravel::store_d(rdram, 0x80109BD0, 0x1122334455667788ull);
    EXPECT_EQ(kravel::mem_w(rdram, 0x80109BD0), 0x11223344u);
    EXPECT_EQ(kravel::mem_w(rdram, 0x80109BD4), 0x55667788u);
    EXPECT_EQ(kravel::load_d(rdram, 0x80109BD0), 0x1122334455667788ull);
}

// The fatal paths print to standard output; the death statements route it to
// standard error, where the death test can see it.
TEST(FatalPathsDeathTest, SwitchErrorEndsWithStatus1) {
    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO);
        switch_error("func_8000F1D8", 0x8000F230, 0x80097668);
    }, testing::ExitedWithCode(1),
        "Switch-case out of bounds in func_8000F1D8 at 0x8000F230 for jump table at 0x80097668");
}

TEST(FatalPathsDeathTest, BreakEndsWithStatus1) {
    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO);
        do_break(0x8007BD84);
    }, testing::ExitedWithCode(1), "Encountered break at original vram 0x8007BD84");
}

// Leaves a recognisable value in r2, to prove that the function returned by the lookup is the one
// that ran.
void marked_function(uint8_t*, kravel_context* ctx) { ctx->r2 = 0x51; }

kravel_func find_one(uint32_t vram) { return vram == 0x80000400u ? marked_function : nullptr; }

TEST(FunctionLookupDeathTest, HitsComeFromTheInstalledLookupAndAMissEndsTheProcess) {
    kravel::set_function_lookup({find_one, nullptr});
    kravel_context ctx = fresh_context();
    get_function(0x80000400)(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0x51u);
    // The miss diagnostics run first, then the message and status 1.
    kravel::set_function_lookup({find_one, [](uint32_t vram) { std::fprintf(stderr, "dump %08X\n", vram); }});
    // The anchors make the pattern cover the whole output, so it also fixes the order of dump and
    // message.
    EXPECT_EXIT(get_function(0x80000404), testing::ExitedWithCode(1),
                "^dump 80000404\nFailed to find function at 0x80000404\n$");
    // Nothing installed: every lookup misses.
    kravel::set_function_lookup({});
    EXPECT_EXIT(get_function(0x80000400), testing::ExitedWithCode(1), "^Failed to find function at 0x80000400\n$");
}

} // namespace
