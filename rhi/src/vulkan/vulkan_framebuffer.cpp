/*
 * Builds a one-subpass render pass and its framebuffer from textures or texture views, and reads
 * timestamp queries back as nanoseconds. The framebuffer constructor gathers attachment
 * descriptions and image views in step, colours first and depth last, because Vulkan pairs them by
 * index. A failed Vulkan call leaves a null handle instead of throwing, so isValid() has to be
 * asked after construction. The objects keep plain pointers to the device and the textures, which
 * must outlive them. Query values pass through a per-thread scratch array into the pool's own
 * array, which getResults() exposes and the next queryResults() updates in place.
 */
#include "vulkan/vulkan_framebuffer.h"

#include <algorithm>

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_resources.h"

namespace rhi {

// ---------------------------------------------------------------------------------------
// Framebuffer

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice *device, const RenderFramebufferDesc &desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // The scratch vectors belong to the thread, so two threads can build framebuffers at once. The
    // Vulkan create calls read them before the constructor returns, so nothing points into them
    // afterwards.
    thread_local std::vector<VkAttachmentDescription> attachmentScratch;
    thread_local std::vector<VkAttachmentReference> referenceScratch;
    thread_local std::vector<VkImageView> viewScratch;
    std::vector<VkAttachmentDescription> &attachments = clearedScratch(attachmentScratch);
    std::vector<VkAttachmentReference> &colorReferences = clearedScratch(referenceScratch);
    std::vector<VkImageView> &imageViews = clearedScratch(viewScratch);

