// The record of what a synthetic ROM holds where: each write of a data writer enters the ROM
// ranges it wrote with its kind and what it is, and a range that meets one entered before is
// refused, naming both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kravel_test::game_data {

struct Entry {
    std::uint32_t begin, end;   // ROM offsets, end exclusive
    std::string kind;           // the data's format, e.g. "bank file"
    std::string what;           // what it is for, e.g. "sound effects"
};

class Manifest {
public:
    // Enters [begin, end); throws std::invalid_argument when it is empty or meets an entry.
    void enter(std::uint32_t begin, std::uint32_t end, const std::string& kind, const std::string& what);
    // In ROM order.
    const std::vector<Entry>& entries() const { return entries_; }
    // The entry holding ROM offset `offset`, or null.
    const Entry* at(std::uint32_t offset) const;
    // One line per entry: "0x00001000-0x00001004 N64 0x80000400 kind: what".
    std::string text() const;

private:
    std::vector<Entry> entries_;
};

// "ROM 0x...-0x..." with the N64 address where the boot's copy of the code and data puts it.
std::string describe_range(std::uint32_t begin, std::uint32_t end);

} // namespace kravel_test::game_data
