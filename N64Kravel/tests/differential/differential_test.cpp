// Translated C against the real thing: each corpus function is assembled and run under
// qemu (qemu-mips for 32-bit code with FR=0, qemu-mipsn32 -cpu R4000 for 64-bit registers
// with FR=1), and the same code goes through translate_function_to_c, is compiled with the
// project's flags into a library, loaded, and run over synthetic RDRAM; it is also translated
// to machine code by the live generator and run the same way. Registers, the FPU rounding mode
// and memory must come out equal for all three.
//
// Kept out of the corpus, because the translation differs from the console there on
// purpose (or the console's result is undefined):
// - add, addi, sub, dadd, daddi and dsub never trap on overflow;
// - unordered and signalling FP compares act as their ordered forms (c.un, c.ult, ...);
// - round.w rounds halves away from zero (the C text uses lround);
// - conversions of NaN and out-of-range values;
// - division by zero (the C text of div and divu divides with '/');
// - HI, LO and the FP condition flag do not survive a call;
// - cfc1 reads the rounding mode alone (exception flags and causes read as 0);
// - 32-bit operations on registers that do not hold a sign-extended 32-bit value.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "N64Kravel/c_generator.h"
#include "N64Kravel/live_generator.h"
#include "kravel/kravel.h"
#include "kravel_test/mips_asm.h"
#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"
#include "kravel_test_paths.h"
#include "platform/dynlib.h"
#include "support/assembled_context.h"

