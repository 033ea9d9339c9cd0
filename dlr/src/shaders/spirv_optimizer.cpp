/*
 * Applies specialisation constants to a parsed SPIR-V module and, if asked, folds branches on
 * constant conditions and drops what they no longer reach or use. run() copies the module into the
 * output and edits it there through a State shared by the helpers. Removed words are overwritten
 * with Deleted, so positions hold until a last pass packs the survivors. Blocks go when their
 * label loses its last incoming reference, values when their use count runs out, and
 * releaseBlock() hands the operands of erased blocks to releaseResults(). The shader must be
 * parsed first, since its order and degrees drive the run.
 */
#include "dlr/shaders/spirv_optimizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shaders/spirv_headers.h"

using namespace spv;

namespace {

// Fills the words of a removed instruction. Testing the first word is enough, because its low half
// would be opcode 65535, which parsing refuses.
constexpr uint32_t Deleted = 0xFFFFFFFFu;
constexpr uint32_t None = SpirvShader::None;
constexpr uint32_t HeaderWords = 5;

using Resolution = SpirvOptimizer::Resolution;

// Working tables of the runs on one thread; they keep their storage from run to run.
struct Scratch {
    // Indexed by instruction and counted down during a run. Only labels' entries are read, where
    // the number tells how many branches and merges still name the block.
    std::vector<uint32_t> inDegrees;
    // References left to an instruction's result, one per use, so x * x counts x twice.
    std::vector<uint32_t> useCounts;
    // Indexed by result id, unlike the two counts above.
    std::vector<Resolution> resolutions;
    // This list and the ones below are separate because their uses overlap: foldSwitch() still
    // walks branchTargets while releaseBlock() fills labelStack and blockOperands.
    std::vector<uint32_t> releasedValues;  // prunePhi
    std::vector<uint32_t> labelStack;      // releaseBlock
    std::vector<uint32_t> blockOperands;   // releaseBlock
    std::vector<uint32_t> branchTargets;   // the folds
    std::vector<uint32_t> conditionList;   // the folds
};

// State points into these tables, so a second run started on the same thread before the first has
// ended would reset the first one's counts.
thread_local Scratch scratch;

// The low half of an instruction's first word is the opcode, the high half its length including
// this word: (2 << 16) | OpBranch is a branch of two words.
uint32_t opcodeOf(uint32_t first) { return first & 0xFFFFu; }
uint32_t wordCountOf(uint32_t first) { return first >> 16; }

// Takes positions from the parsed shader and contents from the working copy. This holds only while
// edits stay in place, so nothing may be moved before the final packing.
struct Access {
    const SpirvShader &shader;
    uint32_t *words;

    uint32_t wordIndex(uint32_t instruction) const { return shader.instructions[instruction].wordIndex; }
    uint32_t first(uint32_t instruction) const { return words[wordIndex(instruction)]; }
    bool deleted(uint32_t instruction) const { return first(instruction) == Deleted; }
    // The instruction defining an id, None for ids outside the module.
    uint32_t definedBy(uint32_t id) const { return id < shader.results.size() ? shader.results[id] : None; }

    // Touches no counts and wipes the operands, so callers must collect operands and targets
    // first. Erasing twice does nothing.
    void erase(uint32_t instruction) const {
        const uint32_t at = wordIndex(instruction);
        const uint32_t value = words[at];
        if (value == Deleted || wordCountOf(value) == 0) {
            return;
        }
        // The sum is made in 64 bits and cut at the module's end, so it can neither wrap nor carry
        // the loop past the buffer.
        const uint64_t end = std::min<uint64_t>(uint64_t(at) + wordCountOf(value), shader.spirvWordCount);
        for (uint64_t w = at; w < end; w++) {
            words[w] = Deleted;
        }
    }

    // Calls visit(target id) for each branch or merge target of the instruction.
    template <typename Visit>
    void forEachTarget(uint32_t instruction, Visit &&visit) const {
        const uint32_t at = wordIndex(instruction);
        const uint32_t value = words[at];
        SpirvBranchTargetLayout layout;
        if (value == Deleted || !spirvBranchTargetLayout(opcodeOf(value), layout)) {
            return;
        }
        const uint32_t count = wordCountOf(value);
        uint32_t w = layout.firstWord;
        // The length check ends the walk where the number of targets is open: an OpSwitch of 7
        // words yields words 2, 4 and 6, the default and two cases.
        for (uint32_t t = 0; t < layout.targetCount && w < count; t++, w += layout.stride) {
            visit(words[at + w]);
        }
    }

