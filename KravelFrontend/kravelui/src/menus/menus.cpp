#include <kravelui/menus/menus.h>

#include <kravelui/config/config_registry.h>
#include <kravelui/menus/config_modal.h>
#include <kravelui/menus/launcher.h>
#include <kravelui/menus/prompt.h>
#include <kravelui/menus/ui_assign_players.h>
#include <kravelui/menus/ui_config_page_controls.h>
#include <kravelui/menus/ui_input_mod_tabs.h>
#include <kravelui/menus/ui_mod_install.h>
#include <kravelui/menus/ui_mod_menu.h>

#include <osemu/callbacks.h>

#include <atomic>
#include <mutex>

namespace kravelui {

namespace {

std::atomic<const MenuRuntime*> runtime_table{nullptr};

struct GameModId {
    std::mutex mutex;
    std::string id;
};
GameModId& game_mod_id() {
    static GameModId value;
    return value;
}

ContextId config_modal_context_or_none() {
    // The per-frame hook asks before the modal may exist (a failed start-up).
    try {
        return config::get_config_modal_context();
    } catch (const std::runtime_error&) {
        return ContextId{};
    }
}

void open_config_modal_safely() {
    if (config::get_config_menu().has_config_modal()) config::open_config_modal();
}

const MenuSet program_menu_set = [] {
    MenuSet m;
    m.init_launcher_menu = init_launcher_menu;
    m.init_prompt_context = create_prompt_context;
    m.init_assign_players_modal = create_assign_players_context;
    m.init_config_modal = config::init_modal;
    m.get_launcher_context_id = get_launcher_context_id;
    m.update_launcher_menu = update_launcher_menu;
    m.get_config_modal_context = config_modal_context_or_none;
    m.open_config_modal = open_config_modal_safely;
    m.open_quit_game_prompt = open_quit_game_prompt;
    m.drop_files = [](const std::vector<std::filesystem::path>& files) { drop_files(files); };
    m.refresh_mod_menu_for_running_game = queue_mod_menu_update;
    m.close_assign_players_modal = close_assign_players_modal;
    m.queue_controls_page_update = queue_controls_page_update;
    return m;
}();

} // namespace

void set_menu_runtime(const MenuRuntime* runtime) { runtime_table.store(runtime); }

MenuRuntimeCalls menu_runtime() { return {}; }

bool MenuRuntimeCalls::is_game_started() const {
    const MenuRuntime* r = runtime_table.load();
    return r && r->is_game_started ? r->is_game_started() : osemu::game_started();
}

void MenuRuntimeCalls::start_game(const std::string& game_id, const std::string& game_mode) const {
    const MenuRuntime* r = runtime_table.load();
    if (r && r->start_game) r->start_game(game_id, game_mode);
}

void MenuRuntimeCalls::quit() const {
    const MenuRuntime* r = runtime_table.load();
    if (r && r->quit) r->quit();
}

const MenuSet& get_program_menu_set() { return program_menu_set; }

void install_program_menus() {
    set_menu_set(&program_menu_set);
    config::set_config_menu(&config::get_config_menu());
    install_mod_install_prompts();
}

void update_game_mod_id(const std::string& mod_game_id) {
    std::lock_guard guard(game_mod_id().mutex);
    game_mod_id().id = mod_game_id;
}

std::string get_game_mod_id() {
    std::lock_guard guard(game_mod_id().mutex);
    return game_mod_id().id;
}

} // namespace kravelui
