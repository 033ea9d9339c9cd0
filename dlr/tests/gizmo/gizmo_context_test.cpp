// The gizmo context: initial state, ids, colours, emission modes, stacks, layers, key handling,
// cull planes and the size conversions.
#include "dlr/tools/gizmo/context.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gizmo_fixture.h"

namespace {

using namespace DLR::gizmo;
using gizmo_test::GizmoTest;

// Checks the rules of Context that drawing relies on, by setting its inputs and stacks and reading
// back getters and vertex lists. Apart from one default-constructed Context, the tests use the
// fixture's, which is already current and has been reset once; free functions such as drawPoint
// and makeId work on the current context and so see what a test has pushed. Keys, cull planes and
// the view direction are taken in by reset, so a test changes them first and then calls it, while
// the size conversions read their inputs directly.
TEST_F(GizmoTest, FreshContextHoldsTheInitialValues) {
    Context fresh;
    EXPECT_EQ(fresh.layerTable.size(), 1u);
    EXPECT_EQ(fresh.layerTable[0], 0u);
    // Each of the two lanes holds three lists per layer, one for each primitive kind, at index
    // layer * 3 + kind.
    EXPECT_EQ(fresh.laneLists[0].size(), 3u);
    EXPECT_EQ(fresh.laneLists[1].size(), 3u);
    EXPECT_EQ(fresh.textLists.size(), 1u);
    EXPECT_EQ(fresh.getColor().value, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.getAlpha(), 1.0f);
    EXPECT_EQ(fresh.getSize(), 1.0f);
    EXPECT_FALSE(fresh.getSorting());
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(fresh.getMatrix()[i], Mat4::identity()[i]);
    }
    // The FNV-1a offset basis, which is also the id of an empty string under no parent.
    EXPECT_EQ(fresh.getId(), 0x811C9DC5u);
    EXPECT_EQ(fresh.hotDepth, 3.4028235e38f);
    EXPECT_EQ(fresh.gizmoLengthPixels, 64.0f);
    EXPECT_EQ(fresh.gizmoThicknessPixels, 5.0f);
    EXPECT_EQ(fresh.inputs.projectionScaleY, 1.0f);
    EXPECT_EQ(fresh.inputs.worldUp.y, 1.0f);
    EXPECT_TRUE(fresh.inputs.flipAxesToViewer);
    for (const Vec4 &plane : fresh.inputs.cullPlanes) {
        // Infinite planes stand for unset ones: reset does not count them, so nothing is culled
        // until finite planes are given.
        EXPECT_TRUE(std::isinf(plane.x) && std::isinf(plane.y) && std::isinf(plane.z) && std::isinf(plane.w));
    }
    EXPECT_EQ(currentContext, &context); // the fixture's
    EXPECT_NE(&defaultContext, &context);
}

TEST_F(GizmoTest, IdsAreSignExtendedFnv1a) {
    EXPECT_EQ(makeId("abc"), 0x1A47E90Bu);
    // The byte is widened with its sign, to 0xFFFFFFE9, before the XOR, so it flips the upper 24
    // bits as well. Plain FNV-1a over unsigned bytes would give another id.
    EXPECT_EQ(makeId("\xE9"), 0xEBF38B44u);
    EXPECT_EQ(makeId(""), 0x811C9DC5u);
    // The id on top of the stack seeds the hash, so one label gets different ids under different
    // parents.
    context.pushId(makeId("abc"));
    // Seeded with 0x1A47E90B, the same bytes again: computed by hand.
    EXPECT_EQ(makeId("abc"), 0xF32DABB5u);
    context.popId();
}

TEST_F(GizmoTest, IntegerIdsHashTheirBytes) {
    // FNV-1a of the bytes 61 62 63 00 and of 61 62 63 00 00 00 00 00, computed by hand from "abc".
    uint32_t hash = 0x1A47E90Bu;
    hash = hash * 0x01000193u; // XOR with 0 changes nothing
    EXPECT_EQ(makeId(uint32_t(0x00636261)), hash);
    // The 64-bit value has four more zero bytes, and each still multiplies the hash, so the same
    // number gets a different id in each width.
    for (int i = 0; i < 4; i++) {
        hash *= 0x01000193u;
    }
    EXPECT_EQ(makeId(uint64_t(0x00636261)), hash);
}

