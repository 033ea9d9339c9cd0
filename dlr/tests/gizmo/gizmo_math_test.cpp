// Gizmo math: builders against values computed with python's math module, the inverse, the
// matrix-stack operations, the ray queries and the cull frustum.
#include "dlr/tools/gizmo/context.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace DLR::gizmo;

// Compares within an absolute tolerance, so passing 0 demands equal values. A failure is reported
// at these lines and not at the caller's.
void expectVec3(const Vec3 &v, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST(GizmoMath, AxisAngleMatrixMatchesPython) {
    const float l = std::sqrt(14.0f);
    const Mat3 r = rotationMatrix(Vec3(1.0f / l, 2.0f / l, 3.0f / l), 0.9f);
    // The nine values run column by column: element 1 is xy(1 - cos) + z sin = 0.054 + 0.628 =
    // 0.682, which belongs to row 1 of column 0.
    const double expected[9] = {0.6486378276799026, 0.6821144868898644,   -0.33762226715321053,
                                -0.5740030492529115, 0.7297214059076175,  0.37152007914589225,
                                0.4997894236086401,  -0.047185766235033094, 0.8648607029538087};
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(r[i], expected[i], 1e-6) << i;
    }
    // Fixes the turning sense: a positive quarter turn about +z carries +x to +y, where a
    // transposed matrix would give -y.
    expectVec3(rotationMatrix(Vec3(0, 0, 1), 1.5707964f) * Vec3(1, 0, 0), 0, 1, 0);
}

TEST(GizmoMath, EulerMatrixMatchesPythonAndConvertsBack) {
    const Mat3 r = rotationMatrix(Vec3(0.3f, 0.5f, 0.7f));
    // These are the elements of Rz * Ry * Rx, so a vector turns about X first and Z last. Element
    // 1 is sin 0.7 x cos 0.5 = 0.644 x 0.878 = 0.565.
    const double expected[9] = {0.6712121661589577,  0.5653542083811438, -0.479425538604203,
                                -0.5070818727544463, 0.8219543695041275, 0.2593433800522308,
                                0.5406867876359134,  0.06903356805788474, 0.8383866435942036};
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(r[i], expected[i], 1e-6) << i;
    }
    EXPECT_FLOAT_EQ(r[2], -std::sin(0.5f));
    const Mat3 product = transpose(r) * r;
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(product[i], Mat3::identity()[i], 1e-6) << i;
    }
    // The round trip returns the same triple because the Y angle is inside -pi/2 to pi/2; past
    // that, a second triple describes the same rotation.
    expectVec3(eulerAnglesXYZ(r), 0.3f, 0.5f, 0.7f, 1e-6f);
    expectVec3(eulerAnglesXYZ(Mat3::identity()), 0, 0, 0, 0.0f);
    // m2 = 1: y is -pi/2 and z 0.
    const Vec3 pole = eulerAnglesXYZ(Mat3(0, 0, 1, 0, 1, 0, 1, 0, 0));
    // At the pole cos y is 0, so turns about X and Z can no longer be told apart and one of them
    // has to be fixed: z is 0.
    EXPECT_EQ(pole.y, -1.5707964f);
    EXPECT_EQ(pole.z, 0.0f);
}

TEST(GizmoMath, InverseOfRandomMatricesGivesIdentity) {
    // The fixed seed repeats the same matrices on each run with a given standard library, so the n
    // printed on failure identifies a reproducible matrix.
    std::mt19937 random(79);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int n = 0; n < 50; n++) {
        Mat4 m;
        for (float &e : m.m) {
            e = value(random);
        }
        // Indices 0, 5, 10 and 15 are the diagonal, which ends up between 2 and 4 while the other
        // entries stay between -1 and 1.
        for (int d = 0; d < 4; d++) {
            m.m[d * 5] += 3.0f; // keeps the matrices well away from singular
        }
        const Mat4 product = inverse(m) * m;
        for (int i = 0; i < 16; i++) {
            EXPECT_NEAR(product[i], Mat4::identity()[i], 1e-5) << n << " " << i;
        }
    }
}

