// The print engine's record and tables, shared by the formatted-print routines and the
// number-to-text converters.
#pragma once

#include <cstdint>

#include "sdk/sdk.h"

namespace kravel::sdk::print {

using namespace kravel::translated;

// PrintSpec: one field, in _Printf's frame (RDRAM layout).
namespace spec {
constexpr std::uint32_t v = 0x00;        // u64: the argument, or the bits of a double
constexpr std::uint32_t s = 0x08;        // address of the text of the pieces after the prefix
constexpr std::uint32_t len0 = 0x0C;     // prefix length (in the work buffer)
constexpr std::uint32_t zeros0 = 0x10;
constexpr std::uint32_t len1 = 0x14;     // first piece at s
constexpr std::uint32_t zeros1 = 0x18;
constexpr std::uint32_t len2 = 0x1C;     // second piece at s + len1
constexpr std::uint32_t zeros2 = 0x20;
constexpr std::uint32_t prec = 0x24;     // -1 when none was given
constexpr std::uint32_t width = 0x28;
constexpr std::uint32_t nchar = 0x2C;    // characters sent so far
constexpr std::uint32_t flags = 0x30;
constexpr std::uint32_t qual = 0x34;     // u8: length qualifier, 0 when none
} // namespace spec

// Flag bits.
constexpr std::uint32_t flag_space = 0x1;
constexpr std::uint32_t flag_plus = 0x2;
constexpr std::uint32_t flag_minus = 0x4;   // left-justify
constexpr std::uint32_t flag_alternate = 0x8;
constexpr std::uint32_t flag_zero = 0x10;

// Tables in the game's read-only data.
constexpr std::uint32_t qualifier_chars = 0x80098E70;
constexpr std::uint32_t flag_chars = 0x80098E74;
constexpr std::uint32_t flag_bits = 0x80098E7C;
constexpr std::uint32_t space_pad = 0x80094B90;
constexpr std::uint32_t zero_pad = 0x80094BB4;
constexpr std::uint32_t lower_digits = 0x80094C70;
constexpr std::uint32_t upper_digits = 0x80094C84;
constexpr std::uint32_t powers_of_ten = 0x80098DC0;
constexpr std::uint32_t nan_text = 0x80098E08;
constexpr std::uint32_t infinity_text = 0x80098E0C;
constexpr std::uint32_t zero_digit = 0x80099010;
constexpr std::uint32_t eight_digits_factor = 0x80099018;

constexpr std::uint32_t sprintf_output = 0x8006B9E0;   // sprintfAppend

inline std::int32_t field(std::uint8_t* rdram, std::uint32_t record, std::uint32_t offset) {
    return std::int32_t(mem_w(rdram, record + offset));
}
inline void set_field(std::uint8_t* rdram, std::uint32_t record, std::uint32_t offset, std::int32_t value) {
    mem_w(rdram, record + offset) = std::uint32_t(value);
}
// Appends one character to the prefix in the work buffer.
inline void append_prefix(std::uint8_t* rdram, std::uint32_t record, std::uint32_t buffer, char c) {
    const std::int32_t n = field(rdram, record, spec::len0);
    mem_b(rdram, buffer + std::uint32_t(n)) = std::uint8_t(c);
    set_field(rdram, record, spec::len0, n + 1);
}

// _FloatLayout's private convention: the record in s0, the first significant digit in s1, the
// decimal exponent in s2 and the digit count in s3 (both s16), the conversion code in s4.
inline void call_float_layout(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t record,
                              std::uint32_t digits, std::int32_t exponent, std::int32_t count, char code) {
    set_s(ctx, 0, record);
    set_s(ctx, 1, digits);
    set_s(ctx, 2, std::uint32_t(std::int16_t(exponent)));
    set_s(ctx, 3, std::uint32_t(std::int16_t(count)));
    set_s(ctx, 4, std::uint8_t(code));
    _FloatLayout(rdram, ctx);
}

} // namespace kravel::sdk::print
