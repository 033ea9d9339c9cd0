// The showcase screen: its update (music, exit, time-out), the draw's model and view sequencing,
// the name plate, and the 3D view's choreographies, camera and calls; the choreography and the
// matrix at P against MIPS reference C.
#include <gtest/gtest.h>

#include <algorithm>

#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "modes/modes.h"
#include "modes/screens.h"
#include "screens_reference_program.h"
#include "sdk_reference_program.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace showcase_test {
namespace {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::Words;
namespace gbi = kravel_test::gbi;
namespace addr = kravel::modes::addr;
using namespace kravel::modes::screens;

// Entry points in the translated code. The fixture replaces the first three and draw_model in its
// constructor, while view_frame and plate run for real unless a test records them. A test that
// expects the command list to end after the camera therefore has to record plate itself.
constexpr std::uint32_t load_segment = 0x80015D70, music_fade = 0x800048B0, clear_screen = 0x8001EDBC,
                        view_frame = 0x8000E428, draw_model = 0x80021B38, plate = 0x8000F1D8;
// These are addresses of pointers, not of buffers. The code under test is handed them, writes
// where the stored pointer leads and moves that pointer forward.
constexpr std::uint32_t head = 0x8016C508, second_pool = 0x8016C50C, matrix_pool = 0x8016C510;
// The buffers that fresh() points those pointers at. Expected addresses such as list + 6 * 8 or
// pool + 64 are counted from here.
constexpr std::uint32_t list = 0x80300000, pool = 0x80340000, second_area = 0x80350000, context = 0x8016C518;

// Fixture for the update (func_8000E090), the draw (func_8000E204) and the single view frame
// (func_8000E428). The screen keeps its state in rdram between calls, so a test seeds the words it
// depends on and then repeats calls in frame order.
class Showcase : public game_test::Game {
protected:
    Showcase() {
        sdk_test::place_trig_constants(rdram);
        sdk_test::place_matrix_constants(rdram);
        table.record(load_segment);
        // The stub returns fade_answer, read at the moment of the call. At 0 the fade is still
        // running and the screen stays; a test sets 1 to let the pending exit complete on the next
        // update.
        table.record(music_fade, [this](std::uint8_t*, kravel_context* ctx) {
            kravel::translated::ret(ctx, fade_answer);
        });
        table.record(clear_screen);
        table.record(draw_model);
        rdram.w(sequence_bank) = 0x807C0000;
        // The halfword at offset 2 of the bank is the number of sequences. With 3 the first update
        // can start sequence 0; the time-out test puts 0 here to keep the music off.
        rdram.h(0x807C0002) = 3;
        // A double in game memory that the zoom-out is compared with; the processor comparison
        // passes the same 1000.0 to its reference program.
        rdram.set_d(zoom_limit, 1000.0);
    }
    // Without this reset the commands of one call would follow those of the last, and the fixed
    // addresses the tests expect would hold for the first call only.
    void fresh() {
        rdram.w(head) = list;
        rdram.w(matrix_pool) = pool;
        rdram.w(second_pool) = second_area;
    }
    void draw() {
        fresh();
        caller.call(func_8000E204, Args().w(context).w(head).w(matrix_pool).w(second_pool));
    }
    // One frame c of a view, with the model and the variant.
    void view(std::int32_t c, std::uint32_t model, std::uint32_t variant) {
        fresh();
        // The frame number is the fourth argument and travels in a register; model and variant are
        // the fifth and sixth and go on the stack, which is why the cycle test reads them from
        // stack[0] and stack[1].
        caller.call(func_8000E428, Args().w(head).w(matrix_pool).w(second_pool).w(std::uint32_t(c)).w(model).w(variant));
    }
    float x() const { return rdram.f(model_position); }
    // The plate's position is a signed halfword. Without the sign extension a plate at -100 would
    // read as 65436.
    std::int16_t s16(std::uint32_t a) const { return std::int16_t(rdram.h(a)); }
    std::int32_t fade_answer = 0;
};

// One update both sets the screen up and sees the button. The seeds 9, 500 and 77 differ from the
// expected zeros, so the resets are really observed. The word at music_channel + 4 goes from 0 to
// 2 when the music starts and to 1 when the screen is left.
TEST_F(Showcase, FirstUpdateStartsTheMusicAndAButtonLeavesForGameModeThree) {
    rdram.w(music_channel + 4) = 0;
    rdram.b(music_channel) = 9;
    rdram.w(showcase_timer) = 500;
    rdram.w(showcase_total) = 77;
    rdram.h(pressed_p1) = 0x8000;
    caller.call(func_8000E090);
    EXPECT_EQ(table.count(load_segment), 1u);
    EXPECT_EQ(rdram.w(music_channel + 4), 2u);
    EXPECT_EQ(rdram.b(music_channel), 0);
    EXPECT_EQ(rdram.h(music_channel + 0x14), 28180u);
    EXPECT_EQ(rdram.bytes(fade_colour, 4), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(rdram.w(showcase_timer), 0u);
    EXPECT_EQ(rdram.w(showcase_total), 0u);
    EXPECT_EQ(rdram.w(showcase_started), 1u);
    EXPECT_EQ(rdram.w(showcase_exit), 1u);
    const auto fades = table.calls(music_fade);
    ASSERT_EQ(fades.size(), 1u) << "the fade starts on the frame of the button";
    EXPECT_EQ(fades[0].a[3], 28180u);
    // With the button released, the second update can leave only because showcase_exit was set by
    // the first one. The 4 in requested_submode is there to show that leaving clears it.
    rdram.h(pressed_p1) = 0;
    rdram.w(requested_submode) = 4;
    fade_answer = 1;
    caller.call(func_8000E090);
    EXPECT_EQ(table.count(load_segment), 1u);
    EXPECT_EQ(rdram.w(music_channel + 4), 1u);
    EXPECT_EQ(rdram.w(requested_submode), 0u);
    EXPECT_EQ(rdram.w(addr::next_game_mode), 3u);
    EXPECT_EQ(rdram.w(showcase_started), 0u);
}

// Without a button the screen leaves to game mode 0 with submode 1 and front_end_return set, where
// the button leads to mode 3 with submode 0.
TEST_F(Showcase, TimeOutAfter1911DrawnFramesReturnsToTheFrontEnd) {
    table.record(view_frame);
    rdram.b(showcase_all) = 1;
    rdram.w(addr::next_game_mode) = 0xEE;
    rdram.h(0x807C0002) = 0;   // no sequence 0: the music is not started
    int frames = 0;
    // The bound of 3000 ends the loop if the fade never starts.
    while (table.count(music_fade) == 0 && frames < 3000) {
        caller.call(func_8000E090);
        draw();
        frames++;
    }
    // Each pass updates first and draws second, so update number 1912 is the first to run after
    // 1911 draws, and it is the one that starts the fade.
    EXPECT_EQ(frames, 1912);
    EXPECT_EQ(rdram.w(music_channel + 4), 1u);
    fade_answer = 1;
    caller.call(func_8000E090);
    EXPECT_EQ(rdram.w(requested_submode), 1u);
    EXPECT_EQ(rdram.w(addr::next_game_mode), 0u);
    EXPECT_EQ(rdram.b(front_end_return), 1);
    EXPECT_EQ(rdram.w(showcase_started), 0u);
}

// Runs a full period of 975 timer values and then 114 frames of the next one. Models 0 and 3 are
// enabled through bits 22 and 25; the low 22 bits are set as noise that must not enable anything.
// Starting from index 3, the first search wraps to model 0.
TEST_F(Showcase, ACycleOfViewsModelsAndTheClearedScreen) {
    table.record(view_frame);
    rdram.w(option_word_a) = (1u << 22) | (1u << 25) | 0x3FFFFF;
    rdram.b(showcase_index) = 3;
    rdram.b(showcase_flip) = 1;
    caller.call(func_8000E090);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> views;   // (model, variant) of each view
    std::vector<std::uint32_t> drawn_timers;
    for (int frame = 0; frame < 975 + 114; frame++) {
        const std::uint32_t timer = rdram.w(showcase_timer);
        // Forgetting the calls every frame makes the counts and the index 0 below refer to this
        // frame alone.
        table.forget_calls();
        draw();
        ASSERT_EQ(table.count(clear_screen), 1u);
        EXPECT_EQ(table.calls(clear_screen)[0].a[0], context);
        const auto calls = table.calls(view_frame);
        if (frame == 0) {
            EXPECT_EQ(rdram.b(showcase_flip), 0);
        }
        if (!calls.empty()) {
            drawn_timers.push_back(timer);
            EXPECT_EQ(calls[0].a[1], matrix_pool);
            EXPECT_EQ(calls[0].a[2], second_pool);
            EXPECT_EQ(kravel::mem_w(rdram, calls[0].a[0]), list) << "the address of the draw's head copy";
            // A view's frame counter is 0 on its first frame only, so each view adds one entry
            // here.
            if (calls[0].a[3] == 0) views.push_back({calls[0].stack[0], calls[0].stack[1]});
        }
        caller.call(func_8000E090);
    }
    EXPECT_EQ(views, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {0, 0}, {3, 1}, {0, 2}, {3, 3}, {0, 0}, {3, 1}, {0, 2}, {3, 3}, {0, 0}}));
    // Drawn on 0..896 but the seven reset frames; one view shortened at timer 650; nothing on 897..974.
    EXPECT_EQ(drawn_timers.size(), 897u - 7u + 113u);
    // Timer values 897 to 974 belong to the cleared screen without a view.
    for (std::uint32_t t : drawn_timers) EXPECT_TRUE(t < 897) << t;
    // The reset frames lie 114 apart, for 113 drawn frames and the reset itself, except between
    // 569 and 682. That gap is 113 because of the shortened view, and it moves the later resets
    // one frame earlier.
    for (std::uint32_t t : {113u, 227u, 341u, 455u, 569u, 682u, 796u}) {
        EXPECT_EQ(std::count(drawn_timers.begin(), drawn_timers.end(), t), 0) << t;
    }
}

