/*
 * Plays the part of a few game routines for tests: the sprite and geometry doubles take their
 * arguments from registers r4 to r7, read and write RDRAM, and hand a float result back in f0
 * where there is one. A constant table ties them to their N64 addresses, and report() searches
 * that same table to tell the observer which one was called. Separate atomics carry a test's
 * settings into the mode 4 module double and the two front-end wrappers, so a test sets them
 * before the game code gets there.
 */
#include "kravel_test/game_doubles.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "mips_reference/geometry_doubles.h"

#include "kravel/rom_contents.h"

namespace kravel_test::doubles {

namespace {

using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;

std::atomic<Observer> observer{nullptr};

// Declared ahead of the table because report() needs the entries while the entries need the
// doubles, which call report().
std::span<const kravel::TranslatedFunction> all();

void report(std::uint32_t vram, std::uint8_t* rdram, kravel_context* ctx) {
    // Loading the pointer once keeps the null test and the call on the same observer even if
    // set_observer() runs in between.
    if (Observer o = observer.load()) {
        for (const kravel::TranslatedFunction& f : all()) {
            if (f.vram == vram) o(f, rdram, ctx);
        }
    }
}

std::atomic<int> front_end_start{-1};
// Set once the front-end request has gone out; start_in_front_end() clears it so that a new start
// asks again.
std::atomic<bool> front_end_requested{false};

// What the race code leaves for the front end: a 3-lap race of player 1 (laps 50, 70 and 72 s,
// 192 s in all) and, for game type 5, player 2's (laps 55, 66 and 77 s, 198 s) with player 1 first.
void put_race_times(std::uint8_t* rdram, std::int8_t game_type) {
    constexpr std::uint32_t record = 0x8016C2B0;
    mem_b(rdram, record + 0) = 3;
    mem_b(rdram, record + 1) = 4;
    mem_b(rdram, record + 2) = game_type == 5 ? 4 : 0;
    mem_b(rdram, record + 3) = game_type == 5 ? 1 : 0;
    const std::uint32_t laps_1[3] = {50000000, 70000000, 72000000}, laps_2[3] = {55000000, 66000000, 77000000};
    for (std::uint32_t k = 1; k <= 3; k++) {
        // Times are in microseconds. With k from 1 to 3, player 1's laps land at offsets 0x08,
        // 0x0C and 0x10 and player 2's at 0x24, 0x28 and 0x2C, which are zeroed for the other game
        // types.
        mem_w(rdram, record + 4 + 4 * k) = laps_1[k - 1];
        mem_w(rdram, record + 0x20 + 4 * k) = game_type == 5 ? laps_2[k - 1] : 0;
    }
    mem_w(rdram, record + 0x3C) = 192000000;
    mem_w(rdram, record + 0x40) = game_type == 5 ? 198000000 : 0;
}

// Reinterprets the word's bits instead of converting its value: 0x3F800000 reads as 1.0.
float load_f(std::uint8_t* rdram, std::uint32_t address) { return std::bit_cast<float>(mem_w(rdram, address)); }
void store_f(std::uint8_t* rdram, std::uint32_t address, float v) {
    if (address != 0) mem_w(rdram, address) = std::bit_cast<std::uint32_t>(v);
}

void load_floats(std::uint8_t* rdram, std::uint32_t address, float* out, int n) {
    for (int i = 0; i < n; i++) out[i] = load_f(rdram, address + 4 * std::uint32_t(i));
}

void intersect_line_plane_double(std::uint8_t* rdram, kravel_context* ctx) {
    report(intersect_line_plane, rdram, ctx);
    float plane[4], p[3], v[3], hit[3];
    load_floats(rdram, std::uint32_t(ctx->r5), plane, 4);
    load_floats(rdram, std::uint32_t(ctx->r6), p, 3);
    load_floats(rdram, std::uint32_t(ctx->r7), v, 3);
    const float distance = kt_intersect_line_plane(hit, plane, p, v);
    // At -1.0 there is no hit point and the local array holds nothing usable, so the caller's
    // vector keeps its old contents.
    if (distance != -1.0f) {
        for (std::uint32_t i = 0; i < 3; i++) store_f(rdram, std::uint32_t(ctx->r4) + 4 * i, hit[i]);
    }
    ctx->f0.fl = distance;
}

// The address is a template parameter so that one body yields a separate function for each table
// entry, and each reports under its own address.
template <std::uint32_t vram, int normalise>
void edge_double(std::uint8_t* rdram, kravel_context* ctx) {
    report(vram, rdram, ctx);
    float p0[3], p1[3], d[3], q[3];
    load_floats(rdram, std::uint32_t(ctx->r4), p0, 3);
    load_floats(rdram, std::uint32_t(ctx->r5), p1, 3);
    load_floats(rdram, std::uint32_t(ctx->r6), d, 3);
    load_floats(rdram, std::uint32_t(ctx->r7), q, 3);
    ctx->f0.fl = kt_edge_distance(p0, p1, d, q, normalise);
}

void sprite_drawer_double(std::uint8_t* rdram, kravel_context* ctx) {
    report(sprite_drawer, rdram, ctx);
    const std::uint32_t head_word = std::uint32_t(ctx->r4), record = std::uint32_t(ctx->r7);
    // The record's offset is signed: a halfword of 0xFFF8 is widened to -8, and the unsigned
    // addition wraps to x - 8.
    const std::uint32_t x = std::uint32_t(ctx->r5) + std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, record + 8))));
    const std::uint32_t y = std::uint32_t(ctx->r6) + std::uint32_t(std::int32_t(std::int16_t(mem_h(rdram, record + 10))));
    std::uint32_t head = mem_w(rdram, head_word);
    const auto put = [&](std::uint32_t w0, std::uint32_t w1) {
        mem_w(rdram, head) = w0;
        mem_w(rdram, head + 4) = w1;
        head += 8;
    };
    // Corners are in 10.2 fixed point, cut to 12 bits, lower right first. For x = 100 and y = 50
    // the words are 0xE41D0108 (116 x 4 and 66 x 4) and 0x001900C8 (100 x 4 and 50 x 4).
    put(0xE4000000 | ((x + 16) * 4 & 0xFFF) << 12 | ((y + 16) * 4 & 0xFFF), (x * 4 & 0xFFF) << 12 | (y * 4 & 0xFFF));
    // The rectangle command is completed by two more: the texture start, here 0, 0, then the steps
    // per pixel, where 0x0400 is 1.0 in 5.10 fixed point.
    put(0xB4000000, 0);
    put(0xB3000000, 0x04000400);
    // Storing the advanced pointer, 24 bytes on, lets the next writer append after these three
    // commands.
    mem_w(rdram, head_word) = head;
}

