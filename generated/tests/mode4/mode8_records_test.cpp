// Game mode 8's records screen called frame by frame through the mode's entry: the fades, the
// menu rows, the record views with the Controller Pak steps (scripted as the pak code answers),
// the damaged-pak dialog and the drawing order; the input handler's cases; the screen's images
// through the display-list decoder and the record's model under the console's own camera.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kravel/mods/code_handle.h"
#include "kravel_test/calls.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/mode8_data.h"
#include "mode4/mode8_menu.h"
#include "mode4/mode8_records.h"
#include "scene/scene.h"
#include "sdk_reference_program.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace mode8_records_test {

namespace data = kravel_test::mode8_data;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using kravel_test::bits;
using kravel_test::Words;
using Words2 = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Addresses in the console's memory, accessed as bytes except shown_time, which is a word. Cursor
// values 0 and 1 are the menu rows and 2 and 3 the record views, so a view's record number in
// shown is the cursor less 2.
constexpr std::uint32_t screen = 0x8008F1C0, pak_error = 0x8008F1C4, init_request = 0x8008F1CC,
                        fade_in_done = 0x8008F1D0, input_active = 0x8008F1D4, pak_armed = 0x8008F1D8,
                        pak_timer = 0x8008F1DC, pak_page = 0x8008F1E0, box_blink = 0x8008F1E8, tab_blink = 0x8008F200,
                        view_return = 0x8008F220, cursor = 0x8019E990, shown = 0x8019E991, shown_time = 0x8019E998;
// Three image descriptors 24 bytes apart. The checks below read four halfwords of sizes, two
// halfwords of position at offsets 8 and 10, the pixel address at 12 and the palette address at
// 16.
constexpr std::uint32_t label_image = 0x8019E9B0, entry_icon = 0x8019E9C8, model_icon = 0x8019E9E0;
// pak_phase and pak_init_request are read as bytes, pak_status as a halfword. A phase of 0 means
// that no step is in progress, and a nonzero status is a message on the screen.
constexpr std::uint32_t pak_phase = 0x8008F090, pak_status = 0x8008F098, pak_init_request = 0x80092DB0;
// Entry addresses of game functions. The fixture puts a recorder at each of them, so the tests see
// which calls the screen makes and with which arguments.
constexpr std::uint32_t read_stick = 0x80057930, latch = 0x80057AA0, sfx = 0x800013C0, pak_step = 0x80063990,
                        pak_files = 0x8006410C, pak_read_id = 0x80063D64, fill_rect = 0x80055A04,
                        intensity_opa = 0x800557F4, intensity_xlu = 0x800558FC, glyph = 0x80055DE8,
                        glyph_message = 0x800564B0, glyph_value = 0x800569BC, label_drawer = 0x80035844,
                        ci8_icon = 0x8004A584, lit_model = 0x80021B38, print_string = 0x8001F790,
                        content_fade = 0x800419D0;
// Each of these words holds a pointer into a buffer. The drawing functions receive the address of
// the word, not the pointer, so they can advance it and the next function continues from there.
constexpr std::uint32_t head_word = 0x8016C508, pool_word = 0x8016C510, light_word = 0x8016C50C;
// The list has 0x10000 bytes before the pool begins, room for 8192 commands of 8 bytes. The pool
// has 0x8000 bytes before the lights, room for 512 matrices of 64 bytes.
constexpr std::uint32_t list = 0x80300000, pool = 0x80310000, lights = 0x80318000;
// Masks of the controller's A, B and Z buttons in the pressed halfword.
constexpr std::uint16_t a = 0x8000, b = 0x4000, z = 0x2000;

// What the controller gives in one frame. Codes -2 and 2 move between the menu rows, and -1 and 1
// switch between the record views; 0 is a stick at rest.
struct Input {
    std::int8_t code = 0;
    std::uint16_t pressed = 0;
};
// One call of gfx_fill_rect: the colour word and the rectangle at the time of the call.
struct Fill {
    std::uint32_t colour;
    std::int16_t x0, y0, x1, y1;
    // Compares all five members, so a rectangle at the right place in the wrong colour still
    // counts as different.
    bool operator==(const Fill&) const = default;
};
// The backing of a pak message. It covers the area between the outer edges of the two side panels
// that the empty-record picture is drawn between.
constexpr Fill dark_box{0x000000B4, 32, 126, 174, 176};

