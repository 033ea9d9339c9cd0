// Sees every C++ exception at the moment it is thrown (also those caught later):
// the stand-in for a first-chance exception handler.
#pragma once

#include <typeinfo>

namespace platform {

// Runs on the throwing thread before unwinding starts; must not throw (an exception
// thrown inside it is not observed again).
using ThrowObserver = void (*)(const std::type_info& type, void* object);

void set_throw_observer(ThrowObserver observer);

// The thrown object (of type `thrown`) as a `target`: the adjusted pointer, or null when
// a handler for `target` would not catch it.
void* thrown_object_as(const std::type_info& thrown, void* object, const std::type_info& target);

// While one lives on a thread, throws there that a handler for `caught` would catch are not
// shown to the observer: code that catches and reports its own errors (a refused file) wraps
// its reading in one. Everything else thrown meanwhile is still observed. Nests.
class ThrowsCaughtHere {
public:
    explicit ThrowsCaughtHere(const std::type_info& caught);
    ~ThrowsCaughtHere();
    ThrowsCaughtHere(const ThrowsCaughtHere&) = delete;
    ThrowsCaughtHere& operator=(const ThrowsCaughtHere&) = delete;

    const std::type_info& caught;
    ThrowsCaughtHere* outer;
};

} // namespace platform
