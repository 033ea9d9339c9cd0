#include <kravelui/core/style.h>
#include <kravelui/core/element.h>

namespace kravelui {

using P = Rml::PropertyId;
using U = Rml::Property::Unit;

namespace {
U length_unit(Unit u) {
    switch (u) {
    case Unit::Px: return U::PX;
    case Unit::Dp: return U::DP;
    case Unit::Percent: return U::PERCENT;
    }
    return U::UNKNOWN;
}
P nav_property(NavDirection d) {
    return uint32_t(d) > 3 ? P::Invalid : P(uint32_t(P::NavUp) + uint32_t(d));
}
Color theme_rgba(theme::color c, int alpha) {
    Color out = *theme::get_theme_color(c);
    if (alpha != -1) out.alpha = Rml::byte(alpha & 0xFF);
    return out;
}
} // namespace

void Style::set_property(Rml::PropertyId id, const Rml::Property& property) { property_bag[id] = property; }
void Style::unset_property(Rml::PropertyId id) { property_bag.erase(id); }
void Style::set_nav_auto(NavDirection d) { set_keyword(nav_property(d), int(Rml::Style::Nav::Auto)); }
void Style::set_nav_none(NavDirection d) { set_keyword(nav_property(d), int(Rml::Style::Nav::None)); }
void Style::set_nav(NavDirection d, Element* target) {
    set_property(nav_property(d), Rml::Property("#" + target->get_id(), U::STRING));
}
void Style::set_nav_manual(NavDirection d, const std::string& target) {
    set_property(nav_property(d), Rml::Property(target, U::STRING));
}

void Style::set_length(P id, float v, Unit u) { set_property(id, Rml::Property(v, length_unit(u))); }
void Style::set_keyword(P id, int keyword) { set_property(id, Rml::Property(keyword, U::KEYWORD)); }
void Style::set_colour(P id, Color c) { set_property(id, Rml::Property(c, U::COLOUR)); }

#define KRAVEL_LENGTH(name, id) \
    void Style::name(float v, Unit u) { set_length(P::id, v, u); }
KRAVEL_LENGTH(set_left, Left)
KRAVEL_LENGTH(set_top, Top)
KRAVEL_LENGTH(set_right, Right)
KRAVEL_LENGTH(set_bottom, Bottom)
KRAVEL_LENGTH(set_width, Width)
KRAVEL_LENGTH(set_height, Height)
KRAVEL_LENGTH(set_min_width, MinWidth)
KRAVEL_LENGTH(set_min_height, MinHeight)
KRAVEL_LENGTH(set_max_width, MaxWidth)
KRAVEL_LENGTH(set_max_height, MaxHeight)
KRAVEL_LENGTH(set_padding_left, PaddingLeft)
KRAVEL_LENGTH(set_padding_top, PaddingTop)
KRAVEL_LENGTH(set_padding_right, PaddingRight)
KRAVEL_LENGTH(set_padding_bottom, PaddingBottom)
KRAVEL_LENGTH(set_margin_left, MarginLeft)
KRAVEL_LENGTH(set_margin_top, MarginTop)
KRAVEL_LENGTH(set_margin_right, MarginRight)
KRAVEL_LENGTH(set_margin_bottom, MarginBottom)
KRAVEL_LENGTH(set_border_left_width, BorderLeftWidth)
KRAVEL_LENGTH(set_border_top_width, BorderTopWidth)
KRAVEL_LENGTH(set_border_right_width, BorderRightWidth)
KRAVEL_LENGTH(set_border_bottom_width, BorderBottomWidth)
KRAVEL_LENGTH(set_border_top_left_radius, BorderTopLeftRadius)
KRAVEL_LENGTH(set_border_top_right_radius, BorderTopRightRadius)
KRAVEL_LENGTH(set_border_bottom_left_radius, BorderBottomLeftRadius)
KRAVEL_LENGTH(set_border_bottom_right_radius, BorderBottomRightRadius)
KRAVEL_LENGTH(set_flex_basis, FlexBasis)
KRAVEL_LENGTH(set_font_size, FontSize)
KRAVEL_LENGTH(set_letter_spacing, LetterSpacing)
KRAVEL_LENGTH(set_line_height, LineHeight)
KRAVEL_LENGTH(set_row_gap, RowGap)
KRAVEL_LENGTH(set_column_gap, ColumnGap)
#undef KRAVEL_LENGTH

void Style::set_inset(float v, Unit u) {
    for (P id : {P::Top, P::Left, P::Right, P::Bottom}) set_length(id, v, u);
}
void Style::set_padding(float v, Unit u) {
    for (P id : {P::PaddingLeft, P::PaddingTop, P::PaddingRight, P::PaddingBottom}) set_length(id, v, u);
}
void Style::set_margin(float v, Unit u) {
    for (P id : {P::MarginLeft, P::MarginTop, P::MarginRight, P::MarginBottom}) set_length(id, v, u);
}
void Style::set_border_width(float v, Unit u) {
    for (P id : {P::BorderTopWidth, P::BorderBottomWidth, P::BorderLeftWidth, P::BorderRightWidth}) set_length(id, v, u);
}
void Style::set_border_radius(float v, Unit u) {
    for (P id : {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomLeftRadius, P::BorderBottomRightRadius})
        set_length(id, v, u);
}
void Style::set_gap(float v, Unit u) {
    set_length(P::RowGap, v, u);
    set_length(P::ColumnGap, v, u);
}

void Style::set_width_auto() { set_keyword(P::Width, 0); }
void Style::set_height_auto() { set_keyword(P::Height, 0); }
void Style::set_flex_basis_auto() { set_keyword(P::FlexBasis, 0); }
void Style::set_margin_left_auto() { set_keyword(P::MarginLeft, 0); }
void Style::set_margin_top_auto() { set_keyword(P::MarginTop, 0); }
void Style::set_margin_right_auto() { set_keyword(P::MarginRight, 0); }
void Style::set_margin_bottom_auto() { set_keyword(P::MarginBottom, 0); }
void Style::set_margin_auto() {
    for (P id : {P::MarginLeft, P::MarginTop, P::MarginRight, P::MarginBottom}) set_keyword(id, 0);
}

void Style::unset_left() { unset_property(P::Left); }
void Style::unset_top() { unset_property(P::Top); }
void Style::unset_right() { unset_property(P::Right); }
void Style::unset_bottom() { unset_property(P::Bottom); }
void Style::unset_transform() { unset_property(P::Transform); }

void Style::set_opacity(float v) { set_property(P::Opacity, Rml::Property(v, U::NUMBER)); }
void Style::set_flex_grow(float v) { set_property(P::FlexGrow, Rml::Property(v, U::NUMBER)); }
void Style::set_flex_shrink(float v) { set_property(P::FlexShrink, Rml::Property(v, U::NUMBER)); }
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis_auto();
}
void Style::set_flex(float grow, float shrink, float basis, Unit unit) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, unit);
}