// Column 2 is the axis, column 0 is up x axis and column 1 completes a right-handed frame. For
// axis +x and up +y, column 0 is y x x = -z.
TEST(GizmoMath, AlignZColumns) {
    struct Case {
        Vec3 axis, up, column0, column1;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, // up along the axis: falls back to X
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, // then to Z
    };
    for (const Case &c : cases) {
        const Mat4 m = alignZ(c.axis, c.up);
        expectVec3(m.column(0).xyz(), c.column0.x, c.column0.y, c.column0.z);
        expectVec3(m.column(1).xyz(), c.column1.x, c.column1.y, c.column1.z);
        expectVec3(m.column(2).xyz(), c.axis.x, c.axis.y, c.axis.z);
        EXPECT_EQ(m.column(3).w, 1.0f);
    }
}

// translate, scale and rotate take no context and work on currentContext, so the test points it at
// a local one. It must be put back before that local is destroyed, or the global would dangle.
TEST(GizmoMath, StackTopOperationsCompose) {
    Context context;
    Context *previous = currentContext;
    currentContext = &context;
    translate(1, 2, 3);
    scale(2, 2, 2);
    // A later operation acts on the point first: (1, 0, 0) doubles to (2, 0, 0), then moves to (3,
    // 2, 3). The reverse order would give (4, 4, 6).
    expectVec3(transformPoint(context.getMatrix(), Vec3(1, 0, 0)), 3, 2, 3, 0.0f);
    rotate(Vec3(0, 0, 1), 1.5707964f);
    // The turn is now innermost: (1, 0, 0) becomes (0, 1, 0), then (0, 2, 0), then (1, 4, 3).
    expectVec3(transformPoint(context.getMatrix(), Vec3(1, 0, 0)), 1, 4, 3);
    currentContext = previous;
}

TEST(GizmoMath, RaySegmentDistances) {
    const Ray ray(Vec3(0, 0, 0), Vec3(1, 0, 0));
    float tRay = -1.0f;
    // Parallel, behind the origin.
    EXPECT_FLOAT_EQ(distanceSquaredRaySegment(ray, LineSegment(Vec3(-5, 1, 0), Vec3(-2, 1, 0))), 5.0f);
    // The returned point lies on the segment, while the ray parameter comes back through tRay.
    // From the ray's origin to (-2, 1, 0) the squared distance is 4 + 1 = 5.
    expectVec3(nearestRaySegment(ray, LineSegment(Vec3(-5, 1, 0), Vec3(-2, 1, 0)), tRay), -2, 1, 0);
    // Parallel, ahead.
    EXPECT_FLOAT_EQ(distanceSquaredRaySegment(ray, LineSegment(Vec3(2, 1, 0), Vec3(5, 1, 0))), 1.0f);
    // Points from x = 2 to x = 5 are equally near; the tie goes to the smallest ray parameter.
    nearestRaySegment(ray, LineSegment(Vec3(2, 1, 0), Vec3(5, 1, 0)), tRay);
    EXPECT_FLOAT_EQ(tRay, 2.0f);
    // Across the origin.
    EXPECT_FLOAT_EQ(distanceSquaredRaySegment(ray, LineSegment(Vec3(-2, 1, 0), Vec3(3, 1, 0))), 1.0f);
    expectVec3(nearestRaySegment(ray, LineSegment(Vec3(-2, 1, 0), Vec3(3, 1, 0)), tRay), 0, 1, 0);
    // Skew: the segment along z crosses above the ray at x = 4.
    EXPECT_FLOAT_EQ(distanceSquaredRaySegment(ray, LineSegment(Vec3(4, 2, -1), Vec3(4, 2, 1))), 4.0f);

    // The capsule's radius is strict.
    EXPECT_FALSE(intersectsRayCapsule(ray, Capsule(Vec3(2, 1, 0), Vec3(5, 1, 0), 1.0f)));
    EXPECT_TRUE(intersectsRayCapsule(ray, Capsule(Vec3(2, 1, 0), Vec3(5, 1, 0), 1.001f)));

    // A ray pointing away from a line across it: tRay clamps, tLine does not.
    float tLine = 0.0f;
    // The unclamped ray parameter would be -3. The line parameter -2 leads to (-3, 0, 0), the foot
    // on the ray's extension behind its origin.
    nearestRayLine(ray, Line(Vec3(-3, 2, 0), Vec3(0, 1, 0)), tRay, tLine);
    EXPECT_EQ(tRay, 0.0f);
    EXPECT_FLOAT_EQ(tLine, -2.0f);
}

