// The menu theme: named colours, corner radii, border width and typography presets.
#pragma once

#include <kraveldoc/Types.h>

#include <cstdint>

namespace kravelui {

// Four bytes red, green, blue, alpha (not premultiplied).
using Color = Rml::Colourb;

enum class FontStyle : uint32_t { Normal = 0, Italic = 1 };

namespace theme {

enum class color : uint32_t {
    Background1 = 0,
    Background2 = 1,
    Background3 = 2,
    BGOverlay = 3,
    ModalOverlay = 4,
    BGShadow = 5,
    BGShadow2 = 6,
    Text = 7,
    TextActive = 8,
    TextDim = 9,
    TextInactive = 10,
    TextA5 = 11,
    TextA20 = 12,
    TextA30 = 13,
    TextA50 = 14,
    TextA80 = 15,
    Primary = 16,
    PrimaryL = 17,
    PrimaryD = 18,
    PrimaryA5 = 19,
    PrimaryA20 = 20,
    PrimaryA30 = 21,
    PrimaryA50 = 22,
    PrimaryA80 = 23,
    Secondary = 24,
    SecondaryL = 25,
    SecondaryD = 26,
    SecondaryA5 = 27,
    SecondaryA20 = 28,
    SecondaryA30 = 29,
    SecondaryA50 = 30,
    SecondaryA80 = 31,
    Warning = 32,
    WarningL = 33,
    WarningD = 34,
    WarningA5 = 35,
    WarningA20 = 36,
    WarningA30 = 37,
    WarningA50 = 38,
    WarningA80 = 39,
    Danger = 40,
    DangerL = 41,
    DangerD = 42,
    DangerA5 = 43,
    DangerA20 = 44,
    DangerA30 = 45,
    DangerA50 = 46,
    DangerA80 = 47,
    Success = 48,
    SuccessL = 49,
    SuccessD = 50,
    SuccessA5 = 51,
    SuccessA20 = 52,
    SuccessA30 = 53,
    SuccessA50 = 54,
    SuccessA80 = 55,
    Border = 56,
    BorderSoft = 57,
    BorderHard = 58,
    BorderSolid = 59,
    Elevated = 60,
    ElevatedSoft = 61,
    ElevatedBorder = 62,
    ElevatedBorderHard = 63,
    Transparent = 64,
    A = 65,
    AL = 66,
    AD = 67,
    AA5 = 68,
    AA20 = 69,
    AA30 = 70,
    AA50 = 71,
    AA80 = 72,
    White = 73,
    WhiteA5 = 74,
    WhiteA20 = 75,
    WhiteA30 = 76,
    WhiteA50 = 77,
    WhiteA80 = 78,
    BW05 = 79,
    BW10 = 80,
    BW25 = 81,
    BW50 = 82,
    BW75 = 83,
    BW90 = 84,
    Player1 = 85,
    Player2 = 86,
    Player3 = 87,
    Player4 = 88,
    Player5 = 89,
    Player6 = 90,
    Player7 = 91,
    Player8 = 92,
};
inline constexpr uint32_t color_count = 93;

enum class Typography : uint32_t {};
inline constexpr uint32_t typography_count = 8;

struct TypographyPreset {
    float size;
    float line_height;
    float letter_spacing;
    int32_t weight;
    FontStyle style;
};

extern float border_radius_sm;
extern float border_radius_md;
extern float border_radius_lg;
extern float border_width;

// Legibility floor, in dp: at 1280 x 720 (two thirds of a pixel a dp) no label's text is smaller
// than 12 px. The prompt font's key caps letter a key's name inside the cap, a five-letter name
// ("Space", "Enter") at about a fifth of the font size: a key-cap glyph is 48 dp (32 px there).
inline constexpr float min_text_size = 18.0f;
inline constexpr float key_cap_size = 48.0f;

const Color* get_theme_color(color index);
void set_theme_color(color index, Color value);
const char* get_theme_color_name(color index);
void set_border_radius_sm(float v);
void set_border_radius_md(float v);
void set_border_radius_lg(float v);
void set_border_width(float v);
void set_typography(Typography preset, float size, float letter_spacing_factor, int weight, FontStyle style);
const TypographyPreset* get_typography(Typography preset);

} // namespace theme
} // namespace kravelui
