#include <gtest/gtest.h>

#include "fixtures.h"
#include "kravel/mods/file_handle.h"

namespace fs = std::filesystem;
using namespace kravel::mods;
using namespace modtest;

namespace {

std::string str(const std::vector<char>& v) { return std::string(v.begin(), v.end()); }

} // namespace

TEST(ZipModFileHandle, ReadsStoredAndDeflatedEntriesByExactName) {
    TempDir dir;
    std::string big(100000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i * 31);
    make_zip(dir / "m.kvx", {{"mod.json", "{}", Method::Stored},
                             {"data/big.bin", big, Method::Deflated},
                             {"empty.txt", "", Method::Stored}});
    ModOpenError err = ModOpenError::DuplicateMod;
    ZipModFileHandle zip(dir / "m.kvx", err);
    ASSERT_EQ(err, ModOpenError::Good);

    bool exists = false;
    EXPECT_EQ(str(zip.read_file("mod.json", exists)), "{}");
    EXPECT_TRUE(exists);
    EXPECT_EQ(str(zip.read_file("data/big.bin", exists)), big);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(zip.read_file("empty.txt", exists).empty());
    EXPECT_TRUE(exists);

    for (const char* missing : {"MOD.JSON", "./mod.json", "/mod.json", "big.bin", "data"}) {
        exists = true;
        EXPECT_TRUE(zip.read_file(missing, exists).empty()) << missing;
        EXPECT_FALSE(exists) << missing;
        EXPECT_FALSE(zip.file_exists(missing)) << missing;
    }
    EXPECT_TRUE(zip.file_exists("data/big.bin"));
    EXPECT_TRUE(zip.file_exists_ignore_case("MOD.JSON"));
    EXPECT_EQ(zip.entry_count(), 3u);
    std::string name;
    ASSERT_TRUE(zip.entry_name(1, name));
    EXPECT_EQ(name, "data/big.bin");
}

TEST(ZipModFileHandle, OpensFromMemoryWithoutCopying) {
    TempDir dir;
    make_zip(dir / "m.zip", {{"mod.json", "hello"}});
    std::string image = read_text(dir / "m.zip");
    ModOpenError err;
    ZipModFileHandle zip(image.data(), image.size(), err);
    ASSERT_EQ(err, ModOpenError::Good);
    bool exists = false;
    EXPECT_EQ(str(zip.read_file("mod.json", exists)), "hello");

    std::string junk = "not a zip at all";
    ZipModFileHandle bad(junk.data(), junk.size(), err);
    EXPECT_EQ(err, ModOpenError::InvalidZipFile);
}

TEST(ZipModFileHandle, OpeningErrors) {
    TempDir dir;
    write_text(dir / "junk.kvx", "this is plain text, not an archive");
    ModOpenError err;
    ZipModFileHandle junk(dir / "junk.kvx", err);
    EXPECT_EQ(err, ModOpenError::InvalidZipFile);
    ZipModFileHandle missing(dir / "nothing.kvx", err);
    EXPECT_EQ(err, ModOpenError::ErrorReadingModFiles);
    bool exists = true;
    EXPECT_TRUE(missing.read_file("mod.json", exists).empty());
    EXPECT_FALSE(exists);
}

TEST(ZipModFileHandle, RefusesEncryptedUnsupportedAndDamagedEntries) {
    TempDir dir;
    make_encrypted_zip(dir / "enc.kvx", "mod.json", "{\"secret\": true}");
    make_zip(dir / "bz.kvx", {{"mod.json", "{}", Method::Bzip2}});
    make_zip(dir / "crc.kvx", {{"mod.json", "{\"abcdefgh\": 1}", Method::Stored}});
    // Flip one byte of the stored data so that its CRC-32 no longer matches.
    std::string image = read_text(dir / "crc.kvx");
    auto at = image.find("abcdefgh");
    ASSERT_NE(at, std::string::npos);
    image[at] = 'X';
    write_text(dir / "crc.kvx", image);

    struct Case { const char* file; const char* reason; };
    for (const Case& c : {Case{"enc.kvx", "encrypted"}, Case{"bz.kvx", "compression"},
                          Case{"crc.kvx", "CRC"}}) {
        ModOpenError err;
        ZipModFileHandle zip(dir / c.file, err);
        ASSERT_EQ(err, ModOpenError::Good) << c.file;
        EXPECT_TRUE(zip.file_exists("mod.json"));
        bool exists = true;
        EXPECT_TRUE(zip.read_file("mod.json", exists).empty()) << c.file;
        EXPECT_FALSE(exists) << c.file;
        EXPECT_NE(zip.last_error().find(c.reason), std::string::npos) << c.file << ": " << zip.last_error();
    }
}

