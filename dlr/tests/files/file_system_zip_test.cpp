// Zip texture packs: archives made by zip and python's zipfile (stored, deflated, ZIP64, '\\'
// names, a base folder, unknown methods, zstd entries from libzstd) list and load what python
// reads from them; truncated and crafted archives fail cleanly; loads from many threads agree.
#include "dlr/services/file_system_zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include <zlib.h>

#include "services/zip_archive.h"
#include "zip_fixtures.h"

namespace {

using dlr_test::readFile;
using dlr_test::writeFile;
using dlr_test::ZipFixtures;

// Collects the names in a set so that the order in the archive does not matter. The separate count
// is needed because a set would silently swallow a name listed twice.
std::set<std::string> listing(DLR::FileSystem &fs) {
    std::set<std::string> names;
    size_t count = 0;
    for (DLR::FileSystemIterator it = fs.begin(); !(it == fs.end()); ++it) {
        names.insert(*it);
        count++;
    }
    EXPECT_EQ(count, names.size()) << "a name was listed twice";
    return names;
}

// Compares each fixture with a manifest that gives the expected names, sizes, checksums and
// reference files, and also names that must not be found.
TEST(FileSystemZip, FixturesListAndLoadWhatPythonReads) {
    const nlohmann::json &manifest = ZipFixtures::get().manifest();
    // An empty manifest would let the loops below pass without testing anything.
    ASSERT_GE(manifest.size(), 9u);
    for (const auto &[archive, info] : manifest.items()) {
        SCOPED_TRACE(archive);
        auto fs = DLR::FileSystemZip::create(info["path"].get<std::string>(), info["base"].get<std::string>());
        ASSERT_NE(fs, nullptr);
        std::set<std::string> expected;
        for (const auto &entry : info["entries"]) {
            expected.insert(entry["name"].get<std::string>());
        }
        EXPECT_EQ(listing(*fs), expected);

        for (const auto &entry : info["entries"]) {
            const std::string name = entry["name"];
            SCOPED_TRACE(name);
            const std::vector<uint8_t> reference = readFile(entry["expected"].get<std::string>());
            // Ties the reference file to the manifest first, so a bad fixture is not mistaken for
            // a loading error.
            ASSERT_EQ(reference.size(), entry["size"].get<uint64_t>());
            EXPECT_TRUE(fs->exists(name));
            EXPECT_EQ(fs->makeCanonical(name), name);
            ASSERT_EQ(fs->getSize(name), reference.size());

            // The 16 spare bytes and the 0xCD fill make a write past the entry visible.
            std::vector<uint8_t> buffer(reference.size() + 16, 0xCD);
            ASSERT_TRUE(fs->load(name, buffer.data(), reference.size()));
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), buffer.begin()));
            EXPECT_EQ(crc32(0, buffer.data(), uInt(reference.size())), entry["crc"].get<uint32_t>());
            // Never a byte past the entry, even with room for it.
            std::fill(buffer.begin(), buffer.end(), 0xCD);
            ASSERT_TRUE(fs->load(name, buffer.data(), buffer.size()));
            EXPECT_TRUE(std::all_of(buffer.begin() + reference.size(), buffer.end(), [](uint8_t b) { return b == 0xCD; }));
            // For an empty entry size() - 1 would wrap round to the largest size_t instead of
            // giving a smaller buffer.
            if (!reference.empty()) {
                // A buffer one byte too small is refused rather than filled with the beginning of
                // the entry, unlike a folder pack, which loads a shorter prefix.
                EXPECT_FALSE(fs->load(name, buffer.data(), reference.size() - 1));
            }
        }
        for (const auto &absent : info["absent"]) {
            EXPECT_FALSE(fs->exists(absent.get<std::string>())) << absent;
            EXPECT_EQ(fs->getSize(absent.get<std::string>()), 0u) << absent;
            uint8_t byte;
            // One byte of room is enough here, because a name that is not in the index has to fail
            // whatever the buffer's size.
            EXPECT_FALSE(fs->load(absent.get<std::string>(), &byte, 1)) << absent;
        }
    }
}

