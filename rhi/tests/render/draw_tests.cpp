// Graphics pipelines drawing into offscreen framebuffers, read back and compared with the
// pixels computed on the CPU.
#include <algorithm>
#include <array>
#include <cmath>

#include "render_test.h"
#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan/vulkan_pipelines.h"

namespace rhi::test {
namespace {

// Seven tightly packed floats, 28 bytes. The pipeline's input elements take their offsets from
// here (0, 8 and 20) and the slot takes sizeof as its stride, so fields can be moved only while
// the brace initialisers of the vertices are kept in the same order.
struct Vertex {
    float x, y;
    float r, g, b;
    float u, v;
};

// The input locations 0, 1 and 2 pair with the input elements of the test. Since w is 1 at every
// vertex, colour and uv vary linearly across the screen, which is why the CPU side can use plain
// barycentric weights without a perspective correction.
const char *TriangleVertexShader = R"(
#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec3 color;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec3 outColor;
layout(location = 1) out vec2 outUv;
void main() {
    outColor = color;
    outUv = uv;
    gl_Position = vec4(position, 0.5, 1.0);
}
)";

// Binding 0 and binding 1 have to agree with the descriptor ranges of the test. All three factors
// have an alpha of 1, so a covered pixel ends with alpha 255.
const char *TrianglePixelShader = R"(
#version 450
layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 1) uniform sampler imageSampler;
layout(push_constant) uniform Tint { vec4 tint; } pc;
layout(location = 0) in vec3 color;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 result;
void main() {
    result = vec4(color, 1.0) * texture(sampler2D(image, imageSampler), uv) * pc.tint;
}
)";

constexpr uint32_t TargetSize = 64;
constexpr uint32_t TexelsPerSide = 4;

// Gives both the uploaded texels and the expected ones, so the two can't drift apart. Red tells
// the column and green the row: texel(1, 2) is {90, 160, 165, 255}. With coordinates from 0 to 3
// the channels stay between 20 and 255; at 4, red would be 300 and wrap in the uint8_t.
std::array<uint8_t, 4> texel(uint32_t x, uint32_t y) {
    return {uint8_t(20 + 70 * x), uint8_t(20 + 70 * y), uint8_t(255 - 30 * (x + y)), 255};
}

class DrawTest : public RenderTest {};

