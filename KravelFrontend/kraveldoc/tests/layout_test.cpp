// Geometry after the layout: the box queries, dp at other ratios, scroll ranges and
// ScrollIntoView, hit-tests on the laid-out boxes, and what the drawing hands the render
// interface for transforms, clips and draw order.
#include "doc_fixture.h"

#include <kravel_test_paths.h>

#include <algorithm>
#include <cmath>

using namespace kraveldoc_test;

namespace {

const char* kBase = "body, div { display: block; }";

class LayoutTest : public DocTest {
 protected:
  Rml::ElementDocument* Lay(const std::string& sheet, const std::string& body) {
    auto* d = Load("<rml><head><style>" + std::string(kBase) + sheet + "</style></head><body>" + body + "</body></rml>");
    context->Update();
    return d;
  }
};

TEST_F(LayoutTest, BoxQueriesReportTheLaidOutEdges) {
  auto* d = Lay("#o { margin: 10px 0 0 20px; padding: 5px; border-width: 2px 3px; width: 100px; height: 50px; }"
                "#i { margin-top: 7px; height: 10px; } #n { display: none; height: 40px; }",
                "<div id='o'><div id='n'></div><div id='i'></div></div>");
  Rml::Element* o = ById(d, "o");
  Rml::Element* i = ById(d, "i");
  EXPECT_FLOAT_EQ(o->GetAbsoluteLeft(), 20);
  EXPECT_FLOAT_EQ(o->GetAbsoluteTop(), 10);
  EXPECT_EQ(o->GetBox().GetSize(), Rml::Vector2f(100, 50));
  EXPECT_EQ(o->GetBox().GetSize(Rml::BoxArea::Padding), Rml::Vector2f(110, 60));
  EXPECT_EQ(o->GetBox().GetSize(Rml::BoxArea::Border), Rml::Vector2f(116, 64));
  EXPECT_EQ(o->GetBox().GetSize(Rml::BoxArea::Margin), Rml::Vector2f(136, 74));
  EXPECT_EQ(o->GetAbsoluteOffset(Rml::BoxArea::Content), Rml::Vector2f(28, 17));
  EXPECT_EQ(o->GetAbsoluteOffset(Rml::BoxArea::Padding), Rml::Vector2f(23, 12));
  EXPECT_FLOAT_EQ(o->GetClientLeft(), 3);
  EXPECT_FLOAT_EQ(o->GetClientTop(), 2);
  EXPECT_FLOAT_EQ(o->GetClientWidth(), 110);
  EXPECT_FLOAT_EQ(o->GetClientHeight(), 60);
  EXPECT_FLOAT_EQ(i->GetOffsetTop(), 2 + 5 + 7);
  EXPECT_FLOAT_EQ(i->GetBox().GetSize().x, 100);
  EXPECT_FALSE(ById(d, "n")->IsVisible());
  EXPECT_EQ(ById(d, "n")->GetBox().GetSize(Rml::BoxArea::Border), Rml::Vector2f(0, 0));
}

TEST_F(LayoutTest, DpFollowsTheContextRatioAndTransformsLeaveTheLayoutAlone) {
  context->SetDensityIndependentPixelRatio(2.0f);
  EXPECT_FLOAT_EQ(context->GetDensityIndependentPixelRatio(), 2.0f);
  auto* d = Lay("#a { width: 30dp; height: 10px; margin-left: 5dp; transform: translate(40dp, 10%) scale(2); }"
                "#b { height: 4dp; }",
                "<div id='a'></div><div id='b'></div>");
  EXPECT_FLOAT_EQ(ById(d, "a")->GetBox().GetSize().x, 60);
  EXPECT_FLOAT_EQ(ById(d, "a")->GetAbsoluteLeft(), 10);
  EXPECT_FLOAT_EQ(ById(d, "b")->GetAbsoluteTop(), 10);
  EXPECT_FLOAT_EQ(ById(d, "b")->GetBox().GetSize().y, 8);
}

TEST_F(LayoutTest, ScrollBoxesScrollWithinTheirContentAndIntoView) {
  auto* d = Lay("#l { height: 100px; overflow-y: auto; } .r { height: 30px; }",
                "<div id='l'><div class='r' id='r0'></div><div class='r'></div><div class='r'></div>"
                "<div class='r' id='r3'></div><div class='r'></div><div class='r' id='r5'></div></div>");
  Rml::Element* l = ById(d, "l");
  EXPECT_FLOAT_EQ(l->GetScrollSize().y, 180);
  l->SetScrollTop(500);
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 80) << "no further than the content";
  l->SetScrollTop(-5);
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 0);
  // Nearest: the least move that shows the whole box, none when it shows already.
  Rml::ScrollIntoViewOptions nearest;
  nearest.vertical = Rml::ScrollIntoViewOptions::Nearest;
  ById(d, "r3")->ScrollIntoView(nearest);
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 20);  // r3 spans 90-120: its bottom at the box's bottom
  ById(d, "r3")->ScrollIntoView(nearest);
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 20);
  ById(d, "r0")->ScrollIntoView(nearest);
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 0);
  nearest.smooth = true;  // arrives at once
  ById(d, "r5")->ScrollIntoView(nearest);
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 80);
  ById(d, "r3")->ScrollIntoView();  // start
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 80) << "clamped at the end";
  ById(d, "r0")->ScrollIntoView();
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 0);
  // Hit-tests take the scroll into account.
  l->SetScrollTop(30);
  EXPECT_EQ(context->GetElementAtPoint({5, 5}), l->GetChild(1));
}