TEST(FileSystemZip, MissingOrUnreadableArchivesDoNotOpen) {
    const auto &fixtures = ZipFixtures::get();
    const auto missing = fixtures.folder() / "missing.dlz";
    testing::internal::CaptureStderr();
    EXPECT_EQ(DLR::FileSystemZip::create(missing, ""), nullptr);
    // Error 2 is ENOENT. Capture ends here, so only the message for the missing file is compared.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "open for " + missing.string() + " failed with error 2.\n");

    const auto notZip = fixtures.folder() / "not_a_zip.dlz";
    writeFile(notZip, std::vector<uint8_t>(4096, 'x'));
    EXPECT_EQ(DLR::FileSystemZip::create(notZip, ""), nullptr);
    // A file of no bytes cannot hold even the 22-byte end record.
    writeFile(notZip, {});
    EXPECT_EQ(DLR::FileSystemZip::create(notZip, ""), nullptr);
    // Uses the constructor directly, since create() returns null for such a file. An object that
    // failed to open must still answer calls, as an empty file system.
    DLR::FileSystemZip unopened(notZip, "");
    EXPECT_FALSE(unopened.opened());
    EXPECT_TRUE(unopened.begin() == unopened.end());
    EXPECT_FALSE(unopened.exists("tex.png"));
}

// The fixed-size records of a small archive, found from its end record.
struct Layout {
    std::vector<uint8_t> bytes;
    size_t end = 0;        // end record
    size_t directory = 0;  // first central record
    size_t local = 0;      // first local header
    uint16_t nameLength = 0;

    // Works backwards from the end record, which takes exactly 22 bytes when the archive has no
    // comment. It holds the directory's offset at +16; the first central record holds the name
    // length at +28 and the local header's offset at +42. An archive with a comment or with ZIP64
    // offsets would not fit this layout.
    explicit Layout(std::vector<uint8_t> data) : bytes(std::move(data)) {
        end = bytes.size() - 22;
        directory = get32(end + 16);
        local = get32(directory + 42);
        nameLength = get16(directory + 28);
    }
    // Zip fields are little-endian: the bytes 50 4B 03 04 read as 0x04034B50. The top byte is
    // widened to unsigned first, because shifting a value of 0x80 or more by 24 does not fit a
    // signed int.
    uint32_t get32(size_t at) const { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; }
    uint16_t get16(size_t at) const { return uint16_t(bytes[at] | bytes[at + 1] << 8); }
    // Writes the lowest byte first, so 0x12345678 is stored as 78 56 34 12. The size of the
    // archive and the offsets found earlier do not change.
    void put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(v >> (8 * i));
    }
    void put16(size_t at, uint16_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    }
};

// Opens `bytes` as an archive and reads every entry it lists: nothing may read outside the
// mapping (ASan checks the heap copies below; the mapping itself ends at a page).
size_t openAndReadAll(const std::vector<uint8_t> &bytes, std::unordered_map<std::string, DLR::FileSystemZipEntry> &index) {
    // SIZE_MAX stands for an archive that did not open, which keeps it apart from one that opened
    // but had no loadable entry, 0.
    if (!DLR::zip::buildIndex(bytes.data(), bytes.size(), "", index)) {
        return SIZE_MAX;
    }
    size_t loaded = 0;
    for (const auto &[name, entry] : index) {
        // The buffer below is sized from a field of the archive, so the index must not hold a size
        // above the cap.
        EXPECT_LE(entry.uncompressedSize, DLR::zip::MaxEntrySize);
        std::vector<uint8_t> out(size_t(entry.uncompressedSize));
        // The result is a bool, so this counts the entries that loaded and can never exceed the
        // size of the index.
        loaded += DLR::zip::loadEntry(bytes.data(), bytes.size(), entry, out.data(), out.size());
    }
    return loaded;
}

