// Configuration files: format, safe replacement, first run, damaged and hand-edited files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "config/config_test_support.h"
#include "kravel/config/config.h"
#include "kravel/game.h"

using namespace kravel::config;
using config_test::DataFolder;
using config_test::jq;
using config_test::read_text;
using config_test::write_text;

namespace {

// Registers one option of each value kind, with the indices res 0, whole 1, fine 2, text 3 and
// flag 4. Options must be added before a load, which hands the file's members to the options
// registered by then.
void add_all_kinds(Config& config) {
    // The file stores an item's key, not its number or display name: value 1 is written as
    // "Original2x". The default is 2, "Auto".
    config.add_enum_option("res", "Resolution", "", {{0, "Original"}, {1, "Original2x", "Original 2x"}, {2, "Auto"}}, 2);
    // The range is 20 to 240 with default 60. The 0 before the flag is the precision, and it makes
    // the value an integer in the file.
    config.add_number_option("whole", "Whole", "", 20, 240, 1, 0, false, 60);
    config.add_number_option("fine", "Fine", "", 0, 100, 0.1, 1, false, 1.5);
    config.add_string_option("text", "Text", "", "hello");
    config.add_bool_option("flag", "Flag", "", false);
}

// Counts how often a save or load callback runs. The callback keeps a pointer to the counter, so
// the counter must stay in place while the Config can call it.
struct Counter {
    int count = 0;
    std::function<void()> callback() {
        return [this] { count++; };
    }
};

} // namespace

TEST(ConfigStorage, SaveThenLoadIsLosslessAndTheFileIsSortedIndentedJson) {
    DataFolder folder;
    Config config("Test", "test", true);
    add_all_kinds(config);
    // With confirmation on, these five edits are still pending when save_config is called. The
    // save must commit them first, or the file would get the defaults.
    config.set_option_value("res", uint32_t{1});
    config.set_option_value("whole", 144.0);
    config.set_option_value("fine", 59.9);
    config.set_option_value("text", std::string("a \"quoted\" ünïcode"));
    config.set_option_value("flag", true);
    ASSERT_TRUE(config.save_config());
    EXPECT_FALSE(config.has_pending_changes());

    const auto file = folder / "test.json";
    // jq keeps the member order of its input, so this literal checks the alphabetical order in the
    // file as well as the values.
    EXPECT_EQ(jq(file, "."),
              R"({"fine":59.9,"flag":true,"res":"Original2x","text":"a \"quoted\" ünïcode","whole":144})");
    EXPECT_EQ(jq(file, ".whole | type"), "\"number\"");
    EXPECT_EQ(jq(file, ".whole | tostring"), "\"144\""); // written as an integer
    const std::string text = read_text(file);
    // The 14 characters are the brace, the line break, four spaces, the quoted key (6), the colon
    // and a space, which fixes the indent at four.
    EXPECT_EQ(text.substr(0, 14), "{\n    \"fine\": ");
    EXPECT_NE(text.back(), '\n');
    // The document goes to the ".temp" file first and then takes the place of the real one, so a
    // finished save leaves no such file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "test.json.temp"));

    // A second Config with the same options starts from the defaults, so the edited values can
    // reach it only through the file.
    Config loaded("Test", "test", true);
    add_all_kinds(loaded);
    ASSERT_TRUE(loaded.load_config());
    for (const char* id : {"res", "whole", "fine", "text", "flag"}) {
        EXPECT_EQ(loaded.get_option_value(id), config.get_option_value(id)) << id;
        // The load must set the temp value too; otherwise the pages of a configuration with
        // confirmation would still show the default.
        EXPECT_EQ(loaded.get_temp_option_value(id), config.get_option_value(id)) << id;
    }
}

TEST(ConfigStorage, NumbersAreWrittenWithinRangeAndPrecision) {
    DataFolder folder;
    Config config("Test", "test", false);
    add_all_kinds(config);
    struct Case {
        const char* id;
        double value;
        const char* written;
    };
    // An integer option is cut, not rounded: 59.9 gives 59. The option with precision 1 still
    // keeps both digits of 59.94. Values outside the range are written as the nearest bound.
    // Converting a double that does not fit the integer type is undefined in C++, which is why
    // 1e12 must become 240 before the conversion.
    const Case cases[] = {
        {"whole", 59.9, "59"},    {"whole", 1e12, "240"}, // clamped before the integer conversion
        {"whole", -1e300, "20"},  {"fine", 59.94, "59.94"},
        {"fine", 250.0, "100"},
    };
    for (const Case& c : cases) {
        config.set_option_value(c.id, c.value);
        ASSERT_TRUE(config.save_config());
        EXPECT_EQ(jq(folder / "test.json", std::string(".") + c.id), c.written) << c.id << " " << c.value;
    }
    // Ordered comparisons with NaN are false, so it lies neither below nor above the range and
    // needs a case of its own: the default 60 is written.
    config.set_option_value("whole", std::nan(""));
    ASSERT_TRUE(config.save_config());
    EXPECT_EQ(jq(folder / "test.json", ".whole"), "60");
}

