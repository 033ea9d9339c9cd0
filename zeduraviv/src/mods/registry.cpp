#include "kravel/mods/registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <stack>
#include <system_error>

#include "kravel/json_reader.h"
#include "kravel/mods/code_handle.h"
#include "kravel/mods/installer.h"
#include "kravel/mods/mods_json.h"
#include "path_safety.h"

namespace fs = std::filesystem;

namespace kravel::mods {

namespace {

// Compares major, minor and patch as signed numbers; suffixes take no part.
int compare_versions(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    return 0;
}

constexpr std::size_t no_position = static_cast<std::size_t>(-1);

// Says why a "mod.json" does not parse (the result code alone does not).
void report_manifest_problem(const fs::path& mod_path, const std::vector<char>& data) {
    JsonReadOptions options;
    options.max_bytes = max_manifest_size;
    options.allow_trailing_text = false;
    JsonReadResult parsed = parse_json_text(std::string_view(data.data(), data.size()), options);
    const std::string where = mod_path.empty() ? std::string("a mod in memory") : mod_path.string();
    std::fprintf(stderr, "[ZORVA] mod.json of %s %s\n", where.c_str(), parsed.problem.c_str());
}

} // namespace

std::string get_mod_block_reason_text(std::int32_t reason) {
    switch (reason) {
    case 1: return "This mod has already been integrated into the game";
    case 2: return "This version of the mod is known to cause issues. Please update it";
    case 3: return "This mod is known to cause issues. Please uninstall it";
    default: return "Reason is unknown";
    }
}

ModRegistry::ModRegistry() {
    ModContentKind code_kind;
    code_kind.content_filename = "mod_syms.bin";
    code_kind.allow_runtime_toggle = false;
    code_kind.on_enabled = [](ModRegistry& registry, ModEntry& mod) {
        auto loaded = registry.loaded_mods.find(mod.manifest.mod_id);
        if (loaded != registry.loaded_mods.end()) {
            registry.loaded_code_mods.push_back(loaded->second);
        }
    };
    code_content_kind = add_content_kind(code_kind);
    ModContentKind patch_kind;
    patch_kind.content_filename = "patch.bps";
    patch_kind.allow_runtime_toggle = false;
    patch_content_kind = add_content_kind(patch_kind);
    add_archive_kind("kvx", {}, true);
    config_save_thread = std::make_unique<std::thread>(mod_config_save_thread, std::ref(*this));
}

ModRegistry::~ModRegistry() {
    shutdown_save_thread();
}

void ModRegistry::shutdown_save_thread() {
    std::lock_guard lock(shutdown_mutex);
    if (config_save_thread && config_save_thread->joinable()) {
        config_save_queue.enqueue(ModConfigQueueEnd{});
        config_save_thread->join();
    }
}

// ---- Registration ---------------------------------------------------------

ModContentKindId ModRegistry::add_content_kind(const ModContentKind& kind) {
    content_kinds.push_back(kind);
    return content_kinds.size() - 1;
}

bool ModRegistry::add_archive_kind(const std::string& extension,
                                   const std::vector<ModContentKindId>& allowed_contents, bool requires_manifest) {
    for (ModContentKindId id : allowed_contents) {
        if (id >= content_kinds.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    return archive_kinds.try_emplace("." + extension, ModArchiveKind{allowed_contents, requires_manifest}).second;
}

void ModRegistry::add_supported_game(const std::string& mod_game_id) {
    supported_games.try_emplace(mod_game_id, supported_games.size());
}

void ModRegistry::add_embedded_mod(const std::string& mod_id, std::span<const std::uint8_t> data) {
    embedded_mods.try_emplace(mod_id, data);
}

void ModRegistry::add_blocked_mod(const std::string& mod_id, std::int32_t reason, const Version& version) {
    blocked_mods[mod_id] = BlockedMod{reason, version};
}

// ---- Scanning and opening -------------------------------------------------

std::vector<ModOpenFailure> ModRegistry::scan_mods_directory(const fs::path& mods_directory) {
    std::vector<ModOpenFailure> failures;
    clear_mods();

    // Entries in name order, so that the default mod order and the winner of
    // a duplicate id do not depend on the file system.
    std::vector<fs::directory_entry> entries;
    {
        std::error_code ec;
        fs::directory_iterator it(mods_directory, fs::directory_options::skip_permission_denied, ec);
        if (!ec) {
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) {
                    break;
                }
                entries.push_back(*it);
            }
        }
        // A missing folder, or a file in its place (reported when the folders were made), holds no mods.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            std::fprintf(stderr, "[ZORVA] the mods folder \"%s\" cannot be read: %s\n", mods_directory.c_str(),
                         ec.message().c_str());
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().native() < b.path().filename().native();
              });

    // Native libraries are judged once every mod is open: a library a mod loads is no skipped mod.
    std::vector<fs::path> libraries;
    for (const fs::directory_entry& entry : entries) {
        const fs::path& path = entry.path();
        std::error_code ec;
        if (path.extension() == native_library_extension && entry.is_regular_file(ec)) {
            libraries.push_back(path);
            continue;
        }
        std::string error_param;
        ModOpenError error = ModOpenError::Good;
        try {
            error = open_directory_entry(entry, error_param);
        } catch (const std::exception& e) {
            // Nothing about one entry may end the scan (or the program).
            error = ModOpenError::ErrorReadingModFiles;
            error_param = e.what();
        }
        if (error != ModOpenError::Good) {
            failures.push_back({path, error, error_param});
        }
    }
    unopened_folder_mods = failures.size();

    for (const fs::path& library : libraries) {
        std::string users;
        std::lock_guard lock(registry_mutex);
        for (const ModEntry& mod : opened_mods) {
            const fs::path& root = mod.manifest.mod_root_path;
            fs::path offline;
            bool uses = offline_library_path(root, offline) && offline == library;
            for (const NativeLibraryManifest& native : mod.manifest.native_libraries) {
                uses = uses || root.parent_path() / (native.name + native_library_extension) == library;
            }
            if (uses) users += (users.empty() ? "" : ", ") + mod.manifest.mod_id;
        }
        if (users.empty()) {
            std::printf("Skipping non-mod %s%s\n", library.stem().c_str(), library.extension().c_str());
        } else {
            std::printf("Native library %s of mod %s\n", library.filename().c_str(), users.c_str());
        }
    }

    for (const auto& [mod_id, data] : embedded_mods) {
        if (mod_index_by_id.contains(mod_id)) {
            continue;
        }
        std::string error_param;
        ModOpenError error = open_mod_from_memory(data.data(), data.size(), error_param, {}, true);
        if (error != ModOpenError::Good) {
            failures.push_back({fs::path(mod_id), error, error_param});
        }
    }
    std::fflush(stdout);
    return failures;
}

