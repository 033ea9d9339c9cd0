/*
 * Creates the framebuffer and render target managers that the queues share and, on destruction,
 * empties the image lists and interpolation targets before releasing both managers.
 */
#include "dlr/render/queue_resources.h"

namespace DLR {

SharedQueueResources::SharedQueueResources(FrameFactory &factory)
    : framebufferManager(factory.createFramebufferManager()),
      renderTargetManager(factory.createRenderTargetManager()),
      seenImages(8) {
    seenImages.max_load_factor(1.0f);
}

SharedQueueResources::~SharedQueueResources() {
    interpolationTargets.clear();
    seenImages.clear();
    displayedImages.clear();
    renderTargetManager.reset();
    framebufferManager.reset();
}

} // namespace DLR
