/*
 * Turns the bytes of a DDS or PNG file into a texture and records its upload on a command list.
 * loadTextureFromBytes chooses by the leading bytes. A DDS is first planned level by level against
 * the file's size and then copied by that plan, while a PNG has its chunks checked before
 * stb_image decodes it to RGBA. Copies are recorded, not executed, so the caller must keep the
 * upload buffer alive until the list has run. The texture is left in COPY_DEST, and moving it to a
 * readable layout is the caller's task.
 */
#include "dlr/textures/texture_loading.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <stb_image.h>

#include "dlr/textures/texture_cache.h"

namespace DLR {
namespace {

// Built byte by byte, so the pointer needs no alignment and the host's byte order does not matter.
uint32_t readU32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// The first letter goes into the lowest byte, matching what readU32 returns for the same four
// bytes in a file. DXT1 becomes 0x31545844.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}

// The size is tested first, so an empty buffer is never read. The same holds for isPNG.
bool isDDS(const uint8_t *bytes, uint64_t size) {
    return (size >= 4) && (bytes[0] == 0x44) && (bytes[1] == 0x44) && (bytes[2] == 0x53) && (bytes[3] == 0x20);
}

bool isPNG(const uint8_t *bytes, uint64_t size) {
    return (size >= 4) && (bytes[0] == 0x89) && (bytes[1] == 0x50) && (bytes[2] == 0x4E) && (bytes[3] == 0x47);
}

// DXGI numbers of the formats the headers name.
enum : uint32_t {
    R32G32B32A32_FLOAT = 2,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_SNORM = 13,
    R32G32_FLOAT = 16,
    R10G10B10A2_UNORM = 24,
    R8G8B8A8_UNORM = 28,
    R8G8B8A8_SNORM = 31,
    R16G16_FLOAT = 34,
    R16G16_UNORM = 35,
    R16G16_SNORM = 37,
    R32_FLOAT = 41,
    R8G8_UNORM = 49,
    R8G8_SNORM = 51,
    R16_FLOAT = 54,
    R16_UNORM = 56,
    R8_UNORM = 61,
    A8_UNORM = 65,
    R8G8_B8G8_UNORM = 68,
    G8R8_G8B8_UNORM = 69,
    BC1_UNORM = 71,
    BC2_UNORM = 74,
    BC3_UNORM = 77,
    BC4_UNORM = 80,
    BC4_SNORM = 81,
    BC5_UNORM = 83,
    BC5_SNORM = 84,
    B5G6R5_UNORM = 85,
    B5G5R5A1_UNORM = 86,
    B8G8R8A8_UNORM = 87,
    B8G8R8X8_UNORM = 88,
    YUY2 = 107,
    B4G4R4A4_UNORM = 115,
};

// The field holds either four letters or a plain number, so both kinds of case appear. An unknown
// code gives 0, for which toRenderFormat returns UNKNOWN, and planDDSUpload then refuses the file.
// DXT2 and DXT4 share the formats of DXT3 and DXT5, so their premultiplied alpha is not recorded.
uint32_t formatFromFourCC(uint32_t code) {
    switch (code) {
    case fourCC('D', 'X', 'T', '1'): return BC1_UNORM;
    case fourCC('D', 'X', 'T', '2'):
    case fourCC('D', 'X', 'T', '3'): return BC2_UNORM;
    case fourCC('D', 'X', 'T', '4'):
    case fourCC('D', 'X', 'T', '5'): return BC3_UNORM;
    case fourCC('A', 'T', 'I', '1'):
    case fourCC('B', 'C', '4', 'U'): return BC4_UNORM;
    case fourCC('B', 'C', '4', 'S'): return BC4_SNORM;
    case fourCC('A', 'T', 'I', '2'):
    case fourCC('B', 'C', '5', 'U'): return BC5_UNORM;
    case fourCC('B', 'C', '5', 'S'): return BC5_SNORM;
    case fourCC('R', 'G', 'B', 'G'): return R8G8_B8G8_UNORM;
    case fourCC('G', 'R', 'G', 'B'): return G8R8_G8B8_UNORM;
    case fourCC('Y', 'U', 'Y', '2'): return YUY2;
    case 23: return B5G6R5_UNORM;
    case 25: return B5G5R5A1_UNORM;
    case 26: return B4G4R4A4_UNORM;
    case 28: return R8_UNORM;
    case 31: return R10G10B10A2_UNORM;
    case 36: return R16G16B16A16_UNORM;
    case 110: return R16G16B16A16_SNORM;
    case 111: return R16_FLOAT;
    case 112: return R16G16_FLOAT;
    case 113: return R16G16B16A16_FLOAT;
    case 114: return R32_FLOAT;
    case 115: return R32G32_FLOAT;
    case 116: return R32G32B32A32_FLOAT;
    default: return 0;
    }
}

constexpr uint32_t DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40, DDPF_LUMINANCE = 0x20000,
                   DDPF_BUMPDUDV = 0x80000;
// Wider than 32 bits on purpose: no mask read from a file can equal it, not even 0xFFFFFFFF, which
// the R32_FLOAT row uses as a real mask. That is why MaskRow stores its masks as 64-bit values.
constexpr uint64_t Any = ~0ull;

struct MaskRow {
    uint32_t flag, bits;
    uint64_t r, g, b, a;
    uint32_t format;
};

// Flag, bit count and all four masks must agree with a row. The alpha mask alone can decide: 32
// bits with 0xFF0000, 0xFF00, 0xFF is B8G8R8A8 with alpha 0xFF000000 and B8G8R8X8 with alpha 0. A
// format found here can still lack a render format, as B5G6R5 does, and planDDSUpload then refuses
// it.
const MaskRow maskRows[] = {
    {DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, R8G8B8A8_UNORM},
    {DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, B8G8R8A8_UNORM},
    {DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, B8G8R8X8_UNORM},
    {DDPF_RGB, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, R10G10B10A2_UNORM},
    {DDPF_RGB, 32, 0xFFFF, 0xFFFF0000, 0, 0, R16G16_UNORM},
    {DDPF_RGB, 32, 0xFFFFFFFF, 0, 0, 0, R32_FLOAT},
    {DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, Any, B8G8R8X8_UNORM},
    {DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, B5G5R5A1_UNORM},
    {DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0, B5G6R5_UNORM},
    {DDPF_RGB, 16, 0xF00, 0xF0, 0xF, 0xF000, B4G4R4A4_UNORM},
    {DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0, R8_UNORM},
    {DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0xFF00, R8G8_UNORM},
    {DDPF_LUMINANCE, 16, 0xFFFF, 0, 0, 0, R16_UNORM},
    {DDPF_LUMINANCE, 16, 0xFF, 0, 0, 0xFF00, R8G8_UNORM},
    {DDPF_ALPHA, 8, Any, Any, Any, Any, A8_UNORM},
    {DDPF_BUMPDUDV, 16, 0xFF, 0xFF00, 0, 0, R8G8_SNORM},
    {DDPF_BUMPDUDV, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, R8G8B8A8_SNORM},
    {DDPF_BUMPDUDV, 32, 0xFFFF, 0xFFFF0000, 0, 0, R16G16_SNORM},
};

uint32_t formatFromMasks(uint32_t flags, uint32_t bits, const uint32_t masks[4]) {
    // The order of this list is the priority when several flags are set. A header with both
    // DDPF_RGB and DDPF_ALPHA is compared with the RGB rows only.
    for (uint32_t flag : {DDPF_RGB, DDPF_LUMINANCE, DDPF_ALPHA, DDPF_BUMPDUDV}) {
        if ((flags & flag) == 0) {
            continue;
        }
        for (const MaskRow &row : maskRows) {
            if ((row.flag != flag) || (row.bits != bits)) {
                continue;
            }
            const uint64_t wanted[4] = {row.r, row.g, row.b, row.a};
            bool match = true;
            for (int i = 0; i < 4; i++) {
                match = match && ((wanted[i] == Any) || (wanted[i] == masks[i]));
            }
            if (match) {
                return row.format;
            }
        }
        return 0;  // the first flag that is set decides
    }
    return 0;
}

// Works for any nonzero multiple, not just powers of two: 300 rounded up to 256 gives 512, and 256
// stays 256. ceilDiv counts the blocks needed to cover a length, so 5 texels in blocks of 4 take
// 2.
uint64_t roundUp(uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }
uint64_t ceilDiv(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

} // namespace

// Uncompressed formats report a 1x1 block, so the same block arithmetic in planDDSUpload serves
// both kinds.
void getDDSBlockSize(uint32_t dxgiFormat, uint32_t &blockWidth, uint32_t &blockHeight) {
    const bool compressed = ((dxgiFormat >= 70) && (dxgiFormat <= 84)) || ((dxgiFormat >= 94) && (dxgiFormat <= 99));
    blockWidth = compressed ? 4 : 1;
    blockHeight = compressed ? 4 : 1;
}

// The unit depends on the format: bits per 4x4 block for compressed formats, bits per pixel for
// the rest. It must therefore agree with getDDSBlockSize about which numbers are compressed. A BC1
// row 256 texels wide is 64 blocks of 64 bits, or 512 bytes.
uint32_t getDDSBitsPerPixelOrBlock(uint32_t f) {
    if ((f >= 70 && f <= 72) || (f >= 79 && f <= 81)) {
        return 64;  // BC1, BC4
    }
    if ((f >= 73 && f <= 78) || (f >= 82 && f <= 84) || (f >= 94 && f <= 99)) {
        return 128;  // BC2, BC3, BC5, BC6H, BC7
    }
    if (f >= 1 && f <= 4) return 128;
    if (f >= 5 && f <= 8) return 96;
    if (f >= 9 && f <= 22) return 64;
    if (f >= 23 && f <= 47) return 32;
    if ((f >= 48 && f <= 59) || (f >= 85 && f <= 86)) return 16;
    if (f >= 60 && f <= 65) return 8;
    if (f == 66) return 1;
    if (f == 67) return 32;
    if (f == 68 || f == 69) return 16;
    if (f >= 87 && f <= 93) return 32;
    switch (f) {
    case 100: case 101: return 32;               // AYUV, Y410
    case 102: return 64;                         // Y416
    case 103: case 106: case 110: return 12;     // NV12, 420_OPAQUE, NV11
    case 104: case 105: return 24;               // P010, P016
    case 107: return 16;                         // YUY2
    case 108: case 109: return 32;               // Y210, Y216
    case 111: case 112: case 113: return 8;      // AI44, IA44, P8
    case 114: case 115: return 16;               // A8P8, B4G4R4A4
    // Unknown numbers, 0 included, get a nominal size. planDDSUpload rejects a format with no
    // render equivalent before using it.
    default: return 32;
    }
}

// Maps whole runs of DXGI numbers by their distance from the first one, so 77 becomes BC1_TYPELESS
// plus 7. This relies on RenderFormat listing each run in DXGI order; inserting or reordering an
// enumerator inside a run would silently change the formats of loaded files. Numbers outside the
// runs, such as 29 or 85, give UNKNOWN.
rhi::RenderFormat toRenderFormat(uint32_t f) {
    using rhi::RenderFormat;
    const auto at = [](uint32_t base, uint32_t index) { return RenderFormat(base + index); };
    if (f >= 1 && f <= 18) return RenderFormat(f);
    if (f == 27 || f == 28) return at(uint32_t(RenderFormat::R8G8B8A8_TYPELESS), f - 27);
    if (f >= 30 && f <= 32) return at(uint32_t(RenderFormat::R8G8B8A8_UINT), f - 30);
    if (f >= 33 && f <= 38) return at(uint32_t(RenderFormat::R16G16_TYPELESS), f - 33);
    if (f == 39) return RenderFormat::R32_TYPELESS;
    if (f == 40) return RenderFormat::D32_FLOAT;
    if (f >= 41 && f <= 43) return at(uint32_t(RenderFormat::R32_FLOAT), f - 41);
    if (f >= 48 && f <= 52) return at(uint32_t(RenderFormat::R8G8_TYPELESS), f - 48);
    if (f >= 53 && f <= 59) return at(uint32_t(RenderFormat::R16_TYPELESS), f - 53);
    if (f >= 60 && f <= 64) return at(uint32_t(RenderFormat::R8_TYPELESS), f - 60);
    if (f >= 70 && f <= 84) return at(uint32_t(RenderFormat::BC1_TYPELESS), f - 70);
    if (f == 87) return RenderFormat::B8G8R8A8_UNORM;
    if (f >= 94 && f <= 99) return at(uint32_t(RenderFormat::BC6H_TYPELESS), f - 94);
    return RenderFormat::UNKNOWN;
}

// Reads the fixed header, and the extended one when present, into d. It returns false for a wrong
// magic, a header cut short or an incomplete cube map. Whether the pixel data fits is left to
// planDDSUpload.
bool decodeDDSHeader(const uint8_t *bytes, uint64_t size, DDSDescriptor &d) {
    if (!isDDS(bytes, size) || (size < 128)) {
        return false;
    }
    d = DDSDescriptor();
    const uint32_t flags = readU32(bytes + 8);
    // Writers may leave unused fields at 0. Raising them to 1 lets the later code divide, shift
    // and loop without special cases: a mip count of 0 means one level.
    d.height = std::max<uint32_t>(readU32(bytes + 12), 1);
    d.width = std::max<uint32_t>(readU32(bytes + 16), 1);
    d.depth = std::max<uint32_t>(readU32(bytes + 24), 1);
    d.mipCount = std::max<uint32_t>(readU32(bytes + 28), 1);
    const uint32_t pixelFlags = readU32(bytes + 80);
    const uint32_t code = readU32(bytes + 84);
    const uint32_t bitCount = readU32(bytes + 88);
    const uint32_t masks[4] = {readU32(bytes + 92), readU32(bytes + 96), readU32(bytes + 100), readU32(bytes + 104)};
    const uint32_t caps2 = readU32(bytes + 112);
    // The extended header carries its own DXGI number, so the pixel format masks are ignored on
    // this path. It takes 20 bytes more, which makes the data start at 148 instead of 128.
    if (((pixelFlags & DDPF_FOURCC) != 0) && (code == fourCC('D', 'X', '1', '0'))) {
        if (size < 148) {
            return false;
        }
        d.format = readU32(bytes + 128);
        const uint8_t dimension = bytes[132];
        const uint32_t misc = readU32(bytes + 136);
        // Depth is forced to 1 for 1D and 2D, so a stray depth value cannot fail the size limit
        // later. Only dimension 4 keeps the header's depth; values other than 2, 3 and 4 leave the
        // default texture type.
        if (dimension == 2) {
            d.textureType = DDSTextureType::Texture1D;
            d.depth = 1;
        }
        else if (dimension == 3) {
            d.textureType = ((misc & 0x4) != 0) ? DDSTextureType::Cubemap : DDSTextureType::Texture2D;
            d.depth = 1;
        }
        else if (dimension == 4) {
            d.textureType = DDSTextureType::Texture3D;
        }
        d.headerSize = 148;
    }
    else {
        d.format = ((pixelFlags & DDPF_FOURCC) != 0) ? formatFromFourCC(code) : formatFromMasks(pixelFlags, bitCount, masks);
        // Either the caps bit or the header's own depth flag is enough to mark a volume, and this
        // is tested before the cube map bits.
        if (((caps2 & 0x200000) != 0) || ((flags & 0x800000) != 0)) {
            d.textureType = DDSTextureType::Texture3D;
        }
        else if ((caps2 & 0x200) != 0) {
            // The six bits in 0xFC00 stand for the six faces. A cube map that lacks one of them is
            // refused.
            if ((caps2 & 0xFC00) != 0xFC00) {
                return false;
            }
            d.textureType = DDSTextureType::Cubemap;
            d.depth = 1;
        }
        d.headerSize = 128;
    }
    d.bitsPerPixelOrBlock = getDDSBitsPerPixelOrBlock(d.format);
    getDDSBlockSize(d.format, d.blockWidth, d.blockHeight);
    return true;
}

// Works out, for every mip level, where its rows lie in the file and where they go in the upload
// buffer. No GPU object is created here, and setDDS relies on a true result to copy without
// further bounds checks.
bool planDDSUpload(const uint8_t *bytes, uint64_t size, uint64_t maxTextureSize, DDSUploadPlan &plan) {
    plan = DDSUploadPlan();
    DDSDescriptor &d = plan.descriptor;
    if (!decodeDDSHeader(bytes, size, d) || (size < d.headerSize)) {
        return false;
    }
    // No texture dimension for a cube map; nothing to create without a render format.
    plan.format = toRenderFormat(d.format);
    if ((d.textureType == DDSTextureType::Cubemap) || (plan.format == rhi::RenderFormat::UNKNOWN)) {
        return false;
    }
    if ((d.textureType == DDSTextureType::Texture1D) && (d.height > 1)) {
        return false;
    }
    // Besides respecting the device, this limit bounds the sizes that enter the products below.
    if ((d.width > maxTextureSize) || (d.height > maxTextureSize) || (d.depth > maxTextureSize)) {
        return false;
    }
    // Block formats need whole blocks at the top level, so the texture may be slightly larger than
    // the image: a width of 30 becomes 32. Plain formats are unchanged.
    const uint64_t roundedWidth = roundUp(d.width, d.blockWidth);
    const uint64_t roundedHeight = roundUp(d.height, d.blockHeight);
    // Counts the levels down to 1x1 by halving the longer side. 256x64 allows 9 levels and 5x5
    // allows 3 (5, 2, 1). A header that asks for more is refused.
    uint32_t fullChain = 1;
    for (uint64_t largest = std::max<uint64_t>(d.width, d.height); largest > 1; largest >>= 1) {
        fullChain++;
    }
    if (d.mipCount > fullChain) {
        return false;
    }
    plan.width = uint32_t(roundedWidth);
    plan.height = uint32_t(roundedHeight);
    const uint64_t formatSize = rhi::RenderFormatSize(plan.format);
    uint64_t running = 0;
    uint64_t sourceBits = 0;
    for (uint32_t m = 0; m < d.mipCount; m++) {
        DDSLevelPlan level;
        // Counted from the file's own size, while level.rows, width and height below come from the
        // rounded size. The two can differ on smaller levels, so both are kept.
        const uint64_t blocksWide = ceilDiv(std::max<uint64_t>(uint64_t(d.width) >> m, 1), d.blockWidth);
        const uint64_t blocksHigh = ceilDiv(std::max<uint64_t>(uint64_t(d.height) >> m, 1), d.blockHeight);
        // Levels start at multiples of 512 and rows at multiples of 256, the alignments Direct3D
        // 12 requires for buffer to texture copies. A BC1 level 64 texels wide has 128-byte rows
        // and a pitch of 256.
        level.offset = roundUp(running, 512);
        level.rowBytes = (uint64_t(d.bitsPerPixelOrBlock) * blocksWide + 7) / 8;
        level.pitch = roundUp(level.rowBytes, 256);
        level.rows = ceilDiv(std::max<uint64_t>(roundedHeight >> m, 1), d.blockHeight);
        // With height 9 in 4x4 blocks, the rounded height is 12. At level 1 the file has 9 >> 1 =
        // 4 texels, one block row, but the texture has 12 >> 1 = 6, two block rows. Only one row
        // is read from the file; the other stays zero.
        level.sourceRows = std::min(blocksHigh, level.rows);
        level.sourceOffset = d.headerSize + sourceBits / 8;
        level.width = uint32_t(std::max<uint64_t>(roundedWidth >> m, 1));
        level.height = uint32_t(std::max<uint64_t>(roundedHeight >> m, 1));
        // The copy reads whole rows of the footprint's row width.
        if (ceilDiv(level.pitch, formatSize) * d.blockWidth < level.width) {
            return false;
        }
        // The file's own layout must hold the level.
        if ((level.sourceOffset > size) || (level.sourceRows * level.rowBytes > size - level.sourceOffset)) {
            return false;
        }
        running = level.offset + level.rows * level.pitch;
        // A volume stores all slices of a level before the next level, so the file position has to
        // step over them: depth 8 gives 8 slices at level 0 and 4 at level 1. The buffer position
        // above advances by one slice per level.
        const uint64_t slices = (d.textureType == DDSTextureType::Texture3D) ? std::max<uint64_t>(uint64_t(d.depth) >> m, 1) : 1;
        sourceBits += blocksWide * blocksHigh * d.bitsPerPixelOrBlock * slices;
        plan.levels.push_back(level);
    }
    plan.bufferSize = running;
    return true;
}

// Walks the chunk list from the signature to IEND and takes the size from the first chunk. This
// bounds the dimensions before the decoder allocates memory for them, and rejects a file that ends
// early.
bool checkPNGChunks(const uint8_t *bytes, uint64_t size, uint64_t maxTextureSize, uint32_t &width,
                    uint32_t &height) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if ((size < 8) || (std::memcmp(bytes, signature, 8) != 0)) {
        return false;
    }
    const auto be32 = [](const uint8_t *p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    };
    uint64_t at = 8;
    bool first = true;
    while (true) {
        // A chunk has 12 bytes around its data: length, type and checksum. The subtraction cannot
        // wrap, because at starts at 8 in a file of at least 8 bytes and each step is checked to
        // end within size.
        if (size - at < 12) {
            return false;
        }
        const uint64_t length = be32(bytes + at);
        const uint8_t *type = bytes + at + 4;
        if (length > size - at - 12) {
            return false;
        }
        if (first) {
            // Width and height are the first 8 bytes of IHDR, so a shorter chunk must be refused
            // before they are read.
            if ((std::memcmp(type, "IHDR", 4) != 0) || (length < 8)) {
                return false;
            }
            const uint32_t w = be32(bytes + at + 8);
            const uint32_t h = be32(bytes + at + 12);
            if ((w == 0) || (h == 0) || (w > maxTextureSize) || (h > maxTextureSize)) {
                return false;
            }
            width = w;
            height = h;
            first = false;
        }
        // An IHDR of 13 bytes moves the position from 8 to 33. Even an empty chunk advances by 12,
        // so the loop ends. type still points at the chunk just passed, which the next test needs.
        at += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0) {
            return true;
        }
    }
}

