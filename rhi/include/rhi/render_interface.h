// The render hardware interface: abstract devices, queues, command lists, swap chains and
// resources. The renderer only holds pointers to these classes; a back end implements them.
// Every creating operation returns an object owned by the caller, who destroys it before
// the object that created it. A creation that fails prints why on standard error and returns
// an object whose isValid is false: it holds no native object and must not be used (only the
// interface and device factories return null instead).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rhi/render_types.h"

namespace rhi {

class RenderCommandList;
class RenderCommandQueue;
class RenderSwapChain;

// ---------------------------------------------------------------------------------------
// Resources

class RenderBufferFormattedView {
public:
    virtual ~RenderBufferFormattedView() = default;
    virtual bool isValid() const = 0;
};

class RenderBuffer {
public:
    virtual ~RenderBuffer() = default;
    // Only for buffers of the UPLOAD, READBACK or GPU_UPLOAD heaps; null on failure.
    virtual void *map(uint32_t subresource = 0, const RenderRange *readRange = nullptr) = 0;
    virtual void unmap(uint32_t subresource = 0, const RenderRange *writtenRange = nullptr) = 0;
    virtual std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) = 0;
    virtual void setName(const std::string &name) = 0;
    virtual uint64_t getDeviceAddress() const = 0;
    virtual bool isValid() const = 0;

    RenderBufferReference at(uint64_t offset) { return RenderBufferReference(this, offset); }
};

class RenderTextureView {
public:
    virtual ~RenderTextureView() = default;
    virtual bool isValid() const = 0;
};

class RenderTexture {
public:
    virtual ~RenderTexture() = default;
    virtual std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &desc) = 0;
    virtual void setName(const std::string &name) = 0;
    virtual bool isValid() const = 0;
};

class RenderAccelerationStructure {
public:
    virtual ~RenderAccelerationStructure() = default;
    virtual bool isValid() const = 0;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
    virtual bool isValid() const = 0;
};

class RenderShader {
public:
    virtual ~RenderShader() = default;
    virtual void reservedOperation() = 0;
    virtual bool isValid() const = 0;
};

class RenderSampler {
public:
    virtual ~RenderSampler() = default;
    virtual bool isValid() const = 0;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    virtual void setName(const std::string &name) = 0;
    // 0 for compute and graphics pipelines; the program index recorded under the name for
    // raytracing pipelines.
    virtual RenderPipelineProgram getProgram(const std::string &name) const = 0;
    virtual bool isValid() const = 0;
};

// Addressed by a flat descriptor index: the ranges of the set's description follow each
// other in description order, each taking as many indices as its count.
class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    virtual void setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize = 0,
                           const RenderBufferStructuredView *bufferStructuredView = nullptr,
                           const RenderBufferFormattedView *bufferFormattedView = nullptr) = 0;
    virtual void setTexture(uint32_t descriptorIndex, const RenderTexture *texture, RenderTextureLayout textureLayout,
                            const RenderTextureView *textureView = nullptr) = 0;
    virtual void setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) = 0;
    virtual void setAccelerationStructure(uint32_t descriptorIndex,
                                          const RenderAccelerationStructure *accelerationStructure) = 0;
    virtual bool isValid() const = 0;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual bool isValid() const = 0;
};

// Timestamp queries.
class RenderQueryPool {
public:
    virtual ~RenderQueryPool() = default;
    // Reads back every timestamp that has been written and converts it to nanoseconds. False
    // when some query has no result yet (never written, or its work still runs): that is not
    // an error, and those entries keep their values.
    virtual bool queryResults() = 0;
    virtual const uint64_t *getResults() const = 0;
    virtual uint32_t getCount() const = 0;
    virtual bool isValid() const = 0;
};

// ---------------------------------------------------------------------------------------
// Synchronisation and memory

// Signalled by the GPU at the end of a submission, waited for on the CPU.
class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
    virtual bool isValid() const = 0;
};

