// Game mode 4's choice screen in the booted game (sub-screen 1 of sub-state 4, the pads through
// the real controller read): cursor, holding, releasing, closing and the entry applied on the
// fade's completion, for one and two players; and its drawers called on their own: the column,
// headers, strips and pointers, the labels, the hand-built lines, bars and hold frames, and the
// preview's list against the SDK's matrices under qemu-mips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <tuple>
#include <vector>

#include "kravel_test/choice_data.h"
#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/mode4_data.h"
#include "mode4/choice.h"
#include "sdk_reference_program.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace choice_test {

namespace data = kravel_test::choice_data;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using kravel_test::bits;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;
using kravel_test::SoundRequest;
using kravel_test::Words;

// The fields are the button mask, then the stick's x and y, so up is a positive y; the masks are
// the N64 controller's own bits for A, B and Z.
constexpr PadInput up{0, 0, 80}, down{0, 0, -80}, a{0x8000}, b{0x4000}, z{0x2000};
// One-player and two-player play share the cursor, the held entry and the applied index, but each
// keeps its own active and held flags: the 1p names belong to one player, held_1, held_2 and
// active_2p to two. A check on the wrong set would read bytes the running mode leaves alone.
constexpr std::uint32_t cursor_1 = 0x8008EBB0, cursor_2 = 0x8008EBB4, held_entry_1 = 0x8008EBB8, applied_1 = 0x8008EBC0,
                        applied_2 = 0x8008EBC4, blink = 0x8008EBCC, held_1p = 0x8008ECC4, active_1p = 0x8008ECC0,
                        needs_init_1p = 0x8008ECB8, held_1 = 0x8008ECC8, held_2 = 0x8008ECCC, active_2p = 0x8008ECD8;
// The two records lie 12 bytes apart, so a 24-byte fill from record_1 covers both. The selector is
// 1 while the choice screen runs and goes to 0 when it hands back.
constexpr std::uint32_t record_1 = 0x8008F620, record_2 = 0x8008F62C, selector = 0x8008F240;
constexpr std::uint32_t ci4_sprite = 0x80054AB8, ci4_xlu = 0x80054290, ci4_opa = 0x80053E7C, lit_model = 0x80021B38;
// These three words hold the current list, matrix and light pointers. The drawers receive the
// address of the word, not the pointer, and move the pointer on as they write, so a test can
// measure the output from the word afterwards.
constexpr std::uint32_t head_word = 0x80200000, pool_word = 0x80200004, light_word = 0x80200008;
constexpr std::uint32_t list = 0x80300000, pool = 0x80310000, lights = 0x80318000;

// The third field is 2 in each request expected here, so comparing whole requests checks it too.
// The slot tells whose sound it is: cursor moves of player 1 use slot 4 and those of player 2 slot
// 5.
SoundRequest effect(int slot, std::uint8_t n) { return {slot, n, 2}; }
using Sounds = std::vector<SoundRequest>;

// An image drawer's call: the drawer and its descriptor's fields.
struct Drawn {
    std::uint32_t drawer;
    std::uint16_t w, h, tw, th;
    // Signed, unlike the sizes, so that a position left of or above the screen compares as a
    // negative number.
    std::int16_t x, y;
    std::uint32_t pixels, palette;
    bool operator==(const Drawn&) const = default;
};

// A texture rectangle with its two halves.
struct Rect {
    bool flip;
    std::uint32_t x0, y0, x1, y1;   // pixels
    // Both words pack the horizontal value in the upper half and the vertical one in the lower.
    // The start is in 1/32 texel, so 480 is texel 15; the step is in 1/1024, so 0x0400 is +1 texel
    // per pixel and 0xFC00 is -1.
    std::uint32_t st, steps;
    bool operator==(const Rect&) const = default;
};
// A textured rectangle takes three commands in a row, and the loop bound keeps both halves
// readable. The halves are checked as well as read, since a list with another command in between
// would give meaningless start and step words.
std::vector<Rect> rects_of(const std::vector<gbi::Command>& c) {
    std::vector<Rect> out;
    for (std::size_t i = 0; i + 2 < c.size(); i++) {
        if (c[i].opcode != gbi::G_TEXRECT && c[i].opcode != gbi::G_TEXRECTFLIP) continue;
        EXPECT_EQ(c[i + 1].opcode, gbi::G_RDPHALF_1);
        EXPECT_EQ(c[i + 2].opcode, gbi::G_RDPHALF_2);
        // Coordinates are 12-bit quarter pixels, so dividing by 4 gives whole pixels from 0 to
        // 1023. A left edge of -4 is stored as 0xFF0 = 4080 and therefore appears here as 1020.
        out.push_back({c[i].opcode == gbi::G_TEXRECTFLIP, c[i]["ulx"] / 4, c[i]["uly"] / 4, c[i]["lrx"] / 4, c[i]["lry"] / 4,
                       c[i + 1].w1, c[i + 2].w1});
    }
    return out;
}

