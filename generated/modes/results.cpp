// The results of a race: the player's and a rival's laps, the ghost kept for the time trial,
// the per-course records; the pause menu and the out screen that lead there.
#include "modes/modes.h"

namespace kravel::modes {
namespace {

using namespace kravel::translated;

std::int8_t game_type(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_type)); }
// Records are 44 bytes apart, so course 2 starts 88 bytes into the table.
std::uint32_t course_record(std::uint8_t* rdram) {
    return addr::course_records + std::uint32_t(44 * std::int32_t(std::int8_t(mem_b(rdram, addr::course))));
}

// Exchanges the current state with the saved one. The saved state must be read into
// next_race_state before the second line overwrites it. The delay of 8 blocks another resume from
// the menu until it has reached zero.
void unpause(std::uint8_t* rdram) {
    mem_w(rdram, addr::next_race_state) = mem_w(rdram, addr::pause_return_state);
    mem_w(rdram, addr::pause_return_state) = mem_w(rdram, addr::race_state);
    mem_w(rdram, addr::pause_delay) = 8;
    mem_h(rdram, addr::flags) |= addr::flag::hud;
}

} // namespace
} // namespace kravel::modes

using namespace kravel;
using namespace kravel::modes;
using namespace kravel::translated;

// Fills the result block from the lap records: the player's data from record 0, the second column
// from record 1 in type 5 or from a rival picked by rank in types 1 and 3. The course records are
// derived from it at the end.
KRAVEL_FUNC(func_800178F0) {
    Frame frame(ctx, 0x18);
    constexpr std::uint32_t r = addr::result;
    const std::uint32_t l0 = addr::lap_record(0), l1 = addr::lap_record(1);
    const std::uint32_t r1 = mem_w(rdram, addr::result_p1), r2 = mem_w(rdram, addr::result_p2);
    const std::int8_t type = game_type(rdram);
    const std::uint8_t laps0 = mem_b(rdram, l0 + addr::lap::counter);
    // This case stores a fixed lap count of 5 and caps the counter at 6, so a counter of 9 is
    // stored as 6. Otherwise the counter is copied unchanged.
    if (type == 0 && mem_b(rdram, addr::lap_timer) == 1) {
        mem_b(rdram, r + 0x00) = 5;
        mem_b(rdram, r + 0x01) = laps0 > 6 ? 6 : laps0;
    } else {
        mem_b(rdram, r + 0x00) = mem_b(rdram, addr::laps_per_race);
        mem_b(rdram, r + 0x01) = laps0;
    }
    const std::uint8_t rank = mem_b(rdram, l0 + addr::lap::rank);
    // Types other than 5 keep the rank whatever the result words say; type 5 keeps it if either
    // result word is 1 and stores 0 otherwise.
    mem_b(rdram, r + 0x03) = type != 5 || r1 == 1 || r2 == 1 ? rank : 0;
    // The rival is the leader when the player ranks second or lower, and the runner-up when the
    // player leads. With r1 equal to 1 and rank 1 no rival is copied, so the second column keeps
    // what it held.
    if (type == 1 || type == 3) {
        if (r1 == 1) {
            if (rank >= 2) call_at(rdram, ctx, 0x80017CA8, 1, 1);
        } else if (rank == 1) {
            call_at(rdram, ctx, 0x80017CA8, 2, 0);
        } else if (rank >= 2) {
            // The last argument chooses the rival's total: its own time once first_finisher is no
            // longer -1, the race clock until then.
            call_at(rdram, ctx, 0x80017CA8, 1, std::int8_t(mem_b(rdram, addr::first_finisher)) != -1 ? 1 : 0);
        }
    }
    if (type == 5) {
        const std::uint8_t laps1 = mem_b(rdram, l1 + addr::lap::counter);
        mem_b(rdram, r + 0x02) = laps1;
        for (std::uint32_t k = 0; k < 7; k++) mem_w(rdram, r + 0x20 + 4 * k) = k < laps1 ? mem_w(rdram, l1 + 4 + 4 * k) : 0;
        mem_w(rdram, r + 0x40) = mem_w(rdram, l1 + addr::lap::total);
    }
    // Laps from this count on are written as zero, which clears values left by a longer race: with
    // a count of 3, entries 0 to 2 are copied and 3 to 6 become 0.
    const std::uint8_t shown = mem_b(rdram, r + 0x01);
    for (std::uint32_t k = 0; k < 7; k++) {
        const bool kept = k < shown;
        mem_w(rdram, r + 0x04 + 4 * k) = kept ? mem_w(rdram, l0 + 4 + 4 * k) : 0;
        mem_w(rdram, r + 0x44 + 4 * k) = kept ? mem_w(rdram, l0 + 0x28 + 4 * k) : 0;
    }
    mem_w(rdram, r + 0x3C) = mem_w(rdram, l0 + addr::lap::total);
    mem_w(rdram, r + 0x7C) = mem_w(rdram, l0 + addr::lap::race_distance);
    if (type == 0 && r1 == 1) {
        // Taken before the possible flip below, so it names the slot this race was recorded in.
        mem_w(rdram, addr::replay_index) = mem_w(rdram, addr::record_index);
        const std::uint32_t total = mem_w(rdram, r + 0x3C);
        const std::uint32_t stored = mem_w(rdram, addr::ghost + 4);
        // The new run replaces the ghost if none is stored, if course or class differ, or if the
        // stored time is slower. An equal time keeps the old ghost.
        if (stored == 0 || mem_b(rdram, addr::ghost) != mem_b(rdram, addr::course) ||
            mem_b(rdram, addr::ghost + 8) != mem_b(rdram, addr::class_) || stored > total) {
            // Flipping between slots 0 and 1 sends the next recording to the other slot and so
            // preserves this run as the ghost.
            mem_w(rdram, addr::record_index) ^= 1;
            mem_b(rdram, addr::ghost + 8) = mem_b(rdram, addr::class_);
            mem_b(rdram, addr::ghost + 0) = mem_b(rdram, addr::course);
            mem_b(rdram, addr::ghost + 1) = mem_b(rdram, addr::p1_type);
            mem_b(rdram, addr::ghost + 2) = mem_b(rdram, addr::p1_variant);
            mem_w(rdram, addr::ghost + 4) = total;
        }
    }
    // Has to come last, since func_80017DBC reads the laps, rank and total stored above.
    call_at(rdram, ctx, 0x80017DBC);
}

