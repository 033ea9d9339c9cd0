// The display-list interpreter's state: the one object every command handler receives. It owns
// the RSP and RDP models and the pending draw call, and reaches the current frame's workload,
// the caches and the configurations through its setup record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "dlr/gbi/display_list.h"
#include "dlr/gbi/interpreter_interfaces.h"
#include "dlr/gbi/rdp.h"
#include "dlr/gbi/rsp.h"
#include "dlr/gbi/texture_upload_tracker.h"
#include "dlr/render/draw_attributes.h"
#include "dlr/render/frame_factory.h"
#include "dlr/render/framebuffer_change.h"
#include "dlr/render/framebuffer_manager.h"
#include "dlr/render/framebuffer_pair.h"
#include "dlr/render/vi.h"
#include "dlr/render/vi_renderer.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/timer.h"
#include "dlr/tools/debugger.h"
#include "dlr/tools/gizmo/math.h"
#include "dlr/tools/inspector_tools.h"
#include "dlr/tools/preset_editors.h"
#include "dlr/tools/presets.h"

namespace DLR {

class GBIManager;
class Workload;

// Whether a combiner reads texel 0 or 1 in the other mode's cycle type; `exact` tests a one-cycle
// combiner's own inputs instead of taking any texel read as texel 0.
bool combinerUsesTexel(const uint32_t colorCombiner[2], const uint32_t otherMode[2], uint32_t texel, bool exact);

class State : public StateInterface {
public:
    using CheckInterrupts = void (*)();

    static constexpr uint32_t InterruptSP = 0x01;
    static constexpr uint32_t InterruptDP = 0x20;

    // `rdramSize` bytes of RDRAM at `RDRAM`; nothing outside them is read or written. The
    // render floor's objects the State makes itself come from `factory`.
    State(uint8_t *RDRAM, uint32_t rdramSize, uint32_t *MI_INTR_REG, CheckInterrupts checkInterrupts,
          FrameFactory &factory = frameFactory());
    ~State() override;
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    void setup(const StateSetup &record) override;
    void setRDPListDescription(const GBI *description) override { rdp->setGBI(description); }
    bool debuggerPaused() const override { return debugger.paused; }
    bool configSaveRequested() const override { return configurationChanged; }
    void clearConfigSaveRequest() override { configurationChanged = false; }
    uint64_t lastWorkloadId() const override { return lastSubmittedWorkloadId; }
    uint64_t lastPresentId() const override { return presentCounter; }

    // Run before every display list and RDP buffer is walked: with ramCheckPending, snapshots of
    // the framebuffers, and the CPU writes into them uploaded as operations for the next pair.
    void beginDisplayList();
    void dpInterrupt() override;
    void spInterrupt() override;
    // Around the dummy workload of the renderer context.
    void beginProfiling() override { displayListTimer.start(); }
    void endProfiling() override { displayListTimer.end(); }
    // Ends the frame: hands the current workload to the workload queue and begins the next.
    void fullSync() override;
    // A VI snapshot at a retrace (or the full sync's early present): fills the next present
    // entry when anything new is to be shown.
    void updateScreen(const VI &vi, bool fromFullSync) override;
    void setPresentUnchanged(bool present) override { presentUnchanged = present; }
    void updateMultisampling() override;
    // The inspector window; returns at once without an inspector layer.
    void inspect();
    // Copies the debugger's view fields and free camera into a workload handed over.
    void copyDebuggerInto(Workload &workload) const;
    void resetRSP() override { rsp->reset(); }
    void setColorImage(uint8_t format, uint8_t size, uint16_t width, uint32_t address) override {
        rdp->setColorImage(format, size, width, address);
    }
    void setOtherMode(uint32_t high, uint32_t low) override { rdp->setOtherMode(high, low); }
    void setScissor(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) override {
        rdp->setScissor(0, ulx, uly, lrx, lry);
    }
    // The draw record of the workload at the queue's write slot; null without a queue or
    // workloads.
    Workload *currentWorkload() const {
        WorkloadQueue *queue = setupRecord.workloadQueue;
        if (queue == nullptr) {
            return nullptr;
        }
        return queue->workloads[queue->ring.writeIndex()].get();
    }
    GBIManager *gbiManager() const { return manager; }

