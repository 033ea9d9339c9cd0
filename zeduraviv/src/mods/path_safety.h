// Checks that keep paths taken from mod data inside the folder they belong to.
#pragma once

#include "kravel/files.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kravel::mods {

// A relative name without a root, drive, "." or ".." component (an empty name fails).
bool is_contained_relative_name(const std::filesystem::path& name);

// True when p, with every link resolved as far as it exists, lies inside base
// (or is base itself). base is resolved the same way.
bool resolves_inside(const std::filesystem::path& base, const std::filesystem::path& p);

// A mod id names its configuration file; the longest of that file's companions is the id
// followed by ".json.bak.temp", which must fit one file name (255 bytes).
inline constexpr std::size_t max_mod_id_length = 255 - std::string_view(".json.bak.temp").size();

// A mod id usable as one plain file name (see kravel::is_plain_file_name) of a length that
// its configuration file can have; the manifest also accepts the empty id.
inline bool is_plain_file_name(const std::string& name) {
    return name.empty() || (name.size() <= max_mod_id_length && kravel::is_plain_file_name(name));
}

} // namespace kravel::mods
