/*
 * Collects descriptor ranges, push constants and root descriptors call by call and turns them into
 * the descriptions a RenderDevice builds descriptor sets and pipeline layouts from. Both builders
 * follow the same order: begin() empties the state, the add calls append to vectors the builder
 * owns, end() points the description into those vectors, and create() passes it to the device. The
 * vectors may reallocate while they grow, so the description is complete only after end(), and an
 * add call after it can leave those pointers dangling. Immutable sampler arrays are copied, so the
 * caller's arrays need not outlive the call.
 */
#include "rhi/render_builders.h"

namespace rhi {

// ---------------------------------------------------------------------------------------
// Descriptor set

void DescriptorSetBuilder::begin() {
    samplerPointerVectorList.clear();
    descriptorRanges.clear();
    descriptorSetDesc = RenderDescriptorSetDesc();
    descriptorIndexCount = 0;
    open = true;
}

// Returns the index of the range's first descriptor, counted over the whole set and not per
// binding. Adding 3 textures and then 2 constant buffers returns 0 and 3, and leaves
// descriptorIndexCount at 5 for the next range.
uint32_t DescriptorSetBuilder::addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
    RenderDescriptorRange range;
    range.type = type;
    range.count = count;
    range.binding = binding;
    descriptorRanges.push_back(range);
    descriptorSetDesc.descriptorRangesCount++;
    const uint32_t firstIndex = descriptorIndexCount;
    descriptorIndexCount += count;
    return firstIndex;
}

uint32_t DescriptorSetBuilder::addConstantBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addFormattedBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::FORMATTED_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addReadWriteFormattedBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addTexture(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::TEXTURE, binding, count);
}

uint32_t DescriptorSetBuilder::addReadWriteTexture(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_TEXTURE, binding, count);
}

uint32_t DescriptorSetBuilder::addStructuredBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::STRUCTURED_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addReadWriteStructuredBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addByteAddressBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, binding, count);
}

uint32_t DescriptorSetBuilder::addAccelerationStructure(uint32_t binding, uint32_t count) {
    return addRange(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, binding, count);
}

uint32_t DescriptorSetBuilder::addImmutableSamplers(uint32_t binding, const RenderSampler *const *samplers,
                                                    uint32_t count) {
    // The pointers are copied into a vector of their own, because the range keeps only a bare
    // pointer to them. That storage lives until the next begin(). With a null `samplers` the range
    // gets `count` null entries instead.
    std::vector<const RenderSampler *> &copy = samplerPointerVectorList.emplace_back(count, nullptr);
    if (samplers != nullptr) {
        copy.assign(samplers, samplers + count);
    }
    const uint32_t firstIndex = addRange(RenderDescriptorRangeType::SAMPLER, binding, count);
    // addRange() has just pushed this range, so back() is the right one; no other range may be
    // added between the two lines.
    descriptorRanges.back().immutableSampler = copy.data();
    return firstIndex;
}

// Must run after the last add call: data() is the final address only once descriptorRanges has
// stopped growing. A set without ranges gets a null pointer. The boundless arguments describe the
// range added last, so that range has to be added in last place.
void DescriptorSetBuilder::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    descriptorSetDesc.descriptorRanges = descriptorRanges.empty() ? nullptr : descriptorRanges.data();
    descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
    descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
    open = false;
}

void DescriptorSetBuilder::create(RenderDevice *device) {
    // The old set is released before the new one is requested, so the two never exist side by side
    // through this member. Nothing may still use the old set at this point.
    descriptorSet.reset();
    descriptorSet = device->createDescriptorSet(descriptorSetDesc);
}

// ---------------------------------------------------------------------------------------
// Pipeline layout

void PipelineLayoutBuilder::begin(bool isLocal, bool allowInputLayout) {
    pipelineLayoutDesc = RenderPipelineLayoutDesc();
    pipelineLayoutDesc.isLocal = isLocal;
    pipelineLayoutDesc.allowInputLayout = allowInputLayout;
    pushConstantRanges.clear();
    samplerPointerVectorList.clear();
    descriptorRanges.clear();
    descriptorSetDescs.clear();
    descriptorRangeIndexPerSet.clear();
    rootDescriptorDescs.clear();
    open = true;
}

void PipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t size,
                                            RenderShaderStageFlags stageFlags) {
    RenderPushConstantRange range;
    range.binding = binding;
    range.set = set;
    range.offset = 0;
    // Every range starts at offset 0; blocks are told apart by binding, set and stage flags and
    // not by their place in one shared block.
    range.size = size;
    range.stageFlags = stageFlags;
    pushConstantRanges.push_back(range);
    pipelineLayoutDesc.pushConstantRangesCount++;
}

// Appends the set's ranges to one flat vector shared by all sets and notes where they start. Two
// sets of 3 and 2 ranges get the starts 0 and 3. The result is the set's index within the layout,
// beginning at 0.
uint32_t PipelineLayoutBuilder::addDescriptorSet(const RenderDescriptorSetDesc &descriptorSetDesc) {
    descriptorRangeIndexPerSet.push_back(uint32_t(descriptorRanges.size()));
    descriptorSetDescs.push_back(descriptorSetDesc);
    const uint32_t rangeCount = (descriptorSetDesc.descriptorRanges != nullptr) ? descriptorSetDesc.descriptorRangesCount : 0;
    // The stored count must match the ranges really copied, since end() decides by it whether the
    // set gets a pointer. A null range array therefore counts as zero ranges, whatever the
    // caller's count says.
    descriptorSetDescs.back().descriptorRangesCount = rangeCount;
    for (uint32_t i = 0; i < rangeCount; i++) {
        RenderDescriptorRange &range = descriptorRanges.emplace_back(descriptorSetDesc.descriptorRanges[i]);
        if (range.immutableSampler != nullptr) {
            // Only the array of sampler pointers is copied. The sampler objects still belong to
            // the caller and have to exist when create() runs.
            std::vector<const RenderSampler *> &copy =
                samplerPointerVectorList.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = copy.data();
        }
    }
    return pipelineLayoutDesc.descriptorSetDescsCount++;
}

void PipelineLayoutBuilder::addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace,
                                              RenderRootDescriptorType type) {
    RenderRootDescriptorDesc desc;
    desc.shaderRegister = shaderRegister;
    desc.registerSpace = registerSpace;
    desc.type = type;
    rootDescriptorDescs.push_back(desc);
    pipelineLayoutDesc.rootDescriptorDescsCount++;
}

void PipelineLayoutBuilder::end() {
    if (pipelineLayoutDesc.pushConstantRangesCount > 0) {
        pipelineLayoutDesc.pushConstantRanges = pushConstantRanges.data();
    }
    // The range vector may have moved while sets were added: the pointers are fixed only now.
    for (size_t i = 0; i < descriptorSetDescs.size(); i++) {
        RenderDescriptorSetDesc &setDesc = descriptorSetDescs[i];
        // For an empty set the noted start may equal the size of descriptorRanges, for instance
        // when it was added last, so indexing there would go out of bounds; it gets null instead.
        setDesc.descriptorRanges = (setDesc.descriptorRangesCount > 0) ? &descriptorRanges[descriptorRangeIndexPerSet[i]]
                                                                      : nullptr;
    }
    if (pipelineLayoutDesc.descriptorSetDescsCount > 0) {
        pipelineLayoutDesc.descriptorSetDescs = descriptorSetDescs.data();
    }
    if (pipelineLayoutDesc.rootDescriptorDescsCount > 0) {
        pipelineLayoutDesc.rootDescriptorDescs = rootDescriptorDescs.data();
    }
    open = false;
}

// Leaves the builder unchanged and gives the layout to the caller, so several layouts can be made
// from one description. The description points into this builder's vectors, which must still be as
// end() left them.
std::unique_ptr<RenderPipelineLayout> PipelineLayoutBuilder::create(RenderDevice *device) const {
    return device->createPipelineLayout(pipelineLayoutDesc);
}

} // namespace rhi
