// The course objects' callbacks, course one's light animation and the course geometry on
// synthetic RDRAM: placements (translation, angles, scale and order as a recording matrix
// composer sees them), the object's fields and the light sets bit for bit against the same
// steps compiled for MIPS and run under qemu-mips; the colour, texture and keyframe cases; the
// plane table's bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <algorithm>
#include <vector>

#include "common/translated.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/race_course.h"
#include "objects_reference_program.h"
#include "support/game_fixture.h"
#include "system/course_objects.h"

namespace course_objects_test {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::float_from;
using kravel_test::MipsReference;
using kravel_test::Words;
namespace course = kravel_test::race_course;

// The first word of a request selects the operation in the reference program, so these numbers
// have to agree with the ones that program uses.
enum : std::uint32_t {
    op_poke = 200, op_peek = 201, op_callback = 210, op_lights = 211, op_intersect = 212, op_edge = 213,
    op_planes = 214
};

constexpr std::uint32_t compose_srt = 0x80020D1C, mtxf_mul = 0x80024370, guRotateF = 0x8006B7F0,
                        sinf_at = 0x80066D50, cosf_at = 0x8006AC80, sins_at = 0x8006B6E0;
// The object takes 184 bytes (0xB8), so the entry 0x100 further on does not overlap it.
constexpr std::uint32_t object = 0x80180000, entry = 0x80180100, race_state = 0x8013FC88;
constexpr std::uint32_t light_sets = 0x8019DF00, light_set_map = 0x8008B494, course_light_table = 0x8008B3C8;
// The end is the table plus 13000 records of 16 bytes: 0x8010CAD0 + 0x32C80 = 0x8013F750.
constexpr std::uint32_t plane_table = 0x8010CAD0, plane_end = 0x8013F750;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

const MipsReference& reference() {
    // The static is built at the first call and then shared by the tests, so the reference program
    // is set up once per process.
    static const MipsReference ref(OBJECTS_REFERENCE_PROGRAM);
    return ref;
}

// Every callback at its address, with the variant its a3 carries where it reads one.
struct Entry {
    std::uint32_t address;
    // Passed as the fourth argument in each run; an address that reads it is listed once per
    // value, as 0x8000C6B4 is with 0 and 1.
    std::uint32_t variant;
};
const std::vector<Entry> callbacks = {
    {0x80009D10, 0}, {0x8000C000, 0}, {0x8000C020, 0}, {0x8000C040, 0}, {0x8000C060, 0}, {0x8000C080, 0},
    {0x8000C0A0, 0}, {0x8000C0C0, 0}, {0x8000C0E0, 0}, {0x8000C100, 0}, {0x8000C938, 0}, {0x8000C958, 0},
    {0x8000C99C, 0}, {0x8000CBB4, 0}, {0x8000CBD4, 0}, {0x8000CBF4, 0}, {0x80009D70, 0}, {0x80009DA4, 0},
    {0x80009DD8, 0}, {0x80009E5C, 0}, {0x8000A2C8, 0}, {0x8000BB3C, 0}, {0x80009EE0, 0}, {0x8000A5B0, 0},
    {0x8000BC04, 0}, {0x8000A164, 0}, {0x8000A350, 0}, {0x8000A9FC, 0}, {0x8000A0A8, 0}, {0x8000A65C, 0},
    {0x8000A808, 0}, {0x8000BA4C, 0}, {0x8000A8F4, 0}, {0x8000A728, 0}, {0x8000ADB4, 0}, {0x8000B024, 0},
    {0x8000AC24, 0}, {0x8000AE94, 0}, {0x8000B104, 0}, {0x8000B294, 0}, {0x8000B388, 0}, {0x8000B480, 0},
    {0x8000B574, 0}, {0x8000B66C, 0}, {0x8000B764, 0}, {0x8000B85C, 0}, {0x8000B954, 0}, {0x8000C120, 0},
    {0x8000C3D0, 0}, {0x8000C4EC, 0}, {0x8000CC14, 0}, {0x80009F88, 0}, {0x8000BEDC, 0}, {0x8000C5B4, 0},
    {0x8000BCB0, 0}, {0x8000C1EC, 0}, {0x8000C6B4, 0}, {0x8000C6B4, 1}, {0x8000C4AC, 0}, {0x8000C4CC, 0},
    {0x8000C9DC, 0}, {0x8000C9DC, 1}, {0x8000C9BC, 0}, {0x8000CCD0, 0},
};
// The values sit on both sides of the points where short cycles wrap (16, 60, 64, 128), and at the
// sign change of a 32-bit frame counter, where 0xFFFFFFFF is -1 if taken as signed.
const std::vector<std::uint32_t> frames = {0, 1, 15, 16, 59, 60, 63, 64, 100, 127, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

// The game data the callbacks and the lights read: doubles and floats at their addresses, the
// colour table, the keyframes, the sine table, the light table and the light-set map.
std::vector<course::Word> object_data() {
    std::vector<course::Word> w;
    // A double takes two words with the high half at the lower address, as the big-endian console
    // stores it.
    auto d = [&](std::uint32_t a, double v) {
        const std::uint64_t b = kravel::translated::bits_of(v);
        w.push_back({a, std::uint32_t(b >> 32)});
        w.push_back({a + 4, std::uint32_t(b)});
    };
    auto f = [&](std::uint32_t a, float v) { w.push_back({a, bits(v)}); };
    const double rad = course::deg_to_rad;
    d(0x800952B0, 0.1);
    d(0x800952C0, rad * 4.0);
    d(0x800952C8, 6.283185307179586 / 1800.0);
    d(0x800952D0, 22.5);
    d(0x800952D8, rad);
    f(0x800952E0, 0.7853982f);
    d(0x800952E8, 6.283185307179586 / 120.0);
    d(0x800952F0, 360.0);
    d(0x800952F8, rad * 0.5);
    f(0x80095300, 0.5f);
    d(0x80095308, rad * 0.75);
    f(0x80095310, 1.0f);
    d(0x80095318, rad * 1.25);
    f(0x80095320, -0.25f);
    d(0x80095328, rad * 1.5);
    f(0x80095330, 2.0f);
    d(0x80095338, rad * 2.0);
    f(0x80095340, -1.5f);
    // Eight periods, from 160 frames in steps of 20 up to 300, so a callback that took its
    // neighbour's constant would give a different angle.
    for (std::uint32_t i = 0; i < 8; i++) d(0x80095348 + 8 * i, 6.283185307179586 / (160.0 + 20.0 * i));
    d(0x80095388, 6.283185307179586 / 120.0);
    f(0x80095390, 0.75f);
    d(0x80095398, 360.0);
    d(0x800953A0, 140.0);
    d(0x800953A8, 360.0);
    d(0x800953B0, 300.0);
    f(0x800953B8, 65535.0f);
    d(0x800953C0, 20.0);
    d(0x800953C8, 32767.0);
    d(0x800953D0, rad);
    d(0x800953D8, rad * 1.1);
    d(0x800953E0, 100.0);
    d(0x800953E8, 0.0490873852123405);
    d(0x800953F0, 0.5);
    d(0x800953F8, rad);
    // Course one's lights.
    d(0x80095130, 32767.0);
    d(0x80095138, 60.0);
    f(0x80095140, 65536.0f);
    d(0x80095148, rad);
    d(0x80095150, -0.8);
    f(0x80095158, 65536.0f);
    d(0x80095160, rad);
    d(0x80095168, 127.0);
    d(0x80095170, 110.0);
    d(0x80095178, 6.283185307179586);
    d(0x80095180, 6.283185307179586);
    // The colour table (entry 0, 5 and -90 read), the keyframes, the sine table.
    for (std::uint32_t i = 0; i < 8; i++) w.push_back({0x80081FE0 + 4 * i, 0x10203040u + 0x01010101u * i});
    // Index -90 lies 360 bytes before the table's start. It needs a word of its own because the
    // callbacks also run with param -90.
    w.push_back({0x80081FE0 - 4 * 90, 0xC0B0A090u});
    // Nine keyframes of six floats, 24 bytes each. They begin three words into the colour table,
    // so entries 3 to 7 share their addresses with keyframe 0. Being later in the list, the
    // keyframes win there; both sides get the words in the same order and so agree on entry 5.
    for (std::uint32_t k = 0; k < 9; k++) {
        // The square in k makes each interval a different length, so interpolating between the
        // wrong pair of keyframes gives a wrong position.
        for (std::uint32_t j = 0; j < 6; j++) f(0x80081FEC + 24 * k + 4 * j, float(k * k) * 7.5f - float(j) * 3.25f + 1.0f);
    }
    // A quarter wave of 1024 halfwords, packed two to a word with the even index in the high half.
    // The mask keeps the second value out of the first one's bits.
    for (std::uint32_t i = 0; i < 0x400; i += 2) {
        const auto s = [](std::uint32_t n) { return std::uint32_t(std::lround(32767.0 * std::sin(n * 3.14159265358979 / 2048.0))); };
        w.push_back({0x80092E70 + 2 * i, (s(i) << 16) | (s(i + 1) & 0xFFFF)});
    }
    // Light sets 3, 0 and 5 for the three passes; course one's light table record.
    w.push_back({light_set_map, 3});
    w.push_back({light_set_map + 4, 0});
    w.push_back({light_set_map + 8, 5});
    // Course one's record starts 28 bytes in, after course zero's. The words come out as
    // 0x11223344, 0x51627384, 0x91A2B3C4 and so on, which makes each byte checked later traceable
    // to its place in the record.
    for (std::uint32_t i = 0; i < 28; i += 4) w.push_back({course_light_table + 28 + i, 0x11223344u + 0x10101010u * i});
    return w;
}

class CourseObjects : public game_test::Game {
protected:
    CourseObjects() {
        course::place(rdram, course::camera_constants());
        course::place(rdram, object_data());
        // Requests are answered in order and memory set by a poke stays for the ones after it, so
        // the setup has to come before the first question.
        requests.push_back(course::trig_request());
        requests.push_back(course::matrix_request());
        // The same words that place() has just put in RDRAM go to the reference. The default of
        // poke() is enough here, since it leaves RDRAM alone.
        for (const course::Word& w : course::camera_constants()) poke(w.address, w.value);
        for (const course::Word& w : object_data()) poke(w.address, w.value);
        table.fake(compose_srt, [this](std::uint8_t*, kravel_context* ctx) { composed(ctx); });
    }

    // With both set, the word goes to RDRAM and to the reference; otherwise just to the reference.
    // State that changes between runs needs both, or the two sides would work on different inputs.
    void poke(std::uint32_t a, std::uint32_t v, bool both = false) {
        if (both) rdram.w(a) = v;
        requests.push_back({op_poke, a, v});
    }

    // The recording composer: translation, angles, scale (a flag, then three words) and order;
    // M filled with words that name the call.
    void composed(kravel_context* ctx) {
        // Four arguments arrive in registers: the matrix to fill, then the addresses of
        // translation, angles and scale. The fifth, the order, is on the stack at 0x10.
        const std::uint32_t m = std::uint32_t(ctx->r4), t = std::uint32_t(ctx->r5), r = std::uint32_t(ctx->r6),
                            s = std::uint32_t(ctx->r7);
        Words p;
        for (std::uint32_t i = 0; i < 12; i += 4) p.push_back(rdram.w(t + i));
        for (std::uint32_t i = 0; i < 12; i += 4) p.push_back(rdram.w(r + i));
        // The flag separates a null scale from a scale of three zeros. With zeros filled in for a
        // null one, each call records 11 words: 3 + 3 + 1 + 3 + 1.
        p.push_back(s != 0);
        for (std::uint32_t i = 0; i < 12; i += 4) p.push_back(s ? rdram.w(s + i) : 0);
        p.push_back(rdram.w(std::uint32_t(ctx->r29) + 0x10));
        scales.push_back(s);
        placements.insert(placements.end(), p.begin(), p.end());
        // Each word names its call and its offset: the first call's word at offset 8 is
        // 0x4D000008. That lets a test follow the matrix into the object without doing any matrix
        // arithmetic.
        for (std::uint32_t i = 0; i < 64; i += 4) rdram.w(m + i) = 0x4D000000u + composes * 0x100 + i;
        composes++;
    }

    // The object filled with a pattern, the entry with its position, angles and param, the race
    // frame and the two race-state bytes; in RDRAM and the reference alike.
    void prepare(std::uint32_t t, std::int16_t param, std::uint8_t b10 = 1, std::uint8_t b64 = 2) {
        // Word n of the object starts as (n + 1) << 24 plus 0x00A500A0, so each word differs from
        // the others and a field that a callback leaves alone can be recognised. The halfword at
        // offset 4 becomes 0x02A5.
        for (std::uint32_t i = 0; i < 184; i += 4) poke(object + i, 0x01000000u * (i / 4 + 1) + 0x00A500A0u, true);
        // Position x, y, z followed by the three angles in degrees. The values all differ, so
        // swapped components would show.
        const float e[6] = {10.5f, -3.25f, 700.0f, 15.0f, 30.0f, -45.0f};
        poke(entry, 0x80200000, true);
        for (std::uint32_t i = 0; i < 6; i++) poke(entry + 8 + 4 * i, bits(e[i]), true);
        // The param is the halfword at 0x24, the upper half of its word. Going through uint16
        // stops a negative value from spreading: -90 becomes 0xFFA60000.
        poke(entry + 0x24, std::uint32_t(std::uint16_t(param)) << 16, true);
        poke(race_state, t, true);
        // The byte at the word's own address is its top byte, hence the shift by 24.
        poke(race_state + 0x10, std::uint32_t(b10) << 24, true);
        poke(race_state + 0x64, std::uint32_t(b64) << 24, true);
    }

    // Clears the recordings first, so placements holds the composer calls of this callback alone
    // and the matrix words count from call 0.
    void run(std::uint32_t f, std::uint32_t variant = 0) {
        placements.clear();
        scales.clear();
        composes = 0;
        caller.call(get_function(f), Args().w(object).w(entry).w(race_state).w(variant));
    }

    std::vector<Words> requests;
    Words placements;
    std::vector<std::uint32_t> scales;
    std::uint32_t composes = 0;
};

// ---- Callbacks ---------------------------------------------------------------------------------

TEST_F(CourseObjects, EveryCallbackPlacesAndFillsTheObjectAsTheReferenceOverFramesAndParams) {
    // The pendulum at 0x8000C1EC builds its matrix by rotation and product and not through the
    // composer. These two fakes catch what it hands over: the angle, and the z translation at 0x38
    // of the product's second operand.
    float angle = 0.0f, tz = 0.0f;
    table.fake(guRotateF, [&](std::uint8_t*, kravel_context* ctx) { angle = float_from(std::uint32_t(ctx->r5)); });
    table.fake(mtxf_mul, [&](std::uint8_t*, kravel_context* ctx) {
        tz = rdram.f(std::uint32_t(ctx->r5) + 0x38);
        // The product is a marker pattern of its own, 0x6D, so the matrix check below can tell it
        // from a composed matrix.
        for (std::uint32_t i = 0; i < 64; i += 4) rdram.w(std::uint32_t(ctx->r6) + i) = 0x6D000000u + i;
    });
    struct Case {
        std::uint32_t f, variant, t;
        std::int16_t param;
        Words mine;
        // The position of this case's callback among the requests. The pokes between callbacks
        // also take places in the list, so the case's own index would not find the answer.
        std::size_t request;
    };
    std::vector<Case> cases;
    for (const Entry& c : callbacks) {
        for (std::uint32_t t : frames) {
            // With 64 callbacks and 13 frames, three params make 2496 runs, which is why the
            // requests are gathered and sent to the reference in one go.
            for (std::int16_t param : {std::int16_t(0), std::int16_t(5), std::int16_t(-90)}) {
                // The object is refilled before each run, because the callback before it has
                // written into it.
                prepare(t, param);
                run(c.address, c.variant);
                Words mine = placements;
                // The pendulum has no composer call to compare, so its angle and z translation
                // stand in the same place.
                if (c.address == 0x8000C1EC) mine = {bits(angle), bits(tz)};
                // The fields end at 0x5C, where the matrix begins. The matrix holds marker words
                // from the fakes and is checked separately below.
                for (std::uint32_t i = 0; i < 0x5C; i += 4) mine.push_back(rdram.w(object + i));
                // M reaches the object's matrix through the copy; callbacks without a matrix
                // leave the matrix as it was.
                for (std::uint32_t i = 0; i < 64; i += 4) {
                    // The three outcomes are the pendulum's product, the first composer call's
                    // words, and the untouched pattern, which starts at 0x18A500A0 for offset
                    // 0x5C.
                    const std::uint32_t want = c.address == 0x8000C1EC ? 0x6D000000u + i
                                               : composes == 1        ? 0x4D000000u + i
                                                                      : 0x01000000u * ((0x5C + i) / 4 + 1) + 0x00A500A0u;
                    ASSERT_EQ(rdram.w(object + 0x5C + i), want) << std::hex << c.address << " t " << t;
                }
                // This callback passes its own field at 0x50 as the scale, so the address itself
                // is checked as well as the values.
                if (c.address == 0x8000BCB0) {
                    EXPECT_EQ(scales, (std::vector<std::uint32_t>{object + 0x50}));
                }
                // The request's index is taken before the push, so this line has to stay ahead of
                // the next one.
                cases.push_back({c.address, c.variant, t, param, mine, requests.size()});
                requests.push_back({op_callback, c.address, object, entry, race_state, c.variant});
            }
        }
    }
    const std::vector<Words> answers = reference().run(requests);
    for (const Case& c : cases) {
        EXPECT_EQ(c.mine, answers[c.request]) << std::hex << c.f << " variant " << c.variant << " t " << c.t
                                              << std::dec << " param " << c.param;
    }
}

TEST_F(CourseObjects, ColourCyclesAndTextureFieldsGiveTheirNamedValues) {
    struct Case {
        std::uint32_t f, t;
        std::int16_t param;
        std::uint32_t colour;   // R G B A
    };
    // The entries sit on both sides of changes in the cycles. 0x8000A350 gets 231 and 230, the
    // remainders 39 and 38 of 64, where white turns to black. For 0x8000AC24, frame 165 is 5 * 33
    // and gives alpha 0, frame 16 gives 255 and frame 32 gives 15. 0x8000BB3C takes its param as a
    // colour index: 2 gives 0x10203040 + 0x02020202 = 0x12223242.
    const std::vector<Case> cases = {
        {0x80009EE0, 63, 0, 0xFFFCFCFF},  {0x80009EE0, 64, 0, 0xFFFCFCFF},  {0x80009EE0, 128, 0, 0xFF0000FF},
        {0x80009EE0, 127, 0, 0xFF0000FF}, {0x8000A164, 32, 0, 0xFF0000FF},  {0x8000A164, 96, 0, 0x0000FFFF},
        {0x8000A164, 124, 0, 0x000000FF}, {0x8000A164, 0, -8, 0x0000FFFF},  {0x8000A164, 0, -24, 0xFF0000FF},
        {0x8000A350, 64 * 3 + 39, 0, 0xFFFFFFFF}, {0x8000A350, 64 * 3 + 38, 0, 0x000000FF},
        {0x8000A9FC, 101 * 7, 0x7F, 0x0000007F}, {0x8000A9FC, 100, 0x1AB, 0x00000FAB},
        {0x8000A9FC, 16, 0, 0xFF000000},  {0x8000AC24, 33 * 5, 0, 0xFFC8C800}, {0x8000AC24, 16, 0, 0xFFC8C8FF},
        {0x8000AC24, 32, 0, 0xFFC8C80F},  {0x8000BB3C, 0, 2, 0x12223242},    {0x8000BB3C, 0, -90, 0xC0B0A090},
    };
    for (const Case& c : cases) {
        prepare(c.t, c.param);
        run(c.f);
        EXPECT_EQ(rdram.w(object + 0x34), c.colour) << std::hex << c.f << std::dec << " t " << c.t << " param " << c.param;
        // The fill pattern has bit 0x10 clear at this offset, so finding it set proves that the
        // callback set it.
        EXPECT_NE(rdram.h(object + 4) & 0x10, 0) << std::hex << c.f;
    }

    // Scrolling textures at t & 127 = 127; the texture offset from the larger race-state byte.
    prepare(127 + 256, 0);
    run(0x80009F88);
    EXPECT_EQ(rdram.h(object + 0x28), 63);
    EXPECT_EQ(rdram.h(object + 0x2E), 30);
    // Runs on the same object without a refill, so the halfword at 0x2E has to go from 30 to 14.
    run(0x8000BEDC);
    EXPECT_EQ(rdram.h(object + 0x2E), 14);
    // The larger byte decides: 1 gives 64, while 2 and 4 both give 128. The first two rows put the
    // larger byte in different places, so reading just one of them would fail.
    for (const auto& [b10, b64, want] : std::vector<std::tuple<int, int, int>>{{1, 4, 128}, {2, 0, 128}, {1, 0, 64}, {0, 0, 0}}) {
        prepare(5, 0, std::uint8_t(b10), std::uint8_t(b64));
        run(0x8000C5B4);
        EXPECT_EQ(rdram.h(object + 0x24), want) << b10 << " " << b64;
        // The helper returns the larger byte itself, before it becomes a texture offset.
        caller.call(func_8000C978, Args().w(race_state));
        EXPECT_EQ(caller.ctx().r2, std::uint64_t(std::max(b10, b64)));
    }
}

TEST_F(CourseObjects, PositionOnlyCallbacksLeaveTheMatrixAndThePendulumWritesNoColour) {
    for (const auto& [f, mode] : std::vector<std::pair<std::uint32_t, int>>{{0x80009D70, 4}, {0x80009DA4, 1}, {0x8000A0A8, 4}}) {
        prepare(30, 0);
        // A copy of the patterned matrix taken before the call. With no composer call and equal
        // bytes afterwards, the callback cannot have touched it.
        const std::vector<std::uint8_t> matrix = rdram.bytes(object + 0x5C, 64);
        run(f);
        EXPECT_EQ(composes, 0u);
        EXPECT_EQ(rdram.bytes(object + 0x5C, 64), matrix) << std::hex << f;
        EXPECT_EQ(rdram.b(object + 8), mode) << std::hex << f;
        EXPECT_EQ(rdram.f(object + 0x38), 10.5f);
        EXPECT_EQ(rdram.f(object + 0x40), 700.0f);
    }
    prepare(77, 0);
    const std::uint32_t colour = rdram.w(object + 0x34), mode = rdram.b(object + 8);
    // The pendulum's calls: identity, rotation, product, copy.
    constexpr std::uint32_t identity_at = 0x8006C330, copy_at = 0x800241F0;
    // The real functions stay behind the recorder, so the pendulum still gets correct matrices
    // while its calls are logged.
    for (std::uint32_t a : {identity_at, guRotateF, mtxf_mul, copy_at}) table.record(a, get_function(a));
    run(0x8000C1EC);
    std::vector<std::uint32_t> order;
    // The log can hold calls to other replaced functions, so just these four are kept for the
    // order check.
    for (const kravel_test::RecordedCall& c : table.calls()) {
        if (c.vram == identity_at || c.vram == guRotateF || c.vram == mtxf_mul || c.vram == copy_at) order.push_back(c.vram);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{identity_at, guRotateF, mtxf_mul, copy_at}));
    // The z of the axis is the fifth argument of guRotateF and so the first one on the stack.
    EXPECT_EQ(table.calls(guRotateF)[0].stack[0], bits(1.0f)) << "the axis (0, 0, 1)";
    EXPECT_EQ(table.calls(copy_at)[0].a[1], object + 0x5C);
    EXPECT_EQ(rdram.w(object + 0x34), colour);
    EXPECT_EQ(rdram.b(object + 8), mode);
    // The pattern's 0x02A5 has neither bit set. The pendulum therefore sets 0x02 itself, and 0x10,
    // the bit the colour callbacks set, stays clear.
    EXPECT_EQ(rdram.h(object + 4) & 0x12, 0x02 | (0x00A0 & 0x10));
}

TEST_F(CourseObjects, AnglesAndKeyframesOfTheMotionCallbacks) {
    // These read the first recorded composer call, so they are valid just after a run that made
    // one: words 0 to 2 are the translation, 3 to 5 the angles.
    auto r = [&](int k) { return float_from(placements[3 + k]); };
    auto t = [&](int k) { return float_from(placements[k]); };
    // The spin: param 0 turns through t mod 360, -90 the other way through t mod 90.
    prepare(450, 0);
    run(0x8000A8F4);
    // 450 mod 360 is 90, so the result is 90 degrees. The division in float and the product in
    // double follow the game's steps, which the exact comparison depends on.
    EXPECT_EQ(r(1), float(double(90.0f / 360.0f) * 360.0));
    prepare(450 + 45, -90);
    run(0x8000A8F4);
    EXPECT_LT(r(1), 0.0f);
    // 495 mod 90 is 45, and 45 / -90 = -0.5 gives -180 degrees.
    EXPECT_EQ(r(1), float(double(45.0f / -90.0f) * 360.0));
    // The backward turn: 359 at m = 0, 1 at m = 179.
    prepare(180, 0);
    // 180 frames make one turn, so frame 180 is m = 0. The angle falls by 2 degrees a frame: 359 -
    // 2 * 179 = 1.
    run(0x8000C4EC);
    EXPECT_EQ(r(1), 359.0f);
    prepare(179, 0);
    run(0x8000C4EC);
    EXPECT_EQ(r(1), 1.0f);
    // The late nod at t = 0 takes a = -60: the cosine of -60 K.
    prepare(0, 0);
    run(0x8000BA4C);
    // Takes the cosine from the game's own function, with the argument in f12 and the result in
    // f0, because the exact comparison below could fail on the last bit of a host cosine.
    caller.setup();
    caller.ctx().f12.fl = float(-60.0 * (6.283185307179586 / 120.0));
    caller.invoke(get_function(cosf_at));
    const float c = caller.ctx().f0.fl;
    // The angle is -pi and its cosine -1, so the nod is 2 * -8 + 5 = -11, added to the entry's 15
    // degrees: 4. The casts round at each step where the game does.
    EXPECT_EQ(r(0), float((double(float(double(1.0f - c) * -8.0)) + 5.0) + 15.0));
    // A drift member that adds, at c = -1 (t - o = 80 with K = 2 pi / 160): 100 units towards -x, -z.
    prepare(80, 0);
    run(0x8000B294);
    EXPECT_NEAR(t(0), 10.5f - 100.0f, 1e-3f);
    EXPECT_NEAR(t(2), 700.0f - 100.0f, 1e-3f);
    EXPECT_EQ(t(1), -3.25f);
    // The keyframed shadow: exactly at keyframe 1 at 16; fifteen sixteenths from 7 to 8 at 127.
    auto key = [](std::uint32_t k, std::uint32_t j) { return float(k * k) * 7.5f - float(j) * 3.25f + 1.0f; };
    prepare(16, 0);
    // Keyframes are 16 frames apart, so frame 16 is keyframe 1 with nothing to blend: 8.5, 5.25
    // and 2 from the formula above.
    run(0x8000BCB0);
    for (int j = 0; j < 3; j++) EXPECT_EQ(t(j), key(1, std::uint32_t(j))) << j;
    prepare(127, 0);
    run(0x8000BCB0);
    // 127 = 7 * 16 + 15. For x that is 368.5 + (481 - 368.5) * 15 / 16 = 473.96875.
    for (int j = 0; j < 3; j++) EXPECT_NEAR(t(j), key(7, j) + (key(8, j) - key(7, j)) * 15.0f / 16.0f, 1e-3f) << j;
    EXPECT_EQ(rdram.f(object + 0x50), 0.75f);
}

TEST_F(CourseObjects, LightBrightnessTakesNegativeSinesAsAllOnesAndTheFlickerAtFiveHasSineZero) {
    // Sines faked at -0.5 and -0.003.
    float sine = 0.0f;
    float seen = 1.0f;
    table.fake(sinf_at, [&](std::uint8_t*, kravel_context* ctx) {
        seen = ctx->f12.fl;
        ctx->f0.fl = sine;
    });
    // 0.5 gives 127. A sine of -0.5 stays negative after scaling and comes out as 255, while
    // -0.003 is so small that it truncates to 0 and does not count as negative.
    for (const auto& [s, want] : std::vector<std::pair<float, int>>{{-0.5f, 255}, {-0.003f, 0}, {0.5f, 127}}) {
        sine = s;
        prepare(0, 0);
        run(0x8000C6B4, 0);
        EXPECT_EQ(rdram.b(object + 0x34), want) << s;
    }
    prepare(5, 0);
    run(0x8000C9DC, 0);
    EXPECT_EQ(seen, 0.0f);
}

// ---- Course one's lights -------------------------------------------------------------------------

TEST_F(CourseObjects, CourseOneLightSetsEqualTheReferenceAndTheTrigonometryComesInOrder) {
    poke(0x8013FF98, 0x00000001, true);   // course 1 (byte 0x8013FF9B)
    // A fill value that both sides share, so a byte that the light code leaves alone still
    // compares equal and one written on a single side does not.
    for (std::uint32_t i = 0; i < 0x100; i += 4) poke(light_sets + i, 0xEEEEEEEE, true);
    std::vector<std::pair<std::uint32_t, float>> order;
    for (std::uint32_t a : {sinf_at, cosf_at, sins_at}) {
        // The real function has to be fetched before the fake takes its place, or the wrapper
        // would end up calling itself.
        const kravel_func real = get_function(a);
        table.fake(a, [&order, real, a](std::uint8_t* r, kravel_context* ctx) {
            // f12 is stored for each of the three functions, but it is no argument of the integer
            // sine, so those entries are left out of the angle comparison below.
            order.push_back({a, ctx->f12.fl});
            real(r, ctx);
        });
    }
    struct Run {
        std::uint32_t t;
        Words mine;
        std::size_t request;
        std::vector<std::pair<std::uint32_t, float>> order;
    };
    std::vector<Run> runs;
    for (std::uint32_t t : {0u, 1u, 20u, 39u, 40u, 59u, 79u, 123u, 1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        poke(race_state, t, true);
        order.clear();
        caller.call(func_80006888, Args().w(0x801504B0));
        // Six sets of 15 bytes. The copy is taken between the two calls, so the second rig's
        // result can be held against the first's.
        const std::vector<std::uint8_t> once = rdram.bytes(light_sets, 90);
        caller.call(func_80006888, Args().w(0x801504B0 + 0x34C));
        EXPECT_EQ(rdram.bytes(light_sets, 90), once) << "a second rig writes the same bytes";
        Words mine;
        // The sets in the order of the passes 0, 1 and 2, as the light-set map assigns them, which
        // is the order the reference answers in.
        for (std::uint32_t set : {3u, 0u, 5u}) {
            for (std::uint32_t i = 0; i < 15; i++) mine.push_back(rdram.b(light_sets + 15 * set + i));
        }
        runs.push_back({t, mine, requests.size(), order});
        requests.push_back({op_lights});
    }
    const std::vector<Words> answers = reference().run(requests);
    const std::vector<std::uint32_t> calls = {sins_at, sinf_at, cosf_at, sins_at, sinf_at, cosf_at,
                                              sinf_at, cosf_at, sinf_at, cosf_at};
    for (const Run& r : runs) {
        const Words& a = answers[r.request];
        // 45 light bytes, then the angles of the eight float calls as bits.
        ASSERT_EQ(a.size(), 45u + 8u);
        EXPECT_EQ(r.mine, Words(a.begin(), a.begin() + 45)) << "t " << r.t;
        ASSERT_EQ(r.order.size(), 20u) << "two rigs";
        // The places of the float calls among the ten of one rig; places 0 and 3 are the integer
        // sine.
        const std::vector<std::size_t> float_calls = {1, 2, 4, 5, 6, 7, 8, 9};
        for (std::size_t i = 0; i < 10; i++) EXPECT_EQ(r.order[i].first, calls[i]) << i;
        for (std::size_t k = 0; k < float_calls.size(); k++) {
            EXPECT_EQ(bits(r.order[float_calls[k]].second), a[45 + k]) << "t " << r.t << " call " << float_calls[k];
        }
    }
    // Frame 0: pass 2's directions (0, 63, trunc(60.0)); pass 0 from the course's record, light 2 black.
    const Words& zero = runs[0].mine;
    // Pass 2 starts at byte 30 of the collected words, after two sets of 15. Bytes 6 to 8 and 12
    // to 14 of a set hold the two directions.
    EXPECT_EQ(Words(zero.begin() + 30 + 6, zero.begin() + 30 + 9), (Words{0, 63, 60}));
    EXPECT_EQ(Words(zero.begin() + 30 + 12, zero.begin() + 30 + 15), (Words{0, 63, 60}));
    // The first nine bytes of the course record, in order: two whole words and the top byte of the
    // third.
    EXPECT_EQ(Words(zero.begin(), zero.begin() + 9), (Words{0x11, 0x22, 0x33, 0x44, 0x51, 0x62, 0x73, 0x84, 0x91}));
    EXPECT_EQ(Words(zero.begin() + 9, zero.begin() + 15), (Words{0, 0, 0, 0, 0, 0}));
}

// ---- Geometry ----------------------------------------------------------------------------------

TEST_F(CourseObjects, LineAndEdgeQuestionsEqualTheReferenceWithNaNAndSignedZeros) {
    constexpr std::uint32_t plane = 0x80100000, p = 0x80100010, v = 0x80100020, hit = 0x80100030, q = 0x80100040;
    struct Case {
        std::vector<float> plane, p, v;
    };
    const float z = 0.0f, nz = -0.0f;
    const std::vector<Case> cases = {
        {{0, 1, 0, -5}, {1, 10, 2}, {0, -1, 0}},      // straight down onto y = 5
        {{0, 1, 0, -5}, {1, 10, 2}, {0, 1, 0}},       // the hit behind P
        {{0, 1, 0, -5}, {1, 10, 2}, {1, 0, 0}},       // parallel: den exactly 0
        {{0, 1, 0, -5}, {1, 10, 2}, {z, z, z}},       // a zero direction
        {{0, 1, 0, -5}, {1, 10, 2}, {nz, nz, nz}},
        {{0.6f, 0.8f, 0, 3}, {-4, 7, 1.5f}, {0.3f, -0.9f, 0.1f}},
        {{0, 1, 0, -5}, {1, 10, 2}, {nan_f, 1, 0}},   // a NaN den goes on
        {{0, 1, 0, nan_f}, {1, 10, 2}, {0, 1, 0}},
    };
    std::vector<std::pair<Words, std::size_t>> mine;
    // The hit starts with known values, so a call that leaves it alone can be told from one that
    // writes zeros.
    const std::vector<float> start = {-7, -8, -9};
    for (const Case& c : cases) {
        rdram.put_floats(plane, c.plane);
        rdram.put_floats(p, c.p);
        rdram.put_floats(v, c.v);
        rdram.put_floats(hit, start);
        caller.call(intersect_line_plane, Args().w(hit).w(plane).w(p).w(v));
        Words w = {bits(caller.ctx().f0.fl)};
        for (std::uint32_t i = 0; i < 12; i += 4) w.push_back(rdram.w(hit + i));
        Words request = {op_intersect};
        // Plane, point, direction and the starting hit go over as bits, 13 words in all, so NaN
        // and the sign of zero arrive unchanged.
        for (const auto* list : {&c.plane, &c.p, &c.v, &start}) for (float x : *list) request.push_back(bits(x));
        mine.push_back({w, requests.size()});
        requests.push_back(request);
    }
    const std::vector<std::vector<float>> edges = {
        {0, 0, 0, 10, 0, 0, 0, 1, 0, 3, 4, 5},       // normal +z
        {1, 2, 3, 4, 6, 8, 0.5f, 0.25f, 1, -2, 7, 9},
        {0, 0, 0, 2, 0, 0, 1, 0, 0, 5, 5, 5},        // B - A parallel to W
        {nz, nz, nz, z, z, 1, 1, 0, 0, nz, 3, nz},
        {0, 0, 0, 1, nan_f, 0, 0, 1, 0, 1, 1, 1},
    };
    for (const auto& e : edges) {
        for (int normalise : {1, 0}) {
            // The point addresses are reused: p holds A, v holds B, hit holds the direction W and
            // q the point to be measured.
            rdram.put_floats(p, {e[0], e[1], e[2]});
            rdram.put_floats(v, {e[3], e[4], e[5]});
            rdram.put_floats(hit, {e[6], e[7], e[8]});
            rdram.put_floats(q, {e[9], e[10], e[11]});
            caller.call(normalise ? func_8000970C : func_8000983C, Args().w(p).w(v).w(hit).w(q));
            Words request = {op_edge, std::uint32_t(normalise)};
            for (float x : e) request.push_back(bits(x));
            mine.push_back({{bits(caller.ctx().f0.fl)}, requests.size()});
            requests.push_back(request);
        }
    }
    const std::vector<Words> answers = reference().run(requests);
    for (std::size_t i = 0; i < mine.size(); i++) {
        const Words& a = answers[mine[i].second];
        ASSERT_EQ(a.size(), mine[i].first.size()) << i;
        for (std::size_t k = 0; k < a.size(); k++) {
            // Two NaNs count as equal whatever their bits, since the host and MIPS may build them
            // differently. All else is compared bit for bit, so -0 and 0 differ.
            if (std::isnan(float_from(a[k])) && std::isnan(float_from(mine[i].first[k]))) continue;
            EXPECT_EQ(mine[i].first[k], a[k]) << "case " << i << " word " << k;
        }
    }
    // The named cases: parallel and zero directions give -1 and leave the hit; behind P a positive distance.
    EXPECT_EQ(mine[2].first, (Words{bits(-1.0f), bits(-7.0f), bits(-8.0f), bits(-9.0f)}));
    EXPECT_EQ(mine[3].first, mine[2].first);
    // P is 5 above the plane y = 5 and the direction leads away from it. The hit is still (1, 5,
    // 2), and the distance comes out as 5, not -5.
    EXPECT_EQ(mine[1].first, (Words{bits(5.0f), bits(1.0f), bits(5.0f), bits(2.0f)}));
    // Eight line cases come first and each edge adds two entries, so edge 2 with normalising is
    // entry 8 + 4. Its cross product is zero, and the result is 0 rather than a NaN.
    EXPECT_EQ(mine[8 + 4].first, Words{bits(0.0f)}) << "B - A parallel to W";
}

// Triangles of nine halfwords in RDRAM from `at`, the end marker after them.
void put_triangles(const kravel_test::Rdram& rdram, std::uint32_t at, const std::vector<std::vector<std::int16_t>>& list) {
    for (std::size_t i = 0; i <= list.size(); i++) {
        for (std::uint32_t k = 0; k < 9; k++) {
            rdram.h(at + 18 * std::uint32_t(i) + 2 * k) = i < list.size() ? std::uint16_t(list[i][k]) : 0;
        }
    }
}

TEST_F(CourseObjects, PlaneTableEqualsTheReferenceAndKeepsDegenerateRecordsAndLaterIndices) {
    constexpr std::uint32_t list = 0x80200000;
    const std::vector<std::vector<std::vector<std::int16_t>>> courses = {
        {{0, 0, 0, 100, 0, 0, 0, 0, 100}, {10, 20, 30, 10, 20, 30, 40, 50, 60},        // origin vertex; repeated
         {0, 0, 0, 10, 10, 10, 20, 20, 20}, {-500, 7, 32767, 3, -32768, 9, 1000, 1000, -1000},   // collinear; wide
         {5, 6, 7, 8, 9, 10, 12, 10, 8}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 10}},                // starts at the marker
        {{0, 0, 0, 0, 0, 0, 9, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& tris : courses) {
        const std::uint32_t n = std::uint32_t(tris.size());
        // Each word of the table gets its own value, so a record that was not written can be
        // recognised by position.
        for (std::uint32_t i = 0; i < 4 * n; i++) rdram.w(plane_table + 4 * i) = 0xA5000000u + i;
        // The request carries all that the reference needs, because run_one sends it without the
        // fixture's earlier pokes: the constant 0.1 as two halves, the count, the coordinates and
        // the table's starting words.
        Words request = {op_planes, kravel_test::hi(kravel_test::bits(0.1)), kravel_test::lo(kravel_test::bits(0.1)), n};
        // The coordinates are sign-extended to whole words, so -32768 goes over as 0xFFFF8000.
        for (const auto& t : tris) for (std::int16_t h : t) request.push_back(std::uint32_t(std::int32_t(h)));
        for (std::uint32_t i = 0; i < 4 * n; i++) request.push_back(0xA5000000u + i);
        for (std::uint32_t k = 0; k < 9; k++) rdram.h(list + 18 * n + 2 * k) = 0;
        for (std::uint32_t i = 0; i < n; i++) for (std::uint32_t k = 0; k < 9; k++) rdram.h(list + 18 * i + 2 * k) = std::uint16_t(tris[i][k]);
        caller.call(func_8000991C, Args().w(list));
        EXPECT_EQ(caller.ctx().r2, 0u);
        Words mine;
        for (std::uint32_t i = 0; i < 4 * n; i++) mine.push_back(rdram.w(plane_table + 4 * i));
        EXPECT_EQ(mine, reference().run_one(request)) << n;
        if (n == 5) {
            EXPECT_NE(mine[0], 0xA5000000u) << "a first vertex at the origin counts";
            // Words 4 to 11 are records 1 and 2, the triangle with a repeated vertex and the
            // collinear one. Both have no normal, so their records keep the old words but still
            // use up their index.
            EXPECT_EQ(Words(mine.begin() + 4, mine.begin() + 12), (Words{0xA5000004, 0xA5000005, 0xA5000006, 0xA5000007,
                                                                          0xA5000008, 0xA5000009, 0xA500000A, 0xA500000B}));
            EXPECT_NE(mine[16], 0xA5000010u) << "the triangle after them keeps its index";
        }
        // The first triangle is nine zeros, which is the end marker, so the scan stops before the
        // second and the table stays as it was.
        if (n == 2) {
            EXPECT_EQ(mine, (Words{0xA5000000, 0xA5000001, 0xA5000002, 0xA5000003, 0xA5000004, 0xA5000005,
                                   0xA5000006, 0xA5000007}));
        }
    }
}

TEST_F(CourseObjects, PlaneTableStopsWritingAt13000RecordsAndScansToTheMarker) {
    // One triangle more than the table has room for.
    constexpr std::uint32_t list = 0x80400000, n = 13001;
    for (std::uint32_t i = 0; i < n; i++) {
        // Shifts the triangle by 0 to 99 along x. The shape stays the same, so all of them share
        // one normal, and the coordinates stay small.
        const std::int16_t k = std::int16_t(i % 100);
        const std::int16_t tri[9] = {k, 0, 0, std::int16_t(k + 10), 0, 0, k, 0, 10};
        for (std::uint32_t j = 0; j < 9; j++) rdram.h(list + 18 * i + 2 * j) = std::uint16_t(tri[j]);
    }
    // A triangle after the extra one that still counts, then the marker.
    const std::int16_t last[9] = {0, 5, 0, 0, 5, 0, 0, 5, 1};
    for (std::uint32_t j = 0; j < 9; j++) rdram.h(list + 18 * n + 2 * j) = std::uint16_t(last[j]);
    for (std::uint32_t j = 0; j < 9; j++) rdram.h(list + 18 * (n + 1) + 2 * j) = 0;
    // Paints the bytes just behind the table. Record 13000 would land here, so a missing bound
    // would show as changed bytes.
    rdram.fill(plane_end, 0x40, 0x5A);
    // Clears what an earlier run may have left, so the normals checked below must come from this
    // call.
    rdram.fill(plane_table, 16 * 13000, 0);
    caller.call(func_8000991C, Args().w(list));
    EXPECT_EQ(caller.ctx().r2, 0u);
    for (std::uint32_t i : {0u, 1u, 6000u, 12999u}) {
        // The edges are (10, 0, 0) and (0, 0, 10), and their cross product is (0, -100, 0), which
        // normalises to -1 in the record's second float.
        EXPECT_EQ(rdram.f(plane_table + 16 * i + 4), -1.0f) << i;   // (x, 0, z) triangles: normal -y
    }
    EXPECT_EQ(rdram.bytes(plane_end, 0x40), std::vector<std::uint8_t>(0x40, 0x5A));
}

} // namespace course_objects_test
