// Specialisation of a parsed SPIR-V module for one set of specialisation constant values: the
// values are written in as plain constants and, when optimising, every branch and switch on a
// constant is folded, the code it leaves dead is deleted and the phis of the blocks that lost
// predecessors are repaired. The shader is only read and every working table is per thread,
// so threads may specialise one shader at once (each into its own output).
#pragma once

#include <cstdint>
#include <vector>

#include "dlr/shaders/spirv_shader.h"

struct SpirvSpecConstant {
    uint32_t specId = 0;
    // The value in SPIR-V literal word order: one word for 32 bits, two for 64. For a boolean
    // constant only the first word counts (non-zero is true).
    std::vector<uint32_t> values;
};

class SpirvOptimizer {
public:
    struct Resolution {
        enum Type : uint32_t {
            Unresolved = 0,
            Constant = 1,  // a known 32-bit value
            Variable = 2,  // not a compile-time constant, or not foldable
        };
        uint32_t type = Unresolved;
        uint32_t value = 0;
    };

    // The working state of one run, shared with the clean-up functions. Instructions keep
    // their word positions in `words`; a deleted one has every word set to 0xFFFFFFFF.
    struct State {
        const SpirvShader *shader = nullptr;
        uint32_t *words = nullptr;
        std::vector<uint32_t> *inDegrees = nullptr;   // for a label: references to its block still standing
        std::vector<uint32_t> *useCounts = nullptr;   // users still standing
        std::vector<Resolution> *resolutions = nullptr;  // by result id
    };

    // Writes into `dstBytes` (a multiple of 4 bytes) the module specialised for the constants.
    // With `optimize` false the constants are patched and nothing is folded. False, with one
    // line on standard error, when the constants do not fit the module or the module cannot
    // be resolved; the output must then not be used. A SpecId the module does not declare is
    // passed over, and so is a boolean constant's record without a value.
    static bool run(const SpirvShader &shader, const SpirvSpecConstant *specConstants, uint32_t specConstantsCount,
                    std::vector<uint8_t> &dstBytes, bool optimize);

    // Drops one use of each result in the list and deletes what is left without users; the
    // list is empty afterwards. Types, labels and functions are never deleted here.
    static void releaseResults(State &state, std::vector<uint32_t> &resultIds);
    // Drops one reference to the block and deletes every block left without references.
    static void releaseBlock(uint32_t labelId, State &state);
    // Removes the pairs of an OpPhi whose parent no longer branches to the phi's block. False
    // when no label stands before the phi.
    static bool prunePhi(uint32_t instructionIndex, State &state);
};
