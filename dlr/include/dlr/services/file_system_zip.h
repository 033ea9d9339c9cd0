// Texture packs in zip archives (".dlz"), optionally below a folder inside the archive. The
// archive is mapped once and indexed once; entries stored, deflated or compressed with zstd
// are read straight from the mapping into the caller's buffer.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "dlr/services/file_system.h"
#include "dlr/services/read_only_file_mapping.h"

namespace DLR {

struct FileSystemZipEntry {
    enum Method : uint32_t { Stored = 0, Deflate = 1, Zstd = 2 };

    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;  // kept, not checked when reading
    uint32_t method = Stored;
};

class FileSystemZip : public FileSystem {
public:
    // Maps and indexes the archive; `opened()` tells whether that worked. `basePath` (UTF-8,
    // '/' separated, may be empty) selects the folder inside the archive that is the pack.
    FileSystemZip(const std::filesystem::path &archivePath, const std::string &basePath);
    ~FileSystemZip() override;

    // The file system, or null when the archive could not be mapped or its directory read.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path &archivePath, const std::string &basePath);

    bool opened() const;

    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    // Exact, case-sensitive lookup of a '/'-separated path.
    bool load(const std::string &path, uint8_t *destination, size_t destinationSize) const override;
    uint64_t getSize(const std::string &path) const override;
    bool exists(const std::string &path) const override;
    std::string makeCanonical(const std::string &path) const override;

private:
    struct Implementation;
    std::unique_ptr<Implementation> impl;
};

} // namespace DLR