    // Command-side setters and the display-list return stack.
    void pushReturnAddress(DisplayList *command) { displayListStack.push_back(command); }
    // Null when the stack is empty.
    DisplayList *popReturnAddress();
    // RDRAM + address; callers pass addresses already masked into RDRAM.
    uint8_t *rdramPointer(uint32_t address) const { return RDRAM + address; }
    // Whether `bytes` bytes at the host pointer lie inside RDRAM.
    bool insideRDRAM(const void *pointer, uint32_t bytes) const;
    void setExtendedOpCode(uint8_t opcode);
    void clearExtendedOpCode() { setExtendedOpCode(0); }
    void setRefreshRateOverride(uint16_t value) { refreshRateOverride = value; }
    void setRenderToRAMOverride(uint8_t value) { renderToRAMOverride = value; }
    void setDitherNoiseStrength(float value) { ditherNoiseStrength = value; }
    void setExtendedRDRAM(bool value) { extendedRDRAM = value; }
    // s and t in 10.2 fixed point (signed 16-bit).
    void setTexcoordWrap(uint16_t s, uint16_t t);
    // The extended-command values back to their defaults.
    void resetExtended();

    // Draw path.
    void updateDrawStatusAttribute(uint32_t attribute) { drawStatus.set(attribute); }
    void updateDrawStatusAttribute(DrawAttribute attribute) { drawStatus.set(attribute); }
    // True when any attribute changed; the pending call is flushed first.
    bool checkDrawStatus();
    // Loads the changed state into the pending call and clears the draw status.
    void updateDrawCall();
    // Closes the pending draw call into the current framebuffer pair.
    void flush();
    // Closes the current framebuffer pair (the reason is kept for the inspector).
    void submitFramebufferPair(uint32_t reason);
    void beginCallGroup(uint64_t hash);
    void endCallGroup();
    // Whether a replacement texture is known for the hash (false without a texture cache).
    bool hasReplacement(uint64_t hash) const;
    // The current framebuffer pair of the current workload (null without a workload).
    FramebufferPair *currentFramebufferPair() const;

    // Submission of the frame's framebuffer pairs: texture identification of one pair (the
    // cursors carry the next load operation and call tile from pair to pair), and rendering
    // at once with write-back to RDRAM.
    void setupTextures(Workload &workload, FramebufferPair &pair, uint32_t &loadCursor, uint32_t &tileCursor);
    bool prepareFramebufferPair(uint32_t index);
    bool setupRenderTargets(uint32_t index);
    void renderFramebufferPairs(uint32_t count);

    // Connections to the host.
    uint8_t *RDRAM;
    uint32_t rdramSize;
    uint32_t *MI_INTR_REG;
    CheckInterrupts checkInterrupts;
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;

    // Interpreter models.
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    // The framebuffer manager's tracking of framebuffers, TMEM ranges and tile copies (the
    // State's own manager; null runs without framebuffer tracking).
    FramebufferTracker *framebufferTracker = nullptr;
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    std::vector<Framebuffer *> changedFramebuffers;  // scratch of the display-list start

    // Hashes handed to the texture cache for creation from TMEM, and hashes dumped.
    TextureUploadTracker textureUploadTracker;
    uint64_t textureCacheFrame = 0;
    std::vector<uint64_t> evictedTextureHashes;

    // The pending draw call.
    DrawCall drawCall;
    DrawAttributeSet drawStatus;
    struct CallGroup {
        uint32_t pairIndex = 0;
        uint32_t projectionIndex = 0;
        uint32_t callIndex = 0;
        uint32_t callCount = 0;
        uint64_t hash = 0;  // 0: no group open
    } callGroup;
    bool lightsEnabled = false;

    // Hand-over lists.
    std::vector<FramebufferOperation> pendingOperations;
    std::vector<uint32_t> pendingDiscards;
    std::vector<DisplayList *> displayListStack;  // return addresses of display-list calls

    // Display-list bookkeeping.
    uint32_t displayListAddress = 0;
    uint64_t displayListCount = 0;
    bool ramCheckPending = true;  // the next display-list start looks for CPU writes into framebuffers
    uint32_t inspectorWorkloadIndex = 0;

    // Screen updates.
    VI lastVI;
    uint64_t lastScreenHash = 0;
    uint32_t unchangedScreenCount = 0;
    bool presentUnchanged = false;
    VIHistory viHistory;

    // The preset libraries (empty until a library file is loaded) and the debugger's state.
    PresetDrawCallLibrary drawCallPresets;
    PresetLightsLibrary lightsPresets;
    PresetMaterialLibrary materialPresets;
    PresetSceneLibrary scenePresets;
    // Their editors, in the inspector's four library windows.
    PresetEditors presetEditors;
    Debugger debugger;
    int32_t previousCursor[2] = {};
    // The inspector's layer and tools; without a layer the inspector draws nothing.
    InspectorTools inspectorTools;
    // The "Color Format" value of the first inspector frame.
    std::optional<UserConfiguration::InternalColorFormat> firstColorFormat;

