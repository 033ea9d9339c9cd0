// The preset libraries: their files, read through the bounded JSON reader and written in one
// shared form, and the draw-call library's matching of draw-call keys with its cache.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include <xxhash.h>

#include "dlr/render/framebuffer_pair.h"
#include "dlr/render/workload.h"
#include "dlr/tools/presets.h"
#include "kravel/json_reader.h"
#include "platform/file_read.h"
#include "platform/throw_observer.h"

namespace DLR {
namespace {

using json = nlohmann::json;

// Library files are read whole; far above any real library.
constexpr size_t MaxLibraryFileBytes = 64u << 20;

// The path of a wide string as UTF-8, whatever the locale (the library's own conversion follows
// it and throws for a character the locale lacks); a unit that is no character becomes U+FFFD.
std::filesystem::path pathFromWide(const std::wstring &wide) {
    std::u8string text;
    const auto put = [&text](uint32_t c) { text.push_back(char8_t(c)); };
    for (size_t i = 0; i < wide.size(); i++) {
        uint32_t c = uint32_t(wide[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && (uint32_t(wide[i + 1]) & 0xFC00) == 0xDC00) {
                c = 0x10000 + ((c - 0xD800) << 10) + ((uint32_t(wide[++i]) & 0xFFFF) - 0xDC00);
            }
        }
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return std::filesystem::path(text);
}

std::string utf8Path(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char *>(text.data()), text.size());
}

// Counts the elements of every preset's "lights" while the text is scanned, without building
// the document: the largest count beyond what a frame draws stops the scan. A document of a
// million lights is refused at the cost of reading it, not of holding it.
class LightCount : public nlohmann::json_sax<json> {
public:
    size_t beyond = 0;  // the first count above MaxSceneLights, 0 when none

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t &) override { return value(); }
    bool string(string_t &) override { return value(); }
    bool binary(binary_t &) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t &text) override {
        lastKey = text;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    struct Open {
        bool object;
        bool counted;  // a preset's "lights"
        size_t elements;
    };
    std::vector<Open> stack;
    // The key of the member being read (meaningful inside an object only).
    std::string lastKey;
    std::string presetsKey;

    bool value() {
        if (!stack.empty()) {
            stack.back().elements++;
        }
        return true;
    }
    bool open(bool object) {
        value();
        // The root object's "presets", one of its presets (an object), then that one's "lights".
        const bool lights = stack.size() == 3 && stack[0].object && stack[2].object && lastKey == "lights" &&
                            presetsKey == "presets";
        if (stack.size() == 1) {
            presetsKey = stack[0].object ? lastKey : std::string();
        }
        stack.push_back({object, lights, 0});
        return true;
    }
    bool close() {
        const Open top = stack.back();
        stack.pop_back();
        if (top.counted && top.elements > MaxSceneLights) {
            beyond = top.elements;
            return false;
        }
        return true;
    }
};

} // namespace

template <typename Preset>
bool PresetLibrary<Preset>::load(const std::wstring &path) {
    const std::filesystem::path file = pathFromWide(path);
    kravel::JsonReadOptions options;
    options.max_bytes = MaxLibraryFileBytes;
    options.allow_trailing_text = true;
    std::string text;
    kravel::JsonReadResult read;
    if (platform::read_regular_file(file, MaxLibraryFileBytes, text).status == platform::FileReadStatus::Ok) {
        if constexpr (std::is_same_v<Preset, PresetLights>) {
            LightCount count;
            {
                const platform::ThrowsCaughtHere reported(typeid(json::exception));
                try {
                    json::sax_parse(text, &count, json::input_format_t::json, false);
                } catch (const json::exception &) {
                    // Left to the reader below, which says what is wrong.
                }
            }
            if (count.beyond != 0) {
                std::fprintf(stderr, "Error when loading file at %s: a light preset holds %zu lights, more than the %zu a frame can draw.\n",
                             utf8Path(file).c_str(), count.beyond, MaxSceneLights);
                return false;
            }
        }
        read = kravel::parse_json_text(text, options);
        text = std::string();
    } else {
        // Missing, not a regular file, too large or unreadable: the reader's own words.
        read = kravel::read_json_file(file, options);
    }
    if (read.status == kravel::JsonReadStatus::Missing) {
        std::fprintf(stderr, "Unable to open file at %s.\n", utf8Path(file).c_str());
        return false;
    }
    if (!read.ok()) {
        std::fprintf(stderr, "%s %s.\n", utf8Path(file).c_str(), read.problem.c_str());
        return false;
    }
    try {
        // A refused file is reported once, here, not also as a thrown exception.
        const platform::ThrowsCaughtHere reported(typeid(json::exception));
        fromJson(read.value);
    } catch (const json::exception &e) {
        std::fprintf(stderr, "Error when loading file at %s: %s.\n", utf8Path(file).c_str(), e.what());
        return false;
    }
    return true;
}