TEST_F(GizmoTest, ColoursPackAndScaleAlpha) {
    // Channels are truncated, not rounded: 0.5 * 255 = 127.5 gives 0x7F and 0.25 * 255 = 63.75
    // gives 0x3F. Red sits in the top byte, alpha in the lowest.
    EXPECT_EQ(Color(1.0f, 0.5f, 0.25f, 1.0f).value, 0xFF7F3FFFu);
    EXPECT_EQ(Color(Vec3(0, 1, 0), 1.0f).value, 0x00FF00FFu);
    const Vec4 back = Color(0x336699FFu).toVec4();
    EXPECT_FLOAT_EQ(back.y, 0x66 / 255.0f);
    context.pushAlpha(0.5f);
    drawPoint(Vec3(0, 0, 0), 1.0f, Color(0x336699FFu));
    context.popAlpha();
    // Only alpha is scaled, 255 * 0.5 truncated to 0x7F. It was applied while drawing, so the pop
    // since then does not undo it.
    EXPECT_EQ(list(PrimitiveKind::Points)[0].colour.value, 0x3366997Fu);
}

TEST_F(GizmoTest, EmitModesLeaveWholePrimitives) {
    const Vec3 P(1, 0, 0), Q(2, 0, 0), R(3, 0, 0), S(4, 0, 0);
    struct Case {
        EmitMode mode;
        int vertices;
        PrimitiveKind kind;
        std::vector<float> xs; // x of every stored vertex
    } cases[] = {
        {EmitMode::LineStrip, 3, PrimitiveKind::Lines, {1, 2, 2, 3}},
        {EmitMode::LineLoop, 3, PrimitiveKind::Lines, {1, 2, 2, 3, 3, 1}},
        {EmitMode::LineLoop, 2, PrimitiveKind::Lines, {1, 2, 2, 1}},
        {EmitMode::TriangleStrip, 4, PrimitiveKind::Triangles, {1, 2, 3, 2, 3, 4}},
        {EmitMode::None, 3, PrimitiveKind::Lines, {}},
    };
    const Vec3 points[4] = {P, Q, R, S};
    for (const Case &c : cases) {
        // Empties the lists, so the sizes below belong to this case alone.
        context.reset();
        context.beginPrimitive(c.mode);
        for (int i = 0; i < c.vertices; i++) {
            context.vertex(points[i]);
        }
        context.endPrimitive();
        const Vector<Vertex> &stored = list(c.kind);
        ASSERT_EQ(stored.size(), c.xs.size()) << int(c.mode);
        for (uint32_t i = 0; i < stored.size(); i++) {
            EXPECT_EQ(stored[i].x, c.xs[i]) << int(c.mode) << " " << i;
        }
        EXPECT_EQ(context.emitMode, EmitMode::None);
    }
    context.reset();
    context.beginPrimitive(EmitMode::Lines);
    for (int i = 0; i < 7; i++) {
        context.vertex(P);
    }
    context.endPrimitive();
    // Counts primitives, not vertices: seven vertices hold three whole lines, and the odd one is
    // left out.
    EXPECT_EQ(context.primitiveCount(PrimitiveKind::Lines), 3u);
}

