// Reading and writing "controls.json".
#include "state.h"

#include "kravelinput/controls_file.h"
#include "kravelinput/names.h"

#include "kravel/files.h"
#include "kravel/json_reader.h"

#include <cmath>
#include <condition_variable>
#include <thread>
#include <cstdio>
#include <limits>

namespace kravelinput {

using detail::Tables;
using nlohmann::json;

namespace {

// Converts the profile and controller tables to JSON and back, and keeps them on disk with a
// backup. Loading reads the file or its backup, fills the tables under tables_mutex, replaces
// unusable parts with defaults and sets a problematic file aside. Saving copies the tables into a
// JSON value under that mutex and writes it after releasing it. Changes made while running only
// raise a flag, and a background thread does the writing. Where save_mutex and tables_mutex are
// both held, save_mutex is taken first.
constexpr int file_version = 3;

kravel::JsonReadOptions read_options() {
    kravel::JsonReadOptions options;
    options.max_bytes = 16u << 20; // room for thousands of controller entries
    return options;
}

std::mutex& save_mutex() {
    static std::mutex m;
    return m;
}

// Problems found while reading, each reported on standard error.
struct Report {
    std::string file_name;
    // load_input_config compares this count before and after reading the tables to learn whether
    // the content itself had problems.
    int count = 0;

    void add(const std::string& what) {
        std::fprintf(stderr, "[ZORVA] %s: %s\n", file_name.c_str(), what.c_str());
        ++count;
    }
};

// Every device other than Keyboard is written as "Controller", and parse_device mirrors this by
// reading everything else as Controller. InputDevice::None therefore does not survive a save and a
// load.
const char* device_string(InputDevice device) { return device == InputDevice::Keyboard ? "Keyboard" : "Controller"; }

InputDevice parse_device(const json& value) {
    if (value.is_string() && value.get_ref<const std::string&>() == "Keyboard") {
        return InputDevice::Keyboard;
    }
    return InputDevice::Controller;
}

// A JSON number (fractions truncated) or boolean inside [lo, hi].
bool read_integer(const json& value, int64_t lo, int64_t hi, bool allow_bool, int64_t& out) {
    if (allow_bool && value.is_boolean()) {
        out = value.get<bool>() ? 1 : 0;
        return true;
    }
    // Tested before the signed case because the JSON library also calls unsigned numbers integers.
    // A value above the int64 range would turn negative if it were fetched as signed. The cast of
    // hi relies on callers passing a limit that is not negative.
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        if (v > uint64_t(hi)) {
            return false;
        }
        out = int64_t(v);
    } else if (value.is_number_integer()) {
        out = value.get<int64_t>();
    } else if (value.is_number_float()) {
        // Truncation goes toward zero and comes before the range test: 3.7 is read as 3, and -0.5
        // passes a lower limit of 0.
        const double d = std::trunc(value.get<double>());
        // The range is tested while the value is still a double, since converting a double that
        // does not fit into an integer is undefined.
        if (!std::isfinite(d) || d < double(lo) || d > double(hi)) {
            return false;
        }
        out = int64_t(d);
    } else {
        return false;
    }
    // Catches signed values outside the limits, such as -1 where lo is 0. By then out already
    // holds the rejected number, so it may be used only when the result is true.
    return out >= lo && out <= hi;
}

// Leaves out untouched unless both members are valid, and ignores further members of the object.
bool read_binding(const json& element, InputField& out) {
    if (!element.is_object()) {
        return false;
    }
    auto type = element.find("input_type");
    auto id = element.find("input_id");
    if (type == element.end() || id == element.end()) {
        return false;
    }
    int64_t t = 0, i = 0;
    // The type may be spelled signed or unsigned: -1 and 4294967295 give the same 32 bits. An
    // unknown type is kept rather than refused; reading such a binding yields no input. The id
    // also accepts a boolean, with true read as 1.
    if (!read_integer(*type, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), false, t) ||
        !read_integer(*id, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), true, i)) {
        return false;
    }
    out = InputField{InputType(uint32_t(t)), int32_t(i)};
    return true;
}

// Overwrites only the slots for which the device has a default. With one default, slot 0 is
// replaced and slot 1 keeps what it held; defaults beyond the second are ignored.
void apply_defaults_locked(Tables& t, int profile, InputDevice device, GameInput input) {
    InputProfile* p = detail::profile_locked(t, profile);
    if (!p) {
        return;
    }
    const std::vector<InputField>& defs = get_default_mapping(device, input);
    for (size_t j = 0; j < defs.size() && j < bindings_per_input; ++j) {
        p->bindings[size_t(input)][j] = defs[j];
    }
}

