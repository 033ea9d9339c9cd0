// Enumerations, bit sets and description records of the render hardware interface.
// Pointer fields of records are borrowed for the duration of the call that receives them;
// fields without a stated default are zero, false or null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rhi/render_format.h"

// Declared here rather than included: the RenderWindow alias needs just a pointer to an incomplete
// type, so users of this header don't pull in SDL.
struct SDL_Window;

namespace rhi {

// The records below hold these classes by pointer alone, so incomplete types are enough. Code that
// dereferences such a pointer must include the class definition itself.
class RenderBuffer;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipelineLayout;

// Native window handle a swap chain presents to: an SDL window.
using RenderWindow = SDL_Window *;

// ---------------------------------------------------------------------------------------
// Texture and view enumerations

enum class RenderTextureDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3 };

// Values 0 to 3 agree with RenderTextureDimension. TEXTURE_CUBE has no counterpart there, because
// on the texture side cube use is expressed by RenderTextureFlag::CUBE.
enum class RenderTextureViewDimension : uint32_t {
    UNKNOWN = 0,
    TEXTURE_1D = 1,
    TEXTURE_2D = 2,
    TEXTURE_3D = 3,
    TEXTURE_CUBE = 4,
};

// UNKNOWN is the implementation's optimal arrangement.
enum class RenderTextureArrangement : uint32_t { UNKNOWN = 0, ROW_MAJOR = 1 };

// Same numbers as VkComponentSwizzle; values above 6 behave as IDENTITY.
enum class RenderSwizzle : uint8_t { IDENTITY = 0, ZERO = 1, ONE = 2, R = 3, G = 4, B = 5, A = 6 };

namespace RenderSampleCount {
// Each enumerator is both the count and its own mask bit, so a count can be tested directly:
// COUNT_8 is 8, which is bit 3, and a mask of 15 holds the counts 1, 2, 4 and 8.
enum Bits : uint32_t {
    COUNT_1 = 1,
    COUNT_2 = 2,
    COUNT_4 = 4,
    COUNT_8 = 8,
    COUNT_16 = 16,
    COUNT_32 = 32,
    COUNT_64 = 64,
};
}
// Bit mask of sample counts: bit n set when 2^n samples are supported.
using RenderSampleCounts = uint32_t;

namespace RenderTextureFlag {
// Unscoped enumerators inside a namespace combine with | into a plain integer that fits
// RenderTextureFlags without a cast. An enum class would need its own operators for this. The same
// pattern serves the other flag sets of this header.
enum Bits : uint32_t {
    NONE = 0x0,
    RENDER_TARGET = 0x1,
    DEPTH_TARGET = 0x2,
    STORAGE = 0x4,
    UNORDERED_ACCESS = 0x8,
    CUBE = 0x10,
};
}
using RenderTextureFlags = uint32_t;

namespace RenderBufferFlag {
enum Bits : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    INDEX = 0x2,
    STORAGE = 0x4,
    CONSTANT = 0x8,
    FORMATTED = 0x10,
    ACCELERATION_STRUCTURE = 0x20,
    ACCELERATION_STRUCTURE_INPUT = 0x40,
    ACCELERATION_STRUCTURE_SCRATCH = 0x80,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS = 0x200,
};
}
using RenderBufferFlags = uint32_t;

enum class RenderHeapType : uint32_t { UNKNOWN = 0, DEFAULT = 1, UPLOAD = 2, READBACK = 3, GPU_UPLOAD = 4 };

// ---------------------------------------------------------------------------------------
// Barrier and command enumerations

enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL = 1,
    SHADER_READ = 2,
    COLOR_WRITE = 3,
    DEPTH_WRITE = 4,
    DEPTH_READ = 5,
    COPY_SOURCE = 6,
    COPY_DEST = 7,
    RESOLVE_SOURCE = 8,
    RESOLVE_DEST = 9,
    PRESENT = 10,
};

namespace RenderBarrierStage {
enum Bits : uint32_t { NONE = 0x0, GRAPHICS = 0x1, COMPUTE = 0x2, COPY = 0x4 };
}
using RenderBarrierStages = uint32_t;

namespace RenderBarrierAccess {
// RenderBufferAccess is a namespace alias, so both names give the same enumerators. A read-write
// access is READ | WRITE, which is 3.
enum Bits : uint32_t { NONE = 0x0, READ = 0x1, WRITE = 0x2 };
}
namespace RenderBufferAccess = RenderBarrierAccess;
using RenderBarrierAccesses = uint32_t;

enum class RenderCommandListType : uint32_t { UNKNOWN = 0, DIRECT = 1, COMPUTE = 2, COPY = 3 };

enum class RenderResolveMode : uint32_t { MIN = 0, MAX = 1, AVERAGE = 2 };

enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, DXIL = 1, SPIRV = 2 };

