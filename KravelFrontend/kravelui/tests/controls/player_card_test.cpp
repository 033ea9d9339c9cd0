// Player cards: the compact card following an assignment (spinner, pop-in, the keyboard pill)
// and the full card's profile choice and buttons.
#include "elements/widget_test_support.h"

#include <kravelui/menus/ui_player_card.h>

#include <kravelinput/kravelinput.h>

namespace kravelui {
namespace {

using P = Rml::PropertyId;
using theme::color;

// Starts each test in multiplayer mode with default profiles and nobody assigned. The tests start
// the assignment themselves, because the cards look different before, during and after it.
class PlayerCardTest : public test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        kravelinput::reset_input_state();
        kravelinput::init_default_profiles();
        kravelinput::set_single_player_mode(false);
        kravelinput::set_player_counts(2, 4);
    }
    void TearDown() override {
        kravelinput::reset_input_state();
        WidgetTest::TearDown();
    }
    // Returns the first primitive of type T in the element's transform, or nullptr if there is no
    // transform or none of that type. The pointer leads into the transform, so read it at once and
    // do not keep it over a refresh.
    template <typename T>
    static const T* primitive(Element* e) {
        const auto t = e->get_transform();
        if (!t) return nullptr;
        for (const auto& p : (*t)->GetPrimitives())
            if (auto* v = std::get_if<T>(&p)) return v;
        return nullptr;
    }
    static std::string src(Element* e) { return e->get_rml_element()->GetAttribute<std::string>("src", ""); }
    // Refreshes the cards at a clock time (ms) and lays out.
    void refresh_at(std::initializer_list<PlayerCard*> cards, int64_t ms) {
        // The widget clock counts nanoseconds while frame takes milliseconds: 2125 ms becomes
        // 2125000000 ns. It is set before the refresh, since the cards work out their animation
        // from it.
        test::widget_clock_ns = ms * 1000000;
        for (PlayerCard* c : cards) c->refresh();
        frame(ms);
    }
};

