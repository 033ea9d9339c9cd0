/*
 * Builds predictor tables and turns 16-bit samples into 9-byte frames and back. The encoder tries
 * each predictor and scale on a frame, and encode_group picks the residuals by decoding its
 * candidates with the same integer arithmetic as decode_frame. What it decoded, not the input,
 * becomes the history of the next group and frame, so encoder and decoder stay in step. A change
 * to rounding or saturation in one path therefore has to be made in the other.
 */
#include "kravel_test/vadpcm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kravel_test::vadpcm {

namespace {

std::int16_t clamp16(std::int64_t v) { return std::int16_t(std::clamp<std::int64_t>(v, -32768, 32767)); }

// Saturation matters from scale 13 up: 7 at scale 15 is 229376 and becomes 32767, while -8 at
// scale 12 is exactly -32768.
std::int32_t residual(int nibble, int scale) { return clamp16(std::int64_t(nibble) * (std::int64_t(1) << scale)); }

// One group of 8: the nibbles that follow `target` best, and what they decode to.
double encode_group(const std::int16_t* target, const std::int16_t* c0, const std::int16_t* c1, int scale,
                    std::int16_t x2, std::int16_t x1, int* nibbles, std::int16_t* out) {
    std::int32_t r[8];
    double error = 0;
    for (int i = 0; i < 8; i++) {
        std::int64_t prediction = std::int64_t(c0[i]) * x2 + std::int64_t(c1[i]) * x1;
        // A residual at j acts like a last sample for those after it, so it is weighted by row 1
        // shifted by j + 1; r[0] reaches sample 1 through c1[0].
        for (int j = 0; j < i; j++) prediction += std::int64_t(c1[i - 1 - j]) * r[j];
        const double wanted = (double(target[i]) - double(prediction) / 2048.0) / double(1 << scale);
        int best = int(std::clamp(std::lround(wanted), -8L, 7L));
        // The rounded nibble, or its neighbour, whichever decodes closer (the result saturates).
        double best_error = std::numeric_limits<double>::infinity();
        std::int16_t best_value = 0;
        // best moves inside the loop and the upper bound with it, so the search climbs while each
        // step decodes closer. For target 100, prediction 0 and scale 4, wanted is 6.25; 5, 6 and
        // 7 give 80, 96 and 112, and 6 stays. A tie keeps the lower nibble.
        for (int candidate = std::max(best - 1, -8); candidate <= std::min(best + 1, 7); candidate++) {
            const std::int32_t rc = residual(candidate, scale);
            const std::int16_t y = clamp16((prediction + (std::int64_t(rc) << 11)) >> 11);
            const double e = double(y) - double(target[i]);
            if (e * e < best_error) {
                best_error = e * e;
                best = candidate;
                best_value = y;
            }
        }
        nibbles[i] = best;
        r[i] = residual(best, scale);
        out[i] = best_value;
        error += best_error;
    }
    return error;
}

} // namespace

std::vector<std::int16_t> codebook(const std::vector<std::pair<double, double>>& predictors) {
    std::vector<std::int16_t> book;
    for (const auto& [a1, a2] : predictors) {
        // Responses to y[-2] (row 0) and y[-1] (row 1) of the recursion, over 8 samples.
        double h2[10] = {1, 0}, h1[10] = {0, 1};   // index 0 is y[-2], 1 is y[-1]
        // With a1 = 1 and a2 = 0, h2 stays 0 and h1 stays 1, giving a row 0 of zeros and a row 1
        // of 2048s.
        for (int i = 2; i < 10; i++) {
            h2[i] = a1 * h2[i - 1] + a2 * h2[i - 2];
            h1[i] = a1 * h1[i - 1] + a2 * h1[i - 2];
        }
        for (int i = 0; i < 8; i++) book.push_back(clamp16(std::lround(2048.0 * h2[i + 2])));
        for (int i = 0; i < 8; i++) book.push_back(clamp16(std::lround(2048.0 * h1[i + 2])));
    }
    return book;
}

void decode_frame(const std::uint8_t* frame, const std::int16_t* book, std::int16_t x2, std::int16_t x1,
                  std::int16_t* out) {
    const int scale = frame[0] >> 4;
    // The book must hold 16 coefficients for every predictor up to the header's index; nothing
    // here checks it.
    const std::int16_t* c0 = book + 16 * (frame[0] & 15);
    const std::int16_t* c1 = c0 + 8;
    for (int group = 0; group < 2; group++) {
        std::int32_t r[8];
        for (int i = 0; i < 8; i++) {
            const std::uint8_t b = frame[1 + 4 * group + i / 2];
            const int nibble = (i & 1) ? (b & 15) : (b >> 4);
            r[i] = residual(nibble >= 8 ? nibble - 16 : nibble, scale);
        }
        // The second group continues from the first group's last two outputs, so the groups must
        // be decoded in order.
        const std::int64_t p2 = group == 0 ? x2 : out[6];
        const std::int64_t p1 = group == 0 ? x1 : out[7];
        for (int i = 0; i < 8; i++) {
            std::int64_t acc = c0[i] * p2 + c1[i] * p1 + (std::int64_t(r[i]) << 11);
            for (int j = 0; j < i; j++) acc += std::int64_t(c1[i - 1 - j]) * r[j];
            // The shift rounds down, not towards zero: an acc of -1 gives -1.
            out[8 * group + i] = clamp16(acc >> 11);
        }
    }
}

Encoded encode(const std::vector<std::int16_t>& samples, const std::vector<std::int16_t>& book) {
    Encoded result;
    // Rounds up: 17 samples make 2 frames, and no samples give an empty result.
    const std::size_t frames = (samples.size() + 15) / 16;
    std::vector<std::int16_t> input(samples);
    input.resize(frames * 16, 0);
    std::int16_t x2 = 0, x1 = 0;
    const int predictors = int(book.size() / 16);
    for (std::size_t f = 0; f < frames; f++) {
        const std::int16_t* target = input.data() + 16 * f;
        double best_error = std::numeric_limits<double>::infinity();
        int best_scale = 0, best_predictor = 0;
        int best_nibbles[16] = {};
        std::int16_t best_out[16] = {};
        for (int p = 0; p < predictors; p++) {
            const std::int16_t* c0 = book.data() + 16 * p;
            // Scale 12 already lets a nibble reach -32768.
            for (int scale = 0; scale <= 12; scale++) {
                int nibbles[16];
                std::int16_t out[16];
                double error = encode_group(target, c0, c0 + 8, scale, x2, x1, nibbles, out);
                error += encode_group(target + 8, c0, c0 + 8, scale, out[6], out[7], nibbles + 8, out + 8);
                if (error < best_error) {
                    best_error = error;
                    best_scale = scale;
                    best_predictor = p;
                    std::copy(nibbles, nibbles + 16, best_nibbles);
                    std::copy(out, out + 16, best_out);
                }
            }
        }
        // The index has four bits, so the book may hold at most 16 predictors.
        result.bytes.push_back(std::uint8_t(best_scale << 4 | best_predictor));
        for (int i = 0; i < 16; i += 2) {
            // The mask keeps the two's-complement nibble: 1 and -3 pack to 0x1D.
            result.bytes.push_back(std::uint8_t((best_nibbles[i] & 15) << 4 | (best_nibbles[i + 1] & 15)));
        }
        result.decoded.insert(result.decoded.end(), best_out, best_out + 16);
        x2 = best_out[14];
        x1 = best_out[15];
    }
    return result;
}

} // namespace kravel_test::vadpcm
