// Synthetic N64 memory for game-code tests: a 4 GB host window laid out like the program's
// address space (N64 address A at base + (A - 0x80000000) mod 2^32) with zeroed RDRAM at
// 0x80000000 and nothing else mapped, so a stray access faults instead of corrupting the test.
// Tests map further pages (RCP registers, say) where the code under test must reach them.
//
// Every accessor follows the translated-code memory rule: words in host order, halfwords at
// address XOR 2, bytes at address XOR 3, 64-bit values high word first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kravel/kravel.h"

namespace kravel_test {

class Rdram {
public:
    // Maps `size` bytes of zeroed RDRAM from N64 0x80000000 (8 MB, the console's expanded RAM).
    explicit Rdram(std::uint32_t size = 0x800000);
    ~Rdram();
    Rdram(const Rdram&) = delete;
    Rdram& operator=(const Rdram&) = delete;

    // The host address of N64 0x80000000: the `rdram` argument of translated functions.
    std::uint8_t* base() const { return base_; }
    operator std::uint8_t*() const { return base_; }

    // Maps zeroed read-write pages over [address, address + size), whole host pages.
    void map(std::uint32_t address, std::uint32_t size);

    std::uint32_t& w(std::uint32_t address) const { return kravel::mem_w(base_, address); }
    std::uint16_t& h(std::uint32_t address) const { return kravel::mem_h(base_, address); }
    std::uint8_t& b(std::uint32_t address) const { return kravel::mem_b(base_, address); }
    std::uint64_t dw(std::uint32_t address) const { return kravel::load_d(base_, address); }
    void set_dw(std::uint32_t address, std::uint64_t value) const { kravel::store_d(base_, address, value); }
    float f(std::uint32_t address) const;
    void set_f(std::uint32_t address, float value) const;
    double d(std::uint32_t address) const;
    void set_d(std::uint32_t address, double value) const;

    std::vector<std::uint8_t> bytes(std::uint32_t address, std::size_t n) const;
    void put(std::uint32_t address, const std::vector<std::uint8_t>& data) const;
    void fill(std::uint32_t address, std::size_t n, std::uint8_t value) const;
    // The NUL-terminated text at `address` (at most `limit` bytes), and a text stored with its NUL.
    std::string string(std::uint32_t address, std::size_t limit = 0x10000) const;
    void put_string(std::uint32_t address, const std::string& text) const;
    std::vector<float> floats(std::uint32_t address, std::size_t n) const;
    void put_floats(std::uint32_t address, const std::vector<float>& values) const;

private:
    std::uint8_t* base_ = nullptr;
};

} // namespace kravel_test
