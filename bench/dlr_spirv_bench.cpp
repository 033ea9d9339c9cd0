// Specialising a raster-shaped SPIR-V module against compiling its HLSL source with glslang for
// the same constants: the renderer specialises prebuilt modules instead of compiling generated
// text, and must do so at least ten times as fast.
//
// The module is the combiner test fixture, shaped like the raster pixel shader (combiner,
// blender, depth and coverage chosen by the five description words). BM_SpecialiseVsCompile
// alternates one compile with a batch of specialisations for the same constants, so that each
// ratio compares work measured under the same load, and reports the median ratio of
// specialisations per second to compiles per second against its target of 10.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dlr/shaders/shader_compiler.h"
#include "dlr/shaders/shader_description.h"
#include "dlr/shaders/spirv_optimizer.h"
#include "shader_programs/combinerFixture.h"
#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const DLR::ShaderDescription Descriptions[] = {
    {0x12345678, 0x0ABCDEF0, 0x00504A10, 0x00103000, 0x10060028},
    {0x0000F00F, 0x00001FFF, 0xC4403100, 0x00100000, 0x00020040},
    {0x00001014, 0x00000040, 0x00000030, 0x00002000, 0x00020008},
    {0x00FFFE38, 0xFFFFF3F8, 0x00000F33, 0x00000080, 0x80040009},
};

std::vector<SpirvSpecConstant> specConstants(const DLR::ShaderDescription &d) {
    using namespace DLR::RasterSpecId;
    return {{OtherModeL, {d.omL}}, {OtherModeH, {d.omH}}, {ColorCombinerL, {d.ccL}}, {ColorCombinerH, {d.ccH}},
            {FlagsValue, {d.flags}}};
}

const std::string &fixtureSource() {
    static const std::string source = [] {
        std::ifstream file(DLR_COMBINER_FIXTURE_SOURCE);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }();
    return source;
}

// The source with the description's words as ordinary constants.
std::string bakedSource(const DLR::ShaderDescription &d) {
    return "#define BAKED_RENDER_PARAMS\n#define BAKED_OTHER_MODE_L " + std::to_string(d.omL) +
           "u\n#define BAKED_OTHER_MODE_H " + std::to_string(d.omH) + "u\n#define BAKED_COLOR_COMBINER_L " +
           std::to_string(d.ccL) + "u\n#define BAKED_COLOR_COMBINER_H " + std::to_string(d.ccH) +
           "u\n#define BAKED_FLAGS " + std::to_string(d.flags) + "u\n" + fixtureSource();
}

const SpirvShader &parsedFixture() {
    static const SpirvShader shader(DLR::ShaderPrograms::combinerFixture,
                                    DLR::ShaderPrograms::combinerFixtureWordCount * 4);
    return shader;
}

bool specialise(size_t index, std::vector<uint8_t> &output) {
    const std::vector<SpirvSpecConstant> constants = specConstants(Descriptions[index % std::size(Descriptions)]);
    return SpirvOptimizer::run(parsedFixture(), constants.data(), uint32_t(constants.size()), output, true);
}

void compile(const DLR::ShaderCompiler &compiler, size_t index, std::vector<uint8_t> &output) {
    compiler.compile(bakedSource(Descriptions[index % std::size(Descriptions)]), "CSMain", "cs_6_0",
                     rhi::RenderShaderFormat::SPIRV, output);
}

void BM_Specialise(benchmark::State &state) {
    std::vector<uint8_t> output;
    size_t index = 0;
    for (auto _ : state) {
        if (!specialise(index++, output)) {
            state.SkipWithError("the fixture could not be specialised");
            return;
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["module_words"] = double(DLR::ShaderPrograms::combinerFixtureWordCount);
    state.counters["output_words"] = double(output.size() / 4);
}
BENCHMARK(BM_Specialise)->Unit(benchmark::kMicrosecond);

void BM_GlslangCompile(benchmark::State &state) {
    DLR::ShaderCompiler compiler;
    std::vector<uint8_t> output;
    size_t index = 0;
    for (auto _ : state) {
        compile(compiler, index++, output);
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["output_words"] = double(output.size() / 4);
}
BENCHMARK(BM_GlslangCompile)->Unit(benchmark::kMillisecond);

void BM_SpecialiseVsCompile(benchmark::State &state) {
    DLR::ShaderCompiler compiler;
    std::vector<uint8_t> output;
    constexpr size_t Batch = 50;
    std::vector<double> ratios;
    size_t round = 0;
    for (auto _ : state) {
        const auto compileStart = Clock::now();
        compile(compiler, round, output);
        const double compileSeconds = std::chrono::duration<double>(Clock::now() - compileStart).count();
        const auto specialiseStart = Clock::now();
        for (size_t i = 0; i < Batch; i++) {
            if (!specialise(round, output)) {
                state.SkipWithError("the fixture could not be specialised");
                return;
            }
        }
        const double specialiseSeconds = std::chrono::duration<double>(Clock::now() - specialiseStart).count() / Batch;
        ratios.push_back(compileSeconds / specialiseSeconds);
        state.SetIterationTime(compileSeconds + specialiseSeconds * Batch);
        round++;
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["ratio"] = median;
    bench::Targets().atLeast("ratio", median, 10.0).report(state);
}
BENCHMARK(BM_SpecialiseVsCompile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench::minTime(2.0));

} // namespace

BENCHMARK_MAIN();
