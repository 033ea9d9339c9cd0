#include "kravel/mods/installer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <system_error>

#include "kravel/files.h"
#include "kravel/mods/file_handle.h"
#include "kravel/mods/manifest.h"
#include "kravel/mods/mods.h"
#include "path_safety.h"

namespace fs = std::filesystem;

namespace kravel::mods {

namespace {

fs::path with_suffix(const fs::path& path, const char* suffix) {
    return sibling_path(path, suffix);
}

bool path_present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            return false;
        }
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// What one zip (dropped, or extracted from a bundle) holds.
struct ZipVerdict {
    bool good = false;
    ModInstallation installation;
};

ZipVerdict examine_zip(ZipModFileHandle& zip, const fs::path& final_path, bool dlz_extension,
                       const Version& texture_pack_version) {
    ZipVerdict verdict;
    verdict.installation.mod_version = Version(-1, -1, -1);
    bool exists = false;
    std::vector<char> manifest_data = zip.read_file_at_most("mod.json", exists, max_manifest_size);
    if (exists) {
        ModManifest manifest;
        std::string error_param;
        if (manifest.parse(manifest_data, error_param, nullptr) == ModOpenError::Good) {
            verdict.good = true;
            verdict.installation.mod_id = manifest.mod_id;
            verdict.installation.display_name = manifest.display_name;
            verdict.installation.mod_version = manifest.version;
            verdict.installation.mod_file = final_path;
        }
    } else if (dlz_extension && zip.file_exists_ignore_case("dlr.json")) {
        verdict.good = true;
        verdict.installation.mod_id = final_path.stem().string();
        verdict.installation.display_name = verdict.installation.mod_id;
        verdict.installation.mod_version = texture_pack_version;
        verdict.installation.mod_file = final_path;
    }
    return verdict;
}

bool blocked_message(const ZipVerdict& verdict, const std::string& file_name, ModInstallPlan& plan) {
    if (!is_mod_blocked(verdict.installation.mod_id, verdict.installation.mod_version)) {
        return false;
    }
    plan.errors.push_back("Ignoring " + file_name + " for installation. " +
                          get_mod_block_reason_text(get_mod_block_reason(verdict.installation.mod_id)));
    return true;
}

void stage_zip_mod(const fs::path& file_path, ZipModFileHandle& zip, ModInstallPlan& plan) {
    const fs::path final_path = get_mods_folder_path() / file_path.filename();
    const fs::path staged_path = with_suffix(final_path, ".new");
    const std::string file_name = file_path.filename().string();

    ZipVerdict verdict = examine_zip(zip, final_path, file_path.extension() == ".dlz", Version(0, 0, 0));
    if (blocked_message(verdict, file_name, plan)) {
        return;
    }
    if (!verdict.good) {
        plan.errors.push_back(file_path.string() + " is not a mod.");
        remove_quietly(staged_path);
        return;
    }
    std::error_code ec;
    // A leftover staged file, or a link in its place, makes the copy fail
    // rather than write through it.
    if (path_present(staged_path) || !fs::copy_file(file_path, staged_path, fs::copy_options::none, ec) || ec) {
        plan.errors.push_back("Unable to install " + file_name + " to mod directory.");
        return;
    }
    verdict.installation.needs_overwrite_confirmation = path_present(final_path);
    plan.installations.push_back(std::move(verdict.installation));
}

// Writes one entry of a bundle to its staged file; false on any failure (the
// staged file is then removed).
enum class ExtractResult { Ok, CannotCreate, Failed };

// `budget` is what the bundle may still write; the entry's size is taken from it.
ExtractResult extract_to_staged(ZipModFileHandle& bundle, std::uint64_t index, const fs::path& staged_path,
                                std::uint64_t& budget) {
    // A link at the staged name is replaced, never written through.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(staged_path, ec))) {
        fs::remove(staged_path, ec);
    }
    std::ofstream out(staged_path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        return ExtractResult::CannotCreate;
    }
    std::uint64_t written = 0;
    bool ok = bundle.extract_entry(
        index,
        [&out, &written](std::uint64_t offset, const void* data, std::size_t size) {
            written = std::max<std::uint64_t>(written, offset + size);
            return zip_extract_write_callback(out, offset, data, size);
        },
        std::min(budget, max_zip_extract_size));
    out.close();
    if (!ok || out.bad() || out.fail()) {
        std::fprintf(stderr, "[ZORVA] %s: %s\n", staged_path.filename().string().c_str(),
                     ok ? "could not be written" : bundle.last_error().c_str());
        remove_quietly(staged_path);
        return ExtractResult::Failed;
    }
    budget -= std::min(budget, written);
    return ExtractResult::Ok;
}

