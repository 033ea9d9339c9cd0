/*
 * Draws RmlUi geometry through the render hardware interface, behind a handle that can exist
 * before the device does. A frame runs start, then RenderGeometry calls, then end: start maps the
 * shared vertex and index buffers, each draw appends its data and records one indexed draw, and
 * end unmaps them. With multisampling, drawing goes to a separate target that end resolves and
 * lays over the caller's framebuffer. Images arrive through a queue and wait by name until
 * LoadTexture uploads them on a copy queue. Retired GPU objects are kept until the next start.
 */
#include "core/renderer/rml_render_interface_dlr.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>

#include "dlr/textures/texture_cache.h"
#include "dlr/textures/texture_map.h"
#include "dlr/render/ui_hooks.h"
#include "shader_programs/uiPS.h"
#include "shader_programs/uiVS.h"

namespace kravelui {
namespace {

constexpr rhi::RenderFormat TargetFormat = rhi::RenderFormat::B8G8R8A8_UNORM;
// Position takes 8 bytes, colour 4 and texture coordinate 8. The input elements in the constructor
// use the matching offsets 0, 8 and 12, so a change to the vertex has to be made in both places.
constexpr uint32_t VertexBytes = 20;
// A 4x4 float matrix of 64 bytes followed by a translation of two floats, 8 bytes; both places
// that push constants fill an array of 18 floats to match.
constexpr uint32_t PushBytes = 72;

// Rounds a row of 4-byte pixels up to a multiple of 256 bytes for texture copies. A width of 100
// gives 400 bytes and a pitch of 512; a width of 64 gives exactly 256 and stays there.
uint32_t rowPitchOf(uint32_t width) { return ((width * 4) + 255) / 256 * 256; }

void identity(float *m) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Row-major product a x b.
void multiply(const float *a, const float *b, float *out) {
    // The output must not overlap either input, because entries are written while the inputs are
    // still being read.
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    }
}

// The description stores the pointers it is given, so the slot and the elements must stay alive
// until the pipeline has been created. The single-sample and multisample pipelines differ in the
// sample count alone.
rhi::RenderGraphicsPipelineDesc pipelineDesc(const rhi::RenderPipelineLayout *layout, const rhi::RenderShader *vs,
                                             const rhi::RenderShader *ps, const rhi::RenderInputSlot *slot,
                                             const rhi::RenderInputElement *elements, uint32_t sampleCount) {
    rhi::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vs;
    desc.pixelShader = ps;
    desc.primitiveTopology = rhi::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = rhi::RenderCullMode::NONE;
    desc.renderTargetFormat[0] = TargetFormat;
    desc.renderTargetBlend[0] = rhi::RenderBlendDesc::AlphaBlend();
    desc.renderTargetCount = 1;
    desc.inputSlots = slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    desc.inputElementsCount = 3;
    desc.multisampling.sampleCount = sampleCount;
    return desc;
}

} // namespace

