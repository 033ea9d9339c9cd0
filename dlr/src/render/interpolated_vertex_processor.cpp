/*
 * Prepares and records a compute pass that reads vertex data and world matrices and writes world
 * positions, normals and velocities, one 16-byte entry per vertex in each of three output buffers.
 * An update picks the range of vertices not yet covered, advances the output offsets and fills the
 * push constants and descriptor set; a later dispatch records the pass from that stored state. A
 * vertex count of zero links the two steps: update leaves it when there is nothing to do or a
 * resource is not ready, and dispatch then records nothing.
 */
#include "dlr/render/interpolated_vertex_processor.h"

#include <algorithm>

#include "dlr/shaders/shader_library.h"

namespace DLR {

namespace {

constexpr uint64_t EntrySize = 16;  // one float4 per vertex in each output buffer

// Returns a borrowed pointer, or null when the pair has no formatted view at that index, so update
// can test for a view before binding it.
const rhi::RenderBufferFormattedView *view(const BufferPair &pair, size_t index) {
    return (index < pair.formattedViews.size()) ? pair.formattedViews[index].get() : nullptr;
}

} // namespace

InterpolatedVertexProcessor::InterpolatedVertexProcessor(rhi::RenderDevice *device)
    : descriptorSet(std::make_unique<RSPWorldDescriptorSet>(device)) {}

InterpolatedVertexProcessor::~InterpolatedVertexProcessor() { descriptorSet.reset(); }

void InterpolatedVertexProcessor::update(const DrawData &drawData, std::array<BufferPair, DrawBufferSlotCount> &drawBuffers,
                                         std::array<OutputBufferSlot, OutputBufferCount> &outputBuffers,
                                         float curFrameWeight, float prevFrameWeight) {
    OutputBufferSlot &positions = outputBuffers[OutputWorldPositions];
    const uint64_t vertexTotal = drawData.worldIndices.size();
    // The position offset alone sets the start for all three outputs, so their offsets have to
    // advance together. With 100 world indices and an offset of 160 bytes, the start is 10, the
    // count is 90 and each offset grows by 1440 bytes.
    cb.vertexStart = uint32_t(positions.offset / EntrySize);
    // The min keeps the unsigned subtraction from wrapping when the offset already lies past the
    // last vertex; the count is then zero.
    cb.vertexCount = uint32_t(vertexTotal - std::min<uint64_t>(cb.vertexStart, vertexTotal));
    cb.prevFrameWeight = prevFrameWeight;
    cb.curFrameWeight = curFrameWeight;
    for (uint32_t o : {OutputWorldPositions, OutputWorldNormals, OutputWorldVelocities}) {
        outputBuffers[o].offset += uint64_t(cb.vertexCount) * EntrySize;
    }

    // Every buffer the pass reads or writes must exist and hold the vertices; a pass that
    // could reach past one does nothing.
    const BufferPair &pos = drawBuffers[SlotPositions];
    const BufferPair &vel = drawBuffers[SlotVelocities];
    const BufferPair &norm = drawBuffers[SlotColorNormalBytes];
    const BufferPair &indices = drawBuffers[SlotWorldIndices];
    const BufferPair &world = drawBuffers[SlotWorldTransforms];
    const BufferPair &invT = drawBuffers[SlotInvTWorldTransforms];
    const BufferPair &prev = drawBuffers[SlotPrevWorldTransforms];
    // Capacities are compared with the end of the range, not its length, because the range begins
    // at vertexStart. For start 10 and count 90, positions need 1200 bytes and each output needs
    // 1600. The sum is widened to 64 bits so it cannot wrap.
    const uint64_t end = uint64_t(cb.vertexStart) + cb.vertexCount;
    bool ready = (pos.gpuBuffer != nullptr) && (vel.gpuBuffer != nullptr) && (norm.gpuBuffer != nullptr) &&
                 (indices.gpuBuffer != nullptr) && (world.gpuBuffer != nullptr) && (invT.gpuBuffer != nullptr) &&
                 (prev.gpuBuffer != nullptr) && (view(pos, 0) != nullptr) && (view(vel, 0) != nullptr) &&
                 (view(norm, 1) != nullptr) && (view(indices, 0) != nullptr) && (pos.capacity >= end * 12) &&
                 (vel.capacity >= end * 12) && (norm.capacity >= end * 4) && (indices.capacity >= end * 2);
    for (uint32_t o : {OutputWorldPositions, OutputWorldNormals, OutputWorldVelocities}) {
        ready = ready && (outputBuffers[o].buffer != nullptr) && (outputBuffers[o].capacity >= end * EntrySize);
    }
    if (!ready) {
        // Clearing the count makes dispatch return early, so the descriptors left unset here are
        // not used for a pass.
        cb.vertexCount = 0;
        return;
    }

    rhi::RenderDescriptorSet *set = descriptorSet->descriptorSet.get();
    set->setBuffer(descriptorSet->srcPos, pos.gpuBuffer.get(), pos.capacity, nullptr, view(pos, 0));
    set->setBuffer(descriptorSet->srcVel, vel.gpuBuffer.get(), vel.capacity, nullptr, view(vel, 0));
    set->setBuffer(descriptorSet->srcNorm, norm.gpuBuffer.get(), norm.capacity, nullptr, view(norm, 1));
    set->setBuffer(descriptorSet->srcIndices, indices.gpuBuffer.get(), indices.capacity, nullptr, view(indices, 0));
    // Matrices are read as structured elements with a stride of 64 bytes, starting at element 0.
    const rhi::RenderBufferStructuredView matrices = {64, 0};
    set->setBuffer(descriptorSet->worldMats, world.gpuBuffer.get(), 0, &matrices);
    set->setBuffer(descriptorSet->invTWorldMats, invT.gpuBuffer.get(), 0, &matrices);
    set->setBuffer(descriptorSet->prevWorldMats, prev.gpuBuffer.get(), 0, &matrices);
    const rhi::RenderBufferStructuredView entries = {uint32_t(EntrySize), 0};
    set->setBuffer(descriptorSet->dstPos, outputBuffers[OutputWorldPositions].buffer.get(), 0, &entries);
    set->setBuffer(descriptorSet->dstNorm, outputBuffers[OutputWorldNormals].buffer.get(), 0, &entries);
    set->setBuffer(descriptorSet->dstVel, outputBuffers[OutputWorldVelocities].buffer.get(), 0, &entries);
}

void InterpolatedVertexProcessor::dispatch(rhi::RenderCommandList *commandList, const ShaderLibrary &shaderLibrary,
                                           std::array<OutputBufferSlot, OutputBufferCount> &outputBuffers) const {
    if (cb.vertexCount == 0) {
        return;
    }
    const auto barriers = [&](rhi::RenderBarrierAccesses access) {
        const rhi::RenderBufferBarrier list[3] = {
            {outputBuffers[OutputWorldPositions].buffer.get(), access},
            {outputBuffers[OutputWorldNormals].buffer.get(), access},
            {outputBuffers[OutputWorldVelocities].buffer.get(), access}};
        commandList->barriers(rhi::RenderBarrierStage::COMPUTE, list, 3, nullptr, 0);
    };
    // The outputs must be writable before the dispatch and readable after it, hence the matching
    // pair of barriers around the pass.
    barriers(rhi::RenderBarrierAccess::WRITE);
    commandList->setPipeline(shaderLibrary.rspWorld.pipeline.get());
    commandList->setComputePipelineLayout(shaderLibrary.rspWorld.pipelineLayout.get());
    commandList->setComputePushConstants(0, &cb, 0, sizeof(cb));
    commandList->setComputeDescriptorSet(descriptorSet->descriptorSet.get(), 0);
    // Rounds up to groups of 64 vertices: 64 vertices take one group, 65 take two.
    commandList->dispatch((cb.vertexCount + 63) >> 6, 1, 1);
    barriers(rhi::RenderBarrierAccess::READ);
}

// Uses the workload kept by the update overload that takes a Workload; the other overload does not
// set it. That workload must still be alive here, since just a pointer is held.
void InterpolatedVertexProcessor::dispatch(rhi::RenderCommandList *commandList, const ShaderLibrary &shaderLibrary) const {
    if (workload != nullptr) {
        dispatch(commandList, shaderLibrary, workload->outputBuffers);
    }
}

void InterpolatedVertexProcessor::update(RenderWorker *, Workload &drawn, float firstWeight, float secondWeight) {
    workload = &drawn;
    update(workload->drawData, workload->drawBuffers, workload->outputBuffers, firstWeight, secondWeight);
}

} // namespace DLR
