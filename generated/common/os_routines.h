// The N64 addresses of the OS library routines the game's code calls. The function table holds
// the runtime's shims there, so translated code reaches them through the function lookup
// (kravel::translated::call_at).
#pragma once

#include <cstdint>

namespace kravel::os_routine {

// Threads.
inline constexpr std::uint32_t osInitialize = 0x80070290;
inline constexpr std::uint32_t osCreateThread = 0x80067BB0;   // a0..a3, [sp+0x10] stack top, [sp+0x14] priority
inline constexpr std::uint32_t osStartThread = 0x80067D00;
inline constexpr std::uint32_t osSetThreadPri = 0x80070520;

// Messages and events.
inline constexpr std::uint32_t osCreateMesgQueue = 0x80065E30;
inline constexpr std::uint32_t osRecvMesg = 0x80066090;
inline constexpr std::uint32_t osSendMesg = 0x800686D0;
inline constexpr std::uint32_t osJamMesg = 0x8006FD30;
inline constexpr std::uint32_t osSetEventMesg = 0x8006AE00;
inline constexpr std::uint32_t osViSetEvent = 0x8006FBC0;
inline constexpr std::uint32_t block = 1;      // the block flag of the message calls
inline constexpr std::uint32_t no_block = 0;

// Video.
inline constexpr std::uint32_t osViSetMode = 0x8006FB50;
inline constexpr std::uint32_t osViBlack = 0x8006CC60;
inline constexpr std::uint32_t osViSwapBuffer = 0x8006FE80;
inline constexpr std::uint32_t osViSetSpecialFeatures = 0x8006CAA0;
inline constexpr std::uint32_t osCreateViManager = 0x8006F7F0;   // translated SDK code

// RSP and RDP tasks.
inline constexpr std::uint32_t osSpTaskLoad = 0x8006FFEC;
inline constexpr std::uint32_t osSpTaskStartGo = 0x8007017C;
inline constexpr std::uint32_t osSpTaskYield = 0x80070270;
inline constexpr std::uint32_t osSpTaskYielded = 0x8006FC30;
inline constexpr std::uint32_t osDpSetNextBuffer = 0x800701C0;   // a0 buffer, a2:a3 size

// Interrupts, caches, addresses.
inline constexpr std::uint32_t osSetIntMask = 0x8006AB10;
inline constexpr std::uint32_t osDisableInt = 0x80070860;   // __osDisableInt
inline constexpr std::uint32_t osRestoreInt = 0x80070880;   // __osRestoreInt
inline constexpr std::uint32_t osInvalDCache = 0x80065E60;
inline constexpr std::uint32_t osWritebackDCacheAll = 0x8006CCD0;
inline constexpr std::uint32_t osVirtualToPhysical = 0x80067EB0;

// Cartridge.
inline constexpr std::uint32_t osCreatePiManager = 0x80070600;
inline constexpr std::uint32_t osPiStartDma = 0x80065F10;   // a0 I/O record, a1 priority, a2 direction, a3 offset, [sp+0x10..0x18]

// Audio interface.
inline constexpr std::uint32_t osAiSetFrequency = 0x80067990;
inline constexpr std::uint32_t osAiSetNextBuffer = 0x80067F30;   // a0 buffer, a1 bytes

// Controllers and paks.
inline constexpr std::uint32_t osContInit = 0x8006AEE0;
inline constexpr std::uint32_t osContSetCh = 0x8006AE70;
inline constexpr std::uint32_t osContStartReadData = 0x8006B220;
inline constexpr std::uint32_t osContGetReadData = 0x8006B2AC;
inline constexpr std::uint32_t osPfsInitPak = 0x8006B440;        // a0 queue, a1 OSPfs, a2 channel
inline constexpr std::uint32_t osPfsFreeBlocks = 0x8006D0F0;     // a0 OSPfs, a1 &free bytes
inline constexpr std::uint32_t osPfsAllocateFile = 0x8006F040;   // a0..a3, [sp+0x10] ext, [sp+0x14] length, [sp+0x18] &file
inline constexpr std::uint32_t osPfsDeleteFile = 0x8006D820;     // a0..a3, [sp+0x10] ext
inline constexpr std::uint32_t osPfsFileState = 0x8006D2D0;      // a0 OSPfs, a1 file, a2 32-byte state
inline constexpr std::uint32_t osPfsFindFile = 0x8006CDE0;       // a0..a3, [sp+0x10] ext, [sp+0x14] &file
inline constexpr std::uint32_t osPfsReadWriteFile = 0x8006EC1C;  // a0 OSPfs, a1 file, a2 write, a3 offset, [sp+0x10] size, [sp+0x14] buffer
inline constexpr std::uint32_t osGetId = 0x8006D5C0;             // __osGetId, translated SDK code
inline constexpr std::uint32_t osMotorStart = 0x8006E520;   // translated SDK code
inline constexpr std::uint32_t osMotorStop = 0x8006E380;    // translated SDK code

// OS event numbers of osSetEventMesg.
namespace event {
inline constexpr std::uint32_t sp = 4;
inline constexpr std::uint32_t si = 5;
inline constexpr std::uint32_t dp = 9;
inline constexpr std::uint32_t prenmi = 14;
} // namespace event

} // namespace kravel::os_routine
