// 300 frames of vehicle_update round the fixture course, game type 0 with the control words
// recorded: pad records through the player-1 handler (the launch, then throttle with a steering
// script that follows the course), the recording index and the frame counter advanced by the
// test as the game-mode step does. Every frame's record and published light set against the
// MIPS reference's, the properties of the frame's steps on the way, then the recorded words
// played back through the replay handler from the same start.
#include <algorithm>
#include <cmath>

#include "vehicle_fixture.h"

namespace vehicle_test {
namespace update_loop {

using namespace kravel::vehicle;

constexpr int loop_frames = 300;
constexpr std::uint32_t pad_1 = 0x8010CAB0, mapping = 0x80250000, player_record = 0x80251000;
constexpr std::uint32_t recording = 0x80252000, status_out = 0x80253000;
constexpr std::uint32_t race_phase = 0x8013FF38, recording_index = 0x8008FC88, recording_buffer = 0x8008FA04,
                        replay_buffer = 0x8008FA00;
constexpr std::uint32_t slot_3 = 0x8019DF00 + 15 * 3;
constexpr std::uint32_t compared_words = V::draw_objects / 4;   // the record before its draw objects
constexpr std::uint16_t pad_a = 0x8000, pad_b = 0x4000, pad_z = 0x2000;

class UpdateLoop : public VehicleTest {
protected:
    UpdateLoop() { walled.write(rdram); }

