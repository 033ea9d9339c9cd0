// Matching a game frame of 2,000 draws and 500 automatic transforms against its predecessor,
// then one presented frame's four interpolation stages, as a share of a 60 Hz frame (counter
// "frame_share", target at most 0.05 for objects of varied shapes, 0.10 for objects all of one
// shape), against a bare pass that only hashes every draw's key record, and the allocations of a
// matched frame once the containers have grown. A frame pair whose transforms did not all match
// fails.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cmath>
#include <string>

#include "bench_support.h"
#include "dlr/render/interpolation_stages.h"
#include "dlr/render/workload.h"

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
constexpr uint32_t Transforms = 500;
constexpr uint32_t DrawsPerTransform = 4;

// `shapes`: how many different triangle counts the objects have (draws of objects with the same
// count and material share their key, and equal keys are paired draw by draw).
void fill(DLR::Workload &w, float time, uint32_t shapes) {
    w.reset();
    w.fbPairCount = 1;
    DLR::FramebufferPair &pair = w.fbPairs[0];
    pair.colorImage = {0x100000, 0, 2, 320};
    pair.scissorRect = DLR::FixedRect(0, 0, 1280, 960);
    DLR::DrawData &d = w.drawData;
    DLR::Matrix4x4 proj;
    proj.m[0][0] = proj.m[1][1] = 1.0f;
    proj.m[2][2] = proj.m[2][3] = -1.0f;
    proj.m[3][2] = -2.0f;
    DLR::Matrix4x4 view = DLR::Matrix4x4::identity();
    view.m[3][2] = -50.0f + time;
    d.viewTransforms.push_back(view);
    d.projTransforms.push_back(proj);
    d.viewProjTransforms.push_back(view * proj);
    d.rspViewports.push_back({{160, 120, 511}, {160, 120, 511}});
    d.projectionShorts.insert(d.projectionShorts.end(), {1, 1, -1, -1});
    d.projectionGroups.push_back(2048);
    d.projectionWordsB.push_back(0);
    pair.addProjection(1, DLR::ProjectionType::Perspective);
    DLR::TransformGroup group;
    group.modes[DLR::GroupTileMode] = 1;
    d.extendedRecords.push_back(group);
    for (uint32_t t = 0; t < Transforms; t++) {
        DLR::Matrix4x4 m = DLR::Matrix4x4::identity();
        const float a = 0.01f * float(t) + 0.05f * time;
        m.m[0][0] = std::cos(a);
        m.m[0][1] = std::sin(a);
        m.m[1][0] = -std::sin(a);
        m.m[1][1] = std::cos(a);
        m.m[3][0] = float(t % 25) * 4.0f + time;
        m.m[3][1] = float(t / 25) * 4.0f;
        d.worldTransforms.push_back(m);
        d.projectionWordsA.push_back(uint32_t(d.extendedRecords.size() - 1));
        d.projectionWordsE.push_back(uint32_t(d.worldIndices.size()));
        for (uint32_t k = 0; k < DrawsPerTransform; k++) {
            DLR::DrawCall call;
            call.minWorldIndex = call.maxWorldIndex = uint16_t(t + 1);
            call.colorCombiner[0] = k;
            call.triangleCount = 1 + t % shapes;
            call.scissor = pair.scissorRect;
            call.textureTileIndex = uint32_t(d.rdpTiles.size());
            call.textureTileCount = 1;
            DLR::RDPTile tile;
            tile.masks = tile.maskt = 32;
            tile.uls = time * 4.0f;
            tile.lrs = tile.uls + 124.0f;
            d.rdpTiles.push_back(tile);
            d.callTiles.push_back(DLR::CallTile());
            pair.addDrawCall(call);
            for (int v = 0; v < 4; v++) {
                d.positions.insert(d.positions.end(), {float(v), float(k), 0.0f});
                d.velocities.insert(d.velocities.end(), {0.0f, 0.0f, 0.0f});
                d.texcoords.insert(d.texcoords.end(), {0.0f, 0.0f});
                d.texcoordVelocities.insert(d.texcoordVelocities.end(), {0.0f, 0.0f});
                d.worldIndices.push_back(uint16_t(t + 1));
            }
        }
    }
}

