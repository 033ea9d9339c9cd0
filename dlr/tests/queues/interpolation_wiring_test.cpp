// The workload queue with the build's frame matchers, interpolation stages and interpolated
// vertex processor: a game at 30 frames a second presented at 60 and 120, whose one world
// transform moves 8 units per game frame. What the vertex pass of each presented frame would
// read is the blend at that frame's weight (translation mode 1), or the game frame's own
// matrix (translation mode 0). The frame renderer and its neighbours are doubles.
#include <gtest/gtest.h>

#include "dlr/render/transform_interpolation.h"
#include "dlr/render/workload.h"
#include "doubles.h"
#include "support/vulkan_test_device.h"

namespace {

using dlr_test::FrameRecord;
using dlr_test::QueueDoubles;

constexpr uint32_t Image = 0x100000;

// One orthographic projection with one draw of world transform 1 at x, in a displayable pair.
void fill(DLR::Workload &w, uint64_t id, float x, uint8_t translationMode) {
    w.reset();
    w.workloadId = id;
    w.workloadCounter = id;  // the queue's id, as the State hands it over
    w.frameRateHint = 30;
    w.viewRectangle.width = 320;
    w.viewRectangle.height = 240;
    w.fbPairCount = 1;
    DLR::FramebufferPair &pair = w.fbPairs[0];
    pair.colorImage = {Image, 0, 2, 320};
    pair.drawColorRect = DLR::FixedRect(0, 0, 320 * 4, 240 * 4);
    DLR::DrawData &d = w.drawData;
    DLR::TransformGroup group;
    group.modes[DLR::GroupTranslationMode] = translationMode;
    d.projectionWordsA.push_back(uint32_t(d.extendedRecords.size()));
    d.extendedRecords.push_back(group);
    DLR::Matrix4x4 m = DLR::Matrix4x4::identity();
    m.m[3][0] = x;
    d.worldTransforms.push_back(m);
    d.viewTransforms.push_back(DLR::Matrix4x4::identity());
    d.projTransforms.push_back(DLR::Matrix4x4::identity());
    d.viewProjTransforms.push_back(DLR::Matrix4x4::identity());
    d.projectionWordsB.push_back(0);
    pair.addProjection(1, DLR::ProjectionType::Orthographic);
    DLR::DrawCall call;
    call.minWorldIndex = call.maxWorldIndex = 1;
    call.scissor = DLR::FixedRect(0, 0, 320 * 4, 240 * 4);
    pair.addDrawCall(call);
}

// The queue doubles with the build's own workloads, matchers, stages and world pass.
class InterpolatingDoubles : public QueueDoubles {
public:
    std::unique_ptr<DLR::Workload> createWorkload() override { return DLR::FrameFactory::createWorkload(); }
    std::unique_ptr<DLR::FrameMatcher> createFrameMatcher() override {
        return DLR::FrameFactory::createFrameMatcher();
    }
    std::unique_ptr<DLR::InterpolationStageInterface> createInterpolationStage(DLR::InterpolationStage stage) override {
        return DLR::FrameFactory::createInterpolationStage(stage);
    }
    std::unique_ptr<DLR::VertexProcessorInterface> createInterpolatedVertexProcessor(rhi::RenderDevice *device) override {
        return DLR::FrameFactory::createInterpolatedVertexProcessor(device);
    }
};

struct Presented {
    uint64_t workload = 0;
    float weight = 0.0f;
    float x = 0.0f;  // world transform 1's translation as the vertex pass reads it
};

class InterpolationWiring : public rhi::test::VulkanTest {
protected:
    std::vector<Presented> run(uint32_t targetRate, uint8_t translationMode) {
        InterpolatingDoubles doubles;
        DLR::SharedQueueResources shared(doubles);
        DLR::PresentQueue presentQueue(doubles);
        DLR::WorkloadQueue queue(doubles);
        DLR::RenderWorker worker(device(), "Workload Graphics", rhi::RenderCommandListType::DIRECT);
        std::atomic<int64_t> clock{1000};
        queue.clockMicroseconds = [&] { return clock.load(); };
        {
            std::lock_guard<std::mutex> lock(shared.configMutex);
            shared.userConfig.refreshRate = DLR::UserConfiguration::RefreshRate::Manual;
            shared.userConfig.refreshRateTarget = targetRate;
        }
        shared.discardFramebuffers = false;
        doubles.framebufferManager->getOrCreate(Image, 2, 320, 240)->displayed = true;

        std::vector<Presented> presented;
        std::mutex presentedMutex;
        doubles.frameHook = [&](const FrameRecord &record) {
            // On the workload thread, between the stages and the frame's recording.
            for (auto &slot : queue.workloads) {
                auto &w = static_cast<DLR::Workload &>(*slot);
                if (w.workloadId == record.workloadId) {
                    const auto &m = w.drawData.interpolatedWorldTransforms.empty() ? w.drawData.worldTransforms :
                                                                                   w.drawData.interpolatedWorldTransforms;
                    std::lock_guard<std::mutex> lock(presentedMutex);
                    presented.push_back({record.workloadId, record.w1, m.at(1).m[3][0]});
                }
            }
        };
        DLR::WorkloadQueue::Ext ext;
        ext.device = device();
        ext.workloadGraphicsWorker = &worker;
        ext.presentQueue = &presentQueue;
        ext.sharedQueueResources = &shared;
        queue.start(ext);
        for (uint64_t id = 1; id <= 3; id++) {
            DLR::Workload &w = *queue.workloads[queue.ring.writeIndex()];
            fill(w, id, 8.0f * float(id - 1), translationMode);
            EXPECT_TRUE(queue.advanceToNextWorkload());
            queue.waitForWorkloadId(id);
            queue.waitForIdle();
        }
        queue.requestStop();
        queue.join();
        std::lock_guard<std::mutex> lock(presentedMutex);
        return presented;
    }
};

void expectPresented(const std::vector<Presented> &actual, const std::vector<Presented> &expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) {
        EXPECT_EQ(actual[i].workload, expected[i].workload) << i;
        EXPECT_NEAR(actual[i].weight, expected[i].weight, 1e-6f) << i;
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-4f) << i;
    }
}

TEST_F(InterpolationWiring, ThirtyOnSixtyAndOneTwentyBlendBetweenGameFrames) {
    // The first game frame has no matched predecessor: its frames show it as it is.
    expectPresented(run(60, 1), {{1, 0.5f, 0.0f}, {1, 1.0f, 0.0f}, {2, 0.5f, 4.0f}, {2, 1.0f, 8.0f},
                                 {3, 0.5f, 12.0f}, {3, 1.0f, 16.0f}});
    expectPresented(run(120, 1), {{1, 0.25f, 0.0f}, {1, 0.5f, 0.0f}, {1, 0.75f, 0.0f}, {1, 1.0f, 0.0f},
                                  {2, 0.25f, 2.0f}, {2, 0.5f, 4.0f}, {2, 0.75f, 6.0f}, {2, 1.0f, 8.0f},
                                  {3, 0.25f, 10.0f}, {3, 0.5f, 12.0f}, {3, 0.75f, 14.0f}, {3, 1.0f, 16.0f}});
}

TEST_F(InterpolationWiring, TranslationModeZeroStepsOnlyAtGameFrames) {
    expectPresented(run(60, 0), {{1, 0.5f, 0.0f}, {1, 1.0f, 0.0f}, {2, 0.5f, 8.0f}, {2, 1.0f, 8.0f},
                                 {3, 0.5f, 16.0f}, {3, 1.0f, 16.0f}});
}

} // namespace
