// Game mode 0 in the booted game, frame by frame: the Controller Pak check, the sprite lines, the
// notice, mode 9 and back, the two title images with their fades and the music's start, the skip
// into the title menu, the start without a player, and the pak warnings through fakes of the pak
// shims.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kravel_test/frame_script.h"
#include "kravel_test/front_end_data.h"
#include "kravel_test/gbi.h"
#include "modes/drawing.h"
#include "scene/scene.h"
#include "support/game_fixture.h"
#include "osemu/shims.h"
#include "system/system.h"

namespace start_up_test {

namespace data = kravel_test::front_end_data;
namespace doubles = kravel_test::doubles;
namespace gbi = kravel_test::gbi;
using kravel_test::FrameState;
using kravel_test::PadInput;

// The phase counts down: 3 is the pak check, 2 the sprite lines, 1 the start of the notice. Within
// phase 3 the pak step is 0 while checking, 1 once a message is due and 3 during the pause after
// B.
constexpr std::uint32_t phase_byte = 0x8008EA7C, notice_byte = 0x8008EA84, pak_step = 0x8008EA94;
constexpr std::uint32_t message_picture = 0x800564B0, prompt_picture = 0x80055DE8;
constexpr std::uint32_t init_pak = 0x8006B440, find_file = 0x8006CDE0, free_blocks = 0x8006D0F0;
constexpr std::uint32_t remove_client = 0x80064B8C, add_client = 0x80064B3C, dma_read = 0x80065690, route_si = 0x800609B4,
                        set_event = 0x8006AE00;
constexpr std::uint16_t start = 0x1000, a = 0x8000, b = 0x4000, z = 0x2000;

// The alpha of the frame's last primitive colour: the fade rectangle, drawn last.
std::uint32_t fade_alpha(const FrameState& s) {
    const auto prims = s.of(gbi::G_SETPRIMCOLOR);
    // 0x100 lies outside the range of an alpha, so a frame without a primitive colour cannot match
    // an expected fade value.
    return prims.empty() ? 0x100 : prims.back().w1 & 0xFF;
}
bool loads(const FrameState& s, std::uint32_t image) {
    const auto t = s.of(gbi::G_SETTIMG);
    return std::any_of(t.begin(), t.end(), [&](const gbi::Command& c) { return c.w1 == image; });
}
// Turns the glyph images a frame loads into glyph numbers, in drawing order. Glyphs are 0x100
// bytes apart, so an image at glyph_texels + 0x300 is number 3; images outside the window of
// sixteen glyphs are ignored.
std::vector<std::uint32_t> letters(const FrameState& s) {
    std::vector<std::uint32_t> out;
    for (const gbi::Command& c : s.of(gbi::G_SETTIMG)) {
        if (c.w1 >= data::glyph_texels && c.w1 < data::glyph_texels + 0x1000) out.push_back((c.w1 - data::glyph_texels) / 0x100);
    }
    return out;
}

class StartUp : public game_test::Game {
protected:
    StartUp() {
        // The real drawer still runs behind the record, so a test can check both the arguments and
        // the rectangles that result.
        table.record(doubles::sprite_drawer, func_80019D0C);
        // The music command word has to be sampled inside the load: by the end of the frame it has
        // already moved on from 1 to 2.
        table.record(doubles::load_rom_segment, [this](std::uint8_t* ram, kravel_context*) {
            command_at_load.push_back(kravel::mem_w(ram, 0x80109BCC));
        });
    }
    std::uint8_t phase() const { return rdram.b(phase_byte); }
    std::uint8_t notice() const { return rdram.b(notice_byte); }
    // Frames until the notice is over and mode 9 has handed back to mode 0; the first frame of the
    // first title image.
    FrameState to_title() {
        FrameState s;
        // Both loops are bounded, so a game that gets stuck ends in the expectations below and not
        // in an endless test. This one also works if the notice is already running.
        for (int i = 0; i < 200 && notice() != 84; i++) s = script.frame();
        bool saw_9 = false;
        // The mode is still 0 when the notice ends, so mode 0 counts as the return only after mode
        // 9 has been seen.
        for (int i = 0; i < 60 && !(saw_9 && s.mode == 0); i++) {
            s = script.frame();
            saw_9 = saw_9 || s.mode == 9;
        }
        EXPECT_TRUE(saw_9);
        EXPECT_EQ(s.mode, 0);
        return s;
    }

