// The Vulkan render interface: loads Vulkan, creates the instance and lists the devices.
#pragma once

#include <string>
#include <vector>

#include "vulkan/vulkan_common.h"

namespace rhi {

class VulkanInterface : public RenderInterface {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;

    RenderInterfaceOptions options;
    // The validation layer and its messenger are active.
    bool validationEnabled = false;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;

    explicit VulkanInterface(const RenderInterfaceOptions &options = {});
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string &preferredDeviceName) override;
    const std::vector<std::string> &getDeviceNames() const override;
    const RenderInterfaceCapabilities &getCapabilities() const override;
    bool isValid() const;
};

} // namespace rhi
