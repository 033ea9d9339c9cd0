/*
 * Holds a configuration's typed options, their values and the display state that goes with them,
 * all guarded by mutex_. Options sit in schema.options in the order they were added; options_by_id
 * turns an id into that index, and callbacks, dependencies and the disabled, hidden and modified
 * sets use the index as their key. A set value goes to storage at once, or first to temp_storage
 * when requires_confirmation is set, until it is committed or discarded. Each accepted value then
 * passes through notify and the dependency update, and display changes queue up until they are
 * taken or cleared. Public methods call one another with the lock held, so the same thread must be
 * able to lock mutex_ again.
 */
#include "kravel/config/config.h"

#include <stdexcept>

namespace kravel::config {

// The type tag and the variant are separate fields and can disagree. The default is returned only
// when both name the same kind; otherwise the result is monostate, which value_matches_option
// refuses for every type.
ConfigValueVariant get_default_value(const ConfigOption& option) {
    switch (option.type) {
    case ConfigOptionType::Enum:
        if (auto* data = std::get_if<EnumOptionData>(&option.variant)) return data->default_value;
        break;
    case ConfigOptionType::Number:
        if (auto* data = std::get_if<NumberOptionData>(&option.variant)) return data->default_value;
        break;
    case ConfigOptionType::String:
        if (auto* data = std::get_if<StringOptionData>(&option.variant)) return data->default_value;
        break;
    case ConfigOptionType::Bool:
        if (auto* data = std::get_if<BoolOptionData>(&option.variant)) return data->default_value;
        break;
    }
    return std::monostate{};
}

// Checks only the kind held by the variant, with no conversion: a uint32_t given to a Number
// option is refused, as is a double given to an Enum option. Ranges and enum membership are not
// looked at.
bool value_matches_option(const ConfigOption& option, const ConfigValueVariant& value) {
    switch (option.type) {
    case ConfigOptionType::Enum: return std::holds_alternative<uint32_t>(value);
    case ConfigOptionType::Number: return std::holds_alternative<double>(value);
    case ConfigOptionType::String: return std::holds_alternative<std::string>(value);
    case ConfigOptionType::Bool: return std::holds_alternative<bool>(value);
    }
    return false;
}

// Compares without regard to ASCII case, so "High" equals "hIGH". Bytes outside a to z are
// compared as they are, whatever the locale.
bool enum_key_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Lower and upper case ASCII letters lie 32 apart: 'a' is 97 and becomes 65, which is 'A'.
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    for (size_t i = 0; i < a.size(); i++) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Gives the first item whose key matches, ignoring ASCII case. The iterator belongs to the vector
// passed in, so compare it with that vector's end() before using it.
std::vector<ConfigEnumItem>::const_iterator find_enum_item_by_key(const std::vector<ConfigEnumItem>& items,
                                                                   std::string_view key) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (enum_key_equals(it->key, key)) return it;
    }
    return items.end();
}

// The first match wins when several items share a value, so such items would all be written under
// the first one's key.
std::vector<ConfigEnumItem>::const_iterator find_enum_item_by_value(const std::vector<ConfigEnumItem>& items,
                                                                     uint32_t value) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->value == value) return it;
    }
    return items.end();
}

// Both the key and the value must be free. With one item "Low" = 0, "low" = 1 fails on the key,
// "High" = 0 fails on the value, and "High" = 1 passes.
bool is_enum_item_unique(const std::vector<ConfigEnumItem>& items, std::string_view key, uint32_t value) {
    return find_enum_item_by_key(items, key) == items.end() && find_enum_item_by_value(items, value) == items.end();
}

// Replaces the whole variant, default value included, whatever kind it held before.
void assign_enum_items(ConfigOptionVariant& data, EnumOptionData items) { data = std::move(items); }

Config::Config(std::string name, std::string id, bool requires_confirmation)
    : name(std::move(name)), id(std::move(id)), requires_confirmation(requires_confirmation) {
    // The parameter id has been moved from by now, so the name must be built from the member
    // through this->id.
    file_name = this->id + ".json";
}

