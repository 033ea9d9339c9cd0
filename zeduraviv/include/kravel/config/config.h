// A configuration: a named set of typed options with a schema, committed and
// pending values, change callbacks, rules that disable or hide options by the
// values of others, runtime state for the settings pages and a JSON file.
//
// Thread safety: every member function takes the configuration's own recursive
// lock, so one configuration may be read and changed from several threads (the
// window thread toggling full screen while the settings page edits graphics).
// Callbacks run with the lock held; they may call back into the same
// configuration but must not wait for another thread that needs it. Code that
// needs several operations to appear as one holds `lock()` around them.
// References into the schema stay valid for the configuration's lifetime; the
// description text of an option can change (set_option_description), so a
// reader racing with that holds `lock()` or uses get_option_description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kravel::config {

// 0 empty, 1 enum value, 2 number, 3 string, 4 bool.
using ConfigValueVariant = std::variant<std::monostate, uint32_t, double, std::string, bool>;

enum class ConfigOptionType : int {
    Enum = 1,
    Number = 2,
    String = 3,
    Bool = 4,
};

struct ConfigEnumItem {
    uint32_t value = 0;
    std::string key;  // written to files, matched ignoring ASCII case
    std::string name; // shown to the user

    ConfigEnumItem() = default;
    ConfigEnumItem(uint32_t value, std::string key, std::string name)
        : value(value), key(std::move(key)), name(std::move(name)) {}
    ConfigEnumItem(uint32_t value, const std::string& text) : value(value), key(text), name(text) {}
    ConfigEnumItem(uint32_t value, const char* text) : ConfigEnumItem(value, std::string(text)) {}
};

struct EnumOptionData {
    std::vector<ConfigEnumItem> options;
    uint32_t default_value = 0;
};

struct NumberOptionData {
    double min = 0.0;
    double max = 0.0;
    double step = 1.0;
    int precision = 0; // decimals shown; 0 also stores whole JSON integers
    bool percent = false;
    double default_value = 0.0;
};

struct StringOptionData {
    std::string default_value;
};

struct BoolOptionData {
    bool default_value = false;
};

// The alternative's position is the option's ConfigOptionType minus 1.
using ConfigOptionVariant = std::variant<EnumOptionData, NumberOptionData, StringOptionData, BoolOptionData>;

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;
    ConfigOptionType type = ConfigOptionType::Bool;
    ConfigOptionVariant variant = BoolOptionData{};
};

using OptionDependencyKey = std::pair<size_t, size_t>; // (dependent index, source index)

struct OptionDependencies {
    std::unordered_map<size_t, std::set<OptionDependencyKey>> by_source;
    std::map<OptionDependencyKey, std::vector<ConfigValueVariant>> values;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;
    std::unordered_map<std::string, size_t> options_by_id;
    OptionDependencies disable_dependencies;
    OptionDependencies hide_dependencies;
};

enum class OptionChangeContext : int {
    Load = 0,
    Temporary = 1,
    Permanent = 2,
};

enum class ConfigOptionUpdateType : int {
    Disabled = 0,
    Hidden = 1,
    EnumDetails = 2,
    EnumDisabled = 3,
    Value = 4,
    Description = 5,
    // Names the menus use for the same kinds.
    Details = EnumDetails,
    EnumValueDisabled = EnumDisabled,
};

struct ConfigOptionUpdate {
    size_t option_index = 0;
    std::vector<ConfigOptionUpdateType> updates;
};

using OptionChangeCallback =
    std::function<void(ConfigValueVariant new_value, ConfigValueVariant old_value, OptionChangeContext context)>;
// A reader answers the empty value when it cannot convert the stored JSON; the
// loader then takes the option's default and reports the bad value.
using OptionReader = std::function<ConfigValueVariant(const nlohmann::json&)>;
using OptionWriter = std::function<nlohmann::json(const ConfigValueVariant&)>;
using ConfigDocumentValidator = std::function<bool(nlohmann::json&)>;

// The value of the kind of `option` built from its default.
ConfigValueVariant get_default_value(const ConfigOption& option);
// Whether `value` holds the alternative that `option`'s kind stores.
bool value_matches_option(const ConfigOption& option, const ConfigValueVariant& value);

