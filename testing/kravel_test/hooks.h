// What the libraries keep for their tests only: state resets and views of internal state that
// no part of the program uses. Defined in the libraries beside the state they touch.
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

// Tracing: the watch list as read, the watched word of the memory watch, and a fresh start of
// both (names, records, report thread flag).
const std::set<std::string>& trace_watch_list();
const void* memwatch_address();
void trace_reset_for_tests();

} // namespace osemu

namespace kravel {

// Code sections: forgets every registration and map.
namespace overlays {
void reset_for_tests();
}

// Cartridge DMA: forgets the DMA log and its printed-copy count.
void reset_dma_log_for_tests();

// Save file: whether a write is waiting for the save thread; asks the save thread to end
// without a flush.
bool save_writes_pending();
void request_save_thread_exit();

// Runtime start: the game state back to its start (idle, no exit request, no game booted).
void reset_runtime_state_for_tests();

} // namespace kravel
