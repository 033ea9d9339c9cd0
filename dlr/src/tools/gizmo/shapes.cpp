// Ready-made gizmo shapes over the context's primitive emission. Shapes with a normal or two end
// points draw in a local frame whose z axis runs along the normal; a zero normal or coinciding
// end points would make that frame NaN, so such shapes draw nothing.
#include <algorithm>
#include <cmath>

#include "dlr/tools/gizmo/context.h"

namespace DLR::gizmo {

namespace {

constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;
constexpr float halfPi = 1.5707964f;

// Full turn split into n steps: i = 2 of n = 8 gives a quarter turn. n must not be 0.
float stepAngle(int i, int n) { return float(i) / float(n) * twoPi; }

// On true a matrix has been pushed and the caller must call popMatrix; on false the stack is
// untouched and popping would unbalance it.
bool pushShapeFrame(const Vec3 &origin, const Vec3 &normal) {
    Context &c = *currentContext;
    const float l = length(normal);
    // The negated comparison also catches a NaN length.
    if (!(l > 0.0f) || !std::isfinite(l)) {
        return false;
    }
    Mat4 frame = alignZ(normal / l, c.inputs.worldUp);
    frame.setColumn(3, Vec4(origin, 1.0f));
    // The frame goes on the right of the current matrix, so origin and normal are read in the
    // caller's space.
    c.pushMatrix(c.getMatrix() * frame);
    return true;
}

// The frame of two points: origin at the midpoint, z toward the end. Gives half the length.
bool pushSegmentFrame(const Vec3 &start, const Vec3 &end, float &half) {
    // Passing end - mid as the normal is enough for direction, as pushShapeFrame normalises it.
    // half is written even when no frame is pushed, and the shape's ends then lie at z = -half and
    // z = half.
    const Vec3 mid = start + (end - start) * 0.5f;
    half = length(end - start) * 0.5f;
    return pushShapeFrame(mid, end - mid);
}

// A negative detail asks the context to choose a count from the size. An explicit detail skips
// minimum and maximum, but least applies to both: with 8, 48 and 3, detail 100 stays 100 and
// detail 1 becomes 3.
int segmentCount(int detail, const Vec3 &position, float worldSize, int minimum, int maximum, int least) {
    const int n = detail < 0 ? currentContext->detailForSize(position, worldSize, minimum, maximum) : detail;
    return std::max(n, least);
}

Vec3 rim(float r, int k, int n) {
    const float t = stepAngle(k, n);
    return {r * std::cos(t), r * std::sin(t), 0.0f};
}

void circleLoop(float r, int n) {
    Context &c = *currentContext;
    c.beginPrimitive(EmitMode::LineLoop);
    // Stops before n because point n would fall on point 0; LineLoop supplies the closing edge.
    for (int k = 0; k < n; k++) {
        c.vertex(rim(r, k, n));
    }
    c.endPrimitive();
}

void filledCircle(float r, int n) {
    Context &c = *currentContext;
    c.beginPrimitive(EmitMode::Triangles);
    // A fan of n triangles around the centre, each rim point shared by two neighbours, so 3 * n
    // vertices are emitted.
    for (int k = 1; k <= n; k++) {
        c.vertex(Vec3(0, 0, 0));
        c.vertex(rim(r, k - 1, n));
        c.vertex(rim(r, k, n));
    }
    c.endPrimitive();
}

} // namespace

// h holds half extents, so the quad measures 2 * h.x by 2 * h.y.
void drawQuad(const Vec3 &origin, const Vec3 &normal, const Vec2 &h) {
    if (!pushShapeFrame(origin, normal)) {
        return;
    }
    drawQuad(Vec3(-h.x, h.y, 0), Vec3(h.x, h.y, 0), Vec3(h.x, -h.y, 0), Vec3(-h.x, -h.y, 0));
    currentContext->popMatrix();
}

// Splits the quad along the a-c diagonal into a, b, c and a, c, d. Corners must follow the outline
// in order, or the two triangles overlap.
void drawQuadFilled(const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d) {
    Context &ctx = *currentContext;
    ctx.beginPrimitive(EmitMode::Triangles);
    ctx.vertex(a);
    ctx.vertex(b);
    ctx.vertex(c);
    ctx.vertex(a);
    ctx.vertex(c);
    ctx.vertex(d);
    ctx.endPrimitive();
}

void drawQuadFilled(const Vec3 &origin, const Vec3 &normal, const Vec2 &h) {
    if (!pushShapeFrame(origin, normal)) {
        return;
    }
    drawQuadFilled(Vec3(-h.x, -h.y, 0), Vec3(h.x, -h.y, 0), Vec3(h.x, h.y, 0), Vec3(-h.x, h.y, 0));
    currentContext->popMatrix();
}

void drawCircle(const Vec3 &origin, const Vec3 &normal, float radius, int detail) {
    // The count is worked out before the frame is pushed, since origin is a point in the caller's
    // space and not in the shape's.
    const int n = segmentCount(detail, origin, radius, 8, 48, 3);
    if (!pushShapeFrame(origin, normal)) {
        return;
    }
    circleLoop(radius, n);
    currentContext->popMatrix();
}

void drawCircleFilled(const Vec3 &origin, const Vec3 &normal, float radius, int detail) {
    const int n = segmentCount(detail, origin, radius, 8, 64, 3);
    if (!pushShapeFrame(origin, normal)) {
        return;
    }
    filledCircle(radius, n);
    currentContext->popMatrix();
}

// Three great circles, in the xy, xz and yz planes. They are offset by o directly, so no frame is
// pushed.
void drawSphere(const Vec3 &o, float r, int detail) {
    Context &c = *currentContext;
    const int n = segmentCount(detail, o, r, 8, 48, 3);
    for (int plane = 0; plane < 3; plane++) {
        c.beginPrimitive(EmitMode::LineLoop);
        for (int k = 0; k < n; k++) {
            const float t = stepAngle(k, n);
            const float a = r * std::cos(t), b = r * std::sin(t);
            c.vertex(plane == 0 ? Vec3(o.x + a, o.y + b, o.z)
                                : plane == 1 ? Vec3(o.x + a, o.y, o.z + b) : Vec3(o.x, o.y + a, o.z + b));
        }
        c.endPrimitive();
    }
}

void drawSphereFilled(const Vec3 &o, float r, int detail) {
    Context &c = *currentContext;
    const int d = segmentCount(detail, o, r, 12, 32, 6);
    // Half as many latitude bands as longitude steps keeps both at equal angles: d = 12 gives h =
    // 6 and 30 degrees each way. The floor of 6 on d leaves at least three bands.
    const int h = d / 2;
    // Row 0 is the pole at -y and row h the one at +y. All points of a pole row coincide, so one
    // triangle of each cell touching a pole collapses to no area.
    auto point = [&](int i, int j) {
        const float lat = i == 0 ? -halfPi : (float(i) / float(h) * 2.0f - 1.0f) * halfPi;
        const float lon = j == 0 ? 0.0f : stepAngle(j, d);
        return Vec3(o.x + r * std::cos(lat) * std::cos(lon), o.y + r * std::sin(lat),
                    o.z + r * std::cos(lat) * std::sin(lon));
    };
    c.beginPrimitive(EmitMode::Triangles);
    for (int i = 1; i <= h; i++) {
        for (int j = 1; j <= d; j++) {
            c.vertex(point(i - 1, j - 1));
            c.vertex(point(i, j - 1));
            c.vertex(point(i, j));
            c.vertex(point(i - 1, j - 1));
            c.vertex(point(i, j));
            c.vertex(point(i - 1, j));
        }
    }
    c.endPrimitive();
}

// A and B are opposite corners in any order. The two loops at A.y and B.y give eight edges and the
// four lines along y complete the twelve.
void drawBox(const Vec3 &A, const Vec3 &B) {
    Context &c = *currentContext;
    drawQuad(Vec3(A.x, A.y, A.z), Vec3(B.x, A.y, A.z), Vec3(B.x, A.y, B.z), Vec3(A.x, A.y, B.z));
    drawQuad(Vec3(A.x, B.y, A.z), Vec3(B.x, B.y, A.z), Vec3(B.x, B.y, B.z), Vec3(A.x, B.y, B.z));
    c.beginPrimitive(EmitMode::Lines);
    c.vertex(Vec3(A.x, A.y, A.z));
    c.vertex(Vec3(A.x, B.y, A.z));
    c.vertex(Vec3(B.x, A.y, A.z));
    c.vertex(Vec3(B.x, B.y, A.z));
    c.vertex(Vec3(A.x, A.y, B.z));
    c.vertex(Vec3(A.x, B.y, B.z));
    c.vertex(Vec3(B.x, A.y, B.z));
    c.vertex(Vec3(B.x, B.y, B.z));
    c.endPrimitive();
}

void drawBoxFilled(const Vec3 &A, const Vec3 &B) {
    Context &c = *currentContext;
    // Sorting is on for the six faces only; each push needs the matching popSorting below, so an
    // early return must not be added between them.
    c.pushSorting(true);
    // Corner order makes each face wind counter-clockwise seen from outside as long as A is the
    // minimum corner; swapping A and B on one axis reverses that.
    drawQuadFilled(Vec3(B.x, B.y, A.z), Vec3(B.x, B.y, B.z), Vec3(B.x, A.y, B.z), Vec3(B.x, A.y, A.z));
    drawQuadFilled(Vec3(A.x, A.y, A.z), Vec3(A.x, A.y, B.z), Vec3(A.x, B.y, B.z), Vec3(A.x, B.y, A.z));
    drawQuadFilled(Vec3(A.x, B.y, A.z), Vec3(A.x, B.y, B.z), Vec3(B.x, B.y, B.z), Vec3(B.x, B.y, A.z));
    drawQuadFilled(Vec3(B.x, A.y, A.z), Vec3(B.x, A.y, B.z), Vec3(A.x, A.y, B.z), Vec3(A.x, A.y, A.z));
    drawQuadFilled(Vec3(B.x, A.y, B.z), Vec3(B.x, B.y, B.z), Vec3(A.x, B.y, B.z), Vec3(A.x, A.y, B.z));
    drawQuadFilled(Vec3(A.x, A.y, A.z), Vec3(A.x, B.y, A.z), Vec3(B.x, B.y, A.z), Vec3(B.x, A.y, A.z));
    c.popSorting();
}

void drawCylinder(const Vec3 &start, const Vec3 &end, float r, int detail) {
    Context &c = *currentContext;
    const int n = segmentCount(detail, start + (end - start) * 0.5f, r, 16, 24, 3);
    float half = 0.0f;
    if (!pushSegmentFrame(start, end, half)) {
        return;
    }
    // Shifted by a quarter turn, so k = 0 sits at -y. The separate count lets the rings use n
    // steps and the side lines six.
    auto ring = [&](float z, int k, int count) {
        const float t = stepAngle(k, count) - halfPi;
        return Vec3(r * std::cos(t), r * std::sin(t), z);
    };
    for (float z : {-half, half}) {
        c.beginPrimitive(EmitMode::LineLoop);
        for (int k = 0; k <= n; k++) {
            c.vertex(ring(z, k, n));
        }
        c.endPrimitive();
    }
    c.beginPrimitive(EmitMode::Lines);
    // The side lines stay 60 degrees apart whatever n is; k = 6 meets k = 0 again.
    for (int k = 0; k <= 6; k++) {
        c.vertex(ring(-half, k, 6));
        c.vertex(ring(half, k, 6));
    }
    c.endPrimitive();
    c.popMatrix();
}

void drawCapsule(const Vec3 &start, const Vec3 &end, float r, int detail) {
    Context &c = *currentContext;
    const int n = segmentCount(detail, start + (end - start) * 0.5f, r, 6, 24, 3);
    // n counts the steps of a half-circle cap, so a full ring takes twice as many and has matching
    // step angles.
    const int m = 2 * n;
    float half = 0.0f;
    if (!pushSegmentFrame(start, end, half)) {
        return;
    }
    auto ring = [&](float z, int k) {
        // The quarter-turn shift starts each ring at (0, -r), where the lower arc begins and the
        // upper arc ends. That lets one loop run through ring, lower arc, upper arc and ring
        // without stray lines across the shape.
        const float t = stepAngle(k, m) - halfPi;
        return Vec3(r * std::cos(t), r * std::sin(t), z);
    };
    // Lower arcs sweep 180 to 360 degrees and upper ones 0 to 180. The cap centres are start and
    // end, so the capsule extends r beyond both points.
    auto arcAngle = [&](int k, bool lower) { return float(k) / float(n) * pi + (lower ? pi : 0.0f); };
    c.beginPrimitive(EmitMode::LineLoop);
    for (int k = 0; k <= m; k++) {
        c.vertex(ring(-half, k));
    }
    for (int k = 0; k < n; k++) {
        const float a = arcAngle(k, true);
        c.vertex(Vec3(0, r * std::cos(a), r * std::sin(a) - half));
    }
    for (int k = 0; k < n; k++) {
        const float a = arcAngle(k, false);
        c.vertex(Vec3(0, r * std::cos(a), r * std::sin(a) + half));
    }
    for (int k = 0; k <= m; k++) {
        c.vertex(ring(half, k));
    }
    c.endPrimitive();
    // The second outline lies in the xz plane, at right angles to the first; the jumps between its
    // two arcs form its long sides.
    c.beginPrimitive(EmitMode::LineLoop);
    for (int k = 0; k < n; k++) {
        const float a = arcAngle(k, true);
        c.vertex(Vec3(r * std::cos(a), 0, r * std::sin(a) - half));
    }
    for (int k = 0; k < n; k++) {
        const float a = arcAngle(k, false);
        c.vertex(Vec3(r * std::cos(a), 0, r * std::sin(a) + half));
    }
    c.endPrimitive();
    c.popMatrix();
}

void drawPrism(const Vec3 &start, const Vec3 &end, float r, int sides) {
    Context &c = *currentContext;
    // Below three sides, s = 2 puts corners at -90 and 90 degrees, giving a flat outline 2 * r
    // wide.
    const int s = sides < 3 ? 2 : sides;
    float half = 0.0f;
    if (!pushSegmentFrame(start, end, half)) {
        return;
    }
    auto corner = [&](float z, int k) {
        const float t = stepAngle(k, s) - halfPi;
        return Vec3(r * std::cos(t), r * std::sin(t), z);
    };
    c.beginPrimitive(EmitMode::LineLoop);
    for (float z : {-half, half}) {
        // Running k through s returns to the first corner before z changes, so the step to the
        // other end follows a side edge and not a diagonal.
        for (int k = 0; k <= s; k++) {
            c.vertex(corner(z, k));
        }
    }
    c.endPrimitive();
    c.beginPrimitive(EmitMode::Lines);
    for (int k = 0; k <= s; k++) {
        c.vertex(corner(-half, k));
        c.vertex(corner(half, k));
    }
    c.endPrimitive();
    c.popMatrix();
}

void drawArrow(const Vec3 &start, const Vec3 &end, float headLength, float headThickness) {
    Context &c = *currentContext;
    // Must be settled before the head length, whose default is derived from it.
    if (headThickness < 0.0f) {
        headThickness = 2.0f * c.getSize();
    }
    const float L = length(end - start);
    if (!(L > 0.0f) || !std::isfinite(L)) {
        return;
    }
    if (headLength < 0.0f) {
        // The default head never takes more than half the arrow: with L = 1, a pixel size worth
        // 0.8 is cut to 0.5. A length given by the caller is used as it is.
        headLength = std::min(0.5f * L, c.pixelsToWorldSize(end, 2.0f * headThickness));
    }
    const Vec3 head = end - (end - start) / L * headLength;
    const Color colour = c.getColor();
    c.beginPrimitive(EmitMode::Lines);
    c.vertex(start, c.getSize(), colour);
    c.vertex(head, c.getSize(), colour);
    // The head is a second line whose width narrows from headThickness to 2 at the tip, relying on
    // vertices carrying their own size.
    c.vertex(head, headThickness, colour);
    c.vertex(end, 2.0f, colour);
    c.endPrimitive();
}

static void drawConeShape(const Vec3 &origin, const Vec3 &direction, float height, float r, int detail, bool filled) {
    Context &c = *currentContext;
    // Resolved once and passed on as an explicit detail, so the base circle and the sides use the
    // same rim points. With n at least 3, segmentCount returns it unchanged.
    const int n = segmentCount(detail, origin + direction * height * 0.5f, height * 0.5f, 8, 48, 3);
    if (filled) {
        drawCircleFilled(origin, direction, r, n);
    } else {
        drawCircle(origin, direction, r, n);
    }
    if (!pushShapeFrame(origin, direction)) {
        return;
    }
    c.beginPrimitive(filled ? EmitMode::Triangles : EmitMode::LineLoop);
    for (int k = 1; k <= n; k++) {
        // Local z follows the normalised direction, so height is the distance to the apex whatever
        // the length of direction.
        c.vertex(Vec3(0, 0, height));
        c.vertex(rim(r, k - 1, n));
        c.vertex(rim(r, k, n));
    }
    c.endPrimitive();
    c.popMatrix();
}

void drawCone(const Vec3 &origin, const Vec3 &direction, float height, float r, int detail) {
    drawConeShape(origin, direction, height, r, detail, false);
}

void drawConeFilled(const Vec3 &origin, const Vec3 &direction, float height, float r, int detail) {
    drawConeShape(origin, direction, height, r, detail, true);
}

void drawText(const Vec3 &position, uint32_t flags, const char *format, ...) {
    Context &c = *currentContext;
    va_list args;
    va_start(args, format);
    // Size and colour come from the context's current settings; the other overload takes them from
    // the caller and leaves those settings alone.
    c.addTextFormatted(position, c.getSize(), c.getColor(), flags, format, args);
    va_end(args);
}

void drawText(const Vec3 &position, float size, Color colour, uint32_t flags, const char *format, ...) {
    va_list args;
    va_start(args, format);
    currentContext->addTextFormatted(position, size, colour, flags, format, args);
    va_end(args);
}

// Places an object at from with its z axis facing to, so it maps local space to world and is not a
// view matrix. The two points must differ, as their difference is normalised; an up parallel to
// the view line is handled by alignZ.
Mat4 lookAtMatrix(const Vec3 &from, const Vec3 &to, const Vec3 &up) {
    Mat4 r = alignZ(normalize(to - from), up);
    r.setColumn(3, Vec4(from, 1.0f));
    return r;
}

} // namespace DLR::gizmo
