/*
 * Pairs what one frame draws with what the frame before drew and stores the differences that
 * interpolation needs. `build` gathers projections with the same target and matrices into groups;
 * `matchPrevious` then pairs transforms by id, groups by matrix distance, and draws by a hash of
 * their state, which yields candidates for the remaining transforms, tiles and lookAts. Results
 * land in `entries`, one per ring slot, and vertex deltas in the workload itself. The previous
 * matcher is consulted for the state it recorded, so motion carries over from frame to frame.
 * `build` has to precede matching, and the ring must still hold both frames' workloads.
 */
#include "dlr/render/frame_matcher.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"

namespace DLR {

namespace {

// Transforms with this id are not paired by id; they are matched through the draws that use them.
constexpr uint32_t AutomaticId = 0xFFFFFFFFu;
// How far apart in draw order two draws of one key may lie and still be paired.
constexpr size_t PairingWindow = 16;

// Stands in for a missing record, so the lookups below can return a reference and their callers
// need no null test.
const TransformGroup &defaultGroup() {
    static const TransformGroup group;
    return group;
}

// The matrix-group record of world transform t.
const TransformGroup &worldGroup(const DrawData &d, uint32_t t) {
    // Two steps: the transform gives a record number, the number gives the record. Both are
    // range-checked, and a miss at either ends in the default group.
    if (t < d.projectionWordsA.size()) {
        const uint32_t g = d.projectionWordsA[t];
        if (g < d.extendedRecords.size()) {
            return d.extendedRecords[g];
        }
    }
    return defaultGroup();
}

// The matrix-group record of the projection entry at transformsIndex d.
const TransformGroup &projectionGroup(const DrawData &data, uint32_t index) {
    if (index < data.projectionWordsB.size()) {
        const uint32_t g = data.projectionWordsB[index];
        if (g < data.extendedRecords.size()) {
            return data.extendedRecords[g];
        }
    }
    return defaultGroup();
}

const Matrix4x4 &matrixAt(const std::vector<Matrix4x4> &v, uint32_t index) {
    // An index past the end reads as the identity. Otherwise the reference points into the vector
    // and lasts until that vector changes.
    static const Matrix4x4 identity = Matrix4x4::identity();
    return (index < v.size()) ? v[index] : identity;
}

const Projection *projectionOf(const WorkloadRing &ring, const ProjectionRef &ref) {
    // Each of the three indices is checked in turn, so a stale or empty reference gives null
    // instead of a bad read.
    const Workload *w = (ref.workload < ring.size()) ? ring[ref.workload] : nullptr;
    if ((w == nullptr) || (ref.pair >= w->fbPairs.size())) {
        return nullptr;
    }
    const FramebufferPair &pair = w->fbPairs[ref.pair];
    return (ref.projection < pair.projections.size()) ? &pair.projections[ref.projection] : nullptr;
}

} // namespace

// The collected draws and their pairing records, kept by the matcher between frames.
namespace frame_matching {

// One collected draw: its key, the projection's position in its group, the draw's index in
// the projection, and what the pairing reads of the call. Both indices are kept whole, so large
// groups never pair the wrong draws.
struct KeyedDraw {
    uint64_t key = 0;
    uint32_t position = 0;
    uint32_t drawIndex = 0;
    uint32_t minWorldIndex = 0;
    int32_t span = 0;  // maxWorldIndex - minWorldIndex
    uint32_t tileIndex = 0;
    uint32_t tileCount = 0;
    uint32_t lookAt = 0;
    bool automatic = false;  // an automatic or ordered transform in the range
    bool tiles = false;      // some transform asks for tile matching
    bool sameTextures = false;
    bool hasLookAt = false;  // both lookAt bits set and the lookAt index found
};

// An index pair (current, previous). Its default constructor leaves it uninitialised, so the
// pair lists grow to their capacity without being cleared.
struct IndexPair {
    uint32_t first;
    uint32_t second;

    IndexPair() {}
    IndexPair(uint32_t a, uint32_t b) : first(a), second(b) {}
    auto operator<=>(const IndexPair &) const = default;
};

// Index pairs collected into an ordered set (`pairs`, filled by a PairWriter).
struct PairSet {
    std::vector<IndexPair> pairs;
    std::vector<uint32_t> stamps;
    bool ascending = true;  // first indices arrived in ascending order
    bool ordered = true;    // and within each first index the second ones strictly ascending
};

// Adds pairs to a PairSet: repeats of the pair last added with the same second index are dropped
// as they come (`stamps`, by second index, holds the first index + 1 of that pair), and while the
// first indices arrive in ascending order the set only needs each run sorted by its second index.
// Kept as a local object, its fields stay in registers.
class PairWriter {
public:
    // The vector is resized to its full capacity and filled through a raw pointer, so until
    // `finish` trims it the list ends in entries that mean nothing.
    PairWriter(PairSet &set, size_t secondBound) : pairs(set.pairs) {
        set.stamps.assign(secondBound, 0);
        stamps = set.stamps.data();
        bound = secondBound;
        pairs.resize(std::max<size_t>(pairs.capacity(), 256));
        out = pairs.data();
        capacity = pairs.size();
    }
    void add(uint32_t a, uint32_t b) {
        // A stamp is the first index plus one, with 0 for "none yet". The largest first index
        // would wrap to 0 and look like a repeat, so it bypasses the stamps, as does a second
        // index with no stamp slot.
        if ((b < bound) && (a != 0xFFFFFFFFu)) {
            // Adding (3,7), (3,9), (3,7) drops the third pair, because stamp 7 still holds 4. With
            // (4,7) in between the stamp would hold 5 and the repeat would be kept for the later
            // sort to remove.
            if (stamps[b] == a + 1) {
                return;
            }
            stamps[b] = a + 1;
        }
        // `last` and `lastSecond` start at 0, so the test on `count` is what lets a first pair of
        // (0,0) pass as ordered.
        ordered = ordered && ((a > last) || ((a == last) && ((count == 0) || (b > lastSecond))));
        ascending = ascending && (a >= last);
        last = a;
        lastSecond = b;
        if (count == capacity) {
            out = grow(pairs, capacity);
        }
        out[count++] = IndexPair(a, b);
    }
    void finish(PairSet &set) {
        // Has to run before the pairs are read: it cuts the list to the entries written and hands
        // over the two order flags that `finishPairs` chooses by.
        pairs.resize(count);
        set.ascending = ascending;
        set.ordered = ordered;
    }

private:
    [[gnu::noinline]] static IndexPair *grow(std::vector<IndexPair> &pairs, size_t &capacity) {
        // The constructor guarantees at least 256 entries, so doubling makes progress. The resize
        // may move the storage, which is why the new pointer is returned.
        pairs.resize(2 * capacity);
        capacity = pairs.size();
        return pairs.data();
    }

    std::vector<IndexPair> &pairs;
    IndexPair *out = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    uint32_t *stamps = nullptr;
    size_t bound = 0;
    uint32_t last = 0;
    uint32_t lastSecond = 0;
    bool ascending = true;
    bool ordered = true;
};

// The previous frame's draws by key: each key's draws in collection order, found through an
// open-addressed table on the key's low bits (the keys are hashes already).
struct KeyRuns {
    struct Run {
        uint32_t start = 0;  // into `order`
        uint32_t count = 0;
        uint32_t filled = 0;
        uint32_t place = 0;  // current draws of this key seen so far
    };
    std::vector<uint64_t> keys;
    std::vector<uint32_t> slots;  // run index + 1, 0 for a free slot
    std::vector<Run> runs;
    std::vector<uint32_t> runOf;     // by previous draw
    std::vector<KeyedDraw> ordered;  // the previous draws, run by run
    size_t mask = 0;