RmlRenderInterface_DLR_impl::RmlRenderInterface_DLR_impl(rhi::RenderInterface *renderInterface,
                                                         rhi::RenderDevice *device)
    : renderInterface(renderInterface), device(device) {
    identity(projection);
    identity(transform);
    identity(combined);
    multisampling.sampleCount = 1;
    // Either 8 samples or none: a device without 8x support for this format draws straight into
    // the caller's framebuffer, and the multisample objects further down are not created.
    if ((device->getSampleCountsSupported(TargetFormat) & rhi::RenderSampleCount::COUNT_8) != 0) {
        multisampling.sampleCount = 8;
    }

    vertexBuffer.flags = rhi::RenderBufferFlag::VERTEX;
    indexBuffer.flags = rhi::RenderBufferFlag::INDEX;
    // The starting sizes hold 512 vertices (10240 / 20) and 1024 indices (4096 / 4);
    // RenderGeometry replaces a buffer that turns out too small.
    vertexBuffer.capacity = 10240;
    indexBuffer.capacity = 4096;
    vertexBuffer.buffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(10240, vertexBuffer.flags));
    indexBuffer.buffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(4096, indexBuffer.flags));

    rhi::RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = rhi::RenderFilter::LINEAR;
    samplerDesc.magFilter = rhi::RenderFilter::LINEAR;
    samplerDesc.mipmapMode = rhi::RenderMipmapMode::LINEAR;
    samplerDesc.addressU = rhi::RenderTextureAddressMode::CLAMP;
    samplerDesc.addressV = rhi::RenderTextureAddressMode::CLAMP;
    samplerDesc.addressW = rhi::RenderTextureAddressMode::CLAMP;
    samplerDesc.mipLODBias = -0.5f;
    samplerDesc.maxAnisotropy = 0;
    samplerDesc.anisotropyEnabled = false;
    samplerDesc.comparisonEnabled = false;
    samplerDesc.minLOD = 0.0f;
    samplerDesc.maxLOD = FLT_MAX;
    sampler = device->createSampler(samplerDesc);

    // Only SPIR-V code is built: any other format gets shaders without code.
    const rhi::RenderShaderFormat format = renderInterface->getCapabilities().shaderFormat;
    if (format == rhi::RenderShaderFormat::SPIRV) {
        vertexShader = device->createShader(DLR::ShaderPrograms::uiVS, DLR::ShaderPrograms::uiVSWordCount * 4,
                                            "VSMain", format);
        pixelShader = device->createShader(DLR::ShaderPrograms::uiPS, DLR::ShaderPrograms::uiPSWordCount * 4,
                                           "PSMain", format);
    } else {
        vertexShader = device->createShader(nullptr, 0, "VSMain", format);
        pixelShader = device->createShader(nullptr, 0, "PSMain", format);
    }

    rhi::DescriptorSetBuilder samplerSetBuilder;
    const rhi::RenderSampler *samplers[] = {sampler.get()};
    samplerSetBuilder.begin();
    samplerSetBuilder.addImmutableSamplers(1, samplers);
    samplerSetBuilder.end();
    // The sampler goes into set 0, which is bound once for the frame, and the texture into set 1,
    // which changes from draw to draw. The order of the addDescriptorSet calls below fixes these
    // numbers.
    samplerSet = device->createDescriptorSet(samplerSetBuilder.descriptorSetDesc);
    // This builder is a member because makeTextureSet creates a set from the same description for
    // each new texture, long after the constructor has returned.
    textureSetBuilder.begin();
    textureDescriptorIndex = textureSetBuilder.addTexture(2);
    textureSetBuilder.end();

    rhi::PipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, PushBytes, rhi::RenderShaderStageFlag::VERTEX);
    layoutBuilder.addDescriptorSet(samplerSetBuilder.descriptorSetDesc);
    layoutBuilder.addDescriptorSet(textureSetBuilder.descriptorSetDesc);
    layoutBuilder.end();
    pipelineLayout = layoutBuilder.create(device);

    inputSlot.index = 0;
    inputSlot.stride = VertexBytes;
    inputSlot.classification = rhi::RenderInputSlotClassification::PER_VERTEX_DATA;
    const rhi::RenderInputElement elements[3] = {
        {"POSITION", 0, 0, rhi::RenderFormat::R32G32_FLOAT, 0, 0},
        {"COLOR", 0, 1, rhi::RenderFormat::R8G8B8A8_UNORM, 0, 8},
        {"TEXCOORD", 0, 2, rhi::RenderFormat::R32G32_FLOAT, 0, 12},
    };
    pipeline = device->createGraphicsPipeline(
        pipelineDesc(pipelineLayout.get(), vertexShader.get(), pixelShader.get(), &inputSlot, elements, 1));

    // The resolve set and the full-screen triangle serve the last step of a multisampled frame,
    // where end draws the resolved image over the caller's framebuffer.
    if (multisampling.sampleCount > 1) {
        msaaPipeline = device->createGraphicsPipeline(pipelineDesc(pipelineLayout.get(), vertexShader.get(),
                                                                   pixelShader.get(), &inputSlot, elements,
                                                                   multisampling.sampleCount));
        resolveSet = device->createDescriptorSet(textureSetBuilder.descriptorSetDesc);
        fullScreenTriangle = device->createBuffer(
            rhi::RenderBufferDesc::UploadBuffer(fullScreenTriangleSize, rhi::RenderBufferFlag::VERTEX));
        Rml::Vertex triangle[3];
        // One oversized triangle covers the whole clip square from -1 to 1, and the parts outside
        // are clipped. Texture coordinates run to 2 at the far corners so that they are 1 at the
        // visible edge: along the top, x = 1 lies halfway from -1 to 3 and gets u = 1.
        triangle[0] = {{-1.0f, 1.0f}, {255, 255, 255, 255}, {0.0f, 0.0f}};
        triangle[1] = {{-1.0f, -3.0f}, {255, 255, 255, 255}, {0.0f, 2.0f}};
        triangle[2] = {{3.0f, 1.0f}, {255, 255, 255, 255}, {2.0f, 0.0f}};
        static_assert(sizeof(triangle) == 60, "the UI vertex is 20 bytes");
        if (void *mapped = fullScreenTriangle->map()) {
            std::memcpy(mapped, triangle, sizeof(triangle));
            fullScreenTriangle->unmap();
        }
    }

    // Uploads have their own queue, list and fence, so a texture can be created while the frame's
    // command list is still being recorded.
    copyQueue = device->createCommandQueue(rhi::RenderCommandListType::COPY);
    copyCommandList = copyQueue->createCommandList();
    copyFence = device->createCommandFence();
}

