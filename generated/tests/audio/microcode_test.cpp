// The native audio microcode on hand-written command lists: how it fetches the list, the state
// it keeps in DMEM, the DMA rule, and each sample command against what its format defines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "kravel/rsp.h"
#include "kravel_test/audio.h"
#include "kravel_test/rdram.h"

namespace {

using kravel_test::Rdram;

constexpr std::uint32_t list = 0x80100000;
constexpr std::uint32_t data = 0x80110000;    // RDRAM buffers of the tests
constexpr std::uint32_t state = 0x80120000;   // state records

std::uint8_t& dmem_b(std::uint32_t a) { return kravel::rsp::dmem()[(a & 0xFFF) ^ 3]; }
std::uint16_t dmem_h(std::uint32_t a) { return std::uint16_t(dmem_b(a) << 8 | dmem_b(a + 1)); }
std::uint32_t dmem_w(std::uint32_t a) { return reinterpret_cast<std::uint32_t*>(kravel::rsp::dmem())[(a & 0xFFF) / 4]; }
void set_dmem_h(std::uint32_t a, std::int32_t v) {
    dmem_b(a) = std::uint8_t(std::uint32_t(v) >> 8);
    dmem_b(a + 1) = std::uint8_t(v);
}

class Microcode : public testing::Test {
protected:
    void SetUp() override { std::fill(kravel::rsp::dmem(), kravel::rsp::dmem() + kravel::rsp::dmem_size, 0); }

    // Writes the commands at `list` and runs them as the task's data (pointer `pointer`).
    int run(const std::vector<std::array<std::uint32_t, 2>>& commands, std::uint32_t pointer = list,
            std::uint32_t size = 0) {
        for (std::size_t i = 0; i < commands.size(); i++) {
            rdram.w(list + 8 * std::uint32_t(i)) = commands[i][0];
            rdram.w(list + 8 * std::uint32_t(i) + 4) = commands[i][1];
        }
        reinterpret_cast<std::uint32_t*>(kravel::rsp::dmem())[0xFF0 / 4] = pointer;
        reinterpret_cast<std::uint32_t*>(kravel::rsp::dmem())[0xFF4 / 4] =
            size != 0 ? size : 8 * std::uint32_t(commands.size());
        return rsp_ucode_7F330(rdram.base(), 0x7E730);
    }
    // 16-bit samples of the sample area at buffer field `offset`.
    std::vector<std::int16_t> samples(std::uint32_t offset, int n) {
        std::vector<std::int16_t> out;
        for (int i = 0; i < n; i++) out.push_back(std::int16_t(dmem_h(0x5C0 + offset + 2 * std::uint32_t(i))));
        return out;
    }
    void put_samples(std::uint32_t offset, const std::vector<std::int16_t>& values) {
        for (std::size_t i = 0; i < values.size(); i++) set_dmem_h(0x5C0 + offset + 2 * std::uint32_t(i), values[i]);
    }
    std::vector<std::int16_t> rdram_samples(std::uint32_t address, int n) {
        std::vector<std::int16_t> out;
        for (int i = 0; i < n; i++) out.push_back(std::int16_t(rdram.h(address + 2 * std::uint32_t(i))));
        return out;
    }
    void put_rdram_samples(std::uint32_t address, const std::vector<std::int16_t>& values) {
        for (std::size_t i = 0; i < values.size(); i++) rdram.h(address + 2 * std::uint32_t(i)) = std::uint16_t(values[i]);
    }
    static std::array<std::uint32_t, 2> setbuff(std::uint32_t in, std::uint32_t out, std::uint32_t count) {
        return {0x08000000 | in, out << 16 | count};
    }

    Rdram rdram;
};

TEST_F(Microcode, ReadsTheListInBlocksOf320BytesIntoTheCommandBuffer) {
    // 48 commands: SEGMENT (i mod 16) = i, so each segment slot ends with the last i of its kind.
    std::vector<std::array<std::uint32_t, 2>> commands;
    for (std::uint32_t i = 0; i < 48; i++) commands.push_back({0x07000000, (i % 16) << 24 | (0x1000 + i)});
    EXPECT_EQ(run(commands), 1);
    for (std::uint32_t s = 0; s < 16; s++) EXPECT_EQ(dmem_w(0x320 + 4 * s), 0x1000 + 32 + s) << s;
    // Commands 41-48 again at 0x380, the first block's tail (commands 9-40) after them.
    for (std::uint32_t k = 0; k < 40; k++) {
        const std::uint32_t command = k < 8 ? 40 + k : k;
        EXPECT_EQ(dmem_w(0x380 + 8 * k + 4), (command % 16) << 24 | (0x1000 + command)) << k;
    }
}

TEST_F(Microcode, ADataPointerOffTheEightByteBoundaryIsReadFromTheBoundaryBelow) {
    // The list is read from `list`: its first command runs although the pointer is 4 bytes on.
    EXPECT_EQ(run({{0x07000000, 0x01000111}, {0x07000000, 0x02000222}}, list + 4, 16), 1);
    EXPECT_EQ(dmem_w(0x324), 0x111u);
    EXPECT_EQ(dmem_w(0x328), 0x222u);
}

TEST_F(Microcode, DispatchIgnoresBit31AndAnOpcodeWithoutAHandlerEndsTheTask) {
    EXPECT_EQ(run({{0x87000000, 0x03000123}}), 1);
    EXPECT_EQ(dmem_w(0x32C), 0x123u);
    for (std::uint32_t op : {0x00u, 0x10u, 0x7Fu, 0x80u}) {
        SCOPED_TRACE(op);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({{0x07000000, 0x04000001}, {op << 24, 0}, {0x07000000, 0x04000002}}), 3);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(dmem_w(0x330), 1u);   // the command after it never ran
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("rsp_ucode_7F330"), std::string::npos) << err;
    }
}

