// Handing things to the desktop: opening folders and file dialogs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Opens a folder in the user's file manager (xdg-open, started detached). False when it could
// not be started.
bool open_folder_for_user(const std::filesystem::path& folder);

struct FileFilter {
    std::string name;                    // "N64 ROMs"
    std::vector<std::string> patterns;   // "*.z64", "*.n64"
};

enum class DialogStatus { selected, cancelled, no_dialog };

struct DialogResult {
    DialogStatus status = DialogStatus::no_dialog;
    std::filesystem::path path;          // set when selected
    bool selected() const { return status == DialogStatus::selected; }
};

// File dialogs through zenity when it is installed; without it the result is `no_dialog`,
// which callers treat as a cancelled dialog.
DialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters = {},
                              const std::filesystem::path& start = {});
DialogResult save_file_dialog(const std::string& title, const std::vector<FileFilter>& filters = {},
                              const std::filesystem::path& start = {});
DialogResult choose_folder_dialog(const std::string& title, const std::filesystem::path& start = {});

struct DialogListResult {
    DialogStatus status = DialogStatus::no_dialog;
    std::vector<std::filesystem::path> paths;   // in the order chosen; set when selected
    bool selected() const { return status == DialogStatus::selected; }
};
// Several files at once (one path per line of the dialog's answer; empty lines are skipped).
DialogListResult open_files_dialog(const std::string& title, const std::vector<FileFilter>& filters = {},
                                   const std::filesystem::path& start = {});

// An error message box drawn by zenity, shown until the user closes it. The text is shown as it
// stands (no markup). False when zenity is not installed or could not be started.
bool show_error_dialog(const std::string& title, const std::string& text);

// Ends (SIGTERM) every program that run_program started and still waits for: the dialogs, when
// the program ends. Lock-free and async-signal-safe. From then on an error dialog that ends
// counts as shown.
void close_dialogs();
// Runs a program (searched in PATH) with the given arguments, no shell; waits for it. It starts
// with no signal blocked.
// Returns its exit status, or -1 when it could not be started or did not exit normally.
// Its standard output is stored in `output` when given.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

// The full path of a program found in PATH, if any.
std::optional<std::filesystem::path> find_program(const std::string& name);

} // namespace platform
