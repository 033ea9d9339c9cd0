// Game mode 4's record selection: the slots filled from the ROM's record table (through the real
// cartridge copy), the run record and the save image; the module in the booted game, frame by
// frame (fades, cursor, choices, back-outs) with the pak code's steps scripted; and the screen's
// lists, the details' time and brightness (the console's own results under qemu-mips).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kravel/rom_contents.h"
#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/mode4_data.h"
#include "kravel_test/pak_steps.h"
#include "kravel_test/records_data.h"
#include "mode4/mode4.h"
#include "mode4/records.h"
#include "records_reference_program.h"
#include "sdk_reference_program.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"
#include "system/system.h"

namespace records_test {

namespace data = kravel_test::records_data;
namespace gbi = kravel_test::gbi;
namespace rec = kravel::mode4::records;
using kravel_test::Args;
using kravel_test::bits;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;
using kravel_test::PakSteps;
using kravel_test::SoundRequest;
using kravel_test::Words;

// A push is 80 units on one stick axis, x second and y third in the initialiser, so down is a
// negative y. The tests pair each push with a later centred frame, written as an empty PadInput.
constexpr PadInput down{0, 0, -80}, up{0, 0, 80}, right{0, 80, 0}, left{0, -80, 0};
constexpr PadInput a{0x8000}, b{0x4000};
// Fixed RDRAM addresses. The tests reach the run's options by offset from `options`: + 4 key, + 6
// entry, + 8 variant, + 11 course, + 25 the choice made.
constexpr std::uint32_t options = 0x8013FF90, module = 0x8008F294, fade_counter = 0x8008F274;
// Three pointer variables in RDRAM and, on the next line, the buffers they start at. The list
// builders take the address of such a word, not its value, and advance what it holds, so the
// distance moved tells how much was written.
constexpr std::uint32_t head_word = 0x80200000, pool_word = 0x80200004, light_word = 0x80200008;
constexpr std::uint32_t list = 0x80300000, pool = 0x80310000, lights = 0x80318000;
// Functions that the tests replace through the call table. Once recorded or faked they add nothing
// to the display list, so the lists checked below hold the caller's own commands alone.
constexpr std::uint32_t intensity_opa = 0x800557F4, intensity_xlu = 0x800558FC, mask_xlu = 0x80057844,
                        fill_rect = 0x80055A04, print_string = 0x8001F790, lit_model = 0x80021B38,
                        wait_message = 0x80055DE8, status_message = 0x800564B0, prompt_message = 0x800569BC;

// An effect's sound request differs from another's only in its middle byte, so a step can be
// checked by effect number alone.
SoundRequest effect(std::uint8_t n) { return {4, n, 2}; }
// An empty list gives an empty vector, which is how a silent frame is written.
std::vector<SoundRequest> effects(std::initializer_list<std::uint8_t> n) {
    std::vector<SoundRequest> v;
    for (std::uint8_t x : n) v.push_back(effect(x));
    return v;
}

// A saved record of the save image: entry, variant, course, time, exists, key.
struct Saved {
    std::uint8_t entry, variant, course;
    std::uint32_t time;
    std::uint8_t exists, key;
};

// Shared ground for all the fixtures here: writers for the saved records and the run record, and a
// display list that can be restarted and read back. The writers go straight to RDRAM, so a test
// has to call them before the game code that reads the values.
class Records : public game_test::Game {
protected:
    // Writes each datum at its own width of 1, 2 or 4 bytes; a datum of another width would be
    // passed over without a message.
    void place(const std::vector<kravel_test::RomDatum>& values) const {
        for (const kravel_test::RomDatum& d : values) {
            if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
            if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
            if (d.width == 4) rdram.w(d.address) = d.value;
        }
    }
    // The image keeps each field as a pair, one element per record, instead of two whole records.
    // Record 1 therefore has its entry at 0x31, variant at 0x33, course at 0x35 and time at 0x3C.
    // n must be 0 or 1: an n of 2 would put the entry at 0x32, which is record 0's variant.
    void save(std::uint32_t n, const Saved& s) const {
        const std::uint32_t image = rec::save_image;
        rdram.b(image + 0x30 + n) = s.entry;
        rdram.b(image + 0x32 + n) = s.variant;
        rdram.b(image + 0x34 + n) = s.course;
        rdram.w(image + 0x38 + 4 * n) = s.time;
        rdram.b(image + 0x40 + n) = s.exists;
        rdram.b(image + 0x42 + n) = s.key;
    }
    // Run record (record 1).
    void run_record(std::uint8_t course, std::uint32_t time, std::uint8_t key) const {
        // Records are 12 bytes: course at 0, entry at 1, variant at 2, time at 4 and key at 8.
        // Record 1 thus starts at + 12 and its time is at + 16. Entry 7 and variant 1 are defaults
        // that a test may overwrite afterwards.
        rdram.b(rec::time_records + 12) = course;
        rdram.b(rec::time_records + 13) = 7;
        rdram.b(rec::time_records + 14) = 1;
        rdram.w(rec::time_records + 16) = time;
        rdram.b(rec::time_records + 20) = key;
    }
    // Course 3, key 0.
    void course_3() const {
        // Availability is judged against these two bytes, so they must be set before the fill
        // runs.
        rdram.b(options + 11) = 3;
        rdram.b(options + 4) = 0;
    }
    // Needed before every builder call whose output is read: the builders advance these words, and
    // `commands` measures from the start of the list, so a stale head would mix in the previous
    // call's commands.
    void fresh_list() const {
        rdram.w(head_word) = list;
        rdram.w(pool_word) = pool;
        rdram.w(light_word) = lights;
    }
    // A command is 8 bytes, so a head that moved from 0x80300000 to 0x80300058 gives 0x58 / 8 = 11
    // commands.
    std::vector<gbi::Command> commands() const { return gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8); }
    // The list as plain word pairs, for tests that compare it whole instead of by decoded fields.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> w;
        for (const gbi::Command& c : commands()) w.emplace_back(c.w0, c.w1);
        return w;
    }
    std::uint8_t cursor() const { return rdram.b(rec::cursor); }
};

// ---- The slots ----------------------------------------------------------------------------

class Slots : public Records {
protected:
    // The module's reset before the fill, then the fill, on a game thread with the cartridge's
    // queue set up, from a ROM holding the record data with `cell`.
    void fill(std::int8_t cell) {
        // The ROM image and the RDRAM values are both built from the same `cell`, so the record
        // table and the data it refers to agree. A cell of 0 stands for no ROM record.
        kravel_test::RomBuilder rom(0x1122334455667788ull, 0x160000);
        data::place(rom, cell);
        kravel::set_rom_contents(std::vector<std::uint8_t>(rom.image()));
        place(data::values(cell));
        // These bytes outlive a fill, and several tests fill repeatedly in a loop; without the
        // reset a case could pass on the availability or count left by the one before it. The
        // saved index starts at 3, the number of saved record 0, not at 0.
        for (std::uint32_t at : {rec::slot_1, rec::slot_2, rec::saved_count, rec::saved_slot}) rdram.b(at) = 0;
        rdram.b(rec::saved_index) = 3;
        rdram.b(0x80092E10) = 1;   // PI set-up pending
        on_game_thread([&](std::uint8_t*, kravel_context*) {
            // Order matters: the first call sets up the queue that the cartridge copy made by the
            // second one depends on.
            caller.call(func_80065630);
            caller.call(func_80036A80);
        });
    }
};