// Orders submissions and presentation on the GPU.
class RenderCommandSemaphore {
public:
    virtual ~RenderCommandSemaphore() = default;
    virtual bool isValid() const = 0;
};

// A pool of memory blocks; its buffers and textures must be destroyed before it.
class RenderPool {
public:
    virtual ~RenderPool() = default;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) = 0;
    virtual bool isValid() const = 0;
};

// ---------------------------------------------------------------------------------------
// Command list

// Records one batch of work between begin and end. There are no render-pass calls: draws
// and clears go to the framebuffer set with setFramebuffer. Barriers name only the next
// use of each resource; every resource remembers its current layout and last stages. A list
// is begun again once the fence of its last submission has been waited for; a list whose
// last submission may still run is never reset (the back end records elsewhere and says so).
class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void barriers(RenderBarrierStages stages, const RenderBufferBarrier *bufferBarriers,
                          uint32_t bufferBarriersCount, const RenderTextureBarrier *textureBarriers,
                          uint32_t textureBarriersCount) = 0;
    virtual void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) = 0;
    virtual void traceRays(uint32_t width, uint32_t height, uint32_t depth,
                           RenderBufferReference shaderBindingTable,
                           const RenderShaderBindingGroupsInfo &shaderBindingGroupsInfo) = 0;
    virtual void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                               uint32_t startInstanceLocation) = 0;
    virtual void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startIndexLocation, int32_t baseVertexLocation,
                                      uint32_t startInstanceLocation) = 0;
    virtual void setPipeline(const RenderPipeline *pipeline) = 0;
    virtual void setComputePipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setComputePushConstants(uint32_t rangeIndex, const void *data, uint32_t offset = 0,
                                         uint32_t size = 0) = 0;
    virtual void setComputeDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsPipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setGraphicsPushConstants(uint32_t rangeIndex, const void *data, uint32_t offset = 0,
                                          uint32_t size = 0) = 0;
    virtual void setGraphicsDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) = 0;
    virtual void setRaytracingPipelineLayout(const RenderPipelineLayout *pipelineLayout) = 0;
    virtual void setRaytracingPushConstants(uint32_t rangeIndex, const void *data, uint32_t offset = 0,
                                            uint32_t size = 0) = 0;
    virtual void setRaytracingDescriptorSet(RenderDescriptorSet *descriptorSet, uint32_t setIndex) = 0;
    virtual void setIndexBuffer(const RenderIndexBufferView *view) = 0;
    virtual void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView *views, uint32_t viewCount,
                                  const RenderInputSlot *inputSlots) = 0;
    virtual void setViewports(const RenderViewport *viewports, uint32_t count) = 0;
    virtual void setScissors(const RenderRect *scissorRects, uint32_t count) = 0;
    virtual void setFramebuffer(const RenderFramebuffer *framebuffer) = 0;
    virtual void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) = 0;
    virtual void clearColor(uint32_t attachmentIndex = 0, RenderColor colorValue = {},
                            const RenderRect *clearRects = nullptr, uint32_t clearRectsCount = 0) = 0;
    virtual void clearDepth(bool clearDepth = true, bool clearStencil = false, float depthValue = 1.0f,
                            uint32_t stencilValue = 0, const RenderRect *clearRects = nullptr,
                            uint32_t clearRectsCount = 0) = 0;
    virtual void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) = 0;
    virtual void copyTextureRegion(const RenderTextureCopyLocation &dstLocation,
                                   const RenderTextureCopyLocation &srcLocation, uint32_t dstX = 0, uint32_t dstY = 0,
                                   uint32_t dstZ = 0, const RenderBox *srcBox = nullptr) = 0;
    virtual void copyBuffer(const RenderBuffer *dstBuffer, const RenderBuffer *srcBuffer) = 0;
    virtual void copyTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) = 0;
    virtual void resolveTexture(const RenderTexture *dstTexture, const RenderTexture *srcTexture) = 0;
    virtual void resolveTextureRegion(const RenderTexture *dstTexture, uint32_t dstX, uint32_t dstY,
                                      const RenderTexture *srcTexture, const RenderRect *srcRect = nullptr,
                                      RenderResolveMode resolveMode = RenderResolveMode::AVERAGE) = 0;
    virtual void buildBottomLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                    RenderBufferReference scratchBuffer,
                                    const RenderBottomLevelASBuildInfo &buildInfo) = 0;
    virtual void buildTopLevelAS(const RenderAccelerationStructure *dstAccelerationStructure,
                                 RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                 const RenderTopLevelASBuildInfo &buildInfo) = 0;
    virtual void discardTexture(const RenderTexture *texture) = 0;
    virtual void resetQueryPool(const RenderQueryPool *queryPool, uint32_t queryFirstIndex, uint32_t queryCount) = 0;
    virtual void writeTimestamp(const RenderQueryPool *queryPool, uint32_t queryIndex) = 0;
    virtual bool isValid() const = 0;

    // Conveniences over the operations above.
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier &barrier) {
        barriers(stages, &barrier, 1, nullptr, 0);
    }
    void barriers(RenderBarrierStages stages, const RenderTextureBarrier &barrier) {
        barriers(stages, nullptr, 0, &barrier, 1);
    }
    void barriers(RenderBarrierStages stages, const std::vector<RenderBufferBarrier> &bufferBarriers,
                  const std::vector<RenderTextureBarrier> &textureBarriers) {
        barriers(stages, bufferBarriers.data(), uint32_t(bufferBarriers.size()), textureBarriers.data(),
                 uint32_t(textureBarriers.size()));
    }
    void draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance) {
        drawInstanced(vertexCount, instanceCount, firstVertex, firstInstance);
    }
    void drawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex,
                     uint32_t firstInstance) {
        drawIndexedInstanced(indexCount, instanceCount, firstIndex, baseVertex, firstInstance);
    }
    void setViewports(const RenderViewport &viewport) { setViewports(&viewport, 1); }
    void setScissors(const RenderRect &scissorRect) { setScissors(&scissorRect, 1); }
};

