#include "kravel/mods/mods_json.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "kravel/files.h"
#include "kravel/json_reader.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace kravel::mods {

namespace {

void report(const fs::path& path, const std::string& text) {
    std::fprintf(stderr, "[ZORVA] %s: %s\n", path.string().c_str(), text.c_str());
}

} // namespace

bool read_mods_json(const fs::path& path, std::string& latest_game_mode,
                    std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order) {
    // One JSON value from the start of the file; text after it is ignored.
    JsonFileRead read = read_json_file_with_backup(path);
    const fs::path backup = sibling_path(path, ".bak");
    if (read.file.status != JsonReadStatus::Missing && !read.file.ok()) {
        report(path, read.file.problem + (read.from_backup() ? "; reading its backup" : "; no mod list is read"));
        if (read.file.status == JsonReadStatus::Invalid) report(path, keep_damaged_file(path, path));
        if (read.file.too_large) report(path, set_aside_oversized_file(path));
    }
    if (!read.file.ok() && read.backup.status != JsonReadStatus::Missing && !read.backup.ok()) {
        report(backup, read.backup.problem);
    }
    if (!read.found()) {
        return false;
    }
    const json& doc = read.document();
    const fs::path& source = read.from_backup() ? backup : path;
    if (!doc.is_object()) {
        report(source, "does not hold a JSON object; no mod list is read");
        return true;
    }

    auto enabled = doc.find("enabled_mods");
    if (enabled != doc.end()) {
        bool all_strings = enabled->is_array();
        if (all_strings) {
            for (const json& id : *enabled) {
                all_strings = all_strings && id.is_string();
            }
        }
        if (all_strings) {
            for (const json& id : *enabled) {
                enabled_mods.insert(id.get<std::string>());
            }
        } else {
            report(source, "\"enabled_mods\" is not a list of mod ids; no mod is enabled from it");
        }
    }

    auto order = doc.find("mod_order");
    if (order != doc.end()) {
        if (order->is_array()) {
            mod_order.clear();
            for (const json& id : *order) {
                if (!id.is_string()) {
                    mod_order.clear();
                    report(source, "\"mod_order\" holds " + json_excerpt(id) + ", not a mod id; the order is not read");
                    break;
                }
                mod_order.push_back(id.get<std::string>());
            }
        } else {
            report(source, "\"mod_order\" is not a list of mod ids; the order is not read");
        }
    }

    auto mode = doc.find("latest_game_mode");
    if (mode != doc.end()) {
        if (!mode->is_string()) {
            report(source, "\"latest_game_mode\" is not a string");
        }
        latest_game_mode = mode->is_string() ? mode->get<std::string>() : std::string();
    }
    return true;
}

bool write_mods_json(const fs::path& path, const std::string& latest_game_mode,
                     const std::unordered_set<std::string>& enabled_mods,
                     const std::vector<std::string>& mod_order) {
    json doc = json::object();
    doc["enabled_mods"] = json::array();
    for (const std::string& id : enabled_mods) {
        doc["enabled_mods"].push_back(id);
    }
    doc["latest_game_mode"] = latest_game_mode;
    doc["mod_order"] = mod_order;
    // Ids that are not valid UTF-8 (a mod named after a file) are written with
    // replacement characters rather than failing the whole save.
    return write_json_file_with_backup(path, doc);
}

} // namespace kravel::mods