// With a cell of 1 the fill makes slot 1 available, writes record 0 and copies the data block from
// ROM. The byte just after the block is checked too, so a copy that rounds its length up to the
// next unit would be caught.
TEST_F(Slots, RomRecordCopiesTheRecordAndItsDataBlock) {
    course_3();
    fill(1);
    EXPECT_EQ(rdram.b(rec::slot_1), 1u);
    EXPECT_EQ(rdram.b(rec::time_records), data::rom_course);
    EXPECT_EQ(rdram.b(rec::time_records + 1), data::rom_entry);
    EXPECT_EQ(rdram.b(rec::time_records + 2), data::rom_variant);
    EXPECT_EQ(rdram.w(rec::time_records + 4), data::rom_time);
    std::vector<std::uint8_t> block(data::block_size);
    for (std::uint32_t i = 0; i < data::block_size; i++) block[i] = data::block_byte(i);
    EXPECT_EQ(rdram.bytes(rec::data_block, data::block_size), block);
    EXPECT_EQ(rdram.b(rec::data_block + data::block_size), 0u) << "no byte past the range";
}

// An empty cell must leave record 0 and the block alone, not merely mark slot 1 unavailable. The
// time is seeded with 0xABCD because a zero could not be told from a cleared field.
TEST_F(Slots, EmptyCellCopiesNothing) {
    course_3();
    rdram.w(rec::time_records + 4) = 0xABCD;
    fill(0);
    EXPECT_EQ(rdram.b(rec::slot_1), 0u);
    EXPECT_EQ(rdram.w(rec::time_records + 4), 0xABCDu);
    EXPECT_EQ(rdram.bytes(rec::data_block, 16), std::vector<std::uint8_t>(16, 0));
}

TEST_F(Slots, RunRecordNeedsATimeTheCourseAndTheKey) {
    struct Case {
        std::uint8_t course;
        std::uint32_t time;
        std::uint8_t key;
        std::uint8_t available;
    };
    // All three conditions are needed: a non-zero time, the current course and the current key.
    // The time 0xFFFFFFFF must count as present, which a signed test for a positive number would
    // reject.
    for (const Case& k : {Case{3, 0, 0, 0}, Case{3, 1, 0, 1}, Case{3, 0xFFFFFFFF, 0, 1}, Case{2, 500, 0, 0}, Case{3, 500, 1, 0}}) {
        SCOPED_TRACE(k.course * 100 + k.key);
        course_3();
        run_record(k.course, k.time, k.key);
        rdram.b(rec::slot_2) = 0;
        fill(0);
        EXPECT_EQ(rdram.b(rec::slot_2), k.available) << k.time;
    }
}

// Saved record n is known by the index 3 + n and the slot number n. With two matches both are
// counted but the first is pointed at; with none the index and slot keep their reset values, 3 and
// 0.
TEST_F(Slots, SavedRecordsCountAndPointAtTheMatch) {
    const Saved first{5, 1, 3, 70000000, 1, 0}, second{8, 2, 3, 65000000, 1, 0};
    // Each of these fails in exactly one field, course, key or existence, and has the time 1, so a
    // wrongly copied one would show up in the final check of the times.
    const Saved other_course{5, 1, 2, 1, 1, 0}, other_key{5, 1, 3, 1, 1, 2}, absent{5, 1, 3, 1, 0, 0};
    struct Case {
        Saved s0, s1;
        std::uint8_t count, index, slot;
    };
    const Case cases[] = {
        {first, second, 2, 3, 0},
        {other_course, second, 1, 4, 1},
        {first, other_key, 1, 3, 0},
        {absent, absent, 0, 3, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.count) * 10 + k.index);
        course_3();
        save(0, k.s0);
        save(1, k.s1);
        fill(0);
        EXPECT_EQ(rdram.b(rec::saved_count), k.count);
        EXPECT_EQ(rdram.b(rec::saved_index), k.index);
        EXPECT_EQ(rdram.b(rec::saved_slot), k.slot);
    }
    // The records 2 and 3 hold the matching saved records' entry, variant and time.
    EXPECT_EQ(rdram.b(rec::time_records + 24 + 1), 5u);
    // This runs after all four cases. The last two put records with time 1 in the second place, so
    // finding 65000000 here also shows that a record which doesn't match is not copied over an
    // earlier one.
    EXPECT_EQ(rdram.b(rec::time_records + 36 + 2), 2u);
    EXPECT_EQ(rdram.w(rec::time_records + 36 + 4), 65000000u);
}

// ---- The module in the booted game -----------------------------------------------------------

class Module : public Records {
protected:
    FrameScript::Options script_options() const {
        FrameScript::Options o;
        // The script collects the sound requests of each frame, so a step can be checked for
        // exactly the effects it played, including none.
        o.take_sound_requests = true;
        o.data = kravel_test::mode4_data::values();
        // The cell is 0, so slot 1 is unavailable throughout the module tests; that is why the
        // cursor skips it and why the first available slot is never slot 1 there.
        const std::vector<kravel_test::RomDatum> extra = data::values(0);
        o.data.insert(o.data.end(), extra.begin(), extra.end());
        return o;
    }
    // Mode 4 entered, then module 3 from its next frame: the 7 frames of the opening fade with
    // the stick held down, which moves nothing.
    void enter(FrameScript& script, const std::function<void()>& records = {}) {
        script.boot();
        // Mode 4 gets a frame of its own before module 3 is asked for, so that its entry work is
        // finished when the records are written.
        rdram.w(0x8008F290) = 0;
        rdram.w(0x8013FF84) = 4;
        script.frame();
        // The test's records go in between mode 4's first frame and module 3's first frame: the
        // slots are filled as the module starts, so records written later would not be counted.
        if (records) records();
        // The fade counter is cleared before the module number is changed, so that the opening
        // fade runs from its beginning and the count of 7 frames holds.
        rdram.w(fade_counter) = 0;
        rdram.w(module) = 3;
        course_3();
        // The ASSERT macros leave only the function they stand in and need it to return void,
        // which is why this helper and the lambdas with assertions below return nothing.
        for (int f = 1; f <= 7; f++) {
            const FrameState s = script.frame(down);
            ASSERT_EQ(cursor(), 0u) << f;
            ASSERT_TRUE(s.sounds.empty()) << f;
            // The screen reports ready on the seventh frame exactly; until then input is ignored,
            // so a test that skipped this loop would lose its first presses.
            ASSERT_EQ(rdram.b(rec::screen_ready), f == 7 ? 1u : 0u) << f;
        }
        // A centred frame ends the held push, so the first push of a test is a new one.
        script.frame();
    }
};

