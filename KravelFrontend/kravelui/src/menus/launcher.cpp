/*
 * Builds the start screen: background, title, version, a list of game options and, when needed, a
 * list of game modes. A single state object holds the context, the menu and two optional hooks;
 * init_launcher_menu fills it and update_launcher_menu is called again and again afterwards.
 * Pressing the start option leads to a ROM dialog, to the game mode list or straight into the
 * game, depending on the ROM and the enabled mods. The two lists take turns on screen, with
 * LauncherMenu hiding one as it shows the other. Much of the code relies on the current game's mod
 * id having been set first.
 */
#include <kravelui/menus/launcher.h>

#include <kravelui/config/program_config.h>
#include <kravelui/core/ui_services.h>
#include <kravelui/core/ui_state.h>
#include <kravelui/menus/config_modal.h>
#include <kravelui/menus/menus.h>

#include "kravel/game.h"
#include "kravel/mods/mods.h"
#include "kravel/rom_image.h"

namespace kravelui {

using theme::color;

namespace {

struct LauncherState {
    ContextId context;
    LauncherMenu* menu = nullptr;
    std::function<void(LauncherMenu*)> init_callback;
    std::function<void(LauncherMenu*)> update_callback;
};
// The state is created on first use, so hooks can be registered before init_launcher_menu has run.
LauncherState& launcher_state() {
    static LauncherState state;
    return state;
}

} // namespace

// Codes 1 to 6 have a text. Zero, which select_rom treats as success, and unknown codes fall to
// the default, so the caller checks the range before showing a message.
const char* rom_select_message(int code) {
    switch (code) {
    case 1: return "Failed to open ROM file.";
    case 2: return "This is not a valid ROM file.";
    case 3: return "This ROM is not the correct game.";
    case 4: return "This game isn't supported yet.";
    case 5: return "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version of the game.";
    case 6: return "An unknown error has occurred.";
    default: return "";
    }
}

// ---- Launcher --------------------------------------------------------------------------------

void init_launcher_menu() {
    LauncherState& s = launcher_state();
    s.context = create_context();
    // Elements are created while the context is open, and the init hook runs inside the same open
    // and close pair. A registered hook replaces the default options, so it has to add its own.
    s.context.open();
    s.menu = s.context.create_element<LauncherMenu>(&s.context.get_root_element(), s.context);
    if (s.init_callback) s.init_callback(s.menu);
    else s.menu->add_default_game_options_menu();
    s.context.close();
}

void update_launcher_menu() {
    LauncherState& s = launcher_state();
    // Calls made before init_launcher_menu do nothing, so the order of start-up and the first
    // update does not matter.
    if (s.menu == nullptr) return;
    s.context.open();
    if (s.update_callback) s.update_callback(s.menu);
    s.context.close();
    // The automatic start hides nothing itself: a launcher still on screen would stay over the
    // running game.
    if (menu_runtime().is_game_started() && is_context_shown(s.context)) hide_context(s.context);
}

ContextId get_launcher_context_id() { return launcher_state().context; }
LauncherMenu* get_launcher_menu() { return launcher_state().menu; }
// Has an effect only if it is called before init_launcher_menu, which reads the hook once. The
// update hook is read on every update and can be set or replaced later.
void register_launcher_init_callback(std::function<void(LauncherMenu*)> callback) {
    launcher_state().init_callback = std::move(callback);
}
void register_launcher_update_callback(std::function<void(LauncherMenu*)> callback) {
    launcher_state().update_callback = std::move(callback);
}

// The background is created first and the other parts follow, so they are drawn over it. The
// title's -50 percent shift in both directions puts its centre, not its corner, at half the width
// and a quarter of the height.
LauncherMenu::LauncherMenu(ResourceId id, Element* parent, ContextId context_)
    : Element(id, parent, 0, "div", false), context(context_) {
    set_position(Position::Relative);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    set_background_color(color::Background1);

    background_container = context.create_element(this, 0, "div", false);
    background_container->set_position(Position::Absolute);
    background_container->set_top(0.0f, Unit::Dp);
    background_container->set_left(0.0f, Unit::Dp);
    background_container->set_height(100.0f, Unit::Percent);
    background_container->set_width(100.0f, Unit::Percent);

    content_container = context.create_element(this, 0, "div", false);
    content_container->set_position(Position::Absolute);
    content_container->set_inset(24.0f, Unit::Dp);

    title_container = context.create_element(this, 0, "div", false);
    title_container->set_position(Position::Absolute);
    title_container->set_top(25.0f, Unit::Percent);
    title_container->set_left(50.0f, Unit::Percent);
    title_container->set_translate_2D(-50.0f, -50.0f, Unit::Percent);
    title_container->set_width_auto();
    title_container->set_height_auto();
    title_label = context.create_element<Label>(title_container, programconfig::get_program_name(), theme::Typography(0));
    title_label->set_color(color::Primary);

    version_label = context.create_element<Label>(this, std::string("v").append(kravel::get_project_version().to_string()),
                                                  LabelStyle::Normal);
    version_label->set_position(Position::Absolute);
    version_label->set_bottom(4.0f, Unit::Dp);
    version_label->set_left(4.0f, Unit::Dp);
}

// Replaces any earlier background, since the container is emptied before the new image is created.
// A pointer returned by an earlier call must not be used after this one. The image fills the
// width, keeps its own height and is centred vertically.
Svg* LauncherMenu::set_background_svg(const std::string& path) {
    if (background_svg != nullptr) {
        background_container->clear_children();
        background_svg = nullptr;
    }
    background_svg = context.create_element<Svg>(background_container, path);
    background_svg->set_position(Position::Absolute);
    background_svg->set_top(50.0f, Unit::Percent);
    background_svg->set_left(0.0f, Unit::Dp);
    background_svg->set_height_auto();
    background_svg->set_width(100.0f, Unit::Percent);
    background_svg->set_translate_2D(0.0f, -50.0f, Unit::Percent);
    return background_svg;
}

// The label is a child of the container and goes with it, so both pointers are cleared. A second
// call then returns at once.
void LauncherMenu::remove_title() {
    if (title_container == nullptr) return;
    remove_child(title_container->get_resource_id(), true);
    title_container = nullptr;
    title_label = nullptr;
}

// The launcher holds one options menu at a time. Calling this again removes the earlier one, so
// pointers to it or to its options become invalid.
GameOptionsMenu* LauncherMenu::add_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                                     const std::string& display_name, ThumbnailView thumbnail,
                                                     GameOptionsMenuLayout layout) {
    // A previous menu is destroyed with its elements.
    if (game_options_menu != nullptr) content_container->remove_child(game_options_menu->get_resource_id(), true);
    game_options_menu = context.create_element<GameOptionsMenu>(content_container, game_id, mod_game_id, display_name,
                                                               thumbnail, layout);
    // Sets the mod id for the code that reads it through get_game_mod_id, such as the game mode
    // list.
    update_game_mod_id(mod_game_id);
    return game_options_menu;
}

