// The renderer application on Vulkan with doubles of its later subsystems: the set-up's
// results for injected failures, the pools, budget, swap chain and antialiasing it derives from
// the device, a presenter made ahead of it taken over, the hot keys through the SDL event filter, and a teardown that joins both queue
// threads while each waits for the other.
#include <gtest/gtest.h>

#include "dlr/services/file_dialog.h"

#include <dirent.h>

#include <fstream>
#include <map>
#include <thread>

#include <SDL.h>

#include "application_window_test.h"
#include "vulkan/vulkan_swap_chain.h"

namespace {

using dlr_test::ApplicationDoubles;
using dlr_test::validatedInterface;
using DLR::UserConfiguration;
using Result = DLR::Application::SetupResult;

// Standard error without the window's notes about the display.
std::string withoutDisplayNotes(const std::string &text) {
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = (end == std::string::npos) ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.rfind("SDL_GetCurrentDisplayMode", 0) != 0) {
            result += line;
        }
        start = end;
    }
    return result;
}

// The texture count the surface gives for a request.
uint32_t surfaceTextureCount(rhi::RenderDevice *device, rhi::RenderSwapChain *swapChain, uint32_t requested) {
    auto *vulkan = static_cast<rhi::VulkanSwapChain *>(swapChain);
    VkSurfaceCapabilitiesKHR capabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(static_cast<rhi::VulkanDevice *>(device)->physicalDevice, vulkan->surface,
                                              &capabilities);
    return rhi::VulkanSwapChain::clampTextureCount(requested, capabilities.minImageCount, capabilities.maxImageCount);
}

std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return names;
    }
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

int threadsNamed(const std::string &name) {
    const std::vector<std::string> names = threadNames();
    return int(std::count(names.begin(), names.end(), name));
}

// Threads that the driver or the validation layer start from one of ours inherit its name (the
// layer may start threads of its own at a submission of a workload thread on the shared device,
// and they live as long as that device): a test counts ours as the threads beyond those
// present before its application started.
const char *const QueueThreadNames[] = {"DLR Present", "DLR Workload", "DLR Idle"};

// The count once it settles: a new thread names itself when it runs, a joined one leaves the
// task list as it is released.
int threadsNamedSettled(const std::string &name, int expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int count = threadsNamed(name);
    while ((count != expected) && (std::chrono::steady_clock::now() < end)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = threadsNamed(name);
    }
    return count;
}

class ApplicationTest : public dlr_test::ApplicationWindowTest {
protected:
    ApplicationTest() : ApplicationWindowTest("dlr_application") {}

    std::unique_ptr<DLR::Application> makeApplication() {
        DLR::ApplicationConfiguration configuration;
        configuration.appId = "dlr";
        configuration.detectDataPath = true;
        configuration.useConfigurationFile = false;
        return std::make_unique<DLR::Application>(core, configuration);
    }

    uint32_t interrupt = 0;
    DLR::ApplicationCore core{.RDRAM = rdram, .MI_INTR_REG = &interrupt};
};