// Slot 2 (the run record) and two saved records: the cursor over the items and slots, the
// saved-record choice, the details, B one level at a time, and the choice of slot 2 whose 0.6 s
// fade hands over to module 4.
TEST_F(Module, CursorSlotsChoiceDetailsAndTheFadeIntoModuleFour) {
    FrameScript script(rdram, table, script_options());
    enter(script, [&]() {
        // The helper's entry 7 is replaced with 6 on the next lines. The 6 and the variant 1 turn
        // up again at the end of the test, in the options, once slot 2 has been chosen.
        run_record(3, 4000000, 0);
        rdram.b(rec::time_records + 13) = 6;
        rdram.b(rec::time_records + 14) = 1;
        save(0, {5, 1, 3, 70000000, 1, 0});
        save(1, {8, 2, 3, 65000000, 1, 0});
    });
    ASSERT_EQ(rdram.b(rec::slot_2), 1u);
    ASSERT_EQ(rdram.b(rec::saved_count), 2u);

    // One frame's input and the state expected right after it: the cursor, the effects played, the
    // two open levels and the saved record pointed at.
    struct Step {
        PadInput pad;
        std::uint8_t cursor;
        std::vector<SoundRequest> sounds;
        std::uint8_t choice_open, details, index;
    };
    const PadInput a_right{0x8000, 80, 0};
    // Cursor values seen here: 0 and 5 are the first and second item, 2 and 6 are slots 2 and 3. A
    // goes from 5 to a slot, then through the saved-record choice if there are two matches, then
    // to the details; B undoes one of these per press.
    const Step steps[] = {
        {down, 5, effects({40}), 0, 0, 3},
        {{}, 5, {}, 0, 0, 3},
        {a, 2, effects({42}), 0, 0, 3},           // the first available slot
        {a_right, 6, effects({40}), 0, 0, 3},     // a stick frame: the A is ignored
        {{}, 6, {}, 0, 0, 3},
        {right, 2, effects({40}), 0, 0, 3},       // slot 1 is skipped
        {{}, 2, {}, 0, 0, 3},
        {left, 6, effects({40}), 0, 0, 3},
        {{}, 6, {}, 0, 0, 3},
        {a, 6, effects({42}), 1, 0, 3},           // the saved-record choice opens
        {left, 6, effects({40}), 1, 0, 4},        // any push switches the saved record
        {{}, 6, {}, 1, 0, 4},
        {up, 6, effects({40}), 1, 0, 3},
        {{}, 6, {}, 1, 0, 3},
        {a, 6, effects({42}), 1, 1, 3},           // the details
        {b, 6, effects({38}), 1, 0, 3},
        {{}, 6, {}, 1, 0, 3},
        {b, 6, effects({38}), 0, 0, 3},
        {{}, 6, {}, 0, 0, 3},
        {b, 5, effects({38}), 0, 0, 3},
        {{}, 5, {}, 0, 0, 3},
        {a, 2, effects({42}), 0, 0, 3},
        {{}, 2, {}, 0, 0, 3},
        {a, 2, effects({42}), 0, 1, 3},           // details of slot 2
        {{}, 2, {}, 0, 1, 3},
    };
    int n = 0;
    // Assertions stop at the first wrong step, since each step starts from the state the previous
    // one left and later failures would only repeat the first. The trace number is the step's
    // position in the table, from 0.
    for (const Step& k : steps) {
        SCOPED_TRACE(n++);
        const FrameState s = script.frame(k.pad);
        ASSERT_EQ(cursor(), k.cursor);
        ASSERT_EQ(s.sounds, k.sounds);
        ASSERT_EQ(rdram.b(rec::choice_open), k.choice_open);
        ASSERT_EQ(rdram.b(rec::details), k.details);
        ASSERT_EQ(rdram.b(rec::saved_index), k.index);
    }
    // With details open the stick is not read: A on a stick frame chooses slot 2; the fade
    // starts on this frame and its 19th hands over.
    FrameState s = script.frame({0x8000, 80, 0});
    EXPECT_EQ(s.sounds, effects({42}));
    // The choice is stored as the record's number plus 1: the run record, record 1, gives 2. Saved
    // record 1, which is record 3, gives 4 in the next test.
    EXPECT_EQ(rdram.b(options + 25), 2u);
    EXPECT_EQ(rdram.b(options + 6), 6u);
    EXPECT_EQ(rdram.b(options + 8), 1u);
    EXPECT_EQ(rdram.b(rec::screen_ready), 0u);
    // The choosing frame counts as frame 1, so the loop starts at 2. The last frame is 0.6 x 30 +
    // 1 = 19, as the 0.2 s fade elsewhere ends on 0.2 x 30 + 1 = 7. B is held to prove it is
    // ignored; a sound is allowed only once module 4 is running and may take the button itself.
    for (int f = 2; f <= 19; f++) {
        s = script.frame(b);
        ASSERT_TRUE(s.sounds.empty() || s.module == 4) << "no input while the fade runs " << f;
        ASSERT_EQ(s.module, f == 19 ? 4 : 3) << f;
    }
    EXPECT_EQ(rdram.b(rec::reinit), 1u);
    EXPECT_EQ(rdram.b(rec::opened), 0u);
    EXPECT_EQ(rdram.b(rec::pak_code), 0u);
}

