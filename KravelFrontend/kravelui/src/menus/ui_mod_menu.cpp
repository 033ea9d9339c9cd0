/*
 * Runs the mod menu: it lists the game's mods, shows the selected one, toggles and reorders them,
 * and opens a modal to configure one. The entries, their spacers and mod_details are parallel
 * lists joined by index, so they are rebuilt or relabelled together. Outside callers reach the
 * live menu through a file-wide pointer and its context, and ask for a refresh that runs at the
 * next Update event. Only one UI context may be open on a thread, so code that crosses into
 * another closes the current one and restores it afterwards.
 */
#include <kravelui/menus/ui_mod_menu.h>

#include <kravelui/config/config_registry.h>
#include <kravelui/core/ui_services.h>
#include <kravelui/core/ui_state.h>
#include <kravelui/elements/ui_modal.h>
#include <kravelui/menus/config_options_menu.h>
#include <kravelui/menus/menus.h>
#include <kravelui/menus/ui_mod_install.h>

#include <dlr/app/texture_pack_actions.h>
#include <kravel/mods/mods.h>
#include <platform/shell.h>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace kravelui {

using theme::color;

namespace {

// Set by the constructor and cleared by the destructor, so code outside the class has to check the
// pointer for null before use.
ModMenu* mod_menu_instance = nullptr;
ContextId mod_menu_context;
// Created with the first menu and kept when that menu is destroyed; later menus reuse it.
Modal* mod_config_modal = nullptr;

// A mod switched on because another needs it also counts as on, even if the user did not enable
// it.
bool shown_enabled(const std::string& id) {
    return kravel::mods::is_mod_enabled(id) || kravel::mods::is_mod_auto_enabled(id);
}

// Runs f with the context open on this thread, restoring what was open before.
template <typename F>
void with_context(ContextId context, F&& f) {
    // A default id means no context; f is then not run at all.
    if (context.slot_id == ContextId{}.slot_id) return;
    ContextId previous = try_close_current_context();
    context.open();
    f();
    context.close();
    if (previous.slot_id != ContextId{}.slot_id) previous.open();
}

} // namespace

// This string is both the key the image bytes are queued under and the source the elements show,
// so both sides have to build it here. Id "abc" gives "?/mods/abc/thumb".
std::string mod_thumbnail_source(const std::string& mod_id) { return "?/mods/" + mod_id + "/thumb"; }

