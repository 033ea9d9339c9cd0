// Bytes the test places at N64 addresses for the synthetic game to load, in the console's byte
// order: halfwords and words high byte first, s15.16 matrices and display-list commands.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/gbi_encoder.h"

namespace program_test {

struct N64Image {
    uint32_t start;
    std::vector<uint8_t> bytes;

    N64Image(uint32_t start, size_t size) : start(start), bytes(size, 0) {}

    void half(uint32_t address, uint16_t value) {
        bytes[address - start] = uint8_t(value >> 8);
        bytes[address - start + 1] = uint8_t(value);
    }
    void word(uint32_t address, uint32_t value) {
        half(address, uint16_t(value >> 16));
        half(address + 2, uint16_t(value));
    }
    // s15.16: sixteen integer halves, then sixteen fraction halves.
    void matrix(uint32_t address, const double (&m)[16]) {
        for (int k = 0; k < 16; k++) {
            const int32_t fixed = int32_t(std::lround(m[k] * 65536.0));
            half(address + 2 * k, uint16_t(uint32_t(fixed) >> 16));
            half(address + 32 + 2 * k, uint16_t(uint32_t(fixed) & 0xFFFF));
        }
    }
    // Eight bytes a command from `address` on.
    void commands(uint32_t address, const std::vector<dlr_test::gbi::Cmd>& list) {
        for (size_t i = 0; i < list.size(); i++) {
            word(address + 8 * uint32_t(i), list[i].w0);
            word(address + 8 * uint32_t(i) + 4, list[i].w1);
        }
    }
};

} // namespace program_test
