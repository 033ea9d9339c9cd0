// The light set by course section as a table over courses 0 to 5: each node range of each
// course's routine in its order, the height and ground tests of the section flag, the glow's
// blend, the half-bright fade's truncation and light 2 kept after the twin spin; every row's
// light set, status byte and section value also against the MIPS reference's.
#include <map>

#include "vehicle_fixture.h"

namespace vehicle_test {
namespace lighting {

using namespace kravel::vehicle;

enum class Light { none, full, half, white_spin, red_spin, glow, warm, yellow, twin };
enum class Section { kept, cleared, k0, one_and_half, minus_half };

struct Row {
    std::uint8_t course;
    std::uint16_t node;
    float height = 0.0f, ground_y = 1.0f;
    Light light = Light::full;
    Section section = Section::cleared;
};

constexpr std::uint8_t start_byte = 64;   // every byte of the light set before the call
constexpr std::uint8_t status_53 = 0x11;  // the special-light and section flags both set
constexpr float start_section = 9.0f;

// One call of u8_approach or s8_approach with 3 steps from the start byte 64, worked by hand
// for each target the rows reach: d = target - 64 moves the byte by d / 3 truncated, or by one
// when d is within 3 of it.
std::int32_t faded(std::int32_t target) {
    static const std::map<std::int32_t, std::int32_t> from_64 = {
        {-30, 33}, {0, 43},   {25, 51},   {40, 56},   {45, 58},   {50, 60},   {55, 61},
        {63, 63},  {90, 72},  {95, 74},   {100, 76},  {110, 79},  {125, 84},  {127, 85},
        {178, 102}, {180, 102}, {190, 106}, {200, 109}, {255, 127}};
    const auto it = from_64.find(target);
    EXPECT_NE(it, from_64.end()) << "no worked fade for " << target;
    return it == from_64.end() ? -1 : it->second;
}

class Lighting : public VehicleTest {
protected:
    void prepare(const Row& r) {
        const std::uint32_t v = vehicle_0;
        for (std::uint32_t i = 0; i < 15; i++) rdram.b(v + V::ambient + i) = start_byte;
        rdram.b(v + 53) = status_53;
        rdram.set_f(v + V::section_value, start_section);
        rdram.h(v + V::node_index) = r.node;
        rdram.set_f(v + V::position + 4, r.height);
        rdram.set_f(v + V::ground_plane + 4, r.ground_y);
        rdram.set_f(v + V::probe_distance, 5.0f);
        rdram.b(course_index) = r.course;
    }
    std::vector<std::uint8_t> light_set() const {
        std::vector<std::uint8_t> b;
        for (std::uint32_t i = 0; i < 15; i++) b.push_back(rdram.b(vehicle_0 + V::ambient + i));
        return b;
    }
};

TEST_F(Lighting, EachCoursesNodeRangesInTheirOrder) {
    using L = Light;
    using S = Section;
    std::vector<Row> rows = {
        // Course 0.
        {0, 144, 0, 1, L::white_spin}, {0, 150, 0, 1, L::white_spin}, {0, 10, 0, 1, L::half},
        {0, 116, 14.9f, 1, L::half}, {0, 116, 15.0f, 1, L::full}, {0, 74, 0, 1, L::half}, {0, 77, 0, 1, L::half},
        {0, 63, -25.5f, 1, L::none, S::k0}, {0, 70, -25.0f, 1, L::none}, {0, 66, 20.0f, 1, L::none},
        {0, 80, -4.5f, 1, L::none, S::one_and_half}, {0, 89, -4.0f, 1, L::none}, {0, 109, 0, 1, L::glow},
        {0, 113, 0, 1, L::glow}, {0, 73, 0, 1, L::full}, {0, 143, 0, 1, L::full}, {0, 151, 0, 1, L::full},
        // Course 1: the section test after the light call.
        {1, 137, -20.0f, 1, L::white_spin}, {1, 146, 0, 1, L::white_spin}, {1, 85, 0, 1, L::twin}, {1, 91, 0, 1, L::twin},
        {1, 0, -10.0f, 0.95f, L::full, S::minus_half}, {1, 6, -11.0f, 0.95f, L::full, S::minus_half},
        {1, 12, -12.0f, 0.95f, L::full, S::minus_half}, {1, 39, -12.0f, 0.95f, L::full, S::minus_half},
        {1, 107, -12.0f, 0.95f, L::full, S::minus_half}, {1, 127, -12.0f, 0.95f, L::full, S::minus_half},
        {1, 147, -12.0f, 0.95f, L::full, S::minus_half}, {1, 12, -9.9f, 0.95f, L::full}, {1, 12, -12.0f, 0.9f, L::full},
        {1, 7, -12.0f, 0.95f, L::full}, {1, 140, -12.0f, 0.95f, L::white_spin}, {1, 88, -12.0f, 0.95f, L::twin},
        // Course 3.
        {3, 111, 0, 1, L::white_spin, S::kept}, {3, 112, 0, 1, L::white_spin, S::kept}, {3, 243, 0, 1, L::half, S::kept},
        {3, 244, 0, 1, L::half, S::kept}, {3, 248, 0, 1, L::white_spin, S::kept}, {3, 252, 0, 1, L::white_spin, S::kept},
        {3, 110, 0, 1, L::full, S::kept}, {3, 247, 0, 1, L::full, S::kept},
        // Course 5 and above: nothing but bit 0 of +53.
        {5, 144, -30.0f, 1, L::none, S::kept}, {200, 10, 0, 1, L::none, S::kept},
    };
    // Courses 2 and 4 alike.
    for (std::uint8_t c : {2, 4}) {
        for (std::uint16_t n : {260, 262}) rows.push_back({c, n, 0, 1, L::red_spin, S::kept});
        for (std::uint16_t n : {95, 112, 151, 153, 161, 170, 258, 259, 263, 264}) rows.push_back({c, n, 0, 1, L::warm, S::kept});
        for (std::uint16_t n : {37, 39}) rows.push_back({c, n, 0, 1, L::yellow, S::kept});
        for (std::uint16_t n : {36, 40, 94, 113, 257, 265}) rows.push_back({c, n, 0, 1, L::full, S::kept});
    }

    const std::uint32_t v = vehicle_0;
    const std::uint8_t* l = course::course_light;
    std::vector<Words> requests = sync(v);
    poke_range(requests, 0x80092E70, 0x80092E70 + 2048);   // sins' quarter wave
    std::vector<Words> host;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "course " << int(r.course) << " node " << r.node << " height " << r.height);
        prepare(r);
        requests.push_back({ref::poke, v + 16, 4, rdram.w(v + 16), rdram.w(v + 20), rdram.w(v + 24), rdram.w(v + 28)});
        poke(requests, v + 52, words(v + 52, 1));
        poke(requests, v + 64, words(v + 64, 1));
        for (std::uint32_t a : {V::position + 4, V::ground_plane + 4, V::probe_distance, V::section_value}) {
            poke(requests, v + a, words(v + a, 1));
        }
        poke(requests, 0x8013FF98, words(0x8013FF98, 1));
        caller.call(vehicle_light_update, Args().w(v));
        requests.push_back({ref::light, v});
        peek(requests, v + 16, 4);
        peek(requests, v + 52, 1);
        peek(requests, v + V::section_value, 1);
        Words w = words(v + 16, 4);
        w.push_back(rdram.w(v + 52));
        w.push_back(rdram.w(v + V::section_value));
        host.push_back(w);

