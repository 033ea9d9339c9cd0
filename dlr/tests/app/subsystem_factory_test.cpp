// The application's factory makes the shader floor's library with the flags it is given.
#include <gtest/gtest.h>

#include <memory>

#include "dlr/app/subsystems.h"

namespace {

// A library that was never set up has nothing to release.
TEST(SubsystemFactory, MakesTheShaderLibraryWithItsFlags) {
    std::unique_ptr<DLR::ShaderLibrary> made = DLR::SubsystemFactory().createShaderLibrary(true, false);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->usesHDR());
    EXPECT_FALSE(made->usesHardwareResolve());
    EXPECT_EQ(made->idlePipeline(), nullptr);
}

} // namespace
