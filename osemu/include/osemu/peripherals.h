// The audio interface (AI), the controllers and the PIF: what the game's AI and controller calls
// and the OS library's serial routines reach in place of the hardware.
#pragma once

#include <cstdint>
#include <span>

#include "osemu/shims.h"

// Audio interface.
OSEMU_SHIM(osAiSetFrequency_kravel);    // a0 rate; v0 = the rate
OSEMU_SHIM(osAiSetNextBuffer_kravel);   // a0 buffer, a1 size in bytes; v0 = 0
OSEMU_SHIM(osAiGetLength_kravel);       // v0 = bytes still to play, zero-extended
OSEMU_SHIM(osAiGetStatus_kravel);       // v0 = 0xC0000000 sign-extended while busy, else 0

// Controllers, Controller Pak and Rumble Pak.
OSEMU_SHIM(osContInit_kravel);
OSEMU_SHIM(osContSetCh_kravel);
OSEMU_SHIM(osContStartReadData_kravel);
OSEMU_SHIM(osContGetReadData_kravel);
OSEMU_SHIM(osContStartQuery_kravel);
OSEMU_SHIM(osContGetQuery_kravel);
OSEMU_SHIM(osMotorInit_kravel);
OSEMU_SHIM(osMotorStart_kravel);
OSEMU_SHIM(osMotorStop_kravel);
OSEMU_SHIM(osMotorSetState_kravel);
OSEMU_SHIM(osPfsInitPak_kravel);         // the Controller Pak calls: v0 = 1, no pak
OSEMU_SHIM(osPfsFreeBlocks_kravel);
OSEMU_SHIM(osPfsAllocateFile_kravel);
OSEMU_SHIM(osPfsDeleteFile_kravel);
OSEMU_SHIM(osPfsFileState_kravel);
OSEMU_SHIM(osPfsFindFile_kravel);
OSEMU_SHIM(osPfsReadWriteFile_kravel);
OSEMU_SHIM(osPfsNumFiles_kravel);        // a1, a2: two s32 counters set to 0; v0 = 1
// The PIF RAM transfer: a0 direction (1 write to the PIF, else read), a1 64-byte RDRAM buffer.
OSEMU_SHIM(__osSiRawStartDma_kravel);

namespace osemu {

// AI. The AI length register (N64 0xA4500004), which the game reads to size its audio frames,
// is refreshed with ai_length_register_value() whenever a buffer is handed over.
void osAiSetFrequency(std::uint32_t frequency);
void osAiSetNextBuffer(std::uint8_t* rdram, std::uint32_t address, std::uint32_t size);
std::uint32_t osAiGetLength();
bool osAiGetStatus();
// Bytes queued beyond a reserve of two video frames that keeps the host device fed, capped at
// one video frame of 16-bit stereo audio.
std::uint32_t ai_length_register_value();
constexpr std::uint32_t ai_length_register = 0xA4500004;

// Controllers.
struct ContPad {
    std::uint16_t buttons = 0;
    std::int8_t stick_x = 0;
    std::int8_t stick_y = 0;
    std::uint8_t errno_ = 8;
    std::uint8_t spare = 0;
};

std::int32_t osContInit(std::uint8_t* rdram, std::uint32_t queue, std::uint8_t* bit_pattern, std::uint32_t status);
std::int32_t osContSetCh(std::uint32_t count);
std::int32_t osContStartReadData(std::uint32_t queue);
void osContGetReadData(ContPad* pads);
std::int32_t osContStartQuery(std::uint32_t queue);
void osContGetQuery(std::uint8_t* rdram, std::uint32_t status);
std::int32_t osMotorInit(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t pfs, std::uint32_t channel);

// Stick (x, y in -1..1) to the console stick's octagonal gate: 82 along an axis, 69 on both at 45 degrees.
void map_stick(float x, float y, std::int8_t* out_x, std::int8_t* out_y);

// An accessory in a controller's slot as the PIF talks to it. Without one every port answers
// "no pak": status 0x02 and pak answers whose data check never matches.
class PakAccessory {
public:
    virtual ~PakAccessory() = default;
    // Status byte of the controller's status answer: 0x01 inserted, 0x02 changed, 0x04 address error.
    virtual std::uint8_t status() = 0;
    // Joybus pak read: the two address bytes as sent; fills 32 data bytes and returns the data check byte.
    virtual std::uint8_t read(const std::uint8_t* address, std::uint8_t* data) = 0;
    // Joybus pak write: the two address bytes and 32 data bytes; returns the data check byte.
    virtual std::uint8_t write(const std::uint8_t* address, const std::uint8_t* data) = 0;
};
// Attaches (or with null removes) the accessory of a port 0-3.
void set_pak_accessory(std::uint32_t channel, PakAccessory* accessory);

// The peripheral shims at the N64 addresses of the game's OS routines (the cartridge and EEPROM
// shims belong to the runtime core).
std::span<const OsShim> peripheral_shims();

} // namespace osemu
