#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "fixtures.h"
#include "kravel/files.h"
#include "kravel/mods/mods.h"

namespace fs = std::filesystem;
using namespace kravel;
using namespace modtest;

// Run only as a child process by the test below: changes a value and a mod's
// enabled state, then exits at once.
TEST(DISABLED_ModExitChild, ChangeThenExit) {
    const char* folder = std::getenv("KRAVEL_MODS_EXIT_FOLDER");
    ASSERT_NE(folder, nullptr);
    set_app_folder_path(folder);
    mods::setup_mod_folders();
    {
        std::lock_guard lock(mods::mod_lock());
        mods::get_mod_registry().add_supported_game("test.game");
    }
    mods::scan_mods();
    mods::set_mod_config_value("keep", "flag", true);
    mods::enable_mod("keep", false);
    std::exit(0);
}

TEST(ModExit, ChangesInTheLastSecondAreWrittenAtExit) {
    TempDir dir;
    write_text(dir / "mods/keep/mod.json",
               manifest("keep", R"("config_schema": {"options": [{"id": "flag", "name": "F", "type": "Bool"}]})"));
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string cmd = "KRAVEL_MODS_EXIT_FOLDER='" + dir.path.string() + "' '" + self +
                      "' --gtest_also_run_disabled_tests --gtest_filter=DISABLED_ModExitChild.ChangeThenExit >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(fs::exists(dir / "mod_config/keep.json"));
    auto doc = nlohmann::json::parse(read_text(dir / "mod_config/keep.json"));
    EXPECT_EQ(doc["storage"]["flag"], true);
    auto mods_json = nlohmann::json::parse(read_text(dir / "mods.json"));
    EXPECT_EQ(mods_json["enabled_mods"], nlohmann::json::array());
    EXPECT_EQ(mods_json["mod_order"], nlohmann::json({"keep"}));
}