// A triangle with interpolated vertex colours, sampling a 4x4 texture with nearest filtering
// and tinted by a push constant, drawn through an index buffer after a clear.
TEST_F(DrawTest, ColouredTexturedTriangleMatchesExpectedPixels) {
    const std::array<Vertex, 3> vertices = {{
        {-0.8f, -0.9f, 1.0f, 0.5f, 0.25f, 0.0f, 0.0f},
        {0.9f, -0.6f, 0.25f, 1.0f, 0.5f, 1.0f, 0.0f},
        {-0.2f, 0.85f, 0.5f, 0.25f, 1.0f, 0.5f, 1.0f},
    }};
    // Four 16-bit indices make the 8 bytes; the index view below exposes just 6 of them and the
    // draw uses three indices, so the last one is not drawn.
    const std::vector<uint16_t> indices = {0, 1, 2, 0};  // padded to 8 bytes
    // Only green is scaled, so a push constant that doesn't arrive shows up as wrong green values
    // inside the triangle.
    const float tint[4] = {1.0f, 0.75f, 1.0f, 1.0f};
    // These fractions fall on whole bytes: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, the
    // values expected outside the triangle.
    const RenderColor clear = {0.2f, 0.4f, 0.6f, 1.0f};

    std::vector<uint8_t> texels;
    // Rows go in one after another with x innermost and no padding, 64 bytes in all. The copy
    // below describes the buffer with a row width of 4 texels, which relies on this order.
    for (uint32_t y = 0; y < TexelsPerSide; y++) {
        for (uint32_t x = 0; x < TexelsPerSide; x++) {
            const auto t = texel(x, y);
            texels.insert(texels.end(), t.begin(), t.end());
        }
    }

    auto vertexShader = shader(ShaderStage::VERTEX, TriangleVertexShader);
    auto pixelShader = shader(ShaderStage::FRAGMENT, TrianglePixelShader);
    auto sampler = device()->createSampler([] {
        RenderSamplerDesc desc;
        // Nearest filtering makes each pixel take exactly one texel, so the CPU can predict it
        // with a truncation instead of a weighted blend.
        desc.minFilter = desc.magFilter = RenderFilter::NEAREST;
        desc.mipmapMode = RenderMipmapMode::NEAREST;
        desc.addressU = desc.addressV = desc.addressW = RenderTextureAddressMode::CLAMP;
        desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
        desc.maxLOD = 16.0f;
        return desc;
    }());

    // The position in this array is the index that setTexture and setSampler use below, and the
    // third value is the shader binding. The set description points at the array and is used
    // twice, for the layout and for the descriptor set, so the array has to outlive both calls.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 1, nullptr},
    };
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    // The push constant range is 16 bytes and visible to the pixel stage alone, since the vertex
    // shader declares no push block.
    auto layout = layoutFor(setDesc, sizeof(tint), RenderShaderStageFlag::PIXEL);

    // Used both when the pipeline is created and when the vertex buffer is bound, so the stride is
    // the same in the two places.
    const RenderInputSlot slot = {0, sizeof(Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
    // The third value is the shader location, 0 to 2, and the formats give two, three and two
    // floats, in step with the vec2, vec3 and vec2 inputs of the vertex shader.
    const RenderInputElement elements[] = {
        {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, offsetof(Vertex, x)},
        {"COLOR", 0, 1, RenderFormat::R32G32B32_FLOAT, 0, offsetof(Vertex, r)},
        {"TEXCOORD", 0, 2, RenderFormat::R32G32_FLOAT, 0, offsetof(Vertex, u)},
    };
    RenderGraphicsPipelineDesc pipelineDesc = colorPipeline(layout.get(), vertexShader.get(), pixelShader.get());
    pipelineDesc.inputSlots = &slot;
    pipelineDesc.inputSlotsCount = 1;
    pipelineDesc.inputElements = elements;
    pipelineDesc.inputElementsCount = 3;
    auto pipeline = device()->createGraphicsPipeline(pipelineDesc);
    // Stops the test here if no pipeline was made, before a null handle could be recorded into a
    // command list. The cast relies on the device under test being the Vulkan one.
    ASSERT_NE(static_cast<VulkanGraphicsPipeline *>(pipeline.get())->vk, VK_NULL_HANDLE);

    auto texture = device()->createTexture(
        RenderTextureDesc::Texture2D(TexelsPerSide, TexelsPerSide, 1, RenderFormat::R8G8B8A8_UNORM));
    auto target = device()->createTexture(
        RenderTextureDesc::ColorTarget(TargetSize, TargetSize, RenderFormat::R8G8B8A8_UNORM));
    // The description wants the address of an array of texture pointers, so the pointer needs a
    // variable of its own that lives until createFramebuffer has been called.
    const RenderTexture *targetPointer = target.get();
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &targetPointer;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    EXPECT_EQ(framebuffer->getWidth(), TargetSize);

    auto descriptorSet = device()->createDescriptorSet(setDesc);
    // Names the layout the texture will have when it is sampled, not the one it has now. The
    // barrier before the draw brings the texture into SHADER_READ to match.
    descriptorSet->setTexture(0, texture.get(), RenderTextureLayout::SHADER_READ);
    descriptorSet->setSampler(1, sampler.get());

    auto texelUpload = uploadBuffer(texels);
    auto vertexBuffer = uploadBuffer(vertices.data(), sizeof(vertices), RenderBufferFlag::VERTEX);
    auto indexBuffer = uploadBuffer(indices, RenderBufferFlag::INDEX);
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(TargetSize * TargetSize * 4));

    runCommands([&](RenderCommandList *list) {
        // The copy writes the texture as a transfer destination, so the texture must be moved to
        // that layout first.
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier(texture.get(), RenderTextureLayout::COPY_DEST));
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(texelUpload.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                           TexelsPerSide, TexelsPerSide, 1, TexelsPerSide));
        // Both transitions are recorded ahead of the clear and the draw because a barrier closes
        // the render pass. The texture goes from copy destination to sampled image, and the target
        // becomes writable as a colour attachment.
        list->barriers(RenderBarrierStage::GRAPHICS, {},
                       {RenderTextureBarrier(texture.get(), RenderTextureLayout::SHADER_READ),
                        RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE)});
        list->setFramebuffer(framebuffer.get());
        list->setViewports(RenderViewport{0, 0, float(TargetSize), float(TargetSize), 0.0f, 1.0f});
        list->setScissors(RenderRect{0, 0, int32_t(TargetSize), int32_t(TargetSize)});
        // Has to come before the draw, or it would wipe out the triangle. The scissor set above
        // covers the whole target.
        list->clearColor(0, clear);
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(layout.get());
        list->setGraphicsDescriptorSet(descriptorSet.get(), 0);
        list->setGraphicsPushConstants(0, tint);
        // The size is that of all three vertices, 3 * 28 = 84 bytes, not of one.
        const RenderVertexBufferView vertexView = {RenderBufferReference(vertexBuffer.get()), uint32_t(sizeof(vertices))};
        list->setVertexBuffers(0, &vertexView, 1, &slot);
        const RenderIndexBufferView indexView = {RenderBufferReference(indexBuffer.get()), 6, RenderFormat::R16_UINT};
        list->setIndexBuffer(&indexView);
        list->drawIndexed(3, 1, 0, 0, 0);
        recordReadback(list, target.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, TargetSize, TargetSize);
    });

    const std::vector<uint8_t> pixels = readBuffer<uint8_t>(readback.get(), TargetSize * TargetSize * 4);

    // Screen positions of the vertices, and barycentric coordinates of pixel centres.
    float sx[3], sy[3];
    // Applies the viewport transform by hand. The first vertex, at (-0.8, -0.9), lands at (6.4,
    // 3.2). Y is not flipped, as -1 in Vulkan clip space is the top row of a viewport with
    // positive height.
    for (int i = 0; i < 3; i++) {
        sx[i] = (vertices[i].x + 1.0f) * 0.5f * TargetSize;
        sy[i] = (vertices[i].y + 1.0f) * 0.5f * TargetSize;
    }
    // Twice the signed area, about 2862 here. Dividing by it makes the weights positive inside the
    // triangle for either winding, as numerator and divisor change sign together.
    const float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    int insideChecked = 0, outsideChecked = 0, mismatches = 0;
    for (uint32_t y = 0; y < TargetSize; y++) {
        for (uint32_t x = 0; x < TargetSize; x++) {
            // Pixels are sampled at their centres, hence the half.
            const float px = x + 0.5f, py = y + 0.5f;
            float w[3];
            // Each weight is the signed area of the triangle formed by the pixel centre and the
            // two other vertices, as a share of the whole. The third follows from the sum being 1.
            w[0] = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
            w[1] = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
            w[2] = 1.0f - w[0] - w[1];
            // A weight of 0.04 is about 2 pixels away from the edge in this triangle. Pixels
            // nearer than that on either side are left out, because the GPU snaps vertices to a
            // subpixel grid and may decide coverage differently from this float arithmetic.
            const float margin = 0.04f;
            const uint8_t *pixel = &pixels[(y * TargetSize + x) * 4];
            // Filled by the two branches that go on to the comparison; the paths that leave it
            // unset skip to the next pixel.
            std::array<int, 4> expected;
            // One weight clearly below zero is enough to be outside, while being inside takes all
            // three clearly above it.
            if ((w[0] < -margin) || (w[1] < -margin) || (w[2] < -margin)) {
                expected = {51, 102, 153, 255};
                outsideChecked++;
            }
            else if ((w[0] > margin) && (w[1] > margin) && (w[2] > margin)) {
                // For weights (0.4, 0.3, 0.3), u is 0.45 and v is 0.3, so tu is 1.8 and tv is 1.2,
                // which selects texel(1, 1), or {90, 90, 195, 255}. The interpolated colour is
                // (0.625, 0.575, 0.55), and with the tint the expected bytes are 56, 39 and 107.
                const float u = w[0] * vertices[0].u + w[1] * vertices[1].u + w[2] * vertices[2].u;
                const float v = w[0] * vertices[0].v + w[1] * vertices[1].v + w[2] * vertices[2].v;
                const float tu = u * TexelsPerSide, tv = v * TexelsPerSide;
                // Within a twentieth of a texel of a boundary, a tiny difference in interpolation
                // could select the neighbouring texel, whose red or green differs by 70.
                if ((std::fabs(tu - std::round(tu)) < 0.05f) || (std::fabs(tv - std::round(tv)) < 0.05f)) {
                    continue;  // on a texel boundary
                }
                const auto t = texel(std::min(uint32_t(tu), TexelsPerSide - 1), std::min(uint32_t(tv), TexelsPerSide - 1));
                const float color[3] = {w[0] * vertices[0].r + w[1] * vertices[1].r + w[2] * vertices[2].r,
                                        w[0] * vertices[0].g + w[1] * vertices[1].g + w[2] * vertices[2].g,
                                        w[0] * vertices[0].b + w[1] * vertices[1].b + w[2] * vertices[2].b};
                for (int c = 0; c < 3; c++) {
                    // The texel is already on the 0 to 255 scale and the other two factors are
                    // fractions, so the product is the byte value and only needs rounding.
                    expected[c] = int(std::lround(color[c] * t[c] * tint[c]));
                }
                expected[3] = 255;
                insideChecked++;
            }
            else {
                continue;  // on an edge
            }
            for (int c = 0; c < 4; c++) {
                // Allows a difference of 2 for the precision of the GPU's interpolation and the
                // rounding to 8 bits.
                if (std::abs(int(pixel[c]) - expected[c]) > 2) {
                    // Counts every mismatch but prints only the first 8, so a completely wrong
                    // image doesn't flood the log.
                    if (mismatches++ < 8) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << int(pixel[c])
                                      << ", expected " << expected[c];
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Guards against passing without having compared anything: if the weights were not numbers,
    // for instance, every pixel would be skipped and the mismatch count would still be 0. The
    // triangle covers roughly 1430 of the 4096 pixels, which leaves room for the skipped ones on
    // both sides.
    EXPECT_GT(insideChecked, 600);
    EXPECT_GT(outsideChecked, 600);
}

// Makes one oversized triangle from the vertex index, without a vertex buffer. Indices 0, 1 and 2
// give (-1, -1), (3, -1) and (-1, 3), which contains the whole clip square, so the scissor alone
// decides what is covered. With w at 1 and a viewport depth range of 0 to 1, the pushed depth is
// the depth tested and written.
const char *FullScreenVertexShader = R"(
#version 450
layout(push_constant) uniform Draw { vec4 color; float depth; } pc;
void main() {
    vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, pc.depth, 1.0);
}
)";

// Declares the same push block as the vertex shader, though it reads only the colour, so that one
// range serves both stages.
const char *FlatPixelShader = R"(
#version 450
layout(push_constant) uniform Draw { vec4 color; float depth; } pc;
layout(location = 0) out vec4 result;
void main() { result = pc.color; }
)";

