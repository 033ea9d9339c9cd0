// Documents drawn through the UI render interface on lavapipe: solid boxes, a half-transparent
// box, a rounded box and a clipped scroll list give the image their boxes imply; the wheel
// scrolls the list; text, a queued image and an SVG icon reach the screen.
#include "renderer/ui_render_fixture.h"

#include <kraveldoc/Core.h>

#include <cmath>
#include <fstream>

namespace {

using namespace ui_render_test;
// Used for both the render target and the RmlUi context, so one document pixel is one image pixel
// and layout boxes can be compared with the image directly.
constexpr uint32_t DW = 320;
constexpr uint32_t DH = 200;

// Collects RmlUi's messages instead of printing them, so a test can require that a document loads
// and draws without any.
class Quiet : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String &message) override {
        logs.push_back(message);
        // True tells RmlUi to carry on; false would ask it to break into the debugger.
        return true;
    }
    std::vector<std::string> logs;
};

class DocumentDrawTest : public UiRenderTestOf<DW, DH> {
protected:
    void SetUp() override {
        UiRenderTestOf::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the lines below would use a ui that may not exist.
        if (HasFatalFailure()) return;
        // The system interface goes in before Initialise and the render interface before
        // CreateContext, since RmlUi takes up each at that point.
        Rml::SetSystemInterface(&system);
        Rml::Initialise();
        Rml::SetRenderInterface(ui->GetAdaptedInterface());
        context = Rml::CreateContext("draw", {int(DW), int(DH)});
    }
    void TearDown() override {
        // Shutdown releases contexts, geometry and textures through the render interface, so it
        // must come before the base class takes the renderer down.
        Rml::Shutdown();
        UiRenderTestOf::TearDown();
    }
    void Draw() {
        // Update resolves styles and layout; Render draws the result, so a property changed by a
        // test shows only after passing through both.
        context->Update();
        Frame(Background, [&] { context->Render(); });
    }
    // The same colour as the byte values 10, 20, 30 that the tests expect where nothing is drawn.
    static constexpr rhi::RenderColor Background{10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f};
    Quiet system;
    Rml::Context *context = nullptr;
};

struct Rect {
    float x0, y0, x1, y1;
    // The left and top edges belong to the box, the right and bottom ones do not, so a point on an
    // edge shared by two boxes counts for one of them.
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

Rect BorderBox(Rml::Element *e) {
    const Rml::Vector2f s = e->GetBox().GetSize(Rml::BoxArea::Border);
    return {e->GetAbsoluteLeft(), e->GetAbsoluteTop(), e->GetAbsoluteLeft() + s.x, e->GetAbsoluteTop() + s.y};
}

// Blends the three colour channels and keeps the alpha of what lies below. Green at 0.5 over red
// gives 128, 128, 0, as 127.5 rounds up.
Pixel Over(Pixel below, Pixel c, float alpha) {
    Pixel out = below;
    for (int k = 0; k < 3; k++) out[k] = int(std::lround(c[k] * alpha + below[k] * (1 - alpha)));
    return out;
}

// Works out each pixel's colour from the laid-out boxes, in the order the document paints them,
// and compares it with the rendered image, before and after scrolling.
TEST_F(DocumentDrawTest, BoxesOpacityRadiusAndAClippedScrollListMakeTheImageTheirBoxesImply) {
    Rml::ElementDocument *d = context->LoadDocumentFromMemory(R"(<rml><head><style>
        body { display: block; }
        div { display: block; }
        #a { position: absolute; left: 10px; top: 10px; width: 100px; height: 60px; background-color: #ff0000; }
        #b { position: absolute; left: 60px; top: 40px; width: 100px; height: 60px; background-color: #00ff00;
             opacity: 0.5; }
        #r { position: absolute; left: 200px; top: 10px; width: 80px; height: 80px; background-color: #ffff00;
             border-radius: 16dp; }
        #list { position: absolute; left: 10px; top: 120px; width: 120px; height: 60px; overflow: auto;
                background-color: #202020; }
        .item { height: 30px; margin-bottom: 10px; background-color: #0000ff; }
        #framed { position: absolute; left: 200px; top: 120px; width: 60px; height: 40px; border-width: 4px 8px;
                  border-color: #ff00ff #00ffff; background-color: #ffffff; }
    </style></head><body><div id="a"></div><div id="b"></div><div id="r"></div>
    <div id="list"><div class="item"></div><div class="item"></div><div class="item"></div><div class="item"></div>
    <div class="item"></div></div><div id="framed"></div></body></rml>)");
    ASSERT_NE(d, nullptr);
    d->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    Draw();
    EXPECT_TRUE(system.logs.empty()) << system.logs[0];
    Rml::Element *list = d->GetElementById("list");
    // Five items of 30 px plus a 10 px margin each, the last margin included. With a 60 px box
    // this leaves 140 px to scroll.
    EXPECT_FLOAT_EQ(list->GetScrollSize().y, 200.0f);

