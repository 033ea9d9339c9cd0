/*
 * Builds the HLSL text of a vertex and a pixel entry point specialised to one shader description.
 * Both stages get the same header and a getRenderParams() that returns the description's values as
 * constants, followed by a thin VSMain or PSMain that calls RasterVS or RasterPS. Those two
 * functions are only declared in the text, so it has to be linked with units that define them.
 */
#include "dlr/shaders/raster_shader_text.h"

namespace DLR {
namespace {

// 14 lines and an empty one, each ending in CR LF: 353 characters.
constexpr const char *CommonHeader =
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

} // namespace

RasterShaderText generateRasterShaderText(const ShaderDescription &description) {
    const bool smoothShading = (description.flags & RenderFlag::SmoothShading) != 0;
    const std::string parameters = "RenderParams getRenderParams() {" + description.toHLSL() + "; return rp; }";

    RasterShaderText text;
    std::string &vs = text.vertexShader;
    vs = CommonHeader;
    vs += parameters;
    vs += "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, "
          "out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,"
          "   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out "
          "float4 oSmoothColor : COLOR0";
    // With smooth shading the flat colour is a local that goes no further, so the call to RasterVS
    // keeps its eight arguments in both cases.
    vs += smoothShading ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {";
    vs += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    std::string &ps = text.pixelShader;
    ps = CommonHeader;
    ps += parameters;
    ps += "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);[shader("
          "\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 "
          "vertexSmoothColor : COLOR0";
    // Mirrors the vertex stage: COLOR1 is read exactly when VSMain writes it, since the two stage
    // interfaces have to match.
    if (!smoothShading) {
        ps += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    }
    ps += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    // RasterPS still expects a flat colour, so it gets the interpolated one.
    if (smoothShading) {
        ps += "float4 vertexFlatColor = vertexSmoothColor;";
    }
    ps += "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
          "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;"
          "   pixelAlpha = resultAlpha;}";
    return text;
}

} // namespace DLR
