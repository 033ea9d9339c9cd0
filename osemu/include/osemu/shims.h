// OS-call shims: translated code calls these in place of the game's own N64 OS routines. Each takes
// a0-a3 from the low 32 bits of r4-r7, further arguments from sp+0x10 upward, and writes a 32-bit
// result to v0 sign-extended (unless noted).
#pragma once

#include <cstdint>
#include <span>

#include "kravel/kravel.h"

#define OSEMU_SHIM(name) extern "C" void name([[maybe_unused]] uint8_t* rdram, [[maybe_unused]] kravel_context* ctx)

// Threads, message queues, events, time.
OSEMU_SHIM(osCreateMesgQueue_kravel);
OSEMU_SHIM(osSendMesg_kravel);
OSEMU_SHIM(osJamMesg_kravel);
OSEMU_SHIM(osRecvMesg_kravel);
OSEMU_SHIM(osCreateThread_kravel);
OSEMU_SHIM(osStartThread_kravel);
OSEMU_SHIM(osStopThread_kravel);
OSEMU_SHIM(osDestroyThread_kravel);
OSEMU_SHIM(osSetThreadPri_kravel);
OSEMU_SHIM(osGetThreadPri_kravel);
OSEMU_SHIM(osGetThreadId_kravel);
OSEMU_SHIM(osSetEventMesg_kravel);
OSEMU_SHIM(osViSetEvent_kravel);
OSEMU_SHIM(osGetCount_kravel);
OSEMU_SHIM(osGetTime_kravel);
OSEMU_SHIM(osSetTime_kravel);
OSEMU_SHIM(osSetTimer_kravel);
OSEMU_SHIM(osStopTimer_kravel);
OSEMU_SHIM(osVirtualToPhysical_kravel);
// Nothing to do on the host (no caches, no interrupts, boot variables come from the boot).
OSEMU_SHIM(osInvalDCache_kravel);
OSEMU_SHIM(osWritebackDCacheAll_kravel);
OSEMU_SHIM(osSetIntMask_kravel);
OSEMU_SHIM(osInitialize_kravel);
OSEMU_SHIM(osCreatePiManager_kravel);
OSEMU_SHIM(__osDisableInt_kravel);
OSEMU_SHIM(__osRestoreInt_kravel);
OSEMU_SHIM(os_shim_80078670_kravel);
OSEMU_SHIM(os_shim_80078850_kravel);   // v0 = 0
OSEMU_SHIM(os_shim_80078900_kravel);
OSEMU_SHIM(os_nop_kravel);
OSEMU_SHIM(os_nop_a0_kravel);          // hands a0 to a runtime function that does nothing
OSEMU_SHIM(os_nop2_kravel);

// VI.
OSEMU_SHIM(osViBlack_kravel);
OSEMU_SHIM(osViSetSpecialFeatures_kravel);
OSEMU_SHIM(osViSwapBuffer_kravel);
OSEMU_SHIM(osViSetMode_kravel);
OSEMU_SHIM(osViRepeatLine_kravel);
OSEMU_SHIM(osViGetCurrentFramebuffer_kravel);
OSEMU_SHIM(osViGetNextFramebuffer_kravel);
OSEMU_SHIM(osViSetXScale_kravel);
OSEMU_SHIM(osViSetYScale_kravel);
OSEMU_SHIM(viWaitRetrace_kravel);

// 64-bit arithmetic: operands a0:a1 and a2:a3 (high word first), results v0:v1 or f0.
OSEMU_SHIM(__ull_div_kravel);
OSEMU_SHIM(__ll_div_kravel);
OSEMU_SHIM(__ll_mul_kravel);
OSEMU_SHIM(__ull_to_d_kravel);
OSEMU_SHIM(__ull_to_f_kravel);
OSEMU_SHIM(__ull_divremi_kravel);
OSEMU_SHIM(__ll_divremi_kravel);
OSEMU_SHIM(__ull_rem_kravel);
OSEMU_SHIM(__ll_rem_kravel);
OSEMU_SHIM(__ull_rshift_kravel);
OSEMU_SHIM(__ll_lshift_kravel);
OSEMU_SHIM(__ll_to_f_kravel);
OSEMU_SHIM(__f_to_ll_kravel);
OSEMU_SHIM(__ll_nop_kravel);

// RSP and RDP tasks.
OSEMU_SHIM(osSpTaskLoad_kravel);
OSEMU_SHIM(osSpTaskStartGo_kravel);
OSEMU_SHIM(osDpSetNextBuffer_kravel);
OSEMU_SHIM(osSpTaskYield_kravel);
OSEMU_SHIM(osSpTaskYielded_kravel);
OSEMU_SHIM(os_shim_80078700_kravel);
OSEMU_SHIM(osDpGetStatus_kravel);
OSEMU_SHIM(osDpSetStatus_kravel);

// N64 OS internals that translated library code still calls: each reports itself once.
OSEMU_SHIM(__osDispatchThread);
OSEMU_SHIM(__osEnqueueThread);
OSEMU_SHIM(__osTimerInterrupt);
OSEMU_SHIM(__osTimerServicesInit);
OSEMU_SHIM(__osViInit);
OSEMU_SHIM(__osViSwapContext);

namespace osemu {

// An entry of the game's function table that a shim replaces (ROM size 0).
struct OsShim {
    std::uint32_t vram;
    kravel_func func;
    const char* name;
};

// The shims of this library that stand at N64 addresses of the game's OS routines; the audio,
// controller, cartridge and EEPROM shims belong to the peripheral code.
std::span<const OsShim> os_shims();

} // namespace osemu
