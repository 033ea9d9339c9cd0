/*
 * Turns the raw 64-bit commands of an N64 display list into names and named numbers that a test
 * can look up or print. The two readers walk RDRAM in steps of 8 bytes and pass each pair of words
 * to decode(), which picks the layout by the top byte of the first word and appends the fields
 * through a small builder. Values are mostly the raw bits; some are turned into the count or index
 * they encode. Nothing is carried from one command to the next, so a command that relies on its
 * neighbours is still decoded alone.
 */
#include "kravel_test/gbi.h"

#include <cstdio>
#include <stdexcept>

#include "kravel/kravel.h"

namespace kravel_test::gbi {

namespace {

// Takes `width` bits starting at bit `shift`: bits(0xE41D0108, 12, 12) is 0x1D0. A width of 32 has
// its own case because shifting a 32-bit value by 32 is undefined; 0 - 1 wraps to the full mask.
std::uint32_t bits(std::uint32_t word, unsigned shift, unsigned width) {
    return (word >> shift) & ((width == 32 ? 0u : 1u << width) - 1u);
}

// Holds a reference, so a Builder passed by value still appends to the caller's command, which
// must outlive it. field() returns the builder for chaining, and the order of the calls is the
// order text() prints.
struct Builder {
    Command& c;
    Builder& field(const char* name, std::uint32_t value) {
        c.fields.emplace_back(name, value);
        return *this;
    }
};

void colour(Builder b, std::uint32_t w1) {
    b.field("r", bits(w1, 24, 8)).field("g", bits(w1, 16, 8)).field("b", bits(w1, 8, 8)).field("a", bits(w1, 0, 8));
}

// Upper-left in w0 and lower-right in w1 with a tile (tile size, load tile, load TLUT).
void tile_rect(Builder b, std::uint32_t w0, std::uint32_t w1) {
    b.field("uls", bits(w0, 12, 12)).field("ult", bits(w0, 0, 12));
    b.field("tile", bits(w1, 24, 3)).field("lrs", bits(w1, 12, 12)).field("lrt", bits(w1, 0, 12));
}

void image(Builder b, std::uint32_t w0, std::uint32_t w1) {
    // The command stores the width less one, so 0x13F means 320 pixels.
    b.field("format", bits(w0, 21, 3)).field("size", bits(w0, 19, 2)).field("width", bits(w0, 0, 12) + 1);
    b.field("address", w1);
}

} // namespace

// Lets a caller test for a field first where operator[] would throw.
bool Command::has(std::string_view field) const {
    for (const auto& [name, value] : fields) {
        if (name == field) return true;
    }
    return false;
}

std::uint32_t Command::operator[](std::string_view field) const {
    for (const auto& [name, value] : fields) {
        if (name == field) return value;
    }
    throw std::out_of_range(this->name + " has no field " + std::string(field));
}

std::string Command::text() const {
    char words[32];
    // Two words with their spaces take 18 characters and the terminator, which fits the buffer; a
    // field value needs at most 10 and the terminator. A G_ENDDL prints as "G_ENDDL B8000000
    // 00000000".
    std::snprintf(words, sizeof words, " %08X %08X", w0, w1);
    std::string out = name + words;
    for (const auto& [field, value] : fields) {
        char v[16];
        std::snprintf(v, sizeof v, "0x%X", value);
        out += " " + field + "=" + v;
    }
    return out;
}

Command decode(std::uint32_t w0, std::uint32_t w1) {
    Command c;
    c.w0 = w0;
    c.w1 = w1;
    c.opcode = std::uint8_t(w0 >> 24);
    Builder b{c};
    switch (c.opcode) {
    case G_SPNOOP: c.name = "G_SPNOOP"; break;
    case G_MTX: {
        c.name = "G_MTX";
        // The parameter byte holds three flags from bit 0 up: 0x01030040 is a projection matrix,
        // loaded and not pushed, of 0x40 bytes.
        const std::uint32_t params = bits(w0, 16, 8);
        b.field("projection", params & 1).field("load", (params >> 1) & 1).field("push", (params >> 2) & 1);
        b.field("length", bits(w0, 0, 16)).field("address", w1);
        break;
    }
    case G_MOVEMEM:
        c.name = "G_MOVEMEM";
        b.field("index", bits(w0, 16, 8)).field("length", bits(w0, 0, 16)).field("address", w1);
        break;
    case G_VTX:
        c.name = "G_VTX";
        // The count is stored less one so that four bits reach 16: 0x04F00100 is 16 vertices from
        // index 0, 0x100 bytes long.
        b.field("count", bits(w0, 20, 4) + 1).field("first", bits(w0, 16, 4)).field("length", bits(w0, 0, 16));
        b.field("address", w1);
        break;
    case G_DL:
        c.name = "G_DL";
        b.field("branch", bits(w0, 16, 8)).field("address", w1);
        break;
    case G_RDPHALF_CONT: c.name = "G_RDPHALF_CONT"; b.field("data", w1); break;
    case G_RDPHALF_2: c.name = "G_RDPHALF_2"; b.field("data", w1); break;
    case G_RDPHALF_1: c.name = "G_RDPHALF_1"; b.field("data", w1); break;
    case G_LINE3D:
    case G_TRI1:
        c.name = c.opcode == G_TRI1 ? "G_TRI1" : "G_LINE3D";
        // This microcode stores vertex indices times 10, so a second word of 0x00000A14 names
        // vertices 0, 1 and 2.
        b.field("flag", bits(w1, 24, 8)).field("v0", bits(w1, 16, 8) / 10).field("v1", bits(w1, 8, 8) / 10);
        b.field("v2", bits(w1, 0, 8) / 10);
        break;
    case G_CLEARGEOMETRYMODE: c.name = "G_CLEARGEOMETRYMODE"; b.field("mode", w1); break;
    case G_SETGEOMETRYMODE: c.name = "G_SETGEOMETRYMODE"; b.field("mode", w1); break;
    case G_ENDDL: c.name = "G_ENDDL"; break;
    case G_SETOTHERMODE_L:
    case G_SETOTHERMODE_H:
        c.name = c.opcode == G_SETOTHERMODE_H ? "G_SETOTHERMODE_H" : "G_SETOTHERMODE_L";
        // Describes a bit field of the mode word: 0xBA001402 sets 2 bits from shift 20, the cycle
        // type. The data is kept already shifted into place, as the command holds it.
        b.field("shift", bits(w0, 8, 8)).field("length", bits(w0, 0, 8)).field("data", w1);
        break;
    case G_TEXTURE:
        c.name = "G_TEXTURE";
        b.field("level", bits(w0, 11, 3)).field("tile", bits(w0, 8, 3)).field("on", bits(w0, 0, 8));
        b.field("s", bits(w1, 16, 16)).field("t", bits(w1, 0, 16));
        break;
    case G_MOVEWORD:
        c.name = "G_MOVEWORD";
        b.field("index", bits(w0, 0, 8)).field("offset", bits(w0, 8, 16)).field("data", w1);
        // Segment bases are words in a table, so the byte offset is four times the segment:
        // 0xBC001806 has offset 0x18 and segment 6. The extra field exists for this index only,
        // and asking for it on another G_MOVEWORD throws.
        if (bits(w0, 0, 8) == G_MW_SEGMENT) b.field("segment", bits(w0, 8, 16) / 4);
        break;
    case G_POPMTX: c.name = "G_POPMTX"; b.field("which", w1); break;
    case G_CULLDL:
        c.name = "G_CULLDL";
        b.field("first", bits(w0, 0, 16) / 40).field("last", w1 / 40);
        break;
    case G_NOOP: c.name = "G_NOOP"; break;
    case G_TEXRECT:
    case G_TEXRECTFLIP:
        c.name = c.opcode == G_TEXRECT ? "G_TEXRECT" : "G_TEXRECTFLIP";
        // The lower-right corner is in the first word and the upper-left in the second, the
        // reverse of tile_rect(). The texture start and steps are not here: they follow in the
        // G_RDPHALF commands, which decode as entries of their own.
        b.field("lrx", bits(w0, 12, 12)).field("lry", bits(w0, 0, 12));
        b.field("tile", bits(w1, 24, 3)).field("ulx", bits(w1, 12, 12)).field("uly", bits(w1, 0, 12));
        break;
    case G_RDPLOADSYNC: c.name = "G_RDPLOADSYNC"; break;
    case G_RDPPIPESYNC: c.name = "G_RDPPIPESYNC"; break;
    case G_RDPTILESYNC: c.name = "G_RDPTILESYNC"; break;
    case G_RDPFULLSYNC: c.name = "G_RDPFULLSYNC"; break;
    case G_SETKEYGB:
        c.name = "G_SETKEYGB";
        b.field("width_g", bits(w0, 12, 12)).field("width_b", bits(w0, 0, 12));
        b.field("center_g", bits(w1, 24, 8)).field("scale_g", bits(w1, 16, 8)).field("center_b", bits(w1, 8, 8));
        b.field("scale_b", bits(w1, 0, 8));
        break;
    case G_SETKEYR:
        c.name = "G_SETKEYR";
        b.field("width_r", bits(w1, 16, 12)).field("center_r", bits(w1, 8, 8)).field("scale_r", bits(w1, 0, 8));
        break;
    case G_SETCONVERT: {
        c.name = "G_SETCONVERT";
        // The six 9-bit coefficients fill 54 bits across both words, and k2 straddles the
        // boundary, so the words are joined first. The shifts run from 45 for k0 down to 0 for k5,
        // and the values stay raw, without sign extension.
        const std::uint64_t v = std::uint64_t(w0 & 0xFFFFFF) << 32 | w1;
        const char* names[6] = {"k0", "k1", "k2", "k3", "k4", "k5"};
        for (int i = 0; i < 6; i++) b.field(names[i], std::uint32_t((v >> (45 - 9 * i)) & 0x1FF));
        break;
    }
    case G_SETSCISSOR:
        c.name = "G_SETSCISSOR";
        b.field("ulx", bits(w0, 12, 12)).field("uly", bits(w0, 0, 12));
        b.field("mode", bits(w1, 24, 2)).field("lrx", bits(w1, 12, 12)).field("lry", bits(w1, 0, 12));
        break;
    case G_SETPRIMDEPTH:
        c.name = "G_SETPRIMDEPTH";
        b.field("z", bits(w1, 16, 16)).field("dz", bits(w1, 0, 16));
        break;
    case G_RDPSETOTHERMODE:
        c.name = "G_RDPSETOTHERMODE";
        b.field("high", bits(w0, 0, 24)).field("low", w1);
        break;
    case G_LOADTLUT: c.name = "G_LOADTLUT"; tile_rect(b, w0, w1); break;
    case G_SETTILESIZE: c.name = "G_SETTILESIZE"; tile_rect(b, w0, w1); break;
    case G_LOADBLOCK:
        c.name = "G_LOADBLOCK";
        b.field("uls", bits(w0, 12, 12)).field("ult", bits(w0, 0, 12));
        // Here the second word's middle field is a last texel index rather than a coordinate, so
        // 0x3FF becomes 1024 texels.
        b.field("tile", bits(w1, 24, 3)).field("texels", bits(w1, 12, 12) + 1).field("dxt", bits(w1, 0, 12));
        break;
    case G_LOADTILE: c.name = "G_LOADTILE"; tile_rect(b, w0, w1); break;
    case G_SETTILE:
        c.name = "G_SETTILE";
        b.field("format", bits(w0, 21, 3)).field("size", bits(w0, 19, 2)).field("line", bits(w0, 9, 9));
        b.field("tmem", bits(w0, 0, 9)).field("tile", bits(w1, 24, 3)).field("palette", bits(w1, 20, 4));
        b.field("cmt", bits(w1, 18, 2)).field("maskt", bits(w1, 14, 4)).field("shiftt", bits(w1, 10, 4));
        b.field("cms", bits(w1, 8, 2)).field("masks", bits(w1, 4, 4)).field("shifts", bits(w1, 0, 4));
        break;
    case G_FILLRECT:
        c.name = "G_FILLRECT";
        // Same corner order as the texture rectangles: lower right first.
        b.field("lrx", bits(w0, 12, 12)).field("lry", bits(w0, 0, 12));
        b.field("ulx", bits(w1, 12, 12)).field("uly", bits(w1, 0, 12));
        break;
    case G_SETFILLCOLOR: c.name = "G_SETFILLCOLOR"; b.field("color", w1); break;
    case G_SETFOGCOLOR: c.name = "G_SETFOGCOLOR"; colour(b, w1); break;
    case G_SETBLENDCOLOR: c.name = "G_SETBLENDCOLOR"; colour(b, w1); break;
    case G_SETPRIMCOLOR:
        c.name = "G_SETPRIMCOLOR";
        b.field("min_level", bits(w0, 8, 8)).field("lod_fraction", bits(w0, 0, 8));
        colour(b, w1);
        break;
    case G_SETENVCOLOR: c.name = "G_SETENVCOLOR"; colour(b, w1); break;
    case G_SETCOMBINE:
        // The final digit is the cycle and a leading capital A marks the alpha combiner. The
        // fields follow the packed order, from the top of w0 to the bottom of w1, and together use
        // all 56 bits below the opcode.
        c.name = "G_SETCOMBINE";
        b.field("a0", bits(w0, 20, 4)).field("c0", bits(w0, 15, 5)).field("Aa0", bits(w0, 12, 3));
        b.field("Ac0", bits(w0, 9, 3)).field("a1", bits(w0, 5, 4)).field("c1", bits(w0, 0, 5));
        b.field("b0", bits(w1, 28, 4)).field("b1", bits(w1, 24, 4)).field("Aa1", bits(w1, 21, 3));
        b.field("Ac1", bits(w1, 18, 3)).field("d0", bits(w1, 15, 3)).field("Ab0", bits(w1, 12, 3));
        b.field("Ad0", bits(w1, 9, 3)).field("d1", bits(w1, 6, 3)).field("Ab1", bits(w1, 3, 3));
        b.field("Ad1", bits(w1, 0, 3));
        break;
    case G_SETTIMG: c.name = "G_SETTIMG"; image(b, w0, w1); break;
    case G_SETZIMG: c.name = "G_SETZIMG"; b.field("address", w1); break;
    case G_SETCIMG: c.name = "G_SETCIMG"; image(b, w0, w1); break;
    // The words and opcode are still kept, so text() can show them, but there are no fields and
    // any lookup throws.
    default: c.name = "unknown"; break;
    }
    return c;
}

// Decodes exactly `count` slots and does not stop at G_ENDDL, so whatever lies after the end of a
// list is decoded too.
std::vector<Command> read_commands(std::uint8_t* rdram, std::uint32_t address, std::size_t count) {
    std::vector<Command> out;
    for (std::size_t i = 0; i < count; i++) {
        const std::uint32_t at = address + 8 * std::uint32_t(i);
        out.push_back(decode(kravel::mem_w(rdram, at), kravel::mem_w(rdram, at + 4)));
    }
    return out;
}

std::vector<Command> read_list(std::uint8_t* rdram, std::uint32_t address, std::size_t limit) {
    std::vector<Command> out;
    // The limit ends the walk when no G_ENDDL turns up, so a result whose last entry is another
    // command was cut short.
    for (std::size_t i = 0; i < limit; i++) {
        const std::uint32_t at = address + 8 * std::uint32_t(i);
        out.push_back(decode(kravel::mem_w(rdram, at), kravel::mem_w(rdram, at + 4)));
        // Tested after the append, so that the end command is part of the result.
        if (out.back().opcode == G_ENDDL) break;
    }
    return out;
}

std::vector<std::string> names(const std::vector<Command>& commands) {
    std::vector<std::string> out;
    for (const Command& c : commands) out.push_back(c.name);
    return out;
}

} // namespace kravel_test::gbi
