// The document layer's render interface on the render hardware interface: UI geometry streamed
// into one vertex and one index buffer per frame and drawn on the renderer's command list over
// the game image; textures uploaded through a private copy queue; images handed over by name
// from any thread.
#pragma once

#include <kraveldoc/Core.h>

#include <concurrentqueue/concurrentqueue.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "rhi/render_builders.h"
#include "rhi/render_interface.h"

namespace kravelui {

// One image handed over for the UI: an encoded file (kind 0, DDS or PNG) or raw RGBA8 pixels
// (kind 1, rows top to bottom); kind `forget` takes the source's image out of the image table.
struct ImageFromBytes {
    static constexpr uint32_t forget = 2;
    uint32_t kind = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string source;
    std::vector<char> bytes;
};

class RmlRenderInterface_DLR_impl : public Rml::RenderInterfaceCompatibility {
public:
    struct UploadBuffer {
        std::unique_ptr<rhi::RenderBuffer> buffer;
        uint32_t capacity = 0;
        uint32_t used = 0;
        uint8_t *mapped = nullptr;
        rhi::RenderBufferFlags flags = rhi::RenderBufferFlag::NONE;
    };
    struct TextureRecord {
        std::unique_ptr<rhi::RenderTexture> texture;
        std::unique_ptr<rhi::RenderDescriptorSet> descriptorSet;
        bool ready = false;
    };
    // GPU objects that recorded work may still use; destroyed at the next frame start.
    struct PendingRelease {
        std::unique_ptr<rhi::RenderBuffer> buffer;
        std::unique_ptr<rhi::RenderDescriptorSet> descriptorSet;
        std::unique_ptr<rhi::RenderTexture> texture;
    };

    RmlRenderInterface_DLR_impl(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device);
    ~RmlRenderInterface_DLR_impl() override;

    // Frame drawing.
    void start(rhi::RenderCommandList *commandList, uint32_t width, uint32_t height);
    void end(rhi::RenderCommandList *commandList, rhi::RenderFramebuffer *framebuffer);
    void RenderGeometry(Rml::Vertex *vertices, int numVertices, int *indices, int numIndices,
                        Rml::TextureHandle texture, const Rml::Vector2f &translation) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(int x, int y, int width, int height) override;
    void SetTransform(const Rml::Matrix4f *transform) override;

    // Textures.
    bool LoadTexture(Rml::TextureHandle &textureHandle, Rml::Vector2i &textureDimensions,
                     const Rml::String &source) override;
    bool GenerateTexture(Rml::TextureHandle &textureHandle, const Rml::byte *source,
                         const Rml::Vector2i &dimensions) override;
    void ReleaseTexture(Rml::TextureHandle texture) override;
    bool create_texture(Rml::TextureHandle handle, const Rml::byte *pixels, uint32_t width, uint32_t height);
    void flush_image_queue();
    void queue_image(ImageFromBytes image);

    // State for the owner and the tests.
    uint32_t sampleCount() const { return multisampling.sampleCount; }
    const UploadBuffer &vertexUpload() const { return vertexBuffer; }
    const UploadBuffer &indexUpload() const { return indexBuffer; }
    uint32_t stagingBytes() const { return stagingCapacity; }
    size_t pendingReleaseCount() const { return pendingReleases.size(); }
    bool hasTexture(Rml::TextureHandle handle) const { return textureTable.count(handle) != 0; }
    const rhi::RenderRect &lastScissor() const { return appliedScissor; }
    void setVertexUsedForTest(uint32_t used) { vertexBuffer.used = used; }
    const rhi::RenderTexture *multisampledTarget() const { return msaaTarget.get(); }

private:
    void resize_upload_buffer(UploadBuffer &upload, uint32_t capacity, bool mapNow);
    void makeTextureSet(TextureRecord &record);
    void combine();

