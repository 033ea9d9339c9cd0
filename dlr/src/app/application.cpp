/*
 * Builds the renderer around an emulator core and takes it down again. Setup runs in dependency
 * order: settings and window, graphics interface and device, workers and swap chain, shader
 * library and caches, the two queues, and last the state that receives pointers to these objects.
 * A presenter prepared earlier can supply the first graphics objects. Setup polls a cancellation
 * callback between steps and returns early, leaving in place whatever exists by then. The teardown
 * therefore accepts a partial result, joins both queue threads before freeing what they use, and
 * releases the device and interface last.
 */
#include "dlr/app/application.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include <SDL2/SDL.h>

#include "dlr/gbi/gbi_manager.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/ui_hooks.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/file_dialog.h"
#include "dlr/services/render_worker.h"

namespace DLR {

// Gives the texture cache two thirds of the dedicated memory, but at least 512 MiB. A device with
// 0xC0000000 bytes yields 0x80000000, while one that reports 0 gets the minimum.
uint64_t textureMemoryBudget(uint64_t dedicatedVideoMemory) {
    constexpr uint64_t Minimum = 0x20000000;
    const uint64_t twoThirds = (2 * dedicatedVideoMemory) / 3;
    return (twoThirds > Minimum) ? twoThirds : Minimum;
}

// The three pools are sized independently from the same thread count, and each gets at least one
// thread. With n = 8 they get 4, 6 and 2 threads; with n = 1 they get one each.
uint32_t shaderCompileThreads(uint32_t n) { return std::max(n / 2, 1u); }
uint32_t uberPipelineThreads(uint32_t n) { return (n >= 4) ? n - 2 : 1; }
uint32_t textureThreads(uint32_t n) { return std::max(n / 4, 1u); }

namespace {

// Both the prepared presenter and the regular setup describe their swap chain here, so for the
// same window, device and API an adopted chain can differ from the wanted one only in its texture
// count.
rhi::RenderSwapChainDesc swapChainDescription(void *window, const rhi::RenderDeviceCapabilities &capabilities,
                                              uint32_t textureCount, UserConfiguration::GraphicsAPI api) {
    rhi::RenderSwapChainDesc desc;
    desc.window = static_cast<rhi::RenderWindow>(window);
    desc.format = rhi::RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = textureCount;
    // The latency limit is set only together with present wait: two frames on Vulkan, one on
    // another API. Without the capability both fields keep their defaults.
    if (capabilities.presentWait) {
        desc.presentWait = true;
        desc.maxFrameLatency = (api == UserConfiguration::GraphicsAPI::Vulkan) ? 2 : 1;
    }
    return desc;
}

// Acquires a texture of the swap chain, clears it to black and presents it; true once presented.
bool presentClearedImage(rhi::RenderDevice &device, RenderWorker &worker, rhi::RenderSwapChain &swapChain) {
    if (swapChain.needsResize() && !swapChain.resize()) {
        return false;
    }
    // An empty chain has no texture to acquire, so nothing is presented.
    if (swapChain.isEmpty()) {
        return false;
    }
    std::unique_ptr<rhi::RenderCommandSemaphore> acquired = device.createCommandSemaphore();
    std::unique_ptr<rhi::RenderCommandSemaphore> cleared = device.createCommandSemaphore();
    uint32_t index = 0;
    // The index is checked before getTexture uses it, as it comes from the swap chain and not from
    // this code.
    if (!swapChain.acquireTexture(acquired.get(), &index) || (index >= swapChain.getTextureCount())) {
        return false;
    }
    rhi::RenderTexture *texture = swapChain.getTexture(index);
    const rhi::RenderTexture *attachments[] = {texture};
    rhi::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer = device.createFramebuffer(framebufferDesc);
    rhi::RenderCommandList *commandList = worker.commandList.get();
    commandList->begin();
    // The texture has to be in the colour write layout for the clear and in the present layout
    // before it is handed back, hence one barrier on each side.
    commandList->barriers(rhi::RenderBarrierStage::GRAPHICS,
                          rhi::RenderTextureBarrier(texture, rhi::RenderTextureLayout::COLOR_WRITE));
    commandList->setFramebuffer(framebuffer.get());
    commandList->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    commandList->barriers(rhi::RenderBarrierStage::GRAPHICS,
                          rhi::RenderTextureBarrier(texture, rhi::RenderTextureLayout::PRESENT));
    commandList->end();
    rhi::RenderCommandList *lists[] = {commandList};
    // Two semaphores order the work on the GPU: the clear waits for the acquired image, and the
    // present waits for the clear.
    rhi::RenderCommandSemaphore *waits[] = {acquired.get()};
    rhi::RenderCommandSemaphore *signals[] = {cleared.get()};
    worker.commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker.commandFence.get());
    // The framebuffer and the semaphores are locals, so the submission must have finished before
    // this function returns and destroys them.
    worker.wait();
    const bool presented = swapChain.present(index, signals, 1);
    // The present may still wait on the semaphore destroyed below.
    worker.commandQueue->waitForIdle();
    return presented;
}

} // namespace