ModOpenError ModRegistry::open_directory_entry(const fs::directory_entry& entry, std::string& error_param) {
    const fs::path& path = entry.path();
    std::string stem = path.stem().string();
    std::string extension = path.extension().string();
    std::error_code ec;
    fs::file_status st = entry.status(ec);
    if (ec == std::errc::no_such_file_or_directory) {
        std::printf("Skipping non-mod %s%s\n", stem.c_str(), extension.c_str());
        return ModOpenError::Good; // it vanished (or is a dangling link)
    }
    if (ec) {
        // A link loop, a permission error: the entry is one failed mod.
        error_param = ec.message();
        return ModOpenError::ErrorReadingModFiles;
    }
    if (fs::is_regular_file(st)) {
        auto kind = archive_kinds.find(extension);
        if (kind == archive_kinds.end()) {
            std::printf("Skipping non-mod %s%s\n", stem.c_str(), extension.c_str());
            return ModOpenError::Good;
        }
        std::printf("Opening mod %s\n", stem.c_str());
        return open_mod_at_path(path, error_param, kind->second.allowed_contents, kind->second.requires_manifest);
    }
    if (fs::is_directory(st)) {
        std::printf("Opening mod %s\n", stem.c_str());
        return open_mod_at_path(path, error_param, {}, true);
    }
    std::printf("Skipping non-mod %s%s\n", stem.c_str(), extension.c_str());
    return ModOpenError::Good;
}

