// Toggles: the knob's timed travel, programmatic changes, colours and the icon variant.
#include "elements/widget_test_support.h"

#include <kravelui/elements/ui_toggle.h>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;

// The tests drive toggles by click, by key and by set_checked, and step the test clock with
// frame() to watch the knob. A click flips the state and runs the callbacks at once, then the
// update passes carry the knob across according to the time gone by. set_checked instead puts the
// knob at its end at once and calls nobody. Colours and sizes are computed values, so a frame has
// to pass after a change before they are read.
TEST_F(WidgetTest, AClickedToggleSlidesAt740DpPerSecond) {
    struct Case { bool large; float off, on; int frames; };
    // At 740 dp per second a 16 ms frame moves the knob 11.84 dp. The small knob travels 28 dp,
    // which takes 2.4 steps and so 3 frames; the large one travels 72 dp, 6.1 steps and so 7
    // frames.
    for (Case c : {Case{false, 6, 34, 3}, Case{true, 8, 80, 7}}) {
        SCOPED_TRACE(c.large);
        Toggle* t = make<Toggle>(root(), c.large);
        std::vector<bool> calls;
        t->add_checked_callback([&](bool on) { calls.push_back(on); });
        frame(0);
        EXPECT_FLOAT_EQ(dp(t->get_knob(), P::Left), c.off);
        click(t);
        // The callbacks see the new state at once, before the knob moves.
        EXPECT_EQ(calls, std::vector<bool>{true});
        EXPECT_TRUE(t->is_checked());
        EXPECT_TRUE(t->get_knob()->is_style_enabled("checked"));
        int frames = 0;
        float last = c.off;
        // The exact comparison works because the last step stops at the end position: three full
        // steps from 6 would reach 41.52, not 34. The limit of 20 ends the loop if the knob never
        // arrives.
        while (t->get_knob_left() != c.on && frames < 20) {
            frame(16 * ++frames);
            // The frame that lands is cut short, so the full step is expected just of the frames
            // before it.
            if (t->get_knob_left() != c.on) {
                EXPECT_NEAR(t->get_knob_left() - last, 740 * 0.016f, 1e-3);
            }
            last = t->get_knob_left();
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_FLOAT_EQ(dp(t->get_knob(), P::Left), c.on);
        // At rest no Update is queued: later frames change nothing.
        t->get_knob()->set_left(-1, Unit::Dp);
        frame(16 * (frames + 5));
        EXPECT_FLOAT_EQ(dp(t->get_knob(), P::Left), -1);
    }
}

TEST_F(WidgetTest, ASecondClickTurnsTheKnobBackFromWhereItIs) {
    Toggle* t = make<Toggle>(root(), false);
    std::vector<bool> calls;
    t->add_checked_callback([&](bool on) { calls.push_back(on); });
    frame(0);
    click(t);
    frame(16);
    EXPECT_NEAR(t->get_knob_left(), 6 + 11.84f, 1e-3);
    // A frame with no time gone by keeps the knob and the animation.
    frame(16);
    EXPECT_NEAR(t->get_knob_left(), 6 + 11.84f, 1e-3);
    click(t);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    // 8 ms after the second click the knob has gone back 5.92 dp, from 17.84 to 11.92. A restart
    // from the far end would give another value.
    frame(24);
    EXPECT_NEAR(t->get_knob_left(), 6 + 11.84f - 5.92f, 1e-3);
    // Another 16 ms would carry it 11.84 dp to 0.08, past the off position, so it stops at 6.
    frame(40);
    EXPECT_FLOAT_EQ(t->get_knob_left(), 6);
    EXPECT_FALSE(t->is_style_enabled("checked"));
}

TEST_F(WidgetTest, SetCheckedShowsAStateWithoutCallbacks) {
    Toggle* t = make<Toggle>(root(), false);
    int calls = 0;
    t->add_checked_callback([&](bool) { ++calls; });
    frame(0);
    // Setting the state the toggle already has leaves the style off.
    t->set_checked(false);
    EXPECT_FALSE(t->is_style_enabled("checked"));
    t->set_checked(true);
    // The knob's own position is right before any frame; the computed style below needs one.
    EXPECT_FLOAT_EQ(t->get_knob_left(), 34);
    frame(0);
    EXPECT_FLOAT_EQ(dp(t->get_knob(), P::Left), 34);
    EXPECT_EQ(colour(t->get_knob(), P::BackgroundColor), theme_colour(color::Primary));
    EXPECT_EQ(colour(t, P::BorderTopColor), theme_colour(color::Primary));
    EXPECT_EQ(colour(t->get_inner_border(), P::BorderTopColor), theme_colour(color::Primary));
    EXPECT_EQ(calls, 0);
    // Disabled: clicks and hover do nothing; the on colours at half alpha.
    t->set_enabled(false);
    // The click first moves the pointer onto the toggle, so this also tries to start a hover.
    click(t);
    EXPECT_TRUE(t->is_checked());
    EXPECT_FALSE(t->is_style_enabled("hover"));
    EXPECT_EQ(calls, 0);
    frame(0);
    EXPECT_EQ(colour(t->get_knob(), P::BackgroundColor), theme_colour(color::PrimaryD, 128));
    EXPECT_EQ(colour(t, P::BorderTopColor), theme_colour(color::Primary, 128));
    // Disabling blocks the user's input but not set_checked, and the off colours get the same
    // alpha of 128.
    t->set_checked(false);
    frame(0);
    EXPECT_EQ(colour(t->get_knob(), P::BackgroundColor), theme_colour(color::TextDim, 128));
    EXPECT_EQ(colour(t, P::BorderTopColor), theme_colour(color::BW50, 128));
}

TEST_F(WidgetTest, ReturnOnAFocusedToggleFlipsIt) {
    Toggle* t = make<Toggle>(root(), false);
    std::vector<bool> calls;
    t->add_checked_callback([&](bool on) { calls.push_back(on); });
    frame(0);
    ASSERT_TRUE(t->focus());
    // Return switches it on and the keypad's Enter switches it off again, so both keys count.
    key(Rml::Input::KI_RETURN);
    key(Rml::Input::KI_NUMPADENTER);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST_F(WidgetTest, ToggleRadiiFollowTheTrack) {
    struct Case { bool large; float track, outline, inner, knob; };
    // The outline lies 4.4 dp outside the track and the inner border 1.1 dp inside it, and their
    // radii differ by the same amounts: 18 + 4.4 = 22.4 and 18 - 1.1 = 16.9. The corners therefore
    // stay concentric.
    for (Case c : {Case{false, 18, 22.4f, 16.9f, 12}, Case{true, 36, 40.4f, 34.9f, 28}}) {
        Toggle* t = make<Toggle>(root(), c.large);
        frame(0);
        EXPECT_NEAR(dp(t, P::BorderTopLeftRadius), c.track, 1e-4);
        EXPECT_NEAR(dp(t->get_focus_border(), P::BorderTopLeftRadius), c.outline, 1e-4);
        EXPECT_NEAR(dp(t->get_inner_border(), P::BorderTopLeftRadius), c.inner, 1e-4);
        EXPECT_NEAR(dp(t->get_knob(), P::BorderTopLeftRadius), c.knob, 1e-4);
        EXPECT_NEAR(dp(t->get_focus_border(), P::Left), -4.4f, 1e-4);
        EXPECT_NEAR(dp(t->get_inner_border(), P::Left), 1.1f, 1e-4);
    }
}

TEST_F(WidgetTest, IconToggleDimsTheFarIconAndUsesSecondaryWhenOff) {
    IconToggle* t = make<IconToggle>(root(), std::string_view("icons/Cont.svg"), std::string_view("icons/Keyboard.svg"), true);
    frame(0);
    auto opacity = [](Element* e) { return e->get_rml_element()->GetComputedValues().opacity(); };
    EXPECT_EQ(t->get_type_name(), "IconToggle");
    EXPECT_FALSE(t->get_unchecked_icon()->get_properties().count(P::Opacity));
    EXPECT_FALSE(t->get_checked_icon()->get_properties().count(P::Opacity));
    // The new toggle is already off, so this is no change and still gives the icon no opacity of
    // its own.
    t->set_checked(false);
    EXPECT_FALSE(t->get_checked_icon()->get_properties().count(P::Opacity));
    EXPECT_EQ(colour(t->get_knob(), P::BackgroundColor), theme_colour(color::Secondary));
    EXPECT_EQ(colour(t, P::BorderTopColor), theme_colour(color::Secondary));
    EXPECT_NEAR(dp(t->get_unchecked_icon(), P::Width), 40, 1e-5);
    EXPECT_NEAR(dp(t->get_unchecked_icon(), P::Left), 16, 1e-5);
    EXPECT_NEAR(dp(t->get_checked_icon(), P::Right), 16, 1e-5);
    t->set_checked(true);
    frame(0);
    // The icon of the current state has opacity 0.9 and the other one half of that, 0.45. The two
    // swap when the state flips.
    EXPECT_FLOAT_EQ(opacity(t->get_checked_icon()), 0.9f * 1.0f);
    EXPECT_FLOAT_EQ(opacity(t->get_unchecked_icon()), 0.9f * 0.5f);
    EXPECT_EQ(colour(t->get_knob(), P::BackgroundColor), theme_colour(color::Primary));
    t->set_checked(false);
    frame(0);
    EXPECT_FLOAT_EQ(opacity(t->get_unchecked_icon()), 0.9f);
    EXPECT_FLOAT_EQ(opacity(t->get_checked_icon()), 0.45f);
    EXPECT_EQ(colour(t->get_knob(), P::BackgroundColor), theme_colour(color::Secondary));
}

} // namespace
} // namespace kravelui