// ---------------------------------------------------------------------------------------
// Queue and swap chain

class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    virtual bool present(uint32_t textureIndex, RenderCommandSemaphore **waitSemaphores,
                         uint32_t waitSemaphoreCount) = 0;
    virtual void wait() = 0;
    virtual bool resize() = 0;
    virtual bool needsResize() const = 0;
    virtual void setVsyncEnabled(bool vsyncEnabled) = 0;
    virtual bool isVsyncEnabled() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual RenderTexture *getTexture(uint32_t textureIndex) = 0;
    virtual uint32_t getTextureCount() const = 0;
    virtual bool acquireTexture(RenderCommandSemaphore *signalSemaphore, uint32_t *textureIndex) = 0;
    virtual RenderWindow getWindow() const = 0;
    virtual bool isEmpty() const = 0;
    // Refresh rate in Hz, or 0 when the back end cannot tell.
    virtual uint32_t getRefreshRate() const = 0;
    // Whether the surface exists and offers the format; resize then creates the images.
    virtual bool isValid() const = 0;
};

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    virtual std::unique_ptr<RenderCommandList> createCommandList() = 0;
    virtual std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc &desc) = 0;
    // One submission: waits for every wait semaphore, runs the lists in order, then signals
    // every signal semaphore and finally the fence.
    virtual void executeCommandLists(RenderCommandList *const *commandLists, uint32_t commandListCount,
                                     RenderCommandSemaphore *const *waitSemaphores = nullptr,
                                     uint32_t waitSemaphoreCount = 0,
                                     RenderCommandSemaphore *const *signalSemaphores = nullptr,
                                     uint32_t signalSemaphoreCount = 0,
                                     RenderCommandFence *signalFence = nullptr) = 0;
    // Blocks until a submission has signalled the fence; the fence can then be signalled
    // again. False, with the reason on standard error, when the wait failed or timed out: the
    // work may still run, and the fence stays pending until a later wait succeeds.
    virtual bool waitForCommandFence(RenderCommandFence *fence) = 0;
    // Blocks until the hardware queue has finished everything submitted to it, presents
    // included: only then may the semaphores a present waited on be destroyed.
    virtual void waitForIdle() = 0;
    // Whether the queue is bound to a hardware queue of the device.
    virtual bool isValid() const = 0;

    void executeCommandLists(RenderCommandList *commandList, RenderCommandFence *signalFence = nullptr) {
        executeCommandLists(&commandList, 1, nullptr, 0, nullptr, 0, signalFence);
    }
};

