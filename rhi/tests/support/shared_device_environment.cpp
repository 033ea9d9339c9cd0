#include "support/vulkan_test_device.h"

namespace {

// Destroys the shared device before the interface when the program ends.
class SharedDeviceEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        rhi::test::VulkanTest::sharedDevice().reset();
        rhi::test::VulkanTest::sharedInterface().reset();
    }
};

const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new SharedDeviceEnvironment());

} // namespace
