// Single frames of vehicle_update on the walled fixture course: the order of its calls out and
// the handler called through the lookup (none for 0, the lookup's fatal end for an address
// without a function), the gauge input by the speed bands, the fill to the capacity and the
// drain under a spinning light.
#include "vehicle_fixture.h"

namespace vehicle_test {
namespace update_frame {

using namespace kravel::vehicle;

constexpr std::uint32_t handler_at = 0x80240000, status_out = 0x80253000;

class UpdateFrame : public VehicleTest {
protected:
    UpdateFrame() {
        walled.write(rdram);
        for (std::uint32_t a : {fn::f32_approach, fn::vec3f_normalize_xyz}) table.record(a, get_function(a));
        table.record(handler_at, [this](std::uint8_t*, kravel_context* ctx) { handler_a0 = std::uint32_t(ctx->r4); });
        const std::uint32_t v = vehicle_0;
        caller.call(get_function(doubles::vehicle_start),
                    Args().w(0).w(0).w(0).w(handler_at).w(course::fast_vehicle_params).w(1).w(0));
        rdram.b(v + V::flags) &= 0x7F;
        rdram.put_floats(v + V::position, {20.0f, 1.0f, 20.0f});
        for (std::uint32_t m : {V::body_matrix, V::display_matrix}) {
            rdram.put_floats(v + m, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
        }
        for (std::uint32_t a : {V::body_axes, V::display_axes}) rdram.put_floats(v + a, {0, 0, -1, 0, 1, 0, 1, 0, 0});
        rdram.b(vehicle_count) = 1;
    }
    void update() { caller.call(vehicle_update, Args().w(status_out).w(vehicle_0)); }

    const course::CourseFixture walled{fixture.layout().base, 0x180000, course::Walls::on};
    std::uint32_t handler_a0 = 0;
};

TEST_F(UpdateFrame, CallsOutInTheirStepsAndTheHandlerThroughTheLookup) {
    const std::uint32_t v = vehicle_0;
    table.forget_calls();
    update();
    EXPECT_EQ(handler_a0, v);
    std::vector<std::uint32_t> order;
    for (std::uint32_t a : table.call_order()) {
        if (a == fn::f32_approach || a == handler_at || a == fn::vec3f_normalize_xyz || a == fn::intersect_line_plane ||
            a == fn::linked_object_update) {
            order.push_back(a);
        }
    }
    // Steps 3, 6, 13, 22 (the probe's node plane), 23, 24, 29 (the smoothed steering) and 30.
    const std::uint32_t f = fn::f32_approach, x = fn::vec3f_normalize_xyz, i = fn::intersect_line_plane;
    EXPECT_EQ(order, (std::vector<std::uint32_t>{f, f, f, handler_at, x, x, i, f, f, f, i, f, fn::linked_object_update}));
    // The normalising gets each sum's three component addresses; the ground distance's direction
    // lies in the update's own frame, below the caller's stack pointer.
    const std::vector<kravel_test::RecordedCall> sums = table.calls(x);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(std::vector<std::uint32_t>(sums[0].a, sums[0].a + 3), (std::vector<std::uint32_t>{v + 668, v + 672, v + 676}));
    EXPECT_EQ(std::vector<std::uint32_t>(sums[1].a, sums[1].a + 3), (std::vector<std::uint32_t>{v + 680, v + 684, v + 688}));
    const kravel_test::RecordedCall distance = table.calls(i).back();
    EXPECT_EQ(distance.a[0], v + V::ground_point);
    EXPECT_EQ(distance.a[1], v + V::ground_plane);
    EXPECT_EQ(distance.a[2], v + V::position);
    EXPECT_GE(distance.a[3], distance.sp);
    EXPECT_LT(distance.a[3], caller.sp());
    EXPECT_EQ(rdram.w(status_out), rdram.w(v + V::status));

    // A handler word of 0: no call, the rest of the frame as before.
    rdram.w(v + V::handler) = 0;
    table.forget_calls();
    handler_a0 = 0;
    update();
    EXPECT_EQ(handler_a0, 0u);
    EXPECT_EQ(table.count(fn::linked_object_update), 1u);
    // An address without a function ends the program through the lookup.
    rdram.w(v + V::handler) = 0x80240100;
    EXPECT_EXIT(update(), testing::ExitedWithCode(1), "Failed to find function at 0x80240100");
}

TEST_F(UpdateFrame, GaugeInputFollowsTheSpeedBandsAndFillsToTheCapacity) {
    const std::uint32_t v = vehicle_0, other = vehicle_0 + vehicle_size;
    rdram.w(v + V::handler) = 0;
    const Words start = words(v, record_words);
    // A second vehicle 3 units behind: its direction (1, 0, 0) across the up axis is the side
    // axis, square to the forward axis, so the input is about 10 before the band's factor.
    const auto frame = [&](float planar_speed, float gauge) {
        for (std::uint32_t i = 0; i < record_words; i++) rdram.w(v + 4 * i) = start[i];
        rdram.b(vehicle_count) = 2;
        rdram.put_floats(other + V::position, {17.0f, 1.0f, 20.0f});
        rdram.set_f(v + V::planar_speed, planar_speed);
        rdram.set_f(v + V::gauge, gauge);
        update();
        EXPECT_EQ((rdram.w(v + V::status) >> status::vehicle_contact_shift) & 7, 1u + (planar_speed >= 28.0f) +
                                                                                     (planar_speed >= 50.0f) +
                                                                                     (planar_speed >= 140.0f));
        return rdram.f(v + V::gauge_input);
    };
    // The frame's own turn leaves the direction 2.77e-6 off square to the forward axis (the MIPS
    // reference's frame agrees): s = 1 - |d| gives 9.99997234 (0x411FFFE3) at speed 50; the bands
    // below 28, below 50, below 140 and from 140 give 0, half of it (0x409FFFE3, the exponent one
    // lower), it, and twice it (0x419FFFE3).
    EXPECT_EQ(bits(frame(50.0f, 0.0f)), 0x411FFFE3u);
    {
        // The MIPS reference's frame from the same state.
        for (std::uint32_t i = 0; i < record_words; i++) rdram.w(v + 4 * i) = start[i];
        rdram.put_floats(other + V::position, {17.0f, 1.0f, 20.0f});
        rdram.set_f(v + V::planar_speed, 50.0f);
        rdram.set_f(v + V::gauge, 0.0f);
        std::vector<Words> requests = sync(v);
        poke_range(requests, other, other + 4 * record_words);
        poke_range(requests, 0x8013FC80, 0x8013FCA0);
        requests.push_back({ref::update, status_out, v});
        peek(requests, v + V::gauge_input, 1);
        EXPECT_EQ(reference.run(requests).back(), Words{0x411FFFE3u});
    }
    struct Case {
        float speed;
        std::uint32_t input;
    };
    const Case cases[] = {{27.99f, 0x00000000u}, {28.0f, 0x409FFFE3u}, {49.99f, 0x409FFFE3u},
                          {139.99f, 0x411FFFE3u}, {140.0f, 0x419FFFE3u}, {400.0f, 0x419FFFE3u}};
    for (const Case& c : cases) {
        EXPECT_EQ(bits(frame(c.speed, 0.0f)), c.input) << c.speed;
        EXPECT_EQ(rdram.w(v + V::gauge), c.input) << c.speed;
        EXPECT_EQ(rdram.w(v + V::status) & status::gauge_full, 0u);
    }
    // Filled to the capacity (100): the full bit, 100.0 percent.
    frame(60.0f, 95.0f);
    EXPECT_EQ(rdram.f(v + V::gauge), 100.0f);
    EXPECT_EQ(rdram.f(v + V::gauge_percent), 100.0f);
    EXPECT_EQ(rdram.w(v + V::status) & status::gauge_full, status::gauge_full);
    // Short of it: no full bit; 80 + 9.99997234 is 89.9999695 in f32 (0x42B3FFFC).
    frame(60.0f, 80.0f);
    EXPECT_EQ(rdram.w(v + V::gauge), 0x42B3FFFCu);
    EXPECT_EQ(rdram.w(v + V::status) & status::gauge_full, 0u);
    // Gauge input off (bit 4 of +0).
    for (std::uint32_t i = 0; i < record_words; i++) rdram.w(v + 4 * i) = start[i];
    rdram.b(v + V::flags) |= 0x10;
    rdram.set_f(v + V::planar_speed, 60.0f);
    rdram.set_f(v + V::gauge, 40.0f);
    update();
    EXPECT_EQ(rdram.f(v + V::gauge_input), 0.0f);
    EXPECT_EQ(rdram.f(v + V::gauge), 40.0f);
}

TEST_F(UpdateFrame, TheGaugeDrainsUnderASpinningLightAndStopsAtZero) {
    const std::uint32_t v = vehicle_0;
    rdram.w(v + V::handler) = 0;
    // Course 2, node 260 (a red spinning light); the node array shifted so that node 260 is the
    // fixture's node 0, which has no faces listed at that index.
    rdram.b(course_index) = 2;
    rdram.h(v + V::node_index) = 260;
    rdram.w(v + V::nodes) = fixture.layout().node(0) - 140 * 260;
    rdram.b(0x8013FF94) = 1;   // drain 4 a frame
    const Words start = words(v, record_words);
    struct Case {
        float gauge, left;
    };
    for (const Case& c : {Case{50.0f, 46.0f}, Case{4.0f, 0.0f}, Case{3.0f, 0.0f}}) {
        for (std::uint32_t i = 0; i < record_words; i++) rdram.w(v + 4 * i) = start[i];
        rdram.set_f(v + V::gauge, c.gauge);
        update();
        EXPECT_NE(rdram.w(v + V::status) & status::special_light, 0u);
        EXPECT_EQ(rdram.f(v + V::gauge), c.left) << c.gauge;
        EXPECT_EQ(rdram.f(v + V::gauge_percent), float(double(c.left) * 100.0 / 100.0));
        EXPECT_EQ(rdram.b(v + V::light1_colour + 1), 190 - (190 / 3)) << "light 1 fading to red";
        EXPECT_EQ(rdram.h(v + V::node_index), 260);
    }
}

// The handler stands where the heading and the ground distance can be set exactly: it writes the
// heading that the wrong-way code reads, and the line-plane intersection's double returns the
// distance that the grounded state reads.
TEST_F(UpdateFrame, WrongWayCodesAndTheGroundedHysteresisAtTheirThresholds) {
    const std::uint32_t v = vehicle_0;
    float heading = 0.0f, distance = 1.0f;
    table.fake(handler_at, [&](std::uint8_t* rdram_, kravel_context* ctx) {
        kravel::translated::store_float(rdram_, std::uint32_t(ctx->r4) + V::heading, heading);
    });
    const Words start = words(v, record_words);
    const std::uint32_t node = 0x80269000;
    for (std::uint32_t i = 0; i < 140; i++) rdram.b(node + i) = rdram.b(walled.layout().node(0) + i);
    struct WrongWay {
        std::uint8_t type;
        float heading;
        std::uint32_t code;
    };
    std::vector<WrongWay> cases;
    for (std::uint8_t t : {0, 1, 6, 7, 8, 9}) {
        for (const auto& [h, code] : std::vector<std::pair<float, std::uint32_t>>{
                 {-100.5f, 1}, {-100.0f, 0}, {0.0f, 0}, {100.0f, 0}, {100.5f, 2}, {-170.0f, 1}, {170.0f, 2}}) {
            cases.push_back({t, h, code});
        }
    }
    for (std::uint8_t t : {2, 3, 4, 5}) {
        for (float h : {-170.0f, -100.5f, 100.5f, 170.0f}) cases.push_back({t, h, 0});
    }
    for (const WrongWay& c : cases) {
        for (std::uint32_t i = 0; i < record_words; i++) rdram.w(v + 4 * i) = start[i];
        rdram.b(node) = c.type;
        rdram.w(v + V::node) = node;
        rdram.w(v + V::status) |= 3u << status::wrong_way_shift;
        heading = c.heading;
        update();
        EXPECT_EQ(rdram.h(v + V::node_index), 0);
        EXPECT_EQ((rdram.w(v + V::status) >> status::wrong_way_shift) & 3, c.code) << int(c.type) << " " << c.heading;
    }

    heading = 0.0f;
    table.fake(fn::intersect_line_plane, [&](std::uint8_t*, kravel_context* ctx) { ctx->f0.fl = distance; });
    struct Grounding {
        bool before, type_7;
        float distance;
        bool after;
    };
    const Grounding grounding[] = {
        {true, false, 3.0f, true},     {false, false, 3.0f, false},   {true, false, 4.0f, true},
        {true, false, 4.001f, false},  {false, false, 2.5f, false},   {false, false, 2.499f, true},
        {true, false, -1.0f, true},    {false, false, -1.0f, true},   // parallel: counts as grounded
        {true, true, 8.0f, true},      {true, true, 8.001f, false},   {false, true, 8.0f, false},
        {false, true, 7.999f, true},   {false, true, 3.0f, true},     {true, true, 6.0f, true},
    };
    for (const Grounding& c : grounding) {
        for (std::uint32_t i = 0; i < record_words; i++) rdram.w(v + 4 * i) = start[i];
        std::uint32_t s = rdram.w(v + V::status) & ~(status::grounded | status::grounded_before | status::node_type_7);
        if (c.before) s |= status::grounded;
        if (c.type_7) s |= status::node_type_7;
        rdram.w(v + V::status) = s;
        distance = c.distance;
        update();
        SCOPED_TRACE(testing::Message() << c.before << " " << c.type_7 << " " << c.distance);
        EXPECT_EQ(rdram.f(v + V::height), c.distance);
        EXPECT_EQ((rdram.w(v + V::status) & status::grounded) != 0, c.after);
        EXPECT_EQ((rdram.w(v + V::status) & status::grounded_before) != 0, c.before);
        EXPECT_EQ(rdram.w(status_out), rdram.w(v + V::status)) << "the word handed back holds the new state";
    }
}

} // namespace update_frame
} // namespace vehicle_test