// Tests work in one of two ways. With a FrameScript, open() boots the game and input arrives
// through the pads. With direct calls, place_data() puts the tables in memory, fresh_list() resets
// the output pointers, and the caller runs one function whose commands or recorded images are then
// examined.
class Choice : public game_test::Game {
protected:
    static FrameScript::Options options(bool two = false) {
        FrameScript::Options o;
        o.take_sound_requests = true;
        o.pad_2 = two;
        o.data = kravel_test::mode4_data::values();
        for (const kravel_test::RomDatum& d : data::values()) o.data.push_back(d);
        return o;
    }
    // Game mode 4 in sub-state 4 with the choice screen selected: its first frame.
    FrameState open(FrameScript& script, std::uint8_t players) {
        // The state is written after the boot so that the boot cannot replace it. The frame run at
        // the end counts as frame 1 of the opening fade, which is why the callers that wait for
        // the fade continue from f = 2.
        script.boot();
        rdram.b(0x80081FD4) = players;
        rdram.w(0x8008F290) = 4;
        rdram.w(selector) = 1;
        rdram.w(0x8013FF84) = 4;
        return script.frame();
    }
    // Stands in for the booted game's data when a function is called directly. Besides the tables
    // it points 0x80109C20 at a small record whose halfword at +14 is 0x30.
    void place_data() const {
        rdram.w(0x80109C20) = 0x807C0040;
        rdram.h(0x807C0040 + 14) = 0x30;
        for (const kravel_test::RomDatum& d : data::values()) {
            // The value is written with the width of its datum, because a wider store would
            // overwrite the neighbouring table entries.
            if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
            if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
            if (d.width == 4) rdram.w(d.address) = d.value;
        }
    }
    // Only the pointers go back; old commands stay in memory beyond the head. Call it before each
    // drawer whose commands are compared, or the new ones are appended to the previous output.
    void fresh_list() const {
        rdram.w(head_word) = list;
        rdram.w(pool_word) = pool;
        rdram.w(light_word) = lights;
    }
    // A command is 8 bytes, so the distance the head has moved gives the count: a head at list +
    // 0xD0 means 26 commands.
    std::vector<gbi::Command> commands() const { return gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8); }
    // The image drawers record their descriptors instead of drawing.
    void record_images(std::vector<Drawn>& out) {
        // The fakes write no commands, so a list read afterwards contains just what the caller
        // built by hand. Each lambda copies its drawer address but refers to the vector, which
        // must therefore outlive the calls.
        for (std::uint32_t drawer : {ci4_sprite, ci4_xlu, ci4_opa, 0x80053394u}) {
            table.fake(drawer, [&out, drawer](std::uint8_t* ram, kravel_context* ctx) {
                // The second argument register holds the descriptor's address. Its fields are
                // copied during the call, because a descriptor can be reused or sit on the stack
                // of the function that draws it.
                const std::uint32_t d = std::uint32_t(ctx->r5);
                out.push_back({drawer, kravel::mem_h(ram, d), kravel::mem_h(ram, d + 2), kravel::mem_h(ram, d + 4),
                               kravel::mem_h(ram, d + 6), std::int16_t(kravel::mem_h(ram, d + 8)),
                               std::int16_t(kravel::mem_h(ram, d + 10)), kravel::mem_w(ram, d + 12), kravel::mem_w(ram, d + 16)});
            });
        }
    }
    // The record must have been filled with 0xAA beforehand. An entry takes the byte at +0 and
    // four halfwords at +2 to +8; the byte at +1 and the halfword at +10 have to keep the fill,
    // which shows that the copy goes field by field and not as one block.
    void expect_entry_in(std::uint32_t record, std::uint32_t n) const {
        EXPECT_EQ(rdram.b(record), data::entry_byte(n));
        EXPECT_EQ(rdram.b(record + 1), 0xAAu) << "byte +1 is not written";
        for (std::uint32_t i = 0; i < 4; i++) EXPECT_EQ(rdram.h(record + 2 + 2 * i), data::entry_half(n, i)) << i;
        EXPECT_EQ(rdram.h(record + 10), 0xAAAAu);
    }
};