void ModRegistry::clear_mods() {
    std::lock_guard lock(registry_mutex);
    mod_index_by_id.clear();
    mod_index_by_filename.clear();
    opened_mods.clear();
    mod_order.clear();
    mod_order_positions.clear();
    opened_mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
    unopened_folder_mods = 0;
    kept_enabled_ids.clear();
    kept_order_ids.clear();
}

ModOpenError ModRegistry::open_mod_at_path(const fs::path& mod_path, std::string& error_param,
                                           const std::vector<ModContentKindId>& supported_content_types,
                                           bool requires_manifest) {
    error_param.clear();
    ModManifest manifest;
    manifest.mod_root_path = mod_path;

    std::error_code ec;
    fs::file_status st = fs::status(mod_path, ec);
    if (ec) {
        return ModOpenError::ModDoesNotExist;
    }
    ModOpenError error = ModOpenError::Good;
    if (fs::is_regular_file(st)) {
        auto zip = std::make_unique<ZipModFileHandle>(mod_path, error);
        if (error != ModOpenError::Good) {
            return error;
        }
        // Open for the reads of the opening only; afterwards the archive is closed again.
        ZipModFileHandle::KeepOpen hold(*zip);
        manifest.file_handle = std::move(zip);
        return open_mod_with_handle(std::move(manifest), error_param, supported_content_types, requires_manifest);
    }
    if (fs::is_directory(st)) {
        manifest.file_handle = make_loose_mod_file_handle(mod_path, error);
    } else {
        return ModOpenError::NotAFileOrFolder;
    }
    if (error != ModOpenError::Good) {
        return error;
    }
    return open_mod_with_handle(std::move(manifest), error_param, supported_content_types, requires_manifest);
}

ModOpenError ModRegistry::open_mod_from_memory(const void* data, std::size_t size, std::string& error_param,
                                               const std::vector<ModContentKindId>& supported_content_types,
                                               bool requires_manifest) {
    ModManifest manifest;
    ModOpenError error = ModOpenError::Good;
    manifest.file_handle = std::make_unique<ZipModFileHandle>(data, size, error);
    if (error != ModOpenError::Good) {
        return error;
    }
    return open_mod_with_handle(std::move(manifest), error_param, supported_content_types, requires_manifest);
}

