// The font and SVG readers on any bytes: the input as a font face, measured and rendered, and as
// an SVG icon, rasterised at a small size.
#include "font_engine.h"
#include "svg_image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<unsigned char> bytes(data + 1, data + size);
  if (data[0] & 1) {
    Rml::detail::FontEngine fonts;
    if (fonts.LoadFaceFromMemory(bytes, false, 0)) {
      Rml::detail::FontFace* face = fonts.Match("", 400);
      fonts.Metrics(face, 20);
      for (const auto& g : fonts.Shape(face, 20, "Settings \xD0\x96 AV", 1.5f))
        if (g.face) fonts.Render(g.face, 20, g.index);
      fonts.Measure(face, 7.5f, "x y", 0);
    }
  } else {
    const std::string text(bytes.begin(), bytes.end());
    Rml::detail::RasterizeSvg(text, 24, 24, Rml::Colourb(10, 200, 30));
  }
  return 0;
}
