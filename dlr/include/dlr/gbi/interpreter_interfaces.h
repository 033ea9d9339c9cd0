// The display-list interpreter as the application uses it: the State, and what it borrows from
// the application and its queues at set-up.
#pragma once

#include <cstdint>

#include "dlr/render/render_interfaces.h"

namespace DLR {

class ApplicationWindow;
class PresentQueue;
class ProfilingTimer;
class RenderWorker;
class WorkloadQueue;
struct EmulatorConfiguration;
struct EnhancementConfiguration;
struct SharedQueueResources;
struct UserConfiguration;
struct VI;
// The microcode description of raw RDP command lists, read only by the interpreter.
struct GBI;
class GBIManager;

// What the interpreter asks of the application that set it up (DLR::Application implements it).
class InterpreterHost {
public:
    virtual ~InterpreterHost() = default;
    // Set when the application opens the inspector; the inspector's next frame turns the free
    // camera off and clears it.
    bool inspectorOpened = false;
    // Applies a changed multisample count.
    virtual void updateMultisampling() = 0;
};

// ---------------------------------------------------------------------------------------
// Display-list interpretation

// What the State borrows from the application at set-up.
struct StateSetup {
    InterpreterHost *application = nullptr;
    ApplicationWindow *appWindow = nullptr;
    // The manager that walks the display lists; the State binds itself to it.
    GBIManager *gbiManager = nullptr;
    rhi::RenderDevice *device = nullptr;
    rhi::RenderSwapChain *swapChain = nullptr;
    RenderWorker *framebufferGraphicsWorker = nullptr;
    ShaderLibrary *shaderLibrary = nullptr;
    BufferUploaderInterface *bufferUploaders[3] = {};
    WorkloadQueue *workloadQueue = nullptr;
    PresentQueue *presentQueue = nullptr;
    SharedQueueResources *sharedQueueResources = nullptr;
    RasterShaderCacheInterface *rasterShaderCache = nullptr;
    TextureCacheInterface *textureCache = nullptr;
    EmulatorConfiguration *emulatorConfig = nullptr;
    EnhancementConfiguration *enhancementConfig = nullptr;
    UserConfiguration *userConfig = nullptr;
    ProfilingTimer *displayListTimer = nullptr;
    ProfilingTimer *screenUpdateTimer = nullptr;
    uint32_t chosenGraphicsAPI = 0;
};

// DLR::State: the display-list interpreter's state, producer of the queues' workloads and
// present entries.
class StateInterface {
public:
    virtual ~StateInterface() = default;
    virtual void setup(const StateSetup &setup) = 0;
    // The State's RDP takes the description used for raw RDP command lists.
    virtual void setRDPListDescription(const GBI *description) = 0;
    // Fields the application reads: the debugger's pause flag, the configuration save request
    // (set by the inspector, cleared by the application once saved) and the ids of the last
    // workload and present entry the State submitted.
    virtual bool debuggerPaused() const = 0;
    virtual bool configSaveRequested() const = 0;
    virtual void clearConfigSaveRequest() = 0;
    virtual uint64_t lastWorkloadId() const = 0;
    virtual uint64_t lastPresentId() const = 0;
    virtual void beginProfiling() = 0;
    virtual void endProfiling() = 0;
    // RDP full sync: closes and submits the frame's pending work.
    virtual void fullSync() = 0;
    virtual void updateScreen(const VI &vi, bool presentEarly) = 0;
    // While set, a screen update presents even when neither the VI nor the image changed (the
    // menus draw over a still game image).
    virtual void setPresentUnchanged(bool present) { (void)present; }
    virtual void updateMultisampling() = 0;
    // MI interrupt bits 0x20 and 0x01, then checkInterrupts.
    virtual void dpInterrupt() = 0;
    virtual void spInterrupt() = 0;
    // DLR::RSP::reset on the State's RSP.
    virtual void resetRSP() = 0;
    // The RDP setters of the dummy workload; the scissor in 10.2 fixed point.
    virtual void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) = 0;
    virtual void setOtherMode(uint32_t high, uint32_t low) = 0;
    virtual void setScissor(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) = 0;
};



} // namespace DLR
