// The world pass on the test device (lavapipe under the validation layer): a matched transform
// blended by the transform stage and uploaded by its uploader, the draw data uploaded, then
// the interpolated vertex processor's dispatch, read back against a computation in the test.
#include <cmath>

#include "dlr/render/interpolated_vertex_processor.h"
#include "dlr/services/render_worker.h"
#include "ring.h"
#include "shader_library/library_test.h"

namespace DLR::test {
namespace {

using dlr_test::Ring;

struct Vec4 {
    float x, y, z, w;
};

// Frame i: world transform 1 scales x by 1 + i and moves by 8 i (translation mode 1, so the
// first move blends); vertices alternate between transforms 1 and 0.
Workload &worldFrame(Ring &r, uint32_t i, uint32_t vertexCount) {
    Workload &w = r.begin(i);
    DrawData &d = w.drawData;
    TransformGroup group;
    group.modes[GroupTranslationMode] = 1;
    group.modes[GroupRotationMode] = 1;
    d.projectionWordsA.push_back(uint32_t(d.extendedRecords.size()));
    d.extendedRecords.push_back(group);
    Matrix4x4 m = dlr_test::translation(8.0f * float(i), 1.0f);
    m.m[0][0] = 1.0f + float(i);
    d.worldTransforms.push_back(m);
    d.projectionWordsE.push_back(0);
    for (uint32_t k = 0; k < vertexCount; k++) {
        d.positions.insert(d.positions.end(), {float(k), float(k % 7) - 3.0f, 0.5f * float(k)});
        d.velocities.insert(d.velocities.end(), {0.25f * float(k % 5), -1.0f, 0.0f});
        const int8_t n[4] = {int8_t(k % 3 == 0 ? 0 : 90), int8_t(k % 3 == 1 ? 0 : 60), int8_t(k % 3 == 2 ? 0 : -30), 0};
        d.colorNormalBytes.insert(d.colorNormalBytes.end(), {uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2]), 0});
        d.worldIndices.push_back(uint16_t(k % 2 == 0 ? 1 : 0));
    }
    Ring::addProjection(w, ProjectionType::Orthographic, Matrix4x4::identity(), dlr_test::ortho(),
                        FixedRect(0, 0, 1280, 960));
    DrawCall &call = w.fbPairs[0].projections[0].drawCalls[0];
    call.minWorldIndex = 0;
    call.maxWorldIndex = 1;
    return w;
}

class WorldPass : public LibraryTest {
protected:
    // Uploads the draw data and the stage's transforms, then records the processor's pass.
    void run(Workload &w, TransformsInterpolator &stage, InterpolatedVertexProcessor &processor,
             const InterpolationParams &params) {
        BufferUploader data(device());
        w.updateDrawDataRanges();
        w.uploadDrawData(device(), data);
        w.resizeOutputBuffers(device());
        stage.interpolate(params);
        stage.upload(params);
        processor.update(w.drawData, w.drawBuffers, w.outputBuffers, params.curFrameWeight, params.prevFrameWeight);
        RenderWorker &worker = *params.worker;
        worker.commandList->begin();
        for (BufferUploader *u : {&data, stage.bufferUploader()}) u->recordBeforeBarriers(worker.commandList.get());
        for (BufferUploader *u : {&data, stage.bufferUploader()}) u->recordCopies(worker.commandList.get());
        for (BufferUploader *u : {&data, stage.bufferUploader()}) u->recordAfterBarriers(worker.commandList.get());
        processor.dispatch(worker.commandList.get(), library(), w.outputBuffers);
        worker.commandList->end();
        data.wait();
        stage.bufferUploader()->wait();
        worker.execute();
        ASSERT_TRUE(worker.wait());
        w.commitDrawDataRanges();
    }

    std::vector<Vec4> output(Workload &w, uint32_t buffer, uint32_t count) {
        return readBack<Vec4>(w.outputBuffers[buffer].buffer.get(), count);
    }
};

