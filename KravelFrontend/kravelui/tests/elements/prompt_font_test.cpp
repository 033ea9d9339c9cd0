// The prompt font: its list of drawn code points is exactly what binding texts use, and the
// built font maps every character of every binding text to a glyph with an outline.
#include <kravelinput/types.h>

#include <gtest/gtest.h>
#include <kravel_test_paths.h>
#include <kravelui_widget_paths.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// What a Python program (fontTools) prints, run with the given arguments; empty when it cannot run.
std::string run_python(const std::string& program, const std::string& arguments) {
    char path[] = "/tmp/kravel-promptfont-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* f = fdopen(fd, "w");
    std::fputs(program.c_str(), f);
    std::fclose(f);
    std::string out;
    if (FILE* p = popen(("/usr/bin/python3 " + std::string(path) + " " + arguments).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    std::remove(path);
    return out;
}

std::vector<char32_t> decode_utf8(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Every text a binding can show: pad buttons, axes and every mapped key.
std::set<char32_t> binding_code_points() {
    std::set<char32_t> all;
    auto add = [&](uint32_t type, int32_t id) {
        kravelinput::InputField f{kravelinput::InputType(type), id};
        const std::string s = f.to_string();
        if (s == "UNKNOWN" || s.empty()) return;
        for (char32_t c : decode_utf8(s)) all.insert(c);
    };
    for (int32_t b = 0; b < 21; ++b) add(3, b);
    for (int32_t a = 1; a <= 6; ++a) {
        add(4, a);
        add(4, -a);
    }
    for (int32_t sc = 0; sc < 512; ++sc) add(1, sc);
    return all;
}

TEST(PromptFont, TheDrawnListIsWhatBindingTextsUse) {
    std::ifstream list(KRAVEL_SOURCE_ROOT "/KravelFrontend/promptfont/codepoints.txt");
    ASSERT_TRUE(list.good());
    std::set<char32_t> drawn;
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') drawn.insert(char32_t(std::stoul(line.substr(0, line.find(' ')), nullptr, 16)));
    std::set<char32_t> own;
    for (char32_t c : binding_code_points())
        if (c >= 0x80) own.insert(c);
    EXPECT_EQ(drawn, own);
    EXPECT_EQ(own.size(), 102u);
}

TEST(PromptFont, TheBuiltFontCoversEveryBindingTextWithOutlines) {
    const std::string program =
        "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\ncmap = f.getBestCmap()\n"
        "print(f['name'].getDebugName(1))\nglyf = f['glyf']\n"
        "for cp, name in sorted(cmap.items()):\n    g = glyf[name]\n"
        "    print('%X %d' % (cp, g.numberOfContours if g.numberOfContours > 0 else 0))\n";
    std::stringstream lines(run_python(program, KRAVEL_PROMPTFONT_TTF));
    std::string family;
    std::getline(lines, family);
    EXPECT_EQ(family, "promptfont");
    std::map<char32_t, int> contours;
    for (std::string line; std::getline(lines, line);)
        contours[char32_t(std::stoul(line.substr(0, line.find(' ')), nullptr, 16))] = std::stoi(line.substr(line.find(' ') + 1));
    ASSERT_FALSE(contours.empty()) << "fontTools gave no answer";
    for (char32_t c : binding_code_points()) {
        ASSERT_TRUE(contours.count(c)) << std::hex << uint32_t(c);
        EXPECT_GT(contours[c], 0) << std::hex << uint32_t(c);
    }
    // "F13" and the ASCII of "L" + shift come from the same family.
    for (char c : std::string("F13LR")) EXPECT_GT(contours[char32_t(c)], 0) << c;
    EXPECT_EQ(contours[U' '], 0);
}

// A named key's cap ("Space", "Enter", "PrtSc") letters its name as high as a one-letter cap's
// letter is drawn, at least a third of the font size (10 px at the menus' 48 dp key caps in a
// 1280 x 720 window): the cap grows wide instead of squeezing the name. Each glyph's first two
// contours are its cap's ring; the rest are the letters.
TEST(PromptFont, NamedKeyCapsKeepTheirLettersHigh) {
    const std::string program =
        "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\ncmap = f.getBestCmap()\n"
        "glyf = f['glyf']\nhmtx = f['hmtx']\n"
        "for line in open(sys.argv[2]):\n    p = line.split(' ', 2)\n"
        "    if len(p) < 3 or p[1] != 'control': continue\n"
        "    name = cmap[int(p[0], 16)]\n    g = glyf[name]\n    coords, ends, _ = g.getCoordinates(glyf)\n"
        "    ys = [y for (x, y) in list(coords)[ends[1] + 1:]]\n    xs = [x for (x, y) in list(coords)[ends[1] + 1:]]\n"
        "    print(p[2].strip(), max(ys) - min(ys), max(xs) - min(xs), hmtx[name][0], g.xMax)\n";
    const std::string out =
        run_python(program, KRAVEL_PROMPTFONT_TTF " " KRAVEL_SOURCE_ROOT "/KravelFrontend/promptfont/codepoints.txt");
    std::stringstream lines(out);
    int keys = 0;
    for (std::string line; std::getline(lines, line);) {
        std::stringstream ss(line);
        std::string key;
        int height = 0, width = 0, advance = 0, right = 0;
        ss >> key >> height >> width >> advance >> right;
        SCOPED_TRACE(key);
        EXPECT_GE(height, 2048 / 3);
        EXPECT_LE(right, advance) << "the cap inside its advance";
        EXPECT_LT(width, advance - 400) << "the name inside the cap";
        ++keys;
    }
    EXPECT_EQ(keys, 17) << out;
}

} // namespace
