// The base style sheet every menu document starts from.
#pragma once

#include <string>

namespace kravelui {

// Built on the first call from typography preset 7 and the primary font family; later calls
// return the same text.
const std::string& build_base_rcss();

} // namespace kravelui
