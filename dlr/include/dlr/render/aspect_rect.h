// N64 rectangles mapped to target pixels: scaled by the resolution scale, with horizontal edges
// optionally anchored to an origin, squeezed towards it by an aspect scale, snapped and shifted.
#pragma once

#include <cstdint>

#include "dlr/render/fixed_rect.h"
#include "rhi/render_types.h"

namespace DLR {

// Origins below this anchor an edge at origin / 1024 of the framebuffer width; this value
// means no origin (the edge is scaled about the centre).
constexpr uint16_t NoOrigin = 2048;

struct AspectTransform {
    float scaleX = 1.0f;  // resolution scale
    float scaleY = 1.0f;
    int32_t fbWidth = 0;  // in console pixels
    float aspectScale = 1.0f;
    // How far an origin moves from the framebuffer centre towards the extended origin (0 to 1).
    float originWeight = 1.0f;
};

// The integer form, for scissors and clear rectangles; a null rectangle gives {0, 0, 0, 0}.
rhi::RenderRect aspectScissorRect(const FixedRect &rect, const AspectTransform &transform, int32_t misalignment,
                                  uint16_t leftOrigin, uint16_t rightOrigin);

// The float form, for viewports and the screen transform of rectangle draws.
rhi::RenderViewport aspectViewportRect(const FixedRect &rect, const AspectTransform &transform, float misalignment,
                                       uint16_t leftOrigin, uint16_t rightOrigin);

} // namespace DLR
