/*
 * Keeps the configurations and the tabs of the config modal in one mutex-guarded registry, and
 * ties each configuration to its tab through closures that build the page, decide whether it may
 * close and save it afterwards. Tabs are created first, then finalize loads their values once. The
 * closures hold ids and look the configuration up when they run. The menu and the services are
 * reached through atomic pointers that may be null, so the registry also works without a user
 * interface. Calls into the menu or into a configuration's loading are made with the registry
 * mutex released.
 */
#include "kravelui/config/config_registry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/config/tab_state.h"
#include "kravel/files.h"
#include "kravelinput/controls_file.h"

namespace kravelui::config {

using kravel::config::Config;

namespace {

struct ConfigEntry {
    std::string id;
    std::unique_ptr<Config> config; // owned apart from the list, so references survive its growth
};

struct Registry {
    std::mutex mutex;
    std::vector<ConfigEntry> configs;
    std::vector<TabRegistration> tabs;
    bool loaded = false;
};

// Built on first use, so code that registers tabs during static initialization finds it ready; the
// language makes that first construction thread-safe.
Registry& registry() {
    static Registry instance;
    return instance;
}

// Not owned and null until set. Being atomic and outside the registry, these two can be read
// without its mutex.
std::atomic<ConfigMenu*> config_menu{nullptr};
std::atomic<ConfigServices*> config_services{nullptr};

// The pointer is used after the lock is gone. That holds because the Config sits on the heap and
// stays there until reset_config_registry clears the list. The first match wins, so ids must be
// unique.
Config* find_config(const std::string& id) {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    for (ConfigEntry& entry : r.configs) {
        if (entry.id == id) return entry.config.get();
    }
    return nullptr;
}

} // namespace

Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation) {
    Config* config = nullptr;
    {
        // The lock has to end with this block: register_config_tab below takes the same mutex,
        // which is not recursive.
        Registry& r = registry();
        std::lock_guard guard(r.mutex);
        r.configs.push_back(ConfigEntry{id, std::make_unique<Config>(name, id, requires_confirmation)});
        config = r.configs.back().config.get();
    }

    auto build_page = [id](ContextId context, Element* parent) {
        Config* found = find_config(id);
        if (found == nullptr) {
            throw std::runtime_error("No config with ID '" + id + "' has been added to the config modal.");
        }
        if (ConfigMenu* menu = config_menu.load()) menu->build_options_page(context, parent, *found);
    };
    auto can_close = [id, name](TabCloseContext how) {
        Config& found = get_config(id);
        ConfigMenu* menu = config_menu.load();
        if (menu == nullptr || !found.get_requires_confirmation() || !found.has_pending_changes()) return true;
        // Resumes the close that the prompt held up. Only CloseModal needs this; for the other
        // contexts the answer to the prompt changes the values and nothing more.
        auto finish = [how] {
            if (how != TabCloseContext::CloseModal) return;
            if (ConfigMenu* current = config_menu.load()) current->close_config_modal();
        };
        menu->open_confirm_prompt(
            name + " options have unapplied changes.", "Would you like to apply or discard the changes?", "Apply",
            "Discard",
            [id, finish] {
                save_config_or_report(get_config(id));
                finish();
            },
            [id, finish] {
                get_config(id).discard_changes();
                finish();
            });
        // Refuses the close for now. The prompt's buttons run later, which is why their closures
        // capture id and finish by value.
        return false;
    };
    // Written only when a value changed: a page left unchanged (also each time the modal opens
    // and adopts it again) leaves the file as it is, and a failed write, which put the kept
    // values back, is not tried and reported again.
    auto on_closed = [id](TabCloseContext) {
        Config& found = get_config(id);
        // Configurations that require confirmation are left out, since their prompt has already
        // saved or discarded the changes.
        if (!found.get_requires_confirmation() && found.has_unwritten_values()) save_config_or_report(found);
    };
    register_config_tab(name, id, build_page, can_close, on_closed);
    return *config;
}

Config& get_config(const std::string& id) {
    Config* config = find_config(id);
    if (config == nullptr) throw std::runtime_error("Could not find config with ID '" + id + "'.");
    return *config;
}

void register_config_tab(const std::string& name, const std::string& id,
                         std::function<void(ContextId, Element*)> build_page,
                         std::function<bool(TabCloseContext)> can_close,
                         std::function<void(TabCloseContext)> on_closed) {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    r.tabs.push_back(TabRegistration{name, id, std::move(build_page), std::move(can_close), std::move(on_closed), false});
}

void set_config_tab_enabled(const std::string& id, bool enabled) {
    Registry& r = registry();
    // A unique_lock, because the mutex must be released before the menu is called.
    std::unique_lock guard(r.mutex);
    TabRegistration* registration = nullptr;
    for (TabRegistration& tab : r.tabs) {
        if (tab.id == id) {
            registration = &tab;
            break;
        }
    }
    if (registration == nullptr) {
        throw std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
    }
    ConfigMenu* menu = config_menu.load();
    if (menu != nullptr && menu->has_config_modal()) {
        guard.unlock();
        menu->set_tab_enabled(id, enabled);
        return;
    }
    // With no modal to tell, the state is kept in the registration, which get_tab_registrations
    // hands out later.
    registration->disabled = !enabled;
}

// Returns a copy, so a caller can run the tabs' callbacks without holding the mutex those
// callbacks may need themselves.
std::vector<TabRegistration> get_tab_registrations() {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    return r.tabs;
}

void finalize() {
    std::vector<Config*> configs;
    {
        Registry& r = registry();
        std::lock_guard guard(r.mutex);
        if (r.loaded) throw std::runtime_error("Configurations have already been loaded.");
        // Set before the loading starts: a second call throws even while the first is still
        // loading, and is_finalized already answers true inside load callbacks.
        r.loaded = true;
        for (ConfigEntry& entry : r.configs) configs.push_back(entry.config.get());
    }
    // Loading runs callbacks that look configurations up: no registry lock here.
    for (Config* config : configs) config->load_config();
    kravelinput::load_input_config(kravel::get_app_folder_path() / "controls.json");
}

bool is_finalized() {
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    return r.loaded;
}

void set_config_menu(ConfigMenu* menu) { config_menu.store(menu); }

// Returns whether the file was written. On failure the alert appears only if a menu is set;
// without one the result is the sole sign.
bool save_config_or_report(Config& config) {
    if (config.save_config()) return true;
    if (ConfigMenu* menu = config_menu.load()) {
        menu->open_alert_prompt("Settings Not Saved", config.get_name() + " settings could not be saved: " +
                                                          config.get_last_write_problem() +
                                                          ". The previous settings are kept.");
    }
    return false;
}

void set_config_services(ConfigServices* services) { config_services.store(services); }

ConfigServices* get_config_services() { return config_services.load(); }

void reset_config_registry() {
    // The tabs keep raw pointers to configurations, so these are dropped before clear destroys the
    // objects. References obtained earlier from get_config or create_config_tab dangle after this.
    detail::reset_general_tab();
    detail::reset_graphics_tab();
    detail::reset_sound_tab();
    detail::reset_program_config();
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    r.configs.clear();
    r.tabs.clear();
    r.loaded = false;
}

} // namespace kravelui::config
