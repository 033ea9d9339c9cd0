// The UI state and its hooks, showing and hiding contexts, input modes and the per-frame routing,
// on a stand-in for the menus: a launcher with one button and a settings modal with three
// buttons in a wrapping vertical list.
#include <kravelui/config/config_registry.h>
#include <kravelui/config/general_tab.h>
#include <kravelui/core/base_styles.h>
#include <kravelui/core/ui_state.h>

#include <kravelinput/controls_file.h>
#include <kravelinput/kravelinput.h>
#include <kravelinput/players.h>
#include <osemu/time.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace kravelui {
namespace {

// Time in nanoseconds that test_clock hands to the UI. Tests move it by hand, so key repeats fall
// on exact moments instead of depending on how fast the machine runs.
int64_t clock_ns = 0;
int64_t test_clock() { return clock_ns; }
// Answer of started_query. SetUp puts it back to false, so a test runs as if before the game's
// start until it sets this itself.
bool started = false;
bool started_query() { return started; }

// One log shared by the buttons, in order of arrival, with lines such as "focus B1" or "action4
// B1". Tests clear it just before the step they measure, because showing a context writes to it
// too.
std::vector<std::string> events_log;

// A focusable div that writes what reaches it to events_log. Its event mask names Focus and
// MenuAction, the two kinds process_event looks at.
class LoggedButton : public Element {
public:
    LoggedButton(ResourceId id, Element* parent)
        : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::MenuAction), "div", false) {}
    std::string_view get_type_name() override { return "LoggedButton"; }
    void process_event(const Event& e) override {
        // Only gaining focus is logged. Losing it arrives with active false and is dropped, so a
        // move from B1 to B2 leaves the single line "focus B2" and focus_count can count moves.
        if (auto* f = std::get_if<EventFocus>(&e.variant); f && f->active) events_log.push_back("focus " + debug_name);
        // The action is written as its number, so action 4 on B1 reads "action4 B1".
        if (auto* a = std::get_if<EventMenuAction>(&e.variant))
            events_log.push_back("action" + std::to_string(uint32_t(a->action)) + " " + debug_name);
    }
};

// Its members are static so that the functions in the menu table can reach them without an object.
// The contexts and pointers are set anew by the init functions; the log and counters are reset by
// SetUp.
struct MenusDouble {
    static inline ContextId launcher, modal;
    static inline Element* launcher_button = nullptr;
    static inline std::vector<Element*> buttons;
    // Names of the init functions in the order they ran. One initialisation of the UI adds four
    // entries.
    static inline std::vector<std::string> order;
    static inline int launcher_updates = 0;
    static inline int quit_prompts = 0;