bool decodePNG(const uint8_t *bytes, uint64_t size, uint64_t maxTextureSize, std::vector<uint8_t> &pixels,
               uint32_t &width, uint32_t &height) {
    uint32_t headerWidth = 0, headerHeight = 0;
    // stb_image takes the length as an int, so larger buffers are refused before the cast.
    if ((size > uint64_t(INT_MAX)) || !checkPNGChunks(bytes, size, maxTextureSize, headerWidth, headerHeight)) {
        return false;
    }
    int w = 0, h = 0, channels = 0;
    // The 4 requests RGBA whatever the file holds. channels receives the file's own count and is
    // not used.
    stbi_uc *decoded = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
    if (decoded == nullptr) {
        return false;
    }
    // The size limit was applied to the header's values, so the decoded image must have exactly
    // those. The decoder's memory is freed here as well as on the normal path.
    if ((uint32_t(w) != headerWidth) || (uint32_t(h) != headerHeight)) {
        stbi_image_free(decoded);
        return false;
    }
    width = uint32_t(w);
    height = uint32_t(h);
    // Widening to size_t first keeps the product from overflowing 32 bits for large images.
    pixels.assign(decoded, decoded + size_t(width) * height * 4);
    stbi_image_free(decoded);
    return true;
}

// A device that reports 0 has given no limit, and 16384 is used in its place.
uint64_t deviceMaxTextureSize(rhi::RenderDevice *device) {
    const uint64_t value = device->getCapabilities().maxTextureSize;
    return (value == 0) ? 16384 : value;
}

