// The settings tabs "Controls" and "Mods" after the three configuration tabs, and the prompts
// and settings modal that installing dropped mods goes through.
#pragma once

namespace kravelui {

// Registers both tabs; call after the configuration tabs and before the settings modal exists.
void register_controls_and_mods_tabs();
// Points the mod installation at the real prompts and the settings modal's "mods" tab.
void install_mod_install_prompts();

} // namespace kravelui
