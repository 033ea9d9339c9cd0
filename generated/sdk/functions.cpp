// The registration list of this folder: every translated SDK function at its N64 address.
#include "sdk/sdk.h"

namespace kravel::sdk {

namespace {

// Ties N64 code addresses to the translated functions that stand for them, with a name for each.
// Game code names its SDK targets by address, as the view code does for sinf at 0x80066D50 and
// guMtxCatF at 0x8006C0C0, so an address here has to agree with the constants used there. Rows are
// grouped by subject and not sorted by address, so a search that needs sorted input cannot run on
// the table as it stands. Each address occurs once. The n64 qualifier keeps routines such as
// memcpy and sinf apart from the host library's functions, and the name string leaves it out.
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

    // Matrices.
    {0x8006C330, guMtxIdentF, "guMtxIdentF"},
    {0x8006ABB0, guScaleF, "guScaleF"},
    {0x8006B750, guTranslateF, "guTranslateF"},
    {0x8006B7F0, guRotateF, "guRotateF"},
    {0x8006BA60, guPerspectiveF, "guPerspectiveF"},
    {0x8006BCF0, guLookAtF, "guLookAtF"},
    {0x8006C0C0, guMtxCatF, "guMtxCatF"},
    {0x8006C020, guMtxXfmF, "guMtxXfmF"},
    {0x8006D240, guNormalize, "guNormalize"},
    {0x8006C230, guMtxF2L, "guMtxF2L"},
    {0x8006C3E8, guMtxL2F, "guMtxL2F"},
    {0x8006C3B8, guMtxIdent, "guMtxIdent"},
    {0x8006AC04, guScale, "guScale"},
    {0x8006B798, guTranslate, "guTranslate"},
    {0x8006B984, guRotate, "guRotate"},
    {0x8006BC90, guPerspective, "guPerspective"},
    {0x8006BFA8, guLookAt, "guLookAt"},

    // Trigonometry.
    {0x80066D50, n64::sinf, "sinf"},
    {0x8006AC80, n64::cosf, "cosf"},
    {0x8006ADF0, n64::sqrtf, "sqrtf"},
    {0x8006B6E0, sins, "sins"},
    {0x8006AC50, coss, "coss"},

    // Formatted printing and number-to-text conversion.
    {0x8006BA04, n64::sprintf, "sprintf"},
    {0x8006B9E0, sprintfAppend, "sprintfAppend"},
    {0x800766C0, _Printf, "_Printf"},
    {0x80076050, _PrintField, "_PrintField"},
    {0x8007AAD0, _IntToText, "_IntToText"},
    {0x8007B2E0, _FloatToText, "_FloatToText"},
    {0x8007AD70, _FloatLayout, "_FloatLayout"},
    {0x8007BD70, n64::ldiv, "ldiv"},
    {0x8007BC70, n64::lldiv, "lldiv"},

    // Memory, string and 64-bit routines, accessors and stray entries.
    {0x8006C4A0, n64::bzero, "bzero"},
    {0x8006CD40, n64::memcpy, "memcpy"},
    {0x8006CD6C, n64::strlen, "strlen"},
    {0x8006CD94, n64::strchr, "strchr"},
    {0x8006CD00, func_8006CD00, "func_8006CD00"},
    {0x8006CD1C, func_8006CD1C, "func_8006CD1C"},
    {0x8006C56C, __ull_rem, "__ull_rem"},
    {0x8006C610, __ll_rem, "__ll_rem"},
    {0x8006C6D8, __ull_divremi, "__ull_divremi"},
    {0x8006C738, __ll_mod, "__ll_mod"},
    {0x8006C7D4, __ll_rshift, "__ll_rshift"},
    {0x8006C890, __d_to_ll, "__d_to_ll"},
    {0x8006C8C8, __d_to_ull, "__d_to_ull"},
    {0x8006C968, __f_to_ull, "__f_to_ull"},
    {0x8006CA04, __ll_to_d, "__ll_to_d"},
    {0x80077FC0, __osViGetCurrent, "__osViGetCurrent"},
    {0x80078350, __osSpReadStatus, "__osSpReadStatus"},
    {0x8007B840, __osGlobalIntMaskClear, "__osGlobalIntMaskClear"},
    {0x8007BBD0, __osGlobalIntMaskSet, "__osGlobalIntMaskSet"},
    {0x8007B2D8, func_8007B2D8, "func_8007B2D8"},
    {0x8007BE00, func_8007BE00, "func_8007BE00"},
    {0x8007BE08, func_8007BE08, "func_8007BE08"},
    {0x8007BF18, func_8007BF18, "func_8007BF18"},
    {0x8007BF34, func_8007BF34, "func_8007BF34"},
    {0x8007BF70, func_8007BF70, "func_8007BF70"},
    {0x8007C02C, func_8007C02C, "func_8007C02C"},

    // PI access, SP status, memory copy and interrupt-time internals.
    {0x80078C40, __osPiCreateAccessQueue, "__osPiCreateAccessQueue"},
    {0x80078C90, __osPiGetAccess, "__osPiGetAccess"},
    {0x80078CD4, __osPiRelAccess, "__osPiRelAccess"},
    {0x800786F0, __osSpSetStatus, "__osSpSetStatus"},
    {0x80078360, n64::bcopy, "bcopy"},
    {0x80079C2C, __osPiPostEvent, "__osPiPostEvent"},
    {0x80079B44, __osPiDriveInterrupt, "__osPiDriveInterrupt"},

    // VI manager and OS thread internals.
    {0x8006F7F0, osCreateViManager, "osCreateViManager"},
    {0x8006F980, viManagerThreadMain, "viManagerThreadMain"},
    {0x8006FCB0, viCurrentContextFramebuffer, "viCurrentContextFramebuffer"},
    {0x8006FCF0, viNextContextFramebuffer, "viNextContextFramebuffer"},
    {0x8006FED0, spTaskVirtualToPhysical, "spTaskVirtualToPhysical"},
    {0x80070830, osPairedWordRead, "osPairedWordRead"},
    {0x800708A0, exceptionVectorJump, "exceptionVectorJump"},
    {0x80070D9C, threadPushAndDispatch, "threadPushAndDispatch"},
    {0x80070DB4, threadFaultAndDispatch, "threadFaultAndDispatch"},
    {0x80070DE4, eventPostFromException, "eventPostFromException"},
    {0x80070E98, threadCoprocessorFault, "threadCoprocessorFault"},
    {0x80071014, threadQueuePopHead, "threadQueuePopHead"},
};

} // namespace

// The one way to reach the table from outside, since the array itself is local to this source. The
// span is a view and not a copy: it points at constant data with static lifetime, so a caller may
// keep it as long as the program runs but cannot change rows through it. Its length follows from
// the array, so a new row is included without a count to update. Callers get the rows in the order
// written above, and an address without a row, such as 0x8007C034 just past the code section, is
// simply absent.
std::span<const TranslatedFunction> sdk_functions() { return functions; }

} // namespace kravel::sdk
