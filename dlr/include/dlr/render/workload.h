// The record of one frame of display-list work: its draw data, framebuffer pairs and the GPU
// buffers that hold the same data for the shaders. The workload queue keeps four in a ring and
// reuses them frame after frame: vectors are emptied, never freed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/framebuffer_change.h"
#include "dlr/render/framebuffer_pair.h"
#include "dlr/render/framebuffer_tracking.h"
#include "dlr/render/gpu_records.h"
#include "dlr/render/render_interfaces.h"
#include "dlr/render/vi.h"
#include "dlr/services/matrix.h"
#include "dlr/services/vector_types.h"

namespace DLR {

// The draw-data vectors with an upload range, by range index.
enum DrawDataRange : uint32_t {
    RangePositions,
    RangeVelocities,
    RangeTexcoords,
    RangeTexcoordVelocities,
    RangeColorNormalBytes,
    RangeViewProjIndices,
    RangeWorldIndices,
    RangeFogIndices,
    RangeLightIndices,
    RangeLightCounts,
    RangeLookAtIndices,
    RangeFaceIndices,
    RangeModifyPositionWords,
    RangeRdpParams,
    RangeDrawExtras,
    RangeRenderParams,
    RangeViewProjTransforms,
    RangeWorldTransforms,
    RangeRdpTiles,
    RangeGpuTiles,
    RangeCallTiles,
    RangeRspViewports,
    RangeRspFogs,
    RangeRspLights,
    RangeRspLookAts,
    RangeLoadOperations,
    RangeRdpPositions,
    RangeRdpTexcoords,
    RangeRdpColors,
    DrawDataRangeCount
};

// The GPU copies of the draw data, by buffer slot.
enum DrawBufferSlot : uint32_t {
    SlotPositions = 0,
    SlotVelocities = 1,
    SlotTexcoords = 2,
    SlotTexcoordVelocities = 3,
    SlotColorNormalBytes = 4,
    SlotViewProjIndices = 5,
    SlotWorldIndices = 6,
    SlotFogIndices = 7,
    SlotLightIndices = 8,
    SlotLightCounts = 9,
    SlotLookAtIndices = 10,
    SlotFaceIndices = 11,
    SlotModifyPositionWords = 12,
    SlotRdpParams = 13,
    SlotRenderParams = 16,
    SlotRdpTiles = 17,
    SlotRspViewports = 19,
    SlotRspFogs = 20,
    SlotRspLights = 21,
    SlotRspLookAts = 22,
    SlotWorldTransforms = 23,
    SlotViewProjTransforms = 24,
    SlotPrevWorldTransforms = 25,
    SlotInvTWorldTransforms = 26,
    SlotRdpPositions = 27,
    SlotRdpTexcoords = 28,
    SlotRdpColors = 29,
    DrawBufferSlotCount = 30
};

struct DrawData {
    // Per vertex.
    std::vector<float> positions;           // 3 per vertex
    std::vector<float> velocities;          // 3 per vertex
    std::vector<float> texcoords;           // 2 per vertex
    std::vector<float> texcoordVelocities;  // 2 per vertex
    std::vector<uint8_t> colorNormalBytes;  // 4 per vertex
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;  // its size is the frame's vertex count
    std::vector<uint16_t> fogIndices;
    std::vector<uint16_t> lightIndices;
    std::vector<uint8_t> lightCounts;
    std::vector<uint16_t> lookAtIndices;
    std::vector<uint32_t> faceIndices;          // 3 per triangle
    std::vector<uint32_t> modifyPositionWords;  // (vertex index x 2 + component, raw value)
    std::vector<float4> vertexRecords;          // clip-space x, y, z, w
    std::vector<float4> screenPositions;        // screen x, y, z, 0
    // Per draw call.
    std::vector<RDPParams> rdpParams;
    std::vector<DrawExtra> drawExtras;
    std::vector<RenderParams> renderParams;
    // Per projection.
    std::vector<Matrix4x4> viewTransforms;
    std::vector<Matrix4x4> projTransforms;
    std::vector<Matrix4x4> viewProjTransforms;
    std::vector<Matrix4x4> interpolatedViewTransforms;
    std::vector<Matrix4x4> interpolatedProjTransforms;
    std::vector<Matrix4x4> interpolatedViewProjTransforms;
    std::vector<Matrix4x4> prevViewTransforms;
    std::vector<Matrix4x4> prevProjTransforms;
    std::vector<Matrix4x4> prevViewProjTransforms;
    // Per world matrix load.
    std::vector<Matrix4x4> worldTransforms;
    std::vector<Matrix4x4> prevWorldTransforms;
    std::vector<Matrix4x4> invTWorldTransforms;
    std::vector<Matrix4x4> interpolatedWorldTransforms;
    // Per tile of a draw call.
    std::vector<RDPTile> rdpTiles;
    std::vector<RDPTile> interpolatedRdpTiles;
    std::vector<GPUTile> gpuTiles;
    std::vector<CallTile> callTiles;
    std::vector<RSPViewport> rspViewports;
    std::vector<int16_t> projectionShorts;  // 4 per projection: the clip-ratio bounds
    std::vector<int16_t> projectionGroups;  // per projection: the viewport's horizontal origin
    std::vector<RSPFog> rspFogs;
    std::vector<RSPLight> rspLights;
    std::vector<RSPLookAt> rspLookAts;
    std::vector<RSPLookAt> interpolatedLookAts;
    std::vector<LoadOperation> loadOperations;
    // Vertices of RDP rectangles and triangles.
    std::vector<float> rdpPositions;  // x, y, z, w
    std::vector<float> rdpTexcoords;  // s, t in texels
    std::vector<float> rdpColors;     // r, g, b, a
    std::vector<TransformGroup> extendedRecords;
    std::vector<uint32_t> projectionWordsA;  // per world transform: its group index
    std::vector<uint32_t> projectionWordsB;  // per projection entry: its group index
    std::vector<uint32_t> projectionWordsC;  // per world transform: segmented modelview address
    std::vector<uint32_t> projectionWordsD;  // per world transform: physical modelview address
    std::vector<uint32_t> projectionWordsE;  // per world transform: its first vertex

