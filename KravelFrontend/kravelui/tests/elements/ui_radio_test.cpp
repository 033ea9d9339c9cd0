// Radio groups: the marked label, clicks and focus, indices out of range and the row's links.
#include "elements/widget_test_support.h"

#include <kravelui/elements/ui_radio.h>

#include <cmath>
#include <limits>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;

struct RadioRow {
    Radio* radio;
    std::vector<uint32_t> calls;
};

// Covers the initial mark, a click on the label already chosen, and a click on another one. Both
// callbacks write to one log, which shows their order as well as how often they run.
TEST_F(WidgetTest, ClickingALabelChoosesItAndFocusesIt) {
    Radio* r = make<Radio>(root());
    std::vector<std::string> calls;
    r->add_index_changed_callback([&](uint32_t i) { calls.push_back("A" + std::to_string(i)); });
    r->add_index_changed_callback([&](uint32_t i) { calls.push_back("B" + std::to_string(i)); });
    std::vector<bool> focus;
    r->set_focus_callback([&](bool on) { focus.push_back(on); });
    r->add_option("Off");
    // The first label added is chosen by itself, before any frame. This does not count as a
    // change, so the call log is still empty further down.
    EXPECT_EQ(r->get_index(), 0u);
    EXPECT_TRUE(r->get_option(0)->is_style_enabled("checked"));
    r->add_option("On");
    r->add_option("Auto");
    frame(0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(r->get_option(1)->get_rml_element()->GetInnerRML(), "On");
    EXPECT_EQ(colour(r->get_option(0), P::BorderBottomColor), theme_colour(color::Text));
    EXPECT_EQ(colour(r->get_option(1), P::BorderBottomColor), theme_colour(color::Text, 0));

    // Clicking the label that is already chosen moves focus to it but runs no index callback.
    click(r->get_option(0));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(rml->GetFocusElement(), r->get_option(0)->get_rml_element());
    click(r->get_option(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"A2", "B2"}));
    EXPECT_EQ(r->get_index(), 2u);
    EXPECT_FALSE(r->get_option(0)->is_style_enabled("checked"));
    EXPECT_TRUE(r->get_option(2)->is_style_enabled("checked"));
    EXPECT_TRUE(r->get_option(2)->get_primary_focus());
    EXPECT_FALSE(r->get_option(0)->get_primary_focus());
    // The first true comes from the click on label 0. Moving to label 2 reports the loss of one
    // label's focus and then the gain of the other's, so the group hears false and true although
    // focus stays within it.
    EXPECT_EQ(focus, (std::vector<bool>{true, false, true}));
    // The focused label pulses; its underline is the focus colour.
    frame(375);
    frame(375);
    EXPECT_EQ(colour(r->get_option(2), P::Color), theme_colour(color::Secondary));
    EXPECT_EQ(colour(r->get_option(2), P::BorderBottomColor), theme_colour(color::SecondaryA80));
}

TEST_F(WidgetTest, IndicesPastTheLabelsMarkNothing) {
    Radio* r = make<Radio>(root());
    int calls = 0;
    r->add_index_changed_callback([&](uint32_t) { ++calls; });
    for (const char* t : {"a", "b", "c", "d"}) r->add_option(t);
    frame(0);
    // Returns the index of the one marked label, -1 for none and -2 if several are marked. With 0
    // and 2 marked, n becomes 0 and then -2, so two marks can't be mistaken for one.
    auto marked = [&] {
        int n = -1;
        for (size_t i = 0; i < r->num_options(); ++i)
            if (r->get_option(i)->is_style_enabled("checked")) n = n == -1 ? int(i) : -2;
        return n;
    };
    // Four labels have the indices 0 to 3, so 4 is the first one past the end. It is stored as
    // given while no label is marked.
    r->set_index(4);
    EXPECT_EQ(r->get_index(), 4u);
    EXPECT_EQ(marked(), -1);
    EXPECT_EQ(calls, 0);
    struct Case { ElementValue value; int marked; uint32_t index; };
    // The cases build on each other. Fractions are cut, so 2.7 gives 2; the empty value changes
    // nothing and keeps the 3 set just before it. Negative, NaN and oversized numbers all store
    // 0xFFFFFFFF, and the last case shows that the group recovers from that.
    const Case cases[] = {
        {2.7f, 2, 2}, {1.2, 1, 1}, {3u, 3, 3}, {std::monostate{}, 3, 3},
        // Values no label can have mark none.
        {-1.0f, -1, 0xFFFFFFFFu}, {std::nan(""), -1, 0xFFFFFFFFu}, {1e12, -1, 0xFFFFFFFFu}, {0.0, 0, 0},
    };
    for (const Case& c : cases) {
        r->set_input_value(c.value);
        EXPECT_EQ(marked(), c.marked) << c.value.index();
        EXPECT_EQ(r->get_index(), c.index);
        EXPECT_EQ(std::get<uint32_t>(r->get_input_value()), c.index);
    }
    EXPECT_EQ(calls, 0);
    // The last case left index 0 chosen, and a click on the chosen label is no change. Moving the
    // index away first makes the click on label 0 count.
    r->set_index(7);
    click(r->get_option(0));
    EXPECT_EQ(calls, 1);
    // Unlike set_index, select_index runs the callbacks, but only for a real change: 0 is already
    // chosen here, 1 is not.
    r->select_index(0);
    EXPECT_EQ(calls, 1);
    r->select_index(1);
    EXPECT_EQ(calls, 2);
}

