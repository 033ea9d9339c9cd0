// Replacement images from file bytes: PNGs written by PIL read back equal to PIL's own decode,
// DDS files written by ImageMagick land in the upload buffer at their level offsets, and
// crafted or cut files give no texture. On lavapipe under the validation layer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "dlr/textures/texture_cache.h"
#include "dlr/textures/texture_loading.h"
#include "kravel_test/temp_folder.h"
#include "platform/shell.h"
#include "render/render_test.h"

namespace DLR::test {
namespace {

// A file that cannot be opened gives an empty vector, not an error, because the iterators of a
// failed stream compare equal at once. The tests notice through the checks on the bytes they get
// back.
std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first, the order DDS headers use. There is no bounds check, so the
// caller makes sure that at + 4 does not pass the end.
uint32_t u32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
// The counterpart of u32, with the same byte order and the same lack of a bounds check: 0x1007 is
// stored as 07 10 00 00.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}

// A legacy DDS header (128 bytes) followed by `data` bytes.
std::vector<uint8_t> ddsFile(uint32_t width, uint32_t height, uint32_t mips, uint32_t fourCC, uint32_t data,
                             uint32_t caps2 = 0) {
    // The vector starts zeroed, so header fields that are not written below read as 0.
    std::vector<uint8_t> b(128 + data);
    std::memcpy(b.data(), "DDS ", 4);
    // The header's own size leaves out the four magic bytes: 4 + 124 = 128, where the level data
    // starts.
    put32(b, 4, 124);
    put32(b, 8, 0x1007);
    // Height comes before width in a DDS header, the reverse of this function's parameter order.
    put32(b, 12, height);
    put32(b, 16, width);
    put32(b, 28, mips);
    put32(b, 76, 32);
    // A fourCC of 0 selects uncompressed texels described by bit count and channel masks; any
    // other value is stored as the four-character code, and the masks stay zero.
    if (fourCC != 0) {
        put32(b, 80, 0x4);
        put32(b, 84, fourCC);
    }
    else {
        put32(b, 80, 0x41);
        put32(b, 88, 32);
        // Red sits in the lowest byte and alpha in the highest, so the texel bytes run R, G, B, A.
        put32(b, 92, 0xFF);
        put32(b, 96, 0xFF00);
        put32(b, 100, 0xFF0000);
        put32(b, 104, 0xFF000000);
    }
    put32(b, 112, caps2);
    // The pattern runs 1, 6, 11 and so on. As 5 is odd, the byte values repeat only after 256
    // bytes.
    for (uint32_t i = 0; i < data; i++) {
        b[128 + i] = uint8_t(i * 5 + 1);
    }
    return b;
}
// The codes as u32 and put32 see them, first letter in the lowest byte: 0x31545844 is stored as 44
// 58 54 31, "DXT1".
constexpr uint32_t DXT1 = 0x31545844, DXT5 = 0x35545844, DX10 = 0x30315844;

// The DX10 fourCC announces a 20-byte extension after the 128-byte header, so it is asked for as
// part of the data and the texels start at 148. Only its first two words are set here; the other
// 12 bytes keep ddsFile's pattern.
std::vector<uint8_t> dx10File(uint32_t width, uint32_t height, uint32_t dxgi, uint32_t dimension, uint32_t data) {
    std::vector<uint8_t> b = ddsFile(width, height, 1, DX10, 20 + data);
    put32(b, 128, dxgi);
    put32(b, 132, dimension);
    return b;
}

TEST(DDSPlanTest, LevelLayoutsFollowThePaddingRules) {
    DDSUploadPlan plan;
    // 256 x 256 BC1 with 9 levels.
    uint32_t bytes = 0;
    // Block counts per side are 64, 32, 16, 8, 4, 2, 1, 1, 1. The max matters for the last two
    // levels, where 2 / 4 and 1 / 4 give 0 although a level still takes one whole block.
    for (uint32_t m = 0; m < 9; m++) {
        const uint32_t blocks = std::max(1u, (256u >> m) / 4);
        bytes += blocks * blocks * 8;
    }
    // The file is a temporary that is gone after this statement, so the checks below may use the
    // plan's numbers but no pointer into the bytes. The 16384 is the largest texture side
    // accepted.
    ASSERT_TRUE(planDDSUpload(ddsFile(256, 256, 9, DXT1, bytes).data(), 128 + bytes, 16384, plan));
    ASSERT_EQ(plan.levels.size(), 9u);
    EXPECT_EQ(plan.format, rhi::RenderFormat::BC1_UNORM);
    EXPECT_EQ(plan.levels[0].rowBytes, 512u);
    EXPECT_EQ(plan.levels[0].rows, 64u);
    EXPECT_EQ(plan.levels[0].offset, 0u);
    // Level 0 takes 64 rows of 512 bytes, 32768 in all, which is already a multiple of 512, so
    // level 1 follows without a gap.
    EXPECT_EQ(plan.levels[1].offset, 32768u);
    EXPECT_EQ(plan.levels[1].rowBytes, 256u);
    EXPECT_EQ(plan.levels[1].rows, 32u);
    EXPECT_EQ(plan.levels[8].rowBytes, 8u);
    // One block is 8 bytes, but rows in the upload buffer are padded to multiples of 256.
    EXPECT_EQ(plan.levels[8].pitch, 256u);
    EXPECT_EQ(plan.levels[8].rows, 1u);
    for (const DDSLevelPlan &level : plan.levels) {
        EXPECT_EQ(level.offset % 512, 0u);
    }
    // The source offset counts from the start of the file, header included, and the file's rows
    // are packed. It matches the buffer offset plus 128 here only because level 0 needs no
    // padding.
    EXPECT_EQ(plan.levels[1].sourceOffset, 128u + 32768u);

    // 30 x 30 BC3 makes a 32 x 32 texture.
    ASSERT_TRUE(planDDSUpload(ddsFile(30, 30, 1, DXT5, 8 * 8 * 16).data(), 128 + 1024, 16384, plan));
    // 30 texels need 8 blocks of 4, hence 32, and 8 blocks of 16 bytes make the 128-byte row.
    EXPECT_EQ(plan.width, 32u);
    EXPECT_EQ(plan.height, 32u);
    EXPECT_EQ(plan.levels[0].rowBytes, 128u);
    EXPECT_EQ(plan.levels[0].pitch, 256u);

    // 16 x 9 BC1 with 2 levels: level 1 (8 x 4) holds one block row, the copy reads two (12 >> 1
    // rows); the second is left zero.
    ASSERT_TRUE(planDDSUpload(ddsFile(16, 9, 2, DXT1, 4 * 3 * 8 + 2 * 1 * 8).data(), 128 + 112, 16384, plan));
    // The height of 9 is rounded up to 12 first, and 12 >> 1 = 6 texels span two block rows. The
    // file halves the unrounded height, 9 >> 1 = 4, and so stores one. Reading two from the file
    // would run past its 112 data bytes.
    EXPECT_EQ(plan.levels[1].rows, 2u);
    EXPECT_EQ(plan.levels[1].sourceRows, 1u);

    // Header zeros read as one.
    std::vector<uint8_t> zero = ddsFile(0, 0, 0, 0, 4);
    // Four data bytes are exactly one RGBA8 texel, so this passes only if width, height and level
    // count are each taken as 1.
    ASSERT_TRUE(planDDSUpload(zero.data(), zero.size(), 16384, plan));
    EXPECT_EQ(plan.width, 1u);
    EXPECT_EQ(plan.height, 1u);
    EXPECT_EQ(plan.levels.size(), 1u);

    // DX10 BC7 has a render format; the sRGB RGBA8 has none.
    std::vector<uint8_t> bc7 = dx10File(4, 4, 98, 3, 16);
    ASSERT_TRUE(planDDSUpload(bc7.data(), bc7.size(), 16384, plan));
    EXPECT_EQ(plan.format, rhi::RenderFormat::BC7_UNORM);
    DDSDescriptor descriptor;
    ASSERT_TRUE(decodeDDSHeader(bc7.data(), bc7.size(), descriptor));
    // 128 bytes of legacy header plus the 20 of the DX10 extension.
    EXPECT_EQ(descriptor.headerSize, 148u);
    EXPECT_EQ(toRenderFormat(29), rhi::RenderFormat::UNKNOWN);
    EXPECT_EQ(toRenderFormat(28), rhi::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(toRenderFormat(87), rhi::RenderFormat::B8G8R8A8_UNORM);
    EXPECT_EQ(toRenderFormat(41), rhi::RenderFormat::R32_FLOAT);
    EXPECT_EQ(toRenderFormat(61), rhi::RenderFormat::R8_UNORM);

    // A legacy cube map needs all six faces to decode; it still makes no texture.
    std::vector<uint8_t> cube = ddsFile(4, 4, 1, 0, 64 * 6, 0x200 | 0xFC00);
    // 0x200 marks a cube map and the six bits of 0xFC00 name its faces. Each 4 x 4 face takes 64
    // bytes.
    ASSERT_TRUE(decodeDDSHeader(cube.data(), cube.size(), descriptor));
    EXPECT_EQ(descriptor.textureType, DDSTextureType::Cubemap);
    EXPECT_FALSE(planDDSUpload(cube.data(), cube.size(), 16384, plan));
    // Only two face bits are set. The data would suffice for six faces, so the refusal comes from
    // the flags and not from the length.
    std::vector<uint8_t> partial = ddsFile(4, 4, 1, 0, 64 * 6, 0x200 | 0x0C00);
    EXPECT_FALSE(decodeDDSHeader(partial.data(), partial.size(), descriptor));
}

TEST(DDSPlanTest, FilesThatDoNotHoldTheirLevelsAreRefused) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    // The level needs 16384 bytes and the file holds 16383.
    std::vector<uint8_t> shortLevel = ddsFile(64, 64, 1, 0, 64 * 64 * 4 - 1);
    // The levels 8, 4, 2 and 1 texels wide need 32 + 8 + 8 + 8 = 56 bytes; the file holds 55.
    std::vector<uint8_t> shortMip = ddsFile(8, 8, 4, DXT1, 32 + 8 + 8 + 7);
    // An 8 x 8 image has four levels down to 1 x 1, so a fifth is refused on the count alone; 4096
    // bytes would be plenty of data.
    std::vector<uint8_t> tooManyMips = ddsFile(8, 8, 5, DXT1, 4096);
    // A count like this must be refused before anything is looped over or allocated per level.
    std::vector<uint8_t> hugeMips = ddsFile(8, 8, 0xFFFFFFFF, DXT1, 4096);
    std::vector<uint8_t> wide = ddsFile(20000, 1, 1, 0, 4096);
    // Rounding 0xFFFFFFFF up to blocks in 32 bits wraps: adding 3 gives 2, and 2 / 4 is 0 blocks,
    // a level that would seem to fit in any file.
    std::vector<uint8_t> overflow = ddsFile(0xFFFFFFFF, 0xFFFFFFFF, 32, DXT1, 4096);
    // The 64 bytes are enough for 4 x 4 texels of 4 bytes, so the format is what gets this file
    // refused. The same holds for the dimension in the next case.
    std::vector<uint8_t> noFormat = dx10File(4, 4, 29, 3, 64);
    std::vector<uint8_t> tall1D = dx10File(4, 4, 28, 2, 64);
    std::vector<uint8_t> header = ddsFile(4, 4, 1, 0, 0);
    header.resize(100);
    std::vector<uint8_t> dx10Cut = dx10File(4, 4, 28, 3, 64);
    // 140 lies past the legacy header's 128 bytes but before the extension ends at 148.
    dx10Cut.resize(140);
    const Case cases[] = {
        {"level 0 one byte short", shortLevel}, {"last level short", shortMip},
        {"mip count beyond the chain", tooManyMips}, {"mip count 2^32 - 1", hugeMips},
        {"above the largest texture", wide}, {"sizes that overflow 32 bits", overflow},
        {"no render format", noFormat}, {"1D texture four texels high", tall1D},
        {"cut inside the header", header}, {"cut inside the DX10 header", dx10Cut},
        {"three bytes", {0x44, 0x44, 0x53}}, {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
    };
    // Both decoders get the same bytes. A DDS file has no PNG signature, so decodePNG must turn
    // each of these down as well.
    for (const Case &c : cases) {
        DDSUploadPlan plan;
        EXPECT_FALSE(planDDSUpload(c.bytes.data(), c.bytes.size(), 16384, plan)) << c.name;
        std::vector<uint8_t> pixels;
        uint32_t w = 0, h = 0;
        EXPECT_FALSE(decodePNG(c.bytes.data(), c.bytes.size(), 16384, pixels, w, h)) << c.name;
    }
}

// A PNG of the given chunks (type, data, and the length written when not the data's); the CRCs
// stay zero, as the chunk check does not read them.
struct PNGChunk {
    // Exactly four characters are copied from here, whatever the string's length.
    const char *type;
    std::vector<uint8_t> data;
    // Signed and 64 bits wide, so that -1 can mean "use the data's size" without taking away a
    // length that a 32-bit field can hold.
    int64_t length = -1;
};
// An empty chunk list gives the bare eight-byte signature, which one of the cases relies on.
std::vector<uint8_t> pngFile(const std::vector<PNGChunk> &chunks) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto be32 = [&](uint32_t v) {
        // PNG stores its integers highest byte first, unlike the DDS helpers above.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
    };
    for (const PNGChunk &c : chunks) {
        // A false length changes only this field, not the bytes that follow. An IEND claiming 1
        // byte would need 5 more with its CRC, but only the 4 CRC bytes are there.
        be32(c.length < 0 ? uint32_t(c.data.size()) : uint32_t(c.length));
        bytes.insert(bytes.end(), c.type, c.type + 4);
        bytes.insert(bytes.end(), c.data.begin(), c.data.end());
        be32(0);
    }
    return bytes;
}
// The 13 bytes of an IHDR: width and height highest byte first, then 8 bits per channel, colour
// type 6 (RGBA), and zeros for compression, filter and no interlacing.
std::vector<uint8_t> ihdr(uint32_t width, uint32_t height) {
    return {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
            uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), 8, 6, 0, 0, 0};
}

TEST(PNGChunkTest, ChunksOutsideTheFileOrImagesAboveTheLimitAreRefusedBeforeDecoding) {
    const std::vector<uint8_t> idat(10, 0x55);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool accepted;
        uint32_t width = 0, height = 0;   // of an accepted file
    };
    std::vector<uint8_t> trailing = pngFile({{"IHDR", ihdr(300, 200)}, {"IDAT", idat}, {"IEND", {}}});
    // The walk over the chunks ends at IEND, so what follows it must not matter.
    trailing.insert(trailing.end(), {1, 2, 3});
    std::vector<uint8_t> cutHeader = pngFile({{"IHDR", ihdr(4, 4)}, {"IDAT", idat}});
    // Six of the eight bytes of a chunk's length and type, placed right after a complete chunk so
    // that the walk arrives at them.
    cutHeader.insert(cutHeader.end(), {0, 0, 0, 0, 'I', 'E'});
    const Case cases[] = {
        {"image data and end", pngFile({{"IHDR", ihdr(300, 200)}, {"IDAT", idat}, {"IEND", {}}}), true, 300, 200},
        {"bytes after the end", trailing, true, 300, 200},
        {"the largest size", pngFile({{"IHDR", ihdr(1024, 1)}, {"IEND", {}}}), true, 1024, 1},
        // Found by the fuzz target: stb's image-data buffer doubled up to 2 GiB for this claim.
        {"second IDAT claiming 1 GiB",
         pngFile({{"IHDR", ihdr(4, 4)}, {"IDAT", idat}, {"IDAT", idat, 0x3FFFFFF0}, {"IEND", {}}}), false},
        {"IEND claiming a byte", pngFile({{"IHDR", ihdr(4, 4)}, {"IDAT", idat}, {"IEND", {}, 1}}), false},
        {"wider than the limit", pngFile({{"IHDR", ihdr(1025, 1)}, {"IEND", {}}}), false},
        {"higher than the limit", pngFile({{"IHDR", ihdr(1, 1025)}, {"IEND", {}}}), false},
        {"no width", pngFile({{"IHDR", ihdr(0, 4)}, {"IEND", {}}}), false},
        {"IDAT before IHDR", pngFile({{"IDAT", idat}, {"IHDR", ihdr(4, 4)}, {"IEND", {}}}), false},
        {"IHDR of 7 bytes", pngFile({{"IHDR", std::vector<uint8_t>(7, 1)}, {"IEND", {}}}), false},
        {"no IEND", pngFile({{"IHDR", ihdr(4, 4)}, {"IDAT", idat}}), false},
        {"cut inside a chunk header", cutHeader, false},
        {"signature only", pngFile({}), false},
        {"four signature bytes", {0x89, 'P', 'N', 'G'}, false},
    };
    for (const Case &c : cases) {
        uint32_t w = 0, h = 0;
        // Accepted files go through the chunk check only: their image data is filler, not a
        // compressed stream, so decoding them would fail. Refused files also go through decodePNG,
        // which must leave the pixels empty.
        EXPECT_EQ(checkPNGChunks(c.bytes.data(), c.bytes.size(), 1024, w, h), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(w, c.width) << c.name;
            EXPECT_EQ(h, c.height) << c.name;
        } else {
            std::vector<uint8_t> pixels;
            EXPECT_FALSE(decodePNG(c.bytes.data(), c.bytes.size(), 1024, pixels, w, h)) << c.name;
            EXPECT_TRUE(pixels.empty()) << c.name;
        }
    }
}

