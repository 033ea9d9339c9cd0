// Buttons and icon buttons: sizes, colours by style and state, clicks and their callbacks.
#include "elements/widget_test_support.h"

#include <kravelui/elements/ui_button.h>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;

// The whole set of buttons is made before a single frame lays them out, since computed sizes are
// read only after an update pass. Each size is checked in the style (dp values) and in the
// resulting layout (border_size).
TEST_F(WidgetTest, ButtonSizesGiveHeightPaddingAndLabel) {
    struct Case { int size; float padding; float font; };
    // Padding and font change at different sizes: 48 and 32 share 9.8 dp of padding but differ in
    // font, 20 against 18. The size 60 is expected to look like 72 inside while keeping its own
    // height, so padding and font go by range, not by exact size.
    const Case cases[] = {{72, 21.8f, 28}, {48, 9.8f, 20}, {32, 9.8f, 18}, {60, 21.8f, 28}};
    std::vector<Button*> buttons;
    for (const Case& c : cases) buttons.push_back(make<Button>(root(), "Go", ButtonStyle::Primary, c.size));
    frame(0);
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(cases[i].size);
        Button* b = buttons[i];
        // The styled height leaves room for the 1.1 dp border above and below: 72 gives 69.8. In
        // layout each border takes 1 px, so the same button measures 69.8 + 2 = 71.8, which is the
        // 72 - 0.2 expected next.
        EXPECT_NEAR(dp(b, P::Height), cases[i].size - 2.2f, 1e-4);
        // The 1.1 dp border lays out as one whole pixel at 1 px a dp.
        EXPECT_NEAR(border_size(b).y, float(cases[i].size) - 0.2f, 1e-3);
        EXPECT_NEAR(dp(b, P::PaddingLeft), cases[i].padding, 1e-4);
        EXPECT_NEAR(dp(b, P::PaddingRight), cases[i].padding, 1e-4);
        EXPECT_NEAR(dp(b, P::BorderTopWidth), 1.1f, 1e-5);
        EXPECT_FLOAT_EQ(length(b->get_label(), P::FontSize), cases[i].font);
        // The outline is the first child; its corners run parallel to the button's 12 dp ones.
        Element* outline = b->get_children().at(0);
        EXPECT_EQ(outline->get_type_name(), "FocusBorder");
        // The radius is the button's 12 dp plus a 4.4 dp gap. The left offset is that gap plus the
        // outline's own 2.2 dp width, 6.6 dp outwards.
        EXPECT_NEAR(dp(outline, P::BorderTopLeftRadius), 16.4f, 1e-4);
        EXPECT_NEAR(dp(outline, P::Left), -6.6f, 1e-4);
    }
    // An icon button is a circle: 56 - 2.2 gives a width of 53.8 dp, half of that is the 26.9 dp
    // radius, and two 1 px borders bring the laid-out box to 55.8. The outline's radius comes from
    // the full size instead, 56 + 4.4 = 60.4.
    IconButton* icon = make<IconButton>(root(), "icons/X.svg", ButtonStyle::Tertiary, 56);
    frame(16);
    EXPECT_NEAR(border_size(icon).x, 55.8f, 1e-3);
    EXPECT_NEAR(border_size(icon).y, 55.8f, 1e-3);
    EXPECT_NEAR(dp(icon, P::Width), 53.8f, 1e-4);
    EXPECT_NEAR(dp(icon, P::BorderTopLeftRadius), 26.9f, 1e-4);
    EXPECT_NEAR(dp(icon->get_icon(), P::Width), 32, 1e-5);
    EXPECT_NEAR(dp(icon->get_children().at(0), P::BorderTopLeftRadius), 60.4f, 1e-4);
}

