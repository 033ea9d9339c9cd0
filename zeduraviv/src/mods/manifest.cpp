#include "kravel/mods/manifest.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

#include "kravel/json_reader.h"
#include "path_safety.h"

using json = nlohmann::json;

namespace kravel::mods {

namespace {

const std::map<std::string, config::ConfigOptionType> option_type_names = {
    {"Enum", config::ConfigOptionType::Enum},
    {"Number", config::ConfigOptionType::Number},
    {"String", config::ConfigOptionType::String},
    {"Bool", config::ConfigOptionType::Bool},
};

bool is_dependency_id(const std::string& id) {
    if (id == "*" || id == ".") {
        return true;
    }
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (id.empty() || !letter(id[0])) {
        return false;
    }
    for (char c : id) {
        if (!letter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// A JSON number truncated toward zero, held inside the 32-bit signed range.
int32_t to_int32_clamped(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Readers of one member of an option object; absent keys leave out unchanged.
ModOpenError schema_string(const json& obj, const char* key, bool required, std::string& error_param,
                           std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingConfigSchemaField;
        }
        return ModOpenError::Good;
    }
    if (!it->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectConfigSchemaFieldType;
    }
    out = it->get<std::string>();
    return ModOpenError::Good;
}

ModOpenError schema_number(const json& obj, const char* key, std::string& error_param, double& out) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        return ModOpenError::Good;
    }
    // A number beyond the range of a double is read as infinite: of no use as a setting.
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
        error_param = key;
        return ModOpenError::IncorrectConfigSchemaFieldType;
    }
    out = it->get<double>();
    return ModOpenError::Good;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

ModOpenError schema_bool(const json& obj, const char* key, std::string& error_param, bool& out) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        return ModOpenError::Good;
    }
    if (!it->is_boolean()) {
        error_param = key;
        return ModOpenError::IncorrectConfigSchemaFieldType;
    }
    out = it->get<bool>();
    return ModOpenError::Good;
}

#define KRAVEL_TRY(expr)                          \
    do {                                          \
        ModOpenError kravel_try_result = (expr);  \
        if (kravel_try_result != ModOpenError::Good) { \
            return kravel_try_result;             \
        }                                         \
    } while (0)

} // namespace

ModOpenError read_manifest_string(const json& root, const std::string& key, bool required,
                                  std::string& error_param, std::string& out) {
    auto it = root.find(key);
    if (it == root.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingRequiredField;
        }
        out.clear();
        return ModOpenError::Good;
    }
    if (!it->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectFieldType;
    }
    out = it->get<std::string>();
    return ModOpenError::Good;
}

ModOpenError read_manifest_version(const json& root, const std::string& key, ModOpenError invalid_error,
                                   std::string& error_param, Version& out) {
    std::string text;
    KRAVEL_TRY(read_manifest_string(root, key, true, error_param, text));
    if (!Version::from_string(text, out)) {
        error_param = text;
        return invalid_error;
    }
    return ModOpenError::Good;
}

ModOpenError read_manifest_string_list(const json& root, const std::string& key, bool required,
                                       std::string& error_param, std::vector<std::string>& out) {
    auto it = root.find(key);
    if (it == root.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingRequiredField;
        }
        return ModOpenError::Good;
    }
    out.clear();
    if (!it->is_array()) {
        error_param = key;
        return ModOpenError::IncorrectFieldType;
    }
    for (const json& element : *it) {
        if (!element.is_string()) {
            out.clear();
            error_param = key;
            return ModOpenError::IncorrectFieldType;
        }
        out.push_back(element.get<std::string>());
    }
    return ModOpenError::Good;
}

ModOpenError read_manifest_bool(const json& root, const std::string& key, bool default_value,
                                std::string& error_param, bool& out) {
    auto it = root.find(key);
    if (it == root.end()) {
        out = default_value;
        return ModOpenError::Good;
    }
    if (!it->is_boolean()) {
        error_param = key;
        return ModOpenError::IncorrectFieldType;
    }
    out = it->get<bool>();
    return ModOpenError::Good;
}

