// Element events queued for mod callbacks, delivered later on a game thread through guest memory.
#pragma once

#include <kravelui/core/element.h>

#include <kravel/kravel.h>

namespace kravelui {

struct QueuedCallback {
    ResourceId resource;
    Event event;
    UICallback callback{};
    // The 20-byte guest record at destination (host pointer of its RDRAM words); false for event
    // types that are not delivered.
    bool write_guest_event(uint8_t* destination) const;
};

// Any thread.
void queue_element_callback(ResourceId resource, const Event& event, const UICallback& callback);
// Drains the queue on a game thread: each delivered entry calls its guest function with the
// element's context open (a0 the element's id, a1 the record's address, a2 the user value).
void run_queued_callbacks(uint8_t* rdram, kravel_context* ctx);

} // namespace kravelui
