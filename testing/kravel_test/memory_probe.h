// Probes whether host memory can be read or written without faulting.
#pragma once

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace memtest {

// The kernel reports EFAULT instead of raising a signal when a system call meets such memory.
inline bool readable(const void* p) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    bool ok = write(fds[1], p, 1) == 1;
    close(fds[0]);
    close(fds[1]);
    return ok;
}

inline bool writable(void* p) {
    if (!readable(p)) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    bool ok = write(fds[1], p, 1) == 1 && read(fds[0], p, 1) == 1;   // writes the same byte back
    close(fds[0]);
    close(fds[1]);
    return ok;
}

} // namespace memtest
