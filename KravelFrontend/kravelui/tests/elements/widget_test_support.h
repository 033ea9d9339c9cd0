// Widgets on a laid-out document: computed values, boxes, frames of the update pass and a
// test clock.
#pragma once

#include "core/ui_test_support.h"

#include <kravelui/elements/create_element.h>

#include <osemu/time.h>

#include <cmath>

namespace kravelui::test {

inline int64_t widget_clock_ns = 0;

class WidgetTest : public UiContextTest {
protected:
    using P = Rml::PropertyId;
    void SetUp() override {
        UiContextTest::SetUp();
        widget_clock_ns = 0;
        osemu::set_time_since_start_for_testing([] { return widget_clock_ns; });
        // The pointer rests away from the widgets, which start at the top left.
        rml->ProcessMouseMove(799, 599, 0);
        ui.open();
        // Text needs a face to take room; Debian's DejaVu Sans (fonts-dejavu-core).
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        root()->set_font_family("DejaVu Sans");
        root()->set_font_size(20, Unit::Dp);
    }
    void TearDown() override {
        try_close_current_context();
        osemu::set_time_since_start_for_testing(nullptr);
        UiContextTest::TearDown();
    }
    Element* root() { return &ui.get_root_element(); }
    template <typename T, typename... Args>
    T* make(Args&&... args) {
        return ui.create_element<T>(std::forward<Args>(args)...);
    }
    // One UI frame at the given clock time: the context's update pass, then layout.
    void frame(int64_t ms) {
        widget_clock_ns = ms * 1000000;
        ui.process_updates();
        rml->Update();
    }
    // Hands the context back to the document layer's input (events open it themselves).
    template <typename F>
    void input(F&& f) {
        ui.close();
        rml->Update();
        f();
        ui.open();
    }
    // A click at the middle of the element where it shows (its scrolling ancestors' offsets off).
    void click(Element* e, int button = 0) {
        const Rml::Vector2f s = e->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border);
        float x = e->get_absolute_left() + s.x / 2, y = e->get_absolute_top() + s.y / 2;
        for (Rml::Element* a = e->get_rml_element()->GetParentNode(); a; a = a->GetParentNode()) {
            x -= a->GetScrollLeft();
            y -= a->GetScrollTop();
        }
        click_at(int(x), int(y), button);
    }
    void click_at(int x, int y, int button = 0) {
        input([&] {
            rml->ProcessMouseMove(x, y, 0);
            rml->ProcessMouseButtonDown(button, 0);
            rml->ProcessMouseButtonUp(button, 0);
        });
    }
    void key(Rml::Input::KeyIdentifier k) {
        input([&] { rml->ProcessKeyDown(k, 0); });
    }
    static const Rml::Property& computed(Element* e, Rml::PropertyId id) {
        return e->get_rml_element()->GetComputedValues().Get(id);
    }
    static Color colour(Element* e, Rml::PropertyId id) { return computed(e, id).Get<Color>(); }
    static float length(Element* e, Rml::PropertyId id) { return computed(e, id).Get<float>(); }
    // A length given in dp (NaN when it carries another unit).
    static float dp(Element* e, Rml::PropertyId id) {
        const Rml::Property& p = computed(e, id);
        return p.unit == Rml::Property::DP ? p.Get<float>() : std::nanf("");
    }
    static Rml::Vector2f border_size(Element* e) { return e->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border); }
    static float edge(Element* e, Rml::BoxArea area, Rml::BoxEdge side) { return e->get_rml_element()->GetBox().GetEdge(area, side); }
    static Color theme_colour(theme::color c, int alpha = -1) {
        Color out = *theme::get_theme_color(c);
        if (alpha >= 0) out.alpha = Rml::byte(alpha);
        return out;
    }
};

} // namespace kravelui::test