    // Both callers run this between open() and close() of the context. The id is reserved first
    // because the button's constructor and add_resource need the same one.
    static Element* button(ContextId c, Element* parent, const char* name) {
        const ResourceId id = c.reserve_resource_id(true);
        auto* b = static_cast<Element*>(c.add_resource(id, new LoggedButton(id, parent)));
        b->enable_focus();
        b->set_width(100);
        b->set_height(30);
        // The log lines are built from this name, so it has to be set before the button receives
        // focus or an action.
        b->debug_name = name;
        return b;
    }
    static void init_launcher() {
        order.push_back("launcher");
        launcher = create_context();
        launcher.open();
        launcher_button = button(launcher, &launcher.get_root_element(), "L");
        // In keyboard mode, showing the context focuses this element, which is why tests expect
        // "focus L" when the launcher appears.
        launcher.set_autofocus_element(launcher_button);
        launcher.close();
    }
    static void init_modal() {
        order.push_back("modal");
        modal = create_context();
        modal.open();
        Element* list = modal.create_element(&modal.get_root_element(), 0, "div", false);
        list->set_as_navigation_container(NavigationType::VerticalList);
        // With wrapping, moving down from B3 leads to B1. The held stick test relies on this to
        // make more moves than there are buttons below the first.
        list->set_nav_wrapping(true);
        // This function runs again at each initialisation, so pointers into the previous modal are
        // dropped first and buttons[0] is B1 of the current one.
        buttons.clear();
        for (const char* n : {"B1", "B2", "B3"}) buttons.push_back(button(modal, list, n));
        modal.set_autofocus_element(buttons[0]);
        modal.close();
    }
    // The two getters read the static ids when they are called, not when the table is built. That
    // matters because the table is built before the init functions have created either context.
    static MenuSet table() {
        MenuSet m;
        m.init_launcher_menu = init_launcher;
        m.init_prompt_context = [] { order.push_back("prompt"); };
        m.init_assign_players_modal = [] { order.push_back("assign"); };
        m.init_config_modal = init_modal;
        m.get_launcher_context_id = [] { return launcher; };
        m.update_launcher_menu = [] { ++launcher_updates; };
        m.get_config_modal_context = [] { return modal; };
        // Shows the modal for real, so tests of Escape and the Back button can look at the shown
        // contexts instead of a counter.
        m.open_config_modal = [] { show_context(modal); };
        m.open_quit_game_prompt = [] { ++quit_prompts; };
        return m;
    }
};
// The UI is given the address of this table, so it lives at namespace scope and outlasts the
// fixtures that use it.
MenuSet menus_double = MenusDouble::table();

class UiStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its video part starts, so it is set ahead of the
        // initialisation below. The dummy driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Clock and game state are replaced before the UI is initialised, so initialisation
        // already sees time 0 and a game that has not started.
        osemu::set_time_since_start_for_testing(test_clock);
        set_game_started_query_for_testing(started_query);
        clock_ns = 0;
        started = false;
        events_log.clear();
        MenusDouble::order.clear();
        MenusDouble::launcher_updates = 0;
        MenusDouble::quit_prompts = 0;
        // The event queue lives outside the UI state and survives a shutdown, so events left by an
        // earlier test would otherwise be handled in this test's first frame.
        SDL_Event drained;
        while (try_dequeue_event(drained)) {}
        register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
        // Must come before init_ui_callback, which calls the table's init functions to create the
        // menus.
        set_menu_set(&menus_double);
        init_ui_callback(nullptr, nullptr);
    }
    void TearDown() override {
        // The state goes first, while the menu table and the test clock are still in place. The
        // mouse flag is kept apart from the state and has to be cleared on its own.
        shutdown_ui_callback();
        set_menu_set(nullptr);
        set_mouse_active_flag(false);
        osemu::set_time_since_start_for_testing(nullptr);
        set_game_started_query_for_testing(nullptr);
    }
    // Runs one frame, in which the events queued since the last one are handled. The default
    // height of 720 matters only to tests that look at sizes.
    void frame(uint32_t w = 1280, uint32_t h = 720) { draw_ui_frame(nullptr, nullptr, w, h); }
    static SDL_Event key(SDL_Scancode sc, SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = k;
        return e;
    }
    // For SDL, axis 1 is the vertical axis of the left stick and positive values point down. So
    // axis(1, 32767) holds the stick fully down and axis(1, 0) lets it go.
    static SDL_Event axis(uint8_t a, int16_t v) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = a;
        e.caxis.value = v;
        return e;
    }
    static SDL_Event button(uint32_t type, uint8_t b) {
        SDL_Event e{};
        e.type = type;
        e.cbutton.button = b;
        return e;
    }
    // Sets the absolute position only; the relative fields stay 0.
    static SDL_Event motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    static SDL_Event click() {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        return e;
    }
    // The modal up over the launcher, its first button focused.
    void modal_up() {
        // The first frame brings up the launcher by itself, so the modal shown next lies above it.
        // The second frame settles the focus on B1, and clearing the log leaves only what the test
        // itself causes.
        frame();
        show_context(MenusDouble::modal);
        frame();
        events_log.clear();
    }
    size_t focus_count() {
        size_t n = 0;
        // rfind with position 0 matches only at the start of the line, so "focus B2" adds one and
        // "action4 B1" adds nothing.
        for (auto& l : events_log) n += l.rfind("focus", 0) == 0;
        return n;
    }
};

