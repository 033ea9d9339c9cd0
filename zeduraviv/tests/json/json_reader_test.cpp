// The shared JSON reader: RFC 8259 text, limits, file-system errors, excerpts and writing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kravel/files.h"
#include "kravel/json_reader.h"
#include "kravel_test/temp_folder.h"

namespace fs = std::filesystem;
using kravel::JsonReadOptions;
using kravel::JsonReadStatus;
using nlohmann::json;

namespace {

// The stream closes on return, so the size and content are on disk before the next step looks at
// the file.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// nested(3) is "[[[]]]". A depth of n takes 2n bytes, so great depth costs little text.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

// Valid documents read exactly as nlohmann's own parser reads them, number kinds included.
TEST(JsonReader, ValidTextMatchesTheLibraryParser) {
    const char* cases[] = {
        R"({"a": [1, -2, 3.5, true, false, null, "x"], "b": {"c": {}}, "d": []})",
        R"("esc \" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00 \u0000 end")",
        "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
        "  \r\n\t[ 0 , -0 , 0.25e2 , 1E-2 , 1e+2 ]  ",
        "18446744073709551615",  // unsigned 64-bit
        "18446744073709551616",  // beyond it: a double
        "-9223372036854775808",  // signed 64-bit minimum
        "-9223372036854775809",  // beyond it: a double
        R"({"k": 1, "k": 2})",   // duplicate key: the last one counts
        "123456789012345678901234567890.5e-10",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        kravel::JsonReadResult r = kravel::parse_json_text(text);
        ASSERT_TRUE(r.ok()) << r.problem;
        const json expected = json::parse(text);
        // Equality in nlohmann's library ignores the number kind (1 equals 1.0), hence the type
        // check on the top value. The dump extends this to nested values, where 25 and 25.0 print
        // differently.
        EXPECT_EQ(r.value, expected);
        EXPECT_EQ(r.value.type(), expected.type());
        EXPECT_EQ(r.value.dump(), expected.dump());
    }
    // A byte order mark at the start is skipped.
    EXPECT_EQ(kravel::parse_json_text("\xEF\xBB\xBF{\"a\": 1}").value, json({{"a", 1}}));
}

// A number outside the double range is that value's problem, not the document's.
TEST(JsonReader, NumbersBeyondDoubleBecomeInfiniteOrZero) {
    // A double reaches about 1.8e308 and its smallest positive value is about 4.9e-324, so 1e400
    // overflows and 1e-400 becomes 0. In "many_digits" neither the digits nor the exponent is too
    // large alone, but their product is. A zero mantissa stays 0 whatever the exponent.
    kravel::JsonReadResult r = kravel::parse_json_text(R"({"big": 1e400, "neg": -1.5e99999999999, "tiny": 1e-400,
        "zero_big": 0e999999, "many_digits": 1000000000000000000000000000000e290, "ok": 2})");
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_TRUE(std::isinf(r.value["big"].get<double>()));
    // isinf accepts both signs, so the sign needs its own check.
    EXPECT_GT(r.value["big"].get<double>(), 0);
    EXPECT_TRUE(std::isinf(r.value["neg"].get<double>()));
    EXPECT_LT(r.value["neg"].get<double>(), 0);
    EXPECT_EQ(r.value["tiny"].get<double>(), 0.0);
    EXPECT_EQ(r.value["zero_big"].get<double>(), 0.0);
    EXPECT_TRUE(std::isinf(r.value["many_digits"].get<double>()));
    EXPECT_EQ(r.value["ok"], 2);
    // JSON has no notation for infinity and the library would print null, so the excerpt uses
    // words to keep this apart from a real null.
    EXPECT_EQ(kravel::json_excerpt(r.value["big"]), "(a number out of range)");
}

