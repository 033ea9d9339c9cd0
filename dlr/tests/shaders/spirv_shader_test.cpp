// Parsing SPIR-V into the specialiser's tables: every refusal with its message (malformed
// modules included), the dependency graph, its degrees and the evaluation order.
#include "dlr/shaders/spirv_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "shaders/spirv_headers.h"
#include "spirv_test_support.h"

namespace {

using spirv_test::RawModule;
using namespace spv;

// The verdict of one parse with everything it wrote to stderr. The tests mostly compare the whole
// text, so a second message or a missing newline fails them as well.
struct ParseResult {
    bool ok;
    std::string message;
};

// Leaves the shader with the caller, who can then look into its tables or parse another module
// into the same object. The size passed on is in bytes, hence four times the word count.
ParseResult parse(SpirvShader &shader, const std::vector<uint32_t> &words) {
    testing::internal::CaptureStderr();
    const bool ok = shader.parse(words.data(), words.size() * 4);
    // Fetching the text also ends the capture. gtest allows one stderr capture at a time, so each
    // start needs its fetch before the next parse.
    return {ok, testing::internal::GetCapturedStderr()};
}

// For tests that need just the verdict: the shader, with its tables, is gone on return.
ParseResult parse(const std::vector<uint32_t> &words) {
    SpirvShader shader;
    return parse(shader, words);
}

// "main" as a literal string: its bytes in word order, then the word of its zero.
constexpr uint32_t Main = 0x6E69616D;

// Covers the checks made before any instruction is read. Each refusal starts from the valid header
// and spoils one thing, so the expected message can have one cause.
TEST(SpirvShaderParse, Header) {
    const std::vector<uint32_t> header = RawModule{}.words();
    SpirvShader shader;
    testing::internal::CaptureStderr();
    // The header is five words, 20 bytes; 19 is the largest size that is still too short.
    EXPECT_FALSE(shader.parse(header.data(), 19));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Not enough words in SPIR-V.\n");

    // A valid header alone is a module without instructions.
    ParseResult result = parse(shader, header);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(shader.instructions.empty());
    // The table is sized from the header's id bound, not from the ids in use: no instruction
    // exists here, yet there are 64 entries.
    EXPECT_EQ(shader.results.size(), 64u);
    // Capacity equal to size shows that the table was allocated once at its final size instead of
    // growing.
    EXPECT_EQ(shader.results.capacity(), 64u);

    std::vector<uint32_t> words = header;
    words[0] = 0x03022307;  // the magic in the other byte order
    EXPECT_EQ(parse(words).message, "Invalid SPIR-V Magic Number on header.\n");
    words = header;
    // 0x10600 is the last version accepted and 0x10601 the first refused, so the pair pins the
    // limit from both sides.
    words[1] = 0x10600;
    EXPECT_TRUE(parse(words).ok);
    words[1] = 0x10601;
    EXPECT_EQ(parse(words).message,
              "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n");

    // The result table has one entry per id: bounds beyond the limit are refused before any
    // allocation.
    words = header;
    // One above the limit of 1048576. The words were reset to the header first, because the
    // version left over from the step above would be refused too.
    words[3] = SpirvShader::MaxIdBound + 1;
    EXPECT_EQ(parse(words).message, "SPIR-V Parsing error. Id bound 1048577 is above the limit of 1048576.\n");

    // Words must be aligned.
    std::vector<uint32_t> storage(words.size() + 1);
    // The vector's storage is aligned for 32-bit words, so one byte further is certainly
    // misaligned. The extra word makes room for the shift: 20 header bytes land in bytes 1 to 20
    // of 24.
    std::memcpy(reinterpret_cast<char *>(storage.data()) + 1, header.data(), header.size() * 4);
    testing::internal::CaptureStderr();
    // The contents and the size are those of the header accepted above, which leaves the address
    // as the sole reason to refuse.
    EXPECT_FALSE(shader.parse(reinterpret_cast<char *>(storage.data()) + 1, header.size() * 4));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SPIR-V Parsing error. The module's words are not aligned to 4 bytes.\n");
}

// The smallest module for each refusal.
TEST(SpirvShaderParse, EveryRefusalHasItsMessage) {
    // The module is held by value, so the chain of op() calls that builds it is copied into the
    // table and the temporary may go. The first member names the case in a failure.
    struct Case {
        const char *what;
        RawModule module;
        const char *message;
    };
    // Word numbers in the messages count from the start of the module, so the first instruction is
    // at word 5. In the phi case a type (4 words), a constant (4) and a label (2) come first,
    // which puts the phi at 5 + 10 = 15; three operands and the opcode word give it the even count
    // 4. The two cases with literal bodies cannot be built with op(), which always writes a
    // matching count: one has a zero where a count belongs, the other claims 4 words at word 7 of
    // a module that ends after word 9.
    const Case cases[] = {
        {"result id at the bound", RawModule{0x10000, 8, {}}.op(OpTypeVoid, {8}), "SPIR-V Parsing error. Invalid Result ID: 8.\n"},
        {"unsupported opcode", RawModule{}.op(OpTypeBool, {1}).op(OpSpecConstantTrue, {1, 2}),
         "OpSpecConstantTrue is not supported yet.\n"},
        {"opcode the grammar does not know", RawModule{}.op(0x7777, {}), "Unknown is not supported yet.\n"},
        {"operation on a specialisation constant",
         RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpSpecConstant, {1, 2, 0}).op(OpSpecConstantOp, {1, 3, OpIAdd, 2, 2}),
         "OpSpecConstantOp is not supported yet.\n"},
        {"type id beyond the bound", RawModule{}.op(OpConstant, {99, 2, 5}), "SPIR-V Parsing error. Invalid Type ID: 99.\n"},
        {"type id of nothing", RawModule{}.op(OpConstant, {7, 2, 5}), "SPIR-V Parsing error. Result 7 is not valid.\n"},
        {"operand beyond the bound", RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpIAdd, {1, 2, 70, 70}),
         "SPIR-V Parsing error. Invalid Operand ID: 70.\n"},
        {"operand of nothing", RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpIAdd, {1, 2, 9, 9}),
         "SPIR-V Parsing error. Result 9 is not valid.\n"},
        {"branch to nothing", RawModule{}.op(OpLabel, {1}).op(OpBranch, {5}), "SPIR-V Parsing error. Invalid Operand ID: 5.\n"},
        {"phi parent of nothing",
         RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpConstant, {1, 2, 0}).op(OpLabel, {3}).op(OpPhi, {1, 4, 2, 6}),
         "SPIR-V Parsing error. Invalid Parent ID: 6.\n"},
        {"switch without an integer constant",
         RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpUndef, {1, 2}).op(OpLabel, {3}).op(OpSwitch, {2, 3}),
         "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
         "automatically is not supported yet.\n"},
        {"SpecId beyond the limit",
         RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpSpecConstant, {1, 2, 0}).op(OpDecorate, {2, 1, 1u << 20}),
         "SPIR-V Parsing error. SpecId 1048576 is above the limit of 1048575.\n"},
        // Malformed modules: none may make the walks stand still or read past an instruction.
        {"word count 0", RawModule{0x10000, 64, {0x00020013, 1, 0}}, "SPIR-V Parsing error. Instruction at word 7 has a word count of 0.\n"},
        {"instruction past the end", RawModule{0x10000, 64, {0x00020013, 1, 0x00040015, 2, 32}},
         "SPIR-V Parsing error. Instruction at word 7 runs past the end of the module.\n"},
        {"phi of even word count",
         RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpConstant, {1, 2, 0}).op(OpLabel, {3}).op(OpPhi, {1, 4, 2}),
         "SPIR-V Parsing error. OpPhi at word 15 has an even word count.\n"},
        {"string without its zero",
         RawModule{}.op(OpTypeVoid, {1}).op(OpTypeFunction, {2, 1}).op(OpFunction, {1, 3, 0, 2}).op(OpEntryPoint, {5, 3, Main}),
         "SPIR-V Parsing error. The string of OpEntryPoint at word 15 has no terminating zero.\n"},
        {"result without its id", RawModule{}.op(OpTypeInt, {}), "SPIR-V Parsing error. OpTypeInt at word 5 has too few words.\n"},
        {"conditional branch without targets",
         RawModule{}.op(OpTypeBool, {1}).op(OpConstantTrue, {1, 2}).op(OpLabel, {3}).op(OpBranchConditional, {2, 3}),
         "SPIR-V Parsing error. OpBranchConditional at word 12 has too few words.\n"},
        {"addition of one operand", RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpConstant, {1, 2, 0}).op(OpIAdd, {1, 3, 2}),
         "SPIR-V Parsing error. OpIAdd at word 13 has too few words.\n"},
        {"SpecId without its value",
         RawModule{}.op(OpTypeInt, {1, 32, 0}).op(OpSpecConstant, {1, 2, 0}).op(OpDecorate, {2, 1}),
         "SPIR-V Parsing error. OpDecorate at word 13 has too few words.\n"},
        // Case literals are one word each, so a switch over 64 bits would misread its labels.
        {"64-bit switch selector",
         RawModule{}.op(OpCapability, {CapabilityInt64}).op(OpTypeInt, {1, 64, 0}).op(OpConstant, {1, 2, 0, 0}).op(OpLabel, {3})
             .op(OpSelectionMerge, {4, 0}).op(OpSwitch, {2, 4, 1, 0, 4}).op(OpLabel, {4}),
         "SPIR-V Parsing error. OpSwitch at word 21 has a selector wider than 32 bits.\n"},
    };
    for (const Case &c : cases) {
        // Each case gets a new shader, so no table filled by one module can influence the next.
        const ParseResult result = parse(c.module.words());
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
    }

    // The switch module parses once it holds an integer constant.
    RawModule withConstant = cases[10].module;
    // Index 10 is the switch case, counted from 0; a case inserted above it shifts the index. The
    // constant is appended after the switch, so parsing must not give up on meeting the switch but
    // look at the whole module first.
    withConstant.op(OpConstant, {1, 5, 3});
    EXPECT_TRUE(parse(withConstant.words()).ok);
}

