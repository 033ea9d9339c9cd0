// The widget gallery's layout against headless Chromium: the document, serialised as HTML with
// each element's own properties inline (dp as px, every element a div, transforms left out as
// they do not move the layout box), must give every shown element with an id a box within 1 px
// of its getBoundingClientRect.
#include "elements/widget_gallery.h"
#include "elements/widget_test_support.h"

#include "../../kraveldoc/tests/oracle/chromium.h"

#include <kraveldoc/StyleSheet.h>
#include <kravelui_widget_paths.h>

#include <map>
#include <set>
#include <sstream>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;

std::string css_value(P id, const Rml::Property& p) {
    const Rml::PropertyDefinition* def = Rml::StyleSheetSpecification::GetProperty(id);
    if (id == P::FontWeight) return std::to_string(p.Get<int>());
    if (p.unit == Rml::Property::KEYWORD) {
        const int k = p.Get<int>();
        return def && k >= 0 && size_t(k) < def->keywords.size() ? def->keywords[size_t(k)] : "";
    }
    if (const Color* c = std::get_if<Color>(&p.value)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.4f)", c->red, c->green, c->blue, c->alpha / 255.0);
        return buf;
    }
    if (std::get_if<float>(&p.value)) {
        std::string s = p.ToString();
        if (p.unit == Rml::Property::DP) s = s.substr(0, s.size() - 2) + "px";
        return s;
    }
    if (const std::string* s = std::get_if<std::string>(&p.value)) return id == P::FontFamily ? "'" + *s + "'" : *s;
    return p.ToString();
}

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

void serialise(Rml::Element* e, std::string& html) {
    if (auto* t = dynamic_cast<Rml::ElementText*>(e)) {
        html += escape(t->GetText());
        return;
    }
    html += "<div";
    if (!e->GetId().empty()) html += " id=\"" + e->GetId() + "\"";
    std::string style;
    for (int i = 0; i < Rml::kNumPropertyIds; ++i) {
        const P id = P(i);
        const Rml::Property* p = e->GetLocalProperty(id);
        if (!p || id == P::Transform || p->unit == Rml::Property::TRANSFORM) continue;
        const std::string& name = Rml::StyleSheetSpecification::GetPropertyName(id);
        if (name.rfind("nav-", 0) == 0 || name == "focus" || name == "tab-index" || name == "drag" || name == "cursor" ||
            name == "image-color")
            continue;
        const std::string v = css_value(id, *p);
        if (!v.empty()) style += name + ":" + v + ";";
    }
    if (!style.empty()) html += " style=\"" + escape(style) + "\"";
    html += ">";
    for (int i = 0; i < e->GetNumChildren(true); ++i) serialise(e->GetChild(i), html);
    html += "</div>";
}

bool shown(Rml::Element* e) {
    for (; e; e = e->GetParentNode())
        if (e->GetComputedValues().display() == Rml::Style::Display::None) return false;
    return true;
}

void collect_ids(Rml::Element* e, std::vector<Rml::Element*>& out, std::set<std::string>& seen) {
    if (!e->GetId().empty() && seen.insert(e->GetId()).second && shown(e)) out.push_back(e);
    for (int i = 0; i < e->GetNumChildren(true); ++i) collect_ids(e->GetChild(i), out, seen);
}

TEST_F(WidgetTest, GalleryLayoutMatchesChromium) {
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    ASSERT_TRUE(Rml::LoadFontFace(KRAVEL_PROMPTFONT_TTF));
    rml->SetDimensions({1920, 1080});
    root()->set_line_height(24, Unit::Dp);
    const test::Gallery g = test::build_gallery(root());
    frame(0);
    frame(16);
    Rml::Element* body = root()->get_rml_element();
    std::string inner;
    for (int i = 0; i < body->GetNumChildren(true); ++i) serialise(body->GetChild(i), inner);
    const std::string page =
        "<!DOCTYPE html><html><head><style>@font-face { font-family: promptfont; src: url('file://" KRAVEL_PROMPTFONT_TTF
        "'); } * { border-style: solid; border-width: 0; } body { margin: 0; width: 1920px; height: 1080px;"
        " position: relative; font-family: 'DejaVu Sans'; font-size: 20px; line-height: 24px; }</style></head><body>" +
        inner + "</body></html>";
    std::string html = "<!DOCTYPE html><html><body style='margin:0'><pre id='out'></pre>"
                       "<iframe style=\"width:1920px;height:1080px;border:0;display:block\" srcdoc=\"" + escape(page) + "\"></iframe>";
    html += R"(<script>
window.addEventListener('load', async () => {
  const f = document.querySelector('iframe');
  await f.contentDocument.fonts.ready;
  let out = '';
  for (const e of f.contentDocument.querySelectorAll('body [id]')) {
    const r = e.getBoundingClientRect();
    out += [e.id, r.left, r.top, r.width, r.height].join('|') + '\n';
  }
  document.getElementById('out').textContent = out;
});
</script></body></html>)";
    const std::string oracle = kraveldoc_test::RunChromium(html);
    ASSERT_FALSE(oracle.empty()) << "headless chromium gave no answer (is the chromium package installed?)";
    std::map<std::string, std::vector<float>> boxes;
    std::stringstream lines(oracle);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '|');) f.push_back(x);
        // A select shows a copy of its chosen option's markup, ids and all: the first one counts.
        if (f.size() == 5) boxes.emplace(f[0], std::vector<float>{std::stof(f[1]), std::stof(f[2]), std::stof(f[3]), std::stof(f[4])});
    }
    std::vector<Rml::Element*> ours;
    std::set<std::string> seen;
    collect_ids(body, ours, seen);
    ASSERT_GT(ours.size(), 100u);
    for (Rml::Element* e : ours) {
        SCOPED_TRACE(e->GetId());
        ASSERT_TRUE(boxes.count(e->GetId()));
        const std::vector<float>& b = boxes[e->GetId()];
        const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
        EXPECT_NEAR(e->GetAbsoluteLeft(), b[0], 1.0) << "left";
        EXPECT_NEAR(e->GetAbsoluteTop(), b[1], 1.0) << "top";
        EXPECT_NEAR(size.x, b[2], 1.0) << "width";
        EXPECT_NEAR(size.y, b[3], 1.0) << "height";
    }
    (void)g;
}

} // namespace
} // namespace kravelui
