// The scene builder and its display-list routines, read back through the kit's decoder of the
// F3D command formats: the RCP set-up, the per-mode table, the screen clears, the mode-2 draw,
// the wrappers, the segment setter and the clip ratio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kravel/overlays.h"
#include "kravel_test/gbi.h"
#include "scene/scene.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace {

namespace addr = kravel::scene::addr;
namespace context = kravel::scene::context;
namespace doubles = kravel_test::doubles;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;

constexpr std::uint32_t context_0 = addr::frame_context_0, context_1 = addr::frame_context_1;
// The command buffer lies inside the context itself, so a list built for context 0 is read back
// from this fixed offset.
constexpr std::uint32_t list_0 = context_0 + context::display_list;
constexpr std::uint32_t mode_0_draw = 0x80025A10, mode_3_draw = 0x800265D0;

// Fixture that runs the scene builder against emulated memory. Draw routines entered with
// `table.record` report their address and arguments but append no commands, which is why the tests
// can demand exact list lengths: what is in the list comes from the builder alone.
class SceneBuild : public game_test::Game {
protected:
    // Each segment gets its own base, for example 0x00300040 for segment 3, and the two contexts
    // get different framebuffers, so a mixed-up index or context fails a comparison. The loop
    // skips entry 0 because segment 0 is expected to be sent as a constant 0, not as the table's
    // word.
    SceneBuild() {
        for (std::uint32_t s = 1; s < 16; s++) rdram.w(addr::segment_table + 4 * s) = 0x00100000 * s + 0x40;
        rdram.w(context_0 + context::framebuffer) = 0x80225800;
        rdram.w(context_1 + context::framebuffer) = 0x8024B000;
        table.record(doubles::mode_5_draw);   // the scene renderer and the front end have their own tests
        table.record(mode_0_draw);
        table.record(mode_3_draw);
    }
    // Builds the scene of context 0 in game mode `mode`; the commands written.
    std::vector<gbi::Command> build(std::int32_t mode, std::int32_t expected_count = -1) {
        // A mode of -1 reaches the builder as the word 0xFFFFFFFF.
        rdram.w(addr::current_game_mode) = std::uint32_t(mode);
        const std::int32_t n = caller.call(gfx_build_scene, Args().w(context_0));
        const std::vector<gbi::Command> list = gbi::read_list(rdram, list_0, context::max_commands);
        EXPECT_EQ(std::size_t(n), list.size()) << "the count includes the two closing commands";
        // Three measures of the length have to agree: the returned count, the commands decoded
        // from memory, and the head word, which moves on by 8 bytes per command. A list of 23
        // commands leaves the head at list_0 + 184.
        EXPECT_EQ(rdram.w(addr::dl_head), list_0 + 8 * std::uint32_t(n));
        // The default of -1 leaves the length unchecked here, for callers that assert the size
        // themselves.
        if (expected_count >= 0) {
            EXPECT_EQ(n, expected_count);
        }
        return list;
    }
    // The commands of the black clear of `frame_context`'s framebuffer.
    static std::vector<std::string> clear_names() {
        return {"G_RDPPIPESYNC", "G_SETOTHERMODE_H", "G_SETOTHERMODE_L", "G_RDPPIPESYNC", "G_SETCIMG", "G_SETFILLCOLOR",
                "G_FILLRECT", "G_RDPPIPESYNC", "G_SETCIMG", "G_SETFILLCOLOR", "G_FILLRECT"};
    }
    // Checks one full clear starting at index `at`. The 11 commands are three of pipeline set-up,
    // then two groups of four (sync, target image, fill colour, rectangle), the first aimed at the
    // z-buffer and the second at the framebuffer.
    void expect_clear(const std::vector<gbi::Command>& c, std::size_t at, std::uint32_t framebuffer, std::uint32_t fill) {
        // The size has to be asserted before any indexing. An ASSERT leaves only this helper, not
        // the calling test, so the caller carries on after a failure here.
        ASSERT_GE(c.size(), at + 11);
        for (std::size_t i = 0; i < 11; i++) EXPECT_EQ(c[at + i].name, clear_names()[i]) << c[at + i].text();
        EXPECT_EQ(c[at + 1]["shift"], gbi::G_MDSFT_CYCLETYPE);
        EXPECT_EQ(c[at + 1]["length"], 2u);
        // The data field holds the value already shifted into place, so it is shifted back down
        // before it is compared with the cycle type.
        EXPECT_EQ(c[at + 1]["data"] >> gbi::G_MDSFT_CYCLETYPE, gbi::G_CYC_FILL);
        EXPECT_EQ(c[at + 2]["shift"], gbi::G_MDSFT_RENDERMODE);
        EXPECT_EQ(c[at + 2]["length"], 29u);
        EXPECT_EQ(c[at + 2]["data"], 0u);
        // These are the two G_SETCIMG commands: the z-buffer is cleared by making it the colour
        // image for a moment.
        for (std::size_t i : {at + 4, at + 8}) {
            EXPECT_EQ(c[i]["format"], gbi::G_IM_FMT_RGBA);
            EXPECT_EQ(c[i]["size"], gbi::G_IM_SIZ_16b);
            EXPECT_EQ(c[i]["width"], 320u);
        }
        EXPECT_EQ(c[at + 4]["address"], 0x001DA800u) << "the z-buffer first";
        EXPECT_EQ(c[at + 5]["color"], 0xFFFCFFFCu);
        // The command carries a physical address, so the segment bits of the CPU address are
        // masked off: 0x80225800 becomes 0x00225800.
        EXPECT_EQ(c[at + 8]["address"], framebuffer & 0x1FFFFFFF);
        EXPECT_EQ(c[at + 9]["color"], fill);
        for (std::size_t i : {at + 6, at + 10}) {
            EXPECT_EQ(c[i]["ulx"], 0u);
            EXPECT_EQ(c[i]["uly"], 0u);
            // Rectangle corners are in quarter pixels, and in fill mode the lower right corner is
            // included. Column 319 is therefore written as 1276 and completes a row of 320 pixels.
            EXPECT_EQ(c[i]["lrx"], 319u * 4);
            EXPECT_EQ(c[i]["lry"], 239u * 4);
        }
    }
};

