// End of a gizmo frame: batch order, the depth sort across kinds, repeated ends, merging,
// drawing through the callback, and no allocation once the lists have grown.
#include <gtest/gtest.h>

#include <vector>

#include "gizmo_fixture.h"

namespace {

using namespace DLR::gizmo;
using gizmo_test::GizmoTest;

// Checks how endFrame turns the vertices gathered since reset into batches: unsorted lists go
// layer by layer, while the sorted lane is merged across kinds by depth. The tests draw with
// layers or sorting pushed, end the frame, and compare the batches by layer, kind and vertex
// count. A reset has to separate frames, because a second end adds to the batches of the first.
// Further tests cover drawing through the callback, merging one context into another, and the
// allocations of a repeated frame.
struct BatchShape {
    Id layer;
    PrimitiveKind kind;
    uint32_t count;
    bool operator==(const BatchShape &o) const { return layer == o.layer && kind == o.kind && count == o.count; }
};

// Keeps the batch order but leaves out the vertex pointers, so a comparison does not depend on
// where the lists are stored.
std::vector<BatchShape> shapes(const Context &c) {
    std::vector<BatchShape> out;
    for (uint32_t i = 0; i < c.primitiveBatches.size(); i++) {
        out.push_back({c.primitiveBatches[i].layerId, c.primitiveBatches[i].kind, c.primitiveBatches[i].vertexCount});
    }
    return out;
}

// A point at squared distance `key` from the origin along x.
Vec3 at(float key) { return Vec3(std::sqrt(key), 0, 0); }

TEST_F(GizmoTest, UnsortedBatchesComeLayerByLayer) {
    // Drawn first, yet its batch comes second: the order follows the layer table, where layer 0
    // stands before 7. The quad below becomes two triangles, hence 6 vertices.
    context.pushLayer(7);
    drawPoint(Vec3(0, 0, 0), 1, Color(colorWhite));
    context.popLayer();
    drawQuadFilled(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0));
    context.endFrame();
    EXPECT_EQ(shapes(context),
              (std::vector<BatchShape>{{0, PrimitiveKind::Triangles, 6}, {7, PrimitiveKind::Points, 1}}));
    EXPECT_TRUE(context.frameEnded);
}

TEST_F(GizmoTest, SortedLaneMergesKindsFarthestFirst) {
    struct Case {
        const char *name;
        // In drawing order, each with the squared distance from which at() makes its position.
        std::vector<std::pair<PrimitiveKind, float>> primitives;
        // Neighbours of one kind share a batch: lines at 9 and 4 make one of 4 vertices, followed
        // by the point at 1. Keys 100, 75 and 50 of three kinds make three batches.
        std::vector<BatchShape> expected;
    } cases[] = {
        {"triangle 100, line 50, point 75",
         {{PrimitiveKind::Triangles, 100}, {PrimitiveKind::Lines, 50}, {PrimitiveKind::Points, 75}},
         {{0, PrimitiveKind::Triangles, 3}, {0, PrimitiveKind::Points, 1}, {0, PrimitiveKind::Lines, 2}}},
        {"lines 9 and 4, point 1",
         {{PrimitiveKind::Lines, 4}, {PrimitiveKind::Lines, 9}, {PrimitiveKind::Points, 1}},
         {{0, PrimitiveKind::Lines, 4}, {0, PrimitiveKind::Points, 1}}},
        {"equal keys: line first",
         {{PrimitiveKind::Points, 16}, {PrimitiveKind::Lines, 16}},
         {{0, PrimitiveKind::Lines, 2}, {0, PrimitiveKind::Points, 1}}},
    };
    for (const Case &c : cases) {
        context.reset();
        context.pushSorting(true);
        for (const auto &[kind, key] : c.primitives) {
            // All vertices of a primitive share this point, so its depth is the same whichever of
            // them the sort looks at.
            const Vec3 p = at(key);
            if (kind == PrimitiveKind::Triangles) {
                context.beginPrimitive(EmitMode::Triangles);
                context.vertex(p);
                context.vertex(p);
                context.vertex(p);
                context.endPrimitive();
            } else if (kind == PrimitiveKind::Lines) {
                drawLine(p, p, 1, Color(colorWhite));
            } else {
                drawPoint(p, 1, Color(colorWhite));
            }
        }
        context.popSorting();
        context.endFrame();
        EXPECT_EQ(shapes(context), c.expected) << c.name;
    }
    // The farther line was rewritten first.
    context.reset();
    context.pushSorting(true);
    // Drawn nearest first, so the sort has to change the order.
    drawLine(at(4), at(4), 1, Color(colorRed));
    drawLine(at(9), at(9), 1, Color(colorGreen));
    context.popSorting();
    context.endFrame();
    ASSERT_EQ(context.primitiveBatches.size(), 1u);
    EXPECT_EQ(context.primitiveBatches[0].vertices[0].colour.value, colorGreen);
    // Index 2 is the first vertex of the second line, the nearer one.
    EXPECT_EQ(context.primitiveBatches[0].vertices[2].colour.value, colorRed);
}

