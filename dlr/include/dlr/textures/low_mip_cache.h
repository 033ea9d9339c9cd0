// A texture pack's low-mip cache ("dlr-low-mip-cache.bin"): records of small, GPU-formatted
// stand-ins of its images, each "LOMC", version, width, height, DXGI format, mip count, path
// length (u32 little-endian), the mip sizes and row pitches, the path, then each level's data at
// the next 512-byte file offset. A file is used whole or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rhi/render_interface.h"

namespace DLR {

struct LowMipCacheLevel {
    uint64_t offset = 0;      // file offset of the level's data (a multiple of 512)
    uint32_t size = 0;        // mipSizes[i]
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowLength = 0;   // row length in texels as the copy reads it
};

struct LowMipCacheRecord {
    std::string path;  // '/' separators
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dxgiFormat = 0;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    std::vector<LowMipCacheLevel> levels;
    uint64_t memorySize = 0;  // sum of the level sizes
};

// The render format of a DXGI format number; UNKNOWN when it has none.
using LowMipFormatConversion = std::function<rhi::RenderFormat(uint32_t dxgiFormat)>;

struct LowMipCacheLimits {
    uint64_t maxTextureSize = 16384;  // width and height
    uint32_t maxRecords = 65536;
    uint32_t maxPathLength = 4096;
};

// Parses and checks a whole file. False (and no records) when any record has the wrong magic,
// a version above 3, a size of 0, more mips than the full chain, a format without a render
// format, a level shorter than its rows or a field that runs past the file's end. A path that
// occurs twice keeps its later record.
bool parseLowMipCache(const uint8_t *bytes, uint64_t size, const LowMipFormatConversion &toRenderFormat,
                      std::vector<LowMipCacheRecord> &records, const LowMipCacheLimits &limits = {});

// One texture made from a record.
struct LowMipUpload {
    std::string path;
    std::unique_ptr<rhi::RenderTexture> texture;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipmaps = 0;
    uint64_t memorySize = 0;
};

// Parses the file, copies it into one new upload buffer (stored in `uploadBuffer`), creates a
// texture for every record whose path `alreadyPresent` does not answer true for, and records on
// `commandList` (open) one copy-stage barrier batch to the copy-destination layout and one copy
// per level straight from the file image. False with nothing created or recorded when the file
// is rejected. The textures are left in the copy-destination layout.
bool uploadLowMipCache(rhi::RenderDevice *device, rhi::RenderCommandList *commandList, const uint8_t *bytes,
                       uint64_t size, std::unique_ptr<rhi::RenderBuffer> &uploadBuffer,
                       const std::function<bool(const std::string &path)> &alreadyPresent,
                       const LowMipFormatConversion &toRenderFormat, std::vector<LowMipUpload> &uploads);

} // namespace DLR