TEST(ConfigStorage, NumberWithoutRangeKeepsItsValue) {
    DataFolder folder;
    Config config("Test", "test", false);
    // A minimum and maximum that are both 0 mean "no range". Taken as real bounds they would turn
    // 1234 into 0 on a save and refuse it on a load.
    config.add_number_option("free", "Free", "", 0, 0, 1, 0, false, 0);
    config.set_option_value("free", 1234.0);
    ASSERT_TRUE(config.save_config());
    EXPECT_EQ(jq(folder / "test.json", ".free"), "1234");
    Config loaded("Test", "test", false);
    loaded.add_number_option("free", "Free", "", 0, 0, 1, 0, false, 0);
    loaded.load_config();
    EXPECT_EQ(loaded.get_option_value("free"), ConfigValueVariant(1234.0));
}

TEST(ConfigStorage, EnumValueWithoutItemAndWritersShapeTheMembers) {
    DataFolder folder;
    Config config("Test", "test", false);
    add_all_kinds(config);
    config.add_enum_option("factor", "Factor", "", {{0, "Off"}, {2, "2x"}}, 0);
    // This writer replaces the item key by the number itself, so the file holds 2 and not "2x". It
    // must ask the variant for the type the option holds, because std::get throws for another one.
    config.set_option_writer("factor", [](const ConfigValueVariant& v) { return nlohmann::json(std::get<uint32_t>(v)); });
    // No item has the value 9. The set accepts it, but there is no key to write for it, so the
    // save leaves the member out.
    config.set_option_value("res", uint32_t{9});
    config.set_option_value("factor", uint32_t{2});
    ASSERT_TRUE(config.save_config());
    // The filter asks for the member's presence, since ".res" gives null both for a missing member
    // and for one that is null.
    EXPECT_EQ(jq(folder / "test.json", "has(\"res\")"), "false");
    EXPECT_EQ(jq(folder / "test.json", ".factor"), "2");

    Config loaded("Test", "test", false);
    add_all_kinds(loaded);
    // This Config has no "factor" option; the extra member in the file does not make the load
    // fail. The missing "res" gets its default 2.
    ASSERT_TRUE(loaded.load_config());
    EXPECT_EQ(loaded.get_option_value("res"), ConfigValueVariant(uint32_t{2}));
}

TEST(ConfigStorage, FirstRunWritesTheDefaultsAndRunsTheCallbacks) {
    DataFolder folder;
    Config config("Test", "test", true);
    add_all_kinds(config);
    // The default of res is 2, so this rule applies from the start and whole must be disabled
    // without any edit.
    config.add_option_disable_dependency("whole", "res", uint32_t{2});
    Counter saved, loaded;
    config.set_save_callback(saved.callback());
    config.set_load_callback(loaded.callback());

    ASSERT_TRUE(config.load_config());
    EXPECT_EQ(jq(folder / "test.json", "."), R"({"fine":1.5,"flag":false,"res":"Auto","text":"hello","whole":60})");
    // With no file to read, the load writes one through the save path: the save callback runs once
    // and the load callback does not.
    EXPECT_EQ(saved.count, 1);
    EXPECT_EQ(loaded.count, 0);
    EXPECT_TRUE(config.is_option_disabled(1));
    // whole became disabled during the load, yet nothing is queued: a page built after the load
    // reads the state directly.
    EXPECT_TRUE(config.get_option_updates().empty());
}