ModOpenError ModRegistry::open_mod_with_handle(ModManifest&& manifest, std::string& error_param,
                                               const std::vector<ModContentKindId>& supported_content_types,
                                               bool requires_manifest) {
    auto config = std::make_shared<config::Config>();

    bool exists = false;
    std::vector<char> manifest_data = manifest.file_handle->read_file_at_most("mod.json", exists, max_manifest_size);
    if (exists) {
        ModOpenError error = manifest.parse(manifest_data, error_param, config.get());
        if (error == ModOpenError::ManifestParseFailed) {
            report_manifest_problem(manifest.mod_root_path, manifest_data);
        }
        if (error != ModOpenError::Good) {
            return error;
        }
    } else if (!manifest.file_handle->read_problem().empty()) {
        // Present but unreadable (too large, not a file, encrypted, damaged): named with the reason.
        error_param = "mod.json: " + manifest.file_handle->read_problem();
        return ModOpenError::ErrorReadingModFiles;
    } else if (manifest.file_handle->file_exists("mod.json")) {
        error_param = "mod.json";
        return ModOpenError::ErrorReadingModFiles;
    } else if (requires_manifest) {
        return ModOpenError::MissingManifest;
    } else {
        ModManifest defaults;
        defaults.mod_root_path = std::move(manifest.mod_root_path);
        defaults.file_handle = std::move(manifest.file_handle);
        for (const auto& [game_id, index] : supported_games) {
            defaults.mod_game_ids.push_back(game_id);
        }
        defaults.mod_id = defaults.mod_root_path.stem().string();
        defaults.display_name = defaults.mod_id;
        defaults.authors = {"Unknown"};
        defaults.minimum_kravel_version = Version(0, 0, 0);
        defaults.version = Version(0, 0, 0);
        defaults.enabled_by_default = true;
        defaults.custom_gamemode = false;
        manifest = std::move(defaults);
        if (!is_plain_file_name(manifest.mod_id)) {
            error_param = manifest.mod_id;
            return ModOpenError::InvalidModId;
        }
    }

    if (opened_mod_ids.contains(manifest.mod_id)) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    opened_mod_ids.insert(manifest.mod_id);

    std::vector<std::size_t> game_indices;
    for (const std::string& game_id : manifest.mod_game_ids) {
        auto game = supported_games.find(game_id);
        if (game == supported_games.end()) {
            error_param = game_id;
            return ModOpenError::DifferentGame;
        }
        game_indices.push_back(game->second);
    }

    std::vector<ModContentKindId> contents;
    auto consider = [&](ModContentKindId id) {
        // Something at the name that is no readable file counts: reading it then names the reason.
        if (id < content_kinds.size() && manifest.file_handle->entry_present(content_kinds[id].content_filename)) {
            contents.push_back(id);
        }
    };
    if (supported_content_types.empty()) {
        for (ModContentKindId id = 0; id < content_kinds.size(); ++id) {
            consider(id);
        }
    } else {
        for (ModContentKindId id : supported_content_types) {
            consider(id);
        }
    }

    config->set_id(manifest.mod_id);
    config->set_mod_version(manifest.version.to_string());
    parse_mod_config_storage(manifest.mod_id, *config);

    std::vector<char> thumbnail = manifest.file_handle->read_file_at_most("thumb.dds", exists, max_thumbnail_size);
    if (!exists) {
        thumbnail = manifest.file_handle->read_file_at_most("thumb.png", exists, max_thumbnail_size);
    }

    append_mod_entry(std::move(manifest), std::move(config), std::move(game_indices), std::move(contents),
                     std::move(thumbnail));
    return ModOpenError::Good;
}

void ModRegistry::append_mod_entry(ModManifest&& manifest, std::shared_ptr<config::Config> config,
                                   std::vector<std::size_t>&& game_indices,
                                   std::vector<ModContentKindId>&& contents, std::vector<char>&& thumbnail) {
    std::lock_guard lock(registry_mutex);
    std::size_t index = opened_mods.size();
    mod_index_by_id.try_emplace(manifest.mod_id, index);
    mod_index_by_filename.try_emplace(manifest.mod_root_path.filename().native(), index);

    ModEntry entry;
    entry.manifest = std::move(manifest);
    entry.config = std::move(config);
    entry.contents = std::move(contents);
    entry.thumbnail = std::move(thumbnail);
    entry.game_indices = std::move(game_indices);
    entry.runtime_toggleable = std::all_of(entry.contents.begin(), entry.contents.end(), [this](ModContentKindId id) {
        return content_kinds[id].allow_runtime_toggle;
    });
    opened_mods.push_back(std::move(entry));
    mod_order.push_back(index);
}

ModLoadError ModRegistry::start_mod_contents(ModEntry& mod, std::string& error_param) {
    mod.section_load_addresses.clear();
    if (compare_versions(get_project_version(), mod.manifest.minimum_kravel_version) < 0) {
        error_param = mod.manifest.minimum_kravel_version.to_string();
        return ModLoadError::RequiresNewerVersion;
    }
    for (ModContentKindId id : mod.contents) {
        if (content_kinds[id].on_enabled) {
            content_kinds[id].on_enabled(*this, mod);
        }
    }
    return ModLoadError::Good;
}

// ---- Queries --------------------------------------------------------------

const ModEntry* ModRegistry::find_mod(const std::string& mod_id) const {
    auto it = mod_index_by_id.find(mod_id);
    return it == mod_index_by_id.end() ? nullptr : &opened_mods[it->second];
}

