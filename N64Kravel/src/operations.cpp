// The instruction operation tables.
#include "N64Kravel/operations.h"

namespace N64Kravel {
namespace {
using I = InstrId;
using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;
using S = StoreKind;
constexpr bool y = true, n = false;

BinaryOperation bin(B kind, O out, U c1, U c2, O in1, O in2, bool fr = n, bool nan = n) {
    return BinaryOperation{kind, out, {c1, c2}, {in1, in2}, fr, nan};
}
} // namespace

const std::unordered_map<InstrId, UnaryOperation> unary_operations = {
    {I::lui, {U::Lui, O::Rt, O::ImmU16, n, n}},
    {I::mthi, {U::None, O::Hi, O::Rs, n, n}},
    {I::mtlo, {U::None, O::Lo, O::Rs, n, n}},
    {I::mfhi, {U::None, O::Rd, O::Hi, n, n}},
    {I::mflo, {U::None, O::Rd, O::Lo, n, n}},
    {I::mtc1, {U::None, O::FsU32L, O::Rt, n, n}},
    {I::mfc1, {U::ToInt32, O::Rt, O::FsU32L, n, n}},
    {I::dmtc1, {U::None, O::FsU64, O::Rt, n, n}},
    {I::dmfc1, {U::None, O::Rt, O::FsU64, n, n}},
    {I::mov_s, {U::None, O::Fd, O::Fs, y, n}},
    {I::mov_d, {U::None, O::FdDouble, O::FsDouble, y, n}},
    {I::neg_s, {U::NegS, O::Fd, O::Fs, y, y}},
    {I::neg_d, {U::NegD, O::FdDouble, O::FsDouble, y, y}},
    {I::abs_s, {U::AbsS, O::Fd, O::Fs, y, y}},
    {I::abs_d, {U::AbsD, O::FdDouble, O::FsDouble, y, y}},
    {I::sqrt_s, {U::SqrtS, O::Fd, O::Fs, y, y}},
    {I::sqrt_d, {U::SqrtD, O::FdDouble, O::FsDouble, y, y}},
    {I::cvt_s_w, {U::CvtSW, O::Fd, O::FsU32L, y, n}},
    {I::cvt_w_s, {U::CvtWS, O::FdU32L, O::Fs, y, n}},
    {I::cvt_d_w, {U::CvtDW, O::FdDouble, O::FsU32L, y, n}},
    {I::cvt_w_d, {U::CvtWD, O::FdU32L, O::FsDouble, y, n}},
    {I::cvt_d_s, {U::CvtDS, O::FdDouble, O::Fs, y, y}},
    {I::cvt_s_d, {U::CvtSD, O::Fd, O::FsDouble, y, y}},
    {I::cvt_d_l, {U::CvtDL, O::FdDouble, O::FsU64, y, n}},
    {I::cvt_l_d, {U::CvtLD, O::FdU64, O::FsDouble, y, y}},
    {I::cvt_s_l, {U::CvtSL, O::Fd, O::FsU64, y, n}},
    {I::cvt_l_s, {U::CvtLS, O::FdU64, O::Fs, y, y}},
    {I::trunc_w_s, {U::TruncWS, O::FdU32L, O::Fs, y, n}},
    {I::trunc_w_d, {U::TruncWD, O::FdU32L, O::FsDouble, y, n}},
    {I::round_w_s, {U::RoundWS, O::FdU32L, O::Fs, y, n}},
    {I::round_w_d, {U::RoundWD, O::FdU32L, O::FsDouble, y, n}},
    {I::ceil_w_s, {U::CeilWS, O::FdU32L, O::Fs, y, n}},
    {I::ceil_w_d, {U::CeilWD, O::FdU32L, O::FsDouble, y, n}},
    {I::floor_w_s, {U::FloorWS, O::FdU32L, O::Fs, y, n}},
    {I::floor_w_d, {U::FloorWD, O::FdU32L, O::FsDouble, y, n}},
};

const std::unordered_map<InstrId, BinaryOperation> binary_operations = {
    // Integer register-register and register-immediate.
    {I::addu, bin(B::Add32, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::add, bin(B::Add32, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::negu, bin(B::Sub32, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::subu, bin(B::Sub32, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::sub, bin(B::Sub32, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::daddu, bin(B::Add64, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::dadd, bin(B::Add64, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::dsubu, bin(B::Sub64, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::dsub, bin(B::Sub64, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::and_, bin(B::And64, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::or_, bin(B::Or64, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::nor, bin(B::Nor64, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::xor_, bin(B::Xor64, O::Rd, U::None, U::None, O::Rs, O::Rt)},
    {I::addi, bin(B::Add32, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::addiu, bin(B::Add32, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::daddi, bin(B::Add64, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::daddiu, bin(B::Add64, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::andi, bin(B::And64, O::Rt, U::None, U::None, O::Rs, O::ImmU16)},
    {I::ori, bin(B::Or64, O::Rt, U::None, U::None, O::Rs, O::ImmU16)},
    {I::xori, bin(B::Xor64, O::Rt, U::None, U::None, O::Rs, O::ImmU16)},
    {I::slt, bin(B::Less, O::Rd, U::ToS64, U::ToS64, O::Rs, O::Rt)},
    {I::sltu, bin(B::Less, O::Rd, U::ToU64, U::ToU64, O::Rs, O::Rt)},
    {I::slti, bin(B::Less, O::Rt, U::ToS64, U::None, O::Rs, O::ImmS16)},
    {I::sltiu, bin(B::Less, O::Rt, U::ToU64, U::None, O::Rs, O::ImmS16)},
    // Shifts: output rd, operand 1 rt.
    {I::sllv, bin(B::Sll32, O::Rd, U::None, U::Mask5, O::Rt, O::Rs)},
    {I::dsllv, bin(B::Sll64, O::Rd, U::None, U::Mask6, O::Rt, O::Rs)},
    {I::srlv, bin(B::Srl32, O::Rd, U::ToU32, U::Mask5, O::Rt, O::Rs)},
    {I::dsrlv, bin(B::Srl64, O::Rd, U::ToU64, U::Mask6, O::Rt, O::Rs)},
    {I::srav, bin(B::Sra32, O::Rd, U::ToS64, U::Mask5, O::Rt, O::Rs)},
    {I::dsrav, bin(B::Sra64, O::Rd, U::ToS64, U::Mask6, O::Rt, O::Rs)},
    {I::sll, bin(B::Sll32, O::Rd, U::None, U::None, O::Rt, O::Sa)},
    {I::dsll, bin(B::Sll64, O::Rd, U::None, U::None, O::Rt, O::Sa)},
    {I::dsll32, bin(B::Sll64, O::Rd, U::None, U::None, O::Rt, O::Sa32)},
    {I::srl, bin(B::Srl32, O::Rd, U::ToU32, U::None, O::Rt, O::Sa)},
    {I::dsrl, bin(B::Srl64, O::Rd, U::ToU64, U::None, O::Rt, O::Sa)},
    {I::dsrl32, bin(B::Srl64, O::Rd, U::ToU64, U::None, O::Rt, O::Sa32)},
    {I::sra, bin(B::Sra32, O::Rd, U::ToS64, U::None, O::Rt, O::Sa)},
    {I::dsra, bin(B::Sra64, O::Rd, U::ToS64, U::None, O::Rt, O::Sa)},
    {I::dsra32, bin(B::Sra64, O::Rd, U::ToS64, U::None, O::Rt, O::Sa32)},
    // FPU arithmetic.
    {I::add_s, bin(B::AddS, O::Fd, U::None, U::None, O::Fs, O::Ft, y, y)},
    {I::sub_s, bin(B::SubS, O::Fd, U::None, U::None, O::Fs, O::Ft, y, y)},
    {I::mul_s, bin(B::MulS, O::Fd, U::None, U::None, O::Fs, O::Ft, y, y)},
    {I::div_s, bin(B::DivS, O::Fd, U::None, U::None, O::Fs, O::Ft, y, y)},
    {I::add_d, bin(B::AddD, O::FdDouble, U::None, U::None, O::FsDouble, O::FtDouble, y, y)},
    {I::sub_d, bin(B::SubD, O::FdDouble, U::None, U::None, O::FsDouble, O::FtDouble, y, y)},
    {I::mul_d, bin(B::MulD, O::FdDouble, U::None, U::None, O::FsDouble, O::FtDouble, y, y)},
    {I::div_d, bin(B::DivD, O::FdDouble, U::None, U::None, O::FsDouble, O::FtDouble, y, y)},
    // FPU compares: unordered and signalling conditions act as their ordered forms.
#define N64K_CMP_S(id, kind) {I::id, bin(B::kind, O::Cop1cs, U::None, U::None, O::Fs, O::Ft, y, n)}
#define N64K_CMP_D(id, kind) {I::id, bin(B::kind, O::Cop1cs, U::None, U::None, O::FsDouble, O::FtDouble, y, n)}
    N64K_CMP_S(c_f_s, False), N64K_CMP_S(c_sf_s, False), N64K_CMP_S(c_un_s, False), N64K_CMP_S(c_ngle_s, False),
    N64K_CMP_S(c_eq_s, EqualS), N64K_CMP_S(c_seq_s, EqualS), N64K_CMP_S(c_ueq_s, EqualS), N64K_CMP_S(c_ngl_s, EqualS),
    N64K_CMP_S(c_olt_s, LessS), N64K_CMP_S(c_lt_s, LessS), N64K_CMP_S(c_ult_s, LessS), N64K_CMP_S(c_nge_s, LessS),
    N64K_CMP_S(c_ole_s, LessEqS), N64K_CMP_S(c_le_s, LessEqS), N64K_CMP_S(c_ule_s, LessEqS), N64K_CMP_S(c_ngt_s, LessEqS),
    N64K_CMP_D(c_f_d, False), N64K_CMP_D(c_sf_d, False), N64K_CMP_D(c_un_d, False), N64K_CMP_D(c_ngle_d, False),
    N64K_CMP_D(c_eq_d, EqualD), N64K_CMP_D(c_seq_d, EqualD), N64K_CMP_D(c_ueq_d, EqualD), N64K_CMP_D(c_ngl_d, EqualD),
    N64K_CMP_D(c_olt_d, LessD), N64K_CMP_D(c_lt_d, LessD), N64K_CMP_D(c_ult_d, LessD), N64K_CMP_D(c_nge_d, LessD),
    N64K_CMP_D(c_ole_d, LessEqD), N64K_CMP_D(c_le_d, LessEqD), N64K_CMP_D(c_ule_d, LessEqD), N64K_CMP_D(c_ngt_d, LessEqD),
#undef N64K_CMP_S
#undef N64K_CMP_D
    // Loads: address rs + immediate.
    {I::ld, bin(B::LoadD, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lw, bin(B::LoadW, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lwu, bin(B::LoadWU, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lh, bin(B::LoadH, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lhu, bin(B::LoadHU, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lb, bin(B::LoadB, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lbu, bin(B::LoadBU, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::ldl, bin(B::LoadDL, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::ldr, bin(B::LoadDR, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lwl, bin(B::LoadWL, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lwr, bin(B::LoadWR, O::Rt, U::None, U::None, O::Rs, O::ImmS16)},
    {I::lwc1, bin(B::LoadW, O::FtU32L, U::None, U::None, O::Rs, O::ImmS16)},
    {I::ldc1, bin(B::LoadD, O::FtU64, U::None, U::None, O::Rs, O::ImmS16, y, n)},
};

const std::unordered_map<InstrId, ConditionalBranch> conditional_branches = {
#define N64K_BR(id, cmp, c1, in1, in2, link, likely) {I::id, {B::cmp, {U::c1, U::None}, {O::in1, O::in2}, link, likely}}
    N64K_BR(beq, Equal, None, Rs, Rt, n, n),
    N64K_BR(beql, Equal, None, Rs, Rt, n, y),
    N64K_BR(bne, NotEqual, None, Rs, Rt, n, n),
    N64K_BR(bnel, NotEqual, None, Rs, Rt, n, y),
    N64K_BR(bgez, GreaterEq, ToS64, Rs, Zero, n, n),
    N64K_BR(bgezl, GreaterEq, ToS64, Rs, Zero, n, y),
    N64K_BR(bgezal, GreaterEq, ToS64, Rs, Zero, y, n),
    N64K_BR(bgezall, GreaterEq, ToS64, Rs, Zero, y, y),
    N64K_BR(bgtz, Greater, ToS64, Rs, Zero, n, n),
    N64K_BR(bgtzl, Greater, ToS64, Rs, Zero, n, y),
    N64K_BR(blez, LessEq, ToS64, Rs, Zero, n, n),
    N64K_BR(blezl, LessEq, ToS64, Rs, Zero, n, y),
    N64K_BR(bltz, Less, ToS64, Rs, Zero, n, n),
    N64K_BR(bltzl, Less, ToS64, Rs, Zero, n, y),
    N64K_BR(bltzal, Less, ToS64, Rs, Zero, y, n),
    N64K_BR(bltzall, Less, ToS64, Rs, Zero, y, y),
    N64K_BR(bc1f, Equal, None, Cop1cs, Zero, n, n),
    N64K_BR(bc1fl, Equal, None, Cop1cs, Zero, n, y),
    N64K_BR(bc1t, NotEqual, None, Cop1cs, Zero, n, n),
    N64K_BR(bc1tl, NotEqual, None, Cop1cs, Zero, n, y),
#undef N64K_BR
};

const std::unordered_map<InstrId, StoreOperation> store_operations = {
    {I::sd, {S::StoreD, O::Rt}},
    {I::sdl, {S::StoreDL, O::Rt}},
    {I::sdr, {S::StoreDR, O::Rt}},
    {I::sw, {S::StoreW, O::Rt}},
    {I::swl, {S::StoreWL, O::Rt}},
    {I::swr, {S::StoreWR, O::Rt}},
    {I::sh, {S::StoreH, O::Rt}},
    {I::sb, {S::StoreB, O::Rt}},
    {I::sdc1, {S::StoreDC1, O::FtU64}},
    {I::swc1, {S::StoreWC1, O::FtU32L}},
};

} // namespace N64Kravel
