// Frame matching: which world transform, projection view matrix, texture tile and lookAt of
// the previous game frame each element of the current one continues. Projections are grouped
// by camera; groups pair up between the frames by distance, and inside a pair of groups the
// elements pair through draws that look alike, ranked by a distance score.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/render_interfaces.h"
#include "dlr/render/transform_interpolation.h"

namespace DLR {


class Workload;

// The queue's ring of four workloads, by workload index.
using WorkloadRing = std::array<Workload *, 4>;

struct ProjectionRef {
    uint32_t workload = 0;
    uint32_t pair = 0;
    uint32_t projection = 0;
};

struct TileMatch {
    float step[4] = {};      // per-frame change of uls, ult, lrs, lrt
    float previous[4] = {};  // the coordinates to blend from
    uint8_t matched = 0;
};

struct LookAtMatch {
    float deltaX[4] = {};
    float deltaY[4] = {};
    uint8_t matched = 0;
};

struct FrameMatchEntry {
    std::vector<TransformInterpolation> projectionStates;  // by projection transformsIndex
    std::vector<TransformInterpolation> transformStates;   // by world transform
    std::vector<TileMatch> tileMatches;
    std::vector<LookAtMatch> lookAtMatches;
    std::vector<bool> usedPrevTransforms;
    std::vector<bool> usedPrevTiles;
    std::vector<bool> usedPrevLookAts;
    uint32_t previousWorkload = 0;
    bool hasPrevious = false;
};

struct TransformScore {
    float translationDistance;
    float rotationDifference;
    float screenDistance;
    bool valid = false;

    TransformScore();
};

// Invalid when the two upper 3x3 blocks have determinants of opposite signs.
TransformScore scoreTransformPair(const Matrix4x4 &cur, const Matrix4x4 &curViewProj, const Matrix4x4 &prev,
                                  const Matrix4x4 &prevViewProj, const TransformInterpolation *prevState);

class FrameMatcher : public FrameMatcherInterface {
public:
    using Group = std::vector<ProjectionRef>;

    struct MatchResults {
        bool deltasUploaded = false;
        bool tilesMoved = false;
        bool lookAtsMatched = false;
    };

    // The two bools a transform commit reports.
    struct CommitFlags {
        bool positionsChanged = false;
        bool texcoordsChanged = false;
    };

    FrameMatcher();
    ~FrameMatcher() override;

    std::vector<FrameMatchEntry> entries;
    std::vector<Group> perspectiveGroups;
    std::vector<Group> orthographicGroups;
    std::vector<uint32_t> workloads;
    bool valid = false;

    void build(const WorkloadRing &ring, const uint32_t *workloadIndices, uint32_t count);
    // `uploader` may be null (the deltas are then computed but not uploaded).
    MatchResults matchPrevious(RenderWorker *worker, const WorkloadRing &ring, const FrameMatcher &previous,
                               BufferUploaderInterface *uploader);
    bool anyCameraOverride(const WorkloadRing &ring) const;

    static bool joinsGroup(const WorkloadRing &ring, const Group &group, const ProjectionRef &ref);

    // The workload queue's view.
    void setWorkloads(const std::vector<uint32_t> &indices, Workload *const *ringWorkloads) override;
    const std::vector<uint32_t> &workloadIndices() const override { return workloads; }
    Report match(const FrameMatcher &previous, RenderWorker *worker, WorkloadQueue *queue,
                 BufferUploaderInterface *uploader) override;
    bool transformInterpolation() const override { return valid; }
    bool hasRectanglesToAdjust() const override;

private:
    struct FlagMap {
        std::array<CommitFlags, 4> flags;
        std::array<bool, 4> present = {};
        void clear() { present = {}; flags = {}; }
        void add(uint32_t workload, const CommitFlags &f);
        bool empty() const { return !(present[0] || present[1] || present[2] || present[3]); }
    };

    // The draws of this frame's projection groups with their keys, collected once between two
    // builds: when the group is paired as the current frame's, and again read when the next
    // frame is matched against this one.
    struct GroupDraws;
    GroupDraws &drawsOf(const WorkloadRing &ring, bool perspective, uint32_t group) const;

    void matchGroupLists(const WorkloadRing &ring, bool perspective, const FrameMatcher &previous, FlagMap &flagMap,
                         MatchResults &results);
    void matchGroupPair(const WorkloadRing &ring, bool perspective, uint32_t currentGroup, const FrameMatcher &previous,
                        uint32_t previousGroup, FlagMap &flagMap, bool &tilesMoved, bool &lookAtsMatched);

    // The ring last given to build (for the queue's view).
    WorkloadRing lastRing = {};
    std::vector<BufferUpload> uploads;
    mutable std::vector<std::unique_ptr<GroupDraws>> perspectiveDraws;  // by group, emptied by build
    mutable std::vector<std::unique_ptr<GroupDraws>> orthographicDraws;

    friend struct FrameMatcherAccess;
};

// Commits current world transform a to previous world transform b: states, used bit and the
// per-vertex position and texcoord deltas.
FrameMatcher::CommitFlags matchTransformPair(Workload &w, const Workload &v, FrameMatchEntry &e,
                                             const FrameMatchEntry *pe, uint32_t a, uint32_t b);

// The ring of the queue's slots that hold renderer workloads (null where a slot holds another).
WorkloadRing workloadRingOf(WorkloadQueue *queue);
WorkloadRing workloadRingOf(Workload *const *ringWorkloads);

} // namespace DLR
