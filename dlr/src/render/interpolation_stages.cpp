/*
 * Blends a workload's world matrices, texture tiles, look-at vectors and projections with those of
 * the earlier workload it was matched to, then queues the results for upload. The base class turns
 * the input into parameters, keeps them, and passes them to the derived stage; a later upload call
 * reuses the kept parameters, so interpolate has to run first. Results go into separate vectors of
 * the workload's DrawData, leaving the source vectors unchanged, so the same frame can be blended
 * again with other weights. Workload indices address a ring of four slots, and empty or
 * out-of-range slots are skipped.
 */
#include "dlr/render/interpolation_stages.h"

#include <cmath>

#include "dlr/render/workload.h"
#include "dlr/services/render_worker.h"

namespace DLR {

namespace {

// Falls back to a shared identity matrix for an index out of range. The result is a reference,
// either to that static or into the vector, so it must not be kept across a change to the vector.
const Matrix4x4 &at(const std::vector<Matrix4x4> &v, uint32_t index) {
    static const Matrix4x4 identity = Matrix4x4::identity();
    return (index < v.size()) ? v[index] : identity;
}

// Describes an upload of the whole array from element 0 into a storage buffer without formatted
// views. It stores the data and pair pointers as given, so the source vector must not be resized
// before the upload has been carried out.
BufferUpload storageUpload(const void *data, uint64_t count, uint64_t stride, BufferPair &pair) {
    BufferUpload upload;
    upload.data = data;
    upload.dirtyBegin = 0;
    upload.elementCount = count;
    upload.elementStride = stride;
    upload.bufferFlags = rhi::RenderBufferFlag::STORAGE;
    upload.viewFormatCount = 0;
    upload.bufferPair = &pair;
    return upload;
}

// The workload's matcher entry when it is interpolated (a previous matcher is given and the
// entry has a previous workload), else null.
const FrameMatchEntry *interpolatedEntry(const InterpolationParams &params, uint32_t workload) {
    if ((params.previousMatcher == nullptr) || (params.currentMatcher == nullptr) ||
        (workload >= params.currentMatcher->entries.size())) {
        return nullptr;
    }
    const FrameMatchEntry &e = params.currentMatcher->entries[workload];
    // The ring slot is bounds-checked before it is used as an index. Callers that receive a
    // non-null entry can therefore dereference the previous workload without testing it again.
    if (!e.hasPrevious || (e.previousWorkload >= 4) || (params.workloads[e.previousWorkload] == nullptr)) {
        return nullptr;
    }
    return &e;
}

} // namespace

InterpolationStageBase::~InterpolationStageBase() {
    uploads.clear();
    uploaderObject.reset();
}

void InterpolationStageBase::setup(rhi::RenderDevice *device) {
    // Releasing the old uploader first means the two never exist together; assigning over it would
    // build the new one before destroying the old.
    uploaderObject.reset();
    uploaderObject = std::make_unique<BufferUploader>(device);
}

void InterpolationStageBase::setup(RenderWorker *worker) { setup(worker->device); }

void InterpolationStageBase::interpolate(const Input &input) {
    InterpolationParams params;
    params.worker = input.worker;
    params.workloads = workloadRingOf(input.queue);
    params.currentMatcher = input.currentMatcher;
    params.previousMatcher = input.previousMatcher;
    // The queue hands both matchers; the previous one counts only once it was matched.
    if ((params.previousMatcher != nullptr) && !params.previousMatcher->valid) {
        params.previousMatcher = nullptr;
    }
    params.curFrameWeight = input.currentWeight;
    params.prevFrameWeight = input.previousWeight;
    params.aspectScale = input.aspectRatioScale;
    // Stored even when there is no current matcher, so that a following upload also does nothing
    // instead of repeating an earlier frame's work.
    lastParams = params;
    if (params.currentMatcher != nullptr) {
        interpolate(params);
    }
}

// Runs the derived upload with the parameters of the last interpolate call, but on the worker
// given here. The matchers and workloads those parameters point to must still be alive.
void InterpolationStageBase::upload(RenderWorker *worker) {
    lastParams.worker = worker;
    if (lastParams.currentMatcher != nullptr) {
        upload(lastParams);
    }
}

void InterpolationStageBase::submit(RenderWorker *worker) {
    if ((uploaderObject != nullptr) && (worker != nullptr)) {
        uploaderObject->submit(worker, uploads);
    }
}

// ---------------------------------------------------------------------------------------
// World transforms

void TransformsInterpolator::interpolate(const InterpolationParams &params) {
    for (uint32_t wi : params.currentMatcher->workloads) {
        Workload *workload = (wi < 4) ? params.workloads[wi] : nullptr;
        if (workload == nullptr) {
            continue;
        }
        DrawData &d = workload->drawData;
        // Clearing first matters because upload judges by vector size whether blended matrices
        // exist; leftovers from an earlier call could pass for current ones.
        d.prevWorldTransforms.clear();
        d.invTWorldTransforms.clear();
        d.interpolatedWorldTransforms.clear();
        const FrameMatchEntry *e = interpolatedEntry(params, wi);
        if ((e != nullptr) && !d.worldTransforms.empty()) {
            const DrawData &v = params.workloads[e->previousWorkload]->drawData;
            for (uint32_t i = 0; i < d.worldTransforms.size(); i++) {
                const Matrix4x4 &cur = d.worldTransforms[i];
                // A transform without a match keeps its current matrix in both poses, so it shows
                // no movement between them.
                Matrix4x4 atPrev = cur;
                Matrix4x4 atCur = cur;
                if ((i < e->transformStates.size()) && e->transformStates[i].matched) {
                    const TransformInterpolation &s = e->transformStates[i];
                    const Matrix4x4 &prev = at(v.worldTransforms, s.previousIndex);
                    // Two poses are blended from the same pair of matrices: one at the previous
                    // weight, kept as the earlier pose, and one at the current weight, which is
                    // drawn.
                    atPrev = s.interpolate(params.prevFrameWeight, prev, cur);
                    atCur = s.interpolate(params.curFrameWeight, prev, cur);
                }
                d.interpolatedWorldTransforms.push_back(atCur);
                // Built from the blended matrix rather than the source one, so that normals follow
                // the pose actually drawn.
                d.invTWorldTransforms.push_back(inverseTranspose(atCur));
                d.prevWorldTransforms.push_back(atPrev);
            }
        } else {
            // Without a previous workload just the inverse transposes are filled. The other two
            // vectors stay empty, which makes upload send the source matrices for both the current
            // and the earlier pose.
            for (const Matrix4x4 &m : d.worldTransforms) {
                d.invTWorldTransforms.push_back(inverseTranspose(m));
            }
        }
    }
}

void TransformsInterpolator::upload(const InterpolationParams &params) {
    uploads.clear();
    for (uint32_t wi : params.currentMatcher->workloads) {
        Workload *workload = (wi < 4) ? params.workloads[wi] : nullptr;
        if (workload == nullptr) {
            continue;
        }
        DrawData &d = workload->drawData;
        const uint64_t count = d.worldTransforms.size();
        // Blended matrices are used when there is exactly one per source matrix; otherwise the
        // source matrices are sent. The previous pose gets the same test below.
        const bool filled = d.interpolatedWorldTransforms.size() == count && count != 0;
        const Matrix4x4 *world = filled ? d.interpolatedWorldTransforms.data() : d.worldTransforms.data();
        const Matrix4x4 *prev = (d.prevWorldTransforms.size() == count && count != 0) ? d.prevWorldTransforms.data() :
                                                                                        d.worldTransforms.data();
        uploads.push_back(storageUpload(world, count, sizeof(Matrix4x4), workload->drawBuffers[SlotWorldTransforms]));
        uploads.push_back(storageUpload(prev, count, sizeof(Matrix4x4), workload->drawBuffers[SlotPrevWorldTransforms]));
        // The smaller of the two sizes keeps the upload from reading past the end of the inverse
        // transposes.
        uploads.push_back(storageUpload(d.invTWorldTransforms.data(), std::min<uint64_t>(count, d.invTWorldTransforms.size()),
                                        sizeof(Matrix4x4), workload->drawBuffers[SlotInvTWorldTransforms]));
    }
    submit(params.worker);
}

// ---------------------------------------------------------------------------------------
// Tiles

void TilesInterpolator::interpolate(const InterpolationParams &params) {
    for (uint32_t wi : params.currentMatcher->workloads) {
        Workload *workload = (wi < 4) ? params.workloads[wi] : nullptr;
        const FrameMatchEntry *e = interpolatedEntry(params, wi);
        if ((workload == nullptr) || (e == nullptr)) {
            continue;
        }
        DrawData &d = workload->drawData;
        // Starts from a full copy, so tiles without a match, or beyond the end of the match list,
        // keep their current values.
        d.interpolatedRdpTiles = d.rdpTiles;
        for (uint32_t i = 0; i < d.interpolatedRdpTiles.size() && i < e->tileMatches.size(); i++) {
            const TileMatch &m = e->tileMatches[i];
            if (!m.matched) {
                continue;
            }
            RDPTile &t = d.interpolatedRdpTiles[i];
            // The order here has to agree with the order of the values in m.previous. Each edge is
            // blended linearly: previous 8, current 12 and weight 0.25 give 8 + 4 * 0.25 = 9.
            float *coordinates[4] = {&t.uls, &t.ult, &t.lrs, &t.lrt};
            for (int k = 0; k < 4; k++) {
                *coordinates[k] = m.previous[k] + (*coordinates[k] - m.previous[k]) * params.curFrameWeight;
            }
        }
    }
}

void TilesInterpolator::upload(const InterpolationParams &params) {
    uploads.clear();
    for (uint32_t wi : params.currentMatcher->workloads) {
        Workload *workload = (wi < 4) ? params.workloads[wi] : nullptr;
        // The same test as in interpolate, so a workload whose tiles were not blended is left out
        // and its tile buffer is not touched by this stage.
        if ((workload == nullptr) || (interpolatedEntry(params, wi) == nullptr)) {
            continue;
        }
        DrawData &d = workload->drawData;
        uploads.push_back(storageUpload(d.interpolatedRdpTiles.data(), d.interpolatedRdpTiles.size(), sizeof(RDPTile),
                                        workload->drawBuffers[SlotRdpTiles]));
    }
    if (!uploads.empty()) {
        submit(params.worker);
    }
}

// ---------------------------------------------------------------------------------------
// LookAts

void LookAtInterpolator::interpolate(const InterpolationParams &params) {
    for (uint32_t wi : params.currentMatcher->workloads) {
        Workload *workload = (wi < 4) ? params.workloads[wi] : nullptr;
        const FrameMatchEntry *e = interpolatedEntry(params, wi);
        if ((workload == nullptr) || (e == nullptr)) {
            continue;
        }
        DrawData &d = workload->drawData;
        d.interpolatedLookAts = d.rspLookAts;
        // The matches hold deltas rather than old vectors, so the blend steps back from the
        // current value. With weight 0.75, a component of 1.0 and a delta of 0.4, the result is
        // 1.0 - 0.25 * 0.4 = 0.9; weight 1 leaves the vector unchanged.
        const float back = 1.0f - params.curFrameWeight;
        for (uint32_t i = 0; i < d.interpolatedLookAts.size() && i < e->lookAtMatches.size(); i++) {
            const LookAtMatch &m = e->lookAtMatches[i];
            if (!m.matched) {
                continue;
            }
            RSPLookAt &l = d.interpolatedLookAts[i];
            l.x = {l.x.x - back * m.deltaX[0], l.x.y - back * m.deltaX[1], l.x.z - back * m.deltaX[2]};
            l.y = {l.y.x - back * m.deltaY[0], l.y.y - back * m.deltaY[1], l.y.z - back * m.deltaY[2]};
        }
    }
}

void LookAtInterpolator::upload(const InterpolationParams &params) {
    uploads.clear();
    for (uint32_t wi : params.currentMatcher->workloads) {
        Workload *workload = (wi < 4) ? params.workloads[wi] : nullptr;
        // Workloads skipped by interpolate are skipped here too, as their interpolatedLookAts were
        // not refreshed.
        if ((workload == nullptr) || (interpolatedEntry(params, wi) == nullptr)) {
            continue;
        }
        DrawData &d = workload->drawData;
        uploads.push_back(storageUpload(d.interpolatedLookAts.data(), d.interpolatedLookAts.size(), sizeof(RSPLookAt),
                                        workload->drawBuffers[SlotRspLookAts]));
    }
    if (!uploads.empty()) {
        submit(params.worker);
    }
}

// ---------------------------------------------------------------------------------------
// Projections

void ProjectionsInterpolator::interpolate(const InterpolationParams &params) {
    for (uint32_t wi : params.currentMatcher->workloads) {
        Workload *workload = (wi < 4) ? params.workloads[wi] : nullptr;
        if (workload == nullptr) {
            continue;
        }
        DrawData &d = workload->drawData;
        // Every output starts as a copy of the current matrices. Projections that no group refers
        // to, or that projectionStep turns away, thus still have usable values, and the copies
        // have the sizes that projectionStep later indexes into.
        d.interpolatedViewTransforms = d.viewTransforms;
        d.interpolatedProjTransforms = d.projTransforms;
        d.interpolatedViewProjTransforms = d.viewProjTransforms;
        d.prevViewTransforms = d.viewTransforms;
        d.prevProjTransforms = d.projTransforms;
        d.prevViewProjTransforms = d.viewProjTransforms;
    }
    const FrameMatcher &m = *params.currentMatcher;
    for (uint32_t g = 0; g < m.perspectiveGroups.size(); g++) {
        for (const ProjectionRef &ref : m.perspectiveGroups[g]) {
            projectionStep(params, ref, g, true);
        }
    }
    for (uint32_t g = 0; g < m.orthographicGroups.size(); g++) {
        for (const ProjectionRef &ref : m.orthographicGroups[g]) {
            projectionStep(params, ref, g, false);
        }
    }
}

// Computes the blended and earlier matrices for one projection in this order: choose the
// horizontal squeeze, apply the camera override, squeeze, then blend. It reads the source matrices
// and not the outputs, so a second reference to the same index overwrites the result instead of
// compounding it.
void ProjectionsInterpolator::projectionStep(const InterpolationParams &params, const ProjectionRef &ref,
                                             uint32_t groupIndex, bool perspective) {
    Workload *workload = (ref.workload < 4) ? params.workloads[ref.workload] : nullptr;
    if ((workload == nullptr) || (ref.pair >= workload->fbPairs.size())) {
        return;
    }
    const FramebufferPair &pair = workload->fbPairs[ref.pair];
    if (ref.projection >= pair.projections.size()) {
        return;
    }
    const Projection &p = pair.projections[ref.projection];
    DrawData &d = workload->drawData;
    const uint32_t index = p.transformsIndex;
    // A projection with null scissor bounds keeps the matrices copied in interpolate.
    if (p.scissorBounds.isNull() || (index >= d.viewTransforms.size()) || (index >= d.projTransforms.size())) {
        return;
    }

    const TransformInterpolation *state = nullptr;
    const DrawData *v = nullptr;
    const FrameMatchEntry *e = interpolatedEntry(params, ref.workload);
    // An enabled camera override turns blending off, so its view takes effect at once. Both
    // pointers are set together, which is why a non-null state is enough to use v further down.
    if ((e != nullptr) && !workload->cameraOverride.enabled && (index < e->projectionStates.size()) &&
        e->projectionStates[index].matched) {
        state = &e->projectionStates[index];
        v = &params.workloads[e->previousWorkload]->drawData;
    }

    // The squeeze factor.
    float f = 1.0f;
    // Falls back to the mode of a default TransformGroup when the projection has no extended
    // record.
    const uint8_t aspectMode = [&] {
        if (index < d.projectionWordsB.size() && d.projectionWordsB[index] < d.extendedRecords.size()) {
            return d.extendedRecords[d.projectionWordsB[index]].modes[GroupAspectMode];
        }
        return TransformGroup().modes[GroupAspectMode];
    }();
    // Mode 2 squeezes unconditionally, mode 0 decides from the area covered, and other values
    // leave the factor at 1. An aspect scale of 1.25 gives a factor of 0.8.
    if (aspectMode == 2) {
        f = 1.0f / params.aspectScale;
    } else if (aspectMode == 0) {
        FixedRect r = p.scissorBounds;
        if (p.isPerspectiveOrOrthographic() && (index < d.rspViewports.size()) &&
            (4 * size_t(index) + 3 < d.projectionShorts.size())) {
            const RSPViewport &vp = d.rspViewports[index];
            const int16_t *c = &d.projectionShorts[4 * size_t(index)];
            // Converts a clip edge to a fixed-point coordinate with four steps per unit. With
            // translate 160 and scale 160, a clip value of 1 gives 0 and a clip value of -1 gives
            // 320 * 4 = 1280.
            const auto edge = [](float translate, int16_t clip, float scale) {
                return int32_t(std::lround((translate - float(clip) * scale) * 4.0f));
            };
            const int32_t x0 = edge(vp.translate.x, c[0], vp.scale.x);
            const int32_t y0 = edge(vp.translate.y, c[1], vp.scale.y);
            const int32_t x1 = edge(vp.translate.x, c[2], vp.scale.x);
            const int32_t y1 = edge(vp.translate.y, c[3], vp.scale.y);
            // The first edge may be the larger one, depending on the signs of clip and scale, so
            // the corners are sorted before the rectangle is intersected with the scissor.
            r = r.intersection(FixedRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)));
        }
        const int16_t origin = (index < d.projectionGroups.size()) ? d.projectionGroups[index] : int16_t(2048);
        // The squeeze applies when the visible area reaches both sides of the pair's scissor, is
        // wider than it is high, and has origin 2048, the value also assumed when no group is
        // recorded. An area of 320 by 240 across a scissor 320 wide qualifies; a panel 100 wide in
        // it does not.
        if (!r.isEmpty() && !r.isNull() && (r.ulx <= pair.scissorRect.ulx) && (r.lrx >= pair.scissorRect.lrx) &&
            (r.width(true, true) > r.height(true, true)) && (origin == 2048)) {
            f = 1.0f / params.aspectScale;
        }
    }

    Matrix4x4 curView = d.viewTransforms[index];
    Matrix4x4 curProj = d.projTransforms[index];
    const CameraOverride &camera = workload->cameraOverride;
    if (camera.enabled && perspective) {
        // Every draw of the game's 3D view follows the camera: the projection it was taken from
        // gets the camera's view, and each other perspective projection the same move away from
        // the game's view, keeping its own projection.
        if (camera.perspectiveGroupIndex == groupIndex && matrixDistance(curView, camera.sourceViewMatrix) <= 1e-4f) {
            // Groups can hold several projections, so the group index alone is not enough; the
            // view must also match the camera's source view within a small tolerance.
            curView = camera.viewMatrix;
            curProj = camera.projMatrix;
        } else {
            // Multiplying by the inverse of the source view cancels the game's camera and leaves
            // the offset from it. If curView equals the source view, the product reduces to
            // camera.viewMatrix.
            curView = curView * invertMatrix(camera.sourceViewMatrix) * camera.viewMatrix;
        }
    }
    // Matrices are combined as view * proj, so column 0 of the projection produces the x output;
    // scaling it changes width and leaves height and depth alone.
    const auto squeeze = [f](Matrix4x4 &m) {
        for (int row = 0; row < 4; row++) {
            m.m[row][0] *= f;
        }
    };
    // Done after the camera override so that a replaced projection is squeezed as well.
    squeeze(curProj);

    Matrix4x4 view = curView, prevView = curView, proj = curProj, prevProj = curProj;
    if (state != nullptr) {
        const Matrix4x4 &fromView = at(v->viewTransforms, state->previousIndex);
        view = state->interpolate(params.curFrameWeight, fromView, curView);
        prevView = state->interpolate(params.prevFrameWeight, fromView, curView);
        // With neither translation nor rotation blending on, both poses use the current
        // projection, and just the views go through the state's own blend.
        if (state->translationOn || state->rotationOn) {
            // Taken by value, because the squeeze would otherwise alter the earlier workload's
            // stored matrix. Both ends need the same factor; otherwise the picture would change
            // width as the weight moves.
            Matrix4x4 fromProj = at(v->projTransforms, state->previousIndex);
            squeeze(fromProj);
            proj = lerpMatrices(fromProj, curProj, params.curFrameWeight);
            prevProj = lerpMatrices(fromProj, curProj, params.prevFrameWeight);
        }
    }
    d.interpolatedViewTransforms[index] = view;
    d.prevViewTransforms[index] = prevView;
    d.interpolatedProjTransforms[index] = proj;
    d.prevProjTransforms[index] = prevProj;
    // The combined matrices have a size of their own that the checks above do not cover. They are
    // rebuilt from the blended view and projection, so they agree with the separate matrices
    // stored above.
    if (index < d.interpolatedViewProjTransforms.size()) {
        d.interpolatedViewProjTransforms[index] = view * proj;
        d.prevViewProjTransforms[index] = prevView * prevProj;
    }
}

void ProjectionsInterpolator::upload(const InterpolationParams &params) {
    uploads.clear();
    for (uint32_t wi : params.currentMatcher->workloads) {
        Workload *workload = (wi < 4) ? params.workloads[wi] : nullptr;
        if (workload == nullptr) {
            continue;
        }
        DrawData &d = workload->drawData;
        // The combined matrix at the current weight is the one sent to a buffer here; the separate
        // and previous matrices stay in DrawData.
        uploads.push_back(storageUpload(d.interpolatedViewProjTransforms.data(), d.interpolatedViewProjTransforms.size(),
                                        sizeof(Matrix4x4), workload->drawBuffers[SlotViewProjTransforms]));
    }
    submit(params.worker);
}

} // namespace DLR
