// The world-space vertex pass of a presented frame: world position, normal and motion of the
// vertices added since the previous pass, from the interpolated world transforms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dlr/render/render_interfaces.h"
#include "dlr/render/workload.h"
#include "dlr/shaders/shader_descriptor_sets.h"

namespace DLR {

class ShaderLibrary;

struct RSPWorldCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};
static_assert(sizeof(RSPWorldCB) == 16);

class InterpolatedVertexProcessor : public VertexProcessorInterface {
public:
    explicit InterpolatedVertexProcessor(rhi::RenderDevice *device);
    ~InterpolatedVertexProcessor() override;

    // Takes the vertices from the output buffers' use counter to the frame's vertex count and
    // grows the counters; binds the workload's buffers.
    void update(const DrawData &drawData, std::array<BufferPair, DrawBufferSlotCount> &drawBuffers,
                std::array<OutputBufferSlot, OutputBufferCount> &outputBuffers, float curFrameWeight,
                float prevFrameWeight);
    // Nothing when there are no new vertices.
    void dispatch(rhi::RenderCommandList *commandList, const ShaderLibrary &shaderLibrary,
                  std::array<OutputBufferSlot, OutputBufferCount> &outputBuffers) const;

    // The frame renderer's set-up: the pass of the last update, into that workload's buffers.
    void dispatch(rhi::RenderCommandList *commandList, const ShaderLibrary &shaderLibrary) const;
    // The same: the pass goes into the last update's workload, whichever is being drawn.
    void record(rhi::RenderCommandList *commandList, const ShaderLibrary &shaderLibrary, Workload *) override {
        dispatch(commandList, shaderLibrary);
    }

    // The workload queue's call: the first weight is the current frame's.
    void update(RenderWorker *worker, Workload &workload, float firstWeight, float secondWeight) override;
    // The last update's workload, for the frame renderer's set-up.
    Workload *lastWorkload() const { return workload; }

    const RSPWorldCB &constants() const { return cb; }

private:
    RSPWorldCB cb;
    std::unique_ptr<RSPWorldDescriptorSet> descriptorSet;
    Workload *workload = nullptr;
};

} // namespace DLR
