/*
 * Holds the texture replacements of a pack, reads and writes them as JSON, and works out which
 * file serves each texture hash. Loading parses the text, converts it into lists and then rebuilds
 * the index from numeric hash to list position, which has to match the list whenever lookups run.
 * Resolving combines those lists with a file system: an entry with a path is probed by extension,
 * one without is found through its file name. Operation and shift come from the entry itself, or
 * else from the wildcard filters and the configured defaults.
 */
#include "dlr/textures/replacement_database.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kravel/json_reader.h"

namespace DLR {
namespace {

using json = nlohmann::json;

// Positions in these three tables are the enumerator values, since both conversions cast between
// index and enum. Reordering a table or its enum changes the meaning of stored files, and entry 0
// is also the fallback.
constexpr const char *OperationTexts[] = {"preload", "stream", "stall", "auto"};
constexpr const char *ShiftTexts[] = {"none", "half", "auto"};
constexpr const char *AutoPathTexts[] = {"dlr", "rice"};

// The first enumerator whose text equals the value; any other value reads as the first.
template <typename Enum, size_t N>
Enum enumFromJson(const json &value, const char *const (&texts)[N]) {
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        for (size_t i = 0; i < N; i++) {
            if (text == texts[i]) {
                return Enum(i);
            }
        }
    }
    return Enum(0);
}

template <typename Enum, size_t N>
json enumToJson(Enum value, const char *const (&texts)[N]) {
    // A value beyond the table is written as the first text rather than read out of bounds.
    const uint32_t index = uint32_t(value);
    return json(texts[index < N ? index : 0]);
}

// Raised explicitly because find() on a non-object simply reports no match: without the check a
// JSON array, for instance, would load as an empty database.
[[noreturn]] void throwNotObject(const json &value) {
    throw json::type_error::create(306, std::string("cannot use value() with ") + value.type_name(), &value);
}

// A number (or boolean) as the JSON library converts it to 32 bits: booleans 0 and 1,
// fractions cut towards zero, negative values wrapped. A number no 64-bit integer holds
// (infinite included) is a bad value.
uint32_t toUnsigned32(const json &value) {
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>() ? 1u : 0u;
    case json::value_t::number_unsigned:
        return uint32_t(value.get<uint64_t>());
    case json::value_t::number_integer:
        return uint32_t(value.get<int64_t>());
    case json::value_t::number_float: {
        const double number = value.get<double>();
        // Converting a double outside the 64-bit range, or a NaN, to an integer is undefined in
        // C++, so this test has to precede the cast. Within range, 2.9 becomes 2 and -1.5 becomes
        // 4294967295.
        if (!std::isfinite(number) || (number <= -9223372036854775808.0) || (number >= 9223372036854775808.0)) {
            throw json::type_error::create(302, "number out of range for a version", &value);
        }
        return uint32_t(int64_t(std::trunc(number)));
    }
    default:
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    }
}

// The fallback covers only an absent key; a key that is present with null or a string throws.
uint32_t unsignedValue(const json &object, const char *key, uint32_t fallback) {
    const auto found = object.find(key);
    return found == object.end() ? fallback : toUnsigned32(*found);
}

// Empty when the key is absent; a value of another type throws.
std::string stringValue(const json &object, const char *key) { return object.value(key, std::string()); }

// An absent key empties the list, while a present value that is not an array throws.
template <typename T>
void readList(const json &object, const char *key, std::vector<T> &list) {
    const auto found = object.find(key);
    if (found == object.end()) {
        list.clear();
        return;
    }
    list = found->template get<std::vector<T>>();
}

