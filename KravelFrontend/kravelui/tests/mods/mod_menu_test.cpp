// The mod menu on fixture mods: the empty page, selection, reordering by dragging, enabling,
// the locked controls of a running game, the configuration modal and its texture-pack switch,
// and opening the mods folder.
#include "mods/mod_fixture.h"

#include <kravelui/config/config_registry.h>
#include <kravelui/core/ui_state.h>
#include <kravelui/elements/ui_modal.h>
#include <kravelui/menus/menus.h>
#include <kravelui/menus/ui_mod_menu.h>

#include <dlr/app/texture_pack_actions.h>

#include <osemu/time.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace kravelui {
namespace {

namespace fs = std::filesystem;
using test::FixtureMod;

// Builds the mod menu in a real interface context over fixture zips and checks it through its
// elements, the mod registry and the files in mod_config. A test normally scans its mods first,
// then builds the menu, acts on it by direct calls inside an opened context, and draws a frame
// where layout, computed styles or queued updates are needed. The game-started flag and the clock
// are variables here, read by lambdas set in SetUp, so time advances with drawn frames alone.
// Configuration tests also take the queued texture pack actions to see what a close of the modal
// asked for.
bool menu_game_started = false;
int64_t menu_clock_ns = 0;

// A piece of a manifest, without outer braces, passed as a fixture mod's extra JSON. It declares a
// number "level" from 0 to 10 with default 3, and a switch whose values are the positions in its
// option list: 0 is Off, 1 is On, the default.
const char* pack_option =
    R"("config_schema": {"options": [{"id": "level", "name": "Level", "type": "Number", "min": 0, "max": 10, "step": 1,)"
    R"( "precision": 0, "percent": false, "default": 3}, {"id": "_kravel_texture_pack_enabled", "name": "HD",)"
    R"( "type": "Enum", "options": ["Off", "On"], "default": "On"}]})";

// The headers of the settings' write failures the menus were asked to show.
class AlertRecorder : public config::ConfigMenu {
public:
    // The recorder registers itself for its own lifetime and the destructor takes the pointer out
    // again, so a local one in a test leaves nothing dangling.
    AlertRecorder() { config::set_config_menu(this); }
    ~AlertRecorder() override { config::set_config_menu(nullptr); }
    void build_options_page(ContextId, Element*, kravel::config::Config&) override {}
    void open_confirm_prompt(const std::string&, const std::string&, const std::string&, const std::string&,
                             std::function<void()>, std::function<void()>) override {}
    void open_alert_prompt(const std::string& header, const std::string&) override { headers.push_back(header); }
    void close_config_modal() override {}
    bool has_config_modal() override { return false; }
    void set_tab_enabled(const std::string&, bool) override {}
    std::vector<std::string> headers;
};

class ModMenuTest : public test::ModFolderTest {
protected:
    void SetUp() override {
        ModFolderTest::SetUp();
        // Set before the interface starts, so that SDL uses its dummy video driver and the tests
        // need no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        menu_game_started = false;
        menu_clock_ns = 0;
        osemu::set_time_since_start_for_testing([] { return menu_clock_ns; });
        set_game_started_query_for_testing([] { return menu_game_started; });
        register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
        init_ui_callback(nullptr, nullptr);
        // The same id the base fixture registered as a supported game. Building a ModMenu while
        // the id is empty throws.
        update_game_mod_id("test.game");
        // Actions queued by an earlier test in the same process would make a later has_value check
        // true for the wrong reason.
        drain_texture_pack_actions();
    }
    // The interface and the modal go first and the base class empties the registry last, so no
    // page is left that could poll a configuration of a mod already gone.
    void TearDown() override {
        shutdown_ui_callback();
        reset_mod_config_modal_for_testing();
        update_game_mod_id("");
        set_game_started_query_for_testing(nullptr);
        osemu::set_time_since_start_for_testing(nullptr);
        ModFolderTest::TearDown();
    }
    void scan(const std::vector<FixtureMod>& list) {
        test::write_mod_zips(mods, list);
        kravel::mods::scan_mods();
    }
    // Call scan before this for a menu with mods. The box fixes the menu's width at 1200 for the
    // layout checks, and the frame drawn at the end gives the elements their sizes and offsets,
    // which the tests read straight away.
    ModMenu* build() {
        context = create_context();
        context.open();
        Element* frame_box = context.create_element(&context.get_root_element(), 0, "div", false);
        frame_box->set_width(1200.0f, Unit::Dp);
        frame_box->set_height(900.0f, Unit::Dp);
        frame_box->set_display(Display::Flex);
        ModMenu* menu = context.create_element<ModMenu>(frame_box);
        context.close();
        show_context(context);
        frame();
        return menu;
    }
    // The clock moves before the drawing, so the frame sees the new time: the default of 16 ms
    // adds 16,000,000 ns.
    void frame(int64_t advance_ms = 16) {
        menu_clock_ns += advance_ms * 1000000;
        draw_ui_frame(nullptr, nullptr, 1920, 1080);
    }
    // Elements are touched between frames here, when no context is open, so the call is wrapped in
    // open and close. The callable's result is dropped; callers that need one write it to a
    // captured variable.
    template <typename F>
    void in(ContextId c, F&& f) {
        c.open();
        f();
        c.close();
    }
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        for (const auto& d : kravel::mods::get_all_mod_details("test.game")) ids.push_back(d.mod_id);
        return ids;
    }
    static std::string inner(Element* e) { return e->get_rml_element()->GetInnerRML(); }
    // Reads the computed style of this element alone: one inside a hidden container still counts
    // as shown. After a change a frame must be drawn first, unlike get_display, which the drag
    // test reads without one.
    static bool shown(Element* e) { return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None; }
    // Calls the handler directly, with no pointer events or hit testing. Just y varies, and what
    // counts is its distance from the y of the Start phase.
    void drag(ModMenu* m, uint32_t entry, DragPhase phase, float y) {
        in(context, [&] { m->mod_dragged(entry, EventDrag{10.0f, y, phase}); });
    }
    static void drain_texture_pack_actions() {
        kravelui::renderer::TexturePackSets sets;
        kravelui::renderer::take_texture_pack_actions(sets);
    }
    ContextId context;
};