// Runs the screen's real code over simulated memory, with the functions it calls replaced by
// recorders. Some recorders also do work: they supply input, copy rectangles or play the pak
// code's part, steered by the members at the end of the class.
class Mode8Records : public game_test::Game {
protected:
    Mode8Records() {
        // Puts the game's initial data in memory at its own width, since a store of the wrong size
        // would overwrite neighbouring variables.
        for (const kravel_test::RomDatum& d : data::values()) {
            if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
            if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
            if (d.width == 4) rdram.w(d.address) = d.value;
        }
        // Stands in for reading the controller: it stores the current frame's input where the
        // screen's code looks for it, so frame() must set the input before the call.
        table.record(read_stick, [this](std::uint8_t*, kravel_context*) {
            rdram.b(0x8008F640) = std::uint8_t(input.code);
            rdram.h(0x8019EE02) = input.pressed;
        });
        // The real function is given as the recorder's body, so the latching of the input still
        // happens and is recorded as well.
        table.record(latch, func_80057AA0);
        // These are recorded without a body. They add nothing to the display list or the matrix
        // pool, which is why the command counts below cover the tested function's own commands
        // only.
        for (std::uint32_t at : {sfx, 0x80049BA0u, 0x8004A364u, 0x800335ACu, 0x80034100u, intensity_opa, intensity_xlu,
                                 glyph, glyph_message, glyph_value, label_drawer, ci8_icon, lit_model, print_string,
                                 content_fade, pak_read_id}) {
            table.record(at);
        }
        // The colour and the rectangle arrive as pointers in the second and third argument
        // registers. Their contents are copied during the call, because the caller may reuse that
        // memory before the test looks.
        table.record(fill_rect, [this](std::uint8_t* ram, kravel_context* ctx) {
            const std::uint32_t r = std::uint32_t(ctx->r6);
            fills.push_back({kravel::mem_w(ram, std::uint32_t(ctx->r5)), std::int16_t(kravel::mem_h(ram, r)),
                             std::int16_t(kravel::mem_h(ram, r + 2)), std::int16_t(kravel::mem_h(ram, r + 4)),
                             std::int16_t(kravel::mem_h(ram, r + 6))});
        });
        // The pak code's save-file steps as it answers them with mode 0: phase 1 succeeds, phase 2
        // asks for the file's creation (status 5), phase 3 creates it, phase 8 completes.
        table.record(pak_step, [this](std::uint8_t* ram, kravel_context* ctx) {
            // Keeps the number of the frame in which a step ran, so that a test can check the
            // waits between steps.
            step_frames.push_back(frame_number);
            // The second argument is the address of the error flag, which phase 1 sets or clears.
            const std::uint32_t error = std::uint32_t(ctx->r5);
            ctx->r2 = 0;
            switch (kravel::mem_b(ram, pak_phase)) {
                case 1:
                    // A scripted failure stores its number as the status, ends the sequence with
                    // phase 0, raises the error flag and returns 1. With the number 10 this is
                    // what opens the damaged-pak dialog.
                    if (fail_phase_1 != 0) {
                        kravel::mem_h(ram, pak_status) = fail_phase_1;
                        kravel::mem_b(ram, pak_phase) = 0;
                        kravel::mem_b(ram, error) = 1;
                        ctx->r2 = 1;
                    } else {
                        kravel::mem_b(ram, pak_phase) = 2;
                        kravel::mem_h(ram, pak_status) = 0;
                        kravel::mem_b(ram, error) = 0;
                    }
                    break;
                case 2: kravel::mem_b(ram, pak_phase) = 3; break;
                case 3:
                    kravel::mem_h(ram, pak_status) = 0;
                    kravel::mem_b(ram, pak_phase) = 8;
                    break;
                // The last phase returns to 0 and sets the request byte. From then on the view
                // draws its record instead of the pak messages.
                case 8:
                    kravel::mem_b(ram, pak_phase) = 0;
                    kravel::mem_b(ram, pak_init_request) = 1;
                    break;
                default: break;
            }
        });
        // Returns the scripted word whole. The screen takes 0 as success and otherwise keeps the
        // low half as its status, so 0x10019 becomes 0x19.
        table.record(pak_files, [this](std::uint8_t*, kravel_context* ctx) { ctx->r2 = files_status; });
    }
    // One frame of game mode 8 with this input.
    void frame(Input in = {}) {
        // The input and the frame number are set before the call because the recorders use them
        // during it. Calls and rectangles are cleared first, so checks after frame() see that
        // frame alone; step_frames is kept across frames.
        input = in;
        frame_number++;
        fills.clear();
        table.forget_calls();
        // The pointers go back to the start of their buffers, so each frame's list begins at the
        // same address and commands() can measure its length.
        rdram.w(head_word) = list;
        rdram.w(pool_word) = pool;
        rdram.w(light_word) = lights;
        caller.call(func_8004EE50, Args().w(head_word).w(pool_word).w(light_word));
    }
    // Returns the sound effect numbers of the last frame in the order played, and checks in
    // passing that each call has 4 as its second argument.
    std::vector<std::uint32_t> effects() const {
        std::vector<std::uint32_t> out;
        for (const kravel_test::RecordedCall& c : table.calls(sfx)) {
            EXPECT_EQ(c.a[1], 4u);
            out.push_back(c.a[0]);
        }
        return out;
    }
    // Collects argument n of each recorded call, counting from 0. The default of 1 therefore picks
    // the second argument, which for the drawing functions here is the colour, image, message code
    // or page.
    std::vector<std::uint32_t> first_args(std::uint32_t at, int n = 1) const {
        std::vector<std::uint32_t> out;
        for (const kravel_test::RecordedCall& c : table.calls(at)) out.push_back(c.a[n]);
        return out;
    }
    // The first frame and the 6 frames of the fade-in, in which input is ignored.
    void open() {
        // The flag is still 0 after frame 6 and becomes 1 in frame 7: one frame for the
        // initialisation and six for the fade.
        for (int f = 1; f <= 7; f++) {
            // Alternating directions with A held down would move the cursor and leave the screen
            // if any of these frames took input.
            frame({std::int8_t(f % 2 ? -2 : 2), a});
            EXPECT_EQ(effects(), std::vector<std::uint32_t>{}) << f;
            EXPECT_EQ(rdram.b(fade_in_done), f == 7 ? 1u : 0u) << f;
        }
        ASSERT_EQ(rdram.b(cursor), 0u);
        ASSERT_EQ(rdram.b(init_request), 0u);
        // A frame at rest ends the run, so that the direction given in frame 7 is released and the
        // next direction a test gives counts as new.
        frame();
    }
    // A record view already open and faded in.
    void in_view(std::uint8_t c) {
        // Sets the state by hand instead of playing the way there. The argument must be 2 or 3,
        // because the record number is formed by subtracting 2. The pak variables and input_active
        // are left as they were, so a test sets those it depends on.
        rdram.b(init_request) = 0;
        rdram.b(fade_in_done) = 1;
        rdram.b(cursor) = c;
        rdram.b(shown) = std::uint8_t(c - 2);
        rdram.b(0x8019EDDF) = 0;
    }
    // The code under test has advanced the head word past its last command, so the distance from
    // the start of the buffer divided by 8 is the number of commands.
    std::vector<gbi::Command> commands() const { return gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8); }
    // The same commands as raw word pairs, for comparing a whole list bit by bit.
    Words2 words() const {
        Words2 w;
        for (const gbi::Command& c : commands()) w.emplace_back(c.w0, c.w1);
        return w;
    }

    Input input;
    // Counts on through the whole test and is never reset, so timing checks subtract the number
    // they started from.
    int frame_number = 0;
    // Not cleared by frame(); a test that measures a new sequence clears it first.
    std::vector<int> step_frames;
    std::vector<Fill> fills;
    // While this is nonzero, phase 1 fails with this number as its status; 0 lets it succeed.
    std::uint16_t fail_phase_1 = 0;
    std::uint32_t files_status = 0;
};