TEST(ZipModFileHandle, ExtractionStopsAtTheSizeCap) {
    TempDir dir;
    make_zip(dir / "m.zip", {{"a.bin", std::string(5000, 'a')}});
    ModOpenError err;
    ZipModFileHandle zip(dir / "m.zip", err);
    std::size_t written = 0;
    auto sink = [&](std::uint64_t, const void*, std::size_t n) { written += n; return n; };
    EXPECT_FALSE(zip.extract_entry(0, sink, 4999));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(zip.extract_entry(0, sink, 5000));
    EXPECT_EQ(written, 5000u);
    // A writer that fails makes the extraction fail.
    EXPECT_FALSE(zip.extract_entry(0, [](std::uint64_t, const void*, std::size_t) { return std::size_t{0}; }));
}

TEST(LooseModFileHandle, ReadsRegularFilesOnly) {
    TempDir dir;
    fs::path root = dir / "mod";
    write_text(root / "mod.json", "{}");
    write_text(root / "empty.bin", "");
    write_text(root / "sub/inner.txt", "inner");

    ModOpenError err;
    auto handle = make_loose_mod_file_handle(root, err);
    ASSERT_EQ(err, ModOpenError::Good);
    bool exists = false;
    EXPECT_EQ(str(handle->read_file("mod.json", exists)), "{}");
    EXPECT_TRUE(exists);
    EXPECT_TRUE(handle->read_file("empty.bin", exists).empty());
    EXPECT_TRUE(exists);
    EXPECT_EQ(str(handle->read_file("sub/inner.txt", exists)), "inner");
    EXPECT_TRUE(handle->read_file("sub", exists).empty());
    EXPECT_FALSE(exists);
    EXPECT_FALSE(handle->file_exists("sub"));
    EXPECT_FALSE(handle->file_exists("missing"));

    LooseModFileHandle not_dir(root / "mod.json", err);
    EXPECT_EQ(err, ModOpenError::NotAFileOrFolder);
}

TEST(LooseModFileHandle, NeverReadsOutsideItsFolder) {
    TempDir dir;
    fs::path root = dir / "mod";
    write_text(root / "mod.json", "{}");
    write_text(dir / "secret.txt", "secret");
    fs::create_directories(dir / "outside");
    write_text(dir / "outside/x.txt", "outside");
    fs::create_symlink(dir / "secret.txt", root / "link.txt");
    fs::create_directory_symlink(dir / "outside", root / "linkdir");
    write_text(root / "real.txt", "real");
    fs::create_symlink("real.txt", root / "inner_link.txt");

    ModOpenError err;
    LooseModFileHandle handle(root, err);
    ASSERT_EQ(err, ModOpenError::Good);
    for (const std::string& name : {std::string("../secret.txt"), (dir / "secret.txt").string(),
                                    std::string("link.txt"), std::string("linkdir/x.txt"),
                                    std::string("sub/../../secret.txt")}) {
        bool exists = true;
        EXPECT_TRUE(handle.read_file(name, exists).empty()) << name;
        EXPECT_FALSE(exists) << name;
        EXPECT_FALSE(handle.file_exists(name)) << name;
    }
    bool exists = false;
    EXPECT_EQ(str(handle.read_file("inner_link.txt", exists)), "real");
}

