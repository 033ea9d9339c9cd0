// Specialisation of small modules: patching, the folding of every evaluated operation, branch
// and switch folding with the removal of dead blocks, results and phi pairs, and every
// refusal with its message. Outputs are compared as disassembly and checked by spirv-val.
#include "dlr/shaders/spirv_optimizer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shaders/spirv_headers.h"
#include "spirv_test_support.h"

namespace {

using spirv_test::RawModule;
using namespace spv;

// Types and the specialisation constant %10 (SpecId 0) of every module below.
const std::string Prelude = R"(OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %1 "main"
OpExecutionMode %1 LocalSize 1 1 1
OpName %1 "main"
OpDecorate %10 SpecId 0
%2 = OpTypeVoid
%3 = OpTypeFunction %2
%4 = OpTypeInt 32 0
%5 = OpTypeBool
%10 = OpSpecConstant %4 0
)";

// The same after optimising with the value of %10.
std::string optimisedPrelude(uint32_t value) {
    return "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %1 \"main\"\n"
           "OpExecutionMode %1 LocalSize 1 1 1\n%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpTypeInt 32 0\n"
           "%5 = OpTypeBool\n%10 = OpConstant %4 " +
           std::to_string(value) + "\n";
}

struct Outcome {
    bool ok = false;
    std::string message;
    std::vector<uint32_t> words;
    std::string text;
};

struct Specialiser {
    std::vector<uint32_t> module;
    SpirvShader shader;

    explicit Specialiser(const std::vector<uint32_t> &words) : module(words) {
        testing::internal::CaptureStderr();
        const bool parsed = shader.parse(module.data(), module.size() * 4);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(parsed) << message;
    }
    explicit Specialiser(const std::string &text) : Specialiser(spirv_test::assemble(text)) {}

    Outcome run(const std::vector<SpirvSpecConstant> &constants, bool optimize = true) const {
        Outcome result;
        std::vector<uint8_t> bytes;
        testing::internal::CaptureStderr();
        result.ok = SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), bytes, optimize);
        result.message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bytes.size() % 4, 0u);
        result.words = spirv_test::wordsOf(bytes);
        if (result.ok) {
            result.text = spirv_test::disassemble(result.words);
        }
        return result;
    }
};

std::vector<SpirvSpecConstant> value(uint32_t v) { return {{0, {v}}}; }

// An if without an else; the phi in its merge block takes a value computed before the if
// (%61, used by nothing else) from the then-block and %20 from the entry block.
const std::string IfWithoutElse = Prelude + R"(%11 = OpConstant %4 7
%20 = OpUndef %4
%1 = OpFunction %2 None %3
%30 = OpLabel
%60 = OpIAdd %4 %20 %11
%61 = OpIMul %4 %60 %60
%31 = OpIEqual %5 %10 %11
OpSelectionMerge %33 None
OpBranchConditional %31 %32 %33
%32 = OpLabel
%34 = OpIAdd %4 %20 %11
OpBranch %33
%33 = OpLabel
%35 = OpPhi %4 %61 %32 %20 %30
OpReturn
OpFunctionEnd
)";

TEST(SpirvOptimizer, IfWithoutElseTakenKeepsTheMergeBlock) {
    const Specialiser specialiser(IfWithoutElse);
    const Outcome taken = specialiser.run(value(7));
    ASSERT_TRUE(taken.ok) << taken.message;
    // Both references to the merge block from the header go; the then-block's branch keeps it.
    EXPECT_EQ(taken.text, optimisedPrelude(7) + R"(%11 = OpConstant %4 7
%20 = OpUndef %4
%1 = OpFunction %2 None %3
%30 = OpLabel
%60 = OpIAdd %4 %20 %11
%61 = OpIMul %4 %60 %60
OpBranch %32
%32 = OpLabel
%34 = OpIAdd %4 %20 %11
OpBranch %33
%33 = OpLabel
%35 = OpPhi %4 %61 %32
OpReturn
OpFunctionEnd
)");
    EXPECT_EQ(spirv_test::validate(taken.words), "");
}

