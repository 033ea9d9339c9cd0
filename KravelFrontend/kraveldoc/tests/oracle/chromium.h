// Headless Chromium as the oracle: runs a page and returns the text its script wrote into
// <pre id="out">.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kraveldoc_test {

// Writes the page to a directory of its own, lets Chromium run the script and dump the resulting
// DOM, and cuts out the content of the result element. A failed start or a dump without that
// element gives an empty string, which the tests take as no answer.
inline std::string RunChromium(const std::string& html) {
  auto dir = std::filesystem::temp_directory_path() / ("kraveldoc_oracle_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Chromium opens it.
  std::ofstream(dir / "cases.html") << html;
  std::string cmd = "chromium --headless --no-sandbox --disable-gpu --user-data-dir=" + (dir / "profile").string() +
                    " --window-size=1920,1080 --virtual-time-budget=10000 --dump-dom file://" + (dir / "cases.html").string() + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove_all(dir);
  // The dump writes attributes in double quotes, whichever quotes the page used. The opening tag
  // is 14 characters long, hence the offsets below.
  size_t b = out.find("<pre id=\"out\">"), e = out.find("</pre>");
  if (b == std::string::npos || e == std::string::npos) return std::string();
  return out.substr(b + 14, e - b - 14);
}

}  // namespace kraveldoc_test