    // Empties every vector (keeping its storage) and pushes the defaults that index 0 of the
    // per-projection and per-transform vectors points at.
    void clear();
    // Current element count of the vector of an upload range.
    uint64_t rangeSize(uint32_t range) const;
};

// A GPU buffer written by the vertex passes.
struct OutputBufferSlot {
    std::unique_ptr<rhi::RenderBuffer> buffer;
    uint64_t capacity = 0;
    uint64_t offset = 0;  // bytes already filled by earlier display lists of the workload
};

enum OutputBuffer : uint32_t {
    OutputPositions,
    OutputTexcoords,
    OutputColors,
    OutputWorldPositions,
    OutputWorldNormals,
    OutputWorldVelocities,
    OutputTestZFaceIndices,
    OutputBufferCount
};

struct WorkloadMessage {
    enum Kind : uint32_t { LoadOperationMessage = 0, TextureTile = 1, DrawCallMessage = 2 };
    uint32_t kind = 0;
    std::string text;
    // Kind 1: the tile index; kind 2: pair, projection and call; kind 0: the load operation.
    uint32_t indices[3] = {};
};

struct CallGroupRecord {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;
    uint32_t callCount = 0;
    uint64_t textureHash = 0;
};

// The debugger camera's state at submission.
struct DebuggerCameraRecord {
    float4 position;
    uint32_t enabled = 0;
    uint64_t parameterA = 0;
    Matrix4x4 viewMatrix;
    Matrix4x4 projMatrix;
    Matrix4x4 viewProjMatrix;
    uint64_t parameterB = 0;
    float parameterC = 0.0f;
};

// A camera forced on one perspective group of the frame from outside.
struct CameraOverride {
    bool enabled = false;
    uint32_t perspectiveGroupIndex = 0;
    Matrix4x4 viewMatrix;
    Matrix4x4 projMatrix;
    // The game's view the camera was taken from (identity: the camera's view replaces the
    // game's as it is).
    Matrix4x4 sourceViewMatrix = Matrix4x4::identity();
};

struct UploadRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// A pair's start or end operations as the queue reads them.
class FramebufferOperationListView : public FramebufferOperationListInterface {
public:
    bool empty() const override { return operations == nullptr || operations->empty(); }
    uint64_t firstChangeId() const override { return empty() ? 0 : operations->front().changeId; }
    void clear() override {
        if (operations != nullptr) {
            operations->clear();
        }
    }

    std::vector<FramebufferOperation> *records() override { return operations; }
    const std::vector<FramebufferOperation> *records() const override { return operations; }

    std::vector<FramebufferOperation> *operations = nullptr;
};

// Scene lights of one workload at most: the light presets come from the user's files, and every
// matching call would add all the lights of its material's preset again. A light preset that
// holds more is refused when its library is read.
constexpr size_t MaxSceneLights = 1024;

class Workload : public WorkloadInterface {
public:
    Workload();

