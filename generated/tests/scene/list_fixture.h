// What the tests of the 2D drawers share: a display-list head word in RDRAM, the commands appended
// at it read back through the kit's decoder, and their words for comparison with exact tables.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kravel_test/gbi.h"
#include "support/game_fixture.h"

namespace scene_test {

using ListWords = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class ListTest : public game_test::Game {
protected:
    static constexpr std::uint32_t head = 0x80300000, list = 0x80310000;
    ListTest() { rdram.w(head) = list; }

    // The commands appended since the last restart (the head word says how many).
    std::size_t count() const { return (rdram.w(head) - list) / 8; }
    std::vector<kravel_test::gbi::Command> commands() const {
        return kravel_test::gbi::read_commands(rdram, list, count());
    }
    ListWords words() const {
        ListWords out;
        for (const kravel_test::gbi::Command& c : commands()) out.emplace_back(c.w0, c.w1);
        return out;
    }
    void restart() { rdram.w(head) = list; }
    // Four colour bytes R, G, B, A at `address`.
    std::uint32_t colour_at(std::uint32_t address, std::uint32_t rgba) {
        for (std::uint32_t i = 0; i < 4; i++) rdram.b(address + i) = std::uint8_t(rgba >> (24 - 8 * i));
        return address;
    }
};

inline ListWords slice(const ListWords& w, std::size_t from, std::size_t n) {
    return ListWords(w.begin() + std::ptrdiff_t(from), w.begin() + std::ptrdiff_t(from + n));
}

} // namespace scene_test
