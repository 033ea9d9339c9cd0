// The controls page: in multiplayer the players view (a card per player and "Assign players"),
// and the mappings view of one input profile (a row per game input, grouped into the game inputs
// and "Menu Inputs", with a description pane); in single-player a controller/keyboard toggle
// chooses which single-player profile is edited.
#pragma once

#include <kravelui/elements/ui_config_page.h>
#include <kravelui/elements/ui_toggle.h>
#include <kravelui/menus/ui_game_input_row.h>
#include <kravelui/menus/ui_player_card.h>

#include <atomic>
#include <vector>

namespace kravelui {

struct GameInputGroup {
    std::string title;
    std::vector<GameInputContext> inputs;
};

class ConfigPageControls : public ConfigPage {
public:
    ConfigPageControls(ResourceId id, Element* parent);
    ~ConfigPageControls() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageControls"; }

    // Asks for a whole re-render at the next Update (any thread).
    void update();
    void render();
    void render_header();
    void render_body();
    void render_body_players();
    void render_control_mappings();
    void build_input_groups();
    void refresh_bindings();
    void render_footer();
    kravelinput::InputDevice get_current_device() const;
    bool is_showing_mappings() const { return !multiplayer || show_mappings; }
    void select_player(int p) { player = p; }
    void pick_single_player_profile();
    void assign_player_profile(int player, int profile);
    void edit_player_profile(int player);
    void show_input_description(kravelinput::GameInput input);
    void start_binding(kravelinput::GameInput input, int slot);
    void clear_binding(kravelinput::GameInput input, bool reset);
    GameInputContext* find_input_context(kravelinput::GameInput input);
    std::vector<GameInputContext*> collect_input_contexts();

    int32_t get_player() const { return player; }
    int32_t get_profile() const { return profile; }
    bool is_multiplayer() const { return multiplayer; }
    bool is_editing_keyboard() const { return editing_keyboard; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    const std::vector<GameInputRowsWrapper*>& get_input_row_wrappers() const { return input_row_wrappers; }
    const std::vector<GameInputRow*>& get_input_rows() const { return input_rows; }
    IconToggle* get_device_toggle() const { return device_toggle; }
    Element* get_description() const { return description; }
    Label* get_header_label() const { return header_label; }
    Button* get_go_back_button() const { return go_back_button; }
    Button* get_assign_players_button() const { return assign_players_button; }
    Button* get_reset_button() const { return reset_button; }
    // Runs when a scan of a menu input has ended (the settings modal's prompts show its glyphs).
    static void set_prompts_refresh(void (*refresh)());

private:
    int32_t rendered_update_count = 0;
    std::atomic<int32_t> update_count{0};
    int32_t player = 0;
    int32_t profile = -1;
    uint64_t player_count = 1;
    bool multiplayer = false;
    bool show_mappings = true;
    bool editing_keyboard = false;
    bool awaiting_binding = false;
    bool binding_menu_input = false;
    bool focus_first_binding = false;
    bool focus_player_card = false;
    GameInputGroup game_inputs;
    GameInputGroup menu_inputs{"Menu Inputs", {}};
    std::vector<PlayerCard*> player_cards;
    std::vector<GameInputRowsWrapper*> input_row_wrappers;
    std::vector<GameInputRow*> input_rows;
    IconToggle* device_toggle = nullptr;
    Element* description = nullptr;
    Label* header_label = nullptr;
    std::string header_text;
    Button* go_back_button = nullptr;
    Button* assign_players_button = nullptr;
    Button* reset_button = nullptr;
};

// The live controls page, or null.
extern std::atomic<ConfigPageControls*> active_controls_page;
// The controls page's update (the input library's request after a player assignment).
void queue_controls_page_update();

} // namespace kravelui
