// Reading the start of a file from outside: at most the bound, whatever stands at the path.
#include "platform/file_read.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Each test starts with an empty folder named after the process id, so test programs running side
// by side do not share files, and leftovers under the same name are cleared first.
class FileStart : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("file_start_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(FileStart, GivesAtMostTheBoundAndSaysWhetherTheFileGoesOn) {
    struct Case {
        std::string content;
        size_t bound;
        std::string expected;
        bool cut;
    };
    // The edge lies at the bound itself: "abcd" with bound 4 is complete and not cut, while
    // "abcde" gives the same four bytes and is cut.
    const Case cases[] = {
        {"", 4, "", false},
        {"abc", 4, "abc", false},
        {"abcd", 4, "abcd", false},
        {"abcde", 4, "abcd", true},
        {std::string(100000, 'x') + "tail", 100000, std::string(100000, 'x'), true},
    };
    for (const Case &c : cases) {
        const fs::path file = folder / "f";
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed before the read; opening it also truncates what the previous case wrote.
        std::ofstream(file, std::ios::binary) << c.content;
        // Starts non-empty so that a read that appends, or leaves the string alone for an empty
        // file, is noticed.
        std::string out = "stale";
        const platform::FileReadResult read = platform::read_regular_file_start(file, c.bound, out);
        EXPECT_EQ(read.status, platform::FileReadStatus::Ok) << c.content.size();
        EXPECT_EQ(out, c.expected) << c.content.size();
        EXPECT_EQ(read.cut, c.cut) << c.content.size();
    }
}

// A FIFO with no writer would block a plain open; a folder or a device is never read.
TEST_F(FileStart, AnythingButARegularFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directories(folder / "dir");
    // The link is followed and its target judged: the expected kind is the device, not a symbolic
    // link. Reading it would never reach an end.
    fs::create_symlink("/dev/zero", folder / "zero");
    const std::pair<const char *, const char *> cases[] = {
        {"fifo", "a FIFO"}, {"dir", "a directory"}, {"zero", "a character device"}};
    for (const auto &[name, kind] : cases) {
        std::string out = "stale";
        const platform::FileReadResult read = platform::read_regular_file_start(folder / name, 16, out);
        EXPECT_EQ(read.status, platform::FileReadStatus::NotRegular) << name;
        EXPECT_EQ(read.error, kind);
        // A refusal must also clear the old text, so a caller cannot take it for the file's
        // content.
        EXPECT_TRUE(out.empty()) << name;
    }
    std::string out;
    // A path with nothing there has its own status, apart from the refusal of things that exist
    // but are not regular files.
    EXPECT_EQ(platform::read_regular_file_start(folder / "missing", 16, out).status, platform::FileReadStatus::Missing);
}

} // namespace
