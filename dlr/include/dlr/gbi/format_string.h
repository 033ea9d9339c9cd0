// printf-style formatting into a string.
#pragma once

#include <string>

namespace DLR {

std::string formatString(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace DLR
