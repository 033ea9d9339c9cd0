/*
 * Shows one configuration option per row and ties a control to its value, with a row class each
 * for enum, number, string and bool options. The config is only read here: an edit leaves through
 * on_change with the option's id, and the update methods pull the config's state back into the row
 * when they are called. Focus or hover reports the id through on_hover. The base constructor makes
 * the name label and the subclasses add their control after it, so they count on name_label and
 * config being ready.
 */
#include <kravelui/elements/ui_config_option.h>

#include <variant>

namespace kravelui {

using kravel::config::ConfigOption;
using kravel::config::ConfigValueVariant;
using kravel::config::EnumOptionData;
using kravel::config::NumberOptionData;

ConfigOptionElement::ConfigOptionElement(ResourceId id, Element* parent, std::string option_id_, size_t option_index_,
                                         const kravel::config::Config* config_, OptionChangeFn on_change_,
                                         OptionHoverFn on_hover_)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Hover), "div", false),
      option_id(std::move(option_id_)), option_index(option_index_), config(config_), on_change(std::move(on_change_)),
      on_hover(std::move(on_hover_)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_padding(12.0f, Unit::Dp);
    set_height_auto();
    set_width(100.0f, Unit::Percent);
    set_as_navigation_container(NavigationType::Spatial);
    // The row's controls take the focus; the row keeps itself in its page's view.
    listen_for_descendant_focus();

    // The config is held by plain pointer and must outlive the row. option_id and option_index
    // have to name the same option, since values are looked up by id while name, details, hidden
    // and disabled state go by index.
    const ConfigOption& option = config->get_option_by_index(option_index);
    ContextId c = get_current_context();
    if (!option.name.empty()) {
        name_label = c.create_element<Label>(this, option.name, theme::Typography(4));
        name_label->set_margin_bottom(8.0f, Unit::Dp);
    } else {
        // A nameless option still gets a label, because the subclasses set margins on name_label
        // without testing it. Dropping the top padding takes back some of the space it leaves.
        name_label = c.create_element<Label>(this, "", theme::Typography(4));
        set_padding_top(0.0f, Unit::Dp);
    }
    // Display and enabled state are set as a pair, as in update_hidden, so a row that is not drawn
    // is not left enabled either.
    if (config->is_option_hidden(option_index)) {
        set_display(Display::None);
        set_enabled(false);
    } else {
        set_display(Display::Flex);
        set_enabled(true);
    }
}

ConfigOptionElement::~ConfigOptionElement() = default;

// When the config requires confirmation the temporary value is read, so an edit that is still
// pending stays visible in the row. Callers unpack the result with std::get, which throws
// std::bad_variant_access if the option holds another type than the row's.
ConfigValueVariant ConfigOptionElement::get_current_value() const {
    return config->get_requires_confirmation() ? config->get_temp_option_value(option_id)
                                               : config->get_option_value(option_id);
}

bool ConfigOptionElement::is_option_disabled() const { return config->is_option_disabled(option_index); }
bool ConfigOptionElement::is_option_hidden() const { return config->is_option_hidden(option_index); }

// The row does not watch the config, so this has to be called whenever the option's hidden state
// may have changed.
void ConfigOptionElement::update_hidden() {
    const bool hidden = is_option_hidden();
    set_display(hidden ? Display::None : Display::Flex);
    set_enabled(!hidden);
}

void ConfigOptionElement::process_event(const Event& event) {
    if (event.type == EventType::Focus && std::get<EventFocus>(event.variant).active) {
        // Also reached when a control inside the row gains the focus, as the constructor asked for
        // descendant focus. The same id can be reported more than once, for example by hover and
        // then by focus, so the listener must put up with repeats.
        on_hover(option_id);
        // Focus that a press gave stays where the pointer is, as on the binding rows.
        if (!is_pseudo_class_set("active")) scroll_into_view_with_margin();
    } else if (event.type == EventType::Hover && std::get<EventHover>(event.variant).active) {
        on_hover(option_id);
    }
}

