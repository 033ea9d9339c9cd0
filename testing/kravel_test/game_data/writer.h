// A ROM image written by the kit's data writers, one step at a time, with the manifest of what
// each step wrote: a step runs on the image and on its complement, and the bytes that come out
// equal in both are the ones it wrote, whatever their values (zeros included).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kravel_test/game_data/manifest.h"
#include "kravel_test/rom_builder.h"

namespace kravel_test::game_data {

// A part of the image with a kind and name of its own: the ranges a step writes inside it are
// entered under them instead of the step's.
struct Region {
    std::uint32_t begin, end;
    std::string kind, what;
};

class Writer {
public:
    // An image of `size` bytes with the game's header (the CRC pair `crc_pair`).
    Writer(std::uint64_t crc_pair, std::size_t size);

    // Runs `step` and enters what it wrote as `kind`: `what` (or as the region it lies in).
    // Throws std::invalid_argument when that meets an earlier write, or when the step changes
    // the image's size.
    void write(const std::string& kind, const std::string& what, const std::function<void(RomBuilder&)>& step,
               const std::vector<Region>& regions = {});
    void write_image(const std::string& kind, const std::string& what,
                     const std::function<void(std::vector<std::uint8_t>&)>& step,
                     const std::vector<Region>& regions = {});

    // The bytes of [begin, end) (ROM offsets) that no step wrote so far, written as `value` and
    // entered as `kind`: `what` (the first values of a block of globals, say).
    void write_rest(const std::string& kind, const std::string& what, std::uint32_t begin, std::uint32_t end,
                    std::uint8_t value);

    // Every byte from ROM 0x1000 on that no step wrote set to `value`.
    void fill_unwritten(std::uint8_t value);

    const std::vector<std::uint8_t>& image() const { return image_; }
    const Manifest& manifest() const { return manifest_; }

private:
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> inverse_;   // image_'s complement, kept from step to step
    std::vector<std::uint8_t> scratch_plain_, scratch_inverse_;
    Manifest manifest_;
};

} // namespace kravel_test::game_data