TEST(SpirvOptimizer, IfWithoutElseNotTakenDeletesTheThenBlockAndWhatOnlyItUsed) {
    const Specialiser specialiser(IfWithoutElse);
    const Outcome skipped = specialiser.run(value(3));
    ASSERT_TRUE(skipped.ok) << skipped.message;
    // The then-block goes with %34; the dropped phi pair takes %61 and, through it, %60 with it;
    // %11 was used only by them. The types stay, and so does the id bound.
    EXPECT_EQ(skipped.text, optimisedPrelude(3) + R"(%20 = OpUndef %4
%1 = OpFunction %2 None %3
%30 = OpLabel
OpBranch %33
%33 = OpLabel
%35 = OpPhi %4 %20 %30
OpReturn
OpFunctionEnd
)");
    EXPECT_EQ(spirv_test::validate(skipped.words), "");
    EXPECT_EQ(skipped.words[3], specialiser.module[3]);
    // The phi kept one pair: five words.
    spirv_test::forEachInstruction(skipped.words, [](const spirv_test::InstructionView &instruction) {
        if (instruction.opcode == OpPhi) {
            EXPECT_EQ(instruction.words[0], 0x000500F5u);
        }
    });
}

// Case 2 and 3 share a block; the first integer constant, %11, is what folded switches select on.
const std::string Switch = Prelude + R"(%11 = OpConstant %4 7
%12 = OpConstant %4 8
%13 = OpConstant %4 9
%1 = OpFunction %2 None %3
%40 = OpLabel
OpSelectionMerge %49 None
OpSwitch %10 %44 1 %41 2 %42 3 %42
%41 = OpLabel
OpBranch %49
%42 = OpLabel
OpBranch %49
%44 = OpLabel
OpBranch %49
%49 = OpLabel
%50 = OpPhi %4 %11 %41 %12 %42 %13 %44
OpReturn
OpFunctionEnd
)";

TEST(SpirvOptimizer, SwitchesBecomeBranchesToTheSelectedCase) {
    const Specialiser specialiser(Switch);
    ASSERT_EQ(spirv_test::validate(specialiser.module), "");
    struct Case {
        uint32_t selector;
        const char *expected;  // after the constants
    };
    const Case cases[] = {
        // The shared block stays: only one of its two references goes.
        {2, R"(%11 = OpConstant %4 7
%12 = OpConstant %4 8
%1 = OpFunction %2 None %3
%40 = OpLabel
OpSelectionMerge %49 None
OpSwitch %11 %42
%42 = OpLabel
OpBranch %49
%49 = OpLabel
%50 = OpPhi %4 %12 %42
OpReturn
OpFunctionEnd
)"},
        // The shared block goes once both of its references have gone.
        {1, R"(%11 = OpConstant %4 7
%1 = OpFunction %2 None %3
%40 = OpLabel
OpSelectionMerge %49 None
OpSwitch %11 %41
%41 = OpLabel
OpBranch %49
%49 = OpLabel
%50 = OpPhi %4 %11 %41
OpReturn
OpFunctionEnd
)"},
        // No case matches: the default stays and every case block goes.
        {5, R"(%11 = OpConstant %4 7
%13 = OpConstant %4 9
%1 = OpFunction %2 None %3
%40 = OpLabel
OpSelectionMerge %49 None
OpSwitch %11 %44
%44 = OpLabel
OpBranch %49
%49 = OpLabel
%50 = OpPhi %4 %13 %44
OpReturn
OpFunctionEnd
)"},
    };
    for (const Case &c : cases) {
        const Outcome run = specialiser.run(value(c.selector));
        ASSERT_TRUE(run.ok) << run.message;
        EXPECT_EQ(run.text, optimisedPrelude(c.selector) + c.expected) << "selector " << c.selector;
        EXPECT_EQ(spirv_test::validate(run.words), "") << "selector " << c.selector;
    }
}

