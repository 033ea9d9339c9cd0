// The widget gallery's layout against headless Chromium (see layout_oracle.h): every shown element
// with an id must have a box within 1 px of its getBoundingClientRect.
#include "elements/layout_oracle.h"
#include "elements/widget_gallery.h"
#include "elements/widget_test_support.h"

namespace kravelui {
namespace {

using test::WidgetTest;

TEST_F(WidgetTest, GalleryLayoutMatchesChromium) {
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    ASSERT_TRUE(Rml::LoadFontFace(KRAVEL_PROMPTFONT_TTF));
    rml->SetDimensions({1920, 1080});
    root()->set_line_height(24, Unit::Dp);
    const test::Gallery g = test::build_gallery(root());
    frame(0);
    frame(16);
    EXPECT_GT(test::expect_layout_matches_chromium(root()->get_rml_element()), 100u);
    (void)g;
}

} // namespace
} // namespace kravelui