TEST_F(ModMenuTest, NoModsShowsTheMessageOnly) {
    ModMenu* m = build();
    EXPECT_FALSE(shown(m->get_body_container()));
    EXPECT_TRUE(shown(m->get_empty_container()));
    EXPECT_EQ(inner(m->get_empty_container()->get_children().at(1)), "You have no mods. Go get some!");
    EXPECT_EQ(m->get_selected_mod_index(), -1);
    // There are two more spacers than entries: 2 for an empty list, 5 for three mods in the next
    // test.
    EXPECT_EQ(m->get_mod_entry_spacers().size(), 2u);
    // Before the game's mod id is known no menu can be built.
    update_game_mod_id("");
    context.open();
    EXPECT_THROW(context.create_element<ModMenu>(&context.get_root_element()), std::runtime_error);
    context.close();
    // The constructor that threw did not replace the registered menu.
    EXPECT_EQ(get_mod_menu(), m);
}

TEST_F(ModMenuTest, ListsModsInOrderSelectsTheFirstAndSplitsOneToTwoThirds) {
    scan({{"a.kvx", "a", "Mod A", "1.0.0", R"("short_description": "first")", 0x204080},
          {"b.kvx", "b", "Mod B"},
          {"c.kvx", "c", "Mod C"}});
    ASSERT_EQ(order(), (std::vector<std::string>{"a", "b", "c"}));
    ModMenu* m = build();
    ASSERT_EQ(m->get_mod_entry_buttons().size(), 3u);
    EXPECT_EQ(m->get_mod_entry_spacers().size(), 5u);
    EXPECT_EQ(m->get_selected_mod_index(), 0);
    EXPECT_TRUE(m->get_mod_entry_buttons()[0]->get_view()->is_style_enabled("checked"));
    EXPECT_TRUE(m->get_mod_entry_buttons()[0]->get_primary_focus());
    EXPECT_EQ(inner(m->get_details_panel()->get_title_label()), "Mod A");
    EXPECT_EQ(inner(m->get_mod_entry_buttons()[0]->get_view()->get_description_label()), "first");
    EXPECT_EQ(inner(m->get_mod_entry_buttons()[2]->get_view()->get_name_label()), "Mod C");
    // Just mod a was given a value in the last fixture field, and its thumbnail alone counts as
    // loaded. The image of b still names its own path.
    EXPECT_EQ(m->get_loaded_thumbnails(), (std::set<std::string>{"?/mods/a/thumb"}));
    EXPECT_EQ(m->get_mod_entry_buttons()[1]->get_view()->get_thumbnail_image()->get_rml_element()->GetAttribute<std::string>("src", ""),
              "?/mods/b/thumb");
    // The list takes a third of the row, the details two thirds.
    const float list_w = m->get_list_container()->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border).x;
    // Border boxes, so padding and borders are included and the two widths add up to the full row:
    // about 400 and 800 of 1200.
    const float details_w = m->get_details_panel()->get_rml_element()->GetBox().GetSize(Rml::BoxArea::Border).x;
    EXPECT_NEAR(list_w + details_w, 1200.0f, 1.0f);
    EXPECT_NEAR(details_w, 2 * list_w, 1.0f);

    // Focus moves the selection; the switch disables a mod, shown at half opacity.
    in(context, [&] { m->get_mod_entry_buttons()[1]->focus(); });
    EXPECT_EQ(m->get_selected_mod_index(), 1);
    EXPECT_FALSE(m->get_mod_entry_buttons()[0]->get_view()->is_style_enabled("checked"));
    // The state is read, not assumed, so the check holds whichever way a newly found mod starts.
    // If it was enabled, the toggle disables it and the opacity becomes 0.5.
    const bool was = kravel::mods::is_mod_enabled("b");
    in(context, [&] { m->mod_toggled(!was); });
    EXPECT_EQ(kravel::mods::is_mod_enabled("b"), !was);
    frame();
    EXPECT_FLOAT_EQ(m->get_mod_entry_buttons()[1]->get_view()->get_rml_element()->GetComputedValues().opacity(), was ? 0.5f : 1.0f);

    // A refresh selects entry 0 again.
    update_mod_list(false);
    frame();
    EXPECT_EQ(m->get_selected_mod_index(), 0);
}