// Input only after the 6-frame fade-in (drawn with the fade colour over the screen); new up with
// A on row 0 moves to row 1 and leaves: effects 40 and 42, then the 6-frame fade-out with no pak
// step on a menu row, and the hand-over to the menu with the flags set for the next visit.
TEST_F(Mode8Records, RowZeroUpAndALeavesForTheMenu) {
    rdram.b(screen) = 0;
    // A leftover phase that the first frame must reset, which shows that the initialisation has
    // run.
    rdram.b(pak_phase) = 2;
    frame({-2, a});
    EXPECT_EQ(rdram.b(pak_phase), 0u) << "initialised";
    EXPECT_EQ(rdram.b(init_request), 0u);
    ASSERT_GE(fills.size(), 1u);
    EXPECT_EQ(fills.back(), (Fill{0x000000FF, 0, 0, 319, 239})) << "the fade-in over the boxes";
    // The flag is checked before each frame runs. It is still 0 on entering frame 7 and set once
    // that frame is over.
    for (int f = 2; f <= 7; f++) {
        EXPECT_EQ(rdram.b(fade_in_done), 0u) << f;
        frame({std::int8_t(f % 2 ? -2 : 2), a});
        EXPECT_EQ(effects(), std::vector<std::uint32_t>{}) << f;
    }
    ASSERT_EQ(rdram.b(fade_in_done), 1u);
    EXPECT_EQ(rdram.b(cursor), 0u);
    frame();
    EXPECT_EQ(effects(), std::vector<std::uint32_t>{});
    // Leftover pak state: a step on a menu row would appear in step_frames, and the values differ
    // from those the hand-over must leave, which are phase 1 with the other two at 0.
    rdram.b(pak_phase) = 2;
    rdram.b(pak_armed) = 1;
    rdram.b(pak_error) = 1;
    // Up from row 0 wraps to row 1, but A is answered for row 0, where the frame began. Had it
    // been answered for row 1, a record view would open instead of the screen being left.
    frame({-2, a});
    EXPECT_EQ(effects(), (std::vector<std::uint32_t>{40, 42}));
    EXPECT_EQ(rdram.b(cursor), 1u);
    EXPECT_EQ(rdram.b(input_active), 0u);
    // The screen number is checked before each frame, so it stays 0 through the sixth and changes
    // at that frame's end. The input given here must have no effect.
    for (int f = 1; f <= 6; f++) {
        EXPECT_EQ(rdram.b(screen), 0u) << f;
        frame({2, a});
        EXPECT_EQ(effects(), std::vector<std::uint32_t>{}) << f;
        EXPECT_EQ(table.calls(content_fade).size(), 1u);
        for (const Fill& k : fills) EXPECT_NE(k, dark_box);
    }
    EXPECT_TRUE(step_frames.empty()) << "no pak step on a menu row";
    EXPECT_EQ(rdram.b(screen), 1u);
    EXPECT_EQ(rdram.b(init_request), 1u);
    EXPECT_EQ(rdram.b(input_active), 1u);
    EXPECT_EQ(rdram.b(fade_in_done), 0u);
    EXPECT_EQ(rdram.b(pak_armed), 0u);
    EXPECT_EQ(rdram.b(pak_error), 0u);
    EXPECT_EQ(rdram.b(pak_phase), 1u) << "no pak prepared";
}

// The driver performs the initialisation itself: a mod that replaces func_80050E8C changes
// nothing on the screen, while the function keeps its own body.
KRAVEL_FUNC(records_init_replacement) {
    (void)ctx;
    // The real initialisation leaves the cursor at 0, so a 3 can only come from this replacement.
    kravel::mem_b(rdram, cursor) = 3;
}

TEST_F(Mode8Records, TheDriverInitialisesWithoutCallingTheInitialisation) {
    // The patch changes the function for the whole process, so its entry bytes are kept to put it
    // back. Only EXPECT checks stand between patching and restoring, since a failing ASSERT would
    // end the test with the replacement still in place.
    const kravel::mods::FunctionEntryBytes saved = kravel::mods::save_function_entry(reinterpret_cast<const void*>(&func_80050E8C));
    ASSERT_TRUE(kravel::mods::patch_function_entry(reinterpret_cast<void*>(&func_80050E8C),
                                                   kravel::mods::ModFunctionRef{records_init_replacement}));
    rdram.b(screen) = 0;
    rdram.b(init_request) = 1;
    // Nonzero values that the initialisation must clear. A cursor of 3 after the frame would mean
    // that the driver had gone through the patched function.
    rdram.b(cursor) = 2;
    rdram.b(pak_phase) = 5;
    rdram.h(pak_status) = 7;
    frame();
    EXPECT_EQ(rdram.b(cursor), 0u);
    EXPECT_EQ(rdram.b(pak_phase), 0u);
    EXPECT_EQ(rdram.h(pak_status), 0u);
    EXPECT_EQ(rdram.b(init_request), 0u);
    // A direct call does reach the replacement, which proves that the patch was in force during
    // the frame above.
    caller.call(func_80050E8C, Args());
    EXPECT_EQ(rdram.b(cursor), 3u) << "the entry is patched";
    ASSERT_TRUE(kravel::mods::restore_function_entry(reinterpret_cast<void*>(&func_80050E8C), saved));
    // After the restoration the function's own body runs again and takes the cursor from 2 to 0.
    rdram.b(cursor) = 2;
    caller.call(func_80050E8C, Args());
    EXPECT_EQ(rdram.b(cursor), 0u);
}

