// The vehicle effects against MIPS reference C under qemu-mips: eight vehicles set up and then
// scripted for 300 frames of the ground objects and the per-frame effect pass (flame ratios
// around the thresholds, hit distances, every effect bit and status bit in turn, game type 5 for
// a while; NaN, -0 and a zero scale among the inputs). Every record is word for word the
// reference's after every frame (a NaN agreeing with a NaN), and so are the seed and the launch
// counter; the final seed is the python LCG's after as many draws as the reference made.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects_fixture.h"
#include "kravel_test/mips_reference.h"
#include "vehicle_reference_program.h"

namespace effects_test::reference {
namespace {

using kravel_test::Words;

constexpr std::uint32_t count = 8, frames = 300, record_words = kravel::vehicle::vehicle_size / 4;
constexpr std::uint32_t op_poke = 1, op_peek = 2, op_fx_setup = 20, op_fx_frame = 21;

// A record word as compared: NaNs in the effects' float fields (draw objects' position, rotation,
// scale and matrix; the item records' vectors) agree as NaNs, since the host keeps its own NaN
// encoding (the console's is 0x7FBFFFFF).
std::uint32_t compared(std::uint32_t off, std::uint32_t w) {
    const bool is_float = (off >= 1176 && (off - 1176) % 184 >= 56 && (off - 1176) % 184 < 156) ||
                          (off >= 696 && off < 1096 && (off - 696) % 20 >= 8) || (off >= 1164 && off < 1176);
    return is_float && (w & 0x7F800000u) == 0x7F800000u && (w & 0x007FFFFFu) != 0 ? 0x7FC00000u : w;
}

std::uint32_t fnv(const kravel_test::Rdram& rdram, std::uint32_t v) {
    std::uint32_t h = 2166136261u;
    for (std::uint32_t w = 0; w < record_words; w++) h = (h ^ compared(4 * w, rdram.w(v + 4 * w))) * 16777619u;
    return h;
}

class EffectsReference : public EffectsTest {
protected:
    void poke(std::vector<Words>& r, std::uint32_t from, std::uint32_t to) const {
        for (std::uint32_t a = from; a < to; a += 4 * 240) {
            const std::uint32_t n = std::min<std::uint32_t>(240, (to - a) / 4);
            Words w = {op_poke, a, n};
            for (std::uint32_t i = 0; i < n; i++) w.push_back(rdram.w(a + 4 * i));
            r.push_back(w);
        }
    }
    void poke_word(std::vector<Words>& r, std::uint32_t a) const { r.push_back({op_poke, a, 1, rdram.w(a)}); }

