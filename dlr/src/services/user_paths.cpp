/*
 * Builds the per-user data folder and the paths of the files kept in it, and creates folders on
 * request.
 */
#include "dlr/services/user_paths.h"

#include "platform/folders.h"

namespace DLR {
namespace {

const std::filesystem::path GamesFolderName = "games";
const std::filesystem::path ConfigFileName = "dlr.json";
const std::filesystem::path ImGuiFileName = "dlr-imgui.ini";
const std::filesystem::path LogFileName = "dlr.log";

} // namespace

std::filesystem::path getUserDataPath(const std::filesystem::path &appId) {
    std::filesystem::path folder = platform::local_app_data_folder();
    if (folder.empty()) {
        // Joining appId to an empty folder would give a path relative to the working directory, so
        // callers get an empty path to test for.
        return {};
    }
    return folder / appId;
}

void UserPaths::setUserPath(const std::filesystem::path &path) {
    userPath = path;
    if (!path.empty()) {
        gamesPath = path / GamesFolderName;
        configPath = path / ConfigFileName;
        imguiPath = path / ImGuiFileName;
        logPath = path / LogFileName;
    }
}

bool ensureDirectory(const std::filesystem::path &path) {
    if (std::filesystem::is_directory(std::filesystem::status(path))) {
        return true;
    }
    // Creates missing parents too, and throws std::filesystem::filesystem_error on failure instead
    // of returning false.
    return std::filesystem::create_directories(path);
}

} // namespace DLR