// Before the init hook a frame only keeps the background-events hint in step with the setting
// (set when it changes, not every frame) and leaves the queued events alone.
TEST(DrawHookWithoutState, OnlyKeepsTheBackgroundEventsHint) {
    // A plain TEST without the fixture, so no SetUp has created a state. Fixture tests that ran
    // earlier must have shut theirs down.
    ASSERT_FALSE(ui_state_exists());
    config::reset_config_registry();
    config::create_general_tab({true, false, false}, "General");
    ASSERT_TRUE(config::get_background_input_mode());
    // A marker the hook would not write itself. If the hint reads "1" after a frame, the hook set
    // it; if the marker is still there, the hook left it alone.
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "unset");
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    queue_event(e);
    draw_ui_frame(nullptr, nullptr, 100, 100);
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"), "1");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "unset");
    draw_ui_frame(nullptr, nullptr, 100, 100);
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"), "unset") << "the setting did not change";
    SDL_Event got;
    // Exactly the one queued event comes back, so the two frames neither consumed it nor added
    // another.
    EXPECT_TRUE(try_dequeue_event(got));
    EXPECT_FALSE(try_dequeue_event(got));
    config::reset_config_registry();
}

TEST_F(UiStateTest, InitCreatesTheMenusAndTheFirstFrameShowsTheLauncher) {
    // The menus are created in this fixed order during initialisation, before a frame is drawn.
    // The launcher's document exists by then but stays hidden until the first frame.
    EXPECT_EQ(MenusDouble::order, (std::vector<std::string>{"launcher", "prompt", "assign", "modal"}));
    Rml::ElementDocument* doc = MenusDouble::launcher.get_document();
    EXPECT_EQ(doc->GetSourceURL(), "assets/");
    EXPECT_FALSE(doc->IsVisible());
    EXPECT_FALSE(is_any_context_shown());
    frame();
    EXPECT_TRUE(is_context_shown(MenusDouble::launcher));
    EXPECT_TRUE(doc->IsVisible());
    EXPECT_EQ(MenusDouble::launcher_updates, 1);
    EXPECT_TRUE(is_context_capturing_input_now());
    EXPECT_EQ(get_context_from_document(doc), MenusDouble::launcher);

    // Without a state the hook leaves queued events alone; a second init replaces the state.
    UIState* first = get_ui_state();
    shutdown_ui_callback();
    EXPECT_FALSE(is_context_capturing_input_now()) << "the contexts went with the state";
    queue_event(key(SDL_SCANCODE_A, SDLK_a));
    frame();
    SDL_Event kept;
    // Taking the key out here also keeps it from reaching the states created below.
    EXPECT_TRUE(try_dequeue_event(kept));
    init_ui_callback(nullptr, nullptr);
    init_ui_callback(nullptr, nullptr);
    EXPECT_NE(get_ui_state(), nullptr);
    EXPECT_NE(get_ui_state(), first);
    EXPECT_EQ(get_ui_state()->context, Rml::GetContext("main"));
    // Three initialisations, one in SetUp and two here, with four entries each.
    EXPECT_EQ(MenusDouble::order.size(), 12u);
}

// A second show of the same context prints an error yet still adds an entry, giving two. One hide
// removes both without a message, so the next hide finds nothing and reports that. The texts are
// compared to the letter.
TEST_F(UiStateTest, DuplicateShowStandsTwiceAndHidingReports) {
    testing::internal::CaptureStdout();
    show_context(MenusDouble::modal);
    show_context(MenusDouble::modal);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[ERROR] Attemped to show the same context twice\n");
    ASSERT_EQ(get_ui_state()->shown_contexts.size(), 2u);
    EXPECT_EQ(get_ui_state()->shown_contexts[1].id, MenusDouble::modal);
    testing::internal::CaptureStdout();
    hide_context(MenusDouble::modal);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(is_any_context_shown());
    testing::internal::CaptureStdout();
    hide_context(MenusDouble::modal);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] Attemped to hide a context that isn't shown\n");
}