void reset_all_inputs_locked(Tables& t, int profile, InputDevice device) {
    for (uint32_t i = 0; i < game_input_count; ++i) {
        detail::reset_input_binding_locked(t, profile, device, GameInput(i));
    }
}

// Returns false only if value is not an object or lacks the member, which tells the caller to
// reset the whole profile. Bad or absent single inputs are repaired here and still give true, as
// does an unknown profile index.
bool load_mappings_locked(Tables& t, const json& value, int profile, InputDevice device, const std::string& member,
                          Report& report) {
    if (!value.is_object()) {
        return false;
    }
    auto it = value.find(member);
    if (it == value.end()) {
        return false;
    }
    const json& m = *it;
    InputProfile* p = detail::profile_locked(t, profile);
    if (!p) {
        return true;
    }
    for (uint32_t i = 0; i < game_input_count; ++i) {
        const std::string& name = get_input_enum_name(i);
        const json* list = nullptr;
        // If the member exists but is not an object, no list is found for any input and all of
        // them take the defaults.
        if (m.is_object()) {
            auto entry = m.find(name);
            if (entry != m.end() && entry->is_array()) {
                list = &*entry;
            }
        }
        if (!list) {
            apply_defaults_locked(t, profile, device, GameInput(i));
            continue;
        }
        // Works on a copy that starts from the current bindings. A list with one element replaces
        // slot 0 and keeps slot 1, and when the second element is bad the valid first one is not
        // applied either.
        std::array<InputField, bindings_per_input> slots = p->bindings[i];
        bool ok = true;
        // Elements after the second are ignored.
        for (size_t j = 0; j < bindings_per_input && j < list->size(); ++j) {
            if (!read_binding((*list)[j], slots[j])) {
                ok = false;
                break;
            }
        }
        if (ok) {
            p->bindings[i] = slots;
        } else {
            report.add("profile \"" + p->key + "\": binding of " + name + " is not valid; using its defaults");
            detail::reset_input_binding_locked(t, profile, device, GameInput(i));
        }
    }
    return true;
}

bool read_identity(const json& guid, ControllerGUID& out) {
    auto serial = guid.find("serial");
    if (serial == guid.end() || !serial->is_string()) {
        return false;
    }
    out.serial = serial->get<std::string>();
    // The two arrays run in parallel, so names[i] must describe fields[i]. Each number must fit 16
    // bits, the width SDL reports.
    uint32_t* fields[] = {&out.vendor, &out.product, &out.version, &out.crc16};
    const char* names[] = {"vendor", "product", "version", "crc16"};
    for (int i = 0; i < 4; ++i) {
        auto it = guid.find(names[i]);
        int64_t v = 0;
        if (it == guid.end() || it->is_boolean() || !read_integer(*it, 0, 0xFFFF, false, v)) {
            return false;
        }
        *fields[i] = uint32_t(v);
    }
    // The key is not stored in the file but recomputed, so a loaded entry matches the same
    // controller when it is connected.
    out.key = compute_controller_key(out.vendor, out.product, out.version, out.crc16);
    return true;
}

// The file, else its backup; text after the first value is not examined.
kravel::JsonFileRead read_with_backups(const std::filesystem::path& path) {
    return kravel::read_json_file_with_backup(path, read_options());
}

