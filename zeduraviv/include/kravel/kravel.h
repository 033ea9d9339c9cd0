// The translated-code contract: the function type, the MIPS register context and
// the view of N64 memory shared by translated game code, OS shims and mod code.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Declares or defines a translated function: its own externally visible entry
// that mods can patch, never inlined, cloned or folded.
#define KRAVEL_FUNC(name) extern "C" __attribute__((noipa, used)) void name(uint8_t* rdram, kravel_context* ctx)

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

// Memory accessors in the form translated code uses: `offset(base_register)`.
#define MEM_W(offset, reg) (::kravel::mem_w(rdram, uint32_t((reg) + (offset))))
#define MEM_H(offset, reg) (*reinterpret_cast<int16_t*>(&::kravel::mem_h(rdram, uint32_t((reg) + (offset)))))
#define MEM_HU(offset, reg) (::kravel::mem_h(rdram, uint32_t((reg) + (offset))))
#define MEM_B(offset, reg) (*reinterpret_cast<int8_t*>(&::kravel::mem_b(rdram, uint32_t((reg) + (offset)))))
#define MEM_BU(offset, reg) (::kravel::mem_b(rdram, uint32_t((reg) + (offset))))
