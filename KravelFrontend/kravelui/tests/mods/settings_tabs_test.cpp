// The Controls and Mods tabs in the program's settings modal, and the input library's requests
// that reach them, the player-assignment modal and the mod installation through the frames.
#include "program_menus/menus_test_support.h"
#include "mods/mod_fixture.h"

#include <kravelui/menus/ui_assign_players.h>
#include <kravelui/menus/ui_config_page_controls.h>
#include <kravelui/menus/ui_input_mod_tabs.h>
#include <kravelui/menus/ui_mod_menu.h>

#include <kravel/mods/mods.h>

namespace kravelui {
namespace {

namespace fs = std::filesystem;

// Replaces the UI that the base fixture set up with one that also has the Controls and Mods tabs,
// and starts each test with one installed mod, "one" at 1.0.0, for the game id "universal".
class SettingsTabsTest : public menus_test::MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        // Again with the two tabs registered after the program's three.
        shutdown_ui_callback();
        config::reset_config_modal_for_testing();
        reset_mod_config_modal_for_testing();
        register_controls_and_mods_tabs();
        kravel::mods::setup_mod_folders();
        kravel::mods::clear_mods();
        {
            // The block releases the registry lock before the zip is written and scanned; it
            // guards only the registry access.
            std::lock_guard lock(kravel::mods::mod_lock());
            kravel::mods::get_mod_registry().add_supported_game("universal");
        }
        // Written before the scan, which is what makes the mod known; its game id matches the one
        // registered above and the one set at the end.
        test::write_mod_zips(kravel::get_mods_folder_path(), {{"one.kvx", "one", "One", "1.0.0", "", 0xff0000, {}, "universal"}});
        kravel::mods::scan_mods();
        init_ui_callback(nullptr, nullptr);
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        update_game_mod_id("universal");
    }
    void TearDown() override {
        // The mod list, the mod config modal and the game's mod id are global and outlive the
        // fixture, so they are put back by hand for the next test.
        MenusTest::TearDown();
        reset_mod_config_modal_for_testing();
        kravel::mods::clear_mods();
        update_game_mod_id("");
    }
    // Null when the modal's body is empty, so a failed page build shows up as a failed assertion
    // and not as front() on an empty vector.
    static Element* shown_page() {
        const auto& children = config::get_config_modal()->body->get_children();
        return children.empty() ? nullptr : children.front();
    }
};

TEST_F(SettingsTabsTest, ControlsAndModsFollowTheThreeTabsAndBuildTheirPages) {
    std::vector<std::string> names;
    for (const auto& t : config::get_tab_registrations()) names.push_back(t.name + "/" + t.id);
    EXPECT_EQ(names, (std::vector<std::string>{"General/general", "Graphics/graphics", "Sound/sound", "Controls/controls", "Mods/mods"}));
    ASSERT_NE(get_assign_players_modal(), nullptr);

    config::open_config_tab("controls");
    config::open_config_modal();
    frame();
    ASSERT_NE(dynamic_cast<ConfigPageControls*>(shown_page()), nullptr);
    ConfigPageControls* page = active_controls_page.load();
    ASSERT_EQ(page, shown_page());
    // The input library's request after an assignment renders the page again at the next frames.
    GameInputRow* before = page->get_input_rows().at(0);
    kravelinput::MenuServices& requests = menu_request_services();
    requests.queue_controls_page_update();
    frames(2);
    // Only the addresses are compared; the old row is not read, as the new render may have
    // destroyed it.
    EXPECT_NE(page->get_input_rows().at(0), before);

    config::open_config_tab("mods");
    frame();
    // Leaving the Controls tab clears the pointer that named the shown page above.
    EXPECT_EQ(active_controls_page.load(), nullptr);
    ModMenu* menu = get_mod_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, shown_page());
    // An assertion, since the next line indexes the first entry.
    ASSERT_EQ(menu->get_mod_details().size(), 1u);
    EXPECT_EQ(menu->get_mod_details()[0].mod_id, "one");
}

TEST_F(SettingsTabsTest, ADropReachesTheModListAndAnOverwriteIsAsked) {
    const fs::path drop = folder / "drop";
    // "two" is a new id and installs unasked; "one" repeats an installed id with a higher version,
    // 1.0.0 to 1.1.0, and has to be confirmed.
    test::write_mod_zips(drop, {{"two.kvx", "two", "Two", "1.0.0", "", -1, {}, "universal"},
                                {"one.kvx", "one", "One", "1.1.0", "", -1, {}, "universal"}});
    config::open_config_tab("mods");
    config::open_config_modal();
    frame();
    kravelinput::MenuServices& requests = menu_request_services();
    requests.drop_files({drop / "two.kvx"});
    frames(2);
    EXPECT_TRUE(fs::exists(kravel::get_mods_folder_path() / "two.kvx"));
    ASSERT_NE(get_mod_menu(), nullptr);
    // The fixture's mod plus the dropped one: 1 + 1.
    EXPECT_EQ(get_mod_menu()->get_mod_details().size(), 2u);
    EXPECT_FALSE(is_prompt_shown());

    requests.drop_files({drop / "one.kvx"});
    frame();
    ASSERT_TRUE(is_prompt_shown());
    EXPECT_EQ(text_of(get_prompt_header()), "Overwrite Mods?");
    // The text comes back as escaped markup, so the arrow's ">" reads "&gt;".
    EXPECT_EQ(text_of(get_prompt_content()), "One (1.0.0 -&gt; 1.1.0)");
    EXPECT_EQ(focused_in(get_prompt_context()), get_prompt_cancel_button());
    click(get_prompt_confirm_button());
    frames(2);
    EXPECT_FALSE(is_prompt_shown());
    EXPECT_EQ(kravel::mods::get_mod_details("one")->version.to_string(), "1.1.0");
    // Still two: the confirmed file replaced "one" and added no second entry.
    EXPECT_EQ(get_mod_menu()->get_mod_details().size(), 2u);

    // The assignment modal's close request goes through the frames too.
    open_assign_players_modal();
    EXPECT_TRUE(get_assign_players_modal()->is_open);
    requests.close_assign_players_modal();
    frame();
    EXPECT_FALSE(get_assign_players_modal()->is_open);
}

} // namespace
} // namespace kravelui
