// Game mode 4 in the booted game, frame by frame (the entry selection from the menu's
// confirmation to the departing scene's request of the race, the back-out, the sub-states), and
// its drawers and set-up called on their own: the progress word, the icon strip and arrows, the
// preview's and the departing scene's lists against the SDK's matrices under qemu-mips.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/game_code.h"
#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/mode4_data.h"
#include "mode4/entry_choice.h"
#include "mode4/mode4.h"
#include "mode4/subscreen_menu.h"
#include "mode4_reference_program.h"
#include "sdk_reference_program.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace mode4_test {

namespace data = kravel_test::mode4_data;
namespace gbi = kravel_test::gbi;
using kravel_test::Args;
using kravel_test::bits;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;
using kravel_test::SoundRequest;
using kravel_test::Words;

constexpr PadInput right{0, 80, 0}, left{0, -80, 0};
constexpr PadInput a{0x8000}, b{0x4000}, r{0x0010};
constexpr std::uint32_t entry = 0x8013FF95, variant = 0x8013FF97;
constexpr std::uint32_t opened = 0x8008EF04, panel = 0x8008EF10, confirmed = 0x8008EF0C, active = 0x8008EF08,
                        setup_request = 0x8008EF14, restart = 0x8008EF00, closing = 0x8008EF50;
constexpr std::uint32_t z0 = 0x8019E6E0, phase = 0x8019E6AC, fade_counter = 0x8008F274;
constexpr std::uint32_t lit_model = 0x80021B38, icon_drawer = 0x8004A584, fill_rect = 0x80055A04;
constexpr std::uint32_t head_word = 0x80200000, pool_word = 0x80200004, light_word = 0x80200008;
constexpr std::uint32_t list = 0x80300000, pool = 0x80310000, lights = 0x80318000;

const SoundRequest sequence_19{-1, 19, 2};
SoundRequest effect(std::uint8_t n) { return {4, n, 2}; }

