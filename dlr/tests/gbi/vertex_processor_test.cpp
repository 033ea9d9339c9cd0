// The vertex processor on the device (validation layer on): the process pass turns the
// interpreter's vertices into the screen positions and clip w that its own RSP model computes
// on the CPU, a second update continues where the first ended, and position edits reach the
// screen positions through the modify pass.
#include <gtest/gtest.h>

#include <cmath>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/vertex_processor.h"
#include "shader_library/library_test.h"
#include "support/gbi/interpreter_fixture.h"

namespace DLR::test {
namespace {

using dlr_test::perspective;

// Runs vertices through the interpreter's RSP, uploads the resulting workload to the device, and
// compares what the compute passes write with the values the RSP model stored on the CPU. Each
// test loads vertices, calls processFrame to upload, dispatch and read back, then hands the
// outputs to expectMatchesModel. The workload carries the upload ranges and buffers from one call
// to the next, so a test can add vertices between calls and have just those processed.
class VertexProcessorTest : public LibraryTest {
protected:
    // The frame's draw data and transforms uploaded, the output buffers sized, the processor
    // updated and dispatched in one command list; returns the three output buffers' contents.
    struct Outputs {
        std::vector<float> positions, texcoords, colors;
    };

    // The read-back starts at vertex 0 whatever range was dispatched, so readCount is the total so
    // far and not the number of new vertices. On a second call this also shows whether the earlier
    // results survived.
    Outputs processFrame(DLR::Workload &w, VertexProcessor &processor, uint32_t readCount) {
        BufferUploader drawUploader(device());
        BufferUploader transformUploader(device());
        // The ranges must be current before the upload, which uses them to find the data that is
        // new since the last commit.
        w.updateDrawDataRanges();
        w.uploadDrawData(device(), drawUploader);
        std::vector<BufferUpload> transforms(2);
        transforms[0].data = w.drawData.viewProjTransforms.data();
        transforms[0].elementCount = w.drawData.viewProjTransforms.size();
        // One 4x4 matrix of 32-bit floats: 16 * 4 = 64 bytes.
        transforms[0].elementStride = 64;
        transforms[0].bufferFlags = rhi::RenderBufferFlag::STORAGE;
        transforms[0].bufferPair = &w.drawBuffers[SlotViewProjTransforms];
        // The copy keeps the stride and the flags; the data, count and target buffer must all be
        // replaced, or the world matrices would be described with the view-projection ones'
        // values.
        transforms[1] = transforms[0];
        transforms[1].data = w.drawData.worldTransforms.data();
        transforms[1].elementCount = w.drawData.worldTransforms.size();
        transforms[1].bufferPair = &w.drawBuffers[SlotWorldTransforms];
        transformUploader.submit(device(), transforms);
        w.resizeOutputBuffers(device());
        processor.update(w, 0.0f, 1.0f);
        drawUploader.wait();
        transformUploader.wait();
        runCommands([&](rhi::RenderCommandList *list) {
            // Both uploaders' copies sit between their barriers, and the dispatch comes last
            // because its shaders read the buffers being filled.
            drawUploader.recordBeforeBarriers(list);
            transformUploader.recordBeforeBarriers(list);
            drawUploader.recordCopies(list);
            transformUploader.recordCopies(list);
            drawUploader.recordAfterBarriers(list);
            transformUploader.recordAfterBarriers(list);
            processor.dispatch(list, library(), w);
        });
        // Committed after the dispatch: this closes the processed range, so the next call starts
        // at its end. Committing before the update would leave the processor nothing new to do.
        w.commitDrawDataRanges();
        Outputs out;
        out.positions = readBack<float>(w.outputBuffers[OutputPositions].buffer.get(), size_t(readCount) * 4);
        out.texcoords = readBack<float>(w.outputBuffers[OutputTexcoords].buffer.get(), size_t(readCount) * 2);
        out.colors = readBack<float>(w.outputBuffers[OutputColors].buffer.get(), size_t(readCount) * 4);
        return out;
    }

