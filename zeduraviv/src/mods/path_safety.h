// Checks that keep paths taken from mod data inside the folder they belong to.
#pragma once

#include "kravel/files.h"

#include <filesystem>
#include <string>

namespace kravel::mods {

// A relative name without a root, drive, "." or ".." component (an empty name fails).
bool is_contained_relative_name(const std::filesystem::path& name);

// True when p, with every link resolved as far as it exists, lies inside base
// (or is base itself). base is resolved the same way.
bool resolves_inside(const std::filesystem::path& base, const std::filesystem::path& p);

// A mod id usable as one plain file name (see kravel::is_plain_file_name); the manifest
// also accepts the empty id.
inline bool is_plain_file_name(const std::string& name) {
    return name.empty() || kravel::is_plain_file_name(name);
}

} // namespace kravel::mods
