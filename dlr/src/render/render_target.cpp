/*
 * Owns the GPU textures behind one colour or depth target and records the commands that fill,
 * convert, resolve and shrink them. resize makes the main textures through setupColor or
 * setupDepth, while framebuffers, descriptor sets and the downsampled texture are made on first
 * use and dropped together when the target grows. Drawing sets needsResolve, and resolveTarget
 * later brings the single-sampled copy up to date, so whoever reads that copy has to resolve
 * first. The drawing methods append to the worker's command list, which has to be open.
 */
#include "dlr/render/render_target.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "dlr/render/framebuffer_change.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_descriptor_sets.h"
#include "dlr/shaders/shader_library.h"

namespace DLR {
namespace {

namespace RenderBarrierStage = rhi::RenderBarrierStage;
using rhi::RenderTextureBarrier;
using rhi::RenderTextureLayout;

// Copies the whole source array of sample locations, so the destination array has to be at least
// as long.
rhi::RenderMultisampling toRender(const Multisampling &multisampling) {
    rhi::RenderMultisampling result;
    result.sampleCount = multisampling.sampleCount;
    for (size_t i = 0; i < multisampling.sampleLocations.size(); i++) {
        result.sampleLocations[i].x = multisampling.sampleLocations[i].x;
        result.sampleLocations[i].y = multisampling.sampleLocations[i].y;
    }
    result.sampleLocationsEnabled = multisampling.sampleLocationsEnabled;
    return result;
}

// A worker without a device (the interpreter running without a GPU) creates nothing.
rhi::RenderDevice *deviceOf(RenderWorker *worker) { return (worker != nullptr) ? worker->device : nullptr; }

// Hands out a number that differs for each texture it is asked for, across all targets, starting
// at 1. Relaxed order is enough because the atomic add alone makes the values distinct and nothing
// else is published through it.
uint64_t nextTextureRevision() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// lround takes halves away from zero, so 2.5 becomes 3, and the result is then forced into the
// range from low to high.
int32_t roundClamp(double value, int32_t low, int32_t high) {
    return std::clamp(int32_t(std::lround(value)), low, high);
}

// The viewport keeps its fractions while the scissor is widened to whole pixels: x 10.5 with width
// 20 gives a scissor from 10 to 31, so partly covered edge pixels are not cut off.
void setViewportAndScissor(rhi::RenderCommandList *list, float x, float y, float width, float height) {
    rhi::RenderViewport viewport;
    viewport.x = x;
    viewport.y = y;
    viewport.width = width;
    viewport.height = height;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    list->setViewports(viewport);
    list->setScissors(rhi::RenderRect{int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::ceil(x + width)),
                                      int32_t(std::ceil(y + height))});
}

} // namespace

RenderTarget::RenderTarget(uint32_t address, uint32_t usage, const Multisampling &multisampling, bool usesHDR)
    : multisampling(multisampling), usesHDR(usesHDR) {
    this->address = address;
    this->usage = usage;
}

RenderTarget::~RenderTarget() { releaseResources(); }

// Drops descriptor sets and framebuffers first, then views and the textures they refer to. A
// cached set left behind here would still point at the old texture after a resize, because the
// sets are refilled just when their slot is empty. A new cached object that refers to a texture
// has to be reset here too.
void RenderTarget::releaseResources() {
    readbackSet.reset();
    downsampleSet.reset();
    copySourceSet.reset();
    tileCopySet.reset();
    convertSourceSet.reset();
    resolvedFramebuffer.reset();
    framebuffer.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    resolvedTextureView.reset();
    resolvedTexture.reset();
    textureView.reset();
    texture.reset();
}

