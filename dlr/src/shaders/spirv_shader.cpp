/*
 * Checks a SPIR-V module and turns it into tables and a dependency graph for the optimiser.
 * parse() runs three stages that build on each other: parseWords() splits the words into
 * instructions and records where each id is defined, process() validates operands and links the
 * instructions, and sort() derives the degrees and an order with dependencies first. The layout
 * functions tell where an opcode keeps its ids and branch targets, and parsing and optimisation
 * both rely on them. The words are not copied, so the caller's buffer must outlive the shader.
 */
#include "dlr/shaders/spirv_shader.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "shaders/spirv_headers.h"

using namespace spv;

namespace {

constexpr uint32_t SpirvMagic = 0x07230203u;
// The major version sits in bits 16 to 23 and the minor in bits 8 to 15, so this is 1.6.
constexpr uint32_t MaxSpirvVersion = 0x10600u;
constexpr uint32_t HeaderWords = 5;
constexpr uint32_t SpecIdDecoration = 1;
// SpecIds index a table, so they are kept small.
constexpr uint32_t MaxSpecId = 1u << 20;

// process() refuses a module with any opcode not listed here. A new entry also needs a row in
// spirvOperandLayout() if it has id operands, or its uses go uncounted and the optimiser may
// delete what it needs.
constexpr Op SupportedOpcodes[] = {
    OpUndef, OpSource, OpName, OpMemberName, OpExtension, OpExtInstImport, OpExtInst, OpMemoryModel,
    OpEntryPoint, OpExecutionMode, OpCapability, OpTypeVoid, OpTypeBool, OpTypeInt, OpTypeFloat, OpTypeVector,
    OpTypeMatrix, OpTypeImage, OpTypeSampler, OpTypeSampledImage, OpTypeArray, OpTypeRuntimeArray, OpTypeStruct,
    OpTypePointer, OpTypeFunction, OpConstantTrue, OpConstantFalse, OpConstant, OpConstantComposite,
    OpConstantNull, OpSpecConstant, OpFunction, OpFunctionParameter, OpFunctionEnd, OpFunctionCall, OpVariable,
    OpLoad, OpStore, OpAccessChain, OpDecorate, OpMemberDecorate, OpVectorShuffle, OpCompositeConstruct,
    OpCompositeExtract, OpCompositeInsert, OpCopyObject, OpTranspose, OpSampledImage, OpImageSampleImplicitLod,
    OpImageSampleExplicitLod, OpImageSampleDrefImplicitLod, OpImageSampleDrefExplicitLod,
    OpImageSampleProjImplicitLod, OpImageSampleProjExplicitLod, OpImageSampleProjDrefImplicitLod,
    OpImageSampleProjDrefExplicitLod, OpImageFetch, OpImageGather, OpImageDrefGather, OpImageRead, OpImageWrite,
    OpImage, OpImageQuerySizeLod, OpImageQueryLevels, OpConvertFToU, OpConvertFToS, OpConvertSToF, OpConvertUToF,
    OpBitcast, OpSNegate, OpFNegate, OpIAdd, OpFAdd, OpISub, OpFSub, OpIMul, OpFMul, OpUDiv, OpSDiv, OpFDiv,
    OpUMod, OpSRem, OpSMod, OpFRem, OpFMod, OpVectorTimesScalar, OpMatrixTimesScalar, OpVectorTimesMatrix,
    OpMatrixTimesVector, OpMatrixTimesMatrix, OpOuterProduct, OpDot, OpIAddCarry, OpISubBorrow, OpUMulExtended,
    OpSMulExtended, OpAny, OpAll, OpLogicalEqual, OpLogicalNotEqual, OpLogicalOr, OpLogicalAnd, OpLogicalNot,
    OpSelect, OpIEqual, OpINotEqual, OpUGreaterThan, OpSGreaterThan, OpUGreaterThanEqual, OpSGreaterThanEqual,
    OpULessThan, OpSLessThan, OpULessThanEqual, OpSLessThanEqual, OpFOrdEqual, OpFUnordEqual, OpFOrdNotEqual,
    OpFUnordNotEqual, OpFOrdLessThan, OpFUnordLessThan, OpFOrdGreaterThan, OpFUnordGreaterThan,
    OpFOrdLessThanEqual, OpFUnordLessThanEqual, OpFOrdGreaterThanEqual, OpFUnordGreaterThanEqual,
    OpShiftRightLogical, OpShiftRightArithmetic, OpShiftLeftLogical, OpBitwiseOr, OpBitwiseXor, OpBitwiseAnd,
    OpNot, OpBitFieldInsert, OpBitFieldSExtract, OpBitFieldUExtract, OpBitReverse, OpBitCount, OpDPdx, OpDPdy,
    OpFwidth, OpPhi, OpLoopMerge, OpSelectionMerge, OpLabel, OpBranch, OpBranchConditional, OpSwitch, OpKill,
    OpReturn, OpReturnValue, OpUnreachable, OpCopyLogical,
};
static_assert(std::size(SupportedOpcodes) == 153);

// Must exceed the largest listed opcode, as the table is indexed by opcode.
constexpr uint32_t OpcodeTableSize = 512;

const std::array<bool, OpcodeTableSize> &supportedOpcodeTable() {
    // Built once on first use; C++ makes the initialisation of a local static wait for other
    // threads.
    static const std::array<bool, OpcodeTableSize> table = [] {
        std::array<bool, OpcodeTableSize> t{};
        for (Op op : SupportedOpcodes) {
            t[op] = true;
        }
        return t;
    }();
    return table;
}

bool isSupported(uint32_t opcode) { return opcode < OpcodeTableSize && supportedOpcodeTable()[opcode]; }

// The fewest words an instruction needs for the fixed words that parsing and specialisation
// read from it; 0 where nothing beyond the result words is read.
uint32_t minimumWordCount(uint32_t opcode) {
    switch (opcode) {
    case OpBranch:
        return 2;
    case OpSwitch:
    case OpSelectionMerge:
    // Word 2, the decoration kind, is read for each OpDecorate, while the operand layout alone
    // would ask for only 2 words.
    case OpDecorate:
    case OpPhi:
        return 3;
    case OpBranchConditional:
    case OpLoopMerge:
    case OpMemberDecorate:
    case OpTypeInt:
    case OpConstant:
        return 4;
    case OpVariable:
        return 4;  // its one operand, the initialiser, is optional
    default:
        break;
    }
    SpirvOperandLayout layout;
    if (spirvOperandLayout(opcode, layout) && layout.operandCount != SpirvOperandLayout::AllOperands) {
        // The position of the last operand plus one. OpIAdd starts at word 3 with two operands: 3
        // + 1 * 1 + 1 = 5 words. Layouts with an open operand count give 0 and are bounded by the
        // instruction's length when walked.
        return layout.firstWord + (layout.operandCount - 1) * layout.stride + 1;
    }
    return 0;
}

} // namespace

