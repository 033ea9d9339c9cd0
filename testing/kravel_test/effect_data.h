// The game data the vehicle effects read, for synthetic RDRAM and ROMs: the effects' constants
// (doubles and floats at their addresses), the flame offsets, the colour tables, the trail's side
// table, the puffs' launch entries and axis, the ground object's display-list table, and at every
// display list the effects name an end-of-list command, so that a renderer can follow each. The
// start matrix (0x80097130) is the course fixture's.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kravel_test/rdram.h"

namespace kravel_test::effect_data {

struct Word {
    std::uint32_t address;
    std::uint32_t value;
};

inline constexpr double pi = 3.141592653589793;

// Values that expectations name.
inline constexpr double fade_reference = 2.0, size_slope = 0.2371, size_base = 1.0137, size_upper_test = 1.4,
                        size_lower_test = 0.3;
inline constexpr float size_upper = 1.4f, size_lower = 0.3f;
inline constexpr double boost_threshold = 0.5, flicker_threshold = 1.5, flicker_step = 0.25, outer_length = 1.1,
                        inner_length = 0.6, outer_width = 0.8, dash_length = 1.75;
inline constexpr float conversion_10 = 1024.0f, conversion_11 = 2048.0f;
inline constexpr double tune_up = 0.05, tune_down = 0.125;
inline constexpr float preset_a[3] = {0.75f, 1.5f, 3.0f}, preset_b[3] = {2.0f, 0.25f, 4.5f};
inline constexpr std::uint32_t ground_lists = 0x8008F700, ground_list_base = 0x8008AE00;   // + 8 * type
inline constexpr std::uint32_t colour_table = 0x80082840;
inline constexpr std::uint32_t effect_lists[] = {0x8008AF00, 0x8008AF20, 0x8008AF40, 0x8008AF70, 0x8008AFA0,
                                                 0x8008AFD0, 0x8008ADE8, 0x8008AEB8, 0x8008AE50, 0x8008B000};

inline std::vector<Word> words() {
    std::vector<Word> out;
    const auto w = [&](std::uint32_t a, std::uint32_t v) { out.push_back({a, v}); };
    const auto f = [&](std::uint32_t a, float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        w(a, b);
    };
    const auto d = [&](std::uint32_t a, double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, 8);
        w(a, std::uint32_t(b >> 32));
        w(a + 4, std::uint32_t(b));
    };
    // Random numbers' neighbours: the conversions' divisors, the tuners' steps and presets.
    f(0x800962D0, conversion_10);
    f(0x800962D4, conversion_11);
    d(0x800962D8, tune_up);
    d(0x800962E0, tune_down);
    for (std::uint32_t i = 0; i < 3; i++) {
        f(0x800962E8 + 4 * i, preset_a[i]);
        f(0x800962F4 + 4 * i, preset_b[i]);
    }
    for (std::uint32_t k = 0; k < 10; k++) w(colour_table + 4 * k, 0x10203040u + 0x01020304u * k);
    // The ground object.
    d(0x80096308, fade_reference);
    d(0x80096310, size_slope);
    d(0x80096318, size_base);
    d(0x80096320, size_upper_test);
    f(0x80096328, size_upper);
    d(0x80096330, size_lower_test);
    f(0x80096338, size_lower);
    d(0x80096340, 180.0 / pi);
    d(0x80096348, 57.0);
    d(0x80096350, 58.0);
    for (std::uint32_t k = 0; k < 10; k++) w(ground_lists + 4 * k, ground_list_base + 8 * k);
    // Flames.
    d(0x80096370, boost_threshold);
    d(0x80096378, flicker_threshold);
    d(0x80096380, flicker_step);
    d(0x80096388, outer_length);
    d(0x80096390, inner_length);
    d(0x80096398, outer_width);
    d(0x800963A0, dash_length);
    d(0x800963A8, 0.6);
    d(0x800963B0, 2.0);
    d(0x800963B8, 0.3);
    d(0x800963C0, 3.0);
    d(0x800963C8, 0.8);
    for (std::uint32_t t = 0; t < 10; t++) {
        const float o[6] = {1.5f + 0.1f * float(t), 0.5f, -2.0f, -1.5f - 0.1f * float(t), 0.25f, -2.5f};
        for (std::uint32_t i = 0; i < 6; i++) f(0x80082CC0 + 24 * t + 4 * i, o[i]);
    }
    // Pulse.
    d(0x800963E0, 0.04);
    d(0x800963E8, 0.15);
    d(0x800963F0, 200.0);
    d(0x800963F8, 3.0);
    d(0x80096400, 2.0);
    // Burst.
    d(0x80096420, 0.02);
    d(0x80096428, 0.4);
    for (std::uint32_t e = 0; e < 4; e++) {
        for (std::uint32_t c = 0; c < 3; c++) w(0x8008B090 + 12 * e + 4 * c, 0xAB00 + 40 * e + 10 * c + 5);
    }
    // Trail and ring.
    const double trail[9] = {0.05, 2.0, 0.6, 1.5, 0.45, 1.0, 0.25, 0.7, 0.35};
    const std::uint32_t trail_at[9] = {0x80096438, 0x80096440, 0x80096448, 0x80096458, 0x80096460,
                                       0x80096470, 0x80096478, 0x80096480, 0x80096488};
    for (std::uint32_t i = 0; i < 9; i++) d(trail_at[i], trail[i]);
    f(0x80096450, 0.6f);
    f(0x80096468, 0.45f);
    for (std::uint32_t t = 0; t < 10; t++) f(0x8008B0E0 + 4 * t, 3.0f + 0.5f * float(t));
    d(0x800964A8, pi / 180.0);
    f(0x800964B0, 0.75f);
    d(0x800964B8, 0.5);
    // Glow.
    f(0x8009649C, 0.625f);
    // Puffs.
    d(0x800964C8, 0.9);
    f(0x800964D0, 0.55f);
    d(0x800964D8, 0.125);
    d(0x800964E0, 0.2);
    d(0x800964E8, 1.25);
    d(0x800964F0, 0.6);
    d(0x800964F8, 1.4);
    f(0x80096500, 0.3f);
    for (std::uint32_t k = 0; k < 8; k++) w(0x8008B11C + 4 * k, 0x20406080u + 0x11111111u * k);
    for (std::uint32_t k = 0; k < 3; k++) w(0x8008B13C + 4 * k, 0xC0A08000u + 0x10101000u * k + 0x77);
    for (std::uint32_t k = 0; k < 8; k++) {
        f(0x8008B150 + 12 * k, 0.5f - 0.125f * float(k));
        f(0x8008B154 + 12 * k, 0.75f + 0.0625f * float(k));
        f(0x8008B158 + 12 * k, -1.0f + 0.25f * float(k));
    }
    f(0x8008B1A4, 0.0f);
    f(0x8008B1A8, 1.0f);
    f(0x8008B1AC, 0.0f);
    w(0x8008B1B0, 0);
    // End-of-list commands at the effects' and the ground object's display lists.
    for (std::uint32_t a : effect_lists) {
        w(a, 0xB8000000);
        w(a + 4, 0);
    }
    for (std::uint32_t k = 0; k < 10; k++) {
        w(ground_list_base + 8 * k, 0xB8000000);
        w(ground_list_base + 8 * k + 4, 0);
    }
    return out;
}

inline void place(const Rdram& rdram) {
    for (const Word& x : words()) rdram.w(x.address) = x.value;
}

} // namespace kravel_test::effect_data
