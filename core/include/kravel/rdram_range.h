// Which part of an N64 address range host copies may touch.
#pragma once

#include <cstdint>

#include "kravel/address_space.h"

namespace kravel {

// Bytes at the start of [address, address + count) that lie in backed memory: KSEG0 up to
// the backed size of the address space, or the KSEG1 view of the first 8 MB of RDRAM.
// 0 when the range starts outside; less than count when it runs past the end.
inline std::uint32_t rdram_bytes_inside(std::uint32_t address, std::uint32_t count) {
    const std::uint64_t offset = std::uint32_t(address - 0x80000000u);
    std::uint64_t begin = 0, end = rdram_backed_size;
    if (offset >= rdram_backed_size) {
        begin = 0x20000000u;
        end = 0x20800000u;
    }
    if (offset < begin || offset >= end) return 0;
    const std::uint64_t room = end - offset;
    return count <= room ? count : std::uint32_t(room);
}

} // namespace kravel
