// Helpers shared by every folder of translated game code: the translated-code contract's
// calling convention in one place (register and stack arguments, float bit patterns, f12/f14
// and f0, doubles, 64-bit register pairs, home slots, callee-saved registers), calls of other
// translated functions and shims (direct, or through the function lookup by N64 address), N64
// stack frames, the console's partial-word memory accesses, and the record of a folder's
// registration list.
//
// Conventions a translated function follows with these helpers:
// - Declare it with KRAVEL_FUNC (kravel/kravel.h). A name the host C library already uses
//   (sinf, memcpy, sprintf, ...) is declared with KRAVEL_FUNC_CXX inside namespace n64, so it
//   keeps its own name without replacing the host's function.
// - A function that calls others opens a Frame of its N64 frame size first, so that callees
//   writing their home slots (sp+0 to sp+0xC) write into this frame, not the caller's.
// - A value handed to a callee in a callee-saved register (a private convention of two library
//   routines) is set with set_s(); the caller brackets its use with SavedRegisters so that its
//   own caller gets s0-s8 back unchanged.
// - Each folder lists its functions with their N64 addresses in one registration list,
//   std::span<const kravel::TranslatedFunction> <folder>_functions(), which the program hands
//   to the boot (GameEntry::library_functions) to enter into the function lookup.
#pragma once

#include <cstdint>
#include <cstring>

#include "kravel/game.h"   // kravel::TranslatedFunction, the record of a registration list
#include "kravel/kravel.h"
#include "osemu/mesgqueue.h"

// KRAVEL_FUNC with C++ linkage, for translated functions whose names the host C library uses.
#define KRAVEL_FUNC_CXX(name) KRAVEL_NOIPA __attribute__((used)) void name(uint8_t* rdram, kravel_context* ctx)

