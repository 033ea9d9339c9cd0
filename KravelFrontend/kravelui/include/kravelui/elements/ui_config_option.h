// The rows that edit one option of a configuration: the option's name above a radio group (enum),
// a slider (number), a text field (string) or a toggle (bool). A row only reads the
// configuration; edits go to its change callback.
#pragma once

#include <kravelui/elements/ui_label.h>
#include <kravelui/elements/ui_radio.h>
#include <kravelui/elements/ui_slider.h>
#include <kravelui/elements/ui_text_input.h>
#include <kravelui/elements/ui_toggle.h>

#include "kravel/config/config.h"

#include <functional>
#include <string>

namespace kravelui {

using OptionChangeFn = std::function<void(const std::string&, kravel::config::ConfigValueVariant)>;
using OptionHoverFn = std::function<void(const std::string&)>;

// The part shared by all four kinds of row: which option is edited, where its value is read and
// whom to tell about edits and hovering. Each subclass adds the control and says how to refresh
// it, so a page can hold mixed rows as ConfigOptionElement pointers.
class ConfigOptionElement : public Element {
public:
    ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                        const kravel::config::Config* config, OptionChangeFn on_change, OptionHoverFn on_hover);
    ~ConfigOptionElement() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigOptionElement"; }

    // Pure virtual because only the subclass knows its control. The base constructor cannot call
    // this or update_disabled, since the subclass part does not exist yet; the first refresh has
    // to come from the subclass constructor or later.
    virtual void update_value() = 0;
    virtual void update_disabled() = 0;
    // Not virtual, unlike the two above: hiding concerns the row as a whole, whatever control it
    // holds.
    void update_hidden();

    // Returned by value, so the result stays as it was when the configuration changes later. The
    // row has no member that caches it.
    kravel::config::ConfigValueVariant get_current_value() const;
    bool is_option_disabled() const;
    bool is_option_hidden() const;

    const std::string& get_option_id() const { return option_id; }
    size_t get_option_index() const { return option_index; }
    Label* get_name_label() const { return name_label; }

protected:
    std::string option_id;
    size_t option_index;
    // Not owned, and const so that a row cannot write an edit itself: the new value leaves through
    // on_change. The configuration must outlive the row.
    const kravel::config::Config* config;
    OptionChangeFn on_change;
    OptionHoverFn on_hover;
    Label* name_label = nullptr;
};

class ConfigOptionEnum : public ConfigOptionElement {
public:
    ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                     const kravel::config::Config* config, OptionChangeFn on_change, OptionHoverFn on_hover);
    ~ConfigOptionEnum() override;
    std::string_view get_type_name() override { return "ConfigOptionEnum"; }
    void update_value() override;
    void update_disabled() override;
    // Not part of the base interface, so code that refreshes rows through ConfigOptionElement
    // cannot call it directly.
    void update_details();

    Radio* get_radio() const { return radio; }
    Label* get_details_label() const { return details_label; }

private:
    // Null until the row has been built, as is the details label, which only this kind of row has.
    Radio* radio = nullptr;
    Label* details_label = nullptr;
};

class ConfigOptionNumber : public ConfigOptionElement {
public:
    ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                       const kravel::config::Config* config, OptionChangeFn on_change, OptionHoverFn on_hover);
    ~ConfigOptionNumber() override;
    std::string_view get_type_name() override { return "ConfigOptionNumber"; }
    void update_value() override;
    void update_disabled() override;

    Slider* get_slider() const { return slider; }

private:
    // The base class knows nothing of the slider, so both update overrides have to reach it
    // through this pointer.
    Slider* slider = nullptr;
};

class ConfigOptionString : public ConfigOptionElement {
public:
    ConfigOptionString(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                       const kravel::config::Config* config, OptionChangeFn on_change, OptionHoverFn on_hover);
    ~ConfigOptionString() override;
    std::string_view get_type_name() override { return "ConfigOptionString"; }
    void update_value() override;
    void update_disabled() override;

    // Gives access to the field itself. A text set directly on it is not by that alone a change of
    // the configuration, which the row holds as const.
    TextInput* get_text_input() const { return text_input; }

private:
    TextInput* text_input = nullptr;
};

class ConfigOptionBool : public ConfigOptionElement {
public:
    ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                     const kravel::config::Config* config, OptionChangeFn on_change, OptionHoverFn on_hover);
    ~ConfigOptionBool() override;
    std::string_view get_type_name() override { return "ConfigOptionBool"; }
    void update_value() override;
    void update_disabled() override;

    Toggle* get_toggle() const { return toggle; }

private:
    // Shows a bool held elsewhere: the configuration stays the source of the value, and
    // update_value brings the toggle back in line with it.
    Toggle* toggle = nullptr;
};

} // namespace kravelui
