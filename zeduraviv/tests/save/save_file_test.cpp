/*
 * Drives the EEPROM shims and the save system behind them with real files in a temporary folder.
 * Data goes from an emulated RDRAM through a shim into the save buffer, and a save thread writes
 * the whole buffer to disk a little later. Most fixture tests call init_saving, issue shim calls,
 * then wait for the pending flag to clear or join the thread before they read the file. Folder,
 * game id and save type are process-wide, so SetUp sets them again for each test; a test that
 * needs another save type changes it before it uses the shims.
 */
#include "kravel/cart_shims.h"
#include "kravel/files.h"
#include "kravel/game.h"
#include "kravel/rdram_range.h"
#include "kravel/save.h"
#include "osemu/callbacks.h"
#include "kravel_test/hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* game_id = "universal.n64.project";

std::vector<std::uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits until `done` holds, at most two seconds.
template <typename F>
bool eventually(F done) {
    // 400 rounds of 5 ms make the two seconds. The last call after the loop catches a change that
    // happens during the final sleep.
    for (int i = 0; i < 400; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

class SaveFile : public testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The process id keeps test programs that run side by side apart, and the counter does the
        // same for the tests within one process.
        folder_ = fs::temp_directory_path() /
                  ("kravel_save_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        kravel::set_app_folder_path(folder_);
        kravel::set_current_game_id(std::string(game_id));
        kravel::set_save_type(kravel::SaveType::AllowAll);
        // 8 MB of zeroed RDRAM, held as 32-bit words so that word accesses are aligned.
        rdram_.assign(0x800000 / 4, 0);
    }
    void TearDown() override {
        // The join comes before the removal: a thread still running could write into the folder
        // while it is being deleted.
        kravel::join_save_thread();
        std::error_code ec;
        // With the error code overload a failed cleanup does not throw out of TearDown.
        fs::remove_all(folder_, ec);
    }

    std::uint8_t* rdram() { return reinterpret_cast<std::uint8_t*>(rdram_.data()); }
    // N64 bytes at `address`, in the console's order.
    void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) kravel::mem_b(rdram(), address + std::uint32_t(i)) = bytes[i];
    }
    std::vector<std::uint8_t> get(std::uint32_t address, size_t n) {
        std::vector<std::uint8_t> out(n);
        for (size_t i = 0; i < n; i++) out[i] = kravel::mem_b(rdram(), address + std::uint32_t(i));
        return out;
    }
    // Runs a shim as recompiled game code would: the arguments go in r4 to r7, with addresses
    // sign-extended to 64 bits, and the result comes back in r2. `length` matters only to the long
    // forms; the single-block calls leave it at 0.
    void call(kravel_func shim, std::uint32_t block, std::uint32_t buffer, std::uint32_t length = 0) {
        kravel_context ctx;
        kravel::init_context(ctx);
        ctx.r4 = kravel::sext32(0x80300000);
        ctx.r5 = 0xFFFFFF00u | block;   // only the low 8 bits name the block
        ctx.r6 = kravel::sext32(buffer);
        ctx.r7 = length;
        // A marker that is not 0, so a result of 0 proves that the shim set the register itself.
        ctx.r2 = 0x1234;
        shim(rdram(), &ctx);
        last_v0_ = ctx.r2;
    }
    fs::path save_path() const { return folder_ / "saves" / (std::string(game_id) + ".bin"); }

    fs::path folder_;
    std::vector<std::uint32_t> rdram_;
    std::uint64_t last_v0_ = 0;
};

