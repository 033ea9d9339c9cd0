/*
 * Feeds manifest texts to ModManifest::parse and checks the error code, the parameter that goes
 * with it, and the manifest and configuration it fills. The two parse helpers turn the code and
 * the out-parameter into one value, so that tables of bad texts can compare both. with_options
 * wraps option objects in a manifest whose other fields come from the shared fixture, which leaves
 * the options as the part under test. Tests that expect success then read the manifest or the
 * config::Config they passed in. The last test measures CPU time at two sizes to catch parsing
 * that grows faster than the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "fixtures.h"
#include "kravel/mods/manifest.h"

using namespace kravel;
using namespace kravel::mods;

namespace {

// Copies by length, not up to the first NUL, so that a NUL inside the text reaches the parser. The
// case with '\0' between two braces in TopLevelErrors depends on this.
std::vector<char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Holds the returned code and the out-parameter of one parse, since error messages are built from
// both and a test has to compare both.
struct ParseResult {
    ModOpenError error;
    std::string param;
};

// The caller owns m and config and can look at them after the call. config may be null, which also
// switches off the checks of rules between options.
ParseResult parse(const std::string& text, ModManifest& m, config::Config* config) {
    std::string param;
    ModOpenError e = m.parse(bytes(text), param, config);
    return {e, param};
}

// For cases where only the outcome counts: the manifest and configuration are dropped on return. A
// configuration is still passed on purpose, because a broken hidden_from or disabled_from rule is
// reported only when there is one.
ParseResult parse(const std::string& text) {
    ModManifest m;
    config::Config config;
    return parse(text, m, &config);
}

// options is the inside of a JSON array: one object, or several separated by commas, without the
// brackets.
std::string with_options(const std::string& options) {
    return modtest::manifest("m", "\"config_schema\": {\"options\": [" + options + "]}");
}

} // namespace

TEST(ModManifest, ReadsEveryField) {
    ModManifest m;
    config::Config config;
    auto r = parse(R"({"game_id": "g", "id": "my_mod", "display_name": "My Mod", "description": "d",
        "short_description": "s", "version": "1.2.3-beta", "authors": ["a", "b"],
        "minimum_kravel_version": "0.9.0", "custom_gamemode": true,
        "dependencies": ["dep_a:2.0.0", "dep_b"], "optional_dependencies": ["dep_a", "opt"],
        "native_libraries": {"zlib": ["f2", "f1"], "alib": []}, "unknown": 5})",
                   m, &config);
    // The key "unknown" must not make the parse fail. ASSERT ends the test here on an error, so
    // the indexing below never runs on a half-filled manifest.
    ASSERT_EQ(r.error, ModOpenError::Good) << r.param;
    // A single game_id string becomes a list with one element.
    EXPECT_EQ(m.mod_game_ids, std::vector<std::string>{"g"});
    EXPECT_EQ(m.mod_id, "my_mod");
    EXPECT_EQ(m.display_name, "My Mod");
    // The suffix keeps its hyphen: "1.2.3-beta" is read as 1, 2, 3 and "-beta".
    EXPECT_EQ(m.version, Version(1, 2, 3, "-beta"));
    EXPECT_EQ(m.minimum_kravel_version, Version(0, 9, 0));
    EXPECT_EQ(m.authors, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(m.enabled_by_default); // absent key
    EXPECT_TRUE(m.custom_gamemode);
    // Required and optional dependencies share one list, required ones first: dep_a, dep_b, then
    // the optional dep_a and opt. The repeated dep_a is kept, which makes four entries.
    ASSERT_EQ(m.dependencies.size(), 4u);
    EXPECT_EQ(m.dependencies[0].mod_id, "dep_a");
    EXPECT_EQ(m.dependencies[0].version, Version(2, 0, 0));
    EXPECT_FALSE(m.dependencies[0].optional);
    // dep_b has no ":version" part, and that reads as 0.0.0.
    EXPECT_EQ(m.dependencies[1].version, Version(0, 0, 0));
    EXPECT_TRUE(m.dependencies[2].optional);
    // The same id as required and optional: the first (required) entry is the one looked up.
    EXPECT_EQ(m.dependencies_by_id.at("dep_a"), 0u);
    // The map holds positions in the shared list, so opt is at 3 although it is second among the
    // optional ones.
    EXPECT_EQ(m.dependencies_by_id.at("opt"), 3u);
    ASSERT_EQ(m.native_libraries.size(), 2u);
    EXPECT_EQ(m.native_libraries[0].name, "alib"); // object members in byte order
    // Only the libraries are reordered. zlib comes first in the text but second here, while its
    // exports keep the order of their array, f2 before f1.
    EXPECT_EQ(m.native_libraries[1].exports, (std::vector<std::string>{"f2", "f1"}));
}

TEST(ModManifest, TopLevelErrors) {
    // One bad manifest with its expected outcome. For a missing or mistyped field param is the
    // field's name; for a bad version, dependency or id it is the offending text itself.
    struct Case {
        std::string text;
        ModOpenError error;
        std::string param;
    };
    // Has no braces, so that a case can append one more field and have that field as its only
    // fault.
    const std::string base_fields =
        R"("game_id": "g", "id": "m", "display_name": "M", "version": "1.0.0", "authors": [], "minimum_kravel_version": "1.0.0")";
    // Texts that spell out their own fields also pin the order of the checks. With game_id alone
    // the error names id, and "version": "1.2" is reported although minimum_kravel_version is
    // missing as well. The 100,000 nested arrays must come back as an ordinary parse error; a
    // parser that recursed once per level could run out of stack on them.
    const Case cases[] = {
        {"{\"a\": 1} // comment", ModOpenError::ManifestParseFailed, ""},
        {"{\"a\": 1} trailing", ModOpenError::ManifestParseFailed, ""},
        {"{" + base_fields + "}" + std::string(1, '\0') + "{", ModOpenError::ManifestParseFailed, ""},
        {std::string(100000, '[') + std::string(100000, ']'), ModOpenError::ManifestParseFailed, ""},
        {"[1, 2]", ModOpenError::InvalidManifestSchema, ""},
        {R"({"game_id": ["g"]})", ModOpenError::IncorrectFieldType, "game_id"},
        {R"({"game_id": "g"})", ModOpenError::MissingRequiredField, "id"},
        {R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.2", "authors": []})",
         ModOpenError::InvalidVersionString, "1.2"},
        {R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.2.3 -beta", "authors": []})",
         ModOpenError::InvalidVersionString, "1.2.3 -beta"},
        {R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.2.3", "authors": [1]})",
         ModOpenError::IncorrectFieldType, "authors"},
        {R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.2.3", "authors": []})",
         ModOpenError::MissingRequiredField, "minimum_kravel_version"},
        {R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.2.3", "authors": [], "minimum_kravel_version": "x"})",
         ModOpenError::InvalidMinimumVersionString, "x"},
        {"{" + base_fields + R"(, "enabled_by_default": 1})", ModOpenError::IncorrectFieldType, "enabled_by_default"},
        {"{" + base_fields + R"(, "dependencies": ["has-hyphen"]})", ModOpenError::InvalidDependencyString,
         "has-hyphen"},
        {"{" + base_fields + R"(, "dependencies": ["1abc"]})", ModOpenError::InvalidDependencyString, "1abc"},
        {"{" + base_fields + R"(, "dependencies": [""]})", ModOpenError::InvalidDependencyString, ""},
        {"{" + base_fields + R"(, "optional_dependencies": ["abc:"]})", ModOpenError::InvalidDependencyString,
         "abc:"},
        {"{" + base_fields + R"(, "dependencies": "abc"})", ModOpenError::IncorrectFieldType, "dependencies"},
        {"{" + base_fields + R"(, "native_libraries": {"lib": "f"}})", ModOpenError::IncorrectFieldType,
         "native_libraries"},
        {"{" + base_fields + R"(, "config_schema": []})", ModOpenError::IncorrectFieldType, "config_schema"},
        {"{" + base_fields + R"(, "config_schema": {}})", ModOpenError::MissingConfigSchemaField, "options"},
        {"{" + base_fields + R"(, "config_schema": {"options": {}}})", ModOpenError::IncorrectFieldType, "options"},
        // A mod id names its configuration file, so it must be a plain file name.
        {R"({"game_id": "g", "id": "../evil"})", ModOpenError::InvalidModId, "../evil"},
        {R"({"game_id": "g", "id": ".."})", ModOpenError::InvalidModId, ".."},
        {R"({"game_id": "g", "id": "a\\b"})", ModOpenError::InvalidModId, "a\\b"},
        {R"({"game_id": "g", "id": "a\u0001"})", ModOpenError::InvalidModId, "a\x01"},
        // Its longest companion, id + ".json.bak.temp", must fit a file name of 255 bytes.
        {R"({"game_id": "g", "id": ")" + std::string(242, 'i') + "\"}", ModOpenError::InvalidModId,
         std::string(242, 'i')},
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed text tells which case it was.
    for (const Case& c : cases) {
        auto r = parse(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.param, c.param) << c.text;
    }
    // Ids that are plain file names pass, the empty one included; "*" and "." are valid dependencies.
    const std::string longest(241, 'i');
    // 241 is the greatest length that passes: with the 14 bytes of ".json.bak.temp" it makes 255,
    // while the 242 in the table above would make 256. The c_str() pointer stays valid because
    // longest outlives the loop.
    for (const char* id : {"", "with space", "dash-ed", "ünï", longest.c_str()}) {
        EXPECT_EQ(parse("{" + std::string(R"("game_id": "g", "id": ")") + id +
                        R"(", "display_name": "M", "version": "1.0.0", "authors": [], "minimum_kravel_version": "1.0.0", "dependencies": ["*", ".", "_x1:1.0.0+b"]})")
                      .error,
                  ModOpenError::Good)
            << id;
    }
}

TEST(ModManifest, ConfigSchemaOptions) {
    ModManifest m;
    config::Config config;
    // Covers a default for each option type that has one here, and values that are odd but
    // accepted: min above max, a fractional precision, a precision far too large, and the same id
    // twice.
    auto r = parse(with_options(R"(
        {"id": "mode", "name": "Mode", "type": "Enum", "options": ["Off", "Low", "High"], "default": "hIGH"},
        {"id": "speed", "name": "Speed", "type": "Number", "min": 5, "max": 1, "precision": 2.9, "percent": true, "default": 1.5},
        {"id": "huge", "name": "Huge", "type": "Number", "precision": 1e30},
        {"id": "label", "name": "Label", "description": "d", "type": "String", "default": "hi"},
        {"id": "flag", "name": "Flag", "type": "Bool"},
        {"id": "flag", "name": "Flag again", "type": "Bool", "default": true})"),
                   m, &config);
    ASSERT_EQ(r.error, ModOpenError::Good) << r.param;
    const auto& options = config.get_config_schema().options;
    ASSERT_EQ(options.size(), 6u); // duplicate ids are both added
    // std::get throws when the variant holds another type, so this also checks that "Enum" led to
    // an enum option.
    const auto& mode = std::get<config::EnumOptionData>(options[0].variant);
    ASSERT_EQ(mode.options.size(), 3u);
    EXPECT_EQ(mode.options[2].key, "High");
    EXPECT_EQ(mode.options[2].value, 2u);
    // Defaults are matched without regard to case: "hIGH" finds "High", the item at index 2.
    EXPECT_EQ(mode.default_value, 2u);
    // No value was set, so the configuration answers with the default. An enum's value is the
    // index of its item as a uint32_t, not its text.
    EXPECT_EQ(config.get_option_value("mode"), config::ConfigValueVariant(uint32_t{2}));
    const auto& speed = std::get<config::NumberOptionData>(options[1].variant);
    // min 5 and max 1 are stored as written; they are neither swapped nor refused.
    EXPECT_EQ(speed.min, 5.0);
    EXPECT_EQ(speed.max, 1.0);
    EXPECT_EQ(speed.step, 0.0);
    // The fraction is cut off, not rounded: 2.9 becomes 2.
    EXPECT_EQ(speed.precision, 2);
    EXPECT_TRUE(speed.percent);
    EXPECT_EQ(config.get_option_value("speed"), config::ConfigValueVariant(1.5));
    // 1e30 does not fit an int, and converting such a double directly is undefined behaviour in
    // C++, so the value has to be limited to 2^31 - 1 before the conversion.
    EXPECT_EQ(std::get<config::NumberOptionData>(options[2].variant).precision, 2147483647); // clamped
    EXPECT_EQ(config.get_option_value("label"), config::ConfigValueVariant(std::string("hi")));
    // Index 4 is the first "flag", which gives no default and therefore gets false; the second
    // one, at index 5, has true.
    EXPECT_FALSE(std::get<config::BoolOptionData>(options[4].variant).default_value);
    EXPECT_FALSE(options[0].hidden);

    // Without a configuration the options are validated only.
    ModManifest unstored;
    EXPECT_EQ(parse(with_options(R"({"id": "a", "name": "A", "type": "Bool"})"), unstored, nullptr).error,
              ModOpenError::Good);
}

TEST(ModManifest, ConfigSchemaErrors) {
    // options is put between the brackets of the options array, so it need not be an object at
    // all, as the case with a bare 5 shows.
    struct Case {
        std::string options;
        ModOpenError error;
        std::string param;
    };
    // Type names are compared exactly, so "bool" is refused, but enum items are compared without
    // regard to case, so "x" and "X" are duplicates. An enum default has to be an item's name: an
    // unknown name "y" is a bad default, while the number 0 is a bad type even though it would be
    // a valid index.
    const Case cases[] = {
        {R"(5)", ModOpenError::MissingConfigSchemaField, "id"},
        {R"({"name": "A", "type": "Bool"})", ModOpenError::MissingConfigSchemaField, "id"},
        {R"({"id": 1, "name": "A", "type": "Bool"})", ModOpenError::IncorrectConfigSchemaFieldType, "id"},
        {R"({"id": "a", "type": "Bool"})", ModOpenError::MissingConfigSchemaField, "name"},
        {R"({"id": "a", "name": "A", "type": "bool"})", ModOpenError::IncorrectConfigSchemaFieldType, "type"},
        {R"({"id": "a", "name": "A", "type": "Enum", "options": ["x", "X"]})", ModOpenError::DuplicateEnumStrings,
         "options"},
        {R"({"id": "a", "name": "A", "type": "Enum", "options": ["x"], "default": "y"})",
         ModOpenError::InvalidOptionDefault, "default"},
        {R"({"id": "a", "name": "A", "type": "Enum", "options": ["x"], "default": 0})",
         ModOpenError::IncorrectConfigSchemaFieldType, "default"},
        {R"({"id": "a", "name": "A", "type": "Number", "percent": 1})", ModOpenError::IncorrectConfigSchemaFieldType,
         "percent"},
        {R"({"id": "a", "name": "A", "type": "Number", "min": "0"})", ModOpenError::IncorrectConfigSchemaFieldType,
         "min"},
        // Beyond a double: the value is refused, not the whole file misread.
        {R"({"id": "a", "name": "A", "type": "Number", "max": 1e400})", ModOpenError::IncorrectConfigSchemaFieldType,
         "max"},
        {R"({"id": "a", "name": "A", "type": "Number", "default": -1e400})",
         ModOpenError::IncorrectConfigSchemaFieldType, "default"},
        {R"({"id": "a", "name": "A", "type": "String", "default": false})",
         ModOpenError::IncorrectConfigSchemaFieldType, "default"},
    };
    for (const Case& c : cases) {
        auto r = parse(with_options(c.options));
        EXPECT_EQ(r.error, c.error) << c.options;
        EXPECT_EQ(r.param, c.param) << c.options;
    }
}

TEST(ModManifest, OptionRules) {
    // The options that rules refer to, one of each type that matters: an enum, a bool, and a
    // number, which cannot be used as the source of a rule.
    const std::string source = R"({"id": "src", "name": "S", "type": "Enum", "options": ["A", "B", "C"]},
        {"id": "flag", "name": "F", "type": "Bool"},
        {"id": "num", "name": "N", "type": "Number"})";
    // A rule may name an option that comes later.
    ModManifest m;
    config::Config config;
    // dep is hidden by an enum source, which takes a list of item names, and disabled by a bool
    // source, which takes a plain true or false. "a" matches the item "A" despite its case.
    auto r = parse(with_options(R"({"id": "dep", "name": "D", "type": "Bool",
            "hidden_from": {"id": "src", "matches": ["a", "nothing", "B"]},
            "disabled_from": {"id": "flag", "matches": true}}, )" + source),
                   m, &config);
    ASSERT_EQ(r.error, ModOpenError::Good) << r.param;
    std::size_t dep = config.get_option_index("dep").value();
    // Works out the hidden and disabled states for the starting values. From here on
    // set_option_value alone has to refresh them, as no second call follows.
    config.update_all_option_dependencies();
    EXPECT_TRUE(config.is_option_hidden(dep)); // src defaults to A
    // Names are taken up to the first one that is not an item, so ["a", "nothing", "B"] leaves
    // only A. Setting src to 1, which is B, therefore shows dep again.
    config.set_option_value("src", uint32_t{1});
    EXPECT_FALSE(config.is_option_hidden(dep)); // B came after a name that is no item
    EXPECT_FALSE(config.is_option_disabled(dep));
    config.set_option_value("flag", true);
    EXPECT_TRUE(config.is_option_disabled(dep));

    // rule is a single JSON member that is appended to the object of the option dep.
    struct Case {
        std::string rule;
        ModOpenError error;
        std::string param;
    };
    // Whatever is wrong with a rule, param is the rule's own key, not the source's id or
    // "matches". In ["nothing", "A"] the unknown name comes first, so no match is left and the
    // rule is an error, unlike the list above where A came before it.
    const Case cases[] = {
        {R"("disabled_from": {"id": "num", "matches": 1})", ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {R"("disabled_from": 3)", ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {R"("disabled_from": {"id": "missing", "matches": true})", ModOpenError::InvalidDisableOptionDependency,
         "disabled_from"},
        {R"("disabled_from": {"id": "flag"})", ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {R"("hidden_from": {"id": "flag", "matches": [true]})", ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
        {R"("hidden_from": {"id": "src", "matches": ["nothing", "A"]})", ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
        {R"("hidden_from": {"id": "src", "matches": "A"})", ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from"},
    };
    for (const Case& c : cases) {
        // The rule closes dep's object and the sources follow it, so each source is declared after
        // the rule that names it.
        std::string text = with_options(R"({"id": "dep", "name": "D", "type": "Bool", )" + c.rule + "}, " + source);
        auto bad = parse(text);
        EXPECT_EQ(bad.error, c.error) << c.rule;
        EXPECT_EQ(bad.param, c.param) << c.rule;
        // Without a configuration (the installer's check) the rules are not read.
        ModManifest unchecked;
        // The same text that has just failed must pass here, so the null configuration is the only
        // difference between the two outcomes.
        EXPECT_EQ(parse(text, unchecked, nullptr).error, ModOpenError::Good) << c.rule;
    }
}

// Large enums and rules over them cost linear time: the time grows about fourfold with four
// times the items (the quadratic checks it replaces grew sixteenfold: 100,000 items took half
// a minute under the mod lock). A ratio of this thread's CPU time within one run, so that
// time spent waiting for a CPU on a loaded machine does not count.
namespace {
// Only the difference between two calls on the same thread means anything. The nanoseconds are
// added as a fraction: 2 s and 500,000,000 ns give 2.5.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace

TEST(ModManifest, LargeEnumsAndTheirRulesAreReadInLinearTime) {
    // make(3) gives the items k0, k1 and k2, the default "K2" and a rule that lists all three
    // names. The default is the last item and differs in case, so a search from the front would
    // have to pass every item, and the rule asks for such a search once per item.
    auto make = [](int items) {
        std::string names;
        for (int i = 0; i < items; ++i) names += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
        return with_options(R"({"id": "big", "name": "Big", "type": "Enum", "options": [)" + names +
                            R"(], "default": "K)" + std::to_string(items - 1) + R"("},
            {"id": "dep", "name": "D", "type": "Bool", "hidden_from": {"id": "big", "matches": [)" + names + "]}}");
    };
    // Keeps the fastest of three runs, the one least disturbed by cold caches and other work. Each
    // run gets a new manifest and configuration, so options do not pile up and index 0 is the big
    // enum.
    auto seconds = [&](const std::string& text, int items) {
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            ModManifest m;
            config::Config config;
            const double start = thread_cpu_seconds();
            auto r = parse(text, m, &config);
            // The time is taken before the checks below, so that their cost is not measured.
            best = std::min(best, thread_cpu_seconds() - start);
            EXPECT_EQ(r.error, ModOpenError::Good) << r.param;
            const auto& big = std::get<config::EnumOptionData>(config.get_config_schema().options[0].variant);
            EXPECT_EQ(big.options.size(), std::size_t(items));
            EXPECT_EQ(big.default_value, std::uint32_t(items - 1));
        }
        return best;
    };
    const std::string small = make(20000), large = make(80000);
    const double t_small = seconds(small, 20000);
    const double t_large = seconds(large, 80000);
    // Four times the items should take about 4 times as long if the work is linear and about 16
    // times if it is quadratic; 12 lies between. With t_small at 1 s the limit is 12.25 s, against
    // roughly 4 s and 16 s. The added 0.25 s absorbs timer noise when both times are very small.
    EXPECT_LT(t_large, 12 * t_small + 0.25) << t_small << " s for 20,000 items, " << t_large << " s for 80,000";
}
