// Durability of files on disk: flushing a file's data and a folder's entries to
// the storage device.
#pragma once

#include <filesystem>

namespace platform {

// Flushes the data and metadata of the file at `path` to the device.
// False when the file cannot be opened or the flush fails.
bool sync_file(const std::filesystem::path& path);

// Flushes the entries of the folder `dir` (so that a rename inside it survives
// a power loss). An empty path means the working directory.
bool sync_directory(const std::filesystem::path& dir);

} // namespace platform