// Uses only the first registered game, and returns null when none is registered; the launcher then
// has no options menu, which the other methods check for.
GameOptionsMenu* LauncherMenu::add_default_game_options_menu() {
    const std::vector<kravel::GameEntry> games = kravel::registered_games();
    if (games.empty()) return nullptr;
    // This refers into the local vector games, so it must not be kept after the function returns.
    const kravel::GameEntry& entry = games.front();
    GameOptionsMenu* menu =
        add_game_options_menu(entry.game_id, entry.mod_game_id, entry.display_name, {}, GameOptionsMenuLayout::Center);
    update_game_mod_id(entry.mod_game_id);
    menu->add_default_options();
    return menu;
}

void LauncherMenu::show_game_mode_menu(const std::string& game_id, const std::string& display_name,
                                       ThumbnailView thumbnail) {
    if (game_options_menu) game_options_menu->hide();
    // The mode list is created on first use and kept. Later calls refill it through set_game
    // instead of building a second one.
    if (game_mode_menu == nullptr) game_mode_menu = context.create_element<GameModeMenu>(this);
    game_mode_menu->set_game(game_id, display_name, thumbnail);
}

// Going back hides the mode list and frees its images, since the next set_game loads them again.
// The options menu is shown before its start option is focused, so the focus goes to something
// visible. Starting a chosen mode also passes through here.
void LauncherMenu::hide_game_mode_menu() {
    if (game_mode_menu != nullptr) {
        game_mode_menu->hide();
        game_mode_menu->release_thumbnails();
    }
    if (game_options_menu) {
        game_options_menu->show();
        if (GameOption* start = game_options_menu->get_start_option()) start->focus();
    }
}

