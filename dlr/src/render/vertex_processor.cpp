/*
 * Turns the vertex data of a workload into positions, texture coordinates and colors with one
 * compute pass, then lets a second pass write modified positions over the result. An update
 * computes the push constants and fills two descriptor sets; a dispatch records the passes from
 * that stored state. The update must therefore come first, with the buffers already uploaded and
 * sized. It covers the vertices past the byte offset kept in the workload's output buffers, and
 * then advances that offset.
 */
#include "dlr/render/vertex_processor.h"

#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_library.h"

namespace DLR {

namespace {

// Returns false and leaves the set untouched when the buffer or the requested view is absent. View
// indices count from 0, so view 1 needs at least two formatted views.
bool bindFormatted(rhi::RenderDescriptorSet *set, uint32_t index, const BufferPair &pair, uint32_t view) {
    if ((pair.gpuBuffer == nullptr) || (pair.formattedViews.size() <= view) || (pair.formattedViews[view] == nullptr)) {
        return false;
    }
    set->setBuffer(index, pair.gpuBuffer.get(), 0, nullptr, pair.formattedViews[view].get());
    return true;
}

bool bindStructured(rhi::RenderDescriptorSet *set, uint32_t index, const rhi::RenderBuffer *buffer, uint32_t stride) {
    if (buffer == nullptr) {
        return false;
    }
    const rhi::RenderBufferStructuredView view = {stride, 0};
    set->setBuffer(index, buffer, 0, &view);
    return true;
}

} // namespace

VertexProcessor::VertexProcessor(rhi::RenderDevice *device) {
    processSet = std::make_unique<RSPProcessDescriptorSet>(device);
    modifySet = std::make_unique<RSPModifyDescriptorSet>(device);
}

VertexProcessor::~VertexProcessor() {
    modifySet.reset();
    processSet.reset();
}

// The worker is not used here; both overloads give the same result.
void VertexProcessor::update(RenderWorker *, Workload &workload, float prevFrameWeight, float curFrameWeight) {
    update(workload, prevFrameWeight, curFrameWeight);
}

void VertexProcessor::update(Workload &workload, float prevFrameWeight, float curFrameWeight) {
    const DrawData &d = workload.drawData;
    auto &outputs = workload.outputBuffers;
    // Offsets are in bytes and a position takes 16. With 100 vertices and offset 0 this gives
    // start 0, count 100 and a new offset of 1600; when the list later grows to 130, start is 100
    // and count 30. The subtraction needs an offset that is not past the end of the vertex list,
    // which is why Workload::reset clears both together.
    processParams.vertexStart = uint32_t(outputs[OutputPositions].offset / 16);
    processParams.vertexCount = uint32_t(d.worldIndices.size()) - processParams.vertexStart;
    processParams.prevFrameWeight = prevFrameWeight;
    processParams.curFrameWeight = curFrameWeight;
    outputs[OutputPositions].offset += 16ull * processParams.vertexCount;
    outputs[OutputTexcoords].offset += 8ull * processParams.vertexCount;
    outputs[OutputColors].offset += 16ull * processParams.vertexCount;

    const auto &b = workload.drawBuffers;
    rhi::RenderDescriptorSet *ps = processSet->descriptorSet.get();
    const RSPProcessDescriptorSet &p = *processSet;
    // The non-short-circuit &= still tries the remaining bindings after a failure, while one
    // failure is enough to turn the whole pass off.
    bool bound = true;
    bound &= bindFormatted(ps, p.srcPos, b[SlotPositions], 0);
    bound &= bindFormatted(ps, p.srcVel, b[SlotVelocities], 0);
    bound &= bindFormatted(ps, p.srcTc, b[SlotTexcoords], 0);
    bound &= bindFormatted(ps, p.srcTcVel, b[SlotTexcoordVelocities], 0);
    bound &= bindFormatted(ps, p.srcCol, b[SlotColorNormalBytes], 0);
    // Same buffer as srcCol, but through its second view: Workload::uploadDrawData lists R8_UINT
    // first and R8_SINT second, so the same bytes are read as signed here.
    bound &= bindFormatted(ps, p.srcNorm, b[SlotColorNormalBytes], 1);
    bound &= bindFormatted(ps, p.srcViewProjIndices, b[SlotViewProjIndices], 0);
    bound &= bindFormatted(ps, p.srcWorldIndices, b[SlotWorldIndices], 0);
    bound &= bindFormatted(ps, p.srcFogIndices, b[SlotFogIndices], 0);
    bound &= bindFormatted(ps, p.srcLightIndices, b[SlotLightIndices], 0);
    bound &= bindFormatted(ps, p.srcLightCounts, b[SlotLightCounts], 0);
    bound &= bindFormatted(ps, p.srcLookAtIndices, b[SlotLookAtIndices], 0);
    bound &= bindStructured(ps, p.rspViewportVector, b[SlotRspViewports].gpuBuffer.get(), sizeof(RSPViewport));
    bound &= bindStructured(ps, p.rspFogVector, b[SlotRspFogs].gpuBuffer.get(), sizeof(RSPFog));
    bound &= bindStructured(ps, p.rspLightVector, b[SlotRspLights].gpuBuffer.get(), sizeof(RSPLight));
    bound &= bindStructured(ps, p.rspLookAtVector, b[SlotRspLookAts].gpuBuffer.get(), sizeof(RSPLookAt));
    bound &= bindStructured(ps, p.viewProjTransforms, b[SlotViewProjTransforms].gpuBuffer.get(), 64);
    bound &= bindStructured(ps, p.worldTransforms, b[SlotWorldTransforms].gpuBuffer.get(), 64);
    // These strides have to agree with the bytes per vertex used for the offsets above and for the
    // sizing in Workload::resizeOutputBuffers.
    bound &= bindStructured(ps, p.dstPos, outputs[OutputPositions].buffer.get(), 16);
    bound &= bindStructured(ps, p.dstTc, outputs[OutputTexcoords].buffer.get(), 8);
    bound &= bindStructured(ps, p.dstCol, outputs[OutputColors].buffer.get(), 16);
    processBound = bound;

    // Two words make one entry, so 6 words give a count of 3.
    modifyParams.modifyCount = uint32_t(d.modifyPositionWords.size() / 2);
    rhi::RenderDescriptorSet *ms = modifySet->descriptorSet.get();
    // Tracked apart from processBound, so a workload without modify data still gets its main pass.
    bool modifyOk = bindFormatted(ms, modifySet->srcModifyPos, b[SlotModifyPositionWords], 0);
    modifyOk &= bindStructured(ms, modifySet->screenPos, outputs[OutputPositions].buffer.get(), 16);
    modifyBound = modifyOk;
}

void VertexProcessor::dispatch(RenderWorker *worker, const ShaderLibrary &library, Workload &workload) {
    dispatch(worker->commandList.get(), library, workload);
}

void VertexProcessor::record(rhi::RenderCommandList *list, const ShaderLibrary &library, Workload *workload) {
    if (workload != nullptr) {
        dispatch(list, library, *workload);
    }
}

// The order of the passes matters: both write the position buffer, and the modified positions have
// to land last.
void VertexProcessor::dispatch(rhi::RenderCommandList *list, const ShaderLibrary &library, Workload &workload) {
    namespace RenderBarrierAccess = rhi::RenderBarrierAccess;
    namespace RenderBarrierStage = rhi::RenderBarrierStage;
    using rhi::RenderBufferBarrier;
    auto &outputs = workload.outputBuffers;
    rhi::RenderBuffer *positions = outputs[OutputPositions].buffer.get();
    // A pass whose buffers were not all there is skipped rather than read unbound descriptors.
    if ((processParams.vertexCount != 0) && processBound && (library.rspProcess.pipeline != nullptr)) {
        rhi::RenderBuffer *texcoords = outputs[OutputTexcoords].buffer.get();
        rhi::RenderBuffer *colors = outputs[OutputColors].buffer.get();
        const RenderBufferBarrier toWrite[] = {RenderBufferBarrier(positions, RenderBarrierAccess::WRITE),
                                               RenderBufferBarrier(texcoords, RenderBarrierAccess::WRITE),
                                               RenderBufferBarrier(colors, RenderBarrierAccess::WRITE)};
        list->barriers(RenderBarrierStage::COMPUTE, toWrite, 3, nullptr, 0);
        list->setPipeline(library.rspProcess.pipeline.get());
        list->setComputePipelineLayout(library.rspProcess.pipelineLayout.get());
        list->setComputePushConstants(0, &processParams, 0, sizeof(processParams));
        list->setComputeDescriptorSet(processSet->descriptorSet.get(), 0);
        // Rounds up to groups of 64 vertices: 64 gives 1 group, 65 gives 2. Without the added 63
        // the last partial group would be dropped.
        list->dispatch((processParams.vertexCount + 63) >> 6, 1, 1);
        const RenderBufferBarrier toRead[] = {RenderBufferBarrier(positions, RenderBarrierAccess::READ),
                                              RenderBufferBarrier(texcoords, RenderBarrierAccess::READ),
                                              RenderBufferBarrier(colors, RenderBarrierAccess::READ)};
        list->barriers(RenderBarrierStage::GRAPHICS, toRead, 3, nullptr, 0);
    }
    // Applies the whole modify list on each dispatch, not only new entries. The first pass may
    // have left the positions readable by graphics, so they go back to compute write access before
    // this one.
    if ((modifyParams.modifyCount != 0) && modifyBound && (library.rspModify.pipeline != nullptr)) {
        list->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier(positions, RenderBarrierAccess::WRITE));
        list->setPipeline(library.rspModify.pipeline.get());
        list->setComputePipelineLayout(library.rspModify.pipelineLayout.get());
        list->setComputePushConstants(0, &modifyParams, 0, sizeof(modifyParams));
        list->setComputeDescriptorSet(modifySet->descriptorSet.get(), 0);
        list->dispatch((modifyParams.modifyCount + 63) >> 6, 1, 1);
        list->barriers(RenderBarrierStage::GRAPHICS, RenderBufferBarrier(positions, RenderBarrierAccess::READ));
    }
}

} // namespace DLR
