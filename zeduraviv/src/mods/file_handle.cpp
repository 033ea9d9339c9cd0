#include "kravel/mods/file_handle.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "path_safety.h"
#include "platform/file_read.h"
#include "zip_layout.h"

namespace fs = std::filesystem;

namespace kravel::mods {

namespace {

zip_t* open_from_source(zip_source_t* source) {
    if (source == nullptr) {
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(source);
    }
    return archive;
}

// The entry names the zip library read must be the ones the layout check saw.
bool same_entries(zip_t* archive, const std::vector<std::string>& names) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != names.size()) {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (name == nullptr || names[i] != name) {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint64_t zip_unpack_budget(std::uint64_t archive_size, std::uint64_t ceiling) {
    const std::uint64_t scaled = archive_size > ceiling / zip_expansion_allowance ? ceiling
                                                                                   : archive_size * zip_expansion_allowance;
    return std::min(ceiling, std::max(zip_budget_floor, scaled));
}

bool ModFileHandle::take_from_budget(const std::string& filepath, std::uint64_t size) {
    if (size > memory_budget) {
        std::fprintf(stderr, "[ZORVA] mod %s: %s is not read: it would pass the %llu bytes the mod may still read\n",
                     describe().c_str(), filepath.c_str(), static_cast<unsigned long long>(memory_budget));
        last_read_problem = "it would pass the " + std::to_string(memory_budget) + " bytes the mod may still read";
        return false;
    }
    memory_budget -= size;
    return true;
}

// ---- Zip archives ---------------------------------------------------------

ZipModFileHandle::ZipModFileHandle(const fs::path& zip_path, ModOpenError& error) : source_path(zip_path) {
    std::error_code ec;
    size_bytes = fs::file_size(zip_path, ec);
    if (!ec) {
        modified = fs::last_write_time(zip_path, ec);
    }
    if (ec) {
        error = ModOpenError::ErrorReadingModFiles;
        return;
    }
    if (!open_archive(true)) {
        error = error_text == "cannot be opened" ? ModOpenError::ErrorReadingModFiles : ModOpenError::InvalidZipFile;
        return;
    }
    valid = true;
    memory_budget = zip_unpack_budget(size_bytes, max_mod_memory_budget);
    release();
    error = ModOpenError::Good;
}

ZipModFileHandle::ZipModFileHandle(const void* data, std::size_t size, ModOpenError& error)
    : memory(data), in_memory(true), size_bytes(size) {
    if (!open_archive(true)) {
        error = ModOpenError::InvalidZipFile;
        return;
    }
    valid = true;
    memory_budget = zip_unpack_budget(size_bytes, max_mod_memory_budget);
    error = ModOpenError::Good;
}

ZipModFileHandle::~ZipModFileHandle() {
    if (archive != nullptr) {
        zip_discard(archive);
    }
}

bool ZipModFileHandle::open_archive(bool check_layout) {
    std::vector<std::string> names;
    std::string problem;
    if (in_memory) {
        if (check_layout) {
            const auto* bytes = static_cast<const unsigned char*>(memory);
            const std::uint64_t total = size_bytes;
            ZipByteReader reader = [bytes, total](std::uint64_t offset, void* out, std::size_t n) {
                if (offset > total || n > total - offset) return false;
                std::memcpy(out, bytes + offset, n);
                return true;
            };
            if (!check_zip_layout(reader, size_bytes, names, problem)) {
                error_text = problem;
                return false;
            }
        }
        zip_error_t zerr;
        zip_error_init(&zerr);
        zip_source_t* source = zip_source_buffer_create(memory, size_bytes, 0, &zerr);
        zip_error_fini(&zerr);
        archive = open_from_source(source);
    } else {
        // "e": the descriptor is not inherited by programs the runtime starts.
        std::FILE* file = std::fopen(source_path.c_str(), "rbe");
        if (file == nullptr) {
            error_text = "cannot be opened";
            return false;
        }
        if (check_layout) {
            ZipByteReader reader = [file](std::uint64_t offset, void* out, std::size_t n) {
                return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
            };
            if (!check_zip_layout(reader, size_bytes, names, problem)) {
                std::fclose(file);
                error_text = problem;
                return false;
            }
        }
        zip_error_t zerr;
        zip_error_init(&zerr);
        // The source takes the file over and closes it with the archive.
        zip_source_t* source = zip_source_filep_create(file, 0, -1, &zerr);
        zip_error_fini(&zerr);
        if (source == nullptr) {
            std::fclose(file);
        }
        archive = open_from_source(source);
    }
    if (archive == nullptr) {
        error_text = "it is not a zip archive";
        return false;
    }
    if (check_layout && !same_entries(archive, names)) {
        zip_discard(archive);
        archive = nullptr;
        error_text = "its entries are not those of its central directory";
        return false;
    }
    return true;
}

zip* ZipModFileHandle::acquire() {
    if (archive != nullptr) {
        return archive;
    }
    if (!valid) {
        error_text = "the archive is not open";
        return nullptr;
    }
    // The file must still be the one that was checked.
    std::error_code ec;
    const std::uint64_t size = fs::file_size(source_path, ec);
    const fs::file_time_type time = ec ? fs::file_time_type{} : fs::last_write_time(source_path, ec);
    if (ec || size != size_bytes || time != modified) {
        error_text = "the archive changed on disk after it was opened";
        return nullptr;
    }
    if (!open_archive(false)) {
        return nullptr;
    }
    return archive;
}

void ZipModFileHandle::release() {
    if (!in_memory && holds == 0 && archive != nullptr) {
        zip_discard(archive);
        archive = nullptr;
    }
}

ZipModFileHandle::KeepOpen::KeepOpen(ZipModFileHandle& handle) : handle_(handle) { ++handle_.holds; }

ZipModFileHandle::KeepOpen::~KeepOpen() {
    --handle_.holds;
    handle_.release();
}

std::string ZipModFileHandle::describe() const {
    return source_path.empty() ? std::string("(in memory)") : source_path.string();
}

bool ZipModFileHandle::check_entry(zip* z, std::uint64_t index, std::uint64_t max_size, std::uint64_t& size) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, ZIP_FL_ENC_RAW, &st) != 0) {
        error_text = "the entry's information cannot be read";
        return false;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        error_text = "the entry is encrypted";
        return false;
    }
    if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
        (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)) {
        error_text = "the entry uses an unsupported compression method (" +
                     std::to_string(st.comp_method) + ")";
        return false;
    }
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > max_size) {
        error_text = "the entry is larger than " + std::to_string(max_size) + " bytes";
        return false;
    }
    size = st.size;
    return true;
}

