// Formatted printing through the translated sprintf, with the values placed as o32 variadic
// arguments: the host's snprintf is the oracle where the engine conforms to C, the engine's own
// rules hold where it differs, and the output routine's failure and the end of the format stop it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "sdk/sdk.h"
#include "support/sdk_data.h"

namespace sdk_test {
namespace {

using kravel_test::Args;

// Addresses for the test data, spaced so that the 0x1000 bytes filled at the destination, the
// format and the argument strings do not overlap.
constexpr std::uint32_t destination = 0x80200000;
constexpr std::uint32_t format_at = 0x80210000;
constexpr std::uint32_t strings_at = 0x80220000;
constexpr std::uint32_t output_routine = 0x80500000;

using Value = std::variant<int, long long, double, std::string>;

struct Printed {
    std::string text;
    std::int32_t count;
};

class Print : public Sdk {
protected:
    Print() { place_print_tables(rdram); }

    // Each value takes the form its type has in a variadic call: an int is one word, a long long
    // or a double is passed as a doubleword, and a string is stored in memory and passed by
    // address. The type in a table row must therefore match its conversion, so %lld needs an ll
    // literal.
    Args arguments(const std::vector<Value>& values) {
        Args args;
        std::uint32_t next_string = strings_at;
        for (const Value& v : values) {
            if (const int* i = std::get_if<int>(&v)) {
                args.w(std::uint32_t(*i));
            } else if (const long long* l = std::get_if<long long>(&v)) {
                args.dw(std::uint64_t(*l));
            } else if (const double* d = std::get_if<double>(&v)) {
                args.d(*d);
            } else {
                const std::string& s = std::get<std::string>(v);
                rdram.put_string(next_string, s);
                args.w(next_string);
                // The step covers the terminator and a gap: after "abc" the next string starts 19
                // bytes further on.
                next_string += std::uint32_t(s.size()) + 16;
            }
        }
        return args;
    }