// Releases dependents before what they refer to: the framebuffer before its target, descriptor
// sets before their textures, pipelines before layout and shaders. The device must still exist,
// and the GPU must have finished the work that uses these objects.
RmlRenderInterface_DLR_impl::~RmlRenderInterface_DLR_impl() {
    imageTable.clear();
    ImageFromBytes dropped;
    while (imageQueue.try_dequeue(dropped)) {
    }
    pendingReleases.clear();
    copyFence.reset();
    copyCommandList.reset();
    copyQueue.reset();
    stagingBuffer.reset();
    fullScreenTriangle.reset();
    resolveSet.reset();
    msaaFramebuffer.reset();
    msaaTarget.reset();
    resolveTexture.reset();
    msaaPipeline.reset();
    pipeline.reset();
    pipelineLayout.reset();
    samplerSet.reset();
    pixelShader.reset();
    vertexShader.reset();
    sampler.reset();
    indexBuffer.buffer.reset();
    vertexBuffer.buffer.reset();
    for (auto &entry : textureTable) {
        entry.second.descriptorSet.reset();
        entry.second.texture.reset();
    }
    textureTable.clear();
}

// Points are treated as row vectors, with the translation in elements 12 and 13, so this product
// applies the element's transform first and the projection second. It has to run again whenever
// either of them changes.
void RmlRenderInterface_DLR_impl::combine() { multiply(transform, projection, combined); }

// Opens a frame and remembers the list for RenderGeometry. The GPU must be done with the previous
// frame, because its retired objects are destroyed here and its vertex and index memory is written
// again from the beginning. Without multisampling no framebuffer is bound here, so the caller must
// have bound one on the list.
void RmlRenderInterface_DLR_impl::start(rhi::RenderCommandList *list, uint32_t width, uint32_t height) {
    commandList = list;
    if (multisampling.sampleCount >= 2) {
        // The targets are rebuilt when the size changes or none exist yet; otherwise they carry
        // over from frame to frame.
        if ((width != frameWidth) || (height != frameHeight) || (msaaTarget == nullptr)) {
            msaaFramebuffer.reset();
            resolveTexture = device->createTexture(rhi::RenderTextureDesc::ColorTarget(width, height, TargetFormat));
            msaaTarget =
                device->createTexture(rhi::RenderTextureDesc::ColorTarget(width, height, TargetFormat, multisampling));
            const rhi::RenderTexture *attachments[] = {msaaTarget.get()};
            rhi::RenderFramebufferDesc fbDesc;
            fbDesc.colorAttachments = attachments;
            fbDesc.colorAttachmentsCount = 1;
            msaaFramebuffer = device->createFramebuffer(fbDesc);
            // The set still refers to the previous texture at this point and must be pointed at
            // the new one before end binds it.
            resolveSet->setTexture(textureDescriptorIndex, resolveTexture.get(), rhi::RenderTextureLayout::SHADER_READ);
        }
        framePipeline = msaaPipeline.get();
    } else {
        framePipeline = pipeline.get();
    }
    list->setPipeline(framePipeline);
    list->setGraphicsPipelineLayout(pipelineLayout.get());
    list->setGraphicsDescriptorSet(samplerSet.get(), 0);

    frameWidth = width;
    frameHeight = height;
    identity(projection);
    // Maps pixels with the origin at the top left to clip space. At 1280 x 720, x = 640 becomes
    // 640 * 2 / 1280 - 1 = 0, y = 0 becomes 1 and y = 720 becomes -1.
    projection[0] = 2.0f / float(width);
    projection[5] = -2.0f / float(height);
    // Squeezes depth so that transformed elements are not clipped early: a z of 1000 becomes 0.1.
    projection[10] = 0.0001f;
    projection[12] = -1.0f;
    projection[13] = 1.0f;
    combine();

    pendingReleases.clear();

    vertexBuffer.used = 0;
    indexBuffer.used = 0;
    // The pointers stay mapped until end. A failed map leaves null, and RenderGeometry then skips
    // its draws.
    vertexBuffer.mapped = static_cast<uint8_t *>(vertexBuffer.buffer->map());
    indexBuffer.mapped = static_cast<uint8_t *>(indexBuffer.buffer->map());

    if (multisampling.sampleCount >= 2) {
        list->barriers(rhi::RenderBarrierStage::GRAPHICS,
                       rhi::RenderTextureBarrier(msaaTarget.get(), rhi::RenderTextureLayout::COLOR_WRITE));
        list->setFramebuffer(msaaFramebuffer.get());
        // Cleared to fully transparent, so that areas without UI let the caller's picture show
        // through when end blends the result over it.
        list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 0.0f});
    }
}

