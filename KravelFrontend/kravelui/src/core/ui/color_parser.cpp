/*
 * Reads colour text for RmlUi style sheets and replaces the library's own "color" parser with one
 * that also knows the theme's colours by name. Text goes through one of three routes: hash with
 * hex digits, rgb or rgba with a channel list, or a lookup in a shared name table. Constructing
 * the parser fills that table, so theme names resolve only once one has been made. The file also
 * supplies an inline element that takes its text colour from the name of an attribute.
 */
#include <kravelui/core/color_parser.h>
#include <kravelui/core/element.h>
#include <kravelui/core/theme.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace kravelui {

namespace {

// Keys are stored in lower case and parse_color lowers the text it looks up; both sides must do
// so, or a mixed-case theme name would not be found.
std::unordered_map<std::string, Rml::Colourb>& color_names() {
    static std::unordered_map<std::string, Rml::Colourb> names;
    return names;
}

std::string to_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Text made only of blanks gives an empty string, which split_list then drops.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\n' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int clamp_byte(long v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

// A channel: "n%" scales by 2.55 in single precision, otherwise a decimal integer. A part that
// is no number fails.
bool parse_channel(const std::string& part, int& out) {
    if (part.empty()) return false;
    char* end = nullptr;
    // "50%" gives 127.5 and is cut to 127. In single precision 100 * 2.55f rounds to exactly 255;
    // the same product kept in double would fall just short and be cut to 254.
    if (part.back() == '%') {
        const std::string number = part.substr(0, part.size() - 1);
        const float v = std::strtof(number.c_str(), &end);
        if (end == number.c_str() || !std::isfinite(v)) return false;
        const float scaled = v * 2.55f;
        out = scaled <= 0.0f ? 0 : scaled >= 255.0f ? 255 : int(scaled);
        return true;
    }
    // strtol stops at the first character that is no digit, so "12.7" reads as 12. Numbers outside
    // the byte range are clamped: "300" gives 255 and "-5" gives 0.
    const long v = std::strtol(part.c_str(), &end, 10);
    if (end == part.c_str()) return false;
    out = clamp_byte(v);
    return true;
}

// Without a percent sign alpha is a fraction of one, unlike the colour channels: "0.5" gives 127,
// "1" gives 255, and anything above one, such as "128", is also clamped to 255.
bool parse_alpha(const std::string& part, int& out) {
    if (!part.empty() && part.back() == '%') return parse_channel(part, out);
    char* end = nullptr;
    const double v = std::strtod(part.c_str(), &end);
    if (part.empty() || end == part.c_str() || !std::isfinite(v)) return false;
    const double scaled = v * 255.0;
    out = scaled <= 0.0 ? 0 : scaled >= 255.0 ? 255 : int(scaled);
    return true;
}

// Cuts at commas and trims each piece. "1, 2,,3" comes back as three parts, so the count that
// parse_color checks covers filled entries only.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        parts.push_back(trim(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // The layer's list splitting drops empty entries.
    std::vector<std::string> kept;
    for (auto& p : parts)
        if (!p.empty()) kept.push_back(std::move(p));
    return kept;
}

bool parse_color(const std::string& value, Rml::Colourb& out) {
    if (value.empty()) return false;
    if (value[0] == '#') {
        int d[8];
        const size_t n = value.size() - 1;
        if (n != 3 && n != 4 && n != 6 && n != 8) return false;
        for (size_t i = 0; i < n; ++i)
            if ((d[i] = hex_digit(value[i + 1])) < 0) return false;
        // Alpha starts opaque and is overwritten only by the forms with 4 or 8 digits.
        int c[4] = {0, 0, 0, 255};
        if (n <= 4) {
            // A single digit stands for itself doubled, and times 17 does that: f becomes 255 and
            // 8 becomes 136, which is 0x88.
            for (size_t i = 0; i < n; ++i) c[i] = d[i] * 17;
        } else {
            for (size_t i = 0; i < n / 2; ++i) c[i] = d[2 * i] * 16 + d[2 * i + 1];
        }
        out = Rml::Colourb(Rml::byte(c[0]), Rml::byte(c[1]), Rml::byte(c[2]), Rml::byte(c[3]));
        return true;
    }
    // The test is case-sensitive and looks at three letters only. Text that begins this way never
    // reaches the name table, even if it turns out to be malformed.
    if (value.compare(0, 3, "rgb") == 0) {
        const size_t open = value.find('(');
        if (open == std::string::npos) return false;
        // Without a closing bracket the rest of the text is taken as the channel list.
        const size_t close = value.rfind(')');
        const std::string inner =
            value.substr(open + 1, close == std::string::npos || close < open ? std::string::npos : close - open - 1);
        std::vector<std::string> parts = split_list(inner);
        const bool rgba = value.size() > 3 && value[3] == 'a';
        if (rgba ? parts.size() != 4 : parts.size() != 3) return false;
        // parse_alpha multiplies this by 255 and clamps the product, so the result is a fully
        // opaque 255.
        if (!rgba) parts.push_back("255");
        int c[4];
        for (int i = 0; i < 3; ++i)
            if (!parse_channel(parts[size_t(i)], c[i])) return false;
        if (!parse_alpha(parts[3], c[3])) return false;
        out = Rml::Colourb(Rml::byte(c[0]), Rml::byte(c[1]), Rml::byte(c[2]), Rml::byte(c[3]));
        return true;
    }
    auto it = color_names().find(to_lower(value));
    if (it == color_names().end()) return false;
    out = it->second;
    return true;
}