TEST_F(Microcode, SetbuffKeepsItsFieldsWhereTheListExpectsThem) {
    EXPECT_EQ(run({setbuff(0x140, 0x440, 0x280)}), 1);
    EXPECT_EQ(dmem_h(0x360), 0x700);
    EXPECT_EQ(dmem_h(0x362), 0xA00);   // buffer field 0x440 is DMEM 0xA00
    EXPECT_EQ(dmem_h(0x364), 0x280);
    // The AUX form sets the three further outputs and leaves in, out and count as they were.
    EXPECT_EQ(run({setbuff(0x140, 0x440, 0x280), {0x08080580, 0x06C00800}}), 1);
    EXPECT_EQ(dmem_h(0x360), 0x700);
    EXPECT_EQ(dmem_h(0x362), 0xA00);
    EXPECT_EQ(dmem_h(0x364), 0x280);
    EXPECT_EQ(dmem_h(0x36A), 0xB40);
    EXPECT_EQ(dmem_h(0x36C), 0xC80);
    EXPECT_EQ(dmem_h(0x36E), 0xDC0);
    // SETLOOP keeps the resolved address: segment 2's base plus the offset.
    EXPECT_EQ(run({{0x07000000, 0x02001000}, {0x0F000000, 0x02000234}}), 1);
    EXPECT_EQ(dmem_w(0x370), 0x1234u);
}

TEST_F(Microcode, BuffersMoveByTheDmaRule) {
    for (std::uint32_t i = 0; i < 64; i++) rdram.b(data + i) = std::uint8_t(i + 1);
    // LOADBUFF from 2 bytes above a boundary reads from the boundary; CLEARBUFF and DMEMMOVE
    // address the sample area.
    ASSERT_EQ(run({setbuff(0x440, 0, 16), {0x04000000, (data + 2) & 0x1FFFFFFF}}), 1);
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(dmem_b(0xA00 + i), i + 1) << i;
    ASSERT_EQ(run({{0x02000440, 4}, {0x0A000444, 0x04500008}}), 1);
    EXPECT_EQ(dmem_b(0xA00), 0);
    EXPECT_EQ(dmem_b(0xA03), 0);
    EXPECT_EQ(dmem_b(0xA04), 5);
    for (std::uint32_t i = 0; i < 8; i++) EXPECT_EQ(dmem_b(0xA10 + i), i + 5) << i;
    // SAVEBUFF writes the output buffer at the address's boundary; outside RDRAM nothing moves.
    rdram.fill(data + 0x100, 32, 0xEE);
    for (std::uint32_t i = 0; i < 16; i++) dmem_b(0x5C0 + i) = 0x77;
    ASSERT_EQ(run({setbuff(0, 0x440, 8), {0x06000000, (data + 0x105) & 0x1FFFFFFF},
                   setbuff(0, 0, 16), {0x04000000, 0x00FFFFF8}, {0x06000000, 0x00FFFFF8}}),
              1);
    EXPECT_EQ(rdram.bytes(data + 0x100, 9),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 5, 6, 7, 8, 0xEE}));
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(dmem_b(0x5C0 + i), 0) << i;   // past 8 MB reads zero
}

TEST_F(Microcode, MixerSaturatesAndInterleaveWritesLeftFirst) {
    struct Case {
        std::int16_t out, in, gain, result;
    };
    const Case cases[] = {
        {0x7000, 0x7FFF, 0x7FFF, 0x7FFF},          // above the top
        {-0x8000, -0x8000, 0x7FFF, -0x8000},       // below the bottom
        {100, 0x4000, 0x4000, 100 + 0x2000},
        {0, -1, 0x7FFF, -1},                       // (in x gain) >> 15 rounds down
        {0, 1, 0x7FFF, 0},
        {10, 0x4000, std::int16_t(0x8000), 10 - 0x4000},
        {0x7FFE, 1, 0x7FFF, 0x7FFE},
        {-0x7FF0, -0x20, 0x4000, -0x8000},
    };
    for (std::size_t g = 0; g < std::size(cases); g++) {
        SCOPED_TRACE(g);
        put_samples(0x140, {cases[g].in});
        put_samples(0x440, {cases[g].out});
        ASSERT_EQ(run({setbuff(0, 0, 2), {0x0C000000u | std::uint16_t(cases[g].gain), 0x01400440}}), 1);
        EXPECT_EQ(samples(0x440, 1)[0], cases[g].result);
    }
    put_samples(0x440, {1, 2, 3, 4});
    put_samples(0x580, {-1, -2, -3, -4});
    ASSERT_EQ(run({setbuff(0, 0, 8), {0x0D000000, 0x04400580}, setbuff(0, 0, 16), {0x06000000, data & 0x1FFFFFFF}}), 1);
    for (std::uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(rdram.w(data + 4 * k), std::uint32_t(k + 1) << 16 | std::uint16_t(-std::int32_t(k + 1))) << k;
    }
}