// Replaces a buffer without copying its contents. Draws recorded so far keep pointing at the old
// buffer, which therefore moves to pendingReleases instead of being destroyed, and new data starts
// at offset 0 of the new one.
void RmlRenderInterface_DLR_impl::resize_upload_buffer(UploadBuffer &upload, uint32_t capacity, bool mapNow) {
    if (upload.mapped != nullptr) {
        upload.buffer->unmap();
        upload.mapped = nullptr;
    }
    PendingRelease retired;
    retired.buffer = std::move(upload.buffer);
    pendingReleases.push_back(std::move(retired));
    upload.buffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(capacity, upload.flags));
    upload.capacity = capacity;
    upload.used = 0;
    if (mapNow) {
        upload.mapped = static_cast<uint8_t *>(upload.buffer->map());
    }
}

// Copies the geometry into the frame's buffers and records one draw. Calls outside start and end,
// and calls without vertices or indices, do nothing.
void RmlRenderInterface_DLR_impl::RenderGeometry(Rml::Vertex *vertices, int numVertices, int *indices,
                                                 int numIndices, Rml::TextureHandle texture,
                                                 const Rml::Vector2f &translation) {
    if ((commandList == nullptr) || (numVertices <= 0) || (numIndices <= 0)) {
        return;
    }
    // The two reserved textures are made on first use: handle 0 is opaque white for untextured
    // geometry, handle 1 is transparent and stands in for images LoadTexture could not find.
    // Creating them here leaves the frame's list alone, since create_texture records on the copy
    // list.
    if (textureTable.count(texture) == 0) {
        static const Rml::byte white[4] = {255, 255, 255, 255};
        static const Rml::byte clear[4] = {0, 0, 0, 0};
        if (texture == 0) {
            create_texture(0, white, 1, 1);
        } else if (texture == 1) {
            create_texture(1, clear, 1, 1);
        }
    }
    auto found = textureTable.find(texture);
    if (found == textureTable.end()) {
        return;  // a handle this interface never gave out
    }

    const uint32_t vertexBytes = uint32_t(numVertices) * VertexBytes;
    if (vertexBuffer.used + vertexBytes > vertexBuffer.capacity) {
        const uint32_t n = vertexBuffer.used + vertexBytes;
        // Grows to one and a half times the need. With 10000 bytes used and 400 more wanted, n is
        // 10400 and the new capacity 15600.
        resize_upload_buffer(vertexBuffer, n + n / 2, true);
    }
    // The offset must be read after a possible resize, which sets the fill mark back to 0.
    const uint32_t vertexOffset = vertexBuffer.used;
    vertexBuffer.used += vertexBytes;
    const uint32_t indexBytes = uint32_t(numIndices) * 4;
    if (indexBuffer.used + indexBytes > indexBuffer.capacity) {
        const uint32_t n = indexBuffer.used + indexBytes;
        resize_upload_buffer(indexBuffer, n + n / 2, true);
    }
    const uint32_t indexOffset = indexBuffer.used;
    indexBuffer.used += indexBytes;
    if ((vertexBuffer.mapped == nullptr) || (indexBuffer.mapped == nullptr)) {
        return;
    }
    std::memcpy(vertexBuffer.mapped + vertexOffset, vertices, vertexBytes);
    std::memcpy(indexBuffer.mapped + indexOffset, indices, indexBytes);

    rhi::RenderViewport viewport;
    viewport.width = float(frameWidth);
    viewport.height = float(frameHeight);
    viewport.maxDepth = 1.0f;
    commandList->setViewports(viewport);

    // The region is kept inside the frame: Vulkan takes no negative scissor offsets.
    rhi::RenderRect rect{0, 0, int32_t(frameWidth), int32_t(frameHeight)};
    if (scissorEnabled) {
        // The sums are made in 64 bits so that a large position plus a large size cannot overflow.
        // In an 800-wide frame, x = -10 with width 50 gives left 0 and right 40; x = 900 gives
        // left and right both 800, an empty region. A negative size counts as 0.
        const int64_t x0 = scissor[0], y0 = scissor[1];
        const int64_t x1 = x0 + std::max<int64_t>(scissor[2], 0), y1 = y0 + std::max<int64_t>(scissor[3], 0);
        const int64_t w = frameWidth, h = frameHeight;
        rect.left = int32_t(std::clamp<int64_t>(x0, 0, w));
        rect.top = int32_t(std::clamp<int64_t>(y0, 0, h));
        rect.right = int32_t(std::clamp<int64_t>(x1, rect.left, w));
        rect.bottom = int32_t(std::clamp<int64_t>(y1, rect.top, h));
    }
    appliedScissor = rect;
    commandList->setScissors(rect);

    rhi::RenderIndexBufferView indexView;
    // The view starts at this draw's own data, so the indices stay relative to its first vertex
    // and the draw call passes zero offsets.
    indexView.buffer = indexBuffer.buffer->at(indexOffset);
    indexView.size = indexBytes;
    indexView.format = rhi::RenderFormat::R32_UINT;
    commandList->setIndexBuffer(&indexView);
    rhi::RenderVertexBufferView vertexView;
    vertexView.buffer = vertexBuffer.buffer->at(vertexOffset);
    vertexView.size = vertexBytes;
    commandList->setVertexBuffers(0, &vertexView, 1, &inputSlot);

    TextureRecord &record = found->second;
    // create_texture leaves its texture in the copy destination layout, so the change to shader
    // reading is recorded on the graphics list before the first draw that samples it, and the flag
    // keeps it from being repeated.
    if (!record.ready) {
        commandList->barriers(rhi::RenderBarrierStage::GRAPHICS,
                              rhi::RenderTextureBarrier(record.texture.get(), rhi::RenderTextureLayout::SHADER_READ));
        record.ready = true;
    }
    commandList->setGraphicsDescriptorSet(record.descriptorSet.get(), 1);
    float push[18];
    // The matrix fills floats 0 to 15 and the translation floats 16 and 17, 72 bytes together.
    std::memcpy(push, combined, 64);
    push[16] = translation.x;
    push[17] = translation.y;
    commandList->setGraphicsPushConstants(0, push, 0, PushBytes);
    commandList->drawIndexedInstanced(uint32_t(numIndices), 1, 0, 0, 0);
}

