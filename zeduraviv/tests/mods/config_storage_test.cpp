#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixtures.h"
#include "kravel/files.h"
#include "kravel/mods/registry.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace kravel;
using namespace kravel::mods;
using namespace modtest;
using namespace std::chrono_literals;

namespace {

const std::string schema = R"("version": "2.0.0", "config_schema": {"options": [
    {"id": "mode", "name": "Mode", "type": "Enum", "options": ["off", "fast"], "default": "off"},
    {"id": "count", "name": "Count", "type": "Number", "min": -5e9, "max": 5e9, "default": 1},
    {"id": "ratio", "name": "Ratio", "type": "Number", "min": 0, "max": 1, "precision": 1, "default": 0.5},
    {"id": "label", "name": "Label", "type": "String", "default": "none"},
    {"id": "flag", "name": "Flag", "type": "Bool", "default": false}]})";

struct Fixture {
    TempDir dir;
    std::unique_ptr<ModRegistry> registry = std::make_unique<ModRegistry>();

    Fixture() {
        set_app_folder_path(dir.path);
        fs::create_directories(dir / "mod_config");
        write_text(dir / "mods/cfg/mod.json", manifest("cfg", schema));
        write_text(dir / "mods/other/mod.json", manifest("other", schema));
        registry->add_supported_game("test.game");
        registry->set_mods_json_path(dir / "mods.json");
    }
    void scan() {
        testing::internal::CaptureStdout();
        registry->scan_mods_directory(dir / "mods");
        testing::internal::GetCapturedStdout();
    }
    fs::path config_file(const std::string& id = "cfg") { return dir / "mod_config" / (id + ".json"); }
    config::ConfigValueVariant value(const std::string& option) {
        return registry->get_mod_config_value_by_id("cfg", option);
    }
};

} // namespace

TEST(ModConfigStorage, StoredValuesLoadOnlyForTheSameMod) {
    struct Case {
        std::string document;
        config::ConfigValueVariant mode, count, label, flag;
    };
    const config::ConfigValueVariant off = uint32_t{0}, fast = uint32_t{1};
    const Case cases[] = {
        {R"({"mod_id": "cfg", "storage": {"mode": "FAST", "count": 7, "label": "hi", "flag": true}})", fast, 7.0,
         std::string("hi"), true},
        {R"({"mod_id": "cfg", "storage": {"mode": 1, "count": "7", "label": 3, "flag": "true"}})", off, 1.0,
         std::string("none"), false},
        {R"({"mod_id": "cfg", "storage": {"count": -3000000000.5, "unknown": 1}})", off, -3000000000.5,
         std::string("none"), false},
        {R"({"mod_id": "other", "storage": {"mode": "fast"}})", off, 1.0, std::string("none"), false},
        {R"({"mod_id": 5, "storage": {"mode": "fast"}})", off, 1.0, std::string("none"), false},
        {R"({"storage": {"mode": "fast"}})", off, 1.0, std::string("none"), false},
        {R"({"mod_id": "cfg", "storage": ["fast"]})", off, 1.0, std::string("none"), false},
        {R"({"mod_id": "cfg", "storage": "fast"})", off, 1.0, std::string("none"), false},
    };
    for (const Case& c : cases) {
        Fixture f;
        write_text(f.config_file(), c.document);
        // The backup would be valid, but a refused document does not fall back to it.
        write_text(fs::path(f.config_file().string() + ".bak"),
                   R"({"mod_id": "cfg", "storage": {"label": "from backup"}})");
        f.scan();
        EXPECT_EQ(f.value("mode"), c.mode) << c.document;
        EXPECT_EQ(f.value("count"), c.count) << c.document;
        EXPECT_EQ(f.value("label"), c.label) << c.document;
        EXPECT_EQ(f.value("flag"), c.flag) << c.document;
    }

    // A refused document is named on standard error.
    {
        Fixture f;
        write_text(f.config_file(), R"({"mod_id": "other", "storage": {}})");
        testing::internal::CaptureStderr();
        f.scan();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(f.config_file().string() + "\": is not a file of this configuration"), std::string::npos)
            << err;
    }

    // An unreadable file falls back to its backup; neither present creates nothing.
    Fixture f;
    write_text(f.config_file(), "{ damaged");
    write_text(fs::path(f.config_file().string() + ".bak"), R"({"mod_id": "cfg", "storage": {"label": "bak"}})");
    f.scan();
    EXPECT_EQ(f.value("label"), config::ConfigValueVariant(std::string("bak")));
    EXPECT_FALSE(fs::exists(f.config_file("other")));
    EXPECT_FALSE(fs::exists(f.config_file("other").string() + ".bak"));
}

