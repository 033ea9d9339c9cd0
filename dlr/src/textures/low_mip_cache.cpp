/*
 * Turns a packed file of small texture mips into GPU textures in two stages. Parsing walks the
 * records back to back, checks each level's extent against the buffer and keeps one record per
 * path; a single bad record rejects the whole input. Uploading copies the entire file into one
 * upload buffer, so the offsets found while parsing serve directly as copy sources, then records
 * barriers and copies into the caller's command list. Nothing is submitted here, so the upload
 * buffer has to outlive the execution of those copies.
 */
#include "dlr/textures/low_mip_cache.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "kravel/fnv1a.h"

namespace DLR {
namespace {

// Four bytes of magic and six 32-bit fields (version, width, height, format, mip count, path
// length): 4 + 6 * 4 = 28.
constexpr uint32_t RecordHeaderSize = 28;
constexpr uint32_t MaxVersion = 3;

// Assembles the value byte by byte as little-endian, so it works at any address; a record can
// start unaligned because it follows directly on the previous one's last level.
uint32_t readU32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

uint64_t align512(uint64_t offset) { return (offset + 511) & ~uint64_t(511); }

uint64_t divideUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// The larger side decides: 256x64 gives 9 levels, since 256 halves eight times before reaching 1.
uint32_t fullChainLength(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t largest = std::max(width, height); largest > 1; largest >>= 1) {
        levels++;
    }
    return levels;
}

// One record at `p`; its end in `next`. False when it is not acceptable.
bool parseRecord(const uint8_t *bytes, uint64_t size, uint64_t p, const LowMipFormatConversion &toRenderFormat,
                 const LowMipCacheLimits &limits, LowMipCacheRecord &record, uint64_t &next) {
    // The subtraction relies on p not exceeding size, which the caller's loop condition
    // guarantees.
    if ((size - p) < RecordHeaderSize) {
        return false;
    }
    const uint8_t *header = bytes + p;
    if ((std::memcmp(header, "LOMC", 4) != 0) || (readU32(header + 4) > MaxVersion)) {
        return false;
    }
    record.width = readU32(header + 8);
    record.height = readU32(header + 12);
    record.dxgiFormat = readU32(header + 16);
    const uint32_t mipCount = readU32(header + 20);
    const uint32_t pathLength = readU32(header + 24);
    if ((record.width == 0) || (record.height == 0) || (record.width > limits.maxTextureSize) ||
        (record.height > limits.maxTextureSize) || (mipCount == 0) ||
        (mipCount > fullChainLength(record.width, record.height)) || (pathLength > limits.maxPathLength)) {
        return false;
    }
    const uint64_t arraysOffset = p + RecordHeaderSize;
    // The mip count is already bounded, so this 64-bit sum cannot wrap. The check below has to
    // pass before the two arrays and the path are read.
    uint64_t q = arraysOffset + 8 * uint64_t(mipCount) + pathLength;
    if (q > size) {
        return false;
    }
    record.format = toRenderFormat ? toRenderFormat(record.dxgiFormat) : rhi::RenderFormat::UNKNOWN;
    if ((record.format == rhi::RenderFormat::UNKNOWN) || (uint32_t(record.format) >= rhi::RenderFormatCount)) {
        return false;
    }
    record.path.assign(reinterpret_cast<const char *>(bytes + arraysOffset + 8 * uint64_t(mipCount)), pathLength);
    std::replace(record.path.begin(), record.path.end(), '\\', '/');

    const bool blocks = rhi::RenderFormatIsBlockCompressed(record.format);
    const uint64_t formatSize = rhi::RenderFormatSize(record.format);
    const uint64_t blockSide = blocks ? 4 : 1;
    record.levels.resize(mipCount);
    record.memorySize = 0;
    for (uint32_t i = 0; i < mipCount; i++) {
        LowMipCacheLevel &level = record.levels[i];
        // All sizes come first, then all row pitches: with 3 mips, level 1 has its size at byte 4
        // and its pitch at byte 16 of the arrays.
        level.size = readU32(bytes + arraysOffset + 4 * uint64_t(i));
        const uint64_t rowPitch = readU32(bytes + arraysOffset + 4 * uint64_t(mipCount + i));
        level.width = std::max(record.width >> i, 1u);
        level.height = std::max(record.height >> i, 1u);
        // The copy reads rows of whole elements (texels or 4x4 blocks) `rowLength` texels apart.
        const uint64_t elementsPerPitch = divideUp(rowPitch, formatSize);
        // A 10x10 block-compressed level with 8-byte blocks and a pitch of 256 has 3 columns, 3
        // rows and 32 blocks per pitch, so rowLength becomes 128 texels.
        const uint64_t columns = divideUp(level.width, blockSide);
        const uint64_t rows = divideUp(level.height, blockSide);
        if ((elementsPerPitch < columns) || (elementsPerPitch * blockSide > UINT32_MAX)) {
            return false;
        }
        level.rowLength = uint32_t(elementsPerPitch * blockSide);
        // The last row needs only its used columns, not a full pitch: in the same example 256 * 2
        // + 24 = 536 bytes.
        const uint64_t needed = elementsPerPitch * formatSize * (rows - 1) + columns * formatSize;
        if (needed > level.size) {
            return false;
        }
        // Alignment counts from the start of the whole buffer, not of the record. Testing q first
        // keeps the unsigned subtraction from wrapping.
        q = align512(q);
        if ((q > size) || (level.size > (size - q))) {
            return false;
        }
        level.offset = q;
        q += level.size;
        record.memorySize += level.size;
    }
    // No padding is skipped after the last level, so the next header begins on the very next byte.
    next = q;
    return true;
}

} // namespace

