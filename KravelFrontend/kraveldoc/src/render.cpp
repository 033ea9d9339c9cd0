// Drawing the laid-out documents through the render interface: backgrounds with their corner
// radii, per-side borders, text from glyph atlases, images and SVG icons, opacity, transforms,
// overflow clips and scrolling. Documents in front order; inside one, tree order with positioned
// boxes after the in-flow ones.
#include "render.h"

#include "font_engine.h"
#include "internal.h"
#include "svg_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace Rml::detail {
namespace {

using P = PropertyId;
// A document starts at depth 0, so elements nested more than 256 levels below it are not drawn;
// this bounds the recursion in Paint.
constexpr int kMaxPaintDepth = 256;
// Side of the square glyph texture in pixels; at four bytes a pixel the pixel buffer takes 4 MiB.
constexpr int kAtlasSize = 1024;
// Steps per quarter circle: a rounded corner gets nine points, 11.25 degrees apart.
constexpr int kArcSegments = 8;

Colourb Fade(Colourb c, float opacity) {
  c.alpha = static_cast<byte>(std::lround(static_cast<float>(c.alpha) * std::clamp(opacity, 0.f, 1.f)));
  return c;
}

// Column-major product a * b.
Matrix4f Mul(const Matrix4f& a, const Matrix4f& b) {
  // The product applies b to a point first and a afterwards; Paint relies on this when it chains
  // an element's transform to its ancestors'.
  Matrix4f r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.data[k * 4 + row] * b.data[c * 4 + k];
      r.data[c * 4 + row] = s;
    }
  return r;
}

Matrix4f Translation(float x, float y) {
  // Writes the translation column alone, so it relies on a default Matrix4f being the identity.
  Matrix4f m;
  m.data[12] = x;
  m.data[13] = y;
  return m;
}

// Glyph coverage packed in shelves into one white texture whose alpha is the coverage.
class GlyphAtlas {
 public:
  struct Slot {
    int x = 0, y = 0, w = 0, h = 0;
  };
  // Returns the glyph's place, packing it on first use. Null means there is nothing to draw for it
  // now. The pointer is into a map node, so later insertions leave it valid, but Reset ends its
  // life.
  const Slot* Find(const GlyphBitmap& g, const void* key) {
    auto it = slots_.find(key);
    if (it != slots_.end()) return &it->second;
    // Blank glyphs have no pixels, and one larger than the texture could not be placed on any
    // shelf.
    if (g.width <= 0 || g.height <= 0 || g.width > kAtlasSize || g.height > kAtlasSize) return nullptr;
    // The slot begins one pixel after the pen, so neighbours keep an empty pixel between them: a
    // glyph 10 wide at pen 0 covers columns 1 to 10, the pen moves to 11, and the next glyph
    // starts at column 12.
    if (pen_x_ + g.width + 1 > kAtlasSize) {
      pen_x_ = 0;
      // A shelf is as high as its tallest glyph, plus the one-pixel gap.
      pen_y_ += shelf_ + 1;
      shelf_ = 0;
    }
    if (pen_y_ + g.height + 1 > kAtlasSize) {
      Reset();
      return nullptr;
    }
    // Allocated with the first glyph and zeroed, so the gaps between glyphs are fully transparent.
    if (pixels_.empty()) pixels_.assign(static_cast<size_t>(kAtlasSize) * kAtlasSize * 4, 0);
    Slot s{pen_x_ + 1, pen_y_ + 1, g.width, g.height};
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        byte* p = &pixels_[(static_cast<size_t>(s.y + y) * kAtlasSize + s.x + x) * 4];
        // White texels let the vertex colour decide the text colour, so one texture serves text of
        // any colour.
        p[0] = p[1] = p[2] = 255;
        p[3] = g.coverage[static_cast<size_t>(y) * g.width + x];
      }
    pen_x_ += g.width + 1;
    shelf_ = std::max(shelf_, g.height);
    dirty_ = true;
    return &slots_.emplace(key, s).first->second;
  }
  // Uploads the whole pixel buffer again if glyphs were added since the last call, otherwise hands
  // out the existing texture. Call it after the Find calls of a batch; their glyphs then share one
  // upload.
  TextureHandle Texture(RenderInterfaceCompatibility* ri) {
    if (dirty_) {
      if (handle_ != 0) ri->ReleaseTexture(handle_);
      handle_ = 0;
      ri->GenerateTexture(handle_, pixels_.data(), Vector2i(kAtlasSize, kAtlasSize));
      dirty_ = false;
    }
    return handle_;
  }
  // With a null interface the handle is just forgotten, which suits a texture whose interface is
  // no longer the installed one.
  void Release(RenderInterfaceCompatibility* ri) {
    if (ri && handle_ != 0) ri->ReleaseTexture(handle_);
    handle_ = 0;
    Reset();
  }

 private:
  // Leaves the texture handle alone: Texture still needs it to release the old texture when it
  // uploads the next one.
  void Reset() {
    slots_.clear();
    pixels_.clear();
    pen_x_ = pen_y_ = shelf_ = 0;
    dirty_ = false;
  }
  std::map<const void*, Slot> slots_;
  std::vector<byte> pixels_;
  int pen_x_ = 0, pen_y_ = 0, shelf_ = 0;
  bool dirty_ = false;
  TextureHandle handle_ = 0;
};