// Looks for the vehicle of rank n among records 1 to 7, skipping the player's record 0, and copies
// the first match into the second column. If none matches, the result block is left unchanged.
KRAVEL_FUNC(func_80017CA8) {
    const std::uint32_t n = arg(ctx, 0) & 0xFF, own = arg(ctx, 1);
    constexpr std::uint32_t r = addr::result;
    for (std::uint32_t i = 1; i < 8; i++) {
        const std::uint32_t l = addr::lap_record(i);
        if (mem_b(rdram, l + addr::lap::rank) != n) continue;
        mem_b(rdram, r + 0x02) = mem_b(rdram, l + addr::lap::counter);
        for (std::uint32_t k = 0; k < 7; k++) {
            mem_w(rdram, r + 0x20 + 4 * k) = mem_w(rdram, l + 4 + 4 * k);
            mem_w(rdram, r + 0x60 + 4 * k) = mem_w(rdram, l + 0x28 + 4 * k);
        }
        mem_w(rdram, r + 0x40) = own != 0 ? mem_w(rdram, l + addr::lap::total) : mem_w(rdram, addr::race_clock);
        mem_w(rdram, r + 0x80) = mem_w(rdram, l + addr::lap::race_distance);
        return;
    }
}

KRAVEL_FUNC(func_80017DBC) {
    (void)ctx;
    constexpr std::uint32_t r = addr::result;
    const std::uint32_t cr = course_record(rdram);
    const std::uint32_t laps = mem_b(rdram, r + 0x01);
    switch (game_type(rdram)) {
    case 3:
        // Entry 0 is skipped: a count of 4 copies entries 1 to 3. Writing the test as k + 1 avoids
        // the unsigned wrap that laps - 1 would have at zero.
        for (std::uint32_t k = 1; k + 1 <= laps; k++) mem_w(rdram, cr + 0x08 + 4 * k) = mem_w(rdram, r + 0x04 + 4 * k);
        // The counter has to pass the race's lap count before rank and total are recorded. In a
        // three-lap race a counter of 4 stores them, while 3 stores rank 8 and a total of 0.
        if (laps > mem_b(rdram, r + 0x00)) {
            mem_b(rdram, cr + 0x28) = mem_b(rdram, r + 0x03);
            mem_w(rdram, cr + 0x24) = mem_w(rdram, r + 0x3C);
        } else {
            mem_b(rdram, cr + 0x28) = 8;
            mem_w(rdram, cr + 0x24) = 0;
        }
        break;
    case 4: {
        // Type 4 keeps the better of laps 1 and 2: zero with a counter below 2, lap 1 alone at 2,
        // the smaller time at 3.
        const std::uint32_t lap1 = mem_w(rdram, r + 0x08), lap2 = mem_w(rdram, r + 0x0C);
        if (laps < 2) mem_w(rdram, cr) = 0;
        else if (laps == 2) mem_w(rdram, cr) = lap1;
        else if (laps == 3) mem_w(rdram, cr) = lap1 < lap2 ? lap1 : lap2;
        break;
    }
    default: break;
    }
}

KRAVEL_FUNC(func_800177A0) {
    (void)ctx;
    // 132 bytes are 33 words, which takes in the last field at 0x80.
    for (std::uint32_t b = 0; b < 132; b += 4) mem_w(rdram, addr::result + b) = 0;
}

KRAVEL_FUNC(func_8001787C) {
    (void)ctx;
    for (std::uint32_t c = 0; c < 5; c++) {
        const std::uint32_t cr = addr::course_records + 44 * c;
        mem_w(rdram, cr + 0x00) = 0;
        mem_b(rdram, cr + 0x04) = 0;
        for (std::uint32_t k = 0; k < 7; k++) mem_w(rdram, cr + 0x08 + 4 * k) = 0;
        mem_w(rdram, cr + 0x24) = 0;
        mem_b(rdram, cr + 0x28) = 0;
    }
    mem_b(rdram, 0x8016C414) = 0;
    mem_b(rdram, 0x8016C415) = 0;
}

