/*
 * Finds, checks and unpacks the entries of a zip archive held in one block of memory. buildIndex
 * calls readCentralDirectory, which starts from findEndRecord and walks the directory records, and
 * then keeps the entries that loadEntry can handle, keyed by name. loadEntry later takes such an
 * entry, locates its bytes again through entryData and copies or decompresses them, so it needs
 * the same archive the index was built from. The decoders are kept per thread, so loads on
 * different threads share no decoder state.
 */
#include "services/zip_archive.h"

#include <cstring>
#include <limits>

#include <zlib.h>
#include <zstd.h>

namespace DLR::zip {
namespace {

// Signatures as u32 returns them: the archive bytes 50 4B 05 06 read as 0x06054B50.
constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
// Sizes of the fixed parts; names, extra fields and comments vary in length and are added
// separately.
constexpr uint64_t LocalHeaderSize = 30;
constexpr uint64_t CentralHeaderSize = 46;
constexpr uint64_t EndSize = 22;
constexpr uint64_t Zip64EndSize = 56;
constexpr uint64_t Zip64LocatorSize = 20;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint16_t FlagEncrypted = 1 << 0;
constexpr uint16_t FlagStrongEncryption = 1 << 6;
constexpr uint32_t DosDirectoryAttribute = 0x10;

// Bytes are combined one at a time, so p needs no alignment and the byte order of the host does
// not matter. The caller must have checked that the bytes exist.
uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: as a signed int, p[3] << 24 would overflow from 0x80
// upwards.
uint32_t u32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t u64(const uint8_t *p) { return uint64_t(u32(p)) | (uint64_t(u32(p + 4)) << 32); }

// [offset, offset + length) lies inside [0, size).
bool inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

struct EndRecord {
    uint64_t entryCount = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
    uint64_t directoryLimit = 0;  // where the directory must end: the first end record
};

// Searches backwards from the last place where the record fits, so the match nearest the end of
// the archive wins.
bool findEndRecord(const uint8_t *archive, uint64_t size, EndRecord &end) {
    if (size < EndSize) {
        return false;
    }
    // The end record is followed only by its comment (at most 65535 bytes).
    const uint64_t lowest = size - EndSize > 0xFFFF ? size - EndSize - 0xFFFF : 0;
    uint64_t position = size - EndSize;
    // position is unsigned, so the test against lowest must come before the decrement or it could
    // wrap below 0. For a size of 100 the scan runs from 78 down to 0.
    for (;; position--) {
        const uint8_t *p = archive + position;
        // The signature can also occur by chance inside a comment, so the comment length must fit
        // into the bytes that remain.
        if (u32(p) == EndSignature && u16(p + 20) <= size - EndSize - position) {
            break;
        }
        if (position == lowest) {
            return false;
        }
    }
    const uint8_t *p = archive + position;
    end.entryCount = u16(p + 10);
    end.directorySize = u32(p + 12);
    end.directoryOffset = u32(p + 16);
    end.directoryLimit = position;

    // ZIP64: the locator sits right before the end record and names the ZIP64 end record.
    if (position >= Zip64LocatorSize && u32(archive + position - Zip64LocatorSize) == Zip64LocatorSignature) {
        // Once a locator is found it is binding: if it names no valid ZIP64 record lying before
        // it, the archive is refused instead of falling back to the 16- and 32-bit values above.
        const uint64_t locator = position - Zip64LocatorSize;
        const uint64_t recordOffset = u64(archive + locator + 8);
        if (!inside(recordOffset, Zip64EndSize, locator) || u32(archive + recordOffset) != Zip64EndSignature) {
            return false;
        }
        const uint8_t *r = archive + recordOffset;
        end.entryCount = u64(r + 32);
        end.directorySize = u64(r + 40);
        end.directoryOffset = u64(r + 48);
        // The ZIP64 record precedes the ordinary end record, so the directory now has to end
        // earlier.
        end.directoryLimit = recordOffset;
    }
    return inside(end.directoryOffset, end.directorySize, end.directoryLimit);
}

// Applies the ZIP64 extra field to the values saturated in the fixed record.
bool applyZip64Extra(const uint8_t *extra, uint64_t extraSize, CentralDirectoryEntry &entry, bool wantUncompressed,
                     bool wantCompressed, bool wantOffset) {
    // Nothing is saturated, so the extra field is not even parsed and a malformed one does no
    // harm.
    if (!wantUncompressed && !wantCompressed && !wantOffset) {
        return true;
    }
    uint64_t at = 0;
    // Each field is a 2-byte id, a 2-byte length and that many bytes. Fewer than 4 bytes left at
    // the end are ignored.
    while (extraSize - at >= 4) {
        const uint16_t id = u16(extra + at);
        const uint16_t length = u16(extra + at + 2);
        at += 4;
        if (length > extraSize - at) {
            return false;
        }
        if (id == Zip64ExtraId) {
            const uint8_t *field = extra + at;
            uint64_t left = length;
            auto take = [&](uint64_t &value) {
                if (left < 8) {
                    return false;
                }
                value = u64(field);
                field += 8;
                left -= 8;
                return true;
            };
            // The field holds just the saturated values, in this fixed order, so a value that is
            // not wanted must not be consumed. With only the offset saturated it is read from byte
            // 0; with both sizes saturated too, from byte 16.
            return (!wantUncompressed || take(entry.uncompressedSize)) && (!wantCompressed || take(entry.compressedSize)) &&
                   (!wantOffset || take(entry.localHeaderOffset));
        }
        at += length;
    }
    // A saturated value without its ZIP64 field leaves a size or offset unknown, so the record
    // fails.
    return false;
}

struct Inflater {
    z_stream stream{};
    bool ready = false;
    // Negative window bits select raw deflate data, since zip entries carry no zlib header or
    // checksum.
    Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) {
            inflateEnd(&stream);
        }
    }
};