// ---------------------------------------------------------------------------------------
// Sampler enumerations

enum class RenderFilter : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };
enum class RenderMipmapMode : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };
// The numbers equal D3D12_TEXTURE_ADDRESS_MODE. VkSamplerAddressMode starts at 0 for repeat, so
// each mode there is one lower and a plain cast would pick the wrong one.
enum class RenderTextureAddressMode : uint32_t {
    UNKNOWN = 0,
    WRAP = 1,
    MIRROR = 2,
    CLAMP = 3,
    BORDER = 4,
    MIRROR_ONCE = 5,
};
enum class RenderBorderColor : uint32_t { UNKNOWN = 0, TRANSPARENT_BLACK = 1, OPAQUE_BLACK = 2, OPAQUE_WHITE = 3 };
// The numbers equal D3D12_COMPARISON_FUNC, while VkCompareOp has no unknown entry and is one
// lower: LESS is 2 here and 1 in Vulkan. Inserting or reordering values would break any conversion
// that relies on this.
enum class RenderComparisonFunction : uint32_t {
    UNKNOWN = 0,
    NEVER = 1,
    LESS = 2,
    EQUAL = 3,
    LESS_EQUAL = 4,
    GREATER = 5,
    NOT_EQUAL = 6,
    GREATER_EQUAL = 7,
    ALWAYS = 8,
};
enum class RenderShaderVisibility : uint32_t { UNKNOWN = 0, ALL = 1, VERTEX = 2, GEOMETRY = 3, PIXEL = 4 };

// ---------------------------------------------------------------------------------------
// Pipeline-state enumerations

enum class RenderBlend : uint32_t {
    UNKNOWN = 0,
    // The enumerators count up from UNKNOWN, so up to SRC_ALPHA_SAT, which is 11, they agree with
    // D3D12_BLEND.
    ZERO,
    ONE,
    SRC_COLOR,
    INV_SRC_COLOR,
    SRC_ALPHA,
    INV_SRC_ALPHA,
    DEST_ALPHA,
    INV_DEST_ALPHA,
    DEST_COLOR,
    INV_DEST_COLOR,
    SRC_ALPHA_SAT,
    // From here the numbers part from D3D12_BLEND: BLEND_FACTOR is 12 here and 14 there,
    // SRC1_COLOR is 14 here and 16 there. A conversion has to map these values instead of casting
    // them.
    BLEND_FACTOR,
    INV_BLEND_FACTOR,
    SRC1_COLOR,
    INV_SRC1_COLOR,
    SRC1_ALPHA,
    INV_SRC1_ALPHA,
};

// Same numbers as D3D12_BLEND_OP, and one above the core VkBlendOp values, where add is 0.
enum class RenderBlendOperation : uint32_t { UNKNOWN = 0, ADD, SUBTRACT, REV_SUBTRACT, MIN, MAX };

// UNKNOWN shifts this list one above D3D12_LOGIC_OP, which starts with clear at 0: COPY is 3 here
// and 2 there. VkLogicOp uses a different order altogether, so it needs a table rather than an
// offset.
enum class RenderLogicOperation : uint32_t {
    UNKNOWN = 0,
    CLEAR,
    SET,
    COPY,
    COPY_INVERTED,
    NOOP,
    INVERT,
    AND,
    NAND,
    OR,
    NOR,
    XOR,
    EQUIV,
    AND_REVERSE,
    AND_INVERTED,
    OR_REVERSE,
    OR_INVERTED,
};

namespace RenderColorWriteEnable {
// The bits match both D3D12_COLOR_WRITE_ENABLE and VkColorComponentFlagBits. ALL is 1 + 2 + 4 + 8
// = 15.
enum Bits : uint8_t { RED = 0x1, GREEN = 0x2, BLUE = 0x4, ALPHA = 0x8, ALL = 0xF };
}

// Same numbers as D3D12_STENCIL_OP and one above VkStencilOp, in which keep is 0.
enum class RenderStencilOp : uint32_t {
    UNKNOWN = 0,
    KEEP,
    ZERO,
    REPLACE,
    INCREMENT_AND_CLAMP,
    DECREMENT_AND_CLAMP,
    INVERT,
    INCREMENT_AND_WRAP,
    DECREMENT_AND_WRAP,
};

enum class RenderCullMode : uint32_t { UNKNOWN = 0, NONE = 1, FRONT = 2, BACK = 3 };
enum class RenderFrontFace : uint32_t { UNKNOWN = 0, CLOCKWISE = 1, COUNTER_CLOCKWISE = 2 };
enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN = 0,
    POINT_LIST,
    LINE_LIST,
    LINE_STRIP,
    TRIANGLE_LIST,
    TRIANGLE_STRIP,
    // Not every device can draw fans; RenderDeviceCapabilities::triangleFan reports it.
    TRIANGLE_FAN,
};
enum class RenderInputSlotClassification : uint32_t { UNKNOWN = 0, PER_VERTEX_DATA = 1, PER_INSTANCE_DATA = 2 };