TEST_F(SceneBuild, InitialisationFrameOfModeOne) {
    // Mode 1 adds neither a clear nor a draw, so the list is the bare frame: 16 segment commands,
    // 5 set-up commands and 2 closing ones make 23. The later tests rely on this layout when they
    // look for a mode's own commands from index 21.
    const std::vector<gbi::Command> c = build(1, 23);
    for (std::uint32_t s = 0; s < 16; s++) {
        ASSERT_EQ(c[s].name, "G_MOVEWORD");
        EXPECT_EQ(c[s]["index"], gbi::G_MW_SEGMENT);
        EXPECT_EQ(c[s]["segment"], s);
        EXPECT_EQ(c[s]["data"], s == 0 ? 0u : rdram.w(addr::segment_table + 4 * s));
    }
    EXPECT_EQ(gbi::names({c.begin() + 16, c.end()}),
              (std::vector<std::string>{"G_DL", "G_DL", "G_SETSCISSOR", "G_SETZIMG", "G_SETOTHERMODE_H", "G_RDPFULLSYNC",
                                        "G_ENDDL"}));
    EXPECT_EQ(c[16]["address"], addr::static_list_1);
    EXPECT_EQ(c[17]["address"], addr::static_list_2);
    EXPECT_EQ(c[16]["branch"], 0u) << "called, not branched to";
    EXPECT_EQ(c[18]["ulx"], 0u);
    EXPECT_EQ(c[18]["uly"], 0u);
    // The scissor's lower right edge is exclusive, unlike that of the fill rectangles, hence 320
    // and 240 here rather than 319 and 239.
    EXPECT_EQ(c[18]["lrx"], 320u * 4);
    EXPECT_EQ(c[18]["lry"], 240u * 4);
    EXPECT_EQ(c[18]["mode"], 0u) << "non-interlaced";
    EXPECT_EQ(c[19]["address"], 0x001DA800u);
    EXPECT_EQ(c[20]["shift"], gbi::G_MDSFT_PIPELINE);
    EXPECT_EQ(c[20]["length"], 1u);
    EXPECT_EQ(c[20]["data"], 0u);
    // The pools point into the context.
    EXPECT_EQ(rdram.w(addr::light_pool), context_0 + 152);
    EXPECT_EQ(rdram.w(addr::matrix_pool), context_0 + 1976);
    EXPECT_EQ(rdram.w(addr::scene_matrix_pool), context_0 + 952);

    // The one-shot flag adds its static list first, once.
    rdram.w(addr::extra_list_once) = 1;
    const std::vector<gbi::Command> once = build(1, 24);
    // The extra list takes index 16 and pushes the two regular lists back by one, which accounts
    // for the 24th command. The builder clears the flag itself, so the next build is back to 23.
    EXPECT_EQ(once[16]["address"], addr::static_list_once);
    EXPECT_EQ(once[17]["address"], addr::static_list_1);
    EXPECT_EQ(rdram.w(addr::extra_list_once), 0u);
    build(1, 23);
}

