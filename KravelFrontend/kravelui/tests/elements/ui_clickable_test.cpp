// Clickables, selects with their options, and pill buttons.
#include "elements/widget_test_support.h"

#include <kravelui/elements/ui_clickable.h>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;

// The callbacks write to one log, so their order relative to each other is checked and not just
// their number. Phases are logged as their numeric value and positions as whole pixels.
TEST_F(WidgetTest, ClickablesReportLeftPressesAndOneDragsPhases) {
    Clickable* c = make<Clickable>(root(), true);
    c->set_width(200, Unit::Dp);
    c->set_height(50, Unit::Dp);
    std::vector<std::string> log;
    c->add_pressed_callback([&](float x, float) { log.push_back("press " + std::to_string(int(x))); });
    c->add_clicked_callback([&](float x, float) { log.push_back("click " + std::to_string(int(x))); });
    c->add_dragged_callback([&](float x, float, DragPhase p) { log.push_back("drag" + std::to_string(int(p)) + " " + std::to_string(int(x))); });
    frame(0);
    // The right button goes down and up first and leaves no entry. The left press logs 10, the
    // single move to 40 yields both drag phase 1 and phase 2, and the release logs the click
    // before the closing phase 3. A drag therefore does not suppress the click.
    input([&] {
        rml->ProcessMouseMove(10, 10, 0);
        rml->ProcessMouseButtonDown(1, 0);
        rml->ProcessMouseButtonUp(1, 0);
        rml->ProcessMouseButtonDown(0, 0);
        rml->ProcessMouseMove(40, 10, 0);
        rml->ProcessMouseButtonUp(0, 0);
    });
    EXPECT_EQ(log, (std::vector<std::string>{"press 10", "drag1 40", "drag2 40", "click 40", "drag3 40"}));
    log.clear();
    // Disabling stops presses and clicks at once, but the cleared cursor is a computed style and
    // needs the frame below.
    c->set_enabled(false);
    click_at(20, 20);
    EXPECT_TRUE(log.empty());
    frame(0);
    EXPECT_EQ(c->get_rml_element()->GetComputedValues().cursor(), "");
}

// Texts and values differ in case, so a test can tell which one it was given: the value picks the
// option and the text is what the field shows.
std::vector<SelectOption> two_options() { return {SelectOption("A", "a"), SelectOption("B", "b", 2)}; }

TEST_F(WidgetTest, SelectMarksTheOptionOfItsValue) {
    Select* s = make<Select>(root(), two_options(), std::string("b"));
    Select* none = make<Select>(root(), two_options(), std::string());
    frame(0);
    frame(16);
    EXPECT_EQ(s->get_selected_index(), 1);
    EXPECT_FALSE(s->get_option_elements()[0]->is_style_enabled("active"));
    EXPECT_TRUE(s->get_option_elements()[1]->is_style_enabled("active"));
    EXPECT_EQ(s->get_input_text(), "b");
    EXPECT_EQ(colour(s->get_option_elements()[1], P::BorderLeftColor), theme_colour(color::PrimaryL));
    // The field shows the chosen option's text.
    Rml::Element* shown = s->get_rml_element()->GetChild(s->get_rml_element()->GetNumChildren(false));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetTagName(), "selectvalue");
    // The text is looked for between tags because the inner RML holds the option's markup too, not
    // just the bare letter.
    EXPECT_NE(shown->GetInnerRML().find(">B<"), std::string::npos) << shown->GetInnerRML();
    EXPECT_EQ(none->get_selected_index(), -1);
    for (Option* o : none->get_option_elements()) EXPECT_FALSE(o->is_selected());
    // The select sits in its 48 dp wrapper with the outline and the caret.
    EXPECT_EQ(s->get_parent(), s->get_wrapper());
    EXPECT_NEAR(border_size(s->get_wrapper()).y, 48, 1e-3);
    EXPECT_NEAR(border_size(s).y, 48, 1e-3);
    EXPECT_EQ(s->get_wrapper()->get_children().at(1)->get_type_name(), "FocusBorder");
}

