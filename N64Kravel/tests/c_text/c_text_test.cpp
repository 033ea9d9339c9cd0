// The C generator's text, byte for byte: function shapes through the driver, and the
// operand, expression and statement forms of single operations.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "N64Kravel/c_generator.h"
#include "support/assembled_context.h"

namespace {

using N64Kravel::InstrId;
using N64Kravel::InstructionContext;

// Gives the opening that the whole-function texts below are built on: the signature with the
// function's name, then the local declarations of hi, lo, result and c1cs. It ends in a newline,
// so the first expected body line follows directly. StatementTexts compares begin_function against
// this same string.
const std::string header_of(const std::string& name) {
    return "KRAVEL_FUNC void " + name + "(uint8_t* rdram, kravel_context* ctx) {\n"
           "    uint64_t hi = 0, lo = 0, result = 0;\n"
           "    int c1cs = 0;\n";
}

// What one run of the driver leaves behind: its return value, the generated C, and what it printed
// on the two standard streams.
struct Translation {
    bool ok;
    std::string text;
    std::string out;
    std::string err;
    // One list per section of the context, each holding the addresses of callees that were called
    // under a generated static name. StaticCalleesAndRefusedInstructions reads list 0.
    std::vector<std::vector<uint32_t>> statics;
};

// Runs the driver on one named function of a prepared context. JumpTableSwitch calls this overload
// directly with its own context; most tests go through the overload that takes assembly source.
Translation translate(const N64Kravel::CodeContext& context, const std::string& function) {
    Translation t;
    // The driver gets this vector by reference, so it is sized to one list per section before the
    // call.
    t.statics.resize(context.sections.size());
    std::ostringstream text;
    // Both captures must start before the driver runs, or its messages would go to the real
    // streams. GoogleTest allows one active capture per stream, so each translate call has to end
    // its captures before the next one begins.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    t.ok = N64Kravel::translate_function_to_c(context, kravel_test::function_index(context, function), text, t.statics,
                                              false);
    // Fetching the captured text also ends the capture and gives the stream back.
    t.err = testing::internal::GetCapturedStderr();
    t.out = testing::internal::GetCapturedStdout();
    t.text = text.str();
    return t;
}

// Assembles the source and translates one of its functions. The code is placed from 0x80000000
// with four bytes per instruction, which is how the addresses in the expected texts can be
// counted: the third instruction is at 0x80000008.
Translation translate(const std::string& source, const std::string& function) {
    return translate(kravel_test::context_from(kravel_test::assemble_mips(source)), function);
}

// On MIPS the instruction after a jump runs before the jump takes effect, so its C has to come
// before the return statement.
TEST(CText, ReturnWithItsDelaySlot) {
    const auto t = translate("fn_f:\n jr $31\n addiu $2,$0,1\n", "fn_f");
    ASSERT_TRUE(t.ok) << t.err;
    // The addiu at 0x80000004 is written twice: once ahead of the return, where it does its work,
    // and once at its own place in the instruction order, where control does not arrive because
    // the return precedes it. Register 0 is written as the literal 0, and the immediate 1 as 0X1.
    EXPECT_EQ(t.text, header_of("fn_f") +
                          "    // 0x80000000: jr\tra\n"
                          "    // 0x80000004: addiu\tv0,zero,1\n"
                          "    ctx->r2 = ADD32(0, 0X1);\n"
                          "    return;\n"
                          "    // 0x80000004: addiu\tv0,zero,1\n"
                          "    ctx->r2 = ADD32(0, 0X1);\n"
                          ";}\n");
}

// Two calls in a row show that the after_ labels are numbered from 0 in the order of the calls.
// The callee starts at 0x80000018 because the caller has six instructions, and 6 * 4 = 0x18.
TEST(CText, CallsTakeAfterLabelsInOrder) {
    const auto t = translate(R"(
fn_caller:
    jal fn_callee
    nop
    jal fn_callee
    addiu $4,$0,2
    jr $31
    nop
fn_callee:
    jr $31
    nop
)",
                             "fn_caller");
    ASSERT_TRUE(t.ok) << t.err;
    // Each call is followed by a goto over the second copy of its delay slot. For the second call,
    // a0 = 2 is set before fn_callee runs; without the jump to after_1 the same assignment would
    // run again after the call and overwrite whatever the callee left in r4. A nop yields its
    // comment and an empty line.
    EXPECT_EQ(t.text, header_of("fn_caller") +
                          "    // 0x80000000: jal\t0x80000018\n"
                          "    // 0x80000004: nop\n"
                          "\n"
                          "    fn_callee(rdram, ctx);\n"
                          "        goto after_0;\n"
                          "    // 0x80000004: nop\n"
                          "\n"
                          "    after_0:\n"
                          "    // 0x80000008: jal\t0x80000018\n"
                          "    // 0x8000000C: addiu\ta0,zero,2\n"
                          "    ctx->r4 = ADD32(0, 0X2);\n"
                          "    fn_callee(rdram, ctx);\n"
                          "        goto after_1;\n"
                          "    // 0x8000000C: addiu\ta0,zero,2\n"
                          "    ctx->r4 = ADD32(0, 0X2);\n"
                          "    after_1:\n"
                          "    // 0x80000010: jr\tra\n"
                          "    // 0x80000014: nop\n"
                          "\n"
                          "    return;\n"
                          "    // 0x80000014: nop\n"
                          "\n"
                          ";}\n");
}

// A branch-likely instruction runs its delay slot when the branch is taken and cancels it
// otherwise, unlike a plain branch, whose slot runs either way.
TEST(CText, BranchLikelySkipsItsDelaySlotOnFallThrough) {
    const auto t = translate(R"(
fn_f:
    beql $4,$5,target
    addiu $2,$0,1
    addiu $2,$0,2
target:
    jr $31
    nop
)",
                             "fn_f");
    ASSERT_TRUE(t.ok) << t.err;
    // With r4 equal to r5, the copy inside the if sets r2 to 1 and control goes to L_8000000C, so
    // r2 stays 1. Otherwise goto skip_0 passes over the copy in instruction order and r2 becomes
    // 2. Without that goto, the fall-through path would run an instruction the processor cancels.
    EXPECT_EQ(t.text, header_of("fn_f") +
                          "    // 0x80000000: beql\ta0,a1,L_8000000C\n"
                          "    if (ctx->r4 == ctx->r5) {\n"
                          "        // 0x80000004: addiu\tv0,zero,1\n"
                          "    ctx->r2 = ADD32(0, 0X1);\n"
                          "            goto L_8000000C;\n"
                          "    }\n"
                          "    goto skip_0;\n"
                          "    // 0x80000004: addiu\tv0,zero,1\n"
                          "    ctx->r2 = ADD32(0, 0X1);\n"
                          "    skip_0:\n"
                          "    // 0x80000008: addiu\tv0,zero,2\n"
                          "    ctx->r2 = ADD32(0, 0X2);\n"
                          "L_8000000C:\n"
                          "    // 0x8000000C: jr\tra\n"
                          "    // 0x80000010: nop\n"
                          "\n"
                          "    return;\n"
                          "    // 0x80000010: nop\n"
                          "\n"
                          ";}\n");
}

