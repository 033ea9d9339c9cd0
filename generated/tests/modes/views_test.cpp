// The race's views: viewports and camera objects per game type, the model objects' draw lists,
// camera-mode cycling, the out-of-race and finish cameras, and the HUD-sprite callback.
#include <gtest/gtest.h>

#include "kravel_test/gbi.h"
#include "kravel_test/sprite_data.h"
#include "modes/drawing.h"
#include "support/game_fixture.h"

namespace views_test {
namespace {

using kravel_test::Args;
using namespace kravel::modes::views;
namespace gbi = kravel_test::gbi;

// Routines the views code calls through the function table. The constructor puts recorders on
// them, so tests can check calls and arguments by address.
constexpr std::uint32_t object_init = 0x80006090, object_bind = 0x800062A0, object_run = 0x80006188, set_viewport = 0x800205AC, list_push = 0x80020684;
constexpr std::uint32_t hud_update = 0x80010548, vehicle_effects = 0x80013F40;
// Heads of two linked lists. The newest element is at the head and links to the one pushed before
// it.
constexpr std::uint32_t camera_list = view_settings + 0x23C, draw_list = view_settings + 0x240;

std::uint32_t entry(std::uint32_t v) { return view_settings + 0x18 + 56 * v; }
// Slots come in pairs per viewport v: 2v is the model object and 2v + 1 the camera-only one.
std::uint32_t object(std::uint32_t s) { return objects + object_size * s; }

class Views : public game_test::Game {
protected:
    // Five routines are replaced by recorders, so what they would do is absent from RAM, apart
    // from the binding's store. set_viewport and list_push are recorded and still run, because the
    // tests read the lists they build.
    Views() {
        // The object routines as doubles: the set-up records its call, the binding binds (+8).
        table.record(object_init);
        // Stores the second argument at +8 of the first. The draw-list code reads the model
        // block's address from there, so without this store the set-up would build its lists from
        // a wrong base.
        table.record(object_bind, [](std::uint8_t* ram, kravel_context* ctx) {
            kravel::mem_w(ram, std::uint32_t(ctx->r4) + 8) = std::uint32_t(ctx->r5);
        });
        table.record(object_run);
        table.record(hud_update);
        table.record(vehicle_effects);
        table.record(set_viewport, get_function(set_viewport));
        table.record(list_push, get_function(list_push));
    }
    void game_type(std::int8_t t) { rdram.b(game_type_byte) = std::uint8_t(t); }
    // Resets what one game type leaves behind before the next is tried. The object words get 0xFF
    // rather than 0, so a 0 found in an unused slot was written by the set-up.
    void fresh() {
        rdram.fill(view_settings, 0x250, 0);
        rdram.fill(object_words, 16, 0xFF);
        rdram.fill(objects, 4 * object_size, 0);
        table.forget_calls();
    }
    // The qualified name is needed because the member function game_type hides the address
    // constant of the same name inside this class.
    static constexpr std::uint32_t game_type_byte = kravel::modes::views::game_type;
};

TEST_F(Views, ViewportsAndObjectsPerGameType) {
    for (std::int8_t type = 0; type <= 12; type++) {
        SCOPED_TRACE(int(type));
        fresh();
        game_type(type);
        caller.call(func_80018008);
        // Type 12 sets up nothing: no recorded routine is called, so there is no viewport or
        // object to check.
        if (type == 12) {
            EXPECT_EQ(table.calls().size(), 0u);
            continue;
        }
        const auto viewports = table.calls(set_viewport);
        const bool two = type == 5;
        ASSERT_EQ(viewports.size(), two ? 2u : 1u);
        for (std::uint32_t v = 0; v < viewports.size(); v++) {
            EXPECT_EQ(viewports[v].a[0], view_settings);
            EXPECT_EQ(viewports[v].a[1], v);
            EXPECT_EQ(viewports[v].a[2], 640u);
            EXPECT_EQ(viewports[v].a[3], two ? 240u : 480u);
            EXPECT_EQ(viewports[v].stack[0], 640u);
            // In type 5 the last argument places the two viewports, 252 for the first and 704 for
            // the second, and each takes 240 where a single view takes 480.
            EXPECT_EQ(viewports[v].stack[1], two ? (v == 0 ? 252u : 704u) : 480u);
            // The value at +0x1A and +0x1E depends on the type: 5 with two viewports, 32 in types
            // 9 and 10, otherwise 8. Types 9 and 10 are also the ones without a callback at +0x34.
            const std::uint16_t b = two ? 5 : (type == 9 || type == 10) ? 32 : 8;
            EXPECT_EQ(rdram.h(entry(v) + 0x18), 16u);
            EXPECT_EQ(rdram.h(entry(v) + 0x1A), b);
            EXPECT_EQ(rdram.h(entry(v) + 0x1C), 16u);
            EXPECT_EQ(rdram.h(entry(v) + 0x1E), b);
            EXPECT_EQ(rdram.w(entry(v) + 0x34), (type == 9 || type == 10) ? 0u : 0x80018EA0u);
            // An entry points at the parts at +0xAC of its two objects, the same parts that are
            // pushed on the camera list.
            EXPECT_EQ(rdram.w(entry(v) + 0x20), object(2 * v) + 0xAC);
            EXPECT_EQ(rdram.w(entry(v) + 0x24), object(2 * v + 1) + 0xAC);
        }
        // All four words are written whatever the type. With one viewport, slots 2 and 3 must be
        // 0.
        for (std::uint32_t s = 0; s < 4; s++) EXPECT_EQ(rdram.w(object_words + 4 * s), two || s < 2 ? object(s) : 0u);
        // Handlers: the model object's by type, the camera-only object's fixed; the HUD-sprite
        // callback only in types 0 to 5 and 11.
        const std::uint32_t model = type == 3 ? 0x80007D08 : type == 4 ? 0x80007FA0 : 0x80007BB0;
        for (std::uint32_t s = 0; s < (two ? 4u : 2u); s++) {
            EXPECT_EQ(rdram.w(object(s)), s % 2 == 0 ? model : 0x80007A90);
            // Bit 0 alone is tested; the other bits of this halfword are not fixed here.
            EXPECT_EQ(rdram.h(object(s) + 0x14) & 1, 1u);
            // +0x10 holds the viewport's number: 0 for slots 0 and 1, 1 for slots 2 and 3.
            EXPECT_EQ(rdram.w(object(s) + 0x10), s / 2);
        }
        EXPECT_EQ(rdram.w(object(1) + 0x1B0), type <= 5 || type == 11 ? 0x80018CF0u : 0u);
        EXPECT_EQ(rdram.w(object(0) + 0x1B4), 0x80018E90u);
        EXPECT_EQ(rdram.f(object(0) + 0xB0), two ? 59.0f : 80.0f);
        EXPECT_EQ(rdram.f(object(1) + 0xBC), two ? 120.0f : 240.0f);
        // Six draw objects and a camera per model object, a camera per camera-only object.
        EXPECT_EQ(table.count(list_push), two ? 16u : 8u);
        // The camera-only object of the last viewport is pushed last, so it heads the list, and
        // its link at +0x348 leads to the model object's camera. This pins the push order within a
        // pair.
        EXPECT_EQ(rdram.w(camera_list), object(two ? 3 : 1) + 0xAC);
        EXPECT_EQ(rdram.w(object(two ? 3 : 1) + 0x348), object(two ? 2 : 0) + 0xAC);
        // The last viewport's block heads the draw list: the second block in type 5, otherwise the
        // first.
        const std::uint32_t block = model_blocks + (two ? model_block_size : 0);
        EXPECT_EQ(rdram.w(draw_list), block + 44356);
        EXPECT_EQ(rdram.w(block + 44356 + 0xA8), block + 33316);
    }
}

TEST_F(Views, DrawListOfEightVehicles) {
    rdram.b(race + 9) = 8;
    const std::uint32_t o = object(0), block = model_blocks;
    // Bound by hand, since the set-up that normally does it is not run here.
    rdram.w(o + 8) = block;
    caller.call(func_800187A8, Args().w(o));
    std::vector<std::uint32_t> expected = {block + 12, block + 196, block + 22276};
    const auto v = [](std::uint32_t i) { return vehicles + vehicle_size * i; };
    // Part 2096 of all vehicles comes first, then part 1176 of all vehicles. The order matters
    // because the positions are stored as indices and checked below.
    for (std::uint32_t i = 0; i < 8; i++) expected.push_back(v(i) + 2096);
    for (std::uint32_t i = 0; i < 8; i++) expected.push_back(v(i) + 1176);
    for (std::uint32_t off : {33316u, 11236u, 44356u}) expected.push_back(block + off);
    // From entry 22 on, the order is by vehicle: seven parts of one, then seven of the next.
    for (std::uint32_t i = 0; i < 8; i++) {
        for (std::uint32_t off : {2280u, 3016u, 3384u, 3936u, 4120u, 5960u, 7800u}) expected.push_back(v(i) + off);
    }
    // 3 + 8 + 8 + 3 + 8 * 7 = 78 entries for eight vehicles.
    ASSERT_EQ(expected.size(), 78u);
    for (std::uint32_t k = 0; k < 78; k++) EXPECT_EQ(rdram.w(o + 0x1B8 + 4 * k), expected[k]) << k;
    for (std::uint32_t i = 0; i < 8; i++) {
        // The 1176 parts follow 3 block entries and 8 others, so vehicle i is at 11 + i.
        EXPECT_EQ(rdram.w(first_index + 4 * i), 11 + i);
        // The seventh part of vehicle i, at offset 7800, is entry 22 + 7i + 6 = 28 + 7i. For
        // vehicle 7 that is 77, the last one.
        EXPECT_EQ(rdram.w(seventh_index + 4 * i), 28 + 7 * i);
    }
}

TEST_F(Views, CameraModesCycleOnlyWhileTheRaceRuns) {
    const std::uint32_t o = object(0), k = 0x80320000, h = hud_1;
    rdram.w(o + 4) = vehicles;
    // k + 8 holds the mask of the camera button and h + 368 the current mode. press passes the
    // buttons as its second argument.
    rdram.h(k + 8) = 0x0008;
    rdram.b(h + 368) = 2;
    const auto press = [&](std::uint32_t b) { caller.call(func_80018274, Args().w(o).w(b).w(k).w(h)); };
    // In these states a press changes neither the mode nor the handler; states 2 and 3 are the
    // ones that cycle.
    for (std::int32_t state : {0, 1, 4, 5, 6, 7}) {
        rdram.w(race_state) = std::uint32_t(state);
        press(0x0008);
        EXPECT_EQ(rdram.b(h + 368), 2u) << state;
        EXPECT_EQ(rdram.w(o), 0u) << state;
    }
    const std::uint32_t handlers[3] = {0x80008330, 0x800084AC, 0x800085F0};
    std::uint32_t expected_mode = 2;
    for (std::int32_t state : {2, 3, 3, 2}) {
        rdram.w(race_state) = std::uint32_t(state);
        press(0x0004);   // another button
        EXPECT_EQ(rdram.b(h + 368), expected_mode);
        // 0x000C holds the camera button and one more, so the button is found by its bit and not
        // by comparing the whole word.
        press(0x000C);
        // The mode counts down and wraps from 0 to 2, and the handler is taken from the new mode.
        expected_mode = expected_mode == 0 ? 2 : expected_mode - 1;
        EXPECT_EQ(rdram.b(h + 368), expected_mode);
        EXPECT_EQ(rdram.w(o), handlers[expected_mode]);
    }
    // 2 -> 1 -> 0 -> 2 -> 1.
    EXPECT_EQ(expected_mode, 1u);

    // Out of the race: the out-of-race camera, and the button is ignored.
    rdram.w(vehicles + 0x34) = 0x00020000;
    rdram.h(o + 0x14) = 0;
    press(0x0008);
    EXPECT_EQ(rdram.w(o), 0x80007AB0u);
    EXPECT_EQ(rdram.h(o + 0x14), 1u);
    EXPECT_EQ(rdram.b(h + 368), 1u);
    // Cleared so that a second installation would show. With the out-of-race handler already in
    // place, the function must leave this halfword at 0.
    rdram.h(o + 0x14) = 0;
    press(0x0008);
    EXPECT_EQ(rdram.h(o + 0x14), 0u) << "the handler is set once";
}

TEST_F(Views, FrameWorkAndFinishCamerasPerType) {
    // The functions below find their objects through these words, which the set-up would otherwise
    // fill.
    for (std::uint32_t s = 0; s < 4; s++) rdram.w(object_words + 4 * s) = object(s);
    struct Case {
        std::int8_t type;
        std::uint32_t a, b;
    };
    for (const Case& c : {Case{3, 0x8000D148, 0}, Case{5, 0x8000CE40, 0x8000CFC4}, Case{0, 0x8000D188, 0},
                          Case{9, 0x8000D188, 0}}) {
        SCOPED_TRACE(int(c.type));
        // Both handlers start at 0, so the 0 expected for slot 2 outside type 5 means it was not
        // touched.
        rdram.w(object(0)) = 0;
        rdram.w(object(2)) = 0;
        game_type(c.type);
        caller.call(func_80018A58);
        EXPECT_EQ(rdram.w(object(0)), c.a);
        EXPECT_EQ(rdram.w(object(2)), c.b);
    }
    // Per frame: the objects run in order; the second viewport's only in type 5.
    rdram.w(race_state) = 1;
    for (std::int8_t type : {0, 5}) {
        table.forget_calls();
        game_type(type);
        caller.call(func_80018968, Args().w(0).w(0));
        std::vector<std::uint32_t> ran;
        for (const auto& call : table.calls(object_run)) ran.push_back(call.a[0]);
        EXPECT_EQ(ran, type == 5 ? (std::vector<std::uint32_t>{object(0), object(1), object(2), object(3)})
                                 : (std::vector<std::uint32_t>{object(0), object(1)}));
    }
    // race + 9 is the number of vehicles; the effects routine must run once per vehicle, in order.
    rdram.b(race + 9) = 3;
    table.forget_calls();
    caller.call(func_80018C84);
    const auto effects = table.calls(vehicle_effects);
    ASSERT_EQ(effects.size(), 3u);
    for (std::uint32_t i = 0; i < 3; i++) EXPECT_EQ(effects[i].a[0], vehicles + vehicle_size * i);
    table.forget_calls();
    caller.call(func_80018C40);
    ASSERT_EQ(table.count(hud_update), 2u);
    EXPECT_EQ(table.calls(hud_update)[1].a[0], hud_2);
}

TEST_F(Views, HudSpriteCallbackDrawsEachPlayersElement) {
    kravel_test::sprite_data::place(rdram);
    constexpr std::uint32_t texture = 0x80320000, frame = 0x80320100, head = 0x80300000, list = 0x80310000;
    kravel_test::sprite_data::place(rdram, texture, kravel_test::sprite_data::Texture{});
    kravel_test::sprite_data::place(rdram, frame, kravel_test::sprite_data::Sprite{texture, 0, 0, 16, 16});
    const std::uint32_t huds[2] = {hud_1, hud_2};
    for (std::uint32_t p = 0; p < 2; p++) {
        // The four bytes are distinct and differ per player: 0x10 to 0x13 for the first and 0x20
        // to 0x23 for the second. A colour built in the wrong order or from the other player's HUD
        // would show.
        for (std::uint32_t i = 0; i < 4; i++) rdram.b(huds[p] + i) = std::uint8_t(0x10 * (p + 1) + i);
        // The element starts at +36 with its kind, followed by x at +2, y at +4 and the sprite
        // frame at +24. Positions differ by one between the players, so a mix-up shows.
        const std::uint32_t e = huds[p] + 36;
        rdram.h(e + 2) = std::uint16_t(100 + p);
        rdram.h(e + 4) = std::uint16_t(50 + p);
        rdram.w(e + 24) = frame;
    }
    struct Case {
        std::int8_t type;
        std::uint8_t kind;
        std::uint16_t flags;
        std::size_t sprites;
        std::uint32_t dx, dy;
    };
    // Kind 1 moves the sprite by (20, 19), while kinds 0 and 2 leave it in place. Type 5 draws
    // both players' elements, and without flag 2 nothing is drawn.
    for (const Case& c : {Case{0, 1, 2, 1, 20, 19}, Case{0, 0, 2, 1, 0, 0}, Case{0, 2, 2, 1, 0, 0},
                          Case{5, 1, 2, 2, 20, 19}, Case{0, 1, 0, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " kind " << int(c.kind) << " flags " << c.flags);
        game_type(c.type);
        rdram.h(race + 4) = c.flags;
        rdram.b(hud_1 + 36) = c.kind;
        rdram.b(hud_2 + 36) = c.kind;
        rdram.w(head) = list;
        caller.call(func_80018CF0, Args().w(head));
        const std::size_t n = (rdram.w(head) - list) / 8;
        // A sprite takes 24 commands: sync, colour and render mode, then the 21 of the sprite
        // itself.
        ASSERT_EQ(n, 24 * c.sprites);
        const auto cmds = gbi::read_commands(rdram, list, n);
        for (std::uint32_t p = 0; p < c.sprites; p++) {
            const std::size_t at = 24 * p;
            EXPECT_EQ(cmds[at].w0, 0xE7000000u);
            EXPECT_EQ(cmds[at + 1].w0, 0xFA000000u);
            EXPECT_EQ(cmds[at + 1].w1, p == 0 ? 0x10111213u : 0x20212223u);
            EXPECT_EQ(cmds[at + 2].w0, 0xB900031Du);
            EXPECT_EQ(cmds[at + 2].w1, 0x00504240u);
            const auto& rect = cmds[at + 3 + 17];
            ASSERT_EQ(rect.name, "G_TEXRECT");
            // For the first player with kind 1 this is (100 + 20) * 4 = 480, and y is (50 + 19) *
            // 4 = 276.
            EXPECT_EQ(rect["ulx"], (100 + p + c.dx) * 4);
            EXPECT_EQ(rect["uly"], (50 + p + c.dy) * 4);
        }
    }
}

} // namespace
} // namespace views_test
