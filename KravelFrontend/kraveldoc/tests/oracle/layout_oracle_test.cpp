// The layout against headless Chromium: the menus' block and flex cases, each written once as a
// tree and a sheet, laid out here in a 1920 x 1080 context and in Chromium (dp as px, text in
// DejaVu Sans at fixed line heights; borders drawn solid, as every border is here); every element with an id must sit within 1 px of its
// getBoundingClientRect.
#include "doc_fixture.h"
#include "oracle/chromium.h"

#include <cmath>
#include <map>
#include <sstream>

using namespace kraveldoc_test;

namespace layout_oracle {

// Lays out the cases in Chromium and in one context here, then compares the border box of each
// element that Chromium reports. The page builder puts a case into a frame as large as the
// context, and its script prints case name, id, left, top, width and height, parted by '|'. The
// test loads the same prefix, sheet and tree as documents, updates the context once and looks up
// the element for each line by case and id. Fonts and context size have to be set before that
// update, or text would wrap differently on the two sides.
struct Case {
  // Key of the loaded document and first output field: unique, and without a '|'.
  const char* name;
  // Sizes in dp become px for Chromium by plain text replacement, so no selector may contain "dp".
  const char* sheet;
  const char* tree;  // the body's content
};

// Fixes what the two sides could otherwise start from differently: display, body margin, font and
// line height. The positioned body with a set size is the containing block for absolutely placed
// elements, so insets and percentages such as left: 50% resolve against 1920 by 1080.
const char* kPrefix =
    "body, div { display: block; } body { margin: 0; width: 1920px; height: 1080px; position: relative;"
    " font-family: 'DejaVu Sans'; font-size: 20px; line-height: 24px; }";

// Shrinking is weighted by base size. In the #sh row three 150 wide items must fit into 300, so
// 150 has to go, shared over 150 * (1 + 3 + 1) = 750: #s1 and #s3 lose 30 and end at 120, #s2
// loses 90 and ends at 60. In the #wr box three items and two gaps take 490 of 500, so the fourth
// wraps, and #gr grows to 500 - 150 - 20 = 330 beside it. In the player cards the -64 bottom
// margin cancels the 64 row gap, so #row2 starts right where #row1 ends.
const Case kCases[] = {
    {"prompt window",
     "#overlay { position: absolute; left: 0; top: 0; right: 0; bottom: 0; display: flex; flex-direction: column;"
     " justify-content: center; background-color: #00000080; }"
     "#prompt { display: flex; flex-direction: column; max-width: 700dp; width: 100%; margin: auto; padding: 32dp;"
     " border-width: 1.1dp; border-color: #ffffff; box-sizing: border-box; }"
     "#head { height: 48dp; } #text { margin-top: 16dp; } #buttons { display: flex; flex-direction: row;"
     " justify-content: center; margin-top: 24dp; } .b { width: 160dp; height: 56dp; margin: 0 8dp; }",
     "<div id='overlay'><div id='prompt'><div id='head'>Quit?</div><div id='text'>Unsaved changes in this"
     " profile will be lost if you quit now.</div><div id='buttons'><div id='yes' class='b'>Yes</div>"
     "<div id='no' class='b'>No</div></div></div></div>"},
    {"page frame",
     "#frame { position: absolute; left: 64dp; top: 64dp; right: 64dp; bottom: 64dp; display: flex;"
     " flex-direction: column; }"
     "#header { height: 96dp; flex: 0 0 auto; } #body { flex: 1 1 100%; display: flex; flex-direction: row; }"
     "#left { flex: 1 1 0; padding: 16dp; } #right { flex: 2 1 0; margin-left: 24dp; border-width: 2dp; }"
     "#footer { height: 72dp; flex: 0 0 auto; }",
     "<div id='frame'><div id='header'>Settings</div><div id='body'><div id='left'>General</div>"
     "<div id='right'>Options</div></div><div id='footer'>Back</div></div>"},
    {"option rows",
     "#list { width: 800dp; padding: 8dp 0; } .row { padding: 12dp 24dp; border-bottom-width: 1dp; height: 40dp; }"
     ".row.tall { height: auto; }",
     "<div id='list'><div id='r1' class='row'>Resolution</div><div id='r2' class='row'>Window mode</div>"
     "<div id='r3' class='row tall'>A longer label that wraps over more than one line in the row because it"
     " is long enough to do so</div></div>"},
    {"button",
     "#bar { display: flex; flex-direction: row; align-items: center; height: 120dp; }"
     "#button { height: 72dp; border-width: 1.1dp; padding: 0 24dp; border-radius: 16dp; display: flex;"
     " align-items: center; } #label { white-space: nowrap; text-transform: uppercase; letter-spacing: 1dp; }",
     "<div id='bar'><div id='button'><div id='label'>Start game</div></div></div>"},
    {"player cards",
     "#cards { display: flex; flex-direction: column; row-gap: 64dp; padding-top: 20dp; }"
     ".cardrow { display: flex; flex-direction: row; column-gap: 64dp; margin-bottom: -64dp; height: 300dp; }"
     ".spacer { width: 256dp; height: 256dp; flex-shrink: 0; } .card { width: 200dp; height: 280dp; }",
     "<div id='cards'><div id='row1' class='cardrow'><div id='s1' class='spacer'></div><div id='c1' class='card'>"
     "</div><div id='c2' class='card'></div></div><div id='row2' class='cardrow'><div id='c3' class='card'></div>"
     "<div id='s2' class='spacer'></div></div></div>"},
    {"mod menu row",
     "#row { display: flex; flex-direction: row; width: 1200dp; height: 100dp; }"
     "#list { flex: 1 1 100%; } #details { flex: 1 1 200%; padding: 10dp; } #fixed { flex: 0 0 120dp; }",
     "<div id='row'><div id='list'></div><div id='details'></div><div id='fixed'></div></div>"},
    {"launcher column",
     "#launcher { position: absolute; left: 50%; bottom: 25%; width: 400dp; display: flex; flex-direction: column;"
     " align-items: stretch; } .opt { height: 56dp; margin-bottom: 12dp; } #narrow { align-self: flex-end;"
     " width: 200dp; }",
     "<div id='launcher'><div id='o1' class='opt'>Start</div><div id='o2' class='opt'>Settings</div>"
     "<div id='narrow' class='opt'>Exit</div></div>"},
    {"justify and align",
     ".line { display: flex; flex-direction: row; width: 1000dp; height: 80dp; margin-bottom: 10dp; }"
     ".i { width: 100dp; height: 40dp; } #evenly { justify-content: space-evenly; }"
     "#between { justify-content: space-between; align-items: flex-end; }"
     "#around { justify-content: space-around; align-items: center; } #autom { }"
     "#push { margin-left: auto; } #mid { margin-top: auto; margin-bottom: auto; }",
     "<div id='evenly' class='line'><div id='e1' class='i'></div><div id='e2' class='i'></div><div id='e3' class='i'>"
     "</div></div><div id='between' class='line'><div id='b1' class='i'></div><div id='b2' class='i'></div>"
     "<div id='b3' class='i'></div></div><div id='around' class='line'><div id='a1' class='i'></div>"
     "<div id='a2' class='i'></div></div><div id='autom' class='line'><div id='m1' class='i'></div>"
     "<div id='mid' class='i'></div><div id='push' class='i'></div></div>"},
    {"directions and wrap",
     ".box { display: flex; width: 500dp; height: 300dp; margin-bottom: 20dp; } .t { width: 150dp; height: 60dp; }"
     "#rr { flex-direction: row-reverse; } #cr { flex-direction: column-reverse; }"
     "#wr { flex-wrap: wrap; column-gap: 20dp; row-gap: 10dp; height: auto; } #gr { flex-grow: 1; }"
     "#sh { display: flex; width: 300dp; } #sh .t { flex-shrink: 1; } #sh #s2 { flex-shrink: 3; }",
     "<div id='rr' class='box'><div id='rr1' class='t'></div><div id='rr2' class='t'></div></div>"
     "<div id='cr' class='box'><div id='cr1' class='t'></div><div id='cr2' class='t'></div></div>"
     "<div id='wr' class='box'><div id='w1' class='t'></div><div id='w2' class='t'></div><div id='w3' class='t'>"
     "</div><div id='w4' class='t'></div><div id='gr' class='t'></div></div>"
     "<div id='sh'><div id='s1' class='t'></div><div id='s2' class='t'></div><div id='s3' class='t'></div></div>"},
    {"absolute insets",
     "#host { position: relative; width: 600dp; height: 400dp; margin: 40dp; padding: 10dp; border-width: 5dp; }"
     "#fill { position: absolute; left: 20dp; right: 30dp; top: 10%; bottom: 20%; }"
     "#corner { position: absolute; right: 0; bottom: 0; width: 50%; height: 60dp; }"
     "#moved { position: relative; left: 15dp; top: -5dp; height: 30dp; width: 100dp; }",
     "<div id='host'><div id='moved'></div><div id='fill'></div><div id='corner'></div></div>"},
    {"block margins",
     "#col { width: 500dp; padding: 1dp; } .m { height: 20dp; } #a { margin-bottom: 30dp; } #b { margin-top: 20dp;"
     " margin-bottom: -10dp; } #c { margin-top: 25dp; } #d { margin-top: -15dp; margin-left: -20dp; }"
     "#e { margin: 0 auto; width: 200dp; } #f { width: 50%; min-width: 300dp; max-width: 400dp; }"
     "#g { width: 80%; max-width: 120dp; padding: 10dp; box-sizing: border-box; }",
     "<div id='col'><div id='a' class='m'></div><div id='b' class='m'></div><div id='c' class='m'></div>"
     "<div id='d' class='m'></div><div id='e' class='m'></div><div id='f' class='m'></div><div id='g' class='m'>"
     "</div></div>"},
    {"nested margins",
     "#col2 { width: 600dp; padding: 1dp; } #wrap { margin-top: 10dp; } #inner { margin-top: -5dp; }"
     "#leaf { margin-top: 20dp; margin-bottom: 40dp; height: 20dp; } #empty { margin: 15dp 0 25dp 0; }"
     "#after { margin-top: 5dp; height: 10dp; } #padded { padding-top: 2dp; margin-top: 8dp; }"
     "#kid { margin-top: 20dp; margin-bottom: 30dp; height: 10dp; } #clip { overflow: hidden; margin-top: 6dp; }"
     "#clipkid { margin-top: 12dp; height: 10dp; } #tall { height: 100dp; } #tallkid { margin-bottom: 50dp; height: 10dp; }"
     "#last { height: 10dp; }",
     "<div id='col2'><div id='wrap'><div id='inner'><div id='leaf'></div></div></div><div id='empty'></div>"
     "<div id='after'></div><div id='padded'><div id='kid'></div></div><div id='clip'><div id='clipkid'></div></div>"
     "<div id='tall'><div id='tallkid'></div></div><div id='last'></div></div>"},
    {"inline text",
     "#p { width: 300dp; } #q { width: 300dp; text-align: center; font-weight: 700; }"
     "#r { white-space: nowrap; width: 100dp; } #chip { position: absolute; left: 0; top: 500dp; padding: 4dp; }",
     "<div id='p'>The quick brown fox jumps over the lazy dog again and again</div>"
     "<div id='q'>Centred bold text on two lines or more</div><div id='r'>no wrap here at all</div>"
     "<div id='chip'>Chip</div>"},
};

// Goes on behind the inserted text, so an inserted "&amp;" is not escaped a second time; the
// searched text must not be empty.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Makes a string fit for a double-quoted attribute. Ampersands come first, so that those of the
// inserted "&quot;" stay whole.
std::string Attr(std::string s) { return Replace(Replace(s, "&", "&amp;"), "\"", "&quot;"); }

std::string OracleHtml() {
  // The result element precedes the frames because RunChromium cuts at the first closing pre tag.
  std::string html = "<!DOCTYPE html><html><body style='margin:0'><pre id='out'></pre>";
  for (const auto& c : kCases) {
    // In CSS a border whose style is none has width 0 whatever its border-width says, so the style
    // is set to solid. The width must then be reset too, or every element would get the default
    // medium border. The rule stands ahead of the case's sheet and "*" has no specificity, so the
    // case's own border widths win. Empty elements are not rewritten here: the trees must close
    // each one with an end tag.
    std::string inner = "<!DOCTYPE html><html><head><style>" + std::string(kPrefix) + "* { border-style: solid; border-width: 0; }" +
                        Replace(c.sheet, "dp", "px") +
                        "</style></head><body>" + c.tree + "</body></html>";
    // The frame's size is the viewport of the case and has to equal the context's dimensions.
    // Rectangles are measured from the frame's own viewport, so stacking the frames down the page
    // does not shift them.
    html += "<iframe style=\"width:1920px;height:1080px;border:0;display:block\" srcdoc=\"" + Attr(inner) +
            "\" data-case=\"" + Attr(c.name) + "\"></iframe>";
  }
  // Runs once the frames have loaded. The numbers are printed without a unit and unrounded, and
  // the fields stand in the order in which the test reads them.
  html += R"(<script>
window.addEventListener('load', () => {
  let out = '';
  for (const f of document.querySelectorAll('iframe')) {
    for (const e of f.contentDocument.querySelectorAll('body [id]')) {
      const r = e.getBoundingClientRect();
      out += [f.dataset.case, e.id, r.left, r.top, r.width, r.height].join('|') + '\n';
    }
  }
  document.getElementById('out').textContent = out;
});
</script></body></html>)";
  return html;
}