// Each game mode's part of the frame: the clear before its draw (or none), then its draw.
TEST_F(SceneBuild, EachModeClearsAndDrawsAsItsTableSays) {
    // These are the addresses of the words that hold the head and the pools, not the values in
    // them. A draw routine is handed the address so that it can move the head on for whoever
    // appends next.
    constexpr std::uint32_t head = addr::dl_head, matrices = addr::matrix_pool, lights = addr::light_pool;
    struct Case {
        std::int32_t mode;
        bool clear;
        std::uint32_t draw;   // 0: none
        std::vector<std::uint32_t> args;
    };
    // The table includes modes with no work of their own (1, 10 and -1) and mode 5, which draws
    // without a clear before it and takes the context instead of the head.
    const std::vector<Case> cases = {
        {0, true, mode_0_draw, {head}},
        {1, false, 0, {}},
        {3, true, mode_3_draw, {head}},
        {4, true, doubles::mode_4_draw, {head, matrices, lights}},
        {5, false, doubles::mode_5_draw, {context_0}},
        {6, true, doubles::mode_6_draw, {head, matrices, lights}},
        {8, true, 0x8004EE50, {head, matrices, lights}},
        {10, false, 0, {}},
        {-1, false, 0, {}},
    };
    // Game modes 4, 6 and 8 only report their calls here.
    table.record(doubles::mode_4_draw);
    table.record(doubles::mode_6_draw);
    table.record(0x8004EE50);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        // The record is cleared for each case because `calls[0]` below must belong to this mode
        // and not to the one before.
        table.forget_calls();
        const std::vector<gbi::Command> c = build(k.mode);
        // With a clear the list has 21 + 11 + 2 = 34 commands, without one 23. The clear sits
        // between the set-up and the closing pair.
        ASSERT_EQ(c.size(), 21u + (k.clear ? 11u : 0u) + 2u);
        if (k.clear) expect_clear(c, 21, 0x80225800, 0x00010001);
        const std::vector<kravel_test::RecordedCall> calls = table.calls();
        ASSERT_EQ(calls.size(), k.draw != 0 ? 1u : 0u);
        if (k.draw != 0) {
            EXPECT_EQ(calls[0].vram, k.draw);
            for (std::size_t i = 0; i < k.args.size(); i++) EXPECT_EQ(calls[0].a[i], k.args[i]) << i;
        }
    }
}

