// Number-to-text conversion behind the print engine: the digits of a 64-bit integer, the
// significant digits of a double with its decimal exponent and rounding, their layout in the
// 'e', 'f' or 'g' style, and the truncating divisions ldiv and lldiv.
#include <cmath>

#include "osemu/shims.h"
#include "sdk/print.h"

using namespace kravel;
using namespace kravel::sdk::print;

namespace {

constexpr std::uint32_t ldiv_zero_break = 0x8007BD84;
constexpr std::uint32_t ldiv_overflow_break = 0x8007BD9C;

// The quotient and remainder of ldiv through a result record in the caller's frame.
void ldiv_into(std::uint8_t* rdram, kravel_context* ctx, std::uint32_t result, std::int32_t num, std::int32_t den,
               std::int32_t& quot, std::int32_t& rem) {
    call(rdram, ctx, n64::ldiv, result, std::uint32_t(num), std::uint32_t(den));
    quot = std::int32_t(mem_w(rdram, result));
    rem = std::int32_t(mem_w(rdram, result + 4));
}

std::int32_t min(std::int32_t a, std::int32_t b) { return a < b ? a : b; }

// The pieces of a field after its prefix: piece 1 at s, piece 2 right after it.
class Pieces {
public:
    Pieces(std::uint8_t* rdram, std::uint32_t record)
        : rdram_(rdram), record_(record), s_(mem_w(rdram, record + spec::s)) {}
    void first(std::uint8_t c) { put(spec::len1, c); }
    void first_digits(std::uint32_t digits, std::int32_t n) {
        for (std::int32_t i = 0; i < n; i++) first(mem_b(rdram_, digits + std::uint32_t(i)));
    }
    void second(std::uint8_t c) { put(spec::len2, c); }
    void second_digits(std::uint32_t digits, std::int32_t n) {
        for (std::int32_t i = 0; i < n; i++) second(mem_b(rdram_, digits + std::uint32_t(i)));
    }
    void zeros(std::uint32_t which, std::int32_t n) { set_field(rdram_, record_, which, n); }

private:
    void put(std::uint32_t which, std::uint8_t c) {
        const std::int32_t len1 = field(rdram_, record_, spec::len1);
        const std::int32_t at = which == spec::len1 ? len1 : len1 + field(rdram_, record_, spec::len2);
        mem_b(rdram_, s_ + std::uint32_t(at)) = c;
        set_field(rdram_, record_, which, field(rdram_, record_, which) + 1);
    }
    std::uint8_t* rdram_;
    std::uint32_t record_;
    std::uint32_t s_;
};

} // namespace

// a0 record, a1 conversion code: the digits of v at s (len1), leading zeros for the precision
// or the zero flag (zeros0).
KRAVEL_FUNC(_IntToText) {
    const std::uint32_t record = arg(ctx, 0);
    const char code = char(arg(ctx, 1));
    Frame frame(ctx, 144);
    const std::uint32_t buffer = frame.at(0x78);
    const std::uint32_t quotient = frame.at(0x60);
    const std::uint32_t digits = code == 'X' ? upper_digits : lower_digits;
    const std::uint64_t base = code == 'o' ? 8 : (code == 'x' || code == 'X') ? 16 : 10;
    const std::int32_t prec = field(rdram, record, spec::prec);

    std::uint64_t u = load_d(rdram, record + spec::v);
    if ((code == 'd' || code == 'i') && std::int64_t(u) < 0) u = 0 - u;
    std::int32_t i = 24;
    if (u != 0 || prec != 0) {
        const std::uint64_t r = call_pairs(rdram, ctx, __ull_rem, u, base);
        mem_b(rdram, buffer + std::uint32_t(--i)) = mem_b(rdram, digits + std::uint32_t(r));
    }
    std::uint64_t v = call_pairs(rdram, ctx, __ull_div_kravel, u, base);
    store_d(rdram, record + spec::v, v);
    while (std::int64_t(v) > 0 && i > 0) {
        frame.set_stack_arg(rdram, 0x10, std::uint32_t(base >> 32));
        frame.set_stack_arg(rdram, 0x14, std::uint32_t(base));
        set_arg(ctx, 0, quotient);
        set_arg_pair(ctx, 2, v);
        n64::lldiv(rdram, ctx);
        v = load_d(rdram, quotient);
        store_d(rdram, record + spec::v, v);
        mem_b(rdram, buffer + std::uint32_t(--i)) = mem_b(rdram, digits + std::uint32_t(load_d(rdram, quotient + 8)));
    }

    const std::int32_t len1 = 24 - i;
    set_field(rdram, record, spec::len1, len1);
    copy_bytes(rdram, mem_w(rdram, record + spec::s), buffer + std::uint32_t(i), std::uint32_t(len1));
    if (len1 < prec) set_field(rdram, record, spec::zeros0, prec - len1);
    const std::uint32_t flags = mem_w(rdram, record + spec::flags);
    if (prec < 0 && (flags & (flag_zero | flag_minus)) == flag_zero) {
        const std::int32_t k = field(rdram, record, spec::width) - field(rdram, record, spec::len0) -
                               field(rdram, record, spec::zeros0) - len1;
        if (k > 0) set_field(rdram, record, spec::zeros0, field(rdram, record, spec::zeros0) + k);
    }
}

