// Basic value types of the document layer: colours, vectors, variants, properties and
// transforms, property ids and their keyword lists, input key codes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Rml {

using String = std::string;
using StringList = std::vector<String>;
using byte = unsigned char;
template <typename T>
using SharedPtr = std::shared_ptr<T>;
template <typename T>
using UniquePtr = std::unique_ptr<T>;

// Defaults to opaque black, since alpha starts at 255. A transparent colour therefore has to pass
// its alpha, as in Colourb(0, 0, 0, 0).
struct Colourb {
  byte red = 0, green = 0, blue = 0, alpha = 255;
  constexpr Colourb() = default;
  constexpr Colourb(byte r, byte g, byte b, byte a = 255) : red(r), green(g), blue(b), alpha(a) {}
  bool operator==(const Colourb&) const = default;
};

// Both components start at zero. Equality is exact per component, so two float vectors that differ
// only by rounding compare as unequal.
template <typename T>
struct Vector2 {
  T x{}, y{};
  constexpr Vector2() = default;
  constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
  bool operator==(const Vector2&) const = default;
};
using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

// Column-major 4x4 matrix, as handed to the render interface.
struct Matrix4f {
  // Starts as the identity. Column-major means row r of column c sits at data[c * 4 + r], so a
  // translation occupies data[12], data[13] and data[14].
  float data[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A value of an attribute or an event parameter.
class Variant {
 public:
  Variant() = default;
  Variant(int v) : value_(v) {}
  Variant(float v) : value_(v) {}
  // Narrowed to float because the variant holds no double, so digits beyond float precision are
  // lost.
  Variant(double v) : value_(static_cast<float>(v)) {}
  Variant(bool v) : value_(v) {}
  // Needed so that a string literal is stored as text: without this overload a char pointer would
  // convert to bool and be kept as true. The pointer must not be null, as a String cannot be built
  // from one.
  Variant(const char* v) : value_(String(v)) {}
  Variant(String v) : value_(std::move(v)) {}

  // Index 0 is the monostate, held only by a default-constructed Variant. One holding 0, false or
  // a zero-length text is not empty.
  bool IsEmpty() const { return value_.index() == 0; }
  // The value converted to T (numbers from text are parsed; a failed conversion gives def).
  template <typename T>
  T Get(T def = T()) const;
  // The held type is compared before the value, so an int 1 and a float 1 are different Variants.
  bool operator==(const Variant&) const = default;

 private:
  std::variant<std::monostate, int, float, bool, String> value_;
};
using Dictionary = std::map<String, Variant>;
using ElementAttributes = Dictionary;
using ParameterMap = std::unordered_map<String, String>;

// The general Get has no body here, so these four types are the ones to ask for. Get<double>, for
// instance, compiles but does not link. The declarations must precede the first use, or that use
// would instantiate the general template.
template <> int Variant::Get<int>(int) const;
template <> float Variant::Get<float>(float) const;
template <> bool Variant::Get<bool>(bool) const;
template <> String Variant::Get<String>(String) const;

// Transform primitives kept as written.
struct Translate2D {
  // Each axis keeps its own unit, so a translation can mix a pixel x with a percentage y. Equality
  // includes the units: 10 with PX and 10 with DP differ.
  float x = 0, y = 0;
  int unit = 0;    // Property::Unit of x
  int unit_y = 0;  // Property::Unit of y
  bool operator==(const Translate2D&) const = default;
};
struct Scale2D {
  // Defaults to 1, the factor that changes nothing, where the offsets and the angle of the other
  // primitives default to 0.
  float x = 1, y = 1;
  bool operator==(const Scale2D&) const = default;
};
struct Rotate2D {
  float degrees = 0;
  bool operator==(const Rotate2D&) const = default;
};
using TransformPrimitive = std::variant<Translate2D, Scale2D, Rotate2D>;

// An ordered list of primitives. Order counts in the comparison too: a translation followed by a
// rotation is not equal to the same two reversed.
class Transform {
 public:
  Transform() = default;
  explicit Transform(std::vector<TransformPrimitive> p) : primitives_(std::move(p)) {}
  static SharedPtr<Transform> MakeProperty(std::vector<TransformPrimitive> p) {
    return std::make_shared<Transform>(std::move(p));
  }
  void AddPrimitive(const TransformPrimitive& p) { primitives_.push_back(p); }
  const std::vector<TransformPrimitive>& GetPrimitives() const { return primitives_; }
  bool operator==(const Transform&) const = default;

 private:
  std::vector<TransformPrimitive> primitives_;
};
using TransformPtr = SharedPtr<Transform>;

// Declared only, because StyleSheet.h includes this header and its PropertyDefinition holds a
// Property by value. Property can thus refer to both types by pointer only.
class PropertyParser;
struct PropertyDefinition;

// One style value: a float, a colour, a string, a keyword index or a transform, with its unit.
class Property {
 public:
  // Each plain unit is a single bit, so a set of accepted units fits in one integer and is tested
  // with a bitwise and. LENGTH is 8 | 16 = 24, and LENGTH_PERCENT adds 32 to give 56. The combined
  // names are masks for such tests.
  enum Unit : std::uint32_t {
    UNKNOWN = 0,
    KEYWORD = 1 << 0,
    STRING = 1 << 1,
    NUMBER = 1 << 2,
    PX = 1 << 3,
    DP = 1 << 4,
    PERCENT = 1 << 5,
    COLOUR = 1 << 6,
    TRANSFORM = 1 << 7,
    LENGTH = PX | DP,
    LENGTH_PERCENT = LENGTH | PERCENT,
  };
  using Value = std::variant<std::monostate, float, int, Colourb, String, TransformPtr>;

  Property() = default;
  // The type of the first argument picks the stored alternative: 1.0f is held as a float and 1 as
  // an int. Scoped enums do not convert by themselves, so keyword callers cast them to int first.
  Property(float v, Unit u) : value(v), unit(u) {}
  Property(double v, Unit u) : value(static_cast<float>(v)), unit(u) {}
  // A keyword index, or an integer stored with its unit (font-weight numbers).
  Property(int v, Unit u) : value(v), unit(u) {}
  Property(Colourb c, Unit u = COLOUR) : value(c), unit(u) {}
  Property(String s, Unit u) : value(std::move(s)), unit(u) {}
  Property(const char* s, Unit u) : value(String(s)), unit(u) {}
  Property(TransformPtr t, Unit u = TRANSFORM) : value(std::move(t)), unit(u) {}

  template <typename T>
  T Get() const;
  // Text of the value as it would be written in a sheet (for diagnostics and tests).
  String ToString() const;
  // Declared without a default, which would compare every member and, for transforms, the shared
  // pointers by address instead of the primitives they point to.
  bool operator==(const Property& o) const;

  Value value;
  Unit unit = UNKNOWN;
  // Starts at -1, below the 0 that a StyleRule starts with.
  int specificity = -1;
  // Neither pointer owns its target. Copying a Property copies the addresses, so the definition
  // and the parser must outlive each copy.
  const PropertyDefinition* definition = nullptr;
  const PropertyParser* parser = nullptr;
};

template <> float Property::Get<float>() const;
template <> int Property::Get<int>() const;
template <> Colourb Property::Get<Colourb>() const;
template <> String Property::Get<String>() const;
template <> TransformPtr Property::Get<TransformPtr>() const;

// Property ids. 0 is invalid; nav-up..nav-left are 92..95.
enum class PropertyId : std::uint8_t {
  // Ids count up from here without gaps, so an insertion shifts each later id, including the nav
  // range, and makes the numbers noted at the line ends wrong.
  Invalid = 0,
  MarginTop, MarginRight, MarginBottom, MarginLeft,                       // 1-4
  PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,                   // 5-8
  BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth,   // 9-12
  BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor,   // 13-16
  BorderTopLeftRadius, BorderTopRightRadius, BorderBottomRightRadius, BorderBottomLeftRadius,  // 17-20
  Display, Position, Top, Right, Bottom, Left, Float, Clear, BoxSizing,   // 21-29
  ZIndex, Width, MinWidth, MaxWidth, Height, MinHeight, MaxHeight,        // 30-36
  LineHeight, VerticalAlign, OverflowX, OverflowY, Clip, Visibility,     // 37-42
  BackgroundColor, Color, CaretColor, ImageColor, Opacity,               // 43-47
  FontFamily, FontStyle, FontWeight, FontSize, LetterSpacing,            // 48-52
  TextAlign, TextDecoration, TextTransform, WhiteSpace, WordBreak,       // 53-57
  RowGap, ColumnGap, Cursor, Drag, TabIndex, ScrollbarMargin,            // 58-63
  Perspective, PerspectiveOriginX, PerspectiveOriginY,                   // 64-66
  Transform, TransformOriginX, TransformOriginY, TransformOriginZ,       // 67-70
  Transition, Animation, Keyframes, Decorator, FontEffect, FillImage,    // 71-76
  PointerEvents, Focus, OverscrollBehavior,                              // 77-79
  AlignContent, AlignItems, AlignSelf, FlexBasis, FlexDirection,         // 80-84
  FlexGrow, FlexShrink, FlexWrap, JustifyContent, BoxShadow, MaskImage,  // 85-90
  Filter,                                                                // 91
  NavUp, NavRight, NavDown, NavLeft,                                     // 92-95
  NumDefinedIds
};
// Comes to 96: ids 1 to 95 plus the invalid 0. An array of this size can be indexed directly by
// id.
constexpr int kNumPropertyIds = static_cast<int>(PropertyId::NumDefinedIds);

// Keyword lists (the index is the stored value).
namespace Style {
// The enumerator order has to agree with the keyword list of the property's definition, because
// stored indices are cast to and from these enums. Inserting a value in the middle changes what
// existing indices mean.
enum class Display : int {
  None, Block, Inline, InlineBlock, FlowRoot, Flex, InlineFlex, Table, InlineTable, TableRow,
  TableRowGroup, TableColumn, TableColumnGroup, TableCell
};
enum class Position : int { Static, Relative, Absolute, Fixed };
enum class FlexDirection : int { Row, RowReverse, Column, ColumnReverse };
enum class Visibility : int { Visible, Hidden };
enum class Focus : int { None, Auto };
enum class TabIndex : int { None, Auto };
enum class PointerEvents : int { None, Auto };
// None and Block differ when the mouse is pressed: None lets the search for a draggable element go
// on to the parent, while Block ends it with nothing to drag.
enum class Drag : int { None, Drag, DragDrop, Block, Clone };
enum class Nav : int { None, Auto };
enum class BoxSizing : int { ContentBox, BorderBox };
enum class Overflow : int { Visible, Hidden, Auto, Scroll };
enum class FontStyle : int { Normal, Italic };
enum class TextAlign : int { Left, Right, Center, Justify };
enum class WhiteSpace : int { Normal, Pre, Nowrap, Prewrap, Preline };
enum class TextTransform : int { None, Capitalize, Uppercase, Lowercase };
}  // namespace Style

// Key identifiers and modifier bits of keyboard input.
namespace Input {
// Most groups restart with an explicit number that equals the previous value plus one, for example
// KI_Z is 37 and KI_OEM_1 is 38. A key added inside a group would silently share its number with
// the next group's first key. Real gaps lie before KI_LSHIFT and KI_LMETA.
enum KeyIdentifier : unsigned char {
  KI_UNKNOWN = 0, KI_SPACE = 1,
  KI_0 = 2, KI_1, KI_2, KI_3, KI_4, KI_5, KI_6, KI_7, KI_8, KI_9,
  KI_A = 12, KI_B, KI_C, KI_D, KI_E, KI_F, KI_G, KI_H, KI_I, KI_J, KI_K, KI_L, KI_M, KI_N,
  KI_O, KI_P, KI_Q, KI_R, KI_S, KI_T, KI_U, KI_V, KI_W, KI_X, KI_Y, KI_Z,
  KI_OEM_1 = 38, KI_OEM_PLUS, KI_OEM_COMMA, KI_OEM_MINUS, KI_OEM_PERIOD, KI_OEM_2, KI_OEM_3,
  KI_OEM_4, KI_OEM_5, KI_OEM_6, KI_OEM_7, KI_OEM_8, KI_OEM_102,
  KI_NUMPAD0 = 51, KI_NUMPAD1, KI_NUMPAD2, KI_NUMPAD3, KI_NUMPAD4, KI_NUMPAD5, KI_NUMPAD6,
  KI_NUMPAD7, KI_NUMPAD8, KI_NUMPAD9,
  KI_NUMPADENTER = 61, KI_MULTIPLY, KI_ADD, KI_SEPARATOR, KI_SUBTRACT, KI_DECIMAL, KI_DIVIDE,
  KI_OEM_NEC_EQUAL = 68,
  KI_BACK = 69, KI_TAB, KI_CLEAR, KI_RETURN, KI_PAUSE, KI_CAPITAL,
  KI_KANA = 75, KI_HANGUL, KI_JUNJA, KI_FINAL, KI_HANJA, KI_KANJI,
  KI_ESCAPE = 81, KI_CONVERT, KI_NONCONVERT, KI_ACCEPT, KI_MODECHANGE,
  KI_PRIOR = 86, KI_NEXT, KI_END, KI_HOME, KI_LEFT, KI_UP, KI_RIGHT, KI_DOWN,
  KI_SELECT = 94, KI_PRINT, KI_EXECUTE, KI_SNAPSHOT, KI_INSERT, KI_DELETE, KI_HELP,
  KI_LWIN = 101, KI_RWIN, KI_APPS, KI_POWER, KI_SLEEP, KI_WAKE,
  KI_F1 = 107, KI_F2, KI_F3, KI_F4, KI_F5, KI_F6, KI_F7, KI_F8, KI_F9, KI_F10, KI_F11, KI_F12,
  KI_F13, KI_F14, KI_F15, KI_F16, KI_F17, KI_F18, KI_F19, KI_F20, KI_F21, KI_F22, KI_F23, KI_F24,
  KI_NUMLOCK = 131, KI_SCROLL,
  KI_LSHIFT = 138, KI_RSHIFT, KI_LCONTROL, KI_RCONTROL, KI_LMENU, KI_RMENU,
  KI_LMETA = 175, KI_RMETA,
};
// One bit per modifier, so combinations are or-ed together: control with shift is 3. The key
// handlers of Context test the bits singly.
enum KeyModifier : int {
  KM_CTRL = 1 << 0, KM_SHIFT = 1 << 1, KM_ALT = 1 << 2, KM_META = 1 << 3,
  KM_CAPSLOCK = 1 << 4, KM_NUMLOCK = 1 << 5, KM_SCROLLLOCK = 1 << 6,
};
}  // namespace Input

}  // namespace Rml
