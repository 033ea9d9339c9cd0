// UTF-8 to UTF-16 conversion with strict checking of the input.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace win32 {

// The code a conversion reports for input that is not valid UTF-8.
constexpr uint32_t ErrorNoUnicodeTranslation = 1113;

class Utf8ConversionException : public std::runtime_error {
public:
    Utf8ConversionException(const std::string &message, uint32_t errorCode)
        : std::runtime_error(message), code(errorCode) {}
    uint32_t errorCode() const { return code; }

private:
    uint32_t code;
};

// Converts UTF-8 to UTF-16 (surrogate pairs above U+FFFF). Throws std::overflow_error for input
// of more than 0x7FFFFFFF bytes and Utf8ConversionException (ErrorNoUnicodeTranslation,
// "Invalid UTF-8 sequence found in input string.") for overlong forms, surrogates, code points
// above U+10FFFF and cut sequences.
std::u16string Utf8ToUtf16(const std::string &text);

} // namespace win32
