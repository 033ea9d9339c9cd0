// The RSP model on synthetic RDRAM: segments, matrices, vertices, triangles and setters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "dlr/gbi/rsp.h"
#include "support/gbi/interpreter_fixture.h"

namespace {

using DLR::Matrix4x4;
using dlr_test::Interpreter;
using dlr_test::matrixDifference;
using dlr_test::perspective;
using dlr_test::rigid;

// Rounds each element to the nearest multiple of 1/65536, the step of the RSP's fixed-point
// matrices, so that a reference computed from the result starts from what the model reads back.
// For example, 0.3 becomes 19661 / 65536, about 0.300003.
Matrix4x4 quantized(const Matrix4x4 &m) {
    Matrix4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = float(double(std::lround(double(m.m[i][j]) * 65536.0)) / 65536.0);
        }
    }
    return r;
}

TEST(RSPMatrices, ProjectionLoadsSplitOnlyCombinedMatrices) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    const uint8_t load = uint8_t(rsp.mtxLoadBit | rsp.mtxProjectionBit);

    Matrix4x4 ortho = Matrix4x4::identity();
    ortho.m[0][0] = 0.5f;
    const Matrix4x4 persp = perspective(1.5f, 2.0f, -1.2f, -3.0f);
    for (const Matrix4x4 &m : {persp, ortho}) {
        // The load bit replaces the current projection. Neither matrix may be split here: the
        // stack keeps its exact bits, the view stays identity and the product equals the input.
        rsp.applyMatrix(m, 0x100, load);
        EXPECT_TRUE(rsp.projStack[0].sameBits(m));
        EXPECT_TRUE(DLR::isIdentityMatrix(rsp.viewStack[0]));
        EXPECT_TRUE(rsp.viewProjStack[0].sameBits(m));
    }

    // m33 = 2.5: a rigid view with translation z -2.5 times a perspective.
    const Matrix4x4 view = rigid(30.0f, 1.0f, 2.0f, -2.5f);
    // In row-vector form the view comes first, so m33 is the view's z translation times the
    // perspective's m23: -2.5 x -1 = 2.5.
    const Matrix4x4 combined = view * persp;
    ASSERT_FLOAT_EQ(combined.m[3][3], 2.5f);
    rsp.applyMatrix(combined, 0x140, load);
    // The split is judged by its product, with a tolerance because both parts are recomputed in
    // floating point. The two checks after it pin the projection part to a pure perspective, with
    // m33 at 0 and m23 at -1.
    EXPECT_LT(matrixDifference(rsp.viewStack[0] * rsp.projStack[0], combined), 1e-4);
    EXPECT_EQ(rsp.projStack[0].m[3][3], 0.0f);
    EXPECT_EQ(rsp.projStack[0].m[2][3], -1.0f);
    EXPECT_EQ(rsp.projectionPhysicalAddresses[0], 0x140u);

    // Zero-length columns give NaN: the whole matrix stays the projection.
    Matrix4x4 degenerate;
    // This is the same m33 that led to a split above, so the outcome here comes from the failed
    // decomposition and not from the choice to attempt one.
    degenerate.m[3][3] = 2.5f;
    rsp.applyMatrix(degenerate, 0x180, load);
    EXPECT_TRUE(rsp.projStack[0].sameBits(degenerate));
    EXPECT_TRUE(DLR::isIdentityMatrix(rsp.viewStack[0]));

    // Multiplying by an exact identity multiplies the projection part, an affine one the view.
    rsp.applyMatrix(persp, 0x100, load);
    // Without the load bit the matrix multiplies the current projection. Here the view part must
    // stay identity and the projection part must keep its bits.
    rsp.applyMatrix(Matrix4x4::identity(), 0x1C0, uint8_t(rsp.mtxProjectionBit));
    EXPECT_TRUE(rsp.projStack[0].sameBits(persp));
    EXPECT_TRUE(DLR::isIdentityMatrix(rsp.viewStack[0]));
    const Matrix4x4 move = rigid(0.0f, 3.0f, 0.0f, 0.0f);
    rsp.applyMatrix(move, 0x1C0, uint8_t(rsp.mtxProjectionBit));
    // The view was identity before, so after one multiplication it equals the move itself, while
    // the projection part is not touched at all.
    EXPECT_LT(matrixDifference(rsp.viewStack[0], move), 1e-6);
    EXPECT_TRUE(rsp.projStack[0].sameBits(persp));
    // A changed projection has to invalidate the cached inverse along with raising the change
    // flag, or later users of the inverse would work with the old matrix.
    EXPECT_EQ(rsp.invViewProjValid, 0);
    EXPECT_EQ(rsp.projectionChanged, 1);
}

