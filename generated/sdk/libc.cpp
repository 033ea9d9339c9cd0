// Memory, string and 64-bit routines of the SDK, the float/64-bit conversions its compiler
// calls, the global interrupt-mask operations, two accessors and the stray entries at the end
// of the code section.
#include "kravel/tlb.h"
#include "osemu/shims.h"
#include "sdk/sdk.h"

using namespace kravel;
using namespace kravel::translated;

namespace {

constexpr std::uint32_t global_int_mask = 0x80094830;
constexpr std::uint32_t vi_current_context = 0x80094C50;
constexpr std::uint32_t sp_status_register = 0xA4040010;
constexpr std::uint32_t after_code_section = 0x8007C034;

// The operands of a 64-bit routine: stored to the caller's home slots, read back as doublewords.
struct Operands {
    std::uint64_t a, b;
};
Operands operands(std::uint8_t* rdram, kravel_context* ctx) {
    store_home(rdram, ctx, 0, 3);
    return {load_d(rdram, home_slot(ctx, 0)), load_d(rdram, home_slot(ctx, 2))};
}

// Saves the rounding mode, converts with truncation to a signed 64-bit value, restores the mode;
// a negative result (also NaN and every value out of range) gives all ones.
std::uint64_t to_unsigned(double v) {
    const std::uint32_t rounding = fcsr_read();
    fcsr_write(1);
    const std::int64_t converted = cvt_l(v);
    fcsr_write(rounding);
    return converted < 0 ? ~0ull : std::uint64_t(converted);
}

// Global interrupt-mask changes, between the (empty) interrupt disable and restore.
template <typename Change>
void change_int_mask(std::uint8_t* rdram, kravel_context* ctx, Change change) {
    const std::uint32_t a0 = arg(ctx, 0);
    Frame frame(ctx, 24);
    __osDisableInt_kravel(rdram, ctx);
    const std::uint32_t saved = std::uint32_t(ctx->r2);
    mem_w(rdram, global_int_mask) = change(mem_w(rdram, global_int_mask), a0);
    call(rdram, ctx, __osRestoreInt_kravel, saved);
}

} // namespace

namespace n64 {

// a0 address, a1 length (signed; nothing for 0 or less).
KRAVEL_FUNC_CXX(bzero) {
    std::uint32_t p = arg(ctx, 0);
    std::int32_t n = arg_s(ctx, 1);
    if (n >= 12) {
        const std::uint32_t k = (0 - p) & 3;
        if (k != 0) {
            store_word_left(rdram, p, 0);
            n -= std::int32_t(k);
            p += k;
        }
        if (n > 31) {
            const std::uint32_t end = p + std::uint32_t(n - (n & 31));
            for (; p != end; p += 32) {
                for (std::uint32_t w = 0; w < 32; w += 4) mem_w(rdram, p + w) = 0;
            }
            n &= 31;
        }
        if (n > 3) {
            const std::uint32_t end = p + std::uint32_t(n - (n & 3));
            for (; p != end; p += 4) mem_w(rdram, p) = 0;
            n &= 3;
        }
    }
    for (; n > 0; n--) mem_b(rdram, p++) = 0;
}

// a0 destination, a1 source, a2 count: byte by byte, ascending; v0 = destination.
KRAVEL_FUNC_CXX(memcpy) {
    const std::uint32_t dst = arg(ctx, 0), src = arg(ctx, 1), count = arg(ctx, 2);
    for (std::uint32_t i = 0; i < count; i++) mem_b(rdram, dst + i) = mem_b(rdram, src + i);
    ret_u(ctx, dst);
}

// a0 string; v0 its length.
KRAVEL_FUNC_CXX(strlen) {
    const std::uint32_t s = arg(ctx, 0);
    std::uint32_t p = s;
    while (mem_b(rdram, p) != 0) p++;
    ret_u(ctx, p - s);
}

// a0 string, a1 character (low 8 bits); v0 its first occurrence (0 searches the terminator),
// or 0.
KRAVEL_FUNC_CXX(strchr) {
    const std::uint8_t c = std::uint8_t(arg(ctx, 1));
    for (std::uint32_t p = arg(ctx, 0);; p++) {
        const std::uint8_t b = mem_b(rdram, p);
        if (b == c) {
            ret_u(ctx, p);
            return;
        }
        if (b == 0) {
            ret(ctx, 0);
            return;
        }
    }
}

} // namespace n64

