// The entry-selection screen of modules 1, 2 and 5: its descriptors rewritten every frame, its
// set-up with the check of the unlock word, and the input of its three states.
#include "mode4/entry_choice.h"
#include "mode4/mode4.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace ec = kravel::mode4::entry_choice;
namespace ea = kravel::mode4::entry_choice::addr;

namespace {

struct Image {
    std::uint16_t width, height, tile_width, tile_height;
    std::int16_t x, y;
    std::uint32_t pixels, palette;
};

// A record is 20 bytes: four sizes, x at +8, y at +10, pixels at +12 and palette at +16. The
// direct writes below depend on these offsets.
std::uint32_t record(std::uint32_t n) { return ea::images + 20 * n; }

void put(std::uint8_t* rdram, std::uint32_t n, const Image& i) {
    kravel::mode4::put_descriptor(rdram, record(n), i.width, i.height, i.tile_width, i.tile_height, i.x, i.y, i.pixels,
                                  i.palette);
}

// Records 0..13 in order; 6, 8, 10 and 11 take their addresses from the entry table.
constexpr Image fixed[14] = {
    {64, 19, 57, 19, 83, 49, 0x8038AEA0, 0x8038B108},   {96, 32, 48, 32, 25, 88, 0x8038B210, 0x8038BE18},
    {96, 14, 96, 14, 23, 121, 0x8039A860, 0x8039ADA8},  {64, 13, 52, 13, 24, 144, 0x803A0900, 0x803A0AA8},
    {128, 50, 64, 50, 72, 143, 0x8039FC60, 0x803A08E8}, {176, 88, 176, 22, 127, 49, 0x80387318, 0x80389160},
    {64, 16, 64, 16, 241, 124, 0, 0},                   {80, 32, 80, 32, 217, 147, 0x803980E8, 0x803985F0},
    {16, 17, 16, 17, 249, 160, 0, 0},                   {48, 46, 48, 46, 196, 147, 0x80398618, 0x80398A70},
    {192, 9, 192, 9, 39, 205, 0, 0},                    {112, 80, 112, 16, 175, 52, 0, 0},
    {80, 24, 80, 24, 25, 160, 0x80394128, 0x803944F0},  {64, 6, 64, 6, 26, 187, 0x8038B130, 0x8038B1F8},
};

// Each pair is pixels, then palette, for a record whose size and place are fixed. The detail
// picture is a full Image because its size and position differ between entries.
struct EntryImages {
    std::uint32_t name[2], icon[2], strip[2], list[2];
    Image detail;
};
constexpr EntryImages entries[6] = {
    {{0x8038BED0, 0x8038C0F8}, {0x80397F78, 0x80398008}, {0x01004E68, 0x010051D0}, {0x803A7678, 0x803A9980},
     {112, 81, 112, 27, 175, 51, 0x8038C120, 0x8038D2E0}},
    {{0x8038F2A0, 0x8038F4C8}, {0x80397F78, 0x80398008}, {0x01005588, 0x010058F0}, {0x803AE5A8, 0x803B08B0},
     {112, 81, 112, 27, 175, 51, 0x8038F4F0, 0x803906B0}},
    {{0x80390CA0, 0x80390EC8}, {0x80397F78, 0x80398008}, {0x01005918, 0x01005C80}, {0x803B0AB8, 0x803B2DC0},
     {64, 80, 32, 80, 180, 51, 0x80390EF0, 0x803918F8}},
    {{0x8038D8A0, 0x8038DAC8}, {0x80397EC0, 0x80397F50}, {0x010051F8, 0x01005560}, {0x803A9B88, 0x803ABE90},
     {112, 81, 112, 27, 175, 51, 0x8038DAF0, 0x8038ECB0}},
    {{0x80391EB8, 0x803920E0}, {0x80397EC0, 0x80397F50}, {0x01005CA8, 0x01006010}, {0x803B2FC8, 0x803B52D0},
     {64, 80, 32, 80, 180, 51, 0x80392108, 0x80392B10}},
    {{0x803930E0, 0x80393308}, {0x80398030, 0x803980C0}, {0x01006038, 0x010063A0}, {0x803AC098, 0x803AE3A0},
     {64, 64, 32, 64, 186, 60, 0x80393330, 0x80393B38}},
};

// Changes the addresses alone and keeps size and position. Record 8 needs this, as its x may just
// have been set to 221 and a full put would return it to 249.
void set_addresses(std::uint8_t* rdram, std::uint32_t n, const std::uint32_t (&a)[2]) {
    mem_w(rdram, record(n) + 12) = a[0];
    mem_w(rdram, record(n) + 16) = a[1];
}

void sfx(std::uint8_t* rdram, kravel_context* ctx, std::uint8_t effect, std::uint8_t channel) {
    call_at(rdram, ctx, ec::neighbour::sfx_request, effect, channel);
}

// Stick codes and directions are signed; read as a plain byte, -1 would be 255 and match no
// comparison.
std::int8_t s8(std::uint8_t* rdram, std::uint32_t at) { return std::int8_t(mem_b(rdram, at)); }

// A stick move is taken when the current code differs from the previous frame's.
std::int32_t changed_code(std::uint8_t* rdram, std::uint32_t current, std::uint32_t previous) {
    const std::int8_t now = s8(rdram, current);
    // A held stick therefore counts once: going from 0 to -1 gives -1, and the next frame, with -1
    // on both sides, gives 0. Returning to the centre gives 0 as well.
    return now != s8(rdram, previous) ? now : 0;
}

// A or Z confirms; B cancels only without them.
void read_buttons(std::uint8_t* rdram, std::uint32_t buttons_at) {
    // Flags are only set here, so each input function clears them first. When both pads are read,
    // A on one and B on the other leaves confirm and cancel both set.
    const std::uint16_t b = mem_h(rdram, buttons_at);
    if ((b & (kravel::mode4::button_a | kravel::mode4::button_z)) != 0) {
        mem_b(rdram, ea::confirm) = 1;
    } else if ((b & kravel::mode4::button_b) != 0) {
        mem_b(rdram, ea::cancel) = 1;
    }
}

// The next available entry from the selected one in direction `step` (wrapping; the selected one
// last); the selection stays when none is available.
void move_selection(std::uint8_t* rdram, kravel_context* ctx, std::int32_t code, std::uint8_t channel,
                    std::uint32_t direction_at) {
    const std::int32_t step = code == 1 ? -1 : 1;
    const std::int32_t selected = mem_b(rdram, ea::entry);
    std::int32_t e = selected;
    for (int k = 0; k < 6; k++) {
        // Adding 6 keeps the remainder from going negative: from entry 0 with step -1, (0 - 1 + 6)
        // % 6 is 5. The sixth pass comes back to the selected entry.
        e = (e + step + 6) % 6;
        if (mem_b(rdram, ea::available + std::uint32_t(e)) == 1) {
            mem_b(rdram, ea::entry) = std::uint8_t(e);
            break;
        }
    }
    // This part runs even if the selection stayed where it was: the two-way choice returns to 0,
    // the sound plays and the direction is recorded for the drawers.
    mem_b(rdram, ea::choice) = 0;
    mem_b(rdram, ea::choice_mirror) = 0;
    sfx(rdram, ctx, ec::effect_move, channel);
    mem_b(rdram, direction_at) = std::uint8_t(std::int8_t(code));
}

void stick(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t current, std::uint32_t previous, std::uint8_t channel,
           std::uint32_t direction_at) {
    if (mem_b(rdram, ea::stick_locked) != 0) return;
    const std::int32_t code = changed_code(rdram, current, previous);
    if (code == 1 || code == -1) move_selection(rdram, ctx, code, channel, direction_at);
}

void clear_flags(std::uint8_t* rdram) {
    mem_b(rdram, ea::confirm) = 0;
    mem_b(rdram, ea::cancel) = 0;
}

constexpr std::uint32_t pad_1_code = kravel::mode4::addr::pad_1_code, pad_2_code = kravel::mode4::addr::pad_2_code;
constexpr std::uint32_t menu_input = kravel::mode4::addr::menu_input;

} // namespace