TEST(ZipModFileHandle, ADeclaredSizeIsCappedBeforeExtraction) {
    TempDir dir;
    make_zip(dir / "m.kvx", {{"mod.json", std::string(300, 'z'), Method::Deflated}});
    // Claim 2 GiB of uncompressed data in the local and the central header.
    std::string image = read_text(dir / "m.kvx");
    auto patch = [&](const char* signature, std::size_t field) {
        std::size_t at = image.find(signature, 0);
        ASSERT_NE(at, std::string::npos);
        const char size[4] = {'\xF0', '\xFF', '\xFF', '\x7F'};
        image.replace(at + field, 4, size, 4);
    };
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    write_text(dir / "m.kvx", image);

    ModOpenError err;
    ZipModFileHandle zip(dir / "m.kvx", err);
    ASSERT_EQ(err, ModOpenError::Good);
    bool exists = true;
    EXPECT_TRUE(zip.read_file("mod.json", exists).empty());
    EXPECT_FALSE(exists);
    EXPECT_NE(zip.last_error().find("larger than"), std::string::npos) << zip.last_error();
    // Streaming it out stops where the real data ends.
    std::size_t written = 0;
    EXPECT_FALSE(zip.extract_entry(0, [&](std::uint64_t, const void*, std::size_t n) { written += n; return n; }));
    EXPECT_LE(written, 300u);
}

namespace {

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Patches little-endian fields of a zip written by zipfile: the central directory records
// of entries `first` and `second`.
std::string patch_script(const fs::path& path, const std::string& body) {
    return "import struct\n"
           "p = bytes.fromhex('" + [&] {
               std::string h;
               for (unsigned char c : path.string()) {
                   static const char* d = "0123456789abcdef";
                   h += d[c >> 4];
                   h += d[c & 15];
               }
               return h;
           }() + "').decode()\n"
           "b = bytearray(open(p, 'rb').read())\n"
           "cd = [i for i in range(len(b) - 3) if b[i:i+4] == b'PK\\x01\\x02']\n" +
           body + "open(p, 'wb').write(b)\n";
}

} // namespace

// Entries that share or overlap their bytes unpack a small archive without bound: refused,
// whether the archive is a file or in memory. Sound archives, zip64 ones too, still open.
TEST(ZipModFileHandle, OverlappingEntriesAreRefused) {
    TempDir dir;
    const std::vector<ZipEntry> entries = {{"a.bin", std::string(1000, 'a'), Method::Stored},
                                           {"b.bin", std::string(1000, 'b'), Method::Stored}};
    make_zips({{dir / "same_header.kvx", entries}, {dir / "inside.kvx", entries}, {dir / "sound.kvx", entries}});
    // b's record points at a's local header.
    run_python(patch_script(dir / "same_header.kvx", "b[cd[1] + 42:cd[1] + 46] = b[cd[0] + 42:cd[0] + 46]\n"));
    // a's data is said to run on over b's header and data.
    run_python(patch_script(dir / "inside.kvx", "b[cd[0] + 20:cd[0] + 24] = struct.pack('<I', 2000)\n"
                                                "b[cd[0] + 24:cd[0] + 28] = struct.pack('<I', 2000)\n"));
    // Small limits make zipfile write zip64 end records and zip64 sizes and offsets.
    run_python("import zipfile\n"
               "zipfile.ZIP64_LIMIT = 10\n"
               "zipfile.ZIP_FILECOUNT_LIMIT = 1\n"
               "z = zipfile.ZipFile('" + (dir / "zip64.kvx").string() + "', 'w')\n"
               "for i in range(5): z.writestr('e%d' % i, b'x' * 100)\n"
               "z.writestr('mod.json', b'{}')\n"
               "z.close()\n");

    for (const char* name : {"same_header.kvx", "inside.kvx"}) {
        SCOPED_TRACE(name);
        ModOpenError err = ModOpenError::Good;
        ZipModFileHandle from_file(dir / name, err);
        EXPECT_EQ(err, ModOpenError::InvalidZipFile);
        EXPECT_FALSE(from_file.is_open());
        const std::string image = read_text(dir / name);
        err = ModOpenError::Good;
        ZipModFileHandle from_memory(image.data(), image.size(), err);
        EXPECT_EQ(err, ModOpenError::InvalidZipFile);
    }
    for (const char* name : {"sound.kvx", "zip64.kvx"}) {
        SCOPED_TRACE(name);
        ModOpenError err = ModOpenError::InvalidZipFile;
        ZipModFileHandle zip(dir / name, err);
        EXPECT_EQ(err, ModOpenError::Good);
        EXPECT_TRUE(zip.file_exists(name == std::string("sound.kvx") ? "b.bin" : "mod.json"));
    }
}

