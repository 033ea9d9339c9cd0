// JIT trampolines: small pieces of code through which a translated call f(rdram, ctx) reaches
// a host function that takes one more, constant argument.
#pragma once

#include <cstdint>

#include "kravel/kravel.h"

namespace kravel::mods {

using TrampolineTarget = void (*)(uint8_t* rdram, kravel_context* ctx, uint64_t constant);

// An owned piece of executable code and the address to call; released when it goes away.
struct JitCodeBlock {
    JitCodeBlock() = default;
    JitCodeBlock(void* code, kravel_func entry) : code(code), entry(entry) {}
    ~JitCodeBlock() { release(); }
    JitCodeBlock(JitCodeBlock&& other) noexcept : code(other.code), entry(other.entry) {
        other.code = nullptr;
        other.entry = nullptr;
    }
    JitCodeBlock& operator=(JitCodeBlock&& other) noexcept;
    JitCodeBlock(const JitCodeBlock&) = delete;
    JitCodeBlock& operator=(const JitCodeBlock&) = delete;

    // Frees the code and clears both fields.
    void release();

    void* code = nullptr;
    kravel_func entry = nullptr;
};

// A kravel_func that runs target(rdram, ctx, constant) and returns what it returns. Empty
// (null entry) when no executable memory could be had.
JitCodeBlock make_jit_trampoline(TrampolineTarget target, uint64_t constant);

} // namespace kravel::mods