// The push constants of the two shaders above.
struct FlatDraw {
    float color[4];
    float depth;
};

struct DepthCase {
    RenderFormat format;
    // Whether the framebuffer is expected to hold a depth view of its own. In the list of formats
    // below this is true just for the one that also has stencil.
    bool ownsView;
    const char *name;
};

class DepthDrawTest : public RenderTest, public ::testing::WithParamInterface<DepthCase> {};

// A near quad drawn first and a far quad drawn over it: with depth testing the near colour
// stays where both cover, the far one shows where only it covers (the scissored part).
TEST_P(DepthDrawTest, NearerDrawWinsWithDepthTesting) {
    const DepthCase &param = GetParam();
    VkFormatProperties properties = {};
    // Support for depth formats varies between devices, so it is asked for before any object is
    // created. The skip also returns from the test body.
    vkGetPhysicalDeviceFormatProperties(vulkanDevice()->physicalDevice, toVk(param.format), &properties);
    if (!(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
        GTEST_SKIP() << param.name << " is not a depth attachment format on this device";
    }
    constexpr uint32_t size = 16;

    auto layout = pushConstantLayout(sizeof(FlatDraw), RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    auto vertexShader = shader(ShaderStage::VERTEX, FullScreenVertexShader);
    auto pixelShader = shader(ShaderStage::FRAGMENT, FlatPixelShader);

    RenderGraphicsPipelineDesc pipelineDesc = colorPipeline(layout.get(), vertexShader.get(), pixelShader.get());
    // The near draw writes 0.25, after which the far draw's 0.75 is not less and fails. Without
    // depth writes the 1.0 of the clear would remain and the far draw would pass everywhere.
    pipelineDesc.depthEnabled = true;
    pipelineDesc.depthWriteEnabled = true;
    pipelineDesc.depthFunction = RenderComparisonFunction::LESS;
    // Has to be the format of the depth texture attached below; both come from the same parameter.
    pipelineDesc.depthTargetFormat = param.format;
    auto pipeline = device()->createGraphicsPipeline(pipelineDesc);

    auto target = device()->createTexture(RenderTextureDesc::ColorTarget(size, size, RenderFormat::R8G8B8A8_UNORM));
    auto depth = device()->createTexture(RenderTextureDesc::DepthTarget(size, size, param.format));
    const RenderTexture *targetPointer = target.get();
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &targetPointer;
    framebufferDesc.colorAttachmentsCount = 1;
    framebufferDesc.depthAttachment = depth.get();
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    const VulkanFramebuffer *vulkanFramebuffer = static_cast<const VulkanFramebuffer *>(framebuffer.get());
    EXPECT_EQ(vulkanFramebuffer->depthAttachmentView != nullptr, param.ownsView);
    EXPECT_TRUE(vulkanFramebuffer->contains(depth.get()));
    EXPECT_TRUE(vulkanFramebuffer->contains(target.get()));

    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(size * size * 4));
    // The near quad is drawn first on purpose: in the opposite order it would end on top even with
    // no depth test at all, and the test would prove nothing.
    const FlatDraw nearDraw = {{0.0f, 1.0f, 0.0f, 1.0f}, 0.25f};
    const FlatDraw farDraw = {{1.0f, 0.0f, 0.0f, 1.0f}, 0.75f};
    runCommands([&](RenderCommandList *list) {
        list->barriers(RenderBarrierStage::GRAPHICS, {},
                       {RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE),
                        RenderTextureBarrier(depth.get(), RenderTextureLayout::DEPTH_WRITE)});
        list->setFramebuffer(framebuffer.get());
        list->setViewports(RenderViewport{0, 0, float(size), float(size), 0.0f, 1.0f});
        list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
        // Starts from the farthest depth so that both draws can pass the LESS test wherever
        // nothing nearer has been written.
        list->clearDepth(true, false, 1.0f);
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(layout.get());
        // The near quad covers only the left half.
        list->setScissors(RenderRect{0, 0, int32_t(size / 2), int32_t(size)});
        list->setGraphicsPushConstants(0, &nearDraw);
        list->draw(3, 1, 0, 0);
        // Widens the area again so that the far quad covers both halves. The pipeline, layout and
        // viewport stay bound from the first draw.
        list->setScissors(RenderRect{0, 0, int32_t(size), int32_t(size)});
        list->setGraphicsPushConstants(0, &farDraw);
        list->draw(3, 1, 0, 0);
        recordReadback(list, target.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, size, size);
    });

    const std::vector<uint32_t> pixels = readBuffer<uint32_t>(readback.get(), size * size);
    // The pixels are read as little-endian words, so red is the lowest byte and alpha the highest:
    // 0xFF0000FF is opaque red.
    const uint32_t green = 0xFF00FF00u, red = 0xFF0000FFu;
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            // An exact comparison works because the colours are made of 0 and 1 only, which
            // convert to 0 and 255 without rounding.
            ASSERT_EQ(pixels[y * size + x], (x < size / 2) ? green : red) << "pixel (" << x << ", " << y << ")";
        }
    }
}

