// A check of a zip archive's layout before the zip library uses it: the central directory
// must lie inside the archive and every entry's header and data must lie before it without
// overlapping another entry's (overlapping entries let a small archive unpack without bound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kravel::mods {

// Reads `size` bytes at `offset`; false when they cannot all be read.
using ZipByteReader = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

// The largest central directory that is read (about a million entries).
inline constexpr std::uint64_t max_zip_directory_size = 64ull << 20;

// Checks an archive of `archive_size` bytes. Fills `names` with the entries' stored names in
// directory order, so that the caller can compare them with what the zip library read; false
// with `problem` set when the layout is not sound.
bool check_zip_layout(const ZipByteReader& read, std::uint64_t archive_size, std::vector<std::string>& names,
                      std::string& problem);

} // namespace kravel::mods
