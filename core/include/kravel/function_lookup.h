// What stands behind get_function: the code-section table of the runtime core, installed at
// start-up. Until one is installed every lookup misses.
#pragma once

#include <cstdint>

#include "kravel/kravel.h"

namespace kravel {

struct FunctionLookup {
    // The host function registered for an N64 address, or null.
    kravel_func (*find)(std::uint32_t vram) = nullptr;
    // Diagnostics of a miss, run before get_function ends the process (may be null).
    void (*on_miss)(std::uint32_t vram) = nullptr;
};

void set_function_lookup(const FunctionLookup& lookup);

} // namespace kravel
