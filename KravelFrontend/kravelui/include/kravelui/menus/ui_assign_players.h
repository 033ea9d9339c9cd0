// The player-assignment modal: one compact player card per player slot, filled as devices are
// pressed, with "Keep players", "Retry"/"Reassign" and "Confirm". It lives in a context of its
// own; the input library's close request ends it.
#pragma once

#include <kravelui/menus/ui_player_card.h>

#include <vector>

namespace kravelui {

class AssignPlayersModal : public Element {
public:
    AssignPlayersModal(ResourceId id, Document* parent);
    ~AssignPlayersModal() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "AssignPlayersModal"; }

    void rebuild_player_cards();
    void refresh_buttons();
    void set_focus_sink_active(bool active);
    void open();
    void close();

    bool is_open = false;
    // Whether the buttons were last set for an assignment in progress.
    bool buttons_show_active = false;
    Element* get_card_container() const { return card_container; }
    Element* get_focus_sink() const { return focus_sink; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    Button* get_keep_button() const { return keep_button; }
    Button* get_retry_button() const { return retry_button; }
    Button* get_confirm_button() const { return confirm_button; }

private:
    Element* card_container = nullptr;
    Element* focus_sink = nullptr;
    std::vector<PlayerCard*> player_cards;
    Button* keep_button = nullptr;
    Button* retry_button = nullptr;
    Button* confirm_button = nullptr;
};

void create_assign_players_context();
ContextId get_assign_players_context();
// Null when the modal has not been made (or is gone).
AssignPlayersModal* get_assign_players_modal();
void open_assign_players_modal();
void close_assign_players_modal();

} // namespace kravelui
