// The test program's side of c_text.h: the recorded services that compiled C text calls.
#pragma once

#include <cstdint>
#include <functional>

#include "kravel/kravel.h"

namespace kravel_test {

struct CTextServices {
    std::function<void(uint8_t* rdram)> pause_self;
    std::function<void(uint8_t* rdram, kravel_context* ctx, uint32_t event_index)> trigger_event;
};

// Replaced by each test that needs them; calls without a handler do nothing.
CTextServices& c_text_services();

} // namespace kravel_test