// Splits a time in microseconds and drops what is below a millisecond: 83,456,789 gives 1 minute,
// 23 seconds and 456 milliseconds.
KRAVEL_FUNC(func_80016238) {
    std::uint32_t t = arg(ctx, 3);
    const std::uint32_t minutes = t / 60000000;
    t -= minutes * 60000000;
    const std::uint32_t seconds = t / 1000000;
    t -= seconds * 1000000;
    mem_w(rdram, arg(ctx, 0)) = minutes;
    mem_w(rdram, arg(ctx, 1)) = seconds;
    mem_w(rdram, arg(ctx, 2)) = t / 1000;
}

KRAVEL_FUNC(func_8001745C) {
    const std::int32_t p = arg_s(ctx, 0);
    Frame frame(ctx, 0x18);
    std::uint16_t b = 0;
    std::int32_t y = 0;
    // An index above 2 leaves buttons and stick at zero, so the menu then sees a neutral pad.
    if (p <= 2) {
        b = mem_h(rdram, addr::pads + 8 * std::uint32_t(p) + 4);
        y = std::int8_t(mem_b(rdram, addr::pads + 8 * std::uint32_t(p) + 1));
    }
    if ((b & 0x1000) != 0 && mem_w(rdram, addr::pause_delay) == 0) unpause(rdram);
    std::int16_t& cursor = reinterpret_cast<std::int16_t&>(mem_h(rdram, addr::pause_cursor));
    // An exact match, not a bit test: with another button down as well, the choice is not taken
    // and the stick is handled instead.
    if (b == 0x8000) {
        switch (cursor) {
        case 0:
            if (mem_w(rdram, addr::pause_delay) == 0) unpause(rdram);
            break;
        case 1:
            call_at(rdram, ctx, 0x8001E1C0);
            mem_w(rdram, addr::next_race_state) = 1;
            break;
        case 2:
            call_at(rdram, ctx, 0x8001E1C0);
            // Only a result word still at 0 becomes 2, so an outcome that was already decided
            // survives quitting.
            if (mem_w(rdram, addr::result_p1) == 0) mem_w(rdram, addr::result_p1) = 2;
            if (game_type(rdram) == 5 && mem_w(rdram, addr::result_p2) == 0) mem_w(rdram, addr::result_p2) = 2;
            call_at(rdram, ctx, 0x800169E0);
            break;
        default: break;
        }
        return;
    }
    // The stick needs a deflection of at least 31 to count; 30 is still neutral. Up gives -1
    // because the cursor grows downwards.
    const std::int8_t d = y >= 31 ? -1 : y <= -31 ? 1 : 0;
    std::int8_t& previous = reinterpret_cast<std::int8_t&>(mem_b(rdram, addr::stick_direction));
    // Acting on a change of direction makes a held stick move the cursor once; it must return to
    // neutral or reverse to move again.
    if (d != previous) {
        std::int16_t m = 0;
        if (d != 0) {
            cursor = std::int16_t(cursor + d);
            m = d;
            call_at(rdram, ctx, fn::start_sound, 40, 6);
        }
        // Entry 1 is offered in type 0 only. Elsewhere the cursor jumps over it in the direction
        // of travel: down from 0 gives 1 + 1 = 2, up from 2 gives -1 + 1 = 0.
        if (game_type(rdram) != 0 && cursor == 1) cursor = std::int16_t(m + 1);
        // Wraps at both ends: 3 becomes 0 and -1 becomes 2.
        if (cursor >= 3) cursor = 0;
        if (cursor < 0) cursor = 2;
    }
    previous = d;
}

KRAVEL_FUNC(func_800176B4) {
    Frame frame(ctx, 0x18);
    // The count runs from a negative value up to zero, and the race is left on the call that finds
    // it there: starting at -2, two calls count and the third leaves.
    const std::int32_t c = std::int32_t(mem_w(rdram, addr::out_count));
    if (c < 0) {
        mem_w(rdram, addr::out_count) = std::uint32_t(c + 1);
    } else {
        call_at(rdram, ctx, 0x8001E1C0);
        mem_w(rdram, addr::next_race_state) = 1;
        const std::uint32_t r1 = mem_w(rdram, addr::result_p1), r2 = mem_w(rdram, addr::result_p2);
        // Two result words of 3 do not qualify; at least one must be 2 and the other 2 or 3.
        const bool both_out = (r1 == 2 && r2 == 2) || (r1 == 2 && r2 == 3) || (r1 == 3 && r2 == 2);
        mem_w(rdram, addr::next_game_mode) = game_type(rdram) == 5 && both_out ? 4 : 6;
        call_at(rdram, ctx, 0x800178F0);
    }
    std::int8_t& fade = reinterpret_cast<std::int8_t&>(mem_b(rdram, addr::fade_out));
    if (fade < 0) fade = 0;
}
