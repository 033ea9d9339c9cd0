// The interpreter's model of the geometry state the RSP microcode keeps: segments, matrix
// stacks, viewports, vertices, lights, lookAt, fog, texture and render modes, and the state of
// the extended commands. It turns vertex loads and triangles into the current workload's draw
// data.
#pragma once

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>

#include "dlr/gbi/display_list.h"
#include "dlr/render/fixed_rect.h"
#include "dlr/render/gpu_records.h"
#include "dlr/render/transform_math.h"
#include "dlr/services/matrix.h"
#include "dlr/services/vector_types.h"

namespace DLR {

class State;
struct GBI;

// Matrix tests and the split of a combined view x perspective projection.
bool isAffineMatrix(const Matrix4x4 &m);
bool isIdentityMatrix(const Matrix4x4 &m);
bool isCombinedProjection(const Matrix4x4 &m);
void splitProjection(const Matrix4x4 &m, Matrix4x4 &view, Matrix4x4 &proj);

// Each stack here is a fixed array with a separate size field that counts its live entries and
// begins at 1, so the top is entry size - 1. The accessors index without a check, so a size must
// stay between 1 and its array's length; at 0 they would read entry -1.
class RSP {
public:
    // These capacities are signed like the size fields they bound. With 32 live model-view entries
    // the top is entry 31, and one more push would write past the array.
    static constexpr int32_t ModelViewStackSize = 32;
    static constexpr int32_t ProjectionStackSize = 16;
    static constexpr int32_t StackSize = 16;
    static constexpr int32_t GroupStackSize = 256;
    static constexpr uint32_t VertexSlots = 256;
    static constexpr uint32_t LightSlots = 8;

    // One vertex slot: the 16-byte N64 record as host-order words.
    struct Vertex {
        // Host order means a byte is found by shifting, not by its host address: N64 byte n is in
        // words[n / 4] at shift 24 - 8 * (n % 4). Byte 5, for example, is bits 16 to 23 of
        // words[1].
        uint32_t words[4] = {};
    };
    struct Light {
        uint32_t words[4] = {};
    };
    // The low word comes first here, while setOtherMode takes the high word first. A brace
    // initialiser that copies that argument order would swap the two.
    struct OtherMode {
        uint32_t L = 0;
        uint32_t H = 0;
    };

    explicit RSP(State *state);

    void reset();
    void resetExtended();
    void setGBI(const GBI &gbi);
    void setNoN(uint8_t value);
    // Everything the next workload needs is sent into it again.
    void markChangedForNextWorkload();

    // Addresses.
    uint32_t fromSegmented(uint32_t address) const;
    uint32_t fromSegmentedMasked(uint32_t address) const;
    uint32_t fromSegmentedMaskedWord(uint32_t address) const;
    // The index wraps at 16, so 17 writes segment 1 and no index can leave the array. The base is
    // stored as given, without masking.
    void setSegment(uint32_t index, uint32_t base) { segments[index & 15] = base; }

