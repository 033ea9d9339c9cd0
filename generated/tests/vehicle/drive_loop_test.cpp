// 300 drive_frames of driving on the fixture course's straight: a scripted pad through the player-1
// handler and the drive step, the factors, the force step, the ground steps and the position
// integrated by the step constant; each frame's record against the MIPS reference's, the speed
// never raised above the frame's top speed and the bank within [-180, 180).
#include "vehicle_fixture.h"

namespace vehicle_test {
namespace {

using namespace kravel::vehicle;

constexpr int drive_frames = 300;
constexpr std::uint32_t pad_1 = 0x8010CAB0, mapping = 0x80250000, player_record = 0x80251000;
constexpr std::uint16_t drive_a = 0x8000, drive_b = 0x4000, drive_z = 0x2000;

struct Input {
    std::int8_t x, y;
    std::uint16_t buttons;
    bool boost;
};

// Throttle, steering right then left, a climb, push, handling, boost on and off, coasting.
Input script(int f) {
    if (f < 60) return {0, 0, drive_a, false};
    if (f < 100) return {60, 0, drive_a, false};
    if (f < 140) return {-70, 30, drive_a, false};
    if (f < 170) return {0, -40, drive_b, false};
    if (f < 210) return {25, 0, std::uint16_t(drive_a | drive_z), false};
    if (f < 250) return {-20, 0, drive_a, true};
    if (f < 270) return {0, 0, drive_a, false};
    return {10, 0, 0, false};
}

class DriveLoop : public VehicleTest {};

TEST_F(DriveLoop, ThreeHundredScriptedFramesMatchTheReferenceWithinTheTopSpeed) {
    const std::uint32_t v = vehicle_0;
    caller.call(get_function(doubles::vehicle_start), Args().w(0).w(0).w(0).w(0x8005C750).w(course::vehicle_params).w(1).w(0));
    rdram.b(v + V::control_step) = 1;
    rdram.b(v + V::flags) &= 0x7F;   // placed, as the game-mode step places a started vehicle
    rdram.b(mapping) = 1;
    rdram.h(mapping + 2) = drive_a;
    rdram.h(mapping + 4) = drive_b;
    rdram.h(mapping + 6) = drive_z;
    rdram.w(0x8013FFA0) = mapping;
    rdram.w(0x8013FC80) = player_record;
    // Level on the straight's middle line, heading +x.
    rdram.put_floats(v + V::position, {10.0f, 1.0f, 20.0f});
    for (std::uint32_t m : {V::body_matrix, V::display_matrix}) {
        rdram.put_floats(v + m, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
    }
    for (std::uint32_t a : {V::body_axes, V::display_axes}) rdram.put_floats(v + a, {0, 0, -1, 0, 1, 0, 1, 0, 0});

    std::vector<Words> requests = sync(v);
    poke_range(requests, mapping, mapping + 8);
    std::vector<Words> host;
    std::vector<float> top_speeds;
    float lowest_bank = 0.0f, highest_bank = 0.0f, fastest = 0.0f, previous_speed = 0.0f;
    std::uint32_t handed_speed = 0;
    for (int f = 0; f < drive_frames; f++) {
        const Input in = script(f);
        rdram.b(pad_1) = std::uint8_t(in.x);
        rdram.b(pad_1 + 1) = std::uint8_t(in.y);
        rdram.h(pad_1 + 2) = in.buttons;
        // What the vehicle update leaves for the handler: the grounded state and the height over
        // the floor (y = 0 on the straight), and the boost request, which no pad button maps.
        const float height = rdram.f(v + V::position + 4);
        std::uint32_t s = rdram.w(v + V::status) & ~status::grounded;
        if (height < 3.0f) s |= status::grounded;
        rdram.w(v + V::status) = s;
        rdram.set_f(v + V::height, height);
        std::uint16_t& word = rdram.h(v + V::control);
        word = in.boost ? std::uint16_t(word | 0x1000) : std::uint16_t(word & ~0x1000);
        poke(requests, pad_1, words(pad_1, 2));
        poke(requests, v + V::status, words(v + V::status, 4));   // status, scaled param, 60, control word
        poke(requests, v + V::height, words(v + V::height, 1));

        handed_speed = rdram.w(v + V::planar_speed);
        caller.call(vehicle_control_player1, Args().w(v));
        caller.call(vehicle_update_factors, Args().w(v));
        const bool grounded = (rdram.w(v + V::status) & status::grounded) != 0;
        top_speeds.push_back(12.0f * (rdram.b(v + V::boost) ? 1.5f : 1.0f) * (grounded ? 0.75f : 1.0f));
        caller.call(vehicle_apply_forces, Args().w(v));
        ground_steps(v);
        for (std::uint32_t i = 0; i < 3; i++) {
            const std::uint32_t p = v + V::position + 4 * i;
            rdram.set_f(p, float(double(rdram.f(v + V::velocity + 4 * i)) * rdram.d(0x80097A70) + double(rdram.f(p))));
        }
        requests.push_back({ref::drive, v});
        peek(requests, v, record_words);
        host.push_back(words(v, record_words));
        // Above the frame's top speed only after the top speed dropped (the boost's end), and
        // then falling by the loss step with the throttle held.
        const float speed = rdram.f(v + V::speed);
        if (speed > top_speeds.back()) {
            EXPECT_EQ(speed, previous_speed - 0.25f) << f;
        }
        previous_speed = speed;
        lowest_bank = std::min(lowest_bank, rdram.f(v + V::bank));
        highest_bank = std::max(highest_bank, rdram.f(v + V::bank));
        fastest = std::max(fastest, rdram.f(v + V::speed));
    }
    const std::vector<Words> answers = reference.run(requests);
    std::vector<Words> seen;
    for (const Words& a : answers) {
        if (!a.empty()) seen.push_back(a);
    }
    ASSERT_EQ(seen.size(), std::size_t(drive_frames) * 3);
    for (int f = 0; f < drive_frames; f++) {
        const Words ref_words = joined(seen, std::size_t(f) * 3, record_words);
        for (std::uint32_t i = 0; i < record_words; i++) {
            if (host[std::size_t(f)][i] != ref_words[i]) {
                FAIL() << "frame " << f << ", +" << 4 * i << ": " << std::hex << host[std::size_t(f)][i]
                       << " against the reference's " << ref_words[i];
            }
        }
    }
    EXPECT_GE(lowest_bank, -180.0f);
    EXPECT_LT(highest_bank, 180.0f);
    EXPECT_LT(lowest_bank, -1.0f);    // steered both ways
    EXPECT_GT(highest_bank, 1.0f);
    EXPECT_EQ(fastest, 12.0f * 1.5f * 0.75f);   // the boost's top speed reached
    // The player record was handed the vehicle as the handler found it.
    EXPECT_EQ(rdram.w(player_record + 52), handed_speed);
    EXPECT_NE(handed_speed, 0u);
    // Still on the straight (nodes 0 to 2, z 0 to 40), moved along +x.
    EXPECT_LT(rdram.h(v + V::node_index), 3);
    EXPECT_GT(rdram.f(v + V::position), 30.0f);
    EXPECT_GT(rdram.f(v + V::position + 8), 0.0f);
    EXPECT_LT(rdram.f(v + V::position + 8), 40.0f);
}

} // namespace
} // namespace vehicle_test
