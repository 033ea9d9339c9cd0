// The registration list of this folder: every translated function of game mode 4 at its N64 address.
#include "mode4/choice.h"
#include "mode4/mode4.h"
#include "mode4/records.h"
#include "mode4/subscreen_menu.h"
#include "mode4/two_pad.h"

namespace kravel::mode4 {

namespace {

// Each row ties an N64 address to the C++ function that stands for it and to its name as text. The
// compiler checks that the function exists with a fitting type, but not that address, function and
// name agree, so a new or changed row needs all three to match: 0x8003ED00 goes with func_8003ED00
// and "func_8003ED00". Rows are grouped by screen and not sorted: 0x80057308 is followed by
// 0x800419D0, so code that reads the table must not rely on ascending addresses, for instance for
// a binary search. The array size follows from the rows, so adding one needs no count to be
// updated.
constexpr TranslatedFunction functions[] = {
    // Entry, dispatcher, descriptors and the content-area fade.
    {0x8003ED00, func_8003ED00, "func_8003ED00"},
    {0x8003EDFC, func_8003EDFC, "func_8003EDFC"},
    {0x80057200, func_80057200, "func_80057200"},
    {0x80057308, func_80057308, "func_80057308"},
    {0x800419D0, func_800419D0, "func_800419D0"},
    // The entry-selection screen.
    {0x8003F4A8, func_8003F4A8, "func_8003F4A8"},
    {0x80041AF4, func_80041AF4, "func_80041AF4"},
    {0x80041964, func_80041964, "func_80041964"},
    {0x8003EF88, func_8003EF88, "func_8003EF88"},
    {0x8003F98C, func_8003F98C, "func_8003F98C"},
    {0x80040138, func_80040138, "func_80040138"},
    {0x80040698, func_80040698, "func_80040698"},
    {0x80040DEC, func_80040DEC, "func_80040DEC"},
    {0x80040BBC, func_80040BBC, "func_80040BBC"},
    {0x80041278, func_80041278, "func_80041278"},
    {0x8004149C, func_8004149C, "func_8004149C"},
    {0x80041618, func_80041618, "func_80041618"},
    {0x8003FC40, func_8003FC40, "func_8003FC40"},
    {0x80040010, func_80040010, "func_80040010"},
    {0x80040860, func_80040860, "func_80040860"},
    {0x8004184C, func_8004184C, "func_8004184C"},
    // The departing-models scene.
    {0x80041D2C, func_80041D2C, "func_80041D2C"},
    // The record-selection module.
    {0x80032BB0, func_80032BB0, "func_80032BB0"},
    {0x80036A80, func_80036A80, "func_80036A80"},
    {0x80036C54, func_80036C54, "func_80036C54"},
    {0x80036AF0, func_80036AF0, "func_80036AF0"},
    {0x80035FA0, func_80035FA0, "func_80035FA0"},
    {0x800335AC, func_800335AC, "func_800335AC"},
    {0x80033950, func_80033950, "func_80033950"},
    {0x80033BF4, func_80033BF4, "func_80033BF4"},
    {0x80033E9C, func_80033E9C, "func_80033E9C"},
    {0x80034100, func_80034100, "func_80034100"},
    {0x800343B0, func_800343B0, "func_800343B0"},
    {0x8003476C, func_8003476C, "func_8003476C"},
    {0x80035254, func_80035254, "func_80035254"},
    {0x8003561C, func_8003561C, "func_8003561C"},
    {0x80035844, func_80035844, "func_80035844"},
    {0x80034D08, func_80034D08, "func_80034D08"},
    {0x80036D00, func_80036D00, "func_80036D00"},
    {0x80035A98, func_80035A98, "func_80035A98"},
    {0x80035BA4, func_80035BA4, "func_80035BA4"},
    // The two-pad selection screen.
    {0x80042994, func_80042994, "func_80042994"},
    {0x80042490, func_80042490, "func_80042490"},
    {0x80045E7C, func_80045E7C, "func_80045E7C"},
    {0x80045BD4, func_80045BD4, "func_80045BD4"},
    {0x80042E88, func_80042E88, "func_80042E88"},
    {0x8004378C, func_8004378C, "func_8004378C"},
    {0x80043AC8, func_80043AC8, "func_80043AC8"},
    {0x80043E6C, func_80043E6C, "func_80043E6C"},
    {0x80045014, func_80045014, "func_80045014"},
    {0x80045884, func_80045884, "func_80045884"},
    {0x80045A00, func_80045A00, "func_80045A00"},
    {0x80045D54, func_80045D54, "func_80045D54"},
    {0x800441C4, func_800441C4, "func_800441C4"},
    {0x80044724, func_80044724, "func_80044724"},
    {0x80044C84, func_80044C84, "func_80044C84"},
    {0x80044E4C, func_80044E4C, "func_80044E4C"},
    {0x80045114, func_80045114, "func_80045114"},
    // The choice screen (sub-screen 1 of sub-state 4).
    {0x8002E5E0, func_8002E5E0, "func_8002E5E0"},
    {0x8002EB44, func_8002EB44, "func_8002EB44"},
    {0x8002EDF8, func_8002EDF8, "func_8002EDF8"},
    {0x8002F290, func_8002F290, "func_8002F290"},
    {0x80032A90, func_80032A90, "func_80032A90"},
    {0x80032AEC, func_80032AEC, "func_80032AEC"},
    {0x8002E6A8, func_8002E6A8, "func_8002E6A8"},
    {0x8002F7D8, func_8002F7D8, "func_8002F7D8"},
    {0x80031AE8, func_80031AE8, "func_80031AE8"},
    {0x80032B48, func_80032B48, "func_80032B48"},
    {0x8002F3EC, func_8002F3EC, "func_8002F3EC"},
    {0x800302E8, func_800302E8, "func_800302E8"},
    {0x800306E0, func_800306E0, "func_800306E0"},
    {0x80030D44, func_80030D44, "func_80030D44"},
    {0x80030F70, func_80030F70, "func_80030F70"},
    {0x800313A0, func_800313A0, "func_800313A0"},
    {0x8003150C, func_8003150C, "func_8003150C"},
    {0x8002F994, func_8002F994, "func_8002F994"},
    {0x80031B40, func_80031B40, "func_80031B40"},
    {0x80032418, func_80032418, "func_80032418"},
    {0x80032754, func_80032754, "func_80032754"},
    {0x80031E34, func_80031E34, "func_80031E34"},
    // The sound settings screen (sub-screen 2) and the four-column tiles.
    {0x8003C040, func_8003C040, "func_8003C040"},
    {0x8003BC40, func_8003BC40, "func_8003BC40"},
    {0x8003C498, func_8003C498, "func_8003C498"},
    {0x8003C794, func_8003C794, "func_8003C794"},
    {0x8003CC60, func_8003CC60, "func_8003CC60"},
    {0x8003C9F8, func_8003C9F8, "func_8003C9F8"},
    {0x8003CAC8, func_8003CAC8, "func_8003CAC8"},
    {0x8003E9B8, func_8003E9B8, "func_8003E9B8"},
    {0x8003CD08, func_8003CD08, "func_8003CD08"},
    {0x8003CDC4, func_8003CDC4, "func_8003CDC4"},
    {0x8003CEC0, func_8003CEC0, "func_8003CEC0"},
    {0x8003D5F4, func_8003D5F4, "func_8003D5F4"},
    {0x8003DC0C, func_8003DC0C, "func_8003DC0C"},
    {0x8003DDC0, func_8003DDC0, "func_8003DDC0"},
    {0x8003DE4C, func_8003DE4C, "func_8003DE4C"},
    {0x8003E02C, func_8003E02C, "func_8003E02C"},
    {0x8003E0FC, func_8003E0FC, "func_8003E0FC"},
    {0x8003E3C4, func_8003E3C4, "func_8003E3C4"},
    {0x8003E8A0, func_8003E8A0, "func_8003E8A0"},
    {0x8003EC6C, func_8003EC6C, "func_8003EC6C"},
    {0x8003D300, func_8003D300, "func_8003D300"},
    // The sub-screens of sub-state 4 and the menu of sub-screen 0.
    {0x80051720, func_80051720, "func_80051720"},
    {0x80051788, func_80051788, "func_80051788"},
    {0x800525A4, func_800525A4, "func_800525A4"},
    {0x80052A58, func_80052A58, "func_80052A58"},
    {0x80051CCC, func_80051CCC, "func_80051CCC"},
    {0x80051F2C, func_80051F2C, "func_80051F2C"},
    {0x80052294, func_80052294, "func_80052294"},
};

} // namespace

// The table has internal linkage, so this function is how other source files reach it. The span is
// a pointer and a length taken from the array, with no copy made; it stays valid for the whole run
// because the array has static storage. Its elements are const, so a caller can walk the rows but
// not change them. The length follows the array, so rows added above reach callers without a
// change here.
std::span<const TranslatedFunction> mode4_functions() { return functions; }

} // namespace kravel::mode4