// An empty function with a variable argument list.
KRAVEL_FUNC(func_8006CD00) { store_home(rdram, ctx, 0, 3); }
KRAVEL_FUNC(func_8006CD1C) { store_home(rdram, ctx, 0, 3); }

// (a0:a1) modulo (a2:a3), unsigned.
KRAVEL_FUNC(__ull_rem) {
    const Operands o = operands(rdram, ctx);
    if (o.b == 0) do_break(0x8006C590);
    ret_pair(ctx, o.a % o.b);
}

// The same unsigned remainder.
KRAVEL_FUNC(__ll_rem) {
    const Operands o = operands(rdram, ctx);
    if (o.b == 0) do_break(0x8006C634);
    ret_pair(ctx, o.a % o.b);
}

// a0 quotient address, a1 remainder address, a2:a3 dividend; the divisor is the signed
// halfword at sp+0x12, sign-extended and divided as unsigned.
KRAVEL_FUNC(__ull_divremi) {
    store_home(rdram, ctx, 0, 3);
    const std::uint32_t quotient = arg(ctx, 0), remainder = arg(ctx, 1);
    const std::uint64_t dividend = load_d(rdram, home_slot(ctx, 2));
    const std::uint64_t divisor = std::uint64_t(std::int64_t(std::int16_t(mem_h(rdram, sp(ctx) + 0x12))));
    if (divisor == 0) do_break(0x8006C6FC);
    store_d(rdram, quotient, dividend / divisor);
    store_d(rdram, remainder, dividend % divisor);
}

// Signed remainder taking the divisor's sign.
KRAVEL_FUNC(__ll_mod) {
    const Operands o = operands(rdram, ctx);
    const std::int64_t a = std::int64_t(o.a), b = std::int64_t(o.b);
    if (b == 0) do_break(0x8006C764);
    if (b == -1 && a == INT64_MIN) do_break(0x8006C780);
    std::int64_t r = a % b;
    if ((r < 0 && b > 0) || (r > 0 && b < 0)) r += b;
    ret_pair(ctx, std::uint64_t(r));
}

// Arithmetic right shift of (a0:a1) by a3 & 63.
KRAVEL_FUNC(__ll_rshift) {
    const Operands o = operands(rdram, ctx);
    ret_pair(ctx, std::uint64_t(std::int64_t(o.a) >> (o.b & 63)));
}

// f12 double to signed 64 bits, truncated.
KRAVEL_FUNC(__d_to_ll) {
    (void)rdram;
    ret_pair(ctx, std::uint64_t(trunc_l(f12_d(ctx))));
}

// f12 double to unsigned 64 bits.
KRAVEL_FUNC(__d_to_ull) {
    (void)rdram;
    ret_pair(ctx, to_unsigned(f12_d(ctx)));
}

// f12 single to unsigned 64 bits.
KRAVEL_FUNC(__f_to_ull) {
    (void)rdram;
    ret_pair(ctx, to_unsigned(double(f12(ctx))));
}

// Signed (a0:a1) to double in f0.
KRAVEL_FUNC(__ll_to_d) {
    store_home(rdram, ctx, 0, 1);
    ret_d(ctx, double(std::int64_t(load_d(rdram, home_slot(ctx, 0)))));
}

KRAVEL_FUNC(__osViGetCurrent) { ret_u(ctx, mem_w(rdram, vi_current_context)); }

KRAVEL_FUNC(__osSpReadStatus) { ret_u(ctx, mem_w(rdram, sp_status_register)); }

// a0 bits to clear; 0x401 stays.
KRAVEL_FUNC(__osGlobalIntMaskClear) {
    change_int_mask(rdram, ctx, [](std::uint32_t mask, std::uint32_t bits) { return mask & ~(bits & ~0x401u); });
}