bool parseLowMipCache(const uint8_t *bytes, uint64_t size, const LowMipFormatConversion &toRenderFormat,
                      std::vector<LowMipCacheRecord> &records, const LowMipCacheLimits &limits) {
    records.clear();
    std::vector<LowMipCacheRecord> parsed;
    std::unordered_map<std::string, size_t, kravel::Fnv1aHash, std::equal_to<>> byPath;
    uint64_t p = 0;
    while (p < size) {
        if (parsed.size() >= limits.maxRecords) {
            return false;
        }
        LowMipCacheRecord record;
        uint64_t next = 0;
        if (!parseRecord(bytes, size, p, toRenderFormat, limits, record, next)) {
            return false;
        }
        p = next;
        const auto found = byPath.find(record.path);
        if (found != byPath.end()) {
            // Reusing the earlier slot keeps the order of first appearance and leaves the indices
            // in byPath valid.
            parsed[found->second] = std::move(record);  // the later record of a path wins
        }
        else {
            byPath.emplace(record.path, parsed.size());
            parsed.push_back(std::move(record));
        }
    }
    // Handed over only once the last record has parsed; after a failure the caller's list is
    // empty.
    records = std::move(parsed);
    return true;
}

// Empty input succeeds without creating anything. On failure no upload is added and no command has
// been recorded, because the steps that can return false all come before the barriers.
bool uploadLowMipCache(rhi::RenderDevice *device, rhi::RenderCommandList *commandList, const uint8_t *bytes,
                       uint64_t size, std::unique_ptr<rhi::RenderBuffer> &uploadBuffer,
                       const std::function<bool(const std::string &path)> &alreadyPresent,
                       const LowMipFormatConversion &toRenderFormat, std::vector<LowMipUpload> &uploads) {
    LowMipCacheLimits limits;
    const uint64_t deviceMax = device->getCapabilities().maxTextureSize;
    // A reported maximum of 0 leaves the default limit in force.
    if (deviceMax != 0) {
        limits.maxTextureSize = std::min(limits.maxTextureSize, deviceMax);
    }
    std::vector<LowMipCacheRecord> records;
    if (!parseLowMipCache(bytes, size, toRenderFormat, records, limits)) {
        return false;
    }
    if (size == 0) {
        return true;
    }

    // Releases the buffer of an earlier call before allocating, so copies that read from it must
    // have finished by now.
    uploadBuffer.reset();
    uploadBuffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(size));
    if (uploadBuffer == nullptr) {
        return false;
    }
    void *mapped = uploadBuffer->map();
    if (mapped == nullptr) {
        uploadBuffer.reset();
        return false;
    }
    std::memcpy(mapped, bytes, size_t(size));
    uploadBuffer->unmap();

    std::vector<LowMipUpload> pending;
    std::vector<rhi::RenderTextureBarrier> barriers;
    for (const LowMipCacheRecord &record : records) {
        if (alreadyPresent && alreadyPresent(record.path)) {
            continue;
        }
        LowMipUpload upload;
        upload.path = record.path;
        upload.format = record.format;
        upload.width = record.width;
        upload.height = record.height;
        upload.mipmaps = uint32_t(record.levels.size());
        upload.memorySize = record.memorySize;
        upload.texture = device->createTexture(rhi::RenderTextureDesc::Texture(
            rhi::RenderTextureDimension::TEXTURE_2D, record.width, record.height, 1, upload.mipmaps, 1, record.format));
        if (upload.texture == nullptr) {
            uploadBuffer.reset();
            return false;
        }
        // The barrier keeps a raw pointer; moving the upload afterwards transfers ownership but
        // leaves the texture object where it is.
        barriers.emplace_back(upload.texture.get(), rhi::RenderTextureLayout::COPY_DEST);
        pending.push_back(std::move(upload));
    }
    if (!barriers.empty()) {
        commandList->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    size_t index = 0;
    for (const LowMipCacheRecord &record : records) {
        // The pending list follows the order of the records and paths are unique, so comparing one
        // path at a time picks out the skipped records without asking alreadyPresent again.
        if ((index >= pending.size()) || (pending[index].path != record.path)) {
            continue;
        }
        const rhi::RenderTexture *texture = pending[index].texture.get();
        for (uint32_t i = 0; i < uint32_t(record.levels.size()); i++) {
            const LowMipCacheLevel &level = record.levels[i];
            commandList->copyTextureRegion(
                rhi::RenderTextureCopyLocation::Subresource(texture, i),
                rhi::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), record.format, level.width,
                                                                level.height, 1, level.rowLength, level.offset));
        }
        index++;
    }
    // Appends, so entries the caller already had are kept.
    for (LowMipUpload &upload : pending) {
        uploads.push_back(std::move(upload));
    }
    return true;
}

} // namespace DLR
