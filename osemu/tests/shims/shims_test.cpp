// OS-call shims: argument and result conventions, 64-bit arithmetic, address translation, stubs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "osemu/callbacks.h"
#include "osemu/events.h"
#include "osemu/shims.h"
#include "osemu/threads.h"
#include "osemu/timers.h"
#include "support/osemu_test.h"

using namespace osemu;

namespace {

// The low half is zero, so OR-ing it with a 32-bit value leaves that value intact.
constexpr std::uint64_t garbage = 0xDEADBEEF00000000ull;

kravel_context context() {
    kravel_context ctx;
    kravel::init_context(ctx);
    return ctx;
}

// Registers hold 32-bit halves; the upper halves of the register slots carry garbage that the
// shims must ignore.
void set_pair(kravel_context& ctx, std::uint64_t first, std::uint64_t second) {
    // The o32 convention passes 64-bit arguments high word first: the first in a0:a1, the second
    // in a2:a3. For the shifts this puts the count in a3.
    ctx.r4 = garbage | (first >> 32);
    ctx.r5 = garbage | (first & 0xFFFFFFFF);
    ctx.r6 = garbage | (second >> 32);
    ctx.r7 = garbage | (second & 0xFFFFFFFF);
}

// The shift drops the upper half of v0 and the mask that of v1, so this hides how the halves were
// extended; the arithmetic test checks that separately.
std::uint64_t result_pair(const kravel_context& ctx) { return (ctx.r2 << 32) | (ctx.r3 & 0xFFFFFFFF); }

struct ArithCase {
    const char* name;
    kravel_func shim;
    std::uint64_t a, b;
    std::uint64_t expected;   // the 64-bit result v0:v1
};

TEST(Shims, ArithmeticTable) {
    const std::uint64_t minus7 = static_cast<std::uint64_t>(-7ll);
    // The division cases cover inputs that are undefined in C++ and can trap on the host: a zero
    // divisor must give all ones, and the most negative value over -1 must give itself. Signedness
    // shows in the remainder case, where minus7 % 4 is 1 unsigned but would be -3 signed, and in
    // the right shift, where an arithmetic shift would give all ones instead of 1.
    const ArithCase cases[] = {
        {"signed -7 / 2 truncates toward zero", __ll_div_kravel, minus7, 2, static_cast<std::uint64_t>(-3ll)},
        {"unsigned -7 / 2", __ull_div_kravel, minus7, 2, minus7 / 2},
        {"second unsigned division", __ull_divremi_kravel, minus7, 2, minus7 / 2},
        {"second signed division", __ll_divremi_kravel, minus7, 2, static_cast<std::uint64_t>(-3ll)},
        {"large unsigned quotient", __ull_div_kravel, 0xFFFFFFFFFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFull},
        {"most negative over -1 does not trap", __ll_div_kravel, 0x8000000000000000ull, ~0ull, 0x8000000000000000ull},
        {"zero divisor does not trap (signed)", __ll_div_kravel, 5, 0, ~0ull},
        {"zero divisor does not trap (unsigned)", __ull_div_kravel, 5, 0, ~0ull},
        {"product keeps its low 64 bits", __ll_mul_kravel, 0x100000000ull, 0x100000000ull, 0},
        {"signed product", __ll_mul_kravel, minus7, 3, static_cast<std::uint64_t>(-21ll)},
        {"unsigned remainder", __ull_rem_kravel, 0x123456789ABCDEFull, 1000, 0x123456789ABCDEFull % 1000},
        {"second remainder is unsigned too", __ll_rem_kravel, minus7, 4, minus7 % 4},
        {"right shift is logical", __ull_rshift_kravel, 0x8000000000000000ull, 63, 1},
        {"shift count 64 shifts by 0", __ull_rshift_kravel, 0x1234ull, 64, 0x1234},
        {"left shift by 36", __ll_lshift_kravel, 0xFull, 36, 0xF000000000ull},
        {"left shift count taken modulo 64", __ll_lshift_kravel, 1, 65, 2},
    };
    for (const ArithCase& c : cases) {
        kravel_context ctx = context();
        set_pair(ctx, c.a, c.b);
        // A null RDRAM pointer will do, as these shims work on registers alone.
        c.shim(nullptr, &ctx);
        EXPECT_EQ(result_pair(ctx), c.expected) << c.name;
        // v0 and v1 are each sign-extended from their 32-bit halves.
        EXPECT_EQ(ctx.r2, kravel::sext32(static_cast<std::uint32_t>(c.expected >> 32))) << c.name;
        // For the quotient 0xFFFFFFFF, v0 is 0 while v1 must be 0xFFFFFFFFFFFFFFFF.
        EXPECT_EQ(ctx.r3, kravel::sext32(static_cast<std::uint32_t>(c.expected))) << c.name;
    }
}

TEST(Shims, ConversionTable) {
    struct Case {
        std::uint64_t value;
        float single;
        double dbl;
    };
    // Rounding separates the two types: 0x100000001 needs 33 bits, so the float drops the final 1
    // while the double keeps it. All ones rounds up to 2^64 in both.
    const Case cases[] = {
        {0, 0.0f, 0.0},
        {0xFFFFFFFFFFFFFFFFull, 18446744073709551616.0f, 18446744073709551616.0},   // 2^64, not negative
        {0x8000000000000000ull, 9223372036854775808.0f, 9223372036854775808.0},
        {0x0000000100000001ull, 4294967296.0f, 4294967297.0},
    };
    for (const Case& c : cases) {
        kravel_context ctx = context();
        set_pair(ctx, c.value, 0);
        // The single-precision result may replace only the low half of f0; the marker in the upper
        // half shows that. The conversion to double then overwrites the whole register.
        ctx.f0.u64 = 0xAAAAAAAA00000000ull;
        __ull_to_f_kravel(nullptr, &ctx);
        EXPECT_EQ(ctx.f0.fl, c.single) << c.value;
        EXPECT_EQ(ctx.f0.u64 >> 32, 0xAAAAAAAAull) << "the upper half of f0 stays";
        __ull_to_d_kravel(nullptr, &ctx);
        EXPECT_EQ(ctx.f0.d, c.dbl) << c.value;
    }
    kravel_context ctx = context();
    set_pair(ctx, static_cast<std::uint64_t>(-3ll), 0);
    __ll_to_f_kravel(nullptr, &ctx);
    EXPECT_EQ(ctx.f0.fl, -3.0f);

    struct ToLong {
        float value;
        std::uint64_t expected;
    };
    // The conversion truncates toward zero, so -2.75 gives -2. 1e10 is exactly representable as a
    // float and comes back unchanged. Values out of range and NaN give 0x8000000000000000.
    for (const ToLong& c : {ToLong{-2.75f, static_cast<std::uint64_t>(-2ll)}, ToLong{1e10f, 10000000000ull},
                            ToLong{1e30f, 0x8000000000000000ull}, ToLong{std::nanf(""), 0x8000000000000000ull}}) {
        ctx = context();
        ctx.f12.fl = c.value;
        __f_to_ll_kravel(nullptr, &ctx);
        EXPECT_EQ(result_pair(ctx), c.expected) << c.value;
    }
}

// Adding 1 makes it visible in the result whether the callback was used.
std::uint32_t tlb_plus_one(std::uint32_t address) { return address + 1; }

TEST(Shims, VirtualToPhysical) {
    struct Case {
        std::uint32_t address, without_tlb, with_tlb;
    };
    // KSEG0 and KSEG1 addresses lose their top three bits and never reach the callback, so both
    // columns agree. Other addresses go through the callback, or come back unchanged without one.
    // 0xC0000000 goes in sign-extended but must come out zero-extended.
    const Case cases[] = {
        {0x80123456, 0x00123456, 0x00123456},
        {0xA0123456, 0x00123456, 0x00123456},
        {0x9FFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF},
        {0xBFFFFFFF, 0x1FFFFFFF, 0x1FFFFFFF},
        {0x00123456, 0x00123456, 0x00123457},
        {0xC0000000, 0xC0000000, 0xC0000001},
    };
    for (bool tlb : {false, true}) {
        set_tlb_translate_callback(tlb ? tlb_plus_one : nullptr);
        for (const Case& c : cases) {
            kravel_context ctx = context();
            ctx.r4 = kravel::sext32(c.address);
            osVirtualToPhysical_kravel(nullptr, &ctx);
            EXPECT_EQ(ctx.r2, tlb ? c.with_tlb : c.without_tlb) << std::hex << c.address;   // zero-extended
        }
    }
    // The callback is global, so it is removed again to keep it from affecting later tests.
    set_tlb_translate_callback(nullptr);
}

TEST(Shims, ResultExtensionAndUntouchedV0) {
    osemu_test::Runtime runtime;
    std::uint8_t* rdram = osemu_test::rdram();
    const std::uint32_t t = osemu_test::new_thread();
    kravel::mem_w(rdram, t + osthread::priority) = 0xFFFFFFFF;   // priority -1
    kravel::mem_w(rdram, t + osthread::id) = 0x80000001;
    kravel_context ctx = context();
    ctx.r4 = t;
    osGetThreadPri_kravel(rdram, &ctx);
    // Priority and id are signed 32-bit values in RDRAM and are sign-extended into v0, so -1 fills
    // the register. The second call reuses a0 from the first.
    EXPECT_EQ(ctx.r2, 0xFFFFFFFFFFFFFFFFull);
    osGetThreadId_kravel(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80000001ull);

    for (kravel_func nothing : {__osDisableInt_kravel, __osRestoreInt_kravel, osInvalDCache_kravel,
                                osWritebackDCacheAll_kravel, osSetIntMask_kravel, osInitialize_kravel,
                                osSpTaskLoad_kravel, osSpTaskYield_kravel, os_shim_80078700_kravel}) {
        ctx = context();
        // The marker is wider than 32 bits, so a shim that truncated or re-extended v0 would be
        // caught as well as one that cleared it.
        ctx.r2 = 0x1234567890ull;
        nothing(rdram, &ctx);
        EXPECT_EQ(ctx.r2, 0x1234567890ull);
    }
    // Unlike the calls above, these three return a value: the 77 must be replaced by 0.
    ctx.r2 = 77;
    os_shim_80078850_kravel(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    ctx.r2 = 77;
    osSpTaskYielded_kravel(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);   // no task was ever yielded
    ctx.r2 = 77;
    osDpSetNextBuffer_kravel(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
}

TEST(Shims, SetTimerTakesItsArgumentsFromRegisterPairAndStack) {
    osemu_test::Runtime runtime;
    std::uint8_t* rdram = osemu_test::rdram();
    const std::uint32_t timer = osemu_test::alloc(0x20);
    const std::uint32_t sp = osemu_test::alloc(0x40);
    // A 64-bit argument starts at an even register, so after the timer in a0 the countdown skips
    // a1 and takes a2:a3. The interval, queue and message then follow on the stack from sp + 0x10,
    // after the 16 bytes reserved for the register arguments.
    kravel::mem_w(rdram, sp + 0x10) = 0x00000001;   // interval, high word
    kravel::mem_w(rdram, sp + 0x14) = 0x00000002;   // interval, low word
    kravel::mem_w(rdram, sp + 0x18) = 0x80123450;   // mq
    kravel::mem_w(rdram, sp + 0x1C) = 0x0000BEEF;   // msg
    kravel_context ctx = context();
    ctx.r4 = timer;
    ctx.r5 = 0x77777777;                      // skipped by the aligned pair
    ctx.r6 = garbage | 0x0;
    ctx.r7 = garbage | 46875000;              // countdown: one second
    ctx.r29 = kravel::sext32(sp);
    // The timer stores an absolute time, the current count plus the countdown. The moment the shim
    // reads the clock is unknown, so readings before and after the call bracket the expected
    // value.
    const std::uint64_t before = ns_to_count(static_cast<std::uint64_t>(time_since_start()));
    osSetTimer_kravel(rdram, &ctx);
    const std::uint64_t after = ns_to_count(static_cast<std::uint64_t>(time_since_start()));
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(read_timer_u64(rdram, timer + ostimer::interval), 0x100000002ull);
    const std::uint64_t value = read_timer_u64(rdram, timer + ostimer::value);
    EXPECT_GE(value, before + 46875000);
    EXPECT_LE(value, after + 46875000);
    EXPECT_EQ(kravel::mem_w(rdram, timer + ostimer::mq), 0x80123450u);
    EXPECT_EQ(kravel::mem_w(rdram, timer + ostimer::msg), 0xBEEFu);
}

TEST(Shims, DpStatus) {
    kravel_context ctx = context();
    osDpGetStatus_kravel(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 0x80u);
    struct Case {
        std::uint32_t request, status;
    };
    // Request bits 2n and 2n+1 control status bit n: the upper alone sets it, the lower alone
    // clears it, equal bits keep it. 0x08 is the upper bit of pair 1 and turns 0x81 into 0x83. The
    // status carries over from row to row, so the order matters; the last rows bring it back to
    // the 0x80 it started with.
    const Case cases[] = {
        {0x02, 0x81},   // pair 0 differs, upper bit set: status bit 0x01 on
        {0x03, 0x81},   // equal bits: unchanged
        {0x08, 0x83},
        {0x20, 0x87},
        {0x15, 0x80},   // all three pairs low-bit only: all off
        {0x00, 0x80},
    };
    for (const Case& c : cases) {
        ctx.r4 = c.request;
        osDpSetStatus_kravel(nullptr, &ctx);
        EXPECT_EQ(dp_status(), c.status) << c.request;
    }
}

TEST(Shims, StubsReportOnceAndReturnZero) {
    for (kravel_func stub : {__osViInit, __osDispatchThread}) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i) {
            kravel_context ctx = context();
            ctx.r2 = 5;
            stub(nullptr, &ctx);
            EXPECT_EQ(ctx.r2, 0u);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string name = stub == __osViInit ? "__osViInit" : "__osDispatchThread";
        // The whole captured text is compared, so a second line from the second call would fail.
        EXPECT_EQ(err, "[ZORVA] " + name + " is not implemented (stub)\n");
    }
}

TEST(Shims, TableAddressesAreDistinct) {
    std::set<std::uint32_t> addresses;
    for (const OsShim& shim : os_shims()) {
        // insert reports false for an address already in the set, which would mean two shims claim
        // the same one.
        EXPECT_TRUE(addresses.insert(shim.vram).second) << std::hex << shim.vram;
        EXPECT_NE(shim.func, nullptr);
        EXPECT_GE(shim.vram, 0x80065000u);
        EXPECT_LT(shim.vram, 0x8007C000u);
    }
}

// Message and thread calls through their shims, on N64 threads.
TEST(Shims, MessageAndThreadCallsThroughShims) {
    osemu_test::Baton baton;
    osemu_test::Runtime runtime;
    std::atomic<bool> done{false};
    std::vector<std::uint64_t> results;
    std::vector<std::uint32_t> received;
    std::int32_t child_priority = 0;
    std::uint32_t child_arg = 0, child_sp = 0;
    osemu_test::boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        const std::uint32_t mq = osemu_test::alloc(0x18);
        const std::uint32_t ring = osemu_test::alloc(8);
        const std::uint32_t out = osemu_test::alloc(4);
        const std::uint32_t sp = osemu_test::alloc(0x20);
        kravel_context ctx = context();
        // The context is shared between calls, so a3 and sp set outside this lambda stay in place;
        // osCreateThread below relies on that for its fourth argument and its stack arguments. v0
        // is refilled each time so that an unwritten result shows.
        auto call = [&](kravel_func shim, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2) {
            ctx.r2 = 0x5555;
            ctx.r4 = garbage | a0;
            ctx.r5 = garbage | a1;
            ctx.r6 = garbage | a2;
            shim(rdram, &ctx);
            return ctx.r2;
        };
        call(osCreateMesgQueue_kravel, mq, ring, 2);
        results.push_back(call(osSendMesg_kravel, mq, 1, 0));
        results.push_back(call(osSendMesg_kravel, mq, 2, 0));
        results.push_back(call(osJamMesg_kravel, mq, 3, 0));    // full: -1
        results.push_back(call(osRecvMesg_kravel, mq, out, 1));
        received.push_back(kravel::mem_w(rdram, out));
        // The queue holds only 2 at this point, so jamming 3 in front of it makes the next two
        // receives return 3 and then 2.
        results.push_back(call(osJamMesg_kravel, mq, 3, 0));    // goes in front
        for (int i = 0; i < 2; ++i) {
            call(osRecvMesg_kravel, mq, out, 1);
            received.push_back(kravel::mem_w(rdram, out));
        }
        kravel::mem_w(rdram, out) = 0xABCD;
        results.push_back(call(osRecvMesg_kravel, mq, out, 0)); // empty: -1, out unchanged
        received.push_back(kravel::mem_w(rdram, out));
        call(osSendMesg_kravel, mq, 4, 1);
        // The out address 0 means that the message is taken off the queue but stored nowhere; the
        // valid count of 0 that follows confirms the removal.
        results.push_back(call(osRecvMesg_kravel, mq, 0, 1));   // removed without storing
        results.push_back(osemu::mesg_queue_valid_count(rdram, mq));

        // A child of higher priority: entry, arg in a2/a3, stack pointer and priority on the stack.
        const std::uint32_t child = osemu_test::new_thread();
        // The function captures test variables by reference. They outlive the child because it
        // finishes before done is set. Thread 0 in osGetThreadPri means the caller.
        const std::uint32_t entry = osemu_test::add_function([&](std::uint8_t* rdram, kravel_context* c) {
            child_arg = static_cast<std::uint32_t>(c->r4);
            child_sp = static_cast<std::uint32_t>(c->r29);
            child_priority = osemu::osGetThreadPri(rdram, 0);
        });
        kravel::mem_w(rdram, sp + 0x10) = 0x80600000;
        // Priority 30 is above the game thread's 10, so osStartThread switches to the child at
        // once, and its values are recorded before done tells the test to go on.
        kravel::mem_w(rdram, sp + 0x14) = 30;
        ctx.r29 = kravel::sext32(sp);
        ctx.r7 = garbage | 0x1234;
        call(osCreateThread_kravel, child, 9, entry);
        call(osStartThread_kravel, child, 0, 0);                 // runs before this returns
        done = true;
    });
    osemu_test::expect_within(done, std::chrono::seconds(10), "shim calls");
    runtime.shutdown();
    const std::uint64_t fail = 0xFFFFFFFFFFFFFFFFull;
    // In order: two sends, a jam into the full queue, a receive, a jam that fits, a receive from
    // the empty queue, the receive without storing, and the final count. The failures must be -1
    // across all 64 bits.
    EXPECT_EQ(results, (std::vector<std::uint64_t>{0, 0, fail, 0, 0, fail, 0, 0}));
    EXPECT_EQ(received, (std::vector<std::uint32_t>{1, 3, 2, 0xABCD}));
    EXPECT_EQ(child_priority, 30);
    EXPECT_EQ(child_arg, 0x1234u);
    // The thread starts 16 bytes below the stack pointer it was given, at 0x805FFFF0.
    EXPECT_EQ(child_sp, 0x80600000u - 16);
}

