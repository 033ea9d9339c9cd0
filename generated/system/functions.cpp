// The registration list of this folder: every translated system function at its N64 address.
#include "system/system.h"

namespace kravel::system {

namespace {

// Ties N64 addresses to the C++ functions that stand for them, each with its name as text, and
// hands the list out as one span. The table is constant and has no state or logic of its own. An
// entry's three fields must agree: 0x80065690 goes with dma_read_rom and the text "dma_read_rom".
// Entries are grouped by subject rather than sorted, as 0x80065454 after 0x800654C0 shows, so a
// binary search by address would not work on it.
constexpr TranslatedFunction functions[] = {
    // Entry, boot, threads, main loop and the cartridge copy.
    {0x80000400, func_80000400, "func_80000400"},
    {0x800653F0, func_800653F0, "func_800653F0"},
    {0x800654C0, func_800654C0, "func_800654C0"},
    {0x80065454, func_80065454, "func_80065454"},
    {0x80065740, func_80065740, "func_80065740"},
    {0x8006578C, func_8006578C, "func_8006578C"},
    {0x800657B0, func_800657B0, "func_800657B0"},
    {0x80065884, func_80065884, "func_80065884"},
    {0x800658FC, func_800658FC, "func_800658FC"},
    {0x80065AD0, func_80065AD0, "func_80065AD0"},
    {0x80065630, func_80065630, "func_80065630"},
    {0x80065690, dma_read_rom, "dma_read_rom"},
    {0x80065704, func_80065704, "func_80065704"},
    // Scheduler.
    {0x80064A10, func_80064A10, "func_80064A10"},
    {0x80064B3C, osScAddClient, "osScAddClient"},
    {0x80064B8C, osScRemoveClient, "osScRemoveClient"},
    {0x80064C14, func_80064C14, "func_80064C14"},
    {0x80064C1C, func_80064C1C, "func_80064C1C"},
    {0x80064D40, func_80064D40, "func_80064D40"},
    {0x80064E60, func_80064E60, "func_80064E60"},
    {0x80064F54, func_80064F54, "func_80064F54"},
    {0x80064FDC, func_80064FDC, "func_80064FDC"},
    {0x8006502C, func_8006502C, "func_8006502C"},
    {0x800650D8, func_800650D8, "func_800650D8"},
    {0x80065140, func_80065140, "func_80065140"},
    {0x80065204, func_80065204, "func_80065204"},
    {0x80065240, func_80065240, "func_80065240"},
    // Controllers.
    {0x80009150, func_80009150, "func_80009150"},
    {0x80009298, func_80009298, "func_80009298"},
    {0x800092C4, read_controllers, "read_controllers"},
    {0x80009494, func_80009494, "func_80009494"},
    {0x800093DC, func_800093DC, "func_800093DC"},
    {0x800093E8, func_800093E8, "func_800093E8"},
    {0x80009410, func_80009410, "func_80009410"},
    {0x80009438, func_80009438, "func_80009438"},
    {0x80009460, func_80009460, "func_80009460"},
    {0x80009488, func_80009488, "func_80009488"},
    {0x80009560, func_80009560, "func_80009560"},
    // Sub-mode dispatch.
    {0x8000CCF0, submode_update_dispatch, "submode_update_dispatch"},
    {0x8000CD5C, submode_draw_dispatch, "submode_draw_dispatch"},
    {0x8000CDB0, func_8000CDB0, "func_8000CDB0"},
    {0x8000CDD0, func_8000CDD0, "func_8000CDD0"},
    {0x8000CDF8, func_8000CDF8, "func_8000CDF8"},
    {0x8000CE04, func_8000CE04, "func_8000CE04"},
    {0x8000CE14, func_8000CE14, "func_8000CE14"},
    // Serial-interface routing and the rumble test.
    {0x80060970, func_80060970, "func_80060970"},
    {0x800609B4, route_si_to_main_queue, "route_si_to_main_queue"},
    {0x80063930, func_80063930, "func_80063930"},
};

} // namespace

// The span points straight at the table, which has static storage, so it stays valid for the whole
// run and the caller has nothing to free. Its length comes from the array type, and the array's
// size from its initialiser, so a new entry needs no count changed elsewhere.
std::span<const TranslatedFunction> system_functions() { return functions; }

} // namespace kravel::system
