#include "dlr/tools/gizmo/context.h"
#include "dlr/tools/imgui_layer.h"
#include "platform/cursor_lock.h"

// Vulkan without prototypes: the back end calls through the pointers it loads.
#include "rhi/vulkan_native.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>

namespace DLR {
namespace {

std::atomic<KeyboardCaptureHook> keyboardCaptureHook{nullptr};

// Outlives every layer: ImGui's settings file name points into it.
std::string &iniPathStorage() {
    static std::string path;
    return path;
}

void reportVulkanResult(VkResult result) {
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", unsigned(result));
    }
}

PFN_vkVoidFunction loadVulkanFunction(const char *name, void *userData) {
    const auto *handles = static_cast<const rhi::VulkanNativeHandles *>(userData);
    return handles->getInstanceProcAddr(handles->instance, name);
}

// Runs `record` in a fresh command list on the queue and waits for it.
bool runOnQueue(rhi::RenderDevice *device, rhi::RenderCommandQueue *queue,
                const std::function<void(VkCommandBuffer)> &record) {
    std::unique_ptr<rhi::RenderCommandList> list = queue->createCommandList();
    std::unique_ptr<rhi::RenderCommandFence> fence = device->createCommandFence();
    if (list == nullptr || fence == nullptr) {
        return false;
    }
    list->begin();
    rhi::recordOutsideRenderPass(list.get(), record);
    list->end();
    rhi::RenderCommandList *lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    return queue->waitForCommandFence(fence.get());
}

} // namespace

void setKeyboardCaptureHook(KeyboardCaptureHook hook) { keyboardCaptureHook.store(hook); }

void ImGuiLayer::reportKeyboardCapture(bool captured) {
    if (captured == keyboardCaptured) {
        return;
    }
    keyboardCaptured = captured;
    if (const KeyboardCaptureHook hook = keyboardCaptureHook.load()) {
        hook(captured);
    }
}

struct ImGuiLayer::VulkanObjects {
    VkDevice device = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    rhi::RenderCommandQueue *queue = nullptr;
    bool initialised = false;

    ~VulkanObjects() {
        rhi::destroyRenderPass(device, renderPass);
        rhi::destroyDescriptorPool(device, descriptorPool);
    }
};

