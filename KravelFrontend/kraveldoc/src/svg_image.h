// SVG icons rasterised by librsvg at their box size, with the element's colour as the SVG's
// current colour.
#pragma once

#include <kraveldoc/Core.h>

namespace Rml::detail {

// RGBA8 pixels (not premultiplied) of the SVG at width x height; empty when it cannot be read.
std::vector<byte> RasterizeSvg(const String& svg, int width, int height, Colourb current_colour);
// The size an svg element's source gives itself, in pixels: its width and height, or failing
// those its view box; zero when the file cannot be read as an SVG.
Vector2f SvgIntrinsicSize(Element* e);
// The texture of an svg element's source at the size and colour, made again when either changes.
TextureHandle SvgTexture(Element* e, int width, int height, Colourb colour, RenderInterfaceCompatibility* ri);
void ReleaseSvgTextures();

}  // namespace Rml::detail
