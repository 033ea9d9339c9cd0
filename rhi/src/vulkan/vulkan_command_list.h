// The Vulkan command list: one primary command buffer with its own pool. Render passes are
// opened lazily on the first draw or clear after a target was set and closed before any
// barrier, copy, target change and at the end of recording.
#pragma once

#include <memory>
#include <vector>

#include "vulkan/vulkan_common.h"

namespace rhi {

class VulkanCommandFence;
class VulkanCommandQueue;
struct VulkanFenceState;
class VulkanDevice;
class VulkanFramebuffer;
class VulkanPipelineLayout;

class VulkanCommandList : public RenderCommandList {
public:
    VkCommandBuffer vk = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanCommandQueue *commandQueue = nullptr;
    const VulkanFramebuffer *targetFramebuffer = nullptr;
    const VulkanPipelineLayout *activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout *activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout *activeRaytracingPipelineLayout = nullptr;
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;
    // The fence and the fence's submission number of the last submission of vk (no fence:
    // the caller keeps track).
    std::shared_ptr<VulkanFenceState> lastFence;
    uint64_t lastSubmission = 0;
    // Command buffers that begin left behind while their submission could still run; freed
    // once it has finished.
    struct RetiredBuffer {
        VkCommandBuffer vk = VK_NULL_HANDLE;
        std::shared_ptr<VulkanFenceState> fence;
        uint64_t submission = 0;
    };
    std::vector<RetiredBuffer> retiredBuffers;

    explicit VulkanCommandList(VulkanCommandQueue *commandQueue);
    ~VulkanCommandList() override;

    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier *textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline *pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void *data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void *data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void *data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView *view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
                          const RenderInputSlot *inputSlots) override;
    void setViewports(const RenderViewport *viewports, uint32_t count) override;
    void setScissors(const RenderRect *scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer *framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect *clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                    const RenderRect *clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation &dstLocation, const RenderTextureCopyLocation &srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox *srcBox) override;
    void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) override;
    void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) override;
    void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture *srcTexture, const RenderRect *srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                            RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo &buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo &buildInfo) override;
    void discardTexture(const RenderTexture *texture) override;
    void resetQueryPool(const RenderQueryPool *queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool *queryPool, uint32_t queryIndex) override;
    bool isValid() const override { return vk != VK_NULL_HANDLE; }

    VulkanDevice *device() const;
    // Called by the queue for each list it submits, with the fence (or null) and the fence's
    // submission number.
    void submitted(const VulkanCommandFence *fence, uint64_t submission);
    // Whether the given submission of a fence is known to have finished; true without a fence.
    static bool finished(VkDevice device, const VulkanFenceState *fence, uint64_t submission);
    // Records vkCmdEndRenderPass when a render pass is open.
    void endRenderPass();
    // Records vkCmdBeginRenderPass for the target framebuffer when no pass is open.
    void openRenderPass();

    // Vulkan pipeline stages of a set of barrier stages, as the source of a dependency (the
    // destination adds BOTTOM_OF_PIPE).
    static VkPipelineStageFlags barrierStageMask(RenderBarrierStages stages, bool geometryShader, bool raytracing);
};

} // namespace rhi
