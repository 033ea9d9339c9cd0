// Theme colours in markup and style sheets: the "kravel-color" element and the parsing of every
// RCSS colour value (hexadecimal, rgb(), rgba(), HTML names and theme names in any case).
#pragma once

#include <kraveldoc/Core.h>

namespace kravelui {

// Inline text whose primary, secondary, warning, danger or success attribute gives it that
// theme colour.
class ElementColor : public Rml::Element {
public:
    explicit ElementColor(const Rml::String& tag);
    void OnAttributeChange(const Rml::ElementAttributes& changed) override;
};

class PropertyParserColorHack : public Rml::PropertyParser {
public:
    PropertyParserColorHack();
    bool ParseValue(Rml::Property& property, const Rml::String& value, const Rml::ParameterMap& parameters) const override;
};

void register_color_element();
// Makes the layer's "color" parser parse as PropertyParserColorHack from now on.
void register_color_parser();

} // namespace kravelui
