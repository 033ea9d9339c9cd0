// A SPIR-V module read once into the tables the specialisation optimiser needs: instructions,
// results by id, the dependency graph between instructions, specialisation constants by
// SpecId and an evaluation order. After a successful parse the object is only read, so any
// number of threads may specialise it at once. The module's words are not copied: they must
// outlive the object.
#pragma once

#include <cstdint>
#include <vector>

// The operand table: where an opcode's id operands lie. An instruction's first word is word 0.
struct SpirvOperandLayout {
    static constexpr uint32_t AllOperands = 0xFFFFFFFFu;
    static constexpr uint32_t NoLiteral = 0xFFFFFFFFu;

    uint32_t firstWord = 0;
    uint32_t operandCount = 0;         // AllOperands walks to the instruction's last word
    uint32_t stride = 1;
    uint32_t literalIndex = NoLiteral;  // the operand (counted from 0) that is a literal, skipped
    bool literalIsString = false;       // the literal spans (length + 4) / 4 words, else one word
};

// Whether the opcode is in the operand table, and its row.
bool spirvOperandLayout(uint32_t opcode, SpirvOperandLayout &layout);

// The branch and merge target table: the word of the first target label, the stride between
// targets and their number (SpirvOperandLayout::AllOperands for no limit).
struct SpirvBranchTargetLayout {
    uint32_t firstWord = 0;
    uint32_t stride = 1;
    uint32_t targetCount = 0;
};

bool spirvBranchTargetLayout(uint32_t opcode, SpirvBranchTargetLayout &layout);

// OpBranch, OpBranchConditional, OpSwitch, OpKill, OpReturn, OpReturnValue, OpUnreachable.
bool spirvIsBlockTerminator(uint32_t opcode);

// The opcode's SPIR-V name, "Unknown" for opcodes the grammar does not define.
const char *spirvOpcodeName(uint32_t opcode);

// Calls visit(word position) for each id operand of the instruction at words[0] (word count
// wordCount) as the operand table gives them, skipping the literal. Returns false when the
// literal is a string without its terminating zero inside the instruction.
template <typename Visit>
bool spirvForEachIdOperand(const uint32_t *words, uint32_t wordCount, const SpirvOperandLayout &layout,
                           Visit &&visit);

class SpirvShader {
public:
    static constexpr uint32_t None = 0xFFFFFFFFu;
    // The largest id bound accepted: the result table has one entry per id.
    static constexpr uint32_t MaxIdBound = 1u << 20;

    struct Instruction {
        uint32_t wordIndex;          // the word holding word count and opcode
        uint32_t adjacentListIndex;  // first node of the user list in listNodes, None when empty
    };

    struct ListNode {
        uint32_t instructionIndex;  // the user
        uint32_t nextListIndex;     // None at the end
    };

    struct Specialization {
        uint32_t constantInstructionIndex = None;
        uint32_t decorationInstructionIndex = None;
    };

    const uint32_t *spirvWords = nullptr;
    uint64_t spirvWordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> instructionInDegrees;
    std::vector<uint32_t> instructionOutDegrees;  // the number of users
    std::vector<uint32_t> instructionOrder;       // evaluation order
    std::vector<uint32_t> results;                // by result id: the defining instruction, or None
    std::vector<Specialization> specializations;  // by SpecId
    std::vector<uint32_t> decorations;            // every OpDecorate and OpMemberDecorate
    std::vector<uint32_t> phis;                   // every OpPhi
    std::vector<ListNode> listNodes;
    // An integer OpConstant that folded switches use as their selector; None when there is none.
    uint32_t defaultSwitchOpConstantInt = None;

    SpirvShader() = default;
    // Parses the module; the result of the parse is not kept.
    SpirvShader(const void *data, uint64_t size);

    // Reads, validates and orders the module of `size` bytes. False, with one line on
    // standard error, for a module it cannot use; the object is then unusable until the next
    // successful parse.
    bool parse(const void *data, uint64_t size);
    void clear();

    bool parseWords(const void *data, uint64_t size);
    bool process();
    bool sort();

    // Adds a node (user, next) to listNodes and returns its index.
    uint32_t addListNode(uint32_t instructionIndex, uint32_t nextListIndex);

private:
    // Makes `user` a user of instruction `used`.
    void link(uint32_t user, uint32_t used);
};

template <typename Visit>
bool spirvForEachIdOperand(const uint32_t *words, uint32_t wordCount, const SpirvOperandLayout &layout,
                           Visit &&visit) {
    uint32_t position = layout.firstWord;
    for (uint32_t operand = 0; operand < layout.operandCount && position < wordCount; operand++) {
        if (operand == layout.literalIndex) {
            if (!layout.literalIsString) {
                position++;
                continue;
            }
            // The string's bytes in word order; its zero must lie inside the instruction.
            uint32_t length = 0;
            bool terminated = false;
            for (uint32_t w = position; w < wordCount && !terminated; w++) {
                for (uint32_t byte = 0; byte < 4; byte++) {
                    if (((words[w] >> (8 * byte)) & 0xFF) == 0) {
                        terminated = true;
                        break;
                    }
                    length++;
                }
            }
            if (!terminated) {
                return false;
            }
            position += (length + 4) / 4;
            continue;
        }
        visit(position);
        position += layout.stride;
    }
    return true;
}
