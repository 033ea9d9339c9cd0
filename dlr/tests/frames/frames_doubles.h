// Doubles of the later subsystems the frame renderer reads (render targets, the texture
// cache's slot lists, tile copies, the raster shader cache) and a command list that records
// the calls it receives instead of executing them.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dlr/render/framebuffer_renderer.h"
#include "dlr/render/render_interfaces.h"
#include "dlr/shaders/raster_shader_uber.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_interfaces.h"
#include "dlr/textures/texture_cache_interface.h"
#include "rhi/render_interface.h"

namespace DLR::test {

// A render target holding one texture, its own resolved texture.
class TargetDouble : public RenderTargetInterface {
public:
    // Creates the texture at its final size; resize() does nothing afterwards. Inside the body
    // `device` means the parameter, which has the same value as the member.
    TargetDouble(rhi::RenderDevice *device, uint32_t w, uint32_t h, bool depth) : device(device) {
        texture = device->createTexture(depth ? rhi::RenderTextureDesc::DepthTarget(w, h, depthBufferFormat())
                                              : rhi::RenderTextureDesc::ColorTarget(w, h, colorBufferFormat(false)));
        width = w;
        height = h;
        // 2 marks a depth target and 1 a colour target.
        usage = depth ? 2 : 1;
    }
    // The size is fixed at construction, so this changes nothing and says so. The copying,
    // clearing and resolving methods are empty as well: tests change the texture only through a
    // command list.
    bool resize(RenderWorker *, uint32_t, uint32_t) override { return false; }
    void setupDepth(RenderWorker *, uint32_t, uint32_t) override {}
    bool isEmpty() const override { return false; }
    void convertFromTarget(RenderWorker *, RenderTargetInterface *, int32_t, int32_t, int32_t, int32_t,
                           ShaderLibrary *) override {}
    void copyFromTarget(RenderWorker *, RenderTargetInterface *, ShaderLibrary *) override {}
    void copyFromChanges(RenderWorker *, FramebufferChange *, uint32_t, uint32_t, uint32_t,
                         ShaderLibrary *) override {}
    void clearColor(RenderWorker *) override {}
    void clearDepth(RenderWorker *) override {}
    void resolveTarget(RenderWorker *, ShaderLibrary *) override {}
    void downsampleTarget(RenderWorker *, ShaderLibrary *) override {}
    rhi::RenderTexture *getTexture() override { return texture.get(); }
    // The same texture as getTexture(), which is why resolveTarget() can be empty.
    rhi::RenderTexture *getResolvedTexture() override { return texture.get(); }
    rhi::RenderTexture *getDownsampledTexture() override { return nullptr; }
    // Fixed at one sample. Tests that need other counts set them in the record's target and not
    // here.
    uint32_t sampleCount() const override { return 1; }
    // One set over the texture for every use but the read-back, whose layout the frames' tests
    // never take.
    rhi::RenderDescriptorSet *sourceSet(RenderWorker *, SourceUse use) override {
        // The one use answered with null; a caller that asks for it must not bind the result.
        if (use == SourceUse::Readback) {
            return nullptr;
        }
        // Created on first request and then reused. The texture is never replaced, so the set
        // stays valid as long as the target does.
        if (copySet == nullptr) {
            copySet = std::make_unique<TextureCopyDescriptorSet>(device);
            copySet->descriptorSet->setTexture(copySet->gInput, texture.get(), rhi::RenderTextureLayout::SHADER_READ);
        }
        return copySet->descriptorSet.get();
    }

