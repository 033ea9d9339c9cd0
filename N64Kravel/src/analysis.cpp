// Register tracking and jump-table reading.
#include "N64Kravel/analysis.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace N64Kravel {
namespace {

constexpr uint32_t reg_sp = 29, reg_gp = 28, reg_ra = 31;

// The big-endian word at `offset` of the code image; nothing when it does not lie inside.
std::optional<uint32_t> read_image_word(const std::vector<uint8_t>& rom, uint64_t offset) {
    if (offset > rom.size() || rom.size() - offset < 4) {
        return std::nullopt;
    }
    const uint8_t* p = rom.data() + offset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Stack offsets come from the code: they must be word multiples and not negative.
bool check_stack_offset(int16_t offset, const char* alignment_message, const char* negative_message) {
    if (offset % 4 != 0) {
        fmt::print(stderr, fmt::runtime(alignment_message), offset);
        return false;
    }
    if (offset < 0) {
        fmt::print(stderr, fmt::runtime(negative_message), offset);
        return false;
    }
    return true;
}

RegisterState& stack_slot(std::vector<RegisterState>& stack, int16_t offset) {
    const size_t index = size_t(offset) / 4;
    if (stack.size() <= index) {
        stack.resize(index + 1);
    }
    return stack[index];
}

void move_rule(std::array<RegisterState, 32>& regs, uint32_t rd, uint32_t rs, uint32_t rt) {
    if (rs == 0) {
        regs[rd] = regs[rt];
    } else if (rt == 0) {
        regs[rd] = regs[rs];
    } else {
        regs[rd] = RegisterState{};
    }
}

} // namespace

bool track_register_state(const Instruction& instruction, std::vector<JumpTable>& jump_tables,
                          std::array<RegisterState, 32>& regs, std::vector<RegisterState>& stack,
                          bool section_has_got) {
    const uint32_t rs = instruction.rs();
    const uint32_t rt = instruction.rt();
    const uint32_t rd = instruction.rd();
    const uint16_t imm = instruction.immediate();
    const int16_t simm = int16_t(imm);
    const uint32_t vram = instruction.vram();

    switch (instruction.id()) {
    case InstrId::lui:
        regs[rt] = RegisterState{};
        regs[rt].lui_value = uint32_t(imm) << 16;
        regs[rt].has_lui = true;
        break;
    case InstrId::addiu: {
        RegisterState copy = regs[rs];
        if (copy.has_addiu) {
            regs[rt] = RegisterState{};
        } else {
            copy.addiu_value = uint32_t(int32_t(simm));
            copy.has_addiu = true;
            regs[rt] = copy;
        }
        break;
    }
    case InstrId::addu: {
        const RegisterState a = regs[rs];
        const RegisterState b = regs[rt];
        auto with_addend = [&](const RegisterState& base, uint32_t addend) {
            RegisterState result = base;
            result.addu_vram = vram;
            result.addend_reg = uint8_t(addend);
            result.has_addend = true;
            return result;
        };
        if (a.has_got_offset != b.has_got_offset) {
            regs[rd] = a.has_got_offset ? with_addend(a, rt) : with_addend(b, rs);
        } else if ((rs == reg_gp || rt == reg_gp) && a.has_got_loaded != b.has_got_loaded) {
            regs[rd] = a.has_got_loaded ? a : b;
        } else if (a.has_lui != b.has_lui) {
            regs[rd] = a.has_lui ? with_addend(a, rt) : with_addend(b, rs);
        } else {
            move_rule(regs, rd, rs, rt);
        }
        break;
    }
    case InstrId::or_:
    case InstrId::daddu:
        move_rule(regs, rd, rs, rt);
        break;
    case InstrId::lw:
        if (rs == reg_sp) {
            if (!check_stack_offset(simm, "Invalid alignment on offset for lw from stack: {}\n",
                                    "Negative offset for lw from stack: {}\n")) {
                return false;
            }
            regs[rt] = stack_slot(stack, simm);
        } else if (regs[rs].has_lui && regs[rs].has_addend) {
            const RegisterState base = regs[rs];
            uint32_t address;
            if (imm == 0) {
                address = base.lui_value + base.addiu_value;
            } else if (!base.has_addiu) {
                address = base.lui_value + uint32_t(int32_t(simm));
            } else {
                regs[rt] = RegisterState{};
                break;
            }
            regs[rt] = RegisterState{};
            regs[rt].loaded_lw_vram = vram;
            regs[rt].loaded_addu_vram = base.addu_vram;
            regs[rt].loaded_address = address;
            regs[rt].loaded_addend_reg = base.addend_reg;
            regs[rt].has_loaded = true;
        } else if (regs[rs].has_got_offset && regs[rs].has_addend) {
            const RegisterState base = regs[rs];
            regs[rt] = RegisterState{};
            regs[rt].got_offset = base.got_offset;
            regs[rt].loaded_lw_vram = vram;
            regs[rt].loaded_addu_vram = base.addu_vram;
            regs[rt].loaded_address = imm;
            regs[rt].loaded_addend_reg = base.addend_reg;
            regs[rt].has_got_loaded = true;
        } else {
            regs[rt] = RegisterState{};
            if (rs == reg_gp && section_has_got) {
                regs[rt].got_offset = imm;
                regs[rt].has_got_offset = true;
            }
        }
        break;
    case InstrId::sw:
        if (rs == reg_sp) {
            if (!check_stack_offset(simm, "Invalid alignment on offset for sw to stack: {}\n",
                                    "Negative offset for sw to stack: {}\n")) {
                return false;
            }
            stack_slot(stack, simm) = regs[rt];
        }
        break;
    case InstrId::jr: {
        if (rs == reg_ra) {
            break;
        }
        const RegisterState& state = regs[rs];
        if (state.has_loaded || state.has_got_loaded) {
            JumpTable table;
            table.vram = state.loaded_address;
            table.addend_reg = state.loaded_addend_reg;
            table.lw_vram = state.loaded_lw_vram;
            table.addu_vram = state.loaded_addu_vram;
            table.jr_vram = vram;
            if (!state.has_loaded) {
                table.got_offset = state.got_offset;
            }
            jump_tables.push_back(std::move(table));
        }
        break;
    }
    default:
        if (instruction.writes_rd()) {
            regs[rd] = RegisterState{};
        }
        if (instruction.writes_rt()) {
            regs[rt] = RegisterState{};
        }
        break;
    }
    return true;
}

bool scan_jump_tables(const CodeContext& context, const Function& function,
                      const std::vector<Instruction>& instructions, std::vector<JumpTable>& jump_tables) {
    const Section& section = context.sections[function.section_index];
    const bool has_got = section.got_address.has_value();

    std::array<RegisterState, 32> regs{};
    std::vector<RegisterState> stack;
    for (const Instruction& instruction : instructions) {
        if (!track_register_state(instruction, jump_tables, regs, stack, has_got)) {
            return false;
        }
    }

    // Image offsets of N64 addresses in the function's section (32-bit arithmetic).
    auto image_offset = [&](uint32_t address) { return uint32_t(address + function.rom - function.vram); };

    if (has_got) {
        for (JumpTable& table : jump_tables) {
            if (!table.got_offset) {
                continue;
            }
            const auto got_word = read_image_word(context.rom, image_offset(*section.got_address + *table.got_offset));
            if (!got_word) {
                fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                           table.vram, table.jr_vram);
                return false;
            }
            table.vram += *got_word + section.ram_addr;
        }
    }

    std::stable_sort(jump_tables.begin(), jump_tables.end(),
                     [](const JumpTable& a, const JumpTable& b) { return a.vram < b.vram; });

    const uint64_t function_end = uint64_t(function.vram) + 4 * uint64_t(function.words.size());
    for (size_t i = 0; i < jump_tables.size(); i++) {
        JumpTable& table = jump_tables[i];
        const uint64_t end = i + 1 < jump_tables.size() ? jump_tables[i + 1].vram : 0xFFFFFFFFull;
        table.rom = image_offset(table.vram);
        table.section_index = function.section_index;
        for (uint64_t address = table.vram; address < end; address += 4) {
            const auto word = read_image_word(context.rom, image_offset(uint32_t(address)));
            if (!word) {
                break;  // the table cannot reach past the image
            }
            uint32_t entry = *word;
            if (has_got && table.got_offset) {
                entry += *section.got_address;
            }
            if (entry < function.vram || entry >= function_end) {
                break;
            }
            table.entries.push_back(entry);
        }
        if (table.entries.empty()) {
            fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                       table.vram, table.jr_vram);
            return false;
        }
    }
    return true;
}

} // namespace N64Kravel
