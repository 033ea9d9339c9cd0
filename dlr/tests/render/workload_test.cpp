// The workload record: reset, framebuffer pairs reused by count, upload ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "dlr/render/frame_factory.h"
#include "dlr/render/workload.h"

namespace {

// The checks after the first reset cover a fresh object. The frame filled in next gives the fields
// non-default values, so the second reset has something to undo and a field it forgets shows up.
TEST(Workload, ResetLeavesOneClearedPairAndOnlyTheDefaults) {
    DLR::Workload workload;
    workload.reset();
    // ASSERT rather than EXPECT, because the lines below index fbPairs[0].
    ASSERT_EQ(workload.fbPairs.size(), 1u);
    EXPECT_TRUE(workload.fbPairs[0].isEmpty());
    EXPECT_TRUE(workload.fbPairs[0].fillOnly);
    // The vector holds one pair while the count in use is 0. The current index is 0 here and also
    // after the first add, so the index alone does not tell whether a pair is in use.
    EXPECT_EQ(workload.fbPairCount, 0u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0);

    // A used frame: pairs, draw data, messages, counters.
    workload.begin(41);
    EXPECT_EQ(workload.workloadId, 41u);
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    workload.fbPairs[0].addProjection(0, DLR::ProjectionType::Rectangle);
    // The draw call is what makes pair 0 non-empty. Without it the next addFramebufferPair would
    // take over pair 0, and fbPairs[1] below would not be there to receive its operation.
    workload.fbPairs[0].addDrawCall(DLR::DrawCall());
    workload.addFramebufferPair(0x300000, 0, 2, 320, 0x200000);
    DLR::FramebufferOperation writeChanges;
    writeChanges.type = DLR::FramebufferOperation::WriteChanges;
    writeChanges.address = 0x300000;
    writeChanges.changeId = 1;
    workload.fbPairs[1].endFbOperations.push_back(writeChanges);
    workload.drawData.positions.assign(30, 1.0f);
    workload.drawData.viewTransforms.push_back(DLR::Matrix4x4());
    workload.validationMessages.push_back({2, "message", {1, 2, 3}});
    workload.transformGroupsB.insert({0x1000, 1});
    workload.drawCallCounter = 5;
    workload.testZIndexCount = 9;
    workload.ditherNoiseStrength = 0.5f;
    // Updating and then committing moves the range starts off 0, so the loop after reset checks
    // that both start and end go back, not just the end.
    workload.updateDrawDataRanges();
    workload.commitDrawDataRanges();

    workload.reset();
    EXPECT_EQ(workload.workloadId, 0u);
    EXPECT_EQ(workload.fbPairCount, 0u);
    EXPECT_TRUE(workload.fbPairs[0].isEmpty());
    EXPECT_EQ(workload.fbPairs[0].projectionCount, 0u);
    EXPECT_TRUE(workload.validationMessages.empty());
    EXPECT_TRUE(workload.transformGroupsB.empty());
    EXPECT_EQ(workload.drawCallCounter, 0u);
    EXPECT_EQ(workload.testZIndexCount, 0u);
    EXPECT_EQ(workload.ditherNoiseStrength, 1.0f);
    for (uint32_t range = 0; range < DLR::DrawDataRangeCount; range++) {
        EXPECT_EQ(workload.uploadRanges[range].start, 0u) << range;
        EXPECT_EQ(workload.uploadRanges[range].end, 0u) << range;
    }

    // Cleared draw data is not wholly empty: vertex lists have no elements, while transforms,
    // viewports and group records keep one default entry at index 0.
    const DLR::DrawData &d = workload.drawData;
    EXPECT_TRUE(d.positions.empty());
    EXPECT_TRUE(d.faceIndices.empty());
    EXPECT_TRUE(d.rspFogs.empty());
    EXPECT_EQ(d.projectionShorts, (std::vector<int16_t>{1, 1, -1, -1}));
    ASSERT_EQ(d.rspViewports.size(), 1u);
    EXPECT_EQ(d.rspViewports[0], (DLR::RSPViewport{{1, 1, 1}, {0, 0, 0}}));
    // These four lists must hold exactly one identity matrix. The view list had a second matrix
    // pushed above, so its size check also proves that the extra one is gone.
    for (const auto *matrices : {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms, &d.worldTransforms}) {
        ASSERT_EQ(matrices->size(), 1u);
        EXPECT_TRUE((*matrices)[0].sameBits(DLR::Matrix4x4::identity()));
    }
    EXPECT_TRUE(d.prevWorldTransforms.empty());
    ASSERT_EQ(d.extendedRecords.size(), 1u);
    // The record is compared as 20 raw bytes, so the order and packing of its fields are under
    // test along with their values. Moving a field can fail here even when its default is
    // unchanged.
    const uint8_t defaultGroup[20] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&d.extendedRecords[0], defaultGroup, 20), 0);
    for (const auto *words : {&d.projectionWordsA, &d.projectionWordsB, &d.projectionWordsC, &d.projectionWordsD,
                              &d.projectionWordsE}) {
        EXPECT_EQ(*words, std::vector<uint32_t>{0});
    }
    EXPECT_EQ(d.projectionGroups, std::vector<int16_t>{0});
    // The 30 floats assigned before the reset set this bound. Clearing a vector keeps its
    // capacity, whereas replacing it with a new one would lose it and bring back an allocation in
    // later frames.
    EXPECT_GE(d.positions.capacity(), 30u);  // emptied, not freed
}

