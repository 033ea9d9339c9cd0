/*
 * Opens a file mapping through the platform layer and, on failure, prints the call that failed
 * with its error number and returns false; the path is printed just for a failed open.
 */
#include "dlr/services/read_only_file_mapping.h"

#include <cstdio>

namespace DLR {

bool ReadOnlyFileMapping::open(const std::filesystem::path &path) {
    platform::FileMappingFailure failure;
    if (mapping.open(path, &failure)) {
        return true;
    }
    if (failure.call == "open") {
        std::fprintf(stderr, "open for %s failed with error %d.\n", path.string().c_str(), failure.error);
    } else {
        std::fprintf(stderr, "%s failed with error %d.\n", failure.call.c_str(), failure.error);
    }
    return false;
}

} // namespace DLR
