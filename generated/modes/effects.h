// The vehicles' effects: the random numbers and tuning routines in front of them, the ground
// object, the exhaust and boost flames, the pulse, the five-sprite burst, the trail and ring, the
// glow, the ten-item puffs, and the set-up and per-frame passes that run them for one vehicle.
#pragma once

#include <cstdint>

#include "common/translated.h"
#include "modes/modes.h"
#include "vehicle/vehicle_record.h"

// Random numbers, colour table and tuning routines.
KRAVEL_FUNC(func_800113A0);   // v0 0..32766
KRAVEL_FUNC(func_800113DC);   // v0 = v1 = a signed draw
KRAVEL_FUNC(func_80011428);   // v0 = v1 = +1 or -1
KRAVEL_FUNC(func_8001145C);   // a0 the new seed
KRAVEL_FUNC(func_8001136C);   // a0 destination, a1 entry; v0 the entry
KRAVEL_FUNC(func_80011468);   // a0; f0 (a0 & 0x3FF) / divisor
KRAVEL_FUNC(func_80011484);   // a0; f0 (a0 & 0x7FF) / divisor
KRAVEL_FUNC(func_800114A0);   // a0 item record: cleared
KRAVEL_FUNC(func_800114C0);   // a0 four bytes: pad 3
KRAVEL_FUNC(func_8001159C);   // a0 floats: pad 2
KRAVEL_FUNC(func_80011624);   // a0 float: pad 0
KRAVEL_FUNC(func_800116AC);   // a0 six floats: pad 2
KRAVEL_FUNC(func_800117B0);   // a0 float, a1 step bits: pad 1

// The ground object (a0 draw object, a1 table index; a0 vehicle).
KRAVEL_FUNC(func_80011820);
KRAVEL_FUNC(func_800118B4);

// Every function below takes a0 = the vehicle unless noted.
// Exhaust and boost flames.
KRAVEL_FUNC(func_80011B60);   // set-up of the four
KRAVEL_FUNC(func_80011CCC);   // set-up of the two
KRAVEL_FUNC(func_80011DCC);   // per frame
KRAVEL_FUNC(func_80011EC4);
KRAVEL_FUNC(func_800122C4);
KRAVEL_FUNC(func_8001270C);
KRAVEL_FUNC(func_80012744);

// Pulse effect.
KRAVEL_FUNC(func_80012770);
KRAVEL_FUNC(func_80012848);
KRAVEL_FUNC(func_800128BC);
KRAVEL_FUNC(func_80012904);
KRAVEL_FUNC(func_80012B78);
KRAVEL_FUNC(func_80012D5C);

// Five-sprite burst (a1 sprite index).
KRAVEL_FUNC(func_80012DA0);
KRAVEL_FUNC(func_80012EFC);
KRAVEL_FUNC(func_80012FDC);   // v0 = a0 + 20 * index
KRAVEL_FUNC(func_80013020);

// Eight-sprite trail and ten-sprite ring (a1 item index).
KRAVEL_FUNC(func_80013460);
KRAVEL_FUNC(func_800135A0);
KRAVEL_FUNC(func_800136DC);
KRAVEL_FUNC(func_80013A98);
KRAVEL_FUNC(func_8001369C);
KRAVEL_FUNC(func_80014000);
KRAVEL_FUNC(func_8001412C);
KRAVEL_FUNC(func_80013428);   // a0 record, a1 index

// Three-sprite glow.
KRAVEL_FUNC(func_80013B20);
KRAVEL_FUNC(func_80013C8C);

// Ten-item puffs (items: a0 draw object, a1 item record, a2 vehicle, a3 activity).
KRAVEL_FUNC(func_80014420);
KRAVEL_FUNC(func_80014534);
KRAVEL_FUNC(func_80014718);
KRAVEL_FUNC(func_8001496C);
KRAVEL_FUNC(func_80014C78);
KRAVEL_FUNC(func_80014964);   // returns at once
KRAVEL_FUNC(func_80017454);   // the same code

// The set-up and per-frame passes.
KRAVEL_FUNC(func_80013FA8);
KRAVEL_FUNC(func_80013F40);

namespace kravel::modes::effects {

// Neighbours, reached through the lookup.
namespace nb {
inline constexpr std::uint32_t object_with_model = 0x800204E0, object_init = 0x80020504, object_matrix = 0x800207F4,
                               mtxf_copy = 0x800241F0, mtxf_mul = 0x80024370, atanf = 0x80023C90,
                               atan2f = 0x80023E7C, held = 0x80009438, pressed = 0x80009460;
inline constexpr std::uint32_t gu_ident = 0x8006C330, gu_scale = 0x8006ABB0, gu_rotate = 0x8006B7F0,
                               sinf = 0x80066D50, cosf = 0x8006AC80;
} // namespace nb

// Game words.
inline constexpr std::uint32_t game_type = 0x8013FF90;   // s8 play mode
inline constexpr std::uint32_t race_frame = 0x8013FC88;
inline constexpr std::uint32_t start_matrix = 0x80097130;
inline constexpr std::uint32_t colour_table = 0x80082840;
inline constexpr std::uint32_t ground_lists = 0x8008F700;
inline constexpr std::uint32_t flame_offsets = 0x80082CC0;   // 24 bytes per type: two f32 x3
inline constexpr std::uint32_t burst_colours = 0x8008B090;   // 12 bytes each
inline constexpr std::uint32_t trail_sides = 0x8008B0E0;     // f32 per type
inline constexpr std::uint32_t puff_frame_colours = 0x8008B11C, puff_colours = 0x8008B13C,
                               puff_launches = 0x8008B150, puff_axis = 0x8008B1A4, launch_counter = 0x8008B1B0;

// Models and display lists named in the draw objects.
namespace model {
inline constexpr std::uint32_t ground = 0x80096300, flame = 0x80096360, boost_flame = 0x80096368,
                               pulse = 0x800963D0, pulse_glow = 0x800963D8, burst = 0x80096410,
                               trail = 0x80096430, glow = 0x80096490, puff = 0x800964C0;
}
namespace list {
inline constexpr std::uint32_t outer_flame = 0x8008AF00, inner_flame = 0x8008AF20, boost_flame = 0x8008AF40,
                               pulse = 0x8008AF70, pulse_glow = 0x8008AFA0, burst = 0x8008B000,
                               trail = 0x8008AFD0, glow = 0x8008ADE8, puff_0 = 0x8008AEB8, puff_launch = 0x8008AE50;
}

} // namespace kravel::modes::effects
