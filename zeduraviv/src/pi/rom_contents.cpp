/*
 * Keeps the process's single ROM image behind a mutex and hands out non-owning views of it. The
 * lock covers the exchange and the lookup, not later reads through a view, so a view must be
 * fetched again after the image is replaced.
 */
#include "kravel/rom_contents.h"

#include "kravel/address_space.h"
#include "rom_state.h"

namespace kravel {

namespace pi_internal {
std::mutex& rom_mutex() {
    static std::mutex m;
    return m;
}
std::vector<uint8_t>& rom_image() {
    static std::vector<uint8_t>* image = new std::vector<uint8_t>;   // read by threads until exit
    return *image;
}
} // namespace pi_internal

void set_rom_contents(std::vector<uint8_t>&& rom) {
    std::lock_guard lock(pi_internal::rom_mutex());
    std::vector<uint8_t>& image = pi_internal::rom_image();
    image = std::move(rom);
    // Comes after the move, because the window must point at the new buffer.
    set_rom_window_source(image.data(), image.size());
}

RomView get_rom() {
    std::lock_guard lock(pi_internal::rom_mutex());
    const std::vector<uint8_t>& image = pi_internal::rom_image();
    return RomView{image.data(), image.size()};
}

bool is_rom_loaded() {
    std::lock_guard lock(pi_internal::rom_mutex());
    return !pi_internal::rom_image().empty();
}

} // namespace kravel