// Row 1's A opens the view row 1 returns to with phase 1 (effect 41 while a message is set);
// every step runs one frame after it is armed; phases 3 and 8 wait 30 frames with their message
// from the second; the last step loads the view and the record frame shows from then on.
TEST_F(Mode8Records, RowOneOpensTheViewAndThePakStepsRun) {
    open();
    frame({2});
    EXPECT_EQ(effects(), std::vector<std::uint32_t>{40});
    EXPECT_EQ(rdram.b(cursor), 1u);
    rdram.h(pak_status) = 7;
    // Z opens the view just as A does. The leftover status 7 changes only the sound; the view
    // opens and phase 1 is armed regardless.
    frame({0, z});
    EXPECT_EQ(effects(), std::vector<std::uint32_t>{41});
    EXPECT_EQ(rdram.b(cursor), 3u);
    EXPECT_EQ(rdram.b(shown), 1u);
    EXPECT_EQ(rdram.b(input_active), 1u);
    EXPECT_EQ(rdram.b(pak_phase), 1u);
    EXPECT_TRUE(step_frames.empty()) << "armed, not run";
    const data::Saved& r = data::saved[1];
    EXPECT_EQ(rdram.w(shown_time), r.time);
    EXPECT_EQ(rdram.b(0x8019E992), r.model);
    EXPECT_EQ(rdram.b(0x8019E993), r.variant);
    // One row per descriptor, with the stored size, the drawn size, the position and the two
    // addresses. The label is an intensity image without colours of its own, so its palette
    // address is 0.
    const struct {
        std::uint32_t at;
        std::uint16_t w, h, tw, th;
        std::int16_t x, y;
        std::uint32_t pixels, palette;
    } descriptors[] = {{label_image, 104, 10, 101, 10, 72, 129, data::label_pixels(r.entry), 0},
                       {entry_icon, 40, 25, 38, 25, 34, 127, data::entry_pixels(r.entry), data::entry_palette(r.entry)},
                       {model_icon, 40, 25, 38, 25, 133, 151, data::model_pixels(r.model), data::model_palette(r.model)}};
    for (const auto& d : descriptors) {
        EXPECT_EQ(rdram.h(d.at), d.w);
        EXPECT_EQ(rdram.h(d.at + 2), d.h);
        EXPECT_EQ(rdram.h(d.at + 4), d.tw);
        EXPECT_EQ(rdram.h(d.at + 6), d.th);
        // The position is signed, but the halfword is read back unsigned, so the expected value is
        // converted before the comparison.
        EXPECT_EQ(rdram.h(d.at + 8), std::uint16_t(d.x));
        EXPECT_EQ(rdram.h(d.at + 10), std::uint16_t(d.y));
        EXPECT_EQ(rdram.w(d.at + 12), d.pixels);
        EXPECT_EQ(rdram.w(d.at + 16), d.palette);
    }

    // Record 0 (empty) with no message: phase 1 armed on this frame, run on the next.
    frame({1});
    EXPECT_EQ(rdram.b(cursor), 3u) << "no switch while a message is set";
    rdram.h(pak_status) = 0;
    frame({-1});
    EXPECT_EQ(effects(), std::vector<std::uint32_t>{40});
    ASSERT_EQ(rdram.b(cursor), 2u);
    EXPECT_EQ(rdram.b(shown), 0u);
    EXPECT_EQ(rdram.w(shown_time), data::saved[0].time);
    // Starts the wait of phase 3 from a known point: nothing armed and the timer at 0.
    rdram.b(pak_armed) = 0;
    rdram.b(pak_timer) = 0;
    rdram.b(pak_phase) = 3;
    step_frames.clear();
    const int start = frame_number;
    std::vector<int> messages;
    for (int f = 1; f <= 63; f++) {
        frame();
        // Packs message and frame into one number: 8033 is message 8 in the 33rd frame. Offsets
        // stay below 1000, so two messages cannot be confused.
        for (std::uint32_t code : first_args(glyph)) messages.push_back(int(code) * 1000 + frame_number - start);
        // Until frame 61 the two title images are the only opaque intensity images, so the record
        // frame has not been drawn. Frame 62, in which the last step runs, is left out, and the
        // frame after it is checked below.
        if (f < 62) {
            EXPECT_EQ(first_args(intensity_opa), (std::vector<std::uint32_t>{0x8008F1C8, 0x8008F1C8})) << f;
        }
    }
    // Each wait takes 30 frames and the step runs in the next: phase 3 waits through frames 1 to
    // 30 and steps in 31, phase 8 waits through 32 to 61 and steps in 62.
    EXPECT_EQ(step_frames, (std::vector<int>{start + 31, start + 62}));
    std::vector<int> expected;
    // Within each wait the message shows from the 2nd to the 29th frame: 2 to 29 for phase 3, and
    // 33 to 60 for phase 8, whose wait begins at frame 32.
    for (int f = 2; f <= 29; f++) expected.push_back(3000 + f);
    for (int f = 33; f <= 60; f++) expected.push_back(8000 + f);
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(rdram.b(pak_init_request), 1u);
    EXPECT_EQ(first_args(intensity_xlu), std::vector<std::uint32_t>{0x8008ED60}) << "the empty-record picture";
    EXPECT_EQ(first_args(intensity_opa), (std::vector<std::uint32_t>{0x8008F1C8, 0x8008F1C8, 0x8008ED60}));
}

// A record holding data gives status 25 (drawn as a message); a second A starts phase 4, armed
// that frame; the file step (a0 0, a1 the slot kind) returning 0 starts the fade-out in its own
// frame without the dark box; a fade-out with phase 4 still set draws the box on every frame.
TEST_F(Mode8Records, HeldRecordNeedsASecondConfirmation) {
    in_view(3);
    // The first A only raises the question: status 25 is set and no phase is started.
    frame({0, a});
    EXPECT_EQ(effects(), std::vector<std::uint32_t>{42});
    EXPECT_EQ(rdram.h(pak_status), 25u);
    EXPECT_EQ(rdram.b(pak_phase), 0u);
    EXPECT_EQ(first_args(glyph_message), std::vector<std::uint32_t>{25});
    frame({0, a});
    EXPECT_EQ(rdram.h(pak_status), 0u);
    EXPECT_EQ(rdram.b(pak_phase), 4u);
    EXPECT_EQ(rdram.b(pak_armed), 1u);
    EXPECT_EQ(first_args(glyph), std::vector<std::uint32_t>{4});
    EXPECT_TRUE(table.calls(pak_files).empty());
    frame();
    // The file step runs one frame after phase 4 was armed. Its second argument is 3 for record 1
    // and, further down, 2 for record 0: the record number plus 2.
    ASSERT_EQ(table.calls(pak_files).size(), 1u);
    EXPECT_EQ(table.calls(pak_files)[0].a[0], 0u);
    EXPECT_EQ(table.calls(pak_files)[0].a[1], 3u) << "slot kind of record 1";
    EXPECT_EQ(rdram.b(pak_phase), 0u);
    EXPECT_EQ(rdram.b(input_active), 0u);
    for (const Fill& k : fills) EXPECT_NE(k, dark_box);
    EXPECT_EQ(table.calls(content_fade).size(), 1u) << "the fade-out from this frame";

    // A failing file step keeps the view with its message.
    in_view(2);
    // The successful step above has ended input, so it is switched on again before the failing
    // case.
    rdram.b(input_active) = 1;
    rdram.b(pak_phase) = 4;
    rdram.b(pak_armed) = 1;
    // A nonzero result whose low half is 0x19, so the check also shows that the upper half is
    // dropped from the status.
    files_status = 0x10019;
    frame();
    EXPECT_EQ(table.calls(pak_files)[0].a[1], 2u);
    EXPECT_EQ(rdram.h(pak_status), 0x19u);
    EXPECT_EQ(rdram.b(pak_phase), 0u);
    EXPECT_EQ(rdram.b(input_active), 1u);

    // Backed out to row 1 with phase 4 set, then left.
    rdram.w(0x8008F274) = 0;
    rdram.h(pak_status) = 0;
    rdram.b(cursor) = 1;
    rdram.b(pak_phase) = 4;
    rdram.b(input_active) = 0;
    // Seven frames here against six in the row 0 test, because there the frame with the A press
    // had already begun the fade-out.
    for (int f = 1; f <= 7; f++) {
        EXPECT_EQ(rdram.b(screen), 0u) << f;
        frame();
        ASSERT_GE(fills.size(), 1u);
        EXPECT_EQ(fills.back(), dark_box) << f;
    }
    EXPECT_EQ(rdram.b(screen), 1u);
}

