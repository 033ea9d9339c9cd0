#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "kravel/files.h"
#include "kravel/mods/mods_json.h"
#include "kravel/mods/registry.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace kravel;
using namespace kravel::mods;
using namespace modtest;

namespace {

struct FolderMod {
    std::string folder;
    std::string id;
    std::string extra;
    std::string game = "test.game";
};

// A registry over folder mods; folders are scanned in name order.
struct Fixture {
    TempDir dir;
    ModRegistry registry;

    explicit Fixture(const std::vector<FolderMod>& mods) {
        set_app_folder_path(dir.path);
        fs::create_directories(dir / "mods");
        for (const FolderMod& m : mods) {
            write_text(dir / "mods" / m.folder / "mod.json", manifest(m.id, m.extra, m.game));
        }
        registry.add_supported_game("test.game");
        registry.add_supported_game("other.game");
        registry.set_mods_json_path(dir / "mods.json");
    }

    void scan() {
        testing::internal::CaptureStdout();
        registry.scan_mods_directory(dir / "mods");
        testing::internal::GetCapturedStdout();
        registry.apply_mods_json();
    }

    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (std::size_t index : registry.mod_order) {
            ids.push_back(registry.opened_mods[index].manifest.mod_id);
        }
        return ids;
    }

    std::set<std::string> enabled() const { return {registry.enabled_mods.begin(), registry.enabled_mods.end()}; }
    std::set<std::string> auto_enabled() const {
        return {registry.auto_enabled_mods.begin(), registry.auto_enabled_mods.end()};
    }
};

} // namespace

TEST(ModsJson, ApplyingRebuildsOrderAndEnabledState) {
    Fixture f({{"1", "alpha", ""},
               {"2", "beta", ""},
               {"3", "gamma", ""},
               {"4", "off_by_default", R"("enabled_by_default": false)"},
               {"5", "delta", R"("enabled_by_default": false)"}});

    // No file and no backup: enabled-by-default decides, order is scan order.
    f.scan();
    EXPECT_EQ(f.order(), (std::vector<std::string>{"alpha", "beta", "gamma", "off_by_default", "delta"}));
    EXPECT_EQ(f.enabled(), (std::set<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(f.registry.mod_order_positions, (std::vector<std::size_t>{0, 1, 2, 3, 4}));

    // Listed mods follow the unlisted ones in the file's order; listed but not enabled stays off;
    // a listed id of a mod that is gone is dropped.
    write_text(f.dir / "mods.json", R"({"enabled_mods": ["delta", "gone"], "latest_game_mode": "race",
        "mod_order": ["delta", "gone", "beta", "alpha"]})");
    f.scan();
    EXPECT_EQ(f.order(), (std::vector<std::string>{"gamma", "off_by_default", "delta", "beta", "alpha"}));
    EXPECT_EQ(f.enabled(), (std::set<std::string>{"gamma", "delta"}));
    EXPECT_EQ(f.registry.get_latest_game_mode(), "race");
    EXPECT_EQ(f.registry.get_mod_order_index("alpha"), 4u);
    EXPECT_EQ(f.registry.get_mod_order_index_at(f.registry.mod_index_by_id.at("gamma")), 0u);

    // A broken file falls back to its backup.
    write_text(f.dir / "mods.json", "{ broken");
    write_text(f.dir / "mods.json.bak", R"({"enabled_mods": ["alpha"], "mod_order": ["beta"]})");
    f.scan();
    EXPECT_EQ(f.order(), (std::vector<std::string>{"alpha", "gamma", "off_by_default", "delta", "beta"}));
    EXPECT_EQ(f.enabled(), (std::set<std::string>{"alpha", "gamma"}));
    EXPECT_TRUE(f.registry.is_mod_enabled("alpha"));
    EXPECT_FALSE(f.registry.is_mod_enabled("beta"));
    EXPECT_EQ(f.registry.get_latest_game_mode(), "race"); // absent member keeps the previous value
}

// While a mod of the folder cannot be opened, the ids of "mods.json" that no opened mod has
// are written back in their places (one of them may be that mod's); once every mod opens, the
// ids of mods that are gone are dropped.
TEST(ModsJson, IdsOfModsThatCannotBeOpenedKeepTheirPlace) {
    Fixture f({{"1", "alpha", ""}, {"2", "beta", ""}});
    fs::create_directories(f.dir / "mods" / "3");
    ASSERT_EQ(::mkfifo((f.dir / "mods" / "3" / "mod.json").c_str(), 0600), 0);
    write_text(f.dir / "mods.json", R"({"enabled_mods": ["broken", "alpha", "gone"], "latest_game_mode": "",
        "mod_order": ["gone", "alpha", "broken", "beta"]})");
    f.scan();
    EXPECT_EQ(f.enabled(), (std::set<std::string>{"alpha"}));
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    f.registry.mods_json_contents(enabled, order);
    EXPECT_EQ(std::set<std::string>(enabled.begin(), enabled.end()), (std::set<std::string>{"alpha", "broken", "gone"}));
    EXPECT_EQ(order, (std::vector<std::string>{"gone", "alpha", "broken", "beta"}));
    // Written so by the save thread.
    f.registry.enable_mod("beta", false, true);
    f.registry.shutdown_save_thread();
    const json written = json::parse(read_text(f.dir / "mods.json"));
    EXPECT_EQ(written["enabled_mods"].get<std::set<std::string>>(), (std::set<std::string>{"alpha", "broken", "gone"}));
    EXPECT_EQ(written["mod_order"], json({"gone", "alpha", "broken", "beta"}));

    fs::remove_all(f.dir / "mods" / "3");
    f.scan();
    f.registry.mods_json_contents(enabled, order);
    EXPECT_EQ(std::set<std::string>(enabled.begin(), enabled.end()), (std::set<std::string>{"alpha"}));
    EXPECT_EQ(order, (std::vector<std::string>{"alpha", "beta"}));
}