ModMenu::ModMenu(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    game_mod_id = get_game_mod_id();
    if (game_mod_id.empty())
        throw std::runtime_error("ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    mod_menu_instance = this;
    ContextId ui = get_current_context();
    mod_menu_context = ui;

    set_display(Display::Flex);
    // Makes the menu the origin for drag_view, whose absolute position is computed relative to the
    // menu's top.
    set_position(Position::Relative);
    set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);

    body_container = ui.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    body_container->set_as_navigation_container(NavigationType::HorizontalList);
    body_container->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    body_container->set_width(100.0f, Unit::Percent);
    body_container->set_height(100.0f, Unit::Percent);

    list_container = ui.create_element<Container>(body_container, FlexDirection::Column, JustifyContent::Center, 0u);
    list_container->set_as_navigation_container(NavigationType::VerticalList);
    list_container->set_as_primary_focus(true);
    list_container->set_display(Display::Block);
    list_container->set_flex_basis(100.0f, Unit::Percent);
    list_container->set_align_items(AlignItems::Center);
    list_container->set_height(100.0f, Unit::Percent);
    list_container->set_background_color(color::BGShadow);
    list_container->set_border_bottom_left_radius(16.0f, Unit::Dp);

    list_scroll_container = ui.create_element<ScrollContainer>(list_container, ScrollDirection::Vertical);
    // Room above the first entry and below the last for the focused entry's margin.
    list_scroll_container->set_padding_top(focus_scroll_margin_dp, Unit::Dp);
    list_scroll_container->set_padding_bottom(focus_scroll_margin_dp, Unit::Dp);

    details_panel = ui.create_element<ModDetailsPanel>(body_container);
    details_panel->set_mod_toggled_callback([this](bool on) { mod_toggled(on); });
    details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });

    empty_container = ui.create_element<Container>(this, FlexDirection::Column, JustifyContent::SpaceBetween, 0u);
    empty_container->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    empty_container->set_display(Display::None);
    // Under SpaceBetween, an empty element at each end leaves the message in the vertical middle.
    ui.create_element(empty_container, 0, "div", false);
    ui.create_element<Label>(empty_container, std::string_view("You have no mods. Go get some!"), LabelStyle::Huge);
    ui.create_element(empty_container, 0, "div", false);

    footer_container = ui.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    footer_container->set_as_navigation_container(NavigationType::HorizontalList);
    footer_container->set_width(100.0f, Unit::Percent);
    footer_container->set_align_items(AlignItems::Center);
    footer_container->set_background_color(color::BGShadow);
    footer_container->set_border_top_width(theme::border_width, Unit::Dp);
    footer_container->set_border_top_color(color::BorderSoft);
    footer_container->set_padding(20.0f, Unit::Dp);
    footer_container->set_gap(20.0f, Unit::Dp);
    footer_container->set_border_bottom_left_radius(16.0f, Unit::Dp);
    footer_container->set_border_bottom_right_radius(16.0f, Unit::Dp);

    install_mods_button = ui.create_element<Button>(footer_container, std::string("Install Mods"), ButtonStyle::Primary, 72);
    install_mods_button->add_pressed_callback([this] { open_install_dialog(); });
    // Takes up the free width, which pushes the refresh and folder buttons to the right end of the
    // footer.
    Element* filler = ui.create_element(footer_container, 0, "div", false);
    filler->set_flex_grow(1.0f);
    filler->set_flex_shrink(0.0f);
    filler->set_flex_basis_auto();
    refresh_button = ui.create_element<IconButton>(footer_container, std::string("icons/Reset.svg"), ButtonStyle::Secondary, 72);
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    open_folder_button = ui.create_element<Button>(footer_container, std::string("Open Mods Folder"), ButtonStyle::Tertiary, 72);
    open_folder_button->add_pressed_callback([] { open_mods_folder(); });

    drag_view = ui.create_element<ModEntryView>(this);
    drag_view->set_display(Display::None);
    drag_view->set_position(Position::Absolute);
    drag_view->set_style_enabled("checked", true);

    // Creating the modal opens its own context: only one may be open on a thread.
    ContextId current = try_close_current_context();
    if (!mod_config_modal) init_mod_config_modal();
    if (current.slot_id != ContextId{}.slot_id) current.open();

    // Builds the list from the mods already registered, without a scan, so opening the menu does
    // not replace any configuration.
    refresh_mods(false);
}

ModMenu::~ModMenu() {
    // A newer menu may have registered itself before this one is destroyed; its pointer and
    // context must survive.
    if (mod_menu_instance == this) {
        mod_menu_instance = nullptr;
        mod_menu_context = ContextId{};
    }
}

// Releases the images of the old list, optionally rescans, then reads the mods again and rebuilds
// the entries. Once the game has started the scan is skipped, but the list is still rebuilt.
void ModMenu::refresh_mods(bool scan) {
    for (const std::string& name : loaded_thumbnails) release_image(name);
    loaded_thumbnails.clear();
    if (scan && !ui_game_started()) {
        // The rescan replaces every mod's configuration: a configuration page, open or left in
        // the closed modal, would keep polling a freed one, so the modal closes first (saving
        // the values, which are still there) and its page goes.
        if (mod_config_modal) {
            // The modal has a context of its own, so the menu's is closed around this work and
            // reopened before create_mod_list needs it.
            ContextId current = try_close_current_context();
            mod_config_modal->context.open();
            if (mod_config_modal->get_is_open()) mod_config_modal->close();
            mod_config_modal->body->clear_children();
            mod_config_modal->context.close();
            if (current.slot_id != ContextId{}.slot_id) current.open();
        }
        kravel::mods::scan_mods();
    }
    mod_details = kravel::mods::get_all_mod_details(game_mod_id);
    create_mod_list();
}

