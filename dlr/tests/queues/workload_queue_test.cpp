// The "DLR Workload" thread with a producer double: how many display frames each game frame
// becomes and with which interpolation weights, batches ended by a newer workload or a late
// frame, repeats, a full ring and swap-chain resizes. The frame rendering runs on the Vulkan
// device under the validation layer with doubles of the frame renderer and its neighbours.
#include <gtest/gtest.h>

#include <thread>

#include "doubles.h"
#include "support/vulkan_test_device.h"

namespace {

using dlr_test::EventLog;
using dlr_test::FrameRecord;
using dlr_test::QueueDoubles;
using dlr_test::WorkloadDouble;

constexpr uint32_t ImageA = 0x100000;
constexpr uint32_t ImageB = 0x200000;

DLR::FramebufferPairInfo pairAt(uint32_t address, bool displayable, bool empty = false) {
    DLR::FramebufferPairInfo pair;
    pair.colorAddress = address;
    pair.colorSiz = 2;
    pair.colorWidth = 320;
    pair.drawColorRect = empty ? DLR::FixedRect() : DLR::FixedRect(0, 0, 320 * 4, 240 * 4);
    pair.displayable = displayable;
    return pair;
}

// A workload queue started on the shared device, with a present queue that is not running (its
// waits return at once) and a clock the test moves.
struct Rig {
    explicit Rig(rhi::RenderDevice *device, uint32_t targetRate, bool markDisplayed = true) {
        shared = std::make_unique<DLR::SharedQueueResources>(doubles);
        presentQueue = std::make_unique<DLR::PresentQueue>(doubles);
        queue = std::make_unique<DLR::WorkloadQueue>(doubles);
        worker = std::make_unique<DLR::RenderWorker>(device, "Workload Graphics", rhi::RenderCommandListType::DIRECT);
        queue->clockMicroseconds = [this] { return clock.load(); };
        setTargetRate(targetRate);
        // As the application's set-up publishes its first configuration.
        shared->discardFramebuffers = false;
        // The present thread showed image A last.
        doubles.framebufferManager->getOrCreate(ImageA, 2, 320, 240)->displayed = markDisplayed;
        DLR::WorkloadQueue::Ext ext;
        ext.device = device;
        ext.workloadGraphicsWorker = worker.get();
        ext.presentQueue = presentQueue.get();
        ext.sharedQueueResources = shared.get();
        queue->start(ext);
    }
    ~Rig() {
        queue.reset();
        presentQueue.reset();
        shared.reset();
        worker.reset();
    }

    void setTargetRate(uint32_t rate) {
        std::lock_guard<std::mutex> lock(shared->configMutex);
        shared->userConfig.refreshRate =
            (rate != 0) ? DLR::UserConfiguration::RefreshRate::Manual : DLR::UserConfiguration::RefreshRate::Original;
        shared->userConfig.refreshRateTarget = rate;
    }

    WorkloadDouble &workload(uint32_t index) { return static_cast<WorkloadDouble &>(*queue->workloads[index & 3]); }

    // Fills the workload at the write cursor and hands it over, as the State does.
    uint64_t submit(uint32_t rate, uint64_t presentId = 0,
                    std::vector<DLR::FramebufferPairInfo> pairs = {pairAt(ImageA, true)}) {
        WorkloadDouble &w = workload(queue->ring.writeIndex());
        w.workloadId = ++lastId;
        w.present = presentId;
        w.repeat = false;
        w.rate = rate;
        w.pairs = std::move(pairs);
        EXPECT_TRUE(queue->advanceToNextWorkload());
        return w.workloadId;
    }

    // Returns once the workload was processed to the end.
    void finish(uint64_t id) {
        queue->waitForWorkloadId(id);
        queue->waitForIdle();
    }

    uint32_t releasedCursor() {
        return queue->ring.releasedIndex();
    }

    size_t interpolationTargets() {
        std::lock_guard<std::mutex> lock(shared->batchMutex);
        return shared->interpolationTargets.size();
    }

    DLR::PresentBatch batch(uint32_t index) {
        std::lock_guard<std::mutex> lock(shared->batchMutex);
        return shared->presentBatches[index];
    }

    QueueDoubles doubles;
    std::unique_ptr<DLR::SharedQueueResources> shared;
    std::unique_ptr<DLR::PresentQueue> presentQueue;
    std::unique_ptr<DLR::WorkloadQueue> queue;
    std::unique_ptr<DLR::RenderWorker> worker;
    std::atomic<int64_t> clock{1000};
    uint64_t lastId = 0;
};

void expectFrames(const std::vector<FrameRecord> &frames, const std::vector<FrameRecord> &expected) {
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_EQ(frames[i].workloadId, expected[i].workloadId) << "frame " << i;
        EXPECT_NEAR(frames[i].w0, expected[i].w0, 1e-6) << "frame " << i;
        EXPECT_NEAR(frames[i].w1, expected[i].w1, 1e-6) << "frame " << i;
    }
}