TEST(RSPMatrices, FixedPointLoadsPushesAndPops) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    Matrix4x4 m = rigid(45.0f, -3.25f, 7.5f, 100.0f);
    it.putFixedMatrix(0x2000, m);
    // Segment 6 starts at 0x1000, so the segmented address 0x06001000 resolves to 0x1000 + 0x1000
    // = 0x2000, where the matrix was put. The stack remembers both forms of the address.
    rsp.setSegment(6, 0x1000);
    rsp.matrix(0x06001000, uint8_t(rsp.mtxLoadBit));
    EXPECT_LT(matrixDifference(rsp.modelView(), m), 1e-3);
    EXPECT_EQ(rsp.modelViewSegmentedAddresses[0], 0x06001000u);
    EXPECT_EQ(rsp.modelViewPhysicalAddresses[0], 0x2000u);

    // 40 pushes: the stack stops at 32 and the top keeps being replaced.
    for (int i = 0; i < 40; i++) {
        Matrix4x4 scale = Matrix4x4::identity();
        scale.m[0][0] = float(i + 1);
        // The same address is rewritten in each pass, so the stack entries can only differ if
        // every call reads RDRAM at once and keeps its own copy.
        it.putFixedMatrix(0x3000, scale);
        rsp.matrix(0x3000, uint8_t(rsp.mtxLoadBit | rsp.mtxPushBit));
    }
    // Entry 0 is m, and pass i fills entry i + 1 with the scale i + 1, so entry 30 holds 30. Pass
    // 30 fills entry 31, the last one, and the nine passes after it overwrite that entry up to 40.
    EXPECT_EQ(rsp.modelViewStackSize, 32);
    EXPECT_EQ(rsp.modelView().m[0][0], 40.0f);
    EXPECT_EQ(rsp.modelViewStack[30].m[0][0], 30.0f);
    // Popping more than the stack holds stops at one entry, and that entry must still be the
    // matrix loaded before the pushes.
    rsp.popMatrix(100);
    EXPECT_EQ(rsp.modelViewStackSize, 1);
    EXPECT_LT(matrixDifference(rsp.modelView(), m), 1e-3);

    // Projection push and pop; a pop at one entry changes no flag.
    rsp.projectionChanged = 0;
    // The flags are cleared by hand so that the checks below see only what the pop does.
    rsp.modelViewProjChanged = 0;
    rsp.popProjectionMatrix();
    EXPECT_EQ(rsp.projectionChanged, 0);
    EXPECT_EQ(rsp.modelViewProjChanged, 0);
    for (int i = 0; i < 20; i++) {
        rsp.pushProjectionMatrix();
    }
    EXPECT_EQ(rsp.projectionStackSize, 16);
    rsp.popProjectionMatrix();
    EXPECT_EQ(rsp.projectionStackSize, 15);
    EXPECT_EQ(rsp.projectionChanged, 1);

    // A matrix read past RDRAM's end leaves the modelview as it was.
    const Matrix4x4 before = rsp.modelView();
    // A matrix takes 64 bytes, so only its first half lies inside RDRAM at this address. The load
    // must be dropped whole rather than applied in part.
    rsp.matrix(it.rdram.size() - 32, uint8_t(rsp.mtxLoadBit));
    rsp.matrix(0x00FFFFF8, uint8_t(rsp.mtxLoadBit));
    EXPECT_TRUE(rsp.modelView().sameBits(before));
}

TEST(RSPSegments, ExtendedAddressingAndMasks) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    rsp.setSegment(0, 0x100);
    rsp.setSegment(3, 0x00400000);
    // Worked rows: without extended addressing 0x80123450 counts as segment 0, giving 0x100 +
    // 0x123450 = 0x123550. With it, an address with the top bit set is direct: the plain form is
    // unchanged and the masked forms drop that bit. Segment 3 gives 0x400000 + 0xC, which the
    // masked form rounds down to 8 bytes (0x400008) and the word form leaves at 0x40000C. The last
    // row shows that a direct address is not rounded to 8 bytes.
    struct Case {
        bool extended;
        uint32_t address;
        uint32_t plain;
        uint32_t masked;
        uint32_t maskedWord;
    } cases[] = {
        {true, 0x80123450, 0x80123450, 0x00123450, 0x00123450},
        {false, 0x80123450, 0x00123550, 0x00123550, 0x00123550},
        {false, 0x0300000C, 0x0040000C, 0x00400008, 0x0040000C},
        {true, 0x0300000C, 0x0040000C, 0x00400008, 0x0040000C},
        {true, 0x83000004, 0x83000004, 0x03000004, 0x03000004},
    };
    for (const Case &c : cases) {
        // The addressing mode is state that lasts between calls, so each row sets it before
        // converting.
        it.state.setExtendedRDRAM(c.extended);
        EXPECT_EQ(rsp.fromSegmented(c.address), c.plain) << std::hex << c.address;
        EXPECT_EQ(rsp.fromSegmentedMasked(c.address), c.masked) << std::hex << c.address;
        EXPECT_EQ(rsp.fromSegmentedMaskedWord(c.address), c.maskedWord) << std::hex << c.address;
    }
}

TEST(RSPMatrices, InsertMatrixWritesTheFixedPointLayout) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    Matrix4x4 m = Matrix4x4::identity();
    m.m[0][0] = 1.5f;
    m.m[0][1] = -0.25f;
    it.putFixedMatrix(0x2000, m);
    rsp.matrix(0x2000, uint8_t(rsp.mtxLoadBit));
    // The combined matrix is computed first and then overwritten with m, so the inserts below
    // start from known fractions in both the modelview and the combined matrix.
    rsp.computeModelViewProj();
    rsp.modelViewProj = m;

    // Offset 0: integer parts of the combined matrix's (0,0) and (0,1); the fractions stay.
    rsp.insertMatrix(0, 0x0003FFFE);
    // 1.5 keeps its fraction 0.5 under the new integer part 3. -0.25 is stored as -1 + 0.75, so
    // the new integer part -2 gives -2 + 0.75 = -1.25.
    EXPECT_EQ(rsp.modelViewProj.m[0][0], 3.5f);
    EXPECT_EQ(rsp.modelViewProj.m[0][1], -1.25f);
    EXPECT_EQ(rsp.modelViewProjForced, 1);
    // 0xFF80 (-0x80): the same elements of the modelview; 0x20 further: their fractions.
    rsp.insertMatrix(0xFF80, 0x00020005);
    // The modelview still held 1.5 and -0.25, untouched by the first insert, so the integer parts
    // 2 and 5 give 2 + 0.5 and 5 + 0.75.
    EXPECT_EQ(rsp.modelView().m[0][0], 2.5f);
    EXPECT_EQ(rsp.modelView().m[0][1], 5.75f);
    rsp.insertMatrix(0xFFA0, 0x40000000);
    // The fraction halves are 0x4000 / 65536 = 0.25 and 0, and the integer parts 2 and 5 from the
    // previous insert stay.
    EXPECT_EQ(rsp.modelView().m[0][0], 2.25f);
    EXPECT_EQ(rsp.modelView().m[0][1], 5.0f);
    // -0x40: the projection; 0x40 and beyond: ignored.
    rsp.projectionChanged = 0;
    // 0x1C bytes into the integer parts is halfword 14, which is row 3, column 2. The low half of
    // the word goes to the element after it.
    rsp.insertMatrix(0xFFC0 + 0x1C, 0x00070000);
    EXPECT_EQ(rsp.viewProjStack[0].m[3][2], 7.0f);
    EXPECT_EQ(rsp.projectionChanged, 1);
    const Matrix4x4 before = rsp.modelViewProj;
    rsp.insertMatrix(0x40, 0x12345678);
    EXPECT_TRUE(rsp.modelViewProj.sameBits(before));
}

