// The kit's display-list decoder against commands assembled by hand from the published F3D
// command layouts (the words the GBI's macros produce), and its list walk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kravel_test/gbi.h"
#include "kravel_test/rdram.h"

namespace {

namespace gbi = kravel_test::gbi;

// Drives the decoder from a table: each row gives the two words of a command, the name it must
// decode to and the field values it must hold. One loop decodes the rows in turn, and a last check
// covers asking for a field the command does not have.
TEST(Gbi, CommandsDecodeToTheirNamedFields) {
    struct Case {
        std::uint32_t w0, w1;
        const char* name;
        // Only the fields listed here are compared, so a row may leave some out, and an empty map
        // checks just the name and opcode.
        std::map<std::string, std::uint32_t> fields;
    };
    // Expected values are in the decoder's units, which are not always the raw bits. In the G_TRI1
    // row the bytes 0x1E, 0x0A and 0x14 (30, 10, 20) are divided by 10 to give vertices 3, 1 and
    // 2, and in G_CULLDL 600 / 40 gives 15. Counts stored less one come back whole: 0x01F becomes
    // width 32 and 0x3FF becomes 1024 texels. Rectangle corners keep their two fraction bits, so
    // 311 pixels reads as 1244.
    const std::vector<Case> cases = {
        // gsSPMatrix(0x80100000, G_MTX_PROJECTION | G_MTX_LOAD | G_MTX_NOPUSH)
        {0x01030040, 0x80100000, "G_MTX", {{"projection", 1}, {"load", 1}, {"push", 0}, {"length", 64}}},
        // gsSPVertex(0x80100040, 4, 2)
        {0x04320040, 0x80100040, "G_VTX", {{"count", 4}, {"first", 2}, {"length", 64}, {"address", 0x80100040}}},
        // gsSPBranchList(0x06000100)
        {0x06010000, 0x06000100, "G_DL", {{"branch", 1}, {"address", 0x06000100}}},
        // gsSP1Triangle(3, 1, 2, 0)
        {0xBF000000, 0x001E0A14, "G_TRI1", {{"v0", 3}, {"v1", 1}, {"v2", 2}, {"flag", 0}}},
        // gsSPCullDisplayList(0, 15)
        {0xBE000000, 600, "G_CULLDL", {{"first", 0}, {"last", 15}}},
        // gsSPTexture(0x8000, 0x8000, 0, G_TX_RENDERTILE, G_ON)
        {0xBB000001, 0x80008000, "G_TEXTURE", {{"level", 0}, {"tile", 0}, {"on", 1}, {"s", 0x8000}, {"t", 0x8000}}},
        // gsSPSegment(5, 0x00123000)
        {0xBC001406, 0x00123000, "G_MOVEWORD", {{"index", 6}, {"offset", 0x14}, {"segment", 5}, {"data", 0x00123000}}},
        // gsSPSetGeometryMode(G_ZBUFFER | G_SHADE)
        {0xB7000000, 0x00000005, "G_SETGEOMETRYMODE", {{"mode", 5}}},
        // gsDPSetTile(RGBA, 16b, line 8, tmem 0, tile 7, palette 0, clamp, mask 5, shift 0, clamp, mask 5, shift 0)
        {0xF5101000, 0x07094250, "G_SETTILE",
         {{"format", 0}, {"size", 2}, {"line", 8}, {"tmem", 0}, {"tile", 7}, {"palette", 0}, {"cmt", 2}, {"maskt", 5},
          {"shiftt", 0}, {"cms", 2}, {"masks", 5}, {"shifts", 0}}},
        // gsDPLoadBlock(7, 0, 0, 1023, 0x800)
        {0xF3000000, 0x073FF800, "G_LOADBLOCK", {{"tile", 7}, {"uls", 0}, {"ult", 0}, {"texels", 1024}, {"dxt", 0x800}}},
        // gsDPSetTileSize(0, 0, 0, (32 - 1) << 2, (16 - 1) << 2)
        {0xF2000000, 0x0007C03C, "G_SETTILESIZE", {{"tile", 0}, {"lrs", 124}, {"lrt", 60}}},
        // gsDPSetTextureImage(CI, 8b, 32, 0x80200000)
        {0xFD48001F, 0x80200000, "G_SETTIMG", {{"format", 2}, {"size", 1}, {"width", 32}, {"address", 0x80200000}}},
        // gsSPTextureRectangle(10 << 2, 20 << 2, 50 << 2, 60 << 2, 1, ...)
        {0xE40C80F0, 0x01028050, "G_TEXRECT", {{"ulx", 40}, {"uly", 80}, {"lrx", 200}, {"lry", 240}, {"tile", 1}}},
        // gsDPSetCombineMode(G_CC_SHADE, G_CC_SHADE)
        {0xFCFFFFFF, 0xFFFE793C, "G_SETCOMBINE",
         {{"a0", 15}, {"b0", 15}, {"c0", 31}, {"d0", 4}, {"Aa0", 7}, {"Ab0", 7}, {"Ac0", 7}, {"Ad0", 4}, {"a1", 15},
          {"b1", 15}, {"c1", 31}, {"d1", 4}, {"Aa1", 7}, {"Ab1", 7}, {"Ac1", 7}, {"Ad1", 4}}},
        // gsDPSetPrimColor(0, 128, 255, 128, 64, 32)
        {0xFA000080, 0xFF804020, "G_SETPRIMCOLOR",
         {{"min_level", 0}, {"lod_fraction", 128}, {"r", 255}, {"g", 128}, {"b", 64}, {"a", 32}}},
        // gsDPFillRectangle(8, 16, 311, 223)
        {0xF64DC37C, 0x00020040, "G_FILLRECT", {{"ulx", 32}, {"uly", 64}, {"lrx", 1244}, {"lry", 892}}},
        // gsDPSetScissor(G_SC_ODD_INTERLACE, 0, 0, 320, 240)
        {0xED000000, 0x035003C0, "G_SETSCISSOR", {{"mode", 3}, {"lrx", 1280}, {"lry", 960}}},
        // gsDPSetColorImage(RGBA, 16b, 320, 0x00200000)
        {0xFF10013F, 0x00200000, "G_SETCIMG", {{"format", 0}, {"size", 2}, {"width", 320}, {"address", 0x00200000}}},
        // gsDPSetOtherMode H: cycle type fill
        {0xBA001402, 0x00300000, "G_SETOTHERMODE_H", {{"shift", 20}, {"length", 2}, {"data", 0x00300000}}},
        // gsDPSetPrimDepth(0x7FFF, 0)
        {0xEE000000, 0x7FFF0000, "G_SETPRIMDEPTH", {{"z", 0x7FFF}, {"dz", 0}}},
        {0xE7000000, 0, "G_RDPPIPESYNC", {}},
        {0xB8000000, 0, "G_ENDDL", {}},
        {0x12345678, 0, "unknown", {}},
    };
    for (const Case& c : cases) {
        const gbi::Command command = gbi::decode(c.w0, c.w1);
        // Adds the decoded text to any failure below, since the rows share the same assertion
        // lines.
        SCOPED_TRACE(command.text());
        EXPECT_EQ(command.name, c.name);
        // The opcode is the top byte of the first word and must be kept even for an unknown
        // command, as 0x12 is in the last row.
        EXPECT_EQ(command.opcode, c.w0 >> 24);
        for (const auto& [field, value] : c.fields) {
            // Must stop the test here, because indexing a missing field on the next line would
            // throw.
            ASSERT_TRUE(command.has(field)) << field;
            EXPECT_EQ(command[field], value) << field;
        }
    }
    // A pipe sync has no color field; reading one must throw, not yield a zero that could pass for
    // a decoded value.
    EXPECT_THROW(gbi::decode(0xE7000000, 0)["color"], std::out_of_range);
}

TEST(Gbi, ListsEndAtTheirEndCommandOrAtTheLimit) {
    kravel_test::Rdram rdram;
    // Four commands of two words each, with a full sync placed after the end command to show
    // whether a reader runs past it.
    const std::uint32_t words[] = {0xE7000000, 0, 0xF7000000, 0xFFFCFFFC, 0xB8000000, 0, 0xE9000000, 0};
    for (std::uint32_t i = 0; i < 8; i++) rdram.w(0x80100000 + 4 * i) = words[i];
    // The end command is itself part of the result, and the full sync behind it is not.
    EXPECT_EQ(gbi::names(gbi::read_list(rdram, 0x80100000)),
              (std::vector<std::string>{"G_RDPPIPESYNC", "G_SETFILLCOLOR", "G_ENDDL"}));
    // The limit counts commands, not words, and here it cuts the list before its end command.
    EXPECT_EQ(gbi::read_list(rdram, 0x80100000, 2).size(), 2u);
    // Reading by count does not stop at the end command, so the fourth command is reached.
    EXPECT_EQ(gbi::read_commands(rdram, 0x80100000, 4).back().name, "G_RDPFULLSYNC");
}

} // namespace
