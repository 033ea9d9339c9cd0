#include "kravel/mods/mods_json.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "kravel/files.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace kravel::mods {

namespace {

// One JSON value from the start of the stream; text after it is ignored.
std::optional<json> parse_stream(std::istream& in) {
    if (!in.good()) {
        return std::nullopt;
    }
    json value;
    try {
        in >> value;
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool read_mods_json(const fs::path& path, std::string& latest_game_mode,
                    std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order) {
    std::optional<json> doc;
    {
        std::ifstream in(path, std::ios::binary);
        doc = parse_stream(in);
    }
    if (!doc) {
        std::ifstream in = open_input_backup_file(path, std::ios::binary);
        doc = parse_stream(in);
    }
    if (!doc) {
        return false;
    }
    if (!doc->is_object()) {
        return true;
    }

    auto enabled = doc->find("enabled_mods");
    if (enabled != doc->end() && enabled->is_array()) {
        bool all_strings = true;
        for (const json& id : *enabled) {
            all_strings = all_strings && id.is_string();
        }
        if (all_strings) {
            for (const json& id : *enabled) {
                enabled_mods.insert(id.get<std::string>());
            }
        }
    }

    auto order = doc->find("mod_order");
    if (order != doc->end() && order->is_array()) {
        mod_order.clear();
        for (const json& id : *order) {
            if (!id.is_string()) {
                mod_order.clear();
                break;
            }
            mod_order.push_back(id.get<std::string>());
        }
    }

    auto mode = doc->find("latest_game_mode");
    if (mode != doc->end()) {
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

    std::ofstream out = open_output_file_with_backup(path, std::ios::binary);
    if (!out.is_open()) {
        return false;
    }
    // Ids that are not valid UTF-8 (a mod named after a file) are written with
    // replacement characters rather than failing the whole save.
    out << doc.dump(4, ' ', false, json::error_handler_t::replace);
    return finalize_output_file_with_backup(path, out);
}

} // namespace kravel::mods
