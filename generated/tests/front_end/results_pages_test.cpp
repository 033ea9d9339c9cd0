// The results pages' image records by game type, their choice boxes, and the intensity pictures
// through the display-list decoder: the strips' rectangles and texture starts, the wrapping mask
// picture, the grey picture's render state and the race-number cell by race index.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "front_end/front_end.h"
#include "kravel_test/gbi.h"
#include "support/game_fixture.h"

namespace results_pages_test {

namespace fe = kravel::front_end;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr std::uint32_t head = 0x80300000, list = 0x80310000;
constexpr std::uint32_t images = 0x8019E100;
constexpr std::uint32_t untouched = 0xA5A5A5A5;

class ResultsPages : public game_test::Game {
protected:
    ResultsPages() { rdram.w(head) = list; }
    std::vector<gbi::Command> commands() const { return gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8); }
    Words words_from(std::size_t first) const {
        Words out;
        for (std::uint32_t a = list + 8 * std::uint32_t(first); a < rdram.w(head); a += 8) out.emplace_back(rdram.w(a), rdram.w(a + 4));
        return out;
    }
    // The index of the first G_SETTIMG (the picture's commands after the render state).
    std::size_t first_image() const {
        const auto c = commands();
        for (std::size_t i = 0; i < c.size(); i++) {
            if (c[i].opcode == gbi::G_SETTIMG) return i;
        }
        return c.size();
    }
    void mark_records() const {
        for (std::uint32_t a = images; a < images + 20 * 11; a += 4) rdram.w(a) = untouched;
    }
    // A record's pixel and palette words, or untouched.
    std::pair<std::uint32_t, std::uint32_t> pictures(std::uint32_t r) const {
        return {rdram.w(images + 20 * r + 12), rdram.w(images + 20 * r + 16)};
    }
};

// Which records each set-up writes by game type: the type-dependent ones only for their types,
// every other record it does not own kept as it was.
TEST_F(ResultsPages, ImageRecordsByGameTypeKeepTheOthers) {
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    const Pair kept{untouched, untouched};
    struct Case {
        kravel_func setup;
        std::int8_t type;
        std::vector<std::pair<std::uint32_t, Pair>> records;   // record, (pixels, palette)
    };
    const Case cases[] = {
        {func_8002CBD4, 2, {{0, {0x80364628, 0x803649A0}}, {3, {0x80362268, 0x803624A0}}, {4, kept}, {5, {0x803624C8, 0x80362B10}},
                            {6, kept}, {10, kept}}},
        {func_8002CBD4, 4, {{3, {0x80360FF8, 0x80361230}}}},
        {func_8002CBD4, 3, {{3, kept}, {1, {0x80365ED0, 0x80366688}}, {2, {0x803666B0, 0x80366728}}}},
        {func_8002CD88, 1, {{0, {0x80364DC8, 0x803651F8}}, {3, {0x80362268, 0x803624A0}}, {9, {0x8035E5C8, 0x8035FB60}},
                            {10, {0x80360E20, 0x80360F00}}}},
        {func_8002CD88, 3, {{3, {0x80360FF8, 0x80361230}}, {8, {0x80360F28, 0x80360FD0}}, {10, kept}}},
        {func_8002CD88, 10, {{3, kept}, {10, kept}, {4, {0x80367040, 0x80367138}}}},
        {func_8002D0C4, 3, {{0, {0x803631A8, 0x80363648}}, {3, {0x80360FF8, 0x80361230}}, {4, {0x80367160, 0x80367258}},
                            {6, kept}, {9, kept}, {10, {0x80360E20, 0x80360F00}}}},
        {func_8002D0C4, 10, {{3, {0x80360FF8, 0x80361230}}, {10, {0x80360E20, 0x80360F00}}}},
    };
    for (const Case& k : cases) {
        mark_records();
        rdram.b(fe::addr::game_type) = std::uint8_t(k.type);
        caller.call(k.setup);
        for (const auto& [r, want] : k.records) EXPECT_EQ(pictures(r), want) << "type " << int(k.type) << " record " << r;
    }
    // Sizes, tiles and places as the records hold them: page 1 of screens 1 and 3, record 9.
    caller.call(func_8002CD88);
    EXPECT_EQ(rdram.h(images + 20 * 9 + 0), 120);
    EXPECT_EQ(rdram.h(images + 20 * 9 + 2), 46);
    EXPECT_EQ(rdram.h(images + 20 * 9 + 4), 40);
    EXPECT_EQ(rdram.h(images + 20 * 9 + 6), 46);
    EXPECT_EQ(rdram.h(images + 20 * 9 + 8), 179);
    EXPECT_EQ(rdram.h(images + 20 * 9 + 10), 135);
    // Page 2 of screen 3: record 4 at x 61 (page 1's is at 62).
    EXPECT_EQ(rdram.h(images + 20 * 4 + 8), 62);
    caller.call(func_8002D0C4);
    EXPECT_EQ(rdram.h(images + 20 * 4 + 8), 61);
}