    // Calls visit(id) for the operands spirvOperandLayout() describes. Result types, branch
    // targets and a phi's parent blocks are not among them.
    template <typename Visit>
    void forEachOperand(uint32_t instruction, Visit &&visit) const {
        const uint32_t at = wordIndex(instruction);
        const uint32_t value = words[at];
        SpirvOperandLayout layout;
        if (value == Deleted || !spirvOperandLayout(opcodeOf(value), layout)) {
            return;
        }
        spirvForEachIdOperand(words + at, wordCountOf(value), layout, [&](uint32_t w) { visit(words[at + w]); });
    }
};

Access accessOf(const SpirvOptimizer::State &state) { return {*state.shader, state.words}; }

bool isUnconditionalOrConditionalBranch(uint32_t opcode) {
    return opcode == OpBranch || opcode == OpBranchConditional || opcode == OpSwitch;
}

// The resolution of an instruction's result once all its operands are constant.
Resolution evaluate(const Access &access, uint32_t instruction, const std::vector<Resolution> &resolutions) {
    const uint32_t at = access.wordIndex(instruction);
    const uint32_t *w = access.words + at;
    const uint32_t opcode = opcodeOf(w[0]);
    const uint32_t count = wordCountOf(w[0]);
    // Returned where nothing can be folded; the result then counts as known only at run time.
    const Resolution variable = {Resolution::Variable, 0};
    auto constant = [](uint32_t value) { return Resolution{Resolution::Constant, value}; };
    // Reads the value without checking that it is constant, so the caller must have ruled out
    // Variable operands, as run() does.
    auto operand = [&](uint32_t word) { return resolutions[w[word]].value; };
    auto binary = [&](auto op) { return count >= 5 ? constant(op(operand(3), operand(4))) : variable; };

    switch (opcode) {
    case OpConstantTrue:
        return constant(1);
    case OpConstantFalse:
        return constant(0);
    case OpConstant: {
        // Only 32-bit integers are folded. A float or a 64-bit integer gives Variable although its
        // bits are known.
        const uint32_t type = access.definedBy(w[1]);
        if (type == None || count < 4) {
            return variable;
        }
        const uint32_t *typeWords = access.shader.spirvWords + access.shader.instructions[type].wordIndex;
        const bool int32 = opcodeOf(typeWords[0]) == OpTypeInt && wordCountOf(typeWords[0]) >= 3 && typeWords[2] == 32;
        return int32 ? constant(w[3]) : variable;
    }
    case OpBitcast:
        return count >= 4 ? constant(operand(3)) : variable;
    case OpIAdd:
        return binary([](uint32_t a, uint32_t b) { return a + b; });
    case OpISub:
        return binary([](uint32_t a, uint32_t b) { return a - b; });
    case OpIMul:
        return binary([](uint32_t a, uint32_t b) { return a * b; });
    case OpUDiv:
        // Division by zero has no result to fold to, so the instruction is left for run time.
        if (count < 5 || operand(4) == 0) {
            return variable;
        }
        return constant(operand(3) / operand(4));
    case OpSDiv: {
        if (count < 5) {
            return variable;
        }
        const int32_t a = int32_t(operand(3));
        const int32_t b = int32_t(operand(4));
        // INT32_MIN / -1 would be 2147483648, one more than int32_t holds, and dividing here would
        // be undefined behaviour.
        if (b == 0 || (a == INT32_MIN && b == -1)) {
            return variable;
        }
        return constant(uint32_t(a / b));
    }
    case OpLogicalEqual:
        return binary([](uint32_t a, uint32_t b) { return uint32_t((a != 0) == (b != 0)); });
    case OpLogicalNotEqual:
        return binary([](uint32_t a, uint32_t b) { return uint32_t((a != 0) != (b != 0)); });
    case OpLogicalOr:
        return binary([](uint32_t a, uint32_t b) { return uint32_t((a != 0) || (b != 0)); });
    case OpLogicalAnd:
        return binary([](uint32_t a, uint32_t b) { return uint32_t((a != 0) && (b != 0)); });
    case OpLogicalNot:
        return count >= 4 ? constant(operand(3) == 0) : variable;
    case OpSelect:
        if (count < 6) {
            return variable;
        }
        // All three operands are constant by now. A select with a constant condition but one
        // Variable side never gets here and stays Variable.
        return resolutions[operand(3) != 0 ? w[4] : w[5]];
    case OpIEqual:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(a == b); });
    case OpINotEqual:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(a != b); });
    case OpUGreaterThan:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(a > b); });
    case OpUGreaterThanEqual:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(a >= b); });
    case OpULessThan:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(a < b); });
    case OpULessThanEqual:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(a <= b); });
    case OpSGreaterThan:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(int32_t(a) > int32_t(b)); });
    case OpSGreaterThanEqual:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(int32_t(a) >= int32_t(b)); });
    case OpSLessThan:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(int32_t(a) < int32_t(b)); });
    case OpSLessThanEqual:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(int32_t(a) <= int32_t(b)); });
    case OpShiftRightLogical:
        // C++ leaves shifts by 32 or more undefined for 32-bit values, so the amount is reduced:
        // 33 acts as 1.
        return binary([](uint32_t a, uint32_t b) { return a >> (b % 32); });
    case OpShiftRightArithmetic:
        return binary([](uint32_t a, uint32_t b) { return uint32_t(int32_t(a) >> (b % 32)); });
    case OpShiftLeftLogical:
        return binary([](uint32_t a, uint32_t b) { return a << (b % 32); });
    case OpBitwiseOr:
        return binary([](uint32_t a, uint32_t b) { return a | b; });
    case OpBitwiseXor:
        return binary([](uint32_t a, uint32_t b) { return a ^ b; });
    case OpBitwiseAnd:
        return binary([](uint32_t a, uint32_t b) { return a & b; });
    case OpNot:
        return count >= 4 ? constant(~operand(3)) : variable;
    case OpPhi:
        // Five words mean one value and parent pair is left, so the phi equals that value. With
        // two pairs it stays Variable even if both constants agree.
        return count == 5 ? resolutions[w[3]] : variable;
    default:
        // Types, labels and a specialisation constant that was given no value end here, which
        // makes the operations using them Variable too.
        return variable;
    }
}