        const std::vector<std::uint8_t> b = light_set();
        std::vector<std::int32_t> colours;   // +16..+21 and +25..+27 expected
        switch (r.light) {
        case L::none: colours = {64, 64, 64, 64, 64, 64, 64, 64, 64}; break;
        case L::full: colours = {faded(l[0]), faded(l[1]), faded(l[2]), faded(l[3]), faded(l[4]), faded(l[5]), 64, 64, 64}; break;
        case L::half:
            colours = {faded(l[0] / 2), faded(l[1] / 2), faded(l[2] / 2), faded(l[3] / 2), faded(l[4] / 2), faded(l[5] / 2), 64, 64, 64};
            break;
        case L::white_spin: colours = {faded(50), faded(200), faded(50), faded(255), faded(255), faded(255), 64, 64, 64}; break;
        case L::red_spin: colours = {faded(50), faded(200), faded(50), faded(255), faded(0), faded(0), 64, 64, 64}; break;
        case L::glow: colours = {196, 162, 50, 255, 255, 255, 64, 64, 64}; break;   // +552 = 5.0: t = 0.375, g = 200
        case L::warm: colours = {faded(100), faded(25), faded(25), faded(255), faded(127), faded(63), 64, 64, 64}; break;
        case L::yellow: colours = {faded(l[0]), faded(l[1]), faded(l[2]), faded(255), faded(255), faded(0), 64, 64, 64}; break;
        case L::twin: colours = {faded(100), faded(100), faded(100), faded(125), faded(178), faded(255), faded(125), faded(178), faded(255)}; break;
        }
        for (std::uint32_t i = 0; i < 6; i++) EXPECT_EQ(b[i], colours[i]) << "+" << 16 + i;
        for (std::uint32_t i = 0; i < 3; i++) EXPECT_EQ(b[9 + i], colours[6 + i]) << "+" << 25 + i;
        // The course direction is faded to by the fades, the warm and the yellow light.
        if (r.light == L::full || r.light == L::half || r.light == L::warm || r.light == L::yellow) {
            for (std::uint32_t i = 0; i < 3; i++) EXPECT_EQ(std::int8_t(b[6 + i]), faded(std::int8_t(l[6 + i]))) << "+" << 22 + i;
        }
        if (r.light == L::glow) {
            EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 6, b.begin() + 9), (std::vector<std::uint8_t>{0, 127, 0}));
        }
        if (r.light != L::twin) {
            EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 12, b.end()), (std::vector<std::uint8_t>{64, 64, 64}));
        }
        const bool spin = r.light == L::white_spin || r.light == L::red_spin;
        EXPECT_EQ(rdram.b(v + 53) & 0x01, spin ? 1 : 0);
        const bool section = r.section == S::k0 || r.section == S::one_and_half || r.section == S::minus_half;
        EXPECT_EQ(rdram.b(v + 53) & 0x10, r.section == S::kept || section ? 0x10 : 0);
        EXPECT_EQ(rdram.b(v + 53) & ~0x11, status_53 & ~0x11);
        const float value = r.section == S::k0 ? -2.0f : r.section == S::one_and_half ? 1.5f : r.section == S::minus_half ? -0.5f : start_section;
        EXPECT_EQ(rdram.f(v + V::section_value), value);
    }
    const std::vector<Words> answers = reference.run(requests);
    std::vector<Words> seen;
    for (const Words& a : answers) {
        if (!a.empty()) seen.push_back(a);
    }
    ASSERT_EQ(seen.size(), rows.size() * 3);
    for (std::size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(host[i], joined(seen, 3 * i, 6)) << "course " << int(rows[i].course) << " node " << rows[i].node;
    }
}