TEST_F(GizmoTest, MatrixStackPlacesVertices) {
    // Fractions that floats can only approximate: under the identity matrix they must come through
    // bit for bit, hence the exact comparisons.
    const Vec3 odd(0.1f, 1.0f / 3.0f, 7.7f);
    drawPoint(odd, 3.0f, Color(colorWhite));
    context.pushMatrix(translationMatrix(Vec3(1, 2, 3)));
    drawPoint(Vec3(0, 0, 0), 4.0f, Color(colorWhite));
    context.popMatrix();
    const Vector<Vertex> &points = list(PrimitiveKind::Points);
    EXPECT_EQ(points[0].x, odd.x);
    EXPECT_EQ(points[0].y, odd.y);
    EXPECT_EQ(points[0].z, odd.z);
    EXPECT_EQ(points[1].x, 1.0f);
    EXPECT_EQ(points[1].y, 2.0f);
    EXPECT_EQ(points[1].z, 3.0f);
    EXPECT_EQ(points[1].size, 4.0f);
}

// Each stack keeps its bottom entry, so the getters find a top entry even after one pop too many.
TEST_F(GizmoTest, PoppingAStacksFirstEntryKeepsIt) {
    context.popColor();
    context.popAlpha();
    context.popSize();
    context.popSorting();
    context.popMatrix();
    context.popId();
    context.popLayer();
    EXPECT_EQ(context.getColor().value, 0xFFFFFFFFu);
    EXPECT_EQ(context.getAlpha(), 1.0f);
    EXPECT_EQ(context.getSize(), 1.0f);
    EXPECT_FALSE(context.getSorting());
    EXPECT_EQ(context.getMatrix()[0], 1.0f);
    EXPECT_EQ(context.getId(), 0x811C9DC5u);
    EXPECT_EQ(context.getLayer(), 0u);
    EXPECT_EQ(context.currentLayer, 0);
    // Drawing after the surplus pops must still find layer 0 and its lists.
    drawPoint(Vec3(0, 0, 0), 1.0f, Color(colorWhite));
    EXPECT_EQ(list(PrimitiveKind::Points).size(), 1u);
}

TEST_F(GizmoTest, LayersAreCreatedOnceAndPopped) {
    // Id 7 becomes table entry 1, which adds three lists to each lane and one text list.
    context.pushLayer(7);
    EXPECT_EQ(context.laneLists[0].size(), 6u);
    EXPECT_EQ(context.laneLists[1].size(), 6u);
    EXPECT_EQ(context.textLists.size(), 2u);
    EXPECT_EQ(context.currentLayer, 1);
    // Id 0 is in the table from the start, so this only makes index 0 current again.
    context.pushLayer(0);
    EXPECT_EQ(context.laneLists[0].size(), 6u);
    EXPECT_EQ(context.textLists.size(), 2u);
    EXPECT_EQ(context.currentLayer, 0);
    context.popLayer();
    EXPECT_EQ(context.currentLayer, 1);
    EXPECT_EQ(context.findLayer(7), 1);
    // The result is a table index, not an id, with -1 for an id that was never pushed.
    EXPECT_EQ(context.findLayer(8), -1);
    context.popLayer();
    EXPECT_EQ(context.currentLayer, 0);
}