// Rebuilds the rows with a spacer before each entry and two more at the end. Three mods give S0 B0
// S1 B1 S2 B2 S3 S4: S3 is the gap after the last entry, and S4 only adds room at the bottom
// during a drag. mod_dragged relies on this count of entries plus two.
void ModMenu::create_mod_list() {
    list_scroll_container->clear_children();
    mod_entry_buttons.clear();
    mod_entry_spacers.clear();
    // The old buttons are gone; with -1, mod_selected does not try to deselect one of them.
    selected_mod_index = -1;
    ContextId ui = get_current_context();
    for (size_t i = 0; i < mod_details.size(); ++i) {
        const kravel::mods::ModDetails& d = mod_details[i];
        const std::vector<char>& bytes = kravel::mods::get_mod_thumbnail(d.mod_id);
        const std::string name = mod_thumbnail_source(d.mod_id);
        // A mod without picture data queues no image and so has none to release later, though its
        // entry still gets the source name.
        if (!bytes.empty()) {
            queue_image_from_bytes_file(name, bytes);
            loaded_thumbnails.insert(name);
        }
        mod_entry_spacers.push_back(ui.create_element<ModEntrySpacer>(list_scroll_container));
        ModEntryButton* b = ui.create_element<ModEntryButton>(list_scroll_container, uint32_t(i));
        b->set_selected_callback([this](uint32_t index) { mod_selected(index); });
        b->set_drag_callback([this](uint32_t index, EventDrag drag) { mod_dragged(index, drag); });
        b->set_mod_details(d);
        b->set_mod_thumbnail(name);
        b->set_mod_enabled(shown_enabled(d.mod_id));
        mod_entry_buttons.push_back(b);
    }
    for (int k = 0; k < 2; ++k) mod_entry_spacers.push_back(ui.create_element<ModEntrySpacer>(list_scroll_container));
    mod_entry_tops.assign(mod_details.size(), 0.0f);
    if (!mod_details.empty()) {
        body_container->set_display(Display::Flex);
        empty_container->set_display(Display::None);
        mod_selected(0);
    } else {
        body_container->set_display(Display::None);
        empty_container->set_display(Display::Flex);
    }
}

// Moves the selection to index and refills the details panel. An index past the end is ignored.
// The previous entry is deselected first, so selecting the same entry again leaves it selected.
void ModMenu::mod_selected(uint32_t index) {
    if (index >= mod_details.size()) return;
    if (selected_mod_index >= 0 && size_t(selected_mod_index) < mod_entry_buttons.size())
        mod_entry_buttons[size_t(selected_mod_index)]->set_selected(false);
    selected_mod_index = int32_t(index);
    const kravel::mods::ModDetails& d = mod_details[index];
    const std::string& id = d.mod_id;
    const bool enabled = shown_enabled(id);
    const bool auto_enabled = kravel::mods::is_mod_auto_enabled(id);
    const int block_reason = kravel::mods::get_mod_block_reason(id);
    const bool blocked = kravel::mods::is_mod_blocked(id, d.version);
    // Locked covers the cases the panel explains in words. A mod that is neither automatic nor
    // blocked, but cannot be toggled at runtime, has locked false and toggle_enabled false once
    // the game has started.
    const bool locked = auto_enabled || blocked;
    const bool toggle_enabled = !locked && (d.runtime_toggleable || !ui_game_started());
    const bool configurable = !kravel::mods::get_mod_config_schema(id).options.empty();
    details_panel->set_mod_details(d, mod_thumbnail_source(id), enabled, toggle_enabled, locked, configurable, block_reason);
    mod_entry_buttons[index]->set_selected(true);
}

void ModMenu::mod_toggled(bool enabled) {
    if (selected_mod_index < 0) return;
    kravel::mods::enable_mod(mod_details[size_t(selected_mod_index)].mod_id, enabled);
    // Enabling one mod can switch on others it requires, so each entry is redrawn and not just the
    // selected one.
    for (size_t i = 0; i < mod_entry_buttons.size() && i < mod_details.size(); ++i)
        mod_entry_buttons[i]->set_mod_enabled(shown_enabled(mod_details[i].mod_id));
}