// Cuts three archives of different kinds at many lengths. An archive may be refused or may open
// with fewer loadable entries, but reading it must stay inside the shortened copy.
TEST(FileSystemZip, TruncatedArchivesFailCleanly) {
    const auto &fixtures = ZipFixtures::get();
    for (const char *name : {"python_deflated.zip", "python_zstd.zip", "infozip_zip64.zip"}) {
        const std::vector<uint8_t> whole = readFile(fixtures.archive(name));
        // Every cut inside the central directory and end records, and a spread over the data.
        std::vector<size_t> cuts;
        // Each length in the last 600 bytes is tried: a 1000-byte archive is cut to 400, 401 and
        // so on up to 999 bytes. A shorter archive is cut from 0. The full length is left out.
        for (size_t n = whole.size() > 600 ? whole.size() - 600 : 0; n < whole.size(); n++) cuts.push_back(n);
        // Gives 0, 997, 1994 and so on, so the empty archive is covered too.
        for (size_t n = 0; n < whole.size(); n += 997) cuts.push_back(n);
        for (size_t n : cuts) {
            // A heap copy of exactly n bytes, so a read beyond the cut leaves the allocation
            // instead of finding the rest of the archive.
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(n));
            std::unordered_map<std::string, DLR::FileSystemZipEntry> index;
            // A cut end record leaves no archive; a cut data area leaves no loadable entry there.
            const size_t loaded = openAndReadAll(cut, index);
            EXPECT_TRUE(loaded == SIZE_MAX || loaded <= index.size()) << name << " cut at " << n;
        }
    }
}