constexpr kravel::TranslatedFunction table[] = {
    {sprite_drawer, sprite_drawer_double, "sprite_drawer"},
    {intersect_line_plane, intersect_line_plane_double, "intersect_line_plane"},
    {edge_distance, edge_double<edge_distance, 1>, "func_8000970C"},
    {edge_side, edge_double<edge_side, 0>, "func_8000983C"},
};

std::span<const kravel::TranslatedFunction> all() { return table; }

// Game mode 4's neighbours.
std::atomic<int> pak_module_calls{0}, pak_module_after{0}, pak_module_next{0};

void pak_module_double(std::uint8_t* rdram, kravel_context* ctx) {
    report(mode4::pak_module, rdram, ctx);
    // With a setting of 3, calls 1 and 2 return here and call 3 hands over and restarts the count.
    // At 0 or below the call is not even counted.
    if (pak_module_after.load() <= 0 || ++pak_module_calls < pak_module_after.load()) return;
    pak_module_calls = 0;
    mem_w(rdram, 0x8008F294) = std::uint32_t(pak_module_next.load());
    mem_b(rdram, 0x8008EEA0) = 1;
}

// Compares addresses only, not names or functions, and keeps the order of the doubles; an empty
// shipped list gives all of them back.
std::vector<kravel::TranslatedFunction> beside(std::span<const kravel::TranslatedFunction> doubles,
                                               std::span<const kravel::TranslatedFunction> shipped) {
    std::vector<kravel::TranslatedFunction> out;
    for (const kravel::TranslatedFunction& d : doubles) {
        bool taken = false;
        for (const kravel::TranslatedFunction& f : shipped) taken = taken || f.vram == d.vram;
        if (!taken) out.push_back(d);
    }
    return out;
}

} // namespace

std::span<const kravel::TranslatedFunction> game_doubles() { return all(); }

void start_in_front_end(int game_type) {
    front_end_start = game_type;
    front_end_requested = false;
}

void front_end_game_state_start(std::uint8_t* rdram, kravel_context* ctx, kravel_func real_start) {
    // The real routine runs first so that the values below replace whatever it stored in the same
    // places.
    real_start(rdram, ctx);
    const int type = front_end_start.load();
    if (type < 0) return;
    mem_w(rdram, 0x8013FF80) = 6;
    mem_w(rdram, 0x8013FF84) = 6;
    mem_b(rdram, 0x8013FF90) = std::uint8_t(type);
    if (type == 5) mem_b(rdram, 0x80081FD4) = 2;
    put_race_times(rdram, std::int8_t(type));
}

// The start type is tested before the exchange, so steps taken under the usual start do not use up
// the one request.
void front_end_game_mode_step(std::uint8_t* rdram, kravel_context* ctx, kravel_func real_step) {
    // The boot requests its first mode after the game-state start: the front-end start's request
    // comes with the first step.
    if (front_end_start.load() >= 0 && !front_end_requested.exchange(true)) mem_w(rdram, 0x8013FF84) = 6;
    real_step(rdram, ctx);
}

std::vector<kravel::TranslatedFunction> game_doubles_beside(std::span<const kravel::TranslatedFunction> shipped) {
    return beside(all(), shipped);
}


kravel::TranslatedFunction pak_module_stand_in() { return {mode4::pak_module, pak_module_double, "func_800464E0"}; }

void script_pak_module(int after_calls, int next_module) {
    pak_module_calls = 0;
    // The target module is stored before the call count that switches the hand-over on, so a
    // double that was idle cannot hand over to the previous target.
    pak_module_next = next_module;
    pak_module_after = after_calls;
}

void set_observer(Observer o) { observer.store(o); }

} // namespace kravel_test::doubles
