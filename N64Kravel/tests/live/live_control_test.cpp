// The live generator's control flow: switches, calls of every kind and their patching, runtime
// calls, hooks, labels, fall-through ends, JIT trampolines and unwinding through live code.
#include "live_fixture.h"

#include <unistd.h>

#include <stdexcept>

#include "N64Kravel/trampoline.h"

namespace {

using livetest::Machine;
using livetest::translate;
using N64Kravel::Reloc;
using N64Kravel::RelocType;

// Builds the relocation that turns a `jal` at `address` into a symbolic call. `section` picks the
// kind of call: the import and event section indexes make the symbol index the thing that matters,
// while an ordinary section number makes section and offset identify the target.
Reloc call_reloc(uint32_t address, uint16_t section, uint32_t offset, uint32_t symbol) {
    Reloc r;
    r.address = address;
    r.type = RelocType::R_MIPS_26;
    r.target_section = section;
    r.target_section_offset = offset;
    r.symbol_index = symbol;
    r.reference_symbol = true;
    return r;
}

// Runs `f` with standard output sent to standard error, so a death test sees what it prints.
void with_stdout_on_stderr(const std::function<void()>& f) {
    // Flushing first keeps text already buffered for standard output from landing on standard
    // error, where it would spoil a match anchored with ^. The redirection is never undone, so
    // call this only inside a death test statement, which runs in a child process.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    f();
}

// With the code at 0x80000000, the `jr` sits at 0x80000010 and the table at 0x80000100. $4 is a
// byte offset into the table, not an index, and the three entries lead to the returns that set $2
// to 10, 11 and 12.
const char* const switch_source = R"(
fn_switch:
    lui $1,0x8000
    addiu $1,$1,0x100
    addu $1,$1,$4
    lw $1,0($1)
    jr $1
    nop
    jr $31
    addiu $2,$0,10
    jr $31
    addiu $2,$0,11
    jr $31
    addiu $2,$0,12
data:
    .org 0x100
    .word 0x80000018, 0x80000020, 0x80000028
)";

TEST(LiveControl, SwitchReachesItsEntriesAndStopsOutsideTheTable) {
    // The table and its targets must resolve the same way whether or not the section can move, so
    // both kinds run the same checks.
    for (bool relocatable : {true, false}) {
        SCOPED_TRACE(relocatable ? "relocatable section" : "fixed section");
        const auto t = translate(switch_source, livetest::default_setup(),
                                 [&](N64Kravel::CodeContext& c) { c.sections[0].relocatable = relocatable; });
        ASSERT_TRUE(t.all_translated && t.output->good);
        const kravel_func f = t.function("fn_switch");
        // Offset 8 loads the third word, 0x80000028, whose delay slot sets $2 to 12, that is 10 +
        // 8 / 4.
        for (uint64_t offset : {0, 4, 8}) {
            Machine m;
            m.gpr(4) = offset;
            m.run(f);
            EXPECT_EQ(m.gpr(2), 10 + offset / 4);
        }
        // These are the nearest misses on either side: 12 is the first byte past the three words,
        // and -4 is the word just before them.
        for (uint64_t offset : {uint64_t(12), uint64_t(-4)}) {
            SCOPED_TRACE(offset);
            Machine m;
            m.gpr(4) = offset;
            // The pattern is anchored at both ends, so the message must be the only output. It
            // names the addresses of the `jr` and of the table, which change if instructions are
            // added to the source.
            EXPECT_EXIT(with_stdout_on_stderr([&] { m.run(f); }), testing::ExitedWithCode(1),
                        "^Switch-case out of bounds in fn_switch at 0x80000010 for jump table at 0x80000100\n$");
        }
    }
}

// Case 1 is also where case 0 falls through, with $4 and $6 just computed: entered from the
// table it must read both from the context.
TEST(LiveControl, SwitchEntryReachedAlsoByFallThroughReadsTheContext) {
    const auto t = translate(R"(
fn_switch:
    lui $1,0x8000
    addiu $1,$1,0x100
    addu $1,$1,$4
    lw $1,0($1)
    jr $1
    nop
    addiu $6,$4,7
    addu $2,$6,$4
    jr $31
    nop
data:
    .org 0x100
    .word 0x80000018, 0x8000001C
)");
    ASSERT_TRUE(t.all_translated && t.output->good);
    for (uint64_t offset : {0, 4}) {
        SCOPED_TRACE(offset);
        Machine m;
        m.gpr(4) = offset;
        // A marker for entry by the second table slot, which skips the addition that sets $6: 100
        // + 4 gives 104. Through the first slot $6 is overwritten with 0 + 7, so the result is 7.
        m.gpr(6) = 100;
        m.run(t.function("fn_switch"));
        EXPECT_EQ(m.gpr(2), offset == 0 ? 7u : 104u);
    }
}