void replaceBackslashes(std::string &text) {
    for (char &c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
}

// A canonical path that would leave the pack: absolute, or through "..".
bool leavesPack(const std::string &path) {
    // Only the front of the path is examined, so the caller must canonicalise and convert
    // backslashes first; "a/../../b" is caught only once it has been reduced to "../b". A colon in
    // second place marks a drive path such as "C:/x".
    if (path.empty() || (path[0] == '/')) {
        return true;
    }
    if ((path.size() >= 2) && (path[1] == ':')) {
        return true;
    }
    return (path == "..") || (path.rfind("../", 0) == 0);
}

// The extension of a file name as its last '.' and what follows; none for a name whose only
// '.' is its first character and for "." and "..".
std::string_view fileExtension(std::string_view fileName) {
    if ((fileName == ".") || (fileName == "..")) {
        return {};
    }
    const size_t dot = fileName.rfind('.');
    if ((dot == std::string_view::npos) || (dot == 0)) {
        return {};
    }
    return fileName.substr(dot);
}

} // namespace

// Matches the whole path, case-sensitively; '?' takes exactly one character, and a '*' may run
// across '/'. On a mismatch it returns to the latest star and lets that cover one more character;
// earlier stars need no retry. With "*.dds" and "a.b.dds" the star first tries "a", fails at 'b',
// and grows to "a.b".
bool replacementWildcardMatch(std::string_view pattern, std::string_view path) {
    const auto onlyStars = [&](size_t from) {
        for (size_t k = from; k < pattern.size(); k++) {
            if (pattern[k] != '*') {
                return false;
            }
        }
        return true;
    };
    // The loop reads path[i] before testing for the end, so an empty path is settled here.
    if (path.empty()) {
        return onlyStars(0);
    }
    constexpr size_t NoStar = std::string_view::npos;
    size_t i = 0;
    size_t j = 0;
    size_t starPattern = NoStar;
    size_t starPath = 0;
    while (true) {
        if ((j < pattern.size()) && ((pattern[j] == '?') || (pattern[j] == path[i]))) {
            i++;
            j++;
        }
        else if ((j < pattern.size()) && (pattern[j] == '*')) {
            starPattern = j;
            starPath = i;
            j++;
        }
        else {
            if (starPattern == NoStar) {
                return false;
            }
            // Each retry starts one character further along the path, which is what makes the loop
            // end.
            starPath++;
            i = starPath;
            j = starPattern + 1;
        }
        // With the path used up, what remains of the pattern may only be stars, as they can match
        // nothing.
        if (i == path.size()) {
            return onlyStars(j);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Index and text operations

uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture &texture) {
    // Entries are keyed by numeric value, so "FF" and "00ff" name the same one. An empty hash is
    // filed under key 0.
    const uint64_t key = texture.hashes.dlr.empty() ? 0 : stringToHash(texture.hashes.dlr);
    const auto found = hashToTextureIndex.find(key);
    if (found != hashToTextureIndex.end()) {
        // Overwriting in place keeps the indices handed out earlier valid.
        textures[found->second] = texture;
        return found->second;
    }
    const uint32_t index = uint32_t(textures.size());
    hashToTextureIndex[key] = index;
    textures.push_back(texture);
    return index;
}

ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    const auto found = hashToTextureIndex.find(hash);
    // The list can be changed without the index, so a position past its end counts as not found.
    // Either miss yields a default-constructed entry.
    if ((found == hashToTextureIndex.end()) || (found->second >= textures.size())) {
        return ReplacementTexture();
    }
    return textures[found->second];
}

ReplacementTexture ReplacementDatabase::getReplacement(const std::string &hash) const {
    return getReplacement(stringToHash(hash));
}

// Replaces the entry in its current position and moves its key; an unknown old hash changes
// nothing.
void ReplacementDatabase::changeReplacementHash(const std::string &oldHash, const ReplacementTexture &texture) {
    const uint64_t oldKey = stringToHash(oldHash);
    const auto found = hashToTextureIndex.find(oldKey);
    if ((found == hashToTextureIndex.end()) || (found->second >= textures.size())) {
        return;
    }
    const uint32_t index = found->second;
    textures[index] = texture;
    const uint64_t newKey = stringToHash(texture.hashes.dlr);
    hashToTextureIndex[newKey] = index;
    // When both texts give the same number, erasing would remove the key that was just stored.
    if (newKey != oldKey) {
        hashToTextureIndex.erase(oldKey);
    }
}

// Needed after the texture list is filled directly, as loading does. Entries without a hash are
// left out, and of several with the same hash the last is the one indexed.
void ReplacementDatabase::rebuildHashIndex() {
    hashToTextureIndex.clear();
    for (uint32_t i = 0; i < uint32_t(textures.size()); i++) {
        if (!textures[i].hashes.dlr.empty()) {
            hashToTextureIndex[stringToHash(textures[i].hashes.dlr)] = i;
        }
    }
}

// Removes one extension at most, whatever its case: "A.DDS" becomes "A" and "x.png.dds" becomes
// "x.png".
std::string ReplacementDatabase::removeKnownExtension(const std::string &path) {
    const std::string lower = toLower(path);
    if (endsWith(lower, ".dds") || endsWith(lower, ".png")) {
        return path.substr(0, path.size() - 4);
    }
    return path;
}

std::string ReplacementDatabase::toLower(std::string text) {
    for (char &c : text) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // may hold for non-ASCII bytes.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool ReplacementDatabase::endsWith(std::string_view text, std::string_view end) {
    return (text.size() >= end.size()) && (text.substr(text.size() - end.size()) == end);
}

// Expects lower case with the dot included, so callers lower the text first.
bool ReplacementDatabase::isKnownExtension(std::string_view extension) {
    return (extension == ".dds") || (extension == ".png");
}

// Reads hexadecimal up to the first character that does not fit. Text without digits gives 0, and
// a number too large for 64 bits gives the maximum value.
uint64_t ReplacementDatabase::stringToHash(const std::string &text) {
    return uint64_t(std::strtoull(text.c_str(), nullptr, 16));
}

// Sixteen lower-case digits padded with zeros, plus the terminator: 255 becomes
// "00000000000000ff". stringToHash reads it back unchanged.
std::string ReplacementDatabase::hashToText(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

std::string ReplacementDatabase::riceHashToText(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08" PRIx32, hash);
    return text;
}

// ---------------------------------------------------------------------------------------
// Resolution

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string &relativePath,
                                                           ReplacementOperation operation) const {
    // A choice stored with the texture itself outranks filters and defaults.
    if (operation != ReplacementOperation::Auto) {
        return operation;
    }
    ReplacementOperation result = configuration.defaultOperation;
    for (const ReplacementOperationFilter &filter : operationFilters) {
        if (replacementWildcardMatch(filter.wildcard, relativePath)) {
            result = filter.operation;
        }
    }
    return result;
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string &relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) {
        return shift;
    }
    ReplacementShift result = configuration.defaultShift;
    for (const ReplacementShiftFilter &filter : shiftFilters) {
        if (replacementWildcardMatch(filter.wildcard, relativePath)) {
            result = filter.shift;
        }
    }
    return result;
}