// Fills layout with the places of an opcode's id operands, or returns false if it has none to
// follow. Result types, branch targets and phi parents are left out because process() links them
// separately. Both process() and the optimiser walk these rows, so each use counted in parsing can
// be given back; a wrong row would upset the use counts.
bool spirvOperandLayout(uint32_t opcode, SpirvOperandLayout &layout) {
    constexpr uint32_t All = SpirvOperandLayout::AllOperands;
    constexpr uint32_t NoLit = SpirvOperandLayout::NoLiteral;
    auto row = [&](uint32_t first, uint32_t count, uint32_t stride, uint32_t literal, bool isString) {
        // The columns are the first operand's word, the number of operands, the step between them,
        // the index of a literal among them counted from the first, and whether that literal is a
        // string.
        layout = {first, count, stride, literal, isString};
        return true;
    };
    switch (opcode) {
    case OpExtInst:
        // Word 3 is the instruction set's id, word 4 the literal instruction number, hence literal
        // index 1, and the ids follow.
        return row(3, All, 1, 1, false);
    case OpEntryPoint:
        // The function id is at word 2, then comes the name, a string of varying length, and only
        // after it the interface ids.
        return row(2, All, 1, 1, true);
    case OpExecutionMode:
    case OpDecorate:
    case OpMemberDecorate:
    case OpBranchConditional:
    case OpSwitch:
    case OpReturnValue:
        // Only the id at word 1 is an operand here; the rest are literals or, for the two
        // branches, labels that spirvBranchTargetLayout() covers.
        return row(1, 1, 1, NoLit, false);
    case OpTypeVector:
    case OpTypeImage:
    case OpTypeSampledImage:
    case OpTypeRuntimeArray:
        return row(2, 1, 1, NoLit, false);
    case OpTypeArray:
        return row(2, 2, 1, NoLit, false);
    case OpTypeStruct:
    case OpTypeFunction:
        return row(2, All, 1, NoLit, false);
    case OpTypePointer:
    case OpLoad:
    case OpCompositeExtract:
    case OpCopyObject:
    case OpTranspose:
    case OpImage:
    case OpImageQueryLevels:
    case OpConvertFToU:
    case OpConvertFToS:
    case OpConvertSToF:
    case OpConvertUToF:
    case OpBitcast:
    case OpSNegate:
    case OpFNegate:
    case OpAny:
    case OpAll:
    case OpLogicalNot:
    case OpNot:
    case OpBitReverse:
    case OpBitCount:
    case OpDPdx:
    case OpDPdy:
    case OpFwidth:
    case OpCopyLogical:
        return row(3, 1, 1, NoLit, false);
    case OpConstantComposite:
    case OpFunctionCall:
    case OpAccessChain:
    case OpCompositeConstruct:
        return row(3, All, 1, NoLit, false);
    case OpFunction:
    case OpVariable:
        return row(4, 1, 1, NoLit, false);
    case OpStore:
        return row(1, 2, 1, NoLit, false);
    case OpVectorShuffle:
    case OpCompositeInsert:
    case OpSampledImage:
    case OpImageQuerySizeLod:
    case OpIAdd:
    case OpFAdd:
    case OpISub:
    case OpFSub:
    case OpIMul:
    case OpFMul:
    case OpUDiv:
    case OpSDiv:
    case OpFDiv:
    case OpUMod:
    case OpSRem:
    case OpSMod:
    case OpFRem:
    case OpFMod:
    case OpVectorTimesScalar:
    case OpMatrixTimesScalar:
    case OpVectorTimesMatrix:
    case OpMatrixTimesVector:
    case OpMatrixTimesMatrix:
    case OpOuterProduct:
    case OpDot:
    case OpIAddCarry:
    case OpISubBorrow:
    case OpUMulExtended:
    case OpSMulExtended:
    case OpLogicalEqual:
    case OpLogicalNotEqual:
    case OpLogicalOr:
    case OpLogicalAnd:
    case OpIEqual:
    case OpINotEqual:
    case OpUGreaterThan:
    case OpSGreaterThan:
    case OpUGreaterThanEqual:
    case OpSGreaterThanEqual:
    case OpULessThan:
    case OpSLessThan:
    case OpULessThanEqual:
    case OpSLessThanEqual:
    case OpFOrdEqual:
    case OpFUnordEqual:
    case OpFOrdNotEqual:
    case OpFUnordNotEqual:
    case OpFOrdLessThan:
    case OpFUnordLessThan:
    case OpFOrdGreaterThan:
    case OpFUnordGreaterThan:
    case OpFOrdLessThanEqual:
    case OpFUnordLessThanEqual:
    case OpFOrdGreaterThanEqual:
    case OpFUnordGreaterThanEqual:
    case OpShiftRightLogical:
    case OpShiftRightArithmetic:
    case OpShiftLeftLogical:
    case OpBitwiseOr:
    case OpBitwiseXor:
    case OpBitwiseAnd:
        return row(3, 2, 1, NoLit, false);
    case OpImageSampleImplicitLod:
    case OpImageSampleExplicitLod:
    case OpImageSampleProjImplicitLod:
    case OpImageSampleProjExplicitLod:
    case OpImageFetch:
    case OpImageRead:
        // Index 2 is word 5, the optional image operands mask. It is a bit set and must not be
        // taken for an id, while the words after it are ids.
        return row(3, All, 1, 2, false);
    case OpImageSampleDrefImplicitLod:
    case OpImageSampleDrefExplicitLod:
    case OpImageSampleProjDrefImplicitLod:
    case OpImageSampleProjDrefExplicitLod:
    case OpImageGather:
    case OpImageDrefGather:
        // One more id or component precedes the mask here, which moves it to word 6.
        return row(3, All, 1, 3, false);
    case OpImageWrite:
        return row(1, All, 1, 3, false);
    case OpSelect:
    case OpBitFieldSExtract:
    case OpBitFieldUExtract:
        return row(3, 3, 1, NoLit, false);
    case OpBitFieldInsert:
        return row(3, 4, 1, NoLit, false);
    case OpPhi:
        // A step of 2 visits the values at words 3, 5, 7 and passes over the parent labels between
        // them.
        return row(3, All, 2, NoLit, false);
    default:
        return false;
    }
}