// Reads the tables from a parsed file; problems go to the report.
bool load_tables_locked(Tables& t, const json& root, Report& report) {
    // Both indexes must already refer to existing profiles, which is why load_input_config creates
    // the default profiles first.
    const int kb = t.sp_keyboard_profile;
    const int ctl = t.sp_controller_profile;

    // Without a version the bindings of the two single-player profiles are expected directly under
    // "keyboard" and "controller", and no profile or controller lists are read. A root that is not
    // an object also comes through here: both lookups fail and both profiles are reset.
    if (!root.is_object() || !root.contains("version")) {
        if (!root.is_object()) {
            report.add("the file does not hold an object; using the default bindings");
        }
        if (!load_mappings_locked(t, root, kb, InputDevice::Keyboard, "keyboard", report)) {
            reset_all_inputs_locked(t, kb, InputDevice::Keyboard);
        }
        if (!load_mappings_locked(t, root, ctl, InputDevice::Controller, "controller", report)) {
            reset_all_inputs_locked(t, ctl, InputDevice::Controller);
        }
        return true;
    }

    // Any version up to this program's is read as this one's layout (the members are checked one by one).
    int64_t version = 0;
    // The number is only checked, not used to choose a layout: version 4 is reported, and reading
    // goes on.
    if (!read_integer(root.at("version"), 1, file_version, false, version)) {
        report.add("\"version\" " + kravel::json_excerpt(root.at("version")) + " is not a version from 1 to " +
                   std::to_string(file_version) + "; the file is read as version " + std::to_string(file_version));
    }

    bool complete = true;
    bool keyboard_read = false, controller_read = false;
    auto profiles = root.find("profiles");
    if (profiles == root.end() || !profiles->is_array()) {
        report.add("\"profiles\" is missing or not an array; using the default bindings");
        complete = false;
    } else {
        size_t n = 0;
        for (const json& element : *profiles) {
            // Counts from zero and includes skipped elements, so "profile 2" in a message is the
            // third element of the array.
            const std::string where = "profile " + std::to_string(n++);
            if (!element.is_object()) {
                report.add(where + " is not an object; skipped");
                continue;
            }
            std::string key, name;
            bool custom = false;
            InputDevice device = InputDevice::None;
            if (auto it = element.find("key"); it != element.end()) {
                if (!it->is_string()) {
                    report.add(where + ": \"key\" is not a string; skipped");
                    continue;
                }
                key = it->get<std::string>();
            }
            if (auto it = element.find("name"); it != element.end()) {
                if (!it->is_string()) {
                    report.add(where + ": \"name\" is not a string; skipped");
                    continue;
                }
                name = it->get<std::string>();
            }
            if (auto it = element.find("device"); it != element.end()) {
                device = parse_device(*it);
            }
            if (auto it = element.find("custom"); it != element.end()) {
                if (it->is_boolean()) {
                    custom = it->get<bool>();
                } else {
                    report.add(where + ": \"custom\" is not a boolean; read as false");
                }
            }
            // An element without a key, name or device is skipped without a message; only members
            // of the wrong kind were reported above. The device is still None here only if the
            // member was absent.
            if (key.empty() || device == InputDevice::None || name.empty()) {
                continue;
            }
            const int index = detail::add_input_profile_locked(t, key, name, device, custom);
            // A known profile keeps its device, and its defaults are that device's.
            device = t.profiles[size_t(index)].device;
            // Remembers which single-player profiles the file contained, so that the resets after
            // the loop do not overwrite them.
            if (index == kb) {
                keyboard_read = true;
            } else if (index == ctl) {
                controller_read = true;
            }
            // False here means that the element has no "mappings" member.
            if (!load_mappings_locked(t, element, index, device, "mappings", report)) {
                reset_all_inputs_locked(t, index, device);
            }
        }
    }
    // A single-player profile that the file does not hold plays with the defaults.
    if (!keyboard_read) {
        reset_all_inputs_locked(t, kb, InputDevice::Keyboard);
    }
    if (!controller_read) {
        reset_all_inputs_locked(t, ctl, InputDevice::Controller);
    }

    auto controllers = root.find("controllers");
    if (controllers == root.end() || !controllers->is_array()) {
        report.add("\"controllers\" is missing or not an array; no controller profiles read");
        return false;
    }
    size_t n = 0;
    for (const json& element : *controllers) {
        const std::string where = "controller " + std::to_string(n++);
        if (!element.is_object()) {
            report.add(where + " is not an object; skipped");
            continue;
        }
        auto guid = element.find("guid");
        auto profile_key = element.find("profile");
        if (guid == element.end() || !guid->is_object() || profile_key == element.end() ||
            !profile_key->is_string()) {
            report.add(where + " lacks its \"guid\" object or \"profile\" string; skipped");
            continue;
        }
        // Controllers name their profile by key, so the profiles must be loaded before this loop.
        // An entry whose profile is not in the table is dropped without a message.
        const int profile = detail::find_input_profile_locked(t, profile_key->get<std::string>());
        if (profile < 0) {
            continue;
        }
        ControllerGUID identity;
        if (!read_identity(*guid, identity)) {
            report.add(where + ": its identity is not valid; skipped");
            continue;
        }
        // Two entries with the same four numbers end up as one, and the later one decides the
        // profile.
        detail::set_controller_profile_locked(t, identity, profile);
    }
    return complete;
}

