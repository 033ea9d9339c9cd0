#include "kravel/mods/mods.h"

#include <cstdio>
#include <cstdlib>

#include "kravel/files.h"

namespace fs = std::filesystem;

namespace kravel {

fs::path get_mods_folder_path() {
    return get_app_folder_path() / "mods";
}

} // namespace kravel

namespace kravel::mods {

namespace {

std::mutex& the_mod_lock() {
    static std::mutex m;
    return m;
}

// Created before main, so that the game registration finds it.
struct RegistryOwner {
    std::unique_ptr<ModRegistry> registry;
    RegistryOwner() : registry(std::make_unique<ModRegistry>()) {
        set_supported_game_receiver([](const std::string& mod_game_id) {
            std::lock_guard lock(the_mod_lock());
            get_mod_registry().add_supported_game(mod_game_id);
        });
    }
};

RegistryOwner& owner() {
    static RegistryOwner o;
    return o;
}

[[maybe_unused]] const bool registry_created = (owner(), true);

template <typename F>
auto locked(F&& f) {
    std::lock_guard lock(the_mod_lock());
    return f(get_mod_registry());
}

} // namespace

ModRegistry& get_mod_registry() {
    return *owner().registry;
}

std::mutex& mod_lock() {
    return the_mod_lock();
}

void setup_mod_folders() {
    fs::path app = get_app_folder_path();
    // A folder that cannot be made (a file in its place, no permission) is reported; the
    // program goes on without what it would hold, as with an empty mods folder.
    for (const char* name : {"mods", "mod_config"}) {
        std::error_code ec;
        fs::create_directories(app / name, ec);
        if (!ec && !fs::is_directory(app / name, ec)) {
            ec = std::make_error_code(std::errc::not_a_directory);
        }
        if (ec) {
            std::fprintf(stderr, "[ZORVA] Could not create the folder \"%s\": %s; %s\n", (app / name).c_str(),
                         ec.message().c_str(),
                         name == std::string("mods") ? "no mods are opened" : "mod settings are not saved");
        }
    }
    ModRegistry& registry = get_mod_registry();
    registry.set_mods_json_path(app / "mods.json");
    registry.set_mod_config_folder(app / "mod_config");
    // Registered from main, so it runs at exit before the data folder and the
    // other statics the last writes need are destroyed.
    static const bool flush_at_exit = (std::atexit(shutdown_mods), true);
    (void)flush_at_exit;
}

namespace {
// Guarded by the mod lock.
std::vector<ModOpenFailure> last_open_failures;
} // namespace

std::vector<ModOpenFailure> get_mod_open_failures() {
    std::lock_guard lock(the_mod_lock());
    return last_open_failures;
}

void scan_mods() {
    std::vector<ModOpenFailure> failures = locked([](ModRegistry& r) {
        std::vector<ModOpenFailure> found = r.scan_mods_directory(get_mods_folder_path());
        last_open_failures = found;
        return found;
    });
    for (const ModOpenFailure& f : failures) {
        std::printf("Error opening mod %s: %s (%s)\n", f.mod_path.c_str(), describe_mod_open_error(f.error).c_str(),
                    f.error_param.c_str());
    }
    std::fflush(stdout);
    locked([](ModRegistry& r) { r.apply_mods_json(); });
}

void shutdown_mods() {
    get_mod_registry().shutdown_save_thread();
}

void clear_mods() { locked([](ModRegistry& r) { r.clear_mods(); }); }
std::vector<ModLoadFailure> load_mods_for_game(const GameEntry& game, const std::string& game_mode,
                                               std::uint8_t* rdram, std::uint32_t base_address,
                                               std::uint32_t& bytes_used) {
    return locked([&](ModRegistry& r) { return r.load_enabled_mods(game, game_mode, rdram, base_address, bytes_used); });
}
std::pair<std::string, std::string> get_mod_import_info(std::size_t mod, std::size_t import) {
    return locked([&](ModRegistry& r) { return r.get_mod_import_info(mod, import); });
}
std::string get_mod_display_name(std::size_t i) { return locked([&](ModRegistry& r) { return r.get_mod_display_name(i); }); }
fs::path get_mod_path_by_index(std::size_t i) { return locked([&](ModRegistry& r) { return r.get_mod_path_by_index(i); }); }
std::string get_mod_id(std::size_t i) { return locked([&](ModRegistry& r) { return r.get_mod_id(i); }); }
Version get_mod_version(std::size_t i) { return locked([&](ModRegistry& r) { return r.get_mod_version(i); }); }
std::size_t get_mod_order_index_at(std::size_t i) { return locked([&](ModRegistry& r) { return r.get_mod_order_index_at(i); }); }
DependencyStatus is_dependency_met(std::size_t i, const std::string& dep) {
    return locked([&](ModRegistry& r) { return r.is_dependency_met(i, dep); });
}
void enable_mod(const std::string& id, bool enabled) { locked([&](ModRegistry& r) { r.enable_mod(id, enabled, true); }); }
bool is_mod_enabled(const std::string& id) { return locked([&](ModRegistry& r) { return r.is_mod_enabled(id); }); }
bool is_mod_auto_enabled(const std::string& id) { return locked([&](ModRegistry& r) { return r.is_mod_auto_enabled(id); }); }
bool is_mod_blocked(const std::string& id, const Version& v) { return locked([&](ModRegistry& r) { return r.is_mod_blocked(id, v); }); }
std::int32_t get_mod_block_reason(const std::string& id) { return locked([&](ModRegistry& r) { return r.get_mod_block_reason(id); }); }
Version get_mod_block_version(const std::string& id) { return locked([&](ModRegistry& r) { return r.get_mod_block_version(id); }); }
const config::ConfigSchema& get_mod_config_schema(const std::string& id) {
    std::lock_guard lock(the_mod_lock());
    return get_mod_registry().get_mod_config_schema(id);
}
config::Config* get_mod_config(const std::string& id) { return locked([&](ModRegistry& r) { return r.get_mod_config(id); }); }
const std::vector<char>& get_mod_thumbnail(const std::string& id) {
    std::lock_guard lock(the_mod_lock());
    return get_mod_registry().get_mod_thumbnail(id);
}
void set_mod_config_value(const std::string& id, const std::string& option, const config::ConfigValueVariant& v) {
    locked([&](ModRegistry& r) { r.set_mod_config_value(id, option, v); });
}
void set_mod_config_value_by_index(std::size_t i, const std::string& option, const config::ConfigValueVariant& v) {
    locked([&](ModRegistry& r) { r.set_mod_config_value_by_index(i, option, v); });
}
config::ConfigValueVariant get_mod_config_value(std::size_t i, const std::string& option) {
    return locked([&](ModRegistry& r) { return r.get_mod_config_value(i, option); });
}
config::ConfigValueVariant get_mod_config_value_by_id(const std::string& id, const std::string& option) {
    return locked([&](ModRegistry& r) { return r.get_mod_config_value_by_id(id, option); });
}
std::string get_latest_game_mode() { return locked([](ModRegistry& r) { return r.get_latest_game_mode(); }); }
void set_latest_game_mode(const std::string& mode) { locked([&](ModRegistry& r) { r.set_latest_game_mode(mode); }); }
std::string get_mod_id_from_filename(const fs::path& name) {
    return locked([&](ModRegistry& r) { return r.get_mod_id_from_filename(name); });
}
fs::path get_mod_path(const std::string& id) { return locked([&](ModRegistry& r) { return r.get_mod_path(id); }); }
std::size_t get_mod_order_index(const std::string& id) { return locked([&](ModRegistry& r) { return r.get_mod_order_index(id); }); }
std::optional<ModDetails> get_mod_details(const std::string& id) {
    return locked([&](ModRegistry& r) { return r.get_mod_details(id); });
}
std::vector<ModDetails> get_all_mod_details(const std::string& game) {
    return locked([&](ModRegistry& r) { return r.get_all_mod_details(game); });
}
std::size_t count_custom_game_mode_mods(const std::string& game, bool include_disabled) {
    return locked([&](ModRegistry& r) { return r.count_custom_game_mode_mods(game, include_disabled); });
}
void set_mod_index(const std::string& game, const std::string& id, std::size_t index) {
    locked([&](ModRegistry& r) { r.set_mod_index(game, id, index); });
}
void add_embedded_mod(const std::string& id, std::span<const std::uint8_t> data) {
    locked([&](ModRegistry& r) { r.add_embedded_mod(id, data); });
}
void add_blocked_mod(const std::string& id, std::int32_t reason, const Version& version) {
    locked([&](ModRegistry& r) { r.add_blocked_mod(id, reason, version); });
}
ModContentKindId add_content_kind(const ModContentKind& kind) {
    return locked([&](ModRegistry& r) { return r.add_content_kind(kind); });
}
bool add_archive_kind(const std::string& ext, const std::vector<ModContentKindId>& allowed, bool requires_manifest) {
    return locked([&](ModRegistry& r) { return r.add_archive_kind(ext, allowed, requires_manifest); });
}

} // namespace kravel::mods
