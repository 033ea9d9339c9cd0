// The overlays' float steps against MIPS reference C under qemu-mips: the viewport and screen
// fade alphas for every counter 0 to 127, and the HUD's speed number and vertical gauge height.
#include <gtest/gtest.h>

#include <string>

#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/printer_log.h"
#include "kravel_test/sprite_data.h"
#include "modes/drawing.h"
#include "overlay_reference_program.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace overlay_reference_test {
namespace {

using kravel_test::Args;
using kravel_test::Words;
namespace views = kravel::modes::views;

// Compares the overlay drawing functions with results from a reference program run under
// emulation. Each test packs its inputs into request words, runs them as one batch, then feeds the
// same inputs to the functions through memory and compares reply k with draw k. Results are read
// from what the functions emit: the alpha passed to the recorded fill, the text in the print log,
// or a rectangle in the display list. The word at head holds the list's write position and must be
// reset before each draw.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000, fill_rect = 0x80020EFC;

class OverlayReference : public game_test::Game {
protected:
    OverlayReference() {
        sdk_test::place_print_tables(rdram);
        kravel_test::printer::record(table, rdram, log);
        table.record(fill_rect);
        // Recorded without a body, so the viewport overlay can call it without drawing anything.
        table.record(0x80019630);
        rdram.w(views::race_state) = 3;
    }
    kravel_test::MipsReference ref{OVERLAY_REFERENCE_PROGRAM};
    std::vector<kravel_test::printer::Printed> log;
};

TEST_F(OverlayReference, FadeAlphasOfEveryCounter) {
    std::vector<Words> requests;
    // Op 1 asks for the fade-in alpha and op 2 for the fade-out alpha, giving 256 requests with
    // the counter as the single input.
    for (std::uint32_t op : {1u, 2u}) {
        for (std::uint32_t v = 0; v <= 127; v++) requests.push_back({op, v});
    }
    const auto want = ref.run(requests);
    const std::uint32_t entry = views::view_settings + 0x18;
    for (std::uint32_t k = 0; k < requests.size(); k++) {
        const bool in = requests[k][0] == 1;
        const std::uint32_t v = requests[k][1];
        for (bool screen : {false, true}) {
            const std::uint32_t counters = screen ? views::view_settings + 0x244 : entry + 0x30;
            // The counter not under test is set to 0xFF, which is -1 as a signed byte and turns
            // that fade off. This is why exactly one fill is expected.
            rdram.b(counters) = in ? std::uint8_t(v) : 0xFF;
            rdram.b(counters + 1) = in ? 0xFF : std::uint8_t(v);
            table.forget_calls();
            rdram.w(head) = list;
            if (screen) {
                caller.call(func_800191FC, Args().w(head).w(views::view_settings));
            } else {
                caller.call(func_80018EA0, Args().w(head).w(entry));
            }
            const auto fills = table.calls(fill_rect);
            ASSERT_EQ(fills.size(), 1u);
            // The alpha is the fill's seventh argument, so it is the third one on the stack.
            // Viewport and screen fades are held to the same reference value.
            EXPECT_EQ(fills[0].stack[2], want[k][0]) << (in ? "in " : "out ") << v << (screen ? " screen" : " viewport");
        }
    }
}

TEST_F(OverlayReference, SpeedNumberAndGaugeHeight) {
    const double factors[] = {3.6, 1.0 / 3.0, 0.9, 2.25, 43.0, 42.7};
    const float values[] = {0.0f, 1.0f, 33.3f, 99.99f, 123.456f, 250.0f, 7.0f / 3.0f};
    rdram.put_string(kravel::modes::hud::speed_format, "%d");
    std::vector<Words> requests;
    for (double f : factors) {
        for (float v : values) {
            const std::uint64_t b = kravel_test::bits(f);
            // The double travels as two words, high then low, and the float as its bits, so no
            // rounding occurs on the way. Ops 3 and 4 are adjacent, which puts the speed reply at
            // k and the gauge reply at k + 1.
            for (std::uint32_t op : {3u, 4u}) requests.push_back({op, kravel_test::hi(b), kravel_test::lo(b), kravel_test::bits(v)});
        }
    }
    const auto want = ref.run(requests);
    const std::uint32_t speed = 0x8013F8A0 + 36, gauge = 0x8013F8A0 + 380;
    kravel_test::sprite_data::place(rdram);
    kravel_test::sprite_data::place(rdram, 0x80320000, kravel_test::sprite_data::Texture{});
    kravel_test::sprite_data::place(rdram, 0x80320100, kravel_test::sprite_data::Sprite{0x80320000, 0, 0, 8, 8});
    // The three sprite pointers of the gauge share one small 8 by 8 sprite.
    for (std::uint32_t off : {20u, 24u, 28u}) rdram.w(gauge + off) = 0x80320100;
    rdram.h(gauge + 14) = 100;   // y: the bar stays on screen
    for (std::size_t k = 0; k < requests.size(); k += 2) {
        // The inputs are rebuilt from the request words, so both sides work on identical bits.
        const std::uint64_t factor = kravel_test::join(requests[k][1], requests[k][2]);
        const float value = kravel_test::float_from(requests[k][3]);
        rdram.set_dw(kravel::modes::hud::speed_factor, factor);
        rdram.set_dw(kravel::modes::hud::gauge_factor, factor);
        rdram.set_f(speed + 16, value);
        rdram.set_f(gauge + 16, value);
        log.clear();
        rdram.w(head) = list;
        caller.call(func_8001A750, Args().w(head).w(speed));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, std::to_string(std::int32_t(want[k][0]))) << value;
        rdram.w(head) = list;
        // Skipping 25 commands of eight bytes lands just after the background sprite; the name
        // check below catches a shift in that count.
        caller.call(func_8001B35C, Args().w(head).w(gauge).w(0x8013F8A0));
        // The fill rectangle follows the pipe sync, state and background sprite (4 + 21 commands).
        const auto rect = kravel_test::gbi::read_commands(rdram, list + 25 * 8, 13)[10];
        ASSERT_EQ(rect.name, "G_TEXRECT");
        // Rectangle coordinates are in quarter pixels, so the difference is divided by 4 to give
        // the height in pixels.
        EXPECT_EQ((rect["lry"] - rect["uly"]) / 4, want[k + 1][0]) << value;
    }
}

} // namespace
} // namespace overlay_reference_test