void RmlRenderInterface_DLR_impl::EnableScissorRegion(bool enable) { scissorEnabled = enable; }

// Takes position and size, not two corners. The values are stored as given and clamped at the next
// draw, when the frame size is known.
void RmlRenderInterface_DLR_impl::SetScissorRegion(int x, int y, int width, int height) {
    scissor[0] = x;
    scissor[1] = y;
    scissor[2] = width;
    scissor[3] = height;
}

// A null matrix means no transform. The projection is multiplied in again at once, so the next
// draw pushes the new result.
void RmlRenderInterface_DLR_impl::SetTransform(const Rml::Matrix4f *matrix) {
    if (matrix == nullptr) {
        identity(transform);
    } else {
        std::memcpy(transform, matrix->data, sizeof(transform));
    }
    combine();
}

// Closes the frame. With multisampling it resolves the samples into a plain texture and draws that
// over the given framebuffer; otherwise the framebuffer is not used, as the draws have already
// gone to the bound target.
void RmlRenderInterface_DLR_impl::end(rhi::RenderCommandList *list, rhi::RenderFramebuffer *framebuffer) {
    if (multisampling.sampleCount >= 2) {
        const rhi::RenderTextureBarrier toResolve[] = {
            rhi::RenderTextureBarrier(msaaTarget.get(), rhi::RenderTextureLayout::RESOLVE_SOURCE),
            rhi::RenderTextureBarrier(resolveTexture.get(), rhi::RenderTextureLayout::RESOLVE_DEST),
        };
        list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        list->resolveTexture(resolveTexture.get(), msaaTarget.get());
        list->barriers(rhi::RenderBarrierStage::GRAPHICS,
                       rhi::RenderTextureBarrier(resolveTexture.get(), rhi::RenderTextureLayout::SHADER_READ));
        list->setFramebuffer(framebuffer);
        // The single-sample pipeline is needed here, since the caller's framebuffer is not the
        // multisampled target the frame was drawn into.
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(pipelineLayout.get());
        list->setGraphicsDescriptorSet(samplerSet.get(), 0);
        list->setGraphicsDescriptorSet(resolveSet.get(), 1);
        // Undoes the last element's scissor, which would otherwise cut the whole picture down to
        // that element's region.
        list->setScissors(rhi::RenderRect{0, 0, int32_t(frameWidth), int32_t(frameHeight)});
        rhi::RenderVertexBufferView view;
        view.buffer = fullScreenTriangle.get();
        view.size = fullScreenTriangleSize;
        list->setVertexBuffers(0, &view, 1, &inputSlot);
        float push[18];
        // The triangle is already in clip space, so it is pushed with an identity matrix and no
        // translation.
        identity(push);
        push[16] = 0.0f;
        push[17] = 0.0f;
        list->setGraphicsPushConstants(0, push, 0, PushBytes);
        list->drawInstanced(3, 1, 0, 0);
    }
    if (vertexBuffer.mapped != nullptr) {
        vertexBuffer.buffer->unmap();
        vertexBuffer.mapped = nullptr;
    }
    if (indexBuffer.mapped != nullptr) {
        indexBuffer.buffer->unmap();
        indexBuffer.mapped = nullptr;
    }
    // Turns later RenderGeometry calls into no-ops until the next start.
    commandList = nullptr;
}

