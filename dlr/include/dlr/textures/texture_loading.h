// Image files as replacement textures: DDS (every mip level, by the published header layout)
// and PNG (8-bit RGBA through stb_image). Everything here is checked against the file's own
// size and the device's largest texture before any GPU object exists.
#pragma once

#include <cstdint>
#include <vector>

#include "rhi/render_interface.h"

namespace DLR {

enum class DDSTextureType : uint8_t { Texture1D = 0, Texture2D = 1, Texture3D = 2, Cubemap = 3 };

struct DDSDescriptor {
    uint32_t format = 0;  // DXGI format number
    DDSTextureType textureType = DDSTextureType::Texture2D;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t bitsPerPixelOrBlock = 0;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t headerSize = 128;
};

// False for a wrong magic, a header past the bytes or a legacy cube map without all six faces.
bool decodeDDSHeader(const uint8_t *bytes, uint64_t size, DDSDescriptor &descriptor);
void getDDSBlockSize(uint32_t dxgiFormat, uint32_t &blockWidth, uint32_t &blockHeight);
uint32_t getDDSBitsPerPixelOrBlock(uint32_t dxgiFormat);
// The render format of the same name; UNKNOWN for DXGI numbers the render interface lacks.
rhi::RenderFormat toRenderFormat(uint32_t dxgiFormat);

// Where each mip level of a DDS file goes in the upload buffer and what is read of the file.
struct DDSLevelPlan {
    uint64_t sourceOffset = 0;  // file offset of the level's first row
    uint64_t rowBytes = 0;
    uint64_t sourceRows = 0;    // rows the file holds (the rest of the copied rows stay zero)
    uint64_t offset = 0;        // upload-buffer offset, a multiple of 512
    uint64_t pitch = 0;         // a multiple of 256
    uint64_t rows = 0;          // block rows the copy reads
    uint32_t width = 0;         // copy footprint in texels
    uint32_t height = 0;
};

struct DDSUploadPlan {
    DDSDescriptor descriptor;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    uint32_t width = 0;   // rounded up to whole blocks
    uint32_t height = 0;
    uint64_t bufferSize = 0;
    std::vector<DDSLevelPlan> levels;
};

// The whole upload of a DDS file, or false when it cannot be one: a rejected header, a cube map,
// a format without a render format, a 1D texture more than one texel high, sizes above
// `maxTextureSize`, a mip count beyond the full chain, or a file shorter than its levels.
bool planDDSUpload(const uint8_t *bytes, uint64_t size, uint64_t maxTextureSize, DDSUploadPlan &plan);

// The chunks of a PNG up to IEND, checked before decoding: IHDR first, its width and height from
// 1 to `maxTextureSize`, and every chunk (length, type, data, CRC) within the bytes, so that no
// chunk length can make the decoder reserve more than the file holds. The IHDR's size on success.
bool checkPNGChunks(const uint8_t *bytes, uint64_t size, uint64_t maxTextureSize, uint32_t &width,
                    uint32_t &height);

// The PNG's pixels as 8-bit RGBA, or false (nothing allocated beyond stb's own) for bytes
// checkPNGChunks refuses or stb_image cannot decode.
bool decodePNG(const uint8_t *bytes, uint64_t size, uint64_t maxTextureSize, std::vector<uint8_t> &pixels,
               uint32_t &width, uint32_t &height);

// The largest texture the device makes (16384 when it does not say).
uint64_t deviceMaxTextureSize(rhi::RenderDevice *device);

} // namespace DLR
