/*
 * Holds what one frame of rendering needs: the CPU-side draw lists, the framebuffer pairs, and the
 * GPU buffers that receive uploads and shader output. begin empties it for a new id,
 * addFramebufferPair opens pairs, and the lists are then filled. For the GPU, updateDrawDataRanges
 * has to run before uploadDrawData, and commitDrawDataRanges after it, so that later uploads start
 * at the new elements. resizeOutputBuffers makes room for the vertex results and has to precede
 * VertexProcessor::update. The GPU buffers survive a reset, which lowers allocation from frame to
 * frame.
 */
#include "dlr/render/workload.h"

namespace DLR {

namespace {

using namespace rhi::RenderBufferFlag;

constexpr rhi::RenderBufferFlags RaytracingInput = ACCELERATION_STRUCTURE_INPUT;

// Adds half as much again and rounds up to a multiple of 256, so steady growth does not recreate
// the buffer each time: 1600 bytes become 2400, then 2560. Zero stays zero.
uint64_t outputCapacity(uint64_t bytesNeeded) { return ((3 * bytesNeeded) / 2 + 255) & ~uint64_t(255); }

bool raytracing(rhi::RenderDevice *device) { return device->getCapabilities().raytracing; }

// Describes an upload without copying: data points into the vector, which must not grow or be
// cleared while the upload is in use. elementCount is the full count, not the dirty length, so a
// range of 100 to 130 gives dirtyBegin 100 and elementCount 130. The order of formats matters,
// because VertexProcessor selects views by index.
template <typename T>
BufferUpload makeUpload(const std::vector<T> &vector, const UploadRange &range, BufferPair &pair,
                        rhi::RenderBufferFlags flags, std::initializer_list<rhi::RenderFormat> formats = {}) {
    BufferUpload upload;
    upload.data = vector.data();
    upload.dirtyBegin = range.start;
    upload.elementCount = range.end;
    upload.elementStride = sizeof(T);
    upload.bufferFlags = flags;
    for (rhi::RenderFormat format : formats) {
        upload.viewFormats[upload.viewFormatCount++] = format;
    }
    upload.bufferPair = &pair;
    return upload;
}

} // namespace

// A list added to DrawData has to be cleared here too, or entries of the last frame stay in it.
void DrawData::clear() {
    positions.clear();
    velocities.clear();
    texcoords.clear();
    texcoordVelocities.clear();
    colorNormalBytes.clear();
    viewProjIndices.clear();
    worldIndices.clear();
    fogIndices.clear();
    lightIndices.clear();
    lightCounts.clear();
    lookAtIndices.clear();
    faceIndices.clear();
    modifyPositionWords.clear();
    vertexRecords.clear();
    screenPositions.clear();
    rdpParams.clear();
    drawExtras.clear();
    renderParams.clear();
    viewTransforms.clear();
    projTransforms.clear();
    viewProjTransforms.clear();
    interpolatedViewTransforms.clear();
    interpolatedProjTransforms.clear();
    interpolatedViewProjTransforms.clear();
    prevViewTransforms.clear();
    prevProjTransforms.clear();
    prevViewProjTransforms.clear();
    worldTransforms.clear();
    prevWorldTransforms.clear();
    invTWorldTransforms.clear();
    interpolatedWorldTransforms.clear();
    rdpTiles.clear();
    interpolatedRdpTiles.clear();
    gpuTiles.clear();
    callTiles.clear();
    rspViewports.clear();
    projectionShorts.clear();
    projectionGroups.clear();
    rspFogs.clear();
    rspLights.clear();
    rspLookAts.clear();
    interpolatedLookAts.clear();
    loadOperations.clear();
    rdpPositions.clear();
    rdpTexcoords.clear();
    rdpColors.clear();
    extendedRecords.clear();
    projectionWordsA.clear();
    projectionWordsB.clear();
    projectionWordsC.clear();
    projectionWordsD.clear();
    projectionWordsE.clear();

    // The defaults go in after the clearing so that index 0 is valid before any real entry
    // arrives; the first matrix added by a caller gets index 1. The view, projection and combined
    // lists get one entry each and so start at equal length.
    projectionShorts.insert(projectionShorts.end(), {1, 1, -1, -1});
    rspViewports.push_back({{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}});
    viewTransforms.push_back(Matrix4x4::identity());
    projTransforms.push_back(Matrix4x4::identity());
    viewProjTransforms.push_back(Matrix4x4::identity());
    worldTransforms.push_back(Matrix4x4::identity());
    extendedRecords.push_back(TransformGroup());
    projectionWordsA.push_back(0);
    projectionWordsB.push_back(0);
    projectionWordsC.push_back(0);
    projectionWordsD.push_back(0);
    projectionWordsE.push_back(0);
    projectionGroups.push_back(0);
}

// Gives element counts, not bytes. A new range needs a case here: the default returns 0, which
// would make updateDrawDataRanges record it as empty.
uint64_t DrawData::rangeSize(uint32_t range) const {
    switch (range) {
    case RangePositions: return positions.size();
    case RangeVelocities: return velocities.size();
    case RangeTexcoords: return texcoords.size();
    case RangeTexcoordVelocities: return texcoordVelocities.size();
    case RangeColorNormalBytes: return colorNormalBytes.size();
    case RangeViewProjIndices: return viewProjIndices.size();
    case RangeWorldIndices: return worldIndices.size();
    case RangeFogIndices: return fogIndices.size();
    case RangeLightIndices: return lightIndices.size();
    case RangeLightCounts: return lightCounts.size();
    case RangeLookAtIndices: return lookAtIndices.size();
    case RangeFaceIndices: return faceIndices.size();
    case RangeModifyPositionWords: return modifyPositionWords.size();
    case RangeRdpParams: return rdpParams.size();
    case RangeDrawExtras: return drawExtras.size();
    case RangeRenderParams: return renderParams.size();
    case RangeViewProjTransforms: return viewProjTransforms.size();
    case RangeWorldTransforms: return worldTransforms.size();
    case RangeRdpTiles: return rdpTiles.size();
    case RangeGpuTiles: return gpuTiles.size();
    case RangeCallTiles: return callTiles.size();
    case RangeRspViewports: return rspViewports.size();
    case RangeRspFogs: return rspFogs.size();
    case RangeRspLights: return rspLights.size();
    case RangeRspLookAts: return rspLookAts.size();
    case RangeLoadOperations: return loadOperations.size();
    case RangeRdpPositions: return rdpPositions.size();
    case RangeRdpTexcoords: return rdpTexcoords.size();
    case RangeRdpColors: return rdpColors.size();
    default: return 0;
    }
}

Workload::Workload() { uploads.reserve(DrawDataRangeCount); }

// Returns the workload to its start state but keeps the GPU buffers; for the outputs only the
// offsets go back to 0.
void Workload::reset() {
    workloadId = 0;
    repeat = false;
    skipped = false;
    drawCallCounter = 0;
    frameRateHint = 0;
    workloadCounter = 0;
    testZIndexCount = 0;
    ditherNoiseStrength = 1.0f;
    fbChangePool.reset();
    rdramSnapshots.clear();
    validationMessages.clear();
    callGroups.clear();
    sceneLights.clear();
    transformGroupsA.clear();
    // Moves map nodes out instead of freeing them, so insertTransformGroup can reuse their memory
    // in the next frame.
    while (!transformGroupsB.empty()) {
        spareTransformGroupNodes.push_back(transformGroupsB.extract(transformGroupsB.begin()));
    }
    if (fbPairs.capacity() == 0) {
        fbPairs.reserve(2);
    }
    if (fbPairs.empty()) {
        fbPairs.resize(1);
    }
    fbPairs[0].clear();
    // The pairs of the previous frame in this slot are not part of the new one.
    fbPairCount = 0;
    fbPairSubmittedCount = 0;
    loadOperationsAtTextureSetup = 0;
    drawData.clear();
    // Has to go with the clearing of the lists: a start left at 100 would mark the first 100
    // elements of the new frame as already uploaded.
    clearUploadRanges();
    resetOutputCountersA();
    resetOutputCountersB();
}

FramebufferPairInfo Workload::framebufferPair(uint32_t index) const {
    FramebufferPairInfo info;
    // fbPairs can be longer than fbPairCount, as pairs of earlier frames stay allocated, so the
    // count is the real limit. An index past it gives a default info.
    if (index >= fbPairCount || index >= fbPairs.size()) {
        return info;
    }
    const FramebufferPair &pair = fbPairs[index];
    info.colorAddress = pair.colorImage.address;
    info.colorFmt = pair.colorImage.fmt;
    info.colorSiz = pair.colorImage.siz;
    info.colorWidth = pair.colorImage.width;
    info.depthAddress = pair.depthImage.address;
    info.drawColorRect = pair.drawColorRect;
    info.drawDepthRect = pair.drawDepthRect;
    // A negative counter would turn into a huge unsigned value, so -1 is reported as 0.
    info.drawCallCount = uint32_t(std::max(pair.drawCallCount, 0));
    info.depthRead = pair.depthRead;
    info.depthWrite = pair.depthWrite;
    // A depth clear of the next pair draws into that pair's depth image.
    info.colorIsDepth = (pair.flags & FramebufferPair::DepthClear) != 0;
    // A changed image is not kept from earlier frames: it starts again from RDRAM.
    info.reloadColor = pair.colorChanged;
    info.reloadDepth = pair.depthChanged;
    info.displayable = pair.displayable();
    return info;
}

// The returned view is shared: there is one per side, and the next call for that side points it at
// another pair. Use the result before asking again. For an index out of range its operations
// pointer is null.
const FramebufferOperationListInterface &Workload::pairOperations(uint32_t index, OperationSide side) const {
    FramebufferOperationListView &view = operationViews[side == OperationSide::Start ? 0 : 1];
    view.operations = nullptr;
    if (index < fbPairCount && index < fbPairs.size()) {
        // The view may clear the list: the workload lends its own pair.
        FramebufferPair &pair = const_cast<FramebufferPair &>(fbPairs[index]);
        view.operations = (side == OperationSide::Start) ? &pair.startFbOperations : &pair.endFbOperations;
    }
    return view;
}

const std::vector<uint32_t> &Workload::pairDiscards(uint32_t index) const {
    // Lets the function return a reference for a bad index too. A reference to a real pair's list
    // lasts only until fbPairs reallocates.
    static const std::vector<uint32_t> none;
    return (index < fbPairCount && index < fbPairs.size()) ? fbPairs[index].fbDiscards : none;
}

void Workload::insertTransformGroup(uint32_t address, uint32_t index) {
    if (spareTransformGroupNodes.empty()) {
        transformGroupsB.emplace(address, index);
        return;
    }
    auto node = std::move(spareTransformGroupNodes.back());
    spareTransformGroupNodes.pop_back();
    // The key can be written only because the node is outside the map at this point.
    node.key() = address;
    node.mapped() = index;
    transformGroupsB.insert(std::move(node));
}

void Workload::begin(uint64_t id) {
    reset();
    workloadId = id;
}

void Workload::addFramebufferPair(uint32_t colorAddress, uint8_t fmt, uint8_t siz, uint16_t width,
                                  uint32_t depthAddress) {
    // A last pair that is still empty is reused, so two calls without a draw between them leave
    // the count at 1. The zero test comes first because it guards the index fbPairCount - 1.
    if (fbPairCount == 0 || !fbPairs[fbPairCount - 1].isEmpty()) {
        fbPairCount++;
        if (fbPairs.capacity() < fbPairCount) {
            // Doubling keeps growth rare: a third pair with capacity 2 reserves 6. Pointers into
            // fbPairs, including those lent by pairOperations, are invalid after this.
            fbPairs.reserve(size_t(fbPairCount) * 2);
        }
        if (fbPairs.size() < fbPairCount) {
            fbPairs.resize(fbPairCount);
        }
    }
    FramebufferPair &pair = fbPairs[fbPairCount - 1];
    pair.clear();
    pair.colorImage.address = colorAddress;
    pair.colorImage.fmt = fmt;
    pair.colorImage.siz = siz;
    pair.colorImage.width = width;
    pair.depthImage.address = depthAddress;
}

// Moves only the end; the start stays where commitDrawDataRanges left it, so the range covers what
// was added since.
void Workload::updateDrawDataRanges() {
    for (uint32_t i = 0; i < DrawDataRangeCount; i++) {
        uploadRanges[i].end = drawData.rangeSize(i);
    }
}

// Submits the lists as one batch and leaves the dirty ranges as they are. Transforms, draw extras,
// GPU and call tiles and load operations have ranges but are not part of this batch.
void Workload::uploadDrawData(rhi::RenderDevice *device, BufferUploaderInterface &uploader) {
    using F = rhi::RenderFormat;
    const DrawData &d = drawData;
    const auto range = [this](uint32_t r) -> const UploadRange & { return uploadRanges[r]; };
    const auto slot = [this](uint32_t s) -> BufferPair & { return drawBuffers[s]; };
    const rhi::RenderBufferFlags indexFlags = INDEX | STORAGE | (raytracing(device) ? RaytracingInput : 0);
    // Old entries point into the lists as they were at the last call, so they must not be
    // submitted again.
    uploads.clear();
    uploads.push_back(makeUpload(d.positions, range(RangePositions), slot(SlotPositions), FORMATTED, {F::R32_FLOAT}));
    uploads.push_back(makeUpload(d.velocities, range(RangeVelocities), slot(SlotVelocities), FORMATTED, {F::R32_FLOAT}));
    uploads.push_back(makeUpload(d.texcoords, range(RangeTexcoords), slot(SlotTexcoords), FORMATTED, {F::R32_FLOAT}));
    uploads.push_back(makeUpload(d.texcoordVelocities, range(RangeTexcoordVelocities), slot(SlotTexcoordVelocities),
                                 FORMATTED, {F::R32_FLOAT}));
    // Two views of the same bytes: 0xFF reads as 255 through the first and as -1 through the
    // second.
    uploads.push_back(makeUpload(d.colorNormalBytes, range(RangeColorNormalBytes), slot(SlotColorNormalBytes),
                                 FORMATTED | STORAGE, {F::R8_UINT, F::R8_SINT}));
    uploads.push_back(makeUpload(d.viewProjIndices, range(RangeViewProjIndices), slot(SlotViewProjIndices),
                                 FORMATTED | STORAGE, {F::R16_UINT}));
    uploads.push_back(makeUpload(d.worldIndices, range(RangeWorldIndices), slot(SlotWorldIndices), FORMATTED | STORAGE,
                                 {F::R16_UINT}));
    uploads.push_back(makeUpload(d.fogIndices, range(RangeFogIndices), slot(SlotFogIndices), FORMATTED | STORAGE,
                                 {F::R16_UINT}));
    uploads.push_back(makeUpload(d.lightIndices, range(RangeLightIndices), slot(SlotLightIndices), FORMATTED | STORAGE,
                                 {F::R16_UINT}));
    uploads.push_back(makeUpload(d.lightCounts, range(RangeLightCounts), slot(SlotLightCounts), FORMATTED | STORAGE,
                                 {F::R8_UINT}));
    uploads.push_back(makeUpload(d.lookAtIndices, range(RangeLookAtIndices), slot(SlotLookAtIndices),
                                 FORMATTED | STORAGE, {F::R16_UINT}));
    uploads.push_back(makeUpload(d.faceIndices, range(RangeFaceIndices), slot(SlotFaceIndices), indexFlags));
    uploads.push_back(makeUpload(d.modifyPositionWords, range(RangeModifyPositionWords), slot(SlotModifyPositionWords),
                                 FORMATTED, {F::R32_UINT}));
    uploads.push_back(makeUpload(d.rdpParams, range(RangeRdpParams), slot(SlotRdpParams), STORAGE));
    uploads.push_back(makeUpload(d.renderParams, range(RangeRenderParams), slot(SlotRenderParams), STORAGE));
    uploads.push_back(makeUpload(d.rdpTiles, range(RangeRdpTiles), slot(SlotRdpTiles), STORAGE));
    uploads.push_back(makeUpload(d.rspViewports, range(RangeRspViewports), slot(SlotRspViewports), STORAGE));
    uploads.push_back(makeUpload(d.rspFogs, range(RangeRspFogs), slot(SlotRspFogs), STORAGE));
    uploads.push_back(makeUpload(d.rspLights, range(RangeRspLights), slot(SlotRspLights), STORAGE));
    uploads.push_back(makeUpload(d.rspLookAts, range(RangeRspLookAts), slot(SlotRspLookAts), STORAGE));
    uploads.push_back(makeUpload(d.rdpPositions, range(RangeRdpPositions), slot(SlotRdpPositions), VERTEX));
    uploads.push_back(makeUpload(d.rdpTexcoords, range(RangeRdpTexcoords), slot(SlotRdpTexcoords), VERTEX));
    uploads.push_back(makeUpload(d.rdpColors, range(RangeRdpColors), slot(SlotRdpColors), VERTEX));
    uploader.submit(device, uploads);
}

// Grows but never shrinks, and the flags count only when a buffer is created. The old contents are
// not copied, so the offset goes back to 0; for the positions this makes VertexProcessor::update
// start again at vertex 0. With 100 positions, 1600 bytes give capacity 2560, enough for 160
// before the next new buffer.
void Workload::ensureOutputBuffer(rhi::RenderDevice *device, OutputBufferSlot &slot, uint64_t bytesNeeded,
                                  rhi::RenderBufferFlags flags) {
    if (slot.capacity >= bytesNeeded) {
        return;
    }
    slot.capacity = outputCapacity(bytesNeeded);
    slot.buffer = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(slot.capacity, flags));
    slot.offset = 0;
}

