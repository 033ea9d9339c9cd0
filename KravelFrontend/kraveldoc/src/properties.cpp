// Values, property definitions, the value parsers and the shorthands.
#include <kraveldoc/Core.h>

#include "text_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Rml {

// ---- Variant -------------------------------------------------------------------------------
template <>
int Variant::Get<int>(int def) const {
  // A held float is truncated toward zero, and a string is parsed as a float first, so "3.7" gives
  // 3. A string that does not parse, or a type not listed here, falls through to `def`.
  if (auto* v = std::get_if<int>(&value_)) return *v;
  if (auto* v = std::get_if<float>(&value_)) return static_cast<int>(*v);
  if (auto* v = std::get_if<bool>(&value_)) return *v ? 1 : 0;
  if (auto* v = std::get_if<String>(&value_)) {
    float f;
    if (text::ParseFloat(*v, f)) return static_cast<int>(f);
  }
  return def;
}
template <>
float Variant::Get<float>(float def) const {
  if (auto* v = std::get_if<int>(&value_)) return static_cast<float>(*v);
  if (auto* v = std::get_if<float>(&value_)) return *v;
  if (auto* v = std::get_if<bool>(&value_)) return *v ? 1.f : 0.f;
  if (auto* v = std::get_if<String>(&value_)) {
    float f;
    if (text::ParseFloat(*v, f)) return f;
  }
  return def;
}
template <>
bool Variant::Get<bool>(bool def) const {
  if (auto* v = std::get_if<int>(&value_)) return *v != 0;
  if (auto* v = std::get_if<float>(&value_)) return *v != 0;
  if (auto* v = std::get_if<bool>(&value_)) return *v;
  // Only the exact strings "false" and "0" read as false. The comparison is case-sensitive, and
  // any other text, even an empty string, reads as true. `def` is never used for a string.
  if (auto* v = std::get_if<String>(&value_)) return !(*v == "false" || *v == "0");
  return def;
}
template <>
String Variant::Get<String>(String def) const {
  if (auto* v = std::get_if<int>(&value_)) return std::to_string(*v);
  if (auto* v = std::get_if<float>(&value_)) return text::FormatFloat(*v);
  // Writes "1" or "0" rather than words, the same numbers that the int and float getters produce
  // for a bool.
  if (auto* v = std::get_if<bool>(&value_)) return *v ? "1" : "0";
  if (auto* v = std::get_if<String>(&value_)) return *v;
  return def;
}

// ---- Property ------------------------------------------------------------------------------
template <>
float Property::Get<float>() const {
  // The getters on Property return the bare number and ignore the unit: 50% and 50px both give 50,
  // so a caller that cares must look at `unit` too. A value of another type gives 0 here, not an
  // error.
  if (auto* v = std::get_if<float>(&value)) return *v;
  if (auto* v = std::get_if<int>(&value)) return static_cast<float>(*v);
  return 0;
}
template <>
int Property::Get<int>() const {
  if (auto* v = std::get_if<int>(&value)) return *v;
  if (auto* v = std::get_if<float>(&value)) return static_cast<int>(*v);
  return 0;
}
template <>
Colourb Property::Get<Colourb>() const {
  if (auto* v = std::get_if<Colourb>(&value)) return *v;
  // Anything that is not a colour reads as fully transparent black.
  return Colourb(0, 0, 0, 0);
}
template <>
String Property::Get<String>() const {
  if (auto* v = std::get_if<String>(&value)) return *v;
  return String();
}
template <>
TransformPtr Property::Get<TransformPtr>() const {
  if (auto* v = std::get_if<TransformPtr>(&value)) return *v;
  return nullptr;
}

// Equality needs the same unit and the same stored type, so 0px and 0% differ. `definition` and
// `parser` take no part in the comparison.
bool Property::operator==(const Property& o) const {
  if (unit != o.unit || value.index() != o.value.index()) return false;
  if (auto* t = std::get_if<TransformPtr>(&value)) {
    auto* u = std::get_if<TransformPtr>(&o.value);
    // Transforms are held by pointer, so two separate parses of the same text give different
    // pointers. Comparing the pointees makes them equal all the same. A null pointer equals only
    // another null, and this test must come before the dereference below.
    if (!*t || !*u) return *t == *u;
    return **t == **u;
  }
  return value == o.value;
}

String Property::ToString() const {
  char buf[64];
  if (auto* c = std::get_if<Colourb>(&value)) {
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%d)", c->red, c->green, c->blue, c->alpha);
    return buf;
  }
  if (auto* s = std::get_if<String>(&value)) return *s;
  // Keywords are stored as ints, so they print as their index in the definition's list, not as
  // their name: a `display` of "inline" prints as 2.
  if (auto* i = std::get_if<int>(&value)) return std::to_string(*i);
  if (auto* f = std::get_if<float>(&value)) {
    String n = text::FormatFloat(*f);
    switch (unit) {
      case PX: return n + "px";
      case DP: return n + "dp";
      case PERCENT: return n + "%";
      // Units with no suffix of their own, plain numbers among them, print as the bare number.
      default: return n;
    }
  }
  if (std::get_if<TransformPtr>(&value)) return "transform";
  return String();
}

