// The runtime's game state and the Game Start Thread's decisions, without a running program.
#include "kravel/runtime.h"
#include "kravel_test/hooks.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The runtime's state outlives a single test, so it is reset on both sides: a quit or start
// request left behind would decide the next test's wait.
class RuntimeState : public testing::Test {
protected:
    void SetUp() override { kravel::reset_runtime_state_for_tests(); }
    void TearDown() override { kravel::reset_runtime_state_for_tests(); }
};

TEST_F(RuntimeState, QuitBeforeAnyStartEndsTheWaitWithoutBooting) {
    EXPECT_FALSE(kravel::is_game_started());
    // The quit may land before or during the wait below; the expectations hold for either order.
    std::thread quitter([] { kravel::quit(); });
    kravel_context ctx{};
    // A null RDRAM base: booting would touch it.
    EXPECT_TRUE(kravel::wait_and_run_game(nullptr, &ctx));
    // Joined before the state is read, and because destroying a joinable std::thread terminates
    // the process.
    quitter.join();
    EXPECT_EQ(kravel::game_status(), kravel::GameStatus::Quit);
    // A quit counts as started too, so this alone does not show that a game booted.
    EXPECT_TRUE(kravel::is_game_started());
    EXPECT_TRUE(kravel::exit_requested());
}

TEST_F(RuntimeState, QuitAfterAStartRequestKeepsTheStatusButStopsTheBoot) {
    kravel::start_game("universal.n64.project", "mode.a");
    EXPECT_EQ(kravel::get_current_game_mode(), "mode.a");
    kravel::quit();
    EXPECT_EQ(kravel::game_status(), kravel::GameStatus::Running);
    // The id is an empty optional here, although start_game was given one and the mode was
    // readable.
    EXPECT_THROW(kravel::get_current_game_id(), std::bad_optional_access);
    kravel_context ctx{};
    EXPECT_TRUE(kravel::wait_and_run_game(nullptr, &ctx));
}

TEST_F(RuntimeState, StartRequestAfterAQuitDoesNotBoot) {
    // The auto-start thread may ask for the start after the window was closed.
    kravel::quit();
    kravel::start_game("universal.n64.project", "");
    // The request replaces Quit with Running, so the status alone cannot tell the waiting thread
    // to skip the boot.
    EXPECT_EQ(kravel::game_status(), kravel::GameStatus::Running);
    kravel_context ctx{};
    EXPECT_TRUE(kravel::wait_and_run_game(nullptr, &ctx));   // a null RDRAM base: booting would touch it
}

TEST(ModLoadMessage, NamesModsByDisplayNameWhenKnown) {
    const std::vector<kravel::ModLoadFailure> failures = {
        {"known.mod", kravel::mods::ModLoadError::MissingDependency, "base.lib"},
        {"unknown.mod", kravel::mods::ModLoadError::InvalidGame, ""},
    };
    // An id without a display name, here unknown.mod, is printed as it stands.
    const std::string text = kravel::describe_mod_load_failures(failures, [](const std::string& id) {
        return id == "known.mod" ? std::optional<std::string>("Known Mod") : std::nullopt;
    });
    // Each failure ends with its own newline, the last included; the detail follows the error text
    // in parentheses.
    EXPECT_EQ(text, "Error loading mods:\n\nKnown Mod: " +
                        kravel::mods::describe_mod_load_error(kravel::mods::ModLoadError::MissingDependency) +
                        " (base.lib)\nunknown.mod: " +
                        kravel::mods::describe_mod_load_error(kravel::mods::ModLoadError::InvalidGame) + "\n");
}

} // namespace