// ---------------------------------------------------------------------------------------
// Device and interface

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc &desc) = 0;
    virtual std::unique_ptr<RenderShader> createShader(const void *data, uint64_t size, const char *entryPointName,
                                                       RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc &desc,
                                                                     const RenderPipeline *previousPipeline = nullptr) = 0;
    virtual std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) = 0;
    virtual std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &desc) = 0;
    virtual std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc &desc) = 0;
    virtual std::unique_ptr<RenderPool> createPool(const RenderPoolDesc &desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &desc) = 0;
    virtual std::unique_ptr<RenderCommandFence> createCommandFence() = 0;
    virtual std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() = 0;
    virtual std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc &desc) = 0;
    virtual std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) = 0;
    virtual void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
                                           const RenderBottomLevelASMesh *meshes, uint32_t meshCount,
                                           bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    virtual void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
                                        const RenderTopLevelASInstance *instances, uint32_t instanceCount,
                                        bool preferFastBuild = true, bool preferFastTrace = false) = 0;
    virtual void setShaderBindingTableInfo(RenderShaderBindingTableInfo &tableInfo,
                                           const RenderShaderBindingGroups &groups, const RenderPipeline *pipeline,
                                           RenderDescriptorSet **descriptorSets, uint32_t descriptorSetCount) = 0;
    virtual const RenderDeviceCapabilities &getCapabilities() const = 0;
    virtual const RenderDeviceDescription &getDescription() const = 0;
    virtual RenderSampleCounts getSampleCountsSupported(RenderFormat format) const = 0;
    virtual bool reservedOperationA() = 0;
    virtual bool reservedOperationB() = 0;
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // Null when no adapter with the required features exists. Among the usable adapters the
    // one named preferredDeviceName (exact bytes) is taken; otherwise the back end's rules apply.
    virtual std::unique_ptr<RenderDevice> createDevice(const std::string &preferredDeviceName = "") = 0;
    virtual const std::vector<std::string> &getDeviceNames() const = 0;
    virtual const RenderInterfaceCapabilities &getCapabilities() const = 0;
};

// ---------------------------------------------------------------------------------------
// Entry points

// Diagnostics of a back end's debug or validation layer.
enum class RenderDebugSeverity : uint32_t { VERBOSE = 0, INFO = 1, WARNING = 2, ERROR = 3 };
using RenderDebugCallback = void (*)(RenderDebugSeverity severity, const char *message, void *userData);

struct RenderInterfaceOptions {
    // Turns on the back end's validation layer. When the layer is missing the interface is
    // created without it (and says so on standard error).
    bool validation = false;
    // Receives the layer's messages; without one, warnings and errors go to standard error.
    RenderDebugCallback debugCallback = nullptr;
    void *debugUserData = nullptr;
};

// A new Vulkan interface, or null when no Vulkan instance can be created.
std::unique_ptr<RenderInterface> createVulkanInterface();
std::unique_ptr<RenderInterface> createVulkanInterface(const RenderInterfaceOptions &options);

} // namespace rhi
