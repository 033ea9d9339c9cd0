/*
 * Carries dropped or chosen mod files through installation: stage them, then commit, discard, or
 * ask first when installed mods would be overwritten. All contact with the user goes through a set
 * of callbacks stored behind a mutex, so this code does not depend on the menus that implement
 * them. drop_files drives the sequence, and the overwrite question finishes it later from its
 * button actions.
 */
#include <kravelui/menus/ui_mod_install.h>

#include <kravelui/core/ui_state.h>

#include <kravel/mods/mods.h>

#include <memory>
#include <mutex>

namespace kravelui {

namespace {

std::mutex& ui_mutex() {
    static std::mutex m;
    return m;
}
ModInstallUi& install_ui() {
    static ModInstallUi ui;
    return ui;
}
// Returns a copy so that the callbacks run after the mutex is released; one that called
// set_mod_install_ui under the lock would deadlock.
ModInstallUi current_ui() {
    std::lock_guard lock(ui_mutex());
    return install_ui();
}

template <typename F, typename... Args>
void call(const F& f, Args&&... args) {
    // A callback that was not set is skipped, so a partly filled ModInstallUi is valid.
    if (f) f(std::forward<Args>(args)...);
}

const char* error_header = "Error Installing Mods";

// Reports what a commit or discard could not do; true when there was anything.
bool report_failures(const ModInstallUi& ui, const std::vector<std::string>& failures) {
    if (failures.empty()) return false;
    call(ui.open_alert, error_header, join_lines({failures.begin(), failures.end()}));
    return true;
}

// From a prompt button's action: the prompt is hidden after the action returns, so the alert
// opens at the next frame.
void report_failures_later(const std::vector<std::string>& failures) {
    if (failures.empty()) return;
    const std::string text = join_lines({failures.begin(), failures.end()});
    queue_menu_request([text] { call(current_ui().open_alert, error_header, text); });
}

} // namespace

void set_mod_install_ui(ModInstallUi ui) {
    std::lock_guard lock(ui_mutex());
    install_ui() = std::move(ui);
}

std::string join_lines(const std::list<std::string>& lines) {
    std::string out;
    bool first = true;
    for (const std::string& l : lines) {
        if (!first) out += '\n';
        out += l;
        first = false;
    }
    return out;
}

std::vector<ModOverwriteEntry> collect_overwrite_entries(const kravel::mods::ModInstallPlan& plan) {
    std::vector<ModOverwriteEntry> entries;
    for (const kravel::mods::ModInstallation& install : plan.installations) {
        if (!install.needs_overwrite_confirmation) continue;
        // The "?" and 0.0.0 remain when the installed mod cannot be looked up, so the user is
        // still asked about the overwrite.
        ModOverwriteEntry e{"?", install.display_name, kravel::Version(0, 0, 0, ""), install.mod_version};
        const std::string id = kravel::mods::get_mod_id_from_filename(install.mod_file.filename());
        if (!id.empty()) {
            if (std::optional<kravel::mods::ModDetails> d = kravel::mods::get_mod_details(id)) {
                e.installed_name = d->display_name;
                e.installed_version = d->version;
            }
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// A renamed mod gives "Old (1.0.0) -> New (2.0.0)"; one that keeps its name gives the shorter "Mod
// (1.0.0 -> 2.0.0)".
std::string format_overwrite_lines(const std::vector<ModOverwriteEntry>& entries) {
    std::list<std::string> lines;
    for (const ModOverwriteEntry& e : entries) {
        if (e.installed_name != e.new_name)
            lines.push_back(e.installed_name + " (" + e.installed_version.to_string() + ") -> " + e.new_name + " (" +
                            e.new_version.to_string() + ")");
        else
            lines.push_back(e.installed_name + " (" + e.installed_version.to_string() + " -> " +
                            e.new_version.to_string() + ")");
    }
    return join_lines(lines);
}

void drop_files(const std::vector<std::filesystem::path>& paths) {
    drop_files(std::list<std::filesystem::path>(paths.begin(), paths.end()));
}

void drop_files(const std::list<std::filesystem::path>& paths) {
    // Mods are not installed once the game has started, so the drop is ignored.
    if (ui_game_started()) return;
    const ModInstallUi ui = current_ui();
    call(ui.show_mods_tab);
    call(ui.open_notice, "Installing Mods", "Please Wait");
    kravel::mods::ModInstallPlan plan;
    kravel::mods::stage_mod_install(paths, plan);
    // Takes down the waiting notice before an alert or question opens; called later, it would act
    // on that prompt instead.
    call(ui.cancel_prompt);

    std::vector<std::string> failures;
    if (!plan.errors.empty()) {
        // Nothing of this drop is installed, not even the mods that staged well.
        kravel::mods::discard_staged_mod_install(plan, failures);
        std::list<std::string> lines = plan.errors;
        lines.insert(lines.end(), failures.begin(), failures.end());
        call(ui.open_alert, error_header, join_lines(lines));
        // Without a discard failure nothing has changed on disk for the list to show, so it is not
        // rescanned.
        if (!failures.empty()) call(ui.refresh_mod_list);
        return;
    }

    const std::vector<ModOverwriteEntry> entries = collect_overwrite_entries(plan);
    if (entries.empty()) {
        kravel::mods::commit_staged_mod_install(plan, failures);
        report_failures(ui, failures);
        call(ui.refresh_mod_list);
        return;
    }

    // The question is answered after this function has returned and its local plan is gone, so
    // each action owns a copy.
    auto overwrite_plan = std::make_shared<kravel::mods::ModInstallPlan>(plan);
    auto cancel_plan = std::make_shared<kravel::mods::ModInstallPlan>(plan);
    call(ui.open_overwrite_question, "Overwrite Mods?", format_overwrite_lines(entries),
         [overwrite_plan] {
             const ModInstallUi now = current_ui();
             std::vector<std::string> f;
             // Empties the mod registry before the files are replaced. Until the refresh below has
             // rescanned, lookups such as get_mod_config find nothing.
             kravel::mods::clear_mods();
             kravel::mods::commit_staged_mod_install(*overwrite_plan, f);
             report_failures_later(f);
             call(now.refresh_mod_list);
         },
         [cancel_plan] {
             const ModInstallUi now = current_ui();
             std::vector<std::string> f;
             kravel::mods::discard_staged_mod_install(*cancel_plan, f);
             report_failures_later(f);
             if (!f.empty()) call(now.refresh_mod_list);
         });
}

} // namespace kravelui