// ---- Game options ----------------------------------------------------------------------------

GameOptionsMenu::GameOptionsMenu(ResourceId id, Element* parent, std::string game_id_, std::string mod_game_id_,
                                 std::string display_name_, ThumbnailView thumbnail_, GameOptionsMenuLayout layout_)
    : Element(id, parent, 0, "div", false), game_id(std::move(game_id_)), mod_game_id(std::move(mod_game_id_)),
      display_name(std::move(display_name_)), thumbnail(thumbnail_), layout(layout_) {
    // The ROM is checked once, when the menu is built. After that rom_valid changes only when
    // start_action has a ROM accepted, so a ROM removed meanwhile is not noticed here.
    rom_valid = kravel::is_rom_valid(game_id);
    set_position(Position::Absolute);
    set_display(Display::Flex);
    set_height_auto();
    set_width(50.0f, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_gap(8.0f, Unit::Dp);
    set_align_items(AlignItems::Center);
    set_as_navigation_container(NavigationType::VerticalList);
    set_nav_wrapping(true);
    switch (layout) {
    case GameOptionsMenuLayout::Left:
        set_left(24.0f, Unit::Dp);
        set_bottom(24.0f, Unit::Dp);
        break;
    case GameOptionsMenuLayout::Center:
        // The menu is half the parent's width. Starting at 50 percent and moving back by half of
        // its own width makes it span 25 to 75 percent.
        set_left(50.0f, Unit::Percent);
        set_bottom(25.0f, Unit::Percent);
        set_translate_2D(-50.0f, 0.0f, Unit::Percent);
        break;
    case GameOptionsMenuLayout::Right:
        set_right(24.0f, Unit::Dp);
        set_bottom(24.0f, Unit::Dp);
        break;
    }
}

GameOption* GameOptionsMenu::add_option(const std::string& title, std::function<void()> on_pressed) {
    GameOption* option = get_current_context().create_element<GameOption>(this, title, std::move(on_pressed), layout);
    options.push_back(option);
    return option;
}

GameOption* GameOptionsMenu::add_start_game_or_load_rom_option(const std::string& load_rom_title,
                                                               const std::string& start_game_title) {
    // The option is created without a callback because the callback needs the pointer to the
    // option itself; it is set just below. The title reflects the ROM state at this moment and is
    // changed later by start_action.
    GameOption* option = add_option(rom_valid ? start_game_title : load_rom_title, nullptr);
    option->set_as_primary_focus(true);
    get_current_context().set_autofocus_element(option);
    option->set_pressed_callback([this, option, start_game_title] { start_action(option, start_game_title); });
    // Remembered so that leaving the game mode list can return the focus to this option.
    start_option = option;
    return option;
}

// With a valid ROM this either opens the mode list or starts the game. Without one it opens the
// file dialog, and an accepted ROM only changes the title: the game starts on the next press. For
// example, two enabled mode mods lead to the list, none leads straight to the game.
void GameOptionsMenu::start_action(GameOption* option, const std::string& start_game_title) {
    if (rom_valid) {
        // Must come before the mode list is shown, because make_options finds its mods through the
        // current mod id.
        update_game_mod_id(mod_game_id);
        if (kravel::mods::count_custom_game_mode_mods(mod_game_id, false) > 0) {
            if (LauncherMenu* launcher = get_launcher_menu()) launcher->show_game_mode_menu(game_id, display_name, thumbnail);
            return;
        }
        menu_runtime().start_game(game_id, "");
        hide_all_contexts();
        return;
    }
    select_rom([this, option, start_game_title](bool accepted) {
        if (!accepted) return;
        rom_valid = true;
        // The answer comes from a dialog callback, when the context may or may not be open. It is
        // closed again only if this call opened it, so an outer open and close pair is not cut
        // short.
        const bool opened = get_launcher_context_id().open_if_not_already();
        option->set_title(start_game_title);
        if (opened) get_launcher_context_id().close();
    });
}

// The dialog's answer calls on_done once on each path: true only for code 0, false for a cancelled
// dialog or a refused ROM.
void GameOptionsMenu::select_rom(std::function<void(bool)> on_done) {
    // The id is copied so that the dialog callback does not need to read it from this menu later.
    const std::string id = game_id;
    open_file_dialog([id, on_done](bool chosen, const std::filesystem::path& path) {
        if (!chosen) {
            on_done(false);
            return;
        }
        const int code = int(kravel::select_rom(path, id));
        if (code == 0) {
            on_done(true);
            return;
        }
        // Codes outside 1 to 6 have no text, so they fail without a message box.
        if (code >= 1 && code <= 6) message_box(rom_select_message(code));
        on_done(false);
    });
}

GameOption* GameOptionsMenu::add_settings_tab_option(const std::string& title, const char* tab_id) {
    // Only the pointer tab_id is captured, so the characters must outlive the option. The callers
    // below pass string literals, which last for the whole program.
    return add_option(title, [this, tab_id] {
        update_game_mod_id(mod_game_id);
        config::open_config_tab(tab_id);
        // Everything is hidden before the settings window opens. In the opposite order the window
        // would be hidden along with the launcher. open_config_tab comes first and throws if that
        // window has not been created, leaving the launcher on screen.
        hide_all_contexts();
        config::open_config_modal();
    });
}

GameOption* GameOptionsMenu::add_setup_controls_option(const std::string& title) {
    return add_settings_tab_option(title, "controls");
}
GameOption* GameOptionsMenu::add_settings_option(const std::string& title) {
    return add_settings_tab_option(title, "general");
}
GameOption* GameOptionsMenu::add_mods_option(const std::string& title) { return add_settings_tab_option(title, "mods"); }
GameOption* GameOptionsMenu::add_exit_option(const std::string& title) {
    return add_option(title, [] { menu_runtime().quit(); });
}

// The options appear in the order they are added, with the start option first; that one also takes
// the initial focus.
void GameOptionsMenu::add_default_options() {
    add_start_game_or_load_rom_option("Load ROM", "Start Game");
    add_setup_controls_option("Controls");
    add_settings_option("Settings");
    add_mods_option("Mods");
    add_exit_option("Exit");
}

GameOption::GameOption(ResourceId id, Element* parent, std::string title_, std::function<void()> on_pressed,
                       GameOptionsMenuLayout layout)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "button", false),
      title(std::move(title_)), pressed_callback(std::move(on_pressed)) {
    set_opacity(1.0f);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    switch (layout) {
    case GameOptionsMenuLayout::Left: set_justify_content(JustifyContent::FlexStart); break;
    case GameOptionsMenuLayout::Center: set_justify_content(JustifyContent::Center); break;
    case GameOptionsMenuLayout::Right: set_justify_content(JustifyContent::FlexEnd); break;
    }
    set_height_auto();
    disabled_style.set_tab_index_none();
    disabled_style.set_cursor(Cursor::None);
    // Built from the member, because the constructor argument has already been moved from.
    title_label = get_current_context().create_element<Label>(this, title, theme::Typography(3));
    set_width(100.0f, Unit::Percent);
    set_padding(16.0f, Unit::Dp);
    set_border_radius(theme::border_radius_sm, Unit::Dp);
    set_background_color(color::Transparent);
    set_color(color::TextDim);
    hover_style.set_background_color(color::Elevated);
    hover_style.set_color(color::TextActive);
    focus_style.set_background_color(color::Elevated);
    focus_style.set_color(color::TextActive);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_background_color(color::Transparent);
    // Applies only when hover and disabled are both on. It puts back the transparent background,
    // so a disabled option does not light up under the pointer as an enabled one does.
    hover_disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_background_color(color::Transparent);
    // The styles are passed by address and changed later, so they are members and live as long as
    // the option.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, {"hover", "disabled"});
}