ImGuiLayer::ImGuiLayer(rhi::RenderDevice *device, rhi::RenderSwapChain *swapChain, uint32_t graphicsAPI,
                       SDL_Window *window)
    : device(device), sdlWindow(window) {
    IMGUI_CHECKVERSION();
    imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    ImGui::StyleColorsDark();
    ImGuiIO &io = ImGui::GetIO();
    // Without a settings path nothing is written (ImGui's default is the working folder).
    io.IniFilename = iniPathStorage().empty() ? nullptr : iniPathStorage().c_str();

    if (sdlWindow != nullptr) {
        {
            // The backend makes SDL cursors.
            std::lock_guard<std::mutex> cursorLock(platform::cursor_mutex());
            ImGui_ImplSDL2_InitForVulkan(sdlWindow);
        }
        int w = 0, h = 0;
        SDL_GetWindowSize(sdlWindow, &w, &h);
        width = float(w);
        height = float(h);
    } else if (swapChain != nullptr) {
        width = float(swapChain->getWidth());
        height = float(swapChain->getHeight());
    }

    rhi::VulkanNativeHandles handles;
    if (graphicsAPI == uint32_t(UserConfiguration::GraphicsAPI::Vulkan) &&
        rhi::vulkanNativeHandles(device, swapChain, handles) && ImGui_ImplVulkan_LoadFunctions(loadVulkanFunction, &handles)) {
        vulkanObjects = std::make_unique<VulkanObjects>();
        vulkanObjects->device = handles.device;
        vulkanObjects->queue = handles.commandQueue;
        vulkanObjects->renderPass =
            rhi::createRenderPass(handles.device, &handles.format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
        vulkanObjects->descriptorPool =
            rhi::createDescriptorPool(handles.device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, false);
        if (vulkanObjects->renderPass != VK_NULL_HANDLE && vulkanObjects->descriptorPool != VK_NULL_HANDLE) {
            ImGui_ImplVulkan_InitInfo info = {};
            info.Instance = handles.instance;
            info.PhysicalDevice = handles.physicalDevice;
            info.Device = handles.device;
            info.QueueFamily = handles.queueFamily;
            info.Queue = handles.queue;
            info.PipelineCache = VK_NULL_HANDLE;
            info.DescriptorPool = vulkanObjects->descriptorPool;
            info.Subpass = 0;
            info.MinImageCount = 2;
            info.ImageCount = 2;
            info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
            info.Allocator = nullptr;
            info.CheckVkResultFn = reportVulkanResult;
            vulkanObjects->initialised = ImGui_ImplVulkan_Init(&info, vulkanObjects->renderPass);
        }
        if (vulkanObjects->initialised) {
            runOnQueue(device, handles.commandQueue,
                       [](VkCommandBuffer buffer) { ImGui_ImplVulkan_CreateFontsTexture(buffer); });
            ImGui_ImplVulkan_DestroyFontUploadObjects();
        }
    }
    if (vulkanObjects == nullptr || !vulkanObjects->initialised) {
        // No render back end: the atlas is built here so that frames can still be made.
        unsigned char *pixels = nullptr;
        int atlasWidth = 0, atlasHeight = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    }
}

ImGuiLayer::~ImGuiLayer() {
    std::lock_guard<std::mutex> lock(mutex);
    reportKeyboardCapture(false);
    ImGui::SetCurrentContext(imgui);
    if (vulkanObjects != nullptr) {
        if (vulkanObjects->initialised) {
            // The last presented frame may still be drawing with the back end's objects.
            runOnQueue(device, vulkanObjects->queue, [](VkCommandBuffer) {});
            ImGui_ImplVulkan_Shutdown();
        }
        vulkanObjects.reset();
    }
    if (sdlWindow != nullptr) {
        std::lock_guard<std::mutex> cursorLock(platform::cursor_mutex());
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(imgui);
    imgui = nullptr;
}

void ImGuiLayer::setIniPath(const std::filesystem::path &path) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::u8string text = path.u8string();
    iniPathStorage().assign(text.begin(), text.end());
    ImGui::SetCurrentContext(imgui);
    // Read at the first frame, written as windows move and at the end.
    ImGui::GetIO().IniFilename = iniPathStorage().c_str();
}

bool ImGuiLayer::processWindowMessage(uint32_t, uint64_t, int64_t) { return false; }

bool ImGuiLayer::processSDLEvent(SDL_Event *event) {
    std::lock_guard<std::mutex> lock(mutex);
    ImGui::SetCurrentContext(imgui);
    const ImGuiIO &io = ImGui::GetIO();
    switch (event->type) {
    case SDL_MOUSEMOTION:
        queuePointer({float(event->motion.x), float(event->motion.y)});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int index = event->button.button == SDL_BUTTON_LEFT     ? 0
                          : event->button.button == SDL_BUTTON_RIGHT  ? 1
                          : event->button.button == SDL_BUTTON_MIDDLE ? 2
                                                                      : -1;
        queuePointer({float(event->button.x), float(event->button.y), index, event->type == SDL_MOUSEBUTTONDOWN});
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if ((sdlWindow != nullptr) && (uint32_t(event->key.keysym.scancode) < std::size(keysPressed))) {
            const bool down = event->type == SDL_KEYDOWN;
            keysHeld[event->key.keysym.scancode] = down;
            keysPressed[event->key.keysym.scancode] |= down;
        }
        break;
    case SDL_WINDOWEVENT:
        if (event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event->window.event == SDL_WINDOWEVENT_RESIZED) {
            width = float(event->window.data1);
            height = float(event->window.data2);
        } else if (event->window.event == SDL_WINDOWEVENT_LEAVE) {
            queuePointer({-1.0e30f, -1.0e30f});
        }
        break;
    default:
        break;
    }
    // Without a platform back end only the pointer is followed.
    if (sdlWindow == nullptr || !ImGui_ImplSDL2_ProcessEvent(event)) {
        return false;
    }
    if (event->type >= SDL_MOUSEMOTION && event->type <= SDL_MOUSEWHEEL) {
        return io.WantCaptureMouse;
    }
    if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
        // Escape closes an open popup: that press, and its release, are the inspector's alone.
        const bool escape = event->key.keysym.scancode == SDL_SCANCODE_ESCAPE;
        if (escape && event->type == SDL_KEYDOWN && !io.WantCaptureKeyboard &&
            ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
            escapeTaken = true;
            escapeClosesPopup = true;
            return true;
        }
        if (escape && event->type == SDL_KEYUP && escapeTaken) {
            escapeTaken = false;
            return true;
        }
        return io.WantCaptureKeyboard;
    }
    return false;
}

