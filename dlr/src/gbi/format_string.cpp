/*
 * Formats in two vsnprintf passes, the first over a copied argument list because measuring uses it
 * up; an empty or failed result gives an empty string.
 */
#include "dlr/gbi/format_string.h"

#include <cstdarg>
#include <cstdio>

namespace DLR {

std::string formatString(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string result;
    if (size > 0) {
        result.resize(size_t(size));
        std::vsnprintf(result.data(), size_t(size) + 1, format, args);
    }
    va_end(args);
    return result;
}

} // namespace DLR