// Gives each combination of face, size and glyph a small number that stands in for a pointer as
// the atlas key. The numbers outlive an atlas reset, so a glyph gets the same key when it is
// packed again.
struct AtlasKeyStore {
  std::map<std::tuple<FontFace*, int, unsigned>, int> ids;
  const void* Key(FontFace* f, float size, unsigned glyph) {
    // Sizes are told apart in steps of 1/64: 12.5 becomes 800, and sizes that round to the same
    // step share an entry.
    auto k = std::make_tuple(f, static_cast<int>(std::lround(size * 64)), glyph);
    // An existing entry keeps its number because emplace does not overwrite. New numbers start at
    // 1, so no key is a null pointer.
    auto it = ids.emplace(k, static_cast<int>(ids.size()) + 1).first;
    // The value serves for comparison in the atlas map and must not be dereferenced.
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(it->second));
  }
};

// Lives across frames, unlike the Painter. The owner is the interface that the atlas texture was
// made with, and the texture may be released through that one only.
struct RenderState {
  GlyphAtlas atlas;
  AtlasKeyStore keys;
  RenderInterfaceCompatibility* owner = nullptr;
};

RenderState& State() {
  static RenderState s;
  return s;
}

using Clip = detail::ClipRect;

// Draws the documents of one render call. It remembers the clip and transform it last sent and
// skips calls that would change nothing, so scissor and transform changes must go through Apply.
class Painter {
 public:
  Painter(RenderInterfaceCompatibility* ri, float dp) : ri_(ri), dp_(dp) {}

  void Document(ElementDocument* d) {
    if (!d->IsVisible()) return;
    Paint(d, Vector2f(), Clip(), nullptr, 0);
    // Puts the interface back to no clip and no transform. The next Painter assumes this state at
    // its start and would otherwise leave out calls it needs.
    Apply(Clip(), nullptr);
  }

 private:
  // Resolves a length to pixels: keywords count as 0, 10 dp at a ratio of 1.5 gives 15, and 50% of
  // a base of 80 gives 40. Other units are returned as they are.
  float Len(const Property& p, float base) const {
    if (p.unit == Property::KEYWORD || p.unit == Property::UNKNOWN) return 0;
    const float v = p.Get<float>();
    if (p.unit == Property::DP) return v * dp_;
    if (p.unit == Property::PERCENT) return v * base / 100.f;
    return v;
  }

