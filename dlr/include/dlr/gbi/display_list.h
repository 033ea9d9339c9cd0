// Display-list commands and their handlers.
#pragma once

#include <cstdint>

namespace DLR {

class State;

// One 8-byte command: two 32-bit words in the host word order of the RDRAM image. The opcode
// is the top byte of w0.
struct DisplayList {
    uint32_t w0 = 0;
    uint32_t w1 = 0;

    uint8_t opcode() const { return uint8_t(w0 >> 24); }
};
static_assert(sizeof(DisplayList) == 8);

// A command handler. Through the pointer it may leave the walk alone (the next command
// follows), advance it over further commands of the same operation, set it to a target minus
// one command (call, branch), or set it to null (end of the outermost list).
using GBIFunction = void (*)(State *state, DisplayList **command);

// The field of `width` bits starting at bit `position` of a command word.
constexpr uint32_t commandField(uint32_t word, uint32_t position, uint32_t width) {
    const uint32_t p = position & 31;
    const uint32_t n = width & 31;
    return (word >> p) & (n == 0 ? 0u : (1u << n) - 1u);
}

} // namespace DLR
