/*
 * Keeps the three UI callbacks in separate process-wide atomics, null until first set; each is
 * stored and loaded on its own, so the three are not exchanged as one unit.
 */
#include "dlr/render/ui_hooks.h"

#include <atomic>

namespace DLR {
namespace {

std::atomic<decltype(UIHooks::init)> initHook{nullptr};
std::atomic<decltype(UIHooks::draw)> drawHook{nullptr};
std::atomic<decltype(UIHooks::deinit)> deinitHook{nullptr};

} // namespace

void setUIHooks(const UIHooks &hooks) {
    initHook.store(hooks.init);
    drawHook.store(hooks.draw);
    deinitHook.store(hooks.deinit);
}

UIHooks getUIHooks() {
    UIHooks hooks;
    hooks.init = initHook.load();
    hooks.draw = drawHook.load();
    hooks.deinit = deinitHook.load();
    return hooks;
}

} // namespace DLR
