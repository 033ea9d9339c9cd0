// Draws the image the VI shows onto the swap chain: the largest rectangle of the image's
// aspect that fits the window, centred, with the borders left as the caller cleared them.
#pragma once

#include <cstdint>
#include <memory>

#include "dlr/render/render_interfaces.h"
#include "dlr/render/vi.h"
#include "dlr/services/vector_types.h"
#include "rhi/render_interface.h"

namespace DLR {

class VideoInterfaceDescriptorSet;

class VIRenderer : public VIRendererInterface {
public:
    struct Fit {
        rhi::RenderViewport viewport;
        rhi::RenderRect scissor;
        // False when the image or the output has no area: nothing is drawn.
        bool visible = false;
    };

    VIRenderer();
    ~VIRenderer() override;
    VIRenderer(const VIRenderer &) = delete;
    VIRenderer &operator=(const VIRenderer &) = delete;

    void render(const RenderParams &params) override;

    // The fit of the image into an output of the given size (the swap chain's).
    static Fit getViewportAndScissor(uint32_t outputWidth, uint32_t outputHeight, const VI &vi, float2 resolutionScale,
                                     uint32_t divisor, bool useVISize);
    static Fit getViewportAndScissor(const rhi::RenderSwapChain *swapChain, const VI &vi, float2 resolutionScale,
                                     uint32_t divisor, bool useVISize);

    // The set the last render drew with and the sampler it was made with (null before).
    const rhi::RenderDescriptorSet *descriptorSet() const;
    const rhi::RenderSampler *sampler() const { return setSampler; }

private:
    std::unique_ptr<VideoInterfaceDescriptorSet> set;
    const rhi::RenderSampler *setSampler = nullptr;
};

} // namespace DLR
