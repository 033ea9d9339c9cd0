// Text inputs: the stored text, change events and the focus border.
#include "elements/widget_test_support.h"

#include <kravelui/elements/ui_text_input.h>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;

// Each test builds a text input under the document root, changes it through its own methods or
// through RmlUi key and text events sent inside input(), and reads back the stored text, the
// callback calls and the drawn line. One test covers text and its change callbacks, the other the
// order in which focus and blur run the callback and recolour the border.
TEST_F(WidgetTest, TextInputKeepsTypedTextAndReportsEveryChange) {
    TextInput* field = make<TextInput>(root(), true);
    std::vector<std::string> calls;
    field->add_text_changed_callback([&](const std::string& t) { calls.push_back("A:" + t); });
    field->add_text_changed_callback([&](const std::string& t) { calls.push_back("B:" + t); });
    // Markup characters must come back exactly as given, neither parsed nor escaped, and setting
    // the text from code reports no change.
    field->set_text("<a&b>");
    frame(0);
    EXPECT_EQ(field->get_text(), "<a&b>");
    EXPECT_EQ(field->get_input_text(), "<a&b>");
    EXPECT_TRUE(calls.empty());

    ASSERT_TRUE(field->focus());
    input([&] {
        // End puts the cursor after the last character, so the typed "c" is appended.
        rml->ProcessKeyDown(Rml::Input::KI_END, 0);
        rml->ProcessTextInput("c");
    });
    EXPECT_EQ(field->get_text(), "<a&b>c");
    EXPECT_EQ(calls, (std::vector<std::string>{"A:<a&b>c", "B:<a&b>c"}));
    // A change event with the text unchanged still reaches every callback.
    input([&] { field->get_rml_element()->DispatchEvent(Rml::EventId::Change, {{"value", std::string("<a&b>c")}}); });
    EXPECT_EQ(calls.size(), 4u);

    TextInput* password = make<TextInput>(root(), false);
    EXPECT_EQ(password->get_rml_element()->GetAttribute<std::string>("type", ""), "password");
    password->set_text("secret");
    EXPECT_EQ(password->get_text(), "secret");
    // On screen the field shows the text as typed, the password as stars.
    auto shown = [](TextInput* t) {
        // A line without exactly one child reads as an empty string, which fails the comparisons
        // below.
        Rml::Element* line = static_cast<Rml::ElementFormControlInput*>(t->get_rml_element())->GetValueElement();
        return line->GetNumChildren(true) == 1 ? dynamic_cast<Rml::ElementText*>(line->GetChild(0))->GetText() : "";
    };
    EXPECT_EQ(shown(field), "<a&b>c");
    EXPECT_EQ(shown(password), "******");
}

TEST_F(WidgetTest, TheFocusCallbackRunsBeforeTheBorderTurnsPrimary) {
    TextInput* field = make<TextInput>(root(), true);
    frame(0);
    EXPECT_EQ(colour(field, P::BorderTopColor), theme_colour(color::TextA50));
    EXPECT_NEAR(dp(field, P::PaddingTop), 8 - 1.1f, 1e-5);
    std::vector<std::string> seen;
    auto border = [&] {
        // The local property is what was last set on the element, so it can be read inside the
        // callback before a frame has recomputed styles.
        const Rml::Property* p = field->get_rml_element()->GetLocalProperty(P::BorderTopColor);
        return p && p->Get<Color>() == theme_colour(color::Primary) ? "primary" : "rest";
    };
    field->set_focus_callback([&](bool on) { seen.push_back(std::string(on ? "on " : "off ") + border()); });
    ASSERT_TRUE(field->focus());
    EXPECT_EQ(border(), std::string("primary"));
    field->blur();
    EXPECT_EQ(seen, (std::vector<std::string>{"on rest", "off primary"}));
    frame(0);
    EXPECT_EQ(colour(field, P::BorderTopColor), theme_colour(color::TextA50));
}

} // namespace
} // namespace kravelui