    // Frame rendering of the render-to-RAM path.
    std::unique_ptr<VertexProcessorInterface> vertexProcessor;
    std::unique_ptr<FramebufferRendererInterface> framebufferRenderer;
    std::unique_ptr<RenderFramebufferManagerInterface> renderFramebufferManager;
    // The change textures of the uploads outside a workload.
    std::unique_ptr<FramebufferChangePool> changePool;
    std::unique_ptr<RenderTargetInterface> dummyDepthTarget;

    ProfilingTimer displayListTimer;
    ProfilingTimer updateScreenTimer;
    ProfilingTimer viChangeTimer;

    std::filesystem::path textureDumpPath;  // empty: no texture dumps
    bool configurationChanged = false;
    uint64_t workloadCounter = 0;
    uint64_t presentCounter = 0;
    uint32_t downloadSeed = 0;
    uint32_t sampleCountShift = 0;  // log2 of the render targets' sample count
    StateSetup setupRecord;
    // Each frame waits for the specialised pipelines it submitted (set on CPU devices, where a
    // pipeline's code is compiled at its first draw: an uber pipeline's first draws there take
    // seconds, which the game's frames would otherwise stall on).
    bool waitForShaderBuilds = false;
    uint64_t lastSubmittedWorkloadId = 0;

    // Values of the extended commands, back to these defaults after every frame.
    float texcoordWrap[4] = {8092.0f, 8092.0f, 0.0f, 0.0f};
    uint16_t refreshRateOverride = 0xFFFF;  // none
    uint8_t renderToRAMOverride = 0xFF;     // follow the emulator configuration
    bool vertexTestActive = false;
    float ditherNoiseStrength = 1.0f;
    bool extendedRDRAM = false;

private:
    FrameFactory &factory;
    // The batch of pairs being rendered to RAM.
    struct PairBatch {
        uint32_t firstPair = 0;
        uint32_t tileStart = 0;
        uint32_t tileEnd = 0;
        bool drawDataRecorded = false;
        bool vertexPassRecorded = false;
        FramebufferInterface *colorFramebuffer = nullptr;
        FramebufferInterface *depthFramebuffer = nullptr;
        RenderTargetInterface *colorTarget = nullptr;
        RenderTargetInterface *depthTarget = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    void renderToRAM(Workload &workload);
    void beginPairBatch(Workload &workload);
    void identifyTextures(Workload &workload, uint32_t pairIndex);
    void applyPresets(Workload &workload);
    void presentEarly(Workload &workload);
    void drawGameEditor(InspectorChangeFlags &flags, uint32_t antialiasingMask, bool selectDebugger);
    // The inspector pass between the frame's start and end, and the hand-over after the frame.
    void inspectFrame(UserConfiguration &user, InspectorChangeFlags &flags);
    void finishInspection(const InspectorChangeFlags &flags, uint32_t samplesBefore);
    void drawConfigurationTab(InspectorChangeFlags &flags, uint32_t antialiasingMask);
    void drawTexturesTab();
    // The developer's right-click pick of the draw calls under the mouse.
    void pickDrawCall(Workload *workload);
    // Where the presented image lies in the window now (false when it has no area).
    bool imageMapping(VIRenderer::ImageMapping &mapping) const;
    // The workload the inspector shows (null without a queue).
    Workload *inspectedWorkload() const;
    void drawRenderTab();
    // The gizmo frame inputs from the free camera or the inspected workload's first perspective
    // projection (defaults without one), set before the inspector frame starts; after the
    // editors, the frame's shapes drawn under the inspector's windows.
    void prepareGizmoInputs();
    void drawPresetEditors();
    struct GizmoView {
        bool known = false;
        gizmo::Mat4 viewProjection;
        gizmo::Vec2 viewportOrigin;
        gizmo::Vec2 viewportSize;
    } gizmoView;
    void resetPendingDrawCall();
    void setupTextureTiles(Workload &workload);

    GBIManager *manager = nullptr;

    PairBatch batch;
    uint32_t batchLoadCursor = 0;
    uint32_t batchTileCursor = 0;
    std::unordered_set<RenderTargetInterface *> resizedTargets;
    std::vector<std::pair<RenderTargetInterface *, RenderTargetInterface *>> targetsToResize;
    std::vector<BufferUploaderInterface *> batchUploaders;
    std::unordered_set<uint32_t> presentEarlyAddresses;

    friend class GBIManager;
};

} // namespace DLR