// `planned`: the final paths staged so far by this drop; an entry that names one again is
// skipped, so that no staged file is written twice.
void stage_mods_inside_zip(const fs::path& file_path, ZipModFileHandle& bundle, ModInstallPlan& plan,
                           std::set<fs::path>& planned) {
    const fs::path mods_folder = get_mods_folder_path();
    const std::string bundle_name = file_path.filename().string();
    // What the bundle may write in all, by the size of the bundle, so that a small bundle of
    // highly compressed entries cannot fill the disk.
    std::uint64_t budget = zip_unpack_budget(bundle.archive_size(), std::numeric_limits<std::uint64_t>::max());
    bool holds_mods = false;
    std::optional<std::list<ModInstallation>::iterator> first_mod;
    std::vector<fs::path> libraries;

    const std::uint64_t count = bundle.entry_count();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name;
        if (!bundle.entry_name(i, name)) {
            continue;
        }
        if (name.size() > 1023) {
            name.resize(1023);
        }
        if (!valid_utf8(name) || name.empty() || name.back() == '/') {
            continue;
        }
        const fs::path relative(name);
        if (!is_contained_relative_name(relative)) {
            continue;
        }
        const fs::path final_path = mods_folder / relative;
        // Links in the folder part must not lead outside the mods folder.
        if (!resolves_inside(mods_folder, final_path.parent_path())) {
            continue;
        }
        const fs::path staged_path = with_suffix(final_path, ".new");
        const std::string extension = relative.extension().string();
        const std::string entry_name = relative.filename().string();
        const bool installable = extension == ".kvx" || extension == ".dlz" || extension == native_library_extension;
        if (installable && !planned.insert(final_path.lexically_normal()).second) {
            std::fprintf(stderr, "[ZORVA] %s: %s is named more than once; only the first is installed\n",
                         bundle_name.c_str(), name.c_str());
            if (extension != native_library_extension) {
                holds_mods = true;
            }
            continue;
        }

        if (extension == ".kvx" || extension == ".dlz") {
            holds_mods = true;
            ExtractResult result = extract_to_staged(bundle, i, staged_path, budget);
            if (result == ExtractResult::CannotCreate) {
                plan.errors.push_back("Unable to write to mod directory.");
                continue;
            }
            if (result == ExtractResult::Failed) {
                plan.errors.push_back("Failed to install " + bundle_name + " to mod directory.");
                continue;
            }
            const std::string invalid = "Invalid mod (" + entry_name + ") in " + bundle_name + ".";
            ModOpenError error = ModOpenError::Good;
            std::optional<ZipModFileHandle> inner;
            inner.emplace(staged_path, error);
            std::optional<ZipModFileHandle::KeepOpen> inner_open;
            if (error == ModOpenError::Good) {
                inner_open.emplace(*inner);
            }
            if (error != ModOpenError::Good) {
                inner.reset();
                plan.errors.push_back(invalid);
                remove_quietly(staged_path);
                continue;
            }
            ZipVerdict verdict = examine_zip(*inner, final_path, extension == ".dlz", Version(-1, -1, -1));
            inner_open.reset();
            inner.reset();
            if (blocked_message(verdict, entry_name, plan)) {
                remove_quietly(staged_path);
            } else if (verdict.good) {
                verdict.installation.needs_overwrite_confirmation = path_present(final_path);
                plan.installations.push_back(std::move(verdict.installation));
                if (!first_mod && extension == ".kvx") {
                    first_mod = std::prev(plan.installations.end());
                }
            } else {
                plan.errors.push_back(invalid);
                remove_quietly(staged_path);
            }
        } else if (extension == native_library_extension) {
            if (extract_to_staged(bundle, i, staged_path, budget) != ExtractResult::Ok) {
                plan.errors.push_back("Failed to install " + bundle_name + " to mod directory.");
                continue;
            }
            libraries.push_back(final_path);
        }
    }

    if (!libraries.empty()) {
        if (!first_mod) {
            for (const fs::path& lib : libraries) {
                remove_quietly(with_suffix(lib, ".new"));
            }
        } else {
            for (const fs::path& lib : libraries) {
                (*first_mod)->additional_files.push_back(lib);
                if (path_present(lib)) {
                    (*first_mod)->needs_overwrite_confirmation = true;
                }
            }
        }
    }
    if (!holds_mods) {
        plan.errors.push_back("No mods found in " + bundle_name + ".");
    }
}

} // namespace