TEST(GizmoMath, SphereAndPlaneIntersections) {
    float t0 = -1, t1 = -1, t = 0;
    // Origin inside, centre ahead: t0 = 0.
    EXPECT_TRUE(intersect(Ray(Vec3(0, 0, 0), Vec3(1, 0, 0)), Sphere(Vec3(1, 0, 0), 2), t0, t1));
    // The sphere spans x = -1 to 3, so the entry at -1 is clamped to the origin.
    EXPECT_EQ(t0, 0.0f);
    EXPECT_FLOAT_EQ(t1, 3.0f);
    // Origin inside, centre behind: false.
    EXPECT_FALSE(intersect(Ray(Vec3(0, 0, 0), Vec3(1, 0, 0)), Sphere(Vec3(-1, 0, 0), 2), t0, t1));
    // Unlike intersect, intersects accepts an origin inside the sphere even with the centre behind
    // it; the two are not interchangeable.
    EXPECT_TRUE(intersects(Ray(Vec3(0, 0, 0), Vec3(1, 0, 0)), Sphere(Vec3(-1, 0, 0), 2)));
    EXPECT_FALSE(intersects(Ray(Vec3(0, 0, 0), Vec3(1, 0, 0)), Sphere(Vec3(-5, 0, 0), 2)));
    // A plane behind the ray: negative t, false.
    EXPECT_FALSE(intersect(Ray(Vec3(0, 0, 0), Vec3(1, 0, 0)), Plane(Vec3(1, 0, 0), Vec3(-2, 0, 0)), t));
    // t is written even when the result is false, so the return value decides whether there is a
    // hit.
    EXPECT_FLOAT_EQ(t, -2.0f);
    EXPECT_TRUE(intersect(Ray(Vec3(0, 0, 0), Vec3(1, 0, 0)), Plane(Vec3(1, 0, 0), Vec3(3, 0, 0)), t));
    EXPECT_FLOAT_EQ(t, 3.0f);
}

TEST(GizmoMath, IdentityFrustumIsTheClipCube) {
    FrameInputs inputs;
    setCullFrustum(inputs, Mat4::identity(), true);
    // Read as xyz · p >= w, the planes bound z from below and above, then y and x from above, then
    // y and x from below. The first row means z >= -1.
    const Vec4 expected[6] = {{0, 0, 1, -1}, {0, 0, -1, -1}, {0, -1, 0, -1},
                              {-1, 0, 0, -1}, {0, 1, 0, -1}, {1, 0, 0, -1}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(inputs.cullPlanes[i].x, expected[i].x) << i;
        EXPECT_EQ(inputs.cullPlanes[i].y, expected[i].y) << i;
        EXPECT_EQ(inputs.cullPlanes[i].z, expected[i].z) << i;
        EXPECT_EQ(inputs.cullPlanes[i].w, expected[i].w) << i;
    }
    // With false, plane 0 becomes z >= 0, the near limit of a 0 to 1 depth range.
    setCullFrustum(inputs, Mat4::identity(), false);
    EXPECT_EQ(inputs.cullPlanes[0].z, 1.0f);
    EXPECT_EQ(inputs.cullPlanes[0].w, 0.0f);
}

TEST(GizmoMath, TransformUtilities) {
    Mat4 m = composeTransform(Vec3(1, 2, 3), rotationMatrix(Vec3(0, 0, 1), 0.5f), Vec3(2, 3, 4));
    expectVec3(getScale(m), 2, 3, 4, 1e-6f);
    expectVec3(getTranslation(m), 1, 2, 3, 0.0f);
    const Mat3 r = getRotation(m);
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(r[i], rotationMatrix(Vec3(0, 0, 1), 0.5f)[i], 1e-6);
    }
    // Columns with fourth components: rotation clears them, scaling scales them with the column.
    Mat4 skewed;
    // The column's length counts the fourth component: sqrt(9 + 16) = 5. Scaling to 10 therefore
    // doubles it, giving 6 and 8.
    skewed.setColumn(0, Vec4(0, 0, 3, 4));
    Mat4 scaled = skewed;
    setScale(scaled, Vec3(10, 1, 1));
    EXPECT_FLOAT_EQ(scaled.column(0).z, 6.0f);
    EXPECT_FLOAT_EQ(scaled.column(0).w, 8.0f);
    // The old length 5 survives as the scale of the new direction, so column 0 becomes (5, 0, 0,
    // 0).
    setRotation(skewed, Mat3::identity());
    EXPECT_FLOAT_EQ(skewed.column(0).x, 5.0f);
    EXPECT_EQ(skewed.column(0).w, 0.0f);
}

} // namespace
