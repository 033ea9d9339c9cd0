// Text through FreeType: single-line widths against python3-pil's ImageFont.getlength (DejaVu
// Sans, regular and bold, 20 and 36 px, with and without letter spacing), weight matching,
// fallback faces, uppercase and nowrap.
#include "doc_fixture.h"

#include <kravel_test_paths.h>

#include <cstdio>
#include <sstream>

using namespace kraveldoc_test;

namespace {

// The trailing slash matters: face file names are appended to this directly.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// getlength of each string in the face at the size, one line each.
std::vector<float> PilLengths(const std::string& face, int size, const std::vector<std::string>& texts) {
  std::string script = "from PIL import ImageFont\nf = ImageFont.truetype('" + std::string(kDejaVu) + face + "', " +
                       std::to_string(size) + ")\n";
  for (const auto& t : texts) script += "print(f.getlength(" + std::string("'") + t + "'))\n";
  // Standard error joins the output, so a Python error message reaches std::stof, which throws
  // std::invalid_argument on text that doesn't start with a number.
  std::string cmd = "/usr/bin/python3 -c \"" + script + "\" 2>&1";
  std::vector<float> out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, p)) out.push_back(std::stof(line));
    ::pclose(p);
  }
  // Empty when popen fails. Callers check the size or use at(0), which throws instead of reading
  // past the end.
  return out;
}

class TextTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // Regular goes in before bold: the unknown-family check below expects the first loaded face to
    // be this one.
    ASSERT_TRUE(Rml::LoadFontFace(std::string(kDejaVu) + "DejaVuSans.ttf"));
    ASSERT_TRUE(Rml::LoadFontFace(std::string(kDejaVu) + "DejaVuSans-Bold.ttf"));
  }
  // The border-box width and height of a shrink-to-fit box holding the text.
  Rml::Vector2f Measure(const std::string& style, const std::string& text) {
    // Absolute positioning gives the shrink-to-fit width. The fixed line height turns height into
    // a line count: 30 is one line, 60 two. The caller's style comes last, so its font-family or
    // width wins. The text is parsed as markup.
    auto* d = Load("<rml><head><style>body { display: block; } #t { position: absolute; display: block;"
                   " font-family: 'DejaVu Sans'; line-height: 30px; " + style + " }</style></head><body><div id='t'>" +
                   text + "</div></body></rml>");
    context->Update();
    Rml::Vector2f s = ById(d, "t")->GetBox().GetSize(Rml::BoxArea::Border);
    // The size was copied out beforehand, as the element goes away with its document.
    context->UnloadDocument(d);
    return s;
  }
};

TEST_F(TextTest, SingleLineWidthsMatchPil) {
  const std::vector<std::string> texts = {"Resolution", "AVATAR Wavy", "Settings", "Tv To Yo", "Quit game?"};
  struct Case {
    const char* face;
    int weight, size;
    float spacing;
  } cases[] = {{"DejaVuSans.ttf", 400, 20, 0}, {"DejaVuSans.ttf", 400, 36, 0}, {"DejaVuSans-Bold.ttf", 700, 20, 0},
               {"DejaVuSans-Bold.ttf", 700, 36, 0}, {"DejaVuSans.ttf", 400, 20, 2.5f},
               {"DejaVuSans-Bold.ttf", 700, 36, 1}};
  for (const auto& c : cases) {
    std::vector<float> want = PilLengths(c.face, c.size, texts);
    // Stops here on a short answer, because want[i] is read for every text below.
    ASSERT_EQ(want.size(), texts.size()) << "python3-pil gave no answer";
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.size) + " spacing " + std::to_string(c.spacing) +
                   ": " + texts[i]);
      const std::string style = "font-size: " + std::to_string(c.size) + "px; font-weight: " +
                                std::to_string(c.weight) + "; letter-spacing: " + std::to_string(c.spacing) + "px;";
      // Spacing follows every character, the last included: "Settings" at 2.5 px gains 8 * 2.5 =
      // 20 px. size() counts bytes, so the texts must stay ASCII.
      const float expected = want[i] + c.spacing * static_cast<float>(texts[i].size());
      Rml::Vector2f got = Measure(style + " white-space: nowrap;", texts[i]);
      EXPECT_NEAR(got.x, expected, 1.0);
      EXPECT_FLOAT_EQ(got.y, 30.f);
    }
  }
}

