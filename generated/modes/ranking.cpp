// The race's running order: by laps, course section and the distance to the section's
// reference plane; the ranks and the rank-change indicator of each lap record.
#include "modes/modes.h"

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

// Returns the signed distance n·p + d from the vehicle to a plane of the section's node, left in
// f0 where func_8001CF48 picks it up. With normal (1, 0, 0), d = -50 and x = 30 the result is -20.
KRAVEL_FUNC(func_8001D598) {
    const std::uint32_t v = arg(ctx, 0), section = arg(ctx, 1) & 0xFF;
    const std::uint32_t e = mem_w(rdram, addr::section_table) + 4 * section;
    const std::uint32_t node = mem_w(rdram, v + addr::veh::node_array) + 140 * std::uint32_t(mem_h(rdram, e));
    // Plane 0 for selector 0; every other selector takes plane 1.
    const std::uint32_t plane = node + (mem_b(rdram, e + 2) == 0 ? 0x14 : 0x24);
    const float x = load_float(rdram, v + addr::veh::x), y = load_float(rdram, v + addr::veh::y),
                z = load_float(rdram, v + addr::veh::z);
    const float nx = load_float(rdram, plane), ny = load_float(rdram, plane + 4), nz = load_float(rdram, plane + 8),
                d = load_float(rdram, plane + 12);
    // Float addition rounds at each step, so regrouping this sum could change the last bits and
    // with them a close ranking.
    const float xy = x * nx + y * ny;
    const float xyz = xy + z * nz;
    ret_f(ctx, xyz + d);
}

// Insertion sort of the vehicles into rank_entries, 12 bytes each: vehicle address, lap byte,
// section byte, distance. Without both course tables it returns early and leaves the ranks as they
// were.
KRAVEL_FUNC(func_8001CF48) {
    if (mem_w(rdram, addr::section_table) == 0 || mem_w(rdram, addr::node_sections) == 0) return;
    Frame frame(ctx, 0x20);
    const std::uint32_t count = mem_b(rdram, addr::vehicle_count);
    const auto entry = [](std::uint32_t j) { return addr::rank_entries + 12 * j; };
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t v = addr::vehicle(i), l = addr::lap_record(i);
        // Laps driven backward are subtracted, so the value can be negative. It is stored as a
        // byte and read back signed: 0 - 1 is kept as 0xFF and compares as -1.
        const std::int32_t lap = std::int32_t(mem_b(rdram, l + addr::lap::counter)) - mem_b(rdram, l + addr::lap::backward);
        const std::uint32_t section = mem_b(rdram, mem_w(rdram, addr::node_sections) + mem_h(rdram, v + addr::veh::node_index));
        call_at(rdram, ctx, 0x8001D598, v, section);
        const float dist = ctx->f0.fl;
        std::uint32_t j = i;
        while (j > 0) {
            const std::uint32_t e = entry(j - 1);
            const std::int32_t e_lap = std::int8_t(mem_b(rdram, e + 4));
            const std::uint32_t e_section = mem_b(rdram, e + 5);
            const float e_dist = load_float(rdram, e + 8);
            // More laps rank first, then the higher section, then the smaller distance. The
            // comparisons are strict, so on a full tie the vehicle with the lower index stays
            // ahead.
            const bool behind = e_lap < lap || (e_lap == lap && e_section < section) ||
                                (e_lap == lap && e_section == section && e_dist > dist);
            if (!behind) break;
            for (std::uint32_t b = 0; b < 12; b += 4) mem_w(rdram, entry(j) + b) = mem_w(rdram, e + b);
            j--;
        }
        mem_w(rdram, entry(j)) = v;
        mem_b(rdram, entry(j) + 4) = std::uint8_t(lap);
        mem_b(rdram, entry(j) + 5) = std::uint8_t(section);
        store_float(rdram, entry(j) + 8, dist);
        loop_poll(rdram, ctx);
    }
    // Ranks start at 1 and are written once the whole order is settled.
    for (std::uint32_t k = 0; k < count; k++) mem_b(rdram, mem_w(rdram, entry(k)) + addr::veh::rank) = std::uint8_t(k + 1);
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint32_t l = addr::lap_record(i);
        const std::uint8_t old_rank = mem_b(rdram, l + addr::lap::rank), new_rank = mem_b(rdram, addr::vehicle(i) + addr::veh::rank);
        mem_b(rdram, l + addr::lap::previous_rank) = old_rank;
        mem_b(rdram, l + addr::lap::rank) = new_rank;
        std::int8_t& indicator = reinterpret_cast<std::int8_t&>(mem_b(rdram, l + addr::lap::indicator));
        // A higher rank number means places lost and starts the indicator at 30; places gained
        // start it at -30. While the rank holds, it moves one step per call towards zero, so a
        // change shows for 30 calls.
        if (new_rank > old_rank) {
            indicator = 30;
        } else if (new_rank < old_rank) {
            indicator = -30;
        } else if (indicator > 0) {
            indicator = std::int8_t(indicator - 1);
        } else if (indicator < 0) {
            indicator = std::int8_t(indicator + 1);
        }
    }
}