// ---------------------------------------------------------------------------------------
// Resource-binding enumerations

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN = 0,
    CONSTANT_BUFFER,
    FORMATTED_BUFFER,
    READ_WRITE_FORMATTED_BUFFER,
    TEXTURE,
    READ_WRITE_TEXTURE,
    SAMPLER,
    STRUCTURED_BUFFER,
    READ_WRITE_STRUCTURED_BUFFER,
    BYTE_ADDRESS_BUFFER,
    READ_WRITE_BYTE_ADDRESS_BUFFER,
    ACCELERATION_STRUCTURE,
};

enum class RenderRootDescriptorType : uint32_t { UNKNOWN = 0, CONSTANT_BUFFER = 1, SHADER_RESOURCE = 2, UNORDERED_ACCESS = 3 };

namespace RenderShaderStageFlag {
// These are not the Vulkan stage bits: GEOMETRY is 0x2 here and 0x8 there, COMPUTE is 0x8 here and
// 0x20 there. A mask must be translated bit by bit.
enum Bits : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    GEOMETRY = 0x2,
    PIXEL = 0x4,
    COMPUTE = 0x8,
    RAYGEN = 0x10,
    ANY_HIT = 0x20,
    CLOSEST_HIT = 0x40,
    MISS = 0x80,
    CALLABLE = 0x200,
};
}
using RenderShaderStageFlags = uint32_t;

enum class RenderTextureCopyType : uint32_t { UNKNOWN = 0, SUBRESOURCE = 1, PLACED_FOOTPRINT = 2 };

// ---------------------------------------------------------------------------------------
// Raytracing and device enumerations

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN = 0, TOP_LEVEL = 1, BOTTOM_LEVEL = 2 };

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN = 0,
    RAYGEN,
    MISS,
    CLOSEST_HIT,
    ANY_HIT,
    INTERSECTION,
    CALLABLE,
};

// The numbers agree with VkPhysicalDeviceType, where 0 stands for "other".
enum class RenderDeviceType : uint32_t { UNKNOWN = 0, INTEGRATED = 1, DISCRETE = 2, VIRTUAL = 3, CPU = 4 };

// ---------------------------------------------------------------------------------------
// Small value records

struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderBufferReference {
    RenderBuffer *ref = nullptr;
    uint64_t offset = 0;

    // Declaring the constructor below suppresses the implicit default one, so it is asked for
    // again. It yields a reference that names no buffer.
    RenderBufferReference() = default;
    // Not explicit on purpose of use: a RenderBuffer pointer converts by itself to a reference at
    // offset 0 wherever a record expects one. In the initializers the name inside the parentheses
    // is the parameter, the one outside is the member.
    RenderBufferReference(RenderBuffer *buffer, uint64_t offset = 0) : ref(buffer), offset(offset) {}
};

struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

struct RenderColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Edges, not an origin and a size: left 10 and right 110 describe a width of 100. VkRect2D takes
// an offset and an extent, so it needs the subtraction. The default is an empty rectangle.
struct RenderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The field order follows D3D12_BOX, near corner first and then far corner, but the fields are
// signed here. Positional initialisation must therefore give left, top, front before right,
// bottom, back.
struct RenderBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t front = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t back = 0;
};

struct RenderViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    // Both depth bounds default to 0, so a viewport given just a position and a size maps all
    // depths to 0. Set this to 1 for the usual full range.
    float maxDepth = 0.0f;
};

// A sample position in 1/16 pixel from the pixel centre, -8 to 7.
struct RenderSampleLocation {
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = RenderSampleCount::COUNT_1;
    // Sixteen entries give one position per sample for counts up to COUNT_16; larger counts have
    // more samples than the array has places.
    RenderSampleLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

// Each field names the source of that output channel, so r = B together with b = R swaps red and
// blue. The default passes all four channels through unchanged.
struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    // Nothing records which half was written last, so a reader must know from the format or the
    // use whether it holds a colour or a depth-stencil value. The halves overlap: depth shares its
    // bytes with color.r, and stencil lies in those of color.g.
    union {
        RenderColor color;
        struct {
            float depth;
            uint8_t stencil;
        };
    };

    // RenderColor has default member initializers, which makes its default constructor non-trivial
    // and would delete the implicit one of this record. Naming color here picks the active half
    // and sets its four floats to 0.
    RenderClearValue() : color() {}

    static RenderClearValue Color(RenderColor color, RenderFormat format) {
        RenderClearValue value;
        value.format = format;
        value.color = color;
        return value;
    }