// A resize that scales the layout keeps what each scroll box shows: one at its end stays at its
// end, one scrolled elsewhere keeps the same content at the top of its view. Content that grows
// without a resize keeps the offsets as they are.
TEST_F(LayoutTest, AResizeKeepsWhatTheScrollBoxesShow) {
  auto* d = Lay("#a, #b { height: 300dp; overflow-y: auto; } .r { height: 30dp; }",
                "<div id='a'><div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div>"
                "<div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div>"
                "<div class='r'></div><div class='r'></div><div class='r'></div></div>"
                "<div id='b'><div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div>"
                "<div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div>"
                "<div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div>"
                "<div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div><div class='r'></div>"
                "<div class='r'></div></div>");
  Rml::Element* a = ById(d, "a");
  Rml::Element* b = ById(d, "b");
  ASSERT_FLOAT_EQ(a->GetBox().GetSize(Rml::BoxArea::Padding).y, 300);
  a->SetScrollTop(1000);
  ASSERT_FLOAT_EQ(a->GetScrollTop(), 60) << "360 of rows in a view of 300";
  b->SetScrollTop(90);  // the fourth row at the top
  // To one and a half times the size, as the menus' windows go from 720 to 1080 lines.
  context->SetDimensions({1200, 900});
  context->SetDensityIndependentPixelRatio(1.5f);
  context->Update();
  EXPECT_FLOAT_EQ(a->GetBox().GetSize(Rml::BoxArea::Padding).y, 450);
  EXPECT_FLOAT_EQ(a->GetScrollTop(), 540 - 450) << "at its end";
  EXPECT_FLOAT_EQ(b->GetScrollTop(), 135) << "the fourth row still at the top";
  // Back to the first size, then a row more in the first box without a resize: offsets kept.
  context->SetDimensions({800, 600});
  context->SetDensityIndependentPixelRatio(1.0f);
  context->Update();
  EXPECT_FLOAT_EQ(a->GetScrollTop(), 60);
  EXPECT_FLOAT_EQ(b->GetScrollTop(), 90);
  Rml::Element* extra = a->AppendChild(d->CreateElement("div"));
  extra->SetClass("r", true);
  context->Update();
  EXPECT_FLOAT_EQ(a->GetScrollSize().y, 390);
  EXPECT_FLOAT_EQ(a->GetScrollTop(), 60) << "no resize: no longer at its end";
}

// Flex boxes nested as deep as the menus' pages nest them, every size auto: each level sizes its
// child to measure it and again to place it, which must not double the work a level (40 levels
// would take 2^40 layouts of the innermost box). The innermost box sits inside every level's
// padding, sized by its text.
TEST_F(LayoutTest, DeeplyNestedFlexBoxesAreLaidOutAtOnce) {
  constexpr int levels = 40;
  std::string body;
  for (int i = 0; i < levels; ++i) body += std::string("<div class='") + (i % 2 ? "r" : "c") + "'>";
  body += "<div id='leaf' style='width: 30px; height: 12px;'></div>";
  for (int i = 0; i < levels; ++i) body += "</div>";
  auto* d = Lay(".r, .c { display: flex; padding: 1px 2px; } .r { flex-direction: row; } .c { flex-direction: column; }",
                body);
  Rml::Element* leaf = ById(d, "leaf");
  EXPECT_FLOAT_EQ(leaf->GetAbsoluteLeft(), 2.0f * levels);
  EXPECT_FLOAT_EQ(leaf->GetAbsoluteTop(), 1.0f * levels);
  EXPECT_EQ(leaf->GetBox().GetSize(), Rml::Vector2f(30, 12));
  // The innermost row box (level 39 wraps the leaf): its content as tall as the leaf.
  EXPECT_FLOAT_EQ(leaf->GetParentNode()->GetBox().GetSize().y, 12);
}

