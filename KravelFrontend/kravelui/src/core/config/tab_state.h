// Process-wide state of the settings tabs, forgotten by reset_config_registry.
#pragma once

namespace kravelui::config::detail {

void reset_general_tab();
void reset_graphics_tab();
void reset_sound_tab();
void reset_program_config();

} // namespace kravelui::config::detail
