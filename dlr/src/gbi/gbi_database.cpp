// The microcode variants and the rows that recognise them.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "dlr/gbi/gbi.h"

namespace DLR {

namespace {

// In each row below, the family id is followed by the three flags in the order N, H, P, with 0
// leaving a flag off. GBIManager::findGBI copies them onto the GBI whenever a lookup picks the
// row.
constexpr uint8_t N = 1;  // no near clipping
constexpr uint8_t H = 1;  // "H" revision
constexpr uint8_t P = 1;  // positional lights

// Constant-initialised, so that rows registered before main can name them.
constexpr MicrocodeVariant variants[] = {
    {"2.0D, 04-01-96 (F3D.NoN SDK Unknown)", GBIUnsupported, N, 0, 0},
    {"F3DTEX/A 1.23", GBIUnsupported, 0, 0, 0},
    {"F3DFLX2.fifo 2.03F.ReJ", GBIUnsupported, 0, 0, 0},
    {"F3DAM2.fifo 2.05", GBIUnsupported, 0, 0, 0},
    {"2.0H, 02-12-97 (S2D)", GBIUnsupported, 0, 0, 0},
    {"2.0H, 02-12-97 (S2D Variant)", GBIUnsupported, 0, 0, 0},
    {"2.0H, 02-12-97 (S2D.fifo)", GBIUnsupported, 0, 0, 0},
    {"2.0H, 02-12-97 (S2D.fifo Variant)", GBIUnsupported, 0, 0, 0},
    {"2.0D, 04-01-96 (L3D Blast Corps)", GBIUnsupported, 0, 0, 0},
    {"L3DEX 1.00", GBIUnsupported, 0, 0, 0},
    {"L3DEX 1.21", GBIUnsupported, 0, 0, 0},
    {"L3DEX 1.23 (Variant)", GBIUnsupported, 0, 0, 0},
    {"L3DEX 1.23", GBIUnsupported, 0, 0, 0},
    {"ZSortp 0.33", GBIUnsupported, 0, 0, 0},

    {"2.0D, 04-01-96 (F3D SDK 2.0E)", GBIF3D, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D SDK 2.0F)", GBIF3D, 0, 0, 0},
    {"2.0G, 09-30-96 (F3D SDK Unknown)", GBIF3D, 0, 0, 0},
    {"2.0H, 02-12-97 (F3D SDK Unknown)", GBIF3D, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0E)", GBIF3D, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.NoN SDK 2.0E)", GBIF3D, N, 0, 0},
    {"2.0G, 09-30-96 (F3D.NoN SDK Unknown)", GBIF3D, N, 0, 0},
    {"2.0D, 04-01-96 (F3D.NoN.fifo SDK 2.0E)", GBIF3D, N, 0, 0},
    {"2.0D, 04-01-96 (F3D Blast Corps)", GBIF3D, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.fifo SM64)", GBIF3D, 0, 0, 0},
    {"2.0H, 02-12-97 (F3D.fifo SM64 SH/iQue)", GBIF3D, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D.fifo SDK 2.0F)", GBIF3D, 0, 0, 0},
    {"2.0G, 09-30-96 (F3D Freaky Boy Proto)", GBIF3D, 0, 0, 0},
    {"2.0D, 04-01-96 (F3D WG 3D Hockey)", GBIF3D, 0, 0, 0},

    {"SW Version: 2.0G, 09-30-96 (GE007)", GBIF3DGE007, 0, 0, 0},
    {"SW Version: Unknown (PD)", GBIF3DPD, 0, 0, 0},
    {"SW Version: 2.0D, 04-01-96 (Wave Race)", GBIF3DWaveRace, 0, 0, 0},