// The id is still empty here, and the file name ".json" is one that loading and saving refuse.
// set_id has to supply the real name before either can touch a file.
Config::Config() : name("Mod Config"), requires_confirmation(false), is_mod_config(true) { file_name = ".json"; }

std::string Config::get_id() const {
    Lock guard(mutex_);
    return id;
}

std::string Config::get_file_name() const {
    Lock guard(mutex_);
    return file_name;
}

std::string Config::get_mod_version() const {
    Lock guard(mutex_);
    return mod_version;
}

// The file name is derived from the id, so both change under one lock. A file already written
// under the old id is not renamed.
void Config::set_id(const std::string& new_id) {
    Lock guard(mutex_);
    id = new_id;
    file_name = id + ".json";
}

void Config::set_mod_version(const std::string& version) {
    Lock guard(mutex_);
    mod_version = version;
}

// Registers the option and gives it its default value at once, which later makes it settable,
// since set_option_value ignores ids that have no stored value. Nothing is reported and no
// callback runs.
void Config::add_option(const ConfigOption& option) {
    Lock guard(mutex_);
    schema.options.push_back(option);
    // Taken after the push, so size() - 1 is the new option's index. For an id used twice, lookups
    // by id lead to the later option while the earlier one keeps its place in the list.
    schema.options_by_id[option.id] = schema.options.size() - 1;
    ConfigValueVariant value = get_default_value(option);
    storage[option.id] = value;
    // Both maps start out equal, so a new option does not count as a pending change.
    if (requires_confirmation) temp_storage[option.id] = value;
}

void Config::add_enum_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, const std::vector<ConfigEnumItem>& items,
                             uint32_t default_value, bool hidden) {
    add_option(ConfigOption{option_id, option_name, description, hidden, ConfigOptionType::Enum,
                            EnumOptionData{items, default_value}});
}

void Config::add_number_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, double min, double max, double step, int precision,
                               bool percent, double default_value, bool hidden) {
    add_option(ConfigOption{option_id, option_name, description, hidden, ConfigOptionType::Number,
                            NumberOptionData{min, max, step, precision, percent, default_value}});
}

// A number from 0 to 100 in steps of 1 with precision 0. Because of that precision the built-in
// writer saves a whole number: 25.6 is written as 25.
void Config::add_percent_option(const std::string& option_id, const std::string& option_name,
                                const std::string& description, double default_value, bool hidden) {
    add_number_option(option_id, option_name, description, 0, 100, 1, 0, true, default_value, hidden);
}

void Config::add_string_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, const std::string& default_value, bool hidden) {
    add_option(ConfigOption{option_id, option_name, description, hidden, ConfigOptionType::String,
                            StringOptionData{default_value}});
}

void Config::add_bool_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, bool default_value, bool hidden) {
    add_option(ConfigOption{option_id, option_name, description, hidden, ConfigOptionType::Bool,
                            BoolOptionData{default_value}});
}

// Returns a copy of the committed values, so pending edits in temp_storage are not included.
std::unordered_map<std::string, ConfigValueVariant> Config::get_config_storage() const {
    Lock guard(mutex_);
    return storage;
}

bool Config::has_option(const std::string& option_id) const {
    Lock guard(mutex_);
    return schema.options_by_id.contains(option_id);
}

size_t Config::get_option_count() const {
    Lock guard(mutex_);
    return schema.options.size();
}

// Throws std::out_of_range for a bad index. The reference points into schema.options, so adding an
// option may invalidate it.
const ConfigOption& Config::get_option_by_index(size_t index) const {
    Lock guard(mutex_);
    if (index >= schema.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema.options[index];
}

// Unlike the lookups that return an optional or monostate, this one throws for an unknown id. The
// reference has the same lifetime as the one from get_option_by_index.
const ConfigOption& Config::get_option_by_id(const std::string& option_id) const {
    Lock guard(mutex_);
    const ConfigOption* option = find_option(option_id);
    if (option == nullptr) throw std::out_of_range("Option ID not found: " + option_id);
    return *option;
}

std::optional<size_t> Config::get_option_index(const std::string& option_id) const {
    Lock guard(mutex_);
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) return std::nullopt;
    return it->second;
}

