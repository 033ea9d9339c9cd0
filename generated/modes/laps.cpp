// The race clock: the frame time from the OS clock, the time limit and its warning, line
// crossings, lap counting and timing, the best-lap list; the final lap and the finish.
#include "modes/modes.h"

namespace kravel::modes {
namespace {

using namespace kravel::translated;

std::int8_t game_type(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_type)); }
// In this mode race_clock holds the current lap alone: func_8001D8D0 skips the running lap slots
// and sets the clock back to 0 at the end of a lap.
bool lap_timer_mode(std::uint8_t* rdram) { return game_type(rdram) == 0 && mem_b(rdram, addr::lap_timer) == 1; }

// count * 64 / 3000 in unsigned 64-bit arithmetic, through the runtime's 64-bit routines.
std::uint64_t microseconds(std::uint8_t* rdram, kravel_context* ctx, std::uint64_t count) {
    // Multiplying first keeps the fraction an early division would drop: a count of 46,875,000
    // gives 3,000,000,000 / 3000 = 1,000,000 microseconds. The result is rounded down.
    const std::uint64_t scaled = call_pairs(rdram, ctx, get_function(fn::ll_mul), count, 64);
    return call_pairs(rdram, ctx, get_function(fn::ull_div), scaled, 3000);
}
std::uint64_t frame_microseconds(std::uint8_t* rdram, kravel_context* ctx) {
    // Uses the count stored by func_8001D7F0, which must therefore run earlier in the frame; the
    // race clock and the lap slots then advance by the same amount.
    return microseconds(rdram, ctx, load_d(rdram, addr::frame_count_elapsed));
}

std::uint32_t vehicle_index(std::uint32_t v) { return std::uint32_t(std::int32_t(v - addr::vehicles) / std::int32_t(addr::vehicle_size)); }

} // namespace
} // namespace kravel::modes

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

KRAVEL_FUNC(func_8001D7F0) {
    Frame frame(ctx, 0x20);
    get_function(fn::osGetTime)(rdram, ctx);
    const std::uint64_t now = v0v1(ctx);
    // In race state 1 no time passes, yet the stamp below is still renewed, so the first frame
    // after that state does not count the whole stay.
    const std::uint64_t elapsed = mem_w(rdram, addr::race_state) == 1 ? 0 : now - load_d(rdram, addr::frame_stamp);
    store_d(rdram, addr::frame_count_elapsed, elapsed);
    const std::uint64_t us = microseconds(rdram, ctx, elapsed);
    set_arg_pair(ctx, 0, us);
    get_function(fn::ull_to_d)(rdram, ctx);
    const double time = ctx->f0.d / load_double(rdram, addr::frame_time_divisor);
    store_float(rdram, addr::frame_time, float(time));
    store_d(rdram, addr::frame_stamp, now);
}

