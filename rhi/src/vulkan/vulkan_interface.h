// The Vulkan render interface: loads Vulkan, creates the instance and lists the devices.
#pragma once

#include <string>
#include <vector>

#include "vulkan/vulkan_common.h"

namespace rhi {

// The Vulkan version the instance asks for, from the loader's: the highest up to 1.3, and
// never below 1.2, which the back end needs (a loader of 1.0 then refuses the instance).
uint32_t vulkanInstanceVersion(uint32_t loaderVersion);

class VulkanInterface : public RenderInterface {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;

    RenderInterfaceOptions options;
    // The validation layer and its messenger are active.
    bool validationEnabled = false;
    // Object names reach the layers (the debug-utils extension is enabled).
    bool debugUtilsEnabled = false;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;

    explicit VulkanInterface(const RenderInterfaceOptions &options = {});
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string &preferredDeviceName) override;
    const std::vector<std::string> &getDeviceNames() const override;
    const RenderInterfaceCapabilities &getCapabilities() const override;
    bool isValid() const;
};

} // namespace rhi