namespace {

using kravel_test::MipsAbi;

// The linker script in the test repeats this address and data_vram as literals, so a change here
// has to be made there too.
constexpr uint32_t text_vram = 0x00400000u;
constexpr uint32_t data_vram = 0x00500000u;  // a0 points here
// Must be a multiple of 4, as the translated side holds the region as 32-bit words. With the 0x400
// bytes of dump added it must also fit the 16-bit immediate of an ori in the harness.
constexpr uint32_t data_size = 0x2000u;
// Offset 0x1E00 of the region. The corpus keeps its own loads and stores on a0 far below this, so
// stack frames and test data do not overlap.
constexpr uint32_t stack_vram = 0x00501E00u;  // sp; the frame above it lies in the region

// One corpus program with its starting state. Registers not listed start at zero, and for o32 only
// the low 32 bits of a value count. Each overlay must end within data_size and holds bytes in the
// guest's big-endian order.
struct Case {
    const char* name;
    MipsAbi abi;
    const char* entry;   // label of the function called
    const char* source;  // functions labelled "fn_"; "fn_" becomes unique per case
    std::vector<std::pair<int, uint64_t>> registers;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> data;  // overlays at data offsets
};

// Shifts, not a memory copy, so the byte order is the guest's on any host.
std::vector<uint8_t> be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
std::vector<uint8_t> be64(uint64_t v) {
    auto hi = be32(uint32_t(v >> 32)), lo = be32(uint32_t(v));
    hi.insert(hi.end(), lo.begin(), lo.end());
    return hi;
}
// The bit pattern is carried over unchanged, which also keeps NaN values exact.
std::vector<uint8_t> single(float f) { return be32(std::bit_cast<uint32_t>(f)); }
std::vector<uint8_t> dbl(double d) { return be64(std::bit_cast<uint64_t>(d)); }
std::vector<uint8_t> floats(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float f : values) {
        auto b = single(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}
std::vector<uint8_t> doubles(std::initializer_list<double> values) {
    std::vector<uint8_t> out;
    for (double d : values) {
        auto b = dbl(d);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Values with bit 31 set are written sign-extended, the form a 64-bit register gives to a 32-bit
// value. Registers 4 and 29 are absent because the harness and the run set them, and 26 and 27
// because the harness needs them.
const std::vector<std::pair<int, uint64_t>> regs32 = {
    {2, 0x12345678}, {3, 0xFFFFFFFF87654321ull}, {5, 7}, {6, 0xFFFFFFFFFFFFFFFDull}, {7, 0x7FFFFFFF},
    {8, 0xFFFFFFFF80000000ull}, {9, 0x55AA}, {10, 3}, {11, 31}, {12, 0xFFFFFFFFDEADBEEFull}, {13, 0x00010000},
    {16, 100}, {17, 0xFFFFFFFFFFFFFF9Cull}, {18, 0x0F0F0F0F}, {19, 17}, {20, 0x1234}};
// These values fill the upper halves, so an operation that loses or wrongly extends them gives a
// different result. Register 12 holds the sign bit alone, and register 11 the largest 64-bit shift
// amount, 63.
const std::vector<std::pair<int, uint64_t>> regs64 = {
    {2, 0x123456789ABCDEF0ull}, {3, 0xFEDCBA9876543210ull}, {5, 7}, {6, 0xFFFFFFFFFFFFFFFDull},
    {7, 0x7FFFFFFF}, {8, 0xFFFFFFFF80000000ull}, {9, 0x0000000100000001ull}, {10, 3}, {11, 63},
    {12, 0x8000000000000000ull}, {13, 0x00000000DEADBEEFull}, {16, 1000000007}, {17, 0xFFFFFFFFFFFF0001ull},
    {18, 0x0F0F0F0F0F0F0F0Full}, {19, 45}, {20, 0x1234}};

// Each row leaves results in separate registers so that one dump shows them all, and must not rely
// on $26 or $27. Delay slots often do real work. In calls, $16 is set to 7 in the slot of the
// first jal, so fn_add returns 7 + 7 = 14; the second call gets 14 and 8 and returns 22. In
// nan_compares the six false compares add 1 to 32 and the last, true one adds 64, so $14 ends at
// 127.
const Case corpus[] = {
    {"alu32", MipsAbi::o32, "fn_main", R"(
fn_main:
    addu $14,$2,$3
    subu $15,$2,$3
    and $24,$2,$12
    or $25,$3,$18
    xor $21,$12,$18
    nor $22,$2,$0
    slt $23,$3,$2
    sltu $30,$3,$2
    slti $16,$17,-50
    sltiu $17,$5,-1
    sltiu $9,$0,-1
    sltu $13,$0,$3
    lui $18,0x8765
    ori $18,$18,0x4321
    andi $19,$12,0xff00
    xori $20,$12,0xffff
    addiu $10,$10,-32768
    negu $11,$2
    jr $31
    addu $1,$14,$15
)", regs32, {}},
    {"shifts32", MipsAbi::o32, "fn_main", R"(
fn_main:
    sll $14,$2,4
    srl $15,$3,7
    sra $24,$3,7
    sll $25,$12,0
    sllv $16,$2,$10
    srlv $17,$3,$11
    srav $18,$8,$11
    srav $19,$3,$20
    sra $21,$8,31
    srl $22,$8,31
    jr $31
    nop
)", regs32, {}},
    {"multiply_divide", MipsAbi::o32, "fn_main", R"(
fn_main:
    mult $2,$3
    mflo $14
    mfhi $15
    multu $2,$3
    mflo $24
    mfhi $25
    div $0,$3,$5
    mflo $16
    mfhi $17
    divu $0,$3,$5
    mflo $18
    mfhi $19
    div $0,$8,$6
    mflo $20
    mfhi $21
    mthi $12
    mtlo $2
    mfhi $22
    jr $31
    mflo $23
)", regs32, {}},
    {"memory32", MipsAbi::o32, "fn_main", R"(
fn_main:
    lb $14,1($4)
    lbu $15,2($4)
    lh $24,4($4)
    lhu $25,6($4)
    lw $16,8($4)
    sb $3,0x100($4)
    sh $3,0x106($4)
    sw $12,0x108($4)
    lw $17,4($29)
    sw $2,16($29)
    lb $18,0x80($4)
    lh $19,0x82($4)
    jr $31
    lbu $20,0x83($4)
)", regs32, {{0x80, be32(0x80FF8001)}}},
    {"unaligned32", MipsAbi::o32, "fn_main", R"(
fn_main:
    lwl $14,0x20($4)
    lwr $14,0x23($4)
    lwl $15,0x25($4)
    lwr $15,0x28($4)
    lwl $24,0x2A($4)
    lwr $24,0x2D($4)
    lwl $25,0x2F($4)
    lwr $25,0x32($4)
    lwr $16,0x34($4)
    lwl $17,0x35($4)
    lwr $18,0x36($4)
    lwl $19,0x37($4)
    swl $12,0x200($4)
    swr $12,0x203($4)
    swl $12,0x209($4)
    swr $12,0x20C($4)
    swl $3,0x212($4)
    swr $3,0x215($4)
    swl $3,0x21B($4)
    swr $3,0x21E($4)
    swr $2,0x220($4)
    swl $2,0x225($4)
    swr $2,0x22A($4)
    jr $31
    swl $2,0x22F($4)
)", regs32, {}},
    {"fpu_single", MipsAbi::o32, "fn_main", R"(
fn_main:
    lwc1 $f0,0($4)
    lwc1 $f2,4($4)
    add.s $f4,$f0,$f2
    sub.s $f6,$f0,$f2
    mul.s $f8,$f0,$f2
    div.s $f10,$f0,$f2
    sqrt.s $f12,$f2
    abs.s $f14,$f6
    neg.s $f16,$f0
    mov.s $f18,$f4
    cvt.w.s $f20,$f8
    trunc.w.s $f22,$f10
    ceil.w.s $f24,$f0
    floor.w.s $f26,$f0
    mtc1 $9,$f28
    cvt.s.w $f28,$f28
    mfc1 $14,$f4
    swc1 $f10,0x40($4)
    c.eq.s $f0,$f2
    bc1t 1f
    addiu $15,$0,1
    addiu $15,$0,2
1:  c.lt.s $f0,$f2
    bc1f 2f
    nop
    addiu $24,$0,3
2:  c.le.s $f2,$f0
    jr $31
    nop
)", regs32, {{0, floats({1.75f, 3.1f})}}},
    {"fpu_double", MipsAbi::o32, "fn_main", R"(
fn_main:
    ldc1 $f0,0x10($4)
    ldc1 $f2,0x18($4)
    add.d $f4,$f0,$f2
    sub.d $f6,$f0,$f2
    mul.d $f8,$f0,$f2
    div.d $f10,$f0,$f2
    sqrt.d $f12,$f2
    abs.d $f14,$f6
    neg.d $f16,$f0
    mov.d $f18,$f10
    cvt.s.d $f20,$f10
    cvt.d.s $f22,$f20
    cvt.w.d $f24,$f8
    trunc.w.d $f26,$f10
    floor.w.d $f28,$f6
    ceil.w.d $f30,$f6
    mfc1 $14,$f10
    mfc1 $15,$f11
    mtc1 $9,$f1
    sdc1 $f8,0x48($4)
    c.lt.d $f2,$f0
    bc1t 1f
    nop
    addiu $24,$0,5
1:  c.eq.d $f0,$f0
    bc1fl 2f
    addiu $25,$0,6
    addiu $16,$0,7
2:  jr $31
    nop
)", regs32, {{0x10, doubles({-2.5, 0.3})}}},
    // Ordered compares are false when an operand is NaN (bit k of $14 counts the k-th false).
    {"nan_compares", MipsAbi::o32, "fn_main", R"(
fn_main:
    lwc1 $f0,0($4)
    lwc1 $f2,4($4)
    ldc1 $f4,8($4)
    ldc1 $f6,16($4)
    addiu $14,$0,0
    c.eq.s $f0,$f2
    bc1t 1f
    nop
    addiu $14,$14,1
1:  c.lt.s $f0,$f2
    bc1t 2f
    nop
    addiu $14,$14,2
2:  c.le.s $f2,$f0
    bc1t 3f
    nop
    addiu $14,$14,4
3:  c.eq.d $f4,$f4
    bc1t 4f
    nop
    addiu $14,$14,8
4:  c.lt.d $f6,$f4
    bc1t 5f
    nop
    addiu $14,$14,16
5:  c.le.d $f4,$f6
    bc1t 6f
    nop
    addiu $14,$14,32
6:  c.eq.s $f2,$f2
    bc1f 7f
    nop
    addiu $14,$14,64
7:  jr $31
    nop
)", regs32, {{0, floats({std::numeric_limits<float>::quiet_NaN(), 1.0f})},
             {8, doubles({std::numeric_limits<double>::quiet_NaN(), 1.0})}}},
    {"rounding_modes", MipsAbi::o32, "fn_main", R"(
fn_main:
    lwc1 $f0,0($4)
    lwc1 $f2,4($4)
    lwc1 $f4,8($4)
    cfc1 $14,$31
    addiu $1,$0,1
    ctc1 $1,$31
    cvt.w.s $f6,$f0
    div.s $f8,$f4,$f2
    addiu $1,$0,2
    ctc1 $1,$31
    cvt.w.s $f10,$f0
    cvt.w.s $f12,$f2
    div.s $f14,$f4,$f2
    addiu $1,$0,3
    ctc1 $1,$31
    cvt.w.s $f16,$f0
    cvt.w.s $f18,$f2
    div.s $f20,$f4,$f2
    cfc1 $15,$31
    andi $15,$15,3
    ctc1 $0,$31
    cvt.w.s $f22,$f0
    cvt.w.s $f24,$f2
    div.s $f26,$f4,$f2
    addiu $1,$0,2
    ctc1 $1,$31
    jr $31
    cfc1 $24,$31
)", regs32, {{0, floats({2.5f, -1.5f, 1.0f})}}},
    {"likely_branches", MipsAbi::o32, "fn_main", R"(
fn_main:
    beql $5,$5,1f
    addiu $14,$0,1
    addiu $14,$0,2
1:  bnel $5,$5,2f
    addiu $15,$0,3
    addiu $24,$0,4
2:  bgezl $3,3f
    addiu $25,$0,5
    addiu $16,$0,6
3:  bltzl $3,4f
    addiu $17,$0,7
    addiu $18,$0,8
4:  blezl $0,5f
    addiu $19,$0,9
    addiu $20,$0,10
5:  bgtzl $5,6f
    addiu $21,$21,11
    addiu $22,$0,12
6:  beq $2,$3,7f
    addiu $23,$0,13
    addiu $30,$0,14
7:  jr $31
    nop
)", regs32, {}},
    {"calls", MipsAbi::o32, "fn_main", R"(
fn_main:
    addiu $29,$29,-24
    sw $31,20($29)
    sw $16,16($29)
    jal fn_add
    addu $16,$5,$0
    addu $5,$2,$0
    jal fn_add
    addiu $16,$16,1
    jal fn_leaf
    nop
    lw $31,20($29)
    lw $16,16($29)
    jr $31
    addiu $29,$29,24
fn_add:
    addu $2,$5,$16
    jr $31
    addu $3,$2,$2
fn_leaf:
    sw $2,0x300($4)
    jr $31
    addiu $14,$2,0x10
)", regs32, {}},
    {"jump_table", MipsAbi::o32, "fn_main", R"(
fn_main:
    addiu $15,$0,0
    addiu $16,$0,0
loop:
    sltiu $1,$16,3
    beq $1,$0,done
    sll $14,$16,2
    lui $1,%hi(table)
    addu $1,$1,$14
    lw $14,%lo(table)($1)
    jr $14
    nop
case0:
    addiu $15,$15,1
    b next
    addiu $14,$0,0
case1:
    addiu $15,$15,10
    b next
    addiu $14,$0,0
case2:
    addiu $15,$15,100
    addiu $14,$0,0
next:
    b loop
    addiu $16,$16,1
done:
    jr $31
    nop
data:
table:
    .word case0, case1, case2
)", regs32, {}},
    {"tail_call_and_first_instruction_loop", MipsAbi::o32, "fn_loop", R"(
fn_early:
    addiu $15,$15,1000
    jr $31
    nop
fn_loop:
    addiu $14,$14,3
    addiu $5,$5,-1
    bne $5,$0,fn_loop
    nop
    j fn_early
    addiu $15,$14,0
)", regs32, {}},
    {"alu64", MipsAbi::n32, "fn_main", R"(
fn_main:
    daddu $14,$2,$3
    dsubu $15,$2,$3
    daddiu $24,$2,-1
    daddiu $25,$12,-1
    and $16,$2,$18
    nor $17,$3,$0
    slt $21,$12,$2
    sltu $22,$12,$2
    addu $23,$7,$7
    subu $30,$8,$5
    jr $31
    addiu $1,$7,1
)", regs64, {}},
    {"shifts64", MipsAbi::n32, "fn_main", R"(
fn_main:
    dsll $14,$2,4
    dsrl $15,$3,7
    dsra $24,$3,7
    dsll32 $25,$2,1
    dsrl32 $16,$3,4
    dsra32 $17,$3,4
    dsra32 $18,$12,31
    dsllv $19,$2,$11
    dsrlv $20,$3,$19
    dsrav $21,$12,$10
    sll $22,$9,1
    srl $23,$13,4
    jr $31
    sra $30,$8,4
)", regs64, {}},
    {"multiply_divide64", MipsAbi::n32, "fn_main", R"(
fn_main:
    dmult $2,$3
    mflo $14
    mfhi $15
    dmultu $2,$3
    mflo $24
    mfhi $25
    ddiv $0,$3,$5
    mflo $16
    mfhi $17
    ddivu $0,$3,$5
    mflo $18
    mfhi $19
    mult $13,$7
    mflo $20
    mfhi $21
    ddiv $0,$12,$6
    mflo $22
    jr $31
    mfhi $23
)", regs64, {}},
    {"memory64", MipsAbi::n32, "fn_main", R"(
fn_main:
    ld $14,0x10($4)
    lwu $15,0x14($4)
    lw $24,0x14($4)
    sd $3,0x100($4)
    sd $2,8($29)
    ld $25,8($29)
    ldl $16,0x40($4)
    ldr $16,0x47($4)
    ldl $17,0x49($4)
    ldr $17,0x50($4)
    ldl $18,0x52($4)
    ldr $18,0x59($4)
    ldl $19,0x5B($4)
    ldr $19,0x62($4)
    ldl $20,0x64($4)
    ldr $20,0x6B($4)
    ldl $21,0x6D($4)
    ldr $21,0x74($4)
    ldl $22,0x76($4)
    ldr $22,0x7D($4)
    ldl $23,0x7F($4)
    ldr $23,0x86($4)
    ldr $30,0x88($4)
    ldl $1,0x8F($4)
    sdl $3,0x200($4)
    sdr $3,0x207($4)
    sdl $3,0x209($4)
    sdr $3,0x210($4)
    sdl $2,0x212($4)
    sdr $2,0x219($4)
    sdl $2,0x21B($4)
    sdr $2,0x222($4)
    sdl $12,0x224($4)
    sdr $12,0x22B($4)
    sdl $12,0x22D($4)
    sdr $12,0x234($4)
    sdl $3,0x236($4)
    sdr $3,0x23D($4)
    sdl $3,0x23F($4)
    sdr $3,0x246($4)
    sdr $2,0x248($4)
    jr $31
    sdl $2,0x257($4)
)", regs64, {}},
    {"fpu64", MipsAbi::n32, "fn_main", R"(
fn_main:
    ldc1 $f1,0x10($4)
    ldc1 $f2,0x18($4)
    lwc1 $f3,0($4)
    lwc1 $f5,4($4)
    add.d $f7,$f1,$f2
    mul.s $f9,$f3,$f5
    sub.s $f11,$f5,$f3
    cvt.l.d $f13,$f7
    cvt.d.l $f15,$f13
    trunc.w.d $f17,$f1
    dmtc1 $2,$f19
    cvt.s.l $f21,$f19
    cvt.l.s $f23,$f9
    dmfc1 $14,$f7
    mfc1 $15,$f3
    mtc1 $7,$f25
    cvt.d.w $f27,$f25
    sdc1 $f7,0x60($4)
    swc1 $f9,0x68($4)
    c.lt.d $f1,$f2
    bc1tl 1f
    addiu $24,$0,1
    addiu $25,$0,2
1:  jr $31
    mov.d $f29,$f1
)", regs64, {{0, floats({1.5f, -7.25f})}, {0x10, doubles({-12345.678, 0.0625})}}},
};

// The qemu side: the corpus code, then a start that loads the registers, calls the entry
// and writes the data region, registers and FCSR to standard output.
std::string harness(const Case& c, const std::string& source, const std::string& data_file) {
    // n32 has 32 FPU registers of 64 bits, so each takes a doubleword slot. Under o32 with FR=0
    // the 32 registers are 32-bit halves, and lwc1 and swc1 reach the odd ones too.
    const bool n32 = c.abi == MipsAbi::n32;
    const int slot = n32 ? 8 : 4;
    const char* load = n32 ? "ld" : "lw";
    const char* store = n32 ? "sd" : "sw";
    const char* fload = n32 ? "ldc1" : "lwc1";
    const char* fstore = n32 ? "sdc1" : "swc1";
    std::ostringstream s;
    // noreorder keeps the assembler from filling or moving delay slots, and noat lets the corpus
    // use $1 itself. The corpus comes first in .text, so its first function lies at text_vram.
    s << "\t.set noreorder\n\t.set noat\n\t.text\n" << source << "\n";
    s << "kravel_test_end:\n\t.globl _start\n_start:\n";
    // Clearing FCSR starts the guest in round-to-nearest, as fcsr_write(0) does for the translated
    // runs.
    s << "\tlui $26,%hi(reg_init)\n\taddiu $26,$26,%lo(reg_init)\n\tctc1 $0,$31\n";
    // Slots 0 to 31 hold the general registers and 32 to 63 the FPU registers, both in reg_init
    // and in dump. The dump has one more, slot 64, for FCSR.
    for (int f = 0; f < 32; f++) s << "\t" << fload << " $f" << f << "," << (32 + f) * slot << "($26)\n";
    for (int r = 1; r < 32; r++) {
        // $26 is the base of these loads and would be lost halfway through; $27 is left for
        // reading FCSR later.
        if (r != 26 && r != 27) s << "\t" << load << " $" << r << "," << r * slot << "($26)\n";
    }
    // jal leaves the address after its delay slot in $31, which is exactly ret_point. The test
    // looks this symbol up to give the translated code the same ra.
    s << "\tjal " << c.entry << "\n\tnop\nret_point:\n";
    s << "\tlui $26,%hi(dump)\n\taddiu $26,$26,%lo(dump)\n";
    // Everything is stored before the harness reuses any register but $26: $27 takes FCSR next,
    // and $2, $4, $5 and $6 become system call arguments. Moving those steps up would dump the
    // harness's values in place of the results.
    for (int r = 0; r < 32; r++) {
        if (r != 26) s << "\t" << store << " $" << r << "," << r * slot << "($26)\n";
    }
    for (int f = 0; f < 32; f++) s << "\t" << fstore << " $f" << f << "," << (32 + f) * slot << "($26)\n";
    s << "\tcfc1 $27,$31\n\tsw $27," << 64 * slot << "($26)\n";
    // The dump follows the region directly in .data, so one write of 0x2000 + 0x400 = 0x2400 bytes
    // sends both.
    s << "\tori $4,$0,1\n\tlui $5,%hi(region)\n\taddiu $5,$5,%lo(region)\n\tori $6,$0," << data_size + 0x400 << "\n";
    // Linux numbers its system calls per ABI: write is 6001 for n32 and 4004 for o32, and exit
    // below is 6058 and 4001.
    s << "\tori $2,$0," << (n32 ? 6001 : 4004) << "\n\tsyscall\n";
    s << "\tori $4,$0,0\n\tori $2,$0," << (n32 ? 6058 : 4001) << "\n\tsyscall\n\tnop\n";
    // region opens .data, which the linker script puts at data_vram. The included file must be
    // exactly data_size bytes long, or dump would not start where check looks for it.
    s << "\t.data\n\t.balign 16\nregion:\n\t.incbin \"" << data_file << "\"\ndump:\n\t.space 0x400\nreg_init:\n";
    std::vector<uint64_t> init(64, 0);
    for (auto [r, v] : c.registers) init[r] = v;
    // Set after the case's own registers, so a case cannot move a0 or sp out of the region.
    init[4] = data_vram;
    init[29] = stack_vram;
    // A distinct pattern for registers the case does not write. The low word cycles through 0,
    // 0x3F800000 and 0x7F000000, and n32 adds the register number in each upper byte: $f5 starts
    // as 0x050505057F000000. The run lambda repeats this formula, and the two must stay equal.
    for (int f = 0; f < 32; f++) init[32 + f] = 0x3F800000ull * (f % 3) + uint64_t(f) * (n32 ? 0x0101010100000000ull : 0);
    for (uint64_t v : init) {
        if (n32) s << "\t.dword " << v << "\n";
        else s << "\t.word " << uint32_t(v) << "\n";
    }
    return s.str();
}

std::vector<uint8_t> initial_data(const Case& c) {
    std::vector<uint8_t> data(data_size);
    // The factor 37 is odd, so any 256 consecutive bytes are all different and a load from the
    // wrong offset shows. The bytes start 11, 48, 85, 122. The same function feeds qemu and both
    // translated runs, so all begin with equal memory.
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 37 + 11);
    // Overlays are applied in order on top of the pattern, so a later one wins where two overlap.
    for (const auto& [offset, bytes] : c.data) std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
    return data;
}

// Reads up to eight bytes, most significant first, as the guest stored them.
uint64_t read_be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = (v << 8) | p[i];
    return v;
}

