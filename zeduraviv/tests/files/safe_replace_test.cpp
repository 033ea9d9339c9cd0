/*
 * Exercises the file replacement and fallback helpers on real files in a temporary folder. A save
 * is written to a sibling ending in .temp, the previous regular file becomes .bak, and the new
 * content takes the target name. The writer tests put obstacles or failures in that path and then
 * inspect which siblings remain; the reader tests plant a main file and a backup by hand and check
 * which one is served. The last tests cover the data folder and a word parser. Some tests change
 * process-wide state (limits, signals, environment, current directory) and put it back, so running
 * them concurrently in one process would let them disturb each other.
 */
#include "kravel/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "kravel_test/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct TempFolder : kravel_test::TempFolder {
    TempFolder() : kravel_test::TempFolder("kravel_files") {}
};

// Goes through the standard stream rather than the library, so fixtures do not depend on the code
// being tested. The unnamed stream is destroyed at the end of the statement, which flushes and
// closes the file before the caller continues.
void write_plain(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A missing file gives an empty string, because the unopened stream has nothing to copy. A match
// against non-empty text therefore also proves that the file exists.
std::string read_plain(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Reads from the stream the library returned, so the test sees which file was really opened
// instead of opening a path again.
std::string read_stream(std::ifstream& in) {
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes every write beyond `limit` bytes of a file fail, as on a full disk.
class FileSizeLimit {
public:
    // The order matters: SIGXFSZ ends the process by default, so it is ignored before the limit
    // takes effect. An oversized write then returns an error to the writer.
    explicit FileSizeLimit(rlim_t limit) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        // Starting from the old values keeps the hard limit. Lowering only the soft limit lets an
        // unprivileged process raise it again in the destructor.
        rlimit lim = old_;
        lim.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    // Undone in reverse order, so the signal stays ignored for as long as the small limit is in
    // force.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(SafeReplace, FirstSaveThenReplacementKeepsPreviousAsBackup) {
    TempFolder dir;
    const fs::path p = dir.path() / "controls.json";

    ASSERT_TRUE(kravel::write_file_with_backup(p, std::string_view("one")));
    EXPECT_EQ(read_plain(p), "one");
    EXPECT_FALSE(fs::exists(dir.path() / "controls.json.bak"));
    EXPECT_FALSE(fs::exists(dir.path() / "controls.json.temp"));

    // Only one generation is kept: after this save the backup holds "one", and after the next it
    // holds "two".
    ASSERT_TRUE(kravel::write_file_with_backup(p, std::string_view("two")));
    ASSERT_TRUE(kravel::write_file_with_backup(p, std::string_view("three")));
    EXPECT_EQ(read_plain(p), "three");
    EXPECT_EQ(read_plain(dir.path() / "controls.json.bak"), "two");
    EXPECT_FALSE(fs::exists(dir.path() / "controls.json.temp"));
    // The suffixes go after the whole name; nothing else appears in the folder.
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(SafeReplace, StreamProtocolWritesThroughTemporaryFile) {
    TempFolder dir;
    const fs::path p = dir.path() / "mods.json";
    write_plain(p, "old");

    std::ofstream out = kravel::open_output_file_with_backup(p, std::ios::binary);
    ASSERT_TRUE(out.is_open());
    out << "new content";
    // Without the flush the text could still sit in the stream's buffer, and the separate read of
    // the .temp file below would miss it.
    out.flush();
    // Until finalised the target is untouched and the content sits in P.temp.
    EXPECT_EQ(read_plain(p), "old");
    EXPECT_EQ(read_plain(dir.path() / "mods.json.temp"), "new content");
    // This finalise overload gets only the path and cannot flush the stream, so the content must
    // be complete on disk before the file takes the target's name.
    out.close();
    ASSERT_TRUE(kravel::finalize_output_file_with_backup(p));
    EXPECT_EQ(read_plain(p), "new content");
    EXPECT_EQ(read_plain(dir.path() / "mods.json.bak"), "old");
}

TEST(SafeReplace, FailedWriteKeepsOldFileAndBackup) {
    TempFolder dir;
    const fs::path p = dir.path() / "save.bin";
    ASSERT_TRUE(kravel::write_file_with_backup(p, std::string_view("first")));
    ASSERT_TRUE(kravel::write_file_with_backup(p, std::string_view("second")));

    // 262144 bytes against a limit of 4096, so the write fails partway with some bytes already in
    // the temporary file.
    const std::string big(256 * 1024, 'x');
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(kravel::write_file_with_backup(p, big));

        std::ofstream out = kravel::open_output_file_with_backup(p, std::ios::binary);
        out.write(big.data(), static_cast<std::streamsize>(big.size()));
        // Here the stream is passed along, still open and carrying the failed write, so finalising
        // can refuse and clean up instead of installing a truncated file.
        EXPECT_FALSE(kravel::finalize_output_file_with_backup(p, out));
    }
    // Both generations must be unchanged. Had the backup been rotated before the write was known
    // to be good, .bak would now hold "second".
    EXPECT_EQ(read_plain(p), "second");
    EXPECT_EQ(read_plain(dir.path() / "save.bin.bak"), "first");
    EXPECT_FALSE(fs::exists(dir.path() / "save.bin.temp"));
}

TEST(SafeReplace, FinalizeWithoutTemporaryFileChangesNothing) {
    TempFolder dir;
    const fs::path p = dir.path() / "general.json";
    write_plain(p, "keep me");
    // The absence of P.temp has to be noticed before P is moved to the backup name, or the failed
    // call would leave nothing at P.
    EXPECT_FALSE(kravel::finalize_output_file_with_backup(p));
    EXPECT_EQ(read_plain(p), "keep me");
    EXPECT_FALSE(fs::exists(kravel::sibling_path(p, ".bak")));
}

// A FIFO, a folder or a foreign file at each name the replacement touches: the write goes
// through without blocking, what is no regular file is moved aside (never made the backup), and
// no temporary file remains.
TEST(SafeReplace, WhatIsNoFileIsMovedAsideAndNeverKeptAsBackup) {
    enum class Kind { fifo, folder, file };
    const char* const names[] = {"", ".bak", ".temp", ".bak.temp"};
    for (const char* name : names) {
        for (Kind kind : {Kind::fifo, Kind::folder, Kind::file}) {
            SCOPED_TRACE(std::string("at P") + name + " a " +
                         (kind == Kind::fifo ? "FIFO" : kind == Kind::folder ? "folder" : "file"));
            TempFolder dir;
            const fs::path p = dir.path() / "save.bin";
            const fs::path at = kravel::sibling_path(p, name);
            // When the obstacle stands at P itself there is no earlier save, so the expected
            // backup differs from that of the three sibling names.
            const bool at_p = std::string(name).empty();
            if (!at_p) write_plain(p, "old");
            if (kind == Kind::fifo) {
                // Opening a FIFO for writing blocks until a reader appears, so a writer that
                // simply opened this name would hang the test.
                ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
            }
            // The child makes the folder non-empty: a plain remove would fail on it, and its
            // survival shows that the folder was moved whole rather than recreated.
            if (kind == Kind::folder) fs::create_directories(at / "inside");
            if (kind == Kind::file) write_plain(at, "foreign");

            std::string why;
            ASSERT_TRUE(kravel::write_file_with_backup(p, std::string_view("new"), &why)) << why;
            EXPECT_EQ(read_plain(p), "new");
            // symlink_status does not follow links, so even a dangling link left at the name
            // counts as present.
            EXPECT_FALSE(fs::exists(fs::symlink_status(kravel::sibling_path(p, ".temp"))));
            EXPECT_FALSE(fs::exists(fs::symlink_status(kravel::sibling_path(p, ".bak.temp"))));
            const fs::path bak = kravel::sibling_path(p, ".bak");
            // The aside name is built on the obstacle's own name: a folder at save.bin.bak ends up
            // at save.bin.bak.aside.
            const fs::path aside = kravel::sibling_path(at, ".aside");
            const std::string temp_name = name;
            if (kind == Kind::file) {
                // A regular file at P is the previous save; at a temporary name it is stale.
                EXPECT_EQ(read_plain(bak), at_p ? "foreign" : "old");
                EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
                // A regular file is replaced or becomes the backup, so the checks on moved things
                // below do not apply.
                continue;
            }
            const fs::file_type moved = fs::symlink_status(aside).type();
            EXPECT_EQ(moved, kind == Kind::fifo ? fs::file_type::fifo : fs::file_type::directory);
            if (kind == Kind::folder) {
                EXPECT_TRUE(fs::exists(aside / "inside"));
            }
            if (at_p) {
                // The thing at P was no save, so no backup may come of it; a reader would
                // otherwise fall back to a FIFO or a folder.
                EXPECT_FALSE(fs::exists(fs::symlink_status(bak)));
            } else {
                EXPECT_EQ(fs::symlink_status(bak).type(), fs::file_type::regular);
                EXPECT_EQ(read_plain(bak), "old");
            }
        }
    }
}

// A second thing at the same name goes to the next free name.
TEST(SafeReplace, MovingAsideTakesTheNextFreeName) {
    TempFolder dir;
    const fs::path p = dir.path() / "save.bin";
    // Round 0 moves the folder to save.bin.aside. Round 1 finds that name taken and uses
    // save.bin.aside-2, leaving the first one alone.
    for (int round = 0; round < 2; ++round) {
        fs::create_directories(p);
        ASSERT_TRUE(kravel::write_file_with_backup(p, std::string_view("new")));
        fs::remove(kravel::sibling_path(p, ".bak"));
        // The file just written has to go, since create_directories cannot make a folder where a
        // regular file stands.
        fs::remove(p);
    }
    EXPECT_TRUE(fs::is_directory(kravel::sibling_path(p, ".aside")));
    EXPECT_TRUE(fs::is_directory(kravel::sibling_path(p, ".aside-2")));
}

// A replacement that fails after P.temp was written (what stands at P cannot be moved: an
// immutable folder) removes P.temp and names the file and the reason.
TEST(SafeReplace, FailedReplacementRemovesItsTemporaryFile) {
    TempFolder dir;
    const fs::path p = dir.path() / "save.bin";
    fs::create_directories(p);
    // An immutable folder cannot be renamed even by root. Setting the flag needs privileges and a
    // file system that supports it, so a failing command skips the test.
    if (std::system(("chattr +i '" + p.string() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no immutable folders here (chattr +i)";
    }
    std::string why;
    const bool written = kravel::write_file_with_backup(p, std::string_view("new"), &why);
    // The flag is cleared before the first check and before the temporary folder is cleaned up,
    // because an immutable folder cannot be deleted. That is why the result is stored first and
    // checked later.
    std::system(("chattr -i '" + p.string() + "'").c_str());
    EXPECT_FALSE(written);
    EXPECT_NE(why.find(p.string()), std::string::npos) << why;
    EXPECT_NE(why.find("Operation not permitted"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_directory(p));
    EXPECT_FALSE(fs::exists(kravel::sibling_path(p, ".temp")));
}

TEST(SafeReplace, StaleTemporaryLinkIsNotWrittenThrough) {
    TempFolder dir;
    const fs::path victim = dir.path() / "elsewhere.txt";
    const fs::path p = dir.path() / "sound.json";
    write_plain(victim, "untouched");
    fs::create_symlink(victim, kravel::sibling_path(p, ".temp"));

    // Opening P.temp through the link would truncate the victim, and giving the link itself the
    // target name would leave P a symlink. The checks below cover both.
    ASSERT_TRUE(kravel::write_file_with_backup(p, std::string_view("settings")));
    EXPECT_EQ(read_plain(victim), "untouched");
    EXPECT_EQ(read_plain(p), "settings");
    EXPECT_FALSE(fs::is_symlink(p));
}

TEST(SafeReplace, ReaderFallsBackToBackup) {
    struct Case {
        const char* name;
        bool make_main_folder;  // P is a folder instead of a file
        bool make_main_file;
        bool make_backup;
        const char* expected;  // nullptr: the stream fails to open
    };
    const Case cases[] = {
        {"main file present", false, true, true, "main"},
        {"main missing", false, false, true, "backup"},
        {"main is a folder", true, false, true, "backup"},
        {"neither present", false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path p = dir.path() / "graphics.json";
        // On Linux a folder can be opened for reading and fail only at the first read, so a
        // successful open alone does not show that P is usable.
        if (c.make_main_folder) fs::create_directories(p);
        if (c.make_main_file) write_plain(p, "main");
        if (c.make_backup) write_plain(kravel::sibling_path(p, ".bak"), "backup");

        std::ifstream in = kravel::open_input_file_with_backup(p, std::ios::binary);
        if (c.expected) {
            ASSERT_TRUE(in.is_open());
            EXPECT_EQ(read_stream(in), c.expected);
        } else {
            EXPECT_FALSE(in.is_open());
        }
    }
}

// Reading P, else P.bak, never opens what is no regular file (a FIFO would block the open).
TEST(SafeReplace, BoundedReaderTakesOnlyRegularFiles) {
    struct Case {
        const char* name;
        bool fifo_main, fifo_backup, main_file, backup_file;
        const char* expected;   // nullptr: nothing read
        // One entry for each FIFO met. A name where nothing stands adds none, as the last row
        // shows.
        std::size_t problems;
    };
    const Case cases[] = {
        {"FIFO at P, backup present", true, false, false, true, "backup", 1},
        {"FIFO at the backup, P missing", false, true, false, false, nullptr, 1},
        {"FIFOs at both", true, true, false, false, nullptr, 2},
        {"P longer than the bound", false, false, true, false, "main-", 0},
        {"neither present", false, false, false, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path p = dir.path() / "save.bin";
        const fs::path bak = kravel::sibling_path(p, ".bak");
        if (c.fifo_main) {
            ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
        }
        if (c.fifo_backup) {
            ASSERT_EQ(mkfifo(bak.c_str(), 0644), 0);
        }
        if (c.main_file) write_plain(p, "main-file");
        if (c.backup_file) write_plain(bak, "backup");
        std::string out;
        // The bound of 5 cuts the content instead of refusing it: "main-file" gives "main-" and
        // "backup" gives "backu".
        const kravel::FileLoad load = kravel::read_file_with_backup(p, 5, out);
        EXPECT_EQ(load.loaded(), c.expected != nullptr);
        EXPECT_EQ(out, c.expected ? std::string(c.expected).substr(0, 5) : "");
        ASSERT_EQ(load.problems.size(), c.problems);
        for (const std::string& problem : load.problems) EXPECT_NE(problem.find("is a FIFO, not a file"), std::string::npos) << problem;
    }
}

TEST(SafeReplace, BackupReaderOpensOnlyTheBackup) {
    TempFolder dir;
    const fs::path p = dir.path() / "a.json";
    write_plain(p, "main");
    // P exists here but its backup does not, and the closed stream shows that P is not used as a
    // substitute.
    EXPECT_FALSE(kravel::open_input_backup_file(p).is_open());
    write_plain(kravel::sibling_path(p, ".bak"), "backup");
    std::ifstream in = kravel::open_input_backup_file(p);
    EXPECT_EQ(read_stream(in), "backup");
}

TEST(AppFolder, CreateReportsFolderThatCannotBeMade) {
    TempFolder dir;
    const fs::path nested = dir.path() / "base" / "userdata";
    // An empty result means success, including when the folder already exists; otherwise the text
    // is the message to show.
    EXPECT_EQ(kravel::create_app_folder(nested), "");
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(kravel::create_app_folder(nested), "");  // already there

    write_plain(dir.path() / "blocker", "a file");
    // Two ways to fail: a regular file stands where the folder should be, or it stands in place of
    // a parent folder.
    for (const fs::path& bad : {dir.path() / "blocker", dir.path() / "blocker" / "userdata"}) {
        const std::string message = kravel::create_app_folder(bad);
        EXPECT_NE(message.find("Could not create the data folder"), std::string::npos) << message;
        EXPECT_NE(message.find(bad.string()), std::string::npos) << message;
    }
    EXPECT_EQ(read_plain(dir.path() / "blocker"), "a file");
}

TEST(AppFolder, SetAndGet) {
    // The path is shared by the whole process, so the earlier value is put back for the tests that
    // follow.
    const fs::path before = kravel::get_app_folder_path();
    kravel::set_app_folder_path("/some/base/userdata");
    EXPECT_EQ(kravel::get_app_folder_path(), fs::path("/some/base/userdata"));
    kravel::set_app_folder_path(before);
}

TEST(AppFolder, PortableRule) {
    TempFolder dir;
    const fs::path old_cwd = fs::current_path();
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer serves
    // only to tell a variable that was set from one that was not.
    const std::string saved_xdg = old_xdg ? old_xdg : "";
    ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    fs::current_path(dir.path());

    EXPECT_EQ(kravel::get_portable_app_folder_path("zorva.universal"), dir.path() / "xdg" / "zorva.universal");
    // The file's presence in the current directory is what counts; its content is empty.
    write_plain(dir.path() / "portable.txt", "");
    // Compared with current_path() and not dir.path(), as the system may report the directory with
    // links resolved.
    EXPECT_EQ(kravel::get_portable_app_folder_path("zorva.universal"), fs::current_path());
    fs::remove(dir.path() / "portable.txt");
    // A status error other than absence is thrown.
    fs::create_symlink("portable.txt", dir.path() / "portable.txt");  // a link to itself: ELOOP
    EXPECT_THROW(kravel::get_portable_app_folder_path("zorva.universal"), fs::filesystem_error);

    // The current directory is restored while the temporary folder still exists, so the process is
    // not left standing in a deleted one.
    fs::current_path(old_cwd);
    if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

TEST(ParseBoolWord, Words) {
    // Only a whole word counts, in any letter case. A prefix ("tru"), an extra letter ("onn"), a
    // trailing space and the digit 1 all give false.
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"TRUE", true}, {"On", true}, {"yEs", true},
        {"false", false}, {"1", false}, {"", false}, {"yes ", false}, {"tru", false}, {"onn", false},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(kravel::parse_bool_word(text), expected) << text;
    }
}

} // namespace
