/*
 * Builds real folders, archives, links and FIFOs in a temporary directory, lets the mod registry
 * scan them, and checks the printed lines, the failures and the mods that were opened. A scanning
 * test points the application folder at its own directory, writes its files and then scans; the
 * outcome is read from the returned failures and from the registry's queries and fields. Two tests
 * use the shared registry, which is reached under mod_lock, and the others use a local ModRegistry
 * so that their mods stay apart. One test does not scan and checks the block list and the version
 * check made when a mod starts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures.h"
#include "kravel/files.h"
#include "kravel/mods/mods.h"

namespace fs = std::filesystem;
using namespace kravel;
using namespace kravel::mods;
using namespace modtest;

namespace {

// A newline at the very end adds no empty last line, while an empty line in the middle is kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Without another newline end is npos; the count is then far too large and substr cuts it
        // to the rest of the text.
        out.push_back(text.substr(start, end - start));
        // Has to come before the next statement: npos + 1 wraps to 0, and the loop would start
        // again at the beginning forever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string mod_zip_json(const std::string& id, const std::string& extra = "") { return manifest(id, extra); }

} // namespace

// The whole start-up scan through the locked access layer: the printed lines,
// the failures, and the opened mods in mod order.
TEST(ModScan, FixtureFolderPrintsExactLinesAndListsModsInOrder) {
    TempDir dir;
    set_app_folder_path(dir.path);
    // Needs the application folder set first, since the mods and mod_config folders checked below
    // are made inside it.
    setup_mod_folders();
    fs::path mods = get_mods_folder_path();
    ASSERT_TRUE(fs::is_directory(mods));
    ASSERT_TRUE(fs::is_directory(dir / "mod_config"));
    {
        // The inner block gives the lock back before the scan; it is taken again further down to
        // read the results.
        std::lock_guard lock(mod_lock());
        get_mod_registry().add_supported_game("test.game");
    }

    // Lacks minimum_kravel_version as well, but version is checked earlier, so the two-part "1.2"
    // is what gets reported.
    const std::string wrong_version = R"({"game_id": "test.game", "id": "v", "display_name": "V", "version": "1.2", "authors": []})";
    // Each archive named b_ has one fault. dup.kvx repeats the id alpha and loses because
    // alpha.kvx sorts before it. beta.KVX has a good manifest, but extensions are compared with
    // case, so it is no mod. nested.kvx has its manifest in a subfolder, where it does not count.
    make_zips({
        {mods / "alpha.kvx",
         {{"mod.json", mod_zip_json("alpha", R"("description": "First", "dependencies": ["gamma:1.0.0"])"),
           Method::Deflated},
          {"thumb.png", "PNGDATA", Method::Stored},
          {"mod_syms.bin", "syms", Method::Stored}}},
        {mods / "beta.KVX", {{"mod.json", mod_zip_json("beta")}}},
        {mods / "dup.kvx", {{"mod.json", mod_zip_json("alpha")}}},
        {mods / "other.kvx", {{"mod.json", manifest("other", "", "other.game")}}},
        {mods / "b_parse.kvx", {{"mod.json", "{ not json"}}},
        {mods / "b_schema.kvx", {{"mod.json", "[]"}}},
        {mods / "b_missing.kvx", {{"mod.json", R"({"game_id": "test.game"})"}}},
        {mods / "b_type.kvx", {{"mod.json", R"({"game_id": 5})"}}},
        {mods / "b_version.kvx", {{"mod.json", wrong_version}}},
        {mods / "b_dep.kvx", {{"mod.json", mod_zip_json("d", R"("dependencies": ["no-good"])")}}},
        {mods / "b_option.kvx",
         {{"mod.json", mod_zip_json("o", R"("config_schema": {"options": [{"id": "x", "name": "X", "type": "bool"}]})")}}},
        {mods / "b_id.kvx", {{"mod.json", mod_zip_json("../escape")}}},
        {mods / "nested.kvx", {{"inner/mod.json", mod_zip_json("nested")}}},
    });
    make_encrypted_zip(mods / "b_encrypted.kvx", "mod.json", mod_zip_json("enc"));
    // A mod can also be a plain folder. gamma is off by default, and its version 1.5.0 satisfies
    // the 1.0.0 that alpha asks for.
    write_text(mods / "gamma/mod.json",
               mod_zip_json("gamma", R"("version": "1.5.0", "enabled_by_default": false,
                                        "native_libraries": {"libaudit": ["audit_log"]})"));
    // Libraries beside the mods: one a mod loads, one no mod names.
    write_text(mods / "libaudit.so", "ELF");
    write_text(mods / "libstray.so", "ELF");
    // Both thumbnail formats are present so that the choice between them shows: the .dds is the
    // one expected below.
    write_text(mods / "gamma/thumb.dds", "DDS");
    write_text(mods / "gamma/thumb.png", "PNG");
    // Any folder is tried as a mod, so an empty one ends as a missing mod.json, whereas notes.txt
    // is only skipped.
    fs::create_directories(mods / "empty_folder");
    write_text(mods / "notes.txt", "hello");
    write_text(mods / "junk.kvx", "not a zip");

    // Captures nothing but the scan, because the output is compared line by line as a whole.
    testing::internal::CaptureStdout();
    scan_mods();
    std::string out = testing::internal::GetCapturedStdout();

    const fs::path m = mods;
    // Entries come in byte order of their names, not in directory order, which file systems do not
    // guarantee; that is why "b_version" stands before "beta.KVX". Libraries follow after all
    // mods, since only then is it known which ones a manifest names. Failures come last, in the
    // same order as the entries.
    const std::vector<std::string> expected = {
        "Opening mod alpha",
        "Opening mod b_dep",
        "Opening mod b_encrypted",
        "Opening mod b_id",
        "Opening mod b_missing",
        "Opening mod b_option",
        "Opening mod b_parse",
        "Opening mod b_schema",
        "Opening mod b_type",
        "Opening mod b_version",
        "Skipping non-mod beta.KVX",
        "Opening mod dup",
        "Opening mod empty_folder",
        "Opening mod gamma",
        "Opening mod junk",
        "Opening mod nested",
        "Skipping non-mod notes.txt",
        "Opening mod other",
        "Native library libaudit.so of mod gamma",
        "Skipping non-mod libstray.so",
        "Error opening mod " + (m / "b_dep.kvx").string() + ": Invalid dependency string in mod.json (no-good)",
        "Error opening mod " + (m / "b_encrypted.kvx").string() + ": Error reading mod file(s) (mod.json: the entry is encrypted)",
        "Error opening mod " + (m / "b_id.kvx").string() +
            ": Invalid mod id in mod.json (it must be usable as a file name) (../escape)",
        "Error opening mod " + (m / "b_missing.kvx").string() + ": Missing required field in mod.json (id)",
        "Error opening mod " + (m / "b_option.kvx").string() +
            ": Incorrect type for field in config schema in mod.json (type)",
        "Error opening mod " + (m / "b_parse.kvx").string() + ": Failed to parse mod's mod.json ()",
        "Error opening mod " + (m / "b_schema.kvx").string() + ": Mod's mod.json has an invalid schema ()",
        "Error opening mod " + (m / "b_type.kvx").string() + ": Incorrect type for field in mod.json (game_id)",
        "Error opening mod " + (m / "b_version.kvx").string() + ": Invalid version string in mod.json (1.2)",
        "Error opening mod " + (m / "dup.kvx").string() + ": Duplicate mod found (alpha)",
        "Error opening mod " + (m / "empty_folder").string() + ": Mod is missing a mod.json ()",
        "Error opening mod " + (m / "junk.kvx").string() + ": Mod is an invalid zip file ()",
        "Error opening mod " + (m / "nested.kvx").string() + ": Mod is missing a mod.json ()",
        "Error opening mod " + (m / "other.kvx").string() + ": Mod is for a different game (other.game)",
    };
    EXPECT_EQ(lines(out), expected);

    std::lock_guard lock(mod_lock());
    ModRegistry& r = get_mod_registry();
    // Two mods remain of all the entries, and the list follows the mod order, so alpha is at 0 and
    // gamma at 1.
    std::vector<ModDetails> details = r.get_all_mod_details("test.game");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].mod_id, "alpha");
    EXPECT_EQ(details[0].display_name, "alpha mod");
    EXPECT_EQ(details[0].description, "First");
    EXPECT_EQ(details[0].version, Version(1, 0, 0));
    EXPECT_FALSE(details[0].runtime_toggleable); // holds mod_syms.bin
    ASSERT_EQ(details[0].dependencies.size(), 1u);
    // This is the version alpha requires, not gamma's own, which is 1.5.0.
    EXPECT_EQ(details[0].dependencies[0].version, Version(1, 0, 0));
    EXPECT_EQ(details[1].mod_id, "gamma");
    EXPECT_EQ(details[1].version, Version(1, 5, 0));
    EXPECT_TRUE(details[1].runtime_toggleable);

    // begin() and end() come from two separate calls, which is valid only because
    // get_mod_thumbnail returns the same stored bytes both times and not a new copy.
    EXPECT_EQ(std::string(r.get_mod_thumbnail("alpha").begin(), r.get_mod_thumbnail("alpha").end()), "PNGDATA");
    EXPECT_EQ(std::string(r.get_mod_thumbnail("gamma").begin(), r.get_mod_thumbnail("gamma").end()), "DDS");
    EXPECT_TRUE(r.get_mod_thumbnail("nope").empty());
    EXPECT_EQ(r.get_mod_id_from_filename("alpha.kvx"), "alpha");
    EXPECT_EQ(r.get_mod_path("gamma"), mods / "gamma");
    // alpha is enabled by default; gamma is not, but alpha requires it.
    EXPECT_TRUE(r.is_mod_enabled("alpha"));
    EXPECT_FALSE(r.is_mod_enabled("gamma"));
    // Being enabled and being enabled for another mod's sake are separate states: gamma has only
    // the second.
    EXPECT_TRUE(r.is_mod_auto_enabled("gamma"));
    EXPECT_EQ(r.get_mod_order_index("alpha"), 0u);
    EXPECT_EQ(r.get_mod_order_index("gamma"), 1u);
    // An unknown id gives the largest size_t, so the result has to be compared with it before it
    // is used as an index.
    EXPECT_EQ(r.get_mod_order_index("missing"), static_cast<std::size_t>(-1));
    EXPECT_TRUE(r.get_all_mod_details("unregistered.game").empty());
    EXPECT_EQ(r.get_all_mod_details("").size(), 2u);
}

TEST(ModScan, ArchiveKindsEmbeddedModsAndDefaults) {
    TempDir dir;
    set_app_folder_path(dir.path);
    fs::create_directories(dir / "mods");
    ModRegistry r;
    r.add_supported_game("test.game");
    r.add_supported_game("second.game");
    // Adding a game twice must neither move second.game from index 1 nor create a third index; the
    // two game indices of plain.pak below depend on it too.
    r.add_supported_game("test.game");
    EXPECT_EQ(r.supported_games.at("second.game"), 1u);

    // Registration rules.
    EXPECT_FALSE(r.add_archive_kind("kvx", {}, true));
    // A kind's name may not contain a dot, and kvx above is refused because that kind already
    // exists.
    EXPECT_FALSE(r.add_archive_kind("a.b", {}, true));
    // content_kinds.size() is one past the last valid id, the smallest id that must be refused.
    EXPECT_FALSE(r.add_archive_kind("pak", {r.content_kinds.size()}, false));
    // The list names the content kinds that count in a .pak, and false means that it needs no
    // mod.json.
    EXPECT_TRUE(r.add_archive_kind("pak", {r.patch_content_kind}, false));

    // The two embedded images are written beside the mods folder, not into it, so the scan can
    // meet them only as registered bytes.
    make_zips({
        {dir / "mods/plain.pak", {{"patch.bps", "BPS1"}, {"mod_syms.bin", "x"}}},
        {dir / "mods/shared.kvx", {{"mod.json", manifest("shared")}}},
        {dir / "embedded_dup.zip", {{"mod.json", manifest("shared")}}},
        {dir / "embedded_new.zip", {{"mod.json", manifest("builtin")}}},
    });
    std::string dup_image = read_text(dir / "embedded_dup.zip");
    std::string new_image = read_text(dir / "embedded_new.zip");
    // The span points into the string and copies nothing. The strings are therefore named
    // variables that live until after the second scan; the bytes of a temporary would be gone once
    // the statement ended.
    auto span_of = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    r.add_embedded_mod("shared", span_of(dup_image));
    r.add_embedded_mod("builtin", span_of(new_image));
    std::string junk = "junk";
    r.add_embedded_mod("broken", span_of(junk));

    testing::internal::CaptureStdout();
    std::vector<ModOpenFailure> failures = r.scan_mods_directory(dir / "mods");
    testing::internal::GetCapturedStdout();

    // The embedded copy of "shared" is skipped silently; the broken image fails by its id.
    ASSERT_EQ(failures.size(), 1u);
    // An embedded mod has no file, so its id stands in the place of the path.
    EXPECT_EQ(failures[0].mod_path, fs::path("broken"));
    EXPECT_EQ(failures[0].error, ModOpenError::InvalidZipFile);
    // plain, shared from the folder, and builtin.
    ASSERT_EQ(r.opened_mods.size(), 3u);

    // A kind without the manifest requirement opens a default manifest named after the stem,
    // and only its allowed content kinds count.
    std::optional<ModDetails> plain = r.get_mod_details("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->display_name, "plain");
    EXPECT_EQ(plain->authors, std::vector<std::string>{"Unknown"});
    EXPECT_EQ(plain->version, Version(0, 0, 0));
    EXPECT_TRUE(plain->enabled_by_default);
    const ModEntry& plain_entry = r.opened_mods[r.mod_index_by_id.at("plain")];
    // plain.pak also holds mod_syms.bin, but .pak allows only the patch kind, so that file is
    // ignored.
    EXPECT_EQ(plain_entry.contents, std::vector<ModContentKindId>{r.patch_content_kind});
    EXPECT_EQ(plain_entry.game_indices.size(), 2u); // every registered game
    EXPECT_TRUE(r.get_mod_details("builtin"));
    EXPECT_TRUE(r.get_mod_path("builtin").empty());

    // A rescan forgets everything and opens the same mods again.
    testing::internal::CaptureStdout();
    // The counts must stay at three. If state from the first scan were kept, the same ids would
    // turn up as duplicates or be listed twice.
    failures = r.scan_mods_directory(dir / "mods");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.opened_mods.size(), 3u);
    EXPECT_EQ(r.mod_order.size(), 3u);
    EXPECT_TRUE(r.mod_order_positions.empty());
}

TEST(ModScan, DifferentGameStillClaimsItsId) {
    TempDir dir;
    set_app_folder_path(dir.path);
    ModRegistry r;
    r.add_supported_game("test.game");
    // The names fix the order: a_other.kvx is tried first and takes the id "same" although its
    // game does not fit, so b_same.kvx is a duplicate even though its game does.
    make_zips({{dir / "mods/a_other.kvx", {{"mod.json", manifest("same", "", "other.game")}}},
               {dir / "mods/b_same.kvx", {{"mod.json", manifest("same")}}}});
    testing::internal::CaptureStdout();
    std::vector<ModOpenFailure> failures = r.scan_mods_directory(dir / "mods");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].error, ModOpenError::DifferentGame);
    EXPECT_EQ(failures[1].error, ModOpenError::DuplicateMod);
    EXPECT_EQ(failures[1].error_param, "same");
    EXPECT_TRUE(r.opened_mods.empty());

    // Starts with leftover text to show that open_mod_at_path clears the parameter even for an
    // error that has nothing to put into it.
    std::string param = "stale";
    EXPECT_EQ(r.open_mod_at_path(dir / "nothing_here", param, {}, true), ModOpenError::ModDoesNotExist);
    EXPECT_TRUE(param.empty());
}

TEST(ModRegistryQueries, BlockListAndStartChecks) {
    ModRegistry r;
    // The version is an upper limit that is itself included. 1.1.9 is blocked because the minor
    // number decides before the patch number, and 1.2.3-rc is blocked along with 1.2.3.
    r.add_blocked_mod("m", 2, Version(1, 2, 3));
    struct Case { Version v; bool blocked; };
    for (const Case& c : {Case{Version(1, 2, 3), true}, Case{Version(1, 1, 9), true},
                          Case{Version(1, 2, 3, "-rc"), true}, Case{Version(1, 2, 4), false},
                          Case{Version(2, 0, 0), false}}) {
        EXPECT_EQ(r.is_mod_blocked("m", c.v), c.blocked) << c.v.to_string();
    }
    // Adding the same id again replaces its entry, and reason 0 means not blocked: 1.0.0 lies
    // below the limit and still passes.
    r.add_blocked_mod("m", 0, Version(1, 2, 3));
    EXPECT_FALSE(r.is_mod_blocked("m", Version(1, 0, 0)));
    // -1 in all three numbers blocks every version, even 99.0.0.
    r.add_blocked_mod("all", 3, Version(-1, -1, -1));
    EXPECT_TRUE(r.is_mod_blocked("all", Version(99, 0, 0)));
    // With a suffix it is no longer that special value but an ordinary limit below 0.0.0, so
    // nothing falls under it.
    r.add_blocked_mod("none", 3, Version(-1, -1, -1, "-x"));
    EXPECT_FALSE(r.is_mod_blocked("none", Version(0, 0, 0)));
    EXPECT_EQ(r.get_mod_block_reason("all"), 3);
    EXPECT_EQ(r.get_mod_block_reason("unlisted"), 0);
    // An unlisted mod gives the same -1 version that blocks everything for a listed one. Only the
    // reason, 0 for unlisted, tells the two apart.
    EXPECT_EQ(r.get_mod_block_version("unlisted"), Version(-1, -1, -1));
    EXPECT_EQ(get_mod_block_reason_text(2), "This version of the mod is known to cause issues. Please update it");
    // Reason numbers without a text of their own get a general one.
    EXPECT_EQ(get_mod_block_reason_text(7), "Reason is unknown");

    // Minimum version against the project version; suffixes take no part.
    Version saved = get_project_version();
    ModEntry mod;
    mod.manifest.minimum_kravel_version = Version(1, 0, 0);
    // Stands for what an earlier start left behind. It has to be cleared even though the start
    // below fails at the version check.
    mod.section_load_addresses = {1, 2};
    std::string param;
    set_project_version(Version(0, 9, 9));
    EXPECT_EQ(r.start_mod_contents(mod, param), ModLoadError::RequiresNewerVersion);
    // The parameter is the version the mod needs, not the one that is running.
    EXPECT_EQ(param, "1.0.0");
    EXPECT_TRUE(mod.section_load_addresses.empty());
    set_project_version(Version(1, 0, 0, "-alpha"));
    EXPECT_EQ(r.start_mod_contents(mod, param), ModLoadError::Good);
    // The project version is shared with the other tests, so it is put back. The checks above are
    // EXPECTs, which do not leave the function early and so cannot skip this line.
    set_project_version(saved);
}

// Entries that cannot be examined are failed mods of their own; zip mods keep no descriptor
// open once scanned; a thumbnail bomb is not kept in memory.
TEST(ModScan, EveryEntryIsOneResultAndOpenedModsHoldNoDescriptors) {
    // Forty ordinary mods, one with an oversized thumbnail and two links that point to themselves,
    // in a single scan that must neither throw nor stop halfway.
    TempDir dir;
    set_app_folder_path(dir.path);
    ModRegistry r;
    r.add_supported_game("test.game");
    std::vector<std::pair<fs::path, std::vector<ZipEntry>>> zips;
    for (int i = 0; i < 40; ++i) {
        // Starting at 100 keeps all ids the same length, m100 to m139, so that byte order is also
        // number order.
        const std::string id = "m" + std::to_string(100 + i);
        zips.push_back({dir / "mods" / (id + ".kvx"), {{"mod.json", manifest(id)}, {"thumb.png", "PNG" + id}}});
    }
    // 64u << 20 is 67,108,864 bytes, or 64 MiB, for a single thumbnail. The mod itself is sound
    // and must still open.
    zips.push_back({dir / "mods/zbomb.kvx",
                    {{"mod.json", manifest("zbomb")}, {"thumb.dds", "", Method::Deflated, 64u << 20}}});
    make_zips(zips);
    // Following a link to itself never reaches a file, so the system gives up with an error. That
    // must become a failure for this one entry and not end the scan.
    fs::create_symlink("loop.kvx", dir / "mods/loop.kvx");
    fs::create_symlink("self_folder", dir / "mods/self_folder");

    std::size_t before = 0;
    // The iterator opens a descriptor of its own, which is counted here and again in the second
    // count, so it cancels out.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++before;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<ModOpenFailure> failures;
    ASSERT_NO_THROW(failures = r.scan_mods_directory(dir / "mods"));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Counted only after both captures have ended, because a running capture holds extra
    // descriptors that the first count did not include.
    std::size_t after = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++after;

    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].mod_path, dir / "mods/loop.kvx");
    EXPECT_EQ(failures[0].error, ModOpenError::ErrorReadingModFiles);
    EXPECT_EQ(failures[0].error_param, "Too many levels of symbolic links");
    EXPECT_EQ(failures[1].mod_path, dir / "mods/self_folder");
    // The forty numbered mods and zbomb.
    EXPECT_EQ(r.opened_mods.size(), 41u);
    // One descriptor kept per archive would show up as 41 more.
    EXPECT_EQ(after, before);

    // Thumbnails were read while the archives were open; the bomb's is refused.
    EXPECT_EQ(std::string(r.get_mod_thumbnail("m139").begin(), r.get_mod_thumbnail("m139").end()), "PNGm139");
    EXPECT_TRUE(r.get_mod_thumbnail("zbomb").empty());
    // The refused thumbnail is no failure of the mod, so standard error is the place where it is
    // named.
    EXPECT_NE(err.find("thumb.dds"), std::string::npos) << err;
    // The loader reads files later through the same handles.
    bool exists = false;
    // Reading must still work although no descriptor was kept open. "PNGm100" is 7 bytes long.
    EXPECT_EQ(r.opened_mods[r.mod_index_by_id.at("m100")].manifest.file_handle->read_file("thumb.png", exists).size(),
              7u);
    EXPECT_TRUE(exists);
}

// Files where the mod folders belong: said on standard error, and the program goes on
// without mods.
TEST(ModScan, ModFoldersThatCannotBeMadeAreReported) {
    TempDir dir;
    set_app_folder_path(dir.path);
    // A plain file takes the name of each folder, so neither of the two can be created.
    write_text(dir / "mods", "a file");
    write_text(dir / "mod_config", "a file");
    testing::internal::CaptureStderr();
    ASSERT_NO_THROW(setup_mod_folders());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"" + (dir / "mods").string() + "\": Not a directory; no mods are opened"), std::string::npos)
        << err;
    EXPECT_NE(err.find((dir / "mod_config").string()), std::string::npos) << err;
    testing::internal::CaptureStdout();
    // With no folder to read, the scan has to end quietly: no exception and nothing on standard
    // output.
    ASSERT_NO_THROW(scan_mods());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::lock_guard lock(mod_lock());
    // When the tests share one process, the shared registry may still hold mods from an earlier
    // scan; they have to be gone even though there was no folder to scan.
    EXPECT_TRUE(get_mod_registry().opened_mods.empty());
}

// A mod whose manifest is there but cannot be read is a failure that names the file and the
// reason, never a missing manifest, and nothing of the kind is waited on or read in full; a
// content file that stands there as no file still counts, so that the load names it.
TEST(ModScan, UnreadableFilesOfAModAreNamedWithTheirReason) {
    TempDir dir;
    set_app_folder_path(dir.path);
    ModRegistry r;
    r.add_supported_game("test.game");
    fs::create_directories(dir / "mods/fifo_manifest");
    // Opening a FIFO for reading normally waits until someone writes to it. If the file type were
    // not checked first, the scan would hang here.
    ASSERT_EQ(::mkfifo((dir / "mods/fifo_manifest/mod.json").c_str(), 0600), 0);
    fs::create_directories(dir / "mods/zero_manifest");
    // /dev/zero never ends, so reading it to the end would not return. The link is refused because
    // it leaves the mod's folder.
    fs::create_symlink("/dev/zero", dir / "mods/zero_manifest/mod.json");
    fs::create_directories(dir / "mods/dangling_manifest");
    fs::create_symlink("missing.json", dir / "mods/dangling_manifest/mod.json");
    // 20u << 20 is 20,971,520 bytes, more than max_manifest_size allows for a manifest.
    make_zip(dir / "mods/huge_manifest.kvx", {{"mod.json", "", Method::Deflated, 20u << 20}});
    write_text(dir / "mods/fifo_patch/mod.json", manifest("fifo_patch"));
    // This mod's manifest is good; only its content file is a FIFO, so the mod opens.
    ASSERT_EQ(::mkfifo((dir / "mods/fifo_patch/patch.bps").c_str(), 0600), 0);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<ModOpenFailure> failures;
    ASSERT_NO_THROW(failures = r.scan_mods_directory(dir / "mods"));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    // Sorted by name, as the scan reports them, not in the order in which the entries were made
    // above.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"dangling_manifest", "mod.json: it is a link to \"missing.json\", which does not exist"},
        {"fifo_manifest", "mod.json: it is a FIFO, not a file"},
        {"huge_manifest.kvx", "mod.json: the entry is larger than " + std::to_string(max_manifest_size) + " bytes"},
        {"zero_manifest", "mod.json: it is a link that leads outside the mod's folder"},
    };
    // Has to be an ASSERT: the loop indexes failures by the positions of expected.
    ASSERT_EQ(failures.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Adds the entry's name to the message of any check that fails in this pass.
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(failures[i].mod_path, dir / "mods" / expected[i].first);
        EXPECT_EQ(failures[i].error, ModOpenError::ErrorReadingModFiles);
        EXPECT_EQ(failures[i].error_param, expected[i].second);
    }
    // Counts every entry that failed to open, the archive as well as the three folders.
    EXPECT_EQ(r.unopened_folder_mods, 4u);

    ASSERT_EQ(r.opened_mods.size(), 1u);
    const ModEntry& mod = r.opened_mods[0];
    // The patch is listed although it cannot be read, so the mod is not mistaken for one without
    // contents.
    EXPECT_EQ(mod.contents, (std::vector<ModContentKindId>{r.patch_content_kind}));
    // Starts as true, so that the false expected below must have been set by read_file.
    bool exists = true;
    EXPECT_TRUE(mod.manifest.file_handle->read_file("patch.bps", exists).empty());
    EXPECT_FALSE(exists);
    // Gives the reason alone; the scan failures above have the file's name in front of it.
    EXPECT_EQ(mod.manifest.file_handle->read_problem(), "it is a FIFO, not a file");
}
