// The one reader of every JSON document that comes from outside the program (settings,
// "controls.json", "mods.json", "mod.json", mod configurations, and later texture packs
// and presets), and the one way such documents are written back.
//
// Reading is bounded: the file's size is checked before it is read and its nesting
// depth while it is parsed, the parser keeps its own stack (no recursion), and no
// error of the file system or of the text escapes as an exception. A number too large
// for a double is kept as an infinite double, so that only the value that holds it is
// bad, not the whole document; consumers treat a non-finite number as a bad value.
// Everything else follows RFC 8259: strings must be valid UTF-8, no comments, and a
// UTF-8 byte order mark at the start is skipped. Duplicate keys keep the last value.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kravel {

struct JsonReadOptions {
    std::size_t max_bytes = 4u << 20;
    std::size_t max_depth = 64; // containers inside one another; the top-level one is 1
    // True: only the first value is examined, text after it is ignored. False: only
    // whitespace may follow it (a NUL byte included, it is not the end of the text).
    bool allow_trailing_text = true;
    // Elements of one long array handed over as each is read instead of kept: those of the
    // top-level object's member `stream_member`, when its value is an array (it is then kept
    // as an empty array). `stream_begin` runs each time that array opens, so a repeated member
    // starts over; `stream_element` takes each element with the offset of the text after it,
    // and answers false to end the parse (status Invalid, "stopped").
    std::string stream_member;
    std::function<void()> stream_begin;
    std::function<bool(nlohmann::json&& element, std::size_t end_offset)> stream_element;
    // Set by another thread to end the parse soon (status Invalid, "stopped").
    const std::atomic<bool>* stop = nullptr;
};

enum class JsonReadStatus {
    Ok,
    Missing,    // no file at the path
    Unreadable, // not a regular file, too large, or the system could not read it
    Invalid,    // not one JSON value within the limits
};

struct JsonReadResult {
    JsonReadStatus status = JsonReadStatus::Missing;
    nlohmann::json value;   // the document when status is Ok, else null
    std::string problem;    // what is wrong, to follow a file name: "is not valid JSON (...)"
    bool too_large = false; // Unreadable because the file is larger than the limit

    bool ok() const { return status == JsonReadStatus::Ok; }
};

// Parses one JSON value from text (status Ok or Invalid).
JsonReadResult parse_json_text(std::string_view text, const JsonReadOptions& options = {});
// Reads and parses one file.
JsonReadResult read_json_file(const std::filesystem::path& path, const JsonReadOptions& options = {});

// A file and, when it is not usable, its backup (the path with ".bak" appended).
struct JsonFileRead {
    JsonReadResult file;
    JsonReadResult backup; // tried only when the file is not usable

    bool found() const { return file.ok() || backup.ok(); }
    bool from_backup() const { return !file.ok() && backup.ok(); }
    // The document read; null when neither was usable.
    nlohmann::json& document() { return file.ok() ? file.value : backup.value; }
};

// Answers what is wrong with a document that parses but cannot be used (the wrong
// top-level type, say "does not hold a JSON object"); empty when it is usable.
using JsonUsability = std::function<std::string(const nlohmann::json&)>;

// Reads the file; when it is missing, unreadable, invalid or refused by `usable`, reads
// the backup. A refused document gets the status Invalid and the answer as its problem.
JsonFileRead read_json_file_with_backup(const std::filesystem::path& path, const JsonReadOptions& options = {},
                                        const JsonUsability& usable = {});

// At most `max_chars` characters of a value's compact JSON text ("..." marks a cut),
// built without recursing past a few levels; for messages about bad values.
std::string json_excerpt(const nlohmann::json& value, std::size_t max_chars = 60);

// The text of a document as files hold it: indented, keys in order, invalid UTF-8 in
// strings replaced by U+FFFD instead of throwing.
std::string json_text_for_file(const nlohmann::json& value, int indent = 4);
// Writes the document through the data folder's safe replacement (".temp", ".bak").
// Never throws; false when it could not be written, the previous file then stays.
// `why`, when given, receives the file and the system's reason on failure.
bool write_json_file_with_backup(const std::filesystem::path& path, const nlohmann::json& value, int indent = 4,
                                 std::string* why = nullptr);

// Copies `damaged` to `path` with ".bad" appended, so that a file that could not be used
// survives the saves that replace it. Answers the line to report ("its content was kept
// as ...", or why it could not be).
std::string keep_damaged_file(const std::filesystem::path& damaged, const std::filesystem::path& path);
// Renames `path` to `path` with ".bad" appended (replacing an older one), for a file refused
// for its size: moved out of the way, it never becomes the backup of the next save, and
// nothing of its size is copied. Answers the line to report.
std::string set_aside_oversized_file(const std::filesystem::path& path);

} // namespace kravel
