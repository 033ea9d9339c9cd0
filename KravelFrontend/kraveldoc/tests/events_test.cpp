// Events: dispatch phases, stopping, mouse input (hover chains, clicks, drags, buttons,
// pointer-events), the cursor, keys and listener attach/detach.
#include "doc_fixture.h"

using namespace kraveldoc_test;


namespace {

class Events : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    d = Load("<rml><head><style>#c { cursor: pointer; } #m { drag: drag; } #x { pointer-events: none; }</style></head>"
             "<body id='doc'><div id='p'><div id='m'><div id='c'/></div></div><div id='x'/></body></rml>");
    Box(d, 0, 0, 800, 600);
    Box(ById(d, "p"), 0, 0, 300, 300);
    Box(ById(d, "m"), 10, 10, 200, 200);
    Box(ById(d, "c"), 20, 20, 50, 50);
    Box(ById(d, "x"), 400, 0, 100, 100);
  }
  void ListenAll(const char* type) {
    for (const char* id : {"doc", "p", "m", "c"}) {
      Rml::Element* e = id == std::string("doc") ? d : ById(d, id);
      e->AddEventListener(type, &rec, true);
      e->AddEventListener(type, &rec, false);
    }
  }
  Rml::ElementDocument* d = nullptr;
  Recorder& rec = Keep<Recorder>();
};

TEST_F(Events, CaptureTargetBubbleAndStopAtTheMiddle) {
  ListenAll("click");
  ById(d, "c")->DispatchEvent("click", {});
  EXPECT_EQ(rec.seen, (Strings{"click@doc:capture", "click@p:capture", "click@m:capture", "click@c:target",
                               "click@c:target", "click@m:bubble", "click@p:bubble", "click@doc:bubble"}));
  rec.seen.clear();
  rec.stop_at = ById(d, "m");
  EXPECT_FALSE(ById(d, "c")->DispatchEvent("click", {}));
  // Stopped in the capture phase at the middle: the target never hears it.
  EXPECT_EQ(rec.seen, (Strings{"click@doc:capture", "click@p:capture", "click@m:capture"}));
  rec.seen.clear();
  ById(d, "m")->RemoveEventListener("click", &rec, true);
  EXPECT_FALSE(ById(d, "c")->DispatchEvent("click", {}));
  EXPECT_EQ(rec.seen, (Strings{"click@doc:capture", "click@p:capture", "click@c:target", "click@c:target",
                               "click@m:bubble"}));
  rec.seen.clear();
  rec.stop_at = nullptr;
  ListenAll("focus");
  ById(d, "c")->DispatchEvent("focus", {});
  EXPECT_EQ(rec.seen.back(), "focus@c:target");  // focus does not bubble
}

// Hover follows the chain of elements under the pointer: each element the pointer enters (itself
// or a descendant) hears mouseover as its target, outermost first; each it leaves hears mouseout
// as its target, innermost first; both bubble. An element the pointer stays on hears neither when
// the pointer moves onto or off a child of it.
TEST_F(Events, HoverEventsGoToEachElementThatEntersOrLeavesTheChainUnderThePointer) {
  Recorder& r = Keep<Recorder>();
  for (const char* id : {"doc", "p", "m", "c"})
    for (const char* type : {"mouseover", "mouseout"}) (id == std::string("doc") ? d : ById(d, id))->AddEventListener(type, &r);
  auto targets = [&] {
    Strings t;
    for (const auto& s : r.seen)
      if (s.find(":target") != std::string::npos) t.push_back(s.substr(0, s.size() - 7));
    r.seen.clear();
    return t;
  };
  context->ProcessMouseMove(15, 15, 0);
  EXPECT_EQ(targets(), (Strings{"mouseover@doc", "mouseover@p", "mouseover@m"}));
  // Onto the child: only the child enters; the events bubble through the chain.
  EXPECT_FALSE(context->ProcessMouseMove(30, 31, 0));
  EXPECT_EQ(r.seen, (Strings{"mouseover@c:target", "mouseover@m:bubble", "mouseover@p:bubble", "mouseover@doc:bubble"}));
  EXPECT_EQ(r.params.back().at("mouse_x").Get<int>(), 30);
  EXPECT_EQ(r.params.back().at("mouse_y").Get<int>(), 31);
  r.seen.clear();
  EXPECT_TRUE(d->IsPseudoClassSet("hover"));
  for (const char* id : {"p", "m", "c"}) EXPECT_TRUE(ById(d, id)->IsPseudoClassSet("hover")) << id;
  EXPECT_EQ(context->GetHoverElement(), ById(d, "c"));
  // Back off the child onto its parent: the parent stays hovered and hears nothing.
  context->ProcessMouseMove(15, 15, 0);
  EXPECT_EQ(targets(), (Strings{"mouseout@c"}));
  EXPECT_TRUE(ById(d, "m")->IsPseudoClassSet("hover"));
  // From the child straight out of two elements: both leave, innermost first.
  context->ProcessMouseMove(30, 31, 0);
  targets();
  context->ProcessMouseMove(250, 250, 0);
  EXPECT_EQ(targets(), (Strings{"mouseout@c", "mouseout@m"}));
  EXPECT_FALSE(ById(d, "m")->IsPseudoClassSet("hover"));
  EXPECT_TRUE(ById(d, "p")->IsPseudoClassSet("hover"));
  // Straight from outside onto the child: all of the chain enters, outermost first.
  context->ProcessMouseMove(600, 500, 0);
  EXPECT_EQ(targets(), (Strings{"mouseout@p"}));
  context->ProcessMouseMove(30, 31, 0);
  EXPECT_EQ(targets(), (Strings{"mouseover@p", "mouseover@m", "mouseover@c"}));
  // Leaving the window: every element of the chain leaves.
  context->ProcessMouseLeave();
  EXPECT_EQ(targets(), (Strings{"mouseout@c", "mouseout@m", "mouseout@p", "mouseout@doc"}));
  EXPECT_FALSE(ById(d, "m")->IsPseudoClassSet("hover"));
  EXPECT_EQ(context->GetHoverElement(), nullptr);
}

