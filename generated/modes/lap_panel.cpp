// One player's lap-time panel: the panel sprite, the lap labels, the lap times with the record
// laps in orange, the running time before the first lap, and the blinking green message (laps to
// go, or the two result lines of the lap-timer variant).
#include <algorithm>

#include "modes/drawing.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
namespace views = kravel::modes::views;

namespace {

constexpr std::uint32_t sprintf_at = 0x8006BA04, print = 0x8001F790, set_cursor = 0x8001F6B4, move_cursor = 0x8001F6C8,
                        set_colour = 0x8001F75C;
constexpr std::uint32_t labels = 0x8008B700;
constexpr std::uint32_t running_format = 0x80096C08, lap_format = 0x80096C18, timer_lap_format = 0x80096C44;
// Indexed by the number of finished laps less one, for 1 to 3 laps; other counts use the generic
// format.
constexpr std::uint32_t result_formats[3] = {0x80096C54, 0x80096C60, 0x80096C6C};
constexpr std::uint32_t generic_result_format = 0x80096C78, second_result_format = 0x80096C84;
constexpr std::uint32_t final_lap = 0x80096C28, to_go_1 = 0x80096C34, to_go_2 = 0x80096C3C;
constexpr std::uint32_t label_font = 0x80082B40, time_font = 0x8008C8D4, message_font = 0x8008C31C,
                        small_font = 0x8008C540;
constexpr std::uint32_t white = 0xFFFFFFFF, orange = 0xDC8219FF, blue = 0x0000FFFF, green = 0x00C800FF;

// Bundles what the text calls share. `local` is the address of a stack word holding the
// display-list head, handed to each print call, and `buffer` is where sprintf puts its text.
struct Panel {
    std::uint8_t* rdram;
    kravel_context* ctx;
    const Frame& frame;
    std::uint32_t local, buffer;

    void colour(std::uint32_t rgba) const {
        // Splits the word from the top byte down: orange, 0xDC8219FF, becomes 220, 130, 25, 255.
        call_at(rdram, ctx, set_colour, rgba >> 24, rgba >> 16 & 0xFF, rgba >> 8 & 0xFF, rgba & 0xFF);
    }
    void cursor(std::int32_t x, std::int32_t y) const { call_at(rdram, ctx, set_cursor, std::uint32_t(x), std::uint32_t(y)); }
    void move(std::int32_t dx, std::int32_t dy) const { call_at(rdram, ctx, move_cursor, std::uint32_t(dx), std::uint32_t(dy)); }
    void text(std::uint32_t string, std::uint32_t font) const { call_at(rdram, ctx, print, local, string, font); }
    // Minutes, seconds and milliseconds of t into the buffer (after `first` in time_after).
    void time(std::uint32_t format, std::uint32_t t) const {
        // t counts microseconds: 83456000 gives 1 minute, 23 seconds, 456 milliseconds. The last
        // value no longer fits in the first four arguments and goes to stack slot 0x10.
        frame.set_stack_arg(rdram, 0x10, (t % 1000000) / 1000);
        call_at(rdram, ctx, sprintf_at, buffer, format, t / 60000000, (t % 60000000) / 1000000);
    }
    void time_after(std::uint32_t format, std::uint32_t first, std::uint32_t t) const {
        // The extra number pushes the others along by one place, so the seconds move to the stack
        // as well.
        frame.set_stack_arg(rdram, 0x10, (t % 60000000) / 1000000);
        frame.set_stack_arg(rdram, 0x14, (t % 1000000) / 1000);
        call_at(rdram, ctx, sprintf_at, buffer, format, first, t / 60000000);
    }
};

} // namespace

