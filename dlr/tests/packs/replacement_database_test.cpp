/*
 * Covers reading a replacement database from JSON, writing it back and finding entries by hash.
 * The reading cases pass through parseOk() and written(), so one check sees both the database and
 * its rewritten JSON. Another test compares the written text with Python's, and the last works on
 * the texture list and its hash index, which have to stay in step.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dlr/textures/replacement_database.h"
#include "kravel_test/temp_folder.h"
#include "platform/shell.h"

namespace {

using DLR::ReplacementAutoPath;
using DLR::ReplacementDatabase;
using DLR::ReplacementOperation;
using DLR::ReplacementShift;
using DLR::ReplacementTexture;

bool parse(const std::string &text, ReplacementDatabase &database, std::string &error) {
    return DLR::parseReplacementDatabase(reinterpret_cast<const uint8_t *>(text.data()), text.size(), database,
                                         error);
}

// EXPECT is used because gtest's ASSERT needs a function returning void; after a failed parse the
// test runs on with whatever the database holds.
ReplacementDatabase parseOk(const std::string &text) {
    ReplacementDatabase database;
    std::string error;
    EXPECT_TRUE(parse(text, database, error)) << text << ": " << error;
    return database;
}

// Parsed again so that checks compare values, not key order or spacing.
nlohmann::json written(const ReplacementDatabase &database) {
    return nlohmann::json::parse(DLR::replacementDatabaseText(database));
}

struct ReadCase {
    const char *name;
    const char *text;
    std::function<void(const ReplacementDatabase &, const nlohmann::json &)> check;
};

TEST(ReplacementDatabaseTest, ReadsDefaultsVersionsAndEnumerationsAndWritesThemBack) {
    const ReadCase cases[] = {
        {"empty object", "{}",
         [](const ReplacementDatabase &d, const nlohmann::json &w) {
             // With no configuration object the struct's own defaults stand, shift half and hash
             // version 5; an empty object, as in the next case, gives none and 1.
             EXPECT_EQ(d.configuration, DLR::ReplacementConfiguration());
             EXPECT_TRUE(d.textures.empty());
             EXPECT_EQ(w, nlohmann::json::parse(R"({"configuration":{"autoPath":"dlr","configurationVersion":3,
                 "defaultOperation":"stream","defaultShift":"half","hashVersion":5},"extraFiles":[],
                 "operationFilters":[],"shiftFilters":[],"textures":[]})"));
         }},
        {"configuration without keys", R"({"configuration":{}})",
         [](const ReplacementDatabase &d, const nlohmann::json &w) {
             EXPECT_EQ(d.configuration.autoPath, ReplacementAutoPath::DLR);
             EXPECT_EQ(d.configuration.defaultOperation, ReplacementOperation::Stream);
             EXPECT_EQ(d.configuration.defaultShift, ReplacementShift::None);
             EXPECT_EQ(d.configuration.hashVersion, 1u);
             // The version is raised to 3 on reading, so the shift has to be written out: a
             // version 3 text without it would read as half.
             EXPECT_EQ(d.configuration.configurationVersion, 3u);
             EXPECT_EQ(w["configuration"]["configurationVersion"], 3);
             EXPECT_EQ(w["configuration"]["defaultShift"], "none");
             EXPECT_EQ(w["configuration"]["hashVersion"], 1);
         }},
        {"version 3 without shift", R"({"configuration":{"configurationVersion":3}})",
         [](const ReplacementDatabase &d, const nlohmann::json &) {
             EXPECT_EQ(d.configuration.defaultShift, ReplacementShift::Half);
         }},
        {"version 2 without shift", R"({"configuration":{"configurationVersion":2}})",
         [](const ReplacementDatabase &d, const nlohmann::json &) {
             EXPECT_EQ(d.configuration.defaultShift, ReplacementShift::None);
         }},
        {"texts that match no enumerator", R"({"configuration":{"autoPath":"RICE","defaultShift":"HALF",
             "defaultOperation":1},"textures":[{"operation":"Stream","shift":"HALF"},{"operation":1}]})",
         [](const ReplacementDatabase &d, const nlohmann::json &) {
             // Texts are matched with exact case. A value that matches nothing, even a number, is
             // not treated as absent: defaultOperation becomes Preload here, while a missing one
             // gives Stream.
             EXPECT_EQ(d.configuration.autoPath, ReplacementAutoPath::DLR);
             EXPECT_EQ(d.configuration.defaultShift, ReplacementShift::None);
             EXPECT_EQ(d.configuration.defaultOperation, ReplacementOperation::Preload);
             EXPECT_EQ(d.textures[0].operation, ReplacementOperation::Preload);
             EXPECT_EQ(d.textures[0].shift, ReplacementShift::None);
             EXPECT_EQ(d.textures[1].operation, ReplacementOperation::Preload);
         }},
        {"dlrv1 and dlr", R"({"textures":[{"hashes":{"dlrv1":"00000000000000aa"}},
             {"hashes":{"dlrv1":"00000000000000aa","dlr":"00000000000000bb","rice":"r"}}]})",
         [](const ReplacementDatabase &d, const nlohmann::json &w) {
             // dlrv1 counts only when dlr is absent: the first entry takes its hash from it, the
             // second ignores it. Writing uses the dlr key alone.
             EXPECT_EQ(d.textures[0].hashes.dlr, "00000000000000aa");
             EXPECT_EQ(d.textures[1].hashes.dlr, "00000000000000bb");
             EXPECT_EQ(w["textures"][0]["hashes"], nlohmann::json::parse(R"({"dlr":"00000000000000aa","rice":""})"));
             EXPECT_EQ(w["textures"][1]["hashes"], nlohmann::json::parse(R"({"dlr":"00000000000000bb","rice":"r"})"));
         }},
        {"auto operation and shift are left out", R"({"textures":[{"path":"a"},{"path":"b","operation":"preload"}]})",
         [](const ReplacementDatabase &d, const nlohmann::json &w) {
             // Auto is what a missing key reads as, so leaving it out on writing loses nothing
             // when the text is read again.
             EXPECT_EQ(d.textures[0].operation, ReplacementOperation::Auto);
             EXPECT_EQ(d.textures[0].shift, ReplacementShift::Auto);
             EXPECT_FALSE(w["textures"][0].contains("operation"));
             EXPECT_FALSE(w["textures"][0].contains("shift"));
             EXPECT_EQ(w["textures"][1]["operation"], "preload");
             EXPECT_FALSE(w["textures"][1].contains("shift"));
         }},
        {"filters", R"({"operationFilters":[{"wildcard":"ui\\*\\a.png"}],"shiftFilters":[{},{"shift":"none"}]})",
         [](const ReplacementDatabase &d, const nlohmann::json &w) {
             // After JSON unescaping the wildcard holds backslashes, which reading turns into
             // slashes so that it can match pack paths. A filter without an operation gets Stream,
             // one without a shift gets Half.
             EXPECT_EQ(d.operationFilters[0].wildcard, "ui/*/a.png");
             EXPECT_EQ(d.operationFilters[0].operation, ReplacementOperation::Stream);
             EXPECT_EQ(d.shiftFilters[0].shift, ReplacementShift::Half);
             EXPECT_EQ(d.shiftFilters[1].shift, ReplacementShift::None);
             EXPECT_EQ(w["shiftFilters"][1], nlohmann::json::parse(R"({"wildcard":"","shift":"none"})"));
         }},
        {"same hash twice", R"({"textures":[{"path":"first","hashes":{"dlr":"00000000000000aa"}},
             {"path":"second","hashes":{"dlr":"0x00000000000000AA"}},{"path":"none"}]})",
         [](const ReplacementDatabase &d, const nlohmann::json &w) {
             EXPECT_EQ(d.textures.size(), 3u);
             // Both hash texts give 0xaa, since the 0x prefix and letter case do not matter. The
             // later entry wins in the index, yet all three stay in the list; the one without a
             // hash is not indexed.
             EXPECT_EQ(d.getReplacement(0xaa).path, "second");
             EXPECT_EQ(d.getReplacement("00000000000000aa").path, "second");
             EXPECT_EQ(d.hashToTextureIndex.size(), 1u);
             EXPECT_EQ(w["textures"].size(), 3u);
         }},
        {"boolean, fraction and negative versions", R"({"configuration":{"hashVersion":true,
             "configurationVersion":2.9}})",
         [](const ReplacementDatabase &d, const nlohmann::json &) {
             // true converts to 1, and 2.9 loses its fraction; rounding it to 3 would make the
             // shift Half.
             EXPECT_EQ(d.configuration.hashVersion, 1u);
             EXPECT_EQ(d.configuration.defaultShift, ReplacementShift::None);  // read as version 2
         }},
        {"negative version wraps", R"({"configuration":{"hashVersion":-1}})",
         [](const ReplacementDatabase &d, const nlohmann::json &) {
             EXPECT_EQ(d.configuration.hashVersion, 0xFFFFFFFFu);
         }},
        {"hash version 6 reads", R"({"configuration":{"hashVersion":6}})",
         [](const ReplacementDatabase &d, const nlohmann::json &w) {
             EXPECT_EQ(d.configuration.hashVersion, 6u);
             EXPECT_EQ(w["configuration"]["hashVersion"], 6);
         }},
        {"unknown keys dropped", R"({"extra":1,"extraFiles":["x.txt"],"textures":[{"path":"a","z":[1]}]})",
         [](const ReplacementDatabase &d, const nlohmann::json &w) {
             EXPECT_EQ(d.extraFiles, std::vector<std::string>{"x.txt"});
             EXPECT_FALSE(w.contains("extra"));
             EXPECT_FALSE(w["textures"][0].contains("z"));
             EXPECT_EQ(w["extraFiles"], nlohmann::json::parse(R"(["x.txt"])"));
         }},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ReplacementDatabase database = parseOk(c.text);
        c.check(database, written(database));
    }
}