// Moves the clock first, then checks the limit, and only then runs the lap step, because
// func_8001D8D0 can take the clock as a lap time and reset it.
KRAVEL_FUNC(func_8001D660) {
    Frame frame(ctx, 0x20);
    const std::uint32_t us = std::uint32_t(frame_microseconds(rdram, ctx));
    mem_w(rdram, addr::race_clock) += us;
    const std::uint32_t limit = mem_w(rdram, addr::time_limit), clock = mem_w(rdram, addr::race_clock);
    if (limit < clock) {
        mem_w(rdram, addr::race_clock) = limit;
        // Only a result that is still 0 becomes 4, so a 1 stored at the finish by func_8001E06C
        // survives the time-out.
        if (mem_w(rdram, addr::result_p1) == 0) mem_w(rdram, addr::result_p1) = 4;
        if (game_type(rdram) == 5 && mem_w(rdram, addr::result_p2) == 0) mem_w(rdram, addr::result_p2) = 4;
    } else {
        // Sign extension matters for short limits: 5,000,000 gives -5,000,000, which as an
        // unsigned 64-bit value exceeds any clock, so the warning stays off. With a limit of
        // 60,000,000 it comes on once the clock passes 50,000,000.
        const std::uint64_t warn_from = std::uint64_t(std::int64_t(std::int32_t(limit - 10000000u)));
        if (warn_from < std::uint64_t(clock)) {
            mem_h(rdram, addr::flags) |= addr::flag::time_warning;
        } else {
            mem_h(rdram, addr::flags) &= std::uint16_t(~addr::flag::time_warning);
        }
    }
    const std::uint32_t n = mem_b(rdram, addr::vehicle_count);
    for (std::uint32_t i = 0; i < n; i++) {
        const std::uint32_t v = addr::vehicle(i);
        // func_8001DF40 sets this state to 2, which ends the lap step for that vehicle.
        if (mem_b(rdram, v + addr::veh::race_state) == 1) call_at(rdram, ctx, 0x8001D8D0, v, addr::lap_record(i));
        loop_poll(rdram, ctx);
    }
    mem_w(rdram, addr::view_frame_counter) += 1;
}

