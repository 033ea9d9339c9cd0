// Native open, save and folder dialogs.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace DLR {

struct FileFilter {
    std::string description;  // "Images"
    std::string extensions;   // "png,jpg": comma-separated, without dots
};

struct FileDialog {
    // True while a dialog is shown: the event filters keep input away from the inspector.
    static std::atomic<bool> isOpen;

    // Nothing to set up or tear down on this platform.
    static void initialize();
    static void finish();

    // The chosen path; empty when the dialog was cancelled or no dialog program is available.
    static std::filesystem::path getOpenDirectory();
    static std::filesystem::path getOpenFilename(const std::vector<FileFilter> &filters);
    static std::filesystem::path getSaveFilename(const std::vector<FileFilter> &filters);
};

} // namespace DLR
