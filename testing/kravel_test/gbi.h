// A display-list decoder for tests, written from the public descriptions of the N64 graphics
// binary interface (the F3D microcode family's command formats): each 64-bit command as its name
// and its named fields. Coordinates of rectangles and scissors are kept as the command holds
// them, in 10.2 fixed point (pixels x 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kravel_test::gbi {

struct Command {
    std::uint32_t w0 = 0, w1 = 0;
    std::uint8_t opcode = 0;
    std::string name;   // "G_SETSCISSOR"; "unknown" for a byte that is no F3D command
    std::vector<std::pair<std::string, std::uint32_t>> fields;

    bool has(std::string_view field) const;
    // The value of a field; throws std::out_of_range when the command has no such field.
    std::uint32_t operator[](std::string_view field) const;
    std::string text() const;   // name, words and fields, for messages
};

Command decode(std::uint32_t w0, std::uint32_t w1);

// The commands from `address` in RDRAM (words in host order, as translated code stores them) up
// to and including the first G_ENDDL, at most `limit` commands; calls and branches are not
// followed.
std::vector<Command> read_list(std::uint8_t* rdram, std::uint32_t address, std::size_t limit = 65536);
// The commands of `count` 8-byte slots from `address`.
std::vector<Command> read_commands(std::uint8_t* rdram, std::uint32_t address, std::size_t count);

std::vector<std::string> names(const std::vector<Command>& commands);

// Opcodes.
enum : std::uint8_t {
    G_SPNOOP = 0x00, G_MTX = 0x01, G_MOVEMEM = 0x03, G_VTX = 0x04, G_DL = 0x06,
    G_RDPHALF_CONT = 0xB2, G_RDPHALF_2 = 0xB3, G_RDPHALF_1 = 0xB4, G_LINE3D = 0xB5, G_CLEARGEOMETRYMODE = 0xB6,
    G_SETGEOMETRYMODE = 0xB7, G_ENDDL = 0xB8, G_SETOTHERMODE_L = 0xB9, G_SETOTHERMODE_H = 0xBA, G_TEXTURE = 0xBB,
    G_MOVEWORD = 0xBC, G_POPMTX = 0xBD, G_CULLDL = 0xBE, G_TRI1 = 0xBF,
    G_NOOP = 0xC0, G_TEXRECT = 0xE4, G_TEXRECTFLIP = 0xE5, G_RDPLOADSYNC = 0xE6, G_RDPPIPESYNC = 0xE7,
    G_RDPTILESYNC = 0xE8, G_RDPFULLSYNC = 0xE9, G_SETKEYGB = 0xEA, G_SETKEYR = 0xEB, G_SETCONVERT = 0xEC,
    G_SETSCISSOR = 0xED, G_SETPRIMDEPTH = 0xEE, G_RDPSETOTHERMODE = 0xEF, G_LOADTLUT = 0xF0, G_SETTILESIZE = 0xF2,
    G_LOADBLOCK = 0xF3, G_LOADTILE = 0xF4, G_SETTILE = 0xF5, G_FILLRECT = 0xF6, G_SETFILLCOLOR = 0xF7,
    G_SETFOGCOLOR = 0xF8, G_SETBLENDCOLOR = 0xF9, G_SETPRIMCOLOR = 0xFA, G_SETENVCOLOR = 0xFB, G_SETCOMBINE = 0xFC,
    G_SETTIMG = 0xFD, G_SETZIMG = 0xFE, G_SETCIMG = 0xFF,
};

// G_MOVEWORD indices.
enum : std::uint32_t {
    G_MW_MATRIX = 0x00, G_MW_NUMLIGHT = 0x02, G_MW_CLIP = 0x04, G_MW_SEGMENT = 0x06, G_MW_FOG = 0x08,
    G_MW_LIGHTCOL = 0x0A, G_MW_POINTS = 0x0C, G_MW_PERSPNORM = 0x0E,
};
// Offsets of the clip ratio words within G_MW_CLIP.
enum : std::uint32_t { G_MWO_CLIP_RNX = 0x04, G_MWO_CLIP_RNY = 0x0C, G_MWO_CLIP_RPX = 0x14, G_MWO_CLIP_RPY = 0x1C };

// Image formats and sizes of G_SETCIMG, G_SETTIMG and G_SETTILE.
enum : std::uint32_t { G_IM_FMT_RGBA = 0, G_IM_FMT_YUV = 1, G_IM_FMT_CI = 2, G_IM_FMT_IA = 3, G_IM_FMT_I = 4 };
enum : std::uint32_t { G_IM_SIZ_4b = 0, G_IM_SIZ_8b = 1, G_IM_SIZ_16b = 2, G_IM_SIZ_32b = 3 };

// Other-mode fields: the shifts of G_SETOTHERMODE_H and _L.
enum : std::uint32_t { G_MDSFT_PIPELINE = 23, G_MDSFT_CYCLETYPE = 20, G_MDSFT_RENDERMODE = 3 };
enum : std::uint32_t { G_CYC_1CYCLE = 0, G_CYC_2CYCLE = 1, G_CYC_COPY = 2, G_CYC_FILL = 3 };

} // namespace kravel_test::gbi