// One player: a held stick moves once, up on 0 gives the confirm item 6 and down on 6 gives 0
// (effect 40 in slot 4); A holds the entry and jumps to 6, B releases it; A, A close, and the
// fade's completion applies entry 2 and hands back to sub-screen 0. The next opening starts on
// 2; B with nothing held closes without applying. The blink counter cycles 0 to 29.
TEST_F(Choice, OnePlayerHoldsReleasesAndAppliesAnEntry) {
    FrameScript script(rdram, table, options());
    std::vector<std::uint32_t> blinks;
    // After opening, each frame of this test has to go through this lambda. The blink check at the
    // end expects an unbroken series, and a frame run directly on the script would leave a gap in
    // it.
    const auto step = [&](PadInput pad = {}) {
        const FrameState s = script.frame(pad);
        blinks.push_back(rdram.b(blink));
        return s;
    };
    open(script, 1);
    blinks.push_back(rdram.b(blink));
    rdram.fill(record_1, 12, 0xAA);
    EXPECT_EQ(rdram.b(0x8008ECBC), 0u);
    struct Step {
        PadInput pad;
        std::uint8_t cursor;
        Sounds sounds;
    };
    // The repeated up shows that a held direction gives neither a second move nor a second sound.
    // The neutral frames between the downs are what allow the next move, taking the cursor from 6
    // to 0, 1 and 2. These nine frames also outlast the opening fade.
    const Step steps[] = {{up, 6, {effect(4, 40)}}, {up, 6, {}},   {{}, 6, {}},   {down, 0, {effect(4, 40)}}, {{}, 0, {}},
                          {down, 1, {effect(4, 40)}}, {{}, 1, {}}, {down, 2, {effect(4, 40)}}, {{}, 2, {}}};
    for (const Step& k : steps) {
        EXPECT_EQ(step(k.pad).sounds, k.sounds);
        EXPECT_EQ(rdram.b(cursor_1), k.cursor);
    }
    EXPECT_EQ(rdram.b(0x8008ECBC), 1u) << "the opening fade is done";
    EXPECT_EQ(step(a).sounds, Sounds{effect(4, 42)});
    EXPECT_EQ(rdram.b(held_1p), 1u);
    EXPECT_EQ(rdram.b(held_entry_1), 2u);
    EXPECT_EQ(rdram.b(cursor_1), 6u);
    step();
    // Releasing returns the cursor from the confirm item to the entry that was held, 2, and leaves
    // the screen active; B closes only when nothing is held.
    EXPECT_EQ(step(b).sounds, Sounds{effect(4, 38)});
    EXPECT_EQ(rdram.b(held_1p), 0u);
    EXPECT_EQ(rdram.b(cursor_1), 2u);
    EXPECT_EQ(rdram.b(active_1p), 1u);
    step();
    // Z holds the entry here just as A did above. The A two frames later closes the screen, which
    // it could not do with nothing held, where it would merely hold the entry.
    step(z);
    step();
    EXPECT_EQ(step(a).sounds, Sounds{effect(4, 42)});
    EXPECT_EQ(rdram.b(active_1p), 0u);
    // The frame with the closing A is frame 1 of the fade. The record and the selector both change
    // on frame 7 and not before, so the entry is applied together with the hand-over.
    for (int f = 2; f <= 7; f++) {
        step();
        EXPECT_EQ(rdram.w(selector), f == 7 ? 0u : 1u) << f;
        EXPECT_EQ(rdram.b(record_1), f == 7 ? data::entry_byte(2) : 0xAAu) << f;
    }
    expect_entry_in(record_1, 2);
    EXPECT_EQ(rdram.b(applied_1), 2u);
    // Completion prepares the next visit: the set-up is requested again, the screen counts as
    // active and nothing is held.
    EXPECT_EQ(rdram.b(needs_init_1p), 1u);
    EXPECT_EQ(rdram.b(active_1p), 1u);
    EXPECT_EQ(rdram.b(held_1p), 0u);

    // Open again: the cursor starts on entry 2; B with nothing held closes and applies nothing.
    rdram.w(selector) = 1;
    // A value unlike the applied index, so that reading 2 after the next frame proves the set-up
    // wrote the cursor from applied_1 rather than leaving it alone.
    rdram.b(cursor_1) = 5;
    step();
    EXPECT_EQ(rdram.b(cursor_1), 2u);
    for (int f = 2; f <= 7; f++) step();
    // The record already contains entry 2, where the cursor also stands, so applying it again
    // would go unnoticed without a new fill. The applied index is set to 4 for the same reason,
    // and after the set-up so that it cannot move the cursor.
    rdram.fill(record_1, 12, 0xBB);
    rdram.b(applied_1) = 4;
    EXPECT_EQ(step(b).sounds, Sounds{effect(4, 38)});
    for (int f = 2; f <= 7; f++) step();
    EXPECT_EQ(rdram.w(selector), 0u);
    EXPECT_EQ(rdram.bytes(record_1, 12), std::vector<std::uint8_t>(12, 0xBB));
    EXPECT_EQ(rdram.b(applied_1), 4u);

    // The run records 37 frames, enough to see the counter wrap: the first reads 1, the 30th reads
    // 0 and the 31st reads 1. The series passes through the closing and the second opening, so
    // neither of them may reset the counter.
    ASSERT_GE(blinks.size(), 31u);
    for (std::size_t i = 0; i < blinks.size(); i++) EXPECT_EQ(blinks[i], (i + 1) % 30) << i;
}

// Two players: B from either pad closes both while neither holds, and the pads are read while
// closing; with player 1 holding, only player 1's record is written.
TEST_F(Choice, TwoPlayersCloseTogetherAndApplyOnlyTheHeldEntry) {
    FrameScript script(rdram, table, options(true));
    open(script, 2);
    rdram.fill(record_1, 12, 0xAA);
    rdram.fill(record_2, 12, 0xAA);
    for (int f = 2; f <= 7; f++) script.frame();
    EXPECT_EQ(script.frame({}, b).sounds, Sounds{effect(4, 38)}) << "slot 4 for either pad";
    EXPECT_EQ(rdram.b(active_2p), 0u);
    script.frame();
    // This is the third frame of the closing fade. Player 2's cursor still moves to 1, yet that
    // entry is not applied below, because applying depends on holding and not on the cursor.
    EXPECT_EQ(script.frame({}, down).sounds, Sounds{effect(5, 40)}) << "pad 2 moves while closing";
    EXPECT_EQ(rdram.b(cursor_2), 1u);
    for (int f = 4; f <= 7; f++) script.frame();
    EXPECT_EQ(rdram.w(selector), 0u);
    EXPECT_EQ(rdram.bytes(record_1, 12), std::vector<std::uint8_t>(12, 0xAA));
    EXPECT_EQ(rdram.bytes(record_2, 12), std::vector<std::uint8_t>(12, 0xAA));

    rdram.w(selector) = 1;
    script.frame();
    // The cursor was left on 1 by the move during the fade, so 0 can only come from applied_2,
    // which that close did not change.
    EXPECT_EQ(rdram.b(cursor_2), 0u) << "the set-up puts the cursor on the applied entry";
    for (int f = 2; f <= 7; f++) script.frame();
    for (int i = 0; i < 3; i++) {
        script.frame(down);
        script.frame();
    }
    // Player 1's frame is drawn (its corner texture) from the frame that holds on.
    const auto frame_texture = [](const FrameState& s) {
        // Each hold frame loads this corner texture once, and both players' frames use the same
        // image. A count of 1 therefore means that exactly one frame was drawn.
        const std::vector<gbi::Command> images = s.of(gbi::G_SETTIMG);
        return std::count_if(images.begin(), images.end(), [](const gbi::Command& c) { return c.w1 == 0x80351538; });
    };
    const FrameState held = script.frame(a);
    EXPECT_EQ(held.sounds, Sounds{effect(4, 42)});
    EXPECT_EQ(rdram.b(held_1), 1u);
    EXPECT_EQ(rdram.b(cursor_1), 6u);
    EXPECT_EQ(rdram.b(active_2p), 1u) << "the A that held is not seen again by the held player's step";
    EXPECT_EQ(frame_texture(held), 1);
    EXPECT_EQ(frame_texture(script.frame({}, b)), 1);
    EXPECT_EQ(rdram.b(active_2p), 1u) << "B from pad 2 only leaves while neither player holds";
    // Pad 1 had A up during the previous frame, so this is a new press. Player 1 holding is enough
    // to close for both; player 2 need not hold anything.
    EXPECT_EQ(script.frame(a).sounds, Sounds{effect(4, 42)});
    EXPECT_EQ(rdram.b(active_2p), 0u);
    for (int f = 2; f <= 7; f++) script.frame();
    EXPECT_EQ(rdram.w(selector), 0u);
    expect_entry_in(record_1, 3);
    EXPECT_EQ(rdram.b(applied_1), 3u);
    EXPECT_EQ(rdram.bytes(record_2, 12), std::vector<std::uint8_t>(12, 0xAA));
    EXPECT_EQ(rdram.b(applied_2), 0u);
    EXPECT_EQ(rdram.b(held_1), 0u);
}

