// Specialised raster pipelines built on a pool of "DLR Shader" threads at idle priority from
// the descriptions the draw-call setup submits; draws use the uber pipelines it also owns
// until their description's pipeline exists. Three mutexes (requested marks, queue, compiled
// map), never held together; a build runs with none held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dlr/shaders/multisampling.h"
#include "dlr/shaders/raster_shader.h"
#include "dlr/shaders/raster_shader_uber.h"
#include "dlr/shaders/shader_compiler.h"
#include "dlr/shaders/shader_description.h"
#include "dlr/shaders/shader_interfaces.h"

namespace DLR {

// FNV-1a over the eight bytes of a 64-bit description hash.
struct DescriptionHashHasher {
    size_t operator()(uint64_t hash) const {
        uint64_t value = 0xCBF29CE484222325ull;
        for (int i = 0; i < 8; i++) {
            value ^= (hash >> (8 * i)) & 0xFF;
            value *= 0x100000001B3ull;
        }
        return size_t(value);
    }
};

class RasterShaderCache : public RasterShaderCacheInterface {
public:
    struct CompilationThread {
        std::atomic<bool> running = false;
        std::thread thread;
        // Under queueMutex: the thread's kernel id, and whether it builds (at idle priority).
        long threadId = 0;
        bool building = false;
    };

    RasterShaderCache(uint32_t compileThreadCount, uint32_t uberThreadCount);
    ~RasterShaderCache() override;
    RasterShaderCache(const RasterShaderCache &) = delete;
    RasterShaderCache &operator=(const RasterShaderCache &) = delete;

    // Runs before the first submit and only while no build runs (see clearQueue).
    void setup(rhi::RenderDevice *device, rhi::RenderShaderFormat shaderFormat, ShaderLibrary *shaderLibrary,
               const Multisampling &multisampling) override;
    void submit(const ShaderDescription &description) override;
    const RasterShader *getGPUShader(const ShaderDescription &description) override;
    RasterShaderUber *getUber() override { return uber.get(); }
    uint32_t shaderCount() override;
    // Drops the queued descriptions (their marks stay) and returns once every compile thread
    // waits on the queue.
    void clearQueue() override;
    void clearCompiledShaders() override;
    void waitForUberPipelineCreation() override;
    void stopCompiling() override;
    void waitForBuilds() override;

    // Parses the six SPIR-V raster modules into slots 0, 1, 2, 3, 8 and 9.
    void prepareSpirvShaders();

    uint32_t compileThreadCount() const { return uint32_t(compileThreads.size()); }
    uint32_t uberThreadCount() const { return uberThreads; }
    // The descriptions taken from the queue so far, in the order they were taken.
    std::vector<uint64_t> takenDescriptions();

private:
    void compileLoop(CompilationThread *self);

    rhi::RenderDevice *device = nullptr;
    std::unique_ptr<RasterShaderUber> uber;
    RasterSpirvSlots spirvShaders;
    RasterSpirvWords spirvWords;

    std::mutex requestedMutex;
    std::unordered_map<uint64_t, bool, DescriptionHashHasher> requested;

    std::mutex queueMutex;
    std::condition_variable queueCondition;
    // Wakes clearQueue when a thread goes back to waiting.
    std::condition_variable idleCondition;
    std::deque<ShaderDescription> queue;
    int32_t workingThreads = 0;
    // Callers in waitForBuilds, and whether stopCompiling ran (both under queueMutex; the count
    // is read without it by a thread that has just lowered its priority).
    std::atomic<int32_t> buildWaiters = 0;
    bool stopped = false;
    std::vector<uint64_t> taken;

    std::mutex compiledMutex;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>, DescriptionHashHasher> compiled;

    std::vector<std::unique_ptr<CompilationThread>> compileThreads;
    uint32_t uberThreads = 0;
    rhi::RenderShaderFormat shaderFormat = rhi::RenderShaderFormat::UNKNOWN;
    std::unique_ptr<ShaderCompiler> compiler;
    Multisampling multisampling;
};

} // namespace DLR