// A small archive may bring into memory what it holds up to a budget of its own, however
// well its entries compress.
TEST(ZipModFileHandle, WhatAModReadsIntoMemoryIsBudgeted) {
    TempDir dir;
    make_zip(dir / "m.kvx", {{"huge.bin", "", Method::Deflated, 100u << 20},
                             {"half.bin", "", Method::Deflated, 40u << 20},
                             {"small.bin", "abc"}});
    ASSERT_LT(fs::file_size(dir / "m.kvx"), 1u << 20);
    ModOpenError err;
    ZipModFileHandle zip(dir / "m.kvx", err);
    ASSERT_EQ(err, ModOpenError::Good);
    EXPECT_EQ(zip.memory_budget_left(), zip_budget_floor);
    bool exists = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(zip.read_file("huge.bin", exists).empty());
    EXPECT_FALSE(exists);
    EXPECT_EQ(zip.read_file("half.bin", exists).size(), 40u << 20);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(zip.read_file("half.bin", exists).empty()); // 24 MiB are left
    EXPECT_FALSE(exists);
    const std::string err_text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(str(zip.read_file("small.bin", exists)), "abc");
    EXPECT_EQ(zip.memory_budget_left(), zip_budget_floor - (40u << 20) - 3);
    EXPECT_NE(err_text.find("[ZORVA] mod " + (dir / "m.kvx").string() + ": huge.bin is not read"), std::string::npos)
        << err_text;

    // A per-file cap below the budget (thumbnails) reads a larger file as absent.
    ZipModFileHandle again(dir / "m.kvx", err);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(again.read_file_at_most("half.bin", exists, 16u << 20).empty());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(exists);
    EXPECT_EQ(again.memory_budget_left(), zip_budget_floor);
}

// A zip on disk is open only while it is used: opened mods hold no descriptors, and a file
// changed on disk since is not read as if it were the one that was checked.
TEST(ZipModFileHandle, HoldsNoDescriptorBetweenUses) {
    TempDir dir;
    make_zip(dir / "m.kvx", {{"mod.json", "{}"}, {"data.bin", "data"}});
    const std::size_t before = open_descriptors();
    std::vector<std::unique_ptr<ZipModFileHandle>> handles;
    for (int i = 0; i < 50; ++i) {
        ModOpenError err;
        handles.push_back(std::make_unique<ZipModFileHandle>(dir / "m.kvx", err));
        ASSERT_EQ(err, ModOpenError::Good);
        bool exists = false;
        EXPECT_EQ(str(handles.back()->read_file("data.bin", exists)), "data");
        EXPECT_TRUE(handles.back()->file_exists("mod.json"));
    }
    EXPECT_EQ(open_descriptors(), before);
    {
        ZipModFileHandle::KeepOpen hold(*handles[0]);
        EXPECT_TRUE(handles[0]->file_exists("mod.json"));
        EXPECT_TRUE(handles[0]->holds_archive());
        EXPECT_EQ(open_descriptors(), before + 1);
    }
    EXPECT_FALSE(handles[0]->holds_archive());

    make_zip(dir / "m.kvx", {{"mod.json", "{\"other\": true}"}, {"data.bin", "changed data"}});
    bool exists = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(handles[1]->read_file("data.bin", exists).empty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(exists);
    EXPECT_NE(err.find("changed on disk"), std::string::npos) << err;
}
