// The rows of the controls page's mappings list: one game input with its two binding slots and
// a clear or reset icon, the blocks of rows under a heading, and the margin box a row scrolls
// into view.
#pragma once

#include <kravelui/elements/ui_binding_button.h>
#include <kravelui/elements/ui_button.h>

#include <kravelinput/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kravelui {

struct GameInputContext {
    std::string name;
    std::string description;
    kravelinput::GameInput input = kravelinput::GameInput::COUNT;
    bool clearable = true;
};

// An invisible box `margin` dp larger than its parent on every side, never hit by the pointer.
class ScrollBuffer : public Element {
public:
    ScrollBuffer(ResourceId id, Element* parent, float margin);
    std::string_view get_type_name() override { return "ScrollBuffer"; }
};

class GameInputRow : public Element {
public:
    GameInputRow(ResourceId id, Element* parent, const GameInputContext& context, std::function<void()> on_focus,
                 std::function<void(kravelinput::GameInput, int)> on_bind,
                 std::function<void(kravelinput::GameInput, bool)> on_clear);
    ~GameInputRow() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameInputRow"; }

    // The input's current bindings, slot 0 first; ends the slots' recording look.
    void update_bindings(const std::vector<kravelinput::InputField>& bindings);
    void focus_first_binding();

    kravelinput::GameInput get_input() const { return input; }
    const std::vector<BindingButton*>& get_binding_buttons() const { return binding_buttons; }
    IconButton* get_icon_button() const { return icon_button; }
    ScrollBuffer* get_scroll_buffer() const { return scroll_buffer; }

private:
    kravelinput::GameInput input;
    std::vector<kravelinput::InputField> shown_bindings;
    ScrollBuffer* scroll_buffer = nullptr;
    IconButton* icon_button = nullptr;
    std::vector<BindingButton*> binding_buttons;
    Style active_style{ResourceId{}};
    std::function<void()> on_focus;
};

class GameInputRowsWrapper : public Element {
public:
    GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& title, bool is_menu_group);
    std::string_view get_type_name() override { return "GameInputRowsWrapper"; }
    bool is_menu_group = false;
};

} // namespace kravelui