// Works on resolveTarget, so it may only run inside resolvePaths. The first path stored for a hash
// stays; later ones are ignored.
void ReplacementDatabase::addResolvedPath(uint64_t hash, const std::string &relativePath,
                                          ReplacementOperation databaseOperation, ReplacementShift databaseShift) {
    ReplacementResolvedPathMap &map = *resolveTarget.resolvedPaths;
    if (map.find(hash) != map.end()) {
        return;
    }
    ReplacementResolvedPath entry;
    entry.sourceIndex = resolveTarget.sourceIndex;
    entry.hash = hash;
    entry.relativePath = relativePath;
    entry.operation = resolveOperation(relativePath, databaseOperation);
    // The entry's own setting is kept beside the resolved one so that resolveOperations can repeat
    // the decision after filters or defaults change.
    entry.databaseOperation = databaseOperation;
    entry.shift = resolveShift(relativePath, databaseShift);
    entry.databaseShift = databaseShift;
    if ((entry.operation == ReplacementOperation::Preload) && (resolveTarget.preloadPaths != nullptr)) {
        resolveTarget.preloadPaths->insert(relativePath);
    }
    map.emplace(hash, std::move(entry));
}

// First indexes the pack's files by the key in their names, then goes through the textures in list
// order. Results are added to resolvedPaths without clearing it, so hashes already in the map keep
// their entry. Of the misses, only those of textures with an explicit path are reported.
void ReplacementDatabase::resolvePaths(FileSystem *fileSystem, uint32_t sourceIndex,
                                       ReplacementResolvedPathMap &resolvedPaths, bool onlyDDS,
                                       std::vector<uint64_t> *unresolvedHashes, ReplacementPathSet *preloadPaths) {
    resolveTarget = {sourceIndex, &resolvedPaths, preloadPaths};
    // The destructor clears the borrowed pointers on every way out, including an exception from
    // the file system or an allocation.
    struct TargetReset {
        ResolveTarget &target;
        ~TargetReset() { target = {}; }
    } targetReset{resolveTarget};

    // Automatic names: key -> relative path, from the files in enumeration order.
    std::unordered_map<std::string, std::string, kravel::Fnv1aHash, std::equal_to<>> autoIndex;
    const FileSystemIterator end = fileSystem->end();
    for (FileSystemIterator it = fileSystem->begin(); !(it == end); ++it) {
        std::string path = *it;
        const size_t separator = path.find_last_of("/\\");
        // This view points into path, so the key is copied out of it before path is moved into the
        // index.
        const std::string_view fileName =
            std::string_view(path).substr(separator == std::string::npos ? 0 : separator + 1);
        if (!isKnownExtension(toLower(std::string(fileExtension(fileName))))) {
            continue;
        }
        std::string key;
        if (configuration.autoPath == ReplacementAutoPath::Rice) {
            // The key lies between the first '#' and the last '_': "GAME#1A2B3C4D#0#2_all.png"
            // gives "1a2b3c4d#0#2" once lowered. Names without that shape are skipped.
            const size_t hashMark = fileName.find('#');
            const size_t underscore = fileName.rfind('_');
            if ((hashMark == std::string_view::npos) || (underscore == std::string_view::npos) ||
                (underscore < hashMark)) {
                continue;
            }
            key = std::string(fileName.substr(hashMark + 1, underscore - hashMark - 1));
        }
        else {
            // Cuts at the first dot, so "0123abcd.mip.dds" has the key "0123abcd".
            key = std::string(fileName.substr(0, fileName.find('.')));
        }
        replaceBackslashes(path);
        // When two files share a key, the one enumerated later replaces the earlier.
        autoIndex[toLower(std::move(key))] = std::move(path);
    }

    // The order is the preference: a .dds file is taken before a .png of the same base name.
    static constexpr const char *Extensions[] = {".dds", ".png"};
    for (const ReplacementTexture &texture : textures) {
        if (!texture.path.empty()) {
            const uint64_t hash = stringToHash(texture.hashes.dlr);
            std::string base = texture.path;
            replaceBackslashes(base);
            // Dropping the stored extension lets "ui/a.png" be served by "ui/a.dds" when that
            // exists.
            base = removeKnownExtension(base);
            bool found = false;
            for (const char *extension : Extensions) {
                std::string canonical = fileSystem->makeCanonical(base + extension);
                replaceBackslashes(canonical);
                // The pack check comes first, so the file system is never asked here about a path
                // outside the pack.
                if (leavesPack(canonical) || !fileSystem->exists(canonical)) {
                    continue;
                }
                // Set even when onlyDDS rejects the file, so a texture that exists only as .png is
                // neither resolved nor listed as unresolved.
                found = true;
                if (!onlyDDS || (std::string_view(extension) == ".dds")) {
                    addResolvedPath(hash, canonical, texture.operation, texture.shift);
                }
                break;
            }
            if (!found && (unresolvedHashes != nullptr)) {
                unresolvedHashes->push_back(hash);
            }
        }
        else {
            const std::string &key =
                configuration.autoPath == ReplacementAutoPath::Rice ? texture.hashes.rice : texture.hashes.dlr;
            // This lookup compares text, not numbers: the index keys are lower case, so the stored
            // hash must match them in case and leading zeros.
            const auto found = autoIndex.find(key);
            if (found != autoIndex.end()) {
                addResolvedPath(stringToHash(texture.hashes.dlr), found->second, texture.operation, texture.shift);
            }
        }
    }
}

