// Mod list entries: the spacer's height animation, the entry's callbacks and the view's styles.
#include "elements/widget_test_support.h"

#include <kravelui/menus/ui_mod_entries.h>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;

// Counts the Update events the spacer handles.
class CountingSpacer : public ModEntrySpacer {
public:
    using ModEntrySpacer::ModEntrySpacer;
    // Counts first and then passes the event on, so the animation runs as usual. The count shows
    // whether the spacer still asks for updates.
    void process_event(const Event& e) override {
        if (e.type == EventType::Update) ++updates;
        ModEntrySpacer::process_event(e);
    }
    int updates = 0;
};

TEST_F(WidgetTest, SpacerOpensAt1000DpPerSecondThenStops) {
    CountingSpacer* s = make<CountingSpacer>(root());
    frame(0);
    // The first frame may bring updates of its own, so counting starts after it.
    s->updates = 0;
    s->set_target_height(128, true);
    // Frames 16 ms apart at 1000 dp per second add 16 dp each, so 128 dp take eight frames.
    const float expected[] = {16, 32, 48, 64, 80, 96, 112, 128};
    for (int i = 0; i < 8; ++i) {
        frame(16 * (i + 1));
        EXPECT_NEAR(s->get_height(), expected[i], 1e-3) << i;
        EXPECT_NEAR(dp(s, P::Height), expected[i], 1e-3) << i;
    }
    EXPECT_EQ(s->updates, 8);
    frame(144);
    frame(160);
    // The update that reaches the target queues no further one, so the frames at 144 and 160 ms
    // leave the count at eight and an idle spacer costs nothing.
    EXPECT_EQ(s->updates, 8);
    EXPECT_FLOAT_EQ(s->get_height(), 128);
    // Border-box sizing: the theme border lies inside the 128 dp.
    EXPECT_NEAR(border_size(s).y, 128, 1e-3);
}

TEST_F(WidgetTest, SpacerTargetsWithoutAnimationSnapsAndLongGaps) {
    CountingSpacer* s = make<CountingSpacer>(root());
    frame(0);
    s->updates = 0;
    s->set_target_height(128, false);
    // Without animation the height is already in place when the call returns, before a frame has
    // run.
    EXPECT_FLOAT_EQ(dp(s, P::Height), 128);
    frame(16);
    EXPECT_EQ(s->updates, 0);
    // Within 0.01 of the target: snaps at once, nothing queued.
    s->set_target_height(128.005f, true);
    // The difference of 0.005 dp is too small to animate, so the height takes the exact target.
    EXPECT_FLOAT_EQ(s->get_height(), 128.005f);
    frame(32);
    EXPECT_EQ(s->updates, 0);
    // A whole second between frames reaches 900 dp in one step, without overshoot; down too.
    s->set_target_height(1000, true);
    frame(1032);
    // From 32 to 1032 ms the spacer could move 1000 dp but has only about 872 left, so the step is
    // cut off at the target.
    EXPECT_FLOAT_EQ(s->get_height(), 1000);
    s->set_target_height(0, true);
    frame(1532);
    // 500 ms after the last step the height has fallen by 500 dp, from 1000 to 500. The next frame
    // has more time than it needs and stops at 0 instead of going negative.
    EXPECT_NEAR(s->get_height(), 500, 1e-3);
    frame(3000);
    EXPECT_FLOAT_EQ(s->get_height(), 0);
    const int after = s->updates;
    frame(3016);
    EXPECT_EQ(s->updates, after);
    // A clock behind the last step counts as no time.
    s->set_target_height(100, true);
    // The previous frame was at 3016 ms, so the clock runs backwards here. The step becomes 0 but
    // the new time is kept, which is why the frame at 2016 ms counts 16 ms and moves 16 dp.
    frame(2000);
    EXPECT_FLOAT_EQ(s->get_height(), 0);
    frame(2016);
    EXPECT_NEAR(s->get_height(), 16, 1e-3);
}

TEST_F(WidgetTest, SpacerHighlightColours) {
    ModEntrySpacer* s = make<ModEntrySpacer>(root());
    s->set_highlighted(true);
    frame(0);
    EXPECT_TRUE(s->is_highlighted());
    EXPECT_EQ(colour(s, P::BorderTopColor), theme_colour(color::PrimaryL));
    EXPECT_EQ(colour(s, P::BackgroundColor), theme_colour(color::PrimaryL, 63));
    s->set_highlighted(false);
    frame(16);
    EXPECT_EQ(colour(s, P::BorderLeftColor), theme_colour(color::Transparent));
    EXPECT_EQ(colour(s, P::BackgroundColor), theme_colour(color::Transparent));
}