// The damaged-pak dialog (status 10 with the error flag): A only, by page; the frame whose step
// opens it clears the pressed buttons, so that its A does not answer it.
TEST_F(Mode8Records, DamagedPakDialog) {
    in_view(2);
    // The step is armed by hand, so it runs in the very next frame and fails with status 10.
    rdram.b(pak_phase) = 1;
    rdram.b(pak_armed) = 1;
    fail_phase_1 = 10;
    frame({0, 0});
    EXPECT_EQ(rdram.h(pak_status), 10u);
    EXPECT_EQ(rdram.b(pak_error), 1u);
    fail_phase_1 = 0;
    rdram.b(pak_phase) = 1;   // a step armed again in the frame that opens the dialog
    rdram.b(pak_armed) = 1;
    fail_phase_1 = 10;
    frame({0, a});
    EXPECT_EQ(first_args(glyph_value), std::vector<std::uint32_t>{0});
    EXPECT_EQ(rdram.h(pak_status), 10u) << "the step frame's A is cleared";
    EXPECT_EQ(effects(), std::vector<std::uint32_t>{});
    fail_phase_1 = 0;
    struct Case {
        std::uint8_t page;
        std::uint16_t buttons;
        std::uint8_t page_after, cursor_after;
        std::uint16_t status_after;
        std::size_t read_ids;
        std::vector<std::uint32_t> effects;
    };
    // On page 0, A closes the dialog and goes to row 0, while B turns to page 1. On page 1, A
    // reads the pak's identifier and goes to row 1, while B closes to row 0. Z, which acts as A
    // elsewhere on this screen, does nothing on either page.
    const Case cases[] = {
        {0, a, 0, 0, 0, 0, {42}}, {0, z, 0, 2, 10, 0, {}}, {0, b, 1, 2, 10, 0, {42}},
        {1, a, 0, 1, 0, 1, {42}}, {1, b, 0, 0, 0, 0, {42}}, {1, z, 1, 2, 10, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.page) << " " << k.buttons);
        // Set anew for each case, because an answer may have moved the cursor to a menu row.
        in_view(2);
        rdram.h(pak_status) = 10;
        rdram.b(pak_error) = 1;
        rdram.b(pak_phase) = 0;
        rdram.b(pak_page) = k.page;
        // Set so that its clearing can be seen: closing the dialog must put it back to 0.
        rdram.b(pak_init_request) = 1;
        frame({0, k.buttons});
        // The page drawn is the one the frame began with. With B on page 0 the frame still draws
        // page 0, although the stored page is already 1.
        EXPECT_EQ(first_args(glyph_value), std::vector<std::uint32_t>{k.page});
        EXPECT_EQ(rdram.b(pak_page), k.page_after);
        EXPECT_EQ(rdram.b(cursor), k.cursor_after);
        EXPECT_EQ(rdram.h(pak_status), k.status_after);
        EXPECT_EQ(table.calls(pak_read_id).size(), k.read_ids);
        EXPECT_EQ(effects(), k.effects);
        EXPECT_EQ(rdram.b(input_active), 1u);
        if (k.status_after == 0) {
            EXPECT_EQ(rdram.b(pak_init_request), 0u);
            EXPECT_EQ(rdram.b(pak_armed), 0u);
        }
    }
}

// A record's label, icons, time and model only while the screen takes input; during the fades
// the view shows only its frame.
TEST_F(Mode8Records, RecordShownOnlyWhileActive) {
    in_view(2);
    // Marks the pak as done, so the view draws the record rather than a pak message. The switch
    // then leads to record 1, which holds data, and it is drawn in the same frame.
    rdram.b(pak_init_request) = 1;
    frame({-1});
    ASSERT_EQ(rdram.b(cursor), 3u);
    EXPECT_EQ(first_args(label_drawer), std::vector<std::uint32_t>{label_image});
    EXPECT_EQ(first_args(ci8_icon), (std::vector<std::uint32_t>{entry_icon, model_icon}));
    ASSERT_EQ(table.calls(lit_model).size(), 1u);
    EXPECT_EQ(table.calls(lit_model)[0].a[3], data::saved[1].model);
    // The model view takes one matrix of 64 bytes. The model drawer is only recorded here and
    // takes none.
    EXPECT_EQ(rdram.w(pool_word), pool + 64) << "the pool pointer stored back";
    // The two fades are tried separately: here the fade-in is unfinished while input is on, and
    // below the fade-in is done but input is off.
    rdram.b(fade_in_done) = 0;
    frame();
    EXPECT_EQ(first_args(intensity_opa).back(), 0x8008ED60u);
    for (std::uint32_t at : {label_drawer, lit_model, ci8_icon, print_string}) EXPECT_TRUE(table.calls(at).empty()) << at;
    rdram.w(0x8008F274) = 0;
    rdram.b(fade_in_done) = 1;
    rdram.b(input_active) = 0;
    frame();
    EXPECT_EQ(first_args(intensity_opa).back(), 0x8008ED60u);
    EXPECT_TRUE(table.calls(lit_model).empty());
}

