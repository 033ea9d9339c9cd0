// Uniform read access to the files of one mod: a zip archive (on disk or in
// memory) or a folder.
//
// Everything a mod's files bring into memory counts against the mod's budget, so that a small
// archive cannot fill the memory however it is packed; a zip on disk is opened only while it
// is used, so that opened mods hold no file descriptors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kravel/mods/errors.h"

struct zip;

namespace kravel::mods {

// Largest file that read_file brings into memory; larger ones read as absent.
inline constexpr std::uint64_t max_mod_file_read_size = 512ull << 20;
// Largest archive entry that is extracted to disk (bundles of the installer).
inline constexpr std::uint64_t max_zip_extract_size = 8ull << 30;
// What one mod may bring into memory in all: a folder mod this much, a zip mod
// zip_expansion_allowance times its archive's size, at least zip_budget_floor and at most this.
inline constexpr std::uint64_t max_mod_memory_budget = 1ull << 30;
inline constexpr std::uint64_t zip_expansion_allowance = 32;
inline constexpr std::uint64_t zip_budget_floor = 64ull << 20;

// The budget of an archive of `archive_size` bytes, for what it may unpack in all.
std::uint64_t zip_unpack_budget(std::uint64_t archive_size, std::uint64_t ceiling);

struct ModFileHandle {
    virtual ~ModFileHandle() = default;
    // The whole content of a file given relative to the mod's root; exists is
    // false (and the result empty) when it is missing or cannot be read.
    virtual std::vector<char> read_file(const std::string& filepath, bool& exists) {
        return read_file_at_most(filepath, exists, max_mod_file_read_size);
    }
    virtual bool file_exists(const std::string& filepath) = 0;
    // Whether anything stands at the name, a file or not (a FIFO, a folder, a link): a mod
    // holds the content kind then, and reading it names why it cannot be read.
    virtual bool entry_present(const std::string& filepath) { return file_exists(filepath); }
    // As read_file, for a file of at most max_size bytes: a larger one reads as absent.
    virtual std::vector<char> read_file_at_most(const std::string& filepath, bool& exists,
                                                std::uint64_t max_size) = 0;

    // What read_file may still bring into memory for this mod.
    std::uint64_t memory_budget_left() const { return memory_budget; }
    // Why the last read of a file the mod has came back empty (too large, damaged, over the
    // budget); empty after a read that succeeded or found no such file.
    const std::string& read_problem() const { return last_read_problem; }

protected:
    // Takes `size` bytes of the budget; false, with a line on standard error naming the mod
    // and the file, when they are not left.
    bool take_from_budget(const std::string& filepath, std::uint64_t size);
    // The mod, for messages.
    virtual std::string describe() const = 0;

    std::uint64_t memory_budget = max_mod_memory_budget;
    std::string last_read_problem;
};

struct ZipModFileHandle : ModFileHandle {
    // Receives extracted bytes at an offset into the entry; returns the count
    // written, anything short of it stops the extraction.
    using WriteCallback = std::function<std::size_t(std::uint64_t offset, const void* data, std::size_t size)>;

    // Refuses (InvalidZipFile) an archive whose entries overlap or lie outside it.
    ZipModFileHandle(const std::filesystem::path& zip_path, ModOpenError& error);
    // The span is not copied and must outlive the handle.
    ZipModFileHandle(const void* data, std::size_t size, ModOpenError& error);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    bool file_exists(const std::string& filepath) override;
    std::vector<char> read_file_at_most(const std::string& filepath, bool& exists, std::uint64_t max_size) override;

    // Keeps a zip on disk open while the returned object lives, for a run of operations;
    // without one each operation opens the archive and closes it again.
    class KeepOpen {
    public:
        explicit KeepOpen(ZipModFileHandle& handle);
        ~KeepOpen();
        KeepOpen(const KeepOpen&) = delete;
        KeepOpen& operator=(const KeepOpen&) = delete;

    private:
        ZipModFileHandle& handle_;
    };
    KeepOpen keep_open() { return KeepOpen(*this); }

    // The archive could be opened and checked when the handle was made.
    bool is_open() const { return valid; }
    // Whether the archive is open at this moment (it holds a file descriptor).
    bool holds_archive() const { return archive != nullptr; }
    std::uint64_t entry_count();
    // The stored name of an entry, unmodified; false when it cannot be read.
    bool entry_name(std::uint64_t index, std::string& name);
    // True when an entry has this name, ignoring letter case.
    bool file_exists_ignore_case(const std::string& filepath);
    // Streams one entry (at most max_size bytes after inflation) to the
    // callback; false on an encrypted entry, a compression method other than
    // stored or deflate, a size above the cap, a CRC mismatch or a short write.
    bool extract_entry(std::uint64_t index, const WriteCallback& write,
                       std::uint64_t max_size = max_zip_extract_size);
    // Why the last failed read or extraction failed, for diagnostics.
    const std::string& last_error() const { return error_text; }
    // The size of the archive in bytes.
    std::uint64_t archive_size() const { return size_bytes; }

    std::filesystem::path source_path;

protected:
    std::string describe() const override;

private:
    // The open archive (opening it when needed); null when it cannot be opened again or the
    // file changed since the handle was made.
    zip* acquire();
    // Closes an archive on disk that no KeepOpen holds.
    void release();
    bool open_archive(bool check_layout);
    bool check_entry(zip* z, std::uint64_t index, std::uint64_t max_size, std::uint64_t& size);

    const void* memory = nullptr; // the span of an archive in memory
    bool in_memory = false;
    zip* archive = nullptr;
    int holds = 0;
    bool valid = false;
    std::uint64_t size_bytes = 0;
    std::filesystem::file_time_type modified{};
    std::string error_text;
};

struct LooseModFileHandle : ModFileHandle {
    LooseModFileHandle(const std::filesystem::path& root, ModOpenError& error);

    bool file_exists(const std::string& filepath) override;
    bool entry_present(const std::string& filepath) override;
    std::vector<char> read_file_at_most(const std::string& filepath, bool& exists, std::uint64_t max_size) override;

    std::filesystem::path root_path;

protected:
    std::string describe() const override;

private:
    // The full path of a file of the mod, or empty when the name would leave
    // the mod's folder (absolute, "..", or a link that points outside it).
    std::filesystem::path resolve(const std::string& filepath) const;
    // Why a name that reads as absent cannot be read: a link to nothing, or a folder on the way
    // that cannot be read (with the system's reason); empty when nothing is there.
    std::string why_unreachable(const std::string& filepath) const;
};

std::unique_ptr<LooseModFileHandle> make_loose_mod_file_handle(const std::filesystem::path& root,
                                                               ModOpenError& error);

} // namespace kravel::mods
