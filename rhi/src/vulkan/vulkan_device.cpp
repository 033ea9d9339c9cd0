/*
 * Picks a physical device, opens a logical Vulkan device on it, and then acts as the factory for
 * the queues, buffers, textures, pools and sync objects that use it. The constructor does most of
 * the work in a fixed order: device choice, extensions, feature query, queue families, device
 * creation, allocator, capabilities. A step that fails ends it early, and callers learn of that
 * through isValid. Feature structures are linked into a query chain first and then relinked into
 * an enable chain, so only reported features are requested. The build-info methods turn ray
 * tracing meshes and instances into Vulkan's binary records and ask the driver for the sizes they
 * need.
 */
#include "vulkan/vulkan_device.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_extensions.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_resources.h"

namespace rhi {

namespace {

// Also the length of the priorities array in the constructor. Raising it means adding entries
// there, because missing initializers would become priority 0.
constexpr uint32_t MaxQueuesPerFamily = 4;
constexpr uint64_t PreferHDRMemory = 0x20000000ull;  // 512 MiB

// Ranks device types for chooseDevice. The score 0 for other types never beats the starting best
// score of 0, so such a device can be chosen by name only.
int deviceTypeScore(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 4;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 1;
    default:
        return 0;
    }
}

// Adding 255 and clearing the low eight bits gives the next multiple of 256: 1 becomes 256, 256
// stays 256 and 257 becomes 512. 0 stays 0, which keeps the sizes at zero when no size query was
// made.
uint64_t roundUp256(uint64_t value) { return (value + 255) & ~uint64_t(255); }

// Puts a feature structure in front of a pNext chain.
template <typename T>
void chainFront(void *&head, T &structure) {
    // The old link is overwritten, so a structure belongs to one chain at a time. Linking it again
    // for the enable chain breaks the query chain, which must have been used by then.
    structure.pNext = head;
    head = &structure;
}

} // namespace

// Returns the index of the device to use, or -1 if none qualifies. The highest type score wins and
// the first of equals is kept, since a later device must score strictly higher. An exact name
// match overrides the score and ends the search. For example, with an integrated device at index 0
// and discrete ones at 1 and 2 the result is 1, but naming the integrated device gives 0.
int VulkanDevice::chooseDevice(const std::vector<VkPhysicalDeviceProperties> &devices,
                               const std::string &preferredDeviceName) {
    int chosen = -1;
    int bestScore = 0;
    for (size_t i = 0; i < devices.size(); i++) {
        const VkPhysicalDeviceProperties &properties = devices[i];
        // Type values above CPU are ones this code does not know. They are skipped before the name
        // test, so even a matching name cannot select them.
        if (properties.deviceType > VK_PHYSICAL_DEVICE_TYPE_CPU) {
            continue;
        }
        const int score = deviceTypeScore(properties.deviceType);
        // The name is a fixed-size array, so the length search is bounded by the array. Comparing
        // lengths first makes this a whole-name, case-sensitive match: a prefix of the device name
        // does not count.
        const size_t nameLength = strnlen(properties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE);
        const bool nameMatches = (nameLength == preferredDeviceName.size()) &&
                                 (std::memcmp(properties.deviceName, preferredDeviceName.data(), nameLength) == 0);
        if ((score > bestScore) || nameMatches) {
            chosen = int(i);
            bestScore = score;
            if (nameMatches) {
                break;
            }
        }
    }
    return chosen;
}