std::size_t zip_extract_write_callback(std::ofstream& stream, std::uint64_t offset, const void* data,
                                       std::size_t size) {
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return stream.bad() || stream.fail() ? 0 : size;
}

bool looks_like_extracted_mod(const fs::path& path) {
    fs::path extension = path.extension();
    return extension == ".dll" || extension == native_library_extension;
}

void stage_mod_install(const std::list<fs::path>& file_paths, ModInstallPlan& plan) {
    plan = ModInstallPlan{};
    std::set<fs::path> planned;
    for (const fs::path& path : file_paths) {
        if (looks_like_extracted_mod(path)) {
            plan.errors.push_back(
                "The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod "
                "ZIP file(s) directly.");
            return;
        }
    }
    for (const fs::path& path : file_paths) {
        std::error_code ec;
        ModOpenError error = ModOpenError::Good;
        std::optional<ZipModFileHandle> zip;
        if (fs::is_regular_file(path, ec)) {
            zip.emplace(path, error);
        } else {
            error = ModOpenError::NotAFileOrFolder;
        }
        if (error != ModOpenError::Good) {
            plan.errors.push_back(path.filename().string() + " is not a valid zip or mod.");
            continue;
        }
        // The archive stays open while it is staged, then closes.
        ZipModFileHandle::KeepOpen hold(*zip);
        fs::path extension = path.extension();
        if (extension == ".kvx" || extension == ".dlz") {
            stage_zip_mod(path, *zip, plan);
            if (!plan.installations.empty()) {
                planned.insert(plan.installations.back().mod_file.lexically_normal());
            }
        } else {
            stage_mods_inside_zip(path, *zip, plan, planned);
        }
    }
}

void replace_with_staged_file(const fs::path& path, std::vector<std::string>& failures) {
    const fs::path staged = with_suffix(path, ".new");
    const fs::path old = with_suffix(path, ".old");
    const std::string failure = "Unable to rename " + path.filename().string() + ".";
    std::error_code ec;

    // The old file is kept as ".old" by a link (or a copy) while it stays in
    // place; the rename below then swaps the new file in atomically.
    bool had_old = false;
    if (path_present(path)) {
        remove_quietly(old);
        fs::create_hard_link(path, old, ec);
        if (ec) {
            ec.clear();
            if (!fs::copy_file(path, old, fs::copy_options::overwrite_existing, ec) || ec) {
                remove_quietly(old);
                remove_quietly(staged);
                failures.push_back(failure);
                return;
            }
        }
        had_old = true;
    }
    fs::rename(staged, path, ec);
    if (ec) {
        remove_quietly(staged);
        if (had_old) {
            remove_quietly(old);
        }
        failures.push_back(failure);
        return;
    }
    if (had_old) {
        remove_quietly(old);
    }
}

void commit_staged_mod_install(const ModInstallPlan& plan, std::vector<std::string>& failures) {
    failures.clear();
    for (const ModInstallation& installation : plan.installations) {
        replace_with_staged_file(installation.mod_file, failures);
        for (const fs::path& file : installation.additional_files) {
            replace_with_staged_file(file, failures);
        }
    }
}

void discard_staged_mod_install(const ModInstallPlan& plan, std::vector<std::string>& failures) {
    failures.clear();
    for (const ModInstallation& installation : plan.installations) {
        remove_quietly(with_suffix(installation.mod_file, ".new"));
        for (const fs::path& file : installation.additional_files) {
            remove_quietly(with_suffix(file, ".new"));
        }
    }
}

} // namespace kravel::mods
