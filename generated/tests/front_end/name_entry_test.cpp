// The name entry after a record, frame by frame in the booted game (game mode 6 through the test
// build's stand-in of the front-end mode): the banner's intro that ignores input, the held stick's
// repeat, adding and deleting letters, the end mark, storing the name into the new rows with the
// save's flags, and the letters drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kravel_test/frame_script.h"
#include "kravel_test/gbi.h"
#include "kravel_test/race_times_data.h"
#include "support/game_fixture.h"

namespace name_entry_test {

namespace data = kravel_test::race_times_data;
namespace gbi = kravel_test::gbi;
using kravel_test::FrameScript;
using kravel_test::FrameState;
using kravel_test::PadInput;

constexpr std::uint16_t a_button = 0x8000, b_button = 0x4000;
constexpr PadInput right{0, 80, 0}, left{0, -80, 0}, up{0, 0, 80};
constexpr std::uint32_t slot_4 = 0x80109C28 + 24 * 4;
constexpr std::uint32_t intro = 0x8019E351, frames_byte = 0x8019E352, done = 0x8019E353, slide = 0x8019E354;
constexpr std::uint32_t length = 0x8008EDD4, name = 0x8008EDD8, index_byte = 0x8008EE24, history = 0x8008EE28;
constexpr std::uint32_t exit_flags = 0x8019E0F4, save_race = 0x8019FC10, buttons = 0x8019EE02;
constexpr std::uint32_t colour_c = 0x8008EDCC;

// A glyph drawn: its rectangle's top-left, its texels and the primitive colour before it.
struct Glyph {
    std::uint32_t x, y, texels, colour;
    bool operator==(const Glyph&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Glyph& g) {
    return os << "(" << g.x << ", " << g.y << ") " << std::hex << g.texels << " " << g.colour << std::dec;
}
std::vector<Glyph> glyphs_at_row(const FrameState& s, std::uint32_t y) {
    std::vector<Glyph> out;
    std::uint32_t colour = 0, texels = 0;
    for (const gbi::Command& c : s.list) {
        if (c.opcode == gbi::G_SETPRIMCOLOR) colour = c.w1;
        if (c.opcode == gbi::G_SETTIMG) texels = c.w1;
        if (c.opcode == gbi::G_TEXRECT && data::glyph_texels_of_font(texels) && (c.w1 & 0xFFF) / 4 == y) {
            out.push_back({(c.w1 >> 12 & 0xFFF) / 4, y, texels, colour});
        }
    }
    return out;
}

class NameEntry : public game_test::Game {
protected:
    // Boots, seeds a 3-lap race of game type 1 whose first lap (50 s) beats race 3's lap table and
    // whose total (200 s) beats its race table, runs game mode 6 through its fade-in (which starts
    // the banner's intro) and then the intro's first frame.
    FrameState enter(FrameScript& script, std::uint32_t lap_2 = 70000000) {
        script.boot();
        rdram.b(0x8013FF90) = 1;
        const std::uint32_t race = 0x8016C2B0;
        rdram.b(race) = 3;
        rdram.b(race + 1) = 4;
        rdram.w(race + 8) = 50000000;
        rdram.w(race + 12) = lap_2;
        rdram.w(race + 16) = 80000000;
        rdram.w(race + 0x3C) = 200000000;
        rdram.w(0x8013FF84) = 6;
        for (int f = 0; f < 20 && rdram.b(intro) == 0; f++) script.frame();
        EXPECT_EQ(rdram.b(intro), 1u) << "the fade-in starts the intro";
        return script.frame();
    }
    // Through the intro: the frame after it takes input.
    void past_intro(FrameScript& script) {
        script.frames(30);
        ASSERT_EQ(rdram.b(intro), 0u);
    }
    void clear_effect() const {
        rdram.b(slot_4 + 4) = 0;
        rdram.w(slot_4 + 8) = 0;
    }
    std::int8_t choice() const { return std::int8_t(rdram.b(index_byte)); }
    std::string entered() const {
        std::string s;
        for (std::uint32_t i = 0; i < 4 && rdram.b(name + i) != 0; i++) s += char(rdram.b(name + i));
        return s;
    }
    std::string row_name(std::uint32_t table, std::uint32_t i) const {
        std::string s;
        for (std::uint32_t k = 0; k < 4 && rdram.b(table + 25 + 4 * i + k) != 0; k++) s += char(rdram.b(table + 25 + 4 * i + k));
        return s;
    }
};

TEST_F(NameEntry, TheIntroSlidesTheBannerAndIgnoresInput) {
    FrameScript script(rdram, table);
    FrameState s = enter(script);
    EXPECT_EQ(s.mode, 6);
    EXPECT_EQ(rdram.b(0x8019E350), 3u) << "a lap and a race record";
    EXPECT_EQ(rdram.b(0x8019E3F8), 1u);
    EXPECT_EQ(rdram.b(0x8019E3F9), 0u);
    for (int f = 1; f <= 31; f++) {
        SCOPED_TRACE(f);
        if (f > 1) s = script.frame({f % 2 == 0 ? a_button : b_button, 80, 0});
        const std::int32_t steps = std::min(f, 30);
        EXPECT_EQ(std::int16_t(rdram.h(slide)), -5 + 2 * steps);
        EXPECT_EQ(std::int16_t(rdram.h(slide + 2)), 288 - 4 * steps);
        EXPECT_EQ(rdram.b(intro), f <= 30 ? 1u : 0u);
        EXPECT_EQ(rdram.b(length), 0u);
        EXPECT_EQ(choice(), 0);
        EXPECT_EQ(rdram.b(frames_byte), std::uint32_t(f));
        // The letters show once the slide has counted 31 frames (the banner steps before them).
        EXPECT_EQ(glyphs_at_row(s, 75).empty(), f < 31);
    }
    // The choice in colour c as it stood while the screen drew (the colour step comes after).
    const std::uint32_t before = rdram.w(colour_c);
    ASSERT_EQ(before, 0x7778F8FFu);
    ASSERT_EQ(rdram.b(0x8008EDD0), 8u) << "the cycle counter: the first half";
    s = script.frame();
    const std::vector<Glyph> letters = glyphs_at_row(s, 75);
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0], (Glyph{192, 75, data::glyph_of(data::letter(0)), (before & 0xFFFFFF00) | 0xFF}));
    // The colour step with the counter at 8: R - 17, G - 10, B + 11 modulo 256 (0xF8 + 11 = 0x03).
    EXPECT_EQ(rdram.w(colour_c), 0x666E03FFu);
}

