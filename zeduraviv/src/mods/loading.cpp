// Loading the enabled mods at game start: choosing them, the ROM patch, dependencies, placing
// their code in RDRAM, making their code handles, and undoing a failed load.
#include <algorithm>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "N64Kravel/mod_symbols.h"
#include "kravel/mods/bps.h"
#include "kravel/mods/hooks.h"
#include "kravel/mods/registry.h"
#include "kravel/overlays.h"
#include "kravel/rom_contents.h"

namespace kravel::mods {
namespace {

// Takes the enabled mods from opened archives to linked, running code in stages: choose, patch the
// ROM, check dependencies, place code in RDRAM, create handles, link, and translate the remaining
// hooked functions. A stage finishes for all chosen mods before the next begins, since later
// stages use addresses, event numbers and hook slots that earlier ones hand out. Problems are
// gathered per stage and end the load through undo_mod_loading. The registry's event count, hook
// slots and patched entries are the state that the stages share.
constexpr std::uint64_t mod_memory_start = 0x80000000u;
constexpr std::uint64_t mod_memory_end = 0xA0000000u;  // where the game heap's arena ends

// Detail follows the general description after a colon, and the colon is left out when there is no
// detail.
std::string code_error_text(CodeModLoadError code, const std::string& detail) {
    std::string text = describe_code_mod_load_error(code);
    if (!detail.empty()) text += ":" + detail;
    return text;
}

// Compares number by number, not as text: 1.2.0 is lower than 1.10.0 because 2 is less than 10.
// Equal versions are not lower, so an exact match meets a requirement.
bool version_lower(const Version& have, const Version& need) {
    if (have.major != need.major) return have.major < need.major;
    if (have.minor != need.minor) return have.minor < need.minor;
    return have.patch < need.patch;
}

std::string version_numbers(const Version& v) { return fmt::format("{}.{}.{}", v.major, v.minor, v.patch); }

} // namespace

// Returns an empty list on success and otherwise the failures of the first stage that had any. The
// mods' code is laid out upwards from base_address, and bytes_used tells how much of the space
// from there was taken.
std::vector<ModLoadFailure> ModRegistry::load_enabled_mods(const GameEntry& game, const std::string& game_mode_id,
                                                           std::uint8_t* rdram, std::uint32_t base_address,
                                                           std::uint32_t& bytes_used) {
    std::vector<ModLoadFailure> failures;
    bytes_used = 0;
    // Event numbers of mods continue after the base game's, so the count starts afresh from those
    // before any mod is prepared.
    num_events = overlays::num_base_events();
    loaded_code_mods.clear();

    // The image hooked functions are read from again; a copy, so it outlives a ROM patch.
    std::vector<std::uint8_t> hook_rom;
    const RomView rom = get_rom();
    if (game.has_rom_transform) {
        // When the game declares a transform but supplies none, hook_rom stays empty. Mods with
        // hooks are then refused in prepare_mod_code, while others can still load.
        if (game.rom_transform) hook_rom = game.rom_transform(std::span<const std::uint8_t>(rom.data, rom.size));
    } else {
        hook_rom.assign(rom.data, rom.data + rom.size);
    }
    const overlays::FunctionPointerMap function_pointers = overlays::build_function_pointer_map();

    const auto game_found = supported_games.find(game.mod_game_id);
    if (game_found == supported_games.end()) {
        return {{game.mod_game_id, ModLoadError::InvalidGame, {}}};
    }
    const std::size_t game_index = game_found->second;
    if (!patched_base_functions.empty()) {
        std::printf("Mods already loaded!\n");
        std::fflush(stdout);
        return {};
    }
    const overlays::SectionMap& base_sections = overlays::get_base_section_map();
    std::uint32_t current_address = base_address;

    std::vector<std::size_t> chosen;
    for (std::size_t index = 0; index < opened_mods.size(); index++) {
        ModEntry& mod = opened_mods[index];
        const std::string& id = mod.manifest.mod_id;
        // A mod has to pass three tests: it is made for this game, it is enabled by the user or
        // automatically, and, if it brings its own game mode, that mode is the one being started.
        if (std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index) == mod.game_indices.end()) continue;
        if (!enabled_mods.contains(id) && !auto_enabled_mods.contains(id)) continue;
        if (mod.manifest.custom_gamemode && id != game_mode_id) continue;
        chosen.push_back(index);
        // Registered before the dependency check runs, so a mod may depend on one that comes later
        // in the list.
        loaded_mods.emplace(id, index);
        std::printf("Loading mod %s\n", id.c_str());
        std::fflush(stdout);
        std::string detail;
        const ModLoadError started = start_mod_contents(mod, detail);
        if (started != ModLoadError::Good) failures.push_back({id, started, detail});
    }
    // The undo does not touch the local failure list, so the reasons gathered so far still reach
    // the caller.
    auto fail = [&]() {
        undo_mod_loading();
        return failures;
    };
    if (!failures.empty()) return fail();