    kravel_test::FrameScript script{rdram, table};
    std::vector<std::uint32_t> command_at_load;
};

TEST_F(StartUp, WithoutAPakTheScreensRunIntoTheTitleImagesAndTheMusic) {
    script.boot();
    FrameState s = script.frame();
    EXPECT_EQ(phase(), 2) << "no pak: straight on to the sprite lines";
    EXPECT_EQ(table.count(doubles::load_default_rom_segment), 1u);

    // 31 frames of the two sprite lines after a white primitive colour.
    table.forget_calls();
    // The phase is read after the frame, so it is already 1 after the 31st, which still draws both
    // lines.
    for (int i = 0; i < 31; i++) {
        SCOPED_TRACE(i);
        s = script.frame();
        const auto prims = s.of(gbi::G_SETPRIMCOLOR);
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].w1, 0xFFFFFFFFu);
        const auto rects = s.of(gbi::G_TEXRECT);
        ASSERT_EQ(rects.size(), 2u);
        for (std::size_t k = 0; k < 2; k++) {
            const std::uint32_t y = k == 0 ? 100 : 132;
            // Coordinates are in quarter pixels with x above y: 56 * 4 is 0xE0, and y 100 and 132
            // become 0x190 and 0x210.
            EXPECT_EQ(rects[k].w1, 56u * 4 << 12 | y * 4);
            EXPECT_EQ(rects[k].w0 & 0xFFFFFF, std::uint32_t(56 + data::sprite_dx) * 4 << 12 | (y + data::sprite_dy) * 4);
        }
        EXPECT_TRUE(loads(s, data::sprite_texels));
        EXPECT_EQ(phase(), i < 30 ? 2 : 1);
    }
    const auto sprites = table.calls(doubles::sprite_drawer);
    // Two lines on each of 31 frames, the upper one first, so odd indices belong to the second
    // line.
    ASSERT_EQ(sprites.size(), 62u);
    for (std::size_t i = 0; i < sprites.size(); i++) {
        const bool second = i % 2 == 1;
        EXPECT_EQ(sprites[i].a[1], 56u);
        EXPECT_EQ(sprites[i].a[2], second ? 132u : 100u);
        EXPECT_EQ(sprites[i].a[3], second ? data::sprite_line_1 : data::sprite_line_0);
        EXPECT_EQ(sprites[i].stack[0], 0u);
    }
    // The record was emptied after the check's frame, so this count covers the sprite frames
    // alone.
    EXPECT_EQ(table.count(doubles::load_default_rom_segment), 0u) << "only on the pak frames";

    // Phase 1 starts the notice with effect 0x24 in slot 4; its strings at their counters.
    s = script.frame();
    EXPECT_EQ(s.effect, 0x24u);
    EXPECT_EQ(s.effect_state, 2);
    EXPECT_EQ(notice(), 2);
    // The counter goes up by one a frame, so the loop variable is the value the frame starts with.
    // It is widened for the trace, as a byte would print as a character.
    for (std::uint8_t counter = 2; counter <= 82; counter++) {
        SCOPED_TRACE(int(counter));
        s = script.frame();
        // A string is drawn only on the frames whose counter is listed. In the test data each is a
        // single glyph, numbered by its place in that list.
        const auto* at = std::find(std::begin(data::notice_counters), std::end(data::notice_counters), counter);
        if (at == std::end(data::notice_counters)) {
            EXPECT_TRUE(letters(s).empty());
            continue;
        }
        EXPECT_EQ(letters(s), (std::vector<std::uint32_t>{std::uint32_t(at - std::begin(data::notice_counters))}));
        const auto prims = s.of(gbi::G_SETPRIMCOLOR);
        ASSERT_EQ(prims.size(), 1u);
        EXPECT_EQ(prims[0].w1, 0x64FF64FFu);
        EXPECT_EQ(rdram.w(0x8008C8DC), 172u);
        EXPECT_EQ(rdram.w(0x8008C8E0), 201u);
        EXPECT_EQ(rdram.d(0x8008C900), 1.0);
        EXPECT_EQ(rdram.d(0x8008C908), 1.0);
    }
    s = script.frame();
    // The request is made in mode 0, and the mode itself changes only on a later frame.
    EXPECT_EQ(s.requested_mode, 9) << "at counter 83";
    EXPECT_EQ(notice(), 84);
    EXPECT_EQ(s.mode, 0);

    // Back in mode 0: the first title image with its fade, the music on its 44th frame.
    s = to_title();
    table.forget_calls();
    for (int t = 1; t <= 166; t++) {
        SCOPED_TRACE(t);
        // to_title has already run the first frame of the image, so t = 1 examines that one.
        // Running another here would shift the fade and the music by one frame.
        if (t > 1) s = script.frame();
        EXPECT_TRUE(loads(s, 0x0100A288));
        EXPECT_TRUE(loads(s, 0x0100C090));
        // Opaque for 30 frames, then 8 less a frame: 247 at t = 31 and 15 at t = 60. From t = 61
        // the image is fully visible. The way back starts with 8 at t = 121, reaches 240 at t =
        // 150 and is held at 255 from there.
        const std::uint32_t alpha = t <= 30 ? 255 : t <= 60 ? 255 - 8 * (t - 30) : t <= 120 ? 0 : t <= 150 ? 8 * (t - 120) : 255;
        EXPECT_EQ(fade_alpha(s), alpha);
        EXPECT_EQ(table.count(doubles::load_rom_segment), t < 44 ? 0u : 1u);
        if (t == 44) {
            ASSERT_EQ(command_at_load.size(), 1u);
            // The command is 1 during the load and 2 by the end of the same frame, so the two
            // values show that the song is requested after its segment is in place.
            EXPECT_EQ(command_at_load[0], 1u) << "the command word is 1 while the segment loads";
            EXPECT_EQ(table.calls(doubles::load_rom_segment)[0].a[0], data::segment_number);
            EXPECT_EQ(s.song, 0x14u);
            EXPECT_EQ(s.music_command, 2);
            EXPECT_EQ(s.music_level, 0x6E14u);
        }
        if (t == 43) {
            EXPECT_EQ(s.song, 0u);
        }
        EXPECT_EQ(s.requested_mode, 0);
    }
    // The second image for 166 frames, then game mode 2 with sub-mode 1.
    for (int u = 1; u <= 166; u++) {
        SCOPED_TRACE(u);
        s = script.frame();
        EXPECT_TRUE(loads(s, 0x0100C0B8));
        EXPECT_TRUE(loads(s, 0x01010680));
        EXPECT_FALSE(loads(s, 0x0100A288));
        if (u == 15) {
            EXPECT_EQ(fade_alpha(s), 255u);
        }
        if (u == 16) {
            EXPECT_EQ(fade_alpha(s), 255u - 8);
        }
        if (u == 46) {
            EXPECT_EQ(fade_alpha(s), 0u);
        }
        EXPECT_EQ(s.requested_mode, u < 166 ? 0 : 2);
    }
    EXPECT_EQ(s.submode_request, 1);
    // The record was last emptied before the first image, so this count spans both.
    EXPECT_EQ(table.count(doubles::load_rom_segment), 1u) << "the music starts only with the first image";
}

