// The RSP's vertex work on the GPU: one compute pass turns every vertex a workload gained since
// the last update into a screen position, a texture coordinate and a colour; a second pass
// applies the display list's edits of screen positions.
#pragma once

#include <cstdint>
#include <memory>

#include "dlr/render/render_interfaces.h"

namespace DLR {

class RSPModifyDescriptorSet;
class RSPProcessDescriptorSet;
class ShaderLibrary;
class Workload;

class VertexProcessor : public VertexProcessorInterface {
public:
    // The push constants of the two passes, in the shaders' order.
    struct ProcessCB {
        uint32_t vertexStart = 0;
        uint32_t vertexCount = 0;
        float prevFrameWeight = 0.0f;
        float curFrameWeight = 1.0f;
    };
    struct ModifyCB {
        uint32_t modifyCount = 0;
    };

    explicit VertexProcessor(rhi::RenderDevice *device);
    ~VertexProcessor() override;
    VertexProcessor(const VertexProcessor &) = delete;
    VertexProcessor &operator=(const VertexProcessor &) = delete;

    // Once per workload, after its draw buffers and output buffers are sized and uploaded and
    // before recording: takes the vertices added since the previous update.
    void update(Workload &workload, float prevFrameWeight, float curFrameWeight);
    void update(RenderWorker *worker, Workload &workload, float prevFrameWeight, float curFrameWeight) override;
    // Records the passes of the last update into the worker's open command list.
    void dispatch(RenderWorker *worker, const ShaderLibrary &library, Workload &workload);
    void dispatch(rhi::RenderCommandList *commandList, const ShaderLibrary &library, Workload &workload);
    // The passes into that workload's buffers; nothing outside a workload.
    void record(rhi::RenderCommandList *commandList, const ShaderLibrary &library, Workload *workload) override;

    ProcessCB processParams;
    ModifyCB modifyParams;
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;

private:
    // Whether every buffer of the pass was there to bind.
    bool processBound = false;
    bool modifyBound = false;
};

} // namespace DLR