    // Not owned; the device must outlive the target, and sourceSet() still uses it after
    // construction.
    rhi::RenderDevice *device = nullptr;
    std::unique_ptr<rhi::RenderTexture> texture;
    // Declared after the texture it refers to, so it is destroyed first.
    std::unique_ptr<TextureCopyDescriptorSet> copySet;
};

// A colour and a depth target of one size, their framebuffer and its read-only-depth twin.
struct TargetPair {
    // The targets are initialised before the body runs, so their textures exist when the
    // framebuffers are created over them.
    TargetPair(rhi::RenderDevice *device, uint32_t w, uint32_t h) : color(device, w, h, false), depth(device, w, h, true) {
        const rhi::RenderTexture *attachment = color.getTexture();
        rhi::RenderFramebufferDesc desc;
        // Points at a local variable, so the description is only usable within this constructor;
        // both framebuffers are created before it ends.
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth.getTexture();
        framebuffer = device->createFramebuffer(desc);
        // The rest of the description is reused, so the twin has the same two textures and differs
        // only in treating depth as read-only.
        desc.depthAttachmentReadOnly = true;
        depthReadFramebuffer = device->createFramebuffer(desc);
    }
    // The frame renderer's input for a w x h framebuffer drawn into these targets at scale 1,
    // with the read-only-depth framebuffer when `depthRead`.
    FramebufferRenderer::FramebufferInput input(RenderWorker *worker, const Workload *workload, uint32_t w, uint32_t h,
                                                RasterShaderCacheInterface *cache, bool depthRead = false) {
        // The result holds plain pointers to this pair's targets and framebuffers and to the
        // caller's worker, workload and cache, so all of them must outlive its use.
        FramebufferRenderer::FramebufferInput in;
        in.worker = worker;
        in.target.colorTarget = &color;
        in.target.depthTarget = &depth;
        in.target.framebuffer = framebuffer.get();
        // When this is not asked for, the field keeps its default, so a test that plays decals or
        // a vertex depth test has to pass true.
        if (depthRead) {
            in.target.framebufferDepthRead = depthReadFramebuffer.get();
        }
        in.workload = workload;
        in.fbWidth = w;
        in.fbHeight = h;
        // Equal to the framebuffer's size, which is what makes the scale 1.
        in.targetWidth = w;
        in.targetHeight = h;
        in.rasterShaderCache = cache;
        return in;
    }

    // The targets come before the framebuffers, so the framebuffers are destroyed first and never
    // outlive their attachments.
    TargetDouble color;
    TargetDouble depth;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
    std::unique_ptr<rhi::RenderFramebuffer> depthReadFramebuffer;
};

// A texture cache made of two plain members that tests edit directly: `slots` is what the renderer
// copies on an update, and `uses` answers the lookups by hash. Nothing is loaded, locked or
// evicted.
class TextureCacheSlotsDouble : public TextureSlotsInterface {
public:
    void incrementLock() override {}
    void decrementLock() override {}
    // Reports a miss for every hash, with the index set to 0 so that the caller does not read an
    // uninitialised value.
    bool useTexture(uint64_t, uint64_t, uint32_t &index) override {
        index = 0;
        return false;
    }
    Texture *getTexture(uint32_t) override { return nullptr; }
    // Copies field by field, so the receiver has its own lists and sees later edits only after
    // another call. A field added to TextureCacheSlots has to be added here too, or tests would
    // set it without effect.
    void copySlots(TextureCacheSlots &out) override {
        out.textures = slots.textures;
        out.alternatives = slots.alternatives;
        out.replacements = slots.replacements;
        out.versions = slots.versions;
        out.freeSlots = slots.freeSlots;
        out.version = slots.version;
        out.replacementsEnabled = slots.replacementsEnabled;
    }
    // An unknown hash gives a default TextureUse and not an error; the tile test uses this for a
    // texture the cache does not hold. The second argument is ignored.
    TextureUse useTextureWithScale(uint64_t hash, uint64_t) override {
        auto found = uses.find(hash);
        return (found != uses.end()) ? found->second : TextureUse();
    }
    // `count` slots holding `texture`, each at version 1.
    void fill(uint32_t count, const rhi::RenderTexture *texture) {
        // All four lists get the same length, as they are indexed by the same slot. The free list
        // and the replacement flag are left alone, so a test can set them before or after.
        slots.textures.assign(count, texture);
        slots.alternatives.assign(count, nullptr);
        slots.replacements.assign(count, nullptr);
        slots.versions.assign(count, 1);
        // Raised on every call, even if count and texture are unchanged, so that the refill can be
        // told from the state before it.
        slots.version++;
    }

