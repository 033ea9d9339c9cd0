// The launcher and the game mode menu on the program's UI state: the options, the ROM choice
// through the dialog program (a stand-in "zenity" on PATH), and a folder mod with a game mode.
#include "program_menus/menus_test_support.h"

#include "kravel/mods/mods.h"
#include "kravel/rom_image.h"

#include <cstdlib>
#include <fstream>

namespace menus_test {
namespace {

namespace fs = std::filesystem;

class LauncherTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        if (const char* p = std::getenv("PATH")) saved_path = p;
        frame(); // shows the launcher
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        MenusTest::TearDown();
    }
    LauncherMenu* launcher() { return get_launcher_menu(); }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (GameOption* o : launcher()->get_game_options_menu()->get_options()) out.push_back(text_of(o->get_title_label()));
        return out;
    }
    GameOption* option(size_t i) { return launcher()->get_game_options_menu()->get_options().at(i); }
    Element* launcher_focus() { return focused_in(get_launcher_context_id()); }
    // A dialog program that prints the path in the file "answer" of its folder, or is cancelled
    // when there is none.
    void fake_dialog(const fs::path& answer) {
        const fs::path bin = folder / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "zenity") << "#!/bin/sh\n[ -f '" << (bin / "answer").string() << "' ] || exit 1\ncat '"
                                      << (bin / "answer").string() << "'\n";
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        fs::remove(bin / "answer");
        if (!answer.empty()) std::ofstream(bin / "answer") << answer.string() << "\n";
        setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    }
    // Presses the start option (focused) with a dialog answering `answer` and returns what was printed.
    std::string load_rom(const fs::path& answer) {
        fake_dialog(answer);
        ::testing::internal::CaptureStdout();
        press(SDL_SCANCODE_RETURN, SDLK_RETURN);
        for (int i = 0; i < 500 && pending_dialog_count() > 0; ++i) {
            SDL_Delay(5);
            frame();
        }
        frame();
        return ::testing::internal::GetCapturedStdout();
    }
    fs::path write_rom(const std::string& name, std::vector<uint8_t> bytes) {
        const fs::path p = folder / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    std::string saved_path;
};

TEST_F(LauncherTest, OptionsWrapAndLeadToTheSettingsAndTheQuit) {
    ASSERT_TRUE(is_context_shown(get_launcher_context_id()));
    EXPECT_EQ(text_of(launcher()->get_title_label()), "BRANDOVIL");
    EXPECT_EQ(text_of(launcher()->get_version_label()), "v0.1.0");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Load ROM", "Controls", "Settings", "Mods", "Exit"}));
    EXPECT_EQ(launcher_focus(), option(0));
    press(SDL_SCANCODE_UP, SDLK_UP);
    EXPECT_EQ(launcher_focus(), option(4)) << "up from the first wraps to Exit";
    press(SDL_SCANCODE_DOWN, SDLK_DOWN);
    EXPECT_EQ(launcher_focus(), option(0)) << "down from Exit wraps to the first";

    // "Controls" has no tab of its own: the modal opens on its current tab, the launcher goes.
    config::open_config_tab("sound");
    click(option(1));
    EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
    EXPECT_TRUE(config::get_config_modal()->get_is_open());
    EXPECT_EQ(config::get_config_modal()->get_active_tab_index(), 2);
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_TRUE(is_context_shown(get_launcher_context_id())) << "back when the modal closes before the game runs";
    click(option(2));
    EXPECT_EQ(config::get_config_modal()->get_active_tab_index(), 0) << "Settings opens General";
    // Before the game runs the modal's quit icon quits at once.
    Container* icons = config::get_config_modal()->header->right;
    click(icons->get_children().at(0));
    EXPECT_EQ(runtime_calls, (std::vector<std::string>{"quit"}));
    click(icons->get_children().at(1));
    EXPECT_FALSE(config::get_config_modal()->get_is_open());
    frame();
    click(option(4));
    EXPECT_EQ(runtime_calls, (std::vector<std::string>{"quit", "quit"}));
}

