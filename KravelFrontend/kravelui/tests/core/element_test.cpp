// Elements on documents laid out by the document layer: events, styles, enabled state and
// arrow-key navigation between focusable widgets.
#include "ui_test_support.h"

#include <osemu/time.h>

namespace kravelui {
namespace {

using test::Recording;
using test::UiContextTest;
using Log = std::vector<std::string>;

// Drives elements through RmlUi input and checks what they report. The pointer and arrow-key tests
// follow one path: build a tree with the context open, close it, call layout() so that boxes
// exist, then send mouse moves or keys to the RmlUi context. Results are read from a log shared by
// the Recording elements, as name, event number and details, or from the element that ends up
// focused. Others look at enabled state, conditional styles, ids and child lists, and the tests of
// escaping and colour blending need no context at all.
TEST_F(UiContextTest, ClicksBubbleAndHoverFollowsThePointerIntoChildren) {
    Log log;
    ui.open();
    const uint32_t events = event_bit(EventType::Click) | event_bit(EventType::Hover) | event_bit(EventType::MouseButton);
    Recording* parent = make(&ui.get_root_element(), events, "parent", &log);
    parent->set_width(200);
    parent->set_height(100);
    // The padding puts the child at 20,20 and leaves the parent an area of its own: 5,5 hits only
    // the parent, while 30,30 lies on the child.
    parent->set_padding(20);
    // The child does not ask for MouseButton, so only the parent logs the presses and releases
    // below.
    Recording* child = make(parent, event_bit(EventType::Click) | event_bit(EventType::Hover), "child", &log);
    child->set_height(40);
    ui.close();
    layout();
    rml->ProcessMouseMove(5, 5, 0);
    EXPECT_EQ(log, (Log{"parent:3 in"}));
    log.clear();
    // Onto the child: the pointer is still on the parent, which hears no Hover; the child's
    // mouseover that bubbles through the parent gives it none either.
    rml->ProcessMouseMove(30, 30, 0);
    // Press and release of button 0 on one element make a click. It comes after the raw button
    // events, reaches the child first and then bubbles to the parent.
    rml->ProcessMouseButtonDown(0, 0);
    rml->ProcessMouseButtonUp(0, 0);
    // A release of button 2 with no press before it is still reported as a button event, but no
    // click follows.
    rml->ProcessMouseButtonUp(2, 0);
    EXPECT_EQ(log, (Log{"child:3 in", "parent:9 30,30 b0 down", "parent:9 30,30 b0 up", "child:1 30,30",
                        "parent:1 30,30", "parent:9 30,30 b2 up"}));
    log.clear();
    // Back onto the parent's padding, then off it: each leaves once.
    rml->ProcessMouseMove(5, 5, 0);
    rml->ProcessMouseMove(300, 300, 0);
    EXPECT_EQ(log, (Log{"child:3 out", "parent:3 out"}));
    ui.open();
    EXPECT_EQ(ui.get_root_element().get_last_hovered(), nullptr);  // not focusable
    ui.close();
}

TEST_F(UiContextTest, KeysBecomeNavigateAndMenuActions) {
    Log log;
    ui.open();
    Recording* e = make(&ui.get_root_element(), event_bit(EventType::Navigate) | event_bit(EventType::MenuAction) |
                                                     event_bit(EventType::Focus), "e", &log);
    e->enable_focus();
    e->set_height(20);
    ui.close();
    layout();
    ASSERT_TRUE(e->focus());
    rml->ProcessKeyDown(Rml::Input::KI_RETURN, 0);
    rml->ProcessKeyDown(Rml::Input::KI_ESCAPE, 0);
    // The only member of the document's list: Down climbs to the document, which consumes it
    // after the element has already seen it.
    rml->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    // Return arrives as menu action 1 and Escape as action 4, while Down is a Navigate event with
    // direction 2 and no menu action.
    EXPECT_EQ(log, (Log{"e:2 on", "e:10 action1", "e:10 action4", "e:8 dir2"}));
    ui.open();
    ui.process_updates();
    EXPECT_EQ(ui.get_last_focused_element(), e);
    ui.close();
}

TEST_F(UiContextTest, ListsWrapAndGridsKeepTheColumn) {
    ui.open();
    // One row holds two widgets: on the left a wrapping list of three buttons, on the right a grid
    // with rows of four and two cells. The steps below depend on the unequal rows and on the
    // side-by-side placing.
    Element* row = container(&ui.get_root_element(), NavigationType::HorizontalList, FlexDirection::Row);
    Element* list = container(row, NavigationType::VerticalList, FlexDirection::Column);
    list->set_nav_wrapping(true);
    Element* b[3];
    for (auto& x : b) x = button(list);
    Element* grid = container(row, NavigationType::VerticalGrid, FlexDirection::Column);
    Element* r1 = container(grid, NavigationType::HorizontalGrid, FlexDirection::Row);
    Element* r2 = container(grid, NavigationType::HorizontalGrid, FlexDirection::Row);
    Element* c1[4];
    Element* c2[2];
    for (auto& x : c1) x = button(r1, 30);
    for (auto& x : c2) x = button(r2, 30);
    ui.close();
    layout();

    auto focused = [&] { return rml->GetFocusElement(); };
    ASSERT_TRUE(b[0]->focus());
    std::vector<Rml::Element*> seen;
    // Four presses on three buttons: the third goes from b[2] round to b[0], and the fourth moves
    // on from there as usual.
    for (int i = 0; i < 4; ++i) {
        rml->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
        seen.push_back(focused());
    }
    EXPECT_EQ(seen, (std::vector<Rml::Element*>{b[1]->get_rml_element(), b[2]->get_rml_element(),
                                                b[0]->get_rml_element(), b[1]->get_rml_element()}));
    // Third cell of the first row down: the shorter row's last cell.
    ASSERT_TRUE(c1[2]->focus());
    rml->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    EXPECT_EQ(focused(), c2[1]->get_rml_element());
    // The grid does not wrap: Down from the last row stays.
    rml->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    EXPECT_EQ(focused(), c2[1]->get_rml_element());
    // Up starts from the second cell of the short row and lands on c1[1]. The column the focus
    // first came from, c1[2], is not remembered.
    rml->ProcessKeyDown(Rml::Input::KI_UP, 0);
    EXPECT_EQ(focused(), c1[1]->get_rml_element());
    // Right from the list climbs into the grid, to the cell nearest the focused button.
    ASSERT_TRUE(b[0]->focus());
    rml->ProcessKeyDown(Rml::Input::KI_RIGHT, 0);
    EXPECT_EQ(focused(), c1[0]->get_rml_element());
}

// The counterpart of the shorter-row case above: both rows have four cells, so index 2 exists
// below and Down stays in that column instead of falling back to a last cell.
TEST_F(UiContextTest, GridRowsOfEqualLengthKeepTheThirdCell) {
    ui.open();
    Element* grid = container(&ui.get_root_element(), NavigationType::VerticalGrid, FlexDirection::Column);
    Element* cells[2][4];
    for (auto& r : cells) {
        Element* row = container(grid, NavigationType::HorizontalGrid, FlexDirection::Row);
        for (auto& x : r) x = button(row, 30);
    }
    ui.close();
    layout();
    ASSERT_TRUE(cells[0][2]->focus());
    rml->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    EXPECT_EQ(rml->GetFocusElement(), cells[1][2]->get_rml_element());
}

TEST_F(UiContextTest, SpatialPicksByTheFacingEdgeGap) {
    ui.open();
    Element* area = container(&ui.get_root_element(), NavigationType::Spatial, FlexDirection::Row);
    // Makes the area the reference for its absolute children, so left and top count from its
    // corner. Such children add nothing to its height, which is therefore set by hand.
    area->set_position(Position::Relative);
    area->set_height(400);
    auto at = [&](float x, float y) {
        Element* e = button(area, 50, 50);
        e->set_position(Position::Absolute);
        e->set_left(x);
        e->set_top(y);
        return e;
    };
    // The origin spans 0 to 50 across, so a gap is the candidate's left edge minus 50: an edge at
    // 100 gives 50, one at 80 gives 30.
    Element* origin = at(0, 0);
    Element* far = at(100, 0);     // gap 50
    Element* low = at(80, 200);    // gap 30, far below
    Element* level = at(80, 10);   // gap 30, level with the origin
    Element* behind = at(0, 300);  // not to the right at all
    (void)far;
    (void)behind;
    ui.close();
    layout();
    ASSERT_TRUE(origin->focus());
    rml->ProcessKeyDown(Rml::Input::KI_RIGHT, 0);
    // far loses on the gap. low ties with level at 30 but sits 200 down instead of 10, and as it
    // was created earlier, taking the first of equal gaps would pick it.
    EXPECT_EQ(rml->GetFocusElement(), level->get_rml_element());
    (void)low;
}

TEST_F(UiContextTest, EnteringAContainerFocusesItsPrimaryFocus) {
    ui.open();
    Element* top = button(&ui.get_root_element());
    Element* row = container(&ui.get_root_element(), NavigationType::HorizontalList, FlexDirection::Row);
    Element* a = button(row, 50);
    Element* b = button(row, 50);
    Element* c = button(row, 50);
    // b is the middle button, so the result differs from simply entering at the first or last
    // member.
    b->set_as_primary_focus(true);
    (void)a;
    (void)c;
    // Hidden and disabled members are skipped by the rebuild.
    Element* hidden = button(&ui.get_root_element());
    hidden->hide();
    ui.close();
    layout();
    ASSERT_TRUE(top->focus());
    rml->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    EXPECT_EQ(rml->GetFocusElement(), b->get_rml_element());
    rml->ProcessKeyDown(Rml::Input::KI_DOWN, 0);  // the hidden one is no member
    EXPECT_EQ(rml->GetFocusElement(), b->get_rml_element());
    // The root's list holds the row as a single member, without the buttons inside it, and leaves
    // the hidden button out.
    EXPECT_EQ(ui.get_root_element().get_nav_children(), (std::vector<Element*>{top, row}));
}

// Documents are counted over the whole process, so these numbers hold only in a fresh child, where
// the fixture's context is the first. _Exit ends the child at once, skipping the teardown of both
// contexts.
TEST_F(UiContextTest, DocumentsAreNumberedFromZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ContextId second = create_context(nullptr);
            const bool ok = ui.get_root_element().debug_name == "Document #0" &&
                            second.get_root_element().debug_name == "Document #1";
            std::fprintf(stderr, "%s %s\n", ui.get_root_element().debug_name.c_str(),
                         second.get_root_element().debug_name.c_str());
            std::_Exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "Document #0 Document #1");
}

// A newline becomes a break tag, while the apostrophe and the carriage return pass through.
// Ampersands that the escaping itself writes are not escaped again.
TEST(ElementText, EscapingKeepsApostrophes) {
    EXPECT_EQ(escape_html("a\"b&c<d>e\nf'g\rh"), "a&quot;b&amp;c&lt;d&gt;e<br/>f'g\rh");
}

TEST_F(UiContextTest, DisablingReachesRecordedDescendants) {
    Log log;
    ui.open();
    // Created with false, so parent records its children. That list is how a change of its state
    // reaches a and b, and through a the grandchild.
    Element* parent = ui.create_element(&ui.get_root_element(), 0, "div", false);
    Recording* a = make(parent, event_bit(EventType::Enable), "a", &log);
    Element* b = ui.create_element(parent, 0, "div", false);
    Element* grandchild = ui.create_element(a, 0, "div", false);
    // b is disabled in its own right first, so enabling the parent later must not bring it back.
    b->set_enabled(false);
    parent->set_enabled(false);
    EXPECT_TRUE(parent->get_rml_element()->HasAttribute("disabled"));
    EXPECT_TRUE(a->get_rml_element()->HasAttribute("disabled"));
    EXPECT_TRUE(grandchild->get_rml_element()->HasAttribute("disabled"));
    parent->set_enabled(true);
    EXPECT_FALSE(a->get_rml_element()->HasAttribute("disabled"));
    EXPECT_FALSE(grandchild->get_rml_element()->HasAttribute("disabled"));
    EXPECT_TRUE(b->get_rml_element()->HasAttribute("disabled"));
    EXPECT_FALSE(b->is_enabled());
    EXPECT_EQ(log, (Log{"a:4 disabled", "a:4 enabled"}));
    // A text-capable parent does not record its children.
    Element* label = ui.create_element(&ui.get_root_element(), 0, "div", true);
    Element* inner = ui.create_element(label, 0, "span", false);
    EXPECT_TRUE(label->get_children().empty());
    // The child still sits under label in the RmlUi tree; only the list of recorded children stays
    // empty.
    EXPECT_EQ(inner->get_rml_element()->GetParentNode(), label->get_rml_element());
    // The unrecorded child outlives its parent's RmlUi element and is destroyed on its own
    // later without touching either.
    ui.destroy_resource(static_cast<Style*>(label));
    ui.destroy_resource(static_cast<Style*>(inner));
    // An id that is no child is answered with false, not with a fatal error.
    EXPECT_FALSE(parent->remove_child(ResourceId{12345}, true));
    EXPECT_TRUE(parent->remove_child(b->get_resource_id(), true));
    EXPECT_EQ(parent->get_children().size(), 1u);
    ui.close();
}

TEST_F(UiContextTest, ConditionalStylesNeedAllTheirNames) {
    ui.open();
    Element* e = ui.create_element(&ui.get_root_element(), 0, "div", false);
    Style* s = ui.create_style();
    s->set_background_color(theme::color::Secondary);
    e->add_style(s, {"focus", "hover"});
    const auto bg = [&] { return e->get_rml_element()->GetLocalProperty(Rml::PropertyId::BackgroundColor); };
    e->set_style_enabled("focus", true);
    // Enabling a name twice counts once. If repeats were counted, two out of two names would seem
    // to be on and the style would apply without hover.
    e->set_style_enabled("focus", true);
    EXPECT_EQ(bg(), nullptr);
    e->set_style_enabled("hover", true);
    ASSERT_NE(bg(), nullptr);
    EXPECT_EQ(bg()->Get<Color>(), *theme::get_theme_color(theme::color::Secondary));
    e->set_style_enabled("nothing", false);
    EXPECT_TRUE(e->is_style_enabled("hover"));
    ui.close();
}

TEST_F(UiContextTest, ContainerIsAFlexBox) {
    ui.open();
    // The id has to come before the object because the constructor takes it; add_resource then
    // registers the object under that same id.
    const ResourceId id = ui.reserve_resource_id(true);
    auto* box = static_cast<Container*>(ui.add_resource(
        id, new Container(id, &ui.get_root_element(), FlexDirection::Column, JustifyContent::Center, 0)));
    ui.close();
    layout();
    const Rml::ComputedValues& cv = box->get_rml_element()->GetComputedValues();
    EXPECT_EQ(cv.display(), Rml::Style::Display::Flex);
    EXPECT_EQ(cv.flex_direction(), Rml::Style::FlexDirection::Column);
    EXPECT_EQ(cv.Keyword(Rml::PropertyId::JustifyContent), 2);
    EXPECT_EQ(box->get_id(), "Container-" + std::to_string(id.slot_id));
}

TEST_F(UiContextTest, TabOrderWrapsAround) {
    ui.open();
    Element* first = button(&ui.get_root_element());
    // The middle button keeps the two ends from being neighbours, so moving between them can only
    // come from wrapping.
    button(&ui.get_root_element());
    Element* last = button(&ui.get_root_element());
    ui.close();
    layout();
    EXPECT_EQ(find_next_tab_element(last->get_rml_element(), true), first->get_rml_element());
    EXPECT_EQ(find_next_tab_element(first->get_rml_element(), false), last->get_rml_element());
}

// Clock value in nanoseconds, set by the pulse test. It is at namespace scope so that a lambda
// without captures can read it.
int64_t test_now_ns = 0;

TEST(PulseColour, SwingsBetweenSecondaryLAndSecondary) {
    osemu::set_time_since_start_for_testing([] { return test_now_ns; });
    const Color light = *theme::get_theme_color(theme::color::SecondaryL);
    const Color base = *theme::get_theme_color(theme::color::Secondary);
    struct Case { int64_t ms; Color expected; };
    // The period is 750 ms: light at the start, the base colour halfway at 375, light again at
    // 750. 1125 is 750 + 375, so the base colour once more.
    for (Case c : {Case{0, light}, Case{750, light}, Case{375, base}, Case{1125, base}}) {
        test_now_ns = c.ms * 1000000;
        EXPECT_EQ(get_pulse_color(750), c.expected) << c.ms;
    }
    // The clock hook is global, so it is taken out again before other tests in the same process
    // could see the frozen time.
    osemu::set_time_since_start_for_testing(nullptr);
    // Halfway between 0 and 255 is 127.5, and the fraction is dropped. At 0 and 1 the ends come
    // back exactly.
    EXPECT_EQ(lerp_color(Color(0, 0, 0, 0), Color(255, 255, 255, 255), 0.5f), Color(127, 127, 127, 127));
    EXPECT_EQ(lerp_color(Color(10, 20, 30, 40), Color(1, 2, 3, 4), 0), Color(10, 20, 30, 40));
    EXPECT_EQ(lerp_color(Color(10, 20, 30, 40), Color(1, 2, 3, 4), 1), Color(1, 2, 3, 4));
}

} // namespace
} // namespace kravelui