TEST_F(Events, ButtonsClicksAndTheirParameters) {
  Recorder& r = Keep<Recorder>();
  for (const char* t : {"mousedown", "mouseup", "click"}) ById(d, "m")->AddEventListener(t, &r);
  context->ProcessMouseMove(30, 40, 0);
  EXPECT_FALSE(context->ProcessMouseButtonDown(2, 0));
  EXPECT_FALSE(context->ProcessMouseButtonUp(2, 0));
  ASSERT_EQ(r.seen, (Strings{"mousedown@m:bubble", "mouseup@m:bubble"}));  // no click for button 2
  EXPECT_EQ(r.params[1].at("button").Get<int>(), 2);
  EXPECT_EQ(r.params[1].at("mouse_x").Get<int>(), 30);
  EXPECT_EQ(r.params[1].at("mouse_y").Get<int>(), 40);
  r.seen.clear();
  context->ProcessMouseButtonDown(0, 0);
  EXPECT_TRUE(ById(d, "c")->IsPseudoClassSet("active"));
  EXPECT_TRUE(ById(d, "p")->IsPseudoClassSet("active"));
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_FALSE(ById(d, "c")->IsPseudoClassSet("active"));
  EXPECT_EQ(r.seen, (Strings{"mousedown@m:bubble", "mouseup@m:bubble", "click@m:bubble"}));
  // Down on one element and up on another: no click.
  r.seen.clear();
  context->ProcessMouseMove(150, 150, 0);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseMove(250, 250, 0);
  context->ProcessMouseButtonUp(0, 0);
  EXPECT_EQ(std::count(r.seen.begin(), r.seen.end(), "click@m:bubble"), 0);
  // Over nothing the input stays free.
  EXPECT_TRUE(context->ProcessMouseMove(900, 900, 0));
  EXPECT_TRUE(context->ProcessMouseButtonDown(0, 0));
  EXPECT_TRUE(context->ProcessMouseWheel(1, 0));
}

TEST_F(Events, DragGivesStartMovesAndEnd) {
  Recorder& r = Keep<Recorder>();
  for (const char* t : {"dragstart", "drag", "dragend"}) ById(d, "m")->AddEventListener(t, &r);
  context->ProcessMouseMove(30, 30, 0);
  context->ProcessMouseButtonDown(0, 0);
  context->ProcessMouseMove(40, 35, 0);
  context->ProcessMouseMove(500, 35, 0);
  context->ProcessMouseButtonUp(0, 0);
  context->ProcessMouseMove(60, 60, 0);
  EXPECT_EQ(r.seen, (Strings{"dragstart@m:target", "drag@m:target", "drag@m:target", "dragend@m:target"}));
  EXPECT_EQ(r.params[2].at("mouse_x").Get<int>(), 500);
}

TEST_F(Events, PointerEventsNoneLetsThePointerThroughAndTheCursorFollowsHover) {
  EXPECT_EQ(context->GetElementAtPoint({410, 10}), d);
  EXPECT_EQ(context->GetElementAtPoint({30, 30}), ById(d, "c"));
  context->ProcessMouseMove(30, 30, 0);
  context->ProcessMouseMove(31, 30, 0);
  context->ProcessMouseMove(150, 150, 0);
  EXPECT_EQ(system.cursors, (Strings{"pointer", ""}));
}

class Attach : public Rml::EventListener {
 public:
  void ProcessEvent(Rml::Event& e) override {
    log.push_back("process " + e.GetType());
    if (remove_self) e.GetCurrentElement()->RemoveEventListener(e.GetType(), this);
  }
  void OnAttach(Rml::Element* e) override { log.push_back("attach " + e->GetId()); }
  void OnDetach(Rml::Element* e) override { log.push_back("detach " + e->GetId()); }
  Strings log;
  bool remove_self = false;
};

TEST_F(Events, ListenersAttachDetachAndMayRemoveThemselves) {
  Attach& a = Keep<Attach>();
  a.remove_self = true;
  ById(d, "c")->AddEventListener("keydown", &a);
  ById(d, "c")->DispatchEvent("keydown", {});
  ById(d, "c")->DispatchEvent("keydown", {});
  EXPECT_EQ(a.log, (Strings{"attach c", "process keydown", "detach c"}));
}

TEST_F(Events, KeysGoToTheFocusAndSayWhetherTheyAreFree) {
  Recorder& r = Keep<Recorder>();
  EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_A, 0));  // nothing focused
  ById(d, "c")->AddEventListener("keydown", &r);
  ById(d, "c")->AddEventListener("keyup", &r);
  ASSERT_TRUE(ById(d, "c")->Focus());
  EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_RETURN, Rml::Input::KM_SHIFT));
  EXPECT_TRUE(context->ProcessKeyUp(Rml::Input::KI_RETURN, 0));
  ASSERT_EQ(r.seen, (Strings{"keydown@c:target", "keyup@c:target"}));
  EXPECT_EQ(r.params[0].at("key_identifier").Get<int>(), 72);
  EXPECT_TRUE(r.params[0].at("shift_key").Get<bool>());
  r.stop_at = ById(d, "c");
  EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_A, 0));
}

}  // namespace
