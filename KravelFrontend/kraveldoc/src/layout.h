// The layout of a document's tree into boxes.
#pragma once

#include <kraveldoc/Core.h>

namespace Rml::detail {

// Places every element of the document for a viewport of the size (1 dp = dp_ratio px);
// `resized`: the viewport or the ratio changed since the last layout (see Element::SettleScroll).
void LayoutDocument(ElementDocument* document, Vector2i viewport, float dp_ratio, bool resized = false);

}  // namespace Rml::detail
