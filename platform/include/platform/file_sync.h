// Durability of files on disk: flushing a file's data and a folder's entries to
// the storage device, and the user's local application data folder.
#pragma once

#include <filesystem>

namespace kravel::platform {

// Flushes the data and metadata of the file at `path` to the device.
// False when the file cannot be opened or the flush fails.
bool sync_file(const std::filesystem::path& path);

// Flushes the entries of the folder `dir` (so that a rename inside it survives
// a power loss). An empty path means the working directory.
bool sync_directory(const std::filesystem::path& dir);

// The user's local application data folder: $XDG_DATA_HOME when it is set and
// absolute, else $HOME/.local/share; empty when neither can be found.
std::filesystem::path local_app_data_folder();

} // namespace kravel::platform