bool loads(const FrameState& s, std::uint32_t image) {
    for (const gbi::Command& c : s.of(gbi::G_SETTIMG)) {
        if (c.w1 == image) return true;
    }
    return false;
}
bool has(const std::vector<SoundRequest>& v, const SoundRequest& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The words of the model drawer's call: a3 and the seven stack words.
struct ModelCall {
    std::uint32_t model, position, angles, second, flags, second_pass, variant, alpha;
    bool operator==(const ModelCall&) const = default;
};

class Mode4 : public game_test::Game {
protected:
    static FrameScript::Options options() {
        FrameScript::Options o;
        o.take_sound_requests = true;
        o.data = data::values();
        return o;
    }
    // Game mode 3 has confirmed with the sub-state `state`: the first frame of mode 4.
    FrameState enter(FrameScript& script, std::int32_t state = 0) {
        script.boot();
        rdram.w(0x8008F290) = std::uint32_t(state);
        rdram.w(0x8013FF84) = 4;
        return script.frame();
    }
    // From the first frame to the last of the advance fade (the panel opened and confirmed).
    void confirm(FrameScript& script) {
        for (int f = 2; f <= 7; f++) script.frame();
        script.frame(a);
        script.frame();
        script.frame(a);
        for (int f = 1; f <= 7; f++) script.frame();
    }
    // The data image, and the bank records as the sound manager's set-up leaves them.
    void place_data() const {
        rdram.w(0x80109C18) = 0x807C0000;
        rdram.h(0x807C0000 + 2) = 0x30;
        rdram.w(0x80109C20) = 0x807C0040;
        rdram.h(0x807C0040 + 14) = 0x30;
        for (const kravel_test::RomDatum& d : data::values()) {
            if (d.width == 1) rdram.b(d.address) = std::uint8_t(d.value);
            if (d.width == 2) rdram.h(d.address) = std::uint16_t(d.value);
            if (d.width == 4) rdram.w(d.address) = d.value;
        }
    }
    void fresh_list() const {
        rdram.w(head_word) = list;
        rdram.w(pool_word) = pool;
        rdram.w(light_word) = lights;
    }
    std::vector<gbi::Command> commands() const { return gbi::read_commands(rdram, list, (rdram.w(head_word) - list) / 8); }
    void record_models(std::vector<ModelCall>& out) {
        table.fake(lit_model, [&out](std::uint8_t* ram, kravel_context* ctx) {
            const std::uint32_t sp = std::uint32_t(ctx->r29);
            std::uint32_t w[7];
            for (std::uint32_t i = 0; i < 7; i++) w[i] = kravel::mem_w(ram, sp + 0x10 + 4 * i);
            out.push_back({std::uint32_t(ctx->r7), w[0], w[1], w[2], w[3], w[4], w[5], w[6]});
        });
    }
};

// From the menu's confirmation: the music restart, the 7-frame opening fade, the banner after
// it, the cursor over the unlocked entries 1..5, the variants, the panel and the confirmation.
TEST_F(Mode4, EntrySelectionFadesInMovesOverUnlockedEntriesAndConfirms) {
    FrameScript script(rdram, table, options());
    FrameState s = enter(script);
    EXPECT_EQ(s.mode, 4);
    EXPECT_TRUE(has(s.sounds, sequence_19));
    for (std::uint32_t level : {0x80109BDCu, 0x80109C94u, 0x80109CACu}) EXPECT_EQ(rdram.h(level), 28180u) << std::hex << level;
    EXPECT_EQ(rdram.f(0x80109C9C), 1.0f);
    EXPECT_EQ(rdram.f(0x80109CB4), 1.0f);
    EXPECT_EQ(rdram.b(restart), 0u);
    ASSERT_EQ(std::int8_t(rdram.b(entry)), 1);
    const std::uint32_t banner_1 = 0x010063C8 + 0x630;
    for (int f = 1; f <= 8; f++) {
        SCOPED_TRACE(f);
        if (f > 1) s = script.frame();
        EXPECT_EQ(rdram.b(opened), f >= 7 ? 1u : 0u);
        EXPECT_EQ(loads(s, banner_1), f == 8);
    }

    // Stick right: one move per push (a held stick moves once), effect 40, the variant reset.
    struct Step {
        PadInput pad;
        std::int8_t entry;
        bool moved;
    };
    const Step steps[] = {{right, 2, true}, {right, 2, false}, {right, 2, false}, {{}, 2, false}, {right, 3, true},
                          {{}, 3, false},  {right, 4, true},  {{}, 4, false},    {right, 5, true}, {{}, 5, false},
                          {right, 1, true}, {{}, 1, false},   {left, 5, true}};
    for (const Step& k : steps) {
        rdram.b(variant) = 1;
        s = script.frame(k.pad);
        EXPECT_EQ(std::int8_t(rdram.b(entry)), k.entry);
        EXPECT_EQ(s.sounds, k.moved ? std::vector<SoundRequest>{effect(40)} : std::vector<SoundRequest>{});
        EXPECT_EQ(rdram.b(variant), k.moved ? 0u : 1u);
    }
    script.frame();

    // R: six variants on entry 0, two on the others.
    for (const auto& [e, presses] : {std::pair{0, 6}, std::pair{3, 2}}) {
        rdram.b(entry) = std::uint8_t(e);
        rdram.b(variant) = 0;
        for (int i = 1; i <= presses; i++) {
            script.frame(r);
            EXPECT_EQ(rdram.b(variant), std::uint32_t(i % presses)) << e << " " << i;
            script.frame();
        }
    }

    // A opens the panel, A confirms; the advance fade starts on the next frame and its 7th
    // frame hands over to module 4 with the flags as they began.
    EXPECT_EQ(script.frame(a).sounds, std::vector<SoundRequest>{effect(42)});
    EXPECT_EQ(rdram.b(panel), 1u);
    script.frame();
    EXPECT_EQ(script.frame(a).sounds, std::vector<SoundRequest>{effect(42)});
    EXPECT_EQ(rdram.b(confirmed), 1u);
    EXPECT_EQ(rdram.w(fade_counter), 0u) << "no fade on the frame of the confirmation";
    for (int f = 1; f <= 7; f++) {
        s = script.frame();
        EXPECT_EQ(s.module, f < 7 ? 0 : 4) << f;
    }
    for (const auto& [at, value] : {std::pair{setup_request, 1u}, std::pair{active, 1u}, std::pair{opened, 0u},
                                    std::pair{panel, 0u}, std::pair{confirmed, 0u}, std::pair{0x8019E6A8u, 0u}}) {
        EXPECT_EQ(rdram.b(at), value) << std::hex << at;
    }
}

class Departing : public Mode4, public testing::WithParamInterface<double> {};

// Module 4: effect 39, the approach (the same f32 steps as the console's), the move-off, the
// closing and its 0.6 s fade into the race's game mode 5.
TEST_P(Departing, ModelsGlideInMoveOffAndRequestTheRace) {
    const double limit = GetParam();
    FrameScript::Options o = options();
    o.data.push_back({0x80097700, std::uint32_t(std::bit_cast<std::uint64_t>(limit) >> 32), 4});
    o.data.push_back({0x80097704, std::uint32_t(std::bit_cast<std::uint64_t>(limit)), 4});
    FrameScript script(rdram, table, o);
    enter(script);
    confirm(script);
    ASSERT_EQ(rdram.w(0x8008F294), 4u);
    const Words approach = kravel_test::MipsReference(MODE4_REFERENCE_PROGRAM).run_one({1, bits(-100.0f), 24});
    script.ramp_completes_at(5);
    FrameState s = script.frame();
    EXPECT_TRUE(has(s.sounds, effect(39)));
    EXPECT_EQ(rdram.w(z0), approach[0]);
    for (int f = 2; f <= 24; f++) {
        s = script.frame();
        EXPECT_TRUE(s.sounds.empty());
        ASSERT_EQ(rdram.w(z0), approach[std::size_t(f - 1)]) << f;
    }
    EXPECT_NEAR(rdram.f(z0), -0.472f, 0.001f);
    EXPECT_EQ(rdram.w(phase), 0u);
    script.frame();
    EXPECT_EQ(rdram.w(phase), 1u);
    EXPECT_EQ(rdram.w(z0), approach[23]) << "the 25th frame only changes the phase";
    const int closing_frame = limit > 200.0 ? 46 : 42;
    float expected = rdram.f(z0);
    for (int f = 26; f <= closing_frame; f++) {
        s = script.frame();
        if (double(expected) < limit) expected = expected + 10.0f;
        EXPECT_EQ(rdram.f(z0), expected) << f;
        EXPECT_EQ(rdram.b(closing), f == closing_frame ? 1u : 0u) << f;
        EXPECT_EQ(rdram.f(0x8019E6D8 + 20), -expected) << "model 1 mirrors model 0";
    }
    // The 0.6 s fade: 19 frames, the first on the closing frame; the leave signal on the last only.
    for (int f = 2; f <= 19; f++) {
        s = script.frame();
        EXPECT_EQ(s.leave, f == 19 ? 1 : 0) << f;
        EXPECT_EQ(s.requested_mode, f == 19 ? 5 : 4) << f;
    }
    EXPECT_EQ(rdram.h(0x80109BDC), 0u);
    EXPECT_EQ(rdram.w(0x8008B318 + 20 * 3), data::course_word(3));
    EXPECT_EQ(rdram.b(restart), 1u);
    EXPECT_EQ(s.module, 0);
    EXPECT_EQ(rdram.b(0x8008EF58), 1u) << "effect 39 again next time";
    ASSERT_EQ(script.ramp_calls().size(), 5u) << "until the ramp reports done";
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, data::music_fade_seconds);
        EXPECT_EQ(c.direction, 0u);
        EXPECT_EQ(c.channel, 0u);
        EXPECT_EQ(c.level, 28180u);
    }
}

