// The registration list of this folder: every translated SDK function at its N64 address.
#include "sdk/sdk.h"

namespace kravel::sdk {

namespace {

constexpr TranslatedFunction functions[] = {
    // Serial requests and Controller Pak writes; serial access, pak status, block reads and
    // rumble; Controller Pak ID, banks and file-system internals.
    {0x8006B120, __osContPackRequest, "__osContPackRequest"},
    {0x8006B354, __osContPackRead, "__osContPackRead"},
    {0x8006B050, __osContUnpackStatus, "__osContUnpackStatus"},
    {0x80077C80, __osPakPackRequest, "__osPakPackRequest"},
    {0x80077D50, __osPakUnpackStatus, "__osPakUnpackStatus"},
    {0x80077AE0, osPakPresent, "osPakPresent"},
    {0x80077464, __osPakPackWrite, "__osPakPackWrite"},
    {0x80077260, __osPakWriteBlock, "__osPakWriteBlock"},
    {0x80077E20, __osContAddrCrc, "__osContAddrCrc"},
    {0x80077ED0, __osContDataCrc, "__osContDataCrc"},
    {0x800777AC, __osEepPackWrite, "__osEepPackWrite"},
    {0x800778B8, __osEepStatus, "__osEepStatus"},
    {0x800740A0, __osSiCreateAccessQueue, "__osSiCreateAccessQueue"},
    {0x800740F0, __osSiGetAccess, "__osSiGetAccess"},
    {0x80074134, __osSiRelAccess, "__osSiRelAccess"},
    {0x800743D4, __osPakPackChannelRequest, "__osPakPackChannelRequest"},
    {0x80074494, __osPakUnpackChannelStatus, "__osPakUnpackChannelStatus"},
    {0x800742F0, __osPakGetStatus, "__osPakGetStatus"},
    {0x800754AC, __osPakPackRead, "__osPakPackRead"},
    {0x80075290, __osPakReadBlock, "__osPakReadBlock"},
    {0x8006E6C0, __osPakPackMotor, "__osPakPackMotor"},
    {0x8006E520, osMotorStart, "osMotorStart"},
    {0x8006E380, osMotorStop, "osMotorStop"},
    {0x8006D5C0, __osGetId, "__osGetId"},
    {0x8007521C, __osPakSelectBank, "__osPakSelectBank"},
    {0x8007458C, __osPakIdChecksum, "__osPakIdChecksum"},
    {0x80074A0C, __osPakCheckIdCopies, "__osPakCheckIdCopies"},
    {0x800745F4, __osPakRepairId, "__osPakRepairId"},
};

} // namespace

std::span<const TranslatedFunction> sdk_functions() { return functions; }

} // namespace kravel::sdk
