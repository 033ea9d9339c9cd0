// Game mode 7, the Controller Pak manager: on the runtime's no-pak shims it leaves at once; on
// the kit's fake pak the note list moves its cursor, repeats a held stick, asks before a delete,
// shows a failed delete and fades out; a pak error shows its message; the drawing kit's
// commands read back as the settings and glyph rectangles they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kravel_test/fake_pak.h"
#include "kravel_test/gbi.h"
#include "scene/scene.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace pak_screen_test {

namespace addr = kravel::system::addr;
namespace pak = kravel::system::addr::pak;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using kravel_test::FakePak;
using Bytes = std::vector<std::uint8_t>;

// Addresses of game routines. PakScreenOnFakePak puts recorders on these, so the tests can count
// the calls and read their arguments.
constexpr std::uint32_t create_queue = 0x80065E30, set_event = 0x8006AE00, recv = 0x80066090, send = 0x800686D0;
constexpr std::uint32_t cont_start_read = 0x8006B220, code_message = 0x800564B0, wait_image = 0x80055DE8;
// head is a cell holding the display list's write pointer, and list_start is where the list
// begins. A frame that draws moves the pointer on, so the two differ by the bytes written.
constexpr std::uint32_t head = 0x80300000, list_start = 0x80400000;
constexpr std::uint32_t record = addr::pak_record;
constexpr std::uint32_t player = addr::player_input;   // player record 0: stick x, y, held, pressed
// Channel records are 24 bytes apart, so channel 4 lies 96 bytes past the base. effect() reads a
// sound number at +4 and a status word at +8.
constexpr std::uint32_t effect_channel_4 = 0x80109C28 + 24 * 4;
constexpr std::uint32_t font = 0x8008FB08;

constexpr std::uint32_t mode_phase = 0x80092D0C, mode_timer = 0x80092D10, check_ready = 0x8019FBE4;
constexpr std::uint32_t state = 0x80092D34, box_size = 0x80092D32, delete_request = 0x80092D24;
constexpr std::uint32_t list_top = 0x8019FBF0, stick_held = 0x8019FBF4, cursor_row = 0x8019FBFC,
                        prompt_open = 0x8019FC04, prompt_choice = 0x8019FC08, delete_error = 0x8019FC0C;
constexpr std::uint32_t fade_alpha = 0x8019EDDC + 3;

// Base fixture: it writes into RDRAM the tables the pak screen reads (effect instrument, palettes,
// strings, powers of ten) but installs no pak, so the screen runs against the runtime's own shims.
class PakScreen : public game_test::Game {
protected:
    PakScreen() {
        rdram.w(0x80109C20) = 0x80310000;   // the effect instrument: 100 sounds
        rdram.h(0x80310000 + 0x0E) = 100;
        // A table of three pointers to palettes 32 bytes apart, room for 16 colours of 16 bits.
        // The drawing test expects string 0 to use the first one.
        const std::uint32_t palettes[3] = {0x80092C10, 0x80092C30, 0x80092C50};
        for (std::uint32_t i = 0; i < 3; i++) rdram.w(0x80092D18 + 4 * i) = palettes[i];
        for (std::uint32_t i = 0; i < 7; i++) {   // string i: glyphs 0x1A + i, 0x1B + i
            const std::uint32_t text = 0x80310100 + 8 * i;
            rdram.w(0x80092CE8 + 4 * i) = text;
            // 255 ends a string. String 0 is therefore the two glyphs 0x1A and 0x1B, which the
            // drawing test looks for at (32, 32).
            rdram.put(text, {std::uint8_t(0x1A + i), std::uint8_t(0x1B + i), 255});
        }
        std::uint32_t d = 1000000000;
        // Powers of ten from 1000000000 down to 1. The division runs after the write, so the tenth
        // entry is still 1.
        for (std::uint32_t i = 0; i < 10; i++, d /= 10) rdram.w(0x80092D64 + 4 * i) = d;
        rdram.w(head) = list_start;
    }