// `fn_ping` calls forward to a function not yet generated and `fn_pong` calls back to one that is,
// so both ways of resolving a local call are used. The `beq` delay slot also runs when the branch
// is taken, so the last level still adds its share to $2.
TEST(LiveControl, FunctionsCallingEachOtherResolveInEitherOrder) {
    const auto t = translate(R"(
fn_ping:
    addiu $29,$29,-24
    sw $31,16($29)
    beq $4,$0,1f
    addiu $2,$2,1
    jal fn_pong
    addiu $4,$4,-1
1:  lw $31,16($29)
    jr $31
    addiu $29,$29,24
fn_pong:
    addiu $29,$29,-24
    sw $31,16($29)
    beq $4,$0,1f
    addiu $2,$2,10
    jal fn_ping
    addiu $4,$4,-1
1:  lw $31,16($29)
    jr $31
    addiu $29,$29,24
)");
    ASSERT_TRUE(t.all_translated && t.output->good);
    Machine ping;
    ping.gpr(4) = 2;
    ping.run(t.function("fn_ping"));
    // From $4 = 2 the chain is ping, pong, ping: 1 + 10 + 1. Starting in pong gives 10 + 1 + 10 =
    // 21.
    EXPECT_EQ(ping.gpr(2), 12u);
    // The stack pointer must be back at its starting value, which shows that the frames opened by
    // the nested calls were all closed.
    EXPECT_EQ(ping.gpr(29), kravel::sext32(0x800F0000u));
    Machine pong;
    pong.gpr(4) = 2;
    pong.run(t.function("fn_pong"));
    EXPECT_EQ(pong.gpr(2), 21u);
}

// The caller reads $4 and $5 before the call and again after it; the callee changes both.
TEST(LiveControl, ValuesReadBeforeALocalCallAreReadAgainAfterIt) {
    const auto t = translate(R"(
fn_outer:
    addiu $29,$29,-24
    sw $31,16($29)
    addu $5,$4,$4
    jal fn_inner
    addu $6,$5,$0
    addu $2,$5,$6
    addu $3,$4,$0
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
fn_inner:
    sll $8,$4,4
    xor $9,$8,$5
    addiu $5,$5,100
    jr $31
    addiu $4,$4,7
)");
    ASSERT_TRUE(t.all_translated && t.output->good);
    Machine m;
    m.gpr(4) = 1;
    m.run(t.function("fn_outer"));
    // $6 is set in the delay slot of the call, before the callee runs, so it holds the old $5, 1 +
    // 1 = 2.
    EXPECT_EQ(m.gpr(6), 2u);
    EXPECT_EQ(m.gpr(5), 102u);
    // Needs the new $5: 102 + 2. A value of $5 kept in a host register across the call would give
    // 2 + 2 = 4, and a stale $4 would leave 1 instead of 8 in $3.
    EXPECT_EQ(m.gpr(2), 104u);
    EXPECT_EQ(m.gpr(3), 8u);
    EXPECT_EQ(m.gpr(9), 18u);
}