    {"F3DEX 0.95", GBIF3DEX, 0, 0, 0},
    {"F3DLX 0.95", GBIF3DEX, 0, 0, 0},
    {"F3DEX 0.96", GBIF3DEX, 0, 0, 0},
    {"F3DEX 1.00", GBIF3DEX, 0, 0, 0},
    {"F3DLP 0.96.Rej", GBIF3DEX, 0, 0, 0},
    {"F3DEX 1.21", GBIF3DEX, 0, 0, 0},
    {"F3DEX 1.23 (Variant)", GBIF3DEX, 0, 0, 0},
    {"F3DEX 1.21 (Variant)", GBIF3DEX, 0, 0, 0},
    {"F3DLX 1.21", GBIF3DEX, 0, 0, 0},
    {"F3DLX 1.23 (Variant)", GBIF3DEX, 0, 0, 0},
    {"F3DLX 1.21.Rej", GBIF3DEX, 0, 0, 0},
    {"F3DLP 1.21.Rej", GBIF3DEX, 0, 0, 0},
    {"F3DLX 1.22", GBIF3DEX, 0, 0, 0},
    {"F3DEX 1.23", GBIF3DEX, 0, 0, 0},
    {"F3DLX 1.23", GBIF3DEX, 0, 0, 0},
    {"F3DLX 1.23.Rej", GBIF3DEX, 0, 0, 0},
    {"F3DLX 1.23.Rej (Variant)", GBIF3DEX, 0, 0, 0},
    {"F3DLP 1.23.Rej", GBIF3DEX, 0, 0, 0},
    {"F3DEX.NoN 0.96", GBIF3DEX, N, 0, 0},
    {"F3DEX.NoN 1.00", GBIF3DEX, N, 0, 0},
    {"F3DLX.NoN 1.00", GBIF3DEX, N, 0, 0},
    {"F3DEX.NoN 1.21", GBIF3DEX, N, 0, 0},
    {"F3DEX.NoN 1.22", GBIF3DEX, N, 0, 0},
    {"F3DEX.NoN 1.23 (Variant)", GBIF3DEX, N, 0, 0},
    {"F3DEX.NoN 1.21 (Variant)", GBIF3DEX, N, 0, 0},
    {"F3DLX.NoN 1.21", GBIF3DEX, N, 0, 0},
    {"F3DLX.NoN 1.23 (Variant)", GBIF3DEX, N, 0, 0},
    {"F3DEX.NoN 1.22 (Variant)", GBIF3DEX, N, 0, 0},
    {"F3DEX.NoN 1.23", GBIF3DEX, N, 0, 0},
    {"F3DLX.NoN 1.23", GBIF3DEX, N, 0, 0},

