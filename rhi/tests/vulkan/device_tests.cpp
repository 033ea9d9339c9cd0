// The interface and device on the installed driver, checked against what vulkaninfo reports.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "support/vulkan_test_device.h"

namespace rhi::test {
namespace {

namespace fs = std::filesystem;

// vulkaninfo's view of the first device: the profile JSON and the text report.
struct VulkanInfo {
    nlohmann::json device;  // capabilities.device of the profile
    // Kept whole, because the tests search it for the instance version, the memory heaps and the
    // memory types.
    std::string text;
};

// Runs vulkaninfo on the first call only and keeps the result in statics, so the returned pointer
// stays valid for the rest of the program. Null means that a command failed, a file could not be
// opened or the JSON was unusable.
const VulkanInfo *vulkanInfo() {
    static VulkanInfo info;
    static bool loaded = false;
    static bool available = false;
    if (!loaded) {
        // Set before the work, so a failed run is not repeated: later calls return null at once.
        loaded = true;
        // The process id keeps test programs that run at the same time out of each other's files.
        const fs::path folder = fs::temp_directory_path() / ("rhi_vulkaninfo_" + std::to_string(getpid()));
        fs::create_directories(folder);
        const fs::path jsonPath = folder / "profile.json";
        const fs::path textPath = folder / "report.txt";
        // Without a display vulkaninfo leaves out surfaces, which say nothing of the device;
        // with one, a connection could meet the X server resetting after the previous run left.
        const std::string runtimeDir = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                                       (std::getenv("XDG_RUNTIME_DIR") ? "" : "XDG_RUNTIME_DIR=" + folder.string() + " ");
        const std::string quiet = " >/dev/null 2>&1";
        // The text report is only asked for when the JSON one succeeded, and both commands must
        // exit with 0.
        const bool ran =
            (std::system((runtimeDir + "vulkaninfo --json -o '" + jsonPath.string() + "'" + quiet).c_str()) == 0) &&
            (std::system((runtimeDir + "vulkaninfo --text -o '" + textPath.string() + "'" + quiet).c_str()) == 0);
        std::ifstream jsonFile(jsonPath), textFile(textPath);
        if (ran && jsonFile && textFile) {
            // With exceptions turned off, malformed JSON comes back as a discarded value, which
            // the next check catches.
            nlohmann::json profile = nlohmann::json::parse(jsonFile, nullptr, false);
            if (!profile.is_discarded() && profile.contains("capabilities")) {
                info.device = profile["capabilities"]["device"];
                std::stringstream text;
                text << textFile.rdbuf();
                info.text = text.str();
                available = true;
            }
        }
        // Reached on failure as well, so no folder is left behind. What the tests need has been
        // copied into info, and POSIX allows removing files that the two streams still hold open.
        fs::remove_all(folder);
    }
    return available ? &info : nullptr;
}

// Turns Vulkan's flag names back into the mask. Cutting the 16-character prefix off
// "VK_SAMPLE_COUNT_4_BIT" leaves "4_BIT", where std::stoi reads 4 and stops at the underscore.
// Each Vulkan flag has the value of its count, so the names for 1 and 4 samples give 1 | 4 = 5. An
// empty list gives 0; a name without a number after the prefix makes std::stoi throw.
uint32_t sampleCountBits(const nlohmann::json &names) {
    uint32_t bits = 0;
    for (const auto &name : names) {
        const std::string value = name.get<std::string>();
        const int count = std::stoi(value.substr(std::string("VK_SAMPLE_COUNT_").size()));
        bits |= uint32_t(count);
    }
    return bits;
}

// A structure or a member that the profile leaves out counts as an unsupported feature. The
// contains check has to come first, because operator[] on a const json must not be given a missing
// key.
bool feature(const nlohmann::json &device, const char *structure, const char *name) {
    const auto &features = device["features"];
    return features.contains(structure) && features[structure].value(name, false);
}

// The profile's extensions form an object keyed by extension name, so this looks up a key and
// ignores the value stored with it.
bool extension(const nlohmann::json &device, const char *name) { return device["extensions"].contains(name); }

// Gives each test the vulkaninfo report to compare with. The report is shared by all of them and
// read-only. GoogleTest does not run a test body after a fatal failure in SetUp, so the bodies use
// info without a null check.
class DeviceTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        info = vulkanInfo();
        // vulkaninfo comes with the packages the tests need (vulkan-tools).
        ASSERT_NE(info, nullptr) << "vulkaninfo did not run";
    }
    const VulkanInfo *info = nullptr;
};