// %20 takes %21 from the previous round and %21 adds to %20, so each needs the other evaluated
// first and no order satisfies both.
const char *LoopWithPhi = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %1 "main"
OpExecutionMode %1 LocalSize 1 1 1
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpTypeBool
%6 = OpConstant %4 0
%7 = OpConstant %4 1
%8 = OpConstant %4 4
%1 = OpFunction %2 None %3
%10 = OpLabel
OpBranch %11
%11 = OpLabel
%20 = OpPhi %4 %6 %10 %21 %12
%22 = OpULessThan %5 %20 %8
OpLoopMerge %13 %12 None
OpBranchConditional %22 %12 %13
%12 = OpLabel
%21 = OpIAdd %4 %20 %7
OpBranch %11
%13 = OpLabel
OpReturn
OpFunctionEnd
)";

TEST(SpirvShaderParse, ALoopCarriedPhiFailsTheSort) {
    const std::vector<uint32_t> words = spirv_test::assemble(LoopWithPhi);
    // The module is proven valid first, so the refusal below is a limit of the parser and not an
    // error in the test's text.
    ASSERT_EQ(spirv_test::validate(words), "");
    EXPECT_EQ(parse(words).message, "Sorting shader failed, possibly due to a cyclic dependency in the instruction "
                                    "graph (possibly from loop operations).\n");
}

