// 300 frames round the fixture course: the test moves the vehicle (position, velocity, turns,
// display angles, grounded flag) and runs, each frame, the ground steps of the vehicle update in
// their order; every word of the record and of the edge tests' scratch vectors is compared with
// the MIPS reference run on the same inputs, and the node index follows the course's links.
#include <cmath>

#include "vehicle_fixture.h"

namespace vehicle_test {
namespace {

using namespace kravel::vehicle;

// The centre-line of the path: cell centres, 20 frames (2 units a frame) between two.
constexpr float path[][2] = {{20, 20}, {60, 20}, {60, 60}, {60, 100}, {20, 100}, {20, 60}, {20, 20}, {60, 20},
                             {100, 20}, {100, 60}, {100, 100}, {60, 100}, {20, 100}, {20, 60}, {20, 20}};
constexpr int frames = 300, per_segment = 20, segments = int(sizeof path / sizeof path[0]) - 1;

struct Pose {
    float x, y, z;
};

Pose pose_at(int f) {
    const int seg = std::min(f / per_segment, segments - 1);
    const int k = f >= segments * per_segment ? per_segment + (f - segments * per_segment) / 4 : f % per_segment;
    const float step = float(k) / float(per_segment);
    const float x = path[seg][0] + (path[seg + 1][0] - path[seg][0]) * step;
    const float z = path[seg][1] + (path[seg + 1][1] - path[seg][1]) * step;
    float floor = x < 40.0f && z > 80.0f ? 0.25f * (40.0f - x) : 0.0f;
    float hover = 1.0f;
    if (f >= 100 && f < 116) hover += 0.75f * float(f - 100);   // a jump
    if (f >= 196 && f < 212) hover = 12.0f;                    // high over the type-7 node
    return {x, floor + hover, z};
}

class GroundLoop : public VehicleTest {
protected:
    void host_frame(std::uint32_t v) { ground_steps(v); }
};

TEST_F(GroundLoop, ThreeHundredFramesMatchTheReferenceAndFollowTheLinks) {
    const std::uint32_t v = vehicle_0;
    caller.call(get_function(doubles::vehicle_start),
                Args().w(0).w(0).w(0).w(0).w(course::vehicle_params).w(1).w(0));
    std::vector<Words> requests = sync(v);
    std::vector<Words> host;   // per frame: the record, then the scratch vectors
    std::vector<std::uint16_t> nodes;
    std::vector<bool> changed;
    for (int f = 0; f < frames; f++) {
        const Pose p = pose_at(f), next = pose_at(f + 1);
        const float t = float(f);
        rdram.put_floats(v + V::position, {p.x, p.y, p.z});
        rdram.put_floats(v + V::velocity, {(next.x - p.x) * 30.0f, (next.y - p.y) * 30.0f, (next.z - p.z) * 30.0f});
        rdram.put_floats(v + V::bank, {float(3.0 * std::sin(t / 13.0)), float(2.0 * std::cos(t / 9.0)), 0.1f * float(f % 3 - 1)});
        rdram.put_floats(v + V::turn_side,
                         {float(0.5 * std::sin(t / 7.0)), float(4.5 * std::cos(t / 11.0)), float(0.3 * std::sin(t / 5.0))});
        std::uint32_t s = rdram.w(v + V::status) & ~status::grounded;
        if (p.y - (p.x < 40.0f && p.z > 80.0f ? 0.25f * (40.0f - p.x) : 0.0f) < 3.0f) s |= status::grounded;
        rdram.w(v + V::status) = s;
        poke(requests, v + V::status, words(v + V::status, 1));
        poke(requests, v + V::bank, words(v + V::bank, (V::speed - V::bank) / 4));
        host_frame(v);
        requests.push_back({ref::frame, v});
        peek(requests, v, record_words);
        peek(requests, 0x8019EE20, 12);
        Words snapshot = words(v, record_words);
        const Words scratch = words(0x8019EE20, 12);
        snapshot.insert(snapshot.end(), scratch.begin(), scratch.end());
        host.push_back(snapshot);
        nodes.push_back(rdram.h(v + V::node_index));
        changed.push_back((rdram.b(v + V::flags2) & 0x40) != 0);
    }

    const std::vector<Words> answers = reference.run(requests);
    // The answers of each frame: the peeks of the record (3) and of the scratch vectors (1).
    std::vector<Words> frames_seen;
    for (const Words& a : answers) {
        if (!a.empty()) frames_seen.push_back(a);
    }
    ASSERT_EQ(frames_seen.size(), std::size_t(frames) * 4);
    for (int f = 0; f < frames; f++) {
        const Words ref_words = joined(frames_seen, std::size_t(f) * 4, record_words + 12);
        for (std::uint32_t i = 0; i < record_words + 12; i++) {
            if (host[std::size_t(f)][i] != ref_words[i]) {
                FAIL() << "frame " << f << ", " << (i < record_words ? "+" + std::to_string(4 * i) : "scratch " + std::to_string(4 * (i - record_words)))
                       << ": " << std::hex << host[std::size_t(f)][i] << " against the reference's " << ref_words[i];
            }
        }
    }

    // The nodes visited, one link a frame: the branch from node 1, the ring from node 0 on.
    std::vector<std::uint16_t> visited = {nodes[0]};
    for (int f = 1; f < frames; f++) {
        const std::uint16_t from = nodes[std::size_t(f - 1)], to = nodes[std::size_t(f)];
        EXPECT_EQ(changed[std::size_t(f)], from != to) << f;
        if (from == to) continue;
        const std::uint32_t n = fixture.layout().node(from);
        EXPECT_TRUE(to == rdram.h(n + 52) || to == rdram.h(n + 54) || to == rdram.h(n + 136)) << f;
        visited.push_back(to);
    }
    EXPECT_EQ(visited, (std::vector<std::uint16_t>{0, 1, 8, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0}));
    // x = 40.0 exactly at frame 10 lies on node 0's forward plane: still node 0; 42.0 is on node 1.
    EXPECT_EQ(pose_at(10).x, 40.0f);
    EXPECT_EQ(nodes[10], 0u);
    EXPECT_EQ(nodes[11], 1u);
}

} // namespace
} // namespace vehicle_test