TEST(ModConfigStorage, BurstOfChangesIsOneWriteAfterAQuietSecond) {
    Fixture f;
    f.scan();
    std::atomic<int> writes{0};
    std::atomic<std::int64_t> written_at{0};
    auto now_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    f.registry->get_mod_config("cfg")->set_save_callback([&] {
        written_at = now_ms();
        ++writes;
    });

    std::int64_t last_change = 0;
    for (int i = 0; i < 6; ++i) {
        f.registry->set_mod_config_value("cfg", "count", 2.9 + i - 10); // last: -2.1
        last_change = now_ms();
        std::this_thread::sleep_for(150ms);
    }
    f.registry->set_mod_config_value("cfg", "ratio", 0.25);
    f.registry->set_mod_config_value("cfg", "mode", uint32_t{1});
    f.registry->set_mod_config_value("cfg", "no_such_option", true); // still queues a save
    last_change = now_ms();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(writes.load(), 0);
    for (int i = 0; i < 80 && writes.load() == 0; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(writes.load(), 1);
    EXPECT_GE(written_at.load() - last_change, 950);
    EXPECT_LE(written_at.load() - last_change, 3000);

    json doc = json::parse(read_text(f.config_file()));
    EXPECT_EQ(doc["mod_id"], "cfg");
    EXPECT_EQ(doc["mod_version"], "2.0.0");
    EXPECT_EQ(doc["storage"]["count"], -2); // precision 0: truncated toward zero
    EXPECT_TRUE(doc["storage"]["count"].is_number_integer());
    EXPECT_EQ(doc["storage"]["ratio"], 0.25);
    EXPECT_EQ(doc["storage"]["mode"], "fast");
    EXPECT_FALSE(doc["storage"].contains("no_such_option"));
    EXPECT_FALSE(fs::exists(f.dir / "mods.json")); // nothing asked for it
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(writes.load(), 1);

    // A whole number outside the 32-bit range is written clamped, not wrapped.
    f.registry->set_mod_config_value("cfg", "count", -3000000000.0);
    f.registry.reset();
    EXPECT_EQ(json::parse(read_text(f.config_file()))["storage"]["count"], -2147483648LL);
}

TEST(ModConfigStorage, ModsJsonChangesInOneSecondAreOneWrite) {
    Fixture f;
    write_text(f.dir / "mods/third/mod.json", manifest("third", R"("enabled_by_default": false)"));
    f.scan();
    f.registry->apply_mods_json();
    f.registry->enable_mod("third", true, true);
    f.registry->enable_mod("cfg", false, true);
    f.registry->set_mod_index("test.game", "other", 0);
    f.registry->set_latest_game_mode("time_trial");
    for (int i = 0; i < 50 && !fs::exists(f.dir / "mods.json"); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(f.dir / "mods.json"));
    EXPECT_FALSE(fs::exists(f.dir / "mods.json.bak")); // written once
    json doc = json::parse(read_text(f.dir / "mods.json"));
    EXPECT_EQ(doc["mod_order"], json({"other", "cfg", "third"}));
    EXPECT_EQ(doc["latest_game_mode"], "time_trial");
    std::set<std::string> enabled(doc["enabled_mods"].begin(), doc["enabled_mods"].end());
    EXPECT_EQ(enabled, (std::set<std::string>{"other", "third"}));
}

TEST(ModConfigStorage, ChangesRightBeforeExitAreWritten) {
    Fixture f;
    f.scan();
    f.registry->apply_mods_json();
    f.registry->set_mod_config_value("cfg", "label", std::string("last word"));
    f.registry->enable_mod("other", false, true);
    f.registry.reset(); // ends the save thread at once
    ASSERT_TRUE(fs::exists(f.config_file()));
    EXPECT_EQ(json::parse(read_text(f.config_file()))["storage"]["label"], "last word");
    json doc = json::parse(read_text(f.dir / "mods.json"));
    EXPECT_EQ(doc["enabled_mods"], json({"cfg"}));
}

// Text options hold any bytes: the save writes valid JSON and the thread lives on.
TEST(ModConfigStorage, TextThatIsNotUtf8IsSavedAndTheThreadGoesOn) {
    Fixture f;
    f.scan();
    f.registry->set_mod_config_value("cfg", "label", std::string("caf\xE9"));
    f.registry->set_mod_config_value("other", "label", std::string("fine"));
    f.registry.reset();
    EXPECT_EQ(json::parse(read_text(f.config_file()))["storage"]["label"], "caf\xEF\xBF\xBD");
    EXPECT_EQ(json::parse(read_text(f.config_file("other")))["storage"]["label"], "fine");
    EXPECT_FALSE(fs::exists(f.config_file().string() + ".temp"));
}

TEST(ModConfigStorage, RescanBeforeTheFlush) {
    Fixture f;
    f.scan();
    f.registry->set_mod_config_value("cfg", "label", std::string("changed"));
    f.registry->set_mod_config_value("other", "label", std::string("changed"));
    fs::remove_all(f.dir / "mods/other");
    f.scan(); // "cfg" is opened again from its (missing) file; "other" is gone
    f.registry.reset();
    ASSERT_TRUE(fs::exists(f.config_file()));
    EXPECT_EQ(json::parse(read_text(f.config_file()))["storage"]["label"], "none");
    EXPECT_FALSE(fs::exists(f.config_file("other")));
}
