// The game data game mode 8's screens read, for synthetic RDRAM and ROM images: the records
// screen's and the menu's first flags (initialisation requested, input on, no fade-in yet), the
// colours and row boxes, the view row 1 returns to, the image tables of the record view, the
// model's viewport and vectors, the time format, the f32 duration of the menu's music ramp, and
// the save image's two records (record 0 empty, record 1 holding data).
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "kravel_test/rom_builder.h"

namespace kravel_test::mode8_data {

inline constexpr std::uint32_t image_colour = 0xF0E0D0FF, box_colour = 0x30609078, side_colour = 0x112233C0,
                               frame_colour = 0xC0B0A0FF;
inline constexpr std::int16_t box_rects[2][4] = {{26, 58, 184, 76}, {26, 74, 184, 91}};
inline constexpr std::uint8_t first_view = 3;
inline constexpr char time_format[] = "%d'%02d\"%03d";
inline constexpr std::uint32_t format_at = 0x800978A0;
inline constexpr float ramp_seconds = 0.5f;   // f32 at 0x800978B0
inline constexpr std::uint32_t save_image = 0x8019FFF0;
inline std::uint32_t label_pixels(std::uint32_t k) { return 0x803A0000 + 0x200 * k; }
inline std::uint32_t entry_pixels(std::uint32_t k) { return 0x803A4000 + 0x400 * k; }
inline std::uint32_t entry_palette(std::uint32_t k) { return 0x803A8000 + 0x200 * k; }
inline std::uint32_t model_pixels(std::uint32_t j) { return 0x803AC000 + 0x400 * j; }
inline std::uint32_t model_palette(std::uint32_t j) { return 0x803B0000 + 0x200 * j; }

// Record n of the save image: model, variant, entry, time, holds data.
struct Saved {
    std::uint8_t model, variant, entry;
    std::uint32_t time;
    std::uint8_t held;
};
inline constexpr Saved saved[2] = {{4, 1, 2, 0, 0}, {7, 3, 5, 83456789, 1}};

inline std::vector<RomDatum> values() {
    std::vector<RomDatum> d = {
        {0x8008F1CC, 1, 1}, {0x8008F1D4, 1, 1}, {0x8008F1D0, 0, 1},
        {0x8008F224, 1, 1}, {0x8008F22C, 1, 1}, {0x8008F228, 0, 1},   // the menu's
        {0x800978B0, std::bit_cast<std::uint32_t>(ramp_seconds), 4},
        {0x8008F1C8, image_colour, 4}, {0x8008F1EC, box_colour, 4}, {0x8008F204, side_colour, 4},
        {0x8008ED60, frame_colour, 4}, {0x8008F220, first_view, 1},
        {0x8008ED50, 0x02800168, 4}, {0x8008ED54, 0x01FF0000, 4},   // the model's viewport (first half)
        {0x8008F208, 0x3F800000, 4}, {0x8008F214, 0x40000000, 4},   // the model's vectors (x)
    };
    for (std::uint32_t r = 0; r < 2; r++) {
        for (std::uint32_t i = 0; i < 4; i++) d.push_back({0x8008F1F0 + 8 * r + 2 * i, std::uint16_t(box_rects[r][i]), 2});
    }
    for (std::uint32_t k = 0; k < 6; k++) {
        d.push_back({0x8008ED08 + 4 * k, label_pixels(k), 4});
        d.push_back({0x8008F09C + 4 * k, entry_pixels(k), 4});
        d.push_back({0x8008F0B4 + 4 * k, entry_palette(k), 4});
    }
    for (std::uint32_t j = 0; j < 10; j++) {
        d.push_back({0x8008EEB0 + 4 * j, model_pixels(j), 4});
        d.push_back({0x8008EED8 + 4 * j, model_palette(j), 4});
    }
    for (std::uint32_t i = 0; i < sizeof time_format; i++) d.push_back({format_at + i, std::uint8_t(time_format[i]), 1});
    for (std::uint32_t n = 0; n < 2; n++) {
        d.push_back({0x801A0020 + n, saved[n].model, 1});
        d.push_back({0x801A0022 + n, saved[n].variant, 1});
        d.push_back({0x801A0024 + n, saved[n].entry, 1});
        d.push_back({0x801A0028 + 4 * n, saved[n].time, 4});
        d.push_back({0x801A0030 + n, saved[n].held, 1});
    }
    return d;
}

// The values of the game's data image into a ROM; the save image's records are left out, as the
// game clears that memory at boot and fills it from the EEPROM.
inline void place(RomBuilder& rom) {
    for (const RomDatum& d : values()) {
        if (d.address >= save_image) continue;
        if (d.width == 1) rom.byte(d.address, std::uint8_t(d.value));
        if (d.width == 2) rom.half(d.address, std::uint16_t(d.value));
        if (d.width == 4) rom.word(d.address, d.value);
    }
}

} // namespace kravel_test::mode8_data
