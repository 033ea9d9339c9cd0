// The interpreter's inspector window: the in-game graphics panel and, in developer mode, "Game
// editor" with its configuration, texture, debugger and render tabs. Changes reach the workload
// and present threads as copies made under the shared queue resources' lock.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <exception>

#include <algorithm>
#include <cfloat>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dlr/gbi/state.h"
#include "dlr/render/application_window.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/vi_renderer.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/renderer_configurations.h"
#include "dlr/services/replacement_source.h"
#include "dlr/services/user_configuration.h"
#include "dlr/shaders/raster_shader_cache.h"
#include "dlr/textures/replacement_database.h"
#include "dlr/textures/texture_map.h"
#include "dlr/tools/debugger.h"
#include "dlr/tools/inspector_tools.h"
#include "dlr/tools/render_tab.h"

namespace DLR {

namespace {

// "Game Settings" stands at 30, 30 and is 460 wide: the editor's left edge at first use.
constexpr float GameEditorLeft = 30.0f + 460.0f + 10.0f;

// Shown by the configuration tab in two places: when the chosen graphics API resolves to another
// one than is running, and when the color format differs from the one first seen.
constexpr const char *RestartText = "You must restart the application for this change to be applied.";
constexpr const char *NotAvailableText = "This API is not available on this platform!";

// Edits an enum through a combo box. ImGui works with the zero-based position in the item list, so
// the enumerators must be numbered from 0 in the order of the names: picking the third name stores
// E(2). Returns true only in the frame in which the user picks an item, and value is untouched
// otherwise.
template <typename E>
bool comboEnum(const char *label, E &value, const char *items) {
    int index = int(value);
    if (!ImGui::Combo(label, &index, items)) {
        return false;
    }
    value = E(index);
    return true;
}

// Steps of 0.0 leave out ImGui's plus and minus buttons, so the number can only be typed, with six
// decimals shown.
bool inputDouble(const char *label, double &value) { return ImGui::InputDouble(label, &value, 0.0, 0.0, "%.6f"); }

// Edits an unsigned number through ImGui's signed input, with steps of 1, or 100 with the fast
// step. A negative entry is clamped before the cast: typing -5 stores 0, where a plain cast would
// give a number above four billion.
bool inputUnsigned(const char *label, uint32_t &value) {
    int number = int(value);
    if (!ImGui::InputInt(label, &number, 1, 100)) {
        return false;
    }
    value = uint32_t(std::max(number, 0));
    return true;
}

// The text goes through "%s", so a percent sign in it is printed and not read as a format.
void heading(const char *text) {
    ImGui::Separator();
    ImGui::Text("%s", text);
    ImGui::Separator();
}

// Builds the set of antialiasing choices the device can offer, where bit i stands for entry i of
// the list None, 2X, 4X, 8X. Bit 0 is always set, so None remains available without a device or
// without sample locations.
uint32_t antialiasingMask(rhi::RenderDevice *device, const ShaderLibrary *shaderLibrary) {
    uint32_t mask = 1;
    if (device == nullptr || !device->getCapabilities().sampleLocations) {
        return mask;
    }
    const bool hdr = shaderLibrary != nullptr && shaderLibrary->usesHDR();
    // A sample count is offered only if the color format and the depth format both support it,
    // hence the intersection. The color format depends on HDR. If the two share 2 and 8 samples,
    // the mask becomes 1 | 2 | 8 = 11 and the 4X entry is left out.
    const rhi::RenderSampleCounts counts =
        device->getSampleCountsSupported(RenderTargetInterface::colorBufferFormat(hdr)) &
        device->getSampleCountsSupported(RenderTargetInterface::depthBufferFormat());
    mask |= (counts & rhi::RenderSampleCount::COUNT_2) ? 2 : 0;
    mask |= (counts & rhi::RenderSampleCount::COUNT_4) ? 4 : 0;
    mask |= (counts & rhi::RenderSampleCount::COUNT_8) ? 8 : 0;
    return mask;
}

} // namespace

// Runs one inspector frame in two phases. The interface is drawn while the present queue's
// inspector mutex is held, and the edits are only noted in flags. Once that mutex is released,
// finishInspection turns the flags into effects. Without a present queue, a layer or a user
// configuration nothing is drawn or published.
void State::inspect() {
    PresentQueue *presentQueue = setupRecord.presentQueue;
    if (presentQueue == nullptr) {
        return;
    }
    UserConfiguration *user = setupRecord.userConfig;
    InspectorChangeFlags flags;
    uint32_t samplesBefore = 0;
    {
        // 1 to 9, under the present queue's mutex.
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        // A layer set in the inspector tools takes precedence over the one owned by the present
        // queue.
        ImGuiFrameInterface *layer = inspectorTools.layer;
        if (layer == nullptr) {
            layer = presentQueue->inspector.get();
        }
        if (layer == nullptr || user == nullptr) {
            return;
        }
        // Read before any widget can edit the configuration, so that finishInspection can tell
        // whether the sample count really moved.
        samplesBefore = user->msaaSampleCount();
        prepareGizmoInputs();
        layer->newFrame();
        try {
            inspectFrame(*user, flags);
        } catch (const std::exception &error) {
            // The frame still ends, and both locks are released: the present thread waits on them.
            std::fprintf(stderr, "%s\n", error.what());
            // The exception may have left windows, tab bars or disabled blocks open. This closes
            // them, so that ending the frame does not trip over unbalanced Begin and End calls.
            ImGui::ErrorCheckEndFrameRecover(nullptr);
        } catch (...) {
            std::fprintf(stderr, "The inspector frame ended by an unknown exception.\n");
            ImGui::ErrorCheckEndFrameRecover(nullptr);
        }
        // Reached on the normal path and after either handler, so each newFrame gets its endFrame.
        layer->endFrame();
    }
    // Runs outside the inspector mutex. Flags set before an exception still count, so edits made
    // up to that point are published too.
    finishInspection(flags, samplesBefore);
}

// Draws everything of one frame between newFrame and endFrame. Input on the game image comes
// first, then the graphics panel, then the developer windows, because a picked draw call decides
// which editor tab opens in the same frame.
void State::inspectFrame(UserConfiguration &userConfig, InspectorChangeFlags &flags) {
    UserConfiguration *user = &userConfig;
    {
        InterpreterHost *application = setupRecord.application;
        // Both requests to leave the free camera are one-shot: they are cleared here once honored,
        // so the camera can be enabled again afterwards.
        if (inspectorTools.freeCameraOffRequested || (application != nullptr && application->inspectorOpened)) {
            debugger.camera.enabled = false;
            inspectorTools.freeCameraOffRequested = false;
            if (application != nullptr) {
                application->inspectorOpened = false;
            }
        }
        if (debugger.camera.enabled) {
            const ImGuiIO &io = ImGui::GetIO();
            // Without a mouse position (ImGui's -FLT_MAX) the cursor stays where it was.
            const bool mouseValid = ImGui::IsMousePosValid(&io.MousePos);
            // Falling back to the previous cursor makes the movement zero. Converting -FLT_MAX to
            // int32_t would be undefined behavior.
            const int32_t cursor[2] = {mouseValid ? int32_t(io.MousePos.x) : previousCursor[0],
                                       mouseValid ? int32_t(io.MousePos.y) : previousCursor[1]};
            const int32_t size[2] = {int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)};
            debugger.camera.update(previousCursor, cursor, size);
        }
        Workload *workload = inspectedWorkload();
        if (user->developerMode) {
            pickDrawCall(workload);
        }
        // Carries the picker's result to drawGameEditor, which then brings the Debugger tab to the
        // front for that frame.
        bool selectDebugger = false;
        if (workload != nullptr && user->developerMode) {
            selectDebugger = debugger.drawCallPicker(*workload);
        }
        // Computed once per frame, so the graphics panel and the configuration tab offer the same
        // antialiasing choices.
        const uint32_t mask = antialiasingMask(setupRecord.device, setupRecord.shaderLibrary);
        if (inspectorTools.graphicsPanel) {
            // The panel can report only these two flags. Emulator and enhancement changes come
            // from the configuration tab alone, hence only in developer mode.
            inspectorTools.graphicsPanel(*user, setupRecord.textureCache, mask, flags.changed, flags.resolutionChanged);
        }
        if (user->developerMode) {
            drawGameEditor(flags, mask, selectDebugger);
            drawPresetEditors();
        }
    }
}