// Rewrites the conditional branch at `instruction` (and the selection merge just before it)
// into a branch to the target its constant condition takes.
void foldBranchConditional(SpirvOptimizer::State &state, uint32_t instruction) {
    const Access access = accessOf(state);
    const uint32_t at = access.wordIndex(instruction);
    // Kept to notice below whether releasing blocks has erased this very branch.
    const uint32_t first = state.words[at];
    const uint32_t conditionId = state.words[at + 1];
    const bool taken = (*state.resolutions)[conditionId].value != 0;
    const uint32_t target = state.words[at + (taken ? 2 : 3)];
    // If both targets are one block, releasing it below takes only one of its two references, so
    // it survives.
    const uint32_t other = state.words[at + (taken ? 3 : 2)];

    // The merge is found through the instruction table: the word three before the branch may
    // be a literal of a longer instruction.
    uint32_t start = at;
    uint32_t mergeBlock = None;
    if (instruction > 0) {
        const uint32_t previousAt = access.wordIndex(instruction - 1);
        const uint32_t previous = state.words[previousAt];
        if (opcodeOf(previous) == OpSelectionMerge && wordCountOf(previous) == 3 && previousAt + 3 == at) {
            start = previousAt;
            mergeBlock = state.words[previousAt + 1];
        }
    }
    SpirvOptimizer::releaseBlock(other, state);
    // OpSelectionMerge is overwritten below, so its reference goes too. A block that is both the
    // untaken target and the merge loses two counts.
    if (mergeBlock != None) {
        SpirvOptimizer::releaseBlock(mergeBlock, state);
    }
    if (state.words[at] != first) {
        return;  // the branch's own block went with the released one (only in a malformed module)
    }
    // With a merge in front, its 3 words and the branch's 4 become 2 words of OpBranch and 5
    // Deleted ones. The merge's table entry then holds the branch, and the branch's own entry
    // reads as deleted.
    state.words[start] = (2u << 16) | OpBranch;
    state.words[start + 1] = target;
    for (uint32_t w = start + 2; w < at + wordCountOf(first); w++) {
        state.words[w] = Deleted;
    }
    // Gives back the branch's one use of its condition; if it was the last, the computation behind
    // the condition goes as well.
    std::vector<uint32_t> &conditions = scratch.conditionList;
    conditions.assign(1, conditionId);
    SpirvOptimizer::releaseResults(state, conditions);
}