// Takes two compact cards through an assignment. The first spins until the keyboard joins and then
// pops its icon in, after which the second becomes the next in line.
TEST_F(PlayerCardTest, CompactCardSpinsWhileNextThenPopsInTheDevice) {
    kravelinput::start_player_assignment();
    PlayerCard* c0 = make<PlayerCard>(root(), 0, true);
    PlayerCard* c1 = make<PlayerCard>(root(), 1, true);
    frame(0);
    // Until the first refresh the card has no state to show, so its icon is hidden.
    EXPECT_FALSE(c0->get_device_icon()->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None);
    EXPECT_NEAR(border_size(c0->get_device_box()).x, 128, 1e-3);

    struct Spin { int64_t ms; float degrees; };
    // The spinner turns 180 degrees per second: 500 ms gives 90, and 1999 ms gives 1999 * 0.18 =
    // 359.82, just short of a full turn.
    for (Spin s : {Spin{0, 0}, Spin{500, 90}, Spin{1000, 180}, Spin{1999, 359.82f}}) {
        refresh_at({c0, c1}, s.ms);
        EXPECT_EQ(c0->get_icon_state(), PlayerCard::NextInLine);
        ASSERT_NE(primitive<Rml::Rotate2D>(c0->get_device_icon()), nullptr);
        EXPECT_NEAR(primitive<Rml::Rotate2D>(c0->get_device_icon())->degrees, s.degrees, 1e-3) << s.ms;
    }
    EXPECT_EQ(src(c0->get_device_icon()), "icons/RecordSpinner.svg");
    EXPECT_FLOAT_EQ(primitive<Rml::Scale2D>(c0->get_device_icon())->x, 1.1f);
    EXPECT_EQ(colour(c0->get_device_box(), P::BackgroundColor), theme_colour(color::PrimaryL, 51));
    EXPECT_EQ(colour(c0->get_device_icon(), P::Color), theme_colour(color::PrimaryL));
    // One card at a time is next in line. The second shows a plain border until the first has its
    // player.
    EXPECT_EQ(c1->get_icon_state(), PlayerCard::FreeSlot);
    EXPECT_EQ(src(c1->get_device_icon()), "icons/RecordBorder.svg");
    EXPECT_EQ(colour(c1->get_device_box(), P::BackgroundColor), theme_colour(color::Transparent));
    // No pill yet: it is offered once the keyboard already belongs to a player.
    EXPECT_EQ(c0->get_multiplayer_pill(), nullptr);

    test::widget_clock_ns = 2000 * 1000000LL;
    kravelinput::add_keyboard_player();
    // Scale and alpha fall in a straight line with g, as 1 + 0.15g and 200 + 55g. At 125 ms g is
    // 0.5, which gives 1.075 and 227.5, cut to 227; at 50 ms g is 0.8, which gives 1.12 and 244.
    struct Pop { int64_t ms; float scale; int alpha; };
    // g = 1 - 4t: 125 ms gives 0.5; from 250 ms on the icon rests.
    for (Pop p : {Pop{2125, 1.075f, 227}, Pop{2050, 1.12f, 244}, Pop{2250, 1.0f, 200}, Pop{2400, 1.0f, 200}}) {
        // The first refresh after joining comes at 2125 and already shows 125 ms of progress, so
        // the pop-in counts from the moment of joining at 2000. The step back to 2050 shows that
        // the values depend on the clock alone and are not added up.
        refresh_at({c0, c1}, p.ms);
        EXPECT_EQ(c0->get_icon_state(), PlayerCard::Keyboard);
        EXPECT_NEAR(primitive<Rml::Scale2D>(c0->get_device_icon())->x, p.scale, 1e-4) << p.ms;
        EXPECT_EQ(colour(c0->get_device_icon(), P::Color), theme_colour(color::Text, p.alpha)) << p.ms;
        // The rotation stays in the transform at 0 degrees, so the icon stands upright from
        // whatever angle the spinner had reached.
        EXPECT_NEAR(primitive<Rml::Rotate2D>(c0->get_device_icon())->degrees, 0, 1e-6);
    }
    EXPECT_EQ(src(c0->get_device_icon()), "icons/Keyboard.svg");
    EXPECT_EQ(colour(c0->get_device_box(), P::BackgroundColor), theme_colour(color::PrimaryA20));

    // The keyboard is taken: the next card offers it once more.
    EXPECT_EQ(c1->get_icon_state(), PlayerCard::NextInLine);
    ASSERT_NE(c1->get_multiplayer_pill(), nullptr);
    EXPECT_EQ(c1->get_multiplayer_pill()->debug_name, "AddMultiplayerPill");
    EXPECT_FLOAT_EQ(dp(c1->get_multiplayer_pill(), P::Right), 4);
    EXPECT_FLOAT_EQ(dp(c1->get_multiplayer_pill(), P::Bottom), 4);
    // The pill adds the keyboard a second time, now for player 1. The next refresh turns the card
    // to the keyboard state and takes the pill away.
    click(c1->get_multiplayer_pill());
    EXPECT_EQ(kravelinput::get_player_device(1, true), kravelinput::InputDevice::Keyboard);
    refresh_at({c0, c1}, 2600);
    EXPECT_EQ(c1->get_multiplayer_pill(), nullptr);
    EXPECT_EQ(c1->get_icon_state(), PlayerCard::Keyboard);
}

