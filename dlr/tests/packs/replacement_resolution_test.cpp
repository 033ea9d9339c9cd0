/*
 * Covers how database entries become files of a pack. Wildcard matching comes first, since filters
 * rest on it; then operations and shifts are resolved through filters and defaults, and
 * resolvePaths() fills a map from hash to resolved file. entry() builds the textures, and the
 * packs are held in memory except where real folders and links matter.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dlr/services/file_system_directory.h"
#include "dlr/textures/replacement_database.h"
#include "kravel_test/temp_folder.h"
#include "packs/memory_file_system.h"
#include "platform/shell.h"

namespace {

using DLR::ReplacementDatabase;
using DLR::ReplacementOperation;
using DLR::ReplacementResolvedPathMap;
using DLR::ReplacementShift;
using DLR::ReplacementTexture;
using dlr_test::MemoryFileSystem;

ReplacementTexture entry(const std::string &path, const std::string &dlr,
                         ReplacementOperation operation = ReplacementOperation::Auto,
                         ReplacementShift shift = ReplacementShift::Auto, const std::string &rice = "") {
    ReplacementTexture texture;
    texture.path = path;
    texture.hashes.dlr = dlr;
    texture.hashes.rice = rice;
    texture.operation = operation;
    texture.shift = shift;
    return texture;
}

TEST(ReplacementResolutionTest, WildcardsMatchLikePythonsFnmatchcase) {
    // A star also matches slashes and the empty text, a question mark takes exactly one character,
    // case counts, and the pattern must cover the whole path: *.png fails on x.png.dds. For *a on
    // aaa the star has to take two letters, not stop before the first a.
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"*", "", true},           {"*", "ui/a.png", true},       {"", "", true},
        {"", "a", false},          {"ui/**.png", "ui/sub/a.png", true}, {"ui/**.png", "ui/a.dds", false},
        {"a?c", "abc", true},      {"a?c", "ac", false},          {"UI/*", "ui/a.png", false},
        {"**", "", true},          {"*a", "aaa", true},           {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false}, {"*.png", "x.png.dds", false},
    };
    for (const auto &[pattern, path, expected] : cases) {
        EXPECT_EQ(DLR::replacementWildcardMatch(pattern, path), expected) << pattern << " / " << path;
    }

    // Random patterns (no '[') against random paths (no '*'), judged by python.
    std::mt19937 random(31);
    // A small alphabet makes matches more frequent. Neither text can hold a tab or newline, which
    // the file below uses as separators. The fixed seed with plain modulo repeats the same pairs
    // on every run.
    const std::string patternBytes = "ab/.?*";
    const std::string pathBytes = "ab/.";
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 3000; i++) {
        std::string pattern;
        std::string path;
        for (int n = int(random() % 7); n > 0; n--) {
            pattern += patternBytes[random() % patternBytes.size()];
        }
        for (int n = int(random() % 8); n > 0; n--) {
            path += pathBytes[random() % pathBytes.size()];
        }
        pairs.emplace_back(pattern, path);
    }
    kravel_test::TempFolder folder("dlr_wildcards");
    const auto input = folder.path() / "pairs.txt";
    {
        // The inner scope closes and flushes the file before Python reads it.
        std::ofstream out(input, std::ios::binary);
        for (const auto &[pattern, path] : pairs) {
            out << pattern << '\t' << path << '\n';
        }
    }
    std::string verdicts;
    ASSERT_EQ(platform::run_program({"python3", "-c",
                                     "import fnmatch,sys\n"
                                     "for line in open(sys.argv[1]):\n"
                                     "    p,s=line.rstrip('\\n').split('\\t')\n"
                                     "    sys.stdout.write('1' if fnmatch.fnmatchcase(s,p) else '0')\n",
                                     input.string()},
                                    &verdicts),
              0);
    // One digit per pair is expected; with fewer, the indexing below would run past the end.
    ASSERT_EQ(verdicts.size(), pairs.size());
    int disagreements = 0;
    for (size_t i = 0; i < pairs.size(); i++) {
        if (DLR::replacementWildcardMatch(pairs[i].first, pairs[i].second) != (verdicts[i] == '1')) {
            ADD_FAILURE() << "pattern '" << pairs[i].first << "' path '" << pairs[i].second << "'";
            if (++disagreements > 10) {
                break;
            }
        }
    }
}

TEST(ReplacementResolutionTest, OperationsAndShiftsThroughFiltersAndDefaults) {
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stream;
    // Of several matching filters the last one wins: ui/a.png matches both and gets Stall, while
    // b.png matches just the star and gets Preload, not the default Stream. An entry's own value
    // other than Auto beats the filters.
    database.operationFilters = {{"*", ReplacementOperation::Preload}, {"ui/*", ReplacementOperation::Stall}};
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    EXPECT_EQ(database.resolveOperation("b.png", ReplacementOperation::Auto), ReplacementOperation::Preload);
    EXPECT_EQ(database.resolveOperation("ui/a.png", ReplacementOperation::Stream), ReplacementOperation::Stream);

    database.configuration.defaultShift = ReplacementShift::Auto;
    EXPECT_EQ(database.resolveShift("x.png", ReplacementShift::Auto), ReplacementShift::Auto);
    database.shiftFilters = {{"x*", ReplacementShift::None}, {"*.dds", ReplacementShift::Half}};
    EXPECT_EQ(database.resolveShift("x.png", ReplacementShift::Auto), ReplacementShift::None);
    EXPECT_EQ(database.resolveShift("x.dds", ReplacementShift::Auto), ReplacementShift::Half);
    EXPECT_EQ(database.resolveShift("x.dds", ReplacementShift::None), ReplacementShift::None);

    // A changed default reaches exactly the Auto entries that no filter decides.
    ReplacementDatabase pack;
    pack.operationFilters = {{"ui/*", ReplacementOperation::Preload}};
    pack.textures = {entry("a", "1"), entry("ui/b", "2"), entry("c", "3", ReplacementOperation::Stream)};
    pack.rebuildHashIndex();
    MemoryFileSystem files({"a.png", "ui/b.png", "c.png"});
    ReplacementResolvedPathMap map;
    pack.resolvePaths(&files, 0, map, false);
    ASSERT_EQ(map.size(), 3u);
    pack.configuration.defaultOperation = ReplacementOperation::Stall;
    // Works on the map without the pack. Hashes 1 and 3 both held Stream before, one by default
    // and one by its own value, so the map must remember the database's value to change only the
    // first.
    pack.resolveOperations(map);
    EXPECT_EQ(map.at(1).operation, ReplacementOperation::Stall);
    EXPECT_EQ(map.at(2).operation, ReplacementOperation::Preload);
    EXPECT_EQ(map.at(3).operation, ReplacementOperation::Stream);
    pack.configuration.defaultShift = ReplacementShift::None;
    pack.resolveShifts(map);
    EXPECT_EQ(map.at(1).shift, ReplacementShift::None);
}

TEST(ReplacementResolutionTest, PathsExtensionsAutomaticNamesAndPreloads) {
    struct Case {
        const char *name;
        DLR::ReplacementAutoPath autoPath;
        std::vector<std::string> files;
        std::vector<ReplacementTexture> textures;
        bool onlyDDS;
        // hash -> expected relative path ("" = not resolved)
        std::vector<std::pair<uint64_t, std::string>> expected;
        // Hashes to be reported, in texture order: entries whose path finds no file. An entry
        // without a path is not reported when no automatic name fits. Nor is one that exists only
        // as png under onlyDDS: in the last case 1 and 3 both miss the map, but just 3 is listed.
        std::vector<uint64_t> unresolved;
    };
    // A file is found by the hash at the start of its name, in any folder and letter case:
    // ui/0123456789ABCDEF.hd.PNG serves 0x0123456789abcdef although more text stands before the
    // extension.
    const auto DLRNames = DLR::ReplacementAutoPath::DLR;
    // The rice text is matched regardless of case and counts only with an underscore after it:
    // TITLE#1A2B3C4D#0#2_all.png matches, while X_y#00000001#0#2.png has its underscore too early.
    const auto RiceNames = DLR::ReplacementAutoPath::Rice;
    // For entries with a path, a known extension is cut off and .dds is tried before .png,
    // whatever the order in the pack; tex/a.PNG therefore finds tex/a.png. When two entries share
    // a hash, the first one keeps its place in the map.
    const Case cases[] = {
        {"dds before png", DLRNames, {"tex/a.png", "tex/a.dds"}, {entry("tex/a", "1")}, false, {{1, "tex/a.dds"}}, {}},
        {"extension in another case", DLRNames, {"tex/a.png"}, {entry("tex/a.PNG", "1")}, false, {{1, "tex/a.png"}}, {}},
        {"backslashes", DLRNames, {"tex/a.png"}, {entry("tex\\a", "1")}, false, {{1, "tex/a.png"}}, {}},
        {"missing", DLRNames, {"tex/b.png"}, {entry("tex/a", "1")}, false, {{1, ""}}, {1}},
        {"dlr names", DLRNames, {"ui/0123456789ABCDEF.hd.PNG", "notes.txt", "ui/00000000000000CC.DDS"},
         {entry("", "0123456789abcdef"), entry("", "00000000000000CC"), entry("", "00000000000000cc")}, false,
         {{0x0123456789abcdefull, "ui/0123456789ABCDEF.hd.PNG"}, {0xcc, "ui/00000000000000CC.DDS"}}, {}},
        {"text files are never named", DLRNames, {"0000000000000001.txt"}, {entry("", "0000000000000001")}, false,
         {{1, ""}}, {}},
        {"rice names", RiceNames,
         {"TITLE#1A2B3C4D#0#2_all.png", "X_y#00000001#0#2.png", "Z#00000002#0#2.png"},
         {entry("", "1", ReplacementOperation::Auto, ReplacementShift::Auto, "1a2b3c4d#0#2"),
          entry("", "2", ReplacementOperation::Auto, ReplacementShift::Auto, "00000001#0#2"),
          entry("", "3", ReplacementOperation::Auto, ReplacementShift::Auto, "00000002#0#2")},
         false, {{1, "TITLE#1A2B3C4D#0#2_all.png"}, {2, ""}, {3, ""}}, {}},
        {"first entry of a hash stays", DLRNames, {"a.png", "b.png"}, {entry("a", "5"), entry("b", "5")}, false,
         {{5, "a.png"}}, {}},
        {"only dds", DLRNames, {"a.png", "b.dds"}, {entry("a", "1"), entry("b", "2"), entry("c", "3")}, true,
         {{1, ""}, {2, "b.dds"}, {3, ""}}, {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplacementDatabase database;
        database.configuration.autoPath = c.autoPath;
        database.textures = c.textures;
        // Assigning textures directly leaves the index empty, so it is rebuilt by hand before
        // resolving.
        database.rebuildHashIndex();
        MemoryFileSystem files(c.files);
        ReplacementResolvedPathMap map;
        std::vector<uint64_t> unresolved;
        // The 7 is an arbitrary source index that must turn up in the resolved entries.
        database.resolvePaths(&files, 7, map, c.onlyDDS, &unresolved);
        size_t resolvedCount = 0;
        for (const auto &[hash, path] : c.expected) {
            const auto found = map.find(hash);
            if (path.empty()) {
                EXPECT_EQ(found, map.end()) << hash;
                continue;
            }
            resolvedCount++;
            ASSERT_NE(found, map.end()) << hash;
            EXPECT_EQ(found->second.relativePath, path);
            EXPECT_EQ(found->second.sourceIndex, 7u);
            EXPECT_EQ(found->second.hash, hash);
        }
        EXPECT_EQ(map.size(), resolvedCount);
        EXPECT_EQ(unresolved, c.unresolved);
    }

    // Preload paths, the database's own values kept beside the resolved ones.
    ReplacementDatabase database;
    database.operationFilters = {{"ui/*", ReplacementOperation::Preload}};
    database.textures = {entry("ui/a", "1"), entry("b", "2", ReplacementOperation::Auto, ReplacementShift::None)};
    MemoryFileSystem files({"ui/a.png", "b.png"});
    ReplacementResolvedPathMap map;
    DLR::ReplacementPathSet preloads;
    // The last argument gathers files whose resolved operation is Preload: ui/a.png gets it from
    // the filter, while b.png ends as Stream by default.
    database.resolvePaths(&files, 0, map, false, nullptr, &preloads);
    EXPECT_EQ(preloads, DLR::ReplacementPathSet{"ui/a.png"});
    EXPECT_EQ(map.at(1).operation, ReplacementOperation::Preload);
    EXPECT_EQ(map.at(1).databaseOperation, ReplacementOperation::Auto);
    EXPECT_EQ(map.at(2).operation, ReplacementOperation::Stream);
    EXPECT_EQ(map.at(2).shift, ReplacementShift::None);
    EXPECT_EQ(map.at(2).databaseShift, ReplacementShift::None);
    EXPECT_EQ(map.at(1).shift, ReplacementShift::Half);
    EXPECT_EQ(map.at(1).databaseShift, ReplacementShift::Auto);

    // Known extensions are matched in any letter case; .jpg is not one of them, so that path stays
    // whole.
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("a/B.DDS"), "a/B");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("a/b.jpg"), "a/b.jpg");
}

// A folder on disk is needed here, because MemoryFileSystem returns each path unchanged as its
// canonical form and cannot show where one leads. The file outside does exist, so an unresolved
// entry cannot be put down to a missing file.
TEST(ReplacementResolutionTest, PathsLeadingOutOfAFolderPackStayUnresolved) {
    kravel_test::TempFolder folder("dlr_pack_escape");
    const auto pack = folder.path() / "pack";
    std::filesystem::create_directories(pack / "sub");
    std::ofstream(folder.path() / "outside.png") << "x";
    std::ofstream(pack / "sub" / "inside.png") << "x";
    std::filesystem::create_symlink(folder.path() / "outside.png", pack / "link.png");

    ReplacementDatabase database;
    // Hash 1 climbs out, 2 is an absolute path, 4 names a link whose target lies outside, and 5
    // uses backslashes to go up once from sub and once more from the pack. Hash 3 goes up too but
    // comes back into sub, so it must resolve.
    database.textures = {entry("../outside", "1"), entry((folder.path() / "outside").string(), "2"),
                         entry("sub/../sub/inside", "3"), entry("link", "4"), entry("sub\\..\\..\\outside.png", "5")};
    DLR::FileSystemDirectory files(pack);
    ReplacementResolvedPathMap map;
    std::vector<uint64_t> unresolved;
    database.resolvePaths(&files, 0, map, false, &unresolved);
    ASSERT_EQ(map.size(), 1u);
    // The map holds the canonical path, with the detour through the parent folded away, not the
    // entry's text.
    EXPECT_EQ(map.at(3).relativePath, "sub/inside.png");
    EXPECT_EQ(unresolved, (std::vector<uint64_t>{1, 2, 4, 5}));
}

} // namespace
