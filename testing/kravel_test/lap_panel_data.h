// The game data the lap-time panel reads, for synthetic RDRAM: the lap labels (string addresses
// at 0x8008B700) and the format strings and messages at their addresses, each telling its use by
// its first letter.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kravel_test/rdram.h"

namespace kravel_test::lap_panel_data {

inline constexpr std::uint32_t labels = 0x8008B700, label_strings = 0x80330000;
inline constexpr std::uint32_t label_count = 8;

inline std::string label(std::uint32_t i) { return "LAP" + std::to_string(i + 1); }

inline const std::vector<std::pair<std::uint32_t, const char*>>& strings() {
    static const std::vector<std::pair<std::uint32_t, const char*>> s = {
        {0x80096C08, "R%d:%02d.%03d"},   // running time
        {0x80096C18, "L%d:%02d.%03d"},   // lap time, race
        {0x80096C28, "FINAL"},
        {0x80096C34, "LAPS"},
        {0x80096C3C, "TO GO"},
        {0x80096C44, "T%d:%02d.%03d"},   // lap time, lap timer
        {0x80096C54, "A%d%02d%03d"},     // first result line, k = 1, 2, 3
        {0x80096C60, "B%d%02d%03d"},
        {0x80096C6C, "C%d%02d%03d"},
        {0x80096C78, "%d/%d/%d/%d"},     // first result line, other k
        {0x80096C84, "S%d:%02d.%03d"},   // second result line
    };
    return s;
}

inline void place(const Rdram& rdram) {
    for (const auto& [address, text] : strings()) rdram.put_string(address, text);
    for (std::uint32_t i = 0; i < label_count; i++) {
        rdram.w(labels + 4 * i) = label_strings + 16 * i;
        rdram.put_string(label_strings + 16 * i, label(i));
    }
}

} // namespace kravel_test::lap_panel_data
