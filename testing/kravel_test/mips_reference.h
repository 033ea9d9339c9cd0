// A reference program for MIPS, run under qemu-mips: C written in the test, compiled for the
// console's processor family (mips-linux-gnu-gcc -static -O1 -ffp-contract=off) by the CMake
// helper kravel_mips_reference (testing/mips_reference/mips_reference.cmake), so that the
// hardware's own float, double and 64-bit results are the oracle of translated code.
//
// The program answers requests: each request is one line of 32-bit words whose first word
// names the operation, each answer one line of words (testing/mips_reference/reference.h holds
// the program side). All requests of a batch go through one run of the program.
//
//   kravel_test::MipsReference ref(SDK_REFERENCE_PROGRAM);
//   auto answers = ref.run({{op_sinf, kravel_test::bits(1.5f)}});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kravel_test {

using Words = std::vector<std::uint32_t>;

class MipsReference {
public:
    explicit MipsReference(std::string program);

    // Runs the program once over all requests; one answer per request, in order. Throws
    // std::runtime_error when the program cannot run, fails, or answers short.
    std::vector<Words> run(const std::vector<Words>& requests) const;
    Words run_one(const Words& request) const { return run({request}).front(); }

    // The emulator used (qemu-mips as configured at build time).
    static std::string emulator();

private:
    std::string program_;
};

// Splitting and joining 64-bit values and doubles into the words of a request or an answer.
inline std::uint32_t hi(std::uint64_t v) { return std::uint32_t(v >> 32); }
inline std::uint32_t lo(std::uint64_t v) { return std::uint32_t(v); }
inline std::uint64_t join(std::uint32_t high, std::uint32_t low) { return std::uint64_t(high) << 32 | low; }

} // namespace kravel_test