// Saved record 1 only: the choice with its two waiting frames and steps, the second matching
// that still counts one record, the load and its closing fade.
TEST_F(Module, SlotThreePreparesThePakThenLoadsTheRecord) {
    FrameScript script(rdram, table, script_options());
    // The pak functions are replaced with scripted ones: a test lists the results of coming steps
    // and loads, then reads back how many were run and with what arguments.
    PakSteps pak;
    pak.install(table);
    table.record(wait_message);
    enter(script, [&]() {
        // Course 2 does not match, so only saved record 1 is on offer. This separates its index,
        // 4, and slot, 1, from the reset values 3 and 0.
        save(0, {5, 1, 2, 70000000, 1, 0});
        save(1, {8, 2, 3, 65000000, 1, 0});
    });
    ASSERT_EQ(rdram.b(rec::saved_count), 1u);
    script.frame(down);
    script.frame();
    script.frame(a);
    ASSERT_EQ(cursor(), 6u) << "slot 3, the only available one";
    script.frame();
    EXPECT_TRUE(script.frame(right).sounds.empty()) << "no other slot";
    EXPECT_EQ(cursor(), 6u);
    script.frame();
    EXPECT_TRUE(script.frame(left).sounds.empty());
    script.frame();
    // With a single matching record there is nothing to choose between, so this A opens the
    // details directly; with two it would have opened the choice first.
    script.frame(a);
    ASSERT_EQ(rdram.b(rec::details), 1u);
    script.frame();

    // Two steps that both succeed: the first leads from code 1 to code 2, the second to code 0,
    // which means prepared.
    pak.steps = {{0, 2, 0, 0, 0}, {0, 0, 0, 1, 0}};
    // Wait messages are counted from here on, so that the count belongs to this preparation alone.
    table.forget_calls();
    FrameState s = script.frame(a);
    EXPECT_EQ(rdram.b(options + 25), 4u);
    EXPECT_EQ(rdram.b(options + 6), 8u);
    EXPECT_EQ(rdram.b(options + 8), 2u);
    EXPECT_EQ(rdram.b(rec::pak_code), 1u);
    EXPECT_EQ(rdram.b(rec::closing_idle), 1u) << "no fade before the pak is ready";
    EXPECT_EQ(pak.step_calls, 0) << "a waiting frame first";
    const struct {
        int steps;
        std::uint8_t code;
    } frames[] = {{1, 2}, {1, 2}, {2, 0}, {2, 0}};
    // Each step is preceded by a frame that only waits. Counting from the choice, the first step
    // runs in frame 1 of this table and the second in frame 3, hence the repeated rows.
    for (const auto& f : frames) {
        script.frame();
        EXPECT_EQ(pak.step_calls, f.steps);
        EXPECT_EQ(rdram.b(rec::pak_code), f.code);
    }
    EXPECT_EQ(rdram.b(rec::saved_count), 1u) << "matched again from 0";
    EXPECT_EQ(rdram.b(rec::saved_index), 4u);
    EXPECT_EQ(rdram.b(rec::saved_slot), 1u);
    EXPECT_EQ(cursor(), 6u);
    EXPECT_EQ(s.module, 3);
    EXPECT_EQ(table.count(wait_message), 3u) << "the wait message while codes 1 and 2 ran";

    // The pak is ready: the next choice loads after two frames, then the fade.
    script.frame(a);
    // With the pak prepared the same press asks for code 5, the load, instead of code 1, the
    // preparation.
    EXPECT_EQ(rdram.b(rec::pak_code), 5u);
    script.frame();
    EXPECT_TRUE(pak.loads.empty());
    s = script.frame();
    // An assertion, because the next lines index the first load and would read past an empty
    // vector.
    ASSERT_EQ(pak.loads.size(), 1u);
    EXPECT_EQ(pak.loads[0].index, 4u);
    EXPECT_EQ(pak.loads[0].destination, rec::data_block);
    EXPECT_EQ(rdram.b(rec::pak_code), 0u);
    EXPECT_EQ(rdram.b(rec::closing_idle), 0u);
    // The fade began in the frame that did the load, so that one is frame 1 and 18 more complete
    // it.
    for (int f = 2; f <= 19; f++) s = script.frame();
    EXPECT_EQ(s.module, 4);
    EXPECT_EQ(rdram.b(rec::pak_code), 1u) << "the next entry prepares the pak again";
}

// The pak prompt (status 10 after a failed step 1), both of its answers; a status message and
// its reset; a failed load; a back-out with a status pending.
TEST_F(Module, PakPromptStatusMessagesFailedLoadAndBackOut) {
    FrameScript script(rdram, table, script_options());
    PakSteps pak;
    pak.install(table);
    table.record(prompt_message);
    table.record(status_message);
    // Only saved record 1 is written; record 0 stays absent, so the index is 4 and no choice
    // between records opens.
    enter(script, [&]() { save(1, {8, 2, 3, 65000000, 1, 0}); });
    // Seven frames lead from the first item to a choice: down to the second item, A to slot 3, A
    // to the details, A to choose. The empty frames release the button so that each A is a new
    // press. The cursor must be on the first item when this starts.
    const auto choose_slot_3 = [&]() {
        for (PadInput p : {down, PadInput{}, a, PadInput{}, a, PadInput{}, a}) script.frame(p);
        ASSERT_EQ(rdram.b(rec::saved_count), 1u);
        ASSERT_EQ(cursor(), 6u);
        ASSERT_EQ(rdram.b(options + 25), 4u);
    };
    choose_slot_3();
    // The status 10 appears only after two frames: one that waits and one that runs the step.
    pak.steps = {{10, 0, 1, 0, 10}};
    script.frame();
    script.frame();
    ASSERT_EQ(rdram.h(rec::pak_status), 10u);
    ASSERT_EQ(rdram.b(rec::step_1_failed), 1u);

    // Presses to give and what must hold once the answer has taken effect. A second pad with no
    // buttons means that one press is enough.
    struct Answer {
        PadInput first, second;
        std::uint16_t status;
        std::uint8_t code;
        int read_ids;
    };
    // A at once accepts the first answer: status 2, code 0 and no id read. B moves the prompt to
    // its other answer and A then confirms it, which reads the ids once, clears the status and
    // sets code 1 to prepare again.
    for (const Answer& k : {Answer{a, {}, 2, 0, 0}, Answer{b, a, 0, 1, 1}}) {
        SCOPED_TRACE(k.status);
        table.forget_calls();
        pak.read_ids = 0;
        FrameState s = script.frame(k.first);
        EXPECT_EQ(s.sounds, effects({42}));
        EXPECT_EQ(cursor(), 6u) << "nothing else takes the button";
        EXPECT_EQ(rdram.b(rec::details), 1u);
        // The empty frame in between releases B, so that A arrives as a separate press.
        if (k.second.buttons != 0) {
            script.frame();
            EXPECT_EQ(script.frame(k.second).sounds, effects({42}));
        }
        EXPECT_EQ(pak.read_ids, k.read_ids);
        // Every frame that draws the prompt passes the prompt state as the second argument, so the
        // first and last calls show where the state began and where it ended: 0 to 0 for A, 0 to 1
        // for B and then A.
        const std::vector<kravel_test::RecordedCall> shown = table.calls(prompt_message);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].a[1], 0u) << "the prompt state";
        EXPECT_EQ(shown.back().a[1], k.second.buttons != 0 ? 1u : 0u);
        // An answer takes effect with a delay: the status stays 10 for 29 frames and changes on
        // the 30th. B is held all the while to show that it neither changes the answer nor leaves
        // the screen.
        for (int f = 1; f <= 30; f++) {
            s = script.frame(b);
            if (f < 30) {
                ASSERT_EQ(rdram.h(rec::pak_status), 10u) << f;
            }
        }
        EXPECT_EQ(rdram.h(rec::pak_status), k.status);
        EXPECT_EQ(rdram.b(rec::pak_code), k.code);
        EXPECT_EQ(cursor(), 5u);
        EXPECT_EQ(rdram.b(rec::prompt_state), 0u);
        EXPECT_EQ(rdram.b(rec::saved_count), 0u);
        EXPECT_EQ(s.module, 3) << "the held B did not back out";
        // Only the first answer leaves code 0, so this branch runs once, between the two cases.
        // The closing empty frame also releases the held B, without which the B that begins the
        // second case would not be a new press.
        if (k.code == 0) {
            // Back to the prompt for the second answer.
            rdram.h(rec::pak_status) = 10;
            rdram.b(rec::cursor) = 6;
            rdram.b(rec::details) = 1;
            script.frame();
        }
    }

    // Code 1 again: the preparation's next step fails with status 4, shown in slot 3 by its
    // number; A resets to code 1 with the cursor on the second item.
    pak.steps = {{4, 0, 0, 0, 4}};
    // The step may come one or two frames later because of the waiting frame. The limit of 3 keeps
    // a preparation that never reports a status from looping for ever.
    for (int f = 0; f < 3 && rdram.h(rec::pak_status) == 0; f++) script.frame();
    ASSERT_EQ(rdram.h(rec::pak_status), 4u);
    // Resolving the prompt moved the cursor to the second item, but the message is drawn in slot
    // 3, so the cursor is put back there first.
    rdram.b(rec::cursor) = 6;
    table.forget_calls();
    script.frame();
    ASSERT_EQ(table.count(status_message), 1u);
    EXPECT_EQ(table.calls(status_message)[0].a[1], 4u);
    script.frame(a);
    EXPECT_EQ(rdram.h(rec::pak_status), 0u);
    EXPECT_EQ(rdram.b(rec::pak_code), 1u);
    EXPECT_EQ(cursor(), 5u);

    // A failed load clears pak-ready and stays.
    rdram.b(rec::pak_code) = 0;
    // Together with code 0 above, these values recreate a finished preparation with saved record 1
    // matched. Otherwise the next choice would start preparing again and never reach the load.
    rdram.b(rec::pak_ready) = 1;
    rdram.b(rec::pak_phase) = 0;
    rdram.b(rec::saved_count) = 1;
    rdram.b(rec::saved_index) = 4;
    pak.load_statuses = {3};
    // `choose_slot_3` counts on starting from the first item, and the empty frame releases the A
    // pressed before.
    rdram.b(rec::cursor) = 0;
    script.frame();
    choose_slot_3();
    // The load comes in the second frame after the choice. The third shows that the failure starts
    // no fade and is not followed by another attempt: the load count is still 1.
    for (int f = 0; f < 3; f++) script.frame();
    ASSERT_EQ(pak.loads.size(), 1u);
    EXPECT_EQ(rdram.h(rec::pak_status), 3u);
    EXPECT_EQ(rdram.b(rec::pak_ready), 0u);
    EXPECT_EQ(rdram.b(rec::closing_idle), 1u);

    // A back-out with the status pending: module 2 after 7 frames, the preparation re-armed.
    rdram.b(rec::cursor) = 5;
    // With the details closed and the cursor on an item, B leaves the screen; with them open it
    // would close only the details.
    rdram.b(rec::details) = 0;
    script.frame();
    FrameState s = script.frame(b);
    EXPECT_EQ(s.sounds, effects({38}));
    // The press is frame 1 of the fade. Leaving with a status pending clears it and sets code 1,
    // so the next entry prepares the pak again; the test below shows code 0 when nothing was
    // pending.
    for (int f = 2; f <= 7; f++) s = script.frame();
    EXPECT_EQ(s.module, 2);
    EXPECT_EQ(rdram.b(rec::pak_code), 1u);
    EXPECT_EQ(rdram.h(rec::pak_status), 0u);
    EXPECT_EQ(rdram.b(rec::back_out), 0u);
}

