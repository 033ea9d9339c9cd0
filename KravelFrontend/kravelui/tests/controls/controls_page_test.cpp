// The controls page: the single-player mappings with the device toggle, binding scans and the
// prompts they refresh, and the multiplayer players view with its cards and profile editing.
#include "elements/widget_test_support.h"

#include <kravelui/menus/ui_config_page_controls.h>

#include <kravelinput/kravelinput.h>

namespace kravelui {
namespace {

using P = Rml::PropertyId;
using kravelinput::GameInput;
using kravelinput::InputDevice;

// The callback installed in SetUp captures nothing, so it counts in this namespace-scope variable.
// SetUp sets it back to zero, or the counts of one test would run on into the next.
int prompt_refreshes = 0;

// Gives the tests a page inside a box of fixed size, over freshly initialised input profiles. It
// starts in single-player mode; the multiplayer tests switch over through keyboard_players before
// they build the page.
class ControlsPageTest : public test::WidgetTest {
protected:
    // The base set-up runs first because ui and root() are used further down. The input state is
    // reset before the default profiles are made, so bindings changed by an earlier test cannot
    // leak into this one.
    void SetUp() override {
        WidgetTest::SetUp();
        kravelinput::reset_input_state();
        kravelinput::init_default_profiles();
        kravelinput::set_single_player_mode(true);
        prompt_refreshes = 0;
        ConfigPageControls::set_prompts_refresh([] { ++prompt_refreshes; });
        box = ui.create_element(root(), 0, "div", false);
        // The fixed size makes the scrolling tests meaningful: 24 rows of 64 dp need 1536 dp, more
        // than the 1000 dp of the box, so the list has to scroll.
        box->set_width(1600.0f, Unit::Dp);
        box->set_height(1000.0f, Unit::Dp);
        box->set_display(Display::Flex);
    }
    // The prompts callback is set on the class and not on a page, so it would outlive this test if
    // it were not removed here.
    void TearDown() override {
        ConfigPageControls::set_prompts_refresh(nullptr);
        kravelinput::reset_input_state();
        WidgetTest::TearDown();
    }
    // Call this once the input state is arranged, since the tests expect the page to show the mode
    // and the players that were set before it was built.
    ConfigPageControls* page() { return make<ConfigPageControls>(box); }
    // Searches the rows of both groups. It gives nullptr for an input without a row, and the tests
    // use the result unchecked, so pass only inputs that the page lists.
    GameInputRow* row(ConfigPageControls* p, GameInput input) {
        for (GameInputRow* r : p->get_input_rows())
            if (r->get_input() == input) return r;
        return nullptr;
    }
    // Looks at the element's own computed display. A child of a hidden parent still counts as
    // shown, and a change has to go through a frame before it can be seen here.
    static bool shown(Element* e) { return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None; }
    // Multiplayer with n keyboard players assigned.
    void keyboard_players(uint64_t n) {
        // The mode and the counts are set before the assignment starts, and the players join
        // between its start and its confirmation.
        kravelinput::set_single_player_mode(false);
        kravelinput::set_player_counts(1, n);
        kravelinput::start_player_assignment();
        // One call adds one player, and the keyboard may be added repeatedly: n = 5 leaves players
        // 0 to 4 all on the keyboard.
        for (uint64_t i = 0; i < n; ++i) kravelinput::add_keyboard_player();
        kravelinput::confirm_player_assignment();
    }
    Element* box = nullptr;
};

// Checks the controller view first, then flips the device toggle on the same page. The pointers to
// both wrappers are used again after the click, so the test also relies on the groups outliving
// the change of device.
TEST_F(ControlsPageTest, SinglePlayerListsTheControllerProfileThenTheKeyboard) {
    ConfigPageControls* p = page();
    frame(0);
    EXPECT_FALSE(p->is_multiplayer());
    EXPECT_FALSE(shown(p->header));
    EXPECT_EQ(p->get_header_label(), nullptr);
    ASSERT_NE(p->get_device_toggle(), nullptr);
    EXPECT_FALSE(p->get_device_toggle()->is_checked());
    EXPECT_EQ(p->get_profile(), kravelinput::get_sp_controller_profile());
    ASSERT_EQ(p->get_input_row_wrappers().size(), 2u);
    // The count runs over both groups, so it includes the menu inputs.
    EXPECT_EQ(p->get_input_rows().size(), 24u);
    GameInputRowsWrapper* game = p->get_input_row_wrappers()[0];
    GameInputRowsWrapper* menu = p->get_input_row_wrappers()[1];
    EXPECT_TRUE(menu->is_menu_group);
    EXPECT_TRUE(shown(menu));
    EXPECT_EQ(menu->get_children().at(0)->get_rml_element()->GetInnerRML(), "Menu Inputs");
    // The 8 dp below the list belongs to the last group showing. While the menu group follows, the
    // game group has 0 at its bottom; once the menu group is hidden, the game group gets the 8.
    EXPECT_FLOAT_EQ(dp(game, P::MarginTop), 8);
    EXPECT_FLOAT_EQ(dp(game, P::MarginBottom), 0);
    EXPECT_FLOAT_EQ(dp(menu, P::MarginBottom), 8);
    const int cont = kravelinput::get_sp_controller_profile();
    // The expected text comes from the profile and not from a literal, so a change of the default
    // mapping does not break the test.
    EXPECT_EQ(row(p, GameInput::A)->get_binding_buttons()[0]->get_binding_text(),
              kravelinput::get_input_binding(cont, GameInput::A, 0).to_string());
    EXPECT_EQ(row(p, GameInput::TOGGLE_MENU)->get_icon_button()->get_icon()->get_rml_element()->GetAttribute<std::string>("src", ""),
              "icons/Reset.svg");

    // The unchecked toggle stands for the controller and the checked one for the keyboard. The
    // menu group is then hidden but still exists.
    click(p->get_device_toggle());
    frame(500);
    EXPECT_TRUE(p->is_editing_keyboard());
    EXPECT_EQ(p->get_profile(), kravelinput::get_sp_keyboard_profile());
    EXPECT_FALSE(shown(menu));
    EXPECT_FLOAT_EQ(dp(game, P::MarginTop), 8);
    EXPECT_FLOAT_EQ(dp(game, P::MarginBottom), 8);
    EXPECT_EQ(row(p, GameInput::A)->get_binding_buttons()[0]->get_binding_text(),
              kravelinput::get_input_binding(kravelinput::get_sp_keyboard_profile(), GameInput::A, 0).to_string());
}

// Follows one binding through scan, clear and reset, then a cancelled scan on a game input. The
// prompt counter is read along the way to tell which of these steps refresh the prompts.
TEST_F(ControlsPageTest, ScansOfMenuInputsRefreshThePromptsAndClearsDoNot) {
    ConfigPageControls* p = page();
    frame(0);
    const int cont = kravelinput::get_sp_controller_profile();
    // The row lies below the list's bottom: scrolled into view, the click lands where it shows.
    BindingButton* slot = row(p, GameInput::BACK_MENU)->get_binding_buttons()[0];
    slot->scroll_into_view(false);
    frame(0);
    // Confirms that the list really scrolled. With an offset of 0 the row would have been in view
    // from the start, and the click would prove nothing about scrolled rows.
    EXPECT_GT(p->body->left->get_children().at(0)->get_rml_element()->GetScrollTop(), 0.0f);
    click(slot);
    EXPECT_TRUE(kravelinput::is_binding_scan_active());
    EXPECT_TRUE(row(p, GameInput::BACK_MENU)->get_binding_buttons()[0]->is_recording());
    frame(16);
    // The scan is still running at this frame, so the count stays at 0. It goes to 1 in the frame
    // after finish_binding_scan has delivered the button.
    EXPECT_EQ(prompt_refreshes, 0);
    kravelinput::finish_binding_scan(kravelinput::button_binding(3));
    frame(32);
    EXPECT_EQ(prompt_refreshes, 1);
    EXPECT_EQ(kravelinput::get_input_binding(cont, GameInput::BACK_MENU, 0), kravelinput::button_binding(3));
    EXPECT_FALSE(row(p, GameInput::BACK_MENU)->get_binding_buttons()[0]->is_recording());
    EXPECT_EQ(row(p, GameInput::BACK_MENU)->get_binding_buttons()[0]->get_binding_text(),
              kravelinput::button_binding(3).to_string());

    // For this input the icon empties the binding, whereas the TOGGLE_MENU row carries the reset
    // icon.
    click(row(p, GameInput::BACK_MENU)->get_icon_button());
    frame(48);
    EXPECT_TRUE(kravelinput::get_input_binding(cont, GameInput::BACK_MENU, 0).empty());
    EXPECT_EQ(row(p, GameInput::BACK_MENU)->get_binding_buttons()[0]->get_binding_text(), "");
    click(p->get_reset_button());
    frame(64);
    EXPECT_EQ(kravelinput::get_input_binding(cont, GameInput::BACK_MENU, 0),
              kravelinput::get_default_mapping(InputDevice::Controller, GameInput::BACK_MENU).at(0));
    // A game input's scan leaves the prompts alone; a cancelled scan keeps the binding.
    const kravelinput::InputField before = kravelinput::get_input_binding(cont, GameInput::A, 1);
    click(row(p, GameInput::A)->get_binding_buttons()[1]);
    kravelinput::cancel_binding_scan();
    frame(80);
    // This 1 is still the one from the finished scan. The clear, the reset of the profile and the
    // cancelled scan have all happened since and added nothing.
    EXPECT_EQ(prompt_refreshes, 1);
    EXPECT_EQ(kravelinput::get_input_binding(cont, GameInput::A, 1), before);
    EXPECT_FALSE(row(p, GameInput::A)->get_binding_buttons()[1]->is_recording());

    // Descriptions: the menu inputs have one, the game inputs none.
    row(p, GameInput::BACK_MENU)->process_event({EventType::Hover, EventHover{true}});
    frame(96);
    EXPECT_EQ(p->get_description()->get_rml_element()->GetInnerRML(),
              "In the kravel interface, returns to the header or backs out to a previous menu.");
    // The first row gets no hover-off event. The newer hover simply takes over the description,
    // and an input without one empties the text.
    row(p, GameInput::A)->process_event({EventType::Hover, EventHover{true}});
    frame(112);
    EXPECT_EQ(p->get_description()->get_rml_element()->GetInnerRML(), "");
}

// Goes from the players view into the mappings of one player and back, and checks at both ends
// which header parts show and where the focus lands.
TEST_F(ControlsPageTest, FivePlayersMakeTwoRowsAndEditingComesBackToTheCard) {
    keyboard_players(5);
    ConfigPageControls* p = page();
    frame(0);
    EXPECT_TRUE(p->is_multiplayer());
    EXPECT_TRUE(shown(p->header));
    ASSERT_NE(p->get_assign_players_button(), nullptr);
    EXPECT_TRUE(shown(p->get_assign_players_button()));
    EXPECT_FALSE(shown(p->footer));
    EXPECT_FALSE(shown(p->body->right));
    const std::vector<Element*>& rows = p->body->left->get_children();
    ASSERT_EQ(rows.size(), 2u);
    // A row has four places. Five players fill the first row and put one card in the second, whose
    // other three places are taken by fillers 256 dp wide, the width of a card.
    EXPECT_EQ(rows[0]->get_children().size(), 4u);
    ASSERT_EQ(rows[1]->get_children().size(), 4u);
    EXPECT_EQ(rows[1]->get_children()[0]->get_type_name(), "PlayerCard");
    for (size_t k = 1; k < 4; ++k) EXPECT_FLOAT_EQ(dp(rows[1]->get_children()[k], P::Width), 256);
    // The negative margin pulls the second row up by 64 dp. The last row has nothing below it to
    // pull and keeps 0.
    EXPECT_FLOAT_EQ(dp(rows[0], P::MarginBottom), -64);
    EXPECT_FLOAT_EQ(dp(rows[1], P::MarginBottom), 0);
    // Fillers are not counted here: the two rows have eight children, but five of them are cards.
    EXPECT_EQ(p->get_player_cards().size(), 5u);

    // Cards are indexed from zero like the players, so index 3 here is the same player 3 whose
    // keyboard profile is looked up below.
    click(p->get_player_cards()[3]->get_edit_profile_button());
    frame(16);
    EXPECT_TRUE(p->is_showing_mappings());
    const int profile = kravelinput::get_player_input_profile(3, InputDevice::Keyboard);
    EXPECT_EQ(p->get_profile(), profile);
    ASSERT_NE(p->get_header_label(), nullptr);
    EXPECT_EQ(p->get_header_label()->get_rml_element()->GetInnerRML(), "Editing: " + kravelinput::get_input_profile_name(profile));
    EXPECT_TRUE(shown(p->get_go_back_button()));
    EXPECT_FALSE(shown(p->get_assign_players_button()));
    // Opening the mappings moves the focus to the first slot of the first row, so keys work
    // without a click.
    EXPECT_EQ(ui.get_focused_element(), p->get_input_rows().at(0)->get_binding_buttons()[0]);
    // A keyboard profile lists no menu inputs.
    EXPECT_FALSE(shown(p->get_input_row_wrappers().back()));

    click(p->get_go_back_button());
    frame(32);
    frame(48);
    EXPECT_FALSE(p->is_showing_mappings());
    // The card is fetched again by its index, so the check holds even if the page built new cards
    // on the way back.
    EXPECT_EQ(ui.get_focused_element(), p->get_player_cards()[3]->get_edit_profile_button());
    // In multiplayer the label exists and is hidden, while the single-player page has no label at
    // all.
    EXPECT_FALSE(shown(p->get_header_label()));
}

// Asking to edit a player without a profile still selects that player, but the mappings stay
// closed because there is nothing to edit.
TEST_F(ControlsPageTest, APlayerWithoutAProfileStaysInThePlayersView) {
    keyboard_players(2);
    // A profile of -1 means that none is chosen.
    kravelinput::set_player_input_profile(1, -1, InputDevice::Keyboard);
    ConfigPageControls* p = page();
    frame(0);
    p->edit_player_profile(1);
    frame(16);
    EXPECT_FALSE(p->is_showing_mappings());
    EXPECT_EQ(p->get_player(), 1);
    EXPECT_EQ(p->get_player_cards().size(), 2u);
    // A profile chosen on a card applies at once; the view stays.
    const int sp = kravelinput::get_sp_keyboard_profile();
    p->assign_player_profile(1, sp);
    EXPECT_EQ(kravelinput::get_player_input_profile(1, InputDevice::Keyboard), sp);
    EXPECT_FALSE(p->is_showing_mappings());
    EXPECT_EQ(active_controls_page.load(), p);
}

// Down from the first slot to the last row: the focus reaches every row, each row shows it as the
// pointer's hover does (highlight and description), and the list scrolls so that the focused
// row keeps 16 dp inside it.
TEST_F(ControlsPageTest, KeysWalkEveryRowAndTheListFollowsTheFocus) {
    ConfigPageControls* p = page();
    frame(0);
    const std::vector<GameInputRow*>& rows = p->get_input_rows();
    ASSERT_EQ(rows.size(), 24u);
    Rml::Element* list = p->body->left->get_children().at(0)->get_rml_element();
    // RmlUi measures layout in pixels, so the 16 dp are multiplied by the dp ratio before they are
    // compared.
    const float margin = 16.0f * root()->get_dp_ratio();
    ASSERT_TRUE(rows[0]->get_binding_buttons()[0]->focus());
    frame(16);
    // The first pass checks the starting focus without a key press. Each later pass presses Down
    // once and moves the clock on by 16 ms: 32 for i = 1, up to 384 for i = 23.
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->debug_name);
        if (i > 0) {
            key(Rml::Input::KI_DOWN);
            frame(int64_t(16 * (i + 1)));
        }
        EXPECT_EQ(ui.get_focused_element(), rows[i]->get_binding_buttons()[0]);
        EXPECT_TRUE(rows[i]->is_style_enabled("cont_opt_active"));
        if (i > 0) {
            EXPECT_FALSE(rows[i - 1]->is_style_enabled("cont_opt_active"));
        }
        const GameInputContext* c = p->find_input_context(rows[i]->get_input());
        EXPECT_EQ(p->get_description()->get_rml_element()->GetInnerRML(), c->description);
        // The row as it shows, against the list's padding box.
        Rml::Element* r = rows[i]->get_rml_element();
        const float top = r->GetAbsoluteTop() - list->GetScrollTop();
        const float bottom = top + r->GetBox().GetSize(Rml::BoxArea::Border).y;
        const float view_top = list->GetAbsoluteTop(), view_bottom = view_top + list->GetBox().GetSize(Rml::BoxArea::Padding).y;
        // The largest possible scroll offset is the height of the content less the visible height.
        const float scrolled_max = list->GetScrollSize().y - list->GetBox().GetSize(Rml::BoxArea::Padding).y;
        // The margin can be measured only between the two ends: at the top nothing has scrolled
        // yet, and at the bottom the offset can grow no further. In between, a view 600 px high at
        // a ratio of 1 leaves the row's bottom at 584, since 584 + 16 = 600.
        if (list->GetScrollTop() > 0.5f && list->GetScrollTop() < scrolled_max - 0.5f) {
            EXPECT_NEAR(bottom + margin, view_bottom, 0.5f) << "just far enough";
        }
        EXPECT_GE(top, view_top - 0.01f);
        EXPECT_LE(bottom, view_bottom + 0.01f);
    }
    // Without any scrolling the margin check above would have been skipped for all rows, and the
    // test would pass without having tested it.
    EXPECT_GT(list->GetScrollTop(), 0.0f);
}

} // namespace
} // namespace kravelui
