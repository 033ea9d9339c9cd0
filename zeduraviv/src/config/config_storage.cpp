// Reading and writing a configuration's JSON file.
#include "kravel/config/config.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "kravel/files.h"
#include "kravel/game.h"
#include "kravel/json_reader.h"

namespace kravel::config {

using nlohmann::json;

namespace {

constexpr const char* kModConfigFolder = "mod_config";
// Room for a mod configuration as large as the largest manifest allows.
constexpr std::size_t kMaxFileSize = 8u << 20;

// A file name that stays inside its folder and has a name before ".json".
bool is_plain_file_name(const std::string& name) {
    return name != ".json" && kravel::is_plain_file_name(name);
}

// Writes whole numbers without a fraction, so 100.0 appears in messages as 100 while 0.5 stays
// 0.5. The limit of 1e15 keeps the cast well within long long; anything larger or not finite goes
// through the JSON library.
std::string number_text(double number) {
    if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e15) {
        return std::to_string(static_cast<long long>(number));
    }
    return json(number).dump();
}

// Formats a value for messages as it would look in the file: text is quoted and escaped, and an
// enum value is shown by its key. An enum value without a matching item is shown as its number,
// and monostate as "none".
std::string value_text(const ConfigOption& option, const ConfigValueVariant& value) {
    if (auto* number = std::get_if<double>(&value)) return number_text(*number);
    if (auto* text = std::get_if<std::string>(&value)) return json(*text).dump();
    if (auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (auto* enum_value = std::get_if<uint32_t>(&value)) {
        if (auto* data = std::get_if<EnumOptionData>(&option.variant)) {
            auto item = find_enum_item_by_value(data->options, *enum_value);
            if (item != data->options.end()) return json(item->key).dump();
        }
        return std::to_string(*enum_value);
    }
    return "none";
}

void report(const std::filesystem::path& path, const std::string& text) {
    std::fprintf(stderr, "[ZORVA] config file \"%s\": %s\n", path.string().c_str(), text.c_str());
}

// Keeps a copy of a file whose content could not be used as it was, so that the next
// save (which moves it into the backup) and the one after cannot lose it.
void keep_damaged_copy(const std::filesystem::path& path) { report(path, kravel::keep_damaged_file(path, path)); }

} // namespace

// Brings a number into the range that the file may hold. NaN has to be replaced first, since it
// compares false with both limits and would pass through the clamp. With a range of 0 to 100, 150
// becomes 100 and NaN becomes the default.
double number_for_storage(const NumberOptionData& data, double value) {
    if (std::isnan(value)) value = data.default_value;
    if (std::isnan(value)) value = 0.0;
    // An option without a range (a mod number option with neither "min" nor
    // "max" has 0 and 0) keeps any value.
    if (data.min < data.max) {
        if (value < data.min) value = data.min;
        if (value > data.max) value = data.max;
    }
    return value;
}

// Clamps before casting, because converting a double outside the range of int32_t is undefined.
// Without an option range, 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
int32_t number_to_int32(const NumberOptionData& data, double value) {
    value = number_for_storage(data, value);
    constexpr double lowest = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<int32_t>::max());
    if (value <= lowest) return std::numeric_limits<int32_t>::min();
    if (value >= highest) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value); // truncates toward zero
}

// Mod configurations get a folder of their own below the application folder, so a mod's id cannot
// collide with the name of another configuration's file.
std::filesystem::path Config::get_config_folder(bool mod_config) {
    std::filesystem::path folder = kravel::get_app_folder_path();
    if (mod_config) folder /= kModConfigFolder;
    return folder;
}

std::filesystem::path Config::get_config_folder() const {
    Lock guard(mutex_);
    return get_config_folder(is_mod_config);
}

std::filesystem::path Config::get_file_path() const {
    Lock guard(mutex_);
    return get_config_folder(is_mod_config) / file_name;
}

// A mod's file wraps the values in "storage" beside its header members; other files are the values
// object itself. The lookup would add a null member if "storage" were absent, so load_config makes
// sure of the object before calling this.
json& Config::get_storage_json(json& document, bool mod_config) {
    if (mod_config) return document["storage"];
    return document;
}

json& Config::get_storage_json(json& document) const { return get_storage_json(document, is_mod_config); }