TEST_F(GizmoTest, ASecondEndRepeatsOnlyUnsortedAndText) {
    drawPoint(Vec3(0, 0, 0), 1, Color(colorWhite));
    context.pushSorting(true);
    drawPoint(Vec3(1, 0, 0), 1, Color(colorWhite));
    context.popSorting();
    drawText(Vec3(0, 0, 0), 0u, "x");
    context.endFrame();
    EXPECT_EQ(context.primitiveBatches.size(), 2u);
    EXPECT_EQ(context.textBatches.size(), 1u);
    context.endFrame();
    // The unsorted point is batched again, 2 + 1, and so is the text below, 1 + 1, but the sorted
    // point is not.
    EXPECT_EQ(context.primitiveBatches.size(), 3u);
    EXPECT_EQ(context.textBatches.size(), 2u);
    context.reset();
    context.endFrame();
    EXPECT_EQ(context.primitiveBatches.size(), 0u);
    EXPECT_EQ(context.textBatches.size(), 0u);
}

TEST_F(GizmoTest, PartialSortedPrimitiveIsLeftOut) {
    context.pushSorting(true);
    context.beginPrimitive(EmitMode::Lines);
    // Five vertices make two lines and one left over, so the sorted batch holds 4.
    for (int i = 0; i < 5; i++) {
        context.vertex(Vec3(float(i), 0, 0));
    }
    context.endPrimitive();
    context.popSorting();
    context.endFrame();
    EXPECT_EQ(shapes(context), (std::vector<BatchShape>{{0, PrimitiveKind::Lines, 4}}));
}

TEST_F(GizmoTest, DrawHandsEveryBatchToTheCallback) {
    // Without a callback nothing happens, not even the frame end.
    drawPoint(Vec3(0, 0, 0), 1, Color(colorWhite));
    context.draw();
    EXPECT_FALSE(context.frameEnded);
    std::vector<BatchShape> seen;
    context.inputs.drawCallback = [&](const PrimitiveBatch &b) { seen.push_back({b.layerId, b.kind, b.vertexCount}); };
    // The frame has not been ended yet, so draw ends it first and then passes on the batches.
    context.draw();
    EXPECT_EQ(seen, (std::vector<BatchShape>{{0, PrimitiveKind::Points, 1}}));
    context.reset();
    seen.clear();
    // An empty frame is still ended, but there is no batch to call back with.
    context.draw();
    EXPECT_TRUE(context.frameEnded);
    EXPECT_TRUE(seen.empty());
}

TEST_F(GizmoTest, MergeAddsLayersAndKeepsLabelText) {
    Context source;
    static const char five[] = "five", zero[] = "zero";
    source.pushLayer(5);
    // The end pointer is exclusive: five + 4 leaves out the terminator.
    source.addText(Vec3(0, 0, 0), 1, Color(), 0, five, five + 4);
    source.beginPrimitive(EmitMode::Points);
    source.vertex(Vec3(5, 5, 5), 1, Color());
    source.endPrimitive();
    source.popLayer();
    source.addText(Vec3(0, 0, 0), 1, Color(), 0, zero, zero + 4);
    // Takes table index 1 here, the index that layer 5 has in source. Merge must therefore match
    // layers by id, and layer 5 lands at index 2.
    context.pushLayer(3);
    context.popLayer();
    drawText(Vec3(0, 0, 0), 0u, "mine");
    context.merge(source);
    ASSERT_EQ(context.layerTable.size(), 3u);
    EXPECT_EQ(context.layerTable[2], 5u);
    EXPECT_EQ(list(PrimitiveKind::Points, 0, 2).size(), 1u);
    EXPECT_EQ(list(PrimitiveKind::Points, 0, 2)[0].x, 5.0f);
    auto text = [&](int layer, uint32_t i) {
        const TextItem &item = (*context.textLists[layer])[i];
        // Offsets count from the start of the target's buffer, so merged items must be moved past
        // the text already there. The terminator is stored but not part of length, which is why
        // the next character is checked too.
        EXPECT_LT(item.offset + item.length, context.textBuffer.size());
        EXPECT_EQ(context.textBuffer[item.offset + item.length], '\0');
        return std::string(context.textBuffer.data() + item.offset, item.length);
    };
    EXPECT_EQ(text(0, 0), "mine");
    // Layer 0 exists in both contexts, so the source's text is appended after the target's own.
    EXPECT_EQ(text(0, 1), "zero");
    EXPECT_EQ(text(2, 0), "five");
}

TEST_F(GizmoTest, NoAllocationAfterWarmUp) {
    auto frame = [&] {
        context.reset();
        drawBox(Vec3(0, 0, 0), Vec3(1, 1, 1));
        drawBoxFilled(Vec3(0, 0, 0), Vec3(1, 1, 1));
        context.pushSorting(true);
        drawPoint(Vec3(3, 0, 0), 2, Color(colorWhite));
        context.popSorting();
        context.pushLayer(4);
        drawSphere(Vec3(0, 0, 0), 1, 16);
        drawText(Vec3(0, 0, 0), 0u, "label %d", 7);
        context.popLayer();
        context.endFrame();
    };
    // The warm-up frames let the lists and buffers grow to the size this drawing needs; reset must
    // keep that capacity for the third frame.
    frame();
    frame();
    // The counter is running, so only the difference over one frame says anything.
    const uint64_t before = allocationCount();
    frame();
    EXPECT_EQ(allocationCount() - before, 2u); // the rewritten sorted triangles and points
}

} // namespace
