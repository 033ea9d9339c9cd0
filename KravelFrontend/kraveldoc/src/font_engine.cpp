/*
 * Loads scalable faces through FreeType into a list the engine owns, shapes text into positioned
 * glyphs and rasterises single glyphs into a cache. Shape decodes UTF-8, picks a face for each
 * character, with fallback where a glyph is absent, and ends its result with an entry for the
 * pen's end, which Measure reads as the width. Shape, Metrics and Render go through SetSize
 * because a FreeType face carries one current size and one glyph slot shared by its users. Nothing
 * here locks, so calls on one engine must not overlap.
 */
#include "font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace Rml::detail {

namespace {
constexpr size_t kMaxFontBytes = 64u << 20;
constexpr size_t kMaxFaces = 64;
constexpr size_t kMaxGlyphCache = 20000;
constexpr float kMaxSize = 1000;
}  // namespace

// FT_New_Memory_Face does not copy its input, so data has to stay alive and unmoved as long as
// face does. The engine holds faces by unique_ptr, which keeps a FontFace at one address while the
// list grows; that address is the handle in PlacedGlyph and part of the glyph cache key. size64 is
// the size last set, in 1/64 units, and -1 before the first.
struct FontFace {
  FT_Face face = nullptr;
  std::vector<FT_Byte> data;
  String family;
  int weight = 400;
  bool fallback = false;
  int size64 = -1;
};

namespace {
FT_Library Library() {
  // A failed start is kept as null for good, and LoadFaceFromMemory then refuses each face.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}
}  // namespace

std::vector<std::uint32_t> DecodeUtf8(const String& s) {
  std::vector<std::uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      // A stray continuation byte, a bad lead or a sequence cut off by the string's end becomes
      // one U+FFFD and uses up one byte, so decoding resumes at the next.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask strips the length bits of the lead: for n = 3 it is 0x0F, and E2 82 AC gives 2,
    // then 0x82, then 0x20AC.
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    i += ok ? n : 1;
  }
  return out;
}

FontEngine::FontEngine() = default;
FontEngine::~FontEngine() { Clear(); }

void FontEngine::Clear() {
  // The cache is keyed by face address, so it must go with the faces; a later face allocated at a
  // freed address would otherwise get old bitmaps.
  glyphs_.clear();
  for (auto& f : faces_)
    if (f->face) FT_Done_Face(f->face);
  faces_.clear();
}

bool FontEngine::LoadFace(const String& path, bool fallback, int weight) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<size_t>(size) > kMaxFontBytes) return false;
  in.seekg(0);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  return LoadFaceFromMemory(std::move(bytes), fallback, weight);
}

