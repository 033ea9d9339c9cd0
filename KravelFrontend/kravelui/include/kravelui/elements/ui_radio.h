// A row of text labels of which one, the chosen, is underlined.
#pragma once

#include <kravelui/elements/create_element.h>

#include <functional>
#include <vector>

namespace kravelui {

// Builds a single-choice row out of two cooperating elements. A label carries its own position and
// hands it to its click callback, while the row owns the chosen index and the list of listeners.
// Input thus travels from label to row, and the checked look travels back through set_checked().
class RadioOption : public Element {
public:
    RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t index);
    ~RadioOption() override;
    void process_event(const Event& event) override;
    // Differs from the class name, so a comparison against type names has to use this string.
    std::string_view get_type_name() override { return "LabelRadioOption"; }
    void set_clicked_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    void set_checked(bool checked);

private:
    Style hover_style{ResourceId{}};
    Style checked_style{ResourceId{}};
    Style focus_style{ResourceId{}};
    Style disabled_style{ResourceId{}};
    std::function<void(uint32_t)> clicked_callback;
    std::function<void(bool)> focus_callback;
    // Position in the row, fixed at construction since no setter exists; it is the number that
    // clicked_callback takes.
    uint32_t index;
};

class Radio : public Container {
public:
    Radio(ResourceId id, Element* parent);
    ~Radio() override;
    void set_nav_auto(NavDirection direction) override;
    void set_nav_none(NavDirection direction) override;
    void set_nav(NavDirection direction, Element* target) override;
    void set_nav_manual(NavDirection direction, const std::string& target) override;
    void process_event(const Event& event) override;
    ElementValue get_input_value() override;
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "LabelRadio"; }

    void add_option(std::string_view text);
    void set_index(uint32_t index);
    void select_index(uint32_t index);
    // set_index() and select_index() take the same index without the two flags, so code that must
    // choose force or notify itself comes here.
    void set_index_internal(uint32_t index, bool force, bool notify);
    uint32_t get_index() const { return index; }
    void add_index_changed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    // Bounds-checked: with three labels, positions 0 to 2 work and 3 throws std::out_of_range.
    RadioOption* get_option(size_t position) const { return options.at(position); }
    size_t num_options() const { return options.size(); }

private:
    // Passes a navigation call on to the labels: up and down to all, right to the last, left to
    // the first.
    template <typename F>
    void pass_nav(NavDirection direction, F&& call);

    std::vector<RadioOption*> options;
    // Is 0 even before a label exists, so get_index() on an empty row gives a position that
    // get_option() rejects by throwing.
    uint32_t index = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace kravelui
