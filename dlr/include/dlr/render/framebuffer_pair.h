// A frame's draws in three levels: framebuffer pairs (runs of draws into the same colour and
// depth images), projections (runs inside a pair that share one projection or one kind of
// screen-space draw) and the draw calls themselves.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dlr/render/draw_attributes.h"
#include "dlr/render/fixed_rect.h"
#include "dlr/render/gpu_records.h"

namespace DLR {

class State;

// Other-mode H cycle types (bits 20-21).
enum CycleType : uint32_t { OneCycle = 0, TwoCycle = 1, CopyCycle = 2, FillCycle = 3 };
inline uint32_t cycleType(uint32_t otherModeH) { return (otherModeH >> 20) & 3; }

enum class ProjectionType : uint32_t { None = 0, Perspective = 1, Orthographic = 2, Rectangle = 3, Triangle = 4 };

// One flushed draw: the interpreter's pending call copied whole, plus the fields that frame
// submission fills.
struct DrawCall {
    uint32_t callIndex = 0;
    uint16_t minWorldIndex = 0xFFFF;
    uint16_t maxWorldIndex = 0;
    uint32_t triangleCount = 0;
    FixedRect rect;
    int16_t rectStep[2] = {};  // s and t steps in s5.10: +-1024 is one texel per pixel
    uint16_t rectLeftOrigin = 2048;
    uint16_t rectRightOrigin = 2048;
    FixedRect scissor;
    uint16_t scissorLeftOrigin = 2048;
    uint16_t scissorRightOrigin = 2048;
    uint32_t colorCombiner[2] = {};  // low, high
    uint32_t otherMode[2] = {};      // L, H
    RDPParams rdpParams;
    uint32_t fillColor = 0;
    uint32_t textureTileIndex = 0;
    uint32_t textureTileCount = 0;
    uint32_t loadOperationStart = 0;
    uint32_t loadOperationCount = 0;
    uint8_t rectMode = 0;
    uint8_t scissorMode = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t NoN = 0;
    uint32_t geometryMode = 0;
    uint32_t objRenderMode = 0;
    uint32_t cullBothMask = 0;
    uint32_t shadingSmoothBit = 0;
    uint8_t vertexTestZPhase = 0;  // 0 none, 1 begin, 2 end
    uint32_t vertexTestZIndex = 0;
    uint32_t rdpExtendedFlags = 0;
    DrawExtra drawExtra;
    DrawAttributeSet changedAttributes;
    RenderParams shaderDescription;
    uint32_t rectIndexStart = 0;
    uint32_t indexStart = 0;
    // RGBA8 colour the call is painted with instead of its own (the debugger's pick); 0: none.
    uint32_t highlightColor = 0;
    uint32_t submissionWord = 0;
    bool submitted = false;  // the call's interpolation switch

    uint32_t otherModeL() const { return otherMode[0]; }
    uint32_t otherModeH() const { return otherMode[1]; }
    // Both texture-rectangle steps are one texel per pixel (either direction).
    bool hasUnitRectStep() const;
};

// Lights that the draws of one projection used, merged by direction.
struct MergedLight {
    float4 direction;
    float4 colorSum;
    float weight = 0.0f;
};

struct LightGathering {
    std::vector<MergedLight> directionalLights;
    std::vector<MergedLight> otherLights;
    float3 ambientSum;
    int32_t ambientCount = 0;

    // Empties both lists (keeping their storage) and the ambient sum.
    void clear();
    // Merges an RSP light slot by its direction (a point light is skipped when asked).
    void addDirectionalLight(const State *state, uint32_t slot, bool skipPointLights);
    void addAmbientLight(const State *state, uint32_t slot);
    // The heaviest merged light as a scene light (a default light when none has weight).
    SceneLight dominantLight(float intensity, float distance) const;
};

struct Projection {
    ProjectionType type = ProjectionType::None;
    uint32_t transformsIndex = 0;  // into the workload's view/projection matrices and viewports
    std::vector<DrawCall> drawCalls;
    uint32_t drawCallCount = 0;
    LightGathering lightGathering;
    std::vector<SceneLight> gatheredLights;
    uint32_t gatheredLightCount = 0;
    FixedRect scissorBounds;
    bool flag = false;

