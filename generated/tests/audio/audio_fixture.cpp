/*
 * Builds sample bytes and the expected command texts of a voiceless chunk, which tests compare as
 * exact strings.
 */
#include "audio_fixture.h"

#include <cstdio>

namespace audio_test {

std::string hex(std::uint32_t v) {
    // Fits the longest result, "0xFFFFFFFF", with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

std::vector<std::uint8_t> wave_bytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> out;
    for (std::int16_t s : samples) {
        // High byte first: -2 (0xFFFE) gives 0xFF, 0xFE.
        out.push_back(std::uint8_t(std::uint16_t(s) >> 8));
        out.push_back(std::uint8_t(s));
    }
    return out;
}

std::vector<std::string> empty_chunk(std::uint32_t n, std::uint32_t output) {
    // Two bytes a sample: 160 gives 0x140, exactly the spacing of the four cleared buffers.
    const std::string bytes = hex(2 * n);
    // The command list tests insert voice commands at index 5, so the segment and four clears must
    // stay first.
    return {
        "SEGMENT 0x0=0x0",
        "CLEARBUFF 0x440 count=" + bytes,
        "CLEARBUFF 0x580 count=" + bytes,
        "CLEARBUFF 0x6C0 count=" + bytes,
        "CLEARBUFF 0x800 count=" + bytes,
        "SETBUFF in=0x0 out=0x0 count=" + bytes,
        "MIXER gain=0x7FFF 0x6C0->0x440",
        "MIXER gain=0x7FFF 0x800->0x580",
        "SETBUFF in=0x0 out=0x0 count=" + bytes,
        "INTERLEAVE 0x440,0x580",
        "SETBUFF in=0x0 out=0x0 count=" + hex(4 * n),
        "SAVEBUFF " + hex(output),
    };
}

} // namespace audio_test
