#include <kravelui/menus/prompt.h>

#include <kravelui/core/ui_state.h>

#include <kravelui/menus/menus.h>

#include <mutex>

namespace kravelui {

using theme::color;

namespace {

enum class PromptKind { Confirm, Alert, Notice };

struct PromptState {
    ContextId context;
    Label* header = nullptr;
    Label* content = nullptr;
    Element* footer = nullptr;
    Button* confirm_button = nullptr;
    Button* cancel_button = nullptr;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    // Runs when this prompt is replaced by another while shown.
    std::function<void()> replaced_action;
    std::mutex mutex;
};

PromptState& prompt_state() {
    static PromptState state;
    return state;
}

void run_button(bool confirm) {
    PromptState& s = prompt_state();
    std::function<void()> action;
    {
        std::lock_guard guard(s.mutex);
        action = std::move(confirm ? s.confirm_action : s.cancel_action);
        (confirm ? s.confirm_action : s.cancel_action) = nullptr;
    }
    if (action) action();
    hide_context(s.context);
}

struct OpenRequest {
    PromptKind kind;
    const std::string* header;
    const std::string* content;
    const std::string* confirm_label = nullptr;
    const std::string* cancel_label = nullptr;
    std::function<void()> confirm_action{};
    std::function<void()> cancel_action{};
    ButtonStyle confirm_style = ButtonStyle::Success;
    ButtonStyle cancel_style = ButtonStyle::Danger;
    bool focus_cancel = true;
    ReplacedAction on_replaced{};
};

void open_prompt(OpenRequest r) {
    PromptState& s = prompt_state();
    std::function<void()> replaced;
    {
        std::lock_guard guard(s.mutex);
        replaced = std::move(s.replaced_action);
        s.replaced_action = nullptr;
        ContextId previous = try_close_current_context();
        s.context.open();
        s.header->set_text(*r.header);
        s.content->set_text(*r.content);
        const bool footer_shown = r.kind != PromptKind::Notice;
        s.footer->set_display(footer_shown ? Display::Flex : Display::None);
        s.confirm_button->set_display(r.kind == PromptKind::Confirm ? Display::Flex : Display::None);
        s.cancel_button->set_display(footer_shown ? Display::Flex : Display::None);
        if (r.kind == PromptKind::Confirm) {
            s.confirm_button->set_text(*r.confirm_label);
            s.cancel_button->set_text(*r.cancel_label);
            s.confirm_button->set_style(r.confirm_style);
            s.cancel_button->set_style(r.cancel_style);
        } else if (r.kind == PromptKind::Alert) {
            s.cancel_button->set_text(*r.cancel_label);
            s.cancel_button->set_style(r.cancel_style);
        }
        s.confirm_action = r.kind == PromptKind::Confirm ? std::move(r.confirm_action) : nullptr;
        s.cancel_action = r.kind == PromptKind::Notice ? nullptr : std::move(r.cancel_action);
        s.replaced_action = r.on_replaced ? std::move(*r.on_replaced) : s.cancel_action;
        s.context.close();
        if (previous.slot_id != 0xFFFFFFFFu) previous.open();
        Element* focus = r.kind == PromptKind::Confirm ? (r.focus_cancel ? (Element*)s.cancel_button : s.confirm_button)
                         : r.kind == PromptKind::Alert ? (Element*)s.cancel_button
                                                       : (Element*)s.confirm_button;
        s.context.set_autofocus_element(focus);
        if (!is_context_shown(s.context)) {
            show_context(s.context);
            return; // a prompt that was not on screen was not replaced
        }
    }
    // The replaced prompt counts as cancelled; its action runs without the prompt's lock, so it may
    // open a prompt itself.
    if (replaced) replaced();
}

} // namespace

void create_prompt_context() {
    PromptState& s = prompt_state();
    std::lock_guard guard(s.mutex);
    s.context = create_context();
    s.context.open();
    ContextId c = s.context;
    const float bw = theme::border_width;
    const float radius = theme::border_radius_lg;

    Element* layer = c.create_element(&c.get_root_element(), 0, "div", false);
    layer->set_display(Display::Flex);
    layer->set_flex_direction(FlexDirection::Column);
    layer->set_background_color(color::Transparent);

    Element* backdrop = c.create_element(layer, 0, "div", false);
    backdrop->set_background_color(color::BGOverlay);
    backdrop->set_position(Position::Absolute);
    backdrop->set_inset(0.0f, Unit::Dp);

    Element* centring = c.create_element(layer, 0, "div", false);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0.0f, Unit::Dp);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    Element* window = c.create_element(centring, 0, "div", false);
    window->set_display(Display::Flex);
    window->set_position(Position::Relative);
    window->set_flex_grow(1.0f);
    window->set_flex_shrink(1.0f);
    window->set_flex_basis(100.0f, Unit::Percent);
    window->set_flex_direction(FlexDirection::Column);
    window->set_width(100.0f, Unit::Percent);
    window->set_max_width(700.0f, Unit::Dp);
    window->set_height_auto();
    window->set_margin_auto();
    window->set_border_width(bw, Unit::Dp);
    window->set_border_radius(radius, Unit::Dp);
    window->set_border_color(color::WhiteA20);
    window->set_background_color(color::ModalOverlay);

