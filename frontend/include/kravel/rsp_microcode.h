// Which translated microcode runs a non-graphics RSP task (the RSP callback of the front end).
#pragma once

#include "kravel/rsp.h"

namespace kravel {

// The audio microcode for audio tasks and for the audio microcode's address (0x7E730 in any
// segment); null, with a message, for anything else. A build without the audio microcode
// answers audio tasks with one that completes them without running (said once).
rsp::ucode_func get_rsp_microcode(const osemu::OSTask* task);

} // namespace kravel
