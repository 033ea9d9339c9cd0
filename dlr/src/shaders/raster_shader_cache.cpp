#include "dlr/shaders/raster_shader_cache.h"

#include "dlr/services/thread.h"
#include "shader_programs/rasterPS2.h"
#include "shader_programs/rasterPS3.h"
#include "shader_programs/rasterPS8.h"
#include "shader_programs/rasterPS9.h"
#include "shader_programs/rasterVS0.h"
#include "shader_programs/rasterVS1.h"

namespace DLR {

RasterShaderCache::RasterShaderCache(uint32_t compileThreadCount, uint32_t uberThreadCount)
    : uberThreads(uberThreadCount), compiler(std::make_unique<ShaderCompiler>()) {
    workingThreads = int32_t(compileThreadCount);
    for (uint32_t i = 0; i < compileThreadCount; i++) {
        compileThreads.push_back(std::make_unique<CompilationThread>());
    }
    // Running before the thread starts, so that stopping it at once cannot be missed.
    for (std::unique_ptr<CompilationThread> &thread : compileThreads) {
        thread->running = true;
        thread->thread = std::thread(&RasterShaderCache::compileLoop, this, thread.get());
    }
}

RasterShaderCache::~RasterShaderCache() {
    stopCompiling();
    for (std::unique_ptr<CompilationThread> &thread : compileThreads) {
        if (thread->thread.joinable()) {
            thread->thread.join();
        }
    }
    compileThreads.clear();
    compiler.reset();
    compiled.clear();
    requested.clear();
    queue.clear();
    for (SpirvShader &shader : spirvShaders) {
        shader.clear();
    }
    for (std::vector<uint32_t> &words : spirvWords) {
        words.clear();
    }
    uber.reset();
}

void RasterShaderCache::stopCompiling() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopped = true;
        for (std::unique_ptr<CompilationThread> &thread : compileThreads) {
            thread->running = false;
            // A build in progress finishes at normal priority: at idle priority on a busy
            // machine its join, and even the end of the process, would wait for spare
            // processor time (seconds at shutdown; a dying thread must run to end).
            if (thread->building) {
                setThreadPriority(thread->threadId, ThreadPriority::Normal);
            }
        }
    }
    queueCondition.notify_all();
    idleCondition.notify_all();
}

void RasterShaderCache::waitForBuilds() {
    std::unique_lock<std::mutex> lock(queueMutex);
    buildWaiters++;
    for (std::unique_ptr<CompilationThread> &thread : compileThreads) {
        if (thread->building) {
            setThreadPriority(thread->threadId, ThreadPriority::Normal);
        }
    }
    idleCondition.wait(lock, [this] { return stopped || compileThreads.empty() || (queue.empty() && (workingThreads <= 0)); });
    buildWaiters--;
}

void RasterShaderCache::compileLoop(CompilationThread *self) {
    // Builds run at idle priority; the thread waits and leaves at normal priority, and a stop
    // lifts a build in progress to normal priority, so that stopping it never waits for spare
    // processor time on a busy machine. A stopped thread takes nothing more from the queue.
    setCurrentThreadName("DLR Shader");
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        self->threadId = currentThreadId();
    }
    while (self->running) {
        std::unique_lock<std::mutex> lock(queueMutex);
        workingThreads--;
        idleCondition.notify_all();
        queueCondition.wait(lock, [&] { return !self->running || !queue.empty(); });
        workingThreads++;
        if (!self->running || queue.empty()) {
            continue;
        }
        const ShaderDescription description = queue.front();
        queue.pop_front();
        taken.push_back(description.hash());
        if (uber == nullptr) {
            continue;
        }
        // Lowered after the lock is released (an idle-priority holder would stall submit). A
        // stop that came between the mark and the lowering lifted nothing: the thread lifts
        // itself back.
        // A caller waiting for the builds keeps them at normal priority.
        self->building = true;
        const bool waited = buildWaiters > 0;
        lock.unlock();
        if (!waited) {
            setCurrentThreadPriority(ThreadPriority::Idle);
            if (!self->running || (buildWaiters > 0)) {
                setCurrentThreadPriority(ThreadPriority::Normal);
            }
        }

        auto shader = std::make_unique<RasterShader>(description, device, uber->pipelineLayout.get(), shaderFormat,
                                                     Multisampling(multisampling), compiler.get(), spirvShaders);
        setCurrentThreadPriority(ThreadPriority::Normal);
        lock.lock();
        self->building = false;
        lock.unlock();
        if (shader->pipeline == nullptr) {
            continue;  // drawn with the uber pipelines
        }
        std::lock_guard<std::mutex> compiledLock(compiledMutex);
        compiled[description.hash()] = std::move(shader);
    }
    // A stopped thread counts as waiting, so that a later clearQueue returns.
    std::lock_guard<std::mutex> lock(queueMutex);
    workingThreads--;
    idleCondition.notify_all();
}