    const Pixel bg{10, 20, 30, 255};
    auto check = [&](float scroll) {
        const Rect a = BorderBox(d->GetElementById("a")), b = BorderBox(d->GetElementById("b"));
        const Rect r = BorderBox(d->GetElementById("r")), l = BorderBox(list);
        const Rect f = BorderBox(d->GetElementById("framed"));
        int checked = 0;
        for (uint32_t y = 0; y < DH; y++) {
            for (uint32_t x = 0; x < DW; x++) {
                // Coverage is decided at the pixel's centre, hence the half.
                const float cx = x + 0.5f, cy = y + 0.5f;
                Pixel want = bg;
                if (a.contains(cx, cy)) want = {255, 0, 0, 255};
                if (b.contains(cx, cy)) want = Over(want, {0, 255, 0, 255}, 0.5f);
                if (r.contains(cx, cy)) {
                    // Corner pixels: outside the 16 px circle the colour below, inside it the box's;
                    // those on the arc are left out.
                    const float kx = std::clamp(cx, r.x0 + 16, r.x1 - 16), ky = std::clamp(cy, r.y0 + 16, r.y1 - 16);
                    // Distance to the nearest point of the box shrunk by 16 px. The corner pixel
                    // centre is 15.5 px off on both axes, about 21.9, so it keeps the colour
                    // below. Along a straight side the outermost centre is at 15.5, so that row is
                    // left out too.
                    const float dist = std::hypot(cx - kx, cy - ky);
                    if (std::fabs(dist - 16) < 1.0f) continue;
                    if (dist < 16) want = {255, 255, 0, 255};
                }
                if (l.contains(cx, cy)) {
                    want = {32, 32, 32, 255};
                    for (int i = 0; i < 5; i++) {
                        // Items start 40 px apart. At scroll 50 item 0 is above the list, item 1
                        // starts at -10 and shows its last 20 rows, and item 2 fills rows 30 to
                        // 59.
                        const float top = l.y0 + 40 * i - scroll;
                        if (cy >= top && cy < top + 30) want = {0, 0, 255, 255};
                    }
                }
                if (f.contains(cx, cy)) {
                    // The border is 4 px at top and bottom and 8 px at the sides, around a 60 by
                    // 40 content area.
                    const bool inner = cx >= f.x0 + 8 && cx < f.x1 - 8 && cy >= f.y0 + 4 && cy < f.y1 - 4;
                    // Mitred corners are left out.
                    const bool corner = (cx < f.x0 + 8 || cx >= f.x1 - 8) && (cy < f.y0 + 4 || cy >= f.y1 - 4);
                    if (corner) continue;
                    want = inner ? Pixel{255, 255, 255, 255}
                                 : (cy < f.y0 + 4 || cy >= f.y1 - 4) ? Pixel{255, 0, 255, 255} : Pixel{0, 255, 255, 255};
                }
                const Pixel got = At(int(x), int(y));
                bool ok = true;
                // One step of difference per channel allows for rounding in the blend; alpha is
                // not compared.
                for (int k = 0; k < 3; k++) ok = ok && std::abs(got[k] - want[k]) <= 1;
                EXPECT_TRUE(ok) << "pixel " << x << "," << y << " is " << got[0] << " " << got[1] << " " << got[2]
                                << ", the boxes imply " << want[0] << " " << want[1] << " " << want[2];
                // Stops at the first wrong pixel, since one shifted box would otherwise report
                // thousands.
                if (!ok) return;
                checked++;
            }
        }
        // Keeps the skips above from hollowing out the test. Of 64000 pixels they drop about 200
        // on the arcs, 192 along the straight sides and 128 in the mitred corners, which stays
        // under 600.
        EXPECT_GT(checked, int(DW * DH) - 600);
    };
    check(0);
    // The wheel over the list scrolls it (50 px a notch) and the clip keeps it in its box.
    context->ProcessMouseMove(50, 150, 0);
    context->ProcessMouseWheel(1.0f, 0);
    EXPECT_FLOAT_EQ(list->GetScrollTop(), 50.0f);
    Draw();
    check(50);
    // Ten notches ask for 500 px more, but the offset stops at 200 - 60 = 140.
    context->ProcessMouseWheel(10.0f, 0);
    EXPECT_FLOAT_EQ(list->GetScrollTop(), 140.0f) << "no further than the content";
    // Hit-tests follow the scrolled boxes: (50, 125) is now on the second item's top rows.
    EXPECT_EQ(context->GetElementAtPoint({50, 125}), list->GetChild(3));
}

