/*
 * Checks the process-wide game settings: version parsing, the list of registered games, the save
 * type, the current game id and the project version. Most of these live in global state that
 * outlasts a test, and the registered entries are not removed. The tests therefore use their own
 * ids, and several put a setting back when they finish. Fatal errors are checked in a child
 * process so that the test program itself goes on.
 */
#include "kravel/game.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Version, ParsesAndRejects) {
    struct Case {
        const char* text;
        // An empty value means the text must be rejected.
        std::optional<kravel::Version> expected;
    };
    // Each of the three numbers must fit in 16 bits, so 65535 passes and 65536 fails. A suffix may
    // follow the third number if it starts with - or +, and that sign is stored with it: 1.2.3-rc1
    // keeps "-rc1", while 1.2.3beta is refused.
    const Case cases[] = {
        {"1.2.3", kravel::Version(1, 2, 3)},
        {"0.1.0", kravel::Version(0, 1, 0)},
        {"65535.65535.65535", kravel::Version(65535, 65535, 65535)},
        {"1.2.3-rc1", kravel::Version(1, 2, 3, "-rc1")},
        {"1.2.3+build", kravel::Version(1, 2, 3, "+build")},
        {"10.20.30-a.b+c", kravel::Version(10, 20, 30, "-a.b+c")},
        {"", std::nullopt},
        {"1", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.", std::nullopt},
        {"1.", std::nullopt},
        {"1..3", std::nullopt},
        {".2.3", std::nullopt},
        {"a.2.3", std::nullopt},
        {"1a.2.3", std::nullopt},
        {"1.2a.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.2.-3", std::nullopt},
        {"1.2.3beta", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"65536.0.0", std::nullopt},
        {"0.65536.0", std::nullopt},
        {"0.0.65536", std::nullopt},
        {"0.0.99999999999999999999", std::nullopt},
        {"+1.2.3", std::nullopt},
        {" 1.2.3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A rejected text must leave the output as it was. Starting from 7.8.9-untouched exposes a
        // parser that stores the first numbers before it finds the error.
        const kravel::Version sentinel(7, 8, 9, "-untouched");
        kravel::Version out = sentinel;
        const bool ok = kravel::Version::from_string(c.text, out);
        EXPECT_EQ(ok, c.expected.has_value());
        EXPECT_EQ(out, c.expected.value_or(sentinel));
    }
}

TEST(Version, PrintsRoundTrip) {
    EXPECT_EQ(kravel::Version(1, 2, 3, "-beta").to_string(), "1.2.3-beta");
    EXPECT_EQ(kravel::Version(0, 1, 0).to_string(), "0.1.0");
    // The constructor accepts negative numbers, and printing does not hide them.
    EXPECT_EQ(kravel::Version(-1, -1, -1).to_string(), "-1.-1.-1");
    // Parsing and then printing must give back the same text, including suffixes that contain
    // dots.
    for (const char* text : {"4.5.6", "1.0.0+x.y", "12.0.7-rc.1"}) {
        kravel::Version v;
        ASSERT_TRUE(kravel::Version::from_string(text, v));
        EXPECT_EQ(v.to_string(), text);
    }
}

// The receiver is a plain function that cannot capture anything, so the ids go into a shared list
// that a test must clear before use.
std::vector<std::string> received_ids;
void receive(const std::string& id) { received_ids.push_back(id); }

// The hash is what tells two entries with the same id apart. The display name must not be empty,
// since registering such an entry ends the program.
kravel::GameEntry entry_named(const std::string& id, const std::string& mod_id, uint64_t hash) {
    kravel::GameEntry e;
    e.rom_hash = hash;
    e.internal_name = "NAME";
    e.display_name = "Display";
    e.game_id = id;
    e.mod_game_id = mod_id;
    e.save_type = kravel::SaveType::Eep4k;
    e.entrypoint_address = kravel::sext32(0x80000400);
    return e;
}

TEST(GameRegistry, FirstEntryWinsAndModIdsReachTheReceiver) {
    EXPECT_TRUE(kravel::register_game(entry_named("reg.a", "mods.a", 1)));
    // A duplicate id also returns true, yet the entry is dropped: the hash found below is 1, not
    // 2.
    EXPECT_TRUE(kravel::register_game(entry_named("reg.a", "mods.a2", 2)));
    EXPECT_TRUE(kravel::register_game(entry_named("reg.b", "", 3)));

    const auto a = kravel::find_game("reg.a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rom_hash, 1u);
    EXPECT_EQ(a->entrypoint_address, 0xFFFFFFFF80000400ull);
    EXPECT_FALSE(kravel::find_game("reg.missing"));
    // Counts just these ids, because other tests may have registered games too. Three
    // registrations give two entries.
    size_t found = 0;
    for (const auto& e : kravel::registered_games()) found += (e.game_id == "reg.a" || e.game_id == "reg.b");
    EXPECT_EQ(found, 2u);

    // Ids announced before the receiver exists are handed over when it is installed
    // (empty ones and those of dropped duplicates never are), later ones at once.
    received_ids.clear();
    kravel::set_supported_game_receiver(&receive);
    EXPECT_EQ(received_ids, (std::vector<std::string>{"mods.a"}));
    kravel::register_game(entry_named("reg.c", "mods.c", 4));
    EXPECT_EQ(received_ids.back(), "mods.c");
    // Removes the receiver so that later registrations do not add to the list.
    kravel::set_supported_game_receiver(nullptr);
}

TEST(GameRegistryDeathTest, EmptyDisplayNameIsFatal) {
    kravel::GameEntry e = entry_named("reg.noname", "", 5);
    e.display_name.clear();
    // The call runs in a child process, so this process's registry is not touched.
    EXPECT_EXIT(kravel::register_game(e), ::testing::ExitedWithCode(1), "Game display name was not set.");
}

TEST(SaveType, Queries) {
    using kravel::SaveType;
    // Relies on no earlier test in the process leaving a save type set; the reset at the end keeps
    // this true for a repeated run.
    EXPECT_EQ(kravel::get_save_type(), SaveType::None);
    struct Case {
        SaveType type;
        bool eeprom, sram, flash;
    };
    const Case cases[] = {
        {SaveType::None, false, false, false},   {SaveType::Eep4k, true, false, false},
        {SaveType::Eep16k, true, false, false},  {SaveType::Sram, false, true, false},
        {SaveType::Flashram, false, false, true}, {SaveType::AllowAll, true, true, true},
    };
    // AllowAll permits all three kinds and None permits none. The number printed on failure is the
    // save type's value.
    for (const Case& c : cases) {
        kravel::set_save_type(c.type);
        EXPECT_EQ(kravel::eeprom_allowed(), c.eeprom) << uint32_t(c.type);
        EXPECT_EQ(kravel::sram_allowed(), c.sram) << uint32_t(c.type);
        EXPECT_EQ(kravel::flashram_allowed(), c.flash) << uint32_t(c.type);
    }
    kravel::set_save_type(SaveType::None);
}

TEST(CurrentGame, EmptyThrows) {
    // Clears the id first, so the result does not depend on which tests ran before.
    kravel::set_current_game_id(std::nullopt);
    EXPECT_THROW(kravel::get_current_game_id(), std::bad_optional_access);
    kravel::set_current_game_id("reg.a");
    EXPECT_EQ(kravel::get_current_game_id(), "reg.a");
    kravel::set_current_game_id(std::nullopt);
}

TEST(ProjectVersion, Stored) {
    // Replaces the version for the whole process and leaves it set.
    kravel::set_project_version(kravel::Version(0, 1, 0));
    EXPECT_EQ(kravel::get_project_version().to_string(), "0.1.0");
}

} // namespace
