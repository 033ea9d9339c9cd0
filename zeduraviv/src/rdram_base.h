// The host address of N64 address 0x80000000 (null before the address space exists).
#pragma once

#include <cstdint>

#if __has_include("kravel/address_space.h")
#include "kravel/address_space.h"
#else
namespace kravel {
std::uint8_t* get_rdram_base();
}
#endif
