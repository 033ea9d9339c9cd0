// Texture packs in a folder on disk. Paths are kept inside the folder: absolute paths, ".."
// components and links that lead out of it are refused.
#pragma once

#include <filesystem>
#include <optional>

#include "dlr/services/file_system.h"

namespace DLR {

class FileSystemDirectory : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path &baseDirectory);

    // Every regular file below the folder (sub-folders included), relative to it; entries
    // that lead out of it are passed over. Iteration errors throw std::filesystem::filesystem_error.
    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    // Exactly destinationSize bytes of the file; false when it is shorter, cannot be read or
    // lies outside the folder.
    bool load(const std::string &path, uint8_t *destination, size_t destinationSize) const override;
    uint64_t getSize(const std::string &path) const override;
    // False for an empty path or one outside the folder; throws for a status error other than
    // a missing file.
    bool exists(const std::string &path) const override;
    std::string makeCanonical(const std::string &path) const override;

private:
    // base / path when it stays inside the base folder.
    std::optional<std::filesystem::path> containedPath(const std::string &path) const;

    std::filesystem::path baseDirectory;
    FileSystemIterator endIterator;
};

} // namespace DLR