// Runs the loader on a real device. The upload buffer is handed back with the texture so that
// tests can check the layout the GPU copied from, not just the result.
class TextureLoadingTest : public rhi::test::RenderTest {
protected:
    // Loads on a direct list, waits, and hands back the texture (still in the copy-destination
    // layout) with the upload buffer the loader filled.
    std::unique_ptr<Texture> load(const std::vector<uint8_t> &bytes, std::unique_ptr<rhi::RenderBuffer> &upload,
                                  std::vector<uint8_t> *level0 = nullptr) {
        // Both live outside the lambda because the recorded commands use them until runCommands
        // returns.
        std::unique_ptr<Texture> texture;
        std::unique_ptr<rhi::RenderBuffer> readback;
        runCommands([&](rhi::RenderCommandList *list) {
            texture = TextureCache::loadTextureFromBytes(device(), list, bytes, upload);
            // The readback holds 4 bytes per texel with no row padding, so level0 may only be
            // asked for with formats of that size, not for block-compressed textures.
            if ((texture != nullptr) && (level0 != nullptr)) {
                readback = device()->createBuffer(
                    rhi::RenderBufferDesc::ReadbackBuffer(size_t(texture->width) * texture->height * 4));
                recordReadback(list, texture->texture.get(), readback.get(), texture->format, texture->width,
                               texture->height);
            }
        });
        // Read only now, when the copy has finished. If the load failed or no level0 was asked for
        // there is no readback buffer, and level0 is left untouched.
        if (readback != nullptr) {
            *level0 = readBuffer<uint8_t>(readback.get(), size_t(texture->width) * texture->height * 4);
        }
        return texture;
    }

