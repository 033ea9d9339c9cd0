// Documents and elements: loading RML, showing and front order, the tree, inner RML,
// attributes, and malformed input.
#include "doc_fixture.h"

#include <kravel_test_paths.h>

#include <filesystem>
#include <fstream>

using namespace kraveldoc_test;

namespace {

// Writes the subtree as tags and raw text, without attributes and without escaping, so decoded
// entities show up as they are. An empty element gets both tags: a br gives "<br></br>". Generated
// children are left out.
std::string TextOf(Rml::Element* e) {
  std::string out;
  for (int i = 0; i < e->GetNumChildren(); ++i) {
    Rml::Element* c = e->GetChild(i);
    if (auto* t = dynamic_cast<Rml::ElementText*>(c)) out += t->GetText();
    else out += "<" + c->GetTagName() + ">" + TextOf(c) + "</" + c->GetTagName() + ">";
  }
  return out;
}

TEST_F(DocTest, LoadsDocumentFileWithLinkedSheetTextAndEntities) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  auto dir = std::filesystem::temp_directory_path() / ("kraveldoc_load_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "styles");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the document is loaded.
  std::ofstream(dir / "styles" / "a.rcss") << "#t { color: #102030; }";
  std::ofstream(dir / "page.rml") << "<rml>\n<head>\n<title>Page &amp; co</title>\n"
                                     "<link type=\"text/rcss\" href=\"styles/a.rcss\"/>\n"
                                     "<style>span { display: block; } #t { opacity: 0.5; }</style>\n</head>\n"
                                     "<body id=\"doc\" class=\"page\">\n"
                                     "  <span id=\"t\" data-x='1 &lt; 2'>a &amp; b &#x41;&#66; &quot;q&quot;</span>\n"
                                     "</body>\n</rml>\n";
  Rml::ElementDocument* d = context->LoadDocument((dir / "page.rml").string());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetTitle(), "Page & co");
  EXPECT_EQ(d->GetId(), "doc");
  EXPECT_TRUE(d->IsClassSet("page"));
  EXPECT_EQ(d->GetSourceURL(), (dir / "page.rml").string());
  Rml::Element* t = ById(d, "t");
  // The numeric entities are hex 41 and decimal 66, the codes of "A" and "B".
  EXPECT_EQ(TextOf(t), "a & b AB \"q\"");
  EXPECT_EQ(t->GetAttribute<std::string>("data-x", ""), "1 < 2");
  // The colour comes from the linked sheet and the opacity from the style block. Both being
  // present shows that the relative href was found and that the two sheets were combined.
  EXPECT_EQ(t->GetComputedValues().color(), Rml::Colourb(0x10, 0x20, 0x30));
  EXPECT_FLOAT_EQ(t->GetComputedValues().opacity(), 0.5f);
  EXPECT_EQ(t->GetComputedValues().display(), Rml::Style::Display::Block);
  EXPECT_EQ(d->GetNumChildren(), 1);  // layout whitespace makes no text nodes
  // The streamed part is evaluated only on failure, when the list has at least one entry, so
  // logs[0] is never read from an empty list.
  EXPECT_TRUE(system.logs.empty()) << system.logs[0];
  // Comes after the check for an empty log, so a message about the absent file can't disturb it.
  EXPECT_EQ(context->LoadDocument((dir / "absent.rml").string()), nullptr);
  std::filesystem::remove_all(dir);
}

