// Installing mods from dropped or chosen files: the installer stages them, then the drop either
// reports its errors, asks before replacing installed mods, or commits at once; the mod list is
// rescanned afterwards.
#pragma once

#include <kravel/game.h>
#include <kravel/mods/installer.h>

#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace kravelui {

// The menus the drop goes through, installed by the menu layer.
struct ModInstallUi {
    // The settings modal on its "mods" tab as the one shown context.
    std::function<void()> show_mods_tab;
    std::function<void(const std::string& header, const std::string& content)> open_notice;
    std::function<void()> cancel_prompt;
    // An alert with "OK", no action, style Tertiary.
    std::function<void(const std::string& header, const std::string& content)> open_alert;
    // confirm "Overwrite" (Success), cancel "Cancel" (Danger, focused).
    std::function<void(const std::string& header, const std::string& content, std::function<void()> confirm,
                       std::function<void()> cancel)>
        open_overwrite_question;
    // update_mod_list with a rescan, with the thread's current context closed around it.
    std::function<void()> refresh_mod_list;
};
void set_mod_install_ui(ModInstallUi ui);

// One installation that replaces something.
struct ModOverwriteEntry {
    std::string installed_name;
    std::string new_name;
    kravel::Version installed_version;
    kravel::Version new_version;
};
// The entries of the plan's installations that need an overwrite, in plan order.
std::vector<ModOverwriteEntry> collect_overwrite_entries(const kravel::mods::ModInstallPlan& plan);
// "Old (1.0.0) -> New (1.2.0)" or, for one name, "Name (1.0.0 -> 1.1.0)"; one per line.
std::string format_overwrite_lines(const std::vector<ModOverwriteEntry>& entries);
// The texts joined by newlines, none before the first or after the last.
std::string join_lines(const std::list<std::string>& lines);

void drop_files(const std::list<std::filesystem::path>& paths);
void drop_files(const std::vector<std::filesystem::path>& paths);

} // namespace kravelui
