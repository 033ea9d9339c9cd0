// Set-up, the factory, plugins, the replaceable colour parser, keyword lists and textures.
#include "doc_fixture.h"

using namespace kraveldoc_test;
using Rml::Property;
using Rml::PropertyId;

namespace {

// Checks how values given as text are stored on an element, and how the library's extension points
// behave when a test plugs in its own parser, instancers, plugins or render interface. The value
// tests set properties on a free-standing element and read them back through the small lookup
// here. The other tests register objects that live on the test's stack and record the calls they
// get. Such a registration has to be undone, or the library shut down, before the test returns, as
// the library would otherwise keep pointers to dead objects.
const Property* Local(Rml::Element* e, PropertyId id) { return e->GetLocalProperty(id); }

TEST_F(DocTest, KeywordIndicesAndPropertyIds) {
  // The four directions are pinned to consecutive numbers in the order up, right, down, left, so
  // inserting a property ahead of them breaks this test.
  EXPECT_EQ(static_cast<int>(PropertyId::NavUp), 92);
  EXPECT_EQ(static_cast<int>(PropertyId::NavRight), 93);
  EXPECT_EQ(static_cast<int>(PropertyId::NavDown), 94);
  EXPECT_EQ(static_cast<int>(PropertyId::NavLeft), 95);
  EXPECT_EQ(Rml::StyleSheetSpecification::GetPropertyId("nav-down"), PropertyId::NavDown);
  // The invalid id has no definition: the lookup answers null, and callers must check for it.
  EXPECT_EQ(Rml::StyleSheetSpecification::GetProperty(PropertyId::Invalid), nullptr);
  struct Case {
    const char* name;
    const char* value;
    PropertyId id;
    // The integer stored for the keyword. It is the place in that property's own list, so auto is
    // 0 for width but 1 for tab-index and nav-down. Font weight is different: bold stores the
    // weight 700 itself.
    int keyword;
  } cases[] = {
      {"flex-direction", "row", PropertyId::FlexDirection, 0},
      {"flex-direction", "row-reverse", PropertyId::FlexDirection, 1},
      {"flex-direction", "column", PropertyId::FlexDirection, 2},
      {"flex-direction", "column-reverse", PropertyId::FlexDirection, 3},
      {"position", "static", PropertyId::Position, 0},
      {"position", "absolute", PropertyId::Position, 2},
      {"position", "fixed", PropertyId::Position, 3},
      {"display", "none", PropertyId::Display, 0},
      {"display", "flex", PropertyId::Display, 5},
      {"display", "table-cell", PropertyId::Display, 13},
      {"width", "auto", PropertyId::Width, 0},
      {"height", "auto", PropertyId::Height, 0},
      {"margin-left", "auto", PropertyId::MarginLeft, 0},
      {"flex-basis", "auto", PropertyId::FlexBasis, 0},
      {"tab-index", "auto", PropertyId::TabIndex, 1},
      {"focus", "none", PropertyId::Focus, 0},
      {"pointer-events", "none", PropertyId::PointerEvents, 0},
      {"drag", "drag", PropertyId::Drag, 1},
      {"visibility", "hidden", PropertyId::Visibility, 1},
      {"nav-down", "auto", PropertyId::NavDown, 1},
      {"font-weight", "bold", PropertyId::FontWeight, 700},
  };
  // A bare element, with no document or context, is enough to parse and store properties.
  Rml::Element e("div");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.value);
    // One element serves all rows; a later row for the same property replaces the earlier value,
    // so the read below sees the current row.
    ASSERT_TRUE(e.SetProperty(c.name, c.value));
    const Property* p = Local(&e, c.id);
    ASSERT_NE(p, nullptr);
    // The unit tells a keyword from a number: without it, auto stored as 0 would look like a
    // length of 0.
    EXPECT_EQ(p->unit, Property::KEYWORD);
    EXPECT_EQ(p->Get<int>(), c.keyword);
  }
  // An unknown keyword and an invalid id are refused through the return value.
  EXPECT_FALSE(e.SetProperty("display", "flexy"));
  EXPECT_FALSE(e.SetProperty(PropertyId::Invalid, Property(1.f, Property::PX)));
}