// Model v is enabled by bit 22 + v of the option word, so bit 31 is model 9 and bit 27 is model 5.
// The search begins at the model after the current one and wraps from 9 to 0.
TEST_F(Showcase, ModelSearchWrapsAndKeepsTheModelWhenNoneIsEnabled) {
    table.record(view_frame);
    struct Case {
        std::uint8_t all;
        std::uint32_t option;
        std::uint8_t from, to;
    };
    const Case cases[] = {
        {1, 0, 9, 0},             // every model: 9 advances to 0
        {0, 1u << 31, 9, 9},      // only model 9: back to it after a round
        {0, 1u << 22, 5, 0},      // from 6 on up to the wrap
        {0, 0x003FFFFF, 4, 4},    // none enabled: the current model stays
        {0, 1u << 27, 12, 37},    // above 9 the search tests bit (v & 31): 37 is bit 5, model 5
    };
    for (const Case& k : cases) {
        rdram.b(showcase_all) = k.all;
        rdram.w(option_word_a) = k.option;
        rdram.b(showcase_index) = k.from;
        // The draw picks the next model at timer 0, so the timer is put back for each case.
        rdram.w(showcase_timer) = 0;
        draw();
        EXPECT_EQ(rdram.b(showcase_index), k.to) << int(k.from) << " " << std::hex << k.option;
        EXPECT_EQ(rdram.b(showcase_side), 1);
        EXPECT_EQ(rdram.b(showcase_view), 0);
    }
}

