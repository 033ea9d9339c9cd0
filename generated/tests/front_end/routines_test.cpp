// The front end's routines one at a time: the image block's ten words, the sound requests' count
// and slot tests, the Controller Pak check through fakes of the pak shims, the title menu's
// arrows, labels and hidden combination.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "front_end/front_end.h"
#include "kravel_test/gbi.h"
#include "osemu/mesgqueue.h"
#include "support/game_fixture.h"
#include "system/system.h"

namespace {

namespace fe = kravel::front_end;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// osPfsNumFiles for the tests: a result, and the directory size and used entries it reports.
struct NumFiles {
    // The defaults describe a failing query: result 1 with an empty directory. A table row that
    // leaves files as {} is therefore one whose check ends before the directory is counted.
    std::int32_t result = 1, max = 0, used = 0;
};
// A global because the fake is registered as a plain function and can capture nothing; a test sets
// it before it calls the game.
NumFiles num_files;
// Follows the game's calling convention: r5 and r6 hold the second and third arguments, here the
// addresses of the two outputs, and r2 carries the result. Both outputs are written even when the
// result is an error, so a caller must look at the result first.
void fake_num_files(std::uint8_t* rdram, kravel_context* ctx) {
    kravel::mem_w(rdram, std::uint32_t(ctx->r5)) = std::uint32_t(num_files.max);
    kravel::mem_w(rdram, std::uint32_t(ctx->r6)) = std::uint32_t(num_files.used);
    ctx->r2 = num_files.result;
}

// The word at head holds the address of the next free display-list command, and the commands
// themselves start at list.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000;
constexpr std::uint32_t music_record = 0x80320000, effect_record = 0x80320040;

class FrontEnd : public game_test::Game {
protected:
    // The bank words hold pointers, so each count sits in a separate record: 0x15 at +2 for music
    // and 0x2B at +14 for effects. Ids are tested against these, so 0x14 and 0x2A are the last
    // ones accepted.
    FrontEnd() {
        rdram.w(head) = list;
        rdram.w(fe::addr::music_bank) = music_record;
        rdram.h(music_record + 2) = 0x15;
        rdram.w(fe::addr::effect_bank) = effect_record;
        rdram.h(effect_record + 14) = 0x2B;
    }
    // The registered routine is not part of the fixture and would outlive the test.
    // PakRoutinesOnTheirOwn relies on the runtime's own routine when it begins, so a fake must not
    // stay behind.
    ~FrontEnd() override { kravel::system::set_pak_num_files_routine(nullptr); }
    Words words() const {
        Words out;
        for (std::uint32_t a = list; a < rdram.w(head); a += 8) out.emplace_back(rdram.w(a), rdram.w(a + 4));
        return out;
    }
};

// Receives the commands put_image_block emits and stores each as two words, moving on by 8 bytes.
// The cursor is its own, so the pointer in head does not change and the caller reads the end of
// the list from at.
struct Appender {
    const kravel_test::Rdram& rdram;
    std::uint32_t at;
    void put(std::uint32_t w0, std::uint32_t w1) {
        rdram.w(at) = w0;
        rdram.w(at + 4) = w1;
        at += 8;
    }
};

TEST_F(FrontEnd, ImageBlockWordsFor8BitAnd4BitImages) {
    struct Case {
        fe::ImageBlock block;
        Words expected;
    };
    // Positions are in quarter pixels: in the first case x 139 becomes 0x22C and y 69 becomes
    // 0x114. In the second, x -3 is -12 quarters, kept as 0xFF4. The 4-bit image is loaded as
    // 8-bit texels, two to a byte, so its load columns 16 and 47 become 0x020 and 0x05E, while the
    // drawing tile keeps the full 0x040 and 0x0BC. Texture starts count in 32nds: (16, 2) gives
    // 0x0200 and 0x0040.
    const Case cases[] = {
        // 8-bit intensity, 40 x 20 texels at (100, 50), texture start (0, 0).
        {{0x80400000, 4, false, 40, 5, 0, 0, 39, 19, 100, 50, 139, 69, 0, 0},
         {{0xFD880027, 0x80400000}, {0xF5880A00, 0x07080200}, {0xE6000000, 0},
          {0xF4000000, 0x0709C04C}, {0xE7000000, 0}, {0xF5880A00, 0x00080200}, {0xF2000000, 0x0009C04C},
          {0xE422C114, 0x001900C8}, {0xB4000000, 0}, {0xB3000000, 0x04000400}}},
        // 4-bit IA, columns 16..47 of rows 2..9, at x -3 (12-bit two's complement), start (16, 2).
        {{0x80410000, 3, true, 32, 2, 16, 2, 47, 9, -3, 10, 28, 17, 16, 2},
         {{0xFD68001F, 0x80410000}, {0xF5680400, 0x07080200}, {0xE6000000, 0},
          {0xF4020008, 0x0705E024}, {0xE7000000, 0}, {0xF5600400, 0x00080200}, {0xF2040008, 0x000BC024},
          {0xE4070044, 0x00FF4028}, {0xB4000000, 0x02000040}, {0xB3000000, 0x04000400}}},
    };
    for (const Case& k : cases) {
        Appender a{rdram, list};
        fe::put_image_block(a, k.block);
        Words got;
        // Reading up to the cursor rather than for ten commands makes a missing or extra command
        // fail the comparison too.
        for (std::uint32_t at = list; at < a.at; at += 8) got.emplace_back(rdram.w(at), rdram.w(at + 4));
        EXPECT_EQ(got, k.expected);
    }
}

TEST_F(FrontEnd, SoundRequestsTestTheBankCountsAndTheSlot) {
    struct Case {
        bool music;
        std::uint32_t id, where;   // slot, or channel
        bool written;
    };
    // The ids lie on both sides of each count, and the effect slots on both sides of the last one,
    // 6. The rows with ids 0x01 and 0x03 have an id in range and are refused for their slot or
    // channel alone.
    const Case cases[] = {
        {false, 0x2A, 4, true}, {false, 0x2B, 4, false}, {false, 0x00, 6, true}, {false, 0x01, 7, false},
        {true, 0x14, 0, true},  {true, 0x15, 0, false},  {true, 0x03, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.music << " " << k.id << " " << k.where);
        // The 0xEE pattern shows whether a request wrote anything. The effect area is filled for
        // eight slots of 24 bytes although 6 is the highest accepted, so that the eighth catches a
        // write past the end.
        rdram.fill(0x80109BC8, 0x20, 0xEE);
        rdram.fill(0x80109C28, 8 * 24, 0xEE);
        if (k.music) fe::music_request(rdram, k.id, k.where);
        else fe::sound_effect_request(rdram, k.id, k.where);
        if (k.music) {
            // An accepted request stores the id as a byte and the command 2 in the next word; a
            // refused one must leave both as they were.
            EXPECT_EQ(rdram.b(0x80109BC8), k.written ? k.id : 0xEEu);
            EXPECT_EQ(rdram.w(0x80109BCC), k.written ? 2u : 0xEEEEEEEEu);
        } else {
            // For the refused slot 7 this looks at slot 0 instead, which must also be untouched;
            // slot 7 itself is covered by the last expectation.
            const std::uint32_t slot = 0x80109C28 + 24 * (k.where < 7 ? k.where : 0);
            EXPECT_EQ(rdram.b(slot + 4), k.written ? k.id : 0xEEu);
            EXPECT_EQ(rdram.w(slot + 8), k.written ? 2u : 0xEEEEEEEEu);
            EXPECT_EQ(rdram.w(0x80109C28 + 24 * 7 + 8), 0xEEEEEEEEu) << "nothing past slot 6";
        }
    }
}

// The check through fakes of the pak shims: each step's result, and the client and SI routing
// around it.
TEST_F(FrontEnd, PakCheckResultsAndTheRoutingAroundIt) {
    constexpr std::uint32_t init = 0x8006B440, find = 0x8006CDE0, free_blocks = 0x8006D0F0;
    constexpr std::uint32_t remove = 0x80064B8C, add = 0x80064B3C, route = 0x800609B4, create = 0x80065E30,
                            set_event = 0x8006AE00;
    struct Case {
        std::int32_t init, find, free_result, free_bytes;
        NumFiles files;
        std::int32_t result;
        std::vector<std::uint32_t> pak_calls;
    };
    // Each query runs only if the one before it lets the check go on, so pak_calls grows down the
    // table. 0x5D00 bytes is the smallest sufficient space. The directory count never appears in
    // pak_calls, because its fake is registered with the system and not recorded in the table. A
    // used count of 17 out of 16 also counts as full, so the test is not for equality.
    const std::vector<Case> cases = {
        {1, 0, 0, 0, {}, 0, {init}},                                  // no pak
        {2, 0, 0, 0, {}, 2, {init}},                                  // a new pak: the check runs again
        {3, 0, 0, 0, {}, 0, {init}},
        {0, 0, 0, 0, {}, 0, {init, find}},                            // the game's note exists
        {0, 5, 4, 0, {}, 0, {init, find, free_blocks}},               // the free-space query fails
        {0, 5, 0, 0x5CFF, {}, 21, {init, find, free_blocks}},         // too little space
        {0, 5, 0, 0x5D00, {0, 16, 16}, 27, {init, find, free_blocks}},   // no free note
        {0, 5, 0, 0x5D00, {0, 16, 17}, 27, {init, find, free_blocks}},
        {0, 5, 0, 0x5D00, {0, 16, 15}, 0, {init, find, free_blocks}},
        {0, 5, 0, 0x5D00, {1, 16, 16}, 0, {init, find, free_blocks}},    // its error gives 1, so 0
        {0, 5, 0, -1, {}, 21, {init, find, free_blocks}},             // the byte count is signed
    };
    kravel::system::set_pak_num_files_routine(fake_num_files);
    // The fakes below capture this pointer by reference and are recorded once; moving it to the
    // next row changes what they report.
    const Case* current = nullptr;
    table.record(init, [&](std::uint8_t*, kravel_context* ctx) { ctx->r2 = current->init; });
    table.record(find, [&](std::uint8_t*, kravel_context* ctx) { ctx->r2 = current->find; });
    table.record(free_blocks, [&](std::uint8_t* ram, kravel_context* ctx) {
        kravel::mem_w(ram, std::uint32_t(ctx->r5)) = std::uint32_t(current->free_bytes);
        ctx->r2 = current->free_result;
    });
    for (std::uint32_t at : {remove, add, route}) table.record(at);
    // Unlike its neighbours this one does the real work: r4, r5 and r6 are the queue, its message
    // buffer and its capacity.
    table.record(create, [](std::uint8_t* ram, kravel_context* ctx) {
        osemu::osCreateMesgQueue(ram, std::uint32_t(ctx->r4), std::uint32_t(ctx->r5), std::int32_t(ctx->r6));
    });
    table.record(set_event);
    // The check reads these two values from game memory and hands them to the file search, where
    // they are expected again as its second and third arguments.
    rdram.h(0x8008FAE8) = 0x3031;
    rdram.w(0x8008FAE4) = 0x4E424F45;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.result);
        current = &k;
        num_files = k.files;
        // The expectations below index the calls by position, so each row has to start from an
        // empty record.
        table.forget_calls();
        EXPECT_EQ(caller.call(func_80026384, Args().w(0)), k.result);
        std::vector<std::uint32_t> order = table.call_order();
        // The routing is the same for all rows: the client leaves, the private queue is created
        // and bound, and only then is the pak touched. Afterwards SI is routed back before the
        // client returns, also when the first pak call already ended the check.
        std::vector<std::uint32_t> expected = {remove, create, set_event};
        expected.insert(expected.end(), k.pak_calls.begin(), k.pak_calls.end());
        expected.insert(expected.end(), {route, add});
        EXPECT_EQ(order, expected);
        const auto c = table.calls();
        EXPECT_EQ(c[0].a[0], 0x801A8868u);
        EXPECT_EQ(c[0].a[1], 0x801AAAF8u);
        // The message buffer starts 24 bytes after the queue, directly behind the queue structure,
        // and holds 20 messages.
        EXPECT_EQ(std::vector<std::uint32_t>(c[1].a, c[1].a + 3), (std::vector<std::uint32_t>{0x8019FB78, 0x8019FB90, 20}));
        EXPECT_EQ(std::vector<std::uint32_t>(c[2].a, c[2].a + 3), (std::vector<std::uint32_t>{5, 0x8019FB78, 1}));
        EXPECT_EQ(c[3].a[0], 0x8019FB78u);
        EXPECT_EQ(c[3].a[2], 0u) << "channel";
        // Call 4 is the file search only if the check got past init; in the shorter rows it is the
        // routing back.
        if (k.pak_calls.size() >= 2) {
            EXPECT_EQ(c[4].a[0], c[3].a[1]) << "the same file-system record";
            EXPECT_EQ(c[4].a[1], 0x3031u);
            EXPECT_EQ(c[4].a[2], 0x4E424F45u);
            EXPECT_EQ(c[4].a[3], 0x8008FAEEu);
            EXPECT_EQ(c[4].stack[0], 0x8008FAEAu);
        }
        const auto& last = c.back();
        // The client goes back with the same first two arguments it was removed with, plus the
        // main message queue.
        EXPECT_EQ(std::vector<std::uint32_t>(last.a, last.a + 3), (std::vector<std::uint32_t>{0x801A8868, 0x801AAAF8, 0x801A8750}));
    }
}