// The applying functions that nothing calls copy the five fields and store the index.
TEST_F(Choice, ApplyFunctionsCopyTheEntry) {
    place_data();
    // One fill covers both records. Applying different entries, 4 and then 1, shows that each
    // function writes its own record and index without disturbing the other player's.
    rdram.fill(record_1, 24, 0xAA);
    caller.call(func_80032A90, Args().w(4));
    caller.call(func_80032AEC, Args().w(1));
    expect_entry_in(record_1, 4);
    expect_entry_in(record_2, 1);
    EXPECT_EQ(rdram.b(applied_1), 4u);
    EXPECT_EQ(rdram.b(applied_2), 1u);
}

// The column: its rectangle by player count, the three group boxes; the headers, strip and
// pointer by entry; cursor 6 draws three headers, no strip and no pointer; both players on one
// entry draw its strip twice.
TEST_F(Choice, EntryListHeadersStripsAndPointers) {
    place_data();
    std::vector<Drawn> drawn;
    record_images(drawn);
    for (const auto& [players, x] : {std::pair{1u, 225u}, std::pair{2u, 136u}}) {
        // Direct calls take the player count from this word, whereas open() sets the byte at
        // 0x80081FD4 before the game runs.
        rdram.w(0x8019E210) = players;
        fresh_list();
        drawn.clear();
        caller.call(func_8002F3EC, Args().w(head_word));
        const std::vector<Rect> r = rects_of(commands());
        EXPECT_EQ(r, (std::vector<Rect>{{false, x, 94, x + 48, 177, 0, 0x04000400}}));
        ASSERT_EQ(drawn.size(), 3u);
        for (std::size_t i = 0; i < 3; i++) {
            EXPECT_EQ(drawn[i], (Drawn{ci4_sprite, 48, 16, 47, 16, std::int16_t(x), std::int16_t(103 + 26 * i), 0x803512B8, 0x80351440}));
        }
    }
    // Entries come in pairs, one pair to a group: the groups start 26 pixels apart and the second
    // strip is 8 below the first. The pointer sits one pixel above its strip except on entry 2,
    // where both are at 129, so its positions are listed and not computed.
    const std::int16_t strip_y[6] = {103, 111, 129, 137, 155, 163}, pointer_y[6] = {102, 110, 129, 136, 154, 162};
    const std::uint32_t normal[3] = {0x80351D10, 0x80351E70, 0x80351FD0}, lit[3] = {0x80351DC0, 0x80351F20, 0x80352080};
    for (std::uint8_t c = 0; c <= 6; c++) {
        SCOPED_TRACE(int(c));
        rdram.b(cursor_1) = c;
        drawn.clear();
        fresh_list();
        caller.call(func_800302E8, Args().w(head_word));
        caller.call(func_80030D44, Args().w(head_word));
        ASSERT_EQ(drawn.size(), c == 6 ? 3u : 5u);
        for (std::uint32_t g = 0; g < 3; g++) {
            // Halving the cursor gives the group to light: 2 and 3 light group 1. The confirm item
            // gives 3, which matches no group, so the three headers keep their normal image.
            EXPECT_EQ(drawn[g].pixels, c / 2u == g ? lit[g] : normal[g]);
            EXPECT_EQ(drawn[g].y, std::int16_t(96 + 26 * g));
            EXPECT_EQ(drawn[g].x, 225);
        }
        if (c == 6) continue;
        const std::uint32_t pixels = c % 2 == 0 ? 0x80351738 : 0x80351458, palette = c % 2 == 0 ? 0x80351800 : 0x80351520;
        EXPECT_EQ(drawn[3], (Drawn{ci4_sprite, 48, 8, 47, 8, 225, strip_y[c], pixels, palette}));
        EXPECT_EQ(drawn[4], (Drawn{ci4_xlu, 16, 9, 16, 9, 214, pointer_y[c], 0x80351158, 0x803511A8}));
    }

    // Two players, both on entry 3, then player 1 on 6 and player 2 on 0.
    rdram.b(cursor_1) = 3;
    rdram.b(cursor_2) = 3;
    drawn.clear();
    caller.call(func_800306E0, Args().w(head_word));
    caller.call(func_80030F70, Args().w(head_word));
    // Three headers come first, then a strip for each player, then a pointer for each. Player 1's
    // pointer is 11 pixels left of the column at 136, and player 2's is at 186, just past its
    // right edge at 184.
    ASSERT_EQ(drawn.size(), 7u);
    EXPECT_EQ(drawn[1].pixels, lit[1]);
    EXPECT_EQ(drawn[0].pixels, normal[0]);
    EXPECT_EQ(drawn[3], drawn[4]);
    EXPECT_EQ(drawn[3], (Drawn{ci4_sprite, 48, 8, 47, 8, 136, 137, 0x80351458, 0x80351520}));
    EXPECT_EQ(drawn[5], (Drawn{ci4_xlu, 16, 9, 16, 9, 125, 136, 0x80351158, 0x803511A8}));
    EXPECT_EQ(drawn[6], (Drawn{ci4_xlu, 16, 9, 16, 9, 186, 136, 0x803511C0, 0x80351210}));
    rdram.b(cursor_1) = 6;
    rdram.b(cursor_2) = 0;
    drawn.clear();
    caller.call(func_800306E0, Args().w(head_word));
    caller.call(func_80030F70, Args().w(head_word));
    ASSERT_EQ(drawn.size(), 5u);
    // With player 1 on the confirm item, the light on group 0 comes from player 2's cursor alone,
    // and one strip and one pointer remain.
    EXPECT_EQ(drawn[0].pixels, lit[0]);
    EXPECT_EQ(drawn[3], (Drawn{ci4_sprite, 48, 8, 47, 8, 136, 103, 0x80351738, 0x80351800}));
    EXPECT_EQ(drawn[4].x, 186);
}

