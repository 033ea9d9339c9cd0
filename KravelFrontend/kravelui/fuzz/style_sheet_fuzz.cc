// The program's style sheet as the menu layer reads it (kravel.rcss may be hand-edited): any
// bytes as a sheet whose colour values go through the theme-aware colour parser, and as one
// colour value.
#include <kravelui/core/color_parser.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class Quiet : public Rml::SystemInterface {
 public:
  bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Quiet quiet;
  static const bool ready = [] {
    Rml::SetSystemInterface(&quiet);
    Rml::Initialise();
    kravelui::register_color_parser();
    return true;
  }();
  (void)ready;
  Rml::StreamMemory stream(reinterpret_cast<const Rml::byte*>(data), size);
  Rml::StyleSheetContainer sheet;
  sheet.LoadStyleSheetContainer(&stream);
  kravelui::PropertyParserColorHack parser;
  Rml::Property property;
  parser.ParseValue(property, std::string(reinterpret_cast<const char*>(data), size), {});
  return 0;
}
