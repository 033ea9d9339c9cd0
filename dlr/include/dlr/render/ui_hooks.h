// The renderer's slots for the menu layer's hooks: the menu layer fills them when the renderer
// context registers it; the application calls init at set-up and deinit at teardown, and the
// present thread draws the menu over every presented frame.
#pragma once

#include "rhi/render_interface.h"

namespace DLR {

struct UIHooks {
    void (*init)(rhi::RenderInterface *renderInterface, rhi::RenderDevice *device) = nullptr;
    void (*draw)(rhi::RenderCommandList *commandList, rhi::RenderFramebuffer *framebuffer) = nullptr;
    void (*deinit)() = nullptr;
};

// Any thread; each slot is read as a whole.
void setUIHooks(const UIHooks &hooks);
UIHooks getUIHooks();

} // namespace DLR
