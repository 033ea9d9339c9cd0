#include "dlr/state.h"

#include <algorithm>
#include <bit>

#include "dlr/gbi_manager.h"
#include "dlr/present_queue.h"
#include "dlr/user_configuration.h"
#include "dlr/workload.h"
#include "dlr/workload_queue.h"

namespace DLR {

State::State(uint8_t *RDRAM, uint32_t rdramSize, uint32_t *MI_INTR_REG, CheckInterrupts checkInterrupts)
    : RDRAM(RDRAM), rdramSize(rdramSize), MI_INTR_REG(MI_INTR_REG), checkInterrupts(checkInterrupts),
      displayListTimer(120), updateScreenTimer(120), viChangeTimer(120) {
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);

    displayListAddress = 0;
    displayListCount = 0;
    textureCacheFrame = 0;
    lastScreenHash = 0;
    unchangedScreenCount = 0;
    inspectorWorkloadIndex = 0;
    lightsEnabled = false;
    callGroup.hash = 0;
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
    if (auto *real = dynamic_cast<GBIManager *>(record.gbiManager)) {
        manager = real;
    }
    if (record.userConfig != nullptr) {
        const uint32_t samples = record.userConfig->msaaSampleCount();
        if (samples != 0 && (samples & (samples - 1)) == 0) {
            const uint32_t shift = uint32_t(std::countr_zero(samples));
            if (shift <= 3) {
                sampleCountShift = shift;
            }
        }
    }
}

void State::beginDisplayList() {
    if (!ramCheckPending) {
        return;
    }
    ramCheckPending = false;
}

void State::dpInterrupt() {
    *MI_INTR_REG |= InterruptDP;
    checkInterrupts();
}

void State::spInterrupt() {
    *MI_INTR_REG |= InterruptSP;
    checkInterrupts();
}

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
    return p >= base && bytes <= rdramSize && p - base <= rdramSize - bytes;
}

void State::setExtendedOpCode(uint8_t opcode) {
    if (manager != nullptr) {
        manager->extendedOpCode = opcode;
    }
}

Workload *State::currentWorkload() const {
    WorkloadQueue *queue = setupRecord.workloadQueue;
    if (queue == nullptr) {
        return nullptr;
    }
    // The cast is kept while the slot holds the same object (it is asked for at every draw).
    WorkloadInterface *slot = queue->workloads[queue->writeCursor & 3].get();
    if (slot != castWorkloadSource) {
        castWorkloadSource = slot;
        castWorkload = dynamic_cast<Workload *>(slot);
    }
    return castWorkload;
}

// The inspector window is drawn through the inspector layer, which this build does not have:
// without it there is nothing to draw.
void State::inspect() {
    PresentQueue *presentQueue = setupRecord.presentQueue;
    if (presentQueue == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    if (presentQueue->inspector == nullptr) {
        return;
    }
}

void State::setTexcoordWrap(uint16_t s, uint16_t t) {
    texcoordWrap[0] = float(int16_t(s)) * 0.25f;
    texcoordWrap[1] = float(int16_t(t)) * 0.25f;
    texcoordWrap[2] = 0.0f;
    texcoordWrap[3] = 0.0f;
}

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

void State::resetPendingDrawCall() { drawCall = DrawCall(); }

} // namespace DLR