void RmlRenderInterface_DLR_impl::queue_image(ImageFromBytes image) { imageQueue.enqueue(std::move(image)); }

// Moves queued images into the table in the order they came. Because of that order, forgetting a
// name and then queueing it again replaces the image, while queueing it twice keeps the first.
void RmlRenderInterface_DLR_impl::flush_image_queue() {
    ImageFromBytes image;
    while (imageQueue.try_dequeue(image)) {
        if (image.kind == ImageFromBytes::forget) {
            imageTable.erase(image.source);
            continue;
        }
        // The key is copied out first, because the image that holds the name is moved in the same
        // emplace call.
        std::string name = image.source;
        imageTable.emplace(std::move(name), std::move(image));  // the first image of a name wins
    }
}

// The record's texture must exist already, and the set has to be destroyed or retired together
// with it.
void RmlRenderInterface_DLR_impl::makeTextureSet(TextureRecord &record) {
    record.descriptorSet = device->createDescriptorSet(textureSetBuilder.descriptorSetDesc);
    record.descriptorSet->setTexture(textureDescriptorIndex, record.texture.get(),
                                     rhi::RenderTextureLayout::SHADER_READ);
}

// Turns a queued image into a texture and waits for the upload to finish. The image stays in the
// table, so the same name can be loaded again after its texture has been released.
bool RmlRenderInterface_DLR_impl::LoadTexture(Rml::TextureHandle &textureHandle, Rml::Vector2i &textureDimensions,
                                              const Rml::String &source) {
    flush_image_queue();
    auto found = imageTable.find(source);
    if (found == imageTable.end()) {
        // An unknown name is reported as a success with the shared transparent texture, so the
        // element draws nothing visible instead of failing.
        textureHandle = 1;
        textureDimensions = {1, 1};
        return true;
    }
    const ImageFromBytes &image = found->second;
    std::unique_ptr<rhi::RenderBuffer> upload;
    std::unique_ptr<rhi::RenderTexture> texture;
    uint32_t width = 0;
    uint32_t height = 0;
    copyCommandList->begin();
    // Kind 0 holds an encoded image file whose size comes from the decoder; kind 1 holds raw RGBA
    // pixels with the size given by the sender.
    if (image.kind == 0) {
        const std::vector<uint8_t> bytes(image.bytes.begin(), image.bytes.end());
        std::unique_ptr<DLR::Texture> decoded =
            DLR::TextureCache::loadTextureFromBytes(device, copyCommandList.get(), bytes, upload);
        if ((decoded != nullptr) && (decoded->texture != nullptr)) {
            width = decoded->width;
            height = decoded->height;
            texture = std::move(decoded->texture);
        }
    } else if (image.kind == 1) {
        // Pixels shorter than the size they claim are refused rather than read past their end.
        const uint64_t needed = uint64_t(image.width) * image.height * 4;
        // A 2 x 2 image needs 16 bytes, so 15 are refused and 16 or more accepted. Refusal leaves
        // the texture null, which makes the method return false below.
        if ((image.width > 0) && (image.height > 0) && (image.bytes.size() >= needed)) {
            DLR::Texture decoded;
            DLR::TextureCache::setRGBA32(&decoded, device, copyCommandList.get(),
                                         reinterpret_cast<const uint8_t *>(image.bytes.data()), image.width,
                                         image.height, image.width * 4, upload);
            width = image.width;
            height = image.height;
            texture = std::move(decoded.texture);
        }
    }
    copyCommandList->end();
    // The list is closed and submitted even when nothing was decoded, which leaves it ready for
    // the next begin.
    copyQueue->executeCommandLists(copyCommandList.get(), copyFence.get());
    copyQueue->waitForCommandFence(copyFence.get());
    // The GPU reads from this buffer during the copy, so it may go only after the fence wait.
    upload.reset();
    if ((texture == nullptr) || !texture->isValid()) {
        return false;
    }
    textureHandle = nextTextureHandle++;
    textureDimensions = {int(width), int(height)};
    TextureRecord record;
    record.texture = std::move(texture);
    makeTextureSet(record);
    textureTable[textureHandle] = std::move(record);
    return true;
}

