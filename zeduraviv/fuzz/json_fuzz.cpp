// libFuzzer target of the shared JSON reader: any bytes as a document, read leniently and
// strictly; what it accepts must print, excerpt and read back to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kravel/json_reader.h"

namespace {

// Out-of-range numbers are kept as infinities, which files cannot hold: skip the round trip.
bool all_finite(const nlohmann::json& value, int depth) {
    if (depth > 128) __builtin_trap(); // the reader's depth limit did not hold
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (!all_finite(element, depth + 1)) return false;
        }
    }
    return true;
}

void check(std::string_view text, const kravel::JsonReadOptions& options) {
    kravel::JsonReadResult result = kravel::parse_json_text(text, options);
    if (!result.ok()) {
        if (result.problem.empty() || !result.value.is_null()) __builtin_trap();
        return;
    }
    if (kravel::json_excerpt(result.value, 40).size() > 40) __builtin_trap();
    if (!all_finite(result.value, 0)) return;
    const std::string written = kravel::json_text_for_file(result.value);
    kravel::JsonReadOptions again = options;
    again.allow_trailing_text = false;
    again.max_bytes = written.size();
    kravel::JsonReadResult back = kravel::parse_json_text(written, again);
    if (!back.ok() || back.value != result.value) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kravel::JsonReadOptions lenient;
    check(text, lenient);
    kravel::JsonReadOptions strict;
    strict.allow_trailing_text = false;
    strict.max_depth = 6;
    check(text, strict);
    return 0;
}