TEST(SpirvOptimizer, ABranchWithOneTargetTwiceKeepsIt) {
    const Specialiser specialiser(Prelude + R"(%1 = OpFunction %2 None %3
%30 = OpLabel
%31 = OpIEqual %5 %10 %10
OpBranchConditional %31 %32 %32
%32 = OpLabel
OpReturn
OpFunctionEnd
)");
    const Outcome run = specialiser.run(value(0));
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(run.text, optimisedPrelude(0) + R"(%1 = OpFunction %2 None %3
%30 = OpLabel
OpBranch %32
%32 = OpLabel
OpReturn
OpFunctionEnd
)");
}

TEST(SpirvOptimizer, TheMergeBeforeABranchIsFoundByInstructionNotByWord) {
    // Three words before the branch stands the stored object's id 196855 (0x000300F7), which
    // reads like the first word of a selection merge; the store must stay as it is.
    const Specialiser specialiser(Prelude + R"(%6 = OpTypePointer Function %4
%11 = OpConstant %4 7
%20 = OpUndef %4
%1 = OpFunction %2 None %3
%30 = OpLabel
%21 = OpVariable %6 Function
%31 = OpIEqual %5 %10 %11
%196855 = OpIAdd %4 %20 %20
OpStore %21 %196855 Aligned 4
OpBranchConditional %31 %32 %33
%32 = OpLabel
OpReturn
%33 = OpLabel
OpReturn
OpFunctionEnd
)");
    const Outcome run = specialiser.run(value(7));
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_NE(run.text.find("OpStore %21 %196855 Aligned 4\nOpBranch %32\n%32 = OpLabel\nOpReturn\nOpFunctionEnd"),
              std::string::npos)
        << run.text;
    EXPECT_EQ(spirv_test::validate(run.words), "");
}

// A branch on %90 computed from the constants %100 to %116.
std::string probe(const std::string &computation) {
    return Prelude + R"(%6 = OpConstantTrue %5
%7 = OpConstantFalse %5
%8 = OpTypeInt 32 1
%100 = OpConstant %4 0
%101 = OpConstant %4 1
%102 = OpConstant %4 2
%103 = OpConstant %4 3
%104 = OpConstant %4 7
%105 = OpConstant %4 4294967295
%106 = OpConstant %4 2147483648
%107 = OpConstant %4 65536
%108 = OpConstant %4 33
%109 = OpConstant %4 4294967293
%110 = OpConstant %4 4294967289
%111 = OpConstant %4 240
%112 = OpConstant %4 15
%113 = OpConstant %4 255
%114 = OpConstant %4 31
%115 = OpConstant %4 2147483647
%116 = OpConstant %8 -7
%20 = OpUndef %4
%1 = OpFunction %2 None %3
%30 = OpLabel
)" + computation + R"(
OpSelectionMerge %33 None
OpBranchConditional %90 %31 %32
%31 = OpLabel
OpBranch %33
%32 = OpLabel
OpBranch %33
%33 = OpLabel
OpReturn
OpFunctionEnd
)";
}

