// Texture-pack actions: the HD-texture option, the producers, and the rebuilt source list that
// reaches the texture cache (a recording stand-in with the cache's two calls).
#include "dlr/app/texture_pack_actions.h"

#include <gtest/gtest.h>

#include <thread>

#include "kravel/mods/mods.h"
#include "kravel/mods/registry.h"
#include "kravel_test/temp_folder.h"

namespace {

using kravel::config::ConfigOption;
using kravel::config::ConfigOptionType;
namespace renderer = kravelui::renderer;

// Stands in for the texture cache until it exists: records the lists it is given.
struct RecordingTextureCache {
    int clears = 0;
    std::vector<std::vector<DLR::ReplacementSource>> loads;
    void clearReplacements() { clears++; }
    // Each list is kept as its own copy, so a test can compare a later reload with an earlier one.
    void loadReplacementSources(const std::vector<DLR::ReplacementSource> &sources) { loads.push_back(sources); }
    // Adds both kinds of call, so one number can show that an apply left the cache alone.
    int calls() const { return clears + int(loads.size()); }
};

// Stands in for the menu layer's message box.
std::vector<std::string> shownMessages;
void recordMessage(const std::string &text) { shownMessages.push_back(text); }

// Fixture for a queue that outlives a single test: SetUp empties it and TearDown detaches the
// message box, while `sets` and `cache` start fresh with each test.
class TexturePackActions : public testing::Test {
protected:
    void SetUp() override {
        // A throwaway set receives the leftovers, so the test's own `sets` stays empty.
        renderer::TexturePackSets drain;
        renderer::take_texture_pack_actions(drain);  // actions left by earlier tests
        shownMessages.clear();
        renderer::set_message_box_function(&recordMessage);
    }
    // The box function is kept outside the fixture, so it is taken back here for tests that do not
    // expect it.
    void TearDown() override { renderer::set_message_box_function(nullptr); }

    // A mod of the process registry whose folder is mods/<id>.
    std::filesystem::path addMod(const std::string &id) {
        kravel::mods::ModManifest manifest;
        manifest.mod_id = id;
        manifest.mod_root_path = mods.path() / id;
        // Held until the function returns, so the append happens under the lock that other users
        // of the registry take.
        std::lock_guard lock(kravel::mods::mod_lock());
        // Only the path is registered. The folder is not created on disk, because these tests
        // compare paths and read no pack contents.
        kravel::mods::get_mod_registry().append_mod_entry(std::move(manifest), std::make_shared<kravel::config::Config>(),
                                                         {}, {}, {});
        return mods.path() / id;
    }

    // Reduces a source list to its paths in the order given, so order is compared too, and checks
    // on the way that no source names a base folder inside its pack.
    std::vector<std::filesystem::path> paths(const std::vector<DLR::ReplacementSource> &sources) {
        std::vector<std::filesystem::path> result;
        for (const auto &s : sources) {
            EXPECT_EQ(s.basePath, "");
            result.push_back(s.path);
        }
        return result;
    }

