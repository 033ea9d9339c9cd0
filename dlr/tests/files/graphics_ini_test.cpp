// The graphics ini: the file format's reading rules, and in a copy of this program placed in a
// folder of its own, the file and packs next to the executable as the renderer finds them.
#include "dlr/services/graphics_ini.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/folders.h"
#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;
namespace renderer = kravelui::renderer;
using renderer::GraphicsIniSettings;

// Started as the child of the process test: print what the renderer reads, then end.
const bool childDone = [] {
    // An ordinary test run leaves the variable unset, so the lambda returns false and the tests go
    // ahead. As the initializer of a namespace-scope variable it runs before main, so a child
    // process ends here and never reaches the test runner.
    if (std::getenv("DLR_GRAPHICS_INI_CHILD") == nullptr) {
        return false;
    }
    {
        // The access object holds the record's lock while it lives. The inner block ends it before
        // ini_texture_pack_sources, which reads the same record.
        renderer::GraphicsIniAccess ini = renderer::load_graphics_ini();
        std::printf("resolution=%d msaa=%d aspect=%d texturepacks=%d packs=%zu\n", ini->resolution, ini->msaa,
                    ini->aspect, int(ini->texturepacks), ini->packs.size());
    }
    for (const DLR::ReplacementSource &source : renderer::ini_texture_pack_sources()) {
        // The paths are printed relative to the executable's folder, so the expected text does not
        // depend on the process id in that folder's name.
        std::printf("source %s\n", source.path.lexically_relative(renderer::executable_directory()).c_str());
    }
    // _Exit neither flushes stdio buffers nor runs destructors. Without this flush, output going
    // to a pipe would be lost.
    std::fflush(stdout);
    std::_Exit(0);
}();

// Parses into a fresh default record, so whatever the text does not set keeps its default. The
// cases below rely on that when they compare whole records.
GraphicsIniSettings read(const std::string &text) {
    GraphicsIniSettings s;
    std::istringstream in(text);
    renderer::read_graphics_ini(in, s);
    return s;
}

TEST(GraphicsIni, ReadingRules) {
    // Each value differs from its default (0 for the numbers, but 1 for upscale2d; true for both
    // flags), so a line that the reader skipped shows up as a mismatch.
    GraphicsIniSettings written;  // what the panel writes for these values
    written.resolution = 3;
    written.supersample = 1;
    written.msaa = 2;
    written.framerate = 4;
    written.aspect = 1;
    written.upscale2d = 2;
    written.threepoint = false;
    written.texturepacks = false;
    written.packs = {"HD Pack", "b.dlz"};
    const std::string lines[] = {"# Graphics settings (edited in game with F1)", "resolution=3", "supersample=1",
                                 "msaa=2", "framerate=4", "aspect=1", "upscale2d=2", "threepoint=0", "texturepacks=0",
                                 "pack=HD Pack", "pack=b.dlz"};
    // Spaces and carriage returns at the end of a line are dropped in any mix, while the space
    // inside "HD Pack" has to survive.
    for (const char *end : {"\r\n", "\n", "  \r\n", " \r \r\n"}) {
        std::string text;
        for (const auto &line : lines) text += line + end;
        EXPECT_EQ(read(text), written) << "line end " << testing::PrintToString(std::string(end));
    }
    EXPECT_EQ(read(""), GraphicsIniSettings());

    struct Case {
        const char *text;
        std::function<void(GraphicsIniSettings &)> expected;  // applied to the defaults
    };
    // Numbers outside a setting's range go to the nearest end: msaa=7 gives 3, framerate=-4 gives
    // 0, and twenty digits of resolution give 6. Digits are read up to the first other character,
    // so "2x" is 2 and "abc" is 0. A pack line is split at its first equals sign, so "pack==x"
    // names "=x"; an empty name is dropped and a repeated one is kept.
    const Case cases[] = {
        {"msaa=7", [](auto &s) { s.msaa = 3; }},
        {"msaa=9\nframerate=-4\naspect=-1", [](auto &s) { s.msaa = 3; }},
        {"aspect=5", [](auto &s) { s.aspect = 1; }},
        {"resolution=abc", [](auto &) {}},
        {"resolution=4\nresolution=x", [](auto &) {}},  // the last value counts, and "x" reads as 0
        {"resolution=99999999999999999999", [](auto &s) { s.resolution = 6; }},
        {"supersample=2 ", [](auto &s) { s.supersample = 2; }},
        {"supersample=  2x", [](auto &s) { s.supersample = 2; }},
        {"supersample=letters", [](auto &) {}},
        {"resolution =3\n resolution=3\nResolution=3\nresolution= 3", [](auto &s) { s.resolution = 3; }},
        {"threepoint=-1\ntexturepacks=0", [](auto &s) { s.texturepacks = false; }},
        {"upscale2d=-3", [](auto &s) { s.upscale2d = 0; }},
        {"\tframerate=2\nframerate=2\t", [](auto &s) { s.framerate = 2; }},  // tabs stay
        {"pack=\npack=a b\npack=a b\npack==x\nunknown=1\nno equals sign\n\n\n",
         [](auto &s) { s.packs = {"a b", "a b", "=x"}; }},
    };
    for (const Case &c : cases) {
        GraphicsIniSettings expected;
        c.expected(expected);
        EXPECT_EQ(read(c.text), expected) << c.text;
    }
}

