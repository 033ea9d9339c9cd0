// The two-pad selection screen's two lit models: each player's entry and variant in its half of
// the screen under one fixed perspective view, bobbing by a 60-frame counter, placed per entry.
#include <cstdint>

#include "mode4/two_pad.h"
#include "scene/scene.h"

using namespace kravel::translated;
using kravel::mem_b;
using kravel::mem_h;
using kravel::mem_w;
using kravel::scene::DisplayList;
using namespace kravel::mode4;
using namespace kravel::mode4::two_pad;

namespace {

// Draws both players' models in one pass. The shared frame counter gives each model its height,
// the chosen entry gives its x and z, and both go into vectors in game memory whose addresses are
// passed to the model drawer. One view and projection matrix is built in the matrix pool and
// serves both halves; between the models just the viewport and scissor change. The list head and
// the two pool words are worked on as frame copies and written back at the end.
constexpr std::uint32_t counter = 0x8008F018;   // u8
constexpr std::uint32_t rates = 0x80097718;     // f64[2]
constexpr std::uint32_t sinf_at = 0x80066D50;
constexpr std::uint32_t viewport_1 = 0x8008EFE0, viewport_2 = 0x8008EFF0;

// A per-entry value: a constant, or the f32 of the game data at an address.
struct Value {
    // Address 0 is the marker for a constant, so it cannot be used as a data address.
    std::uint32_t data;   // 0: the constant
    float constant;
};
constexpr Value c(float v) { return {0, v}; }
constexpr Value d(std::uint32_t at) { return {at, 0.0f}; }

// Vector 1 x and z, vector 3 x and z, by entry.
struct Placement {
    // There is no y here: vector 1 gets its height from the bob, and the y of vector 3 is not
    // written in this code.
    Value x1, z1, x3, z3;
};
// Indexed by player, then by entry 0 to 9. The two halves are tuned separately, so a change for
// one player does not reach the other.
constexpr Placement placements[2][10] = {
    {
        {c(3.0f), d(0x80097728), c(3.0f), d(0x80097728)},
        {d(0x8009772C), d(0x80097730), d(0x8009772C), d(0x80097730)},
        {d(0x80097734), c(4.5f), d(0x80097734), c(4.5f)},
        {c(3.0f), c(-1.0f), c(3.0f), c(-1.0f)},
        {c(7.5f), d(0x8009773C), c(7.5f), d(0x80097738)},
        {c(6.0f), d(0x80097744), c(6.0f), d(0x80097740)},
        {d(0x8009774C), c(9.5f), d(0x80097748), c(9.5f)},
        {d(0x80097754), d(0x8009775C), d(0x80097750), d(0x80097758)},
        {d(0x80097768), d(0x80097760), d(0x80097764), d(0x80097760)},
        {d(0x80097774), d(0x8009776C), d(0x80097770), d(0x8009776C)},
    },
    {
        {c(3.0f), d(0x80097778), c(3.0f), d(0x80097778)},
        {d(0x8009777C), d(0x80097780), d(0x8009777C), d(0x80097780)},
        {d(0x80097784), c(4.5f), d(0x80097784), c(4.5f)},
        {c(3.0f), c(-1.0f), c(3.0f), c(-1.0f)},
        {c(7.5f), d(0x8009778C), c(7.5f), d(0x8009778C)},
        {c(6.0f), d(0x80097790), c(6.0f), d(0x80097790)},
        {d(0x80097794), c(9.5f), d(0x80097794), c(9.5f)},
        {d(0x80097798), d(0x8009779C), d(0x80097798), d(0x8009779C)},
        {d(0x800977A0), d(0x80097788), d(0x800977A0), d(0x80097788)},
        {d(0x800977A4), d(0x80097788), d(0x800977A4), d(0x80097788)},
    },
};

// Each player's vectors 1 (position), 2 (angles) and 3 (second copy), viewport and scissor.
struct Player {
    // All but the two scissor words are addresses; entry and variant point at s8 values that are
    // read afresh on each call.
    std::uint32_t vector_1, vector_2, vector_3, viewport, scissor_w0, scissor_w1, entry, variant;
};
constexpr Player players[2] = {
    {0x8008F01C, 0x8008F034, 0x8008F04C, viewport_1, 0xED0000F0, 0x0027C2CC, cursor_1, variant_1},   // (0, 60)-(159, 179)
    {0x8008F028, 0x8008F040, 0x8008F058, viewport_2, 0xED2800F0, 0x004FC2CC, cursor_2, variant_2},   // (160, 60)-(319, 179)
};

// Data values are loaded at the time of use, so they follow the game's memory instead of being
// fixed in the table.
void put(std::uint8_t* rdram, std::uint32_t at, const Value& v) {
    store_float(rdram, at, v.data != 0 ? load_float(rdram, v.data) : v.constant);
}

// Sign-extends the byte to a full argument word: 0xFF becomes 0xFFFFFFFF.
std::uint32_t s8_word(std::uint8_t* rdram, std::uint32_t at) { return std::uint32_t(std::int32_t(std::int8_t(mem_b(rdram, at)))); }

} // namespace