TEST(RSPMatrices, MatrixGroupsStackAndEditByAddress) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    const uint8_t modes[13] = {0, 1, 1, 1, 1, 1, 2, 2, 1, 1, 0, 1, 1};
    rsp.setMatrixGroup(7, true, false, modes, false, false);
    EXPECT_EQ(rsp.modelViewMatrixGroupsSize, 2);
    EXPECT_EQ(rsp.modelViewMatrixGroups[1].id, 7u);
    EXPECT_EQ(rsp.modelViewMatrixGroupsChanged, 1);
    // Five pops against two entries stop at the first entry, which is never removed.
    rsp.popMatrixGroup(5, false);
    EXPECT_EQ(rsp.modelViewMatrixGroupsSize, 1);

    // A group record reached from a matrix address loaded twice is edited at both loads.
    it.openPair();
    it.setupScreen();
    rsp.setMatrixGroup(9, false, false, modes, false, false);
    it.putVertex(0x4000, 0, 0, 0);
    it.putFixedMatrix(0x2000, Matrix4x4::identity());
    // Both passes use the same matrix address and the same group, yet each must leave its own
    // entry in projectionWordsA, because the edit below has to find both of them.
    for (int i = 0; i < 2; i++) {
        rsp.matrix(0x2000, uint8_t(rsp.mtxLoadBit));
        rsp.setMatrixGroup(9, false, false, modes, false, false);
        rsp.loadVertices(0x4000, 1, 0);
    }
    DLR::DrawData &d = it.data();
    const uint8_t edited[13] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // With the last two flags set, the first argument is the address of a loaded matrix and no
    // longer a group id, and the call rewrites existing records instead of setting the current
    // group.
    rsp.setMatrixGroup(0x2000, false, false, edited, true, true);
    ASSERT_EQ(d.projectionWordsA.size(), 3u);  // the default entry and two loads
    // Entry 0 is the default and is skipped. Each word is an index into extendedRecords, where the
    // modes were edited in place.
    for (size_t i = 1; i < 3; i++) {
        EXPECT_EQ(std::memcmp(d.extendedRecords[d.projectionWordsA[i]].modes, edited, 13), 0) << i;
    }
}

// The combined matrix and viewport applied in single precision, in the order the RSP forms each
// product and sum, bit for bit (an odd count of vertices, the s16 extremes among them).
TEST(RSPVertices, ClipAndScreenPositionsAreTheSinglePrecisionFormulaBitForBit) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    it.openPair();
    it.putViewport(0x1000, 640, 480, 511, 640, 480, 511);
    rsp.setViewportDefault(0x1000);
    it.putFixedMatrix(0x1100, quantized(rigid(20.0f, 5.0f, -3.0f, -400.0f)));
    it.putFixedMatrix(0x1200, quantized(perspective(1.2f, 1.6f, -1.01f, -20.0f)));
    rsp.matrix(0x1100, uint8_t(rsp.mtxLoadBit));
    rsp.matrix(0x1200, uint8_t(rsp.mtxLoadBit | rsp.mtxProjectionBit));
    const int16_t vertices[7][3] = {{-50, 20, 10}, {70, -30, -40}, {0, 100, 25}, {-32768, 32767, -1},
                                    {13, -7, 399}, {1, 1, 1},     {0, 0, 400}};
    for (int i = 0; i < 7; i++) {
        it.putVertex(0x4000 + 16 * i, vertices[i][0], vertices[i][1], vertices[i][2]);
    }
    rsp.loadVertices(0x4000, 7, 0);
    const DLR::DrawData &d = it.data();
    ASSERT_EQ(d.screenPositions.size(), 7u);
    // The reference takes the model's own combined matrix, so rounding in the matrix product
    // cannot show up here and only the arithmetic per vertex is compared.
    const Matrix4x4 &m = rsp.modelViewProj;
    const DLR::RSPViewport &vp = rsp.viewport();
    // Comparing bytes is stricter than ==, which would accept -0 for 0 and would reject two
    // identical NaNs.
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
    for (size_t i = 0; i < 7; i++) {
        const float x = vertices[i][0], y = vertices[i][1], z = vertices[i][2];
        float clip[4];
        for (int c = 0; c < 4; c++) {
            // The order x, y, z, translation is part of the expectation: float addition is not
            // associative, so another grouping could change the last bit.
            float sum = x * m.m[0][c];
            sum = sum + y * m.m[1][c];
            sum = sum + z * m.m[2][c];
            clip[c] = sum + m.m[3][c];
        }
        // Each component is divided by w first, then scaled and translated. For y the divisor is
        // -w, which turns the upward clip axis into the downward screen axis; moving the minus
        // sign or merging the division with the scale would be another formula to round.
        const float screen[4] = {clip[0] / clip[3] * vp.scale.x + vp.translate.x,
                                 clip[1] / -clip[3] * vp.scale.y + vp.translate.y,
                                 clip[2] / clip[3] * vp.scale.z + vp.translate.z, 0.0f};
        const float *gotClip = &d.vertexRecords[i].x;
        const float *gotScreen = &d.screenPositions[i].x;
        for (int c = 0; c < 4; c++) {
            EXPECT_TRUE(same(gotClip[c], clip[c])) << "vertex " << i << " clip " << c;
            EXPECT_TRUE(same(gotScreen[c], screen[c])) << "vertex " << i << " screen " << c << ": " << gotScreen[c]
                                                       << " against " << screen[c];
        }
    }
}

