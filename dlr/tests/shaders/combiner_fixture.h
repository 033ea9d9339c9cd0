// The combiner fixture (fixtures/combiner.hlsl, built by the shader rule) and the constant
// sets the tests specialise it for.
#pragma once

#include <string>
#include <vector>

#include "dlr/shaders/shader_description.h"
#include "dlr/shaders/spirv_optimizer.h"
#include "shader_programs/combinerFixture.h"

namespace combiner_fixture {

// The pointer refers to the array in the generated header, so callers neither own nor free it.
inline const uint32_t *words() { return DLR::ShaderPrograms::combinerFixture; }
// SPIR-V is a stream of 32-bit words, so the word count times 4 gives the size in bytes.
inline size_t byteSize() { return DLR::ShaderPrograms::combinerFixtureWordCount * 4; }

struct ConstantSet {
    // Only the pointer is stored; the sets below pass string literals, which live as long as the
    // program.
    const char *what;
    DLR::ShaderDescription description;
};

// Blender fields of other mode L (first cycle P, A, M, B at bits 30, 26, 22, 18; second at 28,
// 24, 20, 16).
constexpr uint32_t blender(uint32_t p1, uint32_t a1, uint32_t m1, uint32_t b1, uint32_t p2, uint32_t a2, uint32_t m2,
                           uint32_t b2) {
    // Each argument must be 0 to 3. Nothing is masked, so a larger value would spill into a
    // neighbouring field or be shifted out at the top. For example, blender(0, 0, 1, 0, 0, 0, 1,
    // 0) sets bits 22 and 20, giving 0x00500000.
    return p1 << 30 | a1 << 26 | m1 << 22 | b1 << 18 | p2 << 28 | a2 << 24 | m2 << 20 | b2 << 16;
}

// Builds eight fixed sets and three generated ones anew on each call, with the same values every
// time.
inline std::vector<ConstantSet> constantSets() {
    using namespace DLR::RenderFlag;
    // The first three are bits of omL, while TwoCycle belongs to omH, where bits 20 and 21 hold
    // the cycle type: 1 here, 2 in the copy set and 3 in the fill set.
    constexpr uint32_t ZCompare = 1u << 4, ZUpdate = 1u << 5, ForceBlend = 1u << 14, TwoCycle = 1u << 20;
    std::vector<ConstantSet> sets = {
        {"all zero", {}},
        {"all ones", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"one cycle, shade times texel, depth", {0x00001014, 0x00000040, ZCompare | ZUpdate, 2u << 12,
                                                 SmoothShading | UsesTexel0}},
        {"two-cycle translucency", {0x12345678, 0x0ABCDEF0, blender(0, 0, 1, 0, 0, 0, 1, 0) | ForceBlend | ZCompare |
                                                                  (2u << 10),
                                    TwoCycle | (3u << 12), BlenderTranslucent | SmoothShading | UsesTexel0 |
                                                               UsesTexel1 | ScaleLOD}},
        {"two-cycle memory blend", {0x0000F00F, 0x00001FFF, blender(3, 1, 1, 0, 0, 0, 1, 0) | ForceBlend | (1u << 8) |
                                                                (1u << 12) | (1u << 13),
                                    TwoCycle, BlenderMemoryBlend | UsesTexel0}},
        {"copy with alpha compare", {0, 0, 1, 2u << 20, UsesTexel0 | NativeBilinear}},
        {"fill", {0, 0, ZCompare, 3u << 20, Rect}},
        {"decal, dithered alpha compare, four samples", {0x00FFFE38, 0xFFFFF3F8, 3 | ZCompare | ZUpdate | (3u << 10) |
                                                                                    (3u << 8),
                                                         (2u << 6) | (0u << 12), Rect | (2u << SampleCountShift) |
                                                                                     UsesTexel1 | SmoothShading}},
    };
    // Arbitrary words.
    uint32_t state = 0x2545F491;
    auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seed makes the sequence repeatable,
        // so a failing set can be reproduced.
        state = state * 1664525u + 1013904223u;
        return state;
    };
    // The state carries on from one set to the next, five draws each, so adding or reordering a
    // draw changes every value after it.
    for (const char *what : {"arbitrary words 1", "arbitrary words 2", "arbitrary words 3"}) {
        DLR::ShaderDescription d;
        d.ccL = next();
        d.ccH = next();
        d.omL = next();
        d.omH = next();
        d.flags = next();
        sets.push_back({what, d});
    }
    return sets;
}

inline std::vector<SpirvSpecConstant> specConstants(const DLR::ShaderDescription &d) {
    using namespace DLR::RasterSpecId;
    // Values are matched by constant id, not position. All five are listed even when zero, so the
    // all-zero set still specialises every constant explicitly.
    return {{OtherModeL, {d.omL}}, {OtherModeH, {d.omH}}, {ColorCombinerL, {d.ccL}}, {ColorCombinerH, {d.ccH}},
            {FlagsValue, {d.flags}}};
}

} // namespace combiner_fixture