TEST_F(ModMenuTest, DraggingAnEntryLightsTheGapAndMovesTheMod) {
    scan({{"a.kvx", "a", "Mod A"}, {"b.kvx", "b", "Mod B"}, {"c.kvx", "c", "Mod C"}, {"d.kvx", "d", "Mod D"}});
    ModMenu* m = build();
    const auto& entries = m->get_mod_entry_buttons();
    const auto& spacers = m->get_mod_entry_spacers();
    auto top = [&](size_t i) { return entries[i]->get_rml_element()->GetOffsetTop(); };
    // Taken before the first drag, because a drag hides its entry and opens a gap 128 high, which
    // moves the others. The y values below are built from differences of these tops.
    const float t[4] = {top(0), top(1), top(2), top(3)};
    // The rows must be well over 100 apart, so that the extra 5 used below stays within the row it
    // aims at.
    ASSERT_GT(t[1], t[0] + 100);

    // Entry 1 of four over position 2: the gap is spacer 3, the one below entry 2.
    drag(m, 1, DragPhase::Start, 500);
    // Nothing has moved yet, so the lit gap is the entry's own. The entry is hidden, the gap and
    // the last spacer grow to 128, and the drag view appears in its place.
    EXPECT_TRUE(spacers[1]->is_highlighted());
    EXPECT_FLOAT_EQ(spacers[1]->get_height(), 128);
    EXPECT_FLOAT_EQ(spacers.back()->get_height(), 128);
    EXPECT_EQ(entries[1]->get_display(), Display::None);
    EXPECT_EQ(m->get_drag_view()->get_display(), Display::Flex);
    // Moves the entry's top from t[1] to 5 below t[2], which makes the target position 2.
    drag(m, 1, DragPhase::Move, 500 + (t[2] - t[1]) + 5);
    EXPECT_EQ(m->get_drag_index(), 2u);
    EXPECT_TRUE(spacers[3]->is_highlighted());
    EXPECT_FALSE(spacers[1]->is_highlighted());
    // Going up, the spacer has the same number as the position: position 0 lights spacer 0. Going
    // down it is one more, as the hidden entry still counts: position 2 lit spacer 3.
    drag(m, 1, DragPhase::Move, 500 + (t[0] - t[1]) - 5);
    EXPECT_EQ(m->get_drag_index(), 0u);
    EXPECT_TRUE(spacers[0]->is_highlighted());
    EXPECT_FALSE(spacers[3]->is_highlighted());
    // Dropped where it menu_game_started: its own index.
    drag(m, 1, DragPhase::Move, 500);
    drag(m, 1, DragPhase::End, 500);
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(m->get_selected_mod_index(), 1);
    EXPECT_FALSE(spacers[1]->is_highlighted());
    EXPECT_FLOAT_EQ(spacers[1]->get_height(), 0);
    EXPECT_FLOAT_EQ(spacers.back()->get_height(), 0);
    frame();

    // Entry 0 dropped below entry 2 (of four, position 2): set_mod_index gets 2.
    drag(m, 0, DragPhase::Start, 300);
    // The old tops still fit, because the drop before this left the order unchanged.
    drag(m, 0, DragPhase::Move, 300 + (t[2] - t[0]) + 5);
    EXPECT_EQ(m->get_drag_index(), 2u);
    drag(m, 0, DragPhase::End, 300 + (t[2] - t[0]) + 5);
    // The position counts the list without the dragged mod: taking a out leaves b, c, d, and
    // putting it at 2 gives b, c, a, d.
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "c", "a", "d"}));
    frame();
    EXPECT_EQ(inner(entries[0]->get_view()->get_name_label()), "Mod B");
    EXPECT_EQ(inner(entries[2]->get_view()->get_name_label()), "Mod A");
    // The selection follows the moved mod to its new position and does not stay on the old index.
    EXPECT_EQ(m->get_selected_mod_index(), 2);
    EXPECT_EQ(inner(m->get_details_panel()->get_title_label()), "Mod A");
    EXPECT_FALSE(shown(m->get_drag_view()));
    EXPECT_TRUE(shown(entries[0]));
}

