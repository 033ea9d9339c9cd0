// Layout: block flow with margin collapsing, inline text with wrapping, flex containers,
// relative and absolute positioning, scroll sizes. Lengths: px, dp (times the context's ratio)
// and % of the containing block.
#include "layout.h"

#include "font_engine.h"
#include "svg_image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace Rml::detail {
namespace {

using P = PropertyId;
// Stands for an auto length. NaN is unequal even to itself, so test it with IsAuto; a comparison
// with == would never match.
const float kAuto = std::numeric_limits<float>::quiet_NaN();
// The walks that carry a depth stop beyond this bound and leave what lies deeper without a fresh
// layout, which keeps their recursion finite on extreme nesting.
constexpr int kMaxLayoutDepth = 256;

bool IsAuto(float v) { return std::isnan(v); }

// Adjoining margins: the largest positive one plus the most negative one.
struct Margins {
  // pos never falls below 0 and neg never rises above it, so sets can be merged in any order.
  // Margins of 20, 30 and -5 give pos 30 and neg -5, a distance of 25.
  float pos = 0, neg = 0;
  void Add(float v) {
    pos = std::max(pos, v);
    neg = std::min(neg, v);
  }
  void Add(const Margins& m) {
    Add(m.pos);
    Add(m.neg);
  }
  float Value() const { return pos + neg; }
};

struct Layouter {
  float dp = 1;
  Vector2f viewport;
  // The block child being sized by block flow (only its margins can join its children's), and
  // the margins of first and last children that joined a box's own top and bottom margins.
  Element* block_flow_child = nullptr;
  struct Escaped {
    Margins top, bottom;
    bool through = false;  // the box is empty: its top and bottom margins join too
  };
  // Written while a child is being sized and read by LayoutBlockChildren of its parent straight
  // afterwards, so the child has to be sized before its margins are looked up.
  std::unordered_map<Element*, Escaped> escaped;
  // What this pass measured already. A flex item is sized once to measure it (its basis or its
  // cross size) and again where it is placed, so without these each level of nested flex boxes
  // would lay out everything below it twice as often as the level above: the content heights of
  // measured items by what they were measured with, and the max- and min-content widths.
  struct Measured {
    Element* e;
    uint32_t w, h, cbh, x, y;
    bool joins;
    // Each field that can change the measured height has to appear both here and in the hash. A
    // field left out would let a height measured under other conditions be returned.
    bool operator==(const Measured& o) const {
      return e == o.e && w == o.w && h == o.h && cbh == o.cbh && x == o.x && y == o.y && joins == o.joins;
    }
  };
  struct MeasuredHash {
    size_t operator()(const Measured& m) const {
      size_t v = std::hash<const void*>()(m.e);
      for (uint32_t f : {m.w, m.h, m.cbh, m.x, m.y, uint32_t(m.joins)}) v = (v ^ f) * 0x100000001b3ull;
      return v;
    }
  };
  std::unordered_map<Measured, float, MeasuredHash> measured_heights;
  std::unordered_map<Element*, float> max_content, min_content;
  // Keys compare bit patterns because auto sizes are NaN: as floats two auto heights would never
  // match and the cache would miss each time. 0 and -0 differ here, which costs no more than a
  // repeated measurement.
  static uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  }

  const ComputedValues& CV(Element* e) { return e->GetComputedValues(); }

  // Resolves a property to pixels. Keywords give NaN, and so does a percentage of an auto base, so
  // a height of 50% inside a box of auto height behaves as auto. Callers must check with IsAuto,
  // or use Len0 where auto should count as 0.
  float Len(const Property& p, float base) {
    if (p.unit == Property::KEYWORD || p.unit == Property::UNKNOWN) return kAuto;
    const float v = p.Get<float>();
    switch (p.unit) {
      case Property::PX: case Property::NUMBER: return v;
      case Property::DP: return v * dp;
      case Property::PERCENT: return IsAuto(base) ? kAuto : v * base / 100.f;
      default: return kAuto;
    }
  }
  float Len0(const Property& p, float base) {
    float v = Len(p, base);
    return IsAuto(v) ? 0.f : v;
  }
  float Get(Element* e, P id, float base) { return Len(CV(e).Get(id), base); }

  static bool IsText(Element* e) { return dynamic_cast<ElementText*>(e) != nullptr; }
  Style::Display Display(Element* e) { return IsText(e) ? Style::Display::Inline : CV(e).display(); }
  bool OutOfFlow(Element* e) {
    auto pos = CV(e).position();
    return !IsText(e) && (pos == Style::Position::Absolute || pos == Style::Position::Fixed);
  }
  bool IsInlineLevel(Element* e) {
    auto d = Display(e);
    return d == Style::Display::Inline || d == Style::Display::InlineBlock || d == Style::Display::InlineFlex;
  }

  // A border is whole device pixels, and a border that is there at all is one pixel at least,
  // so that a thin line at a small window size still shows.
  static float DevicePixels(float w) {
    // Written as a negation so that NaN gives 0 as well. A width of 0.4 becomes 1, and 2.7 becomes
    // 2.
    if (!(w > 0)) return 0;
    return w < 1 ? 1.f : std::floor(w);
  }

  // Edges of an element with a containing block width (auto margins count 0 here).
  Box Edges(Element* e, float cbw, bool auto_margin[4]) {
    Box b;
    const auto& cv = CV(e);
    for (int i = 0; i < 4; ++i) {
      // Adding i to the Top property relies on the property ids and BoxEdge sharing the order top,
      // right, bottom, left. The auto_margin array follows it too: index 1 is right and 3 is left.
      // Percentages on all four sides, top and bottom included, are taken from the containing
      // block's width.
      const Property& m = cv.Get(P(int(P::MarginTop) + i));
      if (auto_margin) auto_margin[i] = m.unit == Property::KEYWORD;
      b.SetEdge(BoxArea::Margin, BoxEdge(i), Len0(m, cbw));
      b.SetEdge(BoxArea::Border, BoxEdge(i), DevicePixels(Len0(cv.Get(P(int(P::BorderTopWidth) + i)), cbw)));
      b.SetEdge(BoxArea::Padding, BoxEdge(i), Len0(cv.Get(P(int(P::PaddingTop) + i)), cbw));
    }
    return b;
  }
  static float EdgesX(const Box& b, bool with_margin) {
    // Border box less content box leaves padding and border of both sides, whatever the content
    // size is, so this works on a box that has not been given its content yet.
    float s = b.GetSize(BoxArea::Border).x - b.GetSize().x;
    if (with_margin) s += b.GetEdge(BoxArea::Margin, BoxEdge::Left) + b.GetEdge(BoxArea::Margin, BoxEdge::Right);
    return s;
  }
  static float EdgesY(const Box& b, bool with_margin) {
    float s = b.GetSize(BoxArea::Border).y - b.GetSize().y;
    if (with_margin) s += b.GetEdge(BoxArea::Margin, BoxEdge::Top) + b.GetEdge(BoxArea::Margin, BoxEdge::Bottom);
    return s;
  }
  bool BorderBox(Element* e) { return CV(e).Keyword(P::BoxSizing) == int(Style::BoxSizing::BorderBox); }