bool parse_dependency_string(const std::string& text, ModDependency& out) {
    std::size_t colon = text.find(':');
    std::string id = text.substr(0, colon);
    if (!is_dependency_id(id)) {
        return false;
    }
    Version version(0, 0, 0);
    if (colon != std::string::npos && !Version::from_string(std::string_view(text).substr(colon + 1), version)) {
        return false;
    }
    out.mod_id = std::move(id);
    out.version = std::move(version);
    return true;
}

ModOpenError read_config_option_schema(const json& option_json, config::Config* config,
                                       std::string& error_param) {
    if (!option_json.is_object()) {
        error_param = "id";
        return ModOpenError::MissingConfigSchemaField;
    }
    config::ConfigOption option;
    std::string type_name;
    KRAVEL_TRY(schema_string(option_json, "id", true, error_param, option.id));
    KRAVEL_TRY(schema_string(option_json, "name", true, error_param, option.name));
    KRAVEL_TRY(schema_string(option_json, "description", false, error_param, option.description));
    KRAVEL_TRY(schema_string(option_json, "type", true, error_param, type_name));
    auto type = option_type_names.find(type_name);
    if (type == option_type_names.end()) {
        error_param = "type";
        return ModOpenError::IncorrectConfigSchemaFieldType;
    }
    option.type = type->second;

    switch (option.type) {
    case config::ConfigOptionType::Enum: {
        config::EnumOptionData data;
        auto items = option_json.find("options");
        if (items != option_json.end()) {
            if (!items->is_array()) {
                error_param = "options";
                return ModOpenError::IncorrectConfigSchemaFieldType;
            }
            // Values are the positions, so only keys can repeat; a set keeps the check linear.
            std::unordered_set<std::string> keys;
            keys.reserve(items->size());
            data.options.reserve(items->size());
            uint32_t value = 0;
            for (const json& item : *items) {
                if (!item.is_string()) {
                    error_param = "options";
                    return ModOpenError::IncorrectConfigSchemaFieldType;
                }
                const std::string& text = item.get_ref<const std::string&>();
                if (!keys.insert(upper_ascii(text)).second) {
                    error_param = "options";
                    return ModOpenError::DuplicateEnumStrings;
                }
                data.options.emplace_back(value, text);
                ++value;
            }
        }
        auto def = option_json.find("default");
        if (def != option_json.end()) {
            if (!def->is_string()) {
                error_param = "default";
                return ModOpenError::IncorrectConfigSchemaFieldType;
            }
            auto found = config::find_enum_item_by_key(data.options, def->get_ref<const std::string&>());
            if (found == data.options.end()) {
                error_param = "default";
                return ModOpenError::InvalidOptionDefault;
            }
            data.default_value = found->value;
        }
        config::assign_enum_items(option.variant, std::move(data));
        break;
    }
    case config::ConfigOptionType::Number: {
        config::NumberOptionData data;
        data.min = data.max = data.step = data.default_value = 0.0;
        double precision = 0.0;
        KRAVEL_TRY(schema_number(option_json, "min", error_param, data.min));
        KRAVEL_TRY(schema_number(option_json, "max", error_param, data.max));
        KRAVEL_TRY(schema_number(option_json, "step", error_param, data.step));
        KRAVEL_TRY(schema_number(option_json, "precision", error_param, precision));
        KRAVEL_TRY(schema_bool(option_json, "percent", error_param, data.percent));
        KRAVEL_TRY(schema_number(option_json, "default", error_param, data.default_value));
        data.precision = to_int32_clamped(precision);
        option.variant = data;
        break;
    }
    case config::ConfigOptionType::String: {
        config::StringOptionData data;
        KRAVEL_TRY(schema_string(option_json, "default", false, error_param, data.default_value));
        option.variant = std::move(data);
        break;
    }
    case config::ConfigOptionType::Bool: {
        config::BoolOptionData data;
        KRAVEL_TRY(schema_bool(option_json, "default", error_param, data.default_value));
        option.variant = data;
        break;
    }
    }

    option.hidden = false;
    if (config != nullptr) {
        config->add_option(option);
    }
    return ModOpenError::Good;
}