TEST_F(UiStateTest, FocusFollowsShowingAndHiding) {
    // In mouse mode a shown context's autofocus element is left alone.
    activate_mouse_mode();
    EXPECT_TRUE(is_mouse_active());
    show_context(MenusDouble::modal);
    // The modal is up, but B1 got no focus event because the mouse is the active device.
    EXPECT_TRUE(events_log.empty());
    hide_context(MenusDouble::modal);
    // Goes back to keyboard mode without sending input, which could move the focus. The mouse flag
    // and the state's own member are separate values, so both are set.
    set_mouse_active_flag(false);
    get_ui_state()->mouse_active = false;

    show_context(MenusDouble::launcher);   // keyboard mode: its autofocus button
    show_context(MenusDouble::modal);
    frame();
    EXPECT_EQ(events_log, (std::vector<std::string>{"focus L", "focus B1"}));
    events_log.clear();
    hide_context(MenusDouble::modal);   // the top: back to the launcher's last focused
    // Hiding the top context gives focus back to the one below, so L is logged a second time
    // although its context was shown all along.
    EXPECT_EQ(events_log, (std::vector<std::string>{"focus L"}));
    show_context(MenusDouble::modal);
    events_log.clear();
    hide_context(MenusDouble::launcher);   // below the top: focus stays
    EXPECT_TRUE(events_log.empty());
    hide_context(MenusDouble::modal);

    // A context that does not capture the mouse is never the top.
    MenusDouble::modal.set_captures_mouse(false);
    show_context(MenusDouble::launcher);
    show_context(MenusDouble::modal);
    // The modal was shown last, yet the launcher below it is reported, because the search passes
    // over contexts that do not capture the mouse.
    ASSERT_NE(get_ui_state()->top_context(), nullptr);
    EXPECT_EQ(get_ui_state()->top_context()->id, MenusDouble::launcher);
    hide_all_contexts();
    MenusDouble::modal.set_captures_mouse(true);
}

// Down is held from time 0. The first move comes at once, the frame at 400 ms is still inside the
// initial delay, and the frames at 500 and 550 ms bring a repeat each.
TEST_F(UiStateTest, HeldStickRepeatsOnTheClockOncePerFrame) {
    modal_up();
    queue_event(axis(1, 32767));
    frame();   // at once
    clock_ns = 400'000'000;
    frame();
    clock_ns = 500'000'000;
    frame();   // first repeat
    clock_ns = 550'000'000;
    frame();
    // Three moves from B1: to B2 at 0 ms, to B3 at 500 ms, and round to B1 at 550 ms.
    EXPECT_EQ(events_log, (std::vector<std::string>{"focus B2", "focus B3", "focus B1"}));
    // Frames 80 ms apart: one repeat each.
    for (int i = 1; i <= 3; ++i) {
        clock_ns = 550'000'000 + i * 80'000'000;
        frame();
    }
    // The three moves above plus one for each of the three frames at 630, 710 and 790 ms.
    EXPECT_EQ(focus_count(), 6u);
    queue_event(axis(1, 0));
    frame();
    // More than four seconds pass with the stick centred. A hold that was still running would add
    // a move here.
    clock_ns = 5'000'000'000;
    frame();
    EXPECT_EQ(focus_count(), 6u) << "released";
}