TEST_F(ApplicationTest, InjectedFailuresGiveTheirSetUpResults) {
    struct Case {
        const char *name;
        bool librariesLoad;
        ApplicationDoubles::InterfaceMode mode;
        UserConfiguration::GraphicsAPI configured;
        Result result;
        const char *message;
        std::vector<UserConfiguration::GraphicsAPI> interfacesTried;
    };
    using API = UserConfiguration::GraphicsAPI;
    using Mode = ApplicationDoubles::InterfaceMode;
    const Case cases[] = {
        {"libraries missing", false, Mode::Vulkan, API::Automatic, Result::DynamicLibrariesMissing,
         "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n", {}},
        {"Metal", true, Mode::Vulkan, API::Metal, Result::UnsupportedGraphicsAPI,
         "Metal is not supported on this platform. Please select a different Graphics API.\n", {}},
        {"no interface", true, Mode::None, API::Automatic, Result::GraphicsAPIFailed,
         "Unable to initialize graphics API.\n", {API::Vulkan}},
        {"no device", true, Mode::NoDevice, API::Vulkan, Result::NoCompatibleDevice,
         "Unable to find compatible graphics device.\n", {API::Vulkan}},
        // A D3D12 choice draws through Vulkan, which has no fallback of its own.
        {"D3D12 without a Vulkan device", true, Mode::NoDevice, API::D3D12, Result::NoCompatibleDevice,
         "D3D12 is not supported on this platform. Using Vulkan instead.\n"
         "Unable to find compatible graphics device.\n",
         {API::Vulkan}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationDoubles factory;
        factory.makeInterface = validatedInterface;
        factory.librariesLoad = c.librariesLoad;
        factory.interfaceMode = c.mode;
        dlr_test::FactoryInstallation installation(factory);
        std::unique_ptr<DLR::Application> app = makeApplication();
        app->userConfig.graphicsAPI = c.configured;
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), c.result);
        EXPECT_EQ(withoutDisplayNotes(testing::internal::GetCapturedStderr()), c.message);
        EXPECT_EQ(factory.interfaceRequests, c.interfacesTried);
        EXPECT_FALSE(app->device);
        if (c.result == Result::DynamicLibrariesMissing) {
            EXPECT_FALSE(app->appWindow);
        }
        if (c.configured == API::Metal) {
            EXPECT_EQ(app->chosenGraphicsAPI, API::Metal);
        }
        EXPECT_EQ(threadsNamed("DLR Present"), 0);
    }
}

TEST_F(ApplicationTest, SetUpSizesItsPoolsBudgetSwapChainAndAntialiasingFromTheDevice) {
    struct Case {
        uint32_t threads;
        uint32_t displayBuffering;
        UserConfiguration::Antialiasing configured;
        uint32_t compileThreads, uberThreads, textureThreads;
        uint32_t requestedTextures;
    };
    using AA = UserConfiguration::Antialiasing;
    // lavapipe renders 1 or 4 samples: 8x falls back to none, 4x stays.
    const Case cases[] = {
        {1, 0, AA::MSAA8X, 1, 1, 1, 2},
        {4, 1, AA::MSAA4X, 2, 2, 1, 3},
        {8, 0, AA::None, 4, 6, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.threads);
        std::map<std::string, int> before;
        for (const char *name : QueueThreadNames) {
            before[name] = threadsNamed(name);
        }
        ApplicationDoubles factory;
        factory.makeInterface = validatedInterface;
        dlr_test::FactoryInstallation installation(factory);
        std::unique_ptr<DLR::Application> app = makeApplication();
        app->threadsAvailable = c.threads;
        app->userConfig.displayBuffering = c.displayBuffering;
        app->userConfig.antialiasing = c.configured;
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(0), Result::Success);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Device Name: llvmpipe"), std::string::npos) << out;
        EXPECT_NE(out.find("Device Vendor: 0x10005\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Driver Version: 0x"), std::string::npos) << out;

        ASSERT_NE(factory.rasterShaderCache, nullptr);
        EXPECT_EQ(factory.rasterShaderCache->compileThreads, c.compileThreads);
        EXPECT_EQ(factory.rasterShaderCache->uberThreads, c.uberThreads);
        ASSERT_NE(factory.textureCache, nullptr);
        EXPECT_EQ(factory.textureCache->threads, c.textureThreads);
        EXPECT_EQ(factory.textureCache->budget,
                  DLR::textureMemoryBudget(app->device->getDescription().dedicatedVideoMemory));
        // Two or three textures asked for, raised to the surface's minimum where it has one.
        EXPECT_EQ(app->swapChain->getTextureCount(),
                  surfaceTextureCount(app->device.get(), app->swapChain.get(), c.requestedTextures));
        const AA expected = (c.configured == AA::MSAA8X) ? AA::None : c.configured;
        EXPECT_EQ(app->userConfig.antialiasing, expected);
        {
            std::lock_guard<std::mutex> lock(app->sharedQueueResources->configMutex);
            EXPECT_EQ(app->sharedQueueResources->userConfig.antialiasing, expected);
            EXPECT_EQ(app->sharedQueueResources->swapChainWidth, app->swapChain->getWidth());
            EXPECT_TRUE(app->sharedQueueResources->userConfigChanged);
        }
        ASSERT_NE(factory.state, nullptr);
        EXPECT_TRUE(factory.state->setUp);
        for (const char *name : QueueThreadNames) {
            EXPECT_EQ(threadsNamedSettled(name, before[name] + 1), before[name] + 1) << name;
        }
        app->end();
        for (const char *name : QueueThreadNames) {
            EXPECT_EQ(threadsNamedSettled(name, before[name]), before[name]) << name;
        }
    }
}

