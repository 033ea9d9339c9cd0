// "mod.json": the manifest of a mod and its configuration schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kravel/config/config.h"
#include "kravel/game.h"
#include "kravel/mods/errors.h"
#include "kravel/mods/file_handle.h"

namespace kravel::mods {

// Largest "mod.json" that is read and parsed.
inline constexpr std::size_t max_manifest_size = 8u << 20;
// Largest thumbnail kept for a mod ("thumb.dds" or "thumb.png"); a larger one reads as absent.
inline constexpr std::size_t max_thumbnail_size = 16u << 20;

struct ModDependency {
    std::string mod_id;
    // Lowest version that satisfies the dependency; 0.0.0 when none is named.
    Version version;
    bool optional = false;
};

struct NativeLibraryManifest {
    std::string name;
    std::vector<std::string> exports;
};

struct ModManifest {
    std::filesystem::path mod_root_path;
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    std::unordered_map<std::string, std::size_t> dependencies_by_id;
    Version minimum_kravel_version;
    Version version;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;
    std::unique_ptr<ModFileHandle> file_handle;

    ModManifest() = default;
    ModManifest(ModManifest&&) = default;
    ModManifest& operator=(ModManifest&&) = default;
    ModManifest(const ModManifest&) = delete;
    ModManifest& operator=(const ModManifest&) = delete;

    // Fills the manifest from the bytes of "mod.json". With a configuration the
    // schema's options and rules are added to it; without one the options are
    // only validated and the rules are not read.
    ModOpenError parse(const std::vector<char>& manifest_data, std::string& error_param,
                       config::Config* config);
};

ModOpenError read_manifest_string(const nlohmann::json& root, const std::string& key, bool required,
                                  std::string& error_param, std::string& out);
ModOpenError read_manifest_version(const nlohmann::json& root, const std::string& key,
                                   ModOpenError invalid_error, std::string& error_param, Version& out);
ModOpenError read_manifest_string_list(const nlohmann::json& root, const std::string& key, bool required,
                                       std::string& error_param, std::vector<std::string>& out);
ModOpenError read_manifest_bool(const nlohmann::json& root, const std::string& key, bool default_value,
                                std::string& error_param, bool& out);
bool parse_dependency_string(const std::string& text, ModDependency& out);
// With a null configuration the option is validated only.
ModOpenError read_config_option_schema(const nlohmann::json& option, config::Config* config,
                                       std::string& error_param);

// Enum item keys of source options (ASCII upper case) to their values, built once per
// option, so that the rules of a schema are read in linear time however large its enums.
struct EnumKeyIndex {
    using Keys = std::unordered_map<std::string, std::uint32_t>;
    const Keys& keys_of(const config::ConfigOption& option);
    std::unordered_map<const config::ConfigOption*, Keys> by_option;
};

// The rule readers take an optional index shared by the rules of one schema.
ModOpenError read_config_option_dependencies(const nlohmann::json& option, config::Config& config,
                                             std::string& error_param, EnumKeyIndex* index = nullptr);
// False for an invalid rule; a missing rule is valid with has_rule false.
bool read_option_dependency_rule(const nlohmann::json& option, const std::string& key,
                                 const config::Config& config, bool& has_rule, std::string& source_id,
                                 std::vector<config::ConfigValueVariant>& values, EnumKeyIndex* index = nullptr);
std::vector<config::ConfigValueVariant> read_dependency_match_values(const nlohmann::json& matches,
                                                                     const config::ConfigOption& source,
                                                                     EnumKeyIndex* index = nullptr);

} // namespace kravel::mods
