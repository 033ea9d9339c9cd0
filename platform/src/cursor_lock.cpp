#include "platform/cursor_lock.h"

namespace platform {

std::mutex &cursor_mutex() {
    // Never destroyed: threads may still take it while the process ends.
    static std::mutex *m = new std::mutex;
    return *m;
}

} // namespace platform
