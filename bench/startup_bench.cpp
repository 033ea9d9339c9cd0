// Start-up: the program (the test microcode build, as installed: its assets beside it, the
// whole game's synthetic ROM as base.z64) from its start to its first presented frame, against a
// bare SDL window presenting one cleared Vulkan image, both started as processes in the same run.
// A frame counts as presented at the first drawing the X server reports on the window (DAMAGE
// extension, watched from the window's creation; a window shown before the watch began reports
// itself whole once as the watch starts, which is not counted), or once it shows a pixel that
// is not black (polled on rows across it), whichever comes first. Each program runs with a shader cache folder of its own for
// the driver (MESA_SHADER_CACHE_DIR): the first run of the program starts on an empty one (cold),
// the next ones on what it left (warm); the shaders compiled in a run are the entries it added.
// Figures: warm start-up over the bare window (goal: at most 1.5), warm over cold, and the
// shaders compiled cold and warm. Fails when a window never shows its frame or the cold run
// compiled no shader.
//
// The same program run as `startup_bench --bare-window` is the bare window.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kravel_test/game_data/whole_game.h"
#include "bench_support.h"
#include "x11_windows.h"

// X11 last: its macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using program_test::display;
using program_test::window_pid;
using Clock = std::chrono::steady_clock;

// The bare window --------------------------------------------------------------------------------

volatile std::sig_atomic_t stop_requested = 0;

int bare_window() {
    std::signal(SIGTERM, [](int) { stop_requested = 1; });
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 10;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720,
                                          SDL_WINDOW_VULKAN);
    if (window == nullptr) return 11;
    unsigned extension_count = 0;
    SDL_Vulkan_GetInstanceExtensions(window, &extension_count, nullptr);
    std::vector<const char*> extensions(extension_count);
    SDL_Vulkan_GetInstanceExtensions(window, &extension_count, extensions.data());
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instance_info{};
    instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance_info.pApplicationInfo = &app;
    instance_info.enabledExtensionCount = extension_count;
    instance_info.ppEnabledExtensionNames = extensions.data();
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&instance_info, nullptr, &instance) != VK_SUCCESS) return 12;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window, instance, &surface)) return 13;
    std::uint32_t device_count = 0;
    vkEnumeratePhysicalDevices(instance, &device_count, nullptr);
    std::vector<VkPhysicalDevice> devices(device_count);
    vkEnumeratePhysicalDevices(instance, &device_count, devices.data());
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    for (VkPhysicalDevice d : devices) {
        std::uint32_t n = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(d, &n, nullptr);
        std::vector<VkQueueFamilyProperties> families(n);
        vkGetPhysicalDeviceQueueFamilyProperties(d, &n, families.data());
        for (std::uint32_t f = 0; f < n && physical == VK_NULL_HANDLE; f++) {
            VkBool32 present = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(d, f, surface, &present);
            if (present && (families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) {
                physical = d;
                family = f;
            }
        }
    }
    if (physical == VK_NULL_HANDLE) return 14;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = 1;
    device_info.ppEnabledExtensionNames = device_extensions;
    VkDevice device = VK_NULL_HANDLE;
    if (vkCreateDevice(physical, &device_info, nullptr, &device) != VK_SUCCESS) return 15;
    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(device, family, 0, &queue);

    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps);
    std::uint32_t format_count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &format_count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(format_count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &format_count, formats.data());
    if (formats.empty()) return 16;
    VkSwapchainCreateInfoKHR swap_info{};
    swap_info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    swap_info.surface = surface;
    swap_info.minImageCount = std::max(2u, caps.minImageCount);
    if (caps.maxImageCount != 0) swap_info.minImageCount = std::min(swap_info.minImageCount, caps.maxImageCount);
    swap_info.imageFormat = formats[0].format;
    swap_info.imageColorSpace = formats[0].colorSpace;
    swap_info.imageExtent = caps.currentExtent.width != 0xFFFFFFFF ? caps.currentExtent : VkExtent2D{1280, 720};
    swap_info.imageArrayLayers = 1;
    swap_info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    swap_info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    swap_info.preTransform = caps.currentTransform;
    swap_info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    swap_info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    swap_info.clipped = VK_TRUE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    if (vkCreateSwapchainKHR(device, &swap_info, nullptr, &swapchain) != VK_SUCCESS) return 17;
    std::uint32_t image_count = 0;
    vkGetSwapchainImagesKHR(device, swapchain, &image_count, nullptr);
    std::vector<VkImage> images(image_count);
    vkGetSwapchainImagesKHR(device, swapchain, &image_count, images.data());

    VkCommandPoolCreateInfo pool_info{};

    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.queueFamilyIndex = family;
    VkCommandPool pool = VK_NULL_HANDLE;
    vkCreateCommandPool(device, &pool_info, nullptr, &pool);
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device, &alloc, &commands);
    VkSemaphoreCreateInfo semaphore_info{};
    semaphore_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore acquired = VK_NULL_HANDLE, cleared = VK_NULL_HANDLE;
    vkCreateSemaphore(device, &semaphore_info, nullptr, &acquired);
    vkCreateSemaphore(device, &semaphore_info, nullptr, &cleared);

    std::uint32_t index = 0;
    if (vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &index) != VK_SUCCESS) return 18;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(commands, &begin);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = images[index];
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    const VkClearColorValue colour{{0.25f, 0.5f, 0.75f, 1.0f}};
    vkCmdClearColorImage(commands, images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                         &barrier.subresourceRange);
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = 0;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &barrier);
    vkEndCommandBuffer(commands);
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &cleared;
    if (vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS) return 19;
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &cleared;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &index;
    if (vkQueuePresentKHR(queue, &present) != VK_SUCCESS) return 20;
    vkQueueWaitIdle(queue);
    while (!stop_requested) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_Delay(5);
    }
    vkDeviceWaitIdle(device);
    vkDestroySemaphore(device, acquired, nullptr);
    vkDestroySemaphore(device, cleared, nullptr);
    vkDestroyCommandPool(device, pool, nullptr);
    vkDestroySwapchainKHR(device, swapchain, nullptr);
    vkDestroyDevice(device, nullptr);
    vkDestroySurfaceKHR(instance, surface, nullptr);
    vkDestroyInstance(instance, nullptr);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// Watching a process's window ---------------------------------------------------------------------