TEST_F(LauncherTest, TheAutomaticStartHidesTheLauncher) {
    game_started = true; // started by the runtime, not through the launcher
    frame();
    EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
    frames(2);
    EXPECT_FALSE(is_any_context_shown());
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_TRUE(config::get_config_modal()->get_is_open()) << "Escape opens the settings during play";
    // During play the quit icon asks first.
    click(config::get_config_modal()->header->right->get_children().at(0));
    EXPECT_TRUE(is_prompt_shown());
    EXPECT_TRUE(runtime_calls.empty());
}

// The renderer presents an unchanged screen only while the UI wants a frame. A frame that empties
// the stack of shown contexts owes one more: before the game runs it brings the launcher back,
// and without it nothing is drawn until the next input event. During play the debt is paid by
// one frame and the screen is left to the game.
// A pointer motion while the settings are open puts the menus in pointer mode, which takes the
// focus from the modal's elements; Escape, which the footer names as the way to close, still
// closes it (before the mend it reached only the context's document and nothing happened).
TEST_F(LauncherTest, EscapeClosesTheSettingsInPointerModeToo) {
    game_started = true;
    frames(3);
    ASSERT_FALSE(is_any_context_shown());
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    TabbedModal* modal = config::get_config_modal();
    ASSERT_TRUE(modal->get_is_open());
    ASSERT_NE(focused_in(modal->context), nullptr) << "keyboard mode: an element of the modal has the focus";
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 400;
    motion.motion.y = 300;
    queue_event(motion);
    frames(2);
    ASSERT_TRUE(is_mouse_active());
    ASSERT_EQ(focused_in(modal->context), nullptr) << "pointer mode: none has it";
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_FALSE(is_any_context_shown());
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_TRUE(modal->get_is_open()) << "and opens it again";
}

// Escapes that reach one frame together each open or close the settings over the running game
// once: the modal's state is taken again before each.
TEST_F(LauncherTest, EachEscapeOfAFrameTogglesTheSettingsOnce) {
    game_started = true;
    frames(3);
    TabbedModal* modal = config::get_config_modal();
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(std::to_string(n) + " Escapes in one frame");
        ASSERT_FALSE(modal->get_is_open());
        for (int i = 0; i < n; ++i) {
            SDL_Event down = key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), up = down;
            up.type = SDL_KEYUP;
            queue_event(down);
            queue_event(up);
        }
        frame();
        EXPECT_EQ(modal->get_is_open(), n % 2 == 1);
        EXPECT_EQ(is_any_context_shown(), n % 2 == 1);
        if (modal->get_is_open()) press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    }
}