void ModMenu::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    // Refreshes requested through update_mod_list happen here, so the entries are not destroyed in
    // the middle of the caller's own work.
    if (refresh_pending) {
        refresh_mods(refresh_scan);
        refresh_pending = false;
        refresh_scan = false;
    }
    const bool started = ui_game_started();
    if (started) {
        install_mods_button->set_enabled(false);
        refresh_button->set_enabled(false);
    }
    // The game may have started, or another mod may have locked this one, since it was selected.
    // The toggle is only ever turned off here; selecting a mod again computes its full state.
    if (selected_mod_index >= 0) {
        const kravel::mods::ModDetails& d = mod_details[size_t(selected_mod_index)];
        if (kravel::mods::is_mod_auto_enabled(d.mod_id) || kravel::mods::is_mod_blocked(d.mod_id, d.version) ||
            (!d.runtime_toggleable && started))
            details_panel->disable_toggle();
    }
}

// Finds the spacer for dropping at position, counted as if the dragged entry had been taken out.
// From its own place onwards there is one hidden row to step over: with entry 1 of 4 dragged,
// positions 0, 1, 2 and 3 map to spacers 0, 1, 3 and 4.
ModEntrySpacer* ModMenu::gap_spacer(uint32_t position, uint32_t dragged) const {
    const size_t k = position > dragged ? size_t(position) + 1 : size_t(position);
    return k < mod_entry_spacers.size() ? mod_entry_spacers[k] : nullptr;
}

void ModMenu::open_gap(ModEntrySpacer* spacer, bool scroll) {
    if (!spacer) return;
    // As tall as a row: the 120 dp picture plus 4 dp of padding above and below.
    spacer->set_target_height(128.0f, true);
    if (scroll) spacer->scroll_into_view(true);
    spacer->set_highlighted(true);
}

void ModMenu::close_gap(ModEntrySpacer* spacer) {
    if (!spacer) return;
    spacer->set_target_height(0.0f, true);
    spacer->set_highlighted(false);
}

// Writes a mod into an existing row. After a drop the rows are reused because create_mod_list
// would destroy them all, including the button whose Drag event is still being handled.
void ModMenu::relabel_entry(size_t i) {
    const kravel::mods::ModDetails& d = mod_details[i];
    ModEntryButton* b = mod_entry_buttons[i];
    b->set_mod_details(d);
    b->set_mod_thumbnail(mod_thumbnail_source(d.mod_id));
    b->set_mod_enabled(shown_enabled(d.mod_id));
}