    void clear();
    void addDrawCall(const DrawCall &drawCall);
    // Appends a gathered light and returns the list's storage.
    SceneLight *addGatheredLight(const SceneLight &light);
    bool isPerspectiveOrOrthographic() const {
        return type == ProjectionType::Perspective || type == ProjectionType::Orthographic;
    }
};

// 32 bytes, hashed with XXH3-64 as the key of a tile copy: a framebuffer's area in pixels
// (exclusive right and bottom).
struct TileCopyRegion {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t zero[2] = {};
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;
};
static_assert(sizeof(TileCopyRegion) == 32);

// GPU work that keeps framebuffer memory and render targets consistent, queued before or after
// a pair's draws. Each type reads only its own fields; the others stay zero.
struct FramebufferOperation {
    enum Type : uint32_t { None = 0, WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };
    uint32_t type = None;
    uint32_t address = 0;     // WriteChanges, CreateTileCopy: the framebuffer
    uint64_t changeId = 0;    // WriteChanges: the change in the workload's change pool
    uint64_t tileCopyId = 0;  // CreateTileCopy
    TileCopyRegion region{};  // CreateTileCopy
    // ReinterpretTile.
    uint64_t srcTileCopyId = 0;
    uint8_t srcSiz = 0;
    uint8_t srcFmt = 0;
    uint64_t dstTileCopyId = 0;
    uint8_t dstSiz = 0;
    uint8_t dstFmt = 0;
    uint8_t kind = 0;
    uint8_t spare = 0;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {};
    uint64_t tlutHash = 0;  // 0: no palette
    uint32_t tlutType = 0;
};

struct FramebufferPair {
    struct ColorImage {
        uint32_t address = 0;
        uint8_t fmt = 0;
        uint8_t siz = 0;  // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
        uint16_t width = 0;
    };
    struct DepthImage {
        uint32_t address = 0;
    };
    enum Flags : uint8_t { DepthClear = 0x1 };

    ColorImage colorImage;
    bool colorChanged = false;
    DepthImage depthImage;
    bool depthChanged = false;
    uint8_t flags = 0;
    uint32_t endWord = 0;   // display list being walked when the pair was submitted
    uint64_t endValue = 0;  // display lists walked until then
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    int32_t drawCallCount = 0;
    bool depthRead = false;
    bool depthWrite = false;
    bool syncRequired = false;
    bool fillOnly = false;
    std::vector<uint32_t> fbDiscards;
    std::vector<FramebufferOperation> startFbOperations;
    std::vector<FramebufferOperation> endFbOperations;
    std::array<int32_t, 4> ditherCounts = {};  // by RGB dither mode (other mode H bits 6-7)
    FixedRect scissorRect;
    FixedRect drawColorRect;
    FixedRect drawDepthRect;
    uint32_t endReason = 0;

    // Back to an open pair without draws; the images, colorChanged and depthChanged stay, and
    // the projections keep their storage.
    void clear();
    // No draw calls and no framebuffer operations (projections and discards do not count).
    bool isEmpty() const;
    uint32_t addProjection(uint32_t transformsIndex, ProjectionType type);
    bool lastProjectionMatches(uint32_t transformsIndex, ProjectionType type) const {
        if (projectionCount == 0) {
            return false;
        }
        const Projection &last = projections[projectionCount - 1];
        return last.transformsIndex == transformsIndex && last.type == type;
    }
    // Appends to the last projection; a projection must have been added.
    void addDrawCall(const DrawCall &drawCall);
    // False for a single rectangle whose blender only mixes the framebuffer with itself (a
    // pass that does not produce the image the VI shows).
    bool displayable() const;
};

} // namespace DLR