    void build(const std::vector<KeyedDraw> &draws) {
        size_t capacity = 64;
        // A power of two lets `mask` replace a division, and at most half the slots are taken, so
        // a probe for an absent key meets a free slot and stops. 100 draws give 256 slots.
        while (capacity < 2 * draws.size()) {
            capacity *= 2;
        }
        // Old keys may remain here. That does no harm, because a key is read just where `slots` is
        // not zero.
        keys.resize(capacity);
        slots.assign(capacity, 0);
        mask = capacity - 1;
        runs.clear();
        runOf.resize(draws.size());
        for (size_t i = 0; i < draws.size(); i++) {
            const uint64_t key = draws[i].key;
            size_t slot = size_t(key) & mask;
            // Walks on from the key's home slot until it finds the same key or a free slot, so
            // different keys with equal low bits still get separate runs.
            while ((slots[slot] != 0) && (keys[slot] != key)) {
                slot = (slot + 1) & mask;
            }
            if (slots[slot] == 0) {
                keys[slot] = key;
                runs.emplace_back();
                slots[slot] = uint32_t(runs.size());
            }
            const uint32_t r = slots[slot] - 1;
            runs[r].count++;
            runOf[i] = r;
        }
        // A counting sort by run: counts become start offsets, then the draws are dropped into
        // place in their original order. Draws with keys A, B, A give A a start of 0 and B a start
        // of 2, and `ordered` holds draws 0, 2, 1.
        uint32_t offset = 0;
        for (Run &r : runs) {
            r.start = offset;
            offset += r.count;
        }
        ordered.resize(draws.size());
        for (size_t i = 0; i < draws.size(); i++) {
            Run &r = runs[runOf[i]];
            ordered[r.start + r.filled++] = draws[i];
        }
    }
    // Every run's count of current draws seen back to 0.
    void startPairing() {
        // The runs are built once and may serve several pairings, so the places left by an earlier
        // one have to be cleared first.
        for (Run &r : runs) {
            r.place = 0;
        }
    }
    // Null means the previous group has no draw with this key. The pointer is writable so that the
    // caller can advance `place`. The table must have been built, since the probe reads `slots` at
    // once.
    Run *find(uint64_t key) {
        size_t slot = size_t(key) & mask;
        while (slots[slot] != 0) {
            if (keys[slot] == key) {
                return &runs[slots[slot] - 1];
            }
            slot = (slot + 1) & mask;
        }
        return nullptr;
    }
};

} // namespace frame_matching

using frame_matching::IndexPair;
using frame_matching::KeyedDraw;
using frame_matching::KeyRuns;
using frame_matching::PairSet;
using frame_matching::PairWriter;

namespace {

// What the pairing reads of a world transform's group record: its id and whether it is paired
// through draws (automatic, or an id with ordering mode 1).
struct TransformIds {
    std::vector<uint32_t> ids;
    std::vector<uint8_t> automatic;

    void build(const DrawData &d) {
        const size_t n = d.projectionWordsA.size();
        // Flattens the two-step group lookup into arrays, as the pairing loop asks for the same
        // transforms again and again.
        ids.resize(n);
        automatic.resize(n);
        for (size_t t = 0; t < n; t++) {
            const TransformGroup &g = worldGroup(d, uint32_t(t));
            ids[t] = g.id;
            automatic[t] = (g.id == AutomaticId) || ((g.id != 0) && (g.modes[GroupOrderingMode] == 1));
        }
    }
    uint32_t id(uint32_t t) const { return (t < ids.size()) ? ids[t] : defaultGroup().id; }
    bool isAutomatic(uint32_t t) const {
        if (t < automatic.size()) {
            return automatic[t] != 0;
        }
        const TransformGroup &g = defaultGroup();
        return (g.id == AutomaticId) || ((g.id != 0) && (g.modes[GroupOrderingMode] == 1));
    }
};

struct Candidate {
    uint32_t current = 0;
    uint32_t previous = 0;
    float score = 0.0f;
};

// What the score takes from one transform alone: each transform of a group pair meets many
// partners, so these are worked out once per transform.
struct ScoreParts {
    // Used for its sign, which tells a mirrored transform from one that is not.
    float determinant = 0.0f;
    float rowLengths[3] = {0.0f, 0.0f, 0.0f};
    float4 projected;  // its translation row through the view projection
};

// Per-thread scratch: emptied at every use, kept for the storage.
struct Scratch {
    TransformIds currentIds;
    TransformIds previousIds;
    PairSet transformPairs;
    PairSet tilePairs;
    PairSet lookAtPairs;
    std::vector<Candidate> candidates;
    std::vector<Candidate> sortedCandidates;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> stamps;
    // The flag says whether the parts beside it have been worked out; it is reset for each group
    // pair, because the parts depend on that pair's view projection.
    std::vector<std::pair<bool, ScoreParts>> currentParts;  // by transform, once worked out
    std::vector<std::pair<bool, ScoreParts>> previousParts;
    std::vector<IndexPair> sortedPairs;
    struct GroupPair {
        uint32_t current = 0;
        uint32_t previous = 0;
        float distance = 0.0f;
    };
    std::vector<GroupPair> groupPairs;
    std::vector<bool> usedCurrentGroups;
    std::vector<bool> usedPreviousGroups;
};

Scratch &scratch() {
    // One per thread, so matchers on different threads do not share lists. Within a thread the
    // lists are overwritten by the next use, so nothing may be kept in them across calls.
    thread_local Scratch s;
    return s;
}

// `lookAts`: the draw data the draws' lookAt indices are read from.
void collectDrawKeys(uint32_t position, const DrawData &d, const DrawData &lookAts, const Projection &projection,
                     std::vector<KeyedDraw> &map) {
    constexpr uint32_t lookAtBits = (1u << 17) | (1u << 18);
    // The smaller of the two limits is taken, so entries beyond the stated count are ignored and a
    // count beyond the vector does not read past it.
    const uint32_t count = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
    for (uint32_t i = 0; i < count; i++) {
        const DrawCall &call = projection.drawCalls[i];
        uint32_t idHash = 0;
        KeyedDraw draw;
        draw.position = position;
        draw.drawIndex = i;
        for (uint32_t t = call.minWorldIndex; t <= call.maxWorldIndex; t++) {
            const TransformGroup &g = worldGroup(d, t);
            // The multiplication makes the hash depend on order: ids 1, 2 give 33 ^ 2 = 35, while
            // ids 2, 1 give 66 ^ 1 = 67.
            idHash = (idHash * 33u) ^ g.id;
            if ((g.id == AutomaticId) || ((g.id != 0) && (g.modes[GroupOrderingMode] == 1))) {
                draw.automatic = true;
            }
            if (g.modes[GroupTileMode] != 0) {
                draw.tiles = true;
            }
            if (g.modes[GroupTileMode] == 2) {
                draw.sameTextures = true;
            }
        }
        draw.minWorldIndex = call.minWorldIndex;
        draw.span = int32_t(call.maxWorldIndex) - int32_t(call.minWorldIndex);
        draw.tileIndex = call.textureTileIndex;
        draw.tileCount = call.textureTileCount;
        if (((call.geometryMode & lookAtBits) == lookAtBits) && (call.indexStart < lookAts.faceIndices.size())) {
            // Just the draw's first vertex is consulted, and its lookAt index stands for the whole
            // draw. The low two bits of the stored value are not part of the index.
            const uint32_t vertex = lookAts.faceIndices[call.indexStart];
            if (vertex < lookAts.lookAtIndices.size()) {
                draw.lookAt = uint32_t(lookAts.lookAtIndices[vertex]) >> 2;
                draw.hasLookAt = true;
            }
        }
        uint8_t record[28];
        // Draws whose seven words agree become pairing candidates. Textures and matrices are left
        // out, so an object that moves or changes its texture keeps its key.
        const uint32_t words[7] = {call.colorCombiner[0], call.colorCombiner[1], call.otherMode[0], call.otherMode[1],
                                   call.geometryMode,     call.triangleCount,    idHash};
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(record, words, sizeof(record));
        }
        else {
            // Writes the bytes in little-endian order, so that the key comes out the same on
            // either kind of machine.
            for (int w = 0; w < 7; w++) {
                for (int b = 0; b < 4; b++) {
                    record[w * 4 + b] = uint8_t(words[w] >> (8 * b));
                }
            }
        }
        draw.key = XXH3_64bits(record, sizeof(record));
        map.push_back(draw);
    }
}

// Orders the pairs by first then second index and removes repeats: a counting sort by the
// first index (bounded by the element count of its vector), then each run by the second.
// Repeats of a second index within a run are dropped before the run is sorted (`stamps`, by
// second index below secondBound, holds the run's first index + 1 of its last sighting).
void sortUnique(std::vector<IndexPair> &pairs, uint32_t firstBound, uint32_t secondBound, std::vector<uint32_t> &counts,
                std::vector<IndexPair> &sorted, std::vector<uint32_t> &stamps) {
    if (pairs.size() < 2) {
        return;
    }
    stamps.assign(secondBound, 0);
    counts.assign(size_t(firstBound) + 1, 0);
    // First indices at or above the bound share the last bucket, which is why `counts` has one
    // entry more than the bound.
    for (const auto &p : pairs) {
        counts[std::min(p.first, firstBound)]++;
    }
    uint32_t offset = 0;
    // Turns counts into start offsets: first indices 2, 0, 2 give counts 1, 0, 2 and offsets 0, 1,
    // 1. The offsets then serve as write positions in the loop below.
    for (uint32_t &c : counts) {
        const uint32_t n = c;
        c = offset;
        offset += n;
    }
    sorted.resize(pairs.size());
    for (const auto &p : pairs) {
        sorted[counts[std::min(p.first, firstBound)]++] = p;
    }
    size_t out = 0;
    for (size_t begin = 0; begin < sorted.size();) {
        const uint32_t first = sorted[begin].first;
        const uint32_t stamp = first + 1;
        size_t end = begin;
        size_t kept = begin;
        while ((end < sorted.size()) && (sorted[end].first == first)) {
            const uint32_t second = sorted[end].second;
            // A second index beyond the bound has no stamp and is kept here; its repeats are
            // neighbours after the sort and fall to the comparison with the last pair written.
            if (second >= secondBound || stamps[second] != stamp) {
                if (second < secondBound) {
                    stamps[second] = stamp;
                }
                sorted[kept++] = sorted[end];
            }
            end++;
        }
        std::sort(sorted.begin() + ptrdiff_t(begin), sorted.begin() + ptrdiff_t(kept));
        for (size_t i = begin; i < kept; i++) {
            if ((out == 0) || (sorted[i] != pairs[out - 1])) {
                // Writing into `pairs` while reading `sorted` is sound because all pairs were
                // copied over beforehand.
                pairs[out++] = sorted[i];
            }
        }
        begin = end;
    }
    pairs.resize(out);
}

// Makes the pair list of `set` the ordered set of its pairs.
void finishPairs(PairSet &set, uint32_t firstBound, std::vector<uint32_t> &counts, std::vector<IndexPair> &sorted,
                 std::vector<uint32_t> &stamps) {
    auto &pairs = set.pairs;
    // The cheapest sufficient step is chosen. (1,2), (1,5), (2,0) is left alone; (1,5), (1,2),
    // (2,0) needs just its runs sorted; (2,0), (1,2) goes through the full sort.
    if (set.ordered) {
        return;
    }
    if (!set.ascending) {
        sortUnique(pairs, firstBound, uint32_t(set.stamps.size()), counts, sorted, stamps);
        return;
    }
    // Each first index's pairs lie together: sort each run by its second index, then drop the
    // repeats the stamps could not catch (second indices beyond the bound).
    for (size_t begin = 0; begin < pairs.size();) {
        size_t end = begin + 1;
        bool inOrder = true;
        while ((end < pairs.size()) && (pairs[end].first == pairs[begin].first)) {
            inOrder = inOrder && (pairs[end - 1].second <= pairs[end].second);
            end++;
        }
        if (!inOrder) {
            std::sort(pairs.begin() + ptrdiff_t(begin), pairs.begin() + ptrdiff_t(end));
        }
        begin = end;
    }
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

// Orders the candidates by ascending score as a stable sort does (equal scores keep their
// order). Without a NaN among the scores that is a radix sort on the scores' bits mapped to
// integers in the floats' order (both zeros alike); a NaN compares with nothing, so then the
// comparison sort decides.
void sortCandidates(std::vector<Candidate> &candidates, std::vector<Candidate> &buffer, std::vector<uint32_t> &counts) {
    const size_t n = candidates.size();
    if (n < 2) {
        return;
    }
    // Setting the sign bit of positive values and inverting negative ones makes unsigned order
    // equal float order: 1.0 maps to 0xBF800000 and -1.0 to 0x407FFFFF, which is smaller.
    const auto keyOf = [](float score) {
        uint32_t u = std::bit_cast<uint32_t>(score);
        if (u == 0x80000000u) {
            u = 0;
        }
        return ((u & 0x80000000u) != 0) ? ~u : (u | 0x80000000u);
    };
    for (const Candidate &c : candidates) {
        if (std::isnan(c.score)) {
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const Candidate &x, const Candidate &y) { return x.score < y.score; });
            return;
        }
    }
    // Three digits of 11, 11 and 10 bits cover the 32-bit key. All three histograms come from one
    // pass, as they depend on which keys exist and not on their order.
    constexpr uint32_t Bits = 11;
    constexpr uint32_t Buckets = 1u << Bits;
    counts.assign(3 * Buckets, 0);
    for (const Candidate &c : candidates) {
        const uint32_t k = keyOf(c.score);
        counts[k & (Buckets - 1)]++;
        counts[Buckets + ((k >> Bits) & (Buckets - 1))]++;
        counts[2 * Buckets + (k >> (2 * Bits))]++;
    }
    buffer.resize(n);
    std::vector<Candidate> *from = &candidates;
    std::vector<Candidate> *to = &buffer;
    for (uint32_t pass = 0; pass < 3; pass++) {
        uint32_t *count = counts.data() + pass * Buckets;
        const uint32_t shift = pass * Bits;
        // A digit that every key shares leaves the order as it is.
        if (count[(keyOf((*from)[0].score) >> shift) & (Buckets - 1)] == n) {
            continue;
        }
        // Counts become start positions, then candidates are placed in the order they are read.
        // That keeps ties in order, which the later digits rely on to preserve the work of the
        // earlier ones.
        uint32_t offset = 0;
        for (uint32_t b = 0; b < Buckets; b++) {
            const uint32_t c = count[b];
            count[b] = offset;
            offset += c;
        }
        for (const Candidate &c : *from) {
            (*to)[count[(keyOf(c.score) >> shift) & (Buckets - 1)]++] = c;
        }
        std::swap(from, to);
    }
    // `from` names the list written last. After an odd number of passes that is the buffer, so the
    // storage is exchanged instead of copied.
    if (from != &candidates) {
        candidates.swap(buffer);
    }
}