TEST_F(DocTest, ValueKindsAndUnits) {
  Rml::Element e("div");
  struct Case {
    const char* name;
    const char* value;
    PropertyId id;
    // Compared as a whole property, value and unit together, so 50% and 50px would not be equal. A
    // plain 0 is stored as 0px, and the quotes around a font name are dropped.
    Property expected;
  } cases[] = {
      {"width", "12px", PropertyId::Width, Property(12.f, Property::PX)},
      {"width", "7.5dp", PropertyId::Width, Property(7.5f, Property::DP)},
      {"width", "50%", PropertyId::Width, Property(50.f, Property::PERCENT)},
      {"width", "0", PropertyId::Width, Property(0.f, Property::PX)},
      {"opacity", "0.25", PropertyId::Opacity, Property(0.25f, Property::NUMBER)},
      {"color", "#80ff0040", PropertyId::Color, Property(Rml::Colourb(128, 255, 0, 64))},
      {"color", "rgb(10, 20, 30)", PropertyId::Color, Property(Rml::Colourb(10, 20, 30, 255))},
      {"cursor", "pointer", PropertyId::Cursor, Property("pointer", Property::STRING)},
      {"nav-up", "#other", PropertyId::NavUp, Property("#other", Property::STRING)},
      {"font-family", "\"Noto Sans\"", PropertyId::FontFamily, Property("Noto Sans", Property::STRING)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.value);
    ASSERT_TRUE(e.SetProperty(c.name, c.value));
    EXPECT_EQ(*Local(&e, c.id), c.expected) << Local(&e, c.id)->ToString();
  }
  EXPECT_FALSE(e.SetProperty("width", "12"));  // a length needs its unit
  // The list keeps the written order, which matters because transforms do not commute.
  ASSERT_TRUE(e.SetProperty("transform", "translate(5px, -50%) scale(2, 3) rotate(45deg)"));
  auto t = Local(&e, PropertyId::Transform)->Get<Rml::TransformPtr>();
  ASSERT_TRUE(t);
  // Ends the test on a wrong count, since the next lines index the first three entries.
  ASSERT_EQ(t->GetPrimitives().size(), 3u);
  // Each axis keeps its own unit: x is 5 in pixels, y is -50 in percent. std::get throws if the
  // primitive is of another kind.
  EXPECT_EQ(std::get<Rml::Translate2D>(t->GetPrimitives()[0]), (Rml::Translate2D{5, -50, Property::PX, Property::PERCENT}));
  EXPECT_EQ(std::get<Rml::Scale2D>(t->GetPrimitives()[1]), (Rml::Scale2D{2, 3}));
  EXPECT_EQ(std::get<Rml::Rotate2D>(t->GetPrimitives()[2]), (Rml::Rotate2D{45}));
  // Removing drops the local entry itself, so the lookup gives null and not a default value.
  e.RemoveProperty(PropertyId::Transform);
  EXPECT_EQ(Local(&e, PropertyId::Transform), nullptr);
}

// Theme names as the menus' parser knows them; anything else fails.
class CountingTheme : public Rml::PropertyParser {
 public:
  // Matches the exact spellings listed, and sets the unit together with the value. On failure the
  // property is left as it was.
  bool ParseValue(Property& p, const Rml::String& v, const Rml::ParameterMap&) const override {
    // Counted before the name is looked up, so failed parses count too.
    ++calls;
    if (v == "PrimaryL" || v == "primaryl") p.value = Rml::Colourb(167, 191, 241, 255);
    else if (v == "Text") p.value = Rml::Colourb(242, 242, 242, 255);
    else return false;
    p.unit = Property::COLOUR;
    return true;
  }
  // Mutable because ParseValue is const.
  mutable int calls = 0;
};

TEST_F(DocTest, ColourParserOperationCanBeReplaced) {
  // Kept to show that replacing swaps the work behind the parser and not the object: a pointer
  // fetched earlier stays the registered one.
  Rml::PropertyParser* registered = Rml::StyleSheetSpecification::GetParser("color");
  ASSERT_NE(registered, nullptr);
  CountingTheme theme;
  ASSERT_TRUE(Rml::StyleSheetSpecification::ReplaceParserOperation("color", &theme));
  EXPECT_EQ(Rml::StyleSheetSpecification::GetParser("color"), registered);
  auto* d = Load("<rml><head><style>"
                 "a { color: PrimaryL; background: Text; border-color: primaryl; }"
                 "b { color: #fff; }"
                 "</style></head><body><a id='a'/><b id='b'/></body></rml>");
  auto& a = ById(d, "a")->GetComputedValues();
  EXPECT_EQ(a.color(), Rml::Colourb(167, 191, 241, 255));
  EXPECT_EQ(a.Get(PropertyId::BackgroundColor).Get<Rml::Colourb>(), Rml::Colourb(242, 242, 242, 255));
  // The shorthand passes the theme name on to the single sides; the left one stands for the four.
  EXPECT_EQ(a.Get(PropertyId::BorderLeftColor).Get<Rml::Colourb>(), Rml::Colourb(167, 191, 241, 255));
  // The replacement knows no hex: the declaration is reported and dropped.
  EXPECT_EQ(ById(d, "b")->GetLocalProperty(PropertyId::Color), nullptr);
  EXPECT_EQ(system.logs.size(), 1u);
  // Three declarations on a and one on b reach the parser. It is a lower bound, which leaves room
  // for a shorthand that asks more than once.
  EXPECT_GE(theme.calls, 4);
  // Null brings the built-in parser back, as the hex colour below shows. It must happen before
  // theme goes out of scope.
  Rml::StyleSheetSpecification::ReplaceParserOperation("color", nullptr);
  Rml::Element e("x");
  EXPECT_TRUE(e.SetProperty("color", "#fff"));
  // The name must belong to a registered parser; the spelling "colour" does not.
  EXPECT_FALSE(Rml::StyleSheetSpecification::ReplaceParserOperation("colour", &theme));
}