TEST_F(DocTest, ShowHonoursAutofocusHideBlursAndFrontOrderDecidesHits) {
  // Loaded directly and not through the fixture's Load, which would show the documents at once.
  auto* a = context->LoadDocumentFromMemory("<body id='A'><button id='a1'/><button id='a2' autofocus/></body>");
  auto* b = context->LoadDocumentFromMemory("<body id='B'><button id='b1'/></body>");
  EXPECT_FALSE(a->IsVisible());
  a->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
  EXPECT_TRUE(a->IsVisible());
  // The autofocus attribute wins over document order: a1 comes first but a2 gets the focus.
  EXPECT_EQ(context->GetFocusElement(), ById(a, "a2"));
  EXPECT_TRUE(ById(a, "a2")->IsPseudoClassSet("focus"));
  // Each document has a focus leaf of its own, apart from the single focused element of the
  // context. The second document has had no focus yet, so its leaf is null.
  EXPECT_EQ(a->GetFocusLeafNode(), ById(a, "a2"));
  EXPECT_EQ(b->GetFocusLeafNode(), nullptr);
  b->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
  EXPECT_EQ(context->GetFocusElement(), ById(a, "a2"));
  // Both documents cover the point; the one in front (last) is hit, PullToFront reorders.
  Box(ById(a, "a1"), 0, 0, 100, 100);
  Box(ById(b, "b1"), 0, 0, 100, 100);
  // The second document was shown last and is in front, although the focus stayed in the first.
  EXPECT_EQ(context->GetElementAtPoint({10, 10}), ById(b, "b1"));
  a->PullToFront();
  // With two documents, index 1 is the last and so the front one.
  EXPECT_EQ(context->GetDocument(1), a);
  EXPECT_EQ(context->GetElementAtPoint({10, 10}), ById(a, "a1"));
  a->Hide();
  EXPECT_EQ(context->GetFocusElement(), nullptr);
  EXPECT_FALSE(ById(a, "a2")->IsPseudoClassSet("focus"));
  // The hidden document is still ahead in the order but takes no hits, so the point falls through
  // to b1.
  EXPECT_EQ(context->GetElementAtPoint({10, 10}), ById(b, "b1"));
  // Shown again, the document keeps the focus it had.
  a->Show(Rml::ModalFlag::None, Rml::FocusFlag::Keep);
  EXPECT_EQ(context->GetFocusElement(), ById(a, "a2"));
}

TEST_F(DocTest, DocumentTakenOutOfTheRootLeavesNoFocusOrHoverBehind) {
  auto* d = Load("<body><button id='b'/></body>");
  Box(ById(d, "b"), 0, 0, 100, 100);
  // The move, the press and the focus make the context refer to the button in several ways before
  // its document is taken away.
  context->ProcessMouseMove(10, 10, 0);
  context->ProcessMouseButtonDown(0, 0);
  ASSERT_TRUE(ById(d, "b")->Focus());
  ASSERT_EQ(context->GetHoverElement(), ById(d, "b"));
  // Removal hands ownership to the caller, and the reset below drops it. The context must have let
  // go of the elements by then, or the checks that follow would read dead pointers.
  Rml::ElementPtr gone = d->GetParentNode()->RemoveChild(d);
  ASSERT_EQ(gone.get(), d);
  gone.reset();
  EXPECT_EQ(context->GetFocusElement(), nullptr);
  EXPECT_EQ(context->GetHoverElement(), nullptr);
  EXPECT_EQ(context->GetNumDocuments(), 0);
  // The press began on a button that is gone. Its release, like the key and the move after it,
  // finds no target and is reported as free.
  EXPECT_TRUE(context->ProcessMouseButtonUp(0, 0));
  EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_TAB, 0));
  EXPECT_TRUE(context->ProcessMouseMove(20, 20, 0));
}

TEST_F(DocTest, HeaderAndStyleSheetContainer) {
  Rml::ElementDocument* d = context->CreateDocument("body");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetTagName(), "body");
  // A created document starts without a style sheet, unlike one loaded with a style block.
  EXPECT_EQ(d->GetStyleSheetContainer(), nullptr);
  Rml::DocumentHeader header;
  header.source = "assets/";
  d->ProcessHeader(&header);
  EXPECT_EQ(d->GetSourceURL(), "assets/");
  auto sheet = std::make_shared<Rml::StyleSheetContainer>();
  Rml::StreamMemory stream(std::string("body { opacity: 0.5; }"));
  sheet->LoadStyleSheetContainer(&stream);
  // The "body" selector matches the document element itself, and its computed opacity is right as
  // soon as the sheet is set, with no update in between.
  d->SetStyleSheetContainer(sheet);
  EXPECT_EQ(d->GetStyleSheetContainer(), sheet);
  EXPECT_FLOAT_EQ(d->GetComputedValues().opacity(), 0.5f);
}

// Counts attach and detach calls, so a test can tell a move of an element, which causes neither,
// from its destruction, which causes a detach.
class DetachCounter : public Rml::EventListener {
 public:
  void ProcessEvent(Rml::Event&) override {}
  void OnAttach(Rml::Element*) override { ++attached; }
  void OnDetach(Rml::Element*) override { ++detached; }
  int attached = 0, detached = 0;
};