    // The buffer must exist and hold at least size bytes; callers pass the texture's memorySize.
    std::vector<uint8_t> uploadBytes(rhi::RenderBuffer *buffer, uint64_t size) {
        std::vector<uint8_t> bytes(size);
        const void *mapped = buffer->map();
        std::memcpy(bytes.data(), mapped, size);
        buffer->unmap();
        return bytes;
    }
};

// The seed keeps the images the same from run to run. The expected bytes come from PIL reopening
// the saved PNG, so both sides decode the same file, including the grey, palette and RGB ones that
// must be widened to RGBA.
TEST_F(TextureLoadingTest, PNGsReadBackEqualToPILsDecode) {
    kravel_test::TempFolder folder("dlr_png");
    ASSERT_EQ(platform::run_program(
                  {"/usr/bin/python3", "-c",
                   "import sys, random\n"
                   "from PIL import Image\n"
                   "d = sys.argv[1]\n"
                   "random.seed(3)\n"
                   "def noise(mode, w, h, n):\n"
                   "    return Image.frombytes(mode, (w, h), bytes(random.randrange(256) for _ in range(w*h*n)))\n"
                   "images = {'rgba300x200': noise('RGBA', 300, 200, 4), 'rgb64': noise('RGB', 64, 64, 3),\n"
                   "          'grey_alpha': noise('LA', 17, 9, 2), 'rgb': noise('RGB', 5, 3, 3)}\n"
                   "p = noise('L', 12, 7, 1).convert('P')\n"
                   "p.putpalette(bytes(random.randrange(256) for _ in range(768)))\n"
                   "images['palette'] = p\n"
                   "for name, image in images.items():\n"
                   "    image.save(d + '/' + name + '.png')\n"
                   "    open(d + '/' + name + '.rgba', 'wb').write(Image.open(d + '/' + name + '.png').convert('RGBA').tobytes())\n",
                   folder.path().string()}),
              0);
    // memorySize counts rows padded to 256 bytes: 300 x 4 = 1200 becomes 1280, and 1280 x 200 =
    // 256000. A 64-texel row is exactly 256 bytes and gets no padding.
    struct Case {
        const char *name;
        uint32_t width, height;
        uint64_t memorySize;
    } cases[] = {
        {"rgba300x200", 300, 200, 256000}, {"rgb64", 64, 64, 16384}, {"grey_alpha", 17, 9, 256 * 9},
        {"rgb", 5, 3, 256 * 3}, {"palette", 12, 7, 256 * 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = readFile(folder.path() / (std::string(c.name) + ".png"));
        const std::vector<uint8_t> expected = readFile(folder.path() / (std::string(c.name) + ".rgba"));
        std::unique_ptr<rhi::RenderBuffer> upload;
        std::vector<uint8_t> got;
        std::unique_ptr<Texture> texture = load(bytes, upload, &got);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, rhi::RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->height, c.height);
        EXPECT_EQ(texture->mipmaps, 1u);
        EXPECT_EQ(texture->memorySize, c.memorySize);
        EXPECT_EQ(texture->creationFrame, 0u);
        // These bytes are tightly packed, unlike the upload buffer, so they compare directly with
        // PIL's.
        EXPECT_EQ(got, expected);
    }
    // A cut PNG, a GIF and a PNG header claiming 20000 x 20000 give nothing.
    std::vector<uint8_t> cut = readFile(folder.path() / "rgba300x200.png");
    // Half the file still has a valid header; what it lacks is the rest of the image data and the
    // end chunk.
    cut.resize(cut.size() / 2);
    std::vector<uint8_t> huge = readFile(folder.path() / "rgb.png");
    for (int i = 0; i < 2; i++) {
        const uint32_t v = 20000;
        const uint8_t be[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        // Width is at byte 16, after the 8-byte signature and the chunk's length and type, and
        // height is at 20. The value 20000 is written as 00 00 4E 20.
        std::memcpy(&huge[16 + 4 * i], be, 4);
    }
    for (const std::vector<uint8_t> &bad : {cut, huge, std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'},
                                            std::vector<uint8_t>{0x89, 0x50}}) {
        std::unique_ptr<rhi::RenderBuffer> upload;
        EXPECT_EQ(load(bad, upload), nullptr);
        // A refused file must not leave an upload buffer with the caller either.
        EXPECT_EQ(upload, nullptr);
    }
}

// Works out the buffer layout again from the file's header and the padding rules, without asking
// planDDSUpload, so a mistake in the plan shows up as a byte difference.
TEST_F(TextureLoadingTest, ImageMagickDDSLevelsLandAtTheirOffsets) {
    kravel_test::TempFolder folder("dlr_dds");
    struct Case {
        const char *name;
        const char *compression;
        uint32_t width, height;
        bool mipmaps;
        uint32_t blockBytes;  // 0: 4 bytes per texel
    } cases[] = {
        {"none64", "none", 64, 32, true, 0},
        {"dxt1_256", "dxt1", 256, 256, true, 8},
        {"dxt5_64", "dxt5", 64, 64, true, 16},
        {"dxt5_30", "dxt5", 30, 30, false, 16},
        {"dxt1_9", "dxt1", 20, 9, false, 8},
        {"none_9", "none", 13, 9, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder.path() / (std::string(c.name) + ".dds");
        ASSERT_EQ(platform::run_program({"convert", "-size", std::to_string(c.width) + "x" + std::to_string(c.height),
                                         "plasma:", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%",
                                         "+channel", "-define", std::string("dds:compression=") + c.compression,
                                         "-define", std::string("dds:mipmaps=") + (c.mipmaps ? "8" : "0"),
                                         path.string()}),
                  0);
        const std::vector<uint8_t> bytes = readFile(path);
        ASSERT_GT(bytes.size(), 128u);
        // The level count is taken from the file because the 8 given to convert is only a request.
        // Zero in the header means one level.
        const uint32_t mips = std::max(1u, u32(bytes, 28));
        if (c.mipmaps) {
            EXPECT_GT(mips, 1u);
        }
        std::unique_ptr<rhi::RenderBuffer> upload;
        std::vector<uint8_t> level0;
        std::unique_ptr<Texture> texture = load(bytes, upload, c.blockBytes == 0 ? &level0 : nullptr);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->mipmaps, mips);
        // With a block of 1 the roundings below change nothing, so one set of formulas serves both
        // kinds of file. With 4, a height of 9 becomes 12 and 30 becomes 32.
        const uint32_t block = c.blockBytes == 0 ? 1 : 4;
        const uint32_t roundedHeight = (c.height + block - 1) / block * block;
        EXPECT_EQ(texture->width, (c.width + block - 1) / block * block);
        EXPECT_EQ(texture->height, roundedHeight);
        // The file's levels one after the other; in the buffer at 512-byte offsets with rows
        // padded to 256 bytes.
        const std::vector<uint8_t> buffer = uploadBytes(upload.get(), texture->memorySize);
        // Two cursors: source moves through the file's packed levels from the end of the header,
        // offset through the padded buffer.
        uint64_t source = 128, offset = 0;
        for (uint32_t m = 0; m < mips; m++) {
            const uint32_t w = std::max(1u, c.width >> m), h = std::max(1u, c.height >> m);
            const uint64_t rowBytes = c.blockBytes == 0 ? uint64_t(w) * 4 : uint64_t((w + 3) / 4) * c.blockBytes;
            const uint64_t fileRows = c.blockBytes == 0 ? h : (h + 3) / 4;
            // Copied rows come from the rounded height and file rows from the original one. Where
            // there are more of the former, the extra rows must be zero in the buffer.
            const uint64_t copiedRows = (std::max(1u, roundedHeight >> m) + block - 1) / block;
            const uint64_t pitch = (rowBytes + 255) / 256 * 256;
            // Only the start of a level is aligned, so this comes before the level's rows are
            // compared.
            offset = (offset + 511) / 512 * 512;
            for (uint64_t row = 0; row < copiedRows; row++) {
                for (uint64_t i = 0; i < rowBytes; i++) {
                    const uint8_t want = row < fileRows ? bytes[source + row * rowBytes + i] : 0;
                    // An ASSERT, so that a wrong offset is reported once and not for every byte
                    // after it.
                    ASSERT_EQ(buffer[offset + row * pitch + i], want) << "level " << m << " row " << row << " byte " << i;
                }
            }
            source += fileRows * rowBytes;
            offset += copiedRows * pitch;
        }
        // No padding follows the last level: 13 x 9 texels take 9 rows of 256, 2304 bytes, which
        // is not a multiple of 512.
        EXPECT_EQ(offset, texture->memorySize);
        if (c.blockBytes == 0) {
            // ImageMagick writes B8G8R8A8 masks: the texture reads back as the file's texels.
            EXPECT_EQ(texture->format, rhi::RenderFormat::B8G8R8A8_UNORM);
            const std::vector<uint8_t> first(bytes.begin() + 128, bytes.begin() + 128 + c.width * c.height * 4);
            EXPECT_EQ(level0, first);
        }
    }
    // The same files cut short give nothing.
    const std::vector<uint8_t> whole = readFile(folder.path() / "dxt1_256.dds");
    // The cuts fall inside the header, right after it with no level data, in the middle of the
    // levels, and one byte before the end, where only the smallest level is incomplete.
    for (size_t size : {size_t(100), size_t(128), whole.size() / 2, whole.size() - 1}) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(size));
        std::unique_ptr<rhi::RenderBuffer> upload;
        EXPECT_EQ(load(cut, upload), nullptr) << size;
    }
}

} // namespace
} // namespace DLR::test
