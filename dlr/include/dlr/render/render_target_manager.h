// Render targets by the content hash of their key (the same address drawn with another width,
// pixel size or usage is another target), with overrides that substitute another manager's
// target for a while; and the cache of GPU framebuffers binding a colour and a depth target.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "dlr/render/render_interfaces.h"
#include "dlr/render/render_target.h"
#include "kravel/fnv1a.h"

namespace DLR {

// XXH3-64 (seed 0) of the key's 16 bytes.
uint64_t hashRenderTargetKey(const RenderTargetKey &key);
// XXH3-64 (seed 0) of the key's 36 bytes.
uint64_t hashRenderFramebufferKey(const RenderFramebufferKey &key);

class RenderTargetManager : public RenderTargetManagerInterface {
public:
    RenderTargetManager() = default;
    ~RenderTargetManager() override;
    RenderTargetManager(const RenderTargetManager &) = delete;
    RenderTargetManager &operator=(const RenderTargetManager &) = delete;

    void setMultisampling(const Multisampling &record) override { multisamplingRecord = record; }
    void setUsesHDR(bool flag) override { hdr = flag; }
    const Multisampling &multisampling() const override { return multisamplingRecord; }
    bool usesHDR() const override { return hdr; }
    // Never null: a missing target is created empty.
    RenderTargetInterface *get(const RenderTargetKey &key, bool ignoreOverrides = false) override;
    // The manager's own target of the key (an override does not apply), created empty on first use.
    RenderTarget *getTarget(const RenderTargetKey &key);
    void setOverride(const RenderTargetKey &key, RenderTargetInterface *target) override;
    void removeOverride(const RenderTargetKey &key) override;
    // Deletes every owned target; the overrides stay.
    void destroyAll() override;
    size_t targetCount() const { return targets.size(); }

    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>, kravel::Fnv1aHash> targets;
    std::unordered_map<uint64_t, RenderTargetInterface *, kravel::Fnv1aHash> overrides;
    Multisampling multisamplingRecord;
    bool hdr = false;
};

struct RenderFramebuffer {
    RenderFramebufferKey key;
    RenderTargetInterface *colorTarget = nullptr;
    RenderTargetInterface *depthTarget = nullptr;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
    std::unique_ptr<rhi::RenderFramebuffer> readOnlyDepthFramebuffer;
    uint64_t colorRevision = 0;
    uint64_t depthRevision = 0;
};

class RenderFramebufferManager : public RenderFramebufferManagerInterface {
public:
    explicit RenderFramebufferManager(rhi::RenderDevice *device) : device(device) {}
    ~RenderFramebufferManager() override;
    RenderFramebufferManager(const RenderFramebufferManager &) = delete;
    RenderFramebufferManager &operator=(const RenderFramebufferManager &) = delete;

    // Never null. Whoever resizes a target removes it; an entry whose targets were set up again
    // since (by another cache's owner: the State and the workload thread share targets) is remade.
    RenderFramebuffer *getEntry(const RenderFramebufferKey &key, RenderTargetInterface *colorTarget,
                                RenderTargetInterface *depthTarget);
    rhi::RenderFramebuffer *get(const RenderFramebufferKey &key, RenderTargetInterface *colorTarget,
                                RenderTargetInterface *depthTarget) override;
    rhi::RenderFramebuffer *getReadOnlyDepth(const RenderFramebufferKey &key, RenderTargetInterface *colorTarget,
                                             RenderTargetInterface *depthTarget) override;
    void removeTarget(RenderTargetInterface *target) override;
    void destroyAll() override;
    size_t entryCount() const { return cache.size(); }

    rhi::RenderDevice *device = nullptr;
    std::unordered_map<uint64_t, std::unique_ptr<RenderFramebuffer>, kravel::Fnv1aHash> cache;
};

} // namespace DLR