TEST_F(ModMenuTest, ARunningGameAndBlocksLockTheControls) {
    // The blocked version is 1.0.0, which bad.kvx has too, since a fixture mod without a version
    // gets that one.
    kravel::mods::add_blocked_mod("bad", 2, kravel::Version(1, 0, 0));
    // Code content cannot be switched while the game runs.
    scan({{"code.kvx", "code", "Code Mod", "1.0.0", "", -1, {{"mod_syms.bin", "syms"}}},
          {"bad.kvx", "bad", "Bad Mod"},
          {"free.kvx", "free", "Free Mod"}});
    ModMenu* m = build();
    ASSERT_EQ(m->get_mod_details().size(), 3u);
    // Looks the mod up by id, so the test does not depend on the order in which the scan lists the
    // three.
    auto select = [&](const std::string& id) {
        for (uint32_t i = 0; i < m->get_mod_details().size(); ++i)
            if (m->get_mod_details()[i].mod_id == id) in(context, [&] { m->mod_selected(i); });
    };
    Toggle* toggle = m->get_details_panel()->get_enable_toggle();
    select("bad");
    frame();
    EXPECT_FALSE(toggle->is_enabled());
    EXPECT_EQ(inner(m->get_details_panel()->get_enable_label()),
              "This version of the mod is known to cause issues. Please update it");
    select("code");
    EXPECT_TRUE(toggle->is_enabled());
    EXPECT_TRUE(m->get_install_mods_button()->is_enabled());

    menu_game_started = true;
    // The menu does not watch the flag: the locked buttons appear after a queued update and the
    // frame that runs it.
    queue_mod_menu_update();
    frame();
    EXPECT_FALSE(m->get_install_mods_button()->is_enabled());
    EXPECT_FALSE(m->get_refresh_button()->is_enabled());
    EXPECT_TRUE(m->get_open_folder_button()->is_enabled());
    EXPECT_FALSE(toggle->is_enabled());
    // This mod has no mod_syms.bin, so it can still be switched during the game. Selecting it
    // updates the toggle at once, without a frame.
    select("free");
    EXPECT_TRUE(m->get_mod_details()[m->get_selected_mod_index()].runtime_toggleable);
    EXPECT_TRUE(toggle->is_enabled());
}

