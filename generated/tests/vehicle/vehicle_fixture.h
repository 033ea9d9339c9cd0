// Synthetic RDRAM with the fixture course and its game data, the vehicle, scene and SDK functions
// in the lookup, the kit's doubles of the geometry helpers and the game-mode step's callees
// recording their calls, and the MIPS reference of the vehicle steps fed with the same memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/game_code.h"
#include "kravel_test/calls.h"
#include "kravel_test/course_fixture.h"
#include "kravel_test/game_doubles.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/rdram.h"
#include "scene/scene.h"
#include "sdk/sdk.h"
#include "support/sdk_data.h"
#include "vehicle/vehicle.h"
#include "vehicle_reference_program.h"

namespace vehicle_test {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::Words;
namespace course = kravel_test::course;
namespace doubles = kravel_test::doubles;
namespace V = kravel::vehicle::Vehicle;

constexpr std::uint32_t vehicle_0 = kravel::vehicle::vehicles;
constexpr std::uint32_t vehicle_2 = vehicle_0 + 2 * kravel::vehicle::vehicle_size;
constexpr std::uint32_t record_words = 2648 / 4;   // through the eighth draw object
constexpr std::uint32_t autopilot = kravel::vehicle::fn::course_driver;   // func_800152FC

// Operations of the reference (generated/tests/fixtures/vehicle_reference.c).
namespace ref {
enum : std::uint32_t { poke = 1, peek = 2, step = 10, frame = 11, drive = 12, update = 13, light = 14, computer = 15 };
enum : std::uint32_t {
    ground_faces = 1, node_advance = 2, ground_probe = 3, course_frame = 4, attitude = 5, ground_frame = 6,
    body_transform = 7, body_velocity = 8, reset_orientation = 9, bearing = 10,
    factors = 11, forces = 12, attitude_springs = 13, integrate = 14,
    player1 = 15, launch = 16, drive_step = 17, course_reset = 18, stop = 19,
};
// The computer vehicles' control (op computer).
enum : std::uint32_t {
    control = 0, control_simple = 1, start_wait = 2, drive_state = 3, drive_simple = 4, place = 5, stop_state = 6,
    autopilot = 7, follower = 8, flag_actions = 9, law = 10,
};
} // namespace ref

class VehicleTest : public testing::Test {
protected:
    VehicleTest() {
        table.add_os_shims();
        table.add_all(kravel::game::all_functions());
        // The geometry helpers, the effects' entries, the computer vehicles' autopilot and the HUD
        // record update are the game's own: recorded as they run.
        for (const kravel::TranslatedFunction& f : kravel::game::all_functions()) {
            for (std::uint32_t a : {doubles::intersect_line_plane, doubles::edge_distance, doubles::edge_side,
                                    doubles::vehicle_draw_object_setup, doubles::vehicle_effect_updates,
                                    doubles::vehicle_linked_object_update, autopilot, doubles::player_record_update}) {
                if (f.vram == a) table.record(f.vram, f.func);
            }
        }
        for (const kravel::TranslatedFunction& d : doubles::game_doubles_beside(kravel::game::all_functions())) {
            for (std::uint32_t a : {doubles::intersect_line_plane, doubles::edge_distance, doubles::edge_side,
                                    doubles::vehicle_draw_object_setup, doubles::vehicle_effect_updates,
                                    doubles::vehicle_start, doubles::player_record_update,
                                    doubles::vehicle_linked_object_update}) {
                if (d.vram == a) table.record(d.vram, d.func);
            }
        }
        fixture.write(rdram);
        sdk_test::place_trig_constants(rdram);
    }

    // A vehicle started on the fixture course (type, set-up number, variant) through vehicle_init.
    void start(std::uint32_t v, std::uint32_t type = 0, std::uint32_t setup = 0, std::uint32_t variant = 1) {
        caller.call(vehicle_init, Args().w(v).w(0).w(course::vehicle_params).w(setup).w(type).w(variant).w(3).w(0));
    }
    // A node made current (+66, +72) with its course frame and node-type flags.
    void on_node(std::uint32_t v, std::uint32_t n) {
        rdram.h(v + V::node_index) = std::uint16_t(n);
        rdram.w(v + V::node) = fixture.layout().node(n);
        caller.call(vehicle_course_frame, Args().w(v));
        std::uint32_t s = rdram.w(v + V::status) & ~(kravel::vehicle::status::node_type_7 | kravel::vehicle::status::node_type_8);
        if (rdram.b(fixture.layout().node(n)) == 7) s |= kravel::vehicle::status::node_type_7;
        if (rdram.b(fixture.layout().node(n)) == 8) s |= kravel::vehicle::status::node_type_8;
        rdram.w(v + V::status) = s;
    }
    // The ground steps of the vehicle update in their order (the reference's frame).
    void ground_steps(std::uint32_t v) {
        namespace status = kravel::vehicle::status;
        if (caller.call(vehicle_ground_faces, Args().w(v)) == 0) {
            const std::uint32_t n = rdram.w(v + V::nodes) + 140 * rdram.h(v + V::node_index);
            for (std::uint32_t i = 0; i < 4; i++) rdram.w(v + V::ground_plane + 4 * i) = rdram.w(n + 4 + 4 * i);
        }
        for (std::uint32_t i = 0; i < 3; i++) {
            caller.call(func_800254F0, Args().w(v + V::up_smoothed + 4 * i).w(rdram.w(v + V::ground_plane + 4 * i)).w(2));
        }
        caller.call(vehicle_attitude_angles, Args().w(v));
        caller.call(vehicle_ground_frame, Args().w(v));
        if (caller.call(vehicle_node_advance, Args().w(v)) != 0) {
            rdram.b(v + V::flags2) |= 0x40;
            rdram.w(v + V::node) = rdram.w(v + V::nodes) + 140 * rdram.h(v + V::node_index);
            caller.call(vehicle_course_frame, Args().w(v));
            const std::uint8_t type = rdram.b(rdram.w(v + V::node));
            std::uint32_t s = rdram.w(v + V::status) & ~(status::node_type_7 | status::node_type_8);
            if (type == 7) s |= status::node_type_7;
            if (type == 8) s |= status::node_type_8;
            rdram.w(v + V::status) = s;
        } else {
            rdram.b(v + V::flags2) &= std::uint8_t(~0x40);
        }
        caller.call(vehicle_ground_probe, Args().w(v));
        caller.call(vehicle_body_transform, Args().w(v));
        caller.call(vehicle_body_velocity, Args().w(v));
    }
    Words words(std::uint32_t address, std::uint32_t n) const {
        Words w;
        for (std::uint32_t i = 0; i < n; i++) w.push_back(rdram.w(address + 4 * i));
        return w;
    }