TEST_F(GizmoTest, ResetTakesKeyEdgesAndPlanes) {
    // Plays one frame: releases all keys, presses the given ones, and lets reset compare them with
    // those of the reset before.
    auto press = [&](std::initializer_list<InputKey> keys) {
        for (bool &k : context.inputs.keys) {
            k = false;
        }
        for (InputKey k : keys) {
            context.inputs.keys[int(k)] = true;
        }
        context.reset();
    };
    context.gizmoOperation = GizmoOperation::Scale;
    // Two edges in the same frame: Translate wins over Rotate.
    press({InputKey::Translate, InputKey::Rotate});
    EXPECT_EQ(context.gizmoOperation, GizmoOperation::Translate);
    // A frame with no keys, so that the next Rotate is a new edge and not a held key.
    press({});
    press({InputKey::Rotate});
    EXPECT_EQ(context.gizmoOperation, GizmoOperation::Rotate);
    // Set by hand, so that a wrongly repeated Rotate edge would show.
    context.gizmoOperation = GizmoOperation::Scale;
    press({InputKey::Rotate}); // held: no new edge
    EXPECT_EQ(context.gizmoOperation, GizmoOperation::Scale);

    context.currentGizmoId = 5;
    context.activeId = context.hotId = 9;
    // Changing the space clears the active and hot ids, so no interaction carries over from the
    // old axes; the current gizmo's id stays.
    press({InputKey::ToggleLocal});
    EXPECT_TRUE(context.localSpace);
    EXPECT_EQ(context.activeId, 0u);
    EXPECT_EQ(context.hotId, 0u);
    EXPECT_EQ(context.currentGizmoId, 5u);
    // Still held. Without the edge check this would toggle back to false.
    press({InputKey::ToggleLocal});
    EXPECT_TRUE(context.localSpace);

    context.reset();
    EXPECT_EQ(context.cullPlaneCount, 0);
    for (Vec4 &plane : context.inputs.cullPlanes) {
        plane = Vec4(0, 0, 1, -1);
    }
    // A plane with an infinite w alone is skipped, which leaves five.
    context.inputs.cullPlanes[3].w = -FrameInputs::infinity;
    context.reset();
    EXPECT_EQ(context.cullPlaneCount, 5);
    // An orthographic view uses one plane fewer.
    context.inputs.orthographic = true;
    context.reset();
    EXPECT_EQ(context.cullPlaneCount, 4);
    // For the plane (0, 0, 1, -1) the signed distance is z + 1, as w is subtracted. At z = -2 it
    // is -1, so a sphere of radius 0.5 lies wholly outside and one of radius 1.5 reaches in.
    EXPECT_TRUE(context.isVisible(Vec3(0, 0, 0), 0.0f));
    EXPECT_FALSE(context.isVisible(Vec3(0, 0, -2), 0.5f));
    EXPECT_TRUE(context.isVisible(Vec3(0, 0, -2), 1.5f));
    EXPECT_FALSE(context.isVisible(Vec3(-3, -3, -3), Vec3(-2, -2, -2)));
    // The box's nearest face lies on the plane, at distance 0, and that counts as visible.
    EXPECT_TRUE(context.isVisible(Vec3(-3, -3, -3), Vec3(-2, -2, -1)));
}

TEST_F(GizmoTest, ResetKeepsAZeroViewDirectionZero) {
    context.inputs.viewDirection = Vec3(0, 0, 0);
    // Reset normalises the direction. A zero vector has no length to divide by, so it must stay
    // zero and not become NaN.
    context.reset();
    EXPECT_EQ(context.inputs.viewDirection.x, 0.0f);
    EXPECT_EQ(context.inputs.viewDirection.y, 0.0f);
    EXPECT_EQ(context.inputs.viewDirection.z, 0.0f);
    context.inputs.viewDirection = Vec3(0, 0, -4);
    context.reset();
    EXPECT_EQ(context.inputs.viewDirection.z, -1.0f);
}

TEST_F(GizmoTest, SizeConversions) {
    context.inputs.viewportSize = Vec2(800, 600);
    context.inputs.viewOrigin = Vec3(0, 0, 10);
    // Perspective: pixels * distance / viewport height, with a projection scale of 1, is 60 * 10 /
    // 600 = 1.
    EXPECT_FLOAT_EQ(context.pixelsToWorldSize(Vec3(0, 0, 0), 60.0f), 1.0f);
    EXPECT_FLOAT_EQ(context.worldSizeToPixels(Vec3(0, 0, 0), 1.0f), 60.0f);
    context.inputs.orthographic = true;
    // Distance drops out in an orthographic view: 60 / 600 = 0.1.
    EXPECT_FLOAT_EQ(context.pixelsToWorldSize(Vec3(0, 0, 0), 60.0f), 0.1f);
    // No viewport height: sizes 0, never NaN or infinite.
    context.inputs.viewportSize = Vec2(800, 0);
    EXPECT_EQ(context.pixelsToWorldSize(Vec3(0, 0, 0), 60.0f), 0.0f);
    EXPECT_EQ(context.worldSizeToPixels(Vec3(0, 0, 0), 1.0f), 0.0f);
}

} // namespace