  // Specified content width or height (auto as NaN), with min and max.
  float SpecWidth(Element* e, const Box& b, float cbw) {
    float w = Get(e, P::Width, cbw);
    // With border-box sizing the set width includes padding and border. A width of 200 with 10 of
    // padding and 1 of border on each side leaves 178 for the content; the floor at 0 covers edges
    // larger than the width.
    if (!IsAuto(w) && BorderBox(e)) w = std::max(0.f, w - EdgesX(b, false));
    return w;
  }
  float SpecHeight(Element* e, const Box& b, float cbh) {
    float h = Get(e, P::Height, cbh);
    if (!IsAuto(h) && BorderBox(e)) h = std::max(0.f, h - EdgesY(b, false));
    return h;
  }
  float ClampW(Element* e, const Box& b, float w, float cbw) {
    // The maximum is applied first and the minimum second, so the minimum wins when they conflict:
    // max 100 and min 150 give 150. Both limits are converted to content size under border-box
    // before use, and the result never goes below 0.
    float mx = Get(e, P::MaxWidth, cbw), mn = Get(e, P::MinWidth, cbw);
    float adj = BorderBox(e) ? EdgesX(b, false) : 0;
    if (!IsAuto(mx)) w = std::min(w, mx - adj);
    if (!IsAuto(mn)) w = std::max(w, mn - adj);
    return std::max(w, 0.f);
  }
  float ClampH(Element* e, const Box& b, float h, float cbh) {
    float mx = Get(e, P::MaxHeight, cbh), mn = Get(e, P::MinHeight, cbh);
    float adj = BorderBox(e) ? EdgesY(b, false) : 0;
    if (!IsAuto(mx)) h = std::min(h, mx - adj);
    if (!IsAuto(mn)) h = std::max(h, mn - adj);
    return std::max(h, 0.f);
  }

  // ---- Text ----------------------------------------------------------------------------
  struct Font {
    FontFace* face = nullptr;
    float size = 12, spacing = 0, line_height = 14.4f, ascent = 0, descent = 0;
    bool uppercase = false, nowrap = false;
  };
  Font FontOf(Element* e) {
    const auto& cv = CV(e);
    Font f;
    f.size = Len0(cv.Get(P::FontSize), 12);
    if (f.size <= 0) f.size = 12;
    // With no faces loaded Match returns null. Metrics then gives zero ascent and descent and
    // Measure gives zero width, so layout still runs, with lines taking their height from the
    // line-height alone.
    f.face = Fonts().Match(cv.Get(P::FontFamily).Get<String>(), cv.font_weight());
    const Property& ls = cv.Get(P::LetterSpacing);
    f.spacing = ls.unit == Property::KEYWORD ? 0 : Len0(ls, 0);
    const Property& lh = cv.Get(P::LineHeight);
    // A bare number multiplies the font size, a keyword means 1.2 times it, and other units are
    // lengths, with a percentage taken of the font size. At size 20, 1.5 gives 30 and a keyword
    // gives 24.
    if (lh.unit == Property::NUMBER) f.line_height = lh.Get<float>() * f.size;
    else if (lh.unit == Property::KEYWORD) f.line_height = f.size * 1.2f;
    else f.line_height = Len0(lh, f.size);
    FontSize m = Fonts().Metrics(f.face, f.size);
    f.ascent = m.ascent;
    f.descent = m.descent;
    f.uppercase = cv.Keyword(P::TextTransform) == int(Style::TextTransform::Uppercase);
    f.nowrap = cv.Keyword(P::WhiteSpace) == int(Style::WhiteSpace::Nowrap);
    return f;
  }
  static String Transform(const Font& f, String s) {
    // Measuring and the text stored for a run must both pass through here; if one of them skipped
    // it, the widths would belong to other letters than those shown.
    if (f.uppercase)
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  float Width(const Font& f, const String& s) { return Fonts().Measure(f.face, f.size, Transform(f, s), f.spacing); }

  // Inline content: words of text nodes and atomic boxes.
  struct Piece {
    Element* owner;  // the text node, or the atomic element
    String text;     // a word with its following space ("" for atomic)
    bool space_after = false;
    bool atomic = false;
    Font font;
    float width = 0, height = 0;  // atomic: margin box
    Box box;                       // atomic
  };

  static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

  // Flattens inline content into pieces in document order, ready for LayoutLines. Whitespace never
  // becomes a piece: it is a flag on the piece before it, which may come from another text node,
  // so a space between a word and a following inline element survives. Leading whitespace with no
  // piece before it vanishes.
  void CollectInline(Element* e, std::vector<Piece>& out, float cbw, int depth) {
    if (depth > kMaxLayoutDepth) return;
    if (auto* t = dynamic_cast<ElementText*>(e)) {
      // Runs from an earlier layout are dropped here because LayoutLines only appends; without
      // this the old text would stay beside the new.
      t->Lines().clear();
      Font f = FontOf(e);
      const String& s = t->GetText();
      if (f.nowrap) {
        // Text that must not wrap becomes a single piece with each stretch of whitespace reduced
        // to one space, so the line breaker has no place to split it. With earlier pieces in the
        // list, "  a  b " sets the flag on the piece before, yields "a b" and sets its own flag
        // for the trailing space.
        String collapsed;
        bool sp = false;
        for (char c : s) {
          if (IsSpace(c)) sp = true;
          else {
            if (sp && !collapsed.empty()) collapsed += ' ';
            if (sp && collapsed.empty() && !out.empty()) out.back().space_after = true;
            collapsed += c;
            sp = false;
          }
        }
        if (!collapsed.empty()) out.push_back({e, collapsed, sp, false, f, Width(f, collapsed), f.line_height, {}});
        else if (sp && !out.empty()) out.back().space_after = true;
        return;
      }
      size_t i = 0;
      if (i < s.size() && IsSpace(s[i]) && !out.empty()) out.back().space_after = true;
      while (i < s.size()) {
        while (i < s.size() && IsSpace(s[i])) ++i;
        size_t j = i;
        while (j < s.size() && !IsSpace(s[j])) ++j;
        if (j > i) {
          String word = s.substr(i, j - i);
          out.push_back({e, word, j < s.size(), false, f, Width(f, word), f.line_height, {}});
        }
        i = j;
      }
      return;
    }
    if (Display(e) == Style::Display::None) {
      // Hiding clears positions and runs left from a time when the element was displayed.
      Hide(e);
      return;
    }
    if (Display(e) == Style::Display::Inline && !IsReplaced(e)) {
      // An inline element adds no piece of its own. Its box is worked out from its children in
      // BoxInlines, after the lines are placed.
      for (int i = 0; i < e->GetNumChildren(true); ++i) CollectInline(e->GetChild(i), out, cbw, depth + 1);
      return;
    }
    // An atomic inline box: its size now, its place with the line.
    Piece p{e, "", false, true, FontOf(e), 0, 0, {}};
    bool am[4];
    p.box = Edges(e, cbw, am);
    float w = SpecWidth(e, p.box, cbw);
    if (IsAuto(w)) w = FitContent(e, std::max(0.f, cbw - EdgesX(p.box, true)), depth + 1);
    w = ClampW(e, p.box, w, cbw);
    // The containing height is passed as auto, so a percentage height here resolves to auto.
    // SizeElement leaves the box at the origin; LayoutLines moves it once the line's baseline is
    // known.
    float h = SizeElement(e, p.box, w, SpecHeight(e, p.box, kAuto), kAuto, depth + 1);
    p.width = w + EdgesX(p.box, true);
    p.height = h + EdgesY(p.box, true);
    out.push_back(p);
  }

  bool IsReplaced(Element* e) { return e->GetTagName() == "img" || e->GetTagName() == "svg"; }

  // Lays out inline pieces into lines from (x, y) over width; returns the height used.
  float LayoutLines(Element* block, std::vector<Piece>& pieces, float x, float y, float width) {
    // The block's own font sets a least ascent and descent for each line, so a line of small text
    // is still as tall as the block's line-height.
    const Font strut = FontOf(block);
    const int align = CV(block).Keyword(P::TextAlign);
    float cursor_y = y;
    size_t i = 0;
    const bool nowrap = strut.nowrap;
    while (i < pieces.size()) {
      // Fill one line.
      size_t end = i;
      float used = 0;
      while (end < pieces.size()) {
        const Piece& p = pieces[end];
        // A space counts only between two pieces of the same line. The one at a break is not
        // measured, so it can neither push a word down nor shift aligned text.
        const float space = (end > i && pieces[end - 1].space_after) ? SpaceWidth(pieces[end - 1]) : 0;
        // The end > i test puts at least one piece on each line, which keeps the outer loop
        // moving; a word wider than the block overflows instead. The 0.01 of slack stops float
        // rounding from breaking a line that fits exactly.
        if (end > i && !nowrap && !p.font.nowrap && used + space + p.width > width + 0.01f) break;
        used += space + p.width;
        ++end;
      }
      // The line-height left over after ascent and descent is split evenly above and below. Ascent
      // 10, descent 4 and line-height 20 leave 6, so the line reaches 13 above the baseline and 7
      // below it.
      float ascent = strut.ascent + (strut.line_height - strut.ascent - strut.descent) / 2;
      float descent = strut.line_height - ascent;
      for (size_t k = i; k < end; ++k) {
        const Piece& p = pieces[k];
        // An atomic box stands with its bottom margin edge on the baseline, so its full height
        // counts as ascent and it adds nothing below.
        if (p.atomic) ascent = std::max(ascent, p.height);
        else {
          float a = p.font.ascent + (p.font.line_height - p.font.ascent - p.font.descent) / 2;
          ascent = std::max(ascent, a);
          descent = std::max(descent, p.font.line_height - a);
        }
      }
      float offset = 0;
      if (align == int(Style::TextAlign::Right)) offset = width - used;
      else if (align == int(Style::TextAlign::Center)) offset = (width - used) / 2;
      float pen = x + offset;
      const float baseline = cursor_y + ascent;
      for (size_t k = i; k < end; ++k) {
        Piece& p = pieces[k];
        if (k > i && pieces[k - 1].space_after) pen += SpaceWidth(pieces[k - 1]);
        if (p.atomic) {
          // The height is that of the margin box, so the top margin is added to reach the border
          // box, which is what Shift positions.
          const float top = baseline - p.height + p.box.GetEdge(BoxArea::Margin, BoxEdge::Top);
          Vector2f at(pen + p.box.GetEdge(BoxArea::Margin, BoxEdge::Left), top);
          Shift(p.owner, at.x - p.owner->GetAbsoluteLeft(), at.y - p.owner->GetAbsoluteTop(), 0);
        } else {
          auto* t = static_cast<ElementText*>(p.owner);
          auto& lines = t->Lines();
          String shown = Transform(p.font, p.text);
          // Words of one text node on one line join into one run.
          if (!lines.empty() && k > i && pieces[k - 1].owner == p.owner && lines.back().position.y == baseline) {
            // The width is taken from the start of the run to the pen plus this word, so it
            // includes the space just passed. Words of one node are always parted by whitespace,
            // which is why a single space can be inserted without checking.
            lines.back().text += " " + shown;
            lines.back().width = pen + p.width - lines.back().position.x;
          } else {
            lines.push_back({shown, Vector2f(pen, baseline), p.width});
          }
        }
        pen += p.width;
      }
      cursor_y += ascent + descent;
      i = end;
    }
    // Text nodes and inline elements take the box of their runs.
    return cursor_y - y;
  }
  // An atomic box has no text of its own, so the space after it is measured in its parent's font.
  float SpaceWidth(const Piece& p) { return p.atomic ? Width(FontOf(p.owner->GetParentNode()), " ") : Width(p.font, " "); }

  // Derives boxes for text nodes and inline elements from the runs already placed, children first,
  // since an inline element's box is the union of theirs. It has to run after LayoutLines. Atomic
  // boxes are left alone because SizeElement and Shift have already set them.
  void BoxInlines(Element* e, int depth) {
    if (depth > kMaxLayoutDepth) return;
    if (auto* t = dynamic_cast<ElementText*>(e)) {
      if (t->GetLines().empty()) {
        t->SetLayout(Vector2f(), Box());
        return;
      }
      float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
      Font f = FontOf(e);
      for (auto& l : t->GetLines()) {
        // Undoes the line's split of the leading: with ascent 10, descent 4 and line-height 20 the
        // top lies 13 above the baseline.
        const float top = l.position.y - f.ascent - (f.line_height - f.ascent - f.descent) / 2;
        x0 = std::min(x0, l.position.x);
        x1 = std::max(x1, l.position.x + l.width);
        y0 = std::min(y0, top);
        y1 = std::max(y1, top + f.line_height);
      }
      t->SetLayout(Vector2f(x0, y0), Box(Vector2f(x1 - x0, y1 - y0)));
      return;
    }
    if (Display(e) != Style::Display::Inline || IsReplaced(e)) return;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
      Element* c = e->GetChild(i);
      BoxInlines(c, depth + 1);
      Vector2f s = c->GetBox().GetSize(BoxArea::Border);
      if (s.x <= 0 && s.y <= 0) continue;
      x0 = std::min(x0, c->GetAbsoluteLeft());
      y0 = std::min(y0, c->GetAbsoluteTop());
      x1 = std::max(x1, c->GetAbsoluteLeft() + s.x);
      y1 = std::max(y1, c->GetAbsoluteTop() + s.y);
    }
    // The bounds start inverted, so x1 below x0 means that no child had any size; such an element
    // gets an empty box instead of a huge one.
    if (x1 < x0) e->SetLayout(Vector2f(), Box());
    else e->SetLayout(Vector2f(x0, y0), Box(Vector2f(x1 - x0, y1 - y0)));
  }