    // Runs one frame of the whole mode, including the pak check and the leave. list_frame() enters
    // the note list directly, so it needs a list that open_list() has already set up.
    std::int32_t mode_frame() { return caller.call(func_80060C20, Args().w(head).w(record).w(0)); }
    std::int32_t list_frame() { return caller.call(func_80060FAC, Args().w(head).w(record).w(0)); }
    std::int32_t s32(std::uint32_t a) const { return std::int32_t(rdram.w(a)); }
    void stick(std::int8_t x, std::int8_t y) {
        // The stick bytes are signed and stored as two's complement: -80 is written as 0xB0.
        rdram.b(player) = std::uint8_t(x);
        rdram.b(player + 1) = std::uint8_t(y);
    }
    // The pressed word stays set until it is written again. Tests call press(0) after the frame
    // that is to see the button, or the next frame would take it as a new press.
    void press(std::uint16_t buttons) { rdram.h(player + 4) = buttons; }
    // The last effect started on channel 4, then forgotten.
    std::uint32_t effect() {
        // Status 2 counts as a started sound; otherwise the answer is 0. Clearing the status
        // afterwards means the next call reports only a sound started since this one.
        const std::uint32_t s = rdram.w(effect_channel_4 + 8) == 2 ? rdram.b(effect_channel_4 + 4) : 0;
        rdram.w(effect_channel_4 + 8) = 0;
        return s;
    }
};

TEST_F(PakScreen, OnTheRuntimesShimsModeSevenLeavesOnItsFirstFrame) {
    on_game_thread([&](std::uint8_t*, kravel_context*) {
        rdram.w(addr::requested_game_mode) = 7;
        mode_frame();
    });
    EXPECT_EQ(rdram.w(addr::requested_game_mode), 0u);
    EXPECT_EQ(rdram.h(record + pak::status), 1u);
    EXPECT_EQ(rdram.b(mode_phase), 0u);
    EXPECT_EQ(rdram.h(check_ready), 0u);
    EXPECT_EQ(rdram.w(head), list_start);   // nothing drawn
}

// Fixture with a pak of three notes. The queue, event and controller calls are recorded instead of
// run, while the two drawing routines are recorded and still run.
class PakScreenOnFakePak : public PakScreen {
protected:
    PakScreenOnFakePak() {
        fake.install(table);
        // This hook is set through a free function, not through the call table, so the destructor
        // has to put it back to null for tests that run without a fake pak.
        kravel::system::set_pak_num_files_routine(FakePak::num_files);
        for (std::uint32_t a : {create_queue, set_event, send, cont_start_read}) table.record(a);
        // Returns -1 and writes no message. The value is sign-extended because the register is 64
        // bits wide.
        table.record(recv, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = kravel::sext32(0xFFFFFFFF); });
        // The real routine is passed as the handler, so its calls are counted and the message is
        // drawn too.
        table.record(code_message, func_800564B0);
        table.record(wait_image, func_80055DE8);
        // Note i differs in company, game code, first glyph and size: 4, 6 and 8 blocks of 256
        // bytes. Note 1 thus has company 0x0101, code 0x47414D31 and 1536 bytes, the values the
        // delete test expects.
        for (std::uint32_t i = 0; i < 3; i++) {
            FakePak::File f;
            f.company = std::uint16_t(0x0100 + i);
            f.game_code = 0x47414D30 + i;
            f.name = {std::uint8_t(0x1A + i), 0x1B, 0x1C};
            f.extension = {0x1D, 0, 0, 0};
            f.data.assign((4 + 2 * i) * 256, 0);
            fake.add_file(f);
        }
    }
    ~PakScreenOnFakePak() override { kravel::system::set_pak_num_files_routine(nullptr); }

    // Mode 7 checks the pak, then the list sets up and fades in to state 1.
    void open_list() {
        // Needs mode_phase 0, since the pak check belongs to that phase. A failed ASSERT here
        // returns from this helper only; the calling test goes on.
        mode_frame();
        ASSERT_EQ(rdram.b(mode_phase), 1u);
        ASSERT_EQ(rdram.h(check_ready), 1u);
        for (int i = 0; i < 40 && s32(state) != 1; i++) mode_frame();
        ASSERT_EQ(s32(state), 1);
        // Drops any sound left from the opening, so a test's first effect() reports its own input.
        effect();
    }
    void frames_until(std::int32_t wanted, int limit) {
        // The state is tested before a frame is run, so no frame passes if the wanted state is
        // already there.
        for (int i = 0; i < limit && s32(state) != wanted; i++) list_frame();
        ASSERT_EQ(s32(state), wanted);
    }

    FakePak fake;
};