template <typename Preset>
bool PresetLibrary<Preset>::save(const std::wstring &path) const {
    namespace fs = std::filesystem;
    const fs::path file = pathFromWide(path);
    // Only a regular file is replaced: opening a FIFO or a device would wait for a reader.
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        std::fprintf(stderr, "Unable to save file to %s: it is not a regular file.\n", utf8Path(file).c_str());
        return false;
    }
    // Written beside it and renamed over it, so that a failed write leaves the old file.
    fs::path temporary = file;
    temporary += ".tmp" + std::to_string(getpid());
    if (fs::exists(fs::symlink_status(temporary, error))) {
        fs::remove(temporary, error);
    }
    std::ofstream stream(temporary, std::ios::out | std::ios::trunc);
    if (!stream.is_open()) {
        std::fprintf(stderr, "Unable to save file to %s.\n", utf8Path(file).c_str());
        return false;
    }
    json root;
    toJson(root);
    stream << kravel::json_text_for_file(root, 4) << '\n';
    stream.flush();
    stream.close();
    // A full device shows only at the flush or the close.
    if (stream.fail()) {
        fs::remove(temporary, error);
        std::fprintf(stderr, "Error when saving file to %s.\n", utf8Path(file).c_str());
        return false;
    }
    fs::rename(temporary, file, error);
    if (error) {
        fs::remove(temporary, error);
        std::fprintf(stderr, "Error when saving file to %s.\n", utf8Path(file).c_str());
        return false;
    }
    return true;
}

template <typename Preset>
void PresetLibrary<Preset>::fromJson(const json &root) {
    if (!root.is_object()) {
        throw json::type_error::create(302, std::string("type must be object, but is ") + root.type_name(), &root);
    }
    auto presets = root.find("presets");
    if (presets == root.end()) {
        return;
    }
    for (const json &element : *presets) {
        if (!element.is_object()) {
            throw json::type_error::create(
                305, std::string("cannot use operator[] with a string argument with ") + element.type_name(), &element);
        }
        auto name = element.find("name");
        if (name == element.end()) {
            continue;
        }
        std::string text = name->get<std::string>();
        if (text.empty()) {
            continue;
        }
        Preset preset;
        if (preset.readJson(element)) {
            presetMap.insert_or_assign(std::move(text), std::move(preset));
        }
    }
}

template <typename Preset>
void PresetLibrary<Preset>::toJson(json &root) const {
    for (const auto &[name, preset] : presetMap) {
        json element = json::object();
        element["name"] = name;
        preset.writeJson(element);
        root["presets"].push_back(std::move(element));
    }
}

template class PresetLibrary<PresetDrawCall>;
template class PresetLibrary<PresetMaterial>;
template class PresetLibrary<PresetLights>;
template class PresetLibrary<PresetScene>;

