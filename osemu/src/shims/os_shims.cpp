// Shims of the thread, message, event and time calls, and those that do nothing.
#include "osemu/shims.h"

#include "osemu/events.h"
#include "osemu/mesgqueue.h"
#include "osemu/threads.h"
#include "osemu/timers.h"
#include "shim_args.h"

using namespace osemu::shim;

// Carries OS calls from translated game code to their host implementations. A shim reads its
// arguments from a0 to a3, then from the stack, calls the osemu function and puts a result, if
// there is one, into v0 or the pair v0:v1. Calls that need no work here have empty bodies. The
// table at the end ties game addresses to these shims and to those of the RSP and VI files, and
// os_shims() exposes it.
OSEMU_SHIM(osCreateMesgQueue_kravel) {
    osemu::osCreateMesgQueue(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx)));
}

OSEMU_SHIM(osSendMesg_kravel) {
    // set_v0 sign-extends the result to the full register: -1 becomes 0xFFFFFFFFFFFFFFFF.
    set_v0(ctx, osemu::osSendMesg(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx))));
}

OSEMU_SHIM(osJamMesg_kravel) {
    set_v0(ctx, osemu::osJamMesg(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx))));
}

OSEMU_SHIM(osRecvMesg_kravel) {
    set_v0(ctx, osemu::osRecvMesg(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx))));
}

OSEMU_SHIM(osCreateThread_kravel) {
    // Six arguments: the first four come in registers, whose home slots take up the 16 bytes at
    // sp, so the stack pointer is at 0x10 and the priority at 0x14.
    osemu::osCreateThread(rdram, a0(ctx), static_cast<std::int32_t>(a1(ctx)), a2(ctx), a3(ctx),
                          stack_arg(rdram, ctx, 0x10), static_cast<std::int32_t>(stack_arg(rdram, ctx, 0x14)));
}

// May not return: the first start made outside an N64 thread hands over the baton and throws
// thread_terminated to unwind the boot code. No shim may swallow that exception.
OSEMU_SHIM(osStartThread_kravel) { osemu::osStartThread(rdram, a0(ctx)); }
OSEMU_SHIM(osStopThread_kravel) { osemu::osStopThread(rdram, a0(ctx)); }
// A thread that passes 0 or itself ends here by exception, so nothing after the call runs for it.
OSEMU_SHIM(osDestroyThread_kravel) { osemu::osDestroyThread(rdram, a0(ctx)); }

OSEMU_SHIM(osSetThreadPri_kravel) {
    // Can switch threads before it returns. If the caller drops from 10 to 5 while a thread of
    // priority 7 heads the run queue, that thread gets the baton and the caller is queued. Equal
    // priorities do not switch.
    osemu::osSetThreadPri(rdram, a0(ctx), static_cast<std::int32_t>(a1(ctx)));
}

// Handle 0 means the calling thread; outside an N64 thread it yields 0.
OSEMU_SHIM(osGetThreadPri_kravel) { set_v0(ctx, osemu::osGetThreadPri(rdram, a0(ctx))); }
OSEMU_SHIM(osGetThreadId_kravel) { set_v0(ctx, osemu::osGetThreadId(rdram, a0(ctx))); }

OSEMU_SHIM(osSetEventMesg_kravel) { osemu::osSetEventMesg(a0(ctx), a1(ctx), a2(ctx)); }
OSEMU_SHIM(osViSetEvent_kravel) { osemu::osViSetEvent(a0(ctx), a1(ctx), a2(ctx)); }

// Zero-extended, so a count of 0x80000000 leaves the upper half of v0 clear, where set_v0 would
// fill it with ones.
OSEMU_SHIM(osGetCount_kravel) { set_v0_zext(ctx, osemu::osGetCount()); }
// The high word goes to v0 and the low word to v1: a time of 0x100000002 returns as 1 and 2.
// osSetTime takes its argument in the same order.
OSEMU_SHIM(osGetTime_kravel) { set_v0_v1(ctx, osemu::osGetTime()); }
OSEMU_SHIM(osSetTime_kravel) { osemu::osSetTime(pair(a0(ctx), a1(ctx))); }

// The 64-bit countdown is the aligned pair a2:a3 (a1 is skipped); the interval follows on the stack.
OSEMU_SHIM(osSetTimer_kravel) {
    // High word first in both pairs: a2 = 1 and a3 = 0 make a countdown of 0x100000000. The
    // interval fills 0x10 and 0x14, which puts the last two arguments at 0x18 and 0x1C.
    set_v0(ctx, osemu::osSetTimer(rdram, a0(ctx), pair(a2(ctx), a3(ctx)),
                                  pair(stack_arg(rdram, ctx, 0x10), stack_arg(rdram, ctx, 0x14)),
                                  stack_arg(rdram, ctx, 0x18), stack_arg(rdram, ctx, 0x1C)));
}

OSEMU_SHIM(osStopTimer_kravel) { set_v0(ctx, osemu::osStopTimer(a0(ctx))); }

OSEMU_SHIM(osVirtualToPhysical_kravel) { set_v0_zext(ctx, osemu::osVirtualToPhysical(a0(ctx))); }

