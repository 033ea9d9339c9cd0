#include "test_rdram.h"

#include <vector>

namespace {
uint8_t* current_base = nullptr;
}

namespace test_rdram {
uint8_t* buffer() {
    static std::vector<uint32_t> words(0x800000 / 4);
    return reinterpret_cast<uint8_t*>(words.data());
}
void set_base(uint8_t* base) { current_base = base; }
}

// Stands in for the address space while a test controls the base; the real
// definition takes precedence when it is linked.
namespace kravel {
__attribute__((weak)) uint8_t* get_rdram_base() {
    return current_base;
}
}