    // At most one ROM patch.
    std::optional<std::size_t> patch_mod;
    // The first mod found with a patch takes the place, and each further one is reported as
    // conflicting with it. With patches in mods A, B and C, both B and C name A.
    for (std::size_t index : chosen) {
        const ModEntry& mod = opened_mods[index];
        if (std::find(mod.contents.begin(), mod.contents.end(), patch_content_kind) == mod.contents.end()) continue;
        if (!patch_mod) {
            patch_mod = index;
        } else {
            failures.push_back({mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                                "conflicts with " + opened_mods[*patch_mod].manifest.display_name});
        }
    }
    if (!failures.empty()) return fail();
    if (patch_mod) {
        ModEntry& mod = opened_mods[*patch_mod];
        bool exists = false;
        // A mod without a file handle leaves exists false and so ends in the same error as an
        // archive whose patch cannot be read.
        const std::vector<char> patch =
            mod.manifest.file_handle ? mod.manifest.file_handle->read_file("patch.bps", exists) : std::vector<char>{};
        if (!exists) {
            const std::string problem =
                mod.manifest.file_handle ? mod.manifest.file_handle->read_problem() : std::string();
            failures.push_back({mod.manifest.mod_id, ModLoadError::InvalidRomPatch,
                                "patch.bps: " + (problem.empty() ? std::string("it cannot be read") : problem)});
            return fail();
        }
        std::vector<std::uint8_t> patched;
        std::string reason;
        const RomView current = get_rom();
        const BpsPatchResult result = patch_rom_with_bps(
            std::span<const std::uint8_t>(current.data, current.size),
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(patch.data()), patch.size()), patched,
            reason);
        if (result != BpsPatchResult::Good) {
            failures.push_back({mod.manifest.mod_id, ModLoadError::InvalidRomPatch, "patch.bps: " + reason});
            return fail();
        }
        // The ROM is exchanged only after the whole patch was applied to a separate buffer, so a
        // failed patch leaves the current ROM alone.
        set_rom_contents(std::move(patched));
    }

    for (std::size_t index : chosen) {
        std::vector<std::pair<ModLoadError, std::string>> problems;
        verify_mod_dependencies(opened_mods[index], problems);
        for (auto& [error, detail] : problems) failures.push_back({opened_mods[index].manifest.mod_id, error, detail});
    }
    if (!failures.empty()) return fail();

    // Sized by the opened mods rather than the loaded ones, because it is looked up by a mod's
    // index in opened_mods.
    std::vector<std::uint32_t> base_event_indices(opened_mods.size(), 0);
    for (std::size_t index : loaded_code_mods) {
        ModEntry& mod = opened_mods[index];
        // Taken before prepare_mod_code adds the mod's own events. With 10 base events and mods
        // that have 3 and 2, the first indices are 10 and 13 and the count ends at 15.
        const std::uint32_t first_event = std::uint32_t(num_events);
        std::uint32_t size = 0;
        std::string detail;
        const CodeModLoadError code =
            prepare_mod_code(rdram, base_sections, mod, current_address, !hook_rom.empty(), size, detail);
        // Address and total advance for mods that succeeded. After a failure the next mod is tried
        // at the same address, so that one run reports the problems of all of them.
        if (code == CodeModLoadError::Good) {
            bytes_used += size;
            current_address += size;
            base_event_indices[index] = first_event;
        } else {
            failures.push_back({mod.manifest.mod_id, ModLoadError::ModCodeLoadFailed, code_error_text(code, detail)});
        }
    }
    if (!failures.empty()) return fail();

    // The final numbers of events and hook slots are known only once every mod is prepared, and
    // linking registers callbacks into these tables, so they are sized between the two.
    resize_event_table(num_events);
    resize_hook_slots(hook_slots.size());
    processed_hook_slots.assign(hook_slots.size(), false);

    // Handles are made for all mods before any is linked, because linking looks up functions in
    // other mods.
    for (std::size_t index : loaded_code_mods) {
        std::string detail;
        const CodeModLoadError code = instantiate_mod_code(opened_mods[index], base_event_indices[index], detail);
        if (code != CodeModLoadError::Good) {
            failures.push_back(
                {opened_mods[index].manifest.mod_id, ModLoadError::ModCodeLoadFailed, code_error_text(code, detail)});
        }
    }
    if (!failures.empty()) return fail();

    for (std::size_t index : loaded_code_mods) {
        std::string detail;
        const CodeModLoadError code = resolve_mod_links(opened_mods[index], index, function_pointers, detail);
        if (code != CodeModLoadError::Good) {
            failures.push_back(
                {opened_mods[index].manifest.mod_id, ModLoadError::ModCodeLoadFailed, code_error_text(code, detail)});
        }
    }
    if (!failures.empty()) return fail();

    std::vector<HookEntry> unprocessed;
    for (const auto& [target, slot] : hook_slots) {
        // A processed slot is already called from a mod's replacement function. What remains
        // concerns functions no mod replaced, and these need a new translation with the hook calls
        // in them.
        if (!processed_hook_slots[slot]) unprocessed.emplace_back(target, slot);
        // Set for processed and unprocessed slots alike, as both kinds get called.
        set_hook_slot_flag(slot, target.at_return);
    }
    if (!unprocessed.empty()) {
        // collect_hooks needs the hooks of one section together and its functions in ascending
        // order. Comparing the kind last puts an entry hook before the return hook on the same
        // function.
        std::sort(unprocessed.begin(), unprocessed.end(), [](const HookEntry& a, const HookEntry& b) {
            if (a.first.section_rom != b.first.section_rom) return a.first.section_rom < b.first.section_rom;
            if (a.first.function_vram != b.first.function_vram) return a.first.function_vram < b.first.function_vram;
            return a.first.at_return < b.first.at_return;
        });
        failures = regenerate_hooked_functions(unprocessed, base_sections, function_pointers, hook_rom);
        if (!failures.empty()) return fail();
    }
    // Sorted at the very end, when linking has registered the callbacks of every loaded mod.
    sort_event_callbacks(*this);
    sort_hook_callbacks(*this);
    // Set only when everything succeeded; undo_mod_loading puts it back to -1.
    loaded_game_index = std::int64_t(game_index);
    return {};
}