TEST_F(PakScreenOnFakePak, CursorMovesWithinTheRowsAndScrollsTheList) {
    open_list();
    // The chosen note is top + row, counted from 0. With 8 rows and 16 notes, top ends at 8: row 7
    // with top 8 is index 15, the last note.
    struct Case {
        std::int32_t row, top;
        std::int8_t y;
        std::int32_t new_row, new_top;
    };
    const Case cases[] = {
        {7, 8, -80, 7, 8},   // note 16: down does nothing
        {2, 0, 80, 1, 0},    // up to row 1 without a scroll
        {2, 3, 80, 2, 2},    // up from row 2 scrolls
        {0, 0, 80, 0, 0},
        {5, 2, -80, 5, 3},   // down from row 5 scrolls
        {5, 8, -80, 6, 8},
        {3, 1, 30, 3, 1},    // inside the dead band
        {3, 1, -30, 3, 1},
        {3, 1, 31, 2, 1},
        {3, 1, -31, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " top " << c.top << " y " << int(c.y));
        rdram.w(cursor_row) = std::uint32_t(c.row);
        rdram.w(list_top) = std::uint32_t(c.top);
        // With the hold counter at 0 the push counts as new and acts on this frame. Left over from
        // the case before, it would be timed as a repeat.
        rdram.w(stick_held) = 0;
        stick(0, c.y);
        list_frame();
        EXPECT_EQ(s32(cursor_row), c.new_row);
        EXPECT_EQ(s32(list_top), c.new_top);
        // A push that changes neither row nor top plays no sound and leaves the hold counter at 0.
        const bool moved = c.new_row != c.row || c.new_top != c.top;
        EXPECT_EQ(effect(), moved ? 40u : 0u);
        EXPECT_EQ(s32(stick_held), moved ? 1 : 0);
    }
}

TEST_F(PakScreenOnFakePak, HeldStickMovesOnFrames0And17ThenEvery5) {
    open_list();
    stick(0, -100);
    std::vector<int> moves;
    std::int32_t last = 0;
    for (int frame = 0; frame < 40; frame++) {
        list_frame();
        // The sum rises by one whether the cursor moves or the list scrolls. Six moves down take
        // it from 0 to 6: the cursor reaches row 5, then the list scrolls once.
        const std::int32_t note = s32(list_top) + s32(cursor_row);
        if (note != last) moves.push_back(frame);
        last = note;
    }
    // The first repeat comes 17 frames after the push and the others 5 apart. The next would be
    // frame 42, past the 40 frames run.
    EXPECT_EQ(moves, (std::vector<int>{0, 17, 22, 27, 32, 37}));
    // Released, the next push moves at once.
    stick(0, 0);
    // The frame with the stick centred is needed: it is how the screen sees the release. The push
    // up then goes from note 6 to note 5 without a wait.
    list_frame();
    stick(0, 100);
    list_frame();
    EXPECT_EQ(s32(list_top) + s32(cursor_row), last - 1);
}

