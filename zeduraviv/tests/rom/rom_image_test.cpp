#include "kravel/files.h"
#include "kravel/game.h"
#include "kravel/rom_contents.h"
#include "kravel/rom_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include "kravel_test/temp_folder.h"

namespace fs = std::filesystem;
using kravel::RomSelectResult;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint64_t test_crc_pair = 0x1122334455667788ull;
const std::string game_name = "BRANDOVIL";

struct TempFolder : kravel_test::TempFolder {
    TempFolder() : kravel_test::TempFolder("kravel_rom") {}
};

// A canonical (big-endian) image: magic, header CRC pair at 0x10, internal name at
// 0x20, pseudo-random body.
Bytes make_image(size_t size, uint64_t crc_pair, const std::string& name, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes rom(size);
    for (auto& b : rom) b = static_cast<uint8_t>(rng());
    const uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(magic, magic + 4, rom.begin());
    for (int i = 0; i < 8; ++i) rom[0x10 + i] = static_cast<uint8_t>(crc_pair >> (56 - 8 * i));
    for (size_t i = 0; i < 20; ++i) rom[0x20 + i] = i < name.size() ? uint8_t(name[i]) : uint8_t(' ');
    return rom;
}

// The same image in the .v64 (halfwords swapped) and .n64 (words reversed) orders,
// built independently of the code under test.
Bytes to_v64(const Bytes& z64) {
    Bytes out(z64);
    for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    return out;
}
Bytes to_n64(const Bytes& z64) {
    Bytes out(z64);
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

void write_bytes(const fs::path& p, const Bytes& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string unique_game_id(const char* stem) {
    static std::atomic<int> counter{0};
    return std::string(stem) + "." + std::to_string(counter++);
}

// The hash that the xxHash command-line tool reports for a file.
std::string xxhsum_h3(const fs::path& p) {
    const std::string cmd = "xxhsum -H3 '" + p.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return {};
    char line[4096] = {};
    std::string out;
    while (std::fgets(line, sizeof(line), pipe)) out += line;
    ::pclose(pipe);
    const size_t eq = out.rfind("= ");
    if (eq == std::string::npos) return {};
    std::string hex = out.substr(eq + 2);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
}

std::string hex64(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// A data folder and a registered game whose hash comes from `canonical`.
class RomTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_app_folder_ = kravel::get_app_folder_path();
        kravel::set_app_folder_path(dir_.path() / "userdata");
        fs::create_directories(dir_.path() / "userdata");
    }
    void TearDown() override { kravel::set_app_folder_path(previous_app_folder_); }

    // Registers a game accepting `image` (as main does: the identity hash of the file).
    std::string register_for(const Bytes& image, const std::string& internal_name = game_name) {
        const fs::path p = dir_.path() / "register.z64";
        write_bytes(p, image);
        kravel::GameEntry entry;
        entry.rom_hash = kravel::rom_identity_hash(p, test_crc_pair);
        entry.internal_name = internal_name;
        entry.display_name = "Test game";
        entry.game_id = unique_game_id("test.rom");
        entry.save_type = kravel::SaveType::AllowAll;
        kravel::register_game(entry);
        fs::remove(p);
        return entry.game_id;
    }

    fs::path file(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir_.path() / name;
        write_bytes(p, bytes);
        return p;
    }

    TempFolder dir_;
    fs::path previous_app_folder_;
};

TEST_F(RomTest, ThreeByteOrdersGiveTheSameStoredCopy) {
    const Bytes z64 = make_image(0x4000, test_crc_pair, game_name, 1);
    const std::string id = register_for(z64);
    const fs::path stored = kravel::stored_rom_path(id);
    EXPECT_EQ(stored, dir_.path() / "userdata" / (id + ".z64"));

    const std::pair<const char*, Bytes> inputs[] = {
        {"game.z64", z64}, {"game.v64", to_v64(z64)}, {"game.n64", to_n64(z64)}};
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        fs::remove(stored);
        ASSERT_EQ(kravel::select_rom(file(name, bytes), id), RomSelectResult::Ok);
        EXPECT_EQ(read_bytes(stored), z64);
        // Every order yields the same identity hash.
        EXPECT_EQ(kravel::rom_identity_hash(dir_.path() / name, test_crc_pair),
                  kravel::rom_identity_hash(dir_.path() / "game.z64", test_crc_pair));
    }
    // The registered hash is the XXH3-64 of the stored copy, as the reference tool computes it.
    const std::optional<kravel::GameEntry> entry = kravel::find_game(id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(xxhsum_h3(stored), hex64(entry->rom_hash));
    EXPECT_TRUE(kravel::check_stored_rom(*entry));
}

TEST_F(RomTest, OddLengthIsPaddedWithZerosBeforeHashingAndStoring) {
    Bytes odd = make_image(0x1003, test_crc_pair, game_name, 2);
    const std::string id = register_for(odd);
    Bytes padded = odd;
    padded.push_back(0);

    ASSERT_EQ(kravel::select_rom(file("odd.z64", odd), id), RomSelectResult::Ok);
    const Bytes stored = read_bytes(kravel::stored_rom_path(id));
    EXPECT_EQ(stored.size(), 0x1004u);
    EXPECT_EQ(stored, padded);
    EXPECT_EQ(xxhsum_h3(kravel::stored_rom_path(id)), hex64(kravel::find_game(id)->rom_hash));
    // A .v64 of odd length: the pad byte is swapped along with the last real one.
    EXPECT_EQ(kravel::rom_identity_hash(file("odd.v64", to_v64(padded)), test_crc_pair),
              kravel::find_game(id)->rom_hash);
}

TEST_F(RomTest, SelectResultCodes) {
    const Bytes good = make_image(0x2000, test_crc_pair, game_name, 3);
    const std::string id = register_for(good);

    Bytes other_release = good;
    other_release[0x1234] ^= 0xFF;
    const Bytes other_game = make_image(0x2000, 0x0102030405060708ull, "OTHERGAME", 4);
    Bytes not_rom = make_image(0x2000, test_crc_pair, game_name, 5);
    not_rom[0] = 0x12;
    Bytes bad_magic_tail = good;  // right first byte, wrong next three
    bad_magic_tail[3] = 0x41;
    Bytes bad_v64_tail = to_v64(good);
    bad_v64_tail[2] = 0x00;
    // Valid magic but too short to hold the internal name: must not read past the end.
    const Bytes short_image = {0x80, 0x37, 0x12, 0x40, 1, 2, 3, 4};
    // A sparse file one byte over the cap: refused by its size, never read.
    const fs::path oversized = file("huge.z64", good);
    fs::resize_file(oversized, 256ull * 1024 * 1024 + 1);

    struct Case {
        const char* name;
        fs::path path;
        RomSelectResult expected;
    };
    const Case cases[] = {
        {"empty file", file("empty.z64", {}), RomSelectResult::FailedToOpen},
        {"missing file", dir_.path() / "missing.z64", RomSelectResult::FailedToOpen},
        {"folder", dir_.path(), RomSelectResult::NotAnN64Rom},
        {"device", "/dev/null", RomSelectResult::NotAnN64Rom},
        {"over the size cap", oversized, RomSelectResult::NotAnN64Rom},
        {"three bytes", file("three.z64", {0x80, 0x37, 0x12}), RomSelectResult::NotAnN64Rom},
        {"not a ROM", file("random.bin", not_rom), RomSelectResult::NotAnN64Rom},
        {"broken z64 magic", file("magic.z64", bad_magic_tail), RomSelectResult::NotAnN64Rom},
        {"broken v64 magic", file("magic.v64", bad_v64_tail), RomSelectResult::NotAnN64Rom},
        {"another game", file("other.z64", other_game), RomSelectResult::WrongGame},
        {"another release", file("release.z64", other_release), RomSelectResult::WrongVersion},
        {"another release, n64 order", file("release.n64", to_n64(other_release)), RomSelectResult::WrongVersion},
        {"short image", file("short.z64", short_image), RomSelectResult::WrongGame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kravel::select_rom(c.path, id), c.expected);
        EXPECT_FALSE(fs::exists(kravel::stored_rom_path(id)));  // nothing stored on failure
    }
    // An unregistered game id is answered before the file is looked at.
    EXPECT_EQ(kravel::select_rom(dir_.path() / "missing.z64", "no.such.game"), RomSelectResult::UnknownGame);
    EXPECT_EQ(kravel::select_rom(file("good.z64", good), "no.such.game"), RomSelectResult::UnknownGame);
}

TEST_F(RomTest, FifoIsRefusedWithoutWaitingForAWriter) {
    const Bytes good = make_image(0x800, test_crc_pair, game_name, 11);
    const std::string id = register_for(good);
    const fs::path fifo = dir_.path() / "pipe.z64";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto result = std::async(std::launch::async, [&] {
        return std::pair{kravel::select_rom(fifo, id), kravel::rom_identity_hash(fifo, test_crc_pair)};
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the blocked reader so that the test can end.
        std::ofstream(fifo).put('x');
        FAIL() << "reading the FIFO blocked";
    }
    const auto [selected, hash] = result.get();
    EXPECT_EQ(selected, RomSelectResult::NotAnN64Rom);
    EXPECT_EQ(hash, 0u);
    EXPECT_FALSE(fs::exists(kravel::stored_rom_path(id)));
}

TEST_F(RomTest, EmptyInternalNameMakesEveryMismatchAWrongVersion) {
    const Bytes good = make_image(0x800, test_crc_pair, game_name, 6);
    const std::string id = register_for(good, "");
    const Bytes other_game = make_image(0x800, test_crc_pair, "OTHERGAME", 7);
    EXPECT_EQ(kravel::select_rom(file("other.z64", other_game), id), RomSelectResult::WrongVersion);
}

TEST(RomIdentityHash, ShortFilesAndForeignCrcPairs) {
    TempFolder dir;
    const Bytes good = make_image(0x400, test_crc_pair, game_name, 8);
    const fs::path good_path = dir.path() / "good.z64";
    write_bytes(good_path, good);
    const fs::path short_path = dir.path() / "short.z64";
    write_bytes(short_path, Bytes(good.begin(), good.begin() + 63));
    const fs::path other_crc = dir.path() / "other.z64";
    write_bytes(other_crc, make_image(0x400, test_crc_pair + 1, game_name, 8));

    EXPECT_EQ(kravel::rom_identity_hash(dir.path() / "missing.z64", test_crc_pair), 0u);
    EXPECT_EQ(kravel::rom_identity_hash(short_path, test_crc_pair), 0u);
    EXPECT_EQ(kravel::rom_identity_hash(other_crc, test_crc_pair), 1u);
    EXPECT_EQ(kravel::rom_identity_hash(good_path, test_crc_pair), kravel::rom_hash(good));
    EXPECT_EQ(xxhsum_h3(good_path), hex64(kravel::rom_identity_hash(good_path, test_crc_pair)));
    // The build's own pair is the default.
    EXPECT_EQ(kravel::rom_identity_hash(good_path), test_crc_pair == KRAVEL_EXPECTED_CRC_PAIR ? kravel::rom_hash(good) : 1u);
}

// The pair a refusal names is the big-endian image's, whatever order the file is in.
TEST(RomHeaderCrcPair, ReadInTheImagesOwnOrder) {
    const Bytes z64 = make_image(0x400, 0x0123456789ABCDEFull, game_name, 9);
    for (const Bytes& file : {z64, to_v64(z64), to_n64(z64)}) {
        EXPECT_EQ(kravel::rom_header_crc_pair(file), 0x0123456789ABCDEFull);
    }
    EXPECT_EQ(kravel::rom_header_crc_pair(Bytes(z64.begin(), z64.begin() + 63)), std::nullopt);
}

TEST_F(RomTest, FailedWriteOfStoredCopyIsReportedButKeepsResult) {
    const Bytes good = make_image(0x800, test_crc_pair, game_name, 9);
    const std::string id = register_for(good);
    // The data folder's place is taken by a file, so the copy cannot be written.
    fs::remove_all(dir_.path() / "userdata");
    write_bytes(dir_.path() / "userdata", {1, 2, 3});

    ::testing::internal::CaptureStderr();
    bool stored = true;
    const RomSelectResult result = kravel::select_rom(file("good.z64", good), id, &stored);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, RomSelectResult::Ok);
    EXPECT_FALSE(stored);
    EXPECT_NE(err.find("could not write the stored ROM copy"), std::string::npos) << err;
    EXPECT_NE(err.find(id + ".z64"), std::string::npos) << err;
    EXPECT_EQ(read_bytes(dir_.path() / "userdata"), (Bytes{1, 2, 3}));
}

// The stored copy is replaced by a rename, never rewritten in place: a name linked to the old
// copy (what another program reading it at that moment sees) keeps the old bytes whole, and a
// FIFO left at the temporary name by a killed start neither blocks the write nor remains.
TEST_F(RomTest, StoredCopyIsReplacedWholeThroughATemporaryFile) {
    const Bytes good = make_image(0x2000, test_crc_pair, game_name, 11);
    const std::string id = register_for(good);
    const fs::path stored = kravel::stored_rom_path(id);
    const fs::path temp = stored.string() + ".temp";
    const Bytes old(0x3000, 0x5A);
    write_bytes(stored, old);
    const fs::path reader = dir_.path() / "open-by-a-reader";
    fs::create_hard_link(stored, reader);
    ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0);

    ::testing::internal::CaptureStderr();
    bool written = false;
    ASSERT_EQ(kravel::select_rom(file("good.z64", good), id, &written), RomSelectResult::Ok);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(written) << err;
    EXPECT_EQ(read_bytes(stored), good);
    EXPECT_EQ(read_bytes(reader), old);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    EXPECT_EQ(fs::symlink_status(stored.string() + ".temp.aside").type(), fs::file_type::fifo) << err;
}

