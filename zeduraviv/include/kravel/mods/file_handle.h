// Uniform read access to the files of one mod: a zip archive (on disk or in
// memory) or a folder.
#pragma once

#include <cstdint>
#include <cstdio>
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

struct ModFileHandle {
    virtual ~ModFileHandle() = default;
    // The whole content of a file given relative to the mod's root; exists is
    // false (and the result empty) when it is missing or cannot be read.
    virtual std::vector<char> read_file(const std::string& filepath, bool& exists) = 0;
    virtual bool file_exists(const std::string& filepath) = 0;
};

struct ZipModFileHandle : ModFileHandle {
    // Receives extracted bytes at an offset into the entry; returns the count
    // written, anything short of it stops the extraction.
    using WriteCallback = std::function<std::size_t(std::uint64_t offset, const void* data, std::size_t size)>;

    ZipModFileHandle(const std::filesystem::path& zip_path, ModOpenError& error);
    // The span is not copied and must outlive the handle.
    ZipModFileHandle(const void* data, std::size_t size, ModOpenError& error);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    std::vector<char> read_file(const std::string& filepath, bool& exists) override;
    bool file_exists(const std::string& filepath) override;

    bool is_open() const { return archive != nullptr; }
    std::uint64_t entry_count() const;
    // The stored name of an entry, unmodified; false when it cannot be read.
    bool entry_name(std::uint64_t index, std::string& name) const;
    // True when an entry has this name, ignoring letter case.
    bool file_exists_ignore_case(const std::string& filepath) const;
    // Streams one entry (at most max_size bytes after inflation) to the
    // callback; false on an encrypted entry, a compression method other than
    // stored or deflate, a size above the cap, a CRC mismatch or a short write.
    bool extract_entry(std::uint64_t index, const WriteCallback& write,
                       std::uint64_t max_size = max_zip_extract_size);
    // Why the last failed read or extraction failed, for diagnostics.
    const std::string& last_error() const { return error_text; }

    std::FILE* file = nullptr;   // owned by the zip reader once it is open
    zip* archive = nullptr;
    std::filesystem::path source_path;

private:
    bool check_entry(std::uint64_t index, std::uint64_t max_size, std::uint64_t& size);
    std::string error_text;
};

struct LooseModFileHandle : ModFileHandle {
    LooseModFileHandle(const std::filesystem::path& root, ModOpenError& error);

    std::vector<char> read_file(const std::string& filepath, bool& exists) override;
    bool file_exists(const std::string& filepath) override;

    std::filesystem::path root_path;

private:
    // The full path of a file of the mod, or empty when the name would leave
    // the mod's folder (absolute, "..", or a link that points outside it).
    std::filesystem::path resolve(const std::string& filepath) const;
};

std::unique_ptr<LooseModFileHandle> make_loose_mod_file_handle(const std::filesystem::path& root,
                                                               ModOpenError& error);

} // namespace kravel::mods
