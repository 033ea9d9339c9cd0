// A whole file mapped read-only into memory.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/file_mapping.h"

namespace DLR {

class ReadOnlyFileMapping {
public:
    ReadOnlyFileMapping() = default;
    explicit ReadOnlyFileMapping(const std::filesystem::path &path) { open(path); }

    // False after printing the failed call ("open for <path> failed with error <errno>.", then
    // fstat or mmap) to standard error; nothing stays mapped then.
    bool open(const std::filesystem::path &path);

    bool isOpen() const { return mapping.is_open(); }
    const uint8_t *data() const { return mapping.data(); }
    uint64_t size() const { return mapping.size(); }

private:
    platform::ReadOnlyFileMapping mapping;
};

} // namespace DLR