void find_windows(Display* d, Window w, pid_t pid, Window& best, long& best_area) {
    if (window_pid(d, w) == pid) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && long(a.width) * a.height > best_area) {
            best = w;
            best_area = long(a.width) * a.height;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) find_windows(d, children[i], pid, best, best_area);
        if (children) XFree(children);
    }
}

// Whether the window shows a pixel that is not black on one of nine rows across it.
bool shows_a_frame(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return false;
    for (int k = 1; k <= 9; k++) {
        XImage* row = XGetImage(d, w, 0, a.height * k / 10, unsigned(a.width), 1, AllPlanes, ZPixmap);
        if (row == nullptr) continue;
        bool lit = false;
        for (int x = 0; x < a.width && !lit; x++) lit = (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
        XDestroyImage(row);
        if (lit) return true;
    }
    return false;
}

struct Run {
    double seconds = -1;   // start to the first frame shown; -1: none in time
    std::string error;
};

std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename() != "index") n++;
    }
    return n;
}

// Starts `exe` in `folder` with `env` added, waits for its first frame, lets it run on for
// `run_on` (its shader threads fill the cache) and, given a `cache` folder, until the driver has
// written an entry there (at most 30 s more: on a loaded machine its writer thread lags the
// compiles, and the kill below drops what it has not written), then ends it.
Run time_to_first_frame(const fs::path& exe, const std::vector<std::string>& args, const fs::path& folder,
                        const std::vector<std::string>& env, const fs::path& log,
                        std::chrono::milliseconds run_on = std::chrono::milliseconds(0),
                        const fs::path* cache = nullptr) {
    Display* d = display();
    if (d == nullptr) return {-1, "no X display (DISPLAY is not set)"};
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    for (const std::string& e : env) entries.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {exe.string()};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Top-level windows are watched from their creation: a damage object made once the window is
    // mapped would miss what was drawn before it.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "could not start " + exe.string()};
    Run run;
    // A damage object made on a window already shown reports the whole window at once: that
    // report is not a drawing. Made under a server grab, so that the window's state is known for it.
    struct Watched {
        Window window;
        Damage damage;
        int reports = 0;   // drawings, and the report of the damage object's creation
        int initial = 0;   // 1 when the window was shown as the object was made
    };
    std::vector<Watched> watched;
    auto watch = [&](Window w) {
        for (const Watched& x : watched) {
            if (x.window == w) return;
        }
        XGrabServer(d);
        Watched x{w, XDamageCreate(d, w, XDamageReportRawRectangles)};
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) x.initial = 1;
        XUngrabServer(d);
        XFlush(d);
        watched.push_back(x);
    };
    Window window = 0;
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(d, &damage_event, &damage_error)) run.error = "the X server has no DAMAGE extension";
    while (run.error.empty() && Clock::now() - start < std::chrono::seconds(60)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            run.error = exe.filename().string() + " ended before it showed a frame (its output: " + log.string() + ")";
            break;
        }
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == CreateNotify && e.xcreatewindow.parent == DefaultRootWindow(d)) {
                watch(e.xcreatewindow.window);
            } else if (e.type == damage_event + XDamageNotify) {
                // Each drawing comes as one or more events, the last with `more` unset.
                const auto& notify = reinterpret_cast<XDamageNotifyEvent&>(e);
                for (Watched& w : watched) {
                    if (w.window == notify.drawable && !notify.more) w.reports++;
                }
            }
        }
        if (window == 0) {
            long area = 0;
            find_windows(d, DefaultRootWindow(d), pid, window, area);
            // Below a window manager's frame it was not seen as it was created.
            if (window != 0) watch(window);
        }
        bool damaged = false;
        for (const Watched& w : watched) {
            if (w.window == window) damaged = w.reports > w.initial;
        }
        if (window != 0 && (damaged || shows_a_frame(d, window))) {
            run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        usleep(1000);
    }
    XSelectInput(d, DefaultRootWindow(d), NoEventMask);
    for (const Watched& w : watched) XDamageDestroy(d, w.damage);
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
    }
    if (run.seconds < 0 && run.error.empty()) run.error = exe.filename().string() + " showed no frame within 60 s";
    // Its end is not measured: the driver's cache entries are written as it compiles them.
    if (pid > 0 && run.seconds >= 0) {
        const auto until = Clock::now() + run_on, last = until + std::chrono::seconds(30);
        auto running = [&] {
            if (waitpid(pid, nullptr, WNOHANG) != pid) return true;
            pid = -1;   // ended by itself: nothing left to kill
            return false;
        };
        while (Clock::now() < until && running()) usleep(20000);
        while (pid > 0 && cache != nullptr && files_in(*cache) == 0 && Clock::now() < last && running()) usleep(20000);
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string self_path;

void BM_StartUp(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("kravel_startup_bench_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path install = root / "program", bare = root / "bare";
    const fs::path program_cache = root / "program-cache", bare_cache = root / "bare-cache";
    for (const fs::path& p : {install, bare, program_cache, bare_cache}) fs::create_directories(p);
    const fs::path exe = install / fs::path(KRAVEL_STARTUP_PROGRAM).filename();
    std::error_code ec;
    fs::create_hard_link(KRAVEL_STARTUP_PROGRAM, exe, ec);
    if (ec) fs::copy_file(KRAVEL_STARTUP_PROGRAM, exe);
    fs::create_directory_symlink(KRAVEL_STARTUP_ASSETS, install / "assets");
    {
        const auto rom = kravel_test::game_data::whole_game_rom(KRAVEL_EXPECTED_CRC_PAIR).image;
        std::ofstream(install / "base.z64", std::ios::binary)
            .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    }
    const std::vector<std::string> common = {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11", "MESA_SHADER_CACHE_DISABLE=false"};
    auto with = [&](const fs::path& cache) {
        std::vector<std::string> env = common;
        env.push_back("MESA_SHADER_CACHE_DIR=" + cache.string());
        return env;
    };
    // A short run makes the cold run and one bare one: it checks that both show their frames.
    const int warm_runs = bench::rounds(3, 0);
    std::vector<double> bare_times, warm_times;
    double cold = -1;
    std::size_t cold_shaders = 0, warm_shaders = 0;
    std::string failure;
    for (auto _ : state) {
        // The cold run first (an empty cache folder; it runs on for 10 s, 2 s in a short run, so
        // that the shaders it builds after its first frame are in the cache too), then bare and
        // warm runs in turn.
        const Run first = time_to_first_frame(exe, {}, install, with(program_cache), root / "program-cold.txt",
                                              std::chrono::milliseconds(warm_runs > 0 ? 10000 : 2000), &program_cache);
        if (first.seconds < 0) {
            failure = first.error;
            break;
        }
        cold = first.seconds;
        cold_shaders = files_in(program_cache);   // to its first frame and after
        for (int r = 0; r < warm_runs && failure.empty(); r++) {
            const Run b = time_to_first_frame(self_path, {"--bare-window"}, bare, with(bare_cache), root / "bare.txt");
            if (b.seconds < 0) {
                failure = b.error;
                break;
            }
            const std::size_t before = files_in(program_cache);
            const Run w = time_to_first_frame(exe, {}, install, with(program_cache), root / "program-warm.txt");
            if (b.seconds < 0 || w.seconds < 0) {
                failure = b.seconds < 0 ? b.error : w.error;
                break;
            }
            bare_times.push_back(b.seconds);
            warm_times.push_back(w.seconds);
            warm_shaders = std::max(warm_shaders, files_in(program_cache) - before);
        }
        if (warm_runs == 0 && failure.empty()) {
            const Run b = time_to_first_frame(self_path, {"--bare-window"}, bare, with(bare_cache), root / "bare.txt");
            if (b.seconds < 0) failure = b.error;
            bare_times.push_back(b.seconds);
            warm_times.push_back(cold);
        }
        state.SetIterationTime(cold + std::accumulate(warm_times.begin(), warm_times.end(), 0.0));
    }
    if (failure.empty() && cold_shaders == 0) failure = "the cold run compiled no shader into its empty cache folder";
    if (!failure.empty()) {
        bench::fail(state, failure);
        return;
    }
    fs::remove_all(root, ec);
    const double warm = median(warm_times), bare_time = median(bare_times);
    state.counters["bare_ms"] = 1000 * bare_time;
    state.counters["warm_ms"] = 1000 * warm;
    state.counters["cold_ms"] = 1000 * cold;
    bench::Targets()
        .atMost("warm_over_bare", warm / bare_time, 1.5)
        .figure("warm_over_cold", warm / cold)
        .figure("shaders_compiled_cold", double(cold_shaders))
        .figure("shaders_compiled_warm", double(warm_shaders))
        .report(state);
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare-window") return bare_window();
    self_path = fs::canonical("/proc/self/exe").string();
    return bench::main(argc, argv);
}
