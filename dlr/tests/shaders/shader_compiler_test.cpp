// The HLSL compiler: generated raster texts linked with a library unit, checked by spirv-val;
// the profile settings; errors carrying glslang's log.
#include "dlr/shaders/shader_compiler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "dlr/shaders/raster_shader_text.h"
#include "shaders/spirv_headers.h"
#include "spirv_test_support.h"

namespace {

using rhi::RenderShaderFormat;

// Stands in for the raster library: defines what the generated entry points call.
const char *RasterUnit = R"(
 typedef uint RenderFlags;
struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    RenderFlags flags;
};

void RasterVS(const RenderParams rp, in float4 position, in float2 uv, in float4 color, out float4 oPosition,
              out float2 oUV, out float4 oSmoothColor, out float4 oFlatColor) {
    oPosition = position * float((rp.omH >> 20) & 3u);
    oUV = uv;
    oSmoothColor = color;
    oFlatColor = select((rp.flags & 8u) != 0, color, color.bgra);
}

bool RasterPS(const RenderParams rp, float4 position, float2 uv, float4 smoothColor, float4 flatColor, bool flag,
              out float4 color, out float4 alpha) {
    color = select((rp.flags & 8u) != 0, smoothColor, flatColor) * float(rp.ccL & 255u) / 255.0;
    alpha = float4(uv, flatColor.a + position.z, float((rp.omL >> 16) & 3u));
    return flag || (rp.omL & 3u) != 3u || color.a > 0.5;
}
)";

// Word 1 of the result is the SPIR-V version, with the major number in bits 16 to 23 and the minor
// in bits 8 to 15: 0x10000 is 1.0 and 0x10400 is 1.4.
std::vector<uint32_t> words(const std::vector<uint8_t> &bytes) { return spirv_test::wordsOf(bytes); }

TEST(ShaderCompiler, GeneratedTextsLinkWithTheRasterUnitIntoValidSpirv) {
    // Both shapes of the text are covered: {} and 0x08060000 have bit three of the flags clear,
    // while all ones and 0x0800000A (last digit 8 + 2) have it set.
    const DLR::ShaderDescription descriptions[] = {
        {},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x00FFFE38, 0xFFFFF3F8, 0x0C184240, 0x00103C08, 0x0800000A},  // smooth shaded
        {0x0011FE04, 0xFFFFF9FC, 0x00504241, 0x00102C00, 0x08060000},  // flat shaded
    };
    DLR::ShaderCompiler compiler;
    for (const DLR::ShaderDescription &description : descriptions) {
        SCOPED_TRACE(description.toHLSL());
        const DLR::RasterShaderText text = DLR::generateRasterShaderText(description);
        std::vector<uint8_t> vertex, pixel;
        // The generated text only declares RasterVS and RasterPS. Their bodies come from
        // RasterUnit, so both units have to be given.
        compiler.compile({text.vertexShader, RasterUnit}, "VSMain", "vs_6_3", RenderShaderFormat::SPIRV, vertex);
        compiler.compile({text.pixelShader, RasterUnit}, "PSMain", "ps_6_3", RenderShaderFormat::SPIRV, pixel);
        ASSERT_FALSE(vertex.empty());
        ASSERT_FALSE(pixel.empty());
        EXPECT_EQ(spirv_test::validate(vertex), "");
        EXPECT_EQ(spirv_test::validate(pixel), "");
        // SPIR-V 1.0 for these profiles; flat shading adds the flat varying.
        EXPECT_EQ(words(vertex)[1], 0x10000u);
        const bool smooth = (description.flags & DLR::RenderFlag::SmoothShading) != 0;
        const std::string pixelText = spirv_test::disassemble(words(pixel), true);
        // The search gives npos when the decoration is absent, and that must be so exactly for
        // smooth shading, where vertexFlatColor is a local and not an input.
        EXPECT_EQ(pixelText.find("OpDecorate %vertexFlatColor Flat") == std::string::npos, smooth) << pixelText;
        EXPECT_NE(pixelText.find("OpEntryPoint Fragment %PSMain \"PSMain\""), std::string::npos);
    }
}

TEST(ShaderCompiler, ProfilesSelectInvertedYOrTheRayTracingTarget) {
    struct Case {
        const char *profile;
        bool invertY;
        bool rayTracingTarget;
    };
    // "v", "li" and the empty string are shorter than "vs" and "lib" and must select neither
    // setting.
    const Case cases[] = {
        {"vs_6_3", true, false}, {"ps_6_3", false, false}, {"cs_6_0", false, false},
        {"lib_6_3", false, true}, {"vslib", true, false},  // "vs" is tested first
        {"v", false, false},     {"li", false, false},      {"", false, false},
    };
    for (const Case &c : cases) {
        const DLR::ShaderCompiler::ProfileSettings settings = DLR::ShaderCompiler::settingsFor(c.profile);
        EXPECT_EQ(settings.invertY, c.invertY) << c.profile;
        EXPECT_EQ(settings.rayTracingTarget, c.rayTracingTarget) << c.profile;
    }
}

