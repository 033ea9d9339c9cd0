/*
 * Shows exceptions to a registered observer at the moment they are thrown, while the thrower's
 * stack is still intact, then passes them to the runtime's own throw function. Scopes on the
 * throwing thread can declare a type they catch themselves, and matching throws are not reported.
 * The observer is shared by the whole process; the scope list and the re-entry flag belong to each
 * thread.
 */
#include "platform/throw_observer.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>

namespace platform {
namespace {
std::atomic<ThrowObserver> observer{nullptr};
// Set while the observer runs, so a throw from inside it goes straight to the runtime instead of
// recursing.
thread_local bool observing = false;
thread_local ThrowsCaughtHere* innermost = nullptr;

bool caught_here(const std::type_info& type, void* object) {
    for (ThrowsCaughtHere* scope = innermost; scope != nullptr; scope = scope->outer) {
        if (thrown_object_as(type, object, scope->caught) != nullptr) {
            return true;
        }
    }
    return false;
}

using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

ThrowFunction real_throw() {
    // RTLD_NEXT looks past this definition to the next one in load order; a plain lookup could
    // find the replacement itself.
    static const ThrowFunction real = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}
} // namespace

// Scopes form a linked list through the stack, so they must end in reverse order on the thread
// that made them.
ThrowsCaughtHere::ThrowsCaughtHere(const std::type_info& type) : caught(type), outer(innermost) { innermost = this; }

ThrowsCaughtHere::~ThrowsCaughtHere() { innermost = outer; }

void set_throw_observer(ThrowObserver o) {
    // Resolves the real function now, so the lookup does not first happen in the middle of an
    // observed throw.
    real_throw();
    observer.store(o);
}

void* thrown_object_as(const std::type_info& thrown, void* object, const std::type_info& target) {
    // Applies the runtime's own catch matching. On a match the pointer may move, as when the
    // target is a second base class lying at an offset within the object.
    void* adjusted = object;
    return target.__do_catch(&thrown, &adjusted, 1) ? adjusted : nullptr;
}

} // namespace platform

// Interposes the C++ runtime's throw entry point: everything thrown in the process
// passes here first.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    using namespace platform;
    if (ThrowObserver o = observer.load(std::memory_order_relaxed); o != nullptr && !observing &&
                                                                   !caught_here(*type, object)) {
        observing = true;
        o(*type, object);
        observing = false;
    }
    ThrowFunction real = real_throw();
    if (real == nullptr) {
        std::abort();
    }
    real(object, type, destructor);
    __builtin_unreachable();
}