// Three jumps that do not go to another place inside the function: a branch to itself, a jump to
// another function's start, and a jump through a register other than the return address.
TEST(CText, SelfBranchPausesAndTailCallsReturn) {
    // The branch at 0x80000000 targets its own address. It becomes a call to pause_self in place
    // of a goto, and its delay slot is written once, after that call. The label is still emitted,
    // though no goto in the text uses it.
    const auto paused = translate("fn_f:\n b fn_f\n nop\n", "fn_f");
    ASSERT_TRUE(paused.ok) << paused.err;
    EXPECT_EQ(paused.text, header_of("fn_f") +
                               "L_80000000:\n"
                               "    // 0x80000000: b\tL_80000000\n"
                               "    pause_self(rdram);\n"
                               "    // 0x80000004: nop\n"
                               "\n"
                               ";}\n");

    // fn_a has two instructions, so fn_b begins at 0x80000008. The jump there becomes a call
    // followed by a return, since a C goto cannot leave its function. The disassembly comment
    // still spells the target as L_80000008, and the driver notes the tail call on stdout.
    const auto tail = translate("fn_a:\n j fn_b\n nop\nfn_b:\n jr $31\n nop\n", "fn_a");
    ASSERT_TRUE(tail.ok) << tail.err;
    EXPECT_EQ(tail.out, "[Info] Tail call in fn_a to 0x80000008\n");
    EXPECT_EQ(tail.text, header_of("fn_a") +
                             "    // 0x80000000: j\tL_80000008\n"
                             "    // 0x80000004: nop\n"
                             "\n"
                             "    fn_b(rdram, ctx);\n"
                             "    return;\n"
                             "    // 0x80000004: nop\n"
                             "\n"
                             ";}\n");

    // With no jump table load ahead of it, jr through t9 is taken as a tail call whose target is
    // known at run time, so the function is looked up from the register value. The delay slot
    // comes before the lookup, as with other jumps.
    const auto indirect = translate("fn_f:\n jr $25\n nop\n", "fn_f");
    ASSERT_TRUE(indirect.ok) << indirect.err;
    EXPECT_EQ(indirect.out, "[Info] Indirect tail call in fn_f\n");
    EXPECT_EQ(indirect.text, header_of("fn_f") +
                                 "    // 0x80000000: jr\tt9\n"
                                 "    // 0x80000004: nop\n"
                                 "\n"
                                 "    LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"
                                 "    return;\n"
                                 "    // 0x80000004: nop\n"
                                 "\n"
                                 ";}\n");
}

// A loop back to the first instruction in a function that also tail-calls an earlier one:
// the earlier function's address must not take the first instruction's label.
TEST(CText, LoopToTheFirstInstructionBesideATailCallToAnEarlierFunction) {
    // fn_early fills 0x80000000 and 0x80000004, so fn_loop begins at 0x80000008. The bne goes back
    // to that address, while the final j goes to 0x80000000, below the function's own start.
    const auto t = translate(R"(
fn_early:
    jr $31
    nop
fn_loop:
    addiu $4,$4,-1
    bne $4,$0,fn_loop
    nop
    j fn_early
    nop
)",
                             "fn_loop");
    ASSERT_TRUE(t.ok) << t.err;
    // Both labels stand ahead of the first instruction, and the loop has to name L_80000008, its
    // own address. The jump to 0x80000000 turns into a call and a return and needs no goto. The
    // immediate -1 is written with its sign before the prefix, as -0X1.
    EXPECT_EQ(t.text, header_of("fn_loop") +
                          "L_80000000:\n"
                          "L_80000008:\n"
                          "    // 0x80000008: addiu\ta0,a0,-1\n"
                          "    ctx->r4 = ADD32(ctx->r4, -0X1);\n"
                          "    // 0x8000000C: bne\ta0,zero,L_80000008\n"
                          "    if (ctx->r4 != 0) {\n"
                          "        // 0x80000010: nop\n"
                          "\n"
                          "            goto L_80000008;\n"
                          "    }\n"
                          "    // 0x80000010: nop\n"
                          "\n"
                          "    // 0x80000014: j\tL_80000000\n"
                          "    // 0x80000018: nop\n"
                          "\n"
                          "    fn_early(rdram, ctx);\n"
                          "    return;\n"
                          "    // 0x80000018: nop\n"
                          "\n"
                          ";}\n");
}

