// One lock for the program's window-system cursor calls.
#pragma once

#include <mutex>

namespace platform {

// Held around every cursor call the program makes to SDL (creating, freeing, setting and
// showing cursors, relative mode, mouse capture, a UI library's cursor set-up): the event
// pump's thread and the render threads both make them, and X11's cursor and render extensions
// fill their records of a display unlocked, so two first calls at once lose one record or
// corrupt it.
std::mutex &cursor_mutex();

} // namespace platform
