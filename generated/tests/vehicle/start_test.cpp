// A vehicle's start state: the record through the game-mode step's start routine on the fixture
// course, its draw objects and their links, the two half-turn matrices, the state reset that keeps
// foreign status bits, the control word and the course light.
#include "vehicle_fixture.h"

namespace vehicle_test {
namespace {

using namespace kravel::vehicle;

class Start : public VehicleTest {
protected:
    // Vehicle i started through the start routine: type, set-up number, handler, variant, flags.
    void start_through_routine(std::uint32_t i, std::uint32_t type, std::uint32_t flags) {
        caller.call(get_function(doubles::vehicle_start),
                    Args().w(i).w(type).w(0).w(0x8005C750).w(course::vehicle_params).w(2).w(flags));
    }
};

TEST_F(Start, TheStartRoutineLeavesTheStartStateOnTheFixtureCourse) {
    rdram.fill(vehicle_2, kravel::vehicle::vehicle_size, 0xFF);   // a dirty record
    rdram.put_floats(vehicle_2 + V::position, {30.0f, 3.0f, 30.0f});   // where the probe looks: before the start slot
    rdram.w(0x8016C430 + 8) = 0x1234;
    start_through_routine(2, 0, 1);
    const std::uint32_t v = vehicle_2;
    EXPECT_EQ(rdram.b(v + V::flags), 0x90) << "placement pending, the computer flag";
    EXPECT_EQ(rdram.b(v + V::flags2), 0x9F) << "parts pending, bits 6 and 5 cleared";
    EXPECT_EQ(rdram.b(v + V::control_step), 0);
    EXPECT_EQ(rdram.w(v + V::handler), 0x8005C750u);
    EXPECT_EQ(rdram.b(v + V::setup_number), 0);
    EXPECT_EQ(rdram.b(v + V::type), 0);
    EXPECT_EQ(rdram.b(v + V::variant), 2);
    EXPECT_EQ(rdram.b(v + V::caller_byte), 0x34);
    EXPECT_EQ(rdram.w(v + V::params), course::vehicle_params);
    EXPECT_EQ(rdram.w(v + V::publication_slot), 5u);
    // The status word: 0xC0, with bit 5 of +53, bits 3..0 of +54 and all of +55 kept.
    EXPECT_EQ(rdram.w(v + V::status), 0xC0200FFFu);
    EXPECT_EQ(rdram.h(v + V::control), 0u);
    EXPECT_EQ(rdram.h(v + V::node_index), 0u);
    EXPECT_EQ(rdram.w(v + V::nodes), fixture.layout().nodes());
    EXPECT_EQ(rdram.w(v + V::node), fixture.layout().nodes());
    EXPECT_EQ(rdram.floats(v + V::ground_plane, 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(rdram.floats(v + V::up_smoothed, 3), (std::vector<float>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(rdram.f(v + V::height), 1.0f);
    const float slot[3] = {float(double(course::start_slot_0[0]) * course::start_scale),
                           float(double(course::start_slot_0[1]) * course::start_scale),
                           float(double(course::start_slot_0[2]) * course::start_scale)};
    EXPECT_EQ(rdram.floats(v + V::position, 3), (std::vector<float>{slot[0], slot[1], slot[2]}));
    EXPECT_EQ(rdram.bytes(v + V::ambient, 9), std::vector<std::uint8_t>(course::course_light, course::course_light + 9));
    EXPECT_EQ(rdram.bytes(v + V::light2_colour, 6), std::vector<std::uint8_t>(6, 0)) << "light 2 off";
    // The ground probe runs before the start slot is taken: from the old position it finds node
    // 0's raised floor face below, nearer than the node plane; the smoothed normal takes it at once.
    EXPECT_EQ(words(v + V::probe_plane, 4), words(course::faces + 16, 4));
    EXPECT_GT(rdram.f(v + V::probe_distance), 0.0f);
    EXPECT_LT(rdram.f(v + V::probe_distance), 3.0f);
    EXPECT_EQ(words(v + V::probe_normal_smoothed, 3), words(course::faces + 16, 3));
    // The reset's start values and the motion cleared.
    EXPECT_EQ(rdram.f(v + V::factor_a), 0.125f);
    EXPECT_EQ(rdram.f(v + V::vertical_coefficient), 0.125f);
    EXPECT_EQ(rdram.f(v + V::factor_b), course::params_base);
    EXPECT_EQ(rdram.f(v + V::hover_offset), 1.5f);
    EXPECT_EQ(rdram.f(v + V::hover_damping), 0.0625f);
    EXPECT_EQ(rdram.f(v + V::scaled_param), course::params_base * 5.0f);
    for (std::uint32_t at : {36u, 40u, 44u, 48u, 76u, 92u, 96u, 100u, 104u, 108u, 112u, 116u, 120u, 124u, 128u, 132u,
                             136u, 140u, 144u, 148u, 200u, 472u, 476u, 480u, 556u, 560u}) {
        EXPECT_EQ(rdram.w(v + at), 0u) << "+" << at;
    }
    for (std::uint32_t i = 0; i < 6; i++) EXPECT_EQ(rdram.w(v + V::velocity + 4 * i), 0u);
    for (std::uint32_t i = 0; i < 12; i++) EXPECT_EQ(rdram.w(v + V::face_contact + 4 * i), 0u);
    for (std::uint32_t at : {80u}) EXPECT_EQ(rdram.w(v + at), 0u);
    for (std::uint32_t at : {84u, 85u, 86u, 87u, 88u, 89u, 90u}) EXPECT_EQ(rdram.b(v + at), 0u) << "+" << at;
    // Draw objects: the model word of vehicle 2 on all eight, object 0 as the body of type 0
    // (five objects chained from object 0 through object 1).
    // The start routine hangs objects 0, 5, 15, 6, ... into the scene's draw list in that order.
    // Objects 5, 6 and 7 are the effects' ground object and first two flames.
    for (std::uint32_t k = 0; k < 8; k++) {
        EXPECT_EQ(rdram.w(v + V::draw_object(k)), k < 5 ? course::model_word_base + 0x200 : k == 5 ? 0x80096300u : 0x80096360u) << k;
        const std::uint32_t link = k == 5 ? v + V::draw_object(0) : k == 6 ? v + V::draw_object(15) : 0;
        EXPECT_EQ(rdram.w(v + V::draw_object(k) + 168), link) << k;
    }
    const std::uint32_t o = v + V::draw_object(0);
    EXPECT_EQ(rdram.b(o + 10), 5) << "the publication slot";
    EXPECT_EQ(rdram.h(o + 4), 0x0037);
    EXPECT_EQ(rdram.h(o + 6), 6288);
    EXPECT_EQ(rdram.bytes(o + 52, 4), (std::vector<std::uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(rdram.floats(o + 80, 3), (std::vector<float>{0.75f, 0.75f, 0.75f}));
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(rdram.f(o + 92 + 4 * i), 0.5f + float(i));
    EXPECT_EQ(rdram.w(o + 160), o + 184);
    EXPECT_EQ(rdram.w(o + 164), 0u);
    for (std::uint32_t k = 1; k < 5; k++) {
        const std::uint32_t ok = v + V::draw_object(k);
        EXPECT_EQ(rdram.h(ok + 4), 0x0002) << k;
        EXPECT_EQ(rdram.floats(ok + 80, 3), (std::vector<float>{1.0f, 1.0f, 1.0f})) << k;
        EXPECT_EQ(rdram.w(ok + 160), 0u) << k;
        EXPECT_EQ(rdram.w(ok + 164), k < 4 ? ok + 184 : 0u) << k;
    }
    // The calls out, in order: the probe's node-plane intersection, the edge tests and the
    // intersection of the raised face, object 5's set-up with the type, the effect updates.
    std::vector<std::uint32_t> order;
    for (const kravel_test::RecordedCall& c : table.calls()) {
        if (c.vram != doubles::vehicle_start) order.push_back(c.vram);
    }
    const std::vector<std::uint32_t> expected_order = {
        doubles::intersect_line_plane, doubles::edge_side, doubles::edge_side, doubles::edge_side,
        doubles::intersect_line_plane, doubles::vehicle_draw_object_setup, doubles::vehicle_effect_updates};
    EXPECT_EQ(order, expected_order);
    EXPECT_EQ(table.calls(doubles::vehicle_draw_object_setup)[0].a[0], v + 2096);
    EXPECT_EQ(table.calls(doubles::vehicle_draw_object_setup)[0].a[1], 0u);
    EXPECT_EQ(table.calls(doubles::vehicle_effect_updates)[0].a[0], v);

    // Both matrices a half turn about y, with the rows of guRotateF's matrix normalised.
    std::uint32_t unused;
    const Words expected = reference_step(ref::reset_orientation, v, &unused);
    for (std::uint32_t at = 256; at < 456; at += 4) EXPECT_EQ(rdram.w(v + at), expected[at / 4]) << "+" << at;
    EXPECT_NEAR(rdram.f(v + 256), -1.0f, 1e-6f);
    EXPECT_NEAR(rdram.f(v + 276), 1.0f, 1e-6f);
    EXPECT_NEAR(rdram.f(v + 296), -1.0f, 1e-6f);
    EXPECT_EQ(words(v + 320, 9), words(v + 420, 9));
}

TEST_F(Start, DrawObjectLinksAndFadedBodyFollowTheCountOfTheType) {
    struct Case {
        std::uint32_t type, count;
        bool faded;
    };
    for (const Case c : {Case{8, 1, true}, Case{9, 0, false}, Case{3, 5, false}}) {
        SCOPED_TRACE(c.type);
        rdram.fill(vehicle_0, kravel::vehicle::vehicle_size, 0xA5);
        start(vehicle_0, c.type);
        if (c.faded) rdram.b(vehicle_0 + V::flags) |= 0x20;
        const std::vector<std::uint8_t> before = rdram.bytes(vehicle_0 + V::draw_objects, 8 * 184);
        caller.call(vehicle_init_draw_objects, Args().w(vehicle_0));
        if (c.count == 0) {
            EXPECT_EQ(rdram.bytes(vehicle_0 + V::draw_objects, 8 * 184), before) << "draw_object_init's objects stay";
            continue;
        }
        const std::uint32_t o = vehicle_0 + V::draw_object(0);
        EXPECT_EQ(rdram.h(o + 6), c.faded ? 6290 : 6288);
        EXPECT_EQ(rdram.b(o + 55), c.faded ? 100 : 255);
        EXPECT_EQ(rdram.f(o + 80), 1.25f) << "the scale of types other than 0";
        EXPECT_EQ(rdram.w(o + 160), o + 184) << "object 1's record, set up or not";
        EXPECT_EQ(rdram.w(o + 164), 0u);
        for (std::uint32_t k = 1; k < 8; k++) {
            const std::uint32_t ok = vehicle_0 + V::draw_object(k);
            if (k < c.count) {
                EXPECT_EQ(rdram.w(ok + 164), k + 1 < c.count ? ok + 184 : 0u) << k;
            } else if (k >= 5) {
                // The effects' set-up: the ground object (5), the first two flames (6, 7), hidden.
                EXPECT_EQ(rdram.w(ok + 164), k == 5 ? 0u : ok + 184) << k << ": the effects'";
                EXPECT_EQ(rdram.h(ok + 4), k == 5 ? 0x13u : 0x113u) << k;
            } else {
                EXPECT_EQ(rdram.w(ok + 164), 0u) << k << ": draw_object_init's";
                EXPECT_EQ(rdram.h(ok + 4), 0u) << k;
            }
        }
    }
}

TEST_F(Start, ResetKeepsTheStatusBitsOutsideTheSimulation) {
    for (std::uint32_t dirty : {0xFFFFFFFFu, 0x00000000u, 0x3FDF0A5Au}) {
        rdram.w(vehicle_0 + V::status) = dirty;
        rdram.w(vehicle_0 + V::params) = course::vehicle_params;
        caller.call(vehicle_reset_state, Args().w(vehicle_0));
        EXPECT_EQ(rdram.w(vehicle_0 + V::status), 0xC0000000u | (dirty & 0x00200FFFu)) << std::hex << dirty;
    }
}

TEST_F(Start, ControlWordClearsFromAnyValue) {
    for (std::uint16_t word : {std::uint16_t(0xFFFF), std::uint16_t(0x1041), std::uint16_t(0x8000)}) {
        rdram.h(vehicle_0 + V::control) = word;
        rdram.h(vehicle_0 + V::node_index) = 0xBEEF;
        caller.call(vehicle_controls_clear, Args().w(vehicle_0 + V::control));
        EXPECT_EQ(rdram.h(vehicle_0 + V::control), 0u) << word;
        EXPECT_EQ(rdram.h(vehicle_0 + V::node_index), 0xBEEFu);
    }
}

// The axis rows come from the 3x3 block alone: the translation row and the fourth column change
// nothing; each row is normalised on its own.
TEST_F(Start, AxisRowsIgnoreTheFourthRowAndColumn) {
    const std::uint32_t m = 0x80300000, out = 0x80300100;
    const std::vector<float> block = {3.0f, 0.0f, 4.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    rdram.put_floats(m, block);
    caller.call(mtxf_to_axes, Args().w(out).w(m));
    const Words plain = words(out, 9);
    std::vector<float> noisy = block;
    for (std::uint32_t i : {3u, 7u, 11u, 12u, 13u, 14u, 15u}) noisy[i] = 77.0f + float(i);
    rdram.put_floats(m, noisy);
    caller.call(mtxf_to_axes, Args().w(out).w(m));
    EXPECT_EQ(words(out, 9), plain);
    EXPECT_EQ(rdram.f(out + 12 * 1 + 4), 1.0f);
    EXPECT_NEAR(rdram.f(out), 0.6f, 1e-7f);
    EXPECT_NEAR(rdram.f(out + 8), 0.8f, 1e-7f);
}

TEST_F(Start, CourseLightSelectionAndCopy) {
    caller.call(course_light_select, Args().w(course::course_index));
    EXPECT_EQ(rdram.w(0x8019EE60), 0x8008FA30u + 27);
    rdram.fill(vehicle_0 + V::ambient, 16, 0x5A);
    caller.call(vehicle_copy_course_light, Args().w(vehicle_0));
    EXPECT_EQ(rdram.bytes(vehicle_0 + V::ambient, 9), std::vector<std::uint8_t>(course::course_light, course::course_light + 9));
    EXPECT_EQ(rdram.bytes(vehicle_0 + V::light2_colour, 6), std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(rdram.b(vehicle_0 + 31), 0x5A) << "the byte after light 2 stays";
}

} // namespace
} // namespace vehicle_test