void fill_color_names() {
    auto& names = color_names();
    // Making a second parser leaves the table alone; the theme colours in it are copies taken at
    // the first fill.
    if (!names.empty()) return;
    const std::pair<const char*, Rml::Colourb> html[] = {
        {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}}, {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},  {"white", {255, 255, 255, 255}},  {"maroon", {128, 0, 0, 255}},
        {"red", {255, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},   {"purple", {128, 0, 128, 255}},
        {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},      {"lime", {0, 255, 0, 255}},
        {"olive", {128, 128, 0, 255}},   {"yellow", {255, 255, 0, 255}},   {"navy", {0, 0, 128, 255}},
        {"blue", {0, 0, 255, 255}},      {"teal", {0, 128, 128, 255}},     {"aqua", {0, 255, 255, 255}},
        {"transparent", {0, 0, 0, 0}},   {"whitesmoke", {245, 245, 245, 255}},
    };
    for (const auto& [name, c] : html) names[name] = c;
    // Theme names are written after the fixed ones, so a theme colour with the same lower-case
    // name replaces the fixed entry.
    for (uint32_t i = 0; i < theme::color_count; ++i) {
        const auto index = theme::color(i);
        names[to_lower(theme::get_theme_color_name(index))] = *theme::get_theme_color(index);
    }
}

} // namespace

ElementColor::ElementColor(const Rml::String& tag) : Rml::Element(tag) {
    SetProperty(Rml::PropertyId::Display, Rml::Property(int(Rml::Style::Display::Inline), Rml::Property::KEYWORD));
}

// Only the attribute's name counts, its value is ignored. If several colour names change together,
// the one visited last decides.
void ElementColor::OnAttributeChange(const Rml::ElementAttributes& changed) {
    Rml::Element::OnAttributeChange(changed);
    for (const auto& [name, value] : changed) {
        (void)value;
        theme::color c;
        if (name == "primary") c = theme::color::Primary;
        else if (name == "secondary") c = theme::color::Secondary;
        else if (name == "warning") c = theme::color::Warning;
        else if (name == "danger") c = theme::color::Danger;
        else if (name == "success") c = theme::color::Success;
        else continue;
        // This handle only borrows the RmlUi element, so its destruction at the end of the loop
        // body leaves the element in the tree.
        kravelui::Element handle(ResourceId{0}, this);
        handle.set_color(c, -1);
    }
}

PropertyParserColorHack::PropertyParserColorHack() { fill_color_names(); }

// The property is written only after the text has parsed, so a failure leaves it as it was.
bool PropertyParserColorHack::ParseValue(Rml::Property& property, const Rml::String& value,
                                         const Rml::ParameterMap&) const {
    Rml::Colourb c;
    if (!parse_color(value, c)) return false;
    property.value = c;
    property.unit = Rml::Property::COLOUR;
    return true;
}

void register_color_element() {
    // The factory is given a plain pointer, so the instancer has to live on after this function
    // returns.
    static Rml::ElementInstancerGeneric<ElementColor> instancer;
    Rml::Factory::RegisterElementInstancer("kravel-color", &instancer);
}

void register_color_parser() {
    // The specification receives only a raw pointer; this static is what owns the parser and keeps
    // it alive.
    static std::unique_ptr<PropertyParserColorHack> parser;
    parser = std::make_unique<PropertyParserColorHack>();
    Rml::StyleSheetSpecification::ReplaceParserOperation("color", parser.get());
}

} // namespace kravelui
