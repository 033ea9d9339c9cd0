// The glslang-built combiner fixture (switches, nested ifs, phis) specialised for a table of
// constant sets: every output is valid SPIR-V; without optimising only the constants and their
// SpecId decorations change; optimised, no branch on a constant is left.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "combiner_fixture.h"
#include "shaders/spirv_headers.h"
#include "spirv_test_support.h"

namespace {

using namespace spv;
using spirv_test::InstructionView;

// Owns a copy of its words, so it can be edited and compared without touching the module it came
// from. The low half of word 0 is the opcode, the high half the word count.
struct Instruction {
    std::vector<uint32_t> words;
    uint32_t opcode() const { return words[0] & 0xFFFF; }
};

// The views point into the module, so their words are copied out here to outlive the walk.
std::vector<Instruction> instructionsOf(const std::vector<uint32_t> &module) {
    std::vector<Instruction> result;
    spirv_test::forEachInstruction(module, [&](const InstructionView &view) {
        result.push_back({std::vector<uint32_t>(view.words, view.words + view.wordCount)});
    });
    return result;
}

// Ids whose value can come from memory: loads and everything computed from one (phis count
// their values). A conditional branch that is left must depend on one of these.
std::set<uint32_t> memoryDerived(const std::vector<uint32_t> &module) {
    std::map<uint32_t, std::vector<uint32_t>> operandsOf;
    std::set<uint32_t> derived;
    spirv_test::forEachInstruction(module, [&](const InstructionView &view) {
        bool hasResult = false, hasType = false;
        HasResultAndType(Op(view.opcode), &hasResult, &hasType);
        // The result id is word 2 after a type and word 1 without one, so an instruction needs 3
        // or 2 words before it may be read.
        if (!hasResult || view.wordCount < (hasType ? 3u : 2u)) {
            return;
        }
        const uint32_t id = view.words[hasType ? 2 : 1];
        if (view.opcode == OpLoad) {
            derived.insert(id);
        }
        // Every later word may be an id; literals that collide with an id only widen the set.
        for (uint32_t w = hasType ? 3 : 2; w < view.wordCount; w++) {
            operandsOf[id].push_back(view.words[w]);
        }
    });
    // One pass is not enough: a phi may name an id that is marked later in the same pass. The loop
    // ends because the set only grows and the ids are finite.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto &[id, operands] : operandsOf) {
            if (derived.count(id) == 0) {
                for (uint32_t operand : operands) {
                    if (derived.count(operand) != 0) {
                        derived.insert(id);
                        changed = true;
                        break;
                    }
                }
            }
        }
    }
    return derived;
}