TEST(SaveTypes, BufferSizesAndProbeAnswers) {
    struct Case {
        kravel::SaveType type;
        size_t size;
        std::uint32_t probe;
    };
    const Case cases[] = {
        {kravel::SaveType::Eep4k, 512, 1},       {kravel::SaveType::Eep16k, 2048, 2},
        {kravel::SaveType::Sram, 32768, 0},      {kravel::SaveType::Flashram, 0x20000, 0},
        {kravel::SaveType::AllowAll, 0x20000, 2}, {kravel::SaveType::None, 0, 0},
    };
    for (const Case& c : cases) {
        kravel::set_save_type(c.type);
        EXPECT_EQ(kravel::save_buffer_size(c.type), c.size);
        kravel_context ctx;
        kravel::init_context(ctx);
        // The RDRAM pointer is null here, so the probe has to answer from the save type alone.
        osEepromProbe_kravel(nullptr, &ctx);
        EXPECT_EQ(ctx.r2, c.probe);
    }
}

TEST(RdramRange, KeepsCopiesInsideBackedMemory) {
    struct Case {
        std::uint32_t address, count, inside;
    };
    // Each row gives an address, the bytes asked for and how many of them, counted from the start,
    // may be copied. 0xA07FFFF0 is 16 bytes below the end of the 8 MB KSEG1 view, so 0x20 is cut
    // to 0x10. In the last row address plus count does not fit in 32 bits; the answer must still
    // be the whole 0x20000000 bytes of KSEG0 and not a wrapped value.
    const Case cases[] = {
        {0x80000000, 0x100, 0x100},
        {0x9FFFFF00, 0x100, 0x100},   // last bytes of the backed KSEG0 range
        {0x9FFFFF00, 0x200, 0x100},
        {0xA0000000, 0x10, 0x10},     // KSEG1 view
        {0xA07FFFF0, 0x20, 0x10},
        {0xA0800000, 4, 0},
        {0xB0000000, 4, 0},           // ROM window is read-only
        {0x00001000, 4, 0},           // TLB-mapped half
        {0x80000000, 0xFFFFFFFF, 0x20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.count);
        EXPECT_EQ(kravel::rdram_bytes_inside(c.address, c.count), c.inside);
    }
}

TEST_F(SaveFile, LongWriteReachesTheFileShortlyAfterAndIsWholeBuffer) {
    kravel::init_saving(rdram(), game_id);
    std::vector<std::uint8_t> data(16);
    // The values 0xA0 to 0xAF contain no zero, which the count of zero bytes further down depends
    // on.
    for (size_t i = 0; i < data.size(); i++) data[i] = std::uint8_t(0xA0 + i);
    put(0x80100001, data);   // unaligned source
    call(osEepromLongWrite_kravel, 3, 0x80100001, 16);
    EXPECT_EQ(last_v0_, 0u);

    ASSERT_TRUE(eventually([&] { return fs::exists(save_path()); }));
    // The file is read as soon as its name exists, so it must already be complete when it appears
    // there.
    const std::vector<std::uint8_t> file = read_all(save_path());
    // The AllowAll type from SetUp has a buffer of 0x20000 bytes, and the file has its full size
    // even after a 16-byte write.
    ASSERT_EQ(file.size(), 0x20000u);
    // A block is 8 bytes, so block 3 starts at byte 24 and 16 bytes end before byte 40.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 24, file.begin() + 40), data);
    EXPECT_EQ(std::count(file.begin(), file.end(), 0), 0x20000 - 16);

    // Reading back block 3 (8 bytes) and 4 gives the two halves; an unwritten block reads zero.
    call(osEepromRead_kravel, 3, 0x80200000);
    call(osEepromRead_kravel, 4, 0x80200008);
    call(osEepromRead_kravel, 9, 0x80200010);
    std::vector<std::uint8_t> expected = data;
    expected.resize(24, 0);
    EXPECT_EQ(get(0x80200000, 24), expected);
}