TEST_F(WidgetTest, ButtonColoursFollowStyleAndState) {
    // Alphas from 0 to 255, in pairs of border and background, for rest, hover, disabled and hover
    // while disabled. The disabled pairs are a quarter of the enabled ones with the fraction
    // dropped: 204 gives 51, 13 gives 3, 255 gives 63 and 26 gives 6.
    struct States { int rest_b, rest_bg, hover_b, hover_bg, dis_b, dis_bg, hd_b, hd_bg; };
    struct Case { ButtonStyle style; color c; States a; };
    const Case cases[] = {
        {ButtonStyle::Danger, color::Danger, {204, 13, 255, 77, 51, 3, 63, 19}},
        {ButtonStyle::Primary, color::Primary, {204, 13, 255, 77, 51, 3, 63, 19}},
        // The Elevated family takes the theme's own alphas.
        {ButtonStyle::Tertiary, color::Elevated, {204, 13, 255, 26, 51, 3, 63, 6}},
        {ButtonStyle::Basic, color::Elevated, {0, 0, 26, 26, 0, 0, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        Button* b = make<Button>(root(), "B", c.style, 72);
        // Runs a frame first, because a state switched on or off reaches the computed colours only
        // with the next update. Two border sides are read so that a state that recolours just one
        // of them is noticed.
        auto expect = [&](int border, int background, const char* state) {
            frame(0);
            EXPECT_EQ(colour(b, P::BorderTopColor), theme_colour(c.c, border)) << state;
            EXPECT_EQ(colour(b, P::BorderLeftColor), theme_colour(c.c, border)) << state;
            EXPECT_EQ(colour(b, P::BackgroundColor), theme_colour(c.c, background)) << state;
        };
        expect(c.a.rest_b, c.a.rest_bg, "rest");
        b->set_style_enabled("hover", true);
        expect(c.a.hover_b, c.a.hover_bg, "hover");
        // Hover is taken off before disabling so that the disabled colours are seen alone. It is
        // switched on again below to reach the fourth pair, which belongs to both states together.
        b->set_style_enabled("hover", false);
        b->set_enabled(false);
        expect(c.a.dis_b, c.a.dis_bg, "disabled");
        EXPECT_EQ(colour(b, P::Color), theme_colour(color::TextDim, 128));
        b->set_style_enabled("hover", true);
        expect(c.a.hd_b, c.a.hd_bg, "hover disabled");
        // The combined state has a text colour of its own: Text at half alpha, where disabled
        // alone uses TextDim at the same alpha.
        EXPECT_EQ(colour(b, P::Color), theme_colour(color::Text, 128));
    }
    // A second set_style recolours the registered states in place.
    Button* b = make<Button>(root(), "B", ButtonStyle::Danger, 48);
    // The focus state is already on when the style changes, so the check covers a state that is
    // being shown at that moment. Its border must turn to Success at 255, and the rest colour
    // underneath must have changed as well, which shows at 204 once focus is off.
    b->set_style_enabled("focus", true);
    b->set_style(ButtonStyle::Success);
    frame(0);
    EXPECT_EQ(colour(b, P::BorderTopColor), theme_colour(color::Success, 255));
    b->set_style_enabled("focus", false);
    frame(0);
    EXPECT_EQ(colour(b, P::BorderTopColor), theme_colour(color::Success, 204));
    // Styles past Basic are kept without recolouring.
    b->set_style(ButtonStyle(9));
    frame(0);
    EXPECT_EQ(b->get_style(), ButtonStyle(9));
    EXPECT_EQ(colour(b, P::BorderTopColor), theme_colour(color::Success, 204));
}

// The log is shared by both buttons, so its order shows that a button's callbacks run in the order
// they were added and that each click reaches only the button under it.
TEST_F(WidgetTest, ClicksRunCallbacksInOrderUnlessDisabled) {
    std::vector<std::string> log;
    Button* b = make<Button>(root(), "Apply", ButtonStyle::Primary, 72);
    b->add_pressed_callback([&] { log.push_back("A"); });
    b->add_pressed_callback([&] { log.push_back("B"); });
    IconButton* icon = make<IconButton>(root(), "icons/X.svg", ButtonStyle::Secondary, 56);
    icon->add_pressed_callback([&] { log.push_back("icon"); });
    // Clicks go by screen position, so the buttons need a layout before the first one.
    frame(0);
    click(b);
    click(icon);
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "icon"}));
    // The mouse rests on the icon button: hover shows and lights its icon.
    EXPECT_TRUE(icon->is_style_enabled("hover"));
    frame(0);
    EXPECT_EQ(colour(icon->get_icon(), P::Color), theme_colour(color::Text));

    log.clear();
    b->set_enabled(false);
    icon->set_enabled(false);
    // The same clicks as before now have to leave the log empty. The icon button had hover from
    // the earlier click, so the checks below also show that disabling ends it, although the
    // pointer finishes on that button again.
    click(b);
    click(icon);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(b->is_style_enabled("hover"));
    EXPECT_FALSE(icon->is_style_enabled("hover"));
    frame(0);
    EXPECT_FLOAT_EQ(icon->get_rml_element()->GetComputedValues().opacity(), 0.5f);
    // With focus set to None a disabled button is passed over by keyboard navigation as well as by
    // clicks.
    EXPECT_EQ(computed(b, P::Focus).Get<int>(), int(Rml::Style::Focus::None));
    EXPECT_EQ(colour(icon->get_icon(), P::Color), theme_colour(color::TextDim));
}

// The pointer moved from a button's padding onto its label's text stays on the button: the
// button stays lit until the pointer leaves it.
TEST_F(WidgetTest, AButtonStaysLitWhileThePointerIsOnItsLabel) {
    Button* b = make<Button>(root(), "Reset to defaults", ButtonStyle::Primary, 72);
    frame(0);
    Rml::Element* label = b->get_label()->get_rml_element();
    const Rml::Vector2f size = label->GetBox().GetSize(Rml::BoxArea::Border);
    // One point lies 3 px inside the button's left edge, the other in the middle of the label. The
    // assertion below makes sure the first really is left of the label; otherwise both moves could
    // land on the same element and the test would show nothing.
    const int padding_x = int(b->get_absolute_left()) + 3, label_x = int(label->GetAbsoluteLeft() + size.x / 2);
    const int y = int(label->GetAbsoluteTop() + size.y / 2);
    ASSERT_LT(padding_x, int(label->GetAbsoluteLeft()));
    // Each point is visited twice so that the pointer crosses the label's edge in both directions.
    // The element RmlUi reports as hovered changes every time, between the label and the button
    // itself, while the button's hover style has to stay on throughout.
    for (const int x : {padding_x, label_x, padding_x, label_x}) {
        input([&] { rml->ProcessMouseMove(x, y, 0); });
        EXPECT_EQ(rml->GetHoverElement(), x == label_x ? label : b->get_rml_element()) << x;
        EXPECT_TRUE(b->is_style_enabled("hover")) << "at " << x;
    }
    input([&] { rml->ProcessMouseMove(799, 599, 0); });
    EXPECT_FALSE(b->is_style_enabled("hover"));
}

TEST_F(WidgetTest, ButtonTextGoesToItsLabel) {
    Button* b = make<Button>(root(), "Old", ButtonStyle::Primary, 72);
    // The text contains markup characters on purpose. They must come out escaped in the label;
    // read as RML, the tag would have added an element.
    b->set_text("New & <b>");
    frame(0);
    EXPECT_EQ(b->get_label()->get_rml_element()->GetInnerRML(), "New &amp; &lt;b&gt;");
    EXPECT_EQ(b->get_rml_element()->GetTagName(), "button");
    EXPECT_EQ(b->get_rml_element()->GetNumChildren(), 2);  // outline and label, no text node
}

} // namespace
} // namespace kravelui
