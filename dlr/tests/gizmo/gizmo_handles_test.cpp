// The gizmos driven frame by frame with scripted cursor rays and Select states: hot and active
// handles, which hit wins, the drag arithmetic with and without snapping, and the inputs that
// must give no NaN and no hit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "gizmo_fixture.h"

namespace {

using namespace DLR::gizmo;

// A perspective view from (0, 0, 10) down -z on an 800 x 640 viewport: a gizmo at the origin has
// worldHeight 1 and worldSize 5 / 64.
class GizmoHandles : public gizmo_test::GizmoTest {
protected:
    void SetUp() override {
        GizmoTest::SetUp();
        eye = Vec3(0, 0, 10);
        context.inputs.viewOrigin = eye;
        context.inputs.viewDirection = Vec3(0, 0, -1);
        context.inputs.viewportSize = Vec2(800, 640);
    }
    // One frame with the cursor ray from the eye through `target`.
    bool frame(const Vec3 &target, bool select, const std::function<bool()> &gizmo) {
        context.inputs.cursorRayOrigin = eye;
        context.inputs.cursorRayDirection = normalize(target - eye);
        context.inputs.keys[int(InputKey::Select)] = select;
        context.reset();
        const bool result = gizmo();
        context.endFrame();
        return result;
    }
    Id handle(Id gizmo, const char *name) {
        context.pushId(gizmo);
        const Id id = makeId(name);
        context.popId();
        return id;
    }
    // The colour of the first vertex of a kind at a point, or 0.
    uint32_t colourAt(PrimitiveKind kind, const Vec3 &p) {
        for (uint32_t b = 0; b < context.primitiveBatches.size(); b++) {
            const PrimitiveBatch &batch = context.primitiveBatches[b];
            for (uint32_t i = 0; batch.kind == kind && i < batch.vertexCount; i++) {
                if (length(batch.vertices[i].position() - p) < 1e-3f) {
                    return batch.vertices[i].colour.value;
                }
            }
        }
        return 0;
    }
    bool anyVertexColoured(uint32_t colour) {
        for (uint32_t b = 0; b < context.primitiveBatches.size(); b++) {
            const PrimitiveBatch &batch = context.primitiveBatches[b];
            for (uint32_t i = 0; i < batch.vertexCount; i++) {
                if ((batch.vertices[i].colour.value & 0xFFFFFF00u) == (colour & 0xFFFFFF00u)) {
                    return true;
                }
            }
        }
        return false;
    }