// ---- Parsers -------------------------------------------------------------------------------
namespace {

struct NamedColour {
  const char* name;
  Colourb colour;
};
// Names must be lower case here, because the colour parser lower-cases its input before it
// compares.
constexpr NamedColour kColourNames[] = {
    {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
    {"green", {0, 128, 0}},     {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
    {"gray", {128, 128, 128}},  {"grey", {128, 128, 128}},  {"transparent", {0, 0, 0, 0}},
};

// Returns -1 for a character that is not a hex digit, which the caller uses to reject the whole
// colour.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class ColourParser : public PropertyParser {
 public:
  // Accepts #-hex, rgb()/rgba() and the names in kColourNames, without regard to case. `property`
  // is written only at the end, so a failed parse leaves it untouched.
  bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
    String v = text::ToLower(text::Trim(value));
    if (v.empty()) return false;
    Colourb c;
    if (v[0] == '#') {
      size_t n = v.size() - 1;
      // 3 and 6 digits are RGB, 4 and 8 add alpha. Checking the count first also keeps the writes
      // into d[8] in bounds.
      if (n != 3 && n != 4 && n != 6 && n != 8) return false;
      int d[8];
      for (size_t i = 0; i < n; ++i)
        if ((d[i] = HexDigit(v[i + 1])) < 0) return false;
      // Alpha starts opaque, since the 3 and 6 digit forms never write the fourth channel.
      byte ch[4] = {0, 0, 0, 255};
      // In the short form a digit stands for itself doubled, and d * 17 does that: "f" is 15 * 17
      // = 255, "8" is 8 * 17 = 136 = 0x88. The long form joins two digits per channel.
      if (n <= 4)
        for (size_t i = 0; i < n; ++i) ch[i] = static_cast<byte>(d[i] * 17);
      else
        for (size_t i = 0; i < n / 2; ++i) ch[i] = static_cast<byte>(d[2 * i] * 16 + d[2 * i + 1]);
      c = Colourb(ch[0], ch[1], ch[2], ch[3]);
    } else if (v.rfind("rgb", 0) == 0) {
      size_t open = v.find('('), close = v.rfind(')');
      if (open == String::npos || close == String::npos || close < open) return false;
      StringList parts = text::Split(v.substr(open + 1, close - open - 1), ',');
      // The letter after "rgb" fixes how many components are required: exactly four with "a",
      // exactly three without.
      bool alpha = v.size() > 3 && v[3] == 'a';
      if (parts.size() != (alpha ? 4u : 3u)) return false;
      float ch[4] = {0, 0, 0, 255};
      for (size_t i = 0; i < parts.size(); ++i) {
        String p = text::Trim(parts[i]);
        bool percent = !p.empty() && p.back() == '%';
        if (percent) p.pop_back();
        float f;
        if (!text::ParseFloat(p, f)) return false;
        // Percentages scale 0-100 to 0-255 for every channel, so 20% becomes 51. A plain alpha is
        // a fraction: 0.5 becomes 127.5, which rounds to 128 below. Plain red, green and blue are
        // already on the 0-255 scale.
        if (percent) f = f * 2.55f;
        else if (i == 3) f = f * 255.f;
        // The clamp must come before the casts to byte below, because converting an out-of-range
        // float to an integer type is undefined. 300 ends as 255 and -5 as 0.
        ch[i] = std::round(std::fmin(255.f, std::fmax(0.f, f)));
      }
      c = Colourb(static_cast<byte>(ch[0]), static_cast<byte>(ch[1]), static_cast<byte>(ch[2]),
                  static_cast<byte>(ch[3]));
    } else {
      bool found = false;
      for (const auto& n : kColourNames)
        if (v == n.name) { c = n.colour; found = true; }
      // Nothing is stored for an unknown name, so the declaration that holds it is refused.
      if (!found) return false;
    }
    property.value = c;
    property.unit = Property::COLOUR;
    return true;
  }
};

// Takes any text and never fails, so a definition that uses it accepts every non-empty value that
// its keywords and units did not match first.
class StringParser : public PropertyParser {
 public:
  bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
    String v = text::Trim(value);
    // Strips one pair of quotes, and only when both ends carry the same mark. The size test keeps
    // a lone quote character from counting as both its own start and end.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    property.value = v;
    property.unit = Property::STRING;
    return true;
  }
};

