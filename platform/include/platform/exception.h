// Details of C++ exceptions for error reports.
#pragma once

#include <string>

namespace platform {

// The demangled type name of the exception being handled or propagated on this thread
// (callable from a terminate handler); empty when there is none.
std::string current_exception_type_name();

// A demangled C++ symbol or type name; the input itself when it is not a mangled name.
std::string demangle(const char* mangled);

} // namespace platform
