/*
 * Background loading of replacement textures: each StreamThread owns a worker with a copy command
 * list and a thread that sleeps until the cache's request stack has work. A request taken there is
 * read from its file system, recorded, executed and waited for on that worker, then queued as a
 * StreamResult under a second mutex. Requests that fail to read or decode leave no result.
 */
#include "dlr/services/render_worker.h"
#include "dlr/services/thread.h"
#include "dlr/services/timer.h"
#include "dlr/textures/texture_cache.h"

namespace DLR {

StreamThread::StreamThread(TextureCache *cache) : cache(cache) {
    // The worker must exist before the thread starts, since the loop may use it at once.
    worker = std::make_unique<RenderWorker>(cache->directWorker->device, "DLR Stream Worker",
                                            rhi::RenderCommandListType::COPY);
    thread = std::make_unique<std::thread>(&StreamThread::loop, this);
}

StreamThread::~StreamThread() {
    running = false;
    {
        // Taking the mutex after clearing the flag means a thread that has just tested the
        // predicate is already waiting when the notify comes; otherwise it could miss it and join
        // would hang.
        std::lock_guard<std::mutex> lock(cache->streamRequestsMutex);
    }
    cache->streamRequestsChanged.notify_all();
    thread->join();
    thread.reset();
    uploadBuffer.reset();
    worker.reset();
}

void StreamThread::loop() {
    setCurrentThreadName("DLR Stream");
    setCurrentThreadPriority(ThreadPriority::BelowNormal);
    std::vector<uint8_t> bytes;
    while (running) {
        StreamRequest request;
        bool taken = false;
        {
            std::unique_lock<std::mutex> lock(cache->streamRequestsMutex);
            // Changed under the request mutex, so whoever holds it sees the idle count and the
            // stack in step.
            cache->streamThreadsActive--;
            cache->streamRequestsChanged.wait(lock, [this] { return !running || !cache->streamRequests.empty(); });
            cache->streamThreadsActive++;
            if (!cache->streamRequests.empty()) {
                // Last in, first out: the newest request is served first.
                request = std::move(cache->streamRequests.back());
                cache->streamRequests.pop_back();
                taken = true;
            }
        }
        if (!taken || request.relativePath.empty()) {
            continue;
        }
        cache->streamRequest(*this, request, bytes);
    }
}

void TextureCache::streamRequest(StreamThread &thread, const StreamRequest &request, std::vector<uint8_t> &bytes) {
    // The file systems change only while every stream thread is idle with an empty stack.
    const std::vector<std::unique_ptr<FileSystem>> &fileSystems = textureMap.replacementMap.fileSystems;
    Timer timer;
    bool read = false;
    if ((request.sourceIndex < fileSystems.size()) && (fileSystems[request.sourceIndex] != nullptr)) {
        const FileSystem &fileSystem = *fileSystems[request.sourceIndex];
        const uint64_t size = fileSystem.getSize(request.relativePath);
        if ((size > 0) && (size <= MaxReplacementFileSize)) {
            bytes.resize(size_t(size));
            read = fileSystem.load(request.relativePath, bytes.data(), bytes.size());
        }
    }
    // Failed reads are timed too; the clamp keeps a negative time from becoming a huge unsigned
    // one.
    addStreamLoadTime(uint64_t(std::max<int64_t>(timer.elapsedMicroseconds(), 0)));
    if (!read) {
        return;
    }
    RenderWorker &worker = *thread.worker;
    worker.commandList->begin();
    std::unique_ptr<Texture> texture = loadTextureFromBytes(worker.device, worker.commandList.get(), bytes,
                                                            thread.uploadBuffer);
    // Closed before the null check, so a failed load doesn't leave the list open for the next
    // begin.
    worker.commandList->end();
    if (texture == nullptr) {
        return;
    }
    worker.execute();
    // The copy has to finish before the texture is published and before the next request reuses
    // the upload buffer.
    worker.wait();
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        StreamResult result;
        result.texture = std::move(texture);
        result.sourceIndex = request.sourceIndex;
        result.relativePath = request.relativePath;
        result.preload = request.preload;
        result.generation = request.generation;
        streamResults.push_back(std::move(result));
    }
    uploadQueueChanged.notify_all();
}

} // namespace DLR
