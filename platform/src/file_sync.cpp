#include "platform/file_sync.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool sync_path(const std::filesystem::path& path, int flags) {
    int fd;
    do {
        // O_NONBLOCK: a FIFO swapped in under the name must not hold the open.
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}

} // namespace

bool sync_file(const std::filesystem::path& path) {
    return sync_path(path, O_RDONLY);
}

bool sync_directory(const std::filesystem::path& dir) {
    return sync_path(dir.empty() ? std::filesystem::path(".") : dir, O_RDONLY | O_DIRECTORY);
}

} // namespace platform
