// The specialisable raster modules: each parses, and each specialised for a table of
// descriptions is a valid module by spirv-val; the pixel modules' second colour output is
// Location 0, Index 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "dlr/shaders/raster_shader.h"
#include "dlr/shaders/spirv_optimizer.h"
#include "shader_programs/rasterUberPS.h"

namespace {

// Writes the module to a temporary file, runs the validator on it through the shell and succeeds
// only if the whole module was written and the exit status is 0. The out parameter receives the
// validator's output, or a short reason when no file could be made.
bool validates(const std::vector<uint8_t> &bytes, std::string &what) {
    // A writable array, because mkstemp replaces the six X characters in place and the final name
    // is used again below.
    char path[] = "/tmp/raster_spirv_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        what = "no temporary file";
        return false;
    }
    // A short write is remembered rather than returned at once, so the descriptor is still closed
    // and the file still removed.
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    // popen in read mode captures standard output only; the redirection adds the error stream, so
    // that diagnostics end up in the failure message.
    const std::string command = std::string(SPIRV_VAL_PROGRAM) + " --target-env vulkan1.0 " + path + " 2>&1";
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // pclose waits for the validator to end, so it must come before unlink, while the file may
    // still be read. If popen failed, -1 stands in for the status and the result is false.
    const int status = (pipe != nullptr) ? pclose(pipe) : -1;
    unlink(path);
    what = output;
    return written && status == 0;
}

TEST(RasterSpirv, EveryModuleSpecialisesIntoValidSpirv) {
    // Slots point into the storage held by words, so words must live as long as the slots are
    // used.
    DLR::RasterSpirvSlots slots;
    DLR::RasterSpirvWords words;
    ASSERT_TRUE(DLR::parseRasterSpirvModules(slots, words, 62));
    struct Description {
        const char *what;
        DLR::ShaderDescription d;
    };
    const Description descriptions[] = {
        {"all zero", {0, 0, 0, 0, 0}},
        {"one cycle, texel times shade, translucent", {0x00127E24, 0xFFFFF9FC, 0x00504240, 0x000C00C0,
                                                         DLR::RenderFlag::UsesTexel0 | DLR::RenderFlag::SmoothShading}},
        {"two cycles, bilinear, fog", {0x00267E04, 0x1F0CFDFF, 0xC8112078, 0x00102000, DLR::RenderFlag::UsesTexel0 |
                                                                                     DLR::RenderFlag::UsesTexel1}},
        {"copy mode with alpha compare", {0, 0, 0x00000001, 0x00200000, 0}},
        {"fill mode", {0, 0, 0, 0x00300000, DLR::RenderFlag::Rect}},
        {"decal with dither", {0xFFFFFFFF, 0xFFFFFFFF, 0x00000C10, 0x00000000, 0xFFFFFFFF}},
    };
    // Slots 0 and 1 hold the vertex modules, the others the pixel modules, both with and without
    // multisampling.
    for (uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
        for (const Description &entry : descriptions) {
            SCOPED_TRACE(testing::Message() << "slot " << slot << ", " << entry.what);
            const std::vector<SpirvSpecConstant> constants = {
                {DLR::RasterSpecId::OtherModeL, {entry.d.omL}},    {DLR::RasterSpecId::OtherModeH, {entry.d.omH}},
                {DLR::RasterSpecId::ColorCombinerL, {entry.d.ccL}}, {DLR::RasterSpecId::ColorCombinerH, {entry.d.ccH}},
                {DLR::RasterSpecId::FlagsValue, {entry.d.flags}},
            };
            std::vector<uint8_t> bytes;
            // The 5 is the number of entries in constants and must change with them. A failed run
            // stops the test here, as there would be no module to validate.
            ASSERT_TRUE(SpirvOptimizer::run(slots[slot], constants.data(), 5, bytes, true));
            std::string what;
            EXPECT_TRUE(validates(bytes, what)) << what;
            // Specialisation folds the description away: far smaller than the module.
            if (slot >= 2) {
                // The optimised module is measured in bytes and the source in 32-bit words, hence
                // the factor 4: a source of 1000 words must shrink below 4000 bytes. Vertex
                // modules are left out of this check.
                EXPECT_LT(bytes.size(), slots[slot].spirvWordCount * 4);
            }
        }
    }
}