TEST_F(TextTest, WeightsMatchTheNearestFaceAndFallbacksFillMissingGlyphs) {
  const float regular = Measure("font-size: 20px; white-space: nowrap;", "Settings").x;
  const float bold = Measure("font-size: 20px; font-weight: 700; white-space: nowrap;", "Settings").x;
  EXPECT_NEAR(regular, PilLengths("DejaVuSans.ttf", 20, {"Settings"}).at(0), 1.0);
  EXPECT_NEAR(bold, PilLengths("DejaVuSans-Bold.ttf", 20, {"Settings"}).at(0), 1.0);
  // No 600 face is loaded: 700 is 100 away and 400 is 200 away, so bold is taken. For 500 the
  // distances swap and regular is taken. Equality is exact because the same face is measured
  // twice.
  EXPECT_FLOAT_EQ(Measure("font-size: 20px; font-weight: 600; white-space: nowrap;", "Settings").x, bold);
  EXPECT_FLOAT_EQ(Measure("font-size: 20px; font-weight: 500; white-space: nowrap;", "Settings").x, regular);
  EXPECT_FLOAT_EQ(Measure("font-size: 20px; font-family: Unknown; white-space: nowrap;", "Settings").x, regular)
      << "an unknown family takes the first face";

  // The math face lacks the Cyrillic letter: a fallback face supplies it.
  ASSERT_TRUE(Rml::LoadFontFace(std::string(kDejaVu) + "DejaVuMathTeXGyre.ttf"));
  const std::string math = "font-size: 20px; font-family: 'DejaVu Math TeX Gyre'; white-space: nowrap;";
  const float before = Measure(math, "\xD0\x96").x;
  EXPECT_NEAR(before, PilLengths("DejaVuMathTeXGyre.ttf", 20, {"\\u0416"}).at(0), 1.0) << "its missing-glyph box";
  // The second argument registers the face as a fallback. The same text now takes this face's
  // width, while "A", which the math face has, keeps its own: the fallback works per glyph.
  ASSERT_TRUE(Rml::LoadFontFace(std::string(kDejaVu) + "DejaVuSansMono.ttf", true));
  EXPECT_NEAR(Measure(math, "\xD0\x96").x, PilLengths("DejaVuSansMono.ttf", 20, {"\\u0416"}).at(0), 1.0);
  EXPECT_NEAR(Measure(math, "A").x, PilLengths("DejaVuMathTeXGyre.ttf", 20, {"A"}).at(0), 1.0);
  EXPECT_FALSE(Rml::LoadFontFace("/nonexistent/face.ttf"));
  EXPECT_FALSE(Rml::LoadFontFace(KRAVEL_SOURCE_ROOT "/README.md")) << "not a font";
}

TEST_F(TextTest, UppercaseAndNowrap) {
  // The reference is the capitalised string, so the capitals' own widths must be used.
  const float upper = Measure("font-size: 20px; text-transform: uppercase; white-space: nowrap;", "Start game").x;
  EXPECT_NEAR(upper, PilLengths("DejaVuSans.ttf", 20, {"START GAME"}).at(0), 1.0);
  // In a box narrower than the text: normal wraps at the space, nowrap stays on one line.
  EXPECT_FLOAT_EQ(Measure("font-size: 20px; width: 80px;", "Start game").y, 60.f);
  EXPECT_FLOAT_EQ(Measure("font-size: 20px; width: 80px; white-space: nowrap;", "Start game").y, 30.f);
  // Runs of white space collapse to one space.
  EXPECT_NEAR(Measure("font-size: 20px; white-space: nowrap;", "Start \n   game").x,
              PilLengths("DejaVuSans.ttf", 20, {"Start game"}).at(0), 1.0);
}

}  // namespace
