#include "kravel/rom_contents.h"

#include <mutex>

namespace kravel {

namespace {
std::mutex rom_mutex;
std::vector<uint8_t> rom_image;
} // namespace

void set_rom_contents(std::vector<uint8_t>&& rom) {
    std::lock_guard lock(rom_mutex);
    rom_image = std::move(rom);
}

RomView get_rom() {
    std::lock_guard lock(rom_mutex);
    return RomView{rom_image.data(), rom_image.size()};
}

bool is_rom_loaded() {
    std::lock_guard lock(rom_mutex);
    return !rom_image.empty();
}

} // namespace kravel