    // Indices are absolute in the workload, not relative to the last dispatch. Screen x and y get
    // a relative tolerance plus a small absolute one, so values near zero still compare.
    static void expectMatchesModel(const Outputs &out, const DrawData &d, uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count; i++) {
            SCOPED_TRACE("vertex " + std::to_string(i));
            const float4 &screen = d.screenPositions[i];
            EXPECT_NEAR(out.positions[4 * i + 0], screen.x, 1e-3f * std::fabs(screen.x) + 1e-3f);
            EXPECT_NEAR(out.positions[4 * i + 1], screen.y, 1e-3f * std::fabs(screen.y) + 1e-3f);
            EXPECT_NEAR(out.positions[4 * i + 2], screen.z, 1e-4f);
            // The tolerance is purely relative, so it shrinks with w and a vertex whose w is zero
            // would have to match exactly.
            EXPECT_NEAR(out.positions[4 * i + 3], d.vertexRecords[i].w, 1e-3f * std::fabs(d.vertexRecords[i].w));
            EXPECT_NEAR(out.texcoords[2 * i], d.texcoords[2 * i], 1e-4f);
            EXPECT_NEAR(out.texcoords[2 * i + 1], d.texcoords[2 * i + 1], 1e-4f);
            for (int c = 0; c < 4; c++) {
                // The model keeps colours as bytes while the shader writes floats, so 255
                // corresponds to 1.0.
                EXPECT_NEAR(out.colors[4 * i + c], d.colorNormalBytes[4 * i + c] / 255.0f, 1e-5f) << "channel " << c;
            }
        }
    }
};

TEST_F(VertexProcessorTest, ScreenPositionsAgreeWithTheRSPModelAcrossTwoUpdates) {
    dlr_test::Interpreter it;
    DLR::RSP &rsp = it.rsp();
    it.openPair();
    it.putViewport(0x1000, 640, 480, 511, 640, 480, 511);
    rsp.setViewportDefault(0x1000);
    it.putFixedMatrix(0x1100, dlr_test::rigid(20.0f, 5.0f, -3.0f, -400.0f));
    it.putFixedMatrix(0x1200, perspective(1.2f, 1.6f, -1.01f, -20.0f));
    rsp.matrix(0x1100, uint8_t(rsp.mtxLoadBit));
    rsp.matrix(0x1200, uint8_t(rsp.mtxLoadBit | rsp.mtxProjectionBit));
    const int16_t vertices[5][3] = {{-50, 20, 10}, {70, -30, -40}, {0, 100, 25}, {120, 80, -90}, {-130, -60, 60}};
    for (int i = 0; i < 5; i++) {
        // Vertices are 16 bytes apart. Multiplying the colour by i + 1 gives each vertex its own
        // value, so results written to the wrong vertex show up.
        it.putVertex(0x4000 + 16 * i, vertices[i][0], vertices[i][1], vertices[i][2], int16_t(32 * i), 64,
                     0x10203040u * uint32_t(i + 1));
    }
    rsp.setTexture(0, 0, 1, 0x8000, 0xFFFF);
    rsp.loadVertices(0x4000, 3, 0);
    DLR::Workload &w = it.workload();
    // A reference, so the vertices added by the second load appear in it without fetching it
    // again.
    const DrawData &d = w.drawData;
    ASSERT_EQ(d.worldIndices.size(), 3u);

    VertexProcessor processor(device());
    const Outputs first = processFrame(w, processor, 3);
    EXPECT_EQ(processor.processParams.vertexStart, 0u);
    EXPECT_EQ(processor.processParams.vertexCount, 3u);
    expectMatchesModel(first, d, 0, 3);

    // A second display list of the same workload: only the new vertices are processed, after
    // the first ones in all three outputs.
    rsp.loadVertices(0x4000 + 48, 2, 3);
    // The source address skips the three vertices already loaded (3 * 16 = 48) and the slots
    // continue at 3; the workload appends, giving 3 + 2 = 5.
    ASSERT_EQ(d.worldIndices.size(), 5u);
    const Outputs second = processFrame(w, processor, 5);
    EXPECT_EQ(processor.processParams.vertexStart, 3u);
    EXPECT_EQ(processor.processParams.vertexCount, 2u);
    // Offsets are in bytes and mark the end of the written data: positions and colours take four
    // floats per vertex (5 * 16 = 80), texture coordinates two (5 * 8 = 40).
    EXPECT_EQ(w.outputBuffers[OutputPositions].offset, 5u * 16);
    EXPECT_EQ(w.outputBuffers[OutputTexcoords].offset, 5u * 8);
    EXPECT_EQ(w.outputBuffers[OutputColors].offset, 5u * 16);
    expectMatchesModel(second, d, 0, 5);
}

TEST_F(VertexProcessorTest, PositionEditsReachTheScreenPositions) {
    dlr_test::Interpreter it;
    DLR::RSP &rsp = it.rsp();
    it.openPair();
    it.setupScreen();
    for (int i = 0; i < 2; i++) {
        it.putVertex(0x4000 + 16 * i, int16_t(10 * i), int16_t(-20 * i), 0);
    }
    rsp.loadVertices(0x4000, 2, 0);
    // Slot 1 moves to screen (100.25, 50.5) and depth 0.25.
    rsp.modifyVertex(1, 0x18, (uint32_t(uint16_t(401)) << 16) | uint16_t(202));
    // The call above packs x and y in quarter pixels, 401 / 4 = 100.25 and 202 / 4 = 50.5. Depth
    // is a fraction of 0x10000, so 0x4000 gives 0.25.
    rsp.modifyVertex(1, 0x1C, 0x4000);
    DLR::Workload &w = it.workload();
    const DrawData &d = w.drawData;
    // Two edits of two words each, which is why modifyCount is 2 below.
    ASSERT_EQ(d.modifyPositionWords.size(), 4u);
    VertexProcessor processor(device());
    const Outputs out = processFrame(w, processor, uint32_t(d.worldIndices.size()));
    EXPECT_EQ(processor.modifyParams.modifyCount, 2u);
    // Halving the first word of the edit yields the vertex index; the integer division drops its
    // lowest bit. The index then selects a group of four floats in the positions.
    const uint32_t p = d.modifyPositionWords[0] / 2;
    EXPECT_FLOAT_EQ(out.positions[4 * p + 0], 100.25f);
    EXPECT_FLOAT_EQ(out.positions[4 * p + 1], 50.5f);
    EXPECT_FLOAT_EQ(out.positions[4 * p + 2], 0.25f);
    // The model holds the edited position too, so this covers the edited vertex and also shows
    // that the untouched one kept its processed position.
    expectMatchesModel(out, d, 0, uint32_t(d.worldIndices.size()));
}

} // namespace
} // namespace DLR::test