// First a callee reached under a generated name, then a row of sources the driver turns down, each
// with the exact message it prints.
TEST(CText, StaticCalleesAndRefusedInstructions) {
    // The callee's label here is inner, without the fn_ prefix of the other tests' functions. It
    // follows four instructions, so it is at 0x80000010, and the call is named from its section
    // and address: static_0_80000010.
    const auto statics = translate("fn_f:\n jal inner\n nop\n jr $31\n nop\ninner:\n jr $31\n nop\n", "fn_f");
    ASSERT_TRUE(statics.ok) << statics.err;
    EXPECT_NE(statics.text.find("    static_0_80000010(rdram, ctx);\n        goto after_0;\n"), std::string::npos)
        << statics.text;
    // The address must also be reported in the list of section 0, and just once. Without it a
    // caller would have a call to static_0_80000010 and no record of which address that name
    // stands for.
    EXPECT_EQ(statics.statics[0], std::vector<uint32_t>{0x80000010});

    // A source and the message expected on stderr, without the closing line that the loop below
    // adds where it applies.
    struct Case {
        const char* source;
        const char* error;
    } refused[] = {
        {"fn_f:\n mfc0 $4,$13\n", "Unhandled cop0 register in mfc0: 13\n"},
        {"fn_f:\n mtc0 $4,$9\n", "Unhandled cop0 register in mtc0: 9\n"},
        {"fn_f:\n cfc1 $4,$0\n", "Invalid FP control register for cfc1: 0\n"},
        {"fn_f:\n ctc1 $4,$25\n", "Invalid FP control register for ctc1: 25\n"},
        {"fn_f:\n jalr $5,$25\n nop\n", "Invalid return address reg for jalr: f5\n"},
        {"fn_f:\n trunc.l.s $f0,$f2\n", "Unhandled instruction: trunc.l.s\n"},
        {"fn_f:\n teq $4,$5\n", "Unhandled instruction: teq\n"},
        {"fn_f:\n jal 0x80400000\n nop\n", "No function found for jal target: 0x80400000\n"},
        {"fn_f:\n j 0x80400000\n nop\n", "Unhandled branch in fn_f at 0x80000000 to 0x80400000\n"},
        {"fn_f:\n beq $4,$5,fn_f\n b fn_f\n nop\n", "Branch or jump in the delay slot at 0x80000004 in fn_f\n"},
        {"fn_f:\n lw $4,2($29)\n", "Invalid alignment on offset for lw from stack: 2\nFailed to analyze fn_f\n"},
    };
    // Each source has one function, fn_f, and stops the driver for one reason. In the delay slot
    // case the inner branch is at 0x80000004, right after the beq. In the last case the stack
    // offset 2 is rejected as misaligned for a word load.
    for (const Case& c : refused) {
        const auto t = translate(c.source, "fn_f");
        EXPECT_FALSE(t.ok) << c.source;
        // A failure while the function is being translated ends with one more fixed line on
        // stderr. A failure in the analysis ahead of it ends with its own "Failed to analyze" line
        // and does not get the other, so the expected tail is empty there.
        const std::string tail = std::string(c.error).find("Failed to analyze") != std::string::npos
                                     ? ""
                                     : "Error in voziroiling fn_f, clearing output file\n";
        // The whole of stderr is compared, so an extra or repeated message fails as well as a
        // wrong one.
        EXPECT_EQ(t.err, c.error + tail) << c.source;
    }
    // The text of the instructions before the failing one stays.
    const auto partial = translate("fn_f:\n addiu $4,$4,1\n mfc0 $4,$13\n", "fn_f");
    EXPECT_NE(partial.text.find("ctx->r4 = ADD32(ctx->r4, 0X1);\n"), std::string::npos);
}