  // ---- Intrinsic sizes -----------------------------------------------------------------
  // Max-content width of the content box: nothing broken.
  float MaxContent(Element* e, int depth) { return CachedContentWidth(e, depth, false); }
  // Min-content width: broken at every space, wrapping flex lines wrapped item by item.
  float MinContent(Element* e, int depth) { return CachedContentWidth(e, depth, true); }
  float CachedContentWidth(Element* e, int depth, bool min) {
    auto& cache = min ? min_content : max_content;
    if (auto found = cache.find(e); found != cache.end()) return found->second;
    const float w = ContentWidth(e, depth, min);
    cache.emplace(e, w);
    return w;
  }
  // The content height of e sized as SizeElement sizes it, for a measurement only: its subtree
  // is left laid out as it may be, since the caller places it with SizeElement afterwards.
  float MeasureHeight(Element* e, Box& box, float w, float h, float cbh, int depth) {
    const Vector2f content = box.GetPosition(BoxArea::Content);
    const Measured key{e, Bits(w), Bits(h), Bits(cbh), Bits(content.x), Bits(content.y), block_flow_child == e};
    if (auto found = measured_heights.find(key); found != measured_heights.end()) {
      // SizeElement would have consumed this mark. It must be cleared on a cached answer too, or
      // it could outlive the call it was set for.
      block_flow_child = nullptr;
      return found->second;
    }
    const float height = SizeElement(e, box, w, h, cbh, depth);
    measured_heights.emplace(key, height);
    return height;
  }
  // The width a box of auto width takes where `available` is offered (shrink to fit).
  float FitContent(Element* e, float available, int depth) {
    // With max-content 300 and min-content 80, an offer of 200 gives 200, one of 400 gives 300,
    // and one of 50 gives 80, which may overflow the space offered.
    return std::min(MaxContent(e, depth), std::max(MinContent(e, depth), available));
  }

