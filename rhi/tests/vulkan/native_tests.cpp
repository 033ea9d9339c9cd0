// The native Vulkan slice for foreign back ends: handles, a render pass and a descriptor pool
// made to order, and commands recorded inside a list's render pass.
#include "rhi/vulkan_native.h"

#include "support/vulkan_test_device.h"
#include "vulkan/vulkan_command_list.h"
#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"

namespace rhi::test {
namespace {

// Checks the native helpers from both sides: the objects they make are handed to raw Vulkan calls,
// and their effect on a command list is read from the fields of VulkanCommandList. The first test
// needs only the VkDevice and releases what it creates. The second binds a framebuffer and a
// pipeline layout on a list, then lets a callback record raw commands and looks at the list's
// state before, during and after it.
class NativeTest : public VulkanTest {};

TEST_F(NativeTest, RenderPassAndDescriptorPoolAreMadeToOrder) {
    const VkDevice vk = vulkanDevice()->vk;
    const VkFormat formats[] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM};
    const VkRenderPass two = createRenderPass(vk, formats, 2, VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_1_BIT);
    EXPECT_NE(two, VK_NULL_HANDLE);
    destroyRenderPass(vk, two);
    // The count decides how many entries of the array are passed, so the same two formats serve
    // here with 1; VK_FORMAT_UNDEFINED takes the place of a depth format.
    const VkRenderPass one = createRenderPass(vk, formats, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    EXPECT_NE(one, VK_NULL_HANDLE);
    destroyRenderPass(vk, one);
    destroyRenderPass(vk, VK_NULL_HANDLE);  // nothing to release

    // A set of the counts asked for comes from it.
    const VkDescriptorPool pool = createDescriptorPool(vk, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, false);
    // Fatal, because the allocation below may not be given a null pool.
    ASSERT_NE(pool, VK_NULL_HANDLE);
    VkDescriptorSetLayoutBinding binding = {};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layoutInfo.bindingCount = 1;
    layoutInfo.pBindings = &binding;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorSetLayout(vk, &layoutInfo, nullptr, &layout), VK_SUCCESS);
    VkDescriptorSetAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = pool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // Not fatal, so the layout and the pool are still released when the allocation fails.
    EXPECT_EQ(vkAllocateDescriptorSets(vk, &allocateInfo, &set), VK_SUCCESS);
    vkDestroyDescriptorSetLayout(vk, layout, nullptr);
    // Destroying the pool frees the set with it, so the set needs no release of its own.
    destroyDescriptorPool(vk, pool);
}

TEST_F(NativeTest, ForeignCommandsRunInsideTheListsRenderPassAndDropItsCachedLayouts) {
    VulkanNativeHandles handles;
    EXPECT_FALSE(vulkanNativeHandles(device(), nullptr, handles));
    EXPECT_EQ(vulkanCommandBuffer(nullptr), VK_NULL_HANDLE);

    auto target = device()->createTexture(RenderTextureDesc::ColorTarget(8, 8, RenderFormat::R8G8B8A8_UNORM));
    const RenderTexture *targetPointer = target.get();
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &targetPointer;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device()->createFramebuffer(framebufferDesc);
    auto layout = pushConstantLayout(16, RenderShaderStageFlag::PIXEL);
    // Counts the callback's runs; a helper that never called it would otherwise skip the checks
    // inside unnoticed.
    int recorded = 0;
    runCommands([&](RenderCommandList *list) {
        auto *vulkanList = static_cast<VulkanCommandList *>(list);
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier(target.get(), RenderTextureLayout::COLOR_WRITE));
        list->setFramebuffer(framebuffer.get());
        list->setGraphicsPipelineLayout(layout.get());
        // A failed assertion leaves only this lambda, and the count after it then stays 0.
        ASSERT_EQ(vulkanList->activeRenderPass, VK_NULL_HANDLE);  // pending until a draw
        recordInRenderPass(list, [&](VkCommandBuffer buffer) {
            EXPECT_EQ(buffer, vulkanCommandBuffer(list));
            EXPECT_NE(vulkanList->activeRenderPass, VK_NULL_HANDLE);
            // Only valid inside a render pass: the validation layer would report it otherwise.
            VkClearAttachment clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
            // The rectangle covers the whole 8x8 target and its single layer; Vulkan requires it
            // to lie within the render area.
            VkClearRect rect = {{{0, 0}, {8, 8}}, 0, 1};
            vkCmdClearAttachments(buffer, 1, &clear, 1, &rect);
            recorded++;
        });
        // Foreign commands may have bound a layout of their own, so the one set above no longer
        // counts as bound.
        EXPECT_EQ(vulkanList->activeGraphicsPipelineLayout, nullptr);
    });
    EXPECT_EQ(recorded, 1);
}

} // namespace
} // namespace rhi::test
