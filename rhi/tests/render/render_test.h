// Helpers of the drawing and dispatch tests: shaders from GLSL, buffers holding data and
// texture readback.
#pragma once

#include <cstring>
#include <vector>

#include "support/spirv_compiler.h"
#include "support/vulkan_test_device.h"

namespace rhi::test {

// The helpers reach the device through device(), which SetUp has checked for null, so call them
// from test bodies and not from constructors.
class RenderTest : public VulkanTest {
protected:
    std::unique_ptr<RenderShader> shader(ShaderStage stage, const std::string &source, const char *entry = "main") {
        std::string errors;
        const std::vector<uint32_t> words = compileGlsl(stage, source, &errors);
        // EXPECT and not ASSERT, since ASSERT needs a function returning void; the compiler's log
        // becomes the failure text.
        EXPECT_FALSE(words.empty()) << errors;
        return device()->createShader(words.data(), words.size() * sizeof(uint32_t), entry, RenderShaderFormat::SPIRV);
    }

    // A triangle-list pipeline without culling into one R8G8B8A8 target, copying its colour.
    static RenderGraphicsPipelineDesc colorPipeline(const RenderPipelineLayout *layout, const RenderShader *vertexShader,
                                                    const RenderShader *pixelShader) {
        // The description stores the plain pointers it is given, so the layout and both shaders
        // must stay alive until the pipeline has been created from it. Callers may change the
        // returned copy first.
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout;
        desc.vertexShader = vertexShader;
        desc.pixelShader = pixelShader;
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = RenderCullMode::NONE;
        desc.depthClipEnabled = true;
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetBlend[0] = RenderBlendDesc::Copy();
        desc.renderTargetCount = 1;
        return desc;
    }

    // An upload-heap buffer holding the bytes.
    std::unique_ptr<RenderBuffer> uploadBuffer(const void *data, size_t size, RenderBufferFlags flags = 0) {
        auto buffer = device()->createBuffer(RenderBufferDesc::UploadBuffer(size, flags));
        void *mapped = buffer->map();
        // If mapping fails the test is marked as failed, but the buffer is still returned,
        // unfilled.
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(mapped, data, size);
            buffer->unmap();
        }
        return buffer;
    }

    // Sizes are passed on in bytes, so three floats make a 12-byte buffer. The elements are copied
    // with memcpy and must be trivially copyable.
    template <typename T>
    std::unique_ptr<RenderBuffer> uploadBuffer(const std::vector<T> &values, RenderBufferFlags flags = 0) {
        return uploadBuffer(values.data(), values.size() * sizeof(T), flags);
    }

    // count is in elements, and the buffer must hold at least count * sizeof(T) bytes. Call it
    // once the GPU work writing the buffer has finished, for example after runCommands, which
    // waits on its fence. If mapping fails the result is count zero-initialised values.
    template <typename T>
    std::vector<T> readBuffer(RenderBuffer *buffer, size_t count) {
        std::vector<T> values(count);
        const void *mapped = buffer->map();
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(values.data(), mapped, count * sizeof(T));
            buffer->unmap();
        }
        return values;
    }

    // Records a copy of a whole 2D texture (in the copy-source layout afterwards) into a
    // readback buffer with tightly packed rows.
    static void recordReadback(RenderCommandList *list, RenderTexture *texture, RenderBuffer *readback,
                               RenderFormat format, uint32_t width, uint32_t height) {
        // The barrier comes first because the copy needs the texture in the copy-source layout
        // already. Passing width again as the row length leaves no padding, so pixel (3, 2) of a
        // 16-wide texture is element 2 * 16 + 3 = 35.
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture, RenderTextureLayout::COPY_SOURCE));
        list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback, format, width, height, 1, width),
                                RenderTextureCopyLocation::Subresource(texture));
    }
};

} // namespace rhi::test
