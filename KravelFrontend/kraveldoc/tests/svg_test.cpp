// SVG icons: librsvg's rasterisation at the box size with the element's colour as the current
// colour, against rsvg-convert at that size with the same colour.
#include "doc_fixture.h"
#include "svg_image.h"

#include <kravel_test_paths.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kraveldoc_test;

namespace {

// rsvg-convert's RGBA pixels of the file at the size with the colour, through python3-pil.
std::vector<unsigned char> Reference(const std::string& path, int size, const char* colour) {
  const auto dir = std::filesystem::temp_directory_path() / ("kraveldoc_svg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "c.css") << "svg { color: " << colour << "; }";
  const std::string png = (dir / "out.png").string();
  const std::string cmd = "rsvg-convert -w " + std::to_string(size) + " -h " + std::to_string(size) + " -s " +
                          (dir / "c.css").string() + " -o " + png + " " + path + " && /usr/bin/python3 -c \"" +
                          "import sys; from PIL import Image; sys.stdout.buffer.write(Image.open('" + png +
                          "').convert('RGBA').tobytes())\"";
  std::vector<unsigned char> out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    ::pclose(p);
  }
  std::filesystem::remove_all(dir);
  return out;
}

TEST(Svg, IconsMatchRsvgConvertAtTheirSizeAndTakeTheCurrentColour) {
  const std::string path = KRAVEL_TEST_SOURCE_DIR "/data/icons/settings.svg";
  std::ifstream f(path);
  std::stringstream text;
  text << f.rdbuf();
  struct Case {
    int size;
    Rml::Colourb colour;
    const char* css;
  } cases[] = {{24, {48, 128, 255}, "#3080ff"}, {64, {48, 128, 255}, "#3080ff"}, {64, {250, 40, 10}, "#fa280a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.css);
    const std::vector<Rml::byte> ours = Rml::detail::RasterizeSvg(text.str(), c.size, c.size, c.colour);
    const std::vector<unsigned char> ref = Reference(path, c.size, c.css);
    ASSERT_EQ(ref.size(), size_t(c.size) * c.size * 4) << "rsvg-convert gave no image (librsvg2-bin installed?)";
    ASSERT_EQ(ours.size(), ref.size());
    int worst = 0, coloured = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
      // Colour channels compared premultiplied: where the alpha is low they carry little.
      const int a = ours[i + 3], b = ref[i + 3];
      worst = std::max(worst, std::abs(a - b));
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ours[i + k] * a / 255 - ref[i + k] * b / 255));
      if (a == 255 && std::abs(ours[i] - c.colour.red) <= 2 && std::abs(ours[i + 1] - c.colour.green) <= 2 &&
          std::abs(ours[i + 2] - c.colour.blue) <= 2)
        ++coloured;
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(coloured, c.size / 2) << "pixels in the current colour";
  }
  EXPECT_TRUE(Rml::detail::RasterizeSvg("<svg", 24, 24, {}).empty()) << "not an SVG";
  EXPECT_TRUE(Rml::detail::RasterizeSvg(text.str(), 0, 24, {}).empty());
  EXPECT_TRUE(Rml::detail::RasterizeSvg(text.str(), 100000, 24, {}).empty()) << "over the size bound";
}

}  // namespace

namespace {

class SvgLayout : public DocTest {};

// An svg element takes its size from its file as an image does: with one side set the other
// keeps the file's ratio, with none the file's own size; a file that gives no size (or is no
// SVG, or is missing) leaves a box of zero height, which draws nothing.
TEST_F(SvgLayout, TheFilesSizeGivesTheOtherSide) {
  const auto dir = std::filesystem::temp_directory_path() / ("kraveldoc_svg_layout_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = KRAVEL_TEST_SOURCE_DIR "/data/icons/settings.svg";  // 24 x 24
  std::filesystem::copy_file(path, dir / "square.svg", std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "wide.svg") << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 48 24'>"
                                     "<rect width='48' height='24' fill='currentColor'/></svg>";
  std::ofstream(dir / "sized.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='10'/>";
  std::ofstream(dir / "text.svg") << "not an svg";
  struct Case {
    const char* src;
    const char* style;
    Rml::Vector2f size;
  } cases[] = {
      {"square.svg", "width: 32px;", {32, 32}},
      {"square.svg", "", {24, 24}},
      {"wide.svg", "width: 32px;", {32, 16}},
      {"wide.svg", "height: 12px;", {24, 12}},
      {"sized.svg", "", {40, 10}},
      {"sized.svg", "width: 20px;", {20, 5}},
      {"text.svg", "width: 32px;", {32, 0}},
      {"missing.svg", "width: 32px;", {32, 0}},
  };
  std::string body;
  for (size_t i = 0; i < std::size(cases); ++i)
    body += "<svg id='s" + std::to_string(i) + "' src='" + cases[i].src + "' style='display: block; " + cases[i].style +
            "'/>";
  Rml::ElementDocument* d = context->LoadDocumentFromMemory(
      "<rml><head><style>body { display: block; }</style></head><body>" + body + "</body></rml>",
      (dir / "page.rml").string());
  d->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
  context->Update();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].src) + " " + cases[i].style);
    EXPECT_EQ(ById(d, ("s" + std::to_string(i)).c_str())->GetBox().GetSize(), cases[i].size);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
