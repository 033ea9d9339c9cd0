// Textures that carry framebuffer contents written by the CPU to the GPU: the new pixel values
// and a mask of the pixels that changed, pooled by kind and size and reused frame after frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "dlr/render/render_interfaces.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "rhi/render_interface.h"

namespace DLR {

struct FramebufferChange {
    uint64_t id = 0;
    uint32_t isDepth = 0;
    uint32_t width = 0;   // a multiple of 32
    uint32_t height = 0;  // a multiple of 32
    std::unique_ptr<rhi::RenderTexture> pixelTexture;
    std::unique_ptr<rhi::RenderTexture> booleanTexture;
    // Read by the pass that draws the change into a target; written by the pass that fills it.
    std::unique_ptr<FbChangesDrawDescriptorSet> drawDescriptorSet;
    std::unique_ptr<FbChangesDescriptorSet> writeDescriptorSet;
    bool used = false;
};

class FramebufferChangePool : public FramebufferChangePoolInterface {
public:
    // ((n - 1) & ~31) + 32, with 0 taken as 1 (so never a 0-sized texture).
    static uint32_t roundSize(uint32_t size);

    FramebufferChange &use(rhi::RenderDevice *device, bool isDepth, uint32_t width, uint32_t height,
                           bool usesHDR) override;
    FramebufferChange *get(uint64_t id) override;
    void release(uint64_t id) override;
    void reset() override;
    size_t size() const { return changes.size(); }

    uint64_t nextId = 1;
    std::map<uint64_t, FramebufferChange> changes;
};

} // namespace DLR
