/*
 * Parses JSON text into nlohmann::json values within limits on size and depth, and reads and
 * writes such documents as files with backups. A file read goes through read_json_file to
 * parse_json_text, which runs a Parser and turns its outcome into a status and a problem phrase.
 * The Parser keeps open containers on its own stack and can pass the elements of one array to a
 * callback instead of storing them. Excerpt renders a value as short text. The last functions
 * write documents and keep damaged or oversized files under a ".bad" name.
 */
#include "kravel/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "kravel/files.h"
#include "platform/file_read.h"

namespace kravel {

using nlohmann::json;

namespace {

// Exactly the four characters JSON allows as white space, whatever the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point up to 0x10FFFF that is not a surrogate, which parse_string ensures. U+20AC
// takes the three-byte form: E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629), 0 when it is not one.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    // Reads p[0] without a check, so p must be before `end`.
    const unsigned char c = p[0];
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only spell values below 0x80, which must take one
    // byte.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // A second byte below A0 would spell a value under 0x800, which belongs in two bytes. F0
        // has the same limit below, for values under 0x10000.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the later bytes are read, as the text may end inside a sequence.
    if (static_cast<std::size_t>(end - p) < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return n;
}

// An iterative parser into nlohmann::json: the nesting lives in `stack_`, so deep
// input costs heap, bounded by max_depth, never call depth.
class Parser {
public:
    // Keeps pointers into the text and a reference to the options, so both must outlive the
    // parser. The state is never reset: one parser serves one parse() call.
    Parser(std::string_view text, const JsonReadOptions& options)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), options_(options) {}

    bool parse(json& out) {
        // Steps over a UTF-8 byte order mark. begin_ stays where it is, so the offsets given to
        // stream_element still count these three bytes.
        if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF &&
            static_cast<unsigned char>(p_[1]) == 0xBB && static_cast<unsigned char>(p_[2]) == 0xBF) {
            p_ += 3;
        }
        skip_space();
        if (p_ == end_) return fail("the text is empty");
        if (!parse_document(out)) return false;
        // With trailing text allowed, whatever follows the value is not even looked at.
        if (!options_.allow_trailing_text) {
            skip_space();
            if (p_ != end_) return fail("text after the JSON value");
        }
        return true;
    }

    // "line L, column C: what". Counted as the text is read (a newline stands only between
    // tokens), so the text before the error need not be held any more.
    std::string error() const {
        // Counts bytes from 1, not characters: after a two-byte letter the column is two higher.
        // It has meaning only once fail() has set the position.
        const std::size_t column = static_cast<std::size_t>(error_at_ - error_line_start_) + 1;
        return "line " + std::to_string(error_line_) + ", column " + std::to_string(column) + ": " + error_;
    }

private:
    // One container that is still open. Its value is filled in place and moved out when the
    // closing bracket is read.
    struct Frame {
        json value;
        std::string key; // the member being read, in an object
        bool object;
    };

    // Keeps the first error only and returns false, so callers can write "return fail(...)". The
    // position is taken from p_ as it stands, so p_ must be at the offending place before the
    // call.
    bool fail(std::string what) {
        if (error_.empty()) {
            error_ = std::move(what);
            error_at_ = p_;
            error_line_ = line_;
            error_line_start_ = line_start_;
        }
        return false;
    }

    // Lines are counted here alone, which works because parse_string refuses a raw newline. A CR
    // LF pair counts once, at the LF.
    void skip_space() {
        while (p_ < end_ && is_space(*p_)) {
            if (*p_ == '\n') {
                ++line_;
                line_start_ = p_ + 1;
            }
            ++p_;
        }
    }