    TextureCacheSlots slots;
    std::unordered_map<uint64_t, TextureUse> uses;
};

// Holds tile copies by id for the renderer's lookups. The rest of the framebuffer manager's
// interface does nothing or returns null or zero.
class TileCopiesDouble : public FramebufferManagerInterface {
public:
    // Returns null for an id that is not in the map, which is how a copy that is gone is played.
    // Otherwise the pointer leads into the map: it survives later insertions but not the erasure
    // of its entry.
    const TileCopyRecord *tileCopyRecord(uint64_t id) override {
        auto found = copies.find(id);
        return (found != copies.end()) ? &found->second : nullptr;
    }
    FramebufferInterface *find(uint32_t) override { return nullptr; }
    FramebufferInterface *getOrCreate(uint32_t, uint8_t, uint32_t, uint32_t) override { return nullptr; }
    void resetTracking() override {}
    void setupOperations(RenderWorker *, const FramebufferOperationListInterface &, float2, RenderTargetManagerInterface *,
                         std::unordered_set<RenderTargetInterface *> &) override {}
    void performOperations(RenderWorker *, const WorkloadInterface *, FramebufferChangePoolInterface *,
                           const FramebufferOperationListInterface &, RenderTargetManagerInterface *,
                           TextureSlotsInterface *, float2, uint32_t) override {}
    void setupAndPerformOperations(RenderWorker *, FramebufferChangePoolInterface *,
                                   const FramebufferOperationListInterface &, ShaderLibrary *,
                                   RenderTargetManagerInterface *, float2) override {}
    void eraseFramebuffers(const std::vector<uint32_t> &) override {}
    void resetReinterpretDescriptorSets() override {}
    uint64_t nextWriteTimestamp() override { return 0; }
    void discardFramebuffers() override {}

    std::unordered_map<uint64_t, TileCopyRecord> copies;
};

// Only the uber shader of the cache is used; no specialised shader exists.
class UberCacheDouble : public RasterShaderCacheInterface {
public:
    // Keeps the pointer without owning it; the uber shader must outlive this double.
    explicit UberCacheDouble(RasterShaderUber *uber) : uber(uber) {}
    void setup(rhi::RenderDevice *, rhi::RenderShaderFormat, ShaderLibrary *, const Multisampling &) override {}
    void clearQueue() override {}
    void clearCompiledShaders() override {}
    void waitForUberPipelineCreation() override {}
    // Drops the request, so a shader that was submitted never turns up in a later getGPUShader().
    void submit(const ShaderDescription &) override {}
    // Finds nothing, which leaves the caller with the uber shader. The counter still tells a test
    // how often a specialised shader was asked for.
    const RasterShader *getGPUShader(const ShaderDescription &) override {
        lookups++;
        return nullptr;
    }
    RasterShaderUber *getUber() override { return uber; }
    uint32_t shaderCount() override { return 0; }