TEST(ConfigStorage, SavingTwiceKeepsTheFirstSaveAsBackup) {
    DataFolder folder;
    Config config("Test", "test", false);
    add_all_kinds(config);
    config.set_option_value("text", std::string("first"));
    ASSERT_TRUE(config.save_config());
    config.set_option_value("text", std::string("second"));
    // Replacing an existing file turns that file into ".bak", so the backup is one save behind the
    // current file.
    ASSERT_TRUE(config.save_config());
    EXPECT_EQ(jq(folder / "test.json", ".text"), "\"second\"");
    EXPECT_EQ(jq(folder / "test.json.bak", ".text"), "\"first\"");
}

TEST(ConfigStorage, LoadingReadsOnlyTheLeadingValueAndCallsLoadCallbacks) {
    DataFolder folder;
    // The text after the first closing brace is not JSON, but reading stops at that brace, so
    // neither "trailing" nor the second "res" counts. The key is matched ignoring case and gives
    // item 1.
    write_text(folder / "test.json", R"({"res": "ORIGINAL2X", "whole": 59.9} trailing {"res": "Auto"})");
    Config config("Test", "test", false);
    add_all_kinds(config);
    std::vector<std::pair<ConfigValueVariant, ConfigValueVariant>> calls;
    config.set_option_change_callback("res", [&](ConfigValueVariant n, ConfigValueVariant o, OptionChangeContext k) {
        EXPECT_EQ(k, OptionChangeContext::Load);
        calls.emplace_back(n, o);
    });
    Counter loaded;
    config.set_load_callback(loaded.callback());
    ASSERT_TRUE(config.load_config());
    EXPECT_EQ(config.get_option_value("res"), ConfigValueVariant(uint32_t{1}));
    EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant(59.9)); // not rounded on load
    EXPECT_EQ(config.get_option_value("text"), ConfigValueVariant(std::string("hello"))); // missing: default
    ASSERT_EQ(calls.size(), 1u);
    // A Load call passes the loaded value as both new and old, so a callback cannot use the
    // difference to tell whether a load changed something.
    EXPECT_EQ(calls[0].first, calls[0].second);
    EXPECT_EQ(loaded.count, 1);
}

// Hand-edited files: each bad value falls back to its default alone, with a line
// naming the file and the option, and the file's content is kept aside.
TEST(ConfigStorage, BadValuesLoadDefaultsOnlyForThemselves) {
    struct Case {
        const char* name;
        std::string member; // the bad "whole" or "res" member
        const char* option;
    };
    // A load does not clamp the way a save does: 1e12 and -5 give the default 60, not 240 or 20.
    // The literal 1e400 is valid JSON but too large for a double. The last case nests 60 arrays,
    // which spoils its own option without making the whole file unreadable.
    const Case cases[] = {
        {"wrong type", R"("res": 1)", "res"},
        {"unknown enum key", R"("res": "Huge")", "res"},
        {"number as text", R"("whole": "60")", "whole"},
        {"number above range", R"("whole": 1e12)", "whole"},
        {"number below range", R"("whole": -5)", "whole"},
        {"number beyond a double", R"("whole": 1e400)", "whole"},
        {"deep value", R"("res": )" + std::string(60, '[') + std::string(60, ']'), "res"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        // The two good members show that one bad value does not discard its neighbours: both must
        // load with values that differ from their defaults.
        const std::string content = std::string(R"({"text": "kept", "flag": true, )") + c.member + "}";
        write_text(folder / "test.json", content);
        Config config("Test", "test", false);
        add_all_kinds(config);
        // GoogleTest allows one capture of standard error at a time, so it must be ended before
        // the next round starts another.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(config.load_config());
        std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_EQ(config.get_option_value("text"), ConfigValueVariant(std::string("kept")));
        EXPECT_EQ(config.get_option_value("flag"), ConfigValueVariant(true));
        EXPECT_EQ(config.get_option_value(c.option), config.get_option_default_value(c.option));
        EXPECT_NE(errors.find((folder / "test.json").string()), std::string::npos) << errors;
        EXPECT_NE(errors.find(std::string("option \"") + c.option + "\""), std::string::npos) << errors;
        EXPECT_EQ(read_text(folder / "test.json"), content); // not rewritten by the load
        // The next save would write the default over the bad value, so the hand-edited text is
        // copied to ".bad" during the load.
        EXPECT_EQ(read_text(folder / "test.json.bad"), content);
    }
}

TEST(ConfigStorage, DamagedFileLoadsTheBackupAndIsKept) {
    DataFolder folder;
    // The text breaks off inside "true". Nothing is taken from the readable part: text must come
    // from the backup and not be "new".
    const std::string broken = R"({"text": "new", "flag": tru)";
    write_text(folder / "test.json", broken);
    write_text(folder / "test.json.bak", R"({"text": "from backup"})");
    Config config("Test", "test", false);
    add_all_kinds(config);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(config.load_config());
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.get_option_value("text"), ConfigValueVariant(std::string("from backup")));
    EXPECT_NE(errors.find("not valid JSON"), std::string::npos) << errors;
    EXPECT_NE(errors.find((folder / "test.json").string()), std::string::npos) << errors;
    // With a backup at hand the load leaves the damaged file where it is and adds a copy; without
    // one it writes the defaults over it, as the next test shows.
    EXPECT_EQ(read_text(folder / "test.json"), broken);
    EXPECT_EQ(read_text(folder / "test.json.bad"), broken);

    // Two saves rotate the backup, yet the damaged content survives.
    ASSERT_TRUE(config.save_config());
    ASSERT_TRUE(config.save_config());
    EXPECT_EQ(jq(folder / "test.json", ".text"), "\"from backup\"");
    EXPECT_EQ(read_text(folder / "test.json.bad"), broken);
}

