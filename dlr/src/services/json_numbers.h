// Reading JSON numbers into fixed-width unsigned fields without wrapping or undefined
// conversions: values saturate at the field's range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace DLR {

// Any JSON number as T, saturated to [0, max of T]; the library's type error for anything else.
template <typename T>
T jsonUnsigned(const nlohmann::json &value) {
    constexpr uint64_t high = std::numeric_limits<T>::max();
    if (value.is_number_unsigned()) {
        return T(std::min<uint64_t>(value.get<uint64_t>(), high));
    }
    if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        return v < 0 ? T(0) : T(std::min<uint64_t>(uint64_t(v), high));
    }
    const double d = value.get<double>();  // throws the type error for non-numbers
    if (!(d > 0.0)) {
        return T(0);
    }
    return d >= double(high) ? T(high) : T(d);
}

// The library's error for reading keys of something that is not an object.
inline void requireObject(const nlohmann::json &value) {
    if (!value.is_object()) {
        throw nlohmann::json::type_error::create(306, std::string("cannot use value() with ") + value.type_name(), &value);
    }
}

// object[key] as above, or `fallback` when the key is absent.
template <typename T>
T jsonUnsigned(const nlohmann::json &object, const char *key, T fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : jsonUnsigned<T>(*it);
}

} // namespace DLR
