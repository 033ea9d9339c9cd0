// Cartridge bus (PI) DMA: ROM to RDRAM copies, the SRAM range over the save buffer, and the
// log of ROM copies ("zorva_loads.txt").
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kravel {

// Copies `size` bytes from ROM offset (bus - 0x10000000) to RDRAM at `rdram_address` with the
// byte rule, then logs the copy. A copy that reaches past the end of the image ends the program
// with status 1 and a message for the user (the file is cut off or damaged); only the part
// inside RDRAM is copied, the rest reported on standard error. Returns the number of bytes
// copied.
std::uint32_t read_rom_to_rdram(std::uint8_t* rdram, std::uint32_t rdram_address, std::uint32_t bus_address,
                                std::uint32_t size);

// A PI DMA: direction 0 device to RDRAM, else RDRAM to device. Posts `message` (the request's
// I/O message record, as the console's PI manager does) to `queue` as a PI event when the
// request reached the ROM or SRAM.
void do_dma(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t rdram_address, std::uint32_t bus_address,
            std::uint32_t size, std::uint32_t direction, std::uint32_t message = 0);

// Copies the four ROM bytes at (bus - 0x10000000) to RDRAM.
void pi_read_rom_word(std::uint8_t* rdram, std::uint32_t rdram_address, std::uint32_t bus_address);

// Records a ROM copy in the DMA log (the first 1500 also on standard error).
void log_rom_copy(std::uint32_t rom_offset, std::uint32_t rdram_address, std::uint32_t size);

// Where "zorva_loads.txt" is written (default: the executable's folder).
void set_dma_log_folder(const std::filesystem::path& folder);

} // namespace kravel
