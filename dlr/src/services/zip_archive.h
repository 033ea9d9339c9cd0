// Reading zip archives held in memory (a mapped file): the central directory, written from the
// published ZIP format with its ZIP64 extensions, and the data of one entry. Every offset, length
// and size taken from the archive is checked against the archive's size before use.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dlr/services/file_system_zip.h"

namespace DLR::zip {

// Entries larger than this (uncompressed) are left out of an index, so that no caller sizes a
// buffer from a forged size.
constexpr uint64_t MaxEntrySize = uint64_t(512) << 20;

// One record of the central directory, with the ZIP64 values applied.
struct CentralDirectoryEntry {
    std::string name;
    uint16_t versionMadeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t externalAttributes = 0;
};

// Finds the end record and reads every central-directory record in order. False when there is
// no end record or a record lies outside the directory or the archive.
bool readCentralDirectory(const uint8_t *archive, uint64_t archiveSize, std::vector<CentralDirectoryEntry> &entries);

// The first byte of an entry's stored data: the local header at `localHeaderOffset` is inside
// the archive and has its signature, and the data (`compressedSize` bytes after the header, its
// name and its extra field) ends inside the archive. Null otherwise.
const uint8_t *entryData(const uint8_t *archive, uint64_t archiveSize, uint64_t localHeaderOffset,
                         uint64_t compressedSize);

// The index of a pack: regular files under `basePath` ("" or a folder with '/' appended), with
// '\\' read as '/', of the stored, deflate and zstd methods, readable (data inside the archive),
// not encrypted and at most MaxEntrySize; stored entries have equal sizes. A later duplicate
// replaces an earlier one. False when the central directory cannot be read.
bool buildIndex(const uint8_t *archive, uint64_t archiveSize, const std::string &basePath,
                std::unordered_map<std::string, FileSystemZipEntry> &index);

// Copies or decompresses an indexed entry into `destination`; true only when exactly its
// uncompressed size came out of a complete stream.
bool loadEntry(const uint8_t *archive, uint64_t archiveSize, const FileSystemZipEntry &entry, uint8_t *destination,
               size_t destinationSize);

} // namespace DLR::zip
