// The registry of configurations, the tab handlers, finalize and the program identity.
#include "config/settings_test_support.h"
#include "kravelinput/controls_file.h"
#include "kravelinput/services.h"

using namespace kravelui::config;
using kravel::config::ConfigValueVariant;
using namespace settings_test;

// The name and the ID are checked separately, each error naming its own setter. The failing reads
// must come first, because setting the values ends the state they test.
TEST_F(Settings, ProgramIdentityMustBeSetBeforeUse) {
    EXPECT_EQ(runtime_error_of([] { kravelui::programconfig::get_program_name(); }),
              "Program name has not been set. Run kravelui::programconfig::set_program_name(...) first.");
    EXPECT_EQ(runtime_error_of([] { kravelui::programconfig::get_program_id(); }),
              "Program ID has not been set. Run kravelui::programconfig::set_program_id(...) first.");
    kravelui::programconfig::set_program_name("BRANDOVIL");
    kravelui::programconfig::set_program_id("zorva.universal");
    EXPECT_EQ(kravelui::programconfig::get_program_name(), "BRANDOVIL");
    EXPECT_EQ(kravelui::programconfig::get_program_id(), "zorva.universal");
}

TEST_F(Settings, StartUpWritesTheThreeDefaultFilesAndLoadsControls) {
    start_program();
    // Compared as raw text, which also pins the four-space indent, the missing final newline and
    // 100 being written without a decimal part. The other two files go through jq, so only their
    // content counts.
    EXPECT_EQ(read_text(folder / "sound.json"), "{\n    \"main_volume\": 100\n}");
    EXPECT_EQ(jq(folder / "general.json", "."),
              R"({"background_input_mode":"On","debug_mode":false,"joystick_deadzone":5,"rumble_strength":25})");
    EXPECT_EQ(jq(folder / "graphics.json", "."),
              R"({"api_option":"Auto","ar_option":"Expand","developer_mode":false,"ds_option":0,)"
              R"("hpfb_option":"Off","hr_option":"Clamp16x9","msaa_option":"MSAA2X","res_option":"Auto",)"
              R"("rr_manual_value":60,"rr_option":"Display","wm_option":"Windowed"})");
    EXPECT_EQ(kravelinput::get_input_config_path(), folder / "controls.json");
    EXPECT_TRUE(is_finalized());

    // The order of the tabs is part of the contract: other tests here reach General, graphics and
    // sound as indexes 0, 1 and 2.
    auto tabs = get_tab_registrations();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].name, "General");
    EXPECT_EQ(tabs[1].id, "graphics");
    EXPECT_EQ(tabs[2].id, "sound");
}

TEST_F(Settings, FinalizeTwiceThrowsAndLoadsNothingMore) {
    start_program();
    // The edited file and the moved folder make a repeated load visible. Reading the file again
    // would turn the volume into 10, and setting up the controls again would move their path under
    // "elsewhere".
    write_text(folder / "sound.json", R"({"main_volume": 10})");
    kravel::set_app_folder_path(folder / "elsewhere");
    EXPECT_EQ(runtime_error_of([] { finalize(); }), "Configurations have already been loaded.");
    EXPECT_EQ(get_main_volume(), 100.0);
    EXPECT_EQ(kravelinput::get_input_config_path(), folder / "controls.json");
}

TEST_F(Settings, ConfigLookupByIdAndStableReferences) {
    // The program has not been started in this test, so even a built-in ID such as "graphics" is
    // unknown.
    EXPECT_EQ(runtime_error_of([] { get_config("graphics"); }), "Could not find config with ID 'graphics'.");
    kravel::config::Config& first = create_config_tab("First", "first", false);
    first.add_bool_option("flag", "Flag", "", false);
    // Many more configurations: the first reference must survive the list's growth.
    for (int i = 0; i < 200; i++) create_config_tab("More", "more" + std::to_string(i), false);
    // The write goes through the old reference and the read below through the lookup, so the two
    // agree only if both reach the same live object.
    first.set_option_value("flag", true);
    EXPECT_EQ(&get_config("first"), &first);
    EXPECT_EQ(get_config("first").get_option_value("flag"), ConfigValueVariant(true));
    // Duplicate ids: the first created wins.
    create_config_tab("Again", "first", false);
    // A lookup by ID still returns the first configuration, so the later one with the same ID does
    // not replace it.
    EXPECT_EQ(&get_config("first"), &first);
}

TEST_F(Settings, TabEnabledStateBeforeAndAfterTheModalExists) {
    start_program();
    set_config_tab_enabled("sound", false);
    // The registrations are fetched anew after each change, since a list copied earlier would not
    // show the new state.
    EXPECT_TRUE(get_tab_registrations()[2].disabled);
    set_config_tab_enabled("sound", true);
    EXPECT_FALSE(get_tab_registrations()[2].disabled);
    EXPECT_EQ(runtime_error_of([] { set_config_tab_enabled("mods", false); }),
              "No tab with ID 'mods' has been added to the config modal.");

    // From here the fake menu reports a built modal, so a change is passed on as an ID and a flag
    // instead of being stored in the registration.
    menu.modal_built = true;
    set_config_tab_enabled("graphics", false);
    ASSERT_EQ(menu.tab_changes.size(), 1u);
    EXPECT_EQ(menu.tab_changes[0], std::make_pair(std::string("graphics"), false));
    EXPECT_FALSE(get_tab_registrations()[1].disabled); // the modal owns the state now
}