TEST(ModsJson, ReadingHandlesWrongTypes) {
    TempDir dir;
    struct Case {
        std::string text;
        bool result;
        std::set<std::string> enabled;
        std::vector<std::string> order;
        std::string mode;
    };
    const Case cases[] = {
        {R"({"enabled_mods": ["a", 5, "b"], "mod_order": ["a", "b"], "latest_game_mode": 3})", true, {}, {"a", "b"}, ""},
        {R"({"enabled_mods": "a", "mod_order": ["a", 1, "b"], "latest_game_mode": "m"})", true, {}, {}, "m"},
        {R"({"mod_order": {"a": 1}})", true, {}, {"kept"}, "previous"},
        {R"([1, 2])", true, {}, {"kept"}, "previous"},
        {R"({"enabled_mods": ["a"]} trailing text is ignored)", true, {"a"}, {"kept"}, "previous"},
        {R"({"enabled_mods": ["a"]} // comment)", true, {"a"}, {"kept"}, "previous"},
        {R"(/* comment */ {"enabled_mods": ["a"]})", false, {}, {"kept"}, "previous"},
    };
    for (const Case& c : cases) {
        write_text(dir / "mods.json", c.text);
        std::string mode = "previous";
        std::unordered_set<std::string> enabled;
        std::vector<std::string> order = {"kept"};
        EXPECT_EQ(read_mods_json(dir / "mods.json", mode, enabled, order), c.result) << c.text;
        EXPECT_EQ(std::set<std::string>(enabled.begin(), enabled.end()), c.enabled) << c.text;
        EXPECT_EQ(order, c.order) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text;
    }
}

// What stands in the file's place is reported with the file's name; the backup serves
// when it can, else nothing changes.
TEST(ModsJson, UnreadableFileIsReportedAndItsBackupRead) {
    TempDir dir;
    const fs::path path = dir / "mods.json";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"is a directory", [&] { fs::create_directory(path); }},
        {"is a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"nested more than", [&] { write_text(path, std::string(100000, '[') + std::string(100000, ']')); }},
    };
    for (const auto& [problem, make] : cases) {
        SCOPED_TRACE(problem);
        fs::remove_all(path);
        make();
        std::string mode = "previous";
        std::unordered_set<std::string> enabled;
        std::vector<std::string> order = {"kept"};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read_mods_json(path, mode, enabled, order));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[ZORVA] " + path.string() + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(problem), std::string::npos) << err;
        EXPECT_EQ(order, std::vector<std::string>{"kept"});
        EXPECT_EQ(mode, "previous");

        write_text(dir / "mods.json.bak", R"({"mod_order": ["from_backup"]})");
        testing::internal::CaptureStderr();
        EXPECT_TRUE(read_mods_json(path, mode, enabled, order));
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("reading its backup"), std::string::npos) << err;
        EXPECT_EQ(order, std::vector<std::string>{"from_backup"});
        fs::remove(dir / "mods.json.bak");
        fs::remove(dir / "mods.json.bad");
    }
}