// The ids are fixed numbers that the test looks up directly. The decoration stands ahead of the
// constant it decorates, as SPIR-V's layout demands, so an evaluation order that merely copied the
// module order would fail.
const char *Graph = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %1 "main"
OpExecutionMode %1 LocalSize 1 1 1
OpDecorate %10 SpecId 3
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpTypePointer Function %4
%10 = OpSpecConstant %4 7
%11 = OpConstant %4 9
%1 = OpFunction %2 None %3
%20 = OpLabel
%21 = OpVariable %5 Function
%22 = OpIAdd %4 %10 %11
%23 = OpIMul %4 %22 %22
OpStore %21 %23
OpReturn
OpFunctionEnd
)";

TEST(SpirvShaderParse, GraphDegreesAndOrder) {
    const std::vector<uint32_t> words = spirv_test::assemble(Graph);
    ASSERT_EQ(spirv_test::validate(words), "");
    SpirvShader shader;
    const ParseResult result = parse(shader, words);
    ASSERT_TRUE(result.ok) << result.message;

    // The result table maps an id to the index of the instruction that defines it; degrees and
    // order are kept per instruction index, not per id.
    auto index = [&](uint32_t id) { return shader.results[id]; };
    // An instruction that is not in the order gets the order's size as its position, which would
    // count as later than the others. The size comparison further down covers that side.
    auto position = [&](uint32_t instruction) {
        return std::find(shader.instructionOrder.begin(), shader.instructionOrder.end(), instruction) -
               shader.instructionOrder.begin();
    };
    // The module has a single decoration, so the first entry is the SpecId of %10.
    const uint32_t decoration = shader.decorations.at(0);
    // A store has no result id to look up, so it is found as the instruction right after %23. The
    // assertion on the opcode, the low 16 bits of its first word, guards this against edits to the
    // text.
    const uint32_t store = index(23) + 1;
    ASSERT_EQ(shader.spirvWords[shader.instructions[store].wordIndex] & 0xFFFF, uint32_t(OpStore));

    // The multiplication names %22 twice: two edges, two uses.
    EXPECT_EQ(shader.instructionOutDegrees[index(22)], 1u + 1u);
    EXPECT_EQ(shader.instructionInDegrees[index(23)], 1u + 2u);  // its type and %22 twice
    // The store uses two ids and has no result.
    EXPECT_EQ(shader.instructionInDegrees[store], 2u);
    // Nothing can name an instruction without a result, so it never has users.
    EXPECT_EQ(shader.instructionOutDegrees[store], 0u);
    // The constant's users: the addition and its SpecId decoration.
    EXPECT_EQ(shader.instructionOutDegrees[index(10)], 2u);
    // The type's users: both constants, the pointer type, the addition and the multiplication.
    EXPECT_EQ(shader.instructionOutDegrees[index(4)], 5u);

    // Independent instructions keep module order; users come after what they use.
    EXPECT_LT(position(index(2)), position(index(4)));
    // The decoration uses the id of its target, which moves it behind the constant although it
    // comes first in the module.
    EXPECT_LT(position(index(10)), position(decoration));
    EXPECT_LT(position(index(10)), position(index(22)));
    EXPECT_LT(position(index(11)), position(index(22)));
    EXPECT_LT(position(index(22)), position(index(23)));
    EXPECT_LT(position(index(23)), position(store));
    EXPECT_LT(position(index(21)), position(store));
    EXPECT_EQ(shader.instructionOrder.size(), shader.instructions.size());

    // The table is indexed by SpecId and reaches up to the highest one: SpecId 3 gives 4 entries,
    // and the unused 0 to 2 hold None.
    ASSERT_EQ(shader.specializations.size(), 4u);
    EXPECT_EQ(shader.specializations[3].constantInstructionIndex, index(10));
    EXPECT_EQ(shader.specializations[3].decorationInstructionIndex, decoration);
    EXPECT_EQ(shader.specializations[0].constantInstructionIndex, SpirvShader::None);
    // %10 comes earlier and is an integer too, but it is a specialisation constant and does not
    // count; %11 is the first plain one.
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, 11u);
}