class StartUpSkip : public StartUp, public testing::WithParamInterface<std::uint16_t> {};

TEST_P(StartUpSkip, AButtonAfterTheNoticeRequestsTheTitleMenuButNotDuringIt) {
    script.boot();
    FrameState s;
    // The check, the sprite lines and the start of the notice take 33 frames, so after 40 the
    // notice is well under way.
    for (int i = 0; i < 40; i++) s = script.frame();
    ASSERT_GT(notice(), 1);
    // Pressed on every other frame of the notice: ignored.
    for (int i = 0; i < 30; i++) {
        // The button is let go on the odd frames, so that each press is a new one. A counter that
        // moves by exactly one shows that a press neither ends nor speeds up the notice.
        const std::uint8_t before = notice();
        s = script.frame({std::uint16_t(i % 2 == 0 ? GetParam() : 0)});
        EXPECT_EQ(notice(), before + 1);
        EXPECT_EQ(s.requested_mode, 0);
    }
    s = to_title();
    for (int t = 0; t < 9; t++) s = script.frame();
    // A value other than 0 makes the reset visible. This is the 11th frame of the image, well
    // before its music would start.
    rdram.set_f(0x8008F298, 12.0f);
    s = script.frame({GetParam()});
    EXPECT_EQ(s.requested_mode, 3);
    EXPECT_EQ(s.submode_request, 0);
    EXPECT_EQ(s.music_command, 1);
    EXPECT_EQ(rdram.f(0x8008F298), 0.0f) << "the envelope restarts";
    EXPECT_EQ(rdram.w(0x8008EA78), 0u);
    EXPECT_EQ(rdram.b(0x8008EA88), 1u) << "set-up pending";
    EXPECT_TRUE(s.of(gbi::G_SETTIMG).empty()) << "nothing drawn";
    // The skip only requests mode 3; the change is seen one frame later.
    s = script.frame();
    EXPECT_EQ(s.mode, 3);
}