    // Relaxed order is enough because the flag is only polled and no other data is read on the
    // strength of it.
    bool stopped() const { return options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed); }

    // The container on top is the streamed array.
    bool streaming() const {
        // True while an array that is a direct member of the root object, under the name
        // stream_member, is on top. With the name "items", {"items":[1]} streams but
        // {"a":{"items":[1]}} does not. stack_[0].key still holds the name at this point, because
        // place() clears it only when the finished array arrives.
        return stack_.size() == 2 && stream_ && stack_[0].object && !stack_[1].object &&
               stack_[0].key == options_.stream_member;
    }

    bool open(bool object) {
        // Tested before the push, so with max_depth 2 the text [[1]] passes and [[[1]]] fails.
        // With 0 only plain values are accepted.
        if (stack_.size() >= options_.max_depth) {
            return fail("nested more than " + std::to_string(options_.max_depth) + " levels deep");
        }
        if (stopped()) return fail("stopped");
        ++p_;
        stack_.push_back(Frame{object ? json::object() : json::array(), {}, object});
        // Has to follow the push, since streaming() inspects the stack. It runs for an empty array
        // too, and again if the member is repeated.
        if (streaming() && options_.stream_begin) options_.stream_begin();
        return true;
    }

    // Leaves the name in the top frame, where place() picks it up once the value is complete, and
    // leaves p_ just behind the colon.
    bool read_key() {
        skip_space();
        if (p_ == end_ || *p_ != '"') return fail(p_ == end_ ? "unexpected end of the text" : "expected a member name");
        if (!parse_string(stack_.back().key)) return false;
        skip_space();
        if (p_ == end_ || *p_ != ':') return fail("expected ':' after the member name");
        ++p_;
        return true;
    }

    // Hands a finished value to its container; true when it was the document itself.
    bool place(json&& value, json& out) {
        if (stack_.empty()) {
            out = std::move(value);
            return true;
        }
        // The element goes to the callback and is not stored, so the array ends up empty in the
        // document. The offset is that of the byte after the element: in {"a":[7,8]} the 7 is
        // passed with offset 7. A false result stops the parse.
        if (streaming()) {
            if (!options_.stream_element(std::move(value), static_cast<std::size_t>(p_ - begin_))) {
                stream_stopped_ = true;
            }
            return false;
        }
        Frame& top = stack_.back();
        if (top.object) {
            // A repeated name replaces the earlier value: {"a":1,"a":2} gives 2. The key is moved
            // from, so it is cleared to leave it in a known state.
            top.value.get_ref<json::object_t&>().insert_or_assign(std::move(top.key), std::move(value));
            top.key.clear();
        } else {
            top.value.get_ref<json::array_t&>().push_back(std::move(value));
        }
        return false;
    }

    // A loop with two states. With want_value set it expects the start of a value; otherwise it
    // stands behind a finished value and expects a comma or the closing bracket. An opening
    // bracket pushes a frame and stays in the first state, which takes the place of recursion.
    bool parse_document(json& out) {
        bool want_value = true;
        for (;;) {
            if (want_value) {
                skip_space();
                if (p_ == end_) return fail("unexpected end of the text");
                json value;
                switch (*p_) {
                case '{':
                case '[': {
                    const bool object = *p_ == '{';
                    if (!open(object)) return false;
                    skip_space();
                    // The one spot where a closing bracket may stand without a value before it.
                    // After a comma a value or member name is required, so [1,] and {"a":1,} are
                    // refused.
                    if (p_ < end_ && *p_ == (object ? '}' : ']')) {
                        ++p_;
                        value = std::move(stack_.back().value);
                        stack_.pop_back();
                        // Leaves the switch only: an empty container is a finished value and goes
                        // on to place().
                        break;
                    }
                    if (object && !read_key()) return false;
                    continue;
                }
                case '"': {
                    std::string text;
                    if (!parse_string(text)) return false;
                    value = std::move(text);
                    break;
                }
                case 't':
                    if (!literal("true")) return false;
                    value = true;
                    break;
                case 'f':
                    if (!literal("false")) return false;
                    value = false;
                    break;
                // A fresh json value is already null, so nothing is assigned.
                case 'n':
                    if (!literal("null")) return false;
                    break;
                default:
                    if (*p_ == '-' || is_digit(*p_)) {
                        if (!parse_number(value)) return false;
                        break;
                    }
                    return fail("expected a value");
                }
                if (place(std::move(value), out)) return true;
                // Covers both a callback that returned false and the stop flag set from outside. A
                // value that completes the document returns before this test.
                if (stream_stopped_ || stopped()) return fail("stopped");
                want_value = false;
                continue;
            }
            // After a value inside a container.
            skip_space();
            // The stack cannot be empty here: place() returns true for a value with no container
            // around it, and that ends the loop.
            Frame& top = stack_.back();
            const char close = top.object ? '}' : ']';
            if (p_ == end_) return fail("unexpected end of the text");
            if (*p_ == ',') {
                ++p_;
                if (top.object && !read_key()) return false;
                want_value = true;
            } else if (*p_ == close) {
                ++p_;
                // The value is moved out before the pop destroys the frame `top` refers to, and
                // the pop comes before place(), which must see the parent on top. want_value stays
                // false, so the parent's comma or bracket is next.
                json value = std::move(top.value);
                stack_.pop_back();
                if (place(std::move(value), out)) return true;
                if (stream_stopped_ || stopped()) return fail("stopped");
            } else {
                return fail(top.object ? "expected ',' or '}'" : "expected ',' or ']'");
            }
        }
    }

    // Matches the letters only. In "truex" the word is accepted and the x is then refused by
    // whatever reads on.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return fail("expected a value");
        }
        p_ += word.size();
        return true;
    }

    // p_ moves only after all four digits have proved valid, so an error points at the first of
    // them.
    bool parse_hex4(uint32_t& out) {
        if (end_ - p_ < 4) return fail("incomplete \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int v = hex_value(p_[i]);
            if (v < 0) return fail("incomplete \\u escape");
            out = (out << 4) | static_cast<uint32_t>(v);
        }
        p_ += 4;
        return true;
    }

    // Starts on the opening quote and ends behind the closing one. Stretches of plain ASCII are
    // appended in one go; quotes, escapes, control characters and UTF-8 sequences end a stretch
    // and are handled one by one.
    bool parse_string(std::string& out) {
        out.clear();
        ++p_; // the opening quote
        for (;;) {
            const char* run = p_;
            while (p_ < end_) {
                const unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            out.append(run, p_);
            if (p_ == end_) return fail("the string is not closed");
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            // This covers raw newlines too, which the line count in skip_space() relies on.
            if (c < 0x20) return fail("control character in a string");
            if (c >= 0x80) {
                std::size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                                     reinterpret_cast<const unsigned char*>(end_));
                if (n == 0) return fail("invalid UTF-8 in a string");
                out.append(p_, n);
                p_ += n;
                continue;
            }
            // A backslash.
            ++p_;
            if (p_ == end_) return fail("the string is not closed");
            const char e = *p_++;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp = 0;
                if (!parse_hex4(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate in a \\u escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("lone surrogate in a \\u escape");
                    p_ += 2;
                    if (!parse_hex4(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate in a \\u escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                // Steps back so that the error points at the character after the backslash.
                --p_;
                return fail("invalid escape in a string");
            }
        }
    }

    // Starts on a minus sign or a digit. The syntax is checked first, noting where the integer and
    // fraction digits lie. Whole numbers become uint64_t, or int64_t when negative; those that do
    // not fit, and numbers with a fraction or exponent, become double.
    bool parse_number(json& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
        const char* int_start = p_;
        // A leading 0 ends the integer part, so in 01 the 1 is left over and refused by the
        // caller's next step.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        const char* int_end = p_;
        bool integer = true;
        const char* frac_start = p_;
        const char* frac_end = p_;
        if (p_ < end_ && *p_ == '.') {
            integer = false;
            ++p_;
            frac_start = p_;
            if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
            while (p_ < end_ && is_digit(*p_)) ++p_;
            frac_end = p_;
        }
        int64_t exponent = 0;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            bool exponent_negative = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) exponent_negative = *p_++ == '-';
            if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
            while (p_ < end_ && is_digit(*p_)) {
                // Further digits are read but no longer added, so a very long exponent cannot
                // overflow. The value serves only to tell overflow from underflow below.
                if (exponent < 1000000000) exponent = exponent * 10 + (*p_ - '0');
                ++p_;
            }
            if (exponent_negative) exponent = -exponent;
        }

        if (integer) {
            uint64_t magnitude = 0;
            bool fits = true;
            for (const char* q = int_start; q < int_end; ++q) {
                const uint64_t digit = static_cast<uint64_t>(*q - '0');
                // Tests whether magnitude * 10 + digit would pass the maximum, without computing
                // it. At 1844674407370955161 a following 5 still fits, while a 6 does not.
                if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative) {
                out = magnitude;
                return true;
            }
            // The negative range reaches one further than the positive. A magnitude of 2^63 cannot
            // be negated as an int64_t, so that case takes the minimum directly;
            // -9223372036854775809 goes on to become a double.
            constexpr uint64_t int64_limit = uint64_t{1} << 63;
            if (fits && magnitude <= int64_limit) {
                out = magnitude == int64_limit ? std::numeric_limits<int64_t>::min()
                                               : -static_cast<int64_t>(magnitude);
                return true;
            }
            // Too large for a 64-bit integer: a double, as below.
        }

        double value = 0.0;
        const std::from_chars_result r = std::from_chars(start, p_, value);
        // from_chars reports both extremes with the same error and leaves `value` untouched.
        if (r.ec == std::errc::result_out_of_range) {
            // Decimal order of magnitude of the first significant digit decides between
            // overflow (kept as infinity, a bad value) and underflow (zero).
            int64_t order = 0;
            bool found = false;
            // Power of ten of the current digit, carried on from the integer digits into the
            // fraction, where it starts at -1. For 0.001e400 the first non-zero digit has order
            // -3, and -3 + 400 is above 0, so the result is infinity. For 1e-400 the sum is -400
            // and the result is zero.
            int64_t position = int_end - int_start - 1;
            for (const char* q = int_start; q < int_end && !found; ++q, --position) {
                if (*q != '0') {
                    order = position;
                    found = true;
                }
            }
            for (const char* q = frac_start; q < frac_end && !found; ++q, --position) {
                if (*q != '0') {
                    order = position;
                    found = true;
                }
            }
            const bool overflow = found && order + exponent > 0;
            value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
            if (negative) value = -value;
        } else if (r.ec != std::errc() || r.ptr != p_) {
            // Goes back so that the error points at the start of the number.
            p_ = start;
            return fail("invalid number");
        }
        out = value;
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    const JsonReadOptions& options_;
    std::vector<Frame> stack_;
    // Streaming needs both a member name and a callback. The initializer reads options_, so it has
    // to stay declared below it, just as line_start_ must stay below begin_.
    const bool stream_ = !options_.stream_member.empty() && static_cast<bool>(options_.stream_element);
    bool stream_stopped_ = false;
    std::size_t line_ = 1;
    const char* line_start_ = begin_;
    std::string error_;
    const char* error_at_ = nullptr;
    std::size_t error_line_ = 1;
    const char* error_line_start_ = nullptr;
};

// Compact text of a value, cut at `limit` characters and a few levels deep.
class Excerpt {
public:
    explicit Excerpt(std::size_t limit) : limit_(limit) {}

    // Recursive, but containers at depth 4 are replaced by a placeholder, so at most four levels
    // are opened. The full() tests in the loops end the walk soon after the limit is reached,
    // however large the value is.
    void add(const json& value, int depth) {
        if (full()) return;
        switch (value.type()) {
        case json::value_t::object: {
            if (depth >= 4) return text("{...}");
            text("{");
            bool first = true;
            for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
                if (full()) return;
                if (!first) text(",");
                first = false;
                string(key);
                text(":");
                add(member, depth + 1);
            }
            return text("}");
        }
        case json::value_t::array: {
            if (depth >= 4) return text("[...]");
            text("[");
            bool first = true;
            for (const json& element : value.get_ref<const json::array_t&>()) {
                if (full()) return;
                if (!first) text(",");
                first = false;
                add(element, depth + 1);
            }
            return text("]");
        }
        case json::value_t::string:
            return string(value.get_ref<const std::string&>());
        case json::value_t::number_float:
            // parse_number keeps numbers beyond double range as infinity, and dump() would print
            // that as null.
            if (!std::isfinite(value.get<double>())) return text("(a number out of range)");
            [[fallthrough]];
        default:
            return text(value.dump(-1, ' ', false, json::error_handler_t::replace));
        }
    }

    // Callable on an rvalue only, as it moves the text out. After a cut the text is exactly limit_
    // long, so its last three characters make way for the dots: a limit of 10 gives 7 plus "...".
    // With a limit of 3 or less only the dots remain.
    std::string result() && {
        if (cut_) {
            out_.resize(limit_ > 3 ? limit_ - 3 : 0);
            out_ += "...";
        }
        return std::move(out_);
    }

private:
    bool full() const { return cut_; }

    void text(std::string_view s) {
        if (cut_) return;
        // Text that exactly reaches the limit still fits; the cut is marked only when something
        // had to be dropped.
        if (out_.size() + s.size() > limit_) {
            out_.append(s.substr(0, limit_ - out_.size()));
            cut_ = true;
            return;
        }
        out_.append(s);
    }

    // Lets dump() add the quotes and escapes. substr counts bytes and may split a UTF-8 sequence,
    // which the replace handler turns into a replacement character instead of an exception. A
    // shortened string still exceeds the limit once quoted, so it is marked as cut.
    void string(const std::string& s) {
        // Long strings are cut before they are escaped.
        text(json(s.size() > limit_ ? s.substr(0, limit_) : s).dump(-1, ' ', false, json::error_handler_t::replace));
    }

    std::size_t limit_;
    std::string out_;
    bool cut_ = false;
};

