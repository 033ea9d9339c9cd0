/*
 * Maps a whole regular file read-only and reports a failure as the name of the call with an error
 * number. The object is either closed or holds one view; open drops the old view first, so a
 * failed open leaves it closed.
 */
#include "platform/file_mapping.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {
namespace {

// mmap refuses a length of zero, so an empty file points here instead. The non-null data_ tells an
// open empty file from a closed mapping, and close must not unmap it.
const std::uint8_t kEmptyView[1] = {};

bool fail(FileMappingFailure *failure, const char *call, int error) {
    if (failure) {
        failure->call = call;
        failure->error = error;
    }
    return false;
}

} // namespace

ReadOnlyFileMapping::~ReadOnlyFileMapping() { close(); }

ReadOnlyFileMapping::ReadOnlyFileMapping(ReadOnlyFileMapping &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ReadOnlyFileMapping &ReadOnlyFileMapping::operator=(ReadOnlyFileMapping &&other) noexcept {
    if (this != &other) {
        close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool ReadOnlyFileMapping::open(const std::filesystem::path &path, FileMappingFailure *failure) {
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return fail(failure, "open", errno);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // Saved first, because ::close may change errno.
        int e = errno;
        ::close(fd);
        return fail(failure, "fstat", e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // fstat itself succeeded here; the error number is chosen to tell a directory (EISDIR)
        // from other kinds (EINVAL).
        return fail(failure, "fstat", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    if (st.st_size == 0) {
        ::close(fd);
        data_ = kEmptyView;
        size_ = 0;
        return true;
    }
    void *view = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    int e = errno;
    ::close(fd);  // the mapping keeps the file
    if (view == MAP_FAILED) {
        return fail(failure, "mmap", e);
    }
    data_ = static_cast<const std::uint8_t *>(view);
    size_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void ReadOnlyFileMapping::close() {
    if (data_ && data_ != kEmptyView) {
        munmap(const_cast<std::uint8_t *>(data_), static_cast<std::size_t>(size_));
    }
    data_ = nullptr;
    size_ = 0;
}

} // namespace platform