TEST_F(FrontEnd, PakRoutinesOnTheirOwn) {
    constexpr std::uint32_t record = 0x80330000, free_blocks = 0x8006D0F0, find = 0x8006CDE0;
    // The runtime's osPfsNumFiles reports no pak: an error, so 1.
    EXPECT_EQ(caller.call(func_800264D4, Args().w(record)), 1);
    // Installed after the first expectation, which depends on the runtime's own routine.
    kravel::system::set_pak_num_files_routine(fake_num_files);
    // A full directory gives 27, and zero entries of zero count as full. An error is reduced to 1
    // whatever its value, so 5 does not come through.
    for (const auto& [files, result] : {std::pair{NumFiles{0, 16, 3}, 0}, std::pair{NumFiles{0, 16, 16}, 27},
                                        std::pair{NumFiles{0, 0, 0}, 27}, std::pair{NumFiles{5, 16, 3}, 1}}) {
        num_files = files;
        EXPECT_EQ(caller.call(func_800264D4, Args().w(record)), result) << files.used;
    }
    struct Case {
        std::int32_t error, bytes, result;
    };
    Case current{};
    table.record(free_blocks, [&](std::uint8_t* ram, kravel_context* ctx) {
        kravel::mem_w(ram, std::uint32_t(ctx->r5)) = std::uint32_t(current.bytes);
        ctx->r2 = current.error;
    });
    // Here an error is returned as it is, 4 as 4, and the byte count is then ignored: error 1 with
    // 0x9000 bytes still gives 1. The whole check turns such an error into 0.
    for (const Case& k : {Case{0, 0x5D00, 0}, Case{0, 0x5CFF, 21}, Case{4, 0, 4}, Case{1, 0x9000, 1}}) {
        current = k;
        EXPECT_EQ(caller.call(func_80026524, Args().w(record)), k.result) << k.bytes;
    }
    table.record(find, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 5; });
    rdram.h(0x8008FAE8) = 0x1234;
    EXPECT_EQ(caller.call(func_8002648C, Args().w(record)), 5);
    const auto c = table.calls(find).back();
    EXPECT_EQ(c.a[0], record);
    EXPECT_EQ(c.a[1], 0x1234u);
    EXPECT_EQ(c.stack[0], 0x8008FAEAu);
}

