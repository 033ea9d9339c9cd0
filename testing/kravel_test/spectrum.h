// Spectra and comparisons of sample sequences: a radix-2 FFT, the peak bin, and the
// signal-to-noise ratio of a signal against a reference at the best lag and gain.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kravel_test::spectrum {

// Magnitudes of the first n/2 bins of a Hann-windowed FFT of n samples (n a power of two).
inline std::vector<double> magnitudes(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; i++) a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
    for (std::size_t i = 1, j = 0; i < n; i++) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
    std::vector<double> m(n / 2);
    for (std::size_t i = 0; i < n / 2; i++) m[i] = std::abs(a[i]);
    return m;
}

inline std::size_t peak_bin(const std::vector<double>& x) {
    const std::vector<double> m = magnitudes(x);
    std::size_t best = 1;
    for (std::size_t i = 1; i < m.size(); i++) {
        if (m[i] > m[best]) best = i;
    }
    return best;
}

// 10 log10 of the reference's energy over the residual's, for the reference delayed by 0 to
// max_lag samples and scaled by its least-squares gain, at the best lag.
inline double snr_db(const std::vector<double>& signal, const std::vector<double>& reference, std::size_t max_lag) {
    double best = -1e9;
    for (std::size_t lag = 0; lag <= max_lag; lag++) {
        double sr = 0, rr = 0;
        const std::size_t n = std::min(signal.size(), reference.size() + lag);
        for (std::size_t i = lag; i < n; i++) {
            sr += signal[i] * reference[i - lag];
            rr += reference[i - lag] * reference[i - lag];
        }
        if (rr == 0) continue;
        const double g = sr / rr;
        double noise = 0, power = 0;
        for (std::size_t i = lag; i < n; i++) {
            const double e = signal[i] - g * reference[i - lag];
            noise += e * e;
            power += g * reference[i - lag] * g * reference[i - lag];
        }
        best = std::max(best, 10 * std::log10(power / std::max(noise, 1e-12)));
    }
    return best;
}

} // namespace kravel_test::spectrum
