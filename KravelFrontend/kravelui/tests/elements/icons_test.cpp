// The project's icons: each one of the assets folder is a path drawn in the current colour.
#include <gtest/gtest.h>
#include <kravel_test_paths.h>

#include "svg_image.h"

#include <fstream>
#include <sstream>

namespace {

TEST(MenuIcons, EveryIconDrawsInTheCurrentColour) {
    const char* names[] = {"Quit", "X", "Reset", "Trash", "Cont", "Keyboard", "PlusKeyboard", "RecordBorder",
                           "RecordSpinner", "Question", "Caret"};
    const Rml::Colourb colour(250, 40, 10, 255);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::ifstream f(std::string(KRAVEL_SOURCE_ROOT "/KravelFrontend/assets/icons/") + name + ".svg");
        ASSERT_TRUE(f.good());
        std::stringstream text;
        text << f.rdbuf();
        EXPECT_NE(text.str().find("currentColor"), std::string::npos);
        const std::vector<Rml::byte> px = Rml::detail::RasterizeSvg(text.str(), 48, 48, colour);
        ASSERT_EQ(px.size(), 48u * 48u * 4u);
        int covered = 0, off_colour = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            if (px[i + 3] < 250) continue;
            ++covered;
            if (px[i] != colour.red || px[i + 1] != colour.green || px[i + 2] != colour.blue) ++off_colour;
        }
        // Some ink, not a filled square, all of it in the current colour.
        EXPECT_GT(covered, 48 * 48 / 25);
        EXPECT_LT(covered, 48 * 48 * 3 / 5);
        EXPECT_EQ(off_colour, 0);
    }
}

} // namespace
