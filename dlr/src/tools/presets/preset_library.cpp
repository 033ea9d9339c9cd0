// The preset libraries: their files, read through the bounded JSON reader and written in one
// shared form, and the draw-call library's matching of draw-call keys with its cache.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include <xxhash.h>

#include "dlr/render/framebuffer_pair.h"
#include "dlr/render/workload.h"
#include "dlr/tools/presets.h"
#include "kravel/json_reader.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/throw_observer.h"

namespace DLR {
namespace {

using json = nlohmann::json;

// Library files are read whole; far above any real library.
constexpr size_t MaxLibraryFileBytes = 64u << 20;

// The path of a wide string as UTF-8, whatever the locale (the library's own conversion follows
// it and throws for a character the locale lacks); a unit that is no character becomes U+FFFD.
std::filesystem::path pathFromWide(const std::wstring &wide) {
    // Built as char8_t because std::filesystem::path takes such text to be UTF-8, whereas plain
    // char or wchar_t text may go through the locale.
    std::u8string text;
    const auto put = [&text](uint32_t c) { text.push_back(char8_t(c)); };
    for (size_t i = 0; i < wide.size(); i++) {
        // Where wchar_t is signed, a negative unit becomes a very large number here and is
        // replaced below as lying beyond U+10FFFF.
        uint32_t c = uint32_t(wide[i]);
        // Only a 16-bit wchar_t splits characters into surrogate pairs; with a 32-bit one each
        // unit is a whole character and this block is compiled out.
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && (uint32_t(wide[i + 1]) & 0xFC00) == 0xDC00) {
                // Joins the pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = U+1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + ((uint32_t(wide[++i]) & 0xFFFF) - 0xDC00);
            }
        }
        // Runs after the pairing, so a surrogate still seen here stands alone. UTF-8 has no form
        // for it.
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            // Two bytes, 5 bits and 6 bits: U+00E9 becomes C3 A9.
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes, 4 bits and twice 6: the replacement character U+FFFD becomes EF BF BD.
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
    // Only for messages. The bytes are UTF-8 already and are viewed as char, since the printf
    // calls and std::string need that type.
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char *>(text.data()), text.size());
}

// Counts the elements of every preset's "lights" while the text is scanned, without building
// the document: the largest count beyond what a frame draws stops the scan. A document of a
// million lights is refused at the cost of reading it, not of holding it.
class LightCount : public nlohmann::json_sax<json> {
public:
    // The flag is borrowed, may be null, and must outlive the scan. Any handler that returns false
    // ends the parse, so the caller has to look at `beyond` and at the flag to learn why it
    // stopped.
    explicit LightCount(const std::atomic<bool> *cancel) : cancel(cancel) {}

    size_t beyond = 0;  // the first count above MaxSceneLights, 0 when none

    // Scalars of every type count alike: whether an element is really a light is judged later,
    // when it is read.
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
    // Only remembers the key. The value that follows does the counting, so a member counts once.
    bool key(string_t &text) override {
        lastKey = text;
        return true;
    }
    // Ends the scan with `beyond` still 0, and the full parse that follows reports the syntax
    // error.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    // One record for each array or object still open.
    struct Open {
        bool object;
        bool counted;  // a preset's "lights"
        size_t elements;
    };
    const std::atomic<bool> *cancel;
    // The depth tells the place in the document: index 0 is the root, 1 the value of "presets", 2
    // one preset.
    std::vector<Open> stack;
    // The key of the member being read (meaningful inside an object only).
    std::string lastKey;
    // The root's key under which the scan currently is. It needs its own copy because lastKey is
    // overwritten by every key further in.
    std::string presetsKey;

    bool value() {
        // Credits the value to the container around it; the root value has none.
        if (!stack.empty()) {
            stack.back().elements++;
        }
        return true;
    }
    bool open(bool object) {
        // Cancelling is noticed whenever an array or object starts, which in a list of lights
        // means at each light.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return false;
        }
        // Before the push, so that the new container counts as an element of its parent and not of
        // itself.
        value();
        // The root object's "presets", one of its presets (an object), then that one's "lights".
        const bool lights = stack.size() == 3 && stack[0].object && stack[2].object && lastKey == "lights" &&
                            presetsKey == "presets";
        // Traced for a light preset: the root opens at depth 0; the value of "presets" opens at
        // depth 1, where the key is saved; the preset opens at depth 2; its "lights" opens at
        // depth 3 and is marked as counted.
        if (stack.size() == 1) {
            presetsKey = stack[0].object ? lastKey : std::string();
        }
        stack.push_back({object, lights, 0});
        return true;
    }
    bool close() {
        const Open top = stack.back();
        stack.pop_back();
        // Tested at the closing bracket, not when the limit is passed, so the message can give the
        // full number of elements.
        if (top.counted && top.elements > MaxSceneLights) {
            beyond = top.elements;
            return false;
        }
        return true;
    }
};