KRAVEL_FUNC(func_8001D8D0) {
    const std::uint32_t v = arg(ctx, 0), l = arg(ctx, 1);
    Frame frame(ctx, 0x20);
    std::uint8_t& message = mem_b(rdram, l + addr::lap::message);
    if (std::int8_t(message) > 0) message = std::uint8_t(message - 1);
    const bool timer_mode = lap_timer_mode(rdram);
    const std::int32_t laps = std::int8_t(mem_b(rdram, addr::laps_per_race));
    // A counter above the lap count means finished: with 3 laps, counter 4 freezes the times and
    // distances.
    if (!timer_mode && std::uint32_t(mem_b(rdram, l + addr::lap::counter)) <= std::uint32_t(laps)) {
        std::uint32_t k = mem_b(rdram, l + addr::lap::counter);
        // Before the first crossing the counter is 0 and time goes into slot 1, so lap 1 includes
        // the run up to the line.
        if (k == 0) k = 1;
        const std::uint32_t us = std::uint32_t(frame_microseconds(rdram, ctx));
        const std::uint32_t slot = l + addr::lap::slot(k);
        mem_w(rdram, slot) += us;
        const std::uint32_t limit = mem_w(rdram, addr::time_limit);
        if (limit < mem_w(rdram, slot)) mem_w(rdram, slot) = limit;
        // Adds a fixed thirtieth of the rate per call, whatever the measured frame time: a rate of
        // 60 adds 2.
        const float step = load_float(rdram, v + addr::veh::rate) / 30.0f;
        store_float(rdram, l + addr::lap::distance(k), load_float(rdram, l + addr::lap::distance(k)) + step);
        store_float(rdram, l + addr::lap::race_distance, load_float(rdram, l + addr::lap::race_distance) + step);
    }
    const std::uint32_t line = mem_b(rdram, addr::line_node), last = mem_b(rdram, l + addr::lap::node);
    const std::uint32_t cur = mem_h(rdram, v + addr::veh::node_index);
    std::uint8_t& backward = mem_b(rdram, l + addr::lap::backward);
    // A crossing is a step between the neighbouring nodes line and line + 1. Each one driven
    // backward raises the backward count, and a later forward crossing only pays one off, so
    // shuttling over the line earns no laps.
    if (last == line && cur == line + 1) {
        if (backward != 0) {
            backward = std::uint8_t(backward - 1);
        } else {
            message = 80;
            std::uint8_t& counter = mem_b(rdram, l + addr::lap::counter);
            if (counter < 255) counter = std::uint8_t(counter + 1);
            const std::uint32_t n = counter;
            if (timer_mode) {
                // n - 1 is the lap just ended, 0 at the first crossing. The cap keeps the store
                // inside the lap slots, since slot(7) is offset 0x20, the place byte. From the
                // seventh lap on, the new time replaces the slowest, in slot 6.
                const std::uint32_t j = n - 1 > 6 ? 6 : n - 1;
                std::uint32_t p = 0;
                if (j > 0) {
                    const std::uint32_t t = mem_w(rdram, addr::race_clock) / 1000 * 1000;
                    mem_w(rdram, l + addr::lap::timer_time) = t;
                    mem_w(rdram, l + addr::lap::slot(j)) = t;
                    mem_w(rdram, addr::race_clock) = 0;
                    call_at(rdram, ctx, 0x8001DD30, t);
                    p = j;
                    // The earlier slots are in rising order, so one pass of swaps places the new
                    // time. With 60 s and 62 s stored, a 61 s lap enters at slot 3, swaps once and
                    // gets place 2; an equal time stays behind the older one.
                    while (p >= 2 && mem_w(rdram, l + addr::lap::slot(p)) < mem_w(rdram, l + addr::lap::slot(p - 1))) {
                        const std::uint32_t a = mem_w(rdram, l + addr::lap::slot(p));
                        mem_w(rdram, l + addr::lap::slot(p)) = mem_w(rdram, l + addr::lap::slot(p - 1));
                        mem_w(rdram, l + addr::lap::slot(p - 1)) = a;
                        p--;
                    }
                }
                mem_b(rdram, l + addr::lap::place) = std::uint8_t(p);
                // Redoes the marks of all filled slots, because the sort moved times and the new
                // lap may have changed the fifth best.
                call_at(rdram, ctx, 0x8001DD80, l, j);
            } else {
                if (n >= 2) {
                    // Carries the part below a millisecond into the next lap, so truncating each
                    // lap loses nothing overall: 61,234,600 then 60,000,700 makes the second slot
                    // 60,001,300, and the truncated laps add up to 121,235,000.
                    mem_w(rdram, l + addr::lap::slot(n)) += mem_w(rdram, l + addr::lap::slot(n - 1)) % 1000;
                    if ((mem_h(rdram, addr::flags) & addr::flag::best_laps) != 0 && v == addr::vehicle(0)) {
                        call_at(rdram, ctx, 0x8001DD30, mem_w(rdram, l + addr::lap::slot(n - 1)));
                        call_at(rdram, ctx, 0x8001DD80, l, n - 1);
                    }
                }
                const std::uint32_t x = vehicle_index(v);
                if (std::int32_t(n) == laps) call_at(rdram, ctx, 0x8001DF74, x);
                // With 3 laps, n = 3 starts the final lap and n = 4 is the finish. The first
                // finisher must be stored before func_8001E06C, which compares it with the
                // vehicle's index.
                if (std::int32_t(n) == laps + 1) {
                    if (std::int8_t(mem_b(rdram, addr::first_finisher)) == -1) mem_b(rdram, addr::first_finisher) = std::uint8_t(x);
                    call_at(rdram, ctx, 0x8001E004, l);
                    call_at(rdram, ctx, 0x8001E06C, v);
                }
            }
        }
    } else if (last == line + 1 && cur == line) {
        if (backward != 255) backward = std::uint8_t(backward + 1);
    }
    mem_b(rdram, l + addr::lap::node) = std::uint8_t(cur);
}

// Keeps five times in rising order, with a sixth word as working space. A time equal to or above
// the fifth is refused; otherwise it enters at the sixth and swaps upward, pushing the old fifth
// out of the ranking.
KRAVEL_FUNC(func_8001DD30) {
    const std::uint32_t t = arg(ctx, 0);
    const auto entry = [&](std::uint32_t k) -> std::uint32_t& { return mem_w(rdram, addr::best_laps + 4 * k); };
    if (t >= entry(4)) return;
    entry(5) = t;
    for (std::uint32_t p = 5; p > 0 && entry(p) < entry(p - 1); p--) std::swap(entry(p), entry(p - 1));
}