TEST_F(Settings, PageBuilderFindsTheConfigurationOfItsTab) {
    start_program();
    auto tabs = get_tab_registrations();
    // The 7 is an arbitrary mark that shows the handler passes on the context it was given.
    kravelui::ContextId context{7};
    tabs[1].build_page(context, nullptr);
    ASSERT_EQ(menu.pages.size(), 1u);
    EXPECT_EQ(menu.pages[0].config, &get_graphics_config());
    EXPECT_EQ(menu.pages[0].context, 7u);

    // The copied tabs outlive the registry. The handler must therefore look its configuration up
    // by ID at each call and report a missing one, where a stored pointer would dangle.
    reset_config_registry();
    EXPECT_EQ(runtime_error_of([&] { tabs[1].build_page(context, nullptr); }),
              "No config with ID 'graphics' has been added to the config modal.");
}

TEST_F(Settings, ClosingATabWithPendingChangesAsksToApplyOrDiscard) {
    start_program();
    auto tabs = get_tab_registrations();
    auto& graphics = get_graphics_config();

    EXPECT_TRUE(tabs[1].can_close(kravelui::TabCloseContext::CloseModal)); // nothing pending
    // Setting a graphics option only stages it. The file and the renderer see it after Apply,
    // unlike the general options, which take effect at once.
    graphics.set_option_value("res_option", uint32_t{0});
    // The refusal is immediate and the answer comes later: can_close returns false and opens a
    // prompt whose callbacks finish the job.
    EXPECT_FALSE(tabs[1].can_close(kravelui::TabCloseContext::CloseModal));
    ASSERT_EQ(menu.prompts.size(), 1u);
    EXPECT_EQ(menu.prompts[0].header, "Graphics options have unapplied changes.");
    EXPECT_EQ(menu.prompts[0].content, "Would you like to apply or discard the changes?");
    EXPECT_EQ(menu.prompts[0].confirm_label, "Apply");
    EXPECT_EQ(menu.prompts[0].cancel_label, "Discard");

    // Apply has to write the file, hand the settings to the renderer and then repeat the close
    // that was refused.
    menu.prompts[0].confirm();
    EXPECT_EQ(jq(folder / "graphics.json", ".res_option"), "\"Original\"");
    EXPECT_EQ(handed_to_renderer().res_option, 0);
    EXPECT_EQ(menu.closes, 1); // closing the modal again

    // Leaving for another tab and discarding keeps the modal open.
    graphics.set_option_value("res_option", uint32_t{1});
    EXPECT_FALSE(tabs[1].can_close(kravelui::TabCloseContext::SwitchTab));
    // Prompts accumulate in the fake menu, so the second question is at index 1.
    menu.prompts[1].cancel();
    EXPECT_FALSE(graphics.has_pending_changes());
    // Discard returns to the last applied value, the 0 confirmed above, and not to the start-up
    // default "Auto".
    EXPECT_EQ(graphics.get_temp_option_value("res_option"), ConfigValueVariant(uint32_t{0}));
    EXPECT_EQ(menu.closes, 1);
}

TEST_F(Settings, LeavingATabWithoutConfirmationSavesItOnlyWhenAValueChanged) {
    start_program();
    auto tabs = get_tab_registrations();
    const std::filesystem::path general = folder / "general.json", backup = folder / "general.json.bak";
    const std::string written = read_text(general);
    // With its file removed, a write by the graphics tab would show up as the file coming back.
    std::filesystem::remove(folder / "graphics.json");
    // Left unchanged, also when the modal opens and adopts the tab again: no write (which would
    // make the backup of the file start-up wrote).
    tabs[0].on_closed(kravelui::TabCloseContext::SwitchTab);
    tabs[0].on_closed(kravelui::TabCloseContext::CloseModal);
    tabs[1].on_closed(kravelui::TabCloseContext::SwitchTab);
    // The backup serves as the write detector: saving over an existing general.json leaves the old
    // text in general.json.bak, while start-up had no earlier file to back up.
    EXPECT_FALSE(std::filesystem::exists(backup));
    EXPECT_FALSE(std::filesystem::exists(folder / "graphics.json")); // saved only by Apply
    // A value changed and changed back is no change either.
    get_general_config().set_option_value("rumble_strength", 0.0);
    get_general_config().set_option_value("rumble_strength", 25.0);
    tabs[0].on_closed(kravelui::TabCloseContext::CloseModal);
    EXPECT_FALSE(std::filesystem::exists(backup));

    get_general_config().set_option_value("rumble_strength", 0.0);
    EXPECT_EQ(get_rumble_strength(), 0.0); // committed at once
    // This tab asks nothing on leaving. The new value is already in force, and on_closed only
    // brings the file up to date.
    EXPECT_TRUE(tabs[0].can_close(kravelui::TabCloseContext::CloseModal));
    tabs[0].on_closed(kravelui::TabCloseContext::CloseModal);
    EXPECT_EQ(jq(general, ".rumble_strength"), "0");
    // The backup must hold the complete previous text, byte for byte.
    EXPECT_EQ(read_text(backup), written);
    // Written once: the next leave finds nothing to write.
    std::filesystem::remove(backup);
    tabs[0].on_closed(kravelui::TabCloseContext::SwitchTab);
    EXPECT_FALSE(std::filesystem::exists(backup));
}

