// libFuzzer target of the preset library reader: any bytes as a library file of each of the four
// kinds, read as `load` reads it, written back and read again (the same text both times), and
// the draw-call library matched against the material library it names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dlr/tools/presets.h"
#include "kravel/json_reader.h"

namespace {

kravel::JsonReadOptions libraryOptions() {
    kravel::JsonReadOptions options;
    options.max_bytes = 64u << 20;
    options.allow_trailing_text = true;
    return options;
}

// The library read from the document (up to an error of the JSON library), written, read again.
template <typename Library>
Library roundTrip(const nlohmann::json &document) {
    Library library;
    try {
        library.fromJson(document);
    } catch (const nlohmann::json::exception &) {
        // The presets before the bad element stay.
    }
    if (library.presetMap.empty()) {
        return library;
    }
    nlohmann::json written;
    library.toJson(written);
    const std::string text = kravel::json_text_for_file(written, 4);
    const kravel::JsonReadResult again = kravel::parse_json_text(text, libraryOptions());
    if (!again.ok()) {
        __builtin_trap();  // a written library always reads
    }
    Library reread;
    reread.fromJson(again.value);  // and never throws
    nlohmann::json rewritten;
    reread.toJson(rewritten);
    if (kravel::json_text_for_file(rewritten, 4) != text) {
        __builtin_trap();
    }
    return library;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const kravel::JsonReadResult read =
        kravel::parse_json_text(std::string_view(reinterpret_cast<const char *>(data), size), libraryOptions());
    if (!read.ok()) {
        return 0;
    }
    DLR::PresetDrawCallLibrary drawCalls = roundTrip<DLR::PresetDrawCallLibrary>(read.value);
    const DLR::PresetMaterialLibrary materials = roundTrip<DLR::PresetMaterialLibrary>(read.value);
    roundTrip<DLR::PresetLightsLibrary>(read.value);
    roundTrip<DLR::PresetSceneLibrary>(read.value);

    DLR::DrawCallKey keys[2];
    if (!drawCalls.presetMap.empty()) {
        keys[1] = drawCalls.presetMap.begin()->second.key;
    }
    for (const DLR::DrawCallKey &key : keys) {
        for (uint32_t index : drawCalls.findMaterials(key, materials)) {
            if (index >= drawCalls.cachedMaterials.size()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
