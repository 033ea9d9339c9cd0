// The translated-code contract: the function type, the MIPS register context and
// the view of N64 memory shared by translated game code, OS shims and mod code.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

typedef union kravel_fpr {
    double d;
    float fl;
    uint32_t u32l;
    uint64_t u64;
} kravel_fpr;

typedef struct kravel_context {
    uint64_t r0, r1, r2, r3, r4, r5, r6, r7,
             r8, r9, r10, r11, r12, r13, r14, r15,
             r16, r17, r18, r19, r20, r21, r22, r23,
             r24, r25, r26, r27, r28, r29, r30, r31;
    kravel_fpr f0, f1, f2, f3, f4, f5, f6, f7,
               f8, f9, f10, f11, f12, f13, f14, f15,
               f16, f17, f18, f19, f20, f21, f22, f23,
               f24, f25, f26, f27, f28, f29, f30, f31;
    uint64_t reserved[2];   // not used by translated code
    uint32_t* f_odd;        // the word that holds odd register f1
    uint32_t cop0_status;
    uint8_t fr_mode;
    uint8_t pad[3];
} kravel_context;

static_assert(sizeof(kravel_context) == 544, "kravel_context layout");
static_assert(offsetof(kravel_context, r0) == 0);
static_assert(offsetof(kravel_context, r31) == 248);
static_assert(offsetof(kravel_context, f0) == 256);
static_assert(offsetof(kravel_context, f31) == 504);
static_assert(offsetof(kravel_context, reserved) == 512);
static_assert(offsetof(kravel_context, f_odd) == 528);
static_assert(offsetof(kravel_context, cop0_status) == 536);
static_assert(offsetof(kravel_context, fr_mode) == 540);

typedef uint8_t* kravel_rdram;
typedef void (*kravel_func)(uint8_t* rdram, kravel_context* ctx);

// Never inlined, cloned or folded, nor its body assumed at a call: gcc's noipa. clang has no
// such attribute; it neither clones nor folds functions by default, and noinline keeps the call.
#if defined(__clang__)
#define KRAVEL_NOIPA __attribute__((noinline))
#else
#define KRAVEL_NOIPA __attribute__((noipa))
#endif

// Declares or defines a translated function: its own externally visible entry
// that mods can patch.
#define KRAVEL_FUNC(name) extern "C" KRAVEL_NOIPA __attribute__((used)) void name(uint8_t* rdram, kravel_context* ctx)

namespace kravel {

// Host location of N64 address `addr` (the low 32 bits of register + offset).
inline uint8_t* mem_ptr(uint8_t* rdram, uint32_t addr) {
    return rdram + static_cast<uint32_t>(addr - 0x80000000u);
}

inline uint32_t& mem_w(uint8_t* rdram, uint32_t addr) {
    return *reinterpret_cast<uint32_t*>(mem_ptr(rdram, addr));
}
inline uint16_t& mem_h(uint8_t* rdram, uint32_t addr) {
    return *reinterpret_cast<uint16_t*>(mem_ptr(rdram, addr ^ 2));
}
inline uint8_t& mem_b(uint8_t* rdram, uint32_t addr) {
    return *mem_ptr(rdram, addr ^ 3);
}
inline uint64_t load_d(uint8_t* rdram, uint32_t addr) {
    return (uint64_t(mem_w(rdram, addr)) << 32) | mem_w(rdram, addr + 4);
}
inline void store_d(uint8_t* rdram, uint32_t addr, uint64_t value) {
    mem_w(rdram, addr) = uint32_t(value >> 32);
    mem_w(rdram, addr + 4) = uint32_t(value);
}

// A 32-bit result stored in a 64-bit register slot, sign-extended.
inline uint64_t sext32(uint32_t v) { return uint64_t(int64_t(int32_t(v))); }

} // namespace kravel

// Runtime entry points of translated code, also handed by name to native mod
// libraries (their signatures are an interface with code built apart).
extern "C" {
// Jump-table index out of range: reports and ends the process with status 1.
[[noreturn]] void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
// MIPS break: reports and ends the process with status 1.
[[noreturn]] void do_break(uint32_t vram);
// MIPS syscall: reported for the first four calls, otherwise ignored.
void kravel_syscall_handler(uint8_t* rdram, kravel_context* ctx, uint32_t vram);
// mtc0/mfc0 of the Status register; a change of FR switches the FPU register mode.
void cop0_status_write(kravel_context* ctx, uint32_t value);
uint64_t cop0_status_read(kravel_context* ctx);
// Host function registered for an N64 address; a miss ends the process with status 1.
kravel_func get_function(uint32_t vram);
}