KRAVEL_FUNC(func_80042E88) {
    // Outgoing arguments to sp+0x2C, the three list words, matrices P, V and M, the normaliser.
    Frame frame(ctx, 0x110);
    // The three argument registers are saved first, since the calls below reuse them.
    const std::uint32_t words[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    const std::uint32_t g = frame.at(0x30), p = frame.at(0x40), v = frame.at(0x80), m = frame.at(0xC0),
                        normaliser = frame.at(0x100);

    const double n = double(mem_b(rdram, counter));
    for (std::uint32_t i = 0; i < 2; i++) {
        // The angle is computed in double precision and narrowed once: at count 30 it is half of
        // the player's rate.
        set_f12(ctx, float(n * load_double(rdram, rates + 8 * i) / 60.0));
        get_function(sinf_at)(rdram, ctx);
        // The opposite signs give the two models opposite swings of up to 2 units: a sine of 0.5
        // puts one at 1 and the other at -1.
        store_float(rdram, players[i].vector_1 + 4, float((i == 0 ? 2.0 : -2.0) * double(ctx->f0.fl)));
    }
    // Advanced after both sines, so the two models use the same count; 59 is followed by 0 and 60
    // is not stored.
    const std::uint32_t next = mem_b(rdram, counter) + 1u;
    mem_b(rdram, counter) = std::uint8_t(next == 60 ? 0 : next);
    for (std::uint32_t i = 0; i < 2; i++) {
        const std::int32_t e = std::int8_t(mem_b(rdram, players[i].entry));
        // An entry outside the table leaves the x and z of the previous placement in force.
        if (e < 0 || e > 9) continue;
        const Placement& at = placements[i][e];
        put(rdram, players[i].vector_1, at.x1);
        put(rdram, players[i].vector_1 + 8, at.z1);
        put(rdram, players[i].vector_3, at.x3);
        put(rdram, players[i].vector_3 + 8, at.z3);
    }

    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, g + 4 * i) = mem_w(rdram, words[i]);
    {
        DisplayList dl(rdram, g);
        dl.put(0xE7000000, 0);
        dl.put(0xBA001402, 0);
        dl.put(0xBA001301, 0x00080000);
        // The first four arguments travel in registers, so the fifth onwards must be in their
        // stack slots before the call.
        frame.set_stack_arg(rdram, 0x10, bits_of(5.0f));
        frame.set_stack_arg(rdram, 0x14, bits_of(500.0f));
        frame.set_stack_arg(rdram, 0x18, bits_of(3.0f));
        call_at(rdram, ctx, neighbour::perspective, p, normaliser, bits_of(55.0f), bits_of(1.25f));
        // The eye stands at (34, 10, 30) and looks at (0, -5, 0) with y pointing up; the first
        // three numbers are passed in the call itself.
        const float look[6] = {0.0f, -5.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        for (std::uint32_t i = 0; i < 6; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, bits_of(look[i]));
        call_at(rdram, ctx, neighbour::look_at, v, bits_of(34.0f), bits_of(10.0f), bits_of(30.0f));
        // The view comes first and the projection second, so a single matrix takes world positions
        // to the screen.
        call_at(rdram, ctx, neighbour::mtx_cat, v, p, m);
        const std::uint32_t pool = mem_w(rdram, g + 4);
        call_at(rdram, ctx, neighbour::mtx_f2l, m, pool);
        // This value was written by the perspective call and belongs to that projection, so the
        // two must be changed together.
        dl.put(0xBC00000E, mem_h(rdram, normaliser));
        dl.put(0x01030040, pool);
        // A fixed-point matrix takes 64 bytes; moving the pool word past it keeps the model drawer
        // from overwriting it.
        mem_w(rdram, g + 4) = pool + 64;
        dl.store();
    }
    for (const Player& pl : players) {
        {
            // The list is stored and closed before the model drawer runs, because that drawer
            // continues from the same head word.
            DisplayList dl(rdram, g);
            dl.put(0x03800010, pl.viewport);
            dl.put(pl.scissor_w0, pl.scissor_w1);
            dl.store();
        }
        const std::uint32_t stack[7] = {pl.vector_1, pl.vector_2, pl.vector_3, 0, 1, s8_word(rdram, pl.variant), 150};
        for (std::uint32_t i = 0; i < 7; i++) frame.set_stack_arg(rdram, 0x10 + 4 * i, stack[i]);
        // The head and pool words go by address, so the second model continues where the first one
        // stopped.
        call_at(rdram, ctx, neighbour::lit_model, g, g + 4, g + 8, s8_word(rdram, pl.entry));
    }
    DisplayList dl(rdram, g);
    dl.put(0xED000020, 0x004FC39C);   // (0, 8)-(319, 231)
    dl.store();
    // The caller's words are updated last, once both models have taken their share of the list and
    // the pools.
    for (std::uint32_t i = 0; i < 3; i++) mem_w(rdram, words[i]) = mem_w(rdram, g + 4 * i);
}