// The last argument turns the parameter's name into the end of the test name. GoogleTest accepts
// only letters, digits and underscores there, and the names have to be unique.
INSTANTIATE_TEST_SUITE_P(Formats, DepthDrawTest,
                         ::testing::Values(DepthCase{RenderFormat::D32_FLOAT, false, "D32_FLOAT"},
                                           DepthCase{RenderFormat::D32_FLOAT_S8_UINT, true, "D32_FLOAT_S8_UINT"},
                                           DepthCase{RenderFormat::D16_UNORM, false, "D16_UNORM"}),
                         [](const ::testing::TestParamInfo<DepthCase> &info) { return std::string(info.param.name); });

// Scissors and clear rectangles reaching past the framebuffer's left and top edges (as a
// squeezed or widened rectangle of the renderer does on a narrow target) act on the part inside
// it: a 320 x 240 target cleared in red, then cleared in blue and drawn in green within each
// rectangle, is blue and green exactly where the rectangle meets the target.
TEST_F(DrawTest, ScissorsAndClearRectanglesPastTheEdgesActInsideTheFramebuffer) {
    constexpr uint32_t width = 320, height = 240;
    auto layout = pushConstantLayout(sizeof(FlatDraw), RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    auto vertexShader = shader(ShaderStage::VERTEX, FullScreenVertexShader);
    auto pixelShader = shader(ShaderStage::FRAGMENT, FlatPixelShader);
    auto pipeline = device()->createGraphicsPipeline(colorPipeline(layout.get(), vertexShader.get(), pixelShader.get()));
    auto target = device()->createTexture(RenderTextureDesc::ColorTarget(width, height, RenderFormat::R8G8B8A8_UNORM));
    const RenderTexture *targetPointer = target.get();
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &targetPointer;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(width * height * 4));
    // There is no depth attachment in this test, so the 0.5 only has to lie within the clip
    // volume.
    const FlatDraw green = {{0.0f, 1.0f, 0.0f, 1.0f}, 0.5f};
    const uint32_t red = 0xFF0000FFu, blue = 0xFFFF0000u, greenPixel = 0xFF00FF00u;

    struct Case {
        RenderRect rect;
        bool draw;  // drawn in green, else cleared in blue
    };
    // Rectangles are left, top, right, bottom. {-41, -10, 280, 100} meets the target in columns 0
    // to 279 and rows 0 to 99, and {300, 200, 400, 300} in a corner of 20 x 40 pixels. The last
    // two lie wholly to the left, so the target has to stay entirely red.
    const Case cases[] = {
        {{-41, 0, 280, 240}, true},   {{-16, 0, 304, 240}, true},  {{-41, -10, 280, 100}, true},
        {{-41, 0, 280, 240}, false},  {{-16, -3, 304, 240}, false}, {{300, 200, 400, 300}, false},
        {{-50, 0, -10, 240}, true},   {{-50, 0, -10, 240}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.draw ? "scissor " : "clear ") << c.rect.left << ", " << c.rect.top
                                          << ", " << c.rect.right << ", " << c.rect.bottom);
        runCommands([&](RenderCommandList *list) {
            // The target is shared by all cases and was read back by the one before, so each
            // recording starts by making it a colour attachment again.
            list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE));
            list->setFramebuffer(framebuffer.get());
            list->setViewports(RenderViewport{0, 0, float(width), float(height), 0.0f, 1.0f});
            // The full scissor and the red clear remove what the previous case left behind, so
            // cases don't depend on their order.
            list->setScissors(RenderRect{0, 0, int32_t(width), int32_t(height)});
            list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f});
            if (c.draw) {
                list->setPipeline(pipeline.get());
                list->setGraphicsPipelineLayout(layout.get());
                // Passed on with its negative edges. Vulkan doesn't allow a negative scissor
                // offset, so the command list has to cut the rectangle to the framebuffer before
                // recording it.
                list->setScissors(c.rect);
                list->setGraphicsPushConstants(0, &green);
                list->draw(3, 1, 0, 0);
            } else {
                list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f}, &c.rect, 1);
            }
            recordReadback(list, target.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height);
        });
        const std::vector<uint32_t> pixels = readBuffer<uint32_t>(readback.get(), width * height);
        int wrong = 0;
        for (int32_t y = 0; y < int32_t(height); y++) {
            for (int32_t x = 0; x < int32_t(width); x++) {
                // The left and top edges belong to the rectangle, the right and bottom ones don't.
                // The loop variables are signed for this comparison: against an unsigned x, a left
                // edge of -41 would turn into a huge number and nothing would count as inside.
                const bool inside = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
                const uint32_t expected = inside ? (c.draw ? greenPixel : blue) : red;
                // The counter is reached only for a wrong pixel, so it counts all of them while
                // printing the first three.
                if (pixels[size_t(y) * width + size_t(x)] != expected && wrong++ < 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << pixels[size_t(y) * width + size_t(x)]
                                  << " instead of " << expected;
                }
            }
        }
        // Doesn't end the test, so the remaining rectangles are still tried; the trace above says
        // which one failed.
        EXPECT_EQ(wrong, 0);
    }
}

