// The front end's flow between its screens after a race: the set-up before a screen starts, the
// start of leaving (fade time and music ramp), the option choice of the results pages, and what
// follows a completed fade-out, with the progress of a race series and its awards.
#include "front_end/front_end.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

namespace kravel::front_end {
namespace {

namespace flow {
constexpr std::uint32_t choice = 0x8019E1F0;           // u8: 0 continue, 1 leave to mode 3
constexpr std::uint32_t nothing_chosen = 0x8008B4A4;   // s32: -1 nothing chosen
constexpr std::uint32_t series_reset = 0x8008EAD4;     // u8
constexpr std::uint32_t time_panel = 0x8019E1EC;       // u32
constexpr std::uint32_t standings_view = 0x8019E1F3;   // u8
// Entry 0 serves type 0 with a choice made, entry 1 the first page of types 1, 2 and 4, entries 2
// and 3 the first two pages of type 3, and entry 4 the return to "continue" in the option choice.
constexpr std::uint32_t fade_times = 0x800973C0;       // f32 x 5
constexpr std::uint32_t qualifying = 0x80097988;       // u8 by race
constexpr std::uint32_t totals = 0x8019ED3A;           // series table row 1, by car
constexpr std::uint32_t standings = 0x8019ED50;        // +0 cars, +40 and +41 the wins counters
constexpr std::uint32_t awards = 0x8008B4A8;           // halfword: set << 6; byte +1: count << 2
constexpr std::uint32_t perfect = 0x8008B4AC;          // byte: set << 2; halfword: count << 7
} // namespace flow

constexpr std::uint32_t level = 0x6E14;
// The options used here are byte 4, the series class, byte 5, the player's car, and byte 11, the
// index of the current race.
constexpr std::uint32_t opt(std::uint32_t offset) { return addr::game_options + offset; }

void put_colour(std::uint8_t* rdram, std::uint32_t at, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    mem_b(rdram, at) = r;
    mem_b(rdram, at + 1) = g;
    mem_b(rdram, at + 2) = b;
    mem_b(rdram, at + 3) = a;
}

std::int8_t type(std::uint8_t* rdram) { return std::int8_t(mem_b(rdram, addr::game_type)); }
std::int32_t page(std::uint8_t* rdram) { return std::int32_t(mem_w(rdram, addr::frontend_page)); }
std::uint8_t choice(std::uint8_t* rdram) { return mem_b(rdram, flow::choice); }
bool nothing_chosen(std::uint8_t* rdram) { return std::int32_t(mem_w(rdram, flow::nothing_chosen)) == -1; }

// Used where the front end is about to be left: it requests the leaving sound and sets a fixed
// fade of one second instead of a table entry.
void ramp(std::uint8_t* rdram) {
    mem_b(rdram, addr::frontend_leave_sound) = 1;
    store_float(rdram, addr::frontend_fade_seconds, 1.0f);
}
// Copies the float's bit pattern as a word; n must be 0 to 4.
void fade_time(std::uint8_t* rdram, std::uint32_t n) {
    mem_w(rdram, addr::frontend_fade_seconds) = mem_w(rdram, flow::fade_times + 4 * n);
}

// Clearing series_reset is left to the caller's flag, because only types 3 and 4 belong to a
// series.
void leave_to_title(std::uint8_t* rdram, bool reset_series) {
    mem_w(rdram, addr::frontend_next_mode) = 3;
    if (reset_series) mem_b(rdram, flow::series_reset) = 0;
}
void next(std::uint8_t* rdram, std::int8_t next_type, std::int32_t mode) {
    mem_b(rdram, addr::frontend_next_type) = std::uint8_t(next_type);
    mem_w(rdram, addr::frontend_next_mode) = std::uint32_t(mode);
}

// The title of the player's car in the award set (bits 6 to 15 of the halfword), with its count
// (bits 2 to 5 of the byte after it) and an exit flag when it is new.
void award_title(std::uint8_t* rdram, std::uint8_t car) {
    std::uint32_t value = 0;
    if (car == 2) value = 0x80;
    if (car == 3) value = 0x40;
    if (car == 4) value = 0x100;
    if (car == 5) value = 0x200;
    // Cars other than 2 to 5 have no title.
    if (value == 0) return;
    const std::uint16_t half = mem_h(rdram, flow::awards);
    if ((half >> 6 & value) != 0) return;
    mem_h(rdram, flow::awards) = std::uint16_t(half | value << 6);
    const std::uint8_t byte = mem_b(rdram, flow::awards + 1);
    // The count is raised modulo 16 without touching the neighbouring bits. A byte of 0x0C holds
    // count 3 and becomes 0x10, count 4. It is read after the halfword is written, since it is
    // that halfword's low byte.
    mem_b(rdram, flow::awards + 1) = std::uint8_t((byte & ~0x3C) | (((byte >> 2) + 1) & 0xF) << 2);
    mem_b(rdram, addr::frontend_exit_flags + 2)++;
}

// The perfect-series award of a class in its set (bits 2 to 7 of the byte), with its count (bits
// 7 to 9 of the halfword) and an exit flag when it is new.
void award_perfect(std::uint8_t* rdram, std::int8_t series_class) {
    std::uint32_t value = 0;
    if (series_class == 1) value = 0x20;
    if (series_class == 2) value = 0x10;
    if (value == 0) return;
    const std::uint8_t byte = mem_b(rdram, flow::perfect);
    if ((byte >> 2 & value) != 0) return;
    // The set must be written before the halfword is read below. The two overlap, so a halfword
    // read earlier would put back the old set. Class 1 stores 0x20 << 2 = 0x80 here.
    mem_b(rdram, flow::perfect) = std::uint8_t(byte | value << 2);
    const std::uint16_t half = mem_h(rdram, flow::perfect);
    // The three count bits straddle both bytes: mask 0x380 covers bits 7 to 9. A count of 1 is
    // 0x080 and becomes 0x100; 7 wraps to 0.
    mem_h(rdram, flow::perfect) = std::uint16_t((half & ~0x380) | (((half >> 7) + 1) & 7) << 7);
    mem_b(rdram, addr::frontend_exit_flags + 2)++;
}

// Picks the submode that follows the last race: 5 when both wins counters equal the number of
// races, otherwise 4. Class 0 has four races and gives no awards; the other classes have five. The
// title depends only on the player's car being first in the standings, so it can be won without a
// perfect series.
void series_end(std::uint8_t* rdram) {
    const std::int8_t series_class = std::int8_t(mem_b(rdram, opt(4)));
    const std::uint8_t wins_3 = mem_b(rdram, flow::standings + 41), wins_4 = mem_b(rdram, flow::standings + 40);
    if (series_class == 0) {
        mem_w(rdram, addr::submode_request) = wins_3 == 4 && wins_4 == 4 ? 5 : 4;
    } else {
        if (mem_b(rdram, flow::standings) == mem_b(rdram, opt(5))) award_title(rdram, mem_b(rdram, opt(5)));
        if (wins_3 == 5 && wins_4 == 5) {
            mem_w(rdram, addr::submode_request) = 5;
            award_perfect(rdram, series_class);
        } else {
            mem_w(rdram, addr::submode_request) = 4;
        }
    }
    mem_w(rdram, addr::frontend_next_mode) = 2;
}

} // namespace
} // namespace kravel::front_end