// Repeats the decision from the stored path and setting, without touching the file system. The
// preload set filled by resolvePaths is not updated.
void ReplacementDatabase::resolveOperations(ReplacementResolvedPathMap &resolvedPaths) const {
    for (auto &[hash, entry] : resolvedPaths) {
        entry.operation = resolveOperation(entry.relativePath, entry.databaseOperation);
    }
}

void ReplacementDatabase::resolveShifts(ReplacementResolvedPathMap &resolvedPaths) const {
    for (auto &[hash, entry] : resolvedPaths) {
        entry.shift = resolveShift(entry.relativePath, entry.databaseShift);
    }
}

// ---------------------------------------------------------------------------------------
// JSON conversions

void to_json(json &j, const ReplacementOperation &value) { j = enumToJson(value, OperationTexts); }
void from_json(const json &j, ReplacementOperation &value) {
    value = enumFromJson<ReplacementOperation>(j, OperationTexts);
}
void to_json(json &j, const ReplacementShift &value) { j = enumToJson(value, ShiftTexts); }
void from_json(const json &j, ReplacementShift &value) { value = enumFromJson<ReplacementShift>(j, ShiftTexts); }
void to_json(json &j, const ReplacementAutoPath &value) { j = enumToJson(value, AutoPathTexts); }
void from_json(const json &j, ReplacementAutoPath &value) {
    value = enumFromJson<ReplacementAutoPath>(j, AutoPathTexts);
}