// Rewrites the switch at `instruction` into a switch without cases to the target its constant
// selector takes.
void foldSwitch(SpirvOptimizer::State &state, uint32_t instruction) {
    const Access access = accessOf(state);
    const SpirvShader &shader = *state.shader;
    const uint32_t at = access.wordIndex(instruction);
    const uint32_t first = state.words[at];
    const uint32_t count = wordCountOf(first);
    const uint32_t selectorId = state.words[at + 1];
    const uint32_t selector = (*state.resolutions)[selectorId].value;
    const uint32_t defaultTarget = state.words[at + 2];

    // The case labels, read before any block goes; the last matching case is taken.
    std::vector<uint32_t> &cases = scratch.branchTargets;
    cases.clear();
    uint32_t matched = None;
    // Case k has its literal at word 3 + 2k and its label at 4 + 2k. A switch of 7 words has cases
    // 0 and 1, and the loop ends at k = 2, where 8 is past the end.
    for (uint32_t k = 0; 4 + 2 * k < count; k++) {
        if (state.words[at + 3 + 2 * k] == selector) {
            matched = k;
        }
        cases.push_back(state.words[at + 4 + 2 * k]);
    }
    const uint32_t target = (matched != None) ? cases[matched] : defaultTarget;
    for (uint32_t k = 0; k < uint32_t(cases.size()); k++) {
        // Each unmatched case gives back its own reference, even to the block that is taken. If
        // cases 1 and 2 both lead to B and the selector is 2, B loses one count and keeps the
        // other.
        if (k != matched) {
            SpirvOptimizer::releaseBlock(cases[k], state);
        }
    }
    if (matched != None) {
        SpirvOptimizer::releaseBlock(defaultTarget, state);
    }
    if (state.words[at] != first) {
        return;  // the switch's own block went with a released one (only in a malformed module)
    }

    // The selector becomes the module's integer constant. When that constant has been deleted
    // meanwhile (it was used only by removed code), it is put back as the module has it.
    const uint32_t constant = access.definedBy(shader.defaultSwitchOpConstantInt);
    if (constant == None) {
        return;
    }
    if (access.deleted(constant)) {
        // Parsing picks this id from a plain OpConstant, so patching never changed it and the
        // module's words still apply. Its type is still there, because releaseResults() does not
        // count result types down.
        const uint32_t constantAt = access.wordIndex(constant);
        std::memcpy(state.words + constantAt, shader.spirvWords + constantAt,
                    wordCountOf(shader.spirvWords[constantAt]) * sizeof(uint32_t));
    }
    (*state.useCounts)[constant]++;
    // It stays a switch because the selection merge before it is kept, and SPIR-V wants that
    // followed by a conditional branch or a switch. The three words are the first word, the
    // selector and the default.
    state.words[at] = (3u << 16) | OpSwitch;
    state.words[at + 1] = shader.defaultSwitchOpConstantInt;
    state.words[at + 2] = target;
    for (uint32_t w = at + 3; w < at + count; w++) {
        state.words[w] = Deleted;
    }
    std::vector<uint32_t> &selectors = scratch.conditionList;
    // Released only after the new use was counted. If the old selector is the module constant
    // itself, its count goes 1, 2, 1 and never reaches 0, which would erase it.
    selectors.assign(1, selectorId);
    SpirvOptimizer::releaseResults(state, selectors);
}

bool isParsed(const SpirvShader &shader) {
    const size_t count = shader.instructions.size();
    // sort() is the last parsing step and gives these arrays their full length, so a size that
    // differs from the instruction count means parsing stopped early or found a cycle.
    return shader.spirvWords != nullptr && shader.spirvWordCount >= HeaderWords &&
           shader.instructionOrder.size() == count && shader.instructionInDegrees.size() == count &&
           shader.instructionOutDegrees.size() == count;
}

} // namespace

