// The interpolation state of one matched matrix (a world transform or a projection's view
// matrix): the teleport and rotation tests that decide which components blend, and the
// decompositions of this game frame's matrix and the previous one's.
#pragma once

#include <cstdint>

#include "dlr/render/transform_math.h"
#include "dlr/services/matrix.h"

namespace DLR {

struct TransformInterpolation {
    DecomposedTransform slots[2];
    float4 velocity;
    uint8_t currentSlot = 0;
    uint8_t translationOn = 0;
    uint8_t rotationOn = 0;
    uint8_t scaleOn = 0;
    uint8_t skewOn = 0;
    uint8_t perspectiveOn = 0;
    uint8_t decomposeMode = 1;
    uint32_t previousIndex = 0;
    uint8_t matched = 0;

    void checkTranslation(const Matrix4x4 &prev, const Matrix4x4 &cur, uint8_t mode);
    void checkRotation(const Matrix4x4 &prev, const Matrix4x4 &cur, uint8_t rotationMode, uint8_t scaleMode,
                       uint8_t skewMode);
    void setPerspective(uint8_t mode) { perspectiveOn = (mode == 1) ? 1 : 0; }
    void pushDecomposition(const Matrix4x4 &cur, uint8_t mode);
    // The blend of the two matrices at `weight` (0 the previous, 1 the current).
    Matrix4x4 interpolate(float weight, const Matrix4x4 &prev, const Matrix4x4 &cur) const;
};

// The mode bytes of a matrix-group record, by index.
enum TransformGroupMode : uint32_t {
    GroupDecomposeMode = 0,
    GroupTranslationMode = 1,
    GroupRotationMode = 2,
    GroupScaleMode = 3,
    GroupSkewMode = 4,
    GroupPerspectiveMode = 5,
    GroupVertexMode = 6,
    GroupTexcoordMode = 7,
    GroupTileMode = 8,
    GroupOrderingMode = 10,
    GroupAspectMode = 11,
    GroupEditableFlag = 12
};

} // namespace DLR