// Overwrites one or two fields at a time in a good archive. Damage confined to one entry must drop
// only that entry, while damage to the directory or end record must refuse the whole archive.
TEST(FileSystemZip, ForgedFieldsKeepEntriesOutOfTheIndex) {
    const auto &fixtures = ZipFixtures::get();
    // Small enough that forged local lengths reach past its end.
    const std::vector<uint8_t> stored = readFile(fixtures.archive("python_deflated.zip"));
    // The local header case sets the name and extra lengths to 65535 each, 131070 together. The
    // file has to be smaller than that for the data's start to fall past its end.
    ASSERT_LT(stored.size(), 2u * 0xFFFF);
    const Layout original(stored);
    // The first local header is expected at the very start of the file, with nothing in front of
    // it.
    ASSERT_EQ(original.local, 0u);
    // The name follows the 46 fixed bytes of a central record.
    const std::string firstName(reinterpret_cast<const char *>(&stored[original.directory + 46]), original.nameLength);

    struct Case {
        const char *what;
        std::function<void(Layout &)> forge;
        bool opens;          // the central directory still reads
        bool firstListed;    // the forged first entry stays in the index
    };
    // The order of the two flags is `opens`, then `firstListed`. A size of 0xFFFFFFFF is the mark
    // that the real size is in a ZIP64 extra field; when that field is absent the whole archive is
    // refused, not just the entry.
    const Case cases[] = {
        {"untouched", [](Layout &) {}, true, true},
        {"local header offset past the end", [](Layout &l) { l.put32(l.directory + 42, uint32_t(l.bytes.size() - 10)); }, true, false},
        {"local header offset far away", [](Layout &l) { l.put32(l.directory + 42, 0xFFFFFFF0); }, true, false},
        {"bad local signature", [](Layout &l) { l.put32(l.local, 0x12345678); }, true, false},
        {"local name length beyond the file", [](Layout &l) { l.put16(l.local + 26, 0xFFFF); l.put16(l.local + 28, 0xFFFF); }, true, false},
        {"compressed size beyond the file",
         [](Layout &l) {
             // Both values stay below the ZIP64 mark 0xFFFFFFFF, so they are read as plain sizes
             // and fail for reaching past the file.
             l.put32(l.directory + 20, 0x7FFFFFFF);
             l.put32(l.directory + 24, 0x7FFFFFFF);
         },
         true, false},
        {"stored with unequal sizes", [](Layout &l) { l.put16(l.directory + 10, 0); }, true, false},
        {"declared size above the cap", [](Layout &l) { l.put32(l.directory + 24, 0xF0000000); }, true, false},
        {"encrypted", [](Layout &l) { l.put16(l.directory + 8, l.get16(l.directory + 8) | 1); }, true, false},
        {"unknown method", [](Layout &l) { l.put16(l.directory + 10, 99); }, true, false},
        {"central name length beyond the directory", [](Layout &l) { l.put16(l.directory + 28, 0xFFFF); }, false, false},
        {"entry count beyond the directory", [](Layout &l) { l.put16(l.end + 10, 0xFFFF); l.put16(l.end + 8, 0xFFFF); }, false, false},
        {"directory offset past the end", [](Layout &l) { l.put32(l.end + 16, 0xFFFFFF00); }, false, false},
        {"directory size past the end", [](Layout &l) { l.put32(l.end + 12, 0x7FFFFFFF); }, false, false},
        {"bad central signature", [](Layout &l) { l.put32(l.directory, 0x02014B51); }, false, false},
        {"comment length beyond the file", [](Layout &l) { l.put16(l.end + 20, 1); }, false, false},
        {"ZIP64 size without its extra field", [](Layout &l) { l.put32(l.directory + 24, 0xFFFFFFFF); }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case, so forgeries do not add up. The offsets are worked out before
        // the forging and stay right even when the field they came from is overwritten.
        Layout forged(stored);
        c.forge(forged);
        std::unordered_map<std::string, DLR::FileSystemZipEntry> index;
        const size_t loaded = openAndReadAll(forged.bytes, index);
        ASSERT_EQ(loaded != SIZE_MAX, c.opens);
        // A refused archive leaves no index worth checking.
        if (!c.opens) {
            continue;
        }
        EXPECT_EQ(index.contains(firstName), c.firstListed);
        // Every other entry is untouched and still loads.
        EXPECT_EQ(loaded, index.size());
        // Without a lower bound an index that had lost every entry would also satisfy the line
        // above, as 0 equals 0.
        EXPECT_GE(index.size(), 3u);

        // The same through a file on disk.
        const auto path = fixtures.folder() / "forged.dlz";
        writeFile(path, forged.bytes);
        auto fs = DLR::FileSystemZip::create(path, "");
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(fs->exists(firstName), c.firstListed);
    }
}

// The declared size is a promise in both directions: the stream must neither end early nor have
// more to give. The entry is altered in memory and the archive's bytes are left as they are.
TEST(FileSystemZip, DeflateMustEndExactlyAtTheDeclaredSize) {
    const auto &fixtures = ZipFixtures::get();
    const std::vector<uint8_t> bytes = readFile(fixtures.archive("python_deflated.zip"));
    std::unordered_map<std::string, DLR::FileSystemZipEntry> index;
    ASSERT_TRUE(DLR::zip::buildIndex(bytes.data(), bytes.size(), "", index));
    // Taken as a copy, because `index` is filled again further down.
    const DLR::FileSystemZipEntry big = index.at("sub/dir/big.bin");
    ASSERT_EQ(big.method, DLR::FileSystemZipEntry::Deflate);
    // The 100 spare bytes make sure that the case with one byte more is refused because of the
    // stream and not for lack of room.
    std::vector<uint8_t> out(size_t(big.uncompressedSize) + 100);

    struct Case {
        const char *what;
        int64_t uncompressedDelta;
        int64_t compressedDelta;
    };
    const Case cases[] = {
        {"the stream ends short of the declared size", +1, 0},
        {"the stream holds more than the declared size", -1, 0},
        {"the stream is cut", 0, -100},
        {"the stream is cut to nothing", 0, -int64_t(big.compressedSize)},
    };
    DLR::FileSystemZipEntry exact = big;
    // The unaltered entry loads, so the failures below come from the deltas alone.
    EXPECT_TRUE(DLR::zip::loadEntry(bytes.data(), bytes.size(), exact, out.data(), out.size()));
    for (const Case &c : cases) {
        DLR::FileSystemZipEntry e = big;
        // The sum is done in signed numbers so that negative deltas work, then turned back to the
        // field's unsigned type.
        e.uncompressedSize = uint64_t(int64_t(e.uncompressedSize) + c.uncompressedDelta);
        e.compressedSize = uint64_t(int64_t(e.compressedSize) + c.compressedDelta);
        EXPECT_FALSE(DLR::zip::loadEntry(bytes.data(), bytes.size(), e, out.data(), out.size())) << c.what;
    }
    // A zstd frame is held to its size the same way.
    const std::vector<uint8_t> zbytes = readFile(fixtures.archive("python_zstd.zip"));
    ASSERT_TRUE(DLR::zip::buildIndex(zbytes.data(), zbytes.size(), "", index));
    DLR::FileSystemZipEntry z = index.at("z/big.bin");
    ASSERT_EQ(z.method, DLR::FileSystemZipEntry::Zstd);
    z.uncompressedSize += 1;
    EXPECT_FALSE(DLR::zip::loadEntry(zbytes.data(), zbytes.size(), z, out.data(), out.size()));
    // The size was one too large, so taking off 2 leaves it one too small.
    z.uncompressedSize -= 2;
    EXPECT_FALSE(DLR::zip::loadEntry(zbytes.data(), zbytes.size(), z, out.data(), out.size()));
}

// Two open archives are shared by all threads, and every load must give the same bytes as its
// reference.
TEST(FileSystemZip, ThreadsLoadingAtOnceReadIdenticalBytes) {
    const auto &fixtures = ZipFixtures::get();
    const nlohmann::json &info = fixtures.manifest()["python_zstd.zip"];
    auto zstd = DLR::FileSystemZip::create(fixtures.archive("python_zstd.zip"), "");
    auto deflated = DLR::FileSystemZip::create(fixtures.archive("python_deflated.zip"), "");
    ASSERT_NE(zstd, nullptr);
    ASSERT_NE(deflated, nullptr);
    const std::vector<uint8_t> referenceZstd = readFile(info["entries"][0]["expected"].get<std::string>());
    const std::string zstdName = info["entries"][0]["name"];
    // This reference is loaded through the archive itself before any thread starts, so the
    // deflated half compares simultaneous loads with a single one. The zstd reference comes from
    // the fixture's own file.
    std::vector<uint8_t> referenceDeflate(deflated->getSize("sub/dir/big.bin"));
    ASSERT_TRUE(deflated->load("sub/dir/big.bin", referenceDeflate.data(), referenceDeflate.size()));

    // 8 * 20 = 160 loads, half of them from each archive.
    constexpr int Threads = 8, Rounds = 20;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; t++) {
        // The shared objects are captured by reference and outlive the threads, which are joined
        // below. `t` is copied because the loop goes on changing it.
        threads.emplace_back([&, t] {
            // Each thread has its own buffer, large enough for either entry.
            std::vector<uint8_t> buffer(std::max(referenceZstd.size(), referenceDeflate.size()));
            for (int r = 0; r < Rounds; r++) {
                // Neighbouring threads use different archives in the same round, and each thread
                // changes over every round: thread 0 starts with zstd, thread 1 with deflate.
                const bool useZstd = (t + r) % 2 == 0;
                DLR::FileSystemZip &fs = useZstd ? *zstd : *deflated;
                const std::vector<uint8_t> &reference = useZstd ? referenceZstd : referenceDeflate;
                // The bytes are compared only after a load that succeeded; a failed load counts as
                // a mismatch by itself.
                if (!fs.load(useZstd ? zstdName : "sub/dir/big.bin", buffer.data(), reference.size()) ||
                    !std::equal(reference.begin(), reference.end(), buffer.begin())) {
                    // Threads only count here, atomically; the one check is made after all of them
                    // have finished.
                    mismatches++;
                }
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
