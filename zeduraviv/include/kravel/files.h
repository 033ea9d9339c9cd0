// The data folder ("app folder") and the safe replacement of files inside it.
//
// Saving a file P:
//   auto out = kravel::open_output_file_with_backup(P, std::ios::binary);  // writes P.temp
//   out.write(...);
//   bool ok = kravel::finalize_output_file_with_backup(P, out);            // closes, checks, replaces
// or in one call: kravel::write_file_with_backup(P, bytes).
//
// The replacement is atomic: P.temp is flushed to disk, the current P is kept as
// P.bak (staged as P.bak.temp and renamed into place), and P.temp is renamed over P. A failed write (full disk, I/O error) or a
// crash at any point leaves the previous P in place. Readers open P, or P.bak
// when P is missing or cannot be opened.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kravel {

// Replaces the process-wide data folder (set once by main at start-up).
void set_app_folder_path(const std::filesystem::path& path);
// A copy of the data folder.
std::filesystem::path get_app_folder_path();

// Creates `path` with all missing parents. Returns an empty string on success,
// else a message for the user naming the folder and the reason.
std::string create_app_folder(const std::filesystem::path& path);

// True for a name that stays inside its folder when joined to it: not empty, not "." or
// "..", no separator and no control character. Ids and names from mods and settings files
// must pass this before they become part of a path.
bool is_plain_file_name(std::string_view name);

// P + suffix, the suffix appended to the whole file name ("controls.json.bak").
std::filesystem::path sibling_path(const std::filesystem::path& path, std::string_view suffix);

// P itself when it is a regular file that opens, else P.bak. The caller checks
// the stream's state; neither being readable gives a stream that failed to open.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path,
                                          std::ios_base::openmode mode = std::ios_base::in);
// P.bak when it is a regular file.
std::ifstream open_input_backup_file(const std::filesystem::path& path,
                                     std::ios_base::openmode mode = std::ios_base::in);

// Where read_file_with_backup found its content, and why it did not take the others.
struct FileLoad {
    std::filesystem::path from;           // P or P.bak; empty when neither could be read
    std::vector<std::string> problems;    // one per file there that could not be read
    bool loaded() const { return !from.empty(); }
};
// The first `max_bytes` bytes of P, else of P.bak: each opened only when it is a regular file,
// without ever blocking (a FIFO, a device or a folder there is named in `problems`). `out` is
// empty when neither was read; a missing file is no problem.
FileLoad read_file_with_backup(const std::filesystem::path& path, std::size_t max_bytes, std::string& out);
// Moves what stands at `path` (no regular file: a folder, a FIFO, a link) out of the way, to the
// first free name of P.aside, P.aside-2, ..., and says so on standard error: never deleted.
// False with the reason in `why` when it cannot be moved.
bool move_aside(const std::filesystem::path& path, std::string* why);
// A fresh P.temp for writing (an older P.temp is removed first, anything else there moved aside).
std::ofstream open_output_file_with_backup(const std::filesystem::path& path,
                                           std::ios_base::openmode mode = std::ios_base::out);

// Replaces P by P.temp after the caller has written and closed the P.temp stream.
// False when P.temp is missing or cannot be flushed to disk, when the backup
// cannot be made, or when the rename fails; P is then unchanged and P.temp removed.
bool finalize_output_file_with_backup(const std::filesystem::path& path);

// Closes `stream` (the one from open_output_file_with_backup) and replaces P only
// when every write and the close succeeded. On a failed write P.temp is removed,
// P is unchanged and the result is false.
bool finalize_output_file_with_backup(const std::filesystem::path& path, std::ofstream& stream);

// The whole save protocol for one buffer. P.temp is created new (never opened when something is
// there); what stands at P, P.bak or P.temp and is no regular file is moved aside to the first
// free name of P.aside, P.aside-2, ... (reported on standard error), never kept as the backup.
// On failure P is unchanged, no P.temp remains and `why` names the file and the reason.
bool write_file_with_backup(const std::filesystem::path& path, const void* data, size_t size,
                            std::string* why = nullptr);
inline bool write_file_with_backup(const std::filesystem::path& path, std::string_view data,
                                   std::string* why = nullptr) {
    return write_file_with_backup(path, data.data(), data.size(), why);
}

// The whole file written as P.temp (created new, as above) and renamed over P, with no backup
// and no flush to the device (for files that are made again when lost): a reader, another
// program or a kill in the middle never sees P half-written. On failure P is unchanged, no
// P.temp remains and `why` names the file and the reason.
bool write_file_replacing(const std::filesystem::path& path, const void* data, size_t size,
                          std::string* why = nullptr);

// Alternative data-folder rule: the working directory when "portable.txt" exists
// there, else the local application data folder joined with `program_id`.
// Throws std::filesystem::filesystem_error ("exists") when the status of
// "portable.txt" cannot be read for another reason than its absence.
std::filesystem::path get_portable_app_folder_path(std::string_view program_id);

// True for "true", "on" and "yes" in any case; false for everything else.
bool parse_bool_word(std::string_view text);

} // namespace kravel