    // Starts from the zeroed colour and then writes depth and stencil over its first bytes. The
    // colour half must not be read from the result.
    static RenderClearValue Depth(float depth, uint8_t stencil, RenderFormat format) {
        RenderClearValue value;
        value.format = format;
        value.depth = depth;
        value.stencil = stencil;
        return value;
    }
};

struct RenderSpecConstant {
    uint32_t index = 0;
    // A raw 32-bit word. Assigning a float converts its number, so 0.5f would become 0; a float
    // constant has to be passed as its bit pattern, 0x3F000000 for 0.5f.
    uint32_t value = 0;
};

using RenderPipelineProgram = uint32_t;

// ---------------------------------------------------------------------------------------
// Resource descriptions

struct RenderBufferDesc {
    uint64_t size = 0;
    // A record filled by hand starts without a heap type; the four factories below are what choose
    // one.
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = RenderBufferFlag::NONE;
    bool committed = false;

    static RenderBufferDesc DefaultBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        // The braces fill the fields by position: size, heap type, flags, committed. Adding or
        // moving a field of this record means revisiting all four factories.
        return {size, RenderHeapType::DEFAULT, flags, false};
    }
    static RenderBufferDesc UploadBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::UPLOAD, flags, false};
    }
    static RenderBufferDesc ReadbackBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::READBACK, flags, false};
    }
    // Memory that the CPU writes and the GPU reads locally is not present on every device;
    // RenderDeviceCapabilities::gpuUploadHeap reports it.
    static RenderBufferDesc GPUUploadBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::GPU_UPLOAD, flags, false};
    }
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    // D3D12 itself reads 0 as a full chain while Vulkan demands at least 1, so give the explicit
    // count. A full chain for 256 x 256 has 9 levels, from 256 down to 1.
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    const RenderClearValue *optimizedClearValue = nullptr;
    RenderTextureFlags flags = RenderTextureFlag::NONE;
    bool committed = false;

    // The other factories end up here, directly or through Texture2D. What it doesn't take keeps
    // its default: one sample, the optimal arrangement, no clear value and not committed.
    static RenderTextureDesc Texture(RenderTextureDimension dimension, uint32_t width, uint32_t height, uint32_t depth,
                                     uint32_t mipLevels, uint32_t arraySize, RenderFormat format,
                                     RenderTextureFlags flags = RenderTextureFlag::NONE) {
        RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.width = width;
        desc.height = height;
        desc.depth = depth;
        desc.mipLevels = mipLevels;
        desc.arraySize = arraySize;
        desc.format = format;
        desc.flags = flags;
        return desc;
    }
    static RenderTextureDesc Texture1D(uint32_t width, uint32_t mipLevels, RenderFormat format,
                                       RenderTextureFlags flags = RenderTextureFlag::NONE) {
        // Height, depth and array size are passed as 1 because the record's own default of 0 would
        // describe a texture without texels.
        return Texture(RenderTextureDimension::TEXTURE_1D, width, 1, 1, mipLevels, 1, format, flags);
    }
    static RenderTextureDesc Texture2D(uint32_t width, uint32_t height, uint32_t mipLevels, RenderFormat format,
                                       RenderTextureFlags flags = RenderTextureFlag::NONE) {
        // Makes a single layer. An array needs arraySize raised afterwards or a direct call of
        // Texture; a cube needs six layers and the CUBE flag as well.
        return Texture(RenderTextureDimension::TEXTURE_2D, width, height, 1, mipLevels, 1, format, flags);
    }
    static RenderTextureDesc Texture3D(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                                       RenderFormat format, RenderTextureFlags flags = RenderTextureFlag::NONE) {
        // Depth is an extent here, not a layer count, so the array size stays 1.
        return Texture(RenderTextureDimension::TEXTURE_3D, width, height, depth, mipLevels, 1, format, flags);
    }
    static RenderTextureDesc ColorTarget(uint32_t width, uint32_t height, RenderFormat format,
                                         RenderMultisampling multisampling = {},
                                         const RenderClearValue *clearValue = nullptr) {
        // The single mip level is what makes any sample count possible, since multisampled
        // textures can't have a mip chain in D3D12 or Vulkan. Further uses are added to the
        // result: RENDER_TARGET | STORAGE gives flags of 0x5.
        RenderTextureDesc desc = Texture2D(width, height, 1, format, RenderTextureFlag::RENDER_TARGET);
        desc.multisampling = multisampling;
        // Only the pointer is stored, so the clear value must still exist when the description is
        // used, not just when it is built.
        desc.optimizedClearValue = clearValue;
        return desc;
    }
    static RenderTextureDesc DepthTarget(uint32_t width, uint32_t height, RenderFormat format,
                                         RenderMultisampling multisampling = {},
                                         const RenderClearValue *clearValue = nullptr) {
        // Same steps as ColorTarget, with the depth flag in place of the colour one. The clear
        // value should come from RenderClearValue::Depth, so that the depth half of its union is
        // the one filled.
        RenderTextureDesc desc = Texture2D(width, height, 1, format, RenderTextureFlag::DEPTH_TARGET);
        desc.multisampling = multisampling;
        desc.optimizedClearValue = clearValue;
        return desc;
    }
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    // Counted from mipSlice: with mipSlice 3 on a texture of 10 levels the default covers the last
    // 7. The value is the one Vulkan calls VK_REMAINING_MIP_LEVELS.
    uint32_t mipLevels = 0xFFFFFFFFu;  // all remaining levels
    uint32_t mipSlice = 0;
    // Counted from arrayIndex in the same way, and equal to VK_REMAINING_ARRAY_LAYERS.
    uint32_t arraySize = 0xFFFFFFFFu;  // all remaining layers
    uint32_t arrayIndex = 0;
    RenderComponentMapping componentMapping;

    // The view factories set format and dimension and leave the rest at its defaults, so the view
    // spans the whole texture with unchanged channels. Narrow the range on the returned record.
    static RenderTextureViewDesc Texture1D(RenderFormat format) {
        RenderTextureViewDesc desc;
        desc.format = format;
        desc.dimension = RenderTextureViewDimension::TEXTURE_1D;
        return desc;
    }
    static RenderTextureViewDesc Texture2D(RenderFormat format) {
        RenderTextureViewDesc desc;
        desc.format = format;
        desc.dimension = RenderTextureViewDimension::TEXTURE_2D;
        return desc;
    }
    static RenderTextureViewDesc Texture3D(RenderFormat format) {
        RenderTextureViewDesc desc;
        desc.format = format;
        desc.dimension = RenderTextureViewDimension::TEXTURE_3D;
        return desc;
    }
    // Six layers make one cube. On a texture of 12 layers the default range takes them all; for
    // the second cube set arrayIndex to 6 and arraySize to 6.
    static RenderTextureViewDesc TextureCube(RenderFormat format) {
        RenderTextureViewDesc desc;
        desc.format = format;
        desc.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
        return desc;
    }
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    // Since 0 lifts the limit, a check that the minimum does not exceed the maximum has to skip
    // that case.
    uint32_t maxBlockCount = 0;  // 0: no limit
    bool useLinearAlgorithm = false;
};

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    // The structure lies inside this buffer from the reference's offset on, so offset + size must
    // fit in it. D3D12 and Vulkan both require the offset to be a multiple of 256.
    RenderBufferReference buffer;
    uint64_t size = 0;
};