  // Pieces of inline content are gathered until a block child interrupts them, then measured as
  // one line. Blocks and inline lines stack, so the widest counts; items of a flex row stand side
  // by side, so their widths and gaps add up. Hidden and out-of-flow children take no part.
  float ContentWidth(Element* e, int depth, bool min) {
    if (depth > kMaxLayoutDepth) return 0;
    if (IsReplaced(e)) {
      // The minimum and maximum of an image are the same width, so FitContent returns that width
      // whatever space is offered.
      return ReplacedWidth(e, SpecHeight(e, Edges(e, 0, nullptr), kAuto));
    }
    const bool flex = Display(e) == Style::Display::Flex || Display(e) == Style::Display::InlineFlex;
    const auto dir = CV(e).flex_direction();
    const bool row = flex && (dir == Style::FlexDirection::Row || dir == Style::FlexDirection::RowReverse);
    const bool wraps = CV(e).Keyword(P::FlexWrap) != 0;
    float best = 0, line = 0, sum = 0;
    int n = 0;
    std::vector<Piece> pieces;
    auto flush = [&] {
      float w = 0;
      for (size_t k = 0; k < pieces.size(); ++k) {
        w += pieces[k].width;
        const bool space = k + 1 < pieces.size() && pieces[k].space_after;
        // For the minimum each breakable space ends a stretch and the longest stretch counts.
        // Words of 40 and 60 with a space of 5 give 60 as minimum and 105 as maximum. Text that
        // must not wrap keeps its space in both cases.
        if (space && min && !pieces[k].font.nowrap) {
          line = std::max(line, w);
          w = 0;
        } else if (space) {
          w += SpaceWidth(pieces[k]);
        }
      }
      line = std::max(line, w);
      pieces.clear();
    };
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
      Element* c = e->GetChild(i);
      if (c->IsScrollbar()) continue;
      if (!IsText(c) && (Display(c) == Style::Display::None || OutOfFlow(c))) continue;
      if (!flex && IsInlineLevel(c)) {
        CollectInline(c, pieces, 1e9f, depth + 1);
        continue;
      }
      flush();
      // The containing width is what is being computed, so percentages cannot be resolved yet:
      // those of margins and padding count as 0 here, and a percentage width falls back to the
      // child's content.
      Box b = Edges(c, 0, nullptr);
      float w = SpecWidth(c, b, kAuto);
      if (IsAuto(w)) w = CachedContentWidth(c, depth + 1, min);
      w = ClampW(c, b, w, kAuto) + EdgesX(b, true);
      best = std::max(best, w);
      sum += w;
      ++n;
    }
    flush();
    // A wrapping row can put each item on its own line, so its minimum is the widest item and not
    // the sum.
    if (row && !(min && wraps)) {
      float gap = Len0(CV(e).Get(P::ColumnGap), kAuto);
      return sum + gap * std::max(0, n - 1);
    }
    return std::max(best, line);
  }

  Vector2f Intrinsic(Element* e) {
    Vector2i d;
    if (e->GetTagName() == "img") {
      GetTexture(e->GetAttribute<String>("src", ""), &d);
    } else if (e->GetTagName() == "svg") {
      return SvgIntrinsicSize(e);
    }
    return Vector2f(static_cast<float>(d.x), static_cast<float>(d.y));
  }

  // An image's auto width: from a set height by the file's ratio, else the file's own.
  float ReplacedWidth(Element* e, float h) {
    const Vector2f s = Intrinsic(e);
    // A file of 200 by 100 with a height of 50 gets a width of 100. With an auto height, or a file
    // without a height, the file's own width is used.
    return !IsAuto(h) && s.y > 0 ? h * s.x / s.y : s.x;
  }

  // ---- Boxes ---------------------------------------------------------------------------
  void Hide(Element* e) {
    e->SetLayout(Vector2f(), Box());
    if (auto* t = dynamic_cast<ElementText*>(e)) t->Lines().clear();
    for (int i = 0; i < e->GetNumChildren(true); ++i) Hide(e->GetChild(i));
  }

  void SettleScroll(Element* e, bool resized, int depth) {
    if (depth > kMaxLayoutDepth) return;
    e->SettleScroll(resized);
    for (int i = 0; i < e->GetNumChildren(true); ++i) SettleScroll(e->GetChild(i), resized, depth + 1);
  }

  // Positions are absolute, so moving an element means moving its whole subtree and the text runs
  // in it. This is how boxes laid out at the origin reach their place: SizeElement first, Shift
  // after.
  void Shift(Element* e, float dx, float dy, int depth) {
    if (depth > kMaxLayoutDepth || (dx == 0 && dy == 0)) return;
    e->SetLayout(Vector2f(e->GetAbsoluteLeft() + dx, e->GetAbsoluteTop() + dy), e->GetBox());
    if (auto* t = dynamic_cast<ElementText*>(e))
      for (auto& l : t->Lines()) l.position = Vector2f(l.position.x + dx, l.position.y + dy);
    for (int i = 0; i < e->GetNumChildren(true); ++i) Shift(e->GetChild(i), dx, dy, depth + 1);
  }

  // Lays out the content of e for a content width (and height, NaN for auto); places e's border
  // box at the origin and returns the content height. The caller moves the subtree.
  float SizeElement(Element* e, Box& box, float w, float h, float cbh, int depth) {
    if (depth > kMaxLayoutDepth) return 0;
    const float content_x = box.GetPosition(BoxArea::Content).x, content_y = box.GetPosition(BoxArea::Content).y;
    const bool flex = Display(e) == Style::Display::Flex || Display(e) == Style::Display::InlineFlex;
    const float spec_h = h;
    const bool replaced = IsReplaced(e);
    // A block in block flow that starts no formatting context of its own shares its top margin
    // with its first child's where no border or padding lies between, and its bottom margin with
    // its last child's when its height is auto.
    const bool joins = block_flow_child == e && !flex && !replaced && Display(e) == Style::Display::Block &&
                       CV(e).Keyword(P::OverflowX) == int(Style::Overflow::Visible) &&
                       CV(e).Keyword(P::OverflowY) == int(Style::Overflow::Visible);
    // The mark holds for this element alone and is cleared before the children are laid out, so
    // that flex items, inline boxes and absolutely positioned boxes below do not join margins by
    // mistake.
    block_flow_child = nullptr;
    const bool join_top = joins && box.GetEdge(BoxArea::Border, BoxEdge::Top) == 0 &&
                          box.GetEdge(BoxArea::Padding, BoxEdge::Top) == 0;
    const bool join_bottom = joins && IsAuto(spec_h) && box.GetEdge(BoxArea::Border, BoxEdge::Bottom) == 0 &&
                             box.GetEdge(BoxArea::Padding, BoxEdge::Bottom) == 0;
    // Kept as a function because a vertical scroll bar makes a second run at a smaller width
    // necessary.
    auto content = [&](float cw) {
      return flex ? LayoutFlex(e, content_x, content_y, cw, spec_h, depth)
                  : LayoutBlockChildren(e, content_x, content_y, cw, spec_h, depth, join_top, join_bottom);
    };
    float used = 0;
    if (replaced) {
      Vector2f s = Intrinsic(e);
      // The height follows the width by the file's ratio: a file of 200 by 100 shown 50 wide
      // becomes 25 high. At its own width, or when the file has no width, the file's height is
      // used directly.
      if (IsAuto(h)) h = (s.x > 0 && w != s.x) ? s.y * w / s.x : s.y;
      for (int i = 0; i < e->GetNumChildren(true); ++i) Hide(e->GetChild(i));
    } else {
      used = content(w);
    }
    auto finish = [&](float content_h) {
      // A set height, or the height just found for an image, wins over the content's. The limits
      // apply in either case, so the result can differ from both.
      float fh = IsAuto(spec_h) && !replaced ? content_h : h;
      fh = ClampH(e, box, fh, cbh);
      box = WithContent(box, Vector2f(w, fh));
      e->SetLayout(Vector2f(), box);
      return fh;
    };
    h = finish(used);
    // Only a box without height, border and padding lets its top and bottom margins meet;
    // LayoutBlockChildren then gives it no room of its own.
    if (joins) escaped[e].through = h == 0 && box.GetSize(BoxArea::Border).y == 0;
    Vector2f extent = Extent(e, box);
    // Scroll bars: a vertical one takes its width from the content when it is needed.
    const int ox = CV(e).Keyword(P::OverflowX), oy = CV(e).Keyword(P::OverflowY);
    const Vector2f pad = box.GetSize(BoxArea::Padding);
    // The half pixel of slack keeps rounding in the children's positions from bringing up a bar
    // for content that fits.
    const bool need_v = !replaced && (oy == int(Style::Overflow::Scroll) ||
                                      (oy == int(Style::Overflow::Auto) && extent.y > pad.y + 0.5f));
    Element* vbar = ScrollbarOf(e, true, need_v);
    const float thick_v = vbar && need_v ? std::max(0.f, Len0(CV(vbar).Get(P::Width), pad.x)) : 0;
    if (thick_v > 0) {
      // The content is laid out again in the width the bar leaves, while the box keeps its full
      // width. Whether the bar is needed is not asked a second time, so the layout cannot swing
      // between having it and not having it.
      used = content(std::max(0.f, w - thick_v));
      h = finish(used);
      extent = Extent(e, box);
    }
    const bool need_h = !replaced && (ox == int(Style::Overflow::Scroll) ||
                                      (ox == int(Style::Overflow::Auto) && extent.x > pad.x - thick_v + 0.5f));
    Element* hbar = ScrollbarOf(e, false, need_h);
    // The offsets are kept as they are here: a measuring pass (an auto height) would clamp them
    // to nothing; the document's pass clamps them once every box has its final size.
    e->SetScrollSize(extent);
    if (vbar) PlaceScrollbar(e, vbar, true, need_v, need_h && hbar ? Len0(CV(hbar).Get(P::Height), pad.y) : 0);
    if (hbar) PlaceScrollbar(e, hbar, false, need_h, thick_v);
    if (CV(e).position() != Style::Position::Static) LayoutAbsolutes(e, e, depth);
    return h;
  }

  // Scroll extent: the children's border boxes (with their far margins) from the padding box.
  Vector2f Extent(Element* e, const Box& box) {
    Vector2f pad = box.GetSize(BoxArea::Padding);
    Vector2f extent = pad;
    // This offset is relative to the border box, while the children's positions are absolute. The
    // two can be compared only because the element still stands at the origin, so the extent has
    // to be taken before the caller shifts it.
    const Vector2f origin = box.GetPosition(BoxArea::Padding);
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
      Element* c = e->GetChild(i);
      if (c->IsScrollbar()) continue;
      Vector2f s = c->GetBox().GetSize(BoxArea::Border);
      // Hidden and empty children have boxes without size and must not stretch the extent.
      if (s.x <= 0 && s.y <= 0) continue;
      // The far padding and the child's far margin are both added, so they stay visible at the end
      // of the scroll. The extent starts from the padding box and never gets smaller than it.
      extent.x = std::max(extent.x, c->GetAbsoluteLeft() - origin.x + s.x + box.GetEdge(BoxArea::Padding, BoxEdge::Right) +
                                        c->GetBox().GetEdge(BoxArea::Margin, BoxEdge::Right));
      extent.y = std::max(extent.y, c->GetAbsoluteTop() - origin.y + s.y + box.GetEdge(BoxArea::Padding, BoxEdge::Bottom) +
                                        c->GetBox().GetEdge(BoxArea::Margin, BoxEdge::Bottom));
    }
    return extent;
  }

  // The scroll bar of a box with its track, bar and arrows, made the first time it is needed.
  Element* ScrollbarOf(Element* e, bool vertical, bool make) {
    const char* tag = vertical ? "scrollbarvertical" : "scrollbarhorizontal";
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
      Element* c = e->GetChild(i);
      if (c->IsScrollbar() && c->GetTagName() == tag) return c;
    }
    if (!make) return nullptr;
    auto bar = std::make_unique<Element>(tag);
    bar->SetScrollbar(true);
    // PlaceScrollbar finds the parts by index, so this order must stay as it is: arrow, track,
    // bar, arrow.
    for (const char* part : {"sliderarrowdec", "slidertrack", "sliderbar", "sliderarrowinc"})
      bar->AppendChild(std::make_unique<Element>(part), false);
    return e->AppendChild(std::move(bar), false);
  }

  // Places the bar along the padding box's far edge (less the other bar's thickness).
  void PlaceScrollbar(Element* e, Element* bar, bool vertical, bool shown, float other) {
    if (!shown) {
      Hide(bar);
      return;
    }
    const Box& box = e->GetBox();
    // These positions are relative to an element still at the origin; the bar is its child and
    // moves along with the later Shift.
    const Vector2f pad = box.GetSize(BoxArea::Padding), at = box.GetPosition(BoxArea::Padding);
    const Vector2f extent = e->GetScrollSize();
    const float thick = std::max(0.f, Len0(CV(bar).Get(vertical ? P::Width : P::Height), vertical ? pad.x : pad.y));
    // Taking off the other bar's thickness keeps the two bars from overlapping in the corner.
    const float length = std::max(0.f, (vertical ? pad.y : pad.x) - other);
    const float view = vertical ? pad.y : pad.x, full = vertical ? extent.y : extent.x;
    // Limited for the drawing only; the element's stored offset is not touched here.
    const float scroll = std::min(vertical ? e->GetScrollTop() : e->GetScrollLeft(), std::max(0.f, full - view));
    auto place = [&](Element* part, float along, float len) {
      Vector2f pos = vertical ? Vector2f(at.x + pad.x - thick, at.y + along) : Vector2f(at.x + along, at.y + pad.y - thick);
      part->SetLayout(pos, Box(vertical ? Vector2f(thick, len) : Vector2f(len, thick)));
    };
    place(bar, 0, length);
    Element* parts[4] = {bar->GetChild(0), bar->GetChild(1), bar->GetChild(2), bar->GetChild(3)};
    for (Element* p : parts)
      if (!p) return;
    const float dec = std::max(0.f, Len0(CV(parts[0]).Get(vertical ? P::Height : P::Width), length));
    const float inc = std::max(0.f, Len0(CV(parts[3]).Get(vertical ? P::Height : P::Width), length));
    const float track = std::max(0.f, length - dec - inc);
    // The bar's share of the track equals the visible share of the content, but is never shorter
    // than it is thick nor longer than the track. With a track of 200, a view of 100, content of
    // 400 and a thickness of 10 it is 50 long. The range is then 300, so a scroll of 150 puts it
    // 75 along the 150 that remain.
    const float bar_len = std::min(track, std::max(thick, full > 0 ? track * view / full : track));
    const float range = std::max(0.f, full - view);
    const float offset = range > 0 ? (track - bar_len) * scroll / range : 0;
    place(parts[0], 0, dec);
    place(parts[1], dec, track);
    place(parts[2], dec + offset, bar_len);
    place(parts[3], length - inc, inc);
  }

  static Box WithContent(const Box& b, Vector2f content) {
    // A new box starts with the content size alone, so the edges of margin, border and padding
    // have to be carried over. The loop relies on those three being the first BoxArea values.
    Box n(content);
    for (int a = 0; a < 3; ++a)
      for (int s = 0; s < 4; ++s) n.SetEdge(BoxArea(a), BoxEdge(s), b.GetEdge(BoxArea(a), BoxEdge(s)));
    return n;
  }

  void RelativeOffset(Element* e, float cbw, float cbh, int depth) {
    if (IsText(e) || CV(e).position() != Style::Position::Relative) return;
    float l = Get(e, P::Left, cbw), r = Get(e, P::Right, cbw), t = Get(e, P::Top, cbh), b = Get(e, P::Bottom, cbh);
    // Left wins over right and top over bottom when both are set. A percentage of an auto height
    // resolves to auto and moves nothing.
    float dx = !IsAuto(l) ? l : !IsAuto(r) ? -r : 0;
    float dy = !IsAuto(t) ? t : !IsAuto(b) ? -b : 0;
    Shift(e, dx, dy, depth);
  }

  // Block flow of e's children in the content box at (x, y); returns the content height. With
  // join_top / join_bottom the first / last child's margins are left to e's (see SizeElement).
  float LayoutBlockChildren(Element* e, float x, float y, float w, float h, int depth, bool join_top = false,
                            bool join_bottom = false) {
    float cursor = y;
    Margins pending;      // margins after the last block, not yet placed
    bool at_top = true;   // nothing in flow placed yet
    Margins top_escape;   // margins that join e's top margin
    std::vector<Piece> pieces;
    auto flush = [&] {
      if (pieces.empty()) return;
      // A line is content too: it ends the margins above it and nothing after it can join the
      // parent's top margin. Margins met before it go to the parent if they may join there,
      // otherwise they become a distance here.
      if (at_top && join_top) top_escape.Add(pending);
      else cursor += pending.Value();
      pending = {};
      at_top = false;
      cursor += LayoutLines(e, pieces, x, cursor, w);
      pieces.clear();
    };
    std::vector<Element*> inline_roots;
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
      Element* c = e->GetChild(i);
      if (c->IsScrollbar()) continue;
      if (!IsText(c) && Display(c) == Style::Display::None) {
        Hide(c);
        continue;
      }
      if (OutOfFlow(c)) {
        // Only the place the flow would have given the box is recorded. PlaceAbsolute falls back
        // on it on an axis where neither offset is set.
        c->SetLayout(Vector2f(x, cursor + pending.Value()), c->GetBox());
        continue;
      }
      if (IsInlineLevel(c)) {
        CollectInline(c, pieces, w, depth + 1);
        inline_roots.push_back(c);
        continue;
      }
      flush();
      bool am[4];
      Box b = Edges(c, w, am);
      float cw = SpecWidth(c, b, w);
      // An auto width fills the containing block, except for an image, which takes its own width
      // or the one its set height implies.
      if (IsAuto(cw)) cw = IsReplaced(c) ? ReplacedWidth(c, SpecHeight(c, b, h)) : w - EdgesX(b, true);
      cw = ClampW(c, b, cw, w);
      // Auto horizontal margins share what is left.
      const float left_over = w - cw - EdgesX(b, true);
      if (am[1] && am[3]) {
        b.SetEdge(BoxArea::Margin, BoxEdge::Left, std::max(0.f, left_over / 2));
        b.SetEdge(BoxArea::Margin, BoxEdge::Right, std::max(0.f, left_over / 2));
      } else if (am[3]) {
        b.SetEdge(BoxArea::Margin, BoxEdge::Left, std::max(0.f, left_over));
      } else if (am[1]) {
        b.SetEdge(BoxArea::Margin, BoxEdge::Right, std::max(0.f, left_over));
      }
      // Only this call path marks a child, which is what lets SizeElement join its margins with
      // those of its own children.
      block_flow_child = c;
      SizeElement(c, b, cw, SpecHeight(c, b, h), h, depth + 1);
      // Past the depth limit SizeElement returns before it clears the mark, so it is cleared here
      // as well.
      block_flow_child = nullptr;
      b = c->GetBox();
      Margins top_m, bottom_m;
      top_m.Add(b.GetEdge(BoxArea::Margin, BoxEdge::Top));
      bottom_m.Add(b.GetEdge(BoxArea::Margin, BoxEdge::Bottom));
      bool through = false;
      if (auto it = escaped.find(c); it != escaped.end()) {
        // Margins that came out of the child's first and last children count as its own. A child
        // with a top margin of 10 whose first child has 25 is placed 25 down.
        top_m.Add(it->second.top);
        bottom_m.Add(it->second.bottom);
        through = it->second.through;
      }
      float top;
      if (through) {
        // An empty block: its margins join those around it and it takes no room.
        top_m.Add(bottom_m);
        if (at_top && join_top) {
          top_escape.Add(top_m);
          top = cursor;
        } else {
          // Top and bottom margins go into the same pending set and the cursor stays where it is,
          // so an empty block between two others leaves a single joined distance.
          pending.Add(top_m);
          top = cursor + pending.Value();
        }
        Shift(c, x + b.GetEdge(BoxArea::Margin, BoxEdge::Left), top, depth + 1);
        RelativeOffset(c, w, h, depth + 1);
        continue;
      }
      if (at_top && join_top) {
        top_escape.Add(pending);
        top_escape.Add(top_m);
        top = cursor;
      } else {
        // A bottom margin of 20 above and a top margin of 30 here join to 30, not 50.
        pending.Add(top_m);
        top = cursor + pending.Value();
      }
      Shift(c, x + b.GetEdge(BoxArea::Margin, BoxEdge::Left), top, depth + 1);
      RelativeOffset(c, w, h, depth + 1);
      // Computed from the position before the relative offset, so a relatively positioned block
      // moves without pulling the following ones along.
      cursor = top + b.GetSize(BoxArea::Border).y;
      // The earlier margins are used up by the placement above, so this replaces them and does not
      // add to them.
      pending = bottom_m;
      at_top = false;
    }
    flush();
    for (Element* r : inline_roots) {
      BoxInlines(r, depth + 1);
      // Has to follow BoxInlines, which sets positions from the runs and would overwrite the
      // offset.
      RelativeOffset(r, w, h, depth + 1);
    }
    if (join_top) escaped[e].top = top_escape;
    if (join_bottom) {
      // The last margin is handed to the parent and left out of the height. If the last child ends
      // at 100 with a margin of 16, the height is 100 and the 16 appear below this box; without
      // joining the height would be 116.
      escaped[e].bottom = pending;
      return std::max(0.f, cursor - y);
    }
    return std::max(0.f, cursor + pending.Value() - y);
  }

  // ---- Flex ----------------------------------------------------------------------------
  struct Item {
    Element* e;
    Box box;
    bool am[4];
    float base = 0, target = 0, min = 0, max = 1e30f;  // main content sizes
    float cross = 0;                                   // cross content size
    float grow = 0, shrink = 1;
    bool frozen = false;
  };

  // Works in stages: collect the items with their base sizes, break them into lines, resolve the
  // main sizes of each line, measure the cross sizes, then size each item for good and place it.
  // Main is the width for rows and the height for columns. With no items there are no lines and
  // the result is 0.
  float LayoutFlex(Element* e, float x, float y, float w, float h, int depth) {
    const auto& cv = CV(e);
    const auto dir = cv.flex_direction();
    const bool row = dir == Style::FlexDirection::Row || dir == Style::FlexDirection::RowReverse;
    const bool reverse = dir == Style::FlexDirection::RowReverse || dir == Style::FlexDirection::ColumnReverse;
    const bool wrap = cv.Keyword(P::FlexWrap) != 0;
    const float main_size = row ? w : h;  // may be NaN for columns
    const float cross_size = row ? h : w;
    const float main_gap = Len0(cv.Get(row ? P::ColumnGap : P::RowGap), main_size);
    const float cross_gap = Len0(cv.Get(row ? P::RowGap : P::ColumnGap), cross_size);
    const int justify = cv.Keyword(P::JustifyContent);
    const int align_items = cv.Keyword(P::AlignItems);

    std::vector<Item> items;
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
      Element* c = e->GetChild(i);
      if (c->IsScrollbar()) continue;
      if (IsText(c)) {
        // Loose text in a flex container is laid out as an anonymous line; not used by menus.
        static_cast<ElementText*>(c)->Lines().clear();
        c->SetLayout(Vector2f(), Box());
        continue;
      }
      if (Display(c) == Style::Display::None) {
        Hide(c);
        continue;
      }
      if (OutOfFlow(c)) {
        c->SetLayout(Vector2f(x, y), c->GetBox());
        continue;
      }
      Item it{c, {}, {}, 0, 0, 0, 1e30f, 0, 0, 1, false};
      it.box = Edges(c, w, it.am);
      const auto& ccv = CV(c);
      it.grow = std::max(0.f, ccv.Get(P::FlexGrow).Get<float>());
      it.shrink = std::max(0.f, ccv.Get(P::FlexShrink).Get<float>());
      const float edges_main = row ? EdgesX(it.box, false) : EdgesY(it.box, false);
      // The base size comes from the flex basis, else from the set width or height, else from the
      // content. A column item's content height depends on its width, so that is settled first and
      // the height measured with it.
      float basis = Len(ccv.Get(P::FlexBasis), main_size);
      if (!IsAuto(basis) && BorderBox(c)) basis = std::max(0.f, basis - edges_main);
      if (IsAuto(basis)) basis = row ? SpecWidth(c, it.box, w) : SpecHeight(c, it.box, h);
      if (IsAuto(basis)) {
        if (row) basis = MaxContent(c, depth + 1);
        else {
          float cw = SpecWidth(c, it.box, w);
          if (IsAuto(cw)) cw = IsAuto(w) ? MaxContent(c, depth + 1) : w - EdgesX(it.box, true);
          Box tmp = it.box;
          basis = MeasureHeight(c, tmp, ClampW(c, it.box, cw, w), kAuto, h, depth + 1);
        }
      }
      const float mn = Get(c, row ? P::MinWidth : P::MinHeight, main_size);
      const float mx = Get(c, row ? P::MaxWidth : P::MaxHeight, main_size);
      const float adj = BorderBox(c) ? edges_main : 0;
      it.min = IsAuto(mn) ? 0 : std::max(0.f, mn - adj);
      it.max = IsAuto(mx) ? 1e30f : std::max(0.f, mx - adj);
      it.base = basis;
      // Used to break the lines, and kept as the final size where the main size is auto and
      // nothing is stretched or shrunk.
      it.target = std::clamp(basis, it.min, it.max);
      items.push_back(it);
    }

    auto outer_main = [&](const Item& it, float size) {
      return size + (row ? EdgesX(it.box, true) : EdgesY(it.box, true));
    };
    // Lines.
    std::vector<std::pair<size_t, size_t>> lines;
    {
      size_t start = 0;
      float used = 0;
      for (size_t i = 0; i < items.size(); ++i) {
        const float add = outer_main(items[i], items[i].target) + (i > start ? main_gap : 0);
        // A line keeps at least one item, even one too large for it. A column of auto height has
        // no limit to break at and stays a single line.
        if (wrap && i > start && !IsAuto(main_size) && used + add > main_size + 0.01f) {
          lines.push_back({start, i});
          start = i;
          used = outer_main(items[i], items[i].target);
        } else {
          used += add;
        }
      }
      if (start < items.size()) lines.push_back({start, items.size()});
    }

    float main_extent = 0;
    std::vector<float> line_cross;
    for (auto [a, b] : lines) {
      // Resolve flexible lengths (frozen on violation, repeated).
      const float avail = main_size;
      if (!IsAuto(avail)) {
        for (size_t i = a; i < b; ++i) items[i].frozen = false;
        // Items that hit a limit are fixed there and the rest share the space anew. Take 300 for
        // two items of base 100 and grow 1, the first limited to 120: both aim for 150, the first
        // is fixed at 120, and the next round gives the second 100 + 80 = 180. A round without
        // violations ends the loop.
        for (int round = 0; round < 8; ++round) {
          // A line is never empty, so the unsigned b - a - 1 cannot go below zero.
          float used = main_gap * float(b - a - 1);
          float grow_sum = 0, shrink_sum = 0;
          for (size_t i = a; i < b; ++i) {
            Item& it = items[i];
            used += outer_main(it, it.frozen ? it.target : it.base);
            if (!it.frozen) {
              grow_sum += it.grow;
              shrink_sum += it.shrink * it.base;
            }
          }
          const float free = avail - used;
          bool violated = false;
          for (size_t i = a; i < b; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            float t = it.base;
            if (free > 0 && grow_sum > 0) t = it.base + free * it.grow / std::max(grow_sum, 1.f) * (grow_sum < 1 ? 1 : 1);
            // Grow factors that add up to less than 1 hand out only that part of the space: a
            // single item with 0.5 takes 50 of 100 free pixels and leaves the rest empty.
            if (free > 0 && grow_sum > 0 && grow_sum < 1) t = it.base + free * it.grow;
            if (free > 0 && grow_sum >= 1) t = it.base + free * it.grow / grow_sum;
            // Shrinking is weighted by base size. Items of 300 and 100 in a space of 300 with
            // equal factors lose 75 and 25, ending at 225 and 75.
            if (free < 0 && shrink_sum > 0) t = it.base + free * it.shrink * it.base / shrink_sum;
            const float c = std::clamp(t, it.min, it.max);
            if (c != t) {
              it.target = c;
              it.frozen = true;
              violated = true;
            } else {
              it.target = t;
            }
          }
          if (!violated) break;
        }
      }
      // Cross sizes from the content at the resolved main size.
      float lc = 0;
      for (size_t i = a; i < b; ++i) {
        Item& it = items[i];
        float cross_spec = row ? SpecHeight(it.e, it.box, h) : SpecWidth(it.e, it.box, w);
        float c;
        if (row) {
          Box tmp = it.box;
          c = IsAuto(cross_spec) ? MeasureHeight(it.e, tmp, it.target, kAuto, h, depth + 1) : cross_spec;
        } else {
          c = IsAuto(cross_spec) ? (IsAuto(w) ? MaxContent(it.e, depth + 1) : FitContent(it.e, w - EdgesX(it.box, true), depth + 1))
                                 : cross_spec;
        }
        it.cross = c;
        lc = std::max(lc, c + (row ? EdgesY(it.box, true) : EdgesX(it.box, true)));
      }
      // A single line fills a container of known cross size, which is what stretched and centred
      // items align to. Lines of a wrapping container keep the size of their largest item.
      if (!wrap && !IsAuto(cross_size)) lc = cross_size;
      line_cross.push_back(lc);
    }

    // Place lines.
    float cross_cursor = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
      auto [a, b] = lines[li];
      const float lc = line_cross[li];
      float used = main_gap * float(b - a - 1);
      int auto_margins = 0;
      for (size_t i = a; i < b; ++i) {
        used += outer_main(items[i], items[i].target);
        auto_margins += row ? (items[i].am[3] + items[i].am[1]) : (items[i].am[0] + items[i].am[2]);
      }
      const float avail = IsAuto(main_size) ? used : main_size;
      float free = avail - used;
      float start = 0, between = main_gap;
      const size_t n = b - a;
      // Auto margins take the free space before the justification sees it; setting free to 0 then
      // leaves nothing to distribute. The new margins are stored in the item's box, so the pen
      // advances over them below.
      if (auto_margins > 0 && free > 0) {
        const float each = free / float(auto_margins);
        for (size_t i = a; i < b; ++i) {
          Item& it = items[i];
          if (row) {
            if (it.am[3]) it.box.SetEdge(BoxArea::Margin, BoxEdge::Left, each);
            if (it.am[1]) it.box.SetEdge(BoxArea::Margin, BoxEdge::Right, each);
          } else {
            if (it.am[0]) it.box.SetEdge(BoxArea::Margin, BoxEdge::Top, each);
            if (it.am[2]) it.box.SetEdge(BoxArea::Margin, BoxEdge::Bottom, each);
          }
        }
        free = 0;
      }
      // The free space is negative when the items overflow. Centring then lets them stick out
      // evenly at both ends, and the spreading modes add no gaps.
      switch (justify) {
        case 1: start = free; break;                        // flex-end
        case 2: start = free / 2; break;                     // center
        case 3: if (n > 1 && free > 0) between += free / float(n - 1); break;  // space-between
        // Half a share lies at each end: 60 free pixels for 3 items start at 10 and add 20 between
        // them.
        case 4: if (free > 0) { start = free / float(n) / 2; between += free / float(n); } else start = free / 2; break;
        // The shares at the ends equal those between the items: 60 free pixels for 3 items give 15
        // at each of the 4 places.
        case 5: if (free > 0) { start = free / float(n + 1); between += free / float(n + 1); } else start = free / 2; break;
        default: break;
      }
      float pen = start;
      for (size_t k = 0; k < n; ++k) {
        Item& it = items[a + k];
        const auto& ccv = CV(it.e);
        int align = ccv.Keyword(P::AlignSelf);
        // Value 0 defers to the container. The other values lie one above the container's
        // numbering, hence the subtraction.
        align = align == 0 ? align_items : align - 1;  // 0 start, 1 end, 2 center, 3 baseline, 4 stretch
        const float cross_edges = row ? EdgesY(it.box, true) : EdgesX(it.box, true);
        float cross_spec = row ? SpecHeight(it.e, it.box, h) : SpecWidth(it.e, it.box, w);
        const bool cross_auto_margin = row ? (it.am[0] || it.am[2]) : (it.am[1] || it.am[3]);
        float cross = it.cross;
        // An item stretches only if its cross size is auto and no auto margin claims the space.
        // The minimum and maximum are applied afterwards, so a stretched item may still end up
        // smaller than its line.
        if (align == 4 && IsAuto(cross_spec) && !cross_auto_margin) cross = std::max(0.f, lc - cross_edges);
        cross = row ? ClampH(it.e, it.box, cross, h) : ClampW(it.e, it.box, cross, w);
        float cross_off = 0;
        const float cross_free = lc - cross - cross_edges;
        if (cross_auto_margin) {
          const bool a0 = row ? it.am[0] : it.am[3], a1 = row ? it.am[2] : it.am[1];
          cross_off = (a0 && a1) ? cross_free / 2 : a0 ? cross_free : 0;
        } else if (align == 1) {
          cross_off = cross_free;
        } else if (align == 2) {
          cross_off = cross_free / 2;
        }
        const float cw = row ? it.target : cross, ch = row ? cross : it.target;
        Box b2 = it.box;
        SizeElement(it.e, b2, cw, ch, h, depth + 1);
        b2 = it.e->GetBox();
        float mx, my;
        if (row) {
          // Reversing mirrors the position and leaves the order of the items alone: in a row of
          // 300 the first item, 100 wide with its margins, lands at 200.
          mx = reverse ? (IsAuto(main_size) ? used : main_size) - pen - outer_main(it, it.target) : pen;
          my = cross_cursor + cross_off;
        } else {
          my = reverse ? (IsAuto(main_size) ? used : main_size) - pen - outer_main(it, it.target) : pen;
          mx = cross_cursor + cross_off;
        }
        Shift(it.e, x + mx + b2.GetEdge(BoxArea::Margin, BoxEdge::Left), y + my + b2.GetEdge(BoxArea::Margin, BoxEdge::Top),
              depth + 1);
        RelativeOffset(it.e, w, h, depth + 1);
        pen += outer_main(it, it.target) + between;
      }
      main_extent = std::max(main_extent, used);
      cross_cursor += lc + (li + 1 < lines.size() ? cross_gap : 0);
    }
    // This is the content height in both cases: the stacked lines of a row, or the longest line of
    // a column.
    return row ? cross_cursor : main_extent;
  }

  // ---- Absolute positioning --------------------------------------------------------------
  // Lays out the absolutely positioned descendants whose containing block is cb (the nearest
  // positioned ancestor), from the static positions the flow gave them.
  void LayoutAbsolutes(Element* cb, Element* e, int depth) {
    if (depth > kMaxLayoutDepth) return;
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
      Element* c = e->GetChild(i);
      if (IsText(c) || c->IsScrollbar() || Display(c) == Style::Display::None) continue;
      // Fixed elements take the same way as absolute ones. A relatively positioned element is not
      // entered, because SizeElement has already placed the boxes it contains; only static
      // elements are searched further.
      if (OutOfFlow(c)) PlaceAbsolute(cb, c, depth + 1);
      else if (CV(c).position() == Style::Position::Static) LayoutAbsolutes(cb, c, depth + 1);
    }
  }

  void PlaceAbsolute(Element* cb, Element* c, int depth) {
    const Box& cbb = cb->GetBox();
    const Vector2f pad = cbb.GetSize(BoxArea::Padding);
    const Vector2f origin(cb->GetAbsoluteLeft() + cbb.GetEdge(BoxArea::Border, BoxEdge::Left),
                          cb->GetAbsoluteTop() + cbb.GetEdge(BoxArea::Border, BoxEdge::Top));
    // Read before SizeElement, which resets the element to the origin and would lose the position
    // the flow recorded.
    const Vector2f static_pos(c->GetAbsoluteLeft(), c->GetAbsoluteTop());
    bool am[4];
    Box b = Edges(c, pad.x, am);
    const float l = Get(c, P::Left, pad.x), r = Get(c, P::Right, pad.x);
    const float t = Get(c, P::Top, pad.y), bo = Get(c, P::Bottom, pad.y);
    float w = SpecWidth(c, b, pad.x);
    if (IsAuto(w)) {
      // With both offsets set the box fills what lies between them: 400 wide with left 20 and
      // right 30 gives 350, less its edges. A negative result is raised to 0 by ClampW. Otherwise
      // the box shrinks to its content within the space the offsets leave.
      if (!IsAuto(l) && !IsAuto(r)) w = pad.x - l - r - EdgesX(b, true);
      else w = FitContent(c, std::max(0.f, pad.x - EdgesX(b, true) - (IsAuto(l) ? 0 : l) - (IsAuto(r) ? 0 : r)), depth + 1);
    }
    w = ClampW(c, b, w, pad.x);
    float h = SpecHeight(c, b, pad.y);
    if (IsAuto(h) && !IsAuto(t) && !IsAuto(bo)) h = pad.y - t - bo - EdgesY(b, true);
    h = SizeElement(c, b, w, h, pad.y, depth + 1);
    b = c->GetBox();
    const Vector2f outer(b.GetSize(BoxArea::Border).x + EdgesX(b, true) - EdgesX(b, false),
                         b.GetSize(BoxArea::Border).y + EdgesY(b, true) - EdgesY(b, false));
    // Left wins when both offsets are set. With only right set, the margin box is placed against
    // the far side of the padding box, which needs the final size and so comes after SizeElement.
    float x = !IsAuto(l) ? origin.x + l : !IsAuto(r) ? origin.x + pad.x - r - outer.x : static_pos.x;
    float y = !IsAuto(t) ? origin.y + t : !IsAuto(bo) ? origin.y + pad.y - bo - outer.y : static_pos.y;
    Shift(c, x + b.GetEdge(BoxArea::Margin, BoxEdge::Left), y + b.GetEdge(BoxArea::Margin, BoxEdge::Top), depth + 1);
  }
};

}  // namespace