    kravel_test::TempFolder mods{"dlr_pack_mods"};
    // Carried from one apply to the next within a test: a pack enabled by an earlier call is still
    // known when a later one rebuilds the list.
    renderer::TexturePackSets sets;
    RecordingTextureCache cache;
};

// Builds an option whose variant matches its type. `enumValues` counts only for Enum: 2 gives the
// values 0 "v0" and 1 "v1", and the default 0 gives an enum without values.
ConfigOption option(const std::string &id, ConfigOptionType type, size_t enumValues = 0) {
    ConfigOption o;
    o.id = id;
    o.type = type;
    switch (type) {
    case ConfigOptionType::Enum: {
        kravel::config::EnumOptionData data;
        for (size_t i = 0; i < enumValues; i++) data.options.emplace_back(uint32_t(i), "v" + std::to_string(i));
        o.variant = data;
        break;
    }
    case ConfigOptionType::Number:
        o.variant = kravel::config::NumberOptionData{};
        break;
    case ConfigOptionType::String:
        o.variant = kravel::config::StringOptionData{};
        break;
    case ConfigOptionType::Bool:
        o.variant = kravel::config::BoolOptionData{};
        break;
    }
    return o;
}

TEST_F(TexturePackActions, TheHdTextureOptionAndItsMessages) {
    const std::string special = kravel::_kravel_texture_pack_enabled;
    // Pins the literal id, since the expected messages below spell it out rather than building it
    // from the constant.
    EXPECT_EQ(special, "_kravel_texture_pack_enabled");
    // The part shared by the messages; each failing case adds its own ending.
    const std::string prefix =
        "Mod has the special config option id for enabling an HD texture pack (\"_kravel_texture_pack_enabled\"), "
        "but the config option ";
    struct Case {
        ConfigOption option;
        bool expected;
        std::string message;  // shown when reporting
    };
    // The id is compared exactly: with a trailing space it is an ordinary option, so it is neither
    // accepted nor reported. A message belongs only to the special id with an unsuitable type or
    // number of values.
    const Case cases[] = {
        {option(special, ConfigOptionType::Bool), true, ""},
        {option(special, ConfigOptionType::Enum, 2), true, ""},
        {option(special, ConfigOptionType::Enum, 3), false, prefix + "doesn't have exactly 2 values."},
        {option(special, ConfigOptionType::Enum, 1), false, prefix + "doesn't have exactly 2 values."},
        {option(special, ConfigOptionType::Number), false, prefix + "is not an enum."},
        {option(special, ConfigOptionType::String), false, prefix + "is not an enum."},
        {option("_kravel_texture_pack_enabled ", ConfigOptionType::Bool), false, ""},
        {option("other", ConfigOptionType::Number), false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option.id + " type " + std::to_string(int(c.option.type)));
        shownMessages.clear();
        // Asked first without reporting: the answer must be the same as with it, and no message
        // may appear.
        EXPECT_EQ(renderer::is_texture_pack_enable_option(c.option, false), c.expected);
        EXPECT_TRUE(shownMessages.empty());
        EXPECT_EQ(renderer::is_texture_pack_enable_option(c.option, true), c.expected);
        EXPECT_EQ(shownMessages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    }
    // The menu only queues a secondary action when the answer is true: nothing arrived here.
    EXPECT_FALSE(renderer::take_texture_pack_actions(sets).has_value());

    // Without the menu layer's box the text still reaches standard error.
    renderer::set_message_box_function(nullptr);
    // Capture has to start before the call, and the box is already removed, so the text can only
    // go to standard error.
    testing::internal::CaptureStderr();
    renderer::is_texture_pack_enable_option(option(special, ConfigOptionType::Number), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] " + prefix + "is not an enum.\n");
}

// Eight threads queue actions for four mods each, and one apply has to turn them into a single
// list whose order does not depend on the threads' timing.
TEST_F(TexturePackActions, ActionsFromEightThreadsGiveTheSortedSourceList) {
    std::map<std::string, std::filesystem::path> folders;
    for (int t = 0; t < 8; t++) {
        for (int i = 0; i < 4; i++) {
            // Letters run backwards against the thread number: t = 0 makes "mod_h0" to "mod_h3"
            // and t = 7 makes "mod_a0" to "mod_a3". Mods are therefore registered in an order that
            // differs from the sorted one, and a list left in registration order would fail.
            const std::string id = "mod_" + std::string(1, char('a' + (7 - t))) + std::to_string(i);
            folders[id] = addMod(id);
        }
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 4; i++) {
                const std::string id = "mod_" + std::string(1, char('a' + (7 - t))) + std::to_string(i);
                renderer::secondary_enable_texture_pack(id);
                // Carries nothing but the id, so the folder in the resulting list has to come from
                // the registry entry made by addMod.
                kravel::mods::ModEntry mod;
                mod.manifest.mod_id = id;
                if (i == 3) {
                    // Queued after the same thread's enable for this id, so the later action must
                    // win. This mod gets no enable_texture_pack call either and stays out of both
                    // the enabled set and the list.
                    renderer::secondary_disable_texture_pack(id);  // its HD option is off
                } else {
                    // The registry is shared by the eight threads, so the call that is handed it
                    // runs under the mod lock.
                    std::lock_guard lock(kravel::mods::mod_lock());
                    renderer::enable_texture_pack(kravel::mods::get_mod_registry(), mod);
                }
            }
        });
    }
    // All actions must be queued before the apply below, otherwise the counts would depend on
    // timing.
    for (auto &thread : threads) thread.join();

    renderer::apply_texture_pack_actions(sets, cache);
    // However many actions were waiting, the cache is given one finished list.
    ASSERT_EQ(cache.loads.size(), 1u);
    EXPECT_EQ(cache.clears, 0);
    std::vector<std::filesystem::path> expected;
    for (const auto &[id, folder] : folders) {  // byte order of the ids
        if (id.back() != '3') expected.push_back(folder);
    }
    EXPECT_EQ(paths(cache.loads[0]), expected);
    // Three of the four mods per thread are enabled, 8 * 3 = 24, and the fourth is switched off, 8
    // * 1 = 8.
    EXPECT_EQ(sets.enabledTexturePacks.size(), 24u);
    EXPECT_EQ(sets.secondaryDisabledTexturePacks.size(), 8u);

    // An empty queue changes nothing and calls nothing.
    renderer::apply_texture_pack_actions(sets, cache);
    // Still the one load from the first apply.
    EXPECT_EQ(cache.calls(), 1);

    // A refresh alone rebuilds and reloads the same list.
    renderer::trigger_texture_pack_update();
    // Two refreshes before one apply still cost a single reload: the loads go from 1 to 2.
    renderer::trigger_texture_pack_update();
    renderer::apply_texture_pack_actions(sets, cache);
    ASSERT_EQ(cache.loads.size(), 2u);
    EXPECT_EQ(cache.loads[1], cache.loads[0]);

    // Disabling every pack clears the cache's replacements.
    for (const auto &[id, folder] : folders) {
        kravel::mods::ModEntry mod;
        mod.manifest.mod_id = id;
        renderer::disable_texture_pack(kravel::mods::get_mod_registry(), mod);
    }
    renderer::apply_texture_pack_actions(sets, cache);
    // With no pack left the cache gets a clear instead of a load of an empty list, so the loads
    // stay at 2.
    EXPECT_EQ(cache.clears, 1);
    EXPECT_EQ(cache.loads.size(), 2u);
    EXPECT_TRUE(sets.enabledTexturePacks.empty());
}

