// The launcher (title, version and the game options: start or load a ROM, "Controls",
// "Settings", "Mods", "Exit") and the game mode menu that a mod with a custom game mode brings
// in front of the start.
#pragma once

#include <kravelui/elements/ui_button.h>

#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kravelui {

using ThumbnailView = std::span<const char>;

// Lays out the start screen as one root element holding a column of game options and, when needed,
// a menu of game modes. Pressing an option runs the function stored in it; the start option
// depends on whether a valid ROM is present. The game's ids, display name and thumbnail are passed
// from the root to either menu. Thumbnails travel as non-owning views, so their bytes must outlive
// the menus that keep them.
enum class GameOptionsMenuLayout : uint32_t { Left = 0, Center = 1, Right = 2 };

// One pressable text entry. It knows nothing of what it starts: the action is a stored function,
// so the same class serves start, settings and exit.
class GameOption : public Element {
public:
    GameOption(ResourceId id, Element* parent, std::string title, std::function<void()> on_pressed,
               GameOptionsMenuLayout layout);
    ~GameOption() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameOption"; }
    void set_title(std::string title);
    // Together with set_title() this lets one entry change its meaning in place, without being
    // removed and made again.
    void set_pressed_callback(std::function<void()> callback);

    const std::string& get_title() const { return title; }
    Label* get_title_label() const { return title_label; }

private:
    std::string title;
    std::function<void()> pressed_callback;
    Label* title_label = nullptr;
    Style hover_style{ResourceId{}};
    Style focus_style{ResourceId{}};
    Style disabled_style{ResourceId{}};
    // A separate style for the two states together, so pointing at a disabled entry need not look
    // like pointing at an enabled one.
    Style hover_disabled_style{ResourceId{}};
};

// Keeps the entries in a vector for outside access and remembers the start entry separately,
// because its title and action depend on the ROM.
class GameOptionsMenu : public Element {
public:
    GameOptionsMenu(ResourceId id, Element* parent, std::string game_id, std::string mod_game_id,
                    std::string display_name, ThumbnailView thumbnail, GameOptionsMenuLayout layout);
    std::string_view get_type_name() override { return "GameOptionsMenu"; }

    GameOption* add_option(const std::string& title, std::function<void()> on_pressed);
    // Takes both titles up front since a single entry covers both cases: one text for loading a
    // ROM, the other for starting the game.
    GameOption* add_start_game_or_load_rom_option(const std::string& load_rom_title, const std::string& start_game_title);
    GameOption* add_setup_controls_option(const std::string& title);
    GameOption* add_settings_option(const std::string& title);
    GameOption* add_mods_option(const std::string& title);
    GameOption* add_exit_option(const std::string& title);
    void add_default_options();

    // Refers to the live vector; adding an option may reallocate it, so don't hold iterators
    // across add_option().
    const std::vector<GameOption*>& get_options() const { return options; }
    GameOption* get_start_option() const { return start_option; }
    bool is_rom_valid() const { return rom_valid; }

private:
    // The outcome arrives as a bool through on_done and not as a return value, so work that
    // depends on the chosen ROM belongs in that callback.
    void select_rom(std::function<void(bool)> on_done);
    void start_action(GameOption* option, const std::string& start_game_title);
    GameOption* add_settings_tab_option(const std::string& title, const char* tab_id);

    std::vector<GameOption*> options;
    // Starts as null, so users of get_start_option() must allow for a menu to which no start
    // option was added.
    GameOption* start_option = nullptr;
    std::string game_id;
    std::string mod_game_id;
    std::string display_name;
    // Holds a pointer and a length, not the image bytes; copying the view does not extend their
    // lifetime.
    ThumbnailView thumbnail;
    bool rom_valid = false;
    GameOptionsMenuLayout layout;
};

