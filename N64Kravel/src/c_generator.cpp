// The C source generator.
#include "N64Kravel/c_generator.h"

#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

namespace N64Kravel {
namespace {

std::array<COperatorName, binary_op_kind_count> make_operator_names() {
    std::array<COperatorName, binary_op_kind_count> names;
    auto set = [&](BinaryOpKind kind, const char* function, const char* infix) {
        names[size_t(kind)] = COperatorName{function, infix};
    };
    using B = BinaryOpKind;
    set(B::Add32, "ADD32", "");
    set(B::Sub32, "SUB32", "");
    set(B::Add64, "", "+");
    set(B::Sub64, "", "-");
    set(B::AddS, "", "+");
    set(B::AddD, "", "+");
    set(B::SubS, "", "-");
    set(B::SubD, "", "-");
    set(B::MulS, "MUL_S", "");
    set(B::MulD, "MUL_D", "");
    set(B::DivS, "DIV_S", "");
    set(B::DivD, "DIV_D", "");
    set(B::And64, "", "&");
    set(B::Or64, "", "|");
    set(B::Nor64, "~", "|");
    set(B::Xor64, "", "^");
    set(B::Sll32, "S32", "<<");
    set(B::Sll64, "", "<<");
    set(B::Srl32, "S32", ">>");
    set(B::Srl64, "", ">>");
    set(B::Sra32, "S32", ">>");
    set(B::Sra64, "", ">>");
    set(B::Equal, "", "==");
    set(B::NotEqual, "", "!=");
    set(B::Less, "", "<");
    set(B::LessEq, "", "<=");
    set(B::Greater, "", ">");
    set(B::GreaterEq, "", ">=");
    set(B::EqualS, "", "==");
    set(B::LessS, "", "<");
    set(B::LessEqS, "", "<=");
    set(B::EqualD, "", "==");
    set(B::LessD, "", "<");
    set(B::LessEqD, "", "<=");
    set(B::LoadD, "LD", "");
    set(B::LoadW, "MEM_W", "");
    set(B::LoadWU, "MEM_WU", "");
    set(B::LoadH, "MEM_H", "");
    set(B::LoadHU, "MEM_HU", "");
    set(B::LoadB, "MEM_B", "");
    set(B::LoadBU, "MEM_BU", "");
    set(B::LoadDL, "do_ldl", "");
    set(B::LoadDR, "do_ldr", "");
    set(B::LoadWL, "do_lwl", "");
    set(B::LoadWR, "do_lwr", "");
    set(B::True, "", "");
    set(B::False, "", "");
    return names;
}

// Register text: "0" for register 0.
void append_gpr(std::string& out, int reg) {
    if (reg == 0) {
        out += '0';
    } else {
        fmt::format_to(std::back_inserter(out), "ctx->r{}", reg);
    }
}

std::string gpr_text(int reg) {
    std::string text;
    append_gpr(text, reg);
    return text;
}

bool is_gpr_output(OperandKind kind, const InstructionContext& context) {
    switch (kind) {
    case OperandKind::Rd: return context.rd == 0;
    case OperandKind::Rs: return context.rs == 0;
    case OperandKind::Rt: return context.rt == 0;
    default: return false;
    }
}

} // namespace

const std::array<COperatorName, binary_op_kind_count> c_operator_names = make_operator_names();

#define N64K_OUT std::ostreambuf_iterator<char>(*output_)

void CGenerator::get_operator_text(BinaryOpKind kind, std::string& function, std::string& infix) const {
    const COperatorName& entry = c_operator_names[size_t(kind)];
    function.assign(entry.function);
    infix.assign(entry.infix);
}

std::string CGenerator::format_relocated_immediate(const InstructionContext& context) const {
    const char* prefix = context.reloc_is_reference ? "REF_" : "";
    switch (context.reloc_type) {
    case uint8_t(RelocType::R_MIPS_HI16):
        return fmt::format("{}RELOC_HI16({}, {:#X})", prefix, context.reloc_section, context.reloc_offset);
    case uint8_t(RelocType::R_MIPS_LO16):
        return fmt::format("{}RELOC_LO16({}, {:#X})", prefix, context.reloc_section, context.reloc_offset);
    default:
        throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", context.reloc_type));
    }
}

void CGenerator::format_operand(OperandKind kind, UnaryOpKind conversion, const InstructionContext& context,
                                std::string& out) const {
    out.clear();
    auto fpr = [&](int field) {
        switch (field) {
        case 0: return context.fd;
        case 1: return context.fs;
        default: return context.ft;
        }
    };
    using O = OperandKind;
    switch (kind) {
    case O::Rd: append_gpr(out, context.rd); break;
    case O::Rs: append_gpr(out, context.rs); break;
    case O::Rt: append_gpr(out, context.rt); break;
    case O::Fd:
    case O::Fs:
    case O::Ft:
        fmt::format_to(std::back_inserter(out), "ctx->f{}.fl", fpr(int(kind) - int(O::Fd)));
        break;
    case O::FdDouble:
    case O::FsDouble:
    case O::FtDouble:
        fmt::format_to(std::back_inserter(out), "ctx->f{}.d", fpr(int(kind) - int(O::FdDouble)));
        break;
    case O::FdU32L:
    case O::FsU32L:
    case O::FtU32L: {
        const int reg = fpr(int(kind) - int(O::FdU32L));
        if (reg & 1) {
            fmt::format_to(std::back_inserter(out), "ctx->f_odd[({} - 1) * 2]", reg);
        } else {
            fmt::format_to(std::back_inserter(out), "ctx->f{}.u32l", reg);
        }
        break;
    }
    case O::FdU32H:
    case O::FsU32H:
    case O::FtU32H:
        throw std::runtime_error(fmt::format("Operand kind {} has no C form\n", int(kind)));
    case O::FdU64:
    case O::FsU64:
    case O::FtU64:
        fmt::format_to(std::back_inserter(out), "ctx->f{}.u64", fpr(int(kind) - int(O::FdU64)));
        break;
    case O::ImmU16:
        if (context.reloc_type != 0) {
            out += format_relocated_immediate(context);
        } else {
            fmt::format_to(std::back_inserter(out), "{:#X}", context.imm);
        }
        break;
    case O::ImmS16:
        if (context.reloc_type != 0) {
            out += "(int16_t)";
            out += format_relocated_immediate(context);
        } else {
            fmt::format_to(std::back_inserter(out), "{:#X}", int32_t(int16_t(context.imm)));
        }
        break;
    case O::Sa: fmt::format_to(std::back_inserter(out), "{}", context.sa); break;
    case O::Sa32: fmt::format_to(std::back_inserter(out), "({} + 32)", context.sa); break;
    case O::Cop1cs: out += "c1cs"; break;
    case O::Hi: out += "hi"; break;
    case O::Lo: out += "lo"; break;
    case O::Zero: out += '0'; break;
    }

    auto wrap = [&](const char* prefix, const char* suffix) {
        out.insert(0, prefix);
        out += suffix;
    };
    using U = UnaryOpKind;
    switch (conversion) {
    case U::None: break;
    case U::ToU64:
        // A context register is already unsigned 64-bit; the literal of register 0 is an int,
        // which would turn sltiu's compare with a negative immediate into a signed one.
        if (out == "0") wrap("U64(", ")");
        break;
    case U::ToS32: wrap("S32(", ")"); break;
    case U::ToU32: wrap("U32(", ")"); break;
    case U::ToS64: wrap("SIGNED(", ")"); break;
    case U::Lui: wrap("S32((uint32_t)", " << 16)"); break;   // unsigned: 0x8000 << 16 overflows an int
    case U::Mask5: wrap("(", " & 31)"); break;
    case U::Mask6: wrap("(", " & 63)"); break;
    case U::ToInt32: wrap("(int32_t)", ""); break;
    case U::NegS:
    case U::NegD: wrap("-", ""); break;
    case U::AbsS: wrap("fabsf(", ")"); break;
    case U::AbsD: wrap("fabs(", ")"); break;
    case U::SqrtS: wrap("sqrtf(", ")"); break;
    case U::SqrtD: wrap("sqrt(", ")"); break;
    case U::CvtSW: wrap("CVT_S_W(", ")"); break;
    case U::CvtWS: wrap("CVT_W_S(", ")"); break;
    case U::CvtDW: wrap("CVT_D_W(", ")"); break;
    case U::CvtWD: wrap("CVT_W_D(", ")"); break;
    case U::CvtDS: wrap("CVT_D_S(", ")"); break;
    case U::CvtSD: wrap("CVT_S_D(", ")"); break;
    case U::CvtDL: wrap("CVT_D_L(", ")"); break;
    case U::CvtLD: wrap("CVT_L_D(", ")"); break;
    case U::CvtSL: wrap("CVT_S_L(", ")"); break;
    case U::CvtLS: wrap("CVT_L_S(", ")"); break;
    case U::TruncWS: wrap("TRUNC_W_S(", ")"); break;
    case U::TruncWD: wrap("TRUNC_W_D(", ")"); break;
    case U::TruncLS: wrap("TRUNC_L_S(", ")"); break;
    case U::TruncLD: wrap("TRUNC_L_D(", ")"); break;
    case U::RoundWS: wrap("lroundf(", ")"); break;
    case U::RoundWD: wrap("lround(", ")"); break;
    case U::RoundLS: wrap("llroundf(", ")"); break;
    case U::RoundLD: wrap("llround(", ")"); break;
    case U::CeilWS: wrap("S32(ceilf(", "))"); break;
    case U::CeilWD: wrap("S32(ceil(", "))"); break;
    case U::CeilLS: wrap("S64(ceilf(", "))"); break;
    case U::CeilLD: wrap("S64(ceil(", "))"); break;
    case U::FloorWS: wrap("S32(floorf(", "))"); break;
    case U::FloorWD: wrap("S32(floor(", "))"); break;
    case U::FloorLS: wrap("S64(floorf(", "))"); break;
    case U::FloorLD: wrap("S64(floor(", "))"); break;
    }
}

void CGenerator::format_binary_expression(BinaryOpKind kind, const std::array<UnaryOpKind, 2>& conversions,
                                          const std::array<OperandKind, 2>& operands, const InstructionContext& context,
                                          const std::string& output, std::string& out) const {
    thread_local std::string a, b, function, infix;
    format_operand(operands[0], conversions[0], context, a);
    format_operand(operands[1], conversions[1], context, b);
    get_operator_text(kind, function, infix);

    using B = BinaryOpKind;
    const bool second_is_zero = operands[1] == OperandKind::Zero && conversions[1] == UnaryOpKind::None;
    out.clear();
    auto it = std::back_inserter(out);
    if (kind == B::Equal && second_is_zero) {
        fmt::format_to(it, "!{}", a);
    } else if (kind == B::NotEqual && second_is_zero) {
        out += a;
    } else if (kind == B::Less && !second_is_zero && operands[0] != OperandKind::Fs &&
               operands[0] != OperandKind::FsDouble) {
        fmt::format_to(it, "{} {} {} ? 1 : 0", a, infix, b);
    } else if (kind >= B::LoadDL && kind <= B::LoadWR) {
        fmt::format_to(it, "{}(rdram, {}, {}, {})", function, output, a, b);
    } else if (!function.empty() && !infix.empty()) {
        fmt::format_to(it, "{}({} {} {})", function, a, infix, b);
    } else if (!function.empty()) {
        fmt::format_to(it, "{}({}, {})", function, a, b);
    } else if (!infix.empty()) {
        fmt::format_to(it, "{} {} {}", a, infix, b);
    } else {
        out += kind == B::True ? "1" : "0";
    }
}

void CGenerator::binary_operation(const BinaryOperation& operation, const InstructionContext& context) {
    if (is_gpr_output(operation.output, context)) {
        return;
    }
    thread_local std::string output, expression;
    format_operand(operation.output, UnaryOpKind::None, context, output);
    format_binary_expression(operation.kind, operation.conversions, operation.operands, context, output, expression);
    fmt::format_to(N64K_OUT, "{} = {};\n", output, expression);
}

void CGenerator::unary_operation(const UnaryOperation& operation, const InstructionContext& context) {
    if (is_gpr_output(operation.output, context)) {
        return;
    }
    thread_local std::string output, input;
    format_operand(operation.output, UnaryOpKind::None, context, output);
    format_operand(operation.input, operation.kind, context, input);
    fmt::format_to(N64K_OUT, "{} = {};\n", output, input);
}

void CGenerator::store_operation(const StoreOperation& operation, const InstructionContext& context) {
    thread_local std::string base, offset, value;
    format_operand(OperandKind::Rs, UnaryOpKind::None, context, base);
    format_operand(OperandKind::ImmS16, UnaryOpKind::None, context, offset);
    format_operand(operation.value, UnaryOpKind::None, context, value);
    using S = StoreKind;
    switch (operation.kind) {
    case S::StoreD:
    case S::StoreDC1:
        fmt::format_to(N64K_OUT, "SD({}, {}, {});\n", value, offset, base);
        break;
    case S::StoreDL:
    case S::StoreDR:
        fmt::format_to(N64K_OUT, "{}(rdram, {}, {}, {});\n", operation.kind == S::StoreDL ? "do_sdl" : "do_sdr",
                       offset, base, value);
        break;
    case S::StoreW:
    case S::StoreWC1:
        fmt::format_to(N64K_OUT, "MEM_W({}, {}) = {};\n", offset, base, value);
        break;
    case S::StoreWL:
    case S::StoreWR:
        fmt::format_to(N64K_OUT, "{}(rdram, {}, {}, {});\n", operation.kind == S::StoreWL ? "do_swl" : "do_swr",
                       offset, base, value);
        break;
    case S::StoreH:
        fmt::format_to(N64K_OUT, "MEM_H({}, {}) = {};\n", offset, base, value);
        break;
    case S::StoreB:
        fmt::format_to(N64K_OUT, "MEM_B({}, {}) = {};\n", offset, base, value);
        break;
    default:
        throw std::runtime_error("Unhandled store op");
    }
}

void CGenerator::begin_function(const std::string& name, uint64_t) {
    fmt::format_to(N64K_OUT,
                   "KRAVEL_FUNC void {}(uint8_t* rdram, kravel_context* ctx) {{\n"
                   "    uint64_t hi = 0, lo = 0, result = 0;\n"
                   "    int c1cs = 0;\n",
                   name);
}

void CGenerator::end_function() {
    *output_ << ";}\n";
}

void CGenerator::call_by_lookup(uint32_t vram) {
    fmt::format_to(N64K_OUT, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", vram);
}

void CGenerator::call_by_register(int reg) {
    fmt::format_to(N64K_OUT, "LOOKUP_FUNC({})(rdram, ctx);\n", gpr_text(reg));
}

void CGenerator::call_reference_symbol(const CodeContext& context, uint16_t section_index, uint64_t symbol_index,
                                       uint32_t) {
    const std::string* name = nullptr;
    if (section_index == event_section_index) {
        if (symbol_index < context.events.size()) {
            name = &context.events[symbol_index].name;
        }
    } else if (section_index == import_section_index) {
        if (symbol_index < context.imports.size()) {
            name = &context.imports[symbol_index].name;
        }
    } else if (symbol_index < context.reference_symbols.size()) {
        name = &context.reference_symbols[symbol_index].name;
    }
    if (name == nullptr) {
        throw std::runtime_error(
            fmt::format("Reference symbol {} of section {} is not in the context\n", symbol_index, section_index));
    }
    fmt::format_to(N64K_OUT, "{}(rdram, ctx);\n", *name);
}

void CGenerator::call_local_function(const CodeContext& context, size_t function_index) {
    fmt::format_to(N64K_OUT, "{}(rdram, ctx);\n", context.functions[function_index].name);
}

void CGenerator::call_by_name(const std::string& name) {
    fmt::format_to(N64K_OUT, "{}(rdram, ctx);\n", name);
}

void CGenerator::jump_to_label(const std::string& label) {
    fmt::format_to(N64K_OUT, "    goto {};\n", label);
}

void CGenerator::place_label(const std::string& label) {
    fmt::format_to(N64K_OUT, "{}:\n", label);
}

void CGenerator::declare_jump_table_addend(const JumpTable& table, int reg) {
    fmt::format_to(N64K_OUT, "gpr jr_addend_{:08X} = {};\n", table.jr_vram, gpr_text(reg));
}

void CGenerator::open_branch(const ConditionalBranch& branch, const InstructionContext& context) {
    thread_local std::string expression;
    format_binary_expression(branch.comparison, branch.conversions, branch.operands, context, std::string(), expression);
    fmt::format_to(N64K_OUT, "if ({}) {{\n", expression);
}

void CGenerator::close_branch() {
    *output_ << "}\n";
}

void CGenerator::open_switch(const CodeContext&, const JumpTable& table, int) {
    fmt::format_to(N64K_OUT, "switch (jr_addend_{:08X} >> 2) {{\n", table.jr_vram);
}

void CGenerator::switch_case(int case_index, const std::string& label) {
    fmt::format_to(N64K_OUT, "case {}: goto {}; break;\n", case_index, label);
}

void CGenerator::switch_fallback_error(uint32_t jr_vram, uint32_t table_vram) {
    fmt::format_to(N64K_OUT, "default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", jr_vram, table_vram);
}

void CGenerator::close_switch() {
    *output_ << "}\n";
}

void CGenerator::return_from_function(const CodeContext& context, size_t) {
    if (context.trace_entry) {
        *output_ << "TRACE_RETURN()\n    ";
    }
    *output_ << "return;\n";
}

void CGenerator::check_float_mode(int fpr) {
    fmt::format_to(N64K_OUT, "CHECK_FR(ctx, {});\n    ", fpr);
}

void CGenerator::check_nan_value(int fpr, bool is_double) {
    fmt::format_to(N64K_OUT, "NAN_CHECK(ctx->f{}.{}); ", fpr, is_double ? "d" : "fl");
}

void CGenerator::read_cop0_status(int reg) {
    if (reg != 0) {
        fmt::format_to(N64K_OUT, "{} = cop0_status_read(ctx);\n", gpr_text(reg));
    }
}

void CGenerator::write_cop0_status(int reg) {
    fmt::format_to(N64K_OUT, "cop0_status_write(ctx, {});", gpr_text(reg));
}

void CGenerator::read_fpu_control(int reg) {
    if (reg != 0) {
        fmt::format_to(N64K_OUT, "{} = get_cop1_cs();\n", gpr_text(reg));
    }
}

void CGenerator::write_fpu_control(int reg) {
    fmt::format_to(N64K_OUT, "set_cop1_cs({});\n", gpr_text(reg));
}

void CGenerator::multiply_divide(InstrId id, int rs, int rt) {
    const std::string r1 = gpr_text(rs);
    const std::string r2 = gpr_text(rt);
    switch (id) {
    case InstrId::div:
        fmt::format_to(N64K_OUT, "lo = S32(S64(S32({0})) / S64(S32({1}))); hi = S32(S64(S32({0})) % S64(S32({1})));\n",
                       r1, r2);
        break;
    case InstrId::divu:
        fmt::format_to(N64K_OUT, "lo = S32(U32({0}) / U32({1})); hi = S32(U32({0}) % U32({1}));\n", r1, r2);
        break;
    case InstrId::ddiv:
        fmt::format_to(N64K_OUT, "DDIV(S64({}), S64({}), &lo, &hi);\n", r1, r2);
        break;
    case InstrId::ddivu:
        fmt::format_to(N64K_OUT, "DDIVU(U64({}), U64({}), &lo, &hi);\n", r1, r2);
        break;
    case InstrId::mult:
        fmt::format_to(N64K_OUT, "result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n",
                       r1, r2);
        break;
    case InstrId::multu:
        fmt::format_to(N64K_OUT, "result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n",
                       r1, r2);
        break;
    case InstrId::dmult:
        fmt::format_to(N64K_OUT, "DMULT(S64({}), S64({}), &lo, &hi);\n", r1, r2);
        break;
    case InstrId::dmultu:
        fmt::format_to(N64K_OUT, "DMULTU(U64({}), U64({}), &lo, &hi);\n", r1, r2);
        break;
    default:
        break;
    }
}

void CGenerator::system_call(uint32_t vram) {
    fmt::format_to(N64K_OUT, "kravel_syscall_handler(rdram, ctx, 0x{:08X});\n", vram);
}

void CGenerator::break_instruction(uint32_t vram) {
    fmt::format_to(N64K_OUT, "do_break({});\n", vram);
}

void CGenerator::pause_thread() {
    *output_ << "pause_self(rdram);\n";
}

void CGenerator::trigger_mod_event(uint32_t local_event_index) {
    fmt::format_to(N64K_OUT, "kravel_trigger_event(rdram, ctx, base_event_index + {});\n", local_event_index);
}

void CGenerator::comment(const std::string& text) {
    fmt::format_to(N64K_OUT, "// {}\n", text);
}

#undef N64K_OUT

bool translate_function_to_c(const CodeContext& context, size_t function_index, std::ostream& output,
                             StaticFunctionLists static_funcs, bool tag_reference_relocs) {
    CGenerator generator(output);
    return translate_function(generator, context, function_index, output, static_funcs, tag_reference_relocs);
}

} // namespace N64Kravel
