// Moves one framebuffer's pixels between RDRAM and the GPU with compute passes: uploads convert
// staged RDRAM rows into a framebuffer change (optionally counting the pixels that differ from
// the previous upload), downloads convert render-target rows into N64 pixel bytes in a readback
// buffer. The last upload or download stays on the GPU as the base of the next comparison.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dlr/shaders/shader_descriptor_sets.h"
#include "rhi/render_interface.h"

namespace DLR {

class RenderWorker;
class RenderTargetInterface;
class ShaderLibrary;
struct FramebufferChange;

// The push constants of every framebuffer conversion pass.
struct FbCommonCB {
    uint32_t offset[2] = {};
    uint32_t resolution[2] = {};
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t ditherPattern = 0;
    uint32_t ditherRandomSeed = 0;
    uint32_t usesHDR = 0;
};
static_assert(sizeof(FbCommonCB) == 36);

struct FramebufferUploadItem {
    std::unique_ptr<rhi::RenderBuffer> buffer;
    std::unique_ptr<rhi::RenderBuffer> uploadBuffer;
    std::unique_ptr<rhi::RenderBufferFormattedView> view;
    std::unique_ptr<rhi::RenderBufferFormattedView> secondView;
    std::unique_ptr<rhi::RenderBufferFormattedView> downloadView;
    std::unique_ptr<FbReadDescriptorSet> descriptorSet;
    uint32_t capacity = 0;
    uint8_t viewSiz = 0;
    uint8_t secondViewSiz = 0;
    uint8_t downloadViewSiz = 0;
};

struct FramebufferDownload {
    std::unique_ptr<FbWriteBufferDescriptorSet> descriptorSet;
    std::unique_ptr<rhi::RenderBuffer> readbackBuffer;
    uint32_t capacity = 0;
};

class FramebufferUploader {
public:
    FramebufferUploader() = default;
    ~FramebufferUploader();
    FramebufferUploader(const FramebufferUploader &) = delete;
    FramebufferUploader &operator=(const FramebufferUploader &) = delete;

    // R8_UINT for siz 0 and 1, R16_UINT for 2, R32_UINT for 3, UNKNOWN otherwise.
    static rhi::RenderFormat formatForSiz(uint32_t siz);

    // Converts rowCount rows of host-order pixels into the change; the changed-pixel count, or
    // width x rowCount without a comparison. Records into the worker's open command list; a
    // comparison executes and waits for it and begins it again.
    uint32_t upload(RenderWorker *worker, FramebufferChange &change, uint32_t width, uint32_t rowCount, uint8_t siz,
                    uint8_t fmt, const uint8_t *pixels, bool noCompare, ShaderLibrary *shaderLibrary);
    // Records the conversion of rows [rowStart, rowEnd) of the target into the next download.
    void download(RenderWorker *worker, RenderTargetInterface *renderTarget, uint32_t width, uint32_t rowStart, uint32_t rowEnd,
                  uint8_t siz, uint8_t fmt, uint32_t ditherPattern, uint32_t ditherRandomSeed,
                  ShaderLibrary *shaderLibrary);
    // After the GPU work completed: copies the next recorded download's rows (N64 byte order).
    // False when no download is left to read.
    bool readDownload(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint8_t siz, uint8_t *destination);
    void reset();

    std::unique_ptr<rhi::RenderBuffer> countBuffer;
    std::unique_ptr<rhi::RenderBuffer> countReadback;
    std::unique_ptr<FbChangesClearDescriptorSet> countSet;
    std::vector<FramebufferUploadItem> items;
    std::vector<FramebufferDownload> downloads;
    uint32_t usedItems = 0;
    uint32_t usedDownloads = 0;
    uint32_t readDownloads = 0;

private:
    static void resizeItem(rhi::RenderDevice *device, FramebufferUploadItem &item, uint32_t bytes);
};

} // namespace DLR
