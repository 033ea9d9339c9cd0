// The gizmos: translation arrows and plane squares, rotation rings, scale bars and the uniform
// handle, and the combined entry points. Each handle is drawn and tested against the cursor ray
// in one call per frame; only ids and press values survive between frames.
#include <algorithm>
#include <cmath>

#include "dlr/tools/gizmo/context.h"

namespace DLR::gizmo {

namespace {

// Draws the transform gizmos and turns cursor drags on them into new positions, rotations and
// scales. gizmoMatrix and gizmoComponents push the object's matrix and run the gizmo picked by
// gizmoOperation. A gizmo sizes itself for the screen, draws its handles, and tests them only when
// the cursor ray is near or it already holds the hot id. A handle goes from idle to hot to active
// over several calls and reports a change only while dragged. The handles share the context's hot
// id, active id and drag values, so what a press stores belongs to the active handle alone.
struct GizmoSizes {
    float height = 0.0f; // axis lengths, ring radii
    float size = 0.0f;   // pick widths
};

// With no viewport height both sizes are 0, and a gizmo of size 0 is never near.
GizmoSizes gizmoSizesAt(const Context &c, const Vec3 &p) {
    const float viewportHeight = c.inputs.viewportSize.y;
    if (!(viewportHeight > 0.0f)) {
        return {};
    }
    const float d = c.inputs.orthographic ? 1.0f : length(p - c.inputs.viewOrigin);
    // Grows with distance so that the gizmo keeps its size on screen. With 100 length pixels, a
    // viewport height of 1000 and a projection scale of 1, the height is 1 at distance 10 and 2 at
    // distance 20.
    const float k = d * c.inputs.projectionScaleY;
    return {k * (c.gizmoLengthPixels / viewportHeight), k * (c.gizmoThicknessPixels / viewportHeight)};
}

Ray cursorRay(const Context &c) { return Ray(c.inputs.cursorRayOrigin, c.inputs.cursorRayDirection); }

bool gizmoNear(const Context &c, const Vec3 &p, float radius) {
    // The gizmo that holds the hot id is tested wherever the ray points, so its handle can still
    // drop that id once the cursor has left. currentGizmoId has to be set before this call.
    if (c.hotGizmoId == c.currentGizmoId) {
        return true;
    }
    return radius > 0.0f && intersects(cursorRay(c), Sphere(p, radius));
}

// The view vector of fades: the view direction when orthographic, else toward the viewer.
Vec3 viewVector(const Context &c, const Vec3 &p) {
    return c.inputs.orthographic ? c.inputs.viewDirection : normalize(c.inputs.viewOrigin - p);
}

// Negates the orthographic direction, unlike viewVector, because axis flipping depends on the sign
// of the dot product, while the fades take its absolute value.
Vec3 towardViewer(const Context &c, const Vec3 &p) {
    return c.inputs.orthographic ? -c.inputs.viewDirection : normalize(c.inputs.viewOrigin - p);
}

// Scales the alpha in the low byte and leaves the other three bytes alone. The result is cut, not
// rounded: alpha 255 with f = 0.5 gives 127. f has to stay within 0 and 1, as the mask would wrap
// a larger result.
Color faded(Color colour, float f) {
    const float a = float(colour.value & 0xFF) / 255.0f * f * 255.0f;
    return Color((colour.value & 0xFFFFFF00u) | (uint32_t(int64_t(a)) & 0xFF));
}

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

void guideLine(Context &c, const Vec3 &origin, const Vec3 &axis, Color colour) {
    // With ends 999 units out, a sort key averaged over them would put the line far behind the
    // handles, so it is kept out of the sorting.
    c.pushSorting(false);
    drawLine(origin - axis * 999.0f, origin + axis * 999.0f, 0.5f * c.gizmoThicknessPixels, colour);
    c.popSorting();
}

// The ray parameter at the plane through `point` with normal n.
float rayPlaneParameter(const Ray &ray, const Vec3 &n, const Vec3 &point) {
    // n needs unit length, as the first term is dot(n, point) times the squared length of n. For n
    // = (0, 1, 0), a point at y = 2 and a ray from y = 5 with direction y = -1, this gives (2 - 5)
    // / -1 = 3.
    return (dot(n, n * dot(n, point)) - dot(n, ray.origin)) / dot(n, ray.direction);
}

// The parameter along an axis line of its point nearest to the ray.
float axisParameter(const Ray &ray, const Vec3 &origin, const Vec3 &axis) {
    const Vec3 w = ray.origin - origin;
    const float b = dot(axis, ray.direction);
    // For nearly parallel lines the divisor below goes to zero and no point is nearest, so the
    // ray's origin is projected onto the axis instead. Both directions need unit length.
    if (1.0f - b * b < floatEpsilon) {
        return dot(axis, w);
    }
    return (dot(axis, w) - b * dot(ray.direction, w)) / (1.0f - b * b);
}

float component(const Vec3 &v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
float &component(Vec3 &v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

Vec3 unitAxis(int i) { return Vec3(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f); }

// Splits q into two in-plane coordinates and one along n, cuts the in-plane ones toward zero to
// multiples of g, and keeps the third. The grid starts at the world origin. For n = (0, 0, 1) the
// basis is u = +y and v = +x, and with g = 1 the point (2.7, -1.4, 5) becomes (2, -1, 5).
Vec3 snapInPlane(const Vec3 &q, const Vec3 &n, float g) {
    const Vec3 candidates[3] = {Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
    Vec3 u;
    for (const Vec3 &axis : candidates) {
        u = axis - n * dot(n, axis);
        // An axis parallel to n leaves nothing in the plane to normalise, so the next one is
        // tried: for n = (0, 1, 0) the first fails and u becomes +x.
        if (!(length(u) < floatEpsilon)) {
            break;
        }
    }
    u = normalize(u);
    const Vec3 v = cross(u, n);
    const float qv = dot(q, v), qu = dot(q, u);
    const float a = std::fabs(qv), b = std::fabs(qu);
    if (a < 1e-7f || b < 1e-7f) {
        return q;
    }
    return v * (std::copysign(1.0f, qv) * std::floor(a / g) * g) + u * (std::copysign(1.0f, qu) * std::floor(b / g) * g) +
           n * dot(q, n);
}

} // namespace

void Context::drawPlaneHandle(Id id, const Vec3 &centre, const Vec3 &normal, float halfExtent, Color colour) {
    const Mat4 &top = getMatrix();
    // The view vector is in world space, so centre and normal are taken through the matrix for the
    // fade; the draw calls get them untransformed.
    const Vec3 n = transformDirection(top, normal);
    const Vec3 v = viewVector(*this, transformPoint(top, centre));
    // Fades the square out as it turns edge-on: a dot product of 0.1 or less gives 0, 0.15 gives
    // 0.5, and 0.2 or more gives 1.
    const float f = clamp01(std::fabs(dot(n, v)) * 10.0f - 1.0f);
    pushColor(faded(colour, f));
    pushAlpha(id == hotId ? 0.7f : 0.1f * getAlpha());
    drawQuadFilled(centre, normal, Vec2(halfExtent, halfExtent));
    popAlpha();
    drawQuad(centre, normal, Vec2(halfExtent, halfExtent));
    popColor();
}

// Runs one handle for one frame. Idle, it offers itself as hot; hot, it waits for a press or for
// the cursor to leave; active, it drags until release. The result is true only while dragging, so
// the frames of the press and the release leave *position alone. centre and n are in world space.
bool Context::planeTranslationHandle(Id id, const Vec3 &centre, const Vec3 &n, float snap, float halfExtent,
                                     Vec3 *position) {
    const Ray ray = cursorRay(*this);
    const float t = rayPlaneParameter(ray, n, centre);
    // Written as a negated comparison so that NaN is turned away along with planes behind the ray.
    if (!(t >= 0.0f)) {
        return false;
    }
    const Vec3 P = ray.origin + ray.direction * t;
    const Vec3 d = P - centre;
    const bool inside = std::fabs(d.x) <= halfExtent && std::fabs(d.y) <= halfExtent && std::fabs(d.z) <= halfExtent;
    if (activeId == id) {
        if (selectDown()) {
            Vec3 q = P + gizmoDragVector;
            if (snap > 0.0f) {
                q = snapInPlane(q, n, snap);
            }
            *position = q;
            return true;
        }
        activeId = activeGizmoId = 0;
        return false;
    }
    if (hotId == id) {
        if (!inside) {
            resetIds();
        } else if (selectDown()) {
            makeActive(id);
            // Keeps the offset from the grabbed point to the position, so the drag starts without
            // a jump. Grabbed at x = 3 with the position at x = 1, the offset is -2, and a cursor
            // at x = 5 then gives 3.
            gizmoDragVector = *position - P;
        }
        return false;
    }
    if (activeId == 0) {
        makeHot(id, t, inside);
    }
    return false;
}

void Context::drawTranslationAxis(Id id, const Vec3 &origin, const Vec3 &axis, float worldHeight, Color colour) {
    // Fades the arrow as it turns to point along the view: 1 up to a dot product of 0.9, 0 from
    // 0.95 on.
    float f = clamp01((1.0f - std::fabs(dot(axis, viewVector(*this, origin)))) * 20.0f - 1.0f);
    if (activeId == id) {
        // Comes before colour is replaced, so the guide line keeps the axis colour while the arrow
        // is highlighted.
        guideLine(*this, origin, axis, colour);
        colour = highlightColor;
    } else if (hotId == id) {
        colour = highlightColor;
        f = 1.0f;
    }
    pushColor(faded(colour, f));
    pushSize(gizmoThicknessPixels);
    // Starts at a fifth of the length, which leaves the centre free for the view-plane handle. The
    // hit test uses the same two ends, so they have to change together.
    drawArrow(origin + axis * (0.2f * worldHeight), origin + axis * worldHeight, -1.0f, -1.0f);
    popSize();
    popColor();
}

bool Context::axisTranslationHandle(Id id, const Vec3 &origin, const Vec3 &axis, float snap, float worldHeight,
                                    float worldSize, Vec3 *position) {
    // Seen nearly end-on, an axis gives an unstable parameter, so past a dot product of 0.99 it
    // can't become hot; its arrow has faded out by then. A handle that holds the hot id is let
    // through, so turning the view doesn't cut it off.
    if (hotId != id && 1.0f - std::fabs(dot(axis, viewVector(*this, origin))) < 0.01f) {
        return false;
    }
    const Ray ray = cursorRay(*this);
    const float s = axisParameter(ray, origin, axis);
    if (activeId == id) {
        if (selectDown()) {
            // s is measured from origin, which the caller takes from *position, so it drops again
            // by what the last frame moved. Pressed at s = 2, a cursor at s = 5 moves the position
            // by 3; in the next frame s is back at 2 and the move is 0.
            Vec3 q = *position + axis * s - gizmoDragVector;
            if (snap > 0.0f) {
                // Floors the three world components, not just the one along the axis, and rounds
                // down rather than toward zero: with a snap of 0.5, 1.7 becomes 1.5 and -1.7
                // becomes -2.
                q = Vec3(std::floor(q.x / snap) * snap, std::floor(q.y / snap) * snap, std::floor(q.z / snap) * snap);
            }
            *position = q;
            return true;
        }
        activeId = activeGizmoId = 0;
        return false;
    }
    const bool hit = distanceSquaredRaySegment(
                         ray, LineSegment(origin + axis * (0.2f * worldHeight), origin + axis * worldHeight)) <
                     worldSize * worldSize;
    if (hotId == id) {
        if (!hit) {
            resetIds();
        } else if (selectDown()) {
            makeActive(id);
            gizmoDragVector = axis * s;
        }
        return false;
    }
    // An axis takes the hot id without comparing depths, and the hotDepth of 0 it leaves stops a
    // later axis from passing this test. A button that is already down doesn't count, so sweeping
    // onto an arrow with it held won't grab the arrow.
    if (activeId == 0 && hit && hotDepth > 0.0f && !selectDown()) {
        hotId = id;
        hotGizmoId = currentGizmoId;
        hotDepth = 0.0f;
    }
    return false;
}

// Handles the plane squares first, then the view plane, then the arrows, so the arrows can still
// take the hot id from the others. Drawing goes on when the cursor is far away; only the tests are
// skipped.
bool gizmoTranslation(Id id, Vec3 *position, bool local) {
    Context &c = *currentContext;
    const Vec3 p0 = *position;
    const GizmoSizes sz = gizmoSizesAt(c, p0);
    const float h = sz.height, s = sz.size;
    c.pushId(id);
    c.currentGizmoId = id;
    Mat4 localMatrix = c.getMatrix();
    if (local) {
        for (int i = 0; i < 3; i++) {
            const Vec4 col = localMatrix.column(i);
            const float l = length(col);
            // Takes the scale out of the axes but keeps the translation column, so offsets in
            // world units aren't stretched by the object.
            localMatrix.setColumn(i, Vec4(col.x / l, col.y / l, col.z / l, col.w / l));
        }
        c.pushMatrix(localMatrix);
    }
    const Id axisIds[3] = {makeId("axisX"), makeId("axisY"), makeId("axisZ")};
    const Id planeIds[3] = {makeId("planeYZ"), makeId("planeXZ"), makeId("planeXY")};
    const Id viewPlaneId = makeId("planeV");
    const Color colours[3] = {colorRed, colorGreen, colorBlue};
    const float D = 0.5f * h;
    Vec3 dirs[3] = {unitAxis(0), unitAxis(1), unitAxis(2)};
    // A square sits at half the height along its two axes and reaches a quarter of the height each
    // way: with h = 4 it covers 1 to 3 on both.
    Vec3 offsets[3] = {Vec3(0, D, D), Vec3(D, 0, D), Vec3(D, D, 0)};
    if (c.inputs.flipAxesToViewer) {
        const Vec3 tv = towardViewer(c, p0);
        for (int i = 0; i < 3; i++) {
            // The test needs a world-space axis, while dirs and offsets are still in local space
            // when local is set.
            const Vec3 tested = local ? localMatrix.column(i).xyz() : dirs[i];
            if (dot(tested, tv) < 0.0f) {
                dirs[i] = -dirs[i];
                for (Vec3 &offset : offsets) {
                    // Moves the two squares that touch this axis over to the side of the flipped
                    // arrow; the third has 0 here.
                    component(offset, i) = -component(offset, i);
                }
            }
        }
    }
    // Larger than the height because the outer corners of the squares lie about 1.06 heights out
    // (the root of 0.75² + 0.75²), beyond the arrow tips.
    const bool near = gizmoNear(c, p0, 1.5f * h);
    const float snap = c.inputs.translationSnap;
    bool result = false;
    c.pushSorting(true);
    if (!local) {
        c.pushMatrix(Mat4::identity());
    }
    for (int i = 0; i < 3; i++) {
        if (local) {
            c.drawPlaneHandle(planeIds[i], offsets[i], dirs[i], 0.25f * h, highlightColor);
            // The square above is drawn with the local direction, as localMatrix is on the stack.
            // From here on dirs[i] is in world space, which the test and the arrows further down
            // need.
            dirs[i] = transformDirection(localMatrix, dirs[i]);
            if (near) {
                result |= c.planeTranslationHandle(planeIds[i], transformPoint(localMatrix, offsets[i]), dirs[i], snap,
                                                   0.25f * h, position);
            }
        } else {
            c.drawPlaneHandle(planeIds[i], p0 + offsets[i], dirs[i], 0.25f * h, highlightColor);
            if (near) {
                result |= c.planeTranslationHandle(planeIds[i], p0 + offsets[i], dirs[i], snap, 0.25f * h, position);
            }
        }
    }
    if (!local) {
        c.popMatrix();
    }
    c.pushMatrix(Mat4::identity());
    if (near) {
        // During a drag the normal stays the one saved at the press, so turning the camera doesn't
        // tilt the plane under the cursor.
        const Vec3 normal = c.activeId == viewPlaneId ? c.gizmoDragMatrix.column(0) : c.inputs.viewDirection;
        const Id before = c.activeId;
        result |= c.planeTranslationHandle(viewPlaneId, p0, normal, snap, s, position);
        if (c.activeId != before) {
            c.gizmoDragMatrix.setColumn(0, normal);
        }
    }
    Color arrowColours[3] = {colours[0], colours[1], colours[2]};
    const Color gold(highlightColor);
    // A plane is spanned by the two axes other than its normal, so those are the arrows to light.
    if (c.hotId == planeIds[0]) {
        arrowColours[1] = arrowColours[2] = gold;
    } else if (c.hotId == planeIds[1]) {
        arrowColours[0] = arrowColours[2] = gold;
    } else if (c.hotId == planeIds[2]) {
        arrowColours[0] = arrowColours[1] = gold;
    } else if (c.hotId == viewPlaneId) {
        arrowColours[0] = arrowColours[1] = arrowColours[2] = gold;
    }
    drawPoint(p0, 2.0f * c.gizmoThicknessPixels, c.hotId == viewPlaneId ? gold : Color(colorWhite));
    for (int i = 0; i < 3; i++) {
        c.drawTranslationAxis(axisIds[i], p0, dirs[i], h, arrowColours[i]);
        if (near) {
            result |= c.axisTranslationHandle(axisIds[i], p0, dirs[i], snap, h, s, position);
        }
    }
    c.popMatrix();
    if (local) {
        c.popMatrix();
    }
    c.popSorting();
    c.popId();
    return result;
}

// Draws one ring and, during a drag, a guide line along its axis and an arrow toward the cursor.
// minimumAlpha is a lower bound on the fades: with 0 the far side of the ring may fade, with 1
// nothing does.
void Context::drawRotationRing(Id id, const Vec3 &origin, const Vec3 &axis, float radius, Color colour,
                               float minimumAlpha) {
    const Vec3 v = viewVector(*this, origin);
    const float dp = std::fabs(dot(axis, v));
    Color ringColour = colour;
    float ringFade = 1.0f;
    if (activeId == id) {
        const Ray ray = cursorRay(*this);
        const float t = rayPlaneParameter(ray, axis, origin);
        if (t >= 0.0f) {
            const Vec3 P = ray.origin + ray.direction * t;
            // Hides the guide line just as the axis turns straight at the viewer: full up to a dot
            // product of 0.99, 0 at 1.
            pushAlpha(std::max(clamp01(100.0001f - 100.0001f * dp), minimumAlpha));
            guideLine(*this, origin, axis, colour);
            popAlpha();
            pushColor(highlightColor);
            pushSize(gizmoThicknessPixels);
            drawArrow(origin, origin + normalize(P - origin) * radius, -1.0f, -1.0f);
            popSize();
            popColor();
            drawPoint(origin, 2.0f * gizmoThicknessPixels, highlightColor);
        }
        ringColour = highlightColor;
    } else {
        ringColour = hotId == id ? Color(highlightColor) : colour;
        // Brings up the whole ring when it faces the viewer: the ramp is 0 at a dot product of 0.9
        // and 1 at 1. Below that 0.1 remains, and nearSide further down lights the half toward the
        // viewer.
        ringFade = std::max(0.1f, clamp01(dp * 9.999998f - 8.999998f));
    }
    pushColor(ringColour);
    pushSize(gizmoThicknessPixels);
    const Vec3 a = normalize(axis);
    const Vec3 candidates[3] = {inputs.worldUp, Vec3(1, 0, 0), Vec3(0, 0, 1)};
    Vec3 u;
    for (const Vec3 &candidate : candidates) {
        // Builds a basis with the ring in the xy plane and the axis as z. A candidate parallel to
        // the axis leaves no length to normalise and is passed over.
        u = candidate - a * dot(a, candidate);
        if (!(length(u) < floatEpsilon)) {
            break;
        }
    }
    u = normalize(u);
    const Vec3 b = cross(u, a);
    Mat4 frame;
    frame.setColumn(0, Vec4(b, 0.0f));
    frame.setColumn(1, Vec4(u, 0.0f));
    frame.setColumn(2, Vec4(a, 0.0f));
    frame.setColumn(3, Vec4(origin, 1.0f));
    pushMatrix(getMatrix() * frame);
    // Takes 32 to 128 segments by the angle the ring covers in view. With radius 1 at distance 5,
    // 2 * atan(0.1) is 0.199, which gives 19.1 + 32, cut to 51.
    const float segments =
        inputs.orthographic
            ? 128.0f
            : std::trunc(clamp01(2.0f * std::atan(radius / (2.0f * length(origin - inputs.viewOrigin)))) * 96.0f + 32.0f);
    if (segments >= 1.0f) {
        const int n = int(segments);
        beginPrimitive(EmitMode::LineLoop);
        for (int i = 0; i < n; i++) {
            const float theta = float(i) / float(n) * 6.2831855f;
            vertex(Vec3(radius * std::cos(theta), radius * std::sin(theta), 0.0f));
            // Reads back the vertex just emitted, so nothing else may be emitted in between. For a
            // vertex on the viewer's side, origin minus its position points along the view
            // direction, which makes the dot product positive.
            Vertex &emitted = currentVertexList().back();
            const float nearSide =
                clamp01(dot(normalize(origin - emitted.position()), inputs.viewDirection) * 10.0f - 1.0f);
            emitted.colour = faded(emitted.colour, std::max({ringFade, nearSide, minimumAlpha}));
        }
        endPrimitive();
    }
    popMatrix();
    popSize();
    popColor();
}

// Looks for hits on the ring itself but measures the turn on the plane that faces the viewer, so
// an edge-on ring can be turned too. *angle is read at the press and written while dragging, as
// the press angle plus the signed turn since then.
bool Context::rotationRingHandle(Id id, const Vec3 &origin, const Vec3 &axis, float snap, float radius,
                                 float worldSize, float *angle) {
    const Ray ray = cursorRay(*this);
    const Vec3 v = viewVector(*this, origin);
    const float dp = std::fabs(dot(axis, v));
    bool hit = false;
    // Seen edge-on, the ring looks like a line and its plane runs almost along the ray, so the ray
    // is tested against the diameter lying across the view.
    if (dp < 0.05f) {
        const Vec3 k = cross(v, axis) * radius;
        hit = distanceSquaredRaySegment(ray, LineSegment(origin + k, origin - k)) < (0.5f * worldSize) * (0.5f * worldSize);
    } else {
        const float t1 = rayPlaneParameter(ray, axis, origin);
        const Vec3 P1 = ray.origin + ray.direction * t1;
        // The tolerance widens as the ring tilts, since a small step of the cursor then covers
        // more of its plane: worldSize when face-on, twice that at a dot product of 0.5.
        hit = t1 >= 0.0f &&
              std::fabs(length(P1 - origin) - radius) < (1.0f - dp) * 2.0f * worldSize + worldSize;
    }
    const float t2 = rayPlaneParameter(ray, v, origin);
    const Vec3 P2 = ray.origin + ray.direction * t2;
    if (activeId == id) {
        if (selectDown()) {
            const Vec3 D = normalize(P2 - origin);
            // Rounding can push the dot product of two unit vectors just past 1, where acos gives
            // NaN. acos also loses the direction, which the cross product restores below, so the
            // turn lies between -pi and pi.
            float theta = std::acos(std::clamp(dot(D, gizmoDragVector), -1.0f, 1.0f));
            if (dot(axis, cross(gizmoDragVector, D)) < 0.0f) {
                theta = -theta;
            }
            float value = theta + gizmoDragScalar;
            if (snap > 0.0f) {
                value = std::floor(value / snap) * snap;
            }
            *angle = value;
            return true;
        }
        activeId = activeGizmoId = 0;
        return false;
    }
    if (hotId == id) {
        if (!hit) {
            resetIds();
        } else if (selectDown()) {
            makeActive(id);
            gizmoDragVector = normalize(P2 - origin);
            // Snapped like the result, so the two differ by whole steps. With a snap of 0.5, a
            // start of 0.7 is stored as 0.5; a turn of 0.6 gives 1.1, snapped to 1.0, a change of
            // 0.5.
            gizmoDragScalar = snap > 0.0f ? std::floor(*angle / snap) * snap : *angle;
        }
        return false;
    }
    if (activeId == 0) {
        makeHot(id, t2, hit);
    }
    return false;
}

// Reads the origin, and with local the axes too, from the top of the matrix stack, so the object's
// matrix has to be pushed first. A drag is rebuilt in each frame from the rotation at the press,
// so rounding errors don't add up. Meanwhile the other rings are neither drawn nor tested.
bool gizmoRotation(Id id, Mat3 *rotation, bool local) {
    Context &c = *currentContext;
    const Mat4 top = c.getMatrix();
    const Vec3 o = top.column(3).xyz();
    const Id entryActive = c.activeId;
    const GizmoSizes sz = gizmoSizesAt(c, o);
    const float h = sz.height, s = sz.size;
    c.pushId(id);
    c.currentGizmoId = id;
    const Vec3 e = eulerAnglesXYZ(*rotation);
    const bool near = gizmoNear(c, o, h);
    const Id ringIds[3] = {makeId("axisX"), makeId("axisY"), makeId("axisZ")};
    const Id viewRingId = makeId("axisV");
    const Color colours[3] = {colorRed, colorGreen, colorBlue};
    Vec3 axes[3];
    for (int i = 0; i < 3; i++) {
        // The ring being dragged takes its axis from the rotation saved at the press, so it holds
        // still while the object turns.
        axes[i] = !local ? unitAxis(i)
                         : normalize(c.activeId == ringIds[i] ? c.gizmoDragMatrix.column(i) : top.column(i).xyz());
    }
    const float snap = c.inputs.rotationSnap;
    bool result = false;
    c.pushMatrix(Mat4::identity());
    for (int i = 0; i < 3; i++) {
        const bool otherActive = c.activeId == viewRingId || c.activeId == ringIds[(i + 1) % 3] ||
                                 c.activeId == ringIds[(i + 2) % 3];
        if (otherActive) {
            continue;
        }
        c.drawRotationRing(ringIds[i], o, axes[i], 0.9f * h, colours[i], 0.0f);
        if (near) {
            float angle = component(e, i);
            if (c.rotationRingHandle(ringIds[i], o, axes[i], snap, 0.9f * h, s, &angle)) {
                *rotation = rotationMatrix(axes[i], angle - c.gizmoDragScalar) * c.gizmoDragMatrix;
                result = true;
            }
        }
    }
    if (c.activeId != ringIds[0] && c.activeId != ringIds[1] && c.activeId != ringIds[2]) {
        const Vec3 viewAxis = c.inputs.viewDirection;
        // Starts from 0 in each frame, so the scalar saved at the press is 0 as well and angle is
        // already the turn alone.
        float angle = 0.0f;
        if (near && c.rotationRingHandle(viewRingId, o, viewAxis, snap, h, s, &angle)) {
            *rotation = rotationMatrix(viewAxis, angle) * c.gizmoDragMatrix;
            result = true;
        }
        c.drawRotationRing(viewRingId, o, viewAxis, h, c.activeId == viewRingId ? highlightColor : colorWhite, 1.0f);
    }
    c.popMatrix();
    // Saves the rotation that a drag starts from. A handle returns false in the frame of its
    // press, so *rotation is still unchanged here.
    if (c.activeId != entryActive) {
        c.gizmoDragMatrix = *rotation;
    }
    c.popId();
    return result;
}

void Context::drawScaleAxis(Id id, const Vec3 &origin, const Vec3 &axis, float worldHeight, Color colour) {
    float f = clamp01((1.0f - std::fabs(dot(axis, viewVector(*this, origin)))) * 20.0f - 1.0f);
    if (activeId == id) {
        guideLine(*this, origin, axis, colour);
        colour = highlightColor;
    } else if (hotId == id) {
        colour = highlightColor;
        f = 1.0f;
    }
    const Color c = faded(colour, f);
    beginPrimitive(EmitMode::LineLoop);
    vertex(origin + axis * (0.2f * worldHeight), gizmoThicknessPixels, c);
    vertex(origin + axis * worldHeight, gizmoThicknessPixels, c);
    endPrimitive();
    drawPoint(origin + axis * worldHeight, 2.0f * gizmoThicknessPixels, c);
}

// Scales the value held at the press by the drag along the axis, relative to worldHeight. With
// worldHeight = 2, a value of 2 and a drag from p = 1.5 to 2.5, x is 0.5 and the result 1.5 * 2 =
// 3; the same distance inward gives 1.
bool Context::axisScaleHandle(Id id, const Vec3 &origin, const Vec3 &axis, float snap, float worldHeight,
                              float worldSize, float *value) {
    const Ray ray = cursorRay(*this);
    const float p = axisParameter(ray, origin, axis);
    if (activeId == id) {
        if (selectDown()) {
            const Vec3 V = axis * p - gizmoDragVector;
            float x = length(V) / worldHeight;
            if (snap > 0.0f) {
                // Snaps the length before the direction is put back, so pulling out and pushing in
                // use the same steps.
                x = std::floor(x / snap) * snap;
            }
            const float factor = std::copysign(x, dot(V, axis)) + 1.0f;
            *value = std::max(0.001f, factor) * gizmoDragScalar;
            return true;
        }
        activeId = activeGizmoId = 0;
        return false;
    }
    const bool hit = distanceSquaredRaySegment(
                         ray, LineSegment(origin + axis * (0.2f * worldHeight), origin + axis * worldHeight)) <
                     worldSize * worldSize;
    if (hotId == id) {
        if (!hit) {
            resetIds();
        } else if (selectDown()) {
            makeActive(id);
            gizmoDragVector = axis * p;
            gizmoDragScalar = *value;
        }
        return false;
    }
    if (activeId == 0 && hit && hotDepth > 0.0f && !selectDown()) {
        hotId = id;
        hotGizmoId = currentGizmoId;
        hotDepth = 0.0f;
    }
    return false;
}

// Takes the origin and the axes from the top of the matrix stack, so the bars follow the object's
// own axes and there is no world-space mode. The uniform handle at the centre is tested before the
// bars.
bool gizmoScale(Id id, Vec3 *scale) {
    Context &c = *currentContext;
    const Mat4 top = c.getMatrix();
    const Vec3 o = top.column(3).xyz();
    const GizmoSizes sz = gizmoSizesAt(c, o);
    const float h = sz.height, s = sz.size;
    c.pushId(id);
    c.currentGizmoId = id;
    const Id axisIds[3] = {makeId("axisX"), makeId("axisY"), makeId("axisZ")};
    const Id uniformId = makeId("uniform");
    Color colours[3] = {colorRed, colorGreen, colorBlue};
    Vec3 axes[3];
    for (int i = 0; i < 3; i++) {
        const Vec4 col = top.column(i);
        axes[i] = col.xyz() / length(col);
    }
    if (c.inputs.flipAxesToViewer) {
        const Vec3 tv = towardViewer(c, o);
        for (Vec3 &axis : axes) {
            if (dot(axis, tv) < 0.0f) {
                axis = -axis;
            }
        }
    }
    const bool near = gizmoNear(c, o, h);
    const float snap = c.inputs.scaleSnap;
    bool result = false;
    c.pushSorting(true);
    c.pushMatrix(Mat4::identity());
    if (near) {
        const Ray ray = cursorRay(c);
        const float viewportHeight = c.inputs.viewportSize.y;
        const float d = c.inputs.orthographic ? 1.0f : length(o - c.inputs.viewOrigin);
        // Pick radius of the centre sphere, four times the pick width from gizmoSizesAt. Without a
        // viewport height it is 0 and can't be hit.
        const float U = viewportHeight > 0.0f
                            ? c.gizmoThicknessPixels * 4.0f / viewportHeight * d * c.inputs.projectionScaleY
                            : 0.0f;
        const Vec3 w = o - ray.origin;
        const float b = dot(w, ray.direction), off2 = length2(w) - b * b;
        const bool hit = U > 0.0f && !(b < 0.0f) && !(off2 > U * U);
        // b is the distance along the ray to the point nearest the centre and off2 the squared
        // distance between the two. With b = 10, U = 1 and off2 = 0.36 the ray enters at 10 - 0.8
        // = 9.2; a ray that starts inside is held at 0.
        const float t0 = hit ? std::max(0.0f, b - std::sqrt(U * U - off2)) : 0.0f;
        if (c.activeId == uniformId) {
            if (c.selectDown()) {
                const Vec3 n = normalize(o - c.inputs.viewOrigin);
                const float t = rayPlaneParameter(ray, n, o);
                const Vec3 D = ray.origin + ray.direction * t - o;
                const Vec3 S = c.gizmoDragMatrix.column(0) - o;
                const float side = dot(S, D);
                // The cursor's distance from the centre sets the amount, and its side relative to
                // the press point sets the sign. With h = 2 and no snap, a cursor 1 away gives a
                // factor of 1.5 on the pressed side and 0.5 on the other.
                float x = std::copysign(length(D) / h, side);
                if (snap > 0.0f) {
                    x = std::floor(x / snap) * snap;
                }
                const float factor = std::max(std::copysign(std::fabs(x), side) + 1.0f, 0.0001f);
                *scale = c.gizmoDragVector * factor;
                result = true;
            } else {
                c.activeId = c.activeGizmoId = 0;
            }
        } else if (c.hotId == uniformId) {
            if (!hit) {
                c.resetIds();
            } else if (c.selectDown()) {
                c.makeActive(uniformId);
                c.gizmoDragVector = *scale;
                c.gizmoDragMatrix.setColumn(0, ray.origin + ray.direction * t0);
            }
        } else if (c.activeId == 0) {
            c.makeHot(uniformId, length2(o - c.inputs.viewOrigin), hit);
        }
    }
    // Read after the tests above, so a hover or press shows in the same frame.
    const bool uniformLit = c.activeId == uniformId || c.hotId == uniformId;
    if (uniformLit) {
        colours[0] = colours[1] = colours[2] = highlightColor;
        c.pushColor(highlightColor);
        c.pushAlpha(1.0f);
        c.pushSize(2.0f);
        drawCircle(o, normalize(o - c.inputs.viewOrigin), 2.0f * s, -1);
        c.popSize();
        c.popAlpha();
        c.popColor();
    }
    c.pushAlpha(c.hotId == uniformId ? 1.0f : c.getAlpha());
    drawPoint(o, 2.0f * c.gizmoThicknessPixels, uniformLit ? Color(highlightColor) : Color(colorWhite));
    c.popAlpha();
    for (int i = 0; i < 3; i++) {
        c.drawScaleAxis(axisIds[i], o, axes[i], h, colours[i]);
        if (near) {
            result |= c.axisScaleHandle(axisIds[i], o, axes[i], snap, h, s, &component(*scale, i));
        }
    }
    c.popMatrix();
    c.popSorting();
    c.popId();
    return result;
}

// The gizmo works on a part taken out of the matrix, which is put back only after a change, so an
// idle gizmo leaves *transform exactly as it was.
bool gizmoMatrix(Id id, Mat4 *transform) {
    Context &c = *currentContext;
    c.pushMatrix(*transform);
    bool result = false;
    switch (c.gizmoOperation) {
    case GizmoOperation::Translate: {
        Vec3 p = getTranslation(*transform);
        result = gizmoTranslation(id, &p, c.localSpace);
        if (result) {
            setTranslation(*transform, p);
        }
        break;
    }
    case GizmoOperation::Rotate: {
        Mat3 r = getRotation(*transform);
        result = gizmoRotation(id, &r, c.localSpace);
        if (result) {
            setRotation(*transform, r);
        }
        break;
    }
    case GizmoOperation::Scale: {
        Vec3 s = getScale(*transform);
        result = gizmoScale(id, &s);
        if (result) {
            setScale(*transform, s);
        }
        break;
    }
    }
    c.popMatrix();
    return result;
}

// Null parts count as identity in the pushed matrix. When the part that the current operation
// edits is null, no gizmo runs and the result is false. The gizmo writes to the caller's part
// directly, so nothing is copied back.
bool gizmoComponents(Id id, Vec3 *translation, Mat3 *rotation, Vec3 *scale) {
    Context &c = *currentContext;
    const Vec3 s = scale != nullptr ? *scale : Vec3(1, 1, 1);
    const Mat3 r = rotation != nullptr ? *rotation : Mat3::identity();
    const Vec3 t = translation != nullptr ? *translation : Vec3(0, 0, 0);
    c.pushMatrix(composeTransform(t, r, s));
    bool result = false;
    if (c.gizmoOperation == GizmoOperation::Translate && translation != nullptr) {
        result = gizmoTranslation(id, translation, c.localSpace);
    } else if (c.gizmoOperation == GizmoOperation::Rotate && rotation != nullptr) {
        result = gizmoRotation(id, rotation, c.localSpace);
    } else if (c.gizmoOperation == GizmoOperation::Scale && scale != nullptr) {
        result = gizmoScale(id, scale);
    }
    c.popMatrix();
    return result;
}

} // namespace DLR::gizmo
