// The translated parts of the game's SDK that the runtime does not replace: the serial
// routines (sdk/serial.h).
#pragma once

#include <span>

#include "common/translated.h"
#include "kravel/kravel.h"
#include "sdk/serial.h"

namespace kravel::sdk {

// Every function of this folder at its N64 address, for the function lookup.
std::span<const TranslatedFunction> sdk_functions();

} // namespace kravel::sdk