// A VADPCM encoder written here from the published format: frames of 9 bytes for 16 samples
// (header: scale shift in the high nibble, predictor index in the low one; then sixteen 4-bit
// two's-complement residuals, high nibble first), decoded in two groups of 8 by an order-2
// predictor whose rows (2.11 fixed point) are the impulse responses of the sample two back and
// of the last sample; a residual r[j] = nibble << scale also feeds the later samples of its
// group through the last-sample row:
//   y[i] = (c0[i] y[-2] + c1[i] y[-1] + sum over j < i of c1[i-1-j] r[j]) >> 11, plus r[i].
// Each residual is chosen against the history the decoder will have (closed loop), at the
// smallest scale where every residual of the frame fits, so a decoder of the format gives the
// signal back within half a quantisation step, and exactly when the residuals are exact.
struct AdpcmEncoder {
    std::array<std::int32_t, 8> c0{}, c1{};
    std::uint8_t predictor = 1;

    // Rows of y[n] = a1 y[n-1] + a2 y[n-2].
    AdpcmEncoder(double a1, double a2) {
        double h0[10] = {1, 0}, h1[10] = {0, 1};  // impulse responses from y[-2] and y[-1]
        for (int i = 2; i < 10; i++) {
            h0[i] = a1 * h0[i - 1] + a2 * h0[i - 2];
            h1[i] = a1 * h1[i - 1] + a2 * h1[i - 2];
        }
        for (int i = 0; i < 8; i++) {
            c0[std::size_t(i)] = std::int32_t(std::lround(2048 * h0[i + 2]));
            c1[std::size_t(i)] = std::int32_t(std::lround(2048 * h1[i + 2]));
        }
    }
    // The codebook as LOADADPCM takes it: predictor 0 silent, predictor 1 ours.
    std::vector<std::int16_t> book() const {
        std::vector<std::int16_t> b(16, 0);
        for (int i = 0; i < 8; i++) b.push_back(std::int16_t(c0[std::size_t(i)]));
        for (int i = 0; i < 8; i++) b.push_back(std::int16_t(c1[std::size_t(i)]));
        return b;
    }

    struct Frame {
        bool fits = true;
        std::uint8_t bytes[9] = {};
        std::int16_t out[16] = {};
    };
    Frame frame(const std::int16_t* x, int scale, std::int32_t y2, std::int32_t y1) const {
        Frame f;
        f.bytes[0] = std::uint8_t(scale << 4 | predictor);
        for (int g = 0; g < 2; g++) {
            std::int32_t r[8];
            for (int i = 0; i < 8; i++) {
                std::int64_t acc = std::int64_t(c0[std::size_t(i)]) * y2 + std::int64_t(c1[std::size_t(i)]) * y1;
                for (int j = 0; j < i; j++) acc += std::int64_t(c1[std::size_t(i - 1 - j)]) * r[j];
                const std::int32_t predicted = std::int32_t(acc >> 11);
                const double step = double(1 << scale);
                const long nibble = std::lround((x[8 * g + i] - predicted) / step);
                if (nibble < -8 || nibble > 7) f.fits = false;
                const std::int32_t n = std::int32_t(std::clamp(nibble, -8L, 7L));
                r[i] = n * (1 << scale);
                f.out[8 * g + i] = std::int16_t(predicted + r[i]);
                f.bytes[1 + 4 * g + i / 2] |= std::uint8_t((n & 0xF) << (i % 2 == 0 ? 4 : 0));
            }
            y2 = f.out[8 * g + 6];
            y1 = f.out[8 * g + 7];
        }
        return f;
    }
    // Whole frames after the history (y2, y1); the scale of each frame in `scales`.
    std::vector<std::uint8_t> encode(const std::vector<std::int16_t>& x, std::int16_t y2, std::int16_t y1,
                                     std::vector<int>& scales) const {
        std::vector<std::uint8_t> bytes;
        for (std::size_t at = 0; at + 16 <= x.size(); at += 16) {
            int scale = 0;
            Frame f = frame(&x[at], scale, y2, y1);
            while (!f.fits && scale < 12) f = frame(&x[at], ++scale, y2, y1);
            EXPECT_TRUE(f.fits) << "frame at " << at;
            bytes.insert(bytes.end(), f.bytes, f.bytes + 9);
            scales.push_back(scale);
            y2 = f.out[14];
            y1 = f.out[15];
        }
        return bytes;
    }
};