// The input handler by position: row moves, leaving, the record switch only without a message,
// the answers to message 25, the back-out to row 1, and nothing while the damaged-pak dialog is open.
TEST_F(Mode8Records, InputHandlerCases) {
    struct Case {
        std::uint8_t cursor;
        std::uint16_t status;
        std::uint8_t error;
        Input in;
        // In these cases 0 comes back when a menu row is left or A or Z is pressed in a view, and
        // 1 when the screen simply goes on. The caller acts on a 0.
        std::uint32_t result;
        std::uint8_t cursor_after;
        std::uint16_t status_after;
        std::uint8_t view_return_after;
        std::vector<std::uint32_t> effects;
    };
    // Rows with both a direction and a button fix the order: the switch comes first. From view 2,
    // -1 with B moves to view 3 and then backs out of it, so the return view becomes 3. With A and
    // B together on row 0, A wins.
    const Case cases[] = {
        {0, 0, 0, {2, 0}, 1, 1, 0, data::first_view, {40}},
        {0, 0, 0, {0, b}, 0, 0, 0, data::first_view, {38}},
        {0, 0, 0, {1, a | b}, 0, 0, 0, data::first_view, {42}},
        {1, 0, 0, {-2, b}, 0, 0, 0, data::first_view, {40, 38}},
        {1, 0, 0, {0, 0x1000}, 1, 1, 0, data::first_view, {}},
        {2, 0, 0, {-1, 0}, 1, 3, 0, data::first_view, {40}},
        {3, 0, 0, {1, a}, 0, 2, 0, data::first_view, {40, 42}},
        {2, 0, 0, {2, 0}, 1, 2, 0, data::first_view, {}},
        {2, 25, 0, {1, 0}, 1, 2, 25, data::first_view, {}},
        {2, 25, 0, {0, z}, 0, 2, 25, data::first_view, {42}},
        {2, 25, 0, {0, b}, 1, 2, 0, data::first_view, {38}},
        {3, 7, 0, {0, a}, 0, 3, 7, data::first_view, {41}},
        {3, 7, 0, {0, b}, 1, 1, 0, 3, {38}},
        {2, 0, 0, {0, b}, 1, 1, 0, 2, {38}},
        {2, 0, 0, {-1, b}, 1, 1, 0, 3, {40, 38}},   // switched to record 1's view, then left it
        {3, 0, 0, {1, b}, 1, 1, 0, 2, {40, 38}},
        {2, 10, 1, {0, a}, 1, 2, 10, data::first_view, {}},
        {2, 10, 1, {0, b}, 1, 2, 10, data::first_view, {}},
        {2, 10, 0, {0, a}, 0, 2, 10, data::first_view, {41}},
        {4, 0, 0, {2, a}, 1, 4, 0, data::first_view, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.cursor) << " status " << k.status << " code " << int(k.in.code)
                                        << " buttons " << k.in.pressed);
        table.forget_calls();
        rdram.b(cursor) = k.cursor;
        // The record number must agree with the cursor, as it does when the view was opened
        // normally.
        rdram.b(shown) = k.cursor == 3 ? 1 : 0;
        rdram.h(pak_status) = k.status;
        rdram.b(pak_error) = k.error;
        rdram.b(pak_init_request) = 1;
        rdram.b(view_return) = data::first_view;
        // The handler is called without the driver around it, so the input is written directly to
        // the places the read_stick recorder would fill.
        rdram.b(0x8008F640) = std::uint8_t(k.in.code);
        rdram.b(0x8019EE00) = 0;
        rdram.h(0x8019EE02) = k.in.pressed;
        EXPECT_EQ(std::uint32_t(caller.call(func_8005065C)), k.result);
        EXPECT_EQ(rdram.b(cursor), k.cursor_after);
        EXPECT_EQ(rdram.h(pak_status), k.status_after);
        EXPECT_EQ(rdram.b(view_return), k.view_return_after);
        EXPECT_EQ(effects(), k.effects);
        // Only for cases that went from one record view to the other: the record must have been
        // loaded along with the move. From 2 to 3 that means record 1 and its saved time.
        if (k.cursor >= 2 && k.cursor <= 3 && k.cursor_after != k.cursor && k.cursor_after >= 2) {
            EXPECT_EQ(rdram.b(shown), k.cursor_after - 2u);
            EXPECT_EQ(rdram.w(shown_time), data::saved[k.cursor_after - 2u].time);
        }
        if (k.status == 7 && k.status_after == 0) {
            EXPECT_EQ(rdram.b(pak_init_request), 0u) << "a message left clears the pak";
        }
    }
}

// ---- The images ---------------------------------------------------------------------------

class Images : public Mode8Records {
protected:
    // Does the clearing that frame() does, for tests that call a single drawing function directly
    // instead of running the whole driver.
    void fresh_list() {
        table.forget_calls();
        fills.clear();
        rdram.w(head_word) = list;
        rdram.w(pool_word) = pool;
        rdram.w(light_word) = lights;
    }
};

// The two 160x13 images: the texture image, tiles, loads and rectangle of each, a pipe sync after each.
TEST_F(Images, TwoIntensityImages) {
    fresh_list();
    caller.call(func_8004F708, Args().w(head_word));
    EXPECT_EQ(first_args(intensity_opa), std::vector<std::uint32_t>{0x8008F1C8});
    const Words2 w = words();
    // Eleven commands for each image: ten to load and draw it, then the pipe sync.
    ASSERT_EQ(w.size(), 22u);
    // Coordinates are in quarter pixels: the tile's 0x27C and 0x30 are 159 and 12 times 4, the
    // last column and row. The rectangle runs from (29, 61) to (181, 74), so 152 of the 160
    // columns are drawn.
    const Words2 first = {{0xFD88004F, 0x803388E8}, {0xF5881400, 0x07080200}, {0xE6000000, 0}, {0xF4000000, 0x0713E030},
                          {0xE7000000, 0},           {0xF5801400, 0x00080200}, {0xF2000000, 0x0027C030},
                          {0xE42D4128, 0x000740F4},  {0xB4000000, 0},          {0xB3000000, 0x04000400}, {0xE7000000, 0}};
    EXPECT_EQ(Words2(w.begin(), w.begin() + 11), first);
    EXPECT_EQ(w[11], (std::pair<std::uint32_t, std::uint32_t>{0xFD88004F, 0x80339118}));
    // The rectangle is the eighth command of an image, so the second image's is at 11 + 7 = 18.
    const gbi::Command second = gbi::decode(w[18].first, w[18].second);
    EXPECT_EQ(second.opcode, gbi::G_TEXRECT);
    EXPECT_EQ(second["ulx"], 29u * 4);
    EXPECT_EQ(second["uly"], 76u * 4);
    EXPECT_EQ(second["lrx"], 181u * 4);
    EXPECT_EQ(second["lry"], 89u * 4);
}

