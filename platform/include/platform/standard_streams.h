// Standard input, output and error as a launcher may leave them.
#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (`prog >&- <&-`, some
// launchers and service managers), so that the next file or connection the process opens
// cannot take one of their numbers and receive what is printed to standard output or error.
// Call it first, before anything opens a file.
void open_closed_standard_descriptors();

} // namespace platform