TEST(JsonReader, InvalidTextNamesWhereAndWhat) {
    struct Case {
        // A std::string and not a C string, because one case holds a NUL byte in the middle and
        // needs an explicit length.
        std::string text;
        const char* where_what;
    };
    const Case cases[] = {
        {"", "line 1, column 1: the text is empty"},
        {" \n ", "line 2, column 2: the text is empty"},
        {"{", "unexpected end of the text"},
        {"{\"a\": 1,}", "line 1, column 9: expected a member name"},
        {"[1,]", "line 1, column 4: expected a value"},
        {"{\"a\" 1}", "expected ':' after the member name"},
        {"[1 2]", "expected ',' or ']'"},
        {"{\"a\": 1 \"b\": 2}", "expected ',' or '}'"},
        {"tru", "expected a value"},
        {"01", "line 1, column 2"}, // text after the value 0 (trailing text refused below)
        {"1.", "invalid number"},
        {"-", "invalid number"},
        {"1e", "invalid number"},
        {"+1", "expected a value"},
        {"\"abc", "the string is not closed"},
        {"\"a\\x\"", "line 1, column 4: invalid escape"},
        {"\"a\nb\"", "control character in a string"},
        {"\"\xC3\x28\"", "invalid UTF-8"},
        {"\"\xC0\xAF\"", "invalid UTF-8"},         // overlong
        {"\"\xED\xA0\x80\"", "invalid UTF-8"},     // a surrogate in UTF-8
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8"}, // above U+10FFFF
        {"\"\xE2\x82\"", "invalid UTF-8"},         // cut short
        {"\"\\uD800\"", "lone surrogate"},
        {"\"\\uDC00\"", "lone surrogate"},
        {"\"\\uD800\\u0041\"", "lone surrogate"},
        {"\"\\u12\"", "incomplete \\u escape"},
        {"// comment\n{}", "expected a value"},
        {"{} x", "text after the JSON value"},
        {std::string("{}\0{}", 4), "line 1, column 3: text after the JSON value"},
        {"NaN", "expected a value"},
    };
    // By default text after the first value is accepted, so "{} x" would pass. Likewise "01" reads
    // as the value 0 followed by trailing text at column 2.
    JsonReadOptions strict;
    strict.allow_trailing_text = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kravel::JsonReadResult r = kravel::parse_json_text(c.text, strict);
        EXPECT_EQ(r.status, JsonReadStatus::Invalid);
        // A failed parse must not hand out the part it had already built.
        EXPECT_TRUE(r.value.is_null());
        EXPECT_NE(r.problem.find("is not valid JSON ("), std::string::npos) << r.problem;
        // A substring match, so a case can pin the position, the reason or both. In {"a": 1,} the
        // closing brace is the ninth character, hence column 9.
        EXPECT_NE(r.problem.find(c.where_what), std::string::npos) << r.problem;
    }
    // By default only the first value is read.
    for (const std::string& text : {std::string("{} x"), std::string("{\"a\": 1}\0garbage", 16), std::string("[1] [2")}) {
        // What follows the first value is not examined: neither the bytes after the NUL nor the
        // unfinished array "[2" causes an error.
        EXPECT_TRUE(kravel::parse_json_text(text).ok()) << text;
    }
}

// A streamed member's elements are handed over in order with the offset after each, its array
// kept empty; a repeated member starts over; only the top-level object's member is streamed. A
// refused element or the stop flag ends the parse, with where it stopped.
TEST(JsonReader, AStreamedArrayHandsOverItsElementsAsTheyAreRead) {
    const std::string text = "{\"list\": [1, {\"a\": [2]}, []],\n \"x\": {\"list\": [3]}, \"list\": [\"b\"]}";
    // Both callbacks write to this one log, so it records their order relative to each other and
    // not just what each received.
    std::vector<std::pair<std::string, std::size_t>> taken;
    int begun = 0;
    JsonReadOptions options;
    options.stream_member = "list";
    options.stream_begin = [&] {
        begun++;
        taken.emplace_back("begin", 0);
    };
    options.stream_element = [&](json&& element, std::size_t end) {
        taken.emplace_back(element.dump(), end);
        return true;
    };
    kravel::JsonReadResult r = kravel::parse_json_text(text, options);
    ASSERT_TRUE(r.ok()) << r.problem;
    // The streamed array stays empty in the result since its elements went to the callback. The
    // "list" inside "x" is not at the top level and keeps its element.
    EXPECT_EQ(r.value, json::parse("{\"list\": [], \"x\": {\"list\": [3]}}"));
    // Offsets count bytes from the start of the text and point just past the element: "1" is at
    // offset 10 and reports 11, the position of the comma. The second "begin" marks the repeated
    // member, telling the receiver to drop what it had collected.
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"begin", 0}, {"1", text.find(',')}, {"{\"a\":[2]}", text.find("}") + 1}, {"[]", text.find("[]") + 2},
        {"begin", 0}, {"\"b\"", text.rfind('"') + 1}};
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(begun, 2);

    // Accepts 1 and refuses the object after it. That object ends at offset 23, so the parse stops
    // at column 24.
    options.stream_element = [&](json&& element, std::size_t) { return !element.is_object(); };
    r = kravel::parse_json_text(text, options);
    EXPECT_EQ(r.status, JsonReadStatus::Invalid);
    EXPECT_EQ(r.problem, "is not valid JSON (line 1, column 24: stopped)");
    // The flag is already set when parsing starts, so the stop is reported at column 1, before any
    // element is read.
    std::atomic<bool> stop{true};
    options.stop = &stop;
    r = kravel::parse_json_text(text, options);
    EXPECT_EQ(r.problem, "is not valid JSON (line 1, column 1: stopped)");
}

