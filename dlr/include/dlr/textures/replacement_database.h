// A texture pack's database ("dlr.json"): its records, their JSON form for reading and writing,
// the index from texture hash to entry, and the resolution of the entries against the files
// of one pack (image paths, load operations and shifts through wildcard filters).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "dlr/services/file_system.h"
#include "kravel/fnv1a.h"

namespace DLR {

enum class ReplacementOperation : uint32_t {
    Preload = 0,
    Stream = 1,
    Stall = 2,
    Auto = 3,
};

enum class ReplacementShift : uint32_t {
    None = 0,
    Half = 1,
    Auto = 2,
};

enum class ReplacementAutoPath : uint32_t {
    DLR = 0,
    Rice = 1,
};

struct ReplacementConfiguration {
    static constexpr uint32_t CurrentConfigurationVersion = 3;
    static constexpr uint32_t CurrentHashVersion = 5;

    ReplacementAutoPath autoPath = ReplacementAutoPath::DLR;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = CurrentConfigurationVersion;
    uint32_t hashVersion = CurrentHashVersion;

    bool operator==(const ReplacementConfiguration &) const = default;
};

struct ReplacementHashes {
    std::string dlr;   // the texture hash as hexadecimal text
    std::string rice;  // the Rice-style file-name key

    bool operator==(const ReplacementHashes &) const = default;
};

struct ReplacementTexture {
    std::string path;  // relative to the pack's root; empty: found by file name
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;

    bool operator==(const ReplacementTexture &) const = default;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;

    bool operator==(const ReplacementOperationFilter &) const = default;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;

    bool operator==(const ReplacementShiftFilter &) const = default;
};

// One entry of a pack resolved against its files.
struct ReplacementResolvedPath {
    uint32_t sourceIndex = 0;
    uint64_t hash = 0;
    std::string relativePath;  // '/' separators, with its extension
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementOperation databaseOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementShift databaseShift = ReplacementShift::Auto;

    bool operator==(const ReplacementResolvedPath &) const = default;
};

using ReplacementResolvedPathMap = std::unordered_map<uint64_t, ReplacementResolvedPath, kravel::Fnv1aHash>;
using ReplacementPathSet = std::unordered_set<std::string, kravel::Fnv1aHash, std::equal_to<>>;

// Wildcard match over bytes: '?' one byte, '*' any run ('/' included), case-sensitive.
bool replacementWildcardMatch(std::string_view pattern, std::string_view path);

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    std::unordered_map<uint64_t, uint32_t, kravel::Fnv1aHash> hashToTextureIndex;

    // The index of the entry that now holds the record (an entry of the same hash is
    // overwritten).
    uint32_t addReplacement(const ReplacementTexture &texture);
    // A copy of the entry of that hash, or the default record.
    ReplacementTexture getReplacement(uint64_t hash) const;
    ReplacementTexture getReplacement(const std::string &hash) const;
    // The entry found under the old hash takes the record and its hash.
    void changeReplacementHash(const std::string &oldHash, const ReplacementTexture &texture);
    void rebuildHashIndex();

    ReplacementOperation resolveOperation(const std::string &relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string &relativePath, ReplacementShift shift) const;
    // Adds the database's entries whose images exist in `fileSystem` to `resolvedPaths`
    // (the first entry of a hash stays). With `onlyDDS`, an entry found only as ".png" is
    // left out. Unfound entries with a path go to `unresolvedHashes`; the paths of entries
    // that resolve to Preload go to `preloadPaths`. File-system errors leave as exceptions.
    void resolvePaths(FileSystem *fileSystem, uint32_t sourceIndex, ReplacementResolvedPathMap &resolvedPaths,
                      bool onlyDDS, std::vector<uint64_t> *unresolvedHashes = nullptr,
                      ReplacementPathSet *preloadPaths = nullptr);
    void resolveOperations(ReplacementResolvedPathMap &resolvedPaths) const;
    void resolveShifts(ReplacementResolvedPathMap &resolvedPaths) const;

    static std::string removeKnownExtension(const std::string &path);
    static std::string toLower(std::string text);
    static bool endsWith(std::string_view text, std::string_view end);
    static bool isKnownExtension(std::string_view extension);
    // Base-16 as strtoull reads it: leading space, sign and "0x" accepted; 0 without digits;
    // saturated beyond 64 bits.
    static uint64_t stringToHash(const std::string &text);
    static std::string hashToText(uint64_t hash);      // "%016llx"
    static std::string riceHashToText(uint32_t hash);  // "%08x"

private:
    // The target of the running resolvePaths call.
    void addResolvedPath(uint64_t hash, const std::string &relativePath, ReplacementOperation databaseOperation,
                         ReplacementShift databaseShift);

    struct ResolveTarget {
        uint32_t sourceIndex = 0;
        ReplacementResolvedPathMap *resolvedPaths = nullptr;
        ReplacementPathSet *preloadPaths = nullptr;
    } resolveTarget;
};

void to_json(nlohmann::json &json, const ReplacementOperation &value);
void from_json(const nlohmann::json &json, ReplacementOperation &value);
void to_json(nlohmann::json &json, const ReplacementShift &value);
void from_json(const nlohmann::json &json, ReplacementShift &value);
void to_json(nlohmann::json &json, const ReplacementAutoPath &value);
void from_json(const nlohmann::json &json, ReplacementAutoPath &value);
void to_json(nlohmann::json &json, const ReplacementConfiguration &value);
void from_json(const nlohmann::json &json, ReplacementConfiguration &value);
void to_json(nlohmann::json &json, const ReplacementHashes &value);
void from_json(const nlohmann::json &json, ReplacementHashes &value);
void to_json(nlohmann::json &json, const ReplacementTexture &value);
void from_json(const nlohmann::json &json, ReplacementTexture &value);
void to_json(nlohmann::json &json, const ReplacementOperationFilter &value);
void from_json(const nlohmann::json &json, ReplacementOperationFilter &value);
void to_json(nlohmann::json &json, const ReplacementShiftFilter &value);
void from_json(const nlohmann::json &json, ReplacementShiftFilter &value);
// Reading throws the JSON library's type errors for values of the wrong type (the whole
// database is then unusable); missing keys take their defaults.
void to_json(nlohmann::json &json, const ReplacementDatabase &value);
void from_json(const nlohmann::json &json, ReplacementDatabase &value);

// The largest "dlr.json" that is read: a longer one is refused before it is loaded.
inline constexpr size_t MaxReplacementDatabaseSize = size_t(256) << 20;

// Reading "dlr.json" from its bytes: bounded parse, then conversion. False with the
// exception's (or parser's) message in `error` when the text or a value is bad.
bool parseReplacementDatabase(const uint8_t *bytes, size_t size, ReplacementDatabase &database, std::string &error);
// The written form: 4-space indentation, keys in byte order, UTF-8 unescaped, one final "\n".
// Throws the JSON library's error for a string that is not valid UTF-8.
std::string replacementDatabaseText(const ReplacementDatabase &database);

} // namespace DLR