PreparedPresenter::PreparedPresenter() = default;
PreparedPresenter::~PreparedPresenter() = default;

// Creates a Vulkan device, a present worker and a swap chain ahead of the full setup. The result
// itself is never null: a failed step shows as a null member, and presented tells whether the
// black image got through. Application::setup later takes the members over if the window and the
// API match.
std::unique_ptr<PreparedPresenter> preparePresenter(const std::function<void *()> &window, uint32_t textureCount) {
    auto prepared = std::make_unique<PreparedPresenter>();
    prepared->textureCount = textureCount;
    prepared->renderInterface = subsystemFactory().createRenderInterface(UserConfiguration::GraphicsAPI::Vulkan);
    if (prepared->renderInterface != nullptr) {
        prepared->device = prepared->renderInterface->createDevice("");
    }
    // The window is asked for after the interface and the device have been tried, and also when
    // they failed, so the callback runs once on every call.
    prepared->window = window();
    if ((prepared->device == nullptr) || (prepared->window == nullptr)) {
        return prepared;
    }
    prepared->presentGraphicsWorker =
        std::make_unique<RenderWorker>(prepared->device.get(), "Present Graphics", rhi::RenderCommandListType::DIRECT);
    prepared->swapChain = prepared->presentGraphicsWorker->commandQueue->createSwapChain(swapChainDescription(
        prepared->window, prepared->device->getCapabilities(), textureCount, UserConfiguration::GraphicsAPI::Vulkan));
    if (prepared->swapChain != nullptr) {
        prepared->presented =
            presentClearedImage(*prepared->device, *prepared->presentGraphicsWorker, *prepared->swapChain);
    }
    return prepared;
}

Application::Application(const ApplicationCore &newCore, const ApplicationConfiguration &configuration)
    : factory(subsystemFactory()) {
    FileDialog::initialize();
    core = newCore;
    appId = configuration.appId;
    userPath = configuration.userPath;
    detectDataPath = configuration.detectDataPath;
    useConfigurationFile = configuration.useConfigurationFile;
    const unsigned hardwareThreads = std::thread::hardware_concurrency();
    // The standard allows hardware_concurrency to return 0 when the count is unknown. One thread
    // is then assumed.
    threadsAvailable = (hardwareThreads != 0) ? hardwareThreads : 1;
    inspectorOpened = false;
    // A detected path replaces the configured one, and this must happen before userPaths derives
    // its paths from it.
    if (detectDataPath) {
        userPath = getUserDataPath(appId);
    }
    userPaths.setUserPath(userPath);
    if (!userPaths.isEmpty()) {
        ensureDirectory(userPaths.userPath);
    }
}

Application::~Application() {
    // Nothing may outlive the device or the interface, in whatever state set-up left them.
    end();
}