using namespace kravel::front_end;

// Resets the state that the other flow functions read, so it has to run before them: page 0,
// choice 0 (continue) and no leaving sound.
KRAVEL_FUNC(func_8002D350) {
    if (type(rdram) != 5) call_at(rdram, ctx, 0x80039868);
    put_colour(rdram, addr::choice_box_colour, 255, 97, 8, 100);
    put_colour(rdram, addr::choice_dim_colour, 0, 0, 0, 100);
    put_colour(rdram, addr::fade_colour, 0, 0, 0, 255);
    // The corners are inclusive and cover a 320 by 240 screen.
    const std::int16_t rect[4] = {0, 0, 319, 239};
    for (std::uint32_t i = 0; i < 4; i++) mem_h(rdram, addr::fade_rect + 2 * i) = std::uint16_t(rect[i]);
    mem_h(rdram, addr::music_channel_0 + 0x14) = level;
    music_request(rdram, 16, 0);
    // Slots are 24 bytes apart, so slots 4 and 5 start at bytes 96 and 120.
    for (std::uint32_t slot = 4; slot <= 5; slot++) {
        mem_h(rdram, addr::effect_slots + 24 * slot + 0x0C) = level;
        store_float(rdram, addr::effect_slots + 24 * slot + 0x14, 1.0f);
    }
    mem_w(rdram, addr::frontend_page) = 0;
    mem_w(rdram, flow::time_panel) = 0;
    mem_b(rdram, addr::name_entry_frames) = 0;
    mem_b(rdram, addr::name_entry_intro) = 0;
    mem_b(rdram, flow::standings_view) = 0;
    mem_b(rdram, addr::frontend_leave_sound) = 0;
    mem_b(rdram, flow::choice) = 0;
    mem_h(rdram, addr::name_entry_slide_x) = std::uint16_t(-5);
    mem_h(rdram, addr::name_entry_slide_x + 2) = 288;
    // Only the first two exit flags are cleared; the byte at +2, which the award functions
    // increment, keeps its value.
    mem_b(rdram, addr::frontend_exit_flags + 1) = 0;
    mem_b(rdram, addr::frontend_exit_flags) = 0;
}

