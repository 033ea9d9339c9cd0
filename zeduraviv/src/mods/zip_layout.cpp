/*
 * Walks an archive's records from back to front without unpacking anything: the end record places
 * the central directory, the directory places the local headers, and those headers give the byte
 * ranges that must not meet. A size or offset taken from the archive is checked against a limit
 * before it sizes a buffer or places a read. Zip64 records, where present, replace the 32-bit
 * values. The first rule that fails ends the check with a reason and an empty name list.
 */
#include "zip_layout.h"

#include <algorithm>

namespace kravel::mods {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t directory_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t directory_header_size = 46;
constexpr std::size_t local_header_size = 30;
// A 32-bit size or offset holding this value says that the real one is in the zip64 extra field.
constexpr std::uint32_t escape32 = 0xFFFFFFFF;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// a + b <= limit, without overflow.
bool fits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a <= limit && b <= limit - a; }

// Half-open byte range of one entry, from its local header to the end of its compressed data.
struct Span {
    std::uint64_t begin;
    std::uint64_t end;
};

} // namespace

bool check_zip_layout(const ZipByteReader& read, std::uint64_t archive_size, std::vector<std::string>& names,
                      std::string& problem) {
    names.clear();
    // Clearing the names here keeps a failed check from handing back a partial list; the false
    // result lets the checks below return it directly.
    auto refuse = [&](const char* why) {
        problem = why;
        names.clear();
        return false;
    };
    if (archive_size < end_size) return refuse("it is too short to be a zip archive");

    // The end record: the last signature whose comment fits the archive.
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(archive_size, end_size + 0xFFFF));
    std::vector<unsigned char> tail(tail_size);
    const std::uint64_t tail_start = archive_size - tail_size;
    if (!read(tail_start, tail.data(), tail_size)) return refuse("its end cannot be read");
    // Starts one past the last possible position because the loop test decrements before the body
    // runs: a 22-byte archive starts at 1 and looks at 0.
    std::size_t at = tail_size - end_size + 1;
    bool found = false;
    while (at-- > 0) {
        const unsigned char* p = tail.data() + at;
        // The comment length must fit what follows, so a signature that merely appears inside a
        // comment is passed over when its supposed length runs past the end.
        if (le32(p) == end_signature && at + end_size + le16(p + 20) <= tail_size) {
            found = true;
            break;
        }
    }
    if (!found) return refuse("it has no end of central directory record");
    const unsigned char* end = tail.data() + at;
    const std::uint64_t end_offset = tail_start + at;
    if (le16(end + 4) != 0 || le16(end + 6) != 0) return refuse("it spans several disks");
    std::uint64_t entries = le16(end + 10);
    std::uint64_t directory_size = le32(end + 12);
    std::uint64_t directory_offset = le32(end + 16);
    std::uint64_t directory_limit = end_offset; // the directory ends before this

    if (end_offset >= zip64_locator_size) {
        unsigned char locator[zip64_locator_size];
        if (!read(end_offset - zip64_locator_size, locator, sizeof locator)) return refuse("its end cannot be read");
        if (le32(locator) == zip64_locator_signature) {
            const std::uint64_t record_offset = le64(locator + 8);
            unsigned char record[zip64_end_size];
            if (!fits(record_offset, zip64_end_size, end_offset - zip64_locator_size) ||
                !read(record_offset, record, sizeof record) || le32(record) != zip64_end_signature) {
                return refuse("its zip64 end record is damaged");
            }
            entries = le64(record + 32);
            directory_size = le64(record + 40);
            directory_offset = le64(record + 48);
            directory_limit = record_offset;
        }
    }
    if (!fits(directory_offset, directory_size, directory_limit)) {
        return refuse("its central directory lies outside the archive");
    }
    if (directory_size > max_zip_directory_size) return refuse("its central directory is too large");
    // An entry takes at least 46 bytes, so a 100-byte directory can hold no more than 2; this also
    // bounds the reserves below.
    if (entries > directory_size / directory_header_size) return refuse("it claims more entries than it holds");

    std::vector<unsigned char> directory(static_cast<std::size_t>(directory_size));
    if (directory_size > 0 && !read(directory_offset, directory.data(), directory.size())) {
        return refuse("its central directory cannot be read");
    }
    std::vector<Span> spans;
    spans.reserve(static_cast<std::size_t>(entries));
    names.reserve(static_cast<std::size_t>(entries));
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        // pos never passes the directory's size, because a record is checked whole before pos
        // moves over it, so this subtraction cannot wrap.
        if (directory.size() - pos < directory_header_size) return refuse("its central directory is cut short");
        const unsigned char* h = directory.data() + pos;
        if (le32(h) != directory_signature) return refuse("its central directory is damaged");
        std::uint64_t compressed = le32(h + 20);
        std::uint64_t uncompressed = le32(h + 24);
        const std::size_t name_size = le16(h + 28);
        const std::size_t extra_size = le16(h + 30);
        const std::size_t comment_size = le16(h + 32);
        std::uint64_t local_offset = le32(h + 42);
        const std::size_t record_size = directory_header_size + name_size + extra_size + comment_size;
        if (directory.size() - pos < record_size) return refuse("its central directory is cut short");
        names.emplace_back(reinterpret_cast<const char*>(h + directory_header_size), name_size);

        // Sizes and offsets too large for 32 bits are in the zip64 extra field, in this order.
        if (compressed == escape32 || uncompressed == escape32 || local_offset == escape32) {
            const unsigned char* x = h + directory_header_size + name_size;
            std::size_t left = extra_size;
            bool read_zip64 = false;
            while (left >= 4) {
                const std::uint16_t id = le16(x);
                const std::size_t size = le16(x + 2);
                if (size > left - 4) break;
                if (id == 0x0001) {
                    const unsigned char* v = x + 4;
                    std::size_t have = size;
                    // Only escaped fields take 8 bytes here. With uncompressed and local_offset
                    // escaped, the first 8 bytes are the uncompressed size and the next 8 the
                    // offset, while compressed keeps its 32-bit value.
                    for (std::uint64_t* field : {&uncompressed, &compressed, &local_offset}) {
                        if (*field != escape32) continue;
                        if (have < 8) return refuse("an entry's zip64 sizes are damaged");
                        *field = le64(v);
                        v += 8;
                        have -= 8;
                    }
                    read_zip64 = true;
                    break;
                }
                x += 4 + size;
                left -= 4 + size;
            }
            if (!read_zip64) return refuse("an entry's zip64 sizes are missing");
        }

        unsigned char local[local_header_size];
        if (!fits(local_offset, local_header_size, directory_offset) || !read(local_offset, local, sizeof local) ||
            le32(local) != local_signature) {
            return refuse("an entry's local header is missing or damaged");
        }
        // The name and extra lengths come from the local header, as they may differ from the
        // directory's. A header at 0 with a 5-byte name and no extra puts the data at 35; 100
        // compressed bytes make the span 0 to 135.
        const std::uint64_t data = local_offset + local_header_size + le16(local + 26) + le16(local + 28);
        if (!fits(data, compressed, directory_offset)) return refuse("an entry's data runs into the central directory");
        spans.push_back({local_offset, data + compressed});
        pos += record_size;
    }

    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // After sorting by start, comparing neighbours is enough: if two spans overlap anywhere, some
    // adjacent pair does too. Spans that merely touch, such as 0 to 135 and 135 to 200, pass.
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end) return refuse("two of its entries overlap");
    }
    return true;
}

} // namespace kravel::mods