TEST_F(PakScreenOnFakePak, PromptOpensOnNoAndYesDeletesTheNote) {
    open_list();
    // With top 0, row 1 is the second note, the one held in fake.files[1].
    rdram.w(cursor_row) = 1;
    const std::uint32_t free_before = rdram.w(record + pak::free_bytes);
    press(0x8000);
    list_frame();
    press(0);
    // The press moves the list to state 2 while the prompt opens; state 6 is the open prompt that
    // takes a choice. State 4 closes it again and leads back to state 1.
    EXPECT_EQ(s32(state), 2);
    EXPECT_EQ(effect(), 42u);
    frames_until(6, 30);
    EXPECT_EQ(s32(prompt_choice), 1);   // No
    EXPECT_EQ(s32(prompt_open), 1);
    EXPECT_EQ(rdram.h(box_size), 10u);

    // A on No closes the prompt and keeps the note.
    press(0x8000);
    list_frame();
    press(0);
    EXPECT_EQ(s32(state), 4);
    EXPECT_EQ(effect(), 38u);
    frames_until(1, 30);
    EXPECT_EQ(s32(prompt_open), 0);
    EXPECT_EQ(fake.used_entries(), 3);

    // Again, Yes this time: the delete runs on the frame after the choice.
    press(0x8000);
    list_frame();
    press(0);
    frames_until(6, 30);
    // Left moves the choice from No (1) to Yes (0) and plays the cursor sound, 40.
    stick(-100, 0);
    list_frame();
    stick(0, 0);
    EXPECT_EQ(s32(prompt_choice), 0);
    EXPECT_EQ(effect(), 40u);
    press(0x8000);
    list_frame();
    press(0);
    // Confirming only raises the request. The note is still on the pak after this frame, and the
    // next one carries out the delete and clears the request.
    EXPECT_EQ(rdram.b(delete_request), 1u);
    EXPECT_EQ(effect(), 42u);
    EXPECT_TRUE(fake.files[1].has_value());
    // Empties the call log, so the single delete counted below must come from the next frame.
    table.forget_calls();
    list_frame();
    EXPECT_FALSE(fake.files[1].has_value());
    const auto deletes = table.calls(FakePak::delete_file);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].a[1], 0x0101u);
    EXPECT_EQ(deletes[0].a[2], 0x47414D31u);
    EXPECT_EQ(s32(state), 4);
    EXPECT_EQ(rdram.b(delete_request), 0u);
    // State blocks are 32 bytes each, so offset 32 is note 1's. After the delete it equals the
    // blank block.
    EXPECT_EQ(rdram.bytes(record + pak::file_state + 32, 32), rdram.bytes(record + pak::blank_state, 32));
    // Note 1's 6 blocks, 1536 bytes, are added back to the free count.
    EXPECT_EQ(rdram.w(record + pak::free_bytes), free_before + 6 * 256);
    // The fake pak answers a deleted note's state with 5 (no such file), kept as the note's result:
    // no longer a note that can be chosen.
    EXPECT_EQ(rdram.w(record + pak::file_result + 4), 5u);
}

TEST_F(PakScreenOnFakePak, FailedDeleteShowsItsCodeFor45Frames) {
    open_list();
    press(0x8000);
    list_frame();
    press(0);
    frames_until(6, 30);
    stick(-100, 0);
    list_frame();
    stick(0, 0);
    press(0x8000);
    list_frame();
    press(0);
    // Set after Yes is confirmed and before the frame that deletes, so this is the call that gets
    // error 11.
    fake.answer(FakePak::delete_file, 11);
    table.forget_calls();
    list_frame();
    EXPECT_EQ(s32(state), 7);
    EXPECT_EQ(s32(delete_error), 11);
    EXPECT_EQ(fake.used_entries(), 3);
    // Starts at 1 because the delete's own frame, already run above, left the list in state 7.
    int shown = 1;
    while (s32(state) == 7 && shown < 100) {
        list_frame();
        shown++;
    }
    EXPECT_EQ(shown, 46);   // the delete's frame and 45 more; the last already closes the box
    EXPECT_EQ(s32(state), 4);
    EXPECT_EQ(s32(delete_error), 0);
    // One call fewer than the 46 frames counted, and the code passed is the delete's own result,
    // 11.
    EXPECT_EQ(table.count(code_message), 45u);
    EXPECT_EQ(table.calls(code_message)[0].a[1], 11u);
}

