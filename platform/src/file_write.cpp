/*
 * Puts files in place without replacing existing ones: write_new_file creates and fills a new
 * file, and rename_no_replace moves one to a name that must be free. Both report failures through
 * the error code.
 */
#include "platform/file_write.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool write_new_file(const std::filesystem::path& path, const void* data, std::size_t size, std::error_code& error,
                    bool flush) {
    error.clear();
    int fd;
    do {
        // O_EXCL: never opens what is there (a FIFO would block, a link lead elsewhere).
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag was for the open alone; the writes below should wait rather than fail with EAGAIN.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const char* at = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0 && !error) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            // EINTR leaves error clear, so the loop tries the same bytes again; another failure
            // ends it.
            if (errno != EINTR) error = std::error_code(errno, std::generic_category());
            continue;
        }
        at += n;
        left -= std::size_t(n);
    }
    if (!error && flush) {
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) error = std::error_code(errno, std::generic_category());
    }
    // Linux has released the descriptor even when close reports EINTR, so that is not counted as a
    // failure.
    if (::close(fd) != 0 && !error && errno != EINTR) error = std::error_code(errno, std::generic_category());
    // The open above created this file, so a partial one is removed rather than left under the
    // name.
    if (error) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    error.clear();
    // The kernel checks and renames in one step; an existing target gives EEXIST.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    return true;
}

} // namespace platform
