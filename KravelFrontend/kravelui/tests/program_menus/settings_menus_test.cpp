// The settings modal on the program's General, Graphics and Sound configurations: option rows,
// the options page, the apply/discard question and the prompt.
#include "program_menus/menus_test_support.h"

#include <kravelui/config/graphics_tab.h>
#include <kravelinput/events.h>
#include <kravelinput/services.h>

namespace menus_test {
namespace {

using P = Rml::PropertyId;
using kravel::config::ConfigValueVariant;

float local_dp(Element* e, P id) {
    const Rml::Property* p = e->get_rml_element()->GetLocalProperty(id);
    return p == nullptr ? -1.0f : p->Get<float>();
}

class SettingsMenus : public MenusTest {
protected:
    void open_on(const char* tab) {
        config::open_config_tab(tab);
        config::open_config_modal();
        frames(2);
    }
    TabbedModal* modal() { return config::get_config_modal(); }
};

TEST_F(SettingsMenus, RowsOfTheRealTabs) {
    open_on("graphics");
    ASSERT_NE(page(), nullptr);
    // An empty name: no top padding; a number row's name stands 8 dp above its slider, the
    // others 4 dp above their widget.
    ConfigOptionElement* manual = row("rr_manual_value");
    ASSERT_NE(manual, nullptr);
    EXPECT_FLOAT_EQ(local_dp(manual, P::PaddingTop), 0.0f);
    EXPECT_FLOAT_EQ(local_dp(manual->get_name_label(), P::MarginBottom), -1.0f) << "an empty name gets no margin";
    EXPECT_NE(dynamic_cast<ConfigOptionNumber*>(manual), nullptr);
    ConfigOptionElement* res = row("res_option");
    EXPECT_FLOAT_EQ(local_dp(res, P::PaddingTop), 12.0f);
    EXPECT_FLOAT_EQ(local_dp(res->get_name_label(), P::MarginBottom), 4.0f);
    // Framerate "Display" (the default) hides the manual value.
    EXPECT_FALSE(displayed(manual));

    // Refreshing shows the value without reporting it back; a value outside the items marks none.
    auto* ar = dynamic_cast<ConfigOptionEnum*>(row("ar_option"));
    ASSERT_NE(ar, nullptr);
    kravel::config::Config& graphics = config::get_config("graphics");
    graphics.set_option_value("ar_option", ConfigValueVariant(uint32_t(0)));
    ASSERT_TRUE(graphics.has_pending_changes());
    graphics.discard_changes();
    frame();
    EXPECT_EQ(ar->get_radio()->get_index(), 1u);
    EXPECT_FALSE(graphics.has_pending_changes()) << "a refresh called on_change";
    ar->get_radio()->set_index(0);
    ar->update_value();
    EXPECT_EQ(ar->get_radio()->get_index(), 1u);

    std::vector<std::string> changes;
    ContextId c = modal()->context;
    c.open();
    auto* stray = c.create_element<ConfigOptionEnum>(
        modal()->window, "ar_option", *graphics.get_option_index("ar_option"), &graphics,
        [&](const std::string& id, ConfigValueVariant) { changes.push_back(id); }, [](const std::string&) {});
    c.close();
    const uint32_t items = uint32_t(stray->get_radio()->num_options());
    // Options of a value that no item has: no choice marked.
    graphics.set_option_value_and_report("ar_option", ConfigValueVariant(uint32_t(7)));
    stray->update_value();
    EXPECT_EQ(stray->get_radio()->get_index(), items);
    for (size_t i = 0; i < items; ++i) EXPECT_FALSE(stray->get_radio()->get_option(i)->is_style_enabled("checked"));
    EXPECT_TRUE(changes.empty());

    graphics.discard_changes();
    config::close_config_modal();
    frame();
    open_on("general");
    ConfigOptionElement* deadzone = row("joystick_deadzone");
    ASSERT_NE(dynamic_cast<ConfigOptionNumber*>(deadzone), nullptr);
    EXPECT_FLOAT_EQ(local_dp(deadzone->get_name_label(), P::MarginBottom), 8.0f);
    ConfigOptionElement* debug = row("debug_mode");
    ASSERT_NE(debug, nullptr);
    EXPECT_FALSE(displayed(debug));
    EXPECT_FALSE(debug->is_enabled());
}

TEST_F(SettingsMenus, GraphicsApplyFollowsThePendingChangesAndRulesApplyAtTheNextUpdate) {
    open_on("general");
    EXPECT_FALSE(displayed(page()->footer));
    EXPECT_EQ(page()->get_apply_button(), nullptr);

    config::open_config_tab("graphics");
    frame();
    ConfigPageOptionsMenu* p = page();
    ASSERT_NE(p->get_apply_button(), nullptr);
    EXPECT_TRUE(displayed(p->footer));
    EXPECT_FALSE(p->get_apply_button()->is_enabled());

    auto* rr = dynamic_cast<ConfigOptionEnum*>(row("rr_option"));
    rr->get_radio()->select_index(2); // Manual
    EXPECT_TRUE(p->get_apply_button()->is_enabled());
    EXPECT_FALSE(displayed(row("rr_manual_value"))) << "rules reach the rows at the next update";
    auto* res = dynamic_cast<ConfigOptionEnum*>(row("res_option"));
    res->get_radio()->select_index(2); // Auto
    ConfigOptionElement* ds = row("ds_option");
    frame();
    EXPECT_TRUE(displayed(row("rr_manual_value")));
    auto* ds_enum = dynamic_cast<ConfigOptionEnum*>(ds);
    for (size_t i = 0; i < ds_enum->get_radio()->num_options(); ++i) EXPECT_FALSE(ds_enum->get_radio()->get_option(i)->is_enabled());

    click(p->get_apply_button());
    EXPECT_FALSE(p->get_apply_button()->is_enabled());
    EXPECT_EQ(std::get<uint32_t>(config::get_config("graphics").get_option_value("rr_option")), 2u);
    EXPECT_EQ(settings_test::jq(folder / "graphics.json", ".rr_option"), "\"Manual\"");

    // An update of an option without a row is reported; the rest of the queue still applies.
    config::get_config("graphics").add_bool_option("late_option", "Late", "", false);
    ::testing::internal::CaptureStdout();
    config::get_config("graphics").set_option_disabled("late_option", true);
    config::get_config("graphics").set_option_disabled("ar_option", true);
    frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to update conf option: 'late_option'\n"), std::string::npos) << out;
    auto* ar = dynamic_cast<ConfigOptionEnum*>(row("ar_option"));
    EXPECT_FALSE(ar->get_radio()->get_option(0)->is_enabled());
    EXPECT_TRUE(config::get_config("graphics").get_option_updates().empty());
}

// F applies what is pending, as the Apply button does, and with nothing pending (the button
// disabled) writes nothing; a write that fails is reported once and the pending values go back to
// the file's, so the next F has nothing to write.
TEST_F(SettingsMenus, TheApplyKeyWritesTheGraphicsOnlyWithAChangePendingAndReportsAFailureOnce) {
    open_on("graphics");
    kravel::config::Config& graphics = config::get_config("graphics");
    const std::filesystem::path file = folder / "graphics.json", backup = folder / "graphics.json.bak";
    ASSERT_TRUE(std::filesystem::exists(file));
    ASSERT_FALSE(std::filesystem::exists(backup));
    // The key reaches the page through the focused row.
    const auto apply_key = [&] {
        modal()->context.open();
        row("ar_option")->focus();
        modal()->context.close();
        press(SDL_SCANCODE_F, SDLK_f);
    };
    apply_key();
    apply_key();
    EXPECT_FALSE(std::filesystem::exists(backup)) << "a write makes the backup of the first run's file";

    dynamic_cast<ConfigOptionEnum*>(row("ar_option"))->get_radio()->select_index(0);
    ASSERT_TRUE(graphics.has_pending_changes());
    apply_key();
    EXPECT_FALSE(graphics.has_pending_changes());
    EXPECT_FALSE(page()->get_apply_button()->is_enabled());
    EXPECT_EQ(settings_test::jq(file, ".ar_option"), "\"Original\"");
    std::filesystem::remove(backup);
    apply_key();
    EXPECT_FALSE(std::filesystem::exists(backup));

    kravel::set_app_folder_path(folder / "gone");
    dynamic_cast<ConfigOptionEnum*>(row("ar_option"))->get_radio()->select_index(1);
    apply_key();
    ASSERT_TRUE(is_prompt_shown());
    EXPECT_EQ(text_of(get_prompt_header()), "Settings Not Saved");
    EXPECT_EQ(std::get<uint32_t>(graphics.get_temp_option_value("ar_option")), 0u) << "the file's value";
    EXPECT_FALSE(graphics.has_pending_changes());
    click(get_prompt_cancel_button());  // "OK"
    ASSERT_FALSE(is_prompt_shown());
    apply_key();
    EXPECT_FALSE(is_prompt_shown());
    kravel::set_app_folder_path(folder.path());
    apply_key();
    EXPECT_FALSE(std::filesystem::exists(backup));
    EXPECT_EQ(settings_test::jq(file, ".ar_option"), "\"Original\"");
}

TEST_F(SettingsMenus, UnappliedGraphicsAreAskedAboutAndAReplacingQuitDialogKeepsThem) {
    // Before the modal exists.
    config::reset_config_modal_for_testing();
    EXPECT_EQ(settings_test::runtime_error_of([] { config::open_config_modal(); }), "Config modal has not been initialized.");
    EXPECT_EQ(settings_test::runtime_error_of([] { config::get_config_modal_context(); }),
              "Config modal has not been initialized.");
    EXPECT_EQ(settings_test::runtime_error_of([] { config::open_config_tab("sound"); }),
              "No tab with ID 'sound' has been added to the config modal.");
    shutdown_ui_callback();
    init_ui_callback(nullptr, nullptr);
    EXPECT_EQ(settings_test::runtime_error_of([] { config::init_modal(); }), "Config modal has already been initialized.");

    open_on("graphics");
    dynamic_cast<ConfigOptionEnum*>(row("ar_option"))->get_radio()->select_index(0);
    click(modal()->get_tab_set()->get_tabs()[2]);
    EXPECT_EQ(modal()->get_active_tab_index(), 1) << "the tab stays";
    ASSERT_TRUE(is_prompt_shown());
    EXPECT_EQ(text_of(get_prompt_header()), "Graphics options have unapplied changes.");
    EXPECT_EQ(text_of(get_prompt_content()), "Would you like to apply or discard the changes?");
    EXPECT_EQ(text_of(get_prompt_confirm_button()->get_label()), "Apply");
    EXPECT_EQ(focused_in(get_prompt_context()), get_prompt_cancel_button()) << "Discard focused";

    // The quit dialog replaces the question: the edits stay pending and are asked about again.
    game_started = true;
    open_quit_game_prompt();
    frame();
    EXPECT_EQ(text_of(get_prompt_header()), "Are you sure you want to quit?");
    EXPECT_TRUE(config::get_config("graphics").has_pending_changes());
    click(get_prompt_cancel_button());
    EXPECT_FALSE(is_prompt_shown());
    EXPECT_TRUE(runtime_calls.empty());
    EXPECT_FALSE(config::get_config_menu().has_config_modal() && !modal()->get_is_open());
    EXPECT_FALSE(modal()->close());
    frame();
    ASSERT_TRUE(is_prompt_shown());
    click(get_prompt_confirm_button()); // Apply, then the modal closes
    EXPECT_FALSE(modal()->get_is_open());
    EXPECT_FALSE(config::get_config("graphics").has_pending_changes());
    EXPECT_EQ(settings_test::jq(folder / "graphics.json", ".ar_option"), "\"Original\"");
}

TEST_F(SettingsMenus, SoundIsWrittenOnLeavingItsTab) {
    open_on("sound");
    auto* volume = dynamic_cast<ConfigOptionNumber*>(row("main_volume"));
    ASSERT_NE(volume, nullptr);
    modal()->context.open();
    volume->get_slider()->do_step(false);
    modal()->context.close();
    EXPECT_FALSE(std::filesystem::exists(folder / "sound.json") &&
                 settings_test::jq(folder / "sound.json", ".main_volume") == "99");
    press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    EXPECT_FALSE(modal()->get_is_open());
    EXPECT_EQ(settings_test::jq(folder / "sound.json", ".main_volume"),
              std::to_string(int(std::get<double>(config::get_config("sound").get_option_value("main_volume")))));
}

// Replacement runs the replaced prompt's cancel action once and never its confirm action; it
// runs without the prompt's lock, so it may open a prompt itself.
TEST_F(SettingsMenus, PromptReplacementNoticesAndTheQuitDialog) {
    std::vector<std::string> calls;
    open_confirm_prompt("First", "one", "Yes", "No", [&] { calls.push_back("confirm 1"); },
                        [&] {
                            calls.push_back("cancel 1");
                            open_notice_prompt("Inner", "from a cancel action");
                        });
    frame();
    EXPECT_TRUE(calls.empty());
    open_alert_prompt("Second", "two", "OK", [&] { calls.push_back("ok 2"); });
    frame();
    // The first prompt's cancel action opened a notice over the alert, which in turn counts as
    // cancelled.
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel 1", "ok 2"}));
    EXPECT_EQ(text_of(get_prompt_header()), "Inner");
    UIState* s = get_ui_state();
    size_t shown = 0;
    for (const ShownContext& c : s->shown_contexts) shown += c.id == get_prompt_context();
    EXPECT_EQ(shown, 1u);
    // A notice has no button row.
    EXPECT_FALSE(displayed(get_prompt_footer()));
    cancel_prompt();
    EXPECT_FALSE(is_prompt_shown());
    EXPECT_EQ(calls.size(), 2u) << "a notice has no cancel action";

    open_quit_game_prompt();
    frame();
    EXPECT_EQ(text_of(get_prompt_content()), "Any progress since your last save will be lost.");
    EXPECT_EQ(text_of(get_prompt_confirm_button()->get_label()), "Quit");
    EXPECT_EQ(text_of(get_prompt_cancel_button()->get_label()), "Cancel");
    EXPECT_EQ(focused_in(get_prompt_context()), get_prompt_cancel_button());
    click(get_prompt_confirm_button());
    EXPECT_EQ(runtime_calls, (std::vector<std::string>{"quit"}));
    EXPECT_FALSE(is_prompt_shown());
}

// A window close while the game runs: the input layer opens the quit dialog, then switches to
// mouse mode. After an Apply answered with the mouse (the prompt's last focus on its first
// button), the dialog still opens on Cancel, and Return only cancels it; by the quit icon too.
TEST_F(SettingsMenus, TheQuitDialogFocusesCancelHoweverItOpens) {
    struct Runtime final : kravelinput::RuntimeServices {
        bool is_game_started() override { return game_started; }
        void quit() override { ++quits; }
        uint64_t time_since_start() override { return uint64_t(clock_ns); }
        int quits = 0;
    } runtime;
    kravelinput::set_runtime_services(&runtime);
    kravelinput::set_ui_services(&ui_input_services());
    kravelinput::set_menu_services(&menu_request_services());
    struct Uninstall {
        ~Uninstall() {
            kravelinput::set_runtime_services(nullptr);
            kravelinput::set_ui_services(nullptr);
            kravelinput::set_menu_services(nullptr);
        }
    } uninstall;

    open_on("graphics");
    dynamic_cast<ConfigOptionEnum*>(row("ar_option"))->get_radio()->select_index(0);
    click(modal()->get_tab_set()->get_tabs()[2]);
    ASSERT_TRUE(is_prompt_shown());
    click(get_prompt_confirm_button()); // Apply
    EXPECT_FALSE(is_prompt_shown());
    activate_mouse_mode(); // the pointer that clicked
    EXPECT_TRUE(is_mouse_active());
    game_started = true;
    for (const bool keyboard_first : {false, true}) {
        SCOPED_TRACE(keyboard_first ? "from keyboard mode" : "from mouse mode");
        if (keyboard_first) press(SDL_SCANCODE_DOWN, SDLK_DOWN);
        EXPECT_EQ(is_mouse_active(), !keyboard_first);
        SDL_Event close{};
        close.type = SDL_QUIT;
        EXPECT_FALSE(kravelinput::handle_sdl_event(close));
        frame();
        ASSERT_TRUE(is_prompt_shown());
        EXPECT_EQ(text_of(get_prompt_header()), "Are you sure you want to quit?");
        EXPECT_TRUE(is_mouse_active());
        // From keyboard mode the switch to the mouse takes the outline away; the next key gives it
        // back to Cancel, never to Quit.
        if (!keyboard_first) {
            EXPECT_EQ(focused_in(get_prompt_context()), get_prompt_cancel_button());
        }
        press(SDL_SCANCODE_RETURN, SDLK_RETURN);
        if (keyboard_first) {
            EXPECT_EQ(focused_in(get_prompt_context()), get_prompt_cancel_button());
            press(SDL_SCANCODE_RETURN, SDLK_RETURN);
        }
        EXPECT_FALSE(is_prompt_shown());
        EXPECT_TRUE(runtime_calls.empty());
        EXPECT_EQ(runtime.quits, 0);
    }
    // The settings modal's quit icon.
    open_on("general");
    Element* quit_icon = modal()->header->right->get_children().at(0);
    ASSERT_EQ(dynamic_cast<IconButton*>(quit_icon)->get_icon()->get_rml_element()->GetAttribute<std::string>("src", ""),
              "icons/Quit.svg");
    click(quit_icon);
    frame();
    ASSERT_TRUE(is_prompt_shown());
    EXPECT_EQ(focused_in(get_prompt_context()), get_prompt_cancel_button());
    press(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_FALSE(is_prompt_shown());
    EXPECT_TRUE(runtime_calls.empty());
}

} // namespace
} // namespace menus_test