TEST_F(WorldPass, PositionsNormalsAndVelocitiesMatchTheModel) {
    Ring r;
    worldFrame(r, 0, 65);
    r.match(0);
    Workload &w = worldFrame(r, 1, 65);
    r.match(1);
    RenderWorker worker(device(), "World test", rhi::RenderCommandListType::DIRECT);
    TransformsInterpolator stage;
    stage.setup(device());
    InterpolatedVertexProcessor processor(device());
    InterpolationParams params = r.params(1, 0.75f, 0.5f);
    params.worker = &worker;
    run(w, stage, processor, params);

    // 65 vertices: two groups of 64.
    EXPECT_EQ(processor.constants().vertexStart, 0u);
    EXPECT_EQ(processor.constants().vertexCount, 65u);
    EXPECT_EQ(w.outputBuffers[OutputWorldPositions].offset, 65u * 16);

    const std::vector<Vec4> pos = output(w, OutputWorldPositions, 65);
    const std::vector<Vec4> norm = output(w, OutputWorldNormals, 65);
    const std::vector<Vec4> vel = output(w, OutputWorldVelocities, 65);
    // Transform 1 at the two weights: x scaled by 1 + weight, moved by 8 x weight, y by 1.
    const auto world = [](float weight, float x, float y, float z) {
        return Vec4{x * (1.0f + weight) + 8.0f * weight, y + 1.0f, z, 1.0f};
    };
    for (uint32_t k = 0; k < 65; k++) {
        const float *p = &w.drawData.positions[k * 3];
        const float *v = &w.drawData.velocities[k * 3];
        const bool moving = k % 2 == 0;
        const auto at = [&](float weight, float cur) {
            const float x = p[0] - v[0] * (1.0f - cur), y = p[1] - v[1] * (1.0f - cur), z = p[2] - v[2] * (1.0f - cur);
            return moving ? world(weight, x, y, z) : Vec4{x, y, z, 1.0f};
        };
        const Vec4 now = at(0.75f, 0.75f);
        const Vec4 before = at(0.5f, 0.5f);
        EXPECT_NEAR(pos[k].x, now.x, 1e-4f) << k;
        EXPECT_NEAR(pos[k].y, now.y, 1e-4f) << k;
        EXPECT_NEAR(pos[k].z, now.z, 1e-4f) << k;
        EXPECT_NEAR(vel[k].x, now.x - before.x, 1e-4f) << k;
        EXPECT_NEAR(vel[k].y, now.y - before.y, 1e-4f) << k;
        EXPECT_NEAR(vel[k].z, now.z - before.z, 1e-4f) << k;

        const int8_t *nb = reinterpret_cast<const int8_t *>(&w.drawData.colorNormalBytes[k * 4]);
        // Normals go through the inverse transpose: x divided by the scale 1.75.
        float n[3] = {float(nb[0]) / (moving ? 1.75f : 1.0f), float(nb[1]), float(nb[2])};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(norm[k].x, n[0] / len, 1e-4f) << k;
        EXPECT_NEAR(norm[k].y, n[1] / len, 1e-4f) << k;
        EXPECT_NEAR(norm[k].z, n[2] / len, 1e-4f) << k;
    }

    // A second pass in the frame starts where the first ended.
    for (uint32_t k = 0; k < 3; k++) {
        w.drawData.positions.insert(w.drawData.positions.end(), {100.0f + float(k), 0.0f, 0.0f});
        w.drawData.velocities.insert(w.drawData.velocities.end(), {0.0f, 0.0f, 0.0f});
        w.drawData.colorNormalBytes.insert(w.drawData.colorNormalBytes.end(), {0, 0, 0, 0});
        w.drawData.worldIndices.push_back(1);
    }
    run(w, stage, processor, params);
    EXPECT_EQ(processor.constants().vertexStart, 65u);
    EXPECT_EQ(processor.constants().vertexCount, 3u);
    const std::vector<Vec4> more = output(w, OutputWorldPositions, 68);
    EXPECT_NEAR(more[66].x, 101.0f * 1.75f + 6.0f, 1e-4f);
    EXPECT_NEAR(more[10].x, pos[10].x, 1e-6f);
    EXPECT_EQ(output(w, OutputWorldNormals, 68)[67].w, 1.0f);

    // No new vertices: nothing is recorded.
    processor.update(w.drawData, w.drawBuffers, w.outputBuffers, 0.75f, 0.5f);
    EXPECT_EQ(processor.constants().vertexCount, 0u);
}

} // namespace
} // namespace DLR::test