// Each set-up ends with the choice boxes: choice 0 highlights the upper option, choice 1 the lower.
TEST_F(ResultsPages, ChoiceBoxesFollowTheChoice) {
    const auto rect = [&](std::uint32_t at) {
        return std::vector<std::int16_t>{std::int16_t(rdram.h(at)), std::int16_t(rdram.h(at + 2)), std::int16_t(rdram.h(at + 4)),
                                         std::int16_t(rdram.h(at + 6))};
    };
    const std::vector<std::int16_t> upper{243, 198, 292, 207}, lower{243, 208, 292, 215};
    for (kravel_func setup : {func_8002CBD4, func_8002CD88, func_8002D0C4}) {
        for (std::uint8_t choice : {0, 1}) {
            rdram.b(fe::addr::frontend_choice) = choice;
            caller.call(setup);
            EXPECT_EQ(rect(fe::addr::choice_box_rect), choice == 0 ? upper : lower) << int(choice);
            EXPECT_EQ(rect(fe::addr::choice_dim_rect), choice == 0 ? lower : upper) << int(choice);
        }
    }
}

// The mask pictures' strips: each strip's texture rectangle (10.2) and texture start (s and t in
// 10.5), after the translucent mask state.
TEST_F(ResultsPages, MaskPictureStripsAndTheirTextureStarts) {
    struct Rect {
        std::uint32_t ulx, uly, lrx, lry, st;
        bool operator==(const Rect&) const = default;
    };
    struct Case {
        kravel_func draw;
        std::uint32_t image;
        std::vector<Rect> strips;
        bool closing_sync;
    };
    const Case cases[] = {
        {func_8002BC28, 0x803B98E8, {{24, 8, 56, 197, 0}, {56, 8, 88, 197, (32u * 32) << 16}}, true},
        {func_8002BE5C, 0x803B73C8, {{137, 117, 223, 148, 0}, {137, 148, 223, 179, 31u * 32}}, true},
        {func_8002C080, 0x803BB5F0, {{169, 27, 293, 67, 0}}, false},
    };
    for (const Case& k : cases) {
        rdram.w(head) = list;
        caller.call(k.draw, Args().w(head));
        const auto c = commands();
        std::vector<Rect> strips;
        for (std::size_t i = 0; i + 1 < c.size(); i++) {
            if (c[i].opcode != gbi::G_TEXRECT) continue;
            strips.push_back({c[i]["ulx"] / 4, c[i]["uly"] / 4, c[i]["lrx"] / 4, c[i]["lry"] / 4, c[i + 1]["data"]});
            EXPECT_EQ(c[i + 2].w1, 0x04000400u);
        }
        EXPECT_EQ(strips, k.strips) << std::hex << k.image;
        const std::size_t at = first_image();
        ASSERT_LT(at, c.size());
        EXPECT_EQ(c[at].w1, k.image);
        EXPECT_EQ(c[at]["format"], 4u);   // intensity, 8-bit
        EXPECT_EQ(c[at]["size"], 1u);
        EXPECT_EQ(c.back().opcode, k.closing_sync ? gbi::G_RDPPIPESYNC : gbi::G_RDPHALF_2) << std::hex << k.image;
    }
    // The 128 x 16 picture wraps every 16 rows in t (mask 4, no clamp) and clamps in s.
    rdram.w(head) = list;
    caller.call(func_8002C080, Args().w(head));
    for (const gbi::Command& c : commands()) {
        if (c.opcode != gbi::G_SETTILE) continue;
        EXPECT_EQ(c["maskt"], 4u);
        EXPECT_EQ(c["cmt"], 0u);
        EXPECT_EQ(c["cms"], 2u);
        EXPECT_EQ(c["line"], 16u);
    }
    // The 64 x 116 picture's strips load columns 0..31 and 32..63 of rows 0..115.
    rdram.w(head) = list;
    caller.call(func_8002BC28, Args().w(head));
    const Words w = words_from(first_image());
    ASSERT_EQ(w.size(), 21u);
    EXPECT_EQ(w[0], (std::pair<std::uint32_t, std::uint32_t>{0xFD88003F, 0x803B98E8}));
    EXPECT_EQ(w[1], (std::pair<std::uint32_t, std::uint32_t>{0xF5880800, 0x07080200}));
    EXPECT_EQ(w[3], (std::pair<std::uint32_t, std::uint32_t>{0xF4000000, 0x0707C1CC}));
    EXPECT_EQ(w[13], (std::pair<std::uint32_t, std::uint32_t>{0xF4080000, 0x070FC1CC}));
    EXPECT_EQ(w[16], (std::pair<std::uint32_t, std::uint32_t>{0xF2080000, 0x000FC1CC}));
}