// Needs loaded_mods complete for this start. Besides reporting problems it clears
// runtime_toggleable on a mod that has dependencies and on the ones it requires, since switching
// either off during play would break the link between them.
void ModRegistry::verify_mod_dependencies(ModEntry& mod, std::vector<std::pair<ModLoadError, std::string>>& out) {
    out.clear();
    if (!mod.manifest.dependencies.empty()) mod.runtime_toggleable = false;
    for (const ModDependency& dependency : mod.manifest.dependencies) {
        // An optional dependency is not checked for presence or version; calls into one that is
        // not loaded are handled when the imports are linked.
        if (dependency.optional) continue;
        const auto found = loaded_mods.find(dependency.mod_id);
        if (found == loaded_mods.end()) {
            out.emplace_back(ModLoadError::MissingDependency, dependency.mod_id);
            continue;
        }
        ModEntry& other = opened_mods[found->second];
        other.runtime_toggleable = false;
        // A newer version is accepted: with 1.2.0 required, 1.3.0 passes and 1.1.9 is reported.
        if (version_lower(other.manifest.version, dependency.version)) {
            out.emplace_back(ModLoadError::WrongDependencyVersion,
                             "requires mod \"" + dependency.mod_id + "\" " + version_numbers(dependency.version) +
                                 ", got " + version_numbers(other.manifest.version));
        }
    }
}

