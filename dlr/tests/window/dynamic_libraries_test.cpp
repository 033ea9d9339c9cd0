// Run-time libraries from the renderer's module folder.
#include "dlr/render/application_window.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include "kravel_test/temp_folder.h"
#include "platform/dynlib.h"
#include "platform/folders.h"

namespace {

TEST(DynamicLibraries, FolderOfTheRendererModuleAndLoadOrder) {
    // The renderer is linked into this program: its module is the test executable.
    EXPECT_EQ(DLR::rendererModuleFolder(), platform::executable_folder().string() + "/");
    EXPECT_TRUE(DLR::loadDynamicLibraries());  // nothing to load in this build

    // A real library copied beside a missing one.
    kravel_test::TempFolder dir("dlr_libraries");
    const auto zlib = platform::module_file(reinterpret_cast<const void *>(&zlibVersion));
    ASSERT_FALSE(zlib.empty());
    std::filesystem::copy_file(zlib, dir.path() / "first.so");
    const std::string folder = dir.path().string() + "/";

    testing::internal::CaptureStderr();
    EXPECT_TRUE(DLR::loadDynamicLibraries(folder, {{"first.so", true}, {"optional.so", false}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(DLR::loadDynamicLibraries(folder, {{"first.so", true}, {"missing.so", true}, {"never.so", true}}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("dlopen with path " + folder + "missing.so failed: ", 0), 0u) << err;
    EXPECT_EQ(err.find("never.so"), std::string::npos) << err;
}

} // namespace