// What the pointer reaches is what the window shows there: a row scrolled up out of its list
// under the header above it, a child beyond its overflow-hidden parent, a static box under a
// positioned one drawn over it (earlier in the tree, drawn later). Hover, clicks, the cursor,
// drag starts and the wheel all follow the same hit.
TEST_F(LayoutTest, ThePointerReachesOnlyWhatIsDrawnAtItsPoint) {
  auto* d = Lay("#hdr { height: 40px; } #list { height: 100px; overflow-y: auto; } .r { height: 30px; }"
                " #clip { width: 100px; height: 20px; overflow: hidden; } #wide { width: 300px; height: 20px; }"
                " #cover { position: absolute; left: 0; top: 170px; width: 50px; height: 20px; }"
                " #under { height: 40px; } .hidden { cursor: pointer; drag: drag; }",
                "<div id='hdr'></div><div id='list'><div class='r hidden' id='r0'></div>"
                "<div class='r hidden' id='r1'></div><div class='r' id='r2'></div><div class='r'></div>"
                "<div class='r'></div><div class='r'></div></div>"
                "<div id='clip'><div id='wide' class='hidden'></div></div>"
                "<div id='cover'></div><div id='under' class='hidden'></div>");
  Rml::Element* list = ById(d, "list");
  list->SetScrollTop(60);  // r1 (layout 70-100) shown at 10-40, behind the header
  auto& rec = Keep<Recorder>();
  for (const char* id : {"r1", "wide", "under"})
    for (const char* type : {"click", "mousedown", "mouseover", "dragstart"}) ById(d, id)->AddEventListener(type, &rec);
  struct Case {
    float x, y;
    const char* hit;     // drawn at the point
    const char* behind;  // there in the layout, but clipped away or covered
  } cases[] = {{5, 20, "hdr", "r1"}, {150, 150, "", "wide"}, {10, 175, "cover", "under"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behind);
    Rml::Element* hit = *c.hit ? ById(d, c.hit) : d;
    EXPECT_EQ(context->GetElementAtPoint({c.x, c.y}), hit);
    context->ProcessMouseMove(int(c.x), int(c.y), 0);
    EXPECT_EQ(context->GetHoverElement(), hit);
    EXPECT_FALSE(ById(d, c.behind)->IsPseudoClassSet("hover"));
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseMove(int(c.x) + 5, int(c.y), 0);
    context->ProcessMouseButtonUp(0, 0);
  }
  EXPECT_EQ(rec.seen, Strings{}) << "nothing reached the boxes behind";
  EXPECT_EQ(std::count(system.cursors.begin(), system.cursors.end(), "pointer"), 0);
  // The wheel over the header leaves the list; over the list's own rows it scrolls it.
  context->ProcessMouseMove(5, 20, 0);
  context->ProcessMouseWheel(-1, 0);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 60);
  EXPECT_EQ(context->GetElementAtPoint({5, 50}), ById(d, "r2"));
  context->ProcessMouseMove(5, 50, 0);
  context->ProcessMouseWheel(-1, 0);
  EXPECT_FLOAT_EQ(list->GetScrollTop(), 10);
}