// Reads a mod's symbols and binary, gives each section its address, copies and relocates the code,
// then claims event numbers and hook slots. Each error return comes before the first write to
// RDRAM and before the shared counters change, so a refused mod takes no memory, events or slots.
CodeModLoadError ModRegistry::prepare_mod_code(std::uint8_t* rdram, const overlays::SectionMap& base_sections,
                                               ModEntry& mod, std::uint32_t load_address, bool hooks_available,
                                               std::uint32_t& size, std::string& error) {
    size = 0;
    error.clear();
    bool has_symbols = false, has_binary = false;
    ModFileHandle* files = mod.manifest.file_handle.get();
    std::string symbols_problem, binary_problem;
    const std::vector<char> symbols = files ? files->read_file("mod_syms.bin", has_symbols) : std::vector<char>{};
    // Asked before the second file is read, so that the answer concerns mod_syms.bin and not
    // mod_binary.bin.
    if (files) symbols_problem = files->read_problem();
    const std::vector<char> binary = files ? files->read_file("mod_binary.bin", has_binary) : std::vector<char>{};
    if (files) binary_problem = files->read_problem();
    // A file the mod has but that cannot be read is named with the reason.
    if (has_symbols && !has_binary) {
        if (!binary_problem.empty()) error = "mod_binary.bin cannot be read: " + binary_problem;
        return CodeModLoadError::SymbolsWithoutBinary;
    }
    if (has_binary && !has_symbols) {
        if (!symbols_problem.empty()) error = "mod_syms.bin cannot be read: " + symbols_problem;
        return CodeModLoadError::BinaryWithoutSymbols;
    }
    // Reached with neither file readable. A stated problem is reported here; without one, the
    // parser gets two empty spans and its result decides.
    if (!has_symbols && !symbols_problem.empty()) {
        error = "mod_syms.bin cannot be read: " + symbols_problem;
        return CodeModLoadError::SymbolFileParseFailed;
    }
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(binary.data()), binary.size());

    N64Kravel::CodeContext& context = *mod.code_context;
    // Starts from an empty context so that nothing from an earlier load of the same mod mixes with
    // the new symbols.
    context = N64Kravel::CodeContext{};
    const N64Kravel::GameSectionMap game_sections(base_sections.begin(), base_sections.end());
    std::string damage;
    switch (N64Kravel::read_mod_symbols(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(symbols.data()), symbols.size()), image,
        game_sections, context, &damage)) {
    case N64Kravel::ModSymbolsResult::Good:
        break;
    case N64Kravel::ModSymbolsResult::NotASymbolFile:
        error = "mod_syms.bin does not begin with \"ZORVAYMS\"";
        return CodeModLoadError::SymbolFileParseFailed;
    case N64Kravel::ModSymbolsResult::UnsupportedVersion:
        error = "mod_syms.bin is of a version other than 1";
        return CodeModLoadError::SymbolFileParseFailed;
    case N64Kravel::ModSymbolsResult::FunctionOutOfBounds:
        error = fmt::format("a function ends beyond the {} bytes of mod_binary.bin", image.size());
        return CodeModLoadError::SymbolFileParseFailed;
    default:
        error = damage.empty() ? std::string("mod_syms.bin is damaged") : "mod_syms.bin is damaged: " + damage;
        return CodeModLoadError::SymbolFileParseFailed;
    }
    // Hooked functions are translated again from the ROM image, so without one a mod that has
    // hooks cannot work.
    if (!hooks_available && !context.hooks.empty()) return CodeModLoadError::HooksUnavailable;
    context.relocate_all_reference_sections = true;
    context.skip_reference_addend_check = true;

    mod.exported_functions.clear();
    for (std::size_t function : context.exported_functions) {
        // An export whose index lies beyond the function list is left out; an import of that name
        // then fails as not found.
        if (function < context.functions.size()) mod.exported_functions.emplace(context.functions[function].name, function);
    }
    mod.event_indices.clear();
    for (std::size_t i = 0; i < context.events.size(); i++) mod.event_indices.emplace(context.events[i].name, i);
    for (const std::string& name : context.dependencies) {
        // These two names stand for the base game and the mod itself, which no manifest lists.
        if (name == "*" || name == ".") continue;
        if (!mod.manifest.dependencies_by_id.contains(name)) {
            error = name;
            return CodeModLoadError::DependencyNotInManifest;
        }
    }

    // Every section is checked before anything is written: its bytes inside the code image,
    // where it lies inside the memory mods share.
    mod.section_load_addresses.assign(context.sections.size(), 0);
    // Kept in 64 bits so that adding sizes near the top of the 32-bit range cannot wrap past the
    // limit checks.
    std::uint64_t address = load_address;
    for (std::size_t s = 0; s < context.sections.size(); s++) {
        const N64Kravel::Section& section = context.sections[s];
        const std::uint64_t extent = std::uint64_t(section.size) + section.bss_size;
        const std::uint64_t at = section.fixed_address ? section.ram_addr : address;
        // The end is exclusive, so a section may finish exactly at the limit. A fixed section is
        // tested at its own address and the others at the running one.
        if (at < mod_memory_start || at + extent > mod_memory_end) {
            error = fmt::format("section {} of 0x{:X} bytes at 0x{:08X} lies outside the memory mods share "
                                "(0x{:08X} to 0x{:08X})",
                                s, extent, at, mod_memory_start, mod_memory_end);
            return CodeModLoadError::SymbolFileParseFailed;
        }
        mod.section_load_addresses[s] = std::uint32_t(at);
        // Fixed sections keep the address they were linked for. Nothing is copied for them, and
        // the running address stays where it is.
        if (section.fixed_address) continue;
        // The copy loop further down reads the image by these numbers without a test of its own.
        // The zeroed part is not counted, as it has no bytes in the file.
        if (std::uint64_t(section.rom_addr) + section.size > image.size()) {
            error = fmt::format("section {} takes 0x{:X} bytes from offset 0x{:X} of mod_binary.bin, which has 0x{:X}",
                                s, section.size, section.rom_addr, image.size());
            return CodeModLoadError::SymbolFileParseFailed;
        }
        // Rounds the end up to 16 bytes and leaves a gap of 1024 before the next section. From
        // 0x80400000 with 0x123 bytes, the end 0x80400123 rounds up to 0x80400130 and the next
        // section starts at 0x80400530.
        address = ((address + extent + 15) & ~std::uint64_t(15)) + 1024;
        if (address > mod_memory_end) {
            error = fmt::format("section {} ends beyond 0x{:08X}", s, mod_memory_end);
            return CodeModLoadError::SymbolFileParseFailed;
        }
    }
    for (std::size_t s = 0; s < context.sections.size(); s++) {
        const N64Kravel::Section& section = context.sections[s];
        for (std::size_t r = 0; r < section.relocs.size(); r++) {
            const N64Kravel::Reloc& reloc = section.relocs[r];
            // Only whole-word addresses within the mod itself are written into memory here; other
            // relocation types and those against the game's symbols are passed over.
            if (reloc.type != N64Kravel::RelocType::R_MIPS_32 || reloc.reference_symbol) continue;
            if (reloc.target_section >= context.sections.size()) {
                error = fmt::format("relocation {} of section {} targets section {}, but only {} exist", r, s,
                                    reloc.target_section, context.sections.size());
                return CodeModLoadError::SymbolFileParseFailed;
            }
            const std::uint64_t extent = std::uint64_t(section.size) + section.bss_size;
            // The first test keeps the unsigned subtraction from wrapping, and the second leaves
            // room for the four bytes of the word. In a section of 0x100 bytes the last allowed
            // offset is 0xFC.
            if (reloc.address < section.ram_addr || std::uint64_t(reloc.address - section.ram_addr) + 4 > extent) {
                error = fmt::format("relocation {} of section {} at 0x{:08X} lies outside the section's 0x{:X} bytes "
                                    "from 0x{:08X}",
                                    r, s, reloc.address, extent, section.ram_addr);
                return CodeModLoadError::SymbolFileParseFailed;
            }
            // Alignment is tested at the address where the section was loaded, since that is where
            // the word is written.
            if ((mod.section_load_addresses[s] + (reloc.address - section.ram_addr)) % 4 != 0) {
                error = fmt::format("relocation {} of section {} at 0x{:08X} does not patch a whole word", r, s,
                                    reloc.address);
                return CodeModLoadError::SymbolFileParseFailed;
            }
        }
    }

    for (std::size_t s = 0; s < context.sections.size(); s++) {
        const N64Kravel::Section& section = context.sections[s];
        if (section.fixed_address) continue;
        const std::uint32_t at = mod.section_load_addresses[s];
        for (std::uint32_t i = 0; i < section.size; i++) mem_b(rdram, at + i) = image[section.rom_addr + i];
        // The zeroed part follows directly after the copied bytes, so variables that expect to
        // start at zero do not see what was left in memory.
        for (std::uint32_t i = 0; i < section.bss_size; i++) mem_b(rdram, at + section.size + i) = 0;
    }
    // Sections must be in place first, because relocation adds to the word already stored and a
    // later copy would overwrite the result.
    for (std::size_t s = 0; s < context.sections.size(); s++) {
        const N64Kravel::Section& section = context.sections[s];
        for (const N64Kravel::Reloc& reloc : section.relocs) {
            if (reloc.type != N64Kravel::RelocType::R_MIPS_32 || reloc.reference_symbol) continue;
            const N64Kravel::Section& target = context.sections[reloc.target_section];
            const std::uint32_t word = mod.section_load_addresses[s] + (reloc.address - section.ram_addr);
            // Adds the distance the target section moved. Linked at 0x80001000 and loaded at
            // 0x80400000, it moved by 0x3FF000, so a stored 0x80001234 becomes 0x80400234.
            mem_w(rdram, word) += mod.section_load_addresses[reloc.target_section] - target.ram_addr;
        }
    }

    // Includes the rounding and the last gap, so the next mod starts at an aligned address with
    // space in between. A mod with only fixed sections has size 0.
    size = std::uint32_t(address - load_address);
    num_events += context.events.size();
    for (const N64Kravel::Hook& hook : context.hooks) {
        const HookTarget target{hook.target_section_rom, hook.target_vram, (hook.flags & 1) != 0};
        // The current count serves as the new slot's number, so slots run from 0 without holes. A
        // target that is already known keeps its slot, and in this way several mods share one hook
        // on the same function.
        hook_slots.emplace(target, hook_slots.size());
    }
    context.rom.assign(image.begin(), image.end());
    return CodeModLoadError::Good;
}

