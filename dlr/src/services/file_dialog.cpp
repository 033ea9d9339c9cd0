/*
 * Opens the platform's folder, open and save dialogs one call at a time, raising a shared atomic
 * flag while a dialog is up so that other threads can see it.
 */
#include "dlr/services/file_dialog.h"

#include "platform/shell.h"

namespace DLR {
namespace {

// Splits each comma-separated extension list into wildcard patterns: "png,dds" becomes "*.png" and
// "*.dds". Empty pieces, as in "png,,dds" or after a trailing comma, are dropped, and an empty
// list gives a filter without patterns.
std::vector<platform::FileFilter> platformFilters(const std::vector<FileFilter> &filters) {
    std::vector<platform::FileFilter> result;
    for (const FileFilter &filter : filters) {
        platform::FileFilter f;
        f.name = filter.description;
        std::size_t start = 0;
        // At the last piece comma becomes size(), so start ends at size() + 1 and the loop stops.
        while (start <= filter.extensions.size()) {
            std::size_t comma = filter.extensions.find(',', start);
            if (comma == std::string::npos) {
                comma = filter.extensions.size();
            }
            std::string extension = filter.extensions.substr(start, comma - start);
            if (!extension.empty()) {
                f.patterns.push_back("*." + extension);
            }
            start = comma + 1;
        }
        result.push_back(std::move(f));
    }
    return result;
}

template <typename Show>
std::filesystem::path runDialog(Show show) {
    FileDialog::isOpen.exchange(true);
    platform::DialogResult result = show();
    FileDialog::isOpen.exchange(false);
    // A dialog closed without a choice gives an empty path, which callers must test for.
    return result.selected() ? result.path : std::filesystem::path();
}

} // namespace

std::atomic<bool> FileDialog::isOpen{false};

void FileDialog::initialize() {}

void FileDialog::finish() {}

std::filesystem::path FileDialog::getOpenDirectory() {
    return runDialog([] { return platform::choose_folder_dialog("Open Folder"); });
}

std::filesystem::path FileDialog::getOpenFilename(const std::vector<FileFilter> &filters) {
    return runDialog([&] { return platform::open_file_dialog("Open File", platformFilters(filters)); });
}

std::filesystem::path FileDialog::getSaveFilename(const std::vector<FileFilter> &filters) {
    return runDialog([&] { return platform::save_file_dialog("Save File", platformFilters(filters)); });
}

} // namespace DLR