// Picks a family for each kind of queue, preferring the most specialized one that has the needed
// flags. With family 0 offering graphics, compute and transfer, family 1 transfer only and family
// 2 compute and transfer, direct becomes 0, compute 2 and copy 1. With a single family all three
// share index 0.
VulkanQueueFamilyIndices VulkanDevice::chooseQueueFamilies(const std::vector<VkQueueFamilyProperties> &families) {
    std::vector<bool> used(families.size(), false);
    // Finds the family that has all the flags in the mask and the fewest flags overall. The result
    // is also marked as used, so each search influences the ones after it.
    auto search = [&](VkQueueFlags mask) {
        // No family is expected to have 32 flags set, so the first match replaces this start
        // value. If nothing matches, index 0 is returned.
        uint32_t bestBits = 32;
        uint32_t bestIndex = 0;
        uint32_t bestCount = 0;
        bool bestUsed = false;
        for (uint32_t i = 0; i < families.size(); i++) {
            const VkQueueFlags flags = families[i].queueFlags;
            if ((flags & mask) != mask) {
                continue;
            }
            const uint32_t bits = uint32_t(std::popcount(uint32_t(flags)));
            bool take = false;
            if (bits < bestBits) {
                take = true;
            }
            else if (bits == bestBits) {
                // Among equally specialized families, a larger queue count or being unused while
                // the current best is used is enough to take over. If family 1 is used and has 8
                // queues, an unused family 2 with 1 queue still replaces it.
                take = (families[i].queueCount > bestCount) || (!used[i] && bestUsed);
            }
            if (take) {
                bestBits = bits;
                bestIndex = i;
                bestCount = families[i].queueCount;
                bestUsed = used[i];
            }
        }
        // Guards against an empty family list, where index 0 does not exist.
        if (bestIndex < used.size()) {
            used[bestIndex] = true;
        }
        return bestIndex;
    };

    VulkanQueueFamilyIndices indices;
    // The direct family is searched first because it has the strictest needs. The later searches
    // see it as used and lean toward other families when flag counts tie.
    indices.direct = search(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    indices.compute = search(VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    indices.copy = search(VK_QUEUE_TRANSFER_BIT);
    return indices;
}

// Does not throw on a Vulkan error but returns early, so the object exists either way and isValid
// must be checked before use. The order of the steps matters: each block relies on results of the
// earlier ones.
VulkanDevice::VulkanDevice(VulkanInterface *renderInterface, const std::string &preferredDeviceName)
    : renderInterface(renderInterface) {
    uint32_t deviceCount = 0;
    VkResult result = vkEnumeratePhysicalDevices(renderInterface->instance, &deviceCount, nullptr);
    if (!vulkanCheck(result, "vkEnumeratePhysicalDevices")) {
        return;
    }
    if (deviceCount == 0) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    result = vkEnumeratePhysicalDevices(renderInterface->instance, &deviceCount, physicalDevices.data());
    // VK_INCOMPLETE means that more devices appeared between the two calls. The entries that were
    // written are still usable, so only other results are treated as errors.
    if ((result != VK_SUCCESS) && (result != VK_INCOMPLETE)) {
        vulkanReport(result, "vkEnumeratePhysicalDevices");
        return;
    }
    // The second call stores the number of entries it wrote, which can be smaller than the first
    // count. Shrinking keeps empty handles out of the choice.
    physicalDevices.resize(deviceCount);

    // Device choice.
    std::vector<VkPhysicalDeviceProperties> allProperties(deviceCount);
    for (uint32_t i = 0; i < deviceCount; i++) {
        vkGetPhysicalDeviceProperties(physicalDevices[i], &allProperties[i]);
    }
    const int chosen = chooseDevice(allProperties, preferredDeviceName);
    if (chosen < 0) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
        return;
    }
    physicalDevice = physicalDevices[chosen];
    const VkPhysicalDeviceProperties &chosenProperties = allProperties[chosen];
    description.name = std::string(chosenProperties.deviceName,
                                   strnlen(chosenProperties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
    const uint32_t deviceType = uint32_t(chosenProperties.deviceType);
    // Vulkan's values 1 to 4 are integrated, discrete, virtual and CPU, and the cast relies on
    // RenderDeviceType using the same numbers. Everything else, including Vulkan's 0 for other,
    // becomes UNKNOWN.
    description.type = ((deviceType >= 1) && (deviceType <= 4)) ? RenderDeviceType(deviceType) : RenderDeviceType::UNKNOWN;
    description.vendor = chosenProperties.vendorID;
    description.driverVersion = chosenProperties.driverVersion;

    // Device extensions.
    uint32_t extensionCount = 0;
    if (!vulkanCheck(vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr),
                     "vkEnumerateDeviceExtensionProperties")) {
        return;
    }
    std::vector<VkExtensionProperties> availableExtensions(extensionCount);
    result = vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, availableExtensions.data());
    if ((result != VK_SUCCESS) && (result != VK_INCOMPLETE)) {
        vulkanReport(result, "vkEnumerateDeviceExtensionProperties");
        return;
    }
    availableExtensions.resize(extensionCount);

    // Starts as a copy of the full required set. Each extension the device offers is struck off,
    // so whatever is left after the loop is missing.
    ExtensionNameSet missingRequired = RequiredDeviceExtensions;
    ExtensionNameSet supportedOptional;
    for (const VkExtensionProperties &extension : availableExtensions) {
        const std::string name = extension.extensionName;
        missingRequired.erase(name);
        if (OptionalDeviceExtensions.count(name) > 0) {
            supportedOptional.insert(name);
        }
    }
    if (!missingRequired.empty()) {
        for (const std::string &name : missingRequired) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    // Looks only at the optional extensions that the device offers. A name that is not listed in
    // OptionalDeviceExtensions counts as unsupported here even if the device has it, so a new
    // query below needs an entry in that set too.
    auto supported = [&](const char *name) { return supportedOptional.count(name) > 0; };

    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);
    const uint32_t deviceVersion = VK_MAKE_API_VERSION(0, VK_API_VERSION_MAJOR(physicalDeviceProperties.apiVersion),
                                                       VK_API_VERSION_MINOR(physicalDeviceProperties.apiVersion), 0);
    // The version both sides can use: the lower of what the application asked for and what the
    // device has. The device's patch number is dropped first, so 1.3.250 counts as 1.3.0. The
    // allocator is later told this version.
    apiVersion = std::min(renderInterface->appInfo.apiVersion, deviceVersion);

    // Query the optional features.
    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceRobustness2FeaturesEXT robustnessFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceBufferDeviceAddressFeatures addressFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDevicePortabilitySubsetFeaturesKHR portabilityFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationFeatures = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};

    const bool hasIndexing = supported("VK_EXT_descriptor_indexing");
    const bool hasScalarBlock = supported("VK_EXT_scalar_block_layout");
    // Waiting for a present refers to the ID given to that present, so one extension is of no use
    // without the other.
    const bool hasPresentWait = supported("VK_KHR_present_id") && supported("VK_KHR_present_wait");
    const bool hasRobustness = supported("VK_EXT_robustness2");
    const bool hasAddress = supported("VK_KHR_buffer_device_address");
    const bool hasPortability = supported("VK_KHR_portability_subset");
    const bool hasRaytracing = supported("VK_KHR_ray_tracing_pipeline") && supported("VK_KHR_acceleration_structure");
    const bool hasSampleLocations = supported("VK_EXT_sample_locations");

    // Only structures whose extension is present are linked, since a driver need not know the
    // others. Those left out keep their zeroed feature flags.
    void *queryChain = nullptr;
    if (hasIndexing) {
        chainFront(queryChain, indexingFeatures);
    }
    if (hasScalarBlock) {
        chainFront(queryChain, scalarBlockFeatures);
    }
    if (hasPresentWait) {
        chainFront(queryChain, presentIdFeatures);
        chainFront(queryChain, presentWaitFeatures);
    }
    if (hasRobustness) {
        chainFront(queryChain, robustnessFeatures);
    }
    if (hasAddress) {
        chainFront(queryChain, addressFeatures);
    }
    if (hasPortability) {
        chainFront(queryChain, portabilityFeatures);
    }
    if (hasRaytracing) {
        chainFront(queryChain, rtPipelineFeatures);
        chainFront(queryChain, accelerationFeatures);
    }
    VkPhysicalDeviceFeatures2 features = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = queryChain;
    // Fills the core features and every linked structure in one call. From here on the structures
    // hold what the device supports, and the same objects are reused to enable it.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    VkPhysicalDeviceAccelerationStructurePropertiesKHR accelerationProperties = {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
    // Both property structures are filled by one call through a temporary chain. The pipeline
    // properties are a member that outlives the constructor while the acceleration structure
    // properties are a local, so the link between them must be cut afterwards or the member would
    // keep a dangling pointer.
    if (hasRaytracing) {
        rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
        rtPipelineProperties.pNext = &accelerationProperties;
        VkPhysicalDeviceProperties2 properties2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2.pNext = &rtPipelineProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        rtPipelineProperties.pNext = nullptr;
        accelerationProperties.pNext = nullptr;
    }
    VkPhysicalDeviceDescriptorIndexingProperties indexingProperties = {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_PROPERTIES};
    // These limits apply to descriptor sets whose bindings can be updated after binding. They are
    // copied into the capabilities further down, if indexing ends up enabled.
    if (hasIndexing) {
        VkPhysicalDeviceProperties2 properties2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2.pNext = &indexingProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        indexingProperties.pNext = nullptr;
    }
    if (hasSampleLocations) {
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        VkPhysicalDeviceProperties2 properties2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        sampleLocationProperties.pNext = nullptr;
    }

    // Enable what the device reported.
    void *enableChain = nullptr;
    // An extension being present does not mean that its features are, so the reported flags are
    // tested as well. Both features are needed, and they are enabled together or not at all.
    const bool raytracingEnabled =
        hasRaytracing && rtPipelineFeatures.rayTracingPipeline && accelerationFeatures.accelerationStructure;
    if (raytracingEnabled) {
        chainFront(enableChain, accelerationFeatures);
        chainFront(enableChain, rtPipelineFeatures);
    }
    // Indexing counts as available only when partially bound bindings, variable descriptor counts
    // and runtime arrays are all reported. If one is missing, the structure stays out of the
    // enable chain and none of its features are turned on.
    const bool indexingEnabled = hasIndexing && indexingFeatures.descriptorBindingPartiallyBound &&
                                 indexingFeatures.descriptorBindingVariableDescriptorCount &&
                                 indexingFeatures.runtimeDescriptorArray;
    if (indexingEnabled) {
        chainFront(enableChain, indexingFeatures);
    }
    const bool scalarBlockEnabled = hasScalarBlock && scalarBlockFeatures.scalarBlockLayout;
    if (scalarBlockEnabled) {
        chainFront(enableChain, scalarBlockFeatures);
    }
    const bool presentWaitEnabled = hasPresentWait && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    if (presentWaitEnabled) {
        chainFront(enableChain, presentWaitFeatures);
        chainFront(enableChain, presentIdFeatures);
    }
    // With null descriptors an empty slot can be written as a null handle. Without them the
    // constructor creates nullBuffer at its end.
    if (hasRobustness && robustnessFeatures.nullDescriptor) {
        chainFront(enableChain, robustnessFeatures);
        nullDescriptorSupported = true;
    }
    const bool addressEnabled = hasAddress && addressFeatures.bufferDeviceAddress;
    if (addressEnabled) {
        chainFront(enableChain, addressFeatures);
    }
    // The structure goes in as the device filled it, so each portability feature it reports is
    // enabled.
    if (hasPortability) {
        chainFront(enableChain, portabilityFeatures);
    }

    // Queue families.
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> familyProperties(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, familyProperties.data());
    familyProperties.resize(familyCount);
    queueFamilyIndices = chooseQueueFamilies(familyProperties);

    queueFamilies.resize(familyCount);
    static const float priorities[MaxQueuesPerFamily] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    // Looping over families rather than over the three roles yields one create info per family
    // even if roles share it. Vulkan rejects a family index that is listed twice.
    for (uint32_t i = 0; i < familyCount; i++) {
        if ((i != queueFamilyIndices.direct) && (i != queueFamilyIndices.compute) && (i != queueFamilyIndices.copy)) {
            continue;
        }
        VkDeviceQueueCreateInfo queueInfo = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = i;
        // A family with 16 queues gets 4 and a family with 1 gets 1. Asking for more than the
        // family has would be invalid.
        queueInfo.queueCount = std::min(familyProperties[i].queueCount, MaxQueuesPerFamily);
        queueInfo.pQueuePriorities = priorities;
        queueInfos.push_back(queueInfo);
        // The list is indexed by family index, so families without a role keep an entry with no
        // queues. The handles are fetched once the device exists.
        queueFamilies[i].queues.resize(queueInfo.queueCount);
    }

    std::vector<const char *> extensionNames;
    for (const std::string &name : RequiredDeviceExtensions) {
        // The stored pointers refer to strings inside the two sets, not to copies. Both sets
        // outlive the vkCreateDevice call. Optional extensions are enabled as soon as the device
        // offers them, even when the matching feature was left off above.
        extensionNames.push_back(name.c_str());
        enabledExtensions.push_back(name);
    }
    for (const std::string &name : supportedOptional) {
        extensionNames.push_back(name.c_str());
        enabledExtensions.push_back(name);
    }

    VkDeviceCreateInfo createInfo = {VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    createInfo.pNext = enableChain;
    createInfo.queueCreateInfoCount = uint32_t(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = uint32_t(extensionNames.size());
    createInfo.ppEnabledExtensionNames = extensionNames.data();
    // Core features are passed through this pointer and so VkPhysicalDeviceFeatures2 must stay out
    // of the pNext chain, as Vulkan forbids using both. All core features that the device reported
    // are enabled.
    createInfo.pEnabledFeatures = &features.features;
    result = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        vulkanReport(result, "vkCreateDevice");
        vk = VK_NULL_HANDLE;
        return;
    }

    enabledFeatures = features.features;
    if (indexingEnabled) {
        // Kept for use after construction. The copied pNext would point at other locals of this
        // constructor, so it is cleared.
        descriptorIndexingFeatures = indexingFeatures;
        descriptorIndexingFeatures.pNext = nullptr;
    }

    for (uint32_t i = 0; i < familyCount; i++) {
        for (uint32_t j = 0; j < queueFamilies[i].queues.size(); j++) {
            VulkanQueue &queue = queueFamilies[i].queues[j];
            vkGetDeviceQueue(vk, i, j, &queue.vk);
            // A mutex cannot be moved, so it is held by pointer, which lets the queue entries live
            // in a vector. Roles that share a family find the same entries here.
            queue.mutex = std::make_unique<std::mutex>();
        }
    }

    VmaAllocatorCreateInfo allocatorInfo = {};
    // The allocator may use device addresses only if the feature was enabled on the device, so the
    // flag follows addressEnabled and not the mere presence of the extension.
    allocatorInfo.flags = addressEnabled ? uint32_t(VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) : 0u;
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = vk;
    allocatorInfo.instance = renderInterface->instance;
    allocatorInfo.vulkanApiVersion = apiVersion;
    if (!vulkanCheck(vmaCreateAllocator(&allocatorInfo, &allocator), "vmaCreateAllocator")) {
        // The logical device already exists at this point. Destroying it also resets vk, which
        // makes isValid report the failure.
        release();
        return;
    }

    const VkPhysicalDeviceMemoryProperties *memoryProperties = nullptr;
    vmaGetMemoryProperties(allocator, &memoryProperties);
    bool hostVisibleDeviceLocal = false;
    for (uint32_t i = 0; i < memoryProperties->memoryTypeCount; i++) {
        const VkMemoryPropertyFlags flags = memoryProperties->memoryTypes[i].propertyFlags;
        const VkMemoryPropertyFlags both = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Both flags must be on the same memory type. One type that is device-local and another
        // that is host-visible do not count.
        hostVisibleDeviceLocal = hostVisibleDeviceLocal || ((flags & both) == both);
    }
    for (uint32_t i = 0; i < memoryProperties->memoryHeapCount; i++) {
        if (memoryProperties->memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            // Takes the largest device-local heap, not the sum: heaps of 8 GiB and 256 MiB give 8
            // GiB.
            description.dedicatedVideoMemory = std::max(description.dedicatedVideoMemory, memoryProperties->memoryHeaps[i].size);
        }
    }

    capabilities.geometryShader = features.features.geometryShader;
    capabilities.raytracing = raytracingEnabled;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = hasSampleLocations && (sampleLocationProperties.sampleLocationSampleCounts != 0);
    capabilities.reservedFlagA = true;
    capabilities.reservedFlagB = false;
    capabilities.descriptorIndexing = indexingEnabled;
    capabilities.scalarBlockLayout = scalarBlockEnabled;
    capabilities.bufferDeviceAddress = addressEnabled;
    capabilities.samplerMirrorClampToEdge = supported("VK_KHR_sampler_mirror_clamp_to_edge");
    capabilities.presentWait = presentWaitEnabled;
    capabilities.displayTiming = supported("VK_GOOGLE_display_timing");
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    // The comparison is strict, so a largest heap of exactly 512 MiB does not qualify.
    capabilities.preferHDR = description.dedicatedVideoMemory > PreferHDRMemory;
    capabilities.triangleFan = true;
    capabilities.dynamicDepthBias = true;
    // Needs an integrated GPU as well as mappable device-local memory. A discrete GPU that exposes
    // such memory is therefore not reported as unified.
    capabilities.uma = (description.type == RenderDeviceType::INTEGRATED) && hostVisibleDeviceLocal;
    capabilities.gpuUploadHeap = capabilities.uma;
    capabilities.reservedFlagC = true;

    const VkPhysicalDeviceLimits &limits = physicalDeviceProperties.limits;
    // The limits for ordinary descriptor sets. VulkanDescriptorCounts::fit compares the descriptor
    // counts of a layout with a set of limits like this one and prints those that are exceeded.
    RenderDescriptorLimits &descriptorLimits = capabilities.descriptorLimits;
    descriptorLimits.samplersPerStage = limits.maxPerStageDescriptorSamplers;
    descriptorLimits.constantBuffersPerStage = limits.maxPerStageDescriptorUniformBuffers;
    descriptorLimits.storageBuffersPerStage = limits.maxPerStageDescriptorStorageBuffers;
    descriptorLimits.sampledImagesPerStage = limits.maxPerStageDescriptorSampledImages;
    descriptorLimits.storageImagesPerStage = limits.maxPerStageDescriptorStorageImages;
    descriptorLimits.resourcesPerStage = limits.maxPerStageResources;
    descriptorLimits.samplersPerSet = limits.maxDescriptorSetSamplers;
    descriptorLimits.constantBuffersPerSet = limits.maxDescriptorSetUniformBuffers;
    descriptorLimits.storageBuffersPerSet = limits.maxDescriptorSetStorageBuffers;
    descriptorLimits.sampledImagesPerSet = limits.maxDescriptorSetSampledImages;
    descriptorLimits.storageImagesPerSet = limits.maxDescriptorSetStorageImages;
    // The acceleration structure properties were queried only if the ray tracing extensions exist,
    // so without ray tracing these two limits keep their defaults.
    if (raytracingEnabled) {
        descriptorLimits.accelerationStructuresPerStage = accelerationProperties.maxPerStageDescriptorAccelerationStructures;
        descriptorLimits.accelerationStructuresPerSet = accelerationProperties.maxDescriptorSetAccelerationStructures;
    }

    capabilities.descriptorPartiallyBound = indexingEnabled && indexingFeatures.descriptorBindingPartiallyBound;
    // Decided by the sampled image flag alone, so it says nothing about other descriptor types.
    // Those need their own check, for which supportsUpdateAfterBind takes a type.
    capabilities.descriptorUpdateAfterBind = indexingEnabled && indexingFeatures.descriptorBindingSampledImageUpdateAfterBind;
    // A second set of limits in the same shape, for sets that can be updated after binding.
    // Without indexing it keeps its defaults, because the properties were not queried or the
    // feature is off.
    if (indexingEnabled) {
        RenderDescriptorLimits &lateLimits = capabilities.updateAfterBindDescriptorLimits;
        const VkPhysicalDeviceDescriptorIndexingProperties &late = indexingProperties;
        lateLimits.samplersPerStage = late.maxPerStageDescriptorUpdateAfterBindSamplers;
        lateLimits.constantBuffersPerStage = late.maxPerStageDescriptorUpdateAfterBindUniformBuffers;
        lateLimits.storageBuffersPerStage = late.maxPerStageDescriptorUpdateAfterBindStorageBuffers;
        lateLimits.sampledImagesPerStage = late.maxPerStageDescriptorUpdateAfterBindSampledImages;
        lateLimits.storageImagesPerStage = late.maxPerStageDescriptorUpdateAfterBindStorageImages;
        lateLimits.resourcesPerStage = late.maxPerStageUpdateAfterBindResources;
        lateLimits.samplersPerSet = late.maxDescriptorSetUpdateAfterBindSamplers;
        lateLimits.constantBuffersPerSet = late.maxDescriptorSetUpdateAfterBindUniformBuffers;
        lateLimits.storageBuffersPerSet = late.maxDescriptorSetUpdateAfterBindStorageBuffers;
        lateLimits.sampledImagesPerSet = late.maxDescriptorSetUpdateAfterBindSampledImages;
        lateLimits.storageImagesPerSet = late.maxDescriptorSetUpdateAfterBindStorageImages;
        if (raytracingEnabled) {
            lateLimits.accelerationStructuresPerStage =
                accelerationProperties.maxPerStageDescriptorUpdateAfterBindAccelerationStructures;
            lateLimits.accelerationStructuresPerSet =
                accelerationProperties.maxDescriptorSetUpdateAfterBindAccelerationStructures;
        }
    }
    capabilities.maxDescriptorSets = limits.maxBoundDescriptorSets;
    capabilities.maxPushConstantsSize = limits.maxPushConstantsSize;

    loadStoreOpNoneSupported = supported("VK_EXT_load_store_op_none");

    if (!nullDescriptorSupported) {
        // Must come after the allocator and the capabilities are set up, as the buffer is built
        // from this device like any other.
        nullBuffer = createBuffer(RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::VERTEX));
    }
}