TEST_F(RomTest, StoredCopyCheckAndLoad) {
    const Bytes good = make_image(0x1000, test_crc_pair, game_name, 10);
    const std::string id = register_for(good);
    const fs::path stored = kravel::stored_rom_path(id);
    const kravel::GameEntry entry = *kravel::find_game(id);

    // Missing copy: fails, nothing to delete.
    EXPECT_FALSE(kravel::check_stored_rom(entry));
    EXPECT_FALSE(kravel::load_stored_rom(id));

    ASSERT_EQ(kravel::select_rom(file("good.z64", good), id), RomSelectResult::Ok);
    EXPECT_TRUE(kravel::check_stored_rom(entry));
    EXPECT_TRUE(fs::exists(stored));
    kravel::check_stored_roms();
    EXPECT_TRUE(kravel::is_rom_valid(id));
    EXPECT_FALSE(kravel::is_rom_valid("no.such.game"));

    ASSERT_TRUE(kravel::load_stored_rom(id));
    const kravel::RomView rom = kravel::get_rom();
    EXPECT_EQ(Bytes(rom.data, rom.data + rom.size), good);
    EXPECT_FALSE(kravel::load_stored_rom("no.such.game"));

    // A damaged copy is rejected and deleted, by the check and by the load.
    Bytes damaged = good;
    damaged[0x800] ^= 1;
    write_bytes(stored, damaged);
    EXPECT_FALSE(kravel::check_stored_rom(entry));
    EXPECT_FALSE(fs::exists(stored));
    write_bytes(stored, damaged);
    EXPECT_FALSE(kravel::load_stored_rom(id));
    EXPECT_FALSE(fs::exists(stored));

    // A folder in the copy's place is rejected and reported, not deleted, and ends nothing.
    fs::create_directories(stored / "inside");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(kravel::check_stored_rom(entry));
    EXPECT_FALSE(kravel::load_stored_rom(id));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not remove the damaged stored ROM copy"), std::string::npos) << err;
    EXPECT_NE(err.find(id + ".z64"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(stored / "inside"));
}

TEST(RomByteOrder, DetectAndSwap) {
    const std::pair<Bytes, uint32_t> cases[] = {
        {{0x80, 0x37, 0x12, 0x40}, 0}, {{0x40, 0x12, 0x37, 0x80}, 1}, {{0x37, 0x80, 0x40, 0x12}, 2},
        {{0x80, 0x37, 0x12, 0x41}, 3}, {{0x80, 0x37, 0x12}, 3},       {{}, 3},
    };
    for (const auto& [bytes, order] : cases) {
        EXPECT_EQ(kravel::detect_rom_byte_order(bytes), order);
    }
    Bytes words = {1, 2, 3, 4, 5, 6, 7, 8};
    kravel::byteswap_rom(words, 3);
    EXPECT_EQ(words, (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
    kravel::byteswap_rom(words, 1);
    EXPECT_EQ(words, (Bytes{3, 4, 1, 2, 7, 8, 5, 6}));
    kravel::byteswap_rom(words, 0);
    EXPECT_EQ(words, (Bytes{3, 4, 1, 2, 7, 8, 5, 6}));
}

} // namespace
