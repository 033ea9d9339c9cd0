/*
 * Draws the video interface image into the swap chain, centered and scaled to fit. The render
 * method picks a sampler and pipeline from the filter mode, gets the rectangles from
 * getViewportAndScissor, then records one three-vertex draw. getImageMapping offers the same fit
 * to callers that only need the placement. The descriptor set is kept between calls and rebuilt
 * when the sampler changes.
 */
#include "dlr/render/vi_renderer.h"

#include <cmath>

#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_library.h"

namespace DLR {

VIRenderer::VIRenderer() = default;

VIRenderer::~VIRenderer() { set.reset(); }

// Null until a render call has got far enough to build the set.
const rhi::RenderDescriptorSet *VIRenderer::descriptorSet() const {
    return (set != nullptr) ? set->descriptorSet.get() : nullptr;
}

VIRenderer::Fit VIRenderer::getViewportAndScissor(uint32_t outputWidth, uint32_t outputHeight, const VI &vi,
                                                  float2 resolutionScale, uint32_t divisor, bool useVISize) {
    Fit fit;
    float W = 320.0f, H = 240.0f;
    if (useVISize) {
        const VI::Rectangle view = vi.viewRectangle();
        W = float(view.width);
        H = float(view.height);
    }
    const float d = float((divisor == 0) ? 1 : divisor);
    // A factor shared by both axes, such as the divisor, cancels out in the fit below; only the
    // ratio of kx to ky changes the placement.
    const float kx = resolutionScale.x / d, ky = resolutionScale.y / d;
    const float Rx = W * kx, Ry = H * ky;
    const float Sw = float(outputWidth), Sh = float(outputHeight);
    // A blank VI (no view rectangle) or an output without area fits nothing: the fit factor
    // would divide by zero and the viewport would be NaN.
    if (!(Rx > 0.0f) || !(Ry > 0.0f) || !(Sw > 0.0f) || !(Sh > 0.0f) || !std::isfinite(Rx) || !std::isfinite(Ry)) {
        // The negated comparisons also reject NaN, which a plain <= 0 test would let through.
        return fit;
    }
    // Takes the smaller of the two factors so that neither side overflows the output. For 320x240
    // at equal scales on 1920x1080, 1.33 is below 1.78, so s is 1080 / 240 = 4.5; the image
    // becomes 1440 wide and mapX(0) gives 240, leaving equal bars left and right.
    const float s = ((Rx / Ry) < (Sw / Sh)) ? (Sh / Ry) : (Sw / Rx);
    auto mapX = [&](float p) { return ((p * kx) - Rx / 2.0f) * s + Sw / 2.0f; };
    auto mapY = [&](float p) { return ((p * ky) - Ry / 2.0f) * s + Sh / 2.0f; };
    // The view and scissor rectangles both cover the whole image.
    const NormalizedRect view = vi.displayRect();
    const NormalizedRect scissor = vi.cropRect();
    const float left = mapX(view.left * W), top = mapY(view.top * H);
    const float right = mapX(view.right * W), bottom = mapY(view.bottom * H);
    fit.viewport = {left, top, right - left, bottom - top, 0.0f, 1.0f};
    // The scissor holds edges, not a size, and is rounded to whole pixels, while the viewport
    // keeps its fractions.
    fit.scissor = {int32_t(std::lround(mapX(scissor.left * W))), int32_t(std::lround(mapY(scissor.top * H))),
                   int32_t(std::lround(mapX(scissor.right * W))), int32_t(std::lround(mapY(scissor.bottom * H)))};
    fit.visible = (fit.viewport.width > 0.0f) && (fit.viewport.height > 0.0f);
    return fit;
}

VIRenderer::Fit VIRenderer::getViewportAndScissor(const rhi::RenderSwapChain *swapChain, const VI &vi,
                                                  float2 resolutionScale, uint32_t divisor, bool useVISize) {
    return getViewportAndScissor(swapChain->getWidth(), swapChain->getHeight(), vi, resolutionScale, divisor,
                                 useVISize);
}

// Use mapping only when this returns true: the early return leaves it unchanged, and a non-finite
// squeeze returns false after the fields were written. A resolution scale of 2 by 1 gives a
// squeeze of 0.5.
bool VIRenderer::getImageMapping(uint32_t outputWidth, uint32_t outputHeight, const VI &vi, float2 resolutionScale,
                                 uint32_t divisor, bool useVISize, ImageMapping &mapping) {
    const Fit fit = getViewportAndScissor(outputWidth, outputHeight, vi, resolutionScale, divisor, useVISize);
    if (!fit.visible || !(resolutionScale.x > 0.0f) || !(resolutionScale.y > 0.0f)) {
        return false;
    }
    mapping.x = fit.viewport.x;
    mapping.y = fit.viewport.y;
    mapping.width = fit.viewport.width;
    mapping.height = fit.viewport.height;
    mapping.squeeze = resolutionScale.y / resolutionScale.x;
    return std::isfinite(mapping.squeeze);
}

void VIRenderer::render(const RenderParams &params) {
    const ShaderLibrary *library = params.shaderLibrary;
    if ((library == nullptr) || (params.commandList == nullptr) || (params.swapChain == nullptr) ||
        (params.texture == nullptr) || (params.vi == nullptr) || (params.device == nullptr)) {
        return;
    }
    const rhi::RenderSampler *chosenSampler = nullptr;
    const ShaderRecord *record = nullptr;
    switch (params.filterMode) {
    case 0:
        chosenSampler = library->nearestSamplers.borderBorder.get();
        record = &library->videoInterfaceNearest;
        break;
    case 2:
        chosenSampler = library->linearSamplers.borderBorder.get();
        record = &library->videoInterfaceSharp;
        break;
    // Modes other than 0 and 2 fall back to linear. Sharp and linear share one sampler, so
    // switching between them keeps the descriptor set.
    default:
        chosenSampler = library->linearSamplers.borderBorder.get();
        record = &library->videoInterfaceLinear;
        break;
    }
    if ((record->pipeline == nullptr) || (record->pipelineLayout == nullptr)) {
        return;
    }
    const Fit fit = getViewportAndScissor(params.swapChain, *params.vi, params.resolutionScale, params.divisor,
                                          params.useVISize);
    if (!fit.visible) {
        return;
    }
    // The sampler is handed over when the set is created, so a different one needs a new set; the
    // texture is simply set again on each call.
    if ((set == nullptr) || (setSampler != chosenSampler)) {
        set.reset();
        set = std::make_unique<VideoInterfaceDescriptorSet>(chosenSampler, params.device);
        setSampler = chosenSampler;
    }
    rhi::RenderDescriptorSet *descriptors = set->descriptorSet.get();
    descriptors->setTexture(set->gInput, params.texture, rhi::RenderTextureLayout::SHADER_READ);

    rhi::RenderCommandList *list = params.commandList;
    list->setViewports(fit.viewport);
    list->setScissors(fit.scissor);
    list->setPipeline(record->pipeline.get());
    list->setGraphicsPipelineLayout(record->pipelineLayout.get());
    list->setGraphicsDescriptorSet(descriptors, 0);
    const VI::Rectangle view = params.vi->viewRectangle();
    const float d = float((params.divisor == 0) ? 1 : params.divisor);
    // The layout must match the push constants of the video interface shaders: scaled view size,
    // texture size, gamma.
    const float constants[5] = {float(view.width) * params.resolutionScale.x / d,
                                float(view.height) * params.resolutionScale.y / d, float(params.textureWidth),
                                float(params.textureHeight), params.vi->gamma()};
    list->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    list->draw(3, 1, 0, 0);
}

} // namespace DLR