// Builds the values object from committed values only; the caller holds mutex_. A value that
// cannot be expressed, such as an enum value without an item, is left out, and a later load then
// gives that option its default.
json Config::serialize_values() const {
    json values = json::object();
    for (const ConfigOption& option : schema.options) {
        ConfigValueVariant value = stored_or_default(storage, option);
        // A custom writer replaces the built-in conversion completely, including the range clamp
        // for numbers.
        if (auto writer = option_writers.find(option.id); writer != option_writers.end() && writer->second) {
            values[option.id] = writer->second(value);
            continue;
        }
        switch (option.type) {
        case ConfigOptionType::Enum: {
            auto* data = std::get_if<EnumOptionData>(&option.variant);
            auto* enum_value = std::get_if<uint32_t>(&value);
            if (data == nullptr || enum_value == nullptr) break;
            auto item = find_enum_item_by_value(data->options, *enum_value);
            // Enums are stored by key, so the numeric values of the items may change without
            // breaking existing files.
            if (item != data->options.end()) values[option.id] = item->key;
            break;
        }
        case ConfigOptionType::Number: {
            auto* data = std::get_if<NumberOptionData>(&option.variant);
            auto* number = std::get_if<double>(&value);
            if (data == nullptr || number == nullptr) break;
            // Precision 0 means a whole number, written as a JSON integer: 42.0 becomes 42 and
            // 42.7 becomes 42 as well.
            if (data->precision == 0) {
                values[option.id] = number_to_int32(*data, *number);
            } else {
                values[option.id] = number_for_storage(*data, *number);
            }
            break;
        }
        case ConfigOptionType::String:
            if (auto* text = std::get_if<std::string>(&value)) values[option.id] = *text;
            break;
        case ConfigOptionType::Bool:
            if (auto* flag = std::get_if<bool>(&value)) values[option.id] = *flag;
            break;
        }
    }
    return values;
}

// The lock is taken here because serialize_values takes none. The document stands on its own, so
// it can be written later, after the lock has been released.
json Config::serialize_config() const {
    Lock guard(mutex_);
    if (!is_mod_config) return serialize_values();
    json document = json::object();
    document["mod_id"] = id;
    document["mod_version"] = mod_version;
    document["kravel_version"] = kravel::get_project_version().to_string();
    document["storage"] = serialize_values();
    return document;
}

// Writes the document and, on success, records in written_storage what the file now holds. The
// lock is held during the disk access, so other users of this configuration wait for it.
bool Config::write_config_file(const json& document) {
    Lock guard(mutex_);
    bool written = false;
    // The id ends up in the file name, so the name is checked before a path is built from it.
    if (is_plain_file_name(file_name)) {
        std::filesystem::path path = get_config_folder(is_mod_config) / file_name;
        // Text that is not UTF-8 (a mod's string option) is written with replacement characters.
        std::string why;
        written = kravel::write_json_file_with_backup(path, document, 4, &why);
        // A success clears the old problem text, and a failure without a stated reason gets a
        // general one, so the text is empty only after a write that worked.
        last_write_problem = written ? std::string() : why.empty() ? std::string("it could not be written") : why;
        if (!written) report(path, "could not be written: " + last_write_problem + "; the file keeps its previous values");
        if (written) {
            // Mostly the values as they stand; a document serialized before they changed (the mod
            // save thread's, written after the serializing lock) holds older ones, read back as a
            // load reads them.
            if (document == serialize_config()) {
                written_storage = storage;
            } else {
                const json* values = &document;
                if (is_mod_config) {
                    auto member = document.find("storage");
                    values = member != document.end() ? &*member : nullptr;
                }
                // Stands in for a member that the document lacks; read_option_value treats null as
                // absent and returns the default without a problem.
                const json null_value;
                for (const ConfigOption& option : schema.options) {
                    const json* stored = &null_value;
                    if (values != nullptr && values->is_object()) {
                        auto member = values->find(option.id);
                        if (member != values->end()) stored = &*member;
                    }
                    std::string problem;
                    written_storage[option.id] = read_option_value(option, *stored, problem);
                }
            }
        }
    } else {
        last_write_problem = "the file name \"" + file_name + "\" is not allowed";
        std::fprintf(stderr, "[ZORVA] config \"%s\": refusing to write a file named \"%s\"\n", id.c_str(),
                     file_name.c_str());
    }
    // Runs whether or not the file was written. The copy lets the callback replace save_callback
    // while it is running.
    if (save_callback) {
        std::function<void()> callback = save_callback;
        callback();
    }
    return written;
}

// Commits every pending edit, writes the file and, if that fails, goes back to the values last
// known to be in the file. After a false result the edits are gone from both maps, and the
// callbacks have been told of the commit and then of the return.
bool Config::save_config() {
    Lock guard(mutex_);
    if (requires_confirmation) {
        // All options are committed, not only the modified ones; the unchanged ones cause no
        // notification because their old and new values are equal.
        for (size_t i = 0; i < schema.options.size(); i++) commit_option_locked(schema.options[i]);
        modified_options.clear();
    }
    if (write_config_file(serialize_config())) return true;
    restore_written_values();
    return false;
}