// 300.0 as the game's data has it, and 150.0, which would stop the models short of the closing
// distance: the scene closes once they no longer move.
INSTANTIATE_TEST_SUITE_P(Limits, Departing, testing::Values(300.0, 150.0));

// B backs out: the music ramp each frame until it reports done, the fade, mode 3 on its 7th
// frame; the next entry restarts the music.
TEST_F(Mode4, BBacksOutToTheMenuAndTheNextEntryRestartsTheMusic) {
    FrameScript script(rdram, table, options());
    enter(script);
    for (int f = 2; f <= 7; f++) script.frame();
    // A and B on one frame open the panel; B then closes it, and the next B backs out.
    EXPECT_EQ(script.frame({0xC000}).sounds, std::vector<SoundRequest>{effect(42)});
    EXPECT_EQ(rdram.b(panel), 1u);
    EXPECT_EQ(rdram.b(active), 1u);
    script.frames(2);
    EXPECT_EQ(script.frame(b).sounds, std::vector<SoundRequest>{effect(38)});
    EXPECT_EQ(rdram.b(panel), 0u);
    EXPECT_EQ(rdram.b(active), 1u);
    script.frame();
    script.ramp_completes_at(3);
    for (int f = 1; f <= 7; f++) {
        const FrameState s = script.frame(f == 1 ? b : PadInput{});
        if (f == 1) {
            EXPECT_EQ(s.sounds, std::vector<SoundRequest>{effect(38)});
        }
        EXPECT_EQ(s.leave, f == 7 ? 1 : 0) << f;
        EXPECT_EQ(s.requested_mode, f == 7 ? 3 : 4) << f;
    }
    ASSERT_EQ(script.ramp_calls().size(), 3u);
    for (const kravel_test::RampCall& c : script.ramp_calls()) {
        EXPECT_EQ(c.seconds, data::ramp_seconds);
        EXPECT_EQ(c.direction, 0u);
        EXPECT_EQ(c.channel, 0u);
        EXPECT_EQ(c.level, 28180u);
    }
    EXPECT_EQ(rdram.b(restart), 1u);
    EXPECT_EQ(rdram.b(active), 1u);
    EXPECT_EQ(script.frame().mode, 3);
    rdram.w(0x8013FF84) = 4;
    const FrameState s = script.frame();
    EXPECT_TRUE(has(s.sounds, sequence_19));
    EXPECT_EQ(s.module, 0);
    EXPECT_EQ(s.leave, 0);
}

