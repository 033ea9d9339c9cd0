// Layout against headless Chromium: a document serialised as HTML with each element's own
// properties inline (dp as px times the view's ratio, every element a div but SVG icons, which are images of their
// files, transforms left out as they do not move the layout box) gives every shown element with
// an id a box that getBoundingClientRect measures.
#pragma once

#include "../../kraveldoc/tests/oracle/chromium.h"

#include <kravelui/core/element.h>

#include <kraveldoc/StyleSheet.h>
#include <kravelui_widget_paths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kravelui::test {

using OracleP = Rml::PropertyId;

// The page Chromium lays out: its size in px and the px of one dp.
struct OracleView {
    int width = 1920, height = 1080;
    float dp = 1.0f;
};

inline std::string css_value(Rml::PropertyId id, const Rml::Property& p, float dp = 1.0f) {
    const Rml::PropertyDefinition* def = Rml::StyleSheetSpecification::GetProperty(id);
    if (id == Rml::PropertyId::FontWeight) return std::to_string(p.Get<int>());
    if (p.unit == Rml::Property::KEYWORD) {
        const int k = p.Get<int>();
        return def && k >= 0 && size_t(k) < def->keywords.size() ? def->keywords[size_t(k)] : "";
    }
    if (const Color* c = std::get_if<Color>(&p.value)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.4f)", c->red, c->green, c->blue, c->alpha / 255.0);
        return buf;
    }
    if (const float* f = std::get_if<float>(&p.value)) {
        if (p.unit == Rml::Property::DP) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.4fpx", double(*f * dp));
            return buf;
        }
        return p.ToString();
    }
    if (const std::string* s = std::get_if<std::string>(&p.value)) return id == Rml::PropertyId::FontFamily ? "'" + *s + "'" : *s;
    return p.ToString();
}

inline std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

inline void serialise(Rml::Element* e, std::string& html, float dp = 1.0f) {
    if (auto* t = dynamic_cast<Rml::ElementText*>(e)) {
        html += escape(t->GetText());
        return;
    }
    // An SVG icon as an image of its file, whose size Chromium reads itself; one that is not
    // found stays an empty div.
    std::string image;
    if (e->GetTagName() == "svg") {
        std::filesystem::path src(e->GetAttribute<std::string>("src", ""));
        if (const Rml::ElementDocument* d = e->GetOwnerDocument(); d && !src.empty() && src.is_relative())
            src = std::filesystem::path(d->GetSourceURL()).parent_path() / src;
        std::error_code ec;
        if (!src.empty() && std::filesystem::is_regular_file(src, ec))
            image = std::filesystem::absolute(src, ec).lexically_normal().string();
    }
    html += image.empty() ? "<div" : "<img src=\"file://" + escape(image) + "\"";
    if (!e->GetId().empty()) html += " id=\"" + e->GetId() + "\"";
    std::string style;
    for (int i = 0; i < Rml::kNumPropertyIds; ++i) {
        const Rml::PropertyId id = Rml::PropertyId(i);
        const Rml::Property* p = e->GetLocalProperty(id);
        if (!p || id == Rml::PropertyId::Transform || p->unit == Rml::Property::TRANSFORM) continue;
        const std::string& name = Rml::StyleSheetSpecification::GetPropertyName(id);
        if (name.rfind("nav-", 0) == 0 || name == "focus" || name == "tab-index" || name == "drag" || name == "cursor" ||
            name == "image-color")
            continue;
        const std::string v = css_value(id, *p, dp);
        if (!v.empty()) style += name + ":" + v + ";";
    }
    if (!style.empty()) html += " style=\"" + escape(style) + "\"";
    html += ">";
    if (!image.empty()) return;
    for (int i = 0; i < e->GetNumChildren(true); ++i) serialise(e->GetChild(i), html, dp);
    html += "</div>";
}

inline bool shown(Rml::Element* e) {
    for (; e; e = e->GetParentNode())
        if (e->GetComputedValues().display() == Rml::Style::Display::None) return false;
    return true;
}

inline void collect_ids(Rml::Element* e, std::vector<Rml::Element*>& out, std::set<std::string>& seen) {
    if (!e->GetId().empty() && seen.insert(e->GetId()).second && shown(e)) out.push_back(e);
    for (int i = 0; i < e->GetNumChildren(true); ++i) collect_ids(e->GetChild(i), out, seen);
}

// The boxes Chromium gives the ids of the page made of the element's children; `css` goes
// into the page's style sheet after the common rules.
inline std::map<std::string, std::vector<float>> chromium_boxes(Rml::Element* body, const std::string& css = "",
                                                              OracleView view = {}) {
    std::string inner;
    for (int i = 0; i < body->GetNumChildren(true); ++i) serialise(body->GetChild(i), inner, view.dp);
    const std::string w = std::to_string(view.width) + "px", h = std::to_string(view.height) + "px";
    const std::string page =
        "<!DOCTYPE html><html><head><style>@font-face { font-family: promptfont; src: url('file://" KRAVEL_PROMPTFONT_TTF
        "'); } * { border-style: solid; border-width: 0; } body { margin: 0; width: " + w + "; height: " + h + ";"
        " position: relative; font-family: 'DejaVu Sans'; font-size: 20px; line-height: 24px; }" + css + "</style></head><body>" +
        inner + "</body></html>";
    std::string html = "<!DOCTYPE html><html><body style='margin:0'><pre id='out'></pre>"
                       "<iframe style=\"width:" + w + ";height:" + h + ";border:0;display:block\" srcdoc=\"" + escape(page) +
                       "\"></iframe>";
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
    std::map<std::string, std::vector<float>> boxes;
    std::stringstream lines(oracle);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '|');) f.push_back(x);
        // A select shows a copy of its chosen option's markup, ids and all: the first one counts.
        if (f.size() == 5) boxes.emplace(f[0], std::vector<float>{std::stof(f[1]), std::stof(f[2]), std::stof(f[3]), std::stof(f[4])});
    }
    return boxes;
}

// Every shown element with an id below the body lies within 1 px of Chromium's box; returns
// how many were compared.
inline size_t expect_layout_matches_chromium(Rml::Element* body, const std::string& css = "", OracleView view = {}) {
    const std::map<std::string, std::vector<float>> boxes = chromium_boxes(body, css, view);
    EXPECT_FALSE(boxes.empty()) << "headless chromium gave no answer (is the chromium package installed?)";
    if (boxes.empty()) return 0;
    std::vector<Rml::Element*> ours;
    std::set<std::string> seen;
    collect_ids(body, ours, seen);
    for (Rml::Element* e : ours) {
        SCOPED_TRACE(e->GetId());
        const auto it = boxes.find(e->GetId());
        EXPECT_TRUE(it != boxes.end());
        if (it == boxes.end()) continue;
        const std::vector<float>& b = it->second;
        const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
        EXPECT_NEAR(e->GetAbsoluteLeft(), b[0], 1.0) << "left";
        EXPECT_NEAR(e->GetAbsoluteTop(), b[1], 1.0) << "top";
        EXPECT_NEAR(size.x, b[2], 1.0) << "width";
        EXPECT_NEAR(size.y, b[3], 1.0) << "height";
    }
    return ours.size();
}

} // namespace kravelui::test