std::string Config::get_option_description(size_t index) const {
    Lock guard(mutex_);
    // Locks mutex_ a second time through get_option_by_index, which also throws for a bad index.
    // The text is returned as a copy.
    return get_option_by_index(index).description;
}

ConfigValueVariant Config::get_option_default_value(const std::string& option_id) const {
    Lock guard(mutex_);
    const ConfigOption* option = find_option(option_id);
    if (option == nullptr) return std::monostate{};
    return get_default_value(*option);
}

// Takes no lock, so the caller must hold mutex_. The pointer is null for an unknown id and
// otherwise lasts only until schema.options grows.
const ConfigOption* Config::find_option(const std::string& option_id) const {
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) return nullptr;
    return &schema.options[it->second];
}

// Lets a map without an entry count as holding the default. Comparisons between storage,
// temp_storage and written_storage rely on this, as an option may be absent from one of them.
ConfigValueVariant Config::stored_or_default(const std::unordered_map<std::string, ConfigValueVariant>& store,
                                             const ConfigOption& option) const {
    auto it = store.find(option.id);
    if (it != store.end()) return it->second;
    return get_default_value(option);
}

// Reads the committed value; with requires_confirmation an edit shows up here only after it is
// committed. An unknown id gives monostate.
ConfigValueVariant Config::get_option_value(const std::string& option_id) const {
    Lock guard(mutex_);
    auto it = storage.find(option_id);
    if (it != storage.end()) return it->second;
    return get_option_default_value(option_id);
}

// Reads the pending value. Only configurations with requires_confirmation fill temp_storage; in
// others this gives the default.
ConfigValueVariant Config::get_temp_option_value(const std::string& option_id) const {
    Lock guard(mutex_);
    auto it = temp_storage.find(option_id);
    if (it != temp_storage.end()) return it->second;
    return get_option_default_value(option_id);
}

// The caller holds mutex_, so the callback runs under the lock: it may call back into this object
// on the same thread, while other threads wait until it returns.
void Config::notify(const std::string& option_id, const ConfigValueVariant& new_value,
                    const ConfigValueVariant& old_value, OptionChangeContext context) {
    auto index = schema.options_by_id.find(option_id);
    if (index == schema.options_by_id.end()) return;
    auto callback = option_change_callbacks.find(index->second);
    if (callback == option_change_callbacks.end() || !callback->second) return;
    // A load passes the same value as new and old, so it has to be let through explicitly. In the
    // other contexts an unchanged value stays silent.
    if (context == OptionChangeContext::Load || new_value != old_value) {
        // A copy: the callback may replace itself.
        OptionChangeCallback function = callback->second;
        function(new_value, old_value, context);
    }
}

// Ignores an unknown id or a value of the wrong kind without an error. Only the kind is checked
// here; a number outside its range is brought into it when serialize_values writes it without a
// custom writer.
void Config::set_option_value(const std::string& option_id, const ConfigValueVariant& value) {
    Lock guard(mutex_);
    auto& store = requires_confirmation ? temp_storage : storage;
    auto stored = store.find(option_id);
    if (stored == store.end()) return;
    const ConfigOption* option = find_option(option_id);
    // A value of the wrong kind would reach the file writer and the getters.
    if (option == nullptr || !value_matches_option(*option, value)) return;
    size_t index = schema.options_by_id.at(option_id);

    // Copied before the assignment, because stored points at the very entry that is overwritten.
    ConfigValueVariant old_value = stored->second;
    stored->second = value;
    if (requires_confirmation) {
        // Compares with the committed value and not the previous edit, so undoing an edit by hand
        // clears the mark. With 5 committed, setting 7 marks the option as modified and setting 5
        // again removes the mark.
        if (stored_or_default(temp_storage, *option) != stored_or_default(storage, *option)) {
            modified_options.insert(index);
        } else {
            modified_options.erase(index);
        }
        notify(option_id, value, old_value, OptionChangeContext::Temporary);
    } else {
        notify(option_id, value, old_value, OptionChangeContext::Permanent);
    }
    // Comes after the value is stored, because the dependency check reads it back from the map.
    update_option_dependencies(index);
}

