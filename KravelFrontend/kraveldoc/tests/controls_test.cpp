// Form controls: text editing with its change events, radio buttons and check boxes, selects.
#include "doc_fixture.h"

using namespace kraveldoc_test;
using namespace Rml::Input;

namespace {

// Gathers the "value" parameter of each recorded event in arrival order, so a test can compare the
// whole change history at once. Use it only on a recorder whose events carry "value".
std::vector<std::string> Values(const Recorder& r) {
  std::vector<std::string> out;
  for (auto& p : r.params) out.push_back(p.at("value").Get<std::string>());
  return out;
}

// Both types go through the same steps, since masking concerns only what is drawn and the stored
// value must be edited alike. Each pass loads its own document and makes a new recorder, so the
// counts start from zero.
TEST_F(DocTest, TextInputEditsAtTheCaretWithOneChangePerEdit) {
  for (const char* type : {"text", "password"}) {
    SCOPED_TRACE(type);
    auto* d = Load(std::string("<body><input id='i' type='") + type + "'/></body>");
    auto* input = static_cast<Rml::ElementFormControlInput*>(ById(d, "i"));
    Recorder& changes = Keep<Recorder>();
    input->AddEventListener("change", &changes);
    ASSERT_TRUE(input->Focus());
    // The Process calls return false when the field took the input and true when it is still free
    // for the application.
    EXPECT_FALSE(context->ProcessTextInput("a"));
    EXPECT_FALSE(context->ProcessTextInput("b"));
    // The caret goes from 2 to 1 in "ab", so "c" lands between the two letters. Moving the caret
    // adds no entry to the change list.
    EXPECT_FALSE(context->ProcessKeyDown(KI_LEFT, 0));
    EXPECT_FALSE(context->ProcessTextInput("c"));
    EXPECT_EQ(input->GetValue(), "acb");
    EXPECT_EQ(Values(changes), (Strings{"a", "ab", "acb"}));
    context->ProcessKeyDown(KI_HOME, 0);
    context->ProcessKeyDown(KI_DELETE, 0);    // "cb"
    context->ProcessKeyDown(KI_END, 0);
    context->ProcessKeyDown(KI_BACK, 0);      // "c"
    context->ProcessKeyDown(KI_BACK, 0);      // ""
    context->ProcessKeyDown(KI_BACK, 0);      // nothing left: no change
    context->ProcessTextInput("\n");          // control characters are no text
    EXPECT_EQ(Values(changes), (Strings{"a", "ab", "acb", "cb", "c", ""}));
    // The field was empty with its caret at 0. Had SetValue left the caret there, KI_RIGHT would
    // move it to 1 and the next character would give "p!reset".
    input->SetValue("preset");                 // no change event
    context->ProcessKeyDown(KI_RIGHT, 0);      // the caret is at the end already
    context->ProcessTextInput("!");
    EXPECT_EQ(input->GetValue(), "preset!");
    EXPECT_EQ(input->GetAttribute<std::string>("value", ""), "preset!");
    input->SetAttribute("disabled", true);
    EXPECT_TRUE(input->IsPseudoClassSet("disabled"));
    // A disabled field leaves typed text free, hence true here where the enabled field gave false.
    EXPECT_TRUE(context->ProcessTextInput("x"));
    context->ProcessKeyDown(KI_BACK, 0);
    EXPECT_EQ(input->GetValue(), "preset!");
    // Six changes were listed above and "!" adds the seventh. SetValue and the keys sent while
    // disabled add none.
    EXPECT_EQ(changes.params.size(), 7u);
    context->UnloadDocument(d);
  }
}

TEST_F(DocTest, MultiByteCharactersAreEditedWhole) {
  auto* d = Load("<body><input id='i' type='text'/></body>");
  auto* input = static_cast<Rml::ElementFormControlInput*>(ById(d, "i"));
  input->Focus();
  // The accented letter takes two bytes. The letter after the escape must not be a hex digit: "z"
  // ends \xA9, whereas "b" would be read as part of it.
  context->ProcessTextInput("a\xC3\xA9z");  // a, e-acute, z
  context->ProcessKeyDown(KI_LEFT, 0);
  // The caret stands between the accented letter and "z", so one backspace has to remove two
  // bytes. Removing one would leave a broken UTF-8 sequence.
  context->ProcessKeyDown(KI_BACK, 0);
  EXPECT_EQ(input->GetValue(), "az");
  // Only "a" is before the caret, so the index is 1 whether counted in bytes or in characters.
  EXPECT_EQ(input->GetCaretIndex(), 1u);
}

// What a field's line shows: its text, or a password's stars.
std::string Shown(Rml::ElementFormControlInput* input) {
  Rml::Element* line = input->GetValueElement();
  std::string out;
  // Passing true also counts generated children, which the plain count leaves out. Children that
  // are not text are skipped and several text pieces are joined.
  for (int i = 0; i < line->GetNumChildren(true); ++i)
    if (auto* t = dynamic_cast<Rml::ElementText*>(line->GetChild(i))) out += t->GetText();
  return out;
}

TEST_F(DocTest, TextInputsShowTheirValueAndPasswordsStars) {
  // The size checks below measure real text, so the test stops here when the font can't be loaded.
  ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  auto* d = Load("<rml><head><style>body, input { display: block; font-family: 'DejaVu Sans'; font-size: 20px;"
                 " line-height: 24px; } input { padding: 4px; }</style></head><body>"
                 "<input id='t' type='text' value='a&lt;b&amp;c'/><input id='p' type='password'/>"
                 "<input id='e' type='text'/><input id='cb' type='checkbox' value='yes'/></body></rml>");
  auto in = [&](const char* id) { return static_cast<Rml::ElementFormControlInput*>(ById(d, id)); };
  // Boxes are computed by the update, so it has to run before any size is read.
  context->Update();
  // The entities in the attribute are decoded once, and the result is shown as plain text: the "<"
  // in it starts no tag.
  EXPECT_EQ(Shown(in("t")), "a<b&c");
  EXPECT_EQ(in("t")->GetNumChildren(), 0);  // the line is no DOM child
  // These three bytes are U+200B, the zero-width space, which stands in the line while the value
  // is empty.
  EXPECT_EQ(Shown(in("p")), "\xE2\x80\x8B");
  // An empty field is as high as a filled one.
  EXPECT_FLOAT_EQ(in("e")->GetBox().GetSize(Rml::BoxArea::Border).y, 32);
  // The 24px line plus 4px of padding above and below makes 32.
  EXPECT_FLOAT_EQ(in("t")->GetBox().GetSize(Rml::BoxArea::Border).y, 32);
  EXPECT_EQ(in("cb")->GetValueElement()->GetComputedValues().display(), Rml::Style::Display::None);
  ASSERT_TRUE(in("p")->Focus());
  // Three characters in four bytes: the stars count characters, so three are shown.
  context->ProcessTextInput("s\xC3\xA9<");
  EXPECT_EQ(in("p")->GetValue(), "s\xC3\xA9<");
  EXPECT_EQ(Shown(in("p")), "***");
  in("t")->SetValue("x");
  EXPECT_EQ(Shown(in("t")), "x");
  // A type change shows the same value the other way.
  in("p")->SetAttribute("type", "text");
  EXPECT_EQ(Shown(in("p")), "s\xC3\xA9<");
  context->Update();
  EXPECT_GT(in("p")->GetValueElement()->GetBox().GetSize().x, 20);
}

// Clicks are dispatched straight to the elements, so no boxes or mouse position are needed.
TEST_F(DocTest, RadiosAndCheckboxesToggleCheckedByClick) {
  auto* d = Load("<body><input id='r1' type='radio' name='g' value='one'/><input id='r2' type='radio' name='g' value='two' checked/>"
                 "<input id='r3' type='radio' name='other' value='x' checked/><input id='cb' type='checkbox' value='yes'/></body>");
  Recorder& changes = Keep<Recorder>();
  for (const char* id : {"r1", "r2", "r3", "cb"}) ById(d, id)->AddEventListener("change", &changes);
  EXPECT_TRUE(ById(d, "r2")->IsPseudoClassSet("checked"));
  // Checking r1 clears r2, which shares the name "g". r2 has the listener too, yet the final list
  // holds no entry for its clearing.
  ById(d, "r1")->DispatchEvent("click", {});
  EXPECT_TRUE(ById(d, "r1")->IsPseudoClassSet("checked"));
  EXPECT_FALSE(ById(d, "r2")->IsPseudoClassSet("checked"));
  EXPECT_TRUE(ById(d, "r3")->IsPseudoClassSet("checked"));  // another group
  ById(d, "r1")->DispatchEvent("click", {});                // already checked: no change
  ById(d, "cb")->DispatchEvent("click", {});
  ById(d, "cb")->DispatchEvent("click", {});
  EXPECT_FALSE(ById(d, "cb")->IsPseudoClassSet("checked"));
  // Checking the box reports its value "yes"; clearing it reports an empty string.
  EXPECT_EQ(Values(changes), (Strings{"one", "yes", ""}));
}

// Fixture with a three-option select, a recorder on its change event and a box placed by hand, so
// that clicks at known points reach it.
class Select : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    d = Load("<rml><head><style>selectarrow { display: none; } selectbox { opacity: 0.5; } select { tab-index: auto; }"
             "</style></head><body><select id='s'><option value='a'>Alpha</option><option value='b'>Beta</option>"
             "<option value='c'>Gamma</option></select></body></rml>");
    s = static_cast<Rml::ElementFormControlSelect*>(ById(d, "s"));
    s->AddEventListener("change", &changes);
    Box(s, 0, 0, 200, 40);
  }
  // Finds a generated part by its tag among all children, ordinary or not, and returns null if
  // there is none.
  Rml::Element* Part(const char* tag) {
    for (int i = 0; i < s->GetNumChildren(true); ++i)
      if (s->GetChild(i)->GetTagName() == tag) return s->GetChild(i);
    return nullptr;
  }
  // The move has to come first, because the press and release carry no position and go to whatever
  // the pointer is over.
  void Click(float x, float y) {
    context->ProcessMouseMove(static_cast<int>(x), static_cast<int>(y), 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
  }
  Rml::ElementDocument* d = nullptr;
  Rml::ElementFormControlSelect* s = nullptr;
  // Keep stores into a base class member, which is already constructed when this initialiser runs.
  // The recorder thus outlives the elements that hold it as a listener.
  Recorder& changes = Keep<Recorder>();
};