TEST(ShaderCompiler, SettingsReachTheModule) {
    DLR::ShaderCompiler compiler;
    const DLR::RasterShaderText text = DLR::generateRasterShaderText({0, 2u << 20, 0, 0, 0});
    // A library profile takes the stage from the entry's attribute and targets SPIR-V 1.4.
    std::vector<uint8_t> library;
    compiler.compile({text.pixelShader, RasterUnit}, "PSMain", "lib_6_3", RenderShaderFormat::SPIRV, library);
    ASSERT_FALSE(library.empty());
    EXPECT_EQ(words(library)[1], 0x10400u);
    // Plain Vulkan 1.1 accepts SPIR-V only up to 1.3, so a 1.4 module needs this environment
    // named.
    EXPECT_EQ(spirv_test::validate(library, "vulkan1.1spv1.4"), "");
    EXPECT_NE(spirv_test::disassemble(words(library), true).find("OpEntryPoint Fragment"), std::string::npos);

    // Vertex profiles flip y: the stored position is negated in y.
    const char *passThrough = "float4 VSMain(float4 p : POSITION) : SV_POSITION { return p; }";
    std::vector<uint8_t> flipped;
    compiler.compile(passThrough, "VSMain", "vs_6_3", RenderShaderFormat::SPIRV, flipped);
    // The source contains no negation, so the single OpFNegate can only be the flip.
    EXPECT_EQ(spirv_test::countOpcode(words(flipped), spv::OpFNegate), 1u) << spirv_test::disassemble(words(flipped));

    // Buffer members follow HLSL's packing: a float3 after a float fits the same 16 bytes.
    const char *packed = R"(
cbuffer Constants : register(b0) { float scale; float3 offset; };
float4 PSMain() : SV_TARGET0 { return float4(offset * scale, 1.0); }
)";
    std::vector<uint8_t> pixel;
    compiler.compile(packed, "PSMain", "ps_6_0", RenderShaderFormat::SPIRV, pixel);
    const std::string packedText = spirv_test::disassemble(words(pixel), true);
    // scale takes bytes 0 to 3 and offset bytes 4 to 15. Under std140 rules the float3 would move
    // to offset 16.
    EXPECT_NE(packedText.find("OpMemberDecorate %Constants 1 Offset 4"), std::string::npos) << packedText;
}

TEST(ShaderCompiler, FailuresRaiseOneErrorWithTheCompilerLog) {
    DLR::ShaderCompiler compiler;
    struct Case {
        const char *what;
        // Views do not own their text. The literals last for the whole program, and the generated
        // shader is kept in the local pixel so that it outlives the cases.
        std::vector<std::string_view> units;
        const char *profile;
        const char *logPart;
    };
    const std::string pixel = DLR::generateRasterShaderText({}).pixelShader;
    // The second case passes the generated text without RasterUnit, so RasterPS is declared and
    // called but has no body, and the log must name it.
    const Case cases[] = {
        {"syntax error", {"float4 PSMain( : SV_TARGET0 { return 1; }"}, "ps_6_0", "ERROR: "},
        {"undefined library function", {pixel}, "ps_6_0", "RasterPS"},
        {"library profile without a stage attribute", {"float4 PSMain() : SV_TARGET0 { return 1; }"}, "lib_6_3",
         "names no shader stage"},
    };
    for (const Case &c : cases) {
        // Filled beforehand so that the check after the catch can show that a failed compile
        // leaves the caller's bytes alone.
        std::vector<uint8_t> output = {1, 2, 3};
        try {
            compiler.compile(c.units, "PSMain", c.profile, RenderShaderFormat::SPIRV, output);
            ADD_FAILURE() << c.what << ": no error";
        }
        catch (const std::runtime_error &error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("Shader compilation error: ", 0), 0u) << c.what << ": " << message;
            EXPECT_NE(message.find(c.logPart), std::string::npos) << c.what << ": " << message;
        }
        EXPECT_EQ(output, (std::vector<uint8_t>{1, 2, 3})) << c.what;
    }
}

TEST(ShaderCompiler, DxilIsNotAvailableAndLeavesTheOutput) {
    DLR::ShaderCompiler compiler;
    std::vector<uint8_t> output = {7};
    testing::internal::CaptureStderr();
    // The same text and profile raise an error as SPIR-V in the test above, for want of a stage
    // attribute. Asked for DXIL, compile returns normally and writes one line to stderr.
    compiler.compile("float4 PSMain() : SV_TARGET0 { return 1; }", "PSMain", "lib_6_3", RenderShaderFormat::DXIL,
                     output);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Shader compilation to DXIL is not available in this build.\n");
    EXPECT_EQ(output, std::vector<uint8_t>{7});
}

// One compiler serves several threads at once.
TEST(ShaderCompiler, ThreadsCompileAtTheSameTime) {
    DLR::ShaderCompiler compiler;
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < 4; i++) {
        // Four different texts, alternately flat and smooth: i = 2 gives flags 0, and i = 3 gives
        // ccL 3, omL 196608 and flags 8.
        texts.push_back(DLR::generateRasterShaderText({i, 0, i << 16, 0, (i & 1) << 3}).pixelShader);
    }
    auto compileOne = [&](size_t i, std::vector<uint8_t> &output) {
        compiler.compile({texts[i], RasterUnit}, "PSMain", "ps_6_3", RenderShaderFormat::SPIRV, output);
    };
    // Sized in advance so that each thread writes to an element of its own and the outer vectors
    // never reallocate meanwhile.
    std::vector<std::vector<uint8_t>> serial(texts.size()), parallel(texts.size());
    // The serial pass gives the reference. It also meets a compile error first on the test's own
    // thread, where GoogleTest reports it; an exception leaving a std::thread ends the process.
    for (size_t i = 0; i < texts.size(); i++) {
        compileOne(i, serial[i]);
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < texts.size(); i++) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] { compileOne(i, parallel[i]); });
    }
    // Joining has to come before the results are read and before the vector goes, since destroying
    // a joinable std::thread terminates the program.
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (size_t i = 0; i < texts.size(); i++) {
        EXPECT_FALSE(parallel[i].empty());
        EXPECT_EQ(parallel[i], serial[i]) << "text " << i;
    }
}

} // namespace
