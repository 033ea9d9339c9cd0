// Clickable boxes, the themed drop-down select with its options, and pill buttons.
#pragma once

#include <kravelui/elements/ui_button.h>

#include <functional>
#include <list>
#include <vector>

namespace kravelui {

// Reports clicks, presses and drags through callbacks that take two floats, where those of the
// button family take none. It derives from Element directly, so it has neither a ButtonStyle nor
// the shared state styles.
class Clickable : public Element {
public:
    Clickable(ResourceId id, Element* parent, bool draggable);
    ~Clickable() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Clickable"; }
    void add_clicked_callback(std::function<void(float, float)> callback);
    void add_pressed_callback(std::function<void(float, float)> callback);
    void add_dragged_callback(std::function<void(float, float, DragPhase)> callback);

private:
    // One box can serve several listeners of each kind. No method removes a callback, so whatever
    // one captures must stay valid as long as the box can still run it. A vector may move its
    // functions when it grows, so a running callback should not add another to its own list.
    std::vector<std::function<void(float, float)>> clicked_callbacks;
    std::vector<std::function<void(float, float)>> pressed_callbacks;
    std::vector<std::function<void(float, float, DragPhase)>> dragged_callbacks;
};

struct SelectOption {
    // The strings are taken by value and moved in, so temporaries are not copied. For example,
    // SelectOption("Low", "0") leaves extra at 0.
    SelectOption(std::string text_, std::string value_, int32_t extra_ = 0)
        : text(std::move(text_)), value(std::move(value_)), extra(extra_) {}
    std::string text;
    std::string value;
    int32_t extra;
};

class Option : public Element {
public:
    Option(ResourceId id, Element* parent, const SelectOption& option);
    ~Option() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Option"; }
    void set_selected(bool on);
    bool is_selected() const { return selected; }
    const SelectOption& get_option() const { return option; }

private:
    friend class Select;
    // A copy of its own, so it does not dangle when the vector it came from grows or is refilled.
    SelectOption option;
    Style hover_style{ResourceId{}};
    Style focus_style{ResourceId{}};
    Style disabled_style{ResourceId{}};
    Style active_style{ResourceId{}};
    bool selected = false;
};

class Select : public Element {
public:
    Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string value);
    ~Select() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Select"; }
    // The callback gets the option by non-const reference and can write to it. It should copy what
    // it needs rather than keep the reference.
    void add_change_callback(std::function<void(SelectOption&, int)> callback);
    void rebuild_options();

    int32_t get_selected_index() const { return selected_index; }
    Element* get_wrapper() const { return wrapper; }
    Svg* get_caret() const { return caret; }
    // This is the live list, not a copy: fetch it again after rebuild_options instead of keeping
    // iterators or elements.
    const std::vector<Option*>& get_option_elements() const { return option_elements; }
    bool is_open() const { return open; }

private:
    // Signed so that -1 can stand for no selection. Test for that before indexing: with three
    // options the usable values are 0 to 2.
    int32_t selected_index = -1;
    std::string value;
    Element* wrapper = nullptr;
    Svg* caret = nullptr;
    std::vector<SelectOption> options;
    std::vector<Option*> option_elements;
    bool open = false;
    Style hover_style{ResourceId{}};
    Style focus_style{ResourceId{}};
    Style wrapper_focus_style{ResourceId{}};
    Style disabled_style{ResourceId{}};
    Style hover_disabled_style{ResourceId{}};
    std::list<std::function<void(SelectOption&, int)>> change_callbacks;
};

class PillButton : public ButtonBase {
public:
    PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& svg_src, ButtonStyle style, int size);
    ~PillButton() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PillButton"; }
    void set_style(ButtonStyle style);

    Svg* get_icon() const { return icon; }
    Label* get_label() const { return label; }

private:
    // As in get_button_alphas, flat means no border or background at rest.
    void apply_theme_color(theme::color c, bool flat);

    Svg* icon = nullptr;
    Label* label = nullptr;
};

} // namespace kravelui