// A signal that the predictor y[n] = 2 y[n-1] - y[n-2] (rows of whole numbers) leaves exact
// residuals in: second differences of at most 7 steps of 2^scale, swinging the slope up and down.
std::vector<std::int16_t> exact_signal(std::int32_t y2, std::int32_t y1, const std::vector<int>& frame_scales) {
    std::vector<std::int16_t> x;
    for (std::size_t f = 0; f < frame_scales.size(); f++) {
        for (int i = 0; i < 16; i++) {
            const int n = int(16 * f) + i;
            const int magnitude = 1 + (n * 5) % 7;
            const int sign = (n % 32 < 8 || n % 32 >= 24) ? 1 : -1;
            const std::int32_t y = 2 * y1 - y2 + sign * magnitude * (1 << frame_scales[f]);
            x.push_back(std::int16_t(y));
            EXPECT_LT(std::abs(y), 30000);
            y2 = y1;
            y1 = y;
        }
    }
    return x;
}

// ADPCM: the state's 16 samples first, then the frames as the format decodes them; the last 16
// samples become the state; INIT starts from silence, no flag from the state, and LOOP from the
// SETLOOP record.
TEST_F(Microcode, AdpcmDecodesAfterTheStartingStateAndKeepsTheLastSixteenSamples) {
    const AdpcmEncoder exact(2, -1);
    const std::vector<std::int16_t> book = exact.book();
    ASSERT_EQ(book[16 + 7], -16384);  // c0[7] = -8 in 2.11
    ASSERT_EQ(book[24 + 7], 18432);   // c1[7] = 9
    put_rdram_samples(data + 0x40, book);
    const std::uint32_t state_phys = state & 0x1FFFFFFF;

    // INIT: 5 frames (count 160 bytes) from silence, at scales 0, 0, 2, 4 and 4.
    const std::vector<std::int16_t> signal = exact_signal(0, 0, {0, 0, 2, 4, 4});
    std::vector<int> scales;
    std::vector<std::uint8_t> bytes = exact.encode(signal, 0, 0, scales);
    ASSERT_EQ(bytes.size(), 45u);
    EXPECT_EQ(scales, (std::vector<int>{0, 0, 2, 4, 4}));
    bytes.resize(48, 0);
    rdram.put(data, bytes);
    rdram.fill(state, 32, 0x55);
    ASSERT_EQ(run({{0x0B000040, (data + 0x40) & 0x1FFFFFFF}, setbuff(0, 0, 48), {0x04000000, data & 0x1FFFFFFF},
                   setbuff(0, 0x140, 160), {0x01010000, state_phys}}),
              1);
    std::vector<std::int16_t> expected(16, 0);
    expected.insert(expected.end(), signal.begin(), signal.end());
    EXPECT_EQ(samples(0x140, 96), expected);
    const std::vector<std::int16_t> tail(signal.end() - 16, signal.end());
    EXPECT_EQ(rdram_samples(state, 16), tail);

    // Without a flag the decoder goes on from the state: a count of 33 bytes decodes two frames.
    const std::vector<std::int16_t> next = exact_signal(tail[14], tail[15], {3, 1});
    std::vector<std::uint8_t> next_bytes = exact.encode(next, tail[14], tail[15], scales);
    next_bytes.resize(32, 0);
    rdram.put(data + 0x80, next_bytes);
    ASSERT_EQ(run({setbuff(0, 0, 32), {0x04000000, (data + 0x80) & 0x1FFFFFFF}, setbuff(0, 0x200, 33),
                   {0x01000000, state_phys}}),
              1);
    std::vector<std::int16_t> continued(tail);
    continued.insert(continued.end(), next.begin(), next.end());
    EXPECT_EQ(samples(0x200, 48), continued);
    EXPECT_EQ(rdram_samples(state, 16), std::vector<std::int16_t>(next.end() - 16, next.end()));

    // LOOP: the starting state comes from the SETLOOP record (which wins over INIT).
    std::vector<std::int16_t> looping(16);
    for (int i = 0; i < 16; i++) looping[std::size_t(i)] = std::int16_t(1000 + 3 * i);
    put_rdram_samples(state + 0x40, looping);
    const std::vector<std::int16_t> from_loop_signal = exact_signal(looping[14], looping[15], {1});
    std::vector<std::uint8_t> loop_bytes = exact.encode(from_loop_signal, looping[14], looping[15], scales);
    loop_bytes.resize(16, 0);
    rdram.put(data + 0xC0, loop_bytes);
    ASSERT_EQ(run({setbuff(0, 0, 16), {0x04000000, (data + 0xC0) & 0x1FFFFFFF},
                   {0x0F000000, (state + 0x40) & 0x1FFFFFFF}, setbuff(0, 0x140, 32), {0x01030000, state_phys}}),
              1);
    std::vector<std::int16_t> from_loop(looping);
    from_loop.insert(from_loop.end(), from_loop_signal.begin(), from_loop_signal.end());
    EXPECT_EQ(samples(0x140, 32), from_loop);
    EXPECT_EQ(rdram_samples(state, 16), from_loop_signal);
}