// The type is written as a signed 32-bit number, so the bits 0xFFFFFFFF appear as -1, which
// read_binding turns back into the same bits.
json binding_json(const InputField& b) {
    return json{{"input_type", int64_t(int32_t(uint32_t(b.input_type)))}, {"input_id", int64_t(b.input_id)}};
}

// Copies everything the file needs into a separate value, so that the tables can be unlocked
// before the disk is touched.
json snapshot_locked(const Tables& t) {
    json root = json::object();
    root["version"] = file_version;
    json profiles = json::array();
    for (const InputProfile& p : t.profiles) {
        json mappings = json::object();
        for (uint32_t i = 0; i < game_input_count; ++i) {
            // Writes exactly two slots; a larger bindings_per_input would need more elements here.
            mappings[get_input_enum_name(i)] = json::array({binding_json(p.bindings[i][0]), binding_json(p.bindings[i][1])});
        }
        profiles.push_back(json{{"key", p.key},
                                {"name", p.name},
                                {"device", device_string(p.device)},
                                {"custom", p.custom},
                                {"mappings", std::move(mappings)}});
    }
    root["profiles"] = std::move(profiles);
    json controllers = json::array();
    for (const ControllerProfileEntry& e : t.controller_entries) {
        std::string key;
        // The profile is stored by key because its index is only a position in this run's table.
        // An index outside the table leaves the key empty.
        if (e.profile >= 0 && size_t(e.profile) < t.profiles.size()) {
            key = t.profiles[size_t(e.profile)].key;
        }
        controllers.push_back(json{{"guid",
                                    {{"serial", e.guid.serial},
                                     {"vendor", e.guid.vendor},
                                     {"product", e.guid.product},
                                     {"version", e.guid.version},
                                     {"crc16", e.guid.crc16}}},
                                   {"profile", key}});
    }
    root["controllers"] = std::move(controllers);
    return root;
}

} // namespace

bool load_profile_mappings(const json& value, int profile, InputDevice device, const std::string& member) {
    Report report{"controls.json"};
    std::lock_guard lock(detail::tables_mutex());
    return load_mappings_locked(detail::tables(), value, profile, device, member, report);
}

// Leaves out unchanged when neither the file nor its backup could be read.
bool read_json_with_backups(const std::filesystem::path& path, json& out) {
    kravel::JsonFileRead read = read_with_backups(path);
    if (!read.found()) {
        return false;
    }
    out = std::move(read.document());
    return true;
}

namespace {
// With save_mutex held.
bool write_json(const std::filesystem::path& path, const json& value) {
    // Serials come from devices and need not be UTF-8: the writer replaces what is not.
    return kravel::write_json_file_with_backup(path, value);
}
} // namespace

// Shares save_mutex with the controls file, so the two kinds of write do not overlap.
// save_input_config calls write_json directly because it already holds this mutex, which cannot be
// locked twice by one thread.
bool save_json_with_backups(const std::filesystem::path& path, const json& value) {
    std::lock_guard lock(save_mutex());
    return write_json(path, value);
}