DrawCallKey DrawCallKey::fromDrawCall(const DrawCall &call, const DrawData &data) {
    DrawCallKey key;
    const uint32_t count = std::min<uint32_t>(call.textureTileCount, 8);
    for (uint32_t t = 0; t < count; t++) {
        const size_t index = size_t(call.textureTileIndex) + t;
        if (index < data.callTiles.size() && data.callTiles[index].fromTileCopy == 0) {
            key.tmemHashes[t] = data.callTiles[index].textureReference;
        }
    }
    key.colorCombiner[0] = call.colorCombiner[0];
    key.colorCombiner[1] = call.colorCombiner[1];
    key.otherMode[0] = call.otherMode[0];
    key.otherMode[1] = call.otherMode[1];
    key.geometryMode = call.geometryMode;
    return key;
}

bool DrawCallKey::operator==(const DrawCallKey &other) const { return std::memcmp(this, &other, sizeof(*this)) == 0; }

bool DrawCallKey::tmemHashesFoundIn(const DrawCallKey &other) const {
    for (uint64_t hash : tmemHashes) {
        if (hash == 0) {
            continue;
        }
        bool found = false;
        for (uint64_t candidate : other.tmemHashes) {
            if (candidate == 0) {
                break;
            }
            if (candidate == hash) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

uint64_t DrawCallKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

DrawCallMask DrawCallMask::all() {
    DrawCallMask mask;
    mask.otherMode[0] = mask.otherMode[1] = mask.geometryMode = 0xFFFFFFFF;
    mask.attribute = UINT64_MAX;
    return mask;
}

bool PresetDrawCall::matches(const DrawCallKey &k) const {
    const uint64_t a = mask.attribute;
    if ((a & (1u << 8)) != 0 && !(key.tmemHashesFoundIn(k) && k.tmemHashesFoundIn(key))) {
        return false;
    }
    if ((a & (1u << 7)) != 0 && (key.colorCombiner[0] != k.colorCombiner[0] || key.colorCombiner[1] != k.colorCombiner[1])) {
        return false;
    }
    if ((a & (1u << 9)) != 0 && (((key.otherMode[0] ^ k.otherMode[0]) & mask.otherMode[0]) != 0 ||
                                 ((key.otherMode[1] ^ k.otherMode[1]) & mask.otherMode[1]) != 0)) {
        return false;
    }
    if ((a & (1u << 11)) != 0 && ((key.geometryMode ^ k.geometryMode) & mask.geometryMode) != 0) {
        return false;
    }
    return true;
}

std::span<const uint32_t> PresetDrawCallLibrary::findMaterials(const DrawCallKey &key,
                                                               const PresetMaterialLibrary &materials) {
    const uint64_t h = key.hash();
    bool &tested = cachedHashes[h];
    // Entries of one hash in the order they were added (a multimap would give them newest first).
    std::vector<uint32_t> &matches = cachedMatches[h];
    if (!tested) {
        tested = true;
        for (const auto &[name, preset] : presetMap) {
            if (!preset.enabled || !preset.matches(key)) {
                continue;
            }
            auto material = materials.presetMap.find(preset.materialPresetName);
            if (material == materials.presetMap.end()) {
                continue;
            }
            auto cached = cachedMaterialIndices.find(preset.materialPresetName);
            uint32_t index;
            if (cached != cachedMaterialIndices.end()) {
                index = cached->second;
            } else {
                index = uint32_t(cachedMaterials.size());
                cachedMaterials.push_back(material->second);
                cachedMaterialIndices.emplace(preset.materialPresetName, index);
            }
            matches.push_back(index);
        }
    }
    return matches;
}

void PresetDrawCallLibrary::clearCache() {
    cachedMaterials.clear();
    cachedMaterialIndices.clear();
    cachedMatches.clear();
    cachedHashes.clear();
}

void PresetDrawCallLibrary::updateMaterialInCache(const std::string &name, const PresetMaterial &material) {
    auto cached = cachedMaterialIndices.find(name);
    if (cached != cachedMaterialIndices.end()) {
        cachedMaterials[cached->second] = material;
    }
}

} // namespace DLR