// The value of the constant decorated with a SpecId, or -1 when there is none.
int64_t specConstantValue(const std::vector<uint32_t> &words, uint32_t specId) {
    uint32_t id = 0;
    // Instructions start after the five-word SPIR-V header. The high half of an instruction's
    // first word is its length in words, the low half its opcode. A length of 0 ends the walk,
    // which would otherwise never advance.
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16) {
        if ((words[i] & 0xFFFF) == 71 && (words[i] >> 16) == 4 && words[i + 2] == 1 && words[i + 3] == specId) {
            id = words[i + 1];
        }
    }
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16) {
        const uint32_t op = words[i] & 0xFFFF;
        // Decorations name a target id, so the first pass finds the id and this one its constant.
        // Both a specialisable and an ordinary constant are accepted; the id is at word 2 and the
        // value at word 3. Id 0 is invalid in SPIR-V and serves as "not found".
        if ((op == 50 || op == 43) && (words[i] >> 16) == 4 && words[i + 2] == id && id != 0) {
            return words[i + 3];
        }
    }
    // The 64-bit return type keeps -1 apart from any 32-bit constant, including 0xFFFFFFFF.
    return -1;
}

// The pixel modules' texture arrays take the layout's size; the vertex modules have none.
TEST(RasterSpirv, TextureArraysTakeTheLayoutsCount) {
    DLR::RasterSpirvSlots slots;
    DLR::RasterSpirvWords words;
    ASSERT_TRUE(DLR::parseRasterSpirvModules(slots, words, 62));
    for (uint32_t slot : {2u, 3u, 8u, 9u}) {
        EXPECT_EQ(specConstantValue(words[slot], DLR::RasterTextureCountSpecId), 62) << "slot " << slot;
        // The slot must refer to the patched words, not to the embedded module, or the new count
        // would never reach the pipeline.
        EXPECT_EQ(slots[slot].spirvWords, words[slot].data());
    }
    EXPECT_EQ(specConstantValue(words[0], DLR::RasterTextureCountSpecId), -1);
    const std::vector<uint32_t> uber = DLR::rasterModuleWords(
        DLR::ShaderPrograms::rasterUberPS, DLR::ShaderPrograms::rasterUberPSWordCount, 8192);
    EXPECT_EQ(specConstantValue(uber, DLR::RasterTextureCountSpecId), 8192);
    // Again with another count: the same words but that one.
    ASSERT_TRUE(DLR::parseRasterSpirvModules(slots, words, 5));
    EXPECT_EQ(specConstantValue(words[2], DLR::RasterTextureCountSpecId), 5);
}

// OpDecorate %x Location 0 and OpDecorate %x Index 1 on the same output.
TEST(RasterSpirv, SecondColourOutputIsIndexOne) {
    const uint32_t *words = DLR::ShaderPrograms::rasterUberPS;
    const size_t count = DLR::ShaderPrograms::rasterUberPSWordCount;
    uint32_t indexTarget = 0;
    // Locations are collected first and matched after the walk, because an id's Location may come
    // before its Index, and other variables carry Locations too.
    std::vector<std::pair<uint32_t, uint32_t>> locations;
    for (size_t i = 5; i < count;) {
        const uint32_t n = words[i] >> 16, op = words[i] & 0xFFFF;
        // A zero length would keep i in place forever, so the test stops instead.
        ASSERT_GT(n, 0u);
        if (op == 71 && n == 4 && words[i + 2] == 32) {
            EXPECT_EQ(words[i + 3], 1u);
            indexTarget = words[i + 1];
        }
        if (op == 71 && n == 4 && words[i + 2] == 30) {
            locations.emplace_back(words[i + 1], words[i + 3]);
        }
        i += n;
    }
    // Without an Index decoration there is no id to look up, and the search below would say
    // nothing useful.
    ASSERT_NE(indexTarget, 0u);
    bool found = false;
    for (const auto &location : locations) {
        if (location.first == indexTarget) {
            EXPECT_EQ(location.second, 0u);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