TEST(ReplacementDatabaseTest, ValuesOfTheWrongTypeDiscardTheWholeDatabase) {
    // The second texts are fragments of the expected error in nlohmann's wording, so a library
    // update that rewords them can fail these cases. The last two rows show that neither a comment
    // nor a second value may follow the document.
    const std::pair<const char *, const char *> cases[] = {
        {"[]", "cannot use value() with array"},
        {R"({"configuration":[]})", "cannot use value() with array"},
        {R"({"textures":{}})", "type must be array, but is object"},
        {R"({"textures":[1]})", "cannot use value() with number"},
        {R"({"textures":[{"hashes":"x"}]})", "cannot use value() with string"},
        {R"({"textures":[{"path":null}]})", "type must be string, but is null"},
        {R"({"textures":[{"hashes":{"dlr":5}}]})", "type must be string, but is number"},
        {R"({"operationFilters":[{"wildcard":[]}]})", "type must be string, but is array"},
        {R"({"extraFiles":[1]})", "type must be string, but is number"},
        {R"({"configuration":{"hashVersion":"5"}})", "type must be number, but is string"},
        {R"({"configuration":{"hashVersion":1e400}})", "out of range"},
        {R"({"textures":[]} // comment)", "JSON"},
        {R"({"textures":[]} {})", "JSON"},
    };
    for (const auto &[text, message] : cases) {
        SCOPED_TRACE(text);
        ReplacementDatabase database;
        database.textures.emplace_back();
        std::string error;
        EXPECT_FALSE(parse(text, database, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

// The writer must produce, byte for byte, what json.dumps gives with four spaces of indent, sorted
// keys and non-ASCII text left unescaped, plus a final newline.
TEST(ReplacementDatabaseTest, WrittenTextEqualsPythonsSortedIndentedDump) {
    ReplacementDatabase database;
    database.configuration.autoPath = ReplacementAutoPath::Rice;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    database.configuration.hashVersion = 4;
    database.configuration.defaultShift = ReplacementShift(7);  // outside the table: first text
    ReplacementTexture texture;
    // Mixes multi-byte UTF-8, quotes, a backslash, a tab and control bytes, where two JSON writers
    // could differ. A C++ hex escape swallows the hex digits after it, so no letter from a to f
    // may directly follow one.
    texture.path = "ui/t\xc3\xa9l\xc3\xa9/\xe2\x80\xa8\"q\"\\b\t\x01\x7f/";
    texture.hashes.dlr = DLR::ReplacementDatabase::hashToText(0x0123456789abcdefull);
    texture.hashes.rice = DLR::ReplacementDatabase::riceHashToText(0xbeef);
    texture.shift = ReplacementShift::None;
    database.addReplacement(texture);
    database.operationFilters.push_back({"*", ReplacementOperation::Preload});
    database.shiftFilters.push_back({"a?", ReplacementShift::Auto});
    database.extraFiles = {"\xe6\x97\xa5.txt", ""};

    const std::string text = DLR::replacementDatabaseText(database);
    EXPECT_NE(text.find("\"0123456789abcdef\""), std::string::npos);
    EXPECT_NE(text.find("\"0000beef\""), std::string::npos);
    EXPECT_NE(text.find("\"defaultShift\": \"none\""), std::string::npos);

    kravel_test::TempFolder folder("dlr_pack_json");
    const auto path = folder.path() / "dlr.json";
    // Binary mode keeps newlines as they are, and the temporary stream closes at the end of the
    // statement, before Python opens the file.
    std::ofstream(path, std::ios::binary) << text;
    std::string python;
    // Python loads the text and dumps it again, writing raw bytes so that no encoding or newline
    // translation alters them. Without that output there is nothing to compare, hence ASSERT.
    ASSERT_EQ(platform::run_program({"python3", "-c",
                                     "import json,sys\n"
                                     "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                     "sys.stdout.buffer.write((json.dumps(d,indent=4,sort_keys=True,"
                                     "ensure_ascii=False)+'\\n').encode('utf-8'))\n",
                                     path.string()},
                                    &python),
              0);
    EXPECT_EQ(text, python);
    EXPECT_EQ(parseOk(text).textures, database.textures);

    ReplacementDatabase bad;
    // A lone 0xff byte is not valid UTF-8; the writer lets the library's exception through instead
    // of replacing the byte.
    bad.extraFiles = {"\xff"};
    EXPECT_THROW(DLR::replacementDatabaseText(bad), nlohmann::json::exception);
}

TEST(ReplacementDatabaseTest, IndexOperationsAndHashTexts) {
    // The texts follow the rules of strtoull in base 16: leading blanks, a sign and 0x are
    // accepted, reading stops at the first other character (12g4 gives 0x12), no digits give 0, -1
    // wraps to all ones, and the 17 digits of the last row saturate at the maximum.
    const std::pair<const char *, uint64_t> hashes[] = {
        {"00000000000000ff", 0xff},
        {"0xABCdef", 0xabcdef},
        {"  \t12g4", 0x12},
        {"-1", 0xFFFFFFFFFFFFFFFFull},
        {"+10", 0x10},
        {"zz", 0},
        {"", 0},
        {"1ffffffffffffffff", 0xFFFFFFFFFFFFFFFFull},
    };
    for (const auto &[text, value] : hashes) {
        EXPECT_EQ(ReplacementDatabase::stringToHash(text), value) << text;
    }
    EXPECT_EQ(ReplacementDatabase::hashToText(0xab), "00000000000000ab");
    EXPECT_EQ(ReplacementDatabase::riceHashToText(0xab), "000000ab");

    ReplacementDatabase database;
    ReplacementTexture a;
    a.path = "a";
    a.hashes.dlr = "00000000000000aa";
    ReplacementTexture b;
    b.path = "b";
    // A short text is enough, because the index goes by number: below, this entry is found as
    // 00000000000000bb.
    b.hashes.dlr = "bb";
    EXPECT_EQ(database.addReplacement(a), 0u);
    EXPECT_EQ(database.addReplacement(b), 1u);
    a.path = "a2";
    // This hash is already indexed, so the entry is replaced in place: index 0 comes back and the
    // list stays at two.
    EXPECT_EQ(database.addReplacement(a), 0u);
    EXPECT_EQ(database.textures.size(), 2u);
    EXPECT_EQ(database.getReplacement(0xaa).path, "a2");
    EXPECT_EQ(database.getReplacement(0x99), ReplacementTexture());

    ReplacementTexture c = b;
    c.hashes.dlr = "cc";
    c.path = "c";
    // Looks up 0xbb, overwrites slot 1 with the new texture and moves the index key to 0xcc; the
    // list keeps its length.
    database.changeReplacementHash("00000000000000bb", c);
    EXPECT_EQ(database.getReplacement(0xcc).path, "c");
    EXPECT_EQ(database.hashToTextureIndex.count(0xbb), 0u);
    EXPECT_EQ(database.textures.size(), 2u);
    database.changeReplacementHash("dd", a);  // not indexed: nothing changes
    EXPECT_EQ(database.textures[1].path, "c");

    database.textures.push_back(ReplacementTexture());  // no dlr text: not indexed
    // Pushing straight into textures bypasses the index, so it has to be rebuilt; it ends with
    // 0xaa at 0 and 0xcc at 1.
    database.rebuildHashIndex();
    EXPECT_EQ(database.hashToTextureIndex.size(), 2u);
    EXPECT_EQ(database.hashToTextureIndex.at(0xcc), 1u);
}

} // namespace
