// Race results and series standings: the finishing order of the eight entrants (generated times
// for the computer cars of types 2 and 4, the recorded places of types 1 and 3), the cars of a
// generated race, the series tables' reset and update, and the extrapolated time of an unfinished
// race.
#include "common/convert.h"
#include "front_end/front_end.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_w;

namespace kravel::front_end {
namespace {

namespace res {
// One generator word serves every draw, and func_800297DC steps the same address, so adding or
// dropping a single draw changes all the times and cars drawn after it.
constexpr std::uint32_t seed = 0x8019E040;
constexpr std::uint32_t entrants = 0x8008B6F0;       // s8[8]: -1 the player
constexpr std::uint32_t cars = 0x8019EC20;           // u8[8] by place
constexpr std::uint32_t times = 0x8019ED08;          // u32[8] by place
constexpr std::uint32_t player_slot = 0x8019E20F;
constexpr std::uint32_t car_table = 0x8019ED30;      // u8[3][10]: in field, total, last race
constexpr std::uint32_t standings = 0x8019ED50;
constexpr std::uint32_t ranks = 0x8019E200;          // u8[8]
constexpr std::uint32_t field_cars = 0x8019E208;     // u8[7]
constexpr std::uint32_t racers = 0x8013FC88;         // 84-byte records, +0x58 the place
constexpr std::uint32_t base_times = 0x800973E0;     // u32, 24 by class, 4 by race
constexpr std::uint32_t whole_race = 0x80097428;     // s32 by race
constexpr std::uint32_t points = 0x80097980;         // u8[8] by place
constexpr std::uint32_t qualifying = 0x80097988;     // u8 by race
} // namespace res

namespace st {
// Byte offsets of the eight-row columns inside the standings block. The two win counters are
// single bytes behind the last column and are reached as row 0 of offsets 40 and 41.
constexpr std::uint32_t car = 0, rank_index = 8, movement = 16, total = 24, last = 32, type4_wins = 40,
                        type3_wins = 41;
} // namespace st

// The option bytes used here are 4 for the class, 5 for the player's car, 9 for the finishing
// place counted from 1, 11 for the race index and 12 for the outcome that func_8002DF78 leaves.
constexpr std::uint32_t opt(std::uint32_t offset) { return addr::game_options + offset; }
// Given to a player with no completed lap. func_80029514 compares a stored time with exactly this
// value to print a text in place of a time, so its own copy of the constant must stay equal.
constexpr std::uint32_t no_lap_time = 181000000;

// Steps the linear congruential generator modulo 2^32, stores the new state and returns its bits
// 16 to 30, a value from 0 to 32767.
std::uint32_t draw(std::uint8_t* rdram) {
    const std::uint32_t seed = mem_w(rdram, res::seed) * 1103515245u + 12345u;
    mem_w(rdram, res::seed) = seed;
    return (seed >> 16) & 0x7FFF;
}

// The sign matters: the player's slot is written as 0xFF and has to read back as -1, while
// computer cars read as their number.
std::int8_t entrant(std::uint8_t* rdram, std::uint32_t n) { return std::int8_t(mem_b(rdram, res::entrants + n)); }
std::uint8_t player_car(std::uint8_t* rdram) { return mem_b(rdram, opt(5)); }
std::int32_t race_index(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, opt(11))); }

// Returns a reference into game memory, so the callers both read and assign, increment or swap
// table cells through it.
std::uint8_t& standing(std::uint8_t* rdram, std::uint32_t column, std::uint32_t k) {
    return mem_b(rdram, res::standings + column + k);
}
// Rows are ten bytes, one per car number 0 to 9: row 0 marks the cars of the field, row 1 holds
// the series total and row 2 the points of the latest race.
std::uint8_t& car_row(std::uint8_t* rdram, std::uint32_t row, std::uint32_t car) {
    return mem_b(rdram, res::car_table + 10 * row + car);
}