// Sets the fade by where func_8002C480 will go when it completes. A change of page inside the
// front end takes a time from the table, and leaving uses ramp; type 0 with a choice made leaves
// with a table time. Combinations not listed keep the current fade time.
KRAVEL_FUNC(func_8002C300) {
    (void)ctx;
    const std::int32_t p = page(rdram);
    switch (type(rdram)) {
    case 0:
        if (nothing_chosen(rdram)) ramp(rdram);
        else fade_time(rdram, 0);
        break;
    case 1:
    case 2:
    case 4:
        if (p == 0) fade_time(rdram, 1);
        if (p == 1) ramp(rdram);
        break;
    case 3:
        if (p == 0) fade_time(rdram, 2);
        if (p == 1 && choice(rdram) == 0) fade_time(rdram, 3);
        if (p == 1 && choice(rdram) == 1) ramp(rdram);
        if (p == 2) ramp(rdram);
        break;
    case 5: ramp(rdram); break;
    default: break;
    }
}

KRAVEL_FUNC(func_8002CB40) {
    const std::int8_t code = std::int8_t(mem_b(rdram, addr::pad_1_code));
    // A code equal to the one in menu_input is ignored, and so is anything but 2 and -2. With two
    // options both directions do the same, so the sign is not used.
    if (code == std::int8_t(mem_b(rdram, addr::menu_input)) || (code != 2 && code != -2)) return;
    mem_b(rdram, flow::choice) ^= 1;
    sound_effect_request(rdram, 40, 4);
    // The fade time follows the highlighted option, so toggling back must restore the table value.
    // The leaving-sound flag is not touched here.
    if (choice(rdram) == 1) store_float(rdram, addr::frontend_fade_seconds, 1.0f);
    else fade_time(rdram, 4);
    (void)ctx;
}

// Runs once the fade-out is complete and either turns to the next page or sets the next type and
// mode. Types 1 and 2 lead to each other, as do 3 and 4; choice 1 leaves to mode 3 instead.
KRAVEL_FUNC(func_8002C480) {
    (void)ctx;
    const std::int32_t p = page(rdram);
    const std::uint32_t race_at = opt(11);
    const std::int8_t race = std::int8_t(mem_b(rdram, race_at));
    // Race indices start at 0, so the last is 3 in class 0 (four races) and 4 in the other classes
    // (five races).
    const std::int8_t last = mem_b(rdram, opt(4)) != 0 ? 4 : 3;
    switch (type(rdram)) {
    case 0: next(rdram, 0, nothing_chosen(rdram) ? 4 : 8); break;
    case 1:
    case 2:
    case 4:
        if (p == 0) {
            mem_w(rdram, addr::frontend_page) = 1;
        } else if (p == 1) {
            const std::int8_t t = type(rdram);
            if (choice(rdram) == 1) leave_to_title(rdram, t == 4);
            else if (t == 1) next(rdram, 2, 4);
            else if (t == 2) next(rdram, 1, 5);
            else next(rdram, 3, 5);
        }
        break;
    case 3:
        if (p == 0) {
            mem_w(rdram, addr::frontend_page) = 1;
        } else if (p == 1) {
            if (choice(rdram) == 1) {
                leave_to_title(rdram, true);
            } else {
                mem_w(rdram, addr::frontend_page) = 2;
                const std::uint8_t total = mem_b(rdram, flow::totals + mem_b(rdram, opt(5)));
                // A total equal to the threshold is enough: with a threshold of 10, a total of 9
                // clears the flag and 10 leaves it alone. The last race has no threshold because
                // no race follows it.
                if (race != last && mem_b(rdram, flow::qualifying + std::uint32_t(race)) > total) {
                    mem_b(rdram, addr::frontend_entry_done) = 0;
                }
            }
        } else if (p == 2) {
            if (choice(rdram) == 1) {
                leave_to_title(rdram, true);
            } else if (race != last) {
                next(rdram, 4, 5);
                // The flag cleared on page 1 is evaluated here, after page 2 has been shown.
                // Nonzero advances the series by one race; zero sends it back to race 0.
                if (mem_b(rdram, addr::frontend_entry_done) != 0) {
                    mem_b(rdram, race_at) = std::uint8_t(race + 1);
                } else {
                    mem_b(rdram, race_at) = 0;
                    mem_b(rdram, flow::series_reset) = 0;
                }
            } else {
                // Awards and submode are settled first, then the race index returns to 0 for the
                // next series.
                series_end(rdram);
                mem_b(rdram, race_at) = 0;
                mem_b(rdram, flow::series_reset) = 0;
            }
        }
        break;
    case 5: next(rdram, 5, 4); break;
    default: break;
    }
}