TEST_F(PakScreenOnFakePak, StartOrBFadesOutAndModeZeroIsRequested) {
    // Both buttons run in one fixture. The second round can open the list again because leaving
    // puts mode_phase and state back to 0, as checked at the end of the loop.
    for (const std::uint16_t button : {std::uint16_t(0x1000), std::uint16_t(0x4000)}) {
        SCOPED_TRACE(button);
        rdram.w(addr::requested_game_mode) = 7;
        open_list();
        press(button);
        mode_frame();
        press(0);
        EXPECT_EQ(s32(state), 11);
        EXPECT_EQ(effect(), 38u);
        std::vector<std::uint32_t> alphas;
        int frames = 0;
        while (rdram.w(addr::requested_game_mode) == 7 && frames < 100) {
            mode_frame();
            alphas.push_back(rdram.b(fade_alpha));
            frames++;
        }
        EXPECT_EQ(frames, 31);   // 30 steps of the fade, then its end
        EXPECT_EQ(alphas[0], 0u);
        // 232 is 29 times 8: from 0 on the first frame, the alpha climbs by 8 a frame on average.
        // The 31st frame sets 255 and requests mode 0.
        EXPECT_EQ(alphas[29], 232u);
        EXPECT_EQ(alphas.back(), 255u);
        EXPECT_EQ(rdram.w(addr::requested_game_mode), 0u);
        EXPECT_EQ(rdram.b(mode_phase), 0u);
        EXPECT_EQ(s32(state), 0);
    }
}

TEST_F(PakScreenOnFakePak, APakErrorShowsItsMessageThenLeaves) {
    fake.answer(FakePak::init_pak, 3);   // a library error: status 4
    rdram.w(addr::requested_game_mode) = 7;
    mode_frame();
    EXPECT_EQ(rdram.h(record + pak::status), 4u);
    EXPECT_EQ(rdram.b(mode_phase), 1u);
    int frames = 0;
    while (rdram.w(addr::requested_game_mode) == 7 && frames < 200) {
        mode_frame();
        frames++;
    }
    // Counted after the frame that made the check. The message is up for 75 of these frames, from
    // 30 to 104, and the screen leaves on the 120th.
    EXPECT_EQ(frames, 120);
    const auto messages = table.calls(code_message);
    ASSERT_EQ(messages.size(), 75u);   // frames 30 to 104
    // The message gets the pak status, 4, not the library's own result, 3.
    EXPECT_EQ(messages[0].a[1], 4u);
    EXPECT_EQ(rdram.b(mode_phase), 0u);
    EXPECT_EQ(rdram.b(mode_timer), 0u);
}

TEST_F(PakScreenOnFakePak, DamagedIdAsksTwiceAndRepairsOrLeaves) {
    constexpr std::uint32_t get_id = 0x8006D5C0, id_step = 0x80092D14, question = 0x800569BC;
    // The repair call is answered with 0, success, so the test sees that it was made and with
    // which record, without a real ID being rebuilt.
    table.record(get_id, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 0; });
    table.record(question, func_800569BC);
    struct Case {
        const char* what;
        std::vector<std::uint16_t> presses;   // one a frame, from the first question
        std::vector<std::uint32_t> steps;     // the step after each
        bool repaired;
        std::uint32_t mode_after_30;
    };
    // Step 0 is the first question and 1 the second; 2 means leave and 3 repaired. B goes from 0
    // to 1, then from 1 to 2. A means leave at the first question but repair at the second, and a
    // frame with no press keeps the step.
    const Case cases[] = {
        {"A at the first question leaves", {0x8000}, {2}, false, 0},
        {"B, then A repairs the ID", {0, 0x4000, 0, 0x8000}, {0, 1, 1, 3}, true, 7},
        {"B, then B leaves", {0x4000, 0x4000}, {1, 2}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so step and phase are put back to their starting values
        // before the next one; otherwise a case would begin where the last one ended.
        rdram.b(id_step) = 0;
        rdram.b(mode_phase) = 0;
        rdram.w(addr::requested_game_mode) = 7;
        // Result 10 is kept as status 10, unlike result 3 in the test above, which becomes status
        // 4. Status 10 leads to the questions instead of the timed message.
        fake.answer(FakePak::init_pak, 10);
        mode_frame();
        ASSERT_EQ(rdram.h(record + pak::status), 10u);
        ASSERT_EQ(rdram.b(mode_phase), 1u);
        table.forget_calls();
        for (std::size_t i = 0; i < c.presses.size(); i++) {
            press(c.presses[i]);
            // The sound is expected just when the step changes, so the step is read before the
            // frame runs.
            const std::uint32_t before = rdram.b(id_step);
            mode_frame();
            EXPECT_EQ(rdram.b(id_step), c.steps[i]) << i;
            EXPECT_EQ(effect(), c.steps[i] != before ? 42u : 0u) << i;
        }
        press(0);
        EXPECT_EQ(table.count(get_id), c.repaired ? 1u : 0u);
        if (c.repaired) {
            EXPECT_EQ(table.calls(get_id)[0].a[0], record);
        }
        EXPECT_EQ(table.calls(question)[0].a[1], 0u);
        // The result stays for 30 frames after the last press: 29 change nothing, and the 30th
        // ends it. A leave requests mode 0, while a repair keeps mode 7 and only returns the phase
        // to 0.
        for (int i = 0; i < 29; i++) mode_frame();
        EXPECT_EQ(rdram.w(addr::requested_game_mode), 7u);
        mode_frame();
        EXPECT_EQ(rdram.w(addr::requested_game_mode), c.mode_after_30);
        EXPECT_EQ(rdram.b(mode_phase), 0u);   // a repaired pak is checked again
        EXPECT_EQ(rdram.b(mode_timer), 0u);
        if (c.repaired) {
            EXPECT_EQ(rdram.b(id_step), 0u);
        }
    }
}

