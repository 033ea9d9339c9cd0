// Command tables of the supported microcode families and the database that recognises a
// game's microcode by XXH3-64 hashes of prefixes of its text and data segments.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dlr/gbi/display_list.h"

namespace DLR {

enum GBIFamily : uint32_t {
    GBIUnsupported = 0,  // known to the database, drawn with the RDP commands only
    GBIRDP = 1,          // raw RDP command buffers
    GBIF3D = 2,
    GBIF3DGE007 = 3,
    GBIF3DPD = 4,
    GBIF3DWaveRace = 5,
    GBIF3DEX = 6,  // also F3DLX, F3DLP
    GBIF3DEX2 = 7, // also F3DLX2
    GBIF3DZEX2 = 8,
    GBIS2DEX = 9,
    GBIS2DEX2 = 10,
    GBIL3DEX2 = 11,
    GBIFamilyCount = 12
};

// Keys of a family's constants map: its encodings of these symbolic values.
enum GBIConstant : uint32_t {
    MtxModelView = 0,
    MtxProjection = 1,
    MtxMul = 2,
    MtxLoad = 3,
    MtxNoPush = 4,
    MtxPush = 5,
    GeometryTextureEnable = 6,
    GeometryShadingSmooth = 7,
    GeometryCullFront = 8,
    GeometryCullBack = 9,
    GeometryCullBoth = 10,
};

// One command table.
struct GBI {
    uint32_t id = 0;  // 0 until the record is first initialised
    void (*resetFromTask)(State *state) = nullptr;
    void (*resetFromLoad)(State *state) = nullptr;
    std::array<GBIFunction, 256> map = {};  // by opcode; null does nothing
    std::unordered_map<uint32_t, uint32_t> constants;
    // Follow the latest selection of a microcode with this id.
    uint8_t noN = 0;
    uint8_t hVariant = 0;
    uint8_t pointLighting = 0;

    // 0 for a key the family does not define.
    uint32_t constant(uint32_t key) const;
};

// What the command decoders install. Each entry may be set before main (static registration)
// or at any time before the first lookup that needs it; unset entries install nothing.
struct GBIDecoders {
    // The RDP command set: the handler of raw RDP opcode op (0x00-0x3F) goes to map[base + op].
    void (*installRDPCommands)(std::array<GBIFunction, 256> &map, uint32_t base) = nullptr;
    // The command table and hooks of a family, run once per manager when a lookup first selects it.
    std::array<void (*)(GBI &gbi), GBIFamilyCount> setupFamily = {};
    // The sub-commands of the extended opcode.
    void (*installExtendedCommands)(std::array<GBIFunction, 52> &table) = nullptr;
};
GBIDecoders &gbiDecoders();
// True once the decoders of every family are registered (before main).
extern const bool commandDecodersRegistered;

// The extended-command table (process-wide) and its dispatcher, the handler of the extended
// opcode: sub-command w0[0..23], ignored above 51.
std::array<GBIFunction, 52> &extendedCommandTable();
void extendedCommandDispatch(State *state, DisplayList **command);

// Fills the constants map of a family with its encodings (empty for the RDP-only ids).
void setFamilyConstants(GBI &gbi);

// Microcode database.

struct MicrocodeVariant {
    const char *name;
    uint32_t gbiId;
    uint8_t noN;
    uint8_t hVariant;
    uint8_t pointLighting;
};

enum class MicrocodeSegment { Text, Data };

// A row: the hash of the first `size` bytes of a segment as they lie in the RDRAM image, and
// every variant with that prefix. A row whose hash is LearningHash prints the digest it sees.
struct MicrocodeRow {
    uint32_t size = 0;
    uint64_t hash = 0;
    std::vector<const MicrocodeVariant *> variants;
    uint64_t handle = 0;
};
constexpr uint64_t LearningHash = 0xFFFFFFFFFFFFFFFFull;

// Null for a name the database does not know.
const MicrocodeVariant *findMicrocodeVariant(std::string_view name);
std::span<const MicrocodeVariant> microcodeVariants();

// Adds a row (kept in ascending size); throws std::invalid_argument for an unknown variant
// name. The handle removes it again.
uint64_t registerMicrocodeRow(MicrocodeSegment segment, uint32_t size, uint64_t hash,
                              std::span<const std::string_view> variantNames);
inline uint64_t registerMicrocodeRow(MicrocodeSegment segment, uint32_t size, uint64_t hash,
                                     std::initializer_list<std::string_view> variantNames) {
    return registerMicrocodeRow(segment, size, hash, std::span<const std::string_view>(variantNames));
}
void unregisterMicrocodeRow(uint64_t handle);

// Registers a row for its lifetime (a static object registers it before main).
class MicrocodeRowRegistration {
public:
    MicrocodeRowRegistration(MicrocodeSegment segment, uint32_t size, uint64_t hash,
                             std::initializer_list<std::string_view> variantNames)
        : handle(registerMicrocodeRow(segment, size, hash, variantNames)) {}
    MicrocodeRowRegistration(MicrocodeSegment segment, uint32_t size, uint64_t hash,
                             std::span<const std::string_view> variantNames)
        : handle(registerMicrocodeRow(segment, size, hash, variantNames)) {}
    ~MicrocodeRowRegistration() { unregisterMicrocodeRow(handle); }
    MicrocodeRowRegistration(const MicrocodeRowRegistration &) = delete;
    MicrocodeRowRegistration &operator=(const MicrocodeRowRegistration &) = delete;

private:
    uint64_t handle;
};

// Looks a microcode up: both segments are hashed in ascending row size (a later match of a
// table wins), and the variant is the last of the text row's variants that the data row lists
// too. Nothing past RDRAM's end is read.
struct MicrocodeLookup {
    bool textFound = false;
    bool dataFound = false;
    const MicrocodeVariant *variant = nullptr;  // null when either was not found or none is shared
};
MicrocodeLookup lookupMicrocode(const uint8_t *rdram, uint32_t rdramSize, uint32_t textAddress,
                                uint32_t dataAddress);

// Snapshots of the two tables in lookup order.
std::vector<MicrocodeRow> microcodeRows(MicrocodeSegment segment);

} // namespace DLR
