// Puts a gizmo frame's batches on an ImGui draw list: triangles filled, lines as quads of their
// pixel widths, points as squares of their sizes, labels in ImGui's font (a label's size scales
// the font size; its top-left corner sits at the projected position). Positions go through a
// column-major view-projection to clip space (x right, y up, visible for w > 0) and onto the
// viewport; a primitive or label with any point behind the eye is left out.
#pragma once

#include "dlr/tools/gizmo/context.h"

struct ImDrawList;

namespace DLR::gizmo {

// Colour r << 24 | g << 16 | b << 8 | a as ImGui's packed colour.
uint32_t imguiColor(Color colour);

// Draws the batches of an ended frame (`endFrame` has run) of the context.
void drawBatches(const Context &context, ImDrawList *drawList, const Mat4 &viewProjection, const Vec2 &viewportOrigin,
                 const Vec2 &viewportSize);

// Inside an ImGui frame: draws the batches on ImGui's foreground list over the whole display.
void drawOverInspector(const Context &context, const Mat4 &viewProjection);

} // namespace DLR::gizmo
