// The host address of N64 address 0x80000000 (null before the address space exists);
// provided by the address-space module.
#pragma once

#include <cstdint>

uint8_t* get_rdram_base();