TEST_F(DocTest, TreeOwnershipMovesWithAppendAndRemove) {
  auto* d = Load("<body><div id='left'/><div id='right'/></body>");
  Rml::ElementPtr made = d->CreateElement("span");
  // Creating an element through a document doesn't make it part of that document; appending it
  // does.
  EXPECT_EQ(made->GetOwnerDocument(), nullptr);
  // The raw pointer stays usable while ownership passes from the creator to a parent and back.
  Rml::Element* span = made.get();
  span->SetId("s");
  // Lives on the stack, so the span must be destroyed before this test ends, or its detach call
  // would reach a dead object. The last RemoveChild sees to that.
  DetachCounter counter;
  span->AddEventListener("click", &counter);
  EXPECT_EQ(ById(d, "left")->AppendChild(std::move(made)), span);
  EXPECT_EQ(span->GetParentNode(), ById(d, "left"));
  EXPECT_EQ(span->GetOwnerDocument(), d);
  EXPECT_EQ(span->GetContext(), context);
  EXPECT_EQ(d->GetElementById("s"), span);
  span->Focus();
  EXPECT_EQ(context->GetFocusElement(), span);
  Rml::ElementPtr back = ById(d, "left")->RemoveChild(span);
  ASSERT_EQ(back.get(), span);
  EXPECT_EQ(span->GetParentNode(), nullptr);
  EXPECT_EQ(span->GetOwnerDocument(), nullptr);
  // The focus went back to the document, as a blur gives it: keys still reach the document.
  EXPECT_EQ(context->GetFocusElement(), d);
  kraveldoc_test::Recorder keys;
  d->AddEventListener("keydown", &keys);
  EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_ESCAPE, 0));
  // The body has no id, so nothing stands between "@" and the colon.
  EXPECT_EQ(keys.seen, (kraveldoc_test::Strings{"keydown@:target"}));
  // The document lives until TearDown, but this recorder only until the end of the test, so it has
  // to be taken off here.
  d->RemoveEventListener("keydown", &keys);
  EXPECT_EQ(ById(d, "left")->GetNumChildren(), 0);
  // Removing an element from something that isn't its parent returns null and leaves its ownership
  // alone.
  EXPECT_EQ(ById(d, "right")->RemoveChild(span), nullptr);
  ById(d, "right")->AppendChild(std::move(back));
  EXPECT_EQ(span->GetParentNode(), ById(d, "right"));
  // Appending, removing and appending again kept the listener attached throughout.
  EXPECT_EQ(counter.detached, 0);
  ById(d, "right")->RemoveChild(span);  // the returned owner destroys it
  EXPECT_EQ(counter.attached, 1);
  EXPECT_EQ(counter.detached, 1);
}

// Adds nothing to Element. Its type alone lets a dynamic_cast show which instancer made the
// element.
class Tagged : public Rml::Element {
 public:
  using Rml::Element::Element;
};

TEST_F(DocTest, InnerRmlTextEntitiesMarkupAndInstancedTags) {
  Rml::ElementInstancerGeneric<Tagged> tagged;
  Rml::Factory::RegisterElementInstancer("kravel-color", &tagged);
  auto* d = Load("<body><p id='p'>old</p></body>");
  Rml::Element* p = ById(d, "p");
  p->SetInnerRML("a &lt;b&gt; <b>bold</b><br/>x &amp; <kravel-color primary>y</kravel-color>");
  EXPECT_EQ(TextOf(p), "a <b> <b>bold</b><br></br>x & <kravel-color>y</kravel-color>");
  // The five are the text up to the bold tag, the b, the br, the text "x & " and the custom
  // element at index 4.
  ASSERT_EQ(p->GetNumChildren(), 5);
  EXPECT_NE(dynamic_cast<Tagged*>(p->GetChild(4)), nullptr);
  EXPECT_TRUE(p->GetChild(4)->HasAttribute("primary"));
  EXPECT_EQ(p->GetChild(4)->GetOwnerDocument(), d);
  // Reading back escapes the text again, closes the empty br in short form and gives the attribute
  // without a value an empty one.
  EXPECT_EQ(p->GetInnerRML(), "a &lt;b&gt; <b>bold</b><br/>x &amp; <kravel-color primary=\"\">y</kravel-color>");
  p->SetInnerRML("");
  EXPECT_EQ(p->GetNumChildren(), 0);
  EXPECT_TRUE(system.logs.empty());
  // The instancer is a local that was registered by address, so the layer is shut down while it
  // still exists. TearDown then calls Shutdown a second time.
  Rml::Shutdown();
}