// Takes one use away for each entry of resultIds and erases definitions left without users. Their
// operands join the same list, so chains unwind without recursion: when c = a + b loses its last
// user, a and b lose one use each. The list must hold an id once per lost use and is empty on
// return.
void SpirvOptimizer::releaseResults(State &state, std::vector<uint32_t> &resultIds) {
    const Access access = accessOf(state);
    std::vector<uint32_t> &useCounts = *state.useCounts;
    while (!resultIds.empty()) {
        const uint32_t id = resultIds.back();
        resultIds.pop_back();
        const uint32_t instruction = access.definedBy(id);
        if (instruction == None || access.deleted(instruction)) {
            continue;
        }
        // A count of 2 drops to 1 and the result stays; 1 drops to 0 and it goes. A count already
        // at 0 is not lowered, since it would wrap.
        if (useCounts[instruction] > 0 && --useCounts[instruction] > 0) {
            continue;
        }
        // A function or a block stays even without users: its body and its branches follow it.
        const uint32_t opcode = opcodeOf(access.first(instruction));
        if (opcode == OpFunction || opcode == OpLabel) {
            continue;
        }
        // Operands are pushed before the words are wiped.
        access.forEachOperand(instruction, [&](uint32_t operandId) { resultIds.push_back(operandId); });
        access.erase(instruction);
    }
}

// Takes one reference from a label and, if it was the last, erases the block and does the same for
// the blocks its branch and merge name. Where the two arms of an if meet, the block has three
// references: the merge and two branches.
void SpirvOptimizer::releaseBlock(uint32_t labelId, State &state) {
    const Access access = accessOf(state);
    const uint32_t instructionCount = uint32_t(state.shader->instructions.size());
    std::vector<uint32_t> &inDegrees = *state.inDegrees;
    std::vector<uint32_t> &labels = scratch.labelStack;
    std::vector<uint32_t> &operands = scratch.blockOperands;
    labels.assign(1, labelId);
    operands.clear();
    while (!labels.empty()) {
        const uint32_t label = access.definedBy(labels.back());
        labels.pop_back();
        // A label that never had a reference, such as a function's first block, is left alone, and
        // its count cannot wrap.
        if (label == None || inDegrees[label] == 0 || --inDegrees[label] > 0) {
            continue;
        }
        // No block end is stored; the instructions after the label belong to the block up to the
        // first terminator.
        for (uint32_t i = label; i < instructionCount; i++) {
            if (access.deleted(i)) {
                continue;
            }
            const uint32_t opcode = opcodeOf(access.first(i));
            access.forEachTarget(i, [&](uint32_t target) { labels.push_back(target); });
            access.forEachOperand(i, [&](uint32_t operandId) { operands.push_back(operandId); });
            access.erase(i);
            if (spirvIsBlockTerminator(opcode)) {
                break;
            }
        }
    }
    // Done once all blocks are erased, so values defined inside them are skipped as deleted and
    // only definitions elsewhere are counted down.
    releaseResults(state, operands);
}

// Drops the pairs whose parent block is gone or no longer branches to the phi's block, and returns
// false only if no label precedes the phi. It can be repeated as more edges disappear.
bool SpirvOptimizer::prunePhi(uint32_t instructionIndex, State &state) {
    const Access access = accessOf(state);
    const uint32_t instructionCount = uint32_t(state.shader->instructions.size());
    uint32_t *words = state.words;

    uint32_t blockId = None;
    for (uint32_t i = instructionIndex; i >= 1; i--) {
        const uint32_t first = access.first(i);
        if (first != Deleted && opcodeOf(first) == OpLabel) {
            blockId = words[access.wordIndex(i) + 1];
            break;
        }
    }
    if (blockId == None) {
        std::fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }

    std::vector<uint32_t> &released = scratch.releasedValues;
    released.clear();
    const uint32_t at = access.wordIndex(instructionIndex);
    const uint32_t count = wordCountOf(words[at]);
    uint32_t kept = 3;
    for (uint32_t p = 3; p + 1 < count; p += 2) {
        const uint32_t value = words[at + p];
        const uint32_t parentId = words[at + p + 1];
        const uint32_t parent = access.definedBy(parentId);
        bool branchesHere = false;
        if (parent != None && !access.deleted(parent)) {
            // Only the parent block's first terminator counts.
            for (uint32_t i = parent; i < instructionCount; i++) {
                // A deleted entry reads as opcode 65535, which is no terminator, and is passed
                // over. A folded conditional branch is found at the entry of its former merge.
                const uint32_t opcode = opcodeOf(access.first(i));
                if (!spirvIsBlockTerminator(opcode)) {
                    continue;
                }
                if (isUnconditionalOrConditionalBranch(opcode)) {
                    access.forEachTarget(i, [&](uint32_t target) { branchesHere = branchesHere || target == blockId; });
                }
                break;
            }
        }
        if (branchesHere) {
            // Kept pairs slide forward and never overtake the reading position. If the middle of
            // three pairs goes, the one at word 7 moves to word 5 and the length falls from 9 to
            // 7.
            words[at + kept] = value;
            words[at + kept + 1] = parentId;
            kept += 2;
        }
        else {
            released.push_back(value);
        }
    }
    words[at] = (kept << 16) | OpPhi;
    for (uint32_t w = kept; w < count; w++) {
        words[at + w] = Deleted;
    }
    releaseResults(state, released);
    return true;
}