TEST_F(Select, PartsAreGeneratedChildrenStyledByTag) {
  // The options from the markup are not ordinary children of the select: they sit under its
  // selectbox part.
  EXPECT_EQ(s->GetNumChildren(), 0);
  ASSERT_NE(Part("selectvalue"), nullptr);
  ASSERT_NE(Part("selectbox"), nullptr);
  EXPECT_EQ(Part("selectarrow")->GetComputedValues().display(), Rml::Style::Display::None);
  EXPECT_FLOAT_EQ(Part("selectbox")->GetComputedValues().opacity(), 0.5f);
  EXPECT_EQ(s->GetNumOptions(), 3);
  EXPECT_EQ(s->GetOption(1)->GetParentNode(), Part("selectbox"));
}

TEST_F(Select, ChosenByMouseReportsItsValueOnceAndSetValueReportsNothing) {
  s->SetValue("b");
  EXPECT_EQ(s->GetSelection(), 1);
  EXPECT_EQ(s->GetValue(), "b");
  EXPECT_TRUE(changes.seen.empty());
  Click(10, 10);
  EXPECT_TRUE(s->IsSelectBoxVisible());
  EXPECT_TRUE(Part("selectvalue")->IsPseudoClassSet("checked"));
  EXPECT_EQ(context->GetFocusElement(), s);
  // The option gets its box by hand, covering y from 100 to 130, so the click at (10, 110) falls
  // inside it.
  Box(s->GetOption(2), 0, 100, 200, 30);
  Click(10, 110);
  EXPECT_FALSE(s->IsSelectBoxVisible());
  EXPECT_FALSE(Part("selectvalue")->IsPseudoClassSet("checked"));
  EXPECT_EQ(Values(changes), (Strings{"c"}));
  EXPECT_EQ(s->GetAttribute<std::string>("value", ""), "c");
  // Choosing the option already chosen sends nothing.
  Click(10, 10);
  // The option still has the box set above, so the same point picks "c" again.
  Click(10, 110);
  EXPECT_EQ(changes.params.size(), 1u);
}