TEST(ConfigStorage, DamagedFileWithoutBackupIsReplacedByDefaults) {
    // The array and the string are valid JSON but not objects, so they count as damaged just like
    // the cut-off text and the empty file.
    for (const char* content : {"{\"text\": ", "[1, 2, 3]", "\"just a string\"", ""}) {
        SCOPED_TRACE(content);
        DataFolder folder;
        write_text(folder / "test.json", content);
        Config config("Test", "test", false);
        add_all_kinds(config);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(config.load_config());
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find((folder / "test.json").string()), std::string::npos);
        // The load itself has written the defaults here, before any save.
        EXPECT_EQ(jq(folder / "test.json", ".text"), "\"hello\"");
        EXPECT_EQ(read_text(folder / "test.json.bak"), content); // the replaced file became the backup
        EXPECT_EQ(read_text(folder / "test.json.bad"), content);
    }
}

// Whatever stands in the file's place: defaults, a line naming the file, no exception,
// no wait, and nothing of it destroyed.
TEST(ConfigStorage, UnreadableFilesGiveDefaultsWithoutEndingTheProgram) {
    // A case builds something in the file's place with make and names the phrase that the message
    // on standard error must contain.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* problem;
    };
    // Opening a FIFO for reading normally waits for a writer, so the loader has to look at the
    // file type first. The link to /proc/self/mem opens like a file but fails when read at address
    // 0, which exercises a read error after a successful open.
    const Case cases[] = {
        {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "is a directory"},
        {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a FIFO"},
        {"i/o error", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/proc/self/mem", p); },
         "Input/output error"},
        {"sparse 64 GiB",
         [](const std::filesystem::path& p) {
             write_text(p, "{");
             // 1 << 36 bytes is 64 GiB. The file is sparse and takes almost no disk space, but
             // reading it whole would exhaust memory, so it must be refused by its size.
             std::filesystem::resize_file(p, 1ull << 36);
         },
         "is larger than"},
        {"100,000 levels deep",
         [](const std::filesystem::path& p) {
             // The brackets are balanced, so this is valid JSON. The depth is the problem, as
             // recursive handling of 100,000 levels could overflow the stack.
             write_text(p, "{\"text\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
         },
         "nested more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder folder;
        const auto file = folder / "test.json";
        c.make(file);
        write_text(folder / "test.json.bak", R"({"text": "from backup"})");
        Config config("Test", "test", false);
        add_all_kinds(config);
        testing::internal::CaptureStderr();
        // The load still answers true: a file that cannot be used is reported and replaced by the
        // backup's values, not treated as a failed load.
        EXPECT_TRUE(config.load_config());
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.get_option_value("text"), ConfigValueVariant(std::string("from backup")));
        EXPECT_NE(errors.find(file.string()), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.problem), std::string::npos) << errors;

        // Without a backup: the defaults, and the thing in the file's place left as it was
        // when it cannot be replaced.
        std::filesystem::remove(folder / "test.json.bak");
        // (A file refused for its size was moved aside as ".bad" by the load above.)
        if (!std::filesystem::exists(std::filesystem::symlink_status(file))) c.make(file);
        // A second Config starts with the default text, so "from backup" left over from the first
        // one cannot blur the result.
        Config fresh("Test", "test", false);
        add_all_kinds(fresh);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(fresh.load_config());
        errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fresh.get_option_value("text"), ConfigValueVariant(std::string("hello")));
        EXPECT_NE(errors.find(file.string()), std::string::npos) << errors;
    }
}