namespace kravel {

// A fresh register file: all zero, FR clear (odd FPRs are the high words of even slots).
inline void init_context(kravel_context& ctx) {
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.f_odd = &ctx.f0.u32l + 1;
}

// Odd FPR n (n odd) through the current register mode.
inline uint32_t& fpr_odd(kravel_context* ctx, unsigned n) {
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx->f_odd) + 8 * (n - 1));
}

// FCSR (cfc1/ctc1 $31): only the rounding mode has an effect; it becomes the host
// thread's rounding direction.
inline void fcsr_write(uint32_t value) {
    static constexpr int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(modes[value & 3]);
}
inline uint32_t fcsr_read() {
    switch (std::fegetround()) {
    case FE_TOWARDZERO: return 1;
    case FE_UPWARD: return 2;
    case FE_DOWNWARD: return 3;
    default: return 0;
    }
}

// Float-to-integer conversions. Every value that is NaN or out of range after
// rounding gives the console's invalid result (a plain cast would be undefined).
inline int32_t to_w(double rounded) {
    if (!(rounded >= -2147483648.0 && rounded < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(rounded);
}
inline int64_t to_l(double rounded) {
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(rounded);
}
// Round half to even regardless of the current rounding direction.
inline double round_half_even(double v) {
    double f = std::floor(v);
    double diff = v - f;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) {
        f += 1.0;
    }
    return f;
}

// cvt.w / cvt.l: the current rounding direction.
inline int32_t cvt_w(double v) { return to_w(std::nearbyint(v)); }
inline int64_t cvt_l(double v) { return to_l(std::nearbyint(v)); }
inline int32_t trunc_w(double v) { return to_w(std::trunc(v)); }
inline int64_t trunc_l(double v) { return to_l(std::trunc(v)); }
inline int32_t round_w(double v) { return to_w(round_half_even(v)); }
inline int64_t round_l(double v) { return to_l(round_half_even(v)); }
inline int32_t ceil_w(double v) { return to_w(std::ceil(v)); }
inline int64_t ceil_l(double v) { return to_l(std::ceil(v)); }
inline int32_t floor_w(double v) { return to_w(std::floor(v)); }
inline int64_t floor_l(double v) { return to_l(std::floor(v)); }

// Integer division with the console's results: never a host trap. Division by
// zero leaves the dividend as remainder and gives quotient -1 (1 for a negative
// signed dividend; all ones unsigned); the most negative value over -1 gives
// itself with remainder 0.
template <typename T>
struct DivResult {
    T quot;
    T rem;
};

template <typename T>
inline DivResult<T> div_signed(T n, T d) {
    static_assert(std::is_signed_v<T>);
    if (d == 0) {
        return {n < 0 ? T(1) : T(-1), n};
    }
    if (d == T(-1) && n == std::numeric_limits<T>::min()) {
        return {n, 0};
    }
    return {T(n / d), T(n % d)};
}
template <typename T>
inline DivResult<T> div_unsigned(T n, T d) {
    static_assert(std::is_unsigned_v<T>);
    if (d == 0) {
        return {T(~T(0)), n};
    }
    return {T(n / d), T(n % d)};
}

inline DivResult<int32_t> div32(int32_t n, int32_t d) { return div_signed(n, d); }
inline DivResult<uint32_t> divu32(uint32_t n, uint32_t d) { return div_unsigned(n, d); }
inline DivResult<int64_t> div64(int64_t n, int64_t d) { return div_signed(n, d); }
inline DivResult<uint64_t> divu64(uint64_t n, uint64_t d) { return div_unsigned(n, d); }

} // namespace kravel

// Memory accessors in the form translated code uses: `offset(base_register)`.
#define MEM_W(offset, reg) (::kravel::mem_w(rdram, uint32_t((reg) + (offset))))
#define MEM_H(offset, reg) (*reinterpret_cast<int16_t*>(&::kravel::mem_h(rdram, uint32_t((reg) + (offset)))))
#define MEM_HU(offset, reg) (::kravel::mem_h(rdram, uint32_t((reg) + (offset))))
#define MEM_B(offset, reg) (*reinterpret_cast<int8_t*>(&::kravel::mem_b(rdram, uint32_t((reg) + (offset)))))
#define MEM_BU(offset, reg) (::kravel::mem_b(rdram, uint32_t((reg) + (offset))))