// Reads a number with an optional suffix. `units` is a bit mask of the units the caller allows.
// `out` gets its value and unit only on success, and its `definition` is left alone, which
// ParseSingle relies on.
bool ParseLength(const String& token, Property& out, std::uint32_t units) {
  String t = text::ToLower(text::Trim(token));
  size_t end = 0;
  // Collects the characters a number may hold, "e" included for exponents. For "2em" the scan
  // takes "2e", the loop below gives the "e" back, and the suffix becomes "em", which is refused.
  while (end < t.size() && (std::isdigit(static_cast<unsigned char>(t[end])) || t[end] == '.' ||
                            t[end] == '-' || t[end] == '+' || t[end] == 'e'))
    ++end;
  // "e" belongs to the number only when digits follow it.
  while (end > 0 && t[end - 1] == 'e') --end;
  float f;
  if (end == 0 || !text::ParseFloat(t.substr(0, end), f)) return false;
  String suffix = t.substr(end);
  Property::Unit unit;
  if (suffix == "px") unit = Property::PX;
  else if (suffix == "dp") unit = Property::DP;
  else if (suffix == "%") unit = Property::PERCENT;
  else if (suffix == "deg") unit = Property::NUMBER;
  else if (suffix.empty()) {
    // A number without a suffix stays a plain number where those are allowed. Where only lengths
    // are, zero alone may drop its unit and becomes 0px: "0" is valid for `width`, "5" is not.
    if (units & Property::NUMBER) unit = Property::NUMBER;
    else if ((units & Property::LENGTH) && f == 0) unit = Property::PX;
    else return false;
  } else return false;
  // The suffix was understood but this property may not allow it, as with "50%" for
  // `border-top-width`, which takes lengths only.
  if (!(units & unit)) return false;
  out.value = f;
  out.unit = unit;
  return true;
}

// Turns a list of functions into primitives in the order written. "translate(10px, 50%) scale(2)"
// gives a Translate2D of 10 PX and 50 PERCENT, then a Scale2D of 2 and 2. "none" gives an empty
// list.
class TransformParser : public PropertyParser {
 public:
  bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
    String v = text::ToLower(text::Trim(value));
    std::vector<TransformPrimitive> prims;
    if (v != "none") {
      size_t pos = 0;
      while (pos < v.size()) {
        while (pos < v.size() && std::isspace(static_cast<unsigned char>(v[pos]))) ++pos;
        if (pos >= v.size()) break;
        size_t open = v.find('(', pos), close = v.find(')', pos);
        // Each function runs to the first ")" after its name, so nested parentheses are not
        // supported. A missing bracket refuses the whole value.
        if (open == String::npos || close == String::npos || close < open) return false;
        String name = text::Trim(v.substr(pos, open - pos));
        StringList args = text::Split(v.substr(open + 1, close - open - 1), ',');
        std::vector<Property> a;
        for (auto& s : args) {
          Property p;
          if (!ParseLength(s, p, Property::LENGTH_PERCENT | Property::NUMBER)) return false;
          a.push_back(p);
        }
        if ((name == "translate" || name == "translate2d") && a.size() == 2) {
          // Each axis keeps its own unit next to its number, because the size that a percentage
          // refers to is not known while parsing.
          Translate2D t{a[0].Get<float>(), a[1].Get<float>(), static_cast<int>(a[0].unit), static_cast<int>(a[1].unit)};
          prims.push_back(t);
        } else if ((name == "scale" || name == "scale2d") && (a.size() == 2 || a.size() == 1)) {
          // With one argument a.back() is a[0], so scale(2) scales both axes alike.
          prims.push_back(Scale2D{a[0].Get<float>(), a.back().Get<float>()});
        } else if ((name == "rotate" || name == "rotate2d") && a.size() == 1) {
          prims.push_back(Rotate2D{a[0].Get<float>()});
        } else {
          // An unknown function, or a known one with the wrong number of arguments, refuses the
          // whole value. `property` has not been touched at this point.
          return false;
        }
        pos = close + 1;
      }
    }
    property.value = Transform::MakeProperty(std::move(prims));
    property.unit = Property::TRANSFORM;
    return true;
  }
};

// A registered parser: its own operation, which a replacement can take over.
class RegisteredParser : public PropertyParser {
 public:
  explicit RegisteredParser(std::unique_ptr<PropertyParser> own) : own_(std::move(own)) {}
  bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override {
    // The choice is made on each call, so a replacement set later also serves definitions that
    // already hold a pointer to this object.
    return (replacement_ ? replacement_ : own_.get())->ParseValue(property, value, parameters);
  }
  // Not owned: whoever sets it must keep it alive while values may still be parsed. Null means the
  // parser's own operation runs.
  const PropertyParser* replacement_ = nullptr;

 private:
  std::unique_ptr<PropertyParser> own_;
};

