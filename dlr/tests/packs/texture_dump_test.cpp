#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dlr/textures/texture_dump.h"
#include "kravel_test/temp_folder.h"
#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t RDRAMSize = 8u << 20;

std::vector<uint8_t> readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string jq(const std::string &filter, const fs::path &file) {
    std::string output;
    EXPECT_EQ(platform::run_program({"jq", "-c", filter, file.string()}, &output), 0) << file;
    while (!output.empty() && (output.back() == '\n')) {
        output.pop_back();
    }
    return output;
}

struct DumpFixture {
    kravel_test::TempFolder folder{"dlr_texture_dumps"};
    std::vector<uint8_t> rdram = std::vector<uint8_t>(RDRAMSize);
    std::vector<uint8_t> tmem = std::vector<uint8_t>(4096);
    DLR::TextureDumpLoad loads[512];
    DLR::TextureDumpSource source;

    DumpFixture() {
        for (uint32_t i = 0; i < RDRAMSize; i++) {
            rdram[i] = uint8_t(i * 7 + (i >> 11));
        }
        for (uint32_t i = 0; i < 4096; i++) {
            tmem[i] = uint8_t(i ^ 0x5A);
        }
        source.rdram = rdram.data();
        source.rdramSize = RDRAMSize;
        source.tmem = tmem.data();
        source.loadAt = [this](uint32_t word) { return loads[word]; };
        source.folder = folder.path();
    }

    fs::path file(uint64_t hash, const char *suffix) const {
        return folder.path() / (DLR::textureDumpBaseName(hash) + suffix);
    }
    std::vector<uint8_t> rdramBytes(uint32_t position, uint32_t size) const {
        return std::vector<uint8_t>(rdram.begin() + position, rdram.begin() + position + size);
    }
};

DLR::TileDescriptor makeTile(uint8_t siz, uint16_t tmem, uint16_t line = 0, uint8_t palette = 0) {
    DLR::TileDescriptor tile;
    tile.fmt = 2;
    tile.siz = siz;
    tile.tmem = tmem;
    tile.line = line;
    tile.palette = palette;
    return tile;
}

