// BPS patches ("BPS1"): a mod's ROM patch applied to the ROM image as the runtime holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kravel::mods {

enum class BpsPatchResult : int {
    Good = 0,
    InvalidPatch = 1,        // malformed, or an action leaves its bounds
    SourceSizeMismatch = 2,  // made for a source of another size
};

// The largest output a patch may declare or produce (the largest ROM the runtime accepts).
inline constexpr std::uint64_t max_bps_target_size = 256ull << 20;

// Applies `patch` to `source`. The output is replaced only on Good. The footer's CRCs are not
// compared with the data.
BpsPatchResult patch_rom_with_bps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                                  std::vector<std::uint8_t>& output);
// The same, with why a patch is refused: empty on Good, else a sentence naming the broken
// header field or the action (its number and patch offset) that leaves its bounds.
BpsPatchResult patch_rom_with_bps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                                  std::vector<std::uint8_t>& output, std::string& reason);

// The SourceCopy and TargetCopy actions: the relative offset is read at `read_pos` (which moves
// past it), added to the running offset, and `length` bytes are appended to `out`. False when
// the offset or the copy leaves its bounds, or the output would grow beyond
// max_bps_target_size.
bool bps_source_copy(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                     std::vector<std::uint8_t>& out, std::size_t& read_pos, std::uint64_t& source_offset,
                     std::uint64_t length);
bool bps_target_copy(std::span<const std::uint8_t> patch, std::vector<std::uint8_t>& out, std::size_t& read_pos,
                     std::uint64_t& target_offset, std::uint64_t length);

} // namespace kravel::mods