// What the first loop of the test gathers for a case, kept until the shared library is built and
// both translations can run. The pointer refers to the corpus row itself, and live stays beside
// live_entry because the entry pointer comes from it.
struct Prepared {
    const Case* c;
    std::string entry;            // the C function's name
    uint32_t ret_point = 0;       // ra as the harness's jal leaves it
    std::vector<uint8_t> qemu;    // data region, then the register dump
    std::string c_text;
    std::unique_ptr<N64Kravel::LiveCodeOutput> live;
    kravel_func live_entry = nullptr;
};

// The section address table of the live code: the corpus's one section stays where it was
// linked.
int32_t live_section_addresses[1] = {int32_t(text_vram)};

// Both address tables point at the same array, as the corpus has a single section. The array has
// static storage, so the pointers remain valid after this returns.
N64Kravel::LiveGeneratorSetup live_setup() {
    N64Kravel::LiveGeneratorSetup setup;
    setup.cop0_status_write = cop0_status_write;
    setup.cop0_status_read = cop0_status_read;
    setup.switch_error = switch_error;
    setup.do_break = do_break;
    setup.get_function = get_function;
    setup.syscall_handler = kravel_syscall_handler;
    setup.local_section_addresses = live_section_addresses;
    setup.reference_section_addresses = live_section_addresses;
    return setup;
}