// The press moves to B2. Releasing Up does not end the hold of Down, so the frame at 500 ms
// repeats and the count becomes 2. After Down itself is released the count stays there.
TEST_F(UiStateTest, DpadReleaseStopsOnlyItsOwnKey) {
    modal_up();
    queue_event(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    frame();
    queue_event(button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_DPAD_UP));
    clock_ns = 500'000'000;
    frame();
    EXPECT_EQ(focus_count(), 2u) << "another button's release";
    queue_event(button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    clock_ns = 1'000'000'000;
    frame();
    EXPECT_EQ(focus_count(), 2u);
    // Pad input also makes the controller the active device.
    EXPECT_TRUE(get_cont_active());
}

TEST_F(UiStateTest, MouseModeNeedsARealMouseMove) {
    modal_up();
    queue_event(key(SDL_SCANCODE_DOWN, SDLK_DOWN));
    frame();
    EXPECT_FALSE(is_mouse_active());
    // A move to x 99 is too short to count as using the mouse.
    queue_event(motion(99, 0));
    frame();
    EXPECT_FALSE(is_mouse_active()) << "a jiggle";
    queue_event(click());
    // The click alone would switch to the mouse, as the next step shows, but a navigation key
    // handled in the same frame keeps keyboard mode.
    queue_event(key(SDL_SCANCODE_DOWN, SDLK_DOWN));
    frame();
    EXPECT_FALSE(is_mouse_active()) << "navigation in the same frame wins";
    queue_event(click());
    frame();
    EXPECT_TRUE(is_mouse_active());
    // Switching to the mouse takes the focus off the button. RmlUi then reports the document
    // itself as the focused element, not null.
    EXPECT_EQ(get_ui_state()->context->GetFocusElement(), MenusDouble::modal.get_document()) << "blurred on the switch";
    // After pad input a long motion is no mouse input.
    queue_event(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    frame();
    EXPECT_FALSE(is_mouse_active());
    // Position 400 is far beyond the jiggle above, so what holds the switch back here is the pad
    // having been used last, not the distance.
    queue_event(motion(400, 0));
    frame();
    EXPECT_FALSE(is_mouse_active());
    EXPECT_TRUE(get_cont_active());
}

TEST_F(UiStateTest, EscapeAndThePadsBackButtonOpenTheModalDuringPlay) {
    // Before the start Escape only reaches the layer, and only while a context captures input.
    modal_up();
    // The launcher is still shown below the modal, so both must stop capturing before Escape has
    // nowhere to go.
    MenusDouble::modal.set_captures_input(false);
    MenusDouble::launcher.set_captures_input(false);
    queue_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame();
    EXPECT_TRUE(events_log.empty());
    MenusDouble::modal.set_captures_input(true);
    queue_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame();
    // Escape arrives at the focused button as menu action 4 and does not open or close a context
    // by itself.
    EXPECT_EQ(events_log, (std::vector<std::string>{"action4 B1"}));
    hide_all_contexts();

    // During play: with nothing capturing, and again with the launcher capturing.
    started = true;
    queue_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame();
    // The frame called open_config_modal of the menu table, which shows the modal.
    EXPECT_TRUE(is_context_shown(MenusDouble::modal));
    hide_all_contexts();
    // Undoes the earlier change, so this round has a context that does capture input. During play
    // Escape opens the modal all the same.
    MenusDouble::launcher.set_captures_input(true);
    show_context(MenusDouble::launcher);
    queue_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame();
    EXPECT_TRUE(is_context_shown(MenusDouble::modal));
    hide_all_contexts();

    // The pad's Back button: TOGGLE_MENU of the default controller profile.
    kravelinput::reset_input_state();
    // The test never writes a file of this name, so the bindings are the default ones.
    kravelinput::load_input_config(std::filesystem::temp_directory_path() / "kravelui_no_controls.json");
    kravelinput::set_single_player_mode(true);
    // Another pad button goes first and opens nothing, which shows that it is the Back button and
    // not pad input as such that opens the modal.
    queue_event(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A));
    frame();
    EXPECT_FALSE(is_any_context_shown());
    queue_event(button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_BACK));
    frame();
    EXPECT_TRUE(is_context_shown(MenusDouble::modal));
    // TearDown does not reset the input library, so the test does it to keep single-player mode
    // and the bindings from reaching later tests.
    kravelinput::reset_input_state();
}

