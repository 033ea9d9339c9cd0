// Focus: Focus and Blur, Tab order with wrap-around, and arrow keys following nav properties.
#include "doc_fixture.h"

using namespace kraveldoc_test;

namespace {

class Focus : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // A 3x2 grid of buttons on hand-set boxes: a b c over d e f, plus one that takes no focus.
    d = Load("<rml><head><style>button { tab-index: auto; nav-up: auto; nav-down: auto; nav-left: auto; nav-right: auto; }"
             "#b { nav-down: #f; } #c { nav-down: none; } #d { nav-up: button.far; } #n { focus: none; }"
             "</style></head><body>"
             "<button id='a'/><button id='b'/><button id='c'/><button id='d'/><button id='e' class='far'/>"
             "<button id='f'/><button id='n'/></body></rml>");
    const char* ids = "abcdef";
    for (int i = 0; i < 6; ++i) Box(ById(d, std::string(1, ids[i]).c_str()), 100.f * (i % 3), 100.f * (i / 3), 50, 50);
    // e sits a little lower and to the side of a's column; d is straight below a but farther.
    Box(ById(d, "d"), 0, 160, 50, 50);
    Box(ById(d, "e"), 60, 120, 50, 50);
  }
  std::string Focused() { return context->GetFocusElement() ? context->GetFocusElement()->GetId() : "-"; }
  Rml::ElementDocument* d = nullptr;
};

TEST_F(Focus, FocusBlurAndTheFocusedLeaf) {
  Recorder& r = Keep<Recorder>();
  ById(d, "a")->AddEventListener("focus", &r);
  ById(d, "a")->AddEventListener("blur", &r);
  EXPECT_TRUE(ById(d, "a")->Focus(true));
  EXPECT_TRUE(ById(d, "a")->IsPseudoClassSet("focus-visible"));
  EXPECT_EQ(d->GetFocusLeafNode(), ById(d, "a"));
  EXPECT_FALSE(ById(d, "n")->Focus());
  EXPECT_EQ(Focused(), "a");
  ById(d, "b")->Blur();  // not focused: nothing happens
  EXPECT_EQ(Focused(), "a");
  ById(d, "a")->Blur();
  EXPECT_EQ(context->GetFocusElement(), d);
  EXPECT_EQ(r.seen, (Strings{"focus@a:target", "blur@a:target"}));
}

TEST_F(Focus, TabAndShiftTabWrapInDocumentOrder) {
  ASSERT_TRUE(ById(d, "e")->Focus());
  std::string order;
  for (int i = 0; i < 7; ++i) {
    EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_TAB, 0));
    order += Focused();
  }
  EXPECT_EQ(order, "fabcdef");  // n takes no focus; f wraps to a
  EXPECT_TRUE(ById(d, "f")->IsPseudoClassSet("focus-visible"));
  ById(d, "a")->Focus();
  context->ProcessKeyDown(Rml::Input::KI_TAB, Rml::Input::KM_SHIFT);
  EXPECT_EQ(Focused(), "f");
}

TEST_F(Focus, ArrowsFollowNavProperties) {
  struct Case {
    const char* from;
    Rml::Input::KeyIdentifier key;
    const char* to;  // "" when the key stays free and the focus stays
  } cases[] = {
      {"a", Rml::Input::KI_DOWN, "e"},   // auto: the nearest box below (e overlaps less but is closer)
      {"a", Rml::Input::KI_RIGHT, "b"},  // auto
      {"b", Rml::Input::KI_DOWN, "f"},   // "#f"
      {"c", Rml::Input::KI_DOWN, ""},    // none
      {"d", Rml::Input::KI_UP, "e"},     // a selector
      {"a", Rml::Input::KI_UP, ""},      // auto with nothing above
      {"f", Rml::Input::KI_LEFT, "e"},   // auto
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " key " + std::to_string(c.key));
    ASSERT_TRUE(ById(d, c.from)->Focus());
    bool free = context->ProcessKeyDown(c.key, 0);
    EXPECT_EQ(free, *c.to == 0);
    EXPECT_EQ(Focused(), *c.to ? c.to : c.from);
  }
  // A listener that takes the key leaves the focus where it is.
  Recorder& taker = Keep<Recorder>();
  taker.stop_at = d;
  d->AddEventListener("keydown", &taker);
  ById(d, "a")->Focus();
  EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_RIGHT, 0));
  EXPECT_EQ(Focused(), "a");
}

}  // namespace
