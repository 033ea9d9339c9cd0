// VR4300 instruction decoder: identity, fields, control-flow tests and the
// disassembly text (GNU objdump's `-M no-aliases` form).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace N64Kravel {

// Instruction identities. `nop` (sll zero,zero,0), `b` (beq zero,zero) and `negu`
// (subu rd,zero,rt) are the only aliases: each has an identity of its own.
enum class InstrId : uint16_t {
    invalid,
    // SPECIAL
    nop, sll, srl, sra, sllv, srlv, srav, jr, jalr, syscall, break_, sync,
    mfhi, mthi, mflo, mtlo, dsllv, dsrlv, dsrav,
    mult, multu, div, divu, dmult, dmultu, ddiv, ddivu,
    add, addu, sub, negu, subu, and_, or_, xor_, nor, slt, sltu,
    dadd, daddu, dsub, dsubu, tge, tgeu, tlt, tltu, teq, tne,
    dsll, dsrl, dsra, dsll32, dsrl32, dsra32,
    // REGIMM
    bltz, bgez, bltzl, bgezl, tgei, tgeiu, tlti, tltiu, teqi, tnei,
    bltzal, bgezal, bltzall, bgezall,
    // primary opcodes
    j, jal, b, beq, bne, blez, bgtz, addi, addiu, slti, sltiu, andi, ori, xori, lui,
    beql, bnel, blezl, bgtzl, daddi, daddiu, ldl, ldr,
    lb, lh, lwl, lw, lbu, lhu, lwr, lwu, sb, sh, swl, sw, sdl, sdr, swr, cache,
    ll, lwc1, lld, ldc1, ld, sc, swc1, scd, sdc1, sd,
    // COP0
    mfc0, dmfc0, mtc0, dmtc0, tlbr, tlbwi, tlbwr, tlbp, eret,
    // COP1 moves and branches
    mfc1, dmfc1, cfc1, mtc1, dmtc1, ctc1, bc1f, bc1t, bc1fl, bc1tl,
    // COP1 single
    add_s, sub_s, mul_s, div_s, sqrt_s, abs_s, mov_s, neg_s,
    round_l_s, trunc_l_s, ceil_l_s, floor_l_s, round_w_s, trunc_w_s, ceil_w_s, floor_w_s,
    cvt_d_s, cvt_w_s, cvt_l_s,
    c_f_s, c_un_s, c_eq_s, c_ueq_s, c_olt_s, c_ult_s, c_ole_s, c_ule_s,
    c_sf_s, c_ngle_s, c_seq_s, c_ngl_s, c_lt_s, c_nge_s, c_le_s, c_ngt_s,
    // COP1 double
    add_d, sub_d, mul_d, div_d, sqrt_d, abs_d, mov_d, neg_d,
    round_l_d, trunc_l_d, ceil_l_d, floor_l_d, round_w_d, trunc_w_d, ceil_w_d, floor_w_d,
    cvt_s_d, cvt_w_d, cvt_l_d,
    c_f_d, c_un_d, c_eq_d, c_ueq_d, c_olt_d, c_ult_d, c_ole_d, c_ule_d,
    c_sf_d, c_ngle_d, c_seq_d, c_ngl_d, c_lt_d, c_nge_d, c_le_d, c_ngt_d,
    // COP1 word and long
    cvt_s_w, cvt_d_w, cvt_s_l, cvt_d_l,
    count
};

// The mnemonic of an identity ("invalid" for words that are no VR4300 instruction
// this decoder knows).
std::string_view mnemonic(InstrId id);

class Instruction {
public:
    // `word` in host order (the big-endian bytes of the code image already swapped);
    // `vram` the N64 address it sits at.
    Instruction(uint32_t word, uint32_t vram);

    InstrId id() const { return id_; }
    std::string_view mnemonic() const { return N64Kravel::mnemonic(id_); }
    bool valid() const { return id_ != InstrId::invalid; }
    uint32_t word() const { return word_; }
    uint32_t vram() const { return vram_; }

    // Conditional branches (likely and linking ones too) and `b`; not j, jal, jr or jalr.
    bool is_branch() const;
    bool is_j() const { return id_ == InstrId::j; }
    bool is_jal() const { return id_ == InstrId::jal; }
    // Target of a branch, j or jal; 0 for anything else.
    uint32_t branch_target() const;

    // Raw fields, whatever the instruction's format.
    uint32_t rs() const { return (word_ >> 21) & 31; }
    uint32_t rt() const { return (word_ >> 16) & 31; }
    uint32_t rd() const { return (word_ >> 11) & 31; }
    uint32_t sa() const { return (word_ >> 6) & 31; }
    uint32_t fs() const { return (word_ >> 11) & 31; }
    uint32_t ft() const { return (word_ >> 16) & 31; }
    uint32_t fd() const { return (word_ >> 6) & 31; }
    uint32_t bits_11_15() const { return (word_ >> 11) & 31; }
    uint16_t immediate() const { return uint16_t(word_); }

    // Whether the instruction writes the general register named by rd / rt. An FPU or
    // COP0 register in that field is no GPR write.
    bool writes_rd() const;
    bool writes_rt() const;

    // objdump's `-M no-aliases` text ("addiu\ta0,a0,-24"). A non-empty override replaces
    // the immediate operand: the target of branches and jumps, the offset of loads and
    // stores, the immediate of the others.
    std::string text(std::string_view immediate_override = {}) const;

private:
    uint32_t word_;
    uint32_t vram_;
    InstrId id_;
};

} // namespace N64Kravel
