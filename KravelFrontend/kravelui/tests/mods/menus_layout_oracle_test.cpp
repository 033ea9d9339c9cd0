// The mod menu, controls rows and the five-player grid of the controls page laid out by our
// document layer and by headless Chromium (see layout_oracle.h): boxes within 1 px.
#include "elements/layout_oracle.h"
#include "mods/mod_fixture.h"

#include <kravelui/core/ui_state.h>
#include <kravelui/menus/menus.h>
#include <kravelui/menus/ui_config_page_controls.h>
#include <kravelui/menus/ui_mod_menu.h>

#include <kravelinput/kravelinput.h>
#include <osemu/time.h>

namespace kravelui {
namespace {

// Adds a running UI, real fonts and a clean input state to the folder of test mods. The pages are
// the real ones, laid out twice from the same document.
class MenusLayoutOracleTest : public test::ModFolderTest {
protected:
    void SetUp() override {
        ModFolderTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Time stands still at 0, so an animation cannot move a box between the frames and the
        // measurement.
        osemu::set_time_since_start_for_testing([] { return int64_t(0); });
        register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
        init_ui_callback(nullptr, nullptr);
        // Fonts can be loaded only once RmlUi has been initialised, hence after init_ui_callback.
        // An assertion that fails here ends SetUp, since text without its font would make the
        // comparison pointless.
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
        ASSERT_TRUE(Rml::LoadFontFace(KRAVEL_PROMPTFONT_TTF));
        update_game_mod_id("test.game");
        kravelinput::reset_input_state();
        kravelinput::init_default_profiles();
    }
    void TearDown() override {
        // The UI is shut down before the modal, the input state and the game id are reset, and the
        // base class goes last because its SetUp ran first.
        shutdown_ui_callback();
        reset_mod_config_modal_for_testing();
        kravelinput::reset_input_state();
        update_game_mod_id("");
        osemu::set_time_since_start_for_testing(nullptr);
        ModFolderTest::TearDown();
    }
};

TEST_F(MenusLayoutOracleTest, ModMenuRowsAndPlayerGridMatchChromium) {
    // One mod has a short description and the other has none, so both forms of a list entry are
    // measured.
    test::write_mod_zips(mods, {{"a.kvx", "a", "Mod A", "1.0.0", R"("short_description": "The first one")", 0x3060c0},
                                {"b.kvx", "b", "Mod B", "2.0.0"}});
    kravel::mods::scan_mods();
    // Five players need multiplayer mode and a maximum of 5 before the assignment starts. The
    // players are then added one by one, and confirming makes them count.
    kravelinput::set_single_player_mode(false);
    kravelinput::set_player_counts(1, 5);
    kravelinput::start_player_assignment();
    for (int i = 0; i < 5; ++i) kravelinput::add_keyboard_player();
    kravelinput::confirm_player_assignment();

    ContextId ui = create_context();
    ui.open();
    Element* root = &ui.get_root_element();
    // Family, size, line height, spacing and weight are spelled out on the root, so the pages
    // inherit known values and neither engine falls back on defaults of its own.
    root->set_font_family("DejaVu Sans");
    root->set_font_size(20.0f, Unit::Dp);
    root->set_line_height(24.0f, Unit::Dp);
    root->set_letter_spacing(0.0f, Unit::Dp);
    root->set_font_weight(400);
    // Makes a container of fixed width. A height of 0 leaves the height to the content, as the
    // rows need; another height also makes the box a flex container, as the two full pages get.
    auto box = [&](float w, float h) {
        Element* b = ui.create_element(root, 0, "div", false);
        b->set_width(w, Unit::Dp);
        if (h > 0) {
            b->set_height(h, Unit::Dp);
            b->set_display(Display::Flex);
        }
        return b;
    };
    ModMenu* menu = ui.create_element<ModMenu>(box(1200, 640));
    Element* rows = box(1200, 0);
    // One row can be cleared and the other cannot, so both variants are laid out. The callbacks
    // stay null because nothing is pressed.
    for (auto [name, input, clearable] : {std::tuple{"Start", kravelinput::GameInput::START, true},
                                          std::tuple{"Toggle Menu", kravelinput::GameInput::TOGGLE_MENU, false}}) {
        GameInputRow* r = ui.create_element<GameInputRow>(rows, GameInputContext{name, "", input, clearable}, nullptr, nullptr, nullptr);
        r->update_bindings({kravelinput::key_binding(13), kravelinput::button_binding(0)});
    }
    ConfigPageControls* page = ui.create_element<ConfigPageControls>(box(1600, 1500));
    ui.close();
    show_context(ui);
    // Several frames are drawn so that updates queued during one frame are carried out before
    // measuring. A height of 1080 gives a pixel ratio of 1, so 1 dp equals 1 px in the comparison.
    for (int i = 0; i < 3; ++i) draw_ui_frame(nullptr, nullptr, 1920, 1080);

    // Checked before the comparison, since a menu without entries or a page without cards could
    // match Chromium and prove nothing.
    ASSERT_EQ(menu->get_mod_entry_buttons().size(), 2u);
    ASSERT_EQ(page->get_player_cards().size(), 5u);
    Rml::Element* body = root->get_rml_element();
    // The document layer's flex items have no automatic minimum size (min-width and min-height
    // auto count as 0), and its scroll bars are 12 px wide: the page says so to Chromium.
    EXPECT_GT(test::expect_layout_matches_chromium(body, "::-webkit-scrollbar { width: 12px; height: 12px; } * { min-width: 0; min-height: 0; }"), 150u);
    // The list is a third of the row.
    const float list_w = menu->get_list_container()->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border).x;
    // The menu is 1200 dp wide, and a third of that is 400.
    EXPECT_NEAR(list_w, 400.0f, 1.0f);
}

} // namespace
} // namespace kravelui