// The grey picture: its ten state words as they stand, the two strips of 56 rows, and the
// race-number cell at 37 texels per race.
TEST_F(ResultsPages, GreyPictureStateAndTheRaceNumberCell) {
    const Words state{{0xE7000000, 0},          {0xBA001402, 0},          {0xB900031D, 0x0F0A4000},
                      {0xFC11FE23, 0xFFFFF7FB}, {0xFA000000, 0xB4B4B4FF}, {0xBA001301, 0},
                      {0xBA001001, 0},          {0xBA000C02, 0x00002000}, {0xBA000903, 0x00000C00},
                      {0xBA000E02, 0}};
    struct Case {
        std::int8_t race;
        std::pair<std::uint32_t, std::uint32_t> load, size, start;
    };
    const Case cases[] = {
        {0, {0xF4000000, 0x07048078}, {0xF2000000, 0x00090078}, {0xB4000000, 0}},
        {4, {0xF4128000, 0x07170078}, {0xF2250000, 0x002E0078}, {0xB4000000, 0x12800000}},
    };
    for (const Case& k : cases) {
        rdram.w(head) = list;
        rdram.b(fe::addr::game_options + 11) = std::uint8_t(k.race);
        caller.call(func_8002A8F0, Args().w(head));
        const Words w = words_from(0);
        ASSERT_EQ(w.size(), 10u + 3 * 10 + 1);
        EXPECT_EQ(Words(w.begin(), w.begin() + 10), state);
        // The picture's strips: 72 bytes a row loaded, 144 four-bit texels rendered.
        EXPECT_EQ(w[10], (std::pair<std::uint32_t, std::uint32_t>{0xFD880047, 0x80356AD8}));
        EXPECT_EQ(w[13], (std::pair<std::uint32_t, std::uint32_t>{0xF4000000, 0x0711E0DC}));
        EXPECT_EQ(w[15], (std::pair<std::uint32_t, std::uint32_t>{0xF5801200, 0x00080200}));
        EXPECT_EQ(w[16], (std::pair<std::uint32_t, std::uint32_t>{0xF2000000, 0x0023C0DC}));
        EXPECT_EQ(w[17], (std::pair<std::uint32_t, std::uint32_t>{0xE44741D0, 0x002640F0}));   // (153, 60)-(285, 116)
        EXPECT_EQ(w[23], (std::pair<std::uint32_t, std::uint32_t>{0xF40000E0, 0x0711E1BC}));
        EXPECT_EQ(w[27], (std::pair<std::uint32_t, std::uint32_t>{0xE44742B0, 0x002641D0}));
        EXPECT_EQ(w[28], (std::pair<std::uint32_t, std::uint32_t>{0xB4000000, 56u * 32}));
        // The cell.
        EXPECT_EQ(w[30], (std::pair<std::uint32_t, std::uint32_t>{0xFD88005F, 0x80358A60}));
        EXPECT_EQ(w[33], k.load) << int(k.race);
        EXPECT_EQ(w[36], k.size) << int(k.race);
        EXPECT_EQ(w[37], (std::pair<std::uint32_t, std::uint32_t>{0xE43B425C, 0x003201E0}));   // (200, 120)-(237, 151)
        EXPECT_EQ(w[38], k.start) << int(k.race);
        EXPECT_EQ(w.back(), (std::pair<std::uint32_t, std::uint32_t>{0xE7000000, 0}));
    }
}

} // namespace results_pages_test
