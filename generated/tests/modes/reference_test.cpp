// The race clock's frame time, lap distances and ranking distance against C of the same steps
// compiled for MIPS and run under qemu-mips.
#include "kravel_test/mips_reference.h"
#include "modes_fixture.h"
#include "modes_reference_program.h"

namespace modes_test {
namespace {

using kravel_test::Words;

// The first word given to run_one picks the routine: 1 for the frame time, 2 for the lap
// distances, 3 for the ranking distance. Floating-point values travel as raw bit patterns in both
// directions, so a result that differs in its last bit already fails the test.
class AgainstMips : public ModesTest {
protected:
    kravel_test::MipsReference ref{MODES_REFERENCE_PROGRAM};
};

TEST_F(AgainstMips, FrameTime) {
    const std::uint64_t counts[] = {1562500, 1, 2999, 46875000ull * 3600, 0x0400000000000123ull, 0xFFFFFFFFFFFFFFFFull};
    const double divisors[] = {1000.0, 33333.333333333336, 3.0e-7};
    // Starting 7 below 2^32 makes the first count carry into the high word. The last count, 2^64 -
    // 1, moves the clock back by one, and the unsigned difference from the stamp must still give
    // that count.
    std::uint64_t clock = 0x0000000100000000ull - 7;
    // The fake captures clock by reference, so the code under test reads the value the loop has
    // just advanced.
    table.fake(fn::osGetTime, [&](std::uint8_t*, kravel_context* ctx) { kravel::translated::ret_pair(ctx, clock); });
    rdram.w(addr::race_state) = 3;
    for (std::uint64_t count : counts) {
        for (double divisor : divisors) {
            SCOPED_TRACE(testing::Message() << count << " / " << divisor);
            rdram.set_d(addr::frame_time_divisor, divisor);
            rdram.set_dw(addr::frame_stamp, clock);
            clock += count;
            call(func_8001D7F0);
            EXPECT_EQ(rdram.dw(addr::frame_count_elapsed), count);
            EXPECT_EQ(rdram.dw(addr::frame_stamp), clock);
            const std::uint64_t bits = kravel_test::bits(divisor);
            const Words answer = ref.run_one({1, kravel_test::hi(count), kravel_test::lo(count), kravel_test::hi(bits),
                                              kravel_test::lo(bits)});
            ASSERT_EQ(answer.size(), 3u);
            EXPECT_EQ(rdram.w(addr::frame_time), answer[2]);
            // The race clock adds the low word of the same microseconds.
            rdram.w(addr::race_clock) = 0;
            // With the race clock at 0, the sum equals the microseconds added. The largest limit
            // and a vehicle count of 0 keep the time limit and the vehicles out of this
            // comparison.
            rdram.w(addr::time_limit) = 0xFFFFFFFF;
            rdram.b(addr::vehicle_count) = 0;
            call(func_8001D660);
            EXPECT_EQ(rdram.w(addr::race_clock), answer[1]);
        }
    }
    // While the race is set up the elapsed count is 0 but the stamp is taken.
    rdram.w(addr::race_state) = 1;
    clock += 12345;
    call(func_8001D7F0);
    EXPECT_EQ(rdram.dw(addr::frame_count_elapsed), 0u);
    EXPECT_EQ(rdram.dw(addr::frame_stamp), clock);
    EXPECT_EQ(rdram.f(addr::frame_time), 0.0f);
}

TEST_F(AgainstMips, LapDistances) {
    const float rates[] = {137.3f, 0.1f, -45.25f, 3.0e7f};
    // Both distances are running float sums, so the rounding of one frame feeds the next. The
    // reference returns two words per frame, the lap distance at 2f and the race distance at 2f +
    // 1, and the ASSERTs stop at the first frame that differs.
    constexpr std::uint32_t frames = 90;
    const std::uint32_t v = addr::vehicle(0), l = addr::lap_record(0);
    rdram.b(addr::laps_per_race) = 3;
    rdram.w(addr::time_limit) = 0xFFFFFFFF;
    rdram.b(addr::line_node) = 200;
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        rdram.set_f(v + addr::veh::rate, rate);
        // The lap counter picks the slot that grows, here distance(2).
        rdram.b(l) = 2;
        rdram.set_f(l + addr::lap::distance(2), 1.75f);
        rdram.set_f(l + addr::lap::race_distance, 1000.5f);
        const Words answer = ref.run_one({2, bits(rate), bits(1.75f), bits(1000.5f), frames});
        ASSERT_EQ(answer.size(), 2 * frames);
        for (std::uint32_t f = 0; f < frames; f++) {
            call(func_8001D8D0, Args().w(v).w(l));
            ASSERT_EQ(rdram.w(l + addr::lap::distance(2)), answer[2 * f]) << f;
            ASSERT_EQ(rdram.w(l + addr::lap::race_distance), answer[2 * f + 1]) << f;
        }
    }
}

TEST_F(AgainstMips, RankingDistance) {
    constexpr std::uint32_t sections = 0x80250000, nodes = 0x80251000;
    rdram.w(addr::section_table) = sections;
    const std::uint32_t v = addr::vehicle(0);
    rdram.w(v + addr::veh::node_array) = nodes;
    struct Case {
        float x, y, z, nx, ny, nz, d;
    };
    const Case cases[] = {{1234.5f, -17.25f, 0.333f, 0.6f, 0.0f, 0.8f, -1000.0f},
                          {1e-3f, 5e6f, -3.7f, 0.1f, 0.99f, 0.0995f, 12.5f},
                          {-88.0f, 14.0f, 77.7f, -0.7071f, 0.0f, 0.7071f, 3.0f}};
    for (std::uint8_t selector : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(2)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(selector) << " " << c.x);
            rdram.h(sections + 4 * 3) = 5;
            rdram.b(sections + 4 * 3 + 2) = selector;
            // The other plane of the node holds values that would show if it were read.
            const std::uint32_t plane = nodes + 140 * 5 + (selector == 0 ? 0x14 : 0x24);
            const std::uint32_t other = nodes + 140 * 5 + (selector == 0 ? 0x24 : 0x14);
            rdram.put_floats(plane, {c.nx, c.ny, c.nz, c.d});
            rdram.put_floats(other, {9.0f, 9.0f, 9.0f, 9.0f});
            rdram.put_floats(v + addr::veh::x, {c.x, c.y, c.z});
            // 0x103 cut to 8 bits is 3, the entry filled above. Without the cut the lookup would
            // land 0x400 bytes further on, past the entry this test sets.
            caller.call(func_8001D598, Args().w(v).w(0x103));   // the section as u8
            const Words answer = ref.run_one({3, bits(c.x), bits(c.y), bits(c.z), bits(c.nx), bits(c.ny), bits(c.nz), bits(c.d)});
            EXPECT_EQ(bits(caller.f0()), answer[0]);
        }
    }
}

} // namespace
} // namespace modes_test