TEST_F(Showcase, NamePlateOfAModelAndNoImageAboveNine) {
    // Recording a function with itself as the handler logs the call and still runs it, so the list
    // holds its commands as well.
    table.record(0x8000F5F4, func_8000F5F4);
    fresh();
    caller.call(func_8000F1D8, Args().w(head).w(0).w(60).w(180));
    auto c = gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
    // Nine commands, then eighteen for the second image, then the closing scissor.
    ASSERT_EQ(c.size(), 9u + 18u + 1u);
    EXPECT_EQ(c[3].w1, 0x0B0A64F0u);
    EXPECT_EQ(c[9].w1, 0x010069D0u);
    EXPECT_EQ(c[16].w1, 0x010063C8u);
    // The low bits 0x5F give a width of 96 texels of 8 bits, which is 192 texels of 4 bits. One
    // row is 96 bytes, hence the line of 12 eight-byte words.
    EXPECT_EQ(c[16].w0, 0xFD48005Fu);
    EXPECT_EQ(c[17]["line"], 12u);
    // The same width in both scales: the load ends at 191 * 2 = 0x17E in halved S, the drawn tile
    // at 191 * 4 = 0x2FC. Both end at row 15 * 4 = 0x3C.
    EXPECT_EQ(c[19].w1, 0x0717E03Cu);
    EXPECT_EQ(c[22].w1, 0x002FC03Cu);
    // Corners in quarter pixels: right 0x3F0 / 4 = 252 = 60 + 192 and bottom 0x310 / 4 = 196 = 180
    // + 16; the next word holds 60 and 180.
    EXPECT_EQ(c[23].w0, 0xE43F0310u);
    EXPECT_EQ(c[23].w1, 0x000F02D0u);
    // The scissor runs from (0, 8) to (319, 231), also in quarter pixels.
    EXPECT_EQ(c[27].w0, 0xED000020u);
    EXPECT_EQ(c[27].w1, 0x004FC39Cu);
    const auto drawn = table.calls(0x8000F5F4);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_LT(drawn[0].a[1], caller.sp()) << "the descriptor lives in the plate's frame";
    EXPECT_EQ(rdram.h(drawn[0].a[1] + 8), 60u);
    // Model 9's images; model 10 gets the scissor alone.
    fresh();
    caller.call(func_8000F1D8, Args().w(head).w(9).w(std::uint32_t(-20)).w(8));
    c = gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
    ASSERT_EQ(c.size(), 28u);
    EXPECT_EQ(c[9].w1, 0x0100A180u);
    EXPECT_EQ(c[16].w1, 0x01009B78u);
    // The right edge is -20 + 192 = 172, so a plate partly off the left side keeps its true right
    // edge.
    EXPECT_EQ(c[23]["lrx"], std::uint32_t(172 * 4));
    fresh();
    caller.call(func_8000F1D8, Args().w(head).w(10).w(60).w(180));
    c = gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].w1, 0x004FC39Cu);
}