// Publishes what the frame changed. The caller has already returned if there is no user
// configuration, so the pointer is used here without a test, while the shared resources and the
// application may be absent.
void State::finishInspection(const InspectorChangeFlags &flags, uint32_t samplesBefore) {
    UserConfiguration *user = setupRecord.userConfig;
    SharedQueueResources *shared = setupRecord.sharedQueueResources;
    // 10 to 12.
    if (user->msaaSampleCount() != samplesBefore && setupRecord.application != nullptr) {
        // The counts themselves are compared, not the flags, so a change that leaves the sample
        // count alone does not cause this call.
        setupRecord.application->updateMultisampling();
    }
    if (flags.changed || flags.resolutionChanged) {
        configurationChanged = true;
        // Validation comes before the copy, so the queues receive the corrected values and not the
        // raw input of the widgets.
        user->validate();
        if (shared != nullptr) {
            std::lock_guard<std::mutex> lock(shared->configMutex);
            shared->userConfig = *user;
            shared->userConfigChanged = true;
            // Only the settings reported through resolutionChanged ask for the framebuffers to be
            // discarded. Other edits reach the queues without that request.
            shared->discardFramebuffers = flags.resolutionChanged;
            shared->userConfigApplied = false;
        }
    }
    if (shared != nullptr && (flags.enhancementChanged || flags.emulatorChanged)) {
        // These two structures are copied separately from the user configuration and do not raise
        // userConfigChanged. Each is copied only if its own flag is set, so an edit to one leaves
        // the shared copy of the other as it was.
        std::lock_guard<std::mutex> lock(shared->configMutex);
        if (flags.enhancementChanged && setupRecord.enhancementConfig != nullptr) {
            shared->enhancementConfig = *setupRecord.enhancementConfig;
        }
        if (flags.emulatorChanged && setupRecord.emulatorConfig != nullptr) {
            shared->emulatorConfig = *setupRecord.emulatorConfig;
        }
    }
}