// Compares the full card of a keyboard player with that of a player without a device, then checks
// that a chosen profile and the edit button reach the callbacks.
TEST_F(PlayerCardTest, FullCardsListTheDeviceProfilesAndReport) {
    kravelinput::start_player_assignment();
    kravelinput::add_keyboard_player();
    kravelinput::confirm_player_assignment();
    const int custom = kravelinput::add_input_profile("my_keys", "My Keys", kravelinput::InputDevice::Keyboard, true);
    // Takes the profile away again, so the select has to show no choice although the player has a
    // device.
    kravelinput::set_player_input_profile(0, -1, kravelinput::InputDevice::Keyboard);
    PlayerCard* assigned = make<PlayerCard>(root(), 0, false);
    PlayerCard* empty = make<PlayerCard>(root(), 1, false);
    frame(0);
    EXPECT_NEAR(length(assigned, P::Width), 256, 1e-3);
    // "Edit Profile" spans the card and stays inside it.
    for (PlayerCard* c : {assigned, empty}) {
        Rml::Element* card = c->get_rml_element();
        Rml::Element* edit = c->get_edit_profile_button()->get_rml_element();
        EXPECT_GE(edit->GetAbsoluteLeft(), card->GetAbsoluteLeft() - 0.01f);
        EXPECT_LE(edit->GetAbsoluteLeft() + edit->GetBox().GetSize(Rml::BoxArea::Border).x,
                  card->GetAbsoluteLeft() + card->GetBox().GetSize(Rml::BoxArea::Border).x + 0.01f);
        // The bound lies 1 px under the card's width of 256, which leaves room for rounding.
        EXPECT_GE(edit->GetBox().GetSize(Rml::BoxArea::Border).x, 255.0f);
    }
    EXPECT_EQ(assigned->get_icon_state(), PlayerCard::Keyboard);
    EXPECT_EQ(src(assigned->get_device_icon()), "icons/Keyboard.svg");
    EXPECT_EQ(assigned->get_children().at(0)->get_rml_element()->GetInnerRML(), "Player 1");

    // The lookup can give a negative number when there is no such profile, and the list of
    // expected values below would then be meaningless.
    const int mp = kravelinput::find_keyboard_mp_profile(0);
    ASSERT_GE(mp, 0);
    std::vector<std::string> values, texts;
    for (Option* o : assigned->get_profile_select()->get_option_elements()) {
        values.push_back(o->get_option().value);
        texts.push_back(o->get_option().text);
        EXPECT_EQ(o->get_option().extra, 2);
    }
    // The option values are profile numbers written as text. The player's own multiplayer profile
    // comes first, then the single-player keyboard profile, then the added one.
    EXPECT_EQ(values, (std::vector<std::string>{std::to_string(mp), std::to_string(kravelinput::get_sp_keyboard_profile()),
                                                std::to_string(custom)}));
    EXPECT_EQ(texts.back(), "My Keys");
    // An index of -1 means that nothing is selected. The select stays enabled, so a player without
    // a profile can still pick one.
    EXPECT_EQ(assigned->get_profile_select()->get_selected_index(), -1);
    EXPECT_TRUE(assigned->get_profile_select()->is_enabled());

    // An unassigned player: no icon, nothing to choose or edit.
    EXPECT_EQ(empty->get_icon_state(), PlayerCard::None);
    EXPECT_EQ(empty->get_device_icon()->get_rml_element()->GetComputedValues().display(), Rml::Style::Display::None);
    EXPECT_FALSE(empty->get_profile_select()->is_enabled());
    EXPECT_FALSE(empty->get_edit_profile_button()->is_enabled());

    std::vector<std::string> log;
    assigned->profile_changed_callback = [&](int player, int profile) {
        log.push_back("profile " + std::to_string(player) + " " + std::to_string(profile));
    };
    assigned->edit_profile_callback = [&](int player) { log.push_back("edit " + std::to_string(player)); };
    // The event carries the value of an option as text, and the card turns it back into the
    // profile number before it calls the callback.
    assigned->get_profile_select()->process_event({EventType::Text, EventText{std::to_string(custom)}});
    click(assigned->get_edit_profile_button());
    EXPECT_EQ(log, (std::vector<std::string>{"profile 0 " + std::to_string(custom), "edit 0"}));

    // The focus is not moved at once: the flag waits for the card's next update, which focuses the
    // edit button and clears the flag so that it happens one time.
    assigned->focus_edit_pending = true;
    assigned->queue_update();
    frame(16);
    EXPECT_FALSE(assigned->focus_edit_pending);
    EXPECT_EQ(ui.get_focused_element(), assigned->get_edit_profile_button());
}

} // namespace
} // namespace kravelui