// Each arrow animation frame by frame: the images (palette, then pixels) and the states.
TEST_F(FrontEnd, ArrowAnimationsStepThroughTheirImages) {
    struct Step {
        std::uint32_t pixels, palette;
        std::int32_t state;
    };
    // The animation is a cycle of five states. States 2 and 3 show the same image, as do 1 and 4,
    // and the sixth step repeats the first to show that state 0 starts it again.
    const Step steps[] = {{0x803856D0, 0x80385718, 1}, {0x80385730, 0x80385778, 2}, {0x80385730, 0x80385778, 3},
                          {0x803856D0, 0x80385718, 4}, {0x80385670, 0x803856B8, 0}, {0x803856D0, 0x80385718, 1}};
    for (bool down : {false, true}) {
        SCOPED_TRACE(down ? "down" : "up");
        rdram.b(down ? 0x8008EAA8 : 0x8008EAA4) = 0;
        for (const Step& s : steps) {
            // Rewinding the pointer leaves only the current frame's commands between list and
            // head.
            rdram.w(head) = list;
            const std::int32_t state = caller.call(down ? func_80027104 : func_80026DE8, Args().w(head));
            // The up arrow counts with negative states, so its byte has to be read back as signed:
            // state -1 is stored as 0xFF.
            EXPECT_EQ(state, down ? s.state : -s.state);
            EXPECT_EQ(std::int8_t(rdram.b(down ? 0x8008EAA8 : 0x8008EAA4)), state);
            const auto c = gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
            std::vector<std::uint32_t> images;
            for (const auto& k : c) if (k.opcode == gbi::G_SETTIMG) images.push_back(k.w1);
            EXPECT_EQ(images, (std::vector<std::uint32_t>{s.palette, s.pixels}));
        }
    }
    // At rest: the up arrow over y 181..189, the down arrow over 213..221 read from t = 7 upwards.
    for (std::uint32_t which : {0u, 1u}) {
        rdram.w(head) = list;
        caller.call(func_80026B34, Args().w(head).w(which));
        const auto c = gbi::read_commands(rdram, list, (rdram.w(head) - list) / 8);
        std::vector<std::uint32_t> images;
        const gbi::Command* rect = nullptr;
        std::size_t at = 0;
        for (std::size_t i = 0; i < c.size(); i++) {
            if (c[i].opcode == gbi::G_SETTIMG) images.push_back(c[i].w1);
            if (c[i].opcode == gbi::G_TEXRECT) {
                rect = &c[i];
                // The texture start and step follow the rectangle as two separate commands, so its
                // index is needed to find them.
                at = i;
            }
        }
        EXPECT_EQ(images, (std::vector<std::uint32_t>{0x803856B8, 0x80385670}));
        ASSERT_NE(rect, nullptr);
        const std::uint32_t y0 = which == 0 ? 181 : 213;
        // Quarter pixels again: x 99 is shifted by 2 and then by 12, hence 14. For y 181 the low
        // bits are 724 and the lower edge is 189 * 4 = 756.
        EXPECT_EQ(rect->w1, 99u << 14 | y0 << 2) << rect->text();
        EXPECT_EQ(rect->w0 & 0xFFF, (y0 + 8) * 4);
        // Both arrows share one image. The down arrow starts at row 7, 7 * 32 = 0xE0, and steps by
        // -1.0, which is 0xFC00 where 1.0 is 0x0400, so it is drawn upside down.
        EXPECT_EQ(c[at + 1].w1, which == 0 ? 0u : 0x000000E0u);
        EXPECT_EQ(c[at + 2].w1, which == 0 ? 0x04000400u : 0x0400FC00u);
    }
}

