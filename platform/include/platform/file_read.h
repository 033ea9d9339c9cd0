// Reading a whole file that comes from outside (settings, mods): bounded, and never
// blocked by a FIFO or a device put in the file's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class FileReadStatus {
    Ok,
    Missing,    // nothing at the path (a dangling link included)
    NotRegular, // a directory, FIFO, socket or device
    TooLarge,   // more than the given number of bytes
    Error,      // it cannot be opened or read; `error` says why
};

struct FileReadResult {
    FileReadStatus status = FileReadStatus::Missing;
    std::string error; // the system's text for Error (and the kind of entry for NotRegular)
    bool cut = false;  // read_regular_file_start: the file goes on past the bytes read
};

// Bytes in anonymous pages of their own: the pages of a part already used can be handed back
// while the rest is still read (a long document parsed front to back). Move-only.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;

    void clear();
    // Keeps the first bytes; new ones read as zero. Throws std::bad_alloc when no memory.
    void resize(std::size_t size);
    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Hands the whole pages before `offset` back to the system; they read as zero afterwards.
    void release_before(std::size_t offset);

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads the regular file at `path` (links followed) into `out`, at most `max_bytes`.
// The file is opened without blocking and checked on the open descriptor, so nothing
// swapped in between can make it wait or read an unbounded stream. `out` is emptied
// unless the result is Ok.
FileReadResult read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& out);
// The same into pages that can be handed back as they are used.
FileReadResult read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, PageBuffer& out);
// The same into bytes (ROM images).
FileReadResult read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                 std::vector<std::uint8_t>& out);
// The first `max_bytes` bytes of the regular file at `path`, opened and checked as above: a
// longer file is Ok with `cut` set, and nothing past the bound is read.
FileReadResult read_regular_file_start(const std::filesystem::path& path, std::size_t max_bytes, std::string& out);

} // namespace platform