    // The script of frame f for vehicle i, written into RDRAM.
    void script(std::uint32_t f, std::uint32_t i) {
        const std::uint32_t v = vehicle(i);
        const auto on = [](std::uint32_t x) { return (x & 1) != 0; };
        std::uint32_t fx = 0;
        if (on(f / 20 + i)) fx |= 1u << 16;
        if ((f / 50 + i) % 3 == 0) fx |= 1u << 17;
        if (on(f / 10 + i)) fx |= 1u << 20;
        if ((f / 37 + i) % 4 == 0) fx |= 1u << 23;
        fx |= ((f / 13 + i) % 8) << 26;
        if (on(f / 7 + i)) fx |= 1u << 29;
        if (on(f / 25 + i)) fx |= 1u << 31;
        rdram.w(v + V::status) = fx;
        std::uint32_t st = rdram.w(v) & (1u << 30);
        if ((f / 40 + i) % 5 == 0) st |= 1u << 26;
        if ((f / 33 + i) % 6 == 0) st |= 1u << 27;
        if ((f / 45 + i) % 4 == 0) st |= 1u << 28;
        rdram.w(v) = st;
        const std::uint32_t step = (f * 7 + i * 13) % 23;
        const float r = step == 21 ? 0.0f : step == 22 ? -0.25f : 0.3f + 1.5f * float(step) / 20.0f;
        rdram.set_f(v + V::speed, i == 7 && f % 9 == 0 ? -0.0f : r * 12.0f);
        float h = 0.5f + 0.2f * float((f + 3 * i) % 40);
        if (i == 6 && f % 5 == 0) h = std::numeric_limits<float>::quiet_NaN();
        rdram.set_f(v + V::probe_distance, h);
        rdram.set_f(v + V::gauge_percent, i == 7 ? std::numeric_limits<float>::quiet_NaN() : 55.0f + float((f * 3 + i * 11) % 15));
        rdram.b(v + V::dash_frames) = std::uint8_t((f / 9 + i) % 3);
        rdram.set_f(v + V::body_velocity + 8, float(int((f + i) % 5) - 1));
        rdram.set_f(v + V::planar_speed, 8.0f + float((f * 5 + i) % 30));
        for (std::uint32_t c = 0; c < 3; c++) {
            rdram.set_f(v + V::body_position + 4 * c, rdram.f(v + V::body_position + 4 * c) + 0.5f * float(c + 1));
        }
        for (std::uint32_t c = 0; c < 3; c++) {
            rdram.set_f(v + V::probe_hit + 4 * c, rdram.f(v + V::probe_hit + 4 * c) + 0.37f * float(c + 1));
            rdram.set_f(v + V::ground_forward + 4 * c, 0.5f - 0.2f * float(c) + 0.013f * float((f + c) % 11));
            rdram.set_f(v + V::contact_sum + 4 * c, 0.2f + 0.3f * float(c) - 0.07f * float((f + i + c) % 13));
        }
        const float nx[6] = {0.2f, 1.0f, -0.7f, 1.2f, -1.2f, 0.999f};
        rdram.set_f(v + V::probe_normal_smoothed, i == 6 ? -0.0f : nx[(f + i) % 6]);
        rdram.set_f(v + V::gauge_input, float((f + i) % 4) - 0.5f);
    }
    void poke_script(std::vector<Words>& r, std::uint32_t i) const {
        const std::uint32_t v = vehicle(i);
        for (std::uint32_t at : {0u, V::status, V::speed, V::probe_distance, V::gauge_percent, 84u, V::body_velocity + 8,
                                 V::planar_speed, V::body_position, V::body_position + 4, V::body_position + 8,
                                 V::probe_normal_smoothed, V::gauge_input}) {
            poke_word(r, v + at);
        }
        for (std::uint32_t c = 0; c < 3; c++) {
            for (std::uint32_t at : {V::probe_hit, V::ground_forward, V::contact_sum}) poke_word(r, v + at + 4 * c);
        }
    }