VulkanDevice::~VulkanDevice() { release(); }

// Tears down in reverse order of creation: the buffer needs the allocator, and the allocator needs
// the device. Each handle is reset after use, so a second call does nothing, as happens when the
// constructor's failure path has run and the object is destroyed later.
void VulkanDevice::release() {
    nullBuffer.reset();
    if (allocator != nullptr) {
        vmaDestroyAllocator(allocator);
        allocator = nullptr;
    }
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

bool VulkanDevice::isValid() const { return vk != VK_NULL_HANDLE; }

// Command list types other than copy and compute fall back to the direct family, which was chosen
// for graphics, compute and transfer together.
uint32_t VulkanDevice::familyIndexFor(RenderCommandListType type) const {
    switch (type) {
    case RenderCommandListType::COPY:
        return queueFamilyIndices.copy;
    case RenderCommandListType::COMPUTE:
        return queueFamilyIndices.compute;
    default:
        return queueFamilyIndices.direct;
    }
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

// Like the other factory methods, this returns a non-null pointer whether or not the Vulkan object
// inside could be created. A null check on the result tells the caller nothing.
std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc &desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc &desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc &desc) {
    return std::make_unique<VulkanAccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc &desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

// Writes one Vulkan geometry record per mesh into buildData, counts the triangles and asks the
// driver how much memory a build needs. No build is recorded here. The records hold device
// addresses, so the mesh buffers must still exist when the build runs.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo &buildInfo,
                                             const RenderBottomLevelASMesh *meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    // The records are stored as raw bytes and read back as an array of this structure, so its size
    // is pinned. The record of mesh 2 starts at byte 192.
    static_assert(sizeof(VkAccelerationStructureGeometryKHR) == 96);
    buildInfo.primitiveCounts.assign(meshCount, 0);
    buildInfo.buildData.assign(size_t(meshCount) * sizeof(VkAccelerationStructureGeometryKHR), 0);

    uint32_t primitiveTotal = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh &mesh = meshes[i];
        VkAccelerationStructureGeometryKHR geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // Asks that an any-hit shader run at most once per triangle for a ray, even if the driver
        // splits triangles inside the structure.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) {
            geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        }
        VkAccelerationStructureGeometryTrianglesDataKHR &triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        const RenderBuffer *vertexBuffer = mesh.vertexBuffer.ref;
        // A missing vertex buffer counts as address 0, leaving only the offset.
        triangles.vertexData.deviceAddress =
            ((vertexBuffer != nullptr) ? vertexBuffer->getDeviceAddress() : 0) + mesh.vertexBuffer.offset;
        triangles.vertexStride = mesh.vertexStride;
        // Vulkan wants the highest vertex index, not the count: 24 vertices give 23. The test
        // keeps a count of 0 from wrapping around to the largest 32-bit value.
        triangles.maxVertex = (mesh.vertexCount > 0) ? (mesh.vertexCount - 1) : 0;

        uint32_t primitiveCount;
        if (mesh.indexBuffer.ref != nullptr) {
            switch (mesh.indexFormat) {
            case RenderFormat::R32_UINT:
                triangles.indexType = VK_INDEX_TYPE_UINT32;
                break;
            case RenderFormat::R16_UINT:
                triangles.indexType = VK_INDEX_TYPE_UINT16;
                break;
            case RenderFormat::R8_UINT:
                triangles.indexType = VK_INDEX_TYPE_UINT8_EXT;
                break;
            default:
                triangles.indexType = VK_INDEX_TYPE_MAX_ENUM;
                break;
            }
            triangles.indexData.deviceAddress = mesh.indexBuffer.ref->getDeviceAddress() + mesh.indexBuffer.offset;
            // Three indices make a triangle and a remainder is dropped, so 36 and 38 indices both
            // give 12. Without an index buffer the vertices are counted the same way.
            primitiveCount = mesh.indexCount / 3;
        }
        else {
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            primitiveCount = mesh.vertexCount / 3;
        }

        std::memcpy(buildInfo.buildData.data() + size_t(i) * sizeof(geometry), &geometry, sizeof(geometry));
        buildInfo.primitiveCounts[i] = primitiveCount;
        primitiveTotal += primitiveCount;
    }

    VkAccelerationStructureBuildSizesInfoKHR sizes = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // Without ray tracing the query is skipped and the sizes stay 0, but the records and counts
    // are filled in all the same.
    if (capabilities.raytracing) {
        VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
        geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        geometryInfo.flags = (preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                             (preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
        geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
        geometryInfo.geometryCount = meshCount;
        geometryInfo.pGeometries = reinterpret_cast<const VkAccelerationStructureGeometryKHR *>(buildInfo.buildData.data());
        // The driver takes the triangle counts as upper bounds, one per geometry, in the same
        // order as the records.
        vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                                buildInfo.primitiveCounts.data(), &sizes);
    }

    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveTotal;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Vulkan requires an acceleration structure to start at a multiple of 256 within its buffer.
    // Rounded sizes let several be placed one after another without breaking that.
    buildInfo.scratchSize = roundUp256(sizes.buildScratchSize);
    buildInfo.accelerationStructureSize = roundUp256(sizes.accelerationStructureSize);
}

