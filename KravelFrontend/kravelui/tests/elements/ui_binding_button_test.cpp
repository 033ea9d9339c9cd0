// Binding buttons: glyph, key name or question mark, and the recording look.
#include "elements/widget_test_support.h"

#include <kravelui/elements/ui_binding_button.h>

#include <stdexcept>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;

TEST_F(WidgetTest, BindingTextShowsAsGlyphTextOrQuestionMark) {
    BindingButton* b = make<BindingButton>(root(), std::string());
    // Looks at the element's own computed display only, so a hidden ancestor would not count. The
    // texts below are each followed by a frame before this is read.
    auto shown = [&](Element* e) { return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None; };
    frame(0);
    // An empty text still counts as a glyph text: the label is shown with nothing in it, and the
    // question mark stays hidden.
    EXPECT_TRUE(shown(b->get_glyph_label()));
    EXPECT_FALSE(shown(b->get_question_icon()));
    EXPECT_EQ(b->get_glyph_label()->get_rml_element()->GetInnerRML(), "");
    EXPECT_EQ(b->get_question_icon()->get_rml_element()->GetAttribute<std::string>("src", ""), "icons/Question.svg");
    b->set_binding_text("UNKNOWN");
    frame(0);
    EXPECT_FALSE(shown(b->get_glyph_label()));
    EXPECT_TRUE(shown(b->get_question_icon()));
    // The match is case sensitive. Only the exact upper case word brings up the question mark;
    // this one is drawn as ordinary text.
    b->set_binding_text("unknown");
    frame(0);
    EXPECT_TRUE(shown(b->get_glyph_label()));
    EXPECT_FALSE(shown(b->get_question_icon()));
    EXPECT_EQ(b->get_glyph_label()->get_rml_element()->GetInnerRML(), "unknown");
    EXPECT_EQ(computed(b->get_glyph_label(), P::FontFamily).Get<std::string>(), "promptfont");
    EXPECT_FLOAT_EQ(dp(b->get_glyph_label(), P::FontSize), 48);
}

TEST_F(WidgetTest, AClickRunsTheCallbacksThenRecords) {
    BindingButton* b = make<BindingButton>(root(), std::string("UNKNOWN"));
    std::vector<std::string> log;
    // Logs the state at the moment of the call. "A idle" in the expected log proves that recording
    // starts only after the callbacks have run, in the order they were added.
    b->add_pressed_callback([&] { log.push_back(b->is_recording() ? "A recording" : "A idle"); });
    b->add_pressed_callback([&] { log.push_back("B"); });
    frame(0);
    auto opacity = [](Element* e) { return e->get_rml_element()->GetComputedValues().opacity(); };
    EXPECT_FLOAT_EQ(opacity(b->get_recording_overlay()), 0);
    click(b);
    EXPECT_EQ(log, (std::vector<std::string>{"A idle", "B"}));
    EXPECT_TRUE(b->is_recording());
    struct Step { int64_t ms; float scale; };
    // The samples cover one 1500 ms cycle around 0.85 with a swing of 0.075: up to 0.925 after a
    // quarter, down to 0.775 after three quarters, and back to the start at the end.
    for (Step s : {Step{0, 0.85f}, Step{375, 0.925f}, Step{1125, 0.775f}, Step{1500, 0.85f}}) {
        frame(s.ms);
        const auto t = b->get_recording_dot()->get_transform();
        ASSERT_TRUE(t.has_value());
        // Without this flag the loop would pass silently on a transform that has no scale
        // primitive.
        bool found = false;
        for (const auto& p : (*t)->GetPrimitives())
            if (auto* sc = std::get_if<Rml::Scale2D>(&p)) {
                EXPECT_NEAR(sc->x, s.scale, 1e-4) << s.ms;
                EXPECT_NEAR(sc->y, s.scale, 1e-4) << s.ms;
                found = true;
            }
        EXPECT_TRUE(found) << s.ms;
    }
    EXPECT_FLOAT_EQ(opacity(b->get_recording_overlay()), 1);
    // While recording, the question mark is hidden through opacity, not display, so it returns
    // when the opacity goes back to 1.
    EXPECT_FLOAT_EQ(opacity(b->get_question_icon()), 0);
    click(b);
    EXPECT_FALSE(b->is_recording());
    frame(1600);
    EXPECT_FLOAT_EQ(opacity(b->get_recording_overlay()), 0);
    EXPECT_FLOAT_EQ(opacity(b->get_question_icon()), 1);
}

TEST_F(WidgetTest, AFailingOrDisabledBindingButtonDoesNotRecord) {
    BindingButton* failing = make<BindingButton>(root(), std::string("A"));
    failing->add_pressed_callback([] { throw std::runtime_error("no scan"); });
    frame(0);
    // The event goes straight to the element so that the callback's exception reaches this check.
    // It leaves the handler before recording begins, which keeps the button idle.
    EXPECT_THROW(failing->process_event({EventType::Click, EventClick{0, 0}}), std::runtime_error);
    EXPECT_FALSE(failing->is_recording());

    BindingButton* b = make<BindingButton>(root(), std::string("A"));
    int calls = 0;
    b->add_pressed_callback([&] { ++calls; });
    // Disabling blocks the whole click: no callback runs, recording does not start, and the hover
    // style stays off.
    b->set_enabled(false);
    frame(0);
    click(b);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(b->is_recording());
    EXPECT_FALSE(b->is_style_enabled("hover"));
}

TEST_F(WidgetTest, AFocusedBindingButtonPulses) {
    BindingButton* b = make<BindingButton>(root(), std::string("A"));
    frame(0);
    EXPECT_EQ(colour(b, P::BorderTopColor), theme_colour(color::ElevatedSoft));
    ASSERT_TRUE(b->focus());
    // Focus was gained at time 0, so the frame times are also the time since focus. Border and
    // text share Secondary at 375 ms, and the text has moved on to SecondaryL at 750 ms.
    frame(375);
    EXPECT_EQ(colour(b, P::BorderTopColor), theme_colour(color::Secondary));
    EXPECT_EQ(colour(b, P::Color), theme_colour(color::Secondary));
    frame(750);
    EXPECT_EQ(colour(b, P::Color), theme_colour(color::SecondaryL));
    // After the blur the pulse must leave no colour behind: the border returns to ElevatedSoft and
    // the text to TextDim, two different resting colours.
    b->blur();
    frame(800);
    EXPECT_EQ(colour(b, P::BorderTopColor), theme_colour(color::ElevatedSoft));
    EXPECT_EQ(colour(b, P::Color), theme_colour(color::TextDim));
}

} // namespace
} // namespace kravelui