// The two switches are independent: a pack is in the list only while it is enabled and not
// switched off by its secondary action, in whichever order these arrive.
TEST_F(TexturePackActions, SecondaryDisableBeforeEnableKeepsThePackOff) {
    const auto folder = addMod("later_enabled");
    renderer::secondary_disable_texture_pack("later_enabled");
    renderer::apply_texture_pack_actions(sets, cache);
    EXPECT_TRUE(sets.secondaryDisabledTexturePacks.contains("later_enabled"));
    // The apply had an action but ended with no active pack, which already counts as a clear.
    EXPECT_EQ(cache.clears, 1);

    // Enabled without an HD option of its own: only the enable is queued, and it stays off.
    kravel::mods::ModEntry mod;
    mod.manifest.mod_id = "later_enabled";
    {
        // The inner scope releases the lock before the apply below.
        std::lock_guard lock(kravel::mods::mod_lock());
        renderer::enable_texture_pack(kravel::mods::get_mod_registry(), mod);
    }
    renderer::apply_texture_pack_actions(sets, cache);
    EXPECT_TRUE(sets.enabledTexturePacks.contains("later_enabled"));
    // The pack is now in both sets, and the secondary one wins: the list is empty again and the
    // cache is cleared a second time.
    EXPECT_EQ(cache.clears, 2);
    EXPECT_TRUE(cache.loads.empty());

    // Lifting the secondary switch is enough. The earlier enable is remembered in `sets`, so it is
    // not repeated.
    renderer::secondary_enable_texture_pack("later_enabled");
    renderer::apply_texture_pack_actions(sets, cache);
    ASSERT_EQ(cache.loads.size(), 1u);
    EXPECT_EQ(paths(cache.loads[0]), std::vector<std::filesystem::path>{folder});
}