TEST_F(ModMenuTest, TheConfigurationModalClosesOnBackSavesAndSwitchesTheTexturePack) {
    scan({{"hd.kvx", "hd", "HD Mod", "1.0.0", pack_option}});
    ModMenu* m = build();
    ASSERT_TRUE(m->get_details_panel()->get_configure_button()->is_enabled());
    Modal* modal = get_mod_config_modal();
    ASSERT_NE(modal, nullptr);
    // Looked up at each call, so the tests hold no pointer across a reopening. The left part of
    // the header has the button at 0 and the mod's name at 1.
    auto back_button = [&] { return static_cast<Button*>(modal->header->left->get_children().at(0)); };
    auto focused = [&] {
        Element* e = nullptr;
        in(modal->context, [&] { e = modal->context.get_focused_element(); });
        return e;
    };
    auto back = [&] { in(modal->context, [&] { modal->process_event({EventType::MenuAction, EventMenuAction{MenuAction::Back}}); }); };

    // Value 0 (Off), then close with the focus on "Back": one Back closes.
    kravel::mods::set_mod_config_value("hd", "_kravel_texture_pack_enabled", uint32_t(0));
    in(context, [&] { m->mod_configure_requested(); });
    frame();
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_EQ(inner(back_button()->get_label()), "Back");
    EXPECT_EQ(inner(modal->header->left->get_children().at(1)), "HD Mod");
    EXPECT_EQ(focused(), back_button());
    back();
    EXPECT_FALSE(modal->get_is_open());
    // The value went from the default On to Off, so this close has a change to write.
    EXPECT_TRUE(fs::exists(root / "data" / "mod_config" / "hd.json"));
    kravelui::renderer::TexturePackSets sets;
    sets.secondaryDisabledTexturePacks.clear();
    // A value is returned when actions were queued, and they are applied to the sets passed in.
    // Off puts the mod's id among the disabled packs.
    ASSERT_TRUE(kravelui::renderer::take_texture_pack_actions(sets).has_value());
    EXPECT_TRUE(sets.secondaryDisabledTexturePacks.contains("hd"));
    // Closing gives the focus back to the button in the menu's own context that opened the modal.
    EXPECT_EQ(m->get_details_panel()->get_configure_button(), [&] {
        Element* e = nullptr;
        in(context, [&] { e = context.get_focused_element(); });
        return e;
    }());

    // Value 1 (On), the focus on an option row: the first Back moves to "Back", the next closes.
    kravel::mods::set_mod_config_value("hd", "_kravel_texture_pack_enabled", uint32_t(1));
    in(context, [&] { m->mod_configure_requested(); });
    frame();
    Element* page = modal->body->get_children().at(0);
    Element* any_row = nullptr;
    std::vector<Element*> stack{page};
    // Walks the page depth first and stops at the first element that can take focus. The page
    // itself is left out, since the test needs the focus on something inside it.
    while (!stack.empty() && !any_row) {
        Element* e = stack.back();
        stack.pop_back();
        if (e != page && e->get_focusability() == 1) any_row = e;
        for (Element* c : e->get_children()) stack.push_back(c);
    }
    ASSERT_NE(any_row, nullptr);
    in(modal->context, [&] { any_row->focus(); });
    back();
    EXPECT_TRUE(modal->get_is_open());
    EXPECT_EQ(focused(), back_button());
    back();
    EXPECT_FALSE(modal->get_is_open());
    // The sets from the first close are reused and still contain "hd", so the check below proves
    // that On removes the id, not just that it adds none.
    ASSERT_TRUE(kravelui::renderer::take_texture_pack_actions(sets).has_value());
    EXPECT_FALSE(sets.secondaryDisabledTexturePacks.contains("hd"));
}