// Success means only that the API is accepted and no quit came in between. The interface or the
// device may still be null, which setup checks afterwards so that it can report each case
// separately.
Application::SetupResult Application::createInterfaceAndDevice(UserConfiguration::GraphicsAPI api) {
    switch (api) {
    case UserConfiguration::GraphicsAPI::D3D12:
    case UserConfiguration::GraphicsAPI::Vulkan:
        break;
    case UserConfiguration::GraphicsAPI::Metal:
        std::fputs("Metal is not supported on this platform. Please select a different Graphics API.\n", stderr);
        return SetupResult::UnsupportedGraphicsAPI;
    default:
        std::fputs("Unknown Graphics API specified in configuration.\n", stderr);
        return SetupResult::UnsupportedGraphicsAPI;
    }
    renderInterface = factory.createRenderInterface(api);
    // The two driver calls cannot be cut short; a quit during the first skips the second.
    if (isSetupCancelled()) {
        return SetupResult::Cancelled;
    }
    if (renderInterface != nullptr) {
        device = renderInterface->createDevice("");
    }
    return SetupResult::Success;
}

// Without a callback, setup counts as never cancelled.
bool Application::isSetupCancelled() const { return setupCancelled && setupCancelled(); }

// Each early return leaves the members made so far in place, and end() releases them. The queues
// start only after the last early return, so a failed or cancelled setup never leaves their
// threads running.
Application::SetupResult Application::setup(uint32_t threadId) {
    if (!factory.loadDynamicLibraries()) {
        std::fputs("Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n",
                   stderr);
        return SetupResult::DynamicLibrariesMissing;
    }
    // When no settings could be read, the current ones are written out, which creates the file on
    // a first start.
    if (!loadConfiguration()) {
        saveConfiguration();
    }

    gbiManager = factory.createGBIManager();
    state = factory.createState(core.RDRAM, core.MI_INTR_REG, core.checkInterrupts);

    appWindow = std::make_unique<ApplicationWindow>();
    // With a window from the core, the application attaches to it and passes the thread id on.
    // Otherwise it opens a window of its own.
    if (core.window != nullptr) {
        appWindow->setup(core.window, this, threadId);
    } else {
        appWindow->setup("DLR", this);
    }
    appWindow->detectRefreshRate();
    if (isSetupCancelled()) {
        return SetupResult::Cancelled;
    }

    chosenGraphicsAPI = UserConfiguration::resolveGraphicsAPI(userConfig.graphicsAPI);
    // This build has no D3D12 back end: a D3D12 choice (a settings file from another machine)
    // draws through Vulkan.
    if ((chosenGraphicsAPI == UserConfiguration::GraphicsAPI::D3D12) && !isGraphicsAPISupported(chosenGraphicsAPI)) {
        std::fputs("D3D12 is not supported on this platform. Using Vulkan instead.\n", stderr);
        chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    }
    // A presenter made ahead for this window stands in for the first set-up's interface, device,
    // present worker and swap chain.
    bool adopted = false;
    uint32_t adoptedTextureCount = 0;
    if (preparedPresenter != nullptr) {
        // Moving the pointer into a local uses the presenter up whether or not it is adopted. If
        // it is rejected, its device and swap chain are destroyed at the end of this block, before
        // another device is created for the same window.
        const std::unique_ptr<PreparedPresenter> prepared = std::move(preparedPresenter);
        // The swap chain is tied to the window it was made for, so another window rules the
        // presenter out, as does an API other than Vulkan.
        if ((device == nullptr) && (chosenGraphicsAPI == UserConfiguration::GraphicsAPI::Vulkan) &&
            (prepared->window == appWindow->windowHandle)) {
            renderInterface = std::move(prepared->renderInterface);
            device = std::move(prepared->device);
            presentGraphicsWorker = std::move(prepared->presentGraphicsWorker);
            swapChain = std::move(prepared->swapChain);
            adoptedTextureCount = prepared->textureCount;
            adopted = true;
        }
    }
    // Vulkan is the last choice of this build: without its device there is no fallback.
    if ((device == nullptr) && !adopted) {
        const SetupResult result = createInterfaceAndDevice(chosenGraphicsAPI);
        if (result != SetupResult::Success) {
            return result;
        }
    }
    if (renderInterface == nullptr) {
        std::fputs("Unable to initialize graphics API.\n", stderr);
        return SetupResult::GraphicsAPIFailed;
    }
    if (device == nullptr) {
        std::fputs("Unable to find compatible graphics device.\n", stderr);
        return SetupResult::NoCompatibleDevice;
    }

    const rhi::RenderDeviceDescription &description = device->getDescription();
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendor);
    std::printf("Driver Version: 0x%llx\n", static_cast<unsigned long long>(description.driverVersion));
    if (isSetupCancelled()) {
        return SetupResult::Cancelled;
    }

    const bool usesHardwareResolve = userConfig.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    const rhi::RenderDeviceCapabilities &capabilities = device->getCapabilities();
    // High forces HDR, Automatic follows the device's preference, and another setting leaves it
    // off. The shader library and the render targets must get the same value, since it selects the
    // colour format.
    bool usesHDR = false;
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High:
        usesHDR = true;
        break;
    case UserConfiguration::InternalColorFormat::Automatic:
        usesHDR = capabilities.preferHDR;
        break;
    default:
        break;
    }

    const UIHooks uiHooks = getUIHooks();
    if (uiHooks.init != nullptr) {
        uiHooks.init(renderInterface.get(), device.get());
    }

    // The uploaders are shared out below by index: 0 to 2 go to the state, 3 to 5 to the workload
    // queue.
    for (std::unique_ptr<BufferUploaderInterface> &uploader : bufferUploaders) {
        uploader = factory.createBufferUploader(device.get());
    }
    framebufferGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", rhi::RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", rhi::RenderCommandListType::COPY);
    workloadGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Workload Graphics", rhi::RenderCommandListType::DIRECT);
    // An adopted worker is kept because its command queue created the adopted swap chain.
    if (!adopted || (presentGraphicsWorker == nullptr)) {
        presentGraphicsWorker =
            std::make_unique<RenderWorker>(device.get(), "Present Graphics", rhi::RenderCommandListType::DIRECT);
    }

    // A displayBuffering of 1 asks for three textures, another value for two. If the presenter was
    // prepared with two and the settings ask for three, the adopted chain is replaced below.
    const rhi::RenderSwapChainDesc swapChainDesc = swapChainDescription(
        appWindow->windowHandle, capabilities, (userConfig.displayBuffering == 1) ? 3 : 2, chosenGraphicsAPI);
    if (!adopted || (swapChain == nullptr) || (adoptedTextureCount != swapChainDesc.textureCount)) {
        // One swap chain a window: the adopted one goes before another is made.
        if (adopted) {
            swapChain.reset();
        }
        swapChain = presentGraphicsWorker->commandQueue->createSwapChain(swapChainDesc);
    }
    // An X11 window the swap chain cannot present to ends the start; no other driver's window
    // can be presented to (the program refuses them before the set-up, tests draw unseen).
    const char *videoDriver = SDL_GetCurrentVideoDriver();
    if (((swapChain == nullptr) || !swapChain->isValid()) && (videoDriver != nullptr) &&
        (std::strcmp(videoDriver, "x11") == 0)) {
        std::fputs("Unable to create the window's swap chain.\n", stderr);
        return SetupResult::SwapChainFailed;
    }
    if (isSetupCancelled()) {
        return SetupResult::Cancelled;
    }

    const rhi::RenderSampleCounts colorSamples =
        device->getSampleCountsSupported(RenderTargetInterface::colorBufferFormat(usesHDR));
    const rhi::RenderSampleCounts depthSamples =
        device->getSampleCountsSupported(RenderTargetInterface::depthBufferFormat());
    // The supported counts are bit masks, so the requested bit must be set for both colour and
    // depth. With masks 0b0111 and 0b0011 and a request of 0b0100 the result is 0, and
    // antialiasing is switched off. This comes before multisampling is built and before userConfig
    // is published, so both see the reduced setting.
    if ((colorSamples & depthSamples & userConfig.msaaSampleCount()) == 0) {
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    }
    const Multisampling multisampling(userConfig.msaaSampleCount(), capabilities.sampleLocations);

    shaderLibrary = factory.createShaderLibrary(usesHDR, usesHardwareResolve);
    if (shaderLibrary != nullptr) {
        // The callback is installed only for these two calls. It is removed afterwards because
        // updateMultisampling calls setupMultisamplingPipelines again later, when a setup
        // cancellation must not cut it short.
        shaderLibrary->setSetupCancellation(setupCancelled);
        shaderLibrary->setup(renderInterface.get(), device.get());
        shaderLibrary->setupMultisamplingPipelines(renderInterface.get(), device.get(), multisampling);
        shaderLibrary->setSetupCancellation(nullptr);
    }
    if (isSetupCancelled()) {
        return SetupResult::Cancelled;
    }

    const uint32_t n = threadsAvailable;
    rasterShaderCache = factory.createRasterShaderCache(shaderCompileThreads(n), uberPipelineThreads(n));
    if (rasterShaderCache != nullptr) {
        // The cache receives the library and the multisampling just used for the library's
        // pipelines. updateMultisampling repeats the two setups in this order.
        rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                                 multisampling);
    }
    textureCache = factory.createTextureCache(textureDirectWorker.get(), textureCopyWorker.get(), textureThreads(n),
                                              shaderLibrary.get());
    if (textureCache != nullptr) {
        textureCache->setMemoryBudget(textureMemoryBudget(description.dedicatedVideoMemory));
    }
    if (isSetupCancelled()) {
        return SetupResult::Cancelled;
    }

    // Both queues are constructed before either is started, since each receives a pointer to the
    // other.
    workloadQueue = std::make_unique<WorkloadQueue>(factory);
    presentQueue = std::make_unique<PresentQueue>(factory);
    sharedQueueResources = std::make_unique<SharedQueueResources>(factory);
    SharedQueueResources &shared = *sharedQueueResources;
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        // These are the fields updateUserConfig publishes later. The changed flag makes the first
        // configuration count as new, and a requested save waits until userConfigApplied turns
        // true.
        shared.userConfig = userConfig;
        shared.userConfigChanged = true;
        shared.discardFramebuffers = false;
        shared.userConfigApplied = false;
    }
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        shared.emulatorConfig = emulatorConfig;
    }
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        shared.enhancementConfig = enhancementConfig;
    }
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        const uint32_t width = swapChain->getWidth();
        const uint32_t height = swapChain->getHeight();
        // The change is flagged only if the size differs from the stored one, so a repeated size
        // triggers nothing.
        if ((width != shared.swapChainWidth) || (height != shared.swapChainHeight)) {
            shared.swapChainWidth = width;
            shared.swapChainHeight = height;
            shared.swapChainSizeChanged = true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(shared.configMutex);
        shared.displayRefreshRate = appWindow->getRefreshRate();
    }
    // The manager learns the sample count and colour format before the queues start, so no target
    // is created with other values.
    if (shared.renderTargetManager != nullptr) {
        shared.renderTargetManager->setMultisampling(multisampling);
        shared.renderTargetManager->setUsesHDR(usesHDR);
    }

    WorkloadQueue::Ext workloadExt;
    workloadExt.device = device.get();
    workloadExt.workloadGraphicsWorker = workloadGraphicsWorker.get();
    workloadExt.bufferUploaders[0] = bufferUploaders[3].get();
    workloadExt.bufferUploaders[1] = bufferUploaders[4].get();
    workloadExt.bufferUploaders[2] = bufferUploaders[5].get();
    workloadExt.presentQueue = presentQueue.get();
    workloadExt.sharedQueueResources = sharedQueueResources.get();
    workloadExt.rasterShaderCache = rasterShaderCache.get();
    workloadExt.textureCache = textureCache.get();
    workloadExt.shaderLibrary = shaderLibrary.get();
    workloadExt.chosenGraphicsAPI = uint32_t(chosenGraphicsAPI);
    // Everything the workload thread may reach, including the shared configuration, has to be in
    // place by now.
    workloadQueue->start(workloadExt);

    PresentQueue::Ext presentExt;
    presentExt.appWindow = appWindow.get();
    presentExt.device = device.get();
    presentExt.swapChain = swapChain.get();
    presentExt.presentGraphicsWorker = presentGraphicsWorker.get();
    presentExt.workloadQueue = workloadQueue.get();
    presentExt.sharedQueueResources = sharedQueueResources.get();
    presentExt.shaderLibrary = shaderLibrary.get();
    presentExt.chosenGraphicsAPI = uint32_t(chosenGraphicsAPI);
    presentQueue->start(presentExt);

    // The state comes last because it is given both running queues. It also receives the addresses
    // of this object's configurations and timers, so it must not outlive the application; end()
    // destroys it first.
    if (state != nullptr) {
        StateSetup stateSetup;
        stateSetup.application = this;
        stateSetup.appWindow = appWindow.get();
        stateSetup.gbiManager = gbiManager.get();
        stateSetup.device = device.get();
        stateSetup.swapChain = swapChain.get();
        stateSetup.framebufferGraphicsWorker = framebufferGraphicsWorker.get();
        stateSetup.shaderLibrary = shaderLibrary.get();
        stateSetup.bufferUploaders[0] = bufferUploaders[0].get();
        stateSetup.bufferUploaders[1] = bufferUploaders[1].get();
        stateSetup.bufferUploaders[2] = bufferUploaders[2].get();
        stateSetup.workloadQueue = workloadQueue.get();
        stateSetup.presentQueue = presentQueue.get();
        stateSetup.sharedQueueResources = sharedQueueResources.get();
        stateSetup.rasterShaderCache = rasterShaderCache.get();
        stateSetup.textureCache = textureCache.get();
        stateSetup.emulatorConfig = &emulatorConfig;
        stateSetup.enhancementConfig = &enhancementConfig;
        stateSetup.userConfig = &userConfig;
        stateSetup.displayListTimer = &displayListTimer;
        stateSetup.screenUpdateTimer = &screenUpdateTimer;
        stateSetup.chosenGraphicsAPI = uint32_t(chosenGraphicsAPI);
        state->setup(stateSetup);
        if (gbiManager != nullptr) {
            state->setRDPListDescription(gbiManager->rdpListDescription());
        }
    }
    return SetupResult::Success;
}