// Gives the mod its native code, either from a library beside it or by translating it now, and
// then makes its functions known to the overlays. The hook slots of all mods must exist already,
// since a hook from one mod may concern a function that this one replaces.
CodeModLoadError ModRegistry::instantiate_mod_code(ModEntry& mod, std::uint32_t base_event_index, std::string& error) {
    const N64Kravel::CodeContext& context = *mod.code_context;
    std::unordered_map<std::size_t, std::size_t> entry_hooks, return_hooks;
    for (const N64Kravel::Replacement& replacement : context.replacements) {
        for (bool at_return : {false, true}) {
            // A replaced game function no longer runs its own body, so hooks on it have to be
            // called from the replacement. They are filed under the mod's function index, and
            // marking the slot processed keeps the game function from being translated again.
            const auto found = hook_slots.find({replacement.target_section_rom, replacement.target_vram, at_return});
            if (found == hook_slots.end()) continue;
            (at_return ? return_hooks : entry_hooks).emplace(replacement.function_index, found->second);
            processed_hook_slots[found->second] = true;
        }
    }
    const ModRuntimeBindings bindings = make_runtime_bindings(base_event_index);

    std::filesystem::path library;
    if (offline_library_path(mod.manifest.mod_root_path, library)) {
        // Code in a ready-built library is not translated here, so there is no point at which hook
        // calls could be put in.
        if (!entry_hooks.empty() || !return_hooks.empty()) return CodeModLoadError::OfflineModFunctionHooked;
        mod.code_handle = std::make_unique<DynamicLibraryCodeHandle>(library, context, bindings);
        if (!mod.code_handle->good()) {
            // The handle is dropped so that the mod does not keep one that failed to load.
            mod.code_handle.reset();
            error = library.string();
            return CodeModLoadError::OfflineLibraryLoadFailed;
        }
        std::string version;
        const CodeModLoadError checked = check_mod_library_api_version(mod.code_handle->get_api_version(), version);
        if (checked != CodeModLoadError::Good) {
            error = library.string() + (version.empty() ? "" : ":" + version);
            return checked;
        }
    } else {
        // Unlike the handle for hooked game functions, this one gets no list of section indices,
        // because the sections are the mod's own.
        auto live =
            std::make_unique<LiveVoziroilerCodeHandle>(context, bindings, entry_hooks, return_hooks, std::vector<uint16_t>{}, false);
        if (!live->good()) {
            mod.code_handle.reset();
            error = live->failure();
            return CodeModLoadError::TranslationFailed;
        }
        mod.code_handle = std::move(live);
    }
    for (const NativeLibraryManifest& native : mod.manifest.native_libraries) {
        const CodeModLoadError code = load_native_libraries(mod, native, error);
        if (code != CodeModLoadError::Good) return code;
    }
    for (std::size_t i = 0; i < context.functions.size(); i++) {
        const N64Kravel::Function& function = context.functions[i];
        if (function.section_index >= context.sections.size()) return CodeModLoadError::SymbolFileParseFailed;
        // Moves the address from where the section was linked to where it was loaded: 0x80002010
        // in a section linked at 0x80002000 and loaded at 0x80500000 becomes 0x80500010.
        // Registering it lets a lookup by game address find the native function.
        const std::uint32_t address = function.vram + mod.section_load_addresses[function.section_index] -
                                      context.sections[function.section_index].ram_addr;
        overlays::add_loaded_function(std::int32_t(address), std::get<kravel_func>(mod.code_handle->get_function_handle(i)));
    }
    return CodeModLoadError::Good;
}

