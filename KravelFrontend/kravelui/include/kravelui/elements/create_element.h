// The element factory for widget classes: reserves an element id in the current context, builds
// the widget with it and hands it to the context, which owns it from then on.
#pragma once

#include <kravelui/core/ui_context.h>

#include <utility>

namespace kravelui {

template <typename T, typename... Args>
T* ContextId::create_element(Args&&... args) {
    const ResourceId id = reserve_resource_id(true);
    return static_cast<T*>(add_resource(id, new T(id, std::forward<Args>(args)...)));
}

} // namespace kravelui