// Frame c adds c * c to the model's x and 2 * c * c to the plate's, each held at its stop. From
// -100 the model goes -99, -95, -86; at frame 6 the plate would reach 10 + 72 = 82 and is held at
// 60. The sums build on the last frame's values, so frames must run in order.
TEST_F(Showcase, SlideInFromTheSideAndTheFarModelsStopEarly) {
    table.record(plate);
    rdram.b(showcase_side) = 0;
    std::vector<float> xs;
    std::vector<std::int16_t> plates;
    for (std::int32_t c = 0; c <= 8; c++) {
        view(c, 2, 0);
        xs.push_back(x());
        plates.push_back(s16(plate_x));
    }
    EXPECT_EQ(rdram.b(showcase_side), 1);
    EXPECT_EQ(xs, (std::vector<float>{-100, -99, -95, -86, -70, -45, -9, 0, 0}));
    EXPECT_EQ(plates, (std::vector<std::int16_t>{-100, -98, -90, -72, -40, 10, 60, 60, 60}));
    EXPECT_EQ(s16(plate_y), 180);
    EXPECT_EQ(rdram.floats(model_angles, 3), (std::vector<float>{0, 90, 0}));
    const auto plates_drawn = table.calls(plate);
    ASSERT_EQ(plates_drawn.size(), 9u);
    EXPECT_EQ(plates_drawn[8].a[1], 2u);
    EXPECT_EQ(plates_drawn[8].a[2], 60u);
    EXPECT_EQ(plates_drawn[0].a[2], std::uint32_t(-100));
    EXPECT_EQ(plates_drawn[8].a[3], 180u);
    // Side 1 runs first and side 0 last on purpose: the check after the loop needs the x of 6 that
    // side 0 leaves. The side is written before each pass because a view changes it.
    for (std::uint32_t side : {1u, 0u}) {
        rdram.b(showcase_side) = std::uint8_t(side);
        for (std::int32_t c = 0; c <= 20; c++) view(c, 6, 0);
        EXPECT_EQ(x(), side ? -6.0f : 6.0f) << side;
    }
    // Leaving on the far side: from frame 56 on.
    view(57, 6, 0);
    // Frame 57 adds (57 - 56)^2 = 1 to the resting 6.
    EXPECT_EQ(x(), 7.0f);
}

