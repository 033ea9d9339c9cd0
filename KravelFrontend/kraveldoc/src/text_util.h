// Small text helpers shared by the parsers.
#pragma once

#include <kraveldoc/Types.h>

#include <cctype>
#include <charconv>
#include <cstdio>

namespace Rml::text {

// Text made only of whitespace gives an empty string, as both ends meet.
inline String Trim(const String& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Changes ASCII letters only, so UTF-8 bytes pass through untouched.
inline String ToLower(String s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Pieces are trimmed and empty ones kept: "a,,b" gives "a", "", "b".
inline StringList Split(const String& s, char sep) {
  StringList out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(Trim(s.substr(start, p == String::npos ? String::npos : p - start)));
    if (p == String::npos) break;
    start = p + 1;
  }
  return out;
}

// A whole decimal number (no trailing text); locale-independent.
inline bool ParseFloat(const String& s, float& out) {
  String t = Trim(s);
  if (t.empty()) return false;
  const char* b = t.data();
  // from_chars accepts a minus sign but no plus.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, t.data() + t.size(), out);
  // "1px" is refused because text remains, though out has been set by then.
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

inline String FormatFloat(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

}  // namespace Rml::text