// Vertices through modelview, projection and viewport against a transform written here.
TEST(RSPVertices, ClipAndScreenPositionsMatchAnIndependentTransform) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    it.openPair();
    it.putViewport(0x1000, 640, 480, 511, 640, 480, 511);
    rsp.setViewportDefault(0x1000);
    // The quantized matrices are kept as the reference's input as well, so the fixed-point storage
    // adds no difference between the two sides.
    const Matrix4x4 mv = quantized(rigid(20.0f, 5.0f, -3.0f, -400.0f));
    const Matrix4x4 proj = quantized(perspective(1.2f, 1.6f, -1.01f, -20.0f));
    it.putFixedMatrix(0x1100, mv);
    it.putFixedMatrix(0x1200, proj);
    rsp.matrix(0x1100, uint8_t(rsp.mtxLoadBit));
    rsp.matrix(0x1200, uint8_t(rsp.mtxLoadBit | rsp.mtxProjectionBit));
    const int16_t vertices[3][3] = {{-50, 20, 10}, {70, -30, -40}, {0, 100, 25}};
    for (int i = 0; i < 3; i++) {
        it.putVertex(0x4000 + 16 * i, vertices[i][0], vertices[i][1], vertices[i][2], int16_t(32 * i), 64);
    }
    rsp.setTexture(0, 0, 1, 0x8000, 0xFFFF);
    // The load goes to slots 5 to 7 while the data arrays start at entry 0. The check of
    // vertexIndices at the end of the loop covers this mapping from slot to entry.
    rsp.loadVertices(0x4000, 3, 5);
    DLR::DrawData &d = it.data();
    ASSERT_EQ(d.vertexRecords.size(), 3u);
    for (int i = 0; i < 3; i++) {
        double clip[4] = {};
        double p[4] = {double(vertices[i][0]), double(vertices[i][1]), double(vertices[i][2]), 1.0};
        double world[4] = {};
        // A row vector is multiplied by the modelview and then by the projection, in double
        // precision and without a combined matrix, so an error in how the model combines them
        // would show.
        for (int c = 0; c < 4; c++) {
            for (int k = 0; k < 4; k++) {
                world[c] += p[k] * mv.m[k][c];
            }
        }
        for (int c = 0; c < 4; c++) {
            for (int k = 0; k < 4; k++) {
                clip[c] += world[k] * proj.m[k][c];
            }
        }
        const DLR::float4 &got = d.vertexRecords[size_t(i)];
        // The tolerance is relative for large values, and its absolute part keeps it usable when
        // the expected coordinate is near 0. Clip z is covered through screen z below.
        EXPECT_NEAR(got.x, clip[0], 1e-3 * std::fabs(clip[0]) + 1e-3);
        EXPECT_NEAR(got.y, clip[1], 1e-3 * std::fabs(clip[1]) + 1e-3);
        EXPECT_NEAR(got.w, clip[3], 1e-3 * std::fabs(clip[3]) + 1e-3);
        const DLR::float4 &screen = d.screenPositions[size_t(i)];
        // The viewport's x and y are stored in quarter pixels: 640 / 4 = 160 and 480 / 4 = 120.
        // Its z is in units of 1/1024, hence 511 / 1024.
        EXPECT_NEAR(screen.x, clip[0] / clip[3] * 160.0 + 160.0, 1e-2);
        EXPECT_NEAR(screen.y, clip[1] / -clip[3] * 120.0 + 120.0, 1e-2);
        EXPECT_NEAR(screen.z, clip[2] / clip[3] * (511.0 / 1024.0) + 511.0 / 1024.0, 1e-3);
        // Texture coordinates: s x scale x 2^-21.
        EXPECT_FLOAT_EQ(d.texcoords[size_t(i) * 2], float(32 * i * 0x8000) / 2097152.0f);
        // For vertex 1, s is 32 x 0x8000 / 2^21 = 0.5; t is 64 x 0xFFFF / 2^21, just under 2, for
        // all three.
        EXPECT_FLOAT_EQ(d.texcoords[size_t(i) * 2 + 1], float(64 * 0xFFFF) / 2097152.0f);
        EXPECT_EQ(rsp.vertexIndices[size_t(5 + i)], uint32_t(i));
    }
    EXPECT_EQ(it.pair().projectionCount, 1u);
    EXPECT_EQ(it.pair().projections[0].type, DLR::ProjectionType::Perspective);
}