TEST_F(SceneBuild, ModeSevenChecksThePakWithTheMainClientRemoved) {
    constexpr std::uint32_t pak_mode_frame = 0x80060C20;
    // One client is linked by hand: the list head points to it and its next word is 0. Removing it
    // must leave the head at 0, which the recorded draw checks while it runs.
    rdram.w(0x801A8868 + 0x260) = 0x801AAAF8;   // the main client alone
    rdram.w(0x801AAAF8) = 0;
    // Passing a function to `record` logs the call and still runs that function, so the client
    // list really changes between the steps.
    table.record(0x80064B8C, osScRemoveClient);
    table.record(0x80064B3C, osScAddClient);
    table.record(pak_mode_frame, [this](std::uint8_t*, kravel_context*) {
        EXPECT_EQ(rdram.w(0x801A8868 + 0x260), 0u) << "no retraces reach the main queue meanwhile";
    });
    const std::vector<gbi::Command> c = build(7);
    expect_clear(c, 21, 0x80225800, 0x00010001);
    // The order is the point of this check: the client is unlinked before the draw and linked
    // again only afterwards.
    EXPECT_EQ(table.call_order(), (std::vector<std::uint32_t>{0x80064B8C, pak_mode_frame, 0x80064B3C}));
    const auto pak = table.calls(pak_mode_frame)[0];
    EXPECT_EQ(pak.a[0], addr::dl_head);
    EXPECT_EQ(pak.a[1], addr::pak_record);
    EXPECT_EQ(pak.a[2], 0u);
    EXPECT_EQ(rdram.w(0x801A8868 + 0x260), 0x801AAAF8u);
    // The client's queue word was never set by the test, so finding the main queue there shows
    // that the add call wrote it.
    EXPECT_EQ(rdram.w(0x801AAAF8 + 4), addr::main_queue);
}

TEST_F(SceneBuild, ModeNineLoadsTheSaveUntilItSucceedsThenChecksIt) {
    std::int32_t load_result = 34;
    // The lambda holds `load_result` by reference, so assigning it later changes what the next
    // load returns. The result goes into r2, the MIPS return register. Here 34 stands for a
    // failure and 0 for success.
    table.record(doubles::save_load_eeprom, [&](std::uint8_t*, kravel_context* ctx) { ctx->r2 = load_result; });
    table.record(doubles::save_check);
    rdram.w(addr::requested_game_mode) = 9;
    build(9);
    EXPECT_EQ(rdram.b(addr::save_loaded), 0u);
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 9u) << "a failed load is tried again next frame";
    load_result = 0;
    build(9);
    EXPECT_EQ(rdram.b(addr::save_loaded), 1u);
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 0u);
    EXPECT_EQ(table.count(doubles::save_load_eeprom), 2u);
    EXPECT_EQ(table.calls(doubles::save_load_eeprom)[0].a[0], addr::dl_head);
    // The loaded flag is now set, so this build must not load again: the load count stays at 2
    // over three builds.
    build(9);
    EXPECT_EQ(table.count(doubles::save_load_eeprom), 2u);
    EXPECT_EQ(table.count(doubles::save_check), 1u);
}

TEST_F(SceneBuild, ModeTwoClearsSetsItsScissorAndDrawsTheSubMode) {
    constexpr std::uint32_t submode_draw = 0x80340000;
    table.record(submode_draw);
    rdram.w(0x800820D0 + 4) = submode_draw;   // sub-mode 0's draw
    const std::vector<gbi::Command> c = build(2);
    // The mode's part is a clear of 11 commands and one scissor, so the total is 21 + 11 + 1 + 2 =
    // 35 and the scissor is at index 32.
    ASSERT_EQ(c.size(), 21u + 11u + 1u + 2u) << "no clear of the scene builder's own before the mode's";
    expect_clear(c, 21, 0x80225800, 0x00010001);
    ASSERT_EQ(c[32].name, "G_SETSCISSOR");
    EXPECT_EQ(c[32]["ulx"], 16u * 4);
    EXPECT_EQ(c[32]["uly"], 8u * 4);
    EXPECT_EQ(c[32]["lrx"], 303u * 4);
    EXPECT_EQ(c[32]["lry"], 231u * 4);
    const auto draws = table.calls(submode_draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(draws[0].a, draws[0].a + 4),
              (std::vector<std::uint32_t>{context_0, addr::dl_head, addr::matrix_pool, addr::light_pool}));

    // Without a draw function the sub-mode falls back to a second clear.
    rdram.w(0x800820D0 + 4) = 0;
    const std::vector<gbi::Command> fallback = build(2);
    // The second clear follows the scissor, at index 21 + 11 + 1 = 33, and brings the total to 46.
    ASSERT_EQ(fallback.size(), 21u + 11u + 1u + 11u + 2u);
    expect_clear(fallback, 33, 0x80225800, 0x00010001);
}

