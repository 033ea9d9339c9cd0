// The race HUD's records: each player's `HudPanel` (412 bytes: a colour, eight display
// elements and the needle's DrawObject) and `hud_badge`, the race timer's record. Element
// offsets are from the element's start; `at` is that start in the panel. Where a reader takes a
// field for something else, its meaning is noted.
#pragma once

#include <cstdint>

namespace kravel::modes::hud_panel {

inline constexpr std::uint32_t hud_panel_1 = 0x8013F8A0;   // layouts 0 and 1
inline constexpr std::uint32_t hud_panel_2 = 0x8013FA3C;   // layout 2
inline constexpr std::uint32_t hud_panel_ptr_1 = 0x8013FC80, hud_panel_ptr_2 = 0x8013FC84;
inline constexpr std::uint32_t size = 412;

// u8[4] R, G, B, A: the player colour of the drawers.
inline constexpr std::uint32_t colour = 0x000;

// Elements 1 to 7: s16 drawn x, y = base + offset; u16 base x, y; s16 offset x, y.
inline constexpr std::uint32_t drawn = 0x00, base = 0x04, offset = 0x08;

// Element 1, the bar gauge (the horizontal gauge drawer).
namespace element1 {
inline constexpr std::uint32_t at = 0x004;
inline constexpr std::uint32_t first_parameter = 0x0C;    // s16: x of the second image from the drawn x
inline constexpr std::uint32_t second_parameter = 0x0E;   // s16: its y
inline constexpr std::uint32_t gauge_target = 0x10, gauge_shown = 0x12;   // s16
inline constexpr std::uint32_t colours = 0x14;            // u8[4]: the bar's fill colour
inline constexpr std::uint32_t pulsed = 0x15;             // u8: its second byte, the HUD update's pulse
inline constexpr std::uint32_t first_image = 0x18, second_image = 0x1C;   // overlay, background
} // namespace element1

// Element 2, the needle dial (the speed number and the HUD-sprite callback); its drawn
// position is at +0x02 after the kind.
namespace element2 {
inline constexpr std::uint32_t at = 0x024;
inline constexpr std::uint32_t kind = 0x00;   // u8: 0 full screen, 1 split view
inline constexpr std::uint32_t drawn = 0x02, base = 0x06, offset = 0x0A;
inline constexpr std::uint32_t dial_target = 0x10;   // f32: the value the speed number prints
inline constexpr std::uint32_t dial_value = 0x14;    // f32
inline constexpr std::uint32_t image = 0x18;
inline constexpr std::uint32_t x_bias = 0x1C, y_bias = 0x1E;   // s16
inline constexpr std::uint32_t needle = 0x20;   // the needle's DrawObject (184 bytes)
} // namespace element2
inline constexpr std::uint32_t needle = element2::at + element2::needle;   // 0x44

// Element 3, the countdown (the plain sprite drawer).
namespace element3 {
inline constexpr std::uint32_t at = 0x0FC;
inline constexpr std::uint32_t countdown_active = 0x0C;   // u8
inline constexpr std::uint32_t image = 0x10;              // the digit, 0 when none
} // namespace element3

// Element 4, the indicator (the direction warning: the offset x is its blink counter).
namespace element4 {
inline constexpr std::uint32_t at = 0x110;
inline constexpr std::uint32_t indicator_state = 0x0C;     // u8 0..3: the warning's direction
inline constexpr std::uint32_t indicator_pending = 0x0D;   // u8
inline constexpr std::uint32_t image = 0x10;
} // namespace element4

// Element 5 (the lap-time panel: the extra values are its message position).
namespace element5 {
inline constexpr std::uint32_t at = 0x124;
inline constexpr std::uint32_t first_extra = 0x0C, second_extra = 0x0E;   // s16
inline constexpr std::uint32_t image = 0x10;
} // namespace element5

// Element 6 (the race position: the data addresses are its two fonts, the images its separator
// and optional sprite).
namespace element6 {
inline constexpr std::uint32_t at = 0x138;
inline constexpr std::uint32_t first_data = 0x0C, second_data = 0x10;
inline constexpr std::uint32_t first_image = 0x14, second_image = 0x18;
} // namespace element6

// Element 7 (the list panel: the flag is its highlighted row and the view switch's camera mode;
// the second image is its background, the first its overlay).
namespace element7 {
inline constexpr std::uint32_t at = 0x164;
inline constexpr std::uint32_t flag = 0x0C;   // u8
inline constexpr std::uint32_t second_image = 0x10, first_image = 0x14;
} // namespace element7

// Element 8 (the vertical gauge: its background stands at the second point).
namespace element8 {
inline constexpr std::uint32_t at = 0x17C;
inline constexpr std::uint32_t base = 0x00;   // u16 x, y
inline constexpr std::uint32_t first_point = 0x04, third_point = 0x08, second_point = 0x0C;   // s16 x, y
inline constexpr std::uint32_t meter_value = 0x10;   // f32 0..100
inline constexpr std::uint32_t first_image = 0x14, third_image = 0x18, second_image = 0x1C;
} // namespace element8

// The badge, the race timer's record: u8 style (+0), s16 x, y, u32 image beside the time.
inline constexpr std::uint32_t hud_badge = 0x8013FBD8;
namespace badge {
inline constexpr std::uint32_t style = 0x00, x = 0x02, y = 0x04, image = 0x08;
} // namespace badge

} // namespace kravel::modes::hud_panel