// The ratio is the frame's height divided by 1080: 1080 gives 1.0 and 540 gives 0.5. The width
// plays no part, since 640 against 1920 would give a third.
TEST_F(UiStateTest, PixelRatioAndDimensions) {
    frame(1920, 1080);
    Rml::Context* rml = get_ui_state()->context;
    EXPECT_EQ(rml->GetDensityIndependentPixelRatio(), 1.0f);
    EXPECT_EQ(rml->GetDimensions(), Rml::Vector2i(1920, 1080));
    // Changes the size behind the hook's back. If the hook set the size on every frame, the next
    // one would put 1920 by 1080 back.
    rml->SetDimensions({10, 10});
    frame(1920, 1080);
    EXPECT_EQ(rml->GetDimensions(), Rml::Vector2i(10, 10)) << "set only when the size changes";
    frame(640, 540);
    EXPECT_EQ(rml->GetDimensions(), Rml::Vector2i(640, 540));
    EXPECT_EQ(rml->GetDensityIndependentPixelRatio(), 0.5f);
}

TEST_F(UiStateTest, RequestsOfTheInputLibraryRunAtTheNextFrame) {
    menu_request_services().open_quit_game_prompt();
    // The request is only stored when made. The prompt opens inside the next frame, so the caller
    // does not run menu code itself.
    EXPECT_EQ(MenusDouble::quit_prompts, 0);
    frame();
    EXPECT_EQ(MenusDouble::quit_prompts, 1);
    SDL_Event e = key(SDL_SCANCODE_B, SDLK_b);
    ui_input_services().queue_event(e);
    SDL_Event got;
    // Read back without a frame in between, since a frame would take the event out of the queue.
    ASSERT_TRUE(try_dequeue_event(got));
    EXPECT_EQ(got.key.keysym.scancode, SDL_SCANCODE_B);
}

