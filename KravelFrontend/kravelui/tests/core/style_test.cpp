// Theme tables and the Style property bag with its setters.
#include <kravelui/core/style.h>
#include <kravelui/core/theme.h>

#include <gtest/gtest.h>

namespace kravelui {
namespace {

using P = Rml::PropertyId;
using U = Rml::Property::Unit;

// Fetches one stored property for a check. A missing id records a failure that does not stop the
// test and prints the id as a number. The caller then gets a default Property, so the end iterator
// is never dereferenced.
Rml::Property prop(const Style& s, P id) {
    auto it = s.get_properties().find(id);
    EXPECT_NE(it, s.get_properties().end()) << int(id);
    return it == s.get_properties().end() ? Rml::Property() : it->second;
}

TEST(Theme, ColoursNamesAndTypography) {
    const Color c = *theme::get_theme_color(theme::color::PrimaryL);
    EXPECT_EQ(c, Color(167, 191, 241, 255));
    // Casting an index reaches the same table as the named enumerators: 17 is PrimaryL, the entry
    // read by name above.
    EXPECT_STREQ(theme::get_theme_color_name(theme::color(17)), "PrimaryL");
    EXPECT_EQ(*theme::get_theme_color(theme::color(64)), Color(0, 0, 0, 0));
    EXPECT_STREQ(theme::get_theme_color_name(theme::color(64)), "Transparent");
    EXPECT_STREQ(theme::get_theme_color_name(theme::color(92)), "Player8");
    EXPECT_EQ(*theme::get_theme_color(theme::color(92)), Color(255, 186, 118, 255));
    // Every alpha variant repeats its base colour with 13, 51, 77, 128 and 204.
    for (uint32_t base : {16u, 24u, 32u, 40u, 48u}) {
        const Color b = *theme::get_theme_color(theme::color(base));
        const uint8_t alphas[5] = {13, 51, 77, 128, 204};
        for (int k = 0; k < 5; ++k) {
            // The variants start three entries after their base, in the order of the alphas. For
            // base 16, k = 0 reads entry 19 with alpha 13 and k = 4 reads entry 23 with alpha 204,
            // right before the next base at 24.
            const Color v = *theme::get_theme_color(theme::color(base + 3 + k));
            EXPECT_EQ(v, Color(b.red, b.green, b.blue, alphas[k])) << base << " " << k;
        }
    }
    const theme::TypographyPreset saved = *theme::get_typography(theme::Typography(5));
    EXPECT_FLOAT_EQ(saved.letter_spacing, 2.8f);
    // Letter spacing is passed as a fraction of the font size and stored as a length, here 24 *
    // 0.1 = 2.4. The line height has no argument of its own and takes the size.
    theme::set_typography(theme::Typography(5), 24, 0.1f, 700, FontStyle::Normal);
    const theme::TypographyPreset& t = *theme::get_typography(theme::Typography(5));
    EXPECT_EQ(t.size, 24);
    EXPECT_EQ(t.line_height, 24);
    EXPECT_FLOAT_EQ(t.letter_spacing, 2.4f);
    EXPECT_EQ(t.weight, 700);
    // The preset table outlives this test, and TypographyWritesFiveProperties reads the same
    // preset. These arguments give back size 20 and spacing 20 * 0.14 = 2.8, the value checked at
    // the start.
    theme::set_typography(theme::Typography(5), 20, 0.14f, 700, FontStyle::Normal);
}

TEST(Style, ColourSettersTakeThemeEntriesAndAlpha) {
    Style s(ResourceId{1});
    // The alpha argument replaces the alpha of the entry; red, green and blue still come from the
    // theme.
    s.set_background_color(theme::color::Primary, 128);
    EXPECT_EQ(prop(s, P::BackgroundColor).Get<Color>(), Color(29, 93, 226, 128));
    EXPECT_EQ(prop(s, P::BackgroundColor).unit, U::COLOUR);
    s.set_background_color(theme::color::Primary);
    EXPECT_EQ(prop(s, P::BackgroundColor).Get<Color>(), Color(29, 93, 226, 255));
    s.set_border_color(theme::color::Danger, 0x1FF);  // low 8 bits of the alpha
    for (P id : {P::BorderTopColor, P::BorderBottomColor, P::BorderLeftColor, P::BorderRightColor})
        EXPECT_EQ(prop(s, id).Get<Color>(), Color(255, 53, 31, 255));
    // The setter copies the entry when it runs.
    const Color saved = *theme::get_theme_color(theme::color::Primary);
    theme::set_theme_color(theme::color::Primary, Color(255, 0, 0, 255));
    s.set_color(theme::color::Primary);
    // The entry is put back before the property is read. A style that kept a reference to the
    // theme entry would now show the saved colour instead of red, and later tests would see red if
    // it stayed.
    theme::set_theme_color(theme::color::Primary, saved);
    EXPECT_EQ(prop(s, P::Color).Get<Color>(), Color(255, 0, 0, 255));
}

TEST(Style, LengthsKeywordsAndIgnoredValues) {
    Style s(ResourceId{1});
    // A unit outside the known ones does not drop the call: the number is stored and only its unit
    // becomes UNKNOWN.
    s.set_left(10, Unit(7));
    EXPECT_EQ(prop(s, P::Left).unit, U::UNKNOWN);
    EXPECT_EQ(prop(s, P::Left).Get<float>(), 10);
    s.set_top(3, Unit::Dp);
    EXPECT_EQ(prop(s, P::Top).unit, U::DP);
    s.set_width(50, Unit::Percent);
    EXPECT_EQ(prop(s, P::Width).unit, U::PERCENT);

    struct Case { FlexDirection value; int keyword; };
    for (Case c : {Case{FlexDirection::Row, 0}, Case{FlexDirection::RowReverse, 1}, Case{FlexDirection::Column, 2},
                   Case{FlexDirection::ColumnReverse, 3}}) {
        s.set_flex_direction(c.value);
        EXPECT_EQ(prop(s, P::FlexDirection).Get<int>(), c.keyword);
        EXPECT_EQ(prop(s, P::FlexDirection).unit, U::KEYWORD);
    }
    s.set_position(Position::Absolute);
    EXPECT_EQ(prop(s, P::Position).Get<int>(), 2);

    Style empty(ResourceId{2});
    // Each of these values lies outside what its setter accepts, and the setter then writes
    // nothing, not even a default. Unsetting a property that was never set is also harmless, so
    // the map must still be empty.
    empty.set_visibility(Visibility(5));
    empty.set_position(Position(2));
    empty.set_flex_wrap(FlexWrap(3));
    empty.set_cursor(Cursor(2));
    empty.set_font_style(FontStyle(2));
    empty.set_pointer_events(PointerEvents(2));
    empty.unset_left();
    EXPECT_TRUE(empty.get_properties().empty());
    empty.set_justify_content(JustifyContent(9));  // falls back to flex-start
    EXPECT_EQ(prop(empty, P::JustifyContent).Get<int>(), 0);

    s.set_nav_auto(NavDirection::Down);
    EXPECT_EQ(prop(s, P::NavDown).Get<int>(), 1);
    // A direction without a nav property is not ignored like the values above: its text is stored
    // under the Invalid id.
    s.set_nav_manual(NavDirection(4), "#x");
    EXPECT_EQ(prop(s, P::Invalid).Get<std::string>(), "#x");

    // For margins, auto is keyword 0, while for nav-down above it is keyword 1. Keyword numbers
    // count within one property and cannot be carried over to another.
    s.set_margin_auto();
    for (P id : {P::MarginLeft, P::MarginTop, P::MarginRight, P::MarginBottom}) EXPECT_EQ(prop(s, id).Get<int>(), 0);
    s.set_flex(1, 2);
    EXPECT_EQ(prop(s, P::FlexShrink).unit, U::NUMBER);
    EXPECT_EQ(prop(s, P::FlexBasis).unit, U::KEYWORD);
}

TEST(Style, HideAndShowRememberTheDisplay) {
    Style s(ResourceId{1});
    // No display was set before hiding, so there is nothing to remember and show falls back to
    // Block.
    s.hide();
    s.show();
    EXPECT_EQ(prop(s, P::Display).Get<int>(), int(Display::Block));

    s.set_display(Display::Flex);
    s.hide();
    // The second hide must not overwrite the remembered Flex with None, or show would leave the
    // element hidden.
    s.hide();
    EXPECT_EQ(s.get_display(), Display::None);
    s.show();
    EXPECT_EQ(prop(s, P::Display).Get<int>(), int(Display::Flex));

    // An unknown display is stored as Block at once, and Block is also what a later hide and show
    // bring back.
    s.set_display(Display(20));
    EXPECT_EQ(prop(s, P::Display).Get<int>(), int(Display::Block));
    s.hide();
    s.show();
    EXPECT_EQ(prop(s, P::Display).Get<int>(), int(Display::Block));
}

TEST(Style, TransformPrimitivesKeepTheirFirstOrder) {
    Style s(ResourceId{1});
    s.set_translate_2D(5, 5, Unit::Px);
    s.set_rotation(45);
    // Setting a translation again rewrites the existing primitive in its slot. The list stays at
    // two, translate then rotate, with the new zeros in front. Appending instead would give three
    // primitives and change the result, since the order of transforms matters.
    s.set_translate_2D(0, 0, Unit::Px);
    auto t = s.get_transform();
    ASSERT_TRUE(t.has_value());
    const auto& prims = (*t)->GetPrimitives();
    ASSERT_EQ(prims.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<Rml::Translate2D>(prims[0]));
    EXPECT_EQ(std::get<Rml::Translate2D>(prims[0]).x, 0);
    ASSERT_TRUE(std::holds_alternative<Rml::Rotate2D>(prims[1]));
    EXPECT_EQ(std::get<Rml::Rotate2D>(prims[1]).degrees, 45);
    s.unset_transform();
    EXPECT_FALSE(s.get_transform().has_value());
}

TEST(Style, TypographyWritesFiveProperties) {
    Style s(ResourceId{1});
    // Relies on preset 5 holding its initial size 20 and spacing 2.8, so a test that changes the
    // preset has to put it back.
    s.set_typography(theme::Typography(5));
    EXPECT_EQ(prop(s, P::FontSize).Get<float>(), 20);
    EXPECT_EQ(prop(s, P::FontSize).unit, U::DP);
    EXPECT_FLOAT_EQ(prop(s, P::LetterSpacing).Get<float>(), 2.8f);
    EXPECT_EQ(prop(s, P::LineHeight).Get<float>(), 20);
    EXPECT_EQ(prop(s, P::FontWeight).Get<int>(), 700);
    EXPECT_EQ(prop(s, P::FontStyle).Get<int>(), 0);
}

} // namespace
} // namespace kravelui
