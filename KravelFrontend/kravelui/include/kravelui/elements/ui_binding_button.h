// One binding of a game input: a prompt-font glyph or key name, a question mark for a binding
// without a name, and a breathing red dot while a new binding is recorded.
#pragma once

#include <kravelui/elements/ui_label.h>

#include <functional>
#include <list>
#include <string>

namespace kravelui {

class BindingButton : public Element {
public:
    BindingButton(ResourceId id, Element* parent, const std::string& binding_text);
    ~BindingButton() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "BindingButton"; }
    void set_binding_text(const std::string& text);
    void set_recording(bool on);
    void add_pressed_callback(std::function<void()> callback);

    bool is_recording() const { return recording; }
    const std::string& get_binding_text() const { return binding_text; }
    Element* get_glyph_label() const { return glyph_label; }
    Svg* get_question_icon() const { return question_icon; }
    Element* get_recording_overlay() const { return recording_overlay; }
    Element* get_recording_dot() const { return recording_dot; }

    // The recording dot's scale at a time since start in whole milliseconds.
    static float dot_scale(uint64_t ms);

private:
    bool recording = false;
    std::string binding_text;
    Element* glyph_label = nullptr;
    Svg* question_icon = nullptr;
    Element* recording_overlay = nullptr;
    Element* recording_dot = nullptr;
    Element* recording_ring = nullptr;
    Svg* recording_ring_icon = nullptr;
    Style hover_style{ResourceId{}};
    Style focus_style{ResourceId{}};
    Style disabled_style{ResourceId{}};
    Style hover_disabled_style{ResourceId{}};
    std::list<std::function<void()>> pressed_callbacks;
};

} // namespace kravelui
