// The emulated N64 address space: one 4 GB host window in which every 32-bit N64 address A
// lies at base + (A - 0x80000000) mod 2^32.
//
//   base + 0x00000000  0x80000000..0x9FFFFFFF  KSEG0: the shared RDRAM section, read-write
//   base + 0x20000000  0xA0000000..0xA07FFFFF  KSEG1: second view of the section's first 8 MB
//   base + 0x24000000  0xA4000000..0xA48FFFFF  register area (read-write 0xA4400000..0xA46FFFFF)
//   base + 0x30000000  0xB0000000..            cartridge ROM copy in host word order, read-only
//   base + 0x80000000  0x00000000..0x7FFFFFFF  KUSEG: pages mapped by the TLB emulation
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
class SharedSection;
}

namespace kravel {

constexpr std::uint64_t rdram_reserve_size = 0x100000000ull;
constexpr std::uint64_t rdram_backed_size = 0x20000000ull;

// Reserves the window and lays it out; returns the base, or null when no memory could be had.
// Without a shared section (fallback mode) only the first `backed` bytes are usable: no KSEG1
// view, register area, ROM window or TLB mapping. Later calls return the first base.
std::uint8_t* allocate_rdram(std::uint64_t reserve_size, std::uint64_t backed_size);

// The base (null before allocate_rdram).
std::uint8_t* get_rdram_base();

// Records the ROM to show at 0xB0000000 (big-endian image) and maps the window when the
// address space exists. The window is filled once; a later source changes nothing in it.
void set_rom_window_source(const std::uint8_t* rom, std::size_t size);

// Maps the ROM window once both the address space and the ROM are known.
void map_cartridge_rom_window();

// What the TLB emulation builds on.
struct AddressSpaceInfo {
    std::uint8_t* base = nullptr;
    std::uint64_t reserve_size = 0;
    const platform::SharedSection* section = nullptr;   // null in fallback mode
    std::uint64_t section_size = 0;
};
AddressSpaceInfo address_space_info();

} // namespace kravel
