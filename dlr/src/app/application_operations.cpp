// The application's operations after set-up: display lists, screen updates, configuration
// publishing, multisampling, full screen, the inspector with its hot keys and the
// configuration file.
#include <fstream>

#include <SDL2/SDL.h>

#include "dlr/app/application.h"
#include "dlr/gbi/gbi_manager.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/file_dialog.h"

namespace DLR {

// Runs one list from the game. An HLE call processes a display list from startAddress, while the
// other kind passes a raw RDP range whose end becomes null when endAddress is 0. In both cases the
// addresses are offsets into rdram.
void Application::processDisplayLists(uint8_t *rdram, uint32_t startAddress, uint32_t endAddress, bool isHLE) {
    if (state == nullptr) {
        return;
    }
    // While the debugger is paused the list is skipped, but its interrupts are still raised,
    // because a game waiting for them would otherwise stall.
    if (state->debuggerPaused()) {
        state->dpInterrupt();
        if (isHLE) {
            state->spInterrupt();
        }
    } else {
        if (isHLE) {
            displayListTimer.log();
            if (gbiManager != nullptr) {
                gbiManager->processDisplayList(startAddress, rdram + startAddress);
            }
        } else if (gbiManager != nullptr) {
            gbiManager->processRDPList(startAddress, rdram + startAddress,
                                       (endAddress != 0) ? rdram + endAddress : nullptr);
        }
        if (isHLE) {
            state->spInterrupt();
        }
    }

    // A save request stays pending until the published configuration is marked as applied, and is
    // checked again on each call. The flag is copied under the lock and the file is written after
    // its release, so disk access does not hold up other users of the mutex.
    if (state->configSaveRequested() && (sharedQueueResources != nullptr)) {
        bool applied = false;
        {
            std::lock_guard<std::mutex> lock(sharedQueueResources->configMutex);
            applied = sharedQueueResources->userConfigApplied;
        }
        if (applied) {
            saveConfiguration();
            state->clearConfigSaveRequest();
        }
    }
}

// Takes a snapshot of the video registers. A missing register reads as 0, and the masks drop bits
// outside the field: an origin of 0x80123456 becomes 0x123456. Registers without a mask are passed
// on whole.
VI Application::readVI() const {
    auto read = [](const uint32_t *reg) { return (reg != nullptr) ? *reg : 0u; };
    VI vi;
    vi.status = read(core.VI_STATUS_REG);
    vi.origin = read(core.VI_ORIGIN_REG) & 0xFFFFFF;
    vi.width = read(core.VI_WIDTH_REG) & 0xFFF;
    vi.intr = read(core.VI_INTR_REG) & 0x3FF;
    vi.current = read(core.VI_V_CURRENT_LINE_REG) & 0x3FF;
    vi.burst = read(core.VI_TIMING_REG);
    vi.vSync = read(core.VI_V_SYNC_REG) & 0x3FF;
    vi.hSync = read(core.VI_H_SYNC_REG);
    vi.leap = read(core.VI_LEAP_REG);
    vi.hStart = read(core.VI_H_START_REG);
    vi.vStart = read(core.VI_V_START_REG);
    vi.vBurst = read(core.VI_V_BURST_REG);
    vi.xScale = read(core.VI_X_SCALE_REG);
    vi.yScale = read(core.VI_Y_SCALE_REG);
    return vi;
}

void Application::updateScreen(bool presentUnchanged) {
    if (appWindow != nullptr) {
        appWindow->checkSDLEventFilter();
    }
    screenUpdateTimer.log();
    if (state != nullptr) {
        // The flag is set first so that it applies to the update that follows.
        state->setPresentUnchanged(presentUnchanged);
        state->updateScreen(readVI(), false);
    }
}

// Copies the settings to the shared resources under the lock. Clearing userConfigApplied holds
// back a requested save until this new version has been applied.
void Application::updateUserConfig(bool discardFramebuffers) {
    if (sharedQueueResources == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(sharedQueueResources->configMutex);
    sharedQueueResources->userConfig = userConfig;
    sharedQueueResources->userConfigChanged = true;
    sharedQueueResources->discardFramebuffers = discardFramebuffers;
    sharedQueueResources->userConfigApplied = false;
}

// Unlike the user configuration, this one has no changed flag: only the shared copy is replaced.
void Application::updateEmulatorConfig() {
    if (sharedQueueResources == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(sharedQueueResources->configMutex);
    sharedQueueResources->emulatorConfig = emulatorConfig;
}

void Application::updateEnhancementConfig() {
    if (sharedQueueResources == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(sharedQueueResources->configMutex);
    sharedQueueResources->enhancementConfig = enhancementConfig;
}

// Needs a device and both queues. Work already submitted may still use the compiled shaders, so
// the last workload and the last present are awaited and both queues go idle before anything is
// cleared. Without sample locations nothing is waited for or cleared.
void Application::waitAndClearShaderCaches() {
    if (!device->getCapabilities().sampleLocations) {
        return;
    }
    if (state != nullptr) {
        workloadQueue->waitForWorkloadId(state->lastWorkloadId());
        presentQueue->waitForPresentId(state->lastPresentId());
    }
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    if (rasterShaderCache != nullptr) {
        // Pending builds are dropped first; otherwise one could add a shader after the compiled
        // ones are cleared.
        rasterShaderCache->clearQueue();
        rasterShaderCache->clearCompiledShaders();
    }
}

// Applies a changed sample count to a running renderer. Old work is drained, the pipelines and the
// shader cache are set up anew, and then the targets with the old count are dropped. Devices
// without sample locations keep what they have.
void Application::updateMultisampling() {
    if ((device == nullptr) || !device->getCapabilities().sampleLocations) {
        return;
    }
    waitAndClearShaderCaches();
    const Multisampling multisampling(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);
    if (shaderLibrary != nullptr) {
        shaderLibrary->setupMultisamplingPipelines(renderInterface.get(), device.get(), multisampling);
    }
    if (rasterShaderCache != nullptr) {
        rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                                 multisampling);
    }
    SharedQueueResources &shared = *sharedQueueResources;
    {
        std::lock_guard<std::mutex> lock(shared.batchMutex);
        // Both batches are marked under the mutex before the notification, so a thread that wakes
        // up sees the stop.
        shared.presentBatches[0].stop = true;
        shared.presentBatches[1].stop = true;
    }
    shared.batchCondition.notify_all();
    if (shared.renderTargetManager != nullptr) {
        std::lock_guard<std::mutex> lock(shared.renderMutex);
        // Existing targets carry the old sample count, so they are destroyed before the new one is
        // set. The render mutex keeps drawing out in between.
        shared.renderTargetManager->destroyAll();
        shared.renderTargetManager->setMultisampling(multisampling);
    }
    {
        std::lock_guard<std::mutex> lock(shared.renderMutex);
        workloadQueue->discardTargets();
    }
    if (state != nullptr) {
        state->updateMultisampling();
    }
    if (rasterShaderCache != nullptr) {
        // Returning only after the ubershader pipelines exist means that the next frames can draw
        // with them.
        rasterShaderCache->waitForUberPipelineCreation();
    }
}

void Application::setFullScreen(bool fullScreen) {
    if (appWindow != nullptr) {
        appWindow->setFullScreen(fullScreen);
    }
}

// Action 0 opens or closes the inspector and is open to everyone; actions 1 to 3 flip debugging
// switches and need developer mode.
void Application::toggleInspector(uint32_t action) {
    if ((action != 0) && !userConfig.developerMode) {
        return;
    }
    switch (action) {
    case 0: {
        if (presentQueue == nullptr) {
            return;
        }
        // offerToInspector holds the same mutex while it passes an event on, so the inspector
        // cannot be destroyed in the middle of one.
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr) {
            presentQueue->inspector.reset();
        } else {
            presentQueue->inspector = factory.createInspector(device.get(), swapChain.get(), uint32_t(chosenGraphicsAPI),
                                                              (appWindow != nullptr) ? appWindow->sdlWindow : nullptr);
            if (presentQueue->inspector != nullptr) {
                if (!userPaths.isEmpty()) {
                    presentQueue->inspector->setIniPath(userPaths.imguiPath);
                }
                inspectorOpened = true;
            }
        }
        break;
    }
    case 1:
        if (workloadQueue != nullptr) {
            workloadQueue->developerFlag.exchange(!workloadQueue->developerFlag.load());
        }
        break;
    case 2:
        if (presentQueue != nullptr) {
            presentQueue->forceRAMImage.exchange(!presentQueue->forceRAMImage.load());
        }
        break;
    case 3:
        if (textureCache != nullptr) {
            textureCache->toggleDeveloperSwitch();
        }
        break;
    default:
        break;
    }
}

// Returns true if the inspector consumed the input. isSDL chooses between the SDL event and the
// three window message values; the other set is ignored. The file dialog is checked before
// locking, since waiting for the mutex while a dialog is open would block the event thread.
bool Application::offerToInspector(SDL_Event *event, uint32_t message, uint64_t wParam, int64_t lParam, bool isSDL) {
    if ((presentQueue == nullptr) || (state == nullptr) || FileDialog::isOpen) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    if (presentQueue->inspector == nullptr) {
        return false;
    }
    return isSDL ? presentQueue->inspector->processSDLEvent(event)
                 : presentQueue->inspector->processWindowMessage(message, wParam, lParam);
}

namespace {

// The hot keys F1 to F4 as actions 0 to 3.
int hotKeyAction(uint32_t key, uint32_t f1) { return ((key >= f1) && (key <= f1 + 3)) ? int(key - f1) : -1; }

constexpr uint32_t WindowMessageKeyDown = 0x100;
// Win32 numbers the function keys in sequence, so F1 to F4 are 0x70 to 0x73 and 0x72 gives action
// 2.
constexpr uint32_t VirtualKeyF1 = 0x70;

} // namespace

// The inspector gets each event first, so a hot key it consumes does not toggle anything. A true
// result means the event is used up.
bool Application::sdlEventFilter(SDL_Event *event) {
    if (offerToInspector(event, 0, 0, 0, true)) {
        return true;
    }
    if (event->type != SDL_KEYDOWN) {
        return false;
    }
    const int action = hotKeyAction(uint32_t(event->key.keysym.scancode), SDL_SCANCODE_F1);
    if (action < 0) {
        return false;
    }
    // F2 to F4 never reach the game, with or without developer mode. While a file dialog is open
    // the renderer thread holds the present queue's lock: the keys do nothing.
    if (!FileDialog::isOpen) {
        toggleInspector(uint32_t(action));
    }
    return true;
}

// The counterpart of sdlEventFilter for native window messages, where wParam holds the virtual key
// code of a key press.
bool Application::windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (offerToInspector(nullptr, message, wParam, lParam, false)) {
        return true;
    }
    if (message != WindowMessageKeyDown) {
        return false;
    }
    const int action = hotKeyAction(uint32_t(wParam), VirtualKeyF1);
    if (action < 0) {
        return false;
    }
    if (!FileDialog::isOpen) {
        toggleInspector(uint32_t(action));
    }
    return true;
}

// A false result makes setup write the settings out. It covers a disabled or missing file as well
// as a failed read.
bool Application::loadConfiguration() {
    if (!useConfigurationFile || userPaths.isEmpty()) {
        return false;
    }
    std::ifstream stream(userPaths.configPath);
    if (!stream.is_open()) {
        return false;
    }
    const bool result = readUserConfiguration(userConfig, stream);
    // Validation also follows a failed read, as some fields may already have been filled in.
    userConfig.validate();
    return result;
}

// The directory is created if needed before the file is opened, and the old content is truncated,
// so the file holds only the current settings.
bool Application::saveConfiguration() {
    if (!useConfigurationFile || userPaths.isEmpty() || !ensureDirectory(userPaths.userPath)) {
        return false;
    }
    std::ofstream stream(userPaths.configPath, std::ios::trunc);
    if (!stream.is_open()) {
        return false;
    }
    return writeUserConfiguration(userConfig, stream);
}

} // namespace DLR