// A close writes the mod's configuration only when a value differs from its file (a mod's defaults
// are never written for nothing); a close that cannot write reports it once and puts the file's
// values back, so the closes after it neither write nor report.
TEST_F(ModMenuTest, ClosingTheConfigurationWritesItOnlyAfterAChangeAndReportsAFailedWriteOnce) {
    AlertRecorder alerts;
    scan({{"hd.kvx", "hd", "HD Mod", "1.0.0", pack_option}});
    ModMenu* m = build();
    Modal* modal = get_mod_config_modal();
    // Kept for the whole test, which is fine because nothing here rescans: a rescan replaces the
    // configurations and would free this one.
    kravel::config::Config* config = kravel::mods::get_mod_config("hd");
    ASSERT_NE(config, nullptr);
    const fs::path file = root / "data" / "mod_config" / "hd.json", backup = root / "data" / "mod_config" / "hd.json.bak";
    // Opens the modal, sets the levels one after the other and closes it, so what counts for
    // saving is the last one. The values go straight into the configuration while the page is
    // open.
    const auto open_and_close = [&](std::vector<double> levels) {
        in(context, [&] { m->mod_configure_requested(); });
        frame();
        ASSERT_TRUE(modal->get_is_open());
        for (double level : levels) config->set_option_value("level", level);  // as the page's row sets it
        in(modal->context, [&] { modal->close(); });
        frame();
        EXPECT_FALSE(modal->get_is_open());
    };
    const auto stored_level = [&] { return nlohmann::json::parse(test::read_text_file(file)).at("storage").at("level"); };

    open_and_close({});
    open_and_close({});
    EXPECT_FALSE(fs::exists(file));
    // A value set and set back is no change either.
    open_and_close({5, 3});
    // The level ended at 3, its default, so the close compared the final values and did not count
    // the two edits.
    EXPECT_FALSE(fs::exists(file));

    open_and_close({7});
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored_level(), 7);
    // Written once: a second write would have made the backup.
    open_and_close({});
    open_and_close({});
    EXPECT_FALSE(fs::exists(backup));

    // This folder is never created, so the write of the next close fails.
    kravel::set_app_folder_path(root / "gone");
    open_and_close({9});
    EXPECT_EQ(alerts.headers, std::vector<std::string>{"Settings Not Saved"});
    // The rejected 9 is gone and the 7 from the file is back. With 9 left in place, each later
    // close would see a difference, try to write and report again.
    EXPECT_EQ(config->get_option_value("level"), kravel::config::ConfigValueVariant(7.0)) << "the file's value";
    open_and_close({});
    open_and_close({});
    EXPECT_EQ(alerts.headers.size(), 1u);
    kravel::set_app_folder_path(root / "data");
    open_and_close({});
    // With a folder that can be written again, nothing is left over to save: no second write made
    // a backup, and the stored level is still 7.
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(stored_level(), 7);
}

TEST_F(ModMenuTest, AnEmptiedRegistryMakesConfigureAndItsCloseDoNothing) {
    scan({{"hd.kvx", "hd", "HD Mod", "1.0.0", pack_option}});
    ModMenu* m = build();
    Modal* modal = get_mod_config_modal();
    in(context, [&] { m->mod_configure_requested(); });
    frame();
    ASSERT_TRUE(modal->get_is_open());
    // An overwrite empties the registry until the rescan: closing saves nothing and queues nothing.
    kravel::mods::clear_mods();
    in(modal->context, [&] { modal->close(); });
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_FALSE(fs::exists(root / "data" / "mod_config" / "hd.json"));
    kravelui::renderer::TexturePackSets sets;
    // SetUp emptied the queue, so no value here means that this close queued nothing.
    EXPECT_FALSE(kravelui::renderer::take_texture_pack_actions(sets).has_value());
    // Asking for the configuration of a mod the registry no longer has leaves the modal closed.
    in(context, [&] { m->mod_configure_requested(); });
    EXPECT_FALSE(modal->get_is_open());
}