// The pairs of the frame this slot held before are not part of the next frame.
TEST(Workload, ReusedSlotStartsWithoutThePreviousFramesPairs) {
    DLR::Workload workload;
    for (int frame = 0; frame < 3; frame++) {
        // No reset is called between frames, so begin itself has to return the count to 0. If it
        // did not, the second frame would end with 6 pairs instead of 3.
        workload.begin(frame);
        for (uint32_t i = 0; i < 3; i++) {
            workload.addFramebufferPair(0x100000 * (i + 1), 0, 2, 320, 0);
            // The reference is fetched again after each add, since growing the vector may move the
            // pairs.
            DLR::FramebufferPair &pair = workload.fbPairs[workload.currentFramebufferPairIndex()];
            pair.addProjection(0, DLR::ProjectionType::Perspective);
            pair.addDrawCall(DLR::DrawCall());
        }
        EXPECT_EQ(workload.fbPairCount, 3u) << frame;
        // The first add of a frame must write slot 0 again, even though that slot still held a
        // drawn pair from the frame before.
        EXPECT_EQ(workload.fbPairs[0].colorImage.address, 0x100000u);
    }
}

// A pair counts as empty until it has a draw call. A discard and a projection alone do not keep
// it, so a change of images before drawing overwrites the pair instead of leaving an empty one
// behind.
TEST(Workload, EmptyLastPairIsReusedForNewImages) {
    DLR::Workload workload;
    workload.begin(1);
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    workload.fbPairs[0].fbDiscards.push_back(0x400000);
    workload.fbPairs[0].addProjection(0, DLR::ProjectionType::Rectangle);
    workload.addFramebufferPair(0x300000, 0, 3, 640, 0x200000);
    EXPECT_EQ(workload.fbPairCount, 1u);
    // Address, texel size and width all differ from the first call, so a reuse that updated only
    // the address would fail.
    EXPECT_EQ(workload.fbPairs[0].colorImage.address, 0x300000u);
    EXPECT_EQ(workload.fbPairs[0].colorImage.siz, 3);
    EXPECT_EQ(workload.fbPairs[0].colorImage.width, 640);

    workload.fbPairs[0].addProjection(0, DLR::ProjectionType::Rectangle);
    // With a draw call recorded the pair is fixed, and the following add has to open pair 1.
    workload.fbPairs[0].addDrawCall(DLR::DrawCall());
    workload.addFramebufferPair(0x500000, 0, 2, 320, 0x200000);
    EXPECT_EQ(workload.fbPairCount, 2u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 1);
}

// A range is a half-open span of elements, not bytes or vertices. update moves the end to the
// list's present size, and commit makes the next span start where the last one ended.
TEST(Workload, UploadRangesCoverWhatWasAddedSinceTheLastCommit) {
    DLR::Workload workload;
    workload.begin(1);
    workload.drawData.positions.assign(9, 0.0f);
    workload.drawData.faceIndices.assign(6, 0);
    workload.updateDrawDataRanges();
    EXPECT_EQ(workload.uploadRanges[DLR::RangePositions].end, 9u);
    EXPECT_EQ(workload.uploadRanges[DLR::RangeFaceIndices].end, 6u);
    // Nothing was added to this list; the one element is the default matrix that begin leaves
    // there, and it has to be uploaded too.
    EXPECT_EQ(workload.uploadRanges[DLR::RangeViewProjTransforms].end, 1u);
    workload.commitDrawDataRanges();
    workload.drawData.positions.resize(12);
    workload.updateDrawDataRanges();
    // The three new floats give the span 9 to 12; the first nine are not uploaded again.
    EXPECT_EQ(workload.uploadRanges[DLR::RangePositions].start, 9u);
    EXPECT_EQ(workload.uploadRanges[DLR::RangePositions].end, 12u);
    // The indices did not grow, so their span is 6 to 6: empty, but with its start moved on by the
    // commit.
    EXPECT_EQ(workload.uploadRanges[DLR::RangeFaceIndices].start, 6u);
    EXPECT_EQ(workload.uploadRanges[DLR::RangeFaceIndices].end, 6u);
}

