// A render device that creates nothing real and records what is made and recorded on it, with a
// chosen set of supported sample counts (for the 8-sample path that lavapipe lacks).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rhi/render_interface.h"

namespace recording_device {

struct Log {
    std::vector<std::string> lines;
    std::map<const void *, std::string> names;
    int next = 0;
    // Gives "null" for a null pointer and "?" for an object that was never registered, so an
    // unexpected object shows up as a mismatch in the compared lines instead of stopping the test.
    std::string name(const void *p) {
        if (p == nullptr) return "null";
        auto it = names.find(p);
        return it != names.end() ? it->second : "?";
    }
    // One counter serves every kind, so a number tells the order of creation across kinds: after
    // "texture#10" and "texture#11" the next framebuffer is "framebuffer#12". Registering writes
    // no line by itself; callers that want one build it from the returned name. Adding an address
    // again replaces its name.
    std::string add(const void *p, const std::string &kind) { return names[p] = kind + "#" + std::to_string(++next); }
};

// Only the layouts listed here can be told apart in the log; the rest all read "OTHER".
inline const char *layoutName(rhi::RenderTextureLayout l) {
    switch (l) {
    case rhi::RenderTextureLayout::SHADER_READ: return "SHADER_READ";
    case rhi::RenderTextureLayout::COLOR_WRITE: return "COLOR_WRITE";
    case rhi::RenderTextureLayout::COPY_DEST: return "COPY_DEST";
    case rhi::RenderTextureLayout::RESOLVE_SOURCE: return "RESOLVE_SOURCE";
    case rhi::RenderTextureLayout::RESOLVE_DEST: return "RESOLVE_DEST";
    default: return "OTHER";
    }
}

// The contents live in ordinary memory, zeroed at creation. What the renderer writes through map()
// therefore stays readable in bytes after unmap(), which is how the test gets at the triangle's 60
// bytes.
struct Buffer : rhi::RenderBuffer {
    std::vector<uint8_t> bytes;
    explicit Buffer(uint64_t size) : bytes(size_t(size)) {}
    void *map(uint32_t, const rhi::RenderRange *) override { return bytes.data(); }
    void unmap(uint32_t, const rhi::RenderRange *) override {}
    std::unique_ptr<rhi::RenderBufferFormattedView> createBufferFormattedView(rhi::RenderFormat) override { return nullptr; }
    void setName(const std::string &) override {}
    uint64_t getDeviceAddress() const override { return 0; }
    bool isValid() const override { return true; }
};
// Keeps neither size nor sample count; those appear only in the line the device writes when it
// makes the texture.
struct Texture : rhi::RenderTexture {
    std::unique_ptr<rhi::RenderTextureView> createTextureView(const rhi::RenderTextureViewDesc &) override { return nullptr; }
    void setName(const std::string &) override {}
    bool isValid() const override { return true; }
};
struct Layout : rhi::RenderPipelineLayout {
    bool isValid() const override { return true; }
};
struct Shader : rhi::RenderShader {
    void reservedOperation() override {}
    bool isValid() const override { return true; }
};
struct Sampler : rhi::RenderSampler {
    bool isValid() const override { return true; }
};
struct Pipeline : rhi::RenderPipeline {
    void setName(const std::string &) override {}
    rhi::RenderPipelineProgram getProgram(const std::string &) const override { return 0; }
    bool isValid() const override { return true; }
};
// Only texture bindings leave a line. Buffers and samplers put into a set pass silently, so a test
// can't check them through the log.
struct Set : rhi::RenderDescriptorSet {
    Log *log;
    explicit Set(Log *l) : log(l) {}
    void setBuffer(uint32_t, const rhi::RenderBuffer *, uint64_t, const rhi::RenderBufferStructuredView *,
                   const rhi::RenderBufferFormattedView *) override {}
    void setTexture(uint32_t index, const rhi::RenderTexture *t, rhi::RenderTextureLayout l,
                    const rhi::RenderTextureView *) override {
        // The line is written at the moment of the update, not when the set is bound: "set#7
        // texture 0 texture#10 SHADER_READ" comes before the frame's own commands.
        log->lines.push_back(log->name(this) + " texture " + std::to_string(index) + " " + log->name(t) + " " +
                             layoutName(l));
    }
    void setSampler(uint32_t, const rhi::RenderSampler *) override {}
    void setAccelerationStructure(uint32_t, const rhi::RenderAccelerationStructure *) override {}
    bool isValid() const override { return true; }
};
// The size is what the constructor was given. A test makes its own with real dimensions to play
// the swapchain, and must register it with the log or it prints as "?".
struct Framebuffer : rhi::RenderFramebuffer {
    uint32_t w, h;
    Framebuffer(uint32_t w, uint32_t h) : w(w), h(h) {}
    uint32_t getWidth() const override { return w; }
    uint32_t getHeight() const override { return h; }
    bool isValid() const override { return true; }
};
struct Fence : rhi::RenderCommandFence {
    bool isValid() const override { return true; }
};

// Each recorded command becomes one line as soon as it is called. Overrides with an empty body
// leave no trace, among them begin, end, viewports and index buffers, so their presence, absence
// or order can't be tested from the log.
struct List : rhi::RenderCommandList {
    Log *log;
    explicit List(Log *l) : log(l) {}
    void add(const std::string &s) { log->lines.push_back(s); }
    void begin() override {}
    void end() override {}
    void barriers(rhi::RenderBarrierStages stages, const rhi::RenderBufferBarrier *, uint32_t,
                  const rhi::RenderTextureBarrier *t, uint32_t n) override {
        // Only a stage value equal to COPY prints as such; any other value, combinations included,
        // prints as GRAPHICS. Buffer barriers are left out, and a call without texture barriers
        // gives just the stage.
        std::string s = std::string("barrier ") + (stages == rhi::RenderBarrierStage::COPY ? "COPY" : "GRAPHICS");
        // All textures of one call share a line in the order passed, as in "barrier COPY
        // texture#11:RESOLVE_SOURCE texture#10:RESOLVE_DEST". Splitting that call in two would
        // change the log.
        for (uint32_t i = 0; i < n; i++) s += " " + log->name(t[i].texture) + ":" + layoutName(t[i].layout);
        add(s);
    }
    void dispatch(uint32_t, uint32_t, uint32_t) override {}
    void traceRays(uint32_t, uint32_t, uint32_t, rhi::RenderBufferReference, const rhi::RenderShaderBindingGroupsInfo &) override {}
    void drawInstanced(uint32_t v, uint32_t i, uint32_t, uint32_t) override {
        // Vertex count, then instance count: the full-screen triangle gives "draw 3x1". The start
        // offsets aren't recorded.
        add("draw " + std::to_string(v) + "x" + std::to_string(i));
    }
    void drawIndexedInstanced(uint32_t n, uint32_t, uint32_t, int32_t, uint32_t) override { add("drawIndexed " + std::to_string(n)); }
    void setPipeline(const rhi::RenderPipeline *p) override { add("pipeline " + log->name(p)); }
    void setComputePipelineLayout(const rhi::RenderPipelineLayout *) override {}
    void setComputePushConstants(uint32_t, const void *, uint32_t, uint32_t) override {}
    void setComputeDescriptorSet(rhi::RenderDescriptorSet *, uint32_t) override {}
    void setGraphicsPipelineLayout(const rhi::RenderPipelineLayout *l) override { add("layout " + log->name(l)); }
    void setGraphicsPushConstants(uint32_t, const void *data, uint32_t, uint32_t size) override {
        const float *f = static_cast<const float *>(data);
        std::string s = "push " + std::to_string(size);
        // Sixteen floats take 64 bytes, so a smaller block is never read as a matrix and gets only
        // its size printed.
        bool identity = size >= 64;
        // In a flat 4x4 matrix the diagonal sits at 0, 5, 10 and 15, the multiples of 5, whichever
        // of rows or columns comes first. The comparison is exact, and the loop ends at the first
        // element that differs.
        for (int k = 0; k < 16 && identity; k++) identity = f[k] == ((k % 5 == 0) ? 1.0f : 0.0f);
        if (identity) s += " identity";
        // The two floats after the matrix are elements 16 and 17, which need 18 * 4 = 72 bytes.
        // They are cut to whole numbers, so 0.5 prints as 0 and only whole translations can be
        // told apart.
        if (size >= 72) s += " t=" + std::to_string(int(f[16])) + "," + std::to_string(int(f[17]));
        add(s);
    }
    void setGraphicsDescriptorSet(rhi::RenderDescriptorSet *s, uint32_t i) override {
        add("set " + std::to_string(i) + " " + log->name(s));
    }
    void setGraphicsRootDescriptor(rhi::RenderBufferReference, uint32_t) override {}
    void setRaytracingPipelineLayout(const rhi::RenderPipelineLayout *) override {}
    void setRaytracingPushConstants(uint32_t, const void *, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(rhi::RenderDescriptorSet *, uint32_t) override {}
    void setIndexBuffer(const rhi::RenderIndexBufferView *) override {}
    void setVertexBuffers(uint32_t, const rhi::RenderVertexBufferView *v, uint32_t, const rhi::RenderInputSlot *) override {
        // Reads the first view only, so the caller must pass at least one. The number is the
        // view's size in bytes: three vertices of 20 bytes give 60.
        add("vertices " + log->name(v->buffer.ref) + " " + std::to_string(v->size));
    }
    void setViewports(const rhi::RenderViewport *, uint32_t) override {}
    void setScissors(const rhi::RenderRect *r, uint32_t) override {
        // Prints the edges, not a width and height, and only of the first rectangle, which must
        // exist.
        add("scissor " + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
            std::to_string(r->bottom));
    }
    void setFramebuffer(const rhi::RenderFramebuffer *f) override { add("framebuffer " + log->name(f)); }
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t, rhi::RenderColor c, const rhi::RenderRect *, uint32_t) override {
        // The four channels are cut to whole numbers and joined without separators: transparent
        // black is "0000", opaque red "1001". A channel of 0.5 prints as 0.
        add("clear " + std::to_string(int(c.r)) + std::to_string(int(c.g)) + std::to_string(int(c.b)) +
            std::to_string(int(c.a)));
    }
    void clearDepth(bool, bool, float, uint32_t, const rhi::RenderRect *, uint32_t) override {}
    void copyBufferRegion(rhi::RenderBufferReference, rhi::RenderBufferReference, uint64_t) override {}
    void copyTextureRegion(const rhi::RenderTextureCopyLocation &, const rhi::RenderTextureCopyLocation &, uint32_t,
                           uint32_t, uint32_t, const rhi::RenderBox *) override {}
    void copyBuffer(const rhi::RenderBuffer *, const rhi::RenderBuffer *) override {}
    void copyTexture(const rhi::RenderTexture *, const rhi::RenderTexture *) override {}
    void resolveTexture(const rhi::RenderTexture *d, const rhi::RenderTexture *s) override {
        // The call takes the destination first, but the line puts the source first so that the
        // arrow follows the data.
        add("resolve " + log->name(s) + " -> " + log->name(d));
    }
    void resolveTextureRegion(const rhi::RenderTexture *, uint32_t, uint32_t, const rhi::RenderTexture *,
                              const rhi::RenderRect *, rhi::RenderResolveMode) override {}
    void buildBottomLevelAS(const rhi::RenderAccelerationStructure *, rhi::RenderBufferReference,
                            const rhi::RenderBottomLevelASBuildInfo &) override {}
    void buildTopLevelAS(const rhi::RenderAccelerationStructure *, rhi::RenderBufferReference, rhi::RenderBufferReference,
                         const rhi::RenderTopLevelASBuildInfo &) override {}
    void discardTexture(const rhi::RenderTexture *) override {}
    void resetQueryPool(const rhi::RenderQueryPool *, uint32_t, uint32_t) override {}
    void writeTimestamp(const rhi::RenderQueryPool *, uint32_t) override {}
    bool isValid() const override { return true; }
};

// Submitting does nothing and waiting succeeds at once, since the lists have already logged their
// commands while being recorded.
struct Queue : rhi::RenderCommandQueue {
    Log *log;
    explicit Queue(Log *l) : log(l) {}
    std::unique_ptr<rhi::RenderCommandList> createCommandList() override { return std::make_unique<List>(log); }
    std::unique_ptr<rhi::RenderSwapChain> createSwapChain(const rhi::RenderSwapChainDesc &) override { return nullptr; }
    void executeCommandLists(rhi::RenderCommandList *const *, uint32_t, rhi::RenderCommandSemaphore *const *, uint32_t,
                             rhi::RenderCommandSemaphore *const *, uint32_t, rhi::RenderCommandFence *) override {}
    bool waitForCommandFence(rhi::RenderCommandFence *) override { return true; }
    void waitForIdle() override {}
    bool isValid() const override { return true; }
};

struct Device : rhi::RenderDevice {
    Log log;
    // Change this before building the renderer on the device, as the test without 8 samples does:
    // it leaves 1 and 4 here and the renderer then reports a sample count of 1.
    rhi::RenderSampleCounts counts = rhi::RenderSampleCount::COUNT_1 | rhi::RenderSampleCount::COUNT_4 |
                                     rhi::RenderSampleCount::COUNT_8;
    rhi::RenderDeviceCapabilities caps;
    rhi::RenderDeviceDescription description;
    // Borrowed pointers in creation order, for looking at buffer contents. The caller of
    // createBuffer owns the buffers, and nothing is removed here when one is destroyed, so an
    // entry may be used only while its owner is alive.
    std::vector<Buffer *> buffers;