// A triangle drawn with 4 samples per pixel and resolved: every pixel is the average of its
// samples, each either the triangle's colour or the clear colour, by whether the sample lies
// in the triangle. Coverage is computed here at the standard 4-sample positions; vertices on a
// 1/16 pixel grid keep every sample off the edges, and the colours are multiples of 4 so that
// the averages are exact.
TEST_F(DrawTest, FourSampleDrawResolvesToTheAverageOfItsSamples) {
    constexpr uint32_t size = 16;
    // The supported counts form a bit mask, so the test asks for the one bit it needs.
    ASSERT_TRUE(device()->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCount::COUNT_4);
    // The sample positions used for the expected coverage hold only on devices that report the
    // standard locations.
    ASSERT_TRUE(vulkanDevice()->physicalDeviceProperties.limits.standardSampleLocations);
    // Matches the push block of the two shaders below, four vec4 or 64 bytes. Each position fills
    // a whole vec4 as the GLSL array does; the last two components stay 0 and aren't read.
    struct Draw {
        float positions[3][4];  // framebuffer pixels, converted to clip space below
        float color[4];
    };
    // Every coordinate is an odd number of sixteenths (1.0625 is 17/16), while the sample
    // positions are even numbers of sixteenths (0.375 is 6/16). Moving a corner may put a sample
    // on an edge, which the assertion in the loop below would report.
    const float corners[3][2] = {{1.0625f, 2.3125f}, {14.8125f, 5.0625f}, {4.5625f, 14.6875f}};
    Draw draw = {};
    for (int i = 0; i < 3; i++) {
        // Inverts the viewport transform: with a half size of 8, 1.0625 becomes -0.8671875, which
        // a float holds exactly, so the corner isn't shifted by rounding.
        draw.positions[i][0] = corners[i][0] / (size / 2) - 1.0f;
        draw.positions[i][1] = corners[i][1] / (size / 2) - 1.0f;
    }
    // With 3 of 4 samples covered, red is 3 * 252 / 4 = 189, green is 252 / 4 = 63 and blue is 3 *
    // 124 / 4 = 93. Alpha is 255 in both colours, so it stays whole although it isn't a multiple
    // of 4.
    const uint8_t triangle[4] = {252, 0, 124, 255}, background[4] = {0, 252, 0, 255};
    for (int c = 0; c < 4; c++) {
        draw.color[c] = triangle[c] / 255.0f;
    }

    auto vertexShader = shader(ShaderStage::VERTEX, R"(
#version 450
layout(push_constant) uniform Draw { vec4 positions[3]; vec4 color; } pc;
void main() { gl_Position = vec4(pc.positions[gl_VertexIndex].xy, 0.5, 1.0); }
)");
    auto pixelShader = shader(ShaderStage::FRAGMENT, R"(
#version 450
layout(push_constant) uniform Draw { vec4 positions[3]; vec4 color; } pc;
layout(location = 0) out vec4 result;
void main() { result = pc.color; }
)");
    auto layout = pushConstantLayout(sizeof(Draw), RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    RenderMultisampling multisampling;
    multisampling.sampleCount = RenderSampleCount::COUNT_4;
    RenderGraphicsPipelineDesc pipelineDesc = colorPipeline(layout.get(), vertexShader.get(), pixelShader.get());
    // The pipeline and the attachment it draws to need the same sample count, so the same object
    // is given to both.
    pipelineDesc.multisampling = multisampling;
    auto pipeline = device()->createGraphicsPipeline(pipelineDesc);
    ASSERT_TRUE(pipeline->isValid());

    auto samples = device()->createTexture(
        RenderTextureDesc::ColorTarget(size, size, RenderFormat::R8G8B8A8_UNORM, multisampling));
    // A multisampled image can't be copied to a buffer in Vulkan, so the samples are resolved into
    // this single-sampled texture and that one is read back.
    auto resolved = device()->createTexture(RenderTextureDesc::Texture2D(size, size, 1, RenderFormat::R8G8B8A8_UNORM));
    const RenderTexture *samplesPointer = samples.get();
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &samplesPointer;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(size * size * 4));
    runCommands([&](RenderCommandList *list) {
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(samples.get(), RenderTextureLayout::COLOR_WRITE));
        list->setFramebuffer(framebuffer.get());
        list->setViewports(RenderViewport{0, 0, float(size), float(size), 0.0f, 1.0f});
        list->setScissors(RenderRect{0, 0, int32_t(size), int32_t(size)});
        list->clearColor(0, {background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f, 1.0f});
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(layout.get());
        list->setGraphicsPushConstants(0, &draw);
        list->draw(3, 1, 0, 0);
        // Ends the render pass, since a resolve command must be recorded outside it, and moves
        // both images to the layouts that the resolve expects.
        list->barriers(RenderBarrierStage::COPY, {},
                       {RenderTextureBarrier(samples.get(), RenderTextureLayout::RESOLVE_SOURCE),
                        RenderTextureBarrier(resolved.get(), RenderTextureLayout::RESOLVE_DEST)});
        list->resolveTexture(resolved.get(), samples.get());
        recordReadback(list, resolved.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, size, size);
    });
    const std::vector<uint8_t> pixels = readBuffer<uint8_t>(readback.get(), size * size * 4);

    // Standard 4-sample positions within a pixel.
    const double positions[4][2] = {{0.375, 0.125}, {0.875, 0.375}, {0.125, 0.625}, {0.625, 0.875}};
    // The cross product of the edge from a to b with the vector from a to the point. Its sign
    // tells the side of the edge the point is on, and 0 means exactly on it.
    auto edge = [&](int a, int b, double x, double y) {
        return (corners[b][0] - corners[a][0]) * (y - corners[a][1]) - (corners[b][1] - corners[a][1]) * (x - corners[a][0]);
    };
    int coverageCounts[5] = {}, mismatches = 0;
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            int covered = 0;
            for (const auto &position : positions) {
                const double sx = x + position[0], sy = y + position[1];
                const double e0 = edge(0, 1, sx, sy), e1 = edge(1, 2, sx, sy), e2 = edge(2, 0, sx, sy);
                // On an edge, coverage would hang on the rasteriser's tie rule, which this
                // computation doesn't model.
                ASSERT_TRUE((e0 != 0.0) && (e1 != 0.0) && (e2 != 0.0)) << "a sample on an edge at " << sx << ", " << sy;
                // Inside means on the same side of all three edges. Both signs are accepted, so
                // the order of the corners doesn't matter.
                covered += (((e0 > 0) && (e1 > 0) && (e2 > 0)) || ((e0 < 0) && (e1 < 0) && (e2 < 0))) ? 1 : 0;
            }
            coverageCounts[covered]++;
            for (int c = 0; c < 4; c++) {
                // The division leaves no remainder with these colours, so the comparison below
                // needs no tolerance.
                const int expected = (covered * triangle[c] + (4 - covered) * background[c]) / 4;
                const int actual = pixels[(y * size + x) * 4 + c];
                if ((actual != expected) && (mismatches++ < 8)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << actual << ", expected "
                                  << expected << " (" << covered << " of 4 samples covered)";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Partly covered pixels of every kind, so the samples really were four.
    for (int covered = 0; covered <= 4; covered++) {
        EXPECT_GT(coverageCounts[covered], 0) << covered << " of 4 samples covered";
    }
}

// A pipeline with only a depth target and no pixel shader (as for shadow maps) writes the
// depth of its draw; the clear covers only the rectangle it is given.
TEST_F(DrawTest, DepthOnlyPipelineWritesDepth) {
    constexpr uint32_t size = 8;
    // The 20 bytes are the push block of the vertex shader, a vec4 and a float. Only the vertex
    // stage is named because the pipeline has no other.
    auto layout = pushConstantLayout(20, RenderShaderStageFlag::VERTEX);
    auto vertexShader = shader(ShaderStage::VERTEX, FullScreenVertexShader);

    // Filled in by hand rather than through colorPipeline, as there is neither a pixel shader nor
    // a colour target to describe.
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = vertexShader.get();
    pipelineDesc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    pipelineDesc.cullMode = RenderCullMode::NONE;
    pipelineDesc.depthClipEnabled = true;
    pipelineDesc.depthEnabled = true;
    pipelineDesc.depthWriteEnabled = true;
    pipelineDesc.depthFunction = RenderComparisonFunction::LESS_EQUAL;
    pipelineDesc.depthTargetFormat = RenderFormat::D32_FLOAT;
    EXPECT_EQ(VulkanGraphicsPipeline::viewportCount(pipelineDesc), 1u);
    auto pipeline = device()->createGraphicsPipeline(pipelineDesc);
    ASSERT_NE(static_cast<VulkanGraphicsPipeline *>(pipeline.get())->vk, VK_NULL_HANDLE);

    auto depth = device()->createTexture(RenderTextureDesc::DepthTarget(size, size, RenderFormat::D32_FLOAT));
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.depthAttachment = depth.get();
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    auto readback = device()->createBuffer(RenderBufferDesc::ReadbackBuffer(size * size * 4));

    // The first four values fill the colour, which the vertex shader doesn't use; the fifth sits
    // at byte 16 and is the depth.
    const float push[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
    const RenderRect topHalf = {0, 0, int32_t(size), int32_t(size / 2)};
    runCommands([&](RenderCommandList *list) {
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(depth.get(), RenderTextureLayout::DEPTH_WRITE));
        list->setFramebuffer(framebuffer.get());
        // The order matters: the whole target goes to 0 first, then the top half to 1. If the
        // second clear ignored its rectangle, the bottom half would also hold 1, the draw at 0.25
        // would pass there, and the check below would find 0.25 instead of 0.
        list->clearDepth(true, false, 0.0f);
        list->clearDepth(true, false, 1.0f, 0, &topHalf, 1);
        list->setViewports(RenderViewport{0, 0, float(size), float(size), 0.0f, 1.0f});
        list->setScissors(RenderRect{0, 0, int32_t(size), int32_t(size)});
        list->setPipeline(pipeline.get());
        list->setGraphicsPipelineLayout(layout.get());
        list->setGraphicsPushConstants(0, push);
        list->draw(3, 1, 0, 0);
        recordReadback(list, depth.get(), readback.get(), RenderFormat::D32_FLOAT, size, size);
    });
    // Top half: cleared to 1, then drawn at 0.25. Bottom half: cleared to 0, the draw fails
    // the test.
    const std::vector<float> depths = readBuffer<float>(readback.get(), size * size);
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            // Exact equality is fine, because 0.25 and 0 have exact float values and the target
            // stores 32-bit floats.
            ASSERT_EQ(depths[y * size + x], (y < size / 2) ? 0.25f : 0.0f) << "pixel (" << x << ", " << y << ")";
        }
    }
}