// The empty bodies here write no register, so v0 keeps its value from before the call.
OSEMU_SHIM(osInvalDCache_kravel) {}
OSEMU_SHIM(osWritebackDCacheAll_kravel) {}
OSEMU_SHIM(osSetIntMask_kravel) {}
OSEMU_SHIM(osInitialize_kravel) {}
OSEMU_SHIM(osCreatePiManager_kravel) {}
// Leaves v0 as it is: the game hands it back to __osRestoreInt unread.
OSEMU_SHIM(__osDisableInt_kravel) {}
// Ignores a0, since the matching disable call saved no state; the two may therefore nest in any
// way.
OSEMU_SHIM(__osRestoreInt_kravel) {}
OSEMU_SHIM(os_shim_80078670_kravel) {}
// Writes v0, unlike its empty neighbours, so the caller gets a definite 0.
OSEMU_SHIM(os_shim_80078850_kravel) { set_v0(ctx, 0); }
OSEMU_SHIM(os_shim_80078900_kravel) {}
OSEMU_SHIM(os_nop_kravel) {}

namespace {
void ignore_address(std::uint32_t) {}
} // namespace

OSEMU_SHIM(os_nop_a0_kravel) { ignore_address(a0(ctx)); }
OSEMU_SHIM(os_nop2_kravel) {}

namespace osemu {

namespace {
// Kept in ascending address order; put a new entry in its place. An address that is wrong by one
// instruction would name a different spot in the game's code.
constexpr OsShim shim_table[] = {
    {0x80065E30, osCreateMesgQueue_kravel, "osCreateMesgQueue_kravel"},
    {0x80065E60, osInvalDCache_kravel, "osInvalDCache_kravel"},
    {0x80066090, osRecvMesg_kravel, "osRecvMesg_kravel"},
    {0x80067BB0, osCreateThread_kravel, "osCreateThread_kravel"},
    {0x80067D00, osStartThread_kravel, "osStartThread_kravel"},
    {0x80067EB0, osVirtualToPhysical_kravel, "osVirtualToPhysical_kravel"},
    {0x800686D0, osSendMesg_kravel, "osSendMesg_kravel"},
    {0x8006AB10, osSetIntMask_kravel, "osSetIntMask_kravel"},
    {0x8006AE00, osSetEventMesg_kravel, "osSetEventMesg_kravel"},
    {0x8006C5A8, __ull_div_kravel, "__ull_div_kravel"},
    {0x8006C64C, __ll_div_kravel, "__ll_div_kravel"},
    {0x8006C6A8, __ll_mul_kravel, "__ll_mul_kravel"},
    {0x8006C800, osGetTime_kravel, "osGetTime_kravel"},
    {0x8006CA34, __ull_to_d_kravel, "__ull_to_d_kravel"},
    {0x8006CA68, __ull_to_f_kravel, "__ull_to_f_kravel"},
    {0x8006CAA0, osViSetSpecialFeatures_kravel, "osViSetSpecialFeatures_kravel"},
    {0x8006CC60, osViBlack_kravel, "osViBlack_kravel"},
    {0x8006CCD0, osWritebackDCacheAll_kravel, "osWritebackDCacheAll_kravel"},
    {0x8006FB50, osViSetMode_kravel, "osViSetMode_kravel"},
    {0x8006FBC0, osViSetEvent_kravel, "osViSetEvent_kravel"},
    {0x8006FC30, osSpTaskYielded_kravel, "osSpTaskYielded_kravel"},
    {0x8006FD30, osJamMesg_kravel, "osJamMesg_kravel"},
    {0x8006FE80, osViSwapBuffer_kravel, "osViSwapBuffer_kravel"},
    {0x8006FFEC, osSpTaskLoad_kravel, "osSpTaskLoad_kravel"},
    {0x8007017C, osSpTaskStartGo_kravel, "osSpTaskStartGo_kravel"},
    {0x800701C0, osDpSetNextBuffer_kravel, "osDpSetNextBuffer_kravel"},
    {0x80070270, osSpTaskYield_kravel, "osSpTaskYield_kravel"},
    {0x80070290, osInitialize_kravel, "osInitialize_kravel"},
    {0x80070520, osSetThreadPri_kravel, "osSetThreadPri_kravel"},
    {0x80070600, osCreatePiManager_kravel, "osCreatePiManager_kravel"},
    {0x80070860, __osDisableInt_kravel, "__osDisableInt_kravel"},
    {0x80070880, __osRestoreInt_kravel, "__osRestoreInt_kravel"},
    {0x80074160, osSetTimer_kravel, "osSetTimer_kravel"},
    {0x80076D10, osGetCount_kravel, "osGetCount_kravel"},
    {0x80077FA0, osGetThreadPri_kravel, "osGetThreadPri_kravel"},
    {0x80078670, os_shim_80078670_kravel, "os_shim_80078670_kravel"},
    {0x80078700, os_shim_80078700_kravel, "os_shim_80078700_kravel"},
    {0x80078850, os_shim_80078850_kravel, "os_shim_80078850_kravel"},
    {0x80078900, os_shim_80078900_kravel, "os_shim_80078900_kravel"},
    {0x80079D20, osDestroyThread_kravel, "osDestroyThread_kravel"},
};
} // namespace

std::span<const OsShim> os_shims() { return shim_table; }

} // namespace osemu
