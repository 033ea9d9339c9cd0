// The in-memory configuration: values, pending edits, callbacks, rules and the update queue.
#include <gtest/gtest.h>

#include <tuple>

#include "kravel/config/config.h"

using namespace kravel::config;

namespace {

using Update = ConfigOptionUpdateType;

// Records each callback call as a (new value, old value, context) tuple in call order; the tests
// pick these parts out with std::get<0>, <1> and <2>.
struct CallbackLog {
    std::vector<std::tuple<ConfigValueVariant, ConfigValueVariant, OptionChangeContext>> calls;
    // The returned callback captures this, so the log must stay at its address while the Config
    // can still call it.
    OptionChangeCallback callback() {
        return [this](ConfigValueVariant n, ConfigValueVariant o, OptionChangeContext k) { calls.emplace_back(n, o, k); };
    }
};

// mode (enum 0..2), level (number), name (string), flag (bool), secret (hidden bool)
void add_sample_options(Config& config) {
    // The order of these calls fixes the indices the tests use: mode 0, level 1, name 2, flag 3,
    // secret 4. An option inserted in the middle shifts them, and even one added at the end breaks
    // the tests that expect five options or use 5 as an index out of range.
    config.add_enum_option("mode", "Mode", "", {{0, "Zero"}, {1, "One"}, {2, "Two"}}, 0);
    // The range is 0 to 10 and the last argument is the default, which the tests compare as the
    // double 5.0.
    config.add_number_option("level", "Level", "", 0, 10, 1, 0, false, 5);
    config.add_string_option("name", "Name", "", "abc");
    config.add_bool_option("flag", "Flag", "", false);
    config.add_bool_option("secret", "Secret", "", false, true);
}

// Finds the update kinds queued for one option. The first match is enough because repeated reports
// for an option join its existing entry.
std::vector<Update> updates_of(const std::vector<ConfigOptionUpdate>& queue, size_t index) {
    for (const auto& entry : queue) {
        if (entry.option_index == index) return entry.updates;
    }
    // No entry gives an empty list, so comparing with an empty list means "nothing was reported".
    return {};
}

} // namespace

// The third constructor argument turns confirmation on: set_option_value then moves the temp
// value, and a commit carries it over to the value in use.
TEST(ConfigValues, PendingEditsNeedCommitAndTrackModifiedOptions) {
    Config config("Graphics", "graphics", true);
    add_sample_options(config);
    CallbackLog log;
    config.set_option_change_callback("mode", log.callback());

    // The explicit type matters: the variant holds enum values as uint32_t and numbers as double.
    config.set_option_value("mode", uint32_t{2});
    EXPECT_EQ(config.get_temp_option_value("mode"), ConfigValueVariant(uint32_t{2}));
    EXPECT_EQ(config.get_option_value("mode"), ConfigValueVariant(uint32_t{0}));
    EXPECT_TRUE(config.has_pending_changes());

    // Back to the committed value: no longer pending.
    config.set_option_value("mode", uint32_t{0});
    EXPECT_FALSE(config.has_pending_changes());
    // The two calls are 0 to 2 and then 2 to 0. The old value of the second is the pending 2, not
    // the committed 0, so a Temporary call describes a step of the temp value.
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(std::get<2>(log.calls[0]), OptionChangeContext::Temporary);
    EXPECT_EQ(std::get<0>(log.calls[1]), ConfigValueVariant(uint32_t{0}));
    EXPECT_EQ(std::get<1>(log.calls[1]), ConfigValueVariant(uint32_t{2}));

    // The same value again calls nothing.
    config.set_option_value("mode", uint32_t{0});
    EXPECT_EQ(log.calls.size(), 2u);

    config.set_option_value("mode", uint32_t{1});
    config.set_option_value("level", 7.0);
    // Committing one id leaves the other edits alone: mode becomes 1 with a Permanent call, while
    // level stays at 5 with 7 pending.
    config.commit_option_by_id("mode");
    EXPECT_EQ(config.get_option_value("mode"), ConfigValueVariant(uint32_t{1}));
    EXPECT_EQ(std::get<2>(log.calls.back()), OptionChangeContext::Permanent);
    EXPECT_EQ(config.get_modified_options(), std::set<size_t>{1}); // only "level" is left pending
    EXPECT_EQ(config.get_option_value("level"), ConfigValueVariant(5.0));
}