TEST(RSPVertices, LoadsBoundsWorldTransformsAndForcedMatrices) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    it.openPair();
    it.setupScreen();
    DLR::DrawData &d = it.data();
    for (int i = 0; i < 32; i++) {
        it.putVertex(0x4000 + 16 * i, int16_t(i), 0, 0);
    }
    const size_t worlds = d.worldTransforms.size();
    rsp.loadVertices(0x4000, 32, 240);  // 240 + 32 > 256: ignored
    EXPECT_EQ(d.worldIndices.size(), 0u);
    // 240 + 16 = 256 fills the slot table exactly to its end, so this load is still accepted.
    rsp.loadVertices(0x4000, 16, 240);
    rsp.loadVertices(0x4000, 16, 0);
    EXPECT_EQ(d.worldIndices.size(), 32u);
    EXPECT_EQ(d.worldTransforms.size(), worlds + 1);  // two loads, one world transform
    // Eight records of 16 bytes need 128 bytes and only 64 are left, so the whole load is dropped,
    // including the four records that would fit.
    rsp.loadVertices(it.rdram.size() - 16 * 4, 8, 0);  // the records cross RDRAM's end: ignored
    EXPECT_EQ(d.worldIndices.size(), 32u);

    // A forced combined matrix: forced x inverse(projection) x extMatrixAB.
    Matrix4x4 extA = Matrix4x4::identity();
    extA.m[3][0] = 10.0f;
    it.putFloatMatrix(0x5000, extA);
    rsp.setExtendedMatrixA(0x5000);
    const Matrix4x4 forced = quantized(rigid(10.0f, 1.0f, 2.0f, 3.0f) * rsp.viewProjStack[0]);
    it.putFixedMatrix(0x5100, forced);
    rsp.forceMatrix(0x5100);
    rsp.loadVertices(0x4000, 1, 0);
    // The inverse projection brings the forced matrix back to about rigid(10, 1, 2, 3), and extA
    // is applied last, so the x translation ends near 1 + 10 = 11. The tolerance is loose because
    // the inverse magnifies the fixed-point rounding of the forced matrix.
    const Matrix4x4 expected = forced * DLR::invertMatrix(rsp.viewProjStack[0]) * extA;
    EXPECT_LT(matrixDifference(d.worldTransforms.back(), expected), 1e-2);
    EXPECT_EQ(d.worldIndices.back(), uint16_t(d.worldTransforms.size() - 1));
}

TEST(RSPVertices, ModifyVertexCopiesAnEntryAlreadyDrawn) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    it.openPair();
    it.setupScreen();
    for (int i = 0; i < 3; i++) {
        it.putVertex(0x4000 + 16 * i, int16_t(10 * i), int16_t(5 * i * i), 0, 0, 0, 0x10203040);
    }
    rsp.loadVertices(0x4000, 3, 0);
    DLR::DrawData &d = it.data();
    // Colours take four bytes per entry, so entry 1 starts at byte 4.
    rsp.modifyVertex(1, 0x10, 0xAABBCCDD);  // not drawn yet: in place
    EXPECT_EQ(d.worldIndices.size(), 3u);
    EXPECT_EQ(d.colorNormalBytes[4], 0xAA);
    // From here on entry 1 is referenced by a triangle. A later change must go to a new entry that
    // the slot is pointed at, or the triangle already recorded would change too.
    rsp.drawTriangleSlots(0, 1, 2);
    rsp.modifyVertex(1, 0x10, 0x11223344);
    ASSERT_EQ(d.worldIndices.size(), 4u);
    EXPECT_EQ(rsp.vertexIndices[1], 3u);
    EXPECT_EQ(d.colorNormalBytes[4], 0xAA);  // the triangle keeps its colour
    EXPECT_EQ(d.colorNormalBytes[12], 0x11);
    // Positions take three floats per entry, so this compares x of the new entry 3 with x of entry
    // 1: attributes that were not modified are carried over.
    EXPECT_EQ(d.positions[9], d.positions[3]);
    rsp.modifyVertex(1, 0x18, 0x0028FFF8);
    // The two signed halves are quarter pixels: 0x0028 is 40 / 4 = 10 and 0xFFF8 is -8 / 4 = -2.
    // Entry 3 has not been drawn, so it is changed in place.
    EXPECT_EQ(d.screenPositions[3].x, 10.0f);
    EXPECT_EQ(d.screenPositions[3].y, -2.0f);
    EXPECT_EQ(d.modifyPositionWords.back(), 0x0028FFF8u);

    // A slot not loaded this frame, a slot above 255 and an unknown attribute change nothing.
    const size_t before = d.worldIndices.size();
    rsp.modifyVertex(200, 0x10, 0);
    rsp.modifyVertex(300, 0x10, 0);
    // Index 1000 lies past the four existing entries, so slot 7 must count as empty instead of
    // being used to index the arrays.
    rsp.vertexIndices[7] = 1000;
    rsp.modifyVertex(7, 0x14, 0);
    EXPECT_EQ(d.worldIndices.size(), before);
}

TEST(RSPVertices, VertexArraysReplacePositionsOnlyWhereTheyApply) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    it.openPair();
    it.setupScreen();
    it.putVertex(0x4000, 1, 2, 3);
    it.putVertex(0x4010, 4, 5, 6);
    const float replacement[6] = {100.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f};
    for (int i = 0; i < 6; i++) {
        uint32_t bits;
        // The float's bits are stored as one RDRAM word; converting the value to an integer would
        // lose its fraction and its format.
        std::memcpy(&bits, &replacement[i], 4);
        it.rdram.putWord(0x6000 + 4 * i, bits);
    }
    rsp.setVertexArray(true, 5, 0x6000, 0x4000);  // slot above 1: ignored
    EXPECT_EQ(rsp.vertexArrayEnabled[1], 0);
    rsp.setVertexArray(true, 0, 0x6000, 0x4010);  // base above the batch: nothing replaced
    rsp.loadVertices(0x4000, 1, 0);
    EXPECT_EQ(it.data().positions[0], 1.0f);
    rsp.setVertexArray(true, 0, 0x6000, 0x4000);
    rsp.loadVertices(0x4010, 1, 0);  // element 1 of the array
    // The element follows from the vertex address: (0x4010 - 0x4000) / 16 = 1, which selects the
    // floats 400, 500 and 600. They land in positions 3 to 5, since this is the second vertex
    // loaded in the test.
    EXPECT_EQ(it.data().positions[3], 400.0f);
    EXPECT_EQ(it.data().positions[5], 600.0f);
}