// The shader object is reused for three modules in a row, the second of which is refused, to show
// that no state of an earlier parse survives.
TEST(SpirvShaderParse, SwitchConstantIsTheFirstIntegerConstantOfTheModuleBeingParsed) {
    // The first integer constant counts even at 64 bits.
    RawModule wide;
    // Type 1 has 64 bits, so its constant %3 carries two value words, 5 and 0; the 32-bit constant
    // %4 comes after it and must not be preferred.
    wide.op(OpTypeInt, {1, 64, 0}).op(OpTypeInt, {2, 32, 0}).op(OpConstant, {1, 3, 5, 0}).op(OpConstant, {2, 4, 6});
    SpirvShader shader;
    ASSERT_TRUE(parse(shader, wide.words()).ok);
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, 3u);

    // A module with a switch and no integer constant of its own must not take the constant of
    // the module the object held before.
    RawModule switchOnly;
    // %2 is an integer but comes from OpUndef, which gives the switch a selector without adding a
    // constant to the module.
    switchOnly.op(OpTypeInt, {1, 32, 0}).op(OpUndef, {1, 2}).op(OpLabel, {3}).op(OpSwitch, {2, 3});
    const ParseResult second = parse(shader, switchOnly.words());
    EXPECT_FALSE(second.ok);
    EXPECT_NE(second.message.find("Unable to find an OpConstantInt"), std::string::npos) << second.message;

    RawModule own;
    own.op(OpTypeInt, {1, 32, 0}).op(OpConstant, {1, 9, 1});
    // After a refusal the same object must still take a good module and report that module's
    // constant, %9, rather than %3 from the first one.
    ASSERT_TRUE(parse(shader, own.words()).ok);
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, 9u);
}

} // namespace