// A presenter made ahead for the application's window (its cleared image presented, under the
// validation layer) is the set-up's interface, device, present worker and swap chain; one for
// another window, or a choice of Metal, is dropped, and a presenter without a device gives the
// set-up's message once, without a second try.
TEST_F(ApplicationTest, PresenterMadeAheadIsTakenOverForItsWindowOnly) {
    struct Case {
        const char *name;
        ApplicationDoubles::InterfaceMode mode;
        UserConfiguration::GraphicsAPI configured;
        bool sameWindow;
        Result result;
        const char *message;
        size_t interfacesMade;   // the presenter's one, and the set-up's own
        bool adopted;
    };
    using API = UserConfiguration::GraphicsAPI;
    using Mode = ApplicationDoubles::InterfaceMode;
    const Case cases[] = {
        {"its window", Mode::Vulkan, API::Automatic, true, Result::Success, "", 1, true},
        {"another window", Mode::Vulkan, API::Automatic, false, Result::Success, "", 2, false},
        {"Metal chosen", Mode::Vulkan, API::Metal, true, Result::UnsupportedGraphicsAPI,
         "Metal is not supported on this platform. Please select a different Graphics API.\n", 1, false},
        {"no device", Mode::NoDevice, API::Vulkan, true, Result::NoCompatibleDevice,
         "Unable to find compatible graphics device.\n", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Window *window = SDL_CreateWindow("prepared", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                              SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_Window *other = SDL_CreateWindow("other", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                             SDL_WINDOW_VULKAN);
        ASSERT_NE(other, nullptr) << SDL_GetError();
        {
            ApplicationDoubles factory;
            factory.makeInterface = validatedInterface;
            factory.interfaceMode = c.mode;
            dlr_test::FactoryInstallation installation(factory);
            std::unique_ptr<DLR::PreparedPresenter> prepared = DLR::preparePresenter([&] { return window; }, 3);
            ASSERT_NE(prepared, nullptr);
            EXPECT_EQ(prepared->window, window);
            const bool made = c.mode == Mode::Vulkan;
            EXPECT_EQ(prepared->device != nullptr, made);
            EXPECT_EQ(prepared->swapChain != nullptr, made);
            EXPECT_EQ(prepared->presented, made);
            const rhi::RenderDevice *device = prepared->device.get();
            const rhi::RenderSwapChain *swapChain = prepared->swapChain.get();
            const DLR::RenderWorker *worker = prepared->presentGraphicsWorker.get();

            core.window = c.sameWindow ? window : other;
            std::unique_ptr<DLR::Application> app = makeApplication();
            app->userConfig.graphicsAPI = c.configured;
            app->userConfig.displayBuffering = 1;
            app->preparedPresenter = std::move(prepared);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            EXPECT_EQ(app->setup(0), c.result);
            EXPECT_EQ(withoutDisplayNotes(testing::internal::GetCapturedStderr()), c.message);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(app->preparedPresenter, nullptr);
            EXPECT_EQ(factory.interfaceRequests.size(), c.interfacesMade);
            if (c.adopted) {
                EXPECT_EQ(app->device.get(), device);
                EXPECT_EQ(app->swapChain.get(), swapChain);
                EXPECT_EQ(app->presentGraphicsWorker.get(), worker);
            }
            if (c.result == Result::Success) {
                ASSERT_NE(app->swapChain, nullptr);
                EXPECT_EQ(app->swapChain->getWindow(), static_cast<rhi::RenderWindow>(core.window));
            } else {
                EXPECT_FALSE(app->device);
            }
            app->end();
        }
        core.window = nullptr;
        SDL_DestroyWindow(other);
        SDL_DestroyWindow(window);
    }
}

// A quit while the renderer is set up: the set-up asks between its steps (window, interface,
// device, swap chain, shader library, caches) and ends with Cancelled at whichever question
// answers true, before any queue thread starts and without a message; the objects made so far
// go with it.
TEST_F(ApplicationTest, CancelledSetUpEndsAtTheNextStepWithoutThreadsOrMessages) {
    int questions = 0;
    {
        ApplicationDoubles factory;
        factory.makeInterface = validatedInterface;
        dlr_test::FactoryInstallation installation(factory);
        std::unique_ptr<DLR::Application> app = makeApplication();
        app->setupCancelled = [&] {
            questions++;
            return false;
        };
        testing::internal::CaptureStdout();
        EXPECT_EQ(app->setup(0), Result::Success);
        testing::internal::GetCapturedStdout();
    }
    ASSERT_GE(questions, 4);
    const int presentBefore = threadsNamed("DLR Present");
    const int workloadBefore = threadsNamed("DLR Workload");
    for (int cancelAt = 1; cancelAt <= questions; cancelAt++) {
        SCOPED_TRACE(cancelAt);
        ApplicationDoubles factory;
        factory.makeInterface = validatedInterface;
        dlr_test::FactoryInstallation installation(factory);
        std::unique_ptr<DLR::Application> app = makeApplication();
        int asked = 0;
        app->setupCancelled = [&] { return ++asked >= cancelAt; };
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), Result::Cancelled);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(withoutDisplayNotes(testing::internal::GetCapturedStderr()), "");
        EXPECT_EQ(asked, cancelAt);
        EXPECT_EQ(app->workloadQueue, nullptr);
        EXPECT_EQ(app->presentQueue, nullptr);
        EXPECT_TRUE((factory.state == nullptr) || !factory.state->setUp);
        EXPECT_EQ(threadsNamed("DLR Present"), presentBefore);
        EXPECT_EQ(threadsNamed("DLR Workload"), workloadBefore);
        app->end();
        EXPECT_EQ(app->device, nullptr);
    }
}

