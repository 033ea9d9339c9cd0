#include "platform/stack.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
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
    // _dl_find_object takes no lock and does not allocate (dladdr does both), so this works
    // in a signal handler raised inside the loader or the allocator.
    dl_find_object found{};
    if (address == nullptr || _dl_find_object(const_cast<void*>(address), &found) != 0) {
        return false;
    }
    const char* path = found.dlfo_link_map != nullptr ? found.dlfo_link_map->l_name : nullptr;
    // The loader records no name for the main program.
    const char* file = program_invocation_short_name;
    if (path != nullptr && *path != '\0') {
        file = std::strrchr(path, '/');
        file = file ? file + 1 : path;
    }
    if (name_size > 0) {
        std::size_t len = std::strlen(file);
        if (len >= name_size) len = name_size - 1;
        std::memcpy(name, file, len);
        name[len] = '\0';
    }
    *base = reinterpret_cast<std::uintptr_t>(found.dlfo_map_start);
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

bool write_file_raw(const char* path, const void* data, std::size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        size -= std::size_t(n);
    }
    return ::close(fd) == 0 && ok;
}

} // namespace platform