// EXPECT_EXIT runs the first part in a child process. Its save buffer is not shared with this
// process, so the bytes checked at the end can have come only through the file. The child joins
// the save thread before _Exit, because _Exit runs no destructors and would cut off a write still
// waiting.
TEST_F(SaveFile, RestartReadsTheSavedBytesBack) {
    std::vector<std::uint8_t> data(64);
    // 7 is odd, so the 64 values are all different, and none of them is 0; a shifted block or an
    // unloaded one cannot pass.
    for (size_t i = 0; i < data.size(); i++) data[i] = std::uint8_t(i * 7 + 1);
    // A first run of the program writes blocks 10 to 17 and shuts down.
    EXPECT_EXIT(
        {
            kravel::init_saving(rdram(), game_id);
            put(0x80010000, data);
            call(osEepromLongWrite_kravel, 10, 0x80010000, 64);
            call(osEepromWrite_kravel, 0, 0x80010000);
            kravel::join_save_thread();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    // The next run finds them.
    kravel::init_saving(rdram(), game_id);
    call(osEepromLongRead_kravel, 10, 0x80020000, 64);
    EXPECT_EQ(get(0x80020000, 64), data);
    call(osEepromRead_kravel, 0, 0x80020100);
    EXPECT_EQ(get(0x80020100, 8), std::vector<std::uint8_t>(data.begin(), data.begin() + 8));
}

TEST_F(SaveFile, ShortFileFillsTheStartAndMissingFileGivesZeros) {
    fs::create_directories(save_path().parent_path());
    // 100 bytes end inside block 12, which covers bytes 96 to 103, so the load has to cope with a
    // file that is no multiple of the block size.
    std::ofstream(save_path(), std::ios::binary) << std::string(100, '\x5A');
    kravel::init_saving(rdram(), game_id);
    call(osEepromLongRead_kravel, 0, 0x80000100, 112);
    std::vector<std::uint8_t> expected(100, 0x5A);
    // The 12 bytes past the end of the file read as zero.
    expected.resize(112, 0);
    EXPECT_EQ(get(0x80000100, 112), expected);
}

TEST_F(SaveFile, BackupIsReadWhenTheFileIsMissing) {
    fs::create_directories(save_path().parent_path());
    // Only the backup is created; nothing stands at the save path itself.
    std::ofstream(kravel::sibling_path(save_path(), ".bak"), std::ios::binary) << std::string(8, '\x11');
    kravel::init_saving(rdram(), game_id);
    call(osEepromRead_kravel, 0, 0x80000100);
    EXPECT_EQ(get(0x80000100, 8), std::vector<std::uint8_t>(8, 0x11));
}

TEST_F(SaveFile, BurstOfWritesIsWrittenOnce) {
    kravel::init_saving(rdram(), game_id);
    auto last = std::chrono::steady_clock::now();
    bool paused = false;
    for (int i = 0; i < 10; i++) {
        put(0x80000100, {std::uint8_t(i), 1, 2, 3, 4, 5, 6, 7});
        call(osEepromWrite_kravel, std::uint32_t(i), 0x80000100);
        std::this_thread::sleep_for(1ms);
        const auto now = std::chrono::steady_clock::now();
        // Ten writes about 1 ms apart should fall into one save delay. A longer gap means that the
        // thread may rightly have written in between, so the gaps are measured and the test is
        // skipped instead of failing on a busy machine.
        paused |= now - last > 8ms;
        last = now;
    }
    ASSERT_TRUE(eventually([&] { return !kravel::save_writes_pending(); }));
    if (paused) GTEST_SKIP() << "the machine paused the writer for longer than the save delay";
    // A second write of the file would have kept the first as the backup.
    EXPECT_TRUE(fs::exists(save_path()));
    EXPECT_FALSE(fs::exists(kravel::sibling_path(save_path(), ".bak")));
    // The tenth write put i = 9 at the start of block 9, byte 72, so the single file write holds
    // the end of the burst too.
    EXPECT_EQ(read_all(save_path())[9 * 8], 9);
}

TEST_F(SaveFile, AccessPastTheBufferCopiesOnlyTheInsidePart) {
    kravel::set_save_type(kravel::SaveType::Eep4k);   // 512 bytes
    kravel::init_saving(rdram(), game_id);
    std::vector<std::uint8_t> data(64, 0xC3);
    put(0x80100000, data);
    testing::internal::CaptureStderr();
    call(osEepromLongWrite_kravel, 60, 0x80100000, 64);   // bytes 480..543
    // The destination is filled with a marker first, so bytes that the read must not touch can be
    // told from bytes it set to zero.
    put(0x80200000, std::vector<std::uint8_t>(64, 0xEE));
    call(osEepromLongRead_kravel, 60, 0x80200000, 64);
    // Block 0xFF starts at byte 2040, beyond the 512-byte buffer. In 32 bits, 2040 + 0xFFFFFFFF
    // wraps to 2039, so a bounds check on the sum must not be done in that width.
    call(osEepromLongRead_kravel, 0xFF, 0x80300000, 0xFFFFFFFF);   // starts outside
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("outside the save buffer"), std::string::npos) << err;

    // The write covered bytes 480 to 543 and the buffer ends at 512, so 32 bytes went in and 32
    // come back.
    std::vector<std::uint8_t> expected(32, 0xC3);
    expected.resize(64, 0xEE);   // the second half of the destination is left alone
    EXPECT_EQ(get(0x80200000, 64), expected);
    // Nothing was copied for the block that starts outside, so the RDRAM keeps its initial zeros.
    EXPECT_EQ(get(0x80300000, 4), std::vector<std::uint8_t>(4, 0));
    kravel::join_save_thread();
    const std::vector<std::uint8_t> file = read_all(save_path());
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 480, file.end()), std::vector<std::uint8_t>(32, 0xC3));
}