    // Requests that copy RDRAM ranges into the reference's memory, and read them back.
    static void poke(std::vector<Words>& requests, std::uint32_t address, const Words& w) {
        for (std::size_t i = 0; i < w.size(); i += 240) {
            const std::size_t n = std::min<std::size_t>(240, w.size() - i);
            Words r = {ref::poke, address + 4 * std::uint32_t(i), std::uint32_t(n)};
            r.insert(r.end(), w.begin() + std::ptrdiff_t(i), w.begin() + std::ptrdiff_t(i + n));
            requests.push_back(r);
        }
    }
    void poke_range(std::vector<Words>& requests, std::uint32_t from, std::uint32_t to) const {
        poke(requests, from, words(from, (to - from) / 4));
    }
    // Everything the steps read: game data, the course, the options, a vehicle, the scratch vectors.
    std::vector<Words> sync(std::uint32_t v) const {
        std::vector<Words> r;
        poke_range(r, 0x8008B1C0, 0x8008B1F0);
        poke_range(r, 0x8008C900, 0x8008D000);
        poke_range(r, 0x8008F000, 0x80090000);
        poke_range(r, 0x80096980, 0x800969C0);
        poke_range(r, 0x80097000, 0x80099000);
        poke_range(r, 0x800C1000, 0x800C3300);
        poke_range(r, course::faces, course::faces + 0x200);
        poke_range(r, 0x8013FF60, 0x8013FFB0);
        poke_range(r, v, v + 4 * record_words);
        poke_range(r, 0x8019EE20, 0x8019EE70);
        poke_range(r, fixture.layout().base, fixture.layout().base + 0x900);
        return r;
    }
    static void peek(std::vector<Words>& requests, std::uint32_t address, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; i += 240) requests.push_back({ref::peek, address + 4 * i, std::min(240u, n - i)});
    }
    // The reference's words of [address, address + 4n) from answers[first...].
    static Words joined(const std::vector<Words>& answers, std::size_t first, std::uint32_t n) {
        Words w;
        for (std::size_t i = first; w.size() < n; i++) w.insert(w.end(), answers[i].begin(), answers[i].end());
        return w;
    }
    // Runs one step of the reference on a copy of the memory and returns its vehicle record and
    // the step's v0.
    Words reference_step(std::uint32_t step, std::uint32_t v, std::uint32_t* v0 = nullptr, Words extra = {}) const {
        std::vector<Words> requests = sync(v);
        Words s = {ref::step, step, v};
        s.insert(s.end(), extra.begin(), extra.end());
        requests.push_back(s);
        const std::size_t at = requests.size();
        peek(requests, v, record_words);
        const std::vector<Words> answers = reference.run(requests);
        if (v0 != nullptr) *v0 = answers[at - 1].empty() ? 0 : answers[at - 1][0];
        return joined(answers, at, record_words);
    }
    // The record's words against the reference's, reporting the offsets that differ.
    void expect_record(std::uint32_t v, const Words& expected) const {
        const Words got = words(v, record_words);
        int shown = 0;
        for (std::uint32_t i = 0; i < record_words && shown < 8; i++) {
            if (got[i] != expected[i]) {
                ADD_FAILURE() << "+" << 4 * i << ": " << std::hex << got[i] << " against the reference's " << expected[i];
                shown++;
            }
        }
    }

    kravel_test::Rdram rdram;
    kravel_test::FunctionTable table;
    kravel_test::Caller caller{rdram};
    course::CourseFixture fixture;
    kravel_test::MipsReference reference{VEHICLE_REFERENCE_PROGRAM};
};

} // namespace vehicle_test
