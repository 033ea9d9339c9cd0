// Linking the loaded mods: base-game references, imports, event callbacks, hooks, section
// addresses and replacements; hooked game functions translated again with their hook calls;
// the stop for calls into an optional dependency that is not loaded.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "kravel/mods/hooks.h"
#include "kravel/mods/mods.h"
#include "kravel/mods/registry.h"
#include "kravel/overlays.h"
#include "osemu/error_handling.h"

namespace kravel::mods {
namespace {

// Turns the hooks, imports, callbacks and replacements of the loaded mods into native addresses
// and patched function entries. Hooks on game functions go from a sorted list into a
// HookCodeRequest, are checked against an image, become a CodeContext and then a live code handle,
// and at last the native entries are patched to lead to the new code. Hooks on functions that a
// patch has replaced take a second round through the same helpers. For one mod, resolve_mod_links
// fills its code handle and registers its callbacks, so event table and hook slots must be ready
// before it runs.
std::string function_text(std::uint32_t section_rom, std::uint32_t vram) {
    return fmt::format("section: 0x{:x} func: 0x{:08x}", section_rom, vram);
}

// The mod id stays empty: several mods can hook one target, and a HookTarget does not tell which
// ones.
ModLoadFailure hook_failure(CodeModLoadError code, const HookTarget& target) {
    return {"", ModLoadError::ModCodeLoadFailed,
            describe_code_mod_load_error(code) + ":" + function_text(target.section_rom, target.function_vram)};
}

// Lets one collecting routine run over either the game's sections or the patch sections; the flag
// picks the table that is asked. A section index has meaning only together with the flag it was
// found under.
struct SectionQueries {
    bool patch = false;
    std::uint32_t ram_addr(std::uint16_t index) const {
        return patch ? std::uint32_t(overlays::get_patch_section_ram_addr(index)) : overlays::get_section_ram_addr(index);
    }
    std::span<const overlays::RelocEntry> relocs(std::uint16_t index) const {
        return patch ? overlays::get_patch_section_relocs(index) : overlays::get_section_relocs(index);
    }
    bool find(std::uint16_t index, std::uint32_t offset, overlays::FunctionEntry& out) const {
        return patch ? overlays::find_patch_section_function(index, offset, out)
                     : overlays::find_section_function(index, offset, out);
    }
};

// Walks the hook list once with the current section and function as running state, so the list
// must arrive grouped by section and, within a section, in ascending function address. An entry
// hook and a return hook on one function then share one function record. The first target that
// cannot be resolved ends the walk with a single failure and leaves the request partly filled.
std::vector<ModLoadFailure> collect_hooks(const std::vector<HookEntry>& hooks, const overlays::SectionMap& section_map,
                                          const overlays::FunctionPointerMap& function_pointers,
                                          HookCodeRequest& request, SectionQueries q) {
    bool have_section = false, have_function = false;
    std::uint32_t section_rom = 0, section_ram = 0, function_vram = 0;
    std::uint16_t section_index = 0;
    // Within a section the cursor moves forward and never back, which relies on relocations and
    // hooked functions both coming in ascending offset. A function visited out of order would lose
    // the relocations already passed.
    std::size_t reloc_cursor = 0;
    bool function_added = false;
    bool replaced_by_patch = false;
    overlays::PatchFunctionRef patch_ref{};
    for (const auto& [target, slot] : hooks) {
        if (!have_section || target.section_rom != section_rom) {
            const auto found = section_map.find(target.section_rom);
            if (found == section_map.end()) return {hook_failure(CodeModLoadError::HookedFunctionMissing, target)};
            section_rom = target.section_rom;
            section_index = found->second;
            section_ram = q.ram_addr(section_index);
            // Records where this section's functions and relocations begin in the request's flat
            // lists; its range ends where the next section's begins. If patches replaced all of
            // its hooked functions, the section still gets a record, with an empty function range.
            request.sections.push_back({section_rom, section_ram, section_index, request.functions.size(),
                                        request.relocs.size(), !q.relocs(section_index).empty()});
            have_section = true;
            // Two sections can share a vram, so an address kept from the previous section must not
            // count as a match here; this forces a new lookup.
            have_function = false;
            reloc_cursor = 0;
        }
        if (!have_function || target.function_vram != function_vram) {
            overlays::FunctionEntry entry{};
            // Function tables are searched by offset within the section: with the section at
            // 0x80001000, a hook on 0x80001230 looks for offset 0x230.
            const std::uint32_t offset = target.function_vram - section_ram;
            if (!q.find(section_index, offset, entry)) {
                return {hook_failure(CodeModLoadError::HookedFunctionMissing, target)};
            }
            // With a size of zero there are no bytes to translate again, so the hook is refused.
            if (entry.rom_size == 0) return {hook_failure(CodeModLoadError::FunctionNotHookable, target)};
            function_vram = target.function_vram;
            have_function = true;
            replaced_by_patch = false;
            function_added = false;
            // A game function that a patch replaced no longer runs its own code, so its hooks are
            // put aside with a reference to the patch function. In the patch round this lookup is
            // skipped, so hooks collected there are not handed on once more.
            if (!q.patch) {
                if (auto patched = function_pointers.find(entry.func); patched != function_pointers.end()) {
                    replaced_by_patch = true;
                    patch_ref = patched->second;
                }
            }
            if (!replaced_by_patch) {
                // Offsets and native entries are appended together, so index i means the same
                // function in both lists; build_hook_code_handle depends on that when it patches
                // the entries.
                request.functions.push_back({offset, entry.rom_size});
                request.native_entries.push_back(entry.func);
                const auto relocs = q.relocs(section_index);
                while (reloc_cursor < relocs.size() && relocs[reloc_cursor].offset < offset) reloc_cursor++;
                // Takes the relocations from the function's start up to, but not including, its
                // end: for offset 0x230 and size 0x40, one at 0x26C is taken and one at 0x270 is
                // not. The sum is made in 64 bits so that it cannot wrap.
                for (std::size_t r = reloc_cursor; r < relocs.size() && relocs[r].offset < std::uint64_t(offset) + entry.rom_size; r++) {
                    request.relocs.push_back({relocs[r].offset, relocs[r].target_section, relocs[r].target_section_offset,
                                              relocs[r].type});
                    reloc_cursor = r + 1;
                }
                function_added = true;
            }
        }
        // This runs for every hook, including a second one on a function already added. Slots are
        // keyed by position in request.functions, so with three functions collected the current
        // one's slot goes under key 2, in the entry map or the return map.
        if (replaced_by_patch) {
            request.patched_function_hooks.push_back(
                {patch_ref.section_index, patch_ref.function_index, target, slot});
        } else if (function_added) {
            (target.at_return ? request.return_hook_slots : request.entry_hook_slots)[request.functions.size() - 1] = slot;
        }
    }
    return {};
}

// Every hooked function's bytes must stand in the image.
std::vector<ModLoadFailure> check_image(const HookCodeRequest& request, std::span<const std::uint8_t> image) {
    for (std::size_t s = 0; s < request.sections.size(); s++) {
        const HookCodeSection& section = request.sections[s];
        // A section owns the functions up to the next section's first one. With first functions 0
        // and 2 and five functions in total, the first section has 0 and 1 and the last has 2 to
        // 4.
        const std::size_t end = s + 1 < request.sections.size() ? request.sections[s + 1].first_function : request.functions.size();
        for (std::size_t f = section.first_function; f < end; f++) {
            const HookCodeFunction& function = request.functions[f];
            // The sum is widened first, since ROM address, offset and size could wrap in 32 bits
            // and seem to fit. The size must be whole instruction words, because the context is
            // built four bytes at a time.
            if (std::uint64_t(section.section_rom) + function.offset + function.size > image.size() || function.size % 4 != 0) {
                return {hook_failure(CodeModLoadError::HookedFunctionMissing,
                                     {section.section_rom, section.ram_addr + function.offset, false})};
            }
        }
    }
    return {};
}

} // namespace

// The list is emptied once the bytes are back, so a second call does nothing. It has to run while
// the code the entries lead to still exists, or the game could jump into freed memory.
void restore_entries_of(EntryPatches& patches) {
    // Newest first: a function patched twice gets its first bytes back.
    for (auto it = patches.rbegin(); it != patches.rend(); ++it) restore_function_entry(it->first, it->second);
    patches.clear();
}

// Hooks on functions replaced by a patch do not land in request.functions but in
// request.patched_function_hooks, which the caller has to take through the patch round.
std::vector<ModLoadFailure> collect_game_function_hooks(const std::vector<HookEntry>& hooks,
                                                        const overlays::SectionMap& section_map,
                                                        const overlays::FunctionPointerMap& function_pointers,
                                                        HookCodeRequest& request) {
    return collect_hooks(hooks, section_map, function_pointers, request, SectionQueries{false});
}

// Expects targets that already name patch sections and patch function addresses, as
// regenerate_hooked_functions builds them. The function_pointers map is passed on but not read in
// this mode.
std::vector<ModLoadFailure> collect_patch_function_hooks(const std::vector<HookEntry>& hooks,
                                                         const overlays::SectionMap& patch_section_map,
                                                         const overlays::FunctionPointerMap& function_pointers,
                                                         HookCodeRequest& request) {
    return collect_hooks(hooks, patch_section_map, function_pointers, request, SectionQueries{true});
}

// Builds the translator's input from the flat request, one context section for each requested
// section. The image must have passed check_image first, because the words are copied here without
// a bounds check.
N64Kravel::CodeContext build_hook_code_context(const HookCodeRequest& request, std::span<const std::uint8_t> image) {
    N64Kravel::CodeContext context;
    context.rom.assign(image.begin(), image.end());
    context.section_functions.resize(request.sections.size());
    for (std::size_t s = 0; s < request.sections.size(); s++) {
        const HookCodeSection& from = request.sections[s];
        N64Kravel::Section& section = context.sections.emplace_back();
        section.rom_addr = from.section_rom;
        section.ram_addr = from.ram_addr;
        section.name = "patch_section_" + std::to_string(s);
        section.relocatable = from.has_relocs;
        const std::size_t reloc_end = s + 1 < request.sections.size() ? request.sections[s + 1].first_reloc : request.relocs.size();
        for (std::size_t r = from.first_reloc; r < reloc_end; r++) {
            const HookCodeReloc& reloc = request.relocs[r];
            N64Kravel::Reloc& out = section.relocs.emplace_back();
            // Request offsets count from the start of the section, while the context wants full
            // addresses: offset 0x234 in a section at 0x80001000 becomes 0x80001234.
            out.address = from.ram_addr + reloc.offset;
            out.target_section_offset = reloc.target_section_offset;
            out.target_section = std::uint16_t(reloc.target_section);
            // For a target in the event section, the offset field carries the event's index, so it
            // is copied into the symbol index as well; other targets get 0.
            out.symbol_index = out.target_section == N64Kravel::event_section_index ? reloc.target_section_offset : 0;
            out.type = N64Kravel::RelocType(reloc.type & 0xFF);
            out.reference_symbol = true;
        }
        const std::size_t function_end =
            s + 1 < request.sections.size() ? request.sections[s + 1].first_function : request.functions.size();
        for (std::size_t f = from.first_function; f < function_end; f++) {
            const HookCodeFunction& hooked = request.functions[f];
            N64Kravel::Function& function = context.functions.emplace_back();
            function.vram = from.ram_addr + hooked.offset;
            function.rom = from.section_rom + hooked.offset;
            for (std::uint32_t w = 0; w < hooked.size / 4; w++) {
                std::uint32_t word = 0;
                // Words are copied just as the bytes stand in the image, with no change of byte
                // order; memcpy also spares the source address from having to be aligned.
                std::memcpy(&word, image.data() + function.rom + 4 * w, 4);
                function.words.push_back(word);
            }
            function.name = "patch_function_" + std::to_string(f);
            function.section_index = std::uint16_t(s);
            // Functions are appended in request order, so f is both the request index and the
            // context index. That is why handle index i can be paired with native_entries[i]
            // later.
            context.section_functions[s].push_back(f);
            context.functions_by_vram[function.vram].push_back(f);
        }
    }
    return context;
}

// Translates the requested functions and redirects their native entries to the result. It returns
// null on any failure, with the entries recorded in patches restored, so the caller never has to
// deal with a half-patched set. Ownership of the code passes to the caller, who must restore the
// entries before destroying the handle.
std::unique_ptr<LiveVoziroilerCodeHandle> build_hook_code_handle(const HookCodeRequest& request,
                                                                 std::span<const std::uint8_t> image,
                                                                 EntryPatches& patches) {
    N64Kravel::CodeContext context = build_hook_code_context(request, image);
    context.relocate_all_reference_sections = true;
    context.lookup_all_calls = true;
    std::vector<std::uint16_t> section_indices;
    for (const HookCodeSection& section : request.sections) section_indices.push_back(section.section_index);
    // Section numbers in the context run from 0 and follow the request, so the real overlay
    // indices are handed over as a separate list in that same order.
    auto handle = std::make_unique<LiveVoziroilerCodeHandle>(context, make_runtime_bindings(0), request.entry_hook_slots,
                                                             request.return_hook_slots, std::move(section_indices), true);
    std::string ignored;
    // Checked before any entry is touched, so a failed translation leaves the game's functions as
    // they were. The error text is dropped, and the caller reports an internal error.
    if (!handle->good() || handle->populate_reference_symbols(context, ignored) != CodeModLoadError::Good) return nullptr;
    for (std::size_t i = 0; i < request.functions.size(); i++) {
        void* entry = reinterpret_cast<void*>(request.native_entries[i]);
        // The bytes have to be read before patching overwrites them, as they are the only way back
        // to the original function.
        const FunctionEntryBytes saved = save_function_entry(entry);
        if (!patch_function_entry(entry, handle->get_function_handle(i))) {
            // Entries patched earlier in this loop already lead into the handle, which is
            // destroyed on return; they must be restored first.
            restore_entries_of(patches);
            return nullptr;
        }
        patches.emplace_back(entry, saved);
    }
    return handle;
}

// Works in two rounds, first the game functions and then the patch functions that stand in for
// some of them. The hooks must come sorted by section and function. A failure in the second
// round's collecting or image check returns with the game entries still patched; load_enabled_mods
// answers any failure with undo_mod_loading, which restores them.
std::vector<ModLoadFailure> ModRegistry::regenerate_hooked_functions(const std::vector<HookEntry>& hooks,
                                                                     const overlays::SectionMap& base_sections,
                                                                     const overlays::FunctionPointerMap& function_pointers,
                                                                     std::span<const std::uint8_t> hook_rom) {
    const ModLoadFailure internal{"", ModLoadError::ModCodeLoadFailed,
                                  describe_code_mod_load_error(CodeModLoadError::InternalError)};
    HookCodeRequest request;
    if (auto failures = collect_game_function_hooks(hooks, base_sections, function_pointers, request); !failures.empty()) {
        return failures;
    }
    if (auto failures = check_image(request, hook_rom); !failures.empty()) return failures;
    // The list is empty when the hooks concern nothing but functions replaced by patches; the game
    // round then has no code to build.
    if (!request.functions.empty()) {
        // The entries the handle held before point into code about to be destroyed.
        restore_entries_of(game_hook_patches);
        game_hook_code = build_hook_code_handle(request, hook_rom, game_hook_patches);
        if (!game_hook_code) return {internal};
    }
    if (request.patched_function_hooks.empty()) return {};

    std::vector<HookEntry> patch_hooks;
    for (const PatchedFunctionHook& hook : request.patched_function_hooks) {
        const std::uint16_t section = std::uint16_t(hook.patch_section);
        const overlays::FunctionEntry* function = overlays::get_patch_section_function(section, hook.patch_function);
        if (function == nullptr) return {internal};
        // Rewrites the target from the game function to its replacement while keeping the hook's
        // slot and its kind. A patch section at 0x80800000 with the function at offset 0x40 gives
        // the address 0x80800040.
        patch_hooks.push_back({{std::uint32_t(overlays::get_patch_section_rom_addr(section)),
                                std::uint32_t(overlays::get_patch_section_ram_addr(section)) + function->offset,
                                hook.target.at_return},
                               hook.slot});
    }
    // The order of game addresses says nothing about where the replacements lie, so the list is
    // sorted anew for collect_hooks. Entry and return hooks of one function need only be
    // neighbours, so their kind is not compared.
    std::sort(patch_hooks.begin(), patch_hooks.end(), [](const HookEntry& a, const HookEntry& b) {
        if (a.first.section_rom != b.first.section_rom) return a.first.section_rom < b.first.section_rom;
        return a.first.function_vram < b.first.function_vram;
    });
    HookCodeRequest patch_request;
    const overlays::SectionMap patch_sections = overlays::get_patch_section_map();
    if (auto failures = collect_patch_function_hooks(patch_hooks, patch_sections, function_pointers, patch_request);
        !failures.empty()) {
        return failures;
    }
    const std::span<const char> patch_data = overlays::get_patch_data();
    const std::span<const std::uint8_t> patch_image(reinterpret_cast<const std::uint8_t*>(patch_data.data()),
                                                    patch_data.size());
    if (auto failures = check_image(patch_request, patch_image); !failures.empty()) return failures;
    restore_entries_of(patch_hook_patches);
    patch_hook_code = build_hook_code_handle(patch_request, patch_image, patch_hook_patches);
    // Both rounds stand or fall together: if the patch code cannot be built, the game entries are
    // restored and only then is their code freed.
    if (!patch_hook_code) {
        restore_entries_of(game_hook_patches);
        game_hook_code.reset();
        return {internal};
    }
    return {};
}

// Fills one mod's handle in steps that each stop at the first error. Every code mod must have its
// handle by now, since an import may be met by a mod that comes later in the load order.
// Replacements come last, so an error in an earlier step returns before this mod has changed any
// game function.
CodeModLoadError ModRegistry::resolve_mod_links(ModEntry& mod, std::size_t mod_index,
                                                const overlays::FunctionPointerMap& function_pointers,
                                                std::string& error) {
    const N64Kravel::CodeContext& context = *mod.code_context;
    ModCodeHandle& handle = *mod.code_handle;
    if (const CodeModLoadError code = handle.populate_reference_symbols(context, error); code != CodeModLoadError::Good) {
        return code;
    }
    auto dependency_name = [&](std::size_t index) -> std::string {
        return index < context.dependencies.size() ? context.dependencies[index] : std::string();
    };
    // The stub's entry is handed out as a function address, so the block has to outlive this call;
    // hook_stubs takes ownership and holds it until undo_mod_loading clears the list.
    auto make_stub = [&](TrampolineTarget target, std::uint64_t constant, ModFunctionRef& out) {
        JitCodeBlock stub = make_jit_trampoline(target, constant);
        if (stub.entry == nullptr) return false;
        out = stub.entry;
        hook_stubs.push_back(std::move(stub));
        return true;
    };

    for (std::size_t i = 0; i < context.imports.size(); i++) {
        const N64Kravel::ModImport& import = context.imports[i];
        const std::string d = dependency_name(import.dependency_index);
        ModFunctionRef f;
        bool found = false;
        if (d == "*") {
            // Plain exports of the base are tried first and called directly. An export that needs
            // to know the calling mod goes through a stub that carries this mod's index.
            if (kravel_func base = overlays::find_base_export(import.name)) {
                f = base;
                found = true;
            } else if (kravel_mod_context_func with_mod = overlays::find_mod_context_export(import.name)) {
                if (!make_stub(reinterpret_cast<TrampolineTarget>(with_mod), mod_index, f)) {
                    return CodeModLoadError::InternalError;
                }
                found = true;
            }
        } else if (d == ".") {
            found = mod.find_exported_function(import.name, f);
        } else if (auto loaded = loaded_mods.find(d); loaded != loaded_mods.end()) {
            found = opened_mods[loaded->second].find_exported_function(import.name, f);
        } else if (mod.manifest.dependencies_by_id.contains(d)) {
            // Required dependencies were checked earlier, so a declared one that is not loaded is
            // optional. The mod may load, and calling the import ends in unmet_dependency_handler.
            // The constant holds the import in the high half and the mod in the low half: import 2
            // of mod 5 gives 0x200000005.
            if (!make_stub(reinterpret_cast<TrampolineTarget>(unmet_dependency_handler), (std::uint64_t(i) << 32) + mod_index, f)) {
                return CodeModLoadError::InternalError;
            }
            found = true;
        } else {
            error = "Failed to find import dependency while loading code: " + d;
            return CodeModLoadError::InternalError;
        }
        if (!found) {
            error = d + ":" + import.name;
            return CodeModLoadError::ImportedFunctionNotFound;
        }
        handle.set_imported_function(i, f);
    }

    for (const N64Kravel::EventCallback& callback : context.callbacks) {
        if (callback.dependency_event_index >= context.dependency_events.size()) return CodeModLoadError::InternalError;
        const N64Kravel::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        const std::string d = dependency_name(event.dependency_index);
        const ModFunctionRef function = handle.get_function_handle(callback.function_index);
        std::size_t global = 0;
        bool found = false;
        if (d == "*") {
            const std::int32_t base = overlays::get_base_event_index(event.name);
            found = base >= 0;
            // A negative index turns into a huge value here, but found is false then and the value
            // is not used.
            global = std::size_t(base);
        } else if (d == ".") {
            found = mod.find_event_index(event.name, global);
        } else if (auto loaded = loaded_mods.find(d); loaded != loaded_mods.end()) {
            found = opened_mods[loaded->second].find_event_index(event.name, global);
        } else {
            const auto declared = mod.manifest.dependencies_by_id.find(d);
            // A callback for an optional dependency that is not loaded is dropped, since its event
            // cannot fire. An import needs a stub instead, because the mod's own code could still
            // call it.
            if (declared != mod.manifest.dependencies_by_id.end() && mod.manifest.dependencies[declared->second].optional) {
                continue;
            }
            error = "Failed to find callback dependency while loading code: " + d;
            return CodeModLoadError::InternalError;
        }
        // The event table was sized to num_events before linking, so an index at or beyond it has
        // no place to register in.
        if (!found || global >= num_events) {
            error = d + ":" + event.name;
            return CodeModLoadError::CallbackEventNotFound;
        }
        add_event_callback(global, mod_index, function);
    }

    for (const N64Kravel::Hook& hook : context.hooks) {
        // The key is built just as in prepare_mod_code, with bit 0 of the flags meaning a return
        // hook. The slot was made there from this same list, so a failed lookup is an internal
        // error.
        const auto slot = hook_slots.find({hook.target_section_rom, hook.target_vram, (hook.flags & 1) != 0});
        if (slot == hook_slots.end()) {
            error = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        add_hook_callback(slot->second, mod_index, handle.get_function_handle(hook.function_index));
    }

    for (std::size_t i = 0; i < mod.section_load_addresses.size(); i++) {
        handle.set_local_section_address(i, std::int32_t(mod.section_load_addresses[i]));
    }

    for (const N64Kravel::Replacement& replacement : context.replacements) {
        const kravel_func p = overlays::get_section_function_by_vram(replacement.target_section_rom, replacement.target_vram);
        if (p == nullptr) {
            error = function_text(replacement.target_section_rom, replacement.target_vram);
            return CodeModLoadError::ReplacedFunctionMissing;
        }
        // The map holds the game functions that patches have replaced. Such a function is refused
        // unless bit 0 of the replacement's flags is set.
        if (!(replacement.flags & 1) && function_pointers.contains(p)) {
            error = function_text(replacement.target_section_rom, replacement.target_vram);
            return CodeModLoadError::BaseFunctionPatched;
        }
        void* entry = reinterpret_cast<void*>(p);
        // A game function takes one replacement. The error names the mod that got there first,
        // which depends on the load order.
        if (auto patched = patched_base_functions.find(entry); patched != patched_base_functions.end()) {
            error = patched->second.mod_id;
            return CodeModLoadError::ConflictsWithOtherMod;
        }
        const ModFunctionRef replacing = handle.get_function_handle(replacement.function_index);
        if (std::get<kravel_func>(replacing) == nullptr) return CodeModLoadError::ReplacementFunctionNotFound;
        const FunctionEntryBytes saved = save_function_entry(entry);
        if (!patch_function_entry(entry, replacing)) return CodeModLoadError::InternalError;
        // Recorded only after patching succeeded, with the original bytes that undo_mod_loading
        // writes back and the id used in later conflict messages.
        patched_base_functions.emplace(entry, PatchedFunction{saved, mod.manifest.mod_id});
    }
    return CodeModLoadError::Good;
}

// Takes the stub's constant apart again: 0x200000005 gives mod 5 and import 2. The names are
// looked up only at the time of the call, so the stub needs no strings of its own.
void unmet_dependency_handler(std::uint8_t*, kravel_context*, std::uint64_t value) {
    const std::size_t mod_index = std::size_t(value & 0xFFFFFFFFu);
    const std::size_t import_index = std::size_t(value >> 32);
    const std::string display_name = get_mod_display_name(mod_index);
    const auto [dependency, function] = get_mod_import_info(mod_index, import_index);
    const std::string message = "Fatal error in mod \"" + display_name + "\": Called function \"" + function +
                                "\" in unmet optional dependency \"" + dependency + "\".\n";
    osemu::report_error(message.c_str());
    osemu::fatal_exit("zeduraviv/src/mods", 2670, "unmet_dependency_handler", 1);
}

} // namespace kravel::mods