struct ZstdContext {
    ZSTD_DCtx *context = ZSTD_createDCtx();
    // Freeing a null context is allowed, so a failed creation needs no test here.
    ~ZstdContext() { ZSTD_freeDCtx(context); }
};

bool inflateEntry(const uint8_t *source, uint64_t sourceSize, uint8_t *destination, uint64_t size) {
    // zlib counts in uInt; the casts below would silently cut off a larger size.
    if (sourceSize > std::numeric_limits<uInt>::max() || size > std::numeric_limits<uInt>::max()) {
        return false;
    }
    // Set up once per thread; inflateReset then drops whatever state the previous entry left, even
    // one that failed halfway.
    thread_local Inflater inflater;
    if (!inflater.ready || inflateReset(&inflater.stream) != Z_OK) {
        return false;
    }
    uint8_t spare = 0;
    z_stream &s = inflater.stream;
    s.next_in = const_cast<Bytef *>(source);
    s.avail_in = uInt(sourceSize);
    // An empty entry may come with a null destination, which zlib refuses. The spare byte supplies
    // a valid address, and avail_out of 0 keeps it unwritten.
    s.next_out = size > 0 ? destination : &spare;
    s.avail_out = uInt(size);
    // One call with all input and exactly the declared output: the stream must end there.
    const int result = inflate(&s, Z_FINISH);
    return result == Z_STREAM_END && s.total_out == size;
}

bool decompressZstd(const uint8_t *source, uint64_t sourceSize, uint8_t *destination, uint64_t size) {
    thread_local ZstdContext zstd;
    if (zstd.context == nullptr) {
        return false;
    }
    uint8_t spare = 0;
    const size_t result =
        ZSTD_decompressDCtx(zstd.context, size > 0 ? destination : &spare, size_t(size), source, size_t(sourceSize));
    return !ZSTD_isError(result) && result == size;
}

} // namespace

// Records are appended as they are parsed, so after a false result entries may still hold those
// before the bad one.
bool readCentralDirectory(const uint8_t *archive, uint64_t archiveSize, std::vector<CentralDirectoryEntry> &entries) {
    entries.clear();
    EndRecord end;
    if (archive == nullptr || !findEndRecord(archive, archiveSize, end)) {
        return false;
    }
    // Every record takes at least its fixed part: a count beyond that is forged.
    if (end.entryCount > end.directorySize / CentralHeaderSize) {
        return false;
    }
    // The check above keeps this reservation in proportion to the archive: 100 directory bytes
    // allow at most 100 / 46 = 2 records.
    entries.reserve(size_t(end.entryCount));
    const uint8_t *directory = archive + end.directoryOffset;
    uint64_t at = 0;
    for (uint64_t i = 0; i < end.entryCount; i++) {
        if (!inside(at, CentralHeaderSize, end.directorySize) || u32(directory + at) != CentralHeaderSignature) {
            return false;
        }
        const uint8_t *h = directory + at;
        const uint64_t nameLength = u16(h + 28);
        const uint64_t extraLength = u16(h + 30);
        const uint64_t commentLength = u16(h + 32);
        const uint64_t recordSize = CentralHeaderSize + nameLength + extraLength + commentLength;
        // Must pass before the name and extra field are read. recordSize cannot overflow, as each
        // of the three lengths is at most 65535.
        if (!inside(at, recordSize, end.directorySize)) {
            return false;
        }
        CentralDirectoryEntry entry;
        entry.versionMadeBy = u16(h + 4);
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
        entry.crc32 = u32(h + 16);
        entry.compressedSize = u32(h + 20);
        entry.uncompressedSize = u32(h + 24);
        entry.externalAttributes = u32(h + 38);
        entry.localHeaderOffset = u32(h + 42);
        entry.name.assign(reinterpret_cast<const char *>(h + CentralHeaderSize), size_t(nameLength));
        // 0xFFFFFFFF marks a value that was moved to the ZIP64 extra field. The three tests are
        // evaluated before the call, so values replaced inside it do not affect them.
        if (!applyZip64Extra(h + CentralHeaderSize + nameLength, extraLength, entry, entry.uncompressedSize == 0xFFFFFFFF,
                             entry.compressedSize == 0xFFFFFFFF, entry.localHeaderOffset == 0xFFFFFFFF)) {
            return false;
        }
        entries.push_back(std::move(entry));
        at += recordSize;
    }
    return true;
}

