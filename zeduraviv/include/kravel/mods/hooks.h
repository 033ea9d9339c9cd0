// Hook slots and events: the callbacks mods register at hooked points of functions and for
// named events, run in mod order on a saved copy of the registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kravel/kravel.h"
#include "kravel/mods/code_handle.h"

namespace kravel::mods {

struct ModRegistry;

struct ModCallback {
    size_t mod_index = 0;
    ModFunctionRef callback;
};

// The hook slot table. Filled and cleared while mods are loaded, read without locks after.
void resize_hook_slots(size_t count);
void set_hook_slot_flag(size_t slot, bool reverse_order);
void add_hook_callback(size_t slot, size_t mod_index, const ModFunctionRef& callback);
// By the mods' positions in the mod order; descending in slots flagged reverse_order.
void sort_hook_callbacks(const ModRegistry& registry);
void clear_hook_slots();

// The event table: the base events, then each code mod's events.
void resize_event_table(size_t count);
void add_event_callback(size_t event_index, size_t mod_index, const ModFunctionRef& callback);
void sort_event_callbacks(const ModRegistry& registry);
void clear_event_callbacks();

// Runs the callbacks of a slot, each from the registers as they were at the hook point; the
// registers are unchanged afterwards. A slot beyond the table ends the program.
void run_hook(uint8_t* rdram, kravel_context* ctx, size_t slot);
// Runs the callbacks of an event, each from the registers of the caller. An index beyond the
// table ends the program.
void kravel_trigger_event(uint8_t* rdram, kravel_context* ctx, uint32_t event_index);

// The return-value getters ("kravelhook_get_return_s32" ...) as exports to mods.
void register_hook_exports();

} // namespace kravel::mods
