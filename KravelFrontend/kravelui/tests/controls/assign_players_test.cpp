// The player-assignment modal in its own context: card rows and fillers, the card box by player
// count, the buttons while collecting and afterwards, Back, and opening and closing.
#include <kravelui/menus/ui_assign_players.h>
#include <kravelui/core/ui_state.h>

#include <kravelinput/events.h>
#include <kravelinput/kravelinput.h>
#include <kravelinput/services.h>

#include <osemu/time.h>

#include <gtest/gtest.h>

namespace kravelui {
namespace {

using P = Rml::PropertyId;

// It lives at namespace scope so that the clock lambda installed in SetUp can read it without a
// capture.
int64_t clock_ns = 0;

class AssignPlayersTest : public ::testing::Test {
protected:
    // The dummy video driver is chosen before anything starts SDL video, so no display is needed.
    // The test clock is installed before the UI is initialised, so the UI does not begin on real
    // time. The input state is reset before its profiles are created, and single-player mode is
    // turned off because the modal assigns several players.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        osemu::set_time_since_start_for_testing([] { return clock_ns; });
        clock_ns = 0;
        register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
        init_ui_callback(nullptr, nullptr);
        kravelinput::reset_input_state();
        kravelinput::init_default_profiles();
        kravelinput::set_single_player_mode(false);
        create_assign_players_context();
        modal = get_assign_players_modal();
        ASSERT_NE(modal, nullptr);
    }
    // The clock is restored last, so the shutdown before it still runs on the test's time.
    void TearDown() override {
        shutdown_ui_callback();
        kravelinput::reset_input_state();
        osemu::set_time_since_start_for_testing(nullptr);
    }
    // The argument is the absolute time since the start, not a step: 16 sets the clock to
    // 16,000,000 ns. Callers pass times that do not go backwards within a run.
    void frame(int64_t ms) {
        clock_ns = ms * 1000000;
        draw_ui_frame(nullptr, nullptr, 1920, 1080);
    }
    // Runs f with the modal's context open.
    template <typename F>
    void in_modal(F&& f) {
        // Direct calls on elements are wrapped in this, while frame() and focused() are used
        // outside it because they do not need the caller to open the context.
        ContextId c = get_assign_players_context();
        c.open();
        f();
        c.close();
    }
    // A property in another unit gives -1, which none of the expected sizes equals, so a wrong
    // unit fails the comparison instead of passing by its number.
    static float dp(Element* e, Rml::PropertyId id) {
        const Rml::Property& p = e->get_rml_element()->GetComputedValues().Get(id);
        return p.unit == Rml::Property::DP ? p.Get<float>() : -1.0f;
    }
    // This looks at the element's own display value; an element inside a hidden parent would still
    // count as shown.
    static bool shown(Element* e) { return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None; }
    static std::string text(Button* b) { return b->get_label()->get_rml_element()->GetInnerRML(); }
    Element* focused() {
        Element* e = nullptr;
        in_modal([&] { e = get_assign_players_context().get_focused_element(); });
        return e;
    }
    AssignPlayersModal* modal = nullptr;
};

// For 5 players the second row has 1 card and 3 fillers, so it is as wide as a full row; 4, 8 and
// 12 divide evenly and need none. At 13 there is a fourth row, and the box becomes lower and gets
// a border and padding.
TEST_F(AssignPlayersTest, RowsOfFourWithFillersAndTheCardBoxByCount) {
    struct Case { uint64_t players; std::vector<size_t> row_children; size_t fillers; float max_height; float border; };
    const Case cases[] = {
        {4, {4}, 0, 1080, 0},
        {5, {4, 4}, 3, 1080, 0},
        {8, {4, 4}, 0, 1080, 0},
        {12, {4, 4, 4}, 0, 1080, 0},
        {13, {4, 4, 4, 4}, 3, 528, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players);
        kravelinput::set_player_counts(1, c.players);
        open_assign_players_modal();
        frame(0);
        Element* box = modal->get_card_container();
        // These size checks stop the test, since the loop below indexes the rows by the expected
        // count.
        ASSERT_EQ(box->get_children().size(), c.row_children.size());
        for (size_t r = 0; r < c.row_children.size(); ++r) {
            EXPECT_EQ(box->get_children()[r]->get_children().size(), c.row_children[r]);
            EXPECT_EQ(box->get_children()[r]->debug_name, "PlayerCardRowWrapper" + std::to_string(r));
        }
        EXPECT_EQ(modal->get_player_cards().size(), c.players);
        // Fillers come after the cards: with 4 children and 3 fillers the loop covers indexes 1 to
        // 3. They are plain elements, not cards, with a fixed width of 128, and get_player_cards()
        // does not count them.
        const std::vector<Element*>& last = box->get_children().back()->get_children();
        for (size_t k = last.size() - c.fillers; k < last.size(); ++k) {
            EXPECT_EQ(last[k]->get_type_name(), "Element");
            EXPECT_FLOAT_EQ(dp(last[k], P::Width), 128);
        }
        EXPECT_FLOAT_EQ(dp(box, P::MaxHeight), c.max_height);
        EXPECT_FLOAT_EQ(dp(box, P::BorderTopWidth), c.border);
        EXPECT_FLOAT_EQ(dp(box, P::BorderBottomWidth), c.border);
        EXPECT_FLOAT_EQ(dp(box, P::PaddingTop), c.border > 0 ? 20 : 0);
        // Opening a modal that is already open changes nothing, so each case closes it before the
        // next one changes the count.
        close_assign_players_modal();
    }
}

TEST_F(AssignPlayersTest, CollectingLocksTheButtonsAndBackUntilEnoughPlayers) {
    // At least 2 and at most 4 players: the cards follow the maximum, while Confirm waits for the
    // minimum.
    kravelinput::set_player_counts(2, 4);
    kravelinput::start_player_assignment();
    open_assign_players_modal();
    frame(0);
    EXPECT_TRUE(is_context_shown(get_assign_players_context()));
    EXPECT_FALSE(shown(modal->get_keep_button()));
    EXPECT_FALSE(modal->get_retry_button()->is_enabled());
    EXPECT_FALSE(modal->get_confirm_button()->is_enabled());
    EXPECT_EQ(text(modal->get_retry_button()), "Retry");
    // Neither button can be used yet, so the focus rests on an element that is no button, where a
    // key press triggers nothing.
    EXPECT_EQ(focused(), modal->get_focus_sink());
    // Back while collecting is ignored.
    in_modal([&] { modal->process_event({EventType::MenuAction, EventMenuAction{MenuAction::Back}}); });
    EXPECT_EQ(focused(), modal->get_focus_sink());
    EXPECT_TRUE(kravelinput::is_player_assignment_active());

    // One player is still below the minimum of two. The buttons are updated when a frame is drawn,
    // so each join is followed by a frame before the check.
    kravelinput::add_keyboard_player();
    frame(16);
    EXPECT_FALSE(modal->get_confirm_button()->is_enabled());
    kravelinput::add_keyboard_player();
    frame(32);
    EXPECT_TRUE(modal->get_confirm_button()->is_enabled());
    EXPECT_TRUE(modal->get_retry_button()->is_enabled());
    EXPECT_EQ(modal->get_player_cards()[1]->get_icon_state(), PlayerCard::Keyboard);
    // The third card marks the slot that the next device will take; it is the first one without a
    // player.
    EXPECT_EQ(modal->get_player_cards()[2]->get_icon_state(), PlayerCard::NextInLine);

    // A changed player count rebuilds the cards at the next frame.
    kravelinput::set_player_counts(2, 5);
    frame(48);
    EXPECT_EQ(modal->get_player_cards().size(), 5u);

    // The click is sent to the button directly, without the mouse or the event queue. It commits
    // both players and ends the assignment; the modal is then closed by a call of its own.
    in_modal([&] { modal->get_confirm_button()->process_event({EventType::Click, EventClick{0, 0}}); });
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    EXPECT_EQ(kravelinput::get_assigned_player_count(), 2u);
    close_assign_players_modal();
    EXPECT_FALSE(modal->is_open);
    EXPECT_FALSE(is_context_shown(get_assign_players_context()));
    // Closed: events are not handled.
    frame(64);
    EXPECT_EQ(modal->get_player_cards().size(), 5u);
}

TEST_F(AssignPlayersTest, OpenWithEveryoneAssignedOffersKeepAndReassign) {
    kravelinput::set_player_counts(1, 4);
    kravelinput::start_player_assignment();
    kravelinput::add_keyboard_player();
    // The player is committed before the modal opens, so the modal starts in its second form, with
    // Keep and Reassign in place of Confirm.
    kravelinput::confirm_player_assignment();
    open_assign_players_modal();
    open_assign_players_modal();  // shown once only
    frame(0);
    EXPECT_TRUE(shown(modal->get_keep_button()));
    EXPECT_TRUE(modal->get_keep_button()->is_enabled());
    EXPECT_FALSE(shown(modal->get_confirm_button()));
    EXPECT_EQ(text(modal->get_retry_button()), "Reassign");
    EXPECT_EQ(focused(), modal->get_keep_button());
    // Back from elsewhere moves to "Keep players"; Back on it keeps the assignment.
    in_modal([&] { modal->get_retry_button()->focus(); });
    in_modal([&] { modal->process_event({EventType::MenuAction, EventMenuAction{MenuAction::Back}}); });
    EXPECT_EQ(focused(), modal->get_keep_button());
    // The assignment is restarted without drawing a frame, so the focus is still on Keep. Back
    // would press it there, and must not while no player has joined.
    kravelinput::start_player_assignment();
    in_modal([&] { modal->process_event({EventType::MenuAction, EventMenuAction{MenuAction::Back}}); });
    // Still collecting (one player needed, none pressed): ignored.
    EXPECT_TRUE(kravelinput::is_player_assignment_active());
    // With the needed player in and the focus on Keep, the same Back now commits the assignment
    // and ends it.
    kravelinput::add_keyboard_player();
    in_modal([&] { modal->get_keep_button()->focus(); });
    in_modal([&] { modal->process_event({EventType::MenuAction, EventMenuAction{MenuAction::Back}}); });
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    EXPECT_EQ(kravelinput::get_assigned_player_count(), 1u);

    // "Reassign" starts over and collects again.
    in_modal([&] { modal->refresh_buttons(); });
    in_modal([&] { modal->get_retry_button()->process_event({EventType::Click, EventClick{0, 0}}); });
    EXPECT_TRUE(kravelinput::is_waiting_for_players());
    EXPECT_EQ(focused(), modal->get_focus_sink());
    frame(16);
    // The label changes with the next frame, not with the click itself.
    EXPECT_EQ(text(modal->get_retry_button()), "Retry");
}

// Escape stops an assignment without closing the modal: the buttons then offer the committed
// players (Keep players, Reassign) and no Confirm of the players Escape dropped. With enough
// players in, a mouse click reaches Confirm; the modal covers the page behind it.
TEST_F(AssignPlayersTest, AfterEscapeTheButtonsFollowTheCommittedPlayersAndTheMouseConfirms) {
    kravelinput::set_player_counts(1, 4);
    kravelinput::start_player_assignment();
    open_assign_players_modal();
    frame(0);
    kravelinput::add_keyboard_player();
    frame(16);
    ASSERT_TRUE(modal->get_confirm_button()->is_enabled());
    // The key goes straight to the assignment's own handler here, bypassing the menus; the next
    // test sends it through the whole input path.
    SDL_Event esc{};
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    esc.key.keysym.sym = SDLK_ESCAPE;
    kravelinput::handle_player_assignment_event(esc);
    // The player had joined but was not confirmed, so Escape drops it: the committed count below
    // is 0 and the first card no longer shows a keyboard.
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    frame(32);
    EXPECT_FALSE(shown(modal->get_confirm_button()));
    EXPECT_TRUE(shown(modal->get_keep_button()));
    EXPECT_TRUE(modal->get_retry_button()->is_enabled());
    EXPECT_EQ(text(modal->get_retry_button()), "Reassign");
    EXPECT_EQ(focused(), modal->get_retry_button()) << "nobody committed: Keep players is off";
    EXPECT_NE(modal->get_player_cards()[0]->get_icon_state(), PlayerCard::Keyboard) << "the committed table is empty";
    EXPECT_EQ(kravelinput::get_assigned_player_count(), 0u);

    // Reassign, one key, and Confirm by the mouse through the UI's event queue.
    in_modal([&] { modal->get_retry_button()->process_event({EventType::Click, EventClick{0, 0}}); });
    kravelinput::add_keyboard_player();
    frame(48);
    ASSERT_TRUE(shown(modal->get_confirm_button()));
    ASSERT_TRUE(modal->get_confirm_button()->is_enabled());
    Rml::Element* c = modal->get_confirm_button()->get_rml_element();
    // The border box is the visible extent of the button, and half of it added to the top left
    // corner gives a point in its middle wherever the layout puts it.
    const Rml::Vector2f size = c->GetBox().GetSize(Rml::BoxArea::Border);
    const int x = int(c->GetAbsoluteLeft() + size.x / 2), y = int(c->GetAbsoluteTop() + size.y / 2);
    SDL_Event e{};
    // The motion comes first so that the pointer is over the button before it is pressed.
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    queue_event(e);
    // SDL_Event is a union, so the motion data has to be cleared before the button fields are
    // filled in.
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    queue_event(e);
    // The release reuses the event with just its type changed, so button and position match the
    // press, as a click requires.
    e.type = SDL_MOUSEBUTTONUP;
    queue_event(e);
    // queue_event() only stores the events; drawing the frame delivers them, and the commit is
    // visible afterwards.
    frame(64);
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    EXPECT_EQ(kravelinput::get_assigned_player_count(), 1u);

    const Rml::Colourb backdrop =
        modal->get_children().at(0)->get_rml_element()->GetComputedValues().Get(P::BackgroundColor).Get<Rml::Colourb>();
    // An alpha of 229 out of 255 is about 90 percent, enough to cover the page behind the modal.
    EXPECT_GE(backdrop.alpha, 229);
}

// The same case by keys as the program takes them: each key goes through the input layer's pump,
// which hands the menus what the assignment does not capture. After Escape only the buttons shown
// take focus and Return; Confirm comes back, and commits, once players are assigned again.
TEST_F(AssignPlayersTest, AfterEscapeTheKeysReachOnlyTheButtonsShown) {
    kravelinput::set_ui_services(&ui_input_services());
    kravelinput::set_menu_services(&menu_request_services());
    // The other callbacks stay null, so this test may only lead to requests for closing this
    // modal.
    MenuSet menus{};
    menus.close_assign_players_modal = close_assign_players_modal;
    set_menu_set(&menus);
    // A failed ASSERT returns early from the test, and the destructor still removes the services
    // then. It is declared after menus and so runs before menus is destroyed, which keeps the
    // installed pointer valid for as long as it is installed.
    struct Uninstall {
        ~Uninstall() {
            kravelinput::set_ui_services(nullptr);
            kravelinput::set_menu_services(nullptr);
            set_menu_set(nullptr);
        }
    } uninstall;
    int64_t ms = 0;
    auto name = [](Element* e) { return e ? e->debug_name : std::string("(no focus)"); };
    // A key is a press, a frame, a release and another frame, because the menus act on input when
    // a frame is drawn. Each key moves the time on by 32 ms through the shared ms.
    auto key = [&](SDL_Scancode sc, SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = k;
        kravelinput::handle_sdl_event(e);
        frame(ms += 16);
        e.type = SDL_KEYUP;
        kravelinput::handle_sdl_event(e);
        frame(ms += 16);
    };
    struct Arrow { SDL_Scancode sc; SDL_Keycode k; };
    // The path tries every direction, including pushes against the end of the footer, so a hidden
    // button that could still take focus would be found.
    const Arrow arrows[] = {{SDL_SCANCODE_RIGHT, SDLK_RIGHT}, {SDL_SCANCODE_RIGHT, SDLK_RIGHT},
                            {SDL_SCANCODE_DOWN, SDLK_DOWN},   {SDL_SCANCODE_LEFT, SDLK_LEFT},
                            {SDL_SCANCODE_UP, SDLK_UP},       {SDL_SCANCODE_RIGHT, SDLK_RIGHT}};
    // The committed player 0 and 1: device, keyboard and controller profile.
    auto committed = [] {
        using kravelinput::InputDevice;
        // The false asks for the committed assignment; the check after the first Space passes true
        // to see the one still being collected.
        return std::vector<int>{int(kravelinput::get_player_device(0, false)),
                                kravelinput::get_player_input_profile(0, InputDevice::Keyboard),
                                kravelinput::get_player_input_profile(0, InputDevice::Controller),
                                int(kravelinput::get_player_device(1, false)),
                                kravelinput::get_player_input_profile(1, InputDevice::Keyboard),
                                kravelinput::get_player_input_profile(1, InputDevice::Controller)};
    };
    // Nobody committed yet: player 0 reads the single-player profiles.
    const std::vector<int> before = committed();
    ASSERT_EQ(before[0], int(kravelinput::InputDevice::None));
    ASSERT_EQ(before[1], kravelinput::find_input_profile("keyboard_sp"));
    ASSERT_EQ(before[2], kravelinput::find_input_profile("controller_sp"));

    kravelinput::set_player_counts(1, 4);
    kravelinput::start_player_assignment();
    open_assign_players_modal();
    frame(ms);
    // The assignment captures Space and turns it into a keyboard player, so it does not reach the
    // menu as a press.
    key(SDL_SCANCODE_SPACE, SDLK_SPACE);
    EXPECT_EQ(kravelinput::get_player_device(0, true), kravelinput::InputDevice::Keyboard);
    ASSERT_TRUE(modal->get_confirm_button()->is_enabled());

    // Escape stops it: Reassign is the only button to press, nothing is committed.
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    EXPECT_TRUE(modal->is_open);
    EXPECT_FALSE(shown(modal->get_confirm_button()));
    EXPECT_EQ(text(modal->get_retry_button()), "Reassign");
    EXPECT_FALSE(modal->get_keep_button()->is_enabled());
    EXPECT_EQ(name(focused()), name(modal->get_retry_button()));
    // One button is enabled, so none of the six arrows may move the focus away from it.
    for (const Arrow& a : arrows) {
        SCOPED_TRACE(SDL_GetScancodeName(a.sc));
        key(a.sc, a.k);
        EXPECT_EQ(name(focused()), name(modal->get_retry_button()));
    }
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    EXPECT_EQ(kravelinput::get_assigned_player_count(), 0u);
    EXPECT_EQ(committed(), before);

    // Return on Reassign collects again; a key joins, then Confirm is reached and Return commits.
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_TRUE(kravelinput::is_waiting_for_players());
    EXPECT_EQ(focused(), modal->get_focus_sink());
    EXPECT_EQ(text(modal->get_retry_button()), "Retry");
    key(SDL_SCANCODE_SPACE, SDLK_SPACE);
    ASSERT_TRUE(shown(modal->get_confirm_button()));
    ASSERT_TRUE(modal->get_confirm_button()->is_enabled());
    // Joining is not committing: the player is in and Confirm is enabled, yet the committed count
    // remains 0 until Return on Confirm.
    EXPECT_EQ(kravelinput::get_assigned_player_count(), 0u);
    // From the focus sink: the next card's add-a-keyboard pill, the footer, Confirm.
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    EXPECT_EQ(name(focused()), "AddMultiplayerPill");
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    EXPECT_EQ(name(focused()), name(modal->get_retry_button()));
    key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    EXPECT_EQ(name(focused()), name(modal->get_confirm_button()));
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    EXPECT_FALSE(modal->is_open) << "the event after the commit closes the modal";
    EXPECT_EQ(kravelinput::get_assigned_player_count(), 1u);
    const int keyboard0 = kravelinput::find_input_profile(kravelinput::make_keyboard_mp_profile_key(0));
    // A missing profile must stop the test, since -1 also stands for an unset profile in the list
    // below and the comparison could pass by accident.
    ASSERT_GE(keyboard0, 0);
    // Player 0 has moved from the single-player keyboard profile to its own multiplayer one and
    // has no controller profile; player 1 has no device and no profiles.
    const std::vector<int> one_keyboard = {int(kravelinput::InputDevice::Keyboard), keyboard0, -1,
                                           int(kravelinput::InputDevice::None), -1, -1};
    EXPECT_EQ(committed(), one_keyboard);

    // Opened again with everyone in: Reassign, Escape at once, and the committed player stays
    // on offer: Keep players and Reassign take the keys, Confirm never does; Return keeps.
    open_assign_players_modal();
    frame(ms += 16);
    EXPECT_EQ(name(focused()), name(modal->get_keep_button()));
    key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    EXPECT_EQ(name(focused()), name(modal->get_retry_button()));
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_TRUE(kravelinput::is_waiting_for_players());
    EXPECT_EQ(text(modal->get_retry_button()), "Retry");
    // Nobody has joined this round, so Escape returns to the player committed before. That is why
    // Keep is enabled and focused here, while after the first Escape it was off.
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    EXPECT_TRUE(modal->is_open);
    EXPECT_FALSE(shown(modal->get_confirm_button()));
    EXPECT_TRUE(modal->get_keep_button()->is_enabled());
    EXPECT_EQ(name(focused()), name(modal->get_keep_button()));
    // Starting on Keep: the first Right goes to Reassign, the second Right and Down stay there,
    // Left returns to Keep, Up stays, and the last Right ends on Reassign.
    Element* const expected[] = {modal->get_retry_button(), modal->get_retry_button(), modal->get_retry_button(),
                                 modal->get_keep_button(),  modal->get_keep_button(),  modal->get_retry_button()};
    for (size_t i = 0; i < std::size(arrows); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + SDL_GetScancodeName(arrows[i].sc));
        key(arrows[i].sc, arrows[i].k);
        EXPECT_EQ(name(focused()), name(expected[i]));
    }
    // The walk ended on Reassign, where Return would start collecting again, so the focus is moved
    // back to Keep first.
    key(SDL_SCANCODE_LEFT, SDLK_LEFT);
    EXPECT_EQ(name(focused()), name(modal->get_keep_button()));
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_FALSE(kravelinput::is_player_assignment_active());
    EXPECT_FALSE(modal->is_open);
    EXPECT_EQ(kravelinput::get_assigned_player_count(), 1u);
    // Keeping the players closes the modal and leaves devices and profiles exactly as Confirm had
    // set them.
    EXPECT_EQ(committed(), one_keyboard);
}

} // namespace
} // namespace kravelui