// A cursor beyond the guarded tables ends the process with the function's name (printed on
// standard output, sent to the death test's standard error here).
TEST_F(Choice, CursorBeyondTheTableReachesTheSwitchError) {
    const auto dies = [&](kravel_func f) {
        // A death test matches its pattern against standard error only, so the child sends its
        // standard output there first. The redirection happens in the child process and does not
        // affect the test runner.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        caller.call(f, Args().w(head_word));
    };
    rdram.b(cursor_1) = 7;
    fresh_list();
    EXPECT_EXIT(dies(func_800302E8), testing::ExitedWithCode(1), "Switch-case out of bounds in func_800302E8 at 0x800302E8");
    EXPECT_EXIT(dies(func_80030D44), testing::ExitedWithCode(1), "Switch-case out of bounds in func_80030D44");
    // Player 1 goes back to a valid entry so that player 2's cursor is the only one that can
    // trigger the error.
    rdram.b(cursor_1) = 0;
    rdram.b(cursor_2) = 9;
    EXPECT_EXIT(dies(func_800306E0), testing::ExitedWithCode(1), "Switch-case out of bounds in func_800306E0");
}

// The labels of an entry from the data's tables; two players: the default set for a player on
// the confirm item with nothing held, the held entry's for a held player on 6.
TEST_F(Choice, LabelsFollowTheEntryOrTheDefaults) {
    place_data();
    std::vector<Drawn> drawn;
    record_images(drawn);
    caller.call(func_800313A0, Args().w(head_word).w(4));
    const std::uint32_t one[3] = {0x8034FFC8, 0x803503B8, 0x803504D8};
    ASSERT_EQ(drawn.size(), 3u);
    for (std::uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(drawn[i].drawer, ci4_sprite);
        EXPECT_EQ(drawn[i].tw, 57u);
        EXPECT_EQ(drawn[i].x, data::label_x(0, 4, i));
        EXPECT_EQ(drawn[i].y, data::label_y(0, 4, i));
        EXPECT_EQ(drawn[i].pixels, one[i]);
    }
    rdram.b(cursor_1) = 6;
    rdram.b(cursor_2) = 6;
    // Player 2's held entry, in the word after player 1's. Both cursors are on 6, so the label
    // positions for entry 5 can only come from here.
    rdram.b(0x8008EBBC) = 5;
    drawn.clear();
    // The last two arguments say whether player 1 and player 2 hold. Player 1 does not and gets
    // the default labels, drawn first; player 2 does and gets the labels of entry 5.
    caller.call(func_8003150C, Args().w(head_word).w(0).w(1));
    ASSERT_EQ(drawn.size(), 6u);
    const std::int16_t defaults[3][2] = {{94, 111}, {76, 85}, {91, 159}};
    for (std::uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(drawn[i], (Drawn{ci4_opa, 32, 9, 32, 9, defaults[i][0], defaults[i][1], 0x80352640, 0x803526D8})) << i;
        EXPECT_EQ(drawn[3 + i].h, 10u);
        EXPECT_EQ(drawn[3 + i].x, data::label_x(2, 5, i));
        EXPECT_EQ(drawn[3 + i].y, data::label_y(2, 5, i));
    }
}

