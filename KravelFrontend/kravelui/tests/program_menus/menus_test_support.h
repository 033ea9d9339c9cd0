// The program's menus on a UI state without a window: the settings registry with the program's
// three tabs on a fresh data folder, one registered game, a recording runtime, and frames of
// the per-frame hook with SDL events queued as the input library queues them.
#pragma once

#include "../config/settings_test_support.h"

#include <kravelui/core/ui_state.h>
#include <kravelui/elements/create_element.h>
#include <kravelui/menus/config_modal.h>
#include <kravelui/menus/config_options_menu.h>
#include <kravelui/menus/launcher.h>
#include <kravelui/menus/menus.h>
#include <kravelui/menus/prompt.h>

#include <kravelinput/players.h>
#include <kravelinput/profiles.h>
#include <osemu/time.h>

#include "kravel/game.h"
#include "kravel/rom_image.h"

#include <kraveldoc/Core.h>

#include <string>
#include <vector>

namespace menus_test {

using namespace kravelui;

// Nanoseconds that the UI reads as time since start once SetUp has put in the hook. It advances
// only in frame() and returns to 0 in SetUp, so anything timed in a menu depends on the frames a
// test runs and not on the machine's speed.
inline int64_t clock_ns = 0;
// Read by the runtime's first entry and by the query SetUp installs, so both give one answer. A
// test sets it directly to act as though a game runs.
inline bool game_started = false;
inline std::vector<std::string> runtime_calls;

// The entries are the started query, the start action and the quit action. Quitting is only
// recorded: game_started stays true afterwards.
inline const MenuRuntime recording_runtime{
    [] { return game_started; },
    [](const std::string& id, const std::string& mode) {
        // The quotes keep an empty mode visible: "start menus.test.game ''".
        runtime_calls.push_back("start " + id + " '" + mode + "'");
        game_started = true;
    },
    [] { runtime_calls.push_back("quit"); }};

inline const std::string test_game_id = "menus.test.game";

// A canonical image of the game: magic, the expected header CRC pair, the internal name.
inline std::vector<uint8_t> test_rom_image() {
    std::vector<uint8_t> image(0x2000, 0x11);
    const uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(magic, magic + 4, image.begin());
    // Most significant byte first: i = 0 shifts by 56 and fills 0x10, i = 7 shifts by 0 and fills
    // 0x17.
    for (int i = 0; i < 8; ++i) image[0x10 + i] = uint8_t(KRAVEL_EXPECTED_CRC_PAIR >> (56 - 8 * i));
    const std::string name = "BRANDOVIL           ";
    std::copy(name.begin(), name.end(), image.begin() + 0x20);
    return image;
}

// The launcher reads the first registered game (which accepts test_rom_image); the registry
// lives for the process.
inline void register_test_game() {
    // The static's initialiser runs once per process, so SetUp can call this for every test
    // without registering the game twice.
    static const bool registered = [] {
        kravel::GameEntry entry;
        // Hashed from the same bytes a test offers as its image, so test_rom_image() must return
        // identical content on each call.
        entry.rom_hash = kravel::rom_identity_hash(test_rom_image());
        entry.internal_name = "BRANDOVIL";
        entry.display_name = "BRANDOVIL";
        entry.game_id = test_game_id;
        entry.mod_game_id = "universal";
        entry.save_type = kravel::SaveType::AllowAll;
        return kravel::register_game(entry);
    }();
    (void)registered;
}

class MenusTest : public settings_test::Settings {
protected:
    void SetUp() override {
        settings_test::Settings::SetUp();
        // The dummy driver needs no display; the final 1 overrides a value already in the
        // environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        clock_ns = 0;
        game_started = false;
        runtime_calls.clear();
        osemu::set_time_since_start_for_testing([] { return clock_ns; });
        set_game_started_query_for_testing([] { return game_started; });
        kravelinput::set_single_player_mode(true);
        set_cont_active(false);
        SDL_Event drained;
        // The event queue outlives a fixture, so events left by an earlier test are thrown away
        // before the first frame.
        while (try_dequeue_event(drained)) {}
        register_test_game();
        kravel::set_project_version(kravel::Version(0, 1, 0));
        start_program();
        install_program_menus();
        set_menu_runtime(&recording_runtime);
        register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
        init_ui_callback(nullptr, nullptr);
        // An absolute system path: a machine without these fonts stops here instead of failing
        // later on text sizes.
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    }
    // The hooks, the menu set, the runtime and the device flags are process-wide, so each is put
    // back for the next test. The UI shuts down first, while they are still in place.
    void TearDown() override {
        shutdown_ui_callback();
        config::reset_config_modal_for_testing();
        set_menu_set(nullptr);
        set_menu_runtime(nullptr);
        set_mouse_active_flag(false);
        set_cont_active(false);
        set_game_started_query_for_testing(nullptr);
        osemu::set_time_since_start_for_testing(nullptr);
        settings_test::Settings::TearDown();
    }

    void frame(int64_t ms_later = 16) {
        // The clock moves before the frame is drawn, so the frame sees the new time; the default
        // 16 ms adds 16,000,000 ns.
        clock_ns += ms_later * 1000000;
        draw_ui_frame(nullptr, nullptr, width, height);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    static SDL_Event key_event(SDL_Scancode sc, SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = k;
        return e;
    }
    // A key press and the frame that handles it.
    void press(SDL_Scancode sc, SDL_Keycode k) {
        // Press and release each get their own frame, so one press() moves the clock by 32 ms.
        queue_event(key_event(sc, k));
        frame();
        SDL_Event up = key_event(sc, k);
        up.type = SDL_KEYUP;
        queue_event(up);
        frame();
    }
    // Sends the pointer straight to the element's RmlUi context, not through the SDL queue. The
    // position comes from the last layout, so a new or moved element needs a frame first. With
    // left 100 and width 50 the click lands at x = 125.
    void click(Element* e) {
        Rml::Element* r = e->get_rml_element();
        const Rml::Vector2f s = r->GetBox().GetSize(Rml::BoxArea::Border);
        Rml::Context* rml = r->GetContext();
        const int x = int(r->GetAbsoluteLeft() + s.x / 2), y = int(r->GetAbsoluteTop() + s.y / 2);
        rml->ProcessMouseMove(x, y, 0);
        rml->ProcessMouseButtonDown(0, 0);
        rml->ProcessMouseButtonUp(0, 0);
        frame();
    }
    static std::string text_of(Element* e) { return e->get_rml_element()->GetInnerRML(); }
    // The element of that context with the document layer's focus.
    static Element* focused_in(ContextId id) {
        // Closes the context only if this call opened it, so it also works while the caller holds
        // it open.
        const bool opened = id.open_if_not_already();
        Element* e = id.get_focused_element();
        if (opened) id.close();
        return e;
    }
    // The options page the settings modal shows.
    static ConfigPageOptionsMenu* page() {
        const auto& children = config::get_config_modal()->body->get_children();
        return children.empty() ? nullptr : dynamic_cast<ConfigPageOptionsMenu*>(children.front());
    }
    static ConfigOptionElement* row(const std::string& id) { return page() ? page()->find_option_element(id) : nullptr; }
    static const Rml::Property& computed(Element* e, Rml::PropertyId id) {
        return e->get_rml_element()->GetComputedValues().Get(id);
    }
    // Looks at the element's own computed display only: a child of a hidden parent still counts as
    // displayed. Computed values follow a style change at the next update, so run a frame() in
    // between.
    static bool displayed(Element* e) {
        return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None;
    }

    int width = 1920;
    int height = 1080;
};

} // namespace menus_test