// Describes where an instruction names blocks. Merges count as well as branches, so a merge block
// keeps a reference even if no branch reaches it.
bool spirvBranchTargetLayout(uint32_t opcode, SpirvBranchTargetLayout &layout) {
    switch (opcode) {
    case OpLoopMerge:
        layout = {1, 1, 2};
        return true;
    case OpSelectionMerge:
    case OpBranch:
        layout = {1, 1, 1};
        return true;
    case OpBranchConditional:
        layout = {2, 1, 2};
        return true;
    case OpSwitch:
        // The default is at word 2 and the case labels at 4, 6 and so on; the step of 2 passes
        // over the case literals, which are one word each.
        layout = {2, 2, SpirvOperandLayout::AllOperands};
        return true;
    default:
        return false;
    }
}

// Relies on the opcodes from OpBranch to OpUnreachable being consecutive: the three branches,
// kill, the two returns and unreachable.
bool spirvIsBlockTerminator(uint32_t opcode) { return opcode >= OpBranch && opcode <= OpUnreachable; }

// The result of parse() is not kept here; calling parse() directly returns it.
SpirvShader::SpirvShader(const void *data, uint64_t size) { parse(data, size); }

void SpirvShader::clear() {
    spirvWords = nullptr;
    spirvWordCount = 0;
    instructions.clear();
    instructionInDegrees.clear();
    instructionOutDegrees.clear();
    instructionOrder.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    listNodes.clear();
    // A switch constant of an earlier module would name an id of that module.
    defaultSwitchOpConstantInt = None;
}