// An overflow-hidden box inside a scrolled list clips its child where the window shows the box,
// the list's scrolling taken off: the part of the child that the scrolling moved out of the box's
// shown area is reached through to the list, the part inside is the child's.
TEST_F(LayoutTest, AnOverflowHiddenBoxInAScrolledListClipsItsChildWhereTheBoxIsShown) {
  auto* d = Lay("#list { height: 200px; overflow-y: auto; } .r { height: 60px; }"
                " #box { height: 40px; overflow: hidden; } #child { height: 80px; } #after { margin-top: 60px; }",
                "<div id='list'><div class='r'></div><div class='r'></div>"
                "<div id='box'><div id='child'></div></div><div class='r' id='after'></div></div>");
  Rml::Element* list = ById(d, "list");
  Rml::Element* child = ById(d, "child");
  ASSERT_FLOAT_EQ(ById(d, "box")->GetAbsoluteTop(), 120);
  ASSERT_FLOAT_EQ(ById(d, "after")->GetAbsoluteTop(), 220);
  list->SetScrollTop(30);  // the box (120-160) shown at 90-130, the child (120-200) at 90-170
  EXPECT_EQ(context->GetElementAtPoint({5, 100}), child) << "inside the box where it is shown";
  EXPECT_EQ(context->GetElementAtPoint({5, 145}), list) << "on the child below the box's shown bottom";
  context->ProcessMouseMove(5, 145, 0);
  EXPECT_FALSE(child->IsPseudoClassSet("hover"));
  Rml::Vector2f top_left, bottom_right;
  ASSERT_TRUE(child->GetClipRegion(top_left, bottom_right));
  EXPECT_EQ(top_left, Rml::Vector2f(0, 90));
  EXPECT_EQ(bottom_right, Rml::Vector2f(800, 130));
  EXPECT_FALSE(list->GetClipRegion(top_left, bottom_right)) << "nothing above the list clips";
}