// Expects tightly packed RGBA rows. When creation fails the handle is used up but has no table
// entry, so draws that name it are skipped.
bool RmlRenderInterface_DLR_impl::GenerateTexture(Rml::TextureHandle &textureHandle, const Rml::byte *source,
                                                  const Rml::Vector2i &dimensions) {
    if ((dimensions.x <= 0) || (dimensions.y <= 0)) {
        // An image without area gets the shared white texture instead of a texture of its own, and
        // ReleaseTexture ignores that handle.
        textureHandle = 0;
        return true;
    }
    textureHandle = nextTextureHandle++;
    return create_texture(textureHandle, source, uint32_t(dimensions.x), uint32_t(dimensions.y));
}

// Uploads pixels through the shared staging buffer and stores the texture under the handle. The
// table is changed only at the end, so a failure on the way leaves it as it was.
bool RmlRenderInterface_DLR_impl::create_texture(Rml::TextureHandle handle, const Rml::byte *pixels, uint32_t width,
                                                 uint32_t height) {
    TextureRecord record;
    record.texture =
        device->createTexture(rhi::RenderTextureDesc::Texture2D(width, height, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
    if ((record.texture == nullptr) || !record.texture->isValid()) {
        return false;
    }
    const uint32_t pitch = rowPitchOf(width);
    const uint32_t needed = pitch * height;
    if (stagingCapacity < needed) {
        // For 100 x 50 pixels the pitch is 512, the need 25600 bytes and the new capacity 38400.
        // Replacing or refilling the buffer is possible because each upload here waits for its
        // copy to finish.
        stagingCapacity = uint32_t(uint64_t(needed) * 3 / 2);
        stagingBuffer = device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(stagingCapacity));
    }
    auto *mapped = static_cast<uint8_t *>(stagingBuffer->map());
    if (mapped == nullptr) {
        return false;
    }
    // Rows without padding, such as a width of 64, go over in one block. Otherwise each row is
    // placed at its padded offset, as the source has no gaps.
    if (pitch == width * 4) {
        std::memcpy(mapped, pixels, size_t(needed));
    } else {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(mapped + size_t(row) * pitch, pixels + size_t(row) * width * 4, size_t(width) * 4);
        }
    }
    stagingBuffer->unmap();
    copyCommandList->begin();
    copyCommandList->barriers(rhi::RenderBarrierStage::COPY,
                              rhi::RenderTextureBarrier(record.texture.get(), rhi::RenderTextureLayout::COPY_DEST));
    // The footprint takes its row length in pixels rather than bytes, hence the pitch divided by
    // 4: 512 bytes are 128 pixels.
    copyCommandList->copyTextureRegion(
        rhi::RenderTextureCopyLocation::Subresource(record.texture.get(), 0),
        rhi::RenderTextureCopyLocation::PlacedFootprint(stagingBuffer.get(), rhi::RenderFormat::R8G8B8A8_UNORM, width,
                                                        height, 1, pitch / 4, 0));
    copyCommandList->end();
    copyQueue->executeCommandLists(copyCommandList.get(), copyFence.get());
    copyQueue->waitForCommandFence(copyFence.get());
    makeTextureSet(record);
    textureTable[handle] = std::move(record);
    return true;
}

void RmlRenderInterface_DLR_impl::ReleaseTexture(Rml::TextureHandle texture) {
    // Handles 0 and 1 are shared by all geometry that falls back to them and live as long as this
    // object.
    if (texture <= 1) {
        return;
    }
    auto found = textureTable.find(texture);
    if (found == textureTable.end()) {
        return;
    }
    // Draws recorded this frame may still use them: they go when the frame's work is done.
    PendingRelease retired;
    retired.descriptorSet = std::move(found->second.descriptorSet);
    retired.texture = std::move(found->second.texture);
    pendingReleases.push_back(std::move(retired));
    textureTable.erase(found);
}