// Grows the target and does not shrink it: a 320 by 240 target asked for 640 by 200 becomes 640 by
// 240. True means the textures were recreated, so the old contents are gone and pointers from
// getFramebuffer or sourceSet are stale. Without a device nothing changes and the result is false.
bool RenderTarget::resize(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    if (((newWidth <= width) && (newHeight <= height)) || (deviceOf(worker) == nullptr)) {
        return false;
    }
    const uint32_t w = std::max(newWidth, width);
    const uint32_t h = std::max(newHeight, height);
    if (usage == 2) {
        setupDepth(worker, w, h);
    }
    else {
        setupColor(worker, w, h);
    }
    return true;
}

void RenderTarget::setupColor(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    rhi::RenderDevice *device = deviceOf(worker);
    if (device == nullptr) {
        return;
    }
    releaseResources();
    width = newWidth;
    height = newHeight;
    // Zero stands for no downsampled texture; downsampleTarget works with a multiplier of at least
    // 1.
    downsampledTextureMultiplier = 0;
    format = colorBufferFormat(usesHDR);
    const rhi::RenderClearValue clear = rhi::RenderClearValue::Color(rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, format);
    texture = device->createTexture(rhi::RenderTextureDesc::ColorTarget(width, height, format, toRender(multisampling), &clear));
    texture->setName("Render Target Color #" + std::to_string(address));
    textureView = texture->createTextureView(rhi::RenderTextureViewDesc::Texture2D(format));
    // A new number lets a holder of the old one tell that the texture was replaced, even if the
    // new object lands at the same address.
    textureRevision = nextTextureRevision();
    // A single-sampled target gets no second texture. Other methods test resolvedTexture for null
    // to learn whether there is anything to resolve into.
    if (multisampling.sampleCount >= 2) {
        resolvedTexture = device->createTexture(rhi::RenderTextureDesc::ColorTarget(width, height, format, {}, &clear));
        resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(address));
        resolvedTextureView = resolvedTexture->createTextureView(rhi::RenderTextureViewDesc::Texture2D(format));
    }
}

// Unlike setupColor, this makes no resolved texture even with several samples, so resolveTarget
// returns at once for a depth target. The clear value of 1.0 matches the one clearDepth uses.
void RenderTarget::setupDepth(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    rhi::RenderDevice *device = deviceOf(worker);
    if (device == nullptr) {
        return;
    }
    releaseResources();
    width = newWidth;
    height = newHeight;
    downsampledTextureMultiplier = 0;
    format = depthBufferFormat();
    const rhi::RenderClearValue clear = rhi::RenderClearValue::Depth(1.0f, 0, format);
    texture = device->createTexture(
        rhi::RenderTextureDesc::DepthTarget(width, height, format, toRender(multisampling), &clear));
    texture->setName("Render Target Depth #" + std::to_string(address));
    textureView = texture->createTextureView(rhi::RenderTextureViewDesc::Texture2D(format));
    textureRevision = nextTextureRevision();
}

// Makes a colour texture to sit beside the depth texture in a framebuffer. It takes the same size
// and sample settings, as attachments used together have to agree. releaseResources drops it, so
// methods call this before they use dummyTexture.
void RenderTarget::setupDummy(RenderWorker *worker) {
    if ((dummyTexture != nullptr) || (deviceOf(worker) == nullptr)) {
        return;
    }
    dummyTexture = worker->device->createTexture(
        rhi::RenderTextureDesc::ColorTarget(width, height, colorBufferFormat(usesHDR), toRender(multisampling)));
    dummyTexture->setName("Render Target Dummy");
}

// Builds the framebuffer on first use after the texture was made. For usage 2 the texture becomes
// the depth attachment with the dummy as colour; otherwise it is the colour attachment itself.
void RenderTarget::ensureFramebuffer(RenderWorker *worker) {
    if ((framebuffer != nullptr) || (deviceOf(worker) == nullptr)) {
        return;
    }
    rhi::RenderFramebufferDesc desc;
    const rhi::RenderTexture *colors[1] = {};
    if (usage == 2) {
        setupDummy(worker);
        colors[0] = dummyTexture.get();
        desc.depthAttachment = texture.get();
    }
    else {
        colors[0] = texture.get();
    }
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 1;
    framebuffer = worker->device->createFramebuffer(desc);
}