// A car for slot n: proposals from `pool` (drawn by `propose`) until one differs from the earlier
// slots (and, when `check_player`, from the player's car). When no car of the pool is free, the
// lowest free car 0 to 9 is taken without a draw, so that a full pool cannot draw for ever.
template <typename Propose>
std::uint8_t pick_car(std::uint8_t* rdram, std::uint32_t n, const std::uint8_t* pool, std::uint32_t pool_size,
                      bool check_player, Propose propose) {
    // Looks only at the slots before n. Later slots may still hold the placeholder 0 or an old car
    // and must not block a choice; the player's slot is -1 and matches no car number.
    const auto free = [&](std::int32_t car, bool with_player) {
        if (with_player && car == player_car(rdram)) return false;
        for (std::uint32_t k = 0; k < n; k++) {
            if (entrant(rdram, k) == std::int8_t(car)) return false;
        }
        return true;
    };
    bool any = false;
    // Tests the whole pool without drawing, so that the loop below starts only when at least one
    // proposal can succeed.
    for (std::uint32_t i = 0; i < pool_size && !any; i++) any = free(pool[i], check_player);
    if (!any) {
        // Here the player's car is excluded whatever `check_player` says, and the seed stays
        // untouched.
        for (std::int32_t car = 0; car < 10; car++) {
            if (free(car, true)) return std::uint8_t(car);
        }
        return 0;
    }
    // Rejected proposals cost a draw each, so the number of seed steps per slot varies. `propose`
    // has to be able to reach every car of `pool`, or this loop might never meet the free one.
    for (;;) {
        const std::uint8_t car = propose(draw(rdram));
        if (free(car, check_player)) return car;
    }
}

// Entrants and cars by place are written together: pick_car reads the entrants to reject
// duplicates for later slots, and the result pages read the cars.
void place_car(std::uint8_t* rdram, std::uint32_t n, std::uint8_t car) {
    mem_b(rdram, res::entrants + n) = car;
    mem_b(rdram, res::cars + n) = car;
}

} // namespace
} // namespace kravel::front_end

using namespace kravel::front_end;

// Settles the finishing order after a race and leaves the cars by place and the player's place in
// option byte 9. It has to run before func_8002DF78, which awards points from both.
KRAVEL_FUNC(func_8002D4B0) {
    // The value is thrown away, but the step moves the seed for each game type, even those that
    // generate no times.
    draw(rdram);
    const std::int8_t type = std::int8_t(mem_b(rdram, addr::game_type));
    const std::uint32_t race_times = addr::player_race_times;
    if (type == 2 || type == 4) {
        const std::uint8_t laps = mem_b(rdram, race_times + 1);
        const std::uint32_t lap_1 = mem_w(rdram, race_times + 8), lap_2 = mem_w(rdram, race_times + 12);
        // The byte at +1 counts the lap being driven, so 3 or more means that two laps have times
        // and the smaller counts, while 2 means one time. With 41000000 and 40000000 stored, the
        // player gets 40000000.
        const std::uint32_t player = laps >= 3 ? (lap_1 < lap_2 ? lap_1 : lap_2) : laps == 2 ? lap_1 : no_lap_time;
        const std::int32_t series_class = std::int8_t(mem_b(rdram, opt(4)));
        // The table has a row of six words per class: class 1, race 2 reads the word at 24 + 8 =
        // 32 bytes.
        const std::uint32_t base = mem_w(rdram, res::base_times + std::uint32_t(24 * series_class + 4 * race_index(rdram)));
        // `n` is the place being filled and `i` the number of times generated so far; they are
        // equal until the player is inserted, then `n` runs one ahead.
        std::uint32_t n = 0, i = 0;
        bool placed = false;
        while (n < 8) {
            const std::uint32_t r = draw(rdram);
            // A whole number of thousands from 0 to 1499000. For i = 2 and r = 9000, 9000 / 4 =
            // 2250, modulo 1500 is 750, so the fraction is 750000.
            const std::uint32_t fraction = 1000 * ((r / (i + 2)) % 1500);
            // The step of 5000000 exceeds the largest fraction, so the first seven times rise
            // strictly and need no sort. An eighth time is generated only if the player is still
            // unplaced; it is at least `no_lap_time`, so a player without a lap is placed by then
            // at the latest.
            const std::uint32_t t = i < 7 ? base + 5000000 * i + fraction : no_lap_time + fraction;
            // On equal times the player goes ahead of the computer car.
            if (!placed && t >= player) {
                mem_w(rdram, res::times + 4 * n) = player;
                mem_b(rdram, res::entrants + n) = 0xFF;
                mem_b(rdram, res::cars + n) = player_car(rdram);
                // `i + 1` equals `n + 1` here, because nothing but generated times has been placed
                // before the player.
                mem_b(rdram, opt(9)) = std::uint8_t(i + 1);
                mem_b(rdram, res::player_slot) = std::uint8_t(n);
                n++;
                placed = true;
            }
            // When the player has just taken the last place, the time generated in this turn has
            // no row left and is dropped.
            if (n < 8) {
                mem_w(rdram, res::times + 4 * n) = t;
                // A placeholder that func_8002DA2C replaces. Anything but -1 would do, since -1 is
                // how that routine finds the player's slot.
                mem_b(rdram, res::entrants + n) = 0;
            }
            n++;
            i++;
        }
        // Must come after the loop, because the choice of cars depends on which slot the player
        // landed in.
        call_at(rdram, ctx, 0x8002DA2C);
    } else if (type == 1 || type == 3) {
        // The lap counter passes the number of laps only when the last lap is complete.
        const bool finished = mem_b(rdram, race_times + 1) > mem_b(rdram, race_times + 0);
        const std::uint8_t place = mem_b(rdram, race_times + 3);
        if (finished) {
            // Racer records 1 to 7 belong to the computer entrants in slot order; the player's
            // slot does not advance `c`. The places in them count from 1 and, with the player's,
            // must cover 1 to 8 once each, or a row keeps an older car.
            std::uint32_t c = 0;
            for (std::uint32_t k = 0; k < 8; k++) {
                if (entrant(rdram, k) == -1) {
                    mem_b(rdram, res::cars + place - 1) = player_car(rdram);
                } else {
                    c++;
                    const std::uint8_t q = mem_b(rdram, res::racers + 84 * c + 0x58);
                    mem_b(rdram, res::cars + q - 1) = std::uint8_t(entrant(rdram, k));
                }
            }
            mem_b(rdram, opt(9)) = place;
        } else {
            // For an unfinished race the recorded places are not used: the computer cars keep
            // their entrant order in rows 0 to 6 and the player is put last, as place 8.
            std::uint32_t j = 0;
            for (std::uint32_t k = 0; k < 8 && j < 7; k++) {
                if (entrant(rdram, k) != -1) mem_b(rdram, res::cars + j++) = std::uint8_t(entrant(rdram, k));
            }
            mem_b(rdram, res::cars + 7) = player_car(rdram);
            mem_b(rdram, opt(9)) = 8;
        }
    }
}

