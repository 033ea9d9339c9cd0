// The gizmo library's growable array of trivially copyable elements: grows by half again (at
// least 8), copies bytewise, keeps its storage when cleared. Storage is aligned to the element;
// the start of the allocated block sits in the pointer-sized slot just before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace DLR::gizmo {

// Every storage block of the library is allocated and released here; the count serves tests.
void *allocateAligned(std::size_t bytes, std::size_t alignment);
void releaseAligned(void *storage);
uint64_t allocationCount();

template <typename T> class Vector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Vector() = default;
    Vector(const Vector &) = delete;
    Vector &operator=(const Vector &) = delete;
    ~Vector() { releaseAligned(storage); }

    uint32_t size() const { return count; }
    uint32_t capacity() const { return reserved; }
    bool empty() const { return count == 0; }
    T *data() { return storage; }
    const T *data() const { return storage; }
    T &operator[](uint32_t i) { return storage[i]; }
    const T &operator[](uint32_t i) const { return storage[i]; }
    T &back() { return storage[count - 1]; }
    const T &back() const { return storage[count - 1]; }

    void push_back(const T &value) {
        if (count == reserved) {
            const T copy = value; // the value may live in the old storage
            reallocate(grown(count + count / 2));
            storage[count++] = copy;
            return;
        }
        storage[count++] = value;
    }
    void append(const T *values, uint32_t n) {
        if (n == 0) {
            return;
        }
        if (count + n > reserved) {
            reallocate(grown(count + n));
        }
        std::memcpy(static_cast<void *>(storage + count), values, sizeof(T) * n);
        count += n;
    }
    void append(const Vector &other) { append(other.storage, other.count); }
    void reserve(uint32_t n) {
        if (reserved < n) {
            reallocate(grown(n));
        }
    }
    void resize(uint32_t n, const T &fill) {
        reserve(n);
        for (uint32_t i = count; i < n; i++) {
            storage[i] = fill;
        }
        count = n;
    }
    void swap(Vector &other) {
        T *s = storage;
        storage = other.storage;
        other.storage = s;
        const uint32_t c = count, r = reserved;
        count = other.count;
        reserved = other.reserved;
        other.count = c;
        other.reserved = r;
    }
    void clear() { count = 0; }
    void pop_back() { count--; }

private:
    static uint32_t grown(uint32_t n) { return n < 8 ? 8 : n; }
    void reallocate(uint32_t n) {
        T *fresh = static_cast<T *>(allocateAligned(sizeof(T) * n, alignof(T)));
        if (count != 0) {
            std::memcpy(static_cast<void *>(fresh), storage, sizeof(T) * count);
        }
        releaseAligned(storage);
        storage = fresh;
        reserved = n;
    }

    T *storage = nullptr;
    uint32_t count = 0;
    uint32_t reserved = 0;
};

} // namespace DLR::gizmo