// a0 record, a1 conversion code: the significant digits of the double v, rounded to the
// precision, laid out by _FloatLayout; NaN and infinity as their three-character texts.
KRAVEL_FUNC(_FloatToText) {
    const std::uint32_t record = arg(ctx, 0);
    const char code = char(arg(ctx, 1));
    SavedRegisters saved(ctx);
    Frame frame(ctx, 208);
    const std::uint32_t buffer = frame.at(0xB0);
    const std::uint32_t quotient = frame.at(0x74);

    std::int32_t prec = field(rdram, record, spec::prec);
    if (prec < 0) {
        prec = 6;
    } else if (prec == 0 && (code == 'g' || code == 'G')) {
        prec = 1;
    }
    set_field(rdram, record, spec::prec, prec);

    const std::uint64_t v = load_d(rdram, record + spec::v);
    const std::uint32_t exponent = std::uint32_t(v >> 52) & 0x7FF;
    if (exponent == 0x7FF) {
        const std::uint32_t text = (v & 0x000FFFFFFFFFFFFFull) ? nan_text : infinity_text;
        copy_bytes(rdram, mem_w(rdram, record + spec::s), text, 3);
        set_field(rdram, record, spec::len1, 3);
        return;
    }

    std::uint32_t p = 0;
    std::int32_t e = 0;
    std::int32_t nsig = 0;
    if (exponent != 0) {   // a denormal counts as zero
        const std::int32_t e2 = std::int32_t(exponent) - 1022;
        double x = std::fabs(double_of(v));
        store_d(rdram, record + spec::v, (v & ~(0x7FFull << 52)) | (1023ull << 52));

        e = (e2 * 30103) / 100000 - 4;
        if (e < 0) {
            const std::int32_t n = (3 - e) & ~3;
            e = -n;
            for (std::uint32_t i = 0, bits = std::uint32_t(n); bits != 0; bits >>= 1, i++) {
                if (bits & 1) x = x * load_double(rdram, powers_of_ten + 8 * i);
            }
        } else if (e > 0) {
            e &= ~3;
            double f = 1.0;
            for (std::uint32_t i = 0, bits = std::uint32_t(e); bits != 0; bits >>= 1, i++) {
                if (bits & 1) f = f * load_double(rdram, powers_of_ten + 8 * i);
            }
            x = x / f;
        }

        std::int32_t gen = prec + (code == 'f' ? e + 10 : 6);
        if (gen > 19) gen = 19;
        mem_b(rdram, buffer) = '0';
        p = buffer + 1;
        while (gen > 0 && x > 0.0) {
            std::int32_t lo = trunc_w(x);
            gen -= 8;
            if (gen > 0) x = (x - double(lo)) * load_double(rdram, eight_digits_factor);
            std::int32_t k = 8;
            while (lo > 0 && k > 0) {
                std::int32_t rem;
                ldiv_into(rdram, ctx, quotient, lo, 10, lo, rem);
                mem_b(rdram, p + std::uint32_t(--k)) = std::uint8_t('0' + rem);
            }
            while (k > 0) mem_b(rdram, p + std::uint32_t(--k)) = '0';
            p += 8;
        }

        gen = std::int32_t(p - (buffer + 1));
        p = buffer + 1;
        e += 7;
        while (mem_b(rdram, p) == '0') {
            p++;
            gen--;
            e--;
        }

        nsig = prec + (code == 'f' ? e + 1 : (code == 'e' || code == 'E') ? 1 : 0);
        if (nsig > gen) nsig = gen;
        if (nsig > 0) {
            const std::uint8_t drop = (nsig < gen && mem_b(rdram, p + std::uint32_t(nsig)) >= '5') ? '9' : '0';
            std::int32_t n = nsig;
            while (mem_b(rdram, p + std::uint32_t(--n)) == drop) nsig--;
            if (drop == '9') mem_b(rdram, p + std::uint32_t(n)) += 1;
            if (n < 0) {   // every kept digit was 9: the leading '0' became '1'
                p -= 1;
                nsig += 1;
                e += 1;
            }
        }
    }
    if (nsig <= 0) {
        p = zero_digit;
        nsig = 1;
    }
    call_float_layout(rdram, ctx, record, p, e, nsig, code);
}