// Returns the workload the inspector is looking at, still owned by the queue, or null without a
// queue. The mask wraps the index into the four slots: index 6 selects slot 2.
Workload *State::inspectedWorkload() const {
    WorkloadQueue *queue = setupRecord.workloadQueue;
    return (queue != nullptr) ? queue->workloads[inspectorWorkloadIndex & 3].get() : nullptr;
}

// Writes the debugger's view limits, interpolation weight and free camera into a workload. The
// camera goes in twice: cameraOverride names the perspective group to replace and keeps the source
// view matrix, while debuggerCamera also holds the values derived from the matrices.
void State::copyDebuggerInto(Workload &w) const {
    const DebuggerCamera &camera = debugger.camera;
    w.debuggerPairLimit = debugger.viewFramebuffer;
    w.debuggerDrawCallLimit = debugger.viewDrawCall;
    w.repeatInterpolationWeight = debugger.interpolationWeight;
    w.cameraOverride.enabled = camera.enabled;
    w.cameraOverride.perspectiveGroupIndex = camera.groupIndex;
    w.cameraOverride.viewMatrix = camera.viewMatrix;
    w.cameraOverride.projMatrix = camera.projMatrix;
    w.cameraOverride.sourceViewMatrix = camera.sourceViewMatrix;
    w.debuggerCamera.enabled = camera.enabled ? 1 : 0;
    w.debuggerCamera.viewMatrix = camera.viewMatrix;
    w.debuggerCamera.projMatrix = camera.projMatrix;
    // Vectors are rows here, so view stands left of projection. The same convention puts the
    // translation in row 3 of the inverse view matrix, from which the position below is read.
    // Swapping the factors would give a different transform.
    w.debuggerCamera.viewProjMatrix = camera.viewMatrix * camera.projMatrix;
    w.debuggerCamera.position = {camera.invViewMatrix.m[3][0], camera.invViewMatrix.m[3][1],
                                 camera.invViewMatrix.m[3][2], 1.0f};
    w.debuggerCamera.parameterC = camera.fovRadians;
}

