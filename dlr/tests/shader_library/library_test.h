// The shader library on the test device (lavapipe under the validation layer): one library set
// up for one sample, shared by the tests of a suite, and helpers that move data to and
// from the GPU and draw full-screen passes.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_library.h"
#include "render/render_test.h"

namespace DLR::test {

// Suite-wide fixture: SetUpTestSuite builds the library after the base class has made the device,
// and TearDownTestSuite drops it again. The helpers each record through runCommands and keep
// upload buffers, framebuffers and sets as locals, so the GPU work has to be finished when
// runCommands returns.
class LibraryTest : public rhi::test::RenderTest {
public:
    static void SetUpTestSuite() {
        rhi::test::RenderTest::SetUpTestSuite();
        // Without a device the pointer stays null and nothing is set up. The null check on the
        // library keeps an existing one from being built a second time.
        if ((sharedLibrary() == nullptr) && (sharedDevice() != nullptr)) {
            sharedLibrary() = std::make_unique<ShaderLibrary>(false, false);
            sharedLibrary()->setup(sharedInterface().get(), sharedDevice().get());
            // The multisampling pipelines come after setup, with a default Multisampling. A test
            // that needs another sample count builds its own library in the same order, as the
            // vertex depth test does for four samples.
            sharedLibrary()->setupMultisamplingPipelines(sharedInterface().get(), sharedDevice().get(), Multisampling());
        }
    }

    // The device outlives every suite; the library does not.
    static void TearDownTestSuite() { sharedLibrary().reset(); }

    // Returns a reference to the owning pointer, so that setup can assign it and teardown can
    // reset it. The function-local static needs no definition outside this header.
    static std::unique_ptr<ShaderLibrary> &sharedLibrary() {
        static std::unique_ptr<ShaderLibrary> value;
        return value;
    }

protected:
    // Dereferences without a check: valid only between a SetUpTestSuite that found a device and
    // TearDownTestSuite.
    ShaderLibrary &library() { return *sharedLibrary(); }
    rhi::RenderInterface *renderInterface() { return sharedInterface().get(); }

    // A device-local buffer holding the bytes, usable as the flags say.
    std::unique_ptr<rhi::RenderBuffer> gpuBuffer(const void *data, size_t size, rhi::RenderBufferFlags flags) {
        // The bytes go into an upload buffer first and reach the device-local one by a GPU copy.
        // The upload buffer dies on return, so the copy must be complete by then.
        auto upload = uploadBuffer(data, size);
        auto buffer = device()->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(size, flags));
        runCommands([&](rhi::RenderCommandList *list) {
            list->barriers(rhi::RenderBarrierStage::COPY,
                           rhi::RenderBufferBarrier(buffer.get(), rhi::RenderBarrierAccess::WRITE));
            list->copyBuffer(buffer.get(), upload.get());
        });
        return buffer;
    }
    // The size is derived from the element type: a vector of 12 floats becomes 48 bytes. The
    // elements are copied as raw memory, so T must have the layout the shader reads.
    template <typename T>
    std::unique_ptr<rhi::RenderBuffer> gpuBuffer(const std::vector<T> &values, rhi::RenderBufferFlags flags) {
        return gpuBuffer(values.data(), values.size() * sizeof(T), flags);
    }