// lround of a tile coordinate, halves away from zero; 0 for a value that is not finite, at most
// 1e15 in magnitude. Below 2^23 the truncation and the fraction are exact in single precision;
// from there on every float is a whole number.
int64_t roundCoordinate(float x) {
    if (std::fabs(x) < 8388608.0f) {
        // The cast drops the fraction and the two comparisons add or take one: 2.5 gives 2 + 1 =
        // 3, and -2.5 gives -2 - 1 = -3.
        const int32_t r = int32_t(x);
        const float fraction = x - float(r);
        return int64_t(r) + int64_t(fraction >= 0.5f) - int64_t(fraction <= -0.5f);
    }
    if (!std::isfinite(x)) {
        return 0;
    }
    return int64_t(std::clamp(double(x), -1e15, 1e15));
}

uint64_t hashFloats(const std::vector<float> &v, uint64_t start, uint64_t count) {
    // A range past the end hashes to 0, so callers check the range themselves before comparing.
    // The hash covers bits, so 0.0 and -0.0 count as different.
    if (start + count > v.size()) {
        return 0;
    }
    return XXH3_64bits(v.data() + start, count * sizeof(float));
}

void setBit(std::vector<bool> &bits, uint32_t index) {
    // An index past the end is ignored, and `testBit` reports it as not set.
    if (index < bits.size()) {
        bits[index] = true;
    }
}
bool testBit(const std::vector<bool> &bits, uint32_t index) { return (index < bits.size()) && bits[index]; }

// Matches the view-matrix state of projection p (current) with projection q (previous).
bool matchProjection(const DrawData &w, const DrawData &v, FrameMatchEntry &e, const FrameMatchEntry *pe,
                     uint32_t p, uint32_t q) {
    if (p >= e.projectionStates.size()) {
        return false;
    }
    TransformInterpolation &s = e.projectionStates[p];
    const TransformGroup &r = projectionGroup(w, p);
    uint8_t translation = 1, rotation = 1, scale = 1, skew = 1, decompose = 0;
    // Id 0 opts out of matching: the state goes back to its default, and false tells the caller
    // that there is nothing to share with the rest of the group.
    if (r.id == 0) {
        s = TransformInterpolation();
        return false;
    }
    // An automatic projection matches whatever it is offered, with the default modes above. One
    // with an id of its own needs the same id on the previous side and brings its own modes.
    if (r.id != AutomaticId) {
        if (projectionGroup(v, q).id != r.id) {
            s = TransformInterpolation();
            return false;
        }
        translation = r.modes[GroupTranslationMode];
        rotation = r.modes[GroupRotationMode];
        scale = r.modes[GroupScaleMode];
        skew = r.modes[GroupSkewMode];
        decompose = r.modes[GroupDecomposeMode];
    }
    // Takes over the state the previous frame built up. This replaces the whole struct, so it has
    // to come before the checks and before `previousIndex` and `matched` are set.
    if ((pe != nullptr) && (q < pe->projectionStates.size())) {
        s = pe->projectionStates[q];
    }
    const Matrix4x4 &prev = matrixAt(v.viewTransforms, q);
    const Matrix4x4 &cur = matrixAt(w.viewTransforms, p);
    s.checkTranslation(prev, cur, translation);
    s.checkRotation(prev, cur, rotation, scale, skew);
    s.pushDecomposition(cur, decompose);
    s.previousIndex = q;
    s.matched = 1;
    return true;
}

} // namespace