// ---------------------------------------------------------------------------------------
// Sampler and pipeline descriptions

struct RenderSamplerDesc {
    // There is no factory for samplers and the enumerations start as UNKNOWN, so a caller has to
    // set the filters, the mipmap mode and the address modes itself.
    RenderFilter minFilter = RenderFilter::UNKNOWN;
    RenderFilter magFilter = RenderFilter::UNKNOWN;
    RenderMipmapMode mipmapMode = RenderMipmapMode::UNKNOWN;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::UNKNOWN;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 0;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::UNKNOWN;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::UNKNOWN;
    float minLOD = 0.0f;
    // With the default of 0 for both bounds sampling stays on the first level of the view. Raise
    // this to let the smaller mips be used.
    float maxLOD = 0.0f;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::UNKNOWN;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *computeShader = nullptr;
    // An array of specConstantsCount entries; the pointer may stay null when the count is 0.
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// The order of pass, fail and depth-fail differs from both native records.
struct RenderStencilFace {
    // D3D12 orders its record fail, depth-fail, pass, compare, and Vulkan fail, pass, depth-fail,
    // compare. Copy these fields by name; a block copy or positional initialisation would swap
    // operations without a compile error.
    RenderStencilOp passOp = RenderStencilOp::UNKNOWN;
    RenderStencilOp failOp = RenderStencilOp::UNKNOWN;
    RenderStencilOp depthFailOp = RenderStencilOp::UNKNOWN;
    RenderComparisonFunction compareFunction = RenderComparisonFunction::UNKNOWN;
};

struct RenderBlendDesc {
    uint32_t blendEnabled = 0;  // bool stored in 32 bits
    RenderBlend srcBlend = RenderBlend::UNKNOWN;
    RenderBlend dstBlend = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOp = RenderBlendOperation::UNKNOWN;
    RenderBlend srcBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlend dstBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::UNKNOWN;
    // The default of 0 writes no channel at all, so a blend record left untouched discards the
    // target's colour output. Start from Copy() or AlphaBlend(), which enable all four.
    uint8_t renderTargetWriteMask = 0;