// Works out how the game image lies in the window for the last VI. The mapping may be used only if
// this returns true.
bool State::imageMapping(VIRenderer::ImageMapping &mapping) const {
    SharedQueueResources *shared = setupRecord.sharedQueueResources;
    float2 scale = {1.0f, 1.0f};
    bool useVISize = false;
    uint32_t outputWidth = 0, outputHeight = 0;
    if (shared != nullptr) {
        // The values are copied out under the mutex and used after it is released, so the lock is
        // not held during the calculation.
        std::lock_guard<std::mutex> lock(shared->configMutex);
        scale = shared->resolutionScale;
        useVISize = shared->enhancementConfig.removeBlackBorders;
        outputWidth = shared->swapChainWidth;
        outputHeight = shared->swapChainHeight;
    }
    // The swap chain's own size replaces the shared one when there is a swap chain. With neither
    // source the output size stays 0 by 0.
    if (setupRecord.swapChain != nullptr) {
        outputWidth = setupRecord.swapChain->getWidth();
        outputHeight = setupRecord.swapChain->getHeight();
    }
    const uint32_t divisor = setupRecord.userConfig != nullptr ? setupRecord.userConfig->downsampleMultiplier : 1;
    return VIRenderer::getImageMapping(outputWidth, outputHeight, lastVI, scale, divisor, useVISize, mapping);
}

void State::pickDrawCall(Workload *workload) {
    // A right click on the game image (not on an inspector window) picks the calls under it.
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Right, false) || ImGui::GetIO().WantCaptureMouse) {
        return;
    }
    VIRenderer::ImageMapping mapping;
    if (workload == nullptr || setupRecord.sharedQueueResources == nullptr || !imageMapping(mapping)) {
        return;
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const VI::Rectangle view = lastVI.viewRectangle();
    const float2 device = mapping.toDevice(mouse.x, mouse.y);
    // Turns device coordinates from -1 to 1 into pixels of the VI view, with y flipped because
    // device y points up. In a 320 by 240 view, the device point (0.5, 0.5) becomes x = 160 * 1.5
    // = 240 and y = 120 * 0.5 = 60.
    debugger.pickCalls(*workload, float(view.width) / 2.0f * (1.0f + device.x),
                       float(view.height) / 2.0f * (1.0f - device.y));
}