// A save that cannot write its file (on leaving a tab, or by Apply in the question) tells the
// user why in the menus' prompt, once per save, and the settings fall back to what the file holds.
TEST_F(Settings, ASaveThatCannotWriteItsFileIsReportedInThePrompt) {
    start_program();
    auto tabs = get_tab_registrations();
    auto& general = get_general_config();
    general.set_option_value("rumble_strength", 0.0);
    // The "gone" directory is not created, so opening the temporary file inside it fails. The
    // expected message names that .temp file because the save writes there first.
    kravel::set_app_folder_path(folder / "gone");
    tabs[0].on_closed(kravelui::TabCloseContext::CloseModal);
    ASSERT_EQ(menu.alerts.size(), 1u);
    EXPECT_EQ(menu.alerts[0].header, "Settings Not Saved");
    EXPECT_EQ(menu.alerts[0].content, "General settings could not be saved: cannot write \"" +
                                          (folder / "gone" / "general.json.temp").string() +
                                          "\": No such file or directory. The previous settings are kept.");
    EXPECT_EQ(get_rumble_strength(), 25.0);  // what general.json holds
    // One report for the one change: leaving the tab again, unchanged, neither writes nor asks.
    tabs[0].on_closed(kravelui::TabCloseContext::SwitchTab);
    // The failed save put the value back to 25, which matches the saved state, so these two closes
    // find no change and raise no further alert.
    tabs[0].on_closed(kravelui::TabCloseContext::CloseModal);
    EXPECT_EQ(menu.alerts.size(), 1u);

    auto& graphics = get_graphics_config();
    graphics.set_option_value("res_option", uint32_t{0});
    EXPECT_FALSE(tabs[1].can_close(kravelui::TabCloseContext::CloseModal));
    ASSERT_EQ(menu.prompts.size(), 1u);
    // The user agrees to apply, but the write fails. The staged value must then be dropped as
    // well, or the tab would go on asking about a change it cannot save.
    menu.prompts[0].confirm();
    ASSERT_EQ(menu.alerts.size(), 2u);
    // The first 38 characters are exactly this prefix. The rest, with its path and system error,
    // was already checked in full for the general tab.
    EXPECT_EQ(menu.alerts[1].content.substr(0, 38), "Graphics settings could not be saved: ");
    EXPECT_FALSE(graphics.has_pending_changes());
    EXPECT_EQ(graphics.get_temp_option_value("res_option"), graphics.get_option_value("res_option"));
    EXPECT_NE(graphics.get_option_value("res_option"), ConfigValueVariant(uint32_t{0}));
    // Points the app folder back at the existing directory, as the missing one would otherwise
    // stay in force.
    kravel::set_app_folder_path(folder.path());
}

TEST_F(Settings, InputLayerReadsTheGeneralSettings) {
    // The same service object is used before and after start-up, so it has to look the settings up
    // at each call and cope with their absence.
    kravelinput::ConfigServices& input = get_input_config_services();
    // Before the tabs exist: no options, the default dead zone, no exception.
    EXPECT_FALSE(input.has_rumble_strength_option());
    EXPECT_EQ(input.get_joystick_deadzone(), kravelinput::default_joystick_deadzone);
    input.toggle_fullscreen();
    // With no graphics configuration to change, the toggle must hand nothing over, so the renderer
    // still holds the sentinel.
    EXPECT_EQ(handed_to_renderer(), sentinel_graphics());

    // Written before start-up so that loading picks up 80 and 12 in place of the defaults 25 and
    // 5.
    write_text(folder / "general.json", R"({"rumble_strength": 80, "joystick_deadzone": 12})");
    start_program();
    EXPECT_TRUE(input.has_rumble_strength_option());
    EXPECT_EQ(input.get_rumble_strength(), 80.0);
    EXPECT_EQ(input.get_joystick_deadzone(), 12.0);
    EXPECT_FALSE(input.has_mouse_sensitivity_option());
    EXPECT_EQ(input.get_gyro_sensitivity(), 0.0); // the tab has no gyro option
    input.toggle_fullscreen();
    // No graphics.json was prepared, so the window mode starts as "Windowed" and one toggle gives
    // option 1.
    EXPECT_EQ(handed_to_renderer().wm_option, 1);
}
