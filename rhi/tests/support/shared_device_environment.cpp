#include "support/vulkan_test_device.h"

#include "platform/sanitizers.h"

#if KRAVEL_ASAN
#include <dlfcn.h>
#endif

namespace {

// Destroys the shared device before the interface when the program ends.
class SharedDeviceEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        rhi::test::VulkanTest::sharedDevice().reset();
#if KRAVEL_ASAN
        // The layer and the driver stay loaded until the leak check: what their globals still
        // hold is then reachable, and their frames have names. The validation layer keeps
        // some state of freed command buffers for good (its own leak): suppressed below.
        dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NOLOAD);
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD);
#endif
        rhi::test::VulkanTest::sharedInterface().reset();
    }
};

const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new SharedDeviceEnvironment());

} // namespace

#if KRAVEL_ASAN
// SDL's video start leaves one buffer of the D-Bus library behind.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libVkLayer_khronos_validation.so\n"
           "leak:libdbus-1.so\n";
}
#endif
