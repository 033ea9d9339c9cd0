// Shared between the runtime start and the Game Start Thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace kravel::runtime_detail {

// The game status word (GameStatus values); every change is followed by notify_all.
std::atomic<std::uint32_t>& status_word();
// A start-up failure on the Game Start Thread: the program quits with a failure status.
void mark_start_failed();

} // namespace kravel::runtime_detail