// May be called again on the same object, as clear() drops the earlier tables. A stage runs only
// if the one before succeeded, since process() needs the complete id table and sort() the complete
// links.
bool SpirvShader::parse(const void *data, uint64_t size) {
    clear();
    return parseWords(data, size) && process() && sort();
}

// All adjacency lists share one vector and are chained by index, with None as the end. Indices
// stay valid when the vector grows, which pointers would not.
uint32_t SpirvShader::addListNode(uint32_t instructionIndex, uint32_t nextListIndex) {
    listNodes.push_back({instructionIndex, nextListIndex});
    return uint32_t(listNodes.size() - 1);
}

// Adds an edge from used to user at the head of the list, so a list reads newest first. Linking
// the same pair twice gives two edges, and the optimiser's counts depend on that.
void SpirvShader::link(uint32_t user, uint32_t used) {
    Instruction &instruction = instructions[used];
    instruction.adjacentListIndex = addListNode(user, instruction.adjacentListIndex);
}

bool SpirvShader::parseWords(const void *data, uint64_t size) {
    spirvWords = static_cast<const uint32_t *>(data);
    // One to three trailing bytes are ignored. The length is tested next, before any header word
    // is read.
    spirvWordCount = size / 4;
    if (size < HeaderWords * 4) {
        std::fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    if ((reinterpret_cast<uintptr_t>(data) % alignof(uint32_t)) != 0) {
        std::fprintf(stderr, "SPIR-V Parsing error. The module's words are not aligned to 4 bytes.\n");
        return false;
    }
    // Word and instruction indices are 32 bits wide, and None must stay free as the mark for no
    // index.
    if (spirvWordCount >= None) {
        std::fprintf(stderr, "SPIR-V Parsing error. The module has more than %u words.\n", None - 1);
        return false;
    }
    // A module in the other byte order fails here, as its first word reads 0x03022307.
    if (spirvWords[0] != SpirvMagic) {
        std::fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (spirvWords[1] > MaxSpirvVersion) {
        std::fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
                     MaxSpirvVersion);
        return false;
    }
    // Ids must be below the bound. It sizes the id table, so it is limited before anything is
    // allocated.
    const uint32_t bound = spirvWords[3];
    if (bound > MaxIdBound) {
        std::fprintf(stderr, "SPIR-V Parsing error. Id bound %u is above the limit of %u.\n", bound, MaxIdBound);
        return false;
    }
    // An instruction takes at least one word.
    const uint32_t wordCount = uint32_t(spirvWordCount);
    // The smaller figure keeps a large bound in a short module from reserving too much: 105 words
    // and a bound of 5000 reserve 100 entries.
    const uint32_t reserved = std::min(bound, wordCount - HeaderWords);
    instructions.reserve(reserved);
    listNodes.reserve(reserved);
    std::vector<uint32_t>(bound, None).swap(results);

    uint32_t position = HeaderWords;
    while (position < wordCount) {
        const uint32_t first = spirvWords[position];
        const uint32_t opcode = first & 0xFFFFu;
        const uint32_t count = first >> 16;
        if (count == 0) {
            std::fprintf(stderr, "SPIR-V Parsing error. Instruction at word %u has a word count of 0.\n", position);
            return false;
        }
        // Written as a subtraction because position + count could wrap; position is below
        // wordCount here, so the difference cannot.
        if (count > wordCount - position) {
            std::fprintf(stderr, "SPIR-V Parsing error. Instruction at word %u runs past the end of the module.\n",
                         position);
            return false;
        }
        bool hasResult = false;
        bool hasResultType = false;
        HasResultAndType(Op(opcode), &hasResult, &hasResultType);
        // The flags add as 0 or 1: with a result and a type, 3 words are needed before the id at
        // word 2 may be read.
        if (count < 1u + hasResult + hasResultType) {
            std::fprintf(stderr, "SPIR-V Parsing error. %s at word %u has too few words.\n", spirvOpcodeName(opcode),
                         position);
            return false;
        }
        const uint32_t index = uint32_t(instructions.size());
        if (hasResult) {
            const uint32_t id = spirvWords[position + (hasResultType ? 2 : 1)];
            if (id >= bound) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
                return false;
            }
            // If two instructions define the same id, the later one takes the entry.
            results[id] = index;
        }
        if (opcode == OpDecorate || opcode == OpMemberDecorate) {
            decorations.push_back(index);
        }
        else if (opcode == OpPhi) {
            phis.push_back(index);
        }
        // None starts the instruction with an empty list of users.
        instructions.push_back({position, None});
        position += count;
    }
    return true;
}

