// A Vulkan interface and device shared by the tests of one program, created with the
// validation layer; any validation error fails the test during which it was reported.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <stdlib.h>

#include "vulkan/vulkan_command_queue.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_resources.h"

namespace rhi::test {

class ValidationMessages;

struct ValidationLog {
    std::atomic<int> errors = 0;
    std::atomic<int> warnings = 0;
    std::mutex captureMutex;
    ValidationMessages *capture = nullptr;
};

inline ValidationLog &validationLog() {
    static ValidationLog log;
    return log;
}

// While one exists, the layer's warnings and errors are collected here instead of failing
// the test: for tests that provoke a message on purpose.
class ValidationMessages {
public:
    ValidationMessages() {
        std::lock_guard<std::mutex> lock(validationLog().captureMutex);
        validationLog().capture = this;
    }
    ~ValidationMessages() {
        std::lock_guard<std::mutex> lock(validationLog().captureMutex);
        validationLog().capture = nullptr;
    }
    ValidationMessages(const ValidationMessages &) = delete;
    ValidationMessages &operator=(const ValidationMessages &) = delete;

    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> lock(validationLog().captureMutex);
        return collected;
    }

    // Called with the log's capture mutex held.
    void add(const char *message) { collected.emplace_back(message); }

private:
    std::vector<std::string> collected;
};

inline void countValidationMessage(RenderDebugSeverity severity, const char *message, void *) {
    {
        std::lock_guard<std::mutex> lock(validationLog().captureMutex);
        if ((validationLog().capture != nullptr) && (severity >= RenderDebugSeverity::WARNING)) {
            validationLog().capture->add(message);
            return;
        }
    }
    if (severity == RenderDebugSeverity::ERROR) {
        validationLog().errors++;
        ADD_FAILURE() << "Vulkan validation error: " << message;
    }
    else if (severity == RenderDebugSeverity::WARNING) {
        validationLog().warnings++;
        std::fprintf(stderr, "Vulkan validation warning: %s\n", message);
    }
}

inline RenderInterfaceOptions validationOptions() {
    RenderInterfaceOptions options;
    options.validation = true;
    options.debugCallback = countValidationMessage;
    return options;
}

// One interface and device for the whole program (instance and device creation under the
// validation layer take a while).
class VulkanTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        if (sharedInterface() == nullptr) {
            // Hazards between commands count as validation errors too.
            setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 0);
            sharedInterface() = createVulkanInterface(validationOptions());
            if (sharedInterface() != nullptr) {
                sharedDevice() = sharedInterface()->createDevice("");
            }
        }
    }

    static std::unique_ptr<RenderInterface> &sharedInterface() {
        static std::unique_ptr<RenderInterface> value;
        return value;
    }
    static std::unique_ptr<RenderDevice> &sharedDevice() {
        static std::unique_ptr<RenderDevice> value;
        return value;
    }

protected:
    void SetUp() override {
        ASSERT_NE(sharedInterface(), nullptr) << "no Vulkan interface";
        ASSERT_TRUE(vulkanInterface()->validationEnabled) << "the validation layer is not installed";
        ASSERT_NE(sharedDevice(), nullptr) << "no Vulkan device";
        errorsBefore = validationLog().errors;
    }

    void TearDown() override { EXPECT_EQ(validationLog().errors, errorsBefore) << "validation errors in this test"; }

    VulkanInterface *vulkanInterface() const { return static_cast<VulkanInterface *>(sharedInterface().get()); }
    RenderDevice *device() const { return sharedDevice().get(); }
    VulkanDevice *vulkanDevice() const { return static_cast<VulkanDevice *>(sharedDevice().get()); }

    // A pipeline layout of one descriptor set and an optional push-constant range.
    std::unique_ptr<RenderPipelineLayout> layoutFor(const RenderDescriptorSetDesc &setDesc, uint32_t pushSize = 0,
                                                    RenderShaderStageFlags pushStages = RenderShaderStageFlag::COMPUTE) {
        return makeLayout(&setDesc, pushSize, pushStages);
    }
    // A pipeline layout of push constants only.
    std::unique_ptr<RenderPipelineLayout> pushConstantLayout(uint32_t pushSize, RenderShaderStageFlags pushStages) {
        return makeLayout(nullptr, pushSize, pushStages);
    }

    // Records the commands into a fresh list on a direct queue, submits it and waits.
    template <typename Record>
    void runCommands(Record &&record) {
        auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        auto fence = device()->createCommandFence();
        list->begin();
        record(list.get());
        list->end();
        queue->executeCommandLists(list.get(), fence.get());
        EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
    }

    int errorsBefore = 0;

private:
    std::unique_ptr<RenderPipelineLayout> makeLayout(const RenderDescriptorSetDesc *setDesc, uint32_t pushSize,
                                                     RenderShaderStageFlags pushStages) {
        RenderPushConstantRange pushRange;
        pushRange.size = pushSize;
        pushRange.stageFlags = pushStages;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = (pushSize > 0) ? &pushRange : nullptr;
        layoutDesc.pushConstantRangesCount = (pushSize > 0) ? 1 : 0;
        layoutDesc.descriptorSetDescs = setDesc;
        layoutDesc.descriptorSetDescsCount = (setDesc != nullptr) ? 1 : 0;
        return device()->createPipelineLayout(layoutDesc);
    }
};

} // namespace rhi::test