rhi::RenderFramebuffer *RenderTarget::getFramebuffer(RenderWorker *worker) {
    ensureFramebuffer(worker);
    return framebuffer.get();
}

// Fills the slot on first use with a set that reads the target's own texture, and returns that
// same set until releaseResources empties the slot. The device is not tested here: sourceSet does
// so beforehand, and resolveTarget gets this far with a resolved texture, which took a device to
// make.
rhi::DescriptorSetBuilder *RenderTarget::copySet(std::unique_ptr<rhi::DescriptorSetBuilder> &slot,
                                                 RenderWorker *worker) {
    if (slot == nullptr) {
        auto set = std::make_unique<TextureCopyDescriptorSet>(worker->device);
        set->descriptorSet->setTexture(set->gInput, texture.get(), RenderTextureLayout::SHADER_READ, textureView.get());
        slot = std::move(set);
    }
    return slot.get();
}

// Returns a cached set for reading this target as a source, or null when there is no texture or no
// device. Copy, Convert and Readback read the texture itself, samples included. TileCopy reads the
// resolved texture, so new drawing on a multisampled target shows up there after resolveTarget.
rhi::RenderDescriptorSet *RenderTarget::sourceSet(RenderWorker *worker, SourceUse use) {
    if ((texture == nullptr) || (deviceOf(worker) == nullptr)) {
        return nullptr;
    }
    switch (use) {
    case SourceUse::Copy:
        return copySet(copySourceSet, worker)->descriptorSet.get();
    case SourceUse::Convert:
        return copySet(convertSourceSet, worker)->descriptorSet.get();
    case SourceUse::TileCopy:
        if (tileCopySet == nullptr) {
            auto set = std::make_unique<TextureCopyDescriptorSet>(worker->device);
            set->descriptorSet->setTexture(set->gInput, getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                                           getResolvedTextureView());
            tileCopySet = std::move(set);
        }
        return tileCopySet->descriptorSet.get();
    case SourceUse::Readback:
        if (readbackSet == nullptr) {
            auto set = std::make_unique<FbWriteTextureDescriptorSet>(worker->device);
            set->descriptorSet->setTexture(set->gInput, texture.get(), RenderTextureLayout::SHADER_READ,
                                           textureView.get());
            readbackSet = std::move(set);
        }
        return readbackSet->descriptorSet.get();
    }
    return nullptr;
}

// Draws a source over a rectangle of the resolved texture if there is one, otherwise of the
// target's own texture. The caller has to record the barriers for both sides first. sourceSamples
// is the sample count of what is read, not of what is written, since it picks the pipeline.
void RenderTarget::drawCopy(RenderWorker *worker, ShaderLibrary *library, uint32_t sourceSamples,
                            rhi::RenderDescriptorSet *descriptorSet, int32_t x, int32_t y, int32_t w, int32_t h) {
    rhi::RenderCommandList *list = worker->commandList.get();
    if (resolvedTexture != nullptr) {
        if (resolvedFramebuffer == nullptr) {
            const rhi::RenderTexture *colors[1] = {resolvedTexture.get()};
            rhi::RenderFramebufferDesc desc;
            desc.colorAttachments = colors;
            desc.colorAttachmentsCount = 1;
            resolvedFramebuffer = worker->device->createFramebuffer(desc);
        }
        list->setFramebuffer(resolvedFramebuffer.get());
    }
    else {
        ensureFramebuffer(worker);
        list->setFramebuffer(framebuffer.get());
    }
    // A multisampled source is read through the library's resolving copy.
    const ShaderRecord &record = (sourceSamples >= 2) ? library->textureResolve : library->textureCopy;
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    setViewportAndScissor(list, float(x), float(y), float(w), float(h));
    list->setGraphicsDescriptorSet(descriptorSet, 0);
    // The rectangle goes to the shader as constants besides setting the viewport. The draw has
    // three vertices and no vertex buffer, so the shader makes up the positions itself.
    const float constants[4] = {float(x), float(y), float(w), float(h)};
    list->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    list->draw(3, 1, 0, 0);
}