// A sine through its own resonator (fractional rows): every decoded sample lies within half a
// quantisation step of the signal.
TEST_F(Microcode, AdpcmGivesASineBackWithinHalfAStep) {
    std::vector<std::int16_t> sine(160);
    for (int i = 0; i < 160; i++) sine[std::size_t(i)] = std::int16_t(std::lround(12000 * std::sin(i * 0.3 + 0.2)));
    const AdpcmEncoder encoder(2 * std::cos(0.3), -1);
    std::vector<int> scales;
    std::vector<std::uint8_t> bytes = encoder.encode(sine, 0, 0, scales);
    ASSERT_EQ(bytes.size(), 90u);
    bytes.resize(96, 0);
    rdram.put(data, bytes);
    put_rdram_samples(data + 0x80, encoder.book());
    ASSERT_EQ(run({{0x0B000040, (data + 0x80) & 0x1FFFFFFF}, setbuff(0, 0, 96), {0x04000000, data & 0x1FFFFFFF},
                   setbuff(0, 0x140, 320), {0x01010000, state & 0x1FFFFFFF}}),
              1);
    const std::vector<std::int16_t> decoded = samples(0x140 + 32, 160);
    for (int i = 0; i < 160; i++) {
        const int half_step = (1 << scales[std::size_t(i / 16)]) / 2;
        EXPECT_LE(std::abs(decoded[std::size_t(i)] - sine[std::size_t(i)]), half_step) << i;
    }
    EXPECT_LE(*std::max_element(scales.begin(), scales.end()), 11);
}

// RESAMPLE: at 1.0 the output is the input 3 samples late; on a ramp the cubic is exact, so at
// 0.5 it lands half-way; the history and position carry the stream across commands.
TEST_F(Microcode, ResampleStepsByThePitchAndCarriesItsHistory) {
    std::vector<std::int16_t> ramp(64);
    for (int i = 0; i < 64; i++) ramp[std::size_t(i)] = std::int16_t(100 * (i + 1));
    put_samples(0x140, ramp);
    const std::uint32_t s = state & 0x1FFFFFFF;
    ASSERT_EQ(run({setbuff(0x140, 0, 16), {0x05018000, s}}), 1);   // 8 outputs, INIT
    EXPECT_EQ(samples(0, 8), (std::vector<std::int16_t>{0, 0, 0, 100, 200, 300, 400, 500}));
    // The next 8 inputs follow on from where the first command stopped.
    put_samples(0x140, std::vector<std::int16_t>(ramp.begin() + 8, ramp.end()));
    ASSERT_EQ(run({setbuff(0x140, 0, 16), {0x05008000, s}}), 1);
    EXPECT_EQ(samples(0, 8), (std::vector<std::int16_t>{600, 700, 800, 900, 1000, 1100, 1200, 1300}));

    // Half speed over the ramp 100, 200, ... from a cleared state: every other output half-way.
    put_samples(0x140, ramp);
    ASSERT_EQ(run({setbuff(0x140, 0, 20), {0x05014000, s}}), 1);
    const std::vector<std::int16_t> slow = samples(0, 10);
    const std::vector<std::int16_t> expected_slow = {0, 0, 0, 0, 0, 0, 100, 150, 200, 250};
    for (int i = 6; i < 10; i++) EXPECT_NEAR(slow[std::size_t(i)], expected_slow[std::size_t(i)], 1) << i;
    // 10 outputs at 0.5 consumed 5 inputs: the next command starts at the sixth.
    put_samples(0x140, std::vector<std::int16_t>(ramp.begin() + 5, ramp.end()));
    ASSERT_EQ(run({setbuff(0x140, 0, 4), {0x05004000, s}}), 1);
    EXPECT_NEAR(samples(0, 2)[0], 300, 1);
    EXPECT_NEAR(samples(0, 2)[1], 350, 1);
}