    rhi::RenderInterface *renderInterface = nullptr;
    rhi::RenderDevice *device = nullptr;
    int32_t scissor[4] = {};
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    rhi::RenderMultisampling multisampling;
    float projection[16] = {};
    float transform[16] = {};
    float combined[16] = {};
    std::unordered_map<uint64_t, TextureRecord> textureTable;
    uint64_t nextTextureHandle = 2;
    UploadBuffer vertexBuffer;
    UploadBuffer indexBuffer;
    std::unique_ptr<rhi::RenderSampler> sampler;
    std::unique_ptr<rhi::RenderShader> vertexShader;
    std::unique_ptr<rhi::RenderShader> pixelShader;
    std::unique_ptr<rhi::RenderDescriptorSet> samplerSet;
    rhi::DescriptorSetBuilder textureSetBuilder;
    std::unique_ptr<rhi::RenderPipelineLayout> pipelineLayout;
    std::unique_ptr<rhi::RenderPipeline> pipeline;
    std::unique_ptr<rhi::RenderPipeline> msaaPipeline;
    std::unique_ptr<rhi::RenderTexture> msaaTarget;
    std::unique_ptr<rhi::RenderTexture> resolveTexture;
    std::unique_ptr<rhi::RenderFramebuffer> msaaFramebuffer;
    std::unique_ptr<rhi::RenderDescriptorSet> resolveSet;
    std::unique_ptr<rhi::RenderBuffer> fullScreenTriangle;
    std::unique_ptr<rhi::RenderCommandQueue> copyQueue;
    std::unique_ptr<rhi::RenderCommandList> copyCommandList;
    std::unique_ptr<rhi::RenderBuffer> stagingBuffer;
    std::unique_ptr<rhi::RenderCommandFence> copyFence;
    uint32_t stagingCapacity = 0;
    uint32_t fullScreenTriangleSize = 60;
    uint32_t textureDescriptorIndex = 0;
    rhi::RenderInputSlot inputSlot;
    rhi::RenderCommandList *commandList = nullptr;
    const rhi::RenderPipeline *framePipeline = nullptr;
    bool scissorEnabled = false;
    rhi::RenderRect appliedScissor;
    std::vector<PendingRelease> pendingReleases;
    moodycamel::ConcurrentQueue<ImageFromBytes> imageQueue{1024};
    std::unordered_map<std::string, ImageFromBytes> imageTable;
};

// The handle the UI state holds: empty until init. Images handed over while it is empty wait
// here and go to the interface that init makes.
class RmlRenderInterface_DLR {
public:
    RmlRenderInterface_DLR();
    ~RmlRenderInterface_DLR();
    RmlRenderInterface_DLR(const RmlRenderInterface_DLR &) = delete;
    RmlRenderInterface_DLR &operator=(const RmlRenderInterface_DLR &) = delete;

    void init(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device);
    void reset();
    Rml::RenderInterface *get_rml_interface();
    void start(rhi::RenderCommandList *commandList, uint32_t width, uint32_t height);
    void end(rhi::RenderCommandList *commandList, rhi::RenderFramebuffer *framebuffer);
    // Any thread.
    void queue_image_from_bytes_file(const std::string &source, const std::vector<char> &bytes);
    // Queued behind the images before it: the source's image leaves the table, so that the next
    // one queued under the name is shown.
    void forget_image(const std::string &source);
    void queue_image_from_bytes_rgba32(const std::string &source, const std::vector<char> &bytes, uint32_t width,
                                       uint32_t height);

    RmlRenderInterface_DLR_impl *get_impl() { return impl.get(); }

private:
    void queue(ImageFromBytes image);

    std::unique_ptr<RmlRenderInterface_DLR_impl> impl;
    std::mutex handoverMutex;
    std::vector<ImageFromBytes> waiting;
};

// The renderer's hook slots for the menu layer.
using InitUICallback = void (*)(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device);
using DrawUICallback = void (*)(rhi::RenderCommandList *commandList, rhi::RenderFramebuffer *framebuffer);
using ShutdownUICallback = void (*)();

// Fills the three slots (null empties one) and hands them to the renderer.
void set_ui_callbacks(InitUICallback init, DrawUICallback draw, ShutdownUICallback shutdown);
InitUICallback get_init_ui_callback();
DrawUICallback get_draw_ui_callback();
ShutdownUICallback get_shutdown_ui_callback();

} // namespace kravelui