TEST(ApplicationPools, BudgetAndThreadCounts) {
    constexpr uint64_t MiB = 1024 * 1024;
    EXPECT_EQ(DLR::textureMemoryBudget(0), 512 * MiB);
    EXPECT_EQ(DLR::textureMemoryBudget(300 * MiB), 512 * MiB);
    EXPECT_EQ(DLR::textureMemoryBudget(768 * MiB), 512 * MiB);
    EXPECT_EQ(DLR::textureMemoryBudget(3 * 1024 * MiB), 2 * 1024 * MiB);
    EXPECT_EQ(DLR::textureMemoryBudget(UINT64_MAX / 2), (2 * (UINT64_MAX / 2)) / 3);
    const uint32_t expected[][4] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 1}, {8, 4, 6, 2}, {16, 8, 14, 4}};
    for (const auto &row : expected) {
        EXPECT_EQ(DLR::shaderCompileThreads(row[0]), row[1]) << row[0];
        EXPECT_EQ(DLR::uberPipelineThreads(row[0]), row[2]) << row[0];
        EXPECT_EQ(DLR::textureThreads(row[0]), row[3]) << row[0];
    }
}

SDL_Event keyDown(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.state = SDL_PRESSED;
    return event;
}

// SDL_PushEvent runs the event filter: 0 means the filter consumed the event.
int push(SDL_Scancode scancode) {
    SDL_Event event = keyDown(scancode);
    const int result = SDL_PushEvent(&event);
    SDL_FlushEvent(SDL_KEYDOWN);
    return result;
}