TEST_F(NameEntry, TheHeldStickStepsOnEveryFourthFrameAndWraps) {
    FrameScript script(rdram, table);
    enter(script);
    past_intro(script);
    std::vector<int> seen;
    for (int f = 1; f <= 9; f++) {
        script.frame(right);
        seen.push_back(choice());
    }
    // The first held frame is the read of the frame before (pads are read after the build).
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2, 2}));
    // A vertical push resets the repeat.
    script.frame();
    script.frames(3, right);
    script.frame(up);
    script.frames(3, right);
    EXPECT_EQ(choice(), 2);
    script.frame(right);
    EXPECT_EQ(choice(), 3);
    // Left from 0 wraps to 41; right from 41 to 0.
    script.frame();
    rdram.b(index_byte) = 0;
    script.frames(4, left);
    EXPECT_EQ(choice(), 41);
    script.frames(4, right);
    EXPECT_EQ(choice(), 0);
}

TEST_F(NameEntry, LettersAreAddedDeletedAndStoredIntoTheNewRows) {
    FrameScript script(rdram, table);
    enter(script);
    past_intro(script);
    rdram.b(index_byte) = 5;
    clear_effect();
    FrameState s = script.frame({a_button});
    EXPECT_EQ(entered(), std::string(1, data::letter(5)));
    EXPECT_EQ(rdram.b(history), 5u);
    EXPECT_EQ(s.effect, 40u);
    EXPECT_EQ(s.effect_state, 2);
    EXPECT_EQ(rdram.h(buttons), 0u) << "the press is used up";
    // A second letter, then B: it goes and its choice comes back.
    script.frame();
    rdram.b(index_byte) = 7;
    script.frame({a_button});
    script.frame();
    EXPECT_EQ(entered(), (std::string{data::letter(5), data::letter(7)}));
    rdram.b(index_byte) = 9;
    clear_effect();
    s = script.frame({b_button});
    EXPECT_EQ(rdram.b(length), 1u);
    EXPECT_EQ(rdram.b(name + 2), 0u) << "the byte after the letters goes";
    EXPECT_EQ(choice(), 7);
    EXPECT_EQ(s.effect, 38u);
    // A and B together: A only.
    script.frame();
    s = script.frame({std::uint16_t(a_button | b_button)});
    EXPECT_EQ(entered(), (std::string{data::letter(5), data::letter(7)}));
    EXPECT_EQ(s.effect, 40u);
    // The two letters in white, the choice beside them in colour c.
    s = script.frame();
    std::vector<Glyph> letters = glyphs_at_row(s, 75);
    ASSERT_EQ(letters.size(), 3u);
    EXPECT_EQ(letters[0], (Glyph{192, 75, data::glyph_of(data::letter(5)), 0xFFFFFFFF}));
    EXPECT_EQ(letters[1], (Glyph{212, 75, data::glyph_of(data::letter(7)), 0xFFFFFFFF}));
    EXPECT_EQ(letters[2].x, 232u);
    EXPECT_EQ(letters[2].texels, data::glyph_of(data::letter(7)));

    // The end mark stores the name.
    script.frame();
    rdram.b(index_byte) = 41;
    clear_effect();
    s = script.frame({a_button});
    EXPECT_EQ(rdram.b(done), 1u);
    const std::string stored{data::letter(5), data::letter(7)};
    EXPECT_EQ(row_name(data::lap_table, 0), stored);
    EXPECT_EQ(row_name(data::lap_table, 1), "0") << "the old rows keep theirs";
    EXPECT_EQ(row_name(data::race_table, 0), stored);
    EXPECT_EQ(rdram.b(exit_flags), 1u) << "one default-named lap row";
    EXPECT_EQ(rdram.b(exit_flags + 1), 1u);
    EXPECT_EQ(rdram.b(exit_flags + 2), 0u);
    EXPECT_EQ(rdram.b(save_race), 3u);
    EXPECT_EQ(s.effect, 42u);
    EXPECT_EQ(rdram.h(buttons), 0u);
    // Stored: buttons do nothing more, the letters stay without the choice.
    script.frame();
    clear_effect();
    s = script.frame({a_button});
    EXPECT_EQ(s.effect_state, 0);
    EXPECT_EQ(rdram.h(buttons), a_button) << "left for the front-end mode";
    letters = glyphs_at_row(s, 75);
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_EQ(letters[1].x, 212u);
}

