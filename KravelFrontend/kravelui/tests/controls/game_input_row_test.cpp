// Game input rows: size and names, the clear or reset icon, binding texts, focus and hover, and
// the group wrapper's heading.
#include "elements/widget_test_support.h"

#include <kravelui/menus/ui_game_input_row.h>

namespace kravelui {
namespace {

using test::WidgetTest;
using P = Rml::PropertyId;
using theme::color;
using kravelinput::GameInput;
using kravelinput::InputField;

// Collects the callbacks of the rows as text in the order they arrive, so that a test can compare
// a whole sequence at once.
struct RowLog {
    std::vector<std::string> calls;
};

// Builds a row whose three callbacks write to the log: "focus", "bind input slot" and "clear
// input" followed by reset or trash. The callbacks hold the log by reference, so it must live as
// long as the rows do.
GameInputRow* make_row(WidgetTest* t, ContextId ui, Element* parent, const std::string& name, GameInput input,
                       bool clearable, RowLog& log) {
    (void)t;
    GameInputContext c{name, "", input, clearable};
    return ui.create_element<GameInputRow>(
        parent, c, [&log] { log.calls.push_back("focus"); },
        [&log](GameInput i, int slot) { log.calls.push_back("bind " + std::to_string(uint32_t(i)) + " " + std::to_string(slot)); },
        [&log](GameInput i, bool reset) { log.calls.push_back("clear " + std::to_string(uint32_t(i)) + (reset ? " reset" : " trash")); });
}

// Keeps one log for all rows of a test, so presses on different rows end up in a single sequence.
class GameInputRowTest : public WidgetTest {
protected:
    GameInputRow* row(const std::string& name, GameInput input, bool clearable) {
        return make_row(this, ui, root(), name, input, clearable, log);
    }
    RowLog log;
};

// The clearable flag decides the kind of row: a clearable one shows the trash icon in the danger
// style, the others show the reset icon in the warning style.
TEST_F(GameInputRowTest, RowIs64DpWithNamedSlotsAndTheIconOfItsKind) {
    struct Case { const char* name; GameInput input; bool clearable; const char* icon; ButtonStyle style; };
    const Case cases[] = {
        {"Start", GameInput::START, true, "icons/Trash.svg", ButtonStyle::Danger},
        {"Toggle Menu", GameInput::TOGGLE_MENU, false, "icons/Reset.svg", ButtonStyle::Warning},
        {"Accept (Menu)", GameInput::ACCEPT_MENU, false, "icons/Reset.svg", ButtonStyle::Warning},
    };
    std::vector<GameInputRow*> rows;
    for (const Case& c : cases) rows.push_back(row(c.name, c.input, c.clearable));
    frame(0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        GameInputRow* r = rows[i];
        EXPECT_NEAR(border_size(r).y, 64.0f, 1e-3);
        EXPECT_EQ(r->debug_name, std::string("GameInputRow (") + c.name + ")");
        ASSERT_EQ(r->get_binding_buttons().size(), 2u);
        // Slots are numbered from zero, so the second slot is called Binding 1.
        EXPECT_EQ(r->get_binding_buttons()[1]->debug_name, std::string("BindingButton (") + c.name + " Binding 1)");
        // The first slot alone is marked as the primary focus of the two.
        EXPECT_TRUE(r->get_binding_buttons()[0]->get_primary_focus());
        EXPECT_FALSE(r->get_binding_buttons()[1]->get_primary_focus());
        EXPECT_EQ(r->get_icon_button()->get_icon()->get_rml_element()->GetAttribute<std::string>("src", ""), c.icon);
        EXPECT_EQ(r->get_icon_button()->get_style(), c.style);
        // The scroll box stands 16 dp out on every side.
        EXPECT_NEAR(border_size(r->get_scroll_buffer()).y, 64.0f + 32.0f, 1e-3);
    }
    // The id is built from the slot_id and not from the name, which rows may share, as the rows
    // named R in a later test do.
    EXPECT_EQ(rows[0]->get_id(), "GameInputRow-" + std::to_string(rows[0]->get_resource_id().slot_id));

    click(rows[0]->get_binding_buttons()[1]);
    click(rows[0]->get_icon_button());
    click(rows[1]->get_binding_buttons()[0]);
    click(rows[1]->get_icon_button());
    std::vector<std::string> presses;
    // The clicks may also move the focus, and that is logged too. Those entries are dropped so
    // that the presses alone are compared.
    for (const std::string& s : log.calls)
        if (s != "focus") presses.push_back(s);
    // 9 is START and 18 is TOGGLE_MENU, the numeric values of the two inputs. "bind 9 1" is
    // therefore the second slot of START, and the last word shows which kind of clearing the row
    // asked for.
    EXPECT_EQ(presses, (std::vector<std::string>{"bind 9 1", "clear 9 trash", "bind 18 0", "clear 18 reset"}));
}

// update_bindings compares a slot's new binding with the stored one and sets the text only if they
// differ. Recording ends in either case, which the first update shows by changing nothing else.
TEST_F(GameInputRowTest, BindingTextsChangeOnlyWithTheBindingAndRecordingEnds) {
    GameInputRow* r = row("A", GameInput::A, true);
    frame(0);
    BindingButton* s0 = r->get_binding_buttons()[0];
    BindingButton* s1 = r->get_binding_buttons()[1];
    // An empty binding equals the stored one: a text shown by other means stays.
    s0->set_binding_text("kept");
    s0->set_recording(true);
    r->update_bindings({InputField{}, InputField{}});
    EXPECT_EQ(s0->get_binding_text(), "kept");
    EXPECT_FALSE(s0->is_recording());

    const InputField j = kravelinput::key_binding(13);  // SDL_SCANCODE_J
    const InputField unknown{kravelinput::InputType::ControllerButton, 99};
    // Button 99 has no known name, so the slot falls back to the text UNKNOWN and shows the
    // question icon in place of the glyph.
    r->update_bindings({j, unknown});
    // The texts could be read at once, but the visibility checks below use computed styles, which
    // need a frame.
    frame(16);
    EXPECT_EQ(s0->get_binding_text(), j.to_string());
    EXPECT_EQ(s0->get_binding_text(), "\xEF\xBC\xAA");  // the key table's full-width J
    EXPECT_EQ(s1->get_binding_text(), "UNKNOWN");
    auto shown = [](Element* e) { return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None; };
    EXPECT_TRUE(shown(s1->get_question_icon()));
    EXPECT_FALSE(shown(s1->get_glyph_label()));
    EXPECT_FALSE(shown(s0->get_question_icon()));

    // Unchanged bindings are not set again; a cleared one is.
    s0->set_binding_text("other");
    // The first slot gets the same key again and keeps "other". The second goes from the unknown
    // button to an empty binding, which is a change, so its text is emptied.
    r->update_bindings({j, InputField{}});
    EXPECT_EQ(s0->get_binding_text(), "other");
    EXPECT_EQ(s1->get_binding_text(), "");
}

TEST_F(GameInputRowTest, FocusAndHoverLightTheRowAndReport) {
    GameInputRow* r = row("B", GameInput::B, true);
    frame(0);
    // Reads the colour anew at every call, so it has to follow a frame to see the latest style.
    auto background = [&] { return colour(r, P::BackgroundColor); };
    EXPECT_EQ(background(), theme_colour(color::Transparent));
    r->process_event({EventType::Hover, EventHover{true}});
    frame(16);
    EXPECT_EQ(background(), theme_colour(color::ElevatedSoft));
    r->process_event({EventType::Hover, EventHover{false}});
    frame(32);
    EXPECT_EQ(background(), theme_colour(color::Transparent));
    r->process_event({EventType::Focus, EventFocus{true}});
    r->process_event({EventType::Focus, EventFocus{false}});
    // Four events went in and two reports came out, so the row does not report every event it
    // receives.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"focus", "focus"}));
    EXPECT_FALSE(r->is_style_enabled("cont_opt_active"));
}

// Enter on a focused slot that the wheel has since scrolled out of its list starts nothing; once
// the slot shows again, Enter starts its scan.
TEST_F(GameInputRowTest, ASlotScrolledOutOfItsListStartsNoScan) {
    Element* list = ui.create_element(root(), 0, "div", false);
    list->set_display(Display::Block);
    // Four rows of 64 dp make 256 dp in a list 100 dp high, which leaves enough to scroll the
    // first row fully out of view.
    list->set_height(100.0f, Unit::Dp);
    list->set_overflow_y(Overflow::Auto);
    std::vector<GameInputRow*> rows;
    for (GameInput i : {GameInput::A, GameInput::B, GameInput::Z, GameInput::START})
        rows.push_back(make_row(this, ui, list, "R", i, true, log));
    frame(0);
    BindingButton* slot = rows[0]->get_binding_buttons()[0];
    ASSERT_TRUE(slot->focus());
    frame(16);
    // The offset asked for lies far beyond the end, and RmlUi limits it to the largest one
    // possible.
    list->get_rml_element()->SetScrollTop(1000);
    frame(32);
    // Makes sure the first row is really out of view. The bound is 96 px, which is the full height
    // of a 64 dp row at a ratio of 1.5 and more than that at 1.
    ASSERT_GT(list->get_rml_element()->GetScrollTop(), 64.0f * 1.5f);
    // Focusing the slot may have been logged already. Emptying the log here means that whatever is
    // found later comes from the key presses.
    log.calls.clear();
    key(Rml::Input::KI_RETURN);
    EXPECT_EQ(log.calls, std::vector<std::string>{});
    EXPECT_FALSE(slot->is_recording());
    list->get_rml_element()->SetScrollTop(0);
    frame(48);
    // The slot was not focused again, so this also shows that it kept the focus while it was out
    // of view. The log then holds exactly one entry, the scan of slot 0.
    key(Rml::Input::KI_RETURN);
    EXPECT_EQ(log.calls, std::vector<std::string>{"bind " + std::to_string(uint32_t(GameInput::A)) + " 0"});
    EXPECT_TRUE(slot->is_recording());
}

// An empty title gives no heading element at all, not an empty one. Neither wrapper has any rows
// here, so the heading is the single child of the titled one.
TEST_F(GameInputRowTest, WrapperHeadingOnlyWithATitle) {
    GameInputRowsWrapper* plain = make<GameInputRowsWrapper>(root(), std::string(), false);
    GameInputRowsWrapper* menu = make<GameInputRowsWrapper>(root(), std::string("Menu Inputs"), true);
    frame(0);
    EXPECT_TRUE(plain->get_children().empty());
    EXPECT_FALSE(plain->is_menu_group);
    EXPECT_TRUE(menu->is_menu_group);
    ASSERT_EQ(menu->get_children().size(), 1u);
    Element* heading = menu->get_children()[0];
    EXPECT_EQ(heading->get_rml_element()->GetInnerRML(), "Menu Inputs");
    EXPECT_EQ(colour(heading, P::Color), theme_colour(color::PrimaryL));
    EXPECT_FLOAT_EQ(dp(heading, P::MarginTop), 24);
    EXPECT_FLOAT_EQ(dp(heading, P::MarginLeft), 20);
    EXPECT_FLOAT_EQ(dp(heading, P::MarginBottom), 8);
    // The size is compared with the theme's own typography entry, so the test follows a change of
    // the theme.
    EXPECT_FLOAT_EQ(dp(heading, P::FontSize), theme::get_typography(theme::Typography(5))->size);
}

} // namespace
} // namespace kravelui