// At most 1 MiB is read, inside a line too: a line that the bound cuts is not applied, a last
// line that ends with the file at the bound is.
TEST(GraphicsIni, ReadsNoMoreThanOneMebibyte) {
    const std::string last = "resolution=3";
    std::string text = "msaa=2\n#";
    // The '#' line pads the text to exactly 1048576 bytes: 8 bytes in front, 1048555 of filler,
    // the newline, and the 12 of the last line. As a comment the filler sets nothing.
    text += std::string((1u << 20) - text.size() - last.size() - 1, '#') + "\n" + last;
    ASSERT_EQ(text.size(), 1u << 20);
    GraphicsIniSettings expected;
    expected.msaa = 2;
    expected.resolution = 3;
    EXPECT_EQ(read(text), expected);
    expected.resolution = 0;
    // Only "resolution=3" lies within the bound here, but applying it would give 3 for a line that
    // says 34. The cut line is dropped and resolution stays 0, while msaa from the first line
    // still counts.
    EXPECT_EQ(read(text + "4\n"), expected);  // "resolution=34" goes on past the bound
    // A newline as the first byte past the bound makes no difference: the line counts as cut
    // although its text is complete, and aspect is never reached.
    EXPECT_EQ(read(text + "\naspect=1\n"), expected);
    // One line without an end: nothing of it is applied.
    EXPECT_EQ(read("msaa=1" + std::string(3u << 20, ' ')), GraphicsIniSettings());
}

TEST(GraphicsIni, TheRecordIsSharedUnderItsLock) {
    // The record belongs to the whole process and outlives this test, so its pack list is saved
    // here and put back at the end.
    std::vector<std::string> before;
    {
        renderer::GraphicsIniAccess ini = renderer::load_graphics_ini();
        before = ini->packs;
    }
    // The panel adds packs while the graphics thread copies the source list.
    std::atomic<bool> done{false};
    // Asks for the source list without pause, so that its reads fall between and during the
    // additions below.
    std::thread reader([&] {
        while (!done) {
            renderer::ini_texture_pack_sources();
        }
    });
    for (int i = 0; i < 2000; i++) {
        // The access object is made anew in each round and released at the end of it, which gives
        // the reader 2000 chances to get in between two additions.
        renderer::GraphicsIniAccess ini = renderer::load_graphics_ini();
        ini->packs.push_back("missing pack " + std::to_string(i));
    }
    // The reader checks this flag before each pass, so it has to be set before the join, or the
    // join would never return.
    done = true;
    reader.join();
    renderer::GraphicsIniAccess ini = renderer::load_graphics_ini();
    // A lost or doubled addition would change this count.
    EXPECT_EQ(ini->packs.size(), before.size() + 2000);
    ini->packs = before;
}