TEST_F(LauncherTest, AFrameThatHidesAContextOwesTheNext) {
    click(option(2));
    ASSERT_TRUE(config::get_config_modal()->get_is_open());
    queue_event(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame();
    ASSERT_FALSE(is_any_context_shown()) << "the modal closed, the launcher not back yet";
    EXPECT_TRUE(ui_wants_frame());
    frame();
    EXPECT_TRUE(is_context_shown(get_launcher_context_id()));

    game_started = true;
    frames(2);
    ASSERT_FALSE(is_any_context_shown());
    EXPECT_FALSE(ui_wants_frame()) << "nothing owed during play";
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    ASSERT_TRUE(config::get_config_modal()->get_is_open());
    queue_event(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame();
    ASSERT_FALSE(is_any_context_shown());
    EXPECT_TRUE(ui_wants_frame()) << "the screen without the modal";
    frame();
    EXPECT_FALSE(ui_wants_frame());

    // A request queued with nothing shown is run by the frame it asks for.
    bool ran = false;
    queue_menu_request([&] { ran = true; });
    EXPECT_TRUE(ui_wants_frame());
    frame();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ui_wants_frame());
}

// The messages of the ROM check, then an accepted ROM: the option reads "Start Game" and starts.
TEST_F(LauncherTest, LoadRomReportsEachRefusalAndStartsOnceAccepted) {
    ASSERT_EQ(titles()[0], "Load ROM");
    EXPECT_EQ(load_rom(""), "") << "a cancelled dialog says nothing";
    const std::vector<uint8_t> image = test_rom_image();
    std::vector<uint8_t> changed = image;
    changed[0x1000] ^= 1;
    std::vector<uint8_t> other = image;
    other[0x20] = 'X';
    const struct {
        fs::path file;
        const char* message;
    } refusals[] = {
        {folder / "missing.z64", "Failed to open ROM file."},
        {write_rom("text.z64", {'h', 'e', 'l', 'l', 'o'}), "This is not a valid ROM file."},
        {write_rom("other.z64", other), "This ROM is not the correct game."},
        {write_rom("changed.z64", changed), "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version of the game."},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(load_rom(r.file), std::string("[ERROR] ") + r.message + "\n") << r.file;
        EXPECT_EQ(titles()[0], "Load ROM");
    }
    EXPECT_STREQ(rom_select_message(6), "An unknown error has occurred.");
    EXPECT_STREQ(rom_select_message(7), "");

    EXPECT_EQ(load_rom(write_rom("good.z64", image)), "") << "accepted without a message";
    EXPECT_EQ(titles()[0], "Start Game");
    EXPECT_TRUE(runtime_calls.empty()) << "accepting does not start";
    EXPECT_TRUE(fs::exists(folder / (test_game_id + ".z64")));
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(runtime_calls, (std::vector<std::string>{"start " + test_game_id + " ''"}));
    EXPECT_FALSE(is_any_context_shown());
}

TEST_F(LauncherTest, GameModeMenuListsTheBaseGameFirstWithTheLatestModePreselected) {
    fs::create_directories(folder / "mods" / "modes");
    std::ofstream(folder / "mods" / "modes" / "mod.json")
        << R"({"game_id": "universal", "id": "rally_mode", "display_name": "Rally Mode", "version": "1.0.0",)"
           R"( "authors": ["A"], "minimum_kravel_version": "0.1.0", "custom_gamemode": true})";
    fs::create_directories(folder / "mods" / "plain");
    std::ofstream(folder / "mods" / "plain" / "mod.json")
        << R"({"game_id": "universal", "id": "plain_mod", "display_name": "Plain", "version": "1.0.0",)"
           R"( "authors": ["A"], "minimum_kravel_version": "0.1.0"})";
    {
        std::lock_guard lock(kravel::mods::mod_lock());
        kravel::mods::ModRegistry& r = kravel::mods::get_mod_registry();
        r.add_supported_game("universal");
        r.set_mods_json_path(folder / "mods.json");
        ::testing::internal::CaptureStdout();
        r.scan_mods_directory(folder / "mods");
        ::testing::internal::GetCapturedStdout();
        r.apply_mods_json();
    }
    EXPECT_EQ(kravel::mods::count_custom_game_mode_mods("universal", false), 1u);
    kravel::mods::set_latest_game_mode("rally_mode");

    ContextId c = get_launcher_context_id();
    c.open();
    launcher()->show_game_mode_menu(test_game_id, "BRANDOVIL", {});
    c.close();
    frames(3);
    GameModeMenu* modes = launcher()->get_game_mode_menu();
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(modes->get_options().size(), 2u);
    EXPECT_EQ(text_of(modes->get_options()[0]->get_name_label()), "BRANDOVIL");
    EXPECT_EQ(modes->get_options()[0]->get_mode_id(), "");
    EXPECT_EQ(text_of(modes->get_options()[1]->get_name_label()), "Rally Mode");
    EXPECT_EQ(modes->get_selected_mode_id(), "rally_mode");
    EXPECT_EQ(focused_in(c), modes->get_options()[1]);
    EXPECT_FALSE(displayed(launcher()->get_game_options_menu()));

    // Escape goes back with the start option focused; choosing an entry starts that mode.
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(displayed(modes));
    EXPECT_TRUE(displayed(launcher()->get_game_options_menu()));
    EXPECT_EQ(focused_in(c), option(0));
    c.open();
    launcher()->show_game_mode_menu(test_game_id, "BRANDOVIL", {});
    c.close();
    frames(3);
    click(modes->get_options()[1]);
    EXPECT_EQ(runtime_calls, (std::vector<std::string>{"start " + test_game_id + " 'rally_mode'"}));
    EXPECT_FALSE(is_any_context_shown());
    {
        std::lock_guard lock(kravel::mods::mod_lock());
        kravel::mods::get_mod_registry().clear_mods();
    }
}

} // namespace
} // namespace menus_test
