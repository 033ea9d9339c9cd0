// FNV-1a (64-bit) over a key's bytes, and a hasher for the runtime's hash maps
// (keys by N64 address, game id, export name...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace kravel {

inline constexpr uint64_t fnv1a_offset_basis = 0xcbf29ce484222325ull;
inline constexpr uint64_t fnv1a_prime = 0x100000001b3ull;

constexpr uint64_t fnv1a(const unsigned char* data, size_t size, uint64_t hash = fnv1a_offset_basis) {
    for (size_t i = 0; i < size; i++) {
        hash ^= data[i];
        hash *= fnv1a_prime;
    }
    return hash;
}

constexpr uint64_t fnv1a(std::string_view text, uint64_t hash = fnv1a_offset_basis) {
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= fnv1a_prime;
    }
    return hash;
}

// Hash of an integer key over its bytes as they lie in memory.
template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>
uint64_t fnv1a_value(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return fnv1a(bytes, sizeof(T));
}

// Hasher for std::unordered_map keyed by integers, pointers or strings.
// Transparent for strings, so string_view lookups need no allocation.
struct Fnv1aHash {
    using is_transparent = void;

    size_t operator()(std::string_view text) const { return size_t(fnv1a(text)); }
    size_t operator()(const std::string& text) const { return size_t(fnv1a(std::string_view(text))); }
    size_t operator()(const char* text) const { return size_t(fnv1a(std::string_view(text))); }

    template <typename T>
        requires std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>
    size_t operator()(T value) const {
        return size_t(fnv1a_value(value));
    }
};

} // namespace kravel