GameOption::~GameOption() = default;

// The stored title and the label must change together. start_action does this with the launcher
// context open.
void GameOption::set_title(std::string t) {
    title = std::move(t);
    title_label->set_text(title);
}

void GameOption::set_pressed_callback(std::function<void()> callback) { pressed_callback = std::move(callback); }

void GameOption::process_event(const Event& event) {
    // ButtonStates updates the shared button styles and returns true when the event counts as a
    // press. The callback runs before the switch below, so an event that presses the option can
    // still be handled there as well.
    if (ButtonStates::handle(*this, event) && pressed_callback) pressed_callback();
    switch (event.type) {
    case EventType::Focus:
        if (std::get<EventFocus>(event.variant).active) queue_update();
        break;
    case EventType::Update:
        // Each pass recolours the focus style, applies it and queues the next pass, which makes
        // the text pulse. When the focus is lost, the pending pass finds the style off and the
        // chain ends.
        if (is_style_enabled("focus")) {
            focus_style.set_color(get_pulse_color(750));
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

// ---- Game mode menu --------------------------------------------------------------------------

GameModeMenu::GameModeMenu(ResourceId id, Element* parent) : Element(id, parent, event_bit(EventType::MenuAction), "div", false) {
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_position(Position::Absolute);
    set_left(0.0f, Unit::Dp);
    set_top(0.0f, Unit::Dp);
    set_height(100.0f, Unit::Percent);
    set_width(100.0f, Unit::Percent);
    set_background_color(color::ModalOverlay);

    ContextId c = get_current_context();
    // The body stacks a header, a scrolling list and a footer. The list may grow to 612 dp, so
    // with 112 each for header and footer the body reaches at most 836 dp; longer lists scroll
    // inside.
    body_container = c.create_element(this, 0, "div", false);
    body_container->set_position(Position::Relative);
    body_container->set_height_auto();
    body_container->set_width(100.0f, Unit::Percent);
    body_container->set_max_width(1376.0f, Unit::Dp);
    body_container->set_as_navigation_container(NavigationType::VerticalList);

    Element* header = c.create_element(body_container, 0, "div", false);
    header->set_display(Display::Flex);
    header->set_align_items(AlignItems::Center);
    header->set_justify_content(JustifyContent::Center);
    header->set_height(112.0f, Unit::Dp);
    header->set_width(100.0f, Unit::Percent);
    header->set_gap(16.0f, Unit::Dp);

    Element* scroll = c.create_element(body_container, 0, "div", false);
    scroll->set_position(Position::Relative);
    scroll->set_height_auto();
    scroll->set_max_height(612.0f, Unit::Dp);
    scroll->set_width(100.0f, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);

    options_container = c.create_element(scroll, 0, "div", false);
    options_container->set_position(Position::Relative);
    options_container->set_height_auto();
    options_container->set_width(100.0f, Unit::Percent);
    options_container->set_as_navigation_container(NavigationType::VerticalList);

    Element* footer = c.create_element(body_container, 0, "div", false);
    footer->set_display(Display::Flex);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_align_items(AlignItems::Center);
    footer->set_height(112.0f, Unit::Dp);
    footer->set_width(100.0f, Unit::Percent);
    footer->set_as_navigation_container(NavigationType::HorizontalList);

    c.create_element<Label>(header, "Select Game Mode", LabelStyle::Large);

    Element* footer_start = c.create_element(footer, 0, "div", false);
    footer_start->set_flex_grow(1.0f);
    footer_start->set_flex_shrink(1.0f);
    footer_start->set_flex_basis_auto();
    footer_start->set_display(Display::Flex);
    footer_start->set_flex_direction(FlexDirection::Row);
    footer_start->set_justify_content(JustifyContent::FlexStart);
    footer_start->set_align_items(AlignItems::Center);

    Button* back = c.create_element<Button>(footer_start, "Go back", ButtonStyle::Basic, 48);
    back->set_width_auto();
    back->set_white_space(WhiteSpace::Nowrap);
    // The launcher is looked up at press time instead of being captured. The Back menu action
    // takes the same route, so both ways of leaving behave alike.
    back->add_pressed_callback([] {
        if (LauncherMenu* launcher = get_launcher_menu()) launcher->hide_game_mode_menu();
    });
}

GameModeMenu::~GameModeMenu() { release_thumbnails(); }

// Releases exactly the images that make_options queued, as only those names are in the set.
// Clearing the set makes repeated calls harmless, which matters because hiding, rebuilding and
// destroying the list all come here.
void GameModeMenu::release_thumbnails() {
    for (const std::string& source : loaded_thumbnails) release_image(source);
    loaded_thumbnails.clear();
}

// Only the old rows are removed here. The new ones are made on the next Update event, so until
// then options is empty and needs_rebuild is set.
void GameModeMenu::set_game(const std::string& game_id_, const std::string& display_name_, ThumbnailView thumbnail_) {
    game_id = game_id_;
    display_name = display_name_;
    thumbnail = thumbnail_;
    show();
    options_container->clear_children();
    options.clear();
    needs_rebuild = true;
    queue_update();
}

void GameModeMenu::process_event(const Event& event) {
    if (event.type == EventType::MenuAction) {
        const MenuAction action = std::get<EventMenuAction>(event.variant).action;
        if (action == MenuAction::Back || action == MenuAction::Toggle) {
            if (LauncherMenu* launcher = get_launcher_menu()) launcher->hide_game_mode_menu();
        }
        // Other menu actions are dropped here and do not reach the update code below.
        return;
    }
    if (event.type != EventType::Update) return;
    // A rebuild takes priority over the scroll countdown, so a set_game during the countdown
    // starts it afresh.
    if (needs_rebuild) {
        make_options();
        needs_rebuild = false;
        // The countdown leaves the new rows two further updates before the selected one is
        // scrolled to: the first lowers it to 1 and queues another, the second reaches 0 and
        // scrolls.
        scroll_delay = 2;
        queue_update();
    } else if (scroll_delay > 0) {
        --scroll_delay;
        if (scroll_delay == 0) {
            for (GameModeOption* option : options) {
                if (option->get_mode_id() == selected_mode_id) {
                    option->scroll_into_view(false);
                    break;
                }
            }
        } else {
            queue_update();
        }
    }
}

void GameModeMenu::make_options() {
    // The images of the previous list go first, as the set is filled again below for the new game.
    release_thumbnails();
    // The id is stored before the start, because start_selected_game_mode reads it from the
    // member.
    auto on_selected = [this](const std::string& mode_id) {
        selected_mode_id = mode_id;
        start_selected_game_mode();
    };
    selected_mode_id.clear();
    const std::string latest = kravel::mods::get_latest_game_mode();
    ContextId c = get_current_context();

    const std::string base_source = "?/game/" + game_id + "/thumb";
    if (!thumbnail.empty()) {
        // The bytes are copied into a vector for the queue. A game without a thumbnail queues
        // nothing, and its row still refers to the image name.
        queue_image_from_bytes_file(base_source, std::vector<char>(thumbnail.begin(), thumbnail.end()));
        loaded_thumbnails.insert(base_source);
    }
    GameModeOption* base = c.create_element<GameModeOption>(options_container, on_selected, "", display_name, base_source);
    // The plain game is the first row, ahead of the mods, and is the fallback when the last used
    // mode is not in the list.
    options.push_back(base);

    bool matched = false;
    for (const kravel::mods::ModDetails& details : kravel::mods::get_all_mod_details(get_game_mod_id())) {
        if (!details.custom_gamemode) continue;
        // A game mode is listed if it was enabled by the user or is enabled automatically; a mod
        // that is neither is left out, even if it was the last one played.
        if (!kravel::mods::is_mod_enabled(details.mod_id) && !kravel::mods::is_mod_auto_enabled(details.mod_id)) continue;
        const std::vector<char>& bytes = kravel::mods::get_mod_thumbnail(details.mod_id);
        const std::string source = "?/mods/" + details.mod_id + "/thumb";
        if (!bytes.empty()) {
            queue_image_from_bytes_file(source, bytes);
            loaded_thumbnails.insert(source);
        }
        GameModeOption* option =
            c.create_element<GameModeOption>(options_container, on_selected, details.mod_id, details.display_name, source);
        options.push_back(option);
        if (!latest.empty() && details.mod_id == latest) {
            // The flag must be set before focus(), because the row reads and clears it while
            // handling the Focus event.
            option->initial_selection = true;
            matched = true;
            option->focus();
        }
    }
    if (!matched) {
        base->initial_selection = true;
        base->focus();
    } else {
        // Lets the countdown in process_event find the row to scroll to. It is set only after a
        // match, so a mode that is no longer listed is not kept as the selection.
        selected_mode_id = latest;
    }
}

void GameModeMenu::start_selected_game_mode() {
    // Leaving the list first means the launcher shows its normal options when it appears again
    // after the game. The rows are only hidden, not destroyed, so the pressed row is still valid
    // when this call returns to it.
    if (LauncherMenu* launcher = get_launcher_menu()) launcher->hide_game_mode_menu();
    menu_runtime().start_game(game_id, selected_mode_id);
    hide_all_contexts();
}

GameModeOption::GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> on_pressed,
                               std::string mode_id_, std::string name, std::string thumbnail_source)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Update),
              "div", false),
      mode_id(std::move(mode_id_)), pressed_callback(std::move(on_pressed)) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100.0f, Unit::Percent);
    set_height(136.0f, Unit::Dp);
    set_padding(8.0f, Unit::Dp);
    set_border_left_width(2.0f, Unit::Dp);
    set_border_color(color::Transparent);
    set_background_color(color::Transparent);
    set_cursor(Cursor::Pointer);
    set_color(color::Text);
    set_focusable(true);
    set_tab_index_auto();
    hover_style.set_background_color(color::Elevated);
    focus_style.set_color(color::SecondaryA80);

    ContextId c = get_current_context();
    thumbnail_image = c.create_element<Image>(this, thumbnail_source);
    // The four setters share one signature, so a loop over member pointers gives the image a fixed
    // size of 120 by 120. That is the row height of 136 less the padding of 8 at top and bottom.
    for (auto set : {&Style::set_width, &Style::set_height, &Style::set_min_width, &Style::set_min_height})
        (thumbnail_image->*set)(120.0f, Unit::Dp);
    text_container = c.create_element(this, 0, "div", false);
    text_container->set_display(Display::Flex);
    text_container->set_flex_direction(FlexDirection::Column);
    text_container->set_justify_content(JustifyContent::Center);
    text_container->set_align_items(AlignItems::FlexStart);
    text_container->set_width_auto();
    text_container->set_margin_left(16.0f, Unit::Dp);
    text_container->set_padding_top(8.0f, Unit::Dp);
    text_container->set_padding_bottom(8.0f, Unit::Dp);
    text_container->set_height(120.0f, Unit::Dp);
    text_container->set_max_height(120.0f, Unit::Dp);
    // The text column is as high as the image, and longer content is cut off instead of stretching
    // the row.
    text_container->set_overflow_y(Overflow::Hidden);
    name_label = c.create_element<Label>(text_container, name, theme::Typography(1));
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
}

GameModeOption::~GameModeOption() = default;

void GameModeOption::process_event(const Event& event) {
    if (ButtonStates::handle(*this, event) && pressed_callback) pressed_callback(mode_id);
    switch (event.type) {
    case EventType::Focus:
        // The first focus comes from make_options and passes false to scroll_into_view; later ones
        // pass true. Clearing the flag afterwards makes the exception happen once.
        scroll_into_view(!initial_selection);
        initial_selection = false;
        queue_update();
        break;
    case EventType::Update:
        // The same self-renewing pulse as in GameOption: it runs only while the focus style is on
        // and stops by not queuing another update.
        if (is_style_enabled("focus")) {
            focus_style.set_color(get_pulse_color(750));
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

} // namespace kravelui