void Workload::resizeOutputBuffers(rhi::RenderDevice *device) {
    // One world index exists per vertex, so this is the vertex count. With none, 0 bytes are
    // needed and no vertex buffer is created.
    const uint64_t v = drawData.worldIndices.size();
    const rhi::RenderBufferFlags screenFlags = VERTEX | STORAGE | UNORDERED_ACCESS;
    const rhi::RenderBufferFlags worldFlags = STORAGE | UNORDERED_ACCESS;
    ensureOutputBuffer(device, outputBuffers[OutputPositions], 16 * v, screenFlags);
    ensureOutputBuffer(device, outputBuffers[OutputTexcoords], 8 * v, screenFlags);
    ensureOutputBuffer(device, outputBuffers[OutputColors], 16 * v, screenFlags);
    ensureOutputBuffer(device, outputBuffers[OutputWorldPositions], 16 * v,
                       worldFlags | (raytracing(device) ? RaytracingInput : 0));
    ensureOutputBuffer(device, outputBuffers[OutputWorldNormals], 16 * v, worldFlags);
    ensureOutputBuffer(device, outputBuffers[OutputWorldVelocities], 16 * v, worldFlags);
    ensureOutputBuffer(device, outputBuffers[OutputTestZFaceIndices], 4 * uint64_t(testZIndexCount),
                       INDEX | STORAGE | UNORDERED_ACCESS);
}

