// Function analysis: the jump tables a function jumps through.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "N64Kravel/context.h"
#include "N64Kravel/instruction.h"

namespace N64Kravel {

// What one general register or stack word is known to hold; all zero: nothing.
struct RegisterState {
    uint32_t lui_value = 0;
    uint32_t addiu_value = 0;
    uint32_t addu_vram = 0;
    uint8_t addend_reg = 0;
    uint32_t got_offset = 0;
    bool has_lui = false;
    bool has_addiu = false;
    bool has_addend = false;
    bool has_got_offset = false;
    uint32_t loaded_lw_vram = 0;
    uint32_t loaded_addu_vram = 0;
    uint32_t loaded_address = 0;
    uint8_t loaded_addend_reg = 0;
    bool has_loaded = false;
    bool has_got_loaded = false;
};

struct JumpTable {
    uint32_t vram = 0;
    uint8_t addend_reg = 0;      // holds the entry index times 4
    uint32_t rom = 0;
    uint32_t lw_vram = 0;
    uint32_t addu_vram = 0;
    uint32_t jr_vram = 0;
    uint16_t section_index = 0;
    std::optional<uint32_t> got_offset;
    std::vector<uint32_t> entries;
};

// One step of the register tracking; false (with its message on stderr) on a stack
// access at a negative or unaligned offset.
bool track_register_state(const Instruction& instruction, std::vector<JumpTable>& jump_tables,
                          std::array<RegisterState, 32>& registers, std::vector<RegisterState>& stack,
                          bool section_has_got);

// Finds and reads every jump table of the function. False when a stack access is invalid
// or a table has no entries.
bool scan_jump_tables(const CodeContext& context, const Function& function,
                      const std::vector<Instruction>& instructions, std::vector<JumpTable>& jump_tables);

} // namespace N64Kravel