TEST_F(SceneBuild, ClearsFillTheZBufferThenThePassedContextsFramebuffer) {
    rdram.w(addr::dl_head) = 0x80300000;
    // Context 1 is passed here, so its framebuffer 0x8024B000 must come from the argument. The
    // fill colour is an arbitrary pattern that has to arrive unchanged.
    caller.call(gfx_clear_zbuffer_and_screen, Args().w(context_1).w(addr::dl_head).w(0x12345678));
    EXPECT_EQ(rdram.w(addr::dl_head), 0x80300000u + 11 * 8);
    // A bare clear has no end command, so a fixed number of commands is read instead of a whole
    // list.
    expect_clear(gbi::read_commands(rdram, 0x80300000, 11), 0, 0x8024B000, 0x12345678);

    // The banded clear: the z-buffer, then rows 0-99 black, 100-209 grey, 210-239 black.
    rdram.w(addr::dl_head) = 0x80300000;
    caller.call(func_8001EDBC, Args().w(context_1).w(addr::dl_head));
    // The set-up and z-buffer part takes 7 commands and each of the three bands takes 4, giving
    // 19.
    EXPECT_EQ(rdram.w(addr::dl_head), 0x80300000u + 19 * 8);
    const std::vector<gbi::Command> c = gbi::read_commands(rdram, 0x80300000, 19);
    EXPECT_EQ(c[5]["color"], 0xFFFCFFFCu);
    const std::uint32_t bands[3][3] = {{0, 99, 0x00010001}, {100, 209, 0xCE73CE73}, {210, 239, 0x00010001}};
    for (int b = 0; b < 3; b++) {
        const std::size_t at = 7 + 4 * std::size_t(b);
        EXPECT_EQ(gbi::names({c.begin() + long(at), c.begin() + long(at) + 4}),
                  (std::vector<std::string>{"G_RDPPIPESYNC", "G_SETCIMG", "G_SETFILLCOLOR", "G_FILLRECT"}));
        EXPECT_EQ(c[at + 1]["address"], 0x0024B000u);
        EXPECT_EQ(c[at + 2]["color"], bands[b][2]);
        EXPECT_EQ(c[at + 3]["ulx"], 0u);
        EXPECT_EQ(c[at + 3]["lrx"], 319u * 4);
        // For the grey band, rows 100 to 209 become 400 and 836 in quarter pixels. Both rows are
        // included, so the next band starts at 210 without a gap or an overlap.
        EXPECT_EQ(c[at + 3]["uly"], bands[b][0] * 4);
        EXPECT_EQ(c[at + 3]["lry"], bands[b][1] * 4);
    }
}