// Draws from element 5 (`e`) and the player's lap record (`lap`), appending to the display list
// whose head is stored at `head_word`. The head is carried in a local word during the work and
// written back at the end.
KRAVEL_FUNC(func_8001A020) {
    const std::uint32_t head_word = arg(ctx, 0), e = arg(ctx, 1), lap = arg(ctx, 2);
    Frame frame(ctx, 0x48);
    const Panel p{rdram, ctx, frame, frame.at(0x40), frame.at(0x28)};   // the text buffer: 20 bytes
    std::uint32_t head = mem_w(rdram, head_word);
    const auto put = [&](std::uint32_t w0, std::uint32_t w1) {
        mem_w(rdram, head) = w0;
        mem_w(rdram, head + 4) = w1;
        head += 8;
    };
    put(0xE7000000, 0);
    put(0xFA000000, 0xFFFFFFFF);
    put(0xB900031D, 0x00504240);
    // The three commands above advanced only the C++ variable. The drawing calls work from the
    // stack word, so it must be brought up to date before the first of them.
    mem_w(rdram, p.local) = head;

    namespace element = kravel::modes::hud_panel::element5;
    namespace hp = kravel::modes::hud_panel;
    // The extra values are the message's position.
    const std::int32_t x = mem_h(rdram, e + hp::drawn), y = mem_h(rdram, e + hp::drawn + 2);
    const std::int32_t mx = std::int16_t(mem_h(rdram, e + element::first_extra));
    const std::int32_t my = std::int16_t(mem_h(rdram, e + element::second_extra));
    const std::uint32_t panel = mem_w(rdram, e + element::image);
    // func_80010C88 stores 0 here in play mode 5 and in the lap timer; the text is drawn all the
    // same.
    if (panel != 0) {
        frame.set_stack_arg(rdram, 0x10, 0);
        call(rdram, ctx, func_80019D0C, p.local, std::uint32_t(x - 57) & 0xFFFF, std::uint32_t(y), panel);
    }

    const bool lap_timer = std::int8_t(mem_b(rdram, views::game_type)) == 0 && mem_b(rdram, 0x8013FFA8) == 1;
    const std::int32_t lines = lap_timer ? 5 : std::int8_t(mem_b(rdram, views::race + 7));
    const std::int32_t n = mem_b(rdram, lap);
    const std::uint32_t bits = mem_b(rdram, lap + 1);
    const std::int32_t m = std::int8_t(mem_b(rdram, lap + 76));
    // Bit i belongs to lap i, counted from 1; the label loop counts from 0 and therefore asks for
    // i + 1.
    const auto record = [&](std::int32_t i) { return (bits >> i & 1) != 0; };
    // Shown for 9 of every 20 values of m: 11 to 19 and 31 to 39 are visible, 20 to 30 are not. A
    // zero or negative m shows no message.
    const bool message = m > 0 && m % 20 >= 11;

    p.colour(white);
    for (std::int32_t i = 0; i < lines; i++) {
        p.colour(record(i + 1) ? orange : white);
        p.cursor(x, y + 2 + 8 * i);
        p.text(mem_w(rdram, labels + 4 * std::uint32_t(i)), label_font);
    }

    if (!lap_timer) {
        if (n == 0) {
            // Offset 8 is also lap 1's slot in the loop below, so the running time appears in the
            // first row.
            p.time(running_format, mem_w(rdram, lap + 8));
            p.colour(white);
            p.cursor(x + 21, y + 2);
            p.text(p.buffer, time_font);
        }
        for (std::int32_t i = 1; i <= n; i++) {
            // n may exceed the number of rows: with 3 lines and n = 4, only laps 1 to 3 are drawn.
            if (i > lines) continue;
            p.time(lap_format, mem_w(rdram, lap + 4 + 4 * std::uint32_t(i)));
            std::uint32_t c = white;
            if (record(i)) {
                c = orange;
                // The lap just before the current one stays white while m is 21 or more and race
                // flag bit 0 is set, even if it is a record. With n = 3 that is lap 2. Its label,
                // drawn earlier, is orange already.
                if (i + 1 == n && m >= 21 && (mem_w(rdram, views::race) & 1) != 0) c = white;
            }
            p.colour(c);
            // Lap 1 lands on y + 2, level with the first label; both columns advance by 8 per row.
            p.cursor(x + 21, y + 8 * i - 6);
            p.text(p.buffer, time_font);
        }
        p.colour(green);
        if (message) {
            // Laps to go, counting the current one: with 3 lines, n = 1 gives 3, n = 2 gives 2 and
            // n = 3 gives 1, the final lap.
            const std::int32_t r = lines - n + 1;
            p.cursor(mx, my);
            if (r == 1) {
                p.text(final_lap, message_font);
            } else if (r >= 2) {
                // Below r = 1 the words under the label table hold no strings: nothing is printed.
                p.text(mem_w(rdram, labels - 4 + 4 * std::uint32_t(r)), message_font);
                p.move(4, 3);
                p.text(to_go_1, small_font);
                p.move(4, 0);
                p.text(to_go_2, small_font);
            }
        }
    } else {
        // Only laps before number n are listed, five at most. With n at 0 or 1 the loop does not
        // run.
        const std::int32_t rows = std::min(n - 1, 5);
        const std::int32_t newest = mem_b(rdram, lap + 32);
        for (std::int32_t i = 1; i <= rows; i++) {
            p.time(timer_lap_format, mem_w(rdram, lap + 4 + 4 * std::uint32_t(i)));
            std::uint32_t c = record(i) ? orange : white;
            // The row named by the byte at +32 turns blue on odd values of m, over white or orange
            // alike.
            if (i == newest && m % 2 != 0) c = blue;
            p.colour(c);
            p.cursor(x + 21, y + 8 * i - 6);
            p.text(p.buffer, time_font);
        }
        p.colour(green);
        if (message) {
            const std::int32_t k = n - 1;
            const std::uint32_t t = mem_w(rdram, lap + 4);
            p.cursor(mx - 32, my);
            // The bound keeps k - 1 inside the three-entry table. Those formats take only the
            // time, while the generic one also prints k: n = 5 prints 4.
            if (k >= 1 && k <= 3) {
                p.time(result_formats[k - 1], t);
            } else {
                p.time_after(generic_result_format, std::uint32_t(k), t);
            }
            p.text(p.buffer, message_font);
            p.cursor(mx, my + 16);
            // Both result lines show the same time, the word at lap + 4; only the format and
            // position differ.
            p.time(second_result_format, t);
            p.text(p.buffer, message_font);
        }
    }
    // Hands the advanced head back to the caller. Without this, the next drawer would write over
    // the commands added here.
    mem_w(rdram, head_word) = mem_w(rdram, p.local);
}
