// The live generator's data operations where the corpus under qemu cannot show them:
// division by zero and overflow, single FPU words, relocated addresses, failures.
#include "live_fixture.h"

#include <cstring>
#include <string>
#include <limits>
#include <algorithm>

namespace {

using livetest::Machine;
using livetest::translate;

// Every snippet copies LO to $2 and then, in the return's delay slot, HI to $3, so one run shows
// quotient and remainder as ordinary registers.
TEST(LiveData, DivisionByZeroAndOverflowGiveTheDefinedResults) {
    const auto t = translate(R"(
fn_div:
    div $0,$4,$5
    mflo $2
    jr $31
    mfhi $3
fn_divu:
    divu $0,$4,$5
    mflo $2
    jr $31
    mfhi $3
fn_ddiv:
    ddiv $0,$4,$5
    mflo $2
    jr $31
    mfhi $3
fn_ddivu:
    ddivu $0,$4,$5
    mflo $2
    jr $31
    mfhi $3
)");
    ASSERT_TRUE(t.all_translated && t.output->good);
    struct Case {
        const char* function;
        // lo is the expected quotient and hi the expected remainder. Both are compared as full
        // 64-bit registers, so a 32-bit division must also sign-extend its results.
        uint64_t dividend, divisor, lo, hi;
    };
    const uint64_t min64 = 0x8000000000000000ull;
    // Signed division by zero gives a quotient of -1 for a positive dividend and 1 for a negative
    // one; the unsigned forms give all ones. The remainder is then the dividend itself. The most
    // negative number divided by -1 wraps to itself with remainder 0, a division that C++ leaves
    // undefined on the host. Other signed quotients round towards zero: -7 / 2 is -3 remainder -1.
    // divu works on the low words only, so 0xFFFFFFF9 / 2 is 0x7FFFFFFC remainder 1.
    const Case cases[] = {
        {"fn_div", 7, 0, ~0ull, 7},
        {"fn_div", kravel::sext32(uint32_t(-7)), 0, 1, kravel::sext32(uint32_t(-7))},
        {"fn_div", kravel::sext32(0x80000000u), ~0ull, kravel::sext32(0x80000000u), 0},
        {"fn_div", kravel::sext32(uint32_t(-7)), 2, kravel::sext32(uint32_t(-3)), kravel::sext32(uint32_t(-1))},
        {"fn_divu", kravel::sext32(0xFFFFFFF9u), 0, ~0ull, kravel::sext32(0xFFFFFFF9u)},
        {"fn_divu", kravel::sext32(0xFFFFFFF9u), 2, 0x7FFFFFFC, 1},
        {"fn_ddiv", 5, 0, ~0ull, 5},
        {"fn_ddiv", uint64_t(-5), 0, 1, uint64_t(-5)},
        {"fn_ddiv", min64, ~0ull, min64, 0},
        {"fn_ddiv", uint64_t(-9), 4, uint64_t(-2), uint64_t(-1)},
        {"fn_ddivu", ~0ull, 0, ~0ull, ~0ull},
        {"fn_ddivu", ~0ull, 2, 0x7FFFFFFFFFFFFFFFull, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " " << std::hex << c.dividend << " / " << c.divisor);
        // A new machine for each case keeps a result left in $2 or $3 by the case before from
        // passing as this one's.
        Machine m;
        m.gpr(4) = c.dividend;
        m.gpr(5) = c.divisor;
        m.run(t.function(c.function));
        EXPECT_EQ(m.gpr(2), c.lo);
        EXPECT_EQ(m.gpr(3), c.hi);
    }
}

// An operation reads the register the one before it stored, where it may: never across a
// label (the other way in left something else there), never once its own first step has
// overwritten that register, and a 32-bit read takes the low word of the 64-bit value.
TEST(LiveData, ValuesPassFromOneOperationToTheNextAsTheirSlotsHoldThem) {
    // fn_join reads $2 right after a label that two paths reach with different values in it. In
    // fn_overwritten, and and subu take the value just stored as their second operand, behind $5.
    // fn_low_word reads a 64-bit sum with a 32-bit addu.
    const auto t = translate(R"(
fn_join:
    addu $2,$4,$0
    addu $6,$4,$4
    beq $5,$0,1f
    nop
    addu $2,$7,$0
1:  addu $3,$2,$2
    jr $31
    nop
fn_overwritten:
    addu $2,$4,$4
    and $8,$5,$2
    addu $2,$4,$4
    subu $3,$5,$2
    sltu $6,$2,$5
    jr $31
    sltu $7,$6,$5
fn_low_word:
    dsll32 $2,$4,0
    daddu $2,$2,$5
    addu $3,$2,$0
    jr $31
    dsra32 $6,$2,0
)");
    ASSERT_TRUE(t.all_translated && t.output->good);
    // With $5 = 0 the branch is taken, $2 keeps the 5 from the first addu and $3 is 10. With $5 =
    // 1 the code falls through, $2 becomes 1000 and $3 is 2000. Both ways are run because a value
    // wrongly carried over the label would spoil only one of them.
    for (const uint64_t falls_through : {0ull, 1ull}) {
        SCOPED_TRACE(falls_through);
        Machine m;
        m.gpr(4) = 5;
        m.gpr(5) = falls_through;
        m.gpr(7) = 1000;
        m.run(t.function("fn_join"));
        EXPECT_EQ(m.gpr(2), falls_through ? 1000u : 5u);
        EXPECT_EQ(m.gpr(3), falls_through ? 2000u : 10u);
    }
    // $2 is 7 + 7 = 14, so $8 is 100 & 14 = 4 and $3 is 100 - 14 = 86. If loading $5 overwrote the
    // register holding 14, $8 would be 100 and $3 would be 0. Both comparisons are true: 14 < 100,
    // then 1 < 100.
    Machine m;
    m.gpr(4) = 7;
    m.gpr(5) = 100;
    m.run(t.function("fn_overwritten"));
    EXPECT_EQ(m.gpr(2), 14u);
    EXPECT_EQ(m.gpr(8), 4u);
    EXPECT_EQ(m.gpr(3), 86u);
    EXPECT_EQ(m.gpr(6), 1u);
    EXPECT_EQ(m.gpr(7), 1u);
    // The shift makes 3 << 32, and adding 0xFFFFFFFF80000001 carries out of the top, leaving
    // 0x0000000280000001. addu must take only the low word 0x80000001 and sign-extend it, while
    // dsra32 still sees the whole value and brings down the upper word, 2.
    Machine w;
    w.gpr(4) = 3;
    w.gpr(5) = kravel::sext32(0x80000001u);
    w.run(t.function("fn_low_word"));
    EXPECT_EQ(w.gpr(2), 0x0000000280000001ull);
    EXPECT_EQ(w.gpr(3), kravel::sext32(0x80000001u));
    EXPECT_EQ(w.gpr(6), 2u);
}

TEST(LiveData, RegisterZeroAndSingleFpuWords) {
    // FR clear: an odd register is the upper word of the even slot below it.
    const auto t = translate(R"(
fn_zero:
    addiu $0,$5,1
    jr $31
    addu $0,$5,$5
fn_lwc1_odd:
    jr $31
    lwc1 $f3,0($4)
fn_mov_s:
    jr $31
    mov.s $f2,$f4
fn_mtc1:
    jr $31
    mtc1 $5,$f6
fn_mfc1_odd:
    jr $31
    mfc1 $2,$f5
fn_round_odd:
    jr $31
    round.w.s $f5,$f8
)");
    ASSERT_TRUE(t.all_translated && t.output->good);
    // $5 has its top bit set, so a word that is wrongly sign-extended over its neighbour shows.
    // Machines can be returned and copied by value here because their copy constructor points
    // f_odd at the new register file.
    auto fresh = [] {
        Machine m;
        m.gpr(4) = kravel::sext32(0x80001000u);
        m.gpr(5) = kravel::sext32(0x89ABCDEFu);
        m.w(0x80001000) = 0x11223344;
        // Both halves of a slot carry its number: slot 4 holds 0xA0A0A004B0B0B004. An expected
        // value below therefore tells which slot and which half each of its words came from.
        for (int f = 0; f < 32; f++) (&m.ctx.f0)[f].u64 = (uint64_t(0xA0A0A000u + f) << 32) | (0xB0B0B000u + f);
        return m;
    };
    // Slots count positions from f0 in the context, which with FR clear differs from the register
    // names: $f3 is the upper word of slot 2, not slot 3.
    auto slot = [](const Machine& m, int f) { return (&m.ctx.f0)[f].u64; };

    Machine zero = fresh();
    const Machine before = zero;
    zero.run(t.function("fn_zero"));
    // The comparison stops before f_odd, a pointer into each machine's own register file that
    // differs between the two copies. Everything ahead of it must be unchanged, r0 included,
    // although both instructions in fn_zero name $0 as their destination.
    EXPECT_EQ(std::memcmp(&zero.ctx, &before.ctx, offsetof(kravel_context, f_odd)), 0);

    Machine lwc1 = fresh();
    lwc1.run(t.function("fn_lwc1_odd"));
    EXPECT_EQ(slot(lwc1, 2), 0x11223344B0B0B002ull);  // only the upper word of f2's slot
    // The slot at position 3 must keep its seed; a store that took the register number for the
    // slot number would land here.
    EXPECT_EQ(slot(lwc1, 3), slot(before, 3));

    Machine mov = fresh();
    mov.run(t.function("fn_mov_s"));
    EXPECT_EQ(slot(mov, 2), 0xA0A0A002B0B0B004ull);  // f4's word; f3 (the upper word) stays

    Machine mtc1 = fresh();
    mtc1.run(t.function("fn_mtc1"));
    // mtc1 replaces the low word and leaves 0xA0A0A006 above it. A 64-bit store of the
    // sign-extended $5 would have put 0xFFFFFFFF there.
    EXPECT_EQ(slot(mtc1, 6), 0xA0A0A00689ABCDEFull);

    Machine mfc1 = fresh();
    mfc1.run(t.function("fn_mfc1_odd"));
    // $f5 is the upper word of slot 4, 0xA0A0A004, and its set top bit must spread through the
    // upper half of $2.
    EXPECT_EQ(mfc1.gpr(2), kravel::sext32(0xA0A0A004u));

    // A conversion routine's result reaches an odd register after the call.
    Machine round = fresh();
    (&round.ctx.f0)[8].fl = -2.5f;
    round.run(t.function("fn_round_odd"));
    EXPECT_EQ(slot(round, 4), 0xFFFFFFFDB0B0B004ull);
}

// NaN and values outside the integer range convert to the most negative integer, rounded
// first by the instruction's direction: worked by hand around both ends of each range.
TEST(LiveData, OutOfRangeConversionsGiveTheMostNegativeInteger) {
    const char* const ops[] = {"trunc.w.s", "cvt.w.s", "round.w.s", "ceil.w.s", "floor.w.s", "trunc.w.d", "cvt.w.d",
                               "round.w.d", "ceil.w.d", "floor.w.d", "cvt.l.s", "cvt.l.d"};
    std::string source;
    // One function is built for each instruction, with the conversion in the return's delay slot.
    // Dots become underscores for the label, so trunc.w.s is tested by fn_trunc_w_s. The case loop
    // later reads the operand formats back out of these names, so their pattern must stay.
    for (const char* op : ops) {
        std::string name = op;
        std::replace(name.begin(), name.end(), '.', '_');
        source += "fn_" + name + ":\n    jr $31\n    " + op + " $f6,$f2\n";
    }
    const auto t = translate(source);
    ASSERT_TRUE(t.all_translated && t.output->good);
    // w_min is zero-extended because the check below widens an unsigned 32-bit word before it
    // compares.
    const uint64_t w_min = 0x80000000u, l_min = 0x8000000000000000ull;
    struct Case {
        const char* function;
        double in;
        uint64_t out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // 2147483520 is the largest float below 2^31 and -2147483904 the first one below -2^31.
    // Doubles can hold fractions at these limits, so there the rounding decides: 2147483647.5
    // truncates into range but cvt and round take it to 2^31, out of range. In the same way
    // -2147483648.75 truncates to the lowest integer itself, which looks the same as the
    // out-of-range answer. 9223372036854774784 is 2^63 - 1024, the largest double below 2^63.
    const Case cases[] = {
        {"fn_trunc_w_s", 2147483648.0, w_min},  {"fn_trunc_w_s", 2147483520.0, 0x7FFFFF80},
        {"fn_trunc_w_s", -2147483904.0, w_min}, {"fn_trunc_w_s", 3.0e9, w_min},
        {"fn_trunc_w_s", nan, w_min},           {"fn_trunc_w_s", -inf, w_min},
        {"fn_cvt_w_s", 2147483648.0, w_min},    {"fn_cvt_w_s", -1.5, 0xFFFFFFFE},
        {"fn_round_w_s", inf, w_min},           {"fn_ceil_w_s", nan, w_min},
        {"fn_floor_w_s", -3.0e9, w_min},        {"fn_floor_w_s", 2147483520.0, 0x7FFFFF80},
        {"fn_trunc_w_d", 2147483647.75, 0x7FFFFFFF}, {"fn_trunc_w_d", 2147483648.0, w_min},
        {"fn_trunc_w_d", -2147483648.75, w_min},     {"fn_trunc_w_d", -2147483649.0, w_min},
        {"fn_cvt_w_d", 2147483647.25, 0x7FFFFFFF},   {"fn_cvt_w_d", 2147483647.5, w_min},
        {"fn_round_w_d", 2147483647.25, 0x7FFFFFFF}, {"fn_round_w_d", 2147483647.5, w_min},
        {"fn_ceil_w_d", 2147483647.25, w_min},       {"fn_floor_w_d", 2147483647.25, 0x7FFFFFFF},
        {"fn_floor_w_d", -2147483648.25, w_min},     {"fn_ceil_w_d", -2147483648.25, w_min},
        {"fn_ceil_w_d", nan, w_min},                 {"fn_floor_w_d", -2147483647.25, 0x80000000},
        {"fn_cvt_l_d", 9223372036854774784.0, 0x7FFFFFFFFFFFFC00ull}, {"fn_cvt_l_d", 9223372036854775808.0, l_min},
        {"fn_cvt_l_d", 1.0e19, l_min},               {"fn_cvt_l_d", nan, l_min},
        {"fn_cvt_l_d", -4294967296.5, 0xFFFFFFFF00000000ull},  // to the even neighbour
        {"fn_cvt_l_s", 1.0e19, l_min},               {"fn_cvt_l_s", -inf, l_min},
        {"fn_cvt_l_s", 4294967296.0, 0x100000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " " << c.in);
        Machine m;
        // The last letter of the name is the source format and "_w_" marks a 32-bit result.
        // fn_trunc_w_d thus loads slot 2 as a double and compares only the low word of slot 6.
        const bool single = std::string(c.function).back() == 's';
        const bool word = std::string(c.function).find("_w_") != std::string::npos;
        if (single) (&m.ctx.f0)[2].fl = float(c.in);
        else (&m.ctx.f0)[2].d = c.in;
        (&m.ctx.f0)[6].u64 = 0x5555555555555555ull;
        m.run(t.function(c.function));
        EXPECT_EQ(word ? uint64_t((&m.ctx.f0)[6].u32l) : (&m.ctx.f0)[6].u64, c.out);
    }
}

TEST(LiveData, RelocatedAddressesAreReadWhenTheCodeRuns) {
    // lui/addiu and a load and a store relocated against the mod's own section and against a
    // reference section; the offsets' low halves are 0x8000 and above.
    const char* source = R"(
fn_address:
    lui $2,0
    addiu $2,$2,0
    lui $3,0
    addiu $3,$3,0
    lui $4,0
    lw $5,0($4)
    lui $6,0
    jr $31
    sw $5,0($6)
)";
    // translate() runs this after assembling and before translating, so the relocations are in
    // place when the generator meets the zero immediates.
    auto add_relocs = [](N64Kravel::CodeContext& context) {
        using N64Kravel::RelocType;
        auto reloc = [](uint32_t address, RelocType type, uint16_t section, uint32_t offset, bool reference) {
            N64Kravel::Reloc r;
            r.address = address;
            r.type = type;
            r.target_section = section;
            r.target_section_offset = offset;
            r.reference_symbol = reference;
            return r;
        };
        // A relocation's section number picks the entry at the same position in the fixture's
        // reference_sections(), so section 1 below is based at 0x80500000.
        context.reference_sections.push_back({0x1000, true});
        context.reference_sections.push_back({0x2000, true});
        // Addresses name the instruction to patch, counted from the section's address at
        // translation, 0x80000000. The last LO16 is at 0x20 rather than 0x1C because the jr stands
        // between the lui and the sw in its delay slot.
        context.sections[0].relocs = {
            reloc(0x80000000, RelocType::R_MIPS_HI16, 0, 0x18010, false),
            reloc(0x80000004, RelocType::R_MIPS_LO16, 0, 0x18010, false),
            reloc(0x80000008, RelocType::R_MIPS_HI16, 1, 0x8ABC, true),
            reloc(0x8000000C, RelocType::R_MIPS_LO16, 1, 0x8ABC, true),
            reloc(0x80000010, RelocType::R_MIPS_HI16, 0, 0x2FFF8, false),
            reloc(0x80000014, RelocType::R_MIPS_LO16, 0, 0x2FFF8, false),
            reloc(0x80000018, RelocType::R_MIPS_HI16, 0, 0x2FFFC, false),
            reloc(0x80000020, RelocType::R_MIPS_LO16, 0, 0x2FFFC, false),
        };
    };
    // The setup holds a pointer to this static value, not a copy, so a later change to it reaches
    // code that is already translated.
    livetest::section_address() = int32_t(0x80000000u);
    const auto t = translate(source, livetest::default_setup(), add_relocs);
    ASSERT_TRUE(t.all_translated && t.output->good);

    // The section is placed after translation.
    livetest::section_address() = int32_t(0x80040000u);
    Machine m;
    // The load's address is the moved section plus its offset: 0x80040000 + 0x2FFF8 = 0x8006FFF8.
    m.w(0x8006FFF8) = 0xCAFEF00D;
    m.run(t.function("fn_address"));
    // 0x80040000 + 0x18010 is 0x80058010. Its low half 0x8010 is negative as a signed immediate,
    // so the lui must supply 0x8006 rather than 0x8005: 0x80060000 - 0x7FF0 = 0x80058010.
    EXPECT_EQ(m.gpr(2), kravel::sext32(0x80058010u));
    EXPECT_EQ(m.gpr(3), kravel::sext32(0x80508ABCu));
    EXPECT_EQ(m.gpr(5), kravel::sext32(0xCAFEF00Du));
    EXPECT_EQ(m.w(0x8006FFFC), 0xCAFEF00Du);
    // The address is shared by every test in the process, so it goes back to the value the fixture
    // starts with.
    livetest::section_address() = int32_t(0x80000000u);
}

// Operations the live generator cannot express make the whole output not good.
TEST(LiveData, InexpressibleOperationsFailTheOutput) {
    using namespace N64Kravel;
    InstructionContext ic;
    ic.rd = 2;
    ic.rs = 4;
    ic.rt = 5;
    ic.fs = 1;
    ic.fd = 3;
    // Each entry calls the generator directly with something it has to refuse, since translating
    // assembled code need not produce such operations. The lambdas capture ic by reference and run
    // only in the loop below.
    const std::vector<std::pair<const char*, std::function<void(LiveGenerator&)>>> cases = {
        {"an upper FPU word", [&](LiveGenerator& g) {
             g.unary_operation({UnaryOpKind::None, OperandKind::Rd, OperandKind::FsU32H, false, false}, ic);
         }},
        {"FPU word to FPU word", [&](LiveGenerator& g) {
             g.unary_operation({UnaryOpKind::None, OperandKind::FdU32L, OperandKind::FsU32L, false, false}, ic);
         }},
        {"an FPU word input of a binary operation", [&](LiveGenerator& g) {
             g.binary_operation({BinaryOpKind::Add32, OperandKind::Rd, {UnaryOpKind::None, UnaryOpKind::None},
                                 {OperandKind::FsU32L, OperandKind::Rt}, false, false}, ic);
         }},
        {"True", [&](LiveGenerator& g) {
             g.binary_operation({BinaryOpKind::True, OperandKind::Rd, {UnaryOpKind::None, UnaryOpKind::None},
                                 {OperandKind::Rs, OperandKind::Rt}, false, false}, ic);
         }},
        {"a conversion outside the accepted set", [&](LiveGenerator& g) {
             g.binary_operation({BinaryOpKind::Add64, OperandKind::Rd, {UnaryOpKind::Mask5, UnaryOpKind::None},
                                 {OperandKind::Rs, OperandKind::Rt}, false, false}, ic);
         }},
        {"a unary ToU64", [&](LiveGenerator& g) {
             g.unary_operation({UnaryOpKind::ToU64, OperandKind::Rd, OperandKind::Rs, false, false}, ic);
         }},
        {"lui of a register", [&](LiveGenerator& g) {
             g.unary_operation({UnaryOpKind::Lui, OperandKind::Rd, OperandKind::Rs, false, false}, ic);
         }},
        {"a HI16 relocation on an addition", [&](LiveGenerator& g) {
             // The relocation goes on a copy, so the shared ic stays free of it for the entries
             // that follow.
             InstructionContext relocated = ic;
             relocated.reloc_type = uint8_t(RelocType::R_MIPS_HI16);
             g.binary_operation({BinaryOpKind::Add32, OperandKind::Rt, {UnaryOpKind::None, UnaryOpKind::None},
                                 {OperandKind::Rs, OperandKind::ImmS16}, false, false}, relocated);
         }},
        {"a data relocation against the import section", [&](LiveGenerator& g) {
             InstructionContext relocated = ic;
             relocated.reloc_type = uint8_t(RelocType::R_MIPS_LO16);
             relocated.reloc_section = import_section_index;
             g.store_operation({StoreKind::StoreW, OperandKind::Rt}, relocated);
         }},
        {"a call by name", [](LiveGenerator& g) { g.call_by_name("static_0_80000000"); }},
        {"a jump to a label never placed", [](LiveGenerator& g) { g.jump_to_label("L_80000010"); }},
        {"a close without an open branch", [](LiveGenerator& g) { g.close_branch(); }},
        {"a branch opened twice", [&](LiveGenerator& g) {
             // Two closes match the two opens, which leaves the nested opening as the only thing
             // wrong.
             const ConditionalBranch beq{BinaryOpKind::Equal, {UnaryOpKind::None, UnaryOpKind::None},
                                         {OperandKind::Rs, OperandKind::Rt}, false, false};
             g.open_branch(beq, ic);
             g.open_branch(beq, ic);
             g.close_branch();
             g.close_branch();
         }},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        // A generator of its own for each case keeps one refusal from failing the next.
        LiveGenerator generator(1, livetest::default_setup());
        generator.begin_function("f", 0);
        operation(generator);
        // The output is checked only after the function has ended and been finalized; until then
        // the label of the unplaced jump could still arrive.
        generator.end_function();
        LiveCodeOutput output;
        generator.finalize(output);
        EXPECT_FALSE(output.good);
        EXPECT_EQ(output.code, nullptr);
    }
    // The same frame with nothing in it is good.
    LiveGenerator generator(1, livetest::default_setup());
    generator.begin_function("f", 0);
    generator.end_function();
    LiveCodeOutput output;
    generator.finalize(output);
    // This rules out the setup and the begin and end calls as the cause of the failures above.
    EXPECT_TRUE(output.good);
}

} // namespace