// Starts from the largest distances, which a pair rejected before scoring keeps.
TransformScore::TransformScore()
    : translationDistance(std::numeric_limits<float>::max()), rotationDifference(std::numeric_limits<float>::max()),
      screenDistance(std::numeric_limits<float>::max()) {}

namespace {

// Computes the part of a score that needs one matrix and its view projection, so a transform with
// many partners pays for it once. `scoreFromParts` combines two of these.
ScoreParts scoreParts(const Matrix4x4 &m, const Matrix4x4 &viewProj) {
    ScoreParts parts;
    parts.determinant = matrixDeterminant3(m);
    for (int i = 0; i < 3; i++) {
        const float *a = m.m[i];
        parts.rowLengths[i] = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    }
    const float *row = m.m[3];
    const float w = m.m[3][3];
    float4 p;
    float *o = &p.x;
    // Matrices act on row vectors, so the translation is row 3 and each output component sums down
    // one column.
    for (int j = 0; j < 4; j++) {
        o[j] = row[0] * viewProj.m[0][j] + row[1] * viewProj.m[1][j] + row[2] * viewProj.m[2][j] + w * viewProj.m[3][j];
    }
    // For a `w` near zero the division is left out and the undivided point is used, which keeps
    // the result from blowing up.
    if (std::fabs(p.w) >= 1e-6f) {
        p = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    }
    parts.projected = p;
    return parts;
}

TransformScore scoreFromParts(const Matrix4x4 &cur, const ScoreParts &cp, const Matrix4x4 &prev, const ScoreParts &pp,
                              const TransformInterpolation *prevState) {
    TransformScore score;
    // Determinants of opposite sign mean that one transform is mirrored and the other is not. Such
    // a pair returns before `valid` is set, and the caller drops it. A zero determinant passes.
    if (cp.determinant * pp.determinant < 0.0f) {
        return score;
    }
    float4 velocity;
    if (prevState != nullptr) {
        velocity = prevState->velocity;
    }
    // Distance is measured from where the previous transform was heading, not from where it was:
    // at x = 10 with velocity 2, a current x of 12 gives a distance of 0.
    const float dx = cur.m[3][0] - (prev.m[3][0] + velocity.x);
    const float dy = cur.m[3][1] - (prev.m[3][1] + velocity.y);
    const float dz = cur.m[3][2] - (prev.m[3][2] + velocity.z);
    score.translationDistance = std::sqrt(dx * dx + dy * dy + dz * dz);

    float rotation = 0.0f;
    for (int i = 0; i < 3; i++) {
        const float *a = cur.m[i];
        const float *b = prev.m[i];
        // Each row adds one minus the cosine of the angle between the two: 0 when aligned, 1 at
        // right angles, 2 when opposite. A row of zero length gives 0 / 0, a NaN, which is the
        // case `sortCandidates` looks for.
        rotation += 1.0f - (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (cp.rowLengths[i] * pp.rowLengths[i]);
    }
    score.rotationDifference = rotation;

    const float4 &c = cp.projected;
    const float4 &p = pp.projected;
    score.screenDistance = std::sqrt((c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y) + (c.z - p.z) * (c.z - p.z));
    score.valid = true;
    return score;
}

} // namespace

// Scores a single pair from scratch. `matchGroupPair` calls the two steps itself so that it can
// reuse the parts.
TransformScore scoreTransformPair(const Matrix4x4 &cur, const Matrix4x4 &curViewProj, const Matrix4x4 &prev,
                                  const Matrix4x4 &prevViewProj, const TransformInterpolation *prevState) {
    return scoreFromParts(cur, scoreParts(cur, curViewProj), prev, scoreParts(prev, prevViewProj), prevState);
}

// Records b as the previous partner of transform a and, if their vertex ranges have equal length,
// writes position and texture coordinate deltas into the current workload. It does not test
// whether either side is already taken; that is up to the caller. The returned flags say which
// delta arrays need uploading.
FrameMatcher::CommitFlags matchTransformPair(Workload &workload, const Workload &previous, FrameMatchEntry &e,
                                             const FrameMatchEntry *pe, uint32_t a, uint32_t b) {
    FrameMatcher::CommitFlags flags;
    DrawData &w = workload.drawData;
    const DrawData &v = previous.drawData;
    if ((a >= e.transformStates.size()) || (a >= w.worldTransforms.size()) || (b >= v.worldTransforms.size())) {
        return flags;
    }
    const TransformGroup &r = worldGroup(w, a);
    TransformInterpolation &s = e.transformStates[a];
    // Motion recorded for b continues under a, even when the transform has moved to another index.
    // With no earlier state, a keeps what its entry holds.
    if ((pe != nullptr) && (b < pe->transformStates.size())) {
        s = pe->transformStates[b];
    }
    const Matrix4x4 &prev = v.worldTransforms[b];
    const Matrix4x4 &cur = w.worldTransforms[a];
    s.checkTranslation(prev, cur, r.modes[GroupTranslationMode]);
    s.checkRotation(prev, cur, r.modes[GroupRotationMode], r.modes[GroupScaleMode], r.modes[GroupSkewMode]);
    s.setPerspective(r.modes[GroupPerspectiveMode]);
    s.pushDecomposition(cur, r.modes[GroupDecomposeMode]);
    s.previousIndex = b;
    s.matched = 1;
    // Marks b as taken, which is what keeps the scoring stage in `matchGroupPair` from handing it
    // to a second transform.
    setBit(e.usedPrevTransforms, b);

    // A transform's vertices run from its own start to the start of the next, or to the vertex
    // count for the last. Starts 0, 4, 10 with 12 vertices give transform 1 the range 4 to 10 and
    // transform 2 the range 10 to 12. The clamps keep the start at or below the end.
    const auto range = [](const DrawData &d, uint32_t t, uint64_t &start, uint64_t &end) {
        const uint64_t vertexCount = d.worldIndices.size();
        start = (t < d.projectionWordsE.size()) ? d.projectionWordsE[t] : vertexCount;
        end = (t + 1 < d.projectionWordsE.size()) ? d.projectionWordsE[t + 1] : vertexCount;
        start = std::min(start, vertexCount);
        end = std::clamp(end, start, vertexCount);
    };
    uint64_t startA = 0, endA = 0, startB = 0, endB = 0;
    range(w, a, startA, endA);
    range(v, b, startB, endB);
    const uint64_t count = endA - startA;
    // With different vertex counts there is no vertex-to-vertex relation, so the transforms stay
    // matched but no deltas are written.
    if ((count != endB - startB) || (count == 0)) {
        return flags;
    }

    const uint8_t vertexMode = r.modes[GroupVertexMode];
    const uint8_t texcoordMode = r.modes[GroupTexcoordMode];
    bool positionsDiffer = false;
    // Texture coordinate mode 2 needs this comparison too, even if vertex deltas are off, because
    // it skips the coordinates of a mesh whose positions changed.
    if ((vertexMode != 0) || (texcoordMode == 2)) {
        const bool inRange = (w.positions.size() >= (startA + count) * 3) && (v.positions.size() >= (startB + count) * 3);
        positionsDiffer = inRange && (hashFloats(w.positions, startA * 3, count * 3) !=
                                      hashFloats(v.positions, startB * 3, count * 3));
        if ((vertexMode != 0) && positionsDiffer && (w.velocities.size() >= (startA + count) * 3)) {
            // Written just when the hashes differ, so a mesh with unchanged positions keeps what
            // is in `velocities` and raises no flag.
            for (uint64_t k = 0; k < count * 3; k++) {
                w.velocities[startA * 3 + k] = w.positions[startA * 3 + k] - v.positions[startB * 3 + k];
            }
            flags.positionsChanged = true;
        }
    }
    if (texcoordMode != 0) {
        // Raised before the comparison, so any nonzero mode that gets this far leads to an upload,
        // whether or not a delta is written below.
        flags.texcoordsChanged = true;
        const bool inRange = (w.texcoords.size() >= (startA + count) * 2) &&
                             (v.texcoords.size() >= (startB + count) * 2) &&
                             (w.texcoordVelocities.size() >= (startA + count) * 2);
        const bool skip = ((texcoordMode == 2) && positionsDiffer) || !inRange ||
                          (hashFloats(w.texcoords, startA * 2, count * 2) == hashFloats(v.texcoords, startB * 2, count * 2));
        if (!skip) {
            const float period[2] = {workload.texcoordWrap[0], workload.texcoordWrap[1]};
            for (uint64_t k = 0; k < count; k++) {
                for (int c = 0; c < 2; c++) {
                    // Takes the short way round the wrap. With period 32, going from 31 to 1 gives
                    // -30; that exceeds half the period, -30 / 32 rounds to -1, and subtracting
                    // -32 leaves a delta of 2.
                    float d = w.texcoords[(startA + k) * 2 + c] - v.texcoords[(startB + k) * 2 + c];
                    // A period of 0 (or one that is not finite) leaves the delta unwrapped.
                    if (std::isfinite(period[c]) && (period[c] != 0.0f) && (std::fabs(d) > 0.5f * period[c])) {
                        // lround's halves away from zero, kept in floating point for any size.
                        d -= float(std::round(double(d) / double(period[c])) * double(period[c]));
                    }
                    w.texcoordVelocities[(startA + k) * 2 + c] = d;
                }
            }
        }
    }
    return flags;
}

// Caches one group's collected draws. It is valid while `filled` is set and `ring` equals the ring
// asked for, so the same group can serve first as the current frame's and later as the previous
// one's without being collected again.
struct FrameMatcher::GroupDraws {
    bool filled = false;
    bool runsBuilt = false;
    WorkloadRing ring = {};
    std::vector<KeyedDraw> draws;  // in collection order
    KeyRuns runs;                  // by key, once the group is paired as the previous frame's
};

// Defined here, where GroupDraws is complete, because destroying the lists of `unique_ptr` needs
// the full type.
FrameMatcher::FrameMatcher() = default;
FrameMatcher::~FrameMatcher() = default;

void FrameMatcher::FlagMap::add(uint32_t workload, const CommitFlags &f) {
    if ((workload >= 4) || !(f.positionsChanged || f.texcoordsChanged)) {
        return;
    }
    present[workload] = true;
    // Flags accumulate, so a later pair without changes cannot cancel an upload that an earlier
    // pair asked for.
    flags[workload].positionsChanged |= f.positionsChanged;
    flags[workload].texcoordsChanged |= f.texcoordsChanged;
}

bool FrameMatcher::joinsGroup(const WorkloadRing &ring, const Group &group, const ProjectionRef &ref) {
    if (group.empty()) {
        return false;
    }
    // Members are compared with the group's first projection, not with the latest one, so small
    // differences cannot add up along a chain.
    const ProjectionRef &first = group.front();
    const Workload *fw = ring[first.workload];
    const Workload *rw = ring[ref.workload];
    if ((fw == nullptr) || (rw == nullptr)) {
        return false;
    }
    // Two projections of the same framebuffer pair share its images, so the comparison is needed
    // just across pairs.
    if ((first.workload != ref.workload) || (first.pair != ref.pair)) {
        const FramebufferPair &a = fw->fbPairs[first.pair];
        const FramebufferPair &b = rw->fbPairs[ref.pair];
        const bool aDepth = a.depthRead || a.depthWrite;
        const bool bDepth = b.depthRead || b.depthWrite;
        // The depth address counts when both pairs use depth. If one of them neither reads nor
        // writes it, its address has no bearing.
        if (aDepth && bDepth && (a.depthImage.address != b.depthImage.address)) {
            return false;
        }
        if ((a.colorImage.address != b.colorImage.address) || (a.colorImage.fmt != b.colorImage.fmt) ||
            (a.colorImage.siz != b.colorImage.siz) || (a.colorImage.width != b.colorImage.width)) {
            return false;
        }
    }
    const Projection *pf = projectionOf(ring, first);
    const Projection *pr = projectionOf(ring, ref);
    if ((pf == nullptr) || (pr == nullptr)) {
        return false;
    }
    const DrawData &df = fw->drawData;
    const DrawData &dr = rw->drawData;
    return (matrixDistance(matrixAt(df.viewTransforms, pf->transformsIndex), matrixAt(dr.viewTransforms, pr->transformsIndex)) <= 1e-6f) &&
           (matrixDistance(matrixAt(df.projTransforms, pf->transformsIndex), matrixAt(dr.projTransforms, pr->transformsIndex)) <= 1e-6f);
}

// Prepares the matcher for a new frame: groups the projections of the listed workloads, spreads
// scene lights and clears the results of the last match. It compares nothing with the previous
// frame; `matchPrevious` does that afterwards.
void FrameMatcher::build(const WorkloadRing &ring, const uint32_t *workloadIndices, uint32_t count) {
    // Stays false until `matchPrevious` runs, so a later frame does not take state from entries
    // that were just cleared.
    valid = false;
    lastRing = ring;
    for (Group &g : perspectiveGroups) {
        g.clear();
    }
    for (Group &g : orthographicGroups) {
        g.clear();
    }
    perspectiveGroups.clear();
    orthographicGroups.clear();
    // The draw caches are marked stale rather than freed, which keeps their storage. The flag is
    // needed because the ring may hold the same pointers with new contents.
    for (auto *list : {&perspectiveDraws, &orthographicDraws}) {
        for (std::unique_ptr<GroupDraws> &d : *list) {
            if (d != nullptr) {
                d->filled = false;
            }
        }
    }
    workloads.assign(workloadIndices, workloadIndices + count);

    for (uint32_t a : workloads) {
        const Workload *w = (a < ring.size()) ? ring[a] : nullptr;
        if (w == nullptr) {
            continue;
        }
        // As with draws, the stated count and the vector size both limit the loop.
        const uint32_t pairCount = std::min<uint32_t>(w->fbPairCount, uint32_t(w->fbPairs.size()));
        for (uint32_t j = 0; j < pairCount; j++) {
            const FramebufferPair &pair = w->fbPairs[j];
            const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
            for (uint32_t k = 0; k < projectionCount; k++) {
                const ProjectionType type = pair.projections[k].type;
                std::vector<Group> *groups = nullptr;
                if (type == ProjectionType::Perspective) {
                    groups = &perspectiveGroups;
                } else if (type == ProjectionType::Orthographic) {
                    groups = &orthographicGroups;
                } else {
                    continue;
                }
                const ProjectionRef ref{a, j, k};
                bool joined = false;
                // The first group that accepts the projection gets it. Projections are visited in
                // drawing order, so a group's front is its earliest member, the one that
                // represents it in later comparisons.
                for (Group &g : *groups) {
                    if (joinsGroup(ring, g, ref)) {
                        g.push_back(ref);
                        joined = true;
                        break;
                    }
                }
                if (!joined) {
                    groups->push_back({ref});
                }
            }
        }
    }

    // A projection sits in one group at most, so this adds a workload's lights once to each of its
    // perspective projections. Orthographic ones get none.
    for (const Group &g : perspectiveGroups) {
        for (const ProjectionRef &ref : g) {
            Workload *w = ring[ref.workload];
            Projection &p = w->fbPairs[ref.pair].projections[ref.projection];
            for (const SceneLight &light : w->sceneLights) {
                p.addGatheredLight(light);
            }
        }
    }

    // Indexed by ring slot and not by position in `workloads`, hence the fixed four. Clearing
    // `hasPrevious` makes `matchGroupPair` skip a slot until it has been given a counterpart.
    entries.resize(4);
    for (FrameMatchEntry &e : entries) {
        e.projectionStates.clear();
        e.transformStates.clear();
        e.tileMatches.clear();
        e.lookAtMatches.clear();
        e.usedPrevTransforms.clear();
        e.usedPrevTiles.clear();
        e.usedPrevLookAts.clear();
        e.previousWorkload = 0;
        e.hasPrevious = false;
    }
}

bool FrameMatcher::anyCameraOverride(const WorkloadRing &ring) const {
    for (uint32_t a : workloads) {
        if ((a < ring.size()) && (ring[a] != nullptr) && ring[a]->cameraOverride.enabled) {
            return true;
        }
    }
    return false;
}

// Runs the whole match against the previous frame. Transforms with ids go first, so the groups
// that follow just fill in what is left; uploads come last, when all deltas are known. `worker` is
// used with an uploader alone and may be null without one.
FrameMatcher::MatchResults FrameMatcher::matchPrevious(RenderWorker *worker, const WorkloadRing &ring,
                                                       const FrameMatcher &previous, BufferUploaderInterface *uploader) {
    MatchResults results;
    valid = true;
    FlagMap flagMap;
    flagMap.clear();
    if (entries.size() < 4) {
        entries.resize(4);
    }

    // Workloads are paired by their position in the frame. If one frame has more of them, the
    // surplus has no counterpart and its entries stay without a previous side.
    const size_t positions = std::min(workloads.size(), previous.workloads.size());
    for (size_t i = 0; i < positions; i++) {
        const uint32_t wi = workloads[i];
        const uint32_t vi = previous.workloads[i];
        if ((wi >= 4) || (vi >= 4) || (ring[wi] == nullptr) || (ring[vi] == nullptr)) {
            continue;
        }
        FrameMatchEntry &e = entries[wi];
        Workload &w = *ring[wi];
        const Workload &v = *ring[vi];
        const DrawData &wd = w.drawData;
        const DrawData &vd = v.drawData;
        e.previousWorkload = vi;
        e.hasPrevious = true;
        // Sized by the current frame for the results and by the previous frame for the "used"
        // marks. The assignments also wipe anything from an earlier match.
        e.projectionStates.assign(wd.viewProjTransforms.size(), TransformInterpolation());
        e.transformStates.assign(wd.worldTransforms.size(), TransformInterpolation());
        e.tileMatches.assign(wd.rdpTiles.size(), TileMatch());
        e.lookAtMatches.assign(wd.rspLookAts.size(), LookAtMatch());
        e.usedPrevTransforms.assign(vd.worldTransforms.size(), false);
        e.usedPrevTiles.assign(vd.rdpTiles.size(), false);
        e.usedPrevLookAts.assign(vd.rspLookAts.size(), false);

        // Rebuilds the lists for the current side alone. The previous workload's
        // `transformGroupsA` is read as it stands, so it has to survive until the next frame has
        // been matched.
        w.transformGroupsA.clear();
        w.retainedList.clear();
        for (uint32_t t = 0; t < wd.worldTransforms.size(); t++) {
            const TransformGroup &g = worldGroup(wd, t);
            if (g.id == AutomaticId) {
                continue;
            }
            // Id 0 means "do not interpolate". A transform with an id but with ordering in use is
            // left out of both lists and is paired through its draws instead.
            if (g.id == 0) {
                w.retainedList.push_back(t);
            } else if (g.modes[GroupOrderingMode] == 0) {
                w.transformGroupsA.emplace(g.id, t);
            }
        }

        const FrameMatchEntry *pe = nullptr;
        // State is carried over just if the previous matcher itself completed a match for that
        // slot. Otherwise `pe` stays null and the pairs start without history.
        if (previous.valid && (vi < previous.entries.size()) && previous.entries[vi].hasPrevious) {
            pe = &previous.entries[vi];
        }

        // Walks both id-ordered lists together and advances the side with the smaller id: current
        // ids 2, 5, 7 against previous ids 2, 7, 9 pair up 2 and 7.
        auto cw = w.transformGroupsA.begin();
        auto pv = v.transformGroupsA.begin();
        while ((cw != w.transformGroupsA.end()) && (pv != v.transformGroupsA.end())) {
            if (cw->first < pv->first) {
                ++cw;
            } else if (pv->first < cw->first) {
                ++pv;
            } else {
                flagMap.add(wi, matchTransformPair(w, v, e, pe, cw->second, pv->second));
                ++cw;
                ++pv;
            }
        }
        for (uint32_t t : w.retainedList) {
            if (t < e.transformStates.size()) {
                e.transformStates[t] = TransformInterpolation();
            }
        }
    }

    // Perspective groups go first and the transforms they match stay taken, so the orthographic
    // groups choose from the remainder.
    matchGroupLists(ring, true, previous, flagMap, results);
    matchGroupLists(ring, false, previous, flagMap, results);

    if (!flagMap.empty()) {
        uploads.clear();
        for (uint32_t wi = 0; wi < 4; wi++) {
            if (!flagMap.present[wi] || (ring[wi] == nullptr)) {
                continue;
            }
            Workload &w = *ring[wi];
            const auto add = [&](const std::vector<float> &data, uint32_t slot) {
                BufferUpload upload;
                // A raw pointer into the workload's array: the array must not be resized or freed
                // until the uploader has copied it.
                upload.data = data.data();
                upload.dirtyBegin = 0;
                upload.elementCount = data.size();
                upload.elementStride = sizeof(float);
                upload.bufferFlags = rhi::RenderBufferFlag::FORMATTED;
                upload.viewFormats[0] = rhi::RenderFormat::R32_FLOAT;
                upload.viewFormatCount = 1;
                upload.bufferPair = &w.drawBuffers[slot];
                uploads.push_back(upload);
            };
            if (flagMap.flags[wi].positionsChanged) {
                add(w.drawData.velocities, SlotVelocities);
            }
            if (flagMap.flags[wi].texcoordsChanged) {
                add(w.drawData.texcoordVelocities, SlotTexcoordVelocities);
            }
        }
        if (uploader != nullptr) {
            uploader->submit(worker->device, uploads);
            // Tells the caller that work was handed to the uploader. Without one the deltas exist
            // in the workload's arrays alone.
            results.deltasUploaded = true;
        }
    }
    return results;
}

// Pairs the groups of one projection type one to one, nearest matrices first, and has
// `matchGroupPair` match the contents of each pair. Groups left over on either side are not
// matched.
void FrameMatcher::matchGroupLists(const WorkloadRing &ring, bool perspective, const FrameMatcher &previous,
                                   FlagMap &flagMap, MatchResults &results) {
    const std::vector<Group> &current = perspective ? perspectiveGroups : orthographicGroups;
    const std::vector<Group> &previousGroups = perspective ? previous.perspectiveGroups : previous.orthographicGroups;
    Scratch &s = scratch();
    s.groupPairs.clear();
    for (uint32_t i = 0; i < current.size(); i++) {
        for (uint32_t j = 0; j < previousGroups.size(); j++) {
            if (current[i].empty() || previousGroups[j].empty()) {
                continue;
            }
            const ProjectionRef &a = current[i].front();
            const ProjectionRef &b = previousGroups[j].front();
            const Projection *pa = projectionOf(ring, a);
            const Projection *pb = projectionOf(ring, b);
            if ((pa == nullptr) || (pb == nullptr)) {
                continue;
            }
            const DrawData &da = ring[a.workload]->drawData;
            const DrawData &db = ring[b.workload]->drawData;
            // The distance adds up the view and projection differences of the two front members,
            // which stand for their groups because `joinsGroup` compared the others with them.
            const float d = matrixDistance(matrixAt(da.viewTransforms, pa->transformsIndex),
                                           matrixAt(db.viewTransforms, pb->transformsIndex)) +
                            matrixDistance(matrixAt(da.projTransforms, pa->transformsIndex),
                                           matrixAt(db.projTransforms, pb->transformsIndex));
            s.groupPairs.push_back({i, j, d});
        }
    }
    std::stable_sort(s.groupPairs.begin(), s.groupPairs.end(),
                     [](const Scratch::GroupPair &a, const Scratch::GroupPair &b) { return a.distance < b.distance; });
    s.usedCurrentGroups.assign(current.size(), false);
    s.usedPreviousGroups.assign(previousGroups.size(), false);
    // The pair list is copied: matchGroupPair reuses the same scratch.
    const std::vector<Scratch::GroupPair> pairs = s.groupPairs;
    for (const Scratch::GroupPair &p : pairs) {
        // Greedy choice: with distances 0.1 for (0,1), 0.2 for (1,1) and 0.3 for (1,0), the first
        // is taken, the second is skipped because previous group 1 is used, and the third is
        // taken.
        if (scratch().usedCurrentGroups[p.current] || scratch().usedPreviousGroups[p.previous]) {
            continue;
        }
        matchGroupPair(ring, perspective, p.current, previous, p.previous, flagMap, results.tilesMoved,
                       results.lookAtsMatched);
        scratch().usedCurrentGroups[p.current] = true;
        scratch().usedPreviousGroups[p.previous] = true;
    }
}

// Returns the group's draws, collecting them on first use. The method is const but fills the
// cache, so two threads must not call it on one matcher at the same time.
FrameMatcher::GroupDraws &FrameMatcher::drawsOf(const WorkloadRing &ring, bool perspective, uint32_t group) const {
    auto &list = perspective ? perspectiveDraws : orthographicDraws;
    if (list.size() <= group) {
        list.resize(size_t(group) + 1);
    }
    if (list[group] == nullptr) {
        // Held by pointer, so growing the list for another group does not move this one, and
        // references returned earlier keep pointing at it.
        list[group] = std::make_unique<GroupDraws>();
    }
    GroupDraws &d = *list[group];
    if (d.filled && (d.ring == ring)) {
        return d;
    }
    d.filled = true;
    d.ring = ring;
    // The key table describes the old draws, so it has to be rebuilt along with them.
    d.runsBuilt = false;
    d.draws.clear();
    const Group &refs = (perspective ? perspectiveGroups : orthographicGroups)[group];
    const Workload *first = refs.empty() ? nullptr : ring[refs.front().workload];
    if (first == nullptr) {
        return d;
    }
    for (uint32_t g = 0; g < refs.size(); g++) {
        const Projection *p = projectionOf(ring, refs[g]);
        if (p != nullptr) {
            // Transform groups come from each member's own workload, while lookAt indices are read
            // from the first member's for the whole group, the workload `matchGroupPair` later
            // looks them up in.
            collectDrawKeys(g, ring[refs[g].workload]->drawData, first->drawData, *p, d.draws);
        }
    }
    return d;
}

// Matches everything inside one pair of groups: projection states, then candidate pairs from draws
// with equal keys, then transforms, tiles and lookAts out of those candidates. An item matched
// earlier, by id or by another group pair, is left as it is. The two flags are raised here but not
// lowered, so they add up over several calls.
void FrameMatcher::matchGroupPair(const WorkloadRing &ring, bool perspective, uint32_t currentGroup,
                                  const FrameMatcher &previous, uint32_t previousGroupIndex, FlagMap &flagMap,
                                  bool &tilesMoved, bool &lookAtsMatched) {
    const Group &current = (perspective ? perspectiveGroups : orthographicGroups)[currentGroup];
    const Group &previousGroup =
        (perspective ? previous.perspectiveGroups : previous.orthographicGroups)[previousGroupIndex];
    if (current.empty() || previousGroup.empty()) {
        return;
    }
    const uint32_t wi = current.front().workload;
    const uint32_t vi = previousGroup.front().workload;
    if ((wi >= entries.size()) || (ring[wi] == nullptr) || (ring[vi] == nullptr)) {
        return;
    }
    FrameMatchEntry &e = entries[wi];
    // Without a counterpart the entry's result arrays are empty, so there is nowhere to store a
    // match.
    if (!e.hasPrevious) {
        return;
    }
    const FrameMatchEntry *pe = nullptr;
    if (previous.valid && (vi < previous.entries.size()) && previous.entries[vi].hasPrevious) {
        pe = &previous.entries[vi];
    }
    Workload &workload = *ring[wi];
    const Workload &previousWorkload = *ring[vi];
    DrawData &w = workload.drawData;
    const DrawData &v = previousWorkload.drawData;

    Scratch &s = scratch();
    s.candidates.clear();

    // The group's members have the same matrices, so one matched projection is enough and its
    // state is copied to those after it. If an attempt fails, the next member tries with the
    // previous member at its own position.
    bool haveShared = false;
    uint32_t shared = 0;
    for (uint32_t g = 0; g < current.size(); g++) {
        const Projection *p = projectionOf(ring, current[g]);
        if (p == nullptr) {
            continue;
        }
        const uint32_t index = p->transformsIndex;
        if (haveShared) {
            if ((shared < e.projectionStates.size()) && (index < e.projectionStates.size())) {
                e.projectionStates[index] = e.projectionStates[shared];
            }
        } else if (g < previousGroup.size()) {
            shared = index;
            haveShared = true;
            // Two projections can use one transform index, so a state that is already matched is
            // shared as it is instead of being computed again.
            const bool alreadyMatched = (index < e.projectionStates.size()) && e.projectionStates[index].matched;
            if (!alreadyMatched) {
                const Projection *q = projectionOf(ring, previousGroup[g]);
                haveShared = (q != nullptr) && matchProjection(w, v, e, pe, index, q->transformsIndex);
            }
        }
    }
    const std::vector<KeyedDraw> &currentDraws = drawsOf(ring, perspective, currentGroup).draws;
    GroupDraws &previousDraws = previous.drawsOf(ring, perspective, previousGroupIndex);
    // The table depends on the previous group's draws alone, so it is built once and kept with
    // them.
    if (!previousDraws.runsBuilt) {
        previousDraws.runs.build(previousDraws.draws);
        previousDraws.runsBuilt = true;
    }
    previousDraws.runs.startPairing();
    s.currentIds.build(w);
    s.previousIds.build(v);
    // The second bound is the previous frame's element count, which gives the stamps a slot for
    // each valid partner.
    PairWriter transformPairs(s.transformPairs, v.worldTransforms.size());
    PairWriter tilePairs(s.tilePairs, v.rdpTiles.size());
    PairWriter lookAtPairs(s.lookAtPairs, v.rspLookAts.size());
    const TransformIds &currentIds = s.currentIds;
    const TransformIds &previousIds = s.previousIds;
    KeyRuns &previousRuns = previousDraws.runs;

    // Draws of one key pair up with the previous frame's draws of that key that lie within
    // PairingWindow places of theirs in draw order (the order they were collected in): runs of up
    // to PairingWindow + 1 draws are examined in every combination, longer runs (many equal
    // objects) stay linear in their length. The keys may be taken in any order: the pairs end
    // up in ordered sets.
    for (const KeyedDraw &c : currentDraws) {
        KeyRuns::Run *run = previousRuns.find(c.key);
        if (run == nullptr) {
            continue;
        }
        // Counts current draws of this key. Place 20 is compared with partners 4 to 36 and place 3
        // with partners 0 to 19, cut off at the run's length.
        const size_t place = run->place++;
        const size_t first = (place > PairingWindow) ? place - PairingWindow : 0;
        const size_t last = std::min<size_t>(run->count, place + PairingWindow + 1);
        const KeyedDraw *partners = previousRuns.ordered.data() + run->start;
        for (size_t k = first; k < last; k++) {
            const KeyedDraw &d = partners[k];
            // Ranges of equal length are paired position by position. A negative span means an
            // empty range and is rejected.
            if (c.automatic && d.automatic && (c.span >= 0) && (c.span == d.span)) {
                for (int32_t j = 0; j <= c.span; j++) {
                    const uint32_t a = c.minWorldIndex + uint32_t(j);
                    const uint32_t b = d.minWorldIndex + uint32_t(j);
                    // Ids are checked again for each position, because equal keys show that the id
                    // hashes agree, not the ids themselves. Transforms without automatic pairing
                    // are left to the id stage.
                    if ((currentIds.id(a) == previousIds.id(b)) && currentIds.isAutomatic(a)) {
                        transformPairs.add(a, b);
                    }
                }
            }
            if (c.tiles && d.tiles && (c.tileCount == d.tileCount) && (c.tileCount != 0)) {
                const bool sameTextures = c.sameTextures && d.sameTextures;
                for (uint32_t j = 0; j < c.tileCount; j++) {
                    const uint32_t a = c.tileIndex + j;
                    const uint32_t b = d.tileIndex + j;
                    // If both draws ask for it, a tile also needs the same texture on both sides;
                    // a tile without a record on either side is skipped.
                    if (sameTextures) {
                        if ((a >= w.callTiles.size()) || (b >= v.callTiles.size()) ||
                            (w.callTiles[a].textureReference != v.callTiles[b].textureReference)) {
                            continue;
                        }
                    }
                    tilePairs.add(a, b);
                }
            }
            if (c.hasLookAt && d.hasLookAt) {
                lookAtPairs.add(c.lookAt, d.lookAt);
            }
        }
    }
    // The writers own the counts, so they have to finish before the lists are put in order.
    transformPairs.finish(s.transformPairs);
    tilePairs.finish(s.tilePairs);
    lookAtPairs.finish(s.lookAtPairs);
    finishPairs(s.transformPairs, uint32_t(w.worldTransforms.size()), s.counts, s.sortedPairs, s.stamps);
    finishPairs(s.tilePairs, uint32_t(w.rdpTiles.size()), s.counts, s.sortedPairs, s.stamps);
    finishPairs(s.lookAtPairs, uint32_t(w.rspLookAts.size()), s.counts, s.sortedPairs, s.stamps);

    // Transforms: scored, then taken greedily, lowest score first.
    const Projection *firstCurrent = projectionOf(ring, current.front());
    const Projection *firstPrevious = projectionOf(ring, previousGroup.front());
    const Matrix4x4 &curViewProj = matrixAt(w.viewProjTransforms, firstCurrent ? firstCurrent->transformsIndex : 0);
    const Matrix4x4 &prevViewProj = matrixAt(v.viewProjTransforms, firstPrevious ? firstPrevious->transformsIndex : 0);
    s.currentParts.assign(w.worldTransforms.size(), {});
    s.previousParts.assign(v.worldTransforms.size(), {});
    // Works out a transform's parts on first request. The indices must be in range, which the loop
    // below checks before calling.
    const auto partsOf = [](std::vector<std::pair<bool, ScoreParts>> &cache, const std::vector<Matrix4x4> &transforms,
                            uint32_t index, const Matrix4x4 &viewProj) -> const ScoreParts & {
        auto &entry = cache[index];
        if (!entry.first) {
            entry = {true, scoreParts(transforms[index], viewProj)};
        }
        return entry.second;
    };
    for (const auto &[a, b] : s.transformPairs.pairs) {
        if ((a >= w.worldTransforms.size()) || (b >= v.worldTransforms.size())) {
            continue;
        }
        const TransformInterpolation *prevState = ((pe != nullptr) && (b < pe->transformStates.size())) ?
                                                      &pe->transformStates[b] : nullptr;
        const TransformScore score =
            scoreFromParts(w.worldTransforms[a], partsOf(s.currentParts, w.worldTransforms, a, curViewProj),
                           v.worldTransforms[b], partsOf(s.previousParts, v.worldTransforms, b, prevViewProj), prevState);
        // A pair with one mirrored transform yields no candidate, so it cannot be matched here
        // even if nothing else is on offer.
        if (score.valid) {
            s.candidates.push_back({a, b, score.translationDistance + score.rotationDifference + score.screenDistance});
        }
    }
    // The pairs arrive ordered by current and then previous index, and the sort keeps ties in
    // order, so among equal scores the lower indices win and the result is repeatable.
    sortCandidates(s.candidates, s.sortedCandidates, s.counts);
    for (const Candidate &c : s.candidates) {
        // `matchTransformPair` sets both marks tested here, so a candidate that is taken rules out
        // the later ones that share either side.
        if ((c.current < e.transformStates.size()) && !e.transformStates[c.current].matched &&
            !testBit(e.usedPrevTransforms, c.previous)) {
            flagMap.add(wi, matchTransformPair(workload, previousWorkload, e, pe, c.current, c.previous));
        }
    }

    // Tiles: the step survives wraps of the coordinate.
    for (const auto &[a, b] : s.tilePairs.pairs) {
        if ((a >= e.tileMatches.size()) || (a >= w.rdpTiles.size()) || (b >= v.rdpTiles.size()) ||
            e.tileMatches[a].matched || testBit(e.usedPrevTiles, b)) {
            continue;
        }
        const RDPTile &ct = w.rdpTiles[a];
        const RDPTile &pt = v.rdpTiles[b];
        // Tiles that differ in format, stride, mask, mode or shift show different data, so a
        // coordinate difference between them would mean nothing.
        if ((ct.fmt != pt.fmt) || (ct.siz != pt.siz) || (ct.stride != pt.stride) || (ct.masks != pt.masks) ||
            (ct.maskt != pt.maskt) || (ct.cms != pt.cms) || (ct.cmt != pt.cmt) || !(ct.shifts == pt.shifts) ||
            !(ct.shiftt == pt.shiftt)) {
            continue;
        }
        TileMatch &t = e.tileMatches[a];
        // Brings along the step learned in the previous frame, which is what carries a scrolling
        // texture over its wrap.
        if ((pe != nullptr) && (b < pe->tileMatches.size())) {
            t = pe->tileMatches[b];
        }
        const float cur[4] = {ct.uls, ct.ult, ct.lrs, ct.lrt};
        const float prev[4] = {pt.uls, pt.ult, pt.lrs, pt.lrt};
        bool moved = false;
        for (int k = 0; k < 4; k++) {
            const int32_t m = (k % 2 == 0) ? ct.masks : ct.maskt;
            const int32_t clamp = (k % 2 == 0) ? ct.cms : ct.cmt;
            // Uses the carried step, before it may change below. With mask 32, step 2 and a move
            // from 127 to 1, the delta of -126 is too large to replace the step, so the previous
            // value becomes -1 and the texture goes on forward instead of sweeping back.
            t.previous[k] = cur[k] - t.step[k];
            // The step follows a change below twice the mask, unless the coordinate is the same,
            // modulo the wrap, as the previous one moved on by the step (as it is with no change
            // and no step).
            const float delta = cur[k] - prev[k];
            if (std::fabs(delta) < 2.0f * float(m)) {
                bool same = false;
                // The modulo comparison applies just to mode 0. In other modes a delta below the
                // limit becomes the step directly.
                if (clamp == 0) {
                    const auto reduce = [m](float x) {
                        int64_t r = roundCoordinate(x);
                        if (m != 0) {
                            // A mask of 0 skips the reduction and the division by zero that would
                            // come with it. With mask 32 the period is 128, and -1 reduces to 127.
                            const int64_t period = 4 * int64_t(m);
                            // A power-of-two period (the usual mask) keeps the low bits, as the
                            // non-negative remainder does.
                            r = ((period & (period - 1)) == 0) ? (r & (period - 1))
                                                               : ((r % period) + period) % period;
                        }
                        return r;
                    };
                    same = ((delta == 0.0f) && (t.step[k] == 0.0f)) || (reduce(cur[k]) == reduce(prev[k] + t.step[k]));
                }
                if (!same) {
                    t.step[k] = delta;
                }
            }
            // Judged by the raw change, so a tile whose step was kept over a wrap still counts as
            // moved, while an unchanged tile does not ask for interpolation.
            if (delta != 0.0f) {
                moved = true;
            }
        }
        t.matched = 1;
        setBit(e.usedPrevTiles, b);
        if (moved) {
            tilesMoved = true;
        }
    }

    // LookAts.
    for (const auto &[a, b] : s.lookAtPairs.pairs) {
        // There is no scoring here: the pairs come in index order and the first one with both
        // sides free wins.
        if ((a >= e.lookAtMatches.size()) || (a >= w.rspLookAts.size()) || (b >= v.rspLookAts.size()) ||
            e.lookAtMatches[a].matched || testBit(e.usedPrevLookAts, b)) {
            continue;
        }
        LookAtMatch &l = e.lookAtMatches[a];
        const RSPLookAt &c = w.rspLookAts[a];
        const RSPLookAt &p = v.rspLookAts[b];
        l.deltaX[0] = c.x.x - p.x.x;
        l.deltaX[1] = c.x.y - p.x.y;
        l.deltaX[2] = c.x.z - p.x.z;
        l.deltaX[3] = 0.0f;
        l.deltaY[0] = c.y.x - p.y.x;
        l.deltaY[1] = c.y.y - p.y.y;
        l.deltaY[2] = c.y.z - p.y.z;
        l.deltaY[3] = 0.0f;
        l.matched = 1;
        setBit(e.usedPrevLookAts, b);
        // Raised for any match, even one whose deltas are all zero, unlike the tile flag above.
        lookAtsMatched = true;
    }
}

WorkloadRing workloadRingOf(Workload *const *ringWorkloads) {
    WorkloadRing ring = {};
    // A null list gives a ring of null slots, which the matching code skips.
    if (ringWorkloads != nullptr) {
        for (uint32_t i = 0; i < 4; i++) {
            ring[i] = ringWorkloads[i];
        }
    }
    return ring;
}

WorkloadRing workloadRingOf(WorkloadQueue *queue) {
    if (queue == nullptr) {
        return {};
    }
    // These are borrowed pointers. The queue keeps ownership, so a ring must not be used after the
    // queue has replaced or released a workload.
    Workload *const list[4] = {queue->workloads[0].get(), queue->workloads[1].get(), queue->workloads[2].get(),
                                        queue->workloads[3].get()};
    return workloadRingOf(list);
}

void FrameMatcher::setWorkloads(const std::vector<uint32_t> &indices, Workload *const *ringWorkloads) {
    // The given list must have at least four entries unless it is null, as the ring conversion
    // reads all four.
    build(workloadRingOf(ringWorkloads), indices.data(), uint32_t(indices.size()));
}

FrameMatcherInterface::Report FrameMatcher::match(const FrameMatcher &previous, RenderWorker *worker,
                                                  WorkloadQueue *queue, BufferUploaderInterface *uploader) {
    Report report;
    // Without a queue the ring remembered by the last `build` is used, so that call must have come
    // first and its workloads must still exist.
    const WorkloadRing ring = (queue != nullptr) ? workloadRingOf(queue) : lastRing;
    const MatchResults r = matchPrevious(worker, ring, previous, uploader);
    report.uploaderUsed = r.deltasUploaded;
    // The tile result is reported under the lights name, in line with the stage the factory
    // creates for it.
    report.lightsNeedInterpolation = r.tilesMoved;
    report.lookAtsNeedInterpolation = r.lookAtsMatched;
    return report;
}

// Looks at the ring and workload list from the last `build`, so the answer reflects camera
// overrides as they stand now in those workloads.
bool FrameMatcher::hasRectanglesToAdjust() const { return anyCameraOverride(lastRing); }

} // namespace DLR