// One element of "presets" into `presets`: skipped without a name, dropped when its kind does
// not read it, and the later of two of one name wins.
template <typename Preset>
void readElement(const json &element, std::map<std::string, Preset> &presets) {
    // An element that is no object refuses the whole document, unlike a nameless one, which is
    // merely skipped.
    if (!element.is_object()) {
        throw json::type_error::create(
            305, std::string("cannot use operator[] with a string argument with ") + element.type_name(), &element);
    }
    auto name = element.find("name");
    if (name == element.end()) {
        return;
    }
    std::string text = name->get<std::string>();
    if (text.empty()) {
        return;
    }
    // Filled on the side and stored only on success, so a preset its kind turns down leaves
    // nothing behind and does not displace an earlier one of that name.
    Preset preset;
    if (preset.readJson(element)) {
        presets.insert_or_assign(std::move(text), std::move(preset));
    }
}

// A document without "presets" is valid and adds nothing. Elements go straight into the caller's
// map, so when one throws, those before it are already there; read clears the map in that case.
template <typename Preset>
void readDocument(const json &root, std::map<std::string, Preset> &presets) {
    if (!root.is_object()) {
        throw json::type_error::create(302, std::string("type must be object, but is ") + root.type_name(), &root);
    }
    auto found = root.find("presets");
    if (found == root.end()) {
        return;
    }
    for (const json &element : *found) {
        readElement(element, presets);
    }
}

