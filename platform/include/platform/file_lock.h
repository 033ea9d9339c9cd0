// A lock that says a folder is in use by this process, released by the system when the process
// ends in any way (a kill too), so it never outlives its owner.
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

enum class FileLock {
    held,         // this process holds it until it ends
    taken,        // another process holds it
    unsupported,  // the file system has no such locks: nothing is held
    in_the_way,   // something that is no regular file stands there (a folder, a FIFO, a link)
    failed,       // the file cannot be opened (`error` says why)
};

// Creates `path` if needed (a link there is not followed, a FIFO or a device never opened) and
// takes an exclusive lock on it without waiting, for the rest of the process's life. Programs
// started later by this process do not inherit it.
FileLock lock_file_for_process(const std::filesystem::path& path, std::error_code& error);

} // namespace platform
