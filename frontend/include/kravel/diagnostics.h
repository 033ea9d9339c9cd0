// Process-wide failure handlers and the error message box.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;

namespace kravel {

// Prints the text (or "Unknown runtime error") to standard error and shows it in an
// error message box titled "Ostrevan" over the program's window.
void show_error_message(const char* text);
// The message box alone: for text that has already reached standard error (the OS
// emulation's error callback, whose caller prints it). Blocks until the user closes the box;
// a box that cannot be shown is reported on standard error.
void show_error_box(const char* text);

// The window that error message boxes belong to (null: none).
void set_error_message_parent(SDL_Window* window);

// Installs the terminate handler: an uncaught exception is reported, shown in a
// message box, and the process ends with status 3.
void install_terminate_handler();

// Installs the crash reporter (first on the fault chain: CPU exceptions with the N64
// address of a faulting access and a backtrace; it never handles the fault), the
// RDRAM dump of a fault that no handler takes (last on the chain), the report of
// every thrown C++ exception, and the abort handler.
void install_crash_handlers();

// The N64 address of a host address inside the 4 GB window above the RDRAM base;
// false when RDRAM is not reserved or the address lies outside the window.
bool n64_address_of(const void* host_address, uint32_t& n64_address);
// The same for a given base (null: not reserved).
bool n64_address_in_window(const void* host_address, const void* rdram_base, uint32_t& n64_address);

} // namespace kravel