TEST_F(PakScreenOnFakePak, DrawingKitReadsAsItsSettingsAndGlyphRectangles) {
    open_list();
    // Rewinds the write pointer, so the list read back holds this one frame and starts with the
    // drawing kit. A command is 8 bytes, hence the division below.
    rdram.w(head) = list_start;
    list_frame();
    const std::vector<gbi::Command> c = gbi::read_commands(rdram, list_start, (rdram.w(head) - list_start) / 8);
    // Must stop the test here: the copy of the first 14 names would run past the end of a shorter
    // list.
    ASSERT_GE(c.size(), 14u);
    const std::vector<std::string> all = gbi::names(c);
    const std::vector<std::string> kit(all.begin(), all.begin() + 14);
    EXPECT_EQ(kit, (std::vector<std::string>{"G_RDPPIPESYNC", "G_SETOTHERMODE_H", "G_SETOTHERMODE_L", "G_SETCOMBINE",
                                             "G_SETOTHERMODE_H", "G_SETOTHERMODE_H", "G_SETOTHERMODE_H",
                                             "G_SETOTHERMODE_H", "G_SETOTHERMODE_H", "G_SETPRIMCOLOR",
                                             "G_SETOTHERMODE_H", "G_SETOTHERMODE_H", "G_SETOTHERMODE_L",
                                             "G_SETOTHERMODE_H"}));
    // data is the field's value already shifted into place: 0x2000 is 2 shifted by 12, 0xC00 is 6
    // shifted by 9. Commands 10 and 11 write the same two bits, so the later one, 0x40, is what
    // stays in force.
    struct Mode {
        std::size_t at;
        std::uint32_t shift, length, data;
    };
    // Cycle type one-cycle, perspective off, level of detail off, bilinear, conversion, RGBA16
    // lookup, the two dithers, no alpha compare, alpha dither off.
    for (const Mode m : {Mode{1, 20, 2, 0}, Mode{4, 19, 1, 0}, Mode{5, 16, 1, 0}, Mode{6, 12, 2, 0x2000},
                         Mode{7, 9, 3, 0xC00}, Mode{8, 14, 2, 0x8000}, Mode{10, 6, 2, 0xC0}, Mode{11, 6, 2, 0x40},
                         Mode{12, 0, 2, 0}, Mode{13, 4, 2, 0x30}}) {
        SCOPED_TRACE(m.at);
        EXPECT_EQ(c[m.at]["shift"], m.shift);
        EXPECT_EQ(c[m.at]["length"], m.length);
        EXPECT_EQ(c[m.at]["data"], m.data);
    }
    EXPECT_EQ(c[2].w1, 0x00504240u);   // the render mode
    EXPECT_EQ(c[3].w1, 0xFF2FFFFFu);
    EXPECT_EQ(c[9].w1, 0xFFFFFFFFu);

    // String 0 at (32, 32): glyphs 0x1A and 0x1B, 10 apart, each one 16 x 16 rectangle of its
    // 8-bit colour indexes through the 16-colour table of palette 0x80092C10.
    std::vector<std::size_t> rects;
    for (std::size_t i = 14; i < c.size(); i++) {
        if (c[i].opcode == gbi::G_TEXRECT) rects.push_back(i);
    }
    ASSERT_GE(rects.size(), 2u);
    for (std::size_t g = 0; g < 2; g++) {
        const gbi::Command& r = c[rects[g]];
        // Rectangle corners are in quarter pixels: the second glyph starts at (32 + 10) * 4 = 168
        // and ends at (48 + 10) * 4 = 232.
        EXPECT_EQ(r["ulx"], (32 + 10 * g) * 4);
        EXPECT_EQ(r["uly"], 32u * 4);
        EXPECT_EQ(r["lrx"], (48 + 10 * g) * 4);
        EXPECT_EQ(r["lry"], 48u * 4);
        EXPECT_EQ(r["tile"], 0u);
        // A texture rectangle takes three list entries: the corners, then the start s and t, then
        // the steps. The steps have 10 fraction bits, so 0x0400 is 1.0, one texel per pixel.
        EXPECT_EQ(c[rects[g] + 1]["data"], 0u);            // s, t from 0
        EXPECT_EQ(c[rects[g] + 2]["data"], 0x04000400u);   // steps 1.0
    }
    // The glyph's set-up is the 12 commands before its rectangle: the first 5 load the palette,
    // and the other 7 load the glyph and set its tile.
    const std::size_t first = rects[0] - 12;
    EXPECT_EQ(c[first].name, "G_SETTIMG");
    EXPECT_EQ(c[first].w1, 0x80092C10u);
    EXPECT_EQ(c[first + 4].name, "G_LOADTLUT");
    // The count is stored less one from bit 14, so 15 stands for 16 colours; the 7 in the top byte
    // is the tile used for the load.
    EXPECT_EQ(c[first + 4].w1, 0x0703C000u);   // 16 colours
    EXPECT_EQ(c[first + 5].name, "G_SETTIMG");
    EXPECT_EQ(c[first + 5]["format"], gbi::G_IM_FMT_CI);
    EXPECT_EQ(c[first + 5]["size"], gbi::G_IM_SIZ_8b);
    // A glyph is 16 x 16 bytes, so glyph 0x1A lies 0x1A00 bytes into the font.
    EXPECT_EQ(c[first + 5].w1, font + 256u * 0x1A);
    EXPECT_EQ(c[first + 8].name, "G_LOADTILE");
    EXPECT_EQ(c[first + 11].name, "G_SETTILESIZE");

    // The rows: note 1's number at (32, 60), its separator glyph 62 at 52, its name at 62.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
    for (std::size_t i : rects) at.push_back({c[i]["ulx"] / 4, c[i]["uly"] / 4});
    const auto has = [&](std::uint32_t x, std::uint32_t y) {
        return std::find(at.begin(), at.end(), std::make_pair(x, y)) != at.end();
    };
    for (std::uint32_t x : {32u, 42u, 52u, 62u, 72u, 82u, 92u, 252u, 262u, 272u}) EXPECT_TRUE(has(x, 60)) << x;
    EXPECT_FALSE(has(102, 60));   // three name characters and the extension
    // Rows are 14 pixels apart and 8 are drawn, the last at y = 158. Row numbers appear even
    // though the pak holds just three notes.
    EXPECT_TRUE(has(32, 60 + 14 * 7));
    EXPECT_FALSE(has(32, 60 + 14 * 8));
}

} // namespace pak_screen_test