const uint8_t *entryData(const uint8_t *archive, uint64_t archiveSize, uint64_t localHeaderOffset,
                         uint64_t compressedSize) {
    if (archive == nullptr || !inside(localHeaderOffset, LocalHeaderSize, archiveSize)) {
        return nullptr;
    }
    const uint8_t *h = archive + localHeaderOffset;
    if (u32(h) != LocalHeaderSignature) {
        return nullptr;
    }
    // The lengths come from the local header because its extra field may differ in length from the
    // central one. A header at 1000 with a 5-byte name and a 4-byte extra field puts the data at
    // 1039.
    const uint64_t dataOffset = localHeaderOffset + LocalHeaderSize + u16(h + 26) + u16(h + 28);
    if (!inside(dataOffset, compressedSize, archiveSize)) {
        return nullptr;
    }
    return archive + dataOffset;
}

bool buildIndex(const uint8_t *archive, uint64_t archiveSize, const std::string &basePath,
                std::unordered_map<std::string, FileSystemZipEntry> &index) {
    index.clear();
    std::vector<CentralDirectoryEntry> entries;
    if (!readCentralDirectory(archive, archiveSize, entries)) {
        return false;
    }
    for (CentralDirectoryEntry &e : entries) {
        std::string name = std::move(e.name);
        for (char &c : name) {
            if (c == '\\') {
                c = '/';
            }
        }
        // Backslashes are already replaced, so a folder name ending in one is recognised as well.
        if ((!name.empty() && name.back() == '/') || (e.externalAttributes & DosDirectoryAttribute) != 0) {
            continue;
        }
        if (!basePath.empty()) {
            // A name shorter than basePath compares unequal. With basePath pack/ the name
            // pack/a/b.png becomes a/b.png.
            if (name.compare(0, basePath.size(), basePath) != 0) {
                continue;
            }
            name.erase(0, basePath.size());
        }
        if (name.empty()) {
            continue;
        }
        FileSystemZipEntry entry;
        switch (e.method) {
        case 0:
            entry.method = FileSystemZipEntry::Stored;
            break;
        case 8:
            entry.method = FileSystemZipEntry::Deflate;
            break;
        case 93:
            entry.method = FileSystemZipEntry::Zstd;
            break;
        default:
            continue;
        }
        if ((e.flags & (FlagEncrypted | FlagStrongEncryption)) != 0 || e.uncompressedSize > MaxEntrySize ||
            (entry.method == FileSystemZipEntry::Stored && e.compressedSize != e.uncompressedSize) ||
            entryData(archive, archiveSize, e.localHeaderOffset, e.compressedSize) == nullptr) {
            continue;
        }
        entry.localHeaderOffset = e.localHeaderOffset;
        entry.compressedSize = e.compressedSize;
        entry.uncompressedSize = e.uncompressedSize;
        entry.crc32 = e.crc32;
        // A later duplicate that was skipped above never gets here and leaves the earlier entry in
        // place.
        index[std::move(name)] = entry;
    }
    return true;
}

bool loadEntry(const uint8_t *archive, uint64_t archiveSize, const FileSystemZipEntry &entry, uint8_t *destination,
               size_t destinationSize) {
    // Checked again here, so the call does not depend on buildIndex having made the entry. A null
    // destination is accepted for an empty entry.
    if (destinationSize < entry.uncompressedSize || entry.uncompressedSize > MaxEntrySize ||
        (destination == nullptr && entry.uncompressedSize > 0)) {
        return false;
    }
    const uint8_t *data = entryData(archive, archiveSize, entry.localHeaderOffset, entry.compressedSize);
    if (data == nullptr) {
        return false;
    }
    switch (entry.method) {
    case FileSystemZipEntry::Stored:
        if (entry.compressedSize != entry.uncompressedSize) {
            return false;
        }
        // memcpy must not be given a null pointer, even for 0 bytes.
        if (entry.uncompressedSize > 0) {
            std::memcpy(destination, data, size_t(entry.uncompressedSize));
        }
        return true;
    case FileSystemZipEntry::Deflate:
        // After a false result the destination may already hold part of the output.
        return inflateEntry(data, entry.compressedSize, destination, entry.uncompressedSize);
    case FileSystemZipEntry::Zstd:
        return decompressZstd(data, entry.compressedSize, destination, entry.uncompressedSize);
    default:
        return false;
    }
}

} // namespace DLR::zip
