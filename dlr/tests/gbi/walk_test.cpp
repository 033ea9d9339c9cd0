// The display-list and RDP-buffer walks with test handlers on synthetic RDRAM.
#include <gtest/gtest.h>

#include <vector>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/gbi/state.h"
#include "support/gbi/synthetic_rdram.h"

namespace {

using dlr_test::SyntheticRDRAM;
using DLR::DisplayList;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Drives GBIManager's two walks, processDisplayList and processRDPList, over commands written into
// synthetic RDRAM, with stub handlers in the opcode maps. The handlers record what they are given
// in the global calls and steer the walk by rewriting the command pointer: null ends it, and any
// other value is the command before the next one to run. The Walk fixture clears calls and wires
// the state, the manager and both maps for each test. A test writes its commands, sets limit,
// loopStart or callTarget if its handlers need them, walks, and then compares calls and the
// state's counters.
void noInterrupts() {}

// What the test handlers saw.
struct Calls {
    // In run order. Display-list handlers store the whole opcode byte; the RDP handler stores six
    // bits, so 0xCF is kept as 0x0F.
    std::vector<uint8_t> opcodes;
    std::vector<std::vector<uint32_t>> words;  // the whole command, for RDP commands
    uint32_t extended = 0;
    uint64_t limit = 0;     // the looping handler ends the walk on its limit-th call
    uint64_t loopCalls = 0;
    // This and callTarget name the command that is to run next; the handlers subtract one
    // themselves.
    DisplayList *loopStart = nullptr;
    DisplayList *callTarget = nullptr;
};
// Global because the handlers are plain functions that get only the state and the command pointer.
Calls calls;

void record(DLR::State *, DisplayList **command) { calls.opcodes.push_back((*command)->opcode()); }
void endList(DLR::State *state, DisplayList **command) {
    // Recorded first, because the next line replaces the pointer. With no call pending the popped
    // value ends the walk; otherwise it is the calling command, and the walk steps on from there.
    record(state, command);
    *command = state->popReturnAddress();
}
// Branches back to the start until its limit-th call, which ends the list.
void loop(DLR::State *, DisplayList **command) {
    // Counted before the comparison, so the first call is 1 and a limit of 0 is never met. The
    // minus one below makes up for the walk's own step, which then lands on loopStart.
    calls.loopCalls++;
    *command = (calls.loopCalls == calls.limit) ? nullptr : calls.loopStart - 1;
}
// A display-list call: returns after itself.
void callList(DLR::State *state, DisplayList **command) {
    record(state, command);
    // Pushes the call command itself, not the one after it: the walk steps forward after a
    // handler, so a return to 0x600 goes on at 0x608.
    state->pushReturnAddress(*command);
    *command = calls.callTarget - 1;
}
void extendedHandler(DLR::State *, DisplayList **) { calls.extended++; }
void rdpRecord(DLR::State *, DisplayList **command) {
    // Length in 8-byte commands: 22 for opcode 0x0F, 1 for the other two mapped here. The mask
    // drops the top two bits, so 0xCF000000 gives 0x0F.
    const uint32_t length = ((*command)->w0 >> 24 & 0x3F) == 0x0F ? 22 : 1;
    const uint32_t *words = &(*command)->w0;
    calls.opcodes.push_back((*command)->opcode() & 0x3F);
    // Reads all 44 words of a triangle from one pointer, so a command split over buffers must
    // reach the handler in one contiguous piece.
    calls.words.emplace_back(words, words + 2 * length);
}

class Walk : public ::testing::Test {
protected:
    Walk() : state(rdram.data(), rdram.size(), &interruptRegister, noInterrupts) {
        calls = Calls();
        manager.setState(&state);
        DLR::StateSetup setup;
        setup.gbiManager = &manager;
        state.setup(setup);
        gbi = &manager.gbis[DLR::GBIF3DEX2];
        gbi->id = DLR::GBIF3DEX2;
        gbi->map[0x01] = loop;
        gbi->map[0x02] = record;
        gbi->map[0x00] = record;
        gbi->map[0xDE] = callList;
        gbi->map[0xDF] = endList;
        gbi->map[0xEA] = record;
        manager.currentGBI = gbi;
        manager.extendedFunction = extendedHandler;
        // RDP buffers are dispatched through this separate table by the low six bits of the
        // opcode: 0xCF runs the entry at 0x0F.
        rdpGBI = manager.getRDPGBI();
        rdpGBI->map[0x0F] = rdpRecord;
        rdpGBI->map[0x27] = rdpRecord;
        rdpGBI->map[0x2A] = rdpRecord;
        state.rdp->setGBI(rdpGBI);
    }

    DisplayList *at(uint32_t address) { return reinterpret_cast<DisplayList *>(rdram.data() + address); }
    void walk(uint32_t address) { manager.processDisplayList(address, at(address)); }