void ModMenu::mod_dragged(uint32_t b, EventDrag drag) {
    const size_t n = mod_entry_buttons.size();
    // Guards the indexing below: b must be an existing entry and the spacers must match the layout
    // create_mod_list makes.
    if (b >= n || mod_entry_spacers.size() != n + 2) return;
    ModEntryButton* entry = mod_entry_buttons[b];
    switch (drag.phase) {
    case DragPhase::Start: {
        const float menu_top = get_absolute_top();
        // The tops and the entry's size are measured before the entry is hidden, since hiding it
        // moves the rows below and leaves it without a size. These stored tops serve the whole
        // drag, so the opening and closing gaps do not disturb the search.
        for (size_t i = 0; i < n; ++i) mod_entry_tops[i] = mod_entry_buttons[i]->get_rml_element()->GetOffsetTop();
        const float w = entry->get_client_width();
        const float h = entry->get_client_height();
        const float t = entry->get_absolute_top();
        entry->set_display(Display::None);
        entry->get_view()->set_style_enabled("focus", false);
        entry->get_view()->queue_update();
        const kravel::mods::ModDetails& d = mod_details[b];
        drag_view->set_display(Display::Flex);
        drag_view->set_mod_details(d);
        drag_view->set_mod_thumbnail(mod_thumbnail_source(d.mod_id));
        drag_view->set_mod_enabled(shown_enabled(d.mod_id));
        drag_view->set_left(0.0f, Unit::Px);
        drag_view->set_top(t - menu_top, Unit::Px);
        drag_view->set_width(w, Unit::Px);
        drag_view->set_height(h, Unit::Px);
        drag_start_y = drag.y;
        drag_start_top = t;
        drag_index = b;
        // Opens at full height at once, taking the place of the hidden row so the rows below do
        // not jump.
        mod_entry_spacers[b]->set_target_height(128.0f, false);
        mod_entry_spacers[b]->set_highlighted(true);
        // Extra room below the last row for the length of the drag; the End phase removes it.
        mod_entry_spacers.back()->set_target_height(128.0f, false);
        break;
    }
    case DragPhase::Move: {
        const float menu_top = get_absolute_top();
        const float scroll = list_scroll_container->get_rml_element()->GetScrollTop();
        const float dy = drag.y - drag_start_y;
        drag_view->set_left(0.0f, Unit::Px);
        // The row moves as far as the pointer has, converted to menu coordinates. Start top 300,
        // menu top 100 and a pointer moved down by 100 give 300 + 100 - 100 = 300.
        drag_view->set_top(drag_start_top + dy - menu_top, Unit::Px);
        // Adding the scroll offset turns the position on screen into one inside the list,
        // comparable with the stored tops. In the example above, a list scrolled by 50 gives 350.
        const float m = scroll + drag_start_top + dy - menu_top;
        uint32_t p = 0;
        float best = std::fabs(m - mod_entry_tops[0]);
        // If the distance is not a finite number the search is skipped and position 0 is used.
        if (std::isfinite(best)) {
            for (size_t j = 1; j < n; ++j) {
                const float dist = std::fabs(m - mod_entry_tops[j]);
                // The tops rise down the list, so the distance shrinks and then grows, and the
                // first entry that is no closer ends the search. Tops 0, 128, 256 and 384 with m =
                // 300 give distances 300, 172, 44 and 84, so p is 2. On a tie the earlier entry
                // wins.
                if (!(dist < best)) break;
                best = dist;
                p = uint32_t(j);
            }
        }
        if (p == drag_index) break;
        // drag_index still holds the old position here; it has to be updated after its gap closes
        // and before the new one opens.
        close_gap(gap_spacer(drag_index, b));
        drag_index = p;
        open_gap(gap_spacer(p, b), true);
        break;
    }
    case DragPhase::End: {
        entry->set_display(Display::Block);
        // This row is about to show whichever mod ends up at index b, so its selection is dropped;
        // mod_selected then marks the row at the drop position.
        entry->set_selected(false);
        if (ModEntrySpacer* gap = gap_spacer(drag_index, b)) {
            gap->set_target_height(0.0f, false);
            gap->set_highlighted(false);
        }
        drag_view->set_display(Display::None);
        // The id is read from the old order, and the list is fetched again afterwards, because
        // from here on mod_details no longer matches the positions before the drop.
        kravel::mods::set_mod_index(game_mod_id, mod_details[b].mod_id, drag_index);
        mod_details = kravel::mods::get_all_mod_details(game_mod_id);
        for (size_t i = 0; i < n && i < mod_details.size(); ++i) relabel_entry(i);
        if (drag_index < mod_details.size()) mod_selected(drag_index);
        // A drop in last place scrolls to the bottom spacer instead, while it still has its
        // height.
        if (drag_index + 1 < n) mod_entry_buttons[drag_index]->scroll_into_view(true);
        else mod_entry_spacers.back()->scroll_into_view(true);
        mod_entry_spacers.back()->set_target_height(0.0f, false);
        break;
    }
    default:
        break;
    }
}

kravel::config::Config* ModMenu::selected_config() const {
    if (selected_mod_index < 0 || size_t(selected_mod_index) >= mod_details.size()) return nullptr;
    return kravel::mods::get_mod_config(mod_details[size_t(selected_mod_index)].mod_id);
}

