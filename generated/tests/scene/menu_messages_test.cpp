// The menu stick reader over the per-pad records, and the message pictures: their commands,
// layouts, the timed message's counter, the save of code 34 at its N64 address and the printed
// code number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kravel_test/pictures.h"
#include "scene/list_fixture.h"
#include "scene/scene.h"
#include "support/sdk_data.h"

namespace {

namespace gbi = kravel_test::gbi;
namespace pictures = kravel_test::pictures;
using kravel_test::Args;
using scene_test::slice;
using scene_test::ListWords;

// The reader keeps both pads side by side from menu_input: pressed buttons as halfwords at +2 and
// +4, stick x as words at +8 and +12, stick y as words at +16 and +20. Bytes 0 and 1 belong to the
// latch, func_80057AA0. The direction codes live apart, as signed bytes.
constexpr std::uint32_t menu_input = 0x8019EE00, code_1 = 0x8008F640, code_2 = 0x8008F644;
constexpr std::uint32_t pad_1 = 0x8010CAB0, pad_2 = 0x8010CAB8, player_count = 0x80081FD4;

class MenuInput : public game_test::Game {
protected:
    // A pad record holds signed stick bytes at +0 and +1 and the pressed halfword at +4; bytes 2
    // and 3 are left as they were.
    void pad(std::uint32_t record, std::int8_t x, std::int8_t y, std::uint16_t pressed) {
        rdram.b(record) = std::uint8_t(x);
        rdram.b(record + 1) = std::uint8_t(y);
        rdram.h(record + 4) = pressed;
    }
};

TEST_F(MenuInput, StickDirectionsOfPadOne) {
    struct Case {
        std::int8_t x, y, code;
    };
    // An axis counts only beyond 40 either way, so 40 and -40 are still centred, and x is tested
    // before y. (40, 60) fails on x and gives y's -2, while (-41, -60) passes on x and gives 1.
    // Positive deflections give the negative codes.
    for (const Case& k : {Case{41, 0, -1}, {40, 60, -2}, {-41, -60, 1}, {-40, -40, 0}, {41, 41, -1}, {0, -41, 2},
                          {-128, 127, 1}}) {
        pad(pad_1, k.x, k.y, 0x9000);
        // The mark 0x55 makes the centred case meaningful: its 0 must have been written by the
        // reader.
        rdram.b(code_1) = 0x55;
        caller.call(menu_read_stick);
        EXPECT_EQ(std::int8_t(rdram.b(code_1)), k.code) << int(k.x) << ", " << int(k.y);
        // The signed byte is widened to a word, so -128 has to arrive as 0xFFFFFF80.
        EXPECT_EQ(std::int32_t(rdram.w(menu_input + 8)), k.x);
        EXPECT_EQ(std::int32_t(rdram.w(menu_input + 16)), k.y);
        EXPECT_EQ(rdram.h(menu_input + 2), 0x9000u);
    }
}

TEST_F(MenuInput, PadTwoOnlyWithTwoPlayers) {
    pad(pad_1, 0, 0, 0x0001);
    pad(pad_2, -50, 0, 0x8000);
    // Each pad 2 field gets its own mark, so with one player a stray write to a single one of them
    // shows.
    rdram.h(menu_input + 4) = 0x1111;
    rdram.w(menu_input + 12) = 0x22222222;
    rdram.w(menu_input + 20) = 0x33333333;
    rdram.b(code_2) = 0x44;
    rdram.b(player_count) = 1;
    caller.call(menu_read_stick);
    EXPECT_EQ(rdram.h(menu_input + 4), 0x1111u);
    EXPECT_EQ(rdram.w(menu_input + 12), 0x22222222u);
    EXPECT_EQ(rdram.w(menu_input + 20), 0x33333333u);
    EXPECT_EQ(rdram.b(code_2), 0x44u);
    // 0x66 differs from the 0x44 still in code_2, so an untouched byte can be told from one copied
    // from the code.
    rdram.b(menu_input + 1) = 0x66;
    caller.call(func_80057AA0);
    EXPECT_EQ(rdram.b(menu_input), 0u);
    EXPECT_EQ(rdram.b(menu_input + 1), 0x66u) << "the latch leaves pad 2 alone too";

    rdram.b(player_count) = 2;
    caller.call(menu_read_stick);
    EXPECT_EQ(rdram.h(menu_input + 4), 0x8000u);
    EXPECT_EQ(std::int32_t(rdram.w(menu_input + 12)), -50);
    EXPECT_EQ(rdram.w(menu_input + 20), 0u);
    EXPECT_EQ(std::int8_t(rdram.b(code_2)), 1);
    caller.call(func_80057AA0);
    EXPECT_EQ(rdram.b(menu_input + 1), 1u);
    EXPECT_EQ(rdram.h(menu_input + 6), 0u) << "bytes 6 and 7 are not written";

    // The answer is a plain 1, not the masked bits: 0x8000 gives 1 as well. Bits 0x0F00 and 0x00C0
    // do not count as a press.
    for (auto [mask, any] : std::vector<std::pair<std::uint32_t, std::int32_t>>{
             {0x0F00, 0}, {0x00C0, 0}, {0x0001, 1}, {0x1000, 1}, {0x8000, 1}, {0x0020, 1}}) {
        EXPECT_EQ(caller.call(func_80055B14, Args().w(mask)), any) << mask;
    }
}

// ---- Message pictures.

constexpr std::uint32_t message_colour = 0x8008F270, counter = 0x8008F280, limit = 0x8008F284;
constexpr std::uint32_t save_write_eeprom = 0x800623E8;

class Messages : public scene_test::ListTest {
protected:
    Messages() {
        colour_at(message_colour, 0xC0C0FF80);
        // The save routine is replaced by a recorder at its address, so the tests can count the
        // calls and read their arguments.
        table.record(save_write_eeprom);
    }
    // Restarting gives each message a fresh list, but the counter and limit in RDRAM carry over;
    // the timed tests depend on that.
    std::int32_t message(kravel_func f, std::uint32_t code) {
        restart();
        return caller.call(f, Args().w(head).w(code));
    }
    // The ten commands of one picture of R rows at y.
    static ListWords picture(std::uint32_t address, std::uint32_t rows, std::uint32_t y) {
        // The picture is 160 texels wide at 4 bits, loaded as 80 bytes a row. Coordinates are in
        // quarter pixels, and tile corners are inclusive (rows - 1) while the rectangle's lower
        // edge is exclusive (y + rows). For 32 rows at y 96 the rectangle is 0xE43C0200,
        // 0x00140180: x 80 to 240, y 96 to 128.
        return {{0xFD88004F, address},
                {0xF5881400, 0x07080200},
                {0xE6000000, 0},
                {0xF4000000, 0x07000000 | 0x13E000 | (rows - 1) * 4},
                {0xE7000000, 0},
                {0xF5801400, 0x00080200},
                {0xF2000000, 0x0027C000 | (rows - 1) * 4},
                {0xE43C0000 | (y + rows) * 4, 0x00140000 | y * 4},
                {0xB4000000, 0},
                {0xB3000000, 0x04000400}};
    }
    // The pictures drawn, as (address, rows, y).
    std::vector<std::vector<std::uint32_t>> drawn() const {
        std::vector<std::vector<std::uint32_t>> out;
        const std::vector<gbi::Command> c = commands();
        for (std::size_t i = 0; i < c.size(); i++) {
            // The intensity format picks out the pictures; the printer's glyph loads use another
            // format and are passed over. The rows come from the load three commands on and y from
            // the rectangle seven on, so picture() and these offsets must change together. An lrt
            // of 124 gives 31 + 1 = 32 rows.
            if (c[i].name == "G_SETTIMG" && c[i]["format"] == gbi::G_IM_FMT_I) {
                out.push_back({c[i].w1, (c[i + 3]["lrt"] >> 2) + 1, c[i + 7]["uly"] >> 2});
            }
        }
        return out;
    }
};

TEST_F(Messages, TimedMessageCountsItsFrames) {
    std::vector<std::int32_t> results;
    for (int i = 0; i < 75; i++) {
        results.push_back(message(func_80055B80, 31));
        // Ten set-up commands, ten for the picture and the closing sync; the 75th frame, which
        // returns 0, still draws.
        ASSERT_EQ(count(), 21u) << i;
    }
    for (int i = 0; i < 74; i++) EXPECT_EQ(results[std::size_t(i)], i + 1);
    // On reaching the limit of 75 the counter starts over and 0 reports the end.
    EXPECT_EQ(results[74], 0);
    EXPECT_EQ(rdram.b(limit), 75u);
    const ListWords w = words();
    EXPECT_EQ(slice(w, 0, 10)[4], std::make_pair(0xFA000000u, 0xC0C0FF80u)) << "the message colour";
    EXPECT_EQ(slice(w, 10, 10), picture(0x01011170, 32, 96));
    EXPECT_EQ(w[20], std::make_pair(0xE7000000u, 0u));
    message(func_80055B80, 33);
    EXPECT_EQ(drawn(), (std::vector<std::vector<std::uint32_t>>{{0x01010768, 32, 96}}));
    EXPECT_EQ(table.count(save_write_eeprom), 0u);
}

TEST_F(Messages, CodeThirtyFourSavesOnce) {
    // The limit for this code is 1, so the first call already ends the message.
    EXPECT_EQ(message(func_80055B80, 34), 0);
    EXPECT_EQ(count(), 10u);
    ASSERT_EQ(table.count(save_write_eeprom), 1u);
    EXPECT_EQ(table.calls(save_write_eeprom)[0].a[0], 0u);
    EXPECT_EQ(rdram.b(limit), 1u);
    EXPECT_EQ(rdram.b(counter), 0u);
    // A limit already set stays: another code counts against it.
    EXPECT_EQ(message(func_80055B80, 31), 0);
    // Code 99 has no picture here, and its list stops after the ten set-up commands, without the
    // sync that follows a picture.
    EXPECT_EQ(message(func_80055B80, 99), 0);
    EXPECT_EQ(count(), 10u);
}

TEST_F(Messages, TwoLineMessagesAndTheirLayouts) {
    struct Case {
        std::uint32_t code;
        std::int32_t result;
        std::vector<std::vector<std::uint32_t>> pictures;
    };
    // The second line starts where the first ends: 80 + 32 = 112, or 80 + 48 = 128 for code 9's
    // taller picture.
    const std::vector<Case> cases = {
        {1, 0, {{0x80346C10, 32, 80}, {0x80346208, 32, 112}}},
        {2, 0, {{0x80346C10, 32, 80}, {0x80346208, 32, 112}}},
        {3, 0, {{0x80349430, 32, 80}, {0x80346208, 32, 112}}},
        {4, 0, {{0x80347618, 32, 80}, {0x80346208, 32, 112}}},
        {5, 0, {{0x80348020, 32, 80}, {0x80346208, 32, 112}}},
        {6, 0, {{0x80348A28, 32, 80}, {0x80346208, 32, 112}}},
        {8, 1, {{0x8034B248, 32, 96}}},
        {9, 2, {{0x8034BC50, 48, 80}, {0x8034A840, 32, 128}}},
        // No first picture: only the second line.
        {0, 0, {{0x80346208, 32, 112}}},
        {7, 0, {{0x80346208, 32, 112}}},
        {200, 0, {{0x80346208, 32, 112}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        EXPECT_EQ(message(func_80055DE8, k.code), k.result);
        EXPECT_EQ(drawn(), k.pictures);
        EXPECT_EQ(count(), 10 + 10 * k.pictures.size() + 1);
    }
    message(func_80055DE8, 9);
    // drawn() reads only address, rows and y, so one 48-row picture is also compared word for
    // word.
    EXPECT_EQ(slice(words(), 10, 10), picture(0x8034BC50, 48, 80));
}

TEST_F(Messages, PakStatusMessages) {
    struct Case {
        std::uint32_t code;
        std::int32_t result;
        std::vector<std::vector<std::uint32_t>> pictures;
    };
    const std::vector<Case> cases = {
        {1, 2, {{0x80342AE0, 32, 80}, {0x803434E8, 32, 112}}},
        {26, 2, {{0x80342AE0, 32, 80}, {0x803434E8, 32, 112}}},
        {21, 2, {{0x8033C698, 32, 80}, {0x80340CC8, 32, 112}}},
        {25, 2, {{0x80349E38, 32, 80}, {0x8034A840, 32, 112}}},
        {27, 2, {{0x80344DF8, 32, 80}, {0x80345800, 32, 112}}},
        {10, 0, {{0x8033A880, 32, 96}}},
        {40, 0, {{0, 32, 96}}},
        {7, 0, {{0, 32, 96}}},
    };
    // Codes 40 and 7 have no picture of their own, yet this function still sends all ten commands
    // with address 0, unlike func_80055DE8, which leaves a missing first picture out.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        EXPECT_EQ(message(func_800564B0, k.code), k.result);
        EXPECT_EQ(drawn(), k.pictures);
        EXPECT_EQ(count(), 10 + 10 * k.pictures.size() + 1);
    }
}

// Code 24: its picture, then the code printed through the format at 0x800978E0 in the font at
// 0x8008C540 (the kit's font with the glyphs '2' and '4'), then the closing pipe sync.
TEST_F(Messages, CodeNumberIsPrinted) {
    constexpr pictures::Font font{0x8008C540, 0x80304010, 0x80304020, 0x80304040, 0x80305000};
    pictures::place_two_glyph_font(rdram, font);
    // The kit's two glyphs are relabelled by overwriting their characters; their texels stay.
    rdram.b(font.chars) = '2';
    rdram.b(font.chars + 1) = '4';
    sdk_test::place_print_tables(rdram);   // the SDK's digits
    rdram.put_string(0x800978E0, "%d");
    rdram.set_d(0x8008C900, 1.0);
    rdram.set_d(0x8008C908, 1.0);
    // The pen starts at (150, 140), and an advance of -1 moves it by each glyph's width, so the
    // second glyph lands at 150 + 16 = 166.
    rdram.w(0x8008C8DC) = 150;
    rdram.w(0x8008C8E0) = 140;
    rdram.w(0x8008C910) = std::uint32_t(-1);
    EXPECT_EQ(message(func_800564B0, 24), 0);
    const std::vector<gbi::Command> c = commands();
    // Set-up 10, picture 10, text state 9, twelve for each glyph, one sync. The glyphs therefore
    // start at 29 and 41, with the load at +4 and the rectangle at +8.
    ASSERT_EQ(c.size(), 10u + 10 + 9 + 2 * 12 + 1);
    EXPECT_EQ(drawn(), (std::vector<std::vector<std::uint32_t>>{{0x8033BC90, 32, 96}}));
    // '2' then '4': texels 0 and 16 of the font at the pen.
    EXPECT_EQ(c[29 + 4]["uls"], 0u);
    EXPECT_EQ(c[29 + 8]["ulx"], 150u * 4);
    EXPECT_EQ(c[41 + 4]["uls"], 16u * 4);
    EXPECT_EQ(c[41 + 8]["ulx"], 166u * 4);
    EXPECT_EQ(c.back().name, "G_RDPPIPESYNC");
    // Codes 6, 22 and 23 share the other picture.
    rdram.put_string(0x800978E0, "");
    message(func_800564B0, 22);
    EXPECT_EQ(drawn(), (std::vector<std::vector<std::uint32_t>>{{0x8033B288, 32, 96}}));
    EXPECT_EQ(count(), 10u + 10 + 9 + 1);
}

TEST_F(Messages, NoticesOfOneAndThreePictures) {
    EXPECT_EQ(message(func_800569BC, 0), 0);
    EXPECT_EQ(drawn(), (std::vector<std::vector<std::uint32_t>>{
                           {0x8033D0A0, 48, 56}, {0x8033E9B0, 32, 104}, {0x803416D0, 32, 136}}));
    // Three stacked pictures, each starting at the end of the one before: 56 + 48 = 104, 104 + 32
    // = 136. They make 10 + 30 + 1 = 41 commands.
    EXPECT_EQ(message(func_800569BC, 1), 1);
    EXPECT_EQ(drawn(), (std::vector<std::vector<std::uint32_t>>{
                           {0x8033F3B8, 48, 56}, {0x803402C0, 32, 104}, {0x8034A840, 32, 136}}));
    EXPECT_EQ(count(), 41u);
    EXPECT_EQ(message(func_800569BC, 2), 2);
    EXPECT_EQ(drawn(), (std::vector<std::vector<std::uint32_t>>{{0x803420D8, 32, 96}}));
    // An unknown code is returned unchanged and draws no picture, but the closing sync is still
    // sent: 10 + 1.
    EXPECT_EQ(message(func_800569BC, 7), 7);
    EXPECT_EQ(count(), 11u);
    EXPECT_EQ(words().back(), std::make_pair(0xE7000000u, 0u));
}

} // namespace