// A number as it is stored and handed on: clamped to the option's range (when
// min <= max), NaN replaced by the default.
double number_for_storage(const NumberOptionData& data, double value);
// The same, truncated toward zero to a 32-bit integer (saturating).
int32_t number_to_int32(const NumberOptionData& data, double value);

// Enum item look-ups.
bool enum_key_equals(std::string_view a, std::string_view b); // ASCII case ignored
std::vector<ConfigEnumItem>::const_iterator find_enum_item_by_key(const std::vector<ConfigEnumItem>& items,
                                                                   std::string_view key);
std::vector<ConfigEnumItem>::const_iterator find_enum_item_by_value(const std::vector<ConfigEnumItem>& items,
                                                                     uint32_t value);
bool is_enum_item_unique(const std::vector<ConfigEnumItem>& items, std::string_view key, uint32_t value);
inline bool enum_item_is_unique(const std::vector<ConfigEnumItem>& items, std::string_view key, uint32_t value) {
    return is_enum_item_unique(items, key, value);
}
// Makes `data` the enum record (items and default) of an option.
void assign_enum_items(ConfigOptionVariant& data, EnumOptionData items);

class Config {
public:
    using Lock = std::unique_lock<std::recursive_mutex>;

    Config(std::string name, std::string id, bool requires_confirmation);
    // A mod configuration: "Mod Config", no confirmation, empty id.
    Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Held by code that needs several operations to appear as one.
    Lock lock() const { return Lock(mutex_); }

    const std::string& get_name() const { return name; }
    std::string get_id() const;
    std::string get_file_name() const;
    bool get_requires_confirmation() const { return requires_confirmation; }
    bool get_is_mod_config() const { return is_mod_config; }
    std::string get_mod_version() const;
    void set_id(const std::string& id);
    void set_mod_version(const std::string& version);

    // Schema.
    void add_option(const ConfigOption& option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         const std::vector<ConfigEnumItem>& items, uint32_t default_value, bool hidden = false);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description,
                           double min, double max, double step, int precision, bool percent, double default_value,
                           bool hidden = false);
    void add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                            double default_value, bool hidden = false);
    void add_string_option(const std::string& id, const std::string& name, const std::string& description,
                           const std::string& default_value, bool hidden = false);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden = false);

    const ConfigSchema& get_config_schema() const { return schema; }
    // A copy of the committed values.
    std::unordered_map<std::string, ConfigValueVariant> get_config_storage() const;
    bool has_option(const std::string& id) const;
    size_t get_option_count() const;
    const ConfigOption& get_option_by_index(size_t index) const;
    const ConfigOption& get_option_by_id(const std::string& id) const;
    std::optional<size_t> get_option_index(const std::string& id) const;
    std::string get_option_description(size_t index) const;
    ConfigValueVariant get_option_default_value(const std::string& id) const;

    // Values.
    ConfigValueVariant get_option_value(const std::string& id) const;
    ConfigValueVariant get_temp_option_value(const std::string& id) const;
    // A value of another kind than the option's is ignored.
    void set_option_value(const std::string& id, const ConfigValueVariant& value);
    void set_option_value_and_report(const std::string& id, const ConfigValueVariant& value);
    void commit_option(const ConfigOption& option);
    void commit_option_by_id(const std::string& id);
    void discard_changes();
    bool has_pending_changes() const;
    std::set<size_t> get_modified_options() const;
    void set_option_change_callback(const std::string& id, OptionChangeCallback callback);
    void set_load_callback(std::function<void()> callback);
    void set_save_callback(std::function<void()> callback);

    // Rules between options.
    void add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                       const std::vector<ConfigValueVariant>& values);
    void add_option_hide_dependency(const std::string& dependent_id, const std::string& source_id,
                                    const std::vector<ConfigValueVariant>& values);
    template <typename... Values>
    void add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                       uint32_t first, Values... rest) {
        add_option_disable_dependency(dependent_id, source_id, enum_values(first, rest...));
    }
    template <typename... Values>
    void add_option_hide_dependency(const std::string& dependent_id, const std::string& source_id,
                                    uint32_t first, Values... rest) {
        add_option_hide_dependency(dependent_id, source_id, enum_values(first, rest...));
    }
    void update_option_dependencies(size_t source_index);
    void update_all_option_dependencies();

    // Runtime state for the settings pages.
    bool is_option_disabled(size_t index) const;
    void set_option_disabled(const std::string& id, bool disabled);
    void set_option_disabled(size_t index, bool disabled);
    bool is_option_hidden(size_t index) const;
    void set_option_hidden(const std::string& id, bool hidden);
    void set_option_hidden(size_t index, bool hidden);
    void set_option_details(const std::string& id, const std::string& details);
    std::string get_option_details(size_t index) const;
    void set_option_description(const std::string& id, const std::string& description);
    void set_enum_option_value_disabled(const std::string& id, uint32_t value, bool disabled);
    bool is_enum_option_value_disabled(size_t index, uint32_t value) const;
    void report_option_update(size_t index, ConfigOptionUpdateType kind);
    // The update queue: a copy, emptying it, or both at once.
    std::vector<ConfigOptionUpdate> get_option_updates() const;
    void clear_option_updates();
    std::vector<ConfigOptionUpdate> take_option_updates();

    // Custom storage of single options.
    void set_option_reader(const std::string& id, OptionReader reader);
    void set_option_writer(const std::string& id, OptionWriter writer);

    // Storage (JSON files).
    std::filesystem::path get_config_folder() const;
    static std::filesystem::path get_config_folder(bool is_mod_config);
    std::filesystem::path get_file_path() const;
    nlohmann::json serialize_config() const;
    static nlohmann::json& get_storage_json(nlohmann::json& document, bool is_mod_config);
    nlohmann::json& get_storage_json(nlohmann::json& document) const;
    // False when the file could not be replaced; get_last_write_problem says why.
    bool write_config_file(const nlohmann::json& document);
    // A failed write puts back the values the file still holds (committed and pending),
    // telling the change callbacks and queuing the pages' updates, so that what is shown and
    // used is what is kept.
    bool save_config();
    // The file and the system's reason of the last failed write; empty after one that succeeded.
    std::string get_last_write_problem() const;
    // Whether a committed value differs from what the file holds (as loaded or last written).
    bool has_unwritten_values() const;
    bool load_config(const ConfigDocumentValidator& validator = {});