TEST(ModsJson, WritesSortedMembersIndentedByFour) {
    TempDir dir;
    ASSERT_TRUE(write_mods_json(dir / "mods.json", "mode ü", {"b"}, {"b", "a"}));
    EXPECT_EQ(read_text(dir / "mods.json"),
              "{\n    \"enabled_mods\": [\n        \"b\"\n    ],\n    \"latest_game_mode\": \"mode ü\",\n"
              "    \"mod_order\": [\n        \"b\",\n        \"a\"\n    ]\n}");
    // A second write keeps the first as the backup, and jq reads both.
    ASSERT_TRUE(write_mods_json(dir / "mods.json", "", {}, {}));
    EXPECT_NE(read_text(dir / "mods.json.bak").find("mode ü"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "mods.json.temp"));
    std::string cmd = "jq -e '.mod_order == []' '" + (dir / "mods.json").string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // Ids that are not valid UTF-8 still save.
    EXPECT_TRUE(write_mods_json(dir / "mods.json", "", {"bad\xff"}, {"bad\xff"}));
}

TEST(ModsJson, SurvivesACrashMidWrite) {
    TempDir dir;
    fs::path path = dir / "mods.json";
    ASSERT_TRUE(write_mods_json(path, "old", {"a"}, {"a"}));
    const std::string before = read_text(path);

    // A child process writes a large file and is killed while it writes. Large, but within what
    // the reader takes (4 MiB): a complete list is read back whole.
    std::vector<std::string> many;
    for (int i = 0; i < 100000; ++i) many.push_back("mod_number_" + std::to_string(i));
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        for (;;) write_mods_json(path, "new", {}, many);
    }
    usleep(300 * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    // Whatever the moment of the kill, "mods.json" is a complete document.
    std::string mode;
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    std::string text = read_text(path);
    EXPECT_TRUE(json::accept(text)) << text.size();
    ASSERT_TRUE(read_mods_json(path, mode, enabled, order));
    EXPECT_TRUE((mode == "old" && text == before) || (mode == "new" && order.size() == many.size()));
}

TEST(ModEnabling, DependenciesAreEnabledTransitively) {
    Fixture f({{"1", "alpha", R"("enabled_by_default": false, "dependencies": ["beta"], "optional_dependencies": ["delta"])"},
               {"2", "beta", R"("enabled_by_default": false, "dependencies": ["gamma:1.0.0"])"},
               {"3", "gamma", R"("enabled_by_default": false, "dependencies": ["alpha", "absent_mod"])"},
               {"4", "delta", R"("enabled_by_default": false)"},
               {"5", "omega", R"("enabled_by_default": false, "dependencies": ["gamma"])"}});
    f.scan();
    f.registry.enable_mod("alpha", true, false);
    EXPECT_EQ(f.enabled(), (std::set<std::string>{"alpha"}));
    // Cycles end; ids of mods that are not opened are recorded too; optional ones are not.
    EXPECT_EQ(f.auto_enabled(), (std::set<std::string>{"beta", "gamma", "alpha", "absent_mod"}));

    f.registry.enable_mod("omega", true, false);
    f.registry.enable_mod("alpha", false, false);
    EXPECT_EQ(f.enabled(), (std::set<std::string>{"omega"}));
    // omega still needs gamma, and through it alpha, beta and absent_mod.
    EXPECT_EQ(f.auto_enabled(), (std::set<std::string>{"gamma", "alpha", "beta", "absent_mod"}));
    f.registry.enable_mod("omega", false, false);
    EXPECT_TRUE(f.auto_enabled().empty());

    // A blocked mod does not change; a blocked dependency is not auto-enabled.
    f.registry.add_blocked_mod("delta", 3, Version(-1, -1, -1));
    f.registry.enable_mod("delta", true, false);
    EXPECT_FALSE(f.registry.is_mod_enabled("delta"));
    f.registry.add_blocked_mod("gamma", 2, Version(1, 0, 0));
    f.registry.enable_mod("beta", true, false);
    EXPECT_EQ(f.auto_enabled(), std::set<std::string>{});
    f.registry.enable_mod("nobody", true, true); // unknown id: nothing, not even a save
}