TEST(SpirvOptimizer, EvaluationOfConstantOperations) {
    enum Expected { True, False, Unfolded };
    struct Case {
        const char *computation;
        Expected expected;
    };
    const Case cases[] = {
        {"%80 = OpIAdd %4 %105 %102\n%90 = OpIEqual %5 %80 %101", True},        // wraps
        {"%80 = OpISub %4 %101 %102\n%90 = OpIEqual %5 %80 %105", True},        // wraps
        {"%80 = OpIMul %4 %107 %107\n%90 = OpIEqual %5 %80 %100", True},        // wraps
        {"%80 = OpUDiv %4 %104 %102\n%90 = OpIEqual %5 %80 %103", True},
        {"%80 = OpSDiv %4 %110 %102\n%90 = OpIEqual %5 %80 %109", True},        // -7 / 2 = -3
        {"%80 = OpUDiv %4 %104 %100\n%90 = OpIEqual %5 %80 %100", Unfolded},    // by zero
        {"%80 = OpSDiv %4 %104 %100\n%90 = OpIEqual %5 %80 %100", Unfolded},    // by zero
        {"%80 = OpSDiv %4 %106 %105\n%90 = OpIEqual %5 %80 %106", Unfolded},    // overflows
        {"%90 = OpUGreaterThan %5 %105 %101", True},
        {"%90 = OpSGreaterThan %5 %105 %101", False},                           // -1 > 1
        {"%90 = OpUGreaterThanEqual %5 %101 %101", True},
        {"%90 = OpSGreaterThanEqual %5 %110 %109", False},                      // -7 >= -3
        {"%90 = OpULessThan %5 %105 %101", False},
        {"%90 = OpSLessThan %5 %105 %101", True},                               // -1 < 1
        {"%90 = OpULessThanEqual %5 %102 %101", False},
        {"%90 = OpSLessThanEqual %5 %106 %115", True},                          // INT_MIN <= INT_MAX
        {"%90 = OpINotEqual %5 %101 %102", True},
        {"%80 = OpShiftLeftLogical %4 %101 %108\n%90 = OpIEqual %5 %80 %102", True},      // by 33 is by 1
        {"%80 = OpShiftRightLogical %4 %106 %114\n%90 = OpIEqual %5 %80 %101", True},
        {"%80 = OpShiftRightArithmetic %4 %106 %114\n%90 = OpIEqual %5 %80 %105", True},  // sign bits in
        {"%80 = OpShiftRightArithmetic %4 %110 %108\n%90 = OpIEqual %5 %80 %109", False}, // -7 >> 1 = -4
        {"%80 = OpBitwiseOr %4 %111 %112\n%90 = OpIEqual %5 %80 %113", True},
        {"%80 = OpBitwiseXor %4 %113 %112\n%90 = OpIEqual %5 %80 %111", True},
        {"%80 = OpBitwiseAnd %4 %113 %112\n%90 = OpIEqual %5 %80 %112", True},
        {"%80 = OpNot %4 %100\n%90 = OpIEqual %5 %80 %105", True},
        {"%80 = OpBitcast %4 %116\n%90 = OpIEqual %5 %80 %110", True},
        {"%90 = OpLogicalAnd %5 %6 %7", False},
        {"%90 = OpLogicalOr %5 %6 %7", True},
        {"%90 = OpLogicalNot %5 %7", True},
        {"%90 = OpLogicalEqual %5 %7 %7", True},
        {"%90 = OpLogicalNotEqual %5 %6 %6", False},
        {"%80 = OpSelect %4 %6 %101 %102\n%90 = OpIEqual %5 %80 %101", True},
        // Every operand is looked at before the choice: a variable object makes the result variable.
        {"%80 = OpSelect %4 %6 %101 %20\n%90 = OpIEqual %5 %80 %101", Unfolded},
        {"%90 = OpIEqual %5 %20 %20", Unfolded},
        // A specialisation constant without a value is not a constant.
        {"%90 = OpIEqual %5 %10 %100", Unfolded},
        {"%90 = OpCopyObject %5 %6", Unfolded},
    };
    for (const Case &c : cases) {
        const Specialiser specialiser(probe(c.computation));
        const Outcome run = specialiser.run({});
        ASSERT_TRUE(run.ok) << c.computation << ": " << run.message;
        const bool thenKept = run.text.find("%31 = OpLabel") != std::string::npos;
        const bool elseKept = run.text.find("%32 = OpLabel") != std::string::npos;
        const Expected got = (thenKept && elseKept) ? Unfolded : thenKept ? True : False;
        EXPECT_EQ(got, c.expected) << c.computation << "\n" << run.text;
        // Debug names go when optimising.
        EXPECT_EQ(run.text.find("OpName"), std::string::npos);
    }
}

