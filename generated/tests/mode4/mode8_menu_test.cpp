// Game mode 8's entry (the screen chosen by `mode8_screen`, the direction latch after it) and its
// menu called frame by frame through the entry: the items, the stick and buttons, the blinking
// colours, the fade-out with the music ramp, and each item's exit.
#include <gtest/gtest.h>

#include <vector>

#include "kravel_test/calls.h"
#include "mode4/mode8_menu.h"
#include "scene/scene.h"
#include "support/game_fixture.h"

namespace mode8_menu_test {

using kravel_test::Args;

constexpr std::uint32_t screen = 0x8008F1C0, cursor = 0x8019E994, colours = 0x8019E99C, items = 0x8019E9F8,
                        init_request = 0x8008F224, fade_in_done = 0x8008F228, input_active = 0x8008F22C,
                        music_done = 0x8008F230, blink = 0x8008F234;
constexpr std::uint32_t read_stick = 0x80057930, latch = 0x80057AA0, records_screen = 0x8004EEC0, ramp = 0x800048B0,
                        ia8_sprite = 0x800550D8, title_images = 0x8004A364;
constexpr std::uint32_t head_word = 0x8016C508, pool_word = 0x8016C510, light_word = 0x8016C50C, list = 0x80300000;
constexpr std::uint32_t effect_bank = 0x807C0040, slot_4 = 0x80109C28 + 24 * 4;
constexpr std::uint16_t a = 0x8000, b = 0x4000;
constexpr float ramp_seconds = 0.75f;

struct Input {
    std::int8_t code = 0;
    std::uint16_t pressed = 0;
};

class Mode8 : public game_test::Game {
protected:
    Mode8() {
        rdram.w(0x80109C20) = effect_bank;
        rdram.h(effect_bank + 14) = 48;
        rdram.set_f(0x800978B0, ramp_seconds);
        rdram.b(init_request) = 1;
        rdram.b(input_active) = 1;
        // The stick read of the frame stands as a fake that gives this frame's input.
        table.record(read_stick, [this](std::uint8_t*, kravel_context*) {
            rdram.b(0x8008F640) = std::uint8_t(input.code);
            rdram.h(0x8019EE02) = input.pressed;
        });
        table.record(latch, func_80057AA0);
        table.record(records_screen);
        table.record(title_images);
        table.record(ia8_sprite);
        table.record(ramp, [this](std::uint8_t*, kravel_context* ctx) { ctx->r2 = ++ramp_calls == 3 ? 1 : 0; });
    }
    // One frame of game mode 8 with this input; the effect requested in slot 4 (0 none).
    std::uint8_t frame(Input in = {}) {
        input = in;
        rdram.w(slot_4 + 8) = 0;
        rdram.w(head_word) = list;
        caller.call(func_8004EE50, Args().w(head_word).w(pool_word).w(light_word));
        return rdram.w(slot_4 + 8) == 2 ? rdram.b(slot_4 + 4) : 0;
    }
    // The first frame and the rest of the fade-in, during which input is ignored.
    void open() {
        rdram.b(screen) = 1;
        EXPECT_EQ(frame({2, a}), 0u);
        for (int f = 2; f <= 7; f++) EXPECT_EQ(frame({std::int8_t(f % 2 ? 2 : -2), a}), 0u) << f;
        ASSERT_EQ(rdram.b(fade_in_done), 1u);
        ASSERT_EQ(rdram.b(cursor), 0u);
        frame();
    }
    std::vector<std::uint32_t> colour_words() {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < 4; i++) out.push_back(rdram.w(colours + 4 * i));
        return out;
    }

    Input input;
    int ramp_calls = 0;
};

// Screen 0 runs the records screen with the three pointers, 2 neither screen; the direction code
// is latched into MenuInput byte 0 after the screen, byte 1 only with two players.
TEST_F(Mode8, EntryRunsTheChosenScreenAndLatchesTheDirection) {
    rdram.b(screen) = 0;
    rdram.b(0x8019EE00) = 0;
    frame({-2});
    ASSERT_EQ(table.call_order(), (std::vector<std::uint32_t>{read_stick, records_screen, latch}));
    const kravel_test::RecordedCall r = table.calls(records_screen)[0];
    EXPECT_EQ(r.a[0], head_word);
    EXPECT_EQ(r.a[1], pool_word);
    EXPECT_EQ(r.a[2], light_word);
    EXPECT_EQ(rdram.b(0x8019EE00), 0xFEu);
    struct Case {
        std::uint8_t players, byte_1;
    };
    for (const Case& k : {Case{1, 0x55}, Case{2, 2}}) {
        table.forget_calls();
        rdram.b(screen) = 2;
        rdram.b(0x80081FD4) = k.players;
        rdram.b(0x8008F644) = 2;
        rdram.b(0x8019EE01) = 0x55;
        frame({1});
        EXPECT_EQ(table.call_order(), (std::vector<std::uint32_t>{read_stick, latch}));
        EXPECT_EQ(rdram.w(head_word), list) << "nothing drawn";
        EXPECT_EQ(rdram.b(0x8019EE00), 1u);
        EXPECT_EQ(rdram.b(0x8019EE01), k.byte_1);
    }
}

