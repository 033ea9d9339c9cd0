// Font faces through FreeType: loading, family and weight matching, fallback faces for missing
// glyphs, measuring with kerning, and glyph coverage for the atlases the text is drawn from.
#pragma once

#include <kraveldoc/Core.h>

#include <cstdint>
#include <map>
#include <memory>

namespace Rml::detail {

struct FontFace;

// One face at one pixel size.
struct FontSize {
  FontFace* face = nullptr;
  float size = 0;
  float ascent = 0, descent = 0;  // positive distances from the baseline
};

struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0, top = 0;  // offset of the bitmap's top-left from the pen on the baseline
  std::vector<byte> coverage;
};

// The shaped run of a string: glyphs with their faces and pen positions.
struct PlacedGlyph {
  FontFace* face;
  unsigned index;
  float x;
};

class FontEngine {
 public:
  FontEngine();
  ~FontEngine();
  // Loads a face file (bounded in size); weight 0 takes the face's own.
  bool LoadFace(const String& path, bool fallback, int weight);
  // The same from the bytes of a face file.
  bool LoadFaceFromMemory(std::vector<unsigned char> bytes, bool fallback, int weight);
  // The face of the family nearest the weight, or the first face when none has the family; null
  // without faces.
  FontFace* Match(const String& family, int weight) const;
  // Width of the text in the face at the size (advances, kerning, letter spacing after each
  // character), with the fallback faces for glyphs the face lacks.
  float Measure(FontFace* face, float size, const String& utf8, float letter_spacing);
  std::vector<PlacedGlyph> Shape(FontFace* face, float size, const String& utf8, float letter_spacing);
  FontSize Metrics(FontFace* face, float size);
  // The coverage of one glyph; cached per face, size and glyph.
  const GlyphBitmap& Render(FontFace* face, float size, unsigned glyph);
  void Clear();
  int NumFaces() const { return static_cast<int>(faces_.size()); }

 private:
  bool SetSize(FontFace* face, float size);
  std::vector<std::unique_ptr<FontFace>> faces_;
  std::map<std::tuple<FontFace*, int, unsigned>, GlyphBitmap> glyphs_;
};

FontEngine& Fonts();
std::vector<std::uint32_t> DecodeUtf8(const String& s);

}  // namespace Rml::detail
