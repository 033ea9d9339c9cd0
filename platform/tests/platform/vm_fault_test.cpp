#include "platform/fault.h"
#include "platform/thread.h"
#include "platform/vm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using platform::FaultAction;
using platform::FaultInfo;
using platform::Protection;

TEST(VirtualMemory, ViewsOfOneSectionShareTheirContents) {
    const std::size_t size = 1 << 20;
    auto section = platform::SharedSection::create(size, "test");
    ASSERT_TRUE(section);
    auto* base = static_cast<std::uint8_t*>(platform::reserve(4 * size));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(section.map_view(base, 0, size, Protection::read_write));
    // A second view of the section's second half, two megabytes further on.
    ASSERT_TRUE(section.map_view(base + 2 * size, size / 2, size / 2, Protection::read_write));

    EXPECT_EQ(base[size / 2 + 10], 0);  // zero at start
    base[size / 2 + 10] = 0x5A;
    EXPECT_EQ(base[2 * size + 10], 0x5A);
    base[2 * size + 100] = 0xC3;
    EXPECT_EQ(base[size / 2 + 100], 0xC3);

    // A view can be asked for past the section's end only as an error.
    EXPECT_FALSE(section.map_view(base + 3 * size, size / 2, size, Protection::read));

    // Replacing a view with private memory leaves the section (and the other view) alone.
    ASSERT_TRUE(platform::map_private(base + 2 * size, size / 2, Protection::read_write));
    EXPECT_EQ(base[2 * size + 10], 0);
    EXPECT_EQ(base[size / 2 + 10], 0x5A);
    EXPECT_TRUE(platform::release(base, 4 * size));
}

// Serves faults in one reserved page by committing it, counting what it saw.
struct PageServer {
    std::uint8_t* page = nullptr;
    std::atomic<int> faults{0};
    std::atomic<int> writes{0};
    std::atomic<std::uintptr_t> handler_stack{0};   // where the handler's locals lived
    Protection commit = Protection::read_write;
};

FaultAction serve_page(FaultInfo& info, void* user) {
    auto* s = static_cast<PageServer*>(user);
    auto* a = static_cast<std::uint8_t*>(info.address);
    if (info.signal != SIGSEGV || a < s->page || a >= s->page + platform::page_size()) return FaultAction::next;
    s->faults++;
    int local = 0;
    s->handler_stack = reinterpret_cast<std::uintptr_t>(&local);
    if (info.access == platform::FaultAccess::write) s->writes++;
    // A read-only page that is written again goes read-write.
    if (s->commit == Protection::read && info.access == platform::FaultAccess::write)
        return platform::protect(s->page, platform::page_size(), Protection::read_write) ? FaultAction::continue_execution
                                                                                      : FaultAction::pass_on;
    return platform::map_private(s->page, platform::page_size(), s->commit) ? FaultAction::continue_execution
                                                                            : FaultAction::pass_on;
}

FaultAction always_next(FaultInfo&, void* user) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    return FaultAction::next;
}

TEST(FaultChain, FaultInReservedPageIsServedAndContinued) {
    auto* base = static_cast<std::uint8_t*>(platform::reserve(1 << 20));
    ASSERT_NE(base, nullptr);
    PageServer server;
    server.page = base + 0x3000;
    server.commit = Protection::read;
    std::atomic<int> before{0};
    // The pass-through handler sits in front, so the chain must reach the server after it.
    auto id_server = platform::add_fault_handler(serve_page, &server, platform::FaultPriority::last);
    auto id_front = platform::add_fault_handler(always_next, &before, platform::FaultPriority::first);
    ASSERT_NE(id_server, 0u);
    ASSERT_NE(id_front, 0u);

    volatile std::uint8_t* p = server.page + 0x10;
    EXPECT_EQ(*p, 0);                 // read fault: committed read-only
    EXPECT_EQ(server.faults, 1);
    EXPECT_EQ(server.writes, 0);
    *p = 7;                           // write fault on a read-only page: made read-write
    EXPECT_EQ(*p, 7);
    EXPECT_EQ(server.faults, 2);
    EXPECT_EQ(server.writes, 1);
    EXPECT_EQ(before, 2);

    // Once removed, the front handler is no longer consulted.
    EXPECT_TRUE(platform::remove_fault_handler(id_front));
    EXPECT_FALSE(platform::remove_fault_handler(id_front));
    ASSERT_TRUE(platform::release_to_reservation(server.page, platform::page_size()));
    server.commit = Protection::read_write;
    p[1] = 9;
    EXPECT_EQ(p[1], 9);
    EXPECT_EQ(p[0], 0);               // released contents are gone
    EXPECT_EQ(server.faults, 3);
    EXPECT_EQ(before, 2);

    EXPECT_TRUE(platform::remove_fault_handler(id_server));
    platform::release(base, 1 << 20);
}