    {"F3DEX2.fifo 2.03", GBIF3DEX2, 0, 0, 0},
    {"F3DLX2.fifo 2.03.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.04", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.04H", GBIF3DEX2, 0, H, 0},
    {"F3DEX2.fifo 2.05", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.05.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.06.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DLX2.fifo 2.05.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DLX2.fifo 2.06.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.06", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.07", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.08", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.08.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DLX2.fifo 2.08.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.08 (Cruis'n Exotica)", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.fifo 2.08 (POSLIGHT)", GBIF3DEX2, 0, 0, P},
    {"F3DEX2.xbus 2.05", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.xbus 2.07", GBIF3DEX2, 0, 0, 0},
    {"F3DLX2.xbus 2.07.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.xbus 2.08", GBIF3DEX2, 0, 0, 0},
    {"F3DLX2.xbus 2.08.Rej", GBIF3DEX2, 0, 0, 0},
    {"F3DEX2.NoN.fifo 2.03", GBIF3DEX2, N, 0, 0},
    {"F3DEX2.NoN.fifo 2.04", GBIF3DEX2, N, 0, 0},
    {"F3DEX2.NoN.fifo 2.05", GBIF3DEX2, N, 0, 0},
    {"F3DEX2.NoN.fifo 2.05 (Acclaim)", GBIF3DEX2, N, 0, 0},
    {"F3DEX2.NoN.fifo 2.06", GBIF3DEX2, N, 0, 0},
    {"F3DEX2.NoN.fifo 2.07", GBIF3DEX2, N, 0, 0},
    {"F3DEX2.NoN.fifo 2.08", GBIF3DEX2, N, 0, 0},
    {"F3DEX2.NoN.fifo 2.08H", GBIF3DEX2, N, H, 0},
    {"F3DEX2.NoN.xbus 2.06", GBIF3DEX2, N, 0, 0},
    {"F3DEX2.NoN.xbus 2.08", GBIF3DEX2, N, 0, 0},

    {"F3DZEX2.NoN.fifo 2.06H", GBIF3DZEX2, N, 0, 0},
    {"F3DZEX2.NoN.fifo 2.08I", GBIF3DZEX2, N, 0, P},
    {"F3DZEX2.NoN.fifo 2.08J", GBIF3DZEX2, N, 0, P},

    {"S2DEX 1.03", GBIS2DEX, 0, 0, 0},
    {"S2DEX 1.05", GBIS2DEX, 0, 0, 0},
    {"S2DEX 1.06", GBIS2DEX, 0, 0, 0},
    {"S2DEX 1.07", GBIS2DEX, 0, 0, 0},

    {"S2DEX2.fifo 2.04", GBIS2DEX2, 0, 0, 0},
    {"S2DEX2.fifo 2.05", GBIS2DEX2, 0, 0, 0},
    {"S2DEX2.fifo 2.06", GBIS2DEX2, 0, 0, 0},
    {"S2DEX2.fifo 2.07", GBIS2DEX2, 0, 0, 0},
    {"S2DEX2.fifo 2.05 [Safe]", GBIS2DEX2, 0, 0, 0},
    {"S2DEX2.fifo 2.08", GBIS2DEX2, 0, 0, 0},
    {"S2DEX2.xbus 2.06", GBIS2DEX2, 0, 0, 0},
    {"S2DEX2.xbus 2.08", GBIS2DEX2, 0, 0, 0},

    {"L3DEX2.fifo 2.05", GBIL3DEX2, 0, 0, 0},
    {"L3DEX2.fifo 2.05 (Acclaim)", GBIL3DEX2, 0, 0, 0},
    {"L3DEX2.fifo 2.08", GBIL3DEX2, 0, 0, 0},
};

// The mutex guards both tables and the handle counter. Both tables stay sorted by ascending size,
// which matchRows depends on to hash a segment in a single pass.
struct Database {
    std::mutex mutex;
    std::vector<MicrocodeRow> text;
    std::vector<MicrocodeRow> data;
    // Counting starts at 1, so registration does not hand out 0 as its first handle. One counter
    // serves both tables, so a handle names one row across text and data.
    uint64_t nextHandle = 1;
};

// The static local is built on the first call, so a row registered by a static initialiser finds a
// ready database whatever order the initialisers run in.
Database &database() {
    static Database db;
    return db;
}

// Rows of equal size keep their registration order.
void insertSorted(std::vector<MicrocodeRow> &table, MicrocodeRow row) {
    // This finds the first row that is strictly larger. With sizes 0x1390, 0x1400 and 0x1408 in
    // the table, another 0x1400 goes in just before 0x1408. Plain appending would break the early
    // exit and the growing hash in matchRows.
    const auto at = std::upper_bound(table.begin(), table.end(), row.size,
                                     [](uint32_t size, const MicrocodeRow &r) { return size < r.size; });
    table.insert(at, std::move(row));
}

// The database's own rows.
const MicrocodeRowRegistration builtInRows[] = {
    {MicrocodeSegment::Text, 0x1408, 0x9C0926F5E466BE70ull, {"2.0D, 04-01-96 (F3D SDK 2.0E)"}},
    {MicrocodeSegment::Text, 0x1400, 0x34EAA6E921BCF1B2ull,
     {"2.0D, 04-01-96 (F3D SDK 2.0F)", "2.0G, 09-30-96 (F3D SDK Unknown)", "2.0H, 02-12-97 (F3D SDK Unknown)"}},
    {MicrocodeSegment::Data, 0x800, 0xEEB10D73400213B3ull, {"2.0D, 04-01-96 (F3D SDK 2.0E)"}},
    {MicrocodeSegment::Data, 0x800, 0x49651E384B48F694ull, {"2.0D, 04-01-96 (F3D SDK 2.0F)"}},
    {MicrocodeSegment::Text, 0x1430, 0xAC03DE5B7B1E710Full, {"F3DEX 1.23"}},
    {MicrocodeSegment::Data, 0x800, 0x3828B4F75B0A0E6Aull, {"F3DEX 1.23"}},
    {MicrocodeSegment::Text, 0x1430, 0x9A7772037D709388ull, {"F3DEX 1.21", "F3DEX 1.23 (Variant)"}},
    {MicrocodeSegment::Data, 0x800, 0x4B5FDED20C137EC1ull, {"F3DEX 1.21", "F3DEX 1.21 (Variant)"}},
    {MicrocodeSegment::Text, 0x1390, 0xCF55FAE288BFE48Dull, {"F3DEX2.fifo 2.08"}},
    {MicrocodeSegment::Data, 0x420, 0x3D4CAB9C82AD3772ull, {"F3DEX2.fifo 2.08"}},
    {MicrocodeSegment::Text, 0x18C0, 0x7F6DEA6A33FF67BDull,
     {"S2DEX2.fifo 2.05", "S2DEX2.fifo 2.06", "S2DEX2.fifo 2.07"}},
    {MicrocodeSegment::Data, 0x390, 0x507670688A6E0671ull, {"S2DEX2.fifo 2.06"}},
};

} // namespace

// A missing key reads as 0, which a caller cannot tell from a stored 0. Using find instead of the
// index operator keeps the lookup from adding entries.
uint32_t GBI::constant(uint32_t key) const {
    const auto it = constants.find(key);
    return it == constants.end() ? 0 : it->second;
}

// Fills the constants from one of two parallel arrays, chosen by family id. The key itself is the
// array index, so the entries must follow the order of the enum, and a key added up to
// GeometryCullBoth needs a value in both arrays. The last entry of each array combines the two
// before it: 0x1000 | 0x2000 = 0x3000 and 0x200 | 0x400 = 0x600.
void setFamilyConstants(GBI &gbi) {
    static const uint32_t f3d[] = {0x0, 0x1, 0x0, 0x2, 0x0, 0x4, 0x2, 0x200, 0x1000, 0x2000, 0x3000};
    static const uint32_t f3dex2[] = {0x0, 0x4, 0x0, 0x2, 0x0, 0x1, 0x0, 0x200000, 0x200, 0x400, 0x600};
    const uint32_t *values = nullptr;
    switch (gbi.id) {
    case GBIF3D:
    case GBIF3DGE007:
    case GBIF3DPD:
    case GBIF3DWaveRace:
    case GBIF3DEX:
    case GBIS2DEX: values = f3d; break;
    case GBIF3DEX2:
    case GBIF3DZEX2:
    case GBIS2DEX2:
    case GBIL3DEX2: values = f3dex2; break;
    // Other ids leave the map untouched, so constant() goes on returning 0 for keys nobody has
    // set.
    default: return;
    }
    for (uint32_t key = MtxModelView; key <= GeometryCullBoth; key++) {
        gbi.constants[key] = values[key];
    }
}

// Being a static local, the set of hooks exists as soon as a static initialiser asks for it. The
// manager tests each hook for null before calling it, so a family without a setup function is
// allowed.
GBIDecoders &gbiDecoders() {
    static GBIDecoders decoders;
    return decoders;
}

// One table serves the whole program. Constructing a GBIManager clears and refills it, so entries
// put in by other means do not survive the creation of another manager.
std::array<GBIFunction, 52> &extendedCommandTable() {
    static std::array<GBIFunction, 52> table = {};
    return table;
}

// The low 24 bits of the first word select the handler: 0x64000005 picks entry 5. An index of 52
// or more, or an empty entry, does nothing, and the walk then moves on to the next command. The
// handler receives the walk's own pointer and may move it or set it to null.
void extendedCommandDispatch(State *state, DisplayList **command) {
    const uint32_t sub = (*command)->w0 & 0xFFFFFF;
    if (sub >= extendedCommandTable().size()) {
        return;
    }
    if (GBIFunction handler = extendedCommandTable()[sub]) {
        handler(state, command);
    }
}

std::span<const MicrocodeVariant> microcodeVariants() { return variants; }

// Compares whole names exactly, including any suffix in brackets. The result points into the
// static array, so it stays valid for the life of the program and two results can be compared by
// address, as lookupMicrocode does.
const MicrocodeVariant *findMicrocodeVariant(std::string_view name) {
    for (const MicrocodeVariant &variant : variants) {
        if (name == variant.name) {
            return &variant;
        }
    }
    return nullptr;
}

// The names are resolved before the lock is taken and before a handle is used up, so an unknown
// name throws without changing the database. Rows are not checked for duplicates; when two rows
// have the same size and hash, the later one wins in matchRows.
uint64_t registerMicrocodeRow(MicrocodeSegment segment, uint32_t size, uint64_t hash,
                              std::span<const std::string_view> variantNames) {
    MicrocodeRow row;
    row.size = size;
    row.hash = hash;
    for (std::string_view name : variantNames) {
        const MicrocodeVariant *variant = findMicrocodeVariant(name);
        if (variant == nullptr) {
            throw std::invalid_argument("unknown microcode variant: " + std::string(name));
        }
        row.variants.push_back(variant);
    }
    Database &db = database();
    std::lock_guard lock(db.mutex);
    row.handle = db.nextHandle++;
    // The handle is copied out before the row is moved into a table, so the return value does not
    // depend on a moved-from object.
    const uint64_t handle = row.handle;
    insertSorted(segment == MicrocodeSegment::Text ? db.text : db.data, std::move(row));
    return handle;
}

// The handle does not say which segment it belongs to, so both tables are searched. An unknown
// handle or one already removed changes nothing, and erasing keeps the remaining rows in order.
void unregisterMicrocodeRow(uint64_t handle) {
    Database &db = database();
    std::lock_guard lock(db.mutex);
    for (std::vector<MicrocodeRow> *table : {&db.text, &db.data}) {
        std::erase_if(*table, [handle](const MicrocodeRow &row) { return row.handle == handle; });
    }
}

namespace {

// The pointer refers to an element of a table's vector, which an insertion or removal can move. It
// may be used only while the database mutex is held.
struct RowMatch {
    const MicrocodeRow *row = nullptr;
    bool found = false;
};

// Hashes growing prefixes of the segment, once per distinct row size; rows whose prefix would
// pass the end of RDRAM cannot match and are not read.
RowMatch matchRows(const std::vector<MicrocodeRow> &table, const uint8_t *rdram, uint32_t rdramSize,
                   uint32_t address) {
    RowMatch match;
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    // This is the digest of no bytes, so a row of size 0 is compared with a defined value.
    uint64_t digest = XXH3_64bits_digest(&state);
    uint32_t hashed = 0;
    // An address at or past the end gives 0 instead of a wrapped subtraction, and then the first
    // row with a nonzero size ends the loop.
    const uint64_t available = address < rdramSize ? rdramSize - address : 0;
    for (const MicrocodeRow &row : table) {
        // Leaving the loop, and not just skipping the row, is right because later rows are at
        // least as large.
        if (row.size > available) {
            break;
        }
        // Only the bytes beyond the last prefix are added. For sizes 0x1390, 0x1400, 0x1400 and
        // 0x1408 the updates are 0x1390, 0x70, none and 8 bytes. Taking a digest does not disturb
        // the state, so hashing can continue after it.
        if (row.size > hashed) {
            XXH3_64bits_update(&state, rdram + address + hashed, row.size - hashed);
            hashed = row.size;
            digest = XXH3_64bits_digest(&state);
        }
        // The loop goes on after a match, so the largest matching size wins, and among equal sizes
        // the row registered last.
        if (digest == row.hash) {
            match.row = &row;
            match.found = true;
        }
        // A row with this hash serves to print the digest of the segment's first bytes at the
        // row's size, in a form that can be pasted into a new row. At this point hashed equals
        // row.size.
        if (row.hash == LearningHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), hashed);
        }
    }
    return match;
}

} // namespace

// Matches both segments on their own and then looks for a variant that both rows name. The lock is
// held throughout because the matches point into the tables. The two found flags let the caller
// tell an unknown segment from two known rows with no variant in common.
MicrocodeLookup lookupMicrocode(const uint8_t *rdram, uint32_t rdramSize, uint32_t textAddress,
                                uint32_t dataAddress) {
    Database &db = database();
    std::lock_guard lock(db.mutex);
    MicrocodeLookup result;
    const RowMatch text = matchRows(db.text, rdram, rdramSize, textAddress);
    const RowMatch data = matchRows(db.data, rdram, rdramSize, dataAddress);
    result.textFound = text.found;
    result.dataFound = data.found;
    if (!text.found || !data.found) {
        return result;
    }
    // One text can belong to several releases, and the data row narrows the choice. Text listing
    // S2DEX2.fifo 2.05, 2.06 and 2.07 with data listing only 2.06 gives 2.06. If several are
    // shared, the last one in the text row's order is kept. Comparing pointers is enough because
    // every entry came from findMicrocodeVariant.
    for (const MicrocodeVariant *variant : text.row->variants) {
        if (std::find(data.row->variants.begin(), data.row->variants.end(), variant) != data.row->variants.end()) {
            result.variant = variant;
        }
    }
    return result;
}

// The table is copied while the lock is held, so the caller can go through the result while other
// threads register or remove rows.
std::vector<MicrocodeRow> microcodeRows(MicrocodeSegment segment) {
    Database &db = database();
    std::lock_guard lock(db.mutex);
    return segment == MicrocodeSegment::Text ? db.text : db.data;
}

} // namespace DLR
