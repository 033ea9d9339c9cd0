// Shader descriptions: their HLSL statements, their hash against xxhsum, and the blender
// approximation of the flags.
#include "dlr/shaders/shader_description.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "kravel_test/process.h"
#include "kravel_test/temp_folder.h"

namespace {

using DLR::ShaderDescription;

TEST(ShaderDescription, ToHLSLRunsTheStatementsTogetherInItsOwnOrder) {
    EXPECT_EQ(ShaderDescription{}.toHLSL(),
              "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;");
    EXPECT_EQ((ShaderDescription{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}.toHLSL()),
              "RenderParams rp;rp.omL = 4294967295U;rp.omH = 4294967295U;rp.ccL = 4294967295U;"
              "rp.ccH = 4294967295U;rp.flags = 4294967295;");
    // Each word lands in its own statement.
    EXPECT_EQ((ShaderDescription{1, 2, 3, 4, 5}.toHLSL()),
              "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;");
}

std::string xxhsumOf(const ShaderDescription &description) {
    kravel_test::TempFolder folder("dlr_description");
    const std::filesystem::path file = folder.path() / "description.bin";
    // The image written word by word in little-endian order, not by copying the object.
    const uint32_t words[5] = {description.ccL, description.ccH, description.omL, description.omH,
                               description.flags};
    std::ofstream out(file, std::ios::binary);
    for (uint32_t word : words) {
        const char bytes[4] = {char(word), char(word >> 8), char(word >> 16), char(word >> 24)};
        out.write(bytes, 4);
    }
    out.close();
    const kravel_test::ProcessResult result = kravel_test::run_process({"xxhsum", "-H3", file.string()});
    const size_t equals = result.out.find("= ");
    return (result.status == 0 && equals != std::string::npos) ? result.out.substr(equals + 2, 16) : result.err;
}

TEST(ShaderDescription, HashIsXxh3OfTheTwentyByteImage) {
    const ShaderDescription descriptions[] = {
        {},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x00FFFE38, 0xFFFFF3F8, 0x0C184240, 0x00103C08, 0x0800000A},
        {1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0x80000000},
    };
    for (const ShaderDescription &description : descriptions) {
        char hash[17];
        std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(description.hash()));
        EXPECT_EQ(hash, xxhsumOf(description)) << description.toHLSL();
    }
}

TEST(ShaderDescription, EverySingleBitGivesItsOwnHash) {
    std::set<uint64_t> hashes = {ShaderDescription{}.hash()};
    for (uint32_t word = 0; word < 5; word++) {
        for (uint32_t bit = 0; bit < 32; bit++) {
            ShaderDescription description;
            (&description.ccL)[word] = 1u << bit;
            EXPECT_TRUE(hashes.insert(description.hash()).second) << "word " << word << " bit " << bit;
        }
    }
}

// Other mode L with the blender inputs of both cycles (P, A, M, B of the first at bits 30, 26,
// 22, 18; of the second at 28, 24, 20, 16) and force blend.
uint32_t blender(uint32_t p1, uint32_t a1, uint32_t m1, uint32_t b1, uint32_t p2, uint32_t a2, uint32_t m2,
                 uint32_t b2, bool forceBlend = true) {
    return p1 << 30 | a1 << 26 | m1 << 22 | b1 << 18 | p2 << 28 | a2 << 24 | m2 << 20 | b2 << 16 |
           (forceBlend ? 1u << 14 : 0);
}

TEST(ShaderDescription, BlenderApproximationOfTheCycles) {
    constexpr uint32_t OneCycle = 0, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
    constexpr uint32_t Translucent = DLR::RenderFlag::BlenderTranslucent;
    constexpr uint32_t MemoryBlend = DLR::RenderFlag::BlenderMemoryBlend;
    struct Case {
        const char *what;
        uint32_t omL;
        uint32_t omH;
        uint32_t flags;
        bool nonStandard;
    };
    const Case cases[] = {
        // Pixel over memory by the combiner alpha in both cycles.
        {"two-cycle translucency", blender(0, 0, 1, 0, 0, 0, 1, 0), TwoCycle, Translucent, false},
        {"... without force blend (one blender cycle)", blender(0, 0, 1, 0, 0, 0, 1, 0, false), TwoCycle, 0, false},
        {"... in one cycle", blender(0, 0, 1, 0, 0, 0, 1, 0), OneCycle, 0, false},
        {"... in copy mode", blender(0, 0, 1, 0, 0, 0, 1, 0), Copy, 0, false},
        {"... in fill mode", blender(0, 0, 1, 0, 0, 0, 1, 0), Fill, 0, false},
        // Memory in both M, B 0 in both, second P the pixel, first P not memory.
        {"fog then memory", blender(3, 1, 1, 0, 0, 0, 1, 0), TwoCycle, MemoryBlend, false},
        // Standard blends need no approximation.
        {"opaque", blender(0, 0, 0, 0, 0, 0, 0, 0), TwoCycle, 0, false},
        {"first cycle M = P with B 0", blender(1, 0, 1, 0, 0, 3, 0, 3), TwoCycle, 0, false},
        {"first A zero", blender(1, 3, 1, 1, 0, 0, 0, 3), TwoCycle, 0, false},
        {"first B zero", blender(1, 0, 0, 3, 0, 0, 0, 3), TwoCycle, 0, false},
        {"second reads memory with B one minus A", blender(0, 0, 0, 3, 0, 0, 1, 0), TwoCycle, 0, false},
        // Memory read with B memory alpha or one in the second cycle, another pattern.
        {"second B memory alpha", blender(0, 0, 0, 3, 0, 0, 1, 1), TwoCycle, 0, true},
        {"second B one", blender(2, 0, 1, 0, 1, 2, 0, 2), TwoCycle, 0, true},
        // One blender cycle (one-cycle with force blend, two-cycle without).
        {"one cycle reading memory with B memory alpha", blender(1, 0, 0, 1, 0, 0, 0, 0), OneCycle, 0, true},
        {"one cycle reading memory with B one minus A", blender(1, 0, 0, 0, 0, 0, 0, 0), OneCycle, 0, false},
        {"two cycles without force blend, B memory alpha", blender(1, 0, 0, 1, 0, 0, 0, 0, false), TwoCycle, 0,
         true},
        {"one cycle with A zero", blender(1, 3, 0, 1, 0, 0, 0, 0), OneCycle, 0, false},
        {"one cycle not reading memory", blender(2, 0, 3, 1, 0, 0, 0, 0), OneCycle, 0, false},
    };
    for (const Case &c : cases) {
        const DLR::BlenderApproximation result = DLR::approximateBlender(c.omL, c.omH);
        EXPECT_EQ(result.flags, c.flags) << c.what;
        EXPECT_EQ(result.nonStandard, c.nonStandard) << c.what;
    }
}

} // namespace
