/*
 * Builds the small display elements that sit on top of Element: text with a preset typography,
 * images, SVGs and absolutely positioned border frames. Nearly everything happens in the
 * constructors, which pass fixed arguments to Element and then set style and content. The focus
 * border alone keeps working afterwards, reading its parent's focus style on each Update to choose
 * its colour.
 */
#include <kravelui/elements/ui_label.h>

namespace kravelui {

namespace {

void apply_label_style(Style& s, LabelStyle style) {
    // Indexed by the style's value, so style 0 gives typography 6 and style 3 gives 2. A value of
    // 4 or more leaves the typography unset.
    static constexpr uint32_t presets[] = {6, 7, 4, 2};
    if (uint32_t(style) < 4) s.set_typography(theme::Typography(presets[uint32_t(style)]));
}

void apply_typography(Style& s, theme::Typography typography) {
    // An index past the theme's presets names none.
    if (uint32_t(typography) < theme::typography_count) s.set_typography(typography);
}

} // namespace

Label::Label(ResourceId id, Element* parent, LabelStyle style) : Element(id, parent, 0, "div", true) {
    apply_label_style(*this, style);
}

Label::Label(ResourceId id, Element* parent, std::string_view text, LabelStyle style)
    : Element(id, parent, 0, "div", true) {
    apply_label_style(*this, style);
    set_text(text);
}

Label::Label(ResourceId id, Element* parent, theme::Typography typography) : Element(id, parent, 0, "div", true) {
    apply_typography(*this, typography);
}

Label::Label(ResourceId id, Element* parent, std::string_view text, theme::Typography typography)
    : Element(id, parent, 0, "div", true) {
    apply_typography(*this, typography);
    set_text(text);
}

Image::Image(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "img", false) {
    set_src(src);
}

Svg::Svg(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "svg", false) {
    set_src(src);
}

PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inside, float border_width, float offset)
    : Element(id, parent, 0, "div", false) {
    if (border_width > 0.0f) {
        set_border_width(border_width, Unit::Dp);
    } else {
        // Written back into the parameter because the inset below is computed from it as well.
        border_width = theme::border_width;
        set_border_width(border_width, Unit::Dp);
    }
    set_position(Position::Absolute);
    set_pointer_events(PointerEvents::None);
    // With width 2 and offset 4, the inset is 2 when inside and -6 otherwise, which pushes the
    // frame out past the parent's edges.
    set_inset(inside ? border_width : -(border_width + offset), Unit::Dp);
}

FocusBorder::FocusBorder(ResourceId id, Element* parent, bool wide_offset)
    : PseudoBorder(id, parent, false, 2.0f * theme::border_width,
                   wide_offset ? 2.0f * theme::border_width * 2.0f : 2.0f * theme::border_width) {
    set_border_color(theme::color::PrimaryL, 0);
}

void FocusBorder::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    if (parent && parent->is_style_enabled("focus")) set_border_color(get_pulse_color(750));
    else set_border_color(theme::color::PrimaryL, 0);
    // Queued with or without focus, since a change is noticed only by looking at the parent again.
    queue_update();
}

} // namespace kravelui