// Gives a car to each computer slot. Type 2 and the first race of type 4 draw from cars 1 to 5 for
// the leading slots and 6 to 9 for the rest; later races of type 4 shuffle the seven cars stored
// in the first one.
KRAVEL_FUNC(func_8002DA2C) {
    (void)ctx;
    const std::int8_t type = std::int8_t(mem_b(rdram, addr::game_type));
    const std::int32_t race = race_index(rdram);
    const std::uint8_t car = player_car(rdram);
    // The number of low cars left for the computer: four when the player drives one of cars 1 to
    // 5, otherwise all five.
    std::uint32_t m = car >= 1 && car <= 5 ? 4 : 5;
    if (type == 2 || (type == 4 && race == 0)) {
        const bool series = type == 4;
        static constexpr std::uint8_t low[5] = {1, 2, 3, 4, 5}, high[4] = {6, 7, 8, 9};
        std::uint32_t field = 0;
        for (std::uint32_t n = 0; n < 8; n++) {
            if (entrant(rdram, n) == -1) {
                // The player's own slot lies among the leading ones, so the limit moves by one to
                // keep the same number of low cars. With player car 3 in slot 2, slots 0, 1, 3 and
                // 4 share cars 1, 2, 4 and 5, and slots 5 to 7 draw from 6 to 9.
                if (n < m) m++;
                continue;
            }
            const bool early = n < m;
            const std::uint8_t pick =
                pick_car(rdram, n, early ? low : high, early ? 5 : 4, true,
                         [&](std::uint32_t r) { return std::uint8_t(early ? r % 5 + 1 : r % 4 + 6); });
            place_car(rdram, n, pick);
            if (series && field < 7) mem_b(rdram, res::field_cars + field++) = pick;
        }
        if (series) {
            // Sorting puts the low cars in front. The later races rely on this when they split the
            // field at `m` without storing the split itself.
            for (std::uint32_t k = 0; k < 6; k++) {
                for (std::uint32_t j = k + 1; j < 7; j++) {
                    std::uint8_t& a = mem_b(rdram, res::field_cars + k);
                    std::uint8_t& b = mem_b(rdram, res::field_cars + j);
                    if (b < a) std::swap(a, b);
                }
            }
        }
    } else if (type == 4) {
        std::uint8_t field[7];
        for (std::uint32_t k = 0; k < 7; k++) field[k] = mem_b(rdram, res::field_cars + k);
        // `m` must keep splitting the field into its low and high parts, so the slot limit that
        // moves past the player is a separate variable.
        std::uint32_t l = m;
        for (std::uint32_t n = 0; n < 8; n++) {
            if (entrant(rdram, n) == -1) {
                if (n < l) l++;
                continue;
            }
            const bool early = n < l;
            // The player's car need not be checked: it was kept out of the field when that was
            // drawn, provided the player still drives the same car.
            const std::uint8_t pick =
                pick_car(rdram, n, early ? field : field + m, early ? m : 7 - m, false,
                         [&](std::uint32_t r) { return early ? field[r % m] : field[m + r % (7 - m)]; });
            place_car(rdram, n, pick);
        }
    }
}