// ---- Enum ------------------------------------------------------------------------------------

ConfigOptionEnum::ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id_, size_t option_index_,
                                   const kravel::config::Config* config_, OptionChangeFn on_change_,
                                   OptionHoverFn on_hover_)
    : ConfigOptionElement(id, parent, std::move(option_id_), option_index_, config_, std::move(on_change_),
                          std::move(on_hover_)) {
    ContextId c = get_current_context();
    Element* line = c.create_element(this, 0, "div", false);
    line->set_display(Display::Flex);
    line->set_flex_direction(FlexDirection::Row);
    line->set_align_items(AlignItems::Center);
    line->set_justify_content(JustifyContent::FlexStart);
    line->set_width(100.0f, Unit::Percent);
    line->set_gap(12.0f, Unit::Dp);
    name_label->set_margin_bottom(4.0f, Unit::Dp);

    radio = c.create_element<Radio>(line);
    radio->set_focus_callback([this](bool focused) {
        // Only gaining the focus is reported; when it is lost, the listener keeps the last option
        // it was told about.
        if (focused) on_hover(option_id);
    });
    radio->add_index_changed_callback([this](uint32_t index) {
        // The radio reports a position, while the config stores the item's value: with item values
        // 0, 2 and 5, picking position 2 sends 5. The items are looked up afresh on each call, so
        // the callback holds no reference into the config.
        const auto& items = std::get<EnumOptionData>(config->get_option_by_index(option_index).variant).options;
        // Guards the lookup below, and also covers the position one past the end that update_value
        // passes when no item matches.
        if (index >= items.size()) return;
        // A choice the option does not offer now is taken back: the row shows the value it holds.
        if (is_option_disabled() || config->is_enum_option_value_disabled(option_index, index)) {
            update_value();
            return;
        }
        on_change(option_id, ConfigValueVariant(items[index].value));
    });
    details_label = c.create_element<Label>(line, "", theme::Typography(6));
    details_label->set_color(theme::color::Primary);

    const auto& items = std::get<EnumOptionData>(config->get_option_by_index(option_index).variant).options;
    // The entries go in before the updates that follow: update_value picks one of them by
    // position, and update_disabled walks through those the radio has.
    for (const auto& item : items) radio->add_option(item.name);
    update_value();
    update_details();
    update_disabled();
}

ConfigOptionEnum::~ConfigOptionEnum() = default;

// Turns the stored value back into a position. With item values 0, 2 and 5, a stored 2 gives
// position 1, and a stored 4 gives 3, one past the last, which names none of the items. If two
// items share a value, the first is taken.
void ConfigOptionEnum::update_value() {
    const uint32_t value = std::get<uint32_t>(get_current_value());
    const auto& items = std::get<EnumOptionData>(config->get_option_by_index(option_index).variant).options;
    uint32_t position = uint32_t(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].value == value) {
            position = uint32_t(i);
            break;
        }
    }
    radio->set_index(position);
}

void ConfigOptionEnum::update_disabled() {
    const auto& items = std::get<EnumOptionData>(config->get_option_by_index(option_index).variant).options;
    if (items.empty()) return;
    const bool disabled = is_option_disabled();
    // Bounded by both counts, since the items are read from the config now and the radio's entries
    // date from construction. An entry is enabled only when neither the whole option nor that
    // single value is disabled.
    for (size_t i = 0; i < items.size() && i < radio->num_options(); ++i) {
        radio->get_option(i)->set_enabled(!disabled && !config->is_enum_option_value_disabled(option_index, uint32_t(i)));
    }
}

void ConfigOptionEnum::update_details() { details_label->set_text(config->get_option_details(option_index)); }

// ---- Number ----------------------------------------------------------------------------------