TEST_F(SceneBuild, ClipRatioSegmentSetterAndListEnd) {
    // The values 0 and 7 lie just outside the accepted range of 1 to 6 and must leave the head
    // where it was.
    for (std::uint32_t ratio = 0; ratio <= 7; ratio++) {
        SCOPED_TRACE(ratio);
        rdram.w(addr::dl_head) = 0x80300000;
        caller.call(func_8001F2E8, Args().w(addr::dl_head).w(ratio));
        if (ratio < 1 || ratio > 6) {
            EXPECT_EQ(rdram.w(addr::dl_head), 0x80300000u) << "nothing appended";
            continue;
        }
        const std::vector<gbi::Command> c = gbi::read_commands(rdram, 0x80300000, 4);
        EXPECT_EQ(rdram.w(addr::dl_head), 0x80300000u + 32);
        const std::uint32_t offsets[4] = {gbi::G_MWO_CLIP_RNX, gbi::G_MWO_CLIP_RNY, gbi::G_MWO_CLIP_RPX,
                                          gbi::G_MWO_CLIP_RPY};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(c[i]["index"], gbi::G_MW_CLIP);
            EXPECT_EQ(c[i]["offset"], offsets[i]);
            // The last two planes take the negated ratio as a 16-bit two's complement number
            // without sign extension: ratio 2 gives 0xFFFE, not 0xFFFFFFFE.
            EXPECT_EQ(c[i]["data"], i < 2 ? ratio : 0x10000 - ratio);
        }
        if (ratio == 2) {
            EXPECT_EQ(c[2]["data"], 0xFFFEu);
        }
    }

    // Segments 0, 16 and -1 store nothing: the 16 words of the table and the word after it keep
    // their fill.
    for (std::int32_t segment : {0, 16, -1}) {
        SCOPED_TRACE(segment);
        // The 68 bytes are the table's 16 words and one guard word, which is where a store for
        // segment 16 would land.
        rdram.fill(addr::segment_table, 68, 0xA5);
        caller.call(func_8001F150, Args().w(std::uint32_t(segment)).w(0x00ABC000));
        for (std::uint32_t i = 0; i < 17; i++) EXPECT_EQ(rdram.w(addr::segment_table + 4 * i), 0xA5A5A5A5u) << i;
    }
    // Segment 15 is the last one accepted, and its word is at offset 15 * 4 = 60.
    caller.call(func_8001F150, Args().w(15).w(0x00ABC000));
    EXPECT_EQ(rdram.w(addr::segment_table + 60), 0x00ABC000u);

    rdram.w(addr::dl_head) = 0x80300000;
    caller.call(func_8001F2BC, Args().w(addr::dl_head));
    EXPECT_EQ(gbi::names(gbi::read_list(rdram, 0x80300000)), (std::vector<std::string>{"G_RDPFULLSYNC", "G_ENDDL"}));
    EXPECT_EQ(rdram.w(addr::dl_head), 0x80300010u);
}

TEST_F(SceneBuild, WrappersCallTheirModesDrawWithTheHeadAndPools) {
    constexpr std::uint32_t head = addr::dl_head, matrices = addr::matrix_pool, lights = addr::light_pool;
    struct Case {
        kravel_func wrapper;
        std::uint32_t draw;
        std::vector<std::uint32_t> args;
    };
    const Case cases[] = {
        {func_8001F01C, mode_0_draw, {head}},
        {func_8001F0B4, mode_3_draw, {head}},
        {func_8001F0D8, doubles::mode_4_draw, {head, matrices, lights}},
        {func_8001F10C, doubles::mode_6_draw, {head, matrices, lights}},
    };
    // Game modes 4, 6 and 8 only report their calls here.
    table.record(doubles::mode_4_draw);
    table.record(doubles::mode_6_draw);
    table.record(0x8004EE50);
    for (const Case& k : cases) {
        table.forget_calls();
        // The wrappers are called without arguments, so the values seen by the recorded draw are
        // supplied by the wrapper.
        caller.call(k.wrapper);
        const auto calls = table.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].vram, k.draw);
        for (std::size_t i = 0; i < k.args.size(); i++) EXPECT_EQ(calls[0].a[i], k.args[i]);
    }
    // The empty routine at both of its addresses.
    table.forget_calls();
    rdram.w(addr::dl_head) = 0x80300000;
    for (std::uint32_t at : {0x8001F140u, 0x8001F694u}) {
        // Both addresses must resolve to the same function, so that a call through either one
        // reaches the empty routine.
        ASSERT_EQ(kravel::overlays::find_loaded_function(at), func_8001F140);
        caller.call(get_function(at));
    }
    EXPECT_TRUE(table.calls().empty());
    EXPECT_EQ(rdram.w(addr::dl_head), 0x80300000u);
}

} // namespace