// Clears the series state and marks the cars of the field, so the entrants must be set before it
// runs. The marks have to name eight different cars for func_8002DF78 to fill all eight rows.
KRAVEL_FUNC(func_8002E510) {
    (void)ctx;
    for (std::uint32_t i = 0; i < 30; i++) mem_b(rdram, res::car_table + i) = 0;
    for (std::uint32_t k = 0; k < 8; k++) {
        standing(rdram, st::car, k) = 0;
        standing(rdram, st::movement, k) = 0;
        standing(rdram, st::total, k) = 0;
        standing(rdram, st::last, k) = 0;
        mem_b(rdram, res::ranks + k) = 0;
    }
    standing(rdram, st::type4_wins, 0) = 0;
    standing(rdram, st::type3_wins, 0) = 0;
    for (std::uint32_t n = 0; n < 8; n++) {
        const std::int8_t e = entrant(rdram, n);
        car_row(rdram, 0, e == -1 ? player_car(rdram) : std::uint8_t(e)) = 1;
    }
}

// Books one race into the series. Type 4 only counts wins; type 3 adds points by place, sorts the
// standings, derives movement and shared ranks and records how the player stands against the next
// threshold. Calling it twice for one later race adds the points twice.
KRAVEL_FUNC(func_8002DF78) {
    (void)ctx;
    const std::int8_t type = std::int8_t(mem_b(rdram, addr::game_type));
    const bool won = mem_b(rdram, opt(9)) == 1;
    if (type == 4) {
        if (won) standing(rdram, st::type4_wins, 0)++;
        return;
    }
    if (type != 3) return;
    const std::int32_t r = race_index(rdram);
    const auto points = [&](std::uint32_t k) { return mem_b(rdram, res::points + k); };
    // The field's cars in ascending car number into the standings' columns.
    const auto refill = [&](bool with_car) {
        std::uint32_t k = 0;
        for (std::uint32_t c = 0; c < 10 && k < 8; c++) {
            if (car_row(rdram, 0, c) == 0) continue;
            if (with_car) standing(rdram, st::car, k) = std::uint8_t(c);
            standing(rdram, st::total, k) = car_row(rdram, 1, c);
            standing(rdram, st::last, k) = car_row(rdram, 2, c);
            k++;
        }
    };
    const auto swap_columns = [&](std::uint32_t column, std::uint32_t k, std::uint32_t j) {
        std::swap(standing(rdram, column, k), standing(rdram, column, j));
    };
    // The first race assigns the points and so needs no old totals. Movement is left at the 0 set
    // by the reset.
    if (r == 0) {
        for (std::uint32_t k = 0; k < 8; k++) {
            const std::uint8_t c = mem_b(rdram, res::cars + k);
            standing(rdram, st::car, k) = c;
            car_row(rdram, 1, c) = points(k);
            car_row(rdram, 2, c) = points(k);
            // The eighth car is stored with rank 7, like the seventh, and the next race measures
            // movement against that.
            mem_b(rdram, res::ranks + k) = std::uint8_t(k < 7 ? k + 1 : 7);
        }
        // The car column already has the finishing order, so only the points are refilled and
        // sorted. They line up with their cars as long as the points table does not rise from one
        // place to the next.
        refill(false);
        for (std::uint32_t k = 0; k < 7; k++) {
            for (std::uint32_t j = k + 1; j < 8; j++) {
                if (standing(rdram, st::total, k) < standing(rdram, st::total, j)) {
                    swap_columns(st::total, k, j);
                    swap_columns(st::last, k, j);
                }
            }
        }
    } else {
        std::uint8_t old_car[8];
        for (std::uint32_t k = 0; k < 8; k++) {
            const std::uint8_t c = mem_b(rdram, res::cars + k);
            // The total is one byte and wraps past 255.
            car_row(rdram, 1, c) = std::uint8_t(car_row(rdram, 1, c) + points(k));
            car_row(rdram, 2, c) = points(k);
            // The old order must be saved before refill(true) overwrites the car column; `ranks`
            // is still in this old order.
            old_car[k] = standing(rdram, st::car, k);
        }
        refill(true);
        for (std::uint32_t k = 0; k < 7; k++) {
            for (std::uint32_t j = k + 1; j < 8; j++) {
                const std::uint8_t tk = standing(rdram, st::total, k), tj = standing(rdram, st::total, j);
                // Higher totals go first, and equal totals are ordered by the points of the latest
                // race. Car, total and last points must be swapped together to stay one row.
                if (tk < tj || (tk == tj && standing(rdram, st::last, k) < standing(rdram, st::last, j))) {
                    swap_columns(st::car, k, j);
                    swap_columns(st::total, k, j);
                    swap_columns(st::last, k, j);
                }
            }
        }
        std::uint8_t rank[8];
        rank[0] = 1;
        for (std::uint32_t k = 1; k < 8; k++) {
            // Equal totals share a rank and the next one skips ahead: totals 30, 24, 24, 18 give
            // ranks 1, 2, 2, 4. The tie-break on the latest race does not separate ranks.
            rank[k] = standing(rdram, st::total, k) == standing(rdram, st::total, k - 1) ? rank[k - 1] : std::uint8_t(k + 1);
        }
        for (std::uint32_t k = 0; k < 8; k++) {
            std::uint8_t movement = 0;
            for (std::uint32_t i = 0; i < 8; i++) {
                if (old_car[i] != standing(rdram, st::car, k)) continue;
                const std::uint8_t before = mem_b(rdram, res::ranks + i);
                // A smaller rank than before is a climb and gives 1, a larger one gives 2;
                // func_8002B128 picks its marker picture by this value.
                movement = rank[k] == before ? 0 : rank[k] < before ? 1 : 2;
                break;
            }
            standing(rdram, st::movement, k) = movement;
        }
        // Stored only after all movements are known, since the loop above still compares with the
        // old ranks.
        for (std::uint32_t k = 0; k < 8; k++) mem_b(rdram, res::ranks + k) = rank[k];
    }
    // The same ranking counted from 0, for use as a picture index: totals 30, 24, 24, 18 give 0,
    // 1, 1, 3.
    standing(rdram, st::rank_index, 0) = 0;
    for (std::uint32_t k = 1; k < 8; k++) {
        standing(rdram, st::rank_index, k) = standing(rdram, st::total, k) == standing(rdram, st::total, k - 1)
                                                 ? standing(rdram, st::rank_index, k - 1)
                                                 : std::uint8_t(k);
    }
    if (won) standing(rdram, st::type3_wins, 0)++;
    for (std::uint32_t k = 0; k < 8; k++) {
        if (standing(rdram, st::car, k) != player_car(rdram)) continue;
        // The threshold is the entry after the current race's, so in race 0 the player is measured
        // against entry 1.
        const std::int32_t q = mem_b(rdram, res::qualifying + 1 + std::uint32_t(r));
        const std::int32_t total = standing(rdram, st::total, k);
        if (total >= q) {
            mem_b(rdram, opt(12)) = 8;
        } else {
            const std::int32_t d = q - total;
            std::uint32_t v = 6;
            while (v > 0 && d < points(v - 1)) v--;
            mem_b(rdram, opt(12)) = v > 0 ? std::uint8_t(v) : 255;
        }
        break;
    }
}

