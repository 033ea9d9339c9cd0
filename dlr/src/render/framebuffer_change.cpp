/*
 * Keeps a pool of GPU texture pairs, one texture for pixel values and one for boolean marks,
 * together with the descriptor sets that write and draw them. A request gets a free entry of
 * matching kind and rounded size, or a new one is built. Giving an entry back only clears its used
 * mark, so its textures survive for later requests. An entry keeps its id, which lets recorded
 * operations name a change by number.
 */
#include "dlr/render/framebuffer_change.h"

#include "dlr/render/render_target.h"

namespace DLR {

// Rounds up to a multiple of 32: 1 and 32 give 32, 33 gives 64. Zero is handled apart because size
// - 1 would wrap and the sum would come out as 0.
uint32_t FramebufferChangePool::roundSize(uint32_t size) {
    if (size == 0) {
        return 32;
    }
    return ((size - 1) & ~31u) + 32;
}

FramebufferChange &FramebufferChangePool::use(rhi::RenderDevice *device, bool isDepth, uint32_t width, uint32_t height,
                                              bool usesHDR) {
    width = roundSize(width);
    height = roundSize(height);
    // Sizes are compared after rounding, so a request for 320 by 237 can take an entry made for
    // 320 by 240; both are stored as 320 by 256.
    for (auto &[id, change] : changes) {
        if (!change.used && (change.isDepth == (isDepth ? 1u : 0u)) && (change.width == width) &&
            (change.height == height)) {
            change.used = true;
            return change;
        }
    }
    const uint64_t id = nextId++;
    FramebufferChange &change = changes[id];
    change.id = id;
    change.isDepth = isDepth ? 1 : 0;
    change.width = width;
    change.height = height;
    change.used = true;
    const rhi::RenderTextureFlags flags = rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS;
    const rhi::RenderFormat pixelFormat =
        isDepth ? rhi::RenderFormat::R32_FLOAT : RenderTarget::colorBufferFormat(usesHDR);
    change.pixelTexture.reset();
    change.pixelTexture = device->createTexture(rhi::RenderTextureDesc::Texture2D(width, height, 1, pixelFormat, flags));
    change.booleanTexture.reset();
    change.booleanTexture =
        device->createTexture(rhi::RenderTextureDesc::Texture2D(width, height, 1, rhi::RenderFormat::R8_UINT, flags));
    change.drawDescriptorSet = std::make_unique<FbChangesDrawDescriptorSet>(device);
    FbChangesDrawDescriptorSet &draw = *change.drawDescriptorSet;
    // The one pixel texture fills both the color and the depth slot, whichever kind isDepth
    // selects.
    draw.descriptorSet->setTexture(draw.gColor, change.pixelTexture.get(), rhi::RenderTextureLayout::SHADER_READ);
    draw.descriptorSet->setTexture(draw.gDepth, change.pixelTexture.get(), rhi::RenderTextureLayout::SHADER_READ);
    draw.descriptorSet->setTexture(draw.gBoolean, change.booleanTexture.get(), rhi::RenderTextureLayout::SHADER_READ);
    change.writeDescriptorSet = std::make_unique<FbChangesDescriptorSet>(device);
    FbChangesDescriptorSet &write = *change.writeDescriptorSet;
    write.descriptorSet->setTexture(write.gOutputChangeColor, change.pixelTexture.get(), rhi::RenderTextureLayout::GENERAL);
    write.descriptorSet->setTexture(write.gOutputChangeDepth, change.pixelTexture.get(), rhi::RenderTextureLayout::GENERAL);
    write.descriptorSet->setTexture(write.gOutputChangeBoolean, change.booleanTexture.get(),
                                    rhi::RenderTextureLayout::GENERAL);
    return change;
}

FramebufferChange *FramebufferChangePool::get(uint64_t id) {
    auto it = changes.find(id);
    return (it != changes.end()) ? &it->second : nullptr;
}

void FramebufferChangePool::release(uint64_t id) {
    if (FramebufferChange *change = get(id)) {
        change->used = false;
    }
}

// Changes stay reachable through get, but the next use may hand them out again, so operations that
// name them must be performed first.
void FramebufferChangePool::reset() {
    for (auto &entry : changes) {
        entry.second.used = false;
    }
}

} // namespace DLR