void to_json(json &j, const ReplacementConfiguration &value) {
    j = json::object();
    j["autoPath"] = value.autoPath;
    // Writes the current version whatever the object holds, whereas hashVersion below is written
    // as stored.
    j["configurationVersion"] = ReplacementConfiguration::CurrentConfigurationVersion;
    j["defaultOperation"] = value.defaultOperation;
    j["defaultShift"] = value.defaultShift;
    j["hashVersion"] = value.hashVersion;
}

void from_json(const json &j, ReplacementConfiguration &value) {
    if (!j.is_object()) {
        throwNotObject(j);
    }
    // Has to be read before defaultShift, whose fallback depends on it. A file without a version
    // counts as 1 and so gets None; version 3 gets Half.
    value.configurationVersion = unsignedValue(j, "configurationVersion", 1);
    value.autoPath = j.value("autoPath", ReplacementAutoPath::DLR);
    // Stream applies only when the key is missing; an unrecognised text goes through enumFromJson
    // and becomes the first enumerator.
    value.defaultOperation = j.value("defaultOperation", ReplacementOperation::Stream);
    value.defaultShift = j.value("defaultShift", value.configurationVersion >= 3 ? ReplacementShift::Half
                                                                                 : ReplacementShift::None);
    value.hashVersion = unsignedValue(j, "hashVersion", 1);
}

void to_json(json &j, const ReplacementHashes &value) {
    j = json::object();
    j["dlr"] = value.dlr;
    j["rice"] = value.rice;
}

void from_json(const json &j, ReplacementHashes &value) {
    if (!j.is_object()) {
        throwNotObject(j);
    }
    // Accepts the key "dlrv1" too, but "dlr" overrides it whenever present, even if empty. Only
    // "dlr" is written back.
    value.dlr = stringValue(j, "dlrv1");
    if (j.contains("dlr")) {
        value.dlr = stringValue(j, "dlr");
    }
    value.rice = stringValue(j, "rice");
}

void to_json(json &j, const ReplacementTexture &value) {
    j = json::object();
    j["path"] = value.path;
    j["hashes"] = value.hashes;
    // Auto is expressed by leaving the key out, and reading a missing key restores it.
    if (value.operation != ReplacementOperation::Auto) {
        j["operation"] = value.operation;
    }
    if (value.shift != ReplacementShift::Auto) {
        j["shift"] = value.shift;
    }
}

