#include "kravel_test/game_data/writer.h"

#include <algorithm>
#include <stdexcept>

namespace kravel_test::game_data {

Writer::Writer(std::uint64_t crc_pair, std::size_t size) : image_(RomBuilder(crc_pair, size).image()) {
    manifest_.enter(0, 0x40, "header", "the cartridge header");
}

void Writer::write(const std::string& kind, const std::string& what, const std::function<void(RomBuilder&)>& step,
                   const std::vector<Region>& regions) {
    write_image(kind, what, [&](std::vector<std::uint8_t>& image) {
        RomBuilder rom(std::move(image));
        step(rom);
        image = std::move(rom).release();
    }, regions);
}

void Writer::write_image(const std::string& kind, const std::string& what,
                         const std::function<void(std::vector<std::uint8_t>&)>& step,
                         const std::vector<Region>& regions) {
    std::vector<std::uint8_t> plain = image_, inverse = image_;
    for (std::uint8_t& b : inverse) b = std::uint8_t(~b);
    step(plain);
    step(inverse);
    if (plain.size() != image_.size() || inverse.size() != image_.size()) {
        throw std::invalid_argument(kind + ": " + what + " changed the image's size");
    }
    // The written runs, cut at region bounds, each entered under its region's name.
    const auto name = [&](std::uint32_t offset) -> const Region* {
        for (const Region& r : regions) {
            if (offset >= r.begin && offset < r.end) return &r;
        }
        return nullptr;
    };
    const std::uint32_t size = std::uint32_t(plain.size());
    std::uint32_t i = 0;
    while (i < size) {
        if (plain[i] != inverse[i]) {
            i++;
            continue;
        }
        const Region* region = name(i);
        std::uint32_t end = i + 1;
        while (end < size && plain[end] == inverse[end] && name(end) == region) end++;
        if (region) {
            manifest_.enter(i, end, region->kind, region->what);
        } else {
            manifest_.enter(i, end, kind, what);
        }
        i = end;
    }
    image_ = std::move(plain);
}

void Writer::write_rest(const std::string& kind, const std::string& what, std::uint32_t begin, std::uint32_t end,
                        std::uint8_t value) {
    write_image(kind, what, [&](std::vector<std::uint8_t>& image) {
        if (end > image.size()) throw std::invalid_argument(kind + ": " + what + " beyond the image");
        for (std::uint32_t i = begin; i < end; i++) {
            if (!manifest_.at(i)) image[i] = value;
        }
    });
}

void Writer::fill_unwritten(std::uint8_t value) {
    std::uint32_t from = RomBuilder::code_rom;
    for (const Entry& e : manifest_.entries()) {
        if (e.begin > from) std::fill(image_.begin() + from, image_.begin() + e.begin, value);
        from = std::max(from, e.end);
    }
    std::fill(image_.begin() + from, image_.end(), value);
}

} // namespace kravel_test::game_data
