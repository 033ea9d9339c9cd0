/*
 * Hands out render targets and framebuffers on demand, building each the first time its key is
 * asked for and owning it afterwards. Both caches are indexed by a hash of the key's raw bytes. An
 * override can put another target in place of the cached one for a key without taking ownership of
 * it. Framebuffer entries remember the targets and revisions they were built from and are remade
 * when either differs.
 */
#include "dlr/render/render_target_manager.h"

#include <xxhash.h>

namespace DLR {

// Padding inside a key would enter the byte hash as well, so a size change stops the build until
// the layout has been looked at again.
static_assert(sizeof(RenderTargetKey) == 16);
static_assert(sizeof(RenderFramebufferKey) == 36);

uint64_t hashRenderTargetKey(const RenderTargetKey &key) { return XXH3_64bits(&key, sizeof(key)); }

uint64_t hashRenderFramebufferKey(const RenderFramebufferKey &key) { return XXH3_64bits(&key, sizeof(key)); }

RenderTargetManager::~RenderTargetManager() {
    overrides.clear();
    targets.clear();
}

RenderTarget *RenderTargetManager::getTarget(const RenderTargetKey &key) {
    std::unique_ptr<RenderTarget> &slot = targets[hashRenderTargetKey(key)];
    if (slot == nullptr) {
        // The multisampling and HDR settings are passed only at creation; a change to them reaches
        // a key again once destroyAll has emptied the map.
        slot = std::make_unique<RenderTarget>(key.address, key.usage, multisamplingRecord, hdr);
    }
    return slot.get();
}

// A key with an override returns here without creating a target of its own.
RenderTargetInterface *RenderTargetManager::get(const RenderTargetKey &key, bool ignoreOverrides) {
    if (!ignoreOverrides) {
        auto it = overrides.find(hashRenderTargetKey(key));
        if (it != overrides.end()) {
            return it->second;
        }
    }
    return getTarget(key);
}

// Replaces any earlier override for the key. The pointer is not owned, so the target must outlive
// its registration.
void RenderTargetManager::setOverride(const RenderTargetKey &key, RenderTargetInterface *target) {
    overrides[hashRenderTargetKey(key)] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey &key) { overrides.erase(hashRenderTargetKey(key)); }

// Pointers handed out by getTarget dangle after this, while overrides stay registered.
void RenderTargetManager::destroyAll() { targets.clear(); }

RenderFramebufferManager::~RenderFramebufferManager() { cache.clear(); }

RenderFramebuffer *RenderFramebufferManager::getEntry(const RenderFramebufferKey &key,
                                                      RenderTargetInterface *colorTarget,
                                                      RenderTargetInterface *depthTarget) {
    std::unique_ptr<RenderFramebuffer> &slot = cache[hashRenderFramebufferKey(key)];
    if (slot == nullptr) {
        slot = std::make_unique<RenderFramebuffer>();
    }
    RenderFramebuffer &entry = *slot;
    // A target shared with another thread's cache may have been set up again there, which
    // destroyed the views this entry's framebuffers were made over: such an entry is remade.
    const uint64_t colorRevision = (colorTarget != nullptr) ? colorTarget->textureRevision : 0;
    const uint64_t depthRevision = (depthTarget != nullptr) ? depthTarget->textureRevision : 0;
    if ((entry.colorTarget != colorTarget) || (entry.depthTarget != depthTarget) ||
        (entry.colorRevision != colorRevision) || (entry.depthRevision != depthRevision)) {
        // The read-only framebuffer must go too: if the new request has no depth, nothing below
        // would replace the old one.
        entry.readOnlyDepthFramebuffer.reset();
        entry.framebuffer.reset();
        // Clearing both targets is what sends the entry into the build step below.
        entry.colorTarget = nullptr;
        entry.depthTarget = nullptr;
    }
    if ((entry.colorTarget == nullptr) && (entry.depthTarget == nullptr)) {
        entry.key = key;
        entry.colorTarget = colorTarget;
        entry.depthTarget = depthTarget;
        entry.colorRevision = colorRevision;
        entry.depthRevision = depthRevision;
        const rhi::RenderTexture *colors[1] = {(colorTarget != nullptr) ? colorTarget->getTexture() : nullptr};
        rhi::RenderFramebufferDesc desc;
        if (colors[0] != nullptr) {
            desc.colorAttachments = colors;
            desc.colorAttachmentsCount = 1;
        }
        desc.depthAttachment = (depthTarget != nullptr) ? depthTarget->getTexture() : nullptr;
        entry.framebuffer = device->createFramebuffer(desc);
        if (desc.depthAttachment != nullptr) {
            desc.depthAttachmentReadOnly = true;
            entry.readOnlyDepthFramebuffer = device->createFramebuffer(desc);
        }
    }
    return &entry;
}

rhi::RenderFramebuffer *RenderFramebufferManager::get(const RenderFramebufferKey &key,
                                                      RenderTargetInterface *colorTarget,
                                                      RenderTargetInterface *depthTarget) {
    return getEntry(key, colorTarget, depthTarget)
        ->framebuffer.get();
}

rhi::RenderFramebuffer *RenderFramebufferManager::getReadOnlyDepth(const RenderFramebufferKey &key,
                                                                   RenderTargetInterface *colorTarget,
                                                                   RenderTargetInterface *depthTarget) {
    return getEntry(key, colorTarget, depthTarget)
        ->readOnlyDepthFramebuffer.get();
}

// Call before a target dies, since entries compare raw pointers. The null test keeps entries that
// merely lack a color or depth target from matching.
void RenderFramebufferManager::removeTarget(RenderTargetInterface *target) {
    for (auto it = cache.begin(); it != cache.end();) {
        const RenderFramebuffer &entry = *it->second;
        if ((target != nullptr) && ((entry.colorTarget == target) || (entry.depthTarget == target))) {
            it = cache.erase(it);
        }
        else {
            ++it;
        }
    }
}

void RenderFramebufferManager::destroyAll() { cache.clear(); }

} // namespace DLR