TEST_F(DocTest, AttributesAndPseudoClasses) {
  auto* d = Load("<body><div id='e' class='a b'/></body>");
  Rml::Element* e = ById(d, "e");
  e->SetAttribute("name", std::string("value"));
  e->SetAttribute("mouse-active", true);
  EXPECT_TRUE(e->HasAttribute("mouse-active"));
  EXPECT_TRUE(e->GetAttribute<bool>("mouse-active", false));
  EXPECT_EQ(e->GetAttribute<std::string>("name", ""), "value");
  EXPECT_EQ(e->GetAttribute<std::string>("absent", "def"), "def");
  // Without a default the lookup returns a pointer, null for an absent attribute; with one it
  // returns the value or the default.
  EXPECT_EQ(e->GetAttribute("absent"), nullptr);
  e->RemoveAttribute("mouse-active");
  EXPECT_FALSE(e->HasAttribute("mouse-active"));
  EXPECT_TRUE(e->IsClassSet("a") && e->IsClassSet("b") && !e->IsClassSet("c"));
  e->SetClass("c", true);
  e->SetClass("a", false);
  // Removing "a" and adding "c" keeps the remaining names in order.
  EXPECT_EQ(e->GetClassNames(), "b c");
  EXPECT_FALSE(e->IsPseudoClassSet("hover"));
  e->SetPseudoClass("hover", true);
  EXPECT_TRUE(e->IsPseudoClassSet("hover"));
  auto* input = d->AppendChild(d->CreateElement("input"));
  input->SetAttribute("type", std::string("checkbox"));
  // The presence of "checked" is what counts: an empty value checks the box, and only removing the
  // attribute clears it.
  input->SetAttribute("checked", std::string());
  EXPECT_TRUE(input->IsPseudoClassSet("checked"));
  input->RemoveAttribute("checked");
  EXPECT_FALSE(input->IsPseudoClassSet("checked"));
}

// Each malformed text is reported a bounded number of times and never crashes; what is sound
// around the fault still loads.
TEST_F(DocTest, MalformedInputIsReportedAndSkipped) {
  std::string deep;
  // None of these tags is closed. The limit of three messages below means they can't be reported
  // one by one, and the depth exercises any recursion over the tree.
  for (int i = 0; i < 10000; ++i) deep += "<div>";
  // 1 << 20 is 1,048,576 characters without a line break, used both as element text and as junk
  // inside a rule.
  std::string long_line(1 << 20, 'x');
  // An empty sheet means the text is loaded as it stands and the opacity check is skipped.
  struct Case {
    const char* what;
    std::string rml;
    std::string sheet;
  } cases[] = {
      {"unclosed tag", "<body><div id='ok'><span>text</body>", ""},
      {"stray brace", "<body><div id='ok'/></body>", "} div { opacity: 0.5; } }"},
      {"unknown property", "<body><div id='ok'/></body>", "div { wobble: 3; opacity: 0.5; }"},
      {"1 MB line", "<body><div id='ok'>" + long_line + "</div></body>", "div { opacity: 0.5; " + long_line + " }"},
      {"10,000 levels", "<body><div id='ok'/>" + deep + "</body>", ""},
      {"unclosed block", "<body><div id='ok'/></body>", "div { opacity: 0.5;"},
      {"bad selector", "<body><div id='ok'/></body>", "div[ { x: 1; } div { opacity: 0.5; }"},
      {"broken tag", "<body><div id='ok' a='unterminated></body>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the limits on the message count apply to that case alone.
    system.logs.clear();
    std::string rml = c.rml;
    if (!c.sheet.empty()) rml = "<rml><head><style>" + c.sheet + "</style></head>" + rml + "</rml>";
    auto* d = context->LoadDocumentFromMemory(rml, "bad.rml");
    ASSERT_NE(d, nullptr);
    EXPECT_GE(system.logs.size(), 1u);
    EXPECT_LE(system.logs.size(), 3u) << system.logs[0];
    // The unterminated quote swallows the rest of the text, the end of the div's tag included, so
    // here only a non-null document is required.
    if (std::string(c.what) != "broken tag") {
      ASSERT_NE(d->GetElementById("ok"), nullptr);
      // Every non-empty sheet also holds a sound opacity declaration for div near its fault, so
      // 0.5 shows that parsing recovered and kept it.
      if (!c.sheet.empty()) {
          EXPECT_FLOAT_EQ(d->GetElementById("ok")->GetComputedValues().opacity(), 0.5f);
      }
    }
    context->UnloadDocument(d);
  }
}

}  // namespace
