// The mod menu: the current game's mods in mod order on the left, the selected mod's details on
// the right, reordering by dragging, enabling, configuring in a modal of its own, and the footer
// with "Install Mods", a rescan and "Open Mods Folder".
#pragma once

#include <kravelui/menus/ui_mod_details.h>
#include <kravelui/menus/ui_mod_entries.h>

#include <kravel/config/config.h>

#include <set>
#include <string>
#include <vector>

namespace kravelui {

class Modal;

class ModMenu : public Element {
public:
    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModMenu"; }

    void refresh_mods(bool scan);
    void create_mod_list();
    void mod_selected(uint32_t index);
    void mod_dragged(uint32_t index, EventDrag drag);
    void mod_toggled(bool enabled);
    void mod_configure_requested();
    bool apply_texture_pack_option(const kravel::config::ConfigOption& option, const kravel::config::ConfigValueVariant& value);
    void set_mod_texture_pack_enabled(bool enabled);
    void mod_enum_option_changed(const std::string& option_id, uint32_t value);
    void mod_string_option_changed(const std::string& option_id, const std::string& value);
    void mod_number_option_changed(const std::string& option_id, double value);
    void open_install_dialog();
    static void open_mods_folder();

    bool refresh_pending = false;
    bool refresh_scan = false;

    int32_t get_selected_mod_index() const { return selected_mod_index; }
    const std::vector<kravel::mods::ModDetails>& get_mod_details() const { return mod_details; }
    const std::vector<ModEntryButton*>& get_mod_entry_buttons() const { return mod_entry_buttons; }
    const std::vector<ModEntrySpacer*>& get_mod_entry_spacers() const { return mod_entry_spacers; }
    ModDetailsPanel* get_details_panel() const { return details_panel; }
    Element* get_body_container() const { return body_container; }
    Element* get_list_container() const { return list_container; }
    Element* get_empty_container() const { return empty_container; }
    ScrollContainer* get_list_scroll_container() const { return list_scroll_container; }
    Button* get_install_mods_button() const { return install_mods_button; }
    IconButton* get_refresh_button() const { return refresh_button; }
    Button* get_open_folder_button() const { return open_folder_button; }
    ModEntryView* get_drag_view() const { return drag_view; }
    uint32_t get_drag_index() const { return drag_index; }
    const std::set<std::string>& get_loaded_thumbnails() const { return loaded_thumbnails; }

private:
    // The selected mod's configuration; null with no selection or an emptied registry.
    kravel::config::Config* selected_config() const;
    // Saves the mod's configuration and applies its texture-pack switch (the modal's close).
    static void close_mod_config(const std::string& mod_id);
    static bool apply_texture_pack_option_for(const std::string& mod_id, const kravel::config::ConfigOption& option,
                                              const kravel::config::ConfigValueVariant& value);
    ModEntrySpacer* gap_spacer(uint32_t position, uint32_t dragged) const;
    void open_gap(ModEntrySpacer* spacer, bool scroll);
    void close_gap(ModEntrySpacer* spacer);
    void relabel_entry(size_t i);

    Element* body_container = nullptr;
    Element* list_container = nullptr;
    ScrollContainer* list_scroll_container = nullptr;
    ModDetailsPanel* details_panel = nullptr;
    Element* empty_container = nullptr;
    Element* footer_container = nullptr;
    Button* install_mods_button = nullptr;
    IconButton* refresh_button = nullptr;
    Button* open_folder_button = nullptr;
    int32_t selected_mod_index = -1;
    std::vector<ModEntryButton*> mod_entry_buttons;
    std::vector<ModEntrySpacer*> mod_entry_spacers;
    std::vector<float> mod_entry_tops;
    ModEntryView* drag_view = nullptr;
    float drag_start_y = 0.0f;
    float drag_start_top = 0.0f;
    uint32_t drag_index = 0;
    std::vector<kravel::mods::ModDetails> mod_details;
    std::set<std::string> loaded_thumbnails;
    std::string game_mod_id;
};

// The image source of a mod's thumbnail.
std::string mod_thumbnail_source(const std::string& mod_id);
// The mod menu that exists, or null.
ModMenu* get_mod_menu();
// A rebuild (with a rescan of the mods folder when asked) at the menu's next Update.
void update_mod_list(bool scan_mods);
// One Update of the menu, which re-reads the game's state (its controls lock once it runs).
void queue_mod_menu_update();
void focus_mod_configure_button();
void init_mod_config_modal();
Modal* get_mod_config_modal();
// Forgets the configuration modal (its context goes with the UI state); for tests.
void reset_mod_config_modal_for_testing();

} // namespace kravelui
