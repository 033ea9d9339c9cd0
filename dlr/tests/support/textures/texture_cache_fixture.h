// A texture cache on the shared Vulkan device of the render-interface tests: its direct and
// copy workers, the suite's shader library, and the number of stream threads the test asks for.
#pragma once

#include <cstdint>
#include <memory>

#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_library.h"
#include "dlr/textures/texture_cache.h"
#include "render/render_test.h"

namespace DLR::test {

class TextureCacheFixture : public rhi::test::RenderTest {
public:
    static void SetUpTestSuite() {
        rhi::test::RenderTest::SetUpTestSuite();
        if ((library() == nullptr) && (sharedDevice() != nullptr)) {
            library() = std::make_unique<ShaderLibrary>(false, false);
            library()->setup(sharedInterface().get(), sharedDevice().get());
        }
    }
    static void TearDownTestSuite() { library().reset(); }
    static std::unique_ptr<ShaderLibrary> &library() {
        static std::unique_ptr<ShaderLibrary> value;
        return value;
    }

protected:
    explicit TextureCacheFixture(uint32_t streamThreadCount) : streamThreadCount(streamThreadCount) {}

    void SetUp() override {
        rhi::test::RenderTest::SetUp();
        direct = std::make_unique<RenderWorker>(device(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device(), "Texture Copy", rhi::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), streamThreadCount, library().get());
    }
    void TearDown() override {
        cache.reset();
        copy.reset();
        direct.reset();
        rhi::test::RenderTest::TearDown();
    }

    const uint32_t streamThreadCount;
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
};

} // namespace DLR::test