    Printed sprintf(const std::string& format, const std::vector<Value>& values = {}) {
        rdram.put_string(format_at, format);
        // The nonzero filler ensures that a NUL found after the text was written by this call and
        // not left there by an earlier one.
        rdram.fill(destination, 0x1000, 0xAA);
        const Args variadic = arguments(values);
        Args args;
        args.w(destination).w(format_at);
        // The fixed words before these are two, an even number, so any doubleword alignment made
        // in the separate variadic list still holds here: its slot 2 becomes slot 4.
        for (std::uint32_t w : variadic.slots()) args.w(w);
        const std::int32_t n = caller.call(n64::sprintf, args);
        Printed p{rdram.string(destination, 0x1000), n};
        EXPECT_EQ(p.text.size(), std::size_t(n)) << "the NUL follows the count";
        return p;
    }
};

// For a string both overloads match equally well and the non-template one wins, so snprintf
// receives a char pointer and not a std::string object.
const char* c_str(const std::string& s) { return s.c_str(); }
template <typename T>
T c_str(T v) {
    return v;
}

Printed host_snprintf(const std::string& format, std::vector<Value> values) {
    while (values.size() < 3) values.push_back(0);   // unused arguments are ignored
    char text[4096];
    // The visit instantiates the call for each combination of the three held types, so a value
    // reaches snprintf with its own C type and the format need not be parsed. Just the first three
    // values are passed, which limits a table row to three arguments.
    const int n = std::visit(
        [&](const auto& a, const auto& b, const auto& c) {
            return std::snprintf(text, sizeof text, format.c_str(), c_str(a), c_str(b), c_str(c));
        },
        values[0], values[1], values[2]);
    return {text, n};
}

struct Case {
    std::string format;
    std::vector<Value> values;
};

// A row belongs here if both libraries must agree on it. "%.0f" of 1.5 gives 2 whether halves go
// up or to even, while 2.5 would tell the two rules apart. Of 0x18000 the h conversions keep the
// low half, 0x8000: -32768 for %hd and 32768 for %hu.
TEST_F(Print, ConformingConversionsPrintAsTheHostLibraryDoes) {
    const Case cases[] = {
        {"plain text, no conversions", {}},
        {"%d|%i|%d", {0, INT_MIN, INT_MAX}},
        {"[%5d] [%-5d] [%05d]", {-42, -42, -42}},
        {"[%+d] [% d] [%+ d]", {7, 7, 7}},
        {"[% +d] [%+d] [% d]", {7, -7, -7}},
        {"[%.0d] [%.3d] [%08.3d]", {0, 7, 5}},
        {"%u %o %#o", {-1, 8, 8}},
        {"%x %#x %X", {255, 255, 48879}},
        {"%#X %x %X", {48879, int(0x80000000u), int(0xDEADBEEFu)}},
        {"%hd %hu %hx", {0x18000, 0x18000, -1}},
        {"%lld", {LLONG_MIN}},
        {"%llx %llX", {0x123456789ABCDEF0ll, 0x0FEDCBA987654321ll}},
        {"%llu %lli", {-1ll, -9000000000ll}},
        {"[%c] [%3c] [%-3c]", {'A', 'z', '!'}},
        {"[%s] [%.2s] [%5s]", {"abc", "abc", "ab"}},
        {"[%-5s] [%.0s]", {"cd", "gone"}},
        {"[%*d]", {6, 42}},
        {"[%-*d]", {6, 42}},
        {"[%*d]", {-6, 42}},
        {"[%.*d]", {4, 42}},
        {"[%.*d]", {-1, 42}},
        {"%% %5.1f%%", {12.345}},
        {"%f %f %f", {1.5, 0.0, -2.75}},
        {"%e %E", {12345.0, 0.000123}},
        {"%g %g %g", {0.0001, 0.00001, 100000.0}},
        {"%g %G %g", {1000000.0, 1e-10, 0.0}},
        {"%#g %#.0f %#e", {1.0, 3.0, 5.0}},
        {"[%5.1f] [%010.2f] [%+.3f]", {-0.0, -3.14159, 2.0}},
        {"%f %e", {5e-324, -0.0}},
        {"%.3e %.10f %.2f", {6.02214076e23, 1.0 / 3.0, 3.14159}},
        {"%g %g %.3g", {123456789.0, 0.000123456, 99.94}},
        {"%.0f %.0f %.1f", {1.5, 3.7, 0.25e1}},
        {"[%8.3f] [%-8.2e] [%08.1f]", {-1.0626, 1234.5678, 9.5}},
        {"%f %e [%08f]", {INFINITY, -INFINITY, INFINITY}},
        {"%f %e", {NAN, -NAN}},
        {"%12.4g|%-12.4G|", {3.14159265, 0.000031416}},
    };
    for (const Case& c : cases) {
        const Printed ours = sprintf(c.format, c.values);
        const Printed host = host_snprintf(c.format, c.values);
        EXPECT_EQ(ours.text, host.text) << c.format;
        EXPECT_EQ(ours.count, host.count) << c.format;
    }
}

// The l modifier sign-extends its 32-bit word to 64 bits even for unsigned conversions, so -1 with
// %lu prints 18446744073709551615, while plain %x keeps to 32 bits. %F consumes no argument, which
// leaves the 7 to the %d after it.
TEST_F(Print, TheEnginesOwnRulesWhereItDiffers) {
    // Width 1234 is honoured whole, yet 9999 gives 999 columns. A limit checked before each digit
    // is added fits both: 123 still takes the 4, but 999 takes no further digit.
    const struct {
        std::string format;
        std::vector<Value> values;
        std::string text;
    } cases[] = {
        {"%.0f", {2.5}, "3"},                        // halves round up on the next digit
        {"%.2f", {0.125}, "0.13"},
        {"%#u %#u", {8, 0}, "08 00"},
        {"%#o %#x %#X", {0, 0, 0}, "00 0x0 0X0"},
        {"%p", {int(0x80000400u)}, "ffffffff80000400"},
        {"%lx %x", {int(0x80000000u), int(0x80000000u)}, "ffffffff80000000 80000000"},
        {"%ld %lu %li", {-5, 7, -123456}, "-5 7 -123456"},   // long is 32 bits on the console
        {"%lu %lo", {-1, 8}, "18446744073709551615 10"},
        {"[%5%] [%-3%]", {}, "[    %] [%  ]"},
        {"%F %d", {7}, "F 7"},                       // no float conversion: printed as itself
        {"%y %q", {}, "y q"},
        {"%1234d", {1}, std::string(1233, ' ') + "1"},
        {"%9999d", {1}, std::string(998, ' ') + "1"},   // the width stops at 999
        {"%99999d", {1}, std::string(998, ' ') + "1"},
        {"%.9999d", {1}, std::string(998, '0') + "1"},
        {"%-08d|", {5}, "5       |"},
    };
    for (const auto& c : cases) {
        // The count needs no column of its own, since the helper checks it against the length of
        // the text.
        const Printed ours = sprintf(c.format, c.values);
        EXPECT_EQ(ours.text, c.text) << c.format;
    }
}

TEST_F(Print, CountsGoThroughTheNConversion) {
    // The 32 filled bytes end exactly where the doubleword stored at offset 0x18 ends.
    rdram.fill(0x80300000, 32, 0xEE);
    // Each conversion stores the characters written so far and prints nothing: 2 after "ab", 6
    // after "cdef", 9 after "xyz".
    const Printed p = sprintf("ab%ncdef%hnxyz%lln!", {int(0x80300000), int(0x80300010), int(0x80300018)});
    EXPECT_EQ(p.text, "abcdefxyz!");
    EXPECT_EQ(rdram.w(0x80300000), 2u);
    EXPECT_EQ(rdram.h(0x80300010), 6u);
    EXPECT_EQ(rdram.h(0x80300012), 0xEEEEu) << "a halfword store";
    EXPECT_EQ(rdram.dw(0x80300018), 9u) << "a doubleword with high word 0";
}

// An output routine at a test address that records what it is sent and fails on a chosen call.
class Output : public Print {
protected:
    Output() {
        table.fake(output_routine, [this](std::uint8_t* ram, kravel_context* ctx) {
            // Counting before the comparison numbers the calls from 1, so the default fail_on of 0
            // matches none of them.
            calls++;
            const std::uint32_t src = std::uint32_t(ctx->r5), n = std::uint32_t(ctx->r6);
            EXPECT_GT(n, 0u) << "called with nothing to send";
            std::string piece;
            for (std::uint32_t i = 0; i < n; i++) piece.push_back(char(kravel::mem_b(ram, src + i)));
            if (calls == fail_on) {
                // A result of 0 reports failure. The refused piece is not recorded, so the list
                // holds accepted pieces only.
                ctx->r2 = 0;
                return;
            }
            pieces.push_back(piece);
            ctx->r2 = kravel::sext32(std::uint32_t(ctx->r4) + n);
        });
    }
    std::int32_t printf_(const std::string& format, const std::vector<Value>& values) {
        rdram.put_string(format_at, format);
        const std::uint32_t list = 0x80310000;
        const Args args = arguments(values);
        for (std::size_t i = 0; i < args.slots().size(); i++) rdram.w(list + 4 * std::uint32_t(i)) = args.slots()[i];
        // The starting value 0x1000 is nonzero, so the advanced value the routine returns cannot
        // be mistaken for the failure result.
        return caller.call(_Printf, Args().w(output_routine).w(0x1000).w(format_at).w(list));
    }
    int calls = 0;
    int fail_on = 0;
    std::vector<std::string> pieces;
};

TEST_F(Output, AFailingOutputRoutineEndsWithTheCountSentBefore) {
    fail_on = 3;
    // "ab" and "42" are accepted and "cd" is the refused third call, so the count is 2 + 2 and the
    // string is not reached.
    EXPECT_EQ(printf_("ab%dcd%s", {42, "xyz"}), 4);
    EXPECT_EQ(pieces, (std::vector<std::string>{"ab", "42"}));

    calls = 0;
    pieces.clear();
    // fail_on is still 3: the 39 pads take two calls, 32 and 7, and the digit itself is refused.
    EXPECT_EQ(printf_("%40d", {7}), 39) << "pads go in pieces of at most 32";
    EXPECT_EQ(pieces, (std::vector<std::string>{std::string(32, ' '), std::string(7, ' ')}));

    calls = 0;
    pieces.clear();
    fail_on = 0;
    // Precision 3 puts one zero before "ab" and width 6 leaves three blanks after it: 1 + 1 + 2 +
    // 3 + 1 = 8.
    EXPECT_EQ(printf_("[%-6.3x]", {0xAB}), 8);
    EXPECT_EQ(pieces, (std::vector<std::string>{"[", "0", "ab", "   ", "]"}));
}

TEST_F(Output, AFormatEndingInsideASpecificationStopsAtItsEnd) {
    // After the terminator lies text the scan must never reach.
    for (const char* format : {"abc%", "abc%-", "abc%+05", "abc%7.", "abc%.3", "abc%l", "abc%ll", "abc%h", "abc%#*"}) {
        calls = 0;
        pieces.clear();
        const std::string text = format;
        // This text starts one byte past the format's terminator. Its conversions would show up as
        // extra pieces if the scan ran over the NUL.
        rdram.put_string(format_at + std::uint32_t(text.size()) + 1, "%d%s<past the end>");
        rdram.put_string(format_at, text);
        const std::int32_t n = caller.call(_Printf, Args().w(output_routine).w(0x1000).w(format_at).w(0x80310000));
        EXPECT_EQ(n, 3) << format;
        EXPECT_EQ(pieces, std::vector<std::string>{"abc"}) << format;
    }
    const Printed p = sprintf("total %5");
    EXPECT_EQ(p.text, "total ");
    EXPECT_EQ(p.count, 6);
}

} // namespace
} // namespace sdk_test