TEST_F(Lighting, GlowBlendHalfFadeTruncationAndLightTwoAfterTheTwinSpin) {
    const std::uint32_t v = vehicle_0;
    // The glow at the ends of its blend (frame 0: g = 200).
    rdram.b(course_index) = 0;
    rdram.h(v + V::node_index) = 110;
    for (const auto& [distance, expected] : std::vector<std::pair<float, std::vector<std::uint8_t>>>{
             {2.0f, {255, 200, 20}}, {0.5f, {255, 200, 20}}, {10.0f, {100, 100, 100}}, {30.0f, {100, 100, 100}}}) {
        rdram.set_f(v + V::probe_distance, distance);
        caller.call(vehicle_light_update, Args().w(v));
        EXPECT_EQ(light_set().at(0), expected[0]) << distance;
        EXPECT_EQ(light_set().at(1), expected[1]) << distance;
        EXPECT_EQ(light_set().at(2), expected[2]) << distance;
    }
    // A factor of 0.5 makes 255 into 127: the fade settles there.
    const std::uint32_t bright = 0x80261000;
    rdram.put(bright, {255, 255, 255, 255, 255, 255, 0, 127, 0});
    rdram.w(0x8019EE60) = bright;
    for (int i = 0; i < 30; i++) caller.call(vehicle_light_course_fade, Args().w(v).f(0.5f));
    EXPECT_EQ(light_set().at(0), 127);
    EXPECT_EQ(light_set().at(5), 127);
    EXPECT_EQ(light_set().at(7), 127);
    // Light 2 as the twin spin left it, through a course-fade section.
    rdram.b(course_index) = 1;
    rdram.h(v + V::node_index) = 85;
    for (int f = 0; f < 5; f++) {
        rdram.w(frame_counter) = std::uint32_t(f);
        caller.call(vehicle_light_update, Args().w(v));
    }
    const std::vector<std::uint8_t> twin = light_set();
    rdram.h(v + V::node_index) = 84;
    for (int f = 5; f < 20; f++) {
        rdram.w(frame_counter) = std::uint32_t(f);
        caller.call(vehicle_light_update, Args().w(v));
    }
    const std::vector<std::uint8_t> after = light_set();
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 9, after.end()), std::vector<std::uint8_t>(twin.begin() + 9, twin.end()));
    EXPECT_EQ(after.at(0), 255) << "the full course fade of the bright record";
}

// The routine of courses 2 and 4 stands at both of the game's addresses as two functions of
// their own (either can be patched alone) that leave the same light set.
TEST_F(Lighting, TheTwoCopiesOfTheCourseTwoRoutineAreDistinctEntriesThatActAlike) {
    ASSERT_NE(get_function(0x8005D64C), get_function(0x8005D720));
    for (std::uint16_t n : {260, 100, 38, 200}) {
        std::vector<std::uint8_t> sets[2];
        std::uint8_t flags[2];
        for (int copy = 0; copy < 2; copy++) {
            prepare({2, n});
            caller.call(get_function(copy ? 0x8005D720 : 0x8005D64C), Args().w(vehicle_0));
            sets[copy] = light_set();
            flags[copy] = rdram.b(vehicle_0 + 53);
        }
        EXPECT_EQ(sets[0], sets[1]) << n;
        EXPECT_EQ(flags[0], flags[1]) << n;
        EXPECT_NE(sets[0], std::vector<std::uint8_t>(15, start_byte)) << n;
    }
}

} // namespace lighting
} // namespace vehicle_test