// A message of printf's form.
template <typename... Args>
std::string format(const char *pattern, Args... args) {
    // The first call only measures, the second writes. The arguments go through C varargs twice,
    // so they must be plain values or pointers, never std::string objects.
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    // One byte more than the length, for the terminating zero snprintf writes; the resize below
    // takes it off again. A negative length, snprintf's error, ends as an empty text.
    std::string text(size_t(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.resize(size_t(std::max(length, 0)));
    return text;
}

std::string systemText(int error) { return std::error_code(error, std::generic_category()).message(); }

} // namespace

// Reads a file into `presets` without touching the library itself. On failure it returns false
// with the reason in `problem`; when cancelled it returns false with `problem` empty, which is how
// a caller tells the two apart. `presets` is empty after every false return.
template <typename Preset>
bool PresetLibrary<Preset>::read(const std::wstring &path, std::map<std::string, Preset> &presets,
                                 std::string &problem, const std::atomic<bool> *cancel) {
    presets.clear();
    problem.clear();
    const std::filesystem::path file = pathFromWide(path);
    const std::string name = utf8Path(file);
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
    kravel::JsonReadOptions options;
    options.max_bytes = MaxLibraryFileBytes;
    options.allow_trailing_text = true;
    platform::PageBuffer text;
    // The text is loaded once and then serves both the light count and the parse, so the two see
    // the same bytes even if the file changes meanwhile.
    if (platform::read_regular_file(file, MaxLibraryFileBytes, text).status != platform::FileReadStatus::Ok) {
        // Missing, not a regular file, too large or unreadable: the reader's own words.
        const kravel::JsonReadResult read = kravel::read_json_file(file, options);
        if (read.status == kravel::JsonReadStatus::Missing) {
            problem = "Unable to open file at " + name + ".";
        } else {
            // The second read exists only to obtain a description of the failure. It can succeed
            // if the file changed in between, and then there is no description to quote, hence the
            // separate wording.
            problem = name + " " + (read.ok() ? std::string("changed while it was read") : read.problem) + ".";
        }
        return false;
    }
    if (cancelled()) {
        return false;
    }
    // Only light presets have this limit. The count has to precede the parse, which builds each
    // preset as a whole JSON value before readElement sees it.
    if constexpr (std::is_same_v<Preset, PresetLights>) {
        LightCount count(cancel);
        {
            const platform::ThrowsCaughtHere reported(typeid(json::exception));
            try {
                // The last argument lets text after the document pass, in line with the option set
                // above. The result is ignored, as it cannot tell a syntax error from a cancelled
                // scan or one over the limit.
                json::sax_parse(text.data(), text.data() + text.size(), &count, json::input_format_t::json, false);
            } catch (const json::exception &) {
                // Left to the reader below, which says what is wrong.
            }
        }
        // Tested again because a cancelled scan leaves `beyond` at 0 and would look like a file
        // within the limit.
        if (cancelled()) {
            return false;
        }
        if (count.beyond != 0) {
            problem = "Error when loading file at " + name + ": a light preset holds " + std::to_string(count.beyond) +
                      " lights, more than the " + std::to_string(MaxSceneLights) + " a frame can draw.";
            return false;
        }
    }
    // The elements of "presets" are read one by one as the text is parsed, and the text read is
    // handed back: the whole document is never held, only the presets.
    std::map<std::string, Preset> streamed;
    // Carries the library's message out of the element callback, whose only answer to the parser
    // is to go on or to stop.
    std::string refusal;
    options.stop = cancel;
    options.stream_member = "presets";
    // Starts from an empty map whenever the streaming begins, so elements gathered before that do
    // not stay in the result.
    options.stream_begin = [&streamed] { streamed.clear(); };
    options.stream_element = [&](json &&element, size_t end) {
        try {
            const platform::ThrowsCaughtHere reported(typeid(json::exception));
            readElement(element, streamed);
        } catch (const json::exception &e) {
            refusal = e.what();
            return false;
        }
        text.release_before(end);
        return true;
    };
    const kravel::JsonReadResult read = kravel::parse_json_text(std::string_view(text.data(), text.size()), options);
    // The parser worked on a view of this buffer, so it can be given up only now that the parse
    // has returned.
    text.clear();
    // The order of the three tests matters. A refused element and a cancel both stop the parse as
    // well, so `read` alone would not give the real cause; a cancel has to return without a
    // message.
    if (!refusal.empty()) {
        problem = "Error when loading file at " + name + ": " + refusal + ".";
        return false;
    }
    if (cancelled()) {
        return false;
    }
    if (!read.ok()) {
        problem = name + " " + read.problem + ".";
        return false;
    }
    const json &root = read.value;
    auto found = root.is_object() ? root.find("presets") : root.end();
    // When "presets" is an array, its elements have already been read through the callback, and
    // the finished map is handed over only now that every check has passed. Any other shape goes
    // to readDocument, which refuses a root that is no object and accepts a missing "presets" as
    // an empty library.
    if (root.is_object() && found != root.end() && found->is_array()) {
        presets = std::move(streamed);
        return true;
    }
    try {
        // A refused file is reported once, here, not also as a thrown exception.
        const platform::ThrowsCaughtHere reported(typeid(json::exception));
        readDocument(root, presets);
    } catch (const json::exception &e) {
        // readDocument may have stored some presets before it threw; a refused file must not
        // deliver a part of them.
        presets.clear();
        problem = "Error when loading file at " + name + ": " + e.what() + ".";
        return false;
    }
    return true;
}

template <typename Preset>
bool PresetLibrary<Preset>::load(const std::wstring &path) {
    std::map<std::string, Preset> presets;
    std::string problem;
    // Reads into a local map, so a file that fails leaves the presets already loaded as they were.
    if (!read(path, presets, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return false;
    }
    merge(std::move(presets));
    return true;
}

// Incoming presets win over those of the same name and the others stay: {A, B} merged with {B, C}
// gives A, the new B, and C.
template <typename Preset>
void PresetLibrary<Preset>::merge(std::map<std::string, Preset> &&presets) {
    if (presetMap.empty()) {
        presetMap = std::move(presets);
        return;
    }
    for (auto &[name, preset] : presets) {
        presetMap.insert_or_assign(name, std::move(preset));
    }
}

template <typename Preset>
bool PresetLibrary<Preset>::save(const std::wstring &path, std::string &problem) const {
    problem.clear();
    namespace fs = std::filesystem;
    const fs::path file = pathFromWide(path);
    const std::string name = utf8Path(file);
    // A link is followed to the file it names, which is replaced in its own folder; a chain of
    // links is followed as the system follows one, and a loop is refused.
    fs::path target = file;
    std::error_code error;
    for (int hops = 0;; hops++) {
        const fs::file_status link = fs::symlink_status(target, error);
        // A missing file or folder is no reason to stop here: saving to a new path is normal, and
        // a folder that does not exist shows up when the file is written.
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
            problem = format("Unable to save file to %s: %s.", name.c_str(), error.message().c_str());
            return false;
        }
        if (!fs::is_symlink(link)) {
            break;
        }
        // The count starts at 0, so 40 links are followed and a 41st is refused.
        if (hops == 40) {
            problem = format("Unable to save file to %s: its links lead round in a loop (%s).", name.c_str(),
                             systemText(ELOOP).c_str());
            return false;
        }
        const fs::path next = fs::read_symlink(target, error);
        if (error) {
            problem = format("Unable to save file to %s: %s.", name.c_str(), error.message().c_str());
            return false;
        }
        // A relative link is resolved against the folder that holds the link, not the working
        // directory: /a/x.json pointing to ../b/y.json leads to /a/../b/y.json.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    const std::string targetNote = target == file ? std::string() : " (the link's target " + utf8Path(target) + ")";
    // Only a regular file is replaced: opening a FIFO or a device would wait for a reader.
    const fs::file_status status = fs::status(target, error);
    // A target that does not exist yet passes, as there is nothing to protect.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        problem = format("Unable to save file to %s%s: it is not a regular file.", name.c_str(), targetNote.c_str());
        return false;
    }
    json root;
    toJson(root);
    // The whole text is ready before the disk is touched, so a failure while building it leaves no
    // file behind.
    const std::string text = kravel::json_text_for_file(root, 4) + '\n';
    // Written beside it and renamed over it, so that a failed write leaves the old file.
    fs::path temporary = target;
    // Kept in the target's own folder because a rename cannot cross file systems; the process id
    // keeps two processes that save the same library from sharing one temporary file.
    temporary += ".tmp" + std::to_string(getpid());
    // Clears a leftover of the same name before the new file is created. symlink_status looks at
    // the entry itself, so a link is found even when it points nowhere, and only the link is
    // removed.
    if (fs::exists(fs::symlink_status(temporary, error))) {
        fs::remove(temporary, error);
    }
    if (!platform::write_new_file(temporary, text.data(), text.size(), error)) {
        // Chooses the wording only: these three errors arise while writing, and the others are
        // reported as a file that could not be opened.
        const bool opened = error != std::errc::file_too_large && error != std::errc::no_space_on_device &&
                            error != std::errc::io_error;
        problem = format("%s file to %s%s: %s.", opened ? "Unable to save" : "Error when saving", name.c_str(),
                         targetNote.c_str(), error.message().c_str());
        return false;
    }
    fs::rename(temporary, target, error);
    if (error) {
        // The clean-up has its own error code, so it cannot overwrite the one the message below
        // reports.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        problem = format("Error when saving file to %s%s: %s.", name.c_str(), targetNote.c_str(),
                         error.message().c_str());
        return false;
    }
    return true;
}