// Fills the shared modal with the selected mod's options and opens it. The menu's context is
// closed while the modal's is in use and reopened before the modal is shown.
void ModMenu::mod_configure_requested() {
    kravel::config::Config* config = selected_config();
    // A registry emptied by an overwrite has no configuration until the rescan.
    if (!config || !mod_config_modal) return;
    Modal* modal = mod_config_modal;
    const std::string name = mod_details[size_t(selected_mod_index)].display_name;
    Button* back = nullptr;
    ContextId menu_context = try_close_current_context();
    modal->context.open();
    // The mod edited, not whatever a rebuilt list selects when the modal closes.
    const std::string mod_id = mod_details[size_t(selected_mod_index)].mod_id;
    modal->set_on_close([mod_id] { close_mod_config(mod_id); });
    Container* left = modal->header->left;
    left->set_padding(16.0f, Unit::Dp);
    left->set_padding_left(20.0f, Unit::Dp);
    left->set_gap(24.0f, Unit::Dp);
    left->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    // The modal is reused, so the Back button and title from its previous opening are removed
    // before new ones are added.
    left->clear_children();
    back = modal->context.create_element<Button>(left, std::string("Back"), ButtonStyle::Secondary, 48);
    back->add_pressed_callback([modal] { modal->close(); });
    // The back action takes two steps: the first press moves focus to the Back button, and a press
    // while it has focus closes the modal.
    modal->add_menu_action(
        MenuAction::Back,
        [modal, back] {
            if (modal->context.get_focused_element() == back) modal->close();
            else back->focus();
        },
        std::string());
    modal->context.create_element<Label>(left, std::string_view(name), theme::Typography(2));
    modal->body->clear_children();
    modal->context.create_element<ConfigPageOptionsMenu>(modal->body, config, false);
    modal->context.close();
    if (menu_context.slot_id != ContextId{}.slot_id) menu_context.open();
    modal->open();
    // The modal's context was closed above, so it has to be opened again to focus the button.
    with_context(modal->context, [back] { back->focus(); });
}

// Runs when the modal closes: saves changed values, returns focus to the Configure button and
// applies a texture pack switch if the mod has one.
void ModMenu::close_mod_config(const std::string& mod_id) {
    kravel::config::Config* config = kravel::mods::get_mod_config(mod_id);
    // A registry emptied by an overwrite has no configuration until the rescan.
    if (!config) return;
    // Written only when a value differs from the file: an unchanged close leaves it as it is, and
    // a failed write, which put the file's values back, is not tried and reported again.
    if (config->has_unwritten_values()) config::save_config_or_report(*config);
    focus_mod_configure_button();
    const std::vector<kravel::config::ConfigOption> options = config->get_config_schema().options;
    for (const kravel::config::ConfigOption& option : options)
        if (apply_texture_pack_option_for(mod_id, option, config->get_option_value(option.id))) break;
}

// Returns whether the option is a texture pack switch, not whether a pack was changed. For an
// enum, value 0 means off and any other value on. If the value's type does not fit the option, or
// mod_id is empty, no pack is touched and the result is still true.
bool ModMenu::apply_texture_pack_option_for(const std::string& mod_id, const kravel::config::ConfigOption& option,
                                            const kravel::config::ConfigValueVariant& value) {
    if (!kravelui::renderer::is_texture_pack_enable_option(option, true)) return false;
    std::optional<bool> on;
    if (option.type == kravel::config::ConfigOptionType::Bool) {
        if (const bool* b = std::get_if<bool>(&value)) on = *b;
    } else if (option.type == kravel::config::ConfigOptionType::Enum) {
        if (const uint32_t* v = std::get_if<uint32_t>(&value)) on = *v != 0;
    }
    if (on && !mod_id.empty()) {
        if (*on) kravelui::renderer::secondary_enable_texture_pack(mod_id);
        else kravelui::renderer::secondary_disable_texture_pack(mod_id);
    }
    return true;
}

