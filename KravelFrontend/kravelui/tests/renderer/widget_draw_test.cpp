// Widgets drawn through the UI render interface on lavapipe: the pulsing focus outline, a
// toggle's knob on the on side, a binding button's prompt-font glyph and its recording dot.
#include "renderer/ui_render_fixture.h"

#include <kravelui/core/ui_context.h>
#include <kravelui/elements/ui_binding_button.h>
#include <kravelui/elements/ui_button.h>
#include <kravelui/elements/ui_toggle.h>

#include <kravel_test_paths.h>
#include <kravelui_widget_paths.h>
#include <osemu/time.h>

namespace widget_draw {

using namespace ui_render_test;
using namespace kravelui;
constexpr uint32_t WW = 480;
constexpr uint32_t WH = 160;
// Test time in nanoseconds. Draw sets it and the clock function installed in SetUp returns it, so
// animations depend on the chosen times and not on how fast the test runs.
int64_t draw_clock_ns = 0;

class WidgetDrawTest : public UiRenderTestOf<WW, WH> {
protected:
    void SetUp() override {
        UiRenderTestOf::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // code below would go on without a working renderer.
        if (HasFatalFailure()) return;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        osemu::set_time_since_start_for_testing([] { return draw_clock_ns; });
        Rml::Initialise();
        Rml::SetRenderInterface(ui->GetAdaptedInterface());
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        ASSERT_TRUE(Rml::LoadFontFace(KRAVEL_PROMPTFONT_TTF));
        context = Rml::CreateContext("widgets", {int(WW), int(WH)});
        // Parks the pointer in the bottom right corner, so that hover styling doesn't change the
        // colours measured on the widgets.
        context->ProcessMouseMove(WW - 1, WH - 1, 0);
        // Icon sources resolve against the assets folder.
        doc = context->LoadDocumentFromMemory(
            "<rml><body style='display:block; font-family: \"DejaVu Sans\"; font-size: 20px;'></body></rml>",
            KRAVEL_SOURCE_ROOT "/KravelFrontend/assets/menu.rml");
        // Nothing has focus at first; the outline must come from the explicit focus() call in the
        // test.
        doc->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
        uictx = create_context(doc);
    }
    // Runs in reverse of SetUp: the UI context goes before the library that owns its document, and
    // the library shuts down while the render interface it releases resources through still
    // exists.
    void TearDown() override {
        try_close_current_context();
        destroy_context(uictx);
        Rml::Shutdown();
        osemu::set_time_since_start_for_testing(nullptr);
        UiRenderTestOf::TearDown();
    }
    // Renders one frame at the given time, for example 375 ms as 375000000 ns. Widget updates come
    // first, then layout, then drawing; boxes read afterwards match the pixels of this frame.
    void Draw(int64_t ms) {
        draw_clock_ns = ms * 1000000;
        uictx.open();
        uictx.process_updates();
        uictx.close();
        context->Update();
        Frame(Background, [&] { context->Render(); });
    }
    struct Box { int x0, y0, x1, y1; };
    // Border box in target pixels. The edges are rounded rather than the size, and x1 and y1 are
    // exclusive, as Count and Lit expect.
    static Box BoxOf(Element* e) {
        const Rml::Vector2f s = e->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border);
        return {int(std::lround(e->get_absolute_left())), int(std::lround(e->get_absolute_top())),
                int(std::lround(e->get_absolute_left() + s.x)), int(std::lround(e->get_absolute_top() + s.y))};
    }
    // Compares red, green and blue separately and ignores alpha.
    static bool Near(Pixel p, Color c, int tol) {
        return std::abs(p[0] - c.red) <= tol && std::abs(p[1] - c.green) <= tol && std::abs(p[2] - c.blue) <= tol;
    }
    // The box is clipped to the target, so parts outside add nothing and an inverted box gives 0.
    int Count(Box b, Color c, int tol) const {
        int n = 0;
        for (int y = std::max(b.y0, 0); y < std::min(b.y1, int(WH)); y++)
            for (int x = std::max(b.x0, 0); x < std::min(b.x1, int(WW)); x++) n += Near(At(x, y), c, tol);
        return n;
    }
    // Pixels well above the button's own background: drawn text.
    int Lit(Box b, Pixel background) const {
        int n = 0;
        for (int y = std::max(b.y0, 0); y < std::min(b.y1, int(WH)); y++)
            for (int x = std::max(b.x0, 0); x < std::min(b.x1, int(WW)); x++) {
                const Pixel p = At(x, y);
                // The comparison binds tighter than +=, so each pixel adds 0 or 1. With a
                // background of (30, 30, 30) the channel sum must exceed 90 + 120 = 210; darker
                // pixels never count.
                n += p[0] + p[1] + p[2] > background[0] + background[1] + background[2] + 120;
            }
        return n;
    }
    static constexpr rhi::RenderColor Background{0, 0, 0, 1.0f};
    Rml::Context* context = nullptr;
    Rml::ElementDocument* doc = nullptr;
    ContextId uictx;
};