// Callees that touch no saved register but the context's get a smaller frame; one that
// multiplies still keeps its Hi and Lo from its caller's, and every callee keeps the memory base.
TEST(LiveControl, CalleesKeepTheCallersHiLoAndMemoryBase) {
    const auto t = translate(R"(
fn_caller:
    addiu $29,$29,-24
    sw $31,16($29)
    mult $4,$5
    jal fn_leaf
    nop
    jal fn_multiplies
    nop
    mflo $2
    mfhi $3
    sw $2,0($29)
    lw $8,0($29)
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
fn_leaf:
    beq $6,$0,1f
    addiu $9,$6,1
    jr $31
    addiu $10,$0,2
1:  jr $31
    addiu $10,$0,3
fn_multiplies:
    multu $6,$7
    mflo $11
    jr $31
    nop
)");
    ASSERT_TRUE(t.all_translated && t.output->good);
    Machine m;
    // The product is -3 * 0x40000000 = 0xFFFFFFFF40000000, so Lo is 0x40000000 and Hi is all ones.
    // The two halves differ from each other and from the callee's product, so a mix-up shows.
    m.gpr(4) = uint64_t(-3);
    m.gpr(5) = 0x40000000;
    m.gpr(6) = 5;
    m.gpr(7) = 7;
    m.run(t.function("fn_caller"));
    // `mflo` runs after both calls. Had the callee's `multu` reached the caller's Lo, this would
    // be 5 * 7 = 35, the value expected in $11 instead.
    EXPECT_EQ(m.gpr(2), 0x40000000u);
    EXPECT_EQ(m.gpr(3), uint64_t(-1));
    // The word went out to memory and back after the calls, so this fails if a callee disturbed
    // the memory base.
    EXPECT_EQ(m.gpr(8), 0x40000000u);
    EXPECT_EQ(m.gpr(9), 6u);
    EXPECT_EQ(m.gpr(10), 2u);
    EXPECT_EQ(m.gpr(11), 35u);
}

// Label 1 is placed right after the beql block ends with its jump: it is reached from the
// bgtz (with $8 a copy of $4) and from the beql not taken (with $8 = 5).
TEST(LiveControl, LabelsPlacedTogetherAfterAJumpMeetBothRoads) {
    const auto t = translate(R"(
fn_roads:
    bgtz $5,1f
    addu $8,$4,$0
    addiu $8,$0,5
    beql $6,$7,2f
    nop
1:  addu $2,$8,$0
2:  jr $31
    nop
)");
    ASSERT_TRUE(t.all_translated && t.output->good);
    struct Case {
        int64_t a1, a2;
        uint64_t v0;
    };
    // The third case takes the `beql` and skips the write to $2, so the 77 put there beforehand
    // survives. $7 is never set and has to start at 0 for the comparison with $6 to come out this
    // way.
    for (const Case& c : {Case{1, 0, 100}, Case{0, 1, 5}, Case{0, 0, 77}}) {
        SCOPED_TRACE(testing::Message() << c.a1 << " " << c.a2);
        Machine m;
        m.gpr(4) = 100;
        m.gpr(5) = uint64_t(c.a1);
        m.gpr(6) = uint64_t(c.a2);
        m.gpr(2) = 77;
        m.run(t.function("fn_roads"));
        EXPECT_EQ(m.gpr(2), c.v0);
    }
}

// The calls sit at 0x80000008, 0x80000010 and 0x80000018 and encode target 0; the relocations at
// those addresses decide where they go. The delay slots load 1, 2 and 3 into $4, so the recorded
// arguments show which site ran and in what order.
const char* const three_calls = R"(
fn_calls:
    addiu $29,$29,-24
    sw $31,16($29)
    jal 0
    addiu $4,$0,1
    jal 0
    addiu $4,$0,2
    jal 0
    addiu $4,$0,3
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
)";

// Shared by the callbacks below, which are plain functions and cannot capture a test's locals.
// Clear `seen_a0` before a run that appends to it.
std::vector<uint64_t> seen_a0;
kravel_context* seen_ctx = nullptr;
void imported(uint8_t*, kravel_context* ctx) {
    seen_a0.push_back(ctx->r4);
    seen_ctx = ctx;
}
// The added 1000 or 2000 tells which function a patched site reached, while the rest is still the
// argument.
void game_function_a(uint8_t*, kravel_context* ctx) { seen_a0.push_back(1000 + ctx->r4); }
void game_function_b(uint8_t*, kravel_context* ctx) { seen_a0.push_back(2000 + ctx->r4); }

