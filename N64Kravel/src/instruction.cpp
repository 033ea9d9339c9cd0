// VR4300 instruction decoder.
#include "N64Kravel/instruction.h"

#include <array>

#include <fmt/format.h>

namespace N64Kravel {
namespace {

// Operand layouts, named after objdump's operand order.
enum class Format : uint8_t {
    // Shared by all rows whose mask covers the whole word (nop, sync, the tlb group, eret). With
    // no field left to print, text() returns the bare name without a tab.
    none,        // eret
    rd_rs_rt,    // addu rd,rs,rt
    rd_rt,       // negu rd,rt
    rd_rt_sa,    // sll rd,rt,0x4
    rd_rt_rs,    // sllv rd,rt,rs
    rs,          // jr rs / mthi rs
    rd,          // mfhi rd
    jalr,        // jalr rs / jalr rd,rs
    rs_rt,       // mult rs,rt
    // The leading "zero" is literal text, not a decoded field: the rows using this layout include
    // RD in their mask and require it to be 0.
    zero_rs_rt,  // div zero,rs,rt
    rs_rt_code,  // teq rs,rt[,0x7]
    syscall,     // syscall[ 0x5]
    break_code,  // break[ 0x1[,0x2]]
    rs_target,   // bgez rs,target
    rs_rt_target,// beq rs,rt,target
    // Serves both the 26-bit jumps and the 16-bit relative branches; branch_target() tells them
    // apart by id, so text() needs no second layout.
    target,      // j target / b target / bc1t target
    rs_simm,     // teqi rs,-1
    // The immediate prints as a signed decimal for each user of this layout, sltiu included,
    // because the CPU sign-extends it there even though the comparison is unsigned.
    rt_rs_simm,  // addiu rt,rs,-24
    rt_rs_uimm,  // ori rt,rs,0xffe8
    rt_uimm,     // lui rt,0x8010
    rt_mem,      // lw rt,-8(sp)
    ft_mem,      // lwc1 $f1,8(a0)
    // Bits 16-20 hold the cache operation here, so they print as a number and not as a register
    // name.
    cache_mem,   // cache 0x1f,0(a0)
    rt_c0,       // mfc0 rt,$12
    rt_fs,       // mfc1 rt,$f1
    rt_fcr,      // cfc1 rt,c1_fcsr
    fd_fs_ft,    // add.s $f0,$f2,$f4
    fd_fs,       // sqrt.s $f0,$f2
    fs_ft,       // c.eq.s $f0,$f2
};

// Bits tested with &, so a row could carry several, though each row below has at most one. The two
// write flags speak of general registers only.
enum Flags : uint8_t {
    writes_rd_flag = 1,
    // Set on sc and scd too, since they write their success result back to rt. Not set on lwc1 or
    // ldc1, where bits 16-20 name an FPU register.
    writes_rt_flag = 2,
    // Marks the branches with a 16-bit offset relative to the delay slot. j and jal lack it, so
    // is_branch() is false for them and branch_target() checks their ids separately.
    branch_flag = 4,
};

// One row of the decode table. A word belongs to the row when (word & mask) == match; the bits
// outside the mask are the operands that text() prints.
struct Encoding {
    InstrId id;
    const char* name;
    uint32_t mask;   // the bits that identify the instruction, must-be-zero fields included
    // Must have no bit outside mask, or the row could not match anything. Its top six bits also
    // pick the bucket in Tables, so the mask has to include OP.
    uint32_t match;
    Format format;
    uint8_t flags;
};

// Masks for the instruction fields by position. FPU instructions reuse the positions: RS holds the
// format, RT is ft, RD is fs and SA is fd. LOW11 is SA and FN together, the bits that must be zero
// in coprocessor moves.
constexpr uint32_t OP = 0xFC000000u, RS = 0x03E00000u, RT = 0x001F0000u, RD = 0x0000F800u,
                   SA = 0x000007C0u, FN = 0x0000003Fu, LOW11 = 0x000007FFu;

// Places a primary opcode in the top six bits: op(35) is 0x8C000000, the match for lw. The
// argument must be below 64.
constexpr uint32_t op(uint32_t o) { return o << 26; }
// These instructions have primary opcode 0, so the function number in the low six bits is the
// whole match value.
constexpr uint32_t special(uint32_t f) { return f; }
// Primary opcode 1 uses the RT field as a selector, not as a register: regimm(17) is 0x04110000,
// bgezal.
constexpr uint32_t regimm(uint32_t rt) { return op(1) | (rt << 16); }
// The coprocessor number is added to opcode 16, and the RS field selects the operation group.
// cop(0, 16) | 24 gives 0x42000018, which is eret.
constexpr uint32_t cop(uint32_t n, uint32_t rs) { return op(16 + n) | (rs << 21); }
// Arithmetic on coprocessor 1: fpu(FMT_D, 4) is 0x46200004, sqrt.d with all of its register fields
// zero.
constexpr uint32_t fpu(uint32_t fmt, uint32_t f) { return cop(1, fmt) | f; }

constexpr uint8_t WD = writes_rd_flag, WT = writes_rt_flag, BR = branch_flag;
// Values of the format field, which names the format of the source. So cvt.s.w uses FMT_W, and its
// function number 32 is what selects single precision as the result.
constexpr uint32_t FMT_S = 16, FMT_D = 17, FMT_W = 20, FMT_L = 21;

using I = InstrId;
using F = Format;

// First match wins: the aliases stand before the instructions they narrow.
constexpr Encoding encodings[] = {
    {I::nop, "nop", 0xFFFFFFFFu, 0, F::none, 0},
    {I::sll, "sll", OP | RS | FN, special(0), F::rd_rt_sa, WD},
    {I::srl, "srl", OP | RS | FN, special(2), F::rd_rt_sa, WD},
    {I::sra, "sra", OP | RS | FN, special(3), F::rd_rt_sa, WD},
    {I::sllv, "sllv", OP | SA | FN, special(4), F::rd_rt_rs, WD},
    {I::srlv, "srlv", OP | SA | FN, special(6), F::rd_rt_rs, WD},
    {I::srav, "srav", OP | SA | FN, special(7), F::rd_rt_rs, WD},
    {I::jr, "jr", OP | RT | RD | SA | FN, special(8), F::rs, 0},
    {I::jalr, "jalr", OP | RT | SA | FN, special(9), F::jalr, WD},
    {I::syscall, "syscall", OP | FN, special(12), F::syscall, 0},
    {I::break_, "break", OP | FN, special(13), F::break_code, 0},
    {I::sync, "sync", 0xFFFFFFFFu, special(15), F::none, 0},
    {I::mfhi, "mfhi", OP | RS | RT | SA | FN, special(16), F::rd, WD},
    {I::mthi, "mthi", OP | RT | RD | SA | FN, special(17), F::rs, 0},
    {I::mflo, "mflo", OP | RS | RT | SA | FN, special(18), F::rd, WD},
    {I::mtlo, "mtlo", OP | RT | RD | SA | FN, special(19), F::rs, 0},
    {I::dsllv, "dsllv", OP | SA | FN, special(20), F::rd_rt_rs, WD},
    {I::dsrlv, "dsrlv", OP | SA | FN, special(22), F::rd_rt_rs, WD},
    {I::dsrav, "dsrav", OP | SA | FN, special(23), F::rd_rt_rs, WD},
    {I::mult, "mult", OP | RD | SA | FN, special(24), F::rs_rt, 0},
    {I::multu, "multu", OP | RD | SA | FN, special(25), F::rs_rt, 0},
    {I::div, "div", OP | RD | SA | FN, special(26), F::zero_rs_rt, 0},
    {I::divu, "divu", OP | RD | SA | FN, special(27), F::zero_rs_rt, 0},
    {I::dmult, "dmult", OP | RD | SA | FN, special(28), F::rs_rt, 0},
    {I::dmultu, "dmultu", OP | RD | SA | FN, special(29), F::rs_rt, 0},
    {I::ddiv, "ddiv", OP | RD | SA | FN, special(30), F::zero_rs_rt, 0},
    {I::ddivu, "ddivu", OP | RD | SA | FN, special(31), F::zero_rs_rt, 0},
    {I::add, "add", OP | SA | FN, special(32), F::rd_rs_rt, WD},
    {I::addu, "addu", OP | SA | FN, special(33), F::rd_rs_rt, WD},
    {I::sub, "sub", OP | SA | FN, special(34), F::rd_rs_rt, WD},
    {I::negu, "negu", OP | RS | SA | FN, special(35), F::rd_rt, WD},
    {I::subu, "subu", OP | SA | FN, special(35), F::rd_rs_rt, WD},
    {I::and_, "and", OP | SA | FN, special(36), F::rd_rs_rt, WD},
    {I::or_, "or", OP | SA | FN, special(37), F::rd_rs_rt, WD},
    {I::xor_, "xor", OP | SA | FN, special(38), F::rd_rs_rt, WD},
    {I::nor, "nor", OP | SA | FN, special(39), F::rd_rs_rt, WD},
    {I::slt, "slt", OP | SA | FN, special(42), F::rd_rs_rt, WD},
    {I::sltu, "sltu", OP | SA | FN, special(43), F::rd_rs_rt, WD},
    {I::dadd, "dadd", OP | SA | FN, special(44), F::rd_rs_rt, WD},
    {I::daddu, "daddu", OP | SA | FN, special(45), F::rd_rs_rt, WD},
    {I::dsub, "dsub", OP | SA | FN, special(46), F::rd_rs_rt, WD},
    {I::dsubu, "dsubu", OP | SA | FN, special(47), F::rd_rs_rt, WD},
    {I::tge, "tge", OP | FN, special(48), F::rs_rt_code, 0},
    {I::tgeu, "tgeu", OP | FN, special(49), F::rs_rt_code, 0},
    {I::tlt, "tlt", OP | FN, special(50), F::rs_rt_code, 0},
    {I::tltu, "tltu", OP | FN, special(51), F::rs_rt_code, 0},
    {I::teq, "teq", OP | FN, special(52), F::rs_rt_code, 0},
    {I::tne, "tne", OP | FN, special(54), F::rs_rt_code, 0},
    {I::dsll, "dsll", OP | RS | FN, special(56), F::rd_rt_sa, WD},
    {I::dsrl, "dsrl", OP | RS | FN, special(58), F::rd_rt_sa, WD},
    {I::dsra, "dsra", OP | RS | FN, special(59), F::rd_rt_sa, WD},
    {I::dsll32, "dsll32", OP | RS | FN, special(60), F::rd_rt_sa, WD},
    {I::dsrl32, "dsrl32", OP | RS | FN, special(62), F::rd_rt_sa, WD},
    {I::dsra32, "dsra32", OP | RS | FN, special(63), F::rd_rt_sa, WD},

    {I::bltz, "bltz", OP | RT, regimm(0), F::rs_target, BR},
    {I::bgez, "bgez", OP | RT, regimm(1), F::rs_target, BR},
    {I::bltzl, "bltzl", OP | RT, regimm(2), F::rs_target, BR},
    {I::bgezl, "bgezl", OP | RT, regimm(3), F::rs_target, BR},
    {I::tgei, "tgei", OP | RT, regimm(8), F::rs_simm, 0},
    {I::tgeiu, "tgeiu", OP | RT, regimm(9), F::rs_simm, 0},
    {I::tlti, "tlti", OP | RT, regimm(10), F::rs_simm, 0},
    {I::tltiu, "tltiu", OP | RT, regimm(11), F::rs_simm, 0},
    {I::teqi, "teqi", OP | RT, regimm(12), F::rs_simm, 0},
    {I::tnei, "tnei", OP | RT, regimm(14), F::rs_simm, 0},
    {I::bltzal, "bltzal", OP | RT, regimm(16), F::rs_target, BR},
    {I::bgezal, "bgezal", OP | RT, regimm(17), F::rs_target, BR},
    {I::bltzall, "bltzall", OP | RT, regimm(18), F::rs_target, BR},
    {I::bgezall, "bgezall", OP | RT, regimm(19), F::rs_target, BR},

    {I::j, "j", OP, op(2), F::target, 0},
    {I::jal, "jal", OP, op(3), F::target, 0},
    {I::b, "b", OP | RS | RT, op(4), F::target, BR},
    {I::beq, "beq", OP, op(4), F::rs_rt_target, BR},
    {I::bne, "bne", OP, op(5), F::rs_rt_target, BR},
    {I::blez, "blez", OP | RT, op(6), F::rs_target, BR},
    {I::bgtz, "bgtz", OP | RT, op(7), F::rs_target, BR},
    {I::addi, "addi", OP, op(8), F::rt_rs_simm, WT},
    {I::addiu, "addiu", OP, op(9), F::rt_rs_simm, WT},
    {I::slti, "slti", OP, op(10), F::rt_rs_simm, WT},
    {I::sltiu, "sltiu", OP, op(11), F::rt_rs_simm, WT},
    {I::andi, "andi", OP, op(12), F::rt_rs_uimm, WT},
    {I::ori, "ori", OP, op(13), F::rt_rs_uimm, WT},
    {I::xori, "xori", OP, op(14), F::rt_rs_uimm, WT},
    {I::lui, "lui", OP | RS, op(15), F::rt_uimm, WT},
    {I::beql, "beql", OP, op(20), F::rs_rt_target, BR},
    {I::bnel, "bnel", OP, op(21), F::rs_rt_target, BR},
    {I::blezl, "blezl", OP | RT, op(22), F::rs_target, BR},
    {I::bgtzl, "bgtzl", OP | RT, op(23), F::rs_target, BR},
    {I::daddi, "daddi", OP, op(24), F::rt_rs_simm, WT},
    {I::daddiu, "daddiu", OP, op(25), F::rt_rs_simm, WT},
    {I::ldl, "ldl", OP, op(26), F::rt_mem, WT},
    {I::ldr, "ldr", OP, op(27), F::rt_mem, WT},
    {I::lb, "lb", OP, op(32), F::rt_mem, WT},
    {I::lh, "lh", OP, op(33), F::rt_mem, WT},
    {I::lwl, "lwl", OP, op(34), F::rt_mem, WT},
    {I::lw, "lw", OP, op(35), F::rt_mem, WT},
    {I::lbu, "lbu", OP, op(36), F::rt_mem, WT},
    {I::lhu, "lhu", OP, op(37), F::rt_mem, WT},
    {I::lwr, "lwr", OP, op(38), F::rt_mem, WT},
    {I::lwu, "lwu", OP, op(39), F::rt_mem, WT},
    {I::sb, "sb", OP, op(40), F::rt_mem, 0},
    {I::sh, "sh", OP, op(41), F::rt_mem, 0},
    {I::swl, "swl", OP, op(42), F::rt_mem, 0},
    {I::sw, "sw", OP, op(43), F::rt_mem, 0},
    {I::sdl, "sdl", OP, op(44), F::rt_mem, 0},
    {I::sdr, "sdr", OP, op(45), F::rt_mem, 0},
    {I::swr, "swr", OP, op(46), F::rt_mem, 0},
    {I::cache, "cache", OP, op(47), F::cache_mem, 0},
    {I::ll, "ll", OP, op(48), F::rt_mem, WT},
    {I::lwc1, "lwc1", OP, op(49), F::ft_mem, 0},
    {I::lld, "lld", OP, op(52), F::rt_mem, WT},
    {I::ldc1, "ldc1", OP, op(53), F::ft_mem, 0},
    {I::ld, "ld", OP, op(55), F::rt_mem, WT},
    {I::sc, "sc", OP, op(56), F::rt_mem, WT},
    {I::swc1, "swc1", OP, op(57), F::ft_mem, 0},
    {I::scd, "scd", OP, op(60), F::rt_mem, WT},
    {I::sdc1, "sdc1", OP, op(61), F::ft_mem, 0},
    {I::sd, "sd", OP, op(63), F::rt_mem, 0},

    {I::mfc0, "mfc0", OP | RS | LOW11, cop(0, 0), F::rt_c0, WT},
    {I::dmfc0, "dmfc0", OP | RS | LOW11, cop(0, 1), F::rt_c0, WT},
    {I::mtc0, "mtc0", OP | RS | LOW11, cop(0, 4), F::rt_c0, 0},
    {I::dmtc0, "dmtc0", OP | RS | LOW11, cop(0, 5), F::rt_c0, 0},
    {I::tlbr, "tlbr", 0xFFFFFFFFu, cop(0, 16) | 1, F::none, 0},
    {I::tlbwi, "tlbwi", 0xFFFFFFFFu, cop(0, 16) | 2, F::none, 0},
    {I::tlbwr, "tlbwr", 0xFFFFFFFFu, cop(0, 16) | 6, F::none, 0},
    {I::tlbp, "tlbp", 0xFFFFFFFFu, cop(0, 16) | 8, F::none, 0},
    {I::eret, "eret", 0xFFFFFFFFu, cop(0, 16) | 24, F::none, 0},

    {I::mfc1, "mfc1", OP | RS | LOW11, cop(1, 0), F::rt_fs, WT},
    {I::dmfc1, "dmfc1", OP | RS | LOW11, cop(1, 1), F::rt_fs, WT},
    {I::cfc1, "cfc1", OP | RS | LOW11, cop(1, 2), F::rt_fcr, WT},
    {I::mtc1, "mtc1", OP | RS | LOW11, cop(1, 4), F::rt_fs, 0},
    {I::dmtc1, "dmtc1", OP | RS | LOW11, cop(1, 5), F::rt_fs, 0},
    {I::ctc1, "ctc1", OP | RS | LOW11, cop(1, 6), F::rt_fcr, 0},
    {I::bc1f, "bc1f", OP | RS | RT, cop(1, 8) | (0u << 16), F::target, BR},
    {I::bc1t, "bc1t", OP | RS | RT, cop(1, 8) | (1u << 16), F::target, BR},
    {I::bc1fl, "bc1fl", OP | RS | RT, cop(1, 8) | (2u << 16), F::target, BR},
    {I::bc1tl, "bc1tl", OP | RS | RT, cop(1, 8) | (3u << 16), F::target, BR},

#define N64K_FPU_GROUP(fmt, sfx)                                                              \
    {I::add_##sfx, "add." #sfx, OP | RS | FN, fpu(fmt, 0), F::fd_fs_ft, 0},                   \
    {I::sub_##sfx, "sub." #sfx, OP | RS | FN, fpu(fmt, 1), F::fd_fs_ft, 0},                   \
    {I::mul_##sfx, "mul." #sfx, OP | RS | FN, fpu(fmt, 2), F::fd_fs_ft, 0},                   \
    {I::div_##sfx, "div." #sfx, OP | RS | FN, fpu(fmt, 3), F::fd_fs_ft, 0},                   \
    {I::sqrt_##sfx, "sqrt." #sfx, OP | RS | RT | FN, fpu(fmt, 4), F::fd_fs, 0},               \
    {I::abs_##sfx, "abs." #sfx, OP | RS | RT | FN, fpu(fmt, 5), F::fd_fs, 0},                 \
    {I::mov_##sfx, "mov." #sfx, OP | RS | RT | FN, fpu(fmt, 6), F::fd_fs, 0},                 \
    {I::neg_##sfx, "neg." #sfx, OP | RS | RT | FN, fpu(fmt, 7), F::fd_fs, 0},                 \
    {I::round_l_##sfx, "round.l." #sfx, OP | RS | RT | FN, fpu(fmt, 8), F::fd_fs, 0},         \
    {I::trunc_l_##sfx, "trunc.l." #sfx, OP | RS | RT | FN, fpu(fmt, 9), F::fd_fs, 0},         \
    {I::ceil_l_##sfx, "ceil.l." #sfx, OP | RS | RT | FN, fpu(fmt, 10), F::fd_fs, 0},          \
    {I::floor_l_##sfx, "floor.l." #sfx, OP | RS | RT | FN, fpu(fmt, 11), F::fd_fs, 0},        \
    {I::round_w_##sfx, "round.w." #sfx, OP | RS | RT | FN, fpu(fmt, 12), F::fd_fs, 0},        \
    {I::trunc_w_##sfx, "trunc.w." #sfx, OP | RS | RT | FN, fpu(fmt, 13), F::fd_fs, 0},        \
    {I::ceil_w_##sfx, "ceil.w." #sfx, OP | RS | RT | FN, fpu(fmt, 14), F::fd_fs, 0},          \
    {I::floor_w_##sfx, "floor.w." #sfx, OP | RS | RT | FN, fpu(fmt, 15), F::fd_fs, 0},        \
    {I::cvt_w_##sfx, "cvt.w." #sfx, OP | RS | RT | FN, fpu(fmt, 36), F::fd_fs, 0},            \
    {I::cvt_l_##sfx, "cvt.l." #sfx, OP | RS | RT | FN, fpu(fmt, 37), F::fd_fs, 0}

    N64K_FPU_GROUP(FMT_S, s),
    {I::cvt_d_s, "cvt.d.s", OP | RS | RT | FN, fpu(FMT_S, 33), F::fd_fs, 0},
    N64K_FPU_GROUP(FMT_D, d),
    {I::cvt_s_d, "cvt.s.d", OP | RS | RT | FN, fpu(FMT_D, 32), F::fd_fs, 0},
#undef N64K_FPU_GROUP

#define N64K_FPU_COMPARE(fmt, cond, id, name) {I::id, name, OP | RS | SA | FN, fpu(fmt, 48 + cond), F::fs_ft, 0}
    N64K_FPU_COMPARE(FMT_S, 0, c_f_s, "c.f.s"), N64K_FPU_COMPARE(FMT_S, 1, c_un_s, "c.un.s"),
    N64K_FPU_COMPARE(FMT_S, 2, c_eq_s, "c.eq.s"), N64K_FPU_COMPARE(FMT_S, 3, c_ueq_s, "c.ueq.s"),
    N64K_FPU_COMPARE(FMT_S, 4, c_olt_s, "c.olt.s"), N64K_FPU_COMPARE(FMT_S, 5, c_ult_s, "c.ult.s"),
    N64K_FPU_COMPARE(FMT_S, 6, c_ole_s, "c.ole.s"), N64K_FPU_COMPARE(FMT_S, 7, c_ule_s, "c.ule.s"),
    N64K_FPU_COMPARE(FMT_S, 8, c_sf_s, "c.sf.s"), N64K_FPU_COMPARE(FMT_S, 9, c_ngle_s, "c.ngle.s"),
    N64K_FPU_COMPARE(FMT_S, 10, c_seq_s, "c.seq.s"), N64K_FPU_COMPARE(FMT_S, 11, c_ngl_s, "c.ngl.s"),
    N64K_FPU_COMPARE(FMT_S, 12, c_lt_s, "c.lt.s"), N64K_FPU_COMPARE(FMT_S, 13, c_nge_s, "c.nge.s"),
    N64K_FPU_COMPARE(FMT_S, 14, c_le_s, "c.le.s"), N64K_FPU_COMPARE(FMT_S, 15, c_ngt_s, "c.ngt.s"),
    N64K_FPU_COMPARE(FMT_D, 0, c_f_d, "c.f.d"), N64K_FPU_COMPARE(FMT_D, 1, c_un_d, "c.un.d"),
    N64K_FPU_COMPARE(FMT_D, 2, c_eq_d, "c.eq.d"), N64K_FPU_COMPARE(FMT_D, 3, c_ueq_d, "c.ueq.d"),
    N64K_FPU_COMPARE(FMT_D, 4, c_olt_d, "c.olt.d"), N64K_FPU_COMPARE(FMT_D, 5, c_ult_d, "c.ult.d"),
    N64K_FPU_COMPARE(FMT_D, 6, c_ole_d, "c.ole.d"), N64K_FPU_COMPARE(FMT_D, 7, c_ule_d, "c.ule.d"),
    N64K_FPU_COMPARE(FMT_D, 8, c_sf_d, "c.sf.d"), N64K_FPU_COMPARE(FMT_D, 9, c_ngle_d, "c.ngle.d"),
    N64K_FPU_COMPARE(FMT_D, 10, c_seq_d, "c.seq.d"), N64K_FPU_COMPARE(FMT_D, 11, c_ngl_d, "c.ngl.d"),
    N64K_FPU_COMPARE(FMT_D, 12, c_lt_d, "c.lt.d"), N64K_FPU_COMPARE(FMT_D, 13, c_nge_d, "c.nge.d"),
    N64K_FPU_COMPARE(FMT_D, 14, c_le_d, "c.le.d"), N64K_FPU_COMPARE(FMT_D, 15, c_ngt_d, "c.ngt.d"),
#undef N64K_FPU_COMPARE

    {I::cvt_s_w, "cvt.s.w", OP | RS | RT | FN, fpu(FMT_W, 32), F::fd_fs, 0},
    {I::cvt_d_w, "cvt.d.w", OP | RS | RT | FN, fpu(FMT_W, 33), F::fd_fs, 0},
    {I::cvt_s_l, "cvt.s.l", OP | RS | RT | FN, fpu(FMT_L, 32), F::fd_fs, 0},
    {I::cvt_d_l, "cvt.d.l", OP | RS | RT | FN, fpu(FMT_L, 33), F::fd_fs, 0},
};

// Sizes by_id. The Instruction methods index by_id with id_ without a range test, so
// InstrId::invalid has to number below count as well.
constexpr size_t id_count = size_t(InstrId::count);

// Two indexes over encodings: by id for names, flags and layouts, and by primary opcode so that
// find() scans only the rows that could match.
struct Tables {
    // An id without a row stays null, which is how the methods below recognise an undecoded
    // instruction. If two rows shared an id, the later one would win.
    std::array<const Encoding*, id_count> by_id{};
    // Candidate encodings per primary opcode, in table order.
    std::array<std::array<uint16_t, 96>, 64> by_opcode{};
    // Rows in use per bucket. The fullest is opcode 17 (the FPU) with 84 of its 96 places; rows
    // added beyond that capacity need a larger array.
    std::array<uint8_t, 64> opcode_counts{};

    // Walks the table front to back, so each bucket keeps the table's order, on which the
    // precedence of aliases rests.
    Tables() {
        // The loop variable must be a reference: both the stored address and the index computed
        // from it below rely on e being the array element itself.
        for (const Encoding& e : encodings) {
            by_id[size_t(e.id)] = &e;
            // bc1t, for example, has match 0x45010000, which shifts down to 17. One bucket per row
            // is enough because each mask includes the opcode bits.
            const uint32_t opcode = e.match >> 26;
            by_opcode[opcode][opcode_counts[opcode]++] = uint16_t(&e - encodings);
        }
    }
};

// The tables are built on the first call, once even if several threads arrive together, so a call
// made during static initialisation elsewhere also finds them ready.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Indexed by the register number, which must be 0 to 31.
constexpr const char* gpr_names[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

// Returns the first row that fits, or null. For 0x00041023 the bucket is 0; negu stands before
// subu and needs RS to be zero, which it is, so the word reads as negu v0,a0. With any other rs,
// negu fails and subu matches.
const Encoding* find(uint32_t word) {
    const Tables& t = tables();
    const uint32_t opcode = word >> 26;
    // An opcode without rows, such as 18, has a count of 0 and falls straight through to null.
    for (uint8_t i = 0; i < t.opcode_counts[opcode]; i++) {
        const Encoding& e = encodings[t.by_opcode[opcode][i]];
        // As masks include must-be-zero fields, a stray bit there rejects the row: 0x03E00008 is
        // jr ra, but the same word with an RT bit set matches nothing.
        if ((word & e.mask) == e.match) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

// Unlike the Instruction methods this takes an id from the caller, so the range is tested first;
// the short circuit keeps by_id from being read out of bounds. The names are string literals, so
// the returned view does not expire.
std::string_view mnemonic(InstrId id) {
    const size_t index = size_t(id);
    if (index >= id_count || tables().by_id[index] == nullptr) {
        return "invalid";
    }
    return tables().by_id[index]->name;
}

// Decodes once, here; the other methods start from id_. When no row matches, id_ stays invalid and
// the raw word is still kept for text().
Instruction::Instruction(uint32_t word, uint32_t vram) : word_(word), vram_(vram), id_(InstrId::invalid) {
    if (const Encoding* e = find(word)) {
        id_ = e->id;
    }
}

// True for conditional branches, their likely and linking forms, and b; false for j, jal, jr, jalr
// and undecoded words.
bool Instruction::is_branch() const {
    const Encoding* e = tables().by_id[size_t(id_)];
    return e != nullptr && (e->flags & branch_flag) != 0;
}

// Computes the address from the word and its own position, so the result is right only if vram is
// where the instruction runs.
uint32_t Instruction::branch_target() const {
    if (id_ == InstrId::j || id_ == InstrId::jal) {
        // The 26-bit field gives 28 bits of address, and the top four come from the delay slot.
        // 0x0C000400 at 0x80000000 goes to 0x80001000; a jump at 0x8FFFFFFC would take its top
        // digit from 0x90000000.
        return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x03FFFFFFu) << 2);
    }
    if (is_branch()) {
        // The offset counts instructions from the delay slot and is sign-extended before scaling.
        // 0x1000FFFF at 0x80001000 has offset -1: 0x80001004 - 4 is 0x80001000, a branch to
        // itself.
        return vram_ + 4 + uint32_t(int32_t(int16_t(immediate())) * 4);
    }
    // No target is encoded in the word; this includes jr and jalr, whose destination is in a
    // register.
    return 0;
}

// Goes by the instruction, not by the register number: addu with rd = zero still answers true.
bool Instruction::writes_rd() const {
    const Encoding* e = tables().by_id[size_t(id_)];
    return e != nullptr && (e->flags & writes_rd_flag) != 0;
}

// False for the stores and traps that only read rt, and for undecoded words.
bool Instruction::writes_rt() const {
    const Encoding* e = tables().by_id[size_t(id_)];
    return e != nullptr && (e->flags & writes_rt_flag) != 0;
}

// Prints the name, a tab and the operands. A non-empty immediate_override, such as a symbol
// expression, replaces the immediate, memory offset or target; layouts without one ignore it, and
// shift amounts and trap codes are not replaced.
std::string Instruction::text(std::string_view immediate_override) const {
    const Encoding* e = tables().by_id[size_t(id_)];
    if (e == nullptr) {
        // An unmatched word is emitted as data, so its exact bits survive in the text; the
        // override plays no part.
        return fmt::format(".word\t{:#x}", word_);
    }
    const bool override = !immediate_override.empty();
    // Reads the 16 bits as signed: 0xffe8 becomes -24 here, while imm_hex prints the same field as
    // 0xffe8.
    const int32_t simm = int16_t(immediate());
    // These are lambdas so that only the one a layout needs is evaluated, after the switch has
    // chosen it.
    auto imm_signed = [&] { return override ? std::string(immediate_override) : fmt::format("{}", simm); };
    auto imm_hex = [&] { return override ? std::string(immediate_override) : fmt::format("{:#x}", immediate()); };
    auto target = [&] { return override ? std::string(immediate_override) : fmt::format("{:#x}", branch_target()); };
    const char* name = e->name;
    // Looked up before the layout is known. In FPU and coprocessor layouts some of these fields
    // are not general registers, and those cases read the field by number instead.
    const char* rs_name = gpr_names[rs()];
    const char* rt_name = gpr_names[rt()];
    const char* rd_name = gpr_names[rd()];

    switch (e->format) {
    case F::none:
        return name;
    case F::rd_rs_rt:
        return fmt::format("{}\t{},{},{}", name, rd_name, rs_name, rt_name);
    case F::rd_rt:
        return fmt::format("{}\t{},{}", name, rd_name, rt_name);
    case F::rd_rt_sa:
        // Prints the raw five-bit field. For dsll32, dsrl32 and dsra32 the hardware adds 32, which
        // the mnemonic already says, so it is not added here.
        return fmt::format("{}\t{},{},{:#x}", name, rd_name, rt_name, sa());
    case F::rd_rt_rs:
        // Variable shifts put the shifted value first and the count last, the reverse of the
        // rd,rs,rt order used for arithmetic.
        return fmt::format("{}\t{},{},{}", name, rd_name, rt_name, rs_name);
    case F::rs:
        return fmt::format("{}\t{}", name, rs_name);
    case F::rd:
        return fmt::format("{}\t{}", name, rd_name);
    case F::jalr:
        // Register 31 is the default link register, so it is left out; any other rd has to be
        // shown or the text would assemble to a different word.
        if (rd() == 31) {
            return fmt::format("{}\t{}", name, rs_name);
        }
        return fmt::format("{}\t{},{}", name, rd_name, rs_name);
    case F::rs_rt:
        return fmt::format("{}\t{},{}", name, rs_name, rt_name);
    case F::zero_rs_rt:
        return fmt::format("{}\tzero,{},{}", name, rs_name, rt_name);
    case F::rs_rt_code: {
        // Ten bits, 6 to 15, which the CPU ignores but the text keeps: 0x000001F4 prints as teq
        // zero,zero,0x7.
        const uint32_t code = (word_ >> 6) & 0x3FF;
        if (code == 0) {
            return fmt::format("{}\t{},{}", name, rs_name, rt_name);
        }
        return fmt::format("{}\t{},{},{:#x}", name, rs_name, rt_name, code);
    }
    case F::syscall: {
        // Here the code fills all 20 bits between opcode and function: 0x0000014C gives 0x5.
        const uint32_t code = (word_ >> 6) & 0xFFFFF;
        return code == 0 ? std::string(name) : fmt::format("{}\t{:#x}", name, code);
    }
    case F::break_code: {
        // The 20 code bits of break are split into two tens. 0x0007000D has high 7 and low 0 and
        // prints as break 0x7.
        const uint32_t high = (word_ >> 16) & 0x3FF;
        const uint32_t low = (word_ >> 6) & 0x3FF;
        // With a low half present the high half is printed even when zero, since a single operand
        // means the high one: 0x0000018D becomes break 0x0,0x6.
        if (low != 0) {
            return fmt::format("{}\t{:#x},{:#x}", name, high, low);
        }
        return high == 0 ? std::string(name) : fmt::format("{}\t{:#x}", name, high);
    }
    case F::rs_target:
        return fmt::format("{}\t{},{}", name, rs_name, target());
    case F::rs_rt_target:
        return fmt::format("{}\t{},{},{}", name, rs_name, rt_name, target());
    case F::target:
        return fmt::format("{}\t{}", name, target());
    case F::rs_simm:
        return fmt::format("{}\t{},{}", name, rs_name, imm_signed());
    case F::rt_rs_simm:
        return fmt::format("{}\t{},{},{}", name, rt_name, rs_name, imm_signed());
    case F::rt_rs_uimm:
        // Logical immediates are zero-extended by the CPU, so they print as unsigned hex.
        return fmt::format("{}\t{},{},{}", name, rt_name, rs_name, imm_hex());
    case F::rt_uimm:
        return fmt::format("{}\t{},{}", name, rt_name, imm_hex());
    case F::rt_mem:
        return fmt::format("{}\t{},{}({})", name, rt_name, imm_signed(), rs_name);
    case F::ft_mem:
        return fmt::format("{}\t$f{},{}({})", name, ft(), imm_signed(), rs_name);
    case F::cache_mem:
        return fmt::format("{}\t{:#x},{}({})", name, rt(), imm_signed(), rs_name);
    case F::rt_c0:
        // Coprocessor 0 registers print by number, as in $12, without the general register names.
        return fmt::format("{}\t{},${}", name, rt_name, rd());
    case F::rt_fs:
        return fmt::format("{}\t{},$f{}", name, rt_name, fs());
    case F::rt_fcr: {
        // Only registers 0 and 31 get names, the implementation and the control/status register;
        // others fall through to a plain number.
        const uint32_t reg = bits_11_15();
        if (reg == 0) {
            return fmt::format("{}\t{},c1_fir", name, rt_name);
        }
        if (reg == 31) {
            return fmt::format("{}\t{},c1_fcsr", name, rt_name);
        }
        return fmt::format("{}\t{},${}", name, rt_name, reg);
    }
    case F::fd_fs_ft:
        return fmt::format("{}\t$f{},$f{},$f{}", name, fd(), fs(), ft());
    case F::fd_fs:
        return fmt::format("{}\t$f{},$f{}", name, fd(), fs());
    case F::fs_ft:
        // There is no destination to print: a compare sets the FPU condition bit, which bc1t, bc1f
        // and their likely forms then test.
        return fmt::format("{}\t$f{},$f{}", name, fs(), ft());
    }
    // Each Format value returns inside the switch, so this only gives the function a result on the
    // path after it. A new layout without a case would end up here and print without operands.
    return name;
}

} // namespace N64Kravel
