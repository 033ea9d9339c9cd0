// Letters and digits of Debian's DejaVu Sans Mono (fonts-dejavu-core), rasterised with FreeType
// without anti-aliasing into the 8 x 8 cells of the synthetic ROM's fonts.
#pragma once

#include <array>
#include <cstdint>

namespace kravel_test::dejavu {

inline constexpr const char* font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Character c at 9 pixels an em, its baseline at the top of row 7 and its ink centred across the cell:
// bit 7 - x of row y is set where the glyph covers pixel (x, y). Throws std::runtime_error when
// the font cannot be read or has no glyph for c.
using Cell = std::array<std::uint8_t, 8>;
Cell glyph(char c);

} // namespace kravel_test::dejavu
