/*
 * Turns mangled type names into readable ones and names the type of the exception being handled,
 * or gives an empty string when there is none.
 */
#include "platform/exception.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace platform {

// "St9bad_alloc" gives "std::bad_alloc"; a name that cannot be demangled comes back unchanged.
std::string demangle(const char* mangled) {
    if (!mangled) return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                               std::free);
    if (status == 0 && out) return out.get();
    return mangled;
}

std::string current_exception_type_name() {
    if (!std::current_exception()) return {};
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return {};
    return demangle(type->name());
}

} // namespace platform