    uint64_t workloadId = 0;
    DrawData drawData;
    std::array<UploadRange, DrawDataRangeCount> uploadRanges = {};
    std::array<BufferPair, DrawBufferSlotCount> drawBuffers;
    std::array<OutputBufferSlot, OutputBufferCount> outputBuffers;
    std::vector<FramebufferPair> fbPairs;  // only grows; fbPairCount are in use
    FramebufferChangePool fbChangePool;     // change textures of this frame's framebuffer operations
    RDRAMSnapshotStore rdramSnapshots;      // copies of RDRAM taken during the frame
    std::vector<WorkloadMessage> validationMessages;
    std::vector<CallGroupRecord> callGroups;
    std::vector<SceneLight> sceneLights;
    uint32_t fbPairCount = 0;
    uint32_t fbPairSubmittedCount = 0;  // pairs closed by the State
    uint32_t loadOperationsAtTextureSetup = 0;  // load operations recorded at the last tile set-up
    uint32_t drawCallCounter = 0;
    uint32_t frameRateHint = 0;  // the game's presenting rate, 0 when unknown
    VI::Rectangle viewRectangle;
    DebuggerCameraRecord debuggerCamera;
    CameraOverride cameraOverride;
    std::multimap<uint32_t, uint32_t> transformGroupsA;  // group id -> world transform
    std::multimap<uint32_t, uint32_t> transformGroupsB;  // physical matrix address -> index
    // Nodes of transformGroupsB kept from earlier frames, reused before allocating.
    std::vector<std::multimap<uint32_t, uint32_t>::node_type> spareTransformGroupNodes;
    std::vector<uint32_t> retainedList;
    uint64_t workloadCounter = 0;
    uint64_t presentCounter = 0;
    bool presented = false;
    bool repeat = false;  // handed again while the debugger holds the game
    uint32_t testZIndexCount = 0;
    float ditherNoiseStrength = 1.0f;
    float texcoordWrap[4] = {};
    // What the workload queue reads besides the frame record: the debugger's repeat weight and
    // limits (none in this build), the frame scale and whether a display frame was dropped.
    float repeatInterpolationWeight = 0.0f;
    int32_t debuggerPairLimit = -1;
    int32_t debuggerDrawCallLimit = -1;
    float frameScaleValue = 1.0f;
    bool skipped = false;

    // Ready for a new frame (fbPairCount back to 0, pair 0 cleared, draw data defaults).
    void reset() override;
    void begin(uint64_t id);

    // The workload queue's view.
    // The State's workload number, which present entries wait for (workloadId is the
    // texture cache's frame sequence).
    uint64_t id() const override { return workloadCounter; }
    uint64_t presentId() const override { return presentCounter; }
    bool isRepeat() const override { return repeat; }
    float repeatWeight() const override { return repeatInterpolationWeight; }
    uint32_t frameRate() const override { return frameRateHint; }
    uint32_t outputWidth() const override { return uint32_t(std::max(viewRectangle.width, 0)); }
    uint32_t outputHeight() const override { return uint32_t(std::max(viewRectangle.height, 0)); }
    int32_t pairLimit() const override { return debuggerPairLimit; }
    int32_t drawCallLimit() const override { return debuggerDrawCallLimit; }
    float frameScale() const override { return frameScaleValue; }
    uint32_t drawCallCount() const override { return drawCallCounter; }
    uint32_t framebufferPairCount() const override { return fbPairCount; }
    // Empty for an index past the pairs in use.
    FramebufferPairInfo framebufferPair(uint32_t index) const override;
    const FramebufferOperationListInterface &pairOperations(uint32_t index, OperationSide side) const override;
    const std::vector<uint32_t> &pairDiscards(uint32_t index) const override;
    bool hasTextureTiles() const override { return !drawData.callTiles.empty(); }
    void markSkipped() override { skipped = true; }
    // The running offsets of the screen outputs (buffers 1-3) and of the world outputs (4-6).
    void clearVertexMarkers() override { resetOutputCountersA(); }
    void clearInterpolatedVertexMarkers() override { resetOutputCountersB(); }
    const RDRAMSnapshotStore &rdramSnapshotStore() const override { return rdramSnapshots; }
    // Adds an entry to transformGroupsB after the entries of the same key.
    void insertTransformGroup(uint32_t address, uint32_t index);

    // Opens a pair for the images, reusing the last one when it is empty.
    void addFramebufferPair(uint32_t colorAddress, uint8_t fmt, uint8_t siz, uint16_t width, uint32_t depthAddress);
    int32_t currentFramebufferPairIndex() const { return fbPairCount > 0 ? int32_t(fbPairCount - 1) : 0; }

    void updateDrawDataRanges();
    // The uploads of every vector uploaded with the draw data, in one submission.
    void uploadDrawData(rhi::RenderDevice *device, BufferUploaderInterface &uploader);
    const std::vector<BufferUpload> &drawDataUploads() const { return uploads; }
    // (Re)creates the output buffers that are too small for the frame's vertex count.
    void resizeOutputBuffers(rhi::RenderDevice *device);
    void commitDrawDataRanges();
    void clearUploadRanges();
    void resetOutputCountersA();
    void resetOutputCountersB();
    void ensureBufferCapacity(rhi::RenderDevice *device, uint32_t slot, uint64_t bytesNeeded,
                              rhi::RenderBufferFlags flags);

private:
    void ensureOutputBuffer(rhi::RenderDevice *device, OutputBufferSlot &slot, uint64_t bytesNeeded,
                            rhi::RenderBufferFlags flags);

    std::vector<BufferUpload> uploads;  // scratch of uploadDrawData
    // Rebound by pairOperations to the asked pair's list.
    mutable FramebufferOperationListView operationViews[2];
};

} // namespace DLR