// With nothing to offer, A on the second item plays effect 41 and stays; B backs out with the
// 0.2 s fade into module 2.
TEST_F(Module, NoSlotAndTheBackOut) {
    FrameScript script(rdram, table, script_options());
    // No records are supplied and the ROM cell is empty, so all three slots are unavailable.
    enter(script);
    script.frame(down);
    script.frame();
    EXPECT_EQ(script.frame(a).sounds, effects({41}));
    EXPECT_EQ(cursor(), 5u);
    script.frame();
    FrameState s = script.frame(b);
    EXPECT_EQ(s.sounds, effects({38}));
    // Module 3 must stay until the seventh frame, counting the press as the first; the hand-over
    // may not come early either.
    for (int f = 2; f <= 7; f++) {
        s = script.frame();
        ASSERT_EQ(s.module, f == 7 ? 2 : 3) << f;
    }
    EXPECT_EQ(rdram.b(rec::pak_code), 0u) << "no status pending";
}

// ---- The screen's lists ---------------------------------------------------------------------

using Words2 = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The load and rectangle of the item images, word for word.
TEST_F(Records, ItemImagesWordForWord) {
    // The mode setter is only recorded, so the list holds just the image commands; its call is
    // checked apart, at the end.
    table.record(intensity_opa);
    fresh_list();
    caller.call(func_80033950, Args().w(head_word));
    // One image takes 11 commands, of which only the pixel address and the rectangle's two words
    // vary. Coordinates are in quarter pixels: 0x2D4 / 4 = 181 and 0x128 / 4 = 74 are the lower
    // right corner, 0x074 / 4 = 29 and 0x0F4 / 4 = 61 the upper left. The 4-bit image is loaded as
    // 8-bit, so 160 texels make rows of 80 bytes.
    const auto image = [](std::uint32_t pixels, std::uint32_t rect_w0, std::uint32_t rect_w1) {
        return Words2{{0xFD88004F, pixels},         {0xF5881400, 0x07080200}, {0xE6000000, 0},
                      {0xF4000000, 0x0713E030},     {0xE7000000, 0},          {0xF5801400, 0x00080200},
                      {0xF2000000, 0x0027C030},     {rect_w0, rect_w1},       {0xB4000000, 0},
                      {0xB3000000, 0x04000400},     {0xE7000000, 0}};
    };
    Words2 expected = image(0x80336840, 0xE42D4128, 0x000740F4);
    const Words2 second = image(0x80336C58, 0xE42D4164, 0x00074130);   // (29, 76)-(181, 89)
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(words(), expected);
    ASSERT_EQ(table.count(intensity_opa), 1u);
    EXPECT_EQ(table.calls(intensity_opa)[0].a[1], 0x8008ED60u);
}