TEST(ConfigValues, WithoutConfirmationEditsAreCommittedAtOnce) {
    Config config("Sound", "sound", false);
    add_sample_options(config);
    CallbackLog log;
    config.set_option_change_callback("level", log.callback());

    config.set_option_value("level", 9.0);
    EXPECT_EQ(config.get_option_value("level"), ConfigValueVariant(9.0));
    // The temp value of a configuration without confirmation is the default.
    EXPECT_EQ(config.get_temp_option_value("level"), ConfigValueVariant(5.0));
    EXPECT_FALSE(config.has_pending_changes());
    // One edit gives one Permanent call, with no Temporary call before it.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(std::get<2>(log.calls[0]), OptionChangeContext::Permanent);
}

TEST(ConfigValues, UnknownIdsAndValuesOfTheWrongKindChangeNothing) {
    Config config("Sound", "sound", false);
    add_sample_options(config);
    CallbackLog log;
    config.set_option_change_callback("level", log.callback());

    // "level" holds a double, so the string, the uint32_t and the empty variant are all refused.
    // Even 3, which lies in the range, is not converted to 3.0.
    config.set_option_value("level", std::string("loud"));
    config.set_option_value("level", uint32_t{3});
    config.set_option_value("level", ConfigValueVariant{});
    config.set_option_value("missing", 1.0);
    config.commit_option_by_id("missing");
    EXPECT_EQ(config.get_option_value("level"), ConfigValueVariant(5.0));
    EXPECT_TRUE(log.calls.empty());
    // Value lookups answer an unknown id with the empty variant, whereas get_option_by_id throws
    // for one.
    EXPECT_EQ(config.get_option_value("missing"), ConfigValueVariant{});
    EXPECT_EQ(config.get_option_default_value("missing"), ConfigValueVariant{});
}

TEST(ConfigValues, DiscardRestoresCommittedValuesAndReportsEveryOption) {
    Config config("Graphics", "graphics", true);
    add_sample_options(config);
    // The rule disables level while mode is 2, so the discard has to evaluate the rules again as
    // well as restore the value.
    config.add_option_disable_dependency("level", "mode", uint32_t{2});
    CallbackLog log;
    config.set_option_change_callback("mode", log.callback());

    config.set_option_value("mode", uint32_t{2});
    // The value in use is still 0 here: with confirmation on, rules follow the pending value.
    ASSERT_TRUE(config.is_option_disabled(1));
    // The edit queued updates and called the callback. Both records are emptied so that what is
    // checked below comes from the discard alone.
    config.take_option_updates();
    log.calls.clear();

    config.discard_changes();
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(config.get_temp_option_value("mode"), ConfigValueVariant(uint32_t{0}));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_tuple(ConfigValueVariant(uint32_t{0}), ConfigValueVariant(uint32_t{2}),
                                            OptionChangeContext::Temporary));
    EXPECT_FALSE(config.is_option_disabled(1));

    auto queue = config.take_option_updates();
    // All five options are reported in index order, though mode was the one edited. Level's entry
    // shows that its value is reported before the changed rule result.
    ASSERT_EQ(queue.size(), 5u);
    for (size_t i = 0; i < queue.size(); i++) EXPECT_EQ(queue[i].option_index, i);
    EXPECT_EQ(updates_of(queue, 1), (std::vector<Update>{Update::Value, Update::Disabled}));
    // Taking the updates also empties the queue; get_option_updates leaves it as it is.
    EXPECT_TRUE(config.take_option_updates().empty());
}

