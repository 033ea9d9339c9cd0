// Read-only memory mappings of whole files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// Why a mapping could not be made: the system call that failed and its errno.
struct FileMappingFailure {
    std::string call;   // "open", "fstat" or "mmap"
    int error = 0;
};

// A whole file mapped read-only and shared, so that several threads may read it at once.
// The file may be replaced or removed on disk while it is mapped; changing it in place
// while mapped is not supported (reads past a shrunk end would fault).
class ReadOnlyFileMapping {
public:
    ReadOnlyFileMapping() = default;
    ~ReadOnlyFileMapping();
    ReadOnlyFileMapping(const ReadOnlyFileMapping &) = delete;
    ReadOnlyFileMapping &operator=(const ReadOnlyFileMapping &) = delete;
    ReadOnlyFileMapping(ReadOnlyFileMapping &&other) noexcept;
    ReadOnlyFileMapping &operator=(ReadOnlyFileMapping &&other) noexcept;

    // Maps the regular file at `path`, replacing any earlier mapping. False with the failed
    // call in `failure` when it cannot; nothing stays open then. An empty file maps to an
    // empty view (data() not null, size() 0).
    bool open(const std::filesystem::path &path, FileMappingFailure *failure = nullptr);
    void close();

    bool is_open() const { return data_ != nullptr; }
    const std::uint8_t *data() const { return data_; }
    std::uint64_t size() const { return size_; }

private:
    const std::uint8_t *data_ = nullptr;
    std::uint64_t size_ = 0;
};

} // namespace platform
