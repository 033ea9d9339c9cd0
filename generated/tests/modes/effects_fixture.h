// The vehicle effects' tests: synthetic RDRAM with the fixture course's game data (the effects'
// constants and tables among it), the game-mode step's, the scene's, the SDK's and the system
// folder's functions in the lookup, vehicles filled field by field, and an LCG written in python
// from the generator's steps as the oracle of the random numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kravel_test/course_fixture.h"
#include "kravel_test/effect_data.h"
#include "modes/effects.h"
#include "modes_fixture.h"
#include "scene/scene.h"
#include "system/system.h"

namespace effects_test {

using kravel_test::Args;
using kravel_test::bits;
namespace V = kravel::vehicle::Vehicle;
namespace addr = kravel::modes::addr;
namespace data = kravel_test::effect_data;

inline constexpr std::uint32_t vehicle_0 = kravel::vehicle::vehicles;
inline constexpr std::uint32_t vehicle(std::uint32_t i) { return vehicle_0 + kravel::vehicle::vehicle_size * i; }
inline constexpr std::uint32_t play_mode = 0x8013FF90, race_frame = 0x8013FC88;
inline constexpr std::uint16_t hidden = 0x100;

// The python LCG: `count` draws from `seed`, one per line, with the mode's transform of the draw
// ("plain", "signed": two draws, the first choosing the sign, "sign": +1 or -1); the last line is
// the final seed.
inline std::vector<std::int64_t> python_lcg(std::uint32_t seed, int count, const std::string& mode = "plain") {
    const std::string script =
        "import sys\n"
        "seed, count, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]\n"
        "def draw():\n"
        "    global seed\n"
        "    seed = (seed * 1103515245 + 12345) % (1 << 32)\n"
        "    return (seed >> 16) % 32767\n"
        "for _ in range(count):\n"
        "    if mode == 'plain':\n"
        "        print(draw())\n"
        "    elif mode == 'signed':\n"
        "        a = draw(); b = draw()\n"
        "        print(b if a < 0x4000 else -b)\n"
        "    else:\n"
        "        print(1 if draw() < 0x4000 else -1)\n"
        "print(seed)\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + std::to_string(seed) + " " +
                                std::to_string(count) + " " + mode;
    std::vector<std::int64_t> out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[64];
        while (std::fgets(line, sizeof line, p)) out.push_back(std::stoll(line));
        pclose(p);
    }
    return out;
}

class EffectsTest : public modes_test::ModesTest {
protected:
    EffectsTest() {
        table.add_all(kravel::scene::scene_functions());
        table.add_all(kravel::system::system_functions());
        course.write(rdram);
        rdram.w(addr::random_state) = 1;
    }

    // A vehicle's fields that the effects read, set to distinct values: type 2, the parameter
    // block, orientation rows and vectors, the ground point, normal and distance, draw object 0's
    // position, scale and matrix.
    void fill_vehicle(std::uint32_t v, float k = 0.0f) {
        rdram.b(v + V::type) = 2;
        rdram.w(v + V::params) = kravel_test::course::vehicle_params;
        rdram.set_f(v + V::speed, 9.0f + k);
        rdram.set_f(v + V::gauge_input, 3.75f + k);
        rdram.set_f(v + V::gauge_percent, 70.0f);
        rdram.set_f(v + V::body_velocity + 8, 2.0f);
        rdram.set_f(v + V::planar_speed, 12.5f + k);
        for (std::uint32_t i = 0; i < 9; i++) {
            rdram.set_f(v + V::body_axes + 4 * i, (i % 4 == 0 ? 0.8f : 0.1f) + 0.01f * float(i) + k * 0.001f);
            rdram.set_f(v + V::display_axes + 4 * i, (i % 4 == 0 ? 0.9f : -0.2f) + 0.02f * float(i));
        }
        for (std::uint32_t i = 0; i < 3; i++) {
            rdram.set_f(v + V::ground_side + 4 * i, 0.3f * float(i) + 0.25f);
            rdram.set_f(v + V::ground_forward + 4 * i, 0.5f - 0.2f * float(i));
            rdram.set_f(v + V::probe_hit + 4 * i, 10.0f + 3.0f * float(i) + k);
            rdram.set_f(v + V::face_contact + 4 * i, 0.1f * float(i + 1));
            rdram.set_f(v + V::contact_sum + 4 * i, 0.2f + 0.3f * float(i));
            rdram.set_f(v + V::body_position + 4 * i, 50.0f + 7.0f * float(i) + k);
            rdram.set_f(v + V::body_scale + 4 * i, 1.5f);
        }
        rdram.set_f(v + V::probe_normal_smoothed, 0.2f);
        rdram.set_f(v + V::probe_normal_smoothed + 4, 0.9f);
        rdram.set_f(v + V::probe_normal_smoothed + 8, 0.3f);
        rdram.set_f(v + V::probe_distance, 2.5f);
        rdram.set_f(v + V::section_value, 1.25f);
        for (std::uint32_t i = 0; i < 16; i++) rdram.set_f(v + V::body_object_matrix + 4 * i, i % 5 == 0 ? 2.0f : 0.0625f * float(i));
    }

    std::uint16_t flags(std::uint32_t o) const { return rdram.h(o + 4); }
    std::uint32_t seed() const { return rdram.w(addr::random_state); }
    // The number of generator steps from `before` to the seed now (at most `limit`), or -1.
    int draws_since(std::uint32_t before, int limit = 1000) const {
        std::uint32_t s = before;
        for (int n = 0; n <= limit; n++) {
            if (s == seed()) return n;
            s = s * 1103515245u + 12345u;
        }
        return -1;
    }
    std::int32_t run(kravel_func f, std::uint32_t v) { return call(f, Args().w(v)); }

    kravel_test::course::CourseFixture course;
};

} // namespace effects_test