KRAVEL_FUNC(func_80048F78) {
    (void)ctx;
    for (std::uint32_t n = 0; n < 14; n++) {
        // Every record written here starts afresh each frame, so the changes below must follow
        // this loop and be made again each time. Record 8 gets zero addresses at first and its
        // real ones from set_addresses.
        if (n != 6 && n != 10 && n != 11) put(rdram, n, fixed[n]);
    }
    if (mem_w(rdram, kravel::mode4::addr::sub_state) == 2) mem_h(rdram, record(8) + 8) = 221;
    // While locked is set, record 9 shows another image of the same size in the same place.
    if (mem_b(rdram, ea::locked) != 0) {
        mem_w(rdram, record(9) + 12) = 0x80395830;
        mem_w(rdram, record(9) + 16) = 0x80395C88;
    }
    // An entry of 6 or more leaves the entry's three records as they were.
    const std::uint32_t e = mem_b(rdram, ea::entry);
    if (e >= 6) return;
    const EntryImages& images = entries[e];
    // Takes the Image by value, so the constant table is left alone and only the copy gets the
    // entry's addresses.
    const auto with = [](Image i, const std::uint32_t (&a)[2]) {
        i.pixels = a[0];
        i.palette = a[1];
        return i;
    };
    put(rdram, 6, with(fixed[6], images.name));
    set_addresses(rdram, 8, images.icon);
    put(rdram, 10, with(fixed[10], images.strip));
    // The detail flag swaps the list picture for the entry's own detail picture in the same
    // record.
    put(rdram, 11, mem_b(rdram, ea::detail) != 0 ? images.detail : with(fixed[11], images.list));
}