TEST(SpirvOptimizer, PatchingAlone) {
    const Specialiser specialiser(IfWithoutElse);
    // A SpecId the module does not declare changes nothing.
    Outcome run = specialiser.run({{9, {5}}}, false);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(run.words, specialiser.module);

    // Without optimising, the constant and its decoration are all that change.
    run = specialiser.run(value(7), false);
    ASSERT_TRUE(run.ok) << run.message;
    std::string expected = spirv_test::disassemble(specialiser.module);
    expected.replace(expected.find("OpDecorate %10 SpecId 0\n"), 24, "");
    expected.replace(expected.find("%10 = OpSpecConstant %4 0"), 25, "%10 = OpConstant %4 7");
    EXPECT_EQ(run.text, expected);

    // 64-bit constants take two words, low word first.
    const Specialiser wide(R"(OpCapability Shader
OpCapability Int64
OpMemoryModel Logical GLSL450
OpDecorate %10 SpecId 0
%4 = OpTypeInt 64 0
%10 = OpSpecConstant %4 0
)");
    run = wide.run({{0, {0x89ABCDEF, 0x01234567}}}, false);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_NE(run.text.find("%10 = OpConstant %4 81985529216486895"), std::string::npos) << run.text;
}

TEST(SpirvOptimizer, RecordsThatDoNotFitTheModule) {
    const Specialiser specialiser(IfWithoutElse);
    Outcome run = specialiser.run({{0, {7}}, {0, {8}}});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, "Optimization error. Can't patch opCode 43.\n");

    run = specialiser.run({{0, {7, 0}}});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, "Optimization error. Value count for specialization constant 0 differs from the expected "
                           "size.\n");

    RawModule shortConstant;
    shortConstant.op(OpDecorate, {2, DecorationSpecId, 4}).op(OpTypeInt, {1, 32, 0}).op(OpSpecConstant, {1, 2});
    const Specialiser shortSpecialiser(shortConstant.words());
    run = shortSpecialiser.run({{4, {1}}});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, "Optimization error. Specialization constant has less words than expected.\n");
}

TEST(SpirvOptimizer, BooleanConstants) {
    // The specialiser refuses boolean specialisation constants at parsing; one that stands in a
    // parsed module (its words changed afterwards) is still patched soundly.
    RawModule module;
    module.op(OpDecorate, {2, DecorationSpecId, 0}).op(OpTypeBool, {1}).op(OpSpecConstant, {1, 2});
    Specialiser specialiser(module.words());
    const uint32_t at = specialiser.module.size() - 3;
    ASSERT_EQ(specialiser.module[at], 0x00030000u | OpSpecConstant);
    specialiser.module[at] = 0x00030000u | OpSpecConstantTrue;

    // A record without a value is passed over.
    Outcome run = specialiser.run({{0, {}}}, false);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(run.words, specialiser.module);

    run = specialiser.run({{0, {0}}}, false);
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(spirv_test::countOpcode(run.words, OpConstantFalse), 1u);
    EXPECT_EQ(spirv_test::countOpcode(run.words, OpDecorate), 0u);

    run = specialiser.run({{0, {1}}, {0, {1}}}, false);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, "Optimization error. Can't patch opCode 41.\n");
}

