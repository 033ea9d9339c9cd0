// The exception that unwinds a game thread whose N64 thread has ended.
#pragma once

#include <exception>

namespace osemu {

// Thrown on a game thread when its N64 thread is destroyed (by itself, by another thread or by
// shutdown). It is control flow, not an error: the thread body catches it and the thread ends.
class thread_terminated : public std::exception {
public:
    const char* what() const noexcept override { return "N64 thread terminated"; }
};

} // namespace osemu
