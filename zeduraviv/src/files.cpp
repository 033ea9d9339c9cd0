#include "kravel/files.h"

#include "platform/file_sync.h"
#include "platform/folders.h"

#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace kravel {

namespace {

std::mutex app_folder_mutex;
fs::path app_folder;

// Keeps the current P as P.bak. The new backup is made under a temporary name and
// renamed over the old one, so a failure leaves the previous backup as it was. A hard
// link shares P's data without copying it; where links are refused the content is
// copied and flushed.
bool keep_backup(const fs::path& path, const fs::path& backup) {
    const fs::path staged = sibling_path(backup, ".temp");
    std::error_code ec;
    fs::remove(staged, ec);
    if (ec) {
        return false;
    }
    fs::create_hard_link(path, staged, ec);
    if (ec) {
        ec.clear();
        if (!fs::copy_file(path, staged, ec) || ec || !platform::sync_file(staged)) {
            fs::remove(staged, ec);
            return false;
        }
    }
    fs::rename(staged, backup, ec);
    if (ec) {
        fs::remove(staged, ec);
        return false;
    }
    return true;
}

} // namespace

void set_app_folder_path(const fs::path& path) {
    std::lock_guard lock(app_folder_mutex);
    app_folder = path;
}

fs::path get_app_folder_path() {
    std::lock_guard lock(app_folder_mutex);
    return app_folder;
}

std::string create_app_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (!ec && !fs::is_directory(path, ec)) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
        return "Could not create the data folder \"" + path.string() + "\": " + ec.message();
    }
    return {};
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

fs::path sibling_path(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += fs::path(std::u8string(suffix.begin(), suffix.end()));
    return result;
}

std::ifstream open_input_file_with_backup(const fs::path& path, std::ios_base::openmode mode) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        std::ifstream in(path, mode | std::ios_base::in);
        if (in.is_open()) {
            return in;
        }
    }
    return open_input_backup_file(path, mode);
}

std::ifstream open_input_backup_file(const fs::path& path, std::ios_base::openmode mode) {
    return std::ifstream(sibling_path(path, ".bak"), mode | std::ios_base::in);
}

std::ofstream open_output_file_with_backup(const fs::path& path, std::ios_base::openmode mode) {
    const fs::path temp = sibling_path(path, ".temp");
    // A fresh file: never write through a stale link left under the temporary name.
    std::error_code ec;
    fs::remove(temp, ec);
    return std::ofstream(temp, mode | std::ios_base::out | std::ios_base::trunc);
}

bool finalize_output_file_with_backup(const fs::path& path) {
    const fs::path temp = sibling_path(path, ".temp");
    std::error_code ec;
    if (!fs::is_regular_file(temp, ec)) {
        return false;
    }
    if (!platform::sync_file(temp)) {
        return false;
    }
    const fs::file_status current = fs::symlink_status(path, ec);
    if (current.type() == fs::file_type::none || current.type() == fs::file_type::unknown) {
        return false;  // the state of P cannot be read
    }
    if (fs::exists(current) && !keep_backup(path, sibling_path(path, ".bak"))) {
        return false;
    }
    fs::rename(temp, path, ec);
    if (ec) {
        return false;
    }
    // The new name is in place; a folder that cannot be flushed does not undo it.
    platform::sync_directory(path.parent_path());
    return true;
}

bool finalize_output_file_with_backup(const fs::path& path, std::ofstream& stream) {
    if (stream.is_open()) {
        stream.close();
    }
    if (stream.fail()) {
        std::error_code ec;
        fs::remove(sibling_path(path, ".temp"), ec);
        return false;
    }
    return finalize_output_file_with_backup(path);
}

bool write_file_with_backup(const fs::path& path, const void* data, size_t size) {
    std::ofstream out = open_output_file_with_backup(path, std::ios_base::binary);
    if (!out.is_open()) {
        return false;
    }
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return finalize_output_file_with_backup(path, out);
}

fs::path get_portable_app_folder_path(std::string_view program_id) {
    const fs::path marker("portable.txt");
    std::error_code ec;
    const bool portable = fs::exists(marker, ec);
    if (ec) {
        throw fs::filesystem_error("exists", marker, ec);
    }
    if (portable) {
        return fs::current_path();
    }
    return platform::local_app_data_folder() / fs::path(std::u8string(program_id.begin(), program_id.end()));
}

bool parse_bool_word(std::string_view text) {
    auto equals = [text](std::string_view word) {
        if (text.size() != word.size()) {
            return false;
        }
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != word[i]) {
                return false;
            }
        }
        return true;
    };
    return equals("true") || equals("on") || equals("yes");
}

} // namespace kravel
