// The generated raster shader texts, byte for byte.
#include "dlr/shaders/raster_shader_text.h"

#include <gtest/gtest.h>

namespace {

// Both shader texts open with exactly this block, so its length, 353, is also the offset at which
// the generated entry-point code begins. Each CR LF counts as two characters.
const std::string Header =
    "uint select_uint(bool cond, uint val1, uint val2) {\r\n"
    "    return select(cond, val1, val2);\r\n"
    "}\r\n"
    "int select_int(bool cond, int val1, int val2) {\r\n"
    "    return select(cond, val1, val2);\r\n"
    "}\r\n"
    " typedef uint RenderFlags;\r\n"
    "    struct RenderParams {\r\n"
    "        uint ccL;\r\n"
    "        uint ccH;\r\n"
    "        uint omL;\r\n"
    "        uint omH;\r\n"
    "        RenderFlags flags;\r\n"
    "    };\r\n"
    "\r\n";

// The statements passed in already end with a semicolon, so the expected text holds two in a row:
// rp.flags = 0;; return rp; }.
std::string parameters(const std::string &statements) {
    return "RenderParams getRenderParams() {" + statements + "; return rp; }";
}

// Stops inside the parameter list of VSMain. A test closes it either with a further out parameter
// oFlatColor or with the bracket at once and a local of that name.
const std::string VertexDeclaration =
    "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
    "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
    "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
    "oSmoothColor : COLOR0";
// Names oFlatColor in both forms, which is why the smooth one has to declare a local before this
// call. The last brace closes VSMain.
const std::string VertexCall =
    "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
const std::string PixelDeclaration =
    "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
    "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
    "TEXCOORD, in float4 vertexSmoothColor : COLOR0";
// Starts with a comma because it follows either COLOR0 or the extra COLOR1 input. Its brace opens
// the body, where the smooth form puts its local vertexFlatColor ahead of PixelBody.
const std::string PixelOutputs = ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
const std::string PixelBody =
    "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
    "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   "
    "pixelAlpha = resultAlpha;}";

TEST(RasterShaderText, HeaderIsTheFourteenCrLfLinesAndAnEmptyOne) {
    ASSERT_EQ(Header.size(), 353u);
    const DLR::RasterShaderText text = DLR::generateRasterShaderText({});
    EXPECT_EQ(text.vertexShader.substr(0, 353), Header);
    EXPECT_EQ(text.pixelShader.substr(0, 353), Header);
    // Nothing after the header breaks a line.
    EXPECT_EQ(text.vertexShader.find_first_of("\r\n", 353), std::string::npos);
    EXPECT_EQ(text.pixelShader.find_first_of("\r\n", 353), std::string::npos);
}

TEST(RasterShaderText, FlatShadedDrawsCarryTheFlatColourAsItsOwnVarying) {
    const DLR::ShaderDescription flat{0, 0, 0, 0, 0};
    const DLR::RasterShaderText text = DLR::generateRasterShaderText(flat);
    const std::string zeros = "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;";
    EXPECT_EQ(text.vertexShader,
              Header + parameters(zeros) + VertexDeclaration + ", out float4 oFlatColor : COLOR1) {" + VertexCall);
    EXPECT_EQ(text.pixelShader, Header + parameters(zeros) + PixelDeclaration +
                                    ", nointerpolation in float4 vertexFlatColor : COLOR1" + PixelOutputs + PixelBody);
}

TEST(RasterShaderText, SmoothShadedDrawsPassTheSmoothColourForTheFlatOne) {
    // All ones has bit three set, so this is the smooth form. 0xFFFFFFFF must print as 4294967295,
    // not as -1, and the flags go without the U suffix.
    const DLR::ShaderDescription ones{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const DLR::RasterShaderText text = DLR::generateRasterShaderText(ones);
    const std::string statements = "RenderParams rp;rp.omL = 4294967295U;rp.omH = 4294967295U;rp.ccL = 4294967295U;"
                                   "rp.ccH = 4294967295U;rp.flags = 4294967295;";
    EXPECT_EQ(text.vertexShader,
              Header + parameters(statements) + VertexDeclaration + ") { float4 oFlatColor;" + VertexCall);
    EXPECT_EQ(text.pixelShader, Header + parameters(statements) + PixelDeclaration + PixelOutputs +
                                    "float4 vertexFlatColor = vertexSmoothColor;" + PixelBody);
}

TEST(RasterShaderText, OnlyBitThreeChangesTheShape) {
    // Flags 8 (only smooth shading) against all ones: same shape, other constants.
    const DLR::RasterShaderText smooth = DLR::generateRasterShaderText({0, 0, 0, 0, 8});
    const DLR::RasterShaderText ones =
        DLR::generateRasterShaderText({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    auto shape = [](std::string text) {
        // Deletes the digits after each "= " so that only the structure is compared: rp.omL =
        // 4294967295U; becomes rp.omL = U;. An assignment from a name, such as pixelColor =
        // resultColor, loses nothing. The search resumes two characters on because the "= " itself
        // stays and would be found again.
        for (size_t at = text.find("= "); at != std::string::npos; at = text.find("= ", at + 2)) {
            const size_t end = text.find_first_not_of("0123456789", at + 2);
            text.erase(at + 2, end - (at + 2));
        }
        return text;
    };
    EXPECT_EQ(shape(smooth.vertexShader), shape(ones.vertexShader));
    EXPECT_EQ(shape(smooth.pixelShader), shape(ones.pixelShader));
    // 0xFFFFFFF7 is all ones except bit three, so this text takes the flat form although every
    // other flag is set.
    EXPECT_NE(shape(smooth.pixelShader), shape(DLR::generateRasterShaderText({0, 0, 0, 0, 0xFFFFFFF7}).pixelShader));
}

} // namespace