// Draws the developer window with its tabs. The edits are collected in flags, mask limits the
// antialiasing list, and selectDebugger forces the Debugger tab open.
void State::drawGameEditor(InspectorChangeFlags &flags, uint32_t mask, bool selectDebugger) {
    UserConfiguration &user = *setupRecord.userConfig;
    // Remembers the color format in use when the editor is first drawn. The configuration tab
    // compares against it, so going back to that format makes the restart notice vanish.
    if (!firstColorFormat) {
        firstColorFormat = user.internalColorFormat;
    }
    // At first use beside "Game Settings" (30, 30 and 460 wide) and below the library windows'
    // title bars, down to the window's bottom.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(GameEditorLeft, 30.0f), ImGuiCond_FirstUseEver);
    // Leaves a margin of 30 at the right and bottom. A 1280 by 720 display gives 1280 - 500 - 30 =
    // 750 by 660. An 800 wide display would leave 270, so the minimum of 300 applies.
    ImGui::SetNextWindowSize(ImVec2(std::max(display.x - GameEditorLeft - 30.0f, 300.0f), std::max(display.y - 60.0f, 200.0f)),
                             ImGuiCond_FirstUseEver);
    // Begin returns false when the window is collapsed, yet End is still required. Tab bars and
    // tab items differ: their End call belongs only to a Begin that returned true.
    if (!ImGui::Begin("Game editor")) {
        ImGui::End();
        return;
    }
    if (ImGui::BeginTabBar("##tabs")) {
        if (ImGui::BeginTabItem("Configuration")) {
            drawConfigurationTab(flags, mask);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Textures")) {
            drawTexturesTab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
            if (Workload *workload = inspectedWorkload()) {
                FramebufferManagerInterface *manager =
                    setupRecord.sharedQueueResources != nullptr
                        ? setupRecord.sharedQueueResources->framebufferManager.get()
                        : nullptr;
                DrawCallKey key;
                bool createMod = false;
                debugger.openFile = inspectorTools.openFile;
                debugger.saveFile = inspectorTools.saveFile;
                debugger.draw(lastVI, *workload, manager, setupRecord.textureCache, key, createMod);
                // The debugger reports the request through key and createMod. The preset editors
                // are drawn after this window, so the selected draw call shows there in the same
                // frame.
                if (createMod) {
                    presetEditors.drawCall.selectDrawCall(key);
                }
            }
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Render")) {
            drawRenderTab();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
}

// Edits the configurations in place and records the kind of change. The widgets are joined with
// |=, which always evaluates its right side. A short-circuiting || would stop drawing the later
// widgets as soon as one had changed.
void State::drawConfigurationTab(InspectorChangeFlags &flags, uint32_t mask) {
    using U = UserConfiguration;
    U &user = *setupRecord.userConfig;
    heading("User Configuration (persistent)");
    flags.changed |= comboEnum("Graphics API", user.graphicsAPI, "D3D12\0Vulkan\0Metal\0Automatic\0");
    // Tests the choice as stored. Automatic goes on to the next branch, which resolves it first,
    // so no notice appears if it resolves to the API already running.
    if (user.graphicsAPI == U::GraphicsAPI::Metal || user.graphicsAPI == U::GraphicsAPI::D3D12) {
        // Neither has a back end here.
        ImGui::Text("%s", NotAvailableText);
    } else if (U::resolveGraphicsAPI(user.graphicsAPI) != U::GraphicsAPI(setupRecord.chosenGraphicsAPI)) {
        ImGui::Text("%s", RestartText);
    }
    flags.resolutionChanged |= comboEnum("Resolution Mode", user.resolution, "Original\0Window Integer Scale\0Manual\0");
    if (user.resolution == U::Resolution::Manual) {
        flags.resolutionChanged |= inputDouble("Resolution Multiplier", user.resolutionMultiplier);
    }
    flags.changed |= inputUnsigned("Downsample Multiplier", user.downsampleMultiplier);
    const bool sampleLocations =
        setupRecord.device != nullptr && setupRecord.device->getCapabilities().sampleLocations;
    ImGui::BeginDisabled(!sampleLocations);
    static const char *const antialiasingNames[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    // Clamped because the value indexes the four names below: a stored value above 3 would read
    // past the array.
    const uint32_t current = std::min<uint32_t>(uint32_t(user.antialiasing), 3);
    if (ImGui::BeginCombo("Antialiasing", antialiasingNames[current])) {
        for (uint32_t i = 0; i < 4; i++) {
            // Choices outside the mask are not listed, though the current one is still shown as
            // the combo's preview.
            if ((mask & (1u << i)) == 0) {
                continue;
            }
            if (ImGui::Selectable(antialiasingNames[i], i == current)) {
                user.antialiasing = U::Antialiasing(i);
                flags.changed = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    flags.changed |= comboEnum("Filtering", user.filtering, "Nearest\0Linear\0Pixel Scaling\0");
    flags.resolutionChanged |= comboEnum("Aspect Ratio Mode", user.aspectRatio, "Original\0Expand\0Manual\0");
    if (user.aspectRatio == U::AspectRatio::Manual) {
        flags.resolutionChanged |= inputDouble("Aspect Ratio", user.aspectTarget);
    }
    flags.changed |= comboEnum("Extended GBI Aspect Ratio Mode", user.extAspectRatio, "Original\0Expand\0Manual\0");
    if (user.extAspectRatio == U::AspectRatio::Manual) {
        flags.changed |= inputDouble("Extended GBI Aspect Ratio", user.extAspectTarget);
    }
    flags.changed |= comboEnum("Upscale 2D Mode", user.upscale2D, "Original\0Scaled Only\0All\0");
    flags.changed |= comboEnum("Refresh Rate Mode", user.refreshRate, "Original\0Display\0Manual\0");
    if (user.refreshRate == U::RefreshRate::Manual) {
        flags.changed |= inputUnsigned("Refresh Rate Target", user.refreshRateTarget);
    }
    flags.changed |= comboEnum("Color Format", user.internalColorFormat, "Standard\0High\0Automatic\0");
    if (firstColorFormat && user.internalColorFormat != *firstColorFormat) {
        ImGui::Text("%s", RestartText);
    }
    // The shader library has to be told as well, so this is not a plain flag update. Automatic
    // counts as using hardware resolve here; only Disabled turns it off.
    if (comboEnum("Hardware Resolve", user.hardwareResolve, "Disabled\0Enabled\0Automatic\0")) {
        flags.changed = true;
        if (setupRecord.shaderLibrary != nullptr) {
            setupRecord.shaderLibrary->setUsesHardwareResolve(user.hardwareResolve != U::HardwareResolve::Disabled);
        }
    }
    flags.changed |= ImGui::Checkbox("Three-Point Filtering", &user.threePointFiltering);
    flags.changed |= ImGui::Checkbox("High Performance State", &user.idleWorkActive);

    if (EmulatorConfiguration *emulator = setupRecord.emulatorConfig) {
        heading("Emulator Configuration (not persistent)");
        ImGui::Text("Dither");
        ImGui::Indent();
        flags.emulatorChanged |= ImGui::Checkbox("Post Blend Noise", &emulator->postBlendNoise);
        flags.emulatorChanged |= ImGui::Checkbox("Post Blend Noise Negative", &emulator->postBlendNoiseNegative);
        ImGui::Unindent();
        ImGui::Text("Framebuffer");
        ImGui::Indent();
        flags.emulatorChanged |= ImGui::Checkbox("Render to RAM", &emulator->renderToRAM);
        flags.emulatorChanged |= ImGui::Checkbox("Copy with GPU", &emulator->copyWithGPU);
        ImGui::Unindent();
    }
    if (EnhancementConfiguration *enhancement = setupRecord.enhancementConfig) {
        heading("Enhancement Configuration (not persistent)");
        // The settings that act through the State's own copy are not copied to the queues.
        ImGui::Text("Framebuffer");
        ImGui::Indent();
        ImGui::Checkbox("Reinterpretation Fix ULS", &enhancement->reinterpretationFixULS);
        ImGui::Unindent();
        ImGui::Text("Presentation");
        ImGui::Indent();
        int mode = int(enhancement->presentationMode);
        // The part after ## is not displayed. It only makes the widget's ID distinct, so the label
        // reads "Mode".
        if (ImGui::Combo("Mode##Presentation", &mode, "Console\0Skip Buffering\0Present Early\0")) {
            enhancement->presentationMode = uint32_t(mode);
            flags.enhancementChanged = true;
        }
        flags.enhancementChanged |= ImGui::Checkbox("Remove Black Borders", &enhancement->removeBlackBorders);
        ImGui::Unindent();
        ImGui::Text("Rect");
        ImGui::Indent();
        flags.enhancementChanged |= ImGui::Checkbox("Fix LR with Scissor", &enhancement->fixLRWithScissor);
        ImGui::Unindent();
        ImGui::Text("F3DEX");
        ImGui::Indent();
        ImGui::Checkbox("Force Branch", &enhancement->forceBranch);
        ImGui::Unindent();
        ImGui::Text("S2DEX");
        ImGui::Indent();
        ImGui::Checkbox("Fix Bilerp Mismatch", &enhancement->fixBilerpMismatch);
        ImGui::Checkbox("Framebuffer Fast Path", &enhancement->framebufferFastPath);
        ImGui::Unindent();
        ImGui::Text("Textures");
        ImGui::Indent();
        flags.enhancementChanged |= ImGui::Checkbox("Scale LOD", &enhancement->scaleLOD);
        ImGui::Unindent();
    }
}

// Shows the loaded replacement packs and the buttons that act on them. The pack state is taken
// once at the top, so what a button changes appears in the next frame.
void State::drawTexturesTab() {
    TextureCacheInterface *textureCache = setupRecord.textureCache;
    const ReplacementPackState packs =
        (textureCache != nullptr) ? textureCache->replacementPackState() : ReplacementPackState();
    for (const ReplacementSource &source : packs.sources) {
        // ImGui expects UTF-8. The cast allows for u8string returning char8_t text, and the
        // temporary string lives until the call is over.
        ImGui::Text("Texture replacement path: %s", reinterpret_cast<const char *>(source.path.u8string().c_str()));
    }
    if (!packs.sources.empty()) {
        ImGui::BeginDisabled(!packs.singleDirectory);
        int shift = int(packs.defaultShift);
        // The combo stands first in the condition, so it is drawn, greyed out, even for packs that
        // cannot be edited.
        if (ImGui::Combo("Default Shift", &shift, "None\0Half\0\0") && packs.singleDirectory) {
            textureCache->setReplacementDefaultShift(ReplacementShift(shift));
        }
        int operation = int(packs.defaultOperation);
        if (ImGui::Combo("Default Operation", &operation, "Preload\0Stream\0Stall\0\0") && packs.singleDirectory) {
            textureCache->setReplacementDefaultOperation(ReplacementOperation(operation));
        }
        ImGui::EndDisabled();
        if (packs.defaultOperation != ReplacementOperation::Stream) {
            ImGui::Text("Operation modes other than 'Stream' are not good for performance.");
            ImGui::Text("Only set this if you know what you're doing!");
        }
        if (!packs.singleDirectory) {
            ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
        }
    }
    // Keeps 64 pixels free for the two button rows below. The floor of 1 matters because ImGui
    // reads a child height of zero or less as relative to the remaining space.
    ImGui::BeginChild("##textureReplacements", ImVec2(ImGui::GetContentRegionAvail().x,
                                                      std::max(ImGui::GetContentRegionAvail().y - 64.0f, 1.0f)));
    ImGui::EndChild();
    const std::vector<FileFilter> packFilter = {{"DLZ Files", "dlz"}};
    // An empty path means that nothing was chosen, and the current replacements stay as they are.
    const auto loadOne = [textureCache](const std::filesystem::path &path) {
        if (!path.empty() && textureCache != nullptr) {
            textureCache->loadReplacementSources({ReplacementSource{path, std::string()}});
        }
    };
    if (ImGui::Button("Load pack")) {
        loadOne(inspectorTools.openFile(packFilter));
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directory")) {
        loadOne(inspectorTools.openDirectory());
    }
    ImGui::SameLine();
    if (ImGui::Button("Save directory") && (textureCache != nullptr)) {
        textureCache->saveReplacementDatabase();
    }
    ImGui::SameLine();
    // A non-empty dump path is itself the sign that dumping is on, so the label and the action
    // both follow from it. If the directory dialog returns an empty path, dumping stays off.
    if (ImGui::Button(textureDumpPath.empty() ? "Start dumping textures" : "Stop dumping textures")) {
        if (!textureDumpPath.empty()) {
            textureDumpPath.clear();
        } else {
            textureDumpPath = inspectorTools.openDirectory();
            // Each dump starts with an empty record, so textures noted during an earlier dump are
            // not held back from the new directory.
            textureUploadTracker.dumped.clear();
        }
    }
    if (packs.singleDirectory) {
        ImGui::SameLine();
        if (ImGui::Button("Remove unused entries")) {
            textureCache->removeUnusedReplacementEntries();
        }
    }
    if (!packs.sources.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("Unload textures")) {
            textureCache->clearReplacements();
        }
    }
    // Asks again and again until an empty path comes back, then loads all choices with one call in
    // the order picked. Choosing A, then B, then cancelling loads A and B together; cancelling at
    // once loads nothing.
    const auto loadMany = [textureCache](const std::function<std::filesystem::path()> &choose) {
        std::vector<ReplacementSource> sources;
        for (std::filesystem::path path = choose(); !path.empty(); path = choose()) {
            sources.push_back(ReplacementSource{path, std::string()});
        }
        if (!sources.empty() && textureCache != nullptr) {
            textureCache->loadReplacementSources(sources);
        }
    };
    if (ImGui::Button("Load packs")) {
        loadMany([this, &packFilter] { return inspectorTools.openFile(packFilter); });
    }
    ImGui::SameLine();
    if (ImGui::Button("Load directories")) {
        loadMany([this] { return inspectorTools.openDirectory(); });
    }
}

// Collects the timers and the objects to be shown into a RenderTab and draws it at once. The tab
// lives for this call only and holds pointers to timers owned elsewhere. The present queue needs
// no test, as inspect returns early without one.
void State::drawRenderTab() {
    WorkloadQueue *workloadQueue = setupRecord.workloadQueue;
    PresentQueue *presentQueue = setupRecord.presentQueue;
    RenderTab tab;
    std::vector<RenderTab::Line> &lines = tab.lines;
    // Each line pairs a label with a format and a timer. The format takes two floating-point
    // values, first the milliseconds and then the frame rate, so a new line must keep that order.
    lines.push_back({"Present", "Average Present (OS): %fms (%.1f FPS)\n", &presentQueue->presentTimer});
    if (workloadQueue != nullptr) {
        lines.push_back({"Renderer (CPU)", "Average Renderer (CPU): %fms (%.1f FPS)\n", &workloadQueue->frameRenderTimer});
        lines.push_back({"Renderer (GPU)", "Average Renderer (GPU): %fms (%.1f FPS)\n", &workloadQueue->frameGpuTimer});
        lines.push_back({"Matching", "Average Matching (CPU): %fms (%.1f FPS)\n", &workloadQueue->frameMatchTimer});
        lines.push_back({"Workload", "Average Workload: %fms (%.1f FPS)\n", &workloadQueue->workloadTimer});
    }
    // The API timers are optional, and their lines are left out when no timer was supplied. The
    // timers that belong to State are listed every time.
    if (setupRecord.displayListTimer != nullptr) {
        lines.push_back({"Display List (API)", "Average Display List (API): %fms (%.1f FPS)\n",
                         setupRecord.displayListTimer});
    }
    lines.push_back({"Display List (CPU)", "Average Display List (CPU): %fms (%.1f FPS)\n", &displayListTimer});
    if (setupRecord.screenUpdateTimer != nullptr) {
        lines.push_back({"Update Screen (API)", "Average Update Screen (API): %fms (%.1f FPS)\n",
                         setupRecord.screenUpdateTimer});
    }
    lines.push_back({"Update Screen (VI Changed)", "Average Update Screen (VI Changed): %fms (%.1f FPS)\n",
                     &viChangeTimer});
    lines.push_back({"Update Screen (CPU)", "Average Update Screen (CPU): %fms (%.1f FPS)\n", &updateScreenTimer});

    tab.textureCache = setupRecord.textureCache;
    tab.rasterShaderCache = setupRecord.rasterShaderCache;
    tab.workloadQueue = workloadQueue;
    tab.chosenGraphicsAPI = setupRecord.chosenGraphicsAPI;
    tab.appWindow = setupRecord.appWindow;
    tab.device = setupRecord.device;
    tab.swapChain = setupRecord.swapChain;
    drawRenderPanel(tab);
}

} // namespace DLR