TEST(SpirvSpecialisation, CombinerFixtureForEveryConstantSet) {
    const std::vector<uint32_t> module(combiner_fixture::words(),
                                       combiner_fixture::words() + combiner_fixture::byteSize() / 4);
    ASSERT_EQ(spirv_test::validate(module), "");
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(module.data(), module.size() * 4));
    // The table runs up to the highest SpecId, so five entries mean that the highest is 4.
    ASSERT_EQ(shader.specializations.size(), 5u);
    const std::vector<Instruction> original = instructionsOf(module);
    const size_t branchesBefore = spirv_test::countOpcode(module, OpBranchConditional);
    const size_t switchesBefore = spirv_test::countOpcode(module, OpSwitch);
    // The fixture must hold plenty of control flow, otherwise the checks on removed branches below
    // would prove little.
    ASSERT_GT(branchesBefore, 10u);
    ASSERT_GT(switchesBefore, 10u);
    ASSERT_GT(spirv_test::countOpcode(module, OpPhi), 10u);

    for (const combiner_fixture::ConstantSet &set : combiner_fixture::constantSets()) {
        SCOPED_TRACE(set.what);
        const std::vector<SpirvSpecConstant> constants = combiner_fixture::specConstants(set.description);
        std::vector<uint8_t> patchedBytes, optimisedBytes;
        // Both runs start from the same parsed shader and differ in the last argument alone, which
        // switches the optimiser on. The shader is parsed once and reused for all sets.
        ASSERT_TRUE(SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), patchedBytes, false));
        ASSERT_TRUE(SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), optimisedBytes, true));
        const std::vector<uint32_t> patched = spirv_test::wordsOf(patchedBytes);
        const std::vector<uint32_t> optimised = spirv_test::wordsOf(optimisedBytes);
        EXPECT_EQ(spirv_test::validate(patched), "");
        EXPECT_EQ(spirv_test::validate(optimised), "");

        // Unoptimised: the same instructions but for the constants and their SpecIds.
        const std::map<uint32_t, uint32_t> values = {
            {0, set.description.omL}, {1, set.description.omH}, {2, set.description.ccL},
            {3, set.description.ccH}, {4, set.description.flags}};
        // In OpDecorate, word 1 is the decorated id, word 2 the decoration and word 3 its value.
        std::map<uint32_t, uint32_t> specIdOf;  // constant id -> SpecId
        for (const Instruction &instruction : original) {
            if (instruction.opcode() == OpDecorate && instruction.words[2] == DecorationSpecId) {
                specIdOf[instruction.words[1]] = instruction.words[3];
            }
        }
        ASSERT_EQ(specIdOf.size(), 5u);
        std::vector<Instruction> expected;
        // Taken by value on purpose: the edits below must not reach the original, which the next
        // constant set starts from.
        for (Instruction instruction : original) {
            if (instruction.opcode() == OpDecorate && instruction.words[2] == DecorationSpecId) {
                continue;
            }
            if (instruction.opcode() == OpSpecConstant) {
                // Both opcodes have the same layout (type, id, value), so the word count in the
                // upper half stays and only the opcode changes.
                instruction.words[0] = (instruction.words[0] & 0xFFFF0000u) | OpConstant;
                // Goes from the constant's id to its SpecId and from there to the value of this
                // set. An id without a SpecId makes at() throw, which fails the test.
                instruction.words[3] = values.at(specIdOf.at(instruction.words[2]));
            }
            expected.push_back(instruction);
        }
        const std::vector<Instruction> got = instructionsOf(patched);
        // Must stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            ASSERT_EQ(got[i].words, expected[i].words) << "instruction " << i;
        }
        // The five header words stay as they were, the id bound included, because patching
        // introduces no ids.
        EXPECT_EQ(std::vector<uint32_t>(patched.begin(), patched.begin() + 5),
                  std::vector<uint32_t>(module.begin(), module.begin() + 5));

        // Optimised: every branch left depends on memory, and debug names are gone.
        const std::set<uint32_t> derived = memoryDerived(optimised);
        size_t branches = 0;
        spirv_test::forEachInstruction(optimised, [&](const InstructionView &view) {
            // A switch of 3 words has a selector and a default label but no cases. It always goes
            // to the default and so does not count as a branch.
            const bool conditional = view.opcode == OpBranchConditional || (view.opcode == OpSwitch && view.wordCount > 3);
            if (conditional) {
                branches++;
                // Word 1 is the condition of a conditional branch and the selector of a switch, so
                // one check serves both.
                EXPECT_EQ(derived.count(view.words[1]), 1u)
                    << "a branch on constant %" << view.words[1] << " is left at word " << view.position;
            }
            EXPECT_NE(view.opcode, uint32_t(OpName));
            EXPECT_NE(view.opcode, uint32_t(OpSpecConstant));
        });
        // At least one branch or switch must have gone for each set, or the constants had no
        // effect on the control flow.
        EXPECT_LT(branches, branchesBefore + switchesBefore);
        EXPECT_LT(optimised.size(), patched.size());
    }
}

// Threads specialise one shader at once, each into its own output.
TEST(SpirvSpecialisation, ThreadsShareOneParsedShader) {
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(combiner_fixture::words(), combiner_fixture::byteSize()));
    const std::vector<combiner_fixture::ConstantSet> sets = combiner_fixture::constantSets();
    // The shader is shared by reference, while constants and output belong to the call, so
    // concurrent calls have just the parsed shader in common.
    auto specialise = [&](size_t set, std::vector<uint8_t> &output) {
        const std::vector<SpirvSpecConstant> constants = combiner_fixture::specConstants(sets[set].description);
        return SpirvOptimizer::run(shader, constants.data(), uint32_t(constants.size()), output, true);
    };
    // Results from one thread, made before the others start; from then on they are only read.
    std::vector<std::vector<uint8_t>> serial(sets.size());
    for (size_t i = 0; i < sets.size(); i++) {
        ASSERT_TRUE(specialise(i, serial[i]));
    }
    constexpr size_t Threads = 4, Rounds = 20;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock, and the assertion can
    // wait until the threads are done.
    std::vector<size_t> mismatches(Threads, 0);
    for (size_t t = 0; t < Threads; t++) {
        // t is copied because the loop changes it while the thread runs. The rest is captured by
        // reference and outlives the threads, which are joined in this function.
        threads.emplace_back([&, t] {
            std::vector<uint8_t> output;
            for (size_t round = 0; round < Rounds; round++) {
                // The threads start one set apart, so different sets are specialised at the same
                // time: in round 0 thread 1 takes set 1, in round 1 set 2, wrapping at the end of
                // the list. The output vector is kept between rounds, so the result must also
                // replace what the previous set left in it.
                const size_t set = (t + round) % sets.size();
                if (!specialise(set, output) || output != serial[set]) {
                    mismatches[t]++;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        // Joining comes before the counters are read; it makes the threads' writes visible here.
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<size_t>(Threads, 0));
}

} // namespace
