/*
 * Reads regular files, whole or up to a limit, into a string, a byte vector or a PageBuffer. The
 * public read functions go through read_into, which collects into a local buffer and moves it to
 * the caller's only on success, so a failed read leaves the output empty. PageBuffer has the
 * container calls that read_into needs, but keeps its bytes in anonymous pages that can be handed
 * back to the system from the front.
 */
#include "platform/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

// Closes the file on every return path of read_into.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// `cut_allowed`: a file longer than `max_bytes` gives its first `max_bytes` bytes.
template <typename Buffer>
FileReadResult read_into(const std::filesystem::path& path, std::size_t max_bytes, Buffer& out,
                         bool cut_allowed = false) {
    out.clear();
    // Keeps max_bytes + 1 below from wrapping to 0 when a caller passes SIZE_MAX.
    max_bytes = std::min<std::size_t>(max_bytes, SIZE_MAX / 2);
    FileReadResult result;
    Descriptor file;
    do {
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
        file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        if (errno == ENOENT) {
            result.status = FileReadStatus::Missing;
        } else {
            result.status = FileReadStatus::Error;
            result.error = std::strerror(errno);
        }
        return result;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        result.status = FileReadStatus::Error;
        result.error = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = FileReadStatus::NotRegular;
        result.error = kind_of(st.st_mode);
        return result;
    }
    // Refuses early by the reported size; the length check after the loop catches a file that grew
    // past the limit meanwhile.
    if (st.st_size < 0 || (!cut_allowed && static_cast<unsigned long long>(st.st_size) > max_bytes)) {
        result.status = FileReadStatus::TooLarge;
        return result;
    }
    // The size is a hint only: the file may grow or shrink while it is read.
    Buffer data;
    // One byte more than the size, so that the read that finds the end needs no growth: a 100-byte
    // file with a limit of 1000 gets 101 bytes. A 5000-byte file read with cut_allowed gets 1001,
    // and filling the last byte shows that the file exceeds the limit.
    data.resize(static_cast<std::size_t>(st.st_size) + 1 <= max_bytes ? static_cast<std::size_t>(st.st_size) + 1
                                                                      : max_bytes + 1);
    std::size_t length = 0;
    for (;;) {
        if (length == data.size()) {
            if (data.size() > max_bytes) break;
            data.resize(std::min(max_bytes + 1, data.size() * 2 + 4096));
        }
        ssize_t n = ::read(file.fd, data.data() + length, data.size() - length);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = FileReadStatus::Error;
            result.error = std::strerror(errno);
            return result;
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    if (length > max_bytes) {
        if (!cut_allowed) {
            result.status = FileReadStatus::TooLarge;
            return result;
        }
        length = max_bytes;
        result.cut = true;
    }
    data.resize(length);
    out = std::move(data);
    result.status = FileReadStatus::Ok;
    return result;
}

} // namespace

FileReadResult read_regular_file_start(const std::filesystem::path& path, std::size_t max_bytes, std::string& out) {
    return read_into(path, max_bytes, out, true);
}

PageBuffer::~PageBuffer() { clear(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    // The source is emptied so that one object alone unmaps the pages.
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

void PageBuffer::clear() {
    if (data_ != nullptr) {
        ::munmap(data_, capacity_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

// Growth exposes zero bytes: fresh anonymous pages are zero, and shrinking wipes the tail it gives
// up. With 4096-byte pages a size of 5000 gives a capacity of 8192; shrinking to 3000 keeps that
// capacity and clears 2000 bytes.
void PageBuffer::resize(std::size_t size) {
    if (size > capacity_) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t capacity = (size + page - 1) / page * page;
        void* fresh = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (fresh == MAP_FAILED) {
            // Thrown before any member changes, so the old contents stay in place.
            throw std::bad_alloc();
        }
        if (data_ != nullptr) {
            std::memcpy(fresh, data_, size_);
            ::munmap(data_, capacity_);
        }
        data_ = static_cast<char*>(fresh);
        capacity_ = capacity;
    } else if (size < size_) {
        std::memset(data_ + size, 0, size_ - size);
    }
    size_ = size;
}

// Size and addresses stay as they are, but the released bytes read as zero afterwards. Rounding
// goes down, so a page that also holds bytes from offset on is kept: offset 10000 in a larger
// buffer with 4096-byte pages releases 8192 bytes.
void PageBuffer::release_before(std::size_t offset) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t length = std::min(offset, size_) / page * page;
    if (length != 0) {
        ::madvise(data_, length, MADV_DONTNEED);
    }
}

FileReadResult read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, PageBuffer& out) {
    return read_into(path, max_bytes, out);
}

FileReadResult read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, std::string& out) {
    return read_into(path, max_bytes, out);
}

FileReadResult read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                 std::vector<std::uint8_t>& out) {
    return read_into(path, max_bytes, out);
}

} // namespace platform