// What the workload queue reads: the pairs in use with their flags and lists, and nothing past them.
TEST(Workload, QueueViewShowsThePairsInUse) {
    std::unique_ptr<DLR::Workload> made = DLR::frameFactory().createWorkload();
    DLR::Workload *workload = made.get();
    ASSERT_NE(workload, nullptr);
    workload->begin(7);
    // The numbers 7, 5, 3 and 20 all differ, so an accessor that returns the wrong counter fails
    // below.
    workload->workloadCounter = 5;
    workload->presentCounter = 3;
    workload->frameRateHint = 20;
    workload->viewRectangle = {320, 240, 0, 0};
    workload->addFramebufferPair(0x300000, 0, 2, 320, 0x100000);  // clears the depth image
    DLR::FramebufferPair &clear = workload->fbPairs[0];
    clear.flags = DLR::FramebufferPair::DepthClear;
    clear.addProjection(0, DLR::ProjectionType::Rectangle);
    clear.addDrawCall(DLR::DrawCall());
    clear.drawColorRect = DLR::FixedRect(0, 0, 1280, 960);
    clear.startFbOperations.push_back({DLR::FramebufferOperation::WriteChanges, 0x300000, 9});
    // Colour and depth addresses are exchanged between the two pairs: the image cleared as colour
    // in the first is the depth image of the second.
    workload->addFramebufferPair(0x100000, 0, 2, 320, 0x300000);
    DLR::FramebufferPair &draw = workload->fbPairs[1];  // the first pair's reference may be stale now
    draw.colorChanged = true;
    draw.depthRead = true;
    draw.fbDiscards.push_back(0x200000);
    draw.addProjection(0, DLR::ProjectionType::Perspective);
    draw.addDrawCall(DLR::DrawCall());

    // The queue's id is the State's workload number, the one present entries wait for, not the
    // texture cache's sequence that begin gives.
    EXPECT_EQ(workload->id(), 5u);
    EXPECT_EQ(workload->workloadId, 7u);
    EXPECT_EQ(workload->presentId(), 3u);
    EXPECT_EQ(workload->frameRate(), 20u);
    EXPECT_EQ(workload->outputWidth(), 320u);
    EXPECT_EQ(workload->outputHeight(), 240u);
    EXPECT_EQ(workload->framebufferPairCount(), 2u);
    const DLR::FramebufferPairInfo first = workload->framebufferPair(0);
    EXPECT_EQ(first.colorAddress, 0x300000u);
    EXPECT_EQ(first.depthAddress, 0x100000u);
    // colorIsDepth comes from the DepthClear flag, and reloadColor further down from colorChanged.
    // The two pairs set one each, so both values of both flags are seen.
    EXPECT_TRUE(first.colorIsDepth);
    EXPECT_FALSE(first.reloadColor);
    EXPECT_EQ(first.drawCallCount, 1u);
    EXPECT_EQ(first.drawColorRect, DLR::FixedRect(0, 0, 1280, 960));
    const DLR::FramebufferPairInfo second = workload->framebufferPair(1);
    EXPECT_FALSE(second.colorIsDepth);
    EXPECT_TRUE(second.reloadColor);
    EXPECT_TRUE(second.depthRead);
    EXPECT_EQ(second.colorWidth, 320u);

    // Each side's list belongs to the asked pair; clearing it clears the pair's own list.
    const DLR::FramebufferOperationListInterface &start = workload->pairOperations(0, DLR::OperationSide::Start);
    EXPECT_FALSE(start.empty());
    EXPECT_EQ(start.firstChangeId(), 9u);
    // Only pair 0's start list was filled. This line fails if the side is ignored, and the next
    // one if the pair index is.
    EXPECT_TRUE(workload->pairOperations(0, DLR::OperationSide::End).empty());
    EXPECT_TRUE(workload->pairOperations(1, DLR::OperationSide::Start).empty());
    // The accessor returns a const reference, so the cast is needed to clear through it. The check
    // after it shows that the view acts on the pair's own list and not on a copy.
    const_cast<DLR::FramebufferOperationListInterface &>(workload->pairOperations(0, DLR::OperationSide::Start)).clear();
    EXPECT_TRUE(workload->fbPairs[0].startFbOperations.empty());
    EXPECT_EQ(workload->pairDiscards(1), std::vector<uint32_t>{0x200000});

    // A pair kept from an earlier frame of the slot is not in use.
    workload->begin(8);
    // Pair 1 had a colour address and a discard a moment ago. The accessors have to compare the
    // index with the count in use, not with the vector's size, and answer with zeros and empty
    // lists.
    EXPECT_EQ(workload->framebufferPairCount(), 0u);
    EXPECT_EQ(workload->framebufferPair(1).colorAddress, 0u);
    EXPECT_TRUE(workload->pairOperations(1, DLR::OperationSide::Start).empty());
    EXPECT_TRUE(workload->pairDiscards(1).empty());
    // An index far beyond the vector gets the same empty answer instead of an out-of-range read.
    EXPECT_EQ(workload->framebufferPair(100).drawCallCount, 0u);
}

} // namespace
