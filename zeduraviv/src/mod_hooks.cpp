// Hook slots: the table, the hook runner and the return-value getters of hook callbacks.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "kravel/mods/hooks.h"
#include "kravel/mods/registry.h"
#include "kravel/overlays.h"
#include "osemu/error_handling.h"
#include "osemu/threads.h"

namespace kravel::mods {
namespace {

struct HookSlot {
    std::vector<ModCallback> callbacks;
    bool reverse_order = false;
};

std::vector<HookSlot>& hook_slots() {
    static std::vector<HookSlot> slots;
    return slots;
}

// The registers as they were when the innermost hook running on this thread was entered
// (all zero when none runs).
const kravel_context& saved_context() { return osemu::hook_context_stack().back(); }

void get_return_s32(uint8_t*, kravel_context* ctx) { ctx->r2 = sext32(uint32_t(saved_context().r2)); }
void get_return_s16(uint8_t*, kravel_context* ctx) { ctx->r2 = uint64_t(int64_t(int16_t(saved_context().r2))); }
void get_return_u16(uint8_t*, kravel_context* ctx) { ctx->r2 = uint16_t(saved_context().r2); }
void get_return_s8(uint8_t*, kravel_context* ctx) { ctx->r2 = uint64_t(int64_t(int8_t(saved_context().r2))); }
void get_return_u8(uint8_t*, kravel_context* ctx) { ctx->r2 = uint8_t(saved_context().r2); }
void get_return_s64(uint8_t*, kravel_context* ctx) {
    const kravel_context& saved = saved_context();
    ctx->r2 = sext32(uint32_t(saved.r2));
    ctx->r3 = sext32(uint32_t(saved.r3));
}
void get_return_float(uint8_t*, kravel_context* ctx) { ctx->f0.u32l = saved_context().f0.u32l; }
// A double result fills f0's whole slot in both register modes (with FR clear its upper
// word is f1).
void get_return_double(uint8_t*, kravel_context* ctx) { ctx->f0.u64 = saved_context().f0.u64; }

// Pops the hook's saved registers however the callbacks end (a game thread may be unwound
// from inside one).
struct SavedContextScope {
    explicit SavedContextScope(const kravel_context& ctx) { osemu::hook_context_stack().push_back(ctx); }
    ~SavedContextScope() { osemu::hook_context_stack().pop_back(); }
    SavedContextScope(const SavedContextScope&) = delete;
    SavedContextScope& operator=(const SavedContextScope&) = delete;
};

} // namespace

void resize_hook_slots(size_t count) { hook_slots().resize(count); }

void set_hook_slot_flag(size_t slot, bool reverse_order) { hook_slots()[slot].reverse_order = reverse_order; }

void add_hook_callback(size_t slot, size_t mod_index, const ModFunctionRef& callback) {
    hook_slots()[slot].callbacks.push_back(ModCallback{mod_index, callback});
}

void sort_hook_callbacks(const ModRegistry& registry) {
    for (HookSlot& slot : hook_slots()) {
        std::sort(slot.callbacks.begin(), slot.callbacks.end(), [&](const ModCallback& a, const ModCallback& b) {
            const size_t pa = registry.get_mod_order_index_at(a.mod_index);
            const size_t pb = registry.get_mod_order_index_at(b.mod_index);
            return slot.reverse_order ? pa > pb : pa < pb;
        });
    }
}

void clear_hook_slots() { hook_slots().clear(); }

void run_hook(uint8_t* rdram, kravel_context* ctx, size_t slot) {
    const std::vector<HookSlot>& slots = hook_slots();
    if (slot >= slots.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot, slots.size());
        osemu::report_error("Encountered an error with loaded mods: hook slot out of bounds");
        osemu::fatal_exit("zeduraviv/src/mod_hooks", 34, "run_hook", 1);
    }
    SavedContextScope saved(*ctx);
    for (const ModCallback& callback : slots[slot].callbacks) {
        std::get<kravel_func>(callback.callback)(rdram, ctx);
        // Looked up again: hooks run by the callback may have grown (and moved) the stack.
        *ctx = saved_context();
    }
}

void register_hook_exports() {
    overlays::register_base_export("kravelhook_get_return_s32", get_return_s32);
    overlays::register_base_export("kravelhook_get_return_u32", get_return_s32);
    overlays::register_base_export("kravelhook_get_return_ptr", get_return_s32);
    overlays::register_base_export("kravelhook_get_return_s16", get_return_s16);
    overlays::register_base_export("kravelhook_get_return_u16", get_return_u16);
    overlays::register_base_export("kravelhook_get_return_s8", get_return_s8);
    overlays::register_base_export("kravelhook_get_return_u8", get_return_u8);
    overlays::register_base_export("kravelhook_get_return_s64", get_return_s64);
    overlays::register_base_export("kravelhook_get_return_u64", get_return_s64);
    overlays::register_base_export("kravelhook_get_return_float", get_return_float);
    overlays::register_base_export("kravelhook_get_return_double", get_return_double);
}

} // namespace kravel::mods