INSTANTIATE_TEST_SUITE_P(StartAOrZ, StartUpSkip, testing::Values(start, a, z));

TEST_F(StartUp, WithNoPlayerPhaseOneGoesToModeTwoWithoutTheNotice) {
    script.boot();
    // Has to follow the boot, so that the start-up does not overwrite it.
    rdram.b(0x80081FD4) = 0;
    FrameState s;
    // One frame of the check and 31 of sprite lines. The next frame is the first of phase 1, where
    // the path without a player separates from the notice.
    for (int i = 0; i < 32; i++) s = script.frame();
    EXPECT_EQ(phase(), 1);
    s = script.frame();
    EXPECT_EQ(s.requested_mode, 2);
    EXPECT_EQ(s.submode_request, 3);
    EXPECT_EQ(s.effect, 0x25u);
    EXPECT_EQ(notice(), 0u);
    EXPECT_EQ(rdram.b(0x8008EA80), 1u);
    EXPECT_TRUE(letters(s).empty());
}

// The pak check's results through fakes of the pak shims.
class StartUpPak : public StartUp {
protected:
    // The pak calls are replaced so that each result can be chosen, and 5 from the file search
    // means that the game's note is not there. The other routines are recorded but still run,
    // because the booted game needs them to keep going.
    StartUpPak() {
        table.record(init_pak, [this](std::uint8_t*, kravel_context* ctx) { ctx->r2 = init_result; });
        table.record(find_file, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 5; });
        table.record(free_blocks, [this](std::uint8_t* ram, kravel_context* ctx) {
            kravel::mem_w(ram, std::uint32_t(ctx->r5)) = std::uint32_t(free_bytes);
            ctx->r2 = 0;
        });
        table.record(message_picture, func_800564B0);
        table.record(prompt_picture, func_80055DE8);
        table.record(remove_client, osScRemoveClient);
        table.record(dma_read, dma_read_rom);
        table.record(add_client, osScAddClient);
        table.record(route_si, route_si_to_main_queue);
        table.record(set_event, osSetEventMesg_kravel);
        kravel::system::set_pak_num_files_routine(num_files);
    }
    ~StartUpPak() override { kravel::system::set_pak_num_files_routine(nullptr); }
    // All 16 entries are in use, so a check that finds enough space ends in 27. With too little
    // space the check stops earlier and this is not reached.
    static void num_files(std::uint8_t* ram, kravel_context* ctx) {
        kravel::mem_w(ram, std::uint32_t(ctx->r5)) = 16;
        kravel::mem_w(ram, std::uint32_t(ctx->r6)) = 16;
        ctx->r2 = 0;
    }
    // After the boot: one frame of the check, then the 60 frames of the message of `code`; the
    // prompt's first frame.
    FrameState to_prompt(std::int32_t code) {
        // The members that steer the fakes must be set before this, as the check already runs on
        // the first frame.
        script.boot();
        table.forget_calls();
        FrameState s = script.frame();
        EXPECT_EQ(rdram.w(pak_step), 1u);
        EXPECT_EQ(rdram.w(0x8008EA98), std::uint32_t(code));
        expect_routed_check();
        table.forget_calls();
        for (int i = 0; i < 60; i++) s = script.frame();
        const auto messages = table.calls(message_picture);
        EXPECT_EQ(messages.size(), 60u);
        for (const auto& m : messages) EXPECT_EQ(m.a[1], std::uint32_t(code));
        // The result is kept through the 60 message frames: the pak is not asked again, and the
        // prompt waits until they are over.
        EXPECT_EQ(table.count(init_pak), 0u);
        EXPECT_EQ(table.count(prompt_picture), 0u);
        EXPECT_EQ(table.count(doubles::load_default_rom_segment), 60u);
        table.forget_calls();
        s = script.frame();
        EXPECT_EQ(table.count(prompt_picture), 1u);
        // The prompt has a picture number of its own, 9, whatever the code of the message before
        // it.
        EXPECT_EQ(table.calls(prompt_picture)[0].a[1], 9u);
        return s;
    }
    // One check: the main client removed, SI routed to the private queue, the pak calls, SI back
    // and the client added back.
    void expect_routed_check() {
        std::vector<std::uint32_t> order;
        for (std::uint32_t at : table.call_order()) {
            // The event binding is left out here and placed by sequence numbers below. The ROM
            // read is kept only so that its groups can be recognised and removed.
            if (at == remove_client || at == add_client || at == route_si || at == init_pak || at == dma_read) order.push_back(at);
        }
        // The ROM data loads of the game-mode step take the client out around their copy as well.
        for (std::size_t i = 0; i + 2 < order.size();) {
            // After an erase the index stays, as the next group has moved into its place. For
            // example remove, read, add, remove, init, route, add is reduced to remove, init,
            // route, add.
            if (order[i] == remove_client && order[i + 1] == dma_read && order[i + 2] == add_client) {
                order.erase(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(i + 3));
            } else {
                i++;
            }
        }
        EXPECT_EQ(order, (std::vector<std::uint32_t>{remove_client, init_pak, route_si, add_client}));
        EXPECT_EQ(table.calls(init_pak)[0].a[0], 0x8019FB78u);
        const auto events = table.calls(set_event);
        // One binding for the way in and one for the way back. They must enclose the pak call, or
        // its SI messages would arrive at the wrong queue.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(std::vector<std::uint32_t>(events[0].a, events[0].a + 3), (std::vector<std::uint32_t>{5, 0x8019FB78, 1}));
        EXPECT_EQ(events[1].a[0], 5u);
        EXPECT_EQ(events[1].a[1], 0x801A8750u) << "back to the main queue";
        EXPECT_LT(events[0].sequence, table.calls(init_pak)[0].sequence);
        EXPECT_GT(events[1].sequence, table.calls(init_pak)[0].sequence);
    }

    // By default the pak answers but has too little space, 0x1000 of the 0x5D00 bytes needed,
    // which gives code 21.
    std::int32_t init_result = 0, free_bytes = 0x1000;
};