    std::unique_ptr<rhi::RenderDescriptorSet> createDescriptorSet(const rhi::RenderDescriptorSetDesc &) override {
        auto s = std::make_unique<Set>(&log);
        // Takes a number without writing a line. Moving the unique_ptr out to the caller doesn't
        // move the object, so the registered address stays valid as its key.
        log.add(s.get(), "set");
        return s;
    }
    std::unique_ptr<rhi::RenderShader> createShader(const void *, uint64_t, const char *, rhi::RenderShaderFormat) override {
        // Shaders, like samplers, are not registered and use up no number. Registering them would
        // shift the number of every later object and break the expected lines.
        return std::make_unique<Shader>();
    }
    std::unique_ptr<rhi::RenderSampler> createSampler(const rhi::RenderSamplerDesc &) override { return std::make_unique<Sampler>(); }
    std::unique_ptr<rhi::RenderPipeline> createComputePipeline(const rhi::RenderComputePipelineDesc &) override { return nullptr; }
    std::unique_ptr<rhi::RenderPipeline> createGraphicsPipeline(const rhi::RenderGraphicsPipelineDesc &d) override {
        auto p = std::make_unique<Pipeline>();
        // The name is registered while the line is being built, giving for example "pipeline#6
        // made samples=8".
        log.lines.push_back(log.add(p.get(), "pipeline") + " made samples=" + std::to_string(d.multisampling.sampleCount));
        return p;
    }
    std::unique_ptr<rhi::RenderPipeline> createRaytracingPipeline(const rhi::RenderRaytracingPipelineDesc &,
                                                                  const rhi::RenderPipeline *) override { return nullptr; }
    std::unique_ptr<rhi::RenderCommandQueue> createCommandQueue(rhi::RenderCommandListType) override {
        return std::make_unique<Queue>(&log);
    }
    std::unique_ptr<rhi::RenderBuffer> createBuffer(const rhi::RenderBufferDesc &d) override {
        auto b = std::make_unique<Buffer>(d.size);
        log.add(b.get(), "buffer");
        buffers.push_back(b.get());
        return b;
    }
    std::unique_ptr<rhi::RenderTexture> createTexture(const rhi::RenderTextureDesc &d) override {
        auto t = std::make_unique<Texture>();
        // Size and sample count are logged here because the texture doesn't keep them. " target"
        // is added only for textures flagged as render targets.
        log.lines.push_back(log.add(t.get(), "texture") + " made " + std::to_string(d.width) + "x" +
                            std::to_string(d.height) + " samples=" + std::to_string(d.multisampling.sampleCount) +
                            ((d.flags & rhi::RenderTextureFlag::RENDER_TARGET) ? " target" : ""));
        return t;
    }
    std::unique_ptr<rhi::RenderAccelerationStructure> createAccelerationStructure(
        const rhi::RenderAccelerationStructureDesc &) override { return nullptr; }
    std::unique_ptr<rhi::RenderPool> createPool(const rhi::RenderPoolDesc &) override { return nullptr; }
    std::unique_ptr<rhi::RenderPipelineLayout> createPipelineLayout(const rhi::RenderPipelineLayoutDesc &) override {
        auto l = std::make_unique<Layout>();
        log.add(l.get(), "layout");
        return l;
    }
    std::unique_ptr<rhi::RenderCommandFence> createCommandFence() override { return std::make_unique<Fence>(); }
    std::unique_ptr<rhi::RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<rhi::RenderFramebuffer> createFramebuffer(const rhi::RenderFramebufferDesc &d) override {
        // The size is left at 0x0, so code that asks such a framebuffer for its dimensions gets
        // zeros. The line names only the first colour attachment, which the description must
        // therefore contain.
        auto f = std::make_unique<Framebuffer>(0, 0);
        log.lines.push_back(log.add(f.get(), "framebuffer") + " made on " + log.name(d.colorAttachments[0]));
        return f;
    }
    std::unique_ptr<rhi::RenderQueryPool> createQueryPool(uint32_t) override { return nullptr; }
    void setBottomLevelASBuildInfo(rhi::RenderBottomLevelASBuildInfo &, const rhi::RenderBottomLevelASMesh *, uint32_t,
                                   bool, bool) override {}
    void setTopLevelASBuildInfo(rhi::RenderTopLevelASBuildInfo &, const rhi::RenderTopLevelASInstance *, uint32_t, bool,
                                bool) override {}
    void setShaderBindingTableInfo(rhi::RenderShaderBindingTableInfo &, const rhi::RenderShaderBindingGroups &,
                                   const rhi::RenderPipeline *, rhi::RenderDescriptorSet **, uint32_t) override {}
    const rhi::RenderDeviceCapabilities &getCapabilities() const override { return caps; }
    const rhi::RenderDeviceDescription &getDescription() const override { return description; }
    // The same answer for every format.
    rhi::RenderSampleCounts getSampleCountsSupported(rhi::RenderFormat) const override { return counts; }
    bool reservedOperationA() override { return false; }
    bool reservedOperationB() override { return false; }
};

// Supplies only what the renderer asks of an interface, with SPIRV as the shader format. It makes
// no device; a test builds its Device directly and passes both.
struct Interface : rhi::RenderInterface {
    rhi::RenderInterfaceCapabilities caps{rhi::RenderShaderFormat::SPIRV};
    std::vector<std::string> names;
    std::unique_ptr<rhi::RenderDevice> createDevice(const std::string &) override { return nullptr; }
    const std::vector<std::string> &getDeviceNames() const override { return names; }
    const rhi::RenderInterfaceCapabilities &getCapabilities() const override { return caps; }
};

} // namespace recording_device
