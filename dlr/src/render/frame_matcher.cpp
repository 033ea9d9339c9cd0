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

namespace DLR {

namespace {

constexpr uint32_t AutomaticId = 0xFFFFFFFFu;
// How far apart in draw order two draws of one key may lie and still be paired.
constexpr size_t PairingWindow = 16;

const TransformGroup &defaultGroup() {
    static const TransformGroup group;
    return group;
}

// The matrix-group record of world transform t.
const TransformGroup &worldGroup(const DrawData &d, uint32_t t) {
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
    static const Matrix4x4 identity = Matrix4x4::identity();
    return (index < v.size()) ? v[index] : identity;
}

const Projection *projectionOf(const WorkloadRing &ring, const ProjectionRef &ref) {
    const Workload *w = (ref.workload < ring.size()) ? ring[ref.workload] : nullptr;
    if ((w == nullptr) || (ref.pair >= w->fbPairs.size())) {
        return nullptr;
    }
    const FramebufferPair &pair = w->fbPairs[ref.pair];
    return (ref.projection < pair.projections.size()) ? &pair.projections[ref.projection] : nullptr;
}

// The draw value: the projection's position in its group, the draw's index in the projection
// and three flags. Both indices are kept whole, so large groups never pair the wrong draws.
struct DrawValue {
    uint32_t position = 0;
    uint32_t drawIndex = 0;
    bool automatic = false;  // an automatic or ordered transform in the range
    bool tiles = false;      // some transform asks for tile matching
    bool sameTextures = false;
};

struct KeyedDraw {
    uint64_t key = 0;
    DrawValue value;
};

struct Candidate {
    uint32_t current = 0;
    uint32_t previous = 0;
    float score = 0.0f;
};

// What the score takes from one transform alone: each transform of a group pair meets many
// partners, so these are worked out once per transform.
struct ScoreParts {
    float determinant = 0.0f;
    float rowLengths[3] = {0.0f, 0.0f, 0.0f};
    float4 projected;  // its translation row through the view projection
};

// Per-thread scratch: emptied at every use, kept for the storage.
struct Scratch {
    std::vector<KeyedDraw> currentDraws;
    std::vector<KeyedDraw> previousDraws;
    std::vector<const DrawCall *> previousCalls;  // the call of each previous draw, or null
    std::vector<std::pair<uint32_t, uint32_t>> transformPairs;
    std::vector<std::pair<uint32_t, uint32_t>> tilePairs;
    std::vector<std::pair<uint32_t, uint32_t>> lookAtPairs;
    std::vector<Candidate> candidates;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> stamps;
    std::vector<std::pair<bool, ScoreParts>> currentParts;  // by transform, once worked out
    std::vector<std::pair<bool, ScoreParts>> previousParts;
    std::vector<std::pair<uint32_t, uint32_t>> sortedPairs;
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
    thread_local Scratch s;
    return s;
}

void collectDrawKeys(uint32_t position, const DrawData &d, const Projection &projection, std::vector<KeyedDraw> &map) {
    const uint32_t count = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
    for (uint32_t i = 0; i < count; i++) {
        const DrawCall &call = projection.drawCalls[i];
        uint32_t idHash = 0;
        DrawValue value;
        value.position = position;
        value.drawIndex = i;
        for (uint32_t t = call.minWorldIndex; t <= call.maxWorldIndex; t++) {
            const TransformGroup &g = worldGroup(d, t);
            idHash = (idHash * 33u) ^ g.id;
            if ((g.id == AutomaticId) || ((g.id != 0) && (g.modes[GroupOrderingMode] == 1))) {
                value.automatic = true;
            }
            if (g.modes[GroupTileMode] != 0) {
                value.tiles = true;
            }
            if (g.modes[GroupTileMode] == 2) {
                value.sameTextures = true;
            }
        }
        uint8_t record[28];
        const uint32_t words[7] = {call.colorCombiner[0], call.colorCombiner[1], call.otherMode[0], call.otherMode[1],
                                   call.geometryMode,     call.triangleCount,    idHash};
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(record, words, sizeof(record));
        }
        else {
            for (int w = 0; w < 7; w++) {
                for (int b = 0; b < 4; b++) {
                    record[w * 4 + b] = uint8_t(words[w] >> (8 * b));
                }
            }
        }
        map.push_back({XXH3_64bits(record, sizeof(record)), value});
    }
}

void sortDraws(std::vector<KeyedDraw> &draws) {
    std::stable_sort(draws.begin(), draws.end(), [](const KeyedDraw &a, const KeyedDraw &b) { return a.key < b.key; });
}

// Orders the pairs by first then second index and removes repeats: a counting sort by the
// first index (bounded by the element count of its vector), then each run by the second.
// Repeats of a second index within a run are dropped before the run is sorted (`stamps`, by
// second index below secondBound, holds the run's first index + 1 of its last sighting).
void sortUnique(std::vector<std::pair<uint32_t, uint32_t>> &pairs, uint32_t firstBound, uint32_t secondBound,
                std::vector<uint32_t> &counts, std::vector<std::pair<uint32_t, uint32_t>> &sorted,
                std::vector<uint32_t> &stamps) {
    if (pairs.size() < 2) {
        return;
    }
    stamps.assign(secondBound, 0);
    counts.assign(size_t(firstBound) + 1, 0);
    for (const auto &p : pairs) {
        counts[std::min(p.first, firstBound)]++;
    }
    uint32_t offset = 0;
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
                pairs[out++] = sorted[i];
            }
        }
        begin = end;
    }
    pairs.resize(out);
}