void Style::set_background_color(Color c) { set_colour(P::BackgroundColor, c); }
void Style::set_background_color(theme::color c, int a) { set_background_color(theme_rgba(c, a)); }
void Style::set_border_color(Color c) {
    for (P id : {P::BorderTopColor, P::BorderBottomColor, P::BorderLeftColor, P::BorderRightColor}) set_colour(id, c);
}
void Style::set_border_color(theme::color c, int a) { set_border_color(theme_rgba(c, a)); }
void Style::set_border_left_color(Color c) { set_colour(P::BorderLeftColor, c); }
void Style::set_border_left_color(theme::color c, int a) { set_border_left_color(theme_rgba(c, a)); }
void Style::set_border_top_color(Color c) { set_colour(P::BorderTopColor, c); }
void Style::set_border_top_color(theme::color c, int a) { set_border_top_color(theme_rgba(c, a)); }
void Style::set_border_right_color(Color c) { set_colour(P::BorderRightColor, c); }
void Style::set_border_right_color(theme::color c, int a) { set_border_right_color(theme_rgba(c, a)); }
void Style::set_border_bottom_color(Color c) { set_colour(P::BorderBottomColor, c); }
void Style::set_border_bottom_color(theme::color c, int a) { set_border_bottom_color(theme_rgba(c, a)); }
void Style::set_color(Color c) { set_colour(P::Color, c); }
void Style::set_color(theme::color c, int a) { set_color(theme_rgba(c, a)); }
void Style::set_image_color(Color c) { set_colour(P::ImageColor, c); }
void Style::set_image_color(theme::color c, int a) { set_image_color(theme_rgba(c, a)); }

