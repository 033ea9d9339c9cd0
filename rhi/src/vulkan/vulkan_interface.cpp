/*
 * Brings up Vulkan through volk: loads the loader, creates the instance with the required and the
 * available optional extensions, sets up validation messages and records the device names. The
 * constructor does this in a fixed order and returns early on failure. Whether the interface is
 * valid depends only on the instance handle, so a failure in listing devices still leaves a usable
 * object. The debug callback gets the interface through its user pointer and reads the options
 * from it, so the object must stay at one address while the instance lives.
 * createVulkanInterface() and createDevice() turn an invalid object into a null pointer.
 */
#include "vulkan/vulkan_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/sanitizers.h"

#if KRAVEL_ASAN
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_extensions.h"

namespace rhi {

#if KRAVEL_ASAN
namespace {
// Under AddressSanitizer: the loader unloads the driver and the layers with the instance, and what
// they keep until the process ends would then be reported from an unknown module, past the leak
// suppressions that name them. They stay loaded for the process's life.
void keepDriverLibrariesLoaded() {
    // The names are collected first, so that dlopen is not called while the library list is being
    // walked.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) -> int {
            const char *name = info->dlpi_name;
            if ((name != nullptr) && ((std::strstr(name, "libvulkan_") != nullptr) || (std::strstr(name, "libVkLayer_") != nullptr))) {
                static_cast<std::vector<std::string> *>(data)->push_back(name);
            }
            // Zero tells dl_iterate_phdr to go on to the next library.
            return 0;
        },
        &names);
    for (const std::string &name : names) {
        // RTLD_NOLOAD limits this to libraries that are already loaded, and RTLD_NODELETE marks
        // them so that later closes do not unload them.
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}
} // namespace
#endif

namespace {

constexpr const char *ValidationLayerName = "VK_LAYER_KHRONOS_validation";
// Must match the spelling in OptionalInstanceExtensions, since availability is looked up in the
// set built from there.
constexpr const char *DebugUtilsExtensionName = "VK_EXT_debug_utils";

// Turns a Vulkan message into a call of the user's callback or a line on stderr. Vulkan may call
// it from whichever thread made the reported call, so a user callback has to cope with that.
VKAPI_ATTR VkBool32 VKAPI_CALL debugMessageCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT,
                                                    const VkDebugUtilsMessengerCallbackDataEXT *callbackData,
                                                    void *userData) {
    const VulkanInterface *vulkanInterface = static_cast<const VulkanInterface *>(userData);
    RenderDebugSeverity renderSeverity = RenderDebugSeverity::VERBOSE;
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        renderSeverity = RenderDebugSeverity::ERROR;
    }
    else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        renderSeverity = RenderDebugSeverity::WARNING;
    }
    else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT) {
        renderSeverity = RenderDebugSeverity::INFO;
    }

    const char *message = (callbackData->pMessage != nullptr) ? callbackData->pMessage : "";
    // The user's callback gets each message delivered here. Without one, stderr gets warnings and
    // errors, a test that relies on RenderDebugSeverity rising with severity.
    if (vulkanInterface->options.debugCallback != nullptr) {
        vulkanInterface->options.debugCallback(renderSeverity, message, vulkanInterface->options.debugUserData);
    }
    else if (renderSeverity >= RenderDebugSeverity::WARNING) {
        std::fprintf(stderr, "Vulkan %s: %s\n", (renderSeverity == RenderDebugSeverity::ERROR) ? "error" : "warning",
                     message);
    }
    // VK_FALSE lets the Vulkan call that caused the message go on.
    return VK_FALSE;
}

} // namespace

uint32_t vulkanInstanceVersion(uint32_t loaderVersion) {
    // The patch number is dropped before clamping: a loader of 1.3.280 gives 1.3.0, one of 1.4
    // gives 1.3, and one of 1.1 gives 1.2.
    const uint32_t offered = VK_MAKE_API_VERSION(0, VK_API_VERSION_MAJOR(loaderVersion), VK_API_VERSION_MINOR(loaderVersion), 0);
    return std::clamp(offered, uint32_t(VK_API_VERSION_1_2), uint32_t(VK_API_VERSION_1_3));
}