const EnumKeyIndex::Keys& EnumKeyIndex::keys_of(const config::ConfigOption& option) {
    auto [it, added] = by_option.try_emplace(&option);
    if (added) {
        if (const auto* data = std::get_if<config::EnumOptionData>(&option.variant)) {
            it->second.reserve(data->options.size());
            for (const config::ConfigEnumItem& item : data->options) {
                it->second.try_emplace(upper_ascii(item.key), item.value); // the first item wins
            }
        }
    }
    return it->second;
}

std::vector<config::ConfigValueVariant> read_dependency_match_values(const json& matches,
                                                                     const config::ConfigOption& source,
                                                                     EnumKeyIndex* index) {
    std::vector<config::ConfigValueVariant> values;
    switch (source.type) {
    case config::ConfigOptionType::Bool:
        if (matches.is_boolean()) {
            values.emplace_back(matches.get<bool>());
        }
        break;
    case config::ConfigOptionType::Enum: {
        if (!matches.is_array()) {
            break;
        }
        for (const json& name : matches) {
            if (!name.is_string()) {
                return {};
            }
        }
        EnumKeyIndex local;
        const EnumKeyIndex::Keys& keys = (index != nullptr ? *index : local).keys_of(source);
        for (const json& name : matches) {
            auto found = keys.find(upper_ascii(name.get_ref<const std::string&>()));
            if (found == keys.end()) {
                break;
            }
            values.emplace_back(found->second);
        }
        break;
    }
    default:
        break;
    }
    return values;
}

bool read_option_dependency_rule(const json& option_json, const std::string& key, const config::Config& config,
                                 bool& has_rule, std::string& source_id,
                                 std::vector<config::ConfigValueVariant>& values, EnumKeyIndex* index) {
    has_rule = false;
    auto rule = option_json.find(key);
    if (rule == option_json.end()) {
        return true;
    }
    if (!rule->is_object()) {
        return false;
    }
    auto id = rule->find("id");
    if (id == rule->end() || !id->is_string()) {
        return false;
    }
    const config::ConfigSchema& schema = config.get_config_schema();
    auto source = schema.options_by_id.find(id->get<std::string>());
    if (source == schema.options_by_id.end()) {
        return false;
    }
    auto matches = rule->find("matches");
    if (matches == rule->end()) {
        return false;
    }
    values = read_dependency_match_values(*matches, schema.options[source->second], index);
    if (values.empty()) {
        return false;
    }
    source_id = id->get<std::string>();
    has_rule = true;
    return true;
}

ModOpenError read_config_option_dependencies(const json& option_json, config::Config& config,
                                             std::string& error_param, EnumKeyIndex* index) {
    std::string id = option_json.at("id").get<std::string>();
    struct Rule {
        const char* key;
        ModOpenError error;
        bool hide;
    };
    for (const Rule& r : {Rule{"disabled_from", ModOpenError::InvalidDisableOptionDependency, false},
                          Rule{"hidden_from", ModOpenError::InvalidHiddenOptionDependency, true}}) {
        bool has_rule = false;
        std::string source_id;
        std::vector<config::ConfigValueVariant> values;
        if (!read_option_dependency_rule(option_json, r.key, config, has_rule, source_id, values, index)) {
            error_param = r.key;
            return r.error;
        }
        if (has_rule) {
            if (r.hide) {
                config.add_option_hide_dependency(id, source_id, values);
            } else {
                config.add_option_disable_dependency(id, source_id, values);
            }
        }
    }
    return ModOpenError::Good;
}