void ImGuiLayer::queuePointer(const PointerEvent &event) {
    if (event.button < 0 && !pendingPointer.empty() && pendingPointer.back().button < 0) {
        pendingPointer.back() = event;
        return;
    }
    if (pendingPointer.size() >= maxPendingPointerEvents) {
        // No frame for a long while: the oldest event is taken as if a frame had seen it.
        takePointer(pendingPointer.front());
        pendingPointer.pop_front();
    }
    pendingPointer.push_back(event);
}

bool ImGuiLayer::takePointer(const PointerEvent &event) {
    mouseX = event.x;
    mouseY = event.y;
    if (event.button < 0 || buttonsDown[event.button] == event.down) {
        return false;
    }
    buttonsDown[event.button] = event.down;
    return true;
}

void ImGuiLayer::newFrame() {
    mutex.lock();
    ImGui::SetCurrentContext(imgui);
    if (vulkanObjects != nullptr && vulkanObjects->initialised) {
        ImGui_ImplVulkan_NewFrame();
    }
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    const auto now = std::chrono::steady_clock::now();
    const float delta = haveFrameTime ? std::chrono::duration<float>(now - lastFrame).count() : 1.0f / 60.0f;
    io.DeltaTime = (delta > 0.0f) ? delta : 1.0f / 1000000.0f;
    lastFrame = now;
    haveFrameTime = true;
    // The pointer's events up to the first button change; what follows it waits a frame. A
    // change is taken only where the previous frame saw the pointer (an item that allows
    // overlap takes a press only once it was hovered a frame before): one made elsewhere moves
    // the pointer there in this frame and comes in the next.
    const float seenX = mouseX, seenY = mouseY;
    bool buttonChanged = false;
    while (!pendingPointer.empty()) {
        const PointerEvent &next = pendingPointer.front();
        const bool change = next.button >= 0 && buttonsDown[next.button] != next.down;
        if (buttonChanged && (change || next.button < 0)) {
            break;
        }
        if (change && (next.x != seenX || next.y != seenY)) {
            mouseX = next.x;
            mouseY = next.y;
            break;
        }
        buttonChanged |= takePointer(next);
        pendingPointer.pop_front();
    }
    io.MousePos = ImVec2(mouseX, mouseY);
    for (int i = 0; i < 5; i++) {
        io.MouseDown[i] = buttonsDown[i];
    }
    static_assert(sizeof(ImGuiLayer::keysPressed) <= sizeof(ImGuiIO::KeysDown));
    for (size_t k = 0; k < std::size(keysPressed); k++) {
        if (keysPressed[k]) {
            io.KeysDown[k] = true;
        } else if (sdlWindow != nullptr) {
            io.KeysDown[k] = keysHeld[k];
        }
        keysPressed[k] = false;
    }
    ImGui::NewFrame();
    // The keyboard is the inspector's while ImGui wants it (a text field, a modal popup) and
    // while any popup is open (a combo's list, a picker), which ImGui does not count. Under the
    // layer's lock, as the window thread's event filter reads the same flag: a key event the
    // inspector takes comes after the game was told.
    reportKeyboardCapture(io.WantCaptureKeyboard ||
                          ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    if (escapeClosesPopup) {
        // The top popup closes, unless it is modal (ImGui does so itself only with keyboard
        // navigation on).
        escapeClosesPopup = false;
        ImGuiContext &g = *ImGui::GetCurrentContext();
        if (!g.OpenPopupStack.empty()) {
            const ImGuiWindow *top = g.OpenPopupStack.back().Window;
            if (top == nullptr || (top->Flags & ImGuiWindowFlags_Modal) == 0) {
                ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
            }
        }
    }
    gizmo::currentContext->reset();
}

void ImGuiLayer::endFrame() {
    ImGui::Render();
    gizmo::currentContext->endFrame();
    mutex.unlock();
}

void ImGuiLayer::draw(rhi::RenderCommandList *commandList) {
    std::lock_guard<std::mutex> lock(mutex);
    ImGui::SetCurrentContext(imgui);
    ImDrawData *drawData = ImGui::GetDrawData();
    if (drawData == nullptr || vulkanObjects == nullptr || !vulkanObjects->initialised) {
        return;
    }
    rhi::recordInRenderPass(commandList,
                            [drawData](VkCommandBuffer buffer) { ImGui_ImplVulkan_RenderDrawData(drawData, buffer); });
}

} // namespace DLR