// Each return before vkCreateInstance succeeds leaves instance null, which isValid() reports.
VulkanInterface::VulkanInterface(const RenderInterfaceOptions &options) : options(options) {
    // volk fetches the loader's entry points here, so no other Vulkan function can be called
    // earlier.
    VkResult result = volkInitialize();
    if (result != VK_SUCCESS) {
        vulkanReport(result, "volkInitialize");
        return;
    }

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "rhi";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "rhi";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    uint32_t loaderVersion = VK_API_VERSION_1_0;
    // A Vulkan 1.0 loader does not have this function, so a null pointer means 1.0.
    if ((vkEnumerateInstanceVersion == nullptr) ||
        (vkEnumerateInstanceVersion(&loaderVersion) != VK_SUCCESS)) {
        loaderVersion = VK_API_VERSION_1_0;
    }
    appInfo.apiVersion = vulkanInstanceVersion(loaderVersion);

    uint32_t extensionCount = 0;
    if (!vulkanCheck(vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr),
                     "vkEnumerateInstanceExtensionProperties")) {
        return;
    }
    std::vector<VkExtensionProperties> availableExtensions(extensionCount);
    result = vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, availableExtensions.data());
    // VK_INCOMPLETE means that the list grew between the two calls. The entries that were written
    // are still good.
    if ((result != VK_SUCCESS) && (result != VK_INCOMPLETE)) {
        vulkanReport(result, "vkEnumerateInstanceExtensionProperties");
        return;
    }
    // The second call may have written fewer entries than the first announced, so the empty tail
    // is cut off.
    availableExtensions.resize(extensionCount);

    // Starts with the required names and strikes out those found. If VK_KHR_surface alone is
    // offered, VK_KHR_xlib_surface is left over and reported.
    ExtensionNameSet missingRequired = RequiredInstanceExtensions;
    ExtensionNameSet supportedOptional;
    for (const VkExtensionProperties &extension : availableExtensions) {
        const std::string name = extension.extensionName;
        missingRequired.erase(name);
        if (OptionalInstanceExtensions.count(name) > 0) {
            supportedOptional.insert(name);
        }
    }
    const bool debugUtilsAvailable = supportedOptional.count(DebugUtilsExtensionName) > 0;

    if (!missingRequired.empty()) {
        for (const std::string &name : missingRequired) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    // The pointers refer to strings in the global set and in supportedOptional, which must not
    // change until vkCreateInstance has returned.
    std::vector<const char *> enabledExtensions;
    for (const std::string &name : RequiredInstanceExtensions) {
        enabledExtensions.push_back(name.c_str());
    }
    for (const std::string &name : supportedOptional) {
        enabledExtensions.push_back(name.c_str());
    }

    // Validation, when asked for and installed.
    std::vector<const char *> enabledLayers;
    // Missing validation is reported but is not an error: the instance is then created without the
    // layer.
    if (options.validation) {
        uint32_t layerCount = 0;
        std::vector<VkLayerProperties> layers;
        if (vulkanCheck(vkEnumerateInstanceLayerProperties(&layerCount, nullptr), "vkEnumerateInstanceLayerProperties")) {
            layers.resize(layerCount);
            // A failed or incomplete second call empties the list, which ends in the message that
            // the layer is not available.
            if (vkEnumerateInstanceLayerProperties(&layerCount, layers.data()) != VK_SUCCESS) {
                layerCount = 0;
            }
            layers.resize(layerCount);
        }
        bool layerFound = false;
        for (const VkLayerProperties &layer : layers) {
            layerFound = layerFound || (std::strcmp(layer.layerName, ValidationLayerName) == 0);
        }
        if (!layerFound) {
            std::fprintf(stderr, "Validation layer %s is not available.\n", ValidationLayerName);
        }
        else if (!debugUtilsAvailable) {
            std::fprintf(stderr, "Validation needs the instance extension %s.\n", DebugUtilsExtensionName);
        }
        else {
            enabledLayers.push_back(ValidationLayerName);
            validationEnabled = true;
        }
    }

    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = {VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    // Info and verbose messages are not requested. The callback already maps them, so adding their
    // bits here is enough to receive them.
    messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = debugMessageCallback;
    // The callback reads options through this pointer, so the messenger has to go before the
    // interface does.
    messengerInfo.pUserData = this;

    VkInstanceCreateInfo createInfo = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    // Chaining the messenger here covers messages from vkCreateInstance and vkDestroyInstance,
    // when debugMessenger does not exist.
    createInfo.pNext = validationEnabled ? &messengerInfo : nullptr;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledLayerCount = uint32_t(enabledLayers.size());
    createInfo.ppEnabledLayerNames = enabledLayers.empty() ? nullptr : enabledLayers.data();
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    result = vkCreateInstance(&createInfo, nullptr, &instance);
    if (result != VK_SUCCESS) {
        vulkanReport(result, "vkCreateInstance");
        instance = VK_NULL_HANDLE;
        validationEnabled = false;
        return;
    }

    // Loads the instance-level functions. The calls below, and the pointer test for object names,
    // depend on it.
    volkLoadInstance(instance);
#if KRAVEL_ASAN
    // Has to come after vkCreateInstance, which loads the driver and the layers it looks for.
    keepDriverLibrariesLoaded();
#endif
    // Independent of validation: object names can be set whenever the extension is there.
    debugUtilsEnabled = debugUtilsAvailable && (vkSetDebugUtilsObjectNameEXT != nullptr);

    if (validationEnabled) {
        // Failing to create the messenger is not fatal. The null handle makes the destructor skip
        // it.
        if (!vulkanCheck(vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &debugMessenger),
                         "vkCreateDebugUtilsMessengerEXT")) {
            debugMessenger = VK_NULL_HANDLE;
        }
    }

    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    uint32_t deviceCount = 0;
    // From here on a failure leaves a valid interface with an empty list of names.
    if (!vulkanCheck(vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr), "vkEnumeratePhysicalDevices")) {
        return;
    }
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    result = vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    if ((result != VK_SUCCESS) && (result != VK_INCOMPLETE)) {
        vulkanReport(result, "vkEnumeratePhysicalDevices");
        return;
    }
    physicalDevices.resize(deviceCount);
    for (VkPhysicalDevice physicalDevice : physicalDevices) {
        VkPhysicalDeviceProperties properties = {};
        vkGetPhysicalDeviceProperties(physicalDevice, &properties);
        // CPU is the last device type that Vulkan defines, so larger values are types unknown here
        // and are left out.
        if (properties.deviceType > VK_PHYSICAL_DEVICE_TYPE_CPU) {
            continue;
        }
        deviceNames.emplace_back(properties.deviceName);
    }
}

// The messenger is a child of the instance and goes first. Devices made from the instance must
// already be destroyed.
VulkanInterface::~VulkanInterface() {
    if (debugMessenger != VK_NULL_HANDLE) {
        vkDestroyDebugUtilsMessengerEXT(instance, debugMessenger, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
    }
}

// A device that failed to set itself up is destroyed here, and the caller gets null.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string &preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (!device->isValid()) {
        return nullptr;
    }
    return device;
}

const std::vector<std::string> &VulkanInterface::getDeviceNames() const { return deviceNames; }

const RenderInterfaceCapabilities &VulkanInterface::getCapabilities() const { return capabilities; }

bool VulkanInterface::isValid() const { return instance != VK_NULL_HANDLE; }

// An interface without an instance is destroyed again. Its destructor copes with a half-built
// object because it tests each handle.
std::unique_ptr<RenderInterface> createVulkanInterface(const RenderInterfaceOptions &options) {
    auto vulkanInterface = std::make_unique<VulkanInterface>(options);
    if (!vulkanInterface->isValid()) {
        return nullptr;
    }
    return vulkanInterface;
}

std::unique_ptr<RenderInterface> createVulkanInterface() { return createVulkanInterface(RenderInterfaceOptions()); }

} // namespace rhi