// The stop depends on the variant and the model: model 3 halts at 100 in variant 1 but at 110 in
// variant 3.
TEST_F(Showcase, ZoomLimitsAndTheSnapBack) {
    struct Case {
        std::uint32_t variant, model;
        float stop;
    };
    for (const Case k : {Case{1, 3, 100.0f}, Case{1, 2, 90.0f}, Case{3, 3, 110.0f}, Case{3, 6, 110.0f}, Case{3, 0, 90.0f}}) {
        for (std::int32_t c = 0; c <= 50; c++) view(c, k.model, k.variant);
        EXPECT_EQ(rdram.f(camera_distance), k.stop) << k.variant << " " << k.model;
    }
    // Variant 3 zooms out from 90 by (c - 56)^2: 90, 91, 95, ..., then past 1000 snaps to 540.
    std::vector<float> out;
    // Relies on the last case above, variant 3 with model 0, having left the distance at 90. Frame
    // 69 reaches 909; frame 70 would add 196 and pass 1000, so 540 is stored instead.
    for (std::int32_t c = 56; c <= 80; c++) {
        view(c, 0, 3);
        out.push_back(rdram.f(camera_distance));
    }
    EXPECT_EQ(out[0], 90.0f);
    EXPECT_EQ(out[1], 91.0f);
    const auto snap = std::find(out.begin(), out.end(), 540.0f);
    ASSERT_NE(snap, out.end());
    EXPECT_GE(*(snap - 1), 90.0f);
    EXPECT_LT(double(*(snap - 1)), 1000.0);
    // Element 0 of out is frame 56, so the index of the snap gives its frame: 56 + 14 = 70. The
    // next value is then 540 + 15 * 15 = 765.
    const std::int32_t c = 56 + std::int32_t(snap - out.begin());
    EXPECT_EQ(*(snap + 1), 540.0f + float((c + 1 - 56) * (c + 1 - 56))) << "keeps adding from 540";
}

TEST_F(Showcase, ViewCallsTheCameraTheModelAndThePlateInOrder) {
    table.record(plate);
    // The four camera functions are logged but still run, so their matrices and results are real.
    // The plate is only a stub here and adds no commands.
    for (std::uint32_t vram : {0x8006BA60u, 0x8006BCF0u, 0x8006C0C0u, 0x8006C230u}) table.record(vram, get_function(vram));
    rdram.b(showcase_flip) = 0;
    rdram.w(showcase_timer) = 896;
    rdram.set_f(camera_distance, 123.0f);
    view(30, 4, 7);   // a variant above 3 moves nothing
    EXPECT_EQ(rdram.b(showcase_flip), 1);
    EXPECT_EQ(rdram.f(camera_distance), 123.0f);
    std::vector<std::uint32_t> order;
    for (const auto& k : table.calls()) order.push_back(k.vram);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x8006BA60, 0x8006BCF0, 0x8006C0C0, 0x8006C230, draw_model, plate}));
    const auto m = table.calls(draw_model)[0];
    EXPECT_EQ(kravel::mem_w(rdram, m.a[0]), list + 6 * 8) << "the head copy, past the camera's commands";
    // The camera has taken one 64-byte matrix from the pool before the model is drawn.
    EXPECT_EQ(kravel::mem_w(rdram, m.a[1]), pool + 64);
    EXPECT_EQ(kravel::mem_w(rdram, m.a[2]), second_area);
    EXPECT_EQ(m.a[3], 4u);
    Words stack;
    // Under the o32 convention the first 16 bytes at sp are home space for the register arguments,
    // so the fifth argument starts at sp + 0x10.
    for (std::uint32_t i = 0; i < 7; i++) stack.push_back(rdram.w(m.sp + 0x10 + 4 * i));
    EXPECT_EQ(stack, (Words{model_position, model_angles, model_offset, 0, 0, 1, 255}));
    EXPECT_EQ(rdram.floats(model_offset, 3), (std::vector<float>{0, 0, 0}));
    const auto look = table.calls(0x8006BCF0)[0];
    EXPECT_EQ(look.a[3], bits(123.0f));
    const auto persp = table.calls(0x8006BA60)[0];
    EXPECT_EQ(persp.a[2], bits(55.0f));
    EXPECT_EQ(persp.a[3], 0x3FAAAAABu);
    EXPECT_EQ(std::vector<std::uint32_t>(persp.stack, persp.stack + 3), (Words{bits(5.0f), bits(500.0f), bits(3.0f)}));
    // The matrix and the perspective scale are written to locals of the view, which lie below the
    // caller's stack pointer.
    EXPECT_LT(persp.a[0], caller.sp());
    EXPECT_LT(persp.a[1], caller.sp());
    EXPECT_EQ(rdram.w(head), list + 6 * 8);
    EXPECT_EQ(rdram.w(matrix_pool), pool + 64);
    EXPECT_EQ(rdram.w(second_pool), second_area);
    rdram.w(showcase_timer) = 897;
    view(31, 4, 7);
    EXPECT_EQ(rdram.b(showcase_flip), 1) << "flips on timer 896 only";
}