// Stops the threads, then frees the objects in an order that keeps each one's dependencies alive.
// Members may be null here, as setup can stop at many points.
void Application::end() {
    // The shader builds stop first: their threads end beside the queues' joins.
    if (rasterShaderCache != nullptr) {
        rasterShaderCache->stopCompiling();
    }
    // Both queue threads wait on each other (ids, batches): stop and join both before either
    // queue goes away.
    if (workloadQueue != nullptr) {
        workloadQueue->requestStop();
    }
    if (presentQueue != nullptr) {
        presentQueue->requestStop();
    }
    if (workloadQueue != nullptr) {
        workloadQueue->join();
    }
    if (presentQueue != nullptr) {
        presentQueue->join();
    }

    // The state holds raw pointers to the queues and caches, so it goes before them.
    state.reset();
    workloadQueue.reset();
    presentQueue.reset();
    // The hooks were given the interface and the device in setup, so they are shut down while both
    // still exist.
    if (device != nullptr) {
        const UIHooks uiHooks = getUIHooks();
        if (uiHooks.deinit != nullptr) {
            uiHooks.deinit();
        }
    }
    for (std::unique_ptr<BufferUploaderInterface> &uploader : bufferUploaders) {
        uploader.reset();
    }
    sharedQueueResources.reset();
    rasterShaderCache.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    // The swap chain was created by the present worker's command queue and must go before that
    // worker.
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    // The workers, caches and library were made with this device, and the device was made by the
    // interface, so these two go last and in this order.
    device.reset();
    renderInterface.reset();
    FileDialog::finish();
}

} // namespace DLR