// The steps share one row of widgets and build on each other, with the clock only moving forward:
// 0, 375, 391 to 439, then 1500 ms.
TEST_F(WidgetDrawTest, OutlineKnobGlyphAndRecordingDotReachTheScreen) {
    uictx.open();
    Element* row = uictx.create_element(&uictx.get_root_element(), 0, "div", false);
    row->set_display(Display::Flex);
    row->set_flex_direction(FlexDirection::Row);
    row->set_align_items(AlignItems::Center);
    row->set_gap(24, Unit::Dp);
    row->set_padding(16, Unit::Dp);
    Button* button = uictx.create_element<Button>(row, "Go", ButtonStyle::Primary, 48);
    Toggle* toggle = uictx.create_element<Toggle>(row, false);
    Element* bindings = uictx.create_element(row, 0, "div", false);
    bindings->set_display(Display::Flex);
    bindings->set_width(200, Unit::Dp);
    bindings->set_gap(8, Unit::Dp);
    BindingButton* glyph = uictx.create_element<BindingButton>(bindings, std::string("\xE2\x86\xA7"));
    // Same glyph as the first button: that one stays idle for the glyph check while this one is
    // switched to recording.
    BindingButton* record = uictx.create_element<BindingButton>(bindings, std::string("\xE2\x86\xA7"));
    uictx.close();
    // Boxes can be read only after this first layout.
    Draw(0);

    // The glyph: coverage inside its label's box, nothing of it in the empty binding button.
    const Box glyph_box = BoxOf(glyph->get_glyph_label());
    EXPECT_GT(glyph_box.x1 - glyph_box.x0, 20);
    const Box gb = BoxOf(glyph);
    const Pixel inside = At(gb.x0 + 3, gb.y0 + 3);
    EXPECT_GT(Lit(glyph_box, inside), 25) << "prompt-font glyph pixels";
    EXPECT_EQ(Lit({gb.x0, gb.y0, gb.x0 + 8, gb.y1}, inside), 0) << "nothing left of the glyph";

    // Focus: the outline lies outside the button and takes the pulse colour.
    ASSERT_TRUE(button->focus());
    Draw(375);
    const Box b = BoxOf(button);
    const Color secondary = *theme::get_theme_color(theme::color::Secondary);
    // Four rows, b.y0 - 7 to b.y0 - 4, kept 16 pixels away from the button's corners.
    const Box above{b.x0 + 16, b.y0 - 7, b.x1 - 16, b.y0 - 3};
    // Two full rows of the four must match: a strip 48 wide needs 96 of its 192 pixels.
    EXPECT_GE(Count(above, secondary, 30), (above.x1 - above.x0) * 2) << "outline above the button (2 px)";
    // Covers rows b.y0 - 12 to b.y0 - 9. Row b.y0 - 8 is in neither box, which leaves a pixel of
    // slack for rounding.
    EXPECT_EQ(Count({b.x0 + 16, b.y0 - 12, b.x1 - 16, b.y0 - 8}, secondary, 30), 0) << "nothing beyond the outline";

    // The toggle clicked: the knob reaches the on side and draws in Primary there.
    uictx.open();
    toggle->process_event({EventType::Click, EventClick{0, 0}});
    uictx.close();
    // Four frames, at 391, 407, 423 and 439 ms, let the knob finish its move before its box is
    // read.
    for (int ms = 391; ms < 391 + 16 * 4; ms += 16) Draw(ms);
    const Box t = BoxOf(toggle);
    const Box knob = BoxOf(toggle->get_knob());
    EXPECT_EQ(knob.x0 - t.x0, 34);
    const Color primary = *theme::get_theme_color(theme::color::Primary);
    // The sampled area is 12 x 16 = 192 pixels, so more than half must be Primary; the left area
    // is checked too, since a Primary track would otherwise pass.
    EXPECT_GT(Count({t.x0 + 40, t.y0 + 10, t.x0 + 52, t.y0 + 26}, primary, 30), 100) << "knob on the right";
    EXPECT_EQ(Count({t.x0 + 10, t.y0 + 14, t.x0 + 22, t.y0 + 22}, primary, 30), 0) << "no knob on the left";

    // Recording: the dot's box fills with Danger and the glyph goes.
    uictx.open();
    record->process_event({EventType::Click, EventClick{0, 0}});
    uictx.close();
    Draw(1500);
    const Color danger = *theme::get_theme_color(theme::color::Danger);
    const Box dot = BoxOf(record->get_recording_dot());
    EXPECT_GT(Count({dot.x0 + 6, dot.y0 + 6, dot.x1 - 6, dot.y1 - 6}, danger, 30), 80) << "the recording dot";
    const Box rb = BoxOf(record);
    // Scans from the left edge to 8 pixels before the dot, where the glyph would light up. The
    // background is sampled again from this frame, as recording may change the button's colour.
    EXPECT_EQ(Lit({rb.x0 + 4, rb.y0 + 4, dot.x0 - 8, rb.y1 - 4}, At(rb.x0 + 3, rb.y0 + 3)), 0) << "the glyph is hidden while recording";
}

} // namespace widget_draw
