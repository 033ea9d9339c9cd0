/*
 * Builds low mip cache files in memory and checks what parsing and uploading make of them.
 * appendRecord states the file layout a second time, independently of the parser, and the tests
 * take their expected bytes from the vector it filled. Parsing is checked for levels, offsets and
 * paths and for rejecting a file as a whole; the upload test then goes through the same layout on
 * a Vulkan device. There the uploads and the copies back are recorded in one command list, so the
 * bytes can be compared only after its fence has been waited for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dlr/textures/low_mip_cache.h"
#include "support/vulkan_test_device.h"

namespace {

using rhi::RenderFormat;

// DXGI numbers of the formats used here (28 R8G8B8A8_UNORM, 71 BC1_UNORM, 61 R8_UNORM).
RenderFormat testFormats(uint32_t dxgi) {
    switch (dxgi) {
    case 28:
        return RenderFormat::R8G8B8A8_UNORM;
    case 71:
        return RenderFormat::BC1_UNORM;
    case 61:
        return RenderFormat::R8_UNORM;
    // The rejection cases with format numbers 0 and 98 depend on this result.
    default:
        return RenderFormat::UNKNOWN;
    }
}

// Both values are in bytes and are written as given, without being checked against the texture's
// size, so a test can describe a level that is too short or a pitch that is too small.
struct LevelSpec {
    uint32_t size;
    uint32_t rowPitch;
};

// Appends one record, written from the file layout: fields, arrays, path, then each level's
// bytes (value seed + i) at the next multiple of 512 of the file.
void appendRecord(std::vector<uint8_t> &file, const std::string &path, uint32_t width, uint32_t height, uint32_t dxgi,
                  const std::vector<LevelSpec> &levels, uint8_t seed, uint32_t version = 3, uint32_t mipCount = 0,
                  const char *magic = "LOMC") {
    const auto u32 = [&](uint32_t v) {
        // Writes the lowest byte first whatever the host's byte order is.
        for (int i = 0; i < 4; i++) {
            file.push_back(uint8_t(v >> (8 * i)));
        }
    };
    file.insert(file.end(), magic, magic + 4);
    u32(version);
    u32(width);
    u32(height);
    u32(dxgi);
    // Zero stands for the real number of levels. Any other value is written as it is, without
    // lengthening the arrays that follow, so the header can claim more levels than the record has.
    u32(mipCount != 0 ? mipCount : uint32_t(levels.size()));
    u32(uint32_t(path.size()));
    // The sizes of all levels come first and then all the pitches; they are two arrays, not pairs.
    for (const LevelSpec &level : levels) {
        u32(level.size);
    }
    for (const LevelSpec &level : levels) {
        u32(level.rowPitch);
    }
    file.insert(file.end(), path.begin(), path.end());
    for (const LevelSpec &level : levels) {
        // The boundary counts from the start of the file, not of the record, and a position
        // already on it adds nothing. The record "ui\a.png" below has 28 + 40 + 8 = 76 bytes
        // before its first level, which therefore starts at 512. The filler differs from the seeds
        // in use, so a wrong offset that lands in it is noticed.
        file.resize((file.size() + 511) / 512 * 512, 0xEE);
        for (uint32_t i = 0; i < level.size; i++) {
            // The value wraps after 256 bytes, but the first byte of a level is the record's seed,
            // which is how the tests recognise whose data an offset points to.
            file.push_back(uint8_t(seed + i));
        }
    }
}

bool parse(const std::vector<uint8_t> &file, std::vector<DLR::LowMipCacheRecord> &records) {
    return DLR::parseLowMipCache(file.data(), file.size(), testFormats, records);
}

TEST(LowMipCacheTest, RecordsLevelsAndTheirFileOffsets) {
    std::vector<uint8_t> empty;
    std::vector<DLR::LowMipCacheRecord> records;
    // An empty file is a valid one without records. The data pointer of an empty vector may be
    // null, so the parser has to accept that along with a size of zero.
    EXPECT_TRUE(parse(empty, records));
    EXPECT_TRUE(records.empty());

    std::vector<uint8_t> file;
    // 16x8 RGBA8 with five levels: 16x8, 8x4, 4x2, 2x1, 1x1.
    appendRecord(file, "ui\\a.png", 16, 8, 28, {{512, 64}, {128, 32}, {32, 16}, {8, 8}, {4, 4}}, 1);
    // BC1, 256-byte rows: a row length of 128 texels; 8x8 needs two block rows.
    appendRecord(file, "b.dds", 8, 8, 71, {{256 + 16, 256}}, 2);
    ASSERT_TRUE(parse(file, records));
    ASSERT_EQ(records.size(), 2u);
    const DLR::LowMipCacheRecord &a = records[0];
    // The backslash of the stored path comes back as a forward slash.
    EXPECT_EQ(a.path, "ui/a.png");
    EXPECT_EQ(a.format, RenderFormat::R8G8B8A8_UNORM);
    // The sum of the level sizes, 684 bytes; the filler between the levels is not counted.
    EXPECT_EQ(a.memorySize, 512u + 128 + 32 + 8 + 4);
    // Each side halves on its own and stops at 1, so the height stays there while the width goes
    // from 2 to 1.
    const uint32_t sizes[][2] = {{16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
    ASSERT_EQ(a.levels.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(a.levels[i].width, sizes[i][0]);
        EXPECT_EQ(a.levels[i].height, sizes[i][1]);
        // Level 0 fills 512 to 1024 and level 1 follows without filler; level 1 ends at 1152, so
        // level 2 moves up to 1536.
        EXPECT_EQ(a.levels[i].offset % 512, 0u);
        EXPECT_EQ(file[a.levels[i].offset], 1);
    }
    // The row length is in texels: 64 bytes at 4 bytes each are 16.
    EXPECT_EQ(a.levels[0].rowLength, 16u);
    // 256 bytes hold 32 BC1 blocks of 8 bytes, each 4 texels wide, which makes 128. The last block
    // row needs only its own 16 bytes, hence the level size of 256 + 16.
    EXPECT_EQ(records[1].levels[0].rowLength, 128u);
    EXPECT_EQ(file[records[1].levels[0].offset], 2);
}

TEST(LowMipCacheTest, AnyBadRecordRejectsTheWholeFile) {
    std::vector<uint8_t> good;
    appendRecord(good, "a", 4, 4, 28, {{64, 16}}, 1);
    appendRecord(good, "b", 4, 4, 28, {{64, 16}}, 2);
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
    };
    // The damage comes after two good records, so a parser that kept what it had read so far would
    // fail. The sizes sit just below the limit: a 4x4 RGBA8 level needs 4 rows of 16 bytes, so 63
    // bytes or a pitch of 12 is too little, and the BC1 level is one byte short of 272.
    const Case cases[] = {
        {"four bytes that are not LOMC", [](std::vector<uint8_t> &f) { f.insert(f.end(), {'L', 'O', 'M', 'X'}); }},
        {"version 4", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 4, 4, 28, {{64, 16}}, 3, 4); }},
        {"format 0", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 4, 4, 0, {{64, 16}}, 3); }},
        {"format without render format", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 4, 4, 98, {{64, 16}}, 3); }},
        {"width 0", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 0, 4, 28, {{64, 16}}, 3); }},
        {"huge size", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 1u << 30, 4, 28, {{64, 16}}, 3); }},
        {"more mips than the chain", [](std::vector<uint8_t> &f) {
             // A 4x4 texture has three levels, 4x4, 2x2 and 1x1, so a fourth is one too many.
             appendRecord(f, "c", 4, 4, 28, {{64, 16}, {16, 8}, {4, 4}, {4, 4}}, 3);
         }},
        {"huge mip count", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 4, 4, 28, {{64, 16}}, 3, 3, 0xFFFFFFFF); }},
        {"short level", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 4, 4, 28, {{63, 16}}, 3); }},
        {"row pitch below a row", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 4, 4, 28, {{64, 12}}, 3); }},
        {"short BC1 level", [](std::vector<uint8_t> &f) { appendRecord(f, "c", 8, 8, 71, {{256 + 15, 256}}, 3); }},
        {"level past the end", [](std::vector<uint8_t> &f) {
             appendRecord(f, "c", 4, 4, 28, {{64, 16}}, 3);
             f.resize(f.size() - 1);
         }},
        {"huge level size", [](std::vector<uint8_t> &f) {
             // Headers are not aligned, so the record starts at the old end of the file and its
             // first level size lies 28 bytes further on, after seven 4-byte fields. Added to an
             // offset in 32 bits, 0xFFFFFFFF would wrap to one below that offset and seem to lie
             // inside the file.
             const size_t record = f.size();
             appendRecord(f, "c", 1, 1, 28, {{4, 4}}, 3);
             std::memset(&f[record + 28], 0xFF, 3);  // mipSizes[0] = 0x00FFFFFF, past the file
             f[record + 28 + 3] = 0xFF;              // and 0xFFFFFFFF
         }},
        {"header cut short", [](std::vector<uint8_t> &f) {
             const size_t before = f.size();
             appendRecord(f, "c", 4, 4, 28, {{64, 16}}, 3);
             // Twenty bytes keep the magic, version, width, height and format; the mip count and
             // the path length are gone.
             f.resize(before + 20);
         }},
        {"huge path length", [](std::vector<uint8_t> &f) {
             // The header is complete, but the file ends right after a path length of 0x7FFFFFFF,
             // with neither the arrays nor the path behind it.
             f.insert(f.end(), {'L', 'O', 'M', 'C', 3, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 28, 0, 0, 0, 1, 0, 0, 0,
                                0xFF, 0xFF, 0xFF, 0x7F});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = good;
        c.damage(file);
        // Starts with one stale entry, so the check for an empty result shows that a rejected file
        // also clears what the caller had in the vector.
        std::vector<DLR::LowMipCacheRecord> records(1);
        EXPECT_FALSE(parse(file, records));
        EXPECT_TRUE(records.empty());
    }

    // A path repeated in one file: the later record wins.
    std::vector<uint8_t> repeated = good;
    appendRecord(repeated, "a", 2, 2, 28, {{16, 8}}, 9);
    std::vector<DLR::LowMipCacheRecord> records;
    ASSERT_TRUE(parse(repeated, records));
    // The repeated path does not add an entry: the later record takes the place of the first "a",
    // and "b" stays second.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, "a");
    EXPECT_EQ(records[0].width, 2u);
    EXPECT_EQ(repeated[records[0].levels[0].offset], 9);
}

class LowMipUploadTest : public rhi::test::VulkanTest {};

TEST_F(LowMipUploadTest, TexturesReadBackEqualToTheFilesLevelsAndPresentPathsAreSkipped) {
    std::vector<uint8_t> file;
    appendRecord(file, "skip.png", 4, 4, 28, {{64, 16}}, 7);
    // 8x4 RGBA8 rows 40 bytes apart (8 bytes of padding), then 4x2 packed.
    appendRecord(file, "tex\\a.png", 8, 4, 28, {{40 * 3 + 32, 40}, {32, 16}}, 20);
    // 8x8 BC1, block rows 24 bytes apart (two 8-byte blocks and 8 of padding).
    appendRecord(file, "b.dds", 8, 8, 71, {{24 + 16, 24}}, 90);

    // Filled by the upload call and kept to the end of the test, because a buffer used by recorded
    // commands has to live until they have run.
    std::unique_ptr<rhi::RenderBuffer> uploadBuffer;
    std::vector<DLR::LowMipUpload> uploads;
    auto queue = device()->createCommandQueue(rhi::RenderCommandListType::COPY);
    auto list = queue->createCommandList();
    auto fence = device()->createCommandFence();
    // The list has to be open before the upload call, which records into it and leaves the
    // submission to the caller.
    list->begin();
    ASSERT_TRUE(DLR::uploadLowMipCache(device(), list.get(), file.data(), file.size(), uploadBuffer,
                                       [](const std::string &path) { return path == "skip.png"; }, testFormats,
                                       uploads));
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].path, "tex/a.png");
    EXPECT_EQ(uploads[0].mipmaps, 2u);
    // The row padding counts here: 152 + 32 = 184 bytes, although the packed texels take only 128
    // + 32 = 160.
    EXPECT_EQ(uploads[0].memorySize, 40u * 3 + 32 + 32);
    EXPECT_EQ(uploads[1].format, RenderFormat::BC1_UNORM);

    // Read every level back, tightly packed.
    struct Readback {
        const rhi::RenderTexture *texture;
        uint32_t mip, width, height, rowLength;
        RenderFormat format;
        size_t bytes;
        std::unique_ptr<rhi::RenderBuffer> buffer;
    };
    std::vector<Readback> readbacks;
    readbacks.push_back({uploads[0].texture.get(), 0, 8, 4, 8, RenderFormat::R8G8B8A8_UNORM, 8 * 4 * 4, nullptr});
    readbacks.push_back({uploads[0].texture.get(), 1, 4, 2, 4, RenderFormat::R8G8B8A8_UNORM, 4 * 2 * 4, nullptr});
    readbacks.push_back({uploads[1].texture.get(), 0, 8, 8, 8, RenderFormat::BC1_UNORM, 4 * 8, nullptr});
    std::vector<rhi::RenderTextureBarrier> toSource;
    for (const auto &upload : uploads) {
        toSource.emplace_back(upload.texture.get(), rhi::RenderTextureLayout::COPY_SOURCE);
    }
    // Both textures have to be in the source layout before the copies below read them.
    list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, toSource.data(), uint32_t(toSource.size()));
    for (Readback &r : readbacks) {
        r.buffer = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(r.bytes));
        list->copyTextureRegion(
            rhi::RenderTextureCopyLocation::PlacedFootprint(r.buffer.get(), r.format, r.width, r.height, 1, r.rowLength),
            rhi::RenderTextureCopyLocation::Subresource(r.texture, r.mip));
    }
    list->end();
    queue->executeCommandLists(list.get(), fence.get());
    // The readback buffers hold the result only once the fence has signalled, so mapping them any
    // earlier could show unfinished data.
    ASSERT_TRUE(queue->waitForCommandFence(fence.get()));

    // Expected bytes, from the file's layout: rows of the level at the record's row pitch.
    const auto levelRows = [&](size_t offset, uint32_t rowBytes, uint32_t pitch, uint32_t rows) {
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < rows; y++) {
            out.insert(out.end(), file.begin() + offset + y * pitch, file.begin() + offset + y * pitch + rowBytes);
        }
        return out;
    };
    // "skip.png": header at 0, level at 512 to 576; a: header at 576, levels at 1024 and 1536;
    // b: header at 1568, level at 2048.
    const size_t aLevel0 = 1024;
    // Guards the offsets worked out by hand: if the layout written above changes, the test stops
    // here instead of comparing the wrong bytes.
    ASSERT_EQ(file[aLevel0], 20);
    const size_t aLevel1 = 1536;
    const size_t bLevel0 = 2048;
    ASSERT_EQ(file[bLevel0], 90);
    const std::vector<uint8_t> expected[] = {levelRows(aLevel0, 32, 40, 4), levelRows(aLevel1, 16, 16, 2),
                                             levelRows(bLevel0, 16, 24, 2)};
    for (size_t i = 0; i < readbacks.size(); i++) {
        auto *mapped = static_cast<const uint8_t *>(readbacks[i].buffer->map());
        EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + readbacks[i].bytes), expected[i]) << "readback " << i;
        readbacks[i].buffer->unmap();
    }

    // A rejected file creates nothing and leaves the list untouched.
    std::vector<uint8_t> bad = file;
    // The three records before these bytes are still good, so nothing may be created until the
    // whole file has been parsed.
    bad.insert(bad.end(), {'N', 'O', 'P', 'E'});
    std::vector<DLR::LowMipUpload> none;
    std::unique_ptr<rhi::RenderBuffer> otherBuffer;
    // The list was closed before it was submitted and is not open now, so the call must return
    // without recording a command.
    EXPECT_FALSE(DLR::uploadLowMipCache(device(), list.get(), bad.data(), bad.size(), otherBuffer, {}, testFormats, none));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(otherBuffer, nullptr);
}

} // namespace
