// The live generator: construction, operand locations and the operations that compute
// values and touch memory.
#include "N64Kravel/live_generator.h"

#include <cmath>

namespace N64Kravel {
namespace {

using jit::Cond;
using jit::Float;
using jit::Op2;
using jit::Reg;
using jit::Type;
using jit::Width;
using jit::imm;
using jit::mem;
using jit::reg;

constexpr int32_t fpr_base = 256;
constexpr int32_t f_odd_offset = 528;

bool is_fpu_word(OperandKind kind) {
    return kind == OperandKind::FdU32L || kind == OperandKind::FsU32L || kind == OperandKind::FtU32L;
}
bool has_location(OperandKind kind) {
    return kind != OperandKind::FdU32H && kind != OperandKind::FsU32H && kind != OperandKind::FtU32H;
}
bool is_constant(OperandKind kind) {
    switch (kind) {
    case OperandKind::ImmU16:
    case OperandKind::ImmS16:
    case OperandKind::Sa:
    case OperandKind::Sa32:
    case OperandKind::Zero:
        return true;
    default:
        return false;
    }
}
bool writes_register_zero(OperandKind kind, const InstructionContext& context) {
    switch (kind) {
    case OperandKind::Rd: return context.rd == 0;
    case OperandKind::Rs: return context.rs == 0;
    case OperandKind::Rt: return context.rt == 0;
    default: return false;
    }
}
jit::FOperand fpu(const jit::Operand& location) { return jit::fmem(location); }

// Conversion routines called by the emitted code (FR0 in, the integer in R0).
int32_t cvt_w_s(float v) { return kravel::cvt_w(v); }
int32_t cvt_w_d(double v) { return kravel::cvt_w(v); }
int64_t cvt_l_s(float v) { return kravel::cvt_l(v); }
int64_t cvt_l_d(double v) { return kravel::cvt_l(v); }
// Halfway cases away from zero, as the C text's lround family.
int32_t round_w_s(float v) { return kravel::to_w(std::round(double(v))); }
int32_t round_w_d(double v) { return kravel::to_w(std::round(v)); }
int64_t round_l_s(float v) { return kravel::to_l(std::round(double(v))); }
int64_t round_l_d(double v) { return kravel::to_l(std::round(v)); }
int32_t ceil_w_s(float v) { return kravel::ceil_w(v); }
int32_t ceil_w_d(double v) { return kravel::ceil_w(v); }
int64_t ceil_l_s(float v) { return kravel::ceil_l(v); }
int64_t ceil_l_d(double v) { return kravel::ceil_l(v); }
int32_t floor_w_s(float v) { return kravel::floor_w(v); }
int32_t floor_w_d(double v) { return kravel::floor_w(v); }
int64_t floor_l_s(float v) { return kravel::floor_l(v); }
int64_t floor_l_d(double v) { return kravel::floor_l(v); }

// The FCSR as cfc1/ctc1 see it: the rounding mode is the host thread's.
uint32_t read_rounding_mode() { return kravel::fcsr_read(); }
void write_rounding_mode(uint32_t value) { kravel::fcsr_write(value); }

const void* conversion_routine(UnaryOpKind kind) {
    using U = UnaryOpKind;
    switch (kind) {
    case U::CvtWS: return reinterpret_cast<const void*>(cvt_w_s);
    case U::CvtWD: return reinterpret_cast<const void*>(cvt_w_d);
    case U::CvtLS: return reinterpret_cast<const void*>(cvt_l_s);
    case U::CvtLD: return reinterpret_cast<const void*>(cvt_l_d);
    case U::RoundWS: return reinterpret_cast<const void*>(round_w_s);
    case U::RoundWD: return reinterpret_cast<const void*>(round_w_d);
    case U::RoundLS: return reinterpret_cast<const void*>(round_l_s);
    case U::RoundLD: return reinterpret_cast<const void*>(round_l_d);
    case U::CeilWS: return reinterpret_cast<const void*>(ceil_w_s);
    case U::CeilWD: return reinterpret_cast<const void*>(ceil_w_d);
    case U::CeilLS: return reinterpret_cast<const void*>(ceil_l_s);
    case U::CeilLD: return reinterpret_cast<const void*>(ceil_l_d);
    case U::FloorWS: return reinterpret_cast<const void*>(floor_w_s);
    case U::FloorWD: return reinterpret_cast<const void*>(floor_w_d);
    case U::FloorLS: return reinterpret_cast<const void*>(floor_l_s);
    case U::FloorLD: return reinterpret_cast<const void*>(floor_l_d);
    default: return nullptr;
    }
}

} // namespace

LiveGenerator::LiveGenerator(size_t function_count, const LiveGeneratorSetup& setup)
    : compiler_(std::make_unique<jit::Compiler>()), setup_(setup), entry_begun_(function_count, false) {
    entry_labels_.reserve(function_count);
    for (size_t i = 0; i < function_count; i++) {
        entry_labels_.push_back(compiler_->new_label());
    }
}

LiveGenerator::~LiveGenerator() = default;

jit::Operand LiveGenerator::gpr(int n) const {
    return n == 0 ? imm(0) : mem(Reg::S1, 8 * n);
}

bool LiveGenerator::location(OperandKind kind, const InstructionContext& context, Reg odd_scratch,
                             jit::Operand& out) {
    using O = OperandKind;
    auto fpr = [&](O first) {
        switch (int(kind) - int(first)) {
        case 0: return context.fd;
        case 1: return context.fs;
        default: return context.ft;
        }
    };
    switch (kind) {
    case O::Rd: out = gpr(context.rd); return true;
    case O::Rs: out = gpr(context.rs); return true;
    case O::Rt: out = gpr(context.rt); return true;
    case O::Fd:
    case O::Fs:
    case O::Ft: out = mem(Reg::S1, fpr_base + 8 * fpr(O::Fd)); return true;
    case O::FdDouble:
    case O::FsDouble:
    case O::FtDouble: out = mem(Reg::S1, fpr_base + 8 * fpr(O::FdDouble)); return true;
    case O::FdU64:
    case O::FsU64:
    case O::FtU64: out = mem(Reg::S1, fpr_base + 8 * fpr(O::FdU64)); return true;
    case O::FdU32L:
    case O::FsU32L:
    case O::FtU32L: {
        const int n = fpr(O::FdU32L);
        if (n % 2 == 0) {
            out = mem(Reg::S1, fpr_base + 8 * n);
        } else {
            compiler_->mov(Width::W64, reg(odd_scratch), mem(Reg::S1, f_odd_offset));
            out = mem(odd_scratch, (n - 1) * 8);
        }
        return true;
    }
    case O::FdU32H:
    case O::FsU32H:
    case O::FtU32H: return false;
    case O::ImmU16: out = imm(context.imm); return true;
    case O::ImmS16: out = imm(int16_t(context.imm)); return true;
    case O::Sa: out = imm(context.sa); return true;
    case O::Sa32: out = imm(context.sa + 32); return true;
    case O::Cop1cs: out = reg(Reg::S2); return true;
    case O::Hi: out = reg(Reg::S3); return true;
    case O::Lo: out = reg(Reg::S4); return true;
    case O::Zero: out = imm(0); return true;
    }
    return false;
}

LiveGenerator::RelocUse LiveGenerator::reloc_use(const InstructionContext& context) const {
    if (context.reloc_type == 0) return RelocUse::None;
    switch (context.reloc_section) {
    case absolute_section_index: return RelocUse::None;  // the immediate is the address already
    case event_section_index:
    case import_section_index: return RelocUse::Fail;    // no data address exists
    default: return RelocUse::Address;
    }
}

bool LiveGenerator::emit_reloc_address(const InstructionContext& context, Reg dst) {
    int32_t* table = context.reloc_is_reference ? setup_.reference_section_addresses : setup_.local_section_addresses;
    if (table == nullptr) return false;
    auto& c = *compiler_;
    c.mov(Width::W64, reg(dst), imm(reinterpret_cast<intptr_t>(table + context.reloc_section)));
    c.load(Type::U32, dst, mem(dst));
    if (context.reloc_offset != 0) {
        c.op2(Op2::Add, Width::W32, reg(dst), reg(dst), imm(context.reloc_offset));
    }
    c.extend(Type::S32, reg(dst), reg(dst));
    return true;
}

void LiveGenerator::emit_rdram(Reg dst) {
    compiler_->op2(Op2::Add, Width::W64, reg(dst), reg(Reg::S0), imm(INT32_MIN));
}

void LiveGenerator::emit_call_args() {
    emit_rdram(Reg::R0);
    compiler_->mov(Width::W64, reg(Reg::R1), reg(Reg::S1));
}

const char* LiveGenerator::own_name(const std::string& name) {
    auto copy = std::make_unique<char[]>(name.size() + 1);
    std::copy(name.begin(), name.end(), copy.get());
    copy[name.size()] = '\0';
    names_.push_back(std::move(copy));
    return names_.back().get();
}

void LiveGenerator::binary_operation(const BinaryOperation& operation, const InstructionContext& context) {
    using B = BinaryOpKind;
    using U = UnaryOpKind;
    if (writes_register_zero(operation.output, context)) return;
    const B kind = operation.kind;
    if (is_fpu_word(operation.operands[0]) || is_fpu_word(operation.operands[1]) ||
        (is_fpu_word(operation.output) && kind != B::LoadW) || !has_location(operation.output) ||
        !has_location(operation.operands[0]) || !has_location(operation.operands[1])) {
        return fail();
    }
    const U c0 = operation.conversions[0], c1 = operation.conversions[1];
    if (!(c0 == U::None || c0 == U::ToU32 || c0 == U::ToS64 || c0 == U::ToU64) ||
        !(c1 == U::None || c1 == U::ToS64 || c1 == U::ToU64 || c1 == U::Mask5 || c1 == U::Mask6) || kind == B::True) {
        return fail();
    }
    const RelocUse relocated = reloc_use(context);
    if (relocated == RelocUse::Fail) return fail();
    if (relocated == RelocUse::Address &&
        (context.reloc_type != uint8_t(RelocType::R_MIPS_LO16) || !is_constant(operation.operands[1]) ||
         !(kind == B::Add32 || kind == B::Add64 || (kind >= B::LoadD && kind <= B::LoadWR)))) {
        return fail();
    }

    auto& c = *compiler_;
    jit::Operand out, in1, in2;
    location(operation.output, context, Reg::R1, out);
    location(operation.operands[0], context, Reg::R1, in1);
    location(operation.operands[1], context, Reg::R1, in2);
    if (relocated == RelocUse::Address) {
        if (!emit_reloc_address(context, Reg::R0)) return fail();
        c.extend(Type::S16, reg(Reg::R0), reg(Reg::R0));
        in2 = reg(Reg::R0);
    }

    auto address_to_r0 = [&] { c.op2(Op2::Add, Width::W64, reg(Reg::R0), in1, in2); };
    jit::Operand address = mem(Reg::S0, Reg::R0);
    // Words and doublewords: a constant offset becomes the access's displacement.
    auto word_address_to_r0 = [&] {
        if (in2.kind == jit::Operand::Kind::Imm) {
            c.mov(Width::W64, reg(Reg::R0), in1);
            address = mem(Reg::S0, Reg::R0, int32_t(in2.imm));
        } else {
            address_to_r0();
        }
    };

    switch (kind) {
    case B::Add32:
    case B::Sub32:
        c.op2(kind == B::Add32 ? Op2::Add : Op2::Sub, Width::W32, reg(Reg::R0), in1, in2);
        c.extend(Type::S32, out, reg(Reg::R0));
        break;
    case B::Add64: c.op2(Op2::Add, Width::W64, out, in1, in2); break;
    case B::Sub64: c.op2(Op2::Sub, Width::W64, out, in1, in2); break;
    case B::And64: c.op2(Op2::And, Width::W64, out, in1, in2); break;
    case B::Or64: c.op2(Op2::Or, Width::W64, out, in1, in2); break;
    case B::Xor64: c.op2(Op2::Xor, Width::W64, out, in1, in2); break;
    case B::Nor64:
        c.op2(Op2::Or, Width::W64, reg(Reg::R0), in1, in2);
        c.op2(Op2::Xor, Width::W64, out, reg(Reg::R0), imm(-1));
        break;
    case B::AddS: c.fop2(jit::FOp2::Add, Float::F32, fpu(out), fpu(in1), fpu(in2)); break;
    case B::SubS: c.fop2(jit::FOp2::Sub, Float::F32, fpu(out), fpu(in1), fpu(in2)); break;
    case B::MulS: c.fop2(jit::FOp2::Mul, Float::F32, fpu(out), fpu(in1), fpu(in2)); break;
    case B::DivS: c.fop2(jit::FOp2::Div, Float::F32, fpu(out), fpu(in1), fpu(in2)); break;
    case B::AddD: c.fop2(jit::FOp2::Add, Float::F64, fpu(out), fpu(in1), fpu(in2)); break;
    case B::SubD: c.fop2(jit::FOp2::Sub, Float::F64, fpu(out), fpu(in1), fpu(in2)); break;
    case B::MulD: c.fop2(jit::FOp2::Mul, Float::F64, fpu(out), fpu(in1), fpu(in2)); break;
    case B::DivD: c.fop2(jit::FOp2::Div, Float::F64, fpu(out), fpu(in1), fpu(in2)); break;
    case B::Sll32:
    case B::Srl32:
        c.op2(kind == B::Sll32 ? Op2::Shl : Op2::Lshr, Width::W32, reg(Reg::R0), in1, in2);
        c.extend(Type::S32, out, reg(Reg::R0));
        break;
    case B::Sll64: c.op2(Op2::Shl, Width::W64, out, in1, in2); break;
    case B::Srl64: c.op2(Op2::Lshr, Width::W64, out, in1, in2); break;
    case B::Sra64: c.op2(Op2::Ashr, Width::W64, out, in1, in2); break;
    case B::Sra32:
        if (in2.kind == jit::Operand::Kind::Imm) {
            c.op2(Op2::Ashr, Width::W64, reg(Reg::R0), in1, imm(in2.imm & 31));
        } else {
            c.op2(Op2::And, Width::W64, reg(Reg::R0), in2, imm(31));
            c.op2(Op2::Ashr, Width::W64, reg(Reg::R0), in1, reg(Reg::R0));
        }
        c.extend(Type::S32, out, reg(Reg::R0));
        break;
    case B::Equal: c.cmp_set(Cond::Equal, Width::W64, out, in1, in2); break;
    case B::NotEqual: c.cmp_set(Cond::NotEqual, Width::W64, out, in1, in2); break;
    case B::Less:
    case B::LessEq:
    case B::Greater:
    case B::GreaterEq: {
        const bool is_signed = c0 == U::ToS64;
        Cond cond = Cond::Less;
        switch (kind) {
        case B::Less: cond = is_signed ? Cond::Less : Cond::LessU; break;
        case B::LessEq: cond = is_signed ? Cond::LessEqual : Cond::LessEqualU; break;
        case B::Greater: cond = is_signed ? Cond::Greater : Cond::GreaterU; break;
        default: cond = is_signed ? Cond::GreaterEqual : Cond::GreaterEqualU; break;
        }
        c.cmp_set(cond, Width::W64, out, in1, in2);
        break;
    }
    case B::EqualS: c.fcmp_set(jit::FCond::Equal, Float::F32, out, fpu(in1), fpu(in2)); break;
    case B::LessS: c.fcmp_set(jit::FCond::Less, Float::F32, out, fpu(in1), fpu(in2)); break;
    case B::LessEqS: c.fcmp_set(jit::FCond::LessEqual, Float::F32, out, fpu(in1), fpu(in2)); break;
    case B::EqualD: c.fcmp_set(jit::FCond::Equal, Float::F64, out, fpu(in1), fpu(in2)); break;
    case B::LessD: c.fcmp_set(jit::FCond::Less, Float::F64, out, fpu(in1), fpu(in2)); break;
    case B::LessEqD: c.fcmp_set(jit::FCond::LessEqual, Float::F64, out, fpu(in1), fpu(in2)); break;
    case B::LoadD:
        word_address_to_r0();
        c.load(Type::U64, Reg::R0, address);
        c.op2(Op2::Rotl, Width::W64, out, reg(Reg::R0), imm(32));
        break;
    case B::LoadW:
        word_address_to_r0();
        if (is_fpu_word(operation.output)) {
            c.load(Type::U32, Reg::R0, address);
            c.mov(Width::W32, out, reg(Reg::R0));
        } else {
            c.load(Type::S32, Reg::R0, address);
            c.mov(Width::W64, out, reg(Reg::R0));
        }
        break;
    case B::LoadWU:
        word_address_to_r0();
        c.load(Type::U32, Reg::R0, address);
        c.mov(Width::W64, out, reg(Reg::R0));
        break;
    case B::LoadH:
    case B::LoadHU:
        address_to_r0();
        c.op2(Op2::Xor, Width::W64, reg(Reg::R0), reg(Reg::R0), imm(2));
        c.load(kind == B::LoadH ? Type::S16 : Type::U16, Reg::R0, address);
        c.mov(Width::W64, out, reg(Reg::R0));
        break;
    case B::LoadB:
    case B::LoadBU:
        address_to_r0();
        c.op2(Op2::Xor, Width::W64, reg(Reg::R0), reg(Reg::R0), imm(3));
        c.load(kind == B::LoadB ? Type::S8 : Type::U8, Reg::R0, address);
        c.mov(Width::W64, out, reg(Reg::R0));
        break;
    case B::LoadDL:
    case B::LoadDR:
    case B::LoadWL:
    case B::LoadWR:
        emit_unaligned_load(kind, out, in1, in2);
        break;
    case B::False: c.mov(Width::W64, out, imm(0)); break;
    case B::True: break;
    }
}

void LiveGenerator::emit_unaligned_load(BinaryOpKind kind, const jit::Operand& out, const jit::Operand& in1,
                                        const jit::Operand& in2) {
    using B = BinaryOpKind;
    auto& c = *compiler_;
    const bool word = kind == B::LoadWL || kind == B::LoadWR;
    const bool left = kind == B::LoadWL || kind == B::LoadDL;
    const int64_t m = word ? 3 : 7;
    c.op2(Op2::Add, Width::W64, reg(Reg::R0), in1, in2);
    c.op2(Op2::And, Width::W64, reg(Reg::R1), reg(Reg::R0), imm(m));
    c.op2(Op2::And, Width::W64, reg(Reg::R0), reg(Reg::R0), imm(~m));
    if (word) {
        c.load(Type::S32, Reg::R0, mem(Reg::S0, Reg::R0));
    } else {
        c.load(Type::U64, Reg::R0, mem(Reg::S0, Reg::R0));
        c.op2(Op2::Rotl, Width::W64, reg(Reg::R0), reg(Reg::R0), imm(32));
    }
    if (!left) c.op2(Op2::Sub, Width::W64, reg(Reg::R1), imm(m), reg(Reg::R1));
    c.op2(Op2::Shl, Width::W64, reg(Reg::R1), reg(Reg::R1), imm(3));
    const Op2 shift = left ? Op2::Shl : Op2::Lshr;
    if (word) {
        c.op2(shift, Width::W32, reg(Reg::R2), imm(0xFFFFFFFF), reg(Reg::R1));
        c.extend(Type::S32, reg(Reg::R2), reg(Reg::R2));
    } else {
        c.op2(shift, Width::W64, reg(Reg::R2), imm(-1), reg(Reg::R1));
    }
    c.op2(shift, Width::W64, reg(Reg::R0), reg(Reg::R0), reg(Reg::R1));
    if (kind == B::LoadWL) c.extend(Type::S32, reg(Reg::R0), reg(Reg::R0));
    c.op2(Op2::And, Width::W64, reg(Reg::R0), reg(Reg::R0), reg(Reg::R2));
    c.op2(Op2::Xor, Width::W64, reg(Reg::R2), reg(Reg::R2), imm(-1));
    c.op2(Op2::And, Width::W64, reg(Reg::R2), out, reg(Reg::R2));
    c.op2(Op2::Or, Width::W64, out, reg(Reg::R2), reg(Reg::R0));
}

void LiveGenerator::unary_operation(const UnaryOperation& operation, const InstructionContext& context) {
    using U = UnaryOpKind;
    if (writes_register_zero(operation.output, context)) return;
    if ((is_fpu_word(operation.output) && is_fpu_word(operation.input)) || !has_location(operation.output) ||
        !has_location(operation.input)) {
        return fail();
    }
    const U kind = operation.kind;
    auto& c = *compiler_;
    const RelocUse relocated = reloc_use(context);
    if (relocated == RelocUse::Fail) return fail();
    if (relocated == RelocUse::Address) {
        if (kind != U::Lui || operation.input != OperandKind::ImmU16 ||
            context.reloc_type != uint8_t(RelocType::R_MIPS_HI16)) {
            return fail();
        }
        jit::Operand out;
        location(operation.output, context, Reg::R2, out);
        if (!emit_reloc_address(context, Reg::R0)) return fail();
        c.extend(Type::S16, reg(Reg::R1), reg(Reg::R0));
        c.op2(Op2::Sub, Width::W64, out, reg(Reg::R0), reg(Reg::R1));
        return;
    }
    if (kind == U::ToU32 || kind == U::ToS64 || kind == U::ToU64 || kind == U::Mask5 || kind == U::Mask6 ||
        (kind == U::Lui && !is_constant(operation.input))) {
        return fail();
    }

    jit::Operand in;
    location(operation.input, context, Reg::R2, in);
    if (const void* routine = conversion_routine(kind)) {
        const bool single_in = kind == U::CvtWS || kind == U::CvtLS || kind == U::RoundWS || kind == U::RoundLS ||
                               kind == U::CeilWS || kind == U::CeilLS || kind == U::FloorWS || kind == U::FloorLS;
        const bool word_out = kind == U::CvtWS || kind == U::CvtWD || kind == U::RoundWS || kind == U::RoundWD ||
                              kind == U::CeilWS || kind == U::CeilWD || kind == U::FloorWS || kind == U::FloorWD;
        c.fmov(single_in ? Float::F32 : Float::F64, jit::fr0(), fpu(in));
        c.call(routine, true);
        // The call leaves no scratch register: the output's location is taken afterwards.
        jit::Operand out;
        location(operation.output, context, Reg::R2, out);
        c.mov(word_out ? Width::W32 : Width::W64, out, reg(Reg::R0));
        return;
    }
    jit::Operand out;
    location(operation.output, context, Reg::R2, out);

    switch (kind) {
    case U::None: {
        // A single (mov.s) moves only its word: in the 32-bit register mode the other half of
        // the slot is the next odd register.
        const bool single = operation.output == OperandKind::Fd || operation.output == OperandKind::Fs ||
                            operation.output == OperandKind::Ft;
        c.mov(is_fpu_word(operation.output) || single ? Width::W32 : Width::W64, out, in);
        break;
    }
    case U::ToS32:
    case U::ToInt32:
        c.extend(Type::S32, out, in);
        break;
    case U::Lui:
        c.mov(Width::W64, out, imm(int32_t(uint32_t(in.imm) << 16)));
        break;
    case U::NegS: c.fop1(jit::FOp1::Neg, Float::F32, fpu(out), fpu(in)); break;
    case U::NegD: c.fop1(jit::FOp1::Neg, Float::F64, fpu(out), fpu(in)); break;
    case U::AbsS: c.fop1(jit::FOp1::Abs, Float::F32, fpu(out), fpu(in)); break;
    case U::AbsD: c.fop1(jit::FOp1::Abs, Float::F64, fpu(out), fpu(in)); break;
    case U::SqrtS: c.fop1(jit::FOp1::Sqrt, Float::F32, fpu(out), fpu(in)); break;
    case U::SqrtD: c.fop1(jit::FOp1::Sqrt, Float::F64, fpu(out), fpu(in)); break;
    case U::CvtSW: c.from_int(Float::F32, fpu(out), Width::W32, in); break;
    case U::CvtDW: c.from_int(Float::F64, fpu(out), Width::W32, in); break;
    case U::CvtSL: c.from_int(Float::F32, fpu(out), Width::W64, in); break;
    case U::CvtDL: c.from_int(Float::F64, fpu(out), Width::W64, in); break;
    case U::CvtDS: c.fconvert(Float::F64, fpu(out), fpu(in)); break;
    case U::CvtSD: c.fconvert(Float::F32, fpu(out), fpu(in)); break;
    case U::TruncWS: c.truncate(Width::W32, out, Float::F32, fpu(in)); break;
    case U::TruncWD: c.truncate(Width::W32, out, Float::F64, fpu(in)); break;
    case U::TruncLS: c.truncate(Width::W64, out, Float::F32, fpu(in)); break;
    case U::TruncLD: c.truncate(Width::W64, out, Float::F64, fpu(in)); break;
    default:
        fail();
        break;
    }
}

void LiveGenerator::store_operation(const StoreOperation& operation, const InstructionContext& context) {
    using S = StoreKind;
    if (!has_location(operation.value)) return fail();
    auto& c = *compiler_;
    const RelocUse relocated = reloc_use(context);
    if (relocated == RelocUse::Fail) return fail();
    if (relocated == RelocUse::Address) {
        if (context.reloc_type != uint8_t(RelocType::R_MIPS_LO16) || !emit_reloc_address(context, Reg::R0)) {
            return fail();
        }
        c.extend(Type::S16, reg(Reg::R0), reg(Reg::R0));
        c.op2(Op2::Add, Width::W64, reg(Reg::R0), reg(Reg::R0), gpr(context.rs));
    }
    jit::Operand address = mem(Reg::S0, Reg::R0);
    if (relocated != RelocUse::Address) {
        const bool whole = operation.kind == S::StoreD || operation.kind == S::StoreDC1 ||
                           operation.kind == S::StoreW || operation.kind == S::StoreWC1;
        if (whole) {
            // The offset becomes the access's displacement.
            c.mov(Width::W64, reg(Reg::R0), gpr(context.rs));
            address = mem(Reg::S0, Reg::R0, int16_t(context.imm));
        } else {
            c.op2(Op2::Add, Width::W64, reg(Reg::R0), gpr(context.rs), imm(int16_t(context.imm)));
        }
    }
    jit::Operand value;
    location(operation.value, context, Reg::R1, value);
    switch (operation.kind) {
    case S::StoreD:
    case S::StoreDC1:
        c.op2(Op2::Rotl, Width::W64, reg(Reg::R2), value, imm(32));
        c.store(Type::U64, address, reg(Reg::R2));
        break;
    case S::StoreW:
    case S::StoreWC1:
        c.store(Type::U32, address, value);
        break;
    case S::StoreH:
        c.op2(Op2::Xor, Width::W64, reg(Reg::R0), reg(Reg::R0), imm(2));
        c.store(Type::U16, address, value);
        break;
    case S::StoreB:
        c.op2(Op2::Xor, Width::W64, reg(Reg::R0), reg(Reg::R0), imm(3));
        c.store(Type::U8, address, value);
        break;
    case S::StoreWL:
    case S::StoreWR:
    case S::StoreDL:
    case S::StoreDR:
        emit_unaligned_store(operation.kind, value);
        break;
    }
}

void LiveGenerator::emit_unaligned_store(StoreKind kind, const jit::Operand& value) {
    using S = StoreKind;
    auto& c = *compiler_;
    const bool word = kind == S::StoreWL || kind == S::StoreWR;
    const bool left = kind == S::StoreWL || kind == S::StoreDL;
    const int64_t m = word ? 3 : 7;
    const jit::Operand address = mem(Reg::S0, Reg::R0);
    c.op2(Op2::And, Width::W64, reg(Reg::R1), reg(Reg::R0), imm(m));
    c.op2(Op2::And, Width::W64, reg(Reg::R0), reg(Reg::R0), imm(~m));
    if (word) {
        c.load(Type::S32, Reg::R2, address);
    } else {
        c.load(Type::U64, Reg::R2, address);
        c.op2(Op2::Rotl, Width::W64, reg(Reg::R2), reg(Reg::R2), imm(32));
    }
    if (!left) c.op2(Op2::Sub, Width::W64, reg(Reg::R1), imm(m), reg(Reg::R1));
    c.op2(Op2::Shl, Width::W64, reg(Reg::R1), reg(Reg::R1), imm(3));
    c.op2(left ? Op2::Lshr : Op2::Shl, Width::W64, reg(Reg::R3), value, reg(Reg::R1));
    if (word) {
        c.op2(left ? Op2::Lshr : Op2::Shl, Width::W32, reg(Reg::R1), imm(0xFFFFFFFF), reg(Reg::R1));
    } else {
        c.op2(left ? Op2::Lshr : Op2::Shl, Width::W64, reg(Reg::R1), imm(-1), reg(Reg::R1));
    }
    c.op2(Op2::And, Width::W64, reg(Reg::R3), reg(Reg::R3), reg(Reg::R1));
    c.op2(Op2::Xor, Width::W64, reg(Reg::R1), reg(Reg::R1), imm(-1));
    c.op2(Op2::And, Width::W64, reg(Reg::R2), reg(Reg::R2), reg(Reg::R1));
    if (word) {
        c.op2(Op2::Or, Width::W32, reg(Reg::R3), reg(Reg::R3), reg(Reg::R2));
        c.store(Type::U32, address, reg(Reg::R3));
    } else {
        c.op2(Op2::Or, Width::W64, reg(Reg::R3), reg(Reg::R3), reg(Reg::R2));
        c.op2(Op2::Rotl, Width::W64, reg(Reg::R3), reg(Reg::R3), imm(32));
        c.store(Type::U64, address, reg(Reg::R3));
    }
}

void LiveGenerator::multiply_divide(InstrId id, int rs, int rt) {
    auto& c = *compiler_;
    const jit::Operand a = gpr(rs), b = gpr(rt);
    const jit::Operand hi = reg(Reg::S3), lo = reg(Reg::S4);
    switch (id) {
    case InstrId::mult:
    case InstrId::multu: {
        const Type t = id == InstrId::mult ? Type::S32 : Type::U32;
        c.extend(t, reg(Reg::R0), a);
        c.extend(t, reg(Reg::R1), b);
        c.op2(Op2::Mul, Width::W64, reg(Reg::R0), reg(Reg::R0), reg(Reg::R1));
        c.op2(Op2::Ashr, Width::W64, hi, reg(Reg::R0), imm(32));
        c.extend(Type::S32, lo, reg(Reg::R0));
        break;
    }
    case InstrId::dmult:
    case InstrId::dmultu:
        c.mov(Width::W64, reg(Reg::R0), a);
        c.mov(Width::W64, reg(Reg::R1), b);
        c.lmul(id == InstrId::dmult);
        c.mov(Width::W64, lo, reg(Reg::R0));
        c.mov(Width::W64, hi, reg(Reg::R1));
        break;
    case InstrId::div:
    case InstrId::divu:
    case InstrId::ddiv:
    case InstrId::ddivu:
        emit_division(id, a, b);
        break;
    default:
        fail();
        break;
    }
}

void LiveGenerator::emit_division(InstrId id, const jit::Operand& dividend, const jit::Operand& divisor) {
    auto& c = *compiler_;
    const bool is_signed = id == InstrId::div || id == InstrId::ddiv;
    const bool is_32 = id == InstrId::div || id == InstrId::divu;
    const jit::Operand hi = reg(Reg::S3), lo = reg(Reg::S4);
    if (is_32) {
        const Type t = is_signed ? Type::S32 : Type::U32;
        c.extend(t, reg(Reg::R0), dividend);
        c.extend(t, reg(Reg::R1), divisor);
    } else {
        c.mov(Width::W64, reg(Reg::R0), dividend);
        c.mov(Width::W64, reg(Reg::R1), divisor);
    }
    if (id == InstrId::ddiv) {
        // INT64_MIN / -1 would trap: divide by 1 instead, which gives the same quotient.
        c.op2(Op2::Xor, Width::W64, reg(Reg::R2), reg(Reg::R0), imm(INT64_MIN));
        c.op2(Op2::Xor, Width::W64, reg(Reg::R3), reg(Reg::R1), imm(-1));
        c.op2(Op2::Or, Width::W64, reg(Reg::R2), reg(Reg::R2), reg(Reg::R3));
        c.cmp_select(Cond::Equal, Width::W64, reg(Reg::R2), imm(0), Reg::R1, imm(1));
    }
    const jit::Label divide = c.new_label();
    const jit::Label done = c.new_label();
    c.cmp_jump(Cond::NotEqual, Width::W64, reg(Reg::R1), imm(0), divide);
    // Division by zero: the remainder is the dividend, the quotient -1 (1 for a negative
    // signed dividend).
    if (is_32) {
        c.extend(Type::S32, hi, reg(Reg::R0));
    } else {
        c.mov(Width::W64, hi, reg(Reg::R0));
    }
    if (is_signed) {
        c.op2(Op2::Xor, Width::W64, reg(Reg::R2), reg(Reg::R0), imm(-1));
        c.op2(Op2::Ashr, Width::W64, reg(Reg::R2), reg(Reg::R2), imm(63));
        c.op2(Op2::Or, Width::W64, lo, reg(Reg::R2), imm(1));
    } else {
        c.mov(Width::W64, lo, imm(-1));
    }
    c.jump(done);
    c.place(divide);
    if (id == InstrId::divu) {
        c.divmod(false, Width::W32);
    } else {
        c.divmod(is_signed, Width::W64);
    }
    if (is_32) {
        c.extend(Type::S32, lo, reg(Reg::R0));
        c.extend(Type::S32, hi, reg(Reg::R1));
    } else {
        c.mov(Width::W64, lo, reg(Reg::R0));
        c.mov(Width::W64, hi, reg(Reg::R1));
    }
    c.place(done);
}

void LiveGenerator::read_cop0_status(int n) {
    if (n == 0) return;
    if (setup_.cop0_status_read == nullptr) return fail();
    auto& c = *compiler_;
    c.mov(Width::W64, reg(Reg::R0), reg(Reg::S1));
    c.call(reinterpret_cast<const void*>(setup_.cop0_status_read), true);
    c.mov(Width::W64, gpr(n), reg(Reg::R0));
}

void LiveGenerator::write_cop0_status(int n) {
    if (setup_.cop0_status_write == nullptr) return fail();
    auto& c = *compiler_;
    c.mov(Width::W64, reg(Reg::R0), reg(Reg::S1));
    c.mov(Width::W32, reg(Reg::R1), gpr(n));
    c.call(reinterpret_cast<const void*>(setup_.cop0_status_write));
}

void LiveGenerator::read_fpu_control(int n) {
    if (n == 0) return;
    auto& c = *compiler_;
    c.call(reinterpret_cast<const void*>(read_rounding_mode), true);
    c.extend(Type::S32, gpr(n), reg(Reg::R0));
}

void LiveGenerator::write_fpu_control(int n) {
    auto& c = *compiler_;
    c.mov(Width::W32, reg(Reg::R0), gpr(n));
    c.call(reinterpret_cast<const void*>(write_rounding_mode));
}

void LiveGenerator::check_float_mode(int) {}
void LiveGenerator::check_nan_value(int, bool) {}
void LiveGenerator::comment(const std::string&) {}

} // namespace N64Kravel
