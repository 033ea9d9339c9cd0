// The translated parts of the game's SDK that the runtime does not replace: matrices and
// trigonometry, formatted printing, memory, string and 64-bit routines, the OS library's PI,
// SP, VI-manager and thread internals, and the serial routines (sdk/serial.h).
#pragma once

#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"
#include "sdk/serial.h"

// Matrices: float versions (results through a0) and fixed-point versions.
KRAVEL_FUNC(guMtxIdentF);
KRAVEL_FUNC(guScaleF);
KRAVEL_FUNC(guTranslateF);
KRAVEL_FUNC(guRotateF);
KRAVEL_FUNC(guPerspectiveF);
KRAVEL_FUNC(guLookAtF);
KRAVEL_FUNC(guMtxCatF);
KRAVEL_FUNC(guMtxXfmF);
KRAVEL_FUNC(guNormalize);
KRAVEL_FUNC(guMtxF2L);
KRAVEL_FUNC(guMtxL2F);
KRAVEL_FUNC(guMtxIdent);
KRAVEL_FUNC(guScale);
KRAVEL_FUNC(guTranslate);
KRAVEL_FUNC(guRotate);
KRAVEL_FUNC(guPerspective);
KRAVEL_FUNC(guLookAt);

// Trigonometry (sinf, cosf and sqrtf are in namespace n64 below).
KRAVEL_FUNC(sins);
KRAVEL_FUNC(coss);

// Formatted printing and number-to-text conversion. _PrintField takes its record in s0,
// _FloatLayout its five inputs in s0-s4 (see sdk/print.h).
KRAVEL_FUNC(sprintfAppend);
KRAVEL_FUNC(_Printf);
KRAVEL_FUNC(_PrintField);
KRAVEL_FUNC(_IntToText);
KRAVEL_FUNC(_FloatToText);
KRAVEL_FUNC(_FloatLayout);

// Memory, string and 64-bit routines, accessors and stray entries.
KRAVEL_FUNC(func_8006CD00);
KRAVEL_FUNC(func_8006CD1C);
KRAVEL_FUNC(__ull_rem);
KRAVEL_FUNC(__ll_rem);
KRAVEL_FUNC(__ull_divremi);
KRAVEL_FUNC(__ll_mod);
KRAVEL_FUNC(__ll_rshift);
KRAVEL_FUNC(__d_to_ll);
KRAVEL_FUNC(__d_to_ull);
KRAVEL_FUNC(__f_to_ull);
KRAVEL_FUNC(__ll_to_d);
KRAVEL_FUNC(__osViGetCurrent);
KRAVEL_FUNC(__osSpReadStatus);
KRAVEL_FUNC(__osGlobalIntMaskClear);
KRAVEL_FUNC(__osGlobalIntMaskSet);
KRAVEL_FUNC(func_8007B2D8);
KRAVEL_FUNC(func_8007BE00);
KRAVEL_FUNC(func_8007BE08);
KRAVEL_FUNC(func_8007BF18);
KRAVEL_FUNC(func_8007BF34);
KRAVEL_FUNC(func_8007BF70);
KRAVEL_FUNC(func_8007C02C);

// PI access, SP status and interrupt-time internals.
KRAVEL_FUNC(__osPiCreateAccessQueue);
KRAVEL_FUNC(__osPiGetAccess);
KRAVEL_FUNC(__osPiRelAccess);
KRAVEL_FUNC(__osSpSetStatus);
KRAVEL_FUNC(__osPiPostEvent);
KRAVEL_FUNC(__osPiDriveInterrupt);

// VI manager and OS thread internals.
KRAVEL_FUNC(osCreateViManager);
KRAVEL_FUNC(viManagerThreadMain);
KRAVEL_FUNC(viCurrentContextFramebuffer);
KRAVEL_FUNC(viNextContextFramebuffer);
KRAVEL_FUNC(spTaskVirtualToPhysical);
KRAVEL_FUNC(osPairedWordRead);
KRAVEL_FUNC(exceptionVectorJump);
KRAVEL_FUNC(threadPushAndDispatch);
KRAVEL_FUNC(threadFaultAndDispatch);
KRAVEL_FUNC(eventPostFromException);
KRAVEL_FUNC(threadCoprocessorFault);
KRAVEL_FUNC(threadQueuePopHead);

// The SDK's functions whose names the host C library uses.
namespace n64 {
KRAVEL_FUNC_CXX(sinf);
KRAVEL_FUNC_CXX(cosf);
KRAVEL_FUNC_CXX(sqrtf);
KRAVEL_FUNC_CXX(sprintf);
KRAVEL_FUNC_CXX(ldiv);
KRAVEL_FUNC_CXX(lldiv);
KRAVEL_FUNC_CXX(bzero);
KRAVEL_FUNC_CXX(bcopy);
KRAVEL_FUNC_CXX(memcpy);
KRAVEL_FUNC_CXX(strlen);
KRAVEL_FUNC_CXX(strchr);
} // namespace n64

namespace kravel::sdk {

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> sdk_functions();

} // namespace kravel::sdk
