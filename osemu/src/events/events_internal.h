#pragma once

namespace osemu::detail {
// Asks the graphics thread to apply the current graphics configuration.
void queue_update_config_action();
} // namespace osemu::detail
