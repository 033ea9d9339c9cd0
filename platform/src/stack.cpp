#include "platform/stack.h"

#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

namespace platform {

void prepare_stack_capture() {
    // The first backtrace() loads the unwinder, which allocates.
    void* frames[4];
    backtrace(frames, 4);
}

int capture_stack(void** frames, int max, int skip) {
    constexpr int limit = 128;
    void* all[limit];
    const int wanted = skip + 1 + max < limit ? skip + 1 + max : limit;
    const int n = backtrace(all, wanted);
    const int first = skip + 1;  // this function's own frame
    int count = 0;
    for (int i = first; i < n && count < max; i++) {
        frames[count++] = all[i];
    }
    return count;
}

bool find_module(const void* address, char* name, std::size_t name_size, std::uintptr_t* base) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    const char* file = std::strrchr(info.dli_fname, '/');
    file = file ? file + 1 : info.dli_fname;
    if (name_size > 0) {
        std::size_t len = std::strlen(file);
        if (len >= name_size) len = name_size - 1;
        std::memcpy(name, file, len);
        name[len] = '\0';
    }
    *base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return true;
}

void write_stderr(const char* text, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, size);
        if (n <= 0) return;
        text += n;
        size -= std::size_t(n);
    }
}

} // namespace platform