TEST_F(FrontEnd, LabelFollowsTheSelectedOption) {
    // Indexed by option, which is not the order in memory: option 2 has the lowest addresses.
    const std::pair<std::uint32_t, std::uint32_t> images[] = {{0x80385E80, 0x803861D0}, {0x80385B08, 0x80385E58},
                                                              {0x80385790, 0x80385AE0}, {0x803861F8, 0x80386548},
                                                              {0x80386570, 0x803868C0}, {0x803868E8, 0x80386C38}};
    // Runs one past the six options, to reach the case with no label.
    for (std::uint32_t option = 0; option < 7; option++) {
        SCOPED_TRACE(option);
        // The 20 bytes are the whole label: six halfwords, which are the same for the six options,
        // then the two image addresses at +12 and +16.
        rdram.fill(0x8019E0B8, 20, 0xEE);
        rdram.w(0x8008F290) = option;
        caller.call(func_800275EC);
        if (option == 6) {
            EXPECT_EQ(rdram.w(0x8019E0B8 + 12), 0xEEEEEEEEu) << "no option: unchanged";
            continue;
        }
        const std::uint16_t fields[6] = {112, 15, 112, 15, 54, 196};
        for (std::uint32_t i = 0; i < 6; i++) EXPECT_EQ(rdram.h(0x8019E0B8 + 2 * i), fields[i]) << i;
        EXPECT_EQ(rdram.w(0x8019E0B8 + 12), images[option].first);
        EXPECT_EQ(rdram.w(0x8019E0B8 + 16), images[option].second);
    }
}

