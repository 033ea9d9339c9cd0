/*
 * Owns the single settings window: init_modal builds it from the registered tabs, and the other
 * functions act on it through one file-wide pointer. The configuration registry must be finalized
 * before init_modal, which may run only once. The free functions throw if the window does not
 * exist yet, while the ConfigMenu adapter, which other code gets from get_config_menu, skips the
 * request instead.
 */
#include <kravelui/menus/config_modal.h>

#include <kravelui/config/config_registry.h>
#include <kravelui/elements/ui_button.h>
#include <kravelui/menus/config_options_menu.h>
#include <kravelui/menus/menus.h>
#include <kravelui/menus/prompt.h>

#include <stdexcept>

namespace kravelui::config {

namespace {

TabbedModal* config_modal = nullptr;

TabbedModal* require_modal() {
    if (config_modal == nullptr) throw std::runtime_error("Config modal has not been initialized.");
    return config_modal;
}

class SettingsMenu final : public ConfigMenu {
public:
    void build_options_page(ContextId context, Element* parent, kravel::config::Config& config) override {
        // The page receives a pointer to config and keeps it, so config must outlive the page. The
        // last argument makes the page treat option descriptions as markup.
        context.create_element<ConfigPageOptionsMenu>(parent, &config, true);
    }
    void open_confirm_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                             const std::string& cancel_label, std::function<void()> confirm_action,
                             std::function<void()> cancel_action) override {
        // A prompt that replaces this question (the quit dialog, an install error) leaves the
        // changes pending: they are asked about again at the next close or tab change.
        kravelui::open_confirm_prompt(header, content, confirm_label, cancel_label, std::move(confirm_action),
                                      std::move(cancel_action), ButtonStyle::Success, ButtonStyle::Danger, true,
                                      std::function<void()>{});
    }
    void open_alert_prompt(const std::string& header, const std::string& content) override {
        kravelui::open_alert_prompt(header, content, "OK", [] {}, ButtonStyle::Danger);
    }
    void close_config_modal() override {
        if (config_modal) config_modal->close();
    }
    bool has_config_modal() override { return config_modal != nullptr; }
    void set_tab_enabled(const std::string& id, bool enabled) override {
        if (config_modal) config_modal->set_tab_enabled(id, enabled);
    }
};

SettingsMenu settings_menu;

} // namespace

ConfigMenu& get_config_menu() { return settings_menu; }

void init_modal() {
    if (!is_finalized())
        throw std::runtime_error("Configurations have not been loaded. Call kravelui::config::finalize() first.");
    if (config_modal != nullptr) throw std::runtime_error("Config modal has already been initialized.");
    config_modal = TabbedModal::create_modal(ModalType::Default);
    ContextId context = config_modal->context;
    // The context stays open while tabs and buttons are created and is closed at the end, so new
    // elements must be added between the two calls.
    context.open();
    for (const TabRegistration& tab : get_tab_registrations()) {
        config_modal->add_tab(tab.name, tab.id, tab.build_page, tab.can_close, tab.on_closed);
        if (tab.disabled) config_modal->set_tab_enabled(tab.id, false);
    }
    // A tab is made active only after all of them have been added and the disabled ones marked.
    config_modal->set_active_tab_index(0);
    Container* right = config_modal->header->right;
    IconButton* quit = context.create_element<IconButton>(right, "icons/Quit.svg", ButtonStyle::Basic, 56);
    quit->add_pressed_callback([] {
        // With a game running the user is asked first; otherwise the program quits at once.
        if (menu_runtime().is_game_started()) open_quit_game_prompt();
        else menu_runtime().quit();
    });
    IconButton* close = context.create_element<IconButton>(right, "icons/X.svg", ButtonStyle::Basic, 56);
    close->add_pressed_callback([] {
        if (config_modal) config_modal->close();
    });
    context.close();
}

ContextId get_config_modal_context() { return require_modal()->context; }

void open_config_tab(const std::string& id) {
    // Before init_modal no tab can exist, so the error names the requested tab instead of using
    // require_modal's general message.
    if (config_modal == nullptr) throw std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
    config_modal->select_tab(id);
}

void open_config_modal() { require_modal()->open(); }

void close_config_modal() { require_modal()->close(); }

TabbedModal* get_config_modal() { return require_modal(); }

// Only forgets the pointer, so that init_modal can run again. The window itself is neither closed
// nor destroyed here.
void reset_config_modal_for_testing() { config_modal = nullptr; }

} // namespace kravelui::config