// Strips on t (the panel) and halves on s (the slot row's frame): the load, the tile size, the
// rectangle and its first texel move together.
TEST_F(Records, StripsAndHalves) {
    table.record(intensity_opa);
    table.record(mask_xlu);
    fresh_list();
    caller.call(func_800335AC, Args().w(head_word));
    // One entry per image drawn, in list order, so that equal positions in these vectors belong to
    // the same image.
    std::vector<std::uint32_t> tl, rect_y, rect_t, rect_x;
    for (const gbi::Command& c : commands()) {
        if (c.opcode == gbi::G_LOADTILE) tl.push_back(c.w0 & 0xFFF);
        if (c.opcode == gbi::G_TEXRECT) {
            rect_y.push_back(c.w1 & 0xFFF);
            rect_x.push_back(c.w1 >> 12 & 0xFFF);
        }
        // This command follows a rectangle and carries its first texel, s in the upper half and t
        // in the lower, in 1/32 texel. Load and rectangle corners are in quarters instead, which
        // is why the expected values below use both 4 and 32.
        if (c.opcode == 0xB4) rect_t.push_back(c.w1 & 0xFFFF);
    }
    // The first three entries are the panel's strips, 43 rows each: rows 0, 43 and 86 go to y =
    // 51, 94 and 137. If one of the three numbers moved without the others, a strip would show the
    // wrong rows. The last two images are loaded from their own top, so they start at 0.
    EXPECT_EQ(tl, (std::vector<std::uint32_t>{0, 43 * 4, 86 * 4, 0, 0}));
    EXPECT_EQ(rect_y, (std::vector<std::uint32_t>{51 * 4, 94 * 4, 137 * 4, 81 * 4, 103 * 4}));
    EXPECT_EQ(rect_t, (std::vector<std::uint32_t>{0, 43 * 32, 86 * 32, 0, 0}));
    EXPECT_EQ(table.call_order(), (std::vector<std::uint32_t>{intensity_opa, mask_xlu}));

    fresh_list();
    caller.call(func_80033E9C, Args().w(head_word));
    const std::vector<gbi::Command> c = commands();
    ASSERT_EQ(c.size(), 22u);
    // The row is 160 texels wide and is drawn as two halves of 80. A line of 5 words of 8 bytes is
    // 40 bytes, or 80 four-bit texels. The second half loads from texel 80, declares its tile from
    // 80 x 4 = 0x140, draws at x = 30 + 80 = 110 and starts at s = 80; all four must agree.
    for (std::size_t half = 0; half < 2; half++) {
        const std::size_t o = 11 * half;
        EXPECT_EQ(c[o].w0, 0xFD88004Fu) << "the whole row's width";
        EXPECT_EQ(c[o + 1].w0, 0xF5880A00u) << "line 5";
        EXPECT_EQ(c[o + 3].w0, half ? 0xF40A0000u : 0xF4000000u);
        EXPECT_EQ(c[o + 3].w1, half ? 0x0713E0D4u : 0x0709E0D4u);
        EXPECT_EQ(c[o + 6].w0, half ? 0xF2140000u : 0xF2000000u);
        EXPECT_EQ(c[o + 6].w1, half ? 0x0027C0D4u : 0x0013C0D4u);
        EXPECT_EQ(c[o + 7].w1 >> 12, half ? 110u * 4 : 30u * 4);
        EXPECT_EQ(c[o + 8].w1, half ? 80u * 32 << 16 : 0u);
    }
}

// The cursor's rectangle by state, its colour's pulse and its counter.
TEST_F(Records, CursorByStateAndPulse) {
    struct Case {
        std::uint8_t state, counter;
        bool rect;
        std::uint32_t y0;
        std::uint8_t r, g, next;
    };
    // Counters 0 to 14 add 3 to red and take 11 from green; 15 to 29 do the reverse, and 29
    // returns to 0, so a cycle of 30 frames ends at the colour it began with: 15 x 3 = 45 up and
    // down. Counters 40 and 255 leave the colour alone and just count on, 255 wrapping to 0. The
    // pulse also runs in states 3, 4 and 7, which draw nothing.
    const Case cases[] = {
        {0, 0, true, 61, 103, 189, 1},   {5, 14, true, 76, 103, 189, 15}, {1, 15, true, 76, 97, 211, 16},
        {6, 29, true, 76, 97, 211, 0},   {2, 40, true, 76, 100, 200, 41}, {3, 255, false, 0, 100, 200, 0},
        {4, 7, false, 0, 103, 189, 8},   {7, 7, false, 0, 103, 189, 8},
    };
    table.record(intensity_xlu);
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.state) * 1000 + k.counter);
        rdram.b(rec::cursor) = k.state;
        rdram.b(0x8008ED7C) = k.counter;
        // Both colour bytes are seeded anew for each case, because every call changes them and the
        // expected values are one step away from 100 and 200.
        rdram.b(0x8008ED80) = 100;
        rdram.b(0x8008ED81) = 200;
        fresh_list();
        caller.call(func_80033BF4, Args().w(head_word));
        EXPECT_EQ(rdram.b(0x8008ED80), k.r);
        EXPECT_EQ(rdram.b(0x8008ED81), k.g);
        EXPECT_EQ(rdram.b(0x8008ED7C), k.next);
        const std::vector<gbi::Command> c = commands();
        // Without a rectangle the load still happens; only the rectangle command and the two words
        // that follow it are absent, 11 - 3 = 8.
        ASSERT_EQ(c.size(), k.rect ? 11u : 8u);
        EXPECT_EQ(c[0].w0, 0xFD68000Fu) << "8-bit intensity-alpha, 16 wide";
        EXPECT_EQ(c.back().opcode, gbi::G_RDPPIPESYNC);
        if (k.rect) {
            // The cursor is 16 by 11 pixels with its left edge at x = 36. The second word holds
            // the upper left corner, the first word the lower right.
            EXPECT_EQ(c[7].w1, 36u * 4 << 12 | k.y0 * 4);
            EXPECT_EQ(c[7].w0, 0xE4000000u | 52u * 4 << 12 | (k.y0 + 11) * 4);
        }
    }
}

// The covers of unavailable slots: none with all available (only the pipe sync); the mode set
// before slot 1's cover once, else before each cover.
TEST_F(Records, SlotCovers) {
    struct Case {
        std::uint8_t s1, s2, count;
        std::size_t modes, rects;
    };
    table.record(intensity_xlu);
    // Each missing slot costs two rectangles: with all three missing 6 rectangles share one mode
    // call, while with only slots 2 and 3 missing there are 4 rectangles and two mode calls.
    for (const Case& k : {Case{1, 1, 2, 0, 0}, Case{0, 0, 0, 1, 6}, Case{1, 0, 0, 2, 4}, Case{0, 1, 1, 1, 2}}) {
        SCOPED_TRACE(int(k.s1) * 100 + k.s2 * 10 + k.count);
        rdram.b(rec::slot_1) = k.s1;
        rdram.b(rec::slot_2) = k.s2;
        rdram.b(rec::saved_count) = k.count;
        table.forget_calls();
        fresh_list();
        caller.call(func_8003476C, Args().w(head_word));
        const std::vector<gbi::Command> c = commands();
        // A rectangle takes 11 commands with its load, and one pipe sync closes the list: all
        // slots covered gives 6 x 11 + 1 = 67, none gives 1.
        EXPECT_EQ(c.size(), 11 * k.rects + 1);
        EXPECT_EQ(c.back().opcode, gbi::G_RDPPIPESYNC);
        EXPECT_EQ(table.count(intensity_xlu), k.modes);
        if (k.s1 == 0) {
            // Slot 1's cover is two pieces stacked without a gap, y 94 to 119 and 119 to 144. The
            // rectangle is the eighth command of each group of 11, hence the indexes 7 and 18.
            EXPECT_EQ(c[7].w1, 32u * 4 << 12 | 94u * 4);
            EXPECT_EQ(c[18].w1, 32u * 4 << 12 | 119u * 4);
            EXPECT_EQ(c[18].w0, 0xE4000000u | 75u * 4 << 12 | 144u * 4);
        }
    }
}