// a0 bits to set.
KRAVEL_FUNC(__osGlobalIntMaskSet) {
    change_int_mask(rdram, ctx, [](std::uint32_t mask, std::uint32_t bits) { return mask | bits; });
}

KRAVEL_FUNC(func_8007B2D8) { (void)rdram, (void)ctx; }
KRAVEL_FUNC(func_8007BE00) { (void)rdram, (void)ctx; }
KRAVEL_FUNC(func_8007BE08) { (void)rdram, (void)ctx; }
KRAVEL_FUNC(func_8007BF18) { (void)rdram, (void)ctx; }

// No frame: loads through s8, keeps ra in s5, continues at ra.
KRAVEL_FUNC(func_8007BF34) {
    const std::uint32_t base = std::uint32_t(ctx->r30);
    const std::uint32_t word = mem_w(rdram, base);
    set_gpr(ctx, 19, word);                                      // s3
    set_gpr(ctx, 18, std::uint32_t(std::int16_t(mem_h(rdram, base + 4))));   // s2
    set_gpr(ctx, 20, std::uint32_t(std::int16_t(mem_h(rdram, base + 6))));   // s4
    set_gpr(ctx, 12, word >> 22);                                // t4
    ctx->r21 = ctx->r31;                                         // s5
    jump_to(rdram, ctx, std::uint32_t(ctx->r31));
}

// No frame: a counter-compare sequence on COP0 registers 8 to 11 with the caller's words at
// sp+0x18, sp+0x40 and sp+0x44; continues at ra.
KRAVEL_FUNC(func_8007BF70) {
    const auto cop0 = [&](std::uint32_t reg) { return std::uint32_t(cop0_register_read(rdram, ctx, reg)); };
    const auto r = [&](int n) { return std::uint32_t(gpr(ctx, n)); };
    const auto negative = [&](int n) { return std::int32_t(r(n)) < 0; };
    const auto set = [&](int n, std::uint32_t v) { set_gpr(ctx, n, v); };
    constexpr int v0 = 2, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s7 = 23;
    const std::uint32_t w18 = sp(ctx) + 0x18, w40 = sp(ctx) + 0x40, w44 = sp(ctx) + 0x44;

    ctx->r21 = ctx->r31;   // s5
    set(s3, mem_w(rdram, w18));
    set(s2, r(s7) - 3296);
    set(s7, mem_w(rdram, w44));
    if (std::int32_t(r(s2)) <= 0) {
        set(s4, r(s3) + r(s2));
    } else {
        set(s4, r(s7) - (r(s3) + r(s2)));
        set(v0, cop0(11));
        if (!negative(s4)) {
            set(s4, r(v0));
        } else {
            while (r(v0) & 0x400) {
                set(s7, cop0(10));
                set(v0, cop0(11));
                loop_poll(rdram, ctx);
            }
            for (;;) {
                set(s7, cop0(10));
                set(s3, mem_w(rdram, w40));
                if (r(s7) != r(s3)) break;
                loop_poll(rdram, ctx);
            }
            cop0_register_write(rdram, ctx, 8, r(s3));
        }
        for (;;) {
            set(s7, cop0(10));
            const std::uint32_t d = r(s3) - r(s7);
            if (std::int32_t(d) >= 0) break;
            set(s4, d + r(s2));
            if (negative(s4)) break;
            loop_poll(rdram, ctx);
        }
        set(s7, r(s3) + r(s2));
        set(s2, r(s2) - 1);
        set(s4, 3296);
        set(s1, 1);
        mem_w(rdram, w18) = r(s7);
        cop0_register_write(rdram, ctx, 9, r(s7));
    }
    jump_to(rdram, ctx, std::uint32_t(ctx->r31));
}

// Keeps ra in t8 and continues past the end of the code section, where no function is.
KRAVEL_FUNC(func_8007C02C) {
    ctx->r24 = ctx->r31;
    jump_to(rdram, ctx, after_code_section);
}
