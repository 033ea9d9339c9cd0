// A windowed Vulkan test of the application floor: the application's data in a folder of its
// own (XDG_DATA_HOME) and the doubles' render interface made under the validation layer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "application_doubles.h"
#include "kravel_test/temp_folder.h"
#include "support/windowed_vulkan_test.h"

namespace dlr_test {

// The application's own interface, under the validation layer.
inline std::unique_ptr<rhi::RenderInterface> validatedInterface() {
    return rhi::createVulkanInterface(rhi::test::validationOptions());
}

class ApplicationWindowTest : public rhi::test::WindowedVulkanTest {
protected:
    explicit ApplicationWindowTest(const std::string &folder) : home(folder) {}
    void SetUp() override {
        WindowedVulkanTest::SetUp();
        if (setUpStopped()) {
            return;
        }
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        doubles.makeInterface = validatedInterface;
    }

    kravel_test::TempFolder home;
    uint8_t rdram[64] = {};
    ApplicationDoubles doubles;
};

} // namespace dlr_test