TEST_F(WidgetTest, EntriesReportFocusBothWaysAndPassDrags) {
    Element* list = ui.create_element(root(), 0, "div", false);
    list->set_as_navigation_container(NavigationType::VerticalList);
    std::vector<ModEntryButton*> entries;
    std::vector<std::string> log;
    for (uint32_t i = 0; i < 4; ++i) {
        ModEntryButton* b = make<ModEntryButton>(list, i);
        // The entry hands back the index it was made with, so one callback can serve the whole
        // list.
        b->set_selected_callback([&log](uint32_t index) { log.push_back("selected " + std::to_string(index)); });
        b->set_drag_callback([&log](uint32_t index, EventDrag d) {
            log.push_back("drag " + std::to_string(index) + " " + std::to_string(int(d.x)) + "," + std::to_string(int(d.y)) +
                          " " + std::to_string(uint32_t(d.phase)));
        });
        entries.push_back(b);
    }
    frame(0);
    // An entry is 128 dp: 4 dp padding around the 120 dp thumbnail.
    EXPECT_NEAR(border_size(entries[0]).y, 128, 1e-3);
    // Gives entry 2 the focus beforehand and clears the log, so that only the move from 2 to 3 is
    // recorded.
    entries[2]->focus();
    log.clear();
    entries[3]->focus();
    // The callback runs for the entry losing focus and then for the one gaining it. A receiver
    // cannot tell from the call alone which of the two has the focus now.
    EXPECT_EQ(log, (std::vector<std::string>{"selected 2", "selected 3"}));
    EXPECT_FALSE(entries[2]->get_view()->is_style_enabled("focus"));
    EXPECT_TRUE(entries[3]->get_view()->is_style_enabled("focus"));
    log.clear();
    entries[1]->process_event({EventType::Drag, EventDrag{12.5f, 300.0f, DragPhase::Move}});
    // The casts to int cut 12.5 down to 12, and the phase Move is printed as its number 2.
    EXPECT_EQ(log, (std::vector<std::string>{"drag 1 12,300 2"}));
    entries[1]->set_selected(true);
    // Selecting an entry marks it as its list's primary focus without moving the focus there, and
    // deselecting takes the mark away.
    EXPECT_TRUE(entries[1]->get_primary_focus());
    entries[1]->set_selected(false);
    EXPECT_FALSE(entries[1]->get_primary_focus());
}

TEST_F(WidgetTest, ViewBarColoursByStateAndPulsingFocusText) {
    ModEntryView* selected = make<ModEntryView>(root());
    ModEntryView* other = make<ModEntryView>(root());
    // Both views are hovered but only one is selected, so the differences in bar and background
    // come from the selection.
    selected->set_selected(true);
    selected->set_style_enabled("hover", true);
    other->set_style_enabled("hover", true);
    frame(0);
    EXPECT_FLOAT_EQ(dp(selected, P::BorderLeftWidth), 2);
    EXPECT_EQ(colour(selected, P::BorderLeftColor), theme_colour(color::Text));
    EXPECT_EQ(colour(selected, P::BackgroundColor), theme_colour(color::WhiteA20));
    EXPECT_EQ(colour(other, P::BorderLeftColor), theme_colour(color::BorderHard));
    EXPECT_EQ(colour(other, P::BackgroundColor), theme_colour(color::WhiteA5));
    other->set_style_enabled("hover", false);
    other->set_focus(true);
    // The text colour pulses through updates, and this call queues the first one after the focus
    // style is set.
    other->queue_update();
    frame(375);
    EXPECT_EQ(colour(other, P::BorderLeftColor), theme_colour(color::SecondaryA80));
    EXPECT_EQ(colour(other, P::Color), theme_colour(color::Secondary));
    frame(750);
    // While focused, the text moves between Secondary and SecondaryL; the frames at 375 and 750 ms
    // each catch one of them.
    EXPECT_EQ(colour(other, P::Color), theme_colour(color::SecondaryL));
    other->set_focus(false);
    frame(1125);
    // Losing focus ends the pulse, and the text is back at its normal colour instead of staying at
    // the shade it had reached.
    EXPECT_EQ(colour(other, P::Color), theme_colour(color::Text));
    other->set_mod_enabled(false);
    frame(1141);
    // A disabled mod stays in the list at half opacity.
    EXPECT_FLOAT_EQ(other->get_rml_element()->GetComputedValues().opacity(), 0.5f);
}

} // namespace
} // namespace kravelui