// The usual compiled form of a switch: a bounds check, an index scaled by four, a table load and a
// jump through the loaded register. The lui gives 0x80000000 and the load adds 0x40, so the table
// is at 0x80000040. The sltiu limit of 2 matches its two entries, which point at case0
// (0x80000020) and out (0x80000028).
TEST(CText, JumpTableSwitch) {
    auto context = kravel_test::context_from(kravel_test::assemble_mips(R"(
fn_f:
    sltiu $1,$4,2
    beq $1,$0,out
    sll $14,$4,2
    lui $1,0x8000
    addu $1,$1,$14
    lw $14,0x40($1)
    jr $14
    nop
case0:
    jr $31
    addiu $2,$0,10
out:
    jr $31
    addiu $2,$0,30
data:
    .org 0x40
    .word 0x80000020, 0x80000028
)"));
    const auto t = translate(context, "fn_f");
    ASSERT_TRUE(t.ok) << t.err;
    const std::string text = t.text;
    // The scaled index in t6 is saved before the addu, because the following lw uses t6 as its
    // destination and would destroy it before the switch. That lw is written as an address sum,
    // not as a memory read; the switch takes the place of the loaded target.
    EXPECT_NE(text.find("    // 0x80000010: addu\tat,at,t6\n"
                        "    gpr jr_addend_80000018 = ctx->r14;\n"
                        "    ctx->r1 = ADD32(ctx->r1, ctx->r14);\n"
                        "    // 0x80000014: lw\tt6,64(at)\n"
                        "    ctx->r14 = ADD32(ctx->r1, 0X40);\n"),
              std::string::npos)
        << text;
    // The saved value is the index times four, so shifting right by two restores it: index 1 was
    // scaled to 4, and 4 >> 2 selects case 1, L_80000028. The default reports the address of the
    // jr and that of the table.
    EXPECT_NE(text.find("    switch (jr_addend_80000018 >> 2) {\n"
                        "    case 0: goto L_80000020; break;\n"
                        "    case 1: goto L_80000028; break;\n"
                        "        default: switch_error(__func__, 0x80000018, 0x80000040);\n"
                        "    }\n"),
              std::string::npos)
        << text;
    // No branch in the source names 0x80000020; it appears as a target just in the table. The
    // label has to be made from the table entry, or the goto in case 0 would have nowhere to go.
    EXPECT_NE(text.find("L_80000020:\n    // 0x80000020: jr\tra\n"), std::string::npos) << text;
}

// Single operations through the generator, from the tables' entries.
struct OpCase {
    InstrId id;
    InstructionContext ctx;
    // The full expected output including its newline, or an empty string where the operation must
    // write nothing.
    const char* text;
};

// Builds an instruction context from its register fields. The floating-point registers share bits
// with the integer ones in the MIPS encoding: fs is in the place of rd, ft of rt and fd of sa. So
// regs(2, 0, 4, 0, 6) for mul.d means fs 2, ft 4 and fd 6, which gives f6 = f2 * f4.
InstructionContext regs(int rd, int rs, int rt, uint16_t imm = 0, int sa = 0) {
    InstructionContext c;
    c.rd = rd;
    c.rs = rs;
    c.rt = rt;
    c.imm = imm;
    c.sa = sa;
    c.fd = sa;
    c.fs = rd;
    c.ft = rt;
    return c;
}

// Adds relocation fields to a context. It takes and returns the context by value, so it can be
// wrapped around regs() inside a table row.
InstructionContext reloc(InstructionContext c, uint8_t type, uint16_t section, uint32_t offset, bool reference) {
    c.reloc_type = type;
    c.reloc_section = section;
    c.reloc_offset = offset;
    c.reloc_is_reference = reference;
    return c;
}

// Sends an operation to the generator method that belongs to the table holding its id, and returns
// the text. The stream and the generator are new for each call, so no row can affect the next.
std::string emit(InstrId id, const InstructionContext& c) {
    std::ostringstream out;
    N64Kravel::CGenerator generator(out);
    if (auto e = N64Kravel::binary_operations.find(id); e != N64Kravel::binary_operations.end()) {
        generator.binary_operation(e->second, c);
    } else if (auto u = N64Kravel::unary_operations.find(id); u != N64Kravel::unary_operations.end()) {
        generator.unary_operation(u->second, c);
    } else if (auto s = N64Kravel::store_operations.find(id); s != N64Kravel::store_operations.end()) {
        generator.store_operation(s->second, c);
    } else if (auto b = N64Kravel::conditional_branches.find(id); b != N64Kravel::conditional_branches.end()) {
        // Writes just the opening line of the if; the body and the closing brace are left to the
        // caller, so the branch rows end in an open brace.
        generator.open_branch(b->second, c);
    } else {
        // Ids found in none of the four tables end here. That covers mult, div and ddivu, and also
        // jr, for which multiply_divide must write nothing.
        generator.multiply_divide(id, c.rs, c.rt);
    }
    return out.str();
}

TEST(CText, OperationTexts) {
    // The same 16 bits print according to the operand's kind: 0xFFE8 is -0X18 for addiu (0xFFE8 -
    // 0x10000 = -0x18) but 0XFFE8 for andi. An odd register used as a 32-bit word goes through
    // f_odd at (n - 1) * 2, so f5 uses index 8, while an even one uses its u32l member. In the
    // sltu and sltiu rows the U64 cast appears on the literal 0 and not on a register.
    const OpCase cases[] = {
        // fs 5 and 4 as a 32-bit word: odd registers go through f_odd.
        {InstrId::mfc1, regs(5, 0, 4), "ctx->r4 = (int32_t)ctx->f_odd[(5 - 1) * 2];\n"},
        {InstrId::mfc1, regs(4, 0, 4), "ctx->r4 = (int32_t)ctx->f4.u32l;\n"},
        {InstrId::mtc1, regs(1, 0, 0), "ctx->f_odd[(1 - 1) * 2] = 0;\n"},
        {InstrId::addiu, regs(0, 29, 29, 0xFFE8), "ctx->r29 = ADD32(ctx->r29, -0X18);\n"},
        {InstrId::andi, regs(0, 4, 2, 0xFFE8), "ctx->r2 = ctx->r4 & 0XFFE8;\n"},
        {InstrId::lui, regs(0, 0, 8, 0x1234), "ctx->r8 = S32((uint32_t)0X1234 << 16);\n"},
        {InstrId::addu, regs(0, 4, 5), ""},  // register 0 as the destination: nothing
        {InstrId::mflo, regs(0, 0, 0), ""},
        {InstrId::negu, regs(2, 0, 3), "ctx->r2 = SUB32(0, ctx->r3);\n"},
        {InstrId::sll, regs(2, 0, 4, 0, 2), "ctx->r2 = S32(ctx->r4 << 2);\n"},
        {InstrId::srl, regs(2, 0, 4, 0, 2), "ctx->r2 = S32(U32(ctx->r4) >> 2);\n"},
        {InstrId::srav, regs(2, 5, 4), "ctx->r2 = S32(SIGNED(ctx->r4) >> (ctx->r5 & 31));\n"},
        {InstrId::dsll32, regs(2, 0, 4, 0, 3), "ctx->r2 = ctx->r4 << (3 + 32);\n"},
        {InstrId::nor, regs(2, 4, 5), "ctx->r2 = ~(ctx->r4 | ctx->r5);\n"},
        {InstrId::slt, regs(2, 4, 5), "ctx->r2 = SIGNED(ctx->r4) < SIGNED(ctx->r5) ? 1 : 0;\n"},
        {InstrId::sltiu, regs(0, 4, 2, 0xFFFF), "ctx->r2 = ctx->r4 < -0X1 ? 1 : 0;\n"},
        // Register 0 against a negative immediate still compares unsigned (0 < 2^64 - 1).
        {InstrId::sltiu, regs(0, 0, 8, 0xFFFF), "ctx->r8 = U64(0) < -0X1 ? 1 : 0;\n"},
        {InstrId::sltu, regs(8, 0, 5), "ctx->r8 = U64(0) < ctx->r5 ? 1 : 0;\n"},
        {InstrId::lw, regs(0, 29, 8, 0x14), "ctx->r8 = MEM_W(ctx->r29, 0X14);\n"},
        {InstrId::lwl, regs(0, 29, 8, 4), "ctx->r8 = do_lwl(rdram, ctx->r8, ctx->r29, 0X4);\n"},
        {InstrId::ldc1, regs(0, 4, 20, 8), "ctx->f20.u64 = LD(ctx->r4, 0X8);\n"},
        {InstrId::sw, regs(0, 29, 8, 0x14), "MEM_W(0X14, ctx->r29) = ctx->r8;\n"},
        {InstrId::sdc1, regs(0, 29, 20, 0x28), "SD(ctx->f20.u64, 0X28, ctx->r29);\n"},
        {InstrId::swr, regs(0, 29, 8, 7), "do_swr(rdram, 0X7, ctx->r29, ctx->r8);\n"},
        {InstrId::sb, regs(0, 4, 0, 1), "MEM_B(0X1, ctx->r4) = 0;\n"},
        {InstrId::add_s, regs(2, 0, 4, 0, 0), "ctx->f0.fl = ctx->f2.fl + ctx->f4.fl;\n"},
        {InstrId::mul_d, regs(2, 0, 4, 0, 6), "ctx->f6.d = MUL_D(ctx->f2.d, ctx->f4.d);\n"},
        {InstrId::c_f_s, regs(2, 0, 4), "c1cs = 0;\n"},
        {InstrId::c_lt_d, regs(2, 0, 4), "c1cs = ctx->f2.d < ctx->f4.d;\n"},
        {InstrId::cvt_w_s, regs(2, 0, 0, 0, 4), "ctx->f4.u32l = CVT_W_S(ctx->f2.fl);\n"},
        {InstrId::round_w_d, regs(2, 0, 0, 0, 4), "ctx->f4.u32l = lround(ctx->f2.d);\n"},
        {InstrId::floor_w_s, regs(2, 0, 0, 0, 3), "ctx->f_odd[(3 - 1) * 2] = S32(floorf(ctx->f2.fl));\n"},
        {InstrId::neg_d, regs(2, 0, 0, 0, 0), "ctx->f0.d = -ctx->f2.d;\n"},
        {InstrId::bc1f, regs(0, 0, 0), "if (!c1cs) {\n"},
        {InstrId::bc1t, regs(0, 0, 0), "if (c1cs) {\n"},
        {InstrId::bltz, regs(0, 4, 0), "if (SIGNED(ctx->r4) < 0) {\n"},
        {InstrId::bgez, regs(0, 4, 0), "if (SIGNED(ctx->r4) >= 0) {\n"},
        {InstrId::beq, regs(0, 4, 0), "if (ctx->r4 == 0) {\n"},
        {InstrId::mult, regs(0, 4, 5),
         "result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {InstrId::div, regs(0, 4, 0),
         "lo = S32(S64(S32(ctx->r4)) / S64(S32(0))); hi = S32(S64(S32(ctx->r4)) % S64(S32(0)));\n"},
        {InstrId::ddivu, regs(0, 4, 5), "DDIVU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {InstrId::jr, regs(0, 4, 5), ""},  // not a multiply or divide: nothing
        // Relocated immediates: "(int16_t)" only for the signed form, "REF_" only for references.
        {InstrId::addiu, reloc(regs(0, 4, 4, 0x1A0), 6, 2, 0x1A0, true),
         "ctx->r4 = ADD32(ctx->r4, (int16_t)REF_RELOC_LO16(2, 0X1A0));\n"},
        {InstrId::lui, reloc(regs(0, 0, 4), 5, 1, 0x10, false), "ctx->r4 = S32((uint32_t)RELOC_HI16(1, 0X10) << 16);\n"},
        {InstrId::ori, reloc(regs(0, 4, 4), 6, 1, 0x10, false), "ctx->r4 = ctx->r4 | RELOC_LO16(1, 0X10);\n"},
    };
    for (const OpCase& c : cases) {
        // The rows carry no names, so the mnemonic is added to a failure to tell which one it was.
        EXPECT_EQ(emit(c.id, c.ctx), c.text) << N64Kravel::mnemonic(c.id);
    }
    // In the rows above, relocation type 5 prints as HI16 and type 6 as LO16. Type 2 has no such
    // form for an immediate, and the generator must throw instead of writing the plain number.
    EXPECT_THROW(emit(InstrId::addiu, reloc(regs(0, 4, 4), 2, 0, 0, false)), std::runtime_error);
}

// Calls the generator's statement methods directly, without the driver, and checks the text after
// each small group.
TEST(CText, StatementTexts) {
    N64Kravel::CodeContext context;
    // With this set, return_from_function writes TRACE_RETURN() ahead of the return. The function
    // texts above come from contexts that do not show it.
    context.trace_entry = true;
    // The import and the event are registered so that call_reference_symbol can find entry 0 of
    // each; their names come back below as the names of the called C functions.
    context.add_dependency("dep");
    context.add_import("imported", 0);
    context.add_event("happened");
    N64Kravel::JumpTable table;
    // This address supplies the suffix of the variable jr_addend_80001234. The table needs no
    // entries, since just the declaration and the opening of the switch are written from it.
    table.jr_vram = 0x80001234;
    std::ostringstream out;
    N64Kravel::CGenerator g(out);
    // Returns what was written since the last call and empties the stream, so each expectation
    // sees just its own statements. The text is copied out before the clear.
    auto take = [&] {
        std::string s = out.str();
        out.str("");
        return s;
    };
    // The address of a break is written in decimal: 0x80000400 is 2147483648 + 1024 = 2147484672.
    // The system call below writes the same address in hexadecimal.
    g.break_instruction(0x80000400);
    EXPECT_EQ(take(), "do_break(2147484672);\n");
    g.system_call(0x80000400);
    EXPECT_EQ(take(), "kravel_syscall_handler(rdram, ctx, 0x80000400);\n");
    g.write_cop0_status(4);
    // This text ends without a newline, unlike the statements around it.
    EXPECT_EQ(take(), "cop0_status_write(ctx, ctx->r4);");
    // Reading a control register into register 0 has no effect on MIPS, so neither call may write
    // anything.
    g.read_cop0_status(0);
    g.read_fpu_control(0);
    EXPECT_EQ(take(), "");
    g.read_fpu_control(2);
    // As a source, register 0 does count: it is written as the literal 0, and the statement stays.
    g.write_fpu_control(0);
    EXPECT_EQ(take(), "ctx->r2 = get_cop1_cs();\nset_cop1_cs(0);\n");
    // The flag of check_nan_value picks the member to test: true gives the double d, false the
    // single fl. The NaN checks end in a space and not in a newline, so whatever is written next
    // continues on their line.
    g.check_float_mode(3);
    g.check_nan_value(4, true);
    g.check_nan_value(5, false);
    EXPECT_EQ(take(), "CHECK_FR(ctx, 3);\n    NAN_CHECK(ctx->f4.d); NAN_CHECK(ctx->f5.fl); ");
    // The declaration and the switch build the variable's name from the same jr_vram, and the
    // declaration has to come first for the C to compile. The 4 given to open_switch does not show
    // in the text.
    g.declare_jump_table_addend(table, 0);
    g.open_switch(context, table, 4);
    EXPECT_EQ(take(), "gpr jr_addend_80001234 = 0;\nswitch (jr_addend_80001234 >> 2) {\n");
    // A call through a register and one through a fixed address use the same lookup; register 0
    // again becomes the literal 0.
    g.call_by_register(0);
    g.call_by_lookup(0x80001000);
    EXPECT_EQ(take(), "LOOKUP_FUNC(0)(rdram, ctx);\nLOOKUP_FUNC(0x80001000)(rdram, ctx);\n");
    // The import and event sections have special indices and are resolved from the context's own
    // lists, so these two calls work although the context has no reference symbols.
    g.call_reference_symbol(context, N64Kravel::import_section_index, 0, 0);
    g.call_reference_symbol(context, N64Kravel::event_section_index, 0, 0);
    EXPECT_EQ(take(), "imported(rdram, ctx);\nhappened(rdram, ctx);\n");
    EXPECT_THROW(g.call_reference_symbol(context, 3, 0, 0x10), std::runtime_error);  // no reference symbols
    // The event's number is added to base_event_index in the generated C, so the final index is
    // settled when that code runs.
    g.trigger_mod_event(2);
    EXPECT_EQ(take(), "kravel_trigger_event(rdram, ctx, base_event_index + 2);\n");
    g.return_from_function(context, 0);
    EXPECT_EQ(take(), "TRACE_RETURN()\n    return;\n");
    // The 7 does not show in the text: the result is the same header the driver's functions begin
    // with.
    g.begin_function("name", 7);
    EXPECT_EQ(take(), header_of("name"));
    g.switch_case(3, "L_80000010");
    g.switch_fallback_error(0x80000018, 0x80000040);
    EXPECT_EQ(take(), "case 3: goto L_80000010; break;\ndefault: switch_error(__func__, 0x80000018, 0x80000040);\n");
    // The store kinds are numbered 0 to 9, as the ten entries of store_names show, so 10 is the
    // first value past the end. The generator must throw for it and not pick some other store's
    // text.
    EXPECT_THROW(g.store_operation(N64Kravel::StoreOperation{N64Kravel::StoreKind(10), N64Kravel::OperandKind::Rt},
                                   regs(0, 4, 5)),
                 std::runtime_error);
}

// The operator names of every kind, as the C text spells them (function text, infix text).
TEST(CText, OperatorNamesOfEveryKind) {
    // Listed in the order of the enumeration, since the loop below compares by position. The first
    // text goes before the operands and the second between them, and a kind may use both: Nor64
    // gives ~(a | b) and Sll32 gives S32(a << b). Srl32 and Sra32 are spelled alike; the
    // conversion of their first operand, ToU32 or ToS64, makes the shift logical or arithmetic.
    const std::pair<const char*, const char*> names[] = {
        {"ADD32", ""}, {"SUB32", ""}, {"", "+"}, {"", "-"},                        // Add32 .. Sub64
        {"", "+"}, {"", "+"}, {"", "-"}, {"", "-"},                                // AddS AddD SubS SubD
        {"MUL_S", ""}, {"MUL_D", ""}, {"DIV_S", ""}, {"DIV_D", ""},                // MulS .. DivD
        {"", "&"}, {"", "|"}, {"~", "|"}, {"", "^"},                               // And64 .. Xor64
        {"S32", "<<"}, {"", "<<"}, {"S32", ">>"}, {"", ">>"}, {"S32", ">>"}, {"", ">>"},  // shifts
        {"", "=="}, {"", "!="}, {"", "<"}, {"", "<="}, {"", ">"}, {"", ">="},      // Equal .. GreaterEq
        {"", "=="}, {"", "<"}, {"", "<="}, {"", "=="}, {"", "<"}, {"", "<="},      // EqualS .. LessEqD
        {"LD", ""}, {"MEM_W", ""}, {"MEM_WU", ""}, {"MEM_H", ""}, {"MEM_HU", ""}, {"MEM_B", ""}, {"MEM_BU", ""},
        {"do_ldl", ""}, {"do_ldr", ""}, {"do_lwl", ""}, {"do_lwr", ""},
        {"", ""}, {"", ""},                                                        // True False
    };
    // The sizes must agree before the loop, which indexes both arrays with the same k; ASSERT ends
    // the test here if they differ.
    ASSERT_EQ(N64Kravel::c_operator_names.size(), std::size(names));
    for (size_t k = 0; k < std::size(names); k++) {
        EXPECT_EQ(N64Kravel::c_operator_names[k].function, names[k].first) << k;
        EXPECT_EQ(N64Kravel::c_operator_names[k].infix, names[k].second) << k;
    }
}

// The four operation tables, entry by entry, against rows written from the instruction set:
// "mnemonic kind output operand1 operand2 conversion1 conversion2 check_fr check_nan" and the
// like. Each table holds exactly the rows listed.
const char* const operand_names[] = {"Rd", "Rs", "Rt", "Fd", "Fs", "Ft", "FdDouble", "FsDouble", "FtDouble",
                                     "FdU32L", "FsU32L", "FtU32L", "FdU32H", "FsU32H", "FtU32H", "FdU64",
                                     "FsU64", "FtU64", "ImmU16", "ImmS16", "Sa", "Sa32", "Cop1cs", "Hi", "Lo",
                                     "Zero"};
// A name's position is the numeric value of its kind, so a new kind has to be inserted here at the
// same place. The operand conversions of the binary and branch tables are printed from this list
// too.
const char* const unary_names[] = {"None", "ToS32", "ToU32", "ToS64", "ToU64", "Lui", "Mask5", "Mask6",
                                   "ToInt32", "NegS", "NegD", "AbsS", "AbsD", "SqrtS", "SqrtD", "CvtSW", "CvtWS",
                                   "CvtDW", "CvtWD", "CvtDS", "CvtSD", "CvtDL", "CvtLD", "CvtSL", "CvtLS",
                                   "TruncWS", "TruncWD", "TruncLS", "TruncLD", "RoundWS", "RoundWD", "RoundLS",
                                   "RoundLD", "CeilWS", "CeilWD", "CeilLS", "CeilLD", "FloorWS", "FloorWD",
                                   "FloorLS", "FloorLD"};
// Serves the binary table and also the comparisons of the conditional branches, which use the same
// kinds.
const char* const binary_names[] = {"Add32", "Sub32", "Add64", "Sub64", "AddS", "AddD", "SubS", "SubD", "MulS",
                                    "MulD", "DivS", "DivD", "And64", "Or64", "Nor64", "Xor64", "Sll32", "Sll64",
                                    "Srl32", "Srl64", "Sra32", "Sra64", "Equal", "NotEqual", "Less", "LessEq",
                                    "Greater", "GreaterEq", "EqualS", "LessS", "LessEqS", "EqualD", "LessD",
                                    "LessEqD", "LoadD", "LoadW", "LoadWU", "LoadH", "LoadHU", "LoadB", "LoadBU",
                                    "LoadDL", "LoadDR", "LoadWL", "LoadWR", "True", "False"};
// Ten names, for the values 0 to 9.
const char* const store_names[] = {"StoreD", "StoreDL", "StoreDR", "StoreW", "StoreWL", "StoreWR",
                                   "StoreH", "StoreB", "StoreDC1", "StoreWC1"};

// Splits a row at white space. The tests take just the first word, the mnemonic, as the key for
// the lookup; the row itself is compared as a whole string.
std::vector<std::string> words_of(const std::string& row) {
    std::istringstream in(row);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Copies a table into a map keyed by mnemonic, so rows can be looked up by the text they begin
// with. If two ids had the same mnemonic, emplace would keep the first, so the size of the result
// counts distinct mnemonics.
template <typename Table>
std::map<std::string, typename Table::mapped_type> by_mnemonic(const Table& table) {
    std::map<std::string, typename Table::mapped_type> out;
    for (const auto& [id, entry] : table) out.emplace(std::string(N64Kravel::mnemonic(id)), entry);
    return out;
}

// Turns an enumeration value into its name. The array's length is deduced, and a value past the
// end becomes "?", so an unlisted kind shows up as a mismatch in the row and not as a read outside
// the array.
template <size_t N>
std::string name_of(const char* const (&names)[N], size_t value) {
    return value < N ? names[value] : "?";
}

TEST(CText, OperationTablesHoldTheirRows) {
    using Rows = std::vector<std::string>;
    // The columns are mnemonic, kind, output, input, check_fr and check_nan. The moves mov.s and
    // mov.d have the first check but not the second. The NaN flag does not follow from the input's
    // type alone: cvt.l.d has it and cvt.w.d does not, though both read FsDouble.
    const Rows unary = {
        "lui Lui Rt ImmU16 0 0", "mthi None Hi Rs 0 0", "mtlo None Lo Rs 0 0", "mfhi None Rd Hi 0 0",
        "mflo None Rd Lo 0 0", "mtc1 None FsU32L Rt 0 0", "mfc1 ToInt32 Rt FsU32L 0 0",
        "dmtc1 None FsU64 Rt 0 0", "dmfc1 None Rt FsU64 0 0", "mov.s None Fd Fs 1 0",
        "mov.d None FdDouble FsDouble 1 0", "neg.s NegS Fd Fs 1 1", "neg.d NegD FdDouble FsDouble 1 1",
        "abs.s AbsS Fd Fs 1 1", "abs.d AbsD FdDouble FsDouble 1 1", "sqrt.s SqrtS Fd Fs 1 1",
        "sqrt.d SqrtD FdDouble FsDouble 1 1", "cvt.s.w CvtSW Fd FsU32L 1 0", "cvt.w.s CvtWS FdU32L Fs 1 0",
        "cvt.d.w CvtDW FdDouble FsU32L 1 0", "cvt.w.d CvtWD FdU32L FsDouble 1 0",
        "cvt.d.s CvtDS FdDouble Fs 1 1", "cvt.s.d CvtSD Fd FsDouble 1 1", "cvt.d.l CvtDL FdDouble FsU64 1 0",
        "cvt.l.d CvtLD FdU64 FsDouble 1 1", "cvt.s.l CvtSL Fd FsU64 1 0", "cvt.l.s CvtLS FdU64 Fs 1 1",
        "trunc.w.s TruncWS FdU32L Fs 1 0", "trunc.w.d TruncWD FdU32L FsDouble 1 0",
        "round.w.s RoundWS FdU32L Fs 1 0", "round.w.d RoundWD FdU32L FsDouble 1 0",
        "ceil.w.s CeilWS FdU32L Fs 1 0", "ceil.w.d CeilWD FdU32L FsDouble 1 0",
        "floor.w.s FloorWS FdU32L Fs 1 0", "floor.w.d FloorWD FdU32L FsDouble 1 0"};
    // Not const, because the floating-point compares are appended below. Shifts take their value
    // from Rt; the variable ones take the amount from Rs, masked to 5 or 6 bits, so an amount of
    // 37 shifts a 32-bit value by 37 & 31 = 5. sltiu keeps the sign-extended immediate and gets
    // its unsigned compare from the ToU64 on the first operand.
    Rows binary = {
        "addu Add32 Rd Rs Rt None None 0 0", "add Add32 Rd Rs Rt None None 0 0",
        "negu Sub32 Rd Rs Rt None None 0 0", "subu Sub32 Rd Rs Rt None None 0 0",
        "sub Sub32 Rd Rs Rt None None 0 0", "daddu Add64 Rd Rs Rt None None 0 0",
        "dadd Add64 Rd Rs Rt None None 0 0", "dsubu Sub64 Rd Rs Rt None None 0 0",
        "dsub Sub64 Rd Rs Rt None None 0 0", "and And64 Rd Rs Rt None None 0 0", "or Or64 Rd Rs Rt None None 0 0",
        "nor Nor64 Rd Rs Rt None None 0 0", "xor Xor64 Rd Rs Rt None None 0 0",
        "addi Add32 Rt Rs ImmS16 None None 0 0", "addiu Add32 Rt Rs ImmS16 None None 0 0",
        "daddi Add64 Rt Rs ImmS16 None None 0 0", "daddiu Add64 Rt Rs ImmS16 None None 0 0",
        "andi And64 Rt Rs ImmU16 None None 0 0", "ori Or64 Rt Rs ImmU16 None None 0 0",
        "xori Xor64 Rt Rs ImmU16 None None 0 0", "slt Less Rd Rs Rt ToS64 ToS64 0 0",
        "sltu Less Rd Rs Rt ToU64 ToU64 0 0", "slti Less Rt Rs ImmS16 ToS64 None 0 0",
        "sltiu Less Rt Rs ImmS16 ToU64 None 0 0",
        "sllv Sll32 Rd Rt Rs None Mask5 0 0", "dsllv Sll64 Rd Rt Rs None Mask6 0 0",
        "srlv Srl32 Rd Rt Rs ToU32 Mask5 0 0", "dsrlv Srl64 Rd Rt Rs ToU64 Mask6 0 0",
        "srav Sra32 Rd Rt Rs ToS64 Mask5 0 0", "dsrav Sra64 Rd Rt Rs ToS64 Mask6 0 0",
        "sll Sll32 Rd Rt Sa None None 0 0", "dsll Sll64 Rd Rt Sa None None 0 0",
        "dsll32 Sll64 Rd Rt Sa32 None None 0 0", "srl Srl32 Rd Rt Sa ToU32 None 0 0",
        "dsrl Srl64 Rd Rt Sa ToU64 None 0 0", "dsrl32 Srl64 Rd Rt Sa32 ToU64 None 0 0",
        "sra Sra32 Rd Rt Sa ToS64 None 0 0", "dsra Sra64 Rd Rt Sa ToS64 None 0 0",
        "dsra32 Sra64 Rd Rt Sa32 ToS64 None 0 0",
        "add.s AddS Fd Fs Ft None None 1 1", "sub.s SubS Fd Fs Ft None None 1 1",
        "mul.s MulS Fd Fs Ft None None 1 1", "div.s DivS Fd Fs Ft None None 1 1",
        "add.d AddD FdDouble FsDouble FtDouble None None 1 1", "sub.d SubD FdDouble FsDouble FtDouble None None 1 1",
        "mul.d MulD FdDouble FsDouble FtDouble None None 1 1", "div.d DivD FdDouble FsDouble FtDouble None None 1 1",
        "ld LoadD Rt Rs ImmS16 None None 0 0", "lw LoadW Rt Rs ImmS16 None None 0 0",
        "lwu LoadWU Rt Rs ImmS16 None None 0 0", "lh LoadH Rt Rs ImmS16 None None 0 0",
        "lhu LoadHU Rt Rs ImmS16 None None 0 0", "lb LoadB Rt Rs ImmS16 None None 0 0",
        "lbu LoadBU Rt Rs ImmS16 None None 0 0", "ldl LoadDL Rt Rs ImmS16 None None 0 0",
        "ldr LoadDR Rt Rs ImmS16 None None 0 0", "lwl LoadWL Rt Rs ImmS16 None None 0 0",
        "lwr LoadWR Rt Rs ImmS16 None None 0 0", "lwc1 LoadW FtU32L Rs ImmS16 None None 0 0",
        "ldc1 LoadD FtU64 Rs ImmS16 None None 1 0"};
    // The sixteen FP conditions of each format onto four kinds (unordered and signalling forms
    // as their ordered ones).
    const std::pair<const char*, const char*> conditions[] = {
        {"f", "False"}, {"un", "False"}, {"eq", "Equal"}, {"ueq", "Equal"}, {"olt", "Less"}, {"ult", "Less"},
        {"ole", "LessEq"}, {"ule", "LessEq"}, {"sf", "False"}, {"ngle", "False"}, {"seq", "Equal"},
        {"ngl", "Equal"}, {"lt", "Less"}, {"nge", "Less"}, {"le", "LessEq"}, {"ngt", "LessEq"}};
    // Sixteen conditions in two formats add 32 rows. For example olt with s becomes "c.olt.s LessS
    // Cop1cs Fs Ft None None 1 0", and with d it becomes LessD on FsDouble and FtDouble.
    for (const auto& [condition, kind] : conditions) {
        for (const char* format : {"s", "d"}) {
            const bool single = format[0] == 's';
            const std::string name = condition;
            // The comparing kinds exist once per format and take an S or D suffix; False has a
            // single form and stays as it is.
            const std::string k = std::string(kind) == "False" ? "False" : std::string(kind) + (single ? "S" : "D");
            binary.push_back("c." + name + "." + format + " " + k + " Cop1cs " + (single ? "Fs Ft" : "FsDouble FtDouble") +
                             " None None 1 0");
        }
    }
    // The columns are mnemonic, comparison, two operands, two conversions, link and likely. The
    // branches against zero convert Rs with ToS64, because a sign test on an unsigned value would
    // be meaningless; beq and bne need no conversion, as equality does not depend on the sign.
    const Rows branches = {
        "beq Equal Rs Rt None None 0 0", "beql Equal Rs Rt None None 0 1",
        "bne NotEqual Rs Rt None None 0 0", "bnel NotEqual Rs Rt None None 0 1",
        "bgez GreaterEq Rs Zero ToS64 None 0 0", "bgezl GreaterEq Rs Zero ToS64 None 0 1",
        "bgezal GreaterEq Rs Zero ToS64 None 1 0", "bgezall GreaterEq Rs Zero ToS64 None 1 1",
        "bgtz Greater Rs Zero ToS64 None 0 0", "bgtzl Greater Rs Zero ToS64 None 0 1",
        "blez LessEq Rs Zero ToS64 None 0 0", "blezl LessEq Rs Zero ToS64 None 0 1",
        "bltz Less Rs Zero ToS64 None 0 0", "bltzl Less Rs Zero ToS64 None 0 1",
        "bltzal Less Rs Zero ToS64 None 1 0", "bltzall Less Rs Zero ToS64 None 1 1",
        "bc1f Equal Cop1cs Zero None None 0 0", "bc1fl Equal Cop1cs Zero None None 0 1",
        "bc1t NotEqual Cop1cs Zero None None 0 0", "bc1tl NotEqual Cop1cs Zero None None 0 1"};
    // A store row has just the kind and the operand that supplies the value. The two
    // floating-point stores take theirs from Ft, as a 64-bit or a low 32-bit word.
    const Rows stores = {"sd StoreD Rt", "sdl StoreDL Rt", "sdr StoreDR Rt", "sw StoreW Rt", "swl StoreWL Rt",
                         "swr StoreWR Rt", "sh StoreH Rt", "sb StoreB Rt", "sdc1 StoreDC1 FtU64",
                         "swc1 StoreWC1 FtU32L"};

    const auto u = by_mnemonic(N64Kravel::unary_operations);
    // Equal sizes together with a match for each row mean the table has nothing beyond the list.
    // EXPECT lets the row checks go on after a difference, so the output can also name a missing
    // row.
    EXPECT_EQ(u.size(), unary.size());
    for (const std::string& row : unary) {
        const auto w = words_of(row);
        const auto it = u.find(w[0]);
        // Must stop the test here, since the next line dereferences the iterator.
        ASSERT_NE(it, u.end()) << row;
        const auto& e = it->second;
        // The entry is written back in the form of its row, with single spaces and the flags as 0
        // or 1, so one string comparison covers all its fields and a failure prints both versions
        // side by side. The rows must therefore keep exactly that spacing.
        EXPECT_EQ(fmt::format("{} {} {} {} {} {}", w[0], name_of(unary_names, size_t(e.kind)),
                              name_of(operand_names, size_t(e.output)), name_of(operand_names, size_t(e.input)),
                              int(e.check_fr), int(e.check_nan)),
                  row);
    }
    const auto b = by_mnemonic(N64Kravel::binary_operations);
    EXPECT_EQ(b.size(), binary.size());
    for (const std::string& row : binary) {
        const auto w = words_of(row);
        const auto it = b.find(w[0]);
        ASSERT_NE(it, b.end()) << row;
        const auto& e = it->second;
        // The two conversions are unary kinds and so take their names from unary_names, where
        // value 0 is None.
        EXPECT_EQ(fmt::format("{} {} {} {} {} {} {} {} {}", w[0], name_of(binary_names, size_t(e.kind)),
                              name_of(operand_names, size_t(e.output)), name_of(operand_names, size_t(e.operands[0])),
                              name_of(operand_names, size_t(e.operands[1])),
                              name_of(unary_names, size_t(e.conversions[0])),
                              name_of(unary_names, size_t(e.conversions[1])), int(e.check_fr), int(e.check_nan)),
                  row);
    }
    const auto c = by_mnemonic(N64Kravel::conditional_branches);
    EXPECT_EQ(c.size(), branches.size());
    for (const std::string& row : branches) {
        const auto w = words_of(row);
        const auto it = c.find(w[0]);
        ASSERT_NE(it, c.end()) << row;
        const auto& e = it->second;
        // The comparison is a binary kind, and the last two columns are link and likely in place
        // of the floating-point checks.
        EXPECT_EQ(fmt::format("{} {} {} {} {} {} {} {}", w[0], name_of(binary_names, size_t(e.comparison)),
                              name_of(operand_names, size_t(e.operands[0])), name_of(operand_names, size_t(e.operands[1])),
                              name_of(unary_names, size_t(e.conversions[0])),
                              name_of(unary_names, size_t(e.conversions[1])), int(e.link), int(e.likely)),
                  row);
    }
    const auto st = by_mnemonic(N64Kravel::store_operations);
    EXPECT_EQ(st.size(), stores.size());
    for (const std::string& row : stores) {
        const auto w = words_of(row);
        const auto it = st.find(w[0]);
        ASSERT_NE(it, st.end()) << row;
        // A failed match names the kind and the value operand found in the table next to the ones
        // the row expects.
        EXPECT_EQ(fmt::format("{} {} {}", w[0], name_of(store_names, size_t(it->second.kind)),
                              name_of(operand_names, size_t(it->second.value))),
                  row);
    }
}

} // namespace
