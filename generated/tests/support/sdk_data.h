// The game data the SDK routines read, as the tests place it in synthetic RDRAM (the program
// holds no copy of the game's): trigonometry constants fitted by the test, the angle factors of
// the matrix routines, and the print engine's tables. Plus the fixture the SDK tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kravel_test/calls.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/rdram.h"

namespace sdk_test {

// The sine polynomial P1..P4 fitted here (least squares over [0, pi/2] of (sin d - d) / d^3 in
// d^2), RPI = 1/pi, pi split into PIHI (26 significant bits) and PILO, the large-argument
// results and the NaN. The same set serves sinf and cosf.
struct TrigConstants {
    double p[4];
    double rpi, pihi, pilo;
    float sin_large, cos_large, nan;
};
const TrigConstants& trig_constants();
void place_trig_constants(const kravel_test::Rdram& rdram);
// The request that hands the same constants to the MIPS reference.
kravel_test::Words trig_constants_request();

// pi/180 as a float at 0x80098D10 and as a double at 0x80098D20.
void place_matrix_constants(const kravel_test::Rdram& rdram);
kravel_test::Words matrix_constants_request();

// Flag characters " +-#0" with their bits, qualifiers "hlL", 32 spaces and 32 zeros, the digit
// strings, powers of ten 10^(2^i), "nan" and "inf" (the host's texts), "0" and 1e8.
void place_print_tables(const kravel_test::Rdram& rdram);

// Operation codes of the reference program (generated/tests/fixtures/sdk_reference.c).
namespace op {
enum : std::uint32_t {
    set_trig = 1, set_matrix = 2,
    sinf = 10, cosf = 11, sqrtf = 12,
    rotate = 20, perspective = 21, look_at = 22, cat = 23, xfm = 24, normalize = 25, f2l = 26, l2f = 27,
    ull_rem = 30, ll_mod = 31, ll_rshift = 32, ull_divremi = 33, d_to_ll = 34, d_to_ull = 35, f_to_ull = 36,
    ll_to_d = 37,
};
} // namespace op

// Synthetic RDRAM with the SDK's functions and the OS shims in the function lookup.
class Sdk : public testing::Test {
protected:
    Sdk();
    kravel_test::Rdram rdram;
    kravel_test::FunctionTable table;
    kravel_test::Caller caller{rdram};
};

} // namespace sdk_test
