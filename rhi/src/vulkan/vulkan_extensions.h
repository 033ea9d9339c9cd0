// Extension name sets of the Vulkan back end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace rhi {

struct ExtensionNameHash {
    size_t operator()(std::string_view name) const {
        uint64_t hash = 0xCBF29CE484222325ull;
        for (unsigned char c : name) {
            hash = (hash ^ c) * 0x100000001B3ull;
        }
        return static_cast<size_t>(hash);
    }
};

using ExtensionNameSet = std::unordered_set<std::string, ExtensionNameHash>;

// The window system here is X11 through SDL: its windows get Xlib surfaces.
inline const ExtensionNameSet RequiredInstanceExtensions = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
// Debug utils carry object names into the validation layer's and debuggers' messages.
inline const ExtensionNameSet OptionalInstanceExtensions = {"VK_EXT_debug_utils"};

inline const ExtensionNameSet RequiredDeviceExtensions = {"VK_KHR_swapchain"};
inline const ExtensionNameSet OptionalDeviceExtensions = {
    "VK_EXT_descriptor_indexing",
    "VK_EXT_scalar_block_layout",
    "VK_EXT_robustness2",
    "VK_KHR_buffer_device_address",
    "VK_KHR_sampler_mirror_clamp_to_edge",
    "VK_KHR_acceleration_structure",
    "VK_KHR_ray_tracing_pipeline",
    "VK_KHR_pipeline_library",
    "VK_KHR_deferred_host_operations",
    "VK_EXT_sample_locations",
    "VK_EXT_load_store_op_none",
    "VK_KHR_present_id",
    "VK_KHR_present_wait",
    "VK_GOOGLE_display_timing",
    "VK_KHR_portability_subset",
};

} // namespace rhi