// s0 record, s1 first significant digit, s2 decimal exponent, s3 digit count, s4 code: the
// digits laid out in the 'f' or 'e' style ('g' chooses), with the point when the precision or
// the alternate flag asks for it.
KRAVEL_FUNC(_FloatLayout) {
    const std::uint32_t record = s_reg(ctx, 0);
    const std::uint32_t digits = s_reg(ctx, 1);
    const std::int32_t e = std::int16_t(s_reg(ctx, 2));
    const std::int32_t nsig = std::int16_t(s_reg(ctx, 3));
    const char code = char(s_reg(ctx, 4));
    Frame frame(ctx, 24);
    const std::uint32_t flags = mem_w(rdram, record + spec::flags);
    std::int32_t prec = field(rdram, record, spec::prec);
    const std::int32_t x = e + 1;

    bool e_style = code == 'e' || code == 'E';
    char letter = code;
    if (code == 'g' || code == 'G') {
        e_style = e < -4 || e >= prec;
        if (e_style) {
            prec = min(nsig, prec) - 1;
            letter = code == 'g' ? 'e' : 'E';
        } else {
            prec = (flags & flag_alternate) ? prec - x : min(nsig, prec) - x;
        }
        if (prec < 0) prec = 0;
        set_field(rdram, record, spec::prec, prec);
    }
    const bool point = prec > 0 || (flags & flag_alternate);

    Pieces out(rdram, record);
    if (e_style) {
        out.first(mem_b(rdram, digits));
        if (point) out.first('.');
        const std::int32_t r = min(nsig - 1, prec);
        out.first_digits(digits + 1, r);
        out.zeros(spec::zeros1, prec - r);
        out.second(std::uint8_t(letter));
        out.second(e < 0 ? '-' : '+');
        const std::int32_t magnitude = e < 0 ? -e : e;
        const int count = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : 2;
        for (int i = count - 1; i >= 0; i--) {
            std::int32_t d = magnitude;
            for (int k = 0; k < i; k++) d /= 10;
            out.second(std::uint8_t('0' + d % 10));
        }
    } else if (x > 0 && nsig < x) {
        out.first_digits(digits, nsig);
        out.zeros(spec::zeros1, x - nsig);
        if (point) out.second('.');
        out.zeros(spec::zeros2, prec);
    } else if (x > 0) {
        out.first_digits(digits, x);
        if (point) out.first('.');
        const std::int32_t r = min(nsig - x, prec);
        out.first_digits(digits + std::uint32_t(x), r);
        out.zeros(spec::zeros1, prec - r);
    } else {
        out.first('0');
        if (point) out.first('.');
        const std::int32_t z = min(-x, prec);
        out.zeros(spec::zeros1, z);
        const std::int32_t u = prec - z;
        const std::int32_t shown = min(nsig, u);
        out.second_digits(digits, shown);
        out.zeros(spec::zeros2, u - shown);
    }

    if ((flags & (flag_zero | flag_minus)) == flag_zero) {
        const std::int32_t k = field(rdram, record, spec::width) -
                               (field(rdram, record, spec::len0) + field(rdram, record, spec::zeros0) +
                                field(rdram, record, spec::len1) + field(rdram, record, spec::zeros1) +
                                field(rdram, record, spec::len2) + field(rdram, record, spec::zeros2));
        if (k > 0) set_field(rdram, record, spec::zeros0, k);
    }
}

namespace n64 {

// a0 result address, a1 numerator, a2 denominator: {quot, rem}; v0 = a0.
KRAVEL_FUNC_CXX(ldiv) {
    const std::uint32_t result = arg(ctx, 0);
    const std::int32_t num = arg_s(ctx, 1), den = arg_s(ctx, 2);
    Frame frame(ctx, 8);
    if (den == 0) do_break(ldiv_zero_break);
    if (den == -1 && num == INT32_MIN) do_break(ldiv_overflow_break);
    // The library's fix-up for divides that round down moves a negative quotient with a positive
    // remainder one step up; after the console's truncating divide it still runs, so 7 by -2
    // gives -2 remainder 3. Kept as the console computes it.
    std::int32_t quot = num / den;
    std::int32_t rem = std::int32_t(std::uint32_t(num) - std::uint32_t(den) * std::uint32_t(quot));
    if (quot < 0 && rem > 0) {
        quot += 1;
        rem = std::int32_t(std::uint32_t(rem) - std::uint32_t(den));
    }
    mem_w(rdram, result) = std::uint32_t(quot);
    mem_w(rdram, result + 4) = std::uint32_t(rem);
    ret_u(ctx, result);
}

// a0 result address, a2:a3 numerator, sp+0x10:sp+0x14 denominator (64-bit); v0 = a0. The
// quotient comes from the runtime's 64-bit divide (no break on a zero denominator).
KRAVEL_FUNC_CXX(lldiv) {
    const std::uint32_t result = arg(ctx, 0);
    const std::uint64_t num = arg_pair(ctx, 2);
    const std::uint64_t den = stack_arg_pair(rdram, ctx, 0x10);
    Frame frame(ctx, 48);
    // As ldiv, with the same round-down fix-up.
    std::int64_t quot = std::int64_t(call_pairs(rdram, ctx, __ll_div_kravel, num, den));
    std::int64_t rem = std::int64_t(num - call_pairs(rdram, ctx, __ll_mul_kravel, std::uint64_t(quot), den));
    if (quot < 0 && rem > 0) {
        quot += 1;
        rem = std::int64_t(std::uint64_t(rem) - den);
    }
    store_d(rdram, result, std::uint64_t(quot));
    store_d(rdram, result + 8, std::uint64_t(rem));
    ret_u(ctx, result);
}

} // namespace n64
