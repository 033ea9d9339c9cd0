/*
 * Manages address space in two steps: a range is first reserved without access, then parts of it
 * are mapped with private memory or with views of a shared section, and can later be turned back
 * into bare reservation. Mappings at a given address go through one helper that insists on that
 * address. Failures return false, null or a closed section, and leave their error code in a
 * per-thread variable.
 */
#include "platform/vm.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// Written only on failure: a success does not clear it, so it means something only right after a
// call that failed.
thread_local int t_last_error = 0;

int to_prot(Protection p) {
    switch (p) {
    case Protection::none: return PROT_NONE;
    case Protection::read: return PROT_READ;
    case Protection::read_write: return PROT_READ | PROT_WRITE;
    case Protection::read_execute: return PROT_READ | PROT_EXEC;
    case Protection::read_write_execute: return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    return PROT_NONE;
}

// Must run before any other call that could change errno; that is why a failed resize below
// records the error first and closes the descriptor second.
bool fail() {
    t_last_error = errno;
    return false;
}

// Maps exactly at `addr` or fails; never lets the kernel pick another place.
bool map_fixed(void* addr, std::size_t size, int prot, int flags, int fd, off_t offset) {
    // MAP_FIXED silently replaces whatever is mapped in the range, so callers must pass only
    // addresses they own, such as part of a reservation.
    void* p = mmap(addr, size, prot, flags | MAP_FIXED, fd, offset);
    if (p == MAP_FAILED) return fail();
    if (p != addr) {
        munmap(p, size);
        t_last_error = EEXIST;
        return false;
    }
    return true;
}

} // namespace

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

int last_vm_error() { return t_last_error; }

void* reserve(std::size_t size) {
    // Takes addresses only: touching the range faults until something is mapped over it.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        fail();
        return nullptr;
    }
    return p;
}

bool release(void* addr, std::size_t size) {
    if (munmap(addr, size) != 0) return fail();
    return true;
}

// Drops the contents but keeps the range occupied. Replacing it in one call leaves no gap in which
// another thread's mmap could be placed there, as unmapping and reserving again would.
bool release_to_reservation(void* addr, std::size_t size) {
    return map_fixed(addr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
}

bool map_private(void* addr, std::size_t size, Protection prot) {
    return map_fixed(addr, size, to_prot(prot), MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
}

bool protect(void* addr, std::size_t size, Protection prot) {
    if (mprotect(addr, size, to_prot(prot)) != 0) return fail();
    return true;
}

SharedSection::~SharedSection() { close(); }

SharedSection::SharedSection(SharedSection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

SharedSection& SharedSection::operator=(SharedSection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// Views already mapped stay valid, since a mapping keeps the memory alive without the descriptor.
// Can be called repeatedly.
void SharedSection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

SharedSection SharedSection::create(std::size_t size, const char* name) {
    SharedSection s;
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        fail();
        return s;
    }
    // A new memfd is empty, and touching a view beyond its end would raise SIGBUS, so it gets its
    // full size here.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        fail();
        ::close(fd);
        return s;
    }
    s.fd_ = fd;
    s.size_ = size;
    return s;
}

bool SharedSection::map_view(void* addr, std::size_t offset, std::size_t size, Protection prot) const {
    // Subtracting instead of adding offset and size avoids overflow. In a section of 8192 bytes,
    // offset 4096 with size 8192 is refused because 8192 > 4096.
    if (fd_ < 0 || offset > size_ || size > size_ - offset) {
        t_last_error = EINVAL;
        return false;
    }
    return map_fixed(addr, size, to_prot(prot), MAP_SHARED, fd_, static_cast<off_t>(offset));
}

} // namespace platform
