// The frame driver and task submission: the contexts and framebuffers it takes, the segment
// table, the task words, the two-task limit, the call counter, and the drain before a ROM load.
#include <gtest/gtest.h>

#include <vector>

#include "kravel_test/gbi.h"
#include "kravel_test/hooks.h"
#include "osemu/mesgqueue.h"
#include "scene/scene.h"
#include "support/game_fixture.h"

namespace {

namespace addr = kravel::scene::addr;
namespace context = kravel::scene::context;
namespace doubles = kravel_test::doubles;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;

// Runs the game's frame and drain routines against an RDRAM image and judges them by what they
// leave in memory and by the outside calls a recording table catches. Those outside functions are
// known only by address, so the table is keyed by the addresses below. The count of outstanding
// tasks ties the tests together: submitting a frame raises it, a type 2 message in the drain
// lowers it, and at two the driver stops building. Tests that run several frames must therefore
// lower the count themselves or expect skipped frames.
constexpr std::uint32_t send_mesg = 0x800686D0, virtual_to_physical = 0x80067EB0, read_controllers = 0x800092C4,
                        vi_black = 0x8006CC60;
constexpr std::uint32_t cmd_queue = 0x801A88E0;

// Puts the driver in a state where a call to frame() builds and submits: graphics enabled, game
// mode 1, a known command queue and two segment sources. A test that wants another state
// overwrites these words before its first frame.
class FrameDriver : public game_test::Game {
protected:
    FrameDriver() {
        table.record(send_mesg);   // the scheduler's command queue, seen from the sender
        rdram.w(addr::sched_cmd_queue) = cmd_queue;
        rdram.w(addr::graphics_enabled) = 1;
        rdram.w(addr::current_game_mode) = 1;
        // The two sources lie in different address windows, 0x80000000 and 0xA0000000. Both must
        // lose their top three bits on the way into the segment table: 0x80123450 becomes
        // 0x00123450 and 0xA0345670 becomes 0x00345670.
        rdram.w(addr::segment_1_source) = 0x80123450;
        rdram.w(addr::segment_4_source) = 0xA0345670;
    }
    void frame() { caller.call(gfx_frame_build_and_submit); }
};

TEST_F(FrameDriver, NothingHappensWhileGraphicsAreDisabled) {
    rdram.w(addr::graphics_enabled) = 0;
    // A snapshot of 0x80 bytes taken before the call, so the check covers the driver's
    // neighbouring state words and not just the counter.
    const std::vector<std::uint8_t> words = rdram.bytes(0x8008B840, 0x80);
    frame();
    EXPECT_EQ(rdram.bytes(0x8008B840, 0x80), words) << "not even the call counter";
    EXPECT_TRUE(table.calls().empty());
}

TEST_F(FrameDriver, FramesRotateContextsAndFramebuffersAndSendTheirTasks) {
    // Two contexts alternate while three framebuffers rotate, so three frames are the fewest that
    // show both cycles: the context has already returned to 0 while the framebuffer reaches the
    // third, 0x8024B000.
    const std::uint32_t contexts[3] = {addr::frame_context_0, addr::frame_context_1, addr::frame_context_0};
    for (int n = 0; n < 3; n++) {
        SCOPED_TRACE(n);
        frame();
        const std::uint32_t c = contexts[n];
        const std::uint32_t framebuffer = 0x80200000 + 0x25800 * std::uint32_t(n);
        EXPECT_EQ(rdram.w(c + context::framebuffer), framebuffer);
        EXPECT_EQ(rdram.w(addr::segment_table + 4), 0x00123450u);
        EXPECT_EQ(rdram.w(addr::segment_table + 8), (c + context::viewports) & 0x1FFFFFFF);
        EXPECT_EQ(rdram.w(addr::segment_table + 12), framebuffer - 0x80000000);
        EXPECT_EQ(rdram.w(addr::segment_table + 16), 0x00345670u);
        EXPECT_EQ(rdram.w(addr::last_framebuffer), std::uint32_t(n));
        EXPECT_EQ(rdram.w(addr::tasks_outstanding), 1u);
        // One getter gives the framebuffer of the frame just built, the other the one the next
        // frame will take. After the third frame the latter wraps: (2 + 1) % 3 is 0, hence
        // 0x80200000.
        EXPECT_EQ(std::uint32_t(caller.call(func_8001E8A4)), framebuffer);
        EXPECT_EQ(std::uint32_t(caller.call(func_8001E870)), 0x80200000 + 0x25800 * std::uint32_t((n + 1) % 3));

        // The task, in the scheduler's layout at the context's start.
        const std::vector<gbi::Command> list = gbi::read_list(rdram, c + context::display_list);
        // Words 0 to 3 are the scheduler's own header, words 4 to 19 the sixteen-word OSTask, and
        // the last two the reply queue and message. Word 1 is read back from the context, so the
        // table sets no demand on it. Word 17 is the list's length in bytes: 23 commands of 8
        // bytes make 184.
        const std::uint32_t expected[22] = {
            0, rdram.w(c + 4), 0xE3, framebuffer, 1, 0, 0x8007BE00, 208, 0x8007D300, 4096, 0x800C7210, 2048,
            0x801AEE70, 1024, 0x801AE660, 0x801AEE60, c + 27576, std::uint32_t(list.size()) * 8, 0x801AF270, 3072,
            0x801A8750, c + 101304};
        for (std::uint32_t w = 0; w < 22; w++) EXPECT_EQ(rdram.w(c + 4 * w), expected[w]) << "word " << w;
        EXPECT_EQ(list.size(), 23u);
        const auto sent = table.calls(send_mesg);
        // Recorded calls accumulate over the loop, so frame n must have added exactly one. This is
        // an ASSERT because back() on an empty list would be undefined.
        ASSERT_EQ(sent.size(), std::size_t(n + 1));
        EXPECT_EQ(sent.back().a[0], cmd_queue);
        EXPECT_EQ(sent.back().a[1], c);
        EXPECT_EQ(sent.back().a[2], 1u) << "blocking";
        // Without this the count would stand at two before the third pass, and that frame would be
        // skipped instead of built.
        rdram.w(addr::tasks_outstanding) -= 1;   // its task-done message
    }
    EXPECT_EQ(rdram.w(addr::last_framebuffer), 2u);
    EXPECT_EQ(rdram.w(addr::next_framebuffer), 0u);
    EXPECT_EQ(rdram.w(addr::next_context), 1u);
    EXPECT_EQ(rdram.w(addr::frame_calls), 3u);
    EXPECT_EQ(table.count(doubles::first_frame_setup), 1u) << "the one-time set-up, before the first build";
    // Sequence numbers order calls across different functions, which separate per-function lists
    // could not show.
    EXPECT_LT(table.calls(doubles::first_frame_setup)[0].sequence, table.calls(send_mesg)[0].sequence);
}

TEST_F(FrameDriver, WithTwoTasksOutstandingFramesAreSkippedButCounted) {
    // Nothing lowers the count here: the first two calls raise it to 2, and the remaining three
    // submit nothing yet still bring the call counter to 5.
    for (int n = 0; n < 5; n++) frame();
    EXPECT_EQ(table.count(send_mesg), 2u) << "contexts 0 and 1, then every call skipped";
    EXPECT_EQ(table.calls(send_mesg)[1].a[1], addr::frame_context_1);
    EXPECT_EQ(rdram.w(addr::tasks_outstanding), 2u);
    EXPECT_EQ(rdram.w(addr::frame_calls), 5u);
    // With exactly one outstanding a frame is built again.
    rdram.w(addr::tasks_outstanding) = 1;
    frame();
    EXPECT_EQ(table.count(send_mesg), 3u);
    // Context 0 follows context 1 directly, so the three skipped calls did not advance the
    // rotation. Had they done so, five calls would have left context 1 next.
    EXPECT_EQ(table.calls(send_mesg)[2].a[1], addr::frame_context_0);
    EXPECT_EQ(rdram.w(addr::frame_calls), 6u);
}

TEST_F(FrameDriver, OtherMicrocodeSelectorsLeaveTheMicrocodeWords) {
    constexpr std::uint32_t c = addr::frame_context_1;
    for (std::uint32_t selector : {6u, 5u}) {
        // Markers that encode their own offset, for example 0xEEEE0020 at byte 32. They are
        // written again for each selector, since otherwise the values stored by 6 would still be
        // there when 5 is checked.
        for (std::uint32_t w : {32u, 40u, 56u, 60u}) rdram.w(c + w) = 0xEEEE0000 + w;
        // The second argument is the command count: 4 commands of 8 bytes give the data size of 32
        // expected for both selectors.
        caller.call(gfx_submit_task, Args().w(c).w(4).w(selector));
        EXPECT_EQ(rdram.w(c + 32), selector == 6 ? 0x8007BED0u : 0xEEEE0020u);
        EXPECT_EQ(rdram.w(c + 40), selector == 6 ? 0x800C6A10u : 0xEEEE0028u);
        EXPECT_EQ(rdram.w(c + 56), selector == 6 ? 0x801AE660u : 0xEEEE0038u);
        EXPECT_EQ(rdram.w(c + 60), selector == 6 ? 0x801AEE60u : 0xEEEE003Cu);
        EXPECT_EQ(rdram.w(c + 68), 32u);
    }
}

// The drain waits for the outstanding tasks on the queue, handling what arrives, then empties it.
TEST_F(FrameDriver, DrainHandlesMessagesUntilNoTaskIsOutstandingThenEmptiesTheQueue) {
    table.forget_calls();
    table.record(read_controllers);
    table.record(vi_black);
    // The ring holds eight one-word messages and ends at 0x80300040, well below the records. A
    // message is the address of a record whose first halfword is its type, so two messages of one
    // type share a record.
    constexpr std::uint32_t queue = 0x80300000, ring = 0x80300020, records = 0x80300100;
    auto record = [&](std::int16_t type) {
        const std::uint32_t at = records + 0x20 * std::uint32_t(type);
        rdram.h(at) = std::uint16_t(type);
        return at;
    };
    on_game_thread([&](std::uint8_t* ram, kravel_context*) {
        // One task outstanding; messages 1, 5, 2, 1, 3 waiting.
        osemu::osCreateMesgQueue(ram, queue, ring, 8);
        // Traced with one task outstanding: 1 leaves the count alone, 5 reads the controllers and
        // clears the pending flag, 2 brings the count to 0 and ends the wait. The trailing 1 and 3
        // are then thrown away unhandled.
        for (std::int16_t type : {1, 5, 2, 1, 3}) osemu::osSendMesg(ram, queue, record(type), 0);
        rdram.w(addr::tasks_outstanding) = 1;
        rdram.w(addr::pad_read_pending) = 1;
        caller.call(game_process_sched_messages, Args().w(queue));
        EXPECT_EQ(rdram.w(addr::tasks_outstanding), 0u);
        EXPECT_EQ(rdram.w(addr::pad_read_pending), 0u);
        EXPECT_EQ(osemu::mesg_queue_valid_count(ram, queue), 0) << "the 1 and 3 after the task's end are discarded";

        // Nothing outstanding: the queue is only emptied.
        for (std::int16_t type : {5, 2}) osemu::osSendMesg(ram, queue, record(type), 0);
        // A count already at 0 means the messages are dropped without being acted on. Handling the
        // 2 would have wrapped the unsigned count to 0xFFFFFFFF, and handling the 5 would have
        // added a second controller read.
        caller.call(game_process_sched_messages, Args().w(queue));
        EXPECT_EQ(osemu::mesg_queue_valid_count(ram, queue), 0);
        EXPECT_EQ(rdram.w(addr::tasks_outstanding), 0u);

        // A pre-NMI message raises the count by two and blanks the screen.
        osemu::osSendMesg(ram, queue, record(4), 0);
        // Three completions are needed because the count goes from 1 to 3 when the type 4 message
        // is handled. With fewer, the drain would go on waiting for a message.
        for (int i = 0; i < 3; i++) osemu::osSendMesg(ram, queue, record(2), 0);
        rdram.w(addr::main_frame_count) = 77;
        rdram.w(addr::tasks_outstanding) = 1;
        caller.call(game_process_sched_messages, Args().w(queue));
        EXPECT_EQ(rdram.w(addr::tasks_outstanding), 0u);
        EXPECT_EQ(rdram.w(addr::main_frame_count), 0u);
    });
    EXPECT_EQ(table.count(read_controllers), 1u) << "only the first drain's type 5";
    ASSERT_EQ(table.count(vi_black), 1u);
    EXPECT_EQ(table.calls(vi_black)[0].a[0], 1u);
}

} // namespace
