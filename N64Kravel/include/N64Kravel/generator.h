// The translator's back-end interface: the driver expresses every decision about a MIPS
// function as one of these operations, and each generator gives them the same meaning
// in its own output form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "N64Kravel/analysis.h"
#include "N64Kravel/context.h"
#include "N64Kravel/instruction.h"
#include "N64Kravel/operations.h"

namespace N64Kravel {

// The fields of the instruction being translated and its relocation.
struct InstructionContext {
    int32_t rd = 0;               // bits 11-15
    int32_t rs = 0;               // bits 21-25
    int32_t rt = 0;               // bits 16-20
    int32_t sa = 0;               // bits 6-10
    int32_t fd = 0;               // bits 6-10
    int32_t fs = 0;               // bits 11-15
    int32_t ft = 0;               // bits 16-20
    int32_t fpu_control_reg = 0;  // bits 11-15
    uint16_t imm = 0;
    // The relocation targets code outside the mod's own sections and keeps its symbol,
    // and the driver was asked to tag such relocations.
    bool reloc_is_reference = false;
    uint8_t reloc_type = 0;       // 0 none, 4 R_MIPS_26, 5 R_MIPS_HI16, 6 R_MIPS_LO16
    uint16_t reloc_section = 0;
    uint32_t reloc_offset = 0;
};

// Labels are per function: "L_{:08X}" for an instruction address, "skip_{}" and "after_{}".
// The records and strings passed are valid only during the call.
class Generator {
public:
    virtual void binary_operation(const BinaryOperation& operation, const InstructionContext& context) = 0;
    virtual void unary_operation(const UnaryOperation& operation, const InstructionContext& context) = 0;
    virtual void store_operation(const StoreOperation& operation, const InstructionContext& context) = 0;
    virtual void begin_function(const std::string& name, uint64_t function_index) = 0;
    virtual void end_function() = 0;
    virtual void call_by_lookup(uint32_t vram) = 0;
    virtual void call_by_register(int reg) = 0;
    virtual void call_reference_symbol(const CodeContext& context, uint16_t section_index, uint64_t symbol_index,
                                       uint32_t target_section_offset) = 0;
    virtual void call_local_function(const CodeContext& context, size_t function_index) = 0;
    virtual void call_by_name(const std::string& name) = 0;
    virtual void jump_to_label(const std::string& label) = 0;
    virtual void place_label(const std::string& label) = 0;
    virtual void declare_jump_table_addend(const JumpTable& table, int reg) = 0;
    virtual void open_branch(const ConditionalBranch& branch, const InstructionContext& context) = 0;
    virtual void close_branch() = 0;
    virtual void open_switch(const CodeContext& context, const JumpTable& table, int reg) = 0;
    virtual void switch_case(int case_index, const std::string& label) = 0;
    virtual void switch_fallback_error(uint32_t jr_vram, uint32_t table_vram) = 0;
    virtual void close_switch() = 0;
    virtual void return_from_function(const CodeContext& context, size_t function_index) = 0;
    virtual void check_float_mode(int fpr) = 0;
    virtual void check_nan_value(int fpr, bool is_double) = 0;
    virtual void read_cop0_status(int reg) = 0;
    virtual void write_cop0_status(int reg) = 0;
    virtual void read_fpu_control(int reg) = 0;
    virtual void write_fpu_control(int reg) = 0;
    // mult, multu, dmult, dmultu: HI and LO of the product; div, divu, ddiv, ddivu: LO the
    // quotient and HI the remainder of rs by rt.
    virtual void multiply_divide(InstrId id, int rs, int rt) = 0;
    virtual void system_call(uint32_t vram) = 0;
    virtual void break_instruction(uint32_t vram) = 0;
    virtual void pause_thread() = 0;
    virtual void trigger_mod_event(uint32_t local_event_index) = 0;
    virtual void comment(const std::string& text) = 0;

protected:
    // Generators are owned and destroyed as their concrete type.
    Generator() = default;
    ~Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
};

} // namespace N64Kravel