bool FontEngine::LoadFaceFromMemory(std::vector<unsigned char> bytes, bool fallback, int weight) {
  if (!Library() || faces_.size() >= kMaxFaces || bytes.empty() || bytes.size() > kMaxFontBytes) return false;
  auto f = std::make_unique<FontFace>();
  f->data = std::move(bytes);
  if (FT_New_Memory_Face(Library(), f->data.data(), static_cast<FT_Long>(f->data.size()), 0, &f->face) != 0) {
    return false;
  }
  // Only scalable faces of sane dimensions are kept.
  if (!FT_IS_SCALABLE(f->face) || f->face->units_per_EM == 0 || f->face->num_glyphs <= 0) {
    FT_Done_Face(f->face);
    return false;
  }
  f->family = f->face->family_name ? f->face->family_name : "";
  f->weight = weight > 0 ? weight : (f->face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  f->fallback = fallback;
  faces_.push_back(std::move(f));
  return true;
}

FontFace* FontEngine::Match(const String& family, int weight) const {
  auto lower = [](String s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const String want = lower(family);
  FontFace* best = nullptr;
  for (const auto& f : faces_) {
    if (lower(f->family) != want) continue;
    // The strict comparison lets the face loaded first win a tie, as with 400 and 600 when 500 is
    // wanted.
    if (!best || std::abs(f->weight - weight) < std::abs(best->weight - weight)) best = f.get();
  }
  if (!best && !faces_.empty()) best = faces_.front().get();
  return best;
}

bool FontEngine::SetSize(FontFace* face, float size) {
  const int s64 = static_cast<int>(std::lround(std::clamp(size, 1.f, kMaxSize) * 64));
  if (face->size64 == s64) return true;
  // At 72 dpi a point equals a pixel, so 14.5 pixels are passed as 928.
  if (FT_Set_Char_Size(face->face, 0, s64, 72, 72) != 0) return false;
  face->size64 = s64;
  return true;
}

FontSize FontEngine::Metrics(FontFace* face, float size) {
  FontSize m;
  m.face = face;
  m.size = size;
  if (!face || !SetSize(face, size)) return m;
  const float scale = size / static_cast<float>(face->face->units_per_EM);
  m.ascent = static_cast<float>(face->face->ascender) * scale;
  m.descent = -static_cast<float>(face->face->descender) * scale;
  return m;
}

std::vector<PlacedGlyph> FontEngine::Shape(FontFace* face, float size, const String& utf8, float letter_spacing) {
  std::vector<PlacedGlyph> out;
  if (!face) return out;
  float x = 0;
  FontFace* prev_face = nullptr;
  unsigned prev = 0;
  for (std::uint32_t cp : DecodeUtf8(utf8)) {
    FontFace* use = face;
    unsigned index = FT_Get_Char_Index(face->face, cp);
    // Index 0 means the face has no such glyph. If no fallback has one either, it stays 0 and the
    // requested face supplies its missing-glyph shape.
    if (index == 0) {
      for (const auto& f : faces_) {
        if (!f->fallback || f.get() == face) continue;
        if (unsigned i = FT_Get_Char_Index(f->face, cp)) {
          use = f.get();
          index = i;
          break;
        }
      }
    }
    if (!SetSize(use, size)) continue;
    if (prev_face == use && prev != 0 && FT_HAS_KERNING(use->face)) {
      FT_Vector k;
      if (FT_Get_Kerning(use->face, prev, index, FT_KERNING_UNFITTED, &k) == 0) x += static_cast<float>(k.x) / 64.f;
    }
    out.push_back({use, index, x});
    if (FT_Load_Glyph(use->face, index, FT_LOAD_NO_HINTING) == 0) {
      x += static_cast<float>(use->face->glyph->linearHoriAdvance) / 65536.f;
    }
    x += letter_spacing;
    prev_face = use;
    prev = index;
  }
  out.push_back({nullptr, 0, x});  // the pen's end
  return out;
}

float FontEngine::Measure(FontFace* face, float size, const String& utf8, float letter_spacing) {
  if (!face || utf8.empty()) return 0;
  return Shape(face, size, utf8, letter_spacing).back().x;
}

const GlyphBitmap& FontEngine::Render(FontFace* face, float size, unsigned glyph) {
  static const GlyphBitmap empty;
  const int s64 = static_cast<int>(std::lround(std::clamp(size, 1.f, kMaxSize) * 64));
  auto key = std::make_tuple(face, s64, glyph);
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return it->second;
  // The whole cache is dropped at once, which ends the life of references returned earlier; copy
  // what is needed before rendering another glyph. A glyph that fails to render is stored empty
  // and not tried again.
  if (glyphs_.size() >= kMaxGlyphCache) glyphs_.clear();
  GlyphBitmap g;
  if (face && SetSize(face, size) && FT_Load_Glyph(face->face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) == 0) {
    const FT_Bitmap& b = face->face->glyph->bitmap;
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
      g.width = static_cast<int>(b.width);
      g.height = static_cast<int>(b.rows);
      g.left = face->face->glyph->bitmap_left;
      g.top = -face->face->glyph->bitmap_top;
      g.coverage.resize(static_cast<size_t>(g.width) * g.height);
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) g.coverage[y * g.width + x] = b.buffer[y * b.pitch + x];
    }
  }
  if (!face) return empty;
  return glyphs_.emplace(key, std::move(g)).first->second;
}

FontEngine& Fonts() {
  static FontEngine engine;
  return engine;
}

}  // namespace Rml::detail
