#include "kravel/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include "kravel_test/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct TempFolder : kravel_test::TempFolder {
    TempFolder() : kravel_test::TempFolder("kravel_files") {}
};

void write_plain(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string read_plain(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string read_stream(std::ifstream& in) {
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes every write beyond `limit` bytes of a file fail, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = limit;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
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
    out.flush();
    // Until finalised the target is untouched and the content sits in P.temp.
    EXPECT_EQ(read_plain(p), "old");
    EXPECT_EQ(read_plain(dir.path() / "mods.json.temp"), "new content");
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

    const std::string big(256 * 1024, 'x');
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(kravel::write_file_with_backup(p, big));

        std::ofstream out = kravel::open_output_file_with_backup(p, std::ios::binary);
        out.write(big.data(), static_cast<std::streamsize>(big.size()));
        EXPECT_FALSE(kravel::finalize_output_file_with_backup(p, out));
    }
    EXPECT_EQ(read_plain(p), "second");
    EXPECT_EQ(read_plain(dir.path() / "save.bin.bak"), "first");
    EXPECT_FALSE(fs::exists(dir.path() / "save.bin.temp"));
}

TEST(SafeReplace, FinalizeRefusesWithoutReplacing) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& p);
        bool temp_survives;
    };
    const Case cases[] = {
        {"no temporary file", [](const fs::path&) {}, false},
        {"backup name taken by a folder",
         [](const fs::path& p) {
             write_plain(kravel::sibling_path(p, ".temp"), "new");
             fs::create_directories(kravel::sibling_path(p, ".bak") / "inside");
         },
         true},
        {"temporary name is a folder",
         [](const fs::path& p) { fs::create_directories(kravel::sibling_path(p, ".temp") / "x"); }, true},
        {"backup cannot be staged",
         [](const fs::path& p) {
             write_plain(kravel::sibling_path(p, ".temp"), "new");
             write_plain(kravel::sibling_path(p, ".bak"), "older");
             fs::create_directories(kravel::sibling_path(p, ".bak.temp") / "inside");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path p = dir.path() / "general.json";
        write_plain(p, "keep me");
        c.prepare(p);
        EXPECT_FALSE(kravel::finalize_output_file_with_backup(p));
        EXPECT_EQ(read_plain(p), "keep me");
        EXPECT_EQ(fs::exists(kravel::sibling_path(p, ".temp")), c.temp_survives);
        const fs::path bak = kravel::sibling_path(p, ".bak");
        if (fs::is_regular_file(bak)) {
            EXPECT_EQ(read_plain(bak), "older");  // an earlier backup is not lost either
        }
    }
}

TEST(SafeReplace, StaleTemporaryLinkIsNotWrittenThrough) {
    TempFolder dir;
    const fs::path victim = dir.path() / "elsewhere.txt";
    const fs::path p = dir.path() / "sound.json";
    write_plain(victim, "untouched");
    fs::create_symlink(victim, kravel::sibling_path(p, ".temp"));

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

TEST(SafeReplace, BackupReaderOpensOnlyTheBackup) {
    TempFolder dir;
    const fs::path p = dir.path() / "a.json";
    write_plain(p, "main");
    EXPECT_FALSE(kravel::open_input_backup_file(p).is_open());
    write_plain(kravel::sibling_path(p, ".bak"), "backup");
    std::ifstream in = kravel::open_input_backup_file(p);
    EXPECT_EQ(read_stream(in), "backup");
}

TEST(AppFolder, CreateReportsFolderThatCannotBeMade) {
    TempFolder dir;
    const fs::path nested = dir.path() / "base" / "userdata";
    EXPECT_EQ(kravel::create_app_folder(nested), "");
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(kravel::create_app_folder(nested), "");  // already there

    write_plain(dir.path() / "blocker", "a file");
    for (const fs::path& bad : {dir.path() / "blocker", dir.path() / "blocker" / "userdata"}) {
        const std::string message = kravel::create_app_folder(bad);
        EXPECT_NE(message.find("Could not create the data folder"), std::string::npos) << message;
        EXPECT_NE(message.find(bad.string()), std::string::npos) << message;
    }
    EXPECT_EQ(read_plain(dir.path() / "blocker"), "a file");
}

TEST(AppFolder, SetAndGet) {
    const fs::path before = kravel::get_app_folder_path();
    kravel::set_app_folder_path("/some/base/userdata");
    EXPECT_EQ(kravel::get_app_folder_path(), fs::path("/some/base/userdata"));
    kravel::set_app_folder_path(before);
}

TEST(AppFolder, PortableRule) {
    TempFolder dir;
    const fs::path old_cwd = fs::current_path();
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "";
    ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    fs::current_path(dir.path());

    EXPECT_EQ(kravel::get_portable_app_folder_path("zorva.universal"), dir.path() / "xdg" / "zorva.universal");
    write_plain(dir.path() / "portable.txt", "");
    EXPECT_EQ(kravel::get_portable_app_folder_path("zorva.universal"), fs::current_path());
    fs::remove(dir.path() / "portable.txt");
    // A status error other than absence is thrown.
    fs::create_symlink("portable.txt", dir.path() / "portable.txt");  // a link to itself: ELOOP
    EXPECT_THROW(kravel::get_portable_app_folder_path("zorva.universal"), fs::filesystem_error);

    fs::current_path(old_cwd);
    if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

TEST(ParseBoolWord, Words) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"TRUE", true}, {"On", true}, {"yEs", true},
        {"false", false}, {"1", false}, {"", false}, {"yes ", false}, {"tru", false}, {"onn", false},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(kravel::parse_bool_word(text), expected) << text;
    }
}

} // namespace
