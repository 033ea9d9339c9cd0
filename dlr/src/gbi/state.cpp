/*
 * Builds the State around its RSP and RDP models, connects it to the renderer and keeps its
 * framebuffers in step with RDRAM. The constructor sets up what needs only memory and the factory;
 * setup() then adds the device, workers and shared queue resources, and tolerates most of them
 * being absent. beginDisplayList() does the RAM check when ramCheckPending asks for it, and leaves
 * the resulting uploads in pendingOperations. The remaining methods are small services:
 * interrupts, the display list return stack, pointer checks and the extended settings.
 */
#include "dlr/gbi/state.h"

#include <algorithm>
#include <bit>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/render/frame_factory.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"
#include "dlr/services/user_configuration.h"
#include "dlr/shaders/shader_library.h"

namespace DLR {

State::State(uint8_t *RDRAM, uint32_t rdramSize, uint32_t *MI_INTR_REG, CheckInterrupts checkInterrupts,
             FrameFactory &factory)
    : RDRAM(RDRAM), rdramSize(rdramSize), MI_INTR_REG(MI_INTR_REG), checkInterrupts(checkInterrupts),
      displayListTimer(120), updateScreenTimer(120), viChangeTimer(120), factory(factory) {
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    // The tracker pointer refers to the State's own manager, so it owns nothing and lives exactly
    // as long as the State.
    framebufferTracker = &framebufferManager;
    framebufferManager.setRDRAM(RDRAM, rdramSize);
    changePool = std::make_unique<FramebufferChangePool>();

    displayListAddress = 0;
    displayListCount = 0;
    textureCacheFrame = 0;
    lastScreenHash = 0;
    unchangedScreenCount = 0;
    inspectorWorkloadIndex = 0;
    lightsEnabled = false;
    callGroup.hash = 0;
    // Starts set so that the first beginDisplayList() compares the framebuffers with RDRAM.
    ramCheckPending = true;
    rsp->reset();
    rdp->reset();
    drawStatus.clearAll();
    drawStatus = DrawAttributeSet(AllDrawAttributes);
    resetPendingDrawCall();
}

// The models go last, RDP before RSP, as their users are destroyed before them.
State::~State() {
    rdp.reset();
    rsp.reset();
}

void State::setup(const StateSetup &record) {
    setupRecord = record;
    // Set only for a CPU render device; with no device it is false.
    waitForShaderBuilds = (record.device != nullptr) &&
                          (record.device->getDescription().type == rhi::RenderDeviceType::CPU);
    // The GPU side of the pairs the State renders itself.
    if (record.device != nullptr) {
        vertexProcessor = factory.createVertexProcessor(record.device);
        if (record.framebufferGraphicsWorker != nullptr) {
            framebufferRenderer = factory.createFramebufferRenderer(
                record.framebufferGraphicsWorker, record.chosenGraphicsAPI, record.shaderLibrary);
        }
    }
    if (record.gbiManager != nullptr) {
        manager = record.gbiManager;
        manager->setState(this);
    }
    framebufferManager.setShaderLibrary(record.shaderLibrary);
    // The displayed framebuffers' targets are the queues' (drawn on the workload thread).
    SharedQueueResources *shared = record.sharedQueueResources;
    // So are the framebuffer records the queues and render to RAM upload and read back through.
    if ((shared != nullptr) && (shared->framebufferManager != nullptr)) {
        shared->framebufferManager->setShaderLibrary(record.shaderLibrary);
    }
    // The shared target manager is preferred and the State's own one is the fallback. Only a raw
    // pointer is handed over, so whichever is chosen must outlive its use by framebufferManager.
    framebufferManager.setRenderTargets((shared != nullptr && shared->renderTargetManager != nullptr)
                                            ? shared->renderTargetManager.get()
                                            : &renderTargetManager);
    if (record.device != nullptr) {
        renderFramebufferManager = std::make_unique<RenderFramebufferManager>(record.device);
    }
    const uint32_t requested = (record.userConfig != nullptr) ? record.userConfig->msaaSampleCount() : 1;
    const bool locations = (record.device != nullptr) && record.device->getCapabilities().sampleLocations;
    renderTargetManager.setMultisampling(Multisampling(requested, locations));
    renderTargetManager.setUsesHDR((record.shaderLibrary != nullptr) && record.shaderLibrary->usesHDR());
    // The count is read back from the manager rather than taken from the request, so the shift
    // follows the setting actually in force.
    const uint32_t samples = renderTargetManager.multisampling().sampleCount;
    if (samples != 0 && (samples & (samples - 1)) == 0) {
        const uint32_t shift = uint32_t(std::countr_zero(samples));
        // Shifts up to 3 mean at most 8 samples. A count of 16 would give 4 and is ignored,
        // leaving sampleCountShift unchanged.
        if (shift <= 3) {
            sampleCountShift = shift;
        }
    }
}

// Does its work once per raised ramCheckPending; further calls return at once until the flag is
// set again. The order is snapshot, check, upload, then erase.
void State::beginDisplayList() {
    if (!ramCheckPending) {
        return;
    }
    Workload *workload = currentWorkload();
    if (workload != nullptr) {
        framebufferManager.snapshotFramebuffers(workload->rdramSnapshots, RDRAM, rdramSize,
                                                uint32_t(workload->currentFramebufferPairIndex()));
    }
    framebufferManager.checkRAM(RDRAM, rdramSize, changedFramebuffers, true);
    RenderWorker *worker = setupRecord.framebufferGraphicsWorker;
    if (!changedFramebuffers.empty() && (worker != nullptr) && (framebufferManager.shaderLibrary != nullptr)) {
        // The pool of the current workload is used when there is one; changePool stands in
        // otherwise, so an upload is possible without a workload.
        FramebufferChangePoolInterface &pool =
            (workload != nullptr) ? workload->fbChangePool : *changePool;
        std::vector<FramebufferOperation> operations;
        {
            // The uploads grow and draw into the queues' render targets, which the workload and
            // present threads use under the render lock.
            SharedQueueResources *shared = setupRecord.sharedQueueResources;
            // Created without a mutex so that it can outlive the if below; it stays empty when
            // there are no shared resources. Being declared before the worker execution, it is
            // released after that has ended.
            std::unique_lock<std::mutex> renderLock;
            if (shared != nullptr) {
                renderLock = std::unique_lock<std::mutex>(shared->renderMutex);
            }
            RenderWorkerExecution execution(worker);
            framebufferManager.uploadRAM(worker, changedFramebuffers, pool, RDRAM, rdramSize, true, operations,
                                         pendingDiscards);
        }
        // Appended rather than assigned, so operations still waiting from earlier are kept in
        // order.
        pendingOperations.insert(pendingOperations.end(), operations.begin(), operations.end());
    }
    // Erasing waits until the upload is over, as uploadRAM is handed this same list along with the
    // changed framebuffers.
    framebufferManager.eraseFramebuffers(pendingDiscards);
    ramCheckPending = false;
}

// The bit is OR-ed in so other pending interrupts survive, and it is set before the callback,
// which gets no arguments and can learn of it only through the register. spInterrupt() works the
// same way.
void State::dpInterrupt() {
    *MI_INTR_REG |= InterruptDP;
    checkInterrupts();
}

void State::spInterrupt() {
    *MI_INTR_REG |= InterruptSP;
    checkInterrupts();
}

// Takes the most recently stored address first; nullptr tells the caller that no list is left to
// return to.
DisplayList *State::popReturnAddress() {
    if (displayListStack.empty()) {
        return nullptr;
    }
    DisplayList *last = displayListStack.back();
    displayListStack.pop_back();
    return last;
}

bool State::insideRDRAM(const void *pointer, uint32_t bytes) const {
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t base = reinterpret_cast<uintptr_t>(RDRAM);
    // The test on bytes comes before rdramSize - bytes, which would otherwise wrap. With rdramSize
    // 0x800000 and 8 bytes, the last accepted offset is 0x7FFFF8. A pointer below the base fails
    // first, so p - base cannot wrap either.
    return p >= base && bytes <= rdramSize && p - base <= rdramSize - bytes;
}

void State::setExtendedOpCode(uint8_t opcode) {
    if (manager != nullptr) {
        manager->extendedOpCode = opcode;
    }
}

void State::setTexcoordWrap(uint16_t s, uint16_t t) {
    // The 16 bits are read as signed and counted in quarters: 0xFFFC is -4 and gives -1.0, and the
    // largest result is 8191.75.
    texcoordWrap[0] = float(int16_t(s)) * 0.25f;
    texcoordWrap[1] = float(int16_t(t)) * 0.25f;
    texcoordWrap[2] = 0.0f;
    texcoordWrap[3] = 0.0f;
}

// Puts the extended settings back to their defaults, including whatever setTexcoordWrap() stored;
// the 8092.0 used here equals an argument of 32368 there.
void State::resetExtended() {
    texcoordWrap[0] = 8092.0f;
    texcoordWrap[1] = 8092.0f;
    texcoordWrap[2] = 0.0f;
    texcoordWrap[3] = 0.0f;
    refreshRateOverride = 0xFFFF;
    renderToRAMOverride = 0xFF;
    vertexTestActive = false;
    ditherNoiseStrength = 1.0f;
    extendedRDRAM = false;
}

// Replaces the whole draw call with a fresh one, so no field of the previous call carries over;
// the constructor uses it for the first one too.
void State::resetPendingDrawCall() { drawCall = DrawCall(); }

} // namespace DLR
