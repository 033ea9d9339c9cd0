// SDL input translated for the document layer, and the menu-action key table.
#include <kravelui/core/menu_keys.h>
#include <kravelui/core/sdl_input.h>

#include <kravelinput/events.h>
#include <kravelinput/profiles.h>
#include <platform/cursor_lock.h>
#include <kravelinput/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kravelui {
namespace {

// Checks how SDL input becomes RmlUi input and menu actions. Keys, mouse buttons and modifiers go
// through small conversion functions, and handle_sdl_input passes whole events on to an RmlUi
// context using the same numbers. Controller buttons and stick axes are first turned into SDL key
// codes, which then serve as menu keys. The cursor tests skip when the video driver has no
// cursors, and they cover the lock shared with the input side's thread. SDL's modifier state and
// the input profiles are global, so the tests that read them set them first.
TEST(SdlTranslation, KeyTableAgainstSdlKeycodes) {
    struct Case { SDL_Keycode key; int expected; };
    // The expected numbers are RmlUi key identifiers, and 0 means the key has no equivalent. That
    // applies to the plain quote and equals keys, although double quote and plus have entries, and
    // to function keys from F16 on.
    const Case cases[] = {
        {SDLK_SPACE, 1}, {SDLK_0, 2}, {SDLK_9, 11}, {SDLK_a, 12}, {SDLK_z, 37},
        {SDLK_SEMICOLON, 38}, {SDLK_PLUS, 39}, {SDLK_COMMA, 40}, {SDLK_MINUS, 41}, {SDLK_PERIOD, 42},
        {SDLK_SLASH, 43}, {SDLK_BACKQUOTE, 44}, {SDLK_LEFTBRACKET, 45}, {SDLK_BACKSLASH, 46},
        {SDLK_RIGHTBRACKET, 47}, {SDLK_QUOTEDBL, 48}, {SDLK_KP_0, 51}, {SDLK_KP_1, 52}, {SDLK_KP_9, 60},
        {SDLK_KP_ENTER, 61}, {SDLK_KP_MULTIPLY, 62}, {SDLK_KP_PLUS, 63}, {SDLK_KP_MINUS, 65},
        {SDLK_KP_PERIOD, 66}, {SDLK_KP_DIVIDE, 67}, {SDLK_KP_EQUALS, 68}, {SDLK_BACKSPACE, 69},
        {SDLK_TAB, 70}, {SDLK_CLEAR, 71}, {SDLK_RETURN, 72}, {SDLK_PAUSE, 73}, {SDLK_CAPSLOCK, 74},
        {SDLK_ESCAPE, 81}, {SDLK_PAGEUP, 86}, {SDLK_PAGEDOWN, 87}, {SDLK_END, 88}, {SDLK_HOME, 89},
        {SDLK_LEFT, 90}, {SDLK_UP, 91}, {SDLK_RIGHT, 92}, {SDLK_DOWN, 93}, {SDLK_INSERT, 98},
        {SDLK_DELETE, 99}, {SDLK_HELP, 100}, {SDLK_F1, 107}, {SDLK_F12, 118}, {SDLK_F13, 119},
        {SDLK_F15, 121}, {SDLK_NUMLOCKCLEAR, 131}, {SDLK_SCROLLLOCK, 132}, {SDLK_LSHIFT, 138},
        {SDLK_RSHIFT, 139}, {SDLK_LCTRL, 140}, {SDLK_RCTRL, 141}, {SDLK_LALT, 142}, {SDLK_RALT, 143},
        {SDLK_LGUI, 175}, {SDLK_RGUI, 176},
        {SDLK_QUOTE, 0}, {SDLK_EQUALS, 0}, {SDLK_F16, 0}, {SDLK_F24, 0}, {SDLK_PRINTSCREEN, 0},
        {SDLK_APPLICATION, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(int(convert_sdl_key(c.key)), c.expected) << SDL_GetKeyName(c.key);
    // Every letter and digit in between follows its neighbours.
    for (int i = 0; i < 26; ++i) EXPECT_EQ(int(convert_sdl_key(SDLK_a + i)), 12 + i);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(int(convert_sdl_key(SDLK_F1 + i)), 107 + i);

    // SDL counts left, middle and right as 1, 2 and 3, RmlUi as 0, 2 and 1, so the right button
    // becomes 1 and the middle one stays 2. The other values tried, 0 included, end up as 3.
    struct Button { int sdl; int rml; };
    for (Button b : {Button{1, 0}, Button{2, 2}, Button{3, 1}, Button{4, 3}, Button{5, 3}, Button{0, 3}})
        EXPECT_EQ(convert_sdl_mouse_button(b.sdl), b.rml) << b.sdl;
}

TEST(SdlTranslation, ModifiersFromTheModState) {
    // Either side of Ctrl, Shift or Alt is enough to set its bit. The GUI key and scroll lock are
    // on as well but add nothing, so the result is 1 + 2 + 4 + 16 + 32 = 55.
    SDL_SetModState(SDL_Keymod(KMOD_RCTRL | KMOD_LSHIFT | KMOD_RALT | KMOD_CAPS | KMOD_NUM | KMOD_LGUI | KMOD_SCROLL));
    EXPECT_EQ(get_rml_key_modifiers(), 1 | 2 | 4 | 16 | 32);
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(get_rml_key_modifiers(), 0);
}

// Writes one line per event in order of arrival: the type, then the value the translation decided
// for it. The test compares the whole list, so an extra event fails it just as a missing one does.
class Record : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& e) override {
        std::string line = e.GetType();
        if (e.GetId() == Rml::EventId::Keydown) line += " " + std::to_string(e.GetParameter<int>("key_identifier", -1));
        // Logs the first byte as a number, so a newline reads as 10. An empty text would give 0,
        // the string's terminator.
        if (e.GetId() == Rml::EventId::Textinput) line += " " + std::to_string(int(e.GetParameter<std::string>("text", "")[0]));
        if (e.GetId() == Rml::EventId::Mousescroll) line += " " + std::to_string(e.GetParameter<float>("wheel_delta_y", 0));
        if (e.GetId() == Rml::EventId::Mouseup) line += " " + std::to_string(e.GetParameter<int>("button", -1));
        seen.push_back(line);
    }
    std::vector<std::string> seen;
};

TEST(SdlTranslation, EventsReachTheDocumentLayer) {
    Rml::Initialise();
    Rml::Context* ctx = Rml::CreateContext("main", {200, 100});
    Rml::ElementDocument* doc =
        ctx->LoadDocumentFromMemory("<rml><body><div id='t' style='width:100px;height:50px;tab-index:auto;'/></body></rml>");
    doc->Show();
    Record rec;
    Rml::Element* t = doc->GetElementById("t");
    for (auto id : {Rml::EventId::Keydown, Rml::EventId::Textinput, Rml::EventId::Mousescroll, Rml::EventId::Mouseup})
        t->AddEventListener(id, &rec);
    ctx->Update();
    // Key events go to the focused element, so t has to hold the focus before its listeners can
    // hear the Return below.
    ASSERT_TRUE(t->Focus());

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    // One Return press yields two events: a keydown with identifier 72 and a text input holding a
    // newline.
    handle_sdl_input(ctx, e);
    // Gives t its 100 by 50 box by hand so that the pointer at 10,10 hits it. The wheel and button
    // events go to the hovered element, hence the check on it before they are sent.
    t->SetLayoutBox({0, 0}, {100, 50});
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 10;
    e.motion.y = 10;
    handle_sdl_input(ctx, e);
    ASSERT_EQ(ctx->GetHoverElement(), t);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    // SDL counts scrolling up as positive and RmlUi scrolling down, so 1 arrives as -1.
    e.wheel.y = 1;
    handle_sdl_input(ctx, e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = 5;
    handle_sdl_input(ctx, e);
    // Only the type changes; the event still carries button 5, which shows up as 3 in the mouseup
    // line.
    e.type = SDL_MOUSEBUTTONUP;
    handle_sdl_input(ctx, e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 1920;
    e.window.data2 = 1080;
    EXPECT_TRUE(handle_sdl_input(ctx, e));
    EXPECT_EQ(ctx->GetDimensions(), Rml::Vector2i(1920, 1080));

    EXPECT_EQ(rec.seen, (std::vector<std::string>{"keydown 72", "textinput 10", "mousescroll -1.000000", "mouseup 3"}));
    t->RemoveEventListener(Rml::EventId::Keydown, &rec);
    Rml::Shutdown();
}

TEST(SdlTranslation, CursorsByName) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
    // These drivers start up but offer no cursors to compare. The skip returns at once, so the
    // subsystem is shut down here instead of at the end of the test.
    if (const std::string driver = SDL_GetCurrentVideoDriver(); driver == "dummy" || driver == "offscreen") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "the " << driver << " video driver has no cursors";
    }
    {
        // The inner scope makes the destructor run while the video subsystem is still up.
        SystemInterface_SDL system;
        system.SetMouseCursor("text");
        SDL_Cursor* text = SDL_GetCursor();
        // A name with no cursor of its own leaves the current one in place.
        system.SetMouseCursor("wait");
        EXPECT_EQ(SDL_GetCursor(), text);
        system.SetMouseCursor("rmlui-scroll-idle");
        SDL_Cursor* scroll = SDL_GetCursor();
        system.SetMouseCursor("move");
        EXPECT_EQ(SDL_GetCursor(), scroll);
        EXPECT_NE(scroll, text);
        const double a = system.GetElapsedTime();
        EXPECT_GE(system.GetElapsedTime(), a);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The UI's thread makes its cursors while the pump's thread shows or hides the cursor: X11's
// cursor and render extensions fill their records of a display unlocked, so both sides take
// one lock. Held here, neither side's cursor calls go ahead until it is let go.
TEST(SdlTranslation, CursorCallsOfTheUiAndThePumpTakeOneLock) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
    if (const std::string driver = SDL_GetCurrentVideoDriver(); driver == "dummy" || driver == "offscreen") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "the " << driver << " video driver has no cursors";
    }
    // made is set after the constructor and set after the cursor change, so the first one shows
    // that construction itself waits for the lock.
    std::atomic<bool> made{false}, set{false}, pumped{false};
    // Taken before either thread starts, so neither can get its cursor calls in first.
    std::unique_lock<std::mutex> held(platform::cursor_mutex());
    std::thread ui([&] {
        SystemInterface_SDL system;
        made = true;
        system.SetMouseCursor("text");
        set = true;
    });
    std::thread pump([&] {
        kravelinput::update_mouse_mode();
        pumped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(made.load()) << "the UI made its cursors while the lock was held";
    EXPECT_FALSE(pumped.load()) << "the pump set the cursor while the lock was held";
    // The lock has to go before the joins: both threads need it to finish, so joining first would
    // hang.
    held.unlock();
    ui.join();
    pump.join();
    EXPECT_TRUE(made.load());
    EXPECT_TRUE(set.load());
    EXPECT_TRUE(pumped.load());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(MenuKeys, TableLookups) {
    EXPECT_EQ(menu_action_from_key(Rml::Input::KI_ESCAPE), MenuAction::Toggle);
    EXPECT_EQ(menu_action_from_key(Rml::Input::KI_RETURN), MenuAction::Accept);
    EXPECT_EQ(menu_action_from_key(Rml::Input::KI_F15), MenuAction::Back);
    EXPECT_EQ(menu_action_from_key(Rml::Input::KI_F), MenuAction::Apply);
    EXPECT_EQ(menu_action_from_key(Rml::Input::KI_F17), MenuAction::TabRight);
    EXPECT_EQ(menu_action_from_key(Rml::Input::KI_DOWN), MenuAction::None);
    // The inputs are numbered 0 to 23, so 24 is one past the last and stands for no input.
    EXPECT_EQ(get_menu_action_game_input(MenuAction::None), 24u);
    EXPECT_EQ(get_menu_action_game_input(MenuAction::TabLeft), 22u);
    // The menu conversion carries on where the general key table stops: F15 is 121, so F20 is 126.
    // Menu keys such as F17 depend on that.
    EXPECT_EQ(convert_menu_keycode(SDLK_F20), 126);
    EXPECT_EQ(convert_menu_keycode(SDLK_F15), 121);
    EXPECT_EQ(convert_menu_keycode(SDLK_RETURN), 72);
    EXPECT_TRUE(is_synthetic_menu_scancode(106));
    EXPECT_TRUE(is_synthetic_menu_scancode(108));
    EXPECT_FALSE(is_synthetic_menu_scancode(105));
    EXPECT_FALSE(is_synthetic_menu_scancode(109));
    SDL_ControllerAxisEvent axis{};
    axis.axis = 0;
    // The second argument gives the direction: negative means left or up, and zero falls on the
    // other side, with right and down. Axis 2 yields 0, no key.
    EXPECT_EQ(get_axis_menu_keycode(axis, 0), SDLK_RIGHT);
    EXPECT_EQ(get_axis_menu_keycode(axis, -1), SDLK_LEFT);
    axis.axis = 1;
    EXPECT_EQ(get_axis_menu_keycode(axis, -1), SDLK_UP);
    EXPECT_EQ(get_axis_menu_keycode(axis, 0), SDLK_DOWN);
    axis.axis = 2;
    EXPECT_EQ(get_axis_menu_keycode(axis, 5), 0);
}

TEST(MenuKeys, ControllerButtonsFollowTheBindings) {
    using kravelinput::GameInput;
    const int profile = kravelinput::add_input_profile("menu_keys_test", "Menu keys", kravelinput::InputDevice::Controller, true);
    ASSERT_GE(profile, 0);
    kravelinput::set_player_input_profile(0, profile, kravelinput::InputDevice::Controller);
    ASSERT_EQ(kravelinput::get_player_input_profile(0, kravelinput::InputDevice::Controller), profile);
    // Clears all 24 inputs so that the first loop below sees buttons with no binding.
    for (uint32_t i = 0; i < 24; ++i) kravelinput::clear_input_bindings(profile, GameInput(i));
    SDL_ControllerButtonEvent b{};
    struct Pad { int button; SDL_Keycode key; };
    // Unbound, the D-pad buttons 11 to 14 still act as arrows, while button 0 gives no key.
    for (Pad p : {Pad{11, SDLK_UP}, Pad{12, SDLK_DOWN}, Pad{13, SDLK_LEFT}, Pad{14, SDLK_RIGHT}, Pad{0, 0}}) {
        b.button = uint8_t(p.button);
        EXPECT_EQ(get_button_menu_keycode(b), p.key) << p.button;
    }
    // Bound to Back and Accept: Accept is visited first.
    kravelinput::set_input_binding(profile, GameInput::BACK_MENU, 0, kravelinput::button_binding(0));
    kravelinput::set_input_binding(profile, GameInput::ACCEPT_MENU, 1, kravelinput::button_binding(0));
    b.button = 0;
    EXPECT_EQ(get_button_menu_keycode(b), SDLK_RETURN);
    // A D-pad button bound to a menu input gives that input's key, not an arrow.
    kravelinput::set_input_binding(profile, GameInput::TAB_RIGHT_MENU, 0, kravelinput::button_binding(12));
    b.button = 12;
    // F17 is the key that the action table reads as TabRight, so the button reaches the menu as
    // that action.
    EXPECT_EQ(get_button_menu_keycode(b), SDLK_F17);
    EXPECT_TRUE(is_button_bound(profile, uint32_t(GameInput::TAB_RIGHT_MENU), 12));
    EXPECT_FALSE(is_button_bound(profile, uint32_t(GameInput::TAB_LEFT_MENU), 12));
}

} // namespace
} // namespace kravelui
