// The input library: profiles and bindings, controllers and players, the controls
// file, the N64 controller state and the SDL event pump.
#pragma once

#include "kravelinput/controllers.h"
#include "kravelinput/controls_file.h"
#include "kravelinput/devices.h"
#include "kravelinput/events.h"
#include "kravelinput/gyro.h"
#include "kravelinput/n64_callbacks.h"
#include "kravelinput/names.h"
#include "kravelinput/players.h"
#include "kravelinput/profiles.h"
#include "kravelinput/services.h"
#include "kravelinput/types.h"

namespace kravelinput {

// Returns every table and flag to its start-up state (closing registered controllers);
// installed services stay.
void reset_input_state();

} // namespace kravelinput