// ENVMIXER: volumes (16.16) step by their rate every 8 samples and stop at their targets; the four
// outputs get the sample times volume times the dry or wet amount; the state carries the ramp on.
TEST_F(Microcode, EnvmixerRampsEveryEightSamplesAndMixesIntoFourOutputs) {
    put_samples(0x140, std::vector<std::int16_t>(64, 0x4000));
    for (std::uint32_t bus : {0x440u, 0x580u, 0x6C0u, 0x800u}) put_samples(bus, std::vector<std::int16_t>(64, 0));
    const std::uint32_t s = state & 0x1FFFFFFF;
    ASSERT_EQ(run({setbuff(0x140, 0x440, 64), {0x08080580, 0x06C00800},
                   {0x09060100, 0}, {0x09040800, 0},                      // volumes left 0x100, right 0x800
                   {0x09021000, 0x00020000}, {0x09000200, 0x00008000},    // left x2 to 0x1000, right x0.5 to 0x200
                   {0x09087FFF, 0x4000}, {0x03090000, s}}),
              1);
    const std::vector<std::int16_t> dry_left = samples(0x440, 32);
    const std::vector<std::int16_t> dry_right = samples(0x580, 32);
    const std::vector<std::int16_t> wet_left = samples(0x6C0, 32);
    // Sample 0x4000 x volume x amount / 2^30, cut toward zero: at volume 0x100 with the dry
    // amount 0x7FFF, 16384 x 256 x 32767 / 2^30 = 127.996 gives 127; with the wet amount 0x4000
    // it is 64 exactly. Left volumes 0x100, 0x200, 0x400, 0x800; right 0x800, 0x400, 0x200, 0x200.
    const std::int16_t dry_left_levels[4] = {127, 255, 511, 1023};
    const std::int16_t dry_right_levels[4] = {1023, 511, 255, 255};
    const std::int16_t wet_left_levels[4] = {64, 128, 256, 512};
    for (int i = 0; i < 32; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dry_left[std::size_t(i)], dry_left_levels[i / 8]);
        EXPECT_EQ(dry_right[std::size_t(i)], dry_right_levels[i / 8]);
        EXPECT_EQ(wet_left[std::size_t(i)], wet_left_levels[i / 8]);
    }
    // Without INIT the state goes on: the left volume reaches 0x1000 and stays.
    for (std::uint32_t bus : {0x440u, 0x580u, 0x6C0u, 0x800u}) put_samples(bus, std::vector<std::int16_t>(64, 0));
    ASSERT_EQ(run({setbuff(0x140, 0x440, 32), {0x08080580, 0x06C00800}, {0x03080000, s}}), 1);
    const std::vector<std::int16_t> later = samples(0x440, 16);
    // 16384 x 4096 x 32767 / 2^30 = 2047.9; 16384 x 512 x 16384 / 2^30 = 128.
    for (int i = 0; i < 16; i++) EXPECT_EQ(later[std::size_t(i)], 2047) << i;
    EXPECT_EQ(samples(0x800, 16), std::vector<std::int16_t>(16, 128));
}

// POLEF with the table of a = 0.5 and gain 0.5 (the low-pass set-up for cut-off 0x4000): the
// impulse response halves each sample, across the 8-sample groups and from command to command.
TEST_F(Microcode, PolefRunsTheOnePoleFilterOfItsTable) {
    std::vector<std::int16_t> table(8, 0);
    for (int k = 0; k < 8; k++) table.push_back(std::int16_t(0x2000 >> k));
    put_rdram_samples(data, table);
    std::vector<std::int16_t> impulse(24, 0);
    impulse[0] = 0x4000;
    put_samples(0x140, impulse);
    const std::uint32_t s = state & 0x1FFFFFFF;
    ASSERT_EQ(run({{0x0B000020, data & 0x1FFFFFFF}, setbuff(0x140, 0x300, 24), {0x0E012000, s}}), 1);
    const std::vector<std::int16_t> out = samples(0x300, 12);
    for (int i = 0; i < 12; i++) EXPECT_EQ(out[std::size_t(i)], std::int16_t(0x2000 >> i)) << i;
    put_samples(0x140, std::vector<std::int16_t>(8, 0));
    ASSERT_EQ(run({setbuff(0x140, 0x300, 4), {0x0E002000, s}}), 1);
    EXPECT_EQ(samples(0x300, 2), (std::vector<std::int16_t>{0x2000 >> 12, 0x2000 >> 13}));
}

// The decode of every frame worked out in 64 bits from the format's sums, for books of every
// size: small rows, rows whose magnitudes sum to just under and just over 65536 (where 32-bit
// sums could leave their range) and the most negative rows, with random nibbles at every scale.
TEST_F(Microcode, AdpcmMatchesTheFormatsSumsForBooksOfEverySize) {
    std::mt19937 random(7);
    const auto row_book = [](std::int16_t c0, std::int16_t c1) {
        std::vector<std::int16_t> book(16);
        for (int i = 0; i < 8; i++) {
            book[std::size_t(i)] = std::int16_t(c0 - 7 * i);
            book[std::size_t(8 + i)] = std::int16_t(c1 + 5 * i);
        }
        return book;
    };
    const std::vector<std::vector<std::int16_t>> books = {
        row_book(-1024, 3000), row_book(-6700, 6800), row_book(-6760, 7000),
        std::vector<std::int16_t>(16, -32768), row_book(32767, -32768)};
    for (std::size_t b = 0; b < books.size(); b++) {
        SCOPED_TRACE(b);
        std::vector<std::int16_t> two_books = books[b];
        const std::vector<std::int16_t>& other = books[(b + 1) % books.size()];
        two_books.insert(two_books.end(), other.begin(), other.end());
        put_rdram_samples(data + 0x200, two_books);
        std::vector<std::uint8_t> bytes(9 * 8);
        for (std::size_t i = 0; i < bytes.size(); i++) {
            bytes[i] = std::uint8_t(random());
            if (i % 9 == 0) bytes[i] = std::uint8_t((random() % 12) << 4 | (i / 9) % 2);   // scale, book 0 or 1
        }
        rdram.put(data, bytes);
        std::vector<std::int16_t> start(16);
        for (std::int16_t& v : start) v = std::int16_t(random());
        put_rdram_samples(state, start);
        ASSERT_EQ(run({{0x0B000040, (data + 0x200) & 0x1FFFFFFF}, setbuff(0, 0, 72), {0x04000000, data & 0x1FFFFFFF},
                       setbuff(0, 0x140, 256), {0x01000000, state & 0x1FFFFFFF}}),
                  1);
        std::vector<std::int64_t> y(start.begin(), start.end());
        for (std::size_t f = 0; f < 8; f++) {
            const std::uint8_t header = bytes[9 * f];
            const std::int16_t* book = two_books.data() + 16 * (header & 15);
            for (int half = 0; half < 2; half++) {
                std::int64_t r[8];
                for (int i = 0; i < 8; i++) {
                    const std::uint8_t byte = bytes[9 * f + 1 + 4 * std::size_t(half) + std::size_t(i / 2)];
                    const int nibble = ((i & 1) ? byte & 15 : byte >> 4) ^ 8;
                    r[i] = std::clamp<std::int64_t>(std::int64_t(nibble - 8) * (1 << (header >> 4)), -32768, 32767);
                }
                const std::int64_t x2 = y[y.size() - 2], x1 = y[y.size() - 1];
                for (int i = 0; i < 8; i++) {
                    std::int64_t acc = book[i] * x2 + book[8 + i] * x1 + r[i] * 2048;
                    for (int j = 0; j < i; j++) acc += book[8 + i - 1 - j] * r[j];
                    y.push_back(std::clamp<std::int64_t>(acc >> 11, -32768, 32767));
                }
            }
        }
        const std::vector<std::int16_t> decoded = samples(0x140, 16 + 128);
        EXPECT_EQ(std::vector<std::int64_t>(decoded.begin(), decoded.end()), y);
    }
}

