/*
 * Keeps the matrix stacks, matrix groups, segment addressing and reset state of the geometry
 * processor. A matrix command resolves its address, reads RDRAM and changes the top of the
 * modelview or projection stack; a projection is held both whole and as separate view and
 * projection parts. Most changes raise a flag instead of recomputing at once, and beginProjection
 * later copies the flagged projection state into the workload. The parameter bits tested by
 * applyMatrix come from setGBI, so setGBI has to run before the first matrix command.
 */
#include "dlr/gbi/rsp.h"

#include <cmath>
#include <cstring>

#include "dlr/gbi/gbi.h"
#include "dlr/gbi/state.h"
#include "dlr/render/fixed_rect.h"
#include "dlr/render/workload.h"

namespace DLR {

namespace {

Matrix4x4 zeroMatrix() { return Matrix4x4(); }

bool hasNaN(const Matrix4x4 &m) {
    for (const auto &row : m.m) {
        for (float v : row) {
            if (std::isnan(v)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Vectors are rows, so the fourth column produces w, and exactly (0, 0, 0, 1) leaves w as it was.
// applyMatrix uses this to tell a camera transform from a projection.
bool isAffineMatrix(const Matrix4x4 &m) {
    return m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
}

bool isIdentityMatrix(const Matrix4x4 &m) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            if (m.m[i][j] != (i == j ? 1.0f : 0.0f)) {
                return false;
            }
        }
    }
    return true;
}

// A plain orthographic matrix has 1 in the last element and a plain perspective matrix has 0.
// Another value suggests a camera multiplied in: a perspective with -1 in row 2, column 3, after a
// view translation of z -100, gives 100.
bool isCombinedProjection(const Matrix4x4 &m) {
    return std::fabs(1.0f - m.m[3][3]) >= 1e-6f && std::fabs(m.m[3][3]) >= 1e-6f;
}

// Solves m = view * proj for a perspective with a fixed layout: a diagonal scale, -1 in [2][3], a
// depth offset in [3][2] and 0 in [3][3].
void splitProjection(const Matrix4x4 &m, Matrix4x4 &view, Matrix4x4 &proj) {
    view = Matrix4x4::identity();
    proj = Matrix4x4::identity();
    proj.m[2][3] = -1.0f;
    proj.m[3][3] = 0.0f;
    for (int i = 0; i < 4; i++) {
        // With that layout the w column of m is the view's z column negated, so it can be read
        // straight back.
        view.m[i][2] = -m.m[i][3];
    }
    // In row 0 the view has no translation term, which leaves m[0][2] = view[0][2] * proj[2][2].
    // Row 3 does have one, so the next line subtracts the scaled part to find the offset.
    proj.m[2][2] = m.m[0][2] / -m.m[0][3];
    proj.m[3][2] = m.m[3][2] - proj.m[2][2] * view.m[3][2];
    // The first two columns of a rotation have length 1, so the length of each column of m is the
    // projection scale. Dividing by it below restores the view.
    proj.m[0][0] = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[1][0] * m.m[1][0] + m.m[2][0] * m.m[2][0]);
    proj.m[1][1] = std::sqrt(m.m[0][1] * m.m[0][1] + m.m[1][1] * m.m[1][1] + m.m[2][1] * m.m[2][1]);
    for (int i = 0; i < 4; i++) {
        view.m[i][0] = m.m[i][0] / proj.m[0][0];
        view.m[i][1] = m.m[i][1] / proj.m[1][1];
    }
    // A view whose x axis has no depth part gives 0 / 0 above, and so does a column of length
    // zero. The whole matrix then counts as projection with an identity view, and their product is
    // still m.
    if (hasNaN(view) || hasNaN(proj)) {
        view = Matrix4x4::identity();
        proj = m;
    }
}

RSP::RSP(State *state) : state(state) {
    // The group arrays are filled here because resetExtended restores only their first entry.
    modelViewMatrixGroups.fill(TransformGroup());
    projectionMatrixGroups.fill(TransformGroup());
    reset();
}

void RSP::reset() {
    // A size counts entries in use and the top is at size - 1, so each stack starts at 1 and the
    // pop methods never go below it.
    modelViewStackSize = 1;
    projectionStackSize = 1;
    viewportStackSize = 1;
    geometryModeStackSize = 1;
    otherModeStackSize = 1;

    modelViewStack.fill(zeroMatrix());
    modelViewSegmentedAddresses.fill(0);
    modelViewPhysicalAddresses.fill(0);
    vertices.fill(Vertex());
    vertexIndices.fill(0);
    usedVertices.reset();
    // Only the bottom entry is cleared here; pushProjectionMatrix writes each higher entry before
    // it becomes the top.
    viewStack[0] = zeroMatrix();
    projStack[0] = zeroMatrix();
    viewProjStack[0] = zeroMatrix();
    invViewProjStack[0] = zeroMatrix();
    lights.fill(Light());
    segments.fill(0);
    viewportStack[0] = RSPViewport();

    // The order is first x, first y, second x, second y. drawTriangle subtracts ratio times scale
    // from the viewport centre, so 1 and -1 give opposite edges.
    clipRatio[0] = 1;
    clipRatio[1] = 1;
    clipRatio[2] = -1;
    clipRatio[3] = -1;
    viewportClipValid = false;
    textureTile = 0;
    textureLevels = 0;
    textureOn = 0;
    textureScaleS = 0;
    textureScaleT = 0;
    viewProjIndex = 0;
    worldIndex = 0;
    fogIndex = 0;
    lightIndex = 0;
    lookAtIndex = 0;
    lightCount = 0;
    projectionIndex = -1;
    projectionChanged = 0;
    invViewProjValid = 0;
    viewportChanged = 0;
    lightsChanged = 0;
    modelViewProj = zeroMatrix();
    modelViewProjChanged = 0;
    modelViewProjForced = 0;

    numLights = 0;
    curFogIndex = 0;
    curLightIndex = 0;
    curLightCount = 0;
    curLookAtIndex = 0;
    colorTableAddress = 0;
    lookAt[0] = {};
    lookAt[1] = {};
    otherModeStack[0].L = 0;

    otherModeStack[0].H = 0x00080CFF;
    geometryModeStack[0] = 0x00800000;
    fogChanged = 1;
    lookAtChanged = 1;

    resetExtended();
}

void RSP::resetExtended() {
    // 0x800 stands for no origin; the rectangle code treats smaller values as a position across
    // the image.
    defaultViewportOrigin = 0x800;
    defaultViewportOffsetX = 0;
    defaultViewportOffsetY = 0;
    viewportOrigins[0] = 0x800;
    vertexTestMode = 0;
    vertexTestIndex = 0;
    modelViewMatrixGroups[0] = TransformGroup();
    projectionMatrixGroups[0] = TransformGroup();
    modelViewMatrixGroupsSize = 1;
    projectionMatrixGroupsSize = 1;
    modelViewMatrixGroupsChanged = 0;
    projectionMatrixGroupsChanged = 0;
    modelViewMatrixGroupIndex = 0;
    projectionMatrixGroupIndex = 0;
    extMatrixA = Matrix4x4::identity();
    extMatrixB = Matrix4x4::identity();
    extMatrixAB = Matrix4x4::identity();
    invExtMatrixA = Matrix4x4::identity();
    invExtMatrixB = Matrix4x4::identity();
    invExtMatrixAB = Matrix4x4::identity();
    for (int i = 0; i < 3; i++) {
        extMatrixAB3x4[i] = {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0.0f};
    }
    for (int i = 0; i < 2; i++) {
        vertexArrayAddress[i] = 0;
        vertexArrayBase[i] = 0;
        vertexArrayEnabled[i] = 0;
    }
    forceBranch = 0;
}

// Recorded indices point into the arrays of one workload. Raising the flags makes the state go
// into the next workload again, and projectionIndex -1 drops the old reference. The viewport needs
// no flag here, because beginProjection writes it whenever the projection changed.
void RSP::markChangedForNextWorkload() {
    fogChanged = 1;
    lightsChanged = 1;
    lookAtChanged = 1;
    projectionChanged = 1;
    modelViewProjChanged = 1;
    projectionIndex = -1;
}

// Flag values differ between microcodes, so they are looked up once here and kept as plain
// members. A cull value of 0 turns off the matching test in drawTriangle.
void RSP::setGBI(const GBI &gbi) {
    NoN = gbi.noN;
    cullBothMask = gbi.constant(GeometryCullBoth);
    cullFrontValue = gbi.constant(GeometryCullFront);
    mtxProjectionBit = gbi.constant(MtxProjection);
    mtxLoadBit = gbi.constant(MtxLoad);
    mtxPushBit = gbi.constant(MtxPush);
    shadingSmoothBit = gbi.constant(GeometryShadingSmooth);
}

void RSP::setNoN(uint8_t value) {
    if (value != NoN) {
        // Triangles already collected belong to the old value, so they have to go out before it
        // changes.
        state->flush();
        NoN = value;
    }
}

// Addresses.

uint32_t RSP::fromSegmented(uint32_t address) const {
    // With extended RDRAM an address with the top bit set is direct and skips the segment table.
    if (state->extendedRDRAM && (address & 0x80000000u) != 0) {
        return address;
    }
    // Bits 24 to 27 select the segment and the low 24 bits are the offset: 0x06001234 with segment
    // 6 at 0x00200000 gives 0x00201234.
    return (address & 0x00FFFFFF) + segments[(address >> 24) & 0xF];
}

uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    const uint32_t a = fromSegmented(address);
    if (state->extendedRDRAM && (a & 0x80000000u) != 0) {
        return a & 0x7FFFFFFF;
    }
    // Keeps 24 bits and aligns down to 8 bytes, so 0x00201237 becomes 0x00201230. Extended
    // addresses lose only their top bit and are not aligned.
    return a & 0x00FFFFF8;
}

uint32_t RSP::fromSegmentedMaskedWord(uint32_t address) const {
    const uint32_t a = fromSegmented(address);
    if (state->extendedRDRAM && (a & 0x80000000u) != 0) {
        return a & 0x7FFFFFFF;
    }
    // Aligns to 4 bytes instead of 8: 0x00201237 becomes 0x00201234.
    return a & 0x00FFFFFC;
}

bool RSP::readRDRAM(uint32_t address, void *out, uint32_t bytes) const {
    // Written as a subtraction because address + bytes could wrap past 32 bits; the first test
    // keeps the subtraction from going below zero. On failure the output is left as it was, which
    // the matrix setters rely on.
    if (bytes > state->rdramSize || address > state->rdramSize - bytes) {
        return false;
    }
    std::memcpy(out, state->RDRAM + address, bytes);
    return true;
}

bool RSP::readFixedMatrix(uint32_t address, Matrix4x4 &m) const {
    uint32_t words[16];
    if (!readRDRAM(address, words, sizeof(words))) {
        return false;
    }
    m = fixedMatrixToFloat(words);
    return true;
}

bool RSP::readFloatMatrix(uint32_t address, Matrix4x4 &m) const {
    // RDRAM is held as 32-bit words in host order, so floats can be copied without swapping.
    return readRDRAM(address, &m.m[0][0], sizeof(m.m));
}

uint8_t RSP::lightByte(uint32_t slot, uint32_t offset) const {
    const uint32_t word = lights[slot & 7].words[(offset >> 2) & 3];
    // Byte 0 is the top byte of a word: offset 5 reads word 1 with a shift of 16. Slot and offset
    // are masked, so out-of-range values wrap around.
    return uint8_t(word >> (24 - 8 * (offset & 3)));
}

// Matrices.

void RSP::matrix(uint32_t address, uint8_t params) {
    Matrix4x4 m;
    // An unreadable address skips the command and leaves both stacks alone.
    if (readFixedMatrix(fromSegmentedMasked(address), m)) {
        applyMatrix(m, address, params);
    }
}

void RSP::matrixFloat(uint32_t address, uint8_t params) {
    Matrix4x4 m;
    if (readFloatMatrix(fromSegmentedMasked(address), m)) {
        applyMatrix(m, address, params);
    }
}

void RSP::applyMatrix(const Matrix4x4 &m, uint32_t address, uint8_t params) {
    if ((params & mtxProjectionBit) == 0) {
        // On a full stack the push is skipped, but the load or multiply below still replaces the
        // top.
        if ((params & mtxPushBit) != 0 && modelViewStackSize < ModelViewStackSize) {
            modelViewStack[modelViewStackSize] = modelViewStack[modelViewStackSize - 1];
            modelViewSegmentedAddresses[modelViewStackSize] = modelViewSegmentedAddresses[modelViewStackSize - 1];
            modelViewPhysicalAddresses[modelViewStackSize] = modelViewPhysicalAddresses[modelViewStackSize - 1];
            modelViewStackSize++;
        }
        const int32_t top = modelViewStackSize - 1;
        // With row vectors the new matrix goes on the left, so it acts on a vertex before the
        // older ones.
        modelViewStack[top] = (params & mtxLoadBit) != 0 ? m : m * modelViewStack[top];
        modelViewSegmentedAddresses[top] = address;
        modelViewPhysicalAddresses[top] = fromSegmentedMasked(address);
        modelViewProjChanged = 1;
        return;
    }
    const int32_t t = projectionStackSize - 1;
    if ((params & mtxLoadBit) != 0) {
        viewProjStack[t] = m;
        // An ordinary projection goes wholly into the projection part with an identity view. One
        // with a camera baked in is split, so that the view can be stored on its own.
        if (!isCombinedProjection(m)) {
            projStack[t] = m;
            viewStack[t] = Matrix4x4::identity();
        } else {
            splitProjection(m, viewStack[t], projStack[t]);
        }
    } else {
        viewProjStack[t] = m * viewProjStack[t];
        // The usual sequence loads a perspective and then multiplies a look-at matrix, which is
        // affine and belongs in the view. Identity would change neither part and takes the other
        // branch.
        if (isAffineMatrix(m) && !isIdentityMatrix(m)) {
            viewStack[t] = m * viewStack[t];
        } else {
            projStack[t] = m * projStack[t];
        }
    }
    projectionSegmentedAddresses[t] = address;
    projectionPhysicalAddresses[t] = fromSegmentedMasked(address);
    projectionChanged = 1;
    invViewProjValid = 0;
    modelViewProjChanged = 1;
}

void RSP::popMatrix(uint32_t count) {
    // Stops at the bottom entry, so a count larger than the depth does no harm.
    for (uint32_t i = 0; i < count && modelViewStackSize > 1; i++) {
        modelViewStackSize--;
        modelViewProjChanged = 1;
    }
}

void RSP::pushProjectionMatrix() {
    if (projectionStackSize >= ProjectionStackSize) {
        return;
    }
    const int32_t t = projectionStackSize - 1;
    // The new top equals the old one, so no changed flag is raised; the pop does raise them.
    viewStack[t + 1] = viewStack[t];
    projStack[t + 1] = projStack[t];
    viewProjStack[t + 1] = viewProjStack[t];
    invViewProjStack[t + 1] = invViewProjStack[t];
    projectionSegmentedAddresses[t + 1] = projectionSegmentedAddresses[t];
    projectionPhysicalAddresses[t + 1] = projectionPhysicalAddresses[t];
    projectionStackSize++;
}

void RSP::popProjectionMatrix() {
    if (projectionStackSize <= 1) {
        return;
    }
    projectionStackSize--;
    modelViewProjChanged = 1;
    projectionChanged = 1;
    invViewProjValid = 0;
}

void RSP::insertMatrix(uint32_t offset, uint32_t value) {
    // The shifted offset selects one of three blocks of 0x40 bytes: modelview, view-projection, or
    // their product. For example 0xFFC4 + 0x80 wraps to 0x44, which is byte 4 of the
    // view-projection and so elements 2 and 3 of row 0.
    uint32_t u = (offset + 0x80) & 0xFFFF;
    if (u >= 0xC0) {
        return;
    }
    Matrix4x4 *target;
    if (u < 0x40) {
        target = &modelViewStack[modelViewStackSize - 1];
    } else if (u < 0x80) {
        target = &viewProjStack[projectionStackSize - 1];
        projectionChanged = 1;
        invViewProjValid = 0;
        u -= 0x40;
    } else {
        target = &modelViewProj;
        modelViewProjForced = 1;
        u -= 0x80;
    }
    // The first 0x20 bytes of a block hold the signed integer halves of the 16 elements, the next
    // 0x20 the unsigned fractions.
    const bool integer = u < 0x20;
    if (!integer) {
        u -= 0x20;
    }
    // The word holds elements u / 2 and u / 2 + 1 of the row-by-row order.
    const uint32_t first = u >> 1;
    const uint16_t parts[2] = {uint16_t(value >> 16), uint16_t(value)};
    for (uint32_t k = 0; k < 2; k++) {
        const uint32_t element = first + k;
        // At u 0x1E the first half is element 15 and the second would lie past the matrix.
        if (element >= 16) {
            break;
        }
        const int row = int(element >> 2);
        const int column = int(element & 3);
        if (integer) {
            setFixedMatrixInteger(*target, row, column, int16_t(parts[k]));
        } else {
            setFixedMatrixFraction(*target, row, column, parts[k]);
        }
    }
}

void RSP::forceMatrix(uint32_t address) {
    Matrix4x4 m;
    if (!readFixedMatrix(fromSegmentedMasked(address), m)) {
        return;
    }
    modelViewProj = m;
    // A pending recomputation would replace the forced matrix, so the request is withdrawn; a
    // later matrix command raises it again.
    modelViewProjChanged = 0;
    modelViewProjForced = 1;
}

void RSP::computeModelViewProj() {
    modelViewProj = modelView() * viewProjStack[projectionStackSize - 1];
    modelViewProjChanged = 0;
    modelViewProjForced = 0;
}

void RSP::updateExtendedMatrixAB() {
    extMatrixAB = extMatrixA * extMatrixB;
    for (int i = 0; i < 3; i++) {
        extMatrixAB3x4[i] = {extMatrixAB.m[i][0], extMatrixAB.m[i][1], extMatrixAB.m[i][2], extMatrixAB.m[i][3]};
    }
    invExtMatrixAB = invertMatrix(extMatrixAB);
    // The combined inverse enters each stored projection, so a new one is due even though the
    // stacks didn't change.
    projectionChanged = 1;
    modelViewProjChanged = 1;
    lightsChanged = 1;
    lookAtChanged = 1;
}

void RSP::setExtendedMatrixA(uint32_t address) {
    if (!readFloatMatrix(fromSegmentedMasked(address), extMatrixA)) {
        return;
    }
    invExtMatrixA = invertMatrix(extMatrixA);
    updateExtendedMatrixAB();
}

void RSP::setExtendedMatrixB(uint32_t address) {
    if (!readFloatMatrix(fromSegmentedMasked(address), extMatrixB)) {
        return;
    }
    invExtMatrixB = invertMatrix(extMatrixB);
    updateExtendedMatrixAB();
}

// Matrix groups.

void RSP::setMatrixGroup(uint32_t id, bool push, bool projection, const uint8_t (&modes)[13], bool editByAddress,
                         bool editByAddressAgain) {
    // In this mode id is an address. The mode bytes of groups already recorded for the matrix at
    // that address are rewritten, and the group stacks stay as they are.
    if (editByAddress && editByAddressAgain) {
        Workload *w = state->currentWorkload();
        if (w == nullptr) {
            return;
        }
        DrawData &d = w->drawData;
        const uint32_t a = fromSegmentedMasked(id);
        const auto range = w->transformGroupsB.equal_range(a);
        for (auto it = range.first; it != range.second; ++it) {
            const uint32_t value = it->second;
            uint32_t g;
            if (projection && value < d.projectionWordsB.size()) {
                g = d.projectionWordsB[value];
            } else if (value < d.projectionWordsA.size()) {
                g = d.projectionWordsA[value];
            } else {
                continue;
            }
            // Only records whose last mode byte is 1 accept the edit. That byte is overwritten
            // too, so a new value other than 1 closes the record to further edits.
            if (g < d.extendedRecords.size() && d.extendedRecords[g].modes[12] == 1) {
                std::memcpy(d.extendedRecords[g].modes, modes, 13);
            }
        }
        return;
    }
    auto &stack = projection ? projectionMatrixGroups : modelViewMatrixGroups;
    int32_t &size = projection ? projectionMatrixGroupsSize : modelViewMatrixGroupsSize;
    // The new top needs no copy from below, as id and modes are written next. On a full stack the
    // current top is replaced.
    if (push && size < GroupStackSize) {
        size++;
    }
    TransformGroup &top = stack[size - 1];
    top.id = id;
    std::memcpy(top.modes, modes, 13);
    (projection ? projectionMatrixGroupsChanged : modelViewMatrixGroupsChanged) = 1;
}

void RSP::popMatrixGroup(uint32_t count, bool projection) {
    int32_t &size = projection ? projectionMatrixGroupsSize : modelViewMatrixGroupsSize;
    uint8_t &changed = projection ? projectionMatrixGroupsChanged : modelViewMatrixGroupsChanged;
    while (count > 0 && size > 1) {
        size--;
        changed = 1;
        count--;
    }
}

} // namespace DLR