// Three held buttons, then two newly pressed ones, all on pad 2; the first missing one stops it.
TEST_F(FrontEnd, HiddenCombinationNeedsAllFiveButtonsOfPadTwo) {
    struct Case {
        std::uint16_t held, pressed;
        std::uint8_t unlocked;
    };
    // 0x2030 is three held buttons and 0x0003 two pressed ones. Extra buttons do no harm, as the
    // second row shows. The later rows each lack one button, and the last has all five with held
    // and pressed exchanged.
    const Case cases[] = {{0x2030, 0x0003, 1}, {0x2030 | 0x8000, 0x0003 | 0x1000, 1}, {0x2020, 0x0003, 0},
                          {0x0030, 0x0003, 0}, {0x2030, 0x0002, 0}, {0x2030, 0x0001, 0}, {0x0003, 0x2030, 0}};
    for (const Case& k : cases) {
        // Without this reset the unlock from the first rows would carry over into those that must
        // fail.
        rdram.b(0x8008F29C) = 0;
        rdram.h(0x8010CABA) = k.held;
        rdram.h(0x8010CABC) = k.pressed;
        rdram.h(0x8010CAB2) = 0x2030;   // pad 1 does not count
        rdram.h(0x8010CAB4) = 0x0003;
        caller.call(func_800277E0);
        EXPECT_EQ(rdram.b(0x8008F29C), k.unlocked) << std::hex << k.held << " " << k.pressed;
    }
}

} // namespace