    // A count above RenderMaxRenderTargets is cut down without an error.
    const uint32_t colorCount = std::min(desc.colorAttachmentsCount, RenderMaxRenderTargets);
    for (uint32_t i = 0; i < colorCount; i++) {
        // The view array is optional and so is each entry in it. Where an entry is null,
        // colorAttachments[i] is read instead and must then hold a texture.
        const VulkanTextureView *view = (desc.colorAttachmentViews != nullptr)
                                            ? static_cast<const VulkanTextureView *>(desc.colorAttachmentViews[i])
                                            : nullptr;
        const VulkanTexture *texture = (view != nullptr)
                                           ? view->texture
                                           : static_cast<const VulkanTexture *>(desc.colorAttachments[i]);
        const VkImageView imageView = (view != nullptr) ? view->vk : texture->defaultView;
        // A view may have another format than its texture, and the attachment's format has to
        // match the view that is bound.
        const RenderFormat format = (view != nullptr) ? view->desc.format : texture->desc.format;
        colorAttachments.push_back(texture);
        imageViews.push_back(imageView);
        // The first colour attachment sets the size. Depth sets it only when there is no colour
        // attachment.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }

        // The plain cast works because Vulkan's sample bits equal their counts: 4 samples are
        // VK_SAMPLE_COUNT_4_BIT, whose value is 4.
        const VkAttachmentDescription attachment = vulkanColorAttachment(
            toVk(format), static_cast<VkSampleCountFlagBits>(texture->desc.multisampling.sampleCount));
        // The index is taken before the description is appended, so it names the entry added on
        // the next line: the third colour gets 2.
        colorReferences.push_back({uint32_t(attachments.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(attachment);
    }

    // Declared outside the branch because the subpass points at it until vkCreateRenderPass has
    // run.
    VkAttachmentReference depthReference = {};
    const bool hasDepth = (desc.depthAttachment != nullptr) || (desc.depthAttachmentView != nullptr);
    if (hasDepth) {
        // When both a depth view and a depth texture are given, the view wins.
        const VulkanTextureView *view = static_cast<const VulkanTextureView *>(desc.depthAttachmentView);
        VulkanTexture *texture;
        VkImageView imageView;
        RenderFormat format;
        RenderTextureViewDesc viewDesc;
        if (view != nullptr) {
            texture = view->texture;
            imageView = view->vk;
            format = view->desc.format;
            viewDesc = view->desc;
        }
        else {
            texture = const_cast<VulkanTexture *>(static_cast<const VulkanTexture *>(desc.depthAttachment));
            imageView = texture->defaultView;
            format = texture->desc.format;
            const uint32_t dimension = uint32_t(texture->desc.dimension);
            // Dimensions 1 to 3 are carried over by number, so the texture and view enums must
            // agree on those values. Anything else becomes UNKNOWN.
            viewDesc.dimension = ((dimension >= 1) && (dimension <= 3)) ? RenderTextureViewDimension(dimension)
                                                                        : RenderTextureViewDimension::UNKNOWN;
            viewDesc.format = format;
        }
        depthAttachment = texture;

        // A depth-stencil attachment needs a view of both aspects; the texture's own views
        // show only the depth.
        if (format == RenderFormat::D32_FLOAT_S8_UINT) {
            depthAttachmentView = std::make_unique<VulkanTextureView>(
                texture, viewDesc, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
            // The new view takes the place of the caller's or the default view, so the framebuffer
            // owns it and keeps it until its own handle is destroyed.
            imageView = depthAttachmentView->vk;
        }
        imageViews.push_back(imageView);
        if (colorAttachments.empty()) {
            width = texture->desc.width;
            height = texture->desc.height;
        }

        const VkImageLayout layout = depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                             : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        VkAttachmentDescription attachment = {};
        attachment.format = toVk(format);
        attachment.samples = static_cast<VkSampleCountFlagBits>(texture->desc.multisampling.sampleCount);
        // Equal initial and final layouts mean that the pass does no layout change: the image must
        // already be in this layout when the pass begins.
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        // With the extension, both load and store can be NONE, so the pass makes no access of its
        // own to the read-only depth.
        if (depthAttachmentReadOnly && device->loadStoreOpNoneSupported) {
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE_EXT;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_NONE_EXT;
        }
        else if (depthAttachmentReadOnly && (device->apiVersion >= VK_API_VERSION_1_3)) {
            // A read-only depth may be sampled while attached: storing it would be a write.
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            // Vulkan 1.3 has the NONE store in its core but not the NONE load, so the load stays
            // LOAD here.
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_NONE;
        }
        else {
            // Writable depth comes here, and so does read-only depth on a device that offers
            // neither form of NONE.
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        }
        // Depth follows the colours: with two colour attachments its index is 2, and its view is
        // also the third in imageViews.
        depthReference = {uint32_t(attachments.size()), layout};
        attachments.push_back(attachment);
    }

    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;

    VkRenderPassCreateInfo passInfo = {VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    passInfo.attachmentCount = uint32_t(attachments.size());
    passInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    // On failure the constructor stops with both handles null, so isValid() is false and the
    // destructor skips them.
    if (!vulkanCheck(vkCreateRenderPass(device->vk, &passInfo, nullptr, &renderPass), "vkCreateRenderPass")) {
        renderPass = VK_NULL_HANDLE;
        return;
    }

    VkFramebufferCreateInfo framebufferInfo = {VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(imageViews.size());
    framebufferInfo.pAttachments = imageViews.empty() ? nullptr : imageViews.data();
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    // If this fails, the render pass stays in place and the destructor still releases it.
    if (!vulkanCheck(vkCreateFramebuffer(device->vk, &framebufferInfo, nullptr, &vk), "vkCreateFramebuffer")) {
        vk = VK_NULL_HANDLE;
    }
}

// The framebuffer goes before the depth view it was made from. The GPU must have finished with
// both handles by then.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
    depthAttachmentView.reset();
}

uint32_t VulkanFramebuffer::getWidth() const { return width; }

uint32_t VulkanFramebuffer::getHeight() const { return height; }

// The null test comes first because depthAttachment is null in a framebuffer without depth, and a
// null texture would otherwise match it.
bool VulkanFramebuffer::contains(const RenderTexture *texture) const {
    if (texture == nullptr) {
        return false;
    }
    if (texture == depthAttachment) {
        return true;
    }
    return std::find(colorAttachments.begin(), colorAttachments.end(), texture) != colorAttachments.end();
}

// ---------------------------------------------------------------------------------------
// Query pool

uint64_t VulkanQueryPool::ticksToNanoseconds(uint64_t ticks, float timestampPeriod) {
    // The period becomes a 16.16 factor: 2.5 ns per tick gives 163840, and 1000 ticks give
    // 163840000, which shifted right by 16 is 2500 ns.
    const uint64_t factor = uint64_t(double(timestampPeriod) * 65536.0);
    // In 64 bits the product would overflow from 2^48 ticks on, even at a period of 1.
    const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * factor;
    return uint64_t(product >> 16);
}

// The result array gets its size only when the pool was created, so a failed pool has a count of
// 0. The values are 0 until a query is read.
VulkanQueryPool::VulkanQueryPool(VulkanDevice *device, uint32_t queryCount) : device(device) {
    VkQueryPoolCreateInfo createInfo = {VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    createInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    createInfo.queryCount = queryCount;
    if (!vulkanCheck(vkCreateQueryPool(device->vk, &createInfo, nullptr, &vk), "vkCreateQueryPool")) {
        vk = VK_NULL_HANDLE;
        return;
    }
    results.resize(queryCount);
}

// Vulkan ignores a null handle here, so a failed pool needs no test.
VulkanQueryPool::~VulkanQueryPool() { vkDestroyQueryPool(device->vk, vk, nullptr); }

// Returns true when each query had a value, and at once for an empty pool. On an error the stored
// results stay as they were.
bool VulkanQueryPool::queryResults() {
    if (results.empty()) {
        return true;
    }
    // Each value with its availability, so that queries not written yet are told apart.
    struct Result {
        uint64_t value;
        uint64_t available;
    };
    thread_local std::vector<Result> scratch;
    std::vector<Result> &raw = clearedScratch(scratch);
    // Entries start with available at 0, so one the driver leaves untouched counts as not written.
    raw.resize(results.size(), Result{0, 0});
    // There is no wait flag, so the call does not block. The stride is one Result: a 64-bit value
    // followed by its 64-bit availability.
    const VkResult result =
        vkGetQueryPoolResults(device->vk, vk, 0, uint32_t(raw.size()), raw.size() * sizeof(Result), raw.data(),
                              sizeof(Result), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // VK_NOT_READY is a normal answer when some queries are pending. The others still carry values
    // worth taking.
    if ((result != VK_SUCCESS) && (result != VK_NOT_READY)) {
        vulkanReport(result, "vkGetQueryPoolResults");
        return false;
    }
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    bool allAvailable = true;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i].available != 0) {
            results[i] = ticksToNanoseconds(raw[i].value, period);
        }
        else {
            // A pending query keeps its earlier value in results, so a false return can leave old
            // and new values side by side.
            allAvailable = false;
        }
    }
    return allAvailable;
}

const uint64_t *VulkanQueryPool::getResults() const { return results.data(); }

uint32_t VulkanQueryPool::getCount() const { return uint32_t(results.size()); }

// ---------------------------------------------------------------------------------------
// Device factories

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc &desc) {
    // The object is returned even when Vulkan refused it, so the caller has to ask isValid().
    return std::make_unique<VulkanFramebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    return std::make_unique<VulkanQueryPool>(this, queryCount);
}

} // namespace rhi