  // Must run before the Draw it is meant for. The clip's edges are compared only while clipping is
  // on, since they mean nothing when it is off.
  void Apply(const Clip& clip, const Matrix4f* transform) {
    if (clip.on != clip_.on || (clip.on && (clip.x0 != clip_.x0 || clip.y0 != clip_.y0 || clip.x1 != clip_.x1 ||
                                            clip.y1 != clip_.y1))) {
      ri_->EnableScissorRegion(clip.on);
      if (clip.on) {
        // Rounds outwards so that partly covered pixels stay visible: 10.4 to 20.2 becomes start
        // 10 and width 11. A clip turned inside out gets size 0 instead of a negative one.
        const int x0 = static_cast<int>(std::floor(clip.x0)), y0 = static_cast<int>(std::floor(clip.y0));
        const int x1 = static_cast<int>(std::ceil(clip.x1)), y1 = static_cast<int>(std::ceil(clip.y1));
        ri_->SetScissorRegion(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
      }
      clip_ = clip;
    }
    const bool has = transform != nullptr;
    // Compares and keeps the matrix by value: the pointer usually leads to a local of some Paint
    // call, which is gone by the time of a later comparison.
    if (has != has_transform_ || (has && std::memcmp(transform->data, transform_.data, sizeof transform_.data) != 0)) {
      ri_->SetTransform(transform);
      has_transform_ = has;
      if (has) transform_ = *transform;
    }
  }

  // Empties both buffers after drawing, so the caller can fill them again; an empty mesh makes no
  // call.
  void Draw(std::vector<Vertex>& v, std::vector<int>& i, TextureHandle tex, Vector2f translation) {
    if (v.empty() || i.empty()) return;
    ri_->RenderGeometry(v.data(), static_cast<int>(v.size()), i.data(), static_cast<int>(i.size()), tex, translation);
    v.clear();
    i.clear();
  }

  // Appends a rectangle with a as top left and b as bottom right, in two triangles sharing the
  // diagonal from a to b. Indices count from the current end of the buffer, which lets many quads
  // go out in one draw.
  static void Quad(std::vector<Vertex>& v, std::vector<int>& idx, Vector2f a, Vector2f b, Colourb c,
                   Vector2f ta = {}, Vector2f tb = {}) {
    const int base = static_cast<int>(v.size());
    v.push_back({a, c, ta});
    v.push_back({{b.x, a.y}, c, {tb.x, ta.y}});
    v.push_back({b, c, tb});
    v.push_back({{a.x, b.y}, c, {ta.x, tb.y}});
    for (int k : {0, 1, 2, 0, 2, 3}) idx.push_back(base + k);
  }

  // The outline of a rounded rectangle, corners from the top left clockwise.
  static std::vector<Vector2f> Outline(float x0, float y0, float x1, float y1, const float r[4]) {
    std::vector<Vector2f> pts;
    const float cx[4] = {x0 + r[0], x1 - r[1], x1 - r[2], x0 + r[3]};
    const float cy[4] = {y0 + r[0], y0 + r[1], y1 - r[2], y1 - r[3]};
    // With y pointing down, 180 degrees is left and 270 is up. For a radius of 10 at a box corner
    // (0, 0), the arc runs from (0, 10) to (10, 0).
    const float start[4] = {180, 270, 0, 90};
    for (int c = 0; c < 4; ++c) {
      // A square corner contributes one point and a rounded one nine, so the length of the outline
      // depends on which radii are zero.
      if (r[c] <= 0) {
        pts.push_back({c == 0 || c == 3 ? x0 : x1, c < 2 ? y0 : y1});
        continue;
      }
      for (int s = 0; s <= kArcSegments; ++s) {
        const float a = (start[c] + 90.f * s / kArcSegments) * 3.14159265f / 180.f;
        pts.push_back({cx[c] + r[c] * std::cos(a), cy[c] + r[c] * std::sin(a)});
      }
    }
    return pts;
  }

  // Draws an element and then its subtree. Layout positions are absolute and unscrolled; scroll is
  // the sum of the offsets of the scrolling ancestors and is taken off when drawing. A null parent
  // transform means that no ancestor has one.
  void Paint(Element* e, Vector2f scroll, Clip clip, const Matrix4f* parent_transform, int depth) {
    if (depth > kMaxPaintDepth) return;
    const ComputedValues& cv = e->GetComputedValues();
    // Display none drops the whole subtree, whereas a hidden element skips only its own drawing
    // and its children decide for themselves.
    if (cv.display() == Style::Display::None) return;
    const bool visible = cv.visibility() == Style::Visibility::Visible;
    const float opacity = cv.opacity();
    const Box& box = e->GetBox();
    const Vector2f border = box.GetSize(BoxArea::Border);
    const float x0 = e->GetAbsoluteLeft(), y0 = e->GetAbsoluteTop();
    const Vector2f translation(-scroll.x, -scroll.y);

    // The element's transform about its origin, after its ancestors'.
    Matrix4f own;
    // Points either at the inherited matrix or at the local one, which stays alive while the
    // children below are painted with it.
    const Matrix4f* transform = parent_transform;
    const Property& tp = cv.Get(P::Transform);
    if (tp.unit == Property::TRANSFORM) {
      TransformPtr t = tp.Get<TransformPtr>();
      if (t && !t->GetPrimitives().empty()) {
        // The origin is taken where the box appears on screen, with scrolling removed, because the
        // transform acts after the draw translation.
        const float ox = x0 - scroll.x + Len(cv.Get(P::TransformOriginX), border.x);
        const float oy = y0 - scroll.y + Len(cv.Get(P::TransformOriginY), border.y);
        // Builds move to origin, primitives in list order, move back. As the rightmost factor acts
        // first, a point is shifted so that the origin lies at zero, transformed, and shifted
        // back.
        Matrix4f m = Translation(ox, oy);
        for (const auto& prim : t->GetPrimitives()) {
          Matrix4f p;
          if (auto* tr = std::get_if<Translate2D>(&prim)) {
            // Percentages refer to the element's border box, its width for x and its height for y.
            auto len = [&](float v, int unit, float base) {
              Property q(v, static_cast<Property::Unit>(unit));
              return Len(q, base);
            };
            p = Translation(len(tr->x, tr->unit, border.x), len(tr->y, tr->unit_y, border.y));
          } else if (auto* sc = std::get_if<Scale2D>(&prim)) {
            p.data[0] = sc->x;
            p.data[5] = sc->y;
          } else if (auto* ro = std::get_if<Rotate2D>(&prim)) {
            const float a = ro->degrees * 3.14159265f / 180.f;
            p.data[0] = std::cos(a);
            p.data[1] = std::sin(a);
            p.data[4] = -std::sin(a);
            p.data[5] = std::cos(a);
          }
          m = Mul(m, p);
        }
        m = Mul(m, Translation(-ox, -oy));
        // The element's own matrix acts first and the ancestors' after it, so a child moves along
        // with its transformed parent.
        own = parent_transform ? Mul(*parent_transform, m) : m;
        transform = &own;
      }
    }

    std::vector<Vertex> v;
    std::vector<int> idx;
    // Text elements have no box decoration. An element without an area draws none either, but its
    // children are still visited.
    if (visible && !dynamic_cast<ElementText*>(e) && border.x > 0 && border.y > 0) {
      float radii[4];
      // Relies on the four radius properties following each other clockwise from the top left in
      // PropertyId, the order Outline expects.
      for (int c = 0; c < 4; ++c) radii[c] = Len(cv.Get(P(int(P::BorderTopLeftRadius) + c)), border.x);
      // Shrinks all radii by one factor when two on a side would overlap. A box of 100 by 40 with
      // radii of 30 needs 60 on its left side, so the factor is 40/60 and the radii become 20. The
      // tiny minimum avoids dividing by zero.
      const float scale = std::min({1.f, border.x / std::max(radii[0] + radii[1], 1e-3f),
                                    border.x / std::max(radii[2] + radii[3], 1e-3f),
                                    border.y / std::max(radii[0] + radii[3], 1e-3f),
                                    border.y / std::max(radii[1] + radii[2], 1e-3f)});
      for (float& r : radii) r = std::max(0.f, r * scale);
      const bool rounded = radii[0] > 0 || radii[1] > 0 || radii[2] > 0 || radii[3] > 0;
      // Sides run top, right, bottom, left here, in the colours and in the corner arithmetic
      // below; the orders must stay in step.
      const float bw[4] = {box.GetEdge(BoxArea::Border, BoxEdge::Top), box.GetEdge(BoxArea::Border, BoxEdge::Right),
                           box.GetEdge(BoxArea::Border, BoxEdge::Bottom), box.GetEdge(BoxArea::Border, BoxEdge::Left)};
      Colourb bc[4];
      for (int s = 0; s < 4; ++s) bc[s] = Fade(cv.Get(P(int(P::BorderTopColor) + s)).Get<Colourb>(), opacity);
      const Colourb bg = Fade(cv.Get(P::BackgroundColor).Get<Colourb>(), opacity);
      const float x1 = x0 + border.x, y1 = y0 + border.y;
      // The inner edges of the border. The background fills just this inner area and does not lie
      // under the border.
      const float ix0 = x0 + bw[3], iy0 = y0 + bw[0], ix1 = x1 - bw[1], iy1 = y1 - bw[2];
      Apply(clip, transform);
      if (!rounded) {
        if (bg.alpha > 0) Quad(v, idx, {ix0, iy0}, {ix1, iy1}, bg);
        // Mitred sides: each a trapezoid from its outer edge to the inner one.
        const Vector2f outer[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        const Vector2f inner[4] = {{ix0, iy0}, {ix1, iy0}, {ix1, iy1}, {ix0, iy1}};
        for (int s = 0; s < 4; ++s) {
          if (bw[s] <= 0 || bc[s].alpha == 0) continue;
          // Side s runs from corner s to the next one clockwise; the left side, 3, wraps round to
          // corner 0.
          const int a = s, b = (s + 1) % 4, base = static_cast<int>(v.size());
          v.push_back({outer[a], bc[s], {}});
          v.push_back({outer[b], bc[s], {}});
          v.push_back({inner[b], bc[s], {}});
          v.push_back({inner[a], bc[s], {}});
          for (int k : {0, 1, 2, 0, 2, 3}) idx.push_back(base + k);
        }
      } else {
        float inner_r[4];
        // Corner c lies between sides c and c + 3 modulo 4, so the top left takes the top and left
        // widths. The wider of the two is subtracted: radius 10 with borders 4 and 2 leaves 6.
        for (int c = 0; c < 4; ++c) inner_r[c] = std::max(0.f, radii[c] - std::max(bw[c], bw[(c + 3) % 4]));
        const auto outer = Outline(x0, y0, x1, y1, radii);
        const auto inner = Outline(ix0, iy0, ix1, iy1, inner_r);
        if (bg.alpha > 0) {
          const int base = static_cast<int>(v.size());
          for (const auto& p : inner) v.push_back({p, bg, {}});
          // A fan from the first point fills the shape without gaps because the outline is convex.
          for (int k = 1; k + 1 < static_cast<int>(inner.size()); ++k)
            for (int q : {0, k, k + 1}) idx.push_back(base + q);
        }
        const bool any_border = bw[0] > 0 || bw[1] > 0 || bw[2] > 0 || bw[3] > 0;
        if (any_border && inner.size() == outer.size()) {
          // One ring between the outlines in the top colour.
          const int base = static_cast<int>(v.size());
          const int n = static_cast<int>(outer.size());
          for (int k = 0; k < n; ++k) {
            const Colourb c = bc[0];
            v.push_back({outer[k], c, {}});
            v.push_back({inner[k], c, {}});
          }
          for (int k = 0; k < n; ++k) {
            // Each outer point is stored just before its inner partner, hence the factor 2; the
            // modulo joins the last pair to the first and closes the ring.
            const int a = base + 2 * k, b = base + 2 * ((k + 1) % n);
            for (int q : {a, b, b + 1, a, b + 1, a + 1}) idx.push_back(q);
          }
        }
      }
      // Texture 0 stands for plain vertex colour. This has to come before the image, which lies on
      // top of the background.
      Draw(v, idx, 0, translation);
      PaintReplaced(e, clip, transform, translation, opacity);
    }
    // A text element is a leaf: its glyphs are drawn and nothing below applies to it.
    if (auto* text = dynamic_cast<ElementText*>(e)) {
      if (visible) PaintText(text, cv, clip, transform, translation, opacity);
      return;
    }

    // Children: clipped to the padding box when overflow is not visible, scrolled by its offset.
    const Clip inner_clip = detail::ChildClip(e, clip, scroll);
    // Only an element that clips its content passes on its own scroll offset; otherwise the
    // children move just with the ancestors.
    const Vector2f child_scroll =
        detail::ClipsContent(e) ? Vector2f(scroll.x + e->GetScrollLeft(), scroll.y + e->GetScrollTop()) : scroll;
    // Has to happen before the children are painted, since it may change the shown line's scroll
    // offset that they are drawn with.
    if (auto* input = dynamic_cast<ElementFormControlInput*>(e)) KeepCaretInView(input);
    // The first pass takes text and static boxes, the second positioned ones, so the latter cover
    // their in-flow siblings whatever their place in the tree.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (c->IsScrollbar()) continue;
        const bool positioned = !dynamic_cast<ElementText*>(c) &&
                                c->GetComputedValues().position() != Style::Position::Static;
        if (positioned == (pass == 1)) Paint(c, child_scroll, inner_clip, transform, depth + 1);
      }
    }
    // Scroll bars last, over the content, without its scrolling.
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
      Element* c = e->GetChild(i);
      if (c->IsScrollbar()) Paint(c, scroll, inner_clip, transform, depth + 1);
    }
    if (auto* input = dynamic_cast<ElementFormControlInput*>(e); input && visible)
      PaintCaret(input, inner_clip, transform, child_scroll, opacity);
  }

  // A focused text field's caret, from the left of its shown line's content box (unscrolled);
  // NaN when the field shows none.
  float CaretOffset(ElementFormControlInput* input) {
    // Disabled and unfocused fields have no caret, nor have input types without text.
    if (!input->IsTextType() || input->IsDisabled() || !input->IsPseudoClassSet("focus")) return std::nanf("");
    Element* line = input->GetValueElement();
    if (!line || line->GetNumChildren(true) == 0) return std::nanf("");
    auto* text = dynamic_cast<ElementText*>(line->GetChild(0));
    if (!text || text->GetLines().empty()) return std::nanf("");
    const ComputedValues& cv = text->GetComputedValues();
    // Size, face and spacing are chosen as in PaintText; if the two differed, the caret would
    // drift away from the drawn glyphs.
    float size = Len(cv.Get(P::FontSize), 12);
    if (size <= 0) size = 12;
    FontFace* face = Fonts().Match(cv.Get(P::FontFamily).Get<String>(), cv.font_weight());
    const Property& ls = cv.Get(P::LetterSpacing);
    const float spacing = ls.unit == Property::KEYWORD ? 0 : Len(ls, 0);
    const String value = input->GetValue();
    // The caret index counts bytes and may lie beyond a value that has become shorter.
    const size_t caret = std::min(input->GetCaretIndex(), value.size());
    String before;
    if (input->GetType() == "password") {
      // One star per character, not per byte: UTF-8 continuation bytes are skipped, so a two-byte
      // letter adds a single star.
      for (size_t i = 0; i < caret; ++i)
        if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) before += '*';
    } else {
      before = value.substr(0, caret);
    }
    const float width = face && !before.empty() ? Fonts().Measure(face, size, before, spacing) : 0.f;
    // The line's position is where the layout put it, before any scrolling.
    return text->GetLines().front().position.x + width - line->GetAbsoluteOffset(BoxArea::Content).x;
  }

  // Scrolls the shown line so that the caret stays inside it.
  void KeepCaretInView(ElementFormControlInput* input) {
    const float at = CaretOffset(input);
    if (std::isnan(at)) return;
    Element* line = input->GetValueElement();
    const float w = line->GetBox().GetSize(BoxArea::Padding).x;
    const float bar = std::max(1.f, std::round(dp_));
    float scroll = line->GetScrollLeft();
    // Scrolls just far enough: in a view 100 wide at offset 0, a caret at 150 with a bar of 1
    // moves the offset to 51. The test for the left edge comes second and so wins if the view is
    // narrower than the bar.
    if (at + bar > scroll + w) scroll = at + bar - w;
    if (at < scroll) scroll = at;
    // The scroll width is extended before the offset is set, because a caret after the last
    // character can stand beyond the end of the text.
    line->SetScrollSize({std::max(line->GetScrollSize().x, at + bar), line->GetScrollSize().y});
    line->SetScrollLeft(scroll);
  }

  // The caret: a 1 dp bar in the text colour before the character at the caret, inside the line.
  void PaintCaret(ElementFormControlInput* input, Clip clip, const Matrix4f* transform, Vector2f scroll, float opacity) {
    const float at = CaretOffset(input);
    if (std::isnan(at)) return;
    Element* line = input->GetValueElement();
    const Vector2f content = line->GetAbsoluteOffset(BoxArea::Content);
    const Vector2f pad = line->GetBox().GetSize(BoxArea::Padding);
    const float h = line->GetBox().GetSize().y;
    if (h <= 0 || pad.x <= 0) return;
    const Clip c = detail::PaddingClip(line, clip, scroll);
    // The line's own scroll offset is taken off here, while that of the field and its ancestors
    // comes off through the draw translation. Rounding keeps the bar on whole pixels.
    const float x = std::round(content.x + at - line->GetScrollLeft());
    std::vector<Vertex> v;
    std::vector<int> idx;
    Quad(v, idx, {x, content.y}, {x + std::max(1.f, std::round(dp_)), content.y + h},
         Fade(line->GetComputedValues().color(), opacity));
    Apply(c, transform);
    Draw(v, idx, 0, Vector2f(-scroll.x, -scroll.y));
  }

  void PaintReplaced(Element* e, const Clip& clip, const Matrix4f* transform, Vector2f translation, float opacity) {
    const String& tag = e->GetTagName();
    if (tag != "img" && tag != "svg") return;
    const Vector2f at = e->GetAbsoluteOffset(BoxArea::Content);
    const Vector2f size = e->GetBox().GetSize();
    if (size.x <= 0 || size.y <= 0) return;
    const ComputedValues& cv = e->GetComputedValues();
    const Colourb tint = Fade(cv.Get(P::ImageColor).Get<Colourb>(), opacity);
    TextureHandle tex = 0;
    if (tag == "img") {
      tex = GetTexture(e->GetAttribute<String>("src", ""));
    } else {
      // The texture is requested for the size in whole pixels and for the element's text colour,
      // which is how an icon follows the colour of its surroundings.
      tex = SvgTexture(e, static_cast<int>(std::lround(size.x)), static_cast<int>(std::lround(size.y)), cv.color(), ri_);
      if (tex == 0) return;
    }
    std::vector<Vertex> v;
    std::vector<int> idx;
    // The texture coordinates span the whole image, so it is stretched to the content box.
    Quad(v, idx, at, {at.x + size.x, at.y + size.y}, tint, {0, 0}, {1, 1});
    Apply(clip, transform);
    Draw(v, idx, tex, translation);
  }

  // Collects the glyphs of all lines into one mesh, so a text element costs a single draw call.
  void PaintText(ElementText* t, const ComputedValues& cv, const Clip& clip, const Matrix4f* transform,
                 Vector2f translation, float opacity) {
    if (t->GetLines().empty()) return;
    float size = Len(cv.Get(P::FontSize), 12);
    if (size <= 0) size = 12;
    FontFace* face = Fonts().Match(cv.Get(P::FontFamily).Get<String>(), cv.font_weight());
    if (!face) return;
    const Property& ls = cv.Get(P::LetterSpacing);
    const float spacing = ls.unit == Property::KEYWORD ? 0 : Len(ls, 0);
    const Colourb colour = Fade(cv.color(), opacity);
    RenderState& st = State();
    std::vector<Vertex> v;
    std::vector<int> idx;
    for (const auto& line : t->GetLines()) {
      for (const PlacedGlyph& g : Fonts().Shape(face, size, line.text, spacing)) {
        if (!g.face) continue;
        const GlyphBitmap& bm = Fonts().Render(g.face, size, g.index);
        // The key uses the face reported for this glyph, which need not be the one matched for the
        // whole text.
        const GlyphAtlas::Slot* slot = st.atlas.Find(bm, st.keys.Key(g.face, size, g.index));
        if (!slot) continue;
        // The pen position is rounded before the bitmap's offset is added, so texels fall on whole
        // pixels and the glyph stays sharp.
        const float gx = std::round(line.position.x + g.x) + static_cast<float>(bm.left);
        const float gy = std::round(line.position.y) + static_cast<float>(bm.top);
        // Converts atlas pixels to the range 0 to 1: column 256 of 1024 becomes 0.25.
        const float inv = 1.f / kAtlasSize;
        Quad(v, idx, {gx, gy}, {gx + slot->w, gy + slot->h}, colour, {slot->x * inv, slot->y * inv},
             {(slot->x + slot->w) * inv, (slot->y + slot->h) * inv});
      }
    }
    if (v.empty()) return;
    // Fetched after the loop, since the glyphs added there have to be in the texture that this
    // draw uses.
    const TextureHandle tex = st.atlas.Texture(ri_);
    Apply(clip, transform);
    Draw(v, idx, tex, translation);
  }

  RenderInterfaceCompatibility* ri_;
  float dp_;
  // The state last sent to the interface, which Apply compares against.
  Clip clip_;
  bool has_transform_ = false;
  Matrix4f transform_;
};

}  // namespace

void RenderContextDocuments(Context* context, Element* root, float dp_ratio) {
  (void)context;
  RenderInterface* adapter = GetRenderInterface();
  if (!adapter || !adapter->GetTarget()) return;
  RenderInterfaceCompatibility* ri = adapter->GetTarget();
  RenderState& st = State();
  // After a change of interface the old texture handle means nothing to the new one, so it is
  // forgotten and the glyphs are packed again.
  if (st.owner != ri) {
    st.atlas.Release(nullptr);
    st.owner = ri;
  }
  Painter painter(ri, dp_ratio);
  // Later children are painted over earlier ones. The cast is unchecked: the root may hold nothing
  // but documents.
  for (int i = 0; i < root->GetNumChildren(); ++i) painter.Document(static_cast<ElementDocument*>(root->GetChild(i)));
}

void ReleaseRenderResources() {
  RenderState& st = State();
  RenderInterface* adapter = GetRenderInterface();
  // The texture is handed back only if the interface that made it is still installed; otherwise
  // the stored pointer is not used.
  st.atlas.Release(adapter && adapter->GetTarget() == st.owner ? st.owner : nullptr);
  st.owner = nullptr;
  ReleaseSvgTextures();
}

}  // namespace Rml::detail