// The tab: its highlight's loads every frame of a view, its rectangle 8 frames in 16 at the
// cursor's half; inactive, the tab only; the row boxes by cursor and blink.
TEST_F(Images, TabHighlightAndRowBoxes) {
    for (std::uint8_t c : {2, 3}) {
        rdram.b(cursor) = c;
        rdram.b(tab_blink) = 0;
        int shown_frames = 0;
        // Two full blink periods of 16 frames. The counter is read before the call because the
        // call advances it.
        for (int f = 0; f < 32; f++) {
            const std::uint8_t blink = rdram.b(tab_blink);
            fresh_list();
            caller.call(func_8004FAFC, Args().w(head_word).w(1));
            const std::vector<gbi::Command> cmds = commands();
            std::vector<std::uint32_t> images, rects;
            for (const gbi::Command& k : cmds) {
                if (k.opcode == gbi::G_SETTIMG) images.push_back(k.w1);
                if (k.opcode == gbi::G_TEXRECT) rects.push_back(k.w1);
            }
            EXPECT_EQ(images, (std::vector<std::uint32_t>{0x803384F0, c == 2 ? 0x80333D08u : 0x80333ED8u}));
            // A rectangle's second word holds the upper left corner in quarter pixels, with x
            // starting at bit 12. That makes x << 14 and y << 2 for whole pixels.
            std::vector<std::uint32_t> expected = {(54u << 14) | (93u << 2)};
            if (blink < 8) expected.push_back(((c == 2 ? 54u : 102u) << 14) | (94u << 2));
            EXPECT_EQ(rects, expected) << int(blink);
            shown_frames += blink < 8;
            EXPECT_EQ(cmds.back().w0, 0xE7000000u);
            EXPECT_EQ(rdram.b(tab_blink), blink == 15 ? 0u : blink + 1u);
        }
        EXPECT_EQ(shown_frames, 16);
    }
    // Without a view the highlight is neither loaded nor drawn, yet the blink counter still
    // advances from 3 to 4.
    rdram.b(tab_blink) = 3;
    fresh_list();
    caller.call(func_8004FAFC, Args().w(head_word).w(0));
    EXPECT_EQ(commands().size(), 11u) << "the tab and a pipe sync";
    EXPECT_EQ(rdram.b(tab_blink), 4u);

    const Fill box0{data::box_colour, 26, 58, 184, 76}, box1{data::box_colour, 26, 74, 184, 91};
    struct Case {
        std::uint8_t cursor, blink;
        std::vector<Fill> boxes;
    };
    // The box of the cursor's row disappears for blink values 8 to 15, while the other row's box
    // stays. In a record view only the first box is drawn, without blinking, and at cursor 4 there
    // is none.
    const Case cases[] = {{0, 0, {box0, box1}}, {0, 8, {box1}}, {1, 7, {box0, box1}}, {1, 15, {box0}},
                          {2, 9, {box0}},       {3, 0, {box0}}, {4, 0, {}}};
    for (const Case& k : cases) {
        rdram.b(cursor) = k.cursor;
        rdram.b(box_blink) = k.blink;
        fresh_list();
        caller.call(func_8004F9AC, Args().w(head_word));
        EXPECT_EQ(fills, k.boxes) << int(k.cursor) << " " << int(k.blink);
        // The boxes go through the recorded fill function, so the pipe sync is the only command
        // left in the list.
        EXPECT_EQ(words(), (Words2{{0xE7000000, 0}}));
        EXPECT_EQ(rdram.b(box_blink), k.blink == 15 ? 0u : k.blink + 1u);
    }
}

// The record frame, and the empty-record picture in two 25-row strips between its side panels.
TEST_F(Images, RecordFrameAndEmptyPicture) {
    fresh_list();
    caller.call(func_8004FF24, Args().w(head_word));
    EXPECT_EQ(first_args(intensity_opa), std::vector<std::uint32_t>{0x8008ED60});
    const Words2 frame_words = words();
    ASSERT_EQ(frame_words.size(), 11u);
    // The frame is 144 by 54 pixels, drawn from (31, 124) to (175, 178). The load's 0x11E is 143
    // times 2 because the 4-bit texels are loaded as 8-bit ones, two at a time.
    EXPECT_EQ(frame_words[0], (std::pair<std::uint32_t, std::uint32_t>{0xFD880047, 0x80339948}));
    EXPECT_EQ(frame_words[1].first, 0xF5881200u);
    EXPECT_EQ(frame_words[3].second, 0x0711E0D4u);
    EXPECT_EQ(frame_words[6].second, 0x0023C0D4u);
    EXPECT_EQ(frame_words[7], (std::pair<std::uint32_t, std::uint32_t>{0xE42BC2C8, 0x0007C1F0}));

    fresh_list();
    caller.call(func_8005016C, Args().w(head_word));
    EXPECT_EQ(first_args(intensity_xlu), std::vector<std::uint32_t>{0x8008ED60});
    const Words2 w = words();
    ASSERT_EQ(w.size(), 21u);
    // Strip 1 has v = 25: it loads rows 25 to 49 of the same image and draws them from y 151 to
    // 176, directly below strip 0, which ends at 151.
    for (std::uint32_t strip = 0; strip < 2; strip++) {
        const std::uint32_t v = 25 * strip;
        const Words2 expected = {{0xFD68002F, 0x80335ED8},
                                 {0xF5680C00, 0x07080200},
                                 {0xE6000000, 0},
                                 {0xF4000000 | (v << 2), 0x070BC000 | ((v + 24) << 2)},
                                 {0xE7000000, 0},
                                 {0xF5680C00, 0x00080200},
                                 {0xF2000000 | (v << 2), 0x000BC000 | ((v + 24) << 2)},
                                 {0xE4000000 | (124u << 14) | ((151 + v) << 2), (81u << 14) | ((126 + v) << 2)},
                                 {0xB4000000, v << 5},
                                 {0xB3000000, 0x04000400}};
        EXPECT_EQ(Words2(w.begin() + 10 * strip, w.begin() + 10 * strip + 10), expected) << strip;
    }
    // Texture coordinates have five fraction bits, so row 25 is 25 * 32 = 800, or 0x320. Starting
    // from 0 would lie outside the tile, whose first row is 25.
    EXPECT_EQ(w[18].second, 0x320u) << "the second strip from t = 25";
    EXPECT_EQ(w[20], (std::pair<std::uint32_t, std::uint32_t>{0xE7000000, 0}));
    EXPECT_EQ(fills, (std::vector<Fill>{{data::side_colour, 32, 126, 80, 176}, {data::side_colour, 124, 126, 174, 176}}));
}

