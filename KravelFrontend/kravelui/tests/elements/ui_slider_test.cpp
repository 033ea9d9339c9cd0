// Sliders: the value text (against Python's % formatting), snapping, keys, pointer presses and
// programmatic values.
#include "elements/widget_test_support.h"

#include <kravelui/elements/ui_slider.h>

#include <cstdio>
#include <limits>
#include <sstream>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;

// Writes the program to a temporary file, runs it with python3 and returns what it printed. The
// result is empty if the file can't be created or nothing is printed; error output is not
// captured, so a failing script also shows up as missing text.
std::string run_python(const std::string& program) {
    // mkstemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/kravel-slider-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* f = fdopen(fd, "w");
    std::fputs(program.c_str(), f);
    // Closing flushes the buffered program to disk before python3 opens it, and closes fd along
    // with the stream.
    std::fclose(f);
    std::string out;
    if (FILE* p = popen(("python3 " + std::string(path)).c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    std::remove(path);
    return out;
}

// Expected texts come from Python's own % operator, so they are not worked out by hand. 1e40 with
// two decimals has 41 digits, a point and two more, 44 characters, of which 31 remain.
TEST_F(WidgetTest, ValueTextsMatchPythonsFormattingCutAt31Bytes) {
    struct Case { SliderType type; double value; int precision; const char* python; };
    // Percent and Integer cut towards zero, so 49.9 gives 49 and -49.9 gives -49, and they ignore
    // the precision, as 7.99 with 3 shows. Decimal rounds and keeps the sign: -0.4 without
    // decimals is "-0". An unknown type is formatted like Integer.
    const Case cases[] = {
        {SliderType::Decimal, 50, 0, "'%.*f' % (0, 50.0)"},
        {SliderType::Decimal, 50, 2, "'%.*f' % (2, 50.0)"},
        {SliderType::Decimal, -7.125, 2, "'%.*f' % (2, -7.125)"},
        {SliderType::Decimal, -0.4, 0, "'%.*f' % (0, -0.4)"},
        {SliderType::Decimal, 1e40, 2, "'%.*f' % (2, 1e40)"},
        {SliderType::Decimal, -1e300, 0, "'%.*f' % (0, -1e300)"},
        {SliderType::Percent, 49.9, 0, "'%d%%' % 49"},
        {SliderType::Percent, -49.9, 0, "'%d%%' % -49"},
        {SliderType::Integer, 7.99, 3, "'%d' % 7"},
        {SliderType::Integer, -7.99, 0, "'%d' % -7"},
        // Whole numbers saturate at the int range; NaN shows 0.
        {SliderType::Integer, 1e40, 0, "'%d' % 2147483647"},
        {SliderType::Percent, -1e40, 0, "'%d%%' % -2147483648"},
        {SliderType::Integer, std::numeric_limits<double>::quiet_NaN(), 0, "'%d' % 0"},
        {SliderType(7), 12.5, 0, "'%d' % 12"},
    };
    std::string program;
    // One print per case lets a single interpreter run serve them all, with the answers read back
    // line by line in the same order. The parentheses make the slice apply to the finished text
    // and not to the operand after the % sign.
    for (const Case& c : cases) program += std::string("print((") + c.python + ")[:31])\n";
    const std::string out = run_python(program);
    ASSERT_FALSE(out.empty()) << "python3 gave no answer";
    std::stringstream lines(out);
    for (const Case& c : cases) {
        std::string expected;
        std::getline(lines, expected);
        EXPECT_EQ(format_slider_value(c.type, c.value, c.precision), expected) << c.python;
    }
    // The label shows the same text.
    Slider* s = make<Slider>(root(), SliderType::Decimal);
    s->set_precision(2);
    s->set_value(1e40);
    frame(0);
    EXPECT_EQ(s->get_value_label()->get_rml_element()->GetInnerRML(), format_slider_value(SliderType::Decimal, 1e40, 2));
    EXPECT_EQ(s->get_value_label()->get_rml_element()->GetInnerRML().size(), 31u);
}

// The handle's position is a percentage of the track, so it needs no pixel width. A new slider's
// 50 sits at 50 percent, which fits a range of 0 to 100.
TEST_F(WidgetTest, ANewSliderShowsFiftyInTheMiddle) {
    struct Case { SliderType type; const char* text; };
    for (Case c : {Case{SliderType::Decimal, "50"}, Case{SliderType::Percent, "50%"}, Case{SliderType::Integer, "50"}}) {
        Slider* s = make<Slider>(root(), c.type);
        frame(0);
        EXPECT_EQ(s->get_value_label()->get_rml_element()->GetInnerRML(), c.text);
        EXPECT_FLOAT_EQ(length(s->get_handle(), P::Left), 50);
        EXPECT_EQ(computed(s->get_handle(), P::Left).unit, Rml::Property::PERCENT);
        EXPECT_DOUBLE_EQ(std::get<double>(s->get_input_value()), 50.0);
    }
}

TEST_F(WidgetTest, StepsSnapHalvesAwayFromZeroAndKeysStayInRange) {
    Slider* s = make<Slider>(root(), SliderType::Integer);
    std::vector<double> calls;
    s->add_value_changed_callback([&](double v) { calls.push_back(v); });
    s->set_min_value(-100);
    s->set_step_value(5);
    struct Case { double in, out; };
    // Values snap to multiples of the step counted from zero, not from the minimum: 7.5 / 5 = 1.5
    // rounds to 2 and gives 10, and -7.5 gives -10. 7.4 / 5 = 1.48 rounds to 1 and gives 5. For
    // 1e11 the quotient is 2e10, beyond 32 bits.
    for (Case c : {Case{7.5, 10}, Case{-7.5, -10}, Case{7.4, 5}, Case{-7.4, -5}, Case{2.5, 5},
                   // A quotient past the 32-bit range is left as it is.
                   Case{1e11, 1e11}, Case{-2e10, -2e10}}) {
        s->set_value(c.in);
        EXPECT_DOUBLE_EQ(s->get_value(), c.out) << c.in;
    }
    // NaN is stored as it is, but the handle must still get a usable position, the left end.
    s->set_value(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(s->get_value()));
    EXPECT_FLOAT_EQ(s->get_handle_percent(), 0);
    EXPECT_TRUE(calls.empty());

    // Puts the value at the top of the range. The right key then has nowhere to go and must not
    // report a change, while the left key moves one step of 5 down to 95.
    s->set_min_value(0);
    s->set_value(100);
    frame(0);
    ASSERT_TRUE(s->focus());
    key(Rml::Input::KI_RIGHT);
    EXPECT_TRUE(calls.empty());
    key(Rml::Input::KI_LEFT);
    EXPECT_EQ(calls, std::vector<double>{95});
    key(Rml::Input::KI_UP);
    EXPECT_EQ(calls.size(), 1u);
    // Focus stays: left and right are the slider's own.
    EXPECT_EQ(rml->GetFocusElement(), s->get_rml_element());
    // A step of zero leaves the keys nothing to move by, so no change is reported.
    s->set_step_value(0);
    key(Rml::Input::KI_LEFT);
    EXPECT_EQ(calls.size(), 1u);
}

// Values set by code may lie outside the range. Value and text keep 150 while the handle stops at
// 100 percent, and -3 puts it at 0. None of these setters runs the callback.
TEST_F(WidgetTest, ProgrammaticValuesAreStoredAndOnlyTheHandleIsClamped) {
    Slider* s = make<Slider>(root(), SliderType::Integer);
    int calls = 0;
    s->add_value_changed_callback([&](double) { ++calls; });
    s->set_value(150);
    frame(0);
    EXPECT_DOUBLE_EQ(s->get_value(), 150);
    EXPECT_EQ(s->get_value_label()->get_rml_element()->GetInnerRML(), "150");
    EXPECT_FLOAT_EQ(length(s->get_handle(), P::Left), 100);
    s->set_value(-3);
    EXPECT_FLOAT_EQ(s->get_handle_percent(), 0);
    s->set_input_value(25.0f);
    EXPECT_FLOAT_EQ(s->get_handle_percent(), 25);
    // An empty range puts the handle at the left end.
    s->set_min_value(40);
    s->set_max_value(40);
    s->set_value(40);
    EXPECT_FLOAT_EQ(s->get_handle_percent(), 0);
    EXPECT_EQ(calls, 0);
}

// The row gives the track a known width and some space above. Positions are read from the layout
// after the first frame and turned into whole pixels for the mouse.
TEST_F(WidgetTest, PressesOnTheTrackSetTheValueAndFocus) {
    Element* row = ui.create_element(root(), 0, "div", false);
    row->set_width(400, Unit::Dp);
    row->set_margin_top(50, Unit::Dp);
    Slider* s = make<Slider>(row, SliderType::Integer);
    s->set_step_value(1);
    std::vector<double> calls;
    s->add_value_changed_callback([&](double v) { calls.push_back(v); });
    frame(0);
    Clickable* area = s->get_track_area();
    const float left = area->get_absolute_left(), width = area->get_client_width();
    ASSERT_GT(width, 100);
    EXPECT_NEAR(left, 80, 0.5);  // after the 60 dp text and its 20 dp margin
    const int y = int(s->get_track()->get_absolute_top() + 1);
    // A quarter of the way along gives 25. The tolerance of 1 allows for the pixel being cut to a
    // whole number and the value snapping to the step. Press and release in one spot count as a
    // single change.
    click_at(int(left + width / 4), y);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_NEAR(s->get_value(), 25, 1);
    EXPECT_EQ(rml->GetFocusElement(), s->get_rml_element());
    // Dragged beyond the ends: the maximum and the minimum.
    calls.clear();
    // The drag leaves the track on both sides and once also downwards, and it must keep following
    // the pointer. The press at the middle gives about 50, 40 px past the right end gives 100 and
    // 60 px before the left end gives 0.
    input([&] {
        rml->ProcessMouseMove(int(left + width / 2), y, 0);
        rml->ProcessMouseButtonDown(0, 0);
        rml->ProcessMouseMove(int(left + width + 40), y + 30, 0);
        rml->ProcessMouseMove(int(left - 60), y, 0);
        rml->ProcessMouseButtonUp(0, 0);
    });
    // Further calls between the first and the last two are allowed, so the ends are checked by
    // their place in the list. The assertion also keeps the index arithmetic below in range.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_NEAR(calls[0], 50, 1);
    EXPECT_DOUBLE_EQ(calls[calls.size() - 2], 100);
    EXPECT_DOUBLE_EQ(calls.back(), 0);
    // A right-button press does nothing.
    const size_t n = calls.size();
    click_at(int(left + width / 2), y, 1);
    EXPECT_EQ(calls.size(), n);
    // The focused handle pulses; disabled it is grey and leaves focus navigation.
    frame(375);
    frame(375);
    EXPECT_EQ(colour(s->get_handle(), P::BackgroundColor), theme_colour(theme::color::Secondary));
    // The handle was pulsing with focus; disabling must replace that colour and also set focus to
    // None, which takes the slider out of navigation.
    s->set_enabled(false);
    frame(400);
    EXPECT_EQ(colour(s->get_handle(), P::BackgroundColor), theme_colour(theme::color::BW25));
    EXPECT_EQ(computed(s, P::Focus).Get<int>(), int(Rml::Style::Focus::None));
}

} // namespace
} // namespace kravelui