std::string ModRegistry::get_mod_display_name(std::size_t mod_index) const {
    return opened_mods[mod_index].manifest.display_name;
}

fs::path ModRegistry::get_mod_path_by_index(std::size_t mod_index) const {
    return opened_mods[mod_index].manifest.mod_root_path;
}

std::string ModRegistry::get_mod_id(std::size_t mod_index) const {
    return opened_mods[mod_index].manifest.mod_id;
}

Version ModRegistry::get_mod_version(std::size_t mod_index) const {
    return opened_mods[mod_index].manifest.version;
}

std::size_t ModRegistry::get_mod_order_index_at(std::size_t mod_index) const {
    return mod_index < mod_order_positions.size() ? mod_order_positions[mod_index] : no_position;
}

DependencyStatus ModRegistry::is_dependency_met(std::size_t mod_index, const std::string& dependency_id) const {
    const ModManifest& manifest = opened_mods[mod_index].manifest;
    auto dep = manifest.dependencies_by_id.find(dependency_id);
    if (dep == manifest.dependencies_by_id.end()) {
        return DependencyStatus::NotDeclared;
    }
    auto loaded = loaded_mods.find(dependency_id);
    if (loaded == loaded_mods.end()) {
        return DependencyStatus::NotLoaded;
    }
    const Version& have = opened_mods[loaded->second].manifest.version;
    if (compare_versions(have, manifest.dependencies[dep->second].version) < 0) {
        return DependencyStatus::WrongVersion;
    }
    return DependencyStatus::Met;
}

bool ModRegistry::is_mod_enabled(const std::string& mod_id) const {
    return enabled_mods.contains(mod_id);
}

bool ModRegistry::is_mod_auto_enabled(const std::string& mod_id) const {
    return auto_enabled_mods.contains(mod_id);
}

fs::path ModRegistry::get_mod_path(const std::string& mod_id) const {
    const ModEntry* mod = find_mod(mod_id);
    return mod ? mod->manifest.mod_root_path : fs::path();
}

std::size_t ModRegistry::get_mod_order_index(const std::string& mod_id) const {
    auto it = mod_index_by_id.find(mod_id);
    if (it == mod_index_by_id.end()) {
        return no_position;
    }
    return get_mod_order_index_at(it->second);
}

ModDetails ModRegistry::make_details(const ModEntry& mod) const {
    const ModManifest& m = mod.manifest;
    ModDetails d;
    d.mod_id = m.mod_id;
    d.display_name = m.display_name;
    d.description = m.description;
    d.short_description = m.short_description;
    d.version = m.version;
    d.authors = m.authors;
    d.dependencies = m.dependencies;
    d.runtime_toggleable = mod.runtime_toggleable;
    d.enabled_by_default = m.enabled_by_default;
    d.custom_gamemode = m.custom_gamemode;
    return d;
}

std::optional<ModDetails> ModRegistry::get_mod_details(const std::string& mod_id) const {
    const ModEntry* mod = find_mod(mod_id);
    if (mod == nullptr) {
        return std::nullopt;
    }
    return make_details(*mod);
}

const config::ConfigSchema& ModRegistry::get_mod_config_schema(const std::string& mod_id) const {
    const ModEntry* mod = find_mod(mod_id);
    return mod ? mod->config->get_config_schema() : empty_config_schema;
}

config::Config* ModRegistry::get_mod_config(const std::string& mod_id) const {
    const ModEntry* mod = find_mod(mod_id);
    return mod ? mod->config.get() : nullptr;
}

const std::vector<char>& ModRegistry::get_mod_thumbnail(const std::string& mod_id) const {
    const ModEntry* mod = find_mod(mod_id);
    return mod ? mod->thumbnail : empty_thumbnail;
}

