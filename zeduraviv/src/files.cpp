#include "kravel/files.h"

#include "platform/file_read.h"
#include "platform/file_sync.h"
#include "platform/file_write.h"
#include "platform/folders.h"

#include <cstdio>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace kravel {

namespace {

std::mutex app_folder_mutex;
fs::path app_folder;

std::string describe(const fs::path& path, const std::error_code& ec) {
    // Appended in order (GCC 12 warns of a false overflow in inserting before a moved string).
    return std::string("\"").append(path.string()).append("\": ").append(ec.message());
}

// What stands at a path, by its directory entry (a link is followed to see where it leads).
enum class Entry { absent, regular, other, unreadable };

Entry entry_at(const fs::path& path, std::error_code& ec) {
    const fs::file_status own = fs::symlink_status(path, ec);
    if (own.type() == fs::file_type::not_found) {
        ec.clear();
        return Entry::absent;
    }
    if (ec) return Entry::unreadable;
    if (own.type() == fs::file_type::regular) return Entry::regular;
    if (own.type() == fs::file_type::symlink) {
        std::error_code target_error;
        if (fs::is_regular_file(fs::status(path, target_error))) return Entry::regular;
    }
    return Entry::other;
}

const char* kind_of(const fs::path& path) {
    std::error_code ec;
    switch (fs::symlink_status(path, ec).type()) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::character:
    case fs::file_type::block: return "a device";
    case fs::file_type::symlink: return fs::exists(fs::status(path, ec)) ? "a link" : "a link to no file";
    default: return "not a file";
    }
}

} // namespace

bool move_aside(const fs::path& path, std::string* why) {
    std::error_code ec;
    for (int n = 1; n <= 100; ++n) {
        const fs::path target = sibling_path(path, n == 1 ? std::string(".aside") : ".aside-" + std::to_string(n));
        if (platform::rename_no_replace(path, target, ec)) {
            std::fprintf(stderr, "[ZORVA] \"%s\" is %s: moved aside to \"%s\"\n", path.string().c_str(),
                         kind_of(target), target.string().c_str());
            return true;
        }
        if (ec != std::errc::file_exists) break;
    }
    if (why) *why = "cannot move " + describe(path, ec);
    return false;
}

