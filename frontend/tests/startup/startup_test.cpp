/*
 * Checks the decisions made before the game starts: which ROM is used, where data and assets live,
 * what the command line means, and what the user is told when a ROM is refused. The tests build
 * small folder trees in a temporary folder, call one startup function and compare the returned
 * path, text or action exactly. Some of these functions work on process-wide state, namely the
 * working folder, the environment and SDL, so the tests that use it put it back or shut it down.
 */
#include "kravel/startup.h"

#include "kravel/files.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <optional>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using kravel::RomSelectResult;
using kravel::startup::choose_rom_path;

namespace {

// A folder that lives as long as the object. The process id and a random number keep the names of
// different instances and processes apart.
struct TempDir {
    TempDir() {
        path = fs::temp_directory_path() / ("ostrevan-startup-" + std::to_string(getpid()) + "-" +
                                            std::to_string(std::random_device{}()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload does not throw on a file system error; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

void touch(const fs::path& p) {
    // Creates missing parents first, because ofstream does not make folders and would fail
    // silently.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Changes the working folder for a scope. The old one is read in the initialiser list, before the
// body changes it.
struct Cwd {
    explicit Cwd(const fs::path& to) : old(fs::current_path()) { fs::current_path(to); }
    ~Cwd() { fs::current_path(old); }
    fs::path old;
};

// The file name under which a ROM copy is kept; the folder listing has to pass over it.
constexpr const char* stored = "universal.n64.project.z64";

} // namespace

TEST(RomSearch, FirstMatchWinsInSearchOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> files;     // relative to a root; the base folder is root/app
        bool with_argument;
        std::string expected;               // relative to root, empty for none
    };
    // The order is argument, base.z64 in the app folder, base.z64 in the rom folder beside it,
    // then the first listed file by name. In the last case x.z64x and y.z6 have the wrong
    // extension and z64 has none, so nothing is found.
    const std::vector<Case> cases = {
        {"argument beats base.z64", {"app/base.z64"}, true, "dropped.n64"},
        {"base.z64 beats the rom folder", {"app/base.z64", "rom/base.z64", "app/a.z64"}, false, "app/base.z64"},
        {"rom folder beats a listing", {"rom/base.z64", "app/a.z64"}, false, "app/../rom/base.z64"},
        {"listing skips the stored copy, extension in any case",
         {std::string("app/") + stored, "app/Game.V64"}, false, "app/Game.V64"},
        {"listing is stable by name", {"app/b.n64", "app/a.z64", "app/c.v64"}, false, "app/a.z64"},
        {"only the stored copy and lookalikes", {std::string("app/") + stored, "app/x.z64x", "app/y.z6", "app/z64"},
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        fs::create_directories(root.path / "app");
        for (const auto& f : c.files) touch(root.path / f);
        std::optional<fs::path> argument;
        // The argument's file is not created; the path alone is enough to win.
        if (c.with_argument) argument = root.path / "dropped.n64";
        const fs::path got = choose_rom_path(argument, root.path / "app", stored);
        if (c.expected.empty()) {
            EXPECT_TRUE(got.empty()) << got;
        } else {
            // Paths compare element by element without being normalised, which is why the expected
            // rom folder path has to be spelled app/../rom/base.z64.
            EXPECT_EQ(got, root.path / c.expected);
        }
    }
}

TEST(RomSearch, FolderNamedLikeARomIsNotChosen) {
    TempDir root;
    // a.z64 sorts before b.z64, so the folder would win if only names were looked at.
    fs::create_directories(root.path / "a.z64");
    touch(root.path / "b.z64");
    EXPECT_EQ(choose_rom_path(std::nullopt, root.path, stored), root.path / "b.z64");
}

TEST(RomSearch, MissingArgumentIsStillUsed) {
    TempDir root;
    touch(root.path / "base.z64");
    // Falling back to base.z64 would start a different ROM from the one the user named, so the
    // missing path is returned and can be reported.
    EXPECT_EQ(choose_rom_path(root.path / "missing.z64", root.path, stored), root.path / "missing.z64");
}

TEST(StartupFolders, DataFolderIsCreatedUnderTheBaseAndBecomesTheAppFolder) {
    TempDir root;
    // Neither deep nor app exists yet, so the call has to create the whole chain.
    const fs::path base = root.path / "deep" / "app";
    const fs::path data = kravel::startup::prepare_data_folder(base);
    EXPECT_EQ(data, base / "userdata");
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(kravel::get_app_folder_path(), data);
}

TEST(StartupFolders, DataFolderThatCannotBeCreatedIsReported) {
    TempDir root;
    touch(root.path / "app");  // a file where the base folder should be
    std::string error;
    // A regular file cannot contain a folder, so creation fails whatever rights the test runs
    // with.
    kravel::startup::prepare_data_folder(root.path / "app", &error);
    EXPECT_NE(error.find("userdata"), std::string::npos) << error;
    // Starts non-empty to show that success clears the string rather than leaving it alone.
    std::string none = "unset";
    kravel::startup::prepare_data_folder(root.path / "ok", &none);
    EXPECT_EQ(none, "");
}

TEST(StartupMessages, RomCheckResults) {
    const fs::path rom = "/roms/x.z64";
    EXPECT_EQ(kravel::startup::rom_error_message(RomSelectResult::Ok, rom), "");
    // Without the flag that says the user named this path, the message gives general advice and
    // leaves the path out.
    EXPECT_EQ(kravel::startup::rom_error_message(RomSelectResult::FailedToOpen, rom),
              "Could not find the game ROM.\n\nPut your BRANDOVIL ROM next to this exe and name it base.z64, or "
              "drag the ROM onto the exe.\n\nWithout a ROM of your own, scripts/demo shows the game on made-up data.");
    EXPECT_EQ(kravel::startup::rom_error_message(RomSelectResult::NotAnN64Rom, rom),
              "That file is not an N64 ROM:\n/roms/x.z64");
    const std::string refused = "That ROM is not BRANDOVIL (or not the same version this build was made from):\n/roms/x.z64";
    // With no CRC pairs given, these three results share one text.
    for (RomSelectResult r : {RomSelectResult::WrongGame, RomSelectResult::WrongVersion, RomSelectResult::UnknownGame}) {
        EXPECT_EQ(kravel::startup::rom_error_message(r, rom), refused);
    }
    // Another release of the game names both pairs, all 16 digits; another game, or the same pair
    // (a damaged image), does not.
    const kravel::startup::CrcPairs other{0x00AB00CD12345678ull, 0x6B3B5A290F1A3C7Eull};
    // The first value is the pair found in the ROM, the second the one this build accepts. The
    // leading zeros of 0x00AB00CD12345678 must be printed, as the user is told to copy the value
    // into a build setting.
    EXPECT_EQ(kravel::startup::rom_error_message(RomSelectResult::WrongVersion, rom, other),
              refused + "\n\nIts header CRC pair is 0x00AB00CD12345678; this build accepts 0x6B3B5A290F1A3C7E.\n"
                        "To build for that release, set KRAVEL_EXPECTED_CRC_PAIR=0x00AB00CD12345678 (see docs/build.md).");
    EXPECT_EQ(kravel::startup::rom_error_message(RomSelectResult::WrongGame, rom, other), refused);
    // Equal pairs would tell the user to build for the release this build already accepts, so the
    // extra text is dropped.
    EXPECT_EQ(kravel::startup::rom_error_message(RomSelectResult::WrongVersion, rom,
                                                 kravel::startup::CrcPairs{other.accepted, other.accepted}),
              refused);
}

// A path the user named that cannot be opened is named with why; the ROM's own checks say the rest.
TEST(StartupMessages, ANamedRomThatCannotBeOpenedIsNamedWithWhy) {
    TempDir root;
    // Creates the file and writes nothing, giving a path that exists with size 0.
    std::ofstream(root.path / "empty.z64").close();
    fs::create_directories(root.path / "folder.z64");
    struct Case {
        fs::path path;
        std::string message;
    } cases[] = {
        {root.path / "absent.z64", "Could not find the game ROM:\n" + (root.path / "absent.z64").string() +
                                       "\n\nNo file is at that path."},
        {root.path / "empty.z64", "Could not open the game ROM:\n" + (root.path / "empty.z64").string() +
                                      "\n\nThe file is empty."},
        {root.path / "folder.z64", "Could not open the game ROM:\n" + (root.path / "folder.z64").string() +
                                       "\n\nIt is a folder, not a file."},
    };
    for (const Case& c : cases) {
        // The final true marks the path as named by the user, which turns the general advice into
        // the path and the reason it failed.
        EXPECT_EQ(kravel::startup::rom_error_message(RomSelectResult::FailedToOpen, c.path, std::nullopt, true),
                  c.message);
    }
    // The file's size comes first, then the offset where the boot code ends, which is shown in
    // decimal and in hex.
    EXPECT_EQ(kravel::startup::cut_off_rom_message("/roms/x.z64", 4096, 0x101000),
              "That ROM is cut off or damaged:\n/roms/x.z64\n\nIt ends before the game's boot code does: it has 4096 "
              "bytes, and the boot code ends at byte 1052672 (0x101000).\n\nUse a whole copy of the game's ROM.");
}

TEST(StartupCommandLine, OptionsAreNeverRomPaths) {
    using Action = kravel::startup::CommandLine::Action;
    // The first argument is the program's name and is not read as a ROM. An option beats a ROM
    // given before it, so game.z64 followed by --version leaves rom empty. Anything else that
    // starts with a dash, even a lone one, is refused and named.
    struct Case {
        std::vector<const char*> args;
        Action action;
        std::optional<fs::path> rom;
        std::string refused;
    } cases[] = {
        {{"ostrevan"}, Action::run, std::nullopt, ""},
        {{"ostrevan", "game.z64"}, Action::run, fs::path("game.z64"), ""},
        {{"ostrevan", "--help"}, Action::help, std::nullopt, ""},
        {{"ostrevan", "-h"}, Action::help, std::nullopt, ""},
        {{"ostrevan", "--version"}, Action::version, std::nullopt, ""},
        {{"ostrevan", "game.z64", "--version"}, Action::version, std::nullopt, ""},
        {{"ostrevan", "--fullscreen"}, Action::refuse, std::nullopt, "--fullscreen"},
        {{"ostrevan", "-"}, Action::refuse, std::nullopt, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        const kravel::startup::CommandLine line = kravel::startup::parse_command_line(int(c.args.size()), c.args.data());
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.rom, c.rom);
        EXPECT_EQ(line.refused, c.refused);
    }
}

TEST(StartupAssets, TheWorkingFolderFirstThenTheProgramsFolderElseTheMenusAreOff) {
    TempDir root;
    const fs::path program_folder = root.path / "program";
    const fs::path elsewhere = root.path / "elsewhere";
    fs::create_directories(elsewhere);
    // Declared after root and so destroyed before it: the working folder is restored before the
    // temporary tree is deleted.
    Cwd cwd(elsewhere);
    // The variable belongs to the whole process; a value inherited from the shell would spoil the
    // null checks below.
    unsetenv("ZORVA_NO_UI");
    touch(program_folder / "assets" / "kravel.rcss");
    EXPECT_EQ(kravel::startup::find_assets_folder(program_folder), program_folder / "assets");
    EXPECT_EQ(std::getenv("ZORVA_NO_UI"), nullptr);
    // Both places now have the file, and the working folder wins. Its result is the relative path,
    // not an absolute one.
    touch(elsewhere / "assets" / "kravel.rcss");
    EXPECT_EQ(kravel::startup::find_assets_folder(program_folder), fs::path("assets"));
    EXPECT_EQ(std::getenv("ZORVA_NO_UI"), nullptr);

    // Removes only the files and leaves both assets folders, so the search must look for
    // kravel.rcss and not just for a folder.
    fs::remove(elsewhere / "assets" / "kravel.rcss");
    fs::remove(program_folder / "assets" / "kravel.rcss");
    testing::internal::CaptureStderr();
    EXPECT_EQ(kravel::startup::find_assets_folder(program_folder), std::nullopt);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(std::getenv("ZORVA_NO_UI"), nullptr);
    // Finding no assets also sets this variable, as a side effect of the search.
    EXPECT_STREQ(std::getenv("ZORVA_NO_UI"), "1");
    EXPECT_EQ(said, "[ZORVA] the menus are off: no assets/kravel.rcss in the working folder (" +
                        fs::current_path().string() + ") or next to the program (" + program_folder.string() +
                        ")\n");
    // Cleared so that later tests in this process do not run with the menus off.
    unsetenv("ZORVA_NO_UI");
}

TEST(StartupControllers, MappingsFileIsOptional) {
    TempDir root;
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // The file does not exist yet: zero mappings, not an error.
    EXPECT_EQ(kravel::startup::load_controller_mappings(root.path), 0);
    // Of the three mappings only the two for Linux count; SDL skips entries for other platforms,
    // and the comment line is no mapping. The expected 2 therefore holds on Linux.
    std::ofstream(root.path / "gamecontrollerdb.txt")
        << "# test mappings\n"
           "03000000aaaa0000bbbb000000000000,Test Pad One,a:b0,b:b1,leftx:a0,lefty:a1,platform:Linux,\n"
           "03000000aaaa0000cccc000000000000,Test Pad Two,a:b0,b:b1,platform:Linux,\n"
           "03000000aaaa0000dddd000000000000,Other Platform Pad,a:b0,platform:Windows,\n";
    // Capturing starts after the first call, so only the output of the successful load is
    // compared.
    testing::internal::CaptureStderr();
    const int added = kravel::startup::load_controller_mappings(root.path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(added, 2);
    EXPECT_EQ(err, "[ZORVA] loaded 2 controller mappings\n");
    SDL_Quit();
}