// What one run of a translated function leaves.
struct RunResult {
    kravel_context ctx;
    // Memory as 32-bit words in host order, not as guest bytes, so it is compared with words read
    // big-endian from the dump.
    std::vector<uint32_t> region;
    uint32_t fcsr = 0;
};

// Reads the compiler and its flags from a file with one argument per line. A file that cannot be
// opened gives an empty list, which the test turns into a failure.
std::vector<std::string> compile_command() {
    std::ifstream in(KRAVEL_C_TEXT_COMPILE);
    std::vector<std::string> args;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) args.push_back(line);
    }
    return args;
}

// The parameter is the ABI, so each instance builds one library from all the cases of that ABI.
class Differential : public testing::TestWithParam<MipsAbi> {};

TEST_P(Differential, TranslatedCodeMatchesQemu) {
    const MipsAbi abi = GetParam();
    const bool n32 = abi == MipsAbi::n32;
    kravel_test::TempFolder folder("kravel_diff");
    std::vector<Prepared> prepared;
    std::string library_text = "#include \"kravel_test/c_text.h\"\n";
    // Kept apart so that every prototype can precede every body; a function may call one that is
    // defined after it.
    std::string prototypes, bodies;

    int index = 0;
    for (const Case& c : corpus) {
        if (c.abi != abi) continue;
        SCOPED_TRACE(c.name);
        Prepared p;
        p.c = &c;
        std::string source = c.source;
        // All cases of an ABI end up in one library, where several functions called fn_main would
        // clash. The first case's fn_main becomes fn_c0_main.
        const std::string prefix = "fn_c" + std::to_string(index++) + "_";
        // The search goes on behind the inserted prefix. The prefix starts with "fn_" itself, so
        // searching from the same place would find it again without end.
        for (size_t at = source.find("fn_"); at != std::string::npos; at = source.find("fn_", at + prefix.size())) {
            source.replace(at, 3, prefix);
        }
        std::string entry = c.entry;
        // Overwrites the first three characters unchecked, so an entry label has to start with
        // "fn_".
        entry.replace(0, 3, prefix);
        const auto dir = folder.path() / c.name;
        std::filesystem::create_directories(dir);
        const auto data_file = dir / "data.bin";
        {
            const auto data = initial_data(c);
            // The temporary stream closes at the end of the statement, so the file is complete
            // when the assembler includes it.
            std::ofstream(data_file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        }
        Case entry_case = c;
        // Points into the local string, which must live as long as entry_case is used. The
        // original row is left alone and is what p.c refers to.
        entry_case.entry = entry.c_str();
        {
            std::ofstream(dir / "case.s") << harness(entry_case, source, data_file.string());
        }
        std::vector<std::string> as = {"mips-linux-gnu-as", "-march=vr4300", "-EB", "-o", (dir / "case.o").string(),
                                       (dir / "case.s").string()};
        {
            // The fixed addresses put code and data where the constants say. The ABI sections are
            // given a place of their own, so they cannot push .text or .data away from theirs.
            std::ofstream(dir / "case.ld") << "ENTRY(_start)\nSECTIONS {\n"
                                              "  . = 0x00400000; .text : { *(.text) }\n"
                                              "  . = 0x00500000; .data : { *(.data) }\n"
                                              "  . = 0x00600000; .MIPS.abiflags : { *(.MIPS.abiflags) }\n"
                                              "  .reginfo : { *(.reginfo) }\n}\n";
        }
        std::vector<std::string> ld = {"mips-linux-gnu-ld", "-static", "-T", (dir / "case.ld").string(), "-o",
                                       (dir / "case.elf").string(), (dir / "case.o").string()};
        if (n32) {
            // Inserted behind element 0, which is the program name.
            as.insert(as.begin() + 1, "-mabi=n32");
            ld.insert(ld.begin() + 1, {"-m", "elf32btsmipn32"});
        }
        const auto assembled = kravel_test::run_process(as);
        // A fatal failure in the test body ends the test for this ABI, including the cases not yet
        // reached.
        ASSERT_EQ(assembled.status, 0) << assembled.err;
        const auto linked = kravel_test::run_process(ld);
        ASSERT_EQ(linked.status, 0) << linked.err;

        const auto run = kravel_test::run_process(n32 ? std::vector<std::string>{"qemu-mipsn32", "-cpu", "R4000",
                                                                                 (dir / "case.elf").string()}
                                                      : std::vector<std::string>{"qemu-mips", (dir / "case.elf").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        p.qemu.assign(run.out.begin(), run.out.end());
        // The harness writes a fixed amount, so any other size means that the dump cannot be split
        // at data_size.
        ASSERT_EQ(p.qemu.size(), data_size + 0x400);

        kravel_test::Assembled text;
        // The code is read back from the linked file, not the object file, so the %hi and %lo
        // parts of the jump table's address are already filled in.
        kravel_test::read_elf_text((dir / "case.elf").string(), text);
        ASSERT_TRUE(text.ok) << text.errors;
        // The symbol value counts from the start of the text, hence the addition.
        p.ret_point = text_vram + text.symbols.at("ret_point");
        const auto context = kravel_test::context_from(text, text_vram);
        // One list for the one section. Translation is expected to add nothing to it, which is
        // checked after the loop.
        std::vector<std::vector<uint32_t>> statics(1);
        for (size_t f = 0; f < context.functions.size(); f++) {
            std::ostringstream out;
            // Both streams are captured so that the translator's messages can go into the failure
            // text. They have to be released before the ASSERT below can return, because gtest
            // allows only one capture of a stream at a time.
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const bool ok = N64Kravel::translate_function_to_c(context, f, out, statics, false);
            const std::string err = testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(ok) << context.functions[f].name << ": " << err;
            prototypes += "KRAVEL_FUNC void " + context.functions[f].name + "(uint8_t* rdram, kravel_context* ctx);\n";
            bodies += out.str();
        }
        EXPECT_TRUE(statics[0].empty());
        p.entry = entry;

        // Built for the number of functions in the context, which are then translated in the same
        // order as for the C text. Their positions are what function_entries is indexed by later.
        N64Kravel::LiveGenerator live(context.functions.size(), live_setup());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (size_t f = 0; f < context.functions.size(); f++) {
            std::ostringstream discarded;
            // EXPECT, not ASSERT: the loop must reach the calls below that end the captures. The
            // text stream is thrown away because the machine code comes out of finalize.
            EXPECT_TRUE(N64Kravel::translate_function(live, context, f, discarded, statics, false));
        }
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        p.live = std::make_unique<N64Kravel::LiveCodeOutput>();
        // Entry addresses are read only after this step, once all functions have been translated
        // and the result is known to be good.
        live.finalize(*p.live);
        ASSERT_TRUE(p.live->good);
        p.live_entry = p.live->function_entries[kravel_test::function_index(context, entry)];
        ASSERT_NE(p.live_entry, nullptr);
        prepared.push_back(std::move(p));
    }

    const auto c_file = folder.path() / "translated.c";
    const auto library = folder.path() / "translated.so";
    std::ofstream(c_file) << library_text << prototypes << bodies;
    std::vector<std::string> cc = compile_command();
    ASSERT_FALSE(cc.empty());
    // -lm stands after the source file, as a linker may resolve libraries in the order given. The
    // include path is joined by literal concatenation, so the macro must expand to a string
    // literal.
    cc.insert(cc.end(), {"-I", KRAVEL_SOURCE_ROOT "/testing", "-o", library.string(), c_file.string(), "-lm"});
    const auto compiled = kravel_test::run_process(cc);
    ASSERT_EQ(compiled.status, 0) << compiled.err;

    std::string error;
    // The library has to stay open while functions from it run, so it lives in the test's own
    // scope, outside the loop over the cases.
    platform::DynamicLibrary lib = platform::DynamicLibrary::open(library, &error);
    ASSERT_TRUE(lib.valid()) << error;

    // Runs a translated function over synthetic RDRAM whose N64 addresses are the guest's: the
    // region lies at data_vram.
    auto run = [&](const Prepared& p, kravel_func function) {
        RunResult r;
        r.region.resize(data_size / 4);
        const auto data = initial_data(*p.c);
        // Each group of four guest bytes becomes one host word: 11, 48, 85, 122 is stored as
        // 0x0B30557A.
        for (size_t i = 0; i < r.region.size(); i++) r.region[i] = uint32_t(read_be(&data[4 * i], 4));
        // Guest address 0x80000000 corresponds to rdram itself. The 32-bit subtraction wraps to
        // 0x80500000, so rdram lies that far below the region and an access to data_vram hits its
        // first word. The arithmetic is done on integers because the result points outside the
        // vector.
        uint8_t* rdram = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(r.region.data()) -
                                                    uintptr_t(data_vram - 0x80000000u));
        kravel_context& ctx = r.ctx;
        kravel::init_context(ctx);
        if (n32) cop0_status_write(&ctx, 0x04000000u);  // FR=1
        // Treats r0 to r31 as one array, which relies on the context declaring them side by side
        // in order. The FPU registers are reached from f0 in the same way.
        uint64_t* gpr = &ctx.r0;
        // o32 values are cut to 32 bits and sign-extended, which is how check expects to find them
        // again.
        for (auto [reg, v] : p.c->registers) gpr[reg] = n32 ? v : kravel::sext32(uint32_t(v));
        gpr[4] = data_vram;
        gpr[29] = stack_vram;
        // Equal to the address jal left under qemu. The calls case saves ra on its stack, so
        // another value would differ in memory as well as in the register.
        gpr[31] = p.ret_point;
        for (int f = 0; f < 32; f++) {
            const uint64_t v = 0x3F800000ull * (f % 3) + uint64_t(f) * (n32 ? 0x0101010100000000ull : 0);
            // With FR=1 every register has its own 64 bits. With FR=0 the even ones use the low
            // word, and fpr_odd finds the place of an odd one.
            if (n32) (&ctx.f0)[f].u64 = v;
            else if (f % 2 == 0) (&ctx.f0)[f].u32l = uint32_t(v);
            else kravel::fpr_odd(&ctx, f) = uint32_t(v);
        }
        // A case may leave another rounding mode behind; rounding_modes ends with 2. The mode is
        // therefore reset before the call, read right after it and reset again, so that neither
        // the next run nor the test's own code inherits it.
        kravel::fcsr_write(0);
        function(rdram, &ctx);
        r.fcsr = kravel::fcsr_read();
        kravel::fcsr_write(0);
        return r;
    };

    // Compares a run with the qemu dump.
    auto check = [&](const Prepared& p, RunResult& r) {
        const uint64_t* gpr = &r.ctx.r0;
        const uint8_t* dump = p.qemu.data() + data_size;
        const int slot = n32 ? 8 : 4;
        for (int reg = 1; reg < 32; reg++) {
            // $26 holds the address of the dump by the time registers are stored, so it says
            // nothing about the case.
            if (reg == 26 || reg == 27) continue;  // the harness's own
            uint64_t expected = read_be(dump + reg * slot, slot);
            // The o32 dump has 32-bit slots while the context keeps 64 bits: 0x87654321 is
            // expected as 0xFFFFFFFF87654321.
            if (!n32) expected = kravel::sext32(uint32_t(expected));
            EXPECT_EQ(gpr[reg], expected) << "r" << reg;
        }
        for (int f = 0; f < 32; f++) {
            const uint64_t expected = read_be(dump + (32 + f) * slot, slot);
            const uint64_t actual = n32 ? (&r.ctx.f0)[f].u64
                                        : (f % 2 == 0 ? (&r.ctx.f0)[f].u32l : kravel::fpr_odd(&r.ctx, f));
            EXPECT_EQ(actual, expected) << "f" << f;
        }
        // Only the two rounding mode bits are kept. The guest's FCSR also collects exception flags
        // and the condition bit, which the translation does not report.
        EXPECT_EQ(r.fcsr, read_be(dump + 64 * slot, 4) & 3) << "fcsr";
        int memory_mismatches = 0;
        // At most eight words are reported per run, so a misplaced store does not bury the
        // register failures.
        for (size_t i = 0; i < r.region.size() && memory_mismatches < 8; i++) {
            // The region is the first part of the dump, so word i starts at byte 4 * i.
            const uint32_t expected = uint32_t(read_be(&p.qemu[4 * i], 4));
            if (r.region[i] != expected) {
                ADD_FAILURE() << std::hex << "word at 0x" << data_vram + 4 * i << ": 0x" << r.region[i] << " vs 0x"
                              << expected;
                memory_mismatches++;
            }
        }
    };

    for (const Prepared& p : prepared) {
        SCOPED_TRACE(p.c->name);
        // The library is built from a C file, so the function is exported under its plain name.
        auto function = lib.function<kravel_func>(p.entry.c_str(), &error);
        ASSERT_NE(function, nullptr) << error;
        // Every run builds its own context and memory from the case, so the live run below does
        // not see what the C translation stored.
        RunResult from_c = run(p, function);
        {
            SCOPED_TRACE("C translation");
            check(p, from_c);
        }
        RunResult live = run(p, p.live_entry);
        {
            SCOPED_TRACE("live translation");
            check(p, live);
        }
        // The two translations agree on the whole register file and region, beyond what the
        // dump shows (HI, LO and the harness's registers included).
        EXPECT_EQ(std::memcmp(&from_c.ctx, &live.ctx, offsetof(kravel_context, f_odd)), 0);
        EXPECT_EQ(from_c.region, live.region);
    }
}

INSTANTIATE_TEST_SUITE_P(Abis, Differential, testing::Values(MipsAbi::o32, MipsAbi::n32),
                         [](const testing::TestParamInfo<MipsAbi>& info) {
                             // gtest accepts only letters, digits and underscores in these names.
                             return info.param == MipsAbi::o32 ? std::string("Mips32Fr0") : std::string("Mips64Fr1");
                         });

} // namespace
