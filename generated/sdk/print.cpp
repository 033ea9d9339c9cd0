// Formatted printing: sprintf, its output routine, the print engine _Printf and the field
// builder _PrintField. The engine sends literal runs and the pieces of each field to an output
// routine given as an N64 address; flag, qualifier and pad tables are the game's data.
#include "sdk/print.h"

using namespace kravel;
using namespace kravel::sdk::print;

namespace {

// Reading the variadic arguments through the N64 va_list pointer stored at `pap`.
std::uint32_t va_word(std::uint8_t* rdram, std::uint32_t pap) {
    std::uint32_t p = (mem_w(rdram, pap) + 3) & ~3u;
    p += 4;
    mem_w(rdram, pap) = p;
    return mem_w(rdram, p - 4);
}

std::uint64_t va_long(std::uint8_t* rdram, std::uint32_t pap) {
    std::uint32_t p = (mem_w(rdram, pap) + 7) & ~7u;
    p += 8;
    mem_w(rdram, pap) = p;
    return load_d(rdram, p - 8);
}

// A double: the pointer's two low bits select the rule (only the last occurs for a list that
// sprintf makes; the others may read words off alignment).
std::uint64_t va_double(std::uint8_t* rdram, std::uint32_t pap) {
    std::uint32_t p = mem_w(rdram, pap);
    std::uint32_t high, low;
    if (p & 1) {
        p += 7;
        high = load_word_bytes(rdram, p - 30);
        low = load_word_bytes(rdram, p - 26);
    } else if (p & 2) {
        p += 10;
        high = load_word_bytes(rdram, p - 48);
        low = load_word_bytes(rdram, p - 44);
    } else {
        p = ((p + 7) & ~7u) + 8;
        high = mem_w(rdram, p - 8);
        low = mem_w(rdram, p - 4);
    }
    mem_w(rdram, pap) = p;
    return std::uint64_t(high) << 32 | low;
}

// Position of `c` (not NUL) in a NUL-terminated table string, or -1.
std::int32_t find_char(std::uint8_t* rdram, std::uint32_t table, std::uint8_t c) {
    for (std::uint32_t i = 0;; i++) {
        const std::uint8_t t = mem_b(rdram, table + i);
        if (t == c) return std::int32_t(i);
        if (t == 0) return -1;
    }
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Digits under the 999 rule: once the value has reached 999, further digits are skipped.
std::int32_t read_number(std::uint8_t* rdram, std::uint32_t& p) {
    std::int32_t value = 0;
    for (std::uint8_t c; is_digit(c = mem_b(rdram, p)); p++) {
        if (value < 999) value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

// a0 destination, a1 format, a2, a3 and the caller's stack slots the values; v0 the length.
KRAVEL_FUNC_CXX(n64::sprintf) {
    const std::uint32_t dst = arg(ctx, 0), format = arg(ctx, 1);
    store_home(rdram, ctx, 0, 3);
    const std::uint32_t list = sp(ctx) + 0x8;
    Frame frame(ctx, 32);
    const std::int32_t n = call(rdram, ctx, _Printf, sprintf_output, dst, format, list);
    if (n >= 0) mem_b(rdram, dst + std::uint32_t(n)) = 0;
    ret(ctx, n);
}

// a0 destination, a1 source, a2 count; v0 = destination + count.
KRAVEL_FUNC(sprintfAppend) {
    const std::uint32_t dst = arg(ctx, 0), src = arg(ctx, 1), count = arg(ctx, 2);
    Frame frame(ctx, 24);
    for (std::uint32_t i = 0; i < count; i++) mem_b(rdram, dst + i) = mem_b(rdram, src + i);
    ret_u(ctx, dst + count);
}

// a0 output routine (N64 address), a1 its first argument, a2 format, a3 argument list;
// v0 the characters sent. A specification cut short by the end of the format emits nothing.
KRAVEL_FUNC(_Printf) {
    const std::uint32_t out = arg(ctx, 0);
    std::uint32_t out_arg = arg(ctx, 1);
    std::uint32_t p = arg(ctx, 2);
    const std::uint32_t pap = home_slot(ctx, 3);   // the address of the argument list
    mem_w(rdram, pap) = arg(ctx, 3);
    SavedRegisters saved(ctx);
    Frame frame(ctx, 216);
    const std::uint32_t record = frame.at(0xA0);
    const std::uint32_t buffer = frame.at(0x74);
    std::int32_t nchar = 0;

    // Sends n bytes; false when the routine failed.
    const auto send = [&](std::uint32_t src, std::int32_t n) {
        const std::uint32_t next = std::uint32_t(call_at(rdram, ctx, out, out_arg, src, std::uint32_t(n)));
        if (next == 0) return false;
        out_arg = next;
        nchar += n;
        return true;
    };
    const auto pad = [&](std::uint32_t pad_string, std::int32_t n) {
        for (; n > 0; n -= 32) {
            if (!send(pad_string, n < 32 ? n : 32)) return false;
        }
        return true;
    };
    const auto piece = [&](std::uint32_t src, std::int32_t n) { return n <= 0 || send(src, n); };

    for (;;) {
        const std::uint32_t start = p;
        while (mem_b(rdram, p) != '%' && mem_b(rdram, p) != 0) p++;
        if (p != start && !send(start, std::int32_t(p - start))) break;
        if (mem_b(rdram, p) == 0) break;
        p++;

        std::uint32_t flags = 0;
        for (;;) {
            const std::uint8_t c = mem_b(rdram, p);
            const std::int32_t k = c == 0 ? -1 : find_char(rdram, flag_chars, c);
            if (k < 0) break;
            flags |= mem_w(rdram, flag_bits + 4 * std::uint32_t(k));
            p++;
        }

        std::int32_t width;
        if (mem_b(rdram, p) == '*') {
            width = std::int32_t(va_word(rdram, pap));
            if (width < 0) {
                flags |= flag_minus;
                width = std::int32_t(0u - std::uint32_t(width));
            }
            p++;
        } else {
            width = read_number(rdram, p);
        }

        std::int32_t prec = -1;
        if (mem_b(rdram, p) == '.') {
            p++;
            if (mem_b(rdram, p) == '*') {
                prec = std::int32_t(va_word(rdram, pap));
                p++;
            } else {
                prec = read_number(rdram, p);
            }
        }

        std::uint8_t qual = mem_b(rdram, p);
        if (qual != 0 && find_char(rdram, qualifier_chars, qual) >= 0) {
            p++;
            if (qual == 'l' && mem_b(rdram, p) == 'l') {
                qual = 'L';
                p++;
            }
        } else {
            qual = 0;
        }

        const std::uint8_t code = mem_b(rdram, p);
        if (code == 0) break;   // the format ended inside the specification

        set_field(rdram, record, spec::width, width);
        set_field(rdram, record, spec::prec, prec);
        set_field(rdram, record, spec::flags, std::int32_t(flags));
        set_field(rdram, record, spec::nchar, nchar);
        mem_b(rdram, record + spec::qual) = qual;
        set_s(ctx, 0, record);
        call(rdram, ctx, _PrintField, 0, code, pap, buffer);

        const std::int32_t len0 = field(rdram, record, spec::len0), zeros0 = field(rdram, record, spec::zeros0);
        const std::int32_t len1 = field(rdram, record, spec::len1), zeros1 = field(rdram, record, spec::zeros1);
        const std::int32_t len2 = field(rdram, record, spec::len2), zeros2 = field(rdram, record, spec::zeros2);
        const std::uint32_t s = mem_w(rdram, record + spec::s);
        flags = mem_w(rdram, record + spec::flags);
        width = field(rdram, record, spec::width) - (len0 + zeros0 + len1 + zeros1 + len2 + zeros2);
        set_field(rdram, record, spec::width, width);

        const bool left = (flags & flag_minus) != 0;
        const bool sent = (left || pad(space_pad, width)) && piece(buffer, len0) && pad(zero_pad, zeros0) &&
                          piece(s, len1) && pad(zero_pad, zeros1) && piece(s + std::uint32_t(len1), len2) &&
                          pad(zero_pad, zeros2) && (!left || pad(space_pad, width));
        if (!sent) break;
        p++;
    }
    ret(ctx, nchar);
}

// s0 the field record, a1 conversion character, a2 address of the argument-list pointer,
// a3 work buffer (the prefix goes there, the converters' text after it).
KRAVEL_FUNC(_PrintField) {
    const std::uint32_t record = s_reg(ctx, 0);
    const char code = char(arg(ctx, 1));
    const std::uint32_t pap = arg(ctx, 2), buffer = arg(ctx, 3);
    Frame frame(ctx, 24);
    for (std::uint32_t f : {spec::len0, spec::zeros0, spec::len1, spec::zeros1, spec::len2, spec::zeros2}) {
        set_field(rdram, record, f, 0);
    }
    const std::uint8_t qual = mem_b(rdram, record + spec::qual);
    const std::uint32_t flags = mem_w(rdram, record + spec::flags);
    const auto text_after_prefix = [&] {
        mem_w(rdram, record + spec::s) = buffer + mem_w(rdram, record + spec::len0);
    };
    const auto sign = [&](bool negative) {
        if (negative) {
            append_prefix(rdram, record, buffer, '-');
        } else if (flags & flag_plus) {
            append_prefix(rdram, record, buffer, '+');
        } else if (flags & flag_space) {
            append_prefix(rdram, record, buffer, ' ');
        }
    };

    switch (code) {
    case 'c':
        append_prefix(rdram, record, buffer, char(va_word(rdram, pap)));
        break;
    case 'd':
    case 'i': {
        std::int64_t v;
        if (qual == 'L') {
            v = std::int64_t(va_long(rdram, pap));
        } else {
            v = std::int32_t(va_word(rdram, pap));
            if (qual == 'h') v = std::int16_t(v);
        }
        store_d(rdram, record + spec::v, std::uint64_t(v));
        sign(v < 0);
        text_after_prefix();
        call(rdram, ctx, _IntToText, record, std::uint32_t(code));
        break;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        std::uint64_t v;
        if (qual == 'L') {
            v = va_long(rdram, pap);
        } else if (qual == 'l') {
            v = sext32(va_word(rdram, pap));
        } else if (qual == 'h') {
            v = std::uint16_t(va_word(rdram, pap));
        } else {
            v = va_word(rdram, pap);
        }
        store_d(rdram, record + spec::v, v);
        if (flags & flag_alternate) {
            append_prefix(rdram, record, buffer, '0');
            if (code == 'x' || code == 'X') append_prefix(rdram, record, buffer, code);
        }
        text_after_prefix();
        call(rdram, ctx, _IntToText, record, std::uint32_t(code));
        break;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
        const std::uint64_t v = va_double(rdram, pap);
        store_d(rdram, record + spec::v, v);
        sign((v >> 63) != 0);
        text_after_prefix();
        call(rdram, ctx, _FloatToText, record, std::uint32_t(code));
        break;
    }
    case 'n': {
        const std::uint32_t target = va_word(rdram, pap);
        const std::uint32_t nchar = mem_w(rdram, record + spec::nchar);
        if (qual == 'h') {
            mem_h(rdram, target) = std::uint16_t(nchar);
        } else if (qual == 'L') {
            store_d(rdram, target, nchar);
        } else {
            mem_w(rdram, target) = nchar;
        }
        break;
    }
    case 'p':
        store_d(rdram, record + spec::v, sext32(va_word(rdram, pap)));
        text_after_prefix();
        call(rdram, ctx, _IntToText, record, 'x');
        break;
    case 's': {
        const std::uint32_t text = va_word(rdram, pap);
        mem_w(rdram, record + spec::s) = text;
        std::int32_t length = 0;
        while (mem_b(rdram, text + std::uint32_t(length)) != 0) length++;
        const std::int32_t prec = field(rdram, record, spec::prec);
        if (prec >= 0 && prec < length) length = prec;
        set_field(rdram, record, spec::len1, length);
        break;
    }
    default:   // '%' and every character that is no conversion print as themselves
        append_prefix(rdram, record, buffer, code);
        break;
    }
}