// ENVMIXER gives the same buses whatever the buffers' places: words apart, two bytes into a word
// (each sample then worked on its own), and a dry bus that is the input itself.
TEST_F(Microcode, EnvmixerGivesTheSameSamplesWhereverItsBuffersLie) {
    std::vector<std::int16_t> input(48), start(48);
    std::mt19937 random(3);
    for (std::int16_t& v : input) v = std::int16_t(random());
    for (std::int16_t& v : start) v = std::int16_t(random());
    const std::uint32_t s = state & 0x1FFFFFFF;
    const auto mix = [&](std::uint32_t in, std::uint32_t left, std::uint32_t right, std::uint32_t wet_left,
                         std::uint32_t wet_right) {
        for (std::uint32_t bus : {left, right, wet_left, wet_right}) put_samples(bus, start);
        put_samples(in, input);
        EXPECT_EQ(run({setbuff(in, left, 96), {0x08080000 | right, wet_left << 16 | wet_right},
                       {0x09060300, 0}, {0x09047000, 0}, {0x09027000, 0x00018000}, {0x09000100, 0x0000C000},
                       {0x09087000, 0x5000}, {0x03090000, s}}),
                  1);
        std::vector<std::vector<std::int16_t>> buses;
        for (std::uint32_t bus : {left, right, wet_left, wet_right}) buses.push_back(samples(bus, 48));
        return buses;
    };
    const auto apart = mix(0x000, 0x100, 0x200, 0x300, 0x400);
    EXPECT_EQ(mix(0x002, 0x102, 0x202, 0x302, 0x402), apart);
    EXPECT_EQ(mix(0x000, 0x102, 0x200, 0x302, 0x400), apart);
    // The dry left bus is the input: each sample is read before its bus takes it, so the other
    // buses get what they got apart, and the same comes out sample by sample.
    const auto on_input = mix(0x000, 0x000, 0x200, 0x300, 0x400);
    EXPECT_EQ(on_input[1], apart[1]);
    EXPECT_EQ(on_input[2], apart[2]);
    EXPECT_NE(on_input[0], apart[0]);
    EXPECT_EQ(mix(0x002, 0x002, 0x202, 0x302, 0x402), on_input);
}