class SecondFlows : public Mode4, public testing::WithParamInterface<std::int32_t> {};

// Sub-states 1 and 2 confirm into module 1, the next module's bytes cleared; the game type by
// sub-state.
TEST_P(SecondFlows, ConfirmIntoModuleOne) {
    namespace doubles = kravel_test::doubles;
    const std::int32_t state = GetParam();
    table.record(doubles::mode4::pak_module, func_800464E0);
    FrameScript script(rdram, table, options());
    script.boot();
    rdram.w(0x8008F290) = std::uint32_t(state);
    rdram.b(0x8019E7E1) = 7;
    rdram.b(0x8019E7E2) = 7;
    rdram.w(0x8013FF84) = 4;
    script.frame();
    EXPECT_EQ(rdram.b(0x8013FF90), state == 1 ? 2u : 0u);
    EXPECT_EQ(rdram.b(0x8013FF9C), 0u) << "the course option only in sub-state 0";
    confirm(script);
    EXPECT_EQ(rdram.w(0x8008F294), 1u);
    EXPECT_EQ(rdram.b(0x8019E7E1), 0u);
    EXPECT_EQ(rdram.b(0x8019E7E2), 0u);
    EXPECT_EQ(table.count(doubles::mode4::pak_module), 0u);
    script.frame();
    EXPECT_EQ(table.count(doubles::mode4::pak_module), 1u);
}

INSTANTIATE_TEST_SUITE_P(SubStates, SecondFlows, testing::Values(1, 2));

// Sub-state 3 runs the two-pad selection; 6 and -1 run no module but keep the header and the
// last valid title.
TEST_F(Mode4, OtherSubStatesRunTheirModuleOrNone) {
    namespace doubles = kravel_test::doubles;
    table.record(doubles::mode4::pak_module, func_800464E0);
    FrameScript script(rdram, table, options());
    FrameState s = enter(script, 3);
    EXPECT_EQ(rdram.b(0x8013FF90), 5u);
    EXPECT_TRUE(loads(s, 0x803891D8)) << "the two-pad selection's background";
    EXPECT_EQ(rdram.w(0x8019E5E0 + 12), 0u) << "the entry selection did not set up";
    rdram.w(0x8008F290) = 0;
    s = script.frame();
    EXPECT_EQ(rdram.b(0x8013FF90), 4u);
    EXPECT_TRUE(loads(s, 0x80396240));
    table.record(0x80051720, func_80051720);   // the sub-screens of sub-state 4
    for (std::int32_t state : {6, -1}) {
        SCOPED_TRACE(state);
        rdram.w(0x8008F290) = std::uint32_t(state);
        rdram.b(0x8013FF90) = 9;
        table.forget_calls();
        s = script.frame();
        EXPECT_EQ(table.count(doubles::mode4::header), 1u);
        EXPECT_TRUE(loads(s, 0x80396240)) << "the last valid sub-state's title";
        EXPECT_TRUE(loads(s, 0x8039AE10)) << "the header";
        EXPECT_FALSE(loads(s, 0x803993F0)) << "no entry selection";
        EXPECT_FALSE(loads(s, 0x803891D8)) << "no two-pad selection";
        EXPECT_EQ(rdram.b(0x8013FF90), 9u);
        for (std::uint32_t other : {doubles::mode4::pak_module, 0x80051720u, doubles::mode4::last_screen}) {
            EXPECT_EQ(table.count(other), 0u);
        }
    }
}

// A restart with a sequence bank of 19 sequences or fewer sets the levels and module 0 but starts
// no music.
TEST_F(Mode4, RestartWithoutSequence19SetsTheLevelsOnly) {
    FrameScript::Options o = options();
    o.songs = 19;
    FrameScript script(rdram, table, o);
    const FrameState s = enter(script);
    // Only the stop of music channel 0 with which the game-mode step loads the default segment.
    for (const auto& r : s.sounds) {
        EXPECT_EQ(r.channel, -1);
        EXPECT_EQ(r.request, 1);
    }
    EXPECT_EQ(rdram.h(0x80109BDC), 28180u);
    EXPECT_EQ(rdram.h(0x80109CAC), 28180u);
    EXPECT_EQ(s.module, 0);
    EXPECT_EQ(rdram.b(restart), 0u);
}

