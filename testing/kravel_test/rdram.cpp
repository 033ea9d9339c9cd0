/*
 * Reserves one host window for the whole 32-bit address range, then commits pages inside it as map
 * is called. The constructor commits the RDRAM that way, and the destructor releases the window
 * with whatever was mapped. The bulk and text routines loop over the single-element accessors, so
 * the byte and word order is settled there alone.
 */
#include "kravel_test/rdram.h"

#include <cstring>
#include <stdexcept>

#include "platform/vm.h"

namespace kravel_test {

namespace {
constexpr std::uint64_t window_size = 0x100000000ull;

std::uint32_t float_bits(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
} // namespace

Rdram::Rdram(std::uint32_t size) {
    base_ = static_cast<std::uint8_t*>(platform::reserve(window_size));
    if (base_ == nullptr) throw std::runtime_error("cannot reserve the synthetic N64 address space");
    map(0x80000000, size);
}

Rdram::~Rdram() { platform::release(base_, window_size); }

// The offset is taken modulo 2^32, so an address below 0x80000000 lands in the upper half:
// 0x04000000 gives offset 0x84000000.
void Rdram::map(std::uint32_t address, std::uint32_t size) {
    const std::uint64_t page = platform::page_size();
    const std::uint64_t start = std::uint32_t(address - 0x80000000u) / page * page;
    // Summed in 64 bits so that a range ending at the top of the window does not wrap to 0. With 4
    // KB pages, address 0x80000010 and size 0x1000 give start 0 and end 0x2000, two pages.
    const std::uint64_t end = (std::uint64_t(std::uint32_t(address - 0x80000000u)) + size + page - 1) / page * page;
    if (end > window_size || !platform::map_private(base_ + start, end - start, platform::Protection::read_write)) {
        throw std::runtime_error("cannot map synthetic N64 memory");
    }
}

float Rdram::f(std::uint32_t address) const {
    float v;
    const std::uint32_t u = w(address);
    std::memcpy(&v, &u, sizeof v);
    return v;
}

void Rdram::set_f(std::uint32_t address, float value) const { w(address) = float_bits(value); }

double Rdram::d(std::uint32_t address) const {
    double v;
    const std::uint64_t u = dw(address);
    std::memcpy(&v, &u, sizeof v);
    return v;
}

void Rdram::set_d(std::uint32_t address, double value) const {
    std::uint64_t u;
    std::memcpy(&u, &value, sizeof u);
    set_dw(address, u);
}

// Copies byte by byte because game bytes 0 to 3 of a word sit at host offsets 3 to 0; a memcpy
// would return each word reversed.
std::vector<std::uint8_t> Rdram::bytes(std::uint32_t address, std::size_t n) const {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; i++) out[i] = b(address + std::uint32_t(i));
    return out;
}

void Rdram::put(std::uint32_t address, const std::vector<std::uint8_t>& data) const {
    for (std::size_t i = 0; i < data.size(); i++) b(address + std::uint32_t(i)) = data[i];
}

void Rdram::fill(std::uint32_t address, std::size_t n, std::uint8_t value) const {
    for (std::size_t i = 0; i < n; i++) b(address + std::uint32_t(i)) = value;
}

// Text without a NUL within the limit comes back cut off, with no error.
std::string Rdram::string(std::uint32_t address, std::size_t limit) const {
    std::string out;
    for (std::size_t i = 0; i < limit; i++) {
        const char c = char(b(address + std::uint32_t(i)));
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

// Writes size() + 1 bytes.
void Rdram::put_string(std::uint32_t address, const std::string& text) const {
    for (std::size_t i = 0; i < text.size(); i++) b(address + std::uint32_t(i)) = std::uint8_t(text[i]);
    b(address + std::uint32_t(text.size())) = 0;
}

std::vector<float> Rdram::floats(std::uint32_t address, std::size_t n) const {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; i++) out[i] = f(address + 4 * std::uint32_t(i));
    return out;
}

void Rdram::put_floats(std::uint32_t address, const std::vector<float>& values) const {
    for (std::size_t i = 0; i < values.size(); i++) set_f(address + 4 * std::uint32_t(i), values[i]);
}

} // namespace kravel_test