    // Matrices.
    void matrix(uint32_t address, uint8_t params);
    void matrixFloat(uint32_t address, uint8_t params);
    // Takes a matrix that is already decoded, so it does not depend on the number format it was
    // stored in.
    void applyMatrix(const Matrix4x4 &m, uint32_t address, uint8_t params);
    void popMatrix(uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    void insertMatrix(uint32_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void setModelViewProjChanged(bool value) { modelViewProjChanged = value ? 1 : 0; }
    void computeModelViewProj();
    void setExtendedMatrixA(uint32_t address);
    void setExtendedMatrixB(uint32_t address);

    // Matrix groups.
    void setMatrixGroup(uint32_t id, bool push, bool projection, const uint8_t (&modes)[13], bool editByAddress,
                        bool editByAddressAgain);
    void popMatrixGroup(uint32_t count, bool projection);

    // Vertices.
    void loadVertices(uint32_t address, uint32_t count, uint32_t first);
    void loadVerticesColorIndexed(uint32_t address, uint32_t count, uint32_t first);
    void loadVerticesWithSecondPosition(uint32_t address, uint32_t count, uint32_t first);
    void processVertices(uint32_t address, uint32_t start, uint32_t end, uint32_t recordSize);
    // The address is resolved when the command runs and the result is kept, so a later setSegment
    // does not move the table.
    void setColorTable(uint32_t address) { colorTableAddress = fromSegmentedMasked(address); }
    void setVertexArray(bool enabled, uint32_t slot, uint32_t address, uint32_t base);
    void modifyVertex(uint32_t slot, uint32_t attribute, uint32_t value);

    // Projections and triangles.
    // 1 for a perspective projection, 2 for an orthographic one.
    uint32_t projectionType() const {
        const Matrix4x4 &proj = projStack[projectionStackSize - 1];
        // A perspective matrix takes w from z alone and has 0 at [3][3], where an orthographic one
        // has 1. An all-zero matrix has that 0 too, so the y scale must also be nonzero, or it
        // would count as perspective. fabs keeps a vertically flipped projection perspective:
        // [3][3] = 0 with [1][1] = -1.7 gives 1, while all zeros give 2.
        return (proj.m[3][3] == 0.0f && std::fabs(proj.m[1][1]) > 1e-6f) ? 1 : 2;
    }
    void beginProjection(uint32_t type);
    void drawTriangle(uint32_t a, uint32_t b, uint32_t c, bool raw);
    void drawTriangleSlots(uint32_t a, uint32_t b, uint32_t c) { drawTriangle(a, b, c, false); }
    // The command pointer is passed by address so that a taken branch can redirect the caller's
    // walk of the display list.
    void branchOnDepth(uint32_t address, uint32_t slot, uint32_t value, DisplayList **command);
    void branchOnW(uint32_t address, uint32_t slot, uint32_t value, DisplayList **command);
    void beginVertexTest(uint32_t slot);
    void endVertexTest();

    // Setters.
    void setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportDefault(uint32_t address) {
        // Until the default fields are changed, this passes origin 0x800 and offsets 0 and 0.
        setViewport(address, defaultViewportOrigin, defaultViewportOffsetX, defaultViewportOffsetY);
    }
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setClipRatio(uint32_t index, int16_t value);
    void setClipRatioAll(int16_t value);
    void setFog(int16_t multiplier, int16_t offset);
    void setLight(uint32_t index, uint32_t address);
    void setLightColor(uint32_t index, uint32_t color);
    void setLightCount(uint32_t count);
    void setLookAt(uint32_t index, uint32_t address);
    void setLookAtVectors(const float3 &x, const float3 &y);
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    // The first argument names the bits that survive, so bits to clear are zeros in it. Mode 5
    // with keepMask 4 and setBits 2 becomes 6.
    void modifyGeometryMode(uint32_t keepMask, uint32_t setBits);
    void pushGeometryMode();
    void popGeometryMode();
    void setOtherMode(uint32_t high, uint32_t low);
    // Only the field of `length` bits at `shift` changes. Length 2 at shift 20 covers mask
    // 0x300000.
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    void setObjRenderMode(uint32_t value);
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setForceBranch(bool value) { forceBranch = value ? 1 : 0; }

    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }
    // The reference names a stack entry, not "the top": after a push or pop it still refers to the
    // old entry, so fetch it again.
    const OtherMode &otherMode() const { return otherModeStack[otherModeStackSize - 1]; }
    const Matrix4x4 &modelView() const { return modelViewStack[modelViewStackSize - 1]; }
    const RSPViewport &viewport() const { return viewportStack[viewportStackSize - 1]; }
    // The 16 bytes of a light slot in N64 order.
    uint8_t lightByte(uint32_t slot, uint32_t offset) const;

    // Not owned: the State holds this RSP through a unique_ptr.
    State *state;
    std::array<Matrix4x4, ModelViewStackSize> modelViewStack;
    // Parallel to modelViewStack, so one index must serve the matrix and both of its addresses.
    std::array<uint32_t, ModelViewStackSize> modelViewSegmentedAddresses = {};
    std::array<uint32_t, ModelViewStackSize> modelViewPhysicalAddresses = {};
    int32_t modelViewStackSize = 1;
    // These four matrix arrays and the two address arrays share projectionStackSize, so a push or
    // pop moves all of them together.
    std::array<Matrix4x4, ProjectionStackSize> viewStack;
    std::array<Matrix4x4, ProjectionStackSize> projStack;
    std::array<Matrix4x4, ProjectionStackSize> viewProjStack;
    std::array<Matrix4x4, ProjectionStackSize> invViewProjStack;
    std::array<uint32_t, ProjectionStackSize> projectionSegmentedAddresses = {};
    std::array<uint32_t, ProjectionStackSize> projectionPhysicalAddresses = {};
    int32_t projectionStackSize = 1;
    uint16_t viewProjIndex = 0;
    uint16_t worldIndex = 0;
    uint16_t fogIndex = 0;
    uint16_t lightIndex = 0;
    uint16_t lookAtIndex = 0;
    uint8_t lightCount = 0;
    uint8_t projectionChanged = 0;
    uint8_t invViewProjValid = 0;
    uint8_t viewportChanged = 0;
    Matrix4x4 modelViewProj;
    uint8_t modelViewProjChanged = 0;
    uint8_t modelViewProjForced = 0;
    // Starts at -1, which is no valid index, so test it before using it as one.
    int32_t projectionIndex = -1;
    std::array<RSPViewport, StackSize> viewportStack = {};
    int32_t viewportStackSize = 1;
    int16_t clipRatio[4] = {1, 1, -1, -1};
    std::array<Vertex, VertexSlots> vertices = {};
    std::array<uint32_t, VertexSlots> vertexIndices = {};
    // One slot number indexes vertices, vertexIndices and this set. Operator [] checks no bounds
    // on any of them, so a slot must be below 256.
    std::bitset<VertexSlots> usedVertices;
    std::array<Light, LightSlots> lights = {};
    int32_t numLights = 0;
    int32_t curFogIndex = 0;
    int32_t curLightIndex = 0;
    int32_t curLightCount = 0;
    int32_t curLookAtIndex = 0;
    uint32_t colorTableAddress = 0;
    uint8_t fogChanged = 0;
    uint8_t lightsChanged = 0;
    uint8_t lookAtChanged = 0;
    float3 lookAt[2];
    std::array<OtherMode, StackSize> otherModeStack = {};
    int32_t otherModeStackSize = 1;
    std::array<uint32_t, StackSize> geometryModeStack = {};
    int32_t geometryModeStackSize = 1;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t textureOn = 0;
    uint16_t textureScaleS = 0;
    uint16_t textureScaleT = 0;
    uint32_t objRenderMode = 0;
    struct {
        // Floats, though setFog takes signed 16-bit values; a float holds each such value exactly.
        float mul = 0.0f;
        float offset = 0.0f;
    } fog;
    uint8_t NoN = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontValue = 0;
    // Fields and not constants, starting at 0: a test such as params & mtxPushBit cannot succeed
    // until the bit has been given a value.
    uint32_t mtxProjectionBit = 0;
    uint32_t mtxLoadBit = 0;
    uint32_t mtxPushBit = 0;
    uint32_t shadingSmoothBit = 0;
    std::array<uint32_t, 16> segments = {};
    // S2DEX scratch.
    alignas(8) uint8_t objectBuffer[256] = {};
    uint32_t objectStatus[4] = {};
    uint8_t objectStatusByte = 0;
    uint16_t defaultViewportOrigin = 0x800;
    int16_t defaultViewportOffsetX = 0;
    int16_t defaultViewportOffsetY = 0;
    // Parallel to viewportStack. Entries start at 0, not at the 0x800 of defaultViewportOrigin.
    std::array<uint16_t, StackSize> viewportOrigins = {};
    uint8_t vertexTestMode = 0;
    uint32_t vertexTestIndex = 0;
    std::array<TransformGroup, GroupStackSize> modelViewMatrixGroups;
    int32_t modelViewMatrixGroupsSize = 1;
    uint8_t modelViewMatrixGroupsChanged = 0;
    int32_t modelViewMatrixGroupIndex = 0;
    std::array<TransformGroup, GroupStackSize> projectionMatrixGroups;
    int32_t projectionMatrixGroupsSize = 1;
    uint8_t projectionMatrixGroupsChanged = 0;
    int32_t projectionMatrixGroupIndex = 0;
    Matrix4x4 extMatrixA;
    Matrix4x4 extMatrixB;
    Matrix4x4 extMatrixAB;
    // Twelve floats leave no room for the constant fourth part of a 4x4 matrix, so this form suits
    // affine transforms only.
    float4 extMatrixAB3x4[3];
    Matrix4x4 invExtMatrixA;
    Matrix4x4 invExtMatrixB;
    Matrix4x4 invExtMatrixAB;
    // Two arrays exist, so a slot here is 0 or 1.
    uint32_t vertexArrayAddress[2] = {};
    uint32_t vertexArrayBase[2] = {};
    uint8_t vertexArrayEnabled[2] = {};
    uint8_t forceBranch = 0;
    // The clip rectangle of the top viewport and the clip ratios, computed when first needed.
    FixedRect viewportClip;
    // Must go back to false whenever the top viewport or a clip ratio changes, pops included, or
    // the old rectangle stays in use.
    bool viewportClipValid = false;

private:
    // Copies `bytes` bytes of RDRAM at a physical address; false (nothing copied) outside RDRAM.
    bool readRDRAM(uint32_t address, void *out, uint32_t bytes) const;
    // An N64 fixed-point matrix is 64 bytes: sixteen integer halves, then sixteen fraction halves.
    // Integer 1 with fraction 0x8000 is 1.5.
    bool readFixedMatrix(uint32_t address, Matrix4x4 &m) const;
    bool readFloatMatrix(uint32_t address, Matrix4x4 &m) const;
    void updateExtendedMatrixAB();
    void forwardOtherMode();
    float3 rotateByExtended(float x, float y, float z) const;
    // Use `index` only when this returns true.
    bool branchTarget(uint32_t slot, uint32_t &index) const;
    void takeBranch(uint32_t address, DisplayList **command);
};

} // namespace DLR