// Converts an area between colour and depth. The two formats decide the direction, and the
// source's sample count picks the multisampled variant of the pipeline. Two colour targets or two
// depth targets return before anything is recorded.
void RenderTarget::convertFromTarget(RenderWorker *worker, RenderTargetInterface *source, int32_t x, int32_t y,
                                     int32_t w, int32_t h, ShaderLibrary *library) {
    // An empty area (a write whose modified rectangle stayed empty) converts nothing.
    if ((source == nullptr) || (library == nullptr) || isEmpty() || source->isEmpty() || (w <= 0) || (h <= 0)) {
        return;
    }
    const rhi::RenderFormat colorFormat = colorBufferFormat(usesHDR);
    const bool sourceMultisampled = source->sampleCount() >= 2;
    const ShaderRecord *record = nullptr;
    std::vector<RenderTextureBarrier> barriers;
    if ((format == colorFormat) && (source->format == depthBufferFormat())) {
        record = sourceMultisampled ? &library->rtCopyDepthToColorMS : &library->rtCopyDepthToColor;
        barriers.emplace_back(texture.get(), RenderTextureLayout::COLOR_WRITE);
    }
    else if ((format == depthBufferFormat()) && (source->format == colorFormat)) {
        // The dummy has to exist before its pointer goes into the barrier list, and
        // ensureFramebuffer runs later than that.
        setupDummy(worker);
        record = sourceMultisampled ? &library->rtCopyColorToDepthMS : &library->rtCopyColorToDepth;
        barriers.emplace_back(texture.get(), RenderTextureLayout::DEPTH_WRITE);
        barriers.emplace_back(dummyTexture.get(), RenderTextureLayout::COLOR_WRITE);
    }
    else {
        return;
    }
    rhi::RenderDescriptorSet *set = source->sourceSet(worker, SourceUse::Convert);
    if (set == nullptr) {
        return;
    }
    ensureFramebuffer(worker);
    barriers.emplace_back(source->getTexture(), RenderTextureLayout::SHADER_READ);
    rhi::RenderCommandList *list = worker->commandList.get();
    list->barriers(RenderBarrierStage::GRAPHICS, {}, barriers);
    list->setFramebuffer(framebuffer.get());
    setViewportAndScissor(list, float(x), float(y), float(w), float(h));
    list->setPipeline(record->pipeline.get());
    list->setGraphicsPipelineLayout(record->pipelineLayout.get());
    list->setGraphicsDescriptorSet(set, 0);
    const uint32_t hdr = usesHDR ? 1 : 0;
    list->setGraphicsPushConstants(0, &hdr, 0, sizeof(hdr));
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->draw(3, 1, 0, 0);
    // The draw went to the main texture, so a resolved copy, if there is one, is now out of date.
    needsResolve = true;
}

