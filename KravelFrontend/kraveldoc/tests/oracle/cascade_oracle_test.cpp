// The cascade against headless Chromium: each case's tree and sheet are loaded here and, as
// HTML and CSS, in Chromium, whose getComputedStyle values are the expected ones.
#include "doc_fixture.h"
#include "oracle/chromium.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace kraveldoc_test;

namespace {

// Builds one HTML page that holds each case in a frame of its own, has Chromium print a line of
// computed values per element, and checks the elements of the documents loaded here against those
// lines. Both sides share the prefix, the sheet and the tree; the HTML side then turns dp into px
// and closes empty elements. A line has ten fields parted by '|', and the first two, case name and
// element id, lead back to the loaded element. The field order in the script and the indexes read
// in the test must therefore change together.
struct Case {
  // Key of the loaded document and first field of an output line, so it must be unique among the
  // cases and hold no '|'.
  const char* name;
  const char* sheet;  // dp stands for px in Chromium
  const char* tree;   // the body's content; every element to compare has an id
};

// Every case starts from "div { display: block; } body { color: #000000; }", which both sides
// otherwise begin with differently (Chromium's own sheet, our initial values).
const Case kCases[] = {
    {"selectors",
     "* { opacity: 0.9; } .x { margin: 1px; } span.x { margin: 2px 3px; } div span { font-weight: 700; }"
     ".y, #z, em.w { color: #102030; } panel item { display: block; }",
     "<div id='d' class='x'><span id='s' class='x'>t</span><em id='e' class='w'>t</em></div>"
     "<span id='t' class='y'>t</span><i id='z'>t</i><panel id='p'><item id='q'>t</item></panel>"},
    {"specificity and order",
     "#i { color: #0000ff; } .a { color: #ff0000; } .b { color: #00ff00; } div.a.b { margin: 1px; } .a { margin: 2px; }"
     ".a .a { opacity: 0.25; } div div .a { opacity: 0.5; } .b { font-weight: 400; } span { font-weight: 700; }",
     "<div id='o' class='a'><div><span id='i' class='a b'>t</span></div></div><div id='j' class='b a'>t</div>"},
    {"negation",
     "span:not(.k) { margin-left: 5px; } span:not(.k):not(.j) { opacity: 0.5; } :not(span) { font-weight: 700; }"
     "div:not(#n) { color: #0000ff; }",
     "<div id='n'><span id='a' class='k'>t</span><span id='b' class='j'>t</span><span id='c'>t</span></div>"
     "<div id='m'>t</div>"},
    {"inheritance",
     "#top { color: #336699; font-weight: 700; margin: 6px; opacity: 0.5; } #mid { font-weight: 400; }",
     "<div id='top'><div id='mid'><span id='leaf'>t</span></div><em id='other'>t</em></div>"},
    {"opacity multiplies down",
     "#a { opacity: 0.5; } #b { opacity: 0.5; } #c { opacity: 0.8; }",
     "<div id='a'><div id='b'><div id='c'><span id='d'>t</span></div></div></div>"},
    {"margin shorthands",
     "#m1 { margin: 1px; } #m2 { margin: 1px 2px; } #m3 { margin: 1px 2px 3px; } #m4 { margin: 1px 2px 3px 4px; }"
     "#m5 { margin: 4dp; margin-left: 7px; } #m6 { margin: 0; } #m7 { margin: 3px; margin: 0 9px; }",
     "<div id='m1'/><div id='m2'/><div id='m3'/><div id='m4'/><div id='m5'/><div id='m6'/><div id='m7'/>"},
    {"display keywords",
     "#f { display: flex; } #ib { display: inline-block; } #no { display: none; } #tc { display: table-cell; }"
     "#bl { display: block; } #in { display: inline; }",
     "<div id='f'><div id='k'>t</div></div><span id='ib'>t</span><div id='no'>t</div><span id='tc'>t</span>"
     "<span id='bl'>t</span><div id='in'>t</div>"},
    {"pseudo-elements change nothing",
     "span:before { margin: 9px; color: #ff0000; } span:after { opacity: 0.1; } *:before { display: none; }",
     "<span id='s'>t</span>"},
    {"colours",
     "#h3 { color: #f80; } #h6 { color: #112233; } #h8 { color: #11223380; } #rgb { color: rgb(10, 20, 30); }"
     "#rgba { color: rgba(10, 20, 30, 0.5); } #name { color: blue; } #bg { background: #010203; color: #040506; }",
     "<div id='h3'/><div id='h6'/><div id='h8'/><div id='rgb'/><div id='rgba'/><div id='name'/><div id='bg'/>"},
};

// Stands ahead of the case's sheet on both sides, so a case rule of equal specificity comes later
// and wins. It is not passed through the dp replacement and so has to be written without dp.
const char* kPrefix = "div { display: block; } body { color: #000000; }";

// The search goes on after the inserted text, so a replacement that contains the searched text, as
// "&amp;" contains "&", is not matched again. An empty search text would match without end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Ampersands go first: in the other order the one in "&quot;" would itself be escaped. Single
// quotes may stay, since the attributes are written in double quotes.
std::string Attr(std::string s) { return Replace(Replace(s, "&", "&amp;"), "\"", "&quot;"); }

// HTML of every case, each in its own frame; the script writes one line per element.
std::string OracleHtml() {
  // The result element comes before the frames, so the first closing pre tag in the dump is its
  // own and RunChromium cuts at the right place.
  std::string html = "<!DOCTYPE html><html><body><pre id='out'></pre>";
  for (const auto& c : kCases) {
    // The replacement works on plain text, not on units, so a selector or name in a sheet must not
    // contain "dp".
    std::string inner = "<!DOCTYPE html><html><head><style>" + std::string(kPrefix) + Replace(c.sheet, "dp", "px") +
                        "</style></head><body>" + c.tree + "</body></html>";
    // Empty elements written as <x/> are not closed in HTML.
    for (const char* tag : {"div", "span", "item"}) {
      // Matches a start tag with attributes; the space keeps a longer tag name that begins the
      // same from matching. The next '>' is taken as the tag's end, so attribute values must not
      // hold one.
      std::string t = tag;
      size_t p = 0;
      while ((p = inner.find("<" + t + " ", p)) != std::string::npos) {
        size_t e = inner.find('>', p);
        // Swaps the two characters "/>" for a full end tag: <div id='m1'/> becomes <div
        // id='m1'></div>. HTML ignores the slash on a div, so without this m2 would become a child
        // of m1 and the trees would differ.
        if (inner[e - 1] == '/') inner.replace(e - 1, 2, "></" + t + ">");
        p = e;
      }
    }
    // A srcdoc frame is a document of its own, so sheets do not leak between cases and ids may
    // recur. It shares the page's origin, which lets the script read its content.
    html += "<iframe srcdoc=\"" + Attr(inner) + "\" data-case=\"" + Attr(c.name) + "\"></iframe>";
  }
  // The window's load event waits for the frames, so their styles are ready. CSS does not inherit
  // opacity, while the value compared here includes the ancestors, so the script multiplies up to
  // the body: #d under 0.5, 0.5 and 0.8 gives 0.2000. The html element is left out although "*"
  // matches it too; span #s in the first case is 0.9 * 0.9 * 0.9 = 0.7290, from itself, its div
  // and the body.
  html += R"(<script>
window.addEventListener('load', () => {
  let out = '';
  for (const f of document.querySelectorAll('iframe')) {
    for (const e of f.contentDocument.querySelectorAll('body [id]')) {
      const s = f.contentWindow.getComputedStyle(e);
      let op = 1;
      for (let a = e; a && a.tagName !== 'HTML'; a = a.parentElement) op *= parseFloat(f.contentWindow.getComputedStyle(a).opacity);
      out += [f.dataset.case, e.id, s.display, s.color, op.toFixed(4), s.fontWeight,
              s.marginTop, s.marginRight, s.marginBottom, s.marginLeft].join('|') + '\n';
    }
  }
  document.getElementById('out').textContent = out;
});
</script></body></html>)";
  return html;
}