// The dimming rectangles by cursor state, slots and details.
TEST_F(Records, DimmingRectangles) {
    using Rect = std::vector<std::int16_t>;
    // Corners are x0, y0, x1, y1 in pixels. The three slots share their edges at x = 77 and 123.
    const Rect first{29, 61, 181, 74}, second{29, 76, 181, 89}, s1{31, 93, 77, 145}, s2{77, 93, 123, 145},
        s3{123, 93, 168, 145};
    std::vector<Rect> rects;
    // The rectangle is passed by address, so the fake copies its four signed halfwords during the
    // call; the memory may hold something else by the time the test compares.
    table.fake(fill_rect, [&](std::uint8_t* ram, kravel_context* ctx) {
        EXPECT_EQ(std::uint32_t(ctx->r5), 0x8008ED84u);
        Rect r;
        for (std::uint32_t i = 0; i < 4; i++) r.push_back(std::int16_t(kravel::mem_h(ram, std::uint32_t(ctx->r6) + 2 * i)));
        rects.push_back(r);
    });
    struct Case {
        std::uint8_t state, s1, s2, count, details;
        std::vector<Rect> expected;
    };
    // The item the cursor is not on is dimmed: the second in state 0, the first in states 1, 2, 5
    // and 6. Then comes each available slot except the one the cursor is on; an unavailable slot
    // is not dimmed here. Open details leave only the item's rectangle, and states outside these
    // five draw none, 200 included.
    const Case cases[] = {
        {0, 0, 0, 0, 0, {second}},
        {0, 1, 1, 1, 0, {second, s1, s2, s3}},
        {5, 1, 0, 2, 0, {first, s1, s3}},
        {1, 1, 1, 1, 0, {first, s2, s3}},
        {2, 1, 1, 0, 0, {first, s1}},
        {6, 1, 1, 1, 0, {first, s1, s2}},
        {6, 1, 1, 1, 1, {first}},
        {1, 1, 1, 1, 1, {first}},
        {3, 1, 1, 1, 0, {}},
        {4, 1, 1, 1, 0, {}},
        {7, 1, 1, 1, 0, {}},
        {200, 1, 1, 1, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.state));
        rdram.b(rec::cursor) = k.state;
        rdram.b(rec::slot_1) = k.s1;
        rdram.b(rec::slot_2) = k.s2;
        rdram.b(rec::saved_count) = k.count;
        rdram.b(rec::details) = k.details;
        rects.clear();
        fresh_list();
        caller.call(func_80034D08, Args().w(head_word));
        EXPECT_EQ(rects, k.expected);
        EXPECT_EQ(words(), (Words2{{0xE7000000, 0}}));
    }
}

// The details' time through the data image's format, from a record or a saved record.
TEST_F(Records, DetailsTime) {
    place(data::values());
    sdk_test::place_print_tables(rdram);
    std::vector<std::string> texts;
    // Stands in for the text drawer: it checks the print position and font at the moment of the
    // call and keeps the formatted string. The limit of 40 characters ends the read if the text
    // has no terminator.
    table.fake(print_string, [&](std::uint8_t* ram, kravel_context* ctx) {
        EXPECT_EQ(kravel::mem_w(ram, 0x8008C8DC), 44u);
        EXPECT_EQ(kravel::mem_w(ram, 0x8008C8E0), 133u);
        EXPECT_EQ(std::uint32_t(ctx->r6), data::font);
        std::string s;
        for (std::uint32_t at = std::uint32_t(ctx->r5); kravel::mem_b(ram, at) != 0 && s.size() < 40; at++) s += char(kravel::mem_b(ram, at));
        texts.push_back(s);
    });
    table.record(0x8004A584);
    struct Case {
        std::uint8_t state;
        std::uint32_t time;
        std::string text;
    };
    // Times are unsigned microseconds and are cut, not rounded: 83456789 is 83.456789 s, shown as
    // 1:23.456. The largest value, 4294.967295 s, is 71 minutes and 34.967 s, so minutes run past
    // 59 without an hours field.
    for (const Case& k : {Case{1, 0, "0:00.000"}, Case{2, 0xFFFFFFFF, "71:34.967"}, Case{6, 83456789, "1:23.456"}}) {
        SCOPED_TRACE(k.text);
        rdram.b(rec::cursor) = k.state;
        // In state 6 the time comes from the save image, in the place given by the saved slot:
        // 0x38 + 4 x 1 = 0x3C. States 1 and 2 read time record state - 1 instead.
        rdram.b(rec::saved_slot) = 1;
        if (k.state == 6) rdram.w(rec::save_image + 0x3C) = k.time;
        else rdram.w(rec::time_records + 12 * (k.state - 1u) + 4) = k.time;
        // The four colour bytes are cleared so that the 255s found afterwards must have been
        // written by this call and not by an earlier case.
        for (std::uint32_t at : {0x8008C8E4u, 0x8008C8E8u, 0x8008C8ECu, 0x8008C8F0u}) rdram.b(at) = 0;
        texts.clear();
        table.forget_calls();
        fresh_list();
        caller.call(func_80035A98, Args().w(head_word));
        EXPECT_EQ(texts, std::vector<std::string>{k.text});
        for (std::uint32_t at : {0x8008C8E4u, 0x8008C8E8u, 0x8008C8ECu, 0x8008C8F0u}) EXPECT_EQ(rdram.b(at), 255u);
        const std::vector<kravel_test::RecordedCall> icons = table.calls(0x8004A584);
        ASSERT_EQ(icons.size(), 2u);
        EXPECT_EQ(icons[0].a[1], 0x8019E300u);
        EXPECT_EQ(icons[1].a[1], 0x8019E318u);
    }

    // The descriptors of saved record 1: its course's images, its entry's icon.
    rdram.b(rec::cursor) = 6;
    // Course and entry of saved record 1, at 0x34 + 1 and 0x30 + 1. The saved slot is still 1 from
    // the loop above, which makes this the record described.
    rdram.b(rec::save_image + 0x35) = 2;
    rdram.b(rec::save_image + 0x31) = 7;
    place(kravel_test::mode4_data::values());
    caller.call(func_80036D00);
    // Three descriptors of 24 bytes follow one another from 0x8019E2E8: the course's name, its
    // icon and the entry's icon. Pixels are at + 12 and the palette at + 16; the name has no
    // palette, so 0 is expected there.
    EXPECT_EQ(rdram.w(0x8019E2E8 + 12), data::course_name(2));
    EXPECT_EQ(rdram.w(0x8019E2E8 + 16), 0u);
    EXPECT_EQ(rdram.h(0x8019E2E8 + 4), 101u);
    EXPECT_EQ(rdram.w(0x8019E300 + 12), data::course_icon(2));
    EXPECT_EQ(rdram.w(0x8019E300 + 16), data::course_palette(2));
    EXPECT_EQ(rdram.h(0x8019E318 + 8), 122u);
    EXPECT_EQ(rdram.w(0x8019E318 + 12), kravel_test::mode4_data::icon_pixels(7));
}