// Copies the area both targets share: 640 by 480 into 320 by 600 copies 320 by 480. It also takes
// over the source's scale, downsample multiplier and misalignment, so that the image is later read
// the same way. When the source has no set to offer, it returns before those change.
void RenderTarget::copyFromTarget(RenderWorker *worker, RenderTargetInterface *source, ShaderLibrary *library) {
    if ((source == nullptr) || (library == nullptr) || isEmpty() || source->isEmpty()) {
        return;
    }
    rhi::RenderCommandList *list = worker->commandList.get();
    const int32_t w = int32_t(std::min(source->width, width));
    const int32_t h = int32_t(std::min(source->height, height));
    // A resolve needs a multisampled source and a single-sampled destination.
    const bool hardware = library->usesHardwareResolve() && worker->device->getCapabilities().reservedFlagA &&
                          (source->sampleCount() >= 2) && (multisampling.sampleCount < 2);
    if (hardware) {
        list->barriers(RenderBarrierStage::COPY, {},
                       {RenderTextureBarrier(source->getTexture(), RenderTextureLayout::RESOLVE_SOURCE),
                        RenderTextureBarrier(texture.get(), RenderTextureLayout::RESOLVE_DEST)});
        const rhi::RenderRect rect{0, 0, w, h};
        list->resolveTextureRegion(texture.get(), 0, 0, source->getTexture(), &rect, rhi::RenderResolveMode::AVERAGE);
    }
    else {
        rhi::RenderDescriptorSet *set = source->sourceSet(worker, SourceUse::Copy);
        if (set == nullptr) {
            return;
        }
        // The copy goes straight to the resolved texture when there is one. needsResolve is not
        // set for it, since a resolve would overwrite the copy with the contents of the
        // multisampled texture.
        rhi::RenderTexture *destination = (resolvedTexture != nullptr) ? resolvedTexture.get() : texture.get();
        list->barriers(RenderBarrierStage::GRAPHICS, {},
                       {RenderTextureBarrier(source->getTexture(), RenderTextureLayout::SHADER_READ),
                        RenderTextureBarrier(destination, RenderTextureLayout::COLOR_WRITE)});
        drawCopy(worker, library, source->sampleCount(), set, 0, 0, w, h);
    }
    resolutionScale = source->resolutionScale;
    downsampleMultiplier = source->downsampleMultiplier;
    misalignX = source->misalignX;
    invMisalignX = source->invMisalignX;
}

// Draws a change of w by h unscaled pixels into the colour or depth texture, starting rowStart
// rows down and enlarged by resolutionScale. The format decides between the colour and depth
// pipelines, and another format draws nothing.
void RenderTarget::copyFromChanges(RenderWorker *worker, FramebufferChange *change, uint32_t w, uint32_t h,
                                   uint32_t rowStart, ShaderLibrary *library) {
    if ((change == nullptr) || (library == nullptr) || isEmpty()) {
        return;
    }
    const ShaderRecord *record = nullptr;
    std::vector<RenderTextureBarrier> barriers;
    if (format == colorBufferFormat(usesHDR)) {
        record = &library->fbChangesDrawColor;
        barriers.emplace_back(texture.get(), RenderTextureLayout::COLOR_WRITE);
    }
    else if (format == depthBufferFormat()) {
        setupDummy(worker);
        record = &library->fbChangesDrawDepth;
        barriers.emplace_back(texture.get(), RenderTextureLayout::DEPTH_WRITE);
        barriers.emplace_back(dummyTexture.get(), RenderTextureLayout::COLOR_WRITE);
    }
    else {
        return;
    }
    ensureFramebuffer(worker);
    // Either texture may be absent from a change, so its barrier is added just when it exists.
    if (change->pixelTexture != nullptr) {
        barriers.emplace_back(change->pixelTexture.get(), RenderTextureLayout::SHADER_READ);
    }
    if (change->booleanTexture != nullptr) {
        barriers.emplace_back(change->booleanTexture.get(), RenderTextureLayout::SHADER_READ);
    }
    rhi::RenderCommandList *list = worker->commandList.get();
    list->barriers(RenderBarrierStage::GRAPHICS, {}, barriers);
    list->setFramebuffer(framebuffer.get());
    const float sx = resolutionScale.x;
    const float sy = resolutionScale.y;
    const float W = float(w), H = float(h), R = float(rowStart);
    // The smaller scale is used on both axes and the space left over is split evenly. For 320 by
    // 240 with scales 3 and 2, the image is 640 by 480 at x = (960 - 640) / 2 = 160. With scales 2
    // and 3 and row 0, it is 640 by 480 at y = (720 - 480) / 2 = 120. Equal scales give no offset.
    if (sx > sy) {
        // Square pixels, centred horizontally.
        setViewportAndScissor(list, (W * sx - W * sy) / 2.0f, R * sy, W * sy, H * sy);
    }
    else {
        setViewportAndScissor(list, 0.0f, R * sy + (H * sy - H * sx) / 2.0f, W * sx, H * sx);
    }
    list->setPipeline(record->pipeline.get());
    list->setGraphicsPipelineLayout(record->pipelineLayout.get());
    const uint32_t constants[2] = {w, h};
    list->setGraphicsPushConstants(0, constants, 0, sizeof(constants));
    list->setGraphicsDescriptorSet(change->drawDescriptorSet->descriptorSet.get(), 0);
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->draw(3, 1, 0, 0);
    needsResolve = true;
}