    Vec3 eye;
    const Id gizmoId = 0x1234u;
    Vec3 position{0, 0, 0};
    std::function<bool()> translation = [this] { return gizmoTranslation(gizmoId, &position, false); };
};

TEST_F(GizmoHandles, ArrowDragFollowsTheCursorAndStaysHotAfterwards) {
    // Seen from the +x side, so that X is not flipped toward the viewer as the gizmo moves.
    eye = Vec3(1, 0, 10);
    context.inputs.viewOrigin = eye;
    const Id axisX = handle(gizmoId, "axisX");
    // Select held while moving onto the arrow makes nothing hot.
    EXPECT_FALSE(frame(Vec3(5, 5, 0), true, translation));
    EXPECT_FALSE(frame(Vec3(0.6f, 0, 0), true, translation));
    EXPECT_EQ(context.hotId, 0u);
    EXPECT_EQ(context.activeId, 0u);
    // Hover, press, drag.
    EXPECT_FALSE(frame(Vec3(0.6f, 0, 0), false, translation));
    EXPECT_EQ(context.hotId, axisX);
    EXPECT_EQ(context.hotGizmoId, gizmoId);
    EXPECT_FALSE(frame(Vec3(0.6f, 0, 0), true, translation));
    EXPECT_EQ(context.activeId, axisX);
    EXPECT_EQ(context.activeGizmoId, gizmoId);
    EXPECT_TRUE(frame(Vec3(0.9f, 0, 0), true, translation));
    EXPECT_NEAR(position.x, 0.3f, 1e-5f);
    EXPECT_EQ(position.y, 0.0f);
    EXPECT_EQ(position.z, 0.0f);
    EXPECT_TRUE(frame(Vec3(0.9f, 0, 0), true, translation)); // unmoved, still true
    EXPECT_NEAR(position.x, 0.3f, 1e-5f);
    // The release frame returns false; the arrow stays hot and is drawn gold.
    EXPECT_FALSE(frame(Vec3(0.9f, 0, 0), false, translation));
    EXPECT_EQ(context.activeId, 0u);
    EXPECT_EQ(context.hotId, axisX);
    EXPECT_FALSE(frame(Vec3(0.9f, 0, 0), false, translation));
    const Vec3 arrowStart = position + Vec3(0.2f, 0, 0);
    EXPECT_EQ(colourAt(PrimitiveKind::Lines, arrowStart), highlightColor);
    // Leaving the arrow clears the ids.
    EXPECT_FALSE(frame(Vec3(0.9f, 3, 0), false, translation));
    EXPECT_EQ(context.hotId, 0u);
    EXPECT_FALSE(frame(Vec3(0.9f, 3, 0), false, translation));
    EXPECT_EQ(colourAt(PrimitiveKind::Lines, arrowStart), colorRed);
}

TEST_F(GizmoHandles, ArrowSnapFloorsEachCoordinate) {
    context.inputs.translationSnap = 0.5f;
    frame(Vec3(0.6f, 0, 0), false, translation);
    frame(Vec3(0.6f, 0, 0), true, translation);
    EXPECT_TRUE(frame(Vec3(0.3f, 0, 0), true, translation));
    EXPECT_EQ(position.x, -0.5f);
    EXPECT_EQ(position.y, 0.0f);
}

TEST_F(GizmoHandles, AMissedProximitySphereTestsNoHandle) {
    EXPECT_FALSE(frame(Vec3(5, 0, 0), false, translation));
    EXPECT_EQ(context.hotId, 0u);
    EXPECT_GT(context.primitiveCount(PrimitiveKind::Lines), 0u); // drawn all the same
}

TEST_F(GizmoHandles, AnAxisBeatsANearerSquareAndEqualDepthsDoNotTakeOver) {
    context.gizmoThicknessPixels = 40.0f; // the X arrow's pick width reaches into the XY square
    frame(Vec3(0.5f, 0.3f, 0), false, translation);
    EXPECT_EQ(context.hotId, handle(gizmoId, "axisX"));
    EXPECT_EQ(context.hotDepth, 0.0f);

    context.resetIds();
    EXPECT_TRUE(context.makeHot(1, 5.0f, true));
    EXPECT_FALSE(context.makeHot(2, 5.0f, true));
    EXPECT_FALSE(context.makeHot(3, 4.0f, false));
    EXPECT_EQ(context.hotId, 1u);
    EXPECT_TRUE(context.makeHot(4, 4.9f, true));
    context.activeId = 9;
    EXPECT_FALSE(context.makeHot(5, 1.0f, true));
}

TEST_F(GizmoHandles, PlaneSquareDragsWithinItsPlane) {
    // The XY square of a gizmo at z = 5, seen from 10 away.
    eye = Vec3(0, 0, 15);
    context.inputs.viewOrigin = eye;
    position = Vec3(0, 0, 5);
    context.inputs.translationSnap = 1.0f;
    const Id planeXY = handle(gizmoId, "planeXY");
    frame(Vec3(0.5f, 0.5f, 5), false, translation);
    EXPECT_EQ(context.hotId, planeXY);
    frame(Vec3(0.5f, 0.5f, 5), true, translation);
    EXPECT_EQ(context.activeId, planeXY);
    EXPECT_TRUE(frame(Vec3(2.7f, 1.6f, 5), true, translation));
    EXPECT_FLOAT_EQ(position.x, 2.0f);
    EXPECT_FLOAT_EQ(position.y, 1.0f);
    EXPECT_FLOAT_EQ(position.z, 5.0f);
    // Step 0.5: -0.3 goes toward zero.
    context.inputs.translationSnap = 0.5f;
    position = Vec3(0, 0, 5);
    frame(Vec3(0.5f, 0.5f, 5), false, translation);
    frame(Vec3(0.5f, 0.5f, 5), true, translation);
    EXPECT_TRUE(frame(Vec3(0.2f, 1.6f, 5), true, translation));
    EXPECT_FLOAT_EQ(position.x, 0.0f);
    EXPECT_FLOAT_EQ(position.y, 1.0f);
    EXPECT_FLOAT_EQ(position.z, 5.0f);
}

TEST_F(GizmoHandles, RotationSnapKeepsWholeStepsFromThePress) {
    Mat3 rotation = rotationMatrix(Vec3(0, 0, 0.31f));
    context.inputs.rotationSnap = 0.1f;
    auto gizmo = [&] { return gizmoRotation(gizmoId, &rotation, false); };
    const Id axisZ = handle(gizmoId, "axisZ");
    auto rim = [](float angle) { return Vec3(0.9f * std::cos(angle), 0.9f * std::sin(angle), 0); };
    frame(rim(1.0f), false, gizmo);
    EXPECT_EQ(context.hotId, axisZ);
    frame(rim(1.0f), true, gizmo);
    EXPECT_EQ(context.activeId, axisZ);
    EXPECT_NEAR(context.gizmoDragScalar, 0.3f, 1e-6f);
    EXPECT_TRUE(frame(rim(1.26f), true, gizmo));
    // 0.26 + 0.3 floors to 0.5: a turn of 0.2 from the press.
    const Mat3 expected = rotationMatrix(Vec3(0, 0, 1), 0.2f) * rotationMatrix(Vec3(0, 0, 0.31f));
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(rotation[i], expected[i], 1e-5f) << i;
    }
    EXPECT_NEAR(eulerAnglesXYZ(rotation).z, 0.51f, 1e-5f);
}