// Estimates the full race time as the time so far plus the time per unit of progress multiplied by
// the units left. With 60000000 elapsed, progress 2000.5 and a whole race of 3000, the rate
// truncates to 29992 and the result is 60000000 + 29992 * 1000 = 89992000.
KRAVEL_FUNC(func_8002D8CC) {
    const std::uint32_t elapsed = mem_w(rdram, addr::player_race_times + 0x40);
    const float progress = load_float(rdram, addr::player_race_times + 0x80);
    const std::int32_t whole = std::int32_t(mem_w(rdram, res::whole_race + std::uint32_t(4 * race_index(rdram))));
    const std::uint32_t mode = kravel::fcsr_read();
    // Mode 1 is rounding toward zero on this processor. It covers the conversion of `elapsed`,
    // which a float cannot hold exactly in general above 2^24, while the division runs in the
    // caller's mode; `volatile` keeps both operations between the right mode writes.
    kravel::fcsr_write(1);
    const std::uint32_t p = trunc_u(progress);
    volatile float e = float(elapsed);
    kravel::fcsr_write(mode);
    volatile float ratio = e / progress;
    kravel::fcsr_write(1);
    const std::uint32_t q = trunc_u(ratio);
    kravel::fcsr_write(mode);
    // Unsigned arithmetic wraps, so progress beyond the whole distance still comes out as a
    // subtraction.
    ret(ctx, std::int32_t(elapsed + q * (std::uint32_t(whole) - p)));
}
