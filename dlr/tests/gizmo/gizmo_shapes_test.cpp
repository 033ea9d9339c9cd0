// Gizmo shapes: vertex counts, automatic detail, the shape frame, arrows, labels, and the
// degenerate inputs that draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "gizmo_fixture.h"

namespace {

using namespace DLR::gizmo;
using gizmo_test::GizmoTest;

// Counts are vertices, two per line and three per triangle. Low details are raised: circle 2 gives
// 6 vertices, or 3 segments. A filled sphere of detail d has 6 x d x (d / 2) with integer
// division, so 7 gives 6 x 7 x 3 = 126. Prism 4 gives 30, which is two rims of 5 lines and 5
// edges.
TEST_F(GizmoTest, ShapeVertexCounts) {
    const Vec3 o(0, 0, 0), up(0, 0, 1), end(0, 0, 2);
    struct Case {
        const char *name;
        std::function<void()> draw;
        uint32_t lines, triangles;
    } cases[] = {
        {"circle 2", [&] { drawCircle(o, up, 1, 2); }, 6, 0},
        {"sphere 64", [&] { drawSphere(o, 1, 64); }, 384, 0},
        {"filled sphere 6", [&] { drawSphereFilled(o, 1, 6); }, 0, 108},
        {"filled sphere 7", [&] { drawSphereFilled(o, 1, 7); }, 0, 6 * 7 * 3},
        {"filled sphere 32", [&] { drawSphereFilled(o, 1, 32); }, 0, 3072},
        {"box", [&] { drawBox(Vec3(-1, -1, -1), Vec3(1, 1, 1)); }, 24, 0},
        {"cylinder 8", [&] { drawCylinder(o, end, 1, 8); }, 50, 0},
        {"capsule 5", [&] { drawCapsule(o, end, 1, 5); }, 16 * 5 + 4, 0},
        {"capsule 9", [&] { drawCapsule(o, end, 1, 9); }, 16 * 9 + 4, 0},
        {"prism 0", [&] { drawPrism(o, end, 1, 0); }, 2 * 6 + 6, 0},
        {"prism 1", [&] { drawPrism(o, end, 1, 1); }, 2 * 6 + 6, 0},
        {"prism 2", [&] { drawPrism(o, end, 1, 2); }, 2 * 6 + 6, 0},
        {"prism 4", [&] { drawPrism(o, end, 1, 4); }, 2 * 10 + 10, 0},
        {"quad", [&] { drawQuad(o, up, Vec2(1, 1)); }, 8, 0},
        {"filled quad", [&] { drawQuadFilled(o, up, Vec2(1, 1)); }, 0, 6},
        {"filled circle 5", [&] { drawCircleFilled(o, up, 1, 5); }, 0, 15},
        {"cone 5", [&] { drawCone(o, up, 2, 1, 5); }, 10 + 30, 0},
        {"filled cone 5", [&] { drawConeFilled(o, up, 2, 1, 5); }, 0, 15 + 15},
        {"arrow", [&] { drawArrow(o, end, 0.5f, 3.0f); }, 4, 0},
        {"axes", [&] { drawAxes(); }, 6, 0},
    };
    for (const Case &c : cases) {
        // Draws append to the lists, so without a reset the counts of earlier cases would be added
        // in.
        context.reset();
        c.draw();
        EXPECT_EQ(list(PrimitiveKind::Lines).size(), c.lines) << c.name;
        EXPECT_EQ(list(PrimitiveKind::Triangles).size(), c.triangles) << c.name;
        // One matrix is the base of the stack: a shape that pushes its own frame has to pop it, or
        // later shapes would be drawn in that frame.
        EXPECT_EQ(context.matrixStack.size(), 1u) << c.name;
        EXPECT_EQ(context.emitMode, EmitMode::None) << c.name;
    }
}

TEST_F(GizmoTest, AutomaticDetail) {
    // With an orthographic view the automatic detail does not shrink with distance. The comma
    // expressions below draw first and then yield the list size, and need their own parentheses to
    // stay one macro argument.
    context.inputs.orthographic = true;
    const Vec3 o(0, 0, 0), up(0, 0, 1), end(0, 0, 2);
    // Lines or triangles per segment, and the expected segment counts.
    EXPECT_EQ((drawCircle(o, up, 1, -1), list(PrimitiveKind::Lines).size()), 2u * 48);
    context.reset();
    EXPECT_EQ((drawCircleFilled(o, up, 1, -1), list(PrimitiveKind::Triangles).size()), 3u * 64);
    context.reset();
    EXPECT_EQ((drawSphere(o, 1, -1), list(PrimitiveKind::Lines).size()), 6u * 48);
    context.reset();
    EXPECT_EQ((drawSphereFilled(o, 1, -1), list(PrimitiveKind::Triangles).size()), 6u * 32 * 16);
    context.reset();
    EXPECT_EQ((drawCylinder(o, end, 1, -1), list(PrimitiveKind::Lines).size()), 4u * 25 + 14);
    context.reset();
    EXPECT_EQ((drawCapsule(o, end, 1, -1), list(PrimitiveKind::Lines).size()), 16u * 24 + 4);
    context.reset();
    EXPECT_EQ((drawCone(o, up, 2, 1, -1), list(PrimitiveKind::Lines).size()), 2u * 48 + 6 * 48);
    context.reset();
    // Perspective: 2 atan(0.05) x 40 + 8 = 11.99 gives 11 segments.
    context.inputs.orthographic = false;
    // The fraction is cut off, not rounded: 11.99 gives 11. The factor 40 is the range 48 - 8, and
    // 0.05 is half the size over the distance.
    EXPECT_EQ(context.detailForSize(Vec3(0, 0, 10), 1.0f, 8, 48), 11);
    drawCircle(Vec3(0, 0, 10), up, 1, -1);
    // 11 segments show that the circle passes its radius as the size; the diameter 2 would give 2
    // atan(0.1) x 40 + 8 = 15.97, or 15 segments.
    EXPECT_EQ(list(PrimitiveKind::Lines).size(), 22u);
    // At the view origin the angle is not a number, which counts as the largest.
    EXPECT_EQ(context.detailForSize(Vec3(0, 0, 0), 0.0f, 8, 48), 48);
}

TEST_F(GizmoTest, FilledBoxGoesToTheSortedLaneAndRestoresTheFlag) {
    // Both starting values are needed: false catches a box that leaves sorting on, true one that
    // turns it off instead of restoring it.
    for (bool flag : {false, true}) {
        context.reset();
        context.setSorting(flag);
        drawBoxFilled(Vec3(-1, -1, -1), Vec3(1, 1, 1));
        // Six faces of two triangles make 36 vertices, and they land in lane 1 whatever the
        // caller's flag was.
        EXPECT_EQ(list(PrimitiveKind::Triangles, 1).size(), 36u);
        EXPECT_EQ(list(PrimitiveKind::Triangles, 0).size(), 0u);
        EXPECT_EQ(context.getSorting(), flag);
        EXPECT_EQ(context.currentLane, flag ? 1 : 0);
        EXPECT_EQ(context.sortingStack.size(), 1u);
    }
    // The last round leaves sorting on, so it is turned off again here.
    context.setSorting(false);
}

TEST_F(GizmoTest, ShapeFrameFollowsTheNormal) {
    // A normal along the world up takes (1, 0, 0) as the frame's Y axis, so X = Y x Z = (0, 0, 1).
    drawQuad(Vec3(5, 0, 0), Vec3(0, 3, 0), Vec2(1, 2));
    // The size is measured from the centre, so Vec2(1, 2) spans 2 x 4. The corner is (5, 0, 0) - 1
    // x (0, 0, 1) + 2 x (1, 0, 0) = (7, 0, -1).
    const Vertex &first = list(PrimitiveKind::Lines)[0]; // local (-1, 2, 0)
    EXPECT_FLOAT_EQ(first.x, 7.0f);
    EXPECT_FLOAT_EQ(first.y, 0.0f);
    EXPECT_FLOAT_EQ(first.z, -1.0f);
    // A circle of radius 2 about z at (0, 0, 1): rim(0) is along the frame's X axis.
    context.reset();
    drawCircle(Vec3(0, 0, 1), Vec3(0, 0, 1), 2, 4);
    const Vertex &rim = list(PrimitiveKind::Lines)[0];
    EXPECT_FLOAT_EQ(rim.x, 2.0f);
    EXPECT_FLOAT_EQ(rim.y, 0.0f);
    EXPECT_FLOAT_EQ(rim.z, 1.0f);
}

TEST_F(GizmoTest, ArrowDefaultsFollowTheSizeAndTheView) {
    context.inputs.viewportSize = Vec2(640, 480);
    context.inputs.viewOrigin = Vec3(0, 0, 1000);
    context.pushSize(5.0f);
    // Negative head length and thickness ask for the defaults.
    drawArrow(Vec3(0, 0, 0), Vec3(1, 0, 0), -1.0f, -1.0f);
    context.popSize();
    // This reference is kept across the later reset and read again for the second arrow, so it
    // relies on reset emptying the same list object.
    const Vector<Vertex> &lines = list(PrimitiveKind::Lines);
    // An assert, because the reads below would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size, 5.0f);
    EXPECT_EQ(lines[1].size, 5.0f);
    EXPECT_EQ(lines[2].size, 10.0f); // head thickness 2 x size
    EXPECT_EQ(lines[3].size, 2.0f);
    // Far away 20 pixels are more than half the length: the head is 0.5 long.
    EXPECT_FLOAT_EQ(lines[1].x, 0.5f);
    // The head starts exactly where the shaft ends, leaving no gap or overlap.
    EXPECT_EQ(lines[2].x, lines[1].x);
    // Near, the head is the world size of 20 pixels at the end point.
    context.reset();
    context.inputs.viewOrigin = Vec3(1, 0, 4.8f);
    context.pushSize(5.0f);
    drawArrow(Vec3(0, 0, 0), Vec3(1, 0, 0), -1.0f, -1.0f);
    context.popSize();
    // The view is 4.8 from the end point, so 20 of 480 pixels cover 0.2. That is below the
    // half-length limit, and the head starts at x = 0.8.
    EXPECT_NEAR(lines[1].x, 1.0f - 20.0f / 480.0f * 4.8f, 1e-6f);
}

TEST_F(GizmoTest, FormattedLabels) {
    context.pushSize(3.0f);
    context.pushColor(Color(0x11223344u));
    // This overload takes its size and colour from the stacks; the one called after the pops is
    // given both directly.
    drawText(Vec3(1, 2, 3), 9u, "%d", 42);
    context.popColor();
    context.popSize();
    drawText(Vec3(0, 0, 0), 2.0f, Color(0xFFFFFFFFu), 0u, "%s-%s", "ab", "c");
    ASSERT_EQ(context.textCount(), 2u);
    // References are taken after both labels are added, since adding an item may move the list's
    // storage.
    const TextItem &first = (*context.textLists[0])[0];
    EXPECT_EQ(first.length, 2u);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.size, 3.0f);
    EXPECT_EQ(first.colour.value, 0x11223344u);
    EXPECT_EQ(first.flags, 9u);
    const TextItem &second = (*context.textLists[0])[1];
    // Labels share one buffer and keep their terminators: "42" takes 3 characters, so the next
    // starts at 3 although the first has length 2. "ab-c" takes 5 more, 8 in all.
    EXPECT_EQ(second.offset, 3u);
    EXPECT_EQ(context.textBuffer.size(), 3u + 5u);
    EXPECT_STREQ(context.textBuffer.data(), "42");
    EXPECT_STREQ(context.textBuffer.data() + 3, "ab-c");
}