TEST(LiveControl, ImportSitesAreRetargetedTogetherAndReferenceSitesOneByOne) {
    auto imports = [](N64Kravel::CodeContext& c) {
        c.add_dependency("dep");
        // Takes index 0 so that the import in use has index 1; code that ignored the symbol index
        // would then patch or count the wrong one.
        c.add_import("unused", 0);
        c.add_import("used", 0);
        c.sections[0].relocs = {call_reloc(0x80000008, N64Kravel::import_section_index, 0, 1),
                                call_reloc(0x80000010, N64Kravel::import_section_index, 0, 1),
                                call_reloc(0x80000018, N64Kravel::import_section_index, 0, 1)};
    };
    const auto t = translate(three_calls, livetest::default_setup(), imports);
    ASSERT_TRUE(t.all_translated && t.output->good);
    EXPECT_EQ(t.output->import_sites.count(1), 3u);
    EXPECT_EQ(t.output->reference_symbol_count(), 0u);
    t.output->set_import(0, game_function_a);  // an import nothing calls: no site changes
    t.output->set_import(1, imported);
    Machine m;
    seen_a0.clear();
    m.run(t.function("fn_calls"));
    EXPECT_EQ(seen_a0, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(seen_ctx, &m.ctx);

    // Reference calls: the key packs section and offset whatever the symbol index.
    auto references = [](N64Kravel::CodeContext& c) {
        c.sections[0].relocs = {call_reloc(0x80000008, 5, 0x120, 3), call_reloc(0x80000010, 0x12, 0x1A0, 9),
                                call_reloc(0x80000018, 5, 0x120, 4)};
    };
    const auto r = translate(three_calls, livetest::default_setup(), references);
    ASSERT_TRUE(r.all_translated && r.output->good);
    // The first and third calls share a section and offset, yet each site has its own slot: equal
    // keys are not merged, and each slot has to be given its target.
    ASSERT_EQ(r.output->reference_symbol_count(), 3u);
    // The section fills the low 32 bits and the offset the high 32, giving 0x0000012000000005
    // here.
    EXPECT_EQ(r.output->reference_symbol_at(0), 5u | (0x120ull << 32));
    EXPECT_EQ(r.output->reference_symbol_at(1), 0x12u | (0x1A0ull << 32));
    EXPECT_EQ(r.output->reference_symbol_at(2), 5u | (0x120ull << 32));
    r.output->set_reference_symbol_target(0, game_function_a);
    r.output->set_reference_symbol_target(1, game_function_b);
    r.output->set_reference_symbol_target(2, game_function_a);
    Machine n;
    seen_a0.clear();
    n.run(r.function("fn_calls"));
    EXPECT_EQ(seen_a0, (std::vector<uint64_t>{1001, 2002, 1003}));

    // A site left unpatched ends the program with a message instead of jumping anywhere.
    const auto unbound = translate(three_calls, livetest::default_setup(), imports);
    ASSERT_TRUE(unbound.output->good);
    Machine u;
    EXPECT_EXIT(u.run(unbound.function("fn_calls")), testing::ExitedWithCode(1),
                "Mod code called an imported function that was never bound");
}

TEST(LiveControl, RuntimeCallsHooksAndStatus) {
    auto setup = livetest::default_setup();
    // Translated before the hook slots are filled in, so this copy serves as the unhooked control.
    const auto t0 = translate("fn_hooked:\n jr $31\n addiu $4,$4,1\n", setup);
    auto& calls = livetest::calls();
    setup.entry_hook_slots = {{0, 4}};
    setup.return_hook_slots = {{0, 5}};
    const auto t = translate(R"(
fn_hooked:
    jr $31
    addiu $4,$4,1
fn_event:
    jal 0
    addiu $4,$0,9
    jr $31
    nop
fn_pause:
    j fn_pause
    nop
fn_syscall:
    syscall
fn_status:
    mfc0 $2,$12
    mtc0 $5,$12
    jr $31
    mfc0 $3,$12
)", setup, [](N64Kravel::CodeContext& c) {
        for (const char* name : {"e0", "e1", "e2"}) c.add_event(name);
        // The `jal` of `fn_event` is the third instruction of the section, at 0x80000008, and
        // symbol index 2 selects `e2`.
        c.sections[0].relocs = {call_reloc(0x80000008, N64Kravel::event_section_index, 0, 2)};
    });
    ASSERT_TRUE(t.all_translated && t.output->good);
    ASSERT_TRUE(t0.output->good);

    calls.clear();
    Machine m;
    m.gpr(4) = 7;
    m.run(t0.function("fn_hooked"));
    EXPECT_TRUE(calls.empty());
    m.run(t.function("fn_hooked"));
    m.run(t.function("fn_event"));
    m.run(t.function("fn_pause"));
    m.run(t.function("fn_syscall"));
    // The order and values follow one machine through the runs. The unhooked copy raises $4 from 7
    // to 8 silently; the entry hook then sees 8, and the return hook sees 9 because the delay slot
    // has already run. The jump of `fn_pause` to itself becomes a pause call and returns rather
    // than spinning.
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 4 a0=8", "hook 5 a0=9", "event 102", "pause",
                                               "syscall " + std::to_string(0x80000020)}));

    Machine s;
    s.ctx.cop0_status = 0x20000000;
    s.gpr(5) = 0x24000000;  // FR set
    s.run(t.function("fn_status"));
    // The first `mfc0` still sees the old status; the second, in the delay slot of the return,
    // sees the one just written.
    EXPECT_EQ(s.gpr(2), 0x20000000u);
    EXPECT_EQ(s.gpr(3), 0x24000000u);
    EXPECT_EQ(s.ctx.fr_mode, 1);
    // Setting FR must also move the odd-register pointer, so that odd singles use the low word of
    // their own register.
    EXPECT_EQ(s.ctx.f_odd, &s.ctx.f1.u32l);
}

