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

    // Window pixels and the game's image, both ways: the presented image's viewport, and the
    // squeeze that a wide window applies to the game's x (a 4:3 frame keeps its shape in the
    // middle of a wider image, so its x shrinks by scale.y / scale.x about the centre). Drawing
    // over the image and picking on it both go through this.
    struct ImageMapping {
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
        float squeeze = 1.0f;

        // A window point as the game's normalised device coordinates: -1 to 1 across the game's
        // frame, y up.
        float2 toDevice(float windowX, float windowY) const {
            return {(windowX - (x + width / 2.0f)) / (width / 2.0f) / squeeze,
                    -(windowY - (y + height / 2.0f)) / (height / 2.0f)};
        }
        float2 toWindow(float deviceX, float deviceY) const {
            return {x + width / 2.0f + deviceX * squeeze * width / 2.0f, y + height / 2.0f - deviceY * height / 2.0f};
        }
    };
    // False when the image has no area on the output.
    static bool getImageMapping(uint32_t outputWidth, uint32_t outputHeight, const VI &vi, float2 resolutionScale,
                                uint32_t divisor, bool useVISize, ImageMapping &mapping);

    // The set the last render drew with and the sampler it was made with (null before).
    const rhi::RenderDescriptorSet *descriptorSet() const;
    const rhi::RenderSampler *sampler() const { return setSampler; }

private:
    std::unique_ptr<VideoInterfaceDescriptorSet> set;
    const rhi::RenderSampler *setSampler = nullptr;
};

} // namespace DLR