TEST_F(NameEntry, BWithoutLettersMovesToTheEndMarkOnceAndThreeLettersStore) {
    FrameScript script(rdram, table);
    enter(script);
    past_intro(script);
    rdram.b(index_byte) = 3;
    clear_effect();
    FrameState s = script.frame({b_button});
    EXPECT_EQ(choice(), 41);
    EXPECT_EQ(s.effect, 38u);
    clear_effect();
    s = script.frame();
    s = script.frame({b_button});
    EXPECT_EQ(choice(), 41);
    EXPECT_EQ(s.effect_state, 0) << "nothing the second time";
    // Three letters: the end mark is drawn at x 252, and A stores.
    for (std::uint32_t i : {1u, 2u, 3u}) {
        rdram.b(index_byte) = std::uint8_t(i);
        script.frame({a_button});
        script.frame();
    }
    s = script.frame();
    const std::vector<Glyph> letters = glyphs_at_row(s, 75);
    ASSERT_EQ(letters.size(), 4u);
    EXPECT_EQ(letters[3].x, 252u);
    EXPECT_EQ(letters[3].texels, data::glyph_of('-'));
    script.frame({a_button});
    EXPECT_EQ(rdram.b(done), 1u);
    EXPECT_EQ(row_name(data::lap_table, 0), (std::string{data::letter(1), data::letter(2), data::letter(3)}));
}

// Two new lap rows under the default name: both get the name, and the first exit byte counts
// them; an empty name (the end mark first) is stored as it stands.
TEST_F(NameEntry, EveryDefaultNamedLapRowGetsTheNameAndIsCounted) {
    FrameScript script(rdram, table);
    enter(script, 52000000);
    EXPECT_EQ(rdram.b(0x8019E3F8), 3u);
    past_intro(script);
    rdram.b(index_byte) = 41;
    script.frame({a_button});
    EXPECT_EQ(rdram.b(done), 1u);
    EXPECT_EQ(row_name(data::lap_table, 0), "");
    EXPECT_EQ(row_name(data::lap_table, 1), "");
    EXPECT_EQ(row_name(data::lap_table, 2), "0");
    EXPECT_EQ(rdram.b(exit_flags), 2u);
    EXPECT_EQ(rdram.b(exit_flags + 1), 1u);
}

} // namespace name_entry_test