// The icons and the time: the split parts through the data image's format, at (73, 140) in white.
TEST_F(Images, IconsAndTime) {
    sdk_test::place_print_tables(rdram);
    std::vector<std::string> texts;
    // The text is read during the call, together with the print position kept in memory. The
    // 40-character limit stops the copy if no terminator is found.
    table.fake(print_string, [&](std::uint8_t* ram, kravel_context* ctx) {
        EXPECT_EQ(kravel::mem_w(ram, 0x8008C8DC), 73u);
        EXPECT_EQ(kravel::mem_w(ram, 0x8008C8E0), 140u);
        EXPECT_EQ(std::uint32_t(ctx->r6), 0x8008C31Cu);
        std::string s;
        for (std::uint32_t at = std::uint32_t(ctx->r5); kravel::mem_b(ram, at) != 0 && s.size() < 40; at++) s += char(kravel::mem_b(ram, at));
        texts.push_back(s);
    });
    struct Case {
        std::uint32_t time, m, s, ms;
    };
    // Times are in microseconds and the milliseconds are cut off, not rounded: 59999999 stays at
    // 59.999 seconds. The largest word, 4294967295, gives 71 minutes, 34 seconds and 967
    // milliseconds, which holds only if it is treated as unsigned.
    for (const Case& k : {Case{59999999, 0, 59, 999}, Case{60000000, 1, 0, 0}, Case{0xFFFFFFFF, 71, 34, 967}}) {
        char host[40];
        std::snprintf(host, sizeof host, data::time_format, int(k.m), int(k.s), int(k.ms));
        rdram.w(shown_time) = k.time;
        // Cleared before each call, so that the 255 found afterwards must have been written by the
        // function itself.
        for (std::uint32_t at : {0x8008C8E4u, 0x8008C8E8u, 0x8008C8ECu, 0x8008C8F0u}) rdram.b(at) = 0;
        texts.clear();
        fresh_list();
        caller.call(func_800500B0, Args().w(head_word));
        EXPECT_EQ(texts, std::vector<std::string>{host}) << k.time;
        for (std::uint32_t at : {0x8008C8E4u, 0x8008C8E8u, 0x8008C8ECu, 0x8008C8F0u}) EXPECT_EQ(rdram.b(at), 255u);
        EXPECT_EQ(first_args(ci8_icon), (std::vector<std::uint32_t>{entry_icon, model_icon}));
    }
}

// The model view: its list, the camera the console computes, the model drawer's arguments, and a
// second call taking the next pool matrix.
TEST_F(Images, ModelViewCamera) {
    sdk_test::place_trig_constants(rdram);
    sdk_test::place_matrix_constants(rdram);
    std::vector<std::vector<std::uint32_t>> models;
    // The first four arguments are in registers r4 to r7. The other seven are on the stack from
    // offset 0x10, after the space the calling convention reserves for the register arguments.
    table.fake(lit_model, [&](std::uint8_t* ram, kravel_context* ctx) {
        std::vector<std::uint32_t> c;
        for (int i = 0; i < 4; i++) c.push_back(std::uint32_t((&ctx->r4)[i]));
        for (std::uint32_t i = 0; i < 7; i++) c.push_back(kravel::mem_w(ram, std::uint32_t(ctx->r29) + 0x10 + 4 * i));
        models.push_back(c);
        kravel::mem_w(ram, c[1]) += 128;   // the drawer's own matrices
    });
    rdram.b(0x8019E992) = 0xF7;   // -9 as the s8 it is
    rdram.b(0x8019E993) = 0x83;
    rdram.w(0x801FFF00) = 0x004FC39C;
    fresh_list();
    caller.call(func_80050410, Args().w(head_word).w(pool_word).w(light_word));
    const std::vector<gbi::Command> c = commands();
    ASSERT_EQ(c.size(), 8u);
    // The perspective normaliser is taken from the list here so that the whole list can be
    // compared at once; its value is checked against the reference further down.
    const std::uint32_t normaliser = c[5].w1;
    // The view narrows the scissor to (116, 50)-(317, 211) for the model and ends with (0,
    // 8)-(319, 231), whose second word equals the one stored at 0x801FFF00 above.
    EXPECT_EQ(words(), (Words2{{0xE7000000, 0}, {0xBA001402, 0}, {0xBA001301, 0x00080000}, {0x03800010, 0x8008ED50},
                               {0xED1D00C8, 0x004F434C}, {0xBC00000E, normaliser}, {0x01030040, pool}, {0xED000020, 0x004FC39C}}));
    ASSERT_EQ(models.size(), 1u);
    const std::uint32_t g = models[0][0];
    // The drawer gets the addresses of three neighbouring words: list, pool, lights. The global
    // words lie in another order, so these are working copies. The model and variant bytes arrive
    // zero-extended, as 0xF7 and 0x83.
    EXPECT_EQ(models[0], (std::vector<std::uint32_t>{g, g + 4, g + 8, 0xF7, 0x8008F208, 0x8008F214, 0, 2, 0, 0x83, 100}));
    // The view's own matrix takes 64 bytes and the drawer's take 128. The total shows that the
    // advanced copy is stored back to the global word after the drawer returns.
    EXPECT_EQ(rdram.w(pool_word), pool + 64 + 128);

    // Passes floats as their bit patterns, so the reference works with exactly the same values and
    // no rounding comes in between.
    const auto f = [](std::initializer_list<float> v) {
        Words w;
        for (float x : v) w.push_back(bits(x));
        return w;
    };
    Words perspective = {sdk_test::op::perspective};
    for (std::uint32_t w : f({55.0f, 1.33333337f, 5.0f, 500.0f, 3.0f})) perspective.push_back(w);
    Words look_at = {sdk_test::op::look_at};
    for (std::uint32_t w : f({50.0f, 45.0f, -65.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})) look_at.push_back(w);
    kravel_test::MipsReference sdk(SDK_REFERENCE_PROGRAM);
    // The constants go first because the matrix requests depend on them. Results come back in
    // request order, so index 2 is the perspective and index 3 the camera.
    const std::vector<Words> first =
        sdk.run({sdk_test::trig_constants_request(), sdk_test::matrix_constants_request(), perspective, look_at});
    Words cat = {sdk_test::op::cat};
    // The camera matrix comes first and the perspective second, the order for row vectors. Only
    // the first 16 words of a result are the matrix; word 16 of the perspective result is the
    // normaliser.
    cat.insert(cat.end(), first[3].begin(), first[3].begin() + 16);
    cat.insert(cat.end(), first[2].begin(), first[2].begin() + 16);
    const Words product = sdk.run_one(cat);
    // The product is converted to the console's fixed-point layout, so the matrix in the pool can
    // be compared word for word without a tolerance.
    Words f2l = {sdk_test::op::f2l};
    f2l.insert(f2l.end(), product.begin(), product.begin() + 16);
    const Words fixed = sdk.run_one(f2l);
    EXPECT_EQ(normaliser, first[2][16]);
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(rdram.w(pool + 4 * i), fixed[i]) << i;

    // A second call of the frame: the next free pool matrix, the same camera.
    caller.call(func_80050410, Args().w(head_word).w(pool_word).w(light_word));
    const std::uint32_t second = pool + 64 + 128;
    EXPECT_EQ(commands()[14].w1, second);
    // An equal matrix at the new address shows that the camera does not depend on anything the
    // first call left behind.
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(rdram.w(second + 4 * i), fixed[i]) << i;
}

} // namespace mode8_records_test