// Returns the bytes unchanged; binary mode keeps the CR LF ends that the writer tests compare.
std::string fileText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GraphicsIniWriter, WritesTheLinesCrLfEndedAndReadsBack) {
    // The process id keeps test runs that happen at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("graphics_ini_writer_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "zorva_graphics.ini";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the writer starts. It must leave no trace after the shorter write.
    std::ofstream(path) << "an older, longer file that the new one replaces whole\n";

    renderer::write_graphics_ini(path, GraphicsIniSettings());
    EXPECT_EQ(fileText(path), "# Graphics settings (edited in game with F1)\r\nresolution=0\r\nsupersample=0\r\nmsaa=0\r\n"
                              "framerate=0\r\naspect=0\r\nupscale2d=1\r\nthreepoint=1\r\ntexturepacks=1\r\n");

    GraphicsIniSettings s;
    s.resolution = 6;
    s.supersample = 2;
    s.msaa = 3;
    s.framerate = 5;
    s.aspect = 1;
    s.upscale2d = 0;
    s.threepoint = false;
    s.texturepacks = false;
    // The order is neither alphabetical nor free of repeats, and both have to come through the
    // file unchanged.
    s.packs = {"Z pack", "a.dlz", "Z pack"};
    renderer::write_graphics_ini(path, s);
    EXPECT_EQ(fileText(path), "# Graphics settings (edited in game with F1)\r\nresolution=6\r\nsupersample=2\r\nmsaa=3\r\n"
                              "framerate=5\r\naspect=1\r\nupscale2d=0\r\nthreepoint=0\r\ntexturepacks=0\r\n"
                              "pack=Z pack\r\npack=a.dlz\r\npack=Z pack\r\n");
    EXPECT_EQ(read(fileText(path)), s);

    // A name with a line break would read back as settings: it is not written.
    GraphicsIniSettings broken;
    // One name holds a line feed and the other a carriage return. Each is left out whole, not cut
    // at the break, and the name after them is still written.
    broken.packs = {"x\nresolution=6", "y\rmsaa=3", "ok"};
    renderer::write_graphics_ini(path, broken);
    GraphicsIniSettings expected;
    expected.packs = {"ok"};
    EXPECT_EQ(read(fileText(path)), expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary left

    // A folder that cannot hold the file: nothing written, nothing thrown.
    renderer::write_graphics_ini(folder / "missing" / "zorva_graphics.ini", s);
    // The writer does not create the parent folder either.
    EXPECT_FALSE(fs::exists(folder / "missing"));
    fs::remove_all(folder);
}

TEST(GraphicsIniWriter, PackListHoldsFoldersAndDlzFilesInByteOrder) {
    const fs::path folder = fs::temp_directory_path() / ("graphics_ini_packs_" + std::to_string(getpid())) / "texture_packs";
    fs::remove_all(folder.parent_path());
    // The first call finds no folder: it returns an empty list and leaves the folder behind, which
    // the next line checks.
    EXPECT_EQ(renderer::list_texture_packs(folder), std::vector<std::string>());
    EXPECT_TRUE(fs::is_directory(folder));  // created
    // A folder is listed whatever its extension, as "folder.txt" shows. Names with a line break
    // are left out, in keeping with the writer, which would not store them.
    for (const char *name : {"B", "a", "x\nresolution=6", "y\r", "folder.txt"}) {
        fs::create_directories(folder / name);
    }
    // The extension is matched without regard to case and has to be the last one, so "C.DLZ" is
    // listed and "f.dlz.zip" is not. A bare ".dlz" is not listed either.
    for (const char *name : {"C.DLZ", "d.dlz", ".dlz", "e.txt", "f.dlz.zip", "g\n.dlz"}) {
        std::ofstream(folder / name) << "zip";
    }
    // A link to a folder is listed like a folder, while a link whose target does not exist is
    // passed over without an error.
    fs::create_directory_symlink(folder / "a", folder / "linked");
    fs::create_symlink(folder / "gone", folder / "dangling.txt");
    // Byte order puts capitals before small letters, so "C.DLZ" (0x43) comes before "a" (0x61).
    EXPECT_EQ(renderer::list_texture_packs(folder),
              (std::vector<std::string>{"B", "C.DLZ", "a", "d.dlz", "folder.txt", "linked"}));
    // A file where the folder should be lists nothing.
    const fs::path file = folder.parent_path() / "file";
    std::ofstream(file) << "x";
    EXPECT_EQ(renderer::list_texture_packs(file), std::vector<std::string>());
    fs::remove_all(folder.parent_path());
}

// Runs this same program as a child from a folder of its own, since the renderer looks for the ini
// file and the packs next to its executable.
class GraphicsIniProcess : public testing::Test {
protected:
    void SetUp() override {
        // Beside the build's own executable, so that a hard link works.
        folder = platform::executable_folder() / ("graphics_ini_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "texture_packs" / "Folder Pack");
        fs::create_directories(folder / "texture_packs" / "x");
        std::ofstream(folder / "texture_packs" / "b.dlz") << "zip";
        // Lies beside texture_packs, not in it, so that pack names leading out of that folder have
        // a real file to point at.
        std::ofstream(folder / "secret") << "outside";
        program = folder / "child";
        std::error_code error;
        // The overload with an error code reports a failed link instead of throwing, and the copy
        // below then takes its place.
        fs::create_hard_link(platform::executable_path(), program, error);
        if (error) {
            fs::copy_file(platform::executable_path(), program);
        }
    }
    void TearDown() override { fs::remove_all(folder); }

    // Writes the ini unless the text is empty, runs the child and returns what it printed. With
    // empty text the folder stays as it is, so the first call runs without a file.
    std::string run(const std::string &ini) {
        if (!ini.empty()) {
            std::ofstream(folder / "zorva_graphics.ini", std::ios::binary) << ini;
        }
        // Set just around the child's run: the child inherits it, and childDone then prints and
        // exits instead of running the tests.
        setenv("DLR_GRAPHICS_INI_CHILD", "1", 1);
        std::string output;
        const int rc = platform::run_program({program.string()}, &output);
        unsetenv("DLR_GRAPHICS_INI_CHILD");
        EXPECT_EQ(rc, 0);
        return output;
    }

    fs::path folder;
    fs::path program;
};

TEST_F(GraphicsIniProcess, FileAndPacksNextToTheExecutable) {
    EXPECT_EQ(run(""), "resolution=0 msaa=0 aspect=0 texturepacks=1 packs=0\n");

    // All eleven pack lines stay in the record, hence packs=11, but a source comes only from a
    // plain name that exists in texture_packs. Absolute paths, "..", names with a slash and
    // missing entries give none. The sources keep the order of the lines, so b.dlz comes before x.
    const std::string ini =
        "# Graphics settings (edited in game with F1)\r\nresolution=2\r\nmsaa=7\r\naspect=1\r\n"
        "pack=Folder Pack\r\npack=missing\r\npack=../secret\r\npack=../x\r\npack=/abs\r\npack=" +
        (folder / "secret").string() + "\r\npack=a/b\r\npack=texture_packs/x\r\npack=..\r\npack=b.dlz\r\npack=x\r\n";
    EXPECT_EQ(run(ini),
              "resolution=2 msaa=3 aspect=1 texturepacks=1 packs=11\n"
              "source texture_packs/Folder Pack\n"
              "source texture_packs/b.dlz\n"
              "source texture_packs/x\n");

    // Switching packs off empties the source list although both packs exist; the record still
    // counts the two names.
    EXPECT_EQ(run("texturepacks=0\npack=Folder Pack\npack=b.dlz\n"), "resolution=0 msaa=0 aspect=0 texturepacks=0 packs=2\n");
}

} // namespace
