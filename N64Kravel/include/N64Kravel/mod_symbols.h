// The mod symbol file ("mod_syms.bin", magic "ZORVAYMS"): where a code mod's sections and
// functions lie in its code image, how they are relocated, and what the mod depends on,
// imports, exports, provides, replaces and hooks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "N64Kravel/context.h"
#include <unordered_map>

#include "kravel/fnv1a.h"

namespace N64Kravel {

inline constexpr char mod_symbols_magic[8] = {'Z', 'O', 'R', 'V', 'A', 'Y', 'M', 'S'};
inline constexpr uint32_t event_section_vrom = 0xFFFFFFFDu;
inline constexpr uint32_t import_section_vrom = 0xFFFFFFFEu;
inline constexpr uint32_t local_section_flag = 0x80000000u;

// The ROM address of each game code section to its index in the runtime's code-section table
// (the runtime's own section map has this type).
using GameSectionMap = std::unordered_map<uint32_t, uint16_t, kravel::Fnv1aHash>;

enum class ModSymbolsResult {
    Good = 0,
    NotASymbolFile = 1,
    UnsupportedVersion = 2,
    CorruptSymbolFile = 3,
    FunctionOutOfBounds = 4,
};

bool is_mod_symbol_file(std::span<const uint8_t> data);

// Fills `out` from the symbol file and copies each function's words from the code image.
// `game_sections` maps the ROM address of each game code section to its index. On any
// failure `out` is left empty; a CorruptSymbolFile's reason is printed on standard output and,
// when `reason` is given, stored there (one line, no newline).
ModSymbolsResult read_mod_symbols(std::span<const uint8_t> symbols, std::span<const uint8_t> code_image,
                                  const GameSectionMap& game_sections, CodeContext& out,
                                  std::string* reason = nullptr);

// The body parser of version 1 (no image: function words are zero).
bool read_mod_symbols_v1(std::span<const uint8_t> symbols, const GameSectionMap& game_sections,
                         CodeContext& out);

// The serialised file; empty on an internal error (printed on standard output).
std::vector<uint8_t> write_mod_symbols_v1(const CodeContext& context);

} // namespace N64Kravel
