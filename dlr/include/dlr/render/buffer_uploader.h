// Moves CPU arrays into GPU-local buffers: a "DLR Buffer" thread writes the dirty ranges into
// upload buffers while the caller records the barriers and copies into a command list.
//
// One frame: submit; begin the command list; recordBeforeBarriers, recordCopies and
// recordAfterBarriers (each kind on every uploader before the next kind); further work that
// reads the buffers; end the list; wait on every uploader; execute the list and wait for it.
// The list must not run before wait has returned: its copies read what the thread writes.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dlr/render/render_interfaces.h"
#include "rhi/render_interface.h"

namespace DLR {

// An upload buffer and the GPU buffer it is copied into, owned by whoever owns the array.
struct BufferPair {
    std::unique_ptr<rhi::RenderBuffer> uploadBuffer;
    std::unique_ptr<rhi::RenderBuffer> gpuBuffer;
    std::vector<std::unique_ptr<rhi::RenderBufferFormattedView>> formattedViews;
    uint64_t capacity = 0;  // bytes of each buffer
};

// One array to upload. Pending when it has data and a dirty range.
struct BufferUpload {
    static constexpr uint32_t MaxViewFormats = 2;

    const void *data = nullptr;
    uint64_t dirtyBegin = 0;    // first element that changed since the last upload
    uint64_t elementCount = 0;  // also the end of the dirty range
    uint64_t elementStride = 0;
    rhi::RenderBufferFlags bufferFlags = rhi::RenderBufferFlag::NONE;
    // One formatted view of the GPU buffer per format, in this order.
    std::array<rhi::RenderFormat, MaxViewFormats> viewFormats = {};
    uint32_t viewFormatCount = 0;
    BufferPair *bufferPair = nullptr;

    bool pending() const { return data != nullptr && dirtyBegin < elementCount; }
};

// max(256, 1.5 x size) rounded up to a multiple of 256.
uint64_t bufferPairCapacity(uint64_t size);

class BufferUploader : public BufferUploaderInterface {
public:
    // Starts the thread; throws std::system_error when it cannot be started.
    explicit BufferUploader(rhi::RenderDevice *device);
    ~BufferUploader() override;
    BufferUploader(const BufferUploader &) = delete;
    BufferUploader &operator=(const BufferUploader &) = delete;

    // Stores a copy of the list, (re)creates the buffers of pairs that have none or are too
    // small (on `device`), and wakes the thread.
    void submit(rhi::RenderDevice *device, const std::vector<BufferUpload> &uploads) override;
    void recordBeforeBarriers(rhi::RenderCommandList *commandList) override;
    void recordCopies(rhi::RenderCommandList *commandList) override;
    void recordAfterBarriers(rhi::RenderCommandList *commandList) override;
    // The same through a render worker: its device creates the buffers, its list records.
    void submit(RenderWorker *worker, const std::vector<BufferUpload> &uploads);
    void commandListBeforeBarriers(RenderWorker *worker);
    void commandListCopyBuffers(RenderWorker *worker);
    void commandListAfterBarriers(RenderWorker *worker);
    // Returns once the thread has written the last submission (at once when none is pending).
    void wait() override;

    rhi::RenderDevice *getDevice() const { return device; }
    // The stored list of the last submission.
    const std::vector<BufferUpload> &storedUploads() const { return uploads; }

private:
    void threadLoop();
    void prepareBuffers(rhi::RenderDevice *device, BufferUpload &upload);

    std::thread thread;
    std::atomic<bool> running = false;
    bool pending = false;
    std::mutex uploadMutex;
    std::condition_variable workCondition;
    std::mutex completionMutex;
    std::condition_variable completionCondition;
    rhi::RenderDevice *device = nullptr;
    std::vector<BufferUpload> uploads;
};

} // namespace DLR
