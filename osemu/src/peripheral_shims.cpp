// The table entries of the peripheral shims: audio interface, controllers and paks.
#include "osemu/peripherals.h"

namespace osemu {
namespace {
// Binds game addresses to the host functions that stand in for the audio, controller and pak
// calls, with a name beside each, and hands them out through peripheral_shims(). Entries ascend by
// address. Function and name are written separately, so change both together.
constexpr OsShim table[] = {
    {0x80067990, osAiSetFrequency_kravel, "osAiSetFrequency_kravel"},
    {0x80067F30, osAiSetNextBuffer_kravel, "osAiSetNextBuffer_kravel"},
    {0x8006AE70, osContSetCh_kravel, "osContSetCh_kravel"},
    {0x8006AEE0, osContInit_kravel, "osContInit_kravel"},
    {0x8006B220, osContStartReadData_kravel, "osContStartReadData_kravel"},
    {0x8006B2AC, osContGetReadData_kravel, "osContGetReadData_kravel"},
    {0x8006B440, osPfsInitPak_kravel, "osPfsInitPak_kravel"},
    {0x8006CDE0, osPfsFindFile_kravel, "osPfsFindFile_kravel"},
    {0x8006D0F0, osPfsFreeBlocks_kravel, "osPfsFreeBlocks_kravel"},
    {0x8006D2D0, osPfsFileState_kravel, "osPfsFileState_kravel"},
    {0x8006D820, osPfsDeleteFile_kravel, "osPfsDeleteFile_kravel"},
    {0x8006E83C, osMotorInit_kravel, "osMotorInit_kravel"},
    {0x8006EC1C, osPfsReadWriteFile_kravel, "osPfsReadWriteFile_kravel"},
    {0x8006F040, osPfsAllocateFile_kravel, "osPfsAllocateFile_kravel"},
};
} // namespace

// The span views an array with static storage, so it stays valid for the whole run and the caller
// owns nothing.
std::span<const OsShim> peripheral_shims() { return table; }

} // namespace osemu