// ---- The handle ------------------------------------------------------------------------

RmlRenderInterface_DLR::RmlRenderInterface_DLR() = default;
RmlRenderInterface_DLR::~RmlRenderInterface_DLR() { reset(); }

// Can be called again for a new device: the old implementation is destroyed before the new one is
// built. Images queued while there was none are then passed on in their original order, so a
// forget request still acts on what came before it.
void RmlRenderInterface_DLR::init(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device) {
    std::lock_guard<std::mutex> lock(handoverMutex);
    impl.reset();
    impl = std::make_unique<RmlRenderInterface_DLR_impl>(renderInterface, device);
    for (ImageFromBytes &image : waiting) {
        impl->queue_image(std::move(image));
    }
    waiting.clear();
}

// Destroys the implementation along with the images and textures it holds. Images queued
// afterwards collect in the waiting list until the next init.
void RmlRenderInterface_DLR::reset() {
    std::lock_guard<std::mutex> lock(handoverMutex);
    impl.reset();
}

// Returns null before init and after reset. The pointer belongs to the implementation, so it must
// be fetched again after either call.
Rml::RenderInterface *RmlRenderInterface_DLR::get_rml_interface() {
    return (impl != nullptr) ? impl->GetAdaptedInterface() : nullptr;
}

void RmlRenderInterface_DLR::start(rhi::RenderCommandList *commandList, uint32_t width, uint32_t height) {
    if (impl != nullptr) impl->start(commandList, width, height);
}

void RmlRenderInterface_DLR::end(rhi::RenderCommandList *commandList, rhi::RenderFramebuffer *framebuffer) {
    if (impl != nullptr) impl->end(commandList, framebuffer);
}

void RmlRenderInterface_DLR::queue(ImageFromBytes image) {
    // The lock keeps init and reset from swapping the implementation between the null check and
    // the hand-over, so an image goes either to a live implementation or to the waiting list.
    std::lock_guard<std::mutex> lock(handoverMutex);
    if (impl != nullptr) {
        impl->queue_image(std::move(image));
    } else {
        waiting.push_back(std::move(image));
    }
}

void RmlRenderInterface_DLR::queue_image_from_bytes_file(const std::string &source, const std::vector<char> &bytes) {
    ImageFromBytes image;
    image.kind = 0;
    image.source = source;
    image.bytes = bytes;
    queue(std::move(image));
}

// Travels through the same queue as the images, so it takes effect in turn, when LoadTexture next
// empties the queue. Textures already created from the image are not touched.
void RmlRenderInterface_DLR::forget_image(const std::string &source) {
    ImageFromBytes image;
    image.kind = ImageFromBytes::forget;
    image.source = source;
    queue(std::move(image));
}

// The size is not checked here; LoadTexture compares it with the number of bytes when the image is
// first wanted.
void RmlRenderInterface_DLR::queue_image_from_bytes_rgba32(const std::string &source, const std::vector<char> &bytes,
                                                           uint32_t width, uint32_t height) {
    ImageFromBytes image;
    image.kind = 1;
    image.width = width;
    image.height = height;
    image.source = source;
    image.bytes = bytes;
    queue(std::move(image));
}

// ---- Hook slots ------------------------------------------------------------------------

namespace {
// The slots keep a copy of what was last registered, so that the getters can return it; they are
// null until set_ui_callbacks runs.
std::atomic<InitUICallback> initSlot{nullptr};
std::atomic<DrawUICallback> drawSlot{nullptr};
std::atomic<ShutdownUICallback> shutdownSlot{nullptr};
} // namespace

// Replaces all three callbacks together, both in the slots and in the renderer's hooks, so a null
// argument clears the earlier callback instead of keeping it.
void set_ui_callbacks(InitUICallback init, DrawUICallback draw, ShutdownUICallback shutdown) {
    initSlot.store(init);
    drawSlot.store(draw);
    shutdownSlot.store(shutdown);
    DLR::UIHooks hooks;
    hooks.init = init;
    hooks.draw = draw;
    hooks.deinit = shutdown;
    DLR::setUIHooks(hooks);
}

InitUICallback get_init_ui_callback() { return initSlot.load(); }
DrawUICallback get_draw_ui_callback() { return drawSlot.load(); }
ShutdownUICallback get_shutdown_ui_callback() { return shutdownSlot.load(); }

} // namespace kravelui
