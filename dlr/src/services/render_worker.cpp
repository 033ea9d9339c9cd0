/*
 * Bundles a command queue with one command list and one fence, and records by scope: a
 * RenderWorkerExecution begins the list, and its destructor ends it, submits it and waits. With a
 * single list per worker, such scopes must not overlap.
 */
#include "dlr/services/render_worker.h"

namespace DLR {

RenderWorker::RenderWorker(rhi::RenderDevice *device, const std::string &name, rhi::RenderCommandListType commandListType)
    : device(device), name(name) {
    commandQueue = device->createCommandQueue(commandListType);
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

RenderWorker::~RenderWorker() {
    // The fence and list go before the queue that they are used with.
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() { commandQueue->executeCommandLists(commandList.get(), commandFence.get()); }

bool RenderWorker::wait() { return commandQueue->waitForCommandFence(commandFence.get()); }

RenderWorkerExecution::RenderWorkerExecution(RenderWorker *worker) : worker(worker) { worker->commandList->begin(); }

// Destructors do not throw: a failure here ends the program, as it must.
RenderWorkerExecution::~RenderWorkerExecution() {
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace DLR