bool ZipModFileHandle::extract_entry(std::uint64_t index, const WriteCallback& write, std::uint64_t max_size) {
    error_text.clear();
    KeepOpen hold(*this);
    zip* z = acquire();
    if (z == nullptr) {
        return false;
    }
    std::uint64_t size = 0;
    if (!check_entry(z, index, max_size, size)) {
        return false;
    }
    zip_file_t* zf = zip_fopen_index(z, index, 0);
    if (zf == nullptr) {
        error_text = zip_error_strerror(zip_get_error(z));
        return false;
    }
    char buffer[64 * 1024];
    std::uint64_t offset = 0;
    bool ok = true;
    for (;;) {
        zip_int64_t n = zip_fread(zf, buffer, sizeof buffer);
        if (n < 0) {
            error_text = zip_error_strerror(zip_file_get_error(zf));
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (offset + static_cast<std::uint64_t>(n) > size) {
            error_text = "the entry holds more data than its recorded size";
            ok = false;
            break;
        }
        if (write(offset, buffer, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) {
            error_text = "the extracted data could not be written";
            ok = false;
            break;
        }
        offset += static_cast<std::uint64_t>(n);
    }
    if (zip_fclose(zf) != 0 && ok) {
        error_text = "the entry's data is damaged";
        ok = false;
    }
    if (ok && offset != size) {
        error_text = "the entry holds less data than its recorded size";
        ok = false;
    }
    return ok;
}

std::vector<char> ZipModFileHandle::read_file_at_most(const std::string& filepath, bool& exists,
                                                      std::uint64_t max_size) {
    exists = false;
    error_text.clear();
    last_read_problem.clear();
    KeepOpen hold(*this);
    zip* z = acquire();
    if (z == nullptr) {
        if (valid) {
            std::fprintf(stderr, "[ZORVA] cannot read %s from mod %s: %s\n", filepath.c_str(), describe().c_str(),
                         error_text.c_str());
            last_read_problem = error_text;
        }
        return {};
    }
    zip_int64_t index = zip_name_locate(z, filepath.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return {};
    }
    max_size = std::min(max_size, max_mod_file_read_size);
    std::uint64_t size = 0;
    std::vector<char> out;
    bool ok = check_entry(z, static_cast<std::uint64_t>(index), max_size, size);
    if (ok && !take_from_budget(filepath, size)) {
        return {};
    }
    if (ok) {
        out.resize(static_cast<std::size_t>(size));
        ok = extract_entry(static_cast<std::uint64_t>(index),
                           [&out](std::uint64_t offset, const void* data, std::size_t n) {
                               std::memcpy(out.data() + offset, data, n);
                               return n;
                           },
                           max_size);
    }
    if (!ok) {
        std::fprintf(stderr, "[ZORVA] cannot read %s from mod %s: %s\n", filepath.c_str(), describe().c_str(),
                     error_text.c_str());
        last_read_problem = error_text;
        return {};
    }
    exists = true;
    return out;
}

bool ZipModFileHandle::file_exists(const std::string& filepath) {
    KeepOpen hold(*this);
    zip* z = acquire();
    return z != nullptr && zip_name_locate(z, filepath.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

bool ZipModFileHandle::file_exists_ignore_case(const std::string& filepath) {
    KeepOpen hold(*this);
    zip* z = acquire();
    return z != nullptr && zip_name_locate(z, filepath.c_str(), ZIP_FL_ENC_RAW | ZIP_FL_NOCASE) >= 0;
}

std::uint64_t ZipModFileHandle::entry_count() {
    KeepOpen hold(*this);
    zip* z = acquire();
    if (z == nullptr) {
        return 0;
    }
    zip_int64_t n = zip_get_num_entries(z, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

bool ZipModFileHandle::entry_name(std::uint64_t index, std::string& name) {
    KeepOpen hold(*this);
    zip* z = acquire();
    if (z == nullptr) {
        return false;
    }
    const char* raw = zip_get_name(z, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) {
        return false;
    }
    name = raw;
    return true;
}

// ---- Folders --------------------------------------------------------------

LooseModFileHandle::LooseModFileHandle(const fs::path& root, ModOpenError& error) : root_path(root) {
    std::error_code ec;
    fs::file_status st = fs::status(root, ec);
    if (ec) {
        error = ModOpenError::ErrorReadingModFiles;
    } else if (!fs::is_directory(st)) {
        error = ModOpenError::NotAFileOrFolder;
    } else {
        error = ModOpenError::Good;
    }
}

std::string LooseModFileHandle::describe() const { return root_path.string(); }

fs::path LooseModFileHandle::resolve(const std::string& filepath) const {
    fs::path name(filepath);
    if (!is_contained_relative_name(name)) {
        return {};
    }
    fs::path full = root_path / name;
    if (!resolves_inside(root_path, full)) {
        return {};
    }
    return full;
}

std::string LooseModFileHandle::why_unreachable(const std::string& filepath) const {
    fs::path name(filepath);
    if (!is_contained_relative_name(name)) {
        return {};
    }
    std::error_code ec;
    const fs::file_status entry = fs::symlink_status(root_path / name, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        // Nothing under the folder can be looked at when the folder itself cannot be read.
        std::error_code folder_ec;
        fs::directory_iterator listing(root_path, folder_ec);
        if (folder_ec) return "the mod's folder cannot be read: " + folder_ec.message();
        return ec.message();
    }
    if (!ec && fs::is_symlink(entry)) {
        std::error_code target_ec;
        const fs::path target = fs::read_symlink(root_path / name, target_ec);
        const bool target_there = fs::exists(fs::status(root_path / name, target_ec));
        if (!target_there && !target_ec) target_ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (target_ec == std::errc::no_such_file_or_directory) {
            return "it is a link to \"" + target.string() + "\", which does not exist";
        }
        if (target_ec) return "it is a link that cannot be followed: " + target_ec.message();
    }
    return {};
}

std::vector<char> LooseModFileHandle::read_file_at_most(const std::string& filepath, bool& exists,
                                                        std::uint64_t max_size) {
    exists = false;
    last_read_problem.clear();
    fs::path full = resolve(filepath);
    if (full.empty()) {
        if (entry_present(filepath)) {
            last_read_problem = "it is a link that leads outside the mod's folder";
        } else {
            last_read_problem = why_unreachable(filepath);
        }
        return {};
    }
    // Bounded by the smaller of the cap and what is left of the budget: a FIFO or a device in
    // the file's place reads as absent without waiting.
    max_size = std::min(max_size, max_mod_file_read_size);
    std::string text;
    const platform::FileReadResult read =
        platform::read_regular_file(full, static_cast<std::size_t>(std::min(max_size, memory_budget)), text);
    if (read.status == platform::FileReadStatus::TooLarge) {
        std::error_code ec;
        const std::uint64_t size = fs::file_size(full, ec);
        if (!ec && size <= max_size) {
            take_from_budget(filepath, size); // reports that the budget is spent
        } else {
            last_read_problem = "it is larger than " + std::to_string(max_size) + " bytes";
        }
        return {};
    }
    if (read.status == platform::FileReadStatus::NotRegular || read.status == platform::FileReadStatus::Error) {
        last_read_problem = read.status == platform::FileReadStatus::NotRegular ? "it is " + read.error + ", not a file"
                                                                                : read.error;
        return {};
    }
    if (read.status == platform::FileReadStatus::Missing) {
        // A dangling link, or a folder that cannot be read, is named; a name with nothing is absent.
        last_read_problem = why_unreachable(filepath);
        return {};
    }
    if (read.status != platform::FileReadStatus::Ok || !take_from_budget(filepath, text.size())) {
        return {};
    }
    exists = true;
    return std::vector<char>(text.begin(), text.end());
}

bool LooseModFileHandle::file_exists(const std::string& filepath) {
    fs::path full = resolve(filepath);
    if (full.empty()) {
        return false;
    }
    std::error_code ec;
    fs::file_status st = fs::status(full, ec);
    return !ec && fs::is_regular_file(st);
}

bool LooseModFileHandle::entry_present(const std::string& filepath) {
    fs::path name(filepath);
    if (!is_contained_relative_name(name)) {
        return false;
    }
    std::error_code ec;
    return fs::exists(fs::symlink_status(root_path / name, ec));
}

std::unique_ptr<LooseModFileHandle> make_loose_mod_file_handle(const fs::path& root, ModOpenError& error) {
    return std::make_unique<LooseModFileHandle>(root, error);
}

} // namespace kravel::mods
