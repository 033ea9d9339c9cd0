// The launcher, the settings modal on General and the quit prompt laid out by our document layer
// and by headless Chromium (see elements/layout_oracle.h): boxes within 1 px.
#include "elements/layout_oracle.h"
#include "program_menus/menus_test_support.h"

#include <kravel_test_paths.h>

#include <filesystem>
#include <unistd.h>

namespace menus_test {
namespace {

const char* const oracle_css = "::-webkit-scrollbar { width: 12px; height: 12px; } * { min-width: 0; min-height: 0; }";

// The menus' icons resolve, as beside the program, under "assets" of the working folder: here
// a folder of the test's own whose "assets" is the source tree's, left again at the end.
class InFolderWithAssets {
public:
    InFolderWithAssets() : previous(std::filesystem::current_path()) {
        folder = std::filesystem::temp_directory_path() / ("menus_oracle_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::error_code ec;
        std::filesystem::create_directory_symlink(KRAVEL_SOURCE_ROOT "/KravelFrontend/assets", folder / "assets", ec);
        std::filesystem::current_path(folder);
    }
    ~InFolderWithAssets() {
        std::filesystem::current_path(previous);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path previous, folder;
};

TEST_F(MenusTest, LauncherSettingsAndPromptMatchChromium) {
    const InFolderWithAssets assets;
    ASSERT_TRUE(std::filesystem::is_regular_file("assets/icons/X.svg"));
    ASSERT_TRUE(Rml::LoadFontFace(KRAVEL_PROMPTFONT_TTF)); // the footer's button glyphs
    // The page Chromium lays out is 1920 x 1080 (the frame hook sets the size only on a change).
    get_launcher_context_id().get_root_element().get_rml_element()->GetContext()->SetDimensions({1920, 1080});
    frames(3);
    ASSERT_TRUE(is_context_shown(get_launcher_context_id()));
    EXPECT_GE(kravelui::test::expect_layout_matches_chromium(
                  get_launcher_context_id().get_root_element().get_rml_element(), oracle_css),
              6u);

    config::open_config_tab("general");
    config::open_config_modal();
    frames(3);
    EXPECT_GE(kravelui::test::expect_layout_matches_chromium(
                  config::get_config_modal_context().get_root_element().get_rml_element(), oracle_css),
              20u);

    game_started = true;
    open_quit_game_prompt();
    frames(3);
    EXPECT_GE(kravelui::test::expect_layout_matches_chromium(get_prompt_context().get_root_element().get_rml_element(),
                                                             oracle_css),
              4u);
}

} // namespace
} // namespace menus_test
