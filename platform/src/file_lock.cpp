#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLock lock_file_for_process(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return FileLock::in_the_way;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Put there since the look (ELOOP: a link).
        if (errno == EISDIR || errno == ELOOP || errno == ENXIO) return FileLock::in_the_way;
        error = std::error_code(errno, std::generic_category());
        return FileLock::failed;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileLock::in_the_way;
    }
    // flock, not fcntl: its lock belongs to the open file, which stays open (never closed, so no
    // other close of the same file in this process drops it) until the process ends.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return FileLock::held;
    const int why = errno;
    ::close(fd);
    error = std::error_code(why, std::generic_category());
    if (why == EWOULDBLOCK) return FileLock::taken;
    if (why == ENOLCK || why == EOPNOTSUPP || why == ENOSYS) return FileLock::unsupported;
    return FileLock::failed;
}

} // namespace platform
