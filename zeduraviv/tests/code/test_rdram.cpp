/*
 * Each call returns the same static block, aligned for 32-bit access.
 */
#include "test_rdram.h"

#include <vector>

namespace test_rdram {
uint8_t* buffer() {
    static std::vector<uint32_t> words(0x800000 / 4);
    return reinterpret_cast<uint8_t*>(words.data());
}
}
