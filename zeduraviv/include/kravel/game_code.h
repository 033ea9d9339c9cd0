// The translated game code as the program receives it: its code-section table and overlay table.
#pragma once

#include "kravel/overlays.h"

namespace kravel {

struct GameCode {
    overlays::SectionTableData sections{};
    overlays::OverlayTableData overlays{};
};

} // namespace kravel