// A second pass, because ids may be used before they are defined, as with forward branches. Edges
// run from a definition to its users, from a branch or merge to the labels it names, and from a
// parent label to the phi. A label therefore sorts after the branches into it, and its in-degree
// is the number of references releaseBlock() counts down.
bool SpirvShader::process() {
    bool hasSwitch = false;
    const uint32_t resultCount = uint32_t(results.size());
    auto definedBy = [&](uint32_t id) { return id < resultCount ? results[id] : None; };
    auto firstWordOf = [&](uint32_t instruction) { return spirvWords + instructions[instruction].wordIndex; };
    // Whether the id (already checked to be defined) has an integer type of more than 32 bits.
    auto selectorWiderThan32Bits = [&](uint32_t id) {
        const uint32_t *selector = firstWordOf(results[id]);
        bool hasResult = false;
        bool hasResultType = false;
        HasResultAndType(Op(selector[0] & 0xFFFFu), &hasResult, &hasResultType);
        const uint32_t type = hasResultType ? definedBy(selector[1]) : None;
        if (type == None) {
            return false;
        }
        const uint32_t *typeWords = firstWordOf(type);
        // The type may stand later in the module and not have been checked yet, so its length is
        // tested before the width is read.
        return (typeWords[0] & 0xFFFFu) == OpTypeInt && (typeWords[0] >> 16) >= 3 && typeWords[2] > 32;
    };

    for (uint32_t i = 0; i < uint32_t(instructions.size()); i++) {
        const uint32_t position = instructions[i].wordIndex;
        const uint32_t *words = spirvWords + position;
        const uint32_t opcode = words[0] & 0xFFFFu;
        const uint32_t count = words[0] >> 16;
        if (!isSupported(opcode)) {
            std::fprintf(stderr, "%s is not supported yet.\n", spirvOpcodeName(opcode));
            return false;
        }
        // The test for 3 words stands before the read of word 2, since the minimum length is
        // checked only afterwards.
        const bool specIdDecoration = (opcode == OpDecorate) && (count >= 3) && (words[2] == SpecIdDecoration);
        if (count < minimumWordCount(opcode) || (specIdDecoration && count < 4)) {
            std::fprintf(stderr, "SPIR-V Parsing error. %s at word %u has too few words.\n", spirvOpcodeName(opcode),
                         position);
            return false;
        }
        // Three fixed words and pairs of value and parent always make an odd length: two pairs
        // give 7.
        if (opcode == OpPhi && (count % 2) == 0) {
            std::fprintf(stderr, "SPIR-V Parsing error. OpPhi at word %u has an even word count.\n", position);
            return false;
        }

        bool hasResult = false;
        bool hasResultType = false;
        HasResultAndType(Op(opcode), &hasResult, &hasResultType);
        if (hasResultType) {
            const uint32_t typeId = words[1];
            if (typeId >= resultCount) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Type ID: %u.\n", typeId);
                return false;
            }
            const uint32_t typeInstruction = results[typeId];
            if (typeInstruction == None) {
                std::fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", typeId);
                return false;
            }
            // A type counts each instruction of that type as a user.
            link(i, typeInstruction);
            // Keeps the first integer OpConstant of whatever width; foldSwitch() uses it as
            // selector of the switches it rewrites.
            if (opcode == OpConstant && defaultSwitchOpConstantInt == None &&
                (spirvWords[instructions[typeInstruction].wordIndex] & 0xFFFFu) == OpTypeInt) {
                defaultSwitchOpConstantInt = words[2];
            }
        }

        SpirvOperandLayout operands;
        if (spirvOperandLayout(opcode, operands) && operands.operandCount != 0) {
            bool valid = true;
            // The callback cannot end the walk, so valid silences it after the first error.
            const bool terminated = spirvForEachIdOperand(words, count, operands, [&](uint32_t at) {
                if (!valid) {
                    return;
                }
                const uint32_t id = words[at];
                if (id >= resultCount) {
                    std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
                    valid = false;
                }
                else if (results[id] == None) {
                    std::fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
                    valid = false;
                }
                else {
                    // Links once per use: for x * x, the multiplication appears twice in the list
                    // of x.
                    link(i, results[id]);
                }
            });
            if (!valid) {
                return false;
            }
            if (!terminated) {
                std::fprintf(stderr, "SPIR-V Parsing error. The string of %s at word %u has no terminating zero.\n",
                             spirvOpcodeName(opcode), position);
                return false;
            }
        }

        // Case literals are read as one word each, which only a selector of at most 32 bits has.
        if (opcode == OpSwitch && selectorWiderThan32Bits(words[1])) {
            std::fprintf(stderr, "SPIR-V Parsing error. OpSwitch at word %u has a selector wider than 32 bits.\n",
                         position);
            return false;
        }

        SpirvBranchTargetLayout targets;
        if (spirvBranchTargetLayout(opcode, targets)) {
            // The bound on at ends the open list of switch targets at the instruction's last word.
            uint32_t at = targets.firstWord;
            for (uint32_t t = 0; t < targets.targetCount && at < count; t++, at += targets.stride) {
                const uint32_t target = definedBy(words[at]);
                if (target == None) {
                    std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", words[at]);
                    return false;
                }
                // The target is the user here, the reverse of an operand link. This puts a block's
                // label after the branches and merges that name it.
                link(target, i);
            }
            hasSwitch = hasSwitch || opcode == OpSwitch;
        }

        if (opcode == OpPhi && count >= 4) {
            for (uint32_t k = 3; k + 1 < count; k += 2) {
                const uint32_t parent = definedBy(words[k + 1]);
                if (parent == None) {
                    std::fprintf(stderr, "SPIR-V Parsing error. Invalid Parent ID: %u.\n", words[k + 1]);
                    return false;
                }
                // Makes the phi wait for its parents' labels, and so for the branches leading to
                // them, before it is resolved.
                link(i, parent);
            }
        }

        if (specIdDecoration) {
            const uint32_t target = definedBy(words[1]);
            if (target == None) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", words[1]);
                return false;
            }
            const uint32_t specId = words[3];
            if (specId >= MaxSpecId) {
                std::fprintf(stderr, "SPIR-V Parsing error. SpecId %u is above the limit of %u.\n", specId,
                             MaxSpecId - 1);
                return false;
            }
            // The table is indexed by SpecId and may have gaps: ids 0 and 7 make 8 entries, of
            // which 1 to 6 remain unset.
            if (specializations.size() <= specId) {
                specializations.resize(specId + 1);
            }
            specializations[specId] = {target, i};
        }
    }

    // Refused at parsing, because the optimiser can only redirect a folded switch to a constant
    // that already exists and does not add one.
    if (hasSwitch && defaultSwitchOpConstantInt == None) {
        std::fprintf(stderr, "Unable to find an OpConstantInt to use as replacement for switches. Adding this "
                             "instruction automatically is not supported yet.\n");
        return false;
    }
    return true;
}

