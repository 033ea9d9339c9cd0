// Framebuffer tests on the test device (lavapipe under the validation layer): shader libraries
// by HDR flag and sample count, one render worker, and an RDRAM image in the host word order
// (byte a of N64 memory at a ^ 3) with writers of the N64 framebuffer formats.
#pragma once

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "dlr/render/framebuffer_manager.h"
#include "dlr/render/render_target.h"
#include "dlr/services/render_worker.h"
#include "dlr/shaders/shader_library.h"
#include "render/render_test.h"

namespace DLR::test {

// RGBA8 (red in the low byte) of an RGBA5551 word, each channel c widened as (c << 3) | (c >> 2).
inline uint32_t rgba5551(uint16_t c) {
    auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return widen((c >> 11) & 31) | (widen((c >> 6) & 31) << 8) | (widen((c >> 1) & 31) << 16) |
           ((c & 1) ? 0xFF000000u : 0u);
}

class FramebufferGpuTest : public rhi::test::RenderTest {
public:
    static void TearDownTestSuite() {
        libraries().clear();
        sharedWorker().reset();
    }

protected:
    static std::map<std::pair<bool, uint32_t>, std::unique_ptr<ShaderLibrary>> &libraries() {
        static std::map<std::pair<bool, uint32_t>, std::unique_ptr<ShaderLibrary>> value;
        return value;
    }
    static std::unique_ptr<RenderWorker> &sharedWorker() {
        static std::unique_ptr<RenderWorker> value;
        return value;
    }

    static Multisampling samples(uint32_t count) {
        Multisampling record;
        record.sampleCount = count;
        return record;
    }

    // A library set up for the HDR flag and the sample count.
    ShaderLibrary &library(bool hdr = false, uint32_t sampleCount = 1) {
        std::unique_ptr<ShaderLibrary> &slot = libraries()[{hdr, sampleCount}];
        if (slot == nullptr) {
            slot = std::make_unique<ShaderLibrary>(hdr, false);
            slot->setup(sharedInterface().get(), device());
            slot->setupMultisamplingPipelines(sharedInterface().get(), device(), samples(sampleCount));
        }
        return *slot;
    }

    RenderWorker *worker() {
        if (sharedWorker() == nullptr) {
            sharedWorker() = std::make_unique<RenderWorker>(device(), "Framebuffer Test", rhi::RenderCommandListType::DIRECT);
        }
        return sharedWorker().get();
    }

    // Records into the worker's list, then executes and waits for it.
    template <typename F>
    void record(F &&body) {
        RenderWorkerExecution execution(worker());
        body(worker()->commandList.get());
    }

    // The texels of a 2D texture (tightly packed), left in the copy-source layout.
    template <typename T>
    std::vector<T> readTexture(rhi::RenderTexture *texture, rhi::RenderFormat format, uint32_t width, uint32_t height) {
        const size_t size = size_t(width) * height * rhi::RenderFormatSize(format);
        auto readback = device()->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size));
        record([&](rhi::RenderCommandList *list) { recordReadback(list, texture, readback.get(), format, width, height); });
        return readBuffer<T>(readback.get(), size / sizeof(T));
    }

    // RDRAM in the host word order.
    std::vector<uint8_t> rdram = std::vector<uint8_t>(1 << 20, 0);
    void put8(uint32_t address, uint8_t value) { rdram[address ^ 3] = value; }
    void put16(uint32_t address, uint16_t value) {
        put8(address, uint8_t(value >> 8));
        put8(address + 1, uint8_t(value));
    }
    void put32(uint32_t address, uint32_t value) {
        put16(address, uint16_t(value >> 16));
        put16(address + 2, uint16_t(value));
    }
    uint8_t get8(const std::vector<uint8_t> &image, uint32_t address) const { return image[address ^ 3]; }

    std::mt19937 random{23};
};

} // namespace DLR::test
