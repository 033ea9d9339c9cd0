// OS-call shims of the cartridge bus (PI DMA) and the EEPROM. Each takes a0-a3 from the low
// 32 bits of r4-r7, further arguments from sp+0x10 upward, and writes v0 sign-extended.
#pragma once

#include <span>

#include "kravel/kravel.h"
#include "osemu/shims.h"

#define KRAVEL_CART_SHIM(name) extern "C" void name(uint8_t* rdram, kravel_context* ctx)

// Cartridge (PI).
KRAVEL_CART_SHIM(osCartRomInit_kravel);       // v0 = the handle at 0x80800000
KRAVEL_CART_SHIM(osPiStartDma_kravel);
KRAVEL_CART_SHIM(osEPiRawStartDma_kravel);
KRAVEL_CART_SHIM(pi_drive_handle_init);       // v0 = the handle at 0x8080005C
KRAVEL_CART_SHIM(pi_handle_start_dma);
KRAVEL_CART_SHIM(pi_handle_read_word);
KRAVEL_CART_SHIM(pi_raw_start_dma);
KRAVEL_CART_SHIM(pi_stub_zero);

// EEPROM: a0 queue (unused), a1 block (low 8 bits), a2 RDRAM buffer, a3 length of the long forms.
KRAVEL_CART_SHIM(osEepromProbe_kravel);
KRAVEL_CART_SHIM(osEepromRead_kravel);
KRAVEL_CART_SHIM(osEepromWrite_kravel);
KRAVEL_CART_SHIM(osEepromLongRead_kravel);
KRAVEL_CART_SHIM(osEepromLongWrite_kravel);

namespace kravel {

// The cartridge and EEPROM shims at the N64 addresses of the game's OS routines.
std::span<const osemu::OsShim> cart_shims();

} // namespace kravel
