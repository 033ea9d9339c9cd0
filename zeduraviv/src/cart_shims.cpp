// The table entries of the cartridge bus and EEPROM shims.
#include "kravel/cart_shims.h"

namespace kravel {
namespace {
// Rows run in ascending order of their first number, and each text repeats the name of the
// function beside it.
constexpr osemu::OsShim table[] = {
    {0x80065F10, osPiStartDma_kravel, "osPiStartDma_kravel"},
    {0x8006DE40, osEepromProbe_kravel, "osEepromProbe_kravel"},
    {0x8006DEE0, osEepromRead_kravel, "osEepromRead_kravel"},
    {0x8006E200, osEepromLongWrite_kravel, "osEepromLongWrite_kravel"},
    {0x8006E2F0, osEepromLongRead_kravel, "osEepromLongRead_kravel"},
    {0x800775C0, osEepromWrite_kravel, "osEepromWrite_kravel"},
    {0x80078A40, osCartRomInit_kravel, "osCartRomInit_kravel"},
    {0x80078DE0, osEPiRawStartDma_kravel, "osEPiRawStartDma_kravel"},
};
} // namespace

// The span refers to the table itself, which has static storage, so it stays valid after the call.
std::span<const osemu::OsShim> cart_shims() { return table; }

} // namespace kravel