TEST_F(GizmoHandles, ViewRingTurnsAboutTheViewDirection) {
    const Mat3 start = rotationMatrix(Vec3(0.3f, 0.5f, 0.7f));
    Mat3 rotation = start;
    auto gizmo = [&] { return gizmoRotation(gizmoId, &rotation, false); };
    frame(Vec3(1, 0, 0), false, gizmo);
    EXPECT_EQ(context.hotId, handle(gizmoId, "axisV"));
    frame(Vec3(1, 0, 0), true, gizmo);
    EXPECT_TRUE(frame(Vec3(0, 1, 0), true, gizmo));
    // The object turned a quarter with the cursor, from +x to +y.
    const Mat3 turn = rotation * transpose(start);
    const Vec3 x = turn * Vec3(1, 0, 0);
    EXPECT_NEAR(x.x, 0.0f, 1e-5f);
    EXPECT_NEAR(x.y, 1.0f, 1e-5f);
    EXPECT_NEAR(x.z, 0.0f, 1e-5f);
    // Only the dragged ring is drawn: no red, green or blue ring.
    EXPECT_FALSE(anyVertexColoured(colorRed));
    EXPECT_FALSE(anyVertexColoured(colorBlue));
}

TEST_F(GizmoHandles, ScaleBarsScaleFromThePressValue) {
    struct Case {
        float snap, to, expected;
    } cases[] = {
        {0.0f, 1.6f, 4.0f},    // one worldHeight out doubles
        {0.0f, -0.4f, 0.002f}, // one inward gives 0.001 of the press value
        {0.25f, 0.9f, 2.5f},   // 0.3 out snaps to 1.25
        {0.25f, 0.3f, 1.5f},   // 0.3 in snaps to 0.75
    };
    for (const Case &c : cases) {
        Vec3 scale(2, 3, 4);
        context.inputs.scaleSnap = c.snap;
        context.resetIds();
        auto gizmo = [&] { return gizmoScale(gizmoId, &scale); };
        frame(Vec3(0.6f, 0, 0), false, gizmo);
        EXPECT_EQ(context.hotId, handle(gizmoId, "axisX"));
        frame(Vec3(0.6f, 0, 0), true, gizmo);
        EXPECT_TRUE(frame(Vec3(c.to, 0, 0), true, gizmo));
        EXPECT_NEAR(scale.x, c.expected, 1e-5f) << c.to;
        EXPECT_EQ(scale.y, 3.0f);
        EXPECT_FALSE(frame(Vec3(c.to, 0, 0), false, gizmo));
    }
}

TEST_F(GizmoHandles, OrthographicBarsTurnTowardTheViewer) {
    // Looking along +z: the Z bar turns to -z; with flipping off it stays at +z.
    context.inputs.orthographic = true;
    context.inputs.viewDirection = Vec3(0, 0, 1);
    context.inputs.viewportSize = Vec2(800, 64); // worldHeight 1
    Vec3 scale(1, 1, 1);
    for (bool flip : {true, false}) {
        context.inputs.flipAxesToViewer = flip;
        frame(Vec3(5, 5, 0), false, [&] { return gizmoScale(gizmoId, &scale); });
        EXPECT_EQ(colourAt(PrimitiveKind::Points, Vec3(0, 0, -1)) != 0, flip);
        EXPECT_EQ(colourAt(PrimitiveKind::Points, Vec3(0, 0, 1)) != 0, !flip);
        EXPECT_NE(colourAt(PrimitiveKind::Points, Vec3(1, 0, 0)), 0u);
    }
}