// Text options hold any bytes; the file still gets valid JSON and the save succeeds.
TEST(ConfigStorage, TextThatIsNotUtf8IsSavedWithReplacementCharacters) {
    DataFolder folder;
    Config config("Test", "test", false);
    add_all_kinds(config);
    // 0xE9 opens a three-byte UTF-8 sequence, but a space follows, and 0xFF occurs nowhere in
    // UTF-8. By default nlohmann's dump throws on such text, so the save has to ask for
    // replacement.
    config.set_option_value("text", std::string("caf\xE9 \xFF"));
    ASSERT_TRUE(config.save_config());
    EXPECT_FALSE(std::filesystem::exists(folder / "test.json.temp"));
    // Both bad bytes become U+FFFD, which is EF BF BD in UTF-8, and the text around them stays.
    EXPECT_EQ(jq(folder / "test.json", ".text"), "\"caf\xEF\xBF\xBD \xEF\xBF\xBD\"");
}

TEST(ConfigStorage, WriteFailureLeavesTheFileAndStillCallsSaveCallback) {
    DataFolder folder;
    // The app folder now names a directory that does not exist, so the temp file cannot be opened.
    // The destructor of DataFolder restores the earlier setting.
    kravel::set_app_folder_path(folder / "missing");
    Config config("Test", "test", false);
    add_all_kinds(config);
    Counter saved;
    config.set_save_callback(saved.callback());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.save_config());
    testing::internal::GetCapturedStderr();
    // The save callback reports that a save ran, not that it succeeded; code that needs the
    // outcome must use the return value.
    EXPECT_EQ(saved.count, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(ModConfigStorage, DocumentCarriesModIdentityAndStorage) {
    DataFolder folder;
    std::filesystem::create_directories(folder / "mod_config");
    kravel::set_project_version(kravel::Version(1, 2, 3));
    // A Config built without arguments is a mod configuration: its file lies in "mod_config" and
    // holds the mod's identity, with the option values one level down under "storage".
    Config config;
    config.set_id("example.mod");
    config.set_mod_version("0.4.0-beta");
    add_all_kinds(config);

    // No file and no backup: nothing is written.
    ASSERT_TRUE(config.load_config());
    EXPECT_FALSE(std::filesystem::exists(folder / "mod_config" / "example.mod.json"));

    config.set_option_value("text", std::string("mod value"));
    ASSERT_TRUE(config.save_config());
    const auto file = folder / "mod_config" / "example.mod.json";
    EXPECT_EQ(jq(file, "[.mod_id, .mod_version, .kravel_version, .storage.text, .storage.whole]"),
              R"(["example.mod","0.4.0-beta","1.2.3","mod value",60])");

    // The validator gets the whole parsed document, not just "storage". A missing "mod_id" reads
    // as the empty string and so counts as a mismatch.
    auto validator = [](nlohmann::json& doc) { return doc.value("mod_id", "") == "example.mod"; };
    // No mod version is set on this Config, and the file with "0.4.0-beta" still loads: comparing
    // versions would be up to the validator.
    Config same;
    same.set_id("example.mod");
    add_all_kinds(same);
    ASSERT_TRUE(same.load_config(validator));
    EXPECT_EQ(same.get_option_value("text"), ConfigValueVariant(std::string("mod value")));

    // A refusing validator leaves values and file alone.
    const std::string before = read_text(file);
    Config other;
    other.set_id("example.mod");
    add_all_kinds(other);
    // A refusal is not handled like damage: the load answers false and does not replace the file
    // with defaults.
    EXPECT_FALSE(other.load_config([](nlohmann::json&) { return false; }));
    EXPECT_EQ(other.get_option_value("text"), ConfigValueVariant(std::string("hello")));
    EXPECT_EQ(read_text(file), before);
}

// A document serialized before a change (the save thread writes it after its lock) is what the
// file then holds: the change still counts as unwritten, and a failed write puts back the
// document's values.
TEST(ModConfigStorage, AWrittenDocumentsValuesAreWhatTheFileHolds) {
    DataFolder folder;
    std::filesystem::create_directories(folder / "mod_config");
    Config config;
    config.set_id("example.mod");
    add_all_kinds(config);
    ASSERT_TRUE(config.load_config());
    // There is no file yet, but the defaults do not count as unwritten, so a mod whose options
    // were not touched gives no reason to save.
    EXPECT_FALSE(config.has_unwritten_values());

    // The document keeps the values of this moment, text "hello" and fine 1.5, whatever is set
    // afterwards.
    const nlohmann::json document = config.serialize_config();
    config.set_option_value("text", std::string("later"));
    config.set_option_value("fine", 2.5);
    ASSERT_TRUE(config.write_config_file(document));
    EXPECT_EQ(jq(folder / "mod_config" / "example.mod.json", ".storage.text"), "\"hello\"");
    // The write succeeded, yet the file says "hello" and the Config "later". Marking everything as
    // written here would lose both later edits.
    EXPECT_TRUE(config.has_unwritten_values());

    kravel::set_app_folder_path(folder / "missing");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.save_config());
    testing::internal::GetCapturedStderr();
    // The failed save goes back to the values of the document written above, so "later" and 2.5
    // are both dropped. The Config then matches the file, and nothing counts as unwritten.
    EXPECT_EQ(config.get_option_value("text"), ConfigValueVariant(std::string("hello")));
    EXPECT_EQ(config.get_option_value("fine"), ConfigValueVariant(1.5));
    EXPECT_FALSE(config.has_unwritten_values());

    kravel::set_app_folder_path(folder.path());
    // The edit has to be made again because the failed save undid it.
    config.set_option_value("fine", 2.5);
    ASSERT_TRUE(config.save_config());
    EXPECT_FALSE(config.has_unwritten_values());
    EXPECT_EQ(jq(folder / "mod_config" / "example.mod.json", ".storage.fine"), "2.5");
}