TEST_F(DocumentDrawTest, TextImagesAndIconsReachTheScreen) {
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const std::string icon = std::string(testing::TempDir()) + "/draw_icon.svg";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the document loads it. Its currentColor fill lets the icon follow the element's colour.
    std::ofstream(icon) << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                           "<rect x='0' y='0' width='10' height='10' fill='currentColor'/></svg>";
    std::vector<uint8_t> rgba(4 * 3 * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = rgba[i + 3] = 255;  // green, opaque
    // Queued before the document loads, under the exact name the img element gives as its src.
    ui->queue_image({0, 0, 0, "?/queued.png", Png(4, 3, rgba)});
    Rml::ElementDocument *d = context->LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; font-family: 'DejaVu Sans'; font-size: 20px; line-height: 24px;"
        " color: #ffffff; } div { display: block; } #label { position: absolute; left: 10px; top: 10px; }"
        " #img { position: absolute; left: 100px; top: 100px; }"
        " #icon { position: absolute; left: 200px; top: 100px; width: 24px; height: 24px; color: #ff0000; }"
        "</style></head><body><div id='label'>Hello</div><img id='img' src='?/queued.png'/>"
        "<svg id='icon' src='" + icon + "'/></body></rml>", "/nowhere/doc.rml");
    d->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    Draw();
    const Rect label = BorderBox(d->GetElementById("label"));
    // An absolutely placed box without a width shrinks to its text, so this measures "Hello" at 20
    // px; the 3 px margin allows for small differences in font metrics.
    EXPECT_NEAR(label.x1 - label.x0, 53.0f, 3.0f);
    int lit = 0, outside = 0;
    for (uint32_t y = 0; y < 40; y++)
        for (uint32_t x = 0; x < 90; x++) {
            const Pixel p = At(int(x), int(y));
            // The background's red is 10, so more than 12 means white text reached the pixel. The
            // scanned area ends at x = 90, before the image at 100.
            const bool changed = p[0] > 12;
            if (changed && label.contains(x + 0.5f, y + 0.5f)) lit++;
            else if (changed) outside++;
        }
    EXPECT_GT(lit, 60) << "glyph coverage in the label's box";
    EXPECT_EQ(outside, 0);
    const Rect img = BorderBox(d->GetElementById("img"));
    EXPECT_EQ(img.x1 - img.x0, 4.0f) << "the queued image's own size";
    EXPECT_EQ(img.y1 - img.y0, 3.0f);
    for (int y = 100; y < 103; y++)
        for (int x = 100; x < 104; x++) EXPECT_EQ(At(x, y), (Pixel{0, 255, 0, 255})) << x << "," << y;
    // The first column to the right of the image, which covers x 100 to 103, still shows the
    // background.
    EXPECT_EQ(At(104, 101), (Pixel{10, 20, 30, 255}));
    // The middle of the 24 px icon placed at 200, 100.
    EXPECT_EQ(At(212, 112), (Pixel{255, 0, 0, 255})) << "the icon in its colour";
    // Recoloured through either property.
    d->GetElementById("icon")->SetProperty("color", "#0000ff");
    Draw();
    EXPECT_EQ(At(212, 112), (Pixel{0, 0, 255, 255}));
    d->GetElementById("icon")->SetProperty("image-color", "#00ff00");
    // Blue is replaced by white here, so the green expected below can come only from image-color.
    d->GetElementById("icon")->SetProperty("color", "#ffffff");
    Draw();
    EXPECT_EQ(At(212, 112), (Pixel{0, 255, 0, 255}));
}

} // namespace