// A link set on the group is passed on by direction: right goes to the last label, left to the
// first, up to each of them. Between the labels, left and right lead to the neighbour.
TEST_F(WidgetTest, TheRowsLinksReachOnlyItsEnds) {
    Element* above = button(root());
    Radio* r = make<Radio>(root());
    for (const char* t : {"a", "b", "c"}) r->add_option(t);
    Element* beside = button(root());
    r->set_nav(NavDirection::Right, beside);
    r->set_nav(NavDirection::Left, above);
    r->set_nav(NavDirection::Up, above);
    frame(0);
    // Reads a label's navigation target as text. A link to an element is stored as a string of "#"
    // and its id; a keyword value is reported as "auto".
    auto nav = [&](size_t i, P side) -> std::string {
        const Rml::Property& p = computed(r->get_option(i), side);
        return p.unit == Rml::Property::STRING ? p.Get<std::string>() : "auto";
    };
    const std::string a = "#" + r->get_option(0)->get_id(), b = "#" + r->get_option(1)->get_id(),
                      c = "#" + r->get_option(2)->get_id();
    EXPECT_EQ(nav(0, P::NavRight), b);
    EXPECT_EQ(nav(1, P::NavRight), c);
    EXPECT_EQ(nav(2, P::NavRight), "#" + beside->get_id());
    EXPECT_EQ(nav(0, P::NavLeft), "#" + above->get_id());
    EXPECT_EQ(nav(1, P::NavLeft), a);
    EXPECT_EQ(nav(2, P::NavLeft), b);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(nav(i, P::NavUp), "#" + above->get_id());
}

TEST_F(WidgetTest, DisablingTheGroupDisablesEveryLabel) {
    Radio* r = make<Radio>(root());
    for (const char* t : {"a", "b"}) r->add_option(t);
    r->set_enabled(false);
    frame(0);
    // The group's state has to reach each label itself, since the labels are what takes focus and
    // clicks.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(r->get_option(i)->get_rml_element()->GetComputedValues().opacity(), 0.5f);
        EXPECT_EQ(computed(r->get_option(i), P::Focus).Get<int>(), int(Rml::Style::Focus::None));
        EXPECT_EQ(r->get_option(i)->get_rml_element()->GetComputedValues().cursor(), "");
    }
}

// A disabled label shows the value it stands for but is never chosen: not by a click, not by
// select_index, and the group's callbacks never hear it; set_index (showing a stored value) still
// marks it.
TEST_F(WidgetTest, ADisabledLabelIsNeverChosen) {
    Radio* r = make<Radio>(root());
    std::vector<uint32_t> calls;
    r->add_index_changed_callback([&](uint32_t i) { calls.push_back(i); });
    for (const char* t : {"None", "2X", "4X"}) r->add_option(t);
    // Starts from a label that is neither the default 0 nor the disabled 2, so a wrong choice in
    // either direction would show.
    r->set_index(1);
    r->get_option(2)->set_enabled(false);
    frame(0);
    click(r->get_option(2));
    EXPECT_EQ(r->get_index(), 1u);
    EXPECT_TRUE(r->get_option(1)->is_style_enabled("checked"));
    EXPECT_FALSE(r->get_option(2)->is_style_enabled("checked"));
    // A click on a disabled label must not give it focus either.
    EXPECT_NE(rml->GetFocusElement(), r->get_option(2)->get_rml_element());
    EXPECT_FALSE(r->get_option(2)->is_style_enabled("hover")) << "the pointer rests on it";
    r->select_index(2);
    EXPECT_EQ(r->get_index(), 1u);
    EXPECT_TRUE(calls.empty());
    // The whole row disabled: no label is chosen.
    r->set_enabled(false);
    // Label 0 was never disabled on its own, so here it is the group's state that blocks both the
    // click and select_index.
    click(r->get_option(0));
    r->select_index(0);
    EXPECT_EQ(r->get_index(), 1u);
    EXPECT_TRUE(calls.empty());
    r->set_index(2);
    EXPECT_TRUE(r->get_option(2)->is_style_enabled("checked")) << "a stored value shows";
    // Group and label are enabled again, and the index is 2 from set_index. The click on 0 is
    // therefore a change, and its entry is the only one since the test began.
    r->set_enabled(true);
    r->get_option(2)->set_enabled(true);
    frame(0);
    click(r->get_option(0));
    EXPECT_EQ(calls, (std::vector<uint32_t>{0}));
}

} // namespace
} // namespace kravelui