void RasterShaderCache::setup(rhi::RenderDevice *newDevice, rhi::RenderShaderFormat newShaderFormat,
                              ShaderLibrary *shaderLibrary, const Multisampling &newMultisampling) {
    device = newDevice;
    shaderFormat = newShaderFormat;
    multisampling = newMultisampling;
    std::unique_ptr<RasterShaderUber> previous = std::move(uber);
    uber = std::make_unique<RasterShaderUber>(device, shaderFormat, multisampling, shaderLibrary, uberThreads);
    previous.reset();
    if (shaderFormat == rhi::RenderShaderFormat::SPIRV) {
        prepareSpirvShaders();
    }
}

bool parseRasterSpirvModules(RasterSpirvSlots &slots, RasterSpirvWords &words, uint32_t textureCount) {
    struct Module {
        uint32_t slot;
        const uint32_t *words;
        size_t wordCount;
    };
    const Module modules[] = {
        {0, ShaderPrograms::rasterVS0, ShaderPrograms::rasterVS0WordCount},
        {1, ShaderPrograms::rasterVS1, ShaderPrograms::rasterVS1WordCount},
        {2, ShaderPrograms::rasterPS2, ShaderPrograms::rasterPS2WordCount},
        {3, ShaderPrograms::rasterPS3, ShaderPrograms::rasterPS3WordCount},
        {8, ShaderPrograms::rasterPS8, ShaderPrograms::rasterPS8WordCount},
        {9, ShaderPrograms::rasterPS9, ShaderPrograms::rasterPS9WordCount},
    };
    bool parsed = true;
    for (const Module &module : modules) {
        slots[module.slot].clear();
        words[module.slot] = rasterModuleWords(module.words, module.wordCount, textureCount);
        parsed = slots[module.slot].parse(words[module.slot].data(), words[module.slot].size() * sizeof(uint32_t)) &&
                 parsed;
    }
    return parsed;
}

void RasterShaderCache::prepareSpirvShaders() {
    parseRasterSpirvModules(spirvShaders, spirvWords, (uber != nullptr) ? uber->textureCount : 1);
}

void RasterShaderCache::submit(const ShaderDescription &description) {
    const uint64_t hash = description.hash();
    {
        std::lock_guard<std::mutex> lock(requestedMutex);
        bool &mark = requested[hash];
        if (mark) {
            return;
        }
        mark = true;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back(description);
    }
    queueCondition.notify_all();
}

const RasterShader *RasterShaderCache::getGPUShader(const ShaderDescription &description) {
    const uint64_t hash = description.hash();
    std::lock_guard<std::mutex> lock(compiledMutex);
    const auto it = compiled.find(hash);
    return (it != compiled.end()) ? it->second.get() : nullptr;
}

uint32_t RasterShaderCache::shaderCount() {
    std::lock_guard<std::mutex> lock(compiledMutex);
    return uint32_t(compiled.size());
}

void RasterShaderCache::clearQueue() {
    std::unique_lock<std::mutex> lock(queueMutex);
    queue.clear();
    // Waits on the condition rather than spinning: an idle-priority build must be able to finish.
    idleCondition.wait(lock, [this] { return workingThreads <= 0; });
}

void RasterShaderCache::clearCompiledShaders() {
    {
        std::lock_guard<std::mutex> lock(compiledMutex);
        compiled.clear();
    }
    std::lock_guard<std::mutex> lock(requestedMutex);
    requested.clear();
}

void RasterShaderCache::waitForUberPipelineCreation() {
    if (uber != nullptr) {
        uber->waitForPipelineCreation();
    }
}

std::vector<uint64_t> RasterShaderCache::takenDescriptions() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return taken;
}

} // namespace DLR