void from_json(const json &j, ReplacementTexture &value) {
    if (!j.is_object()) {
        throwNotObject(j);
    }
    value.path = stringValue(j, "path");
    const auto hashes = j.find("hashes");
    value.hashes = hashes == j.end() ? ReplacementHashes() : hashes->get<ReplacementHashes>();
    value.operation = j.value("operation", ReplacementOperation::Auto);
    value.shift = j.value("shift", ReplacementShift::Auto);
}

void to_json(json &j, const ReplacementOperationFilter &value) {
    j = json::object();
    j["wildcard"] = value.wildcard;
    j["operation"] = value.operation;
}

void from_json(const json &j, ReplacementOperationFilter &value) {
    if (!j.is_object()) {
        throwNotObject(j);
    }
    value.wildcard = stringValue(j, "wildcard");
    // Resolved paths use '/', so a pattern with backslashes would otherwise not match them.
    replaceBackslashes(value.wildcard);
    // A filter without an operation means Stream, unlike a texture entry, where a missing one
    // means Auto.
    value.operation = j.value("operation", ReplacementOperation::Stream);
}

void to_json(json &j, const ReplacementShiftFilter &value) {
    j = json::object();
    j["wildcard"] = value.wildcard;
    j["shift"] = value.shift;
}

void from_json(const json &j, ReplacementShiftFilter &value) {
    if (!j.is_object()) {
        throwNotObject(j);
    }
    value.wildcard = stringValue(j, "wildcard");
    replaceBackslashes(value.wildcard);
    value.shift = j.value("shift", ReplacementShift::Half);
}

void to_json(json &j, const ReplacementDatabase &value) {
    j = json::object();
    j["configuration"] = value.configuration;
    j["textures"] = value.textures;
    j["operationFilters"] = value.operationFilters;
    j["shiftFilters"] = value.shiftFilters;
    j["extraFiles"] = value.extraFiles;
}

void from_json(const json &j, ReplacementDatabase &value) {
    if (!j.is_object()) {
        throwNotObject(j);
    }
    // Starts from a fresh object so that no list, setting or index entry of the previous content
    // survives.
    value = ReplacementDatabase();
    const auto configuration = j.find("configuration");
    if (configuration != j.end()) {
        value.configuration = configuration->get<ReplacementConfiguration>();
    }
    readList(j, "textures", value.textures);
    readList(j, "operationFilters", value.operationFilters);
    readList(j, "shiftFilters", value.shiftFilters);
    readList(j, "extraFiles", value.extraFiles);
    // Must follow the reading of the textures, as it stores their positions.
    value.rebuildHashIndex();
    // Raised only after the version-dependent defaults have been settled. A version 1 file without
    // defaultShift therefore keeps None, and saving writes that out explicitly beside the new
    // version.
    value.configuration.configurationVersion = ReplacementConfiguration::CurrentConfigurationVersion;
}

// On failure returns false with a message in error and leaves database as it was, because the
// conversion builds a separate object that is assigned only when complete.
bool parseReplacementDatabase(const uint8_t *bytes, size_t size, ReplacementDatabase &database, std::string &error) {
    kravel::JsonReadOptions options;
    options.max_bytes = MaxReplacementDatabaseSize;
    options.allow_trailing_text = false;
    kravel::JsonReadResult parsed =
        kravel::parse_json_text(std::string_view(reinterpret_cast<const char *>(bytes), size), options);
    if (!parsed.ok()) {
        error = parsed.problem;
        return false;
    }
    try {
        database = parsed.value.get<ReplacementDatabase>();
    }
    catch (const std::exception &exception) {
        error = exception.what();
        return false;
    }
    return true;
}

std::string replacementDatabaseText(const ReplacementDatabase &database) {
    const json document = database;
    // The strict handler throws if a string is not valid UTF-8, and nothing here catches it, so
    // the caller must be ready for that.
    return document.dump(4, ' ', false, json::error_handler_t::strict) + "\n";
}

} // namespace DLR