class Swatch : public Rml::Element {
 public:
  // Sets display as a local property, in the form a parsed keyword has: the index with the keyword
  // unit.
  explicit Swatch(const Rml::String& tag) : Rml::Element(tag) {
    SetProperty(PropertyId::Display, Property(static_cast<int>(Rml::Style::Display::Inline), Property::KEYWORD));
  }
  void OnAttributeChange(const Rml::ElementAttributes& changed) override {
    // The base class handles the change first, so that the colour set below is applied on top.
    Rml::Element::OnAttributeChange(changed);
    // Looks at the attribute's name and not at its value, so a bare "warning" with no value is
    // enough.
    for (auto& [name, value] : changed)
      if (name == "warning") SetProperty(PropertyId::Color, Property(Rml::Colourb(1, 2, 3)));
  }
};

class NamedListeners : public Rml::EventListenerInstancer, public Rml::EventListener {
 public:
  Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element* element) override {
    asked.push_back(value + "@" + element->GetId());
    // Tests for a prefix: "known:go" matches at 0, while "unknown" holds the word at 2 and is
    // refused. The returned listener is this one object, shared by the elements that get it; null
    // means no listener for that attribute.
    return value.rfind("known", 0) == 0 ? this : nullptr;
  }
  // Records the element whose listener is running, which need not be the one the event was sent
  // to.
  void ProcessEvent(Rml::Event& e) override { heard.push_back(e.GetType() + "@" + e.GetCurrentElement()->GetId()); }
  std::vector<std::string> asked, heard;
};

class LoadWatcher : public Rml::Plugin {
 public:
  explicit LoadWatcher(int classes) : classes_(classes) {}
  // Tells the library which groups of callbacks the plugin wants; the two watchers in the test
  // differ in nothing else.
  int GetEventClasses() override { return classes_; }
  void OnDocumentLoad(Rml::ElementDocument* d) override { loaded.push_back(d); }
  std::vector<Rml::ElementDocument*> loaded;

 private:
  int classes_;
};

TEST_F(DocTest, FactoryInstancersListenersAndPlugins) {
  Rml::ElementInstancerGeneric<Swatch> swatches;
  Rml::Factory::RegisterElementInstancer("kravel-color", &swatches);
  NamedListeners listeners;
  Rml::Factory::RegisterEventListenerInstancer(&listeners);
  LoadWatcher documents(Rml::Plugin::EVT_DOCUMENT), basic(Rml::Plugin::EVT_BASIC);
  Rml::RegisterPlugin(&documents);
  Rml::RegisterPlugin(&basic);

  auto* d = Load("<body><kravel-color id='w' warning>hot</kravel-color>"
                 "<div id='k' onclick='known:go'/><div id='u' onmouseup='unknown'/></body>");
  auto* w = ById(d, "w");
  EXPECT_NE(dynamic_cast<Swatch*>(w), nullptr);
  // Shows that attributes from the markup reach OnAttributeChange during loading, since nothing
  // else sets this colour.
  EXPECT_EQ(w->GetComputedValues().color(), Rml::Colourb(1, 2, 3));
  EXPECT_EQ(w->GetComputedValues().display(), Rml::Style::Display::Inline);
  // Asked once per handler attribute, in document order, with the attribute's text. The refused
  // one is in the list too, because it is recorded before the decision.
  EXPECT_EQ(listeners.asked, (std::vector<std::string>{"known:go@k", "unknown@u"}));
  ById(d, "k")->DispatchEvent("click", {});
  ById(d, "u")->DispatchEvent("mouseup", {});
  // The mouseup leaves no trace, as the instancer gave no listener for it.
  EXPECT_EQ(listeners.heard, (std::vector<std::string>{"click@k"}));
  // A document made empty by the context is reported as loaded as well, after the one from markup.
  Rml::ElementDocument* made = context->CreateDocument("body");
  EXPECT_EQ(documents.loaded, (std::vector<Rml::ElementDocument*>{d, made}));
  // This plugin asked for the basic class, so document events passed it by.
  EXPECT_TRUE(basic.loaded.empty());
  // Elements made by a document's factory get the instancer of their tag too.
  EXPECT_NE(dynamic_cast<Swatch*>(d->CreateElement("kravel-color").get()), nullptr);
  EXPECT_NE(dynamic_cast<Rml::ElementFormControlSelect*>(d->CreateElement("select").get()), nullptr);
  Rml::Shutdown();  // before the instancers and plugins of this test go away
}