    // Blending stays off, yet the factors still describe a plain overwrite, source x 1 +
    // destination x 0. Code that later turns blending on thus starts from valid values instead of
    // UNKNOWN.
    static RenderBlendDesc Copy() {
        RenderBlendDesc desc;
        desc.srcBlend = RenderBlend::ONE;
        desc.dstBlend = RenderBlend::ZERO;
        desc.blendOp = RenderBlendOperation::ADD;
        desc.srcBlendAlpha = RenderBlend::ONE;
        desc.dstBlendAlpha = RenderBlend::ZERO;
        desc.blendOpAlpha = RenderBlendOperation::ADD;
        desc.renderTargetWriteMask = RenderColorWriteEnable::ALL;
        return desc;
    }
    // For colour that isn't premultiplied by alpha. Source 0.8 with alpha 0.25 over destination
    // 0.4 gives 0.8 x 0.25 + 0.4 x 0.75 = 0.5. The ADD operations and the full write mask are
    // inherited from Copy().
    static RenderBlendDesc AlphaBlend() {
        RenderBlendDesc desc = Copy();
        desc.blendEnabled = 1;
        desc.srcBlend = RenderBlend::SRC_ALPHA;
        desc.dstBlend = RenderBlend::INV_SRC_ALPHA;
        // ONE rather than SRC_ALPHA keeps the source alpha from being multiplied by itself: 0.25
        // over an opaque target gives 0.25 + 1 x 0.75 = 1, so the target stays opaque.
        desc.srcBlendAlpha = RenderBlend::ONE;
        desc.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
        return desc;
    }
};

struct RenderInputSlot {
    uint32_t index = 0;
    // Distance in bytes from one vertex or instance to the next. It is fixed here, in the
    // pipeline, which is why RenderVertexBufferView carries no stride.
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::UNKNOWN;
};

struct RenderInputElement {
    // D3D12 matches a vertex input by semantic name and index, Vulkan by location. An element that
    // is to work with both needs all three filled in.
    const char *semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    // Refers to RenderInputSlot::index. A position of three floats at offset 0, a normal of three
    // at 12 and a coordinate of two at 24 share one slot with a stride of 32.
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

// Sizes the per-target arrays of the graphics pipeline description; 8 is also the D3D12 limit for
// simultaneous render targets.
constexpr uint32_t RenderMaxRenderTargets = 8;

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *vertexShader = nullptr;
    const RenderShader *geometryShader = nullptr;
    const RenderShader *pixelShader = nullptr;
    RenderComparisonFunction depthFunction = RenderComparisonFunction::UNKNOWN;
    // Off by default, so depths outside the viewport range are not clipped unless this is set.
    bool depthClipEnabled = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    // Availability is reported by RenderDeviceCapabilities::dynamicDepthBias.
    bool dynamicDepthBiasEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0;
    uint32_t stencilWriteMask = 0;
    uint32_t stencilReference = 0;
    RenderStencilFace stencilFrontFace;
    RenderStencilFace stencilBackFace;
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::UNKNOWN;
    RenderCullMode cullMode = RenderCullMode::UNKNOWN;
    RenderFrontFace frontFace = RenderFrontFace::UNKNOWN;
    RenderFormat renderTargetFormat[RenderMaxRenderTargets] = {};
    // The default entries have a write mask of 0, so each target counted below needs its own blend
    // record, even when it doesn't blend.
    RenderBlendDesc renderTargetBlend[RenderMaxRenderTargets] = {};
    // Must not exceed RenderMaxRenderTargets, the length of both arrays above.
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    RenderLogicOperation logicOp = RenderLogicOperation::UNKNOWN;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot *inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement *inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrarySymbol {
    const char *importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    // A separate export name lets one entry point be listed twice, say with different
    // specialization constants, without the two names clashing.
    const char *exportName = nullptr;  // null: the import name
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader *shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol *symbols = nullptr;
    uint32_t symbolsCount = 0;
};

struct RenderRaytracingPipelineHitGroup {
    const char *hitGroupName = nullptr;
    const char *closestHitName = nullptr;
    const char *anyHitName = nullptr;
    // Needed for procedural geometry alone; triangles are intersected by the built-in test.
    const char *intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    // The description is a tree of borrowed arrays: libraries hold symbols, and symbols hold
    // specialization constants and names. All levels must stay alive until the creating call
    // returns.
    const RenderRaytracingPipelineLibrary *libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup *hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout *pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    // In bytes. The built-in triangle intersection delivers two barycentric floats, so pipelines
    // for triangles need at least 8.
    uint32_t maxAttributeSize = 0;
    // A depth of 1 lets ray generation shaders trace rays, but not the hit and miss shaders those
    // rays invoke.
    uint32_t maxRecursionDepth = 0;
    bool stateUpdateEnabled = false;
};

// ---------------------------------------------------------------------------------------
// Layout and descriptor set descriptions

struct RenderPushConstantRange {
    uint32_t binding = 0;  // D3D12 shader register
    uint32_t set = 0;      // D3D12 register space
    // Offset and size are in bytes, and both native interfaces work in multiples of 4. The end of
    // the range must stay within maxPushConstantsSize: offset 64 with size 64 ends at 128.
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = RenderShaderStageFlag::NONE;
};

struct RenderRootDescriptorDesc {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::UNKNOWN;
};

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    const RenderSampler *const *immutableSampler = nullptr;  // count entries, SAMPLER ranges only
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange *descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    // Concerns the last entry of descriptorRanges and no other. Vulkan likewise allows a variable
    // descriptor count just for the highest binding of a set.
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange *pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc *descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    const RenderRootDescriptorDesc *rootDescriptorDescs = nullptr;
    uint32_t rootDescriptorDescsCount = 0;
    bool isLocal = false;
    // D3D12 makes a root signature opt in before its pipelines may read vertex buffers through an
    // input layout. The default is off, so layouts for such graphics pipelines must set this.
    bool allowInputLayout = false;
};

// ---------------------------------------------------------------------------------------
// Target descriptions

struct RenderFramebufferDesc {
    // Runs parallel to colorAttachmentViews: the same index in both arrays means the same target,
    // and colorAttachmentsCount covers both.
    const RenderTexture *const *colorAttachments = nullptr;
    const RenderTextureView *const *colorAttachmentViews = nullptr;  // a non-null entry replaces the texture
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture *depthAttachment = nullptr;
    const RenderTextureView *depthAttachmentView = nullptr;  // replaces the depth attachment when given
    // Corresponds to the layouts DEPTH_READ and DEPTH_WRITE: a read-only attachment can be tested
    // against while shaders sample it.
    bool depthAttachmentReadOnly = false;
};

struct RenderSwapChainDesc {
    RenderWindow window = nullptr;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool presentWait = false;
    uint32_t maxFrameLatency = 0;
};

// ---------------------------------------------------------------------------------------
// Command list records

struct RenderBufferBarrier {
    RenderBuffer *buffer = nullptr;
    // The record gives one access mask and no earlier one, so the state being left has to be known
    // elsewhere.
    RenderBarrierAccesses accessBits = RenderBarrierAccess::NONE;