// Bit k is set when lap k is no slower than the fifth best time, so the list must be updated
// first. Bit 0 stays clear, and laps above 7 do not fit in the byte.
KRAVEL_FUNC(func_8001DD80) {
    const std::uint32_t l = arg(ctx, 0);
    const std::int32_t n = arg_s(ctx, 1);
    std::uint8_t& mask = mem_b(rdram, l + addr::lap::record_mask);
    mask = 0;
    const std::uint32_t fifth = mem_w(rdram, addr::best_laps + 16);
    for (std::int32_t k = n; k >= 1; k--) {
        const std::uint8_t bit = std::uint8_t(1u << (std::uint32_t(k) & 31));
        if (fifth >= mem_w(rdram, l + addr::lap::slot(std::uint32_t(k)))) {
            mask |= bit;
        } else {
            mask &= std::uint8_t(~bit);
        }
    }
}

KRAVEL_FUNC(func_8001E004) {
    const std::uint32_t l = arg(ctx, 0);
    std::uint32_t total = 0;
    const std::uint32_t n = mem_b(rdram, l + addr::lap::counter);
    for (std::uint32_t k = 1; k <= n; k++) total += mem_w(rdram, l + addr::lap::slot(k)) / 1000 * 1000;
    mem_w(rdram, l + addr::lap::total) = total;
}

KRAVEL_FUNC(func_8001DF74) {
    const std::uint32_t index = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint16_t f = mem_h(rdram, addr::flags);
    const std::int8_t type = game_type(rdram);
    if ((f & addr::flag::attract) != 0 && type != 6) return;
    if ((f & addr::flag::final_lap_music) != 0) return;
    if (!(index == 0 || (index == 1 && type == 5))) return;
    // Set before the music changes, so in game type 5 the second of the two vehicles to reach its
    // final lap does not restart it.
    mem_h(rdram, addr::flags) |= addr::flag::final_lap_music;
    call_at(rdram, ctx, fn::stop_music, 0);
    const std::int32_t course = std::int8_t(mem_b(rdram, addr::course));
    call_at(rdram, ctx, fn::start_music, mem_b(rdram, addr::final_lap_sequences + std::uint32_t(course)), 0);
}

KRAVEL_FUNC(func_8001DF40) {
    const std::uint32_t v = arg(ctx, 0);
    mem_b(rdram, v + addr::veh::race_state) = 2;
    mem_b(rdram, v + addr::veh::flags) |= 0x98;
    mem_w(rdram, v + addr::veh::params) = addr::computer_params;
}

KRAVEL_FUNC(func_8001E06C) {
    const std::uint32_t v = arg(ctx, 0);
    Frame frame(ctx, 0x18);
    const std::uint32_t x = vehicle_index(v);
    const std::int8_t type = game_type(rdram);
    const std::int8_t first = std::int8_t(mem_b(rdram, addr::first_finisher));
    if (type == 5) {
        if (x > 1) return;
        call_at(rdram, ctx, 0x8001DF40, v);
        mem_w(rdram, x == 0 ? addr::result_p1 : addr::result_p2) = 1;
        // Only the first finisher shortens the race: finishing at 95,000,000 sets the limit to
        // 105,000,000, which also turns the time warning on as soon as the clock moves again.
        if (first == std::int8_t(x)) mem_w(rdram, addr::time_limit) = mem_w(rdram, addr::race_clock) + 10000000;
        return;
    }
    if (x == 0) {
        call_at(rdram, ctx, 0x8001DF40, v);
        mem_w(rdram, addr::result_p1) = 1;
    } else if (x == 1 && type == 0 && mem_b(rdram, addr::ghost_selection) != 0) {
        // Vehicle 1 is switched over here without a result being stored; only vehicle 0 sets one
        // outside game type 5.
        call_at(rdram, ctx, 0x8001DF40, v);
    }
}
