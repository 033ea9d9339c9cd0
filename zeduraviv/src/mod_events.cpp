// Mod events: the table of callbacks per global event index and the event dispatcher.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "kravel/mods/hooks.h"
#include "kravel/mods/registry.h"
#include "osemu/error_handling.h"

namespace kravel::mods {
namespace {

// Keeps one callback list per event index in a function-local static and runs the list of a
// triggered event in mod order. The table has to be resized before callbacks are added and sorted
// once they are in, since adding appends without checking the index and the dispatcher runs a list
// as it stands.
std::vector<std::vector<ModCallback>>& event_table() {
    static std::vector<std::vector<ModCallback>> table;
    return table;
}

} // namespace

void resize_event_table(size_t count) { event_table().resize(count); }

void add_event_callback(size_t event_index, size_t mod_index, const ModFunctionRef& callback) {
    event_table()[event_index].push_back(ModCallback{mod_index, callback});
}

void sort_event_callbacks(const ModRegistry& registry) {
    for (std::vector<ModCallback>& callbacks : event_table()) {
        std::sort(callbacks.begin(), callbacks.end(), [&](const ModCallback& a, const ModCallback& b) {
            return registry.get_mod_order_index_at(a.mod_index) < registry.get_mod_order_index_at(b.mod_index);
        });
    }
}

void clear_event_callbacks() { event_table().clear(); }

void kravel_trigger_event(uint8_t* rdram, kravel_context* ctx, uint32_t event_index) {
    const std::vector<std::vector<ModCallback>>& table = event_table();
    if (event_index >= table.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, table.size());
        osemu::report_error("Encountered an error with loaded mods: event index out of bounds");
        osemu::fatal_exit("zeduraviv/src/mod_events", 30, "kravel_trigger_event", 1);
    }
    // Not on the hook stack: the return-value getters do not see an event's registers.
    const kravel_context initial = *ctx;
    // Register changes made by one callback are undone before the next one runs, so later
    // callbacks and the code that triggered the event see the registers as they were at the
    // trigger. Changes to rdram stay.
    for (const ModCallback& callback : table[event_index]) {
        std::get<kravel_func>(callback.callback)(rdram, ctx);
        *ctx = initial;
    }
}

} // namespace kravel::mods