    // Vehicle 0 started with `handler`, placed level at the straight's start heading +x.
    void place(std::uint32_t handler) {
        const std::uint32_t v = vehicle_0;
        caller.call(get_function(doubles::vehicle_start),
                    Args().w(0).w(0).w(0).w(handler).w(course::fast_vehicle_params).w(1).w(0));
        // Placed as the game-mode step places it: the speed from the parameter block.
        rdram.b(v + V::flags) &= 0x7F;
        rdram.w(v + V::speed) = rdram.w(course::fast_vehicle_params + VehicleParams::speed_start);
        rdram.put_floats(v + V::position, {16.0f, 1.0f, 20.0f});
        for (std::uint32_t m : {V::body_matrix, V::display_matrix}) {
            rdram.put_floats(v + m, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
        }
        for (std::uint32_t a : {V::body_axes, V::display_axes}) rdram.put_floats(v + a, {0, 0, -1, 0, 1, 0, 1, 0, 0});
        rdram.b(mapping) = 1;
        rdram.h(mapping + 2) = pad_a;
        rdram.h(mapping + 4) = pad_b;
        rdram.h(mapping + 6) = pad_z;
        rdram.w(0x8013FFA0) = mapping;
        rdram.w(0x8013FC80) = player_record;
        rdram.b(vehicle_count) = 1;
        rdram.b(game_type) = 0;
        rdram.w(recording_buffer) = recording;
        // Bits the caller keeps in the status word.
        rdram.w(v + V::status) |= status::kept_21 | 0xA5A;
    }

    // What the game-mode step and the race code leave before the frame: the frame counter, the
    // recording index, the race phase and the control step.
    void before_frame(int f) {
        rdram.w(frame_counter) = std::uint32_t(f);
        rdram.w(recording_index) = std::uint32_t(f);
        rdram.w(race_phase) = f < 5 ? 0 : f < 40 ? 1 : 2;
        rdram.b(vehicle_0 + V::control_step) = f < 40 ? 0 : 1;
    }
    // The pad: A from frame 40 on, the stick turning towards the course direction at the node,
    // held left in frames 200 to 239.
    void pad(int f) {
        const std::uint32_t v = vehicle_0;
        std::int8_t x = 0;
        std::uint16_t buttons = 0;
        if (f >= 40) {
            buttons = pad_a;
            const float h = rdram.f(v + V::heading);
            const float s = std::clamp(h * -3.0f, -60.0f, 60.0f);
            x = f >= 200 && f < 240 ? std::int8_t(-60) : std::int8_t(s);
        }
        rdram.b(pad_1) = std::uint8_t(x);
        rdram.b(pad_1 + 1) = 0;
        rdram.h(pad_1 + 2) = buttons;
    }
    void update() { caller.call(vehicle_update, Args().w(status_out).w(vehicle_0)); }

    // Drives the placed vehicle 0 `frames` frames from frame 40 on, A held and the stick at x,
    // calling check(f) after each frame, and compares every frame's record with the reference's
    // run from the same start.
    template <class Check> void drive_compared(int frames, std::int8_t x, Check check) {
        const std::uint32_t v = vehicle_0;
        std::vector<Words> requests = sync(v);
        poke_range(requests, mapping, mapping + 8);
        poke_range(requests, 0x8013FC80, 0x8013FCA0);
        std::vector<Words> host;
        for (int f = 0; f < frames; f++) {
            before_frame(f + 40);
            rdram.b(pad_1) = std::uint8_t(x);
            rdram.b(pad_1 + 1) = 0;
            rdram.h(pad_1 + 2) = pad_a;
            for (std::uint32_t a : {pad_1, pad_1 + 4, race_phase, v, frame_counter, recording_index}) poke(requests, a, words(a, 1));
            update();
            requests.push_back({ref::update, status_out, v});
            peek(requests, v, compared_words);
            host.push_back(words(v, compared_words));
            check(f);
        }
        const std::vector<Words> answers = reference.run(requests);
        std::vector<Words> seen;
        for (const Words& a : answers) {
            if (!a.empty()) seen.push_back(a);
        }
        ASSERT_EQ(seen.size(), std::size_t(frames) * 2);
        for (int f = 0; f < frames; f++) {
            const Words ref_words = joined(seen, std::size_t(f) * 2, compared_words);
            for (std::uint32_t i = 0; i < compared_words; i++) {
                if (host[std::size_t(f)][i] != ref_words[i]) {
                    FAIL() << "frame " << f << ", word " << i << " (+" << 4 * i << "): " << std::hex << host[std::size_t(f)][i]
                           << " against the reference's " << ref_words[i];
                }
            }
        }
    }
    // Vehicle 0 on node `n` at p, level, facing along (fx, 0, fz).
    void put(std::uint32_t n, std::vector<float> p, float fx, float fz) {
        const std::uint32_t v = vehicle_0;
        on_node(v, n);
        rdram.put_floats(v + V::position, p);
        // The side axis is up x forward.
        for (std::uint32_t m : {V::body_matrix, V::display_matrix}) {
            rdram.put_floats(v + m, {fz, 0, -fx, 0, 0, 1, 0, 0, fx, 0, fz, 0, 0, 0, 0, 1});
        }
        for (std::uint32_t a : {V::body_axes, V::display_axes}) rdram.put_floats(v + a, {fz, 0, -fx, 0, 1, 0, fx, 0, fz});
    }
    // The frame's face contact code (0 for none) after the checks that hold whatever the code: a
    // code below 5 is the grade of +48; the sphere ends the frame at most r inside each face
    // listed (tenths of a unit, as the face test measures).
    std::uint32_t face_contact(int f) const {
        const std::uint32_t v = vehicle_0;
        const std::uint32_t code = (rdram.w(v + V::status) >> status::face_contact_shift) & 7;
        if (code == 0) return 0;
        const float speed = rdram.f(v + V::speed_before);
        const std::uint32_t grade = speed < 28.0f ? 1 : speed < 50.0f ? 2 : speed < 140.0f ? 3 : 4;
        EXPECT_TRUE(code == 5 || code == grade) << f << " code " << code << " at " << speed;
        const float r = float(double(rdram.f(v + V::contact_radius)) * 10.0);
        const std::uint32_t hits = std::min<std::uint32_t>(rdram.w(0x8008FA80), 20);
        EXPECT_GT(hits, 0u);
        for (std::uint32_t k = 0; k < hits; k++) {
            const std::uint32_t face = course_faces + 16 * rdram.w(0x8019EE70 + 4 * k);
            float value = float(double(rdram.f(face + 12)) * 10.0);
            for (std::uint32_t i = 0; i < 3; i++) value += rdram.f(face + 4 * i) * (rdram.f(v + V::position + 4 * i) * 10.0f);
            EXPECT_GE(value, -r) << f << " face " << rdram.w(0x8019EE70 + 4 * k);
        }
        return code;
    }

    const course::CourseFixture walled{fixture.layout().base, 0x180000, course::Walls::on};
};

// One frame's record as the test reads it.
struct FrameState {
    std::uint16_t node;
    std::uint8_t flags2;
    std::uint32_t status, out;
    float height, heading, gauge, position[3];
    std::uint8_t node_type;
};

TEST_F(UpdateLoop, ThreeHundredFramesMatchTheReferenceAndTheReplayRepeatsThem) {
    const std::uint32_t v = vehicle_0;
    place(0x8005C750);
    std::vector<Words> requests = sync(v);
    poke_range(requests, mapping, mapping + 8);
    poke_range(requests, 0x8013FC80, 0x8013FCA0);
    std::vector<Words> host;
    std::vector<FrameState> states;
    const float start_height = rdram.f(v + V::height);
    int face_contacts = 0;
    for (int f = 0; f < loop_frames; f++) {
        before_frame(f);
        pad(f);
        for (std::uint32_t a : {pad_1, pad_1 + 4, race_phase, v, frame_counter, recording_index}) poke(requests, a, words(a, 1));
        update();
        requests.push_back({ref::update, status_out, v});
        peek(requests, v, compared_words);
        peek(requests, slot_3 & ~3u, 5);
        peek(requests, status_out, 1);
        Words w = words(v, compared_words);
        const Words slot = words(slot_3 & ~3u, 5);
        w.insert(w.end(), slot.begin(), slot.end());
        w.push_back(rdram.w(status_out));
        host.push_back(w);
        states.push_back({rdram.h(v + V::node_index), rdram.b(v + V::flags2), rdram.w(v + V::status), rdram.w(status_out),
                          rdram.f(v + V::height), rdram.f(v + V::heading), rdram.f(v + V::gauge),
                          {rdram.f(v + V::position), rdram.f(v + V::position + 4), rdram.f(v + V::position + 8)},
                          rdram.b(rdram.w(v + V::node))});
        if (face_contact(f) != 0) face_contacts++;
        // The published light set is the record's.
        for (std::uint32_t i = 0; i < 15; i++) ASSERT_EQ(rdram.b(slot_3 + i), rdram.b(v + V::ambient + i)) << f;
    }
    const std::vector<Words> answers = reference.run(requests);
    std::vector<Words> seen;
    for (const Words& a : answers) {
        if (!a.empty()) seen.push_back(a);
    }
    ASSERT_EQ(seen.size(), std::size_t(loop_frames) * 4);
    const std::size_t n = host.front().size();
    for (int f = 0; f < loop_frames; f++) {
        const Words ref_words = joined(seen, std::size_t(f) * 4, std::uint32_t(n));
        for (std::size_t i = 0; i < n; i++) {
            if (host[std::size_t(f)][i] != ref_words[i]) {
                FAIL() << "frame " << f << ", word " << i << " (+" << 4 * i << "): " << std::hex << host[std::size_t(f)][i]
                       << " against the reference's " << ref_words[i];
            }
        }
    }

    // The launch lifts the vehicle off its start height.
    float launch_top = start_height;
    for (int f = 5; f < 40; f++) launch_top = std::max(launch_top, states[std::size_t(f)].height);
    EXPECT_GT(launch_top, start_height + 0.5f);

    int kept_grounded = 0, plane_contacts = 0;
    std::vector<std::uint16_t> visited = {0};
    std::uint32_t previous_status = 0xC0000000u;
    std::uint16_t previous_node = 0;
    for (int f = 0; f < loop_frames; f++) {
        const FrameState& s = states[std::size_t(f)];
        SCOPED_TRACE(f);
        EXPECT_EQ(s.out, s.status) << "the status word handed back";
        EXPECT_EQ(s.status & (status::kept_21 | 0xFFF), status::kept_21 | 0xA5A) << "the caller's bits";
        // Grounded with hysteresis: 2.5 to enter and 4.0 to leave, 8.0 both on a type-7 node.
        const bool was = (previous_status & status::grounded) != 0, type_7 = (s.status & status::node_type_7) != 0;
        const bool grounded = was ? !(s.height > (type_7 ? 8.0f : 4.0f)) : s.height < (type_7 ? 8.0f : 2.5f);
        EXPECT_EQ((s.status & status::grounded) != 0, grounded);
        EXPECT_EQ((s.status & status::grounded_before) != 0, was);
        if (!type_7 && was && s.height >= 2.5f && s.height <= 4.0f) kept_grounded++;
        // The node follows the ring; bit 6 of +1 in exactly the frames it changed.
        const bool changed = s.node != previous_node;
        EXPECT_EQ((s.flags2 & 0x40) != 0, changed);
        if (changed) {
            EXPECT_EQ(s.node, (previous_node + 1) % 8);
            visited.push_back(s.node);
        }
        // The type flags are those of the last node entered.
        if (visited.size() > 1) {
            EXPECT_EQ((s.status & status::node_type_7) != 0, s.node_type == 7);
        }
        // Wrong way beyond -100 and 100, except on nodes of types 2 to 5.
        std::uint32_t code = 0;
        if (s.node_type < 2 || s.node_type > 5) code = s.heading < -100.0f ? 1 : s.heading > 100.0f ? 2 : 0;
        EXPECT_EQ((s.status >> status::wrong_way_shift) & 3, code);
        if (s.status & status::plane_contact) plane_contacts++;
        // No contact moves the gauge here: it stays at 0.0.
        EXPECT_EQ(s.gauge, 0.0f);
        previous_status = s.status;
        previous_node = s.node;
    }
    EXPECT_EQ(visited.front(), 0);
    EXPECT_GE(visited.size(), 5u);
    EXPECT_GT(kept_grounded, 0) << "grounded kept between the thresholds";
    EXPECT_GT(plane_contacts, 0) << "the node's walls";
    EXPECT_GT(face_contacts, 0) << "the slope's floor";

    // Replay: the recorded words through the replay handler from the same start.
    place(0x8005C95C);
    rdram.w(replay_buffer) = recording;
    for (int f = 0; f < loop_frames; f++) {
        before_frame(f);
        rdram.h(pad_1 + 2) = 0;
        rdram.b(pad_1) = 0;
        update();
        for (std::uint32_t i = 0; i < 3; i++) {
            ASSERT_EQ(rdram.w(v + V::position + 4 * i), bits(states[std::size_t(f)].position[i])) << "frame " << f << " axis " << i;
        }
    }
}

// Into the wall face of node 7 (x = 0, a triangle rising from z = 40) from x = 38 at four
// speeds, the stick centred and A held, with the node's side plane there moved out to x = -2 so
// that the face meets the sphere first, and the params' bound on the planar speed raised to 200:
// the codes 1 to 4 by the speed before the frame, the velocity rebuilt from the corrected move,
// every frame's record as the reference's.
TEST_F(UpdateLoop, WallFaceContactsAreGradedByTheSpeedBeforeTheFrame) {
    const std::uint32_t v = vehicle_0;
    constexpr int frames = 40;
    std::vector<std::uint32_t> seen_codes;
    for (const float speed : {100.0f, 150.0f, 400.0f, 600.0f}) {
        SCOPED_TRACE(speed);
        rdram.set_f(course::fast_vehicle_params, 200.0f);
        place(0x8005C750);
        put(7, {38.0f, 1.0f, 40.5f}, -1.0f, 0.0f);
        rdram.set_f(fixture.layout().node(7) + 72 + 12, 2.0f);
        rdram.set_f(v + V::speed, speed);
        drive_compared(frames, 0, [&](int f) {
            if (const std::uint32_t code = face_contact(f); code != 0) {
                EXPECT_LT(code, 5u) << "the wall alone";
                if (std::find(seen_codes.begin(), seen_codes.end(), code) == seen_codes.end()) seen_codes.push_back(code);
                const double c2 = rdram.d(0x80098710);
                for (std::uint32_t i = 0; i < 3; i++) {
                    EXPECT_EQ(rdram.f(v + V::velocity + 4 * i), float(double(rdram.f(0x8019EEC0 + 4 * i) * 30.0f) * c2)) << f;
                }
            }
        });
    }
    std::sort(seen_codes.begin(), seen_codes.end());
    EXPECT_EQ(seen_codes, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

// Started the wrong way in node 7 (facing +z, the course running -z) and steered either way: the
// heading runs from about 180 or -180 back past 100 or -100 as node 6's corner turns the vehicle
// to the course direction, the code 2 or 1 in exactly the frames beyond, every frame's record as
// the reference's.
TEST_F(UpdateLoop, WrongWayCodesWhileTheHeadingIsBeyondAHundred) {
    const std::uint32_t v = vehicle_0;
    struct Case {
        std::int8_t stick;
        std::uint32_t code;
    };
    for (const Case c : {Case{-60, 2}, Case{60, 1}}) {
        SCOPED_TRACE(int(c.stick));
        place(0x8005C750);
        put(7, {20.0f, 1.0f, 45.0f}, 0.0f, 1.0f);
        int beyond = 0, back = 0;
        drive_compared(54, c.stick, [&](int f) {
            const float h = rdram.f(v + V::heading);
            const std::uint8_t type = rdram.b(rdram.w(v + V::node));
            ASSERT_TRUE(type == 7 || type == 8) << f;
            const bool wrong = std::fabs(h) > 100.0f;
            EXPECT_EQ((rdram.w(v + V::status) >> status::wrong_way_shift) & 3, wrong ? c.code : 0u) << f << " heading " << h;
            if (wrong) {
                EXPECT_EQ(h > 0.0f, c.code == 2) << f;
                beyond++;
            } else if (beyond > 0) {
                back++;
            }
        });
        EXPECT_GT(beyond, 10);
        EXPECT_GT(back, 5) << "turned back to the course direction";
    }
}

} // namespace update_loop
} // namespace vehicle_test