class Textures : public Rml::RenderInterfaceCompatibility {
 public:
  void RenderGeometry(Rml::Vertex*, int, int*, int, Rml::TextureHandle, const Rml::Vector2f&) override {}
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(int, int, int, int) override {}
  // The source is recorded before it can fail, so failed attempts show in the list. A failure
  // leaves the handle and the size untouched.
  bool LoadTexture(Rml::TextureHandle& h, Rml::Vector2i& dims, const Rml::String& source) override {
    loads.push_back(source);
    if (source == "missing.png") return false;
    h = next++;
    dims = {4, 2};
    return true;
  }
  void ReleaseTexture(Rml::TextureHandle h) override { released.push_back(h); }
  std::vector<std::string> loads;
  std::vector<Rml::TextureHandle> released;
  // Starts above 0 because 0 is the answer for a texture that could not be loaded.
  Rml::TextureHandle next = 7;
};

TEST_F(DocTest, TexturesAreLoadedOnceAndReleasedBySource) {
  Textures render;
  // The class has the older interface, so what gets registered is the adapter it provides.
  Rml::SetRenderInterface(render.GetAdaptedInterface());
  Rml::Vector2i dims;
  EXPECT_EQ(Rml::GetTexture("icon.png", &dims), 7u);
  // The second request is answered from what is already held: the handle is the same and loads has
  // icon.png once. The size may be left out.
  EXPECT_EQ(Rml::GetTexture("icon.png"), 7u);
  EXPECT_EQ(dims, Rml::Vector2i(4, 2));
  EXPECT_EQ(Rml::GetTexture("missing.png"), 0u);
  EXPECT_EQ(render.loads, (std::vector<std::string>{"icon.png", "missing.png"}));
  EXPECT_TRUE(Rml::ReleaseTexture("icon.png"));
  // The first release forgets the source, so a second finds nothing; a texture that failed to load
  // has nothing to release either.
  EXPECT_FALSE(Rml::ReleaseTexture("icon.png"));
  EXPECT_FALSE(Rml::ReleaseTexture("missing.png"));
  EXPECT_EQ(render.released, (std::vector<Rml::TextureHandle>{7}));
  // After a release the source is loaded afresh and gets the next handle.
  EXPECT_EQ(Rml::GetTexture("icon.png"), 8u);
  // Has to run inside the test, because it calls back into render, which ends with this scope.
  Rml::Shutdown();  // releases what is still loaded
  EXPECT_EQ(render.released, (std::vector<Rml::TextureHandle>{7, 8}));
}

TEST_F(DocTest, ContextsAndDebuggerFlag) {
  // The fixture's context already has this name. The second request gives null and leaves the
  // first as it was, still 800 by 600 and not 1 by 1.
  EXPECT_EQ(Rml::CreateContext("main", {1, 1}), nullptr);
  EXPECT_EQ(Rml::GetContext("main"), context);
  EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(800, 600));
  EXPECT_FALSE(Rml::Debugger::IsVisible());
  // Has no effect and reports nothing before Initialise, so the flag has to be read back.
  Rml::Debugger::SetVisible(true);
  EXPECT_FALSE(Rml::Debugger::IsVisible());  // not initialised yet
  EXPECT_TRUE(Rml::Debugger::Initialise(context));
  // A second initialisation is refused, even with the same context.
  EXPECT_FALSE(Rml::Debugger::Initialise(context));
  Rml::Debugger::SetVisible(true);
  EXPECT_TRUE(Rml::Debugger::IsVisible());
  Rml::Debugger::SetVisible(!Rml::Debugger::IsVisible());
  EXPECT_FALSE(Rml::Debugger::IsVisible());
  // From here on the fixture's context pointer must not be used by the test; the name is free and
  // a second removal finds nothing.
  EXPECT_TRUE(Rml::RemoveContext("main"));
  EXPECT_EQ(Rml::GetContext("main"), nullptr);
  EXPECT_FALSE(Rml::RemoveContext("main"));
}

}  // namespace