// Framebuffer size comes from the first colour attachment, or from the depth attachment
// when there is none.
TEST_F(DrawTest, FramebufferSizeFollowsFirstColourAttachmentElseDepth) {
    // The two textures differ in both width and height, so a size taken from the wrong one can't
    // pass. The depth texture is the larger one because Vulkan requires attachments to be at least
    // as large as the framebuffer.
    auto color = device()->createTexture(RenderTextureDesc::ColorTarget(64, 48, RenderFormat::R8G8B8A8_UNORM));
    auto depth = device()->createTexture(RenderTextureDesc::DepthTarget(128, 96, RenderFormat::D32_FLOAT));
    const RenderTexture *colorPointer = color.get();

    RenderFramebufferDesc both;
    both.colorAttachments = &colorPointer;
    both.colorAttachmentsCount = 1;
    both.depthAttachment = depth.get();
    auto withColor = device()->createFramebuffer(both);
    EXPECT_EQ(withColor->getWidth(), 64u);
    EXPECT_EQ(withColor->getHeight(), 48u);

    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = depth.get();
    auto withoutColor = device()->createFramebuffer(depthOnly);
    EXPECT_EQ(withoutColor->getWidth(), 128u);
    EXPECT_EQ(withoutColor->getHeight(), 96u);
    EXPECT_FALSE(static_cast<const VulkanFramebuffer *>(withoutColor.get())->contains(color.get()));
}