// Enabling a mod also reads its stored HD option and queues the matching secondary action. Each
// case starts with the id already switched off, so only an "on" can remove it.
TEST_F(TexturePackActions, EnablingFollowsTheModsHdTextureOption) {
    // A local registry, so the mods of this test do not reach the process-wide one.
    kravel::mods::ModRegistry registry;
    struct Case {
        const char *id;
        ConfigOption option;
        kravel::config::ConfigValueVariant value;
        const char *expected;  // the secondary action queued after the enable, if any
    };
    const std::string special = kravel::_kravel_texture_pack_enabled;
    // A Bool counts by its value and a two-value enum by its index, where 1 is on and 0 is off.
    // Options that are_not accepted as the HD switch queue nothing beyond the enable.
    const Case cases[] = {
        {"bool_on", option(special, ConfigOptionType::Bool), true, "on"},
        {"bool_off", option(special, ConfigOptionType::Bool), false, "off"},
        {"enum_second", option(special, ConfigOptionType::Enum, 2), uint32_t(1), "on"},
        {"enum_first", option(special, ConfigOptionType::Enum, 2), uint32_t(0), "off"},
        {"enum_three", option(special, ConfigOptionType::Enum, 3), uint32_t(1), ""},
        {"number", option(special, ConfigOptionType::Number), 1.0, ""},
        {"other_option", option("hd", ConfigOptionType::Bool), true, ""},
    };
    for (const Case &c : cases) {
        auto config = std::make_shared<kravel::config::Config>();
        // The option is added before its value, which is set by the option's id.
        config->add_option(c.option);
        config->set_option_value(c.option.id, c.value);
        kravel::mods::ModManifest manifest;
        manifest.mod_id = c.id;
        registry.append_mod_entry(std::move(manifest), config, {}, {}, {});
    }
    // Appended last, because the end of the test fetches this mod with opened_mods.back().
    registry.append_mod_entry([] {
        kravel::mods::ModManifest m;
        m.mod_id = "no_config";
        return m;
    }(), std::make_shared<kravel::config::Config>(), {}, {}, {});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        renderer::TexturePackSets s;
        s.secondaryDisabledTexturePacks.insert("marker");
        s.secondaryDisabledTexturePacks.insert(c.id);  // an earlier "off", if any
        for (auto &mod : registry.opened_mods) {
            if (mod.manifest.mod_id == c.id) renderer::enable_texture_pack(registry, mod);
        }
        // Merges the queued actions into the sets without a cache, which is all this test looks
        // at.
        renderer::take_texture_pack_actions(s);
        EXPECT_TRUE(s.enabledTexturePacks.contains(c.id));
        const std::string expected = c.expected;
        // For "bool_on" the queued enable removes the id seeded above. For "bool_off" and "number"
        // the id is still there, so both expect true.
        EXPECT_EQ(s.secondaryDisabledTexturePacks.contains(c.id), expected != "on");
        EXPECT_TRUE(shownMessages.empty());  // enabling never shows a message
    }
    // Only the enable for a mod without the option.
    renderer::TexturePackSets s;
    renderer::enable_texture_pack(registry, registry.opened_mods.back());
    renderer::take_texture_pack_actions(s);
    EXPECT_EQ(s.enabledTexturePacks, std::unordered_set<std::string>{"no_config"});
    EXPECT_TRUE(s.secondaryDisabledTexturePacks.empty());
}

} // namespace