TEST_F(DocTest, LayoutMatchesChromium) {
  // Both faces are needed: the prefix names the family, and #q asks for weight 700. A missing font
  // file ends the test here, before text could be measured with something else.
  ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
  const std::string oracle = RunChromium(OracleHtml());
  ASSERT_FALSE(oracle.empty()) << "headless chromium gave no answer (is the chromium package installed?)";
  // The fixture's context starts at 800 by 600, which would not match the frames.
  context->SetDimensions({1920, 1080});
  std::map<std::string, Rml::ElementDocument*> docs;
  for (const auto& c : kCases) {
    // The sheet goes in with dp unreplaced, so the comparison holds as long as one dp is one pixel
    // in this context.
    docs[c.name] = context->LoadDocumentFromMemory(std::string("<rml><head><style>") + kPrefix + c.sheet +
                                                   "</style></head><body>" + c.tree + "</body></rml>");
  }
  // logs[0] is evaluated on failure alone, so an empty list is not indexed.
  EXPECT_TRUE(system.logs.empty()) << system.logs[0];
  // One update lays out the documents of all cases; the loop below just reads boxes.
  context->Update();
  std::stringstream lines(oracle);
  std::string line;
  int compared = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '|');) f.push_back(x);
    // Stops at a malformed line before f[2] to f[5] are read.
    ASSERT_EQ(f.size(), 6u) << line;
    // Names the case and the element in the output of a failing check, as the loop runs over all
    // cases.
    SCOPED_TRACE(f[0] + " #" + f[1]);
    Rml::Element* e = docs.at(f[0])->GetElementById(f[1]);
    ASSERT_NE(e, nullptr);
    // The rectangle from Chromium includes padding and border, so the border box is its
    // counterpart. #host is 600 wide inside, with 10 padding and 5 border on both sides, and so
    // measures 630.
    const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
    // Spacing shows up here: in #evenly three 100 wide items leave 700 of 1000, shared over four
    // gaps of 175, so #e1 starts at 175 and #e2 at 450.
    EXPECT_NEAR(e->GetAbsoluteLeft(), std::stof(f[2]), 1.0) << "left";
    // Margin collapsing shows up here. The top margins of #wrap, #inner and #leaf meet as 10, -5
    // and 20 and give 20 - 5 = 15. Below #leaf, its 40 meets 15 and 25 from #empty and 5 from
    // #after, and the largest, 40, is the gap.
    EXPECT_NEAR(e->GetAbsoluteTop(), std::stof(f[3]), 1.0) << "top";
    // In the mod menu row the bases are 1200, 2400 plus 20 padding, and 120, which is 2540 too
    // much for 1200. #fixed does not shrink, so the others lose in the ratio 1200 to 2400 and end
    // at about 353.3 and 726.7.
    EXPECT_NEAR(size.x, std::stof(f[4]), 1.0) << "width";
    // In the page frame 1080 - 128 leaves 952. #header and #footer keep 96 and 72, so #body
    // shrinks from its full basis to 784.
    EXPECT_NEAR(size.y, std::stof(f[5]), 1.0) << "height";
    ++compared;
  }
  // Catches an answer with missing lines, which the loop alone would accept. The sum over the
  // cases is 7 + 6 + 4 + 3 + 8 + 4 + 4 + 15 + 16 + 4 + 8 + 13 + 4; a new element with an id raises
  // it.
  EXPECT_EQ(compared, 96);
}

}  // namespace layout_oracle