bool ModRegistry::is_mod_blocked(const std::string& mod_id, const Version& version) const {
    auto it = blocked_mods.find(mod_id);
    if (it == blocked_mods.end() || it->second.reason == 0) {
        return false;
    }
    const Version& v = it->second.version;
    if (v.major == -1 && v.minor == -1 && v.patch == -1 && v.suffix.empty()) {
        return true;
    }
    return compare_versions(version, v) <= 0;
}

std::int32_t ModRegistry::get_mod_block_reason(const std::string& mod_id) const {
    auto it = blocked_mods.find(mod_id);
    return it == blocked_mods.end() ? 0 : it->second.reason;
}

Version ModRegistry::get_mod_block_version(const std::string& mod_id) const {
    auto it = blocked_mods.find(mod_id);
    return it == blocked_mods.end() ? Version(-1, -1, -1) : it->second.version;
}

std::string ModRegistry::get_mod_id_from_filename(const fs::path& filename) const {
    auto it = mod_index_by_filename.find(filename.native());
    return it == mod_index_by_filename.end() ? std::string() : opened_mods[it->second].manifest.mod_id;
}

std::vector<ModDetails> ModRegistry::get_all_mod_details(const std::string& mod_game_id) const {
    std::optional<std::size_t> game_index;
    if (auto it = supported_games.find(mod_game_id); it != supported_games.end()) {
        game_index = it->second;
    }
    std::vector<ModDetails> out;
    for (std::size_t index : mod_order) {
        const ModEntry& mod = opened_mods[index];
        if (!mod_game_id.empty() &&
            (!game_index || std::find(mod.game_indices.begin(), mod.game_indices.end(), *game_index) ==
                                mod.game_indices.end())) {
            continue;
        }
        out.push_back(make_details(mod));
    }
    return out;
}

std::size_t ModRegistry::count_custom_game_mode_mods(const std::string& mod_game_id, bool include_disabled) const {
    std::optional<std::size_t> game_index;
    if (auto it = supported_games.find(mod_game_id); it != supported_games.end()) {
        game_index = it->second;
    }
    std::size_t count = 0;
    for (const ModEntry& mod : opened_mods) {
        if (!mod_game_id.empty() &&
            (!game_index || std::find(mod.game_indices.begin(), mod.game_indices.end(), *game_index) ==
                                mod.game_indices.end())) {
            continue;
        }
        if (!mod.manifest.custom_gamemode) {
            continue;
        }
        if (!include_disabled && !enabled_mods.contains(mod.manifest.mod_id) &&
            !auto_enabled_mods.contains(mod.manifest.mod_id)) {
            continue;
        }
        ++count;
    }
    return count;
}

// ---- Enabling, ordering, "mods.json" --------------------------------------

void ModRegistry::set_mods_json_path(const fs::path& path) {
    mods_json_path = path;
}

void ModRegistry::set_mod_config_folder(const fs::path& path) {
    mod_config_folder = path;
}

void ModRegistry::rebuild_order_positions() {
    mod_order_positions.assign(opened_mods.size(), no_position);
    for (std::size_t j = 0; j < mod_order.size(); ++j) {
        mod_order_positions[mod_order[j]] = j;
    }
}

void ModRegistry::apply_mods_json() {
    std::unordered_set<std::string> listed_enabled;
    std::vector<bool> listed;
    {
        std::lock_guard lock(registry_mutex);
        std::vector<std::string> order;
        read_mods_json(mods_json_path, latest_game_mode, listed_enabled, order);

        std::size_t n = opened_mods.size();
        std::vector<std::size_t> sort_key(n);
        listed.assign(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            sort_key[i] = i;
        }
        for (std::size_t p = 0; p < order.size(); ++p) {
            auto it = mod_index_by_id.find(order[p]);
            if (it != mod_index_by_id.end()) {
                sort_key[it->second] = n + p;
                listed[it->second] = true;
            }
        }
        mod_order.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            mod_order[i] = i;
        }
        std::sort(mod_order.begin(), mod_order.end(),
                  [&](std::size_t a, std::size_t b) { return sort_key[a] < sort_key[b]; });
        rebuild_order_positions();

        // A mod that is there but cannot be opened keeps the user's choice: the ids no opened
        // mod has are dropped only when every mod of the folder opened.
        kept_enabled_ids.clear();
        kept_order_ids.clear();
        if (unopened_folder_mods > 0) {
            for (const std::string& id : listed_enabled) {
                if (!mod_index_by_id.contains(id)) kept_enabled_ids.push_back(id);
            }
            std::sort(kept_enabled_ids.begin(), kept_enabled_ids.end());
            std::string predecessor;
            for (const std::string& id : order) {
                if (mod_index_by_id.contains(id)) {
                    predecessor = id;
                } else {
                    kept_order_ids.emplace_back(id, predecessor);
                }
            }
        }
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ModManifest& m = opened_mods[i].manifest;
        if (listed_enabled.contains(m.mod_id) || (m.enabled_by_default && !listed[i])) {
            enable_mod(m.mod_id, true, false);
        }
    }
}

