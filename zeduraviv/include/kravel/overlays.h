// The table of translated code: code sections, the function lookup by N64 address,
// loaded-section bookkeeping, patch code, manual patch symbols and the registries
// of functions and events exported to mods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kravel/fnv1a.h"
#include "kravel/kravel.h"

// A mod-context export also receives the index of the calling mod.
typedef void (*kravel_mod_context_func)(uint8_t* rdram, kravel_context* ctx, size_t mod_index);

namespace kravel::overlays {

struct FunctionEntry {
    kravel_func func;
    uint32_t offset;    // N64 address minus the section's ram_addr
    uint32_t rom_size;  // bytes of MIPS code; 0 for a function the runtime replaces with a shim
};
static_assert(sizeof(FunctionEntry) == 16);

struct RelocEntry {
    uint32_t offset;                // from the section's N64 address
    uint32_t target_section_offset;
    uint16_t target_section;
    uint32_t type;
};
static_assert(sizeof(RelocEntry) == 16);

struct CodeSectionEntry {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    FunctionEntry* funcs;  // ascending offset
    size_t num_funcs;
    RelocEntry* relocs;
    size_t num_relocs;
    size_t index;          // slot in section_addresses
};

struct SectionTableData {
    CodeSectionEntry* code_sections;
    size_t num_code_sections;
    size_t total_num_sections;
};

struct OverlayTableData {
    int32_t* overlays;
    size_t num_overlays;
};

struct BaseExport {
    const char* name;
    uint32_t ram_addr;
};

struct ManualPatchSymbol {
    uint32_t ram_addr;
    kravel_func func;
};

struct PatchFunctionRef {
    size_t section_index;
    size_t function_index;
};

// Section index that names the manual patch symbols in get_section_function.
inline constexpr int16_t manual_patch_section_index = -2;

using SectionMap = std::unordered_map<uint32_t, uint16_t, Fnv1aHash>;
using FunctionPointerMap = std::unordered_map<kravel_func, PatchFunctionRef, Fnv1aHash>;

// Registration (before the game starts).
void register_overlays(const SectionTableData& sections, const OverlayTableData& overlays);
void register_patches(const char* patch_data, size_t patch_size, CodeSectionEntry* patch_sections, size_t num_patch_sections);
void register_manual_patch_symbols(const ManualPatchSymbol* symbols);
void register_base_export(const std::string& name, kravel_func func);
void register_mod_context_export(const std::string& name, kravel_mod_context_func func);
void register_base_exports(const BaseExport* exports);
void register_base_events(const char* const* event_names);

// Queries for the mod runtime.
kravel_func find_base_export(std::string_view name);
kravel_mod_context_func find_mod_context_export(std::string_view name);
int32_t get_base_event_index(std::string_view name);
size_t num_base_events();
const SectionMap& get_base_section_map();
uint32_t get_section_ram_addr(uint16_t index);
std::span<const RelocEntry> get_section_relocs(uint16_t index);
kravel_func get_section_function(int16_t index, uint32_t offset);
bool find_section_function(uint16_t index, uint32_t offset, FunctionEntry& out);
kravel_func get_section_function_by_vram(uint32_t section_rom, uint32_t vram);
// The function a registered code section holds for `vram` at the section's own RAM address,
// or null; usable before anything is loaded (the game's entry function at registration).
kravel_func find_registered_function(uint32_t vram);

const SectionMap& get_patch_section_map();
int32_t get_patch_section_ram_addr(uint16_t index);
int32_t get_patch_section_rom_addr(uint16_t index);
const FunctionEntry* get_patch_section_function(uint16_t index, size_t function_index);
bool find_patch_section_function(uint16_t index, uint32_t offset, FunctionEntry& out);
std::span<const RelocEntry> get_patch_section_relocs(uint16_t index);
std::span<const char> get_patch_data();
FunctionPointerMap build_function_pointer_map();

// Load addresses of the sections by their index; handed to native mod libraries
// as "section_addresses".
int32_t* get_section_addresses();
size_t get_section_addresses_count();

// Loading.
void init_overlays();
void load_overlays(uint32_t rom, int32_t ram_addr, uint32_t size);
void load_patch_data(uint8_t* rdram, int32_t target_ram);
void add_loaded_function(int32_t ram_addr, kravel_func func);
void load_overlay_by_id(uint32_t id, uint32_t ram_addr);
void unload_overlay_by_id(uint32_t id);
void unload_overlays(int32_t ram_addr, uint32_t size);

// Lookup: never returns on a miss (once install_function_lookup has run).
using ::get_function;
// The same lookup without the fatal miss: null when nothing is registered.
kravel_func find_loaded_function(uint32_t vram);
// Makes get_function look up this table and run the RAM-code dump on a miss (the runtime
// start calls it).
void install_function_lookup();

// The RAM-code dump of a lookup miss: writes the RDRAM at `rdram` (the address space's base
// on a miss; null: nothing) around `vram` (big-endian words) to
// "zorva_ram_code_<start>_<vram>.bin" in the working directory when the code there does not
// come from the game's ROM section. Returns the file name, or empty when nothing was written.
std::string dump_ram_code(uint8_t* rdram, uint32_t vram);

} // namespace kravel::overlays