// Follows one select through opening by click, choosing, closing, and opening again by key. The
// steps depend on each other: the count of one callback at the end still refers to the choice made
// with the mouse.
TEST_F(WidgetTest, ChoosingAnOptionRunsTheCallbacksOnceAndTurnsTheCaret) {
    Select* s = make<Select>(root(), two_options(), std::string("b"));
    std::vector<std::string> calls;
    s->add_change_callback([&](SelectOption& o, int i) { calls.push_back(o.text + " " + std::to_string(i)); });
    frame(0);
    click(s);
    frame(16);
    EXPECT_TRUE(s->is_open());
    // Gives the angle of the first 2D rotation in the caret's transform. The result is -1 if there
    // is none, so a missing rotation can't pass for the closed caret's 0 degrees.
    const auto rotation = [&]() -> float {
        for (const auto& p : (*s->get_caret()->get_transform())->GetPrimitives())
            if (auto* r = std::get_if<Rml::Rotate2D>(&p)) return r->degrees;
        return -1;
    };
    EXPECT_FLOAT_EQ(rotation(), 180);
    // Hovering an option prints a line, so standard output is captured over the click and the move
    // away from the list. The capture has to end with GetCapturedStdout before the text can be
    // compared.
    testing::internal::CaptureStdout();
    // In the option's padding, outside its label.
    Option* a = s->get_option_elements()[0];
    click_at(int(a->get_absolute_left() + 8), int(a->get_absolute_top() + 4));
    input([&] { rml->ProcessMouseMove(799, 599, 0); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, std::vector<std::string>{"A 0"});
    EXPECT_EQ(s->get_selected_index(), 0);
    EXPECT_TRUE(s->get_option_elements()[0]->is_style_enabled("active"));
    EXPECT_FALSE(s->get_option_elements()[1]->is_style_enabled("active"));
    EXPECT_EQ(printed, "Option hovered: A\nOption hovered: A\n");
    frame(32);
    EXPECT_FALSE(s->is_open());
    EXPECT_FLOAT_EQ(rotation(), 0);
    // Return opens the focused select's list (the control takes the key, no click goes by).
    ASSERT_TRUE(s->focus());
    key(Rml::Input::KI_RETURN);
    frame(48);
    EXPECT_TRUE(s->is_open());
    key(Rml::Input::KI_ESCAPE);
    frame(64);
    EXPECT_FALSE(s->is_open());
    // A value no option has clears every mark and calls nothing.
    s->process_event({EventType::Text, EventText{"zzz"}});
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(s->get_selected_index(), 0);
    EXPECT_FALSE(s->get_option_elements()[0]->is_style_enabled("active"));
}

TEST_F(WidgetTest, ASelectWithoutOptionsIgnoresValueChanges) {
    // With no options there is nothing to look up: the index stays -1 and the callback is not run,
    // even though the event carries the select's own initial value.
    Select* s = make<Select>(root(), std::vector<SelectOption>{}, std::string("x"));
    int calls = 0;
    s->add_change_callback([&](SelectOption&, int) { ++calls; });
    frame(0);
    s->process_event({EventType::Text, EventText{"x"}});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(s->get_selected_index(), -1);
}

TEST_F(WidgetTest, FocusingASelectLightsTheOutlineInItsWrapper) {
    // A focusable element ahead of the select, used as the starting point for the forward tab
    // search below.
    Element* before = button(root());
    Select* s = make<Select>(root(), two_options(), std::string("a"));
    frame(0);
    // The select is a tab stop.
    EXPECT_EQ(find_next_tab_element(before->get_rml_element(), true), s->get_rml_element());
    ASSERT_TRUE(s->focus());
    // At 375 ms the outline's pulse stands at Secondary; at 0 and 750 ms it would be SecondaryL.
    frame(375);
    // The outline is a child of the wrapper, not of the select, so the wrapper has to take on the
    // focus state for the outline to light. The select marks focus on itself with a harder border
    // colour.
    EXPECT_TRUE(s->get_wrapper()->is_style_enabled("focus"));
    Element* outline = s->get_wrapper()->get_children().at(1);
    EXPECT_EQ(colour(outline, P::BorderTopColor), theme_colour(color::Secondary));
    EXPECT_EQ(colour(s, P::BorderTopColor), theme_colour(color::ElevatedBorderHard));
    EXPECT_NEAR(outline->get_absolute_top(), s->get_absolute_top() - 6.6f, 0.01);
    // Disabled while it still has focus: the disabled text and border colours must win over the
    // focus border checked above.
    s->set_enabled(false);
    frame(400);
    EXPECT_EQ(colour(s, P::Color), theme_colour(color::TextDim, 128));
    EXPECT_EQ(colour(s, P::BorderLeftColor), theme_colour(color::ElevatedBorder, 51));
}

TEST_F(WidgetTest, PillButtonsSizeAroundIconAndText) {
    // The three pills cover icon alone, icon with text, and text alone, each at another size and
    // style. A part that was not asked for is not created, so its getter returns null.
    PillButton* icon_only = make<PillButton>(root(), std::string(), std::string("icons/Reset.svg"), ButtonStyle::Tertiary, 32);
    PillButton* both = make<PillButton>(root(), std::string("Reset"), std::string("icons/Reset.svg"), ButtonStyle::Primary, 48);
    PillButton* text_only = make<PillButton>(root(), std::string("Go"), std::string(), ButtonStyle::Basic, 72);
    std::vector<int> calls;
    both->add_pressed_callback([&] { calls.push_back(1); });
    frame(0);
    EXPECT_EQ(icon_only->get_label(), nullptr);
    EXPECT_NEAR(dp(icon_only, P::PaddingLeft), 6, 1e-5);
    EXPECT_NEAR(dp(icon_only->get_icon(), P::Height), 12, 1e-5);
    EXPECT_NEAR(border_size(icon_only).y, 31.8f, 1e-3); // 29.8 dp and two 1 px borders
    // Half of the 29.8 dp height, which makes the ends round. The 29.8 is the size 32 less two 1.1
    // dp borders, and the outline adds its 4.4 dp gap to the same radius.
    EXPECT_NEAR(dp(icon_only, P::BorderTopLeftRadius), 14.9f, 1e-4);
    EXPECT_NEAR(dp(icon_only->get_children().at(0), P::BorderTopLeftRadius), 14.9f + 4.4f, 1e-4);
    // Tertiary takes Text's colour.
    EXPECT_EQ(colour(icon_only, P::BorderTopColor), theme_colour(color::Text, 204));
    EXPECT_EQ(colour(icon_only, P::BackgroundColor), theme_colour(color::Text, 13));
    EXPECT_NEAR(dp(both, P::PaddingRight), 16, 1e-5);
    EXPECT_NEAR(dp(both->get_label(), P::MarginLeft), 8, 1e-5);
    // Icon and label sit side by side: the label starts where the icon's box ends plus the 8 dp
    // margin, and the pill adds no other gap between them.
    EXPECT_NEAR(both->get_label()->get_absolute_left(),
                both->get_icon()->get_absolute_left() + border_size(both->get_icon()).x + 8, 0.01);
    EXPECT_EQ(text_only->get_icon(), nullptr);
    // A Basic pill has no visible border until it is hovered. Then border and background share the
    // alpha 77, not the 26 a plain Basic button has, as the pill uses Text's colour.
    EXPECT_EQ(colour(text_only, P::BorderTopColor), theme_colour(color::Text, 0));
    text_only->set_style_enabled("hover", true);
    frame(0);
    EXPECT_EQ(colour(text_only, P::BorderTopColor), theme_colour(color::Text, 77));
    EXPECT_EQ(colour(text_only, P::BackgroundColor), theme_colour(color::Text, 77));

    click(both);
    EXPECT_EQ(calls, std::vector<int>{1});
    frame(0);
    EXPECT_EQ(colour(both->get_icon(), P::ImageColor), theme_colour(color::Text));
    // The pointer still rests on the pill when it is disabled. The second click must add no call,
    // and the icon has to drop from the hover colour to the dim one. A pill's icon is tinted
    // through ImageColor, where an icon button's uses Color.
    both->set_enabled(false);
    click(both);
    EXPECT_EQ(calls, std::vector<int>{1});
    frame(0);
    EXPECT_EQ(colour(both->get_icon(), P::ImageColor), theme_colour(color::TextDim));
    EXPECT_FLOAT_EQ(both->get_rml_element()->GetComputedValues().opacity(), 0.5f);
}

} // namespace
} // namespace kravelui
