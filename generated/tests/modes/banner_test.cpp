// The finish banner step by step: converging sprites, the growing panel, the sliding text, the
// hold while the race-end timer is 50 or more, and the ten-step fade; each step's drawing.
#include <gtest/gtest.h>

#include "kravel_test/gbi.h"
#include "kravel_test/printer_log.h"
#include "kravel_test/sprite_data.h"
#include "modes/drawing.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace banner_test {
namespace {

using kravel_test::Args;
using kravel_test::printer::Printed;
namespace gbi = kravel_test::gbi;
namespace banner = kravel::modes::banner;

// The word at head holds the display list's write pointer, and the commands themselves go to list.
// The record at hud supplies the two halfwords, 160 and 100, from which the sprites are placed.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000, hud = 0x8013F8A0, textured_panel = 0x8000DBC0;

struct Values {
    std::int32_t offset, sprite_alpha, width, text_x, panel_alpha;
    bool operator==(const Values&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Values& v) {
    return os << "offset " << v.offset << " sprite alpha " << v.sprite_alpha << " width " << v.width << " text x "
              << v.text_x << " panel alpha " << v.panel_alpha;
}

// Each test starts with the banner already initialised, because the constructor sets up the data
// it reads and then calls func_8001BAD4. After that, step() is the one way the banner advances,
// and values() reads its five signed halfwords back from memory.
class Banner : public game_test::Game {
protected:
    Banner() {
        sdk_test::place_print_tables(rdram);
        kravel_test::printer::record(table, rdram, log);
        table.record(textured_panel);
        kravel_test::sprite_data::place(rdram);
        kravel_test::sprite_data::place(rdram, 0x80320000, kravel_test::sprite_data::Texture{});
        kravel_test::sprite_data::place(rdram, banner::sprite, kravel_test::sprite_data::Sprite{0x80320000, 0, 0, 32, 16});
        rdram.put_string(banner::format, "P%d");
        rdram.b(banner::rank) = 3;
        rdram.w(banner::hud_1_word) = hud;
        rdram.h(hud + 252) = 160;
        rdram.h(hud + 254) = 100;
        rdram.w(banner::race_end_timer) = 200;
        caller.call(func_8001BAD4);
    }
    static std::int32_t s16(const kravel_test::Rdram& r, std::uint32_t a) { return std::int16_t(r.h(a)); }
    Values values() const {
        return {s16(rdram, banner::offset), s16(rdram, banner::sprite_alpha), s16(rdram, banner::width),
                s16(rdram, banner::text_x), s16(rdram, banner::panel_alpha)};
    }
    // One step; checks its drawing against the values it leaves.
    Values step() {
        log.clear();
        table.forget_calls();
        // The write pointer is rewound before each step, so the commands start at list again and
        // the distance it moves, divided by 8 bytes a command, gives their number.
        rdram.w(head) = list;
        caller.call(func_8001BB20, Args().w(head));
        const Values v = values();
        const auto panels = table.calls(textured_panel);
        EXPECT_EQ(panels.size(), 1u);
        if (panels.size() == 1) {
            EXPECT_EQ(panels[0].a[1], std::uint32_t(v.panel_alpha));
            EXPECT_EQ(panels[0].a[2], 16u);
            EXPECT_EQ(panels[0].a[3], 190u);
            EXPECT_EQ(panels[0].stack[0], std::uint32_t(v.width));
            EXPECT_EQ(panels[0].stack[1], 23u);
        }
        EXPECT_EQ(log, (std::vector<Printed>{{v.text_x, 195, 0xFFFFFF00 | std::uint32_t(v.panel_alpha), banner::font, "P3"}}));
        const auto c = gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
        EXPECT_EQ(c.size(), 2u + 4u + 2u * 21u);
        if (c.size() == 48) {
            EXPECT_EQ(c[1].w1, 0x0F0A4000u);
            EXPECT_EQ(c[3].w1, 0x00504240u);
            EXPECT_EQ(c[5].w1, 0xFFFFFF00u | std::uint32_t(v.sprite_alpha));
            // Each sprite takes 21 commands after the first six, so the same command of the second
            // sprite lies 21 further on. Coordinates are in quarter pixels: an offset of 107 puts
            // the two at (160 + 107) * 4 = 1068 and (160 - 107) * 4 = 212.
            EXPECT_EQ(c[6 + 17]["ulx"], std::uint32_t(160 + v.offset) * 4);
            EXPECT_EQ(c[6 + 21 + 17]["ulx"], std::uint32_t(160 - v.offset) * 4);
            EXPECT_EQ(c[6 + 17]["uly"], 80u * 4);
        }
        return v;
    }
    std::vector<Printed> log;
};

TEST_F(Banner, ConvergeGrowSlideHoldAndFade) {
    EXPECT_EQ(values(), (Values{161, 127, 0, 320, 255}));
    // Each offset is two thirds of the one before, rounded down: 161 gives 107, 107 gives 71, and
    // 1 gives 0. The alpha rises to 200 in the very step that reaches 0.
    for (std::int32_t c : {107, 71, 47, 31, 20, 13, 8, 5, 3, 2, 1, 0}) {
        const Values v = step();
        EXPECT_EQ(v.offset, c);
        EXPECT_EQ(v.sprite_alpha, c == 0 ? 200 : 127);
    }
    for (std::int32_t w : {48, 96, 144, 192, 240, 288}) EXPECT_EQ(step(), (Values{0, 200, w, 320, 255}));
    // The text moves 64 a step from 320, but the last step goes from 64 to 32 and stops there.
    for (std::int32_t x : {256, 192, 128, 64, 32}) EXPECT_EQ(step(), (Values{0, 200, 288, x, 255}));
    rdram.w(banner::race_end_timer) = 50;
    for (int i = 0; i < 3; i++) EXPECT_EQ(step(), (Values{0, 200, 288, 32, 255})) << "held";
    rdram.w(banner::race_end_timer) = 49;
    for (std::int32_t k = 1; k <= 10; k++) {
        // At k = 9 the alphas are 200 - 189 = 11 and 255 - 234 = 21. A tenth subtraction would
        // make both negative, so they end at 0.
        EXPECT_EQ(step(), (Values{0, k == 10 ? 0 : 200 - 21 * k, 288, 32, k == 10 ? 0 : 255 - 26 * k})) << k;
    }
    EXPECT_EQ(step(), (Values{0, 0, 288, 32, 0})) << "nothing changes after the fade";
    caller.call(func_8001BAD4);
    EXPECT_EQ(values(), (Values{161, 127, 0, 320, 255})) << "restarted";
}

} // namespace
} // namespace banner_test