TEST(RSPVertices, LightBatchesAndOutOfRangeLightSlots) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    it.openPair();
    it.setupScreen();
    rsp.setGeometryMode(0x00020000);
    // Light record: colour, kc, copy colour, kl, direction.
    const uint8_t light[16] = {255, 128, 0, 0, 255, 128, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; i++) {
        it.rdram.putByte(0x7000 + i, light[i]);
    }
    rsp.setLight(0, 0x7000);
    rsp.setLightCount(1);
    it.putVertex(0x4000, 0, 0, 0);
    DLR::DrawData &d = it.data();
    rsp.loadVertices(0x4000, 1, 0);
    ASSERT_EQ(d.rspLights.size(), 2u);  // one light plus the ambient slot
    EXPECT_FLOAT_EQ(d.rspLights[0].col.y, 128.0f / 255.0f);
    EXPECT_EQ(d.rspLights[0].posDir.x, 127.0f);
    rsp.loadVertices(0x4000, 1, 1);
    // Nothing about the lights changed since the previous load, so the batch already recorded is
    // shared.
    EXPECT_EQ(d.rspLights.size(), 2u);
    rsp.setLightColor(1, 0x80808000);
    rsp.loadVertices(0x4000, 1, 2);
    // The colour change forces a second batch of two entries. It starts at index 2, and the first
    // batch stays as it was for the vertices that refer to it.
    EXPECT_EQ(d.rspLights.size(), 4u);
    EXPECT_EQ(d.lightIndices.back(), 2u);
    EXPECT_EQ(d.lightCounts.back(), 2u);

    // Slots and counts beyond the eight-slot table, and clip slots beyond four, are ignored.
    const auto lightsBefore = rsp.lights;
    // The flag is cleared so that the three rejected calls can be shown to leave it at 0, just as
    // they leave the count and the table unchanged.
    rsp.lightsChanged = 0;
    rsp.setLight(8, 0x7000);
    rsp.setLightColor(255, 0xFFFFFFFF);
    rsp.setLightCount(255);
    EXPECT_EQ(rsp.numLights, 1);
    EXPECT_EQ(rsp.lightsChanged, 0);
    EXPECT_EQ(std::memcmp(&lightsBefore, &rsp.lights, sizeof(lightsBefore)), 0);
    // Seven lights and the ambient one fill the eight slots, so this is the largest count that is
    // accepted.
    rsp.setLightCount(7);
    EXPECT_EQ(rsp.numLights, 7);
    rsp.viewportChanged = 0;
    rsp.setClipRatio(255, 9);
    EXPECT_EQ(rsp.viewportChanged, 0);
    rsp.setClipRatio(3, -9);
    EXPECT_EQ(rsp.clipRatio[3], -9);
}

// Opens a framebuffer pair with the screen set-up and loads one triangle into slots 0 to 2,
// entries 0 to 2 of the draw data. Tests rely on that numbering when they overwrite
// screenPositions directly to feed exact, infinite or NaN coordinates past the transform.
class RSPTriangles : public ::testing::Test {
protected:
    void SetUp() override {
        it.openPair();
        it.setupScreen();
        // Counter-clockwise on screen (y down): area >= 0.
        it.putVertex(0x4000, -100, 100, 0);
        it.putVertex(0x4010, -100, -100, 0);
        it.putVertex(0x4020, 100, -100, 0);
        it.rsp().loadVertices(0x4000, 3, 0);
    }
    Interpreter it;
};

TEST_F(RSPTriangles, CullingWindingAndRectangles) {
    DLR::RSP &rsp = it.rsp();
    DLR::DrawData &d = it.data();
    // With both faces culled the triangle is dropped before it reaches the index list, unlike
    // culling of one face, where it is still appended.
    rsp.setGeometryMode(0x3000);  // both faces culled
    rsp.drawTriangleSlots(0, 1, 2);
    EXPECT_TRUE(d.faceIndices.empty());
    EXPECT_EQ(it.state.drawCall.triangleCount, 0u);

    // Front culling: appended reversed; the front face (0, 1, 2) grows nothing, the back face
    // (2, 1, 0) does.
    rsp.clearGeometryMode(0x3000);
    rsp.setGeometryMode(0x1000);
    rsp.drawTriangleSlots(0, 1, 2);
    ASSERT_EQ(d.faceIndices.size(), 3u);
    EXPECT_EQ(d.faceIndices[0], 2u);
    EXPECT_EQ(d.faceIndices[1], 1u);
    EXPECT_EQ(d.faceIndices[2], 0u);
    EXPECT_TRUE(it.pair().drawColorRect.isNull());
    rsp.drawTriangleSlots(2, 1, 0);
    EXPECT_FALSE(it.pair().drawColorRect.isNull());

    // Back-face culling of a back-facing triangle: counted, no rectangle.
    it.pair().drawColorRect.reset();
    // Setting a geometry mode only adds bits, so the front culling bit has to be cleared first or
    // both faces would be culled.
    rsp.clearGeometryMode(0x3000);
    rsp.setGeometryMode(0x2000);
    rsp.drawTriangleSlots(2, 1, 0);
    EXPECT_EQ(it.state.drawCall.triangleCount, 1u);  // the mode change flushed the earlier call
    // Two triangles drawn under front culling and one under back culling make 3 x 3 indices; the
    // one drawn with both faces culled added none.
    EXPECT_EQ(d.faceIndices.size(), 9u);
    EXPECT_TRUE(it.pair().drawColorRect.isNull());

    // The front face grows the rectangle to its screen bounds (60, 20) to (260, 220), within
    // the fixed-point matrix's rounding.
    rsp.drawTriangleSlots(0, 1, 2);
    const DLR::FixedRect &r = it.pair().drawColorRect;
    // The rectangle is in quarter pixels, so the tolerance of 4 is one pixel.
    EXPECT_NEAR(r.ulx, 60 * 4, 4);
    EXPECT_NEAR(r.uly, 20 * 4, 4);
    EXPECT_NEAR(r.lrx, 260 * 4, 4);
    EXPECT_NEAR(r.lry, 220 * 4, 4);

    // A null scissor grows nothing.
    it.pair().drawColorRect.reset();
    // The lower right (0, 0) lies above and to the left of the upper left (100, 100), which makes
    // the scissor null.
    it.rdp().setScissor(0, 100, 100, 0, 0);
    rsp.drawTriangleSlots(0, 1, 2);
    EXPECT_TRUE(it.pair().drawColorRect.isNull());
}

