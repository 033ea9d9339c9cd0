// Builders of descriptor-set and pipeline-layout descriptions. Both own copies of what they
// hand to the device (immutable-sampler arrays above all), so the caller's arrays may be gone
// before the set or layout is created. Use: begin, adds, end, then create (once or more);
// begin again to build the next description.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "rhi/render_interface.h"

namespace rhi {

class DescriptorSetBuilder {
public:
    DescriptorSetBuilder() = default;
    DescriptorSetBuilder(const DescriptorSetBuilder &) = delete;
    DescriptorSetBuilder &operator=(const DescriptorSetBuilder &) = delete;
    virtual ~DescriptorSetBuilder() = default;

    void begin();
    // Each add returns the range's first descriptor index: the running count of descriptors
    // added before it. Descriptors of the created set are written through that index.
    uint32_t addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count = 1);
    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addAccelerationStructure(uint32_t binding, uint32_t count = 1);
    // A sampler range baked into the layout; the count pointers are copied.
    uint32_t addImmutableSamplers(uint32_t binding, const RenderSampler *const *samplers, uint32_t count = 1);
    // Fixes the description's range pointer; the description is valid until the next begin.
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    // Creates the set from the description, releasing one created before.
    void create(RenderDevice *device);

    std::list<std::vector<const RenderSampler *>> samplerPointerVectorList;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    uint32_t descriptorIndexCount = 0;
    std::unique_ptr<RenderDescriptorSet> descriptorSet;
};

class PipelineLayoutBuilder {
public:
    PipelineLayoutBuilder() = default;
    PipelineLayoutBuilder(const PipelineLayoutBuilder &) = delete;
    PipelineLayoutBuilder &operator=(const PipelineLayoutBuilder &) = delete;

    void begin(bool isLocal = false, bool allowInputLayout = false);
    void addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags);
    // Copies the description (its ranges and their sampler arrays); returns its set number.
    uint32_t addDescriptorSet(const RenderDescriptorSetDesc &descriptorSetDesc);
    void addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace, RenderRootDescriptorType type);
    // Points the layout description at the builder's own storage.
    void end();
    // A new layout from the finished description; each call creates another equal layout.
    std::unique_ptr<RenderPipelineLayout> create(RenderDevice *device) const;

    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::list<std::vector<const RenderSampler *>> samplerPointerVectorList;
    std::vector<RenderDescriptorRange> descriptorRanges;
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    std::vector<uint32_t> descriptorRangeIndexPerSet;
    std::vector<RenderRootDescriptorDesc> rootDescriptorDescs;
    RenderPipelineLayoutDesc pipelineLayoutDesc;
    bool open = false;
};

} // namespace rhi
