// Argument and result conventions of the OS-call shims.
#pragma once

#include <cstdint>

#include "kravel/kravel.h"

namespace osemu::shim {

inline std::uint32_t a0(const kravel_context* ctx) { return static_cast<std::uint32_t>(ctx->r4); }
inline std::uint32_t a1(const kravel_context* ctx) { return static_cast<std::uint32_t>(ctx->r5); }
inline std::uint32_t a2(const kravel_context* ctx) { return static_cast<std::uint32_t>(ctx->r6); }
inline std::uint32_t a3(const kravel_context* ctx) { return static_cast<std::uint32_t>(ctx->r7); }

// The 32-bit word at sp + offset (offset 0x10 is the fifth argument).
inline std::uint32_t stack_arg(std::uint8_t* rdram, const kravel_context* ctx, std::uint32_t offset) {
    return kravel::mem_w(rdram, static_cast<std::uint32_t>(ctx->r29) + offset);
}

inline std::uint64_t pair(std::uint32_t high, std::uint32_t low) { return std::uint64_t(high) << 32 | low; }

inline void set_v0(kravel_context* ctx, std::int32_t value) { ctx->r2 = kravel::sext32(static_cast<std::uint32_t>(value)); }
inline void set_v0_zext(kravel_context* ctx, std::uint32_t value) { ctx->r2 = value; }
// A 64-bit result: v0 the high word, v1 the low word, each sign-extended.
inline void set_v0_v1(kravel_context* ctx, std::uint64_t value) {
    ctx->r2 = kravel::sext32(static_cast<std::uint32_t>(value >> 32));
    ctx->r3 = kravel::sext32(static_cast<std::uint32_t>(value));
}

} // namespace osemu::shim
