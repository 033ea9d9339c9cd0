// One texture pack handed to the texture cache.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace DLR {

struct ReplacementSource {
    std::filesystem::path path;  // a pack folder or a pack file
    std::string basePath;        // a folder inside the pack (empty: its root)

    ReplacementSource(std::filesystem::path path, std::string basePath)
        : path(std::move(path)), basePath(std::move(basePath)) {}

    bool operator==(const ReplacementSource &) const = default;
};

} // namespace DLR