// An empty field between two bars is kept, but one after a final bar is lost, which the field
// count in the test would then show.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string x;
  while (std::getline(ss, x, '|')) f.push_back(x);
  return f;
}

// Chromium's "rgb(r, g, b)" or "rgba(r, g, b, a)" as bytes.
Rml::Colourb ParseCss(const std::string& s) {
  // Alpha starts at 1 because "rgb(r, g, b)" fills three values and leaves the fourth as it is.
  float v[4] = {0, 0, 0, 1};
  std::sscanf(s.c_str() + s.find('(') + 1, "%f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3]);
  // Alpha is rounded rather than cut off: 0.5 * 255 is 127.5 and becomes 128, where a plain cast
  // would give 127.
  return Rml::Colourb(static_cast<Rml::byte>(v[0]), static_cast<Rml::byte>(v[1]), static_cast<Rml::byte>(v[2]),
                      static_cast<Rml::byte>(std::lround(v[3] * 255)));
}

// Returns the bare number whatever its unit, so 4dp compares equal to Chromium's 4px. Percentages
// would not compare, as Chromium reports used pixels. A keyword such as auto counts as 0.
float Length(const Rml::Property& p) { return p.unit == Rml::Property::KEYWORD ? 0.f : p.Get<float>(); }

TEST_F(DocTest, CascadeMatchesChromium) {
  std::string oracle = RunChromium(OracleHtml());
  ASSERT_FALSE(oracle.empty()) << "headless chromium gave no answer (is the chromium package installed?)";
  std::map<std::string, Rml::ElementDocument*> docs;
  for (const auto& c : kCases) {
    docs[c.name] = context->LoadDocumentFromMemory(std::string("<rml><head><style>") + kPrefix + c.sheet +
                                                   "</style></head><body>" + c.tree + "</body></rml>");
  }
  // The message after << is evaluated on failure alone, so logs[0] is not read while the list is
  // empty.
  EXPECT_TRUE(system.logs.empty()) << system.logs[0];
  std::stringstream lines(oracle);
  std::string line;
  int compared = 0;
  while (std::getline(lines, line)) {
    auto f = Fields(line);
    // Ends the test at a malformed line, since the checks below index up to f[9].
    ASSERT_EQ(f.size(), 10u) << line;
    SCOPED_TRACE(f[0] + " #" + f[1]);
    // An unknown case name makes at() throw; an id that the tree here lacks is caught by the next
    // check.
    Rml::Element* e = docs.at(f[0])->GetElementById(f[1]);
    ASSERT_NE(e, nullptr);
    auto& cv = e->GetComputedValues();
    const auto* display = Rml::StyleSheetSpecification::GetProperty(Rml::PropertyId::Display);
    // The enum value serves as index into the property's keyword list, so enum and list must keep
    // the same order; flex, for instance, is 5 in both.
    EXPECT_EQ(display->keywords.at(static_cast<size_t>(cv.display())), f[2]);
    EXPECT_EQ(cv.color(), ParseCss(f[3])) << f[3];
    // The script prints four decimals, an error of at most 0.00005, which stays inside this
    // tolerance.
    EXPECT_NEAR(cv.opacity(), std::stof(f[4]), 1e-4);
    // Compared as text, since Chromium reports the weight as a number: bold arrives as 700.
    EXPECT_EQ(std::to_string(cv.font_weight()), f[5]);
    // stof stops at the unit, so "2px" reads as 2.
    EXPECT_FLOAT_EQ(Length(cv.Get(Rml::PropertyId::MarginTop)), std::stof(f[6]));
    EXPECT_FLOAT_EQ(Length(cv.Get(Rml::PropertyId::MarginRight)), std::stof(f[7]));
    EXPECT_FLOAT_EQ(Length(cv.Get(Rml::PropertyId::MarginBottom)), std::stof(f[8]));
    EXPECT_FLOAT_EQ(Length(cv.Get(Rml::PropertyId::MarginLeft)), std::stof(f[9]));
    ++compared;
  }
  // Guards against a short answer, which would otherwise pass unnoticed. The cases hold 7 + 3 + 5
  // + 4 + 4 + 7 + 7 + 1 + 7 elements with an id; adding or removing one changes this number.
  EXPECT_EQ(compared, 45);
}

}  // namespace
