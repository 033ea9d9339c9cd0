#include "kravel/mods/file_handle.h"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <system_error>

#include "path_safety.h"

namespace fs = std::filesystem;

namespace kravel::mods {

namespace {

zip_t* open_archive(zip_source_t* source) {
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

} // namespace

ZipModFileHandle::ZipModFileHandle(const fs::path& zip_path, ModOpenError& error) : source_path(zip_path) {
    file = std::fopen(zip_path.c_str(), "rb");
    if (file == nullptr) {
        error = ModOpenError::ErrorReadingModFiles;
        return;
    }
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The source takes the stdio file over and closes it with the archive.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &zerr);
    zip_error_fini(&zerr);
    if (source == nullptr) {
        std::fclose(file);
        file = nullptr;
        error = ModOpenError::InvalidZipFile;
        return;
    }
    archive = open_archive(source);
    if (archive == nullptr) {
        file = nullptr; // closed with the source
        error = ModOpenError::InvalidZipFile;
        return;
    }
    error = ModOpenError::Good;
}

ZipModFileHandle::ZipModFileHandle(const void* data, std::size_t size, ModOpenError& error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &zerr);
    zip_error_fini(&zerr);
    archive = open_archive(source);
    error = archive != nullptr ? ModOpenError::Good : ModOpenError::InvalidZipFile;
}

ZipModFileHandle::~ZipModFileHandle() {
    if (archive != nullptr) {
        zip_discard(archive);
    }
}

bool ZipModFileHandle::check_entry(std::uint64_t index, std::uint64_t max_size, std::uint64_t& size) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0) {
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
    if (archive == nullptr) {
        error_text = "the archive is not open";
        return false;
    }
    std::uint64_t size = 0;
    if (!check_entry(index, max_size, size)) {
        return false;
    }
    zip_file_t* zf = zip_fopen_index(archive, index, 0);
    if (zf == nullptr) {
        error_text = zip_error_strerror(zip_get_error(archive));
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

std::vector<char> ZipModFileHandle::read_file(const std::string& filepath, bool& exists) {
    exists = false;
    error_text.clear();
    if (archive == nullptr) {
        return {};
    }
    zip_int64_t index = zip_name_locate(archive, filepath.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return {};
    }
    std::uint64_t size = 0;
    std::vector<char> out;
    bool ok = check_entry(static_cast<std::uint64_t>(index), max_mod_file_read_size, size);
    if (ok) {
        out.resize(static_cast<std::size_t>(size));
        ok = extract_entry(static_cast<std::uint64_t>(index),
                           [&out](std::uint64_t offset, const void* data, std::size_t n) {
                               std::memcpy(out.data() + offset, data, n);
                               return n;
                           },
                           max_mod_file_read_size);
    }
    if (!ok) {
        std::fprintf(stderr, "[ZORVA] cannot read %s from mod %s: %s\n", filepath.c_str(),
                     source_path.empty() ? "(in memory)" : source_path.c_str(), error_text.c_str());
        return {};
    }
    exists = true;
    return out;
}

bool ZipModFileHandle::file_exists(const std::string& filepath) {
    return archive != nullptr && zip_name_locate(archive, filepath.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

bool ZipModFileHandle::file_exists_ignore_case(const std::string& filepath) const {
    return archive != nullptr &&
           zip_name_locate(archive, filepath.c_str(), ZIP_FL_ENC_RAW | ZIP_FL_NOCASE) >= 0;
}

std::uint64_t ZipModFileHandle::entry_count() const {
    if (archive == nullptr) {
        return 0;
    }
    zip_int64_t n = zip_get_num_entries(archive, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

bool ZipModFileHandle::entry_name(std::uint64_t index, std::string& name) const {
    if (archive == nullptr) {
        return false;
    }
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) {
        return false;
    }
    name = raw;
    return true;
}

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

std::vector<char> LooseModFileHandle::read_file(const std::string& filepath, bool& exists) {
    exists = false;
    fs::path full = resolve(filepath);
    if (full.empty()) {
        return {};
    }
    std::error_code ec;
    fs::file_status st = fs::status(full, ec);
    if (ec || !fs::is_regular_file(st)) {
        return {};
    }
    std::ifstream in(full, std::ios::binary);
    if (!in.good()) {
        return {};
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > max_mod_file_read_size) {
        return {};
    }
    in.seekg(0, std::ios::beg);
    std::vector<char> out(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(out.data(), size)) {
        return {};
    }
    exists = true;
    return out;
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

std::unique_ptr<LooseModFileHandle> make_loose_mod_file_handle(const fs::path& root, ModOpenError& error) {
    return std::make_unique<LooseModFileHandle>(root, error);
}

} // namespace kravel::mods