void Workload::ensureBufferCapacity(rhi::RenderDevice *device, uint32_t slot, uint64_t bytesNeeded,
                                    rhi::RenderBufferFlags flags) {
    if (slot < OutputBufferCount) {
        ensureOutputBuffer(device, outputBuffers[slot], bytesNeeded, flags | STORAGE | UNORDERED_ACCESS);
    }
}

// Run this after the upload: before it, the ranges would be empty and nothing new would count as
// dirty. After 130 uploaded elements the start is 130, and 20 more give 130 to 150.
void Workload::commitDrawDataRanges() {
    for (UploadRange &range : uploadRanges) {
        range.start = range.end;
    }
}

void Workload::clearUploadRanges() { uploadRanges.fill({}); }

// Relies on the enum keeping OutputPositions to OutputColors next to each other. Buffers and
// capacity stay.
void Workload::resetOutputCountersA() {
    for (uint32_t i = OutputPositions; i <= OutputColors; i++) {
        outputBuffers[i].offset = 0;
    }
}

// The same for the world outputs; OutputTestZFaceIndices belongs to neither group.
void Workload::resetOutputCountersB() {
    for (uint32_t i = OutputWorldPositions; i <= OutputWorldVelocities; i++) {
        outputBuffers[i].offset = 0;
    }
}

} // namespace DLR
