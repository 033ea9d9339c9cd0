// One player slot of the multiplayer input set-up: the full card of the controls page (title,
// device icon, profile choice, "Edit Profile") and the compact card of the player-assignment
// modal, which follows the assignment in progress.
#pragma once

#include <kravelui/elements/ui_clickable.h>

#include <functional>

namespace kravelui {

class PlayerCard : public Element {
public:
    PlayerCard(ResourceId id, Element* parent, int player_index, bool compact);
    ~PlayerCard() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PlayerCard"; }

    void refresh();
    void update_device_icon();
    void show_multiplayer_pill();

    // What the icon shows.
    enum IconState : int32_t { None = 0, Keyboard = 1, Controller = 2, FreeSlot = 3, NextInLine = 4 };

    Element* get_device_box() const { return device_box; }
    Svg* get_device_icon() const { return device_icon; }
    PillButton* get_multiplayer_pill() const { return multiplayer_pill; }
    Button* get_edit_profile_button() const { return edit_profile_button; }
    Select* get_profile_select() const { return profile_select; }
    int32_t get_icon_state() const { return icon_state; }
    int32_t get_player_index() const { return player_index; }
    bool is_compact() const { return compact; }

    bool focus_edit_pending = false;
    bool focus_from_code = false;
    std::function<void(int, int)> profile_changed_callback;
    std::function<void(int)> edit_profile_callback;

private:
    Element* device_box = nullptr;
    Svg* device_icon = nullptr;
    PillButton* multiplayer_pill = nullptr;
    Button* edit_profile_button = nullptr;
    Select* profile_select = nullptr;
    int32_t player_index;
    bool compact;
    int32_t icon_state = None;
    bool was_awaiting = false;
};

} // namespace kravelui