TEST(ModEnabling, LoadedModsOnlyToggleWhenAllowed) {
    Fixture f({{"1", "plain", R"("enabled_by_default": false)"},
               {"2", "code", R"("enabled_by_default": false)"},
               {"3", "foreign", R"("enabled_by_default": false)", "other.game"}});
    write_text(f.dir / "mods/2/mod_syms.bin", "syms");
    f.scan();
    std::vector<std::string> calls;
    ModContentKind watched;
    watched.content_filename = "mod.json";
    watched.allow_runtime_toggle = true;
    watched.on_enabled = [&](ModRegistry&, ModEntry& m) { calls.push_back("on " + m.manifest.mod_id); };
    watched.on_disabled = [&](ModRegistry&, ModEntry& m) { calls.push_back("off " + m.manifest.mod_id); };
    f.registry.add_content_kind(watched);
    f.scan();

    f.registry.loaded_game_index = 0;
    f.registry.enable_mod("code", true, false);    // holds mod_syms.bin: not toggleable
    f.registry.enable_mod("foreign", true, false); // another game
    f.registry.enable_mod("plain", true, false);
    f.registry.enable_mod("plain", false, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"on plain", "off plain"}));
    EXPECT_FALSE(f.registry.is_mod_enabled("code"));
    EXPECT_FALSE(f.registry.is_mod_enabled("foreign"));
    f.registry.loaded_game_index = -1;
}

TEST(ModOrdering, ReorderExamples) {
    struct Case {
        std::vector<FolderMod> mods;
        std::string game;
        std::string id;
        std::size_t index;
        std::vector<std::string> expected;
    };
    const std::vector<FolderMod> mixed = {{"1", "alpha", ""}, {"2", "omega", "", "other.game"}, {"3", "beta", ""}};
    const std::vector<FolderMod> single = {{"1", "alpha", ""}, {"2", "beta", ""}, {"3", "gamma", ""}};
    const Case cases[] = {
        {mixed, "test.game", "beta", 0, {"beta", "alpha", "omega"}},
        {mixed, "test.game", "alpha", 1, {"omega", "beta", "alpha"}},
        {mixed, "test.game", "alpha", 5, {"omega", "beta", "alpha"}},
        {mixed, "", "beta", 1, {"alpha", "beta", "omega"}},
        {mixed, "unregistered", "beta", 0, {"alpha", "omega", "beta"}},
        {single, "test.game", "alpha", 1, {"beta", "alpha", "gamma"}},
        {single, "test.game", "gamma", 0, {"gamma", "alpha", "beta"}},
        {single, "test.game", "missing", 0, {"alpha", "beta", "gamma"}},
    };
    for (const Case& c : cases) {
        Fixture f(c.mods);
        f.scan();
        f.registry.set_mod_index(c.game, c.id, c.index);
        EXPECT_EQ(f.order(), c.expected) << c.id << " to " << c.index << " for '" << c.game << "'";
        for (std::size_t j = 0; j < f.registry.mod_order.size(); ++j) {
            EXPECT_EQ(f.registry.mod_order_positions[f.registry.mod_order[j]], j);
        }
    }
}

TEST(ModOrdering, CustomGameModesAreCounted) {
    Fixture f({{"1", "a", R"("custom_gamemode": true)"},
               {"2", "b", R"("custom_gamemode": true, "enabled_by_default": false)"},
               {"3", "c", R"("custom_gamemode": true)", "other.game"},
               {"4", "d", ""}});
    f.scan();
    EXPECT_EQ(f.registry.count_custom_game_mode_mods("test.game", false), 1u);
    EXPECT_EQ(f.registry.count_custom_game_mode_mods("test.game", true), 2u);
    EXPECT_EQ(f.registry.count_custom_game_mode_mods("", true), 3u);
    EXPECT_EQ(f.registry.count_custom_game_mode_mods("nope", true), 0u);
}