TEST(LiveControl, EntryStateFallThroughAndLabelsPlacedTwice) {
    const auto t = translate(R"(
fn_fresh:
    mfhi $2
    mflo $3
    bc1t 1f
    nop
    addiu $6,$0,1
1:  jr $31
    nop
fn_falls_off:
    addiu $2,$0,5
fn_next:
    jr $31
    addiu $2,$0,99
fn_stubbed:
    jr $31
    addiu $2,$0,77
)", livetest::default_setup(), [](N64Kravel::CodeContext& c) { c.functions[3].stubbed = true; });
    ASSERT_TRUE(t.all_translated && t.output->good);
    Machine m;
    // Nonzero beforehand, so the zeros checked below must have been written by `mfhi` and `mflo`.
    m.gpr(2) = m.gpr(3) = 0x5555;
    m.run(t.function("fn_fresh"));
    EXPECT_EQ(m.gpr(2), 0u);  // HI, LO and the condition start at 0
    EXPECT_EQ(m.gpr(3), 0u);
    EXPECT_EQ(m.gpr(6), 1u);
    m.run(t.function("fn_falls_off"));
    EXPECT_EQ(m.gpr(2), 5u);  // returns instead of running into the next function
    m.run(t.function("fn_stubbed"));
    // The stubbed function must do nothing, so $2 keeps the 5 left by the previous run on the same
    // machine instead of becoming 77. The order of these runs matters.
    EXPECT_EQ(m.gpr(2), 5u);

    // A label placed twice keeps its first placement for the jumps that come later.
    using namespace N64Kravel;
    LiveGenerator g(1, livetest::default_setup());
    InstructionContext r2, r3, cmp;
    r2.rs = r2.rt = 2;
    r2.imm = 1;
    r3.rs = r3.rt = 3;
    r3.imm = 1;
    cmp.rs = 3;
    cmp.rt = 5;
    // Adds the immediate to rs and writes rt. As each context uses one register for both, it
    // counts that register up by 1.
    const BinaryOperation increment{BinaryOpKind::Add64, OperandKind::Rt, {UnaryOpKind::None, UnaryOpKind::None},
                                    {OperandKind::Rs, OperandKind::ImmS16}, false, false};
    const ConditionalBranch less{BinaryOpKind::Less, {UnaryOpKind::ToS64, UnaryOpKind::None},
                                 {OperandKind::Rs, OperandKind::Rt}, false, false};
    const CodeContext none;
    g.begin_function("twice", 0);
    g.place_label("x");
    g.binary_operation(increment, r2);
    g.place_label("x");
    g.binary_operation(increment, r3);
    g.open_branch(less, cmp);
    g.jump_to_label("x");
    g.close_branch();
    g.return_from_function(none, 0);
    g.end_function();
    LiveCodeOutput out;
    g.finalize(out);
    ASSERT_TRUE(out.good);
    Machine loop;
    loop.gpr(5) = 3;
    loop.run(out.function_entries[0]);
    // The jump repeats while $3 < 3. Going back to the first placement counts both registers to 3;
    // going back to the second would leave $2 at 1.
    EXPECT_EQ(loop.gpr(2), 3u);
    EXPECT_EQ(loop.gpr(3), 3u);
}