    RenderBufferBarrier() = default;
    RenderBufferBarrier(RenderBuffer *buffer, RenderBarrierAccesses accessBits)
        : buffer(buffer), accessBits(accessBits) {}
};

struct RenderTextureBarrier {
    RenderTexture *texture = nullptr;
    // As with buffers, a single layout is named, with no field for the previous one.
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;

    RenderTextureBarrier() = default;
    RenderTextureBarrier(RenderTexture *texture, RenderTextureLayout layout) : texture(texture), layout(layout) {}
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    // In bytes, with the index width following from the format: 300 indices of 16 bits take 600.
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderTextureCopyLocation {
    const RenderTexture *texture = nullptr;
    const RenderBuffer *buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    // The type field tells which half is valid: subresource goes with the texture pointer,
    // placedFootprint with the buffer pointer. Reading the other half is not allowed.
    union {
        struct {
            uint32_t mipLevel;
            uint32_t arrayIndex;
        } subresource;
        struct {
            RenderFormat format;
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            uint32_t rowWidth;  // in pixels
            uint64_t offset;
        } placedFootprint;
    };

    // Initialising the larger member zeroes the union. Without it a plainly declared location
    // would carry indeterminate values, since union members get no defaults by themselves.
    RenderTextureCopyLocation() : placedFootprint() {}

    // Leaves buffer null. Writing through subresource makes it the active half of the union, so
    // the zeroed footprint is no longer to be read.
    static RenderTextureCopyLocation Subresource(const RenderTexture *texture, uint32_t mipLevel = 0,
                                                 uint32_t arrayIndex = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource.mipLevel = mipLevel;
        location.subresource.arrayIndex = arrayIndex;
        return location;
    }

    // The row width may exceed the image width to satisfy pitch rules. D3D12 wants rows at
    // multiples of 256 bytes: 100 pixels of 4 bytes are 400 bytes, padded to 512, which makes a
    // rowWidth of 128.
    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer *buffer, RenderFormat format, uint32_t width,
                                                     uint32_t height, uint32_t depth, uint32_t rowWidth,
                                                     uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint.format = format;
        location.placedFootprint.width = width;
        location.placedFootprint.height = height;
        location.placedFootprint.depth = depth;
        location.placedFootprint.rowWidth = rowWidth;
        location.placedFootprint.offset = offset;
        return location;
    }
};

// ---------------------------------------------------------------------------------------
// Raytracing build records

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;  // may name no buffer
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    // Three indices form a triangle, so 36 indices are 12 triangles. Without an index buffer the
    // vertices themselves are taken three at a time.
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    bool isOpaque = false;
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    // Vulkan and D3D12 forbid asking for fast build and fast trace together, so set at most one of
    // the two.
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    // Plain bytes keep the native structures out of this header. The vector owns its data, unlike
    // the pointer fields elsewhere, so the record itself has to be kept until the build has
    // consumed it.
    std::vector<uint8_t> buildData;  // the back end's geometry records, one per mesh
    std::vector<uint32_t> primitiveCounts;  // one per mesh, for multi-mesh builds
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    // The native instance record stores this and the hit group contribution in 24 bits each, so
    // larger values don't fit.
    uint32_t instanceID = 0;
    // Eight bits in the native record, ANDed with the mask of the ray; an instance is skipped when
    // the result is 0. The default of 0 therefore hides it from all rays, and 0xFF shows it to
    // every ray with a non-zero mask.
    uint32_t instanceMask = 0;
    uint32_t instanceContributionToHitGroupIndex = 0;
    bool cullDisable = false;
    // Three rows of four, with the translation in the last column. The default is all zeros, not
    // the identity, and collapses the instance to a point; the identity has 1 at [0][0], [1][1]
    // and [2][2].
    float transform[3][4] = {};
};

