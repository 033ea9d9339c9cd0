// RSP task and RDP shims, and the stubs of N64 OS internals.
#include <atomic>
#include <cstdio>

#include "osemu/events.h"
#include "osemu/shims.h"
#include "shim_args.h"

using namespace osemu::shim;

namespace {
std::atomic<std::uint32_t> dp_status_word{0x80};
} // namespace

namespace osemu {
// For tests only.
std::uint32_t dp_status() { return dp_status_word.load(); }
} // namespace osemu

OSEMU_SHIM(osSpTaskLoad_kravel) {}
OSEMU_SHIM(osSpTaskStartGo_kravel) { osemu::submit_rsp_task(rdram, a0(ctx)); }
OSEMU_SHIM(osDpSetNextBuffer_kravel) {
    osemu::queue_dp_event();
    set_v0(ctx, 0);
}
OSEMU_SHIM(osSpTaskYield_kravel) { osemu::yield_rsp_task(); }
// A graphics task gives the RSP up to a yield but is drawn to its end: no task was ever yielded.
OSEMU_SHIM(osSpTaskYielded_kravel) { set_v0(ctx, 0); }
OSEMU_SHIM(os_shim_80078700_kravel) {}

OSEMU_SHIM(osDpGetStatus_kravel) { set_v0_zext(ctx, dp_status_word.load()); }

// Three pairs of request bits; where a pair's bits differ, the status bit takes the upper one.
OSEMU_SHIM(osDpSetStatus_kravel) {
    const std::uint32_t request = a0(ctx);
    std::uint32_t status = dp_status_word.load();
    for (unsigned pair_index = 0; pair_index < 3; ++pair_index) {
        const bool lower = request >> (2 * pair_index) & 1;
        const bool upper = request >> (2 * pair_index + 1) & 1;
        if (lower == upper) continue;
        const std::uint32_t bit = 1u << pair_index;
        status = upper ? (status | bit) : (status & ~bit);
    }
    dp_status_word.store(status);
}

namespace {
// Only one game thread runs translated code at a time, so a plain flag suffices.
void report_stub_once(bool& reported, const char* name) {
    if (reported) return;
    reported = true;
    std::fprintf(stderr, "[ZORVA] %s is not implemented (stub)\n", name);
}
} // namespace

#define OSEMU_STUB(name)                          \
    OSEMU_SHIM(name) {                            \
        (void)rdram;                              \
        static bool reported = false;             \
        report_stub_once(reported, #name);        \
        set_v0(ctx, 0);                           \
    }

OSEMU_STUB(__osDispatchThread)
OSEMU_STUB(__osEnqueueThread)
OSEMU_STUB(__osTimerInterrupt)
OSEMU_STUB(__osTimerServicesInit)
OSEMU_STUB(__osViInit)
OSEMU_STUB(__osViSwapContext)
