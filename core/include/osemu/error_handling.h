// Errors the user must see, and the runtime's fatal exit.
#pragma once

namespace osemu {

// Shows an error to the user (message box); installed through the error callbacks.
using error_message_callback_t = void (*)(const char* text);

void set_error_message_callback(error_message_callback_t callback);

// Prints the text and a newline to standard error, then hands it to the error-message
// callback when one is set. Does not end the program.
void report_error(const char* text);

// Prints "Exiting with exit status '<status>'. Function <function>, at file <file>:<line>"
// and ends the process with the status through the quick-exit path.
[[noreturn]] void fatal_exit(const char* file, int line, const char* function, int status);

} // namespace osemu