ConfigOptionNumber::ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id_, size_t option_index_,
                                       const kravel::config::Config* config_, OptionChangeFn on_change_,
                                       OptionHoverFn on_hover_)
    : ConfigOptionElement(id, parent, std::move(option_id_), option_index_, config_, std::move(on_change_),
                          std::move(on_hover_)) {
    // The option at this index must be a number option, or std::get throws.
    const auto& data = std::get<NumberOptionData>(config->get_option_by_index(option_index).variant);
    slider = get_current_context().create_element<Slider>(this, data.percent ? SliderType::Percent : SliderType::Decimal);
    slider->set_width(100.0f, Unit::Percent);
    slider->set_max_width(512.0f, Unit::Dp);
    // Limits, step and precision come before update_value, so the first value meets the option's
    // own range and not whatever the slider starts with.
    slider->set_min_value(data.min);
    slider->set_max_value(data.max);
    slider->set_step_value(data.step);
    slider->set_precision(data.precision);
    // The number is passed on just as the slider reports it, for percent sliders too; the percent
    // flag only chose the slider's type.
    slider->add_value_changed_callback([this](double v) { on_change(option_id, ConfigValueVariant(v)); });
    slider->set_focus_callback([this](bool focused) {
        if (focused) on_hover(option_id);
    });
    update_value();
    update_disabled();
}

ConfigOptionNumber::~ConfigOptionNumber() = default;

void ConfigOptionNumber::update_value() { slider->set_value(std::get<double>(get_current_value())); }

// Switches the whole row and not just the slider. This is the same enabled flag that update_hidden
// writes, so the later of the two calls decides.
void ConfigOptionNumber::update_disabled() { set_enabled(!is_option_disabled()); }

// ---- String ----------------------------------------------------------------------------------

ConfigOptionString::ConfigOptionString(ResourceId id, Element* parent, std::string option_id_, size_t option_index_,
                                       const kravel::config::Config* config_, OptionChangeFn on_change_,
                                       OptionHoverFn on_hover_)
    : ConfigOptionElement(id, parent, std::move(option_id_), option_index_, config_, std::move(on_change_),
                          std::move(on_hover_)) {
    name_label->set_margin_bottom(4.0f, Unit::Dp);
    text_input = get_current_context().create_element<TextInput>(this, true);
    text_input->set_width(100.0f, Unit::Percent);
    text_input->set_max_width(100.0f, Unit::Percent);
    // The stored text goes in before the change callback is added, so this first fill cannot come
    // back as an edit.
    update_value();
    text_input->add_text_changed_callback([this](const std::string& text) { on_change(option_id, ConfigValueVariant(text)); });
    text_input->set_focus_callback([this](bool focused) {
        if (focused) on_hover(option_id);
    });
}

ConfigOptionString::~ConfigOptionString() = default;

void ConfigOptionString::update_value() { text_input->set_text(std::get<std::string>(get_current_value())); }

// Only the input is switched; the enabled state of the row itself is left alone.
void ConfigOptionString::update_disabled() { text_input->set_enabled(!is_option_disabled()); }

// ---- Bool ------------------------------------------------------------------------------------

ConfigOptionBool::ConfigOptionBool(ResourceId id, Element* parent, std::string option_id_, size_t option_index_,
                                   const kravel::config::Config* config_, OptionChangeFn on_change_,
                                   OptionHoverFn on_hover_)
    : ConfigOptionElement(id, parent, std::move(option_id_), option_index_, config_, std::move(on_change_),
                          std::move(on_hover_)) {
    name_label->set_margin_bottom(4.0f, Unit::Dp);
    toggle = get_current_context().create_element<Toggle>(this, false);
    // The value comes before the callback here as well, so building the row does not call
    // on_change.
    update_value();
    // Sent as a bool, the type update_value unpacks; if on_change stored the value as another
    // type, the next refresh would throw.
    toggle->add_checked_callback([this](bool checked) { on_change(option_id, ConfigValueVariant(checked)); });
}

ConfigOptionBool::~ConfigOptionBool() = default;

void ConfigOptionBool::update_value() { toggle->set_checked(std::get<bool>(get_current_value())); }

void ConfigOptionBool::update_disabled() { toggle->set_enabled(!is_option_disabled()); }

} // namespace kravelui
