// Stack capture, module lookup and file output for crash reports; all of them are
// async-signal-safe (no allocation, no locks) once `prepare_stack_capture` has run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Loads what stack capture needs, so that a later capture inside a signal handler
// does not allocate.
void prepare_stack_capture();

// Return addresses of the calling thread, innermost first, after skipping `skip`
// frames of the caller's own; at most `max`. Returns the count.
int capture_stack(void** frames, int max, int skip = 0);

// The file name (without folders) of the loaded module that contains `address`,
// and its load address. False when no module contains it.
bool find_module(const void* address, char* name, std::size_t name_size, std::uintptr_t* base);

// Writes the bytes to standard error with no buffering (async-signal-safe).
void write_stderr(const char* text, std::size_t size);

// Creates or truncates the file and writes the bytes with plain system calls
// (async-signal-safe). False when it cannot be opened or a write fails.
bool write_file_raw(const char* path, const void* data, std::size_t size);

} // namespace platform