class TempFiles : public UiStateTest {
protected:
    void SetUp() override {
        UiStateTest::SetUp();
        // The process id keeps test runs that go on at the same time out of each other's folder.
        dir = std::filesystem::temp_directory_path() / ("kravelui_state_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // The UI is shut down before the folder is deleted, so documents loaded from it are gone
        // first.
        UiStateTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path write(const std::string& name, const std::string& text) {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // written out and the file closed before the path is returned.
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    std::filesystem::path dir;
};

// A document's rules stand in the order own, built-in, file. Where two rules are equally specific
// the later one wins, so the base file can override the built-in sheet. The base styles are loaded
// first because a document receives them when it is loaded.
TEST_F(TempFiles, DocumentsGetTheBaseRulesAfterTheirOwn) {
    load_base_styles(write("kravel.rcss", "#from-file { width: 7px; }"));
    Rml::ElementDocument* plain = load_document(write("plain.rml", "<rml><body><div id='d'/></body></rml>"));
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(plain->GetStyleSheetContainer());
    // A reference into the first document's sheet, used again below for the size, so that document
    // must stay loaded until then.
    const auto& rules = plain->GetStyleSheetContainer()->GetRules();
    ASSERT_FALSE(rules.empty());
    EXPECT_EQ(rules.front().parts.front().tag, "body") << "the built-in sheet first";
    EXPECT_EQ(rules.back().parts.front().id, "from-file") << "the file's rules after it";
    EXPECT_EQ(plain->GetComputedValues().color(), *theme::get_theme_color(theme::color::Text));

    Rml::ElementDocument* own = load_document(
        write("own.rml", "<rml><head><style>#mine { width: 3px; }</style></head><body><div id='mine'/></body></rml>"));
    ASSERT_NE(own, nullptr);
    const auto& own_rules = own->GetStyleSheetContainer()->GetRules();
    EXPECT_EQ(own_rules.front().parts.front().id, "mine");
    // The document's single rule comes on top of the same base rules the plain document has.
    EXPECT_EQ(own_rules.size(), rules.size() + 1);

    // A context on a file: its root wraps the loaded document.
    const ContextId c = create_context(dir / "own.rml");
    Rml::ElementDocument* doc = c.get_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetSourceURL(), (dir / "own.rml").string());
    EXPECT_EQ(get_context_from_document(doc), c);
    EXPECT_EQ(c.get_root_element().get_rml_element(), doc);
    show_context(c);
    destroy_all_contexts();
    // Destroying a context that is still shown also takes it off the list of shown ones.
    EXPECT_FALSE(is_any_context_shown());
    EXPECT_FALSE(doc == nullptr);
}

TEST_F(TempFiles, AStyleSheetThatIsNoReadableFileOfAtMostEightMebibytesIsLeftOut) {
    // Opening a FIFO for reading blocks until somebody writes to it. A loader that opened the path
    // without checking its kind would hang here.
    const std::filesystem::path fifo = dir / "fifo.rcss";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path big = dir / "big.rcss";
    // Starts as a valid sheet and is then stretched to one byte over the limit, so its size alone
    // rules it out.
    std::filesystem::resize_file(write("big.rcss", "#x{width:1px;}"), max_style_sheet_bytes + 1);
    Rml::StyleSheetContainer builtin;
    Rml::StreamMemory text(build_base_rcss());
    // Parses the built-in text on its own to learn how many rules to expect, so the test does not
    // break when the built-in sheet grows.
    builtin.LoadStyleSheetContainer(&text);
    for (const std::filesystem::path& p : {dir, fifo, big, dir / "missing.rcss"}) {
        testing::internal::CaptureStderr();
        load_base_styles(p);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "[ERROR] The style sheet " + p.string() + " is not used: it is no readable file of at most 8 MiB.\n");
        Rml::ElementDocument* doc = create_empty_document();
        ASSERT_TRUE(doc && doc->GetStyleSheetContainer()) << p;
        // An equal count means that the rejected file added nothing and that no rules remain from
        // an earlier base file.
        EXPECT_EQ(doc->GetStyleSheetContainer()->GetRules().size(), builtin.GetRules().size())
            << "the built-in rules alone: " << p;
    }
}

TEST_F(UiStateTest, SelectOperations) {
    ContextId c = MenusDouble::modal;
    c.open();
    Element* select = c.create_element(&c.get_root_element(), 0, "select", false);
    Element* plain = c.create_element(&c.get_root_element(), 0, "div", false);
    // Options can be added to a select only; on another element the call returns null.
    EXPECT_EQ(plain->add_option("x", "x"), nullptr);
    Element* a = select->add_option("A & B", "a");
    Element* b = select->add_option("C", "b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get_rml_element()->GetTagName(), "option");
    EXPECT_EQ(b->get_input_text(), "b");
    c.process_updates();
    // The ampersand comes back escaped, so a label is shown as characters and not read as markup.
    EXPECT_EQ(a->get_rml_element()->GetInnerRML(), "A &amp; B");
    select->set_select_value("b");
    auto* rml_select = dynamic_cast<Rml::ElementFormControlSelect*>(select->get_rml_element());
    ASSERT_NE(rml_select, nullptr);
    // The choice is made by value, not by label: "b" belongs to the second option, which has index
    // 1.
    EXPECT_EQ(rml_select->GetSelection(), 1);
    EXPECT_THROW(select->get_select_child("nothing"), std::runtime_error);
    // Takes the tag name from the first child RmlUi made for the select, so the test need not know
    // that name. The result is a wrapper around the same RmlUi element, while an unknown tag
    // throws.
    Element option = select->get_select_child(rml_select->GetChild(0)->GetTagName());
    EXPECT_EQ(option.get_rml_element(), rml_select->GetChild(0));
    c.close();
}

} // namespace
} // namespace kravelui