// The hold frames' corners (the last one flipped), player 2's 150 pixels right; the table bars
// (n = 0 an empty rectangle); the lines' four loads with their tilings.
TEST_F(Choice, LinesBarsAndHoldFrames) {
    place_data();
    table.record(0x80055674);
    table.record(0x8004A3B4);
    for (const auto& [f, dx] : {std::pair{&func_80032418, 0u}, std::pair{&func_80032754, 150u}}) {
        fresh_list();
        caller.call(f, Args().w(head_word));
        const std::vector<gbi::Command> c = commands();
        ASSERT_EQ(c.size(), 26u);
        EXPECT_EQ(c[0].w0, 0xBA000E02u);
        EXPECT_EQ(c[1].w1, 0x803515C0u);
        EXPECT_EQ(c[7].w1, 0x80351538u);
        EXPECT_EQ(c[12].w1, 0x00080200u);
        // One 16 by 16 corner image serves all four corners. A mirrored axis starts at texel 15
        // (480) and steps by -1, so the lower left reverses the rows and the upper right the
        // columns; the last corner reverses both and uses the flipped rectangle.
        const std::vector<Rect> expected = {{false, 45 + dx, 72, 61 + dx, 88, 0, 0x04000400},
                                            {false, 45 + dx, 128, 61 + dx, 144, 480, 0x0400FC00},
                                            {false, 109 + dx, 72, 125 + dx, 88, 480u << 16, 0xFC000400},
                                            {true, 109 + dx, 128, 125 + dx, 144, 480u << 16 | 480, 0xFC00FC00}};
        EXPECT_EQ(rects_of(c), expected);
    }

    fresh_list();
    caller.call(func_80031B40, Args().w(head_word));
    const std::vector<gbi::Command> bars = commands();
    // A bar is 16 pixels wide and 8n tall, so these four have n = 2, 0, 3 and 1. The empty one is
    // still emitted, with equal top and bottom.
    EXPECT_EQ(rects_of(bars), (std::vector<Rect>{{false, 30, 100, 46, 116, 0, 0x04000400},
                                                 {false, 50, 110, 66, 110, 0, 0x04000400},
                                                 {false, 70, 90, 86, 114, 0, 0x04000400},
                                                 {false, 250, 120, 266, 128, 0, 0x04000400}}));
    EXPECT_EQ(bars.back().opcode, gbi::G_RDPPIPESYNC);
    EXPECT_EQ(table.count(0x8004A3B4), 1u);

    fresh_list();
    caller.call(func_8002F994, Args().w(head_word));
    const std::vector<gbi::Command> lines = commands();
    struct Tiling {
        std::uint32_t texels, cms, masks, cmt, maskt, line;
    };
    std::vector<Tiling> tilings;
    std::uint32_t texels = 0;
    for (const gbi::Command& c : lines) {
        // The palette is loaded through the same command with another texel size, so the size test
        // keeps only the image addresses. Each setting of tile 0, the one drawn with, is then
        // paired with the latest image.
        if (c.opcode == gbi::G_SETTIMG && c["size"] == gbi::G_IM_SIZ_8b) texels = c.w1;
        if (c.opcode == gbi::G_SETTILE && c["tile"] == 0) tilings.push_back({texels, c["cms"], c["masks"], c["cmt"], c["maskt"], c["line"]});
    }
    ASSERT_EQ(tilings.size(), 4u);
    const Tiling expected[4] = {{0x80351090, 0, 4, 2, 0, 1}, {0x803510B8, 2, 0, 0, 4, 1}, {0x80351BD8, 0, 4, 2, 0, 1},
                                {0x80351C08, 2, 0, 2, 0, 1}};
    for (std::size_t i = 0; i < 4; i++) {
        EXPECT_EQ(tilings[i].texels, expected[i].texels) << i;
        EXPECT_EQ(tilings[i].cms, expected[i].cms) << i;
        EXPECT_EQ(tilings[i].masks, expected[i].masks) << i;
        EXPECT_EQ(tilings[i].cmt, expected[i].cmt) << i;
        EXPECT_EQ(tilings[i].maskt, expected[i].maskt) << i;
    }
    const auto line = [](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
        return Rect{false, x0, y0, x1, y1, 0, 0x04000400};
    };
    // Five horizontal lines one pixel high come first, then three vertical ones one pixel wide,
    // then a horizontal one two pixels high and two vertical ones two pixels wide. The comparison
    // is ordered, so rearranging the drawing changes the result.
    EXPECT_EQ(rects_of(lines), (std::vector<Rect>{line(63, 64, 111, 65), line(110, 81, 179, 82), line(63, 85, 172, 86),
                                                  line(41, 107, 151, 108), line(63, 159, 155, 160), line(110, 64, 111, 82),
                                                  line(171, 85, 172, 94), line(178, 81, 179, 100), line(24, 150, 112, 152),
                                                  line(24, 121, 26, 150), line(111, 121, 113, 150)}));
}