// ENVMIXER and MIXER at the ends of 16 bits, over runs of 16 samples on buffers at a word's start
// and two bytes into one: (-32768 x -32768) >> 15 is 32768, one past what 16 bits hold, and
// the next product and the saturating add take it as it is.
TEST_F(Microcode, EnvmixerAndMixerKeepTheirSumsAtTheEndsOfSixteenBits) {
    struct EnvCase {
        std::int16_t sample, volume, dry, start, result;
    };
    const EnvCase env_cases[] = {
        {-32768, -32768, 0x4000, 0, 16384},
        {-32768, -32768, 0x7FFF, -5, 32762},
        {-32768, -32768, -32768, -1, -32768},
        {32767, -32768, 0x7FFF, 0, -32767},
        {-32768, 32767, -32768, 0, 32767},
        {-32768, -32767, 0x7FFF, 0, 32766},
        {-1, 1, 0x7FFF, 0, -1},   // each product rounds down
    };
    const std::uint32_t s = state & 0x1FFFFFFF;
    for (std::uint32_t shift : {0u, 2u}) {
        for (std::size_t g = 0; g < std::size(env_cases); g++) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << ", case " << g);
            const EnvCase& c = env_cases[g];
            put_samples(0x140 + shift, std::vector<std::int16_t>(16, c.sample));
            put_samples(0x440 + shift, std::vector<std::int16_t>(16, c.start));
            put_samples(0x580 + shift, std::vector<std::int16_t>(16, c.start));
            const std::uint32_t v = std::uint16_t(c.volume);
            // Both volumes at their targets (rate 1.0), no AUX.
            ASSERT_EQ(run({setbuff(0x140 + shift, 0x440 + shift, 32), {0x08080580 + shift, 0x06C00800},
                           {0x09060000 | v, 0}, {0x09040000 | v, 0}, {0x09020000 | v, 0x00010000},
                           {0x09000000 | v, 0x00010000}, {0x09080000u | std::uint16_t(c.dry), 0}, {0x03010000, s}}),
                      1);
            EXPECT_EQ(samples(0x440 + shift, 16), std::vector<std::int16_t>(16, c.result));
            EXPECT_EQ(samples(0x580 + shift, 16), std::vector<std::int16_t>(16, c.result));
        }
    }
    struct MixCase {
        std::int16_t in, gain, out, result;
    };
    const MixCase mix_cases[] = {
        {-32768, -32768, -100, 32668},
        {-32768, -32768, 0, 32767},
        {5, -32768, 0, -5},
        {-32768, 0x7FFF, 0, -32767},
        {32767, -32768, 10, -32757},
    };
    for (std::uint32_t shift : {0u, 2u}) {
        for (std::size_t g = 0; g < std::size(mix_cases); g++) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << ", case " << g);
            const MixCase& c = mix_cases[g];
            put_samples(0x140 + shift, std::vector<std::int16_t>(16, c.in));
            put_samples(0x440 + shift, std::vector<std::int16_t>(16, c.out));
            ASSERT_EQ(run({setbuff(0, 0, 32), {0x0C000000u | std::uint16_t(c.gain), (0x140 + shift) << 16 | (0x440 + shift)}}), 1);
            EXPECT_EQ(samples(0x440 + shift, 16), std::vector<std::int16_t>(16, c.result));
        }
    }
}

// RESAMPLE against the cubic worked out here: Catmull-Rom weights at the position's top 9
// fraction bits, each rounded to 1/32768, the sum rounded and cut to 16 bits; full-scale noise
// (so the cubic overshoots and saturates), at pitches from the slowest to the fastest, for a
// count that ends inside a group of 8, carried into a second command, on buffers at a word's
// start and two bytes into one.
TEST_F(Microcode, ResampleMatchesTheCubicAtEveryPitch) {
    std::mt19937 random(11);
    std::vector<std::int16_t> input(700);
    for (std::int16_t& v : input) v = random() % 3 == 0 ? std::int16_t(random() % 2 ? 32767 : -32768) : std::int16_t(random());
    const auto weight = [](std::uint32_t phase, int k) {
        const double t = phase / 512.0, t2 = t * t, t3 = t2 * t;
        const double f[4] = {(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2, (t3 - t2) / 2};
        return std::int64_t(std::lround(f[k] * 32768.0));
    };
    const std::uint32_t s = state & 0x1FFFFFFF;
    for (std::uint32_t pitch : {0x0001u, 0x2AAAu, 0x5A82u, 0x8000u, 0x8001u, 0xB505u, 0xFFFFu}) {
        for (std::uint32_t shift : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", shift " << shift);
            std::vector<std::int64_t> history(4, 0), got, expected;
            std::uint32_t position = 0, used = 0;
            for (std::uint32_t outputs : {83u, 77u}) {
                const std::uint32_t consumed = (position + outputs * pitch) >> 15;
                const std::vector<std::int16_t> part(input.begin() + used, input.begin() + used + consumed);
                put_samples(0x000 + shift, part);
                ASSERT_EQ(run({setbuff(0x000 + shift, 0x400 + shift, 2 * outputs),
                               {0x05000000u | (used == 0 ? 0x10000u : 0u) | pitch, s}}),
                          1);
                const std::vector<std::int16_t> out = samples(0x400 + shift, int(outputs));
                got.insert(got.end(), out.begin(), out.end());
                std::vector<std::int64_t> x(history);
                x.insert(x.end(), part.begin(), part.end());
                for (std::uint32_t i = 0; i < outputs; i++) {
                    const std::uint32_t p = position + i * pitch;
                    const std::uint32_t phase = (p & 0x7FFF) >> 6;
                    std::int64_t acc = 0;
                    for (int k = 0; k < 4; k++) acc += weight(phase, k) * x[(p >> 15) + std::size_t(k)];
                    expected.push_back(std::clamp<std::int64_t>((acc + 0x4000) >> 15, -32768, 32767));
                }
                history.assign(x.end() - 4, x.end());
                position = (position + outputs * pitch) & 0x7FFF;
                used += consumed;
            }
            EXPECT_EQ(std::vector<std::int64_t>(got.begin(), got.end()), expected);
        }
    }
}

} // namespace
