// Folder texture packs: listing, sizes, loads, and paths kept inside the pack.
#include "dlr/services/file_system_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "kravel_test/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Builds a pack inside a larger temporary folder, so that there is a real, readable file just
// outside the pack for links and ".." paths to reach.
class FileSystemDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        write(pack / "tex.png", "0123456789");
        write(pack / "sub" / "deep" / "a.bin", "abc");
        write(pack / "sub" / "b b.dds", "");
        fs::create_directories(pack / "empty folder");
        write(root.path() / "secret.txt", "outside");
        // Three kinds of link: to a file outside, to the folder above the pack, and to a file of
        // the pack itself. Following "up" would lead back into the pack through up/pack/up and so
        // on.
        fs::create_symlink(root.path() / "secret.txt", pack / "out_link.txt");
        fs::create_directory_symlink(root.path(), pack / "up");
        fs::create_symlink(pack / "tex.png", pack / "in_link.png");
    }
    static void write(const fs::path &path, const std::string &text) {
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the next step uses it.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string load(const std::string &path, size_t size, bool *ok) {
        std::string buffer(size, '\0');
        *ok = directory.load(path, reinterpret_cast<uint8_t *>(buffer.data()), size);
        return buffer;
    }

    // The order of these members matters: `pack` and `directory` are initialised from `root`.
    // `directory` is also constructed before SetUp creates the pack, so its constructor has to
    // accept a folder that does not exist yet.
    kravel_test::TempFolder root{"dlr_dir_pack"};
    fs::path pack = root.path() / "pack";
    DLR::FileSystemDirectory directory{root.path() / "pack"};
};

TEST_F(FileSystemDirectoryTest, ListsRegularFilesBelowThePackOnly) {
    std::set<std::string> names;
    for (DLR::FileSystemIterator it = directory.begin(); !(it == directory.end()); ++it) {
        EXPECT_EQ(*it, *it);  // the cached value is stable
        names.insert(*it);
    }
    // A link to a file of the pack lists its target; links out of the pack are passed over.
    EXPECT_EQ(names, (std::set<std::string>{"tex.png", "sub/deep/a.bin", "sub/b b.dds"}));

    DLR::FileSystemDirectory empty(root.path() / "pack" / "empty folder");
    EXPECT_TRUE(empty.begin() == empty.end());
    DLR::FileSystemDirectory missing(root.path() / "no such pack");
    // A missing folder is reported when the listing starts; constructing the object above did not
    // throw.
    EXPECT_THROW(missing.begin(), fs::filesystem_error);
}

// An entry that cannot be read (a link loop) is passed over and named; the rest is listed.
TEST_F(FileSystemDirectoryTest, LinkLoopsArePassedOverByName) {
    // A relative target is resolved from the link's own folder, so self.png points at itself and
    // ping.png and pong.png at each other. dangling.png points at a name that does not exist; it
    // is left out of the listing without a message.
    fs::create_symlink("self.png", pack / "self.png");
    fs::create_symlink("ping.png", pack / "sub" / "pong.png");
    fs::create_symlink("pong.png", pack / "sub" / "ping.png");
    fs::create_symlink("gone.png", pack / "dangling.png");
    // Started before begin(), since the first iterator may already have to pass over entries.
    testing::internal::CaptureStderr();
    std::set<std::string> names;
    for (DLR::FileSystemIterator it = directory.begin(); !(it == directory.end()); ++it) {
        names.insert(*it);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(names, (std::set<std::string>{"tex.png", "sub/deep/a.bin", "sub/b b.dds"}));
    const std::string base = fs::weakly_canonical(pack).string();
    // Folder order is not fixed, so the lines are compared as a collection; a multiset still shows
    // a line printed twice.
    std::multiset<std::string> lines;  // each loop once
    for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.insert(err.substr(at, end - at));
    }
    // The words in brackets are the system's text for ELOOP.
    const std::string reason = " which cannot be read (Too many levels of symbolic links).";
    EXPECT_EQ(lines, (std::multiset<std::string>{"Texture pack " + base + ": passing over self.png," + reason,
                                            "Texture pack " + base + ": passing over sub/ping.png," + reason,
                                            "Texture pack " + base + ": passing over sub/pong.png," + reason}))
        << err;
}

TEST_F(FileSystemDirectoryTest, LoadsExactlyTheRequestedBytes) {
    bool ok = false;
    EXPECT_EQ(load("tex.png", 10, &ok), "0123456789");
    EXPECT_TRUE(ok);
    EXPECT_EQ(load("sub/deep/a.bin", 3, &ok), "abc");
    EXPECT_TRUE(ok);
    // Asking for less than the file holds is fine: 4 of the 10 bytes give its beginning.
    EXPECT_EQ(load("tex.png", 4, &ok), "0123");
    EXPECT_TRUE(ok);
    // A file shorter than the request is a failed load.
    load("tex.png", 11, &ok);
    EXPECT_FALSE(ok);
    load("sub/b b.dds", 1, &ok);
    EXPECT_FALSE(ok);
    load("missing.png", 1, &ok);
    EXPECT_FALSE(ok);
    load("sub", 1, &ok);
    EXPECT_FALSE(ok);

    EXPECT_EQ(directory.getSize("tex.png"), 10u);
    EXPECT_EQ(directory.getSize("sub/b b.dds"), 0u);
    // An empty file and a missing one both give 0, so the size alone does not tell whether a path
    // exists.
    EXPECT_EQ(directory.getSize("missing.png"), 0u);
    EXPECT_TRUE(directory.exists("sub/deep/a.bin"));
    EXPECT_TRUE(directory.exists("in_link.png"));
    EXPECT_FALSE(directory.exists("missing.png"));
    EXPECT_FALSE(directory.exists(""));
    // Dots inside the pack are resolved, and a link gives the name of its target, the same name
    // the listing uses.
    EXPECT_EQ(directory.makeCanonical("sub/./deep/../b b.dds"), "sub/b b.dds");
    EXPECT_EQ(directory.makeCanonical("in_link.png"), "tex.png");
}

// Covers plain "..", ".." after a real folder, an absolute path, a link to a file and a link to a
// folder. The absolute one matters because joining it to the pack's path with `/` would replace
// that path altogether.
TEST_F(FileSystemDirectoryTest, PathsLeadingOutOfThePackAreRefused) {
    const std::string outside = (root.path() / "secret.txt").string();
    for (const std::string &path : {std::string("../secret.txt"), std::string("sub/../../secret.txt"), outside,
                                    std::string("out_link.txt"), std::string("up/secret.txt")}) {
        SCOPED_TRACE(path);
        // Starts as true, so the false below must come from the load.
        bool ok = true;
        // "outside" is exactly 7 bytes, so the load would succeed if the file were reached; a
        // failure cannot be put down to a short file.
        load(path, 7, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(directory.exists(path));
        EXPECT_EQ(directory.getSize(path), 0u);
    }
}

} // namespace