void Config::restore_written_values() {
    // The values take effect again as the file holds them, and the pages show them.
    for (size_t i = 0; i < schema.options.size(); i++) {
        // A copy, since the callback run by notify may change the schema.
        const ConfigOption option = schema.options[i];
        const ConfigValueVariant kept = stored_or_default(written_storage, option);
        const ConfigValueVariant current = stored_or_default(storage, option);
        // Done before the comparison, so that the pending value is reset even for an option whose
        // committed value already agrees with the file.
        if (requires_confirmation) temp_storage[option.id] = kept;
        if (kept == current) continue;
        storage[option.id] = kept;
        notify(option.id, kept, current, OptionChangeContext::Permanent);
        report_option_update(i, ConfigOptionUpdateType::Value);
    }
    // Both maps now hold the same values, so no edit is pending. The dependencies follow last
    // because they are evaluated from the restored values.
    if (requires_confirmation) modified_options.clear();
    update_all_option_dependencies();
}

std::string Config::get_last_write_problem() const {
    Lock guard(mutex_);
    return last_write_problem;
}

// Compares the committed values with those last written or loaded. Edits still waiting in
// temp_storage do not count; has_pending_changes covers those.
bool Config::has_unwritten_values() const {
    Lock guard(mutex_);
    for (const ConfigOption& option : schema.options) {
        if (stored_or_default(storage, option) != stored_or_default(written_storage, option)) return true;
    }
    return false;
}

// Turns one JSON member into a value of the option's kind, or the default if that is impossible.
// The problem text is set only for a member that exists and cannot be used, so an absent or null
// member gets the default silently. The caller holds mutex_, as this takes no lock.
ConfigValueVariant Config::read_option_value(const ConfigOption& option, const json& member,
                                             std::string& problem) const {
    problem.clear();
    ConfigValueVariant fallback = get_default_value(option);
    const bool present = !member.is_null();

    // A custom reader is called for an absent member too, and then receives null. Its result must
    // still be of the option's kind.
    if (auto reader = option_readers.find(option.id); reader != option_readers.end() && reader->second) {
        ConfigValueVariant value;
        try {
            value = reader->second(member);
        } catch (const std::exception&) {
            // A reader that throws is treated like one that returned a useless value: monostate
            // matches no option type, so the default is used and loading goes on.
            value = std::monostate{};
        }
        if (value_matches_option(option, value)) return value;
        if (present) problem = "cannot be used";
        return fallback;
    }
    switch (option.type) {
    case ConfigOptionType::Enum: {
        auto* data = std::get_if<EnumOptionData>(&option.variant);
        if (data != nullptr && member.is_string()) {
            // The key is matched without regard to ASCII case, so a file edited by hand may say
            // "high" for "High".
            auto item = find_enum_item_by_key(data->options, member.get_ref<const std::string&>());
            if (item != data->options.end()) return item->value;
        }
        if (present) problem = member.is_string() ? "names no choice of the option" : "is not a choice name";
        break;
    }
    case ConfigOptionType::Number: {
        auto* data = std::get_if<NumberOptionData>(&option.variant);
        if (data != nullptr && member.is_number()) {
            double number = member.get<double>();
            if (!std::isfinite(number)) {
                problem = "cannot be stored (it is beyond the range of a double)";
            } else if (data->min >= data->max || (number >= data->min && number <= data->max)) {
                return number;
            } else {
                problem = "is outside " + number_text(data->min) + " to " + number_text(data->max);
            }
        } else if (present) {
            problem = "is not a number";
        }
        break;
    }
    case ConfigOptionType::String:
        if (member.is_string()) return member.get<std::string>();
        if (present) problem = "is not a string";
        break;
    case ConfigOptionType::Bool:
        if (member.is_boolean()) return member.get<bool>();
        if (present) problem = "is not true or false";
        break;
    default:
        return std::monostate{};
    }
    return fallback;
}

