// The program window as the runtime hands it around.
#pragma once

#include <cstdint>

namespace kravel {

struct WindowHandle {
    void* window = nullptr;             // native window (the SDL window here)
    std::uint32_t thread_id = 0xFFFFFFFF;   // id of the thread that created it
};

} // namespace kravel
