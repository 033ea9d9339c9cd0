// The C source generator: each generator operation becomes C text, written at once to a
// stream. The text compiles against a header that defines the names it uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "N64Kravel/generator.h"
#include "N64Kravel/translate.h"

namespace N64Kravel {

struct COperatorName {
    std::string function;  // "ADD32", "S32"...
    std::string infix;     // "+", "<<"...
};

// By BinaryOpKind.
extern const std::array<COperatorName, binary_op_kind_count> c_operator_names;

class CGenerator final : public Generator {
public:
    explicit CGenerator(std::ostream& output) : output_(&output) {}

    void binary_operation(const BinaryOperation& operation, const InstructionContext& context) override;
    void unary_operation(const UnaryOperation& operation, const InstructionContext& context) override;
    void store_operation(const StoreOperation& operation, const InstructionContext& context) override;
    void begin_function(const std::string& name, uint64_t function_index) override;
    void end_function() override;
    void call_by_lookup(uint32_t vram) override;
    void call_by_register(int reg) override;
    void call_reference_symbol(const CodeContext& context, uint16_t section_index, uint64_t symbol_index,
                               uint32_t target_section_offset) override;
    void call_local_function(const CodeContext& context, size_t function_index) override;
    void call_by_name(const std::string& name) override;
    void jump_to_label(const std::string& label) override;
    void place_label(const std::string& label) override;
    void declare_jump_table_addend(const JumpTable& table, int reg) override;
    void open_branch(const ConditionalBranch& branch, const InstructionContext& context) override;
    void close_branch() override;
    void open_switch(const CodeContext& context, const JumpTable& table, int reg) override;
    void switch_case(int case_index, const std::string& label) override;
    void switch_fallback_error(uint32_t jr_vram, uint32_t table_vram) override;
    void close_switch() override;
    void return_from_function(const CodeContext& context, size_t function_index) override;
    void check_float_mode(int fpr) override;
    void check_nan_value(int fpr, bool is_double) override;
    void read_cop0_status(int reg) override;
    void write_cop0_status(int reg) override;
    void read_fpu_control(int reg) override;
    void write_fpu_control(int reg) override;
    void multiply_divide(InstrId id, int rs, int rt) override;
    void system_call(uint32_t vram) override;
    void break_instruction(uint32_t vram) override;
    void pause_thread() override;
    void trigger_mod_event(uint32_t local_event_index) override;
    void comment(const std::string& text) override;

    // The text of an operand, wrapped by a conversion; replaces `out`. Throws
    // std::runtime_error for an operand with no C form or an unexpected relocation.
    void format_operand(OperandKind kind, UnaryOpKind conversion, const InstructionContext& context,
                        std::string& out) const;
    std::string format_relocated_immediate(const InstructionContext& context) const;
    void format_binary_expression(BinaryOpKind kind, const std::array<UnaryOpKind, 2>& conversions,
                                  const std::array<OperandKind, 2>& operands, const InstructionContext& context,
                                  const std::string& output, std::string& out) const;
    void get_operator_text(BinaryOpKind kind, std::string& function, std::string& infix) const;

private:
    std::ostream* output_;
};

// Translates one function of the context to C text. `static_funcs` holds one list per
// section; the addresses of callees named "static_{section}_{address}" are appended.
// With `tag_reference_relocs`, immediates relocated against code outside the mod get the
// "REF_" prefix. The generator's failures (an unexpected relocation type, an unknown
// store) throw std::runtime_error; the text written so far stays in the stream.
bool translate_function_to_c(const CodeContext& context, size_t function_index, std::ostream& output,
                             StaticFunctionLists static_funcs, bool tag_reference_relocs);

} // namespace N64Kravel
