/*
 * Registers the Controls and Mods pages as settings tabs and supplies the prompts and actions a
 * mod install uses to talk to the user. The tab callbacks build their page under the parent
 * element they are given. The install callbacks are stored through set_mod_install_ui and run
 * later, so they capture nothing and reach the menus through free functions.
 */
#include <kravelui/menus/ui_input_mod_tabs.h>

#include <kravelui/config/config_registry.h>
#include <kravelui/core/ui_state.h>
#include <kravelui/menus/config_modal.h>
#include <kravelui/menus/menus.h>
#include <kravelui/menus/prompt.h>
#include <kravelui/menus/ui_config_page_controls.h>
#include <kravelui/menus/ui_mod_install.h>
#include <kravelui/menus/ui_mod_menu.h>

#include <kravel/game.h>

namespace kravelui {

void register_controls_and_mods_tabs() {
    config::register_config_tab(
        "Controls", "controls", [](ContextId context, Element* parent) { context.create_element<ConfigPageControls>(parent); },
        [](TabCloseContext) { return true; }, [](TabCloseContext) {});
    config::register_config_tab(
        "Mods", "mods",
        [](ContextId context, Element* parent) {
            // The launcher stores the game's mod id; a modal opened before that lists the
            // first registered game's mods.
            if (get_game_mod_id().empty()) {
                const std::vector<kravel::GameEntry> games = kravel::registered_games();
                if (!games.empty()) update_game_mod_id(games.front().mod_game_id);
            }
            // With no registered game the id is still empty, and the ModMenu constructor throws on
            // an empty id, so the tab stays blank instead.
            if (get_game_mod_id().empty()) return;
            context.create_element<ModMenu>(parent);
        },
        [](TabCloseContext) { return true; }, [](TabCloseContext) {});
}

void install_mod_install_prompts() {
    ModInstallUi ui;
    ui.show_mods_tab = [] {
        // The hide comes before the modal opens; the other way round it would hide the modal as
        // well.
        config::open_config_tab("mods");
        hide_all_contexts();
        config::open_config_modal();
    };
    ui.open_notice = [](const std::string& header, const std::string& content) { open_notice_prompt(header, content); };
    ui.cancel_prompt = [] { cancel_prompt(); };
    ui.open_alert = [](const std::string& header, const std::string& content) {
        open_alert_prompt(header, content, "OK", {}, ButtonStyle::Tertiary);
    };
    ui.open_overwrite_question = [](const std::string& header, const std::string& content, std::function<void()> confirm,
                                    std::function<void()> cancel) {
        open_confirm_prompt(header, content, "Overwrite", "Cancel", std::move(confirm), std::move(cancel),
                            ButtonStyle::Success, ButtonStyle::Danger, true);
    };
    ui.refresh_mod_list = [] {
        // The list belongs to another context and only one may be open on a thread, so the
        // caller's is closed first and reopened afterwards. The rescan itself waits for the menu's
        // next update.
        ContextId previous = try_close_current_context();
        update_mod_list(true);
        if (previous.slot_id != ContextId{}.slot_id) previous.open();
    };
    set_mod_install_ui(std::move(ui));
}

} // namespace kravelui