// The four 128x16 items at y 64..160 drawn each frame with their colours; up on 0 gives 3, down
// on 3 gives 0 with effect 40 in slot 4, a held direction once; B does nothing; the selected item
// is yellow on blink 0..4, (200, 200, 200) on 5..9, the others 180.
TEST_F(Mode8, ItemsCursorAndColours) {
    open();
    const std::uint32_t pixels[4] = {0x803B60F0, 0x803B5CE8, 0x803B54D8, 0x803B58E0};
    for (std::uint32_t i = 0; i < 4; i++) {
        const std::uint32_t d = items + 24 * i;
        EXPECT_EQ(rdram.h(d), 128u);
        EXPECT_EQ(rdram.h(d + 2), 16u);
        EXPECT_EQ(rdram.h(d + 4), 120u);
        EXPECT_EQ(rdram.h(d + 6), 16u);
        EXPECT_EQ(rdram.h(d + 8), 100u);
        EXPECT_EQ(rdram.h(d + 10), 64u + 32 * i);
        EXPECT_EQ(rdram.w(d + 12), pixels[i]);
        EXPECT_EQ(rdram.w(d + 16), 0u);
    }
    EXPECT_EQ(rdram.h(0x80109C5C), 28180u);
    table.forget_calls();
    frame();
    const std::vector<kravel_test::RecordedCall> sprites = table.calls(ia8_sprite);
    ASSERT_EQ(sprites.size(), 4u);
    for (std::uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(sprites[i].a[1], items + 24 * i);
        EXPECT_EQ(sprites[i].a[2], colours + 4 * i);
    }
    struct Step {
        Input in;
        std::uint8_t cursor, effect;
    };
    const Step steps[] = {{{-2}, 3, 40}, {{-2}, 3, 0}, {{0}, 3, 0}, {{2}, 0, 40}, {{0, b}, 0, 0}, {{1}, 0, 0}, {{2}, 1, 40}, {{0}, 1, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(frame(s.in), s.effect);
        EXPECT_EQ(rdram.b(cursor), s.cursor);
        EXPECT_EQ(rdram.b(input_active), 1u);
    }
    for (int f = 0; f < 12; f++) {
        const std::uint8_t counter = rdram.b(blink);
        frame();
        const std::uint32_t lit = counter < 5 ? 0xFFFF00FFu : 0xC8C8C8FFu;
        EXPECT_EQ(colour_words(), (std::vector<std::uint32_t>{0xB4B4B4FF, lit, 0xB4B4B4FF, 0xB4B4B4FF})) << int(counter);
        EXPECT_EQ(rdram.b(blink), counter == 9 ? 0u : counter + 1u);
    }
}

// A with a new direction moves first; the 30-frame fade-out ramps the music until the ramp
// completes; each item's exit.
struct Exit {
    int down;                      // pushes from item 0 (the last one with A)
    std::int32_t sub_state;
    std::int32_t mode;
    std::uint8_t screen_after, options_0;
    std::uint16_t options_2;
    std::uint32_t entry_word;      // 0x8008B318 + 20 x entry 2
};

class Mode8Exit : public Mode8, public testing::WithParamInterface<Exit> {};

TEST_P(Mode8Exit, ConfirmFadesOutAndLeaves) {
    const Exit& e = GetParam();
    rdram.w(0x8008F290) = std::uint32_t(e.sub_state);
    rdram.b(0x8013FF9B) = 2;
    rdram.w(0x80081F30 + 8) = 0x1002;
    rdram.w(0x80081F48 + 8) = 0x2002;
    rdram.h(0x8013FF92) = 7;
    rdram.b(0x8013FF90) = 9;
    rdram.w(0x8013FF84) = 8;
    open();
    for (int k = 0; k + 1 < e.down; k++) {
        frame({2});
        frame();
    }
    EXPECT_EQ(frame({e.down > 0 ? std::int8_t(2) : std::int8_t(0), a}), 42u);
    EXPECT_EQ(rdram.b(cursor), std::uint8_t(e.down));
    EXPECT_EQ(rdram.b(input_active), 0u);
    for (int f = 2; f <= 31; f++) {
        EXPECT_EQ(rdram.w(0x8013FF84), 8u) << f;
        EXPECT_EQ(frame({2, a}), 0u) << "no input while fading out";
    }
    EXPECT_EQ(ramp_calls, 3) << "until the ramp completes";
    EXPECT_EQ(std::int32_t(rdram.w(0x8013FF84)), e.mode);
    EXPECT_EQ(rdram.b(screen), e.screen_after);
    EXPECT_EQ(rdram.b(0x8013FF90), e.options_0);
    EXPECT_EQ(rdram.h(0x8013FF92), e.options_2);
    EXPECT_EQ(rdram.w(0x8008B318 + 40), e.entry_word);
    EXPECT_EQ(rdram.b(init_request), 1u);
    EXPECT_EQ(rdram.b(input_active), 1u);
    EXPECT_EQ(rdram.b(music_done), 0u);
    EXPECT_EQ(rdram.b(fade_in_done), 0u);
}

INSTANTIATE_TEST_SUITE_P(Items, Mode8Exit,
                         testing::Values(Exit{0, 0, 5, 0, 0, 7, 0x1002}, Exit{0, 3, 5, 0, 0, 7, 0x2002},
                                         Exit{1, 0, 5, 1, 6, 200, 0x1002}, Exit{2, 0, 4, 0, 9, 7, 0},
                                         Exit{3, 0, 3, 0, 9, 7, 0}));

} // namespace mode8_menu_test