// set_option_value queues no Value update for the option itself, so callers that need the display
// refreshed use this one. The lock spans both steps, so another thread cannot take the updates
// between them.
void Config::set_option_value_and_report(const std::string& option_id, const ConfigValueVariant& value) {
    Lock guard(mutex_);
    set_option_value(option_id, value);
    if (auto index = get_option_index(option_id)) report_option_update(*index, ConfigOptionUpdateType::Value);
}

// Copies the pending value into storage and notifies; the caller holds mutex_. The callback runs
// after storage is updated, so it reads the new value through get_option_value. An unchanged value
// is stored again but not announced.
void Config::commit_option_locked(const ConfigOption& option) {
    // Copies first: the callback may change the maps.
    std::string option_id = option.id;
    ConfigValueVariant value = stored_or_default(temp_storage, option);
    ConfigValueVariant old_value = stored_or_default(storage, option);
    storage[option_id] = value;
    notify(option_id, value, old_value, OptionChangeContext::Permanent);
}

// Expects a configuration with requires_confirmation: without one temp_storage has no entry, and
// the default would be stored.
void Config::commit_option(const ConfigOption& option) {
    Lock guard(mutex_);
    commit_option_locked(option);
}

void Config::commit_option_by_id(const std::string& option_id) {
    Lock guard(mutex_);
    auto index = schema.options_by_id.find(option_id);
    if (index == schema.options_by_id.end()) return;
    // The index is copied because the callback run by the commit could change the map that the
    // iterator belongs to.
    size_t option_index = index->second;
    commit_option_locked(schema.options[option_index]);
    modified_options.erase(option_index);
}

// Sets each pending value back to the committed one. Values come first, then the reports, then the
// dependencies, which are evaluated from temp_storage and so need the restored values.
void Config::discard_changes() {
    Lock guard(mutex_);
    if (!requires_confirmation) return;
    // Cleared before the callbacks run, so one that asks has_pending_changes already gets false.
    modified_options.clear();
    for (size_t i = 0; i < schema.options.size(); i++) {
        const ConfigOption& option = schema.options[i];
        std::string option_id = option.id;
        ConfigValueVariant committed = stored_or_default(storage, option);
        ConfigValueVariant old_value = stored_or_default(temp_storage, option);
        temp_storage[option_id] = committed;
        notify(option_id, committed, old_value, OptionChangeContext::Temporary);
    }
    for (size_t i = 0; i < schema.options.size(); i++) report_option_update(i, ConfigOptionUpdateType::Value);
    update_all_option_dependencies();
}

bool Config::has_pending_changes() const {
    Lock guard(mutex_);
    return !modified_options.empty();
}

std::set<size_t> Config::get_modified_options() const {
    Lock guard(mutex_);
    return modified_options;
}

// The option must have been added already, because callbacks are stored by index; for an unknown
// id the callback is dropped. Setting another one replaces the first, and an empty one turns
// notification off.
void Config::set_option_change_callback(const std::string& option_id, OptionChangeCallback callback) {
    Lock guard(mutex_);
    auto index = schema.options_by_id.find(option_id);
    if (index == schema.options_by_id.end()) return;
    option_change_callbacks[index->second] = std::move(callback);
}

void Config::set_load_callback(std::function<void()> callback) {
    Lock guard(mutex_);
    load_callback = std::move(callback);
}

void Config::set_save_callback(std::function<void()> callback) {
    Lock guard(mutex_);
    save_callback = std::move(callback);
}

// Both options must exist, otherwise nothing is recorded. The key is the pair (dependent, source):
// by_source finds the pairs to check when a source changes, and values lists the source values
// that trigger the effect. Adding the same pair again replaces its list.
void Config::add_dependency(OptionDependencies& deps, const std::string& dependent_id, const std::string& source_id,
                            const std::vector<ConfigValueVariant>& values) {
    auto dependent = schema.options_by_id.find(dependent_id);
    auto source = schema.options_by_id.find(source_id);
    if (dependent == schema.options_by_id.end() || source == schema.options_by_id.end()) return;
    OptionDependencyKey key{dependent->second, source->second};
    deps.by_source[source->second].insert(key);
    deps.values[key] = values;
}