TEST(FaultChain, FaultOnAnotherThreadUsesItsAlternateStack) {
    auto* base = static_cast<std::uint8_t*>(platform::reserve(1 << 16));
    ASSERT_NE(base, nullptr);
    PageServer server;
    server.page = base;
    auto id = platform::add_fault_handler(serve_page, &server, platform::FaultPriority::first);
    int value = 0;
    std::thread t([&] {
        ASSERT_TRUE(platform::install_alternate_signal_stack());
        stack_t ss{};
        sigaltstack(nullptr, &ss);
        EXPECT_FALSE(ss.ss_flags & SS_DISABLE);
        volatile int* q = reinterpret_cast<volatile int*>(server.page + 8);
        *q = 42;
        value = *q;
        auto lo = reinterpret_cast<std::uintptr_t>(ss.ss_sp);
        EXPECT_GE(server.handler_stack.load(), lo);
        EXPECT_LT(server.handler_stack.load(), lo + ss.ss_size);
    });
    t.join();
    EXPECT_EQ(value, 42);
    EXPECT_EQ(server.faults, 1);
    platform::remove_fault_handler(id);
    platform::release(base, 1 << 16);
}

FaultAction give_up(FaultInfo& info, void*) {
    return info.signal == SIGSEGV ? FaultAction::pass_on : FaultAction::next;
}

FaultAction serve_any(FaultInfo& info, void*) {
    // Would repair the fault, but sits behind a handler that passes it on.
    auto page = reinterpret_cast<std::uintptr_t>(info.address) & ~(platform::page_size() - 1);
    platform::map_private(reinterpret_cast<void*>(page), platform::page_size(), Protection::read_write);
    return FaultAction::continue_execution;
}

// The chain is installed over the default disposition (a sanitizer runtime has a SEGV handler of
// its own, which the chain would hand the fault to instead).
void restore_default_segv() {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGSEGV, &dfl, nullptr);
}

TEST(FaultChainDeathTest, PassOnStopsTheChainAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            restore_default_segv();
            auto* base = static_cast<volatile int*>(platform::reserve(1 << 16));
            platform::add_fault_handler(serve_any, nullptr, platform::FaultPriority::first);
            platform::add_fault_handler(give_up, nullptr, platform::FaultPriority::first);
            base[4] = 1;
            std::exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
}

TEST(FaultChainDeathTest, UnhandledFaultReachesTheDefaultDisposition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::atomic<int> seen{0};
    EXPECT_EXIT(
        {
            restore_default_segv();
            auto* base = static_cast<volatile int*>(platform::reserve(1 << 16));
            platform::add_fault_handler(always_next, &seen, platform::FaultPriority::last);
            base[4] = 1;
            std::exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
}

#if defined(__x86_64__)
FaultAction skip_ud2(FaultInfo& info, void* user) {
    if (info.signal != SIGILL) return FaultAction::next;
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    auto* ip = static_cast<std::uint8_t*>(platform::ucontext_instruction_pointer(info.ucontext));
    if (ip[0] != 0x0F || ip[1] != 0x0B) return FaultAction::pass_on;
    platform::set_ucontext_instruction_pointer(info.ucontext, ip + 2);
    return FaultAction::continue_execution;
}

TEST(FaultChain, HandlerCanResumeElsewhere) {
    std::atomic<int> hits{0};
    auto id = platform::add_fault_handler(skip_ud2, &hits, platform::FaultPriority::first);
    volatile int after = 0;
    asm volatile("ud2" ::: "memory");
    after = 1;
    EXPECT_EQ(after, 1);
    EXPECT_EQ(hits, 1);
    platform::remove_fault_handler(id);
}
#endif

} // namespace
