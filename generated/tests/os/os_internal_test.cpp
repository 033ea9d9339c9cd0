// The OS library internals: the interrupt-time PI routines and the RCP registers on a test
// address space that maps them, the task-address converter, the thread-dispatch remnants, and
// on the real OS emulation the PI access queue and the VI manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "common/translated.h"
#include "kravel/tlb.h"
#include "kravel_test/game_runtime.h"
#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/threads.h"
#include "sdk/sdk.h"
#include "support/sdk_data.h"
#include "kravel_test/hooks.h"

namespace sdk_test {
namespace {

using kravel_test::Args;
using kravel_test::GameRuntime;
using kravel::translated::call;

// An entry is 8 bytes, the queue and then the message, so event 8 (PI) is at +64 and event 12
// (fault) at +96.
constexpr std::uint32_t event_table = 0x801AAB10;
// The word holding the first runnable thread; the threads are linked through their own first word.
constexpr std::uint32_t run_queue = 0x80094878;
constexpr std::uint32_t queue = 0x80300000, ring = 0x80300040;
constexpr std::uint32_t thread = 0x80310000, waiting_thread = 0x80310200;

class OsInternals : public Sdk {
protected:
    // Four slots, which the wrap in messages() and the full-queue check below depend on.
    OsInternals() { osemu::osCreateMesgQueue(rdram, queue, ring, 4); }
    // Reads the waiting messages oldest first without taking them out: the count is at +8 and the
    // oldest slot at +12. With first = 3 and three messages, the slots read are 3, 0 and 1.
    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        const std::int32_t valid = std::int32_t(rdram.w(queue + 8)), first = std::int32_t(rdram.w(queue + 12));
        for (std::int32_t i = 0; i < valid; i++) out.push_back(rdram.w(ring + 4 * std::uint32_t((first + i) % 4)));
        return out;
    }
};

TEST_F(OsInternals, PiEventPostsIntoItsQueueAndWakesTheFirstWaiter) {
    // The queue word of the entry is still 0. The later check for exactly one message also shows
    // that this call posted none.
    caller.call(__osPiPostEvent);   // no queue registered: nothing
    rdram.w(event_table + 64) = queue;
    rdram.w(event_table + 68) = 0x5A;
    // With an empty queue and first = 3, the message must land in slot 3, which is ring + 12.
    rdram.w(queue + 12) = 3;   // the ring wraps
    rdram.w(queue + 0) = waiting_thread;
    rdram.w(waiting_thread) = 0x80310400;   // the next waiter
    caller.call(__osPiPostEvent);
    EXPECT_EQ(messages(), std::vector<std::uint32_t>{0x5A});
    EXPECT_EQ(rdram.w(ring + 12), 0x5Au);
    EXPECT_EQ(rdram.w(queue + 0), 0x80310400u) << "the first waiter is taken off the receive list";
    // One message is already waiting, so three of these five fill the ring and the last two are
    // dropped.
    for (int i = 0; i < 5; i++) caller.call(__osPiPostEvent);
    EXPECT_EQ(messages().size(), 4u) << "a full queue drops the message";
}

TEST_F(OsInternals, DriveInterruptOnTheRegistersOfATestAddressSpace) {
    // These are hardware addresses outside normal RAM. Mapping them makes them plain memory, so
    // register writes can be read back.
    rdram.map(0xA4600000, 0x1000);   // PI registers
    rdram.map(0xA5000000, 0x1000);   // the drive's registers
    // The routine finds its control word through this pointer, at +0x24 of the block.
    rdram.w(0x801AD484) = 0x80320000;
    rdram.w(0x80320000 + 0x24) = 0x12345678 | 0x10000000;
    // The 2 set beforehand must survive: 0x100401 | 0x2 gives the 0x100403 checked below.
    rdram.w(0x80094830) = 0x2;
    // The routine ends by posting the PI event, so the entry must be filled in before the call.
    rdram.w(event_table + 64) = queue;
    rdram.w(event_table + 68) = 0x99;
    caller.call(__osPiDriveInterrupt);
    EXPECT_EQ(rdram.w(0xA5000510), 0x02345678u) << "the control word ends without bit 0x10000000";
    EXPECT_EQ(rdram.w(0xA4600010), 2u) << "interrupt cleared";
    EXPECT_EQ(rdram.w(0x80094830), 0x100403u);
    EXPECT_EQ(messages(), std::vector<std::uint32_t>{0x99});
}

TEST_F(OsInternals, TaskConversionMakesExactlyTheListedWordsPhysical) {
    constexpr std::uint32_t task = 0x80330000;
    // The words differ from one another, so one copied to the wrong offset would show.
    for (std::uint32_t i = 0; i < 16; i++) rdram.w(task + 4 * i) = 0x80100000 + 0x100 * i;
    rdram.w(task + 0x18) = 0;   // a listed word that is 0 stays 0
    // An uncached address must lose its base too: 0xA0200010 becomes 0x00200010.
    rdram.w(task + 0x2C) = 0xA0200010;
    // The result is a copy at a fixed address, so a later conversion overwrites an earlier one.
    EXPECT_EQ(std::uint32_t(caller.call(spTaskVirtualToPhysical, Args().w(task))), 0x801AC0D0u);
    for (std::uint32_t i = 0; i < 16; i++) {
        const std::uint32_t offset = 4 * i;
        const std::uint32_t original = rdram.w(task + offset);
        const bool listed = offset == 0x10 || offset == 0x18 || offset == 0x20 || offset == 0x28 || offset == 0x2C ||
                            offset == 0x30 || offset == 0x38;
        // A listed word keeps its low 29 bits: at offset 0x10, 0x80100400 becomes 0x00100400. The
        // remaining words must come through unchanged.
        EXPECT_EQ(rdram.w(0x801AC0D0 + offset), listed ? original & 0x1FFFFFFF : original) << std::hex << offset;
    }
}

TEST_F(OsInternals, FramebufferQueriesAndThePairedWord) {
    // The two words point at the current and the next video context; the framebuffer is at +4 of a
    // context.
    rdram.w(0x80094C50) = 0x80340000;
    rdram.w(0x80094C54) = 0x80340020;
    rdram.w(0x80340004) = 0x80400000;
    rdram.w(0x80340024) = 0x80425800;
    EXPECT_EQ(std::uint32_t(caller.call(viCurrentContextFramebuffer)), 0x80400000u);
    EXPECT_EQ(std::uint32_t(caller.call(viNextContextFramebuffer)), 0x80425800u);

    // The value is returned once the word at 0x80094840 is nonzero; until then the result is 0.
    rdram.w(0x80094848) = 0x1234;
    EXPECT_EQ(caller.call(osPairedWordRead), 0);
    rdram.w(0x80094840) = 1;
    EXPECT_EQ(caller.call(osPairedWordRead), 0x1234);
}

TEST_F(OsInternals, ThreadListsAndFaults) {
    // Pop the head of a list.
    rdram.w(0x80350000) = thread;
    rdram.w(thread) = waiting_thread;
    EXPECT_EQ(std::uint32_t(caller.call(threadQueuePopHead, Args().w(0x80350000))), thread);
    EXPECT_EQ(rdram.w(0x80350000), waiting_thread);

    // Pushed onto the run queue, then the dispatch stub.
    rdram.w(run_queue) = waiting_thread;
    // These routines take the thread in r26, as exception code does, and not as an argument.
    // Registers are 64 bits wide and hold a 32-bit address sign-extended.
    caller.setup().r26 = kravel::sext32(thread);
    caller.invoke(threadPushAndDispatch);
    EXPECT_EQ(rdram.w(run_queue), thread);
    EXPECT_EQ(rdram.w(thread), waiting_thread);

    // A fault: marked, the bad address kept, the fault event (12) posted.
    rdram.w(event_table + 96) = queue;
    rdram.w(event_table + 100) = 0xFA;
    // Coprocessor 0 register 8 is the bad virtual address, which the fault routine must save at
    // +0x124 of the thread.
    cop0_register_write(rdram, nullptr, 8, 0x00001230);
    caller.setup().r26 = kravel::sext32(thread);
    caller.invoke(threadFaultAndDispatch);
    EXPECT_EQ(rdram.w(0x80094884), thread);
    EXPECT_EQ(rdram.h(thread + 0x10), 1);
    EXPECT_EQ(rdram.h(thread + 0x12), 2);
    EXPECT_EQ(rdram.w(thread + 0x124), 0x1230u);
    EXPECT_EQ(messages(), std::vector<std::uint32_t>{0xFA});

    // Coprocessor 1 unusable: the FPU is enabled for the thread, which goes back to run.
    rdram.w(thread + 0x118) = 0x1;
    // Emptied so that finding the thread here afterwards proves this call put it back.
    rdram.w(run_queue) = 0;
    kravel_context& ctx = caller.setup();
    ctx.r26 = kravel::sext32(thread);
    // r8 is the cause word. 0x2C holds exception code 0x2C >> 2 = 11, coprocessor unusable, and
    // bits 28 and 29 give the coprocessor's number, here 1.
    ctx.r8 = kravel::sext32(0x1000002C);
    caller.invoke(threadCoprocessorFault);
    EXPECT_EQ(rdram.w(thread + 0x18), 1u);
    // Bit 29 of the saved status enables coprocessor 1; the bit that was already set is kept.
    EXPECT_EQ(rdram.w(thread + 0x118), 0x20000001u);
    EXPECT_EQ(rdram.w(run_queue), thread);
    // Still the one message from the fault above, so this case posted nothing.
    EXPECT_EQ(messages().size(), 1u);

    // Any other coprocessor: a fault.
    rdram.h(thread + 0x10) = 0;
    caller.setup().r26 = kravel::sext32(thread);
    // The same exception code, but bits 28 and 29 now give coprocessor 2.
    caller.ctx().r8 = kravel::sext32(0x2000002C);
    caller.invoke(threadCoprocessorFault);
    EXPECT_EQ(rdram.h(thread + 0x10), 1);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(OsInternals, EventPostFromAnExceptionContinuesAtRa) {
    int continued = 0;
    // Stands at the address placed in r31 and counts arrivals, since the routine goes on there by
    // a jump through the function table.
    table.fake(0x80400000, [&](std::uint8_t*, kravel_context*) { continued++; });
    rdram.w(event_table + 96) = queue;
    rdram.w(event_table + 100) = 0xFB;
    // The argument is the byte offset into the event table, 12 * 8 = 96, not the event's number.
    kravel_context& ctx = caller.setup(Args().w(96));
    ctx.r31 = kravel::sext32(0x80400000);
    caller.invoke(eventPostFromException);
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(messages(), std::vector<std::uint32_t>{0xFB});
}

TEST_F(OsInternals, TheExceptionVectorJumpFindsNoFunction) {
    // The failed lookup ends the process, so the call has to run in a child process, where the
    // exit code and the error text are checked.
    EXPECT_EXIT(caller.call(exceptionVectorJump), testing::ExitedWithCode(1), "Failed to find function at 0x800708B0");
}

// On the real OS emulation ---------------------------------------------------------------------

class OnTheOs : public Sdk {
protected:
    GameRuntime runtime{rdram, table};
    // Set on a game thread and polled by the test's thread, hence atomic.
    std::atomic<bool> done{false};
};

TEST_F(OnTheOs, PiAccessQueueHandsAccessToOneThreadAtATime) {
    std::vector<std::string> log;
    constexpr std::uint32_t other = 0x80360000, other_entry = 0x80360400;
    // Runs at priority 20 against the main thread's 10. It gets ahead whenever it can run, so the
    // order of the log shows when it was blocked.
    table.fake(other_entry, [&](std::uint8_t* ram, kravel_context* ctx) {
        log.push_back("other waits");
        call(ram, ctx, __osPiGetAccess);
        log.push_back("other has access");
        call(ram, ctx, __osPiRelAccess);
    });
    runtime.boot(10, [&](std::uint8_t* ram, kravel_context* ctx) {
        call(ram, ctx, __osPiGetAccess);
        EXPECT_EQ(kravel::mem_w(ram, 0x80094C60), 1u) << "created on first use";
        // The queue holds one token: 0 messages means access is taken, 1 means it is free.
        EXPECT_EQ(osemu::mesg_queue_valid_count(ram, 0x801AD498), 0);
        osemu::osCreateThread(ram, other, 7, other_entry, 0, 0x80370000, 20);
        osemu::osStartThread(ram, other);   // more urgent: runs until it blocks
        log.push_back("main releases");
        // Handing back the token wakes the other thread, which logs, releases and ends before this
        // call returns. That is why "main goes on" comes last and the token is back by then.
        call(ram, ctx, __osPiRelAccess);
        log.push_back("main goes on");
        EXPECT_EQ(osemu::mesg_queue_valid_count(ram, 0x801AD498), 1);
        done = true;
    });
    GameRuntime::wait_until(done, std::chrono::seconds(10), "PI access");
    runtime.shutdown();
    EXPECT_EQ(log, (std::vector<std::string>{"other waits", "main releases", "other has access", "main goes on"}));
}

// The VI manager's record, thread, queue and messages (N64 addresses of the game's data).
constexpr std::uint32_t vi_thread = 0x801AAEB0, vi_queue = 0x801AC060;
constexpr std::uint32_t vi_context = 0x80380000;

TEST_F(OnTheOs, ViManagerIsCreatedOnceAndStaysBlockedWhileVisGoElsewhere) {
    runtime.with_events();
    runtime.set_game_started(true);
    // Starting values that no successful run produces, so a body that never got this far is
    // noticed.
    std::int32_t priority_after = -1, second_thread_count = -1;
    std::size_t threads_before = 0, threads_after = 0;
    std::uint32_t blocked_before = 0, blocked_after = 0, vi_messages = 0;
    runtime.boot(10, [&](std::uint8_t* ram, kravel_context* ctx) {
        // The manager takes its current context from this word and the number of retraces per
        // signal from +2 of it.
        kravel::mem_w(ram, 0x80094C50) = vi_context;
        kravel::mem_h(ram, vi_context + 2) = 1;
        threads_before = osemu::live_thread_count();
        call(ram, ctx, osCreateViManager, 254);
        // A thread address of 0 means the calling thread.
        priority_after = osemu::osGetThreadPri(ram, 0);
        threads_after = osemu::live_thread_count();
        // The first word of a queue is its list of blocked receivers. Finding the manager there
        // shows that it has already run and is waiting.
        blocked_before = kravel::mem_w(ram, vi_queue);

        const std::uint32_t retraces = 0x80390000;
        osemu::osCreateMesgQueue(ram, retraces, retraces + 0x20, 8);
        osemu::osViSetEvent(retraces, 0x77, 1);
        // The receive blocks, so the loop ends after three real VI messages. Without them the wait
        // below gives up after ten seconds.
        for (; vi_messages < 3; vi_messages++) osemu::osRecvMesg(ram, retraces, 0, 1);
        blocked_after = kravel::mem_w(ram, vi_queue);

        call(ram, ctx, osCreateViManager, 254);
        second_thread_count = std::int32_t(osemu::live_thread_count());
        done = true;
    });
    GameRuntime::wait_until(done, std::chrono::seconds(10), "VI manager");
    EXPECT_EQ(rdram.w(vi_thread + 4), 254u) << "the manager thread's priority";
    EXPECT_EQ(rdram.w(0x80093680), 1u);
    EXPECT_EQ(rdram.w(0x80093684), vi_thread);
    EXPECT_EQ(rdram.w(0x8009368C), vi_queue);
    // The first halfword is the message's type: 13 for the retrace message and 14 for the counter
    // message.
    EXPECT_EQ(rdram.h(0x801AC090), 13);
    EXPECT_EQ(rdram.h(0x801AC0A8), 14);
    EXPECT_EQ(priority_after, 10) << "the caller returns at its own priority";
    EXPECT_EQ(threads_after, threads_before + 1);
    EXPECT_EQ(blocked_before, vi_thread) << "the manager waits on its queue";
    EXPECT_EQ(vi_messages, 3u);
    EXPECT_EQ(blocked_after, vi_thread) << "VI messages reach the game's queue, not the manager's";
    EXPECT_EQ(rdram.w(vi_queue + 8), 0u);
    EXPECT_EQ(second_thread_count, std::int32_t(threads_after)) << "a second call creates nothing";
    runtime.shutdown();
}

TEST_F(OnTheOs, ViManagerCountsRetracesAndSignalsTheContextsQueue) {
    std::uint32_t signalled = 0;
    std::uint32_t retraces_seen = 0;
    // with_events is not called here; the body sends the manager its messages itself, so the
    // number of retraces is known exactly.
    runtime.boot(10, [&](std::uint8_t* ram, kravel_context* ctx) {
        const std::uint32_t context_queue = 0x803A0000;
        osemu::osCreateMesgQueue(ram, context_queue, context_queue + 0x20, 4);
        kravel::mem_w(ram, 0x80094C50) = vi_context;
        kravel::mem_h(ram, vi_context + 2) = 2;   // every second retrace
        kravel::mem_w(ram, vi_context + 0x10) = context_queue;
        kravel::mem_w(ram, vi_context + 0x14) = 0x55;
        call(ram, ctx, osCreateViManager, 254);

        // As the VI interrupt would: retrace and counter messages into the manager's queue.
        osemu::osSendMesg(ram, vi_queue, 0x801AC090, 0);
        EXPECT_EQ(osemu::mesg_queue_valid_count(ram, context_queue), 0) << "one retrace of two";
        // A counter message must not count as a retrace. Two retraces are expected in total
        // despite three messages.
        osemu::osSendMesg(ram, vi_queue, 0x801AC0A8, 0);
        osemu::osSendMesg(ram, vi_queue, 0x801AC090, 0);
        // The second retrace brings the countdown to 0, which sends 0x55 to the context's queue
        // and starts again from 2.
        osemu::osRecvMesg(ram, context_queue, 0x803A0040, 1);
        signalled = kravel::mem_w(ram, 0x803A0040);
        retraces_seen = kravel::mem_w(ram, 0x801AD33C);
        done = true;
    });
    GameRuntime::wait_until(done, std::chrono::seconds(10), "VI manager retraces");
    runtime.shutdown();
    EXPECT_EQ(signalled, 0x55u);
    EXPECT_EQ(retraces_seen, 2u);
    EXPECT_EQ(rdram.h(0x801AC0C0), 2) << "the countdown is reloaded from the context";
    // The count register's value depends on timing, so the check is just that something was
    // stored.
    EXPECT_NE(rdram.w(0x801AD338), 0u) << "the base count follows the count register";
}

} // namespace
} // namespace sdk_test