void BM_MatchAndInterpolate(benchmark::State &bench) {
    const uint32_t shapes = uint32_t(bench.range(0));
    DLR::Workload slots[4];
    fill(slots[0], 0.0f, shapes);
    fill(slots[1], 1.0f, shapes);
    const DLR::WorkloadRing ring = {&slots[0], &slots[1], &slots[2], &slots[3]};
    DLR::FrameMatcher none, previous, current;
    uint32_t index = 0;
    previous.build(ring, &index, 1);
    previous.matchPrevious(nullptr, ring, none, nullptr);
    DLR::TransformsInterpolator transforms;
    DLR::TilesInterpolator tiles;
    DLR::LookAtInterpolator lookAts;
    DLR::ProjectionsInterpolator projections;

    double seconds = 0.0;
    uint64_t frames = 0;
    uint64_t allocations = 0;
    uint64_t matched = 0;
    for (auto _ : bench) {
        index = 1;
        const uint64_t allocationsBefore = bench::allocations();
        const double start = bench::cpuSeconds();
        current.build(ring, &index, 1);
        const auto results = current.matchPrevious(nullptr, ring, previous, nullptr);
        DLR::InterpolationParams params;
        params.workloads = ring;
        params.currentMatcher = &current;
        params.previousMatcher = &previous;
        params.curFrameWeight = 0.5f;
        params.prevFrameWeight = 0.0f;
        params.aspectScale = 4.0f / 3.0f;
        projections.interpolate(params);
        transforms.interpolate(params);
        if (results.tilesMoved) {
            tiles.interpolate(params);
        }
        if (results.lookAtsMatched) {
            lookAts.interpolate(params);
        }
        seconds += bench::cpuSeconds() - start;
        if (frames > 0) {
            allocations += bench::allocations() - allocationsBefore;
        }
        frames++;
        matched = 0;
        for (const auto &s : current.entries[1].transformStates) {
            matched += s.matched;
        }
        benchmark::DoNotOptimize(slots[1].drawData.interpolatedWorldTransforms.data());
    }

    // The bare pass: the key hash of every draw, nothing else.
    const double bareStart = bench::cpuSeconds();
    uint64_t sum = 0;
    for (uint64_t f = 0; f < frames; f++) {
        const DLR::Projection &p = slots[1].fbPairs[0].projections[0];
        for (uint32_t i = 0; i < p.drawCallCount; i++) {
            const DLR::DrawCall &c = p.drawCalls[i];
            const uint32_t words[7] = {c.colorCombiner[0], c.colorCombiner[1], c.otherMode[0], c.otherMode[1],
                                       c.geometryMode,     c.triangleCount,    uint32_t(f)};
            sum += XXH3_64bits(words, sizeof(words));
        }
    }
    benchmark::DoNotOptimize(sum);
    const double bareSeconds = bench::cpuSeconds() - bareStart;

    bench.counters["frame_share"] = (seconds / double(frames)) / FrameSeconds;
    bench.counters["ratio"] = seconds / bareSeconds;
    bench.counters["allocations_per_frame"] = (frames > 1) ? double(allocations) / double(frames - 1) : 0.0;
    bench.counters["matched_transforms"] = double(matched);
    // Every transform moved the same way between the two frames: all of them must match.
    if (!bench::require(bench, matched == Transforms,
                        "the frames matched " + std::to_string(matched) + " of their " +
                            std::to_string(Transforms) + " transforms")) {
        return;
    }
    bench::Targets targets;
    targets.atMost("frame_share", (seconds / double(frames)) / FrameSeconds, (bench.range(0) > 1) ? 0.05 : 0.10);
    targets.figure("ratio", seconds / bareSeconds).report(bench);
}
// 100 shapes: five objects share each key. 1 shape: every object looks alike, the quadratic
// worst case of the pairing (500 x 500 candidate pairs per material).
BENCHMARK(BM_MatchAndInterpolate)->Arg(100)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
