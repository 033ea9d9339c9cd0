// Synthetic RDRAM for the code tests: 8 MB standing for N64 0x80000000 onward.
#pragma once

#include <cstdint>

namespace test_rdram {
uint8_t* buffer();  // 8 MB, zeroed at first use
}