TEST(ConfigRules, DisableAndHideRulesFollowTheSourceValue) {
    Config config("General", "general", false);
    add_sample_options(config);
    // A rule can list several source values: level is disabled for mode 0 or 1 and enabled for 2.
    // Since mode is 0 already, level would be disabled at once if adding a rule evaluated it.
    config.add_option_disable_dependency("level", "mode", uint32_t{0}, 1);
    config.add_option_hide_dependency("name", "mode", uint32_t{1});
    config.add_option_hide_dependency("secret", "mode", uint32_t{0});

    // Adding a rule evaluates nothing.
    EXPECT_FALSE(config.is_option_disabled(1));
    EXPECT_FALSE(config.is_option_hidden(2));

    config.set_option_value("mode", uint32_t{1});
    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_TRUE(config.is_option_hidden(2));
    config.set_option_value("mode", uint32_t{2});
    EXPECT_FALSE(config.is_option_disabled(1));
    EXPECT_FALSE(config.is_option_hidden(2));

    // A schema-hidden option is never changed by rules or by hand.
    config.set_option_value("mode", uint32_t{0});
    // Mode 0 matches the hide rule of secret, and this call then tries to show it by hand; neither
    // may queue an update for index 4.
    config.set_option_hidden("secret", false);
    EXPECT_TRUE(config.is_option_hidden(4));

    auto queue = config.take_option_updates();
    // Level is disabled at mode 1, enabled at 2 and disabled again at 0, which makes three
    // reports. Name is hidden at 1, shown at 2 and still shown at 0, which makes two: a rule
    // result that stays the same is not reported.
    EXPECT_EQ(updates_of(queue, 1), (std::vector<Update>{Update::Disabled, Update::Disabled, Update::Disabled}));
    EXPECT_EQ(updates_of(queue, 2), (std::vector<Update>{Update::Hidden, Update::Hidden}));
    EXPECT_TRUE(updates_of(queue, 4).empty());
}

TEST(ConfigRuntimeState, UpdateQueueKeepsFirstReportOrderAndRepeats) {
    Config config("General", "general", false);
    add_sample_options(config);
    config.set_option_disabled("flag", true);
    config.set_option_disabled("flag", true); // no change, no report
    config.set_option_details("mode", "same");
    config.set_option_details("mode", "same"); // reported even when unchanged
    // A direct report is queued without looking at the state, so flag gets its second Disabled
    // here and not from the repeated set_option_disabled.
    config.report_option_update(3, Update::Disabled);
    config.set_enum_option_value_disabled("mode", 2, true);
    config.set_option_description("level", "new text");

    auto queue = config.get_option_updates();
    // Six reports make three entries, ordered by the first report of each option: flag (3), mode
    // (0), level (1). The later Disabled for flag joins entry 0 and does not move it.
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].option_index, 3u);
    EXPECT_EQ(queue[0].updates, (std::vector<Update>{Update::Disabled, Update::Disabled}));
    EXPECT_EQ(queue[1].updates, (std::vector<Update>{Update::EnumDetails, Update::EnumDetails, Update::EnumDisabled}));
    EXPECT_EQ(queue[2].updates, (std::vector<Update>{Update::Description}));
    EXPECT_EQ(config.get_option_details(0), "same");
    EXPECT_EQ(config.get_option_details(1), "");
    EXPECT_EQ(config.get_option_description(1), "new text");
    // The arguments are the option index and the enum value, while the setter above takes the
    // option id.
    EXPECT_TRUE(config.is_enum_option_value_disabled(0, 2));
    EXPECT_FALSE(config.is_enum_option_value_disabled(0, 1));

    // Runtime-state calls with an unknown id touch no other option.
    config.clear_option_updates();
    config.set_option_disabled("missing", true);
    config.set_option_details("missing", "x");
    config.set_enum_option_value_disabled("missing", 1, true);
    EXPECT_TRUE(config.get_option_updates().empty());
}