struct Parsers {
  RegisteredParser colour{std::make_unique<ColourParser>()};
  RegisteredParser string{std::make_unique<StringParser>()};
  RegisteredParser transform{std::make_unique<TransformParser>()};
};
// Built on first use and kept for the rest of the program, so the addresses that the definitions
// store stay valid. Specification's constructor calls this, which gets the parsers built before
// the table that points at them is complete.
Parsers& GetParsers() {
  static Parsers p;
  return p;
}

// ---- Definitions ---------------------------------------------------------------------------
struct Specification {
  // Indexed by the integer value of the PropertyId, so kNumPropertyIds must stay above every id
  // that is added.
  PropertyDefinition defs[kNumPropertyIds];
  std::unordered_map<String, PropertyId> by_name;

  // `units` is the mask given to ParseLength, with 0 for no numeric form. `parser` is tried last.
  // The order of `keywords` matters: the position in the list is the stored value, so inserting a
  // word in the middle changes what later ones mean to code that reads the int.
  void Add(PropertyId id, const char* name, bool inherited, Property def, StringList keywords,
           std::uint32_t units, const PropertyParser* parser = nullptr) {
    auto& d = defs[static_cast<int>(id)];
    d.id = id;
    d.name = name;
    d.inherited = inherited;
    d.default_value = def;
    d.keywords = std::move(keywords);
    d.units = units;
    d.parser = parser;
    // The default points back at its own slot in `defs`. A copied Specification would still point
    // into the old one, so the table is built in place and used through Spec() only.
    d.default_value.definition = &d;
    // Names must be lower case, since GetPropertyId lower-cases what it looks up.
    by_name[name] = id;
  }

