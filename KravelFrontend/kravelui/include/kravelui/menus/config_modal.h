// The settings modal: the one tabbed modal, a tab per registered configuration, the quit and
// close icons in its header.
#pragma once

#include <kravelui/elements/ui_modal.h>

#include <string>

namespace kravelui::config {

void init_modal();
ContextId get_config_modal_context();
void open_config_tab(const std::string& id);
void open_config_modal();
void close_config_modal();
TabbedModal* get_config_modal();
// The registry's view of the modal (kravelui::config::set_config_menu).
class ConfigMenu& get_config_menu();
// Forgets the modal (its context is destroyed with the UI state); for tests.
void reset_config_modal_for_testing();

} // namespace kravelui::config