// Returns the registry to its state before loading and can run after any stage, since lists that
// were not filled yet are simply empty. Function entries are restored first, while the stubs and
// hook tables that the redirected code may use still exist.
void ModRegistry::undo_mod_loading() {
    for (const auto& [address, patched] : patched_base_functions) restore_function_entry(address, patched.original);
    // The entries of re-translated hooked functions go back too: their slots are cleared below.
    restore_entries_of(game_hook_patches);
    restore_entries_of(patch_hook_patches);
    patched_base_functions.clear();
    loaded_mods.clear();
    hook_slots.clear();
    processed_hook_slots.clear();
    // Frees the stubs that imports were pointed at, so no mod function may be called after this.
    hook_stubs.clear();
    clear_event_callbacks();
    clear_hook_slots();
    num_events = overlays::num_base_events();
    loaded_game_index = -1;
}

// Finds the dependency and function names of an import for the message about an unmet dependency.
// Indices out of range give empty strings instead of an error, so building the message cannot fail
// on a bad number.
std::pair<std::string, std::string> ModRegistry::get_mod_import_info(std::size_t mod_index,
                                                                     std::size_t import_index) const {
    if (mod_index >= opened_mods.size()) return {};
    const N64Kravel::CodeContext& context = *opened_mods[mod_index].code_context;
    if (import_index >= context.imports.size()) return {};
    const N64Kravel::ModImport& import = context.imports[import_index];
    const std::string dependency =
        import.dependency_index < context.dependencies.size() ? context.dependencies[import.dependency_index] : "";
    return {dependency, import.name};
}

} // namespace kravel::mods