// Reads the file or its backup, then sets and announces each option. False means that the file
// name was refused or the validator rejected the document; in both cases the values stay as they
// were. Having no usable file at all still counts as success.
bool Config::load_config(const ConfigDocumentValidator& validator) {
    Lock guard(mutex_);
    if (!is_plain_file_name(file_name)) {
        std::fprintf(stderr, "[ZORVA] config \"%s\": refusing to read a file named \"%s\"\n", id.c_str(),
                     file_name.c_str());
        return false;
    }
    const std::filesystem::path path = get_config_folder(is_mod_config) / file_name;
    const std::filesystem::path backup = kravel::sibling_path(path, ".bak");

    // Without a validator a document is usable when it holds a values object; with one,
    // the validator decides and the backup is not consulted for a document it refuses.
    auto holds_values = [&](const json& document) {
        if (!document.is_object()) return false;
        if (!is_mod_config) return true;
        auto member = document.find("storage");
        return member != document.end() && member->is_object();
    };
    auto usable = [&](const json& document) -> std::string {
        // Given a validator, every document passes at this stage, so one of the wrong shape is not
        // replaced by the backup before the validator has seen it.
        if (validator || holds_values(document)) return {};
        return is_mod_config ? "does not hold a \"storage\" object" : "does not hold a JSON object";
    };
    kravel::JsonReadOptions options;
    options.max_bytes = kMaxFileSize;
    kravel::JsonFileRead read = kravel::read_json_file_with_backup(path, options, usable);
    // A missing file is normal, for example on a first start, and is not reported. Only a file
    // that exists but cannot be used counts as bad.
    const bool file_bad = read.file.status != kravel::JsonReadStatus::Missing && !read.file.ok();
    if (file_bad) {
        report(path, read.file.problem);
        if (read.file.status == kravel::JsonReadStatus::Invalid) keep_damaged_copy(path);
        if (read.file.too_large) report(path, kravel::set_aside_oversized_file(path));
    }
    if (!read.file.ok()) {
        if (read.backup.status != kravel::JsonReadStatus::Missing && !read.backup.ok()) {
            report(backup, read.backup.problem);
        } else if (read.backup.ok() && file_bad) {
            report(path, "loading the values from the backup \"" + backup.filename().string() + "\"");
        }
        // Neither the file nor the backup could be used. The values in memory stay, a
        // configuration that is not a mod's writes them out as a new file, and the load callback
        // does not run.
        if (!read.found()) {
            if (file_bad && !is_mod_config) report(path, "using the default values; the file will be rewritten");
            // Must come before the save below, which commits whatever temp_storage holds and would
            // otherwise write pending edits.
            if (requires_confirmation) discard_changes();
            // Gives save_config something to return to: if the write fails, the restored values
            // are the current ones and nothing changes.
            written_storage = storage;
            if (!is_mod_config) save_config();
            update_all_option_dependencies();
            clear_option_updates();
            return true;
        }
    }
    // Names the file the document really came from, so that later messages and the kept copy refer
    // to the right one.
    const std::filesystem::path source = read.from_backup() ? backup : path;

    json& document = read.document();
    if (validator && !validator(document)) {
        report(source, "is not a file of this configuration; using the default values");
        return false;
    }
    if (!holds_values(document)) {
        // A validator accepted a document without a values object.
        report(source, "does not hold a values object; using the default values");
        // An empty values object lets the loop below run normally: each member is absent, so the
        // options get their defaults without a message for each.
        document = is_mod_config ? json{{"storage", json::object()}} : json::object();
    }

    const json& values = get_storage_json(document);
    const json null_value;
    bool any_bad = false;
    for (size_t i = 0; i < schema.options.size(); i++) {
        // A copy: callbacks may touch the schema.
        const ConfigOption option = schema.options[i];
        auto member = values.find(option.id);
        // Binds to the member or to null_value without copying. null_value is declared outside the
        // loop, so the reference stays valid.
        const json& stored = member == values.end() ? null_value : *member;
        std::string problem;
        ConfigValueVariant value = read_option_value(option, stored, problem);
        if (!problem.empty()) {
            any_bad = true;
            report(source, "option \"" + option.id + "\": the value " + kravel::json_excerpt(stored) + " " + problem +
                               "; using the default " + value_text(option, value));
        }
        storage[option.id] = value;
        // Set together with storage and before notify, so a callback that reads either map sees
        // the loaded value.
        if (requires_confirmation) temp_storage[option.id] = value;
        notify(option.id, value, value, OptionChangeContext::Load);
    }
    if (requires_confirmation) modified_options.clear();
    // Taken after the loop, so a value that a callback changed in storage during the load is part
    // of this record too.
    written_storage = storage;
    if (any_bad) report(source, kravel::keep_damaged_file(source, path));

    update_all_option_dependencies();
    // Drops the reports made during the load, by callbacks as well as by the dependency update
    // above, so they are not taken later for changes to show. The load callback runs after this,
    // and what it reports is kept.
    clear_option_updates();
    if (load_callback) {
        std::function<void()> callback = load_callback;
        callback();
    }
    return true;
}

} // namespace kravel::config
