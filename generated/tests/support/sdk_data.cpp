/*
 * Supplies the constants the SDK routines read and puts one set of them on both sides of a
 * comparison: the place functions write it into synthetic RDRAM, and the request functions pack
 * the same values as words for the MIPS reference. The trigonometry set is fitted once, on first
 * use, and then shared, so both sides see identical bits. A test has to place a table before it
 * calls a routine that reads it, because the fixture's constructor registers functions but writes
 * no data.
 */
#include "support/sdk_data.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "sdk/sdk.h"

namespace sdk_test {

namespace {

using kravel_test::bits;

constexpr long double pi = 3.141592653589793238462643383279502884L;

// Least squares of g(d) = (sin d - d) / d^3 as a cubic in t = d^2 on Chebyshev points of
// [0, pi/2], solved in long double.
void fit_sine(double p[4]) {
    constexpr int points = 400;
    long double a[4][5] = {};
    for (int k = 0; k < points; k++) {
        const long double d = (pi / 4) * (1 - std::cos((k + 0.5L) * pi / points));
        // Near zero sin d - d cancels and t * d is tiny, so the quotient would be mostly rounding
        // noise. The first six points fall below the limit: k = 5 gives d of about 0.00073, k = 6
        // about 0.00102.
        if (d < 1e-3L) continue;
        const long double t = d * d;
        const long double g = (std::sin(d) - d) / (t * d);
        long double powers[4] = {1, t, t * t, t * t * t};
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) a[i][j] += powers[i] * powers[j];
            a[i][4] += powers[i] * g;
        }
    }
    // Elimination without row exchanges: the matrix sums outer products of the powers, so it is
    // symmetric positive definite and its pivots stay positive.
    for (int c = 0; c < 4; c++) {
        for (int r = c + 1; r < 4; r++) {
            const long double f = a[r][c] / a[c][c];
            for (int k = c; k < 5; k++) a[r][k] -= f * a[c][k];
        }
    }
    long double x[4];
    for (int r = 3; r >= 0; r--) {
        long double s = a[r][4];
        for (int k = r + 1; k < 4; k++) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    for (int i = 0; i < 4; i++) p[i] = double(x[i]);
}

TrigConstants make_trig_constants() {
    TrigConstants k{};
    fit_sine(k.p);
    k.rpi = double(1 / pi);
    std::uint64_t hi_bits;
    const double pi_d = double(pi);
    std::memcpy(&hi_bits, &pi_d, sizeof hi_bits);
    // Clearing 27 of the 52 stored fraction bits leaves 26 with the implicit one, so a product
    // with an integer below 2^27 is exact in double; pilo carries the rest.
    hi_bits &= ~((1ull << 27) - 1);
    std::memcpy(&k.pihi, &hi_bits, sizeof hi_bits);
    k.pilo = double(pi - k.pihi);
    k.sin_large = 0.25f;   // distinct, so that a mix-up shows
    k.cos_large = 0.75f;
    k.nan = kravel_test::float_from(0x7FBFFFFF);
    return k;
}

void put_double_words(kravel_test::Words& w, double v) {
    w.push_back(kravel_test::hi(bits(v)));
    w.push_back(kravel_test::lo(bits(v)));
}

} // namespace

const TrigConstants& trig_constants() {
    static const TrigConstants k = make_trig_constants();
    return k;
}

void place_trig_constants(const kravel_test::Rdram& rdram) {
    const TrigConstants& k = trig_constants();
    for (std::uint32_t table : {0x80098960u, 0x80098CC0u}) {
        rdram.set_d(table, 12345.0);   // the entry at the base is not read
        for (std::uint32_t i = 0; i < 4; i++) rdram.set_d(table + 8 + 8 * i, k.p[i]);
        rdram.set_d(table + 0x28, k.rpi);
        rdram.set_d(table + 0x30, k.pihi);
        rdram.set_d(table + 0x38, k.pilo);
    }
    rdram.set_f(0x800989A0, k.sin_large);
    rdram.set_f(0x80098D00, k.cos_large);
    rdram.set_f(0x80098D90, k.nan);
}

kravel_test::Words trig_constants_request() {
    const TrigConstants& k = trig_constants();
    kravel_test::Words w = {op::set_trig};
    // The order is fixed: seven doubles as high and low words, then the large-argument float, for
    // sine and then cosine, with the NaN last: 1 + 2 x 15 + 1 = 32 words.
    for (float large : {k.sin_large, k.cos_large}) {
        for (double c : {k.p[0], k.p[1], k.p[2], k.p[3], k.rpi, k.pihi, k.pilo}) put_double_words(w, c);
        w.push_back(bits(large));
    }
    w.push_back(bits(k.nan));
    return w;
}

void place_matrix_constants(const kravel_test::Rdram& rdram) {
    rdram.set_f(0x80098D10, float(pi / 180));
    rdram.set_d(0x80098D20, double(pi / 180));
}

kravel_test::Words matrix_constants_request() {
    kravel_test::Words w = {op::set_matrix, bits(float(pi / 180))};
    put_double_words(w, double(pi / 180));
    return w;
}

void place_print_tables(const kravel_test::Rdram& rdram) {
    rdram.put_string(0x80098E70, "hlL");
    rdram.put_string(0x80098E74, " +-#0");
    const std::uint32_t flag_bits[] = {0x1, 0x2, 0x4, 0x8, 0x10};
    for (std::uint32_t i = 0; i < 5; i++) rdram.w(0x80098E7C + 4 * i) = flag_bits[i];
    rdram.fill(0x80094B90, 32, ' ');
    rdram.fill(0x80094BB4, 32, '0');
    rdram.put_string(0x80094C70, "0123456789abcdef");
    rdram.put_string(0x80094C84, "0123456789ABCDEF");
    const double powers[] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
    // Nine doubles fill 0x80098DC0 to 0x80098E07, right up to the "nan" text.
    for (std::uint32_t i = 0; i < 9; i++) rdram.set_d(0x80098DC0 + 8 * i, powers[i]);
    rdram.put(0x80098E08, {'n', 'a', 'n'});
    rdram.put(0x80098E0C, {'i', 'n', 'f'});
    rdram.put_string(0x80099010, "0");
    rdram.set_d(0x80099018, 1e8);
}

Sdk::Sdk() {
    table.add_os_shims();
    table.add_all(kravel::sdk::sdk_functions());
}

} // namespace sdk_test