// Packs the instances into the 64-byte records that Vulkan reads from a buffer, then asks for the
// build sizes. The bytes in instancesBufferData still have to reach a GPU buffer before a build
// can use them.
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo &buildInfo,
                                          const RenderTopLevelASInstance *instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    static_assert(sizeof(VkAccelerationStructureInstanceKHR) == 64);
    buildInfo.instancesBufferData.assign(size_t(instanceCount) * sizeof(VkAccelerationStructureInstanceKHR), 0);
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance &instance = instances[i];
        uint8_t *record = buildInfo.instancesBufferData.data() + size_t(i) * sizeof(VkAccelerationStructureInstanceKHR);
        // The first 48 bytes are a 3 by 4 matrix of floats in row order, copied unchanged.
        std::memcpy(record, instance.transform, 48);
        // The low 24 bits hold the ID and the top 8 the mask: ID 5 with mask 0xFF gives
        // 0xFF000005. Masking keeps a larger ID from spilling into the mask, so 0x1000001 is
        // stored as 1.
        const uint32_t customIndexAndMask = (instance.instanceID & 0xFFFFFFu) | ((instance.instanceMask & 0xFFu) << 24);
        // Same split as above, with the hit group offset in the low 24 bits and the flags on top.
        // A cullDisable of 1 sets bit 24, Vulkan's flag for turning off triangle facing culling.
        const uint32_t offsetAndFlags = (instance.instanceContributionToHitGroupIndex & 0xFFFFFFu) |
                                        ((uint32_t(instance.cullDisable) & 0xFFu) << 24);
        const RenderBuffer *blas = instance.bottomLevelAS.ref;
        const uint64_t reference = ((blas != nullptr) ? blas->getDeviceAddress() : 0) + instance.bottomLevelAS.offset;
        std::memcpy(record + 48, &customIndexAndMask, 4);
        std::memcpy(record + 52, &offsetAndFlags, 4);
        std::memcpy(record + 56, &reference, 8);
    }

    VkAccelerationStructureBuildSizesInfoKHR sizes = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    if (capabilities.raytracing) {
        VkAccelerationStructureGeometryKHR geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
        geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
        // Says that the buffer holds the records themselves back to back, which is how they were
        // packed above, and not pointers to them. No buffer address is set, since the size query
        // depends on the instance count and not on the contents.
        geometry.geometry.instances.arrayOfPointers = VK_FALSE;
        VkAccelerationStructureBuildGeometryInfoKHR geometryInfo = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
        geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
        geometryInfo.flags = (preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                             (preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
        geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
        // A top-level structure has exactly one geometry, which covers all instances. That is why
        // the address of the single instanceCount can serve as the array of counts.
        geometryInfo.geometryCount = 1;
        geometryInfo.pGeometries = &geometry;
        vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                                &instanceCount, &sizes);
    }

    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = roundUp256(sizes.buildScratchSize);
    buildInfo.accelerationStructureSize = roundUp256(sizes.accelerationStructureSize);
}

const RenderDeviceCapabilities &VulkanDevice::getCapabilities() const { return capabilities; }

const RenderDeviceDescription &VulkanDevice::getDescription() const { return description; }

// The result is a bit mask in which each bit equals a sample count: 5 means 1 and 4 samples. The
// masks are device-wide framebuffer limits, and the format only decides between the depth and the
// color one.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    if (RenderFormatIsDepth(format)) {
        return physicalDeviceProperties.limits.framebufferDepthSampleCounts;
    }
    return physicalDeviceProperties.limits.framebufferColorSampleCounts;
}

bool VulkanDevice::reservedOperationA() { return false; }

bool VulkanDevice::reservedOperationB() { return false; }

} // namespace rhi
