// A named bundle of one command queue, one command list and one fence: work is recorded into
// the single list, submitted and waited for, so a worker never has two submissions in flight.
#pragma once

#include <memory>
#include <string>

#include "rhi/render_interface.h"

namespace DLR {

class RenderWorker {
public:
    RenderWorker(rhi::RenderDevice *device, const std::string &name, rhi::RenderCommandListType commandListType);
    ~RenderWorker();
    RenderWorker(const RenderWorker &) = delete;
    RenderWorker &operator=(const RenderWorker &) = delete;

    // Submits the command list, signalling the fence.
    void execute();
    // Blocks until the fence is signalled; false (with the reason on standard error) when the
    // wait failed or timed out.
    bool wait();

    rhi::RenderDevice *device = nullptr;
    std::string name;
    std::unique_ptr<rhi::RenderCommandQueue> commandQueue;
    std::unique_ptr<rhi::RenderCommandList> commandList;
    std::unique_ptr<rhi::RenderCommandFence> commandFence;
};

// Begins the worker's command list; on destruction ends it, executes it and waits for it.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker *worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution &) = delete;
    RenderWorkerExecution &operator=(const RenderWorkerExecution &) = delete;

    RenderWorker *worker;
};

} // namespace DLR
