// The frame-interpolation stages run for every presented frame: projections (with the
// horizontal aspect squeeze), world transforms, texture tiles and lookAts. Each fills the
// workload's interpolated vectors from the frame matchers and uploads them with its own
// buffer uploader.
#pragma once

#include <memory>
#include <vector>

#include "dlr/render/buffer_uploader.h"
#include "dlr/render/frame_matcher.h"

namespace DLR {

struct InterpolationParams {
    RenderWorker *worker = nullptr;
    WorkloadRing workloads = {};
    const FrameMatcher *currentMatcher = nullptr;
    const FrameMatcher *previousMatcher = nullptr;  // none: null
    float curFrameWeight = 1.0f;
    float prevFrameWeight = 0.0f;
    float aspectScale = 1.0f;
};

// The shape shared by the four stages, and their seat in the workload queue.
class InterpolationStageBase : public InterpolationStageInterface {
public:
    ~InterpolationStageBase() override;

    // Creates the uploader on the device, releasing any previous one.
    void setup(rhi::RenderDevice *device);
    virtual void interpolate(const InterpolationParams &params) = 0;
    virtual void upload(const InterpolationParams &params) = 0;

    BufferUploader *bufferUploader() const { return uploaderObject.get(); }
    const std::vector<BufferUpload> &uploadList() const { return uploads; }

    // The workload queue's view: the parameters of interpolate are kept for upload.
    void setup(RenderWorker *worker) override;
    void interpolate(const Input &input) override;
    void upload(RenderWorker *worker) override;
    BufferUploaderInterface *uploader() override { return uploaderObject.get(); }

protected:
    void submit(RenderWorker *worker);

    std::unique_ptr<BufferUploader> uploaderObject;
    std::vector<BufferUpload> uploads;
    InterpolationParams lastParams;
};

class TransformsInterpolator : public InterpolationStageBase {
public:
    using InterpolationStageBase::interpolate;
    using InterpolationStageBase::upload;
    void interpolate(const InterpolationParams &params) override;
    void upload(const InterpolationParams &params) override;
};

class TilesInterpolator : public InterpolationStageBase {
public:
    using InterpolationStageBase::interpolate;
    using InterpolationStageBase::upload;
    void interpolate(const InterpolationParams &params) override;
    void upload(const InterpolationParams &params) override;
};

class LookAtInterpolator : public InterpolationStageBase {
public:
    using InterpolationStageBase::interpolate;
    using InterpolationStageBase::upload;
    void interpolate(const InterpolationParams &params) override;
    void upload(const InterpolationParams &params) override;
};

class ProjectionsInterpolator : public InterpolationStageBase {
public:
    using InterpolationStageBase::interpolate;
    using InterpolationStageBase::upload;
    void interpolate(const InterpolationParams &params) override;
    void upload(const InterpolationParams &params) override;

private:
    void projectionStep(const InterpolationParams &params, const ProjectionRef &ref, uint32_t groupIndex,
                        bool perspective);
};

} // namespace DLR
