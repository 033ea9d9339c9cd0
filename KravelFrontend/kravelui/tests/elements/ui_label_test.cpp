// Labels, images, SVG icons, pseudo-borders and the focus outline on a laid-out document.
#include "elements/widget_test_support.h"

#include <kravelui/elements/ui_label.h>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;

// The host has a size and weight that none of the presets use, 50 dp and 100, so a label that
// inherits is easy to tell from one with a preset.
TEST_F(WidgetTest, LabelStylesPickTheirPresetAndOthersInherit) {
    Element* host = ui.create_element(root(), 0, "div", false);
    host->set_font_size(50, Unit::Dp);
    host->set_font_weight(100);
    struct Case { LabelStyle style; float size; int weight; };
    // The last entry is a style value past Huge. It has no preset, so the label is expected to
    // show the host's 50 and 100.
    const Case cases[] = {{LabelStyle::Small, 18, 400}, {LabelStyle::Normal, 20, 400}, {LabelStyle::Large, 28, 700},
                          {LabelStyle::Huge, 36, 700}, {LabelStyle(4), 50, 100}};
    std::vector<Label*> labels;
    for (const Case& c : cases) labels.push_back(make<Label>(host, std::string_view("a<b&c"), c.style));
    // Labels can also be made from a typography index, which is numbered apart from the styles:
    // index 5 gives 20 dp at weight 700, a pair no style here has. Index 9 has no preset and
    // inherits.
    Label* by_index = make<Label>(host, std::string_view("x"), theme::Typography(5));
    Label* past_presets = make<Label>(host, theme::Typography(9));
    frame(0);
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(length(labels[i], P::FontSize), cases[i].size);
        EXPECT_EQ(labels[i]->get_rml_element()->GetComputedValues().font_weight(), cases[i].weight);
        // The text is escaped and arrives with the update pass.
        EXPECT_EQ(labels[i]->get_rml_element()->GetInnerRML(), "a&lt;b&amp;c");
    }
    EXPECT_FLOAT_EQ(length(by_index, P::FontSize), 20);
    EXPECT_EQ(by_index->get_rml_element()->GetComputedValues().font_weight(), 700);
    EXPECT_FLOAT_EQ(length(past_presets, P::FontSize), 50);
}

// The host is positioned so that the borders' offsets are taken from it, and its 100 dp margin
// leaves room for the ones that extend outside.
TEST_F(WidgetTest, PseudoBordersSitInsideOrAroundTheirParent) {
    Element* host = ui.create_element(root(), 0, "div", false);
    host->set_position(Position::Relative);
    host->set_margin(100, Unit::Dp);
    host->set_width(200, Unit::Dp);
    host->set_height(100, Unit::Dp);
    // The inset is the offset on all four sides: positive lies inside the host, negative outside.
    // An outside border is pushed out by its offset plus its width, so 2 + 1.1 gives -3.1 and a
    // box of 200 + 6.2 = 206.2 wide; the inside one is 200 - 6 = 194.
    struct Case { Element* border; float width, inset; };
    const Case cases[] = {
        {make<PseudoBorder>(host, true, 3.0f, 50.0f), 3.0f, 3.0f},     // the offset plays no part inside
        {make<PseudoBorder>(host, false, 0.0f, 2.0f), 1.1f, -3.1f},    // the theme width, outside
        {make<FocusBorder>(host, true), 2.2f, -6.6f},
        {make<FocusBorder>(host, false), 2.2f, -4.4f},
    };
    frame(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.border->get_type_name());
        for (P side : {P::Left, P::Top, P::Right, P::Bottom}) EXPECT_NEAR(dp(c.border, side), c.inset, 1e-5);
        EXPECT_NEAR(dp(c.border, P::BorderTopWidth), c.width, 1e-5);
        // The borders cover the whole host, so they must let the pointer through or they would
        // take the host's clicks and hover.
        EXPECT_EQ(c.border->get_rml_element()->GetComputedValues().pointer_events(), Rml::Style::PointerEvents::None);
        EXPECT_NEAR(c.border->get_absolute_left(), 100 + c.inset, 0.01);
        EXPECT_NEAR(border_size(c.border).x, 200 - 2 * c.inset, 0.01);
    }
}

// The focus state is set on the host alone; the outline has to react to its parent. Without focus
// it is still there but fully transparent.
TEST_F(WidgetTest, FocusOutlinePulsesWhileItsParentHasFocus) {
    Element* host = ui.create_element(root(), 0, "div", false);
    FocusBorder* outline = make<FocusBorder>(host, true);
    const Color hidden = theme_colour(theme::color::PrimaryL, 0);
    const Color light = theme_colour(theme::color::SecondaryL), base = theme_colour(theme::color::Secondary);
    frame(0);
    EXPECT_EQ(colour(outline, P::BorderTopColor), hidden);
    host->set_style_enabled("focus", true);
    struct Step { int64_t ms; Color expected; };
    // One full pulse lasts 750 ms: light at the start, base colour halfway, light again at the
    // end. The steps must stay in rising time order, as each frame moves the document's clock. All
    // four sides are read so that they can't drift apart.
    for (Step s : {Step{0, light}, Step{375, base}, Step{750, light}}) {
        frame(s.ms);
        for (P side : {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor})
            EXPECT_EQ(colour(outline, side), s.expected) << s.ms;
    }
    // Focus is lost in the middle of a pulse, and the next frame must already show the outline
    // hidden.
    host->set_style_enabled("focus", false);
    frame(800);
    EXPECT_EQ(colour(outline, P::BorderLeftColor), hidden);
}

TEST_F(WidgetTest, IdsAreTheTypeNameAndResourceId) {
    Image* image = make<Image>(root(), std::string_view("thumb.png"));
    Svg* svg = make<Svg>(root(), std::string_view("icons/X.svg"));
    // rfind with position 0 tests for a prefix, so the number after the dash is left open here.
    // The icon below is compared in full, with its slot id.
    EXPECT_EQ(image->get_id().rfind("ImageView-", 0), 0u) << image->get_id();
    EXPECT_EQ(image->get_rml_element()->GetTagName(), "img");
    EXPECT_EQ(image->get_rml_element()->GetAttribute<std::string>("src", ""), "thumb.png");
    EXPECT_EQ(svg->get_id(), "Svg-" + std::to_string(svg->get_resource_id().slot_id));
    EXPECT_EQ(svg->get_rml_element()->GetAttribute<std::string>("src", ""), "icons/X.svg");
}

} // namespace
} // namespace kravelui