TEST_F(Showcase, CameraMatrixAndChoreographyMatchTheProcessor) {
    // The matrix at P for a camera distance against the SDK's reference steps.
    for (float distance : {100.0f, 540.0f, 91.0f}) {
        rdram.w(showcase_timer) = 0;
        rdram.set_f(camera_distance, distance);
        // Variant 9 moves nothing, so the distance written just above reaches the camera
        // unchanged.
        view(5, 0, 9);
        const auto c = gbi::read_commands(rdram, list, 6);
        ASSERT_EQ(c[3].w0, 0x03800010u);
        ASSERT_EQ(c[3].w1, showcase_viewport);
        ASSERT_EQ(c[4].w0, 0xBC00000Eu);
        ASSERT_EQ(c[5].w0, 0x01030040u);
        ASSERT_EQ(c[5].w1, pool);
        Words perspective = {sdk_test::op::perspective, bits(55.0f), 0x3FAAAAAB, bits(5.0f), bits(500.0f), bits(3.0f)};
        Words look_at = {sdk_test::op::look_at, 0, 0, bits(distance), 0, 0, 0, 0, bits(1.0f), 0};
        kravel_test::MipsReference sdk(SDK_REFERENCE_PROGRAM);
        // The two constant requests must come first in the run, since the maths after them reads
        // those tables. Results 2 and 3 are then the perspective and the look-at matrix.
        const auto first = sdk.run({sdk_test::trig_constants_request(), sdk_test::matrix_constants_request(), perspective, look_at});
        Words cat = {sdk_test::op::cat};
        // Look-at goes first and perspective second. Matrix products do not commute, so swapping
        // the two would give another matrix.
        cat.insert(cat.end(), first[3].begin(), first[3].begin() + 16);
        cat.insert(cat.end(), first[2].begin(), first[2].begin() + 16);
        const Words product = sdk.run_one(cat);
        Words f2l = {sdk_test::op::f2l};
        f2l.insert(f2l.end(), product.begin(), product.begin() + 16);
        const Words fixed = sdk.run_one(f2l);
        // Word 16 of the perspective result, just after the 16 matrix words, is the normalisation
        // value sent to the RSP.
        EXPECT_EQ(c[4].w1, first[2][16]);
        for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(rdram.w(pool + 4 * i), fixed[i]) << distance << " " << i;
    }
    // Every variant, side and a near and a far model over the 113 frames of a view.
    kravel_test::MipsReference ref(SCREENS_REFERENCE_PROGRAM);
    const std::uint64_t limit = bits(1000.0);
    for (std::uint32_t variant = 0; variant < 4; variant++) {
        for (std::uint32_t side = 0; side < 2; side++) {
            for (std::uint32_t model : {2u, 3u, 6u}) {
                // Request 5 sets up the state, and each request 6 returns a range of frames, six
                // words per frame. The ranges continue one another, so they have to stay in one
                // run and in this order.
                std::vector<Words> requests = {{5, variant, side, model, kravel_test::hi(limit), kravel_test::lo(limit)},
                                               {6, 0, 40}, {6, 41, 80}, {6, 81, 112}};
                const auto want = ref.run(requests);
                rdram.b(showcase_side) = std::uint8_t(side);
                for (std::uint32_t c = 0; c <= 112; c++) {
                    view(std::int32_t(c), model, variant);
                    // Finds the reply and the offset of frame c. Frame 50 is in the second range,
                    // at 6 * (50 - 41) = 54.
                    const std::size_t r = c <= 40 ? 1 : c <= 80 ? 2 : 3, k = 6 * (c - (r == 1 ? 0 : r == 2 ? 41 : 81));
                    const Words got = {rdram.w(model_position), rdram.w(model_position + 4), rdram.w(camera_distance),
                                       std::uint32_t(std::int32_t(s16(plate_x))), std::uint32_t(std::int32_t(s16(plate_y))),
                                       rdram.b(showcase_side)};
                    // Fatal on the first difference, because positions accumulate and every later
                    // frame would inherit the error.
                    ASSERT_EQ(got, Words(want[r].begin() + k, want[r].begin() + k + 6))
                        << "variant " << variant << " side " << side << " model " << model << " frame " << c;
                }
            }
        }
    }
}

} // namespace
} // namespace showcase_test
