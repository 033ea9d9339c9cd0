/*
 * Finds the program's own file and folder, the user's data folder and the working directory; an
 * empty path means that the lookup failed.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <system_error>

namespace platform {

std::filesystem::path executable_path() {
    std::error_code ec;
    // Linux appends " (deleted)" to this link's target once the running file has been removed.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return p;
}

std::filesystem::path executable_folder() {
    auto p = executable_path();
    if (p.empty()) return {};
    return p.parent_path();
}

std::filesystem::path local_app_data_folder() {
    // Relative values are ignored, as the XDG base directory rules require.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    // HOME=/srv/app gives /srv/app/.local/share.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share";
    return {};
}

std::filesystem::path working_directory() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    if (ec) return {};
    return p;
}

} // namespace platform
