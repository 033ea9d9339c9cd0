/*
 * Loads shared libraries with dlopen and finds the file that a loaded address belongs to. A
 * DynamicLibrary owns at most one handle: open fills it, symbol looks names up in it, and close or
 * the destructor gives it back. Failures show as a null, false or empty result, with a text for
 * callers that pass an error string.
 */
#include "platform/dynlib.h"

#include "platform/folders.h"

#include <dlfcn.h>
#include <link.h>
#include <utility>

namespace platform {
namespace {

// dlerror clears its message as it returns it, so it is called once here and the result kept.
void set_error(std::string* error, const char* fallback) {
    if (!error) return;
    const char* e = dlerror();
    *error = e ? e : fallback;
}

} // namespace

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::open(const std::filesystem::path& path, std::string* error) {
    DynamicLibrary lib;
    // Drops a message left by an earlier call, so that set_error cannot report a stale one.
    dlerror();
    lib.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle_) set_error(error, "could not load the library");
    return lib;
}

void* DynamicLibrary::symbol(const char* name, std::string* error) const {
    if (!handle_) {
        if (error) *error = "library not loaded";
        return nullptr;
    }
    dlerror();
    void* p = dlsym(handle_, name);
    // A symbol whose value is null also ends here; dlerror then has no message and the fallback
    // text is used.
    if (!p) set_error(error, "symbol not found");
    return p;
}

bool DynamicLibrary::close(std::string* error) {
    if (!handle_) return true;
    dlerror();
    int rc = dlclose(handle_);
    // Cleared even when dlclose fails, so the destructor does not try the same handle again.
    handle_ = nullptr;
    if (rc != 0) {
        set_error(error, "could not unload the library");
        return false;
    }
    return true;
}

std::filesystem::path module_file(const void* address, std::string* error) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr ||
        dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        if (error) *error = "no loaded module contains the address";
        return {};
    }
    // The main program's link map has an empty name; its dli_fname is only argv[0].
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        std::filesystem::path exe = executable_path();
        if (exe.empty() && error) *error = "cannot read /proc/self/exe";
        return exe;
    }
    return std::filesystem::path(map->l_name);
}

} // namespace platform