// The header and title descriptors by sub-state, module index and sub-screen; a value outside
// its table leaves them as they were.
TEST_F(Mode4, HeaderAndTitleDescriptorsFollowTheSubState) {
    struct Case {
        std::int32_t state, module, screen;
        bool header_1;               // 0x8019ED98 refreshed
        std::uint32_t title_pixels;  // A's pixels, 0 when kept
        std::int32_t game_type;      // -1 when kept
    };
    const Case cases[] = {
        {0, 0, 0, true, 0x80396240, 4},  {1, 3, 0, true, 0x8039D8C0, 2},  {2, 0, 0, true, 0x803A53F0, 0},
        {3, 0, 0, false, 0x803A6228, 5}, {3, 1, 0, true, 0x803A6228, 5},  {4, 0, 1, true, 0x80397018, -1},
        {4, 0, 2, true, 0x803A0E90, -1}, {4, 0, 3, true, 0, -1},          {5, 0, 0, true, 0x8039E8E8, -1},
        {6, 0, 0, true, 0, -1},          {-1, 0, 0, true, 0, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.state << " " << k.module << " " << k.screen);
        rdram.fill(0x8019ED80, 0x60, 0xAB);
        rdram.b(0x8013FF90) = 9;
        rdram.w(0x8008F290) = std::uint32_t(k.state);
        rdram.w(0x8008F294) = std::uint32_t(k.module);
        rdram.w(0x8008F240) = std::uint32_t(k.screen);
        caller.call(func_80057200);
        caller.call(func_80057308);
        EXPECT_EQ(rdram.w(0x8019ED80 + 12), 0x8039AE10u);
        EXPECT_EQ(rdram.w(0x8019ED98 + 12), k.header_1 ? 0x803A7030u : 0xABABABABu);
        EXPECT_EQ(rdram.w(0x8019EDB0 + 12), k.title_pixels != 0 ? k.title_pixels : 0xABABABABu);
        EXPECT_EQ(rdram.h(0x8019EDC8), k.title_pixels != 0 ? 96u : 0xABABu);
        EXPECT_EQ(rdram.b(0x8013FF90), k.game_type >= 0 ? std::uint32_t(k.game_type) : 9u);
    }
}

