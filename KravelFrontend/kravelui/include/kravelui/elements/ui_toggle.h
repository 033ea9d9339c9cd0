// On/off switches: a pill track whose knob slides at a constant speed, and the icon variant.
#pragma once

#include <kravelui/elements/ui_label.h>

#include <array>
#include <functional>
#include <list>

namespace kravelui {

// Implements a switch whose state, colours and knob position live in the base class, with virtual
// hooks for variants. A state change runs through set_checked_internal(), which the icon variant
// overrides along with the unchecked palette. The knob's current offset is kept apart from its
// target, so a slide can be spread over several updates.
struct ToggleColors {
    theme::color border;
    theme::color highlight;
    theme::color knob;
    theme::color knob_disabled;
};

class Toggle : public Element {
public:
    Toggle(ResourceId id, Element* parent, bool large);
    ~Toggle() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Toggle"; }
    // Returns a reference, so an override must hand out a palette that outlives the call, not a
    // local.
    virtual const ToggleColors& get_unchecked_colors();
    virtual const ToggleColors& get_checked_colors();
    virtual void set_checked_internal(bool checked, bool animate, bool force, bool notify);

    void set_checked(bool checked);
    bool is_checked() const { return checked; }
    void add_checked_callback(std::function<void(bool)> callback);
    float get_knob_target_left() const;
    void set_parts_style_enabled(std::string_view name, bool enabled);

    float get_knob_left() const { return knob_left; }
    Element* get_knob() const { return knob; }
    PseudoBorder* get_inner_border() const { return inner_border; }
    FocusBorder* get_focus_border() const { return focus_border; }

    // Knob speed in dp per second.
    static constexpr float knob_speed = 740.0f;

protected:
    void apply_colors(bool checked);

    Element* knob = nullptr;
    PseudoBorder* inner_border = nullptr;
    FocusBorder* focus_border = nullptr;
    float knob_left = 0.0f;
    // Lets a slide follow elapsed time instead of the frame count: at 740 dp per second, 50 ms
    // moves the knob 37 dp.
    uint64_t last_update_time = 0;
    // Appending to a list keeps existing iterators valid, unlike a vector that has to grow.
    std::list<std::function<void(bool)>> checked_callbacks;
    // Seven state styles (see state_names) for each of the track, the inner border and the knob.
    std::array<Style, 7> track_styles, inner_border_styles, knob_styles;
    bool checked = false;
    int32_t large;
};

class IconToggle : public Toggle {
public:
    // While the Toggle constructor runs, virtual calls still reach Toggle's versions, so the icon
    // variant's palette and icons can take effect only after the base part is built.
    IconToggle(ResourceId id, Element* parent, std::string_view unchecked_icon, std::string_view checked_icon, bool large);
    ~IconToggle() override;
    std::string_view get_type_name() override { return "IconToggle"; }
    const ToggleColors& get_unchecked_colors() override;
    void set_checked_internal(bool checked, bool animate, bool force, bool notify) override;

    Svg* get_unchecked_icon() const { return unchecked_icon; }
    Svg* get_checked_icon() const { return checked_icon; }

private:
    Svg* unchecked_icon = nullptr;
    Svg* checked_icon = nullptr;
};

} // namespace kravelui
