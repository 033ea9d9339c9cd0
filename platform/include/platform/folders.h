// Well-known folders.
#pragma once

#include <filesystem>

namespace platform {

// The folder of the running executable (from /proc/self/exe); empty on failure.
std::filesystem::path executable_folder();
std::filesystem::path executable_path();

// The per-user application data folder: $XDG_DATA_HOME, else $HOME/.local/share.
// Empty when neither gives an absolute path.
std::filesystem::path local_app_data_folder();

// The working directory; empty on failure.
std::filesystem::path working_directory();

} // namespace platform
