// The page that edits one configuration: one option row per schema entry on the left, the
// description of the option last pointed at on the right, and an "Apply" footer for
// configurations whose edits wait for confirmation.
#pragma once

#include <kravelui/elements/ui_button.h>
#include <kravelui/elements/ui_config_option.h>
#include <kravelui/elements/ui_config_page.h>

#include <string>
#include <vector>

namespace kravelui {

class ConfigPageOptionsMenu : public ConfigPage {
public:
    ConfigPageOptionsMenu(ResourceId id, Element* parent, kravel::config::Config* config, bool rml_descriptions);
    ~ConfigPageOptionsMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageOptionsMenu"; }

    void render_config_options();
    void render_confirmation_footer();
    void set_hovered_option(const std::string& option_id);
    void option_changed(const std::string& option_id, kravel::config::ConfigValueVariant value);
    void set_description_text(const std::string& text);
    ConfigOptionElement* find_option_element(const std::string& option_id) const;
    // Applies and empties the configuration's queue of option updates (one locked step).
    void process_option_updates();

    const std::vector<ConfigOptionElement*>& get_option_elements() const { return option_elements; }
    Element* get_description() const { return description; }
    Button* get_apply_button() const { return apply_button; }
    const std::string& get_hovered_option_id() const { return hovered_option_id; }

private:
    kravel::config::Config* config;
    bool rml_descriptions;
    std::vector<ConfigOptionElement*> option_elements;
    Element* description = nullptr;
    std::string hovered_option_id;
    Button* apply_button = nullptr;
    OptionHoverFn on_option_hover;
    OptionChangeFn on_option_change;
};

} // namespace kravelui
