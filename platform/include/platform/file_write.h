// Writing files that readers must never see half-written, and moving entries aside, with
// calls that cannot wait on whatever stands at a path (a FIFO, a device).
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace platform {

// Creates the file at `path`, which must not exist (a link there is not followed), writes
// `size` bytes and, unless `flush` is false, flushes them to the device. On failure nothing is
// left at `path` (unless it was there before) and `error` says why.
bool write_new_file(const std::filesystem::path& path, const void* data, std::size_t size, std::error_code& error,
                    bool flush = true);

// Renames `from` to `to` unless something is at `to` (then std::errc::file_exists).
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

} // namespace platform