// Returns null when the bytes are neither format or do not pass their checks; the applying code
// then skips the entry. The file's content decides, not its name. On a null result nothing has
// been recorded on the command list.
std::unique_ptr<Texture> TextureCache::loadTextureFromBytes(rhi::RenderDevice *device,
                                                            rhi::RenderCommandList *commandList,
                                                            const std::vector<uint8_t> &bytes,
                                                            std::unique_ptr<rhi::RenderBuffer> &uploadBuffer) {
    auto texture = std::make_unique<Texture>();
    if (isDDS(bytes.data(), bytes.size())) {
        if (setDDS(texture.get(), device, commandList, bytes.data(), bytes.size(), uploadBuffer)) {
            return texture;
        }
        return nullptr;
    }
    if (isPNG(bytes.data(), bytes.size())) {
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        if (!decodePNG(bytes.data(), bytes.size(), deviceMaxTextureSize(device), pixels, width, height)) {
            return nullptr;
        }
        setRGBA32(texture.get(), device, commandList, pixels.data(), width, height, width * 4, uploadBuffer);
        return texture;
    }
    return nullptr;
}

// rowPitch is the distance in bytes between rows of pixels, which must hold height such rows.
// Creates a single-level texture and records its copy.
void TextureCache::setRGBA32(Texture *texture, rhi::RenderDevice *device, rhi::RenderCommandList *commandList,
                             const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t rowPitch,
                             std::unique_ptr<rhi::RenderBuffer> &uploadBuffer) {
    texture->format = rhi::RenderFormat::R8G8B8A8_UNORM;
    texture->width = width;
    texture->height = height;
    texture->mipmaps = 1;
    texture->texture =
        device->createTexture(rhi::RenderTextureDesc::Texture2D(width, height, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
    // Rows in the buffer start at multiples of 256: 100 pixels take 400 bytes and are spaced 512
    // apart.
    const uint64_t alignedRowPitch = roundUp(rowPitch, 256);
    const uint64_t size = alignedRowPitch * height;
    uploadBuffer.reset();
    uploadBuffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(size));
    // The upload size, row padding included, is what the replacement memory figures count for this
    // texture.
    texture->memorySize = size;
    auto *mapped = static_cast<uint8_t *>(uploadBuffer->map());
    // A width of 64 gives exactly 256 bytes per row, so source and buffer have the same layout and
    // one copy does it. Otherwise each row is placed separately, because the source has no padding
    // between rows.
    if (alignedRowPitch == rowPitch) {
        std::memcpy(mapped, pixels, size_t(size));
    }
    else {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(mapped + row * alignedRowPitch, pixels + size_t(row) * rowPitch, rowPitch);
        }
    }
    uploadBuffer->unmap();
    commandList->barriers(rhi::RenderBarrierStage::COPY,
                          rhi::RenderTextureBarrier(texture->texture.get(), rhi::RenderTextureLayout::COPY_DEST));
    // The footprint gives its row width in pixels, not bytes, hence the division by 4: a 512-byte
    // pitch is passed as 128.
    commandList->copyTextureRegion(
        rhi::RenderTextureCopyLocation::Subresource(texture->texture.get(), 0),
        rhi::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), rhi::RenderFormat::R8G8B8A8_UNORM, width,
                                                        height, 1, uint32_t(alignedRowPitch / 4), 0));
}