    RasterShaderUber *uber;
    int lookups = 0;
};

// Records one line per call; executes nothing.
class RecordingCommandList : public rhi::RenderCommandList {
public:
    void begin() override { add("begin"); }
    void end() override { add("end"); }
    void barriers(rhi::RenderBarrierStages, const rhi::RenderBufferBarrier *, uint32_t bufferCount,
                  const rhi::RenderTextureBarrier *textures, uint32_t textureCount) override {
        // The line holds the number of buffer barriers and then the layout number of each texture,
        // so no buffers and two textures going to layouts 3 and 4 give "barriers 0 3 4". The
        // stages and the textures themselves are not recorded.
        std::string line = "barriers " + std::to_string(bufferCount);
        for (uint32_t i = 0; i < textureCount; i++) {
            // The layout appears as its enum value, so tests that compare these lines depend on
            // the order of the enum.
            line += " " + std::to_string(uint32_t(textures[i].layout));
        }
        add(line);
    }
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        add("dispatch " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
    }
    void traceRays(uint32_t, uint32_t, uint32_t, rhi::RenderBufferReference, const rhi::RenderShaderBindingGroupsInfo &) override {
        add("traceRays");
    }
    // Notes the vertex count and the first vertex; the instance arguments are dropped. One
    // triangle from the start gives "draw 3 0".
    void drawInstanced(uint32_t count, uint32_t, uint32_t first, uint32_t) override {
        add("draw " + std::to_string(count) + " " + std::to_string(first));
    }
    // Notes the index count and the first index, and leaves out the base vertex and the instances.
    void drawIndexedInstanced(uint32_t count, uint32_t, uint32_t first, int32_t, uint32_t) override {
        add("drawIndexed " + std::to_string(count) + " " + std::to_string(first));
    }
    // The pointer goes into a separate list and not into the text, as its value means nothing
    // there. Both lists grow together, so the n-th "setPipeline" line belongs to pipelines[n].
    void setPipeline(const rhi::RenderPipeline *pipeline) override {
        add("setPipeline");
        pipelines.push_back(pipeline);
    }
    void setComputePipelineLayout(const rhi::RenderPipelineLayout *) override { add("setComputePipelineLayout"); }
    void setComputePushConstants(uint32_t, const void *, uint32_t, uint32_t) override { add("setComputePushConstants"); }
    void setComputeDescriptorSet(rhi::RenderDescriptorSet *, uint32_t index) override {
        add("setComputeDescriptorSet " + std::to_string(index));
    }
    void setGraphicsPipelineLayout(const rhi::RenderPipelineLayout *) override { add("setGraphicsPipelineLayout"); }
    void setGraphicsPushConstants(uint32_t, const void *, uint32_t, uint32_t) override { add("setGraphicsPushConstants"); }
    void setGraphicsDescriptorSet(rhi::RenderDescriptorSet *set, uint32_t index) override {
        add("setGraphicsDescriptorSet " + std::to_string(index));
        // Remembers the latest set bound at index 3; bindings at other indices leave it unchanged.
        lastSet3 = (index == 3) ? set : lastSet3;
    }
    void setGraphicsRootDescriptor(rhi::RenderBufferReference, uint32_t) override { add("setGraphicsRootDescriptor"); }
    // The raytracing setters leave no line, so a test cannot see them in the calls.
    void setRaytracingPipelineLayout(const rhi::RenderPipelineLayout *) override {}
    void setRaytracingPushConstants(uint32_t, const void *, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(rhi::RenderDescriptorSet *, uint32_t) override {}
    void setIndexBuffer(const rhi::RenderIndexBufferView *) override { add("setIndexBuffer"); }
    void setVertexBuffers(uint32_t, const rhi::RenderVertexBufferView *, uint32_t, const rhi::RenderInputSlot *) override {
        add("setVertexBuffers");
    }
    void setViewports(const rhi::RenderViewport *, uint32_t) override { add("setViewports"); }
    // Only the first rectangle is written down, and it is read without looking at the count, so
    // callers must pass at least one.
    void setScissors(const rhi::RenderRect *rects, uint32_t) override {
        add("setScissors " + std::to_string(rects[0].left) + " " + std::to_string(rects[0].top) + " " +
            std::to_string(rects[0].right) + " " + std::to_string(rects[0].bottom));
    }
    void setFramebuffer(const rhi::RenderFramebuffer *framebuffer) override {
        // Told apart by pointer alone. Both texts start with "setFramebuffer", so counting that
        // prefix covers both kinds. While the member is still null, only a null framebuffer would
        // be labelled as depth read.
        add(framebuffer == depthReadFramebuffer ? "setFramebuffer depthRead" : "setFramebuffer");
    }
    // Not recorded, so a change of depth bias cannot disturb tests that look at neighbouring
    // lines.
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t, rhi::RenderColor, const rhi::RenderRect *rects, uint32_t count) override {
        // A count of 0 means the whole target; otherwise four edges follow for each rectangle, as
        // in "clearColor 1 0 0 31 24". The colour is left out, so colours have to be checked on
        // the instruction or in pixels.
        std::string line = "clearColor " + std::to_string(count);
        for (uint32_t i = 0; i < count; i++) {
            line += " " + std::to_string(rects[i].left) + " " + std::to_string(rects[i].top) + " " +
                    std::to_string(rects[i].right) + " " + std::to_string(rects[i].bottom);
        }
        add(line);
    }
    void clearDepth(bool, bool, float depth, uint32_t, const rhi::RenderRect *, uint32_t count) override {
        // Unlike the colour clear this writes the value, with six decimals, and leaves out the
        // rectangles' edges.
        add("clearDepth " + std::to_string(count) + " " + std::to_string(depth));
    }
    void copyBufferRegion(rhi::RenderBufferReference, rhi::RenderBufferReference, uint64_t) override { add("copyBufferRegion"); }
    void copyTextureRegion(const rhi::RenderTextureCopyLocation &, const rhi::RenderTextureCopyLocation &, uint32_t,
                           uint32_t, uint32_t, const rhi::RenderBox *) override {
        add("copyTextureRegion");
    }
    void copyBuffer(const rhi::RenderBuffer *, const rhi::RenderBuffer *) override { add("copyBuffer"); }
    void copyTexture(const rhi::RenderTexture *, const rhi::RenderTexture *) override { add("copyTexture"); }
    void resolveTexture(const rhi::RenderTexture *, const rhi::RenderTexture *) override { add("resolveTexture"); }
    void resolveTextureRegion(const rhi::RenderTexture *, uint32_t, uint32_t, const rhi::RenderTexture *,
                              const rhi::RenderRect *, rhi::RenderResolveMode) override {
        add("resolveTextureRegion");
    }
    void buildBottomLevelAS(const rhi::RenderAccelerationStructure *, rhi::RenderBufferReference,
                            const rhi::RenderBottomLevelASBuildInfo &) override {}
    void buildTopLevelAS(const rhi::RenderAccelerationStructure *, rhi::RenderBufferReference, rhi::RenderBufferReference,
                         const rhi::RenderTopLevelASBuildInfo &) override {}
    void discardTexture(const rhi::RenderTexture *) override {}
    void resetQueryPool(const rhi::RenderQueryPool *, uint32_t, uint32_t) override {}
    void writeTimestamp(const rhi::RenderQueryPool *, uint32_t) override {}
    bool isValid() const override { return true; }

    // Appends, so the order of the lines is the order of the calls; tests use this to check what
    // comes directly before or after a line.
    void add(const std::string &line) { calls.push_back(line); }
    // How many recorded lines start with the text.
    int count(const std::string &prefix) const {
        int n = 0;
        for (const std::string &line : calls) {
            // Searching backwards from position 0 can match only at the very start of the line. So
            // "barriers 0 4" does not count "barriers 0 3 4", but "draw 3" would also count "draw
            // 30 0".
            n += (line.rfind(prefix, 0) == 0) ? 1 : 0;
        }
        return n;
    }

    // Grows until a test clears it, and `pipelines` has to be cleared along with it to keep the
    // two in step.
    std::vector<std::string> calls;
    std::vector<const rhi::RenderPipeline *> pipelines;
    // Set by the test before recording and only compared, so it may be a fake pointer.
    const rhi::RenderFramebuffer *depthReadFramebuffer = nullptr;
    rhi::RenderDescriptorSet *lastSet3 = nullptr;
};

} // namespace DLR::test