TEST(SpirvOptimizer, ResolutionFailures) {
    // %34 is computed in the block the constant removes, after the branch in the evaluation
    // order, yet used after the merge (the module breaks dominance; parsing does not check it).
    const Specialiser unsolved(Prelude + R"(%11 = OpConstant %4 7
%1 = OpFunction %2 None %3
%30 = OpLabel
%31 = OpIEqual %5 %10 %11
OpSelectionMerge %33 None
OpBranchConditional %31 %32 %33
%32 = OpLabel
%37 = OpIAdd %4 %11 %11
%38 = OpIAdd %4 %37 %11
%34 = OpIAdd %4 %38 %11
OpBranch %33
%33 = OpLabel
%35 = OpIAdd %4 %34 %11
OpReturn
OpFunctionEnd
)");
    Outcome run = unsolved.run(value(3));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.message, "Error in resolution of the operations. Operand 34 was not solved.\n");

    // A phi with no label before it.
    RawModule phiFirst;
    phiFirst.op(OpPhi, {1, 9, 2, 3}).op(OpTypeInt, {1, 32, 0}).op(OpConstant, {1, 2, 5}).op(OpLabel, {3});
    const Specialiser labelless(phiFirst.words());
    for (bool optimize : {false, true}) {
        run = labelless.run({}, optimize);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.message, "Unable to find a label before OpPhi.\n");
    }

    // A shader that was never parsed, or whose parse failed.
    SpirvShader shader;
    std::vector<uint8_t> bytes;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SpirvOptimizer::run(shader, nullptr, 0, bytes, true));
    const std::vector<uint32_t> loop = spirv_test::assemble(
        Prelude + "%1 = OpFunction %2 None %3\n%30 = OpLabel\n%31 = OpIAdd %4 %32 %10\n%32 = OpIAdd %4 %31 %10\n"
                  "OpReturn\nOpFunctionEnd\n");
    EXPECT_FALSE(shader.parse(loop.data(), loop.size() * 4));
    EXPECT_FALSE(SpirvOptimizer::run(shader, nullptr, 0, bytes, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Optimization error. The shader has not been parsed.\nSorting shader failed"),
              std::string::npos);
}

TEST(SpirvOptimizer, SwitchSelectorConstantStaysWhenOnlyRemovedCodeUsedIt) {
    // %11, the first integer constant, is used only in the block that the first fold removes;
    // the switch folded after it selects on %11, which must still be there.
    const Specialiser specialiser(Prelude + R"(%11 = OpConstant %4 7
%12 = OpConstant %4 0
%20 = OpUndef %4
%1 = OpFunction %2 None %3
%30 = OpLabel
%31 = OpIEqual %5 %10 %12
OpSelectionMerge %33 None
OpBranchConditional %31 %32 %33
%32 = OpLabel
%34 = OpIAdd %4 %20 %11
OpBranch %33
%33 = OpLabel
%36 = OpIAdd %4 %10 %12
OpSelectionMerge %49 None
OpSwitch %36 %44 1 %41
%41 = OpLabel
OpBranch %49
%44 = OpLabel
OpBranch %49
%49 = OpLabel
OpReturn
OpFunctionEnd
)");
    const Outcome run = specialiser.run(value(5));
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_NE(run.text.find("%11 = OpConstant %4 7\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("OpSwitch %11 %44\n"), std::string::npos) << run.text;
    EXPECT_EQ(spirv_test::validate(run.words), "");
}

TEST(SpirvOptimizer, FunctionCalledOnlyFromRemovedCodeStays) {
    const Specialiser specialiser(Prelude + R"(%6 = OpTypeFunction %4
%11 = OpConstant %4 7
%70 = OpFunction %4 None %6
%71 = OpLabel
OpReturnValue %11
OpFunctionEnd
%1 = OpFunction %2 None %3
%30 = OpLabel
%31 = OpIEqual %5 %10 %11
OpSelectionMerge %33 None
OpBranchConditional %31 %32 %33
%32 = OpLabel
%34 = OpFunctionCall %4 %70
OpBranch %33
%33 = OpLabel
OpReturn
OpFunctionEnd
)");
    const Outcome run = specialiser.run(value(3));
    ASSERT_TRUE(run.ok) << run.message;
    EXPECT_EQ(spirv_test::countOpcode(run.words, OpFunctionCall), 0u);
    EXPECT_EQ(spirv_test::countOpcode(run.words, OpFunction), 2u) << run.text;
    EXPECT_EQ(spirv_test::validate(run.words), "");
}

} // namespace