// The preview: its list words, the projection equal to the SDK's matrices on the console, the
// model drawer's arguments; the sway runs to -15.0 or 15.0 and stays, the marker rises 15 and
// falls 15 over the 60-frame counter.
TEST_F(Choice, PreviewProjectionModelAndSway) {
    place_data();
    // The sine and matrix code reads its constants from memory, and no boot has put them there, so
    // they must be in place before the preview is called.
    sdk_test::place_trig_constants(rdram);
    sdk_test::place_matrix_constants(rdram);
    std::vector<Drawn> drawn;
    record_images(drawn);
    struct Model {
        std::uint32_t a3 = 0, position = 0, angles = 0, second = 0, w28 = 0, w32 = 0, w36 = 0, alpha = 0;
        float pos[3] = {}, rot[3] = {};
    };
    std::vector<Model> models;
    table.fake(lit_model, [&models](std::uint8_t* ram, kravel_context* ctx) {
        const std::uint32_t sp = std::uint32_t(ctx->r29);
        Model m{std::uint32_t(ctx->r7)};
        std::uint32_t* w[7] = {&m.position, &m.angles, &m.second, &m.w28, &m.w32, &m.w36, &m.alpha};
        // In the MIPS calling convention the first four arguments are in registers with 16 bytes
        // reserved for them, so the fifth starts at sp + 0x10. The seven words here are arguments
        // five to eleven.
        for (std::uint32_t i = 0; i < 7; i++) *w[i] = kravel::mem_w(ram, sp + 0x10 + 4 * i);
        for (std::uint32_t i = 0; i < 3; i++) {
            // Position and angles are passed by address. The floats are read during the call
            // because the position is a local copy on the caller's stack, which is gone once the
            // preview returns.
            m.pos[i] = std::bit_cast<float>(kravel::mem_w(ram, m.position + 4 * i));
            m.rot[i] = std::bit_cast<float>(kravel::mem_w(ram, m.angles + 4 * i));
        }
        models.push_back(m);
    });
    rdram.b(cursor_1) = 2;
    rdram.b(0x8008EBC8) = 0;
    fresh_list();
    caller.call(func_80031E34, Args().w(head_word).w(pool_word).w(light_word));
    const std::vector<gbi::Command> c = commands();
    ASSERT_EQ(c.size(), 8u);
    const std::uint32_t normaliser = c[5].w1;
    const std::uint32_t words[8][2] = {{0xE7000000, 0},          {0xBA001402, 0},         {0xBA001301, 0x00080000},
                                       {0x03800010, 0x8008ECA8}, {0xED04C1E0, 0x001A827C}, {0xBC00000E, normaliser},
                                       {0x01030040, pool},       {0xED000020, 0x004FC39C}};
    for (std::size_t i = 0; i < 8; i++) {
        EXPECT_EQ(c[i].w0, words[i][0]) << i;
        EXPECT_EQ(c[i].w1, words[i][1]) << i;
    }
    EXPECT_EQ(c[4]["ulx"], 19u * 4);
    EXPECT_EQ(c[4]["uly"], 120u * 4);
    EXPECT_EQ(c[4]["lrx"], 106u * 4);
    EXPECT_EQ(c[4]["lry"], 159u * 4);
    // One fixed-point matrix of 64 bytes was taken from the pool. The light pointer stays where it
    // was because the model drawer is replaced by the fake.
    EXPECT_EQ(rdram.w(pool_word), pool + 64);
    EXPECT_EQ(rdram.w(light_word), lights);
    ASSERT_EQ(drawn.size(), 1u);
    // The marker is drawn at its old height and moved afterwards: this first call draws it at
    // marker_start, and the stored value is one more when the call returns.
    EXPECT_EQ(drawn[0], (Drawn{ci4_xlu, 16, 12, 16, 12, 155, data::marker_start, 0x80351228, 0x80351290}));

    const auto f = [](std::initializer_list<float> v) {
        Words w;
        for (float x : v) w.push_back(bits(x));
        return w;
    };
    // The request carries the operation, a 55 degree field of view, an aspect of about 5/3 given
    // as raw bits, near 5, far 500 and scale 3. The reply is the 16 matrix words followed by the
    // perspective normaliser, checked below as word 16.
    Words perspective = {sdk_test::op::perspective};
    for (std::uint32_t w : f({55.0f})) perspective.push_back(w);
    perspective.push_back(0x3FD55555);
    for (std::uint32_t w : f({5.0f, 500.0f, 3.0f})) perspective.push_back(w);
    Words look_at = {sdk_test::op::look_at};
    for (std::uint32_t w : f({0.0f, 0.0f, -30.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})) look_at.push_back(w);
    const std::vector<Words> first = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM)
                                         .run({sdk_test::trig_constants_request(), sdk_test::matrix_constants_request(),
                                               perspective, look_at});
    Words cat = {sdk_test::op::cat};
    // The view matrix goes first and the projection second. Matrix products depend on their order,
    // and the preview has to match this one bit for bit after the conversion to fixed point.
    cat.insert(cat.end(), first[3].begin(), first[3].begin() + 16);
    cat.insert(cat.end(), first[2].begin(), first[2].begin() + 16);
    const Words product = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM).run_one(cat);
    Words f2l = {sdk_test::op::f2l};
    f2l.insert(f2l.end(), product.begin(), product.begin() + 16);
    const Words fixed = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM).run_one(f2l);
    EXPECT_EQ(normaliser, first[2][16]);
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(rdram.w(pool + 4 * i), fixed[i]) << i;

    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].a3, 2u);
    EXPECT_EQ(models[0].angles, 0x8008ECE0u);
    EXPECT_EQ(models[0].second, 0x8008ECECu);
    EXPECT_EQ(models[0].w28 | models[0].w32 | models[0].w36, 0u);
    EXPECT_EQ(models[0].alpha, 150u);
    for (std::uint32_t i = 0; i < 3; i++) EXPECT_EQ(models[0].pos[i], data::model_position[i]);
    EXPECT_NE(models[0].position, 0x80097440u) << "a local copy";

    // The sway over two counter cycles for an even and an odd entry, and the confirm item.
    for (const std::uint8_t entry : {std::uint8_t(4), std::uint8_t(1), std::uint8_t(6)}) {
        SCOPED_TRACE(int(entry));
        rdram.b(cursor_1) = entry;
        rdram.b(0x8008EBC8) = 0;
        rdram.set_f(0x8008ECE0, 0.0f);
        rdram.b(0x8008ECDC) = data::marker_start;
        float angle = 0.0f;
        for (int k = 0; k < 120; k++) {
            const int c = k % 60;
            drawn.clear();
            models.clear();
            fresh_list();
            caller.call(func_80031E34, Args().w(head_word).w(pool_word).w(light_word));
            if (entry != 6) {
                // Even entries fall in the first half of the counter and odd ones rise. For entry
                // 4 the angle reaches -15 after 15 frames, waits there until frame 30 and climbs
                // to 15 by frame 60, so the run ends on 15; entry 1 mirrors this and ends on -15.
                const bool falling = (entry % 2 == 0) == (c < 30);
                angle = falling ? std::max(angle - 1.0f, -15.0f) : std::min(angle + 1.0f, 15.0f);
            }
            ASSERT_EQ(rdram.f(0x8008ECE0), angle) << k;
            // The marker moves one pixel every second frame: counter 0 and 1 give 1, 29 gives 15,
            // 30 gives 14 and 59 gives 0, so each cycle ends where it began.
            const int marker = data::marker_start + (c < 30 ? c / 2 + 1 : 15 - (c - 30) / 2 - 1);
            ASSERT_EQ(rdram.b(0x8008ECDC), std::uint32_t(marker)) << k;
            ASSERT_EQ(rdram.b(0x8008EBC8), std::uint32_t((c + 1) % 60)) << k;
            if (entry == 6) {
                // On the confirm item the stored marker and the counter keep running, but the
                // image is drawn at a fixed height and the model takes a fixed rotation in place
                // of the sway.
                ASSERT_EQ(drawn[0].y, 107);
                for (std::uint32_t i = 0; i < 3; i++) ASSERT_EQ(models[0].rot[i], data::confirm_rotation[i]);
            }
        }
        if (entry == 4) {
            EXPECT_EQ(angle, 15.0f);
        }
        if (entry == 1) {
            EXPECT_EQ(angle, -15.0f);
        }
    }
}