// The dependent option is disabled while the source has one of the given values. Adding the rule
// does not apply it; that happens at the next dependency update of the source.
void Config::add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                           const std::vector<ConfigValueVariant>& values) {
    Lock guard(mutex_);
    add_dependency(schema.disable_dependencies, dependent_id, source_id, values);
}

void Config::add_option_hide_dependency(const std::string& dependent_id, const std::string& source_id,
                                        const std::vector<ConfigValueVariant>& values) {
    Lock guard(mutex_);
    add_dependency(schema.hide_dependencies, dependent_id, source_id, values);
}

// True when the source's value equals one of the listed ones. The comparison includes the kind, so
// a listed double 1.0 does not match the uint32_t 1. An empty list never matches.
bool Config::dependency_matches(const OptionDependencies& deps, const OptionDependencyKey& key,
                                const ConfigValueVariant& value) const {
    auto values = deps.values.find(key);
    if (values == deps.values.end()) return false;
    for (const ConfigValueVariant& candidate : values->second) {
        if (candidate == value) return true;
    }
    return false;
}

void Config::update_option_dependencies(size_t source_index) {
    Lock guard(mutex_);
    if (source_index >= schema.options.size()) return;
    const ConfigOption& source = schema.options[source_index];
    // With requires_confirmation the pending value counts, so dependent options react to an edit
    // before it is committed.
    ConfigValueVariant value = stored_or_default(requires_confirmation ? temp_storage : storage, source);

    if (auto pairs = schema.disable_dependencies.by_source.find(source_index);
        pairs != schema.disable_dependencies.by_source.end()) {
        for (const OptionDependencyKey& key : pairs->second) {
            bool match = dependency_matches(schema.disable_dependencies, key, value);
            // Acts only on a change of state, so that repeating the update with the same value
            // queues no further reports.
            if (match != is_option_disabled(key.first)) {
                if (match) {
                    disabled_options.insert(key.first);
                } else {
                    disabled_options.erase(key.first);
                }
                report_option_update(key.first, ConfigOptionUpdateType::Disabled);
            }
        }
    }
    if (auto pairs = schema.hide_dependencies.by_source.find(source_index);
        pairs != schema.hide_dependencies.by_source.end()) {
        for (const OptionDependencyKey& key : pairs->second) {
            // An option hidden by its schema stays hidden whatever the source says, so there is no
            // state to switch.
            if (schema.options[key.first].hidden) continue;
            bool match = dependency_matches(schema.hide_dependencies, key, value);
            if (match != is_option_hidden(key.first)) {
                if (match) {
                    hidden_options.insert(key.first);
                } else {
                    hidden_options.erase(key.first);
                }
                report_option_update(key.first, ConfigOptionUpdateType::Hidden);
            }
        }
    }
}

void Config::update_all_option_dependencies() {
    Lock guard(mutex_);
    for (size_t i = 0; i < schema.options.size(); i++) update_option_dependencies(i);
}

bool Config::is_option_disabled(size_t index) const {
    Lock guard(mutex_);
    return disabled_options.contains(index);
}

void Config::set_option_disabled(const std::string& option_id, bool disabled) {
    Lock guard(mutex_);
    if (auto index = get_option_index(option_id)) set_option_disabled(*index, disabled);
}

void Config::set_option_disabled(size_t index, bool disabled) {
    Lock guard(mutex_);
    // An index out of range or a state that already holds ends here, so no update is queued for
    // it.
    if (index >= schema.options.size() || disabled == is_option_disabled(index)) return;
    if (disabled) {
        disabled_options.insert(index);
    } else {
        disabled_options.erase(index);
    }
    report_option_update(index, ConfigOptionUpdateType::Disabled);
}

// Hidden either by the schema, which is fixed when the option is added, or by hidden_options,
// which dependencies and set_option_hidden change.
bool Config::is_option_hidden(size_t index) const {
    Lock guard(mutex_);
    if (index < schema.options.size() && schema.options[index].hidden) return true;
    return hidden_options.contains(index);
}

