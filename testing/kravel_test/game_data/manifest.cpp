/*
 * Keeps the entered ranges sorted by start and disjoint, so a binary search and a look at the
 * neighbouring entries settle both the overlap check and the lookup by offset.
 */
#include "kravel_test/game_data/manifest.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "kravel_test/rom_builder.h"

namespace kravel_test::game_data {

namespace {

// The boot's copy of the game's code and data ends where the shared data begins.
constexpr std::uint32_t copy_end = 0xC88D0;

std::string hex(std::uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08X", v);
    return s;
}

} // namespace

std::string describe_range(std::uint32_t begin, std::uint32_t end) {
    std::string s = "ROM " + hex(begin) + "-" + hex(end);
    // Only the start decides: a range that runs past copy_end still gets the N64 address of its
    // first byte.
    if (begin >= RomBuilder::code_rom && begin < copy_end) {
        s += " (N64 " + hex(begin - RomBuilder::code_rom + RomBuilder::code_ram) + ")";
    }
    return s;
}

void Manifest::enter(std::uint32_t begin, std::uint32_t end, const std::string& kind, const std::string& what) {
    if (end <= begin) throw std::invalid_argument("empty range " + describe_range(begin, end) + " for " + kind + ": " + what);
    const auto after = std::lower_bound(entries_.begin(), entries_.end(), begin,
                                        [](const Entry& e, std::uint32_t b) { return e.begin < b; });
    const auto clash = [&](const Entry& e) {
        throw std::invalid_argument(describe_range(begin, end) + " (" + kind + ": " + what + ") overlaps " +
                                    describe_range(e.begin, e.end) + " (" + e.kind + ": " + e.what + ")");
    };
    // The comparisons are strict, so touching ranges pass: 0x20-0x30 may follow 0x10-0x20. An
    // equal start is caught here, since lower_bound stops at it.
    if (after != entries_.end() && after->begin < end) clash(*after);
    if (after != entries_.begin() && std::prev(after)->end > begin) clash(*std::prev(after));
    // Reached only when neither clash threw, so a refused range leaves the entries unchanged;
    // inserting at this position keeps the order.
    entries_.insert(after, Entry{begin, end, kind, what});
}

// The pointer refers into the vector, so a later enter can invalidate it.
const Entry* Manifest::at(std::uint32_t offset) const {
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), offset,
                                        [](std::uint32_t o, const Entry& e) { return o < e.begin; });
    if (after == entries_.begin()) return nullptr;
    const Entry& e = *std::prev(after);
    return offset < e.end ? &e : nullptr;
}

std::string Manifest::text() const {
    std::string s;
    for (const Entry& e : entries_) s += describe_range(e.begin, e.end) + " " + e.kind + ": " + e.what + "\n";
    return s;
}

} // namespace kravel_test::game_data