TEST_F(RSPTriangles, ClipRatioReachesTheNextProjection) {
    DLR::RSP &rsp = it.rsp();
    rsp.setClipRatioAll(2);
    EXPECT_EQ(rsp.clipRatio[2], -2);
    // The ratio is recorded together with a projection, and it takes another vertex load to append
    // that.
    rsp.loadVertices(0x4000, 3, 0);
    const DLR::DrawData &d = it.data();
    ASSERT_GE(d.projectionShorts.size(), 4u);
    // Each projection adds four shorts, one per clip slot, so the last four belong to the load
    // just made.
    const int16_t *last = &d.projectionShorts[d.projectionShorts.size() - 4];
    EXPECT_EQ(last[0], 2);
    EXPECT_EQ(last[1], 2);
    EXPECT_EQ(last[2], -2);
    EXPECT_EQ(last[3], -2);
    EXPECT_EQ(rsp.viewProjIndex, d.viewTransforms.size() - 1);
}

TEST_F(RSPTriangles, InfiniteAndNaNPositionsGrowNoUndefinedRectangle) {
    DLR::RSP &rsp = it.rsp();
    DLR::DrawData &d = it.data();
    d.screenPositions[0] = {std::numeric_limits<float>::infinity(), 5.0f, 0.0f, 0.0f};
    rsp.drawTriangleSlots(2, 1, 0);
    const DLR::FixedRect r = it.pair().drawColorRect;
    EXPECT_EQ(r.lrx, 320 * 4);  // saturated, then clipped by viewport and scissor
    it.pair().drawColorRect.reset();
    d.screenPositions[1].x = std::numeric_limits<float>::quiet_NaN();
    rsp.drawTriangleSlots(2, 1, 0);
    EXPECT_TRUE(it.pair().drawColorRect.isNull());
    // Both triangles are still recorded; bad coordinates only affect the rectangle.
    EXPECT_EQ(d.faceIndices.size(), 6u);
}

// The triangle rectangle's edges: trunc(x * 4) on the upper left, ceil(x) * 4 on the lower right.
TEST_F(RSPTriangles, RectangleEdgesTruncateAndCeil) {
    struct Case {
        float x[3], y[3];
        DLR::FixedRect expected;
    };
    // In the first row the smallest x, 10.25, gives 41 and the largest, 20.5, gives ceil 21 x 4 =
    // 84. In the fourth, 100.999 x 4 = 403.996 truncates to 403, while 101.01 rounds up to 102 x 4
    // = 408. The upper left therefore keeps quarter pixels and the lower right goes to whole ones,
    // so the rectangle always covers the triangle.
    const Case cases[] = {
        {{10.25f, 20.5f, 15.0f}, {5.75f, 7.0f, 30.01f}, {41, 23, 84, 124}},
        {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, {4, 16, 12, 24}},
        {{0.1f, 0.2f, 0.3f}, {0.05f, 0.3f, 0.9f}, {0, 0, 4, 4}},
        {{100.999f, 101.01f, 100.999f}, {200.3f, 201.7f, 239.0001f}, {403, 801, 408, 960}},
        {{319.9f, 0.0f, 0.0f}, {0.0f, 0.0f, 239.2f}, {0, 0, 1280, 960}},
    };
    DLR::DrawData &d = it.data();
    for (const Case &c : cases) {
        for (int k = 0; k < 3; k++) {
            d.screenPositions[k] = {c.x[k], c.y[k], 0.0f, 0.0f};
        }
        // The rectangle only grows as triangles are drawn, so without the reset each row would be
        // merged with the ones before it.
        it.pair().drawColorRect.reset();
        it.rsp().drawTriangleSlots(0, 1, 2);
        EXPECT_EQ(it.pair().drawColorRect, c.expected) << c.x[0] << ", " << c.y[0];
    }
}