    // The bytes of a buffer, through a readback copy.
    template <typename T>
    std::vector<T> readBack(rhi::RenderBuffer *buffer, size_t count) {
        // count is in elements of T, not bytes, and the copy starts at the beginning of the
        // buffer: 8 uint32_t values read 32 bytes.
        auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(count * sizeof(T)));
        runCommands([&](rhi::RenderCommandList *list) {
            list->barriers(rhi::RenderBarrierStage::COPY,
                           rhi::RenderBufferBarrier(buffer, rhi::RenderBarrierAccess::READ));
            list->copyBufferRegion(readback.get(), buffer, count * sizeof(T));
        });
        return readBuffer<T>(readback.get(), count);
    }

    // A 2D texture of the format holding tightly packed texel bytes, in the shader-read layout.
    std::unique_ptr<rhi::RenderTexture> texture2D(uint32_t width, uint32_t height, rhi::RenderFormat format,
                                                  const void *texels, rhi::RenderTextureFlags flags = 0) {
        const uint32_t texelSize = rhi::RenderFormatSize(format);
        auto texture = device()->createTexture(rhi::RenderTextureDesc::Texture2D(width, height, 1, format, flags));
        // With null texels nothing is uploaded and no barrier is recorded, so the caller has to
        // move the texture into a layout before using it.
        if (texels != nullptr) {
            auto upload = uploadBuffer(texels, size_t(width) * height * texelSize);
            runCommands([&](rhi::RenderCommandList *list) {
                list->barriers(rhi::RenderBarrierStage::COPY,
                               rhi::RenderTextureBarrier(texture.get(), rhi::RenderTextureLayout::COPY_DEST));
                // The last argument is the row length in texels. It equals the width, so rows
                // follow each other without padding: a 4 x 4 R32_FLOAT image takes 4 * 4 * 4 = 64
                // bytes.
                list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.get()),
                                        rhi::RenderTextureCopyLocation::PlacedFootprint(upload.get(), format, width,
                                                                                        height, 1, width));
                // Both stages are named because the tests read such textures from compute passes
                // as well as from full-screen draws.
                list->barriers(rhi::RenderBarrierStage::COMPUTE | rhi::RenderBarrierStage::GRAPHICS,
                               rhi::RenderTextureBarrier(texture.get(), rhi::RenderTextureLayout::SHADER_READ));
            });
        }
        return texture;
    }

    // The texels of a 2D texture, tightly packed.
    template <typename T>
    std::vector<T> readTexture(rhi::RenderTexture *texture, rhi::RenderFormat format, uint32_t width, uint32_t height) {
        // The byte size comes from the format and the element count from T, so T may be a single
        // channel: a 4 x 4 texture of four-byte texels read as uint8_t gives 64 values. T's size
        // should divide the total.
        const size_t size = size_t(width) * height * rhi::RenderFormatSize(format);
        auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size));
        runCommands([&](rhi::RenderCommandList *list) { recordReadback(list, texture, readback.get(), format, width, height); });
        return readBuffer<T>(readback.get(), size / sizeof(T));
    }

    // Runs a compute pass of a library entry over the sets (set 0 first).
    void dispatch(rhi::RenderCommandList *list, const ShaderRecord &record,
                  std::initializer_list<rhi::RenderDescriptorSet *> sets, const void *pushConstants, uint32_t pushSize,
                  uint32_t groupsX, uint32_t groupsY = 1) {
        // Sets and push constants are recorded against a pipeline layout, so the layout is set
        // before them.
        list->setPipeline(record.pipeline.get());
        list->setComputePipelineLayout(record.pipelineLayout.get());
        uint32_t index = 0;
        // The position in the list is the set index: {a, b} binds a as set 0 and b as set 1.
        for (rhi::RenderDescriptorSet *set : sets) {
            list->setComputeDescriptorSet(set, index++);
        }
        // A pass without constants gives size 0, and the pointer is then not used.
        if (pushSize > 0) {
            list->setComputePushConstants(0, pushConstants, 0, pushSize);
        }
        // The counts are thread groups, not threads; how many elements a group covers is up to the
        // shader.
        list->dispatch(groupsX, groupsY, 1);
    }

    // A depth target of the sample count whose every sample holds the depths of a
    // single-sampled R32_FLOAT texture, drawn by fbChangesDrawDepth of a library set up for
    // that count. Left in the shader-read layout.
    std::unique_ptr<rhi::RenderTexture> multisampledDepth(ShaderLibrary &lib, rhi::RenderTexture *depths,
                                                          uint32_t width, uint32_t height, uint32_t sampleCount) {
        rhi::RenderMultisampling ms;
        ms.sampleCount = sampleCount;
        auto depthTarget = device()->createTexture(
            rhi::RenderTextureDesc::DepthTarget(width, height, rhi::RenderFormat::D32_FLOAT, ms));
        // The framebuffer gets a colour attachment beside the depth, in the library's own colour
        // format and with the same sample count as the depth target.
        colorScratch = device()->createTexture(
            rhi::RenderTextureDesc::ColorTarget(width, height, lib.colorBufferFormat(), ms));
        // A flag of 1 in every texel, so no pixel of the pass reads a flag of 0.
        std::vector<uint32_t> ones(size_t(width) * height, 1);
        flagScratch = texture2D(width, height, rhi::RenderFormat::R32_UINT, ones.data());
        const rhi::RenderTexture *colorAttachments[] = {colorScratch.get()};
        rhi::RenderFramebufferDesc fbDesc;
        // The descriptor holds a pointer to the local array, which therefore has to live until
        // createFramebuffer.
        fbDesc.colorAttachments = colorAttachments;
        fbDesc.colorAttachmentsCount = 1;
        fbDesc.depthAttachment = depthTarget.get();
        auto framebuffer = device()->createFramebuffer(fbDesc);
        FbChangesDrawDescriptorSet drawSet(device());
        drawSet.descriptorSet->setTexture(drawSet.gDepth, depths, rhi::RenderTextureLayout::SHADER_READ);
        // The depth texture fills the colour slot too: the colour the pass writes is not read
        // afterwards.
        drawSet.descriptorSet->setTexture(drawSet.gColor, depths, rhi::RenderTextureLayout::SHADER_READ);
        drawSet.descriptorSet->setTexture(drawSet.gBoolean, flagScratch.get(), rhi::RenderTextureLayout::SHADER_READ);
        const uint32_t resolution[2] = {width, height};
        runCommands([&](rhi::RenderCommandList *list) {
            // Both targets must be in their write layouts before the draw binds the framebuffer.
            list->barriers(rhi::RenderBarrierStage::GRAPHICS, {},
                           {rhi::RenderTextureBarrier(depthTarget.get(), rhi::RenderTextureLayout::DEPTH_WRITE),
                            rhi::RenderTextureBarrier(colorScratch.get(), rhi::RenderTextureLayout::COLOR_WRITE)});
            drawFullScreen(list, lib.fbChangesDrawDepth, framebuffer.get(), width, height, drawSet.descriptorSet.get(),
                           resolution, sizeof(resolution));
            list->barriers(rhi::RenderBarrierStage::COMPUTE | rhi::RenderBarrierStage::GRAPHICS,
                           rhi::RenderTextureBarrier(depthTarget.get(), rhi::RenderTextureLayout::SHADER_READ));
        });
        return depthTarget;
    }

    // This target and flagScratch stay alive until the next multisampledDepth call replaces them
    // or the fixture ends.
    std::unique_ptr<rhi::RenderTexture> colorScratch;
    std::unique_ptr<rhi::RenderTexture> flagScratch;

    // Draws the three vertices of a library pass into a framebuffer of the colour (and depth)
    // target, viewport and scissor over the whole target.
    void drawFullScreen(rhi::RenderCommandList *list, const ShaderRecord &record, rhi::RenderFramebuffer *framebuffer,
                        uint32_t width, uint32_t height, rhi::RenderDescriptorSet *set, const void *pushConstants,
                        uint32_t pushSize) {
        list->setFramebuffer(framebuffer);
        // Size and maxDepth are set here; the remaining fields keep RenderViewport's defaults.
        rhi::RenderViewport viewport;
        viewport.width = float(width);
        viewport.height = float(height);
        viewport.maxDepth = 1.0f;
        list->setViewports(viewport);
        list->setScissors(rhi::RenderRect{0, 0, int32_t(width), int32_t(height)});
        list->setPipeline(record.pipeline.get());
        list->setGraphicsPipelineLayout(record.pipelineLayout.get());
        if (set != nullptr) {
            list->setGraphicsDescriptorSet(set, 0);
        }
        if (pushSize > 0) {
            list->setGraphicsPushConstants(0, pushConstants, 0, pushSize);
        }
        // No vertex buffer is bound, so the vertex shader has to derive the three positions from
        // the vertex index.
        list->draw(3, 1, 0, 0);
    }
};

} // namespace DLR::test