bool ModMenu::apply_texture_pack_option(const kravel::config::ConfigOption& option,
                                        const kravel::config::ConfigValueVariant& value) {
    // With nothing selected the id is empty, which the call below treats as no mod to switch.
    const std::string id = selected_mod_index >= 0 ? mod_details[size_t(selected_mod_index)].mod_id : std::string();
    return apply_texture_pack_option_for(id, option, value);
}

// Switches the selected mod's pack directly, without checking for a matching option; the caller
// must know that the mod has one.
void ModMenu::set_mod_texture_pack_enabled(bool enabled) {
    if (selected_mod_index < 0) return;
    const std::string& id = mod_details[size_t(selected_mod_index)].mod_id;
    if (enabled) kravelui::renderer::secondary_enable_texture_pack(id);
    else kravelui::renderer::secondary_disable_texture_pack(id);
}

void ModMenu::mod_enum_option_changed(const std::string& option_id, uint32_t value) {
    if (selected_mod_index >= 0)
        kravel::mods::set_mod_config_value(mod_details[size_t(selected_mod_index)].mod_id, option_id, value);
}

void ModMenu::mod_string_option_changed(const std::string& option_id, const std::string& value) {
    if (selected_mod_index >= 0)
        kravel::mods::set_mod_config_value(mod_details[size_t(selected_mod_index)].mod_id, option_id, value);
}

void ModMenu::mod_number_option_changed(const std::string& option_id, double value) {
    if (selected_mod_index >= 0)
        kravel::mods::set_mod_config_value(mod_details[size_t(selected_mod_index)].mod_id, option_id, value);
}

void ModMenu::open_install_dialog() {
    open_file_dialog_multiple([](bool accepted, const std::vector<std::filesystem::path>& paths) {
        if (!accepted) return;
        // drop_files opens the settings modal and prompts, which use contexts of their own, so the
        // one open here has to be closed meanwhile.
        ContextId previous = try_close_current_context();
        drop_files(paths);
        if (previous.slot_id != ContextId{}.slot_id) previous.open();
    });
}

void ModMenu::open_mods_folder() {
    std::error_code ec;
    // The error code overload does not throw for a path that cannot be resolved; the folder path
    // is then used as it stands.
    std::filesystem::path folder = std::filesystem::absolute(kravel::get_mods_folder_path(), ec);
    if (ec) folder = kravel::get_mods_folder_path();
    platform::open_folder_for_user(folder);
}

ModMenu* get_mod_menu() { return mod_menu_instance; }

// Only marks the refresh and queues an update; the list changes when ModMenu handles that update.
// Without a live menu there is nothing to do, as a new one reads the mods when it is built.
void update_mod_list(bool scan_mods) {
    if (!mod_menu_instance) return;
    with_context(mod_menu_context, [scan_mods] {
        if (!mod_menu_instance) return;
        mod_menu_instance->refresh_pending = true;
        mod_menu_instance->refresh_scan = scan_mods;
        mod_menu_instance->queue_update();
    });
}

// Queues an update without a refresh, so process_event just checks again whether the buttons and
// the toggle must be disabled.
void queue_mod_menu_update() {
    if (!mod_menu_instance) return;
    with_context(mod_menu_context, [] {
        if (mod_menu_instance) mod_menu_instance->queue_update();
    });
}

// Does nothing when the menu has been destroyed in the meantime, which can happen while the
// configuration modal, which outlives it, is still open.
void focus_mod_configure_button() {
    if (!mod_menu_instance || !mod_menu_instance->get_details_panel()) return;
    Button* configure = mod_menu_instance->get_details_panel()->get_configure_button();
    if (configure) with_context(mod_menu_context, [configure] { configure->focus(); });
}

void init_mod_config_modal() {
    // Repeated calls keep the existing modal. The ModMenu constructor closes its context before
    // calling this, because creating a modal opens another.
    if (!mod_config_modal) mod_config_modal = Modal::create_modal(ModalType::Default);
}

Modal* get_mod_config_modal() { return mod_config_modal; }
// Forgets the modal without closing or destroying it; the next ModMenu then creates a new one.
void reset_mod_config_modal_for_testing() { mod_config_modal = nullptr; }

} // namespace kravelui
