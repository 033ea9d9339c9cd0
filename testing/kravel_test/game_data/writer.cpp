/*
 * Each step is run twice, once on the image and once on its bitwise complement, and the two
 * results are compared to find the written bytes. The runs found go into the manifest first, and
 * only then do the results replace the kept image and complement. A step must therefore do the
 * same thing both times and write values that don't depend on the bytes it finds: a copied 0x12
 * would come out as 0x12 and 0xED and pass for unwritten. Filling the gaps bypasses this and
 * leaves the manifest as it is.
 */
#include "kravel_test/game_data/writer.h"

#include <algorithm>
#include <cstring>
#include <utility>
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
    // The sizes differ before the first step and after fill_unwritten has emptied the complement.
    if (inverse_.size() != image_.size()) {
        inverse_.resize(image_.size());
        for (std::size_t i = 0; i < image_.size(); i++) inverse_[i] = std::uint8_t(~image_[i]);
    }
    // Into the buffers of the step before (no new pages for each step's two copies).
    std::vector<std::uint8_t>& plain = scratch_plain_;
    std::vector<std::uint8_t>& inverse = scratch_inverse_;
    plain.assign(image_.begin(), image_.end());
    inverse.assign(inverse_.begin(), inverse_.end());
    step(plain);
    step(inverse);
    if (plain.size() != image_.size() || inverse.size() != image_.size()) {
        throw std::invalid_argument(kind + ": " + what + " changed the image's size");
    }
    // The written runs, cut at region bounds, each entered under its region's name.
    const auto name = [&](std::uint32_t offset) -> const Region* {
        // Where regions overlap, the first in the list wins.
        for (const Region& r : regions) {
            if (offset >= r.begin && offset < r.end) return &r;
        }
        return nullptr;
    };
    // Eight bytes that are still each other's complement were not written: skipped a word at a
    // time (a step writes a few bytes of an image of megabytes).
    const auto unwritten_word = [&](std::size_t at) {
        std::uint64_t p, q;
        std::memcpy(&p, plain.data() + at, 8);
        std::memcpy(&q, inverse.data() + at, 8);
        // An untouched 0x00 faces 0xFF, so the XOR of untouched words is all ones; one written
        // byte gives 0x00 in its place.
        return (p ^ q) == ~std::uint64_t(0);
    };
    const std::uint32_t size = std::uint32_t(plain.size());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::uint32_t i = 0;
    while (i < size) {
        if (i % 8 == 0 && i + 8 <= size && unwritten_word(i)) {
            i += 8;
            continue;
        }
        if (plain[i] != inverse[i]) {
            i++;
            continue;
        }
        // With a region [0x100, 0x108), a write of [0xFC, 0x10C) becomes three entries, split at
        // 0x100 and 0x108.
        const Region* region = name(i);
        std::uint32_t end = i + 1;
        while (end < size && plain[end] == inverse[end] && name(end) == region) end++;
        if (region) {
            manifest_.enter(i, end, region->kind, region->what);
        } else {
            manifest_.enter(i, end, kind, what);
        }
        runs.emplace_back(i, end);
        i = end;
    }
    std::swap(image_, plain);
    std::swap(inverse_, inverse);
    for (const auto& [begin, end] : runs) {
        // Written bytes are equal in both buffers, so they must be complemented again or the next
        // step would count them as its own.
        for (std::uint32_t k = begin; k < end; k++) inverse_[k] = std::uint8_t(~image_[k]);
    }
}

void Writer::write_rest(const std::string& kind, const std::string& what, std::uint32_t begin, std::uint32_t end,
                        std::uint8_t value) {
    write_image(kind, what, [&](std::vector<std::uint8_t>& image) {
        if (end > image.size()) throw std::invalid_argument(kind + ": " + what + " beyond the image");
        for (std::uint32_t i = begin; i < end; i++) {
            // Entries are made only after both runs, so both skip the same bytes.
            if (!manifest_.at(i)) image[i] = value;
        }
    });
}

void Writer::fill_unwritten(std::uint8_t value) {
    std::uint32_t from = RomBuilder::code_rom;
    for (const Entry& e : manifest_.entries()) {
        if (e.begin > from) std::fill(image_.begin() + from, image_.begin() + e.begin, value);
        // The maximum keeps entries below the start, such as the header's, from pulling the fill
        // back under it.
        from = std::max(from, e.end);
    }
    std::fill(image_.begin() + from, image_.end(), value);
    inverse_.clear();   // built again by the next step
}

} // namespace kravel_test::game_data