// Leaves the shader itself unchanged, so one parsed shader can serve many runs. On false, dstBytes
// may hold a partly edited copy.
bool SpirvOptimizer::run(const SpirvShader &shader, const SpirvSpecConstant *specConstants,
                         uint32_t specConstantsCount, std::vector<uint8_t> &dstBytes, bool optimize) {
    if (!isParsed(shader)) {
        std::fprintf(stderr, "Optimization error. The shader has not been parsed.\n");
        return false;
    }
    Scratch &s = scratch;
    s.resolutions.assign(shader.results.size(), Resolution{});
    s.inDegrees.assign(shader.instructionInDegrees.begin(), shader.instructionInDegrees.end());
    s.useCounts.assign(shader.instructionOutDegrees.begin(), shader.instructionOutDegrees.end());
    const uint32_t wordCount = uint32_t(shader.spirvWordCount);
    dstBytes.resize(size_t(wordCount) * sizeof(uint32_t));
    std::memcpy(dstBytes.data(), shader.spirvWords, dstBytes.size());

    State state;
    state.shader = &shader;
    state.words = reinterpret_cast<uint32_t *>(dstBytes.data());
    state.inDegrees = &s.inDegrees;
    state.useCounts = &s.useCounts;
    state.resolutions = &s.resolutions;
    const Access access = accessOf(state);
    uint32_t *words = state.words;

    // Patch the constants.
    for (uint32_t r = 0; r < specConstantsCount; r++) {
        const SpirvSpecConstant &record = specConstants[r];
        // Ids the module does not use are skipped without an error, whether they lie past the
        // table or in a gap of it.
        if (record.specId >= shader.specializations.size()) {
            continue;
        }
        const SpirvShader::Specialization &specialization = shader.specializations[record.specId];
        if (specialization.constantInstructionIndex == None) {
            continue;
        }
        const uint32_t at = access.wordIndex(specialization.constantInstructionIndex);
        const uint32_t opcode = opcodeOf(words[at]);
        const uint32_t count = wordCountOf(words[at]);
        if (opcode == OpSpecConstantTrue || opcode == OpSpecConstantFalse) {
            if (record.values.empty()) {
                continue;
            }
            words[at] = (count << 16) | (record.values[0] != 0 ? OpConstantTrue : OpConstantFalse);
        }
        else if (opcode == OpSpecConstant) {
            if (count < 4) {
                std::fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
                return false;
            }
            // The literal starts at word 3, so a 32-bit constant of 4 words takes one value and a
            // 64-bit one of 5 words takes two.
            if (record.values.size() != count - 3) {
                std::fprintf(stderr,
                             "Optimization error. Value count for specialization constant %u differs from the "
                             "expected size.\n",
                             record.specId);
                return false;
            }
            // As a plain OpConstant it can be folded below. A second record with the same specId
            // would meet this opcode and fail as one that can't be patched.
            words[at] = (count << 16) | OpConstant;
            std::memcpy(words + at + 3, record.values.data(), record.values.size() * sizeof(uint32_t));
        }
        else {
            std::fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", opcode);
            return false;
        }
        // SpecId may decorate only specialisation constants, and this no longer is one.
        access.erase(specialization.decorationInstructionIndex);
    }

    if (optimize) {
        // Resolve every result in dependency order and fold the branches on constants.
        std::vector<Resolution> &resolutions = s.resolutions;
        for (uint32_t instruction : shader.instructionOrder) {
            const uint32_t at = access.wordIndex(instruction);
            if (words[at] == Deleted) {
                continue;
            }
            uint32_t opcode = opcodeOf(words[at]);
            bool hasResult = false;
            bool hasResultType = false;
            HasResultAndType(Op(opcode), &hasResult, &hasResultType);
            if (hasResult) {
                const uint32_t resultId = words[at + (hasResultType ? 2 : 1)];
                bool variable = false;
                if (opcode == OpPhi) {
                    // Pruning comes first so that edges cut by earlier folds no longer count: a
                    // phi of a constant and a Variable becomes constant once the Variable's branch
                    // is gone.
                    if (!prunePhi(instruction, state)) {
                        return false;
                    }
                    const uint32_t count = wordCountOf(words[at]);
                    for (uint32_t p = 3; p < count; p += 2) {
                        variable = variable || resolutions[words[at + p]].type == Resolution::Variable;
                    }
                }
                else {
                    SpirvOperandLayout layout;
                    if (spirvOperandLayout(opcode, layout)) {
                        uint32_t unresolved = None;
                        spirvForEachIdOperand(words + at, wordCountOf(words[at]), layout, [&](uint32_t w) {
                            // The walk cannot be stopped from inside, so the visitor idles once
                            // the outcome is known.
                            if (variable || unresolved != None) {
                                return;
                            }
                            const Resolution &operand = resolutions[words[at + w]];
                            if (operand.type == Resolution::Unresolved) {
                                unresolved = words[at + w];
                            }
                            else if (operand.type == Resolution::Variable) {
                                variable = true;
                            }
                        });
                        // The order puts definitions before their users, so an operand should have
                        // its resolution by now; without it the run stops.
                        if (unresolved != None) {
                            std::fprintf(stderr,
                                         "Error in resolution of the operations. Operand %u was not solved.\n",
                                         unresolved);
                            return false;
                        }
                    }
                }
                // One Variable operand settles the result without evaluating it, so x * 0 stays
                // Variable.
                resolutions[resultId] =
                    variable ? Resolution{Resolution::Variable, 0} : evaluate(access, instruction, resolutions);
            }
            else if ((opcode == OpBranchConditional || opcode == OpSwitch) &&
                     resolutions[words[at + 1]].type == Resolution::Constant) {
                if (opcode == OpBranchConditional) {
                    foldBranchConditional(state, instruction);
                }
                else {
                    foldSwitch(state, instruction);
                }
            }
        }

        // Decorations of deleted results go too.
        for (uint32_t decoration : shader.decorations) {
            const uint32_t at = access.wordIndex(decoration);
            if (words[at] == Deleted || words[at + 1] == Deleted) {
                continue;
            }
            // Word 1 is the decorated id in both kinds of decoration. One that outlived its target
            // would name an undefined id.
            const uint32_t target = access.definedBy(words[at + 1]);
            if (target != None && access.deleted(target)) {
                access.erase(decoration);
            }
        }
    }

    // Branches folded after a phi was resolved may have cut more of its edges, and without
    // optimize no phi has been looked at yet.
    for (uint32_t phi : shader.phis) {
        if (!access.deleted(phi) && !prunePhi(phi, state)) {
            return false;
        }
    }

    // Pack the surviving instructions towards the front; the header keeps its id bound.
    uint32_t write = HeaderWords;
    // If a 2-word instruction at word 5 survives and a 4-word one at 7 is deleted, the instruction
    // at 11 moves to 7.
    for (const SpirvShader::Instruction &entry : shader.instructions) {
        const uint32_t first = words[entry.wordIndex];
        const uint32_t count = wordCountOf(first);
        if (first == Deleted || count == 0) {
            continue;
        }
        const uint32_t opcode = opcodeOf(first);
        // Names take no part in the use counts, so they could still refer to results that were
        // deleted.
        if (optimize && (opcode == OpSource || opcode == OpName || opcode == OpMemberName)) {
            continue;
        }
        // Source and destination may overlap. Entries ascend and no edit lengthens an instruction,
        // so write never passes the position being read and later instructions are still intact.
        std::memmove(words + write, words + entry.wordIndex, size_t(count) * sizeof(uint32_t));
        write += count;
    }
    dstBytes.resize(size_t(write) * sizeof(uint32_t));
    return true;
}
