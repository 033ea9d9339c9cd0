// Passive leaf elements: labels, images, SVG icons, pseudo-borders and the pulsing focus outline.
#pragma once

#include <kravelui/elements/create_element.h>

namespace kravelui {

// A theme typography preset by text size; values outside 0..3 select none.
enum class LabelStyle : uint32_t { Small = 0, Normal = 1, Large = 2, Huge = 3 };

class Label : public Element {
public:
    Label(ResourceId id, Element* parent, LabelStyle style);
    Label(ResourceId id, Element* parent, std::string_view text, LabelStyle style);
    Label(ResourceId id, Element* parent, theme::Typography typography);
    Label(ResourceId id, Element* parent, std::string_view text, theme::Typography typography);
    std::string_view get_type_name() override { return "Label"; }
};

class Image : public Element {
public:
    Image(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "ImageView"; }
};

class Svg : public Element {
public:
    Svg(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "Svg"; }
};

// An absolutely placed frame inside its parent (inset by the border width) or around it (a gap
// of `offset` outside the parent's box). A width of 0 or less takes the theme border width.
class PseudoBorder : public Element {
public:
    PseudoBorder(ResourceId id, Element* parent, bool inside, float border_width, float offset);
    std::string_view get_type_name() override { return "PseudoBorder"; }
};

// The focus outline: invisible until its parent carries the style name "focus", then pulsing.
class FocusBorder : public PseudoBorder {
public:
    FocusBorder(ResourceId id, Element* parent, bool wide_offset);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "FocusBorder"; }
};

} // namespace kravelui
