// A number between a minimum and a maximum: a value text and a track with a handle.
#pragma once

#include <kravelui/elements/ui_clickable.h>

#include <functional>
#include <string>
#include <vector>

namespace kravelui {

enum class SliderType : uint32_t { Decimal = 0, Percent = 1, Integer = 2 };

// The value text: "%.*f" (Decimal), "%d%%" (Percent) or "%d" (others), cut at 31 bytes; the
// whole-number forms truncate toward zero and saturate at the int range, NaN shows 0.
std::string format_slider_value(SliderType type, double value, int precision);

class Slider : public Element {
public:
    Slider(ResourceId id, Element* parent, SliderType type);
    ~Slider() override;
    void process_event(const Event& event) override;
    ElementValue get_input_value() override;
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "Slider"; }

    void set_min_value(double v) { min_value = v; }
    void set_max_value(double v) { max_value = v; }
    void set_step_value(double v) { step_value = v; }
    void set_precision(int v) { precision = v; }
    double get_min_value() const { return min_value; }
    double get_max_value() const { return max_value; }
    double get_step_value() const { return step_value; }
    int get_precision() const { return precision; }
    double get_value() const { return value; }

    void set_value(double v);
    void set_value_internal(double v, bool force, bool notify);
    void add_value_changed_callback(std::function<void(double)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    void update_handle_position();
    void update_label();
    void set_value_from_pointer(float x);
    void do_step(bool increase);

    // The handle's left edge in percent of the track, as last placed.
    float get_handle_percent() const { return handle_percent; }
    Label* get_value_label() const { return value_label; }
    Clickable* get_track_area() const { return track_area; }
    Clickable* get_track() const { return track; }
    Clickable* get_handle() const { return handle; }

private:
    double snap(double v) const;

    SliderType type;
    Label* value_label = nullptr;
    Clickable* track_area = nullptr;
    Clickable* track = nullptr;
    Clickable* handle = nullptr;
    double value = 50.0;
    double min_value = 0.0;
    double max_value = 100.0;
    double step_value = 0.0;
    int32_t precision = 0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
    float handle_percent = 0.0f;
};

} // namespace kravelui
