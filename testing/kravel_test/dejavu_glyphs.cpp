/*
 * Turns a character into an 8 x 8 one-bit cell by having FreeType render it in monochrome and
 * copying the set pixels into one byte per row. Finished cells are cached, so a character is
 * rendered once. The FreeType face opens on the first request and stays open, and one mutex covers
 * both cache and face.
 */
#include "kravel_test/dejavu_glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kravel_test::dejavu {

namespace {

class Face {
public:
    Face() {
        if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType cannot start");
        if (FT_New_Face(library_, font_file, 0, &face_) != 0) {
            FT_Done_FreeType(library_);
            throw std::runtime_error(std::string("cannot read ") + font_file);
        }
        FT_Set_Pixel_Sizes(face_, 0, 9);
    }
    ~Face() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    Cell render(char c) {
        const FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(static_cast<unsigned char>(c)));
        // Index 0 is the font's placeholder for unmapped characters, so it is refused rather than
        // drawn as a box.
        if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
            throw std::runtime_error(std::string("no glyph for '") + c + "' in " + font_file);
        }
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& b = slot->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_MONO) throw std::runtime_error("FreeType rendered no 1-bit bitmap");
        Cell cell{};
        // A glyph 5 wide with bitmap_top 7 gets left 1 and top 0, so it covers columns 1 to 5 and
        // starts at row 0.
        const int left = (8 - int(b.width)) / 2, top = 7 - slot->bitmap_top;
        for (unsigned row = 0; row < b.rows; row++) {
            for (unsigned col = 0; col < b.width; col++) {
                const unsigned char* line = b.buffer + std::ptrdiff_t(row) * b.pitch;
                if (!(line[col / 8] & (0x80 >> (col % 8)))) continue;
                const int x = left + int(col), y = top + int(row);
                if (x < 0 || x > 7 || y < 0 || y > 7) throw std::runtime_error(std::string("'") + c + "' leaves its 8 x 8 cell");
                cell[std::size_t(y)] |= std::uint8_t(0x80 >> x);
            }
        }
        return cell;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

} // namespace

Cell glyph(char c) {
    static std::mutex lock;
    static std::map<char, Cell> cells;
    const std::lock_guard<std::mutex> hold(lock);
    if (const auto at = cells.find(c); at != cells.end()) return at->second;
    static Face face;
    // The right side is evaluated first, so a throwing render leaves no blank cell in the cache.
    return cells[c] = face.render(c);
}

} // namespace kravel_test::dejavu