// The retrace wait of a thread whose VI thread has stopped (here: never started) ends when the
// runtime shuts down: the thread unwinds instead of spinning for ever.
TEST(Shims, RetraceWaitEndsAtShutdown) {
    osemu_test::Baton baton;
    osemu_test::Runtime runtime;
    std::atomic<bool> waiting{false}, unwound{false}, down{false};
    osemu_test::boot_game(runtime, baton, 10, [&](std::uint8_t* rdram, kravel_context*) {
        // The destructor runs when the game function's frame is left, so the flag shows that the
        // thread's stack was really unwound.
        struct Unwound {
            std::atomic<bool>& flag;
            ~Unwound() { flag = true; }
        } guard{unwound};
        kravel_context ctx = context();
        // Set just before the wait, so the shutdown may come shortly before the thread starts
        // waiting or during the wait; the wait has to end either way.
        waiting = true;
        viWaitRetrace_kravel(rdram, &ctx);
    });
    while (!waiting) std::this_thread::yield();
    // Shutdown runs on its own thread so that the test can put a time limit on it instead of
    // blocking in the call itself.
    std::thread stopper([&] {
        runtime.shutdown();
        down = true;
    });
    osemu_test::expect_within(down, std::chrono::seconds(5), "shutdown during a retrace wait");
    stopper.join();
    EXPECT_TRUE(unwound);
}

} // namespace
