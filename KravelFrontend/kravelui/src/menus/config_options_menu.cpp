/*
 * Shows one configuration as a list of option rows beside a description pane, with an Apply footer
 * when the configuration requires confirmation. A row reports edits and hovering through two
 * shared callbacks; edits go straight into the config object, and the Apply button follows its
 * pending state. In the other direction, each Update event takes the changes queued in the config
 * and refreshes only the rows they name. The page does not own the config, which must live as long
 * as the page.
 */
#include <kravelui/menus/config_options_menu.h>

#include <kravelui/config/config_registry.h>

#include <cstdio>

namespace kravelui {

using kravel::config::ConfigOptionType;
using kravel::config::ConfigOptionUpdateType;

ConfigPageOptionsMenu::ConfigPageOptionsMenu(ResourceId id, Element* parent, kravel::config::Config* config_,
                                             bool rml_descriptions_)
    : ConfigPage(id, parent, event_bit(EventType::Hover) | event_bit(EventType::Update) | event_bit(EventType::MenuAction)),
      config(config_), rml_descriptions(rml_descriptions_) {
    set_as_navigation_container(NavigationType::VerticalList);
    // The rows are created before the description element, so a hover reported in between finds no
    // description. The null checks in the description methods cover that gap.
    render_config_options();
    description = get_current_context().create_element(body->right, 0, "p", true);
    description->set_typography(theme::Typography(7));
    description->set_line_height(28.0f, Unit::Dp);
    description->set_padding(8.0f, Unit::Dp);
    set_description_text("");
    if (config->get_requires_confirmation()) {
        show_footer();
        render_confirmation_footer();
    }
}

ConfigPageOptionsMenu::~ConfigPageOptionsMenu() = default;

void ConfigPageOptionsMenu::render_config_options() {
    Element* pane = body->left;
    pane->clear_children();
    pane->set_padding(0.0f, Unit::Dp);
    pane->set_display(Display::Block);
    pane->set_position(Position::Relative);
    pane->set_height(100.0f, Unit::Percent);

    ContextId c = get_current_context();
    Element* list = c.create_element(pane, 0, "div", false);
    list->set_display(Display::Block);
    list->set_width(100.0f, Unit::Percent);
    list->set_min_height(100.0f, Unit::Percent);
    list->set_max_height(100.0f, Unit::Percent);
    list->set_padding(16.0f, Unit::Dp);
    list->set_overflow_y(Overflow::Auto);
    list->set_as_navigation_container(NavigationType::VerticalList);

    // The old row pointers are dropped because clear_children above has removed their elements;
    // new ones are collected in the loop.
    option_elements.clear();
    // Both callbacks are kept as members and handed to every row, so they must be set before the
    // loop creates the rows.
    on_option_hover = [this](const std::string& option_id) { set_hovered_option(option_id); };
    on_option_change = [this](const std::string& option_id, kravel::config::ConfigValueVariant value) {
        option_changed(option_id, std::move(value));
    };
    const auto& options = config->get_config_schema().options;
    for (size_t i = 0; i < options.size(); ++i) {
        ConfigOptionElement* row = nullptr;
        switch (options[i].type) {
        case ConfigOptionType::Enum:
            // A row gets its option's position in the schema as well as its id. The config
            // identifies an option by the same position when it queues updates.
            row = c.create_element<ConfigOptionEnum>(list, options[i].id, i, config, on_option_change, on_option_hover);
            break;
        case ConfigOptionType::Number:
            row = c.create_element<ConfigOptionNumber>(list, options[i].id, i, config, on_option_change, on_option_hover);
            break;
        case ConfigOptionType::String:
            row = c.create_element<ConfigOptionString>(list, options[i].id, i, config, on_option_change, on_option_hover);
            break;
        case ConfigOptionType::Bool:
            row = c.create_element<ConfigOptionBool>(list, options[i].id, i, config, on_option_change, on_option_hover);
            break;
        }
        // An option of an unhandled type gets no row. Positions in option_elements can then differ
        // from schema positions, which is why rows are looked up by id and not by index.
        if (row == nullptr) continue;
        row->update_disabled();
        row->update_hidden();
        option_elements.push_back(row);
    }
}

void ConfigPageOptionsMenu::render_confirmation_footer() {
    footer->set_as_navigation_container(NavigationType::HorizontalList);
    apply_button = get_current_context().create_element<Button>(footer->right, "Apply", ButtonStyle::Secondary, 72);
    // The button starts disabled and is switched on by option_changed or by the next Update once
    // there is something to apply.
    apply_button->set_enabled(false);
    apply_button->set_as_primary_focus(true);
    apply_button->add_pressed_callback([this] {
        config::save_config_or_report(*config);
        // The pending state is asked for again instead of assuming success, so the button stays
        // usable when changes are still pending after the save.
        apply_button->set_enabled(config->has_pending_changes());
    });
}

void ConfigPageOptionsMenu::set_description_text(const std::string& text) {
    if (description == nullptr) return;
    // Descriptions reach set_text_unsafe only when the page was created for markup. In that mode
    // characters such as < in a description are read as markup and not as plain text.
    if (rml_descriptions) description->set_text_unsafe(text);
    else description->set_text(text);
}

void ConfigPageOptionsMenu::set_hovered_option(const std::string& option_id) {
    if (description == nullptr) return;
    hovered_option_id = option_id;
    set_description_text(config->get_option_by_id(option_id).description);
}

// The value is stored in the config at once, with or without confirmation. The config decides
// whether it counts as pending; this method only mirrors the answer on the button.
void ConfigPageOptionsMenu::option_changed(const std::string& option_id, kravel::config::ConfigValueVariant value) {
    config->set_option_value(option_id, value);
    if (config->get_requires_confirmation() && apply_button) apply_button->set_enabled(config->has_pending_changes());
}

ConfigOptionElement* ConfigPageOptionsMenu::find_option_element(const std::string& option_id) const {
    for (ConfigOptionElement* row : option_elements) {
        if (row->get_option_id() == option_id) return row;
    }
    return nullptr;
}

void ConfigPageOptionsMenu::process_option_updates() {
    // Queuing the next update first keeps the polling going whatever happens below, including an
    // empty list.
    queue_update();
    // Taken in one locked step: updates queued by another thread meanwhile stay for the next pass.
    const std::vector<kravel::config::ConfigOptionUpdate> updates = config->take_option_updates();
    for (const kravel::config::ConfigOptionUpdate& entry : updates) {
        // An index past the end is skipped: with 5 options the valid ones are 0 to 4, so an entry
        // for 5 has no effect.
        if (entry.option_index >= config->get_option_count()) continue;
        const std::string id = config->get_option_by_index(entry.option_index).id;
        ConfigOptionElement* row = find_option_element(id);
        if (row == nullptr) {
            std::printf("Failed to update conf option: '%s'\n", id.c_str());
            continue;
        }
        // The cast gives null for rows that are not enums, and the two enum-only updates are then
        // ignored for them.
        auto* enum_row = dynamic_cast<ConfigOptionEnum*>(row);
        for (ConfigOptionUpdateType kind : entry.updates) {
            switch (kind) {
            case ConfigOptionUpdateType::Disabled: row->update_disabled(); break;
            case ConfigOptionUpdateType::Hidden: row->update_hidden(); break;
            case ConfigOptionUpdateType::EnumDetails:
                if (enum_row) enum_row->update_details();
                break;
            case ConfigOptionUpdateType::EnumDisabled:
                if (enum_row) enum_row->update_disabled();
                break;
            case ConfigOptionUpdateType::Value: row->update_value(); break;
            case ConfigOptionUpdateType::Description:
                // One description pane serves all rows, so new text is shown only when it belongs
                // to the option hovered last.
                if (description != nullptr && hovered_option_id == id)
                    set_description_text(config->get_option_description(entry.option_index));
                break;
            }
        }
    }
}

void ConfigPageOptionsMenu::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction:
        // As the Apply button, which is disabled with nothing pending: nothing to write then.
        if (std::get<EventMenuAction>(event.variant).action == MenuAction::Apply && config->get_requires_confirmation() &&
            config->has_pending_changes())
            config::save_config_or_report(*config);
        break;
    case EventType::Update:
        // This catches pending changes that did not pass through option_changed. The Apply menu
        // action below, for one, saves without touching the button, which is corrected here on the
        // next update.
        if (apply_button && apply_button->is_enabled() != config->has_pending_changes())
            apply_button->set_enabled(config->has_pending_changes());
        process_option_updates();
        break;
    case EventType::Hover:
        if (!std::get<EventHover>(event.variant).active) set_description_text("");
        break;
    default:
        break;
    }
}

} // namespace kravelui
