// Virtual memory: reservations, shared sections, views, private replacement and protection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class Protection { none, read, read_write, read_execute, read_write_execute };

// The host page size in bytes.
std::size_t page_size();

// The error code (errno) of the last failed call of this header on this thread.
int last_vm_error();

// Reserves `size` bytes of address space with no access and no backing; null on failure.
void* reserve(std::size_t size);

// Returns a whole reservation (or any mapped range) to the system.
bool release(void* addr, std::size_t size);

// Turns a range inside a reservation back into reserved address space: no access, contents gone.
bool release_to_reservation(void* addr, std::size_t size);

// Replaces a range inside a reservation with private zero-filled memory of the given protection.
bool map_private(void* addr, std::size_t size, Protection prot);

// Changes the protection of committed pages.
bool protect(void* addr, std::size_t size, Protection prot);

// An anonymous shared memory section (memfd); views of it share their contents.
class SharedSection {
public:
    SharedSection() = default;
    ~SharedSection();
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;
    SharedSection(SharedSection&& other) noexcept;
    SharedSection& operator=(SharedSection&& other) noexcept;

    // Creates a zero-filled section of `size` bytes; an invalid section on failure.
    static SharedSection create(std::size_t size, const char* name = "section");

    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    std::size_t size() const { return size_; }
    int fd() const { return fd_; }

    // Maps `size` bytes of the section from `offset` exactly at `addr`, replacing what is there
    // (normally a part of a reservation).
    bool map_view(void* addr, std::size_t offset, std::size_t size, Protection prot) const;

private:
    void close();
    int fd_ = -1;
    std::size_t size_ = 0;
};

} // namespace platform
