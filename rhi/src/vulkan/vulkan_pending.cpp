// Operations whose Vulkan classes (descriptor sets, pipeline layouts, shaders, samplers,
// pipelines, framebuffers, query pools and swap chains) are not part of the back end yet.
// Each reports once that it is unavailable; factories return null.
// This file goes away as those classes arrive.
#include <cstdio>

#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_device.h"

namespace rhi {

namespace {

// The flag belongs to the caller and is set on the first call, so later calls with the same flag
// print nothing.
void reportUnavailable(bool &reported, const char *operation) {
    if (!reported) {
        reported = true;
        std::fprintf(stderr, "%s is not available in the Vulkan back end yet.\n", operation);
    }
}

// Each expansion declares its own static flag, so one operation's report does not silence
// another's. Being thread_local, the flag needs no lock, but the limit is per thread: two threads
// that both call createShader print two lines. The do/while wrapper makes the expansion a single
// statement that takes a semicolon.
#define RHI_UNAVAILABLE(name)                      \
    do {                                           \
        static thread_local bool reported = false; \
        reportUnavailable(reported, name);         \
    } while (0)

} // namespace

// The null result is the only sign of failure the caller gets, and the message appears just once
// per thread, so the pointer must be tested after every call.
std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc &) {
    RHI_UNAVAILABLE("createDescriptorSet");
    return nullptr;
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void *, uint64_t, const char *, RenderShaderFormat) {
    RHI_UNAVAILABLE("createShader");
    return nullptr;
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc &) {
    RHI_UNAVAILABLE("createSampler");
    return nullptr;
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc &) {
    RHI_UNAVAILABLE("createComputePipeline");
    return nullptr;
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc &) {
    RHI_UNAVAILABLE("createGraphicsPipeline");
    return nullptr;
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc &,
                                                                       const RenderPipeline *) {
    RHI_UNAVAILABLE("createRaytracingPipeline");
    return nullptr;
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc &) {
    RHI_UNAVAILABLE("createPipelineLayout");
    return nullptr;
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc &) {
    RHI_UNAVAILABLE("createFramebuffer");
    return nullptr;
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t) {
    RHI_UNAVAILABLE("createQueryPool");
    return nullptr;
}

// Returns nothing and leaves the table info as the caller passed it, so its fields must not be
// taken as filled in after this call.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo &, const RenderShaderBindingGroups &,
                                             const RenderPipeline *, RenderDescriptorSet **, uint32_t) {
    RHI_UNAVAILABLE("setShaderBindingTableInfo");
}

// Passing this null result on to vulkanNativeHandles makes that function return false.
std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc &) {
    RHI_UNAVAILABLE("createSwapChain");
    return nullptr;
}

// Leaves activeRenderPass alone. recordInRenderPass tests that field after calling here and drops
// its callback if it is still null.
void VulkanCommandList::openRenderPass() { RHI_UNAVAILABLE("render passes"); }

// Nothing reaches the command buffer, so the draw is missing from the recorded work while
// recording goes on.
void VulkanCommandList::drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) { RHI_UNAVAILABLE("drawInstanced"); }

void VulkanCommandList::drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {
    RHI_UNAVAILABLE("drawIndexedInstanced");
}

void VulkanCommandList::setPipeline(const RenderPipeline *) { RHI_UNAVAILABLE("setPipeline"); }

void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout *) {
    RHI_UNAVAILABLE("setComputePipelineLayout");
}

// The data pointer is never read, so the constants are neither copied nor kept for a later call.
void VulkanCommandList::setComputePushConstants(uint32_t, const void *, uint32_t, uint32_t) {
    RHI_UNAVAILABLE("setComputePushConstants");
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet *, uint32_t) {
    RHI_UNAVAILABLE("setComputeDescriptorSet");
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout *) {
    RHI_UNAVAILABLE("setGraphicsPipelineLayout");
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t, const void *, uint32_t, uint32_t) {
    RHI_UNAVAILABLE("setGraphicsPushConstants");
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet *, uint32_t) {
    RHI_UNAVAILABLE("setGraphicsDescriptorSet");
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout *) {
    RHI_UNAVAILABLE("setRaytracingPipelineLayout");
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t, const void *, uint32_t, uint32_t) {
    RHI_UNAVAILABLE("setRaytracingPushConstants");
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet *, uint32_t) {
    RHI_UNAVAILABLE("setRaytracingDescriptorSet");
}

// The open pass ends on every call, not only on the one that reports, because a pass begun for the
// previous framebuffer cannot carry on into another.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer *) {
    endRenderPass();
    RHI_UNAVAILABLE("setFramebuffer");
}

// The targets keep their earlier contents, since no clear is recorded.
void VulkanCommandList::clearColor(uint32_t, RenderColor, const RenderRect *, uint32_t) {
    RHI_UNAVAILABLE("clearColor");
}

void VulkanCommandList::clearDepth(bool, bool, float, uint32_t, const RenderRect *, uint32_t) {
    RHI_UNAVAILABLE("clearDepth");
}

void VulkanCommandList::resetQueryPool(const RenderQueryPool *, uint32_t, uint32_t) {
    RHI_UNAVAILABLE("resetQueryPool");
}

// No timestamp is recorded, so the pool's query gets no value from this call.
void VulkanCommandList::writeTimestamp(const RenderQueryPool *, uint32_t) { RHI_UNAVAILABLE("writeTimestamp"); }

} // namespace rhi