TEST_F(SaveFile, FailedWriteIsReportedOnceAndKeepsThePreviousFile) {
    kravel::init_saving(rdram(), game_id);
    put(0x80000100, {1, 1, 1, 1, 1, 1, 1, 1});
    call(osEepromWrite_kravel, 0, 0x80000100);
    ASSERT_TRUE(eventually([&] { return !kravel::save_writes_pending(); }));
    const std::vector<std::uint8_t> before = read_all(save_path());

    // The save folder is a file for a while: two writes fail the same way, one report.
    const fs::path saves = save_path().parent_path(), kept = folder_ / "saves.kept";
    fs::rename(saves, kept);
    // With a plain file where the folder should be, opening any path below it fails with "Not a
    // directory", for root as well.
    std::ofstream(saves) << "in the way";
    testing::internal::CaptureStderr();
    for (std::uint8_t round : {2, 3}) {
        put(0x80000100, std::vector<std::uint8_t>(8, round));
        call(osEepromWrite_kravel, 0, 0x80000100);
        // Long enough for the save thread to try this round's write before the next round changes
        // the buffer.
        std::this_thread::sleep_for(100ms);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        // The search goes on one character after each match, so a repeated report would be
        // counted.
        for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("Failed to write to the save file."), 1u) << err;
    EXPECT_EQ(count("[ZORVA] save file: cannot write \"" + kravel::sibling_path(save_path(), ".temp").string() +
                    "\": Not a directory\n"),
              1u)
        << err;
    // The message for the box gives the same reason.
    EXPECT_EQ(count("as this can cause issues.\n\nThe write failed: cannot write \"" +
                    kravel::sibling_path(save_path(), ".temp").string() + "\": Not a directory.\n"),
              1u)
        << err;
    // A failed write must leave the change marked as pending; otherwise the join below would have
    // nothing to write.
    EXPECT_TRUE(kravel::save_writes_pending());

    // Once the folder is back the pending change is written at shutdown.
    fs::remove(saves);
    fs::rename(kept, saves);
    // The failed attempts have not touched the earlier save, which came back with the folder.
    EXPECT_EQ(read_all(save_path()), before);
    kravel::join_save_thread();
    EXPECT_FALSE(kravel::save_writes_pending());
    // The buffer kept the newest data through both failures, so the value of the second round, 3,
    // reaches the file.
    EXPECT_EQ(read_all(save_path())[0], 3);
}

