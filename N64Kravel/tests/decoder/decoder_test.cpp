// The decoder against GNU objdump (-M no-aliases -m mips:4300): a corpus of every
// instruction the translator names, and thousands of random and field-shaped words.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "N64Kravel/instruction.h"
#include "N64Kravel/operations.h"
#include "kravel_test/mips_asm.h"
#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"

namespace {

using N64Kravel::InstrId;
using N64Kravel::Instruction;

// The same number stands in objdump's --adjust-vma option, and every Instruction is built at
// base_vram + 4 * index. Branch and jump operands print as absolute addresses, so the two sides
// agree only while these bases are equal.
constexpr uint32_t base_vram = 0x80000000u;

// objdump's text for each word, disassembled at base_vram + 4 * index.
std::vector<std::string> objdump_texts(const std::vector<uint32_t>& words) {
    kravel_test::TempFolder folder("kravel_objdump");
    const auto path = folder.path() / "words.bin";
    {
        // The inner scope closes the stream, which flushes it, before objdump opens the file.
        std::ofstream out(path, std::ios::binary);
        for (uint32_t w : words) {
            // Shifting out the high byte first gives big-endian order on any host, to match -EB:
            // 0x00200008 becomes 00 20 00 08.
            const char bytes[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
            out.write(bytes, 4);
        }
    }
    // -z makes objdump print runs of zero words instead of folding them into "...". Without it,
    // consecutive nops would have no lines of their own and their texts would stay empty.
    const auto run = kravel_test::run_process({"mips-linux-gnu-objdump", "-D", "-z", "-b", "binary", "-m", "mips:4300", "-EB",
                                               "-M", "no-aliases", "--adjust-vma=0x80000000", path.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // One slot per word from the start. A word that gets no line keeps an empty string, which
    // expect_agreement reports as a fatal failure.
    std::vector<std::string> texts(words.size());
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // "    80000004:\t00200008 \tjr\tat"
        const size_t colon = line.find(":\t");
        // Headings and blank lines have no ":\t", or nothing but spaces before it. Skipping them
        // here keeps stoull from being handed text that is no number.
        if (colon == std::string::npos || line.find_first_not_of(' ') >= colon) {
            continue;
        }
        const uint64_t address = std::stoull(line.substr(0, colon), nullptr, 16);
        std::vector<std::string> parts;
        std::stringstream fields(line.substr(colon + 2));
        std::string part;
        // The tabs split the line into the raw word, the mnemonic and the operands: "00200008 ",
        // "jr", "at".
        while (std::getline(fields, part, '\t')) {
            parts.push_back(part);
        }
        // The lower bound is tested before the subtraction, which is unsigned and would wrap for a
        // smaller address. 0x80000004 gives slot 1.
        if (parts.size() < 2 || address < base_vram || (address - base_vram) / 4 >= words.size()) {
            continue;
        }
        std::string text = parts[1];
        // An instruction without operands has no third part. Adding the tab only when there is one
        // keeps such a text bare, as in "nop" or "eret".
        if (parts.size() > 2) {
            text += "\t" + parts[2];
        }
        // objdump follows a target address with its position relative to a symbol. "j\t0x80000400
        // <.data+0x400>" is cut back to "j\t0x80000400", since the decoder knows no symbols.
        if (const size_t symbol = text.find(" <"); symbol != std::string::npos) {
            text.erase(symbol);
        }
        texts[(address - base_vram) / 4] = text;
    }
    return texts;
}

// objdump shows a few encodings by other names even with -M no-aliases; these become the
// decoder's forms. The decoder's own aliases are nop, b and negu (which objdump shares).
std::string normalise(const std::string& text) {
    // rfind limited to position 0 tests for a prefix without searching the rest of the string.
    auto starts = [&](const char* prefix) { return text.rfind(prefix, 0) == 0; };
    auto operands = [&] { return text.substr(text.find('\t') + 1); };
    if (text == "sll\tzero,zero,0x0") {
        return "nop";
    }
    // Both registers must be zero: "beq\tzero,zero,0x80000100" turns into "b\t0x80000100", while a
    // beq with one real register keeps its name.
    if (starts("beq\tzero,zero,")) {
        return "b\t" + text.substr(std::string("beq\tzero,zero,").size());
    }
    // The tab is part of each alias, so "neg\t" cannot catch "neg.s" or "negu", nor "dneg\t" catch
    // "dnegu". The missing first operand is put back after the destination: "neg\tv0,a0" becomes
    // "sub\tv0,zero,a0".
    for (auto [alias, real] : {std::pair{"neg\t", "sub"}, {"dneg\t", "dsub"}, {"dnegu\t", "dsubu"}}) {
        if (starts(alias)) {
            const std::string ops = operands();
            const size_t comma = ops.find(',');
            return std::string(real) + "\t" + ops.substr(0, comma) + ",zero" + ops.substr(comma);
        }
    }
    // An ori from register zero is what objdump calls dli here, so "dli\tv0,0x5" becomes
    // "ori\tv0,zero,0x5".
    if (starts("dli\t")) {
        const std::string ops = operands();
        const size_t comma = ops.find(',');
        return "ori\t" + ops.substr(0, comma) + ",zero" + ops.substr(comma);
    }
    return text;
}

// Without a tab, find returns npos and substr yields the whole text, which is right for "nop".
std::string mnemonic_of(const std::string& text) {
    return text.substr(0, text.find('\t'));
}

// Collects the names the decoder lays claim to, by turning each number from 1 up to, but not
// including, count into an InstrId. Number 0 stays out of the set.
std::set<std::string> decoder_mnemonics() {
    std::set<std::string> names;
    for (size_t id = 1; id < size_t(InstrId::count); id++) {
        names.insert(std::string(N64Kravel::mnemonic(InstrId(id))));
    }
    return names;
}

// Every word the decoder decodes reads as objdump reads it; every word it does not decode
// is shown by objdump as something the decoder does not claim.
void expect_agreement(const std::vector<uint32_t>& words) {
    const std::vector<std::string> texts = objdump_texts(words);
    const std::set<std::string> known = decoder_mnemonics();
    int failures = 0;
    // Stopping at 20 failures keeps one systematic difference from flooding the log with thousands
    // of words.
    for (size_t i = 0; i < words.size() && failures < 20; i++) {
        const Instruction instruction(words[i], uint32_t(base_vram + 4 * i));
        const std::string expected = normalise(texts[i]);
        // If objdump failed to run, its status check did not stop the test; the empty texts do so
        // here. ASSERT leaves only this helper, not the test that called it.
        ASSERT_FALSE(texts[i].empty()) << "no objdump line for word " << i;
        // A decoded word must match in full, operands included. For an undecoded one only the
        // mnemonic counts: objdump may show .word or an instruction outside the known set, but not
        // a name the decoder uses elsewhere.
        if (instruction.valid()) {
            if (instruction.text() != expected) {
                // The message quotes objdump's raw text, while the comparison used the normalised
                // one, so the two can differ by an alias.
                ADD_FAILURE() << std::hex << "word 0x" << words[i] << ": decoder '" << instruction.text()
                              << "', objdump '" << texts[i] << "'";
                failures++;
            }
        } else if (known.contains(mnemonic_of(expected))) {
            ADD_FAILURE() << std::hex << "word 0x" << words[i] << " not decoded, objdump '" << texts[i] << "'";
            failures++;
        }
    }
}

// One line per mnemonic of the tables and the driver, the 64-bit roundings and the rest
// of the instruction set the decoder knows.
const char* const corpus_source = R"(
f:
    nop
    b f
    negu $2,$3
    sll $2,$3,31
    srl $2,$3,1
    sra $2,$3,0
    sllv $2,$3,$4
    srlv $2,$3,$4
    srav $2,$3,$4
    jr $31
    jr $25
    jalr $25
    jalr $2,$25
    syscall
    syscall 5
    break
    break 2
    break 1,2
    sync
    mfhi $2
    mthi $2
    mflo $2
    mtlo $2
    dsllv $2,$3,$4
    dsrlv $2,$3,$4
    dsrav $2,$3,$4
    mult $4,$5
    multu $4,$5
    div $0,$4,$5
    divu $0,$4,$5
    dmult $4,$5
    dmultu $4,$5
    ddiv $0,$4,$5
    ddivu $0,$4,$5
    add $2,$3,$4
    addu $2,$3,$4
    sub $2,$3,$4
    sub $2,$0,$4
    subu $2,$3,$4
    and $2,$3,$4
    or $2,$3,$4
    or $2,$3,$0
    xor $2,$3,$4
    nor $2,$3,$4
    slt $2,$3,$4
    sltu $2,$3,$4
    dadd $2,$3,$4
    daddu $2,$3,$4
    dsub $2,$3,$4
    dsubu $2,$3,$4
    dsubu $2,$0,$4
    tge $4,$5
    tgeu $4,$5
    tlt $4,$5
    tltu $4,$5
    teq $4,$5,7
    tne $4,$5
    dsll $2,$3,5
    dsrl $2,$3,5
    dsra $2,$3,5
    dsll32 $2,$3,5
    dsrl32 $2,$3,5
    dsra32 $2,$3,31
    bltz $4,f
    bgez $4,f
    bltzl $4,f
    bgezl $4,f
    tgei $4,5
    tgeiu $4,5
    tlti $4,-5
    tltiu $4,5
    teqi $4,-1
    tnei $4,5
    bltzal $4,f
    bgezal $4,f
    bgezal $0,f
    bltzall $4,f
    bgezall $4,f
    j f
    jal f
    beq $4,$5,g
    beq $4,$0,f
    bne $4,$5,f
    blez $4,f
    bgtz $4,f
    addi $2,$3,-1
    addiu $2,$3,0x7fff
    addiu $2,$0,5
    slti $2,$3,-32768
    sltiu $2,$3,0xffff
    andi $2,$3,0xffff
    ori $2,$3,0x8000
    ori $2,$0,5
    xori $2,$3,1
    lui $2,0x8010
    beql $4,$5,f
    bnel $4,$5,f
    blezl $4,f
    bgtzl $4,f
    daddi $2,$3,-8
    daddiu $2,$3,8
    ldl $4,1($5)
    ldr $4,-1($5)
    lb $4,0($29)
    lh $4,2($29)
    lwl $4,3($5)
    lw $4,-8($29)
    lbu $4,1($5)
    lhu $4,2($5)
    lwr $4,0($5)
    lwu $4,4($5)
    sb $4,1($5)
    sh $4,2($5)
    swl $4,3($5)
    sw $4,16($29)
    sdl $4,5($5)
    sdr $4,6($5)
    swr $4,7($5)
    cache 0x1f,8($4)
    ll $4,0($5)
    lwc1 $f1,8($4)
    lld $4,0($5)
    ldc1 $f2,16($4)
    ld $4,8($5)
    sc $4,0($5)
    swc1 $f3,12($4)
    scd $4,0($5)
    sdc1 $f20,40($29)
    sd $30,0($28)
g:
    mfc0 $4,$12
    dmfc0 $4,$9
    mtc0 $4,$12
    mtc0 $4,$13
    dmtc0 $4,$14
    tlbr
    tlbwi
    tlbwr
    tlbp
    eret
    mfc1 $4,$f1
    dmfc1 $4,$f2
    cfc1 $4,$31
    cfc1 $4,$0
    cfc1 $4,$25
    mtc1 $4,$f3
    dmtc1 $4,$f4
    ctc1 $4,$31
    bc1f f
    bc1t f
    bc1fl f
    bc1tl f
    add.s $f0,$f2,$f4
    sub.s $f0,$f2,$f4
    mul.s $f0,$f2,$f4
    div.s $f0,$f2,$f4
    sqrt.s $f0,$f2
    abs.s $f0,$f2
    mov.s $f0,$f2
    neg.s $f0,$f2
    round.l.s $f0,$f2
    trunc.l.s $f0,$f2
    ceil.l.s $f0,$f2
    floor.l.s $f0,$f2
    round.w.s $f0,$f2
    trunc.w.s $f0,$f2
    ceil.w.s $f0,$f2
    floor.w.s $f0,$f2
    cvt.d.s $f0,$f2
    cvt.w.s $f0,$f2
    cvt.l.s $f0,$f2
    add.d $f0,$f2,$f4
    sub.d $f0,$f2,$f4
    mul.d $f0,$f2,$f4
    div.d $f0,$f2,$f4
    sqrt.d $f0,$f2
    abs.d $f0,$f2
    mov.d $f0,$f2
    neg.d $f0,$f2
    round.l.d $f0,$f2
    trunc.l.d $f0,$f2
    ceil.l.d $f0,$f2
    floor.l.d $f0,$f2
    round.w.d $f0,$f2
    trunc.w.d $f0,$f2
    ceil.w.d $f0,$f2
    floor.w.d $f0,$f2
    cvt.s.d $f0,$f2
    cvt.w.d $f0,$f2
    cvt.l.d $f0,$f2
    cvt.s.w $f0,$f2
    cvt.d.w $f0,$f2
    cvt.s.l $f0,$f2
    cvt.d.l $f0,$f2
    c.f.s $f0,$f2
    c.un.s $f0,$f2
    c.eq.s $f0,$f2
    c.ueq.s $f0,$f2
    c.olt.s $f0,$f2
    c.ult.s $f0,$f2
    c.ole.s $f0,$f2
    c.ule.s $f0,$f2
    c.sf.s $f0,$f2
    c.ngle.s $f0,$f2
    c.seq.s $f0,$f2
    c.ngl.s $f0,$f2
    c.lt.s $f0,$f2
    c.nge.s $f0,$f2
    c.le.s $f0,$f2
    c.ngt.s $f30,$f31
    c.f.d $f0,$f2
    c.un.d $f0,$f2
    c.eq.d $f0,$f2
    c.ueq.d $f0,$f2
    c.olt.d $f0,$f2
    c.ult.d $f0,$f2
    c.ole.d $f0,$f2
    c.ule.d $f0,$f2
    c.sf.d $f0,$f2
    c.ngle.d $f0,$f2
    c.seq.d $f0,$f2
    c.ngl.d $f0,$f2
    c.lt.d $f0,$f2
    c.nge.d $f0,$f2
    c.le.d $f0,$f2
    c.ngt.d $f0,$f2
)";

TEST(Decoder, CorpusOfEveryNamedInstructionMatchesObjdump) {
    // n32 code has 64-bit registers, which the doubleword instructions in the corpus work on.
    const auto assembled = kravel_test::assemble_mips(corpus_source, kravel_test::MipsAbi::n32);
    ASSERT_TRUE(assembled.ok) << assembled.errors;
    // A fatal failure inside the helper returns here, so the coverage check below still runs.
    expect_agreement(assembled.words);

    // The corpus holds every identity the tables and the driver name, and the 64-bit
    // roundings that no table has.
    std::set<InstrId> decoded;
    for (size_t i = 0; i < assembled.words.size(); i++) {
        decoded.insert(Instruction(assembled.words[i], uint32_t(base_vram + 4 * i)).id());
    }
    // These identities are listed by hand, while the four tables below add their own keys. A new
    // table entry without a corpus line therefore fails by itself, but an identity handled outside
    // the tables has to be added to this list.
    std::set<InstrId> named = {InstrId::j, InstrId::jal, InstrId::addiu, InstrId::b, InstrId::jr, InstrId::jalr,
                               InstrId::div, InstrId::divu, InstrId::ddiv, InstrId::ddivu, InstrId::add,
                               InstrId::addu, InstrId::syscall, InstrId::break_, InstrId::mult, InstrId::multu,
                               InstrId::dmult, InstrId::dmultu, InstrId::nop, InstrId::mfc0, InstrId::mtc0,
                               InstrId::cfc1, InstrId::ctc1, InstrId::trunc_l_s, InstrId::trunc_l_d,
                               InstrId::round_l_s, InstrId::round_l_d, InstrId::ceil_l_s, InstrId::ceil_l_d,
                               InstrId::floor_l_s, InstrId::floor_l_d};
    for (const auto& [id, entry] : N64Kravel::unary_operations) named.insert(id);
    for (const auto& [id, entry] : N64Kravel::binary_operations) named.insert(id);
    for (const auto& [id, entry] : N64Kravel::conditional_branches) named.insert(id);
    for (const auto& [id, entry] : N64Kravel::store_operations) named.insert(id);
    for (InstrId id : named) {
        // The check runs one way: every named identity needs a corpus line, but a corpus line for
        // an unnamed one is no failure.
        EXPECT_TRUE(decoded.contains(id)) << "corpus lacks " << N64Kravel::mnemonic(id);
    }
}

TEST(Decoder, RandomAndFieldShapedWordsMatchObjdump) {
    // With a fixed seed, and a generator whose sequence the C++ standard prescribes, the words are
    // the same on every run and platform, so a failure can be repeated.
    std::mt19937 rng(0x4300);
    std::vector<uint32_t> words;
    for (int i = 0; i < 2500; i++) {
        words.push_back(rng());
    }
    // Words of each primary opcode, SPECIAL function, REGIMM and coprocessor form, with
    // the fields that must be zero cleared at random, so most of them are instructions.
    auto shaped = [&](uint32_t fixed, uint32_t fixed_mask, int count) {
        for (int i = 0; i < count; i++) {
            // Bits under fixed_mask come from fixed and the rest are random. The bits of fixed
            // must lie inside the mask, or the OR would force them on in the random part too.
            uint32_t w = (rng() & ~fixed_mask) | fixed;
            for (uint32_t field : {0x03E00000u, 0x001F0000u, 0x0000F800u, 0x000007C0u, 0x000007FFu}) {
                // A field that overlaps the mask is never cleared. With the SPECIAL mask
                // 0xFC00003F, 0x000007FF touches the function bits and stays, while 0x000007C0 may
                // go to zero. The draw comes first in the condition, so each word uses the same
                // number of draws whatever its mask; swapping the operands would change all the
                // words that follow.
                if ((rng() & 1) && (field & fixed_mask) == 0) {
                    w &= ~field;
                }
            }
            words.push_back(w);
        }
    };
    for (uint32_t op = 0; op < 64; op++) shaped(op << 26, 0xFC000000u, 12);
    for (uint32_t fn = 0; fn < 64; fn++) shaped(fn, 0xFC00003Fu, 12);
    // The rt field selects the REGIMM operation, so it is held fixed: rt = 17 gives 0x04110000,
    // the bgezal pattern.
    for (uint32_t rt = 0; rt < 32; rt++) shaped((1u << 26) | (rt << 16), 0xFC1F0000u, 6);
    // Opcodes 16 and 17 are COP0 and COP1, and rs picks the form: cop = 1 with rs = 4 gives
    // 0x44800000, the mtc1 pattern.
    for (uint32_t cop = 0; cop < 2; cop++) {
        for (uint32_t rs = 0; rs < 32; rs++) shaped(((16 + cop) << 26) | (rs << 21), 0xFFE00000u, 6);
    }
    // The formats are single, double, word and long. Opcode, format and function are fixed and the
    // three register fields vary: format 17 with function 0 is 0x46200000, add.d.
    for (uint32_t fmt : {16u, 17u, 20u, 21u}) {
        for (uint32_t fn = 0; fn < 64; fn++) shaped((17u << 26) | (fmt << 21) | fn, 0xFFE0003Fu, 5);
    }
    expect_agreement(words);
}

TEST(Decoder, ControlFlowAndDestinations) {
    // bgezal 0x80000010 from 0x80000008; j within the 256 MB region; jal from a word.
    const Instruction bgezal(0x04910001, 0x80000008);
    EXPECT_TRUE(bgezal.is_branch());
    // The offset counts words from the delay slot: 0x80000008 + 4 + 1 * 4 = 0x80000010.
    EXPECT_EQ(bgezal.branch_target(), 0x80000010u);
    const Instruction back(0x1000FFFF, 0x80000100);  // b to itself
    EXPECT_EQ(back.id(), InstrId::b);
    // Offset 0xFFFF is -1, so the target is 0x80000100 + 4 - 4, the branch itself.
    EXPECT_EQ(back.branch_target(), 0x80000100u);
    const Instruction j(0x08000100, 0x80000000);
    EXPECT_TRUE(j.is_j());
    EXPECT_FALSE(j.is_branch());
    // The 26-bit index 0x100 is shifted left by 2 to 0x400, and the top four bits come from the
    // jump's own region.
    EXPECT_EQ(j.branch_target(), 0x80000400u);
    const Instruction jal(0x0C000100, 0x80001000);
    EXPECT_TRUE(jal.is_jal());
    EXPECT_EQ(jal.branch_target(), 0x80000400u);
    EXPECT_EQ(Instruction(0x03E00008, 0).branch_target(), 0u);  // jr ra has none

    // Expected results of writes_rd and writes_rt. Both speak of general registers alone, so rows
    // where the field names an FPU or COP0 register expect false even when the instruction writes
    // that register.
    struct Case {
        uint32_t word;
        bool rd, rt;
    } cases[] = {
        {0x00851021, true, false},   // addu v0,a0,a1
        {0x8FA4FFF8, false, true},   // lw a0,-8(sp)
        {0xC4810008, false, false},  // lwc1 $f1: an FPU register in rt
        {0x44840800, false, false},  // mtc1 a0,$f1: rt is read
        {0x44040800, false, true},   // mfc1 a0,$f1
        {0x4444F800, false, true},   // cfc1 a0,c1_fcsr
        {0x40846000, false, false},  // mtc0
        {0x46041000, false, false},  // add.s: fd/fs are FPU registers
        {0x0320F809, true, false},   // jalr t9 writes ra
        {0xAFA40010, false, false},  // sw
        {0x00850018, false, false},  // mult
    };
    for (const Case& c : cases) {
        const Instruction instruction(c.word, 0x80000000);
        EXPECT_EQ(instruction.writes_rd(), c.rd) << instruction.text();
        EXPECT_EQ(instruction.writes_rt(), c.rt) << instruction.text();
    }
}

TEST(Decoder, ImmediateOverrideReplacesTargetsAndOffsets) {
    // The label takes the place of the target alone and the registers stay. The encoded offset is
    // -17 words, and 0x80000044 - 0x44 is 0x80000000, the address the label stands for.
    EXPECT_EQ(Instruction(0x1085FFEF, 0x80000040).text("L_80000000"), "beq\ta0,a1,L_80000000");
    EXPECT_EQ(Instruction(0x0C000100, 0x80000000).text("0x80000400"), "jal\t0x80000400");
    // Only the -8 is replaced; the base register in parentheses has to survive.
    EXPECT_EQ(Instruction(0x8FA4FFF8, 0).text("%lo(x)"), "lw\ta0,%lo(x)(sp)");
    EXPECT_EQ(Instruction(0x3C048010, 0).text("%hi(x)"), "lui\ta0,%hi(x)");
    EXPECT_EQ(Instruction(0x00000000, 0).text(), "nop");
    EXPECT_EQ(Instruction(0x00031023, 0).text(), "negu\tv0,v1");
    EXPECT_EQ(Instruction(0x00601025, 0).text(), "or\tv0,v1,zero");  // never "move"
    EXPECT_EQ(Instruction(0x0411FFEB, 0x80000050).text(), "bgezal\tzero,0x80000000");  // never "bal"
    // A word that does not decode prints as data with all eight digits, so the output can still be
    // assembled to the same word. Its mnemonic() is a separate name that does not appear in the
    // text.
    EXPECT_EQ(Instruction(0x7C000000, 0).text(), ".word\t0x7c000000");
    EXPECT_EQ(Instruction(0x7C000000, 0).mnemonic(), "invalid");
}

} // namespace
