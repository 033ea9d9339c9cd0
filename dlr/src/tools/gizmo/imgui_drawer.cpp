/*
 * Draws a gizmo context's recorded batches as Dear ImGui draw list geometry. drawBatches projects
 * points through the view-projection matrix to pixels, then emits triangles, quads for lines, and
 * squares for the remaining kind; text goes last, so it covers the primitives. There is no depth
 * test: later batches paint over earlier ones. drawOverInspector takes the same path on the
 * foreground list, with the whole display as viewport.
 */
#include "dlr/tools/gizmo/imgui_drawer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace DLR::gizmo {

// Red sits in the top byte and alpha in the lowest: 0xFF8000C0 gives red 255, green 128, blue 0,
// alpha 192.
uint32_t imguiColor(Color colour) {
    const uint32_t v = colour.value;
    return IM_COL32((v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

namespace {

struct ScreenProjection {
    Mat4 viewProjection;
    Vec2 origin, size;

    // False for a point behind the eye.
    bool project(const Vec3 &p, ImVec2 &out) const {
        const Vec4 clip = viewProjection * Vec4(p, 1.0f);
        // Written as a negation so that a NaN w is rejected too.
        if (!(clip.w > 1e-6f)) {
            return false;
        }
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        // Maps -1..1 to the viewport and flips y, since screen y grows downward. With origin (0,
        // 0) and size 800 by 600, (0.5, 0.5) lands on (600, 150).
        out = ImVec2(origin.x + (x * 0.5f + 0.5f) * size.x, origin.y + (0.5f - y * 0.5f) * size.y);
        return std::isfinite(out.x) && std::isfinite(out.y);
    }
};

void filledTriangle(ImDrawList *list, const ImVec2 (&p)[3], const Vertex *v) {
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    list->PrimReserve(3, 3);
    for (int i = 0; i < 3; i++) {
        list->PrimVtx(p[i], uv, imguiColor(v[i].colour));
    }
}

void lineQuad(ImDrawList *list, const ImVec2 &a, const ImVec2 &b, const Vertex *v) {
    const float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
    if (!(l > 0.0f)) {
        return;
    }
    const float nx = -dy / l, ny = dx / l;
    // Each end keeps its own width, so a line can taper: from (0, 0) to (10, 0) with sizes 4 and
    // 2, the corners are (0, 2), (10, 1), (10, -1) and (0, -2).
    const float ha = v[0].size * 0.5f, hb = v[1].size * 0.5f;
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    const ImU32 ca = imguiColor(v[0].colour), cb = imguiColor(v[1].colour);
    list->PrimReserve(6, 4);
    // Must be read after PrimReserve, which may reset the index for a new vertex offset, and
    // before PrimWriteVtx advances it.
    const ImDrawIdx base = ImDrawIdx(list->_VtxCurrentIdx);
    list->PrimWriteVtx(ImVec2(a.x + nx * ha, a.y + ny * ha), uv, ca);
    list->PrimWriteVtx(ImVec2(b.x + nx * hb, b.y + ny * hb), uv, cb);
    list->PrimWriteVtx(ImVec2(b.x - nx * hb, b.y - ny * hb), uv, cb);
    list->PrimWriteVtx(ImVec2(a.x - nx * ha, a.y - ny * ha), uv, ca);
    const ImDrawIdx indices[6] = {0, 1, 2, 0, 2, 3};
    for (ImDrawIdx i : indices) {
        list->PrimWriteIdx(ImDrawIdx(base + i));
    }
}

} // namespace

void drawBatches(const Context &context, ImDrawList *drawList, const Mat4 &viewProjection, const Vec2 &viewportOrigin,
                 const Vec2 &viewportSize) {
    const ScreenProjection projection{viewProjection, viewportOrigin, viewportSize};
    for (uint32_t b = 0; b < context.primitiveBatches.size(); b++) {
        const PrimitiveBatch &batch = context.primitiveBatches[b];
        const uint32_t n = verticesPerPrimitive(batch.kind);
        // Trailing vertices that do not fill a whole primitive are ignored.
        for (uint32_t first = 0; first + n <= batch.vertexCount; first += n) {
            const Vertex *v = batch.vertices + first;
            ImVec2 p[3];
            bool visible = true;
            // One vertex that fails to project drops the whole primitive; nothing is clipped at
            // the eye plane.
            for (uint32_t i = 0; i < n && visible; i++) {
                visible = projection.project(v[i].position(), p[i]);
            }
            if (!visible) {
                continue;
            }
            if (batch.kind == PrimitiveKind::Triangles) {
                filledTriangle(drawList, p, v);
            } else if (batch.kind == PrimitiveKind::Lines) {
                lineQuad(drawList, p[0], p[1], v);
            } else {
                const float h = v[0].size * 0.5f;
                drawList->AddRectFilled(ImVec2(p[0].x - h, p[0].y - h), ImVec2(p[0].x + h, p[0].y + h),
                                        imguiColor(v[0].colour));
            }
        }
    }
    ImFont *font = drawList->_Data->Font;
    if (font == nullptr) {
        return;
    }
    for (uint32_t b = 0; b < context.textBatches.size(); b++) {
        const TextBatch &batch = context.textBatches[b];
        for (uint32_t i = 0; i < batch.itemCount; i++) {
            const TextItem &item = batch.items[i];
            ImVec2 p;
            if (!projection.project(item.position, p)) {
                continue;
            }
            const char *text = batch.textBuffer + item.offset;
            drawList->AddText(font, drawList->_Data->FontSize * item.size, p, imguiColor(item.colour), text,
                              text + item.length);
        }
    }
}

void drawOverInspector(const Context &context, const Mat4 &viewProjection) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    drawBatches(context, ImGui::GetForegroundDrawList(), viewProjection, Vec2(0, 0), Vec2(display.x, display.y));
}

} // namespace DLR::gizmo