// What stands at the save or its backup and is no file never blocks the load: it is passed
// over (and named on standard error).
TEST_F(SaveFile, LoadPassesOverWhatIsNoFile) {
    struct Case {
        const char* name;
        bool fifo_at_save, folder_at_save, fifo_at_backup, backup_file;
        std::uint8_t first_byte;
    };
    // In the first two rows the load goes on to the backup and finds 0x42. In the third there is
    // nothing readable at either place, so the buffer stays zero.
    const Case cases[] = {
        {"FIFO at the save, a backup", true, false, false, true, 0x42},
        {"folder at the save, a backup", false, true, false, true, 0x42},
        {"FIFO at the backup, no save", false, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty folder, since the row before leaves a FIFO, a folder or a
        // written save behind.
        fs::remove_all(save_path().parent_path());
        fs::create_directories(save_path().parent_path());
        const fs::path bak = kravel::sibling_path(save_path(), ".bak");
        if (c.fifo_at_save) {
            // Opening a FIFO for reading blocks until a writer opens it, so a load that did not
            // look at the file type first would hang here.
            ASSERT_EQ(mkfifo(save_path().c_str(), 0644), 0);
        }
        // The inner folder makes the one at the save path non-empty, so a plain remove of it
        // fails.
        if (c.folder_at_save) fs::create_directories(save_path() / "x");
        if (c.fifo_at_backup) {
            ASSERT_EQ(mkfifo(bak.c_str(), 0644), 0);
        }
        if (c.backup_file) std::ofstream(bak, std::ios::binary) << std::string(16, '\x42');
        testing::internal::CaptureStderr();
        kravel::init_saving(rdram(), game_id);
        // The byte is fetched before the join, so it shows what init_saving loaded.
        call(osEepromRead_kravel, 0, 0x80000200);
        kravel::join_save_thread();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(get(0x80000200, 1)[0], c.first_byte);
        EXPECT_NE(err.find(c.folder_at_save ? "is a directory, not a file; not read" : "is a FIFO, not a file; not read"),
                  std::string::npos)
            << err;
    }
}

// The start-up check of the save folder: made when missing; a file, a link loop or a folder
// that takes no file is named with the reason.
TEST_F(SaveFile, TheStartChecksTheSaveFolder) {
    const fs::path saves = folder_ / "saves";
    // An empty string means that the folder can be used; a problem comes back as the message text.
    EXPECT_EQ(kravel::prepare_save_folder(), "");
    EXPECT_TRUE(fs::is_directory(saves));
    EXPECT_TRUE(fs::is_empty(saves));   // the check leaves nothing behind

    fs::remove(saves);
    std::ofstream(saves) << "x";
    EXPECT_EQ(kravel::prepare_save_folder(), "Could not use the save folder \"" + saves.string() + "\": Not a directory");
    fs::remove(saves);
    // The link's relative target is its own name, so following it never ends and the system gives
    // up with the loop error.
    fs::create_symlink("saves", saves);
    EXPECT_EQ(kravel::prepare_save_folder(),
              "Could not use the save folder \"" + saves.string() + "\": Too many levels of symbolic links");
    fs::remove(saves);

    fs::create_directories(saves);
    // Root is not held back by permission bits, so mode 555 would not stop it. The immutable
    // attribute does, but with a different error, "Operation not permitted" instead of "Permission
    // denied".
    const bool root = ::geteuid() == 0;
    const std::string lock = root ? "chattr +i '" + saves.string() + "' 2>/dev/null" : "chmod 555 '" + saves.string() + "'";
    // Not every file system supports the immutable attribute.
    if (std::system(lock.c_str()) != 0) GTEST_SKIP() << "no read-only folder here";
    // The message is stored and the lock lifted before the comparison, because TearDown could not
    // remove a folder that is still immutable.
    const std::string message = kravel::prepare_save_folder();
    std::system(((root ? "chattr -i '" : "chmod 755 '") + saves.string() + "'").c_str());
    EXPECT_EQ(message, "Could not use the save folder \"" + saves.string() + "\": " +
                           (root ? "Operation not permitted" : "Permission denied"));
}

// A save folder that goes bad while the game runs (a file in its place when a mod switches the
// save) is reported once; the game goes on with the save in memory.
TEST_F(SaveFile, ASaveFolderThatCannotBeMadeLeavesTheSaveInMemory) {
    kravel::init_saving(rdram(), game_id);
    // This puts a file named "mod" into the saves folder, so init_saving must have made that
    // folder before this line.
    std::ofstream(folder_ / "saves" / "mod") << "not a folder";
    testing::internal::CaptureStderr();
    // The switch succeeds even though its folder cannot be made; only the writes to disk fail.
    EXPECT_TRUE(kravel::change_save_file("mod", "slot"));
    put(0x80000100, {7, 7, 7, 7, 7, 7, 7, 7});
    call(osEepromWrite_kravel, 0, 0x80000100);
    std::this_thread::sleep_for(100ms);
    kravel::join_save_thread();
    const std::string err = testing::internal::GetCapturedStderr();
    // The read comes after the join and is answered from the save buffer, as no file could be
    // written.
    call(osEepromRead_kravel, 0, 0x80000200);
    EXPECT_EQ(get(0x80000200, 8), std::vector<std::uint8_t>(8, 7));
    const std::string folder_message = "Could not use the save folder \"" + (folder_ / "saves" / "mod").string() + "\"";
    EXPECT_NE(err.find(folder_message), std::string::npos) << err;
    // Looks for a second report behind the first. If there is none at all, npos + 1 wraps to 0 and
    // the search again finds nothing, so this accepts zero or one report.
    EXPECT_EQ(err.find("Failed to write to the save file.", err.find("Failed to write to the save file.") + 1), std::string::npos)
        << err;
}

TEST_F(SaveFile, ShutdownWritesPendingChanges) {
    kravel::init_saving(rdram(), game_id);
    put(0x80000100, {9, 8, 7, 6, 5, 4, 3, 2});
    call(osEepromWrite_kravel, 5, 0x80000100);
    // The exit request alone makes the save thread write before it ends.
    kravel::request_save_thread_exit();
    ASSERT_TRUE(eventually([&] { return !kravel::save_writes_pending(); }));
    // Block 5 starts at byte 40, which holds 9, the first byte written.
    EXPECT_EQ(read_all(save_path())[40], 9);

    // A write after the thread ended is written by the join.
    put(0x80000100, {4, 4, 4, 4, 4, 4, 4, 4});
    call(osEepromWrite_kravel, 6, 0x80000100);
    kravel::join_save_thread();
    EXPECT_EQ(read_all(save_path())[48], 4);
}

// At namespace scope because the hook is a lambda without captures, and atomic because the test
// changes it while the save thread may be asking the hook.
std::atomic<bool> runtime_exiting{false};

TEST_F(SaveFile, TheRuntimeExitRequestEndsTheThreadAfterWriting) {
    osemu::runtime_hooks_t hooks;
    hooks.exit_requested = [] { return runtime_exiting.load(); };
    osemu::set_runtime_hooks(hooks);
    kravel::init_saving(rdram(), game_id);
    put(0x80000100, {5, 5, 5, 5, 5, 5, 5, 5});
    call(osEepromWrite_kravel, 7, 0x80000100);
    runtime_exiting = true;   // e.g. the window was closed; no join has happened yet
    ASSERT_TRUE(eventually([&] { return !kravel::save_writes_pending(); }));
    EXPECT_EQ(read_all(save_path())[56], 5);
    // The thread has ended: a later write waits for the join, which writes it.
    std::this_thread::sleep_for(50ms);
    // The RDRAM still holds the eight 5s, so block 8 gets the same bytes as block 7.
    call(osEepromWrite_kravel, 8, 0x80000100);
    std::this_thread::sleep_for(50ms);
    // If the thread were still alive it would have saved this within the 50 ms, so a change still
    // pending shows that it has ended.
    EXPECT_TRUE(kravel::save_writes_pending());
    kravel::join_save_thread();
    EXPECT_FALSE(kravel::save_writes_pending());
    EXPECT_EQ(read_all(save_path())[64], 5);
    // The hook and flag are process-wide; left set, they would end the save thread of later tests
    // as well.
    osemu::set_runtime_hooks({});
    runtime_exiting = false;
}

TEST_F(SaveFile, SwitchingFilesWritesPendingChangesToTheOldFileFirst) {
    kravel::init_saving(rdram(), game_id);
    put(0x80000100, {7, 7, 7, 7, 7, 7, 7, 7});
    call(osEepromWrite_kravel, 1, 0x80000100);
    ASSERT_TRUE(kravel::change_save_file("some.mod", "slot 1"));

    // There is no wait before this read, so change_save_file must have written the old file before
    // it returned.
    EXPECT_EQ(read_all(save_path())[8], 7);
    const fs::path mod_path = folder_ / "saves" / "some.mod" / "slot 1.bin";
    EXPECT_EQ(kravel::get_save_file_path(), mod_path);
    call(osEepromRead_kravel, 1, 0x80000200);
    EXPECT_EQ(get(0x80000200, 8), std::vector<std::uint8_t>(8, 0));   // fresh file: zeros

    put(0x80000100, {3, 3, 3, 3, 3, 3, 3, 3});
    call(osEepromWrite_kravel, 2, 0x80000100);
    kravel::join_save_thread();
    EXPECT_EQ(read_all(mod_path)[16], 3);
    // Block 2 was written after the switch, so it may appear only in the mod's file; the old one
    // keeps zeros there.
    EXPECT_EQ(read_all(save_path())[16], 0);
}

TEST_F(SaveFile, SaveNamesFromModsMustBePlainFileNames) {
    kravel::init_saving(rdram(), game_id);
    const fs::path before = kravel::get_save_file_path();
    // The rows cover parent folders, both kinds of slash and empty text, in the folder name as
    // well as in the file name.
    const std::pair<const char*, const char*> refused[] = {
        {"..", "x"}, {"mod", "../../escape"}, {"mod", "a/b"}, {"a\\b", "x"}, {"", "x"}, {"mod", ""}, {"mod", ".."},
    };
    testing::internal::CaptureStderr();
    for (const auto& [id, name] : refused) {
        SCOPED_TRACE(std::string(id) + " / " + name);
        EXPECT_FALSE(kravel::change_save_file(id, name));
        // A refused name must leave the current save path as it was, not half switched.
        EXPECT_EQ(kravel::get_save_file_path(), before);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("not a plain file name"), std::string::npos);
    // From saves/mod, "../../escape" would land directly in the test's own folder, so walking that
    // folder would find it.
    for (const auto& entry : fs::recursive_directory_iterator(folder_.parent_path() / folder_.filename())) {
        EXPECT_EQ(entry.path().string().find("escape"), std::string::npos) << entry.path();
    }
}

// init_saving is not called, so the save type check has to stop the program before the shim needs
// a loaded save. EXPECT_EXIT runs each call in a child process, which lets the test go on after
// the exit with code 1.
TEST_F(SaveFile, EepromUseWithAnotherSaveTypeIsFatal) {
    kravel::set_save_type(kravel::SaveType::Sram);
    EXPECT_EXIT(call(osEepromLongWrite_kravel, 0, 0x80000100, 8), testing::ExitedWithCode(1),
                "Attempted to use EEPROM saving with other save type\n.*"
                "Function osEepromLongWrite_kravel, at file zeduraviv/src/eep:44");
    EXPECT_EXIT(call(osEepromRead_kravel, 0, 0x80000100), testing::ExitedWithCode(1),
                "Function osEepromRead_kravel, at file zeduraviv/src/eep:61");
}

} // namespace