class WorkloadQueueTest : public rhi::test::VulkanTest {};

TEST_F(WorkloadQueueTest, ThirtyOnSixtyGivesTwoFramesAndARateChangeRestartsTheAccumulator) {
    Rig rig(device(), 60);
    rig.finish(rig.submit(30));
    rig.finish(rig.submit(30));
    expectFrames(rig.doubles.framesTaken(), {{1, 0, 0.5f}, {1, 0.5f, 1}, {2, 0, 0.5f}, {2, 0.5f, 1}});
    // The first frame renders into the framebuffer's own target, the second into the one
    // interpolation target.
    EXPECT_EQ(rig.interpolationTargets(), 1u);
    EXPECT_EQ(rig.batch(0).count, 2u);
    EXPECT_EQ(rig.batch(0).ready, 1u);

    rig.setTargetRate(120);
    rig.finish(rig.submit(30));
    expectFrames(rig.doubles.framesTaken(), {{3, 0, 0.25f}, {3, 0.25f, 0.5f}, {3, 0.5f, 0.75f}, {3, 0.75f, 1}});
    EXPECT_EQ(rig.interpolationTargets(), 3u);
}

TEST_F(WorkloadQueueTest, TwentyOnSixtyGivesThreeFrames) {
    Rig rig(device(), 60);
    rig.finish(rig.submit(20));
    expectFrames(rig.doubles.framesTaken(), {{1, 0, 1 / 3.0f}, {1, 1 / 3.0f, 2 / 3.0f}, {1, 2 / 3.0f, 1}});
    EXPECT_EQ(rig.doubles.matchers[0]->matchCount + rig.doubles.matchers[1]->matchCount, 1);
}

