// Drawing documents through the installed render interface.
#pragma once

#include <kraveldoc/Core.h>

namespace Rml::detail {

void RenderContextDocuments(Context* context, Element* root, float dp_ratio);
// Releases the glyph atlas and the SVG textures (at shut-down).
void ReleaseRenderResources();

}  // namespace Rml::detail
