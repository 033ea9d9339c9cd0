// The record pages: alpha by phase, the button skip and the summary's end of the attract run,
// the page count, the record page's rows with the no-time text, and the summary's rows.
#include <gtest/gtest.h>

#include "kravel_test/printer_log.h"
#include "modes/drawing.h"
#include "support/game_fixture.h"
#include "support/sdk_data.h"

namespace pages_test {
namespace {

using kravel_test::Args;
using kravel_test::printer::Printed;
namespace views = kravel::modes::views;
using namespace kravel::modes::pages;

// Checks the timed record pages in two layers. The page selector derives the page, phase and alpha
// from the race frame counter and passes them to the record page or the summary; its test replaces
// both with recorders. The other tests call those two page functions directly and compare the
// printed rows with records written to memory. Text goes to a log and panel fills are recorded, so
// no pixels are examined. Format strings and record fields must be in memory before a page
// function is called.
constexpr std::uint32_t head = 0x80300000, list = 0x80310000;
constexpr std::uint32_t record_page = 0x8001C29C, summary = 0x8001C758, fill_rect = 0x80020EFC;
constexpr std::uint32_t new_buttons_1 = 0x8010CAB4, attract_time = 0x8013FF92, class_byte = 0x8013FF94;
constexpr std::uint32_t small_font = 0x8008C540, page_font = 0x8008C31C;

class Pages : public game_test::Game {
protected:
    Pages() {
        sdk_test::place_print_tables(rdram);
        kravel_test::printer::record(table, rdram, log);
        table.record(fill_rect);
        rdram.w(page_count) = 4;
    }
    void show(std::uint32_t frames, std::uint16_t buttons = 0) {
        rdram.w(views::race) = frames;
        rdram.h(new_buttons_1) = buttons;
        table.forget_calls();
        log.clear();
        rdram.w(head) = list;
        caller.call(func_8001C030, Args().w(head));
        EXPECT_EQ(rdram.w(list), 0xED040080u);
        EXPECT_EQ(rdram.w(list + 4), 0x004BC33Cu);
        const auto fills = table.calls(fill_rect);
        // This check does not stop the test on failure, so the test for an empty list below keeps
        // fills[0] from being read when nothing was drawn.
        EXPECT_EQ(fills.size(), 1u);
        if (!fills.empty()) {
            EXPECT_EQ((std::vector<std::uint32_t>{fills[0].a[1], fills[0].a[2], fills[0].a[3], fills[0].stack[0],
                                                  fills[0].stack[1], fills[0].stack[2]}),
                      (std::vector<std::uint32_t>{16, 8, 304, 232, 7, 128}));
        }
    }
    std::vector<Printed> log;
};

TEST_F(Pages, AlphaByPhaseAndTheButton) {
    table.record(record_page);
    table.record(summary);
    // A page lasts 300 frames, so 600 + phase is page 2. The alpha rises over 30 frames, holds
    // until 210, falls to 0 by 240 and stays there: phase 29 gives 29 / 30 x 255 = 246 and phase
    // 239 gives 8.
    for (auto [phase, alpha] : {std::pair{0u, 0u}, {29u, 246u}, {30u, 255u}, {209u, 255u}, {210u, 255u}, {239u, 8u},
                                {240u, 0u}, {299u, 0u}}) {
        show(600 + phase);
        ASSERT_EQ(table.count(record_page), 1u);
        EXPECT_EQ(table.calls(record_page)[0].a[1], 2u);
        EXPECT_EQ(table.calls(record_page)[0].a[2], alpha) << phase;
        EXPECT_EQ(rdram.w(current_page), 2u);
        EXPECT_EQ(rdram.w(page_phase), phase);
        show(600 + phase, 0x0010);
        // During the hold, the button moves the counter to phase 210 of the same page, 600 + 210 =
        // 810, so the page fades out early. In the other phases the counter stays as it was.
        EXPECT_EQ(rdram.w(views::race), phase >= 30 && phase < 210 ? 810u : 600 + phase) << phase;
    }
    // Page 0 shows only the panel; past the count the summary, whose button ends the run.
    show(100);
    EXPECT_EQ(table.count(record_page) + table.count(summary), 0u);
    rdram.h(attract_time) = 30;
    // Frame 1510 is page 5, past the count of 4, so the summary is drawn; phase 10 gives 10 / 30 x
    // 255 = 85.
    show(1500 + 10);
    ASSERT_EQ(table.count(summary), 1u);
    EXPECT_EQ(table.calls(summary)[0].a[2], 85u);
    EXPECT_EQ(rdram.h(attract_time), 30u);
    show(1500 + 100, 0x8000);
    EXPECT_EQ(table.calls(summary)[0].a[2], 255u);
    // On the summary the button clears the attract time and leaves the frame counter alone, unlike
    // on a record page.
    EXPECT_EQ(rdram.h(attract_time), 0u);
    EXPECT_EQ(rdram.w(views::race), 1600u);
    // Frame 1 sets the page count from the class.
    for (auto [cls, count] : {std::pair{0, 4u}, {1, 5u}}) {
        rdram.b(class_byte) = std::uint8_t(cls);
        // Neither class gives 9, so the count read afterwards must have been stored by this call.
        rdram.w(page_count) = 9;
        show(1);
        EXPECT_EQ(rdram.w(page_count), count);
    }
}

TEST_F(Pages, RecordPageRows) {
    // Each time format and its no-time text carry a prefix of their own, B, 1, 2, 3 or T, so a row
    // that picks the wrong string shows up in the log.
    const std::vector<std::pair<std::uint32_t, const char*>> strings = {
        {0x80096D84, "COURSE"}, {0x80096D8C, "%d"},       {0x80096D90, "BEST"},   {0x80096D98, "LAP"},
        {0x80096DA0, "B%d:%02d.%03d"}, {0x80096DB0, "B-"}, {0x80096DBC, "POS"},   {0x80096DC4, "%d"},
        {0x80096DC8, "LAPS"},   {0x80096DD0, "1%d:%02d.%03d"}, {0x80096DE0, "1-"}, {0x80096DEC, "2%d:%02d.%03d"},
        {0x80096DFC, "2-"},     {0x80096E08, "3%d:%02d.%03d"}, {0x80096E18, "3-"}, {0x80096E24, "TOTAL"},
        {0x80096E2C, "T%d:%02d.%03d"}, {0x80096E3C, "T-"}, {0x80096E48, "%d"},
    };
    for (const auto& [a, s] : strings) rdram.put_string(a, s);
    rdram.w(page_titles + 4) = 0x80330010;
    rdram.put_string(0x80330010, "SECOND");
    // Records are 44 bytes long and pages count from 1, so page 2 reads the second record, just as
    // it reads the second title pointer.
    const std::uint32_t e = records + 44;
    // Times are in microseconds: 61500000 prints as 1:01.500, and 83456789 prints as 1:23.456 with
    // the rest cut off. A time of 0 prints the no-time text.
    rdram.w(e) = 61500000;
    // The position is read as a signed byte, so it must print as -2 and not 254.
    rdram.b(e + 4) = std::uint8_t(-2);
    rdram.w(e + 0x0C) = 0;
    rdram.w(e + 0x10) = 83456789;
    rdram.w(e + 0x14) = 0;
    // The largest word shows that the total is read as unsigned: 4294.967 seconds is 71:34.967.
    rdram.w(e + 0x24) = 0xFFFFFFFF;
    rdram.b(e + 0x28) = 3;
    rdram.w(kravel_test::printer::advance) = 0xFFFFFFFF;
    rdram.w(head) = list;
    // Just the low byte of the alpha argument may reach the colour, so 0x1C8 must give 0xFFFFFFC8.
    caller.call(func_8001C29C, Args().w(head).w(2).w(0x1C8));
    constexpr std::uint32_t c = 0xFFFFFFC8;
    const std::vector<Printed> expected = {
        {28, 64, c, small_font, "COURSE"}, {91, 61, c, page_font, "2"},     {28, 72, c, page_font, "SECOND"},
        {28, 104, c, page_font, "BEST"},   {140, 96, c, small_font, "LAP"}, {140, 104, c, page_font, "B1:01.500"},
        {252, 96, c, small_font, "POS"},   {276, 104, c, page_font, "-2"},  {28, 118, c, page_font, "LAPS"},
        {140, 118, c, page_font, "1-"},    {140, 132, c, page_font, "21:23.456"}, {140, 146, c, page_font, "3-"},
        {28, 160, c, page_font, "TOTAL"},  {140, 160, c, page_font, "T71:34.967"}, {276, 160, c, page_font, "3"},
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(rdram.w(kravel_test::printer::advance), 0xFFFFFFFFu) << "proportional again";
}

TEST_F(Pages, SummaryRowsAndClosingLine) {
    rdram.put_string(0x80096E4C, "RESULTS");
    rdram.put_string(0x80096E60, "%d %d%c");
    rdram.put_string(0x80096E74, "%d/%d");
    // The letter is looked up by position minus 1: the first record has position 2 and takes
    // letter b, so its row reads "1 2b".
    for (std::uint32_t k = 0; k < 8; k++) rdram.b(rank_letters + k) = std::uint8_t('a' + k);
    for (std::uint32_t i = 0; i < 5; i++) rdram.b(records + 44 * i + 0x28) = std::uint8_t(i + 2);
    // The closing line prints the first result plus 1 and the second unchanged, so 6 and 9 give
    // "7/9".
    table.fake(0x8000FB10, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 6; });
    table.fake(0x8000FB90, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 9; });
    // The closing line sits one 14-pixel step below the last row: 72 + 14 x 4 = 128 for four pages
    // and 142 for five.
    for (auto [count, closing] : {std::pair{4u, 128}, {5u, 142}}) {
        rdram.w(page_count) = count;
        log.clear();
        rdram.w(head) = list;
        caller.call(func_8001C758, Args().w(head).w(count + 1).w(255));
        // The log holds the title, one row per page and the closing line.
        ASSERT_EQ(log.size(), count + 2);
        EXPECT_EQ(log[0], (Printed{52, 64, 0xFFFFFFFF, small_font, "RESULTS"}));
        for (std::uint32_t i = 1; i <= count; i++) {
            EXPECT_EQ(log[i], (Printed{88, std::int32_t(72 + 14 * (i - 1)), 0xFFFFFFFF, page_font,
                                       std::to_string(i) + " " + std::to_string(i + 1) + char('a' + i)}));
        }
        EXPECT_EQ(log.back(), (Printed{32, closing, 0xFFFFFFFF, page_font, "7/9"}));
    }
}

} // namespace
} // namespace pages_test