ModOpenError ModManifest::parse(const std::vector<char>& manifest_data, std::string& error_param,
                                config::Config* config) {
    // Strict: nothing but whitespace may follow the value (a NUL byte is not the end).
    JsonReadOptions options;
    options.max_bytes = max_manifest_size;
    options.allow_trailing_text = false;
    JsonReadResult parsed = parse_json_text(std::string_view(manifest_data.data(), manifest_data.size()), options);
    if (!parsed.ok()) {
        return ModOpenError::ManifestParseFailed;
    }
    json& root = parsed.value;
    if (!root.is_object()) {
        return ModOpenError::InvalidManifestSchema;
    }

    std::string game_id;
    KRAVEL_TRY(read_manifest_string(root, "game_id", true, error_param, game_id));
    mod_game_ids.push_back(game_id);
    KRAVEL_TRY(read_manifest_string(root, "id", true, error_param, mod_id));
    // The id names the mod's configuration file.
    if (!is_plain_file_name(mod_id)) {
        error_param = mod_id;
        return ModOpenError::InvalidModId;
    }
    KRAVEL_TRY(read_manifest_string(root, "display_name", true, error_param, display_name));
    KRAVEL_TRY(read_manifest_string(root, "description", false, error_param, description));
    KRAVEL_TRY(read_manifest_string(root, "short_description", false, error_param, short_description));
    KRAVEL_TRY(read_manifest_version(root, "version", ModOpenError::InvalidVersionString, error_param, version));
    KRAVEL_TRY(read_manifest_string_list(root, "authors", true, error_param, authors));
    KRAVEL_TRY(read_manifest_version(root, "minimum_kravel_version", ModOpenError::InvalidMinimumVersionString,
                                     error_param, minimum_kravel_version));
    KRAVEL_TRY(read_manifest_bool(root, "enabled_by_default", true, error_param, enabled_by_default));
    KRAVEL_TRY(read_manifest_bool(root, "custom_gamemode", false, error_param, custom_gamemode));
    std::vector<std::string> required_deps;
    std::vector<std::string> optional_deps;
    KRAVEL_TRY(read_manifest_string_list(root, "dependencies", false, error_param, required_deps));
    KRAVEL_TRY(read_manifest_string_list(root, "optional_dependencies", false, error_param, optional_deps));

    for (bool optional : {false, true}) {
        for (const std::string& text : optional ? optional_deps : required_deps) {
            ModDependency dep;
            if (!parse_dependency_string(text, dep)) {
                error_param = text;
                return ModOpenError::InvalidDependencyString;
            }
            dep.optional = optional;
            dependencies_by_id.try_emplace(dep.mod_id, dependencies.size());
            dependencies.push_back(std::move(dep));
        }
    }

    auto libs = root.find("native_libraries");
    if (libs != root.end()) {
        if (!libs->is_object()) {
            error_param = "native_libraries";
            return ModOpenError::IncorrectFieldType;
        }
        for (const auto& [name, exports] : libs->items()) {
            NativeLibraryManifest lib;
            lib.name = name;
            if (!exports.is_array()) {
                error_param = "native_libraries";
                return ModOpenError::IncorrectFieldType;
            }
            for (const json& e : exports) {
                if (!e.is_string()) {
                    error_param = "native_libraries";
                    return ModOpenError::IncorrectFieldType;
                }
                lib.exports.push_back(e.get<std::string>());
            }
            native_libraries.push_back(std::move(lib));
        }
    }

    auto schema = root.find("config_schema");
    if (schema != root.end()) {
        if (!schema->is_object()) {
            error_param = "config_schema";
            return ModOpenError::IncorrectFieldType;
        }
        auto options = schema->find("options");
        if (options == schema->end()) {
            error_param = "options";
            return ModOpenError::MissingConfigSchemaField;
        }
        if (!options->is_array()) {
            error_param = "options";
            return ModOpenError::IncorrectFieldType;
        }
        for (const json& option : *options) {
            KRAVEL_TRY(read_config_option_schema(option, config, error_param));
        }
        if (config != nullptr) {
            EnumKeyIndex index; // one key table per source option, shared by its rules
            for (const json& option : *options) {
                KRAVEL_TRY(read_config_option_dependencies(option, *config, error_param, &index));
            }
        }
    }
    return ModOpenError::Good;
}

} // namespace kravel::mods
