// The BPS patch applier. Every bound is checked by subtraction from a known-valid size, so no
// sum of patch-controlled numbers can wrap past a check.
#include "kravel/mods/bps.h"

#include <cstring>
#include <new>
#include <string>

namespace kravel::mods {
namespace {

// Rebuilds a file from a source image and a patch: the header's numbers are read first, then a
// loop decodes actions that append bytes to a growing output until the footer begins. One read
// position moves forward through the patch and is shared by the loop and the two copy helpers.
// Source copies and target copies have an offset each, which carries over from one action to the
// next. A patch that breaks a bound ends the run with a result code and a reason, and the caller's
// output is replaced only on success.
constexpr std::size_t footer_size = 12;

// A variable-length number; false when it runs past the end of the patch. Wraps on 64 bits.
bool read_number(std::span<const std::uint8_t> patch, std::size_t& pos, std::uint64_t& value) {
    value = 0;
    std::uint64_t weight = 1;
    while (pos < patch.size()) {
        const std::uint8_t byte = patch[pos++];
        value += std::uint64_t(byte & 0x7F) * weight;
        if (byte & 0x80) return true;
        weight <<= 7;
        // Adding the new weight makes a longer encoding start where the shorter ones end: 0xFF is
        // 127, 0x00 0x80 is 0 + 128 = 128, and 0x00 0x81 is 128 + 128 = 256.
        value += weight;
    }
    return false;
}

// A signed number: magnitude in the upper bits, sign in bit 0.
bool read_signed(std::span<const std::uint8_t> patch, std::size_t& pos, std::uint64_t& magnitude, bool& negative) {
    std::uint64_t n = 0;
    if (!read_number(patch, pos, n)) return false;
    // For example, n = 5 gives magnitude 2 and negative, n = 4 gives magnitude 2 and positive.
    magnitude = n >> 1;
    negative = (n & 1) != 0;
    return true;
}

// offset := offset +/- magnitude, kept within [0, limit]; false otherwise.
bool move_offset(std::uint64_t& offset, std::uint64_t magnitude, bool negative, std::uint64_t limit) {
    // Moving back does not consult the limit: the offset is already within it on entry, and a
    // smaller one still is.
    if (negative) {
        if (magnitude > offset) return false;
        offset -= magnitude;
    } else {
        if (offset > limit || magnitude > limit - offset) return false;
        offset += magnitude;
    }
    return true;
}

bool room_for(const std::vector<std::uint8_t>& out, std::uint64_t length) {
    return out.size() <= max_bps_target_size && length <= max_bps_target_size - out.size();
}

} // namespace

bool bps_source_copy(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                     std::vector<std::uint8_t>& out, std::size_t& read_pos, std::uint64_t& source_offset,
                     std::uint64_t length) {
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (!read_signed(patch, read_pos, magnitude, negative)) return false;
    if (!move_offset(source_offset, magnitude, negative, source.size())) return false;
    // move_offset left source_offset at no more than source.size(), so this subtraction cannot
    // wrap. An offset equal to the size gets through that step but leaves no byte to copy.
    if (length > source.size() - source_offset || !room_for(out, length)) return false;
    out.insert(out.end(), source.begin() + std::ptrdiff_t(source_offset),
               source.begin() + std::ptrdiff_t(source_offset + length));
    source_offset += length;
    return true;
}

bool bps_target_copy(std::span<const std::uint8_t> patch, std::vector<std::uint8_t>& out, std::size_t& read_pos,
                     std::uint64_t& target_offset, std::uint64_t length) {
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (!read_signed(patch, read_pos, magnitude, negative)) return false;
    // The start must name a byte already written, so an empty output fails whatever the offset.
    // The length is not held against the bytes after the start, because out grows by one with each
    // byte copied.
    if (!move_offset(target_offset, magnitude, negative, out.size()) || target_offset >= out.size()) return false;
    if (!room_for(out, length)) return false;
    // Byte by byte: the bytes copied may be the ones this action writes.
    out.reserve(out.size() + length);
    // With out = A B, offset 0 and length 4, this appends A B A B; the last two are read from
    // bytes the loop has just pushed.
    for (std::uint64_t i = 0; i < length; i++) {
        out.push_back(out[target_offset++]);
    }
    return true;
}

BpsPatchResult patch_rom_with_bps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                                  std::vector<std::uint8_t>& output) {
    std::string reason;
    return patch_rom_with_bps(source, patch, output, reason);
}

