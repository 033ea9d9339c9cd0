#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

#include "kravel/mods/mods_json.h"
#include "kravel/mods/registry.h"
#include "platform/thread.h"

using json = nlohmann::json;

namespace kravel::mods {

namespace {

// Accepts only a stored document that belongs to this mod.
struct ModConfigValidator {
    std::string mod_id;

    bool operator()(json& doc) const {
        if (!doc.is_object()) {
            return false;
        }
        auto id = doc.find("mod_id");
        if (id == doc.end() || !id->is_string() || id->get_ref<const std::string&>() != mod_id) {
            return false;
        }
        auto storage = doc.find("storage");
        return storage != doc.end() && storage->is_object();
    }
};

constexpr auto quiet_period = std::chrono::milliseconds(1000);

} // namespace

bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    return config.load_config(ModConfigValidator{mod_id});
}

void mod_config_save_thread(ModRegistry& registry) {
    platform::install_alternate_signal_stack();
    std::unordered_set<std::string> pending_mods;
    bool save_mods_json = false;
    bool running = true;

    auto apply = [&](ModConfigQueueItem& item) {
        std::visit(
            [&](auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, ModConfigQueueSaveMod>) {
                    pending_mods.insert(std::move(value.mod_id));
                } else if constexpr (std::is_same_v<T, ModConfigQueueEnd>) {
                    running = false;
                } else {
                    save_mods_json = true;
                }
            },
            item);
    };

    auto flush = [&]() {
        if (!pending_mods.empty()) {
            // Serialise under the locks, write without them. The shared pointer
            // keeps each configuration alive should a rescan drop its mod meanwhile.
            std::vector<std::pair<std::shared_ptr<config::Config>, json>> documents;
            {
                std::lock_guard registry_lock(registry.registry_mutex);
                for (const std::string& id : pending_mods) {
                    auto it = registry.mod_index_by_id.find(id);
                    if (it == registry.mod_index_by_id.end()) {
                        continue;
                    }
                    std::shared_ptr<config::Config> config = registry.opened_mods[it->second].config;
                    std::lock_guard config_lock(registry.config_mutex);
                    documents.emplace_back(config, config->serialize_config());
                }
            }
            for (auto& [config, document] : documents) {
                config->write_config_file(document);
            }
            pending_mods.clear();
        }
        if (save_mods_json) {
            save_mods_json = false;
            std::unordered_set<std::string> enabled;
            std::vector<std::string> order;
            std::string game_mode;
            std::filesystem::path path;
            {
                std::lock_guard registry_lock(registry.registry_mutex);
                registry.mods_json_contents(enabled, order);
                game_mode = registry.latest_game_mode;
                path = registry.mods_json_path;
            }
            if (!path.empty()) {
                write_mods_json(path, game_mode, enabled, order);
            }
        }
    };

    while (running) {
        ModConfigQueueItem item;
        registry.config_save_queue.wait_dequeue(item);
        apply(item);
        while (running && registry.config_save_queue.wait_dequeue_timed(item, quiet_period)) {
            apply(item);
        }
        // Also reached on the end item, so that nothing changed in the last
        // second before exit is lost. Nothing may end the thread while the program runs.
        try {
            flush();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[ZORVA] mod settings could not be saved: %s\n", e.what());
        }
    }
}

} // namespace kravel::mods