TEST_F(GizmoTest, FailingFormatAddsNoLabel) {
    // A wide character with no multibyte form in the C locale makes vsnprintf fail.
    const wchar_t unencodable[] = {wchar_t(0xD800), 0};
    drawText(Vec3(0, 0, 0), 0u, "%ls", unencodable);
    EXPECT_EQ(context.textCount(), 0u);
    // Nothing may stay behind in the buffer either, as leftover characters would shift the offset
    // of the next label.
    EXPECT_EQ(context.textBuffer.size(), 0u);
}

TEST_F(GizmoTest, DegenerateShapesDrawNothing) {
    const Vec3 o(1, 2, 3), zero(0, 0, 0);
    // A zero normal or two equal end points give no direction to build a frame from, and
    // normalizing one would divide by zero.
    const std::function<void()> draws[] = {
        [&] { drawCircle(o, zero, 1, 8); },
        [&] { drawCircleFilled(o, zero, 1, 8); },
        [&] { drawQuad(o, zero, Vec2(1, 1)); },
        [&] { drawQuadFilled(o, zero, Vec2(1, 1)); },
        [&] { drawCone(o, zero, 1, 1, 8); },
        [&] { drawConeFilled(o, zero, 1, 1, 8); },
        [&] { drawCylinder(o, o, 1, 8); },
        [&] { drawCapsule(o, o, 1, 8); },
        [&] { drawPrism(o, o, 1, 4); },
        [&] { drawArrow(o, o, -1, -1); },
    };
    // There is no reset between draws, so the counts below are totals: a failure shows that some
    // shape drew, not which.
    for (const auto &draw : draws) {
        draw();
    }
    EXPECT_EQ(context.primitiveCount(PrimitiveKind::Lines), 0u);
    EXPECT_EQ(context.primitiveCount(PrimitiveKind::Triangles), 0u);
    // Leaving a draw early must not strand a pushed matrix on the stack.
    EXPECT_EQ(context.matrixStack.size(), 1u);
}

} // namespace