    // Must stay above state, whose constructor takes this memory's pointer and size.
    SyntheticRDRAM rdram;
    uint32_t interruptRegister = 0;
    DLR::State state;
    DLR::GBIManager manager;
    DLR::GBI *gbi = nullptr;
    DLR::GBI *rdpGBI = nullptr;
};

TEST_F(Walk, ListEndingOnItsLastAllowedCommandIsNotAnOverrun) {
    // One command is enough: loop sends the walk back to it at each step.
    rdram.putCommand(0x100, 0x01000000, 0);
    calls.loopStart = at(0x100);
    DLR::displayListOverruns = 0;
    calls.limit = DLR::GBIManager::CommandLimit;
    CaptureStderr();
    walk(0x100);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(calls.loopCalls, 4000000u);
    EXPECT_EQ(DLR::displayListOverruns, 0);

    // One command more is cut, with the line for the first eight overruns of the process only.
    DLR::displayListOverruns = 6;
    const std::string line =
        "[ZORVA] DLR: display list from 0x100 never ended (now at 0x100: 01000000 00000000); stopped it\n";
    // Starting from 6, the three cuts raise the counter to 7, 8 and 9: the first two are reported,
    // the third is silent but still counted.
    for (const std::string &expected : {line, line, std::string()}) {
        calls.loopCalls = 0;
        // The handler would end the list one call too late, so the manager has to cut it after
        // 4000000 commands.
        calls.limit = DLR::GBIManager::CommandLimit + 1;
        CaptureStderr();
        walk(0x100);
        EXPECT_EQ(GetCapturedStderr(), expected);
        EXPECT_EQ(calls.loopCalls, 4000000u);
    }
    EXPECT_EQ(DLR::displayListOverruns, 9);
}

TEST_F(Walk, ExtendedOpcodeIsTheWholeByteInListsAndSixBitsInRDPBuffers) {
    rdram.putCommand(0x200, 0x00000000, 0);
    rdram.putCommand(0x208, 0xEA000000, 0);
    rdram.putCommand(0x210, 0xDF000000, 0);
    walk(0x200);
    EXPECT_EQ(calls.opcodes, (std::vector<uint8_t>{0x00, 0xEA, 0xDF}));
    // Before the test sets extendedOpCode, a command with opcode 0x00 must reach the map and not
    // the extended handler.
    EXPECT_EQ(calls.extended, 0u);

    calls.opcodes.clear();
    // 0xEA & 0x3F is 0x2A. A list compares the whole byte, so 0xEA still runs its own handler; an
    // RDP buffer compares six bits, so the same command is extended there.
    manager.extendedOpCode = 0x2A;
    walk(0x200);
    EXPECT_EQ(calls.opcodes, (std::vector<uint8_t>{0x00, 0xEA, 0xDF}));
    EXPECT_EQ(calls.extended, 0u);
    // The end pointer is exclusive, so only the command at 0x208 runs.
    manager.processRDPList(0x208, at(0x208), at(0x210));
    EXPECT_EQ(calls.extended, 1u);

    calls.opcodes.clear();
    manager.extendedOpCode = 0xEA;
    walk(0x200);
    // The extended handler replaces the mapped one, so 0xEA is missing here. The count below goes
    // from 1 to 2, as it was not cleared.
    EXPECT_EQ(calls.opcodes, (std::vector<uint8_t>{0x00, 0xDF}));
    EXPECT_EQ(calls.extended, 2u);
}

TEST_F(Walk, RDPCommandSplitOverThreeBuffersRunsOnceWhenComplete) {
    constexpr uint32_t Start = 0x300;
    std::vector<uint32_t> triangle;
    for (uint32_t i = 0; i < 44; i++) {
        triangle.push_back(i == 0 ? 0xCF000000 : 0x1000 + i);  // 0xCF & 0x3F: shaded, textured, z triangle
        rdram.putWord(Start + 4 * i, triangle.back());
    }
    rdram.putCommand(Start + 22 * 8, 0x27000000, 0);  // one-word sync
    const auto word = [&](uint32_t w) { return at(Start + 8 * w); };
    const uint64_t lists = state.displayListCount;
    // Five of 22 commands: 40 of the triangle's 176 bytes, held until the rest arrives.
    manager.processRDPList(Start, word(0), word(5));
    manager.processRDPList(Start, word(5), word(5));  // empty ranges keep the held part
    // A null end counts as an empty range too and must not drop the 40 held bytes.
    manager.processRDPList(Start, word(5), nullptr);
    EXPECT_EQ(state.rdp->rdpCommandCarry.heldBytes, 40u);
    manager.processRDPList(Start, word(5), word(15));
    EXPECT_TRUE(calls.words.empty());
    // Commands 15 to 21 complete the triangle; command 22, the sync, follows in the same buffer
    // and must run after it.
    manager.processRDPList(Start, word(15), word(23));
    ASSERT_EQ(calls.words.size(), 2u);
    EXPECT_EQ(calls.words[0], triangle);
    EXPECT_EQ(calls.opcodes, (std::vector<uint8_t>{0x0F, 0x27}));
    // Each of the five calls counts as a list, the two empty ones included.
    EXPECT_EQ(state.displayListCount, lists + 5);
    EXPECT_EQ(state.rdp->rdpCommandCarry.missingBytes, 0u);
}

TEST_F(Walk, RDPCommandLengths) {
    // In 8-byte commands for opcodes 0x08 to 0x0F: 4 as a base, 2 more for bit 0 and 8 more for
    // each of bits 1 and 2. So 0x0F takes 4 + 2 + 8 + 8 = 22.
    const uint8_t triangles[] = {4, 6, 12, 14, 12, 14, 20, 22};
    for (uint32_t op = 0; op < 0x40; op++) {
        const uint32_t expected = (op >= 0x08 && op <= 0x0F) ? triangles[op - 8] : (op == 0x24 || op == 0x25) ? 2 : 1;
        // The top two bits are set to show that the length depends on the low six alone.
        EXPECT_EQ(state.rdp->commandLength(uint8_t(op | 0xC0)), expected) << op;
    }
}

TEST_F(Walk, ListWithoutASelectedMicrocodeIsCountedButRunsNothing) {
    manager.currentGBI = nullptr;
    rdram.putCommand(0x400, 0x02000000, 0);
    rdram.putCommand(0x408, 0xDF000000, 0);
    const uint64_t lists = state.displayListCount;
    walk(0x400);
    EXPECT_TRUE(calls.opcodes.empty());
    // The count and the address are kept even though neither command was run.
    EXPECT_EQ(state.displayListCount, lists + 1);
    EXPECT_EQ(state.displayListAddress, 0x400u);
}

TEST_F(Walk, ListLeavingRDRAMIsStoppedAndReported) {
    DLR::displayListOverruns = 0;
    // The last command that fits: it may still run, and the step after it leaves RDRAM.
    const uint32_t last = rdram.size() - 8;
    struct Case {
        uint32_t start;
        std::vector<uint8_t> opcodes;
        // The first address outside RDRAM that the walk reached, not the last command it ran.
        uint32_t now;
    } cases[] = {
        {last, {0x02}, rdram.size()},              // runs off the end
        {0x500, {0xDE}, 0x900000},                 // calls a list past the end
        {0x3FFFFF8, {}, 0x3FFFFF8},                // starts past the end
    };
    rdram.putCommand(last, 0x02000000, 0);
    rdram.putCommand(0x500, 0xDE000000, 0);
    calls.callTarget = at(0x900000);
    for (const Case &c : cases) {
        calls.opcodes.clear();
        char line[128];
        std::snprintf(line, sizeof(line), "[ZORVA] DLR: display list from 0x%X left RDRAM (now at 0x%X); stopped it\n",
                      c.start, c.now);
        CaptureStderr();
        walk(c.start);
        EXPECT_EQ(GetCapturedStderr(), line);
        EXPECT_EQ(calls.opcodes, c.opcodes);
        // The call's return address went with the stopped list.
        EXPECT_TRUE(state.displayListStack.empty());
    }
    // Leaving RDRAM raises the same counter as an endless list, once for each case.
    EXPECT_EQ(DLR::displayListOverruns, 3);
}

TEST_F(Walk, StoppedListLeavesNoReturnAddressForTheNextList) {
    // 0x600 calls 0x700, which loops for ever; after the cut, the next list's end command must
    // end that list instead of returning to the command after 0x600.
    rdram.putCommand(0x600, 0xDE000000, 0);
    // Runs only if a later list returns into this one, so a 0x02 among the opcodes would reveal a
    // stale return address.
    rdram.putCommand(0x608, 0x02000000, 0);
    rdram.putCommand(0x700, 0x01000000, 0);
    rdram.putCommand(0x800, 0xDF000000, 0);
    calls.callTarget = at(0x700);
    calls.loopStart = at(0x700);
    calls.limit = 0;  // never ends
    CaptureStderr();
    walk(0x600);
    // Ends the capture and drops the report, which this test does not compare.
    GetCapturedStderr();
    calls.opcodes.clear();
    walk(0x800);
    EXPECT_EQ(calls.opcodes, (std::vector<uint8_t>{0xDF}));
}

TEST_F(Walk, StateStepsRunForEveryList) {
    EXPECT_TRUE(state.ramCheckPending);
    rdram.putCommand(0x900, 0xDF000000, 0);
    walk(0x900);
    EXPECT_FALSE(state.ramCheckPending);
    EXPECT_EQ(state.displayListAddress, 0x900u);
    // An empty range runs no command, yet its address is stored and it counts as the second list.
    manager.processRDPList(0x908, at(0x908), at(0x908));
    EXPECT_EQ(state.displayListAddress, 0x908u);
    EXPECT_EQ(state.displayListCount, 2u);
}

} // namespace
