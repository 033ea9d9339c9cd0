// The HLSL texts of a specialised raster shader: the shared types, the description's words
// baked into getRenderParams, and the VSMain/PSMain entry points that call the raster library
// (RasterVS, RasterPS). The inspector's shader dumps show the same texts.
#pragma once

#include <string>

#include "dlr/shaders/shader_description.h"

namespace DLR {

struct RasterShaderText {
    std::string vertexShader;
    std::string pixelShader;
};

RasterShaderText generateRasterShaderText(const ShaderDescription &description);

} // namespace DLR