// The set-up's check of the progress word: valid words stay, any other is repaired to unlock
// set 62 and count 5 (also when only the count is bad), keeping bits 0..17.
TEST_F(Mode4, SetUpRepairsTheProgressWordAndDerivesTheUnlockFlags) {
    struct Case {
        std::uint32_t set, count;
        bool unlock_all;
        std::uint32_t word_after;   // set and count after
        std::uint8_t repairs;
        std::vector<std::uint8_t> flags;
    };
    const std::uint32_t low = 0x2ABCD;
    const auto word = [&](std::uint32_t set, std::uint32_t count) { return set << 22 | count << 18 | low; };
    const std::vector<Case> cases = {
        {62, 5, false, word(62, 5), 0, {0, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
        {0x3FF, 10, false, word(0x3FF, 10), 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0x3FE, 11, false, word(62, 5), 1, {0, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
        {0x01E, 7, false, word(62, 5), 1, {0, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
        {0x01E, 7, true, word(62, 5), 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0x3BF, 4, false, word(62, 5), 1, {0, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.set << " " << k.count << " " << k.unlock_all);
        rdram.w(0x8008B4A8) = word(k.set, k.count);
        rdram.b(0x8008F29C) = k.unlock_all;
        rdram.b(0x8019E0F6) = 9;
        caller.call(func_8003EF88);
        EXPECT_EQ(rdram.w(0x8008B4A8), k.word_after);
        EXPECT_EQ(rdram.b(0x8019E0F6), k.repairs);
        EXPECT_EQ(rdram.bytes(0x8008EEA4, 10), k.flags);
    }
    // The course option only in sub-state 0.
    for (std::uint32_t state : {0u, 1u}) {
        rdram.w(0x8008F290) = state;
        rdram.b(0x8013FF9C) = 2;
        caller.call(func_8003EF88);
        EXPECT_EQ(rdram.b(0x8013FF9C), state == 0 ? 6u : 2u);
    }
}

// The icon strip at rest: which slots each side fills with one wrap, which it draws.
TEST_F(Mode4, IconStripFillsItsSlotsWithOneWrapPerSide) {
    place_data();
    struct Drawn {
        std::int16_t x;
        std::uint32_t pixels;
        bool operator==(const Drawn&) const = default;
    };
    std::vector<Drawn> drawn;
    table.fake(icon_drawer, [&](std::uint8_t* ram, kravel_context* ctx) {
        const std::uint32_t d = std::uint32_t(ctx->r5);
        drawn.push_back({std::int16_t(kravel::mem_h(ram, d + 8)), kravel::mem_w(ram, d + 12)});
    });
    constexpr std::uint8_t old = 0xEE;
    struct Case {
        std::vector<int> unlocked;
        std::int8_t selected;
        bool panel;
        std::vector<std::uint8_t> slots;
        std::vector<std::pair<int, int>> drawn;   // (slot, entry) in order
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<Case> cases = {
        {all, 0, false, {7, 8, 9, 0, 1, 2}, {{2, 9}, {1, 8}, {3, 0}, {4, 1}}},
        {all, 9, false, {6, 7, 8, 9, 0, 1}, {{2, 8}, {1, 7}, {3, 9}, {4, 0}}},
        {{0, 2, 9}, 2, false, {2, 9, 0, 2, 9, 0}, {{2, 0}, {1, 9}, {3, 2}, {4, 9}}},
        {{0, 1}, 0, false, {old, 0, 1, 0, 1, 0}, {{2, 1}, {1, 0}, {3, 0}, {4, 1}}},
        {{2}, 2, false, {old, old, 2, 2, 2, old}, {{2, 2}, {3, 2}, {4, 2}}},
        {{}, 4, false, {old, old, old, old, old, old}, {}},
        {all, 0, true, {old, old, old, 0, 1, old}, {{3, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.selected) << " " << k.unlocked.size() << " " << k.panel);
        rdram.fill(0x8008EEA4, 10, 0);
        for (int e : k.unlocked) rdram.b(0x8008EEA4 + std::uint32_t(e)) = 1;
        rdram.fill(0x8019E6F0, 6, old);
        rdram.b(entry) = std::uint8_t(k.selected);
        rdram.b(0x8019E6A8) = k.panel;
        drawn.clear();
        fresh_list();
        caller.call(func_80040138, Args().w(head_word));
        EXPECT_EQ(rdram.bytes(0x8019E6F0, 6), k.slots);
        std::vector<Drawn> expected;
        for (const auto& [slot, e] : k.drawn) expected.push_back({data::slot_x[slot], data::icon_pixels(std::uint32_t(e))});
        EXPECT_EQ(drawn, expected);
    }
}

// A slide: the six recorded slots shifted by 11, 22, 33, 44 inside the strip's scissor while the
// arrow on the move's side stands 1, 2, 1, 0 pixels out; then the direction and counter are 0.
TEST_F(Mode4, StripSlidesAndTheArrowNudgesOverFourFrames) {
    place_data();
    std::vector<std::int16_t> xs;
    table.fake(icon_drawer, [&](std::uint8_t* ram, kravel_context* ctx) {
        xs.push_back(std::int16_t(kravel::mem_h(ram, std::uint32_t(ctx->r5) + 8)));
    });
    for (int direction : {1, -1}) {
        SCOPED_TRACE(direction);
        rdram.b(0x8019E6A9) = std::uint8_t(direction);
        const int out[4] = {1, 2, 1, 0};
        for (int k = 0; k < 4; k++) {
            xs.clear();
            fresh_list();
            caller.call(func_80040698, Args().w(head_word));
            std::vector<gbi::Command> c = commands();
            ASSERT_GE(c.size(), 2u);
            EXPECT_EQ(c.front().w0, 0xED1FC244u);
            EXPECT_EQ(c.front().w1, 0x004A42A8u);
            EXPECT_EQ(c.back().w0, 0xED000020u);
            std::vector<std::int16_t> expected;
            for (std::int16_t x : data::slot_x) expected.push_back(std::int16_t(x + direction * 11 * (k + 1)));
            EXPECT_EQ(xs, expected);

            fresh_list();
            caller.call(func_80040DEC, Args().w(head_word));
            std::vector<std::uint32_t> rects;
            for (const gbi::Command& cmd : commands()) {
                if (cmd.opcode == gbi::G_TEXRECT) rects.push_back(cmd["ulx"] / 4);
            }
            const std::uint32_t left_x = direction == 1 ? 189 - out[k] : 189, right_x = direction == -1 ? 245 + out[k] : 245;
            EXPECT_EQ(rects, (std::vector<std::uint32_t>{left_x, right_x})) << k;
            EXPECT_EQ(std::int8_t(rdram.b(0x8019E6A9)), k < 3 ? direction : 0);
            EXPECT_EQ(rdram.b(0x8008EE8C), k < 3 ? std::uint32_t(k + 1) : 0u);
        }
    }
}

// The preview's commands and projection (the SDK's matrices as the console computes them), the
// model drawer's arguments, the turn's wrap; the departing scene's opening words and models.
TEST_F(Mode4, PreviewAndDepartingSceneListsAndModels) {
    place_data();
    sdk_test::place_trig_constants(rdram);
    sdk_test::place_matrix_constants(rdram);
    std::vector<ModelCall> models;
    record_models(models);
    rdram.b(entry) = 3;
    rdram.b(variant) = 1;
    rdram.set_f(0x8008EE84, 359.0f);
    fresh_list();
    caller.call(func_8003F98C, Args().w(head_word).w(pool_word).w(light_word));
    EXPECT_EQ(rdram.f(0x8008EE84), 0.0f) << "the wrap value itself is never stored";
    const std::vector<gbi::Command> c = commands();
    ASSERT_EQ(c.size(), 8u);
    const std::uint32_t normaliser = c[5].w1;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {0xE7000000, 0}, {0xBA001402, 0}, {0xBA001301, 0x00080000}, {0x03800010, 0x8008EE60},
        {0xED190020, 0x004FC2B0}, {0xBC00000E, normaliser}, {0x01030040, pool}, {0xED000020, 0x004FC39C}};
    for (std::size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(c[i].w0, expected[i].first) << i;
        EXPECT_EQ(c[i].w1, expected[i].second) << i;
    }
    EXPECT_EQ(rdram.w(pool_word), pool + 64);
    EXPECT_EQ(models, (std::vector<ModelCall>{{3, 0x8008EF1C, 0x8008EE80, 0x8008EF28, 0, 1, 1, 150}}));

    const auto f = [](std::initializer_list<float> v) {
        Words w;
        for (float x : v) w.push_back(bits(x));
        return w;
    };
    Words perspective = {sdk_test::op::perspective};
    for (std::uint32_t w : f({55.0f, 1.33333337f, 5.0f, 500.0f, data::preview_scale})) perspective.push_back(w);
    Words look_at = {sdk_test::op::look_at};
    for (std::uint32_t w : f({70.0f, 28.0f, 56.0f, 0.0f, -3.0f, 0.0f, 0.0f, 1.0f, 0.0f})) look_at.push_back(w);
    const std::vector<Words> first = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM)
                                         .run({sdk_test::trig_constants_request(), sdk_test::matrix_constants_request(),
                                               perspective, look_at});
    Words cat = {sdk_test::op::cat};
    cat.insert(cat.end(), first[3].begin(), first[3].begin() + 16);
    cat.insert(cat.end(), first[2].begin(), first[2].begin() + 16);
    const Words product = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM).run_one(cat);
    Words f2l = {sdk_test::op::f2l};
    f2l.insert(f2l.end(), product.begin(), product.begin() + 16);
    const Words fixed = kravel_test::MipsReference(SDK_REFERENCE_PROGRAM).run_one(f2l);
    EXPECT_EQ(normaliser, first[2][16]);
    for (std::uint32_t i = 0; i < 16; i++) EXPECT_EQ(rdram.w(pool + 4 * i), fixed[i]) << i;

    // The departing scene: its opening words, then model 0 and model 1 (player 1's entry twice
    // unless the flow has a second player's); model 1's third vector uses last frame's depth.
    struct Case {
        std::int32_t state;
        std::uint8_t flag;
        ModelCall second;
    };
    const Case cases[] = {
        {0, 1, {3, 0x8019E6E4, 0x8009765C, 0, 0, 1, 1, 150}},
        {2, 0, {3, 0x8019E6E4, 0x8009765C, 0, 0, 1, 1, 150}},
        {2, 1, {6, 0x8019E6E4, 0x8009765C, 0, 2, 0, 2, 128}},
        {3, 0, {6, 0x8019E6E4, 0x8009765C, 0, 0, 1, 2, 150}},
    };
    rdram.b(0x8013FF96) = 6;
    rdram.b(0x8013FF98) = 2;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        rdram.w(0x8008F290) = std::uint32_t(k.state);
        rdram.b(0x8013FFA9) = k.flag;
        rdram.w(phase) = 0;
        rdram.set_f(z0, -100.0f);
        rdram.set_f(0x8019E6D8 + 20, 77.0f);
        models.clear();
        fresh_list();
        caller.call(func_80041D2C, Args().w(head_word).w(pool_word).w(light_word));
        const std::vector<gbi::Command> d = commands();
        ASSERT_GE(d.size(), 7u);
        const std::uint32_t words[5][2] = {{0xE7000000, 0}, {0xBA001402, 0}, {0xBA001301, 0x00080000},
                                           {0x03800010, 0x8008EE70}, {0xED000020, 0x004FC39C}};
        for (std::size_t i = 0; i < 5; i++) {
            EXPECT_EQ(d[i].w0, words[i][0]) << i;
            EXPECT_EQ(d[i].w1, words[i][1]) << i;
        }
        EXPECT_EQ(d[5].w0, 0xBC00000Eu);
        EXPECT_EQ(d[6].w0, 0x01030040u);
        ASSERT_EQ(models.size(), 2u);
        EXPECT_EQ(models[0].model, 3u);
        EXPECT_EQ(models[0].position, 0x8019E6D8u);
        EXPECT_EQ(models[0].angles, 0x80097650u);
        EXPECT_EQ(models[0].flags, 0u);
        EXPECT_EQ(models[0].second_pass, 1u);
        EXPECT_EQ(models[0].alpha, 150u);
        ModelCall second = k.second;
        second.second = models[1].second;
        EXPECT_EQ(models[1], second);
        EXPECT_EQ(rdram.f(models[1].second + 8), 77.0f);
        EXPECT_EQ(rdram.f(models[0].second + 4), -10.0f);
        EXPECT_EQ(rdram.f(0x8019E6D8 + 20), -rdram.f(z0));
    }
}

// The content-area fade's five rectangles in order; the panel pattern's repeat; the strip's
// tint; the prompt's blink.
TEST_F(Mode4, PanelImagesFadeRectanglesTintAndPrompt) {
    std::vector<std::vector<std::uint16_t>> rects;
    table.fake(fill_rect, [&](std::uint8_t* ram, kravel_context* ctx) {
        EXPECT_EQ(std::uint32_t(ctx->r5), 0x8019EDDCu);
        std::vector<std::uint16_t> r;
        for (std::uint32_t i = 0; i < 4; i++) r.push_back(kravel::mem_h(ram, std::uint32_t(ctx->r6) + 2 * i));
        rects.push_back(r);
    });
    fresh_list();
    caller.call(func_800419D0, Args().w(head_word));
    EXPECT_EQ(rects, (std::vector<std::vector<std::uint16_t>>{
                         {70, 30, 198, 58}, {198, 33, 250, 58}, {250, 46, 319, 58}, {0, 58, 319, 182}, {0, 182, 240, 196}}));

    fresh_list();
    caller.call(func_80040BBC, Args().w(head_word));
    bool tile_0 = false, rect = false;
    for (const gbi::Command& c : commands()) {
        if (c.opcode == gbi::G_SETTILE && c["tile"] == 0) {
            tile_0 = true;
            EXPECT_EQ(c["cms"], 0u) << "wraps in s";
            EXPECT_EQ(c["masks"], 4u) << "every 16 texels";
            EXPECT_EQ(c["cmt"], 2u) << "clamped in t";
        }
        if (c.opcode == gbi::G_TEXRECT) {
            rect = true;
            EXPECT_EQ(c["ulx"], 115u * 4);
            EXPECT_EQ(c["uly"], 51u * 4);
            EXPECT_EQ(c["lrx"], 297u * 4);
            EXPECT_EQ(c["lry"], 113u * 4);
        }
    }
    EXPECT_TRUE(tile_0 && rect);

    struct Tint {
        std::uint8_t k, g, b;
        std::uint8_t k_after, g_after, b_after;
    };
    for (const Tint& t : {Tint{29, 3, 4, 0, 90, 135}, Tint{28, 90, 135, 29, 84, 126}, Tint{1, 84, 126, 2, 84, 126}}) {
        rdram.b(0x8008EF34) = t.k;
        rdram.b(0x8008EF38) = 200;
        rdram.b(0x8008EF39) = t.g;
        rdram.b(0x8008EF3A) = t.b;
        rdram.b(0x8008EF3B) = 255;
        fresh_list();
        caller.call(func_8003FC40, Args().w(head_word));
        EXPECT_EQ(rdram.b(0x8008EF34), t.k_after);
        const std::uint32_t colour = 200u << 24 | std::uint32_t(t.g_after) << 16 | std::uint32_t(t.b_after) << 8 | 255;
        bool found = false;
        for (const gbi::Command& c : commands()) found = found || (c.opcode == gbi::G_SETPRIMCOLOR && c.w1 == colour);
        EXPECT_TRUE(found) << int(t.k);
    }

    table.record(0x80053E7C);
    table.record(0x80054AB8);
    rdram.b(0x8008EF4C) = 0;
    for (int f = 0; f < 15; f++) {
        table.forget_calls();
        fresh_list();
        caller.call(func_8004184C, Args().w(head_word));
        EXPECT_EQ(table.call_order(), (f % 14) < 7 ? (std::vector<std::uint32_t>{0x80053E7C, 0x80054AB8})
                                                    : std::vector<std::uint32_t>{})
            << f;
    }
    EXPECT_EQ(rdram.b(0x8008EF4C), 1u);
}

} // namespace mode4_test