    kravel_test::MipsReference ref{VEHICLE_REFERENCE_PROGRAM};
};

TEST_F(EffectsReference, ThreeHundredFramesOfEightVehiclesAreBitIdentical) {
    for (std::uint32_t i = 0; i < count; i++) {
        fill_vehicle(vehicle(i), float(i));
        rdram.b(vehicle(i) + V::type) = std::uint8_t(i == 3 ? 0 : i + 1);
    }
    rdram.set_f(vehicle(5) + V::body_scale, 0.0f);   // the pulse divides by it
    rdram.b(addr::vehicle_count) = count;
    rdram.b(play_mode) = 0;
    rdram.w(0x8008B1B0) = 0;

    std::vector<Words> requests;
    for (const auto& [from, to] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0x80082800, 0x80082E00}, {0x8008AD00, 0x8008B200}, {0x8008C900, 0x8008D000}, {0x8008F700, 0x8008F800},
             {0x80096200, 0x80096600}, {0x80097000, 0x80099000}, {0x800C3000, 0x800C3100}, {0x8013FC80, 0x8013FFB0},
             {vehicle(0), vehicle(count)}}) {
        poke(requests, from, to);
    }
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t v = vehicle(i);
        call(func_80011820, Args().w(v + V::ground_object).w(std::uint32_t(std::int32_t(std::int8_t(rdram.b(v + V::type))))));
        run(func_80013FA8, v);
        requests.push_back({op_fx_setup, v});
    }

    std::vector<std::vector<std::uint32_t>> host;   // per frame: the hashes, the seed, the counter
    std::vector<std::size_t> answer_of;             // the request index of each frame's answer
    std::vector<std::vector<std::uint32_t>> records;
    for (std::uint32_t f = 0; f < frames; f++) {
        rdram.w(race_frame) = f;
        rdram.b(play_mode) = f >= 100 && f < 140 ? 5 : 0;
        poke_word(requests, race_frame);
        poke_word(requests, play_mode);
        for (std::uint32_t i = 0; i < count; i++) {
            script(f, i);
            poke_script(requests, i);
        }
        for (std::uint32_t i = 0; i < count; i++) run(func_800118B4, vehicle(i));
        call(func_80018C84);
        requests.push_back({op_fx_frame, count});
        answer_of.push_back(requests.size() - 1);
        std::vector<std::uint32_t> h;
        for (std::uint32_t i = 0; i < count; i++) h.push_back(fnv(rdram, vehicle(i)));
        h.push_back(seed());
        h.push_back(rdram.w(0x8008B1B0));
        host.push_back(h);
        std::vector<std::uint32_t> words;
        for (std::uint32_t a = vehicle(0); a < vehicle(count); a += 4) words.push_back(rdram.w(a));
        records.push_back(std::move(words));
    }
    const std::vector<Words> answers = ref.run(requests);
    std::uint32_t draws = 0;
    for (std::uint32_t f = 0; f < frames; f++) {
        const Words& a = answers[answer_of[f]];
        ASSERT_EQ(a.size(), count + 3);
        draws = a[count + 1];
        bool same = a[count] == host[f][count] && a[count + 2] == host[f][count + 1];
        for (std::uint32_t i = 0; i < count; i++) same = same && a[i] == host[f][i];
        if (same) continue;
        // The first frame that differs: the reference's records of that frame, word by word.
        std::vector<Words> replay(requests.begin(), requests.begin() + std::ptrdiff_t(answer_of[f] + 1));
        const std::size_t first = replay.size();
        for (std::uint32_t w = 0; w < count * record_words; w += 240) {
            replay.push_back({op_peek, vehicle(0) + 4 * w, std::min<std::uint32_t>(240, count * record_words - w)});
        }
        const std::vector<Words> seen = ref.run(replay);
        Words ref_words;
        for (std::size_t k = first; k < seen.size(); k++) ref_words.insert(ref_words.end(), seen[k].begin(), seen[k].end());
        int shown = 0;
        for (std::uint32_t w = 0; w < ref_words.size() && shown < 12; w++) {
            const std::uint32_t off = 4 * (w % record_words);
            if (compared(off, ref_words[w]) != compared(off, records[f][w])) {
                ADD_FAILURE() << "frame " << f << ", vehicle " << w / record_words << " +" << 4 * (w % record_words) << ": "
                              << std::hex << records[f][w] << " against the reference's " << ref_words[w];
                shown++;
            }
        }
        FAIL() << "frame " << f << ": seed " << std::hex << host[f][count] << " / " << a[count] << ", counter "
               << host[f][count + 1] << " / " << a[count + 2];
    }
    // The generator advanced exactly as often as the reference drew.
    EXPECT_GT(draws, 1000u);
    const std::vector<std::int64_t> lcg = python_lcg(1, int(draws));
    ASSERT_EQ(lcg.size(), std::size_t(draws + 1)) << "the oracle needs /usr/bin/python3";
    EXPECT_EQ(seed(), std::uint32_t(lcg.back()));
}

} // namespace
} // namespace effects_test::reference