struct RenderTopLevelASBuildInfo {
    // CPU memory: the bytes must be copied to a buffer the GPU can read before the build. 100
    // instances take 6400 bytes.
    std::vector<uint8_t> instancesBufferData;  // 64 bytes per instance in the native layout
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderBindingGroup {
    const RenderPipelineProgram *pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    // Bytes from one record to the next, so a group of 256 bytes with a stride of 64 has four
    // records.
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

struct RenderShaderBindingTableInfo {
    // Belongs together with groups, whose offsets and strides describe these bytes; replacing one
    // without the other would point rays at the wrong records.
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

// ---------------------------------------------------------------------------------------
// Records the interface fills

struct RenderInterfaceCapabilities {
    // Tells the caller which compiled form of its shaders to supply, DXIL or SPIRV.
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

// How many descriptors of each kind the shader stages and the descriptor sets of a pipeline
// layout may hold. Every binding of this interface is visible to all stages, so the
// per-stage limits bound the sum over all sets of a pipeline layout, as the per-set ones do.
struct RenderDescriptorLimits {
    uint32_t samplersPerStage = 0;
    uint32_t constantBuffersPerStage = 0;
    uint32_t storageBuffersPerStage = 0;       // structured and byte-address buffers
    // Two sets with 10 textures and 4 formatted buffers each use 2 x 14 = 28 of this limit, and
    // the same 28 count towards resourcesPerStage too.
    uint32_t sampledImagesPerStage = 0;        // textures and formatted buffers
    uint32_t storageImagesPerStage = 0;        // read-write textures and formatted buffers
    uint32_t accelerationStructuresPerStage = 0;
    uint32_t resourcesPerStage = 0;            // everything but samplers and acceleration structures
    uint32_t samplersPerSet = 0;
    uint32_t constantBuffersPerSet = 0;
    uint32_t storageBuffersPerSet = 0;
    uint32_t sampledImagesPerSet = 0;
    uint32_t storageImagesPerSet = 0;
    uint32_t accelerationStructuresPerSet = 0;
};

struct RenderDeviceCapabilities {
    // All capabilities start as false or 0, so one that is never filled in reads as unsupported
    // rather than as available.
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool reservedFlagA = false;  // region resolves are done by the hardware
    bool reservedFlagB = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    // Vulkan's name for what RenderTextureAddressMode::MIRROR_ONCE asks for; check it before using
    // that mode.
    bool samplerMirrorClampToEdge = false;
    bool presentWait = false;
    bool displayTiming = false;
    uint64_t maxTextureSize = 0;
    bool preferHDR = false;
    bool triangleFan = false;
    bool dynamicDepthBias = false;
    bool uma = false;
    bool gpuUploadHeap = false;
    bool reservedFlagC = false;
    // Descriptor limits of sets that are not written while bound, and of a pipeline layout
    // that holds only such sets.
    RenderDescriptorLimits descriptorLimits;
    // A boundless last range of textures or samplers can be written while its set is bound.
    bool descriptorUpdateAfterBind = false;
    // Sets whose boundless range is written while bound, and a pipeline layout holding one,
    // are bounded by these limits instead (all 0 without descriptor indexing).
    RenderDescriptorLimits updateAfterBindDescriptorLimits;
    // Descriptors of a boundless last range may stay unwritten where the shader does not use them.
    bool descriptorPartiallyBound = false;
    uint32_t maxDescriptorSets = 0;       // sets of one pipeline layout
    // Vulkan guarantees no more than 128 on every device, so larger blocks need a check against
    // this value.
    uint32_t maxPushConstantsSize = 0;    // bytes
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
    uint32_t vendor = 0;
    // Vulkan leaves the encoding to the vendor, so compare versions only between devices with the
    // same vendor value.
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

} // namespace rhi