private:
    template <typename... Values>
    static std::vector<ConfigValueVariant> enum_values(uint32_t first, Values... rest) {
        return {ConfigValueVariant(first), ConfigValueVariant(static_cast<uint32_t>(rest))...};
    }

    const ConfigOption* find_option(const std::string& id) const;
    ConfigValueVariant stored_or_default(const std::unordered_map<std::string, ConfigValueVariant>& store,
                                         const ConfigOption& option) const;
    void notify(const std::string& id, const ConfigValueVariant& new_value, const ConfigValueVariant& old_value,
                OptionChangeContext context);
    void add_dependency(OptionDependencies& deps, const std::string& dependent_id, const std::string& source_id,
                        const std::vector<ConfigValueVariant>& values);
    bool dependency_matches(const OptionDependencies& deps, const OptionDependencyKey& key,
                            const ConfigValueVariant& value) const;
    void commit_option_locked(const ConfigOption& option);
    void restore_written_values();
    nlohmann::json serialize_values() const;
    ConfigValueVariant read_option_value(const ConfigOption& option, const nlohmann::json& member,
                                         std::string& problem) const;

    mutable std::recursive_mutex mutex_;

    std::string name;
    std::string id;
    bool requires_confirmation = false;
    std::set<size_t> modified_options;
    bool is_mod_config = false;
    std::string file_name;
    std::string mod_version;
    ConfigSchema schema;
    std::unordered_map<std::string, ConfigValueVariant> storage;
    std::unordered_map<std::string, ConfigValueVariant> temp_storage;
    // The values as the file holds them: those loaded, else the defaults, then each written.
    std::unordered_map<std::string, ConfigValueVariant> written_storage;
    std::string last_write_problem;
    std::unordered_map<size_t, OptionChangeCallback> option_change_callbacks;
    std::function<void()> load_callback;
    std::function<void()> save_callback;
    std::vector<ConfigOptionUpdate> option_updates;
    std::unordered_map<size_t, size_t> option_update_positions; // option index -> its entry above
    std::set<size_t> disabled_options;
    std::set<size_t> hidden_options;
    std::unordered_map<size_t, std::string> option_details;
    std::unordered_map<size_t, std::set<uint32_t>> disabled_enum_values;
    std::unordered_map<std::string, OptionReader> option_readers;
    std::unordered_map<std::string, OptionWriter> option_writers;
};

} // namespace kravel::config
