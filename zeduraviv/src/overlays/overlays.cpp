/*
 * Keeps the table that turns an emulated RAM address into a native function, following the game as
 * it moves code sections in and out of memory. Registration stores the section, overlay and patch
 * tables in one shared state; init_overlays then sorts and indexes them, and must run after
 * registration and before a load. Loading a section adds its functions at their current addresses
 * and unloading takes them out, while section_addresses tracks where sections sit. Other lookups
 * go by section and offset in the registered tables, whether or not the section is loaded.
 */
#include "kravel/overlays.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kravel/address_space.h"
#include "kravel/function_lookup.h"
#include "osemu/error_handling.h"

namespace kravel::overlays {
namespace {

// section_table_index is a position in State::sections as sorted by init_overlays, not the
// section's own index field.
struct LoadedSection {
    int32_t loaded_ram_addr;
    size_t section_table_index;
};

// The section, overlay and patch section tables are borrowed: the pointers must stay valid while
// the state uses them, and init_overlays reorders the base sections in place. The patch bytes are
// copied.
struct State {
    CodeSectionEntry* sections = nullptr;
    size_t num_sections = 0;
    size_t total_num_sections = 0;
    int32_t* overlay_table = nullptr;
    size_t num_overlays = 0;
    // Indexed by a section's index field, not by its place in the table; holds the address the
    // section was last loaded at, or its ram_addr when it is not loaded.
    std::vector<int32_t> section_addresses;
    std::unordered_map<uint32_t, kravel_func, Fnv1aHash> func_map;
    std::vector<LoadedSection> loaded_sections;
    SectionMap base_section_map;
    std::vector<char> patch_data;
    CodeSectionEntry* patch_sections = nullptr;
    size_t num_patch_sections = 0;
    SectionMap patch_section_map;
    std::unordered_map<uint32_t, kravel_func, Fnv1aHash> manual_patch_symbols;
    std::unordered_map<std::string, kravel_func, Fnv1aHash, std::equal_to<>> base_exports;
    std::unordered_map<std::string, kravel_mod_context_func, Fnv1aHash, std::equal_to<>> mod_context_exports;
    std::unordered_map<std::string, size_t, Fnv1aHash, std::equal_to<>> base_events;
};

State& state() {
    static State s;
    return s;
}

bool is_manual_patch_address(uint32_t vram) {
    return (vram >> 24) == 0x8F;
}

// Function addresses are the load address plus the offset: with the section at 0x80200000, a
// function at offset 0x40 is entered under 0x80200040. An entry already at that address is
// replaced.
void load_section(size_t table_index, int32_t load_addr) {
    State& s = state();
    const CodeSectionEntry& section = s.sections[table_index];
    for (size_t i = 0; i < section.num_funcs; i++) {
        s.func_map[uint32_t(load_addr) + section.funcs[i].offset] = section.funcs[i].func;
    }
    s.loaded_sections.push_back({load_addr, table_index});
    if (section.index < s.section_addresses.size()) {
        s.section_addresses[section.index] = load_addr;
    }
}

// Erases the same keys that load_section worked out and puts the section's address back to its
// ram_addr. The record in loaded_sections stays; the caller has to erase it.
void unload_section(const LoadedSection& loaded) {
    State& s = state();
    const CodeSectionEntry& section = s.sections[loaded.section_table_index];
    for (size_t i = 0; i < section.num_funcs; i++) {
        s.func_map.erase(uint32_t(loaded.loaded_ram_addr) + section.funcs[i].offset);
    }
    if (section.index < s.section_addresses.size()) {
        s.section_addresses[section.index] = int32_t(section.ram_addr);
    }
}

// Matches function starts alone, so an offset in the middle of a function fails. The functions
// need not be in order, and out is left untouched on failure.
bool find_in_section(const CodeSectionEntry& section, uint32_t offset, FunctionEntry& out) {
    if (offset >= section.size) {
        return false;
    }
    const FunctionEntry* begin = section.funcs;
    const FunctionEntry* end = section.funcs + section.num_funcs;
    for (const FunctionEntry* e = begin; e != end; ++e) {
        if (e->offset == offset) {
            out = *e;
            return true;
        }
    }
    return false;
}

std::span<const RelocEntry> relocs_of(const CodeSectionEntry& section) {
    if (section.relocs == nullptr) {
        return {};
    }
    return {section.relocs, section.num_relocs};
}

} // namespace

void register_overlays(const SectionTableData& sections, const OverlayTableData& overlays) {
    State& s = state();
    s.sections = sections.code_sections;
    s.num_sections = sections.num_code_sections;
    s.total_num_sections = sections.total_num_sections;
    s.overlay_table = overlays.overlays;
    s.num_overlays = overlays.num_overlays;
}

void register_patches(const char* patch_data, size_t patch_size, CodeSectionEntry* patch_sections, size_t num_patch_sections) {
    State& s = state();
    s.patch_data.assign(patch_data, patch_data + patch_size);
    s.patch_sections = patch_sections;
    s.num_patch_sections = num_patch_sections;
    s.patch_section_map.clear();
    for (size_t i = 0; i < num_patch_sections; i++) {
        s.patch_section_map.emplace(patch_sections[i].rom_addr, uint16_t(i));
    }
}

// The list ends at the entry whose func is null. Two symbols at one address end the program, since
// a lookup by address could return just one of them.
void register_manual_patch_symbols(const ManualPatchSymbol* symbols) {
    State& s = state();
    for (const ManualPatchSymbol* sym = symbols; sym->func != nullptr; ++sym) {
        if (!s.manual_patch_symbols.emplace(sym->ram_addr, sym->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", sym->ram_addr);
            std::fflush(stdout);
            osemu::report_error("Duplicate manual patch symbol address (syms.ld)!");
            osemu::fatal_exit("zeduraviv/src/overlays", 325, "kravel::overlays::register_manual_patch_symbols", 1);
        }
    }
}

void register_base_export(const std::string& name, kravel_func func) {
    state().base_exports.emplace(name, func);
}

void register_mod_context_export(const std::string& name, kravel_mod_context_func func) {
    state().mod_context_exports.emplace(name, func);
}

// Needs register_patches to have run, because exports are given by address and matched against the
// patch functions' ram_addr plus offset. A patch section at 0x80400000 with a function at 0x20
// satisfies an export at 0x80400020.
void register_base_exports(const BaseExport* exports) {
    State& s = state();
    std::unordered_map<uint32_t, kravel_func, Fnv1aHash> patch_funcs;
    for (size_t i = 0; i < s.num_patch_sections; i++) {
        const CodeSectionEntry& section = s.patch_sections[i];
        for (size_t f = 0; f < section.num_funcs; f++) {
            patch_funcs.emplace(section.ram_addr + section.funcs[f].offset, section.funcs[f].func);
        }
    }
    for (const BaseExport* e = exports; e->name != nullptr; ++e) {
        auto it = patch_funcs.find(e->ram_addr);
        // An export whose address is no patch function has nothing to export.
        if (it != patch_funcs.end()) {
            s.base_exports.emplace(e->name, it->second);
        }
    }
}

void register_base_events(const char* const* event_names) {
    State& s = state();
    size_t index = 0;
    for (const char* const* name = event_names; *name != nullptr; ++name, ++index) {
        s.base_events.emplace(*name, index);
    }
}

kravel_func find_base_export(std::string_view name) {
    const State& s = state();
    auto it = s.base_exports.find(name);
    return it == s.base_exports.end() ? nullptr : it->second;
}

kravel_mod_context_func find_mod_context_export(std::string_view name) {
    const State& s = state();
    auto it = s.mod_context_exports.find(name);
    return it == s.mod_context_exports.end() ? nullptr : it->second;
}

int32_t get_base_event_index(std::string_view name) {
    const State& s = state();
    auto it = s.base_events.find(name);
    return it == s.base_events.end() ? -1 : int32_t(it->second);
}

size_t num_base_events() {
    return state().base_events.size();
}

const SectionMap& get_base_section_map() {
    return state().base_section_map;
}

uint32_t get_section_ram_addr(uint16_t index) {
    return state().sections[index].ram_addr;
}

std::span<const RelocEntry> get_section_relocs(uint16_t index) {
    const State& s = state();
    if (index >= s.num_sections) {
        return {};
    }
    return relocs_of(s.sections[index]);
}

// For the manual patch index the offset is a whole address and is looked up as one; for other
// indices it counts from the section's start.
kravel_func get_section_function(int16_t index, uint32_t offset) {
    const State& s = state();
    if (index == manual_patch_section_index) {
        if (!is_manual_patch_address(offset)) {
            return nullptr;
        }
        auto it = s.manual_patch_symbols.find(offset);
        return it == s.manual_patch_symbols.end() ? nullptr : it->second;
    }
    if (index < 0 || size_t(index) >= s.num_sections) {
        return nullptr;
    }
    FunctionEntry entry;
    return find_in_section(s.sections[index], offset, entry) ? entry.func : nullptr;
}

bool find_section_function(uint16_t index, uint32_t offset, FunctionEntry& out) {
    const State& s = state();
    if (index >= s.num_sections) {
        return false;
    }
    return find_in_section(s.sections[index], offset, out);
}

// The subtraction is unsigned: a vram below the section's ram_addr becomes a huge offset, which
// find_in_section refuses by size. For ram_addr 0x80001000, vram 0x80000000 gives 0xFFFFF000.
kravel_func get_section_function_by_vram(uint32_t section_rom, uint32_t vram) {
    const State& s = state();
    auto it = s.base_section_map.find(section_rom);
    if (it == s.base_section_map.end()) {
        return nullptr;
    }
    return get_section_function(int16_t(it->second), vram - s.sections[it->second].ram_addr);
}

// Goes by the addresses in the table, not by where sections are loaded. Where several sections
// have a function at the same address, the first in table order wins, which after init_overlays is
// the one lowest in ROM.
kravel_func find_registered_function(uint32_t vram) {
    const State& s = state();
    for (size_t i = 0; i < s.num_sections; i++) {
        FunctionEntry entry;
        if (vram >= s.sections[i].ram_addr && find_in_section(s.sections[i], vram - s.sections[i].ram_addr, entry)) {
            return entry.func;
        }
    }
    return nullptr;
}

const SectionMap& get_patch_section_map() {
    return state().patch_section_map;
}

int32_t get_patch_section_ram_addr(uint16_t index) {
    const State& s = state();
    return index < s.num_patch_sections ? int32_t(s.patch_sections[index].ram_addr) : -1;
}

int32_t get_patch_section_rom_addr(uint16_t index) {
    const State& s = state();
    return index < s.num_patch_sections ? int32_t(s.patch_sections[index].rom_addr) : -1;
}

const FunctionEntry* get_patch_section_function(uint16_t index, size_t function_index) {
    const State& s = state();
    if (index >= s.num_patch_sections || function_index >= s.patch_sections[index].num_funcs) {
        return nullptr;
    }
    return &s.patch_sections[index].funcs[function_index];
}

bool find_patch_section_function(uint16_t index, uint32_t offset, FunctionEntry& out) {
    const State& s = state();
    if (index >= s.num_patch_sections) {
        return false;
    }
    return find_in_section(s.patch_sections[index], offset, out);
}

std::span<const RelocEntry> get_patch_section_relocs(uint16_t index) {
    const State& s = state();
    if (index >= s.num_patch_sections) {
        return {};
    }
    return relocs_of(s.patch_sections[index]);
}

std::span<const char> get_patch_data() {
    const State& s = state();
    return {s.patch_data.data(), s.patch_data.size()};
}

// Finds the base functions that are also patch functions, by comparing function pointers, and maps
// them to their place in the patch tables. Functions in just one of the two sets are left out.
FunctionPointerMap build_function_pointer_map() {
    const State& s = state();
    FunctionPointerMap patch_funcs;
    for (size_t i = 0; i < s.num_patch_sections; i++) {
        for (size_t f = 0; f < s.patch_sections[i].num_funcs; f++) {
            patch_funcs.emplace(s.patch_sections[i].funcs[f].func, PatchFunctionRef{i, f});
        }
    }
    FunctionPointerMap result;
    for (size_t i = 0; i < s.num_sections; i++) {
        for (size_t f = 0; f < s.sections[i].num_funcs; f++) {
            auto it = patch_funcs.find(s.sections[i].funcs[f].func);
            if (it != patch_funcs.end()) {
                result.emplace(it->first, it->second);
            }
        }
    }
    return result;
}

int32_t* get_section_addresses() {
    return state().section_addresses.data();
}

size_t get_section_addresses_count() {
    return state().section_addresses.size();
}

// Sorting comes first because load_overlays searches by ROM address and base_section_map stores
// positions, which a later sort would make wrong. Base functions are not entered until their
// section is loaded.
void init_overlays() {
    State& s = state();
    s.func_map.clear();
    s.section_addresses.assign(s.total_num_sections, 0);
    std::sort(s.sections, s.sections + s.num_sections,
              [](const CodeSectionEntry& a, const CodeSectionEntry& b) { return a.rom_addr < b.rom_addr; });
    s.base_section_map.clear();
    for (size_t i = 0; i < s.num_sections; i++) {
        const CodeSectionEntry& section = s.sections[i];
        if (section.index < s.section_addresses.size()) {
            s.section_addresses[section.index] = int32_t(section.ram_addr);
        }
        s.base_section_map[section.rom_addr] = uint16_t(i);
    }
    // Patch functions are entered at their fixed addresses and get no record in loaded_sections,
    // so unload_overlays does not look at them.
    for (size_t i = 0; i < s.num_patch_sections; i++) {
        const CodeSectionEntry& section = s.patch_sections[i];
        for (size_t f = 0; f < section.num_funcs; f++) {
            s.func_map[section.ram_addr + section.funcs[f].offset] = section.funcs[f].func;
        }
    }
}

// Loads the sections that lie wholly in the copied ROM range. With sections at 0x1000, 0x1100 and
// 0x1300 of sizes 0x100, 0x200 and 0x100, a copy of 0x300 bytes from 0x1000 ends at 0x1300, so the
// first two load and the third does not.
void load_overlays(uint32_t rom, int32_t ram_addr, uint32_t size) {
    State& s = state();
    if (s.num_sections == 0) {
        return;
    }
    CodeSectionEntry* begin = s.sections;
    CodeSectionEntry* end = s.sections + s.num_sections;
    const uint32_t rom_end = rom + size;
    CodeSectionEntry* first = std::lower_bound(begin, end, rom,
        [](const CodeSectionEntry& e, uint32_t value) { return e.rom_addr < value; });
    // The search is by section end, which is in order as long as sections do not overlap in ROM.
    // For a range inside a single section, last can fall before first, and the test e < last then
    // keeps the loop from running.
    CodeSectionEntry* last = std::upper_bound(begin, end, rom_end,
        [](uint32_t value, const CodeSectionEntry& e) { return e.rom_addr + e.size > value; });
    for (CodeSectionEntry* e = first; e < last; ++e) {
        int32_t load_addr = int32_t(e->rom_addr - rom + uint32_t(ram_addr));
        // A section whose ram_addr is 0x80000000 or above may be loaded at another address; one
        // below that is loaded only at exactly its own.
        if (int32_t(e->ram_addr) < 0 || load_addr == int32_t(e->ram_addr)) {
            load_section(size_t(e - begin), load_addr);
        }
    }
}

void load_patch_data(uint8_t* rdram, int32_t target_ram) {
    const State& s = state();
    for (size_t i = 0; i < s.patch_data.size(); i++) {
        mem_b(rdram, uint32_t(target_ram) + uint32_t(i)) = uint8_t(s.patch_data[i]);
    }
}

void add_loaded_function(int32_t ram_addr, kravel_func func) {
    state().func_map[uint32_t(ram_addr)] = func;
}

void unload_overlays(int32_t ram_addr, uint32_t size) {
    State& s = state();
    // 64-bit ends keep a range that reaches the top of the address space from wrapping: 0xFFFFF000
    // plus 0x1000 is 0x100000000, not 0.
    const uint64_t range_start = uint32_t(ram_addr);
    const uint64_t range_end = range_start + size;
    for (auto it = s.loaded_sections.begin(); it != s.loaded_sections.end();) {
        const CodeSectionEntry& section = s.sections[it->section_table_index];
        const uint64_t start = uint32_t(it->loaded_ram_addr);
        const uint64_t end = start + section.size;
        if (end <= range_start || start >= range_end) {
            ++it;
            continue;
        }
        // Half a section cannot be taken out, as the records have no state for it: with a
        // 0x1000-byte section at 0x80200000, a range of 0x800 bytes from there ends the program.
        if (start < range_start || end > range_end) {
            std::fprintf(stderr,
                         "Cannot partially unload section\n  rom: 0x%08X size: 0x%08X loaded_addr: 0x%08X\n"
                         "  unloaded_ram: 0x%08X unloaded_size : 0x%08X\n",
                         section.rom_addr, section.size, uint32_t(it->loaded_ram_addr), uint32_t(ram_addr), size);
            // quick_exit does not run the normal exit cleanup, so open streams are flushed by hand
            // first.
            std::fflush(nullptr);
            std::quick_exit(1);
        }
        unload_section(*it);
        it = s.loaded_sections.erase(it);
    }
}

void unload_overlay_by_id(uint32_t id) {
    State& s = state();
    if (id >= s.num_overlays) {
        return;
    }
    const int32_t table_index = s.overlay_table[id];
    if (table_index < 0) {
        return;
    }
    for (auto it = s.loaded_sections.begin(); it != s.loaded_sections.end(); ++it) {
        if (it->section_table_index == size_t(table_index)) {
            unload_section(*it);
            s.loaded_sections.erase(it);
            return;
        }
    }
}

void load_overlay_by_id(uint32_t id, uint32_t ram_addr) {
    State& s = state();
    if (id >= s.num_overlays) {
        return;
    }
    const int32_t table_index = s.overlay_table[id];
    if (table_index < 0 || size_t(table_index) >= s.num_sections) {
        return;
    }
    const CodeSectionEntry& section = s.sections[table_index];
    if (section.index >= s.section_addresses.size()) {
        return;
    }
    // An address other than ram_addr means the section is already loaded elsewhere; taking it out
    // first removes its functions from the old addresses.
    if (s.section_addresses[section.index] != int32_t(section.ram_addr)) {
        unload_overlay_by_id(id);
    }
    load_section(size_t(table_index), int32_t(ram_addr));
}

// Saves the memory around an address and returns the file name, or an empty string when nothing
// was saved. An address inside the table's first section is skipped if that section lies within
// the first 64 MiB of ROM.
std::string dump_ram_code(uint8_t* rdram, uint32_t vram) {
    if (rdram == nullptr || vram < 0x80000000u || vram > 0x807FFFFFu) {
        return {};
    }
    const State& s = state();
    if (s.num_sections > 0) {
        const CodeSectionEntry& first = s.sections[0];
        const bool from_rom = first.rom_addr <= 0x0FFFFFFFu && uint64_t(first.rom_addr) + first.size <= 0x4000000u;
        if (from_rom && vram >= first.ram_addr && uint64_t(vram) < uint64_t(first.ram_addr) + first.size) {
            return {};
        }
    }
    // Up to 128 KiB on either side, cut to the 8 MiB of RDRAM: 0x80100000 saves 0x800E0000 to
    // 0x80120000, and 0x80010000 starts at 0x80000000.
    const uint32_t start = vram <= 0x80020000u ? 0x80000000u : vram - 0x20000u;
    const uint32_t end = vram >= 0x807E0000u ? 0x80800000u : vram + 0x20000u;
    char name[64];
    std::snprintf(name, sizeof(name), "zorva_ram_code_%08X_%08X.bin", start, vram);
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        return {};
    }
    for (uint32_t addr = start; addr < end; addr += 4) {
        const uint32_t word = mem_w(rdram, addr);
        // High byte first, so the file has the N64's byte order on a host of either kind.
        const unsigned char bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
        std::fwrite(bytes, 1, 4, file);
    }
    std::fclose(file);
    std::fprintf(stderr, "[ZORVA] code at 0x%08X exists only in RAM: saved %s (run FIND OVERLAYS, then rebuild)\n", vram, name);
    return name;
}

kravel_func find_loaded_function(uint32_t vram) {
    const auto& map = state().func_map;
    auto it = map.find(vram);
    return it == map.end() ? nullptr : it->second;
}

// dump_ram_code accepts a null base, so a miss before the address space exists writes nothing.
void install_function_lookup() {
    kravel::FunctionLookup lookup;
    lookup.find = find_loaded_function;
    lookup.on_miss = [](uint32_t vram) { dump_ram_code(kravel::get_rdram_base(), vram); };
    kravel::set_function_lookup(lookup);
}

void reset_for_tests() {
    state() = State{};
}

} // namespace kravel::overlays