// The details' model: its list, the projection the console computes, the model drawer's
// arguments and the brightness over every phase (the console's own bytes).
TEST_F(Records, DetailsModelProjectionAndBrightness) {
    place(data::values());
    sdk_test::place_trig_constants(rdram);
    sdk_test::place_matrix_constants(rdram);
    std::vector<kravel_test::RecordedCall> models;
    std::vector<std::uint32_t> extra;
    // Under the MIPS calling convention the first four arguments are in r4 to r7 and the rest are
    // on the stack from sp + 0x10, after the space reserved for those four. The fifth to eighth go
    // into the recorded call and the ninth to eleventh into `extra`.
    table.fake(lit_model, [&](std::uint8_t* ram, kravel_context* ctx) {
        kravel_test::RecordedCall c;
        for (int i = 0; i < 4; i++) c.a[i] = std::uint32_t((&ctx->r4)[i]);
        const std::uint32_t sp = std::uint32_t(ctx->r29);
        for (std::uint32_t i = 0; i < 4; i++) c.stack[i] = kravel::mem_w(ram, sp + 0x10 + 4 * i);
        for (std::uint32_t i = 4; i < 7; i++) extra.push_back(kravel::mem_w(ram, sp + 0x10 + 4 * i));
        models.push_back(c);
    });
    // State 2 shows record 1, so its entry, 6, and variant, 1, are what the model drawer must
    // receive.
    rdram.b(rec::cursor) = 2;
    rdram.b(rec::time_records + 13) = 6;
    rdram.b(rec::time_records + 14) = 1;
    rdram.b(0x8008ED88) = 0;
    fresh_list();
    caller.call(func_80035BA4, Args().w(head_word).w(pool_word).w(light_word));
    const std::vector<gbi::Command> c = commands();
    ASSERT_EQ(c.size(), 8u);
    // The normaliser depends on the projection, so it is taken from the list here and compared
    // with the reference's result further down.
    const std::uint32_t normaliser = c[5].w1;
    // The drawing area is narrowed to (116, 50)-(317, 211) before the projection is loaded, and
    // the last command sets it to (0, 8)-(319, 231), so that what is drawn next is not clipped to
    // the model's window.
    EXPECT_EQ(words(), (Words2{{0xE7000000, 0}, {0xBA001402, 0}, {0xBA001301, 0x00080000}, {0x03800010, 0x8008ED50},
                               {0xED1D00C8, 0x004F434C}, {0xBC00000E, normaliser}, {0x01030040, pool}, {0xED000020, 0x004FC39C}}));
    // One matrix of 64 bytes was taken from the pool. The word must move on, or the next matrix
    // would overwrite one that the list still points to.
    EXPECT_EQ(rdram.w(pool_word), pool + 64);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].a[3], 6u);
    EXPECT_EQ(std::vector<std::uint32_t>(models[0].stack, models[0].stack + 4),
              (std::vector<std::uint32_t>{0x8008ED8C, 0x8008ED98, 0, 2}));
    ASSERT_EQ(extra.size(), 3u);
    EXPECT_EQ(extra[0], 0u);
    EXPECT_EQ(extra[1], 1u) << "the variant";
    // The drawer's last argument is the brightness byte computed in the same call.
    EXPECT_EQ(extra[2], rdram.b(0x8019E340));

    const auto f = [](std::initializer_list<float> v) {
        Words w;
        for (float x : v) w.push_back(bits(x));
        return w;
    };
    // Field of view 55 degrees, aspect 4/3, near 5, far 500 and scale 3. The floats travel as
    // their bit patterns, so nothing is lost to rounding on the way to the reference program.
    Words perspective = {sdk_test::op::perspective};
    for (std::uint32_t w : f({55.0f, 1.33333337f, 5.0f, 500.0f, 3.0f})) perspective.push_back(w);
    // The eye is at (50, 45, -65) and looks at the origin with y upwards.
    Words look_at = {sdk_test::op::look_at};
    for (std::uint32_t w : f({50.0f, 45.0f, -65.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f})) look_at.push_back(w);
    kravel_test::MipsReference sdk(SDK_REFERENCE_PROGRAM);
    // The constants come first because the matrix routines need them. Results keep the order of
    // the requests, so index 2 is the perspective and index 3 the view.
    const std::vector<Words> first =
        sdk.run({sdk_test::trig_constants_request(), sdk_test::matrix_constants_request(), perspective, look_at});
    // The view goes in before the perspective: matrix products are not commutative, and swapping
    // the two would give another matrix. Only 16 words are taken from each, as the perspective's
    // result has the normaliser as a seventeenth.
    Words cat = {sdk_test::op::cat};
    cat.insert(cat.end(), first[3].begin(), first[3].begin() + 16);
    cat.insert(cat.end(), first[2].begin(), first[2].begin() + 16);
    const Words product = sdk.run_one(cat);
    // The product is converted to the fixed-point form last, since that is what the game leaves in
    // the pool and what is compared word for word.
    Words f2l = {sdk_test::op::f2l};
    f2l.insert(f2l.end(), product.begin(), product.begin() + 16);
    const Words fixed = sdk.run_one(f2l);
    EXPECT_EQ(normaliser, first[2][16]);
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(rdram.w(pool + 4 * i), fixed[i]) << i;

    // Brightness over the phases 0..89 and the two beyond (used as they stand), in RDRAM order.
    Words brightness = {2};
    // The reference program takes 32-bit words, so each double is split in two with its high half
    // first.
    const std::uint64_t factor = std::bit_cast<std::uint64_t>(data::phase_factor),
                        divisor = std::bit_cast<std::uint64_t>(data::phase_divisor);
    for (std::uint64_t w : {factor, divisor}) {
        brightness.push_back(std::uint32_t(w >> 32));
        brightness.push_back(std::uint32_t(w));
    }
    std::vector<std::uint8_t> phases;
    for (std::uint32_t p = 0; p < 90; p++) phases.push_back(std::uint8_t(p));
    phases.push_back(200);
    phases.push_back(255);
    for (std::uint8_t p : phases) brightness.push_back(p);
    Words trig = sdk_test::trig_constants_request();
    const std::vector<Words> expected = kravel_test::MipsReference(RECORDS_REFERENCE_PROGRAM).run({trig, brightness});
    std::uint32_t lowest = 255, highest = 0;
    // The phase is written before each call, since the call itself moves it on by one.
    for (std::size_t i = 0; i < phases.size(); i++) {
        rdram.b(0x8008ED88) = phases[i];
        fresh_list();
        caller.call(func_80035BA4, Args().w(head_word).w(pool_word).w(light_word));
        ASSERT_EQ(rdram.b(0x8019E340), expected[1][i]) << int(phases[i]);
        // Phase 89 goes back to 0. A phase beyond the cycle just counts on: 200 becomes 201, and
        // 255 wraps to 0 in the byte.
        const std::uint8_t next = std::uint8_t(phases[i] + 1);
        ASSERT_EQ(rdram.b(0x8008ED88), next == 90 ? 0u : next);
        // The two phases beyond the cycle are left out of the extremes, so the range checked below
        // is that of the regular cycle.
        if (phases[i] < 90) {
            lowest = std::min<std::uint32_t>(lowest, rdram.b(0x8019E340));
            highest = std::max<std::uint32_t>(highest, rdram.b(0x8019E340));
        }
    }
    // The first two bounds keep the brightness within 28 to 228; the other two require the cycle
    // to come near both ends, which a constant or barely moving value would fail.
    EXPECT_GE(lowest, 28u);
    EXPECT_LE(highest, 228u);
    EXPECT_LT(lowest, 40u);
    EXPECT_GT(highest, 215u);
}

} // namespace records_test