TEST(LiveControl, LocalCallToAFunctionThatNeverBeganIsNotGood) {
    using namespace N64Kravel;
    LiveGenerator g(2, livetest::default_setup());
    const CodeContext none;
    g.begin_function("caller", 0);
    // Function 1 is called but only function 0 is ever begun, so the call has no address to
    // resolve to. `finalize` must report that through `good`.
    g.call_local_function(none, 1);
    g.end_function();
    LiveCodeOutput out;
    g.finalize(out);
    EXPECT_FALSE(out.good);
}

uint64_t trampoline_target(uint8_t* rdram, kravel_context* ctx, uint64_t constant) {
    seen_ctx = ctx;
    seen_a0 = {uint64_t(reinterpret_cast<uintptr_t>(rdram)), constant};
    return constant * 3;
}

TEST(LiveControl, TrampolinePassesItsConstantAndReturnsTheTargetsResult) {
    kravel::mods::JitCodeBlock block = kravel::mods::make_jit_trampoline(
        reinterpret_cast<kravel::mods::TrampolineTarget>(reinterpret_cast<void (*)()>(trampoline_target)), 7);
    ASSERT_NE(block.entry, nullptr);
    Machine m;
    // The caller passes two arguments; the trampoline supplies the third, 7, and hands back the
    // target's 7 * 3 = 21.
    auto entry = reinterpret_cast<uint64_t (*)(uint8_t*, kravel_context*)>(reinterpret_cast<void (*)()>(block.entry));
    EXPECT_EQ(entry(m.rdram(), &m.ctx), 21u);
    EXPECT_EQ(seen_a0, (std::vector<uint64_t>{uint64_t(reinterpret_cast<uintptr_t>(m.rdram())), 7}));
    EXPECT_EQ(seen_ctx, &m.ctx);

    kravel::mods::JitCodeBlock moved = std::move(block);
    // Looking at `block` after the move is deliberate: a null `code` shows that ownership went to
    // `moved`, leaving one owner to release the code.
    EXPECT_EQ(block.code, nullptr);
    moved.release();
    EXPECT_EQ(moved.code, nullptr);
    EXPECT_EQ(moved.entry, nullptr);
}

[[noreturn]] void throwing(uint8_t*, kravel_context* ctx) {
    throw std::runtime_error("thrown at depth " + std::to_string(ctx->r4));
}

TEST(LiveControl, ExceptionsUnwindThroughLiveFrames) {
    // outer -> inner -> an import that throws: two live frames between the throw and the catch.
    const auto t = translate(R"(
fn_outer:
    addiu $29,$29,-24
    sw $31,16($29)
    jal fn_inner
    addiu $4,$4,1
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
fn_inner:
    addiu $29,$29,-24
    sw $31,16($29)
    jal 0
    addiu $4,$4,1
    lw $31,16($29)
    jr $31
    addiu $29,$29,24
)", livetest::default_setup(), [](N64Kravel::CodeContext& c) {
        c.add_dependency("dep");
        c.add_import("throws", 0);
        // The `jal 0` in `fn_inner` is the tenth instruction, at 0x80000024. Adding or removing
        // instructions before it means changing this address.
        c.sections[0].relocs = {call_reloc(0x80000024, N64Kravel::import_section_index, 0, 0)};
    });
    ASSERT_TRUE(t.all_translated && t.output->good);
    t.output->set_import(0, throwing);
    // Values the caller keeps across the call (callee-saved registers the unwinder restores).
    volatile uint64_t kept = 0x0123456789ABCDEFull;
    for (int round = 0; round < 100; round++) {
        uint64_t a = kept + round, b = a * 3, c = b ^ a;
        // A new machine for each round, because the throw skips the epilogues and leaves $29 and
        // $4 changed.
        Machine m;
        try {
            m.run(t.function("fn_outer"));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // $4 starts at 0 and goes up by one in the delay slot of each of the two calls, so the
            // message also proves that both frames were entered.
            EXPECT_STREQ(e.what(), "thrown at depth 2");
        }
        // `b` and `c` were computed before the throw and are compared with values worked out again
        // now. A live frame with wrong unwind data could restore the wrong registers and make them
        // differ.
        ASSERT_EQ(c, ((kept + round) * 3) ^ (kept + round));
        ASSERT_EQ(b, (kept + round) * 3);
    }
}

} // namespace
