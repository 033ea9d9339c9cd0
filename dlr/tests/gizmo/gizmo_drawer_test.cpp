// The ImGui drawer of gizmo batches on a headless ImGui frame: where each primitive's vertices
// land on the viewport, their widths and colours, labels, and what lies behind the eye.
#include "dlr/tools/gizmo/imgui_drawer.h"

#include <gtest/gtest.h>

#include "gizmo_fixture.h"
#include "support/tools/headless_imgui.h"

namespace {

using namespace DLR::gizmo;
using gizmo_test::GizmoTest;

// Clip space x = x, y = y, w = -z: points at z = -1 keep their x and y.
Mat4 lookDownZ() { return Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0); }

TEST_F(GizmoTest, DrawerPutsBatchesOnTheViewport) {
    dlr_test::HeadlessImGui imgui(400, 300);
    imgui.newFrame();
    context.beginPrimitive(EmitMode::Triangles);
    context.vertex(Vec3(0, 0, -1), 1, Color(0x11223344u));
    context.vertex(Vec3(1, 1, -1), 1, Color(0x11223344u));
    context.vertex(Vec3(1, 0, -1), 1, Color(0x11223344u));
    context.endPrimitive();
    drawLine(Vec3(-0.5f, 0, -1), Vec3(0.5f, 0, -1), 4, Color(colorRed));
    drawLine(Vec3(0, 0, -1), Vec3(0, 0, 1), 4, Color(colorRed)); // one end behind the eye
    drawPoint(Vec3(0, -0.5f, -1), 6, Color(colorGreen));
    drawPoint(Vec3(0, -0.5f, 2), 6, Color(colorGreen)); // behind
    drawText(Vec3(0, 0, -1), 1.0f, Color(colorBlue), 0, "ab");
    drawText(Vec3(0, 0, 3), 1.0f, Color(colorBlue), 0, "behind");
    context.endFrame();

    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    drawBatches(context, &list, lookDownZ(), Vec2(100, 50), Vec2(200, 100));
    imgui.endFrame();

    const ImDrawVert *v = list.VtxBuffer.Data;
    ASSERT_GE(list.VtxBuffer.Size, 3 + 4 + 4);
    auto expectAt = [](const ImDrawVert &vertex, float x, float y, ImU32 colour) {
        EXPECT_FLOAT_EQ(vertex.pos.x, x);
        EXPECT_FLOAT_EQ(vertex.pos.y, y);
        EXPECT_EQ(vertex.col, colour);
    };
    // The triangle: the viewport centre (200, 100), its top-right corner (300, 50), (300, 100).
    const ImU32 triangleColour = IM_COL32(0x11, 0x22, 0x33, 0x44);
    expectAt(v[0], 200, 100, triangleColour);
    expectAt(v[1], 300, 50, triangleColour);
    expectAt(v[2], 300, 100, triangleColour);
    // The line from (150, 100) to (250, 100), 4 pixels wide.
    const ImU32 red = IM_COL32(255, 0, 0, 255);
    expectAt(v[3], 150, 102, red);
    expectAt(v[4], 250, 102, red);
    expectAt(v[5], 250, 98, red);
    expectAt(v[6], 150, 98, red);
    // The point at (200, 125) as a 6-pixel square.
    EXPECT_FLOAT_EQ(v[7].pos.x, 197);
    EXPECT_FLOAT_EQ(v[7].pos.y, 122);
    EXPECT_EQ(v[7].col, IM_COL32(0, 255, 0, 255));
    EXPECT_FLOAT_EQ(v[9].pos.x, 203);
    EXPECT_FLOAT_EQ(v[9].pos.y, 128);
    // The label "ab": two glyph quads in blue, starting at (200, 100); nothing else follows.
    ASSERT_EQ(list.VtxBuffer.Size, 11 + 8);
    for (int i = 11; i < 19; i++) {
        EXPECT_EQ(v[i].col, IM_COL32(0, 0, 255, 255));
        EXPECT_GE(v[i].pos.x, 200.0f);
        EXPECT_GE(v[i].pos.y, 100.0f);
    }
}

TEST(GizmoDrawer, ColoursSwapToImGuiOrder) {
    EXPECT_EQ(imguiColor(Color(0x11223344u)), IM_COL32(0x11, 0x22, 0x33, 0x44));
    EXPECT_EQ(imguiColor(Color(highlightColor)), IM_COL32(0xFF, 0xD7, 0x00, 0xFF));
}

} // namespace
