// The menu layer's one dialog box, in a context of its own: a question with two buttons, a
// message with one, or a notice without any; and the quit dialog. Opening a prompt while one is
// shown replaces it in place.
#pragma once

#include <kravelui/elements/ui_button.h>

#include <functional>
#include <optional>
#include <string>

namespace kravelui {

// What runs when a shown prompt is replaced by another open: by default (nullopt) the replaced
// prompt's cancel action; an empty function runs nothing.
using ReplacedAction = std::optional<std::function<void()>>;

void create_prompt_context();
void open_confirm_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                         const std::string& cancel_label, std::function<void()> confirm_action,
                         std::function<void()> cancel_action, ButtonStyle confirm_style = ButtonStyle::Success,
                         ButtonStyle cancel_style = ButtonStyle::Danger, bool focus_cancel = true,
                         ReplacedAction on_replaced = std::nullopt);
void open_alert_prompt(const std::string& header, const std::string& content, const std::string& button_label,
                       std::function<void()> action, ButtonStyle style = ButtonStyle::Danger,
                       ReplacedAction on_replaced = std::nullopt);
void open_notice_prompt(const std::string& header, const std::string& content,
                        ReplacedAction on_replaced = std::nullopt);
// Hides a shown prompt and then runs its cancel action (which stays stored).
void cancel_prompt();
bool is_prompt_shown();
// "Are you sure you want to quit?": "Quit" calls kravel::quit, "Cancel" (focused) only hides it.
void open_quit_game_prompt();

// For tests and the layout checks.
ContextId get_prompt_context();
Label* get_prompt_header();
Label* get_prompt_content();
Element* get_prompt_footer();
Button* get_prompt_confirm_button();
Button* get_prompt_cancel_button();

} // namespace kravelui