TEST_F(WorkloadQueueTest, OneFramePerWorkloadWithoutInterpolation) {
    struct Case {
        const char *name;
        uint32_t targetRate;
        uint32_t gameRate;
        bool displayed;
    };
    const Case cases[] = {
        {"target rate equal to the game's", 30, 30, true},
        {"target rate below the game's", 30, 60, true},
        {"game rate 0", 60, 0, true},
        {"no target rate", 0, 30, true},
        {"no framebuffer marked as displayed", 60, 30, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(device(), c.targetRate, c.displayed);
        rig.finish(rig.submit(c.gameRate));
        rig.finish(rig.submit(c.gameRate));
        expectFrames(rig.doubles.framesTaken(), {{1, 0, 1}, {2, 0, 1}});
        EXPECT_EQ(rig.interpolationTargets(), 0u);
        EXPECT_EQ(EventLog::find(rig.doubles.log.snapshot(), "createRenderTarget 1"), -1);
        EXPECT_EQ(rig.batch(0).count, 1u);
    }
}

TEST_F(WorkloadQueueTest, DisplayedImagesListTheDisplayablePairsFromLastToFirst) {
    Rig rig(device(), 0);
    const uint32_t ImageC = 0x300000;
    rig.finish(rig.submit(30, 0,
                          {pairAt(ImageA, true), pairAt(ImageB, false), pairAt(ImageC, true), pairAt(ImageA, true),
                           pairAt(0x400000, true, true)}));
    std::lock_guard<std::mutex> lock(rig.shared->framebufferMutex);
    EXPECT_EQ(rig.shared->displayedImages, (std::vector<uint32_t>{ImageA, ImageC}));
    EXPECT_EQ(rig.shared->seenImages.size(), 3u);
}

// One display frame: the accepted pairs' draws between the renderer's frame reset and its
// recording, one submission, and the dummy depth target made once for pairs without depth.
TEST_F(WorkloadQueueTest, AFrameRecordsTheAcceptedPairsInOrder) {
    Rig rig(device(), 0);
    const uint32_t ImageC = 0x300000;
    rig.finish(rig.submit(30, 0, {pairAt(ImageA, true), pairAt(ImageC, false, true), pairAt(ImageB, true)}));
    rig.finish(rig.submit(30, 0, {pairAt(ImageA, true)}));
    std::vector<std::string> frame;
    for (const std::string &event : rig.doubles.log.take()) {
        if (event.rfind("frame ", 0) != 0) {
            frame.push_back(event);
        }
    }
    const std::vector<std::string> expected = {
        "createRenderTarget 2", "resetFramebuffers", "addFramebuffer 0", "addFramebuffer 2", "endFramebuffers",
        "recordSetup", "recordFramebuffer 0", "recordFramebuffer 1", "waitForUploaders", "advanceFrameCounter",
        "resetFramebuffers", "addFramebuffer 0", "endFramebuffers", "recordSetup", "recordFramebuffer 0",
        "waitForUploaders", "advanceFrameCounter"};
    EXPECT_EQ(frame, expected);
    // The pair with empty draw bounds got no framebuffer.
    EXPECT_EQ(rig.doubles.framebufferManager->framebuffers.count(ImageC), 0u);
    EXPECT_EQ(rig.doubles.framebufferManager->framebuffers.count(ImageB), 1u);
    // Every pair draws with its entry's read-only-depth framebuffer for decal draws (the pairs
    // without depth use the dummy depth target's).
    ASSERT_EQ(rig.doubles.framebufferRenderers.size(), 1u);
    dlr_test::FramebufferRendererDouble &renderer = *rig.doubles.framebufferRenderers[0];
    std::lock_guard<std::mutex> lock(renderer.drawsMutex);
    ASSERT_EQ(renderer.depthReadFramebuffers.size(), 3u);
    for (const rhi::RenderFramebuffer *framebuffer : renderer.depthReadFramebuffers) {
        EXPECT_NE(framebuffer, nullptr);
    }
}

// A newer workload waiting while frames remain ends the batch after the current frame, and
// the game time of the frames left out counts as consumed: the next workload starts afresh.
TEST_F(WorkloadQueueTest, ANewerWorkloadStopsTheBatch) {
    Rig rig(device(), 60);
    // The State hands over the next workload while the second frame of the first renders.
    rig.doubles.frameHook = [&rig](const FrameRecord &frame) {
        if ((frame.workloadId == 1) && (frame.w1 > 0.5f) && (frame.w1 < 0.8f)) {
            rig.submit(20, 1);
        }
    };
    rig.submit(20, 0);
    rig.queue->waitForWorkloadId(2);
    const DLR::PresentBatch first = rig.batch(0);
    EXPECT_EQ(first.count, 3u);
    EXPECT_EQ(first.ready, 1u);
    EXPECT_TRUE(first.stop);
    // The present thread lets go of the first batch's target.
    {
        std::lock_guard<std::mutex> lock(rig.shared->batchMutex);
        rig.shared->presentBatches[0].presented = first.count;
    }
    rig.shared->batchCondition.notify_all();
    rig.queue->waitForIdle();
    expectFrames(rig.doubles.framesTaken(), {{1, 0, 1 / 3.0f},
                                             {1, 1 / 3.0f, 2 / 3.0f},
                                             {2, 0, 1 / 3.0f},
                                             {2, 1 / 3.0f, 2 / 3.0f},
                                             {2, 2 / 3.0f, 1}});
    EXPECT_EQ(rig.batch(1).ready, 2u);
    EXPECT_FALSE(rig.batch(1).stop);
}

// A frame that would start after its slot is dropped: it counts as consumed, the workload is
// marked, and the batch ends.
TEST_F(WorkloadQueueTest, ALateFrameIsDroppedAndEndsTheBatch) {
    Rig rig(device(), 60);
    rig.doubles.frameHook = [&rig](const FrameRecord &frame) {
        if (frame.workloadId == 1) {
            rig.clock += 20000;
        }
    };
    rig.finish(rig.submit(30));
    EXPECT_EQ(rig.workload(0).skipped, 1);
    const DLR::PresentBatch batch = rig.batch(0);
    EXPECT_EQ(batch.ready, 0u);
    EXPECT_TRUE(batch.stop);
    rig.finish(rig.submit(30));
    expectFrames(rig.doubles.framesTaken(), {{1, 0, 0.5f}, {2, 0, 0.5f}, {2, 0.5f, 1}});
}

TEST_F(WorkloadQueueTest, ARepeatKeepsItsMatcherAndSlot) {
    Rig rig(device(), 0);
    rig.finish(rig.submit(30));
    EXPECT_EQ(rig.releasedCursor(), 0u);
    const int matcher = rig.queue->currentMatcher;

    // The debugger shows the last workload again, three quarters of the way back.
    WorkloadDouble &last = rig.workload(rig.queue->lastWorkloadIndex());
    last.repeat = true;
    last.weight = 0.25f;
    last.workloadId = 2;
    rig.queue->repeatWorkload();
    rig.finish(2);

    expectFrames(rig.doubles.framesTaken(), {{1, 0, 1}, {2, 0.75f, 0.25f}});
    EXPECT_EQ(rig.queue->currentMatcher, uint32_t(matcher));
    EXPECT_EQ(rig.doubles.matchers[matcher]->setCount, 2);
    EXPECT_EQ(rig.doubles.matchers[matcher ^ 1]->setCount, 0);
    EXPECT_EQ(rig.releasedCursor(), 0u);
}

// Three slots may be ahead of the released one: the producer of a fourth waits.
TEST_F(WorkloadQueueTest, AFullRingBlocksTheProducerUntilARelease) {
    Rig rig(device(), 0);
    dlr_test::Gate gate;
    std::atomic<bool> firstTaken{false};
    rig.doubles.frameHook = [&](const FrameRecord &frame) {
        if (frame.workloadId == 1) {
            firstTaken = true;
            gate.pass();
        }
    };
    rig.submit(30);
    rig.submit(30);
    while (!firstTaken) {
        std::this_thread::yield();
    }
    WorkloadDouble &third = rig.workload(rig.queue->ring.writeIndex());
    third.workloadId = 3;
    third.rate = 30;
    third.pairs = {pairAt(ImageA, true)};
    std::atomic<bool> returned{false};
    uint32_t releasedWhenReturned = 99;
    std::thread producer([&] {
        EXPECT_TRUE(rig.queue->advanceToNextWorkload());
        releasedWhenReturned = rig.releasedCursor();
        returned = true;
    });
    // Not a timing assertion: a producer that did not wait would have returned by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    gate.open();
    producer.join();
    EXPECT_NE(releasedWhenReturned, 3u);
    rig.finish(3);
}

TEST_F(WorkloadQueueTest, StoppingReleasesAProducerFacingAFullRing) {
    Rig rig(device(), 0);
    dlr_test::Gate gate;
    std::atomic<bool> firstTaken{false};
    rig.doubles.frameHook = [&](const FrameRecord &frame) {
        if (frame.workloadId == 1) {
            firstTaken = true;
            gate.pass();
        }
    };
    rig.submit(30);
    rig.submit(30);
    while (!firstTaken) {
        std::this_thread::yield();
    }
    bool handedOver = true;
    std::thread producer([&] { handedOver = rig.queue->advanceToNextWorkload(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.queue->requestStop();
    producer.join();
    EXPECT_FALSE(handedOver);
    gate.open();
    rig.queue->join();
    EXPECT_FALSE(rig.queue->workloadThread);
    EXPECT_FALSE(rig.queue->idleThread);
}

// A pair whose discard list holds its own framebuffer (a CPU write replaced most of it): the
// record is erased before the pair takes it, so the pair's write lands in the live record
// rather than in the erased one.
TEST_F(WorkloadQueueTest, APairThatDiscardsItsOwnFramebufferWritesAFreshRecord) {
    Rig rig(device(), 0);
    rig.workload(rig.queue->ring.writeIndex()).discards = {ImageA};
    rig.finish(rig.submit(30));
    DLR::FramebufferInterface *live = rig.doubles.framebufferManager->find(ImageA);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->lastWriteType, DLR::FramebufferInterface::WriteColor);
    EXPECT_NE(live->lastWriteTimestamp, 0u);
}

TEST_F(WorkloadQueueTest, ASwapChainResizeDiscardsTargetsBeforeTheNextWorkload) {
    Rig rig(device(), 60);
    rig.finish(rig.submit(30));
    rig.doubles.log.take();
    ASSERT_EQ(rig.interpolationTargets(), 1u);
    // The discard waits until the present thread is done with the batch's targets.
    {
        std::lock_guard<std::mutex> lock(rig.shared->batchMutex);
        rig.shared->presentBatches[rig.shared->batchIndex].presented = 2;
    }
    {
        std::lock_guard<std::mutex> lock(rig.shared->configMutex);
        rig.shared->swapChainWidth = 640;
        rig.shared->swapChainHeight = 480;
        rig.shared->swapChainSizeChanged = true;
    }
    rig.finish(rig.submit(30));
    const std::vector<std::string> events = rig.doubles.log.take();
    const int frame = EventLog::find(events, "frame 2");
    ASSERT_GE(frame, 0);
    for (const char *discard : {"framebufferCache.destroyAll", "renderTargets.destroyAll", "framebuffers.discard"}) {
        const int at = EventLog::find(events, discard);
        EXPECT_GE(at, 0) << discard;
        EXPECT_LT(at, frame) << discard;
    }
    // The interpolation target went with them, and so did the framebuffer the present thread
    // showed: until it shows one again, one frame per workload.
    EXPECT_EQ(rig.interpolationTargets(), 0u);
    expectFrames(rig.doubles.framesTaken(), {{1, 0, 0.5f}, {1, 0.5f, 1}, {2, 0, 1}});
    std::lock_guard<std::mutex> lock(rig.shared->configMutex);
    EXPECT_FALSE(rig.shared->swapChainSizeChanged);
    // A 480-line window over a 240-line game: twice the resolution.
    EXPECT_FLOAT_EQ(rig.shared->resolutionScale.y, 2.0f);
}

} // namespace