// The four-column tiles: (x, y)-(x + 16, y + 8n) in quarter pixels masked with 0xFFC, so that
// negative and large values wrap; n = 3 24 pixels tall, n = 0 of no height; then a pipe sync.
TEST_F(Choice, FourColumnTilesAreMaskedRectangles) {
    place_data();
    table.record(0x8004A3B4);
    fresh_list();
    caller.call(func_8003D300, Args().w(head_word));
    const std::vector<gbi::Command> c = commands();
    EXPECT_EQ(table.count(0x8004A3B4), 1u);
    // The mask keeps ten bits of whole pixels, so positions wrap at 1024. The first tile starts at
    // x = -4, which becomes 1020, while its right edge is 12; the left edge is then the larger
    // number, and that is the expected result.
    const std::vector<Rect> expected = {{false, 1020, 60, 12, 84, 0, 0x04000400},
                                        {false, 290, 6, 306, 22, 0, 0x04000400},
                                        {false, 30, 100, 46, 116, 0, 0x04000400},
                                        {false, 50, 110, 66, 110, 0, 0x04000400}};
    EXPECT_EQ(rects_of(c), expected);
    // Four rectangles of three commands and the final sync make 13, so the list holds no set-up
    // commands of this function's own.
    ASSERT_EQ(c.size(), 13u);
    EXPECT_EQ(c.back().opcode, gbi::G_RDPPIPESYNC);
}

// The layout set-up by player count, and the confirm item: dimmed while no cursor is on it,
// blinking (dimmed in the second half of the counter) while one is.
TEST_F(Choice, LayoutAndTheConfirmItemBlink) {
    place_data();
    // The fill covers ten 20-byte descriptors, so one that the chosen layout does not set can be
    // recognised by its 0xCD bytes.
    rdram.fill(0x8019E218, 200, 0xCD);
    rdram.w(0x8019E210) = 1;
    rdram.b(applied_1) = 3;
    rdram.b(applied_2) = 5;
    caller.call(func_8002E6A8);
    EXPECT_EQ(rdram.b(cursor_1), 3u);
    EXPECT_EQ(rdram.b(cursor_2), 5u);
    EXPECT_EQ(rdram.h(0x8019E218 + 20 * 1 + 8), 112u);
    EXPECT_EQ(rdram.w(0x8019E218 + 20 * 2 + 12), 0xCDCDCDCDu) << "descriptor 2 is the two-player layout's";
    EXPECT_EQ(rdram.w(0x8019E218 + 20 * 9 + 12), 0x8034CB58u);
    EXPECT_EQ(rdram.bytes(0x8019EDE4, 4), (std::vector<std::uint8_t>{0, 0, 0, 140}));

    std::vector<std::uint32_t> fills;
    table.fake(0x80055A04, [&fills](std::uint8_t*, kravel_context* ctx) { fills.push_back(std::uint32_t(ctx->r6)); });
    std::vector<Drawn> drawn;
    record_images(drawn);
    // Each case is the player count and the two cursors. The four cover one player off and on the
    // item, then two players with neither on it and with only player 2 on it.
    for (const auto& [players, c1, c2] : {std::tuple{1u, 2, 0}, std::tuple{1u, 6, 0}, std::tuple{2u, 1, 4}, std::tuple{2u, 1, 6}}) {
        rdram.w(0x8019E210) = players;
        rdram.b(cursor_1) = std::uint8_t(c1);
        rdram.b(cursor_2) = std::uint8_t(c2);
        const bool on_item = c1 == 6 || (players == 2 && c2 == 6);
        // The last counter value of the first half and the first of the second, where the blink
        // changes over.
        for (std::uint8_t k : {std::uint8_t(14), std::uint8_t(15)}) {
            SCOPED_TRACE(testing::Message() << players << " " << c1 << " " << c2 << " " << int(k));
            rdram.b(blink) = k;
            fills.clear();
            drawn.clear();
            fresh_list();
            caller.call(func_8002F7D8, Args().w(head_word));
            // The dimming fill appears whenever no cursor is on the item. With a cursor on it,
            // counter 14 gives no fill and 15 gives one.
            EXPECT_EQ(fills.size(), !on_item || k >= 15 ? 1u : 0u);
            EXPECT_EQ(drawn.size(), players == 1 ? 8u : 9u);
            // The one-player bars or the two-player columns.
            const std::vector<Rect> r = rects_of(commands());
            EXPECT_EQ(r.size(), 4u);
            if (r.size() == 4) {
                // Both layouts give four rectangles, so the count cannot tell them apart. The
                // fourth one-player bar starts at 250, and the first two-player tile starts at the
                // wrapped 1020.
                EXPECT_EQ(players == 1 ? r[3].x0 : r[0].x0, players == 1 ? 250u : 1020u);
            }
            drawn.clear();
            caller.call(func_80031AE8, Args().w(head_word));
            // This image depends on the counter alone: it is drawn at 14 and not at 15, whatever
            // the players and cursors are.
            EXPECT_EQ(drawn.size(), k < 15 ? 1u : 0u);
        }
    }
}

} // namespace choice_test