TEST_F(GizmoHandles, UniformHandleScalesAllThree) {
    Vec3 scale(1, 2, 3);
    auto gizmo = [&] { return gizmoScale(gizmoId, &scale); };
    // The uniform sphere has radius 4 x 5 / 640 x 10 = 0.3125.
    EXPECT_EQ((frame(Vec3(3, 0, 0), false, gizmo), colourAt(PrimitiveKind::Points, Vec3(0, 0, 0))), colorWhite);
    frame(Vec3(0.1f, 0.1f, 0), false, gizmo);
    EXPECT_EQ(context.hotId, handle(gizmoId, "uniform"));
    EXPECT_EQ(colourAt(PrimitiveKind::Points, Vec3(0, 0, 0)), highlightColor);
    EXPECT_EQ(colourAt(PrimitiveKind::Lines, Vec3(0.2f, 0, 0)), highlightColor); // the bars too
    frame(Vec3(0.1f, 0.1f, 0), true, gizmo);
    EXPECT_EQ(context.activeId, handle(gizmoId, "uniform"));
    // Half a worldHeight from the centre on the side of the press: factor 1.5.
    EXPECT_TRUE(frame(Vec3(0.35355339f, 0.35355339f, 0), true, gizmo));
    EXPECT_NEAR(scale.x, 1.5f, 1e-3f);
    EXPECT_NEAR(scale.z, 4.5f, 3e-3f);
}

TEST_F(GizmoHandles, ComponentsWithOnlyATranslationUnderScaleDrawNothing) {
    context.gizmoOperation = GizmoOperation::Scale;
    Vec3 t(0, 0, 0);
    EXPECT_FALSE(frame(Vec3(0.6f, 0, 0), false, [&] { return gizmoComponents(gizmoId, &t, nullptr, nullptr); }));
    EXPECT_EQ(context.primitiveBatches.size(), 0u);
    // Under Translate the same call draws the move gizmo and can drag it.
    context.gizmoOperation = GizmoOperation::Translate;
    auto gizmo = [&] { return gizmoComponents(gizmoId, &t, nullptr, nullptr); };
    frame(Vec3(0.6f, 0, 0), false, gizmo);
    frame(Vec3(0.6f, 0, 0), true, gizmo);
    EXPECT_TRUE(frame(Vec3(0.8f, 0, 0), true, gizmo));
    EXPECT_NEAR(t.x, 0.2f, 1e-5f);
}

TEST_F(GizmoHandles, MatrixGizmoWritesOnlyWhatItChanged) {
    Mat4 transform = composeTransform(Vec3(0, 0, 0), Mat3::identity(), Vec3(2, 2, 2));
    auto gizmo = [&] { return gizmoMatrix(gizmoId, &transform); };
    frame(Vec3(0.6f, 0, 0), false, gizmo);
    frame(Vec3(0.6f, 0, 0), true, gizmo);
    EXPECT_TRUE(frame(Vec3(0.8f, 0, 0), true, gizmo));
    EXPECT_NEAR(transform.m[12], 0.2f, 1e-5f);
    EXPECT_EQ(transform.m[0], 2.0f);
    EXPECT_EQ(context.matrixStack.size(), 1u);
}

TEST_F(GizmoHandles, DefaultInputsGiveNoNaN) {
    // The inspector fills no inputs: a zero view direction and cursor ray.
    context.inputs = FrameInputs();
    context.inputs.viewportSize = Vec2(800, 640);
    context.reset();
    Vec3 p(0, 0, 5), s(1, 1, 1);
    Mat3 r;
    gizmoTranslation(gizmoId, &p, false);
    gizmoTranslation(gizmoId + 1, &p, true);
    gizmoRotation(gizmoId + 2, &r, false);
    context.pushMatrix(translationMatrix(p));
    gizmoScale(gizmoId + 3, &s);
    context.popMatrix();
    context.endFrame();
    EXPECT_EQ(context.inputs.viewDirection.z, 0.0f);
    EXPECT_GT(context.primitiveBatches.size(), 0u);
    for (uint32_t b = 0; b < context.primitiveBatches.size(); b++) {
        const PrimitiveBatch &batch = context.primitiveBatches[b];
        for (uint32_t i = 0; i < batch.vertexCount; i++) {
            const Vertex &v = batch.vertices[i];
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.size));
        }
    }
    for (float e : context.gizmoDragMatrix.m) {
        EXPECT_TRUE(std::isfinite(e));
    }
}

TEST_F(GizmoHandles, NoViewportHeightGivesNoHit) {
    context.inputs.viewportSize = Vec2(800, 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_FALSE(frame(Vec3(0.6f, 0, 0), false, translation));
        EXPECT_FALSE(frame(Vec3(0, 0, 0), true, translation));
    }
    EXPECT_EQ(context.hotId, 0u);
    EXPECT_EQ(context.activeId, 0u);
    EXPECT_EQ(position.x, 0.0f);
}

} // namespace
