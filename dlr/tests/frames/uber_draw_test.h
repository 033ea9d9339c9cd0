// The shader library's test suite base with one set of uber raster pipelines for the suite,
// built on first use and freed with the suite.
#pragma once

#include <memory>

#include "dlr/shaders/raster_shader_uber.h"
#include "shader_library/library_test.h"

namespace DLR::test {

class UberDrawTest : public LibraryTest {
protected:
    static void TearDownTestSuite() {
        sharedUber().reset();
        LibraryTest::TearDownTestSuite();
    }
    static std::unique_ptr<RasterShaderUber> &sharedUber() {
        static std::unique_ptr<RasterShaderUber> value;
        return value;
    }
    RasterShaderUber &uber() {
        if (sharedUber() == nullptr) {
            sharedUber() = std::make_unique<RasterShaderUber>(device(), rhi::RenderShaderFormat::SPIRV, Multisampling(),
                                                              &library(), 3);
            sharedUber()->waitForPipelineCreation();
        }
        return *sharedUber();
    }
};

} // namespace DLR::test