void Config::set_option_hidden(const std::string& option_id, bool hidden) {
    Lock guard(mutex_);
    if (auto index = get_option_index(option_id)) set_option_hidden(*index, hidden);
}

void Config::set_option_hidden(size_t index, bool hidden) {
    Lock guard(mutex_);
    // The schema's own flag cannot be lifted from here: such an option stays hidden even when
    // false is passed.
    if (index >= schema.options.size() || schema.options[index].hidden) return;
    if (hidden == is_option_hidden(index)) return;
    if (hidden) {
        hidden_options.insert(index);
    } else {
        hidden_options.erase(index);
    }
    report_option_update(index, ConfigOptionUpdateType::Hidden);
}

// Details are kept apart from the schema, by index, and get_option_details gives an empty string
// for an option that has none.
void Config::set_option_details(const std::string& option_id, const std::string& details) {
    Lock guard(mutex_);
    auto index = get_option_index(option_id);
    if (!index) return;
    option_details[*index] = details;
    report_option_update(*index, ConfigOptionUpdateType::EnumDetails);
}

std::string Config::get_option_details(size_t index) const {
    Lock guard(mutex_);
    auto it = option_details.find(index);
    return it == option_details.end() ? std::string() : it->second;
}

// Changes the schema itself, so later reads of the option's description return the new text.
void Config::set_option_description(const std::string& option_id, const std::string& description) {
    Lock guard(mutex_);
    auto index = get_option_index(option_id);
    if (!index) return;
    schema.options[*index].description = description;
    report_option_update(*index, ConfigOptionUpdateType::Description);
}

// Marks a single choice of an option as disabled. The stored value is left alone even if it is the
// choice being disabled, and an update is queued on each call, changed or not.
void Config::set_enum_option_value_disabled(const std::string& option_id, uint32_t value, bool disabled) {
    Lock guard(mutex_);
    auto index = get_option_index(option_id);
    if (!index) return;
    auto& values = disabled_enum_values[*index];
    if (disabled) {
        values.insert(value);
    } else {
        values.erase(value);
    }
    report_option_update(*index, ConfigOptionUpdateType::EnumDisabled);
}

bool Config::is_enum_option_value_disabled(size_t index, uint32_t value) const {
    Lock guard(mutex_);
    auto it = disabled_enum_values.find(index);
    return it != disabled_enum_values.end() && it->second.contains(value);
}

// Queues one entry per option and gathers the kinds in it. Reports for options 3, 1 and 3 again
// give two entries: option 3 in slot 0 with two kinds, and option 1 in slot 1.
void Config::report_option_update(size_t index, ConfigOptionUpdateType kind) {
    Lock guard(mutex_);
    // The size before the push is the slot the new entry will get. If the option already has an
    // entry, try_emplace keeps the old slot.
    auto [position, added] = option_update_positions.try_emplace(index, option_updates.size());
    if (!added) {
        option_updates[position->second].updates.push_back(kind);
        return;
    }
    option_updates.push_back(ConfigOptionUpdate{index, {kind}});
}

std::vector<ConfigOptionUpdate> Config::get_option_updates() const {
    Lock guard(mutex_);
    return option_updates;
}

// The queue and the slot map must be emptied together; a slot left behind would point past the end
// of the empty queue at the next report.
void Config::clear_option_updates() {
    Lock guard(mutex_);
    option_updates.clear();
    option_update_positions.clear();
}

// Hands over the queue and empties it under one lock, so no report can fall between reading and
// clearing.
std::vector<ConfigOptionUpdate> Config::take_option_updates() {
    Lock guard(mutex_);
    std::vector<ConfigOptionUpdate> updates;
    updates.swap(option_updates);
    option_update_positions.clear();
    return updates;
}

// Stored by id and not by index, so a reader may be set before its option is added. An empty
// function brings back the built-in reading.
void Config::set_option_reader(const std::string& option_id, OptionReader reader) {
    Lock guard(mutex_);
    option_readers[option_id] = std::move(reader);
}

void Config::set_option_writer(const std::string& option_id, OptionWriter writer) {
    Lock guard(mutex_);
    option_writers[option_id] = std::move(writer);
}

} // namespace kravel::config