TEST(JsonReader, DepthAndSizeAreBoundedBeforeTheyCost) {
    JsonReadOptions options;
    options.max_depth = 8;
    EXPECT_TRUE(kravel::parse_json_text(nested(8), options).ok());
    // The object is level 1, so the eighth bracket is level 9. Six characters precede the
    // brackets, which puts that one at column 14.
    kravel::JsonReadResult deep = kravel::parse_json_text("{\"a\": " + nested(8) + "}", options);
    EXPECT_EQ(deep.status, JsonReadStatus::Invalid);
    EXPECT_NE(deep.problem.find("line 1, column 14: nested more than 8 levels deep"), std::string::npos)
        << deep.problem;

    // 100,000 levels in 200 KB: refused at the limit, no recursion anywhere.
    kravel::JsonReadResult huge = kravel::parse_json_text(nested(100000));
    EXPECT_EQ(huge.status, JsonReadStatus::Invalid);
    EXPECT_NE(huge.problem.find("nested more than 64 levels deep"), std::string::npos);

    // Resets the depth limit as well, so only the size is under test from here.
    options = {};
    options.max_bytes = 10;
    // Exactly 10 bytes, which the limit still admits; the next text has 11.
    EXPECT_TRUE(kravel::parse_json_text("[1,2,3,44]", options).ok());
    EXPECT_EQ(kravel::parse_json_text("[1,2,3,444]", options).problem, "is larger than 10 bytes");
}

// What stands in the file's place never throws, blocks or reads without bound.
TEST(JsonReader, FileSystemProblemsAreResultsNotExceptions) {
    kravel_test::TempFolder dir("kravel_json");
    const fs::path base = dir.path();
    write_file(base / "good.json", "{\"a\": 1}");
    fs::create_directory(base / "folder.json");
    // Opening a FIFO for reading waits for a writer, so its type has to be found out without a
    // blocking open.
    ASSERT_EQ(::mkfifo((base / "fifo.json").c_str(), 0600), 0);
    // The device never reports an end of file, so reading until the end would not finish. The link
    // also shows that the type is judged on the target.
    fs::create_symlink("/dev/zero", base / "device.json");
    // A link whose target is absent counts as Missing, like no file at all, while the loop below
    // counts as Unreadable.
    fs::create_symlink(base / "nowhere", base / "dangling.json");
    fs::create_symlink(base / "loop.json", base / "loop.json");
    fs::create_symlink("/proc/self/mem", base / "io_error.json"); // reading offset 0 fails with EIO
    // A regular file used as a parent folder in "blocker/inside.json", which yields "Not a
    // directory" rather than plain absence.
    write_file(base / "blocker", "x");
    // A sparse file of 64 GiB: refused by its size, never read.
    { std::ofstream(base / "huge.json").put('{'); }
    fs::resize_file(base / "huge.json", 1ull << 36);

    struct Case {
        const char* name;
        JsonReadStatus status;
        const char* problem;
    };
    const Case cases[] = {
        {"good.json", JsonReadStatus::Ok, ""},
        {"missing.json", JsonReadStatus::Missing, "does not exist"},
        {"dangling.json", JsonReadStatus::Missing, "does not exist"},
        {"folder.json", JsonReadStatus::Unreadable, "is a directory, not a file"},
        {"fifo.json", JsonReadStatus::Unreadable, "is a FIFO, not a file"},
        {"device.json", JsonReadStatus::Unreadable, "is a character device, not a file"},
        {"loop.json", JsonReadStatus::Unreadable, "cannot be read (Too many levels of symbolic links)"},
        {"io_error.json", JsonReadStatus::Unreadable, "cannot be read (Input/output error)"},
        {"blocker/inside.json", JsonReadStatus::Unreadable, "cannot be read (Not a directory)"},
        {"huge.json", JsonReadStatus::Unreadable, "is larger than 4 MiB"},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kravel::JsonReadResult r = kravel::read_json_file(base / c.name);
        EXPECT_EQ(r.status, c.status);
        // Compared whole: the problem text does not contain the path, so a caller has to add the
        // file's name when reporting it.
        EXPECT_EQ(r.problem, c.problem);
    }
    // A generous limit that catches an attempt to read the huge file or the endless device in
    // full.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(JsonReader, BackupIsReadWhenTheFileIsNotUsable) {
    kravel_test::TempFolder dir("kravel_json");
    const fs::path file = dir.path() / "x.json";
    write_file(kravel::sibling_path(file, ".bak"), "{\"from\": \"backup\"}");
    // The callback returns an empty string to accept a value, or else the reason it cannot be
    // used.
    const kravel::JsonUsability objects_only = [](const json& v) {
        return v.is_object() ? std::string() : std::string("does not hold a JSON object");
    };

    // Three ways to be unusable: no text, valid JSON that the callback refuses, and text cut
    // short. Each must lead to the backup with status Invalid on the main file.
    for (const char* content : {"", "[1, 2]", "{\"a\": "}) {
        SCOPED_TRACE(content);
        write_file(file, content);
        kravel::JsonFileRead read = kravel::read_json_file_with_backup(file, {}, objects_only);
        EXPECT_EQ(read.file.status, JsonReadStatus::Invalid);
        ASSERT_TRUE(read.from_backup());
        EXPECT_EQ(read.document()["from"], "backup");
    }
    EXPECT_EQ(kravel::read_json_file_with_backup(file, {}, objects_only).file.problem.empty(), false);

    write_file(file, "[1, 2]");
    // The callback's reason arrives unchanged, without the "is not valid JSON" wording used for
    // syntax errors.
    EXPECT_EQ(kravel::read_json_file_with_backup(file, {}, objects_only).file.problem, "does not hold a JSON object");

    write_file(file, "{\"from\": \"file\"}");
    kravel::JsonFileRead read = kravel::read_json_file_with_backup(file);
    ASSERT_TRUE(read.found());
    EXPECT_FALSE(read.from_backup());
    EXPECT_EQ(read.document()["from"], "file");
    // The backup does exist on disk at this point, so this status alone does not prove that there
    // is none.
    EXPECT_EQ(read.backup.status, JsonReadStatus::Missing); // not tried

    fs::remove(file);
    fs::remove(kravel::sibling_path(file, ".bak"));
    read = kravel::read_json_file_with_backup(file);
    EXPECT_FALSE(read.found());
    EXPECT_EQ(read.file.status, JsonReadStatus::Missing);
    EXPECT_EQ(read.backup.status, JsonReadStatus::Missing);
}