// Fits a colour target, as the main texture is moved to the colour layout and cleared as
// attachment 0. The black is the clear value that setupColor gave the texture.
void RenderTarget::clearColor(RenderWorker *worker) {
    if (isEmpty()) {
        return;
    }
    ensureFramebuffer(worker);
    rhi::RenderCommandList *list = worker->commandList.get();
    list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(texture.get(), RenderTextureLayout::COLOR_WRITE));
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    needsResolve = true;
}

// The dummy is bound as the colour attachment, so it needs its own layout change even though just
// the depth is cleared.
void RenderTarget::clearDepth(RenderWorker *worker) {
    if (isEmpty()) {
        return;
    }
    setupDummy(worker);
    ensureFramebuffer(worker);
    rhi::RenderCommandList *list = worker->commandList.get();
    list->barriers(RenderBarrierStage::GRAPHICS, {},
                   {RenderTextureBarrier(texture.get(), RenderTextureLayout::DEPTH_WRITE),
                    RenderTextureBarrier(dummyTexture.get(), RenderTextureLayout::COLOR_WRITE)});
    list->setFramebuffer(framebuffer.get());
    list->clearDepth(true, false, 1.0f);
    needsResolve = true;
}

// Returns early when nothing was drawn since the last resolve or when there is no second texture
// to fill. Without a library it also does nothing but leaves needsResolve set, so a later call can
// still do the work.
void RenderTarget::resolveTarget(RenderWorker *worker, ShaderLibrary *library) {
    if (!needsResolve || (resolvedTexture == nullptr)) {
        return;
    }
    rhi::RenderCommandList *list = worker->commandList.get();
    if ((library != nullptr) && library->usesHardwareResolve()) {
        list->barriers(RenderBarrierStage::COPY, {},
                       {RenderTextureBarrier(texture.get(), RenderTextureLayout::RESOLVE_SOURCE),
                        RenderTextureBarrier(resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST)});
        list->resolveTexture(resolvedTexture.get(), texture.get());
    }
    else if (library != nullptr) {
        list->barriers(RenderBarrierStage::GRAPHICS, {},
                       {RenderTextureBarrier(texture.get(), RenderTextureLayout::SHADER_READ),
                        RenderTextureBarrier(resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE)});
        // Shares its slot with the Copy case of sourceSet, as both read the main texture. drawCopy
        // then writes to the resolved one.
        rhi::DescriptorSetBuilder *set = copySet(copySourceSet, worker);
        drawCopy(worker, library, multisampling.sampleCount, set->descriptorSet.get(), 0, 0, int32_t(width),
                 int32_t(height));
    }
    else {
        return;
    }
    needsResolve = false;
}