TEST_F(LayoutTest, ClicksGoToTheLaidOutBoxes) {
  auto* d = Lay("#row { display: flex; } .c { width: 100px; height: 40px; } #abs { position: absolute; left: 50px;"
                " top: 10px; width: 20px; height: 20px; }",
                "<div id='row'><div class='c' id='c1'></div><div class='c' id='c2'></div></div><div id='abs'></div>");
  auto& rec = Keep<Recorder>();
  d->AddEventListener("click", &rec);
  struct Case {
    int x, y;
    const char* id;
  } cases[] = {{150, 20, "c2"}, {10, 5, "c1"}, {55, 15, "abs"}, {250, 20, "row"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    rec.seen.clear();
    context->ProcessMouseMove(c.x, c.y, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    ASSERT_FALSE(rec.seen.empty());
    EXPECT_EQ(context->GetHoverElement()->GetId(), c.id);
  }
}

// Records what the drawing hands over.
class Recording : public Rml::RenderInterfaceCompatibility {
 public:
  struct Draw {
    std::vector<Rml::Vertex> vertices;
    Rml::TextureHandle texture;
    Rml::Vector2f translation;
    bool scissor;
    int region[4];
    bool transformed;
    Rml::Matrix4f transform;
  };
  void RenderGeometry(Rml::Vertex* v, int nv, int*, int, Rml::TextureHandle t, const Rml::Vector2f& tr) override {
    draws.push_back({std::vector<Rml::Vertex>(v, v + nv), t, tr, scissor, {region[0], region[1], region[2], region[3]},
                     transformed, transform});
  }
  void EnableScissorRegion(bool e) override { scissor = e; }
  void SetScissorRegion(int x, int y, int w, int h) override {
    region[0] = x, region[1] = y, region[2] = w, region[3] = h;
  }
  void SetTransform(const Rml::Matrix4f* m) override {
    transformed = m != nullptr;
    if (m) transform = *m;
  }
  // The draw whose first vertex has the colour.
  const Draw* ByColour(Rml::Colourb c) const {
    for (const auto& d : draws)
      if (!d.vertices.empty() && d.vertices[0].colour == c) return &d;
    return nullptr;
  }
  std::vector<Draw> draws;
  bool scissor = false, transformed = false;
  int region[4] = {};
  Rml::Matrix4f transform;
};

// Where the matrix takes the point (column-major, column vectors).
Rml::Vector2f Apply(const Rml::Matrix4f& m, Rml::Vector2f p) {
  return {m.data[0] * p.x + m.data[4] * p.y + m.data[12], m.data[1] * p.x + m.data[5] * p.y + m.data[13]};
}

// The caret: the untextured bar in the text colour (the glyphs come from the atlas).
const Recording::Draw* Caret(const Recording& rec, Rml::Colourb c) {
  for (const auto& d : rec.draws)
    if (d.texture == 0 && d.vertices.size() == 4 && d.vertices[0].colour == c) return &d;
  return nullptr;
}
float CaretX(const Recording& rec, Rml::Colourb c) {
  const Recording::Draw* d = Caret(rec, c);
  return d ? d->vertices[0].position.x : std::nanf("");
}

// The shown line's text and its right edge.
const Rml::ElementText::Line& ShownLine(Rml::Element* e) {
  Rml::Element* line = static_cast<Rml::ElementFormControlInput*>(e)->GetValueElement();
  return static_cast<Rml::ElementText*>(line->GetChild(0))->GetLines().at(0);
}

TEST_F(LayoutTest, AFocusedTextFieldDrawsItsCaretBeforeTheCaretCharacter) {
  ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  Recording rec;
  Rml::SetRenderInterface(rec.GetAdaptedInterface());
  auto* d = Lay("input { display: block; width: 300px; padding: 5px; font-family: 'DejaVu Sans'; font-size: 20px;"
                " line-height: 24px; color: #0a0b0c; } #a { color: #0a0b0d; }",
                "<input id='t' type='text' value='abc'/><input id='p' type='password'/><input id='a' value='ab'/>");
  Rml::Element* t = ById(d, "t");
  const Rml::Colourb ink{10, 11, 12, 255};
  context->Render();
  EXPECT_TRUE(std::isnan(CaretX(rec, ink))) << "no caret without focus";
  ASSERT_TRUE(t->Focus());
  context->ProcessKeyDown(Rml::Input::KI_END, 0);
  context->ProcessKeyDown(Rml::Input::KI_LEFT, 0);
  context->Update();
  rec.draws.clear();
  context->Render();
  // Between "ab" and "c": the right edge of a line of "ab".
  const auto& ab = ShownLine(ById(d, "a"));
  ASSERT_EQ(ab.text, "ab");
  EXPECT_FLOAT_EQ(CaretX(rec, ink), std::round(ab.position.x + ab.width));
  const Recording::Draw* bar = Caret(rec, ink);
  ASSERT_NE(bar, nullptr);
  EXPECT_FLOAT_EQ(bar->vertices[2].position.y - bar->vertices[0].position.y, 24);
  // A password's caret follows its stars.
  Rml::Element* p = ById(d, "p");
  ASSERT_TRUE(p->Focus());
  context->ProcessTextInput("s\xC3\xA9");
  context->Update();
  rec.draws.clear();
  context->Render();
  const auto& stars = ShownLine(p);
  ASSERT_EQ(stars.text, "**");
  EXPECT_FLOAT_EQ(CaretX(rec, ink), std::round(stars.position.x + stars.width));
  // A text longer than its field scrolls so that the caret stays inside the field.
  Rml::Element* a = ById(d, "a");
  ASSERT_TRUE(a->Focus());
  const std::string long_text(60, 'w');
  context->ProcessKeyDown(Rml::Input::KI_END, 0);
  context->ProcessTextInput(long_text);
  context->Update();
  rec.draws.clear();
  context->Render();
  Rml::Element* line = static_cast<Rml::ElementFormControlInput*>(a)->GetValueElement();
  const float right = line->GetAbsoluteOffset(Rml::BoxArea::Content).x + line->GetBox().GetSize().x;
  const Recording::Draw* end_bar = Caret(rec, {10, 11, 13, 255});
  ASSERT_NE(end_bar, nullptr);
  EXPECT_LE(end_bar->vertices[1].position.x, right + 0.5f);
  EXPECT_GT(end_bar->vertices[0].position.x, right - 3);
  EXPECT_GT(line->GetScrollLeft(), ShownLine(a).width - 300);
  EXPECT_TRUE(end_bar->scissor);
  // Home brings the start back.
  context->ProcessKeyDown(Rml::Input::KI_HOME, 0);
  context->Update();
  rec.draws.clear();
  context->Render();
  EXPECT_FLOAT_EQ(line->GetScrollLeft(), 0);
  EXPECT_FLOAT_EQ(CaretX(rec, {10, 11, 13, 255}), std::round(line->GetAbsoluteOffset(Rml::BoxArea::Content).x));
  Rml::SetRenderInterface(nullptr);
}

TEST_F(LayoutTest, DrawingHandsOverTransformsClipsOpacityAndOrder) {
  Recording rec;
  Rml::SetRenderInterface(rec.GetAdaptedInterface());
  context->SetDensityIndependentPixelRatio(2.0f);
  auto* d = Lay("div { position: absolute; width: 40px; height: 20px; }"
                "#pos { left: 0; top: 0; background-color: #010101; }"
                "#flow { position: static; background-color: #020202; opacity: 0.5; }"
                "#t { left: 100px; top: 100px; background-color: #030303; transform: translate(10dp, 50%); }"
                "#s { left: 100px; top: 200px; background-color: #040404; transform: scale(2); }"
                "#r { left: 300px; top: 200px; background-color: #050505; transform: rotate(90deg); }"
                "#clip { left: 10px; top: 300px; overflow: hidden; background-color: #060606; }"
                "#in { left: -30px; top: 5px; width: 100px; background-color: #070707; }",
                "<div id='pos'></div><div id='flow'></div><div id='t'></div><div id='s'></div><div id='r'></div>"
                "<div id='clip'><div id='in'></div></div>");
  ASSERT_NE(d, nullptr);
  context->Render();
  const auto* pos = rec.ByColour({1, 1, 1, 255});
  const auto* flow = rec.ByColour({2, 2, 2, 128});
  ASSERT_NE(pos, nullptr);
  ASSERT_NE(flow, nullptr) << "opacity 0.5 halves the alpha";
  EXPECT_LT(flow, pos) << "in-flow boxes before positioned ones";
  EXPECT_FALSE(pos->transformed);

  const auto* t = rec.ByColour({3, 3, 3, 255});
  ASSERT_TRUE(t && t->transformed);
  const Rml::Vector2f moved = Apply(t->transform, {100, 100});
  EXPECT_FLOAT_EQ(moved.x, 120) << "10 dp at a ratio of 2";
  EXPECT_FLOAT_EQ(moved.y, 110) << "50% of its own height";
  const auto* s = rec.ByColour({4, 4, 4, 255});
  ASSERT_TRUE(s && s->transformed);
  const Rml::Vector2f corner = Apply(s->transform, {100, 200});  // about the centre (120, 210)
  EXPECT_FLOAT_EQ(corner.x, 80);
  EXPECT_FLOAT_EQ(corner.y, 190);
  const auto* r = rec.ByColour({5, 5, 5, 255});
  ASSERT_TRUE(r && r->transformed);
  const Rml::Vector2f turned = Apply(r->transform, {340, 210});  // right middle about (320, 210)
  EXPECT_NEAR(turned.x, 320, 1e-3);
  EXPECT_NEAR(turned.y, 230, 1e-3);

  const auto* clip = rec.ByColour({6, 6, 6, 255});
  const auto* in = rec.ByColour({7, 7, 7, 255});
  ASSERT_TRUE(clip && in);
  EXPECT_FALSE(clip->scissor);
  EXPECT_TRUE(in->scissor);
  EXPECT_EQ(std::vector<int>(in->region, in->region + 4), (std::vector<int>{10, 300, 40, 20}));
  EXPECT_FALSE(in->transformed);
  Rml::SetRenderInterface(nullptr);
}

}  // namespace

namespace {

class Theme : public Rml::PropertyParser {
 public:
  bool ParseValue(Rml::Property& p, const Rml::String& v, const Rml::ParameterMap&) const override {
    if (v != "PrimaryL" && v != "Text") return false;
    p.value = Rml::Colourb(167, 191, 241, 255);
    p.unit = Rml::Property::COLOUR;
    return true;
  }
};

TEST_F(LayoutTest, ScrollBoxesGetStyledBarsThatDragAndFollowTheScroll) {
  Theme theme;
  Rml::StyleSheetSpecification::ReplaceParserOperation("color", &theme);
  auto* d = Load("<rml><head><link type='text/rcss' href='" KRAVEL_TEST_SOURCE_DIR "/data/base.rcss'/><style>" +
                 std::string(kBase) + "#l { width: 200px; height: 100px; padding: 10px; overflow-y: auto; }"
                 " #fit { height: 100px; overflow-y: auto; } #always { height: 100px; overflow-y: scroll; }"
                 " .r { height: 40px; }</style></head><body><div id='l'><div class='r' id='r0'></div><div class='r'>"
                 "</div><div class='r'></div><div class='r'></div><div class='r'></div></div>"
                 "<div id='fit'><div class='r'></div></div><div id='always'></div></body></rml>");
  context->Update();
  Rml::Element* l = ById(d, "l");
  ASSERT_EQ(l->GetNumChildren(), 5);
  ASSERT_EQ(l->GetNumChildren(true), 6) << "the scroll bar is no DOM child";
  Rml::Element* bar = l->GetChild(5);
  EXPECT_EQ(bar->GetTagName(), "scrollbarvertical");
  // The base sheet sizes border boxes: a padding box of 200 x 100. The bar runs along its right
  // edge, 12 dp wide; the content is narrower by as much.
  EXPECT_FLOAT_EQ(bar->GetAbsoluteLeft(), 200 - 12);
  EXPECT_FLOAT_EQ(bar->GetAbsoluteTop(), 0);
  EXPECT_EQ(bar->GetBox().GetSize(), Rml::Vector2f(12, 100));
  EXPECT_FLOAT_EQ(ById(d, "r0")->GetBox().GetSize().x, 200 - 20 - 12);
  Rml::Element* slider = bar->GetChild(2);
  ASSERT_EQ(slider->GetTagName(), "sliderbar");
  // 100 of 220 px in view: the bar is 100 * 100 / 220 long, at the top.
  const float bar_len = 100.f * 100.f / 220.f;
  EXPECT_NEAR(slider->GetBox().GetSize().y, bar_len, 1e-3);
  EXPECT_FLOAT_EQ(slider->GetAbsoluteTop(), 0);
  EXPECT_FLOAT_EQ(slider->GetComputedValues().opacity(), 0.1f) << "styled by the base sheet";
  EXPECT_EQ(ById(d, "fit")->GetNumChildren(true), 1) << "no bar where the content fits";
  ASSERT_EQ(ById(d, "always")->GetNumChildren(true), 1) << "an empty box with overflow scroll has its bar";
  EXPECT_EQ(ById(d, "always")->GetChild(0)->GetTagName(), "scrollbarvertical");

  // Dragging the bar by 20 px scrolls by 20 * range / travel.
  const float range = 120, travel = 100 - bar_len;
  context->ProcessMouseMove(194, 10, 0);
  EXPECT_EQ(context->GetHoverElement(), slider);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseMove(194, 30, 0);
  EXPECT_NEAR(l->GetScrollTop(), 20 * range / travel, 1e-3);
  context->ProcessMouseMove(194, 500, 0);
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 120) << "clamped at the end";
  context->ProcessMouseButtonUp(0, 0);
  context->ProcessMouseMove(194, 10, 0);
  EXPECT_FLOAT_EQ(l->GetScrollTop(), 120) << "released";
  context->Update();
  EXPECT_NEAR(slider->GetAbsoluteTop(), travel, 1e-3) << "the bar at the end of its track";
  // The bar stays put while the box scrolls: hit-tests find it where it is drawn.
  EXPECT_EQ(context->GetElementAtPoint({194, travel + 5}), slider);
  Rml::StyleSheetSpecification::ReplaceParserOperation("color", nullptr);
}

// An svg with one side auto takes its source's proportions (the file's width and height, or its
// view box), as a button's icon sized by its width alone does; without a readable source the
// auto side stays 0.
TEST_F(LayoutTest, SvgsKeepTheirSourcesProportionsWhereASideIsAuto) {
  const std::string icons = KRAVEL_TEST_SOURCE_DIR "/data/icons/";
  auto* d = Lay("svg { display: block; } #row { display: flex; align-items: center; height: 100px; }"
                "#w { width: 40px; } #h { height: 12px; } #v { width: 60px; } #n { width: 40px; }",
                "<div id='row'><svg id='w' src='" + icons + "settings.svg'></svg><svg id='h' src='" + icons +
                    "wide.svg'></svg><svg id='v' src='" + icons + "wide.svg'></svg><svg id='n' src='" + icons +
                    "absent.svg'></svg></div>");
  EXPECT_EQ(ById(d, "w")->GetBox().GetSize(), Rml::Vector2f(40, 40)) << "24 x 24";
  EXPECT_EQ(ById(d, "h")->GetBox().GetSize(), Rml::Vector2f(36, 12)) << "a view box of 30 x 10";
  EXPECT_EQ(ById(d, "v")->GetBox().GetSize(), Rml::Vector2f(60, 20));
  EXPECT_EQ(ById(d, "n")->GetBox().GetSize(), Rml::Vector2f(40, 0));
}

}  // namespace