void LayoutDocument(ElementDocument* document, Vector2i viewport, float dp_ratio, bool resized) {
  // A new Layouter for each pass: its caches and joined margins are keyed by element address and
  // hold only as long as tree and styles stay unchanged.
  Layouter l;
  l.dp = dp_ratio;
  l.viewport = Vector2f(static_cast<float>(viewport.x), static_cast<float>(viewport.y));
  if (l.Display(document) == Style::Display::None) {
    l.Hide(document);
    return;
  }
  bool am[4];
  Box b = l.Edges(document, l.viewport.x, am);
  float w = l.SpecWidth(document, b, l.viewport.x);
  if (IsAuto(w)) w = l.viewport.x - Layouter::EdgesX(b, true);
  w = l.ClampW(document, b, w, l.viewport.x);
  float h = l.SpecHeight(document, b, l.viewport.y);
  // An auto height fills the viewport here instead of following the content, so percentage heights
  // of the children have a base to resolve against.
  if (IsAuto(h)) h = l.viewport.y - Layouter::EdgesY(b, true);
  l.SizeElement(document, b, w, h, l.viewport.y, 0);
  l.Shift(document, b.GetEdge(BoxArea::Margin, BoxEdge::Left), b.GetEdge(BoxArea::Margin, BoxEdge::Top), 0);
  // The document is the containing block of whatever no positioned element contains.
  if (l.CV(document).position() == Style::Position::Static) l.LayoutAbsolutes(document, document, 0);
  // Comes last, when the boxes have their final sizes, so offsets are settled against the real
  // scroll extents.
  l.SettleScroll(document, resized, 0);
}

}  // namespace Rml::detail
