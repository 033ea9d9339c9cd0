// The "DLR Present" thread on a real swap chain under Xvfb and the validation layer: which
// entry and which image it shows, an empty swap chain, the pacing of interpolated frames
// through an injected sleep, and a stop while a batch is half presented.
#include <gtest/gtest.h>

#include <thread>

#include <SDL.h>

#include "dlr/render/application_window.h"
#include "doubles.h"
#include "support/windowed_vulkan_test.h"

namespace {

using dlr_test::EventLog;
using dlr_test::QueueDoubles;
using dlr_test::textureName;

constexpr uint32_t Line = 320 * 2;  // one line of a 320-pixel 16-bit image
constexpr uint32_t ImageA = 0x100000;
constexpr uint32_t ImageB = 0x140000;
constexpr uint32_t ImageC = 0x180000;

// A 320 x 240 16-bit NTSC image read from `origin`.
DLR::VI visibleVI(uint32_t origin) {
    DLR::VI vi;
    vi.status = 0x3002;
    vi.origin = origin;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    vi.vSync = 525;
    return vi;
}

struct PresentRig {
    PresentRig(rhi::RenderDevice *device, rhi::RenderFormat format = rhi::RenderFormat::B8G8R8A8_UNORM) {
        doubles.device = device;
        window.setup("present queue test", nullptr);
        shared = std::make_unique<DLR::SharedQueueResources>(doubles);
        workloadQueue = std::make_unique<DLR::WorkloadQueue>(doubles);
        queue = std::make_unique<DLR::PresentQueue>(doubles);
        worker = std::make_unique<DLR::RenderWorker>(device, "Present Graphics", rhi::RenderCommandListType::DIRECT);
        rhi::RenderSwapChainDesc desc;
        desc.window = static_cast<rhi::RenderWindow>(window.windowHandle);
        desc.format = format;
        desc.textureCount = 2;
        if (device->getCapabilities().presentWait) {
            desc.presentWait = true;
            desc.maxFrameLatency = 2;
        }
        swapChain = worker->commandQueue->createSwapChain(desc);
        queue->sleepUntil = [this](uint64_t deadline) { deadlines.push_back(deadline); };
        queue->presentObserver = [this](uint64_t time) { presents.push_back(time); };
        DLR::PresentQueue::Ext ext;
        ext.appWindow = &window;
        ext.device = device;
        ext.swapChain = swapChain.get();
        ext.presentGraphicsWorker = worker.get();
        ext.workloadQueue = workloadQueue.get();
        ext.sharedQueueResources = shared.get();
        queue->start(ext);
    }
    ~PresentRig() {
        queue.reset();
        swapChain.reset();
        worker.reset();
        workloadQueue.reset();
        shared.reset();
    }

    // A framebuffer the workload thread rendered, with its colour target.
    rhi::RenderTexture *addFramebuffer(uint32_t address) {
        doubles.framebufferManager->getOrCreate(address, 2, 320, 240);
        DLR::RenderTargetInterface *target = doubles.renderTargetManager->get({address, 320, 2, 1}, true);
        target->resize(worker.get(), 320, 240);
        return target->getTexture();
    }

    void queueEntry(const DLR::VI &vi, uint64_t presentId) {
        DLR::PresentEntry &entry = queue->entries[queue->ring.writeIndex()];
        entry.vi = vi;
        entry.presentId = presentId;
        entry.workloadId = 0;
        ASSERT_TRUE(queue->advanceToNextPresent());
    }

    void finish(uint64_t presentId) {
        queue->waitForPresentId(presentId);
        queue->waitForIdle();
    }

    uint32_t readCursor() {
        return queue->ring.readIndex();
    }

    void setBatch(const DLR::PresentBatch &batch) {
        {
            std::lock_guard<std::mutex> lock(shared->batchMutex);
            shared->presentBatches[shared->batchIndex] = batch;
        }
        shared->batchCondition.notify_all();
    }