TEST_F(ModMenuTest, ARescanClosesAnOpenConfigurationSavingTheEditedMod) {
    scan({{"a.kvx", "a", "Mod A", "1.0.0", pack_option}, {"b.kvx", "b", "Mod B", "1.0.0", pack_option}});
    ModMenu* m = build();
    Modal* modal = get_mod_config_modal();
    // The second mod is chosen on purpose: if the close saved the first or the newly selected one,
    // a.json would appear.
    in(context, [&] { m->mod_selected(1); });
    in(context, [&] { m->mod_configure_requested(); });
    frame();
    ASSERT_TRUE(modal->get_is_open());
    // Differs from the default 3, so the forced close has something to write.
    kravel::mods::get_mod_config("b")->set_option_value("level", 4.0);
    // A drop's rescan replaces every configuration: the page showing B's closes first, writing
    // its change.
    update_mod_list(true);
    frame();
    // One more frame after the update, drawn when the configurations have been replaced, shows
    // that nothing still uses the old ones.
    frame();
    EXPECT_FALSE(modal->get_is_open());
    EXPECT_FALSE(is_context_shown(modal->context));
    EXPECT_EQ(m->get_selected_mod_index(), 0);
    EXPECT_TRUE(fs::exists(root / "data" / "mod_config" / "b.json"));
    EXPECT_FALSE(fs::exists(root / "data" / "mod_config" / "a.json"));
    // The captured mod, not the selection, is what a close saves.
    fs::remove(root / "data" / "mod_config" / "b.json");
    // The modal opens for b, then the selection moves to a while it is open, and both get a
    // changed level. With b.json deleted just before, its return proves a new write, and the
    // missing a.json shows that the selection was not used.
    in(context, [&] { m->mod_selected(1); });
    in(context, [&] { m->mod_configure_requested(); });
    in(context, [&] { m->mod_selected(0); });
    kravel::mods::get_mod_config("a")->set_option_value("level", 5.0);
    kravel::mods::get_mod_config("b")->set_option_value("level", 6.0);
    in(modal->context, [&] { modal->close(); });
    EXPECT_TRUE(fs::exists(root / "data" / "mod_config" / "b.json"));
    EXPECT_FALSE(fs::exists(root / "data" / "mod_config" / "a.json"));
    // A page left in the closed modal would poll the configuration the next rescan frees.
    ASSERT_FALSE(modal->body->get_children().empty());
    update_mod_list(true);
    frame();
    // The rescan also empties a modal that is already closed. The frame after it draws with the
    // page gone.
    EXPECT_TRUE(modal->body->get_children().empty());
    frame();
}

TEST_F(ModMenuTest, OpenModsFolderHandsTheAbsoluteFolderToXdgOpen) {
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    const fs::path record = root / "opened.txt";
    // The script writes its argument to a temporary name and renames it, so the record appears
    // complete and the waiting loop cannot read half of it. printf with '%s' adds no line break,
    // which lets the text be compared exactly.
    test::write_text_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".tmp' && mv '" +
                                                record.string() + ".tmp' '" + record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string, because the pointer from getenv may become invalid at the setenv
    // below. The script's folder goes in front of the old value, so it is found before a real
    // xdg-open.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    const fs::path cwd = fs::current_path();
    // The relative folder "data" is resolved against the current folder, which therefore has to be
    // the test's root during the call.
    fs::current_path(root);
    kravel::set_app_folder_path("data");  // relative: the menu makes it absolute
    ModMenu::open_mods_folder();
    // The current folder and PATH belong to the whole process, so they are put back before the
    // first assertion that could end the test early.
    fs::current_path(cwd);
    setenv("PATH", old_path.c_str(), 1);
    // The script runs as its own process, so its record may come later. The loop waits up to 3000
    // times 10 ms, which is 30 seconds, and stops as soon as the file is there.
    for (int i = 0; i < 3000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(record));
    EXPECT_EQ(test::read_text_file(record), (root / "data" / "mods").string());
}

} // namespace
} // namespace kravelui