// The render pass opens on the first clear or draw after a target is set and closes before
// barriers, on a target change (even to the same target) and at the end of recording.
TEST_F(DrawTest, RenderPassOpensLazilyAndClosesBeforeBarriersAndTargetChanges) {
    auto target = device()->createTexture(RenderTextureDesc::ColorTarget(8, 8, RenderFormat::R8G8B8A8_UNORM));
    const RenderTexture *targetPointer = target.get();
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &targetPointer;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    // The handle to compare with the command list's active render pass, which shows not only that
    // some pass is open but that it is this framebuffer's.
    const VkRenderPass renderPass = static_cast<const VulkanFramebuffer *>(framebuffer.get())->renderPass;

    runCommands([&](RenderCommandList *list) {
        VulkanCommandList *vulkanList = static_cast<VulkanCommandList *>(list);
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE));
        list->setFramebuffer(framebuffer.get());
        // Setting the target opens nothing by itself; the clear that follows does.
        EXPECT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE);
        list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f});
        EXPECT_EQ(vulkanList->activeRenderPass, renderPass);
        // A second clear goes into the pass that is already open.
        list->clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f});
        EXPECT_EQ(vulkanList->activeRenderPass, renderPass);
        // The target already has this layout, and the pass is still expected to close.
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE));
        EXPECT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE);
        list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_EQ(vulkanList->activeRenderPass, renderPass);
        list->setFramebuffer(framebuffer.get());
        EXPECT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE);
        // Opens the pass once more so that end() has one to close.
        list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
        list->end();
        EXPECT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE);
        // Ending the recording forgets the target as well, so a later recording has to set its
        // framebuffer again before it clears or draws.
        EXPECT_EQ(vulkanList->targetFramebuffer, nullptr);
        // Leaves the list in the recording state in which the callback received it.
        list->begin();
    });
}

} // namespace
} // namespace rhi::test
