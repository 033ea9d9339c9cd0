// The renderer's user folder and the paths of its files.
#pragma once

#include <filesystem>

namespace DLR {

// The local application data folder of the user joined with `appId`; empty when there is none.
std::filesystem::path getUserDataPath(const std::filesystem::path &appId);

struct UserPaths {
    std::filesystem::path userPath;
    std::filesystem::path gamesPath;   // userPath / "games"
    std::filesystem::path configPath;  // userPath / "dlr.json"
    std::filesystem::path imguiPath;   // userPath / "dlr-imgui.ini"
    std::filesystem::path logPath;     // userPath / "dlr.log"

    // Sets the folder and, when it is not empty, the file paths derived from it (an empty
    // folder keeps the earlier file paths).
    void setUserPath(const std::filesystem::path &path);
    bool isEmpty() const { return userPath.empty(); }
};

// True when `path` is a directory or could be created with its parents. A status query that
// fails for another reason than a missing path throws std::filesystem::filesystem_error
// ("status"), as does a failed creation ("create_directories").
bool ensureDirectory(const std::filesystem::path &path);

} // namespace DLR
