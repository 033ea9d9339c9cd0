// The launcher, the settings modal on General and the quit prompt laid out by our document layer
// and by headless Chromium (see elements/layout_oracle.h): boxes within 1 px.
#include "elements/layout_oracle.h"
#include "program_menus/menus_test_support.h"

#include <kravelui/menus/ui_config_page_controls.h>
#include <kravelui/menus/ui_game_input_row.h>
#include <kravelui/menus/ui_input_mod_tabs.h>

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

// Every shown text under the element is at least the theme's smallest size, key caps at least
// their own; returns how many texts were looked at.
size_t expect_text_sizes_hold(Rml::Element* e, float dp) {
    size_t n = 0;
    if (auto* t = dynamic_cast<Rml::ElementText*>(e)) {
        if (t->GetText().find_first_not_of(" \n\t") == std::string::npos || !kravelui::test::shown(e)) return 0;
        const Rml::ComputedValues& cv = e->GetParentNode()->GetComputedValues();
        const Rml::Property& size = cv.Get(Rml::PropertyId::FontSize);
        const float px = size.unit == Rml::Property::DP ? size.Get<float>() * dp : size.Get<float>();
        const bool cap = cv.Get(Rml::PropertyId::FontFamily).Get<std::string>() == "promptfont";
        EXPECT_GE(px + 1e-3f, (cap ? theme::key_cap_size : theme::min_text_size) * dp)
            << (cap ? "key cap " : "text ") << e->GetParentNode()->GetId() << " '" << t->GetText() << "'";
        return 1;
    }
    for (int i = 0; i < e->GetNumChildren(true); ++i) n += expect_text_sizes_hold(e->GetChild(i), dp);
    return n;
}

// Every border that is there lays out one device pixel wide at least (a chosen radio option's
// underline among them).
void expect_borders_hold(Rml::Element* root) {
    std::vector<Rml::Element*> stack{root};
    while (!stack.empty()) {
        Rml::Element* e = stack.back();
        stack.pop_back();
        for (int i = 0; i < e->GetNumChildren(true); ++i) stack.push_back(e->GetChild(i));
        if (!kravelui::test::shown(e) || dynamic_cast<Rml::ElementText*>(e)) continue;
        for (int side = 0; side < 4; ++side)
            if (e->GetComputedValues().Get(Rml::PropertyId(int(Rml::PropertyId::BorderTopWidth) + side)).Get<float>() > 0) {
                EXPECT_GE(e->GetBox().GetEdge(Rml::BoxArea::Border, Rml::BoxEdge(side)), 1.0f) << e->GetId() << " side " << side;
            }
    }
}

// The Controls page inside the settings modal, with every row of both single-player profiles,
// and the quit prompt, at the two window sizes a user meets most: the boxes within 1 px of
// Chromium's, and the list a scroll box whose rows reach past its bottom.
TEST_F(MenusTest, ControlsPageAndQuitPromptMatchChromiumAtBothSizes) {
    const InFolderWithAssets assets;
    // The program's menus again, with the Controls tab registered after the three.
    shutdown_ui_callback();
    config::reset_config_modal_for_testing();
    register_controls_and_mods_tabs();
    init_ui_callback(nullptr, nullptr);
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    ASSERT_TRUE(Rml::LoadFontFace(KRAVEL_PROMPTFONT_TTF));
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        width = w;
        height = h;
        const float dp = float(h) / 1080.0f;
        const kravelui::test::OracleView view{w, h, dp};
        char css[160];
        std::snprintf(css, sizeof css, "::-webkit-scrollbar { width: %.4fpx; height: %.4fpx; } * { min-width: 0; min-height: 0; }",
                      double(12 * dp), double(12 * dp));
        // The tab header's line as the General tab has it.
        config::open_config_tab("general");
        config::open_config_modal();
        frames(3);
        config::get_config_modal_context().get_root_element().get_rml_element()->GetContext()->SetDimensions({w, h});
        frames(2);
        Rml::Element* header = config::get_config_modal()->header->get_rml_element();
        for (const char* tab : {"general", "graphics", "sound"}) {
            config::open_config_tab(tab);
            frames(2);
            Rml::Element* doc = config::get_config_modal_context().get_root_element().get_rml_element();
            expect_borders_hold(doc);
            EXPECT_GT(expect_text_sizes_hold(doc, dp), 5u) << tab;
        }
        const float header_bottom = header->GetAbsoluteTop() + header->GetBox().GetSize(Rml::BoxArea::Border).y;
        config::close_config_modal();
        frames(2);
        for (const bool keyboard : {false, true}) {
            SCOPED_TRACE(keyboard ? "keyboard profile" : "controller profile");
            config::open_config_tab("controls");
            config::open_config_modal();
            frames(3);
            Rml::Element* root = config::get_config_modal_context().get_root_element().get_rml_element();
            root->GetContext()->SetDimensions({w, h});
            auto* controls = dynamic_cast<ConfigPageControls*>(config::get_config_modal()->body->get_children().at(0));
            ASSERT_NE(controls, nullptr);
            if (keyboard) {
                click(controls->get_device_toggle());
                frame(500);
                ASSERT_TRUE(controls->is_editing_keyboard());
            }
            frames(3);
            EXPECT_NEAR(header->GetAbsoluteTop() + header->GetBox().GetSize(Rml::BoxArea::Border).y, header_bottom, 0.01);
            size_t rows = 0;
            for (GameInputRow* r : controls->get_input_rows()) rows += kravelui::test::shown(r->get_rml_element());
            EXPECT_GE(rows, keyboard ? 18u : 24u);
            // A row, its label, slots box, two slots and icon button at least.
            EXPECT_GE(kravelui::test::expect_layout_matches_chromium(root, css, view), 6 * rows);
            EXPECT_GE(expect_text_sizes_hold(root, dp), rows);
            expect_borders_hold(root);
            // The last shown row lies below the list's bottom edge: the list must scroll to show it.
            Rml::Element* scroll = controls->body->left->get_children().at(0)->get_rml_element();
            const float view_h = scroll->GetBox().GetSize(Rml::BoxArea::Padding).y;
            EXPECT_GT(scroll->GetScrollSize().y, view_h + 1.0f);
            EXPECT_LE(scroll->GetAbsoluteTop() + view_h, float(h));
            config::close_config_modal();
            frames(2);
        }
    }
    // The quit prompt at both sizes.
    game_started = true;
    open_quit_game_prompt();
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE("quit prompt " + std::to_string(w) + "x" + std::to_string(h));
        width = w;
        height = h;
        frames(2);
        Rml::Element* root = get_prompt_context().get_root_element().get_rml_element();
        root->GetContext()->SetDimensions({w, h});
        frames(2);
        const float dp = float(h) / 1080.0f;
        char css[160];
        std::snprintf(css, sizeof css, "::-webkit-scrollbar { width: %.4fpx; height: %.4fpx; } * { min-width: 0; min-height: 0; }",
                      double(12 * dp), double(12 * dp));
        EXPECT_GE(kravelui::test::expect_layout_matches_chromium(root, css, {w, h, dp}), 4u);
        EXPECT_GT(expect_text_sizes_hold(root, dp), 3u);
        expect_borders_hold(root);
    }
}

} // namespace
} // namespace menus_test
