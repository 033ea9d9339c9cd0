// Installing dropped mod files: errors, overwrite questions and their answers, plain commits,
// failures of the commit, and the rescans asked for.
#include "mods/mod_fixture.h"

#include <kravelui/core/ui_state.h>
#include <kravelui/menus/ui_mod_install.h>

namespace kravelui {
namespace {

namespace fs = std::filesystem;
using test::FixtureMod;

// Drops real mod zips through drop_files and checks what follows: the order and text of the
// interface steps, and the file names in the mods folder. The fixture sets callbacks that append a
// line to one log, so a missing, extra or swapped step fails the comparison. An overwrite question
// is not answered inside the drop: its two answers are kept in the fixture, and a test calls one
// of them later. The flag below is what the game-started query returns, and a test sets it to make
// a drop count as made during a game.
bool started = false;

class ModInstallTest : public test::ModFolderTest {
protected:
    void SetUp() override {
        ModFolderTest::SetUp();
        started = false;
        // The lambda reads the flag at each call, so a test can flip it after SetUp. It captures
        // nothing because the flag lives outside the class, which is also why SetUp resets it.
        set_game_started_query_for_testing([] { return started; });
        ModInstallUi ui;
        ui.show_mods_tab = [this] { log.push_back("mods tab"); };
        ui.open_notice = [this](const std::string& h, const std::string& c) { log.push_back("notice " + h + "|" + c); };
        ui.cancel_prompt = [this] { log.push_back("cancel prompt"); };
        ui.open_alert = [this](const std::string& h, const std::string& c) { log.push_back("alert " + h + "|" + c); };
        // The two answers are moved into members, so they outlive the drop_files call and can be
        // run after the staged files were checked.
        ui.open_overwrite_question = [this](const std::string& h, const std::string& c, std::function<void()> yes,
                                            std::function<void()> no) {
            log.push_back("question " + h + "|" + c);
            overwrite = std::move(yes);
            keep = std::move(no);
        };
        // This one also does the real scan. With a log line alone, the checks on mod details after
        // a commit would see the registry as it was before it.
        ui.refresh_mod_list = [this] {
            log.push_back("refresh");
            kravel::mods::scan_mods();
        };
        set_mod_install_ui(std::move(ui));
    }
    void TearDown() override {
        // The callbacks capture this fixture, which gtest destroys after the test, so they are
        // replaced before that.
        set_mod_install_ui({});
        set_game_started_query_for_testing(nullptr);
        ModFolderTest::TearDown();
    }
    std::vector<std::string> log;
    std::function<void()> overwrite, keep;
    const std::vector<std::string> staged_steps{"mods tab", "notice Installing Mods|Please Wait", "cancel prompt"};
    std::vector<std::string> after_staging(std::vector<std::string> rest) {
        std::vector<std::string> all = staged_steps;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    }
};

TEST_F(ModInstallTest, AnyErrorShowsOnlyTheErrorsAndInstallsNothing) {
    test::write_mod_zips(drop, {{"good.kvx", "good", "Good Mod"}});
    test::write_text_file(drop / "rom.z64", "not a zip");
    test::write_text_file(drop / "notes.kvx", "neither");
    // One bad file stops the whole drop: good.kvx is valid, yet the mods folder stays empty,
    // without even a staged copy.
    drop_files(std::list<fs::path>{drop / "rom.z64", drop / "good.kvx"});
    EXPECT_EQ(log, after_staging({"alert Error Installing Mods|rom.z64 is not a valid zip or mod."}));
    EXPECT_TRUE(test::folder_names(mods).empty());

    log.clear();
    // The errors keep the order of the drop, one line each, and the valid file between them adds
    // none.
    drop_files(std::list<fs::path>{drop / "rom.z64", drop / "good.kvx", drop / "notes.kvx"});
    EXPECT_EQ(log, after_staging({"alert Error Installing Mods|rom.z64 is not a valid zip or mod.\n"
                                  "notes.kvx is not a valid zip or mod."}));
    EXPECT_TRUE(test::folder_names(mods).empty());
}

TEST_F(ModInstallTest, NewModsCommitAtOnceAndEmptyDropsStillRescan) {
    test::write_mod_zips(drop, {{"a.kvx", "a", "A"}, {"b.kvx", "b", "B"}});
    // Neither name is in the mods folder yet, so no question comes between the staging steps and
    // the refresh.
    drop_files(std::vector<fs::path>{drop / "a.kvx", drop / "b.kvx"});
    EXPECT_EQ(log, after_staging({"refresh"}));
    EXPECT_EQ(test::folder_names(mods), (std::vector<std::string>{"a.kvx", "b.kvx"}));
    EXPECT_EQ(kravel::mods::get_all_mod_details("test.game").size(), 2u);

    log.clear();
    drop_files(std::list<fs::path>{});
    EXPECT_EQ(log, after_staging({"refresh"}));

    // While the game runs nothing happens.
    started = true;
    log.clear();
    // a.kvx is installed by now, so without the running game this drop would log the staging
    // steps.
    drop_files(std::vector<fs::path>{drop / "a.kvx"});
    EXPECT_TRUE(log.empty());
}

TEST_F(ModInstallTest, OverwritesAskWithOneLinePerModAndEachAnswerActs) {
    test::write_mod_zips(mods, {{"new.kvx", "old", "Old Mod"}, {"mine.kvx", "mine", "My Mod"}});
    test::write_text_file(mods / "odd.kvx", "no mod");
    kravel::mods::scan_mods();
    test::write_mod_zips(drop, {{"new.kvx", "new", "New Mod", "1.2.0"},
                                {"mine.kvx", "mine", "My Mod", "1.1.0"},
                                {"odd.kvx", "odd", "Odd Mod", "2.0.0-rc"},
                                {"fresh.kvx", "fresh", "Fresh"}});
    const std::list<fs::path> dropped{drop / "new.kvx", drop / "mine.kvx", drop / "odd.kvx", drop / "fresh.kvx"};
    // Installed and dropped mods are paired by file name. new.kvx holds another mod id, so both
    // names appear; mine.kvx holds the same id, so one name has both versions; odd.kvx is no mod
    // and shows as "?" with 0.0.0. fresh.kvx replaces nothing and gets no line.
    const std::string question =
        "question Overwrite Mods?|Old Mod (1.0.0) -> New Mod (1.2.0)\nMy Mod (1.0.0 -> 1.1.0)\n? (0.0.0) -> Odd Mod (2.0.0-rc)";

    drop_files(dropped);
    EXPECT_EQ(log, after_staging({question}));
    EXPECT_EQ(test::folder_names(mods), (std::vector<std::string>{"fresh.kvx.new", "mine.kvx", "mine.kvx.new", "new.kvx",
                                                                   "new.kvx.new", "odd.kvx", "odd.kvx.new"}));
    // Cancel removes the staged copies and leaves the list alone.
    log.clear();
    keep();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(test::folder_names(mods), (std::vector<std::string>{"mine.kvx", "new.kvx", "odd.kvx"}));
    EXPECT_EQ(kravel::mods::get_mod_details("old")->display_name, "Old Mod");

    log.clear();
    drop_files(dropped);
    // An assertion that ends the test here, because overwrite could otherwise still hold the
    // answer from the first drop.
    ASSERT_EQ(log, after_staging({question}));
    log.clear();
    overwrite();
    EXPECT_EQ(log, (std::vector<std::string>{"refresh"}));
    EXPECT_EQ(test::folder_names(mods), (std::vector<std::string>{"fresh.kvx", "mine.kvx", "new.kvx", "odd.kvx"}));
    // Its file new.kvx now holds the mod "new", so the rescan finds "old" nowhere.
    EXPECT_FALSE(kravel::mods::get_mod_details("old").has_value());
    EXPECT_EQ(kravel::mods::get_mod_details("new")->version.to_string(), "1.2.0");
    EXPECT_EQ(kravel::mods::get_mod_details("mine")->version.to_string(), "1.1.0");
}

TEST_F(ModInstallTest, AFailedCommitIsReportedAndTheListRefreshed) {
    // A folder where the mod's file goes cannot be replaced by the staged file.
    fs::create_directories(mods / "blocked.kvx" / "inside");
    test::write_mod_zips(drop, {{"blocked.kvx", "blocked", "Blocked"}});
    drop_files(std::list<fs::path>{drop / "blocked.kvx"});
    ASSERT_EQ(log, after_staging({"question Overwrite Mods?|? (0.0.0) -> Blocked (1.0.0)"}));
    log.clear();
    overwrite();
    // The question hides when its button's action returns: the alert follows at the next frame.
    EXPECT_EQ(log, (std::vector<std::string>{"refresh"}));
    run_menu_requests();
    ASSERT_EQ(log.size(), 2u);
    // rfind from position 0 matches at the start only, so this is a prefix test. The reason after
    // the prefix is checked just for not being empty.
    EXPECT_EQ(log[1].rfind("alert Error Installing Mods|", 0), 0u) << log[1];
    EXPECT_GT(log[1].size(), std::string("alert Error Installing Mods|").size());
}

TEST(ModInstallText, LinesJoinWithoutEmptyEnds) {
    EXPECT_EQ(join_lines({}), "");
    EXPECT_EQ(join_lines({"a"}), "a");
    // The line break goes between elements, and an empty first element still counts as one, which
    // gives the leading break.
    EXPECT_EQ(join_lines({"", "b"}), "\nb");
    EXPECT_EQ(join_lines({"a", "b", "c"}), "a\nb\nc");
}

} // namespace
} // namespace kravelui
