/*
 * Converts UTF-8 to UTF-16 strictly: a malformed sequence throws and no partial result is
 * returned.
 */
#include "dlr/services/utf8.h"

namespace win32 {
namespace {

[[noreturn]] void invalid() {
    throw Utf8ConversionException("Invalid UTF-8 sequence found in input string.", ErrorNoUnicodeTranslation);
}

} // namespace

std::u16string Utf8ToUtf16(const std::string &text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > 0x7FFFFFFF) {
        throw std::overflow_error("Input string too long: size_t-length doesn't fit into int.");
    }
    std::u16string result;
    // No sequence yields more UTF-16 units than it has bytes, so this reservation is enough.
    result.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            result.push_back(char16_t(lead));
            continue;
        }
        int length;
        uint32_t cp;
        uint32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            // Stray continuation bytes (0x80 to 0xBF) and leads from 0xF8 up end here.
            invalid();
        }
        // Must come before the loop, which reads `length` bytes ahead.
        if (end - p < length) {
            invalid();
        }
        for (int i = 0; i < length; i++) {
            if ((p[i] & 0xC0) != 0x80) {
                invalid();
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += length;
        // `minimum` rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values
        // past 0x10FFFF are not characters.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            invalid();
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600; the upper ten bits give 0xD83D and the lower ten 0xDE00.
            cp -= 0x10000;
            result.push_back(char16_t(0xD800 + (cp >> 10)));
            result.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            result.push_back(char16_t(cp));
        }
    }
    return result;
}

} // namespace win32