TEST(ModConfigStorage, FileNamesCannotLeaveTheirFolder) {
    DataFolder folder;
    std::filesystem::create_directories(folder / "mod_config");
    // The id becomes the file name, so separators are refused. The backslash is refused too,
    // although it is an ordinary character in a Linux file name, and so is an empty id.
    for (const char* id : {"../escape", "a/b", "..\\escape", ""}) {
        SCOPED_TRACE(id);
        Config config;
        config.set_id(id);
        add_all_kinds(config);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config.save_config());
        EXPECT_FALSE(config.load_config());
        testing::internal::GetCapturedStderr();
    }
    // From "mod_config", the id "../escape" would lead to this path. The temp file is checked as
    // well because it would be created first, next to its target.
    EXPECT_FALSE(std::filesystem::exists(folder / "escape.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "escape.json.temp"));
}

// A save whose file cannot be replaced answers false with the file and the system's reason,
// says so once on standard error, and puts back what the file still holds: the values in use,
// the pending ones, the change callback and the pages' update queue all show the kept value.
TEST(ConfigStorage, AFailedSaveNamesItsReasonAndKeepsTheFilesValues) {
    // Both modes are needed: with confirmation the save must commit the pending 200 before it
    // fails, and the way back has to cover the temp value too.
    for (bool confirmation : {false, true}) {
        SCOPED_TRACE(confirmation ? "with confirmation" : "without confirmation");
        DataFolder folder;
        // 144 differs from the default 60, so the checks below can tell a return to the file's
        // value from a reset to the default.
        const std::string kept = R"({"whole": 144, "text": "kept"})";
        write_text(folder / "test.json", kept);
        Config config("Test", "test", confirmation);
        add_all_kinds(config);
        ASSERT_TRUE(config.load_config());
        std::vector<std::pair<double, double>> permanent;  // (new, old) of each permanent change
        config.set_option_change_callback("whole", [&](ConfigValueVariant now, ConfigValueVariant before,
                                                       OptionChangeContext context) {
            // Temporary calls for the pending edit and Load calls are left out, so the list holds
            // changes of the value in use.
            if (context == OptionChangeContext::Permanent) permanent.emplace_back(std::get<double>(now), std::get<double>(before));
        });
        config.set_option_value("whole", 200.0);
        // The edit has queued a Value update of its own. It is dropped so that the one searched
        // for below can come only from the failed save.
        config.clear_option_updates();

        kravel::set_app_folder_path(folder / "gone");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config.save_config());
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string problem = config.get_last_write_problem();
        // The reason names the ".temp" file, because that is the one the save failed to open.
        EXPECT_NE(problem.find((folder / "gone" / "test.json.temp").string()), std::string::npos) << problem;
        EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
        size_t lines = 0;
        // Counts how often the phrase occurs by searching again one character past each hit; a
        // second message for the same failure would make it 2.
        for (size_t at = errors.find("could not be written"); at != std::string::npos;
             at = errors.find("could not be written", at + 1)) {
            lines++;
        }
        EXPECT_EQ(lines, 1u) << errors;
        EXPECT_NE(errors.find(problem), std::string::npos) << errors;

        EXPECT_EQ(config.get_option_value("whole"), ConfigValueVariant(144.0));
        // Without confirmation the temp value is the default, 60, so it is compared just in the
        // other mode.
        if (confirmation) {
            EXPECT_EQ(config.get_temp_option_value("whole"), ConfigValueVariant(144.0));
        }
        EXPECT_EQ(config.get_option_value("text"), ConfigValueVariant(std::string("kept")));
        EXPECT_FALSE(config.has_pending_changes());
        // Calling back() on an empty vector is undefined, so the test has to stop here if no
        // permanent change was seen.
        ASSERT_FALSE(permanent.empty());
        // The last permanent change must be the step back from 200 to 144. Code that acted on 200
        // learns in this way that the value did not last.
        EXPECT_EQ(permanent.back(), std::make_pair(144.0, 200.0));
        const size_t whole = *config.get_option_index("whole");
        bool value_update = false;
        for (const ConfigOptionUpdate& u : config.take_option_updates()) {
            for (ConfigOptionUpdateType kind : u.updates) {
                value_update = value_update || (u.option_index == whole && kind == ConfigOptionUpdateType::Value);
            }
        }
        EXPECT_TRUE(value_update);
        EXPECT_EQ(read_text(folder / "test.json"), kept);

        // The next save that can write clears the reason.
        kravel::set_app_folder_path(folder.path());
        // The failed save dropped the 200, so a new edit is needed to show that saving works
        // again.
        config.set_option_value("whole", 90.0);
        EXPECT_TRUE(config.save_config());
        EXPECT_EQ(config.get_last_write_problem(), "");
        EXPECT_EQ(jq(folder / "test.json", ".whole"), "90");
    }
}