TEST(TextureDumpTest, TileLoadWritesEveryFileOnceWithTheDocumentedKeys) {
    DumpFixture f;
    // A tile load of 16-bit texels, 64 wide, rows 2 to 9, from column 4.
    DLR::TextureDumpLoad &load = f.loads[0x40];
    load.type = DLR::TextureDumpLoad::Tile;
    load.texture = {0x10000, 0, 2, 64};
    load.tile = makeTile(2, 0x40);
    load.tile.uls = 4 << 2;
    load.tile.ult = 2 << 2;
    load.tile.lrs = 35 << 2;
    load.tile.lrt = 9 << 2;
    // The palette: a TLUT load of 16 entries at word 256 + 16 x 3, from 0x20000.
    DLR::TextureDumpLoad &palette = f.loads[256 + 48];
    palette.type = DLR::TextureDumpLoad::TLUT;
    palette.texture = {0x20000, 0, 2, 1};
    palette.tile = makeTile(2, 256 + 48);
    palette.tile.lrs = 15 << 2;

    const DLR::TileDescriptor drawn = makeTile(0, 0x40, 4, 3);
    std::set<uint64_t> dumped;
    const uint64_t hash = 0x00ab00000000cd01ull;
    DLR::dumpTexture(dumped, hash, f.source, drawn, 32, 8, 0x8000);

    EXPECT_EQ(DLR::textureDumpBaseName(hash), "00ab00000000cd01.v5");
    EXPECT_EQ(readFile(f.file(hash, ".tmem")), f.tmem);
    // rowBytes 128; start 0x10000 + 8; 8 rows; position start + 2 rows.
    EXPECT_EQ(readFile(f.file(hash, ".rice.rdram")), f.rdramBytes(0x10000 + 8 + 256, 128 * 8));
    // 16 entries of 8 bytes in TMEM terms.
    EXPECT_EQ(readFile(f.file(hash, ".rice.palette.rdram")), f.rdramBytes(0x20000, 128));

    EXPECT_EQ(jq("keys_unsorted", f.file(hash, ".rice.json")), R"(["texture","tile","type"])");
    EXPECT_EQ(jq(".tile|keys_unsorted", f.file(hash, ".rice.json")),
              R"(["cms","cmt","fmt","line","lrs","lrt","masks","maskt","palette","shifts","shiftt","siz","tmem","uls","ult"])");
    EXPECT_EQ(jq(".texture", f.file(hash, ".rice.json")), R"({"address":65536,"fmt":0,"siz":2,"width":64})");
    EXPECT_EQ(jq(".type", f.file(hash, ".rice.json")), R"("Tile")");
    EXPECT_EQ(jq(".type", f.file(hash, ".rice.palette.json")), R"("TLUT")");
    EXPECT_EQ(jq("keys_unsorted", f.file(hash, ".tile.json")), R"(["height","tile","tlut","width"])");
    EXPECT_EQ(jq("[.width,.height,.tlut,.tile.palette,.tile.tmem]", f.file(hash, ".tile.json")),
              R"([32,8,"RGBA16",3,64])");
    const std::string text = [&] {
        std::ifstream in(f.file(hash, ".tile.json"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    EXPECT_EQ(text.substr(0, 19), "{\n    \"height\": 8,\n");
    EXPECT_EQ(text.back(), '\n');

    // Met again: nothing is written. A new start (an emptied set) dumps again.
    for (const char *suffix : {".tmem", ".rice.rdram", ".rice.json", ".rice.palette.rdram", ".rice.palette.json",
                               ".tile.json"}) {
        fs::remove(f.file(hash, suffix));
    }
    DLR::dumpTexture(dumped, hash, f.source, drawn, 32, 8, 0x8000);
    EXPECT_TRUE(fs::is_empty(f.folder.path()));
    dumped.clear();
    DLR::dumpTexture(dumped, hash, f.source, drawn, 32, 8, 0x8000);
    EXPECT_TRUE(fs::exists(f.file(hash, ".rice.palette.json")));
}

TEST(TextureDumpTest, LoadKindsTlutModesAndRDRAMClipping) {
    struct Case {
        const char *name;
        uint32_t type;
        DLR::TextureImage texture;
        uint16_t uls, ult, lrs, lrt;
        uint8_t drawnSiz;
        uint16_t line, width, height;
        uint32_t tlut;
        int64_t position;  // -1: no ".rice.rdram"
        uint32_t size;
        const char *typeText;
        const char *tlutText;
    };
    const Case cases[] = {
        // Block of 16-bit texels: lrs 255 texels -> (255 >> 2) x 8 + 8 = 512 bytes; ult unshifted.
        // rowBytes 64 raised to line x 8 = 128 after the position: n = max(512, 128 x 2).
        {"block", 1, {0x30000, 0, 2, 32}, 0, 1, 255, 0x400, 2, 16, 8, 2, 0, 0x30000 + 64, 512, "Block", "None"},
        // A TLUT load at the drawn tile's address: size 0, n from the drawn size (16-bit, 8 x 4).
        {"tlut load", 2, {0x40000, 0, 2, 1}, 0, 0, 15 << 2, 0, 2, 0, 8, 4, 0xC000, 0x40000, 64, "TLUT", "IA16"},
        // Unknown type: written as "Tile", read as size 0 from the image's address.
        {"unknown type", 7, {0x50000, 0, 1, 16}, 0, 0, 0, 0, 1, 0, 16, 1, 0x4000, 0x50000, 16, "Tile", "None"},
        // Rows that run past RDRAM's end: cut there.
        {"past the end", 0, {RDRAMSize - 256, 0, 2, 64}, 0, 0, 0, 7 << 2, 2, 0, 64, 8, 0, RDRAMSize - 256, 256,
         "Tile", "None"},
        // lrt above ult wraps the row count to a huge size: cut at RDRAM's end.
        {"wrapped size", 0, {0x1000, 0, 2, 8}, 0, 4 << 2, 0, 0, 2, 0, 8, 1, 0, 0x1000 + 64, RDRAMSize - 0x1040,
         "Tile", "None"},
        // A start outside RDRAM: no bytes file, the JSON still.
        {"outside", 0, {RDRAMSize + 16, 0, 2, 8}, 0, 0, 0, 0, 2, 0, 8, 1, 0, -1, 0, "Tile", "None"},
    };
    uint64_t hash = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DumpFixture f;
        DLR::TextureDumpLoad &load = f.loads[0x10];
        load.type = c.type;
        load.texture = c.texture;
        load.tile = makeTile(c.texture.siz, 0x10);
        load.tile.uls = c.uls;
        load.tile.ult = c.ult;
        load.tile.lrs = c.lrs;
        load.tile.lrt = c.lrt;
        // The palette load at word 256 counts -1 columns: a palette size of 0.
        f.loads[256].tile.uls = 4;
        std::set<uint64_t> dumped;
        DLR::dumpTexture(dumped, hash, f.source, makeTile(c.drawnSiz, 0x10, c.line), c.width, c.height, c.tlut);
        if (c.position < 0) {
            EXPECT_FALSE(fs::exists(f.file(hash, ".rice.rdram")));
        }
        else {
            EXPECT_EQ(readFile(f.file(hash, ".rice.rdram")), f.rdramBytes(uint32_t(c.position), c.size));
        }
        EXPECT_EQ(jq(".type", f.file(hash, ".rice.json")), std::string("\"") + c.typeText + "\"");
        EXPECT_EQ(jq(".tlut", f.file(hash, ".tile.json")), std::string("\"") + c.tlutText + "\"");
        // Without TLUT no palette files; with it and an empty palette, only the JSON.
        EXPECT_FALSE(fs::exists(f.file(hash, ".rice.palette.rdram")));
        EXPECT_EQ(fs::exists(f.file(hash, ".rice.palette.json")), c.tlut != 0);
        hash++;
    }
}

} // namespace
