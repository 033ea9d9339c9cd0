// What the OS emulation keeps for its tests only: state resets and views of internal state that
// no part of the program uses, and the seams that drive it by hand. Defined in the library beside
// the state they touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace osemu {

// Threads: host threads of N64 threads that have not been cleaned up yet.
std::size_t live_thread_count();

// Message queues: the valid-message count of the OSMesgQueue record at `mq`.
std::int32_t mesg_queue_valid_count(std::uint8_t* rdram, std::uint32_t mq);

// Controllers: how many controllers osContInit polled; forgets the controller state (polled
// count, PIF image, first-transfer flag).
std::int32_t polled_controller_count();
void reset_controllers_for_tests();

// SP and DP shims: the DP status word (0x80 at start).
std::uint32_t dp_status();

// Retraces by hand: with manual VI on (set before the event threads start) the VI thread reads
// no clock and makes one retrace per vi_tick(), which returns once that retrace's messages and
// screen update are queued (false when no VI thread answers within 5 s).
void set_manual_vi(bool on);
bool vi_tick();
// True when every message handed to the game threads has been delivered, the graphics and
// SP-task threads have finished what they were given, and every N64 thread waits (the idle
// thread waits for a host message).
bool settled();

// Tracing: the watch list as read, the watched word of the memory watch, and a fresh start of
// both (names, records, report thread flag).
const std::set<std::string>& trace_watch_list();
const void* memwatch_address();
void trace_reset_for_tests();

} // namespace osemu