// Planning comes first, so on false neither the texture, the upload buffer nor the command list
// has been touched.
bool TextureCache::setDDS(Texture *texture, rhi::RenderDevice *device, rhi::RenderCommandList *commandList,
                          const uint8_t *bytes, uint64_t size, std::unique_ptr<rhi::RenderBuffer> &uploadBuffer) {
    DDSUploadPlan plan;
    if (!planDDSUpload(bytes, size, deviceMaxTextureSize(device), plan)) {
        return false;
    }
    const DDSDescriptor &d = plan.descriptor;
    const rhi::RenderTextureDimension dimension = (d.textureType == DDSTextureType::Texture1D)
                                                      ? rhi::RenderTextureDimension::TEXTURE_1D
                                                  : (d.textureType == DDSTextureType::Texture3D)
                                                      ? rhi::RenderTextureDimension::TEXTURE_3D
                                                      : rhi::RenderTextureDimension::TEXTURE_2D;
    texture->texture = device->createTexture(
        rhi::RenderTextureDesc::Texture(dimension, plan.width, plan.height, 1, d.mipCount, 1, plan.format));
    texture->width = plan.width;
    texture->height = plan.height;
    texture->mipmaps = d.mipCount;
    texture->format = plan.format;

    uploadBuffer.reset();
    uploadBuffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(plan.bufferSize));
    texture->memorySize = plan.bufferSize;
    auto *mapped = static_cast<uint8_t *>(uploadBuffer->map());
    // Clears the row padding and the block rows that the texture has but the file does not, so no
    // stale memory reaches the GPU.
    std::memset(mapped, 0, size_t(plan.bufferSize));
    for (const DDSLevelPlan &level : plan.levels) {
        const uint8_t *source = bytes + level.sourceOffset;
        // A row size divisible by 256 equals its pitch, so the file's rows are spaced as in the
        // buffer. The row counts must match too: the plan checked the file only for sourceRows,
        // and copying all rows could read past its end.
        if ((level.rowBytes % 256 == 0) && (level.sourceRows == level.rows)) {
            std::memcpy(mapped + level.offset, source, size_t(level.rows * level.pitch));
        }
        else {
            for (uint64_t row = 0; row < level.sourceRows; row++) {
                std::memcpy(mapped + level.offset + row * level.pitch, source + row * level.rowBytes,
                            size_t(level.rowBytes));
            }
        }
    }
    uploadBuffer->unmap();
    commandList->barriers(rhi::RenderBarrierStage::COPY,
                          rhi::RenderTextureBarrier(texture->texture.get(), rhi::RenderTextureLayout::COPY_DEST));
    const uint64_t formatSize = rhi::RenderFormatSize(plan.format);
    // Each level is its own subresource, with the index equal to its place in the plan. The row
    // width is converted from bytes to blocks and then to texels: a pitch of 256 with 8-byte 4x4
    // blocks is 32 blocks, or 128 texels.
    for (uint32_t m = 0; m < uint32_t(plan.levels.size()); m++) {
        const DDSLevelPlan &level = plan.levels[m];
        commandList->copyTextureRegion(
            rhi::RenderTextureCopyLocation::Subresource(texture->texture.get(), m),
            rhi::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), plan.format, level.width, level.height, 1,
                                                            uint32_t(ceilDiv(level.pitch, formatSize) * d.blockWidth),
                                                            level.offset));
    }
    return true;
}

} // namespace DLR