TEST_F(ApplicationTest, HotKeysThroughTheSDLEventFilter) {
    dlr_test::FactoryInstallation installation(doubles);
    std::unique_ptr<DLR::Application> app = makeApplication();
    ASSERT_EQ(app->setup(0), Result::Success);
    // The first screen update installs the filter.
    app->updateScreen();

    EXPECT_EQ(push(SDL_SCANCODE_F1), 0);
    EXPECT_EQ(doubles.inspectorsAlive, 1);
    EXPECT_TRUE(app->inspectorOpened);
    app->inspectorOpened = false;
    EXPECT_EQ(push(SDL_SCANCODE_F1), 0);
    EXPECT_EQ(doubles.inspectorsAlive, 0);
    EXPECT_FALSE(app->inspectorOpened);
    EXPECT_EQ(push(SDL_SCANCODE_F1), 0);
    EXPECT_EQ(doubles.inspectorsAlive, 1);
    EXPECT_EQ(doubles.inspectorsCreated, 2);
    EXPECT_TRUE(app->inspectorOpened);

    // Developer keys never reach the game; without developer mode they change nothing.
    EXPECT_EQ(push(SDL_SCANCODE_F3), 0);
    EXPECT_FALSE(app->presentQueue->forceRAMImage);
    EXPECT_EQ(push(SDL_SCANCODE_F4), 0);
    EXPECT_FALSE(doubles.textureCache->developerSwitch);
    app->userConfig.developerMode = true;
    EXPECT_EQ(push(SDL_SCANCODE_F3), 0);
    EXPECT_TRUE(app->presentQueue->forceRAMImage);
    EXPECT_EQ(push(SDL_SCANCODE_F4), 0);
    EXPECT_TRUE(doubles.textureCache->developerSwitch);
    EXPECT_EQ(push(SDL_SCANCODE_F5), 1);

    // While the inspector takes input, F1 goes to it and the inspector stays.
    doubles.inspectorTakesInput = true;
    EXPECT_EQ(push(SDL_SCANCODE_F1), 0);
    EXPECT_EQ(push(SDL_SCANCODE_F5), 0);
    EXPECT_EQ(doubles.inspectorsAlive, 1);
    doubles.inspectorTakesInput = false;

    // During a file dialog the renderer thread holds the present queue's lock: F1 to F4 are
    // taken from the game and do nothing.
    DLR::FileDialog::isOpen = true;
    EXPECT_EQ(push(SDL_SCANCODE_F1), 0);
    EXPECT_EQ(push(SDL_SCANCODE_F3), 0);
    DLR::FileDialog::isOpen = false;
    EXPECT_EQ(doubles.inspectorsAlive, 1);
    EXPECT_EQ(doubles.inspectorsCreated, 2);
    EXPECT_TRUE(app->presentQueue->forceRAMImage);
    app->end();
    EXPECT_EQ(doubles.inspectorsAlive, 0);
}

// Teardown while each queue thread waits for the other: the present thread for a workload
// that is never rendered, the workload thread for a present entry that is never shown.
TEST_F(ApplicationTest, EndJoinsBothQueueThreadsWhileEachWaitsForTheOther) {
    std::map<std::string, int> before;
    for (const char *name : QueueThreadNames) {
        before[name] = threadsNamed(name);
    }
    dlr_test::FactoryInstallation installation(doubles);
    std::unique_ptr<DLR::Application> app = makeApplication();
    ASSERT_EQ(app->setup(0), Result::Success);
    DLR::PresentQueue &present = *app->presentQueue;
    DLR::WorkloadQueue &workload = *app->workloadQueue;

    DLR::PresentEntry &entry = present.entries[present.ring.writeIndex()];
    entry.presentId = 1;
    entry.workloadId = 5;
    ASSERT_TRUE(present.advanceToNextPresent());
    auto &w = static_cast<dlr_test::WorkloadDouble &>(*workload.workloads[workload.ring.writeIndex()]);
    w.workloadId = 1;
    w.present = 3;
    ASSERT_TRUE(workload.advanceToNextWorkload());
    // Both threads took their item and are inside their waits.
    auto taken = [&] {
        return (present.ring.readIndex() == 1) && (workload.ring.readIndex() == 1);
    };
    while (!taken()) {
        std::this_thread::yield();
    }
    while (present.stepMutex.try_lock()) {
        present.stepMutex.unlock();
        std::this_thread::yield();
    }
    while (workload.processingMutex.try_lock()) {
        workload.processingMutex.unlock();
        std::this_thread::yield();
    }

    app->end();
    EXPECT_FALSE(app->presentQueue);
    EXPECT_FALSE(app->workloadQueue);
    EXPECT_FALSE(app->device);
    for (const char *name : QueueThreadNames) {
        EXPECT_EQ(threadsNamedSettled(name, before[name]), before[name]) << name;
    }
}

} // namespace
