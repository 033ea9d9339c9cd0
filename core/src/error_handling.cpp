/*
 * Passes error text to standard error and to an optional callback held in an atomic, and ends the
 * process for fatal errors.
 */
#include "osemu/error_handling.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace osemu {
namespace {
std::atomic<error_message_callback_t> error_message_callback{nullptr};
}

void set_error_message_callback(error_message_callback_t callback) {
    error_message_callback.store(callback);
}

void report_error(const char* text) {
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
    if (error_message_callback_t callback = error_message_callback.load()) {
        callback(text);
    }
}

void fatal_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    // quick_exit runs no static destructors and need not flush streams, so buffered output is
    // written out here.
    std::fflush(nullptr);
    std::quick_exit(status);
}

} // namespace osemu