// Counts the edges in and out of each instruction, finds an order with dependencies first, then
// regroups it by level. The in-degrees of labels and the out-degrees of definitions are the
// starting counts for the optimiser.
bool SpirvShader::sort() {
    const uint32_t count = uint32_t(instructions.size());
    instructionInDegrees.assign(count, 0);
    instructionOutDegrees.assign(count, 0);
    for (uint32_t i = 0; i < count; i++) {
        for (uint32_t node = instructions[i].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
            instructionInDegrees[listNodes[node].instructionIndex]++;
            instructionOutDegrees[i]++;
        }
    }

    // Counted down on a copy, since the in-degrees themselves are still needed later.
    std::vector<uint32_t> pending(instructionInDegrees);
    std::vector<uint32_t> stack;
    stack.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        if (pending[i] == 0) {
            stack.push_back(i);
        }
    }
    instructionOrder.clear();
    instructionOrder.reserve(count);
    // Takes an instruction once all it depends on is placed. This order serves to find cycles and
    // compute levels, and is overwritten at the end.
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        instructionOrder.push_back(i);
        for (uint32_t node = instructions[i].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
            const uint32_t user = listNodes[node].instructionIndex;
            if (--pending[user] == 0) {
                stack.push_back(user);
            }
        }
    }
    // Instructions on a cycle, and those behind them, wait for each other and never reach 0. A
    // loop whose phi feeds its own exit condition can form one.
    if (instructionOrder.size() < count) {
        std::fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
                             "(possibly from loop operations).\n");
        return false;
    }

    // Level: the longest edge path from an instruction without dependencies.
    std::vector<uint32_t> levels(count, 0);
    uint32_t maxLevel = 0;
    // Visiting in dependency order makes levels[i] final before it is passed on. An integer type
    // has level 0, a constant of it 1, and a sum of such constants 2.
    for (uint32_t i : instructionOrder) {
        for (uint32_t node = instructions[i].adjacentListIndex; node != None; node = listNodes[node].nextListIndex) {
            uint32_t &level = levels[listNodes[node].instructionIndex];
            level = std::max(level, levels[i] + 1);
            maxLevel = std::max(maxLevel, level);
        }
    }
    // By level, then by index: a counting sort over the indices in ascending order.
    std::vector<uint32_t> starts(size_t(maxLevel) + 2, 0);
    for (uint32_t i = 0; i < count; i++) {
        // Counting one slot higher makes the running sum below give the start of each level, hence
        // the maxLevel + 2 entries.
        starts[levels[i] + 1]++;
    }
    for (size_t l = 1; l < starts.size(); l++) {
        starts[l] += starts[l - 1];
    }
    // For levels 0, 1, 0, 1 the starts are 0, 2, 4 and the order becomes 0, 2, 1, 3. Each edge
    // leads to a higher level, so dependencies still come first.
    for (uint32_t i = 0; i < count; i++) {
        instructionOrder[starts[levels[i]]++] = i;
    }
    return true;
}
