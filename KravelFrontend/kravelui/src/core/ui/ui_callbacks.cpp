/*
 * Carries UI events from elements to guest functions through one shared queue. An event is stored
 * with its resource and callback, and run_queued_callbacks later drains the queue on the guest's
 * thread state, writing each event to the guest stack and calling the guest function while the
 * callback's context is open. That thread must have no UI context open beforehand, because
 * ContextId::open reports an error if it does.
 */
#include <kravelui/core/ui_callbacks.h>

#include <concurrentqueue/concurrentqueue.h>

#include <cstring>

namespace kravelui {

namespace {

moodycamel::ConcurrentQueue<QueuedCallback>& callback_queue() {
    static moodycamel::ConcurrentQueue<QueuedCallback> queue(1024);
    return queue;
}

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Guest registers are 64 bits wide and hold 32-bit values sign-extended: 0x80100000 becomes
// 0xFFFFFFFF80100000.
uint64_t sign_extend(uint32_t v) { return uint64_t(int64_t(int32_t(v))); }

} // namespace

// Writes 20 bytes whatever the type: the type word, then its payload, with unused words left zero.
// An unlisted type returns false, which makes the caller skip the callback.
bool QueuedCallback::write_guest_event(uint8_t* destination) const {
    uint32_t words[5] = {uint32_t(event.type), 0, 0, 0, 0};
    bool delivered = true;
    switch (event.type) {
    case EventType::Click: {
        const auto& c = std::get<EventClick>(event.variant);
        words[1] = float_bits(c.x);
        words[2] = float_bits(c.y);
        break;
    }
    case EventType::Focus: words[1] = std::get<EventFocus>(event.variant).active ? 1 : 0; break;
    case EventType::Hover: words[1] = std::get<EventHover>(event.variant).active ? 1 : 0; break;
    case EventType::Enable: words[1] = std::get<EventEnable>(event.variant).active ? 1 : 0; break;
    case EventType::Drag: {
        const auto& d = std::get<EventDrag>(event.variant);
        words[1] = float_bits(d.x);
        words[2] = float_bits(d.y);
        words[3] = uint32_t(d.phase);
        break;
    }
    case EventType::Update: break;
    case EventType::MenuAction: words[1] = uint32_t(std::get<EventMenuAction>(event.variant).action); break;
    default: delivered = false; break;
    }
    // Words are native in RDRAM: the guest reads them in its own byte order.
    std::memcpy(destination, words, sizeof words);
    return delivered;
}

void queue_element_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    callback_queue().enqueue(QueuedCallback{resource, event, callback});
}

void run_queued_callbacks(uint8_t* rdram, kravel_context* ctx) {
    // Makes room for the five event words. The local sp also serves to restore r29 after the loop.
    const uint32_t sp = uint32_t(ctx->r29) - 20;
    ctx->r29 = sign_extend(sp);
    QueuedCallback entry;
    // Events that a callback queues while it runs are picked up by this same loop.
    while (callback_queue().try_dequeue(entry)) {
        if (!entry.write_guest_event(kravel::mem_ptr(rdram, sp))) continue;
        ContextId context = entry.callback.context;
        context.open();
        ctx->r4 = sign_extend(entry.resource.slot_id);
        ctx->r5 = sign_extend(sp);
        ctx->r6 = sign_extend(entry.callback.userdata);
        get_function(entry.callback.callback)(rdram, ctx);
        context.close();
    }
    ctx->r29 = sign_extend(sp + 20);
}

} // namespace kravelui
