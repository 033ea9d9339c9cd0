// The GPU image of one N64 colour or depth buffer, drawn at the output resolution and optionally
// multisampled, with the resolved, downsampled and dummy textures, framebuffers and descriptor
// sets its passes need, each created on first need and released when the target is set up again.
#pragma once

#include <cstdint>
#include <memory>

#include "dlr/render/render_interfaces.h"
#include "dlr/shaders/multisampling.h"
#include "rhi/render_builders.h"
#include "rhi/render_interface.h"

namespace DLR {

class ShaderLibrary;
struct FramebufferChange;

class RenderTarget : public RenderTargetInterface {
public:
    struct ScaledSize {
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t misalignX = 0;
    };

    RenderTarget(uint32_t address, uint32_t usage, const Multisampling &multisampling, bool usesHDR);
    ~RenderTarget() override;
    RenderTarget(const RenderTarget &) = delete;
    RenderTarget &operator=(const RenderTarget &) = delete;

    bool resize(RenderWorker *worker, uint32_t width, uint32_t height) override;
    void setupColor(RenderWorker *worker, uint32_t width, uint32_t height);
    void setupDepth(RenderWorker *worker, uint32_t width, uint32_t height) override;
    void setupDummy(RenderWorker *worker);
    bool isEmpty() const override { return texture == nullptr; }

    void convertFromTarget(RenderWorker *worker, RenderTargetInterface *source, int32_t x, int32_t y, int32_t width,
                           int32_t height, ShaderLibrary *shaderLibrary) override;
    void copyFromTarget(RenderWorker *worker, RenderTargetInterface *source,
                        ShaderLibrary *shaderLibrary) override;
    void copyFromChanges(RenderWorker *worker, FramebufferChange *change, uint32_t width, uint32_t height,
                         uint32_t rowStart, ShaderLibrary *shaderLibrary) override;
    void clearColor(RenderWorker *worker) override;
    void clearDepth(RenderWorker *worker) override;
    void resolveTarget(RenderWorker *worker, ShaderLibrary *shaderLibrary) override;
    void downsampleTarget(RenderWorker *worker, ShaderLibrary *shaderLibrary) override;

    rhi::RenderTexture *getTexture() override { return texture.get(); }
    rhi::RenderTexture *getResolvedTexture() override {
        return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
    }
    rhi::RenderTextureView *getResolvedTextureView() {
        return resolvedTextureView != nullptr ? resolvedTextureView.get() : textureView.get();
    }
    rhi::RenderTexture *getDownsampledTexture() override { return downsampledTexture.get(); }
    uint32_t sampleCount() const override { return multisampling.sampleCount; }
    rhi::RenderDescriptorSet *sourceSet(RenderWorker *worker, SourceUse use) override;
    bool usesResolve() const { return resolvedTexture != nullptr; }
    // The framebuffer over the texture (a depth target's colour attachment is the dummy).
    rhi::RenderFramebuffer *getFramebuffer(RenderWorker *worker);

    // Rounded to the nearest integer (halves away from zero), each clamped to 1..16384.
    static ScaledSize computeScaledSize(uint32_t width, uint32_t height, float2 scale);
    // The scale whose scaled width is even.
    static float2 adjustResolutionScale(uint32_t width, float2 scale);

    std::unique_ptr<rhi::RenderTexture> texture;
    std::unique_ptr<rhi::RenderTextureView> textureView;
    std::unique_ptr<rhi::RenderTexture> resolvedTexture;
    std::unique_ptr<rhi::RenderTextureView> resolvedTextureView;
    std::unique_ptr<rhi::RenderTexture> downsampledTexture;
    uint32_t downsampledTextureMultiplier = 0;
    uint32_t downsampledWidth = 0;
    uint32_t downsampledHeight = 0;
    std::unique_ptr<rhi::RenderTexture> dummyTexture;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
    std::unique_ptr<rhi::RenderFramebuffer> resolvedFramebuffer;
    std::unique_ptr<rhi::DescriptorSetBuilder> convertSourceSet;
    std::unique_ptr<rhi::DescriptorSetBuilder> tileCopySet;
    std::unique_ptr<rhi::DescriptorSetBuilder> copySourceSet;
    std::unique_ptr<rhi::DescriptorSetBuilder> downsampleSet;
    std::unique_ptr<rhi::DescriptorSetBuilder> readbackSet;
    Multisampling multisampling;
    bool usesHDR = false;

private:
    void releaseResources();
    void ensureFramebuffer(RenderWorker *worker);
    // One-texture set over this target's texture, bound once at creation.
    rhi::DescriptorSetBuilder *copySet(std::unique_ptr<rhi::DescriptorSetBuilder> &slot, RenderWorker *worker);
    // Draws the source's image through the set into this target (a multisampled source through
    // the resolving copy).
    void drawCopy(RenderWorker *worker, ShaderLibrary *library, uint32_t sourceSamples,
                  rhi::RenderDescriptorSet *descriptorSet, int32_t x, int32_t y, int32_t width, int32_t height);
};

} // namespace DLR
