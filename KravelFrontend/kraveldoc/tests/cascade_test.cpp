// The cascade: the menus' base sheet, local properties over sheets, shorthands, merging and
// combining containers, and the computed values the menus read.
#include "doc_fixture.h"

#include <kravel_test_paths.h>

#include <fstream>
#include <sstream>

using namespace kraveldoc_test;
using Rml::Property;
using Rml::PropertyId;

namespace {

// Stands in for the colour parser and knows just two names. Any other colour value is refused,
// which the sheet loader would log, so the empty log checked below also shows that the base sheet
// needs no further names.
class ThemeColours : public Rml::PropertyParser {
 public:
  bool ParseValue(Property& p, const Rml::String& v, const Rml::ParameterMap&) const override {
    if (v == "PrimaryL") p.value = Rml::Colourb(167, 191, 241, 255);
    else if (v == "Text") p.value = Rml::Colourb(242, 242, 242, 255);
    else return false;
    p.unit = Property::COLOUR;
    return true;
  }
};

// The load result is not checked here; tests look at the logs or the rule count instead.
std::shared_ptr<Rml::StyleSheetContainer> Sheet(const std::string& text, const char* name = "sheet") {
  auto s = std::make_shared<Rml::StyleSheetContainer>();
  Rml::StreamMemory stream(text);
  stream.SetSourceURL(name);
  s->LoadStyleSheetContainer(&stream);
  return s;
}

TEST_F(DocTest, BaseSheetParsesCleanAndDrivesRadiosAndScrollbars) {
  ThemeColours theme;
  // The specification keeps this parser beyond the document, and theme is a local object, so it
  // must be taken out again before the test ends. The checks in between are EXPECTs, which do not
  // leave the function early and so cannot skip that step.
  Rml::StyleSheetSpecification::ReplaceParserOperation("color", &theme);
  std::ifstream f(KRAVEL_TEST_SOURCE_DIR "/data/base.rcss");
  std::stringstream text;
  text << f.rdbuf();
  auto base = Sheet(text.str(), "kravelui base styles");
  EXPECT_TRUE(system.logs.empty()) << system.logs[0];
  // Counts selectors, not blocks: the loader makes one rule for each selector of a comma list.
  // Splitting or joining lists in the base sheet leaves this number alone, while adding a selector
  // changes it.
  EXPECT_EQ(base->GetRules().size(), 37u);

  auto* d = Load("<body><input id='r' type='radio'/><input id='t'/>"
                 "<scrollbarvertical><sliderbar id='bar'/></scrollbarvertical></body>");
  d->SetStyleSheetContainer(base);
  auto& radio = ById(d, "r")->GetComputedValues();
  EXPECT_EQ(radio.focus(), Rml::Style::Focus::Auto);
  EXPECT_EQ(radio.tab_index(), Rml::Style::TabIndex::Auto);
  EXPECT_EQ(radio.nav_down().Get<int>(), static_cast<int>(Rml::Style::Nav::Auto));
  // Grow 0 with basis 0% is the pair the shorthand test expects from "flex: 0".
  EXPECT_EQ(radio.Get(PropertyId::FlexGrow), Property(0.f, Property::NUMBER));
  EXPECT_EQ(radio.Get(PropertyId::FlexBasis), Property(0.f, Property::PERCENT));
  // An input without the radio type keeps tab index None, so the radio's Auto must come from a
  // rule that tells the two apart.
  EXPECT_EQ(ById(d, "t")->GetComputedValues().tab_index(), Rml::Style::TabIndex::None);
  // This is the value the replacement parser gives for Text, so the body's colour went through it.
  EXPECT_EQ(d->GetComputedValues().color(), Rml::Colourb(242, 242, 242, 255));

  Rml::Element* bar = ById(d, "bar");
  struct State {
    bool hover, active;
    // Hover alone gives 0.2 and active gives 0.3 with or without hover. The last row guards
    // against a rule that needs both states. The same element goes through all rows, so each
    // change of pseudo-class must also refresh its computed values.
    float opacity;
  } states[] = {{false, false, 0.1f}, {true, false, 0.2f}, {true, true, 0.3f}, {false, true, 0.3f}};
  for (auto s : states) {
    bar->SetPseudoClass("hover", s.hover);
    bar->SetPseudoClass("active", s.active);
    EXPECT_FLOAT_EQ(bar->GetComputedValues().opacity(), s.opacity) << s.hover << s.active;
  }
  EXPECT_EQ(bar->GetComputedValues().Get(PropertyId::BackgroundColor).Get<Rml::Colourb>(),
            Rml::Colourb(167, 191, 241, 255));
  EXPECT_EQ(bar->GetComputedValues().Get(PropertyId::BorderBottomRightRadius), Property(5.f, Property::DP));
  Rml::StyleSheetSpecification::ReplaceParserOperation("color", nullptr);
}

TEST_F(DocTest, LocalPropertiesWinAndRemovalFallsBackToTheSheet) {
  auto* d = Load("<rml><head><style>#e { opacity: 0.5; display: flex; }</style></head>"
                 "<body><div id='e'/></body></rml>");
  Rml::Element* e = ById(d, "e");
  // The sheet's rule selects by id, and the local value must win even over that weight.
  e->SetProperty(PropertyId::Opacity, Property(0.25f, Property::NUMBER));
  EXPECT_FLOAT_EQ(e->GetComputedValues().opacity(), 0.25f);
  EXPECT_EQ(*e->GetLocalProperty(PropertyId::Opacity), Property(0.25f, Property::NUMBER));
  EXPECT_EQ(e->GetLocalProperty(PropertyId::Display), nullptr);  // sheet values are not local
  // Only the local value goes away. The sheet's 0.5 has to show through again, not the property's
  // initial value.
  e->RemoveProperty(PropertyId::Opacity);
  EXPECT_FLOAT_EQ(e->GetComputedValues().opacity(), 0.5f);
  EXPECT_EQ(e->GetComputedValues().display(), Rml::Style::Display::Flex);
}

TEST_F(DocTest, ShorthandsExpand) {
  using P = PropertyId;
  // Box shorthands take their values in the order top, right, bottom, left. A missing left copies
  // right, a missing bottom copies top, and a single value serves all sides: "1px 2px 3px" gives
  // 1, 2, 3, 2.
  const Property px1(1.f, Property::PX), px2(2.f, Property::PX), px3(3.f, Property::PX), px4(4.f, Property::PX);
  struct Case {
    const char* decl;
    // Holds only the longhands to check; others the shorthand may set are not looked at. Keywords
    // are stored by index, so 0 stands for auto in the margin and flex-basis cases. In the
    // background case, the last hex pair 80 is alpha 128.
    std::vector<std::pair<P, Property>> expected;
  } cases[] = {
      {"margin: 1px", {{P::MarginTop, px1}, {P::MarginRight, px1}, {P::MarginBottom, px1}, {P::MarginLeft, px1}}},
      {"margin: 1px 2px", {{P::MarginTop, px1}, {P::MarginRight, px2}, {P::MarginBottom, px1}, {P::MarginLeft, px2}}},
      {"margin: 1px 2px 3px", {{P::MarginTop, px1}, {P::MarginRight, px2}, {P::MarginBottom, px3}, {P::MarginLeft, px2}}},
      {"padding: 1px 2px 3px 4px", {{P::PaddingTop, px1}, {P::PaddingRight, px2}, {P::PaddingBottom, px3}, {P::PaddingLeft, px4}}},
      {"margin: auto 2px", {{P::MarginTop, Property(0, Property::KEYWORD)}, {P::MarginRight, px2}}},
      {"border-width: 1px 2px", {{P::BorderTopWidth, px1}, {P::BorderRightWidth, px2}, {P::BorderLeftWidth, px2}}},
      {"border-color: #010203 #040506", {{P::BorderTopColor, Property(Rml::Colourb(1, 2, 3))}, {P::BorderLeftColor, Property(Rml::Colourb(4, 5, 6))}}},
      {"border: 0", {{P::BorderTopWidth, Property(0.f, Property::PX)}, {P::BorderLeftWidth, Property(0.f, Property::PX)}}},
      {"border: 2px #ff0000", {{P::BorderBottomWidth, px2}, {P::BorderRightColor, Property(Rml::Colourb(255, 0, 0))}}},
      {"background: #00ff0080", {{P::BackgroundColor, Property(Rml::Colourb(0, 255, 0, 128))}}},
      {"border-radius: 1px 2px 3px 4px", {{P::BorderTopLeftRadius, px1}, {P::BorderTopRightRadius, px2}, {P::BorderBottomRightRadius, px3}, {P::BorderBottomLeftRadius, px4}}},
      {"flex: 0", {{P::FlexGrow, Property(0.f, Property::NUMBER)}, {P::FlexShrink, Property(1.f, Property::NUMBER)}, {P::FlexBasis, Property(0.f, Property::PERCENT)}}},
      {"flex: none", {{P::FlexGrow, Property(0.f, Property::NUMBER)}, {P::FlexShrink, Property(0.f, Property::NUMBER)}, {P::FlexBasis, Property(0, Property::KEYWORD)}}},
      {"flex: auto", {{P::FlexGrow, Property(1.f, Property::NUMBER)}, {P::FlexShrink, Property(1.f, Property::NUMBER)}, {P::FlexBasis, Property(0, Property::KEYWORD)}}},
      {"flex: 2 3 10px", {{P::FlexGrow, Property(2.f, Property::NUMBER)}, {P::FlexShrink, Property(3.f, Property::NUMBER)}, {P::FlexBasis, Property(10.f, Property::PX)}}},
      {"flex: 1 20dp", {{P::FlexGrow, Property(1.f, Property::NUMBER)}, {P::FlexShrink, Property(1.f, Property::NUMBER)}, {P::FlexBasis, Property(20.f, Property::DP)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decl);
    // A new element per case, so no longhand left by an earlier declaration can satisfy a later
    // one.
    Rml::Element e("div");
    std::string decl = c.decl;
    size_t colon = decl.find(':');
    // The value still has the space after the colon, so SetProperty has to cope with leading
    // whitespace.
    ASSERT_TRUE(e.SetProperty(decl.substr(0, colon), decl.substr(colon + 1)));
    for (auto& [id, p] : c.expected) {
      // ASSERT, because the next check dereferences the pointer.
      ASSERT_NE(e.GetLocalProperty(id), nullptr) << Rml::StyleSheetSpecification::GetPropertyName(id);
      EXPECT_EQ(*e.GetLocalProperty(id), p) << Rml::StyleSheetSpecification::GetPropertyName(id);
    }
  }
  Rml::Element e("div");
  ASSERT_TRUE(e.SetProperty("border", "2px #ff0000"));
  // Removing one side's shorthand takes away its width and colour and leaves the other sides in
  // place.
  e.RemoveProperty("border-right");
  EXPECT_EQ(e.GetLocalProperty(P::BorderRightWidth), nullptr);
  EXPECT_EQ(e.GetLocalProperty(P::BorderRightColor), nullptr);
  EXPECT_NE(e.GetLocalProperty(P::BorderLeftWidth), nullptr);
  e.RemoveProperty("background");  // nothing set: nothing happens
  // The right side is already gone, so this also covers removing a shorthand that is only partly
  // set.
  e.RemoveProperty("border");
  EXPECT_TRUE(e.GetLocalProperties().empty());
  // Too many values in the first two, then a colour where a length belongs and a length where a
  // colour belongs.
  for (const char* bad : {"margin: 1px 2px 3px 4px 5px", "flex: 1 2 3 4", "border-radius: red", "background: 3px"}) {
    std::string decl = bad;
    size_t colon = decl.find(':');
    EXPECT_FALSE(e.SetProperty(decl.substr(0, colon), decl.substr(colon + 1))) << bad;
  }
}

TEST_F(DocTest, MergeKeepsOwnRulesFirstAndCombineLeavesTheBaseAlone) {
  auto own = Sheet("div { opacity: 0.5; display: flex; }");
  auto base = Sheet("div { opacity: 0.25; } span { display: block; }");
  // The combined orders are 0 for the own div rule, 1 for the base div rule and 2 for the span
  // rule. Both div rules have specificity 1, so order alone decides between them.
  auto combined = own->CombineStyleSheetContainer(*base);
  EXPECT_EQ(own->GetRules().size(), 1u);
  EXPECT_EQ(base->GetRules().size(), 2u);
  ASSERT_EQ(combined->GetRules().size(), 3u);
  auto* d = Load("<body><div id='d'/><span id='s'/></body>");
  d->SetStyleSheetContainer(combined);
  // Equal specificity: the later (base) rule wins; the own rule still gives what base lacks.
  EXPECT_FLOAT_EQ(ById(d, "d")->GetComputedValues().opacity(), 0.25f);
  EXPECT_EQ(ById(d, "d")->GetComputedValues().display(), Rml::Style::Display::Flex);
  EXPECT_EQ(ById(d, "s")->GetComputedValues().display(), Rml::Style::Display::Block);
  // Unlike combining, merging changes the container it is called on: 1 own rule plus 2 from base.
  own->MergeStyleSheetContainer(*base);
  EXPECT_EQ(own->GetRules().size(), 3u);
}

TEST_F(DocTest, ComputedValuesTheMenusRead) {
  auto* d = Load("<rml><head><style>"
                 "body { cursor: pointer; pointer-events: none; }"
                 ".off { focus: none; visibility: hidden; }"
                 ".drag { drag: drag; nav-up: #top; nav-down: none; nav-left: auto; nav-right: .item; }"
                 "</style></head>"
                 "<body><div id='top'/><div class='off'><span id='in'/></div><div id='dr' class='drag'/></body></rml>");
  // The span matches none of the rules itself. What it shows comes from the div with class off,
  // from the body, or from initial values.
  auto& in = ById(d, "in")->GetComputedValues();
  EXPECT_EQ(in.focus(), Rml::Style::Focus::None);                    // inherited
  EXPECT_EQ(in.visibility(), Rml::Style::Visibility::Hidden);        // inherited
  EXPECT_EQ(in.pointer_events(), Rml::Style::PointerEvents::None);   // inherited
  EXPECT_EQ(in.cursor(), "pointer");                                 // inherited
  EXPECT_EQ(in.display(), Rml::Style::Display::Inline);              // the initial value
  EXPECT_EQ(in.tab_index(), Rml::Style::TabIndex::None);
  EXPECT_EQ(in.drag(), Rml::Style::Drag::None);
  // No rule hides the span directly; the inherited visibility is enough.
  EXPECT_FALSE(ById(d, "in")->IsVisible());
  auto& dr = ById(d, "dr")->GetComputedValues();
  EXPECT_EQ(dr.drag(), Rml::Style::Drag::Drag);
  // Navigation targets are stored as strings with their '#' or '.' kept, while none and auto are
  // keywords with the indices 0 and 1.
  EXPECT_EQ(dr.nav_up(), Property("#top", Property::STRING));
  EXPECT_EQ(dr.nav_down(), Property(0, Property::KEYWORD));
  EXPECT_EQ(dr.nav_left(), Property(1, Property::KEYWORD));
  EXPECT_EQ(dr.nav_right(), Property(".item", Property::STRING));
  // This element has no class, so it shows that the initial nav-up is none. Its focus of Auto
  // shows that the none set on its sibling stays within that sibling's subtree.
  EXPECT_EQ(ById(d, "top")->GetComputedValues().nav_up(), Property(0, Property::KEYWORD));
  EXPECT_EQ(ById(d, "top")->GetComputedValues().focus(), Rml::Style::Focus::Auto);
}

}  // namespace