// Entry for one game mode. Its callback receives the mode id, so one handler can serve all entries
// and still tell which was pressed.
class GameModeOption : public Element {
public:
    GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> on_pressed,
                   std::string mode_id, std::string name, std::string thumbnail_source);
    ~GameModeOption() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameModeOption"; }

    const std::string& get_mode_id() const { return mode_id; }
    Label* get_name_label() const { return name_label; }
    // Public and false by default, so the code that builds the list can mark an entry after
    // constructing it.
    bool initial_selection = false;

private:
    std::string mode_id;
    std::function<void(const std::string&)> pressed_callback;
    Image* thumbnail_image = nullptr;
    Element* text_container = nullptr;
    Label* name_label = nullptr;
    Style hover_style{ResourceId{}};
    Style focus_style{ResourceId{}};
};

// Lists the modes for the game given by set_game() and keeps the selection as an id, not as a
// pointer to an entry, so the selection does not depend on an entry's lifetime.
class GameModeMenu : public Element {
public:
    GameModeMenu(ResourceId id, Element* parent);
    ~GameModeMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameModeMenu"; }

    void set_game(const std::string& game_id, const std::string& display_name, ThumbnailView thumbnail);
    void make_options();
    void start_selected_game_mode();
    // Releases the thumbnails this menu queued.
    void release_thumbnails();

    const std::vector<GameModeOption*>& get_options() const { return options; }
    const std::string& get_selected_mode_id() const { return selected_mode_id; }

private:
    Element* body_container = nullptr;
    Element* options_container = nullptr;
    std::vector<GameModeOption*> options;
    bool needs_rebuild = false;
    int32_t scroll_delay = 0;
    std::string game_id;
    std::string display_name;
    ThumbnailView thumbnail;
    std::string selected_mode_id;
    // Being a set, it holds a source name once even if several modes share the image, so a release
    // that walks it meets each name once.
    std::set<std::string> loaded_thumbnails;
};

// A forward declaration is enough here because the class below uses Svg through pointers; code
// that calls its members needs the full type.
class Svg;

class LauncherMenu : public Element {
public:
    LauncherMenu(ResourceId id, Element* parent, ContextId context);
    std::string_view get_type_name() override { return "LauncherMenu"; }

    GameOptionsMenu* add_game_options_menu(const std::string& game_id, const std::string& mod_game_id,
                                           const std::string& display_name, ThumbnailView thumbnail,
                                           GameOptionsMenuLayout layout);
    GameOptionsMenu* add_default_game_options_menu();
    Svg* set_background_svg(const std::string& path);
    void remove_title();
    void show_game_mode_menu(const std::string& game_id, const std::string& display_name, ThumbnailView thumbnail);
    void hide_game_mode_menu();

    GameOptionsMenu* get_game_options_menu() const { return game_options_menu; }
    GameModeMenu* get_game_mode_menu() const { return game_mode_menu; }
    Label* get_version_label() const { return version_label; }
    Label* get_title_label() const { return title_label; }

private:
    ContextId context;
    Element* background_container = nullptr;
    Svg* background_svg = nullptr;
    Element* content_container = nullptr;
    Label* version_label = nullptr;
    Element* title_container = nullptr;
    Label* title_label = nullptr;
    // This and game_mode_menu start as null, so their getters can return null.
    GameOptionsMenu* game_options_menu = nullptr;
    GameModeMenu* game_mode_menu = nullptr;
};

void init_launcher_menu();
// Per frame while the launcher is shown; a game that started by itself hides the launcher.
void update_launcher_menu();
ContextId get_launcher_context_id();
LauncherMenu* get_launcher_menu();
// Callbacks are given the menu itself, which lets them use its public methods, such as
// remove_title() or add_game_options_menu().
void register_launcher_init_callback(std::function<void(LauncherMenu*)> callback);
void register_launcher_update_callback(std::function<void(LauncherMenu*)> callback);
// The message shown for a ROM check result (empty for none).
const char* rom_select_message(int code);

} // namespace kravelui