namespace kravel::translated {

// Registers ----------------------------------------------------------------------------------

// General register n (r0 to r31 are the context's first 32 slots).
inline std::uint64_t& gpr(kravel_context* ctx, int n) { return reinterpret_cast<std::uint64_t*>(ctx)[n]; }
inline std::uint64_t gpr(const kravel_context* ctx, int n) { return reinterpret_cast<const std::uint64_t*>(ctx)[n]; }
// A 32-bit value into a register, sign-extended as every 32-bit result is.
inline void set_gpr(kravel_context* ctx, int n, std::uint32_t v) { gpr(ctx, n) = sext32(v); }

// Bit patterns.
inline std::uint32_t bits_of(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
inline std::uint64_t bits_of(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
inline float float_of(std::uint32_t u) {
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}
inline double double_of(std::uint64_t u) {
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Arguments: a0-a3 (low 32 bits), a float's bit pattern in one of them, a 64-bit pair (a0:a1
// for first = 0, a2:a3 for first = 2, high word first), f12 and f14.
inline std::uint32_t arg(const kravel_context* ctx, int n) { return std::uint32_t(gpr(ctx, 4 + n)); }
inline std::int32_t arg_s(const kravel_context* ctx, int n) { return std::int32_t(arg(ctx, n)); }
inline float arg_f(const kravel_context* ctx, int n) { return float_of(arg(ctx, n)); }
inline std::uint64_t arg_pair(const kravel_context* ctx, int first) {
    return std::uint64_t(arg(ctx, first)) << 32 | arg(ctx, first + 1);
}
inline float f12(const kravel_context* ctx) { return ctx->f12.fl; }
inline float f14(const kravel_context* ctx) { return ctx->f14.fl; }
inline double f12_d(const kravel_context* ctx) { return ctx->f12.d; }
inline double f14_d(const kravel_context* ctx) { return ctx->f14.d; }

inline void set_arg(kravel_context* ctx, int n, std::uint32_t v) { set_gpr(ctx, 4 + n, v); }
inline void set_arg_f(kravel_context* ctx, int n, float v) { set_arg(ctx, n, bits_of(v)); }
inline void set_arg_pair(kravel_context* ctx, int first, std::uint64_t v) {
    set_arg(ctx, first, std::uint32_t(v >> 32));
    set_arg(ctx, first + 1, std::uint32_t(v));
}
inline void set_f12(kravel_context* ctx, float v) { ctx->f12.fl = v; }
inline void set_f14(kravel_context* ctx, float v) { ctx->f14.fl = v; }
inline void set_f12_d(kravel_context* ctx, double v) { ctx->f12.d = v; }

// The stack: sp, the word (or float, or big-endian doubleword) at sp + offset (offset 0x10 is
// the fifth argument), and the home slot of a0-a3 (sp + 4n), which belongs to the callee.
inline std::uint32_t sp(const kravel_context* ctx) { return std::uint32_t(ctx->r29); }
inline std::uint32_t stack_arg(std::uint8_t* rdram, const kravel_context* ctx, std::uint32_t offset) {
    return mem_w(rdram, sp(ctx) + offset);
}
inline float stack_arg_f(std::uint8_t* rdram, const kravel_context* ctx, std::uint32_t offset) {
    return float_of(stack_arg(rdram, ctx, offset));
}
inline std::uint64_t stack_arg_pair(std::uint8_t* rdram, const kravel_context* ctx, std::uint32_t offset) {
    return load_d(rdram, sp(ctx) + offset);
}
inline std::uint32_t home_slot(const kravel_context* ctx, int n) { return sp(ctx) + 4 * std::uint32_t(n); }
// Stores a_first .. a_last into their home slots, as a function taking their addresses does.
inline void store_home(std::uint8_t* rdram, const kravel_context* ctx, int first, int last) {
    for (int n = first; n <= last; n++) mem_w(rdram, home_slot(ctx, n)) = arg(ctx, n);
}

// Results: v0 (sign-extended), v0:v1 (high word in v0), f0 single or double.
inline void ret(kravel_context* ctx, std::int32_t v) { ctx->r2 = sext32(std::uint32_t(v)); }
inline void ret_u(kravel_context* ctx, std::uint32_t v) { ctx->r2 = sext32(v); }
inline void ret_pair(kravel_context* ctx, std::uint64_t v) {
    ctx->r2 = sext32(std::uint32_t(v >> 32));
    ctx->r3 = sext32(std::uint32_t(v));
}
inline void ret_f(kravel_context* ctx, float v) { ctx->f0.fl = v; }
inline void ret_d(kravel_context* ctx, double v) { ctx->f0.d = v; }
inline std::int32_t v0(const kravel_context* ctx) { return std::int32_t(std::uint32_t(ctx->r2)); }
inline std::uint64_t v0v1(const kravel_context* ctx) {
    return std::uint64_t(std::uint32_t(ctx->r2)) << 32 | std::uint32_t(ctx->r3);
}

// Callee-saved registers s0-s7 (r16-r23): private conventions hand values on in them.
inline std::uint32_t s_reg(const kravel_context* ctx, int n) { return std::uint32_t(gpr(ctx, 16 + n)); }
inline void set_s(kravel_context* ctx, int n, std::uint32_t v) { set_gpr(ctx, 16 + n, v); }

// Restores s0-s7 and s8 when it goes out of scope: what a function that uses them owes its caller.
class SavedRegisters {
public:
    explicit SavedRegisters(kravel_context* ctx) : ctx_(ctx) {
        for (int n = 0; n < 8; n++) saved_[n] = gpr(ctx, 16 + n);
        saved_[8] = ctx->r30;
    }
    ~SavedRegisters() {
        for (int n = 0; n < 8; n++) gpr(ctx_, 16 + n) = saved_[n];
        ctx_->r30 = saved_[8];
    }
    SavedRegisters(const SavedRegisters&) = delete;
    SavedRegisters& operator=(const SavedRegisters&) = delete;

private:
    kravel_context* ctx_;
    std::uint64_t saved_[9];
};

// Memory ------------------------------------------------------------------------------------

inline float load_float(std::uint8_t* rdram, std::uint32_t address) { return float_of(mem_w(rdram, address)); }
inline void store_float(std::uint8_t* rdram, std::uint32_t address, float v) { mem_w(rdram, address) = bits_of(v); }
inline double load_double(std::uint8_t* rdram, std::uint32_t address) { return double_of(load_d(rdram, address)); }
inline void store_double(std::uint8_t* rdram, std::uint32_t address, double v) { store_d(rdram, address, bits_of(v)); }

// The partial-word accesses (lwl, lwr, swl, swr) on the big-endian word that holds `address`.
inline std::uint32_t load_word_left(std::uint8_t* rdram, std::uint32_t address, std::uint32_t reg) {
    const unsigned shift = (address & 3) * 8;
    const std::uint32_t word = mem_w(rdram, address & ~3u);
    return (reg & ~(0xFFFFFFFFu << shift)) | (word << shift);
}
inline std::uint32_t load_word_right(std::uint8_t* rdram, std::uint32_t address, std::uint32_t reg) {
    const unsigned shift = (3 - (address & 3)) * 8;
    const std::uint32_t word = mem_w(rdram, address & ~3u);
    return (reg & ~(0xFFFFFFFFu >> shift)) | (word >> shift);
}
inline void store_word_left(std::uint8_t* rdram, std::uint32_t address, std::uint32_t reg) {
    const unsigned shift = (address & 3) * 8;
    std::uint32_t& word = mem_w(rdram, address & ~3u);
    const std::uint32_t mask = 0xFFFFFFFFu >> shift;
    word = (word & ~mask) | (reg >> shift);
}
inline void store_word_right(std::uint8_t* rdram, std::uint32_t address, std::uint32_t reg) {
    const unsigned shift = (3 - (address & 3)) * 8;
    std::uint32_t& word = mem_w(rdram, address & ~3u);
    const std::uint32_t mask = 0xFFFFFFFFu << shift;
    word = (word & ~mask) | (reg << shift);
}
// A word at any address, assembled from its bytes (big-endian).
inline std::uint32_t load_word_bytes(std::uint8_t* rdram, std::uint32_t address) {
    return std::uint32_t(mem_b(rdram, address)) << 24 | std::uint32_t(mem_b(rdram, address + 1)) << 16 |
           std::uint32_t(mem_b(rdram, address + 2)) << 8 | mem_b(rdram, address + 3);
}

inline void copy_bytes(std::uint8_t* rdram, std::uint32_t dst, std::uint32_t src, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; i++) mem_b(rdram, dst + i) = mem_b(rdram, src + i);
}

// Calls -------------------------------------------------------------------------------------

// Calls a translated function or shim directly with up to four register arguments; v0.
inline std::int32_t call(std::uint8_t* rdram, kravel_context* ctx, kravel_func f, std::uint32_t a0 = 0,
                         std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
    set_arg(ctx, 0, a0);
    set_arg(ctx, 1, a1);
    set_arg(ctx, 2, a2);
    set_arg(ctx, 3, a3);
    f(rdram, ctx);
    return v0(ctx);
}
// Calls the function registered at an N64 address (a call through a register, or an OS routine
// whose shim the table holds).
inline std::int32_t call_at(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t vram, std::uint32_t a0 = 0,
                            std::uint32_t a1 = 0, std::uint32_t a2 = 0, std::uint32_t a3 = 0) {
    return call(rdram, ctx, get_function(vram), a0, a1, a2, a3);
}
// A call with 64-bit operands in a0:a1 and a2:a3; the 64-bit result v0:v1.
inline std::uint64_t call_pairs(std::uint8_t* rdram, kravel_context* ctx, kravel_func f, std::uint64_t first,
                                std::uint64_t second) {
    set_arg_pair(ctx, 0, first);
    set_arg_pair(ctx, 2, second);
    f(rdram, ctx);
    return v0v1(ctx);
}
// A float function: the argument in f12, the result in f0.
inline float call_f(std::uint8_t* rdram, kravel_context* ctx, kravel_func f, float x) {
    set_f12(ctx, x);
    f(rdram, ctx);
    return ctx->f0.fl;
}
// Continues at an N64 address through the function lookup (a jump through a register that the
// translation cannot resolve); a missing function ends the process there.
inline void jump_to(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t vram) { get_function(vram)(rdram, ctx); }

// The backward branch of a loop that waits for another thread or an event.
inline void loop_poll(std::uint8_t* rdram, kravel_context* ctx) { osemu::loop_backedge_poll(rdram, ctx); }

// An N64 stack frame of `size` bytes (a multiple of 8) below the caller's sp, released when it
// goes out of scope. at(offset) is an address in the frame; the caller's sp is sp + size.
class Frame {
public:
    Frame(kravel_context* ctx, std::uint32_t size) : ctx_(ctx), size_(size) {
        sp = std::uint32_t(ctx->r29) - size;
        ctx->r29 = sext32(sp);
    }
    ~Frame() { ctx_->r29 = sext32(sp + size_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    std::uint32_t at(std::uint32_t offset) const { return sp + offset; }
    // Locals after an outgoing argument area of 0x18 bytes.
    std::uint32_t local(std::uint32_t offset) const { return sp + 0x18 + offset; }
    std::uint32_t caller_sp() const { return sp + size_; }
    // An outgoing stack argument of a call made from this frame (offset 0x10 is the fifth).
    void set_stack_arg(std::uint8_t* rdram, std::uint32_t offset, std::uint32_t v) const { mem_w(rdram, sp + offset) = v; }
    std::uint32_t sp;

private:
    kravel_context* ctx_;
    std::uint32_t size_;
};

} // namespace kravel::translated
