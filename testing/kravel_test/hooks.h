// What the libraries keep for their tests only: state resets and views of internal state that
// no part of the program uses. Defined in the libraries beside the state they touch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kravel_test/os/hooks.h"   // the OS emulation's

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