    s.header = c.create_element<Label>(window, LabelStyle::Huge);
    s.header->set_margin(24.0f, Unit::Dp);
    s.content = c.create_element<Label>(window, LabelStyle::Normal);
    s.content->set_margin(24.0f, Unit::Dp);
    s.content->set_margin_top(0.0f, Unit::Dp);

    s.footer = c.create_element(window, 0, "div", false);
    s.footer->set_display(Display::Flex);
    s.footer->set_flex_direction(FlexDirection::Row);
    s.footer->set_as_navigation_container(NavigationType::HorizontalList);
    s.footer->set_justify_content(JustifyContent::SpaceBetween);
    s.footer->set_align_items(AlignItems::Center);
    s.footer->set_padding(24.0f, Unit::Dp);
    s.footer->set_border_top_width(bw, Unit::Dp);
    s.footer->set_border_top_color(color::BorderSoft);

    s.confirm_button = c.create_element<Button>(s.footer, "", ButtonStyle::Success, 72);
    s.confirm_button->set_min_width(185.0f, Unit::Dp);
    s.confirm_button->add_pressed_callback([] { run_button(true); });
    s.cancel_button = c.create_element<Button>(s.footer, "", ButtonStyle::Danger, 72);
    s.cancel_button->set_min_width(185.0f, Unit::Dp);
    s.cancel_button->add_pressed_callback([] { run_button(false); });
    s.context.close();
}

void open_confirm_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                         const std::string& cancel_label, std::function<void()> confirm_action,
                         std::function<void()> cancel_action, ButtonStyle confirm_style, ButtonStyle cancel_style,
                         bool focus_cancel, ReplacedAction on_replaced) {
    OpenRequest r{PromptKind::Confirm, &header, &content};
    r.confirm_label = &confirm_label;
    r.cancel_label = &cancel_label;
    r.confirm_action = std::move(confirm_action);
    r.cancel_action = std::move(cancel_action);
    r.confirm_style = confirm_style;
    r.cancel_style = cancel_style;
    r.focus_cancel = focus_cancel;
    r.on_replaced = std::move(on_replaced);
    open_prompt(std::move(r));
}

void open_alert_prompt(const std::string& header, const std::string& content, const std::string& button_label,
                       std::function<void()> action, ButtonStyle style, ReplacedAction on_replaced) {
    OpenRequest r{PromptKind::Alert, &header, &content};
    r.cancel_label = &button_label;
    r.cancel_action = std::move(action);
    r.cancel_style = style;
    r.on_replaced = std::move(on_replaced);
    open_prompt(std::move(r));
}

void open_notice_prompt(const std::string& header, const std::string& content, ReplacedAction on_replaced) {
    OpenRequest r{PromptKind::Notice, &header, &content};
    r.on_replaced = std::move(on_replaced);
    open_prompt(std::move(r));
}

void cancel_prompt() {
    PromptState& s = prompt_state();
    std::function<void()> action;
    {
        std::lock_guard guard(s.mutex);
        if (!is_context_shown(s.context)) return;
        action = s.cancel_action;
        hide_context(s.context);
    }
    if (action) action();
}

bool is_prompt_shown() { return is_context_shown(prompt_state().context); }

void open_quit_game_prompt() {
    open_confirm_prompt(
        "Are you sure you want to quit?", "Any progress since your last save will be lost.", "Quit", "Cancel",
        [] {
            menu_runtime().quit();
        },
        [] {}, ButtonStyle::Danger, ButtonStyle::Tertiary, true);
}

ContextId get_prompt_context() { return prompt_state().context; }
Label* get_prompt_header() { return prompt_state().header; }
Label* get_prompt_content() { return prompt_state().content; }
Element* get_prompt_footer() { return prompt_state().footer; }
Button* get_prompt_confirm_button() { return prompt_state().confirm_button; }
Button* get_prompt_cancel_button() { return prompt_state().cancel_button; }

} // namespace kravelui
