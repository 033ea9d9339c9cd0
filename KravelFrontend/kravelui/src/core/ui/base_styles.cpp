/*
 * Produces the text of the base style sheet that the UI's documents build on. The first call joins
 * a body rule, computed from a typography preset and the primary font family, to a block of fixed
 * rules and stores the result. Later calls return that same stored string.
 */
#include <kravelui/core/base_styles.h>
#include <kravelui/core/theme.h>
#include <kravelui/core/ui_state.h>

namespace kravelui {

namespace {

const char* const fixed_rules = R"(
*, *:before, *:after { box-sizing: border-box; }
div, p, h1 { display: block; }
em { font-style: italic; }
strong { font-weight: bold; }
select { text-align: left; }
p { text-align: left; }
input.text, input.password, select, textarea { height: auto; }
input.radio { flex: 0; width: 0dp; nav-up: auto; nav-right: auto; nav-down: auto; nav-left: auto; tab-index: auto; focus: auto; }
input.checkbox { width: 20dp; height: 20dp; nav-up: auto; nav-right: auto; nav-down: auto; nav-left: auto; tab-index: auto; focus: auto; }
scrollbarvertical, scrollbarhorizontal { margin: 0; border: 0; }
scrollbarvertical slidertrack, scrollbarhorizontal slidertrack { background: PrimaryL; opacity: 0.05; }
scrollbarvertical sliderbar, scrollbarhorizontal sliderbar { border-radius: 5dp; background: PrimaryL; opacity: 0.1; }
scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) { opacity: 0.2; }
scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active { opacity: 0.3; }
scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc { width: 0; height: 0; }
scrollbarvertical { width: 12dp; }
scrollbarvertical slidertrack { width: 12dp; }
scrollbarvertical sliderbar { width: 12dp; }
scrollbarhorizontal { height: 12dp; }
scrollbarhorizontal slidertrack { height: 12dp; }
scrollbarhorizontal sliderbar { height: 12dp; }
)";

std::string& built_sheet() {
    static std::string sheet;
    return sheet;
}

} // namespace

const std::string& build_base_rcss() {
    std::string& sheet = built_sheet();
    // A filled sheet is final: a font family or preset changed after the first call does not show
    // up in it.
    if (!sheet.empty()) return sheet;
    const theme::TypographyPreset& t = *theme::get_typography(theme::Typography(7));
    std::string body = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: ";
    // int() cuts the fraction, so a size of 20.5 would be written as 20dp.
    body += std::to_string(int(t.size)) + "dp;\n  letter-spacing: " + std::to_string(int(t.letter_spacing));
    body += "dp;\n  line-height: " + std::to_string(int(t.line_height)) + "dp;\n  font-style: ";
    body += t.style != FontStyle::Normal ? "italic" : "normal";
    body += ";\n  font-weight: " + std::to_string(t.weight) + ";\n  font-family: \"" + get_primary_font_family() + "\";\n}\n";
    sheet = body + "\n" + fixed_rules;
    return sheet;
}

} // namespace kravelui