TEST_F(DeviceTest, InterfaceListsTheDevicesAndSpeaksSPIRV) {
    EXPECT_EQ(sharedInterface()->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    const std::string name = info->device["properties"]["VkPhysicalDeviceProperties"]["deviceName"];
    const auto &names = sharedInterface()->getDeviceNames();
    // Searched for rather than expected at a fixed place, since a machine can have several
    // devices. The check after it ties the device under test to the one that the report describes;
    // the other comparisons with the report depend on that.
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(device()->getDescription().name, name);
}

// The instance asks for the highest version up to 1.3 that the loader offers (never below
// 1.2); the device is used at the lower of that and its own.
TEST_F(DeviceTest, InstanceAndDeviceUseTheHighestVersionUpToOnePointThree) {
    struct Case {
        uint32_t loader, expected;
    };
    const Case cases[] = {
        {VK_MAKE_API_VERSION(0, 1, 3, 239), VK_API_VERSION_1_3},
        {VK_MAKE_API_VERSION(0, 1, 4, 300), VK_API_VERSION_1_3},
        {VK_MAKE_API_VERSION(0, 1, 2, 198), VK_API_VERSION_1_2},
        {VK_API_VERSION_1_0, VK_API_VERSION_1_2},
    };
    // The patch number is dropped along with the capping: 1.3.239 must come out as plain
    // VK_API_VERSION_1_3, 1.4.300 is capped to 1.3 and 1.0 is raised to 1.2.
    for (const Case &c : cases) {
        EXPECT_EQ(vulkanInstanceVersion(c.loader), c.expected) << std::hex << c.loader;
    }

    // vulkaninfo's text report: "Vulkan Instance Version: 1.3.239".
    std::smatch match;
    // The match refers into info->text, which is static and unchanged, so its groups can still be
    // read below.
    ASSERT_TRUE(std::regex_search(info->text, match, std::regex(R"(Vulkan Instance Version: (\d+)\.(\d+))")));
    // Only major and minor are captured, and the patch is set to 0. That cannot change the result,
    // as the cases above show the patch being dropped.
    const uint32_t loader = VK_MAKE_API_VERSION(0, std::stoul(match[1]), std::stoul(match[2]), 0);
    EXPECT_EQ(vulkanInterface()->appInfo.apiVersion, vulkanInstanceVersion(loader));
    const uint32_t reported = info->device["properties"]["VkPhysicalDeviceProperties"]["apiVersion"];
    // The device's patch is cleared too, so std::min compares major and minor alone. With an
    // instance at 1.3 and a device reporting 1.2.198, the expected version is 1.2.0. The packed
    // numbers order correctly because major sits in higher bits than minor.
    const uint32_t deviceVersion = VK_MAKE_API_VERSION(0, VK_API_VERSION_MAJOR(reported), VK_API_VERSION_MINOR(reported), 0);
    EXPECT_EQ(vulkanDevice()->apiVersion, std::min(vulkanInterface()->appInfo.apiVersion, deviceVersion));
}

// A preferred name is a wish, not a condition: an unknown or empty one must still give a device,
// and the same one that the fixture uses. Each extra device is destroyed at the end of its turn,
// while the shared interface lives on.
TEST_F(DeviceTest, DeviceChoiceByPreferredName) {
    const std::string name = device()->getDescription().name;
    for (const std::string &preferred : {name, std::string("no such device"), std::string()}) {
        auto other = sharedInterface()->createDevice(preferred);
        ASSERT_NE(other, nullptr) << preferred;
        EXPECT_EQ(other->getDescription().name, name);
    }
}

// Works out each expected value from vulkaninfo alone and compares it with what the device
// reports. The JSON profile supplies properties, limits, features and extensions; the memory
// figures are parsed from the text report. Later checks reuse earlier results: the heap size
// decides preferHDR, and the device type together with the memory types decides uma.
TEST_F(DeviceTest, DescriptionAndCapabilitiesMatchVulkaninfo) {
    const nlohmann::json &vk = info->device;
    const auto &properties = vk["properties"]["VkPhysicalDeviceProperties"];
    const auto &limits = properties["limits"];
    const RenderDeviceDescription &description = device()->getDescription();
    EXPECT_EQ(description.vendor, properties["vendorID"].get<uint32_t>());
    EXPECT_EQ(description.driverVersion, properties["driverVersion"].get<uint64_t>());
    const std::string type = properties["deviceType"];
    const std::map<std::string, RenderDeviceType> types = {
        {"VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU", RenderDeviceType::INTEGRATED},
        {"VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU", RenderDeviceType::DISCRETE},
        {"VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU", RenderDeviceType::VIRTUAL},
        {"VK_PHYSICAL_DEVICE_TYPE_CPU", RenderDeviceType::CPU},
    };
    // A type outside the table, such as VK_PHYSICAL_DEVICE_TYPE_OTHER, maps to UNKNOWN.
    EXPECT_EQ(description.type, types.count(type) ? types.at(type) : RenderDeviceType::UNKNOWN);

    // Memory from the text report: the largest device-local heap, and whether a memory type
    // is both device-local and host-visible.
    uint64_t largestDeviceLocal = 0, heapSize = 0;
    bool hostVisibleDeviceLocal = false;
    {
        std::istringstream lines(info->text);
        std::string line;
        // True between the "memoryHeaps:" and "memoryTypes:" headings, so that size lines
        // elsewhere in the report are not taken for heaps.
        bool inHeaps = false;
        // Anchored at the start of the line, so only a line that begins with the word size
        // matches; the group takes the decimal byte count and leaves any text after it.
        const std::regex sizeLine(R"(^\s*size\s*=\s*(\d+))");
        const std::regex flagsLine(R"(propertyFlags\s*=\s*0x([0-9a-fA-F]+))");
        std::smatch match;
        while (std::getline(lines, line)) {
            if (line.find("memoryHeaps:") != std::string::npos) {
                inHeaps = true;
            }
            else if (line.find("memoryTypes:") != std::string::npos) {
                inHeaps = false;
            }
            if (inHeaps && std::regex_search(line, match, sizeLine)) {
                heapSize = std::stoull(match[1]);
            }
            // Depends on a heap's size line coming before its flags, so heapSize still belongs to
            // the heap whose flag is seen here. A heap without the flag never enters the maximum.
            if (inHeaps && (line.find("MEMORY_HEAP_DEVICE_LOCAL_BIT") != std::string::npos)) {
                largestDeviceLocal = std::max(largestDeviceLocal, heapSize);
            }
            // Not limited by inHeaps: the propertyFlags lines belong to memory types, which follow
            // the heaps.
            if (std::regex_search(line, match, flagsLine)) {
                const uint32_t flags = uint32_t(std::stoul(match[1], nullptr, 16));
                // 0x3 is DEVICE_LOCAL (0x1) together with HOST_VISIBLE (0x2), and both must be on
                // one type. Flags of 0x7 qualify, while separate types with 0x1 and 0x2 do not.
                hostVisibleDeviceLocal = hostVisibleDeviceLocal || ((flags & 0x3) == 0x3);
            }
        }
    }
    // Zero means the parsing above matched nothing. Stopping here keeps a changed report layout
    // from looking like wrong device capabilities further down.
    ASSERT_GT(largestDeviceLocal, 0u) << "no device-local heap in the vulkaninfo report";
    EXPECT_EQ(description.dedicatedVideoMemory, largestDeviceLocal);

    const RenderDeviceCapabilities &caps = device()->getCapabilities();
    EXPECT_EQ(caps.geometryShader, feature(vk, "VkPhysicalDeviceFeatures", "geometryShader"));
    // An advertised extension is not enough: its feature bit has to be reported as well. The same
    // pairing is used for most of the optional capabilities below.
    EXPECT_EQ(caps.raytracing, extension(vk, "VK_KHR_ray_tracing_pipeline") &&
                                   extension(vk, "VK_KHR_acceleration_structure") &&
                                   feature(vk, "VkPhysicalDeviceRayTracingPipelineFeaturesKHR", "rayTracingPipeline") &&
                                   feature(vk, "VkPhysicalDeviceAccelerationStructureFeaturesKHR", "accelerationStructure"));
    EXPECT_FALSE(caps.raytracingStateUpdate);
    bool sampleLocations = false;
    // The extension's properties are only looked up when it is present. An extension that lists no
    // sample counts gives a mask of 0 and so counts as unsupported.
    if (extension(vk, "VK_EXT_sample_locations")) {
        sampleLocations = sampleCountBits(vk["properties"]["VkPhysicalDeviceSampleLocationsPropertiesEXT"]
                                              ["sampleLocationSampleCounts"]) != 0;
    }
    EXPECT_EQ(caps.sampleLocations, sampleLocations);
    EXPECT_EQ(caps.descriptorIndexing,
              extension(vk, "VK_EXT_descriptor_indexing") &&
                  feature(vk, "VkPhysicalDeviceDescriptorIndexingFeatures", "descriptorBindingPartiallyBound") &&
                  feature(vk, "VkPhysicalDeviceDescriptorIndexingFeatures", "descriptorBindingVariableDescriptorCount") &&
                  feature(vk, "VkPhysicalDeviceDescriptorIndexingFeatures", "runtimeDescriptorArray"));
    EXPECT_EQ(caps.scalarBlockLayout, extension(vk, "VK_EXT_scalar_block_layout") &&
                                          feature(vk, "VkPhysicalDeviceScalarBlockLayoutFeatures", "scalarBlockLayout"));
    EXPECT_EQ(caps.bufferDeviceAddress,
              extension(vk, "VK_KHR_buffer_device_address") &&
                  feature(vk, "VkPhysicalDeviceBufferDeviceAddressFeatures", "bufferDeviceAddress"));
    EXPECT_EQ(caps.samplerMirrorClampToEdge, extension(vk, "VK_KHR_sampler_mirror_clamp_to_edge"));
    EXPECT_EQ(caps.presentWait, extension(vk, "VK_KHR_present_id") && extension(vk, "VK_KHR_present_wait") &&
                                    feature(vk, "VkPhysicalDevicePresentIdFeaturesKHR", "presentId") &&
                                    feature(vk, "VkPhysicalDevicePresentWaitFeaturesKHR", "presentWait"));
    EXPECT_EQ(caps.displayTiming, extension(vk, "VK_GOOGLE_display_timing"));
    EXPECT_EQ(caps.maxTextureSize, limits["maxImageDimension2D"].get<uint64_t>());
    // The threshold is 512 MiB and the comparison is strict: a largest heap of exactly 536870912
    // bytes gives false.
    EXPECT_EQ(caps.preferHDR, largestDeviceLocal > 0x20000000ull);
    EXPECT_TRUE(caps.triangleFan);
    EXPECT_TRUE(caps.dynamicDepthBias);
    // Both conditions matter: a discrete GPU that exposes host-visible device-local memory is
    // still not uma, and neither is an integrated one without such a memory type.
    EXPECT_EQ(caps.uma, (description.type == RenderDeviceType::INTEGRATED) && hostVisibleDeviceLocal);
    EXPECT_EQ(caps.gpuUploadHeap, caps.uma);
    EXPECT_TRUE(caps.reservedFlagA);
    EXPECT_FALSE(caps.reservedFlagB);
    EXPECT_TRUE(caps.reservedFlagC);

    // Descriptor limits, by the names vulkaninfo gives them.
    const bool indexing = caps.descriptorIndexing;
    EXPECT_EQ(caps.descriptorPartiallyBound,
              indexing && feature(vk, "VkPhysicalDeviceDescriptorIndexingFeatures", "descriptorBindingPartiallyBound"));
    // The sampled-image feature alone decides this flag; the update-after-bind features of other
    // descriptor types are not consulted.
    EXPECT_EQ(caps.descriptorUpdateAfterBind,
              indexing &&
                  feature(vk, "VkPhysicalDeviceDescriptorIndexingFeatures", "descriptorBindingSampledImageUpdateAfterBind"));
    EXPECT_EQ(caps.maxDescriptorSets, limits["maxBoundDescriptorSets"].get<uint32_t>());
    EXPECT_EQ(caps.maxPushConstantsSize, limits["maxPushConstantsSize"].get<uint32_t>());
    struct Limit {
        // A pointer to member lets one table row check the same field in two structures,
        // descriptorLimits and updateAfterBindDescriptorLimits.
        uint32_t RenderDescriptorLimits::*field;
        const char *name;      // in VkPhysicalDeviceLimits
        const char *lateName;  // in VkPhysicalDeviceDescriptorIndexingProperties
    };
    const Limit descriptorLimits[] = {
        {&RenderDescriptorLimits::samplersPerStage, "maxPerStageDescriptorSamplers",
         "maxPerStageDescriptorUpdateAfterBindSamplers"},
        {&RenderDescriptorLimits::constantBuffersPerStage, "maxPerStageDescriptorUniformBuffers",
         "maxPerStageDescriptorUpdateAfterBindUniformBuffers"},
        {&RenderDescriptorLimits::storageBuffersPerStage, "maxPerStageDescriptorStorageBuffers",
         "maxPerStageDescriptorUpdateAfterBindStorageBuffers"},
        {&RenderDescriptorLimits::sampledImagesPerStage, "maxPerStageDescriptorSampledImages",
         "maxPerStageDescriptorUpdateAfterBindSampledImages"},
        {&RenderDescriptorLimits::storageImagesPerStage, "maxPerStageDescriptorStorageImages",
         "maxPerStageDescriptorUpdateAfterBindStorageImages"},
        {&RenderDescriptorLimits::resourcesPerStage, "maxPerStageResources", "maxPerStageUpdateAfterBindResources"},
        {&RenderDescriptorLimits::samplersPerSet, "maxDescriptorSetSamplers", "maxDescriptorSetUpdateAfterBindSamplers"},
        {&RenderDescriptorLimits::constantBuffersPerSet, "maxDescriptorSetUniformBuffers",
         "maxDescriptorSetUpdateAfterBindUniformBuffers"},
        {&RenderDescriptorLimits::storageBuffersPerSet, "maxDescriptorSetStorageBuffers",
         "maxDescriptorSetUpdateAfterBindStorageBuffers"},
        {&RenderDescriptorLimits::sampledImagesPerSet, "maxDescriptorSetSampledImages",
         "maxDescriptorSetUpdateAfterBindSampledImages"},
        {&RenderDescriptorLimits::storageImagesPerSet, "maxDescriptorSetStorageImages",
         "maxDescriptorSetUpdateAfterBindStorageImages"},
    };
    // An absent structure becomes an empty object. The conditional yields a temporary json, whose
    // life the const reference extends to the end of the test.
    const auto &indexingProperties = vk["properties"].contains("VkPhysicalDeviceDescriptorIndexingProperties")
                                         ? vk["properties"]["VkPhysicalDeviceDescriptorIndexingProperties"]
                                         : nlohmann::json::object();
    for (const Limit &limit : descriptorLimits) {
        EXPECT_EQ(caps.descriptorLimits.*limit.field, limits[limit.name].get<uint32_t>()) << limit.name;
        // Without descriptor indexing every late limit must be 0, and the properties are not read,
        // which matters because they may then be the empty object. With it, both columns of the
        // row are compared: the samplersPerStage row checks maxPerStageDescriptorSamplers first
        // and then its UpdateAfterBind counterpart.
        const uint32_t late = caps.descriptorIndexing ? indexingProperties[limit.lateName].get<uint32_t>() : 0;
        EXPECT_EQ(caps.updateAfterBindDescriptorLimits.*limit.field, late) << limit.lateName;
    }
    // The acceleration structure properties are looked up only when ray tracing is supported;
    // otherwise both limits have to be 0.
    if (caps.raytracing) {
        const auto &acceleration = vk["properties"]["VkPhysicalDeviceAccelerationStructurePropertiesKHR"];
        EXPECT_EQ(caps.descriptorLimits.accelerationStructuresPerStage,
                  acceleration["maxPerStageDescriptorAccelerationStructures"].get<uint32_t>());
        EXPECT_EQ(caps.descriptorLimits.accelerationStructuresPerSet,
                  acceleration["maxDescriptorSetAccelerationStructures"].get<uint32_t>());
    }
    else {
        EXPECT_EQ(caps.descriptorLimits.accelerationStructuresPerStage, 0u);
        EXPECT_EQ(caps.descriptorLimits.accelerationStructuresPerSet, 0u);
    }

    // Nothing the device lacks was enabled.
    for (const std::string &name : vulkanDevice()->enabledExtensions) {
        EXPECT_TRUE(extension(vk, name.c_str())) << name;
    }
    // A device without ray tracing must leave these properties at zero, not at leftover values.
    if (!caps.raytracing) {
        EXPECT_EQ(vulkanDevice()->rtPipelineProperties.shaderGroupHandleSize, 0u);
        EXPECT_EQ(vulkanDevice()->rtPipelineProperties.shaderGroupBaseAlignment, 0u);
    }

    const bool nullDescriptor = extension(vk, "VK_EXT_robustness2") &&
                                feature(vk, "VkPhysicalDeviceRobustness2FeaturesEXT", "nullDescriptor");
    EXPECT_EQ(vulkanDevice()->nullDescriptorSupported, nullDescriptor);
    EXPECT_EQ(vulkanDevice()->nullBuffer == nullptr, nullDescriptor);
    if (vulkanDevice()->nullBuffer != nullptr) {
        EXPECT_EQ(static_cast<VulkanBuffer *>(vulkanDevice()->nullBuffer.get())->desc.size, 16u);
    }
}

// The format picks the limit: depth formats must return the framebuffer depth mask and colour
// formats the colour mask. D32_FLOAT_S8_UINT is compared with the depth counts alone, and the
// integer format R32_UINT with the ordinary colour counts.
TEST_F(DeviceTest, SampleCountsComeFromTheDepthOrColourLimits) {
    const auto &limits = info->device["properties"]["VkPhysicalDeviceProperties"]["limits"];
    const uint32_t depth = sampleCountBits(limits["framebufferDepthSampleCounts"]);
    const uint32_t color = sampleCountBits(limits["framebufferColorSampleCounts"]);
    for (RenderFormat format : {RenderFormat::D16_UNORM, RenderFormat::D32_FLOAT, RenderFormat::D32_FLOAT_S8_UINT}) {
        EXPECT_EQ(device()->getSampleCountsSupported(format), depth);
    }
    for (RenderFormat format : {RenderFormat::R8G8B8A8_UNORM, RenderFormat::R16G16B16A16_FLOAT, RenderFormat::R32_UINT}) {
        EXPECT_EQ(device()->getSampleCountsSupported(format), color);
        // Bit 0 stands for one sample, which has to be available for every colour format tried
        // here.
        EXPECT_TRUE(device()->getSampleCountsSupported(format) & 1u);
    }
    EXPECT_FALSE(device()->reservedOperationA());
    EXPECT_FALSE(device()->reservedOperationB());
}

// Checks that the device kept one entry for each reported family, in the same order, and that the
// families chosen for the three kinds of work can do it. The indices may coincide: on a device
// with a single family the loop simply checks that family three times.
TEST_F(DeviceTest, QueueFamiliesAndHardwareQueues) {
    const auto &families = info->device["queueFamiliesProperties"];
    const VulkanDevice *vulkan = vulkanDevice();
    ASSERT_EQ(vulkan->queueFamilies.size(), families.size());
    const VulkanQueueFamilyIndices &indices = vulkan->queueFamilyIndices;
    for (uint32_t index : {indices.direct, indices.compute, indices.copy}) {
        // Fatal, because the index is used on both the report and the device's own list right
        // after.
        ASSERT_LT(index, families.size());
        const uint32_t reported = families[index]["VkQueueFamilyProperties"]["queueCount"];
        const auto &queues = vulkan->queueFamilies[index].queues;
        // At most four queues are taken from a family: 16 reported gives 4, and 1 reported gives
        // 1.
        EXPECT_EQ(queues.size(), std::min(reported, 4u));
        for (const VulkanQueue &queue : queues) {
            EXPECT_NE(queue.vk, VK_NULL_HANDLE);
            EXPECT_NE(queue.mutex, nullptr);
        }
    }
    const auto flagsOf = [&](uint32_t index) {
        const auto &names = families[index]["VkQueueFamilyProperties"]["queueFlags"];
        return std::vector<std::string>(names.begin(), names.end());
    };
    const auto has = [](const std::vector<std::string> &flags, const char *flag) {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    };
    EXPECT_TRUE(has(flagsOf(indices.direct), "VK_QUEUE_GRAPHICS_BIT"));
    EXPECT_TRUE(has(flagsOf(indices.compute), "VK_QUEUE_COMPUTE_BIT"));
    EXPECT_TRUE(has(flagsOf(indices.copy), "VK_QUEUE_TRANSFER_BIT"));
}

// Queues of one type are spread over the family's hardware queues, and the indices must go round
// in order. It uses the base fixture because nothing here is compared with vulkaninfo.
TEST_F(VulkanTest, CommandQueuesShareHardwareQueuesByLoad) {
    const VulkanQueueFamily &family = vulkanDevice()->queueFamilies[vulkanDevice()->queueFamilyIndices.direct];
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    std::vector<uint32_t> indices;
    for (int i = 0; i < 5; i++) {
        // All five stay alive together, since a queue counts towards the load only while it
        // exists; destroying each one early would change the spread.
        queues.push_back(device()->createCommandQueue(RenderCommandListType::DIRECT));
        indices.push_back(static_cast<VulkanCommandQueue *>(queues.back().get())->queueIndex);
    }
    for (size_t i = 0; i < indices.size(); i++) {
        // With 4 hardware queues the indices are 0, 1, 2, 3, 0; with a single one all five are 0.
        EXPECT_EQ(indices[i], i % family.queues.size());
    }
    // Destruction has to take each command queue off its hardware queue's list. The lists must end
    // up empty, which also requires that no other command queue is alive on this family.
    queues.clear();
    for (const VulkanQueue &queue : family.queues) {
        EXPECT_TRUE(queue.virtualQueues.empty());
    }

    // With a single family of a single queue every type lands on that queue and its mutex.
    if ((vulkanDevice()->queueFamilies.size() == 1) && (family.queues.size() == 1)) {
        auto direct = device()->createCommandQueue(RenderCommandListType::DIRECT);
        auto compute = device()->createCommandQueue(RenderCommandListType::COMPUTE);
        auto copy = device()->createCommandQueue(RenderCommandListType::COPY);
        const VulkanQueue *shared = static_cast<VulkanCommandQueue *>(direct.get())->queue;
        EXPECT_EQ(static_cast<VulkanCommandQueue *>(compute.get())->queue, shared);
        EXPECT_EQ(static_cast<VulkanCommandQueue *>(copy.get())->queue, shared);
        // Exactly three registrations, one per type: this holds only because the queues from the
        // first part are gone by now.
        EXPECT_EQ(shared->virtualQueues.size(), 3u);
    }
}

// A plain TEST without the fixture, as it creates an interface of its own and needs no device.
TEST(VulkanInterfaceFailure, NoDriverGivesNullInterface) {
    // Point the loader at a driver list that does not exist.
    const char *saved = std::getenv("VK_DRIVER_FILES");
    // Copied before the variable changes, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string savedValue = saved ? saved : "";
    setenv("VK_DRIVER_FILES", "/nonexistent/rhi_no_driver.json", 1);
    // Starts just before the call whose messages are checked and ends right after it, so the
    // captured text holds little else.
    testing::internal::CaptureStderr();
    auto renderInterface = createVulkanInterface();
    const std::string output = testing::internal::GetCapturedStderr();
    // Put back before the first expectation, since the environment belongs to the whole process
    // and later tests may create interfaces. A variable that was not set is removed again instead
    // of being left empty, which is a different state.
    if (saved) {
        setenv("VK_DRIVER_FILES", savedValue.c_str(), 1);
    }
    else {
        unsetenv("VK_DRIVER_FILES");
    }
    // Without a driver the window-system extensions are missing too.
    EXPECT_EQ(renderInterface, nullptr);
    // Searched for instead of compared in full, because the loader may print messages of its own
    // to the same stream.
    EXPECT_NE(output.find("Missing required extension: VK_KHR_surface.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Missing required extension: VK_KHR_xlib_surface.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Unable to create instance. Required extensions are missing.\n"), std::string::npos) << output;
}

} // namespace
} // namespace rhi::test