  Specification() {
    using P = PropertyId;
    const auto LP = Property::LENGTH_PERCENT, L = Property::LENGTH, N = Property::NUMBER;
    // `kw0` is the first keyword of whichever list it is paired with: "auto" for `width`, "none"
    // for `float`, "static" for `position`.
    const Property zero(0.f, Property::PX), kw0(0, Property::KEYWORD);
    const PropertyParser* colour = &GetParsers().colour;
    const PropertyParser* str = &GetParsers().string;
    const char* margins[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
    const char* paddings[] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
    const char* widths[] = {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"};
    const char* colours[] = {"border-top-color", "border-right-color", "border-bottom-color", "border-left-color"};
    const char* radii[] = {"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
                           "border-bottom-left-radius"};
    // Relies on each group of four ids being consecutive in PropertyId, in the order of the name
    // arrays: top, right, bottom, left, and for radii clockwise from the top left corner.
    for (int i = 0; i < 4; ++i) {
      Add(P(int(P::MarginTop) + i), margins[i], false, zero, {"auto"}, LP);
      Add(P(int(P::PaddingTop) + i), paddings[i], false, zero, {}, LP);
      Add(P(int(P::BorderTopWidth) + i), widths[i], false, zero, {}, L);
      Add(P(int(P::BorderTopColor) + i), colours[i], false, Property(Colourb(255, 255, 255, 255)), {}, 0, colour);
      Add(P(int(P::BorderTopLeftRadius) + i), radii[i], false, zero, {}, LP);
    }
    // Default 2 is the index of "inline" in the list below.
    Add(P::Display, "display", false, Property(2, Property::KEYWORD),
        {"none", "block", "inline", "inline-block", "flow-root", "flex", "inline-flex", "table", "inline-table",
         "table-row", "table-row-group", "table-column", "table-column-group", "table-cell"},
        0);
    Add(P::Position, "position", false, kw0, {"static", "relative", "absolute", "fixed"}, 0);
    Add(P::Top, "top", false, kw0, {"auto"}, LP);
    Add(P::Right, "right", false, kw0, {"auto"}, LP);
    Add(P::Bottom, "bottom", false, kw0, {"auto"}, LP);
    Add(P::Left, "left", false, kw0, {"auto"}, LP);
    Add(P::Float, "float", false, kw0, {"none", "left", "right"}, 0);
    Add(P::Clear, "clear", false, kw0, {"none", "left", "right", "both"}, 0);
    Add(P::BoxSizing, "box-sizing", false, kw0, {"content-box", "border-box"}, 0);
    Add(P::ZIndex, "z-index", false, kw0, {"auto"}, N);
    Add(P::Width, "width", false, kw0, {"auto"}, LP);
    Add(P::MinWidth, "min-width", false, zero, {}, LP);
    Add(P::MaxWidth, "max-width", false, kw0, {"none"}, LP);
    Add(P::Height, "height", false, kw0, {"auto"}, LP);
    Add(P::MinHeight, "min-height", false, zero, {}, LP);
    Add(P::MaxHeight, "max-height", false, kw0, {"none"}, LP);
    Add(P::LineHeight, "line-height", true, Property(1.2f, Property::NUMBER), {"normal"}, LP | N);
    Add(P::VerticalAlign, "vertical-align", false, kw0,
        {"baseline", "middle", "sub", "super", "text-top", "text-bottom", "top", "bottom"}, L);
    Add(P::OverflowX, "overflow-x", false, kw0, {"visible", "hidden", "auto", "scroll"}, 0);
    Add(P::OverflowY, "overflow-y", false, kw0, {"visible", "hidden", "auto", "scroll"}, 0);
    Add(P::Clip, "clip", true, kw0, {"auto", "none"}, N);
    Add(P::Visibility, "visibility", true, kw0, {"visible", "hidden"}, 0);
    Add(P::BackgroundColor, "background-color", false, Property(Colourb(0, 0, 0, 0)), {}, 0, colour);
    Add(P::Color, "color", true, Property(Colourb(255, 255, 255, 255)), {}, 0, colour);
    Add(P::CaretColor, "caret-color", true, Property(Colourb(255, 255, 255, 255)), {}, 0, colour);
    Add(P::ImageColor, "image-color", false, Property(Colourb(255, 255, 255, 255)), {}, 0, colour);
    Add(P::Opacity, "opacity", false, Property(1.f, Property::NUMBER), {}, N);
    Add(P::FontFamily, "font-family", true, Property(String(), Property::STRING), {}, 0, str);
    Add(P::FontStyle, "font-style", true, kw0, {"normal", "italic"}, 0);
    // Has neither keywords, units nor a parser, because ParseSingle handles this id by itself. The
    // int is the weight, not an index into a list.
    Add(P::FontWeight, "font-weight", true, Property(400, Property::KEYWORD), {}, 0);
    Add(P::FontSize, "font-size", true, Property(12.f, Property::PX), {}, LP);
    Add(P::LetterSpacing, "letter-spacing", true, kw0, {"normal"}, L);
    Add(P::TextAlign, "text-align", true, kw0, {"left", "right", "center", "justify"}, 0);
    Add(P::TextDecoration, "text-decoration", false, kw0, {"none", "underline", "overline", "line-through"}, 0);
    Add(P::TextTransform, "text-transform", true, kw0, {"none", "capitalize", "uppercase", "lowercase"}, 0);
    Add(P::WhiteSpace, "white-space", true, kw0, {"normal", "pre", "nowrap", "pre-wrap", "pre-line"}, 0);
    Add(P::WordBreak, "word-break", true, kw0, {"normal", "break-word"}, 0);
    Add(P::RowGap, "row-gap", false, zero, {}, LP);
    Add(P::ColumnGap, "column-gap", false, zero, {}, LP);
    Add(P::Cursor, "cursor", true, Property(String(), Property::STRING), {}, 0, str);
    Add(P::Drag, "drag", false, kw0, {"none", "drag", "drag-drop", "block", "clone"}, 0);
    Add(P::TabIndex, "tab-index", false, kw0, {"none", "auto"}, 0);
    Add(P::ScrollbarMargin, "scrollbar-margin", false, zero, {}, L);
    Add(P::Perspective, "perspective", false, kw0, {"none"}, L);
    Add(P::PerspectiveOriginX, "perspective-origin-x", false, Property(50.f, Property::PERCENT), {}, LP);
    Add(P::PerspectiveOriginY, "perspective-origin-y", false, Property(50.f, Property::PERCENT), {}, LP);
    Add(P::Transform, "transform", false, Property(Transform::MakeProperty({})), {}, 0, &GetParsers().transform);
    Add(P::TransformOriginX, "transform-origin-x", false, Property(50.f, Property::PERCENT), {}, LP);
    Add(P::TransformOriginY, "transform-origin-y", false, Property(50.f, Property::PERCENT), {}, LP);
    Add(P::TransformOriginZ, "transform-origin-z", false, zero, {}, L);
    const Property none_string(String("none"), Property::STRING);
    Add(P::Transition, "transition", false, none_string, {}, 0, str);
    Add(P::Animation, "animation", false, none_string, {}, 0, str);
    Add(P::Keyframes, "keyframes", false, none_string, {}, 0, str);
    Add(P::Decorator, "decorator", false, none_string, {}, 0, str);
    Add(P::FontEffect, "font-effect", true, none_string, {}, 0, str);
    Add(P::FillImage, "fill-image", false, none_string, {}, 0, str);
    // Default 1 is "auto", the second word of the list; the same holds for `focus`.
    Add(P::PointerEvents, "pointer-events", true, Property(1, Property::KEYWORD), {"none", "auto"}, 0);
    Add(P::Focus, "focus", true, Property(1, Property::KEYWORD), {"none", "auto"}, 0);
    Add(P::OverscrollBehavior, "overscroll-behavior", false, kw0, {"auto", "contain"}, 0);
    // Default 6 is "stretch", the last of the seven words. For `align-items` below, "stretch" is
    // at 4.
    Add(P::AlignContent, "align-content", false, Property(6, Property::KEYWORD),
        {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly", "stretch"}, 0);
    Add(P::AlignItems, "align-items", false, Property(4, Property::KEYWORD),
        {"flex-start", "flex-end", "center", "baseline", "stretch"}, 0);
    Add(P::AlignSelf, "align-self", false, kw0, {"auto", "flex-start", "flex-end", "center", "baseline", "stretch"}, 0);
    Add(P::FlexBasis, "flex-basis", false, kw0, {"auto"}, LP);
    Add(P::FlexDirection, "flex-direction", false, kw0, {"row", "row-reverse", "column", "column-reverse"}, 0);
    Add(P::FlexGrow, "flex-grow", false, Property(0.f, Property::NUMBER), {}, N);
    Add(P::FlexShrink, "flex-shrink", false, Property(1.f, Property::NUMBER), {}, N);
    Add(P::FlexWrap, "flex-wrap", false, kw0, {"nowrap", "wrap", "wrap-reverse"}, 0);
    Add(P::JustifyContent, "justify-content", false, kw0,
        {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"}, 0);
    Add(P::BoxShadow, "box-shadow", false, none_string, {}, 0, str);
    Add(P::MaskImage, "mask-image", false, none_string, {}, 0, str);
    Add(P::Filter, "filter", false, none_string, {}, 0, str);
    const char* navs[] = {"nav-up", "nav-right", "nav-down", "nav-left"};
    // Has keywords and a parser: "none" and "auto" are stored as indices 0 and 1, and any other
    // text is kept as a string. A reader must check the unit to tell the two apart.
    for (int i = 0; i < 4; ++i) Add(P(int(P::NavUp) + i), navs[i], false, kw0, {"none", "auto"}, 0, str);
  }
};

// One table for the whole program, built on first use. The definition pointers handed out by
// GetProperty point into it.
Specification& Spec() {
  static Specification s;
  return s;
}

// Parses the value of one longhand: keywords first, then a number with a unit, then the
// definition's parser. `out` is reset early and may be half filled after a failure, so callers
// parse into a local and pass it on only on success.
bool ParseSingle(const PropertyDefinition& def, const String& raw, Property& out) {
  String value = text::Trim(raw);
  if (value.empty()) return false;
  String lower = text::ToLower(value);
  out = Property();
  out.definition = &def;
  if (def.id == PropertyId::FontWeight) {
    if (lower == "normal") out = Property(400, Property::KEYWORD);
    else if (lower == "bold") out = Property(700, Property::KEYWORD);
    else {
      float f;
      // Accepts whole numbers from 1 to 1000, so "450" passes while "450.5" and "0" do not.
      if (!text::ParseFloat(lower, f) || f < 1 || f > 1000 || f != std::floor(f)) return false;
      out = Property(static_cast<int>(f), Property::KEYWORD);
    }
    // The assignments above replaced the whole Property, and its `definition` with it, so the link
    // is set again.
    out.definition = &def;
    return true;
  }
  // Keywords go before the parser because the string parser takes any text: tried first, it would
  // store "auto" for `nav-up` as a string.
  for (size_t i = 0; i < def.keywords.size(); ++i)
    if (lower == def.keywords[i]) {
      out.value = static_cast<int>(i);
      out.unit = Property::KEYWORD;
      return true;
    }
  if (def.units && ParseLength(value, out, def.units)) return true;
  if (def.parser) {
    ParameterMap none;
    if (def.parser->ParseValue(out, value, none)) {
      // Set again in case a replacement parser assigned a whole new Property. `parser` then
      // records the registered wrapper, not the replacement behind it.
      out.definition = &def;
      out.parser = def.parser;
      return true;
    }
  }
  return false;
}

// Splits at whitespace outside parentheses and quotes.
StringList SplitValues(const String& value) {
  StringList out;
  String cur;
  int depth = 0;
  char quote = 0;
  for (char c : value) {
    // Inside quotes everything is copied as it stands, spaces and parentheses too, until the same
    // mark comes again. The marks stay in the token for the value parser to strip.
    if (quote) {
      cur += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '(') ++depth;
    // A stray ")" is ignored for the depth, which would otherwise go negative and stop later
    // spaces from splitting.
    if (c == ')' && depth > 0) --depth;
    // "1px rgba(0, 0, 0, 0.5)" gives two tokens, as the spaces inside the parentheses do not
    // split. A run of spaces gives no empty tokens.
    if (std::isspace(static_cast<unsigned char>(c)) && depth == 0) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

using Declarations = std::vector<std::pair<PropertyId, Property>>;

// Box shorthands: 1-4 values for the four ids in order top, right, bottom, left.
bool ParseBox(Declarations& out, const PropertyId ids[4], const String& value) {
  StringList v = SplitValues(value);
  if (v.empty() || v.size() > 4) return false;
  // The row is the number of values given and the column the side; the entry says which value that
  // side takes. "1px 2px" uses row 2, {0, 1, 0, 1}: top and bottom 1px, right and left 2px. Row 0
  // only fills the index, as an empty value was refused above.
  static const int map[5][4] = {{0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  Property p[4];
  for (int i = 0; i < 4; ++i)
    if (!ParseSingle(*StyleSheetSpecification::GetProperty(ids[i]), v[map[v.size()][i]], p[i])) return false;
  // Runs only after all four values have parsed, so a bad one never leaves part of a box in `out`.
  for (int i = 0; i < 4; ++i) out.emplace_back(ids[i], p[i]);
  return true;
}

}  // namespace

namespace StyleSheetSpecification {

const PropertyDefinition* GetProperty(PropertyId id) {
  int i = static_cast<int>(id);
  // Id 0 and anything outside the table give null, so callers with an id from elsewhere must check
  // the result.
  if (i <= 0 || i >= kNumPropertyIds) return nullptr;
  return &Spec().defs[i];
}
const PropertyDefinition* GetProperty(const String& name) { return GetProperty(GetPropertyId(name)); }
// Ignores case but does not trim. Shorthands such as "margin" are not in the table and give
// Invalid.
PropertyId GetPropertyId(const String& name) {
  auto it = Spec().by_name.find(text::ToLower(name));
  return it == Spec().by_name.end() ? PropertyId::Invalid : it->second;
}
const String& GetPropertyName(PropertyId id) {
  // The function returns a reference, so the name of an unknown id needs an object that outlives
  // the call.
  static const String empty;
  auto* d = GetProperty(id);
  return d ? d->name : empty;
}
PropertyParser* GetParser(const String& name) {
  if (name == "color") return &GetParsers().colour;
  if (name == "string") return &GetParsers().string;
  if (name == "transform") return &GetParsers().transform;
  return nullptr;
}
// Affects every property that uses the named parser: replacing "color" changes `background-color`
// and the border colours alike. Passing null brings the parser's own operation back. The
// replacement must not delegate to the object GetParser returns, since that one would call the
// replacement again without end.
bool ReplaceParserOperation(const String& name, const PropertyParser* replacement) {
  // The cast holds because GetParser returns nothing but RegisteredParser objects or null. A new
  // parser there must be wrapped the same way.
  auto* p = static_cast<RegisteredParser*>(GetParser(name));
  if (!p) return false;
  p->replacement_ = replacement;
  return true;
}

// Lists the longhands a shorthand can set; a longhand or an unknown name gives an empty list. Keep
// it in step with ParsePropertyDeclaration, which spells out the same shorthands separately.
std::vector<PropertyId> GetShorthandIds(const String& raw_name) {
  using P = PropertyId;
  String name = text::ToLower(text::Trim(raw_name));
  // Counts up from the first id, so it depends on the same consecutive order as the Specification
  // constructor.
  auto four = [](P first) { return std::vector<P>{first, P(int(first) + 1), P(int(first) + 2), P(int(first) + 3)}; };
  if (name == "margin") return four(P::MarginTop);
  if (name == "padding") return four(P::PaddingTop);
  if (name == "border-width") return four(P::BorderTopWidth);
  if (name == "border-color") return four(P::BorderTopColor);
  if (name == "border-radius") return four(P::BorderTopLeftRadius);
  if (name == "border") {
    // All four widths come first, then the four colours, eight ids in all.
    auto w = four(P::BorderTopWidth), c = four(P::BorderTopColor);
    w.insert(w.end(), c.begin(), c.end());
    return w;
  }
  const char* sides[] = {"border-top", "border-right", "border-bottom", "border-left"};
  for (int i = 0; i < 4; ++i)
    if (name == sides[i]) return {P(int(P::BorderTopWidth) + i), P(int(P::BorderTopColor) + i)};
  if (name == "background") return {P::BackgroundColor};
  if (name == "flex") return {P::FlexGrow, P::FlexShrink, P::FlexBasis};
  if (name == "overflow") return {P::OverflowX, P::OverflowY};
  if (name == "gap") return {P::RowGap, P::ColumnGap};
  return {};
}

// Appends the longhands that a declaration stands for and returns false if the name or value is
// not understood. On failure `out` is unchanged, because each branch parses everything before it
// appends.
bool ParsePropertyDeclaration(Declarations& out, const String& raw_name, const String& value) {
  using P = PropertyId;
  String name = text::ToLower(text::Trim(raw_name));
  if (auto* def = GetProperty(name)) {
    Property p;
    if (!ParseSingle(*def, value, p)) return false;
    out.emplace_back(def->id, p);
    return true;
  }
  static const P margin[4] = {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft};
  static const P padding[4] = {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft};
  static const P bwidth[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth};
  static const P bcolour[4] = {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor};
  static const P radius[4] = {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius,
                              P::BorderBottomLeftRadius};
  if (name == "margin") return ParseBox(out, margin, value);
  if (name == "padding") return ParseBox(out, padding, value);
  if (name == "border-width") return ParseBox(out, bwidth, value);
  if (name == "border-color") return ParseBox(out, bcolour, value);
  if (name == "border-radius") return ParseBox(out, radius, value);
  // 0 to 3 pick one side, 4 means all of them, and -1 means that this is not a border shorthand.
  int side = name == "border-top" ? 0 : name == "border-right" ? 1 : name == "border-bottom" ? 2
           : name == "border-left" ? 3 : name == "border" ? 4 : -1;
  if (side >= 0) {
    StringList v = SplitValues(value);
    if (v.empty() || v.size() > 3) return false;
    // Collected apart from `out`, so that a bad token after a good one discards both.
    Declarations d;
    bool have_width = false, have_colour = false;
    for (auto& token : v) {
      Property p;
      String lower = text::ToLower(token);
      // There is no border style property, so these words are accepted without a declaration of
      // their own. "1px solid red" sets a width and a colour.
      if (lower == "none" || lower == "solid") continue;
      // The tokens may come in either order: each is tried as a width first, then as a colour.
      // Once a width is taken, a second one fails as a colour too, so "1px 2px" is refused.
      if (!have_width && ParseSingle(*GetProperty(P::BorderTopWidth), token, p)) {
        have_width = true;
        for (int i = 0; i < 4; ++i)
          if (side == 4 || side == i) d.emplace_back(bwidth[i], p);
      } else if (!have_colour && ParseSingle(*GetProperty(P::BorderTopColor), token, p)) {
        have_colour = true;
        for (int i = 0; i < 4; ++i)
          if (side == 4 || side == i) d.emplace_back(bcolour[i], p);
      } else {
        return false;
      }
    }
    out.insert(out.end(), d.begin(), d.end());
    return true;
  }
  if (name == "background") {
    Property p;
    if (!ParseSingle(*GetProperty(P::BackgroundColor), value, p)) return false;
    out.emplace_back(P::BackgroundColor, p);
    return true;
  }
  if (name == "flex") {
    StringList v = SplitValues(value);
    // The words "none" and "auto" have their special meaning only when they are the sole value.
    String only = v.size() == 1 ? text::ToLower(v[0]) : String();
    // These starting values are what "auto" stands for: grow 1, shrink 1, and keyword 0 of
    // `flex-basis`, which is "auto". "none" keeps that basis and sets both factors to 0.
    Property grow(1.f, Property::NUMBER), shrink(1.f, Property::NUMBER), basis(0, Property::KEYWORD);
    if (only == "none") grow = Property(0.f, Property::NUMBER), shrink = Property(0.f, Property::NUMBER);
    else if (only == "auto") {
    } else {
      if (v.empty() || v.size() > 3) return false;
      // Numbers give grow then shrink; the basis is a length (0% when only numbers are given).
      basis = Property(0.f, Property::PERCENT);
      int numbers = 0;
      bool have_basis = false;
      for (auto& token : v) {
        Property p;
        // "2" gives grow 2, shrink 1, basis 0%. In "1 0 200px" the last token is no plain number
        // and becomes the basis. A third number is tried as the basis too, where only 0 passes, as
        // 0px. Numbers after the basis are refused, as in "200px 1".
        if (numbers < 2 && !have_basis && ParseLength(token, p, Property::NUMBER)) {
          (numbers++ == 0 ? grow : shrink) = p;
        } else if (!have_basis && ParseSingle(*GetProperty(P::FlexBasis), token, p)) {
          basis = p;
          have_basis = true;
        } else {
          return false;
        }
      }
    }
    out.emplace_back(P::FlexGrow, grow);
    out.emplace_back(P::FlexShrink, shrink);
    out.emplace_back(P::FlexBasis, basis);
    return true;
  }
  auto two = [&](P a, P b) {
    StringList v = SplitValues(value);
    if (v.empty() || v.size() > 2) return false;
    Property pa, pb;
    // With one value v.back() is v[0], so "4px" for `gap` sets both, while "4px 8px" gives row 4px
    // and column 8px. Both are parsed before either is appended.
    if (!ParseSingle(*GetProperty(a), v[0], pa) || !ParseSingle(*GetProperty(b), v.back(), pb)) return false;
    out.emplace_back(a, pa);
    out.emplace_back(b, pb);
    return true;
  };
  if (name == "overflow") return two(P::OverflowX, P::OverflowY);
  if (name == "gap") return two(P::RowGap, P::ColumnGap);
  return false;
}

}  // namespace StyleSheetSpecification
}  // namespace Rml