TEST_F(StartUpPak, TooLittleSpaceShowsItsMessageThenThePromptWhereAWinsOverB) {
    FrameState s = to_prompt(21);
    EXPECT_EQ(s.requested_mode, 0);
    // Both buttons in one frame: the request for mode 7 and the pak step back at 0 show that A is
    // taken, as B would set step 3.
    s = script.frame({std::uint16_t(a | b)});
    EXPECT_EQ(s.requested_mode, 7);
    EXPECT_EQ(s.effect, 0x2Au);
    EXPECT_EQ(rdram.w(pak_step), 0u);
}

TEST_F(StartUpPak, NoFreeNoteShowsItsMessageAndBPausesBeforeTheSpriteLines) {
    // Exactly the space needed, so the check goes on to the full directory and ends in 27.
    free_bytes = 0x5D00;
    FrameState s = to_prompt(27);
    s = script.frame({b});
    EXPECT_EQ(s.effect, 0x26u);
    EXPECT_EQ(rdram.w(pak_step), 3u);
    for (int i = 0; i < 30; i++) {
        // Tested before each frame, so phase 3 holds from the press through the 29th frame after
        // it, and the 30th moves on to the sprite lines.
        EXPECT_EQ(phase(), 3) << i;
        s = script.frame();
    }
    EXPECT_EQ(phase(), 2);
    EXPECT_EQ(rdram.w(pak_step), 0u);
    EXPECT_EQ(s.requested_mode, 0);
}

TEST_F(StartUpPak, ANewPakRepeatsTheCheckEveryFrame) {
    init_result = 2;
    script.boot();
    for (int i = 0; i < 3; i++) {
        // expect_routed_check looks for exactly one check, so the calls of the previous frame must
        // be gone.
        table.forget_calls();
        script.frame();
        EXPECT_EQ(phase(), 3);
        EXPECT_EQ(rdram.w(pak_step), 0u);
        EXPECT_EQ(rdram.w(0x8008EA98), 2u);
        expect_routed_check();
    }
}

} // namespace start_up_test