KRAVEL_FUNC(func_8004998C) {
    (void)ctx;
    mem_b(rdram, ea::caption_enable) = 0;
    mem_b(rdram, ea::choice_blink) = 0;
    mem_b(rdram, ea::move_p2) = 0;
    mem_b(rdram, ea::move_p1) = 0;
    mem_w(rdram, kravel::mode4::addr::fade_colour) = 0x000000FF;
    mem_w(rdram, ea::shade_colour) = 0x00000096;
    kravel::mode4::put_rect(rdram, kravel::mode4::addr::fade_rect, 0, 0, 319, 239);
    // Bits 26..31 must be 15, 31, 47 or 63, and then bits 23..25 4, 5 or 6; one repair at most.
    const std::uint32_t word = mem_w(rdram, ea::unlock_bits);
    const std::uint32_t set = word >> 26, setting = (word >> 23) & 7;
    const bool set_ok = (set & 15) == 15;
    if (!set_ok || setting < 4 || setting > 6) {
        // The low 23 bits survive and the upper nine are replaced; a word of 0 becomes 0x3E000000.
        // Entries 4 and 5 lose their bits even if only the setting was out of range.
        mem_w(rdram, ea::unlock_bits) = (word & 0x007FFFFF) | 15u << 26 | 4u << 23;
        mem_b(rdram, ea::settings_dirty) = std::uint8_t(mem_b(rdram, ea::settings_dirty) + 1);
    }
    // Read again so that the loop sees the repaired word.
    const std::uint32_t bits = mem_w(rdram, ea::unlock_bits);
    const bool all = mem_b(rdram, ea::unlock_all) != 0;
    for (std::uint32_t i = 0; i < 6; i++) {
        mem_b(rdram, ea::slots + i) = 0;
        // Entry i has bit 26 + i: a value of 31 in the upper six bits makes entries 0 to 4
        // available and leaves out 5. The unlock_all flag overrides the bits without changing the
        // word. The result must be exactly 1, which is what move_selection compares with.
        mem_b(rdram, ea::available + i) = all ? 1 : std::uint8_t(bits >> (26 + i) & 1);
    }
}

KRAVEL_FUNC(func_8004882C) {
    Frame frame(ctx, 0x18);
    clear_flags(rdram);
    stick(rdram, ctx, pad_1_code, menu_input, 4, ea::move_p1);
    if (mem_w(rdram, kravel::mode4::addr::sub_state) == 3) {
        // Both pads move the same selection, pad 1 first, so two moves in one frame are applied
        // one after the other. Either pad can confirm or cancel in this sub-state.
        stick(rdram, ctx, pad_2_code, menu_input + 1, 5, ea::move_p2);
        read_buttons(rdram, menu_input + 4);
    }
    read_buttons(rdram, menu_input + 2);
}

KRAVEL_FUNC(func_80048D84) {
    Frame frame(ctx, 0x18);
    clear_flags(rdram);
    // The lock stops only the stick; the buttons are still read below.
    if (mem_b(rdram, ea::locked) == 0) {
        const std::int32_t code = changed_code(rdram, pad_1_code, menu_input);
        if (code == 1 || code == -1) {
            const std::uint8_t choice = mem_b(rdram, ea::choice);
            // The choice does not wrap: code 1 leads from 1 to 0 and code -1 from 0 to 1. A push
            // towards the side already chosen makes no sound, yet move_p1 is still recorded.
            if ((code == 1 && choice == 1) || (code == -1 && choice == 0)) {
                const std::uint8_t now = code == 1 ? 0 : 1;
                mem_b(rdram, ea::choice) = now;
                mem_b(rdram, ea::choice_mirror) = now;
                mem_b(rdram, ea::choice_other) = 0;
                // Zero restarts the blinking of the chosen half in func_80047C54.
                mem_b(rdram, ea::choice_blink) = 0;
                sfx(rdram, ctx, ec::effect_move, 4);
            }
            mem_b(rdram, ea::move_p1) = std::uint8_t(std::int8_t(code));
        }
    }
    read_buttons(rdram, menu_input + 2);
}

KRAVEL_FUNC(func_80048EFC) {
    (void)ctx;
    clear_flags(rdram);
    // Returning after clear_flags means that neither confirm nor cancel is reported while this
    // status is on show.
    if (mem_b(rdram, ea::pak_error_shown) != 0 && mem_h(rdram, ea::pak_status) == 10) return;
    read_buttons(rdram, menu_input + 2);
}
