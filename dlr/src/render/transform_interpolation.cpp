/*
 * Decides which parts of a transform may be blended between two frames, then builds the in-between
 * matrix. The check methods set the flags and pushDecomposition stores the newest decomposition,
 * so both must run before interpolate reads them. Blending works on decomposed parts when both
 * stored ones are valid, and otherwise on the raw matrices.
 */
#include "dlr/render/transform_interpolation.h"

#include <algorithm>
#include <cmath>

namespace DLR {

namespace {

float4 quaternionProduct(const float4 &a, const float4 &b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

float dot4(const float4 &a, const float4 &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

} // namespace

void TransformInterpolation::checkTranslation(const Matrix4x4 &prev, const Matrix4x4 &cur, uint8_t mode) {
    // Mode 1 forces blending on and other modes except 2 force it off; the velocity is dropped so
    // that a later mode 2 starts from rest.
    if (mode != 2) {
        translationOn = (mode == 1) ? 1 : 0;
        velocity = {};
        return;
    }
    const float4 delta{cur.m[3][0] - prev.m[3][0], cur.m[3][1] - prev.m[3][1], cur.m[3][2] - prev.m[3][2],
                       cur.m[3][3] - prev.m[3][3]};
    const float dist = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    const float vs = std::max(speed, 1e-6f);
    const float ds = std::max(dist, 1e-6f);
    const float cosine = (velocity.x / vs) * (delta.x / ds) + (velocity.y / vs) * (delta.y / ds) +
                         (velocity.z / vs) * (delta.z / ds);
    // Movement against the old velocity has its cosine raised to 1e-6, which makes the ratio huge
    // and reads as a jump.
    const float ratio = dist / std::max(cosine, 1e-6f);
    // After a velocity of 2, a step of 12 the same way gives 12 / 2 = 6 and blends; a step of 30
    // gives 15 and does not.
    translationOn = ((ratio < 5.0f) || (ratio / vs < 10.0f)) ? 1 : 0;
    velocity = delta;
}

void TransformInterpolation::checkRotation(const Matrix4x4 &, const Matrix4x4 &, uint8_t rotationMode,
                                           uint8_t scaleMode, uint8_t skewMode) {
    scaleOn = (scaleMode == 1) ? 1 : 0;
    skewOn = (skewMode == 1) ? 1 : 0;
    if (rotationMode != 2) {
        rotationOn = (rotationMode == 1) ? 1 : 0;
        return;
    }
    // Mode 2 overwrites the scale and skew flags set above: they turn on only if their own mode is
    // 2 too.
    rotationOn = 1;
    scaleOn = (scaleMode == 2) ? 1 : 0;
    skewOn = (skewMode == 2) ? 1 : 0;
}

void TransformInterpolation::pushDecomposition(const Matrix4x4 &cur, uint8_t mode) {
    // The two slots alternate, so writing the other one drops the oldest transform and leaves the
    // last one as the previous.
    const uint8_t s = uint8_t(1 - currentSlot);
    slots[s] = (mode != 0) ? DecomposedTransform(cur) : DecomposedTransform();
    currentSlot = s;
    decomposeMode = mode;
}

Matrix4x4 TransformInterpolation::interpolate(float weight, const Matrix4x4 &prev, const Matrix4x4 &cur) const {
    const DecomposedTransform &curDec = slots[currentSlot];
    const DecomposedTransform &otherDec = slots[1 - currentSlot];
    if ((decomposeMode == 1) && curDec.valid && otherDec.valid) {
        DecomposedTransform prevDec = otherDec;
        if (prevDec.flipped != curDec.flipped) {
            // A half turn about one axis with the two perpendicular scales negated describes
            // the same matrix; take the one whose rotation lies closest to the current one.
            static const float4 halfTurns[3] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
            float4 bestRotation = prevDec.rotation;
            float4 bestScale = prevDec.scale;
            // The absolute value is used because q and -q are the same rotation.
            float best = std::fabs(dot4(prevDec.rotation, curDec.rotation));
            for (int axis = 0; axis < 3; axis++) {
                const float4 rotation = quaternionProduct(prevDec.rotation, halfTurns[axis]);
                float4 scale = prevDec.scale;
                if (axis != 0) {
                    scale.x = -scale.x;
                }
                if (axis != 1) {
                    scale.y = -scale.y;
                }
                if (axis != 2) {
                    scale.z = -scale.z;
                }
                const float score = std::fabs(dot4(rotation, curDec.rotation));
                // For a previous rotation (0, 0, 0, 1) and a current (1, 0, 0, 0) the x half turn
                // scores 1 against 0, and scale (-2, -2, -2) becomes (-2, 2, 2).
                if (score > best) {
                    best = score;
                    bestRotation = rotation;
                    bestScale = scale;
                }
            }
            prevDec.rotation = bestRotation;
            prevDec.scale = bestScale;
        }
        const DecomposedTransform blended = interpolateDecomposed(prevDec, curDec, weight, translationOn != 0,
                                                                  rotationOn != 0, scaleOn != 0, skewOn != 0,
                                                                  perspectiveOn != 0, true);
        return composeMatrix(blended);
    }
    // Here the rotation flag governs the whole upper 3x3, scale and skew included.
    return blendMatrices(prev, cur, translationOn != 0, rotationOn != 0, perspectiveOn != 0, weight);
}

} // namespace DLR