// A file refused for its size is moved aside as ".bad": the defaults (or the backup) are used,
// and the rewrite neither copies it nor makes it the backup.
TEST(ConfigStorage, AFileRefusedForItsSizeIsMovedAsideAndNeverBecomesTheBackup) {
    for (bool with_backup : {false, true}) {
        SCOPED_TRACE(with_backup ? "with a backup" : "without a backup");
        DataFolder folder;
        // 9 << 20 is 9,437,184 bytes, which is enough to be refused.
        const std::uintmax_t size = 9u << 20;
        // Two braces and size - 2 spaces give exactly this size. The content is a valid empty
        // object, so the size is the one reason to refuse it.
        write_text(folder / "test.json", "{" + std::string(size - 2, ' ') + "}");
        const std::string backup = R"({"text": "from backup"})";
        if (with_backup) write_text(folder / "test.json.bak", backup);
        Config config("Test", "test", false);
        add_all_kinds(config);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(config.load_config());
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("is larger than"), std::string::npos) << errors;
        EXPECT_NE(errors.find("moved aside as \"test.json.bad\""), std::string::npos) << errors;
        // The size is enough to recognise the moved file, without reading 9 MiB back.
        EXPECT_EQ(std::filesystem::file_size(folder / "test.json.bad"), size);
        EXPECT_EQ(config.get_option_value("text"), ConfigValueVariant(std::string(with_backup ? "from backup" : "hello")));
        // With a backup, the load has moved the file away and written nothing, so this save finds
        // no file to turn into ".bak". Without one, the load has already written the defaults, and
        // this save rotates them.
        ASSERT_TRUE(config.save_config());
        EXPECT_EQ(jq(folder / "test.json", ".text"), with_backup ? "\"from backup\"" : "\"hello\"");
        if (with_backup) {
            // The good backup must keep its exact bytes: it was the source of the values, and the
            // refused file must not take its place.
            EXPECT_EQ(read_text(folder / "test.json.bak"), backup);
        } else {
            // The defaults written at the load, then kept by the save above.
            EXPECT_EQ(jq(folder / "test.json.bak", ".text"), "\"hello\"");
        }
        // Checked again after the save, which must leave the moved file alone.
        EXPECT_EQ(std::filesystem::file_size(folder / "test.json.bad"), size);
    }
}