void ModRegistry::mods_json_contents(std::unordered_set<std::string>& enabled, std::vector<std::string>& order) const {
    enabled = enabled_mods;
    enabled.insert(kept_enabled_ids.begin(), kept_enabled_ids.end());
    order.clear();
    order.reserve(mod_order.size() + kept_order_ids.size());
    auto add_kept_after = [&](const std::string& predecessor) {
        for (const auto& [id, after] : kept_order_ids) {
            if (after == predecessor) order.push_back(id);
        }
    };
    add_kept_after({});
    for (std::size_t index : mod_order) {
        order.push_back(opened_mods[index].manifest.mod_id);
        add_kept_after(order.back());
    }
}

void ModRegistry::run_enabled_callbacks(ModEntry& mod) {
    for (ModContentKindId id : mod.contents) {
        if (content_kinds[id].on_enabled) {
            content_kinds[id].on_enabled(*this, mod);
        }
    }
}

void ModRegistry::run_disabled_callbacks(ModEntry& mod) {
    for (ModContentKindId id : mod.contents) {
        if (content_kinds[id].on_disabled) {
            content_kinds[id].on_disabled(*this, mod);
        }
    }
}

void ModRegistry::collect_requirements(const std::string& root_id, std::unordered_set<std::string>& into,
                                       const std::function<void(const std::string&)>& on_added) const {
    std::stack<std::string> pending;
    pending.push(root_id);
    while (!pending.empty()) {
        std::string id = std::move(pending.top());
        pending.pop();
        const ModEntry* mod = find_mod(id);
        if (mod == nullptr) {
            continue;
        }
        for (const ModDependency& dep : mod->manifest.dependencies) {
            if (dep.optional || into.contains(dep.mod_id) || is_mod_blocked(dep.mod_id, dep.version)) {
                continue;
            }
            into.insert(dep.mod_id);
            pending.push(dep.mod_id);
            if (on_added) {
                on_added(dep.mod_id);
            }
        }
    }
}

void ModRegistry::enable_mod(const std::string& mod_id, bool enabled, bool save) {
    std::lock_guard lock(registry_mutex);
    auto it = mod_index_by_id.find(mod_id);
    if (it == mod_index_by_id.end()) {
        return;
    }
    ModEntry& mod = opened_mods[it->second];
    bool loaded = loaded_game_index != -1;
    if (loaded) {
        if (!mod.runtime_toggleable) {
            return;
        }
        if (std::find(mod.game_indices.begin(), mod.game_indices.end(),
                      static_cast<std::size_t>(loaded_game_index)) == mod.game_indices.end()) {
            return;
        }
    }
    if (is_mod_blocked(mod.manifest.mod_id, mod.manifest.version)) {
        return;
    }

    if (enabled) {
        if (enabled_mods.insert(mod_id).second) {
            if (loaded) {
                run_enabled_callbacks(mod);
            }
            collect_requirements(mod_id, auto_enabled_mods, [&](const std::string& dep_id) {
                if (!loaded) {
                    return;
                }
                auto dep = mod_index_by_id.find(dep_id);
                if (dep != mod_index_by_id.end()) {
                    run_enabled_callbacks(opened_mods[dep->second]);
                }
            });
        }
    } else if (enabled_mods.erase(mod_id) != 0) {
        if (loaded) {
            run_disabled_callbacks(mod);
        }
        std::unordered_set<std::string> still_required;
        for (const std::string& id : enabled_mods) {
            collect_requirements(id, still_required, {});
        }
        if (loaded) {
            for (const std::string& id : auto_enabled_mods) {
                if (!still_required.contains(id)) {
                    auto dep = mod_index_by_id.find(id);
                    if (dep != mod_index_by_id.end()) {
                        run_disabled_callbacks(opened_mods[dep->second]);
                    }
                }
            }
        }
        auto_enabled_mods = std::move(still_required);
    }

    if (save) {
        config_save_queue.enqueue(ModConfigQueueSave{});
    }
}