    QueueDoubles doubles;
    DLR::ApplicationWindow window;
    std::unique_ptr<DLR::SharedQueueResources> shared;
    std::unique_ptr<DLR::WorkloadQueue> workloadQueue;
    std::unique_ptr<DLR::PresentQueue> queue;
    std::unique_ptr<DLR::RenderWorker> worker;
    std::unique_ptr<rhi::RenderSwapChain> swapChain;
    // Written by the present thread, read after finish().
    std::vector<uint64_t> deadlines;
    std::vector<uint64_t> presents;
};

std::vector<std::string> drawn(const std::vector<std::string> &events) {
    std::vector<std::string> result;
    for (const std::string &event : events) {
        if (event.rfind("vi ", 0) == 0) {
            result.push_back(event);
        }
    }
    return result;
}

std::string shown(uint32_t origin, const rhi::RenderTexture *texture) {
    return "vi " + std::to_string(origin) + " " + textureName(texture);
}

class PresentQueueTest : public rhi::test::WindowedVulkanTest {
protected:
    void SetUp() override {
        WindowedVulkanTest::SetUp();
        if (setUpStopped()) {
            return;
        }
    }
};

// Pending entries are skipped, not shown late: their ids are still published and their slots
// given back.
TEST_F(PresentQueueTest, OfTwoQueuedEntriesOnlyTheSecondIsShown) {
    PresentRig rig(device());
    rhi::RenderTexture *a = rig.addFramebuffer(ImageA);
    rhi::RenderTexture *b = rig.addFramebuffer(ImageB);
    rhi::RenderTexture *c = rig.addFramebuffer(ImageC);
    {
        // The thread takes the first entry and then waits for the render lock.
        std::unique_lock<std::mutex> render(rig.shared->renderMutex);
        rig.queueEntry(visibleVI(ImageA + Line), 1);
        while (rig.readCursor() != 1) {
            std::this_thread::yield();
        }
        rig.queueEntry(visibleVI(ImageB + Line), 2);
        rig.queueEntry(visibleVI(ImageC + Line), 3);
    }
    rig.finish(3);
    EXPECT_EQ(drawn(rig.doubles.log.take()),
              (std::vector<std::string>{shown(ImageA + Line, a), shown(ImageC + Line, c)}));
    EXPECT_NE(a, b);
    EXPECT_EQ(rig.presents.size(), 2u);
    EXPECT_EQ(rig.queue->ring.releasedIndex(), 3u);
    EXPECT_EQ(rig.queue->presented.get(), 3u);
}

TEST_F(PresentQueueTest, TheFramebufferIsFoundAroundTheVIAddress) {
    struct Case {
        const char *name;
        bool oddSerratedField;
        uint32_t framebufferAddress;
    };
    const uint32_t origin = ImageA + 2 * Line;
    const Case cases[] = {
        // The image address is a line before the origin; the framebuffer starts at the origin.
        {"at the origin", false, origin},
        // The odd field of a serrated image reads two lines before the origin; the framebuffer
        // starts one line before it.
        {"one line before the origin", true, origin - Line},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PresentRig rig(device());
        rhi::RenderTexture *expected = rig.addFramebuffer(c.framebufferAddress);
        DLR::VI vi = visibleVI(origin);
        if (c.oddSerratedField) {
            vi.status |= 0x40;
            vi.current = 1;
        }
        ASSERT_NE(vi.fbAddress(), c.framebufferAddress);
        rig.queueEntry(vi, 1);
        rig.finish(1);
        EXPECT_EQ(drawn(rig.doubles.log.take()), std::vector<std::string>{shown(origin, expected)});
        EXPECT_EQ(rig.presents.size(), 1u);
    }
}

// An empty swap chain (what a minimised or 0 x 0 window leaves) shows nothing but consumes
// every entry: ids published, batches counted as presented, slots given back.
TEST_F(PresentQueueTest, AnEmptySwapChainConsumesEntries) {
    testing::internal::CaptureStderr();
    {
        PresentRig rig(device(), rhi::RenderFormat::R32G32B32A32_UINT);
        rig.addFramebuffer(ImageA);
        for (uint64_t id = 1; id <= 5; id++) {
            rig.setBatch({0, 0, 2, false});
            rig.queueEntry(visibleVI(ImageA + Line), id);
            rig.finish(id);
            std::lock_guard<std::mutex> lock(rig.shared->batchMutex);
            EXPECT_EQ(rig.shared->presentBatches[rig.shared->batchIndex].presented, 2u) << id;
        }
        EXPECT_TRUE(drawn(rig.doubles.log.take()).empty());
        EXPECT_TRUE(rig.presents.empty());
        EXPECT_EQ(rig.queue->ring.releasedIndex(), 1u);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("No compatible surface formats were found.\n"), std::string::npos) << errors;
}

// Interpolated frames are paced 1/T after the previous present; without a target rate above
// the game's there is no pacing sleep.
TEST_F(PresentQueueTest, InterpolatedPresentsArePacedOneDisplayPeriodApart) {
    struct Case {
        uint32_t targetRate;
        uint32_t gameRate;
        bool paced;
    };
    const Case cases[] = {{60, 30, true}, {30, 30, false}, {0, 30, false}, {60, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.targetRate) + " on " + std::to_string(c.gameRate));
        PresentRig rig(device());
        rhi::RenderTexture *own = rig.addFramebuffer(ImageA);
        rhi::RenderTexture *interpolated = nullptr;
        {
            std::lock_guard<std::mutex> lock(rig.shared->configMutex);
            rig.shared->gameFrameRate = c.gameRate;
            rig.shared->targetRate = c.targetRate;
        }
        {
            std::lock_guard<std::mutex> lock(rig.shared->framebufferMutex);
            rig.shared->displayedImages = {ImageA};
        }
        {
            auto target = std::make_unique<dlr_test::RenderTargetDouble>(device());
            target->resize(rig.worker.get(), 320, 240);
            interpolated = target->getTexture();
            std::lock_guard<std::mutex> lock(rig.shared->batchMutex);
            rig.shared->interpolationTargets.push_back(std::move(target));
        }
        for (uint64_t id = 1; id <= 2; id++) {
            // The workload thread rendered the frame in the framebuffer's own target and one
            // interpolated frame.
            rig.setBatch({0, 1, 2, false});
            rig.queueEntry(visibleVI(ImageA + Line), id);
            rig.finish(id);
        }
        EXPECT_EQ(drawn(rig.doubles.log.take()),
                  (std::vector<std::string>{shown(ImageA + Line, own), shown(ImageA + Line, interpolated),
                                            shown(ImageA + Line, own), shown(ImageA + Line, interpolated)}));
        ASSERT_EQ(rig.presents.size(), 4u);
        if (!c.paced) {
            EXPECT_TRUE(rig.deadlines.empty());
            continue;
        }
        ASSERT_EQ(rig.deadlines.size(), 3u);
        for (size_t i = 0; i < rig.deadlines.size(); i++) {
            EXPECT_EQ(rig.deadlines[i], rig.presents[i] + 1000000000ull / c.targetRate) << i;
        }
    }
}

TEST_F(PresentQueueTest, StoppingReleasesAThreadWaitingForAHalfPresentedBatch) {
    PresentRig rig(device());
    rig.addFramebuffer(ImageA);
    {
        std::lock_guard<std::mutex> lock(rig.shared->framebufferMutex);
        rig.shared->displayedImages = {ImageA};
    }
    // Two frames planned, the interpolated one never becomes ready.
    rig.setBatch({0, 0, 2, false});
    rig.queueEntry(visibleVI(ImageA + Line), 1);
    rig.queue->waitForPresentId(1);
    rig.queueEntry(visibleVI(ImageA + Line), 2);
    rig.queue->requestStop();
    rig.queue->join();
    EXPECT_FALSE(rig.queue->presentThread);
    EXPECT_EQ(rig.presents.size(), 1u);
}

} // namespace