TEST(JsonReader, ExcerptsAreShortWhateverTheValue) {
    EXPECT_EQ(kravel::json_excerpt(json{{"a", 1}, {"b", "x"}}), R"({"a":1,"b":"x"})");
    // Ten levels are cut after five, and the brackets already opened are still closed.
    EXPECT_EQ(kravel::json_excerpt(json::parse(nested(10))), "[[[[[...]]]]]");
    json wide = json::array();
    for (int i = 0; i < 10000; ++i) wide.push_back(i);
    std::string text = kravel::json_excerpt(wide, 20);
    // The limit includes the dots: 17 characters of content and 3 dots make 20.
    EXPECT_EQ(text, "[0,1,2,3,4,5,6,7,...");
    // Likewise one quote, six letters and three dots make 10; the closing quote is dropped.
    EXPECT_EQ(kravel::json_excerpt(json(std::string(1 << 20, 'a')), 10), "\"aaaaaa...");
    // A byte that is not valid UTF-8 shows as U+FFFD, where the library's default dump would
    // throw.
    EXPECT_EQ(kravel::json_excerpt(json(std::string("\xFF"))), "\"\xEF\xBF\xBD\"");
}

TEST(JsonWriter, InvalidUtf8IsReplacedAndTheFileReplacedSafely) {
    kravel_test::TempFolder dir("kravel_json");
    const fs::path file = dir.path() / "w.json";
    write_file(file, "old");
    // Holds bad bytes in a value and in a key. FF and FE are each replaced on their own, so two
    // replacement characters are expected below.
    json doc = {{"text", std::string("ok \xC3\xA9 bad \xFF\xFE end")}, {"\xC0key", 1}};
    ASSERT_TRUE(kravel::write_json_file_with_backup(file, doc));
    EXPECT_FALSE(fs::exists(kravel::sibling_path(file, ".temp")));
    EXPECT_EQ(read_file(kravel::sibling_path(file, ".bak")), "old");
    // The reader refuses invalid UTF-8, so a successful read back shows that the bytes on disk are
    // well formed.
    kravel::JsonReadResult back = kravel::read_json_file(file);
    ASSERT_TRUE(back.ok()) << back.problem;
    EXPECT_EQ(back.value["text"], "ok \xC3\xA9 bad \xEF\xBF\xBD\xEF\xBF\xBD end");
    EXPECT_EQ(back.value["\xEF\xBF\xBDkey"], 1);
    // An opening brace, a line break and four spaces: the output is indented by four.
    EXPECT_EQ(read_file(file).substr(0, 6), "{\n    ");

    // A folder that does not exist: false, nothing left behind.
    EXPECT_FALSE(kravel::write_json_file_with_backup(dir.path() / "none" / "w.json", doc));
    // The writer does not create missing parent folders; the caller has to make them first.
    EXPECT_FALSE(fs::exists(dir.path() / "none"));
}
