// The cartridge ROM image the runtime reads from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kravel {

struct RomView {
    const uint8_t* data;
    size_t size;
};

// Takes the image over, replacing any earlier one.
void set_rom_contents(std::vector<uint8_t>&& rom);
// The current image (empty when none was set). Valid until the next set_rom_contents.
RomView get_rom();
bool is_rom_loaded();

} // namespace kravel