// Shrinks the image with a compute pass. The resolve comes first because the pass reads the
// resolved texture, and downsampleMultiplier 0 is handled as 1 to keep the divisions valid.
void RenderTarget::downsampleTarget(RenderWorker *worker, ShaderLibrary *library) {
    if ((library == nullptr) || isEmpty()) {
        return;
    }
    resolveTarget(worker, library);
    const uint32_t m = std::max(downsampleMultiplier, 1u);
    // Another multiplier means another output size, so the texture is made again. A change of the
    // target's own size needs no test here, since releaseResources has dropped the texture by
    // then.
    if ((downsampledTexture != nullptr) && (downsampledTextureMultiplier != m)) {
        downsampledTexture.reset();
    }
    // The size is rounded down but stays at least 1: a width of 1281 with m 2 gives 640, and a
    // width of 3 with m 4 gives 1.
    const uint32_t w = (m > width) ? 1 : width / m;
    const uint32_t h = (m > height) ? 1 : height / m;
    if (downsampledTexture == nullptr) {
        downsampledTexture = worker->device->createTexture(rhi::RenderTextureDesc::Texture2D(
            w, h, 1, colorBufferFormat(usesHDR), rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS));
        downsampledTexture->setName("Render Target Downsampled");
        downsampledTextureMultiplier = m;
    }
    downsampledWidth = w;
    downsampledHeight = h;
    if (downsampleSet == nullptr) {
        downsampleSet = std::make_unique<BoxFilterDescriptorSet>(worker->device);
    }
    auto *set = static_cast<BoxFilterDescriptorSet *>(downsampleSet.get());
    // Written on each pass, because the set can outlive a downsampled texture replaced above and
    // would otherwise keep pointing at the old one.
    set->descriptorSet->setTexture(set->gInput, getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                                   getResolvedTextureView());
    set->descriptorSet->setTexture(set->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL);
    rhi::RenderCommandList *list = worker->commandList.get();
    list->barriers(RenderBarrierStage::COMPUTE, {},
                   {RenderTextureBarrier(getResolvedTexture(), RenderTextureLayout::SHADER_READ),
                    RenderTextureBarrier(downsampledTexture.get(), RenderTextureLayout::GENERAL)});
    list->setPipeline(library->boxFilter.pipeline.get());
    list->setComputePipelineLayout(library->boxFilter.pipelineLayout.get());
    const uint32_t constants[6] = {width, height, m, m, uint32_t(invMisalignX), 0};
    list->setComputePushConstants(0, constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(set->descriptorSet.get(), 0);
    // The group count is the size divided by 8 and rounded up, so that the last pixels are
    // covered: 640 needs 80 groups and 641 needs 81.
    list->dispatch((w + 7) / 8, (h + 7) / 8, 1);
}

// Scales a size, holding both results between 1 and 16384. misalignX is the smallest addition that
// brings half the width difference between the two scales up to a multiple of the rounded vertical
// scale. For w 320 with scales 4 and 3, the widths are 1280 and 960, d is 160 and g is 3, so
// misalignX is (3 - 1) % 3 = 2, and 162 divides by 3.
RenderTarget::ScaledSize RenderTarget::computeScaledSize(uint32_t w, uint32_t h, float2 scale) {
    ScaledSize result;
    const int32_t outWidth = roundClamp(double(w) * scale.x, 1, 16384);
    const int32_t outHeight = roundClamp(double(h) * scale.y, 1, 16384);
    const int32_t widthAtY = roundClamp(double(w) * scale.y, 1, 16384);
    const int32_t d = std::abs(outWidth - widthAtY) / 2;
    const int32_t g = std::max(1, roundClamp(scale.y, 1, 16384));
    result.width = uint32_t(outWidth);
    result.height = uint32_t(outHeight);
    // The outer remainder turns g into 0 when d is already a multiple.
    result.misalignX = (g - d % g) % g;
    return result;
}

// Adjusts the horizontal scale so that the scaled width is even, and leaves the vertical one
// alone. A width of 321 at scale 1 is raised to 322, so the scale becomes 322 / 321. The largest
// odd value, 16383, goes to 16384, so the upper limit still holds. A zero width returns early, as
// it would be the divisor.
float2 RenderTarget::adjustResolutionScale(uint32_t w, float2 scale) {
    if (w == 0) {
        return scale;
    }
    int32_t scaled = roundClamp(double(scale.x) * w, 1, 16384);
    if ((scaled & 1) != 0) {
        scaled++;
    }
    scale.x = float(scaled) / float(w);
    return scale;
}

} // namespace DLR
