// On the Vulkan device (lavapipe, validation layer on): the combiner fixture run with its
// constants as specialisation info and its specialised modules run without them write the same
// buffers, for every constant set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "combiner_fixture.h"
#include "support/vulkan_test_device.h"

namespace {

using namespace rhi;

// This must stay a multiple of 64, because the dispatch below divides by 64: 256 pixels make 4
// groups, and any remainder would be dropped and leave its output unwritten.
constexpr uint32_t PixelCount = 256;
// That is 7 * 4 + 4 = 32 words, or 128 bytes a pixel; the test picks each word's value range from
// its index modulo this number.
constexpr uint32_t PixelInputWords = 32;   // seven uint4 and four uints
constexpr uint32_t ResultWords = 8;        // two uint4 per pixel

class SpirvOnVulkan : public rhi::test::VulkanTest {
protected:
    // Sizes are in words here and in bytes at the device, hence the factor 4. A failed map is
    // recorded as a test failure, but the buffer is still returned, unfilled.
    std::unique_ptr<RenderBuffer> hostBuffer(const std::vector<uint32_t> &words, RenderBufferFlags flags) {
        auto buffer = device()->createBuffer(RenderBufferDesc::UploadBuffer(words.size() * 4, flags));
        void *mapped = buffer->map();
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(mapped, words.data(), words.size() * 4);
            buffer->unmap();
        }
        return buffer;
    }

    // Runs the module over the inputs and returns what it wrote.
    std::vector<uint32_t> dispatch(const void *code, size_t size, const std::vector<RenderSpecConstant> &constants,
                                   RenderBuffer *inputs) {
        const RenderDescriptorRange ranges[] = {
            {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 0, nullptr},
            {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 1, nullptr},
        };
        // The descriptions hold plain pointers, ranges into setDesc and setDesc into layoutDesc,
        // so these locals have to outlive the create calls, including createDescriptorSet further
        // down.
        RenderDescriptorSetDesc setDesc;
        setDesc.descriptorRanges = ranges;
        setDesc.descriptorRangesCount = 2;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.descriptorSetDescs = &setDesc;
        layoutDesc.descriptorSetDescsCount = 1;
        auto layout = device()->createPipelineLayout(layoutDesc);
        auto shader = device()->createShader(code, size, "CSMain", RenderShaderFormat::SPIRV);
        RenderComputePipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.computeShader = shader.get();
        // An empty list gives a count of 0, which is how the already specialised modules are run.
        pipelineDesc.specConstants = constants.data();
        pipelineDesc.specConstantsCount = uint32_t(constants.size());
        auto pipeline = device()->createComputePipeline(pipelineDesc);
        EXPECT_TRUE(pipeline->isValid());

        auto output = device()->createBuffer(
            RenderBufferDesc::ReadbackBuffer(PixelCount * ResultWords * 4, RenderBufferFlag::STORAGE));
        auto set = device()->createDescriptorSet(setDesc);
        set->setBuffer(0, inputs);
        set->setBuffer(1, output.get());
        runCommands([&](RenderCommandList *list) {
            // The output is made writable for the compute stage before the dispatch and readable
            // after it; the host copy below relies on the shader's writes having finished by then.
            list->barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier(output.get(), RenderBarrierAccess::WRITE));
            list->setPipeline(pipeline.get());
            list->setComputePipelineLayout(layout.get());
            list->setComputeDescriptorSet(set.get(), 0);
            list->dispatch(PixelCount / 64, 1, 1);
            list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier(output.get(), RenderBarrierAccess::READ));
        });
        // The words start at zero, so a failed map yields a zero buffer of the full size, 256 * 8
        // = 2048 words.
        std::vector<uint32_t> words(PixelCount * ResultWords);
        const void *mapped = output->map();
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr) {
            std::memcpy(words.data(), mapped, words.size() * 4);
            output->unmap();
        }
        return words;
    }
};

TEST_F(SpirvOnVulkan, SpecialisedModulesComputeWhatSpecialisationInfoDoes) {
    // Pixel inputs: colours of 0 to 255 per channel, depths, noise and coverage.
    std::vector<uint32_t> pixels(PixelCount * PixelInputWords);
    // A fixed seed and unsigned wrap-around make the generator repeat the same inputs on every
    // run.
    uint32_t state = 12345;
    for (uint32_t i = 0; i < pixels.size(); i++) {
        state = state * 1103515245u + 12345u;
        const uint32_t word = i % PixelInputWords;
        // Words 0 to 27 get one byte each, word 30 the whole state, and words 28, 29 and 31 get 16
        // bits. The shifts skip the lowest bits, which repeat quickly in such a generator.
        pixels[i] = (word < 28) ? (state >> 8) & 255 : (word == 30) ? state : (state >> 4) & 0xFFFF;
    }
    auto inputs = hostBuffer(pixels, RenderBufferFlag::STORAGE);

    SpirvShader shader;
    ASSERT_TRUE(shader.parse(combiner_fixture::words(), combiner_fixture::byteSize()));
    std::set<std::vector<uint32_t>> distinct;
    for (const combiner_fixture::ConstantSet &set : combiner_fixture::constantSets()) {
        SCOPED_TRACE(set.what);
        const std::vector<SpirvSpecConstant> records = combiner_fixture::specConstants(set.description);
        std::vector<RenderSpecConstant> constants;
        for (const SpirvSpecConstant &record : records) {
            constants.push_back({record.specId, record.values[0]});
        }
        const std::vector<uint32_t> reference =
            dispatch(combiner_fixture::words(), combiner_fixture::byteSize(), constants, inputs.get());
        std::vector<uint8_t> specialised;
        ASSERT_TRUE(SpirvOptimizer::run(shader, records.data(), uint32_t(records.size()), specialised, true));
        const std::vector<uint32_t> result = dispatch(specialised.data(), specialised.size(), {}, inputs.get());
        // The three-iterator std::mismatch reads as many words from the reference as the result
        // has, so equal sizes must be established first.
        ASSERT_EQ(result.size(), reference.size());
        const auto mismatch = std::mismatch(result.begin(), result.end(), reference.begin());
        // The streamed text is evaluated only on failure, so the end iterators are not
        // dereferenced when all words match. A first difference at index 19 reads as pixel 2, word
        // 3.
        EXPECT_TRUE(mismatch.first == result.end())
            << "pixel " << (mismatch.first - result.begin()) / ResultWords << ", word "
            << (mismatch.first - result.begin()) % ResultWords << ": " << *mismatch.first << " instead of "
            << *mismatch.second;
        // Equal buffers collapse in the set, and the check after the loop tolerates one such
        // coincidence. Without it, a fixture that ignored its constants would pass every
        // comparison.
        distinct.insert(reference);
    }
    // The sets really lead the fixture down different paths.
    EXPECT_GE(distinct.size(), combiner_fixture::constantSets().size() - 1);
}

} // namespace