namespace {

// Clears the way for a new P.temp: an older regular file (or link) there is removed, anything
// else moved aside.
bool clear_temp(const fs::path& temp, std::string* why) {
    std::error_code ec;
    switch (entry_at(temp, ec)) {
    case Entry::absent: return true;
    case Entry::unreadable:
        if (why) *why = describe(temp, ec);
        return false;
    case Entry::regular:
        fs::remove(temp, ec);
        if (ec && why) *why = "cannot remove " + describe(temp, ec);
        return !ec;
    case Entry::other:
        if (fs::symlink_status(temp, ec).type() == fs::file_type::symlink) {
            fs::remove(temp, ec);
            if (ec && why) *why = "cannot remove " + describe(temp, ec);
            return !ec;
        }
        return move_aside(temp, why);
    }
    return false;
}

// Keeps the current P (a regular file) as P.bak. The new backup is made under a temporary name
// and renamed over the old one, so a failure leaves the previous backup as it was. A hard link
// shares P's data without copying it; where links are refused the content is copied and
// flushed. What is at P.bak and is no regular file is moved aside first.
bool keep_backup(const fs::path& path, const fs::path& backup, std::string* why) {
    const fs::path staged = sibling_path(backup, ".temp");
    if (!clear_temp(staged, why)) return false;
    std::error_code ec;
    fs::create_hard_link(path, staged, ec);
    if (ec) {
        ec.clear();
        if (!fs::copy_file(path, staged, ec) || ec || !platform::sync_file(staged)) {
            if (why) *why = "cannot copy " + describe(path, ec ? ec : std::make_error_code(std::errc::io_error)) +
                            " to its backup";
            fs::remove(staged, ec);
            return false;
        }
    }
    if (entry_at(backup, ec) == Entry::other && !move_aside(backup, why)) {
        fs::remove(staged, ec);
        return false;
    }
    fs::rename(staged, backup, ec);
    if (ec) {
        if (why) *why = "cannot replace " + describe(backup, ec);
        fs::remove(staged, ec);
        return false;
    }
    return true;
}

// Puts the written P.temp in P's place (the current P kept as P.bak when it is a regular file,
// moved aside when it is anything else). On failure P.temp is removed.
bool replace_with_temp(const fs::path& path, std::string* why) {
    const fs::path temp = sibling_path(path, ".temp");
    std::error_code ec;
    bool placed = false;
    switch (entry_at(path, ec)) {
    case Entry::absent: placed = true; break;
    case Entry::regular: placed = keep_backup(path, sibling_path(path, ".bak"), why); break;
    case Entry::other: placed = move_aside(path, why); break;
    case Entry::unreadable:
        if (why) *why = describe(path, ec);
        break;
    }
    if (placed) {
        fs::rename(temp, path, ec);
        if (ec) {
            if (why) *why = "cannot replace " + describe(path, ec);
            placed = false;
        }
    }
    if (!placed) {
        fs::remove(temp, ec);
        return false;
    }
    // The new name is in place; a folder that cannot be flushed does not undo it.
    platform::sync_directory(path.parent_path());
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
    // A FIFO or a device there would block the open or never end: only a regular file is read.
    const fs::path backup = sibling_path(path, ".bak");
    std::error_code ec;
    if (!fs::is_regular_file(backup, ec)) {
        return std::ifstream();
    }
    return std::ifstream(backup, mode | std::ios_base::in);
}

FileLoad read_file_with_backup(const fs::path& path, std::size_t max_bytes, std::string& out) {
    FileLoad load;
    for (const fs::path& file : {path, sibling_path(path, ".bak")}) {
        const platform::FileReadResult r = platform::read_regular_file_start(file, max_bytes, out);
        if (r.status == platform::FileReadStatus::Ok) {
            load.from = file;
            return load;
        }
        if (r.status == platform::FileReadStatus::NotRegular) {
            load.problems.push_back(
                std::string("\"").append(file.string()).append("\" is ").append(r.error).append(", not a file"));
        } else if (r.status != platform::FileReadStatus::Missing) {
            load.problems.push_back(std::string("\"").append(file.string()).append("\": ").append(
                r.error.empty() ? "cannot be read" : r.error));
        }
    }
    out.clear();
    return load;
}

std::ofstream open_output_file_with_backup(const fs::path& path, std::ios_base::openmode mode) {
    const fs::path temp = sibling_path(path, ".temp");
    // A fresh file: never write through a stale link or into a FIFO left under the temporary name.
    if (!clear_temp(temp, nullptr)) {
        return std::ofstream();
    }
    return std::ofstream(temp, mode | std::ios_base::out | std::ios_base::trunc);
}

bool finalize_output_file_with_backup(const fs::path& path) {
    const fs::path temp = sibling_path(path, ".temp");
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(temp, ec))) {
        return false;
    }
    if (!platform::sync_file(temp)) {
        fs::remove(temp, ec);
        return false;
    }
    return replace_with_temp(path, nullptr);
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

bool write_file_with_backup(const fs::path& path, const void* data, size_t size, std::string* why) {
    const fs::path temp = sibling_path(path, ".temp");
    if (!clear_temp(temp, why)) {
        return false;
    }
    std::error_code ec;
    if (!platform::write_new_file(temp, data, size, ec)) {
        if (why) *why = "cannot write " + describe(temp, ec);
        return false;
    }
    return replace_with_temp(path, why);
}

bool write_file_replacing(const fs::path& path, const void* data, size_t size, std::string* why) {
    const fs::path temp = sibling_path(path, ".temp");
    if (!clear_temp(temp, why)) {
        return false;
    }
    std::error_code ec;
    // Not flushed to the device: the file is made again when lost, and a flush of a whole ROM
    // on a busy disk held the start for seconds.
    if (!platform::write_new_file(temp, data, size, ec, false)) {
        if (why) *why = "cannot write " + describe(temp, ec);
        return false;
    }
    fs::rename(temp, path, ec);
    if (ec) {
        if (why) *why = "cannot replace " + describe(path, ec);
        fs::remove(temp, ec);
        return false;
    }
    return true;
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
