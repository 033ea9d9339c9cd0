// The in-memory model of one body of MIPS code: sections, functions, relocations,
// and what it exports, imports, provides, replaces and hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kravel/fnv1a.h"

namespace N64Kravel {

// Special section indices, used wherever a section index is stored.
inline constexpr uint16_t event_section_index = 0xFFFC;
inline constexpr uint16_t import_section_index = 0xFFFD;
inline constexpr uint16_t absolute_section_index = 0xFFFE;

// MIPS ELF relocation types the translator acts on; any other value is carried as read.
enum class RelocType : uint8_t {
    R_MIPS_NONE = 0,
    R_MIPS_32 = 2,
    R_MIPS_26 = 4,
    R_MIPS_HI16 = 5,
    R_MIPS_LO16 = 6,
};

template <typename V>
using StringMap = std::unordered_map<std::string, V, kravel::Fnv1aHash, std::equal_to<>>;

struct Reloc {
    uint32_t address = 0;                // N64 address of the relocated instruction or word
    uint32_t target_section_offset = 0;  // 0 for import and event targets
    uint32_t symbol_index = 0;           // into imports or events for those targets, else 0
    uint16_t target_section = 0;
    RelocType type = RelocType::R_MIPS_NONE;
    bool reference_symbol = false;       // the target lies outside this context
};

struct Section {
    uint32_t rom_addr = 0;
    uint32_t ram_addr = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<Reloc> relocs;           // ascending address
    std::string name;
    bool relocatable = false;
    bool fixed_address = false;
    bool globally_loaded = false;
    std::optional<uint32_t> got_address;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom = 0;
    std::vector<uint32_t> words;         // as the bytes stand in the image (big-endian), unswapped
    std::string name;
    uint16_t section_index = 0;
    bool stubbed = false;
    // Text written before the instruction with that index; -1 right after the start.
    std::unordered_map<int32_t, std::string> inserted_lines;
};

struct ReferenceSection {
    uint32_t rom_addr = 0;
    bool relocatable = false;
};

struct ReferenceSymbol {
    std::string name;
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    bool is_function = false;
};

struct SymbolRef {
    uint16_t section_index = 0;
    size_t symbol_index = 0;
};

struct ModImport : ReferenceSymbol {
    size_t dependency_index = 0;
};

struct DependencyEvent {
    size_t dependency_index = 0;
    std::string name;
};

struct EventCallback {
    size_t function_index = 0;
    size_t dependency_event_index = 0;
};

struct ModEvent : ReferenceSymbol {};

// A replaced or hooked function. Flag bit 0: a replacement may replace a function the
// system has patched already; a hook runs before the hooked function returns (set) or at
// its entry (clear).
struct Replacement {
    uint32_t function_index = 0;
    uint32_t target_section_rom = 0;
    uint32_t target_vram = 0;
    uint32_t flags = 0;
};
using Hook = Replacement;

class CodeContext {
public:
    CodeContext() = default;
    CodeContext(CodeContext&& other) noexcept;
    CodeContext& operator=(CodeContext&& other) noexcept;
    CodeContext(const CodeContext&) = delete;
    CodeContext& operator=(const CodeContext&) = delete;
    ~CodeContext() = default;

    // False (and nothing changes) when the name is a dependency already.
    bool add_dependency(const std::string& name);
    // The dependency index must be valid. A name imported twice maps to the later entry.
    void add_import(const std::string& name, size_t dependency_index);
    // False for a dependency index out of range; an existing (dependency, name) pair gives
    // its index without adding anything.
    bool add_dependency_event(const std::string& name, size_t dependency_index, size_t& out_index);
    bool add_callback(size_t dependency_event_index, size_t function_index);
    void add_event(const std::string& name);

    std::vector<ReferenceSection> reference_sections;
    std::vector<ReferenceSymbol> reference_symbols;
    StringMap<SymbolRef> reference_symbols_by_name;
    bool relocate_all_reference_sections = false;
    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<std::vector<size_t>> section_functions;
    std::unordered_map<uint32_t, std::vector<size_t>> functions_by_vram;
    std::unordered_map<uint16_t, uint16_t> section_remap;
    std::vector<uint8_t> rom;
    bool skip_reference_addend_check = true;
    bool lookup_all_calls = false;
    std::vector<std::string> dependencies;
    StringMap<size_t> dependency_index_by_name;
    std::vector<ModImport> imports;
    std::vector<DependencyEvent> dependency_events;
    std::vector<StringMap<size_t>> dependency_events_by_name;
    std::vector<StringMap<size_t>> imports_by_name;
    std::vector<Replacement> replacements;
    std::vector<size_t> exported_functions;
    std::vector<EventCallback> callbacks;
    std::vector<ModEvent> events;
    std::vector<Hook> hooks;
    bool trace_entry = false;
};

} // namespace N64Kravel
