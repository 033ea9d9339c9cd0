// Synthetic RDRAM for the interpreter tests: 8 MB of host-order words followed by an
// inaccessible page, so that any read past the end faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dlr_test {

class SyntheticRDRAM {
public:
    static constexpr uint32_t Size = 8 * 1024 * 1024;

    explicit SyntheticRDRAM(uint32_t bytes = Size) : bytes(bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mappedSize = bytes + page;
        void *p = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base = static_cast<uint8_t *>(p);
        mprotect(base + bytes, page, PROT_NONE);
    }
    ~SyntheticRDRAM() { munmap(base, mappedSize); }
    SyntheticRDRAM(const SyntheticRDRAM &) = delete;
    SyntheticRDRAM &operator=(const SyntheticRDRAM &) = delete;

    uint8_t *data() { return base; }
    uint32_t size() const { return bytes; }

    // N64 byte order: the byte at N64 address a is host byte a XOR 3.
    void putByte(uint32_t address, uint8_t value) { base[address ^ 3] = value; }
    void putBytes(uint32_t address, const std::string &bytes) {
        for (size_t i = 0; i < bytes.size(); i++) {
            putByte(address + uint32_t(i), uint8_t(bytes[i]));
        }
    }
    void putWord(uint32_t address, uint32_t value) { std::memcpy(base + address, &value, 4); }
    void putHalf(uint32_t address, uint16_t value) {
        putByte(address, uint8_t(value >> 8));
        putByte(address + 1, uint8_t(value));
    }
    // A display-list command at an 8-byte aligned address.
    void putCommand(uint32_t address, uint32_t w0, uint32_t w1) {
        putWord(address, w0);
        putWord(address + 4, w1);
    }
    // Deterministic, distinct content for a microcode segment.
    void fillSegment(uint32_t address, uint32_t size, uint32_t seed) {
        uint32_t x = seed * 2654435761u + 1;
        for (uint32_t i = 0; i < size; i += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            putWord(address + i, x);
        }
    }

private:
    uint32_t bytes;
    uint8_t *base = nullptr;
    size_t mappedSize = 0;
};

// XXH3-64 of the first `size` bytes at `address` as they lie in the image, by xxhsum.
inline uint64_t xxhsumPrefix(const uint8_t *rdram, uint32_t address, uint32_t size) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("dlr_prefix_" + std::to_string(getpid()) + ".bin");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(rdram + address), size);
    }
    const std::string command = "xxhsum -H3 '" + file.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof(buffer), pipe.get())) {
        output += buffer;
    }
    std::filesystem::remove(file);
    const size_t at = output.rfind("= ");
    if (at == std::string::npos) {
        throw std::runtime_error("xxhsum gave no digest: " + output);
    }
    return std::stoull(output.substr(at + 2, 16), nullptr, 16);
}

} // namespace dlr_test
