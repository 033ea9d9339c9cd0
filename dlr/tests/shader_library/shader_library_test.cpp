// The library's entries on the device: all of them for one sample and for four, the
// multisampled-only ones only with variants, and a switch of sample count re-creating exactly
// the multisampling entries.
#include <map>
#include <string>

#include "library_test.h"

namespace DLR::test {
namespace {

std::vector<std::pair<const char *, const ShaderRecord *>> entries(const ShaderLibrary &l) {
    return {{"bicubic", &l.bicubic},
            {"boxFilter", &l.boxFilter},
            {"compose", &l.compose},
            {"debug", &l.debug},
            {"fbChangesClear", &l.fbChangesClear},
            {"fbChangesDrawColor", &l.fbChangesDrawColor},
            {"fbChangesDrawDepth", &l.fbChangesDrawDepth},
            {"fbReadChanges", &l.fbReadChanges},
            {"fbReadAll", &l.fbReadAll},
            {"fbReinterpret", &l.fbReinterpret},
            {"fbWriteColor", &l.fbWriteColor},
            {"fbWriteDepth", &l.fbWriteDepth},
            {"fbWriteDepthMS", &l.fbWriteDepthMS},
            {"gaussianFilter", &l.gaussianFilter},
            {"histogramAverage", &l.histogramAverage},
            {"histogramClear", &l.histogramClear},
            {"histogramSet", &l.histogramSet},
            {"idle", &l.idle},
            {"luminanceHistogram", &l.luminanceHistogram},
            {"postProcess", &l.postProcess},
            {"rspModify", &l.rspModify},
            {"rspProcess", &l.rspProcess},
            {"rspSmoothNormal", &l.rspSmoothNormal},
            {"rspVertexTestZ", &l.rspVertexTestZ},
            {"rspVertexTestZMS", &l.rspVertexTestZMS},
            {"rspWorld", &l.rspWorld},
            {"rtCopyColorToDepth", &l.rtCopyColorToDepth},
            {"rtCopyDepthToColor", &l.rtCopyDepthToColor},
            {"rtCopyColorToDepthMS", &l.rtCopyColorToDepthMS},
            {"rtCopyDepthToColorMS", &l.rtCopyDepthToColorMS},
            {"textureDecode", &l.textureDecode},
            {"textureCopy", &l.textureCopy},
            {"textureResolve", &l.textureResolve},
            {"videoInterfaceLinear", &l.videoInterfaceLinear},
            {"videoInterfaceNearest", &l.videoInterfaceNearest},
            {"videoInterfaceSharp", &l.videoInterfaceSharp}};
}

bool multisampledOnly(const std::string &name) {
    return name == "rtCopyColorToDepthMS" || name == "rtCopyDepthToColorMS" || name == "textureResolve";
}

Multisampling samples(uint32_t count) {
    Multisampling multisampling;
    multisampling.sampleCount = count;
    return multisampling;
}

class ShaderLibraryTest : public LibraryTest {};

TEST_F(ShaderLibraryTest, EveryEntryExistsForOneSampleWithoutTheMultisampledOnes) {
    const auto list = entries(library());
    ASSERT_EQ(list.size(), 36u);
    for (const auto &[name, record] : list) {
        if (multisampledOnly(name)) {
            EXPECT_EQ(record->pipeline, nullptr) << name;
            continue;
        }
        ASSERT_NE(record->pipeline, nullptr) << name;
        ASSERT_NE(record->pipelineLayout, nullptr) << name;
        EXPECT_TRUE(record->pipeline->isValid()) << name;
        EXPECT_TRUE(record->pipelineLayout->isValid()) << name;
    }
    EXPECT_NE(library().rtCopyColorToDepthMS.pipelineLayout, nullptr);
    EXPECT_EQ(library().textureResolve.pipelineLayout, nullptr);
    EXPECT_EQ(library().idlePipeline(), library().idle.pipeline.get());
    EXPECT_FALSE(library().usesHDR());
}

// Four samples from a hand-made record (HDR colour formats), then back to one: the entries of
// setup and the four-sample pipelines of the multisampled-only entries stay; the others are
// created again.
TEST_F(ShaderLibraryTest, FourSamplesThenOneRecreatesTheMultisamplingEntries) {
    ShaderLibrary lib(true, true);
    lib.setup(renderInterface(), device());
    lib.setupMultisamplingPipelines(renderInterface(), device(), samples(4));
    for (const auto &[name, record] : entries(lib)) {
        ASSERT_NE(record->pipeline, nullptr) << name;
        EXPECT_TRUE(record->pipeline->isValid()) << name;
        EXPECT_TRUE(record->pipelineLayout->isValid()) << name;
    }
    std::map<std::string, std::pair<const void *, const void *>> before;
    for (const auto &[name, record] : entries(lib)) {
        before[name] = {record->pipeline.get(), record->pipelineLayout.get()};
    }
    lib.setupMultisamplingPipelines(renderInterface(), device(), samples(1));
    const std::map<std::string, std::pair<bool, bool>> recreated = {
        // name: pipeline new, layout new
        {"fbChangesDrawColor", {true, true}}, {"fbChangesDrawDepth", {true, true}},
        {"postProcess", {true, true}},        {"debug", {true, true}},
        {"rtCopyColorToDepth", {true, true}}, {"rtCopyDepthToColor", {true, true}},
        {"rspVertexTestZ", {true, true}},     {"rspVertexTestZMS", {true, true}},
        {"rtCopyColorToDepthMS", {false, true}}, {"rtCopyDepthToColorMS", {false, true}},
    };
    for (const auto &[name, record] : entries(lib)) {
        const auto it = recreated.find(name);
        const bool newPipeline = (it != recreated.end()) && it->second.first;
        const bool newLayout = (it != recreated.end()) && it->second.second;
        ASSERT_NE(record->pipeline, nullptr) << name;
        if (!newPipeline) {
            EXPECT_EQ(record->pipeline.get(), before[name].first) << name << " pipeline kept";
        }
        if (!newLayout) {
            EXPECT_EQ(record->pipelineLayout.get(), before[name].second) << name << " layout kept";
        }
        EXPECT_TRUE(record->pipeline->isValid()) << name;
        EXPECT_TRUE(record->pipelineLayout->isValid()) << name;
    }
}

// A quit during the application's set-up: once the cancellation answers true, no further
// pipeline is made (the set-up ends early); the pipelines made before it stay, and the library
// is destroyed in that state.
TEST_F(ShaderLibraryTest, CancelledSetUpMakesNoFurtherPipelines) {
    auto made = [](const ShaderLibrary &lib) {
        int count = 0;
        for (const auto &[name, record] : entries(lib)) {
            count += (record->pipeline != nullptr) ? 1 : 0;
        }
        return count;
    };
    for (const int allowed : {0, 5}) {
        SCOPED_TRACE(allowed);
        ShaderLibrary lib(false, false);
        int asked = 0;
        lib.setSetupCancellation([&] { return ++asked > allowed; });
        lib.setup(renderInterface(), device());
        lib.setupMultisamplingPipelines(renderInterface(), device(), samples(1));
        EXPECT_EQ(made(lib), allowed);
        EXPECT_GT(asked, allowed);
    }
    // Without a cancellation (or with an empty one) every entry is made.
    ShaderLibrary lib(false, false);
    lib.setSetupCancellation(nullptr);
    lib.setup(renderInterface(), device());
    lib.setupMultisamplingPipelines(renderInterface(), device(), samples(1));
    EXPECT_EQ(made(lib), 33);
}

// The idle thread's work: one group of the idle program with its empty layout.
TEST_F(ShaderLibraryTest, IdleDispatchesWithItsEmptyLayout) {
    ASSERT_NE(library().idlePipelineLayout(), nullptr);
    runCommands([&](rhi::RenderCommandList *list) {
        list->setPipeline(library().idlePipeline());
        list->setComputePipelineLayout(library().idlePipelineLayout());
        list->dispatch(1, 1, 1);
    });
}

} // namespace
} // namespace DLR::test