TEST_F(RSPTriangles, BranchesOnDepthAndW) {
    DLR::RSP &rsp = it.rsp();
    DLR::DisplayList list[2];
    DLR::DisplayList *command = &list[0];
    const float z = it.data().screenPositions[0].z;  // 511/1024 for z 0
    // Vertex 0 has depth 511 in units of 1/1024, so this is 512 in 16.16 fixed point. The first
    // call below passes 0x20000 less, which is 510 and under the vertex's depth, and must not
    // branch.
    const uint32_t above = uint32_t((z * 1024.0f + 1.0f) * 65536.0f);
    rsp.branchOnDepth(0x8000, 0, above - 0x20000, &command);
    EXPECT_EQ(command, &list[0]);
    rsp.branchOnDepth(0x8000, 0, above, &command);
    // The pointer is left one 8-byte command before the target, so that stepping to the next
    // command arrives at it.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(command), it.rdram.data() + 0x8000 - 8);

    // Slots of 256 or more and slots with no entry never branch unless forced.
    command = &list[0];
    rsp.branchOnDepth(0x8000, 300, 0xFFFFFFFF, &command);
    // Index 5000 is past the three loaded entries, so the slot is in range but has no vertex.
    rsp.vertexIndices[9] = 5000;
    rsp.branchOnDepth(0x8000, 9, 0xFFFFFFFF, &command);
    rsp.branchOnW(0x8000, 9, 0xFFFFFFFF, &command);
    EXPECT_EQ(command, &list[0]);
    it.enhancement.forceBranch = true;
    // Forcing overrides both the slot check and the comparison: slot 300 and a depth of 0 branch
    // all the same.
    rsp.branchOnDepth(0x8000, 300, 0, &command);
    EXPECT_NE(command, &list[0]);

    command = &list[0];
    it.enhancement.forceBranch = false;
    rsp.branchOnW(0x8000, 0, 2, &command);  // w is 1 for the orthographic projection
    EXPECT_NE(command, &list[0]);
}

TEST(RSPSetters, ViewportLookAtModesAndImages) {
    Interpreter it;
    DLR::RSP &rsp = it.rsp();
    // The viewport's origin below is a fraction of the colour image's width, so the image has to
    // be set first.
    it.rdp().setColorImage(0, 2, 320, 0x100000);
    it.putViewport(0x1000, 640, 480, 511, 640, 480, 511);
    rsp.setViewport(0x1000, 0x200, 8, -4);
    EXPECT_EQ(rsp.viewport().translate.x, (640.0f + 640.0f + 8.0f) / 4.0f);  // origin 0x200: half the width
    // (480 - 4) / 4 = 119: the offsets are in quarter pixels like the viewport itself.
    EXPECT_EQ(rsp.viewport().translate.y, 119.0f);
    rsp.pushViewport();
    rsp.setViewportAlign(0x800, 0, 0);
    rsp.setViewportDefault(0x1000);
    EXPECT_EQ(rsp.viewport().translate.x, 160.0f);
    rsp.popViewport();
    // The popped viewport returns as it was stored, (640 + 640 + 8) / 4 = 322; the alignment set
    // in between is not applied to it.
    EXPECT_EQ(rsp.viewport().translate.x, 322.0f);

    for (int i = 0; i < 16; i++) {
        it.rdram.putByte(0x7000 + i, 0);
    }
    rsp.setLookAt(1, 0x7000);
    // A direction of length zero must stay zero, where a plain normalisation would divide 0 by 0
    // and give NaN.
    EXPECT_EQ(rsp.lookAt[1], DLR::float3{});
    it.rdram.putByte(0x7008, 3);
    it.rdram.putByte(0x700A, uint8_t(-4));
    rsp.setLookAt(0, 0x7000);
    // The direction bytes are signed: (3, 0, -4) has length 5, giving 0.6 and -0.8.
    EXPECT_FLOAT_EQ(rsp.lookAt[0].x, 0.6f);
    EXPECT_FLOAT_EQ(rsp.lookAt[0].z, -0.8f);

    // Other modes: pushes and pops reach the RDP; a pop at one entry does not.
    rsp.setOtherMode(0x00100000, 0x20);
    EXPECT_EQ(it.rdp().otherMode.H, 0x00100000u);
    rsp.pushOtherMode();
    // A field of 2 bits at bit 20 is replaced, so 0x00100000 becomes 0x00200000 and the other bits
    // stay.
    rsp.setOtherModeH(2, 20, 0x00200000);
    EXPECT_EQ(it.rdp().otherMode.H, 0x00200000u);
    rsp.setOtherModeL(1, 5, 0);
    EXPECT_EQ(it.rdp().otherMode.L, 0u);
    rsp.popOtherMode();
    EXPECT_EQ(it.rdp().otherMode.H, 0x00100000u);
    // The value is written past the RSP as a marker: if the pop at one entry still sent its mode
    // to the RDP, 0x1234 would be overwritten.
    it.rdp().otherMode.H = 0x1234;
    rsp.popOtherMode();
    EXPECT_EQ(it.rdp().otherMode.H, 0x1234u);

    rsp.pushGeometryMode();
    // The first argument is the mask of bits to keep and the second the bits to add: 0x00800000 &
    // 0xFF is 0, and adding 0x200 leaves just that. The pop brings the starting mode back.
    rsp.modifyGeometryMode(0xFF, 0x200);
    EXPECT_EQ(rsp.geometryMode(), 0x200u);
    rsp.popGeometryMode();
    EXPECT_EQ(rsp.geometryMode(), 0x00800000u);

    rsp.setSegment(2, 0x300000);
    rsp.setColorImage(0, 2, 320, 0x02000100);
    EXPECT_EQ(it.rdp().colorImage.address, 0x300100u);
    it.state.setExtendedRDRAM(true);
    rsp.setDepthImage(0x81000000);
    // With extended addressing on, 0x81000000 is a direct address that only loses its top bit;
    // otherwise it would be looked up in segment 1.
    EXPECT_EQ(it.rdp().depthImage.address, 0x1000000u);
    EXPECT_TRUE(it.rdp().depthImage.changed);
}

} // namespace