void Style::set_visibility(Visibility v) {
    if (uint32_t(v) <= 1) set_keyword(P::Visibility, int(v));
}
void Style::set_position(Position v) {
    if (v == Position::Absolute) set_keyword(P::Position, int(Rml::Style::Position::Absolute));
    else if (v == Position::Relative) set_keyword(P::Position, int(Rml::Style::Position::Relative));
}
void Style::set_display(Display v) {
    set_keyword(P::Display, uint32_t(v) <= 13 ? int(v) : int(Display::Block));
    if (v != Display::None) display_to_restore = v;
}
void Style::set_justify_content(JustifyContent v) { set_keyword(P::JustifyContent, uint32_t(v) <= 5 ? int(v) : 0); }
void Style::set_flex_direction(FlexDirection v) {
    static constexpr int keywords[4] = {0, 2, 1, 3};
    if (uint32_t(v) <= 3) set_keyword(P::FlexDirection, keywords[uint32_t(v)]);
}
void Style::set_flex_wrap(FlexWrap v) {
    if (uint32_t(v) <= 2) set_keyword(P::FlexWrap, int(v));
}
void Style::set_align_items(AlignItems v) { set_keyword(P::AlignItems, uint32_t(v) <= 4 ? int(v) : 0); }
void Style::set_overflow(Overflow v) {
    set_overflow_x(v);
    set_overflow_y(v);
}
void Style::set_overflow_x(Overflow v) { set_keyword(P::OverflowX, uint32_t(v) <= 3 ? int(v) : 0); }
void Style::set_overflow_y(Overflow v) { set_keyword(P::OverflowY, uint32_t(v) <= 3 ? int(v) : 0); }
void Style::set_font_style(FontStyle v) {
    if (uint32_t(v) <= 1) set_keyword(P::FontStyle, int(v));
}
void Style::set_text_align(TextAlign v) { set_keyword(P::TextAlign, uint32_t(v) <= 3 ? int(v) : 0); }
void Style::set_white_space(WhiteSpace v) { set_keyword(P::WhiteSpace, uint32_t(v) <= 4 ? int(v) : 0); }
void Style::set_text_transform(TextTransform v) { set_keyword(P::TextTransform, uint32_t(v) <= 3 ? int(v) : 0); }
void Style::set_drag(Drag v) { set_keyword(P::Drag, uint32_t(v) <= 4 ? int(v) : 0); }
void Style::set_pointer_events(PointerEvents v) {
    if (uint32_t(v) <= 1) set_keyword(P::PointerEvents, int(v));
}
void Style::set_tab_index(TabIndex v) {
    set_keyword(P::TabIndex, v == TabIndex::Auto ? int(Rml::Style::TabIndex::Auto) : int(Rml::Style::TabIndex::None));
}
void Style::set_cursor(Cursor v) {
    if (v == Cursor::None) set_property(P::Cursor, Rml::Property(std::string(), U::STRING));
    else if (v == Cursor::Pointer) set_property(P::Cursor, Rml::Property("pointer", U::STRING));
}

void Style::set_tab_index_auto() { set_tab_index(TabIndex::Auto); }
void Style::set_tab_index_none() { set_tab_index(TabIndex::None); }
void Style::set_focusable(bool focusable) {
    set_keyword(P::Focus, focusable ? int(Rml::Style::Focus::Auto) : int(Rml::Style::Focus::None));
}
void Style::set_font_weight(uint16_t weight) { set_property(P::FontWeight, Rml::Property(int(weight), U::KEYWORD)); }
void Style::set_font_family(const std::string& family) { set_property(P::FontFamily, Rml::Property(family, U::UNKNOWN)); }
void Style::set_typography(theme::Typography preset) {
    const theme::TypographyPreset& t = *theme::get_typography(preset);
    set_font_size(t.size, Unit::Dp);
    set_letter_spacing(t.letter_spacing, Unit::Dp);
    set_line_height(t.line_height, Unit::Dp);
    set_font_weight(uint16_t(t.weight & 0xFFFF));
    set_font_style(t.style);
}

namespace {
// The stored display as an integer; nothing when it holds no integer.
std::optional<int> display_value(const Rml::Property& p) {
    if (const int* i = std::get_if<int>(&p.value)) return *i;
    if (const float* f = std::get_if<float>(&p.value)) return int(*f);
    return std::nullopt;
}
} // namespace

Display Style::get_display() const {
    auto it = property_bag.find(P::Display);
    if (it == property_bag.end()) return Display::Block;
    std::optional<int> v = display_value(it->second);
    if (!v) return Display::None;
    return (*v < 0 || *v >= 14) ? Display::Block : Display(*v);
}

void Style::hide() {
    auto it = property_bag.find(P::Display);
    if (it == property_bag.end()) {
        display_to_restore = Display::Block;
    } else {
        std::optional<int> v = display_value(it->second);
        if (!v || *v == int(Display::None)) return;
        display_to_restore = (*v < 0 || *v >= 14) ? Display::Block : Display(*v);
    }
    set_keyword(P::Display, int(Display::None));
}
void Style::show() { set_display(display_to_restore); }

std::optional<Rml::TransformPtr> Style::get_transform() const {
    auto it = property_bag.find(P::Transform);
    if (it == property_bag.end()) return std::nullopt;
    const Rml::TransformPtr* t = std::get_if<Rml::TransformPtr>(&it->second.value);
    if (!t || !*t) return std::nullopt;
    return *t;
}

void Style::set_transform_primitive(const Rml::TransformPrimitive& primitive) {
    auto transform = std::make_shared<Rml::Transform>();
    bool replaced = false;
    if (auto current = get_transform()) {
        for (const Rml::TransformPrimitive& p : (*current)->GetPrimitives()) {
            if (p.index() == primitive.index()) {
                transform->AddPrimitive(primitive);
                replaced = true;
            } else {
                transform->AddPrimitive(p);
            }
        }
    }
    if (!replaced) transform->AddPrimitive(primitive);
    set_property(P::Transform, Rml::Property(Rml::TransformPtr(transform), U::TRANSFORM));
}
void Style::set_translate_2D(float x, float y, Unit unit) {
    const int u = int(length_unit(unit));
    set_transform_primitive(Rml::Translate2D{x, y, u, u});
}
void Style::set_scale_2D(float x, float y) { set_transform_primitive(Rml::Scale2D{x, y}); }
void Style::set_rotation(float degrees) { set_transform_primitive(Rml::Rotate2D{degrees}); }

} // namespace kravelui