template <typename Preset>
bool PresetLibrary<Preset>::save(const std::wstring &path) const {
    std::string problem;
    if (!save(path, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return false;
    }
    return true;
}

// Adds to the presets already held, replacing those of equal names. Nothing is caught here, so the
// library's exceptions reach the caller, and elements read before the bad one stay.
template <typename Preset>
void PresetLibrary<Preset>::fromJson(const json &root) {
    readDocument(root, presetMap);
}

template <typename Preset>
void PresetLibrary<Preset>::toJson(json &root) const {
    for (const auto &[name, preset] : presetMap) {
        json element = json::object();
        // The name is the map's key, and readElement needs it to find the preset again, so it is
        // written here beside what the preset adds itself.
        element["name"] = name;
        preset.writeJson(element);
        root["presets"].push_back(std::move(element));
    }
}

// The member templates are defined in this source file, so each kind must be instantiated here;
// using a further kind elsewhere would fail at link time.
template class PresetLibrary<PresetDrawCall>;
template class PresetLibrary<PresetMaterial>;
template class PresetLibrary<PresetLights>;
template class PresetLibrary<PresetScene>;

DrawCallKey DrawCallKey::fromDrawCall(const DrawCall &call, const DrawData &data) {
    DrawCallKey key;
    // The key has 8 slots; tiles beyond the eighth take no part in matching.
    const uint32_t count = std::min<uint32_t>(call.textureTileCount, 8);
    for (uint32_t t = 0; t < count; t++) {
        // Widened before adding, so a large first index cannot wrap round in 32 bits and pass the
        // bounds test.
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

// Compares the raw bytes, the same ones that hash() digests, so keys that compare equal also have
// equal hashes.
bool DrawCallKey::operator==(const DrawCallKey &other) const { return std::memcmp(this, &other, sizeof(*this)) == 0; }

bool DrawCallKey::tmemHashesFoundIn(const DrawCallKey &other) const {
    for (uint64_t hash : tmemHashes) {
        // A zero marks an unused slot and asks for nothing, so a key without any texture hash is
        // found in every key.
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
        // One hash without a counterpart decides. Order and repetition do not matter: {A, B} is
        // found in {B, A}, but not in {A}.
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

// Each kind whose bit is set in the attribute mask must agree, and a kind without its bit is not
// looked at.
bool PresetDrawCall::matches(const DrawCallKey &k) const {
    const uint64_t a = mask.attribute;
    // Tested in both directions, so the two sets of textures must be the same: a preset with {A}
    // does not match a call with {A, B}, although A is found there.
    if ((a & (1u << 8)) != 0 && !(key.tmemHashesFoundIn(k) && k.tmemHashesFoundIn(key))) {
        return false;
    }
    // The combiner has no mask of its own, so both words must be equal in full.
    if ((a & (1u << 7)) != 0 && (key.colorCombiner[0] != k.colorCombiner[0] || key.colorCombiner[1] != k.colorCombiner[1])) {
        return false;
    }
    // XOR leaves the bits that differ and the mask keeps those that count: 1100 against 1010
    // differ in 0110, so mask 0011 leaves 0010 and rejects, while mask 1000 leaves 0 and accepts.
    if ((a & (1u << 9)) != 0 && (((key.otherMode[0] ^ k.otherMode[0]) & mask.otherMode[0]) != 0 ||
                                 ((key.otherMode[1] ^ k.otherMode[1]) & mask.otherMode[1]) != 0)) {
        return false;
    }
    if ((a & (1u << 11)) != 0 && ((key.geometryMode ^ k.geometryMode) & mask.geometryMode) != 0) {
        return false;
    }
    return true;
}

// Returns positions in cachedMaterials, not materials, for every enabled preset that matches the
// key. The presets are searched only the first time a hash is seen; later calls answer from the
// cache, so changes to presets show only after clearCache.
std::span<const uint32_t> PresetDrawCallLibrary::findMaterials(const DrawCallKey &key,
                                                               const PresetMaterialLibrary &materials) {
    const uint64_t h = key.hash();
    // Starts as false for a new hash. The flag is separate from the list because an empty list is
    // a valid answer, and without the flag a key with no match would be searched again on each
    // call.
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
            // The skip is remembered with the rest of the answer: a material added later is not
            // picked up for this key until the cache is cleared.
            if (material == materials.presetMap.end()) {
                continue;
            }
            // One copy for each material name, shared by all keys and presets that lead to it.
            auto cached = cachedMaterialIndices.find(preset.materialPresetName);
            uint32_t index;
            if (cached != cachedMaterialIndices.end()) {
                index = cached->second;
            } else {
                // Taken before the push, when the size equals the position the new copy will get.
                index = uint32_t(cachedMaterials.size());
                cachedMaterials.push_back(material->second);
                cachedMaterialIndices.emplace(preset.materialPresetName, index);
            }
            matches.push_back(index);
        }
    }
    // The span points into the cache, so it must not be used after clearCache.
    return matches;
}

// All four go together: the matches are positions in cachedMaterials, and a hash still flagged as
// tested after its matches were dropped would answer with an empty list.
void PresetDrawCallLibrary::clearCache() {
    cachedMaterials.clear();
    cachedMaterialIndices.clear();
    cachedMatches.clear();
    cachedHashes.clear();
}

void PresetDrawCallLibrary::updateMaterialInCache(const std::string &name, const PresetMaterial &material) {
    auto cached = cachedMaterialIndices.find(name);
    if (cached != cachedMaterialIndices.end()) {
        // Overwritten in place, so the positions already handed out stay valid and show the new
        // values. A name not in the cache needs nothing, as findMaterials copies it from the
        // material library when first matched.
        cachedMaterials[cached->second] = material;
    }
}

} // namespace DLR
