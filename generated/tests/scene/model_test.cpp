// The lit textured model: its light record, surface and palette commands, the parts' matrices
// and display lists, the second pass, and the three cursors it advances, with model tables
// placed in RDRAM.
#include <gtest/gtest.h>

#include <vector>

#include "list_fixture.h"
#include "scene/scene.h"
#include "sdk/sdk.h"
#include "support/sdk_data.h"

namespace model_test {
namespace {

using kravel_test::Args;
using kravel_test::bits;
using scene_test::ListWords;

// The first three are cells holding the list, matrix and light cursors; list, pool and light_pool
// are the values put in them before each draw.
constexpr std::uint32_t head = 0x80300000, matrices = 0x80300004, lights = 0x80300008, list = 0x80310000,
                        pool = 0x80340000, light_pool = 0x80350000, position = 0x80360000, angles = 0x80360010,
                        second_position = 0x80360020, expected = 0x80360100;

class Model : public game_test::Game {
protected:
    Model() {
        sdk_test::place_trig_constants(rdram);
        sdk_test::place_matrix_constants(rdram);
        rdram.set_f(0x8008CE00, 0.017453292f);
        rdram.set_f(0x8008CE10, 0.017453292f);
        // Models 0: part 9 alone; 1: parts 5, 6, 7; 2: no part.
        const std::uint8_t parts[6] = {9, 1, 5, 3, 0, 0};
        // Each model has a pair of bytes, first part and part count, so {5, 3} means parts 5, 6
        // and 7.
        for (std::uint32_t i = 0; i < 6; i++) rdram.b(0x80098618 + i) = parts[i];
        for (std::uint32_t m = 0; m < 3; m++) {
            // Every table entry carries its own indices, so a wrong lookup shows in the list: six
            // palettes of four bytes per model, and model 2 with variant 4 gives 0x05002400.
            for (std::uint32_t v = 0; v < 6; v++) rdram.w(0x8008F820 + 24 * m + 4 * v) = 0x05000000 + 0x1000 * m + 0x100 * v;
            rdram.w(0x8008F700 + 4 * m) = 0x06100000 + m;
        }
        for (std::uint32_t i = 0; i < 10; i++) {
            rdram.w(0x8008F728 + 4 * i) = 0x06000100 + i;
            const std::int16_t record[6] = {10, -20, 30, 0, 0, 0};
            // A part's record is six signed halfwords, 12 bytes; the first three are its offset.
            for (std::uint32_t k = 0; k < 6; k++) rdram.h(0x80098330 + 12 * i + 2 * k) = std::uint16_t(record[k]);
        }
        // The four scales all differ, so picking the wrong constant changes a matrix.
        rdram.set_f(0x800971D0, 3.0f);   // parts of model 0
        rdram.set_f(0x800971D4, 2.0f);   // parts of the others
        rdram.set_f(0x800971D8, 0.5f);   // second pass of the others
        rdram.set_f(0x800971DC, 4.0f);   // second pass of model 0
        rdram.put_floats(position, {1, 2, 3});
        rdram.put_floats(angles, {0, 0, 0});
        rdram.put_floats(second_position, {-4, 5, -6});
    }
    ListWords draw(std::uint32_t model, std::uint32_t flags, std::uint32_t second, std::uint32_t variant = 0,
                   std::uint32_t alpha = 0) {
        // The cursors go back to the start on every draw, so a later draw overwrites the matrices
        // and lights of the one before; check them first.
        rdram.w(head) = list;
        rdram.w(matrices) = pool;
        rdram.w(lights) = light_pool;
        // The cursors are passed by address because the function advances them. The junk in the
        // upper bits of the last four arguments must be ignored: the flags count as a halfword,
        // the others as bytes.
        caller.call(func_80021B38, Args()
                                       .w(head)
                                       .w(matrices)
                                       .w(lights)
                                       .w(model)
                                       .w(position)
                                       .w(angles)
                                       .w(second_position)
                                       .w(0xABCD0000 | flags)
                                       .w(0xABCDEF00 | second)
                                       .w(0xABCDEF00 | variant)
                                       .w(0xABCDEF00 | alpha));
        ListWords out;
        for (std::uint32_t at = list; at < rdram.w(head); at += 8) out.emplace_back(rdram.w(at), rdram.w(at + 4));
        return out;
    }
    // The fixed-point form of a float matrix given by its rows.
    std::vector<std::uint8_t> fixed_of(const std::vector<float>& rows) {
        // The expected bytes come from the game's own conversion, so rounding matches exactly. The
        // float matrix takes 64 bytes and its fixed form follows it.
        rdram.put_floats(expected, rows);
        caller.call(guMtxF2L, Args().w(expected).w(expected + 64));
        return rdram.bytes(expected + 64, 64);
    }
};

ListWords set_up(std::uint32_t palette, bool translucent, std::uint32_t alpha = 0) {
    // Two lights and an ambient colour share one record: the lights at +8 and +24, the ambient at
    // its start. The word 0x80000060 stands for two lights, (2 + 1) * 32 plus the top bit.
    ListWords w = {{0xE7000000, 0},          {0xBC000002, 0x80000060}, {0x03860010, light_pool + 8},
                   {0x03880010, light_pool + 24}, {0x038A0010, light_pool}, {0xB6000000, 0x001F3205},
                   {0xB7000000, 0x00022205}};
    if (translucent) {
        // The translucent surface needs one command more than the opaque one, for the colour
        // carrying alpha, which makes 16 instead of 15.
        w.insert(w.end(), {{0xB900031D, 0x00504A70}, {0xFB000000, 0xFFFFFF00 | alpha}});
    } else {
        w.emplace_back(0xB900031D, 0x00552078);
    }
    w.insert(w.end(), {{0xB9000002, 0}, {0xFD100000, palette}, {0xE8000000, 0}, {0xF5000100, 0x07000000},
                       {0xE6000000, 0}, {0xF0000000, 0x073FC000}, {0xE7000000, 0}});
    return w;
}

TEST_F(Model, NoPartsDrawOnlyTheSetUp) {
    // The fill shows which words the record leaves alone: the padding words 5 and 9, and word 10,
    // which lies past its 40 bytes.
    rdram.fill(light_pool, 44, 0xEE);
    EXPECT_EQ(draw(2, 0, 0, 4), set_up(0x05002400, false));
    EXPECT_EQ(rdram.w(lights), light_pool + 40);
    EXPECT_EQ(rdram.w(matrices), pool);
    EXPECT_EQ(rdram.w(head), list + 15 * 8);
    EXPECT_EQ(rdram.w(0x8019DCE0), list + 15 * 8);
    std::vector<std::uint32_t> record;
    for (std::uint32_t i = 0; i < 11; i++) record.push_back(rdram.w(light_pool + 4 * i));
    // The two directions are (23, 88, 87) and (23, 88, -87), mirrored in z; each colour is stored
    // twice.
    EXPECT_EQ(record, (std::vector<std::uint32_t>{0, 0, 0xFFFFFF00, 0xFFFFFF00, 0x17585700, 0xEEEEEEEE, 0xFFFFFF00,
                                                  0xFFFFFF00, 0x1758A900, 0xEEEEEEEE, 0xEEEEEEEE}));
    // The second pass alone, and a translucent set-up with alpha 150.
    const ListWords w = draw(2, 0x0002, 1, 5, 150);
    ListWords want = set_up(0x05002500, true, 150);
    EXPECT_EQ(want[8], std::make_pair(0xFB000000u, 0xFFFFFF96u));
    want.insert(want.end(), {{0xE7000000, 0}, {0xB6000000, 0x001F3205}, {0xB7000000, 0x00002001},
                             {0xB900031D, 0x00504B50}, {0xFB000000, 0xFFFFFF7F}, {0x01020040, pool}, {0x06000000, 0x06100002}});
    EXPECT_EQ(w, want);
    EXPECT_EQ(rdram.w(matrices), pool + 64);
}

TEST_F(Model, PartsSitOnTheFirstPartsMatrix) {
    // One part: loaded, no pop; scaled by model 0's constant, then moved.
    ListWords w = draw(0, 0, 0);
    ASSERT_EQ(w.size(), 17u);
    EXPECT_EQ(scene_test::slice(w, 15, 2), (ListWords{{0x01020040, pool}, {0x06000000, 0x06000109}}));
    // Translation sits in the last row and is not scaled: the factor 3 leaves (1, 2, 3) as it is.
    EXPECT_EQ(rdram.bytes(pool, 64), fixed_of({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1}));
    // Three parts and a second pass; a switch of 2 draws no second pass.
    w = draw(1, 0, 1);
    ASSERT_EQ(w.size(), 15u + 8u + 7u);
    // The first part's matrix is loaded; the others are pushed and multiplied onto it, then
    // popped, so part 7 hangs on part 5 and not on part 6. Without the pops their offsets would
    // add up.
    EXPECT_EQ(scene_test::slice(w, 15, 8), (ListWords{{0x01020040, pool},
                                                     {0x06000000, 0x06000105},
                                                     {0x01040040, pool + 64},
                                                     {0x06000000, 0x06000106},
                                                     {0xBD000000, 0},
                                                     {0x01040040, pool + 128},
                                                     {0x06000000, 0x06000107},
                                                     {0xBD000000, 0}}));
    EXPECT_EQ(scene_test::slice(w, 28, 2), (ListWords{{0x01020040, pool + 192}, {0x06000000, 0x06100001}}));
    // Three part matrices and one for the second pass, 4 * 64 bytes.
    EXPECT_EQ(rdram.w(matrices), pool + 256);
    EXPECT_EQ(rdram.w(lights), light_pool + 40);
    EXPECT_EQ(rdram.bytes(pool, 64), fixed_of({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}));
    // This matrix holds only the part's offset; the scale of 2 comes from the first part's matrix,
    // which puts the part's origin at x = 10 * 2 + 1 = 21.
    EXPECT_EQ(rdram.bytes(pool + 64, 64), fixed_of({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -20, 30, 1}));
    EXPECT_EQ(rdram.bytes(pool + 192, 64), fixed_of({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -4, 5, -6, 1}));
    // The list ends after 15 + 8 commands and the pool after three matrices.
    EXPECT_EQ(draw(1, 0, 2).size(), 23u);
    EXPECT_EQ(rdram.w(matrices), pool + 192);
}

} // namespace
} // namespace model_test