void ModRegistry::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    std::lock_guard lock(registry_mutex);
    std::optional<std::size_t> game_index;
    if (auto it = supported_games.find(mod_game_id); it != supported_games.end()) {
        game_index = it->second;
    }
    auto found = mod_index_by_id.find(mod_id);
    if (found == mod_index_by_id.end()) {
        return;
    }
    std::size_t m = found->second;
    mod_order.erase(std::remove(mod_order.begin(), mod_order.end(), m), mod_order.end());

    auto counts = [&](std::size_t mod_index) {
        if (mod_game_id.empty()) {
            return true;
        }
        const auto& games = opened_mods[mod_index].game_indices;
        return game_index && std::find(games.begin(), games.end(), *game_index) != games.end();
    };
    std::size_t counted = 0;
    auto pos = mod_order.end();
    for (auto it = mod_order.begin(); it != mod_order.end(); ++it) {
        if (counts(*it)) {
            if (counted == index) {
                pos = it;
                break;
            }
            ++counted;
        }
    }
    mod_order.insert(pos, m);
    rebuild_order_positions();

    for (ModContentKindId id : opened_mods[m].contents) {
        if (content_kinds[id].on_reordered) {
            content_kinds[id].on_reordered(*this);
        }
    }
    config_save_queue.enqueue(ModConfigQueueSave{});
}

void ModRegistry::set_latest_game_mode(const std::string& game_mode_id) {
    {
        std::lock_guard lock(registry_mutex);
        latest_game_mode = game_mode_id;
    }
    config_save_queue.enqueue(ModConfigSetLatestGamemode{});
}

std::string ModRegistry::get_latest_game_mode() const {
    std::lock_guard lock(registry_mutex);
    return latest_game_mode;
}

void ModRegistry::set_mod_config_value_by_index(std::size_t mod_index, const std::string& option_id,
                                                const config::ConfigValueVariant& value) {
    if (mod_index >= opened_mods.size()) {
        return;
    }
    ModEntry& mod = opened_mods[mod_index];
    std::lock_guard lock(config_mutex);
    mod.config->set_option_value(option_id, value);
    config_save_queue.enqueue(ModConfigQueueSaveMod{mod.manifest.mod_id});
}

void ModRegistry::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                       const config::ConfigValueVariant& value) {
    auto it = mod_index_by_id.find(mod_id);
    if (it != mod_index_by_id.end()) {
        set_mod_config_value_by_index(it->second, option_id, value);
    }
}

config::ConfigValueVariant ModRegistry::get_mod_config_value(std::size_t mod_index,
                                                             const std::string& option_id) const {
    if (mod_index >= opened_mods.size()) {
        return {};
    }
    std::lock_guard lock(config_mutex);
    return opened_mods[mod_index].config->get_option_value(option_id);
}

config::ConfigValueVariant ModRegistry::get_mod_config_value_by_id(const std::string& mod_id,
                                                                   const std::string& option_id) const {
    auto it = mod_index_by_id.find(mod_id);
    if (it == mod_index_by_id.end()) {
        return {};
    }
    return get_mod_config_value(it->second, option_id);
}

} // namespace kravel::mods