bool load_input_config(const std::filesystem::path& path) {
    kravel::JsonFileRead read = read_with_backups(path);
    Report report{path.filename().string()};
    // A missing file is normal and not reported; only a file that exists but cannot be used counts
    // as damaged.
    const bool main_damaged = read.file.status != kravel::JsonReadStatus::Missing && !read.file.ok();
    if (main_damaged) {
        report.add("the file " + read.file.problem +
                   (read.from_backup() ? "; read its backup instead" : "; using the default bindings"));
        if (read.file.too_large) report.add(kravel::set_aside_oversized_file(path));
    }
    // The backup's own problem matters only when the main file was of no use.
    if (!read.file.ok() && read.backup.status != kravel::JsonReadStatus::Missing && !read.backup.ok()) {
        report.add("its backup " + read.backup.problem);
    }

    bool result = false;
    int problems_in_source = 0;
    {
        std::lock_guard lock(detail::tables_mutex());
        Tables& t = detail::tables();
        // Must come before both branches, since each of them uses the single-player profile
        // indexes.
        detail::init_default_profiles_locked(t);
        if (!read.found()) {
            reset_all_inputs_locked(t, t.sp_keyboard_profile, InputDevice::Keyboard);
            reset_all_inputs_locked(t, t.sp_controller_profile, InputDevice::Controller);
        } else {
            // Messages about a damaged main file are already counted here and must not be blamed
            // on the content. With an unreadable main file and a good backup the count starts at 1
            // and the difference is 0, so the backup is not set aside.
            const int before = report.count;
            result = load_tables_locked(t, read.document(), report);
            problems_in_source = report.count - before;
        }
        // Set even if no file was found, so that the first change creates one. Until the path is
        // set, save_after_change does nothing.
        t.config_path = path;
    }

    // Keep a file whose content could not be used for the user: the next save would replace it.
    std::filesystem::path damaged;
    // The main file is kept if it could not be parsed or if its content had problems. The backup
    // is kept only when it was the source, had problems and the main file was not invalid.
    if (read.file.status == kravel::JsonReadStatus::Invalid || (read.file.ok() && problems_in_source > 0)) {
        damaged = path;
    } else if (read.from_backup() && problems_in_source > 0) {
        damaged = kravel::sibling_path(path, ".bak");
    }
    if (!damaged.empty()) {
        std::fprintf(stderr, "[ZORVA] %s: %s\n", report.file_name.c_str(),
                     kravel::keep_damaged_file(damaged, path).c_str());
    }
    // False does not mean that the tables are unusable: defaults have been filled in where data
    // was missing.
    return result;
}

bool save_input_config(const std::filesystem::path& path) {
    // The snapshot is taken under save_mutex so that the last change is written last.
    std::lock_guard save_lock(save_mutex());
    json root;
    {
        std::lock_guard lock(detail::tables_mutex());
        root = snapshot_locked(detail::tables());
    }
    return write_json(path, root);
}

// Returns a copy, so the caller can use the path after the lock is gone.
std::filesystem::path get_input_config_path() {
    std::lock_guard lock(detail::tables_mutex());
    return detail::tables().config_path;
}

bool save_input_config() {
    const std::filesystem::path path = get_input_config_path();
    return !path.empty() && save_input_config(path);
}

namespace {

// Writes the controls file on its own thread, so that a change made on the event or
// UI thread never waits for the disk. Changes that arrive during a write are saved
// by the next one; pending changes are written before the process ends.
class ConfigSaver {
public:
    ~ConfigSaver() {
        {
            // The flag is set under the mutex so that the worker cannot test its condition, miss
            // the change and then sleep through the notification.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        // The thread exists only if a save was ever requested.
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void request() {
        std::lock_guard lock(mutex_);
        dirty_ = true;
        // The thread starts with the first request. Testing and starting under the mutex keeps two
        // simultaneous first requests from creating two threads.
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
        cv_.notify_all();
    }

    void flush() {
        std::unique_lock lock(mutex_);
        // Both flags are needed: during a write dirty_ is already false and only saving_ shows
        // that work remains. A failed write ends the wait too, and without any request the call
        // returns at once.
        cv_.wait(lock, [this] { return !dirty_ && !saving_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return dirty_ || stop_; });
            // Stopping takes effect only with nothing pending, so a change requested just before
            // the end is still written.
            if (!dirty_) {
                return;
            }
            // Cleared before the tables are copied. A change during the write sets it again and
            // causes another pass; clearing it afterwards would lose that change. Several requests
            // during one write lead to a single further write.
            dirty_ = false;
            saving_ = true;
            // Released during the write so that request() does not wait for the disk.
            lock.unlock();
            const std::filesystem::path path = get_input_config_path();
            if (!path.empty() && !save_input_config(path)) {
                std::fprintf(stderr, "[ZORVA] could not save %s\n", path.filename().string().c_str());
            }
            lock.lock();
            saving_ = false;
            // Wakes threads waiting in flush(), which share the condition variable with the
            // worker.
            cv_.notify_all();
        }
    }

    // Guards the three flags and the start of the thread.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool dirty_ = false;
    bool saving_ = false;
    bool stop_ = false;
    std::thread thread_;
};

ConfigSaver& saver() {
    static ConfigSaver s;
    return s;
}

} // namespace

void flush_input_config() { saver().flush(); }

namespace detail {
// Must be called without tables_mutex, because looking up the path locks it.
void save_after_change() {
    if (!get_input_config_path().empty()) {
        saver().request();
    }
}
} // namespace detail

} // namespace kravelinput