// llround for |x| below 2^53: the truncation, one step away from zero from a half on (the
// fraction x - trunc(x) is exact there).
int64_t roundHalfAway(double x) {
    int64_t r = int64_t(x);
    const double fraction = x - double(r);
    if (fraction >= 0.5) {
        r++;
    }
    else if (fraction <= -0.5) {
        r--;
    }
    return r;
}

uint64_t hashFloats(const std::vector<float> &v, uint64_t start, uint64_t count) {
    if (start + count > v.size()) {
        return 0;
    }
    return XXH3_64bits(v.data() + start, count * sizeof(float));
}

void setBit(std::vector<bool> &bits, uint32_t index) {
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
    if (r.id == 0) {
        s = TransformInterpolation();
        return false;
    }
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

TransformScore::TransformScore()
    : translationDistance(std::numeric_limits<float>::max()), rotationDifference(std::numeric_limits<float>::max()),
      screenDistance(std::numeric_limits<float>::max()) {}

namespace {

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
    for (int j = 0; j < 4; j++) {
        o[j] = row[0] * viewProj.m[0][j] + row[1] * viewProj.m[1][j] + row[2] * viewProj.m[2][j] + w * viewProj.m[3][j];
    }
    if (std::fabs(p.w) >= 1e-6f) {
        p = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    }
    parts.projected = p;
    return parts;
}

TransformScore scoreFromParts(const Matrix4x4 &cur, const ScoreParts &cp, const Matrix4x4 &prev, const ScoreParts &pp,
                              const TransformInterpolation *prevState) {
    TransformScore score;
    if (cp.determinant * pp.determinant < 0.0f) {
        return score;
    }
    float4 velocity;
    if (prevState != nullptr) {
        velocity = prevState->velocity;
    }
    const float dx = cur.m[3][0] - (prev.m[3][0] + velocity.x);
    const float dy = cur.m[3][1] - (prev.m[3][1] + velocity.y);
    const float dz = cur.m[3][2] - (prev.m[3][2] + velocity.z);
    score.translationDistance = std::sqrt(dx * dx + dy * dy + dz * dz);

    float rotation = 0.0f;
    for (int i = 0; i < 3; i++) {
        const float *a = cur.m[i];
        const float *b = prev.m[i];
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

TransformScore scoreTransformPair(const Matrix4x4 &cur, const Matrix4x4 &curViewProj, const Matrix4x4 &prev,
                                  const Matrix4x4 &prevViewProj, const TransformInterpolation *prevState) {
    return scoreFromParts(cur, scoreParts(cur, curViewProj), prev, scoreParts(prev, prevViewProj), prevState);
}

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
    setBit(e.usedPrevTransforms, b);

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
    if ((count != endB - startB) || (count == 0)) {
        return flags;
    }

    const uint8_t vertexMode = r.modes[GroupVertexMode];
    const uint8_t texcoordMode = r.modes[GroupTexcoordMode];
    bool positionsDiffer = false;
    if ((vertexMode != 0) || (texcoordMode == 2)) {
        const bool inRange = (w.positions.size() >= (startA + count) * 3) && (v.positions.size() >= (startB + count) * 3);
        positionsDiffer = inRange && (hashFloats(w.positions, startA * 3, count * 3) !=
                                      hashFloats(v.positions, startB * 3, count * 3));
        if ((vertexMode != 0) && positionsDiffer && (w.velocities.size() >= (startA + count) * 3)) {
            for (uint64_t k = 0; k < count * 3; k++) {
                w.velocities[startA * 3 + k] = w.positions[startA * 3 + k] - v.positions[startB * 3 + k];
            }
            flags.positionsChanged = true;
        }
    }
    if (texcoordMode != 0) {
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

FrameMatcher::FrameMatcher() = default;

void FrameMatcher::FlagMap::add(uint32_t workload, const CommitFlags &f) {
    if ((workload >= 4) || !(f.positionsChanged || f.texcoordsChanged)) {
        return;
    }
    present[workload] = true;
    flags[workload].positionsChanged |= f.positionsChanged;
    flags[workload].texcoordsChanged |= f.texcoordsChanged;
}

bool FrameMatcher::joinsGroup(const WorkloadRing &ring, const Group &group, const ProjectionRef &ref) {
    if (group.empty()) {
        return false;
    }
    const ProjectionRef &first = group.front();
    const Workload *fw = ring[first.workload];
    const Workload *rw = ring[ref.workload];
    if ((fw == nullptr) || (rw == nullptr)) {
        return false;
    }
    if ((first.workload != ref.workload) || (first.pair != ref.pair)) {
        const FramebufferPair &a = fw->fbPairs[first.pair];
        const FramebufferPair &b = rw->fbPairs[ref.pair];
        const bool aDepth = a.depthRead || a.depthWrite;
        const bool bDepth = b.depthRead || b.depthWrite;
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

void FrameMatcher::build(const WorkloadRing &ring, const uint32_t *workloadIndices, uint32_t count) {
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
    workloads.assign(workloadIndices, workloadIndices + count);

    for (uint32_t a : workloads) {
        const Workload *w = (a < ring.size()) ? ring[a] : nullptr;
        if (w == nullptr) {
            continue;
        }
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

    for (const Group &g : perspectiveGroups) {
        for (const ProjectionRef &ref : g) {
            Workload *w = ring[ref.workload];
            Projection &p = w->fbPairs[ref.pair].projections[ref.projection];
            for (const SceneLight &light : w->sceneLights) {
                p.addGatheredLight(light);
            }
        }
    }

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

FrameMatcher::MatchResults FrameMatcher::matchPrevious(RenderWorker *worker, const WorkloadRing &ring,
                                                       const FrameMatcher &previous, BufferUploader *uploader) {
    MatchResults results;
    valid = true;
    FlagMap flagMap;
    flagMap.clear();
    if (entries.size() < 4) {
        entries.resize(4);
    }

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
        e.projectionStates.assign(wd.viewProjTransforms.size(), TransformInterpolation());
        e.transformStates.assign(wd.worldTransforms.size(), TransformInterpolation());
        e.tileMatches.assign(wd.rdpTiles.size(), TileMatch());
        e.lookAtMatches.assign(wd.rspLookAts.size(), LookAtMatch());
        e.usedPrevTransforms.assign(vd.worldTransforms.size(), false);
        e.usedPrevTiles.assign(vd.rdpTiles.size(), false);
        e.usedPrevLookAts.assign(vd.rspLookAts.size(), false);

        w.transformGroupsA.clear();
        w.retainedList.clear();
        for (uint32_t t = 0; t < wd.worldTransforms.size(); t++) {
            const TransformGroup &g = worldGroup(wd, t);
            if (g.id == AutomaticId) {
                continue;
            }
            if (g.id == 0) {
                w.retainedList.push_back(t);
            } else if (g.modes[GroupOrderingMode] == 0) {
                w.transformGroupsA.emplace(g.id, t);
            }
        }

        const FrameMatchEntry *pe = nullptr;
        if (previous.valid && (vi < previous.entries.size()) && previous.entries[vi].hasPrevious) {
            pe = &previous.entries[vi];
        }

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

    matchGroupLists(ring, perspectiveGroups, previous, previous.perspectiveGroups, flagMap, results);
    matchGroupLists(ring, orthographicGroups, previous, previous.orthographicGroups, flagMap, results);

    if (!flagMap.empty()) {
        uploads.clear();
        for (uint32_t wi = 0; wi < 4; wi++) {
            if (!flagMap.present[wi] || (ring[wi] == nullptr)) {
                continue;
            }
            Workload &w = *ring[wi];
            const auto add = [&](const std::vector<float> &data, uint32_t slot) {
                BufferUpload upload;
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
            uploader->submit(worker, uploads);
            results.deltasUploaded = true;
        }
    }
    return results;
}

void FrameMatcher::matchGroupLists(const WorkloadRing &ring, const std::vector<Group> &current,
                                   const FrameMatcher &previous, const std::vector<Group> &previousGroups,
                                   FlagMap &flagMap, MatchResults &results) {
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
        if (scratch().usedCurrentGroups[p.current] || scratch().usedPreviousGroups[p.previous]) {
            continue;
        }
        matchGroupPair(ring, current[p.current], previous, previousGroups[p.previous], flagMap, results.tilesMoved,
                       results.lookAtsMatched);
        scratch().usedCurrentGroups[p.current] = true;
        scratch().usedPreviousGroups[p.previous] = true;
    }
}

void FrameMatcher::matchGroupPair(const WorkloadRing &ring, const Group &current, const FrameMatcher &previous,
                                  const Group &previousGroup, FlagMap &flagMap, bool &tilesMoved,
                                  bool &lookAtsMatched) {
    if (current.empty() || previousGroup.empty()) {
        return;
    }
    const uint32_t wi = current.front().workload;
    const uint32_t vi = previousGroup.front().workload;
    if ((wi >= entries.size()) || (ring[wi] == nullptr) || (ring[vi] == nullptr)) {
        return;
    }
    FrameMatchEntry &e = entries[wi];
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
    s.currentDraws.clear();
    s.previousDraws.clear();
    s.transformPairs.clear();
    s.tilePairs.clear();
    s.lookAtPairs.clear();
    s.candidates.clear();

    bool haveShared = false;
    uint32_t shared = 0;
    for (uint32_t g = 0; g < current.size(); g++) {
        const Projection *p = projectionOf(ring, current[g]);
        if (p == nullptr) {
            continue;
        }
        collectDrawKeys(g, ring[current[g].workload]->drawData, *p, s.currentDraws);
        const uint32_t index = p->transformsIndex;
        if (haveShared) {
            if ((shared < e.projectionStates.size()) && (index < e.projectionStates.size())) {
                e.projectionStates[index] = e.projectionStates[shared];
            }
        } else if (g < previousGroup.size()) {
            shared = index;
            haveShared = true;
            const bool alreadyMatched = (index < e.projectionStates.size()) && e.projectionStates[index].matched;
            if (!alreadyMatched) {
                const Projection *q = projectionOf(ring, previousGroup[g]);
                haveShared = (q != nullptr) && matchProjection(w, v, e, pe, index, q->transformsIndex);
            }
        }
    }
    for (uint32_t g = 0; g < previousGroup.size(); g++) {
        const Projection *q = projectionOf(ring, previousGroup[g]);
        if (q != nullptr) {
            collectDrawKeys(g, ring[previousGroup[g].workload]->drawData, *q, s.previousDraws);
        }
    }
    sortDraws(s.currentDraws);
    sortDraws(s.previousDraws);

    const auto drawOf = [&](const Group &group, const DrawValue &value) -> const DrawCall * {
        if (value.position >= group.size()) {
            return nullptr;
        }
        const Projection *p = projectionOf(ring, group[value.position]);
        return ((p != nullptr) && (value.drawIndex < p->drawCalls.size())) ? &p->drawCalls[value.drawIndex] : nullptr;
    };
    const auto lookAtOf = [](const DrawData &d, const DrawCall &call, uint32_t &lookAt) {
        if (call.indexStart >= d.faceIndices.size()) {
            return false;
        }
        const uint32_t vertex = d.faceIndices[call.indexStart];
        if (vertex >= d.lookAtIndices.size()) {
            return false;
        }
        lookAt = uint32_t(d.lookAtIndices[vertex]) >> 2;
        return true;
    };

    // Each previous draw is examined with up to 2 PairingWindow + 1 current draws: its call is
    // looked up once.
    s.previousCalls.resize(s.previousDraws.size());
    for (size_t k = 0; k < s.previousDraws.size(); k++) {
        s.previousCalls[k] = drawOf(previousGroup, s.previousDraws[k].value);
    }

    // Draws of one key pair up with the previous frame's draws of that key that lie within
    // PairingWindow places of theirs in draw order: runs of up to PairingWindow + 1 draws are
    // examined in every combination, longer runs (many equal objects) stay linear in their length.
    size_t pi = 0;
    size_t runEnd = 0;
    size_t runStart = 0;
    constexpr uint32_t lookAtBits = (1u << 17) | (1u << 18);
    for (size_t ci = 0; ci < s.currentDraws.size(); ci++) {
        const KeyedDraw &c = s.currentDraws[ci];
        if ((ci == 0) || (s.currentDraws[ci - 1].key != c.key)) {
            runStart = ci;
            while ((pi < s.previousDraws.size()) && (s.previousDraws[pi].key < c.key)) {
                pi++;
            }
            runEnd = pi;
            while ((runEnd < s.previousDraws.size()) && (s.previousDraws[runEnd].key == c.key)) {
                runEnd++;
            }
        }
        if (pi == runEnd) {
            continue;
        }
        const DrawCall *cc = drawOf(current, c.value);
        if (cc == nullptr) {
            continue;
        }
        uint32_t currentLookAt = 0;
        const bool currentHasLookAt = ((cc->geometryMode & lookAtBits) == lookAtBits) && lookAtOf(w, *cc, currentLookAt);
        const size_t place = ci - runStart;
        const size_t first = pi + ((place > PairingWindow) ? place - PairingWindow : 0);
        const size_t last = std::min(runEnd, pi + place + PairingWindow + 1);
        for (size_t k = first; k < last; k++) {
            const KeyedDraw &d = s.previousDraws[k];
            const DrawCall *dc = s.previousCalls[k];
            if (dc == nullptr) {
                continue;
            }
            if (c.value.automatic && d.value.automatic) {
                const int32_t span = int32_t(cc->maxWorldIndex) - int32_t(cc->minWorldIndex);
                if ((span >= 0) && (span == int32_t(dc->maxWorldIndex) - int32_t(dc->minWorldIndex))) {
                    for (int32_t j = 0; j <= span; j++) {
                        const uint32_t a = cc->minWorldIndex + uint32_t(j);
                        const uint32_t b = dc->minWorldIndex + uint32_t(j);
                        const TransformGroup &ga = worldGroup(w, a);
                        const TransformGroup &gb = worldGroup(v, b);
                        if ((ga.id == gb.id) &&
                            ((ga.id == AutomaticId) || ((ga.id != 0) && (ga.modes[GroupOrderingMode] == 1)))) {
                            s.transformPairs.emplace_back(a, b);
                        }
                    }
                }
            }
            if (c.value.tiles && d.value.tiles && (cc->textureTileCount == dc->textureTileCount) &&
                (cc->textureTileCount != 0)) {
                for (uint32_t j = 0; j < cc->textureTileCount; j++) {
                    const uint32_t a = cc->textureTileIndex + j;
                    const uint32_t b = dc->textureTileIndex + j;
                    if (c.value.sameTextures && d.value.sameTextures) {
                        if ((a >= w.callTiles.size()) || (b >= v.callTiles.size()) ||
                            (w.callTiles[a].textureReference != v.callTiles[b].textureReference)) {
                            continue;
                        }
                    }
                    s.tilePairs.emplace_back(a, b);
                }
            }
            if (currentHasLookAt && ((dc->geometryMode & lookAtBits) == lookAtBits)) {
                uint32_t b = 0;
                if (lookAtOf(v, *dc, b)) {
                    s.lookAtPairs.emplace_back(currentLookAt, b);
                }
            }
        }
    }
    sortUnique(s.transformPairs, uint32_t(w.worldTransforms.size()), uint32_t(v.worldTransforms.size()), s.counts,
               s.sortedPairs, s.stamps);
    sortUnique(s.tilePairs, uint32_t(w.rdpTiles.size()), uint32_t(v.rdpTiles.size()), s.counts, s.sortedPairs,
               s.stamps);
    sortUnique(s.lookAtPairs, uint32_t(w.rspLookAts.size()), uint32_t(v.rspLookAts.size()), s.counts,
               s.sortedPairs, s.stamps);

    // Transforms: scored, then taken greedily, lowest score first.
    const Projection *firstCurrent = projectionOf(ring, current.front());
    const Projection *firstPrevious = projectionOf(ring, previousGroup.front());
    const Matrix4x4 &curViewProj = matrixAt(w.viewProjTransforms, firstCurrent ? firstCurrent->transformsIndex : 0);
    const Matrix4x4 &prevViewProj = matrixAt(v.viewProjTransforms, firstPrevious ? firstPrevious->transformsIndex : 0);
    s.currentParts.assign(w.worldTransforms.size(), {});
    s.previousParts.assign(v.worldTransforms.size(), {});
    const auto partsOf = [](std::vector<std::pair<bool, ScoreParts>> &cache, const std::vector<Matrix4x4> &transforms,
                            uint32_t index, const Matrix4x4 &viewProj) -> const ScoreParts & {
        auto &entry = cache[index];
        if (!entry.first) {
            entry = {true, scoreParts(transforms[index], viewProj)};
        }
        return entry.second;
    };
    for (const auto &[a, b] : s.transformPairs) {
        if ((a >= w.worldTransforms.size()) || (b >= v.worldTransforms.size())) {
            continue;
        }
        const TransformInterpolation *prevState = ((pe != nullptr) && (b < pe->transformStates.size())) ?
                                                      &pe->transformStates[b] : nullptr;
        const TransformScore score =
            scoreFromParts(w.worldTransforms[a], partsOf(s.currentParts, w.worldTransforms, a, curViewProj),
                           v.worldTransforms[b], partsOf(s.previousParts, v.worldTransforms, b, prevViewProj), prevState);
        if (score.valid) {
            s.candidates.push_back({a, b, score.translationDistance + score.rotationDifference + score.screenDistance});
        }
    }
    std::stable_sort(s.candidates.begin(), s.candidates.end(),
                     [](const Candidate &x, const Candidate &y) { return x.score < y.score; });
    for (const Candidate &c : s.candidates) {
        if ((c.current < e.transformStates.size()) && !e.transformStates[c.current].matched &&
            !testBit(e.usedPrevTransforms, c.previous)) {
            flagMap.add(wi, matchTransformPair(workload, previousWorkload, e, pe, c.current, c.previous));
        }
    }

    // Tiles: the step survives wraps of the coordinate.
    for (const auto &[a, b] : s.tilePairs) {
        if ((a >= e.tileMatches.size()) || (a >= w.rdpTiles.size()) || (b >= v.rdpTiles.size()) ||
            e.tileMatches[a].matched || testBit(e.usedPrevTiles, b)) {
            continue;
        }
        const RDPTile &ct = w.rdpTiles[a];
        const RDPTile &pt = v.rdpTiles[b];
        if ((ct.fmt != pt.fmt) || (ct.siz != pt.siz) || (ct.stride != pt.stride) || (ct.masks != pt.masks) ||
            (ct.maskt != pt.maskt) || (ct.cms != pt.cms) || (ct.cmt != pt.cmt) || !(ct.shifts == pt.shifts) ||
            !(ct.shiftt == pt.shiftt)) {
            continue;
        }
        TileMatch &t = e.tileMatches[a];
        if ((pe != nullptr) && (b < pe->tileMatches.size())) {
            t = pe->tileMatches[b];
        }
        const float cur[4] = {ct.uls, ct.ult, ct.lrs, ct.lrt};
        const float prev[4] = {pt.uls, pt.ult, pt.lrs, pt.lrt};
        bool moved = false;
        for (int k = 0; k < 4; k++) {
            const int32_t m = (k % 2 == 0) ? ct.masks : ct.maskt;
            const int32_t clamp = (k % 2 == 0) ? ct.cms : ct.cmt;
            bool same = false;
            if (clamp == 0) {
                const auto reduce = [m](float x) {
                    int64_t r = std::isfinite(x) ? roundHalfAway(std::clamp(double(x), -1e15, 1e15)) : 0;
                    if (m != 0) {
                        const int64_t period = 4 * int64_t(m);
                        // A power-of-two period (the usual mask) keeps the low bits, as the
                        // non-negative remainder does.
                        r = ((period & (period - 1)) == 0) ? (r & (period - 1)) : ((r % period) + period) % period;
                    }
                    return r;
                };
                same = reduce(cur[k]) == reduce(prev[k] + t.step[k]);
            }
            t.previous[k] = cur[k] - t.step[k];
            const float delta = cur[k] - prev[k];
            if (!same && (std::fabs(delta) < 2.0f * float(m))) {
                t.step[k] = delta;
            }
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
    for (const auto &[a, b] : s.lookAtPairs) {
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
        lookAtsMatched = true;
    }
}

WorkloadRing workloadRingOf(WorkloadInterface *const *ringWorkloads) {
    WorkloadRing ring = {};
    if (ringWorkloads != nullptr) {
        for (uint32_t i = 0; i < 4; i++) {
            ring[i] = dynamic_cast<Workload *>(ringWorkloads[i]);
        }
    }
    return ring;
}

WorkloadRing workloadRingOf(WorkloadQueue *queue) {
    if (queue == nullptr) {
        return {};
    }
    WorkloadInterface *const list[4] = {queue->workloads[0].get(), queue->workloads[1].get(), queue->workloads[2].get(),
                                        queue->workloads[3].get()};
    return workloadRingOf(list);
}

void FrameMatcher::setWorkloads(const std::vector<uint32_t> &indices, WorkloadInterface *const *ringWorkloads) {
    build(workloadRingOf(ringWorkloads), indices.data(), uint32_t(indices.size()));
}

FrameMatcherInterface::Report FrameMatcher::match(const FrameMatcherInterface &previous, RenderWorker *worker,
                                                  WorkloadQueue *queue, BufferUploaderInterface *uploader) {
    Report report;
    const FrameMatcher *prev = dynamic_cast<const FrameMatcher *>(&previous);
    if (prev == nullptr) {
        return report;
    }
    const WorkloadRing ring = (queue != nullptr) ? workloadRingOf(queue) : lastRing;
    const MatchResults r = matchPrevious(worker, ring, *prev, dynamic_cast<BufferUploader *>(uploader));
    report.uploaderUsed = r.deltasUploaded;
    report.lightsNeedInterpolation = r.tilesMoved;
    report.lookAtsNeedInterpolation = r.lookAtsMatched;
    return report;
}

bool FrameMatcher::hasRectanglesToAdjust() const { return anyCameraOverride(lastRing); }

} // namespace DLR
