// A Vulkan test on an X display: skipped without one; SDL's video starts once and stays up for
// the whole program (an X server without -noreset resets when its last client leaves, and drops
// the connections that arrive meanwhile). A fixture over it returns from its own SetUp when
// this one skipped or failed.
#pragma once

#include <SDL.h>

#include <cstdlib>

#include "support/vulkan_test_device.h"

namespace rhi::test {

class WindowedVulkanTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display: DISPLAY is not set";
        }
        static const bool video = [] {
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
            return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }();
        ASSERT_TRUE(video) << SDL_GetError();
    }
    bool setUpStopped() const { return IsSkipped() || HasFatalFailure(); }
};

} // namespace rhi::test