// Uses the largest unit that divides the size evenly: 1048576 gives "1 MiB", 1572864 gives "1536
// KiB" and 1500 gives "1500 bytes".
std::string size_text(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

// Problem phrases start with a verb, so a caller can put the name of the source in front. Running
// out of memory becomes a result as well; other exceptions, such as those thrown by a stream
// callback, pass through.
JsonReadResult parse_json_text(std::string_view text, const JsonReadOptions& options) {
    JsonReadResult result;
    try {
        if (text.size() > options.max_bytes) {
            result.status = JsonReadStatus::Invalid;
            result.problem = "is larger than " + size_text(options.max_bytes);
            return result;
        }
        Parser parser(text, options);
        json value;
        if (parser.parse(value)) {
            result.status = JsonReadStatus::Ok;
            result.value = std::move(value);
        } else {
            // Elements already handed to stream_element stay delivered even though the result is
            // Invalid.
            result.status = JsonReadStatus::Invalid;
            result.problem = "is not valid JSON (" + parser.error() + ")";
        }
    } catch (const std::bad_alloc&) {
        result.status = JsonReadStatus::Invalid;
        result.value = nullptr;
        result.problem = "is too large to hold in memory";
    }
    return result;
}

JsonReadResult read_json_file(const std::filesystem::path& path, const JsonReadOptions& options) {
    JsonReadResult result;
    std::string text;
    platform::FileReadResult read;
    // Only the read needs guarding here, as parse_json_text catches its own std::bad_alloc.
    try {
        read = platform::read_regular_file(path, options.max_bytes, text);
    } catch (const std::bad_alloc&) {
        read.status = platform::FileReadStatus::Error;
        read.error = "out of memory";
    }
    switch (read.status) {
    case platform::FileReadStatus::Ok:
        return parse_json_text(text, options);
    case platform::FileReadStatus::Missing:
        result.status = JsonReadStatus::Missing;
        result.problem = "does not exist";
        return result;
    case platform::FileReadStatus::NotRegular:
        result.status = JsonReadStatus::Unreadable;
        // For this status read.error is used as a noun phrase naming what was found; in the last
        // case below it is a cause.
        result.problem = "is " + read.error + ", not a file";
        return result;
    case platform::FileReadStatus::TooLarge:
        result.status = JsonReadStatus::Unreadable;
        result.problem = "is larger than " + size_text(options.max_bytes);
        // Lets a caller tell an oversized file from others that are Unreadable, which the status
        // alone does not show.
        result.too_large = true;
        return result;
    case platform::FileReadStatus::Error:
        break;
    }
    result.status = JsonReadStatus::Unreadable;
    result.problem = "cannot be read (" + read.error + ")";
    return result;
}

JsonFileRead read_json_file_with_backup(const std::filesystem::path& path, const JsonReadOptions& options,
                                        const JsonUsability& usable) {
    auto read_one = [&](const std::filesystem::path& file) {
        JsonReadResult result = read_json_file(file, options);
        // `usable` is optional and returns an empty string to accept. Its refusal becomes the
        // problem, and the value is dropped so that it cannot be used by mistake.
        if (result.ok() && usable) {
            std::string refusal = usable(result.value);
            if (!refusal.empty()) {
                result.status = JsonReadStatus::Invalid;
                result.problem = std::move(refusal);
                result.value = nullptr;
            }
        }
        return result;
    };
    JsonFileRead read;
    read.file = read_one(path);
    // The backup is read after any failure of the main file, a missing or refused one included,
    // and has to pass the same `usable` test. The same options apply, so stream callbacks may run
    // a second time after a partly delivered first read.
    if (!read.file.ok()) read.backup = read_one(sibling_path(path, ".bak"));
    return read;
}

// Meant for messages: an exception derived from std::exception becomes a fixed text instead of
// reaching the caller.
std::string json_excerpt(const json& value, std::size_t max_chars) {
    try {
        Excerpt excerpt(max_chars);
        excerpt.add(value, 0);
        return std::move(excerpt).result();
    } catch (const std::exception&) {
        return "(a value)";
    }
}

// Invalid UTF-8 is written as replacement characters, where dump() would throw by default.
std::string json_text_for_file(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

bool write_json_file_with_backup(const std::filesystem::path& path, const json& value, int indent, std::string* why) {
    std::string text;
    // The whole text is built before any file is touched, so a failure here leaves the files on
    // disk as they were.
    try {
        text = json_text_for_file(value, indent);
    } catch (const std::exception& e) {
        if (why) *why = std::string("the document cannot be written as text (") + e.what() + ")";
        return false;
    }
    return write_file_with_backup(path, text, why);
}

// The content comes from `damaged`, but the copy is named after `path`, so the two may differ. An
// earlier ".bad" copy is overwritten. Success and failure both come back as a phrase for a
// message.
std::string keep_damaged_file(const std::filesystem::path& damaged, const std::filesystem::path& path) {
    const std::filesystem::path copy = sibling_path(path, ".bad");
    std::error_code ec;
    std::filesystem::copy_file(damaged, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return "could not keep a copy as \"" + copy.filename().string() + "\": " + ec.message();
    return "its content was kept as \"" + copy.filename().string() + "\"";
}

std::string set_aside_oversized_file(const std::filesystem::path& path) {
    const std::filesystem::path aside = sibling_path(path, ".bad");
    std::error_code ec;
    // Renames instead of copying, so the large content is not duplicated, and nothing is left
    // under `path` afterwards.
    std::filesystem::rename(path, aside, ec);
    if (ec) return "could not move it aside as \"" + aside.filename().string() + "\": " + ec.message();
    return "it was moved aside as \"" + aside.filename().string() + "\"";
}

} // namespace kravel