BpsPatchResult patch_rom_with_bps(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                                  std::vector<std::uint8_t>& output, std::string& reason) {
    reason.clear();
    auto invalid = [&reason](std::string why) {
        reason = std::move(why);
        return BpsPatchResult::InvalidPatch;
    };
    if (patch.size() < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) {
        return invalid("it does not begin with \"BPS1\"");
    }
    std::size_t pos = 4;
    std::uint64_t source_size = 0, target_size = 0, metadata_size = 0;
    for (std::uint64_t* number : {&source_size, &target_size, &metadata_size}) {
        // A byte must also remain after each number, so the subtraction in the metadata check
        // below gives at least 1.
        if (!read_number(patch, pos, *number) || pos >= patch.size()) return invalid("its header is cut short");
    }
    if (metadata_size >= patch.size() - pos) return invalid("its metadata runs past the end of the patch");
    pos += std::size_t(metadata_size);
    if (source_size != source.size()) {
        reason = "it is made for a ROM of " + std::to_string(source_size) + " bytes, this ROM has " +
                 std::to_string(source.size());
        return BpsPatchResult::SourceSizeMismatch;
    }
    // Tested before the reserve below, which would otherwise allocate whatever size the header
    // declares.
    if (target_size > max_bps_target_size) {
        return invalid("it declares a result of " + std::to_string(target_size) + " bytes, more than " +
                       std::to_string(max_bps_target_size));
    }
    // Without this test the subtraction that yields actions_end could wrap.
    if (patch.size() < footer_size) return invalid("it has no room for its 12-byte footer");

    static constexpr const char* action_names[] = {"SourceRead", "TargetRead", "SourceCopy", "TargetCopy"};
    std::vector<std::uint8_t> out;
    std::uint64_t action_count = 0;
    std::size_t action_at = pos;
    std::uint64_t action = 0;
    // Captures by reference, so the message describes the action being decoded at the moment of
    // the call.
    auto out_of_bounds = [&]() {
        return invalid("action " + std::to_string(action_count) + " (" + action_names[action & 3] +
                       ") at patch offset " + std::to_string(action_at) + " leaves its bounds");
    };
    try {
        out.reserve(std::size_t(target_size));
        std::uint64_t source_offset = 0, target_offset = 0;
        const std::size_t actions_end = patch.size() - footer_size;
        while (pos < actions_end) {
            action_at = pos;
            if (!read_number(patch, pos, action)) {
                return invalid("action " + std::to_string(action_count) + " at patch offset " +
                               std::to_string(action_at) + " runs past the end of the patch");
            }
            // The low two bits choose the action and the rest is the length less one: 13 is action
            // 1 with (13 >> 2) + 1 = 4 bytes. A length of zero cannot be written this way.
            const std::uint64_t length = (action >> 2) + 1;
            switch (action & 3) {
            case 0:  // SourceRead
                if (out.size() > source.size() || length > source.size() - out.size() || !room_for(out, length)) {
                    return out_of_bounds();
                }
                // Copies from the same position in the source that the output has reached. Both
                // iterators are computed from out.size() before the insertion changes it.
                out.insert(out.end(), source.begin() + std::ptrdiff_t(out.size()),
                           source.begin() + std::ptrdiff_t(out.size() + length));
                break;
            case 1:  // TargetRead
                if (length > patch.size() - pos || !room_for(out, length)) return out_of_bounds();
                out.insert(out.end(), patch.begin() + std::ptrdiff_t(pos), patch.begin() + std::ptrdiff_t(pos + length));
                pos += std::size_t(length);
                break;
            case 2:
                if (!bps_source_copy(source, patch, out, pos, source_offset, length)) return out_of_bounds();
                break;
            default:
                if (!bps_target_copy(patch, out, pos, target_offset, length)) return out_of_bounds();
                break;
            }
            action_count++;
        }
    } catch (const std::bad_alloc&) {
        return invalid("there is not enough memory for its result");
    }
    // Reads are bounded by the end of the patch rather than by the footer, so the last action can
    // stop inside the footer; the loop then ends with pos beyond actions_end. If no action ran,
    // the header and metadata already reached that far.
    if (pos != patch.size() - footer_size) {
        if (action_count == 0) return invalid("its header runs into the 12-byte footer");
        return invalid("action " + std::to_string(action_count - 1) + " (" + action_names[action & 3] +
                       ") at patch offset " + std::to_string(action_at) + " runs into the 12-byte footer");
    }
    output = std::move(out);
    return BpsPatchResult::Good;
}

} // namespace kravel::mods