TEST(ConfigSchemaLookups, MisuseThrowsWithItsMessage) {
    Config config("General", "general", false);
    add_sample_options(config);
    try {
        // Five options have the indices 0 to 4, so 5 is the first one out of range.
        config.get_option_by_index(5);
        // Without this line the test would pass when nothing is thrown, because the checks stand
        // in the catch block.
        FAIL() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option index out of range: 5");
    }
    try {
        config.get_option_by_id("nope");
        FAIL() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option ID not found: nope");
    }
    EXPECT_EQ(config.get_option_by_index(4).id, "secret");

    // An id added twice maps to the later option; both stay in the list.
    config.add_bool_option("flag", "Flag 2", "", true);
    // The new option gets index 5 and the id now leads there, so the value found by id is true.
    // The first flag stays reachable by index 3.
    EXPECT_EQ(config.get_option_count(), 6u);
    EXPECT_EQ(config.get_option_by_id("flag").name, "Flag 2");
    EXPECT_EQ(config.get_option_value("flag"), ConfigValueVariant(true));
}

TEST(ConfigIdentity, FileNameFollowsTheId) {
    Config mod;
    EXPECT_EQ(mod.get_name(), "Mod Config");
    EXPECT_TRUE(mod.get_is_mod_config());
    EXPECT_FALSE(mod.get_requires_confirmation());
    mod.set_id("some.mod");
    EXPECT_EQ(mod.get_file_name(), "some.mod.json");
    EXPECT_EQ(Config("Sound", "sound", false).get_file_name(), "sound.json");
}

TEST(EnumItems, KeysMatchIgnoringAsciiCaseOnly) {
    // An item with one string uses it as its key; the second item also has a separate display
    // name, which the lookup must not match.
    const std::vector<ConfigEnumItem> items = {{0, "Original"}, {1, "Original2x", "Original 2x"}, {2, "Auto"}};
    struct Case {
        const char* key;
        int expected; // value, -1 for none
    };
    const Case cases[] = {
        {"Original2x", 1}, {"ORIGINAL2X", 1}, {"original2X", 1}, {"auto", 2},
        {"Original 2x", -1}, // the name is not a key
        {"Original2", -1},   {"", -1},
        {"Original2x ", -1},
    };
    for (const Case& c : cases) {
        auto it = find_enum_item_by_key(items, c.key);
        if (c.expected < 0) {
            EXPECT_EQ(it, items.end()) << c.key;
        } else {
            // A miss gives the end iterator, so this has to stop the test before the iterator is
            // dereferenced.
            ASSERT_NE(it, items.end()) << c.key;
            EXPECT_EQ(it->value, static_cast<uint32_t>(c.expected)) << c.key;
        }
    }
    // Only ASCII letters fold: '[' (0x5B) is not '{' (0x7B) in upper case.
    const std::vector<ConfigEnumItem> symbols = {{0, "a["}};
    // Setting bit 0x20 on any byte would fold too much: 0x5B | 0x20 is 0x7B, which would make "["
    // equal to "{".
    EXPECT_EQ(find_enum_item_by_key(symbols, "A{"), symbols.end());
    EXPECT_NE(find_enum_item_by_key(symbols, "A["), symbols.end());

    EXPECT_EQ(find_enum_item_by_value(items, 2)->key, "Auto");
    EXPECT_EQ(find_enum_item_by_value(items, 7), items.end());
    // An item is unique when neither its key, ignoring case, nor its value is in the list: "AUTO"
    // with 3 fails by its key, "Native" with 1 by its value.
    EXPECT_TRUE(is_enum_item_unique({}, "x", 0));
    EXPECT_TRUE(is_enum_item_unique(items, "Native", 3));
    EXPECT_FALSE(is_enum_item_unique(items, "AUTO", 3));
    EXPECT_FALSE(is_enum_item_unique(items, "Native", 1));
}
