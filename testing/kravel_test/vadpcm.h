// A VADPCM encoder written from the published format of N64 compressed wave tables: frames of
// 9 bytes for 16 samples (a header byte with the scale shift in its high nibble and the
// predictor index in its low one, then sixteen 4-bit two's-complement residuals, high nibble
// first), decoded in two groups of 8 by an order-2 predictor whose codebook row 0 weighs the
// sample two back and row 1 the last sample (2.11 fixed point), each residual (nibble << scale)
// also feeding the later samples of its group through row 1:
//   y[i] = (c0[i] y[-2] + c1[i] y[-1] + sum over j < i of c1[i-1-j] r[j] + 2048 r[i]) >> 11.
#pragma once

#include <cstdint>
#include <vector>

namespace kravel_test::vadpcm {

struct Encoded {
    std::vector<std::uint8_t> bytes;     // 9 bytes a frame
    std::vector<std::int16_t> decoded;   // what a decoder of the format gives, 16 a frame
};

// The codebook (order 2) of the predictors y[n] = a1 y[n-1] + a2 y[n-2], one per pair, as the
// format's rows: 16 coefficients a predictor.
std::vector<std::int16_t> codebook(const std::vector<std::pair<double, double>>& predictors);

// Encodes whole frames (the input is padded with zeros), choosing per frame the predictor and
// scale that decode closest to the input, starting from a silent history.
Encoded encode(const std::vector<std::int16_t>& samples, const std::vector<std::int16_t>& book);

// Decodes one frame after the history (x2, x1), as the format defines.
void decode_frame(const std::uint8_t* frame, const std::int16_t* book, std::int16_t x2, std::int16_t x1,
                  std::int16_t* out);

} // namespace kravel_test::vadpcm