TEST_F(Select, KeysOpenMoveAndCommit) {
  s->Focus();
  // Return has two roles: it opens a closed select and commits the highlighted option of an open
  // one.
  EXPECT_FALSE(context->ProcessKeyDown(KI_RETURN, 0));
  EXPECT_TRUE(s->IsSelectBoxVisible());
  context->ProcessKeyDown(KI_DOWN, 0);
  context->ProcessKeyDown(KI_DOWN, 0);
  // The first press lands on option 0 and the second on option 1, which is "b".
  EXPECT_EQ(s->GetHighlightedOption(), 1);
  context->ProcessKeyDown(KI_RETURN, 0);
  EXPECT_FALSE(s->IsSelectBoxVisible());
  EXPECT_EQ(Values(changes), (Strings{"b"}));
  context->ProcessKeyDown(KI_RETURN, 0);
  context->ProcessKeyDown(KI_UP, 0);
  // Moving the highlight doesn't change the value. Escape closes the list without committing, so
  // "b" stays and no second change is sent.
  context->ProcessKeyDown(KI_ESCAPE, 0);
  EXPECT_FALSE(s->IsSelectBoxVisible());
  EXPECT_EQ(s->GetValue(), "b");
  EXPECT_EQ(changes.params.size(), 1u);
  s->SetAttribute("disabled", true);
  context->ProcessKeyDown(KI_RETURN, 0);
  EXPECT_FALSE(s->IsSelectBoxVisible());
}

}  // namespace
