// The ROM image of the cartridge, shared by the ROM registration and the DMA code.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace kravel::pi_internal {
std::mutex& rom_mutex();
std::vector<uint8_t>& rom_image();
} // namespace kravel::pi_internal
